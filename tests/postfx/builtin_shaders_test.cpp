// The built-in occlusion programs on a real context: build and failure
// reports, depth packing through the geometry program and back through the
// occlusion program's own unpacking, the normal encoding, the occlusion,
// blur and composite arithmetic, all read back from the frame buffer.
#include "platform/headless_gl.h"
#include "postfx/builtin_shaders.h"
#include "render/gl_api.h"
#include "support/gl_test.h"

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using testing_support::GLTest;
using Pixel = std::array<uint8_t, 4>;


// A w x h RGBA texture, nearest-sampled, whose texel (x, y) is texel(x, y).
GLuint patternTexture(int w, int h, const std::function<Pixel(int, int)>& texel) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel p = texel(x, y);
            std::copy(p.begin(), p.end(), pixels.begin() + (static_cast<ptrdiff_t>(y) * w + x) * 4);
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return patternTexture(1, 1, [=](int, int) { return Pixel{r, g, b, a}; });
}

// A quad over the whole viewport at clip-space depth z with clip w; texture
// coordinates 0..1 put every texel of a viewport-sized texture on its pixel.
void drawClipQuad(float z = 0.0f, float w = 1.0f) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex4f(-w, -w, z, w);
    glTexCoord2f(1, 0);
    glVertex4f(w, -w, z, w);
    glTexCoord2f(1, 1);
    glVertex4f(w, w, z, w);
    glTexCoord2f(0, 1);
    glVertex4f(-w, w, z, w);
    glEnd();
}

void bindUnit(int unit, GLuint texture) {
    render::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    render::glBindTextureEXT(GL_TEXTURE_2D, texture);
}
void setInt(GLuint program, const char* name, int v) { render::glUniform1i(render::glGetUniformLocation(program, name), v); }
void setFloat(GLuint program, const char* name, float v) {
    render::glUniform1f(render::glGetUniformLocation(program, name), v);
}

// The frame buffer copied into a new nearest-sampled texture, as the passes copy it.
GLuint copyFrame(int w, int h) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, w, h, 0);
    return name;
}

