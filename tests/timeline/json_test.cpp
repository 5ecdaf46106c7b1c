// The shared JSON reader: what it accepts and how it decodes it, where it
// stops on bad text, and how numbers are read back. Both the project form and
// the model form go through it; their own tests cover the floats' text.
#include "timeline/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using namespace timeline;

namespace {

TEST(Json, NestedValuesKeepTypesAndOrder) {
    Json root;
    std::string error;
    // The text mixes spaces, a tab, line feeds and a carriage return, before, between and after
    // the values, and all of it must be skipped.
    ASSERT_TRUE(parseJson(" {\"b\": [1, {\"x\": null}, true, false, \"s\", []],\n\t\"a\": {}, \"n\": -0.5e+2}\r\n",
                          root, error))
        << error;
    ASSERT_EQ(root.type, Json::Type::Object);
    // Members stay in the order written, not sorted, so b comes before a.
    EXPECT_EQ(root.memberNames, (std::vector<std::string>{"b", "a", "n"}));
    // member returns a null pointer for an absent name, as the last check shows, so this
    // dereference relies on the names having just been compared.
    const Json& b = *root.member("b");
    ASSERT_EQ(b.items.size(), 6u);
    EXPECT_EQ(b.items[0].type, Json::Type::Number);
    EXPECT_EQ(b.items[1].member("x")->type, Json::Type::Null);
    EXPECT_TRUE(b.items[2].boolean);
    // The type is checked as well, because a boolean field of false would not by itself show that
    // the word false was read.
    EXPECT_EQ(b.items[3].type, Json::Type::Boolean);
    EXPECT_FALSE(b.items[3].boolean);
    EXPECT_EQ(b.items[4].text, "s");
    EXPECT_EQ(b.items[5].type, Json::Type::Array);
    EXPECT_EQ(root.member("a")->type, Json::Type::Object);
    EXPECT_EQ(root.member("n")->text, "-0.5e+2"); // the token as written
    EXPECT_EQ(root.member("c"), nullptr);
}

TEST(Json, StringEscapes) {
    const struct {
        // Raw literals pass the backslashes on to the parser instead of letting the C++ compiler
        // decode them.
        const char* json;
        // A std::string carries its length, so the case holding a single zero byte is compared in
        // full; a plain C string would end there and look empty.
        std::string contents;
    } cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"}, // kept as UTF-8
        {R"("\u0000")", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        Json value;
        std::string error;
        ASSERT_TRUE(parseJson(c.json, value, error)) << c.json << ": " << error;
        EXPECT_EQ(value.type, Json::Type::String);
        EXPECT_EQ(value.text, c.contents) << c.json;
    }
}

// Lines and columns count from 1. A string error can point just past the character at fault: in
// "\x" the x is column 3 and the report says 4. A repeated member is reported at the start of its
// second name, column 10 in that case.
TEST(Json, ErrorsNameLineAndColumn) {
    const struct {
        std::string json;
        // An empty text means the document must parse, and it sets the expected result as well as
        // the expected message.
        const char* error;
    } cases[] = {
        {std::string(65, '[') + std::string(65, ']'), ""}, // the deepest nesting read
        {std::string(66, '[') + std::string(66, ']'), "line 1, column 66: nested too deeply"},
        {"[1,\n 2,\n  x]", "line 3, column 3: expected a value"},
        {"[+1]", "line 1, column 2: expected a value"},
        {"[.5]", "line 1, column 2: expected a value"},
        {"[1.]", "line 1, column 4: malformed number"},
        {"[1e]", "line 1, column 4: malformed number"},
        {"[-]", "line 1, column 3: malformed number"},
        {"[tru]", "line 1, column 2: expected a value"},
        {"\"a\tb\"", "line 1, column 4: control character in a string"},
        {R"("\x")", "line 1, column 4: unknown escape in a string"},
        {R"("\u12")", "line 1, column 4: short \\u escape"},
        {R"("\u12g4")", "line 1, column 4: malformed \\u escape"},
        {R"("abc)", "line 1, column 5: unterminated string"},
        {R"({"a" 1})", "line 1, column 6: expected ':'"},
        {R"({1: 2})", "line 1, column 2: expected a member name in quotes"},
        {R"({"a": 1, "a": 2})", "line 1, column 10: member \"a\" given twice"},
        {"{} {}", "line 1, column 4: unexpected text after the end of the document"},
    };
    for (const auto& c : cases) {
        Json value;
        std::string error;
        EXPECT_EQ(parseJson(c.json, value, error), !*c.error) << c.json;
        // This also runs for the case that parses, so success must leave the error empty.
        EXPECT_EQ(error, c.error) << c.json;
    }
}

// Each document is parsed once and then read both as a float and as a whole number, since the same
// token can suit one and not the other: 1e3 is a good float but malformed as a whole number, even
// though its value is whole.
TEST(Json, NumbersReadBack) {
    const struct {
        const char* json;
        JsonNumber asFloat;
        // Bits are compared because -0 equals 0 and a NaN equals nothing, itself included, so
        // comparing floats would miss the sign and the NaN payload.
        uint32_t bits; // when read as a float
        JsonNumber asInt;
        // The limits are exact: -9223372036854775808 is the smallest int64_t and fits, while the
        // same digits without the sign are one above the largest and give OutOfRange.
        int64_t whole; // when read as a whole number
    } cases[] = {
        {"-0", JsonNumber::Ok, 0x80000000u, JsonNumber::Ok, 0},
        {"0.1", JsonNumber::Ok, std::bit_cast<uint32_t>(0.1f), JsonNumber::Malformed, 0},
        {"1e3", JsonNumber::Ok, std::bit_cast<uint32_t>(1000.0f), JsonNumber::Malformed, 0},
        {"-9223372036854775808", JsonNumber::Ok, std::bit_cast<uint32_t>(-9223372036854775808.0f), JsonNumber::Ok,
         INT64_MIN},
        {"9223372036854775808", JsonNumber::Ok, std::bit_cast<uint32_t>(9223372036854775808.0f),
         JsonNumber::OutOfRange, 0},
        {"3.5e38", JsonNumber::OutOfRange, 0, JsonNumber::Malformed, 0},
        {R"("-inf")", JsonNumber::Ok, 0xFF800000u, JsonNumber::WrongType, 0},
        {R"("nan")", JsonNumber::Ok, 0x7FC00000u, JsonNumber::WrongType, 0},
        {R"("nan:0xFFC00001")", JsonNumber::Ok, 0xFFC00001u, JsonNumber::WrongType, 0},
        {R"("nan:0x7fc0001")", JsonNumber::BadString, 0, JsonNumber::WrongType, 0}, // 8 hex digits, no fewer
        {R"("nan:0x7f800000")", JsonNumber::BadString, 0, JsonNumber::WrongType, 0}, // the bits of an infinity
        {R"("1")", JsonNumber::BadString, 0, JsonNumber::WrongType, 0},
        {"true", JsonNumber::WrongType, 0, JsonNumber::WrongType, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json value;
        std::string error;
        // Parsing must succeed even for 3.5e38, which is above the largest float. The range is
        // judged only when the number is read, not by the parser.
        ASSERT_TRUE(parseJson(c.json, value, error)) << error;
        float f = 0;
        EXPECT_EQ(readJsonFloat(value, f), c.asFloat);
        // The value is compared only after a successful read; in the failing rows the zero is just
        // a filler.
        if (c.asFloat == JsonNumber::Ok) {
            EXPECT_EQ(std::bit_cast<uint32_t>(f), c.bits);
        }
        int64_t i = 0;
        EXPECT_EQ(readJsonInt(value, i), c.asInt);
        if (c.asInt == JsonNumber::Ok) {
            EXPECT_EQ(i, c.whole);
        }
    }
}

} // namespace
