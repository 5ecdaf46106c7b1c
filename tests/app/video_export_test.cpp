// Video export: the frame plan, the options, and real exports of a small
// production through the real ffmpeg, checked with ffprobe and against
// headless captures of the same frames.
#include "app/command_line.h"
#include "app/command_line_support.h"
#include "app/frame_size.h"
#include "app/headless.h"
#include "app/production_fixture.h"
#include "app/video_export.h"
#include "timeline/project_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Clip bounds are stored as fractions of this length, so 90000 ms is stored as 0.5. The helpers
// below take milliseconds and divide by it.
constexpr double MsPerUnit = 180000.0;

// Builds a clip from times in milliseconds. The bounds are narrowed to float as in the stored
// project, and the parameters are copied without a bound check, so a case may pass only as many as
// params can hold.
timeline::Clip clip(int32_t kind, int32_t layer, double startMs, double endMs, std::vector<float> params = {}) {
    timeline::Clip c{};
    c.clipKind = kind;
    c.layer = layer;
    c.start = static_cast<float>(startMs / MsPerUnit);
    c.end = static_cast<float>(endMs / MsPerUnit);
    c.paramCount = static_cast<int32_t>(params.size());
    for (size_t k = 0; k < params.size(); ++k) c.params[k] = params[k];
    return c;
}

timeline::DemoProject projectOf(std::vector<timeline::Clip> clips) {
    timeline::DemoProject p;
    // The count is taken before the move, because the vector's size is not to be relied on
    // afterwards.
    p.clipCount = static_cast<int32_t>(clips.size());
    p.clips = std::move(clips);
    return p;
}

// Tells by opening for reading, so a file that exists but cannot be read also counts as missing.
bool fileMissing(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f == nullptr;
}

// ---- The frame plan ---------------------------------------------------------

TEST(ExportPlan, FrameCountsOfRanges) {
    // Frame i belongs to the range when its time lies before the end, so the count is rounded up:
    // 2.01 s at 30 fps is 60.3, hence 61 frames. An empty or reversed range gives 0. Rounding
    // noise must not add a frame, so 0.1 to 0.7 s stays at 18. The two close rates part at 100 s:
    // 29.97 gives exactly 2997, while 30000/1001 gives 2997.003 and so 2998.
    const struct { double from, to; app::FrameRate fps; int64_t frames; } cases[] = {
        {0, 2, {30, 1}, 60},         {0, 2.01, {30, 1}, 61},  {1.5, 1.5, {30, 1}, 0}, {2, 1, {30, 1}, 0},
        {0, 0.001, {60, 1}, 1},      {-1, 1, {10, 1}, 20},    // before the music: still frames
        {0, 1.0 / 3.0, {30, 1}, 10}, {0.1, 0.7, {30, 1}, 18}, // products a hair above a whole number
        {0, 600, {60, 1}, 36000},
        // 30000/1001: 1001 s hold exactly 30000 frames, one more past it; 29.97 is another rate.
        {0, 1001, {30000, 1001}, 30000}, {0, 1001.001, {30000, 1001}, 30001}, {0, 1001, {2997, 100}, 30000},
        {0, 100, {2997, 100}, 2997},     {0, 100, {30000, 1001}, 2998},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::exportFrameCount(c.from, c.to, c.fps), c.frames)
            << c.from << ".." << c.to << " @" << c.fps.num << "/" << c.fps.den;
}

TEST(ExportPlan, FrameTimesAreTheCaptureTimesOfTheSameSeconds) {
    // A PNG of frame i must equal a capture --at from + i·den/num: same rounding.
    const struct { double from; app::FrameRate fps; int64_t frame; int32_t ms; } cases[] = {
        {0, {30, 1}, 45, 1500},         {0, {30, 1}, 1, 33},          {0, {30, 1}, 2, 67},
        {0, {60, 1}, -1, -17},          {1.25, {24, 1}, 3, 1375},     {-0.5, {30, 1}, 0, -500},
        {0, {30000, 1001}, 30000, 1001000}, {0, {30000, 1001}, 1, 33}, {0, {30000, 1001}, 14, 467},
        {10, {30000, 1001}, 299999, 10019967},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::exportFrameMs(c.from, c.fps, c.frame), c.ms) << c.frame << " @" << c.fps.num << "/" << c.fps.den;
        // Multiplies by den before dividing by num, so the seconds handed to captureMs are those
        // of the formula above and not those of a rounded frame length.
        EXPECT_EQ(app::exportFrameMs(c.from, c.fps, c.frame),
                  app::captureMs(c.from + static_cast<double>(c.frame) * c.fps.den / c.fps.num));
    }
}

// The end is the first whole millisecond, from 0 on, at which a quit clip on a drawn layer is
// active. A clip from 1000 ms gives 1001 because the start is exclusive, and one that already runs
// at 0 gives 0. Between 1000.2 and 1000.4 there is no whole millisecond, so that clip never ends
// anything. Comparisons with NaN are false, which leaves such a clip inactive.
TEST(ExportPlan, TheProductionEndsAtTheFirstActivePositionOfAQuitClip) {
    constexpr int Quit = 3, Clear = 5;
    const struct { const char* what; std::vector<timeline::Clip> clips; int32_t endMs; } cases[] = {
        {"no clips", {}, app::NoProductionEnd},
        {"other kinds only", {clip(Clear, 0, 0, 5000)}, app::NoProductionEnd},
        // Active for start < T: the start itself still plays.
        {"one quit", {clip(Quit, 9, 1000, 2000)}, 1001},
        {"the earlier of two", {clip(Quit, 0, 5000, 6000), clip(Quit, 3, 2500, 9000)}, 2501},
        {"a layer that is never drawn", {clip(Quit, 10, 1000, 2000), clip(Quit, -1, 1000, 2000)},
         app::NoProductionEnd},
        {"straddling 0", {clip(Quit, 0, -3000, 500)}, 0},
        {"wholly before 0", {clip(Quit, 0, -3000, -1000)}, app::NoProductionEnd},
        {"shorter than a millisecond", {clip(Quit, 0, 1000.2, 1000.4)}, app::NoProductionEnd},
        {"end before start", {clip(Quit, 0, 2000, 1000)}, app::NoProductionEnd},
        {"NaN bounds", {clip(Quit, 0, NAN, 1000), clip(Quit, 0, 0, NAN)}, app::NoProductionEnd},
    };
    for (const auto& c : cases) EXPECT_EQ(app::productionEndMs(projectOf(c.clips)), c.endMs) << c.what;
}

// Layer 9 still counts and layer 10 does not, so 12500 wins over 99000. Ends before 0 and infinite
// ends are passed over, which leaves 0, the same answer as for a project without clips.
TEST(ExportPlan, LastClipEndCountsOnlyDrawnLayers) {
    EXPECT_EQ(app::lastClipEndMs(projectOf({})), 0);
    EXPECT_EQ(app::lastClipEndMs(projectOf({clip(5, 0, 0, 4000), clip(1, 9, 100, 12500), clip(5, 10, 0, 99000)})),
              12500);
    EXPECT_EQ(app::lastClipEndMs(projectOf({clip(5, 0, -5000, -1000), clip(5, 0, 0, INFINITY)})), 0);
}

