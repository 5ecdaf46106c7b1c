// app/fly_mode: entering, flying, keying and leaving.
#include "app/fly_mode.h"

#include "app/timeline_editor.h"
#include "editor/camera_solve.h"
#include "editor/curve_view.h"
#include "platform/file_watch.h"
#include "platform/keyboard.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"
#include "tracks/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace app {

namespace {

using Slot = scene::ViewCameraTrack;

// The state of one flight. The fields besides active count only while active is true, and enter()
// sets them anew each time. saved is the whole camera as it was before the flight, distance stays
// fixed for the flight, and values holds the latest solved orbit, which the next solve starts
// from.
struct Fly {
    bool active = false;
    int32_t clip = -1;
    int32_t scene = 0, camera = 0;
    scene::ViewCamera saved{};
    editor::FlyState state;
    editor::CameraValues values;
    double distance = 0;
    int64_t lastMs = 0;
};
Fly fly;


} // namespace

// A selected SceneView wins wherever the cursor stands and whatever its layer. Only without one
// are the clips under the cursor searched.
int32_t sceneViewClipAt(int32_t musicMs) {
    const auto& clips = timeline::demoProject.clips;
    const auto sceneView = [&](int32_t j) {
        return j >= 0 && j < timeline::demoProject.clipCount &&
               clips[size_t(j)].clipKind == static_cast<int32_t>(timeline::ClipKind::SceneView);
    };
    const int32_t selected = timelineEditorSelectedClip();
    if (sceneView(selected)) return selected;
    const float t = timeline::timelineTime(musicMs);
    int32_t best = -1;
    for (int32_t j = 0; j < timeline::demoProject.clipCount; ++j) {
        const timeline::Clip& c = clips[size_t(j)];
        // The end is exclusive, so where one clip ends as the next starts only the next one
        // matches.
        if (!sceneView(j) || !(c.start <= t && t < c.end) || c.layer < 0 || c.layer >= timeline::TimelineLayerCount)
            continue;
        // With >= the later clip wins a tie: if clips 3 and 7 are both on layer 2, the result is
        // 7.
        if (best < 0 || c.layer >= clips[size_t(best)].layer) best = j;
    }
    return best;
}

namespace {

// Needs fly.clip to be a valid index. The clip is read anew on each call, so a change to its
// timing during the flight counts at once.
float sceneTimeNow(int32_t musicMs) {
    const timeline::Clip& c = timeline::demoProject.clips[size_t(fly.clip)];
    return editor::clipSceneTime(editor::ClipTiming{c.start, c.end, c.params[2], c.params[3]}, musicMs / 1000.0);
}

// Reads the saved copy, because the live tracks hold only constants during a flight.
editor::CameraValues valuesAt(float t) { return cameraValuesAt(fly.saved, t); }

scene::ViewCamera& flownCamera() { return scene::scenes[size_t(fly.scene)].viewCameras[size_t(fly.camera)]; }

// The flown view into the camera's tracks, as constants.
void showFlownView() {
    scene::ViewCamera& camera = flownCamera();
    const auto put = [&](Slot s, double value) {
        tracks::resetTrackToConstant(camera.track(s), static_cast<float>(value));
    };
    put(Slot::offsetX, fly.values.offsetX);
    put(Slot::offsetY, fly.values.offsetY);
    put(Slot::offsetZ, fly.values.offsetZ);
    put(Slot::pitch, fly.values.pitch);
    put(Slot::yaw, fly.values.yaw);
    put(Slot::roll, fly.values.roll);
    put(Slot::distance, fly.distance);
}

// Without the active check, a call outside a flight would overwrite a camera with a stale or
// default copy.
void leave() {
    if (!fly.active) return;
    fly.active = false;
    flownCamera() = fly.saved;
    platform::setRelativeMouseMode(false);
}

bool enter(int32_t musicMs) {
    fly.clip = sceneViewClipAt(musicMs);
    if (fly.clip < 0) {
        std::fprintf(stderr, "fly: no SceneView clip selected or at the cursor\n");
        return false;
    }
    const timeline::Clip& c = timeline::demoProject.clips[size_t(fly.clip)];
    const float s = c.params[0], cam = c.params[1];
    // Written as negated ranges so that a NaN parameter is refused too. The scene is tested before
    // it indexes the table. Fractions are cut: 2.7 with three scenes passes and means scene 2.
    if (!(s >= 0.0f && s < static_cast<float>(scene::sceneCount)) ||
        !(cam >= 0.0f && cam < static_cast<float>(scene::scenes[size_t(s)].cameraCount))) {
        std::fprintf(stderr, "fly: clips[%d] shows no camera of a scene\n", fly.clip);
        return false;
    }
    fly.scene = static_cast<int32_t>(s);
    fly.camera = static_cast<int32_t>(cam);
    // This must follow the two indices, which flownCamera() uses, and precede valuesAt(), which
    // reads the saved copy.
    fly.saved = flownCamera();
    fly.values = valuesAt(sceneTimeNow(musicMs));
    fly.distance = fly.values.distance;
    fly.state.view = editor::flyViewFromCamera(fly.values);
    fly.lastMs = platform::monotonicMs();
    platform::readMouseMotion(); // motion from before does not turn the view
    platform::setRelativeMouseMode(true);
    fly.active = true;
    std::fprintf(stderr, "fly: scenes[%d] camera %d (clips[%d]); K keys the view, F3 leaves without keying\n",
                 fly.scene, fly.camera, fly.clip);
    return true;
}

std::vector<std::string> keyEdit(int32_t musicMs) {
    return flownKeyEdit(fly.scene, fly.camera, fly.saved, sceneTimeNow(musicMs), fly.state.view, fly.distance);
}

bool held(platform::Key key) { return (platform::asyncKeyState(key) & platform::KeyDownBit) != 0; }

} // namespace

