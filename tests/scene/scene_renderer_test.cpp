#include "scene/scene_renderer.h"

#include "render/gl_helpers.h"
#include "render/render_targets.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <cmath>
#include <string>

namespace {

using scene::ObjectTrack;
using scene::Scene;
using scene_test::integer;
using scene_test::makeQuad;
using scene_test::matrix;
using scene_test::setConstant;
using testing_support::readPixel;

std::array<float, 16> perspective(float fovy) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    render::setPerspective(fovy);
    const auto m = matrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return m;
}

void expectMatrixNear(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
}

// Object j of scene s shows scene `nested` (also its model field) through camera `camera`.
scene::SceneObject& nest(int s, int j, int nested, float camera = 0) {
    scene::SceneObject& o = scene::scenes[static_cast<size_t>(s)].objects[static_cast<size_t>(j)];
    scene::resetSceneObject(o);
    o.kind = static_cast<int32_t>(scene::ObjectKind::NestedScene);
    o.model = nested;
    setConstant(o.track(ObjectTrack::nestedScene), static_cast<float>(nested) + 0.5f);
    setConstant(o.track(ObjectTrack::nestedCamera), camera);
    return o;
}

class SceneRenderer : public scene_test::SceneGLTest {
protected:
    Scene& scene(int s) { return scene::scenes[static_cast<size_t>(s)]; }
    std::array<uint8_t, 4> pixel(int x, int y) { return readPixel(x, y); }
};

TEST(SceneRendererLimits, NestingLimitKeepsEveryPushWithinTheStack) {
    struct Case {
        int stackDepth, limit;
    };
    // Mesa's 32 entries: caller 3 + scene 2 + drawing 7 + 5 per nesting level leaves 4 levels.
    const Case cases[] = {{32, 4}, {31, 3}, {17, 1}, {12, 0}, {0, 0}, {1 << 20, scene::MaxNestingDepth}};
    for (const auto& c : cases) EXPECT_EQ(scene::nestingLimitFor(c.stackDepth), c.limit) << c.stackDepth;
}

TEST(SceneRendererLimits, EmittersDrawFarthestFirstAndTiesKeepTheirOrder) {
    struct Case {
        std::array<float, 10> distance;
        std::array<int, 10> order;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {{1, 2, 2, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 3, 4, 5, 6, 7, 8, 9}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {9, 1, 2, 3, 4, 5, 6, 7, 8, 0}}, // a swap, not a shift
    };
    for (const auto& c : cases) EXPECT_EQ(scene::emitterDrawOrder(c.distance), c.order);
}

TEST_F(SceneRenderer, CameraBeyondTheCountShowsTheResetCamera) {
    // Camera 0 widens the view; the screen quad exactly fills a 45-degree view only.
    setConstant(scene(0).viewCameras[0].track(scene::ViewCameraTrack::fovDelta), 20.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::ambientR), 0.5f);
    makeQuad(scene(0).objects[0], 1, 1, 1);
    struct Case {
        int32_t camera;
        bool cornersLit;
        float ambient;
    };
    const Case cases[] = {{0, false, 0.5f}, {5, true, 0.0f}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        render::currentCamera = c.camera;
        scene::renderScene(0.5f, 0);
        EXPECT_EQ(pixel(1, 1)[0] > 0, c.cornersLit) << c.camera;
        EXPECT_GT(pixel(Width / 2, Height / 2)[0], 0);
        GLfloat ambient[4], diffuse[4], position[4];
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        EXPECT_EQ(ambient[0], c.ambient);
        EXPECT_EQ(ambient[3], 1.0f);
        EXPECT_EQ(diffuse[0], 1.0f); // reset diffuse: white
        EXPECT_EQ(position[0], 0.0f);
        EXPECT_EQ(position[3], 1.0f);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
        // Afterwards the 40-degree projection.
        expectMatrixNear(matrix(GL_PROJECTION_MATRIX), perspective(40.0f));
        EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
    }
    render::currentCamera = 0;
}

TEST_F(SceneRenderer, KeepProjectionLeavesTheProjectionButAppliesViewAndLight) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 3, -4, 5, -6, 7);
    glMatrixMode(GL_MODELVIEW);
    const auto before = matrix(GL_PROJECTION_MATRIX);
    const auto modelview = matrix(GL_MODELVIEW_MATRIX);
    setConstant(scene(0).viewCameras[0].track(scene::ViewCameraTrack::distance), 5.0f);
    setConstant(scene(0).viewCameras[0].track(scene::ViewCameraTrack::offsetX), 1.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::lightY), 2.0f);
    scene::renderScene(0.5f, 1);
    EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), before);
    // Light 0 went through the camera: (0, 2, 0) + offset (1, 0, 0), then 5 units away.
    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[2], -5.0f);
    EXPECT_EQ(scene::light0Position, (std::array<float, 4>{0, 2, 0, 1}));
    EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
}

