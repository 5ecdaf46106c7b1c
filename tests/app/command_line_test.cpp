#include "app/command_line.h"
#include "app/frame_size.h"
#include "app/command_line_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app_test::parse;

TEST(CommandLine, NoOptionsRunsTheDialog) {
    const auto p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.options.skipsDialog());
}

TEST(CommandLine, AcceptedOptions) {
    auto p = parse({"--data", "prod", "--mode", "1280x720", "--fullscreen", "--audio-offset", "-40"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_STREQ(p.options.dataDir, "prod");
    EXPECT_EQ(p.options.width, 1280);
    EXPECT_EQ(p.options.height, 720);
    EXPECT_TRUE(p.options.fullscreen);
    EXPECT_TRUE(p.options.skipsDialog());
    EXPECT_TRUE(p.options.audioOffsetGiven);
    EXPECT_EQ(p.options.audioOffsetMs, -40);

    p = parse({"--headless", "--mode", "640x360", "--at", "12.5", "--out", "f.png"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.headless);
    EXPECT_DOUBLE_EQ(p.options.atSeconds, 12.5);
    EXPECT_STREQ(p.options.outPath, "f.png");

    p = parse({"--headless", "--out", "f.png", "--at", "-0.5"});
    ASSERT_TRUE(p.ok) << "a position before the music is a position like any other";
    EXPECT_DOUBLE_EQ(p.options.atSeconds, -0.5);

    for (const char* alone : {"--windowed", "--mode"}) {
        std::vector<const char*> args{alone};
        if (std::string(alone) == "--mode") args.push_back("800x600");
        EXPECT_TRUE(parse(args).options.skipsDialog()) << alone;
    }
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_FALSE(parse({"--help", "--bogus"}).ok) << "a wrong option is reported even beside --help";
    EXPECT_TRUE(parse({"--version"}).options.version);
}

TEST(CommandLine, RejectedOptionsSayWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* errorPart;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--data"}, "--data needs a folder"},
        {{"--mode"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "1280"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "x720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "0x720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "1280x-720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "+1280x720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", " 1280x720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "1280x720x32"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "99999x720"}, "expected WIDTHxHEIGHT"},
        {{"--mode", "99999999999999999999x720"}, "expected WIDTHxHEIGHT"},
        {{"--headless", "--out", "f.png", "--at", "soon"}, "expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", "nan"}, "expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", "inf"}, "expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", ""}, "expected a number of seconds"},
        {{"--audio-offset", "12ms"}, "expected milliseconds"},
        {{"--audio-offset", "70000"}, "expected milliseconds"},
        {{"--windowed", "--fullscreen"}, "exclude each other"},
        {{"--headless"}, "needs --out"},
        {{"--headless", "--fullscreen", "--out", "f.png"}, "drop --fullscreen"},
        {{"--out", "f.png"}, "go with --headless"},
        {{"--at", "3"}, "go with --headless"},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_FALSE(p.ok) << joined;
        EXPECT_NE(p.error.find(c.errorPart), std::string::npos) << joined << "-> " << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line";
    }
}

} // namespace

// The one rule for rendered sizes, with the memory available given.
TEST(FrameSize, SidesEncoderAndMemory) {
    constexpr uint64_t GiB = uint64_t(1) << 30;
    using app::FrameUse;
    const struct { app::FrameSizeRequest r; uint64_t available; const char* why; } cases[] = {
        {{1920, 1080, 1, FrameUse::VideoExport}, 1 * GiB, nullptr},
        {{1920, 1080, 1, FrameUse::VideoExport}, 0, nullptr}, // memory unknown: not checked
        {{1921, 1080, 1, FrameUse::PngSequence}, 1 * GiB, nullptr},
        {{1921, 1080, 1, FrameUse::VideoExport}, 1 * GiB, "the video encoder needs an even width and height"},
        {{16384, 16384, 1, FrameUse::VideoExport}, 0, "larger than the video encoder takes"},
        {{16000, 16000, 1, FrameUse::VideoExport}, 0, nullptr},
        {{16384, 16384, 1, FrameUse::PngSequence}, 4 * GiB, "needs about 19.8 GB of frame buffers, 4.0 GB of memory"},
        {{16384, 16384, 1, FrameUse::Display}, 64 * GiB, nullptr},
        {{4096, 4096, 1, FrameUse::PngSequence}, 1 * GiB, "needs about 1.2 GB"},
        {{8192, 4096, 2, FrameUse::PngSequence}, 64 * GiB, nullptr},
        {{8193, 4096, 2, FrameUse::PngSequence}, 64 * GiB, "supersampled 2 times it renders 16386x8192"},
        {{640, 360, 0, FrameUse::Display}, 0, "supersampling 0"},
        {{0, 360, 1, FrameUse::Display}, 0, "no picture"},
    };
    for (const auto& c : cases) {
        char why[200] = "";
        const bool ok = app::checkFrameSize(c.r, c.available, why, sizeof why);
        EXPECT_EQ(ok, c.why == nullptr) << c.r.width << "x" << c.r.height << ": " << why;
        if (c.why) EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
    }
}
