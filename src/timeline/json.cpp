// timeline/json: the shared JSON reader and the float and whole-number text
// rules (see json.h).
#include "timeline/json.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace timeline {

namespace {

// Writer and reader share this pattern, so "nan" returns to exactly these bits. Another NaN, such
// as 0xFFC00000, is written with its bits instead.
constexpr uint32_t CanonicalNan = 0x7FC00000u;

// Copying the bytes keeps sign and payload of a NaN, which a numeric conversion would lose, and
// avoids the undefined behaviour of a pointer cast.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A recursive descent parser with one cursor, pos_. Each reading method starts at the first byte
// of its construct and leaves the cursor just behind it; on error it stores a message through fail
// and returns false, which every caller passes straight up. It holds a reference to the text,
// which must outlive it, and reads one document per instance because the cursor is not rewound.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    // error is written only on failure, when out may already hold part of the tree. out should
    // arrive as a default Json, because the methods below fill it without resetting it.
    bool parse(Json& out, std::string& error) {
        skipSpace();
        if (!value(out, 0)) {
            error = error_;
            return false;
        }
        skipSpace();
        if (pos_ != text_.size()) {
            fail("unexpected text after the end of the document");
            error = error_;
            return false;
        }
        return true;
    }

private:
    static constexpr int MaxDepth = 64;

    bool fail(const char* what) {
        int line = 1, column = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Checks just the letters of the word. For "trueish" it accepts "true", and the caller then
    // fails on the "i" that follows.
    bool literal(const char* word) {
        const size_t length = std::strlen(word);
        if (text_.compare(pos_, length, word) != 0) return false;
        pos_ += length;
        return true;
    }

    // Chooses the reader by the first character. The document itself is depth 0 and each container
    // passes depth + 1, so depth 64 is read and 65 is refused, which bounds the recursion on the
    // call stack.
    bool value(Json& out, int depth) {
        if (depth > MaxDepth) return fail("nested too deeply");
        if (pos_ >= text_.size()) return fail("unexpected end of the text");
        const char c = text_[pos_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.type = Json::Type::String;
            return string(out.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        if (literal("true")) {
            out.type = Json::Type::Boolean;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            out.type = Json::Type::Boolean;
            return true;
        }
        // A default Json is already Null, so nothing has to be set; likewise "false" above relies
        // on boolean starting as false.
        if (literal("null")) return true;
        return fail("expected a value");
    }

    bool object(Json& out, int depth) {
        out.type = Json::Type::Object;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a member name in quotes");
            std::string key;
            const size_t keyStart = pos_;
            if (!string(key)) return false;
            for (const std::string& name : out.memberNames) {
                if (name == key) {
                    pos_ = keyStart;
                    return fail(("member \"" + key + "\" given twice").c_str());
                }
            }
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            skipSpace();
            // Name and value are added together so that their indices stay equal. The reference to
            // the new value remains valid during the recursion, because nested calls grow only the
            // vectors inside it.
            out.memberNames.push_back(std::move(key));
            out.memberValues.emplace_back();
            if (!value(out.memberValues.back(), depth + 1)) return false;
            skipSpace();
            // After a comma the loop demands another quoted name, so a trailing comma as in
            // {"a":1,} is an error.
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(Json& out, int depth) {
        out.type = Json::Type::Array;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            // The element is added first and filled in place. After a trailing comma, value()
            // meets ']' and fails with "expected a value".
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) return false;
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // JSON number grammar; the token is kept as text and converted by its user.
    bool number(Json& out) {
        const size_t start = pos_;
        // Consumes a run of digits and tells whether there was at least one, which is how "-",
        // "1." and "1e" are refused.
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ > from;
        };
        if (text_[pos_] == '-') ++pos_;
        // A leading zero stands alone: for "01" the token ends after the 0, and the caller fails
        // on the 1.
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return fail("malformed number");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) return fail("malformed number");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digits()) return fail("malformed number");
        }
        out.type = Json::Type::Number;
        // Keeping the token lets readJsonInt tell 1 from 1.0 and read 64-bit values without
        // passing through a floating-point type.
        out.text = text_.substr(start, pos_ - start);
        return true;
    }

