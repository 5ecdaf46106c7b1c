// Glass: passes the eye-space normal, the view direction and the texture
// coordinate; "swell" pushes the surface out along its normal.
uniform float swell;

varying vec3 normalEye;
varying vec3 viewEye;
varying vec2 uv;

void main()
{
    vec4 position = gl_Vertex + vec4(gl_Normal * swell, 0.0);
    vec4 eye = gl_ModelViewMatrix * position;
    normalEye = normalize(gl_NormalMatrix * gl_Normal);
    viewEye = -eye.xyz;
    uv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * eye;
}
