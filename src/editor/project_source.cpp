// editor/project_source: source document -> numbers-only document -> tables.
//
// Sections: manifest names; time; lowering; reading.
#include "editor/project_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "timeline/clip_parameters.h"
#include "timeline/project_file.h"
#include "timeline/project_json.h"

namespace editor {

using timeline::Json;

// ---- Manifest names ----------------------------------------------------------

namespace {

// Only a forward slash separates folders. A path without one is returned whole, and one that ends
// in a slash gives an empty name.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes just the last extension: shaders/a.b.vert gives a.b. A dot in first place starts the
// name and is kept.
std::string stem(const std::string& path) {
    const std::string base = baseName(path);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

} // namespace

// Treats the text as words split at whitespace. A section is a heading word, a count and then its
// entries; the heading is not looked at, so the order textures, models, shader pairs is what tells
// the sections apart. An entry's place in its list is the index that names are lowered to later,
// so nothing may be dropped or sorted. read is set even for an empty text, since it says that a
// manifest was there.
ManifestNames manifestNames(const std::string& manifestText) {
    ManifestNames out;
    out.read = true;
    std::istringstream words(manifestText);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    size_t at = 0;
    for (int section = 0; section < 3; ++section) {
        // A section needs at least its heading and its count. If the text ends early, the
        // remaining lists stay empty.
        if (at + 1 >= tokens.size()) break;
        long count = std::strtol(tokens[at + 1].c_str(), nullptr, 10);
        // A count outside 0..4096 ends the reading, because without a usable count the start of
        // the next section can't be found. A word that is not a number counts as 0.
        if (count < 0 || count > 4096) break;
        at += 2;
        for (long k = 0; k < count && at < tokens.size(); ++k) {
            // Textures keep their extension, so they are named like wood.png; models lose theirs.
            if (section == 0) out.textures.push_back(baseName(tokens[at++]));
            else if (section == 1) out.models.push_back(stem(tokens[at++]));
            else {
                // A shader entry takes two words, so the count is one of pairs. glow.vert with
                // glow.frag is named glow, while quad.vert with glow.frag is named quad+glow.
                const std::string vert = stem(tokens[at++]);
                const std::string frag = at < tokens.size() ? stem(tokens[at++]) : std::string();
                out.shaderPairs.push_back(vert == frag ? vert : vert + "+" + frag);
            }
        }
    }
    return out;
}

ManifestNames manifestNamesForProject(const std::string& projectPath) {
    namespace fs = std::filesystem;
    // The manifest is looked for one folder above the project's own: game/projects/a.json leads to
    // game/data.txt.
    const fs::path manifest = fs::path(projectPath).parent_path().parent_path() / "data.txt";
    std::ifstream in(manifest, std::ios::binary);
    // The default result differs from an empty manifest in its read flag, which findIn uses to say
    // that data.txt is absent.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return manifestNames(text.str());
}

// ---- Time --------------------------------------------------------------------

namespace {

// Reads the number's text straight into a double, without the loss of going through a float. The
// whole text has to be used up and the result has to be finite.
bool toDouble(const Json& value, double& out) {
    if (value.type != Json::Type::Number) return false;
    const auto r = std::from_chars(value.text.data(), value.text.data() + value.text.size(), out);
    return r.ec == std::errc() && r.ptr == value.text.data() + value.text.size() && std::isfinite(out);
}

bool isWhole(double v) { return std::floor(v) == v; }

} // namespace

// Accepts units, seconds, or a bar and beat, and turns them into seconds. tempo matters only for
// the last form. message is set only when the result is false.
bool sourceTimeSeconds(const Json& value, const Tempo& tempo, double& seconds, std::string& message) {
    if (value.type == Json::Type::Number) {
        float units = 0;
        if (timeline::readJsonFloat(value, units) != timeline::JsonNumber::Ok) {
            message = "expected a time: units, {\"seconds\": S} or {\"bar\": B, \"beat\": b}";
            return false;
        }
        // A bare number counts in units and is read at float precision, the same as in
        // sourceTimeUnits.
        seconds = static_cast<double>(units) * SecondsPerUnit;
        return true;
    }
    if (value.type != Json::Type::Object) {
        message = "expected a time: units, {\"seconds\": S} or {\"bar\": B, \"beat\": b}";
        return false;
    }
    // Unknown members are looked for first, so a misspelt key is named in the message instead of
    // being reported as a missing time.
    for (const std::string& key : value.memberNames)
        if (key != "seconds" && key != "bar" && key != "beat") {
            message = "unknown member \"" + key + "\" of a time (seconds, bar, beat)";
            return false;
        }
    if (const Json* s = value.member("seconds")) {
        // The names have been checked above, so a second member beside "seconds" means that bar or
        // beat was given as well.
        if (value.memberNames.size() != 1) {
            message = "a time gives seconds or bar and beat, not both";
            return false;
        }
        if (!toDouble(*s, seconds)) {
            message = "seconds: expected a number";
            return false;
        }
        return true;
    }
    // Either one may be left out and counts as 0. At four beats to the bar, a beat of 6 alone is
    // the same time as bar 1, beat 2.
    double bar = 0, beat = 0;
    const Json* b = value.member("bar");
    const Json* bt = value.member("beat");
    if (!b && !bt) {
        message = "expected a time: units, {\"seconds\": S} or {\"bar\": B, \"beat\": b}";
        return false;
    }
    // The bar has to be whole but may be negative. The beat may have a fraction and may run past
    // the end of the bar.
    if (b && (!toDouble(*b, bar) || !isWhole(bar))) {
        message = "bar: expected a whole number (bars count from 0)";
        return false;
    }
    if (bt && !toDouble(*bt, beat)) {
        message = "beat: expected a number";
        return false;
    }
    if (!tempo.given) {
        message = "a bar or beat time needs the project's \"tempo\"";
        return false;
    }
    // With 120 beats per minute, 4 beats per bar and an origin of 0.5, bar 2 and beat 1 make 9
    // beats, which is 4.5 seconds, so the result is 5.0.
    seconds = tempo.originSeconds + (bar * tempo.beatsPerBar + beat) * 60.0 / tempo.beatsPerMinute;
    return true;
}

// Like sourceTimeSeconds, but gives units. A plain number is taken directly, since going to
// seconds and back could change its last digits.
bool sourceTimeUnits(const Json& value, const Tempo& tempo, float& units, std::string& message) {
    if (value.type == Json::Type::Number) {
        if (timeline::readJsonFloat(value, units) == timeline::JsonNumber::Ok) return true;
        message = "expected a number";
        return false;
    }
    double seconds = 0;
    if (!sourceTimeSeconds(value, tempo, seconds, message)) return false;
    const double exact = seconds / SecondsPerUnit;
    // Written as a negated comparison so that a NaN fails too. The check has to come before the
    // cast, because converting a double beyond the float range is undefined.
    if (!(std::fabs(exact) <= std::numeric_limits<float>::max())) {
        message = "the time is out of the float range";
        return false;
    }
    units = static_cast<float>(exact);
    return true;
}

// A document without "tempo" is fine: the result is true with given still false, and only a bar or
// beat time fails later. tempo is reset first, so nothing from an earlier document remains.
bool readTempo(const Json& root, Tempo& tempo, SourceProblem& problem) {
    tempo = Tempo{};
    const Json* t = root.type == Json::Type::Object ? root.member("tempo") : nullptr;
    if (!t) return true;
    // Set ahead of the checks as their default place, so problem.path means something only when
    // the result is false.
    problem.path = "tempo";
    if (t->type != Json::Type::Object) {
        problem.message = "expected {\"beatsPerMinute\": B, \"beatsPerBar\": 4, \"originSeconds\": 0}";
        return false;
    }
    for (const std::string& key : t->memberNames)
        if (key != "beatsPerMinute" && key != "beatsPerBar" && key != "originSeconds") {
            problem.message = "unknown member \"" + key + "\" (beatsPerMinute, beatsPerBar, originSeconds)";
            return false;
        }
    const Json* bpm = t->member("beatsPerMinute");
    if (!bpm || !toDouble(*bpm, tempo.beatsPerMinute) || tempo.beatsPerMinute <= 0) {
        problem.path = "tempo.beatsPerMinute";
        problem.message = "expected a number of beats per minute above 0";
        return false;
    }
    // Optional, like originSeconds below: a member left out keeps the default that Tempo starts
    // with.
    if (const Json* perBar = t->member("beatsPerBar");
        perBar && (!toDouble(*perBar, tempo.beatsPerBar) || tempo.beatsPerBar <= 0)) {
        problem.path = "tempo.beatsPerBar";
        problem.message = "expected a number of beats above 0";
        return false;
    }
    if (const Json* origin = t->member("originSeconds"); origin && !toDouble(*origin, tempo.originSeconds)) {
        problem.path = "tempo.originSeconds";
        problem.message = "expected a number of seconds";
        return false;
    }
    // Set only after all the members have passed, so a tempo that failed is not taken for a usable
    // one.
    tempo.given = true;
    return true;
}

// ---- Lowering ----------------------------------------------------------------

Json numberJson(float value) {
    Json out;
    out.type = Json::Type::Number;
    // A Json number is held as text, so the value goes through the same writer that the JSON
    // output uses.
    timeline::appendJsonFloat(out.text, value);
    return out;
}

// The integer counterpart of numberJson. Lowering writes the indices it finds for names with it.
Json intJson(int64_t value) {
    Json out;
    out.type = Json::Type::Number;
    timeline::appendJsonInt(out.text, value);
    return out;
}

namespace {

// Returns a pointer into object so that the caller can rewrite the value in place. Adding or
// removing a member may move the values, so look the pointer up again after setMember or
// removeMember.
Json* memberOf(Json& object, std::string_view name) {
    for (size_t m = 0; m < object.memberNames.size(); ++m)
        if (object.memberNames[m] == name) return &object.memberValues[m];
    return nullptr;
}

void removeMember(Json& object, std::string_view name) {
    for (size_t m = 0; m < object.memberNames.size(); ++m)
        if (object.memberNames[m] == name) {
            // Names and values are parallel lists matched by position, so both lose the same
            // entry.
            object.memberNames.erase(object.memberNames.begin() + static_cast<std::ptrdiff_t>(m));
            object.memberValues.erase(object.memberValues.begin() + static_cast<std::ptrdiff_t>(m));
            // Leaves at once: the positions behind m have shifted, and name may refer to the
            // string that was just erased. A name that is not found is no error.
            return;
        }
}

// An existing member is replaced where it stands, which keeps the order of the document. Otherwise
// one is appended, and pointers from memberOf may then be stale.
void setMember(Json& object, const std::string& name, Json value) {
    if (Json* existing = memberOf(object, name)) *existing = std::move(value);
    else {
        object.memberNames.push_back(name);
        object.memberValues.push_back(std::move(value));
    }
}

// Lists the choices for an error message. It stops after 12 names so that the message stays one
// readable line, and shows unnamed entries as such so that positions can still be counted.
std::string listText(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 12; ++i) {
        if (i) out += ", ";
        out += names[i].empty() ? "(unnamed)" : names[i];
    }
    if (names.size() > 12) out += ", ...";
    return out.empty() ? "none" : out;
}

// An integer member's value, or fallback when absent or not a whole number.
int64_t intOf(const Json& object, const char* name, int64_t fallback) {
    const Json* v = object.type == Json::Type::Object ? object.member(name) : nullptr;
    int64_t out = fallback;
    if (v && timeline::readJsonInt(*v, out) == timeline::JsonNumber::Ok) return out;
    // Returns fallback and not out, because a failed read may have written to out.
    return fallback;
}

// Turns names into indices in a copy of the source. One instance handles one document, since the
// name lists only grow. project() drives it: tempo and markers, then the names of all scenes, then
// objects and emitters, then clips. A method that returns false has filled problem. Values of a
// wrong type that hold no name are mostly passed on unchanged for the numeric reader to report.
class Lowering {
public:
    // A reference, so the caller's ManifestNames has to outlive this object. findIn also relies on
    // its address.
    const ManifestNames& manifest;
    SourceProblem problem;
    Tempo tempo;
    // The names of each list of the source, by index ("" unnamed).
    std::vector<std::string> sceneNames;
    // The outer index is the scene: cameraNames[2][0] is the first camera of the third scene.
    std::vector<std::vector<std::string>> cameraNames, objectNames, emitterNames;

