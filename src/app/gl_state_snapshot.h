// app/gl_state_snapshot: the GL state a running production's frames leave
// behind, read into memory and put back. The watcher takes it before a reload
// attempt (which starts from the fresh-start state on the attribute stack)
// and puts it back when the attempt is refused, so the frames after a refusal
// are drawn from the state the frames before it left. The attribute stack
// cannot hold it: its top keeps the fresh-start state for the next attempt.
//
// Covers what the loaders and the clips change: switches, clear values,
// viewport and scissor, blending, depth, stencil, fog, lights, materials, the
// current colour and normal, texture units (bindings, environment,
// coordinate generation, matrices), clip planes, the matrices, the matrix
// mode, the program, the framebuffer and the pixel store.
#pragma once
#include <GL/gl.h>

#include <array>

namespace app {

inline constexpr int SnapshotTextureUnits = 8;
inline constexpr int SnapshotLights = 8;
inline constexpr int SnapshotClipPlanes = 6;
inline constexpr int SnapshotSwitches = 32;

struct LightState {
    std::array<GLfloat, 4> ambient{}, diffuse{}, specular{}, position{};
    std::array<GLfloat, 3> spotDirection{};
    GLfloat spotExponent = 0, spotCutoff = 0, constant = 0, linear = 0, quadratic = 0;
};

struct MaterialState {
    std::array<GLfloat, 4> ambient{}, diffuse{}, specular{}, emission{};
    GLfloat shininess = 0;
};

struct TextureUnitState {
    GLint binding2D = 0, bindingCube = 0;
    GLboolean enabled2D = GL_FALSE, enabledCube = GL_FALSE, enabled1D = GL_FALSE;
    std::array<GLboolean, 4> generate{};  // S, T, R, Q
    std::array<GLint, 4> generateMode{};
    std::array<std::array<GLfloat, 4>, 4> objectPlane{}, eyePlane{};
    GLint environmentMode = 0;
    std::array<GLfloat, 4> environmentColour{};
    std::array<GLfloat, 16> matrix{};
};

struct GLStateSnapshot {
    std::array<GLboolean, SnapshotSwitches> switches{};
    std::array<GLfloat, 4> clearColour{}, currentColour{}, lightModelAmbient{}, fogColour{}, blendColour{};
    std::array<GLfloat, 3> currentNormal{};
    std::array<GLfloat, 2> depthRange{};
    GLfloat clearDepth = 1, fogDensity = 1, fogStart = 0, fogEnd = 1, pointSize = 1, lineWidth = 1;
    GLfloat alphaReference = 0, offsetFactor = 0, offsetUnits = 0;
    std::array<GLint, 4> viewport{}, scissor{};
    std::array<GLboolean, 4> colourMask{};
    GLboolean depthMask = GL_TRUE;
    GLint depthFunction = 0, blendSourceRgb = 0, blendDestinationRgb = 0, blendSourceAlpha = 0,
          blendDestinationAlpha = 0, blendEquationRgb = 0, blendEquationAlpha = 0, alphaFunction = 0, logicOp = 0,
          cullFace = 0, frontFace = 0, shadeModel = 0, fogMode = 0, twoSide = 0, localViewer = 0,
          colourMaterialFace = 0, colourMaterialParameter = 0, matrixMode = 0, activeTexture = 0,
          clientActiveTexture = 0, program = 0, framebuffer = 0, drawBuffer = 0, readBuffer = 0,
          stencilFunction = 0, stencilReference = 0, stencilValueMask = 0, stencilFail = 0, stencilDepthFail = 0,
          stencilDepthPass = 0, stencilWriteMask = 0, stencilClear = 0, unpackAlignment = 4, packAlignment = 4,
          unpackRowLength = 0, packRowLength = 0, perspectiveHint = 0, fogHint = 0;
    std::array<GLint, 2> polygonMode{};
    std::array<LightState, SnapshotLights> lights{};
    std::array<MaterialState, 2> materials{}; // front, back
    std::array<std::array<GLdouble, 4>, SnapshotClipPlanes> clipPlanes{};
    std::array<GLfloat, 16> modelview{}, projection{};
    int textureUnits = 1;
    std::array<TextureUnitState, SnapshotTextureUnits> units{};
};

// Reads the current state (the GL context must be current).
void takeGLState(GLStateSnapshot& state);
// Puts a taken state back.
void putGLState(const GLStateSnapshot& state);

} // namespace app
