#include "models/h_model.h"

#include "support/gl_test.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using models::hModels;

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

std::vector<float> parse(const std::string& text) {
    std::vector<float> values;
    models::parseHText(text, "test.h", values);
    return values;
}

struct GrammarCase {
    const char* text;
    std::vector<float> values;
};

TEST(HModelGrammar, GathersNumbersEndedByCommas) {
    const GrammarCase cases[] = {
        {"3,4,", {3, 4}},
        {"{ 3 , 4 ,", {3, 4}},
        {"1.5e-3,", {0.0015f}},
        {"1e+2,", {100}},      // '+' is skipped
        {"7,8", {7}},          // the last number has no comma: lost
        {"5,abc,", {5, 5}},    // nothing gathered: the previous value repeats
        {"2,-,", {2, 2}},      // a lone '-' does not read as a float
        {",", {0}},            // nothing before the first value reads as 0
        {"-2.5,\n}\r\n 6x,", {-2.5f, 6}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.values) << '"' << c.text << '"';
}

TEST(HModelGrammar, DropsCharactersPastTheSixtyThirdAndSaysSo) {
    // 60 zeros and "12345": only "123" fits in the 63 characters gathered.
    testing::internal::CaptureStderr();
    const auto values = parse(std::string(60, '0') + "12345,");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 123.0f);
    EXPECT_NE(err.find("models: test.h:"), std::string::npos) << err;
}

TEST(HModelGrammar, StopsAtTheValuesTheCountsPromise) {
    // One face, one vertex, one frame: 3 + 9 + 3 values; the rest is never read.
    const auto values = parse("1,1,1, 0,0.5,0.25, 0,0,0, 0,0,0, 1,2,3, 99,99,");
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(values[14], 3.0f);
}

// Two triangles sharing the edge of vertices 1 and 2, two frames; frame 1 moves
// every vertex by +2 in x and tilts vertex 3 out of the plane.
const char* const twoFaces =
    "{ 2, 4, 2,\n"
    "  0, 0.0, 0.1,  1, 1.0, 0.1,  2, 0.0, 0.9,\n"
    "  2, 0.5, 0.5,  1, 0.6, 0.6,  3, 0.7, 0.7,\n"
    "  0,0,0, 1,0,0, 0,1,0, 1,1,0,\n"
    "  2,0,0, 3,0,0, 2,1,0, 3,1,1,\n"
    "}\n";

class HModelFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(models::loadHModel(0, writeFile("two_faces.h", twoFaces).c_str())); }
    void TearDown() override { models::clearHModel(0); }
    models::HModel& m = hModels[0];
};

