// demotool as its users meet it: the command-line conventions of every
// command, check's uniform and clip-time findings on small productions, and
// the export of a .H model against the player's own drawing of that frame.
#include "models/h_model.h"
#include "support/gl_test.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// run() changes folder before it starts the tool, so this path has to be absolute to be found from
// there.
const std::string demotool = std::string(DEMOPLAY_BINARY_DIR) + "/tools/demotool";

// What one run left behind: the exit code and both output streams whole, kept apart so a test can
// tell a result from a complaint. A status of -1 means the command did not end by a normal exit.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Binary mode keeps line ends as the tool wrote them. A file that can't be opened reads as an
// empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, since ofstream makes none. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before a caller starts the tool on
// it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test an empty working folder and a way to run the tool in it. The process id in the
// folder's name keeps test programs that run at the same time apart; within one process TearDown
// deletes the folder before the next SetUp makes it again.
class Demotool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("demotool_test." + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments go through the shell, so a caller quotes what needs quoting. The cd makes
    // relative names such as m.h refer to files in dir, and input from /dev/null gives a command
    // that reads it an end of file instead of a wait. Each run overwrites the output files of the
    // one before.
    ToolRun run(const std::string& arguments) {
        const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
        const int raw = std::system(("cd " + dir.string() + " && " + demotool + " " + arguments + " >" + out + " 2>" +
                                     err + " </dev/null").c_str());
        // std::system returns a wait status, not the exit code, so the code has to be unpacked.
        // The output files are complete by now, because system waits for the command to end.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
    }

    fs::path dir;
};

// Text without a newline comes back whole: find gives npos, and substr takes that as "to the end".
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---- Conventions ----------------------------------------------------------------

