/*
 * Draws through models::drawModel in a real GL context and judges the result by pixels read back
 * and by the GL state left behind, then checks the tube and environment face geometry without
 * drawing. The ModelDrawing fixture sets a known GL state, a white model in slot 0 and three
 * one-colour textures before each test, and afterwards checks that the matrix stack is balanced
 * and no GL error is pending. The tests also write globals such as the model table, the H model
 * count, the current shader and the sway time, and have to put them back. The Stalk tests depend
 * on the shared random generator too: the tube code reseeds it, and the state it leaves behind is
 * part of what is compared.
 */
#include "models/model_drawing.h"

#include "models/h_model.h"
#include "models/mesh_building.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "render/random.h"
#include "render/render_targets.h"
#include "support/gl_test.h"

#include <GL/gl.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

using models::PassTexture;
using testing_support::readPixel;

void loadEntryPoints() { testing_support::loadGLEntryPoints(); }

GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t texel[4] = {r, g, b, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The default minifying filter expects mipmaps, and with only level 0 present the texture
    // would be incomplete and not applied. The new texture also stays bound on return, which
    // callers have to allow for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

GLint integer(GLenum which) {
    GLint v = 0;
    glGetIntegerv(which, &v);
    return v;
}

std::array<float, 4> currentColour() {
    std::array<float, 4> c{};
    glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
}

class ModelDrawing : public testing_support::GLTest {
protected:
    void SetUp() override {
        // The base class goes first: the GL calls that follow need its context.
        GLTest::SetUp();
        loadEntryPoints();
        glViewport(0, 0, Width, Height);
        render::setPerspective(45.0f);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // Texture and colour are multiplied, so a white colour shows the texture unchanged and any
        // other colour would tint it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // -1 means no shader program is in use; with a program set, the passes would not bind
        // their textures.
        render::currentShader = -1;
        models::modelTable.slots[0] = models::ModelSlot{};
        // White, because the drawn colour is the mean of model and object colour: white with white
        // stays white and leaves the texture colours exact.
        models::modelTable.slots[0].modelColour = {1, 1, 1, 1};
        red = solidTexture(255, 0, 0);
        green = solidTexture(0, 255, 0);
        blue = solidTexture(0, 0, 255);
    }
    void TearDown() override {
        // A pass that names a render target leaves unit 1 active, so return to unit 0 before
        // anything else touches textures.
        render::glActiveTexture(GL_TEXTURE0);
        const GLuint names[] = {red, green, blue};
        glDeleteTextures(3, names);
        // Depth 1 means each matrix push made while drawing was matched by a pop.
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The screen quad (kind -2) in white, with the given passes.
    void drawQuad(std::array<int32_t, 2> modes, std::array<PassTexture, 2> textures, int32_t model = 0) {
        // drawModel takes the object's colour from the current GL colour, so it has to be set
        // before the call.
        glColor4f(1, 1, 1, 1);
        // After the model number come position, rotation in degrees and scale, three values each,
        // then the two pass modes, their textures and the kind of shape.
        models::drawModel(model, 0, 0, 0, 0, 0, 0, 1, 1, 1, modes, textures, -2, 0);
    }
    GLuint red = 0, green = 0, blue = 0;
};

TEST_F(ModelDrawing, OpaquePassDrawsWithTheTextureBoundBeforeItsOwn) {
    // SetUp leaves blue bound, so red is bound here to tell the earlier texture apart from green
    // and blue, the ones the passes bring.
    glBindTexture(GL_TEXTURE_2D, red);
    drawQuad({1, 0}, {PassTexture{green}, PassTexture{blue}});
    EXPECT_EQ(readPixel(Width / 2, Height / 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Both passes bound their textures afterwards; blending and generation are off again.
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), blue);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
}

TEST_F(ModelDrawing, ModesThreeAndTwoDrawWithThePassTexture) {
    drawQuad({3, 0}, {PassTexture{green}, PassTexture{blue}});
    EXPECT_EQ(readPixel(Width / 2, Height / 2)[1], 255);
    // Mode 2 in the blended pass: drawn with sphere-map generation (switched off afterwards).
    glClear(GL_COLOR_BUFFER_BIT);
    // With these factors the blended source replaces what is there, so the pixel shows the pass
    // texture alone. The texture has one colour, so the generated coordinates do not affect the
    // result.
    glBlendFunc(GL_ONE, GL_ZERO);
    drawQuad({0, 2}, {PassTexture{green}, PassTexture{blue}});
    EXPECT_EQ(readPixel(Width / 2, Height / 2)[2], 255);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
}

TEST_F(ModelDrawing, NoPassDrawsYetBothTexturesAreBoundInTurn) {
    // Pass 0 names a render target: it binds on unit 0, then makes unit 1 active,
    // where pass 1's texture lands.
    render::renderTargets[1] = red;
    // The 1 in the first PassTexture selects renderTargets[1], which was set to red just above.
    drawQuad({0, 0}, {PassTexture{red, 1}, PassTexture{blue}});
    EXPECT_EQ(readPixel(Width / 2, Height / 2), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), blue);
    // The binding query reports the active unit only, so unit 0 has to be selected again to see
    // what pass 0 bound there.
    render::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), red);
    render::renderTargets[1] = 0;

    // With a shader program in use the passes bind nothing.
    glBindTexture(GL_TEXTURE_2D, green);
    // 0 already counts as a program in use. Green belongs to neither pass, so a binding made by
    // either one would show up as red or blue.
    render::currentShader = 0;
    drawQuad({0, 0}, {PassTexture{red}, PassTexture{blue}});
    render::currentShader = -1;
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), green);
}

