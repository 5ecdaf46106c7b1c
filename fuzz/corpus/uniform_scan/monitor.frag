// Monitor: a render-target image with scan lines. Uniforms: feed (texture,
// a render target through a negative value), scan (float), lines (int).
uniform sampler2D feed;
uniform float scan;
uniform int lines;

varying vec2 uv;

void main()
{
    vec3 picture = texture2D(feed, uv).rgb;
    float row = 0.85 + 0.15 * sin(uv.y * float(lines) * 3.14159265);
    float sweep = smoothstep(0.0, 0.04, abs(fract(uv.y - scan) - 0.5));
    gl_FragColor = vec4(picture * row * (0.7 + 0.3 * sweep) * gl_Color.rgb, 1.0);
}
