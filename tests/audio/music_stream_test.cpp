// The music stream's operations on the virtual clock (no output thread, so every
// reading is exact), the files it reads or refuses, the export render, the error
// texts and the start-up checks.
#include "audio/music_stream.h"

#include "audio/music_decoder.h"
#include "audio/music_stream_internal.h"
#include "audio_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <cstdio>
#include <fstream>

namespace {

using audio::MusicOutput;
using audio_fixtures::OpenStream;

// Most tests here write a small generated file, open it on a Virtual stream, then either read the
// clock back or render a range of milliseconds into a vector and decode the frames in it. Index
// files prove which frame landed where, and tone files only prove sound against silence.
// OpenStream has to be built before any stream call because it selects the output and then
// initialises the music, and its destructor closes the stream at the end of the scope. Calls that
// print are bracketed by stderr capture. The last tests cover error texts, version checks, process
// exits and the choice of output.
constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The file holds 44100 frames at 44100 Hz, exactly one second, so positions such as -500 and 5000
// lie outside it and show that the clock is not tied to the file's length.
TEST(MusicStreamVirtual, SetAndReadAreExactAndOutsideTheFileIsKept) {
    OpenStream s(MusicOutput::Virtual);
    const std::string path = audio_fixtures::indexFile("virtual.wav", Wav16, 44100);
    void* handle = audio::openMusic(s.music, path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(s.music.stream, handle) << "the handle is also stored";
    audio::stopMusic(s.music);
    EXPECT_EQ(audio::playMusicFromStart(s.music), 0);
    EXPECT_EQ(s.music.channel, 0);
    EXPECT_EQ(audio::musicTimeMs(s.music), 0);
    // Unclamped positions come back as they were set; nothing moves by itself.
    for (int32_t ms : {500, -500, -1, 0, 999, 1000, 5000, 2147483000, -2147483000}) {
        // The two values near the 32-bit limits would show an overflow if milliseconds were
        // converted in too narrow a type. Reading twice after one set separates a wrong set from a
        // clock that moves by itself.
        audio::setMusicTimeMs(s.music, ms);
        EXPECT_EQ(audio::musicTimeMs(s.music), ms);
        EXPECT_EQ(audio::musicTimeMs(s.music), ms) << "the virtual clock moved by itself";
    }
    // Stop then play from the start is 0, wherever the stream was.
    audio::setMusicTimeMs(s.music, 777);
    // The stream is still playing at 777 ms here, so the stop and the new play together must
    // discard that position.
    audio::stopMusic(s.music);
    audio::playMusicFromStart(s.music);
    EXPECT_EQ(audio::musicTimeMs(s.music), 0);
    EXPECT_EQ(audio::musicDurationMs(s.music), 1000);
}

TEST(MusicStreamVirtual, SeekKeysStepBy500Unclamped) {
    struct Case {
        int32_t startMs;
        bool left, right;
        int32_t expectedMs;
    };
    // In the last case 2147483600 + 500 is 2147484100, which is past the largest 32-bit value, and
    // subtracting 4294967296 gives -2147483196.
    const Case cases[] = {
        {0, true, false, -500},       // holding Left at the start goes below zero
        {-500, true, false, -1000},
        {1000, false, true, 1500},
        {1000, true, true, 1000},     // back, then forward, in the same frame
        {1000, false, false, 1000},
        {2147483600, false, true, -2147483196},  // 32-bit wrap, never undefined
    };
    OpenStream s(MusicOutput::Virtual);
    // No file is opened in this test. The play call starts the clock alone, which is all that the
    // seek keys move.
    audio::playMusicFromStart(s.music);
    for (const Case& c : cases) {
        audio::setMusicTimeMs(s.music, c.startMs);
        // With both keys down the steps cancel: 1000 goes to 500 and back to 1000.
        audio::seekMusicByKeys(s.music, c.left, c.right);
        EXPECT_EQ(audio::musicTimeMs(s.music), c.expectedMs) << c.startMs << " " << c.left << c.right;
    }
}

TEST(MusicStreamVirtual, PauseTogglesOnlyWhilePlaying) {
    OpenStream s(MusicOutput::Virtual);
    audio::toggleMusicPause(s.music);
    EXPECT_FALSE(audio::musicPaused(s.music)) << "a stopped stream has nothing to pause";
    // Pausing depends on play having been called and not on a file being open, since this stream
    // has none.
    audio::playMusicFromStart(s.music);
    audio::toggleMusicPause(s.music);
    EXPECT_TRUE(audio::musicPaused(s.music));
    // A set during a pause must land and must not end the pause, so the next toggle resumes.
    audio::setMusicTimeMs(s.music, 300);
    EXPECT_EQ(audio::musicTimeMs(s.music), 300);
    audio::toggleMusicPause(s.music);
    EXPECT_FALSE(audio::musicPaused(s.music));
    // This pause is left in force on purpose, so that the stop below has one to clear.
    audio::toggleMusicPause(s.music);
    audio::stopMusic(s.music);
    EXPECT_FALSE(audio::musicPaused(s.music)) << "stop ends a pause";
}

TEST(MusicStreamVirtual, OperationsBeforeInitDoNothingHarmful) {
    // This stream is deliberately not wrapped in OpenStream: it reaches the calls below without
    // initMusic, and closeMusic is not called on it either.
    audio::MusicStream music;
    EXPECT_EQ(audio::musicTimeMs(music), 0);
    audio::setMusicTimeMs(music, 100);
    audio::stopMusic(music);
    EXPECT_EQ(audio::playMusicFromStart(music), -1);
    EXPECT_EQ(audio::musicDurationMs(music), -1);
    EXPECT_FALSE(audio::musicPaused(music));
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio::openMusic(music, "data/music.ogg"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("data/music.ogg"), std::string::npos);
}

// ---------------------------------------------------------------- bad files

TEST(MusicStreamFiles, BadFilesGiveOneLineAndANullStream) {
    const std::string dir = audio_fixtures::tempDir();
    const std::string empty = dir + "/empty.ogg";
    // Opening for output and closing at once leaves a file of zero bytes.
    std::ofstream(empty).close();
    const std::string garbage = dir + "/garbage.mp3";
    // The content is not empty, so this file gets past the empty check and has to fail on its
    // format.
    std::ofstream(garbage) << std::string(3000, 'x');
    const std::string noFrames = dir + "/noframes.wav";
    // With no data the writer still produces a valid header, and zero frames written equals zero
    // frames asked for, so the helper reports success.
    ASSERT_TRUE(audio_fixtures::writeShorts(noFrames, Wav16, 44100, 2, {}));
    const std::string headerOnly = dir + "/header.wav";
    {
        // The first 20 bytes of a WAV header and nothing after.
        std::ofstream out(headerOnly, std::ios::binary);
        // The length is passed explicitly because the literal contains zero bytes, where a plain
        // string insertion would stop. The format chunk announces 16 bytes that are not there.
        out.write("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20);
    }
    // Headers claiming sample rates no sound file can mean (the resampler would spin).
    auto wavAtRate = [&](const char* name, uint32_t rate) {
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        // WAV fields are little-endian, so the lowest byte goes out first whatever the byte order
        // of the host.
        auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) out.put(static_cast<char>(v >> (8 * k))); };
        out.write("RIFF", 4);
        // The RIFF size counts the bytes after its own field: a 44-byte header plus 4000 data
        // bytes minus 8 is 4036.
        put32(36 + 4000);
        out.write("WAVEfmt ", 8);
        put32(16);
        // Two 16-bit fields are packed in one write: format 1, which is PCM, in the low half and 2
        // channels in the high half.
        put32(1 | (2u << 16));
        put32(rate);
        // This is the byte rate, at 4 bytes a stereo frame. Even 50000000 * 4 fits in 32 bits.
        put32(rate * 4);
        // The low half is the frame size of 4 bytes and the high half is 16 bits a sample.
        put32(4 | (16u << 16));
        out.write("data", 4);
        // The 4000 bytes are 1000 complete, non-silent frames, so the rate is the one thing about
        // this file that can be refused.
        put32(4000);
        out << std::string(4000, '\x11');
        return path;
    };
    const std::string fifo = dir + "/fifo.ogg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir + "/missing.xm", "file not found"},
        {fifo, "not a regular file"}, // opening it would block for ever
        {"/dev/zero", "not a regular file"},
        {wavAtRate("fast.wav", 50000000), "sample rate 50000000 Hz"},
        {wavAtRate("faster.wav", 768001), "sample rate 768001 Hz"},
        {dir, "is a directory"},
        {empty, "empty file"},
        {garbage, "unknown file format"},
        {noFrames, "no sound"},
        {headerOnly, ""},  // whatever the decoder says, on one line
    };
    // One stream serves all the cases, so a failed open must also leave it fit for the next open.
    OpenStream s(MusicOutput::Virtual);
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(audio::openMusic(s.music, c.path.c_str()), nullptr) << c.path;
        const std::string err = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(err.rfind("audio: " + c.path + ": ", 0), 0u) << err;
        // An empty reason is found at position 0 in any text, so the header-only case passes here
        // and is held to the prefix and the single line.
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(s.music.stream, nullptr);
        EXPECT_EQ(audio::musicDurationMs(s.music), -1);
        // Plays on without sound: the clock still follows play and set.
        EXPECT_EQ(audio::playMusicFromStart(s.music), -1);
        // The failed play returned -1, yet the position set after it has to read back.
        audio::setMusicTimeMs(s.music, 2500);
        EXPECT_EQ(audio::musicTimeMs(s.music), 2500);
    }
}