// For a black model and an object of (1, 0.5, 0, 0.25) the result is (0.5, 0.25, 0, 0.25): red,
// green and blue are halved towards the model's, while alpha is taken over as it is.
TEST_F(ModelDrawing, ColourIsTheMeanOfModelAndObjectColourWithTheObjectsAlpha) {
    models::modelTable.slots[5] = models::ModelSlot{};
    models::modelTable.slots[5].modelColour = {0, 0, 0, 1};
    models::modelTable.slots[6] = models::ModelSlot{};
    models::modelTable.slots[6].modelColour = {1, 1, 1, 1};
    models::modelTable.slots[6].kind = models::ModelKind::H; // an .H model counts as black
    models::modelTable.slots[6].hSlot = 0;
    struct Case {
        int32_t model;
        std::array<float, 4> object, expected;
    };
    const Case cases[] = {
        {5, {1, 0.5f, 0, 0.25f}, {0.5f, 0.25f, 0, 0.25f}},
        {0, {0, 0, 0, 0.75f}, {0.5f, 0.5f, 0.5f, 0.75f}},
        {6, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
        {1000, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}}, // a tube seed beyond the table: black
        {-7, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
    };
    glDisable(GL_TEXTURE_2D);
    for (const auto& c : cases) {
        // The computed colour and the one drawModel leaves as the current GL colour have to agree,
        // so both are checked against the same expected value.
        EXPECT_EQ(models::drawColour(c.model, c.object), c.expected) << c.model;
        glColor4fv(c.object.data());
        models::drawModel(c.model, 0, 0, 0, 0, 0, 0, 1, 1, 1, {3, 0}, {}, -2, 0);
        EXPECT_EQ(currentColour(), c.expected) << c.model;
    }
    glColor4f(1, 0, 0, 1);
    models::drawModel(5, 0, 0, 0, 0, 0, 0, 1, 1, 1, {1, 0}, {}, -2, 0);
    // Half of 255 is 127.5, which may be rounded either way; hence the tolerance of 1.
    EXPECT_NEAR(readPixel(Width / 2, Height / 2)[0], 128, 1);
    models::modelTable.slots[5] = models::ModelSlot{};
    models::modelTable.slots[6] = models::ModelSlot{};
}

TEST_F(ModelDrawing, EnvironmentBoxShowsTheCubeFaceAheadEvenWithoutPasses) {
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::array<GLuint, 6> saved = render::CubeFaceTargets;
    // The cube face targets are replaced by solid colours, so a single pixel tells which face is
    // ahead. The saved names go back at the end.
    for (int i = 0; i < 6; ++i) render::CubeFaceTargets[i] = solidTexture(colours[i][0], colours[i][1], colours[i][2]);
    glEnable(GL_LIGHTING); // the box switches lighting off: lit with no light it would be black
    struct Case {
        float rx, ry;
        int face; // the face that ends up straight ahead (-z)
    };
    // The six rotations bring each of the six faces ahead exactly once.
    const Case cases[] = {{0, 0, 1}, {0, 180, 5}, {0, 90, 2}, {0, -90, 0}, {-90, 0, 4}, {90, 0, 3}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // A dark object colour on purpose: texture and colour are multiplied, so the full 255
        // expected below shows that the box does not take this colour.
        glColor4f(0.2f, 0.2f, 0.2f, 1);
        models::drawModel(0, 0, 0, 0, c.rx, c.ry, 0, 3, 3, 3, {0, 0}, {}, -1, 0);
        const auto p = readPixel(Width / 2, Height / 2);
        EXPECT_EQ(p[0], colours[c.face][0]) << c.rx << "," << c.ry;
        EXPECT_EQ(p[1], colours[c.face][1]) << c.rx << "," << c.ry;
        EXPECT_EQ(p[2], colours[c.face][2]) << c.rx << "," << c.ry;
    }
    // Delete before restoring: the array still holds the names made by this test, and afterwards
    // it holds the saved ones again.
    glDeleteTextures(6, render::CubeFaceTargets.data());
    render::CubeFaceTargets = saved;
    glDisable(GL_LIGHTING);
}

TEST_F(ModelDrawing, ModelSlotsCallTheirListOrTheirHMesh) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    render::drawScreenQuad(0.0f);
    glEndList();
    models::modelTable.slots[2] = models::ModelSlot{};
    models::modelTable.slots[2].displayList = list;
    models::modelTable.slots[3] = models::ModelSlot{};
    models::modelTable.slots[3].kind = models::ModelKind::H;
    models::modelTable.slots[3].hSlot = 0;
    // .H slot 0: one big triangle in front of the eye.
    const float h[] = {1, 3, 1, 0, 0, 0, 1, 0, 0, 2, 0, 0, -40, -40, -20, 40, -40, -20, 0, 40, -20};
    // The 21 floats are three counts (1 face, 3 vertices, 1 frame), three corners of vertex, u and
    // v, and three positions. The triangle lies at z = -20 and covers the centre of the view.
    ASSERT_TRUE(models::setupHModel(0, h, "triangle"));
    glDisable(GL_TEXTURE_2D);
    struct Case {
        int32_t model;
        int32_t hModelCount;
        bool drawn;
    };
    // Slot 3 names H slot 0, which is drawn only while hModelCount is above 0. Slot 1 has neither
    // a list nor an H mesh, and 64 and -1 lie outside the table.
    const Case cases[] = {{2, 0, true}, {3, 1, true}, {3, 0, false}, {1, 0, false}, {64, 1, false}, {-1, 1, false}};
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        models::hModelCount = c.hModelCount;
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        models::drawModel(c.model, 0, 0, 0, 0, 0, 0, 1, 1, 1, {1, 0}, {}, 0, 1);
        EXPECT_EQ(readPixel(Width / 2, Height / 2)[0] > 0, c.drawn) << c.model << " " << c.hModelCount;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Out-of-range model indices are reported, once.
    EXPECT_NE(err.find("models: an object names model 64"), std::string::npos) << err;
    // The order of the cases matters: 64 comes before -1 and uses up the single report, so -1 must
    // not appear.
    EXPECT_EQ(err.find("model -1"), std::string::npos) << err;
    models::hModelCount = 0;
    models::clearHModel(0);
    models::modelTable.slots[2] = models::ModelSlot{};
    models::modelTable.slots[3] = models::ModelSlot{};
    glDeleteLists(list, 1);
}

