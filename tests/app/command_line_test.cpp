/*
 * Checks the player's command line from both sides: what the parser makes of given arguments, and
 * whether the README and the help text agree with the option and key tables it exposes. The
 * parsing tests go through app_test::parse, which puts a program name in front of the arguments
 * and returns the verdict, the options and the error line together. The documentation tests build
 * the expected text from app::playerOptions and app::playerKeys, so a change to either table must
 * be matched in README.md. A last test feeds app::checkFrameSize sizes paired with a stated amount
 * of memory, so its results do not depend on the machine.
 */
#include "app/command_line.h"
#include "app/frame_size.h"
#include "app/command_line_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using app_test::parse;

// Used only to label failures in the refusal table; each argument is followed by a space, so an
// empty argument shows up as a doubled space.
std::string joined(const std::vector<const char*>& args) {
    std::string text;
    for (const char* a : args) text += std::string(a) + " ";
    return text;
}

TEST(CommandLine, NoOptionsRunsTheDialog) {
    const auto p = parse({});
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.options.skipsDialog());
    EXPECT_EQ(p.options.run(), app::RunPlay);
}

// The one result p is overwritten by each parse, so nothing carries over from one command line to
// the next. The string options are compared by content, and the arguments are literals that
// outlive every parse.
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
    EXPECT_EQ(p.options.run(), app::RunHeadless);
    EXPECT_DOUBLE_EQ(p.options.atSeconds, 12.5);
    EXPECT_STREQ(p.options.outPath, "f.png");

    p = parse({"--headless", "--mode", "640x360", "--supersample", "4", "--out", "f.png"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.supersample, 4);
    // This sits exactly on the limit of 16384 a side: 4096 * 4 = 16384 and 2304 * 4 = 9216. The
    // refusal table holds the neighbour just past it, 4100 * 4 = 16400.
    p = parse({"--frames", "dir", "--size", "4096x2304", "--supersample", "4"});
    ASSERT_TRUE(p.ok) << "a drawn frame of 16384 x 9216 fits: " << p.error;

    p = parse({"--windowed", "--at", "12.5", "--watch"});
    ASSERT_TRUE(p.ok) << "--at also says where playing starts: " << p.error;
    EXPECT_EQ(p.options.run(), app::RunPlay);
    EXPECT_DOUBLE_EQ(p.options.atSeconds, 12.5);

    // The value begins with a dash, yet it must be read as the value of --at and not as another
    // option.
    p = parse({"--headless", "--out", "f.png", "--at", "-0.5"});
    ASSERT_TRUE(p.ok) << "a position before the music is a position like any other";
    EXPECT_DOUBLE_EQ(p.options.atSeconds, -0.5);

    // Each of these must skip the dialog with no other option to help it. --mode gets a size
    // because it is refused without one.
    for (const char* alone : {"--windowed", "--mode"}) {
        std::vector<const char*> args{alone};
        if (std::string(alone) == "--mode") args.push_back("800x600");
        EXPECT_TRUE(parse(args).options.skipsDialog()) << alone;
    }
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_FALSE(parse({"--help", "--bogus"}).ok) << "a wrong option is reported even beside --help";
    EXPECT_TRUE(parse({"--version"}).options.version);
    EXPECT_TRUE(parse({"-V"}).options.version);
    EXPECT_TRUE(parse({"--quiet", "--windowed"}).options.quiet);
    // -y and --overwrite set the same flag; the next two lines check the long spelling and the
    // short one in the other runs that write files.
    EXPECT_TRUE(parse({"--export", "a.mp4", "-y"}).options.overwrite);
    EXPECT_TRUE(parse({"--frames", "d", "--overwrite"}).options.overwrite);
    EXPECT_TRUE(parse({"--headless", "--out", "f.png", "-y"}).options.overwrite) << "a capture replaces its PNG anyway";
}

