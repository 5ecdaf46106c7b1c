// What the outputs really play, captured in process: the silent output and the SDL
// device (dummy driver, no sound card needed). Generated files whose every frame
// carries its index show each seek landing on its exact frame; lossy files and
// tracker modules are compared with a decode from their start.
#include "audio/music_stream.h"

#include "audio/music_decoder.h"
#include "audio/music_stream_internal.h"
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using audio::MusicOutput;
using audio_fixtures::Capture;
using audio_fixtures::OpenStream;
using audio_fixtures::IndexRun;

// The index lives in the sample bits themselves, so only lossless 16-bit formats can carry it; a
// lossy codec would change the bits and decodeIndex would return nonsense.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int Flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// Every test runs against the dummy SDL driver when it opens the device.
class MusicOutputTest : public ::testing::Test {
protected:
    // SetUp runs before the test body, so the driver is chosen before OpenStream opens the device.
    // The last argument of 1 replaces a value already set in the environment.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    // The offset is set without naming a stream, so it outlives the one a test opened; setting it
    // back to 0 keeps it out of the next test.
    void TearDown() override { audio::setAudioOffsetMs(0); }
};

// The library's messages are held back and shown only when the open fails. gtest allows one stderr
// capture at a time, so a caller must end its own capture before calling this. A failed ASSERT
// returns from this helper only, not from the test that called it.
void openQuietly(audio::MusicStream& music, const std::string& path) {
    testing::internal::CaptureStderr();
    const void* stream = audio::openMusic(music, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(stream, nullptr) << err;
}

// Drops silence (-1) and unrecognised frames (-2) alike, so a test that cares about the latter has
// to look at the full list first. Neighbouring runs are not joined: music on both sides of a
// silence stays two runs even when its indices follow on.
std::vector<IndexRun> musicRuns(const std::vector<IndexRun>& runs) {
    std::vector<IndexRun> music;
    for (const IndexRun& run : runs)
        if (run.first >= 0) music.push_back(run);
    return music;
}

// The name serves both as the extension of the generated file and as part of the test's name.
struct IndexCase {
    MusicOutput output;
    int format;
    const char* name;
};

// MusicOutputTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class IndexLanding : public MusicOutputTest, public ::testing::WithParamInterface<IndexCase> {};

// Each seek breaks the index sequence, so it shows up in the capture as a new run whose first
// index is the landing frame. The test builds the list of expected first indices while it seeks,
// then compares it with the captured runs in order.
TEST_P(IndexLanding, EverySeekLandsOnItsFrame) {
    const IndexCase& c = GetParam();
    const int64_t length = 6 * 44100;
    const std::string path = audio_fixtures::indexFile(std::string("landing.") + c.name, c.format, length);
    testing::internal::CaptureStderr();
    OpenStream s(c.output);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(audio::activeMusicOutput(s.music), c.output);
    openQuietly(s.music, path);
    // The landing depends on the output's latency, so the same figure goes into each expected
    // landing below.
    const int32_t latency = audio::outputLatencyFrames(s.music);

    Capture capture;
    audio::setOutputCapture(s.music, Capture::record, &capture);
    audio::stopMusic(s.music);
    audio::playMusicFromStart(s.music);
    // The run from frame 0 must be in the capture before the first seek cuts it off, since
    // expected already begins with 0.
    capture.waitFrames(3 * audio::OutputBufferFrames);
    // The file is 6000 ms long: -300 lies before it, 5970 leaves about 30 ms to play and 7000 lies
    // past its end. Going back to 100 last shows that playback recovers from having been past the
    // end.
    const int32_t targets[] = {1000, 250, -300, 3000, 5970, 7000, 100};
    std::vector<int64_t> expected = {0};
    for (int32_t target : targets) {
        audio::setMusicTimeMs(s.music, target);
        const int64_t landing = audio::landingFrame(target, latency, 0);
        EXPECT_EQ(audio::musicTimeMs(s.music), target) << "a read right after a set is the target";
        // A negative landing plays that many silent frames first, so the wait grows by them;
        // otherwise the next seek could come before any music was heard.
        capture.waitFrames(std::max<int64_t>(-landing, 0) + 3 * audio::OutputBufferFrames);
        // A landing past the end produces no music and so no run, while one before 0 produces a
        // run that starts at frame 0.
        if (landing < length) expected.push_back(std::max<int64_t>(landing, 0));
    }
    // The callback is removed before capture.frames is read below without its mutex.
    audio::setOutputCapture(s.music, nullptr, nullptr);
    audio::stopMusic(s.music);

    const std::vector<IndexRun> runs = audio_fixtures::indexRuns(capture.frames);
    for (const IndexRun& run : runs) ASSERT_NE(run.first, -2) << "a frame that is neither music nor silence";
    const std::vector<IndexRun> music = musicRuns(runs);
    ASSERT_EQ(music.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(music[i].first, expected[i]) << "seek " << i;
    // The seek to -300 ms: silence for exactly the frames before 0, then the music from frame 0.
    const int64_t lead = -audio::landingFrame(-300, latency, 0);
    // The run from the very start also begins at 0, but sits at index 0, or at 1 after some
    // opening silence of no fixed length. Requiring i >= 2 leaves only the run that follows the
    // seek to -300 ms. With no latency its lead is 300 * 44.1 = 13230 frames.
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].first == 0 && i >= 2) {
            EXPECT_EQ(runs[i - 1].length, lead) << "silence before 0";
        }
    // The seek to 5970 ms plays the file's last frames, then silence.
    EXPECT_EQ(music[5].first + music[5].length, length);
}