// The matrices are applied in the order translate, scale, rotate, so a vertex is rotated first,
// then scaled, then moved. In the second case x = 1 becomes 1 * 2 + 0.5 = 2.5; in the fourth, 180
// degrees gives -1 and the move of -1 gives -2.
TEST_F(ModelDrawing, PlacesTheModelByTranslateScaleThenRotate) {
    // A small square around (1, 0) in model space, seen through a 6 x 6 orthographic view.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    glVertex3f(0.9f, -0.1f, 0), glVertex3f(1.1f, -0.1f, 0), glVertex3f(1.1f, 0.1f, 0), glVertex3f(0.9f, 0.1f, 0);
    glEnd();
    glEndList();
    models::modelTable.slots[2] = models::ModelSlot{};
    models::modelTable.slots[2].displayList = list;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3, 3, -3, 3, -3, 3);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    struct Case {
        float px, rz, sx;
        float x, y; // where the square lands
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0},
        {0.5f, 0, 2, 2.5f, 0},
        {0, 90, 2, 0, 1},    // rotated first, then scaled: the x scale no longer applies
        {-1, 180, 1, -2, 0},
    };
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        models::drawModel(2, c.px, 0, 0, 0, 0, c.rz, c.sx, 1, 1, {1, 0}, {}, 0, 0);
        // Maps the view range -3..3 to pixels: x = 0 lands on Width / 2, and 2.5 on 5.5 / 6 of the
        // width.
        const int x = static_cast<int>((c.x + 3) / 6 * Width), y = static_cast<int>((c.y + 3) / 6 * Height);
        EXPECT_GT(readPixel(x, y)[0], 0) << c.px << " " << c.rz << " " << c.sx;
    }
    // Puts back the perspective projection that the orthographic one replaced.
    render::setPerspective(45.0f);
    models::modelTable.slots[2] = models::ModelSlot{};
    glDeleteLists(list, 1);
}

