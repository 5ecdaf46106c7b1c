// Object pick on a small scene in a real GL context. The oracle is the picture
// itself: hiding the picked object changes the pixel under the pointer in a
// normal render, and hiding any other single object does not.
#include "editor/object_pick.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene_renderer.h"
#include "scene/scene_test_support.h"

namespace {

using scene::ObjectTrack;
using scene_test::setConstant;

constexpr int ObjectCount = 6;

void rectangleObject(scene::SceneObject& o, int model, std::array<float, 3> colour) {
    scene::resetSceneObject(o);
    o.model = model;
    o.lighting = 0;
    o.texturing = 0;
    setConstant(o.track(ObjectTrack::colorR), colour[0]);
    setConstant(o.track(ObjectTrack::colorG), colour[1]);
    setConstant(o.track(ObjectTrack::colorB), colour[2]);
}

class ObjectPick : public scene_test::SceneGLTest {
protected:
    void SetUp() override {
        SceneGLTest::SetUp();
        auto& s = scene::scenes[0];
        s.objectCount = ObjectCount;
        setConstant(s.viewCameras[0].track(scene::ViewCameraTrack::distance), 5.0f);
        // 0 and 1 overlap, 1 in front; 2 behind 1; 3 behind both but drawn without depth testing.
        scene_test::makeRectangleModel(0, -2, -1, 0, 1, 0);
        scene_test::makeRectangleModel(1, -0.5f, -0.5f, 1.5f, 0.5f, 0.5f);
        scene_test::makeRectangleModel(2, 0.5f, 0.2f, 2, 1.5f, -0.5f);
        scene_test::makeRectangleModel(3, 1.0f, -0.2f, 1.4f, 0.2f, -1);
        scene_test::makeRectangleModel(4, -1.8f, 0.5f, -1.2f, 0.9f, 0.002f);
        scene_test::makeRectangleModel(5, -0.4f, -0.4f, 0.4f, 0.4f, 0);
        rectangleObject(s.objects[0], 0, {1, 0, 0});
        rectangleObject(s.objects[1], 1, {0, 1, 0});
        rectangleObject(s.objects[2], 2, {0, 0, 1});
        rectangleObject(s.objects[3], 3, {1, 1, 0});
        s.objects[3].depthTest = 0;
        // 4 lies in front of 0 by less than the 16-bit depth buffer tells apart: 0 is seen.
        rectangleObject(s.objects[4], 4, {0, 1, 1});
        // 5 shows scene 1 (one rectangle, seen from 5 units away) moved down and left.
        auto& nest = s.objects[5];
        scene::resetSceneObject(nest);
        nest.kind = static_cast<int32_t>(scene::ObjectKind::NestedScene);
        nest.model = 1;
        setConstant(nest.track(ObjectTrack::posX), -2.5f);
        setConstant(nest.track(ObjectTrack::posY), -3.0f);
        setConstant(nest.track(ObjectTrack::nestedScene), 1.0f);
        setConstant(nest.track(ObjectTrack::nestedCamera), 0.0f);
        setConstant(nest.track(ObjectTrack::nestedTime), 0.5f);
        auto& inner = scene::scenes[1];
        inner.objectCount = 1;
        setConstant(inner.viewCameras[0].track(scene::ViewCameraTrack::distance), 5.0f);
        rectangleObject(inner.objects[0], 5, {1, 1, 1});
    }
    void TearDown() override {
        editor::releaseObjectPick();
        for (int m = 0; m < 6; ++m) {
            glDeleteLists(models::modelTable.slots[static_cast<size_t>(m)].displayList, 1);
            models::modelTable.slots[static_cast<size_t>(m)] = models::ModelSlot{};
        }
        SceneGLTest::TearDown();
    }

