// GLSL 1.10 sources of the built-in occlusion programs. Every literal that meets
// a float is written as a float: strict 1.10 compilers reject int-to-float mixing.
#include "postfx/builtin_shaders.h"

namespace postfx {

// Writes neither v_position nor v_normal, so it links only with fragment shaders that read neither
// varying.
const char* const passThroughVertexSource = R"(#version 110
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_FrontColor = gl_Color;
}
)";

// v_normal is the normal as a row vector times the normal matrix, as the
// production's shaders were tuned with.
const char* const varyingVertexSource = R"(#version 110
varying vec4 v_position;
varying vec3 v_normal;
void main()
{
    gl_Position = ftransform();
    v_position = gl_Position;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    v_normal = gl_Normal * gl_NormalMatrix;
}
)";

// AO_ENABLED must be 1 or 2, since no other value writes a colour. Mode 1 splits clip-space z /
// 500 over three channels, finest part in red and coarsest in blue: 0.501953125 becomes (0, 0.5,
// 0.5), which the unpacking reads back as 0.5 + 0.5 / 256. The value must lie from 0 to below 1,
// or fract wraps it. Mode 2 maps normal components from -1..1 to 0..1.
const char* const geometryFragmentSource = R"(#version 110
uniform int AO_ENABLED;
varying vec4 v_position;
varying vec3 v_normal;
vec3 packFloatToVec3i(const float value)
{
    const vec3 bitShift = vec3(256.0 * 256.0, 256.0, 1.0);
    vec3 res = fract(value * bitShift);
    res -= res.xxy / 256.0;
    return res;
}
void main()
{
    if (AO_ENABLED == 1) {
        gl_FragColor = vec4(packFloatToVec3i(v_position.z / 500.0), 1.0);
    } else if (AO_ENABLED == 2) {
        gl_FragColor = vec4(0.5 * (v_normal + 1.0), 1.0);
    }
}
)";

// An all-zero depth texel means nothing was drawn and reads as extremely far. The eleven offsets
// shrink with depth and depend only on uv and i, so the noise pattern repeats each frame. A sample
// darkens the pixel only if it is slightly nearer and its encoded normal differs enough. With
// amount 1.1 and delta near 0 each hit subtracts about 0.11, so two hits leave 0.78. Unless
// colorize is 1, c stays zero and the result is grey.
const char* const occlusionFragmentSource = R"(#version 110
uniform sampler2D depthpacked;
uniform sampler2D normal;
uniform sampler2D color;
uniform float s;
uniform float rad;
uniform float min_normaldist;
uniform float min_depthdist;
uniform float depth_mult;
uniform float amount;
uniform int colorize;
float unpackFloatFromVec3i(const vec3 value)
{
    const vec3 bitShift = vec3(1.0 / (256.0 * 256.0), 1.0 / 256.0, 1.0);
    return dot(value, bitShift);
}
float getdepth(vec2 uv)
{
    vec3 texel = texture2D(depthpacked, uv).xyz;
    float d = 1000000000.0;
    if (texel != vec3(0.0, 0.0, 0.0)) d = unpackFloatFromVec3i(texel);
    return d * depth_mult * 0.0001;
}
vec3 rand3(vec2 p)
{
    vec2 q = 2.0 * p;
    return vec3(sin(cos(dot(q, vec2(121.9898, 788.2333))) * 437158.5453),
                cos(sin(dot(q, vec2(1111.9898, 78.2333))) * 431158.5453),
                sin(sin(dot(q, vec2(11.9898, 78.2333))) * 431158.5453));
}
void main()
{
    vec2 uv = gl_TexCoord[0].st;
    float depth = getdepth(uv);
    vec3 n = texture2D(normal, uv).xyz;
    float a = 1.0;
    vec4 c = vec4(0.0);
    for (int i = 1; i <= 11; i++) {
        float fi = float(i);
        vec3 offset = 0.01 * s * (n - 0.5) + rand3(uv + vec2(fi, fi)) * rad / 40.0;
        vec2 sampleUv = uv + (offset.xy * fi / 100000.0) / depth;
        float d = getdepth(sampleUv);
        float delta = depth - d;
        if (delta > 0.0 && delta < 0.000005 * min_depthdist &&
            distance(n, texture2D(normal, sampleUv).xyz) > min_normaldist) {
            if (colorize == 1) c += texture2D(color, sampleUv);
            a -= (amount * 0.1) / (1.0 + delta);
        }
    }
    gl_FragColor = vec4(a, a, a, a) + c / 12.0;
}
)";

// Averages ten taps along one axis, skipping those whose encoded normal differs by 0.2 or more, so
// creases stay sharp. Tap 0 is the pixel itself and matches its own normal, which keeps count
// above zero. The spacing falls with depth: at strength 1 and depth 0.25, tap -5 lies 1 / 3000 of
// the texture away, while on empty background the taps practically coincide.
const char* const blurFragmentSource = R"(#version 110
uniform sampler2D ao_tex;
uniform sampler2D depthpacked;
uniform sampler2D normaltex;
uniform float strength;
uniform int direction;
float unpackFloatFromVec3i(const vec3 value)
{
    const vec3 bitShift = vec3(1.0 / (256.0 * 256.0), 1.0 / 256.0, 1.0);
    return dot(value, bitShift);
}
float getdepth(vec2 uv)
{
    vec3 texel = texture2D(depthpacked, uv).xyz;
    if (texel == vec3(0.0, 0.0, 0.0)) return 1000000000.0;
    return unpackFloatFromVec3i(texel);
}
void main()
{
    vec2 uv = gl_TexCoord[0].st;
    float depth = getdepth(uv);
    vec2 stepUv = vec2(float(direction), 1.0 - float(direction)) / 3000.0;
    vec3 centreNormal = texture2D(normaltex, uv).xyz;
    vec4 sum = vec4(0.0);
    float count = 0.0;
    for (int i = -5; i <= 4; i++) {
        vec2 uv2 = uv + stepUv * float(i) * strength * 0.05 / depth;
        if (distance(centreNormal, texture2D(normaltex, uv2).xyz) < 0.2) {
            sum += texture2D(ao_tex, uv2);
            count += 1.0;
        }
    }
    gl_FragColor = sum / count;
}
)";

// Fades the occlusion towards 1 before multiplying: occ 0.6 with ao_multiply 0.5 gives a factor of
// 0.8, and ao_multiply 0 leaves the colour unchanged.
const char* const compositeFragmentSource = R"(#version 110
uniform sampler2D ao;
uniform sampler2D col;
uniform float ao_multiply;
void main()
{
    vec4 occ = texture2D(ao, gl_TexCoord[0].st);
    vec4 base = texture2D(col, gl_TexCoord[0].st);
    gl_FragColor = base * (occ * ao_multiply + (1.0 - ao_multiply));
}
)";

} // namespace postfx