TEST_F(ModelDrawing, TubeIsDrawnInFrontOfTheEye) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    // Fixes the sway time, so the tube has the same shape on each run.
    render::shapeParameter = 0.0f;
    // A 4-sided tube, 16 units tall, from y = 0 at 30 units in front of the eye.
    models::drawModel(9, 0, -8, -30, 0, 0, 0, 1, 20, 1, {1, 0}, {}, 3, 0);
    const auto frame = testing_support::readFrame(Width, Height);
    // Counts lit pixels over the whole frame instead of probing one point, because sway bends the
    // tube sideways. The step of 4 visits the red byte of each RGBA pixel.
    int lit = 0;
    for (size_t i = 0; i < frame.size(); i += 4) lit += frame[i] > 0;
    EXPECT_GT(lit, 200);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// --- Pure geometry -----------------------------------------------------------

std::vector<float> stalkVertices(float sx, float sy, float sz, int32_t seed, int32_t sides) {
    std::vector<float> out;
    // Each quad adds 23 floats: four corners of 3, a normal of 3 and four texture pairs.
    // plainStalk writes the same layout, so the two vectors can be compared index by index.
    auto collect = [](const models::StalkQuad& q, void* context) {
        auto& v = *static_cast<std::vector<float>*>(context);
        for (const auto& c : q.corner) v.insert(v.end(), c.begin(), c.end());
        v.insert(v.end(), q.normal.begin(), q.normal.end());
        for (const auto& t : q.texture) v.insert(v.end(), t.begin(), t.end());
    };
    models::buildStalk(sx, sy, sz, seed, sides, collect, &out);
    return out;
}

TEST(Stalk, KeepsItsShapeAtOneSwayTimeAndSwaysAtAnother) {
    render::shapeParameter = 100.0f;
    const auto first = stalkVertices(0.5f, 1, 1, 7, 5);
    render::nextRandom(); // whatever drew from the generator in between
    // Disturbs the generator between two equal calls; the tube must come out the same because it
    // seeds the generator itself.
    render::seedRandom(12345);
    EXPECT_EQ(stalkVertices(0.5f, 1, 1, 7, 5), first);
    render::shapeParameter = 612.0f;
    const auto swayed = stalkVertices(0.5f, 1, 1, 7, 5);
    ASSERT_EQ(swayed.size(), first.size());
    EXPECT_NE(swayed, first);
    EXPECT_NE(stalkVertices(0.5f, 1, 1, 8, 5), swayed); // another seed, another tube
    render::shapeParameter = 0.0f;
}

