// The sample's generators over real files: the synthesizer's music lasts what
// its score says with the beats on the bars, the texture generator writes
// every format in pictures the player's decoder reads, and bad inputs get one
// line naming the file and the line. Also: the score's bar is the timeline's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/image_decoder.h"
#include "audio/music_decoder.h"
#include "models/e3d_file.h"
#include "models/mesh_building.h"
#include "models/modifiers.h"

namespace {

// Drives demotool as a child process: each tool test writes a small text input to the temp
// directory, runs synth or texgen on it through runTool, and checks the exit status and standard
// error. Good inputs go further, and the files produced are opened with the player's own music or
// image decoder and measured. File names are fixed and the inputs and the error log are
// overwritten from case to case, so the runs must follow one another. The last test starts no tool
// and reads the sample's score directly.
const std::string toolsDir = std::string(DEMOPLAY_BINARY_DIR) + "/tools";

// A folder of this process's own (runs of this test may share /tmp), removed at exit.
std::string tempPath(const std::string& name) {
    static const std::string folder = [] {
        std::string pattern = ::testing::TempDir() + "/sample_tools_XXXXXX";
        const std::string made = mkdtemp(pattern.data()) ? pattern : ::testing::TempDir();
        static std::string removed = made;
        std::atexit([] { std::filesystem::remove_all(removed); });
        return made;
    }();
    return folder + "/" + name;
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool is started on it. Opening truncates, so the loops over bad inputs can
    // reuse one path.
    std::ofstream(path) << text;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a tool; returns its exit status and its standard error.
int runTool(const std::string& tool, const std::vector<std::string>& args, std::string& errors) {
    // One log serves all runs: the shell's redirection empties it at each start, so errors holds
    // the messages of this run only.
    const std::string log = tempPath("stderr.txt");
    std::string command = "'" + toolsDir + "/demotool' " + tool;
    // Single quotes keep spaces and shell characters in a path literal; an argument must therefore
    // not contain a single quote.
    for (const auto& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>'" + log + "'";
    const int status = std::system(command.c_str());
    errors = readFile(log);
    // std::system returns a wait status, not the exit code, so it has to be unpacked. The -1
    // matches neither the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two bars at 120 beats per minute (2 s each), a kick on every bar's first step, 1 s of tail.
const char* const twoBarScore = R"(tempo 120
steps 4
tail 1
instrument k kick 0.9
instrument p pad 0.2
pattern a
  k x . . .
  p A3+C4 - . .
end
song a a end
)";

// Sums the squared left-channel samples, scaled to -1..1, over a half-open range of frames at
// 44100 Hz. The sum grows with the length of the range, so only ranges of equal length compare
// directly. The range must lie inside the buffer.
double energy(const std::vector<int16_t>& stereo, double fromSeconds, double toSeconds) {
    double sum = 0;
    for (size_t f = static_cast<size_t>(fromSeconds * 44100); f < static_cast<size_t>(toSeconds * 44100); ++f)
        sum += std::pow(stereo[2 * f] / 32768.0, 2);
    return sum;
}

TEST(Synth, MusicLastsTheScoreWithBeatsOnTheBars) {
    const std::string score = tempPath("score.txt");
    writeFile(score, twoBarScore);
    for (const char* extension : {".ogg", ".flac"}) {
        SCOPED_TRACE(extension);
        const std::string out = tempPath(std::string("music") + extension);
        std::string errors;
        ASSERT_EQ(runTool("synth", {score, out}, errors), 0) << errors;
        EXPECT_EQ(errors, "");

        audio::MusicDecoder decoder;
        char reason[128] = {};
        ASSERT_TRUE(audio::openMusicDecoder(decoder, out.c_str(), reason, sizeof reason)) << reason;
        EXPECT_EQ(decoder.lengthFrames, 5 * 44100); // 2 bars x 2 s + 1 s
        // Two interleaved samples per frame: 220500 frames need 441000 values.
        std::vector<int16_t> stereo(2 * 5 * 44100);
        // The length above is only what the decoder declares; reading the full count shows that
        // the frames are really there.
        EXPECT_EQ(audio::readMusicDecoder(decoder, stereo.data(), 5 * 44100), 5 * 44100);
        audio::closeMusicDecoder(decoder);

        // Each bar starts with its kick: the sound there is far louder than just before it.
        for (double bar : {0.0, 2.0}) {
            // The first 50 ms of the bar, about 2205 frames; a sum of 1.0 over them is an RMS
            // level of about 0.02 of full scale.
            const double onset = energy(stereo, bar, bar + 0.05);
            EXPECT_GT(onset, 1.0) << "no kick at " << bar << " s";
            if (bar > 0) {
                // For the bar at 2 s the quiet window is 1.94 to 1.99 s, also 50 ms long, so the
                // two sums compare directly. The first bar has nothing before it to compare with.
                EXPECT_GT(onset, 20 * energy(stereo, bar - 0.06, bar - 0.01)) << "kick not on the bar";
            }
        }
    }
}

TEST(Synth, BadScoresGiveOneLineNamingTheFileAndLine) {
    // A score is at most an hour: 6000 bars at the fastest tempo, fewer at a slower one.
    std::string manyBars = "steps 1\ninstrument k kick 1\npattern a\n  k x\nend\nsong\n";
    for (int bar = 0; bar < 6001; ++bar) manyBars += bar % 100 == 99 ? "a\n" : "a ";
    manyBars += "end\n";
    std::string slowSong = "tempo 20\nsteps 1\ntail 0\ninstrument k kick 1\npattern a\n  k x\nend\nsong";
    for (int bar = 0; bar < 301; ++bar) slowSong += " a"; // 12 s a bar: 3612 s
    slowSong += " end\n";
    struct Case {
        std::string score;
        const char* says;
    } cases[] = {
        {manyBars, "line 67: the song passes 6000 bars, more than the 3600 s a score may last can hold at any tempo"},
        {slowSong, "the song lasts 3612 s (301 bars at 20 beats per minute, 0 s of tail), longer than the 3600 s a "
                   "score may last"},
        {"tempo 5\n", "line 1: tempo must be 20..400"},
        {"steps 4\npattern a\n  drum x . . .\nend\n", "line 3: unknown instrument 'drum'"},
        {"steps 4\ninstrument k kick 1\npattern a\n  k x . .\nend\n", "line 4: pattern line has 3 steps, not 4"},
        {"steps 2\ninstrument b bass 1\npattern a\n  b H2 .\nend\n", "line 4: not a note: 'H2'"},
        {"steps 1\ninstrument b bass 1\npattern a\n  b C2\n", "missing 'end'"},
        {"song nothing end\n", "line 1: unknown pattern 'nothing'"},
        {"tempo 100\n", "the song lists no pattern"},
        {"volume 3\n", "line 1: unknown statement 'volume'"},
    };
    const std::string score = tempPath("bad_score.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        writeFile(score, c.score);
        std::string errors;
        EXPECT_EQ(runTool("synth", {score, tempPath("bad.ogg")}, errors), 1);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("synth: " + score + ": "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
    std::string errors;
    EXPECT_EQ(runTool("synth", {tempPath("no_such_score.txt"), tempPath("bad.ogg")}, errors), 1);
    EXPECT_NE(errors.find("cannot open the score"), std::string::npos) << errors;
}

// Rows are packed without padding, so the pixel at (x, y) starts at channels * (y * width + x).
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
};

// Decodes a file with the player's own image decoder.
bool decode(const std::string& path, Picture& picture) {
    // Owns the memory data points into, so it has to live until decodeImage has returned.
    const std::string bytes = readFile(path);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    assets::ImageInfo info;
    const char* reason = nullptr;
    // Probing comes first because decodeImage takes the info filled in here, and the size of the
    // copy below is computed from it.
    if (!assets::probeImage(data, bytes.size(), info, reason)) return false;
    unsigned char* pixels = assets::decodeImage(data, bytes.size(), info, reason);
    if (!pixels) return false;
    picture.width = info.width;
    picture.height = info.height;
    picture.channels = info.channels;
    // The pixels are copied out before freeImage releases the decoder's buffer.
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(info.width) * info.height * info.channels);
    assets::freeImage(pixels);
    return true;
}

TEST(Texgen, WritesEveryFormatThePlayerReads) {
    const std::string dir = tempPath("");
    const std::string list = tempPath("textures.txt");
    writeFile(list,
              "# a comment line\n"
              "sample_tools_glow.png glow 16 8 colour=255,0,0\n"
              "sample_tools_tiles.tga tiles 32 16 count=4   # trailing comment\n"
              "sample_tools_sky.bmp clouds 8 24\n"
              "sample_tools_title.png title 64 32 text=AB|C_D\n"
              "sample_tools_bands.png stripes 4 8\n"
              "sample_tools_bands_flipped.png stripes 4 8 flip=1\n"
              "sample_tools_edges.png clouds 4 4 scale=1024 seed=4294967295 low=0,0,0 high=255,255,255\n");
    std::string errors;
    ASSERT_EQ(runTool("texgen", {list, dir}, errors), 0) << errors;
    EXPECT_EQ(errors, "");

    struct Expect {
        const char* file;
        int width, height, channels;
    } expected[] = {
        {"sample_tools_glow.png", 16, 8, 4},
        {"sample_tools_tiles.tga", 32, 16, 4},
        {"sample_tools_sky.bmp", 8, 24, 3},
        {"sample_tools_title.png", 64, 32, 4},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.file);
        Picture p;
        ASSERT_TRUE(decode(dir + "/" + e.file, p));
        EXPECT_EQ(p.width, e.width);
        EXPECT_EQ(p.height, e.height);
        EXPECT_EQ(p.channels, e.channels);
    }
    // The glow sprite is transparent in its corners and opaque in its middle.
    Picture glow;
    ASSERT_TRUE(decode(dir + "/sample_tools_glow.png", glow));
    EXPECT_EQ(glow.pixels[3], 0);
    EXPECT_GT(glow.pixels[4 * (4 * 16 + 8) + 3], 200);
    // flip=1 stores the same picture upside down.
    Picture bands, flipped;
    ASSERT_TRUE(decode(dir + "/sample_tools_bands.png", bands));
    ASSERT_TRUE(decode(dir + "/sample_tools_bands_flipped.png", flipped));
    for (int y = 0; y < 8; ++y)
        for (int i = 0; i < 4 * 4; ++i)
            ASSERT_EQ(bands.pixels[y * 16 + i], flipped.pixels[(7 - y) * 16 + i]) << "row " << y;
}

TEST(Texgen, BadListsGiveOneLineNamingTheFileAndLine) {
    struct Case {
        const char* list;
        const char* says;
    } cases[] = {
        {"a.png glow 0 8\n", "line 1: expected OUTFILE KIND WIDTH HEIGHT (1..4096)"},
        {"\na.png glow 8\n", "line 2: expected OUTFILE KIND WIDTH HEIGHT"},
        {"a.png sparkle 8 8\n", "line 1: unknown kind 'sparkle'"},
        {"a.png glow 8 8 colour\n", "line 1: 'colour' is not key=value"},
        {"a.gif glow 8 8\n", "unknown image format (use .png, .tga or .bmp)"},
        // Values the drawing turns into integers and bytes: finite and within their key's range.
        {"a.png clouds 8 8 scale=1e300\n", "line 1: scale=1e300: 1e300 is out of range 1..1024"},
        {"a.png marble 8 8 seed=-1\n", "line 1: seed=-1: -1 is out of range 0..4294967295"},
        {"a.png tiles 8 8 count=nan\n", "line 1: count=nan: 'nan' is not a finite number"},
        {"\na.png glow 8 8 colour=255,inf,0\n", "line 2: colour=255,inf,0: 'inf' is not a finite number"},
        {"a.png glow 8 8 colour=255,256,0\n", "line 1: colour=255,256,0: 256 is out of range 0..255"},
        {"a.png glow 8 8 colour=1,2\n", "line 1: colour=1,2 is not a colour r,g,b (three numbers 0..255)"},
        {"a.png title 8 8 size=0.5x\n", "line 1: size=0.5x: '0.5x' is not a finite number"},
        {"a.png glow 8 8 falloff=\n", "line 1: falloff=: '' is not a finite number"},
    };
    const std::string list = tempPath("bad_list.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        writeFile(list, c.list);
        std::string errors;
        EXPECT_EQ(runTool("texgen", {list, ::testing::TempDir()}, errors), 1);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("texgen: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
}

// The timeline places clips on bars of 1.8 s (0.01 units): the score must keep that tempo.
TEST(SampleScore, BarLastsOneHundredthOfATimelineUnit) {
    std::ifstream score(std::string(DEMOPLAY_SOURCE_DIR) + "/sample/music/score.txt");
    ASSERT_TRUE(score);
    double tempo = 0;
    int steps = 0;
    for (std::string line; std::getline(score, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "tempo") words >> tempo;
        // Other statements are ignored, and a blank line leaves word empty and matches nothing. If
        // a statement is repeated, the last one counts.
        if (word == "steps") words >> steps;
    }
    // Stops here when no tempo was found, before the division by it.
    ASSERT_GT(tempo, 0);
    // 1.8 s needs a tempo of 240 / 1.8 = 133.333...; written as 133.333 it is off by about
    // 0.0000045 s and passes, as 133.33 by about 0.000045 s and fails.
    EXPECT_NEAR(4 * 60.0 / tempo, 1.8, 1e-5); // four beats to the bar
    EXPECT_EQ(steps, 16);
}

// All the models of a production share one work budget: the sample's must fit
// with room to spare for a production a hundred times its size.
TEST(SampleModels, SpendAHundredthOfTheProductionsWorkAtMost) {
    const std::string folder = std::string(DEMOPLAY_BINARY_DIR) + "/production/data/models";
    models::beginProductionWork();
    int built = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".e3d") continue;
        models::ModelDescription description;
        ASSERT_TRUE(models::readModelDescription(entry.path().c_str(), description)) << entry.path();
        models::buildGeometry(description);
        EXPECT_FALSE(models::modelStoppedByProductionWork()) << entry.path();
        ++built;
    }
    EXPECT_EQ(built, 9);
    // 3.6e6 when this was written (the voxel crystal, almost all of it).
    EXPECT_LT(models::productionWorkSpent(), models::MaxModelWorkPerProduction / 100);
}

} // namespace

namespace {

// Particles on the sample need its models, not its music: the only lines are
// the particles on standard output, nothing about sound on standard error.
TEST(SampleTools, ParticlesSayNothingAboutTheMusic) {
    std::string errors;
    EXPECT_EQ(runTool("particles", {std::string(DEMOPLAY_BINARY_DIR) + "/production", "--scene", "1", "--time", "0.5"},
                      errors),
              0)
        << errors;
    EXPECT_EQ(errors.find("music"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("audio:"), std::string::npos) << errors;
}

} // namespace