TEST_F(Demotool, EveryCommandFollowsTheSameConventions) {
    // One face over three vertices in a single frame. The file must exist for the last row of the
    // table, where tempo is to report an unknown format and not a missing file.
    writeFile(dir / "m.h", "1,3,1, 0,0,0, 1,1,0, 2,0,1, 0,0,0, 1,0,0, 0,1,0,");
    struct Case {
        const char* args;
        int status;
        const char* first; // the first line of standard output (status 0) or of standard error
    };
    // Status 0 is for help and version, 2 for a mistake on the command line, and 1 for a proper
    // command whose input fails, as with the last two tempo rows. Help wins over an otherwise
    // complete command: "build src -o out -h" prints the usage and builds nothing. Option values
    // are tried both as "--scene 64" and as "--scene=0", and limits just past the edge: 64 where
    // 63 is the highest, -1 where 0 is the lowest.
    const Case cases[] = {
        {"--version", 0, "demotool 0.1.0"},
        {"-V", 0, "demotool 0.1.0"},
        {"version", 0, "demotool 0.1.0"},
        {"--help", 0, "usage: demotool COMMAND [ARGS...]"},
        {"-h", 0, "usage: demotool COMMAND [ARGS...]"},
        {"", 2, "usage: demotool COMMAND [ARGS...]"},
        {"bogus", 2, "demotool: unknown command 'bogus' (try --help)"},
        {"model --help", 0, "usage: demotool model decompile FILE.e3d > FILE.json"},
        {"model -h", 0, "usage: demotool model decompile FILE.e3d > FILE.json"},
        {"model export --help", 0, "usage: demotool model decompile FILE.e3d > FILE.json"},
        {"model", 2, "usage: demotool model decompile FILE.e3d > FILE.json"},
        {"model bogus", 2, "demotool: model: unknown subcommand 'bogus' (try --help)"},
        {"model export m.h", 2,
         "demotool: model export: expected models and one of --obj OUT.obj or --json OUT.json (try --help)"},
        {"model export m.h --obj", 2, "demotool: model export: --obj needs OUT.obj"},
        {"model export m.h --obj=a.obj --flat=1", 2, "demotool: model export: --flat takes no value"},
        {"model export m.h --obj a.obj --frame x", 2, "demotool: model export: --frame 'x': expected a number"},
        {"model export m.h --obj a.obj --bogus", 2, "demotool: model export: unknown option '--bogus' (try --help)"},
        {"model decompile", 2, "demotool: model decompile: expected one FILE.e3d (try --help)"},
        {"model compile a.json", 2, "demotool: model compile: expected FILE.json -o FILE.e3d (try --help)"},
        {"project --help", 0, "usage: demotool project decompile FILE.exp > FILE.json"},
        {"project state --help", 0, "usage: demotool project state FILE.exp --scene S --camera C --time T"},
        {"project state p.exp --scene 64 --camera 0 --time 0", 2, "demotool: project state: --scene '64': at most 63"},
        {"project state p.exp --scene=0 --camera=-1 --time=0", 2, "demotool: project state: --camera '-1': at least 0"},
        {"project state p.exp --scene 0 --time 0", 2,
         "demotool: project state: expected FILE.exp --scene S --camera C --time T (try --help)"},
        {"project compile a.json", 2, "demotool: project compile: expected FILE.json -o FILE.exp (try --help)"},
        {"check --help", 0, "usage: demotool check DIR"},
        {"check", 2, "demotool: check: expected one production folder DIR (try --help)"},
        {"check a b", 2, "demotool: check: expected one production folder DIR (try --help)"},
        {"particles --help", 0, "usage: demotool particles DIR --scene S --time T [--emitter E] [--camera C]"},
        {"particles . --scene 0 --time soon", 2, "demotool: particles: --time 'soon': expected a number"},
        {"particles . --scene 0 --time 0 --emitter 99", 2, "demotool: particles: --emitter '99': at most 9"},
        {"build --help", 0, "usage: demotool build SRC -o OUT [--watch]"},
        {"build src -o out -h", 0, "usage: demotool build SRC -o OUT [--watch]"},
        {"build", 2, "demotool: build: expected a source folder SRC and -o OUT (try --help)"},
        {"build src --watch", 2, "demotool: build: expected a source folder SRC and -o OUT (try --help)"},
        {"build src -o", 2, "demotool: build: -o needs OUT"},
        {"build src -o out --watch=yes", 2, "demotool: build: --watch takes no value"},
        {"build src -o out --bogus", 2, "demotool: build: unknown option '--bogus' (try --help)"},
        {"live --help", 0, "usage: demotool live SRC [-o OUT] [player options]"},
        {"live src --mode 64x36 -h", 0, "usage: demotool live SRC [-o OUT] [player options]"},
        {"live", 2, "demotool: live: expected a source folder SRC (try --help)"},
        {"live src --at 6 -o", 2, "demotool: live: -o needs OUT"},
        {"live --windowed src", 2,
         "demotool: live: unknown option '--windowed' (the player's options come after SRC; try --help)"},
        {"new --help", 0, "usage: demotool new DIR"},
        {"new -h", 0, "usage: demotool new DIR"},
        {"new", 2, "demotool: new: expected one folder DIR (try --help)"},
        {"new a b", 2, "demotool: new: expected one folder DIR (try --help)"},
        {"new --bogus a", 2, "demotool: new: unknown option '--bogus' (try --help)"},
        {"tempo --help", 0, "usage: demotool tempo FILE"},
        {"tempo", 2, "demotool: tempo: expected one music FILE (try --help)"},
        {"tempo a.ogg b.ogg", 2, "demotool: tempo: expected one music FILE (try --help)"},
        {"tempo missing.ogg", 1, "demotool: missing.ogg: file not found"},
        {"tempo m.h", 1, "demotool: m.h: unknown file format"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        // The status also decides the stream: usage that was asked for belongs on standard output,
        // while the same usage shown for a mistake belongs on standard error.
        EXPECT_EQ(firstLine(c.status == 0 ? r.out : r.err), c.first) << c.args;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.args;
        }
    }
    // These three names are the SRC, OUT and DIR arguments of the build, live and new rows. A
    // command that started work before it had checked its arguments would leave one of them in
    // dir.
    EXPECT_FALSE(fs::exists(dir / "src")) << "help and mistakes write nothing";
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

// ---- tempo ------------------------------------------------------------------------

// One line on standard output, nothing on standard error: scripts read it as it is.
TEST_F(Demotool, TempoPrintsOneLineForScripts) {
    const std::string music = std::string(DEMOPLAY_BINARY_DIR) + "/production/data/music.ogg";
    // Stops the test here, since without the music every later check would fail for a reason that
    // has nothing to do with tempo.
    ASSERT_TRUE(fs::exists(music)) << music << ": build the sample_production target first";
    const ToolRun r = run("tempo '" + music + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    double bpm = 0.0, origin = -1.0;
    char end = 0;
    // The final %c is what proves the text after the second number: sscanf would already count 2
    // with the " s" missing, and reaches 3 only if " s" matched and one more character follows.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf bpm, first beat at %lf s%c", &bpm, &origin, &end), 3) << r.out;
    EXPECT_EQ(end, '\n');
    // The first newline being the last character means there is just one. Empty output would
    // satisfy this too, as npos equals size() - 1 for size 0, but the scan above has ruled that
    // out.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    // Accepts about half a percent either way, 132.66 to 134.00, so an answer at half or double
    // the tempo fails.
    EXPECT_NEAR(bpm, 133.333, 0.67) << r.out;
    EXPECT_GE(origin, 0.0);
}

// ---- check: uniforms and clip times ------------------------------------------------

// A production of one shader pair and one second of silent music; the project
// from JSON. Returns the production folder.
fs::path makeProduction(const fs::path& root, const std::string& fragment, const std::string& projectJson) {
    writeFile(root / "data/s.vert", "void main() { gl_Position = ftransform(); }\n");
    writeFile(root / "data/s.frag", fragment);
    writeFile(root / "data/data.txt", "textures 0\nmodels 0\nshaders 1\ndata/s.vert data/s.frag\nmusic data/m.wav\n");
    // 44100 frames of 16-bit stereo silence.
    std::string wav = "RIFF";
    // Writes the low byte first whatever the host's byte order, as WAV requires: 44100 is 0xAC44
    // and becomes 44 AC 00 00.
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) wav += char((v >> (8 * k)) & 255); };
    auto u16 = [&](uint16_t v) { for (int k = 0; k < 2; ++k) wav += char((v >> (8 * k)) & 255); };
    // 44100 frames of two channels with two bytes each, 176400 bytes. At 44100 frames a second
    // that is the 1.000 s of music the clip-time findings quote.
    const uint32_t bytes = 44100 * 4;
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples.
    u32(36 + bytes);
    wav += "WAVEfmt ";
    // In order: chunk size, PCM, channels, frames per second, bytes per second, bytes per frame,
    // bits per sample.
    u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
    wav += "data";
    u32(bytes);
    wav += std::string(bytes, '\0');
    writeFile(root / "data/m.wav", wav);
    std::string error;
    // The parsed project is not returned but kept inside timeline, where the next call picks it up
    // to write, so the two must stay in this order. EXPECT is used because the ASSERT macros can't
    // stand in a function that returns a value.
    EXPECT_TRUE(timeline::projectFromJson(projectJson, error)) << error;
    EXPECT_TRUE(timeline::writeProjectFile((root / "data/demo.exp").c_str()));
    return root;
}

