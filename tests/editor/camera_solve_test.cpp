// Keying a flown camera: the orbit matrix is the renderer's, a free view solves
// back to orbit values giving the same matrix, angles stay near the previous
// keys, and fly mode's step moves and turns as the keys say.
#include "editor/camera_solve.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/gl_test.h"

namespace {

using editor::CameraValues;
using editor::Matrix4;

void expectSameMatrix(const Matrix4& a, const Matrix4& b, double tolerance) {
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

const CameraValues cameras[] = {
    {0, 0, 0, 0, 0, 0, 0},
    {1.5, -2, 3, 20, 35, -10, 6},
    {-0.3, 0.2, 0.1, 90, 30, 15, 2},    // looking straight down
    {0.4, -1, 2, -90, -60, 5, 3},       // straight up
    {1, 2, 3, 10, 90, 20, 4},           // yaw a quarter turn: pitch and roll share an axis
    {-1, 0.5, 0, 30, -90, -45, 1},
    {0, 0, -5, 170, 120, 200, 10},      // beyond the principal angles
    {2, 2, 2, 45, 400, -370, 0.5},      // more than a turn
    {0, 1, 0, 0, 180, 0, -2},           // a negative distance puts the eye in front
    {100, -250, 30, 5, 5, 5, 800},
};

class CameraMatrixGL : public testing_support::GLTest {};

// The matrix is what the renderer's calls build (its conventions, in GL's float).
TEST_F(CameraMatrixGL, OrbitMatrixIsTheRenderersTransform) {
    for (const CameraValues& c : cameras) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, static_cast<float>(-c.distance));
        glRotatef(static_cast<float>(c.pitch), 1.0f, 0.0f, 0.0f);
        glRotatef(static_cast<float>(c.yaw), 0.0f, 1.0f, 0.0f);
        glRotatef(static_cast<float>(c.roll), 0.0f, 0.0f, 1.0f);
        glTranslatef(static_cast<float>(c.offsetX), static_cast<float>(c.offsetY), static_cast<float>(c.offsetZ));
        std::array<float, 16> gl{};
        glGetFloatv(GL_MODELVIEW_MATRIX, gl.data());
        const Matrix4 ours = editor::cameraViewMatrix(c);
        const double scale = 1 + std::fabs(c.distance) + std::fabs(c.offsetX) + std::fabs(c.offsetY) + std::fabs(c.offsetZ);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], gl[i], 2e-6 * scale) << "element " << i << " pitch " << c.pitch;
    }
    glLoadIdentity();
}

TEST(CameraSolve, FlownViewSolvesBackToTheSameMatrix) {
    const CameraValues previous[] = {{}, {0, 0, 0, 170, -300, 90, 0}, {0, 0, 0, -80, 720, -500, 0}};
    for (const CameraValues& c : cameras) {
        const editor::FlyView view = editor::flyViewFromCamera(c);
        expectSameMatrix(editor::flyViewMatrix(view), editor::cameraViewMatrix(c), 1e-9 * (1 + std::fabs(c.distance)));
        for (const CameraValues& p : previous) {
            SCOPED_TRACE(testing::Message() << "camera pitch " << c.pitch << " yaw " << c.yaw << " roll " << c.roll
                                            << ", previous yaw " << p.yaw);
            const CameraValues solved = editor::solveCamera(view, c.distance, p);
            EXPECT_EQ(solved.distance, c.distance);
            expectSameMatrix(editor::cameraViewMatrix(solved), editor::cameraViewMatrix(c), 1e-5);
            // Rounded to the tracks' single precision, the view is still the flown one.
            CameraValues stored = solved;
            for (double* v : {&stored.offsetX, &stored.offsetY, &stored.offsetZ, &stored.pitch, &stored.yaw, &stored.roll})
                *v = static_cast<float>(*v);
            expectSameMatrix(editor::cameraViewMatrix(stored), editor::cameraViewMatrix(c), 1e-4 * (1 + std::fabs(c.distance)));
        }
    }
}

TEST(CameraSolve, OffsetIsTheOrbitCentreAtTheKeptDistance) {
    // The same view keyed at another distance: the eye stays, the centre moves along the view axis.
    const CameraValues c{1, 2, 3, 20, 35, -10, 6};
    const editor::FlyView view = editor::flyViewFromCamera(c);
    const CameraValues solved = editor::solveCamera(view, 10.0, c);
    expectSameMatrix(editor::cameraViewMatrix(solved), editor::flyViewMatrix(view), 1e-9);
    EXPECT_NEAR(solved.pitch, c.pitch, 1e-9);
    EXPECT_NEAR(solved.yaw, c.yaw, 1e-9);
    EXPECT_NEAR(solved.roll, c.roll, 1e-9);
    const auto& back = view.rotation[2];
    EXPECT_NEAR(solved.offsetX - c.offsetX, 4 * back[0], 1e-9);
    EXPECT_NEAR(solved.offsetY - c.offsetY, 4 * back[1], 1e-9);
    EXPECT_NEAR(solved.offsetZ - c.offsetZ, 4 * back[2], 1e-9);
}