    explicit Lowering(const ManifestNames& names) : manifest(names) {}

    // Always returns false, so that a check can record the problem and leave in one statement.
    bool fail(const std::string& path, const std::string& message) {
        problem.path = path;
        problem.message = message;
        return false;
    }

    // Reads and removes an element's "name"; records it in names.
    bool takeName(Json& element, const std::string& path, std::vector<std::string>& names, const char* what) {
        std::string name;
        if (element.type == Json::Type::Object) {
            if (const Json* n = element.member("name")) {
                if (n->type != Json::Type::String || n->text.empty())
                    return fail(path + ".name", "expected a name (a non-empty string)");
                name = n->text;
                // Unnamed entries can't collide here, because an empty name was refused just above
                // and the list holds them as "".
                for (size_t k = 0; k < names.size(); ++k)
                    if (names[k] == name)
                        return fail(path + ".name", std::string(what) + " \"" + name + "\" is also the name of " +
                                                        what + " " + std::to_string(k));
                // n points into element and is not valid after this, which is why the text was
                // copied to name first.
                removeMember(element, "name");
            }
        }
        // Runs for an element without a name too, so that a position in names equals the element's
        // index in the source.
        names.push_back(name);
        return true;
    }

    // Searches the whole list instead of stopping at the first match. Two files in different
    // folders can share a base name in the manifest, and such a name is refused when it is used,
    // not when the manifest is read. index is written only on success.
    bool findIn(const std::vector<std::string>& names, const std::string& name, const std::string& path,
                const char* what, int64_t& index) {
        int64_t found = -1;
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == name) {
                if (found >= 0)
                    return fail(path, std::string(what) + " \"" + name + "\" names two entries of the list, " +
                                          std::to_string(found) + " and " + std::to_string(k));
                found = static_cast<int64_t>(k);
            }
        if (found < 0) {
            // Compares addresses, not contents, to tell a manifest list from one of the source's
            // own. Callers must therefore pass the manifest's members themselves and not copies.
            if (&names == &manifest.textures || &names == &manifest.models || &names == &manifest.shaderPairs) {
                if (!manifest.read) return fail(path, std::string("no ") + what + " named \"" + name +
                                                          "\": there is no data.txt beside the project folder");
            }
            return fail(path, std::string("no ") + what + " named \"" + name + "\" (" + listText(names) + ")");
        }
        index = found;
        return true;
    }

