// app/gl_state_snapshot: the running GL state read into memory and put back.
#define GL_GLEXT_PROTOTYPES
#include "app/gl_state_snapshot.h"

#include "render/gl_api.h"

#include <GL/glext.h>
#include <algorithm>

namespace app {

namespace {

// The switches kept; per-unit texture switches are kept with their unit.
constexpr std::array<GLenum, 27> Switches = {
    GL_FOG,          GL_LIGHTING,       GL_LIGHT0,        GL_LIGHT1,         GL_LIGHT2,     GL_LIGHT3,
    GL_LIGHT4,       GL_LIGHT5,         GL_LIGHT6,        GL_LIGHT7,         GL_BLEND,      GL_DEPTH_TEST,
    GL_CULL_FACE,    GL_ALPHA_TEST,     GL_SCISSOR_TEST,  GL_COLOR_LOGIC_OP, GL_NORMALIZE,  GL_STENCIL_TEST,
    GL_POINT_SMOOTH, GL_LINE_SMOOTH,    GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_DITHER, GL_CLIP_PLANE0,
    GL_CLIP_PLANE1,  GL_CLIP_PLANE2,    GL_CLIP_PLANE3,
};
// The 27 entries of Switches plus one slot for colour material use 28 of the 32 places, so four
// more switches fit before SnapshotSwitches has to grow.
static_assert(Switches.size() + 1 <= SnapshotSwitches, "the snapshot holds the switches and colour material");

void setSwitch(GLenum cap, GLboolean on) {
    if (on) glEnable(cap);
    else glDisable(cap);
}

// Takes a unit index from 0, not the GL enum. Without glActiveTexture it does nothing and unit 0
// stays selected, which is why takeGLState then records a single unit.
void selectUnit(int unit) {
    if (render::glActiveTexture) render::glActiveTexture(GLenum(GL_TEXTURE0 + unit));
}

// The two tables run in step: index c names the coordinate here and its switch below, and the same
// c indexes generate, generateMode, objectPlane and eyePlane of a unit.
constexpr std::array<GLenum, 4> Coordinates = {GL_S, GL_T, GL_R, GL_Q};
constexpr std::array<GLenum, 4> GenerateSwitches = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                                    GL_TEXTURE_GEN_Q};

} // namespace

