// editor/model_json: E3D file <-> JSON, with kind names and named parameters
// from the kind table. Layout in docs/model-format.md. The JSON itself is read,
// and floats written and read, by timeline/json.
#include "editor/model_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "editor/source_place.h"
#include "models/primitives.h"

namespace editor {

using timeline::appendJsonFloat;
using timeline::appendJsonInt;

// ---------------------------------------------------------------- writing

namespace {

// The comma goes before an item instead of after it, so no trailing comma can appear and an empty
// list comes out as []. append is called as append(out, value), which lets the timeline writers be
// passed as they are.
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

// Writes only what modelFromJson can't work out again. Counts that follow from the length of a
// list are left out, and values that no list can express, such as a negative count, are written as
// members of their own. A change to what is skipped here needs the matching change in the reader.
std::string modelToJson(const models::E3DFile& file) {
    std::string out = "{\n  \"colour\": ";
    appendList(out, file.colour, 4, appendJsonFloat);
    out += ",\n  \"normalMode\": ";
    appendJsonInt(out, file.normalMode);
    if (file.reserved) {
        out += ",\n  \"reserved\": ";
        appendJsonInt(out, file.reserved);
    }
    if (file.extraFlag) {
        out += ",\n  \"extraFlag\": ";
        appendJsonInt(out, file.extraFlag);
    }
    // The reader derives recordCount as the number of records plus one, so an empty list stands
    // for 1 and another count has to be spelled out. With records present the count is not
    // written: three records read back as a count of 4.
    if (file.records.empty() && file.recordCount != 1) {
        out += ",\n  \"recordCount\": ";
        appendJsonInt(out, file.recordCount);
    }
    out += ",\n  \"records\": [";
    for (size_t j = 0; j < file.records.size(); ++j) {
        const models::E3DRecord& r = file.records[j];
        out += j ? ",\n    {" : "\n    {";
        // A kind that is not in the table has no names to offer, so its number is written here and
        // its values go under "params" below.
        const models::PrimitiveKindInfo* info = models::primitiveKindInfo(r.kind);
        out += "\"kind\": ";
        if (info) {
            out += '"';
            out += info->name;
            out += '"';
        } else {
            appendJsonInt(out, r.kind);
        }
        // Without "n" the reader takes the number of values given, which can't be negative, so a
        // negative n must be written.
        if (r.n < 0) {
            out += ", \"n\": ";
            appendJsonInt(out, r.n);
        }
        size_t named = 0;
        if (info) {
            // Only values that exist and have a name are written by name. Five values of a kind
            // with three parameters give three named members and two in "more"; two values give
            // just the first two names. Zeros are written too, because the highest position named
            // sets the record's length on reading.
            named = std::min<size_t>(r.params.size(), static_cast<size_t>(info->parameterCount));
            for (size_t p = 0; p < named; ++p) {
                out += ", \"";
                out += info->parameters[p];
                out += "\": ";
                appendJsonFloat(out, r.params[p]);
            }
        }
        // named doubles as the offset of the first value not yet written. For a kind outside the
        // table it is 0, so the whole list goes out as "params".
        if (named < r.params.size()) {
            out += info ? ", \"more\": " : ", \"params\": ";
            appendList(out, r.params.data() + named, r.params.size() - named, appendJsonFloat);
        }
        // The reader accepts this member only when extraFlag is above 0 and recordCount is above
        // 1, so the test here and the one in modelFromJson have to agree.
        if (file.hasExtraValues()) {
            out += ", \"extraValues\": ";
            appendList(out, r.extraValues.data(), r.extraValues.size(),
                       [](std::string& o, int32_t v) { appendJsonInt(o, v); });
        }
        out += '}';
    }
    out += file.records.empty() ? "]" : "\n  ]";
    out += ",\n  \"meshes\": [";
    // Empty slots are skipped, so m can't tell whether a comma is due; first does.
    bool first = true;
    for (int m = 0; m < models::MeshCount; ++m) {
        const models::E3DMesh& mesh = file.meshes[m];
        // Since slots are dropped here, a written mesh has to carry its index. A slot with a
        // negative count is not dropped, or that count would be lost.
        if (mesh.vertexCount == 0 && mesh.faceCount == 0) continue;
        out += first ? "\n    {" : ",\n    {";
        first = false;
        out += "\"index\": ";
        appendJsonInt(out, m);
        // A negative count can't be told from the length of a list. A count of zero or more is not
        // written, because the reader takes it from the vertices or faces it finds.
        if (mesh.vertexCount < 0) {
            out += ", \"vertexCount\": ";
            appendJsonInt(out, mesh.vertexCount);
        }
        if (mesh.faceCount < 0) {
            out += ", \"faceCount\": ";
            appendJsonInt(out, mesh.faceCount);
        }
        out += ",\n     \"vertices\": [";
        // positions is one flat list with three floats to a vertex: i = 2 writes elements 6, 7 and
        // 8.
        for (size_t i = 0; i * 3 < mesh.positions.size(); ++i) {
            out += i ? ",\n       " : "\n       ";
            appendList(out, mesh.positions.data() + 3 * i, 3, appendJsonFloat);
        }
        out += mesh.positions.empty() ? "]" : "\n     ]";
        out += ",\n     \"faces\": [";
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const models::E3DFace& face = mesh.faces[f];
            out += f ? ",\n       [" : "\n       [";
            // A face is one flat list of nine numbers. The comma after the third index is the
            // separator before the first uv value, so the next loop adds none at k = 0.
            for (int k = 0; k < 3; ++k) {
                appendJsonInt(out, face.index[k]);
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
    // first is still true when no mesh was written, and the list then closes on the line it was
    // opened on.
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

using timeline::Json;
using timeline::JsonNumber;

// Converts values to the file's types; the first problem is kept with its place.
struct Reader {
    // Empty as long as nothing has failed. It is not cleared between calls, so one Reader serves
    // one document.
    std::string error;

    // Returns false so that a caller can fail and report in one expression, either as return
    // failAt(...) or at the end of an || chain.
    bool failAt(const std::string& place, const std::string& message) {
        if (error.empty()) error = place + ": " + message;
        return false;
    }
    // The two cases that break share the message after the switch.
    bool toFloat(const Json& v, const std::string& place, float& out) {
        switch (timeline::readJsonFloat(v, out)) {
        case JsonNumber::Ok: return true;
        case JsonNumber::BadString: return failAt(place, "'" + v.text + "' is not a number");
        case JsonNumber::WrongType: return failAt(place, "expected a number");
        case JsonNumber::Malformed:
        case JsonNumber::OutOfRange: break;
        }
        return failAt(place, "'" + v.text + "' is not a float");
    }
    // Both bounds are inclusive. out is filled before the range is checked, so after a range
    // failure it holds the rejected number; use it only when the result is true.
    bool toInt(const Json& v, const std::string& place, int64_t lo, int64_t hi, int64_t& out) {
        switch (timeline::readJsonInt(v, out)) {
        case JsonNumber::Ok: break;
        case JsonNumber::WrongType: return failAt(place, "expected an integer");
        case JsonNumber::BadString:
        case JsonNumber::Malformed:
        case JsonNumber::OutOfRange: return failAt(place, "'" + v.text + "' is not an integer");
        }
        if (out < lo || out > hi)
            return failAt(place, std::to_string(out) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
        return true;
    }
    // The range is checked in 64 bits before narrowing, so 3000000000 is refused with the allowed
    // range in the message instead of wrapping to a negative number. out keeps its value on
    // failure.
    bool toInt32(const Json& v, const std::string& place, int32_t& out) {
        int64_t wide = 0;
        if (!toInt(v, place, INT32_MIN, INT32_MAX, wide)) return false;
        out = static_cast<int32_t>(wide);
        return true;
    }
    // Appends to out without clearing it, so callers pass an empty vector. A bad item is reported
    // with its position, such as colour[2], and the items before it stay in out.
    bool floats(const Json& v, const std::string& place, std::vector<float>& out) {
        if (v.type != Json::Type::Array) return failAt(place, "expected a list of numbers");
        for (size_t i = 0; i < v.items.size(); ++i) {
            float f = 0;
            if (!toFloat(v.items[i], place + "[" + std::to_string(i) + "]", f)) return false;
            out.push_back(f);
        }
        return true;
    }

    // Fills values by parameter position while going through the members in document order. used
    // follows how many leading values count as given, and after the loop n is settled and the list
    // is cut or padded to match it. extra says whether the file's records carry extra values.
    bool record(const Json& v, const std::string& place, models::E3DRecord& r, bool extra) {
        if (v.type != Json::Type::Object) return failAt(place, "expected an object");
        // Looked up ahead of the member loop because parameter names mean something only once the
        // kind is known, and "kind" may stand anywhere in the object.
        const Json* kind = v.member("kind");
        if (!kind) return failAt(place, "no kind");
        if (kind->type == Json::Type::String) {
            r.kind = models::primitiveKindByName(kind->text.c_str());
            // Only a name has to be in the table. A number is accepted even if the table lacks it;
            // such a record can still give its values through "params".
            if (r.kind < 0) return failAt(place + ".kind", "unknown kind '" + timeline::echoedText(kind->text) + "'");
        } else if (!toInt32(*kind, place + ".kind", r.kind)) {
            return false;
        }
        const models::PrimitiveKindInfo* info = models::primitiveKindInfo(r.kind);
        // One zero for each parameter the kind knows, so a parameter left out before a named one
        // reads as 0. A kind outside the table starts with no slots.
        std::vector<float> values(info ? info->parameterCount : 0, 0.0f);
        // The number of leading values that count as given: the highest named position plus one,
        // or the length of the list given.
        size_t used = 0;
        bool hasMore = false, hasParams = false, hasN = false;
        int32_t n = 0;
        for (size_t m = 0; m < v.memberNames.size(); ++m) {
            const std::string& name = v.memberNames[m];
            const Json& value = v.memberValues[m];
            const std::string at = place + "." + timeline::echoedText(name);
            if (name == "kind") continue;
            if (name == "n") {
                if (!toInt32(value, at, n)) return false;
                hasN = true;
            } else if (name == "extraValues") {
                if (!extra) return failAt(at, "the file has no extra values (set extraFlag)");
                if (value.type != Json::Type::Array) return failAt(at, "expected a list of integers");
                for (size_t i = 0; i < value.items.size(); ++i) {
                    int32_t e = 0;
                    if (!toInt32(value.items[i], at + "[" + std::to_string(i) + "]", e)) return false;
                    r.extraValues.push_back(e);
                }
            } else if (name == "params" || name == "more") {
                // "params" is the whole list from position 0, while "more" holds only what follows
                // the named parameters, so they exclude each other. Testing the opposite flag
                // catches the pair in either order.
                if (name == "params" ? hasMore : hasParams) return failAt(at, "give either params or more");
                (name == "params" ? hasParams : hasMore) = true;
                std::vector<float> list;
                if (!floats(value, at, list)) return false;
                if (name == "params") {
                    // A non-zero used means that values have been placed already, for instance by
                    // a named parameter earlier in the object. The opposite order is caught by the
                    // hasParams test below.
                    if (used) return failAt(at, "give either params or named parameters");
                    values = list;
                    used = list.size();
                } else {
                    // Extra values start right behind the named slots, and named values read so
                    // far are kept. For a kind with three parameters and two values in "more",
                    // used becomes 5 even if no parameter is named, and the unnamed ones are 0.
                    values.resize(info ? info->parameterCount : 0);
                    values.insert(values.end(), list.begin(), list.end());
                    used = values.size();
                }
            } else {
                int p = -1;
                // For a kind outside the table info is null and the loop ends at once, so p stays
                // -1 and the name is refused.
                for (int i = 0; info && i < info->parameterCount; ++i)
                    if (name == info->parameters[i]) p = i;
                if (p < 0)
                    return failAt(at, "unknown parameter for " + std::string(models::primitiveKindName(r.kind)));
                if (hasParams) return failAt(at, "give either params or named parameters");
                if (!toFloat(value, at, values[p])) return false;
                // Naming position 4 makes used 5, which brings in the positions before it. After
                // "more", used already reaches past the named slots and must stay.
                if (!hasMore) used = std::max(used, static_cast<size_t>(p) + 1);
            }
        }
        if (used > static_cast<size_t>(INT32_MAX)) return failAt(place, "too many parameters");
        // Drops the slots behind the last value given. A kind with nine parameters of which only
        // the first two are named keeps two values, so a record shorter than its kind comes back
        // at its own length.
        values.resize(used);
        r.n = hasN ? n : static_cast<int32_t>(used);
        // n may ask for more values than are given but may not cut any off. With three values, n =
        // 5 adds two zeros below and n = 2 is refused. A negative n passes this test and leaves
        // params empty.
        if (hasN && n >= 0 && static_cast<size_t>(n) < used)
            return failAt(place + ".n", "fewer than the parameters given");
        values.resize(r.n > 0 ? static_cast<size_t>(r.n) : 0, 0.0f);
        r.params = values;
        // The extra values run parallel to params, so their list is brought to the same length: a
        // short one is filled with zeros, a longer one is cut.
        if (extra) r.extraValues.resize(r.params.size(), 0);
        return true;
    }

    // Reads straight into the slot of file.meshes that "index" selects, so a failure leaves that
    // slot partly filled. seen has one flag for each slot and is shared by the calls for one
    // document.
    bool mesh(const Json& v, const std::string& place, models::E3DFile& file, std::vector<bool>& seen) {
        if (v.type != Json::Type::Object) return failAt(place, "expected an object");
        const Json* index = v.member("index");
        int64_t m = 0;
        if (!index) return failAt(place, "no index");
        // The range is checked before m is used, as it is the subscript into both seen and
        // file.meshes.
        if (!toInt(*index, place + ".index", 0, models::MeshCount - 1, m)) return false;
        // The lists below are appended to, so a second mesh with the same index would run on into
        // the first one's vertices and faces.
        if (seen[m]) return failAt(place + ".index", "mesh " + std::to_string(m) + " given twice");
        seen[m] = true;
        models::E3DMesh& mesh = file.meshes[m];
        bool vertexCountGiven = false, faceCountGiven = false;
        // This m counts members and hides the slot number above; from here on the slot is reached
        // through the reference mesh.
        for (size_t m = 0; m < v.memberNames.size(); ++m) {
            const std::string& name = v.memberNames[m];
            const Json& value = v.memberValues[m];
            const std::string at = place + "." + timeline::echoedText(name);
            if (name == "index") continue;
            if (name == "vertexCount") {
                if (!toInt32(value, at, mesh.vertexCount)) return false;
                vertexCountGiven = true;
            } else if (name == "faceCount") {
                if (!toInt32(value, at, mesh.faceCount)) return false;
                faceCountGiven = true;
            } else if (name == "vertices") {
                if (value.type != Json::Type::Array) return failAt(at, "expected a list of [x, y, z]");
                for (size_t i = 0; i < value.items.size(); ++i) {
                    std::vector<float> xyz;
                    const std::string vat = at + "[" + std::to_string(i) + "]";
                    if (!floats(value.items[i], vat, xyz)) return false;
                    if (xyz.size() != 3) return failAt(vat, "expected [x, y, z]");
                    mesh.positions.insert(mesh.positions.end(), xyz.begin(), xyz.end());
                }
            } else if (name == "faces") {
                if (value.type != Json::Type::Array) return failAt(at, "expected a list of faces");
                for (size_t f = 0; f < value.items.size(); ++f) {
                    const Json& face = value.items[f];
                    const std::string fat = at + "[" + std::to_string(f) + "]";
                    // Type and length are checked together first, which keeps items[k] and items[3
                    // + k] below in range.
                    if (face.type != Json::Type::Array || face.items.size() != 9)
                        return failAt(fat, "expected [a, b, c, u0, v0, u1, v1, u2, v2]");
                    models::E3DFace out;
                    for (int k = 0; k < 3; ++k) {
                        int64_t i = 0;
                        // Indices use the full unsigned 32-bit range, which is why they are read
                        // into 64 bits first. They are not compared with the number of vertices.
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
        // The counts can be judged only after the loop, because "vertexCount" may stand before or
        // after "vertices".
        const size_t vertices = mesh.positions.size() / 3;
        // A written count has to be negative and its list empty. With no vertices, -1 passes and 0
        // is refused; 3 is refused even when three vertices are given.
        if (vertexCountGiven && !(mesh.vertexCount < 0 && vertices == 0))
            return failAt(place + ".vertexCount", "only a negative count of a mesh without vertices is written");
        if (faceCountGiven && !(mesh.faceCount < 0 && mesh.faces.empty()))
            return failAt(place + ".faceCount", "only a negative count of a mesh without faces is written");
        // The list sizes go into 32-bit counts just below, so they must fit before the casts.
        if (vertices > INT32_MAX || mesh.faces.size() > INT32_MAX) return failAt(place, "too many vertices or faces");
        if (!vertexCountGiven) mesh.vertexCount = static_cast<int32_t>(vertices);
        if (!faceCountGiven) mesh.faceCount = static_cast<int32_t>(mesh.faces.size());
        return true;
    }
};

} // namespace

// file is reset first and filled as the text is read, so after a failure it holds a partial model.
// Plain members are read in one pass, and records and meshes afterwards, because how a record is
// read depends on extraFlag and recordCount, which may stand behind "records".
bool modelFromJson(const std::string& text, models::E3DFile& file, std::string& error) {
    file = models::E3DFile{};
    Json root;
    if (!timeline::parseJson(text, root, error)) return false;
    Reader in;
    if (root.type != Json::Type::Object) {
        error = "the model is not a JSON object";
        return false;
    }
    // These point into root, which lives until the function ends and is not changed after parsing.
    const Json* records = nullptr;
    const Json* meshes = nullptr;
    bool recordCountGiven = false;
    for (size_t m = 0; m < root.memberNames.size(); ++m) {
        const std::string& name = root.memberNames[m];
        const Json& value = root.memberValues[m];
        bool ok = true;
        if (name == "colour") {
            std::vector<float> c;
            // The copy below writes as many floats as were read, so the length has to be exactly 4
            // before it runs.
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
            ok = value.type == Json::Type::Array || in.failAt(name, "expected a list");
        } else if (name == "meshes") {
            meshes = &value;
            ok = value.type == Json::Type::Array || in.failAt(name, "expected a list");
        } else {
            ok = in.failAt(timeline::echoedText(name), "unknown member");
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
    // The limit is applied before adding 1 so that the sum fits 32 bits. No records give 1 and
    // three give 4.
    if (!recordCountGiven) file.recordCount = static_cast<int32_t>(std::min<size_t>(recordTotal, INT32_MAX - 1) + 1);
    // Uses the settled recordCount, so it has to come after the line above. With just the derived
    // count, one record is enough to pass the second test.
    const bool extra = file.extraFlag > 0 && file.recordCount > 1;
    for (size_t j = 0; j < recordTotal; ++j) {
        models::E3DRecord r;
        if (!in.record(records->items[j], "records[" + std::to_string(j) + "]", r, extra)) {
            error = in.error;
            return false;
        }
        file.records.push_back(std::move(r));
    }
    std::vector<bool> seen(models::MeshCount, false);
    for (size_t i = 0; meshes && i < meshes->items.size(); ++i) {
        if (!in.mesh(meshes->items[i], "meshes[" + std::to_string(i) + "]", file, seen)) {
            error = in.error;
            return false;
        }
    }
    return true;
}

// Runs modelFromJson and, only if that fails, works its one-line error into the source place form.
// message is left alone on success.
bool modelFromSource(const std::string& file, const std::string& text, models::E3DFile& model,
                     std::string& message) {
    std::string error;
    if (modelFromJson(text, model, error)) return true;
    std::string path, what;
    splitPlace(error, path, what);
    // The record's kind labels its place: records are found by what they make.
    std::string label;
    size_t index = 0;
    Json root;
    // The text is parsed again because modelFromJson does not hand back its document. error has
    // been split by now, so it can be reused; text that does not parse gets no label.
    if (path.rfind("records[", 0) == 0 && timeline::parseJson(text, root, error)) {
        const size_t close = path.find(']');
        // The 8 is the length of "records[". Everything up to the bracket must be digits, so
        // records[12].n gives 12.
        if (std::from_chars(path.data() + 8, path.data() + close, index).ptr == path.data() + close)
            if (const Json* records = root.member("records");
                records && records->type == Json::Type::Array && index < records->items.size())
                if (const Json* kind = records->items[index].member("kind");
                    kind && kind->type == Json::Type::String && models::primitiveKindByName(kind->text.c_str()) >= 0)
                    label = kind->text;
    }
    // label is still empty when the kind is a number or an unknown name, or when the path is not
    // inside a record.
    message = placeMessage(file, path, "", what, label);
    return false;
}

} // namespace editor