INSTANTIATE_TEST_SUITE_P(Outputs, IndexLanding,
                         ::testing::Values(IndexCase{MusicOutput::Silent, Wav16, "wav"},
                                           IndexCase{MusicOutput::Silent, Flac16, "flac"},
                                           IndexCase{MusicOutput::Device, Wav16, "wav"},
                                           IndexCase{MusicOutput::Device, Flac16, "flac"}),
                         [](const auto& info) {
                             // The output is part of the name because each format occurs once per
                             // output and gtest needs unique names, such as Silentwav and
                             // Devicewav.
                             return std::string(info.param.output == MusicOutput::Silent ? "Silent" : "Device") +
                                    info.param.name;
                         });

// The output keeps delivering buffers while paused, filled with silence. That lets waitFrames go
// on working during the pause and separates the music before it from the music after it.
TEST_F(MusicOutputTest, PauseHoldsTheClockAndResumesOnTheNextFrame) {
    const std::string path = audio_fixtures::indexFile("pause.wav", Wav16, 4 * 44100);
    testing::internal::CaptureStderr();
    OpenStream s(MusicOutput::Silent);
    testing::internal::GetCapturedStderr();
    openQuietly(s.music, path);
    Capture capture;
    audio::setOutputCapture(s.music, Capture::record, &capture);
    audio::playMusicFromStart(s.music);
    capture.waitFrames(4 * audio::OutputBufferFrames);
    audio::toggleMusicPause(s.music);
    const int32_t held = audio::musicTimeMs(s.music);
    capture.waitFrames(4 * audio::OutputBufferFrames);
    EXPECT_EQ(audio::musicTimeMs(s.music), held) << "the clock holds while paused";
    audio::toggleMusicPause(s.music);
    EXPECT_LE(audio::musicTimeMs(s.music) - held, 1);
    capture.waitFrames(4 * audio::OutputBufferFrames);
    audio::setOutputCapture(s.music, nullptr, nullptr);
    EXPECT_GT(audio::musicTimeMs(s.music), held);

    const std::vector<IndexRun> runs = audio_fixtures::indexRuns(capture.frames);
    const std::vector<IndexRun> music = musicRuns(runs);
    // Without silence in between, the consecutive indices would form a single run, so two runs
    // show that the pause was heard and that it happened once.
    ASSERT_EQ(music.size(), 2u) << "one run before the pause, one after";
    EXPECT_EQ(music[0].first, 0);
    EXPECT_EQ(music[1].first, music[0].first + music[0].length) << "resume continues with the next frame";
    // The length of the first run gives the time that was played: 4410 frames would be 100 ms.
    EXPECT_NEAR(double(held), double(music[0].length) * 1000.0 / 44100.0, 100.0)
        << "the held reading is where the sound stopped";
}