TEST(Stalk, SwayDependsOnlyOnHeightSeedAndSwayTime) {
    render::shapeParameter = 3.0f;
    const float a = models::sway(0.25f, -21);
    render::seedRandom(99);
    EXPECT_EQ(models::sway(0.25f, -21), a);
    EXPECT_TRUE(std::isfinite(a));
    render::shapeParameter = 0.0f;
}

TEST(Stalk, LeavesTheGeneratorAsItsLastSwayDoes) {
    render::shapeParameter = 40.0f;
    auto none = [](const models::StalkQuad&, void*) {};
    // The drawn quads are not needed here, only the generator state that building them leaves
    // behind.
    models::buildStalk(0.5f, 1, 1, 7, 5, none, nullptr);
    const uint32_t afterTube = render::randomState();
    models::sway(0.3f, -8 * 7); // every sway of one seed leaves the same state
    EXPECT_EQ(render::randomState(), afterTube);
    // A tube with no ring leaves the generator as its own seeding did.
    models::buildStalk(0.0f, 1, 1, 7, 5, none, nullptr);
    const uint32_t afterNothing = render::randomState();
    render::seedRandom(21);
    EXPECT_EQ(render::randomState(), afterNothing);
    render::shapeParameter = 0.0f;
}

// The tube straight from its formula: every corner component calls the sway,
// which reseeds each time; the drawing caches each seed's draws instead.
float degreesSin(float d) { return static_cast<float>(std::sin(d / 57.29577951308232)); }
float degreesCos(float d) { return static_cast<float>(std::cos(d / 57.29577951308232)); }

float plainSway(float x, int32_t s) {
    const float t = render::shapeParameter;
    // Multiplied in 64 bits and then cut to 32, so a large seed wraps in a defined way instead of
    // overflowing a signed int.
    render::seedRandom(static_cast<uint32_t>(-3 * static_cast<int64_t>(s)));
    float acc = 2.0f;
    // The condition draws a new number on every turn, so the seed decides how many terms there
    // are. The height x enters only the cosines and not the draws, which is why all sways of one
    // seed leave the generator in the same state.
    for (int c = 0; render::randomFloat(10.0f) > static_cast<float>(c); ++c) {
        const float a = render::randomFloat(512.0f);
        // a and b are drawn in separate statements because their order is part of the result;
        // swapping them would give another curve.
        const float b = render::randomFloat(2.0f);
        acc += degreesCos((a + 45.0f) * -x * 20.0f + b * t);
    }
    for (int c = 0; render::randomFloat(2.0f) > static_cast<float>(c); ++c) {
        const float a = render::randomFloat(512.0f);
        const float b = render::randomFloat(2.0f);
        acc *= degreesCos((45.0f - a) * x * 20.0f + b * t);
    }
    const float c = render::randomFloat(2.0f);
    // At x = 0 the sine is 0, so the foot of the tube does not move. At x = 1 the angle lies
    // between 50 and 90 degrees, as the inner sine swings by 20 around 70.
    return degreesSin((degreesSin(c * t) * 20.0f + 70.0f) * x) * acc;
}