TEST_F(SceneRenderer, NestedSceneIsDrawnInsideWithItsCameraThenLeavesFortyDegreesAndItsLight) {
    // Scene 0 (camera fov 65): object 0 nests scene 2, object 1 is a lit rectangle on the right.
    // Scene 2: an unlit blue rectangle on the left, its light's ambient red.
    setConstant(scene(0).viewCameras[0].track(scene::ViewCameraTrack::fovDelta), 20.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::ambientG), 1.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::diffuseR), 0.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::diffuseG), 0.0f);
    setConstant(scene(0).lightCameras[0].track(scene::LightCameraTrack::diffuseB), 0.0f);
    scene(2).cameraCount = 2;
    for (int c = 0; c < 2; ++c) {
        auto& light = scene(2).lightCameras[static_cast<size_t>(c)];
        setConstant(light.track(scene::LightCameraTrack::ambientR), 1.0f);
        setConstant(light.track(scene::LightCameraTrack::diffuseR), 0.0f);
        setConstant(light.track(scene::LightCameraTrack::diffuseG), 0.0f);
        setConstant(light.track(scene::LightCameraTrack::diffuseB), 0.0f);
    }
    // Seen through camera 1 of scene 2, which steps back 10 units.
    setConstant(scene(2).viewCameras[1].track(scene::ViewCameraTrack::distance), 10.0f);
    scene(0).objectCount = 2;
    nest(0, 0, 2, 1.0f);
    auto& right = scene(0).objects[1];
    scene::resetSceneObject(right);
    right.texturing = 0;
    right.model = 1;
    for (auto slot : {ObjectTrack::colorR, ObjectTrack::colorG, ObjectTrack::colorB}) setConstant(right.track(slot), 1.0f);
    const GLuint rightList = scene_test::makeRectangleModel(1, 0.2f, -1, 3, 1, -10);
    const GLuint leftList = scene_test::makeRectangleModel(2, -3, -1, -0.2f, 1, 0, {0, 0, 1, 1});
    makeQuad(scene(2).objects[0], 0, 0, 1);
    scene(2).objects[0].kind = 0;
    scene(2).objects[0].model = 2;
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat noSceneAmbient[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noSceneAmbient);

    scene::renderScene(0.5f, 0);
    // Left: the nested scene's blue rectangle, 10 units away through its camera.
    const auto left = pixel(Width / 4 + 10, Height / 2);
    EXPECT_EQ(left[2], 255);
    EXPECT_EQ(left[0], 0);
    // x = 0.45 in clip space at 40 degrees (0.56 would be 0.32 at 65): lit by the nested red ambient.
    const auto after = pixel(185, Height / 2);
    EXPECT_EQ(after[0], 255);
    EXPECT_EQ(after[1], 0);
    EXPECT_EQ(render::currentScene, 0);
    EXPECT_EQ(render::currentCamera, 0);
    GLfloat ambient[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    EXPECT_EQ(ambient[0], 1.0f);

    // Without the nested scene the right rectangle is seen at 65 degrees and lit green.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene(0).objects[0].kind = 0;
    scene(0).objects[0].model = 5; // an empty slot
    scene::renderScene(0.5f, 0);
    EXPECT_EQ(pixel(185, Height / 2)[0], 0);
    EXPECT_EQ(pixel(150, Height / 2)[1], 255);

    const GLfloat defaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, defaultAmbient);
    glDisable(GL_COLOR_MATERIAL);
    glDeleteLists(rightList, 1);
    glDeleteLists(leftList, 1);
    models::modelTable.slots[1] = models::ModelSlot{};
    models::modelTable.slots[2] = models::ModelSlot{};
}

TEST_F(SceneRenderer, NestingCyclesAndBadScenesEndAndAreReportedOnce) {
    // Scene 1 nests 3, which nests 1 again (a cycle) and itself through its track
    // (the model field passes), and a scene beyond the project.
    scene(1).objectCount = 1;
    nest(1, 0, 3);
    scene(3).objectCount = 5;
    makeQuad(scene(3).objects[0], 0.5f, 0, 0); // drawn once: blending off, so twice would look the same
    nest(3, 1, 1);
    auto& self = nest(3, 2, 4);
    setConstant(self.track(ObjectTrack::nestedScene), 3.0f);
    auto& beyond = nest(3, 3, 4);
    setConstant(beyond.track(ObjectTrack::nestedScene), 8.0f); // sceneCount is 8
    // A kind -3 object naming its own scene in the model field is an ordinary object: no recursion.
    nest(3, 4, 3);
    render::currentScene = 1;
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 2; ++frame) scene::renderScene(0.5f, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene_test::count(err, "scene: scene 3 object 1: nested scene 1 is already being drawn"), 1) << err;
    EXPECT_EQ(scene_test::count(err, "scene: scene 3 object 2: nested scene 3 is already being drawn"), 1) << err;
    EXPECT_EQ(scene_test::count(err, "scene: scene 3 object 3: nested scene 8 outside the 8 scenes"), 1) << err;
    EXPECT_EQ(scene_test::count(err, "\n"), 3) << err;
    EXPECT_NEAR(pixel(Width / 2, Height / 2)[0], 64, 2); // the half-red quad mixed with black
    EXPECT_EQ(render::currentScene, 1);
}

