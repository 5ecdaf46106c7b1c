// scene/scene_renderer: draws the current scene through the current camera at
// one scene time — the eye from the view camera, GL light 0 from the light
// camera, every object in index order (a nested-scene object draws a whole
// other scene inside it), then the particle emitters farthest first.
// Owns light 0's vectors; reads the scene tables, writes currentScene and
// currentCamera only around a nested scene (restored afterwards).
// Depends on the scene tables, tracks, object drawing and the particles.
#pragma once
#include <array>
#include <cstdint>

#include "scene/scene_data.h"

namespace scene {

extern std::array<float, 4> light0Ambient;
extern std::array<float, 4> light0Diffuse;
extern std::array<float, 4> light0Position;

// Draws scene currentScene through camera currentCamera at `time`. keepProjection 1
// leaves the projection alone; any other value sets the camera's at the start and
// the 40-degree default at the end. The modelview matrix is left as found.
void renderScene(float time, int keepProjection);

// Modelview stack entries, so that nesting never overflows the stack:
// a caller may hold the base entry and two pushes of its own (a capture face);
inline constexpr int ModelviewEntriesOfCaller = 3;
// each scene pushes two;
inline constexpr int ModelviewEntriesPerScene = 2;
// a nested scene adds three in the enclosing scene and its own two;
inline constexpr int ModelviewEntriesPerNesting = 5;
// and the deepest drawing inside one scene is an object copied by the particle
// pass: two pushes per particle and five of model drawing.
inline constexpr int ModelviewEntriesForDrawing = 7;
// Nesting is never deeper than this, whatever the stack holds.
inline constexpr int MaxNestingDepth = 16;

// Nested scenes allowed below the one a caller draws, for a modelview stack of `stackDepth` entries.
int nestingLimitFor(int stackDepth);
// The same for the current context's GL_MAX_MODELVIEW_STACK_DEPTH (queried once).
int nestingLimit();

// Emitter slots in drawing order: farthest from the orbit centre first; equal
// distances keep their order (the comparison is strict).
std::array<int, MaxEmitters> emitterDrawOrder(const std::array<float, MaxEmitters>& distance);

} // namespace scene