std::vector<float> plainStalk(float sx, float sy, float sz, int32_t seed, int32_t sides) {
    std::vector<float> out;
    const float length = 32.0f * sx, step = 0.25f * sz;
    // Whole degrees only: 7 sides give 51. The number of sides must be from 1 to 360, since a step
    // of 0 would keep the angle loop from ending.
    const int32_t a = 360 / sides;
    render::seedRandom(static_cast<uint32_t>(3 * seed));
    // Each axis sways with its own multiple of the seed. z comes last, so its seed decides the
    // state in which the generator is left.
    auto point = [&](float r, float t, int32_t theta) {
        const float x = r * degreesSin(static_cast<float>(theta)) + plainSway(t, -3 * seed);
        const float y = plainSway(t, -2 * seed) + 16.0f * t;
        const float z = r * degreesCos(static_cast<float>(theta)) + plainSway(t, -8 * seed);
        return render::Vec3{x, y, z};
    };
    // For sx = 0.25 and sz = 1 the length is 8 and the step 0.25, so h runs from 0.05 to 7.8 in 32
    // rings. Each ring joins height h to the one a step below it, and the first therefore starts
    // slightly under 0.
    for (float h = 0.05f; h < length; h += step) {
        // The radius shrinks linearly from 0.3 * sy at height 0 to nothing at the tip.
        const float r1 = ((length - h) * 3.0f / length) * 0.1f * sy;
        const float h2 = h - step;
        const float r2 = ((length - h2) * 3.0f / length) * 0.1f * sy;
        const float t1 = h / 32.0f, t2 = h2 / 32.0f, h3 = h + step;
        // A step of 90 gives 360, 270, 180 and 90, four quads. A step of 51 runs down to 54 and
        // then 3, eight quads, the last of which overlaps the first.
        for (int32_t theta = 360; theta > 0; theta -= a) {
            const render::Vec3 p[4] = {point(r1, t1, theta), point(r2, t2, theta), point(r2, t2, theta + a),
                                       point(r1, t1, theta + a)};
            for (const auto& c : p) out.insert(out.end(), c.begin(), c.end());
            const render::Vec3 n = models::faceNormal(p[0], p[1], p[2]);
            out.insert(out.end(), n.begin(), n.end());
            const float next = static_cast<float>(theta + a) / 360.0f, at = static_cast<float>(theta) / 360.0f;
            // The corners at theta carry the coordinate of theta + a and the other way round, and
            // the heights are taken one step above each corner. The drawn tube has to match this
            // assignment.
            const float texture[8] = {next, h3 / 10.0f, next, h / 10.0f, at, h / 10.0f, at, h3 / 10.0f};
            out.insert(out.end(), texture, texture + 8);
        }
    }
    return out;
}

TEST(Stalk, MatchesItsFormulaCornerForCornerAndLeavesTheGeneratorAsItDoes) {
    struct Case {
        float sx, sy, sz;
        int32_t seed, sides;
        float swayTime;
    };
    const Case cases[] = {
        {0.25f, 1.0f, 1.0f, 7, 5, 100.0f},
        {0.1f, 3.0f, 0.5f, -4, 4, 612.0f}, // a square tube, a negative seed
        {0.05f, 0.5f, 2.0f, 11, 7, 0.0f},  // an angle step that does not divide 360
    };
    for (const auto& c : cases) {
        render::shapeParameter = c.swayTime;
        const auto drawn = stalkVertices(c.sx, c.sy, c.sz, c.seed, c.sides);
        // Read before plainStalk runs, because that reseeds the same generator.
        const uint32_t afterDrawn = render::randomState();
        const auto plain = plainStalk(c.sx, c.sy, c.sz, c.seed, c.sides);
        const uint32_t afterPlain = render::randomState();
        ASSERT_EQ(drawn.size(), plain.size()) << c.seed;
        ASSERT_FALSE(plain.empty());
        // The tolerance grows with the value: 0.0001 near zero, about 0.0017 at 16. The generator
        // state, in contrast, has to match exactly.
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_NEAR(drawn[i], plain[i], 1e-4f * (1.0f + std::fabs(plain[i]))) << "seed " << c.seed << " value " << i;
        EXPECT_EQ(afterDrawn, afterPlain) << c.seed;
    }
    render::shapeParameter = 0.0f;
}