bool flyModeActive() { return fly.active; }

editor::CameraValues cameraValuesAt(const scene::ViewCamera& tracks, float t) {
    const auto v = [&](Slot s) { return static_cast<double>(tracks::evaluateTrack(tracks.track(s), t)); };
    editor::CameraValues out;
    out.offsetX = v(Slot::offsetX);
    out.offsetY = v(Slot::offsetY);
    out.offsetZ = v(Slot::offsetZ);
    out.pitch = v(Slot::pitch);
    out.yaw = v(Slot::yaw);
    out.roll = v(Slot::roll);
    out.distance = v(Slot::distance);
    return out;
}

// Returns a flat list of four strings per track: "key", the track's path, the time and the value.
// Six tracks make 24 strings; distance gets no key, it only goes into the solve.
std::vector<std::string> flownKeyEdit(int32_t sceneIndex, int32_t camera, const scene::ViewCamera& tracks, float t,
                                      const editor::FlyView& view, double distance) {
    const editor::CameraValues solved = editor::solveCamera(view, distance, cameraValuesAt(tracks, t));
    const std::string path =
        "scenes[" + std::to_string(sceneIndex) + "].cameras[" + std::to_string(camera) + "].view.";
    std::vector<std::string> args;
    const auto key = [&](Slot s, double value) {
        const tracks::AnimTrack& track = tracks.track(s);
        // The key time is worked out for each track separately, so the six times may differ.
        const float at = editor::keyTimeAtPosition(track, t, editor::runAtPosition(track, t));
        // The value is written divided by the track's scale: 30 at scale 2 gives 15. A zero scale
        // counts as 1, which avoids dividing by zero.
        const float scale = track.scale != 0.0f ? track.scale : 1.0f;
        std::string time, text;
        timeline::appendJsonFloat(time, at);
        timeline::appendJsonFloat(text, static_cast<float>(value / scale));
        args.insert(args.end(), {"key", path + scene::viewCameraTrackNames[size_t(s)], time, text});
    };
    key(Slot::offsetX, solved.offsetX);
    key(Slot::offsetY, solved.offsetY);
    key(Slot::offsetZ, solved.offsetZ);
    key(Slot::pitch, solved.pitch);
    key(Slot::yaw, solved.yaw);
    key(Slot::roll, solved.roll);
    return args;
}

// Runs after the frame is drawn, so a view set here is first seen in the next frame.
void updateFlyMode(int32_t musicMs) {
    using platform::Key;
    const bool f3 = platform::keyPressedSinceLastRead(Key::F3);
    if (f3) {
        if (fly.active) {
            leave();
            std::fprintf(stderr, "fly: left without keying; the camera is as it was\n");
        } else {
            enter(musicMs);
        }
    }
    if (!fly.active) return;
    // The clip list can shrink during a flight, and the index would then point past its end.
    if (fly.clip >= timeline::demoProject.clipCount) {
        leave();
        return;
    }
    if (platform::keyPressedSinceLastRead(Key::K) && !platform::keyModifiers(Key::K).ctrl) {
        const std::vector<std::string> args = keyEdit(musicMs);
        // The saved camera goes back before the edit is applied; put back afterwards, it would
        // wipe out what the edit changed in those tracks.
        leave();
        applyTimelineEditorEdit(args);
        return;
    }
    const int64_t now = platform::monotonicMs();
    const platform::MouseMotion motion = platform::readMouseMotion();
    editor::FlyInput in;
    in.lookX = motion.dx;
    in.lookY = motion.dy;
    in.wheelSteps = static_cast<int>(std::lround(motion.wheel));
    const bool ctrl = platform::currentModifiers().ctrl;
    // With Ctrl down the letters do not move the camera, though the mouse still turns it. Opposite
    // keys held together cancel to 0.
    if (!ctrl) {
        in.forward = (held(Key::W) ? 1.0 : 0.0) - (held(Key::S) ? 1.0 : 0.0);
        in.right = (held(Key::D) ? 1.0 : 0.0) - (held(Key::A) ? 1.0 : 0.0);
    }
    // A long frame counts as at most 0.1 s, so after a stall of 2 s the camera does not leap
    // ahead.
    in.seconds = std::clamp(static_cast<double>(now - fly.lastMs) / 1000.0, 0.0, 0.1);
    fly.lastMs = now;
    fly.state = editor::flyStep(fly.state, in);
    // Last frame's values are passed in as the reference for the angles, so they carry on from
    // there instead of jumping by a full turn.
    fly.values = editor::solveCamera(fly.state.view, fly.distance, fly.values);
    showFlownView();
}

} // namespace app
