// timeline/project_json: JSON authoring form of the project.
//
// Sections: writing the project; reading the project. Values are read and
// written with timeline/json.
#include "timeline/project_json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "timeline/json.h"
#include "timeline/project_file.h"

namespace timeline {

namespace {

// ---- Writing the project ---------------------------------------------------

const char* trackModeName(int32_t mode) {
    // Both directions use these names: appendTrack writes them, and Builder::track compares a
    // document's text with modes 0 to 2. A further mode needs a case here and a higher bound in
    // that loop. Any other mode gives nullptr and is written as a number.
    switch (mode) {
    case 0: return "Linear";
    case 1: return "Smooth";
    case 2: return "Oscillate";
    default: return nullptr;
    }
}

// Same stored form: what the file would hold for both is identical.
bool sameTrack(const tracks::AnimTrack& a, const tracks::AnimTrack& b) {
    // Floats are compared by their bits, not by value. 0.0 and -0.0 count as different, and two
    // NaNs with the same bits as equal, so a track is left out of the text only if reading it back
    // restores the exact bits.
    if (a.keyCount != b.keyCount || a.trackMode != b.trackMode || a.repeat != b.repeat ||
        std::bit_cast<uint32_t>(a.scale) != std::bit_cast<uint32_t>(b.scale))
        return false;
    // Stops at keyCount, so leftovers in the unused key slots make no difference.
    for (int i = 0; i < a.keyCount; ++i)
        if (std::bit_cast<uint32_t>(a.keyTimes[i]) != std::bit_cast<uint32_t>(b.keyTimes[i]) ||
            std::bit_cast<uint32_t>(a.keyValues[i]) != std::bit_cast<uint32_t>(b.keyValues[i]))
            return false;
    return true;
}

void appendTrack(std::string& out, const tracks::AnimTrack& track) {
    // Writes one track on one line, in the shape {"mode": "Linear", "repeat": 0, "scale": 1,
    // "keys": [[0, 2], [4, 3]]}, where a key is a [time, value] pair. Mode, repeat, scale and keys
    // are always present, so a track that is written does not depend on reset values.
    out += "{\"mode\": ";
    if (const char* name = trackModeName(track.trackMode)) {
        out += '"';
        out += name;
        out += '"';
    } else {
        // A mode without a name is kept as its number, which Builder::track accepts in the same
        // place.
        appendJsonInt(out, track.trackMode);
    }
    out += ", \"repeat\": ";
    appendJsonInt(out, track.repeat);
    out += ", \"scale\": ";
    appendJsonFloat(out, track.scale);
    out += ", \"keys\": [";
    for (int i = 0; i < track.keyCount; ++i) {
        if (i) out += ", ";
        out += '[';
        appendJsonFloat(out, track.keyTimes[i]);
        out += ", ";
        appendJsonFloat(out, track.keyValues[i]);
        out += ']';
    }
    out += "]}";
}

// The tracks that differ from their reset value; the rest are left out.
template <size_t N>
void appendTracks(std::string& out, const std::array<tracks::AnimTrack, N>& tracks, const std::array<tracks::AnimTrack, N>& reset,
                  const std::array<const char*, N>& names, const char* indent) {
    out += "{";
    bool first = true;
    for (size_t k = 0; k < N; ++k) {
        // Leaving a track out loses nothing, because the reader starts from reset slots and does
        // not touch those the document fails to mention.
        if (sameTrack(tracks[k], reset[k])) continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += indent;
        out += "  \"";
        out += names[k];
        out += "\": ";
        appendTrack(out, tracks[k]);
    }
    // The closing brace gets its own line only if a track was written; otherwise the result is the
    // compact "{}".
    if (!first) {
        out += '\n';
        out += indent;
    }
    out += '}';
}

// Writes the members of one JSON object and keeps track of the commas between them. It adds no
// braces, so the caller opens and closes the object, and a new Field is made for each one.
struct Field {
    std::string& out;
    bool first = true;
    // Writes the key and the colon; the value must be appended right after. Keys are not escaped,
    // so they have to be plain names without quotes or backslashes.
    void name(const char* key) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        out += key;
        out += "\": ";
    }
    // Takes 64 bits, which holds any of the 32-bit fields passed in without a change of value.
    void integer(const char* key, int64_t value) {
        name(key);
        appendJsonInt(out, value);
    }
    void real(const char* key, float value) {
        name(key);
        appendJsonFloat(out, value);
    }
    // Element 0 is the opaque pass and element 1 the blended pass, the order that pairMember names
    // in its message.
    void pair(const char* key, const std::array<int32_t, 2>& values) {
        name(key);
        out += '[' + std::to_string(values[0]) + ", " + std::to_string(values[1]) + ']';
    }
};

// Ten spaces: the fields of an element sit one step inside its brace, which openElement puts at
// eight.
constexpr const char* ElementIndent = "          ";

// Opens an element of a list: "{" on its own line, fields at ElementIndent.
void openElement(std::string& out, bool first) {
    // The comma belongs to the start of an element and not to the end of the one before, so no
    // code has to know which element is last.
    out += first ? "\n        {\n" : ",\n        {\n";
    out += ElementIndent;
}

void closeElement(std::string& out) { out += "\n        }"; }

// Puts a block of tracks on a new line of its own, after the fields that share the first line of
// the element.
template <size_t N>
void appendTracksMember(std::string& out, Field& f, const char* name, const std::array<tracks::AnimTrack, N>& tracks,
                        const std::array<tracks::AnimTrack, N>& reset, const std::array<const char*, N>& names) {
    // The separator is written here with a line break, so f.first is set back to true below to
    // stop name() from adding a second comma. name() then clears it again, and further members are
    // separated as usual.
    if (!f.first) out += ",\n";
    out += ElementIndent;
    f.first = true;
    f.name(name);
    appendTracks(out, tracks, reset, names, ElementIndent);
}

// Writes the four lists of one scene up to their counts. The tracks of an element are compared
// with those of slot 0 in the reset scene, whatever the element's own index, so leaving tracks out
// relies on resetScene giving the slots of one kind the same values.
void appendScene(std::string& out, const scene::Scene& sc, const scene::Scene& reset) {
    out += "    {\n      \"objects\": [";
    for (int32_t j = 0; j < sc.objectCount; ++j) {
        const scene::SceneObject& o = sc.objects[j];
        openElement(out, j == 0);
        Field f{out};
        f.integer("model", o.model);
        // Kind and flatNormals are written as two fields, unlike in the binary file, where one
        // word stands for both. The reader checks that the pair can be joined.
        f.integer("kind", o.kind);
        f.integer("flatNormals", o.flatNormals);
        f.integer("depthTest", o.depthTest);
        f.integer("lighting", o.lighting);
        f.integer("texturing", o.texturing);
        f.integer("culling", o.culling);
        f.pair("passMode", o.passMode);
        f.pair("passTexture", o.passTexture);
        f.real("specular", o.specular);
        f.integer("shader", o.shader);
        appendTracksMember(out, f, "tracks", o.tracks, reset.objects[0].tracks, scene::objectTrackNames);
        closeElement(out);
    }
    // An empty list closes on the line where it was opened, as "[]"; otherwise the bracket goes on
    // its own line below the last element.
    out += sc.objectCount ? "\n      ],\n" : "],\n";
    out += "      \"cameras\": [";
    for (int32_t c = 0; c < sc.cameraCount; ++c) {
        openElement(out, c == 0);
        Field f{out};
        // The view block comes first in the element, so it needs no separator and follows the
        // indent that openElement has already written. The light block after it goes through
        // appendTracksMember for its comma and line break.
        f.name("view");
        appendTracks(out, sc.viewCameras[c].tracks, reset.viewCameras[0].tracks, scene::viewCameraTrackNames,
                     ElementIndent);
        appendTracksMember(out, f, "light", sc.lightCameras[c].tracks, reset.lightCameras[0].tracks,
                           scene::lightCameraTrackNames);
        closeElement(out);
    }
    out += sc.cameraCount ? "\n      ],\n" : "],\n";
    out += "      \"emitters\": [";
    for (int32_t e = 0; e < sc.emitterCount; ++e) {
        const scene::Emitter& em = sc.emitters[e];
        openElement(out, e == 0);
        Field f{out};
        f.integer("texture", em.texture);
        f.integer("particleCount", em.particleCount);
        f.integer("depthTest", em.depthTest);
        f.integer("seed", em.seed);
        f.real("timeOffset", em.timeOffset);
        f.real("lifeCut", em.lifeCut);
        f.integer("particleKind", em.particleKind);
        f.integer("blendSrc", em.blendSrc);
        f.integer("blendDst", em.blendDst);
        // Written only when it is not 0, which keeps an unusual value without showing the field in
        // ordinary documents. When it is absent the reader leaves the slot's reset value.
        if (em.spareValue) f.integer("spareValue", em.spareValue);
        appendTracksMember(out, f, "tracks", em.tracks, reset.emitters[0].tracks, scene::emitterTrackNames);
        closeElement(out);
    }
    out += sc.emitterCount ? "\n      ],\n" : "],\n";
    out += "      \"zones\": [";
    for (int32_t z = 0; z < sc.zoneCount; ++z) {
        const scene::ParticleZone& zone = sc.zones[z];
        openElement(out, z == 0);
        Field f{out};
        f.integer("disabled", zone.disabled);
        f.integer("mode", zone.mode);
        if (zone.spare) f.integer("spare", zone.spare);
        f.integer("target", zone.target);
        appendTracksMember(out, f, "tracks", zone.tracks, reset.zones[0].tracks, scene::zoneTrackNames);
        closeElement(out);
    }
    // The last list also closes the scene, without a trailing comma; projectToJson puts the comma
    // in front of the next scene.
    out += sc.zoneCount ? "\n      ]\n    }" : "]\n    }";
}

} // namespace