    // {"KIND": "NAME"} with one member; kind and name out. False (not an error) if not that form.
    static bool nameObject(const Json& value, std::string& kind, std::string& name) {
        // The size is tested before the first value is looked at, so an empty object is turned
        // down without reading past the end.
        if (value.type != Json::Type::Object || value.memberNames.size() != 1 ||
            value.memberValues[0].type != Json::Type::String)
            return false;
        kind = value.memberNames[0];
        name = value.memberValues[0].text;
        return true;
    }

    // "rtN" with N in 0..last.
    static bool renderTargetName(const std::string& name, int last, int64_t& n) {
        if (name.size() < 3 || name.compare(0, 2, "rt") != 0) return false;
        const auto r = std::from_chars(name.data() + 2, name.data() + name.size(), n);
        // The whole rest of the name has to be a number, so rt1x fails. With last = -1 no number
        // passes.
        return r.ptr == name.data() + name.size() && r.ec == std::errc() && n >= 0 && n <= last;
    }

    // A texture name: "rtN" (when allowed) or a manifest texture. isTarget tells which.
    bool textureIndex(const std::string& name, const std::string& path, int lastTarget, int64_t& index,
                      bool& isTarget) {
        isTarget = false;
        // A name of rt and digits alone is taken as a render target and is not looked up in the
        // manifest, so a number that is too high is reported as such. A name like rt_glow goes on
        // to the textures. lastTarget is -1 where no target is allowed.
        if (name.size() > 2 && name.compare(0, 2, "rt") == 0 &&
            std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (!renderTargetName(name, lastTarget, index))
                return fail(path, lastTarget < 0 ? "takes no render target here"
                                                 : "render target \"" + name + "\" is outside rt0..rt" +
                                                       std::to_string(lastTarget));
            // Targets and textures are both numbered from 0, so rt1 and the texture at index 1
            // give the same index. Callers need this flag to encode them differently.
            isTarget = true;
            return true;
        }
        return findIn(manifest.textures, name, path, "texture", index);
    }

