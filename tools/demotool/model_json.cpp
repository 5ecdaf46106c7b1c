// demotool model JSON: E3D file <-> JSON, with kind names and named parameters
// from the kind table. Layout in docs/model-format.md.
#include "demotool/model_json.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "models/primitives.h"

namespace demotool {

// ---------------------------------------------------------------- writing

namespace {

// Turns an E3DFile into JSON text and back. Writing appends to one string and leaves out counts
// that the lists themselves imply. Reading has two stages: Parser builds a tree of Value nodes and
// checks the syntax, then Reader converts those nodes to the file's types and checks ranges and
// names. modelFromJson drives both and reads the top-level settings before the records, because
// these decide whether records may carry extra values. In each stage the first problem found is
// kept and false is passed up to the caller.
constexpr uint32_t CanonicalNan = 0x7FC00000u;

// Copies the bytes, since reading a float through an integer pointer would be undefined behaviour.
// NaNs compare unequal even to themselves, so their bits are what tells one from another.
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

// int64_t holds both the signed 32-bit fields and the unsigned 32-bit face indices without
// changing their value.
void appendInt(std::string& out, int64_t value) { out += std::to_string(value); }

// Calls append once per value, so one function serves floats and integers. With a count of 0 it
// writes [] and does not touch values, which may then be null.
template <typename T, typename Append>
void appendList(std::string& out, const T* values, size_t count, Append append) {
    out += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        append(out, values[i]);
    }
    out += ']';
}

} // namespace