std::string projectToJson() {
    static scene::Scene reset; // large: kept out of the stack, built once
    // The reset scene is filled on the first call and reused by later ones, which is sound because
    // appendScene takes it by const reference and only compares with it.
    static bool built = false;
    if (!built) {
        scene::resetScene(reset);
        built = true;
    }
    std::string out = "{\n  \"scenes\": [";
    for (int32_t s = 0; s < scene::sceneCount; ++s) {
        out += s ? ",\n" : "\n";
        appendScene(out, scene::scenes[s], reset);
    }
    out += scene::sceneCount ? "\n  ],\n" : "],\n";
    out += "  \"clips\": [";
    // One clip per line, fields and parameters together, and not the nested layout used for scene
    // elements.
    for (int32_t j = 0; j < demoProject.clipCount; ++j) {
        const Clip& clip = demoProject.clips[j];
        out += j ? ",\n    {" : "\n    {";
        Field f{out};
        f.name("clipKind");
        // Kinds outside 0..9 have no name and are written as numbers, so a clip that draws nothing
        // still survives the way through JSON.
        if (const char* name = clipKindName(clip.clipKind)) {
            out += '"';
            out += name;
            out += '"';
        } else {
            appendJsonInt(out, clip.clipKind);
        }
        f.integer("layer", clip.layer);
        f.real("start", clip.start);
        f.real("end", clip.end);
        f.name("params");
        out += '[';
        // paramCount decides the length of the list. The index operator gives 0 for a value that
        // is not stored, so the list is never shorter than the count.
        for (int32_t i = 0; i < clip.paramCount; ++i) {
            if (i) out += ", ";
            appendJsonFloat(out, clip.params[i]);
        }
        out += "]}";
    }
    out += demoProject.clipCount ? "\n  ]" : "]";
    // The member appears only if the project has such bytes; its absence reads back as none.
    if (!demoProject.trailingBytes.empty()) {
        out += ",\n  \"trailingBytes\": \"";
        static constexpr char hex[] = "0123456789abcdef";
        for (uint8_t b : demoProject.trailingBytes) {
            // High half first: the byte 0x3f becomes "3f". Two digits are written for every byte,
            // small ones too, since the reader cuts the text into pairs.
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += '"';
    }
    out += "\n}\n";
    return out;
}

// ---- Reading the project ---------------------------------------------------

namespace {

// Converts the parsed document into the tables; the first error stops it.
class Builder {
public:
    // Holds the message of the failure that stopped the build and stays empty after success.
    // clipsFromJsonDocument relies on that to tell whether the builder has already worded an
    // error.
    std::string error;

    // Always returns false, so a check can end with "return fail(...)" and the false travels up
    // through the callers. The path is the place in the document, such as
    // scenes[0].objects[2].kind; the root has an empty path and is shown as "document".
    bool fail(const std::string& path, const std::string& what) {
        error = (path.empty() ? std::string("document") : path) + ": " + what;
        return false;
    }

    bool expect(const Json& value, Json::Type type, const std::string& path, const char* what) {
        return value.type == type || fail(path, std::string("expected ") + what);
    }

    // Every member must be one of the known names (typos are errors, not defaults).
    bool knownMembers(const Json& object, std::initializer_list<std::string_view> names, const std::string& path) {
        // Checks the names only. Types, ranges and required members are left to the code that
        // reads the values.
        for (const std::string& key : object.memberNames) {
            bool known = false;
            for (std::string_view name : names) known = known || key == name;
            if (!known) return fail(path, "unknown member \"" + echoedText(key) + "\"");
        }
        return true;
    }

    bool toInt(const Json& value, const std::string& path, int32_t& out) {
        // Read into 64 bits first, so that a whole number such as 3000000000 gets the message
        // about 32 bits and is not silently wrapped. out is written only after both checks have
        // passed.
        int64_t wide = 0;
        if (readJsonInt(value, wide) != JsonNumber::Ok) return fail(path, "expected a whole number");
        if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
            return fail(path, "does not fit in 32 bits");
        out = static_cast<int32_t>(wide);
        return true;
    }

    bool toFloat(const Json& value, const std::string& path, float& out) {
        // The text forms for infinities and NaN exist because JSON numbers cannot express them.
        // The bad-string message lists the accepted spellings, so it must be kept in step with
        // what readJsonFloat takes.
        switch (readJsonFloat(value, out)) {
        case JsonNumber::Ok: return true;
        case JsonNumber::BadString:
            return fail(path, "expected a number, \"inf\", \"-inf\", \"nan\" or \"nan:0x\" with 8 hex digits of a NaN");
        case JsonNumber::OutOfRange: return fail(path, echoedText(value.text) + " is out of the float range");
        // Both cases leave the switch for the general message below.
        case JsonNumber::WrongType:
        case JsonNumber::Malformed: break;
        }
        return fail(path, "expected a number");
    }

    // A missing member counts as success and leaves out as it was. The defaults are therefore
    // whatever the caller's slot holds beforehand, which is why the tables are reset before a
    // document is built.
    bool intMember(const Json& object, const char* name, const std::string& path, int32_t& out) {
        const Json* value = object.member(name);
        return !value || toInt(*value, path + "." + name, out);
    }

    bool floatMember(const Json& object, const char* name, const std::string& path, float& out) {
        const Json* value = object.member(name);
        return !value || toFloat(*value, path + "." + name, out);
    }

    // The pair may be missing as a whole, but if it is present it needs both numbers; a single one
    // is an error and not a default for the other.
    bool pairMember(const Json& object, const char* name, const std::string& path, std::array<int32_t, 2>& out) {
        const Json* value = object.member(name);
        if (!value) return true;
        const std::string at = path + "." + name;
        if (value->type != Json::Type::Array || value->items.size() != 2)
            return fail(at, "expected two whole numbers [opaque pass, blended pass]");
        return toInt(value->items[0], at + "[0]", out[0]) && toInt(value->items[1], at + "[1]", out[1]);
    }

    // A track; what it leaves out keeps the slot's reset value.
    bool track(const Json& value, const std::string& path, tracks::AnimTrack& out) {
        if (!expect(value, Json::Type::Object, path, "a track object")) return false;
        if (!knownMembers(value, {"mode", "repeat", "scale", "keys"}, path)) return false;
        if (const Json* mode = value.member("mode")) {
            if (mode->type == Json::Type::String) {
                bool found = false;
                // The bound of 3 matches the modes that trackModeName knows. Within it the
                // function never returns nullptr, so the comparison with the text is valid.
                for (int32_t m = 0; m < 3; ++m)
                    if (mode->text == trackModeName(m)) {
                        out.trackMode = m;
                        found = true;
                    }
                if (!found) return fail(path + ".mode", "expected \"Linear\", \"Smooth\", \"Oscillate\" or a number");
            } else if (!toInt(*mode, path + ".mode", out.trackMode)) {
                return false;
            }
        }
        if (!intMember(value, "repeat", path, out.repeat) || !floatMember(value, "scale", path, out.scale))
            return false;
        // Without "keys" the slot keeps its reset keys, while an empty array sets the key count to
        // 0. The two are not the same unless the reset track has no keys.
        if (const Json* keys = value.member("keys")) {
            const std::string at = path + ".keys";
            if (!expect(*keys, Json::Type::Array, at, "an array of [time, value] pairs")) return false;
            // Must come before the loop, which writes into the track's key storage by index.
            if (keys->items.size() > static_cast<size_t>(tracks::MaxTrackKeys))
                return fail(at, std::to_string(keys->items.size()) + " keys, a track holds at most " +
                                    std::to_string(tracks::MaxTrackKeys));
            out.keyCount = static_cast<int32_t>(keys->items.size());
            for (int32_t i = 0; i < out.keyCount; ++i) {
                const Json& key = keys->items[i];
                const std::string keyAt = at + "[" + std::to_string(i) + "]";
                if (key.type != Json::Type::Array || key.items.size() != 2)
                    return fail(keyAt, "expected [time, value]");
                if (!toFloat(key.items[0], keyAt + "[0]", out.keyTimes[i]) ||
                    !toFloat(key.items[1], keyAt + "[1]", out.keyValues[i]))
                    return false;
            }
        }
        return true;
    }

    // "tracks": {"slotName": track, ...}; alias names (uniform10 for shininess) are taken too.
    template <size_t N>
    bool tracks(const Json* value, const std::string& path, std::array<tracks::AnimTrack, N>& out,
                const std::array<const char*, N>& names,
                std::initializer_list<std::pair<const char*, size_t>> aliases = {}) {
        // No "tracks" member at all is fine: the slots stay at their reset values.
        if (!value) return true;
        if (!expect(*value, Json::Type::Object, path, "an object of tracks by slot name")) return false;
        // One flag per slot and not per name, because with aliases two different names can mean
        // the same slot. Without it the later one would silently write over the first.
        std::array<bool, N> seen{};
        for (size_t m = 0; m < value->memberNames.size(); ++m) {
            const std::string& key = value->memberNames[m];
            const Json& track = value->memberValues[m];
            // N is one past the last slot and stands for "not found" until a name or an alias
            // matches.
            size_t slot = N;
            for (size_t k = 0; k < N; ++k)
                if (key == names[k]) slot = k;
            for (const auto& [alias, k] : aliases)
                if (key == alias) slot = k;
            if (slot == N) return fail(path, "unknown track slot \"" + echoedText(key) + "\"");
            if (seen[slot]) return fail(path + "." + key, "slot given twice (under two of its names)");
            seen[slot] = true;
            // The local variable track hides the method of the same name, so the call needs
            // this->.
            if (!this->track(track, path + "." + key, out[slot])) return false;
        }
        return true;
    }

    // The common loop for objects, cameras, emitters, zones and scenes. Fill gets the item, its
    // path and its index, and stores the item itself; list checks the size and the type and sets
    // the count.
    template <typename Fill>
    bool list(const Json* value, const std::string& path, size_t capacity, const char* what, int32_t& count,
              Fill fill) {
        // Stays 0 until the last element has been filled, so a list that fails halfway does not
        // announce elements that are only partly read. A missing list is valid and means no
        // elements.
        count = 0;
        if (!value) return true;
        if (!expect(*value, Json::Type::Array, path, "an array")) return false;
        // Too many elements are an error here, whereas the binary reader keeps the first ones and
        // reads past the rest. It has to be checked before the loop, because fill uses the index
        // directly on tables of fixed size.
        if (value->items.size() > capacity)
            return fail(path, std::to_string(value->items.size()) + " " + what + ", at most " +
                                  std::to_string(capacity));
        for (size_t i = 0; i < value->items.size(); ++i) {
            const std::string at = path + "[" + std::to_string(i) + "]";
            if (!expect(value->items[i], Json::Type::Object, at, "an object")) return false;
            if (!fill(value->items[i], at, i)) return false;
        }
        count = static_cast<int32_t>(value->items.size());
        return true;
    }

    // Reads the fields into a slot that already holds reset values, then checks that the result
    // has a binary form, then reads the tracks. Except for flatNormals, a missing member keeps the
    // reset value.
    bool object(const Json& value, const std::string& path, scene::SceneObject& o) {
        if (!knownMembers(value, {"model", "kind", "flatNormals", "depthTest", "lighting", "texturing", "culling",
                                  "passMode", "passTexture", "specular", "shader", "tracks"},
                          path))
            return false;
        o.flatNormals = 1; // the usual case: the file stores the kind as it is
        // The chain stops at the first member that fails, so error describes that one and is not
        // replaced by a later message.
        if (!intMember(value, "model", path, o.model) || !intMember(value, "kind", path, o.kind) ||
            !intMember(value, "flatNormals", path, o.flatNormals) ||
            !intMember(value, "depthTest", path, o.depthTest) || !intMember(value, "lighting", path, o.lighting) ||
            !intMember(value, "texturing", path, o.texturing) || !intMember(value, "culling", path, o.culling) ||
            !pairMember(value, "passMode", path, o.passMode) ||
            !pairMember(value, "passTexture", path, o.passTexture) ||
            !floatMember(value, "specular", path, o.specular) || !intMember(value, "shader", path, o.shader))
            return false;
        int32_t stored;
        // Only the answer matters here; the stored word is dropped. Refusing such a pair now means
        // that writeProject does not meet it in its assert after a successful load.
        if (!scene::encodeStoredKind(o.kind, o.flatNormals, stored)) {
            // Tested first inside the failure, because the longer message about kinds makes sense
            // only for a flatNormals of 0 or 1.
            if (o.flatNormals != 0 && o.flatNormals != 1) return fail(path + ".flatNormals", "expected 0 or 1");
            return fail(path + ".kind", "kind " + std::to_string(o.kind) + " with flatNormals " +
                                            std::to_string(o.flatNormals) +
                                            " cannot be stored (flatNormals 1 needs a kind of at most 900, "
                                            "flatNormals 0 a kind above -100)");
        }
        using scene::ObjectTrack;
        // The aliases are additional names for slots that already have one in objectTrackNames.
        // The writer uses the names from that table.
        return tracks(value.member("tracks"), path + ".tracks", o.tracks, scene::objectTrackNames,
                      {{"uniform10", static_cast<size_t>(ObjectTrack::uniform10)},
                       {"uniform11", static_cast<size_t>(ObjectTrack::uniform11)}});
    }

    bool emitter(const Json& value, const std::string& path, scene::Emitter& e) {
        if (!knownMembers(value, {"texture", "particleCount", "depthTest", "seed", "timeOffset", "lifeCut",
                                  "particleKind", "blendSrc", "blendDst", "spareValue", "tracks"},
                          path))
            return false;
        // Evaluated from left to right and stopped at the first failure. The order differs from
        // the binary header, which is harmless because members are looked up by name.
        return intMember(value, "texture", path, e.texture) &&
               intMember(value, "particleCount", path, e.particleCount) &&
               intMember(value, "depthTest", path, e.depthTest) && intMember(value, "seed", path, e.seed) &&
               floatMember(value, "timeOffset", path, e.timeOffset) &&
               floatMember(value, "lifeCut", path, e.lifeCut) &&
               intMember(value, "particleKind", path, e.particleKind) &&
               intMember(value, "blendSrc", path, e.blendSrc) && intMember(value, "blendDst", path, e.blendDst) &&
               intMember(value, "spareValue", path, e.spareValue) &&
               tracks(value.member("tracks"), path + ".tracks", e.tracks, scene::emitterTrackNames);
    }

    bool zone(const Json& value, const std::string& path, scene::ParticleZone& z) {
        if (!knownMembers(value, {"disabled", "mode", "spare", "target", "tracks"}, path)) return false;
        // All members are optional here too, so an empty object {} is a valid zone with reset
        // values.
        return intMember(value, "disabled", path, z.disabled) && intMember(value, "mode", path, z.mode) &&
               intMember(value, "spare", path, z.spare) && intMember(value, "target", path, z.target) &&
               tracks(value.member("tracks"), path + ".tracks", z.tracks, scene::zoneTrackNames);
    }

    // Passes the scene's own counts and tables to list. The capacities given must be those of the
    // tables indexed in the lambdas, since list's size check is what keeps j, c, e and z in range.
    bool sceneEntry(const Json& value, const std::string& path, scene::Scene& sc) {
        if (!knownMembers(value, {"objects", "cameras", "emitters", "zones"}, path)) return false;
        return list(value.member("objects"), path + ".objects", scene::MaxSceneObjects, "objects", sc.objectCount,
                    [&](const Json& item, const std::string& at, size_t j) { return object(item, at, sc.objects[j]); }) &&
               list(value.member("cameras"), path + ".cameras", scene::MaxCameras, "cameras", sc.cameraCount,
                    [&](const Json& item, const std::string& at, size_t c) {
                        // One camera element fills two tables at the same index, the view and the
                        // light camera, because both share cameraCount. Either part may be missing
                        // and then keeps its reset tracks.
                        return knownMembers(item, {"view", "light"}, at) &&
                               tracks(item.member("view"), at + ".view", sc.viewCameras[c].tracks,
                                      scene::viewCameraTrackNames) &&
                               tracks(item.member("light"), at + ".light", sc.lightCameras[c].tracks,
                                      scene::lightCameraTrackNames);
                    }) &&
               list(value.member("emitters"), path + ".emitters", scene::MaxEmitters, "emitters", sc.emitterCount,
                    [&](const Json& item, const std::string& at, size_t e) { return emitter(item, at, sc.emitters[e]); }) &&
               list(value.member("zones"), path + ".zones", scene::MaxParticleZones, "zones", sc.zoneCount,
                    [&](const Json& item, const std::string& at, size_t z) { return zone(item, at, sc.zones[z]); });
    }

    // Used for the project and for a separate clip list, so it writes only to c. The caller passes
    // a fresh Clip{}, whose numbers are 0 and whose parameter list is empty.
    bool clip(const Json& value, const std::string& path, Clip& c) {
        if (!knownMembers(value, {"clipKind", "layer", "start", "end", "params"}, path)) return false;
        // A clip without kind, start or end is refused, as a default of 0 would hide the omission.
        // Layer and params may be left out and then mean layer 0 and no parameters.
        for (const char* required : {"clipKind", "start", "end"})
            if (!value.member(required)) return fail(path, std::string("missing \"") + required + "\"");
        // The loop above has made sure that the member exists, so the pointer can be dereferenced.
        const Json& kind = *value.member("clipKind");
        if (kind.type == Json::Type::String) {
            bool found = false;
            // Stays below ClipKindCount, where clipKindName always has a name to compare with. A
            // number is taken in the else branch instead, without a range check, so that kinds
            // outside the table can be read back.
            for (int32_t k = 0; k < ClipKindCount; ++k)
                if (kind.text == clipKindName(k)) {
                    c.clipKind = k;
                    found = true;
                }
            if (!found) return fail(path + ".clipKind", "unknown clip kind \"" + echoedText(kind.text) + "\"");
        } else if (!toInt(kind, path + ".clipKind", c.clipKind)) {
            return false;
        }
        if (!intMember(value, "layer", path, c.layer) || !floatMember(value, "start", path, c.start) ||
            !floatMember(value, "end", path, c.end))
            return false;
        if (const Json* params = value.member("params")) {
            const std::string at = path + ".params";
            if (!expect(*params, Json::Type::Array, at, "an array of numbers")) return false;
            // Checked before paramCount is set, which keeps it within 0..MaxClipParams. Clips read
            // from the binary file obey the same range.
            if (params->items.size() > static_cast<size_t>(MaxClipParams))
                return fail(at, std::to_string(params->items.size()) + " parameters, a clip holds at most " +
                                    std::to_string(MaxClipParams));
            c.paramCount = static_cast<int32_t>(params->items.size());
            // Sized in one step, so the writes below go to existing entries and the vector does
            // not grow value by value.
            c.params.values.assign(params->items.size(), 0.0f);
            for (int32_t i = 0; i < c.paramCount; ++i)
                if (!toFloat(params->items[i], at + "[" + std::to_string(i) + "]", c.params[i])) return false;
        }
        return true;
    }

    bool project(const Json& root) {
        // The root has an empty path, so errors at this level start with "document".
        if (!expect(root, Json::Type::Object, "", "an object with \"scenes\" and \"clips\"")) return false;
        if (!knownMembers(root, {"scenes", "clips", "trailingBytes"}, "")) return false;
        // sceneCount is handed over by reference as the list's count: it is 0 while the scenes are
        // being filled and gets its value after the last one.
        if (!list(root.member("scenes"), "scenes", scene::MaxScenes, "scenes", scene::sceneCount,
                  [&](const Json& item, const std::string& at, size_t s) {
                      return sceneEntry(item, at, scene::scenes[s]);
                  }))
            return false;
        const Json* clips = root.member("clips");
        if (clips) {
            if (!expect(*clips, Json::Type::Array, "clips", "an array")) return false;
            // The vector gets its full size up front while clipCount is still 0, so the two
            // disagree until the assignment after the loop. If a clip fails in between,
            // projectFromJsonDocument empties the table and restores the match.
            demoProject.clips.assign(clips->items.size(), Clip{});
            for (size_t j = 0; j < clips->items.size(); ++j) {
                const std::string at = "clips[" + std::to_string(j) + "]";
                if (!expect(clips->items[j], Json::Type::Object, at, "an object")) return false;
                if (!clip(clips->items[j], at, demoProject.clips[j])) return false;
            }
            if (clips->items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                return fail("clips", "too many clips");
            demoProject.clipCount = static_cast<int32_t>(clips->items.size());
        }
        // The counterpart of the hex text from projectToJson. The bytes are appended, so the
        // vector has to be empty before, which clearProject sees to.
        if (const Json* trailing = root.member("trailingBytes")) {
            if (!expect(*trailing, Json::Type::String, "trailingBytes", "a string of hex digits")) return false;
            const std::string& hex = trailing->text;
            // Checked first, because the loop takes two characters at a time and would otherwise
            // reach past the end of the text.
            if (hex.size() % 2) return fail("trailingBytes", "expected an even number of hex digits");
            for (size_t i = 0; i < hex.size(); i += 2) {
                uint8_t byte = 0;
                const auto result = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
                // from_chars stops at the first character that is not a hex digit, so the pointer
                // shows whether both were used. "3f" gives 63 and ends two further on; "3g" stops
                // after the 3 and is refused. Two hex digits always fit in the byte.
                if (result.ptr != hex.data() + i + 2) return fail("trailingBytes", "expected hex digits");
                demoProject.trailingBytes.push_back(byte);
            }
        }
        return true;
    }
};

// Does not rebuild the clip index, so callers follow it with indexClips.
void clearProject() {
    resetProject();
    scene::sceneCount = 1;
    demoProject.clipCount = 0;
    demoProject.clips.clear();
    demoProject.trailingBytes.clear();
}

} // namespace

bool projectFromJson(const std::string& text, std::string& error) {
    Json root;
    // Text that is not valid JSON still replaces the current project: the reset state is left
    // behind, with a matching index, and error holds the parser's message.
    if (!parseJson(text, root, error)) {
        clearProject();
        indexClips(demoProject);
        return false;
    }
    return projectFromJsonDocument(root, error);
}

// Builds straight into the global tables and not into a copy, so the previous project is gone
// whether or not the document is good. After a failure the project is the reset one, as after a
// text that does not parse.
bool projectFromJsonDocument(const Json& root, std::string& error) {
    clearProject();
    indexClips(demoProject);
    // clearProject leaves one scene, but here the number comes from the document, so one without
    // "scenes" ends with 0.
    scene::sceneCount = 0;
    Builder builder;
    const bool built = builder.project(root);
    // Runs once the clip table has its final storage, since the index remembers the address of the
    // clips.
    indexClips(demoProject);
    if (!built) {
        error = builder.error;
        // Everything was reset just before; only the scenes the document reached need it again.
        int touched = scene::MaxScenes;
        // A document with 3 scenes can have written to slots 0 to 2 only, so three are reset. The
        // limit to MaxScenes keeps the loop inside the table for a list that was refused as too
        // long. Without a "scenes" member touched stays at MaxScenes.
        if (const Json* scenes = root.member("scenes"))
            touched = std::min<int>(static_cast<int>(scenes->items.size()), scene::MaxScenes);
        for (int s = 0; s < touched; ++s) scene::resetScene(scene::scenes[s]);
        // Brings back the state that clearProject leaves. The index has to be rebuilt after it,
        // because the one built above may describe clips that are now removed.
        scene::sceneCount = 1;
        demoProject.clipCount = 0;
        demoProject.clips.clear();
        demoProject.trailingBytes.clear();
        indexClips(demoProject);
        return false;
    }
    return true;
}

// Reads just the clips of a document into the caller's vector and leaves demoProject and the
// scenes alone. Other members of the root are not looked at, so a mistake in them is not reported
// here. No index is built either, as that belongs to a DemoProject.
bool clipsFromJsonDocument(const Json& root, std::vector<Clip>& clips, std::string& error) {
    Builder builder;
    // Done before anything can return, so a document without "clips" gives an empty list and
    // success, not the caller's old content.
    clips.clear();
    const Json* list = root.member("clips");
    if (!list) return true;
    if (list->type != Json::Type::Array) {
        error = "clips: expected an array";
        return false;
    }
    clips.assign(list->items.size(), Clip{});
    for (size_t j = 0; j < list->items.size(); ++j) {
        const std::string at = "clips[" + std::to_string(j) + "]";
        // The type test comes first and skips builder.clip for anything but an object. In that
        // case the builder has no message, and the line below supplies one.
        if (list->items[j].type != Json::Type::Object || !builder.clip(list->items[j], at, clips[j])) {
            error = builder.error.empty() ? at + ": expected an object" : builder.error;
            // The caller gets either the complete list or an empty one, never the clips that came
            // before the faulty one.
            clips.clear();
            return false;
        }
    }
    return true;
}

} // namespace timeline
