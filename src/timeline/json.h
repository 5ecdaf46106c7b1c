// timeline/json: the one JSON reader and the number text rules every JSON form
// of the project uses (the project's authoring form in project_json, demotool's
// model form). It owns:
//   - the value tree (Json) and the parser: strict JSON (numbers without a
//     leading '+', leading zeros or bare '.', no control characters in
//     strings, no unknown escapes, a member name given twice is an error, at
//     most 64 levels of nesting); a failure is one line "line L, column C: what";
//   - how 32-bit floats are written (the shortest text that reads back to the
//     same value; "inf", "-inf", "nan" for the usual quiet NaN and
//     "nan:0x7fc01234" with the bits of any other NaN) and read back, and how
//     whole numbers are written and read.
// What a value means, and the wording of errors about it, stays with each form:
// the readers below report what went wrong, the caller names the place.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

struct Json {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text; // a number's token as written, or a string's contents (UTF-8)
    std::vector<Json> items;
    // Object members in the order written: names and values by the same index
    // (a vector of pairs would need Json complete here).
    std::vector<std::string> memberNames;
    std::vector<Json> memberValues;

    // The member called name, or null.
    const Json* member(std::string_view name) const;
};

// Reads a whole document into out. On failure returns false with
// "line L, column C: what" in error.
bool parseJson(const std::string& text, Json& out, std::string& error);

// Text of a document (a member name, a value) for an error line: control
// characters escaped, cut after MaxEchoedCharacters characters with "…", so
// that a hostile file cannot make its error line as long as itself.
inline constexpr size_t MaxEchoedCharacters = 80;
std::string echoedText(std::string_view text);

// Appends value as JSON: a number, or one of the strings above for what JSON
// cannot hold as a number.
void appendJsonFloat(std::string& out, float value);
void appendJsonInt(std::string& out, int64_t value);

// What reading a number from a value gave.
enum class JsonNumber {
    Ok,
    WrongType,  // not a number (nor, for a float, a string)
    BadString,  // a string other than "inf", "-inf", "nan" or "nan:0x" with the 8 hex digits of a NaN
    Malformed,  // a number that is not of the kind asked for (1.5 or 1e3 as a whole number)
    OutOfRange, // beyond the float range, or beyond 64 bits
};

// A float written by appendJsonFloat (or any JSON number) back to its bits.
JsonNumber readJsonFloat(const Json& value, float& out);
// A whole number: digits only, no fraction or exponent.
JsonNumber readJsonInt(const Json& value, int64_t& out);

} // namespace timeline