TEST(CommandLine, ValuesAfterAnEqualsSignAndTheEndOfOptions) {
    // The closing "--" has nothing after it and is accepted. With an argument behind it the line
    // is refused, even when that argument is spelled like an option, as the refusal table shows.
    auto p = parse({"--mode=1280x720", "--data=prod", "--audio-offset=-40", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.width, 1280);
    EXPECT_STREQ(p.options.dataDir, "prod");
    EXPECT_EQ(p.options.audioOffsetMs, -40);
    // After '=' the value is everything, '=' included; a value may start with '-'.
    p = parse({"--headless", "--out=a=b.png", "--at", "-3"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_STREQ(p.options.outPath, "a=b.png");
    EXPECT_DOUBLE_EQ(p.options.atSeconds, -3.0);
    // Guards against judging a number by its length: the width has dozens of digits but its value
    // is 1280, so neither a digit count nor a fixed-size copy may refuse it.
    p = parse({"--mode", "000000000000000000000000000000000000001280x0720"});
    ASSERT_TRUE(p.ok) << "leading zeros are digits like any other: " << p.error;
    EXPECT_EQ(p.options.width, 1280);
    EXPECT_EQ(p.options.height, 720);
    p = parse({"--headless", "--out", "--", "--at", "1"});
    ASSERT_TRUE(p.ok) << "an option's value is taken as it is, even '--'";
    EXPECT_STREQ(p.options.outPath, "--");
}

TEST(CommandLine, FrameRatesAsWholeNumbersDecimalsAndRatios) {
    // Rates are expected as exact fractions in lowest terms. 23.976 is 23976/1000, which divided
    // by 8 gives 2997/125; 50/2 becomes 25/1; 29.97 stays 2997/100 because the two share no
    // factor. 1 and 1000 are the ends of the accepted range.
    const struct { const char* text; int32_t num, den; } cases[] = {
        {"60", 60, 1},       {"29.97", 2997, 100},  {"30000/1001", 30000, 1001}, {"24000/1001", 24000, 1001},
        {"60.0", 60, 1},     {"50/2", 25, 1},       {"1", 1, 1},                 {"1000", 1000, 1},
        {"23.976", 2997, 125}, {"1000/1", 1000, 1}, {"007", 7, 1},
    };
    for (const auto& c : cases) {
        const auto p = parse({"--export", "a.mp4", "--fps", c.text});
        ASSERT_TRUE(p.ok) << c.text << ": " << p.error;
        // Numerator and denominator are compared separately, so an equal but unreduced rate such
        // as 50/2 for 25/1 would fail.
        EXPECT_EQ(p.options.fps.num, c.num) << c.text;
        EXPECT_EQ(p.options.fps.den, c.den) << c.text;
    }
}

// Every refusal: one line, the option named, then why; range errors say the limit.
TEST(CommandLine, RejectedOptionsSayWhy) {
    struct Case {
        std::vector<const char*> args;
        // Compared for equality, so a changed word, limit or punctuation mark in the parser's
        // message has to be changed here too.
        const char* error; // the whole line
    };
    // The rows also pin which complaint wins. A side with too many digits for any integer type is
    // still a range error, not a malformed size. "--data" lacks a value, while "--data=" has an
    // empty one, and the two read differently. 1000/1001 is just under 1 and so too low, while
    // 30/0 is no rate at all. Short options do not combine, so -hV is unknown as a whole. An
    // option given as -y is reported under its long name, --overwrite.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (try --help)"},
        {{"-x"}, "unknown option '-x' (try --help)"},
        {{"-hV"}, "unknown option '-hV' (try --help)"},
        {{"--bogus=1"}, "unknown option '--bogus=1' (try --help)"},
        {{"prod"}, "unexpected argument 'prod': the player takes options only (try --help)"},
        {{"--", "--windowed"}, "unexpected argument '--windowed': the player takes options only (try --help)"},
        {{"-"}, "unexpected argument '-': the player takes options only (try --help)"},
        {{"--data"}, "--data needs DIR"},
        {{"--data="}, "--data '': expected a folder"},
        {{"--windowed=yes"}, "--windowed takes no value"},
        {{"--mode"}, "--mode needs WxH"},
        {{"--mode", "1280"}, "--mode '1280': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", "x720"}, "--mode 'x720': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", "1280x-720"}, "--mode '1280x-720': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", "+1280x720"}, "--mode '+1280x720': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", " 1280x720"}, "--mode ' 1280x720': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", "1280x720x32"}, "--mode '1280x720x32': expected WIDTHxHEIGHT, e.g. 1280x720"},
        {{"--mode", "0x720"}, "--mode '0x720': at least 1 on a side"},
        {{"--mode", "99999x720"}, "--mode '99999x720': at most 16384 on a side"},
        {{"--mode", "100000x100000"}, "--mode '100000x100000': at most 16384 on a side"},
        {{"--mode=1280x99999999999999999999"}, "--mode '1280x99999999999999999999': at most 16384 on a side"},
        {{"--mode", "999999999999999999999999999999999999999x720"},
         "--mode '999999999999999999999999999999999999999x720': at most 16384 on a side"},
        {{"--headless", "--out", "f.png", "--at", "soon"}, "--at 'soon': expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", "nan"}, "--at 'nan': expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", "inf"}, "--at 'inf': expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", ""}, "--at '': expected a number of seconds"},
        {{"--headless", "--out", "f.png", "--at", "1e9"}, "--at '1e9': at most 2000000 seconds"},
        {{"--headless", "--out", "f.png", "--at=-1e9"}, "--at '-1e9': at least -2000000 seconds"},
        {{"--audio-offset", "12ms"}, "--audio-offset '12ms': expected milliseconds, e.g. -40"},
        {{"--audio-offset", "70000"}, "--audio-offset '70000': at most 60000 milliseconds"},
        {{"--audio-offset", "-99999999999999999999"}, "--audio-offset '-99999999999999999999': at least -60000 milliseconds"},
        {{"--export", "a.mp4", "--fps", "0"}, "--fps '0': at least 1 frame per second"},
        {{"--export", "a.mp4", "--fps", "1000/1001"}, "--fps '1000/1001': at least 1 frame per second"},
        {{"--export", "a.mp4", "--fps", "1000.5"}, "--fps '1000.5': at most 1000 frames per second"},
        {{"--export", "a.mp4", "--fps", "99999999999999999999999"},
         "--fps '99999999999999999999999': at most 1000 frames per second"},
        {{"--export", "a.mp4", "--fps", "30/0"}, "--fps '30/0': expected frames per second: 60, 29.97 or 30000/1001"},
        {{"--export", "a.mp4", "--fps", "29.9700001"},
         "--fps '29.9700001': expected frames per second: 60, 29.97 or 30000/1001"},
        {{"--export", "a.mp4", "--fps", "-30"}, "--fps '-30': expected frames per second: 60, 29.97 or 30000/1001"},
        {{"--export", "a.mp4", "--fps", ".5"}, "--fps '.5': expected frames per second: 60, 29.97 or 30000/1001"},
        {{"--export", "a.mp4", "--fps", "1e3"}, "--fps '1e3': expected frames per second: 60, 29.97 or 30000/1001"},
        {{"--export", "a.mp4", "--crf", "52"}, "--crf '52': at most 51"},
        {{"--export", "a.mp4", "--preset", "fastest"},
         "--preset 'fastest': expected one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
         "veryslow, placebo"},
        {{"--export", "a.mp4", "--preset", "Medium"},
         "--preset 'Medium': expected one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
         "veryslow, placebo"},
        {{"--frames", "shots", "--preset", "fast"}, "--preset does not go with --frames"},
        {{"--windowed", "--fullscreen"}, "--windowed and --fullscreen exclude each other"},
        {{"--headless"}, "--headless needs --out FILE.png"},
        {{"--headless", "--fullscreen", "--out", "f.png"}, "--fullscreen does not go with --headless"},
        {{"--out", "f.png"}, "--out goes with --headless"},
        {{"--export", "a.mp4", "--at", "3"}, "--at does not go with --export"},
        {{"--windowed", "-y"}, "--overwrite goes with --headless or --export or --frames"},
        {{"--headless", "--out", "f.png", "--supersample", "1"}, "--supersample '1': at least 2"},
        {{"--headless", "--out", "f.png", "--supersample", "5"}, "--supersample '5': at most 4"},
        {{"--headless", "--out", "f.png", "--supersample", "x"}, "--supersample 'x': expected 2, 3 or 4"},
        {{"--supersample", "2"}, "--supersample goes with --headless or --export or --frames"},
        {{"--export", "a.mp4", "--size", "4100x2306", "--supersample", "4"},
         "--supersample '4': supersampled 4 times it renders 16400x9224: at most 16384 on a side"},
        {{"--headless", "--out", "f.png", "--mode", "6000x3000", "--supersample", "3"},
         "--supersample '3': supersampled 3 times it renders 18000x9000: at most 16384 on a side"},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.args);
        EXPECT_FALSE(p.ok) << joined(c.args);
        EXPECT_EQ(p.error, c.error) << joined(c.args);
    }
}

