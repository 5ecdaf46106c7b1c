/*
 * Tests the shader side of the assets from the bottom up: the prefix comparison, the uniform scan,
 * reading source files, the check on log paths, and at last whole programs built with real GL. The
 * scan takes a table and returns it with a file's declarations appended, so a program's table is
 * the fragment file's entries followed by the vertex file's. Building goes through a slot of the
 * global shaderPrograms array, whose paths must be set before setUP runs. Saving a log afterwards
 * reads the same slot.
 */
#include "assets/shader_programs.h"
#include "assets_test_support.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using assets::UniformTable;
using assets_test::ScratchFolder;
using Entries = std::vector<std::pair<std::string, std::string>>; // (type, name)

// Reads just the first count rows, since rows past count are not part of the table. Type and name
// at the same index belong together.
Entries entriesOf(const UniformTable& table) {
    Entries out;
    for (int i = 0; i < table.count; ++i) out.emplace_back(table.types[size_t(i)].data(), table.names[size_t(i)].data());
    return out;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, which then fails the caller's checks on the content.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whichever text ends first ends the comparison, so an empty text matches anything. This is why
// the scan stops at main() and main(void), but also at a lone m; m; does not match, as its second
// character differs from the a of main.
TEST(PrefixEquals, ComparesUpToTheShorterText) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"main(", "main(", 1}, {"main()", "main(", 1}, {"main(void)", "main(", 1}, {"main", "main(", 1},
        {"m", "main(", 1},     {"", "main(", 1},       {"abc", "", 1},             {"mainly", "main(", 0},
        {"man", "main(", 0},   {"xmain(", "main(", 0}, {"m;", "main(", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::prefixEquals(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// One source file scanned on its own: what a shader author may write and what it yields.
TEST(UniformScan, DeclarationRules) {
    // The scan works on white-space tokens, not on GLSL grammar. After the word uniform come a
    // type token and a name token, and names are split at separators within that one token: "a,
    // b;" gives a alone, because "b;" is already the next token.
    const struct {
        const char* name;
        const char* text;
        // Rows in the order they were declared. In "a,,,b;" the first two separators close a, and
        // the third closes an empty name that still takes a row.
        Entries expected;
    } cases[] = {
        {"three samplers joined by commas", "uniform sampler2D depthpacked,normal,color;\nvoid main() {}\n",
         {{"sampler2D", "depthpacked"}, {"sampler2D", "normal"}, {"sampler2D", "color"}}},
        {"the renderer's own uniform", "uniform int AO_ENABLED;\nuniform float k;\nvoid main(){}", {{"float", "k"}}},
        {"comma and space keep only the first name", "uniform float a, b;\nvoid main(){}", {{"float", "a"}}},
        {"uniforms after main are not seen", "void main() { }\nuniform float late;\n", {}},
        {"main with a space before its parentheses", "uniform float x;\nvoid main ( ) {}\nuniform float y;",
         {{"float", "x"}}},
        {"main with a parameter list", "uniform float x;\nvoid main(void) {}\nuniform float y;", {{"float", "x"}}},
        {"a stand-alone m ends the scan", "uniform float x;\nfloat m = 1.0;\nuniform float y;\nvoid main(){}",
         {{"float", "x"}}},
        {"words that only start like main do not", "uniform float x;\nvec2 map;\nuniform int mainly;\nvoid main(){}",
         {{"float", "x"}, {"int", "mainly"}}},
        {"a name token that is a beginning of main ends the scan", "uniform float ma\nuniform float y;\n", {}},
        {"two separators end one name", "uniform vec3 a,,b;;\nvoid main(){}", {{"vec3", "a"}, {"vec3", "b"}}},
        {"a third separator ends an empty name", "uniform vec3 a,,,b;\nvoid main(){}",
         {{"vec3", "a"}, {"vec3", ""}, {"vec3", "b"}}},
        {"a name without a separator adds nothing and its type is overwritten",
         "uniform float x\nuniform int y;\nvoid main(){}", {{"int", "y"}}},
        {"line breaks and tabs are white space", "uniform\r\n\tfloat\r\n\tgain;\r\nvoid main(){}", {{"float", "gain"}}},
        {"the scan ends at the end of the file", "uniform float a;\nuniform int b;\n", {{"float", "a"}, {"int", "b"}}},
        {"a file that ends inside a declaration", "uniform float a;\nuniform float", {{"float", "a"}}},
        {"an empty file", "", {}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        // The same file name is used for each case, so a failure is told apart by the case's name
        // and not by its path.
        const std::string path = folder.write("case.frag", c.text);
        testing::internal::CaptureStdout();
        // A fresh table is passed each time because the scan appends to what it is given.
        const UniformTable table = assets::read_uniforms_from_shader(path.c_str(), UniformTable{});
        // Ends the capture and drops the listing; the next pass could not start a capture while
        // this one is open.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(entriesOf(table), c.expected) << c.name;
    }
}

TEST(UniformScan, PrintsEachDeclarationAndNumbersItsNames) {
    ScratchFolder folder;
    // AO_ENABLED gets its UNIFORM and TYPE lines but no numbered line, the visible sign that it is
    // left out of the table.
    const std::string path = folder.write("s.frag", "uniform sampler2D depthpacked,normal,color;\nuniform int AO_ENABLED;\nvoid main(){}");
    testing::internal::CaptureStdout();
    assets::read_uniforms_from_shader(path.c_str(), UniformTable{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "UNIFORM:\n\tTYPE:\tsampler2D\n0 - depthpacked\n1 - normal\n2 - color\n"
              "UNIFORM:\n\tTYPE:\tint\n");
}

TEST(UniformScan, BoundsTheTableAndItsTexts) {
    ScratchFolder folder;
    std::string text;
    // Forty declarations against a limit of 32, so u0 to u31 fit and u32 to u39 have to be
    // dropped.
    for (int i = 0; i < 40; ++i) text += "uniform float u" + std::to_string(i) + ";\n";
    // Name and type are both 40 characters long, and each must be cut to 31.
    const std::string longName(40, 'n');
    const std::string longType(40, 't');
    const std::string many = folder.write("many.frag", text + "void main(){}");
    const std::string longer = folder.write("long.frag", "uniform " + longType + " " + longName + ";\nvoid main(){}");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    UniformTable table = assets::read_uniforms_from_shader(many.c_str(), UniformTable{});
    // A second file appended to a full table adds nothing and writes nothing past it.
    table = assets::read_uniforms_from_shader(many.c_str(), table);
    // Scanned into a table of its own, so the cuts are checked apart from the full table.
    const UniformTable cut = assets::read_uniforms_from_shader(longer.c_str(), UniformTable{});
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();

    // Checked with ASSERT so that the last row is not looked at unless the table is exactly full.
    ASSERT_EQ(table.count, assets::MaxUniforms);
    // Index 31 holding u31 shows that the first 32 names were kept, and that the second scan did
    // not overwrite the last row.
    EXPECT_STREQ(table.names[31].data(), "u31");
    EXPECT_NE(errors.find("more than 32 uniforms"), std::string::npos) << errors;
    ASSERT_EQ(cut.count, 1);
    EXPECT_EQ(std::string(cut.names[0].data()), longName.substr(0, 31));
    EXPECT_EQ(std::string(cut.types[0].data()), longType.substr(0, 31));
    EXPECT_NE(errors.find("longer than 31 characters"), std::string::npos) << errors;
}

TEST(UniformScan, AMissingFileLeavesTheTableAndSaysSo) {
    UniformTable table;
    // One row is filled by hand, standing for entries an earlier file has already added.
    table.count = 1;
    std::snprintf(table.names[0].data(), 32, "kept");
    testing::internal::CaptureStderr();
    const UniformTable after = assets::read_uniforms_from_shader("/nonexistent/demoplay.frag", table);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The table comes back as it was given. When two files are scanned in turn, a failure on the
    // second must not lose the names from the first.
    EXPECT_EQ(entriesOf(after), entriesOf(table));
    EXPECT_NE(errors.find("assets: /nonexistent/demoplay.frag:"), std::string::npos) << errors;
}

TEST(SourceFiles, ReadWholeFilesAndRefuseWhatCannotBeRead) {
    ScratchFolder folder;
    // CR LF pairs, a lone CR in the middle and one at the very end. The lines are 13, 3 and 3
    // bytes long and the tail is 8, which makes the 27 expected below.
    const std::string crlf = folder.write("crlf.vert", "void main()\r\n{\r\n}\r\nlone\rcr\r");
    const std::string empty = folder.write("empty.vert", "");
    EXPECT_EQ(assets::fileSizeBytes(crlf.c_str()), 27);
    // A folder has no usable size and gives -1 just as a missing file does.
    EXPECT_EQ(assets::fileSizeBytes(folder.path().c_str()), -1);
    EXPECT_EQ(assets::fileSizeBytes("/nonexistent/x.vert"), -1);

    ASSERT_TRUE(assets::readSourceFile(crlf.c_str(), assets::SourceBuffer::Vertex));
    // Each CR LF turns into LF while a lone CR stays, so 27 bytes on disk become 24 characters.
    // The CR at the end has no LF after it and is kept.
    EXPECT_EQ(assets::vertexSourceText, "void main()\n{\n}\nlone\rcr\r");
    // An empty file is a successful read of an empty text, which callers can tell from a failure
    // by the return value.
    ASSERT_TRUE(assets::readSourceFile(empty.c_str(), assets::SourceBuffer::Fragment));
    EXPECT_EQ(assets::fragmentSourceText, "");

    const std::string big = folder.path().string() + "/big.vert";
    // Grows a one-byte file to a single byte over the limit, the smallest size that has to be
    // refused, without writing megabytes from the test.
    std::filesystem::resize_file(folder.write("big.vert", "x"), size_t(assets::MaxSourceFileBytes) + 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(assets::readSourceFile("/nonexistent/x.vert", assets::SourceBuffer::Vertex));
    // The buffer still held the text of crlf.vert. A failed read has to clear it, or a later build
    // could compile the previous shader's source.
    EXPECT_EQ(assets::vertexSourceText, "");
    EXPECT_FALSE(assets::readSourceFile(big.c_str(), assets::SourceBuffer::Fragment));
    // On Linux a folder can be opened for reading like a file, so it has to be refused explicitly.
    EXPECT_FALSE(assets::readSourceFile(folder.path().c_str(), assets::SourceBuffer::Fragment));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("/nonexistent/x.vert: shader source cannot be opened"), std::string::npos) << errors;
    EXPECT_NE(errors.find("big.vert: shader source larger than 4 MiB"), std::string::npos) << errors;
    EXPECT_NE(errors.find(folder.path().string() + ": shader source cannot be opened"), std::string::npos) << errors;
}

TEST(WorkingFolderCheck, KeepsLogsInsideTheProduction) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "data");
    // data/out looks like a folder of the production but leads to /tmp. A check on the path's text
    // alone would accept data/out/a.log, so links have to be resolved.
    std::filesystem::create_directory_symlink("/tmp", folder.path() / "data" / "out");
    assets_test::WorkingFolder inside(folder.path());
    // Dots are resolved before judging: ./data/../a.log ends up inside, while data/../../a.log
    // climbs one level too far. Folders that do not exist yet are accepted, and an empty path is
    // refused.
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"data/a.frag.log", true}, {"./data/../a.log", true},   {"new/dir/a.log", true},
        {"../a.log", false},       {"data/../../a.log", false}, {"/tmp/a.log", false},
        {"data/out/a.log", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::insideWorkingFolder(c.path), c.inside) << c.path;
}

// Building programs needs the real GL.
class ShaderPrograms : public testing_support::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        assets_test::loadEntryPoints();
    }
    // Stores the paths and runs setUP on the files' texts, as the manifest does.
    std::string build(int slot, const std::string& vertexPath, const std::string& fragmentPath, std::string* errors = nullptr) {
        // setUP is handed texts and a slot number but no paths, so the paths must be in the slot
        // first: the uniform scan reads the files through them, and the error lines name them.
        assets::ShaderProgram& p = assets::shaderPrograms[size_t(slot)];
        std::snprintf(p.vertexPath.data(), p.vertexPath.size(), "%s", vertexPath.c_str());
        std::snprintf(p.fragmentPath.data(), p.fragmentPath.size(), "%s", fragmentPath.c_str());
        // EXPECT and not ASSERT, because googletest's fatal checks can be used only in functions
        // that return void.
        EXPECT_TRUE(assets::readSourceFile(vertexPath.c_str(), assets::SourceBuffer::Vertex));
        EXPECT_TRUE(assets::readSourceFile(fragmentPath.c_str(), assets::SourceBuffer::Fragment));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        assets::setUP(assets::vertexSourceText.c_str(), assets::fragmentSourceText.c_str(), slot);
        // The error capture is ended even when the caller did not ask for the errors; otherwise
        // the next build would abort on an open capture.
        const std::string err = testing::internal::GetCapturedStderr();
        if (errors) *errors = err;
        return testing::internal::GetCapturedStdout();
    }
};