TEST_F(HModelFile, SetsUpCornersFaceListsAndPerFrameNormals) {
    EXPECT_EQ(m.faceCount, 2);
    EXPECT_EQ(m.vertexCount, 4);
    EXPECT_EQ(m.frameCount, 2);
    EXPECT_EQ(m.cornerVertex, (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(m.cornerU[1], 1.0f);
    EXPECT_EQ(m.cornerV[5], 0.7f);
    // Vertex 0: face 0; 1 and 2: faces 0 and 1; 3: face 1.
    EXPECT_EQ(m.vertexFaceStart, (std::vector<int32_t>{0, 1, 3, 5, 6}));
    EXPECT_EQ(m.vertexFaces, (std::vector<int32_t>{0, 0, 1, 0, 1, 1}));
    // Face 0 at frame 0: (p0 - p1) x (p1 - p2) = (-1,0,0) x (1,-1,0) = (0,0,1); index f * K + k.
    EXPECT_EQ(m.nz[0], 1.0f);
    // Face 1 at frame 1: p = (2,1,0), (3,0,0), (3,1,1): (-1,1,0) x (0,-1,-1) = (-1,-1,1).
    EXPECT_EQ(m.nx[3], -1.0f);
    EXPECT_EQ(m.ny[3], -1.0f);
    EXPECT_EQ(m.nz[3], 1.0f);
}

TEST_F(HModelFile, InterpolatesAndClampsTheFramePosition) {
    struct Case {
        float framePosition;
        float stored; // position kept in the slot
        float x0;     // vertex 0's x
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},    {0.25f, 0.25f, 0.5f}, {1.0f, 1.0f, 2.0f},
        {1.5f, 1.5f, 2.0f},    // past K - 1 the last frame repeats
        {2.0f, 2.0f, 2.0f},    {7.0f, 2.0f, 2.0f},   // above K: clamped to K
        {-5.0f, 0.0f, 0.0f},   {NAN, 0.0f, 0.0f},    {INFINITY, 2.0f, 2.0f},
    };
    for (const auto& c : cases) {
        models::interpolateHModel(m, c.framePosition, 1);
        EXPECT_EQ(m.framePosition, c.stored) << c.framePosition;
        EXPECT_EQ(m.vertexPosition[0], c.x0) << c.framePosition;
    }
}

TEST_F(HModelFile, FlatNormalsPerFaceAveragedNormalsPerVertex) {
    models::interpolateHModel(m, 1.0f, 0);
    // Face 1 at frame 1 is (-1,-1,1), face 0 is (0,0,1).
    EXPECT_EQ(m.faceNormal[3], -1.0f);
    // Vertex 3 belongs to face 1 only: its normal is that face's.
    EXPECT_EQ(m.vertexNormal[9], -1.0f);
    EXPECT_EQ(m.vertexNormal[11], 1.0f);
    // Vertex 1 is shared: the mean of both faces.
    EXPECT_EQ(m.vertexNormal[3], -0.5f);
    EXPECT_EQ(m.vertexNormal[5], 1.0f);
    // Half-way, face 1's normal is interpolated between frames: (-0.5, -0.5, 1).
    models::interpolateHModel(m, 0.5f, 1);
    EXPECT_EQ(m.faceNormal[3], -0.5f);
}

TEST(HModelFrames, OneFrameAtPositionZeroIsThatFrameExactly) {
    const auto pair = models::hFramePair(1, 0.0f);
    EXPECT_EQ(pair.frameA, 0);
    EXPECT_EQ(pair.frameB, 0);
    EXPECT_EQ(pair.t, 0.0f);
}

struct BadFile {
    const char* name;
    std::string text;
    bool usable;
    const char* message; // part of the one line on standard error
    int faces, vertices, frames;
};

TEST(HModelBadFiles, ReportNamingTheFileAndSkipOrClamp) {
    std::string manyFaces = "300,3,1,";
    for (int f = 0; f < 300; ++f) manyFaces += "0,0,0,1,0,0,2,0,0,";
    manyFaces += "0,0,0,1,0,0,0,1,0,";
    const BadFile cases[] = {
        {"few.h", "3,4,", false, "fewer than the three counts", 0, 0, 0},
        {"faces.h", "70000,3,1,", false, "face count 70000", 0, 0, 0},
        {"vertices.h", "0,65537,1,", false, "vertex count 65537", 0, 0, 0},
        {"negative.h", "-1,3,1,", false, "face count -1", 0, 0, 0},
        {"noframe.h", "0,3,0,", false, "frame count 0", 0, 0, 0},
        {"novertex.h", "1,0,1,0,0,0,0,0,0,0,0,0,", false, "no vertices", 0, 0, 0},
        {"shortfaces.h", "2,3,1,0,0,0,1,0,0,", false, "the 2 faces need 21", 0, 0, 0},
        {"noframes.h", "1,3,2,0,0,0,1,0,0,2,0,0,0,0,", false, "0 of 2 frames", 0, 0, 0},
        {"shortframes.h", "1,3,3,0,0,0,1,0,0,2,0,0, 0,0,0,1,0,0,0,1,0, 0,0,", true, "1 of 3 frames", 1, 3, 1},
        {"index.h", "1,3,1,0,0,0,9,0,0,-4,0,0, 0,0,0,1,0,0,0,1,0,", true, "2 vertex indices outside 0..2", 1, 3,
         1},
        {"crowded.h", manyFaces, true, "beyond 256 per vertex", 300, 3, 1},
    };
    for (const auto& c : cases) {
        const std::string path = writeFile(c.name, c.text);
        testing::internal::CaptureStderr();
        const bool usable = models::loadHModel(1, path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(usable, c.usable) << c.name;
        EXPECT_NE(err.find("models: " + path + ": "), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_EQ(hModels[1].faceCount, c.faces) << c.name;
        EXPECT_EQ(hModels[1].vertexCount, c.vertices) << c.name;
        EXPECT_EQ(hModels[1].frameCount, c.frames) << c.name;
        // Whatever was read, drawing stays inside the arrays.
        models::interpolateHModel(hModels[1], 5.0f, 0);
    }
    EXPECT_EQ(hModels[1].vertexFaceStart[1], 256); // crowded.h, last: vertex 0 keeps 256 entries
    EXPECT_EQ(hModels[1].cornerVertex.size(), 900u);
    models::clearHModel(1);
}

TEST(HModelBadFiles, MissingFileAndSlotBeyondTheTable) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(models::loadHModel(2, "/nonexistent/dir/model.h"));
    EXPECT_FALSE(models::loadHModel(models::MaxHModels, "/nonexistent/dir/model.h"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("models: /nonexistent/dir/model.h: cannot open"), std::string::npos) << err;
    EXPECT_NE(err.find("slot 32"), std::string::npos) << err;
    EXPECT_EQ(hModels[2].faceCount, 0);
}

class HModelDrawing : public testing_support::GLTest {};

TEST_F(HModelDrawing, DrawsTheInterpolatedFrameWithTheChosenNormals) {
    // One triangle over the left half of the view at frame 0 and the right half at frame 1.
    const std::string path = writeFile("slide.h",
                                       "1,3,2, 0,0,0, 1,0,0, 2,0,0,"
                                       " -1,-1,0, 0,-1,0, -1,1,0,"
                                       " 0,-1,0, 1,-1,0, 0,1,1,");
    ASSERT_TRUE(models::loadHModel(3, path.c_str()));
    glViewport(0, 0, Width, Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor3f(1, 1, 1);
    struct Case {
        float framePosition;
        int flat;
        bool leftLit, rightLit;
    };
    const Case cases[] = {{0.0f, 1, true, false}, {1.0f, 0, false, true}};
    for (const auto& c : cases) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        models::drawHModel(3, c.framePosition, c.flat);
        EXPECT_EQ(testing_support::readPixel(Width / 4 - 20, Height / 2 - 40)[0] == 255, c.leftLit);
        EXPECT_EQ(testing_support::readPixel(3 * Width / 4 - 20, Height / 2 - 40)[0] == 255, c.rightLit);
        GLfloat normal[3];
        glGetFloatv(GL_CURRENT_NORMAL, normal);
        // The last normal sent: frame 0's face normal (0,0,2), or at frame 1, where the
        // face tilts, vertex 2's averaged normal, which is its one face's (0,-1,2).
        EXPECT_FLOAT_EQ(normal[1], c.flat ? 0.0f : -1.0f);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    models::clearHModel(3);
}

} // namespace
