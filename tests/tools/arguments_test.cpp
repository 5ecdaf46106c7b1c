// The argument parser every demotool command uses: a command's option list
// can never outgrow the values it keeps, and a command that hands the rest of
// its line to another program gets that rest exactly as it was written.
#include "demotool/arguments.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// The result of one parser run. The pointers in arguments lead to strings that parse() keeps, so a
// Parsed may be copied or outlive the word list it was made from.
struct Parsed {
    bool ok = false;
    demotool::Arguments arguments;
    std::string error;
};

Parsed parse(std::initializer_list<demotool::ToolOption> options, const std::vector<std::string>& words,
             demotool::PassOn passOn = {}) {
    // The parsed values point into the words: they are kept for the whole run.
    static std::deque<std::string> kept;
    // A deque does not move its elements when it grows at the end, so pointers taken earlier stay
    // good; in a vector, short strings would move with their characters. argv starts at the first
    // word, with no program name before it and no null after the last, so the count alone marks
    // its end.
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(kept.emplace_back(word).data());
    Parsed p;
    // The capture must be ended by GetCapturedStderr before the next one starts, so nothing may
    // return between the two.
    testing::internal::CaptureStderr();
    p.ok = demotool::parseArguments("test", options, static_cast<int>(argv.size()), argv.data(), p.arguments, passOn);
    p.error = testing::internal::GetCapturedStderr();
    return p;
}

// Copies to strings so that lists compare by text; comparing const char* would compare addresses.
std::vector<std::string> strings(const std::vector<const char*>& list) { return {list.begin(), list.end()}; }

TEST(Arguments, AListLongerThanTheValuesKeptIsRefusedNotWrittenPast) {
    // The word given names the ninth option, index 8, one past the last of the 8 slots.
    const Parsed nine = parse({{"a", 0, nullptr}, {"b", 0, nullptr}, {"c", 0, nullptr}, {"d", 0, nullptr},
                               {"e", 0, nullptr}, {"f", 0, nullptr}, {"g", 0, nullptr}, {"h2", 0, nullptr},
                               {"i", 0, nullptr}},
                              {"--i"});
    EXPECT_FALSE(nine.ok);
    EXPECT_EQ(nine.error, "demotool: test: 9 options, more than the 8 a command can have\n");

    // Exactly full: -l reaches index 7 and takes x as its value, while --a is a plain flag at
    // index 0.
    const Parsed eight = parse({{"a", 0, nullptr}, {"b", 0, nullptr}, {"c", 0, nullptr}, {"d", 0, nullptr},
                                {"e", 0, nullptr}, {"f", 0, nullptr}, {"g", 0, nullptr}, {"last", 'l', "X"}},
                               {"-l", "x", "--a"});
    ASSERT_TRUE(eight.ok) << eight.error;
    EXPECT_TRUE(eight.arguments.given(0));
    EXPECT_TRUE(eight.arguments.given(7));
    EXPECT_FALSE(eight.arguments.given(demotool::MaxToolOptions)) << "past the last slot: absent, not read";
}

TEST(Arguments, TheRestAfterThePositionalsIsPassedOnAsWritten) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        std::vector<std::string> passed;
        const char* out; // -o's value, or null
        bool help;
    };
    // With one positional, src, later words are passed on, even bare ones like off. The command's
    // own -o and -h are still picked out from among them until a -- appears, which is itself
    // dropped.
    const Case cases[] = {
        {{"src", "--at", "6"}, true, {"--at", "6"}, nullptr, false},
        {{"-o", "o", "src", "--mode=64x36", "--audio-offset", "-40"}, true, {"--mode=64x36", "--audio-offset", "-40"},
         "o", false},
        {{"src", "--vsync", "off", "-o", "o", "--windowed"}, true, {"--vsync", "off", "--windowed"}, "o", false},
        {{"src", "x", "-h"}, true, {"x"}, nullptr, true},
        {{"src", "--", "-o", "-h"}, true, {"-o", "-h"}, nullptr, false},
        {{"src", "--at", "6", "-o"}, false, {}, nullptr, false},
        {{"--at", "6", "src"}, false, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        const Parsed p = parse({{nullptr, 'o', "OUT"}}, c.words, {1, "the rest comes after SRC"});
        std::string words;
        for (const std::string& w : c.words) words += w + " ";
        EXPECT_EQ(p.ok, c.ok) << words << p.error;
        if (!c.ok) {
            EXPECT_NE(p.error, "") << words;
            continue;
        }
        EXPECT_EQ(strings(p.arguments.positional), std::vector<std::string>{"src"}) << words;
        EXPECT_EQ(strings(p.arguments.passed), c.passed) << words;
        // A dash stands for an absent value on both sides, so value(0) is read only when given and
        // no string is built from null.
        EXPECT_EQ(p.arguments.given(0) ? std::string(p.arguments.value(0)) : "-", c.out ? c.out : "-") << words;
        EXPECT_EQ(p.arguments.help, c.help) << words;
    }
    // The hint handed over with the positional count is quoted in the error.
    EXPECT_EQ(parse({{nullptr, 'o', "OUT"}}, {"--at", "6", "src"}, {1, "the rest comes after SRC"}).error,
              "demotool: test: unknown option '--at' (the rest comes after SRC; try --help)\n");
    EXPECT_EQ(parse({{nullptr, 'o', "OUT"}}, {"src", "-o"}, {1, "x"}).error, "demotool: test: -o needs OUT\n");
    EXPECT_FALSE(parse({{nullptr, 'o', "OUT"}}, {"--o", "x"}).ok) << "a short-only option has no long form";
}

} // namespace