// ---- The README against the tables --------------------------------------------

// The first column of each row of the first table after `heading`.
std::vector<std::vector<std::string>> readmeTable(const std::string& heading) {
    // Each returned row holds all its cells, trimmed, in column order. If the README cannot be
    // opened the first getline fails and the result is empty, which then shows up as a mismatch
    // against any table with entries.
    std::ifstream in(std::string(DEMOPLAY_SOURCE_DIR) + "/README.md");
    std::string line;
    bool inSection = false, inTable = false;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        // Only second-level headings match, since "### " has a third # where the space must be. A
        // deeper heading therefore does not end the section, though it does end a table already
        // begun.
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            // The whole line must equal the heading, so trailing spaces or added words in the
            // README make the section go unfound.
            inSection = line == heading;
            continue;
        }
        if (!inSection) continue;
        // Prose between the heading and the table is skipped; once the table has begun, the first
        // line not starting with a bar ends it.
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        if (!inTable) { // the header row, then the |---| row
            inTable = true;
            // Reads the separator row here so that the next turn of the loop starts at the first
            // data row.
            std::getline(in, line);
            continue;
        }
        std::vector<std::string> cells;
        // The leading bar is dropped, or every row would begin with an empty cell. "| a | b |"
        // gives "a" and "b": nothing follows the closing bar, so getline yields no third cell. A
        // bar inside a cell would split it.
        std::stringstream cellsText(line.substr(1));
        std::string cell;
        while (std::getline(cellsText, cell, '|')) {
            // A blank cell has no first non-space character, so it becomes an empty string and
            // still keeps its column.
            const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

// Builds the README's spelling of an option. Short name s, long name "name" and argument ARG give
// `-s`, `--name ARG`; without a short name the first part is left out, and without an argument the
// last word is.
std::string optionCell(const app::OptionSpec& spec) {
    std::string cell;
    if (spec.shortName) cell += std::string("`-") + spec.shortName + "`, ";
    cell += std::string("`--") + spec.longName;
    if (spec.argument) cell += std::string(" ") + spec.argument;
    return cell + "`";
}

// Names the runs in bit order, lowest first, separated by ", ", so the README must list them in
// that order. The full set is written as "all" instead.
std::string runsCell(const app::OptionSpec& spec) {
    if (spec.runs == app::RunAny) return "all";
    std::string cell;
    // Walks one bit at a time, so RunFrames has to remain the highest run for all of them to be
    // named. It must also stay below the top bit of the byte: 128 shifted left and cast back is 0,
    // and the loop would not end.
    for (uint8_t bit = app::RunPlay; bit <= app::RunFrames; bit = static_cast<uint8_t>(bit << 1)) {
        if (!(spec.runs & bit)) continue;
        if (!cell.empty()) cell += ", ";
        cell += app::runName(bit);
    }
    return cell;
}

TEST(CommandLine, TheReadmeListsExactlyTheOptionsAndKeys) {
    const auto options = readmeTable("## Command line");
    const auto table = app::playerOptions();
    std::vector<std::string> expected, found;
    for (const app::OptionSpec& spec : table) expected.push_back(optionCell(spec) + " | " + runsCell(spec));
    // A row with fewer than two cells becomes "?", which fails the comparison visibly instead of
    // indexing past the end. Comparing whole lists catches missing, extra and reordered rows
    // alike.
    for (const auto& row : options) found.push_back(row.size() >= 2 ? row[0] + " | " + row[1] : "?");
    EXPECT_EQ(found, expected) << "README.md, Command line: one row per option, in the table's order: "
                                  "| `-s`, `--name ARG` | runs | meaning |";

    const auto keys = readmeTable("## Controls");
    expected.clear();
    found.clear();
    for (const app::KeySpec& key : app::playerKeys()) expected.push_back(key.key);
    for (const auto& row : keys) found.push_back(row.empty() ? "?" : row[0]);
    EXPECT_EQ(found, expected) << "README.md, Controls: one row per key, in the table's order";
}

TEST(CommandLine, HelpListsEveryOptionAndKey) {
    char* text = nullptr;
    size_t size = 0;
    // printUsage writes to a FILE, so a POSIX memory stream captures its output without a
    // temporary file.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    app::printUsage(out);
    // Closing comes before reading: text and size are only brought up to date by a flush or close.
    // The buffer stays allocated after that and belongs to the caller, hence the copy into a
    // string and the free.
    std::fclose(out);
    const std::string help(text, size);
    std::free(text);
    for (const app::OptionSpec& spec : app::playerOptions()) {
        std::string name = std::string("--") + spec.longName + (spec.argument ? std::string(" ") + spec.argument : "");
        EXPECT_NE(help.find(name), std::string::npos) << name;
        if (spec.shortName) {
            // With a short name the help must show both spellings together, as in "-s, --name
            // ARG".
            EXPECT_NE(help.find(std::string("-") + spec.shortName + ", " + name), std::string::npos);
        }
    }
    for (const app::KeySpec& key : app::playerKeys()) EXPECT_NE(help.find(key.key), std::string::npos) << key.key;
    size_t start = 0;
    // Measures each line up to its newline, in bytes and without the newline itself. Text after
    // the last newline is not measured.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 120u) << help.substr(start, end - start);
}

} // namespace