// shared_gain is declared in both stages to show how the table treats a name that occurs twice.
const char* const plainVertex = "uniform float scale;\nuniform float shared_gain;\n"
                                "void main() { gl_Position = ftransform() * scale * shared_gain; }\n";
const char* const plainFragment = "uniform sampler2D tex;\nuniform float shared_gain;\n"
                                  "void main() { gl_FragColor = texture2D(tex, vec2(0.5)) * shared_gain; }\n";

TEST_F(ShaderPrograms, BuildsTheProgramAndReadsTheFragmentFileFirst) {
    ScratchFolder folder;
    const std::string vs = folder.write("a.vert", plainVertex);
    const std::string fs = folder.write("a.frag", plainFragment);
    std::string errors;
    const std::string out = build(3, vs, fs, &errors);
    const assets::ShaderProgram& p = assets::shaderPrograms[3];
    // The scan does not merge duplicates, so shared_gain is listed once for each file. To GL it is
    // still a single uniform with one location.
    EXPECT_EQ(entriesOf(p.uniforms),
              (Entries{{"sampler2D", "tex"}, {"float", "shared_gain"}, {"float", "scale"}, {"float", "shared_gain"}}));
    // The ...DONE after the fragment scan closes that step, and the vertex file's declarations
    // follow without a closing line of their own.
    EXPECT_EQ(out, "\t setUP(vs,fs)...DONE\n\t read_uniforms_from_shader(fs)"
                   "UNIFORM:\n\tTYPE:\tsampler2D\n0 - tex\nUNIFORM:\n\tTYPE:\tfloat\n0 - shared_gain\n...DONE\n"
                   "UNIFORM:\n\tTYPE:\tfloat\n0 - scale\nUNIFORM:\n\tTYPE:\tfloat\n0 - shared_gain\n");
    EXPECT_EQ(errors, "");
    GLint linked = 0;
    render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // GL returns -1 for a name that is not active in the linked program, so 0 or more means the
    // uniform is really in use.
    EXPECT_GE(render::glGetUniformLocation(p.program, "shared_gain"), 0);

    // The program really draws: a white texture scaled by the uniform.
    render::glUseProgram(p.program);
    // glUniform1f writes to the program in use, so glUseProgram has to come first. The vertex
    // shader multiplies all four components by 1.0 x 0.5, w included; the divide by w cancels this
    // and the quad still fills the view. Left at its initial 0, scale would collapse the quad.
    render::glUniform1f(render::glGetUniformLocation(p.program, "scale"), 1.0f);
    render::glUniform1f(render::glGetUniformLocation(p.program, "shared_gain"), 0.5f);
    const unsigned char white[4] = {255, 255, 255, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glViewport(0, 0, Width, Height);
    // ftransform applies both matrices, so with identity in each the corners at -1 and 1 are the
    // edges of the view.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // On a black background a quad that was not drawn reads 0, far from the value expected.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    render::glUseProgram(0);
    const auto pixel = testing_support::readPixel(Width / 2, Height / 2);
    // White times 0.5 is 127.5 of 255; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(pixel[0], 128, 2);
    glDeleteTextures(1, &texture);
}

TEST_F(ShaderPrograms, ReportsFailuresAndSavesTheLogInsideTheProduction) {
    ScratchFolder folder;
    folder.write("prod/shaders/ok.vert", plainVertex);
    folder.write("prod/shaders/ok.frag", plainFragment);
    folder.write("prod/shaders/bad.frag", "uniform float x;\nvoid main() { gl_FragColor = undefined_thing; }\n");
    // Lies beside prod, not in it, so it can be read as a source while its log would land outside
    // the working folder.
    folder.write("other/bad.frag", "void main() { gl_FragColor = nope; }\n");
    assets_test::WorkingFolder inside(folder.path() / "prod");

    std::string errors;
    build(5, "shaders/ok.vert", "shaders/bad.frag", &errors);
    EXPECT_NE(errors.find("assets: shaders/bad.frag: fragment shader does not compile: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("does not link"), std::string::npos) << errors;
    // Exactly two line ends, one for the compile failure and one for the link failure that follows
    // from it, so a driver message must not spread over several lines.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << "one line per failure: " << errors;
    // The table is discovered from the files whatever the driver says.
    EXPECT_EQ(entriesOf(assets::shaderPrograms[5].uniforms),
              (Entries{{"float", "x"}, {"float", "scale"}, {"float", "shared_gain"}}));

    EXPECT_TRUE(assets::saveShaderLog(5));
    // The log's name is the fragment path with .log added, placed next to the shader file.
    const std::string log = readText("shaders/bad.frag.log");
    // rfind with position 0 tests for a beginning: the file has to open with the fragment section,
    // and the program section is looked for further down.
    EXPECT_EQ(log.rfind("fragment shader shaders/bad.frag:\n", 0), 0u) << log;
    EXPECT_NE(log.find("undefined_thing"), std::string::npos) << log;
    EXPECT_NE(log.find("program of shaders/bad.frag:\n"), std::string::npos) << log;

    // A fragment file outside the production folder gets its log on no disk, only a line.
    build(6, "shaders/ok.vert", "../other/bad.frag");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(assets::saveShaderLog(6));
    errors = testing::internal::GetCapturedStderr();
    // Checked on disk as well as through the return value, since a refusal must leave no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other" / "bad.frag.log"));
    EXPECT_EQ(errors, "assets: ../other/bad.frag.log: shader log path leaves the production folder, log not written\n");
}

TEST_F(ShaderPrograms, ASuccessfulBuildWritesNoEmptyLog) {
    ScratchFolder folder;
    folder.write("ok.vert", plainVertex);
    folder.write("ok.frag", plainFragment);
    assets_test::WorkingFolder inside(folder.path());
    build(7, "ok.vert", "ok.frag");
    // Drivers may leave a note on success; a log is written only when there is one.
    const bool written = assets::saveShaderLog(7);
    // Holds with either kind of driver. The folder is new, so a log found in it can come only from
    // this run, and the return value has to agree with it.
    EXPECT_EQ(written, std::filesystem::exists("ok.frag.log"));
}

// Shaders written by others for old desktop GL, with the tables worked out by reading them.
TEST_F(ShaderPrograms, RealShaderPairs) {
    const std::string dir = "/usr/share/games/scorched3d/data/shaders/";
    // The shaders come from a package that may be absent, so the test skips itself instead of
    // failing there.
    if (!std::filesystem::exists(dir + "land.fshader")) GTEST_SKIP() << "scorched3d-data is not installed";
    // Each table lists the fragment file's uniforms before the vertex file's, as setUP scans them.
    const struct {
        const char* vertex;
        const char* fragment;
        Entries expected;
    } cases[] = {
        {"land.vshader", "land.fshader",
         {{"sampler2DShadow", "shadow"}, {"sampler2D", "mainmap"}, {"sampler2D", "detailmap"},
          {"sampler2D", "arenamap"}, {"float", "showarena"}}},
        {"watersimple.vshader", "watersimple.fshader",
         {{"sampler2D", "tex_reflection"}, {"sampler2DShadow", "tex_shadow"}, {"float", "use_shadow"},
          {"vec3", "viewpos"}, {"vec3", "upwelltop"}, {"vec3", "upwellbot"}, {"vec3", "upwelltopbot"}}},
        {"water.vshader", "water.fshader",
         {{"sampler2D", "tex_normal"}, {"sampler2D", "tex_reflection"}, {"sampler2D", "tex_foamamount"},
          {"vec3", "landscape_size"}, {"sampler2DShadow", "tex_shadow"}, {"float", "transparency"},
          {"vec3", "landfoam"}, {"vec3", "viewpos"}, {"vec3", "upwelltop"}, {"vec3", "upwellbot"},
          {"vec3", "upwelltopbot"}, {"vec3", "noise_xform_0"}, {"vec3", "noise_xform_1"}}},
    };
    // Slots from 10 up keep these programs apart from those built in slots 3, 5, 6 and 7 by the
    // tests above.
    int slot = 10;
    for (const auto& c : cases) {
        build(slot, dir + c.vertex, dir + c.fragment);
        EXPECT_EQ(entriesOf(assets::shaderPrograms[size_t(slot)].uniforms), c.expected) << c.fragment;
        // Shows only that a program object was made. Whether the driver linked it is not checked,
        // because the table comes from the files alone.
        EXPECT_NE(assets::shaderPrograms[size_t(slot)].program, 0u);
        ++slot;
    }
}

} // namespace