    bool times(Json& clip, const std::string& path) {
        for (const char* which : {"start", "end"}) {
            Json* value = memberOf(clip, which);
            // Numbers keep their original text, and a missing time is left for the numeric reader
            // to judge.
            if (!value || value->type == Json::Type::Number) continue; // units: read as they are
            float units = 0;
            std::string message;
            if (!sourceTimeUnits(*value, tempo, units, message)) return fail(path + "." + which, message);
            *value = numberJson(units);
        }
        return true;
    }

    // One clip parameter value: a number, or a name where the parameter holds that index.
    bool parameter(const Json& value, int32_t kind, int32_t index, int64_t clipScene, const std::string& path,
                   Json& out) {
        // Numbers pass through as they are, and so do values of a wrong type, which the numeric
        // reader reports.
        if (value.type != Json::Type::Object) {
            out = value;
            return true;
        }
        std::string form, name;
        const timeline::ClipParameter* p = timeline::clipParameterAt(kind, index);
        // A position that the kind does not know counts as Plain, and then any name given for it
        // is refused below.
        const timeline::ParameterRole role = p ? p->role : timeline::ParameterRole::Plain;
        if (!nameObject(value, form, name)) return fail(path, "expected a number or {\"scene\": NAME}-like name");
        using R = timeline::ParameterRole;
        int64_t i = 0;
        bool isTarget = false;
        if (form == "scene" && role == R::Scene) {
            if (!findIn(sceneNames, name, path, "scene", i)) return false;
        } else if (form == "camera" && role == R::Camera) {
            // clipScene is -1 when the clip has no usable scene. The check also keeps the
            // subscript below in range.
            if (clipScene < 0 || clipScene >= static_cast<int64_t>(cameraNames.size()))
                return fail(path, "a camera name needs the clip's scene to be one of the project's");
            if (!findIn(cameraNames[static_cast<size_t>(clipScene)], name, path, "camera", i)) return false;
        } else if (form == "texture" && role == R::LayerTexture) {
            if (!textureIndex(name, path, 2, i, isTarget)) return false;
            // In a layer's texture parameter 0 to 2 are the render targets and the manifest
            // textures follow: rt2 becomes 2, and the texture at index 2 becomes 5.
            if (!isTarget) i += 3;
        } else if (form == "texture" && (role == R::OutputTarget || role == R::CopyTarget)) {
            // A copy goes only to rt1 or rt2, while an output may be any target from rt0 up.
            const int first = role == R::CopyTarget ? 1 : 0;
            const int last = role == R::CopyTarget ? 2 : render::RenderTargetCount - 1;
            // renderTargetName checks only the upper end, so the lower one is tested here.
            if (!renderTargetName(name, last, i) || i < first)
                return fail(path, "takes a render target rt" + std::to_string(first) + "..rt" +
                                      std::to_string(last) + ", not \"" + name + "\"");
        } else {
            // Reached when the form of the name does not fit the role. The message says which form
            // this parameter would take.
            return fail(path, std::string("takes ") + (role == R::Scene ? "a number or {\"scene\": NAME}"
                                                       : role == R::Camera ? "a number or {\"camera\": NAME}"
                                                       : role == R::LayerTexture || role == R::OutputTarget ||
                                                               role == R::CopyTarget
                                                           ? "a number or {\"texture\": NAME}"
                                                           : "a number") +
                                  ", not a " + form + " name");
        }
        out = intJson(i);
        return true;
    }