TEST(CameraSolve, AnglesAreWrittenNearestThePreviousKeys) {
    struct Case {
        double pitch, yaw, roll;    // the flown view's orbit angles
        double previousYaw;
        double expectedYaw;
        double previousPitch = 0, previousRoll = 0;
    } cases[] = {
        {10, 30, 0, 0, 30},
        {10, 30, 0, 300, 390},      // a turn later
        {10, 30, 0, -340, -330},
        {10, 30, 0, 200, 30},       // 30 is nearer than 390
        {10, 179, 0, -179, -181},   // across the half turn
        {10, 170, 0, 0, 170},       // behind: yaw past a quarter turn, pitch not flipped
        {10, -100, 5, -90, -100},
        {10, 90, 20, 455, 450, 10, 0}, // a quarter turn: the previous pitch is kept
        {10, 720, 0, 700, 720},
    };
    for (const Case& c : cases) {
        const CameraValues flown{0, 0, 0, c.pitch, c.yaw, c.roll, 3};
        CameraValues previous;
        previous.yaw = c.previousYaw;
        previous.pitch = c.previousPitch;
        previous.roll = c.previousRoll;
        const CameraValues solved = editor::solveCamera(editor::flyViewFromCamera(flown), 3, previous);
        EXPECT_NEAR(solved.yaw, c.expectedYaw, 1e-6) << "yaw " << c.yaw << " after " << c.previousYaw;
        EXPECT_NEAR(solved.pitch, c.pitch, 1e-6) << "yaw " << c.yaw << " after " << c.previousYaw;
        EXPECT_NEAR(solved.roll, c.roll, 1e-6) << "yaw " << c.yaw << " after " << c.previousYaw;
    }
    // At a quarter turn of yaw the pitch stays what it was and roll takes the difference.
    const CameraValues solved =
        editor::solveCamera(editor::flyViewFromCamera({0, 0, 0, 10, 90, 20, 3}), 3, {0, 0, 0, 25, 80, 0, 0});
    EXPECT_NEAR(solved.pitch, 25, 1e-6);
    EXPECT_NEAR(solved.roll, 5, 1e-6); // pitch + roll = 30 about the one axis
    EXPECT_NEAR(solved.yaw, 90, 1e-6);
}

TEST(CameraSolve, ViewLookingAlongADirection) {
    struct Case {
        editor::Vector3 eye, forward, up;
    } cases[] = {
        {{0, 0, 5}, {0, 0, -1}, {0, 1, 0}},
        {{3, 2, 1}, {-3, -2, -1}, {0, 1, 0}},  // at the origin from above and aside
        {{0, 4, 0}, {0, -1, 0}, {0, 0, -1}},   // straight down
        {{1, 1, 1}, {2, 0, 0}, {0, 3, 1}},     // up neither unit nor square to forward
    };
    for (const Case& c : cases) {
        const editor::FlyView view = editor::flyViewLookingAlong(c.eye, c.forward, c.up);
        // The eye goes to the origin and forward to -Z.
        const Matrix4 m = editor::flyViewMatrix(view);
        const auto at = [&](const editor::Vector3& p, int row) {
            return m[static_cast<size_t>(row)] * p[0] + m[static_cast<size_t>(4 + row)] * p[1] +
                   m[static_cast<size_t>(8 + row)] * p[2] + m[static_cast<size_t>(12 + row)];
        };
        const editor::Vector3 ahead{c.eye[0] + c.forward[0], c.eye[1] + c.forward[1], c.eye[2] + c.forward[2]};
        const double length = std::sqrt(c.forward[0] * c.forward[0] + c.forward[1] * c.forward[1] + c.forward[2] * c.forward[2]);
        for (int row = 0; row < 3; ++row) EXPECT_NEAR(at(c.eye, row), 0, 1e-12);
        EXPECT_NEAR(at(ahead, 0), 0, 1e-12);
        EXPECT_NEAR(at(ahead, 1), 0, 1e-12);
        EXPECT_NEAR(at(ahead, 2), -length, 1e-12);
        // The up direction is up on screen.
        const editor::Vector3 above{c.eye[0] + c.up[0], c.eye[1] + c.up[1], c.eye[2] + c.up[2]};
        EXPECT_GT(at(above, 1), 0);
        EXPECT_NEAR(at(above, 0), 0, 1e-12);
        // Keyed, it is the same view.
        const CameraValues keyed = editor::solveCamera(view, 2.5, {});
        expectSameMatrix(editor::cameraViewMatrix(keyed), m, 1e-9);
    }
}