// JSON has no NaN or infinity, so these are written as quoted strings, which Reader::toFloat turns
// back into the same bits. Finite values become plain numbers.
void appendJsonFloat(std::string& out, float value) {
    const uint32_t bits = floatBits(value);
    if (std::isnan(value)) {
        if (bits == CanonicalNan) {
            out += "\"nan\"";
        } else {
            char text[32];
            // Keeps sign and payload of any other NaN: bits 0x7FC00001 become "nan:0x7fc00001".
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
    // to_chars gives the shortest text that reads back as the same float, whatever the locale:
    // 0.1f becomes 0.1. It adds no terminating zero, so the length comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Builds the text from top to bottom in one pass. Optional members appear only where modelFromJson
// could not work out the value by itself.
std::string modelToJson(const models::E3DFile& file) {
    std::string out = "{\n  \"colour\": ";
    appendList(out, file.colour, 4, appendJsonFloat);
    out += ",\n  \"normalMode\": ";
    appendInt(out, file.normalMode);
    if (file.reserved) {
        out += ",\n  \"reserved\": ";
        appendInt(out, file.reserved);
    }
    if (file.extraFlag) {
        out += ",\n  \"extraFlag\": ";
        appendInt(out, file.extraFlag);
    }
    // The reader sets recordCount to the number of records plus one, so an empty list already
    // implies 1. A count of 0 with no records, for example, has to be written out.
    if (file.records.empty() && file.recordCount != 1) {
        out += ",\n  \"recordCount\": ";
        appendInt(out, file.recordCount);
    }
    out += ",\n  \"records\": [";
    for (size_t j = 0; j < file.records.size(); ++j) {
        const models::E3DRecord& r = file.records[j];
        out += j ? ",\n    {" : "\n    {";
        const models::PrimitiveKindInfo* info = models::primitiveKindInfo(r.kind);
        out += "\"kind\": ";
        // A kind the table does not know is written as its number, which Reader::record accepts as
        // well as a name.
        if (info) {
            out += '"';
            out += info->name;
            out += '"';
        } else {
            appendInt(out, r.kind);
        }
        // A count of zero or more follows from the parameters when read back. A negative one
        // cannot be expressed by a list length, so it is written.
        if (r.n < 0) {
            out += ", \"n\": ";
            appendInt(out, r.n);
        }
        size_t named = 0;
        if (info) {
            // The record may hold fewer or more values than the kind has names. With 3 names and 5
            // values, 3 are written by name and 2 go to the list below.
            named = std::min<size_t>(r.params.size(), static_cast<size_t>(info->parameterCount));
            for (size_t p = 0; p < named; ++p) {
                out += ", \"";
                out += info->parameters[p];
                out += "\": ";
                appendJsonFloat(out, r.params[p]);
            }
        }
        if (named < r.params.size()) {
            // "more" continues after the named parameters, while "params" is the whole list of a
            // kind without names. The reader refuses a record that has both.
            out += info ? ", \"more\": " : ", \"params\": ";
            appendList(out, r.params.data() + named, r.params.size() - named, appendJsonFloat);
        }
        if (file.hasExtraValues()) {
            out += ", \"extraValues\": ";
            appendList(out, r.extraValues.data(), r.extraValues.size(),
                       [](std::string& o, int32_t v) { appendInt(o, v); });
        }
        out += '}';
    }
    out += file.records.empty() ? "]" : "\n  ]";
    out += ",\n  \"meshes\": [";
    bool first = true;
    // Empty slots are skipped, so each mesh written carries its slot number as "index". A mesh
    // with a negative count is not empty in this sense and is kept.
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::E3DMesh& mesh = file.meshes[m];
        if (mesh.vertexCount == 0 && mesh.faceCount == 0) continue;
        out += first ? "\n    {" : ",\n    {";
        first = false;
        out += "\"index\": ";
        appendInt(out, m);
        if (mesh.vertexCount < 0) {
            out += ", \"vertexCount\": ";
            appendInt(out, mesh.vertexCount);
        }
        if (mesh.faceCount < 0) {
            out += ", \"faceCount\": ";
            appendInt(out, mesh.faceCount);
        }
        out += ",\n     \"vertices\": [";
        // positions is a flat list with three floats per vertex: vertex 2 starts at element 6.
        for (size_t i = 0; i * 3 < mesh.positions.size(); ++i) {
            out += i ? ",\n       " : "\n       ";
            appendList(out, mesh.positions.data() + 3 * i, 3, appendJsonFloat);
        }
        out += mesh.positions.empty() ? "]" : "\n     ]";
        out += ",\n     \"faces\": [";
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const models::E3DFace& face = mesh.faces[f];
            out += f ? ",\n       [" : "\n       [";
            // Each face is one list of nine numbers: three vertex indices, each followed by a
            // comma, then the u and v of the three corners.
            for (int k = 0; k < 3; ++k) {
                appendInt(out, face.index[k]);
                out += ", ";
            }
            for (int k = 0; k < 6; ++k) {
                if (k) out += ", ";
                appendJsonFloat(out, face.uv[k]);
            }
            out += ']';
        }
        out += mesh.faces.empty() ? "]}" : "\n     ]}";
    }
    // If first is still true no mesh was written, and the bracket closes on the same line as it
    // opened.
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Declared ahead because Value holds a vector of Member and Member holds a Value. A vector may
// name an incomplete type as long as it is completed before its members are used.
struct Member;

// One node of the parsed tree. The type tells which of the other fields holds the content; null
// needs none of them.
struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    // Numbers stay text until the target type is known, so a float is rounded once and an integer
    // field can refuse 1.5.
    std::string text; // number as written, or string contents
    bool boolean = false;
    std::vector<Value> items;
    std::vector<Member> members; // in the order written
    const Value* member(const char* name) const;
};

struct Member {
    std::string first;
    Value second;
};

// Linear search that returns the first match if a name was written twice, or null if there is
// none. The pointer is good as long as the tree is not changed.
const Value* Value::member(const char* name) const {
    for (const Member& m : members)
        if (m.first == name) return &m.second;
    return nullptr;
}

// Recursive descent parser with one cursor, at_, which moves forward over the text. It keeps a
// reference, so the text must outlive it.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}
    bool parse(Value& value, std::string& error) {
        // The comma expression skips trailing space before testing for the end. If a value was
        // read but text follows, error_ is still empty and gets its message here.
        if (!parseValue(value, 0) || (skipSpace(), at_ != text_.size())) {
            if (error_.empty()) error_ = "unexpected text after the end";
            error = where() + error_;
            return false;
        }
        return true;
    }

private:
    const std::string& text_;
    size_t at_ = 0;
    std::string error_;

    std::string where() const {
        int line = 1, column = 1;
        for (size_t i = 0; i < at_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    }
    void skipSpace() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
    }
    // Keeps the first message, which is the one nearest the cause, and returns false so that
    // callers can return its result directly.
    bool fail(const char* message) {
        if (error_.empty()) error_ = message;
        return false;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (text_.compare(at_, n, word) != 0) return fail("unexpected text");
        at_ += n;
        return true;
    }
    // Expects the cursor on the opening quote, which both callers have tested, and leaves it after
    // the closing one. The decoded characters are appended to out.
    bool parseString(std::string& out) {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) return fail("unfinished string");
                const char e = text_[at_++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return fail("bad \\u escape");
                    unsigned code = 0;
                    // Comparing the end pointer makes sure that all four characters were hex
                    // digits, since from_chars stops quietly at the first other one.
                    if (std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16).ptr != text_.data() + at_ + 4)
                        return fail("bad \\u escape");
                    at_ += 4;
                    if (code >= 0x80) return fail("only ASCII \\u escapes are read");
                    c = static_cast<char>(code);
                    break;
                }
                // Any other escaped character stands for itself, which covers the quote, the
                // backslash and the slash.
                default: c = e; break;
                }
            }
            out += c;
        }
        if (at_ >= text_.size()) return fail("unfinished string");
        ++at_;
        return true;
    }
    // Reads one value of any type, calling itself for members and items. v must be freshly made:
    // lists are appended to, and null leaves the type as it was set at the start.
    bool parseValue(Value& v, int depth) {
        // Each nesting level uses call stack, so this limit turns a deeply nested text into an
        // error instead of a stack overflow.
        if (depth > 64) return fail("nested too deeply");
        skipSpace();
        if (at_ >= text_.size()) return fail("unexpected end of text");
        const char c = text_[at_];
        if (c == '{') {
            v.type = Value::Type::Object;
            ++at_;
            skipSpace();
            // The empty object is handled before the loop. Inside it a name is required, so a
            // comma right before the closing brace is an error.
            if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
            for (;;) {
                skipSpace();
                if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a member name");
                std::string name;
                if (!parseString(name)) return false;
                skipSpace();
                if (at_ >= text_.size() || text_[at_] != ':') return fail("expected ':'");
                ++at_;
                Value member;
                if (!parseValue(member, depth + 1)) return false;
                v.members.push_back(Member{std::move(name), std::move(member)});
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.type = Value::Type::Array;
            ++at_;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
            for (;;) {
                Value item;
                if (!parseValue(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                skipSpace();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.type = Value::Type::String;
            return parseString(v.text);
        }
        if (c == 't' || c == 'f') {
            v.type = Value::Type::Bool;
            v.boolean = c == 't';
            return literal(v.boolean ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        // Takes any run of characters that can occur in a number. Its form is checked on
        // conversion: 1-2 passes here and is refused by toFloat and toInt.
        const size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-0123456789.eE", text_[at_])) ++at_;
        if (at_ == start) return fail("unexpected character");
        v.type = Value::Type::Number;
        v.text = text_.substr(start, at_ - start);
        return true;
    }
};

// Converts values to the file's types; the first problem is kept with its place.
struct Reader {
    std::string error;

    // Place is a path into the JSON such as records[2].kind, so the message can be found without a
    // line number. As in Parser::fail, the first problem wins.
    bool failAt(const std::string& place, const std::string& message) {
        if (error.empty()) error = place + ": " + message;
        return false;
    }
    // Reads what appendJsonFloat writes: a number, or one of the quoted forms for NaN and
    // infinity.
    bool toFloat(const Value& v, const std::string& place, float& out) {
        if (v.type == Value::Type::String) {
            if (v.text == "nan") return out = floatFromBits(CanonicalNan), true;
            if (v.text == "inf") return out = INFINITY, true;
            if (v.text == "-inf") return out = -INFINITY, true;
            if (v.text.rfind("nan:0x", 0) == 0) {
                uint32_t bits = 0;
                const char* begin = v.text.data() + 6;
                const char* end = v.text.data() + v.text.size();
                // The bits must really be a NaN, so nan:0x3f800000, which is 1.0, is refused. With
                // no digits or too many, bits stays 0 and fails the same test.
                if (std::from_chars(begin, end, bits, 16).ptr == end && std::isnan(floatFromBits(bits)))
                    return out = floatFromBits(bits), true;
            }
            return failAt(place, "'" + v.text + "' is not a number");
        }
        if (v.type != Value::Type::Number) return failAt(place, "expected a number");
        const char* begin = v.text.data();
        const char* end = begin + v.text.size();
        if (*begin == '+') return failAt(place, "'" + v.text + "' is not a JSON number");
        const auto result = std::from_chars(begin, end, out);
        // Both tests are needed: the pointer catches leftovers as in 1.5.2, the error code catches
        // values outside float's range such as 1e99.
        if (result.ptr != end || result.ec != std::errc()) return failAt(place, "'" + v.text + "' is not a float");
        return true;
    }
    // Accepts lo to hi, both included. from_chars stops at a point or an exponent, so 1.0 and 1e3
    // are not integers here. out may already be changed when it fails.
    bool toInt(const Value& v, const std::string& place, int64_t lo, int64_t hi, int64_t& out) {
        if (v.type != Value::Type::Number) return failAt(place, "expected an integer");
        const char* begin = v.text.data();
        const char* end = begin + v.text.size();
        const auto result = std::from_chars(begin, end, out);
        if (result.ptr != end || result.ec != std::errc()) return failAt(place, "'" + v.text + "' is not an integer");
        if (out < lo || out > hi)
            return failAt(place, std::to_string(out) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
        return true;
    }
    bool toInt32(const Value& v, const std::string& place, int32_t& out) {
        int64_t wide = 0;
        if (!toInt(v, place, INT32_MIN, INT32_MAX, wide)) return false;
        out = static_cast<int32_t>(wide);
        return true;
    }
    // Appends to out without clearing it, so callers pass an empty vector. The index is added to
    // the place: colour[2].
    bool floats(const Value& v, const std::string& place, std::vector<float>& out) {
        if (v.type != Value::Type::Array) return failAt(place, "expected a list of numbers");
        for (size_t i = 0; i < v.items.size(); ++i) {
            float f = 0;
            if (!toFloat(v.items[i], place + "[" + std::to_string(i) + "]", f)) return false;
            out.push_back(f);
        }
        return true;
    }

    // Fills r from the members in whatever order they come; only the kind is looked up first,
    // because the parameter names depend on it. extra tells whether this file's records carry
    // extra values.
    bool record(const Value& v, const std::string& place, models::E3DRecord& r, bool extra) {
        if (v.type != Value::Type::Object) return failAt(place, "expected an object");
        const Value* kind = v.member("kind");
        if (!kind) return failAt(place, "no kind");
        if (kind->type == Value::Type::String) {
            r.kind = models::primitiveKindByName(kind->text.c_str());
            if (r.kind < 0) return failAt(place + ".kind", "unknown kind '" + kind->text + "'");
        } else if (!toInt32(*kind, place + ".kind", r.kind)) {
            return false;
        }
        const models::PrimitiveKindInfo* info = models::primitiveKindInfo(r.kind);
        // One zeroed slot per named parameter; used counts how many of them end up in the record.
        // With 6 names and only the first and fourth given, used is 4 and the two between stay 0.
        std::vector<float> values(info ? info->parameterCount : 0, 0.0f);
        size_t used = 0;
        bool hasMore = false, hasParams = false, hasN = false;
        int32_t n = 0;
        for (const auto& [name, value] : v.members) {
            const std::string at = place + "." + name;
            if (name == "kind") continue;
            if (name == "n") {
                if (!toInt32(value, at, n)) return false;
                hasN = true;
            } else if (name == "extraValues") {
                if (!extra) return failAt(at, "the file has no extra values (set extraFlag)");
                if (value.type != Value::Type::Array) return failAt(at, "expected a list of integers");
                for (size_t i = 0; i < value.items.size(); ++i) {
                    int32_t e = 0;
                    if (!toInt32(value.items[i], at + "[" + std::to_string(i) + "]", e)) return false;
                    r.extraValues.push_back(e);
                }
            } else if (name == "params" || name == "more") {
                // params replaces the whole list and more extends it after the named slots, so
                // together they would contradict each other.
                if (name == "params" ? hasMore : hasParams) return failAt(at, "give either params or more");
                (name == "params" ? hasParams : hasMore) = true;
                std::vector<float> list;
                if (!floats(value, at, list)) return false;
                if (name == "params") {
                    if (used) return failAt(at, "give either params or named parameters");
                    values = list;
                    used = list.size();
                } else {
                    // All named slots are kept in front, given or not, so the extra values land at
                    // the same positions even if a named parameter comes later. 3 names and a list
                    // of 2 make used 5.
                    values.resize(info ? info->parameterCount : 0);
                    values.insert(values.end(), list.begin(), list.end());
                    used = values.size();
                }
            } else {
                int p = -1;
                // For a kind without table entry info is null, the loop does not run and any
                // parameter name is reported as unknown.
                for (int i = 0; info && i < info->parameterCount; ++i)
                    if (name == info->parameters[i]) p = i;
                if (p < 0)
                    return failAt(at, "unknown parameter for " + std::string(models::primitiveKindName(r.kind)));
                if (hasParams) return failAt(at, "give either params or named parameters");
                if (!toFloat(value, at, values[p])) return false;
                // After more, used already covers all named slots and must not be worked out from
                // this one.
                if (!hasMore) used = std::max(used, static_cast<size_t>(p) + 1);
            }
        }
        if (used > static_cast<size_t>(INT32_MAX)) return failAt(place, "too many parameters");
        values.resize(used);
        // Without an explicit n the number of parameters is the count. n may be larger, and zeros
        // fill the rest: n 6 with 4 given adds two. A negative n is kept as it is and leaves
        // params empty.
        r.n = hasN ? n : static_cast<int32_t>(used);
        if (hasN && n >= 0 && static_cast<size_t>(n) < used)
            return failAt(place + ".n", "fewer than the parameters given");
        values.resize(r.n > 0 ? static_cast<size_t>(r.n) : 0, 0.0f);
        r.params = values;
        // Keeps one extra value per parameter; those not given are 0.
        if (extra) r.extraValues.resize(r.params.size(), 0);
        return true;
    }

    // Fills the slot of file.meshes chosen by index. seen is shared by all calls for one file.
    bool mesh(const Value& v, const std::string& place, models::E3DFile& file, std::vector<bool>& seen) {
        if (v.type != Value::Type::Object) return failAt(place, "expected an object");
        const Value* index = v.member("index");
        int64_t m = 0;
        if (!index) return failAt(place, "no index");
        if (!toInt(*index, place + ".index", 0, models::MeshCount - 1, m)) return false;
        // Vertices and faces are appended to the slot, so a second entry with the same index would
        // mix two meshes.
        if (seen[m]) return failAt(place + ".index", "mesh " + std::to_string(m) + " given twice");
        seen[m] = true;
        models::E3DMesh& mesh = file.meshes[m];
        bool vertexCountGiven = false, faceCountGiven = false;
        for (const auto& [name, value] : v.members) {
            const std::string at = place + "." + name;
            if (name == "index") continue;
            if (name == "vertexCount") {
                if (!toInt32(value, at, mesh.vertexCount)) return false;
                vertexCountGiven = true;
            } else if (name == "faceCount") {
                if (!toInt32(value, at, mesh.faceCount)) return false;
                faceCountGiven = true;
            } else if (name == "vertices") {
                if (value.type != Value::Type::Array) return failAt(at, "expected a list of [x, y, z]");
                for (size_t i = 0; i < value.items.size(); ++i) {
                    std::vector<float> xyz;
                    const std::string vat = at + "[" + std::to_string(i) + "]";
                    if (!floats(value.items[i], vat, xyz)) return false;
                    if (xyz.size() != 3) return failAt(vat, "expected [x, y, z]");
                    mesh.positions.insert(mesh.positions.end(), xyz.begin(), xyz.end());
                }
            } else if (name == "faces") {
                if (value.type != Value::Type::Array) return failAt(at, "expected a list of faces");
                for (size_t f = 0; f < value.items.size(); ++f) {
                    const Value& face = value.items[f];
                    const std::string fat = at + "[" + std::to_string(f) + "]";
                    if (face.type != Value::Type::Array || face.items.size() != 9)
                        return failAt(fat, "expected [a, b, c, u0, v0, u1, v1, u2, v2]");
                    models::E3DFace out;
                    for (int k = 0; k < 3; ++k) {
                        int64_t i = 0;
                        // Indices use the full unsigned 32-bit range, so they are read as int64_t
                        // and narrowed after the range check.
                        if (!toInt(face.items[k], fat + "[" + std::to_string(k) + "]", 0, UINT32_MAX, i)) return false;
                        out.index[k] = static_cast<uint32_t>(i);
                    }
                    for (int k = 0; k < 6; ++k)
                        if (!toFloat(face.items[3 + k], fat + "[" + std::to_string(3 + k) + "]", out.uv[k]))
                            return false;
                    mesh.faces.push_back(out);
                }
            } else {
                return failAt(at, "unknown member");
            }
        }
        // Vertices were added three floats at a time, so this division is exact. The counts are
        // checked after the loop because members may come in any order.
        const size_t vertices = mesh.positions.size() / 3;
        // A count that matches its list is derived below, so an explicit one is accepted just for
        // what a list cannot say: vertexCount -1 without vertices passes, 0 is refused.
        if (vertexCountGiven && !(mesh.vertexCount < 0 && vertices == 0))
            return failAt(place + ".vertexCount", "only a negative count of a mesh without vertices is written");
        if (faceCountGiven && !(mesh.faceCount < 0 && mesh.faces.empty()))
            return failAt(place + ".faceCount", "only a negative count of a mesh without faces is written");
        if (vertices > INT32_MAX || mesh.faces.size() > INT32_MAX) return failAt(place, "too many vertices or faces");
        if (!vertexCountGiven) mesh.vertexCount = static_cast<int32_t>(vertices);
        if (!faceCountGiven) mesh.faceCount = static_cast<int32_t>(mesh.faces.size());
        return true;
    }
};

} // namespace

// Resets file first, so after a failure it may be partly filled and should not be used. error is
// set whenever false is returned.
bool modelFromJson(const std::string& text, models::E3DFile& file, std::string& error) {
    file = models::E3DFile{};
    Value root;
    if (!Parser(text).parse(root, error)) return false;
    Reader in;
    if (root.type != Value::Type::Object) {
        error = "the model is not a JSON object";
        return false;
    }
    // Records and meshes are remembered and converted after the loop: extraFlag may be written
    // after the records that depend on it. Both point into root.
    const Value* records = nullptr;
    const Value* meshes = nullptr;
    bool recordCountGiven = false;
    for (const auto& [name, value] : root.members) {
        bool ok = true;
        if (name == "colour") {
            std::vector<float> c;
            ok = in.floats(value, name, c) && (c.size() == 4 || in.failAt(name, "expected 4 numbers"));
            if (ok) std::copy(c.begin(), c.end(), file.colour);
        } else if (name == "normalMode") {
            ok = in.toInt32(value, name, file.normalMode);
        } else if (name == "reserved") {
            ok = in.toInt32(value, name, file.reserved);
        } else if (name == "extraFlag") {
            ok = in.toInt32(value, name, file.extraFlag);
        } else if (name == "recordCount") {
            ok = in.toInt32(value, name, file.recordCount);
            recordCountGiven = true;
        } else if (name == "records") {
            records = &value;
            ok = value.type == Value::Type::Array || in.failAt(name, "expected a list");
        } else if (name == "meshes") {
            meshes = &value;
            ok = value.type == Value::Type::Array || in.failAt(name, "expected a list");
        } else {
            ok = in.failAt(name, "unknown member");
        }
        if (!ok) {
            error = in.error;
            return false;
        }
    }
    const size_t recordTotal = records ? records->items.size() : 0;
    if (recordCountGiven && recordTotal > 0) {
        error = "recordCount: only written for a model without records";
        return false;
    }
    // The stored count is one more than the number of records: 3 records give 4. The min keeps the
    // addition from overflowing.
    if (!recordCountGiven) file.recordCount = static_cast<int32_t>(std::min<size_t>(recordTotal, INT32_MAX - 1) + 1);
    const bool extra = file.extraFlag > 0 && file.recordCount > 1;
    for (size_t j = 0; j < recordTotal; ++j) {
        models::E3DRecord r;
        if (!in.record(records->items[j], "records[" + std::to_string(j) + "]", r, extra)) {
            error = in.error;
            return false;
        }
        file.records.push_back(std::move(r));
    }
    // One flag per mesh slot, to find an index used twice. Slots that the JSON does not mention
    // keep their default state.
    std::vector<bool> seen(models::MeshCount, false);
    for (size_t i = 0; meshes && i < meshes->items.size(); ++i) {
        if (!in.mesh(meshes->items[i], "meshes[" + std::to_string(i) + "]", file, seen)) {
            error = in.error;
            return false;
        }
    }
    return true;
}

} // namespace demotool