TEST(Stalk, RingsAndAngleSteps) {
    struct Case {
        float sx, sz;
        int32_t sides;
        int32_t angleStep;
        float step;
        int quadsPerRing;
    };
    const Case cases[] = {
        {1, 1, 4, 90, 0.25f, 4},          // a square tube
        {1, 0.01f, 2, 180, 0.0025f, 2},   // kind 1 with sz 0 gets sz 0.01
        {1, 1, 7, 51, 0.25f, 8},          // 360 / 7 in whole degrees: the last quad overlaps the first
    };
    for (const auto& c : cases) {
        const auto plan = models::planStalk(c.sx, c.sz, c.sides);
        EXPECT_EQ(plan.angleStep, c.angleStep) << c.sides;
        EXPECT_FLOAT_EQ(plan.step, c.step) << c.sides;
        const auto v = stalkVertices(c.sx, 1, c.sz, 1, c.sides);
        const size_t perQuad = 12 + 3 + 8;
        // For sx = 1 and a step of 0.25 this is 31.95 / 0.25 = 127.8, so 128 rings, or 512 quads
        // for a square tube.
        const int rings = static_cast<int>(std::ceil((32 * c.sx - 0.05f) / c.step));
        // The heights add up in single precision: allow a ring or so of drift.
        const double expected = rings * c.quadsPerRing;
        EXPECT_NEAR(static_cast<double>(v.size() / perQuad), expected, 0.01 * expected + c.quadsPerRing) << c.sides;
    }
}

TEST(Stalk, RunawayTubesAreBoundedAndReportedOnce) {
    struct Case {
        float sx, sy, sz;
        int32_t sides;
    };
    const Case cases[] = {
        {1, 1, 1e-9f, 2},     // millions of rings
        {1e30f, 1, 1, 2},     // a tube of astronomical length
        {1, 1, 1e-9f, 2},     // the same again: not reported twice
        {1, 1, 1, 361},       // kind 360: no whole-degree angle step
        {1, 1, 1, -2147483647 - 1}, // kind + 1 wrapped
        {1, NAN, 1, 3},
        {-1, 1, 1, 3},        // no length: nothing
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // With sz = 1e-9 the step is so small that adding it to 0.05 in single precision gives
        // 0.05 again. Repeated adding would make no progress, so the number of quads needs a limit
        // of its own.
        const int quads = models::buildStalk(c.sx, c.sy, c.sz, 1, c.sides, [](const models::StalkQuad&, void*) {}, nullptr);
        EXPECT_LE(quads, models::MaxStalkQuads) << c.sx << " " << c.sz << " " << c.sides;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rings: drawn with"), std::string::npos) << err;
    EXPECT_NE(err.find("a tube of 361 sides"), std::string::npos) << err;
    // Seven calls, two lines: one about rings and one about sides. Repeats of either problem stay
    // silent.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // 360 / 361 is 0 in whole degrees, and the plan uses 1 instead so that the angle still
    // advances.
    EXPECT_EQ(models::planStalk(1, 1, 361).angleStep, 1);
}

TEST(EnvironmentFace, TenByTenQuadsOnTheUnitSphere) {
    const auto& face = models::environmentFace();
    // The whole face lies ahead of the eye, and its texture coordinates stay strictly inside 0..1,
    // clear of the texture's border.
    for (const auto& v : face) {
        EXPECT_NEAR(std::hypot(v.position[0], v.position[1], v.position[2]), 1.0, 1e-6);
        EXPECT_LT(v.position[2], 0.0f);
        EXPECT_GT(v.texture[0], 0.0f);
        EXPECT_LT(v.texture[0], 1.0f);
    }
    // The first cell: corners (x0, y0), (x0, y1), (x1, y1), (x1, y0) from the lower left.
    const float d = 1.0f / std::sqrt(0.75f);
    // The first corner (-0.5, -0.5, -0.5) is divided by its length 0.866, giving about -0.577; the
    // second has y = -0.4 and length 0.812, giving about -0.492.
    EXPECT_NEAR(face[0].position[0], -0.5f * d, 1e-6);
    EXPECT_NEAR(face[1].position[1], -0.4f / std::sqrt(0.25f + 0.16f + 0.25f), 1e-6);
    // The texture position is shifted by 0.001 and scaled by 0.995: the cell's lower edge at 0
    // becomes 0.000995, its upper edge at 0.1 becomes about 0.1005.
    EXPECT_NEAR(face[0].texture[0], 0.001f * 0.995f, 1e-6);
    EXPECT_NEAR(face[2].texture[1], 0.101f * 0.995f, 1e-6);
}

} // namespace