class BuiltinShaders : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        static bool built = false;
        if (!built) {
            testing_support::loadGLEntryPoints();
            built = true;
            ASSERT_EQ(postfx::buildAoPrograms(), 0);
        }
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        render::glUseProgram(0);
        render::glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_F(BuiltinShaders, AllFourCompileAndLink) {
    for (const auto& p : postfx::aoPrograms) {
        GLint linked = GL_FALSE;
        render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
}

TEST_F(BuiltinShaders, RejectedProgramIsOneLineWithTheDriversLog) {
    const char* const vertex = "#version 110\nvoid main() { gl_Position = ftransform(); }\n";
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* stage;
    };
    const Case cases[] = {
        {"#version 110\nvoid main() { gl_Position = undeclared; }\n", "#version 110\nvoid main() {}\n",
         "vertex shader does not compile"},
        // An int literal meeting a float: strict 1.10 typing rejects it.
        {vertex, "#version 110\nvoid main() { float f = 1; gl_FragColor = vec4(f); }\n",
         "fragment shader does not compile"},
        {vertex, "#version 110\nvarying vec3 neverWritten;\nvoid main() { gl_FragColor = vec4(neverWritten, 1.0); }\n",
         "program does not link"},
    };
    for (const Case& c : cases) {
        postfx::AoProgram program;
        testing::internal::CaptureStderr();
        const bool ok = postfx::buildAoProgram(program, "probe", c.vertex, c.fragment);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(c.stage);
        EXPECT_FALSE(ok);
        const std::string prefix = std::string("postfx: built-in probe ") + c.stage + ": ";
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
        EXPECT_GT(err.size(), prefix.size() + 1) << "the driver's log follows";
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

// Depth packed by the geometry program, copied as the passes copy it, and read
// back by the occlusion program's own getdepth (its main swapped for a probe).
TEST_F(BuiltinShaders, DepthPackingRoundTripsThroughTheImage) {
    std::string source = postfx::occlusionFragmentSource;
    const size_t at = source.find("void main()");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 11, "void occlusionMain()");
    source += "uniform float expected;\nuniform float tolerance;\n"
              "void main() {\n"
              "    float d = getdepth(gl_TexCoord[0].st);\n"
              "    gl_FragColor = abs(d - expected) <= tolerance ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
              "}\n";
    postfx::AoProgram probe;
    ASSERT_TRUE(postfx::buildAoProgram(probe, "probe", postfx::passThroughVertexSource, source.c_str()));

    // 8-bit channels with a 1/256 split leave up to half a blue step (1/510) of error.
    const float tolerance = 0.0025f;
    struct Case {
        float value;
        float expected;
    };
    const Case cases[] = {{0.0f, 1.0e9f}, {0.001f, 0.001f}, {0.2f, 0.2f}, {0.5f, 0.5f}, {0.7731f, 0.7731f}, {0.999f, 0.999f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        glClear(GL_COLOR_BUFFER_BIT);
        const GLuint geometry = postfx::geometryProgram.program;
        render::glUseProgram(geometry);
        setInt(geometry, "AO_ENABLED", 1);
        drawClipQuad(500.0f * c.value, 500.0f); // clip-space z / 500 is the packed value
        const Pixel packed = testing_support::readPixel(Width / 2, Height / 2);
        const double decoded = packed[0] / 255.0 / 65536.0 + packed[1] / 255.0 / 256.0 + packed[2] / 255.0;
        if (c.value == 0.0f) {
            EXPECT_EQ(packed, (Pixel{0, 0, 0, 255})) << "packing 0 gives black";
        } else {
            EXPECT_NEAR(decoded, c.value, tolerance)
                << "bytes " << int(packed[0]) << " " << int(packed[1]) << " " << int(packed[2]);
        }

        const GLuint image = copyFrame(Width, Height);
        glClear(GL_COLOR_BUFFER_BIT);
        render::glUseProgram(probe.program);
        bindUnit(0, image);
        setInt(probe.program, "depthpacked", 0);
        setFloat(probe.program, "depth_mult", 10000.0f); // x 0.0001: the unpacked value itself
        setFloat(probe.program, "expected", c.expected);
        setFloat(probe.program, "tolerance", c.value == 0.0f ? 100.0f : tolerance);
        drawClipQuad();
        EXPECT_EQ(testing_support::readPixel(Width / 2, Height / 2), (Pixel{0, 255, 0, 255}));
        glDeleteTextures(1, &image);
    }
    render::glUseProgram(0);
}

// Normals are stored as 0.5 (n + 1), n taken as a row vector times the normal
// matrix and not renormalised.
TEST_F(BuiltinShaders, NormalEncoding) {
    struct Case {
        float nx, ny, nz;
        float rotationZ;
        Pixel expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, {128, 128, 255, 255}},
        {0, 0, -1, 0, {128, 128, 0, 255}},
        {0.5f, 0, 0, 0, {191, 128, 128, 255}},   // not renormalised
        {1, 0, 0, 90, {128, 0, 128, 255}},       // n x M: +x turns to -y, not +y
        {0, 1, 0, 90, {255, 128, 128, 255}},
    };
    const GLuint geometry = postfx::geometryProgram.program;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " " << c.ny << " " << c.nz << " rotated " << c.rotationZ);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glRotatef(c.rotationZ, 0, 0, 1);
        render::glUseProgram(geometry);
        setInt(geometry, "AO_ENABLED", 2);
        glNormal3f(c.nx, c.ny, c.nz);
        drawClipQuad(); // clip-space vertices: the rotation turns only the normal's frame and the quad
        const Pixel p = testing_support::readPixel(Width / 2, Height / 2);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.expected[k], 1) << "channel " << k;
    }
    glLoadIdentity();
}

