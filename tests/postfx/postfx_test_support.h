// Shared by the post-processing tests: entry points, scene fixtures built from
// display-list models, and texture read-back.
#pragma once
#include "assets/manifest.h"
#include "models/mesh_building.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "scene/scene_data.h"
#include "support/gl_test.h"
#include "tracks/track.h"

#include <GL/gl.h>

#include <array>
#include <functional>
#include <vector>

namespace postfx_test {

using Pixel = std::array<uint8_t, 4>;

// Fills the entry-point table the way the extension loader does, framebuffer objects included.
inline void loadEntryPoints() { testing_support::loadGLEntryPoints(); }

using testing_support::TextureImage;
using testing_support::readTexture;

// Model slot `slot` as a display list drawn by `draw` (colours set inside it win).
inline void makeListModel(int slot, const std::function<void()>& draw) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    auto& s = models::modelTable.slots[static_cast<size_t>(slot)];
    s = models::ModelSlot{};
    s.displayList = list;
    s.modelColour = {1, 1, 1, 1};
}

// An unlit, untextured object showing model `slot`.
inline void makeModelObject(scene::SceneObject& o, int slot) {
    scene::resetSceneObject(o);
    o.kind = static_cast<int32_t>(scene::ObjectKind::Model);
    o.model = slot;
    o.lighting = 0;
    o.texturing = 0;
    tracks::resetTrackToConstant(o.track(scene::ObjectTrack::colorA), 1.0f);
}

// A scene of fresh tables with `objects` objects through camera 0.
inline void resetSceneZero(int objects) {
    scene::resetAllScenes();
    scene::sceneCount = 1;
    assets::modelCount = 8;
    scene::scenes[0].objectCount = objects;
    render::currentScene = 0;
    render::currentCamera = 0;
    render::currentShader = -1;
    render::aoMode = 0;
}

} // namespace postfx_test
