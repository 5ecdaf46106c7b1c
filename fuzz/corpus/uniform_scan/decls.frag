uniform float min_normaldist,ao_multiply;
uniform sampler2D tex0;
uniform int AO_ENABLED;
uniform vec3 a,,b;c;
varying vec2 uv;
void main() { gl_FragColor = texture2D(tex0, uv) * ao_multiply; }
uniform float after_main;
