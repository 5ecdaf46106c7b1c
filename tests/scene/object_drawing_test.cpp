/*
 * Draws single objects through scene::drawObject and judges the result by pixels read back, GL
 * state left behind and messages on stderr. A case fills an object's fields and tracks, often
 * installs a small probe program that turns hidden state into colour, and then draws. Scene
 * tables, texture tables, the occlusion mode and GL state are shared between cases, so the fixture
 * resets some of them and several cases undo their own changes. References that name nothing
 * loaded must still draw and be reported once.
 */
#include "scene/object_drawing.h"

#include "postfx/builtin_shaders.h"
#include "render/render_targets.h"
#include "scene_test_support.h"

#include <GL/gl.h>
#include <string>

namespace {

using scene::ObjectTrack;
using scene_test::integer;
using scene_test::makeQuad;
using scene_test::setConstant;
using testing_support::readPixel;

scene::SceneObject& object(int j) { return scene::scenes[0].objects[static_cast<size_t>(j)]; }

std::array<uint8_t, 4> centre() { return readPixel(128, 128); }

// A tolerance of 2 per channel absorbs rounding, since a value of 0.5 may read back as 127 or 128.
// Alpha is not compared.
bool near(std::array<uint8_t, 4> p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

// With a single texel every coordinate samples the same colour, so the expected pixel does not
// depend on texture coordinates. The binding returns to 0, so a texture found bound later was
// bound by someone else. The caller deletes the texture.
GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const uint8_t texel[4] = {r, g, b, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

class ObjectDrawing : public scene_test::SceneGLTest {
protected:
    // The base set-up runs first, so the values below override whatever it prepares. Counts of
    // zero let each test decide for itself what is loaded.
    void SetUp() override {
        SceneGLTest::SetUp();
        assets::textureCount = 0;
        assets::shaderCount = 0;
        // Objects draw with model 7's colour mixed in: white keeps the object's colour visible.
        models::modelTable.slots[7] = models::ModelSlot{};
        // The slot was just reset, so its mixing colour has to be set after that.
        models::modelTable.slots[7].modelColour = {1, 1, 1, 1};
    }
    void TearDown() override {
        // The occlusion mode is a global that changes which program draws, so a value left by one
        // test would alter the next.
        render::aoMode = 0;
        SceneGLTest::TearDown();
    }
    // Object j as a white-mixed screen quad of the given colour.
    scene::SceneObject& quad(int j, float r, float g, float b, float a = 1.0f) {
        // The model is assigned after makeQuad so that the helper cannot replace it. The object
        // count grows to take in index j and never shrinks, so objects can be made in any order.
        scene::SceneObject& o = object(j);
        makeQuad(o, r, g, b, a);
        o.model = 7;
        scene::scenes[0].objectCount = std::max(scene::scenes[0].objectCount, j + 1);
        return o;
    }
};

TEST_F(ObjectDrawing, FixedFunctionWithoutShaderAndTheGeometryProgramForOcclusionModes) {
    // The geometry program must exist before the occlusion mode is switched on below. A failed
    // build ends the test here instead of showing up as a wrong pixel.
    ASSERT_EQ(postfx::buildAoPrograms(), 0);
    quad(0, 0, 0, 0); // mixed with white: grey
    scene::drawObject(0, 0, 0.5f, 0);
    EXPECT_TRUE(near(centre(), 128, 128, 128));
    // Normals mode: the geometry program shows the normal (0, 0, 1) as (0.5, 0.5, 1).
    render::aoMode = 2;
    scene::drawObject(0, 0, 0.5f, 0);
    EXPECT_TRUE(near(centre(), 128, 128, 255));
    // Uniform values belong to the program object, so they can still be read after the draw has
    // made program 0 current again.
    GLint ao = 0;
    const GLuint program = postfx::geometryProgram.program;
    render::glGetUniformiv(program, render::glGetUniformLocation(program, "AO_ENABLED"), &ao);
    EXPECT_EQ(ao, 2);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
}

TEST_F(ObjectDrawing, ShininessSpecularLevelAndSwayTime) {
    // A probe program that shows the material shininess, light 0's specular level and AO_ENABLED.
    scene_test::makeProgram(0, "probe", scene_test::plainVertexShader,
                            "uniform int AO_ENABLED;\n"
                            "void main() { gl_FragColor = vec4(gl_FrontMaterial.shininess / 128.0,"
                            " gl_LightSource[0].specular.r, float(AO_ENABLED) / 4.0, 1.0); }\n");
    // The probe divides by 128, so a shininess of 64 reads as 128 in red, the inherited 16 as 32
    // and the tube's 32 as 64. For the tube, the track value 64 becomes a shape parameter of 64 *
    // 256 = 16384.
    struct Case {
        int32_t kind;
        float shininessTrack;
        int shininessPixel; // shininess / 128 * 255
        float shapeParameter;
    };
    const Case cases[] = {
        {-2, 64.0f, 128, 0.0f},
        // Beyond what GL takes: ignored, the inherited shininess (16) stays.
        {-2, 500.0f, 32, 0.0f},
        {-2, -1.0f, 32, 0.0f},
        {-2, 128.0f, 255, 0.0f},
        {3, 64.0f, 64, 64.0f * 256.0f}, // a tube: shininess 32, the track is its sway time
    };
    // Mode 1 makes the probe write 1/4 to blue, about 64. The cleared background has blue 0, so
    // blue also tells drawn pixels from empty ones in the search below.
    render::aoMode = 1;
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The inherited value is set again for each case. GL accepts a shininess from 0 to 128 and
        // raises an error otherwise, so the later error check shows that 500 and -1 were never
        // passed on.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16.0f);
        scene::SceneObject& o = quad(0, 1, 1, 1);
        o.kind = c.kind;
        // Shader references count from 1, with 0 for none, so 1 selects the program made in slot
        // 0.
        o.shader = 1;
        o.specular = 0.5f;
        setConstant(o.track(ObjectTrack::shininess), c.shininessTrack);
        setConstant(o.track(ObjectTrack::scaleY), 40.0f); // a thick tube
        setConstant(o.track(ObjectTrack::posZ), -30.0f);
        scene::drawObject(0, 0, 0.5f, 0);
        // The first pixel drawn (the tube does not cover the centre for sure).
        const auto frame = testing_support::readFrame(Width, Height);
        // The frame holds four bytes per pixel. If nothing was drawn, the search ends at the
        // frame's size and the assertion stops the test before any read past the end.
        size_t at = 0;
        while (at < frame.size() && frame[at + 2] == 0) at += 4;
        ASSERT_LT(at, frame.size()) << c.kind;
        EXPECT_NEAR(frame[at], c.shininessPixel, 2) << c.kind << " " << c.shininessTrack;
        EXPECT_NEAR(frame[at + 1], 128, 2);
        EXPECT_NEAR(frame[at + 2], 64, 2);
        EXPECT_EQ(render::shapeParameter, c.shapeParameter);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.shininessTrack;
    }
    // Light 0's specular level is the object's only while it is drawn.
    GLfloat specular[4];
    // Specular was 0.5 for each object drawn, so finding any other value here means the light's
    // own level came back.
    glGetLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    EXPECT_NE(specular[0], 0.5f);
}

TEST_F(ObjectDrawing, UniformsAreFedFromTracksByTypeLetter) {
    scene_test::makeProgram(1, "feed", scene_test::plainVertexShader,
                            "uniform float level;\n"
                            "uniform int count;\n"
                            "uniform sampler2D colour,other;\n"
                            "uniform int AO_ENABLED;\n"
                            "void main() { gl_FragColor = texture2D(colour, vec2(0.5)) * level"
                            " + texture2D(other, vec2(0.5)) * float(count + AO_ENABLED); }\n");
    // The two samplers share one declaration and must be counted separately for the four tracks to
    // line up with the four uniforms.
    ASSERT_EQ(assets::shaderPrograms[1].uniforms.count, 4);
    const GLuint target = solidTexture(255, 0, 0), texture = solidTexture(0, 255, 0);
    render::renderTargets[0] = target;
    assets::manifestTextures[2] = texture;
    assets::textureCount = 3;
    scene::SceneObject& o = quad(1, 1, 1, 1);
    o.shader = 2;
    setConstant(o.track(ObjectTrack::uniform0), 0.75f);
    setConstant(o.track(ObjectTrack::uniform1), 2.9f);  // int: 2
    setConstant(o.track(ObjectTrack::uniform2), -1.7f); // sampler: unit 1, render target 0, value 1
    setConstant(o.track(ObjectTrack::uniform3), 2.9f);  // sampler at position 3: unit 3, manifest texture 2

    // This calls the shader step directly, without drawObject, so the test selects the program
    // itself. The index counts from 0 here, while the object's reference to the same program is 2.
    render::currentShader = 1;
    scene::applyObjectShader(1, 0.5f);
    const GLuint program = assets::shaderPrograms[1].program;
    auto location = [&](const char* name) { return render::glGetUniformLocation(program, name); };
    GLfloat level = 0;
    GLint count = 0, colour = 0, other = 0;
    render::glGetUniformfv(program, location("level"), &level);
    render::glGetUniformiv(program, location("count"), &count);
    render::glGetUniformiv(program, location("colour"), &colour);
    render::glGetUniformiv(program, location("other"), &other);
    EXPECT_EQ(level, 0.75f);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(colour, 1);
    EXPECT_EQ(other, 3);
    // The stored value keeps its fraction although the sampler used it truncated: -1.7 becomes -1,
    // which names render target 0.
    EXPECT_EQ(render::uniformValues[2], -1.7f);
    // The unit chosen last stays active.
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), texture);
    // The direct call leaves its program and texture unit active, so both are put back before the
    // full draw below.
    render::glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), target);
    render::glActiveTexture(GL_TEXTURE0);
    render::glUseProgram(0);

    // Drawn, the program samples both: red * 0.75 + green * 2 (clamped).
    scene::drawObject(1, 0, 0.5f, 0);
    EXPECT_TRUE(near(centre(), 191, 255, 0));
    render::glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, 0);
    render::glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    render::glActiveTexture(GL_TEXTURE0);
    const GLuint names[] = {target, texture};
    glDeleteTextures(2, names);
    // The tables would otherwise keep the names of deleted textures, which GL may hand out again
    // for other textures.
    render::renderTargets[0] = 0;
    assets::manifestTextures[2] = 0;
}