TEST(MusicStreamFiles, UnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    // The file is written while it still has its permissions, and they are removed afterwards.
    // Removing the directory later still works, because deleting a file depends on the directory's
    // permissions.
    const std::string path = audio_fixtures::indexFile("locked.wav", Wav16, 100);
    chmod(path.c_str(), 0);
    OpenStream s(MusicOutput::Virtual);
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio::openMusic(s.music, path.c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
}

// A file cut short in its data plays what is there.
TEST(MusicStreamFiles, TruncatedFilePlaysWhatCanBeRead) {
    // The header keeps claiming 4410 frames, 100 ms. The resize leaves 44 header bytes and 1000
    // frames of 4 bytes, so frame 999 is the last one with data.
    const std::string path = audio_fixtures::indexFile("truncated.wav", Wav16, 4410);
    std::filesystem::resize_file(path, 44 + 4 * 1000);
    OpenStream s(MusicOutput::Virtual);
    testing::internal::CaptureStderr();
    ASSERT_NE(audio::openMusic(s.music, path.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    std::vector<int16_t> out;
    // The requested range is the full claimed length, so the output must still be 4410 frames,
    // with the missing 3410 filled in.
    audio::renderMusicRange(s.music, 0, 100, out);
    ASSERT_EQ(out.size(), 4410u * 2);
    EXPECT_EQ(audio_fixtures::decodeIndex(&out[2 * 999]), 999);
    EXPECT_EQ(audio_fixtures::decodeIndex(&out[2 * 1000]), -1) << "past the cut is silence";
}

// Compressed files cut short, or with a byte after their end: their real
// length, what they hold plays, and the line says what happened.
TEST(MusicStreamFiles, CutAndPaddedCompressedFilesPlayToTheirRealEnd) {
    const struct {
        const char* name;
        int format;
        int rate;
        bool cut;
        const char* note;
    } cases[] = {
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, true, "cut short: it ends at"},
        {"cut.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, true, "cut short"},
        {"padded.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, false, ""},
        {"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, true, "cut short"},
        {"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, true, "cut short"},
    };
    for (const auto& c : cases) {
        const std::string path = audio_fixtures::tempPath(c.name);
        const std::vector<float> tone = audio_fixtures::toneContent(c.rate, 2, 4.0);
        // Which codecs can be written depends on how libsndfile was built. Continuing instead of
        // skipping keeps the remaining formats tested.
        if (!audio_fixtures::writeFloats(path, c.format, c.rate, 2, tone)) {
            std::printf("this libsndfile cannot write %s\n", c.name);
            continue;
        }
        // The size is taken before the change, so the cut leaves half of the finished file.
        const auto size = std::filesystem::file_size(path);
        if (c.cut)
            std::filesystem::resize_file(path, size / 2);
        else
            std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
        OpenStream s(MusicOutput::Virtual);
        testing::internal::CaptureStderr();
        ASSERT_NE(audio::openMusic(s.music, path.c_str()), nullptr) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        // The decoding libraries may print lines of their own, so only text with this prefix is
        // counted. The second search starts one character after the first hit and must find
        // nothing.
        const std::string ours = "audio: " + path + ": ";
        EXPECT_NE(err.find(ours), std::string::npos) << err;
        EXPECT_EQ(err.find(ours, err.find(ours) + 1), std::string::npos) << "one line of ours: " << err;
        EXPECT_NE(err.find(c.note), std::string::npos) << err;
        const int32_t ms = audio::musicDurationMs(s.music);
        // Half of the bytes of a compressed file is not exactly half of its 4 seconds, so the cut
        // files get a wide range. The padded file must keep nearly its full length.
        if (c.cut) {
            EXPECT_GT(ms, 500) << c.name << " plays what it has";
            EXPECT_LT(ms, 3000) << c.name;
        } else {
            EXPECT_NEAR(ms, 4000, 100) << c.name << ": " << err;
        }
        // Sound up to its real end, silence after it.
        std::vector<int16_t> out;
        // The range reaches 500 ms to each side of the reported end, so the end falls about 22050
        // frames into the output.
        ASSERT_TRUE(audio::renderMusicRange(s.music, ms - 500, ms + 500, out));
        // The bounds are sample indices in interleaved stereo, hence the factor 2 at the calls.
        // Widening to int before taking the absolute value keeps -32768 valid.
        auto loud = [&](size_t from, size_t to) {
            int peak = 0;
            for (size_t k = from; k < to; ++k) peak = std::max(peak, std::abs(int(out[k])));
            return peak;
        };
        // The first 11025 frames are 250 ms and stop well before the end.
        EXPECT_GT(loud(0, 2 * 11025), 1000) << c.name << ": sound before the end";
        // Starting at frame 22500 instead of 22050 allows about 10 ms for a duration rounded to
        // milliseconds.
        EXPECT_EQ(loud(2 * 22500, out.size()), 0) << c.name << ": silence after it";
    }
}

// A module cut before its sample data still opens, and plays silent: it says so.
TEST(MusicStreamFiles, ACutModuleThatPlaysSilentSaysSo) {
    const char* source = "/usr/share/games/tecnoballz/musics/area3-game.mod";
    if (!audio_fixtures::fileExists(source)) GTEST_SKIP() << source << " is not installed";
    const std::string cut = audio_fixtures::tempPath("cut.mod");
    // The installed module is copied first, so the resize below touches only the copy.
    std::filesystem::copy_file(source, cut, std::filesystem::copy_options::overwrite_existing);
    for (const auto& [path, silent] : {std::pair<std::string, bool>{source, false}, {cut, true}}) {
        if (silent) std::filesystem::resize_file(cut, 3000);
        OpenStream s(MusicOutput::Virtual);
        testing::internal::CaptureStderr();
        ASSERT_NE(audio::openMusic(s.music, path.c_str()), nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        // Comparing with the flag checks both directions: the intact module must not bring the
        // warning and the cut one must.
        EXPECT_EQ(err.find("plays silent for its first 30 s: the file may be cut short") != std::string::npos, silent)
            << err;
    }
}

// ---------------------------------------------------------------- export render

// A tracker module's range is the same samples as that range of one render
// from the start, however the export cuts it, and the same every time.
TEST(MusicStreamRender, ModuleRangesAreSampleExactWithAContinuousRender) {
    const char* path = "/usr/share/games/tecnoballz/musics/area1-game.mod";
    if (!audio_fixtures::fileExists(path)) GTEST_SKIP() << path << " is not installed";
    std::vector<int16_t> whole;
    {
        OpenStream s(MusicOutput::Virtual);
        testing::internal::CaptureStderr();
        ASSERT_NE(audio::openMusic(s.music, path), nullptr);
        testing::internal::GetCapturedStderr();
        // This reference covers 0 to 50 seconds, which contains all the ranges below. Its stream
        // closes with the scope, so the second one starts with no state from it.
        ASSERT_TRUE(audio::renderMusicRange(s.music, 0, 50000, whole));
    }
    OpenStream s(MusicOutput::Virtual);
    testing::internal::CaptureStderr();
    ASSERT_NE(audio::openMusic(s.music, path), nullptr);
    testing::internal::GetCapturedStderr();
    // Out of order on purpose: a range behind the last one starts afresh.
    const struct { int32_t from, to; } ranges[] = {{31000, 45000}, {30000, 31000}, {31000, 45000}, {31000, 45000}, {12345, 12400}, {0, 20}, {45000, 50000}};
    for (const auto& r : ranges) {
        std::vector<int16_t> piece;
        ASSERT_TRUE(audio::renderMusicRange(s.music, r.from, r.to, piece));
        // Multiplying the frame by 2 gives the sample index in the reference: 31000 ms is frame
        // 1367100, so sample 2734200.
        const size_t first = 2 * size_t(audio::msToFrame(r.from));
        // The size is the difference of the two converted ends, not a converted difference. 12345
        // ms falls on 544414.5 frames, so converting the length separately could be off by one
        // frame.
        ASSERT_EQ(piece.size(), 2 * size_t(audio::msToFrame(r.to)) - first);
        // Only the first differing sample is sought, so a bad range gives one message instead of
        // one for each sample.
        size_t mismatch = 0;
        while (mismatch < piece.size() && piece[mismatch] == whole[first + mismatch]) ++mismatch;
        EXPECT_EQ(mismatch, piece.size()) << "range " << r.from << ".." << r.to << " differs from sample " << mismatch / 2;
    }
}

TEST(MusicStreamRender, RangesAreExactFramesWithSilenceOutside) {
    const int64_t length = 44100;  // one second
    // FLAC is lossless, so the index in each frame survives compression and can be compared
    // exactly.
    const std::string path = audio_fixtures::indexFile("render.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, length);
    OpenStream s(MusicOutput::Virtual);
    testing::internal::CaptureStderr();
    ASSERT_NE(audio::openMusic(s.music, path.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    struct Case {
        int32_t fromMs, toMs;
    };
    // The ranges cross the start, cross the end, lie wholly outside on either side, are empty, or
    // begin between two frames, as 1 ms does at 44.1.
    const Case cases[] = {{0, 10}, {250, 260}, {-20, 15}, {990, 1030}, {1500, 1510}, {-7, -3}, {33, 33}, {1, 2}};
    for (const Case& c : cases) {
        std::vector<int16_t> out;
        ASSERT_TRUE(audio::renderMusicRange(s.music, c.fromMs, c.toMs, out));
        const int64_t first = audio::msToFrame(c.fromMs);
        ASSERT_EQ(int64_t(out.size()), 2 * (audio::msToFrame(c.toMs) - first)) << c.fromMs;
        for (size_t i = 0; i < out.size() / 2; ++i) {
            const int64_t frame = first + int64_t(i);
            // Outside 0 to 44099 the expected value is -1, which decodeIndex returns for silence.
            // Frame 0 is encoded as (0, 0x4000), so it cannot be mistaken for it.
            const int64_t expected = frame >= 0 && frame < length ? frame : -1;
            ASSERT_EQ(audio_fixtures::decodeIndex(&out[2 * i]), expected) << "range " << c.fromMs << " frame " << frame;
        }
    }
    // The vector starts with content so that the reversed range has to clear it as well as return
    // false.
    std::vector<int16_t> out{1, 2};
    EXPECT_FALSE(audio::renderMusicRange(s.music, 10, 5, out));
    EXPECT_TRUE(out.empty());
}

// An export renders its music piece by piece: a file gone before the first
// piece is named once, not once a piece, and every piece is silence.
TEST(MusicStreamRender, AFileGoneBeforeTheFirstRangeIsNamedOnce) {
    const std::string path = audio_fixtures::indexFile("gone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100);
    OpenStream s(MusicOutput::Virtual);
    testing::internal::CaptureStderr();
    ASSERT_NE(audio::openMusic(s.music, path.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    // The open has already succeeded, so the failure has to come from the render itself.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    testing::internal::CaptureStderr();
    // The pieces are 250 ms, exactly 11025 frames, and join end to end. One capture spans all four
    // calls, so a message repeated for a later piece would show in the count.
    for (int32_t piece = 0; piece < 4; ++piece) {
        std::vector<int16_t> out;
        EXPECT_FALSE(audio::renderMusicRange(s.music, piece * 250, piece * 250 + 250, out));
        ASSERT_EQ(out.size(), 2u * 11025u);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), int64_t(out.size()));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("gone.flac"), std::string::npos) << err;
    EXPECT_NE(err.find("music range left silent"), std::string::npos) << err;
}

TEST(MusicStreamRender, NoMusicRendersSilence) {
    OpenStream s(MusicOutput::Virtual);
    std::vector<int16_t> out;
    // A range beyond the end of an open file renders silence and returns true, but with no music
    // the result is false. The vector is still sized and zeroed, so a caller can use it either
    // way.
    EXPECT_FALSE(audio::renderMusicRange(s.music, 0, 100, out));
    ASSERT_EQ(out.size(), 4410u * 2);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), int64_t(out.size()));
}

// ---------------------------------------------------------------- texts and checks

TEST(SoundErrorText, AllCodes) {
    // The position in this array is the error code, so the order matters. The texts are compared
    // exactly, including the double spaces and the trailing space after "memory".
    const char* expected[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
        "Required Mediaplayer codec is not installed",
    };
    for (int code = 0; code < 19; ++code) EXPECT_STREQ(audio::soundErrorText(code), expected[code]) << code;
    // These codes lie just past the table and at both extremes. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int.
    for (int code : {19, 20, -1, -2147483647 - 1, 2147483647}) EXPECT_STREQ(audio::soundErrorText(code), "Unknown error");
}

TEST(LibraryVersions, MinimumPassesBelowFailsWithTheLine) {
    struct Case {
        int32_t actual[3];
        bool passes;
    };
    // The numbers are compared from the left: 2.0.0 passes although its second number is below 1,
    // and 1.0.99 fails although its third is large.
    const Case cases[] = {
        {{1, 1, 0}, true},   // exactly the minimum
        {{1, 1, 1}, true},   {{1, 2, 0}, true}, {{2, 0, 0}, true},
        {{1, 0, 99}, false}, {{0, 9, 9}, false},
    };
    for (const Case& c : cases) {
        audio::LibraryVersion version{"libsndfile", {c.actual[0], c.actual[1], c.actual[2]}, {1, 1, 0}};
        char line[audio::VersionLineSize] = {};
        EXPECT_EQ(audio::checkLibraryVersion(version, line, sizeof line), c.passes);
        if (!c.passes) {
            EXPECT_STREQ(line, "Error : You are using the wrong libsndfile version!  You should be using libsndfile 1.1.0");
        }
    }
    // The libraries linked here pass their own checks.
    audio::LibraryVersion linked[4];
    const int32_t count = audio::linkedLibraryVersions(linked, 4);
    EXPECT_EQ(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        char line[audio::VersionLineSize] = {};
        EXPECT_TRUE(audio::checkLibraryVersion(linked[i], line, sizeof line)) << line;
    }
}

// Start-up failures print one line on standard output (sent to stderr here so the
// death test can see it) and end with exit code 1.
TEST(MusicStreamDeathTest, StartupFailuresExitWithOne) {
    // In this style the child runs the test program afresh instead of continuing from a bare fork,
    // which matters where threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const audio::LibraryVersion old{"libopenmpt", {0, 3, 0}, {0, 4, 0}};
    // The last argument is a regular expression matched against the child's stderr, so the dots of
    // the version are escaped.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            audio::requireLibraryVersions(&old, 1);
        },
        testing::ExitedWithCode(1),
        "Error : You are using the wrong libopenmpt version!  You should be using libopenmpt 0\\.4\\.0\n");
    // The driver name is set inside the child and does not reach later tests. An explicitly chosen
    // Device must fail here, with no fallback to silent output.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            audio::selectMusicOutput(MusicOutput::Device);
            audio::MusicStream music;
            audio::initMusic(music);
        },
        testing::ExitedWithCode(1), "Error initializing output device\\.\n");
}

// A Quit clip ends the process from the middle of playback: the output thread is
// stopped before the decoding libraries go away.
TEST(MusicStreamDeathTest, ExitWhilePlayingIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = audio_fixtures::indexFile("exit.wav", Wav16, 44100);
    // The Silent output is used because Virtual has no thread to stop. The stream is static so
    // that it is still alive when exit runs, and the 60 ms give the output time to start
    // consuming. The empty pattern accepts any stderr text, so the exit code decides.
    EXPECT_EXIT(
        {
            audio::selectMusicOutput(MusicOutput::Silent);
            static audio::MusicStream music;
            audio::initMusic(music);
            audio::openMusic(music, path.c_str());
            audio::playMusicFromStart(music);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The dummy driver can be opened, yet the automatic choice must pass it over just as it does a
// driver that does not exist.
TEST(MusicStreamOutputs, AutomaticFallsBackToSilentWithoutADevice) {
    for (const char* driver : {"dummy", "no-such-driver"}) {
        // The variable must be set before the OpenStream below, whose constructor already opens
        // the output.
        setenv("SDL_AUDIODRIVER", driver, 1);
        testing::internal::CaptureStderr();
        OpenStream s(MusicOutput::Automatic);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(audio::activeMusicOutput(s.music), MusicOutput::Silent) << driver;
        EXPECT_NE(err.find("audio: output: silent"), std::string::npos) << err;
    }
    // The same dummy driver is accepted once the device is asked for explicitly, and its latency
    // is one output buffer.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    OpenStream device(MusicOutput::Device);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sound device (SDL driver dummy)"), std::string::npos);
    EXPECT_EQ(audio::activeMusicOutput(device.music), MusicOutput::Device);
    EXPECT_EQ(audio::outputLatencyFrames(device.music), audio::OutputBufferFrames);
}

} // namespace