TEST_F(MusicOutputTest, OffsetMovesTheLandingAndTheClock) {
    const std::string path = audio_fixtures::indexFile("offset.wav", Wav16, 3 * 44100);
    testing::internal::CaptureStderr();
    OpenStream s(MusicOutput::Silent);
    testing::internal::GetCapturedStderr();
    openQuietly(s.music, path);
    struct Case {
        int32_t offsetMs;
        int32_t targetMs;
    };
    // The landing is the target plus the offset: 1000 + 120 = 1120 ms is frame 49392, and 1000 -
    // 50 = 950 ms is frame 41895. All landings leave enough of the 3 s file to fill the wait.
    for (const Case& c : {Case{120, 1000}, Case{-50, 1000}, Case{0, 2000}}) {
        audio::setAudioOffsetMs(c.offsetMs);
        audio::playMusicFromStart(s.music);
        // The music's first frame reaches the listener offsetMs late: the picture waits as long.
        EXPECT_EQ(audio::musicTimeMs(s.music), -c.offsetMs);
        // The capture starts while the music already plays from the start, so it may hold some of
        // those frames before the seek takes effect. The check therefore looks at the last run and
        // accepts more than one.
        Capture capture;
        audio::setOutputCapture(s.music, Capture::record, &capture);
        audio::setMusicTimeMs(s.music, c.targetMs);
        EXPECT_EQ(audio::musicTimeMs(s.music), c.targetMs);
        capture.waitFrames(3 * audio::OutputBufferFrames);
        audio::setOutputCapture(s.music, nullptr, nullptr);
        const std::vector<IndexRun> music = musicRuns(audio_fixtures::indexRuns(capture.frames));
        ASSERT_GE(music.size(), 1u);
        EXPECT_EQ(music.back().first, audio::msToFrame(c.targetMs + c.offsetMs)) << "offset " << c.offsetMs;
    }
}

// Outside the file, and with no music at all, the clock keeps real time.
TEST_F(MusicOutputTest, ClockRunsBeforeZeroPastTheEndAndWithoutMusic) {
    // The file lasts 1 s, so 5000 ms is well past its end. From -150 ms the 250 ms sleep carries
    // the clock through 0 into the music.
    const std::string path = audio_fixtures::indexFile("outside.wav", Wav16, 44100);
    for (bool withMusic : {true, false}) {
        testing::internal::CaptureStderr();
        OpenStream s(MusicOutput::Silent);
        if (!withMusic) {
            // A failed open must leave the stream usable, as the rest of the loop body runs on it.
            // The call sits inside the capture because its error message is expected.
            EXPECT_EQ(audio::openMusic(s.music, "/nonexistent/music.ogg"), nullptr);
        }
        testing::internal::GetCapturedStderr();
        if (withMusic) openQuietly(s.music, path);
        audio::playMusicFromStart(s.music);
        for (int32_t start : {-150, 5000}) {
            audio::setMusicTimeMs(s.music, start);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const int32_t now = audio::musicTimeMs(s.music);
            // The sleep lasts at least 250 ms, so 200 leaves 50 ms of slack below; the wide upper
            // bound allows for a busy machine waking the thread late.
            EXPECT_GE(now, start + 200) << "music " << withMusic;
            EXPECT_LE(now, start + 1000) << "music " << withMusic;
        }
    }
}

// Tolerant on purpose: the precise figures belong to the benchmark.
TEST_F(MusicOutputTest, SilentOutputKeepsRealTimeWithoutBackwardSteps) {
    const std::string path = audio_fixtures::indexFile("realtime.wav", Wav16, 4 * 44100);
    testing::internal::CaptureStderr();
    OpenStream s(MusicOutput::Silent);
    testing::internal::GetCapturedStderr();
    openQuietly(s.music, path);
    audio::playMusicFromStart(s.music);
    const auto start = std::chrono::steady_clock::now();
    const int32_t first = audio::musicTimeMs(s.music);
    int32_t previous = first;
    int backward = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int32_t now = audio::musicTimeMs(s.music);
        // Readings are whole milliseconds, so two equal ones are fine and only a smaller one
        // counts as a step back.
        if (now < previous) ++backward;
        previous = now;
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(backward, 0);
    // Over 2000 ms the 3 % tolerance allows the clock to be about 60 ms off.
    EXPECT_NEAR((previous - first) / elapsedMs, 1.0, 0.03);
}