// The one rule for rendered sizes, with the memory available given.
TEST(FrameSize, SidesEncoderAndMemory) {
    // Held in 64 bits because the cases go up to 64 * GiB, which is 2^36.
    constexpr uint64_t GiB = uint64_t(1) << 30;
    using app::FrameUse;
    // A null why means the size must be accepted. Several rows come in pairs around one rule: an
    // odd width of 1921 passes as PNGs but not as video, and doubling 8192 gives 16384, which
    // fits, while doubling 8193 gives 16386, which does not. The memory figures scale with the
    // pixels: 16384x16384 has 16 times as many as 4096x4096, and 21.2 / 16 is about 1.3.
    const struct { app::FrameSizeRequest r; uint64_t available; const char* why; } cases[] = {
        {{1920, 1080, 1, FrameUse::VideoExport}, 1 * GiB, nullptr},
        {{1920, 1080, 1, FrameUse::VideoExport}, 0, nullptr}, // memory unknown: not checked
        {{1921, 1080, 1, FrameUse::PngSequence}, 1 * GiB, nullptr},
        {{1921, 1080, 1, FrameUse::VideoExport}, 1 * GiB, "the video encoder needs an even width and height"},
        {{16384, 16384, 1, FrameUse::VideoExport}, 0, "larger than the video encoder takes"},
        {{16000, 16000, 1, FrameUse::VideoExport}, 0, nullptr},
        {{16384, 16384, 1, FrameUse::PngSequence}, 4 * GiB, "needs about 21.2 GB of frame buffers, 4.0 GB of memory"},
        {{16384, 16384, 1, FrameUse::Display}, 64 * GiB, nullptr},
        {{4096, 4096, 1, FrameUse::PngSequence}, 1 * GiB, "needs about 1.3 GB"},
        {{8192, 4096, 2, FrameUse::PngSequence}, 64 * GiB, nullptr},
        {{8193, 4096, 2, FrameUse::PngSequence}, 64 * GiB, "supersampled 2 times it renders 16386x8192"},
        {{640, 360, 0, FrameUse::Display}, 0, "supersampling 0"},
        {{0, 360, 1, FrameUse::Display}, 0, "no picture"},
    };
    for (const auto& c : cases) {
        char why[200] = "";
        const bool ok = app::checkFrameSize(c.r, c.available, why, sizeof why);
        EXPECT_EQ(ok, c.why == nullptr) << c.r.width << "x" << c.r.height << ": " << why;
        if (c.why) {
            // Only a part of the message is looked for, so the wording around it may change;
            // accepted sizes have no text to search for and skip this.
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        }
    }
}
