// editor/camera_solve: fly mode for a view camera and keying what was flown.
// The camera is an orbit: its view matrix is translate (0, 0, -distance),
// rotate pitch about X, yaw about Y, roll about Z, translate (offsetX,
// offsetY, offsetZ), each as the fixed-function calls apply them (degrees,
// counter-clockwise about the axis). Fly mode moves a free eye; keying solves
// the orbit's offset and angles that give the flown view at the camera's
// current distance. Pure: no GL, no tables.
#pragma once
#include <array>

namespace editor {

using Vector3 = std::array<double, 3>;
// Row-major 3x3 rotation.
using Rotation3 = std::array<std::array<double, 3>, 3>;
// Column-major 4x4, as GL stores a matrix.
using Matrix4 = std::array<double, 16>;

// The orbit camera's values (the view camera's tracks, evaluated).
struct CameraValues {
    double offsetX = 0, offsetY = 0, offsetZ = 0;
    double pitch = 0, yaw = 0, roll = 0; // degrees
    double distance = 0;
};

// A free view: the eye in scene space and the rotation from scene axes to
// eye axes (its rows are the eye's right, up and backward directions in scene
// space; the eye looks along minus the third row).
struct FlyView {
    Vector3 eye{0, 0, 0};
    Rotation3 rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

// The free view at eye looking along forward, with up as near the eye's up as
// it can be (any length; up must not lie along forward).
FlyView flyViewLookingAlong(const Vector3& eye, const Vector3& forward, const Vector3& up);

// The modelview matrix the scene renderer builds for these values.
Matrix4 cameraViewMatrix(const CameraValues& camera);
// The modelview matrix of a free view: rotation, then the eye moved to the origin.
Matrix4 flyViewMatrix(const FlyView& view);
// The free view the camera shows (where fly mode starts).
FlyView flyViewFromCamera(const CameraValues& camera);
// pitch about X, then yaw about Y, then roll about Z, as one rotation.
Rotation3 orbitRotation(double pitch, double yaw, double roll);

// The orbit values that reproduce `view` with the given distance. Angles are
// chosen nearest `previous` (the values of the keys before): of the two
// angle triples that give one rotation, the one whose angles, each unwrapped by
// whole turns to lie within half a turn of the previous, move least. When yaw
// is a quarter turn (pitch and roll then turn about one axis) the previous
// pitch is kept and roll takes the rest.
CameraValues solveCamera(const FlyView& view, double distance, const CameraValues& previous);

// An angle moved by whole turns to lie within half a turn of `near`.
double unwrapDegrees(double angle, double near);

// One step of fly mode's input.
struct FlyInput {
    double lookX = 0, lookY = 0;        // relative mouse motion, pixels (right, down)
    double forward = 0, right = 0, up = 0; // -1..1 each (W/S, D/A, E/Q)
    int wheelSteps = 0;                  // up is positive: faster
    double seconds = 0;                  // frame time
};

struct FlySettings {
    double degreesPerPixel = 0.15;
    double speedStep = 1.25;   // speed factor per wheel step
    double minSpeed = 0.001, maxSpeed = 1000.0; // scene units per second
};

struct FlyState {
    FlyView view;
    double speed = 1.0; // scene units per second
};

// The next fly state: look turns about the scene's up axis (Y) for horizontal
// motion and about the eye's right axis for vertical motion, so the horizon
// stays level; movement is along the eye's forward and right and the scene's
// up, at the speed the wheel set, for the frame's seconds.
FlyState flyStep(const FlyState& state, const FlyInput& input, const FlySettings& settings = {});

} // namespace editor