// Left open on purpose: each user appends its clips and then closes the list and the object with
// "]}".
const char* const OneScene = R"({"scenes": [{}], "clips": [)";

TEST_F(Demotool, CheckNamesEveryUniformATrackWouldMissAndEveryClipPastTheEnd) {
    // Clip times are in units of 3 minutes, so an end of 0.005 is 0.9 s, inside the one second of
    // music.
    const std::string clean = std::string(OneScene) + R"({"clipKind": "SceneView", "start": 0, "end": 0.005, "params": [0]}]})";
    // Tracks are numbered by what discovery finds, so one miss or one false find shifts every
    // later uniform. In "a, b" then "c", b is missed and c gets uniform1 instead of uniform2; a
    // commented-out "old" takes uniform0 and pushes a to uniform1. In the last case 0.004 units is
    // 0.72 s for both the Quit and the Clear, so a start equal to the Quit's already counts as too
    // late, and 20 units is 3600 s, 3599 past the end.
    const struct { const char* what; std::string fragment, project; std::vector<std::string> problems; } cases[] = {
        {"a clean production",
         "uniform float a;\nuniform int b;\nvoid main() { gl_FragColor = vec4(a * float(b)); }\n", clean, {}},
        {"a comment with the word main before the uniforms",
         "// the main colour\nuniform float a;\nvoid main() { gl_FragColor = vec4(a); }\n", clean,
         {"data/s.frag: line 2: uniform 'a' gets no track: discovery stops at 'main' on line 1"}},
        {"a comma list with a space",
         "uniform float a, b;\nuniform float c;\nvoid main() { gl_FragColor = vec4(a * b * c); }\n", clean,
         {"data/s.frag: line 1: uniform 'b' gets no track: discovery reads one name per declaration unless the names "
          "are joined by commas without spaces (\"a,b;\")",
          "data/s.frag: line 2: uniform 'c' is fed by track uniform1, not uniform2 as its place among the declarations "
          "says: 'b' (data/s.frag: line 1) was missed before it"}},
        {"a declaration in a comment",
         "/* uniform float old; */\nuniform float a;\nvoid main() { gl_FragColor = vec4(a); }\n", clean,
         {"data/s.frag: line 2: uniform 'a' is fed by track uniform1, not uniform0 as its place among the declarations "
          "says: discovery took 'old' from data/s.frag line 1, which declares no such uniform"}},
        {"a vector uniform",
         "uniform vec3 tint;\nvoid main() { gl_FragColor = vec4(tint, 1.0); }\n", clean,
         {"data/s.frag: line 1: uniform 'tint' (vec3) gets no track: tracks set float, int and sampler uniforms"}},
        {"a clip after the Quit and an hour-long clip",
         "void main() { gl_FragColor = vec4(1.0); }\n",
         std::string(OneScene) + R"({"clipKind": "Quit", "layer": 9, "start": 0.004, "end": 0.005, "params": []},
                                    {"clipKind": "Clear", "layer": 0, "start": 0.004, "end": 0.0045, "params": []},
                                    {"clipKind": "SceneView", "layer": 1, "start": 0, "end": 20, "params": [0]}]})",
         {"byte 44: clip 1: starts at 0.720 s, at or after the Quit clip 0's start (0.720 s); never shown",
          "clip 2: ends at 3600.000 s, 3599 s past the music's end (1.000 s): clip times are in units of 3 minutes of "
          "music (20 units is an hour)"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, p0, p1 and so on, so no file of an earlier case can
        // affect a later one.
        const fs::path root = makeProduction(dir / ("p" + std::to_string(n++)), c.fragment, c.project);
        const ToolRun r = run("check " + root.string());
        std::vector<std::string> lines;
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            // Clip lines carry the project's path; the rest name files inside the folder.
            const std::string tag = "timeline: " + root.string() + "/data/demo.exp: ";
            // The path holds the process id and changes with each run, so it is cut off to let the
            // fixed texts match. rfind with position 0 tests only the start of the line.
            if (line.rfind(tag, 0) == 0) line = line.substr(tag.size());
            // The tool's own "check: " lines are left out of the comparison; what remains are the
            // findings.
            if (line.rfind("check: ", 0) != 0) lines.push_back(line);
        }
        // Compares the whole list, so an extra finding, a missing one or a changed order fails.
        EXPECT_EQ(lines, c.problems) << r.out << r.err;
        EXPECT_EQ(r.status, c.problems.empty() ? 0 : 1);
    }
}