TEST_F(ObjectDrawing, UniformsBeyondTheTracksGetZeroAndUniformTenIsTheSwayTime) {
    std::string fragment = "uniform float u0,u1,u2,u3,u4,u5,u6,u7,u8,u9,u10,u11,u12;\nvoid main() { gl_FragColor = vec4(";
    // Summing all thirteen keeps each of them active. A uniform the shader does not use may be
    // dropped by the compiler and would then have no location.
    for (int i = 0; i <= 12; ++i) fragment += "u" + std::to_string(i) + (i < 12 ? " + " : "");
    fragment += "); }\n";
    scene_test::makeProgram(2, "thirteen", scene_test::plainVertexShader, fragment);
    ASSERT_EQ(assets::shaderPrograms[2].uniforms.count, 13);
    const GLuint program = assets::shaderPrograms[2].program;
    const GLint u12 = render::glGetUniformLocation(program, "u12");
    render::glUseProgram(program);
    // Setting a uniform acts on the current program, hence the bind around it. Starting from 5
    // proves that the zero read later was written by the draw and is not the default.
    render::glUniform1f(u12, 5.0f);
    render::glUseProgram(0);

    scene::SceneObject& o = quad(2, 1, 1, 1);
    o.kind = 3; // a tube, whose sway time track 23 also feeds uniform 10
    o.shader = 3;
    // Treated as a tube's sway time, this value would become 0.125 * 256 = 32, so the check below
    // tells the two paths apart.
    setConstant(o.track(ObjectTrack::uniform10), 0.125f);
    testing::internal::CaptureStderr();
    scene::drawObject(2, 0, 0.5f, 0);
    // The second draw meets the same trackless uniforms, and the count below shows that it adds no
    // second message.
    scene::drawObject(2, 0, 0.5f, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(render::shapeParameter, 0.125f); // not times 256: the uniform replaced it
    GLfloat value = -1;
    render::glGetUniformfv(program, u12, &value);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(scene_test::count(err, "scene: shader 3 ("), 1) << err;
    EXPECT_NE(err.find("have no track"), std::string::npos) << err;
}

TEST_F(ObjectDrawing, BlendFactorsAreSourceAlphaUnlessTheCallerKeepsItsOwn) {
    struct Case {
        int keepBlend;
        int red; // a white quad of alpha 0.5 in the blended pass over black
    };
    const Case cases[] = {{0, 128}, {1, 255}};
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // These factors ignore alpha and copy the source, so the two cases differ: source alpha
        // turns white at 0.5 over black into 128, while keeping the caller's factors gives 255.
        glBlendFunc(GL_ONE, GL_ZERO);
        scene::SceneObject& o = quad(3, 1, 1, 1, 0.5f);
        o.passMode = {0, 3};
        scene::drawObject(3, 0, 0.5f, c.keepBlend);
        EXPECT_NEAR(centre()[0], c.red, 2) << c.keepBlend;
    }
}

