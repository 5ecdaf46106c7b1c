// Ripple: a sky picture seen through rings that spread from the middle.
// Uniforms the project animates: time (float), rings (int), picture (texture).
uniform float time;
uniform int rings;
uniform sampler2D picture;

varying vec2 uv;

void main()
{
    vec2 centre = uv - vec2(0.5, 0.45);
    float d = length(centre * vec2(1.6, 1.0));
    float wave = sin(d * float(rings) * 6.2831853 - time * 4.0);
    vec2 bent = uv + normalize(centre + 1e-4) * wave * 0.012;
    vec3 sky = texture2D(picture, bent).rgb;
    float halo = 0.08 * (0.5 + 0.5 * wave) * exp(-d * 3.0);
    gl_FragColor = vec4(sky * gl_Color.rgb + vec3(1.0, 0.7, 0.4) * halo, 1.0);
}
