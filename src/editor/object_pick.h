// editor/object_pick: which scene object is under the pointer. The scene is
// drawn once, as the player draws it (shaders, depth testing, draw order and
// nesting as in the picture), into an off-screen target of its own whose depth
// buffer has the picture's precision, with only the pointer's pixel
// rasterised (a scissor); each object's fragments that pass there are counted
// (an occlusion query), and the last object drawn with any is the one seen on
// top. Owns its target and query (made on the first pick, remade for another size).
// Depends on the scene renderer and the GL entry table.
#pragma once
#include <cstdint>

namespace editor {

inline constexpr int NoObject = -1;

struct PickRequest {
    int32_t scene = 0;
    int32_t camera = 0;
    float sceneTime = 0.0f;
    int width = 0, height = 0; // the picture the scene is shown in, pixels
    int x = 0, y = 0;          // pointer within it, y counted from the top
};

// The object of request.scene seen at the pointer, NoObject for none (or a
// pointer outside the picture). What is seen of a nested scene is the nesting
// object; a particle copy of an object is that object; sprites are nothing.
// Leaves GL bindings, state, matrices and the per-frame globals as it found them.
int32_t pickObject(const PickRequest& request);

// Deletes the framebuffer (before the context goes).
void releaseObjectPick();

} // namespace editor