TEST_F(BuiltinShaders, CompositeMixesOcclusionByAoMultiply) {
    const GLuint colour = solidTexture(200, 100, 50, 255);
    const GLuint occlusion = solidTexture(153, 153, 153, 153); // 0.6
    struct Case {
        float aoMultiply;
        Pixel expected;
    };
    const Case cases[] = {{0.0f, {200, 100, 50, 255}}, {0.5f, {160, 80, 40, 204}}, {1.0f, {120, 60, 30, 153}}};
    const GLuint program = postfx::compositeProgram.program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aoMultiply);
        render::glUseProgram(program);
        bindUnit(0, colour);
        setInt(program, "col", 0);
        bindUnit(1, occlusion);
        setInt(program, "ao", 1);
        setFloat(program, "ao_multiply", c.aoMultiply);
        drawClipQuad();
        const Pixel p = testing_support::readPixel(Width / 2, Height / 2);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expected[k], 1) << "channel " << k;
    }
}

struct OcclusionInputs {
    GLuint depth, normal, colour;
};

// Runs the occlusion program over the viewport with the given uniforms.
void drawOcclusion(const OcclusionInputs& in, float amount, int colorize, float s, float rad, float minNormal,
                   float minDepth, float depthMult) {
    const GLuint program = postfx::occlusionProgram.program;
    render::glUseProgram(program);
    bindUnit(0, in.depth);
    setInt(program, "depthpacked", 0);
    bindUnit(1, in.normal);
    setInt(program, "normal", 1);
    bindUnit(2, in.colour);
    setInt(program, "color", 2);
    setInt(program, "colorize", colorize);
    setFloat(program, "amount", amount);
    setFloat(program, "s", s);
    setFloat(program, "rad", rad);
    setFloat(program, "min_normaldist", minNormal);
    setFloat(program, "min_depthdist", minDepth);
    setFloat(program, "depth_mult", depthMult);
    drawClipQuad();
}