    // Appends the decoded contents to out, starting on the opening quote and ending behind the
    // closing one.
    bool string(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and above would be negative and
            // look like control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // Leaves the loop, so a text that ends right after a backslash is reported as an
            // unterminated string.
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (pos_ + 4 > text_.size()) return fail("short \\u escape");
                unsigned code = 0;
                const auto result = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
                // from_chars stops at the first character that is not a hex digit, so reaching the
                // end proves that all four were.
                if (result.ptr != text_.data() + pos_ + 4) return fail("malformed \\u escape");
                pos_ += 4;
                // Names and values here are ASCII; anything else is kept as UTF-8.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default: return fail("unknown escape in a string");
            }
        }
        return fail("unterminated string");
    }

    const std::string& text_;
    size_t pos_ = 0;
    std::string error_;
};

} // namespace

// A linear search. The pointer refers into memberValues and is valid until that vector changes. A
// member written as null gives a pointer to a Null value, not a null pointer.
const Json* Json::member(std::string_view name) const {
    for (size_t m = 0; m < memberNames.size(); ++m)
        if (memberNames[m] == name) return &memberValues[m];
    return nullptr;
}

bool parseJson(const std::string& text, Json& out, std::string& error) { return JsonParser(text).parse(out, error); }

// NaN and infinity are handled first because to_chars would write them as bare words, which JSON
// does not allow. Negative zero comes out as "-0" and reads back with its sign.
void appendJsonFloat(std::string& out, float value) {
    const uint32_t bits = floatBits(value);
    if (std::isnan(value)) {
        if (bits == CanonicalNan) {
            out += "\"nan\"";
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "\"nan:0x%08" PRIx32 "\"", bits);
            out += text;
        }
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    char text[32];
    // to_chars writes no terminator, so the end of the text is taken from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendJsonInt(std::string& out, int64_t value) { out += std::to_string(value); }

// Use out only when the result is Ok: a failed conversion may leave it unchanged.
JsonNumber readJsonFloat(const Json& value, float& out) {
    if (value.type == Json::Type::String) {
        const std::string& s = value.text;
        if (s == "inf") {
            out = std::numeric_limits<float>::infinity();
            return JsonNumber::Ok;
        }
        if (s == "-inf") {
            out = -std::numeric_limits<float>::infinity();
            return JsonNumber::Ok;
        }
        if (s == "nan") {
            out = floatFromBits(CanonicalNan);
            return JsonNumber::Ok;
        }
        uint32_t bits = 0;
        // Length 14 is the 6-character prefix plus exactly 8 digits. The bits must also form a
        // NaN, so "nan:0x3f800000", which is 1.0, is a BadString.
        if (s.size() == 14 && s.compare(0, 6, "nan:0x") == 0) {
            const auto result = std::from_chars(s.data() + 6, s.data() + s.size(), bits, 16);
            if (result.ptr == s.data() + s.size() && std::isnan(floatFromBits(bits))) {
                out = floatFromBits(bits);
                return JsonNumber::Ok;
            }
        }
        return JsonNumber::BadString;
    }
    if (value.type != Json::Type::Number) return JsonNumber::WrongType;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    const auto result = std::from_chars(first, last, out);
    // Tested before the general check, which would otherwise call a value such as 1e39 malformed.
    if (result.ec == std::errc::result_out_of_range) return JsonNumber::OutOfRange;
    if (result.ptr != last || result.ec != std::errc()) return JsonNumber::Malformed;
    return JsonNumber::Ok;
}

// For 1.5, from_chars stores 1 and stops at the point; the unread rest makes the result Malformed,
// yet out has already changed.
JsonNumber readJsonInt(const Json& value, int64_t& out) {
    if (value.type != Json::Type::Number) return JsonNumber::WrongType;
    const char* first = value.text.data();
    const char* last = first + value.text.size();
    const auto result = std::from_chars(first, last, out);
    if (result.ec == std::errc::result_out_of_range) return JsonNumber::OutOfRange;
    if (result.ptr != last || result.ec != std::errc()) return JsonNumber::Malformed;
    return JsonNumber::Ok;
}

std::string echoedText(std::string_view text) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool continuation = (c & 0xC0) == 0x80; // counted with the character it continues
        // Continuation bytes skip the count, and the cut falls on the first byte of the 81st
        // character, so no UTF-8 sequence is split there. A text of exactly 80 characters comes
        // back without the ellipsis.
        if (!continuation && characters++ == MaxEchoedCharacters) return out + "\u2026";
        if (c < 0x20 || c == 0x7f) {
            // An escape takes four characters and a terminator, but it counts as one character
            // towards the limit.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace timeline
