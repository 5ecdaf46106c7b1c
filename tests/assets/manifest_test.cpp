/*
 * Checks the manifest loader by writing small production folders to scratch space, loading them
 * from inside and comparing what the load printed and left behind. A manifest is a run of tokens
 * split by white space: a label, a count and that many paths for textures, for models and for
 * shader pairs, then a label and the music path. The fixture captures both output streams round
 * one load, and the tests then read the global tables in `assets` and `models`, which hold the
 * result of the latest load. Each check therefore has to come before the next load.
 */
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "assets_test_support.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"
#include "models/recipe.h"
#include "render/random.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using assets_test::ScratchFolder;
using assets_test::WorkingFolder;

// A 2 x 2 RGBA PNG.
const std::vector<unsigned char> tinyPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00,
    0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x0c, 0x81, 0x34, 0x18, 0x00,
    0x00, 0x49, 0xc8, 0x09, 0xf7, 0xf9, 0xab, 0xb6, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
    0x42, 0x60, 0x82,
};

struct Output {
    std::string out;
    std::string err;
};

// Loading creates textures, shader programs and display lists, so these tests run on the GL
// fixture, not as plain tests.
class Manifest : public testing_support::GLTest {
protected:
    // The base set-up is called by hand because this override hides it, and it goes first because
    // looking up GL functions depends on the context.
    void SetUp() override {
        GLTest::SetUp();
        assets_test::loadEntryPoints();
    }
    // GoogleTest allows one active capture per stream, so both are ended here before returning; a
    // capture left open would abort the next call.
    Output load(const char* path) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        assets::loadManifest(path);
        Output o;
        o.err = testing::internal::GetCapturedStderr();
        o.out = testing::internal::GetCapturedStdout();
        return o;
    }
    // Writes data.txt with `text` into a fresh production folder and loads it from there.
    Output loadText(const ScratchFolder& folder, const std::string& text) {
        // The manifest is written through the folder object, before the working directory changes.
        // `inside` lives until the result has been built, so relative paths in the text, such as
        // data/tex/a.png, resolve against the scratch folder during the whole load.
        folder.write("data/data.txt", text);
        WorkingFolder inside(folder.path());
        return load("data/data.txt");
    }
};

// The fragment file's uniforms are stored before the vertex file's: tex is 0, glow is 1 and wave
// is 2. AO_ENABLED is declared too, but takes no slot, so the table ends with 3 entries.
const char* const vertexSource = "uniform float wave;\nvoid main() { gl_Position = ftransform() * wave; }\n";
const char* const fragmentSource = "uniform sampler2D tex,glow;\nuniform int AO_ENABLED;\n"
                                   "void main() { gl_FragColor = texture2D(tex, vec2(0.0)) + texture2D(glow, vec2(0.0)); }\n";