// The bar has 20 cells, so 15 of 60 frames fill 5. The rate is frames over elapsed seconds, 15 /
// 0.5 = 30, and the 45 frames left need 1.5 s, shown as 2. With no time elapsed there is no rate
// to divide by, hence the dashes. The last case has 359999 s to go, which is exactly 99:59:59.
TEST(ExportPlan, ProgressBarWithAndWithoutARate) {
    char line[160];
    app::formatExportProgress(line, sizeof line, 15, 60, 0.5);
    EXPECT_STREQ(line, "[#####---------------] 15/60 frames  30.0 fps  ETA 0:00:02");
    app::formatExportProgress(line, sizeof line, 0, 60, 0.0);
    EXPECT_STREQ(line, "[--------------------] 0/60 frames  0.0 fps  ETA --:--:--");
    app::formatExportProgress(line, sizeof line, 1, 360000, 1.0);
    EXPECT_STREQ(line, "[--------------------] 1/360000 frames  1.0 fps  ETA 99:59:59");
}

// ---- Options ----------------------------------------------------------------

using app_test::parse;

// Options that were not given keep values no user can pass, such as a rate of 0 or a crf of -1, so
// the export can tell them from a choice. The refusals cover missing values, options that belong
// to another mode, and values out of range.
TEST(ExportOptions, AcceptedAndRefused) {
    auto p = parse({"--export", "out.mp4", "--size", "1280x720", "--fps", "24", "--from", "-1.5", "--to", "20",
                    "--crf", "0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_STREQ(p.options.exportPath, "out.mp4");
    EXPECT_EQ(p.options.exportWidth, 1280);
    EXPECT_EQ(p.options.exportHeight, 720);
    EXPECT_EQ(p.options.fps.num, 24);
    EXPECT_EQ(p.options.fps.den, 1);
    EXPECT_TRUE(p.options.fromGiven && p.options.toGiven);
    EXPECT_DOUBLE_EQ(p.options.fromSeconds, -1.5);
    EXPECT_DOUBLE_EQ(p.options.toSeconds, 20.0);
    EXPECT_EQ(p.options.crf, 0);
    EXPECT_TRUE(p.options.skipsDialog());
    p = parse({"--frames", "shots", "--data", "prod"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_STREQ(p.options.framesDir, "shots");
    EXPECT_EQ(p.options.fps.num, 0) << "not given: the export's default";
    EXPECT_EQ(p.options.crf, -1);

    // Each text is only a part of the expected message, looked for anywhere in it, so the wording
    // around it may change without breaking the case. The 16384x16384 case keeps each side within
    // the limit of a side and is refused for the two together.
    const struct { std::vector<const char*> args; const char* error; } refused[] = {
        {{"--export"}, "--export needs"},
        {{"--export", "a.mp4", "--frames", "d"}, "--frames does not go with --export"},
        {{"--export", "a.mp4", "--headless", "--out", "f.png"}, "--headless does not go with --export"},
        {{"--export", "a.mp4", "--mode", "640x360"}, "--mode does not go with --export"},
        {{"--fps", "30"}, "--fps goes with --export or --frames"},
        {{"--headless", "--out", "f.png", "--to", "3"}, "--to does not go with --headless"},
        {{"--frames", "d", "--crf", "20"}, "--crf does not go with --frames"},
        {{"--export", "a.mp4", "--fps", "0"}, "--fps '0': at least 1 frame per second"},
        {{"--export", "a.mp4", "--fps", "29.97fps"}, "--fps '29.97fps': expected frames per second"},
        {{"--export", "a.mp4", "--crf", "52"}, "--crf '52'"},
        {{"--export", "a.mp4", "--size", "0x10"}, "--size '0x10'"},
        {{"--export", "a.mp4", "--from", "ten"}, "--from 'ten'"},
        {{"--export", "a.mp4", "--to", "inf"}, "--to 'inf'"},
        {{"--export", "a.mp4", "--from", "5", "--to", "5"}, "--to must come after --from"},
        // Sizes the encoder or the machine cannot take are refused before anything renders.
        {{"--export", "a.mp4", "--size", "65x36"}, "--size '65x36': the video encoder needs an even width and height"},
        {{"--export", "a.mp4", "--size", "16384x16384"}, "--size '16384x16384': larger than the video encoder takes"},
        {{"--export", "a.mp4", "--size", "16386x2"}, "--size '16386x2': at most 16384 on a side"},
    };
    for (const auto& c : refused) {
        const app_test::Parsed r = parse(c.args);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(ExportSettings, RefusedBeforeAnythingStarts) {
    auto with = [](auto change) {
        app::ExportSettings s;
        s.outPath = "never.mp4";
        s.width = 64;
        s.height = 36;
        change(s);
        return s;
    };
    const struct { const char* what; app::ExportSettings s; } cases[] = {
        {"no output", with([](auto& s) { s.outPath = nullptr; })},
        {"both outputs", with([](auto& s) { s.framesDir = "frames"; })},
        {"no width", with([](auto& s) { s.width = 0; })},
        {"too tall", with([](auto& s) { s.height = app::MaxFrameSide + 1; })},
        {"no rate", with([](auto& s) { s.fps = {0, 1}; })},
        {"a rate below 1", with([](auto& s) { s.fps = {1000, 1001}; })},
        {"a rate past the limit", with([](auto& s) { s.fps = {1001, 1}; })},
        {"odd width for the default encoder", with([](auto& s) { s.width = 63; })},
        {"from past the clock", with([](auto& s) { s.fromSeconds = 3e6; })},
        {"to past the clock", with([](auto& s) { s.toGiven = true; s.toSeconds = 2.2e6; })},
        {"NaN from", with([](auto& s) { s.fromSeconds = NAN; })},
    };
    for (const auto& c : cases) EXPECT_EQ(app::runExport(c.s), app::ExportFailed) << c.what;
    EXPECT_TRUE(fileMissing("never.mp4"));
}

// ---- Real exports -----------------------------------------------------------

constexpr int Fps = 30;
// Frame k of an export from 0 at Fps falls on clip k, so a frame's number can be read back from
// its colour.
constexpr int FixtureFrames = 90;         // 3 s of clips, one per frame
constexpr int MusicRate = 44100;
// Counted in sample frames, one sample for each channel, so 3 s are 132300 frames of 4 bytes.
constexpr int MusicFrames = 3 * MusicRate; // 3 s of stereo music

// The colour that the clip of frame k clears to, in 8-bit steps.
void frameColour(int k, uint8_t rgb[3]) {
    // The units digit of k goes into red and the tens digit into green: frame 45 is (125, 100,
    // 128). Neighbouring frames differ by at least 25 steps in red, so a dropped, repeated or
    // shifted frame cannot pass for the right one.
    rgb[0] = static_cast<uint8_t>((k % 10) * 25);
    rgb[1] = static_cast<uint8_t>((k / 10) * 25);
    rgb[2] = 128;
}

int16_t musicSample(int frame, int channel) {
    // The two channels have different pitches, so swapped channels are noticed. The added channel
    // number makes the right channel start at 1 instead of 0, which sets the first music frame
    // apart from silence. The peak is about 8000, far inside 16 bits.
    return static_cast<int16_t>(std::lround(8000.0 * std::sin(frame * (channel ? 0.031 : 0.017))) + channel);
}

// Writes the low byte first, whatever the byte order of the machine. Both the project file and the
// WAV header below are built with it.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// Stores the bit pattern of the float, copied with memcpy because reading it through a cast
// pointer would be undefined.
void putFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    put32(out, v);
}

// One clear clip per frame of FixtureFrames, centred on the frame's time, so
// each frame has a colour of its own and nothing carries over between frames;
// optionally a quit clip; 3 s of stereo music at 44100 Hz.
std::string makeExportProduction(double quitStartMs = -1.0) {
    const std::string root = app_test::makeTinyProduction();
    std::vector<uint8_t> project;
    put32(project, 0);
    // The number of clips comes before the clips, so it has to include the quit clip that is
    // appended after the loop.
    put32(project, static_cast<uint32_t>(FixtureFrames + (quitStartMs >= 0 ? 1 : 0)));
    // Writes one clip record. The number of parameters leads because it decides the record's
    // length; then come kind, layer, the two bounds as fractions, and the parameters themselves.
    auto putClip = [&](int32_t kind, int32_t layer, double startMs, double endMs, std::vector<float> params) {
        put32(project, static_cast<uint32_t>(params.size()));
        put32(project, static_cast<uint32_t>(kind));
        put32(project, static_cast<uint32_t>(layer));
        putFloat(project, static_cast<float>(startMs / MsPerUnit));
        putFloat(project, static_cast<float>(endMs / MsPerUnit));
        for (float p : params) putFloat(project, p);
    };
    for (int k = 0; k < FixtureFrames; ++k) {
        uint8_t c[3];
        frameColour(k, c);
        // Each clip spans 32 ms around its frame, while frames are 33.3 ms apart. Frame 1 has the
        // clip from 17.3 to 49.3 ms and the next starts at 50.7 ms, so clips never overlap, and
        // rounding a frame's time to a whole millisecond cannot push it out of its clip.
        const double centre = k * 1000.0 / Fps;
        putClip(5, 0, centre - 16.0, centre + 16.0, {1.0f, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f});
    }
    // A negative start, the default, means no quit clip. Layer 9 is the last one that is drawn, so
    // the clip still takes effect.
    if (quitStartMs >= 0) putClip(3, 9, quitStartMs, quitStartMs + 1000.0, {});
    app_test::writeFile(root + "/data/demo.exp", project.data(), project.size());

    std::vector<uint8_t> wav;
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own tag and length: 44 header bytes less 8 are 36, plus the
    // sample data.
    put32(wav, 36 + MusicFrames * 4);
    tag("WAVE");
    tag("fmt ");
    put32(wav, 16);
    // Two 16-bit fields written as one little-endian word: format 1, which is PCM, in the low half
    // and two channels in the high half. The word with 4 and 16 below works the same way, for
    // bytes per sample frame and bits per sample.
    put32(wav, 1 | (2u << 16));
    put32(wav, MusicRate);
    put32(wav, MusicRate * 4);
    put32(wav, 4 | (16u << 16));
    tag("data");
    put32(wav, MusicFrames * 4);
    for (int i = 0; i < MusicFrames; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            // Made unsigned first, so that splitting a negative sample into bytes works on its
            // plain 16-bit pattern.
            const auto v = static_cast<uint16_t>(musicSample(i, ch));
            wav.push_back(static_cast<uint8_t>(v & 0xFF));
            wav.push_back(static_cast<uint8_t>(v >> 8));
        }
    app_test::writeFile(root + "/data/music.wav", wav.data(), wav.size());
    const std::string manifest = "textures 0\nmodels 0\nshaders 0\nmusic data/music.wav\n";
    app_test::writeFile(root + "/data/data.txt", manifest.data(), manifest.size());
    return root;
}

// A file that cannot be opened gives an empty string, just as an empty one does. The tests use
// this to check that an output was not written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The outcome of one command, held in memory because the next run in the same folder overwrites
// the files it came from.
struct RunResult {
    int status;
    std::string out, err;
};

// Runs a shell command line with its output kept in files of root.
RunResult shell(const std::string& root, const std::string& command) {
    const std::string out = root + "/run.out", err = root + "/run.err";
    // The root is put into the command without quotes, so its path must not hold spaces or shell
    // characters. The redirections have absolute paths and belong to the last command only. Input
    // from /dev/null keeps the command away from the test's own terminal.
    const int raw = std::system(("cd " + root + " && " + command + " >" + out + " 2>" + err + " </dev/null").c_str());
    // The status is -1 when the shell itself did not exit normally, a value that no expected exit
    // status can equal.
    return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// Taken from the build folder as given at compile time. The player is started by its full path, so
// a case may change PATH without losing the player.
const std::string player = DEMOPLAY_BINARY_DIR "/src/app/demoplay";

// The environment text goes into the shell line unquoted, after the fixed settings, so a reference
// such as $PATH in it is expanded by the shell. Message boxes are sent to standard error, where
// the tests read them.
RunResult demoplay(const std::string& root, const std::string& args, const std::string& environment = "") {
    return shell(root, "env SDL_VIDEODRIVER=offscreen DEMOPLAY_MESSAGE_BOXES=stderr " + environment + " " + player +
                           " " + args);
}

// ffprobe's value of one entry of the first stream of a kind ("v" or "a").
std::string probe(const std::string& root, const std::string& file, const char* stream, const char* entry) {
    // With -count_frames ffprobe decodes the stream, so nb_read_frames is the number of frames
    // really there and not a figure from the header. The default writer's two flags drop the
    // section lines and the key, leaving the bare value.
    const RunResult r = shell(root, std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                                  " -show_entries stream=" + entry + " -of default=nw=1:nk=1 " + file);
    std::string value = r.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

// Every video frame decoded to raw RGB.
std::string decodeFrames(const std::string& root, const std::string& file) {
    // Frames lie one after another with three bytes per pixel and no padding, so frame k starts at
    // k times width times height times 3.
    shell(root, "ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt rgb24 decoded.rgb");
    return slurp(root + "/decoded.rgb");
}

// A PNG decoded to raw RGB by ffmpeg.
std::string decodePng(const std::string& root, const std::string& file) {
    shell(root, "ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt rgb24 png.rgb");
    return slurp(root + "/png.rgb");
}

// The export builds its output in a hidden folder beside the target, and this looks for one by the
// 17 characters its name starts with. A folder that cannot be opened counts as having none.
bool leftoverWorkFolder(const std::string& root) {
    DIR* dir = opendir(root.c_str());
    bool found = false;
    while (dirent* e = dir ? readdir(dir) : nullptr)
        if (std::strncmp(e->d_name, ".demoplay-export-", 17) == 0) found = true;
    if (dir) closedir(dir);
    return found;
}

class Export : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing tool is reported as such
    // and not as a failed export.
    void SetUp() override {
        ASSERT_EQ(access(player.c_str(), X_OK), 0) << player << " is built with the player";
        ASSERT_EQ(std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null"), 0)
            << "ffmpeg and ffprobe are needed";
    }
};

// In this process (the one export of this executable: the loading sequence
// runs once per process), so the encoder can be a lossless one.
TEST_F(Export, TwoSecondsLosslessHaveEveryFrameAtItsTimeAndTheirMusic) {
    const std::string root = makeExportProduction();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The export plays the production in the current folder, and that folder belongs to the whole
    // process. The old one is saved first so that the tests after this one start where they expect
    // to.
    ASSERT_EQ(chdir(root.c_str()), 0);
    app::ExportSettings s;
    const std::string out = root + "/two.mkv";
    // Only a pointer is stored, so the string out has to live until runExport has returned.
    s.outPath = out.c_str();
    s.width = 320;
    s.height = 180;
    s.fps = {Fps, 1};
    s.toGiven = true;
    s.toSeconds = 2.0;
    // A lossless codec lets the colours below be compared exactly. The files the player makes in
    // the other tests are checked only for length, rate and codec.
    s.videoCodec = "ffv1";
    s.progress = false;
    // The status is kept and checked only after the old folder is restored; an assertion right
    // here would leave the process in the production's folder when the export fails.
    const int status = app::runExport(s);
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(status, app::ExportSucceeded);
    EXPECT_FALSE(leftoverWorkFolder(root));

    EXPECT_EQ(probe(root, "two.mkv", "v", "nb_read_frames"), "60");
    EXPECT_EQ(probe(root, "two.mkv", "v", "width"), "320");
    // A Matroska stream may have no duration of its own. The text is then not a number, atof gives
    // 0, and the duration of the whole file is used instead.
    const double audioSeconds = std::atof(probe(root, "two.mkv", "a", "duration").c_str());
    const RunResult formatDuration = shell(root, "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 two.mkv");
    const double seconds = audioSeconds > 0 ? audioSeconds : std::atof(formatDuration.out.c_str());
    EXPECT_NEAR(seconds, 2.0, 2048.0 / MusicRate) << "one audio frame of the codec at most";

    const size_t frameBytes = 320 * 180 * 3;
    const std::string frames = decodeFrames(root, "two.mkv");
    // Has to stop the test when it fails, because the loop below indexes into all 60 frames.
    ASSERT_EQ(frames.size(), 60 * frameBytes);
    for (int k = 0; k < 60; ++k) {
        uint8_t c[3];
        frameColour(k, c);
        // The byte offset of the middle pixel, row 90 and column 160 of a 320x180 frame: 86880
        // bytes into frame k.
        const size_t centre = k * frameBytes + (90 * 320 + 160) * 3;
        EXPECT_EQ(uint8_t(frames[centre]), c[0]) << "frame " << k;
        EXPECT_EQ(uint8_t(frames[centre + 1]), c[1]) << "frame " << k;
        EXPECT_EQ(uint8_t(frames[centre + 2]), c[2]) << "frame " << k;
    }
    // 1.5 s at 30 fps is frame 45. The capture runs in a process of its own at the same size, so
    // the two pictures can be compared byte for byte over the whole frame.
    const RunResult capture = demoplay(root, "--headless --mode 320x180 --at 1.5 --out capture.png");
    ASSERT_EQ(capture.status, 0) << capture.err;
    const std::string captured = decodePng(root, "capture.png");
    ASSERT_EQ(captured.size(), frameBytes);
    EXPECT_TRUE(frames.compare(45 * frameBytes, frameBytes, captured) == 0) << "frame 45 is the capture at 1.5 s";
}

// The pipeline (frame N read back while N+1 is drawn) against the serial
// export (DEMOPLAY_EXPORT_SERIAL) as the reference: the same file, byte for
// byte, over sizes, rates, ranges, supersampling, a quit clip inside the
// range, and PNG sequences. The sample production, where it is built, adds
// what the tiny one lacks (captures through memory, particles, shaders).
TEST_F(Export, ThePipelineWritesTheSerialExportsBytes) {
    const std::string tiny = makeExportProduction(700.0);
    const std::string sample = DEMOPLAY_BINARY_DIR "/production";
    struct stat info {};
    const bool haveSample = stat((sample + "/data/demo.exp").c_str(), &info) == 0;
    const struct {
        bool sample;
        const char* options;
        const char* extension; // a video container, or "" for a PNG sequence
    } cases[] = {
        {false, "--size 64x36 --fps 30 --to 0.6", ".mp4"},            // ends before the quit clip
        {false, "--size 64x36 --fps 30 --to 2", ".mp4"},              // the quit clip at 0.7 s ends it
        {false, "--size 96x54 --fps 30000/1001 --from 0.1 --to 0.5 --supersample 2", ".mp4"},
        {false, "--size 64x36 --fps 24 --from -0.2 --to 0.2", ""},
        {true, "--size 320x180 --fps 60 --from 10 --to 10.5", ".mp4"}, // (Matroska files carry random ids)
        {true, "--size 160x90 --fps 25 --from 31 --to 31.6", ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        ++index;
        if (c.sample && !haveSample) continue;
        const std::string& root = c.sample ? sample : tiny;
        const std::string work = tiny + "/pipeline" + std::to_string(index);
        mkdir(work.c_str(), 0755);
        std::string outputs[2];
        for (int pipelined = 0; pipelined < 2; ++pipelined) {
            const std::string out = work + (pipelined ? "/piped" : "/serial") + c.extension;
            const RunResult r = demoplay(root, std::string(*c.extension ? "--export " : "--frames ") + out + " " +
                                                   c.options, pipelined ? "" : "DEMOPLAY_EXPORT_SERIAL=1");
            ASSERT_EQ(r.status, 0) << "case " << index << "\n" << r.err;
            if (*c.extension) {
                outputs[pipelined] = slurp(out);
            } else {
                for (int k = 0;; ++k) {
                    char name[32];
                    std::snprintf(name, sizeof name, "/%06d.png", k);
                    const std::string png = slurp(out + name);
                    if (png.empty()) break;
                    outputs[pipelined] += png;
                }
                outputs[pipelined] += slurp(out + "/music.wav");
            }
        }
        EXPECT_FALSE(outputs[0].empty()) << "case " << index;
        EXPECT_TRUE(outputs[0] == outputs[1]) << "case " << index << ": the pipelined export differs from the serial one";
    }
}

// Starting at -0.5 s puts the beginning of the music in the middle of the range: frame 15 of 30 is
// at 0, and sample frame 22050 of 44100 is the first with music.
TEST_F(Export, PngSequenceIsTheSingleFrameCapturesAndItsMusicIsTheRange) {
    const std::string root = makeExportProduction();
    const RunResult r = demoplay(root, "--frames shots --size 64x36 --fps 30 --from -0.5 --to 0.5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, app_test::tinyProductionStdout()) << "standard output carries only the loading lines";
    EXPECT_TRUE(slurp(root + "/shots/000030.png").empty()) << "30 frames: 000000 to 000029";
    // The first and last frame, and the three around time 0, where the sign of the time changes.
    for (int k : {0, 14, 15, 16, 29}) {
        char name[32], at[32];
        std::snprintf(name, sizeof name, "/shots/%06d.png", k);
        // Seventeen significant digits bring a double back unchanged, so the capture gets exactly
        // the seconds computed here and rounds them as the export does.
        std::snprintf(at, sizeof at, "%.17g", -0.5 + k / 30.0);
        const RunResult capture = demoplay(root, std::string("--headless --mode 64x36 --at ") + at + " --out single.png");
        ASSERT_EQ(capture.status, 0) << capture.err;
        const std::string exported = slurp(root + name);
        // Needed because a missing file reads as empty: two missing pictures would otherwise
        // compare as equal.
        ASSERT_FALSE(exported.empty()) << name;
        EXPECT_EQ(exported, slurp(root + "/single.png")) << name << " against a capture at " << at;
    }
    // Silence before 0, then the music from its start, sample for sample.
    const std::string wav = slurp(root + "/shots/music.wav");
    // One second of music behind a 44-byte header. The size is asserted first because the loop
    // below copies from the text by offset.
    ASSERT_EQ(wav.size(), 44u + MusicRate * 4u);
    // Steps of 97 sample frames check 455 places spread over the second, on both sides of the
    // start of the music.
    for (int i = 0; i < MusicRate; i += 97) {
        int16_t got[2];
        std::memcpy(got, wav.data() + 44 + i * 4, sizeof got);
        const int musicFrame = i - MusicRate / 2;
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(got[ch], musicFrame < 0 ? 0 : musicSample(musicFrame, ch)) << "sample frame " << i;
    }
    // Without --to: to the end of the clips or of the music, whichever is later (3 s here).
    const RunResult all = demoplay(root, "--frames whole --size 16x9 --fps 10");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_FALSE(slurp(root + "/whole/000029.png").empty());
    EXPECT_TRUE(slurp(root + "/whole/000030.png").empty());
}

// 30000/1001 stays that ratio: in the video's rate, the frame count and the music's length.
TEST_F(Export, AnExactRatioRateAndAnOutputReplacedOnlyWhenAsked) {
    const std::string root = makeExportProduction();
    // The last frame before 1 s is number 29 at 0.9676 s; number 30 would fall on 1.001 s. The
    // music is cut to the length of the 30 frames, 30 times 1001/30000 = 1.001 s, and not to the
    // requested 1 s.
    const RunResult r = demoplay(root, "--export ntsc.mp4 --size 64x36 --fps 30000/1001 --to 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("demoplay: export: wrote " + root + "/ntsc.mp4\n"), std::string::npos) << r.err;
    EXPECT_EQ(probe(root, "ntsc.mp4", "v", "r_frame_rate"), "30000/1001");
    EXPECT_EQ(probe(root, "ntsc.mp4", "v", "nb_read_frames"), "30") << "0 to 29 · 1001/30000 s lie before 1 s";
    EXPECT_NEAR(std::atof(probe(root, "ntsc.mp4", "a", "duration").c_str()), 1.001, 2048.0 / MusicRate);
    const std::string first = slurp(root + "/ntsc.mp4");

    // Asks for another rate than the first run, so the rate read back later shows which export the
    // file came from.
    const RunResult again = demoplay(root, "--export ntsc.mp4 --size 64x36 --fps 24 --to 1");
    EXPECT_EQ(again.status, 1);
    // The whole of standard error is compared, so any further line, such as one from ffmpeg or
    // from loading, would fail the test.
    EXPECT_EQ(again.err, "demoplay: playing the production in the current folder\n"
                         "demoplay: export: " + root +
                             "/ntsc.mp4: the file exists; nothing rendered (--overwrite or -y replaces it)\n");
    EXPECT_EQ(again.out, "") << "refused before the loading";
    EXPECT_EQ(slurp(root + "/ntsc.mp4"), first);
    const RunResult replaced = demoplay(root, "--export ntsc.mp4 --size 64x36 --fps 24 --to 1 -y");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(probe(root, "ntsc.mp4", "v", "r_frame_rate"), "24/1");

    // The first run makes the folder with three pictures, and the same command then has to be
    // refused because of them. With --overwrite the same folder is accepted.
    ASSERT_EQ(demoplay(root, "--frames seq --size 16x9 --fps 10 --to 0.3").status, 0);
    const RunResult frames = demoplay(root, "--frames seq --size 16x9 --fps 10 --to 0.3");
    EXPECT_EQ(frames.status, 1);
    EXPECT_NE(frames.err.find("seq: holds an earlier export; nothing rendered"), std::string::npos) << frames.err;
    EXPECT_EQ(demoplay(root, "--frames seq --size 16x9 --fps 10 --to 0.3 --overwrite").status, 0);
    EXPECT_FALSE(leftoverWorkFolder(root));
}

TEST_F(Export, AQuitClipEndsTheVideoThereWithAFinishedFile) {
    // With its start at 990 ms the clip is active from 991 ms on. Frame 29, at about 967 ms, still
    // plays, and frame 30 at 1000 ms is the first one inside the clip. That gives 30 frames of the
    // 90 planned for 3 s, and the message names the frame's time, 1.000 s.
    const std::string root = makeExportProduction(990.0);
    const RunResult r = demoplay(root, "--export quit.mp4 --size 64x36 --fps 30");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the production ended (a quit clip) at 1.000 s: 30 of 90 frames written"), std::string::npos)
        << r.err;
    EXPECT_EQ(probe(root, "quit.mp4", "v", "nb_read_frames"), "30") << "frames 0 to 966 ms; the one at 1000 never plays";
    EXPECT_NEAR(std::atof(probe(root, "quit.mp4", "a", "duration").c_str()), 1.0, 2048.0 / MusicRate);
    EXPECT_FALSE(leftoverWorkFolder(root));
    // Starting past the production's end exports nothing.
    const RunResult late = demoplay(root, "--export late.mp4 --size 64x36 --from 2");
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.err.find("the production ends at 0.991 s (a quit clip), before the first frame at 2.000 s; nothing written"),
              std::string::npos)
        << late.err;
    EXPECT_TRUE(slurp(root + "/late.mp4").empty());
    EXPECT_FALSE(leftoverWorkFolder(root));
}

// The music of a video is encoded from samples piped as the frames go: once
// decoded it must be what an encode of the range's WAV (the samples of the
// range, checked above) decodes to, whatever the range and the container.
TEST_F(Export, TheMusicOfAVideoIsTheEncodeOfItsRangesSamples) {
    const std::string root = makeExportProduction();
    const struct { const char* from; const char* to; } ranges[] = {
        {"0.37", "2.2"},  // from inside the music, over several pieces of the feed
        {"-0.4", "0.9"},  // silence before the music first
        {"2.5", "3.6"},   // past the music's end
    };
    for (const auto& range : ranges) {
        const std::string span = std::string(" --size 64x36 --fps 30 --from ") + range.from + " --to " + range.to;
        const RunResult frames = demoplay(root, "--frames range" + span + " -y");
        ASSERT_EQ(frames.status, 0) << frames.err;
        for (const char* extension : {".mp4", ".mkv"}) {
            const std::string video = std::string("take") + extension, alone = std::string("alone") + extension;
            const RunResult r = demoplay(root, "--export " + video + span + " -y");
            ASSERT_EQ(r.status, 0) << range.from << " " << extension << "\n" << r.err;
            ASSERT_EQ(shell(root, "ffmpeg -v error -y -i range/music.wav " + alone).status, 0);
            const RunResult exported = shell(root, "ffmpeg -v error -i " + video + " -map 0:a -f s16le -");
            const RunResult reference = shell(root, "ffmpeg -v error -i " + alone + " -map 0:a -f s16le -");
            ASSERT_GT(reference.out.size(), 0u) << extension;
            EXPECT_TRUE(exported.out == reference.out)
                << range.from << " to " << range.to << " in " << extension << ": " << exported.out.size()
                << " bytes decoded against " << reference.out.size();
            EXPECT_FALSE(leftoverWorkFolder(root));
        }
    }
}

// Each case fails at a different stage: finding ffmpeg, ffmpeg refusing the format, the output's
// name, the range, the work folder, and the folder for pictures. All have to end with status 1 and
// the reason on standard error.
TEST_F(Export, FailuresSayWhatWentWrongAndLeaveNothingBehind) {
    const std::string root = makeExportProduction();
    const struct { const char* args; const char* environment; const char* message; } cases[] = {
        {"--export a.mp4 --size 64x36 --to 1", "PATH=/nonexistent", "ffmpeg was not found on PATH"},
        {"--export a.nosuchformat --size 64x36 --to 1", "", "demoplay: ffmpeg: "},
        {"--export noextension --size 64x36 --to 1", "", "noextension: needs an extension"},
        {"--export a.mp4 --size 64x36 --from 10", "", "holds no frame; nothing written"},
        {"--export /nonexistent/dir/a.mp4 --size 64x36 --to 1", "", "cannot make a work folder beside it"},
        {"--frames data/demo.exp --size 64x36 --to 1", "", "data/demo.exp: not a folder"},
    };
    for (const auto& c : cases) {
        const RunResult r = demoplay(root, c.args, c.environment);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // Checked for every case, although only some name this file, so a case that wrote to it by
        // mistake would be noticed too.
        EXPECT_TRUE(slurp(root + "/a.mp4").empty()) << c.args;
        EXPECT_FALSE(leftoverWorkFolder(root)) << c.args;
    }
}

TEST_F(Export, OutputNamesReachTheFileAsTheyAre) {
    const std::string root = makeExportProduction();
    mkdir((root + "/-folder").c_str(), 0755);
    // Each name could be misread on its way: a leading dash looks like an option, and text before
    // a colon looks like a protocol to ffmpeg. The quotes below protect the space from the shell
    // only; the rest is up to the player.
    for (const char* name : {"-dash.mp4", "take:2.mkv", "-folder/in.mp4", "with space.mp4"}) {
        const RunResult r = demoplay(root, std::string("--export '") + name + "' --size 64x36 --to 0.2");
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        EXPECT_FALSE(slurp(root + "/" + name).empty()) << name;
    }
    EXPECT_FALSE(leftoverWorkFolder(root));
    // The work folder is made beside the output, so the output inside the subfolder needs a check
    // of its own.
    EXPECT_FALSE(leftoverWorkFolder(root + "/-folder"));
}

// An ffmpeg first on PATH that notes its process ids in root/ffmpeg.pids and
// then runs `body` (the real ffmpeg with "$@", or an encoder that never reads).
void putFakeFfmpeg(const std::string& root, const std::string& body) {
    mkdir((root + "/bin").c_str(), 0755);
    // $$ is the id of the script's shell. A body that uses exec keeps that id, so the noted number
    // is then the encoder's own. Appending keeps the ids of earlier starts when the script runs
    // more than once.
    const std::string script = "#!/bin/sh\necho $$ >> '" + root + "/ffmpeg.pids'\n" + body + "\n";
    app_test::writeFile(root + "/bin/ffmpeg", script.data(), script.size());
    // The execute bit is needed for the script to be found on PATH and started like a program.
    chmod((root + "/bin/ffmpeg").c_str(), 0755);
}

// Looks along the test's own PATH, which never holds the fake, since root/bin is put in front only
// for the player. A fake script can therefore start this path without calling itself. Gives an
// empty string when nothing is found.
std::string realFfmpeg() {
    FILE* p = popen("command -v ffmpeg", "r");
    char line[512] = "";
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
        pclose(p);
    }
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

// A process that runs (a zombie nobody has reaped yet has ended).
bool processRuns(pid_t pid) {
    if (kill(pid, 0) != 0) return false;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// The process ids the fake ffmpeg noted that are still running.
std::vector<pid_t> liveChildren(const std::string& root) {
    std::vector<pid_t> live;
    std::istringstream pids(slurp(root + "/ffmpeg.pids"));
    for (long pid = 0; pids >> pid;)
        if (processRuns(static_cast<pid_t>(pid))) live.push_back(static_cast<pid_t>(pid));
    return live;
}

// Children of a player that was killed end a moment later: they are told by the system, not by it.
std::vector<pid_t> childrenLeftAfter(const std::string& root, int seconds) {
    std::vector<pid_t> live = liveChildren(root);
    for (int tries = 0; tries < seconds * 50 && !live.empty(); ++tries) {
        usleep(20000);
        live = liveChildren(root);
    }
    return live;
}

// raw is the undecoded status from waitpid. When fork fails it stays 0, which reads as a normal
// exit with 0 and so fails the callers' check for 128 plus the signal.
struct SignalledRun {
    int raw = 0;
    double secondsAfterSignal = 0.0;
    std::string err;
};

// Starts an export of root with PATH led by root/bin, sends `signal` once the
// progress line shows frames on their way (or shortly after the production
// line when waitForFrames is false) and waits for the player.
SignalledRun exportAndSignal(const std::string& root, int signal, bool waitForFrames) {
    const std::string err = root + "/signalled.err";
    std::remove(err.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(99);
        freopen("/dev/null", "w", stdout);
        freopen(err.c_str(), "w", stderr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("PATH", (root + "/bin:" + std::getenv("PATH")).c_str(), 1);
        execl(player.c_str(), player.c_str(), "--export", "long.mp4", "--size", "64x36", "--fps", "30", "--to",
              "1200", static_cast<char*>(nullptr));
        _exit(98);
    }
    SignalledRun run;
    if (pid < 0) return run;
    const char* mark = waitForFrames ? "frames" : "playing the production";
    for (int tries = 0; tries < 1500 && slurp(err).find(mark) == std::string::npos; ++tries) usleep(20000);
    usleep(300000);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    waitpid(pid, &run.raw, 0);
    run.secondsAfterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    run.err = slurp(err);
    return run;
}

TEST_F(Export, StopSignalsEndItWithAValidShorterFileAndTheirStatus) {
    const std::string root = makeExportProduction();
    putFakeFfmpeg(root, "exec '" + realFfmpeg() + "' \"$@\"");
    const struct { int signal; const char* said; } cases[] = {
        {SIGINT, "stopped by Ctrl-C at "},
        {SIGTERM, "stopped by SIGTERM at "},
        {SIGHUP, "stopped by SIGHUP at "},
        {SIGQUIT, "stopped by SIGQUIT at "},
    };
    for (const auto& c : cases) {
        std::remove((root + "/long.mp4").c_str());
        std::remove((root + "/ffmpeg.pids").c_str());
        const SignalledRun run = exportAndSignal(root, c.signal, true);
        ASSERT_TRUE(WIFEXITED(run.raw)) << c.said << run.err;
        EXPECT_EQ(WEXITSTATUS(run.raw), 128 + c.signal) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const long frames = std::atol(probe(root, "long.mp4", "v", "nb_read_frames").c_str());
        EXPECT_GT(frames, 0) << c.said;
        EXPECT_LT(frames, 1200L * 30);
        // To the sample, as the container says: not a piece of the feed more or less, nor a frame.
        EXPECT_NEAR(std::atof(probe(root, "long.mp4", "a", "duration").c_str()), frames / 30.0, 0.0005 + 1.0 / MusicRate)
            << "the music stops with the frames";
        // Encoded while the frames drain, then copied in: the codec a whole export gets.
        EXPECT_EQ(probe(root, "long.mp4", "a", "codec_name"), "aac") << c.said;
        EXPECT_FALSE(leftoverWorkFolder(root)) << c.said;
        EXPECT_TRUE(liveChildren(root).empty()) << c.said << ": ffmpeg outlived the player";
    }
}

// Killed outright the player finishes nothing: its encoders die with it (they
// would wait on their pipes for ever), and the work folder it leaves is
// removed by the next export beside it, while a folder whose export still
// runs, or that names no export, stays.
TEST_F(Export, AKilledExportTakesItsEncodersAndTheNextExportRemovesItsWorkFolder) {
    const std::string root = makeExportProduction();
    // The real encoders, and ones that never read and never end by themselves
    // (a real one ends at the end of its input, slow ones long after).
    const struct { const char* body; bool waitForFrames; } encoders[] = {
        {"real", true}, {"trap '' TERM HUP INT\nexec sleep 600", false}};
    for (const auto& encoder : encoders) {
        putFakeFfmpeg(root, std::strcmp(encoder.body, "real") ? encoder.body : "exec '" + realFfmpeg() + "' \"$@\"");
        std::remove((root + "/ffmpeg.pids").c_str());
        const SignalledRun run = exportAndSignal(root, SIGKILL, encoder.waitForFrames);
        ASSERT_TRUE(WIFSIGNALED(run.raw)) << run.err;
        EXPECT_FALSE(slurp(root + "/ffmpeg.pids").empty()) << "the encoders were started";
        EXPECT_TRUE(childrenLeftAfter(root, 5).empty()) << encoder.body << ": ffmpeg outlived the killed player";
        ASSERT_TRUE(leftoverWorkFolder(root)) << "a killed export cannot clean up";
    }
    putFakeFfmpeg(root, "exec '" + realFfmpeg() + "' \"$@\"");

    // Beside it: one of a running export (this test's own process) and one without an owner.
    const std::string running = root + "/.demoplay-export-runnin", unowned = root + "/.demoplay-export-noname";
    ASSERT_EQ(mkdir(running.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(unowned.c_str(), 0755), 0);
    const std::string self = std::to_string(getpid()) + "\n";
    app_test::writeFile(running + "/owner", self.data(), self.size());
    const RunResult next = demoplay(root, "--export next.mp4 --size 64x36 --to 0.2");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("that ended without cleaning up"), std::string::npos) << next.err;
    struct stat info {};
    EXPECT_EQ(stat(running.c_str(), &info), 0) << "a running export's folder stays";
    EXPECT_EQ(stat(unowned.c_str(), &info), 0) << "a folder that names no export stays";
    std::remove((running + "/owner").c_str());
    rmdir(running.c_str());
    rmdir(unowned.c_str());
    EXPECT_FALSE(leftoverWorkFolder(root)) << "the killed export's folder is gone";
}

// Standard error a pipe whose reader went away (a log viewer closed): every
// line after that is a failed write, and the clean-up after the stop signal
// still runs to its end.
TEST_F(Export, AClosedStandardErrorDoesNotStopTheCleanUp) {
    const std::string root = makeExportProduction();
    putFakeFfmpeg(root, "exec '" + realFfmpeg() + "' \"$@\"");
    std::remove((root + "/ffmpeg.pids").c_str());
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(99);
        freopen("/dev/null", "w", stdout);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("PATH", (root + "/bin:" + std::getenv("PATH")).c_str(), 1);
        execl(player.c_str(), player.c_str(), "--export", "long.mp4", "--size", "64x36", "--fps", "30", "--to",
              "1200", static_cast<char*>(nullptr));
        _exit(98);
    }
    close(err[1]);
    std::string seen;
    char bytes[256];
    for (ssize_t n; seen.find("frames") == std::string::npos && (n = read(err[0], bytes, sizeof bytes)) > 0;)
        seen.append(bytes, static_cast<size_t>(n));
    close(err[0]);
    usleep(300000);
    kill(pid, SIGTERM);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGTERM);
    EXPECT_GT(std::atol(probe(root, "long.mp4", "v", "nb_read_frames").c_str()), 0);
    EXPECT_FALSE(leftoverWorkFolder(root));
    EXPECT_TRUE(liveChildren(root).empty());
}

// A signal ignored by the script stays ignored after exec, so sleep does not react to TERM, HUP or
// INT and has to be ended by a signal that cannot be ignored. Nothing reads the pipe either, so
// the player must not wait for it without a limit.
TEST_F(Export, AnEncoderThatStopsReadingIsEndedOnASignal) {
    const std::string root = makeExportProduction();
    // Takes no frame and never ends by itself; a SIGTERM of the player's would not reach it.
    putFakeFfmpeg(root, "trap '' TERM HUP INT\nexec sleep 600");
    for (int signal : {SIGTERM, SIGINT}) {
        std::remove((root + "/ffmpeg.pids").c_str());
        // Waits for an earlier line of the player's instead of the progress line, because an
        // encoder that takes no frames may never let progress be shown.
        const SignalledRun run = exportAndSignal(root, signal, false);
        ASSERT_TRUE(WIFEXITED(run.raw)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.raw), 128 + signal) << run.err;
        EXPECT_LT(run.secondsAfterSignal, 30.0) << "a grace of a few seconds, then the encoder is ended";
        // Stuck on a full pipe, or (when the signal came while the pipe still had room) never exiting.
        EXPECT_TRUE(run.err.find("ffmpeg took no frame for 3 s after the stop signal") != std::string::npos ||
                    run.err.find("had not finished within 3 s of the stop signal") != std::string::npos)
            << run.err;
        EXPECT_FALSE(leftoverWorkFolder(root));
        EXPECT_TRUE(liveChildren(root).empty()) << "the stalled encoder is ended";
        EXPECT_TRUE(slurp(root + "/long.mp4").empty());
    }
}

// The music's encoder stops reading while the frames' encoder goes on: the
// stop signal still ends the export within the grace, the stalled encoder is
// ended and the music comes from its WAV instead, as long as the frames.
TEST_F(Export, AMusicEncoderThatStopsReadingIsEndedAndTheMusicStillAdded) {
    const std::string root = makeExportProduction();
    putFakeFfmpeg(root, "case \"$*\" in *s16le*) trap '' TERM HUP INT; exec sleep 600;; esac\nexec '" +
                            realFfmpeg() + "' \"$@\"");
    const SignalledRun run = exportAndSignal(root, SIGTERM, true);
    ASSERT_TRUE(WIFEXITED(run.raw)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.raw), 128 + SIGTERM) << run.err;
    EXPECT_LT(run.secondsAfterSignal, 30.0) << "a grace of a few seconds, then the encoder is ended";
    const long frames = std::atol(probe(root, "long.mp4", "v", "nb_read_frames").c_str());
    EXPECT_GT(frames, 0) << run.err;
    EXPECT_NEAR(std::atof(probe(root, "long.mp4", "a", "duration").c_str()), frames / 30.0, 0.0005 + 1.0 / MusicRate)
        << run.err;
    EXPECT_FALSE(leftoverWorkFolder(root));
    EXPECT_TRUE(liveChildren(root).empty()) << "the stalled music encoder is ended";
}

TEST_F(Export, AFailingEncodersLastLinesAreKeptAndSaid) {
    const std::string root = makeExportProduction();
    // As when its disk fills up: its lines exist only in what it wrote to us.
    putFakeFfmpeg(root, "cat >/dev/null\necho 'first line' >&2\necho 'av_interleaved_write_frame(): No space left on "
                        "device' >&2\nexit 1");
    const RunResult r = demoplay(root, "--export full.mp4 --size 64x36 --to 0.5", "PATH=" + root + "/bin:$PATH");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("(exit status 1); its last lines:\ndemoplay: ffmpeg: first line\n"
                         "demoplay: ffmpeg: av_interleaved_write_frame(): No space left on device"),
              std::string::npos)
        << r.err;
    putFakeFfmpeg(root, "kill -9 $$");
    const RunResult killed = demoplay(root, "--export full.mp4 --size 64x36 --to 0.5", "PATH=" + root + "/bin:$PATH");
    EXPECT_NE(killed.err.find("ended by signal 9 (Killed)"), std::string::npos) << killed.err;
    EXPECT_FALSE(leftoverWorkFolder(root));
    // A full disk under a PNG sequence: the reason named, no half a picture
    // made (the link to the device, not the sequence's, stays as it was).
    mkdir((root + "/full").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/full", (root + "/full/000000.png").c_str()), 0);
    const RunResult frames = demoplay(root, "--frames full --size 64x36 --to 0.5 -y");
    EXPECT_EQ(frames.status, 1);
    EXPECT_NE(frames.err.find("full/000000.png: could not be written whole: No space left on device"),
              std::string::npos)
        << frames.err;
    struct stat info {};
    EXPECT_TRUE(lstat((root + "/full/000000.png").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_NE(access((root + "/full/000001.png").c_str(), F_OK), 0) << "nothing after the frame that failed";
    ASSERT_EQ(symlink("/dev/full", (root + "/full/music.wav").c_str()), 0);
    mkdir((root + "/full2").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/full", (root + "/full2/music.wav").c_str()), 0);
    const RunResult music = demoplay(root, "--frames full2 --size 64x36 --to 0.5 -y");
    EXPECT_EQ(music.status, 1);
    EXPECT_NE(music.err.find("music.wav: could not be written whole: No space left on device"), std::string::npos)
        << music.err;
}

TEST_F(Export, EscapeTypedOnTheTerminalEndsItWithAFinishedFile) {
    const std::string root = makeExportProduction();
    int terminal = -1;
    // The child gets a new terminal as its controlling one, with standard input, output and error
    // on it, so the player can read a key and draws its bar as for a user. The test holds the
    // other end.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(root.c_str()) != 0) _exit(99);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        execl(player.c_str(), player.c_str(), "--export", "escape.mp4", "--size", "64x36", "--fps", "30", "--to",
              "1200", static_cast<char*>(nullptr));
        _exit(98);
    }
    // Everything the player writes comes through the terminal; keep reading it
    // so it never blocks, and type Escape once frames are on their way.
    std::string seen;
    bool typed = false;
    // Bounds the whole conversation at 60 s, so a player that does not react to the key cannot
    // hold up the test for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{terminal, POLLIN, 0};
        // Waits at most 20 ms, so the deadline is looked at again even while the player is silent.
        if (poll(&p, 1, 20) <= 0) continue;
        char bytes[512];
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n <= 0) break; // the player is gone
        // The text is collected before it is searched, because the awaited word may arrive split
        // between two reads.
        seen.append(bytes, static_cast<size_t>(n));
        if (!typed && seen.find("frames") != std::string::npos) {
            // Noted as typed only when the byte was really written; otherwise the next piece of
            // output leads to another try.
            typed = write(terminal, "\x1b", 1) == 1;
        }
    }
    close(terminal);
    // Comes before waitpid, which has no limit of its own and would hang on a player that is still
    // exporting.
    if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL); // Escape went unheard
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(typed) << seen;
    ASSERT_TRUE(WIFEXITED(raw)) << seen;
    // Escape counts as a normal end with the success status, unlike the stop signals, which give
    // 128 plus their number.
    EXPECT_EQ(WEXITSTATUS(raw), app::ExportSucceeded) << seen;
    EXPECT_NE(seen.find("stopped by Escape at "), std::string::npos) << seen;
    EXPECT_NE(seen.find("\rdemoplay: export: ["), std::string::npos) << "on a terminal the bar is redrawn in place";
    const long frames = std::atol(probe(root, "escape.mp4", "v", "nb_read_frames").c_str());
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 1200L * 30);
    EXPECT_FALSE(leftoverWorkFolder(root));
}

} // namespace