// ---- model export of .H models ----------------------------------------------------

// The OBJ's triangles: per corner a position, a texture coordinate and a normal.
struct ObjCorner {
    float p[3], t[2], n[3];
};
// Resolves the separate index lists of an OBJ into one entry per corner, in file order, so that
// entry k can be set against the k-th drawn vertex. It doesn't split polygons, and an index to a
// line not yet read makes at() throw.
std::vector<ObjCorner> objCorners(const std::string& text) {
    std::vector<std::array<float, 3>> v, vn;
    std::vector<std::array<float, 2>> vt;
    std::vector<ObjCorner> corners;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // The comma keeps both steps under the if: a zeroed entry is added, then the numbers are
        // read into it.
        if (kind == "v") v.push_back({}), words >> v.back()[0] >> v.back()[1] >> v.back()[2];
        if (kind == "vn") vn.push_back({}), words >> vn.back()[0] >> vn.back()[1] >> vn.back()[2];
        if (kind == "vt") vt.push_back({}), words >> vt.back()[0] >> vt.back()[1];
        if (kind != "f") continue;
        for (std::string corner; words >> corner;) {
            long a = 0, b = 0, c = 0;
            // A corner lacking any of the three indices is skipped and shows up later as a wrong
            // corner count.
            if (std::sscanf(corner.c_str(), "%ld/%ld/%ld", &a, &b, &c) != 3) continue;
            ObjCorner k{};
            // OBJ counts from 1, hence the - 1. An index of 0 wraps to a huge size_t, which at()
            // rejects.
            for (int i = 0; i < 3; ++i) k.p[i] = v.at(size_t(a - 1))[size_t(i)], k.n[i] = vn.at(size_t(c - 1))[size_t(i)];
            for (int i = 0; i < 2; ++i) k.t[i] = vt.at(size_t(b - 1))[size_t(i)];
            corners.push_back(k);
        }
    }
    return corners;
}

