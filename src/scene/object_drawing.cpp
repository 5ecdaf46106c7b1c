/*
 * Draws one scene object at one time and puts the GL attributes back afterwards. drawObject
 * evaluates the object's tracks, sets material, colour and switches, chooses a program slot and
 * hands the geometry to model drawing. The slot travels through render::currentShader, which must
 * be set before applyObjectShader reads it; that function takes its scene from
 * render::currentScene, not from drawObject's argument. A reference that names nothing is reported
 * to stderr and drawing goes on without it.
 */
#include "scene/object_drawing.h"

#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/numeric.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "tracks/track.h"

#include <GL/gl.h>
#include <algorithm>
#include <bitset>
#include <cassert>
#include <cstdio>

namespace scene {

namespace {

// Each kind of bad reference is reported once per object, so one broken object
// never floods the log yet every broken object is named.
enum class Fault : int { Shader = 0, PassTexture = 1, Sampler = 2, Count = 3 };
// One bit per scene and object for each kind of fault. Nothing here clears them, so a report is
// not repeated when the object is drawn again.
std::array<std::bitset<MaxScenes * MaxSceneObjects>, static_cast<size_t>(Fault::Count)> reportedFaults;
// Kept per program slot rather than per object, because the number of uniforms belongs to the
// program.
std::bitset<assets::MaxShaderPrograms> reportedUntracked;

// Tests and sets in one call, so ask only when the fault has really occurred. Both indices must
// already have passed inRange, since bitset::test throws beyond its end. All sampler faults of an
// object share one bit: after the first, its other samplers stay silent.
bool firstReport(Fault fault, int s, int j) {
    auto& seen = reportedFaults[static_cast<size_t>(fault)];
    const size_t at = static_cast<size_t>(s * MaxSceneObjects + j);
    if (seen.test(at)) return false;
    seen.set(at);
    return true;
}

bool inRange(int s, int j) { return s >= 0 && s < MaxScenes && j >= 0 && j < MaxSceneObjects; }

float track(const SceneObject& o, int slot, float time) {
    return tracks::evaluateTrack(o.tracks[static_cast<size_t>(slot)], time);
}

// GL takes shininess in 0..128 and ignores any other value (raising an error):
// such a value leaves the shininess the object inherited, as it always has.
// The call is skipped instead, so no error is left behind.
bool allowedShininess(float s) { return s >= 0.0f && s <= 128.0f; }

// Asks the driver once and keeps the answer; a GL context must be current at the first call.
GLint textureUnitCount() {
    static GLint units = 0;
    if (units == 0) glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    return units;
}

// Slot of the object's program, -1 for none or for a number naming no loaded program.
int32_t shaderSlot(const SceneObject& o, int s, int j) {
    if (o.shader == 0) return -1;
    // Shader numbers count from 1, so shader 3 is slot 2.
    const int32_t slot = o.shader - 1;
    // The range tests come first, so the table is read only with a valid slot.
    const bool loaded = o.shader > 0 && slot < assets::shaderCount && slot < assets::MaxShaderPrograms &&
                        assets::shaderPrograms[static_cast<size_t>(slot)].program != 0;
    if (loaded) return slot;
    if (firstReport(Fault::Shader, s, j))
        std::fprintf(stderr, "scene: scene %d object %d: shader %d names no loaded program (%d loaded), drawn without one\n",
                     s, j, o.shader, assets::shaderCount);
    return -1;
}

models::PassTexture passTexture(int32_t ref, int s, int j) {
    bool namesNothing = false;
    const models::PassTexture t = textureForRef(ref, namesNothing);
    if (namesNothing && firstReport(Fault::PassTexture, s, j))
        std::fprintf(stderr, "scene: scene %d object %d: pass texture %d names nothing loaded, drawn without it\n", s, j,
                     ref);
    return t;
}

void bindGeometryProgram() {
    const GLuint program = render::geometryPassProgram;
    if (program == 0) return;
    // glUniform1i writes to the program in use, so the program is bound first. A program without
    // AO_ENABLED gives location -1, which GL ignores.
    render::glUseProgram(program);
    render::glUniform1i(render::glGetUniformLocation(program, "AO_ENABLED"), render::aoMode);
}

// Sampler uniform i with track value v: v >= 0 samples manifest texture v on unit i,
// v < 0 render target -v - 1 on unit -v.
void bindSampler(int i, int32_t v, GLint location, const char* name, int s, int j) {
    // These defaults, no texture on unit i, stand when v names nothing.
    GLuint texture = 0;
    int32_t unit = i;
    if (v >= 0) {
        bool namesNothing = false;
        texture = textureForRef(v, namesNothing).texture;
        if (namesNothing && firstReport(Fault::Sampler, s, j))
            std::fprintf(stderr, "scene: scene %d object %d: sampler %s value %d names no loaded texture, bound to none\n",
                         s, j, name, v);
    } else if (-int64_t{v} - 1 < render::RenderTargetCount) {
        // For example v = -3 puts renderTargets[2] on unit 3, whatever the uniform's own index.
        unit = -v;
        texture = render::renderTargets[static_cast<size_t>(-v - 1)];
    } else if (firstReport(Fault::Sampler, s, j)) {
        std::fprintf(stderr, "scene: scene %d object %d: sampler %s value %d names no render target, bound to none\n", s,
                     j, name, v);
    }
    if (unit >= textureUnitCount()) {
        if (firstReport(Fault::Sampler, s, j))
            std::fprintf(stderr, "scene: scene %d object %d: sampler %s needs texture unit %d, the driver has %d\n", s, j,
                         name, unit, textureUnitCount());
        // Leaves before any GL call, so the active unit, its binding and the uniform keep what
        // they had.
        return;
    }
    // glBindTexture acts on the active unit, so the unit is chosen first. The uniform then
    // receives the unit's number, not the texture's name.
    render::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    render::glUniform1i(location, unit);
}

} // namespace

models::PassTexture textureForRef(int32_t ref, bool& namesNothing) {
    namesNothing = false;
    if (ref >= 0) {
        if (ref < assets::textureCount && ref < assets::MaxTextures)
            return {assets::manifestTextures[static_cast<size_t>(ref)], -1};
        namesNothing = ref != 0;
        return {0, -1};
    }
    // Widened because negating INT32_MIN overflows 32 bits. With 8 targets, -1 gives target 0, -8
    // gives target 7 and -9 names nothing. The index is only returned; no unit is activated here.
    const int64_t target = -int64_t{ref} - 1;
    if (target < render::RenderTargetCount)
        return {render::renderTargets[static_cast<size_t>(target)], static_cast<int32_t>(target)};
    namesNothing = true;
    return {0, -1};
}

void applyObjectShader(int j, float time) {
    assert(render::glUseProgram && "the extension entry points are loaded before anything is drawn");
    const int32_t p = render::currentShader;
    if (p < 0) {
        if (render::aoMode > 0) bindGeometryProgram();
        return;
    }
    assert(p < assets::MaxShaderPrograms && "currentShader names a shader program slot");
    const int s = render::currentScene;
    if (!inRange(s, j)) return;
    const SceneObject& o = scenes[static_cast<size_t>(s)].objects[static_cast<size_t>(j)];
    const assets::ShaderProgram& program = assets::shaderPrograms[static_cast<size_t>(p)];
    render::glUseProgram(program.program);
    render::glUniform1i(render::glGetUniformLocation(program.program, "AO_ENABLED"), render::aoMode);

    // Limited to the size of uniformValues; uniforms beyond it are not set here.
    const int count = std::min<int>(program.uniforms.count, render::MaxUniformValues);
    if (count > TrackedUniforms && !reportedUntracked.test(static_cast<size_t>(p))) {
        reportedUntracked.set(static_cast<size_t>(p));
        std::fprintf(stderr, "scene: shader %d (%s): %d uniforms, those from %d on have no track and are set to %g\n",
                     p + 1, program.fragmentPath.data(), count, TrackedUniforms,
                     static_cast<double>(UntrackedUniformValue));
    }
    for (int i = 0; i < count; ++i) {
        // Entry 10 is also shapeParameter: a program with 11 or more uniforms replaces the tube's sway time.
        const float value =
            i < TrackedUniforms ? track(o, static_cast<int>(ObjectTrack::uniform0) + i, time) : UntrackedUniformValue;
        // Stores the track's value before any truncation to an integer.
        render::uniformValues[static_cast<size_t>(i)] = value;
        const char* name = program.uniforms.names[static_cast<size_t>(i)].data();
        const GLint location = render::glGetUniformLocation(program.program, name);
        // Only the first letter of the type counts; any other letter leaves the uniform unset.
        switch (program.uniforms.types[static_cast<size_t>(i)][0]) {
        case 'i': render::glUniform1i(location, render::truncToInt32(value)); break;
        case 'f': render::glUniform1f(location, value); break;
        // Truncation goes toward zero: -0.5 becomes manifest texture 0, while -1.5 becomes -1,
        // render target 0. NaN becomes INT32_MIN, which bindSampler reports as naming no target.
        case 's': bindSampler(i, render::truncToInt32(value), location, name, s, j); break;
        default: break;
        }
    }
}

void drawObject(int j, int s, float time, int keepBlend) {
    if (!inRange(s, j)) {
        // One flag for the whole process, as indices outside the tables have no bit in
        // reportedFaults.
        static bool reported = false;
        if (!reported)
            std::fprintf(stderr, "scene: object %d of scene %d is outside the tables, not drawn\n", j, s);
        reported = true;
        return;
    }
    assert(render::glUseProgram && "the extension entry points are loaded before anything is drawn");
    const SceneObject& o = scenes[static_cast<size_t>(s)].objects[static_cast<size_t>(j)];

    // Must stay below the early return above, so that each push meets its pop at the end.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);

    std::array<float, 13> v{};
    // Tracks 0 to 2 and 7 to 12 go to drawModel, 3 to 6 are the colour.
    for (int k = 0; k < 13; ++k) v[static_cast<size_t>(k)] = track(o, k, time);
    render::currentModelFrame = track(o, static_cast<int>(ObjectTrack::modelFrame), time);

    const float shininess = track(o, static_cast<int>(ObjectTrack::shininess), time);
    if (o.kind <= 0) {
        if (allowedShininess(shininess)) glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        render::shapeParameter = 0.0f;
    } else {
        // For these kinds the track is a shape value, not a shininess: 0.5 gives 128. It is set
        // before applyObjectShader, whose uniform entry 10 may replace it.
        render::shapeParameter = shininess * 256.0f;
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
    }
    const GLfloat specular[4] = {o.specular, o.specular, o.specular, 1.0f};
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glColor4f(v[3], v[4], v[5], v[6]);

    // Only exactly 1 enables; 0, 2 or -1 disable. These calls override the depth, lighting and
    // texture switches enabled above.
    auto set = [](GLenum cap, int32_t field) { field == 1 ? glEnable(cap) : glDisable(cap); };
    set(GL_DEPTH_TEST, o.depthTest);
    set(GL_LIGHTING, o.lighting);
    set(GL_TEXTURE_2D, o.texturing);
    set(GL_CULL_FACE, o.culling);

    render::currentShader = shaderSlot(o, s, j);
    applyObjectShader(j, time);
    // Both factors source alpha, not one minus: that is how objects blend.
    if (keepBlend == 0) glBlendFunc(blendFactorTable[4], blendFactorTable[4]);

    // Pass textures are bound only without a program: only then can a bad one matter.
    std::array<models::PassTexture, 2> textures{};
    if (render::currentShader == -1)
        textures = {passTexture(o.passTexture[0], s, j), passTexture(o.passTexture[1], s, j)};
    // Decided once, so the query's begin and end stay paired. Only the model's geometry lies
    // between them.
    const bool counted = render::objectPickPass && render::pickQuery != 0;
    if (counted) render::glBeginQuery(GL_SAMPLES_PASSED, render::pickQuery);
    models::drawModel(o.model, v[0], v[1], v[2], v[7], v[8], v[9], v[10], v[11], v[12], o.passMode, textures, o.kind,
                      o.flatNormals);
    if (counted) {
        render::glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        // Reading the result waits until the GL has finished the query. An enclosing object takes
        // the credit: with pickEnclosingObject 4, a visible object 7 records 4.
        render::glGetQueryObjectuiv(render::pickQuery, GL_QUERY_RESULT, &samples);
        // Objects are drawn in order: a later one seen at the pixel is drawn over the earlier.
        if (samples > 0) render::pickedObject = render::pickEnclosingObject >= 0 ? render::pickEnclosingObject : j;
    }

    // The attribute stack does not hold the program in use, so the pop below would leave it bound.
    render::glUseProgram(0);
    glPopAttrib();
}

} // namespace scene