TEST_F(ObjectDrawing, SwitchesApplyWhileDrawnAndEverythingIsRestored) {
    const GLuint red = solidTexture(255, 0, 0);
    assets::manifestTextures[0] = red;
    assets::textureCount = 1;
    // With light 0 giving no ambient or diffuse light, the lit case shows just the global ambient
    // of 0.2 on a white object: 0.2 * 255 = 51.
    const GLfloat none[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glEnable(GL_LIGHT0);
    // The tracked material is chosen before tracking is enabled, because enabling it copies the
    // current colour into the chosen parameters at once.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    struct Case {
        int32_t lighting, texturing;
        int r, g, b;
    };
    const Case cases[] = {
        {2, 0, 255, 255, 255}, // any value but 1 is off
        {1, 0, 51, 51, 51},    // lit by nothing but the scene ambient of 0.2
        {0, 1, 255, 0, 0},     // the opaque pass draws with the texture bound before it
    };
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The texture, blending and colour set here are the caller's state. The texture feeds the
        // textured case, while blending and the half green must be found unchanged after the draw.
        glBindTexture(GL_TEXTURE_2D, red);
        glEnable(GL_BLEND);
        glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
        scene::SceneObject& o = quad(4, 1, 1, 1);
        o.model = 7;
        o.lighting = c.lighting;
        o.texturing = c.texturing;
        o.culling = 1; // the quad faces the eye: still drawn
        scene::drawObject(4, 0, 0.5f, 0);
        EXPECT_TRUE(near(centre(), c.r, c.g, c.b)) << c.lighting << " " << c.texturing << ": " << int(centre()[0]) << ","
                                                   << int(centre()[1]) << "," << int(centre()[2]);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[1], 0.5f);
    }
    // The cases ran with these two enabled, and they would change the colours of later tests in
    // the same context.
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_MATERIAL);
    glDeleteTextures(1, &red);
    assets::manifestTextures[0] = 0;
}

