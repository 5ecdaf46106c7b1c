// editor/camera_solve: orbit camera matrices, the solve from a free view, fly mode's step.
#include "editor/camera_solve.h"

#include <algorithm>
#include <cmath>

namespace editor {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Radians = Pi / 180.0;
constexpr double Degrees = 180.0 / Pi;
// Below this cosine of yaw, pitch and roll are taken as turning about one axis.
constexpr double GimbalCosine = 1e-7;

Rotation3 multiply(const Rotation3& a, const Rotation3& b) {
    Rotation3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Counter-clockwise about the axis, as glRotate turns.
Rotation3 aboutX(double degrees) {
    const double c = std::cos(degrees * Radians), s = std::sin(degrees * Radians);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Rotation3 aboutY(double degrees) {
    const double c = std::cos(degrees * Radians), s = std::sin(degrees * Radians);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Rotation3 aboutZ(double degrees) {
    const double c = std::cos(degrees * Radians), s = std::sin(degrees * Radians);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

Matrix4 viewMatrix(const Rotation3& r, const Vector3& translation) {
    Matrix4 m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[static_cast<size_t>(j * 4 + i)] = r[i][j];
        m[static_cast<size_t>(12 + i)] = translation[static_cast<size_t>(i)];
    }
    m[15] = 1;
    return m;
}

Vector3 apply(const Rotation3& r, const Vector3& v) {
    return {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2], r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
            r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
}

double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vector3 normalised(const Vector3& v) {
    const double n = std::sqrt(dot(v, v));
    return n > 0 ? Vector3{v[0] / n, v[1] / n, v[2] / n} : v;
}

// Rows made orthonormal again (small errors grow over many fly steps).
Rotation3 orthonormalised(const Rotation3& r) {
    const Vector3 back = normalised(r[2]);
    const Vector3 right = normalised(cross(r[1], back));
    return {right, cross(back, right), back};
}

} // namespace

Rotation3 orbitRotation(double pitch, double yaw, double roll) {
    return multiply(multiply(aboutX(pitch), aboutY(yaw)), aboutZ(roll));
}

Matrix4 cameraViewMatrix(const CameraValues& c) {
    const Rotation3 r = orbitRotation(c.pitch, c.yaw, c.roll);
    Vector3 t = apply(r, {c.offsetX, c.offsetY, c.offsetZ});
    t[2] -= c.distance;
    return viewMatrix(r, t);
}

Matrix4 flyViewMatrix(const FlyView& view) {
    const Vector3 e = apply(view.rotation, view.eye);
    return viewMatrix(view.rotation, {-e[0], -e[1], -e[2]});
}

FlyView flyViewFromCamera(const CameraValues& c) {
    FlyView view;
    view.rotation = orbitRotation(c.pitch, c.yaw, c.roll);
    // The eye is at distance along the eye's back axis from the orbit centre -offset.
    const Vector3& back = view.rotation[2];
    view.eye = {c.distance * back[0] - c.offsetX, c.distance * back[1] - c.offsetY, c.distance * back[2] - c.offsetZ};
    return view;
}

FlyView flyViewLookingAlong(const Vector3& eye, const Vector3& forward, const Vector3& up) {
    FlyView view;
    view.eye = eye;
    const Vector3 back = normalised({-forward[0], -forward[1], -forward[2]});
    const Vector3 right = normalised(cross(up, back));
    view.rotation = {right, cross(back, right), back};
    return view;
}

double unwrapDegrees(double angle, double near) { return angle - 360.0 * std::round((angle - near) / 360.0); }

CameraValues solveCamera(const FlyView& view, double distance, const CameraValues& previous) {
    const Rotation3& r = view.rotation;
    CameraValues out;
    out.distance = distance;
    // R = Rx(pitch) Ry(yaw) Rz(roll): R[0][2] = sin yaw, R[1][2] = -sin pitch cos yaw,
    // R[2][2] = cos pitch cos yaw, R[0][1] = -cos yaw sin roll, R[0][0] = cos yaw cos roll.
    const double sinYaw = std::clamp(r[0][2], -1.0, 1.0);
    const double cosYaw = std::sqrt(r[0][0] * r[0][0] + r[0][1] * r[0][1]);
    if (cosYaw < GimbalCosine) {
        // Pitch and roll turn about one axis: keep the previous pitch, roll takes the rest.
        // Yaw +90: R[1][0] = sin(pitch + roll), R[1][1] = cos(pitch + roll); yaw -90: roll - pitch.
        const double combined = std::atan2(r[1][0], r[1][1]) * Degrees;
        out.pitch = previous.pitch;
        out.yaw = unwrapDegrees(sinYaw > 0 ? 90.0 : -90.0, previous.yaw);
        out.roll = unwrapDegrees(sinYaw > 0 ? combined - out.pitch : combined + out.pitch, previous.roll);
    } else {
        const double pitch = std::atan2(-r[1][2], r[2][2]) * Degrees;
        const double yaw = std::atan2(sinYaw, cosYaw) * Degrees;
        const double roll = std::atan2(-r[0][1], r[0][0]) * Degrees;
        // The other triple of the same rotation: pitch and roll half a turn on, yaw mirrored.
        const double candidates[2][3] = {{pitch, yaw, roll}, {pitch + 180.0, 180.0 - yaw, roll + 180.0}};
        double best = 0;
        for (int i = 0; i < 2; ++i) {
            const double p = unwrapDegrees(candidates[i][0], previous.pitch);
            const double y = unwrapDegrees(candidates[i][1], previous.yaw);
            const double o = unwrapDegrees(candidates[i][2], previous.roll);
            const double moved = std::fabs(p - previous.pitch) + std::fabs(y - previous.yaw) + std::fabs(o - previous.roll);
            if (i == 0 || moved < best) {
                best = moved;
                out.pitch = p;
                out.yaw = y;
                out.roll = o;
            }
        }
    }
    // offset = R^T (0, 0, distance) - eye.
    const Vector3& back = r[2];
    out.offsetX = distance * back[0] - view.eye[0];
    out.offsetY = distance * back[1] - view.eye[1];
    out.offsetZ = distance * back[2] - view.eye[2];
    return out;
}

FlyState flyStep(const FlyState& state, const FlyInput& input, const FlySettings& settings) {
    FlyState next = state;
    Rotation3 r = state.view.rotation;
    // Horizontal look turns about the scene's up axis: R' = R Ry(-turn).
    const double turn = -input.lookX * settings.degreesPerPixel;
    if (turn != 0) r = multiply(r, aboutY(-turn));
    // Vertical look turns about the eye's right axis: R' = Rx(-tilt) R, stopped short of straight up or down.
    const double tilt = -input.lookY * settings.degreesPerPixel;
    if (tilt != 0) {
        const Rotation3 tilted = multiply(aboutX(-tilt), r);
        const double before = std::fabs(r[2][1]), after = std::fabs(tilted[2][1]);
        if (after < std::sin(89.0 * Radians) || after < before) r = tilted;
    }
    next.view.rotation = orthonormalised(r);

    next.speed = std::clamp(state.speed * std::pow(settings.speedStep, input.wheelSteps), settings.minSpeed, settings.maxSpeed);
    const double step = next.speed * input.seconds;
    const Vector3& right = next.view.rotation[0];
    const Vector3& back = next.view.rotation[2];
    for (size_t i = 0; i < 3; ++i)
        next.view.eye[i] += step * (-back[i] * input.forward + right[i] * input.right + (i == 1 ? input.up : 0.0));
    return next;
}

} // namespace editor