    // Brings all the parameters of a clip into one "params" list. Listed values come first, named
    // ones are put at their positions, gaps become 0, and then names are turned into indices. The
    // document is changed only at the end, apart from the times.
    bool clip(Json& c, const std::string& path) {
        if (c.type != Json::Type::Object) return true; // the numeric reader says what is wrong
        if (!times(c, path)) return false;
        int32_t kind = -1;
        if (const Json* k = c.member("clipKind")) {
            if (k->type == Json::Type::String) {
                for (int32_t n = 0; n < timeline::ClipKindCount; ++n)
                    if (k->text == timeline::clipKindName(n)) kind = n;
            } else {
                kind = static_cast<int32_t>(intOf(c, "clipKind", -1));
            }
        }
        // Named parameters and name objects go into params at their positions.
        std::vector<Json> params;
        // Runs parallel to params: the member that gave the value, or empty for one from the list.
        // Error places are built from it, so that they show what the author wrote.
        std::vector<std::string> givenBy;
        if (Json* list = memberOf(c, "params"); list && list->type == Json::Type::Array) {
            params = list->items;
            givenBy.assign(params.size(), "");
        }
        // Holds positions in c.memberNames, which stay valid because no member is added or removed
        // until the values have been lowered.
        std::vector<std::pair<int32_t, size_t>> named; // index, member
        for (size_t m = 0; m < c.memberNames.size(); ++m) {
            const std::string& key = c.memberNames[m];
            if (key == "clipKind" || key == "layer" || key == "start" || key == "end" || key == "params" ||
                key == "name")
                continue;
            const timeline::ClipParameter* p = timeline::findClipParameter(kind, key);
            if (!p) {
                std::string known;
                for (const timeline::ClipParameter& q : timeline::clipParameters(kind))
                    known += std::string(known.empty() ? "" : ", ") + q.name;
                return fail(path, "unknown member \"" + key + "\"" +
                                      (kind >= 0 && kind < timeline::ClipKindCount
                                           ? std::string(" (") + timeline::clipKindName(kind) + " parameters: " +
                                                 (known.empty() ? "none" : known) + ")"
                                           : std::string()));
            }
            // A position covered by the list may not be named as well. With three listed values,
            // naming position 2 is refused and naming position 3 is accepted.
            if (static_cast<size_t>(p->index) < params.size())
                return fail(path + "." + key, "also given as params[" + std::to_string(p->index) + "]");
            named.push_back({p->index, m});
        }
        int32_t count = static_cast<int32_t>(params.size());
        // Two listed values and a named one at position 4 give five values, with 0 at positions 2
        // and 3.
        for (const auto& [index, m] : named) count = std::max(count, index + 1);
        params.resize(static_cast<size_t>(count), intJson(0));
        givenBy.resize(params.size());
        for (const auto& [index, m] : named) {
            params[static_cast<size_t>(index)] = c.memberValues[m];
            givenBy[static_cast<size_t>(index)] = c.memberNames[m];
        }
        // The scene first: a camera name is looked up in it.
        int64_t clipScene = -1;
        std::vector<Json> lowered(params.size());
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < params.size(); ++i) {
                const timeline::ClipParameter* p = timeline::clipParameterAt(kind, static_cast<int32_t>(i));
                const bool isScene = p && p->role == timeline::ParameterRole::Scene;
                // The first pass takes only scene parameters and the second all the others, so a
                // camera can be resolved even if it stands before the scene in the list.
                if ((pass == 0) != isScene) continue;
                const std::string at = path + (givenBy[i].empty() ? ".params[" + std::to_string(i) + "]"
                                                                  : "." + givenBy[i]);
                if (!parameter(params[i], kind, static_cast<int32_t>(i), clipScene, at, lowered[i])) return false;
                if (isScene) {
                    clipScene = -1;
                    float v = 0;
                    // Read from the lowered value, so a scene given by number works like one given
                    // by name. The finite test comes before the cast because converting a NaN or
                    // infinity to an integer is undefined.
                    if (timeline::readJsonFloat(lowered[i], v) == timeline::JsonNumber::Ok && std::isfinite(v))
                        clipScene = static_cast<int64_t>(v);
                }
            }
        // Goes backwards, so that removing a member does not shift the ones still to be visited.
        for (size_t k = c.memberNames.size(); k-- > 0;) {
            const std::string& key = c.memberNames[k];
            if (timeline::findClipParameter(kind, key)) removeMember(c, key);
        }
        removeMember(c, "name");
        // A clip with neither a list nor named parameters gets no "params" member, so its absence
        // still reaches the numeric reader.
        if (memberOf(c, "params") || !params.empty()) {
            Json list;
            list.type = Json::Type::Array;
            list.items = std::move(lowered);
            setMember(c, "params", std::move(list));
        }
        return true;
    }

    // A constant track {"keys": [[0.5, v]]}: what a name for a track-chosen index compiles to.
    static Json constantTrack(int64_t value) {
        Json key;
        key.type = Json::Type::Array;
        // A single key holds the one value of the track. A float holds whole numbers exactly up to
        // 16777216, far above a usual list index.
        key.items = {numberJson(0.5f), numberJson(static_cast<float>(value))};
        Json keys;
        keys.type = Json::Type::Array;
        keys.items = {key};
        Json track;
        track.type = Json::Type::Object;
        track.memberNames = {"keys"};
        track.memberValues = {keys};
        return track;
    }

