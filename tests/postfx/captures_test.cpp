// Face captures on a real context smaller than a face: the camera sits inside
// a box whose six walls have six colours, so each face image must show one
// wall edge to edge.
#include "postfx/captures.h"
#include "postfx_test_support.h"
#include "render/render_targets.h"
#include "scene/scene_renderer.h"

#include <GL/gl.h>

namespace {

using postfx_test::Pixel;

// Wall colours by face index: left, front, right, down, up, back.
constexpr std::array<Pixel, 6> wallColours = {{
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
}};

// Drawing and checking read the same table through the same face index, so a changed wall colour
// needs no second edit. Byte components avoid rounding, which lets the checks compare exactly.
void colour(int face) {
    const Pixel& c = wallColours[static_cast<size_t>(face)];
    glColor3ub(c[0], c[1], c[2]);
}

// The inside of a cube of half-size 5 around the origin.
void drawColouredRoom() {
    // From the centre, a wall 5 away spans -5 to 5, and 5 / 5 = 1 is the tangent of 45 degrees. A
    // square 90 degree view therefore sees exactly one wall, and a wrong field of view or
    // direction lets a neighbour's colour in. The +z quad winds the opposite way to the other five
    // as seen from inside, so the room relies on back faces not being culled.
    const float h = 5.0f;
    glBegin(GL_QUADS);
    colour(0); // -x
    glVertex3f(-h, -h, -h); glVertex3f(-h, h, -h); glVertex3f(-h, h, h); glVertex3f(-h, -h, h);
    colour(1); // -z
    glVertex3f(-h, -h, -h); glVertex3f(h, -h, -h); glVertex3f(h, h, -h); glVertex3f(-h, h, -h);
    colour(2); // +x
    glVertex3f(h, -h, -h); glVertex3f(h, -h, h); glVertex3f(h, h, h); glVertex3f(h, h, -h);
    colour(3); // -y
    glVertex3f(-h, -h, -h); glVertex3f(-h, -h, h); glVertex3f(h, -h, h); glVertex3f(h, -h, -h);
    colour(4); // +y
    glVertex3f(-h, h, -h); glVertex3f(h, h, -h); glVertex3f(h, h, h); glVertex3f(-h, h, h);
    colour(5); // +z
    glVertex3f(-h, -h, h); glVertex3f(h, -h, h); glVertex3f(h, h, h); glVertex3f(-h, h, h);
    glEnd();
}

// A 4 x 4 texture of zeros stands for a face nobody has captured. Both its size and its zero alpha
// tell it apart from a captured face.
GLuint markerTexture() {
    const std::array<uint8_t, 16 * 4> grey{};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
    return name;
}

// Places the room in scene 0 as a model object, because captureFaces takes no geometry and finds
// the scene through global state. Each test gets a rebuilt scene and six new marker textures, so
// an earlier capture cannot make a later test pass.
class Captures : public testing_support::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // Needs the context that GLTest::SetUp provides, so it comes after that call.
        postfx_test::loadEntryPoints();
        render::screenWidth = Width;
        render::screenHeight = Height;
        postfx_test::resetSceneZero(1);
        postfx_test::makeListModel(0, drawColouredRoom);
        postfx_test::makeModelObject(scene::scenes[0].objects[0], 0);
        for (auto& t : faces) t = markerTexture();
        // The window starts with something that is not the clear colour.
        glViewport(0, 0, Width, Height);
        // The window is filled with grey and the clear colour then goes back to black, so a window
        // that a capture failed to clear can be recognised.
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        glDeleteTextures(static_cast<GLsizei>(faces.size()), faces.data());
        // Catches an error raised anywhere in the test, since GL keeps the error flag until it is
        // read.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Indexed by face number, not by the order in which faces are rendered.
    std::array<GLuint, 6> faces{};
};