// Only reads, except that the active texture unit moves while the units are visited and is put
// back at the end. Every field read here needs its counterpart in putGLState.
void takeGLState(GLStateSnapshot& s) {
    for (size_t i = 0; i < Switches.size(); ++i) s.switches[i] = glIsEnabled(Switches[i]);
    // Colour material sits in the slot after the table instead of in it, because putGLState has to
    // switch it on separately, after everything in Switches.
    s.switches[Switches.size()] = glIsEnabled(GL_COLOR_MATERIAL);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour.data());
    glGetFloatv(GL_CURRENT_COLOR, s.currentColour.data());
    glGetFloatv(GL_CURRENT_NORMAL, s.currentNormal.data());
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, s.lightModelAmbient.data());
    glGetFloatv(GL_FOG_COLOR, s.fogColour.data());
    glGetFloatv(GL_BLEND_COLOR, s.blendColour.data());
    glGetFloatv(GL_DEPTH_RANGE, s.depthRange.data());
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &s.clearDepth);
    glGetFloatv(GL_FOG_DENSITY, &s.fogDensity);
    glGetFloatv(GL_FOG_START, &s.fogStart);
    glGetFloatv(GL_FOG_END, &s.fogEnd);
    glGetFloatv(GL_POINT_SIZE, &s.pointSize);
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    glGetFloatv(GL_ALPHA_TEST_REF, &s.alphaReference);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.offsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.offsetUnits);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetIntegerv(GL_SCISSOR_BOX, s.scissor.data());
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask.data());
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    // Each query in this table writes exactly one GLint. A name that returns several values would
    // write past its field, so it needs a call of its own with an array.
    const std::pair<GLenum, GLint*> integers[] = {
        {GL_DEPTH_FUNC, &s.depthFunction},
        {GL_BLEND_SRC_RGB, &s.blendSourceRgb},
        {GL_BLEND_DST_RGB, &s.blendDestinationRgb},
        {GL_BLEND_SRC_ALPHA, &s.blendSourceAlpha},
        {GL_BLEND_DST_ALPHA, &s.blendDestinationAlpha},
        {GL_BLEND_EQUATION_RGB, &s.blendEquationRgb},
        {GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha},
        {GL_ALPHA_TEST_FUNC, &s.alphaFunction},
        {GL_LOGIC_OP_MODE, &s.logicOp},
        {GL_CULL_FACE_MODE, &s.cullFace},
        {GL_FRONT_FACE, &s.frontFace},
        {GL_SHADE_MODEL, &s.shadeModel},
        {GL_FOG_MODE, &s.fogMode},
        {GL_LIGHT_MODEL_TWO_SIDE, &s.twoSide},
        {GL_LIGHT_MODEL_LOCAL_VIEWER, &s.localViewer},
        {GL_COLOR_MATERIAL_FACE, &s.colourMaterialFace},
        {GL_COLOR_MATERIAL_PARAMETER, &s.colourMaterialParameter},
        {GL_MATRIX_MODE, &s.matrixMode},
        {GL_ACTIVE_TEXTURE, &s.activeTexture},
        {GL_CLIENT_ACTIVE_TEXTURE, &s.clientActiveTexture},
        {GL_CURRENT_PROGRAM, &s.program},
        {GL_FRAMEBUFFER_BINDING, &s.framebuffer},
        {GL_DRAW_BUFFER, &s.drawBuffer},
        {GL_READ_BUFFER, &s.readBuffer},
        {GL_STENCIL_FUNC, &s.stencilFunction},
        {GL_STENCIL_REF, &s.stencilReference},
        {GL_STENCIL_VALUE_MASK, &s.stencilValueMask},
        {GL_STENCIL_FAIL, &s.stencilFail},
        {GL_STENCIL_PASS_DEPTH_FAIL, &s.stencilDepthFail},
        {GL_STENCIL_PASS_DEPTH_PASS, &s.stencilDepthPass},
        {GL_STENCIL_WRITEMASK, &s.stencilWriteMask},
        {GL_STENCIL_CLEAR_VALUE, &s.stencilClear},
        {GL_UNPACK_ALIGNMENT, &s.unpackAlignment},
        {GL_PACK_ALIGNMENT, &s.packAlignment},
        {GL_UNPACK_ROW_LENGTH, &s.unpackRowLength},
        {GL_PACK_ROW_LENGTH, &s.packRowLength},
        {GL_PERSPECTIVE_CORRECTION_HINT, &s.perspectiveHint},
        {GL_FOG_HINT, &s.fogHint},
    };
    for (const auto& [name, value] : integers) glGetIntegerv(name, value);
    // Returns two values, the front mode and then the back mode, so it cannot go in the table
    // above.
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode.data());
    for (int i = 0; i < SnapshotLights; ++i) {
        LightState& l = s.lights[size_t(i)];
        const GLenum light = GLenum(GL_LIGHT0 + i);
        glGetLightfv(light, GL_AMBIENT, l.ambient.data());
        glGetLightfv(light, GL_DIFFUSE, l.diffuse.data());
        glGetLightfv(light, GL_SPECULAR, l.specular.data());
        // The GL returns the position in eye space, after the model-view that was current when it
        // was set: a light given as (0, 0, 0, 1) under a translation of (0, 0, -5) reads back as
        // (0, 0, -5, 1).
        glGetLightfv(light, GL_POSITION, l.position.data());
        glGetLightfv(light, GL_SPOT_DIRECTION, l.spotDirection.data());
        glGetLightfv(light, GL_SPOT_EXPONENT, &l.spotExponent);
        glGetLightfv(light, GL_SPOT_CUTOFF, &l.spotCutoff);
        glGetLightfv(light, GL_CONSTANT_ATTENUATION, &l.constant);
        glGetLightfv(light, GL_LINEAR_ATTENUATION, &l.linear);
        glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &l.quadratic);
    }
    // Front and back are read one at a time, since the GL keeps a material for each and the query
    // does not accept both faces at once.
    for (int f = 0; f < 2; ++f) {
        MaterialState& m = s.materials[size_t(f)];
        const GLenum face = f == 0 ? GL_FRONT : GL_BACK;
        glGetMaterialfv(face, GL_AMBIENT, m.ambient.data());
        glGetMaterialfv(face, GL_DIFFUSE, m.diffuse.data());
        glGetMaterialfv(face, GL_SPECULAR, m.specular.data());
        glGetMaterialfv(face, GL_EMISSION, m.emission.data());
        glGetMaterialfv(face, GL_SHININESS, &m.shininess);
    }
    for (int i = 0; i < SnapshotClipPlanes; ++i)
        glGetClipPlane(GLenum(GL_CLIP_PLANE0 + i), s.clipPlanes[size_t(i)].data());
    // These queries name their matrix, so the current matrix mode does not matter. Only the top of
    // each stack is kept, not the entries pushed below it. The layout is the one glLoadMatrixf
    // takes, so nothing is transposed.
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
    // Stays 1 if the query fails and writes nothing.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // A driver reporting 4 units gives 4, one reporting 32 gives 8, the size of the units array.
    // putGLState loops to this same count, so units above it are neither read nor changed.
    s.textureUnits = render::glActiveTexture ? std::clamp(int(units), 1, SnapshotTextureUnits) : 1;
    for (int u = 0; u < s.textureUnits; ++u) {
        TextureUnitState& t = s.units[size_t(u)];
        // Bindings, texture switches, coordinate generation, environment and texture matrix are
        // all answered for the active unit, so it has to be selected before any of them is read.
        selectUnit(u);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t.binding2D);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &t.bindingCube);
        t.enabled1D = glIsEnabled(GL_TEXTURE_1D);
        t.enabled2D = glIsEnabled(GL_TEXTURE_2D);
        t.enabledCube = glIsEnabled(GL_TEXTURE_CUBE_MAP);
        for (size_t c = 0; c < 4; ++c) {
            t.generate[c] = glIsEnabled(GenerateSwitches[c]);
            glGetTexGeniv(Coordinates[c], GL_TEXTURE_GEN_MODE, &t.generateMode[c]);
            glGetTexGenfv(Coordinates[c], GL_OBJECT_PLANE, t.objectPlane[c].data());
            // The object plane comes back as it was given, but the eye plane comes back already
            // transformed by the model-view in force when it was set.
            glGetTexGenfv(Coordinates[c], GL_EYE_PLANE, t.eyePlane[c].data());
        }
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &t.environmentMode);
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.environmentColour.data());
        glGetFloatv(GL_TEXTURE_MATRIX, t.matrix.data());
    }
    // activeTexture holds the enum, so GL_TEXTURE2 becomes index 2. It was read before the loop
    // moved the selection, so this returns to the caller's unit.
    selectUnit(s.activeTexture - GL_TEXTURE0);
}