// Only a.png and the two shader files exist. The second texture and all five models are absent on
// purpose, to show that a file that cannot be opened does not stop the entries after it.
TEST_F(Manifest, LoadsEveryAssetInOrderWithItsProgressLines) {
    ScratchFolder folder;
    folder.writeBytes("data/tex/a.png", tinyPng);
    folder.write("data/s.vert", vertexSource);
    folder.write("data/s.frag", fragmentSource);
    render::seedRandom(7);
    const Output o = loadText(folder, "Textures: 2\n data/tex/a.png data/tex/missing.png\n"
                                      "Models: 5 data/m0.e3d data/m1.h data/m2.H data/m3.xh data/m4h\n"
                                      "Shaders: 1 data/s.vert data/s.frag\nMusic: data/music.ogg trailing words are never read\n");
    // Drawn straight after the load, before anything else can advance the generator, so it shows
    // how many draws the load used.
    const int afterLoad = render::nextRandom();
    // The whole text is compared, so wording, order and blank lines all count. DONE is printed for
    // absent files as well; the problem itself goes to stderr.
    EXPECT_EQ(o.out, "Texture names loaded...\n"
                     "#0 - Loading texture from image - data/tex/a.png - DONE!\n"
                     "#1 - Loading texture from image - data/tex/missing.png - DONE!\n"
                     "\n---------------------\nModels in data.txt: 5\n"
                     "#0 - Loading .E3D model - data/m0.e3d - DONE!\n"
                     "#1 - Loading .H (exported by from Blender) - data/m1.h - DONE!\n"
                     "#2 - Loading .H (exported by from Blender) - data/m2.H - DONE!\n"
                     "#3 - Loading .E3D model - data/m3.xh - DONE!\n"
                     "#4 - Loading .E3D model - data/m4h - DONE!\n"
                     "\n---------------------\nShaders in data.txt: 1\n"
                     "#0 - Loading Vertex Shader - data/s.vert - DONE!\n"
                     "#0 - Compiling Vertex and Fragment Shader\t setUP(vs,fs)...DONE\n"
                     "\t read_uniforms_from_shader(fs)UNIFORM:\n\tTYPE:\tsampler2D\n0 - tex\n1 - glow\n"
                     "UNIFORM:\n\tTYPE:\tint\n...DONE\nUNIFORM:\n\tTYPE:\tfloat\n0 - wave\n - DONE!\n"
                     "#0 - Saving Shader Output Log - DONE!\n");
    EXPECT_NE(o.err.find("data/tex/missing.png: cannot open (No such file or directory); texture 0"), std::string::npos) << o.err;

    // One draw is discarded before anything else (missing models draw nothing).
    render::seedRandom(7);
    // Matches the one draw made by the load. afterLoad was the second value after seed 7, so it
    // must equal the second value here.
    render::nextRandom();
    EXPECT_EQ(afterLoad, render::nextRandom());

    // The count is of manifest entries, not of textures that loaded: the absent file still holds
    // index 1, with texture name 0, so later indices do not shift.
    EXPECT_EQ(assets::textureCount, 2);
    ASSERT_NE(assets::manifestTextures[0], 0u);
    EXPECT_EQ(assets::manifestTextures[1], 0u);
    glBindTexture(GL_TEXTURE_2D, assets::manifestTextures[0]);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
    // Loading must leave texturing switched off, whatever it bound or enabled on the way.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    EXPECT_EQ(assets::modelCount, 5);
    // hSlot numbers the H models among themselves: m1 gets 0 and m2 gets 1, while E3D models hold
    // -1. m3.xh and m4h end in h but have no dot right before it, so they count as E3D.
    const struct {
        models::ModelKind kind;
        int hSlot;
    } slots[] = {{models::ModelKind::E3D, -1}, {models::ModelKind::H, 0}, {models::ModelKind::H, 1},
                 {models::ModelKind::E3D, -1}, {models::ModelKind::E3D, -1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(models::modelTable.slots[size_t(i)].kind, slots[i].kind) << i;
        EXPECT_EQ(models::modelTable.slots[size_t(i)].hSlot, slots[i].hSlot) << i;
        EXPECT_STREQ(assets::modelPaths[size_t(i)].data(),
                     (std::string("data/m") + char('0' + i) + (i == 0 ? ".e3d" : i == 1 ? ".h" : i == 2 ? ".H" : i == 3 ? ".xh" : "h")).c_str());
    }

    ASSERT_EQ(assets::shaderCount, 1);
    const assets::ShaderProgram& p = assets::shaderPrograms[0];
    EXPECT_STREQ(p.vertexPath.data(), "data/s.vert");
    EXPECT_STREQ(p.fragmentPath.data(), "data/s.frag");
    EXPECT_NE(p.program, 0u);
    // Stops the test on a wrong count, since names[2] below means something only when three
    // uniforms were stored.
    ASSERT_EQ(p.uniforms.count, 3);
    EXPECT_STREQ(p.uniforms.names[2].data(), "wave");
    EXPECT_STREQ(assets::musicPath.data(), "data/music.ogg");
}

// The first two cases also show that a load replaces the last one's results: the counts go from 1
// back to 0.
TEST_F(Manifest, GrammarCases) {
    const struct {
        const char* name;
        const char* text;
        int textures, models, shaders;
        const char* music;
    } cases[] = {
        {"all on one line", "t 1 a.png m 1 b.e3d s 0 music c.ogg", 1, 1, 0, "c.ogg"},
        {"empty sections keep their label and count", "t 0 m 0 s 0 music c.ogg", 0, 0, 0, "c.ogg"},
        {"labels may be numbers", "5 0\n6 0\n7 0\n8 song.mod", 0, 0, 0, "song.mod"},
        {"tabs and CR LF are white space", "t\t1\r\na.png\r\nm 0\r\ns 0\r\nmusic\tx.ogg\r\n", 1, 0, 0, "x.ogg"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        const Output o = loadText(folder, c.text);
        EXPECT_EQ(assets::textureCount, c.textures) << c.name;
        EXPECT_EQ(assets::modelCount, c.models) << c.name;
        EXPECT_EQ(assets::shaderCount, c.shaders) << c.name;
        EXPECT_STREQ(assets::musicPath.data(), c.music) << c.name;
        // Looks for the manifest's name instead of empty stderr, because a.png does not exist in
        // the folder and may be reported under its own name.
        EXPECT_EQ(o.err.find("data/data.txt"), std::string::npos) << c.name << ": " << o.err;
    }
}

// Damaged manifests: what can be read loads, the tables are never overrun, and
// each problem is one line naming the manifest and the token.
TEST_F(Manifest, BoundsAndEarlyEnds) {
    // All 70 paths are really listed. The loader must read past the 6 it cannot store, or t64.png
    // would be taken for the models label and after.e3d would not be counted.
    std::string manyTextures = "t 70";
    for (int i = 0; i < 70; ++i) manyTextures += " t" + std::to_string(i) + ".png";
    std::string manyShaders = "t 0 m 0 s 33";
    for (int i = 0; i < 33; ++i) manyShaders += " v" + std::to_string(i) + ".vert f" + std::to_string(i) + ".frag";
    const std::string longPath(600, 'p');
    // `message` is what follows the manifest's name, and may be just the start of the line. Tokens
    // are numbered from 1 over the whole text: "t 3 a.png b.png" has four, so the absent path is
    // token 5 and two textures count. A shader pair cut in half is not counted.
    const struct {
        std::string name;
        std::string text;
        int textures, models, shaders;
        const char* music;
        std::string message;
    } cases[] = {
        {"more than 64 textures", manyTextures + " m 1 after.e3d s 0 music x.ogg", 64, 1, 0, "x.ogg",
         "token 2: texture count 70 is above 64, only the first 64 loaded"},
        {"more than 32 shader pairs", manyShaders + " music x.ogg", 0, 0, 32, "x.ogg",
         "token 6: shader pair count 33 is above 32, only the first 32 loaded"},
        {"negative count", "t -3 m 0 s 0 music x.ogg", 0, 0, 0, "x.ogg", "token 2: texture count -3 is negative, read as 0"},
        {"count that is not a number", "t one m 0 s 0 music x.ogg", 0, 0, 0, "x.ogg",
         "token 2: texture count 'one' is not a number, read as 0"},
        {"ends in the texture paths", "t 3 a.png b.png", 2, 0, 0, "",
         "ends early at token 5, where the texture path was expected; the rest is not loaded"},
        {"ends before the model count", "t 0 m", 0, 0, 0, "", "ends early at token 4, where the model count was expected; the rest is not loaded"},
        {"ends in a shader pair", "t 0 m 0 s 2 a.vert a.frag b.vert", 0, 0, 1, "",
         "ends early at token 10, where the fragment shader path was expected"},
        {"ends before the music path", "t 0 m 0 s 0 music", 0, 0, 0, "", "ends early at token 8, where the music path was expected; the rest is not loaded"},
        {"an empty manifest", "", 0, 0, 0, "", "ends early at token 1, where the texture label was expected"},
        {"a token longer than 511 characters", "t 1 " + longPath + " m 0 s 0 music x.ogg", 1, 0, 0, "x.ogg",
         "token 3 longer than 511 characters, cut"},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        const Output o = loadText(folder, c.text);
        EXPECT_EQ(assets::textureCount, c.textures) << c.name;
        EXPECT_EQ(assets::modelCount, c.models) << c.name;
        EXPECT_EQ(assets::shaderCount, c.shaders) << c.name;
        EXPECT_STREQ(assets::musicPath.data(), c.music) << c.name;
        EXPECT_NE(o.err.find("assets: data/data.txt: " + c.message), std::string::npos) << c.name << ":\n" << o.err;
    }
    // Reads the table left by the loop's last case, so the case with the long token must stay
    // last. Of its 600 characters, 511 are kept.
    EXPECT_EQ(std::string(assets::texturePaths[0].data()), longPath.substr(0, 511));
}

TEST_F(Manifest, AMissingManifestLoadsNothing) {
    ScratchFolder folder;
    WorkingFolder inside(folder.path());
    // Calls load directly, since loadText would create the manifest.
    const Output o = load("data/data.txt");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "assets: data/data.txt: manifest not read: cannot open (No such file or directory); nothing loaded\n");
    EXPECT_EQ(assets::textureCount, 0);
    EXPECT_EQ(assets::modelCount, 0);
    EXPECT_EQ(assets::shaderCount, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(Manifest, AShaderPairWithAMissingFileLeavesAnEmptySlot) {
    ScratchFolder folder;
    folder.write("ok.frag", fragmentSource);
    const Output o = loadText(folder, "t 0 m 0 s 1 missing.vert ok.frag music x.ogg");
    // The failed pair still counts and keeps its index, with program 0 and no uniforms.
    EXPECT_EQ(assets::shaderCount, 1);
    EXPECT_EQ(assets::shaderPrograms[0].program, 0u);
    EXPECT_EQ(assets::shaderPrograms[0].uniforms.count, 0);
    EXPECT_NE(o.err.find("assets: missing.vert: shader source cannot be opened"), std::string::npos) << o.err;
    // With a source absent, DONE follows the compiling line at once, without the setUP and uniform
    // lines that a complete pair prints.
    EXPECT_NE(o.out.find("#0 - Compiling Vertex and Fragment Shader - DONE!\n#0 - Saving Shader Output Log - DONE!\n"),
              std::string::npos)
        << o.out;
}

// 64 models each within their own weld limit took minutes to load: all the
// models of one manifest share one budget of weld work. The model whose weld
// passes what is left is not built, nor is any later one that needs more; one
// line names them; models without welds still build; the next load starts afresh.
TEST_F(Manifest, ModelsPastTheProductionsWeldWorkAreNotBuiltAndNamedInOneLine) {
    // A sphere large enough that a weld reaching everything compares every corner pair.
    const model_testing::Rec sphere = {4, {0, 1, 1, 1, 64, 40}};
    const model_testing::Rec weldAll = {11, {0, 1.0e30f}};
    // Built once only to learn the sphere's face count, so the budget below follows the real mesh.
    model_testing::build({sphere});
    const int64_t faces = models::workMeshes[0].faceCount;
    // Every pair of faces compares 3 x 3 corners. With 4 faces that is 6 pairs, or 54 comparisons.
    const int64_t perWeld = 9 * (faces * (faces - 1) / 2);
    ScratchFolder folder;
    const auto writeModel = [&](const char* name, const std::vector<model_testing::Rec>& records) {
        folder.writeBytes(name, models::writeE3D(model_testing::recipeFile(records)));
    };
    writeModel("data/w0.e3d", {sphere, weldAll});
    writeModel("data/w1.e3d", {sphere, weldAll});
    writeModel("data/plain.e3d", {sphere});
    writeModel("data/w2.e3d", {sphere, weldAll});
    writeModel("data/w3.e3d", {sphere, weldAll, weldAll});
    // Room for two and a half welds. w0 and w1 use two, plain needs none, and the half left is too
    // little for w2 or w3.
    models::setProductionWorkLimit(2 * perWeld + perWeld / 2);
    // The second round passes only if the load resets the work spent; otherwise w0 would already
    // find too little left.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        const Output o = loadText(folder, "Textures: 0\nModels: 5 data/w0.e3d data/w1.e3d data/plain.e3d data/w2.e3d "
                                          "data/w3.e3d\nShaders: 0\nMusic: data/music.ogg\n");
        // Compares the first line of stderr alone. The number in it is the built-in maximum, not
        // the lowered limit set above.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), "assets: data/data.txt: 2 models not built (drawn as nothing), past the work all models "
                                                          "together may spend (" +
                             std::to_string(models::MaxModelWorkPerProduction) +
                             " corner comparisons or voxel cells): data/w2.e3d, data/w3.e3d\n");
        const bool built[] = {true, true, true, false, false};
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(models::modelTable.slots[size_t(m)].displayList != 0, built[m]) << "model " << m;
            EXPECT_EQ(models::modelTable.slots[size_t(m)].triangleSoup.triangleCount != 0, built[m]) << "model " << m;
        }
        // Exactly two welds: the refused models add nothing to the total.
        EXPECT_EQ(models::productionWorkSpent(), 2 * perWeld);
    }
    // The limit is global and would carry over into later tests. The checks above are all EXPECT,
    // so a failed one still reaches this line.
    models::setProductionWorkLimit(models::MaxModelWorkPerProduction);
}

// The path must end in a dot followed by one h or H. ".h" alone is enough, while "a.hh" and a
// folder named dir.h are not.
TEST(ModelPaths, HModelRule) {
    const struct {
        const char* path;
        bool h;
    } cases[] = {{"a.h", true}, {"a.H", true}, {".h", true}, {"a.e3d", false}, {"ah", false},
                 {"a_h", false}, {"h", false},  {"", false},   {"a.hh", false}, {"dir.h/model", false}};
    for (const auto& c : cases) EXPECT_EQ(assets::isHModelPath(c.path), c.h) << c.path;
}

} // namespace
