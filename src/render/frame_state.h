// render/frame_state: the display size and the per-frame globals that one
// module writes right before another reads them. They live here, low in the
// dependency order, so that nothing reaches upward for them.
#pragma once
#include <array>
#include <cstdint>

namespace render {

// Display size chosen at start-up (dialog or command line); every full-window
// viewport and screen-sized texture uses it.
extern uint32_t screenWidth;
extern uint32_t screenHeight;

// Scene and camera the scene renderer draws; set by the clip renderer,
// replaced and restored around a nested scene.
extern int32_t currentScene;
extern int32_t currentCamera;
// Occlusion output mode read by object drawing: 0 colour, 1 packed depth, 2 normals.
// Keeps its value across clips and frames until a scene-view or occluded-scene clip writes it.
extern int32_t aoMode;
// The program object drawing binds while aoMode asks for depth or normals: the
// occlusion passes' geometry program, set when they build it; 0 draws without one.
extern uint32_t geometryPassProgram;
// Set by headless sessions: copyFrameToTexture reads the frame back and
// uploads it instead of the GL's own copy (see there).
extern bool copyThroughMemory;
// Shader slot of the object being drawn, -1 for none.
extern int32_t currentShader;
// The object's model frame, read by .H model drawing.
extern float currentModelFrame;

// Set by the editor's object pick while it draws a scene: object drawing then
// counts each object's fragments that pass (an occlusion query, pickQuery) and
// names the last object that had any in pickedObject, the one seen on top.
extern bool objectPickPass;
extern uint32_t pickQuery;
extern int32_t pickedObject;
// In the pick pass, while a nested scene draws: the number of the enclosing
// object, which is named for every object inside; -1 otherwise.
extern int32_t pickEnclosingObject;

inline constexpr int MaxUniformValues = 32;
// Evaluated uniform values of the current object's program.
extern std::array<float, MaxUniformValues> uniformValues;
// Sway time of the built-in tube; the same store as uniformValues[10] on purpose:
// an object program with 11 or more uniforms overwrites it.
inline float& shapeParameter = uniformValues[10];

} // namespace render