// ---------------------------------------------------------------- lossy files and modules

struct CompareCase {
    // For a case with an empty path the name also picks the generator: ogg_48k gets the Vorbis
    // file, any other name the Opus one.
    const char* name;
    std::string path;     // empty: generate
    int32_t targetMs;
    bool module;
};

// The temporary directory belongs to this process, so a file found here was written earlier in the
// same run. Its 48000 Hz rate means the seek also has to restore the resampler to the right place.
std::string generatedOgg() {
    const std::string path = audio_fixtures::tempPath("tone48k.ogg");
    if (!audio_fixtures::fileExists(path)) {
        EXPECT_TRUE(audio_fixtures::writeFloats(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2,
                                                audio_fixtures::toneContent(48000, 2, 3.0)));
    }
    return path;
}

// Mono source, so the seek is checked together with the mapping of one channel to both sides.
std::string generatedOpus() {
    const std::string path = audio_fixtures::tempPath("tone.opus");
    if (!audio_fixtures::fileExists(path)) {
        EXPECT_TRUE(audio_fixtures::writeFloats(path, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1,
                                                audio_fixtures::toneContent(48000, 1, 3.0)));
    }
    return path;
}

class SeekMatchesDecodeFromStart : public MusicOutputTest, public ::testing::WithParamInterface<CompareCase> {};