class DemotoolHExport : public testing_support::GLTest {};

// What the player draws, caught by GL's feedback mode (positions and texture
// coordinates as drawHModel sends them), against the exported OBJ.
TEST_F(DemotoolHExport, TheFrameIsThePlayersDrawingOfIt) {
    const fs::path dir = fs::temp_directory_path() / ("demotool_h_test." + std::to_string(getpid()));
    // Two faces sharing an edge, two frames: the second lifts one corner.
    const std::string model = "2,4,2,"
                              " 0,0,0, 1,1,0, 2,0,1,"
                              " 1,1,0, 3,1,1, 2,0,1,"
                              " 0,0,0, 1,0,0, 0,1,0, 1,1,0,"
                              " 0,0,0, 1,0,0, 0,1,0, 1,1,2,";
    writeFile(dir / "quad.h", model);
    const std::string path = (dir / "quad.h").string();
    // Slot 5 is used throughout: loaded here, drawn and read in the loop, cleared at the end.
    ASSERT_TRUE(models::loadHModel(5, path.c_str()));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    constexpr float Range = 4.0f; // the model lies well inside
    // Feedback reports vertices after clipping, and a cut polygon would come back with other
    // corners. With coordinates of at most 2 in a box of 4, nothing is cut.
    glOrtho(-Range, Range, -Range, Range, -Range, Range);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, 2, 2); // window x = object x / Range + 1
    for (const float frame : {0.0f, 0.5f, 1.0f}) {
        for (const bool flat : {false, true}) {
            SCOPED_TRACE(std::to_string(frame) + (flat ? " flat" : " averaged"));
            std::vector<GLfloat> feedback(4096);
            // The buffer has to be set before feedback mode is entered. Two triangles need 2 * (2
            // + 3 * 11) = 70 values, far below 4096.
            glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D_COLOR_TEXTURE, feedback.data());
            glRenderMode(GL_FEEDBACK);
            models::drawHModel(5, frame, flat ? 1 : 0);
            // Leaving feedback mode returns the number of values written, or a negative number if
            // the buffer overflowed; the assertion below rejects that as well as an empty drawing.
            const GLint values = glRenderMode(GL_RENDER);
            ASSERT_GT(values, 0);
            std::string args = "model export " + path + " --obj " + (dir / "out.obj").string() + " --frame " +
                               std::to_string(frame) + (flat ? " --flat" : "");
            const int raw = std::system((demotool + " " + args).c_str());
            ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << args;
            const std::vector<ObjCorner> corners = objCorners(readFile(dir / "out.obj"));
            // Polygon tokens: the token, the count, then x y z, r g b a, s t r q per vertex.
            std::vector<ObjCorner> drawn;
            // i advances inside the body, by 2 for the token and the count and by 11 per vertex,
            // so it lands on the next token.
            for (GLint i = 0; i < values;) {
                ASSERT_EQ(feedback[size_t(i)], GL_POLYGON_TOKEN);
                const int count = static_cast<int>(feedback[size_t(i) + 1]);
                i += 2;
                for (int k = 0; k < count; ++k, i += 11) {
                    ObjCorner c{};
                    // Undoes the projection and viewport: an x of 3 arrives as 3 / 4 + 1 = 1.75
                    // and returns as 0.75 * 4 = 3.
                    for (int a = 0; a < 2; ++a) c.p[a] = (feedback[size_t(i + a)] - 1.0f) * Range;
                    // Depth runs from 0 to 1, and glOrtho flips its sign: a z of 2 arrives as 0.25
                    // and returns as -(0.5 - 1) * 4 = 2.
                    c.p[2] = -(feedback[size_t(i + 2)] * 2.0f - 1.0f) * Range;
                    c.t[0] = feedback[size_t(i + 7)];
                    c.t[1] = feedback[size_t(i + 8)];
                    drawn.push_back(c);
                }
            }
            // Must be an ASSERT, as the loop below indexes both lists with the same k.
            ASSERT_EQ(corners.size(), drawn.size());
            const models::HModel& m = models::hModels[5];
            for (size_t k = 0; k < corners.size(); ++k) {
                // Positions went through the window transform and back and need some tolerance;
                // texture coordinates come through unchanged and are compared almost exactly.
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(corners[k].p[a], drawn[k].p[a], 1e-4f) << "corner " << k;
                for (int a = 0; a < 2; ++a) EXPECT_FLOAT_EQ(corners[k].t[a], drawn[k].t[a]) << "corner " << k;
                // The normal drawHModel sent for this corner, made unit length.
                const float* sent = flat ? &m.faceNormal[3 * (k / 3)] : &m.vertexNormal[3 * size_t(m.cornerVertex[k])];
                const float length = std::sqrt(sent[0] * sent[0] + sent[1] * sent[1] + sent[2] * sent[2]);
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(corners[k].n[a], sent[a] / length, 1e-5f) << "corner " << k;
            }
            // Corner 4 is vertex 3, which moves from z 0 to 2 and belongs only to the second face.
            // Corner 1 lies on the shared edge, so its normal blends both faces and must differ.
            // This guards against an export that agrees with the drawing only because neither
            // applies the frame or the averaging.
            if (frame == 1.0f && !flat) {
                EXPECT_FLOAT_EQ(corners[4].p[2], 2.0f) << "the second frame's lifted corner";
                EXPECT_NE(corners[1].n[2], corners[4].n[2]) << "averaged normals differ per vertex";
            }
        }
    }
    // Empties the slot, so the model doesn't stay loaded for later tests in this process.
    models::clearHModel(5);
    fs::remove_all(dir);
}

} // namespace