TEST_F(SceneRenderer, NestingStopsAtTheLimitWithoutStackOverflow) {
    // Scene k: a quad of red 0.1 k (after the colour mix), then scene k + 1, then an
    // environment box behind the eye for model drawing's deepest pushes.
    const int chain = 7;
    ASSERT_EQ(scene::nestingLimit(), scene::nestingLimitFor(integer(GL_MAX_MODELVIEW_STACK_DEPTH)));
    for (int k = 0; k < chain; ++k) {
        scene(k).objectCount = 3;
        makeQuad(scene(k).objects[0], 0.2f * static_cast<float>(k), 0, 0);
        scene(k).objects[0].model = 60; // a black slot
        if (k + 1 < chain) nest(k, 1, k + 1);
        auto& box = scene(k).objects[2];
        scene::resetSceneObject(box);
        box.kind = static_cast<int32_t>(scene::ObjectKind::EnvironmentBox);
        setConstant(box.track(ObjectTrack::posZ), 50.0f);
    }
    // With a caller holding two pushes of its own, as a capture face does.
    struct Case {
        int callerPushes;
    };
    for (const Case c : {Case{0}, Case{2}}) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int p = 0; p < c.callerPushes; ++p) glPushMatrix();
        render::currentScene = 0;
        testing::internal::CaptureStderr();
        scene::renderScene(0.5f, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.callerPushes;
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1 + c.callerPushes);
        for (int p = 0; p < c.callerPushes; ++p) glPopMatrix();
        // The deepest scene drawn is the one at the limit.
        const int deepest = scene::nestingLimit();
        EXPECT_NEAR(pixel(Width / 2, Height / 2)[0], std::lround(0.1 * deepest * 255), 2) << c.callerPushes;
        if (c.callerPushes == 0)
            EXPECT_NE(err.find("scene: scene " + std::to_string(deepest) + " object 1: nested scene " +
                               std::to_string(deepest + 1) + " would nest"),
                      std::string::npos)
                << err;
        else
            EXPECT_EQ(err, "");
    }
}

TEST_F(SceneRenderer, ParticleObjectsAreHiddenFromTheObjectPass) {
    scene(0).objectCount = 4;
    for (int j = 0; j < 4; ++j) makeQuad(scene(0).objects[static_cast<size_t>(j)], 0, 0, 0);
    makeQuad(scene(0).objects[3], 1, 1, 1); // the last one drawn covers the others
    scene(0).emitterCount = 1;
    scene(0).emitters[0].particleCount = 0; // copies of a screen quad would cover the probe
    struct Case {
        int32_t particleKind, texture, modelCount;
        bool objectThreeDrawn;
    };
    const Case cases[] = {
        {1, 3, 4, false},
        {0, 3, 4, true},
        {1, 9, 4, false}, // clamped to the last model, 3
        {1, 3, 3, true},  // clamped to 2: object 2 hidden instead
    };
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        scene(0).emitters[0].particleKind = c.particleKind;
        scene(0).emitters[0].texture = c.texture;
        assets::modelCount = c.modelCount;
        scene::renderScene(0.5f, 0);
        EXPECT_EQ(pixel(Width / 2, Height / 2)[0] > 100, c.objectThreeDrawn) << c.particleKind << " " << c.texture;
    }
}

TEST_F(SceneRenderer, EveryEmitterSlotSwitchesDepthTesting) {
    struct Case {
        int32_t lastSlotDepthTest;
        bool enabledAfter;
    };
    // All slots at one distance keep the order 0..9: slot 9 switches last.
    const Case cases[] = {{0, false}, {1, true}, {-3, true}};
    for (const auto& c : cases) {
        glEnable(GL_DEPTH_TEST);
        scene(0).emitters[9].depthTest = c.lastSlotDepthTest;
        scene::renderScene(0.5f, 0);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, c.enabledAfter) << c.lastSlotDepthTest;
    }
    glDisable(GL_DEPTH_TEST);
}

TEST_F(SceneRenderer, CurrentSceneOrCameraOutOfRangeDrawsNothing) {
    makeQuad(scene(0).objects[0], 1, 1, 1);
    struct Case {
        int32_t scene, camera;
    };
    const Case cases[] = {{64, 0}, {-1, 0}, {0, 32}, {0, -2}, {64, 0}};
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        render::currentScene = c.scene;
        render::currentCamera = c.camera;
        scene::renderScene(0.5f, 0);
        EXPECT_EQ(pixel(Width / 2, Height / 2)[0], 0) << c.scene << " " << c.camera;
        expectMatrixNear(matrix(GL_PROJECTION_MATRIX), perspective(40.0f));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene_test::count(err, "scene: scene 64 is outside 0..63, nothing drawn"), 1) << err;
    EXPECT_EQ(scene_test::count(err, "scene: camera 32 is outside 0..31, nothing drawn"), 1) << err;
    EXPECT_EQ(scene_test::count(err, "\n"), 2) << err;
    render::currentScene = 0;
    render::currentCamera = 0;
}

} // namespace