// Plays from the start, seeks, and compares what the output played from the landing
// on with a continuous decode of the same file from its start.
TEST_P(SeekMatchesDecodeFromStart, AfterASeek) {
    CompareCase c = GetParam();
    if (c.path.empty()) c.path = std::string(c.name) == "ogg_48k" ? generatedOgg() : generatedOpus();
    // Cases with a fixed path depend on what is installed on the machine and are skipped when it
    // is absent.
    if (!audio_fixtures::fileExists(c.path)) GTEST_SKIP() << c.path << " is not installed";
    testing::internal::CaptureStderr();
    OpenStream s(MusicOutput::Silent);
    testing::internal::GetCapturedStderr();
    openQuietly(s.music, c.path);
    const int32_t duration = audio::musicDurationMs(s.music);
    EXPECT_GT(duration, c.targetMs + 300) << "the file reports its duration";

    Capture capture;
    audio::setOutputCapture(s.music, Capture::record, &capture);
    audio::playMusicFromStart(s.music);
    // Some playback from the start comes first, so the seek begins from a decoder that is already
    // in use.
    capture.waitFrames(2 * audio::OutputBufferFrames);
    audio::setMusicTimeMs(s.music, c.targetMs);
    // Two buffers more than the six compared below, as some played before the seek takes effect
    // may be counted in the wait.
    capture.waitFrames(8 * audio::OutputBufferFrames);
    audio::setOutputCapture(s.music, nullptr, nullptr);
    audio::stopMusic(s.music);

    // The played frames from the landing on, buffer by buffer.
    const int64_t landing = audio::landingFrame(c.targetMs, 0, 0);
    // A seek starts a new buffer, so the landing must be the position of a buffer's first frame;
    // 1500 ms, for example, is frame 66150.
    size_t at = 0;
    while (at < capture.bufferPositions.size() && capture.bufferPositions[at] != landing) ++at;
    ASSERT_LT(at, capture.bufferPositions.size()) << "no buffer starts at the landing frame";
    const int64_t compareFrames = 6 * audio::OutputBufferFrames;
    // Guards the raw pointer below, which is read for six buffers without further bounds checks.
    ASSERT_GE(int64_t(capture.frames.size() / 2) - capture.bufferStarts[at], compareFrames);
    // bufferStarts counts frames and the vector holds two samples for each, hence the factor of 2.
    // The pointer stays valid because the capture is detached and the vector no longer grows.
    const int16_t* played = &capture.frames[size_t(2 * capture.bufferStarts[at])];

    std::vector<int16_t> reference;
    // Rendering from 0 makes a frame's index in the reference equal to its position in the music.
    // The extra second covers the compared stretch and the largest positive lag.
    ASSERT_TRUE(audio::renderMusicRange(s.music, 0, c.targetMs + 1000, reference));
    // Best alignment within one row either way (modules) or exact (sampled files).
    const int64_t search = c.module ? 16 * (44100 / 5 / 16) : 0;  // a multiple of the step, so lag 0 is tried
    double bestError = 1e300;
    int64_t bestLag = 0;
    double energy = 0.0;
    // For modules the search spans 8816 frames either way, about 200 ms, in 1103 steps of 16. For
    // sampled files it is 0 and the body runs once, with no shift allowed.
    for (int64_t lag = -search; lag <= search; lag += c.module ? 16 : 1) {
        double error = 0.0, sum = 0.0;
        // i counts samples, both channels interleaved, while the lag is in whole frames, so left
        // is always compared with left.
        for (int64_t i = 0; i < 2 * compareFrames; ++i) {
            const double a = played[i];
            const double b = reference[size_t(2 * (landing + lag) + i)];
            error += (a - b) * (a - b);
            sum += b * b;
        }
        if (error < bestError) {
            bestError = error;
            bestLag = lag;
            // The energy is kept from the same stretch of the reference that gave the smallest
            // error, so the ratio below compares like with like.
            energy = sum;
        }
    }
    // Silence would match silence at any position, and the division below needs a non-zero energy.
    ASSERT_GT(energy, 0.0) << "the compared stretch is silent: pick another target";
    // The error relative to the loudness of the reference: 0.05 means the difference carries 0.25
    // % of its energy.
    const double relative = std::sqrt(bestError / energy);
    std::printf("%s: lag %lld frames, relative error %.5f\n", c.name, static_cast<long long>(bestLag), relative);
    // Sampled files land on the same samples; a module after a seek sounds as played through.
    EXPECT_LT(relative, c.module ? 0.05 : 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SeekMatchesDecodeFromStart,
    ::testing::Values(CompareCase{"ogg_48k", "", 1234, false}, CompareCase{"opus_mono", "", 1500, false},
                      CompareCase{"lomiri_ogg", "/usr/share/sounds/lomiri/ringtones/Bliss.ogg", 2345, false},
                      CompareCase{"tecnoballz_mod", "/usr/share/games/tecnoballz/musics/tecnoballz.mod", 61234, true},
                      CompareCase{"tecnoballz_mod_early", "/usr/share/games/tecnoballz/musics/area1-game.mod", 3210,
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// SDL's disk driver with no delay consumes buffers as fast as it can, as a
// null device does: the picture must not run with it.
TEST(MusicOutputDrift, ADeviceFarFromRealTimeIsNotFollowed) {
    // This test has no fixture, so it sets the driver itself and puts dummy back at its end.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    testing::internal::CaptureStderr();
    {
        // The inner scope closes the stream before the captured text is read, so messages written
        // up to and during closing are included.
        OpenStream s(MusicOutput::Device);
        // Ten minutes of music, far more than the 2.5 s of real time, because this device consumes
        // it much faster than it would be heard.
        const std::string path = audio_fixtures::indexFile("drift.wav", Wav16, 44100 * 600);
        // Opened directly because stderr is already being captured for the whole test, and
        // openQuietly would start a second capture.
        audio::openMusic(s.music, path.c_str());
        audio::playMusicFromStart(s.music);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const int32_t ms = audio::musicTimeMs(s.music);
        const double real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // After 2500 ms a reading between about 1000 and 4000 passes; a clock that followed the
        // device would be far ahead.
        EXPECT_LT(ms, real + 1500.0) << "the clock keeps to real time";
        EXPECT_GT(ms, real - 1500.0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_DISKAUDIODELAY");
    unsetenv("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NE(err.find("the picture follows the steady clock from here"), std::string::npos) << err;
    // The second search begins one character after the first match, so finding nothing means the
    // message was not repeated. If it never appeared at all this would pass too, which is why the
    // check above comes first.
    EXPECT_EQ(err.find("follows the steady clock", err.find("follows the steady clock") + 1), std::string::npos)
        << "said once: " << err;
}

} // namespace