TEST(CameraSolve, UnwrapByWholeTurns) {
    EXPECT_DOUBLE_EQ(editor::unwrapDegrees(10, 350), 370);
    EXPECT_DOUBLE_EQ(editor::unwrapDegrees(370, 0), 10);
    EXPECT_DOUBLE_EQ(editor::unwrapDegrees(-170, 170), 190);
    EXPECT_DOUBLE_EQ(editor::unwrapDegrees(5, 5 + 3600), 3605);
}

TEST(FlyMode, StepTurnsAndMoves) {
    editor::FlyState start;
    start.view = editor::flyViewFromCamera({0, 0, 0, 0, 0, 0, 5}); // at (0, 0, 5) looking down -Z
    start.speed = 2;
    const auto forwardOf = [](const editor::FlyState& s) {
        const auto& b = s.view.rotation[2];
        return editor::Vector3{-b[0], -b[1], -b[2]};
    };
    {
        // No input: nothing moves.
        const editor::FlyState s = editor::flyStep(start, {});
        expectSameMatrix(editor::flyViewMatrix(s.view), editor::flyViewMatrix(start.view), 1e-12);
    }
    {
        // Mouse right 600 px at 0.15 degree: turned 90 degrees to the right, looking down +X.
        editor::FlyInput in;
        in.lookX = 600;
        const editor::FlyState s = editor::flyStep(start, in);
        const auto f = forwardOf(s);
        EXPECT_NEAR(f[0], 1, 1e-9);
        EXPECT_NEAR(f[2], 0, 1e-9);
    }
    {
        // Mouse down: looking down, horizon level (the right axis stays horizontal).
        editor::FlyInput in;
        in.lookX = 100;
        in.lookY = 200;
        const editor::FlyState s = editor::flyStep(start, in);
        EXPECT_NEAR(forwardOf(s)[1], -std::sin(30.0 * 3.14159265358979323846 / 180), 1e-9);
        EXPECT_NEAR(s.view.rotation[0][1], 0, 1e-12);
    }
    {
        // Tilting stops short of straight down instead of turning over.
        editor::FlyInput in;
        in.lookY = 100;
        editor::FlyState s = start;
        for (int i = 0; i < 20; ++i) s = editor::flyStep(s, in);
        EXPECT_GT(s.view.rotation[1][1], 0);
        EXPECT_LT(forwardOf(s)[1], -0.9);
    }
    {
        // W for half a second at 2 units per second, with D and Q: along forward, right, the scene's up.
        editor::FlyInput in;
        in.forward = 1;
        in.right = 1;
        in.up = -1;
        in.seconds = 0.5;
        const editor::FlyState s = editor::flyStep(start, in);
        EXPECT_NEAR(s.view.eye[0], 1, 1e-12);
        EXPECT_NEAR(s.view.eye[1], -1, 1e-12);
        EXPECT_NEAR(s.view.eye[2], 4, 1e-12);
    }
    {
        // The wheel scales the speed, within its bounds.
        editor::FlyInput in;
        in.wheelSteps = 2;
        EXPECT_NEAR(editor::flyStep(start, in).speed, 2 * 1.25 * 1.25, 1e-12);
        in.wheelSteps = -1000;
        EXPECT_DOUBLE_EQ(editor::flyStep(start, in).speed, editor::FlySettings{}.minSpeed);
    }
    {
        // Many steps keep a rotation (the rows stay orthonormal), and keying solves it.
        editor::FlyState s = start;
        for (int i = 0; i < 1000; ++i) {
            editor::FlyInput in;
            in.lookX = 3.7;
            in.lookY = (i % 50 < 25) ? 1.3 : -1.3;
            in.forward = 1;
            in.seconds = 0.016;
            s = editor::flyStep(s, in);
        }
        const auto& r = s.view.rotation;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double d = 0;
                for (int k = 0; k < 3; ++k) d += r[i][k] * r[j][k];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12);
            }
        const CameraValues keyed = editor::solveCamera(s.view, 5, {});
        expectSameMatrix(editor::cameraViewMatrix(keyed), editor::flyViewMatrix(s.view), 1e-9);
    }
}

} // namespace