    // Lowers the names of a model, a shader pair and the pass textures, and for a nested scene
    // those of the scene and camera it shows. Members given as numbers stay as they are.
    bool object(Json& o, const std::string& path) {
        if (o.type != Json::Type::Object) return true;
        // An absent kind counts as 0, so a model name is accepted without one.
        const int64_t kind = intOf(o, "kind", 0);
        if (Json* model = memberOf(o, "model"); model && model->type == Json::Type::String) {
            int64_t i = 0;
            // What "model" means depends on the kind, so a name is looked up among the manifest's
            // models only for kind 0. The message tells which meaning applies to the kind given.
            if (kind != 0)
                return fail(path + ".model", "a model name needs kind 0 (kind " + std::to_string(kind) +
                                                 (kind == -3 ? " takes \"scene\" for the scene it shows)"
                                                  : kind > 0 ? " reads model as its seed)"
                                                             : " draws no model)"));
            if (!findIn(manifest.models, model->text, path + ".model", "model", i)) return false;
            *model = intJson(i);
        }
        // Pairs are numbered from 1 in the lowered document: the first pair in the manifest
        // becomes 1.
        if (Json* shader = memberOf(o, "shader"); shader && shader->type == Json::Type::String) {
            int64_t i = 0;
            if (!findIn(manifest.shaderPairs, shader->text, path + ".shader", "shader pair", i)) return false;
            *shader = intJson(i + 1);
        }
        if (Json* pass = memberOf(o, "passTexture"); pass && pass->type == Json::Type::Array) {
            for (size_t k = 0; k < pass->items.size(); ++k) {
                Json& t = pass->items[k];
                std::string form, name;
                // A texture may be given as a bare string or as an object with "texture". In the
                // second case nameObject has already filled name inside the condition, so the
                // branch has nothing left to do.
                if (t.type == Json::Type::String) name = t.text;
                else if (nameObject(t, form, name) && form == "texture") {
                } else continue; // numbers, and what the numeric reader rejects
                const std::string at = path + ".passTexture[" + std::to_string(k) + "]";
                int64_t i = 0;
                bool isTarget = false;
                if (!textureIndex(name, at, render::RenderTargetCount - 1, i, isTarget)) return false;
                // Targets are stored as negative numbers to keep them apart from textures: rt0
                // becomes -1 and rt2 becomes -3, while the texture at index 2 stays 2.
                t = intJson(isTarget ? -i - 1 : i);
            }
        }
        // Copies: the members below are added to o, which moves its values.
        const Json* sceneMember = o.member("scene");
        const Json* cameraMember = o.member("camera");
        if (sceneMember || cameraMember) {
            if (kind != -3)
                return fail(path + (sceneMember ? ".scene" : ".camera"),
                            "only a nested scene (kind -3) shows a scene and camera");
            if (sceneMember && sceneMember->type != Json::Type::String)
                return fail(path + ".scene", "expected a scene name");
            if (cameraMember && cameraMember->type != Json::Type::String)
                return fail(path + ".camera", "expected a camera name");
            const bool sceneGiven = sceneMember != nullptr, cameraGiven = cameraMember != nullptr;
            // The texts are copied because both pointers lead into o and go stale with the first
            // removeMember below.
            const std::string sceneName = sceneGiven ? sceneMember->text : "";
            const std::string cameraName = cameraGiven ? cameraMember->text : "";
            // A nested scene keeps the index of the scene it shows in "model", so giving both
            // would set the same value twice.
            if (sceneGiven && o.member("model"))
                return fail(path + ".scene", "the scene is given twice, here and in \"model\"");
            // Starts from the numeric "model", so a camera can be named even when the scene is
            // given by number. A scene name replaces it below.
            int64_t shown = intOf(o, "model", 0);
            const Json* given = o.member("tracks");
            if (given && given->type != Json::Type::Object) return true; // the numeric reader says what is wrong
            // The scene name is lowered to the colorB track and the camera name to colorG, so a
            // track that is already there would be overwritten without notice.
            if (sceneGiven && given && given->member("colorB"))
                return fail(path + ".tracks.colorB", "the scene shown is given twice, here and in \"scene\"");
            if (cameraGiven && given && given->member("colorG"))
                return fail(path + ".tracks.colorG", "the camera shown is given twice, here and in \"camera\"");
            if (sceneGiven && !findIn(sceneNames, sceneName, path + ".scene", "scene", shown)) return false;
            int64_t camera = 0;
            if (cameraGiven) {
                if (shown < 0 || shown >= static_cast<int64_t>(cameraNames.size()))
                    return fail(path + ".camera", "a camera name needs the scene shown to be one of the project's");
                if (!findIn(cameraNames[static_cast<size_t>(shown)], cameraName, path + ".camera", "camera", camera))
                    return false;
            }
            // The checks are all done by now, so o is not left half changed by a refusal. Pointers
            // into o taken above are stale from here on.
            removeMember(o, "scene");
            removeMember(o, "camera");
            if (!o.member("tracks")) {
                Json empty;
                empty.type = Json::Type::Object;
                // Both names are stored as tracks, so the member has to exist before memberOf is
                // dereferenced below.
                setMember(o, "tracks", empty);
            }
            if (sceneGiven) {
                setMember(o, "model", intJson(shown));
                // tracks is looked up again after "model" was set, since adding a member may have
                // moved it.
                setMember(*memberOf(o, "tracks"), "colorB", constantTrack(shown));
            }
            if (cameraGiven) setMember(*memberOf(o, "tracks"), "colorG", constantTrack(camera));
        }
        return true;
    }