TEST_F(BuiltinShaders, OcclusionCountsOnlySamplesJustInFront) {
    // Left half near (depth 0.25), right half far (0.5) with another normal: a
    // pixel just right of the step sees samples in front of it.
    const GLuint depth = patternTexture(Width, Height, [](int x, int) {
        return x < Width / 2 ? Pixel{0, 0, 64, 255} : Pixel{0, 0, 128, 255};
    });
    const GLuint normal = patternTexture(Width, Height, [](int x, int) {
        return x < Width / 2 ? Pixel{255, 128, 128, 255} : Pixel{128, 128, 255, 255};
    });
    const GLuint red = solidTexture(255, 0, 0, 255);
    const GLuint flatDepth = solidTexture(0, 0, 128, 255);
    const OcclusionInputs step{depth, normal, red}, flat{flatDepth, normal, red};
    const int nearStep = Width / 2 + 2, farFromStep = Width - 8;
    struct Case {
        const char* what;
        OcclusionInputs in;
        float amount;
        int colorize;
        float minNormal;
        float minDepth;
        int x;
        bool darker;
    };
    const Case cases[] = {
        {"amount 0 leaves 1", step, 0.0f, 0, -1.0f, 1e9f, nearStep, false},
        {"samples in front count", step, 1.1f, 0, 0.1f, 1e9f, nearStep, true},
        {"equal depths never count", flat, 1.1f, 0, 0.1f, 1e9f, nearStep, false},
        {"samples on the same surface are out of reach", step, 1.1f, 0, 0.1f, 1e9f, farFromStep, false},
        {"a depth step beyond min_depthdist does not count", step, 1.1f, 0, 0.1f, 1.0f, nearStep, false},
        {"normals closer than min_normaldist do not count", step, 1.1f, 0, 2.0f, 1e9f, nearStep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glClear(GL_COLOR_BUFFER_BIT);
        drawOcclusion(c.in, c.amount, c.colorize, 0.0f, 4000.0f, c.minNormal, c.minDepth, 10000.0f);
        const Pixel p = testing_support::readPixel(c.x, Height / 2);
        EXPECT_EQ(p[0], p[1]) << "grey without the colour bleed";
        EXPECT_EQ(p[1], p[2]);
        if (c.darker)
            EXPECT_LT(p[0], 240);
        else
            EXPECT_EQ(p[0], 255);
    }
    // With colorize 1 the counted samples bleed the colour image in.
    glClear(GL_COLOR_BUFFER_BIT);
    drawOcclusion(step, 1.1f, 1, 0.0f, 4000.0f, 0.1f, 1e9f, 10000.0f);
    const Pixel bled = testing_support::readPixel(nearStep, Height / 2);
    EXPECT_GT(bled[0], bled[1]);
    EXPECT_EQ(bled[1], bled[2]);
}

TEST_F(BuiltinShaders, BlurFollowsDirectionStrengthAndNormals) {
    // White and black stripes 16 pixels wide across x; depth 0.5 everywhere.
    const GLuint stripes = patternTexture(Width, Height, [](int x, int) {
        const uint8_t v = (x / 16) % 2 == 0 ? 255 : 0;
        return Pixel{v, v, v, 255};
    });
    // Left half white, right half black, for the normal test.
    const GLuint halves = patternTexture(Width, Height, [](int x, int) {
        const uint8_t v = x < Width / 2 ? 255 : 0;
        return Pixel{v, v, v, 255};
    });
    const GLuint depth = solidTexture(0, 0, 128, 255);
    const GLuint sameNormal = solidTexture(128, 128, 255, 255);
    const GLuint splitNormal = patternTexture(Width, Height, [](int x, int) {
        return x < Width / 2 ? Pixel{128, 128, 255, 255} : Pixel{255, 128, 128, 255};
    });
    // strength 400 at depth 0.5: samples about 3.4 pixels apart, from -17 to +13.6.
    struct Case {
        const char* what;
        GLuint ao, normal;
        int direction;
        float strength;
        int x;
        int expected;
    };
    const Case cases[] = {
        {"vertical blur of vertical stripes", stripes, sameNormal, 0, 400.0f, 8, 255},
        // Pixel centre 8.5: samples at -8.5 .. 22.1, five of the ten on white.
        {"horizontal blur of vertical stripes", stripes, sameNormal, 1, 400.0f, 8, 128},
        // Pixel centre 120.5: the two samples past 128 are black.
        {"across a normal edge samples mix", halves, sameNormal, 1, 400.0f, Width / 2 - 8, 204},
        {"samples with another normal are left out", halves, splitNormal, 1, 400.0f, Width / 2 - 8, 255},
    };
    const GLuint program = postfx::blurProgram.program;
    const auto blur = [&](GLuint ao, GLuint normal, int direction, float strength) {
        glClear(GL_COLOR_BUFFER_BIT);
        render::glUseProgram(program);
        bindUnit(0, depth);
        bindUnit(1, ao);
        bindUnit(2, normal);
        setInt(program, "depthpacked", 0);
        setInt(program, "ao_tex", 1);
        setInt(program, "normaltex", 2);
        setInt(program, "direction", direction);
        setFloat(program, "strength", strength);
        drawClipQuad();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blur(c.ao, c.normal, c.direction, c.strength);
        const Pixel p = testing_support::readPixel(c.x, Height / 2);
        EXPECT_NEAR(p[0], c.expected, 2);
    }
    // Strength 0: every sample reads the centre texel, so the image comes back as it was.
    for (int direction : {0, 1}) {
        blur(stripes, sameNormal, direction, 0.0f);
        const std::vector<uint8_t> frame = testing_support::readFrame(Width, Height);
        int differing = 0;
        for (int x = 0; x < Width; ++x) {
            const int expected = (x / 16) % 2 == 0 ? 255 : 0;
            for (int y = 0; y < Height; y += 17)
                if (std::abs(frame[(static_cast<size_t>(y) * Width + x) * 4] - expected) > 1) ++differing;
        }
        EXPECT_EQ(differing, 0) << "direction " << direction;
    }
}

} // namespace
