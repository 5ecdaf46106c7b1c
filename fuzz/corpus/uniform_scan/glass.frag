// Glass: a rim-lit, banded surface over a texture. Uniforms the project
// animates: glow_gain (float), bands (int), pattern (texture).
uniform float glow_gain;
uniform int bands;
uniform sampler2D pattern;

varying vec3 normalEye;
varying vec3 viewEye;
varying vec2 uv;

void main()
{
    vec3 n = normalize(normalEye);
    vec3 v = normalize(viewEye);
    float facing = abs(dot(n, v));
    float rim = pow(1.0 - facing, 2.5);
    vec3 base = texture2D(pattern, uv * 2.0).rgb * gl_Color.rgb;
    float stripe = 0.5 + 0.5 * sin(float(bands) * 6.2831853 * uv.y + glow_gain * 3.0);
    vec3 glow = vec3(1.0, 0.75, 0.45) * rim * glow_gain;
    vec3 colour = base * (0.35 + 0.65 * facing) * (0.75 + 0.25 * stripe) + glow;
    gl_FragColor = vec4(colour, 1.0);
}