// The state must come from takeGLState: a default snapshot holds zeros where the GL expects enums,
// such as the matrix mode. Textures, the program and the framebuffer are kept by name only, so
// those objects must still exist and their contents are not restored. The order counts down to the
// colour material switch, and again from the framebuffer to its buffers.
void putGLState(const GLStateSnapshot& s) {
    // Eye-space values (light positions, eye planes, clip planes) are given
    // under an identity model-view, so they are kept as they were read.
    glMatrixMode(GL_MODELVIEW);
    // Under any other matrix the stored values would be transformed a second time: a light read as
    // (0, 0, -5, 1) would land at (0, 0, -10, 1) under the translation that first placed it.
    glLoadIdentity();
    for (int i = 0; i < SnapshotLights; ++i) {
        const LightState& l = s.lights[size_t(i)];
        const GLenum light = GLenum(GL_LIGHT0 + i);
        glLightfv(light, GL_AMBIENT, l.ambient.data());
        glLightfv(light, GL_DIFFUSE, l.diffuse.data());
        glLightfv(light, GL_SPECULAR, l.specular.data());
        glLightfv(light, GL_POSITION, l.position.data());
        glLightfv(light, GL_SPOT_DIRECTION, l.spotDirection.data());
        glLightf(light, GL_SPOT_EXPONENT, l.spotExponent);
        glLightf(light, GL_SPOT_CUTOFF, l.spotCutoff);
        glLightf(light, GL_CONSTANT_ATTENUATION, l.constant);
        glLightf(light, GL_LINEAR_ATTENUATION, l.linear);
        glLightf(light, GL_QUADRATIC_ATTENUATION, l.quadratic);
    }
    for (int i = 0; i < SnapshotClipPlanes; ++i)
        glClipPlane(GLenum(GL_CLIP_PLANE0 + i), s.clipPlanes[size_t(i)].data());
    for (int u = 0; u < s.textureUnits; ++u) {
        const TextureUnitState& t = s.units[size_t(u)];
        selectUnit(u);
        glBindTexture(GL_TEXTURE_2D, GLuint(t.binding2D));
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(t.bindingCube));
        setSwitch(GL_TEXTURE_1D, t.enabled1D);
        setSwitch(GL_TEXTURE_2D, t.enabled2D);
        setSwitch(GL_TEXTURE_CUBE_MAP, t.enabledCube);
        for (size_t c = 0; c < 4; ++c) {
            setSwitch(GenerateSwitches[c], t.generate[c]);
            glTexGeni(Coordinates[c], GL_TEXTURE_GEN_MODE, t.generateMode[c]);
            glTexGenfv(Coordinates[c], GL_OBJECT_PLANE, t.objectPlane[c].data());
            glTexGenfv(Coordinates[c], GL_EYE_PLANE, t.eyePlane[c].data());
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, t.environmentMode);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, t.environmentColour.data());
        // The mode stays at GL_TEXTURE for the units that follow. Their eye planes are not
        // disturbed, since those use the model-view matrix, still the identity, whatever the mode
        // is.
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(t.matrix.data());
    }
    // The loop leaves the last unit selected. The caller's unit has to be back before the matrix
    // mode is, because in GL_TEXTURE mode later matrix calls act on the active unit.
    selectUnit(s.activeTexture - GL_TEXTURE0);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.projection.data());
    // The real model-view goes in only now that the last eye-space value has been set. The saved
    // matrix mode follows both loads, as each of them needs a mode of its own.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(s.modelview.data());
    glMatrixMode(GLenum(s.matrixMode));

    // Materials before colour material is switched back on, and the current
    // colour after them: with colour material on, the colour sets a material.
    glDisable(GL_COLOR_MATERIAL);
    for (int f = 0; f < 2; ++f) {
        const MaterialState& m = s.materials[size_t(f)];
        const GLenum face = f == 0 ? GL_FRONT : GL_BACK;
        glMaterialfv(face, GL_AMBIENT, m.ambient.data());
        glMaterialfv(face, GL_DIFFUSE, m.diffuse.data());
        glMaterialfv(face, GL_SPECULAR, m.specular.data());
        glMaterialfv(face, GL_EMISSION, m.emission.data());
        glMaterialf(face, GL_SHININESS, m.shininess);
    }
    // Set while colour material is still off, so that switching it on copies the colour into the
    // saved face and parameter and not into whichever were selected before.
    glColorMaterial(GLenum(s.colourMaterialFace), GLenum(s.colourMaterialParameter));
    glColor4fv(s.currentColour.data());
    glNormal3fv(s.currentNormal.data());
    for (size_t i = 0; i < Switches.size(); ++i) setSwitch(Switches[i], s.switches[i]);
    // Switching this on copies the current colour into the tracked material at once. The colour is
    // already the saved one, so the material receives the value it was following when the state
    // was taken.
    setSwitch(GL_COLOR_MATERIAL, s.switches[Switches.size()]);

    // From here to the hints the settings do not affect one another, so their order is free.
    glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
    glClearDepth(s.clearDepth);
    glClearStencil(s.stencilClear);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.lightModelAmbient.data());
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.twoSide);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.localViewer);
    glFogfv(GL_FOG_COLOR, s.fogColour.data());
    glFogi(GL_FOG_MODE, s.fogMode);
    glFogf(GL_FOG_DENSITY, s.fogDensity);
    glFogf(GL_FOG_START, s.fogStart);
    glFogf(GL_FOG_END, s.fogEnd);
    glBlendColor(s.blendColour[0], s.blendColour[1], s.blendColour[2], s.blendColour[3]);
    glBlendFuncSeparate(GLenum(s.blendSourceRgb), GLenum(s.blendDestinationRgb), GLenum(s.blendSourceAlpha),
                        GLenum(s.blendDestinationAlpha));
    // Without this entry point the blend equation is left as it is.
    if (render::glBlendEquationSeparate)
        render::glBlendEquationSeparate(GLenum(s.blendEquationRgb), GLenum(s.blendEquationAlpha));
    glDepthRange(s.depthRange[0], s.depthRange[1]);
    glDepthFunc(GLenum(s.depthFunction));
    glDepthMask(s.depthMask);
    glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    // The function and its reference value were read by separate queries but can only be set
    // together; the stencil function below works the same way.
    glAlphaFunc(GLenum(s.alphaFunction), s.alphaReference);
    glLogicOp(GLenum(s.logicOp));
    glCullFace(GLenum(s.cullFace));
    glFrontFace(GLenum(s.frontFace));
    glShadeModel(GLenum(s.shadeModel));
    glPolygonMode(GL_FRONT, GLenum(s.polygonMode[0]));
    glPolygonMode(GL_BACK, GLenum(s.polygonMode[1]));
    glPolygonOffset(s.offsetFactor, s.offsetUnits);
    glPointSize(s.pointSize);
    glLineWidth(s.lineWidth);
    glStencilFunc(GLenum(s.stencilFunction), s.stencilReference, GLuint(s.stencilValueMask));
    glStencilOp(GLenum(s.stencilFail), GLenum(s.stencilDepthFail), GLenum(s.stencilDepthPass));
    glStencilMask(GLuint(s.stencilWriteMask));
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, s.packAlignment);
    // Row lengths outlive the upload that set them: with 256 left behind, a 64 pixel wide image
    // would be read in steps of 256 pixels a row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpackRowLength);
    glPixelStorei(GL_PACK_ROW_LENGTH, s.packRowLength);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GLenum(s.perspectiveHint));
    glHint(GL_FOG_HINT, GLenum(s.fogHint));
    // Bound before the draw and read buffers are set, because that choice belongs to the bound
    // framebuffer: GL_BACK is valid for the window's own framebuffer, a colour attachment only for
    // a framebuffer object. In the other order the calls would change or be refused by the wrong
    // one.
    if (render::glBindFramebuffer) render::glBindFramebuffer(GL_FRAMEBUFFER, GLuint(s.framebuffer));
    glDrawBuffer(GLenum(s.drawBuffer));
    glReadBuffer(GLenum(s.readBuffer));
    if (render::glUseProgram) render::glUseProgram(GLuint(s.program));
    // This selects the unit for texture coordinate arrays. It is separate from the active unit, so
    // the selectUnit calls above have not touched it.
    glClientActiveTexture(GLenum(s.clientActiveTexture));
}

} // namespace app