TEST_F(ObjectDrawing, ReferencesNamingNothingLoadedDrawWithoutItAndAreReportedOnce) {
    scene_test::makeProgram(0, "probe2", scene_test::plainVertexShader,
                            "uniform sampler2D picture;\n"
                            "void main() { gl_FragColor = texture2D(picture, vec2(0.5)) + vec4(0.0, 0.0, 1.0, 1.0); }\n");
    const GLuint green = solidTexture(0, 255, 0);
    assets::manifestTextures[0] = green;
    assets::textureCount = 1;
    // The probe adds full blue to its sample, so a missing texture gives blue alone and green
    // texture 0 gives cyan. Without a program, a missing pass texture leaves the quad plain white.
    struct Case {
        const char* what;
        int32_t shader;
        std::array<int32_t, 2> passTexture;
        float sampler;
        const char* message; // nullptr: nothing reported
        int r, g, b;
    };
    // Sampler values are truncated toward zero before lookup, so -9.5 is reported as -9, one past
    // the last render target reference, and 0.5 selects manifest texture 0.
    const Case cases[] = {
                // Without a program the pass texture (manifest texture 0) is bound and drawn.
        {"shader beyond the loaded ones", 9, {0, 0}, 0, "shader 9 names no loaded program (1 loaded)", 0, 255, 0},
        {"negative shader", -4, {0, 0}, 0, "shader -4 names no loaded program", 0, 255, 0},
        {"pass texture beyond the manifest", 0, {40, 0}, 0, "pass texture 40 names nothing loaded", 255, 255, 255},
        {"pass texture beyond the render targets", 0, {-20, 0}, 0, "pass texture -20 names nothing loaded", 255, 255,
         255},
        {"the reset reference", 0, {0, 0}, 0, nullptr, 0, 255, 0},
        {"sampler beyond the manifest", 1, {0, 0}, 50, "sampler picture value 50 names no loaded texture", 0, 0, 255},
        {"sampler beyond the render targets", 1, {0, 0}, -9.5f, "sampler picture value -9 names no render target", 0,
         0, 255},
        {"sampler in range", 1, {0, 0}, 0.5f, nullptr, 0, 255, 255},
    };
    // Each row takes a new object number, so its message can be counted by its own prefix.
    // Starting at 10 keeps clear of the objects used by the other tests here.
    int j = 10;
    for (const auto& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT);
        scene::SceneObject& o = quad(j, 1, 1, 1);
        o.texturing = 1;
        o.passMode = {3, 0};
        o.shader = c.shader;
        o.passTexture = c.passTexture;
        setConstant(o.track(ObjectTrack::uniform0), c.sampler);
        // Both draws fall inside one capture, so a count of one shows that the repeat stayed
        // silent.
        testing::internal::CaptureStderr();
        scene::drawObject(j, 0, 0.5f, 0);
        scene::drawObject(j, 0, 0.5f, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_EQ(scene_test::count(err, "scene: scene 0 object " + std::to_string(j) + ": "), 1) << c.what << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.what;
        }
        EXPECT_TRUE(near(centre(), c.r, c.g, c.b))
            << c.what << ": " << int(centre()[0]) << "," << int(centre()[1]) << "," << int(centre()[2]);
        ++j;
    }
    glDeleteTextures(1, &green);
    assets::manifestTextures[0] = 0;
}

// The first two calls put the object index just past the end and below zero, and the third does
// the same for the scene index. All three share a single report, and the centre pixel stays black.
TEST_F(ObjectDrawing, ObjectOutsideTheTablesDrawsNothing) {
    testing::internal::CaptureStderr();
    scene::drawObject(64, 0, 0.5f, 0);
    scene::drawObject(-1, 0, 0.5f, 0);
    scene::drawObject(0, 64, 0.5f, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene_test::count(err, "outside the tables"), 1) << err;
    EXPECT_EQ(centre()[0], 0);
}

} // namespace
