// app/fly_mode: F3 flies the view camera of the scene the selected clip shows
// (with no clip selected, of the topmost SceneView at the cursor): mouse look
// in relative mouse mode, W/A/S/D to move, the wheel for speed. While flying
// the camera's orbit tracks hold the flown view (solved at the camera's
// distance) as constants; K keys them at the clip's current scene time
// through the edit operations and leaves; F3 leaves without keying and puts
// the camera's tracks back as they were.
// Owns: the fly state and the camera tracks it replaced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/camera_solve.h"

namespace scene {
struct ViewCamera;
}

namespace app {

bool flyModeActive();
// What K writes: key operations for the orbit tracks of view camera `camera`
// of scene `scene` (its tracks as they were before flying) at sceneTime, from
// the flown view at the given distance, angles nearest the camera's values there.
std::vector<std::string> flownKeyEdit(int32_t scene, int32_t camera, const scene::ViewCamera& tracks, float sceneTime,
                                      const editor::FlyView& view, double distance);
// The orbit values a view camera's tracks give at sceneTime.
editor::CameraValues cameraValuesAt(const scene::ViewCamera& tracks, float sceneTime);
// The clip whose scene F3 flies and Ctrl+click picks in: the selected SceneView,
// else the topmost SceneView at the cursor; -1 for none.
int32_t sceneViewClipAt(int32_t musicMs);
// F3, K and the fly input, once per frame.
void updateFlyMode(int32_t musicMs);

} // namespace app