    // The normal picture's pixel at (x, y from the bottom).
    std::array<uint8_t, 4> rendered(int x, int y) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render::currentScene = 0;
        render::currentCamera = 0;
        scene::renderScene(0.5f, 0);
        return testing_support::readPixel(x, y);
    }
    // The same with object j drawing nothing.
    std::array<uint8_t, 4> renderedWithout(int j, int x, int y) {
        auto& o = scene::scenes[0].objects[static_cast<size_t>(j)];
        const scene::SceneObject saved = o;
        o.kind = 0;
        o.passMode = {0, 0};
        const auto pixel = rendered(x, y);
        o = saved;
        return pixel;
    }
    int32_t pick(int x, int y) {
        editor::PickRequest r;
        r.scene = 0;
        r.camera = 0;
        r.sceneTime = 0.5f;
        r.width = Width;
        r.height = Height;
        r.x = x;
        r.y = Height - 1 - y;
        return editor::pickObject(r);
    }
};

// Pixel of the scene point (x, y) on the plane z, seen from 5 units at 45 degrees.
std::array<int, 2> pixelOf(float x, float y, float z) {
    const double f = 1.0 / std::tan(22.5 * 3.14159265358979323846 / 180.0), aspect = 1.4666666666666668;
    const double depth = 5.0 - z;
    return {static_cast<int>((1 + f / aspect * x / depth) * 128), static_cast<int>((1 + f * y / depth) * 128)};
}

TEST_F(ObjectPick, PickedObjectIsTheOneWhoseHidingChangesThePixel) {
    struct Case {
        const char* what;
        std::array<int, 2> at;
        int32_t expected;
    } cases[] = {
        {"alone", pixelOf(-1.5f, 0, 0), 0},
        {"in front of another", pixelOf(-0.25f, 0, 0.5f), 1},
        {"in front, the other drawn later", pixelOf(1.0f, 0.35f, 0.5f), 1},
        {"behind nothing", pixelOf(1.5f, 1.2f, -0.5f), 2},
        {"behind, drawn without depth testing", pixelOf(1.2f, 0, -1), 3},
        {"a nested scene's object", pixelOf(-2.5f, -3.0f, -5), 5},
        {"nearer than the depth buffer tells", pixelOf(-1.5f, 0.7f, 0), 0},
        {"nothing", {128, 245}, editor::NoObject},
        {"nothing in a corner", {250, 5}, editor::NoObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int x = c.at[0], y = c.at[1];
        const int32_t picked = pick(x, y);
        EXPECT_EQ(picked, c.expected) << "at " << x << "," << y;
        const auto shown = rendered(x, y);
        for (int j = 0; j < ObjectCount; ++j) {
            const bool changed = renderedWithout(j, x, y) != shown;
            EXPECT_EQ(changed, j == picked) << "hiding object " << j << " at " << x << "," << y;
        }
    }
}

TEST_F(ObjectPick, LeavesThePictureAndStateAsFound) {
    const auto before = rendered(60, 128);
    GLint scissor = 0, blend = 0;
    ASSERT_EQ(pick(60, 128), 0);
    EXPECT_EQ(testing_support::readPixel(60, 128), before);
    glGetIntegerv(GL_SCISSOR_TEST, &scissor);
    glGetIntegerv(GL_BLEND, &blend);
    EXPECT_EQ(scissor, 0);
    EXPECT_EQ(blend, 0);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_FALSE(render::objectPickPass);
    EXPECT_EQ(render::pickEnclosingObject, -1);
    EXPECT_EQ(scene_test::integer(GL_FRAMEBUFFER_BINDING), 0);
    // Another scene and camera asked for, the current ones are restored.
    render::currentScene = 3;
    render::currentCamera = 2;
    editor::PickRequest r;
    r.scene = 0;
    r.width = 64;
    r.height = 32; // another size: the target is remade
    r.x = 20;
    r.y = 16;
    EXPECT_EQ(editor::pickObject(r), 0); // the left of the picture is object 0
    EXPECT_EQ(render::currentScene, 3);
    EXPECT_EQ(render::currentCamera, 2);
    // A pointer outside the picture picks nothing.
    r.x = 64;
    EXPECT_EQ(editor::pickObject(r), editor::NoObject);
    r.x = -1;
    EXPECT_EQ(editor::pickObject(r), editor::NoObject);
}

} // namespace