// Every pixel of a 512 x 512 face is its wall's colour (the window is 256 x 256).
void expectWholeFace(GLuint texture, int face) {
    SCOPED_TRACE(testing::Message() << "face " << face);
    const auto image = postfx_test::readTexture(texture);
    ASSERT_EQ(image.width, postfx::FaceSize);
    ASSERT_EQ(image.height, postfx::FaceSize);
    // A step of 7 gives 74 samples per axis, from 0 to 511 (7 x 73), so all four edges are
    // covered. Samples beyond 255 would expose a face cut off at the window's size. Alpha is not
    // compared.
    int wrong = 0;
    for (int y = 0; y < image.height; y += 7)
        for (int x = 0; x < image.width; x += 7) {
            const Pixel p = image.at(x, y);
            const Pixel& c = wallColours[static_cast<size_t>(face)];
            if (p[0] != c[0] || p[1] != c[1] || p[2] != c[2]) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "first pixel " << int(image.at(0, 0)[0]) << " " << int(image.at(0, 0)[1]) << " "
                        << int(image.at(0, 0)[2]);
}

TEST_F(Captures, FaceOrderPutsTheBackFaceFourth) {
    const auto six = postfx::faceOrder(true), five = postfx::faceOrder(false);
    EXPECT_EQ(six.count, 6);
    EXPECT_EQ(six.faces, (std::array<int, 6>{0, 1, 2, 5, 3, 4}));
    EXPECT_EQ(five.count, 5);
    // Only the first five entries are compared: the array has six slots whatever the count, and
    // callers should read no further than count.
    EXPECT_EQ((std::array<int, 5>{five.faces[0], five.faces[1], five.faces[2], five.faces[3], five.faces[4]}),
              (std::array<int, 5>{0, 1, 2, 3, 4}));
}

TEST_F(Captures, SixFacesFillEveryFaceOnASmallWindow) {
    postfx::captureFaces(faces, true, 0.0f);
    // A 512 pixel face does not fit in the 256 pixel window, so the capture has to render
    // elsewhere.
    EXPECT_TRUE(postfx::capturesOffscreen());
    for (int f = 0; f < 6; ++f) expectWholeFace(faces[static_cast<size_t>(f)], f);
}

TEST_F(Captures, FiveFacesLeaveTheBackFaceUntouched) {
    // The span holds five textures, so the back face's texture is never handed over; its old size
    // and zero texels confirm that below.
    postfx::captureFaces(std::span<const GLuint>(faces.data(), 5), false, 0.0f);
    for (int f = 0; f < 5; ++f) expectWholeFace(faces[static_cast<size_t>(f)], f);
    const auto back = postfx_test::readTexture(faces[5]);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.at(1, 1), (Pixel{0, 0, 0, 0}));
}

TEST_F(Captures, FacesFollowTheCamera) {
    // A camera turned 90 degrees about Y sees the right wall in front.
    tracks::resetTrackToConstant(scene::scenes[0].viewCameras[0].track(scene::ViewCameraTrack::yaw), 90.0f);
    postfx::captureFaces(faces, true, 0.0f);
    const auto front = postfx_test::readTexture(faces[1]);
    // The centre pixel is enough here, as the walls differ in colour. Alpha is set to 255 by hand
    // so that only colour is compared.
    const Pixel p = front.at(256, 256);
    const Pixel& right = wallColours[2];
    EXPECT_EQ((Pixel{p[0], p[1], p[2], 255}), right);
}

TEST_F(Captures, LeavesTheWindowClearedAndTheCaptureState) {
    GLint before = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    postfx::captureFaces(faces, true, 0.0f);
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
    // Both extreme corners and the centre are read, so a clear limited to part of the window would
    // leave grey in at least one of them.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{128, 128}, std::pair{255, 255}})
        EXPECT_EQ(testing_support::readPixel(x, y), (Pixel{0, 0, 0, 255})) << x << ", " << y;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport stays at the face size, larger than the window, so code drawing to the window
    // after a capture must set its own.
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, 512, 512}));
    std::array<float, 16> projection{}, modelview{};
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
    EXPECT_FLOAT_EQ(projection[0], 1.0f) << "90 degrees, square";
    EXPECT_FLOAT_EQ(projection[5], 1.0f);
    // Element 14 of a perspective matrix is -2fn / (f - n); with near 0.01 and far 1000 that is
    // about -0.02. It pins the clip planes, which elements 0 and 5 do not depend on.
    EXPECT_NEAR(projection[14], -2.0 * 1000.0 * 0.01 / (1000.0 - 0.01), 1e-5);
    // Indices 0, 5, 10 and 15 are the diagonal, so this expects the identity: the camera's
    // transform must not remain after the capture.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[static_cast<size_t>(i)], i % 5 == 0 ? 1.0f : 0.0f);
    GLint matrixMode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
}

} // namespace
