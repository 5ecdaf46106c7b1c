// editor/object_pick: which scene object is under the pointer. The scene is
// drawn once, as the player draws it, into an off-screen framebuffer of its
// own whose stencil buffer receives each object's number + 1 wherever that
// object is seen (depth testing and draw order decide as in the picture); the
// one stencil value under the pointer names the object. Only that pixel is
// rasterised (a scissor), so a pick costs little more than the draw calls.
// Owns its framebuffer (made on the first pick, remade for another size).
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