    // What the texture member holds depends on particleKind: for 1 it is an object of the same
    // scene, otherwise a manifest texture. sceneIndex selects the object names to search.
    bool emitter(Json& e, size_t sceneIndex, const std::string& path) {
        if (e.type != Json::Type::Object) return true;
        Json* texture = memberOf(e, "texture");
        if (!texture || texture->type == Json::Type::Number) return true;
        const int64_t particleKind = intOf(e, "particleKind", 0);
        std::string form, name;
        if (texture->type == Json::Type::String) {
            // A bare string always counts as a texture name, so an emitter of particleKind 1 has
            // to use the object form.
            form = "texture";
            name = texture->text;
        } else if (!nameObject(*texture, form, name)) {
            return true; // the numeric reader says what is wrong
        }
        int64_t i = 0;
        if (particleKind == 1) {
            if (form != "object")
                return fail(path + ".texture", "particleKind 1 draws copies of an object: {\"object\": NAME}");
            if (!findIn(objectNames[sceneIndex], name, path + ".texture", "object", i)) return false;
        } else {
            if (form != "texture")
                return fail(path + ".texture", "particleKind " + std::to_string(particleKind) +
                                                   " draws sprites of a texture, not an " + form);
            bool isTarget = false;
            // With -1 no render target is accepted, so a success here always gives a plain
            // manifest index.
            if (!textureIndex(name, path + ".texture", -1, i, isTarget)) return false;
        }
        *texture = intJson(i);
        return true;
    }

    // Only checks the markers, including whether their times can be worked out. Nothing is stored,
    // and project() leaves them out of the lowered document.
    bool markers(const Json& root) {
        const Json* list = root.member("markers");
        if (!list) return true;
        if (list->type != Json::Type::Array) return fail("markers", "expected a list of {\"name\", \"at\"}");
        std::vector<std::string> names;
        for (size_t k = 0; k < list->items.size(); ++k) {
            const Json& m = list->items[k];
            const std::string at = "markers[" + std::to_string(k) + "]";
            if (m.type != Json::Type::Object) return fail(at, "expected {\"name\": NAME, \"at\": TIME}");
            for (const std::string& key : m.memberNames)
                if (key != "name" && key != "at") return fail(at, "unknown member \"" + key + "\" (name, at)");
            const Json* n = m.member("name");
            if (!n || n->type != Json::Type::String || n->text.empty())
                return fail(at + ".name", "expected a name (a non-empty string)");
            // Names are kept only to find duplicates. j is the index of the earlier marker,
            // because an entry without a valid name has already ended the loop.
            for (size_t j = 0; j < names.size(); ++j)
                if (names[j] == n->text)
                    return fail(at + ".name", "marker \"" + n->text + "\" is also the name of marker " +
                                                  std::to_string(j));
            names.push_back(n->text);
            const Json* time = m.member("at");
            if (!time) return fail(at, "missing \"at\"");
            double seconds = 0;
            std::string message;
            if (!sourceTimeSeconds(*time, tempo, seconds, message)) return fail(at + ".at", message);
        }
        return true;
    }

    // Works on a copy and leaves source alone, so that its names are still there when an error
    // message is put together. The tempo has to be read first, because marker and clip times may
    // be in bars.
    bool project(const Json& source, Json& out) {
        out = source;
        if (out.type != Json::Type::Object) return true;
        if (!readTempo(source, tempo, problem)) return false;
        if (!markers(source)) return false;
        // The numbers-only document has no place for these two, and their work is done once the
        // times are converted.
        removeMember(out, "tempo");
        removeMember(out, "markers");
        // Names first, all of them: a clip may name a scene defined after it.
        Json* scenes = memberOf(out, "scenes");
        if (scenes && scenes->type == Json::Type::Array) {
            for (size_t s = 0; s < scenes->items.size(); ++s) {
                Json& sc = scenes->items[s];
                const std::string at = "scenes[" + std::to_string(s) + "]";
                if (!takeName(sc, at, sceneNames, "scene")) return false;
                // Added for an entry that is not an object too, so the lists stay in step with
                // sceneNames and a scene's index fits all of them.
                cameraNames.emplace_back();
                objectNames.emplace_back();
                emitterNames.emplace_back();
                if (sc.type != Json::Type::Object) continue;
                // The pointers to the last lists stay valid inside this loop, because nothing is
                // appended to the outer lists until the next scene.
                for (auto [list, names, what] :
                     {std::tuple{"cameras", &cameraNames.back(), "camera"},
                      std::tuple{"objects", &objectNames.back(), "object"},
                      std::tuple{"emitters", &emitterNames.back(), "emitter"}}) {
                    Json* items = memberOf(sc, list);
                    if (!items || items->type != Json::Type::Array) continue;
                    for (size_t k = 0; k < items->items.size(); ++k)
                        if (!takeName(items->items[k], at + "." + list + "[" + std::to_string(k) + "]", *names, what))
                            return false;
                }
            }
            // A second loop over the scenes, since a nested scene may show one that comes later in
            // the list and name a camera in it.
            for (size_t s = 0; s < scenes->items.size(); ++s) {
                Json& sc = scenes->items[s];
                if (sc.type != Json::Type::Object) continue;
                const std::string at = "scenes[" + std::to_string(s) + "]";
                if (Json* objects = memberOf(sc, "objects"); objects && objects->type == Json::Type::Array)
                    for (size_t k = 0; k < objects->items.size(); ++k)
                        if (!object(objects->items[k], at + ".objects[" + std::to_string(k) + "]")) return false;
                if (Json* emitters = memberOf(sc, "emitters"); emitters && emitters->type == Json::Type::Array)
                    for (size_t k = 0; k < emitters->items.size(); ++k)
                        if (!emitter(emitters->items[k], s, at + ".emitters[" + std::to_string(k) + "]"))
                            return false;
            }
        }
        Json* clips = memberOf(out, "clips");
        std::vector<std::string> clipNames;
        if (clips && clips->type == Json::Type::Array)
            for (size_t j = 0; j < clips->items.size(); ++j) {
                const std::string at = "clips[" + std::to_string(j) + "]";
                // Checks the clip's name and removes it before clip() goes through the members.
                // clipNames serves only to refuse a name used twice.
                if (!takeName(clips->items[j], at, clipNames, "clip")) return false;
                if (!clip(clips->items[j], at)) return false;
            }
        return true;
    }
};

} // namespace

// On failure numeric holds a partly lowered document that should not be read. problem is written
// only then, and its name is looked up in source because lowering removes the names from the copy.
bool lowerProjectSource(const Json& source, const ManifestNames& names, Json& numeric, SourceProblem& problem) {
    Lowering lowering(names);
    if (lowering.project(source, numeric)) return true;
    problem = lowering.problem;
    problem.name = nameOnPath(source, problem.path);
    return false;
}

// ---- Reading -----------------------------------------------------------------

namespace {

// "clips[2].params[9]" -> "clips[2].fogEnd" where the clip's kind names that parameter.
std::string withParameterName(const Json& numeric, const std::string& path) {
    if (path.rfind("clips[", 0) != 0) return path;
    const size_t close = path.find(']');
    const std::string marker = "].params[";
    // The comparison starts at the bracket, so "params" has to follow the clip directly. Any other
    // path is returned unchanged.
    if (close == std::string::npos || path.compare(close, marker.size(), marker) != 0) return path;
    size_t clipIndex = 0, param = 0;
    const size_t paramStart = close + marker.size();
    const size_t paramEnd = path.find(']', paramStart);
    if (paramEnd == std::string::npos) return path;
    // For clips[2].params[9], close is 7 and paramStart is 16, so the digits 2 and 9 are read.
    // Both numbers must fill their brackets completely.
    if (std::from_chars(path.data() + 6, path.data() + close, clipIndex).ptr != path.data() + close ||
        std::from_chars(path.data() + paramStart, path.data() + paramEnd, param).ptr != path.data() + paramEnd)
        return path;
    const Json* clips = numeric.member("clips");
    if (!clips || clipIndex >= clips->items.size()) return path;
    const Json& clip = clips->items[clipIndex];
    int32_t kind = -1;
    // The kind is either a name or a number here, because lowering leaves clipKind as the source
    // has it.
    if (const Json* k = clip.member("clipKind")) {
        if (k->type == Json::Type::String) {
            for (int32_t n = 0; n < timeline::ClipKindCount; ++n)
                if (k->text == timeline::clipKindName(n)) kind = n;
        } else {
            kind = static_cast<int32_t>(intOf(clip, "clipKind", -1));
        }
    }
    const timeline::ClipParameter* p = timeline::clipParameterAt(kind, static_cast<int32_t>(param));
    if (!p) return path;
    // Keeps everything up to the first closing bracket and everything behind the second, so a path
    // that goes deeper than the parameter keeps its tail.
    return path.substr(0, close + 1) + "." + p->name + path.substr(paramEnd + 1);
}

} // namespace

// Parses the text, lowers the names, and hands the result to the numeric reader. The stages run in
// this order and the first to fail gives the message, placed in terms of the source and not of the
// lowered document.
bool projectFromSource(const std::string& file, const std::string& text, const ManifestNames& names,
                       std::string& message) {
    Json source;
    std::string error;
    if (!timeline::parseJson(text, source, error)) {
        timeline::projectFromJson("{}", error); // leaves the project reset
        message = placeMessage(file, "", "", error);
        return false;
    }
    Json numeric;
    SourceProblem problem;
    if (!lowerProjectSource(source, names, numeric, problem)) {
        // The numeric reader has not run yet at this point, so the old project is reset here.
        // error plays no part in the message, which comes from problem.
        timeline::projectFromJson("{}", error);
        // An empty path means that the problem concerns the whole document.
        message = placeMessage(file, problem.path.empty() ? "document" : problem.path, problem.name,
                               problem.message);
        return false;
    }
    if (timeline::projectFromJsonDocument(numeric, error)) return true;
    // The numeric reader's "PATH: what"; its paths are the source's, parameters by position.
    std::string path, what;
    splitPlace(error, path, what);
    if (path == "document") path.clear();
    // The position is turned into a parameter name using the lowered document, where the values
    // stand in "params". The element's own name is then looked up in source, since the lowered
    // document no longer has it.
    path = withParameterName(numeric, path);
    message = placeMessage(file, path, nameOnPath(source, path), what);
    return false;
}

} // namespace editor
