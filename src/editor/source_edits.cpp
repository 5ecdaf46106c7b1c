// editor/source_edits: edit operations on the source document.
//
// Sections: arguments and forms; clips; time; paths and values; keys; dispatch.
#include "editor/source_edits.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "editor/source_writer.h"
#include "timeline/clip_parameters.h"
#include "timeline/project_file.h"
#include "tracks/track.h"

namespace editor {

using timeline::Json;

namespace {

// ---- Arguments and forms -----------------------------------------------------

Json numberTextJson(const std::string& text) {
    // The number is carried as text, so the caller decides its exact digits.
    Json out;
    out.type = Json::Type::Number;
    out.text = text;
    return out;
}

Json objectJson() {
    Json out;
    out.type = Json::Type::Object;
    return out;
}

Json arrayJson() {
    Json out;
    out.type = Json::Type::Array;
    return out;
}

// The first member of that name wins. Anything that is not an object gives null, so callers can
// chain this without testing the type first.
Json* memberOf(Json& object, std::string_view name) {
    if (object.type != Json::Type::Object) return nullptr;
    for (size_t m = 0; m < object.memberNames.size(); ++m)
        if (object.memberNames[m] == name) return &object.memberValues[m];
    return nullptr;
}

// An existing member is replaced in place, which keeps the order of members; a new one goes to the
// end. memberNames and memberValues are parallel and must grow together. Don't hold the returned
// reference once another member is added to the same object, because that may move the values.
Json& setMember(Json& object, const std::string& name, Json value) {
    if (Json* existing = memberOf(object, name)) {
        *existing = std::move(value);
        return *existing;
    }
    object.memberNames.push_back(name);
    object.memberValues.push_back(std::move(value));
    return object.memberValues.back();
}

// The "(none)" text stands for an absent value in the change lines, and layer() compares against
// it, so the two must stay the same.
std::string inlineText(const Json* value) {
    if (!value) return "(none)";
    std::string out;
    appendInlineJson(out, *value);
    return out;
}

// Seconds to the millisecond, without trailing zeros: "43.2".
std::string secondsText(double seconds) {
    // Three decimals are always printed first, so stripping zeros stops at the point at the
    // latest: "43.200" becomes "43.2", and "100.000" becomes "100." and then "100".
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    // A tiny negative such as -0.0001 prints as "-0.000" and is stripped to "-0".
    if (out == "-0") out = "0";
    return out;
}

std::string timeText(float units) { return secondsText(static_cast<double>(units) * SecondsPerUnit) + "s"; }

// The whole text must be the number. from_chars ignores the locale and takes no leading space or
// plus sign, and the finite test refuses "inf" and "nan", which it would otherwise accept.
bool parseDouble(std::string_view text, double& out) {
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(out);
}

// The number at the front of text and what follows it.
bool leadingNumber(std::string_view& text, double& out) {
    // Only digits and points are collected, so signs and exponents are left out: "8bar" yields 8
    // and leaves "bar". A run such as "1.2.3" is collected whole and then refused by parseDouble.
    // text is advanced only on success.
    size_t n = 0;
    while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
    if (!n || !parseDouble(text.substr(0, n), out)) return false;
    text.remove_prefix(n);
    return true;
}

} // namespace

// Accepts one optional sign, then seconds ("14.4s"), bars, beats, or bars followed by beats. A
// bare number without a unit is refused. With position set, an unsigned bar or beat time is
// counted from the tempo's origin; a signed one is a plain length.
bool parseTimeArgument(std::string_view text, const Tempo& tempo, bool position, double& seconds, bool& relative,
                       std::string& message) {
    const std::string original(text);
    // The general message is set up front so each early return below has it. It stays set on
    // success too, so it means something only when the result is false.
    message = "'" + original + "' is not a time (14.4s, 8bar, 2beat, 8bar2beat; +/- for a length)";
    relative = false;
    double sign = 1;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        relative = true;
        sign = text[0] == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    double first = 0;
    if (!leadingNumber(text, first)) return false;
    if (text == "s") {
        seconds = sign * first;
        return true;
    }
    double bars = 0, beats = 0;
    // After "bar" the text must end or hold a number and exactly "beat", so "8bar2" is refused.
    if (text.rfind("bar", 0) == 0) {
        bars = first;
        text.remove_prefix(3);
        if (!text.empty()) {
            if (!leadingNumber(text, beats) || text != "beat") return false;
        }
    } else if (text == "beat") {
        beats = first;
    } else {
        return false;
    }
    // The form is checked before the tempo, so a misspelt time gets the general message and only a
    // well-formed bar or beat time gets this one. Seconds have already returned and need no tempo.
    if (!tempo.given) {
        message = "'" + original + "': bars and beats need the project's \"tempo\"";
        return false;
    }
    // At 120 beats per minute and 4 beats per bar, "8bar2beat" is (8 * 4 + 2) * 60 / 120 = 17
    // seconds. As a position with an origin of 0.5 seconds it becomes 17.5, while "+8bar2beat"
    // stays 17.
    const double length = (bars * tempo.beatsPerBar + beats) * 60.0 / tempo.beatsPerMinute;
    seconds = sign * length + (position && !relative ? tempo.originSeconds : 0.0);
    return true;
}

namespace {

// These names must agree with the chain in applyEdit. They also mark where an operation with an
// optional argument ends: a name missing here would be swallowed as the last argument of a
// preceding "duplicate" or "key".
const char* const operations[] = {"move", "trim", "layer", "duplicate", "delete", "split", "insert-time",
                                  "remove-time", "set", "key", "move-key", "delete-key"};

class Editor {
public:
    EditSession& session;
    Tempo tempo;
    std::string message;

    explicit Editor(EditSession& s) : session(s) {
        // A problem found in the tempo is not reported here, because times in seconds can be
        // edited without one. Code that needs bars and beats tests tempo.given instead.
        SourceProblem problem;
        readTempo(session.document, tempo, problem);
    }

    // Returns false in every case, so a caller can store the message and fail in one return
    // statement. placed() works the same way for problems at a place in the source file.
    bool usage(const std::string& what) {
        message = what;
        return false;
    }

    bool placed(const std::string& path, const std::string& what) {
        message = placeMessage(session.file, path, nameOnPath(session.document, path), what);
        return false;
    }

    void change(const std::string& line) { session.changes.push_back(line); }

    // ---- Clips ---------------------------------------------------------------

    Json* clips() {
        // A missing list is created in the document, so a project without clips behaves like one
        // with an empty list. Null means that "clips" exists but is something else.
        Json* list = memberOf(session.document, "clips");
        if (!list) list = &setMember(session.document, "clips", arrayJson());
        return list->type == Json::Type::Array ? list : nullptr;
    }

    static std::string clipPath(size_t index) { return "clips[" + std::to_string(index) + "]"; }

    // CLIP: an index or a clip's name.
    bool findClip(const std::string& reference, size_t& index) {
        Json* list = clips();
        if (!list) return usage(session.file + ": clips: not a list");
        size_t n = 0;
        const auto r = std::from_chars(reference.data(), reference.data() + reference.size(), n);
        // Text that is a whole number is taken as an index and never looked up as a name, so a
        // clip named "3" is reached only by its index. "2nd" stops before its end and goes on to
        // the name search below, where the first match wins.
        if (r.ec == std::errc() && r.ptr == reference.data() + reference.size()) {
            if (n >= list->items.size())
                return usage("clip " + reference + " does not exist (the project has " +
                             std::to_string(list->items.size()) + " clips)");
            index = n;
            return true;
        }
        for (size_t j = 0; j < list->items.size(); ++j)
            if (const Json* name = list->items[j].member("name");
                name && name->type == Json::Type::String && name->text == reference) {
                index = j;
                return true;
            }
        return usage("no clip named \"" + reference + "\"");
    }

    // The kind may be written as a name or as a number. -1 stands for a kind that is missing,
    // unknown by name or not readable as an integer.
    int32_t clipKind(const Json& clip) {
        const Json* k = clip.member("clipKind");
        if (!k) return -1;
        if (k->type == Json::Type::String) {
            for (int32_t n = 0; n < timeline::ClipKindCount; ++n)
                if (k->text == timeline::clipKindName(n)) return n;
            return -1;
        }
        int64_t v = -1;
        return timeline::readJsonInt(*k, v) == timeline::JsonNumber::Ok ? static_cast<int32_t>(v) : -1;
    }

    // Reads "start" or "end" in whichever form the source uses and gives it in timeline units. A
    // missing member is reported at the clip, an unreadable one at the member itself.
    bool clipTime(const Json& clip, size_t index, const char* which, float& units) {
        const Json* value = clip.member(which);
        if (!value) return placed(clipPath(index), std::string("has no \"") + which + "\"");
        std::string what;
        if (!sourceTimeUnits(*value, tempo, units, what)) return placed(clipPath(index) + "." + which, what);
        return true;
    }

    bool clipTimes(const Json& clip, size_t index, float& start, float& end) {
        return clipTime(clip, index, "start", start) && clipTime(clip, index, "end", end);
    }

    // The value of a new time in the form the old one had: a number stays a
    // number; a bar form stays one where the time falls on a beat; else seconds
    // to the millisecond.
    Json timeForm(const Json* old, float units) {
        // A time the clip did not have yet is written as a plain number.
        if (!old || old->type == Json::Type::Number) return numberJson(units);
        const double seconds = static_cast<double>(units) * SecondsPerUnit;
        if ((old->member("bar") || old->member("beat")) && tempo.given) {
            // On a beat up to float rounding: a time 1e-4 beats off is one the sum
            // of two rounded bar times gives, far below the millisecond.
            const double exact = (seconds - tempo.originSeconds) * tempo.beatsPerMinute / 60.0;
            // With 125 beats per minute, 4 beats per bar and the origin at 0, 14.4 seconds is 14.4
            // * 125 / 60 = 30 beats, which gives bar 7 and beat 2. Bars count from 0, as in
            // parseTimeArgument, where "7bar2beat" is 14.4 seconds again.
            const double beats = std::round(exact);
            // floor rather than truncation keeps the beat from going negative before the origin:
            // beat -1 becomes bar -1, beat 3.
            const double bar = std::floor(beats / tempo.beatsPerBar);
            const double beat = beats - bar * tempo.beatsPerBar;
            Json candidate = objectJson();
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", bar);
            setMember(candidate, "bar", numberTextJson(text));
            // A time on a bar line gets no "beat" member.
            if (beat != 0) {
                std::snprintf(text, sizeof text, "%.17g", beat);
                setMember(candidate, "beat", numberTextJson(text));
            }
            if (std::fabs(exact - beats) < 1e-4) return candidate;
        }
        Json form = objectJson();
        setMember(form, "seconds", numberTextJson(secondsText(seconds)));
        return form;
    }

    // A time that does not change keeps its text and prints no line.
    void setClipTime(Json& clip, size_t index, const char* which, float from, float to, const char* note = "") {
        // The comparison is on the bits of the two floats, so only an identical value counts as
        // unchanged. The member test still lets a missing time be written.
        if (std::bit_cast<uint32_t>(from) == std::bit_cast<uint32_t>(to) && clip.member(which)) return;
        const Json* old = clip.member(which);
        // The new value must be built before setMember runs, because old points at the very member
        // that setMember overwrites.
        Json value = timeForm(old, to);
        setMember(clip, which, std::move(value));
        change(clipPath(index) + ": " + which + " " + timeText(from) + " -> " + timeText(to) + note);
    }

    // A parameter of the clip as the source holds it: a named member, else params[i].
    Json* parameterValue(Json& clip, int32_t kind, int32_t index) {
        // The named member takes precedence over the same parameter in "params". setParameter
        // relies on this order to write where a later read will look.
        if (const timeline::ClipParameter* p = timeline::clipParameterAt(kind, index))
            if (Json* named = memberOf(clip, p->name)) return named;
        Json* params = memberOf(clip, "params");
        if (params && params->type == Json::Type::Array && static_cast<size_t>(index) < params->items.size())
            return &params->items[static_cast<size_t>(index)];
        return nullptr;
    }

    // An existing value is replaced where it stands, so a clip that uses "params" keeps using it.
    // Otherwise the parameter is added under its name, and only one without a name goes into the
    // list.
    void setParameter(Json& clip, int32_t kind, int32_t index, Json value) {
        if (Json* existing = parameterValue(clip, kind, index)) {
            *existing = std::move(value);
            return;
        }
        if (const timeline::ClipParameter* p = timeline::clipParameterAt(kind, index)) {
            setMember(clip, p->name, std::move(value));
            return;
        }
        Json* params = memberOf(clip, "params");
        if (!params) params = &setMember(clip, "params", arrayJson());
        // The gap up to the index is filled with zeros: writing index 3 into a list of one value
        // gives that value, 0, 0 and the new one. A list reaches this line only when it is too
        // short, so the resize does not cut it.
        params->items.resize(static_cast<size_t>(index) + 1, intJson(0));
        params->items[static_cast<size_t>(index)] = std::move(value);
    }

    // Cuts the clip's interpolated pairs to their values at progress `from`
    // (the new start) and `to` (the new end) of its old span.
    void cutPairs(Json& clip, float from, float to) {
        const int32_t kind = clipKind(clip);
        // A pair is a PairFrom parameter and the one at the next index, its value at the end of
        // the clip. Parameters in other roles do not run over the clip's span and stay as they
        // are.
        for (const timeline::ClipParameter& p : timeline::clipParameters(kind)) {
            if (p.role != timeline::ParameterRole::PairFrom) continue;
            // A value that the clip leaves out counts as 0.
            float a = 0, b = 0;
            if (const Json* v = parameterValue(clip, kind, p.index)) timeline::readJsonFloat(*v, a);
            if (const Json* v = parameterValue(clip, kind, p.index + 1)) timeline::readJsonFloat(*v, b);
            if (a == b) continue;
            // For a pair running from 10 to 20, moving the start to progress 0.25 gives newA = 10
            // + 10 * 0.25 = 12.5. With to at 1 the end value is 20 as before.
            const float newA = a + (b - a) * from;
            const float newB = a + (b - a) * to;
            // The side that is not cut is not rewritten, so its text in the source stays as it
            // was.
            if (from != 0.0f) setParameter(clip, kind, p.index, numberJson(newA));
            if (to != 1.0f) setParameter(clip, kind, p.index + 1, numberJson(newB));
        }
    }

    // Moves the clip's start to newStart and its end by as much (float32(old + length)).
    void shiftClip(Json& clip, size_t index, float start, float end, float length) {
        setClipTime(clip, index, "start", start, start + length);
        setClipTime(clip, index, "end", end, end + length);
    }

    // Trims one edge to `to`, keeping what stays visible.
    bool trimClip(Json& clip, size_t index, bool startEdge, float to, const char* note = "") {
        float start = 0, end = 0;
        if (!clipTimes(clip, index, start, end)) return false;
        // The test asks only that some length remains, so an edge may also move outwards. Written
        // with a negation, it refuses a NaN as well.
        if (startEdge ? !(to < end) : !(to > start))
            return usage(clipPath(index) + ": the new " + (startEdge ? "start " : "end ") + timeText(to) +
                         " leaves the clip no length (" + timeText(start) + " to " + timeText(end) + ")");
        // Progress is measured on the old span, so the pairs keep their slope. It passes 1 when
        // the end moves outwards: a clip from 10 to 20 with its end set to 25 has progress 1.5,
        // and a pair from 0 to 1 then ends at 1.5.
        const float progress = (to - start) / (end - start);
        if (startEdge) cutPairs(clip, progress, 1.0f);
        else cutPairs(clip, 0.0f, progress);
        setClipTime(clip, index, startEdge ? "start" : "end", startEdge ? start : end, to, note);
        return true;
    }

    // A name for a copy that no clip has yet.
    std::string copyName(const std::string& name) {
        Json* list = clips();
        // Counting starts at 2, so copies of "Intro" become "Intro 2" and "Intro 3". The loop ends
        // because the list is finite and some number is free.
        for (int n = 2;; ++n) {
            const std::string candidate = name + " " + std::to_string(n);
            bool taken = false;
            for (const Json& c : list->items)
                if (const Json* other = c.member("name"); other && other->text == candidate) taken = true;
            if (!taken) return candidate;
        }
    }

    size_t insertCopy(size_t index) {
        Json* list = clips();
        // The copy is taken by value before the insert, which may move the elements. Afterwards
        // the clips behind it have an index one higher, and references into the list must be
        // fetched again.
        Json copy = list->items[index];
        if (Json* name = memberOf(copy, "name"); name && name->type == Json::Type::String)
            name->text = copyName(name->text);
        list->items.insert(list->items.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(copy));
        return index + 1;
    }

    // A TIME argument as a clip time: a position, or old + length for a relative one.
    bool clipTimeArgument(const std::string& text, float old, float& out) {
        double seconds = 0;
        bool relative = false;
        std::string what;
        if (!parseTimeArgument(text, tempo, true, seconds, relative, what)) return usage(what);
        const float units = static_cast<float>(seconds / SecondsPerUnit);
        // A signed time counts from old, which the caller chooses: the clip's start for a move,
        // the trimmed edge for a trim.
        out = relative ? old + units : units;
        return true;
    }

    // Parsed as a length rather than a position, so a bar count does not pick up the tempo's
    // origin: "8bar" is eight bars long wherever the first bar begins.
    bool lengthArgument(const std::string& text, float& out) {
        double seconds = 0;
        bool relative = false;
        std::string what;
        if (!parseTimeArgument(text, tempo, false, seconds, relative, what)) return usage(what);
        if (relative || !(seconds > 0)) return usage("'" + text + "': a length is above 0, without a sign");
        out = static_cast<float>(seconds / SecondsPerUnit);
        return true;
    }

    bool positionArgument(const std::string& text, float& out) {
        double seconds = 0;
        bool relative = false;
        std::string what;
        if (!parseTimeArgument(text, tempo, true, seconds, relative, what)) return usage(what);
        if (relative) return usage("'" + text + "': a position takes no sign");
        out = static_cast<float>(seconds / SecondsPerUnit);
        return true;
    }

    bool move(const std::string& reference, const std::string& time) {
        size_t index = 0;
        float start = 0, end = 0, to = 0;
        if (!findClip(reference, index)) return false;
        Json& clip = clips()->items[index];
        if (!clipTimes(clip, index, start, end) || !clipTimeArgument(time, start, to)) return false;
        double seconds = 0;
        bool relative = false;
        std::string what;
        // Parsed again only to learn whether the time had a sign. clipTimeArgument has already
        // accepted the same text, so the result needs no test.
        parseTimeArgument(time, tempo, true, seconds, relative, what);
        // A relative move adds the same float to both ends; an absolute one moves by the difference.
        const float length = relative ? static_cast<float>(seconds / SecondsPerUnit) : to - start;
        setClipTime(clip, index, "start", start, relative ? start + length : to);
        setClipTime(clip, index, "end", end, end + length);
        return true;
    }

    bool trim(const std::string& reference, const std::string& edge, const std::string& time) {
        size_t index = 0;
        float start = 0, end = 0, to = 0;
        // The edge is checked first, so the comparisons below can treat whatever is not "start" as
        // "end".
        if (edge != "start" && edge != "end") return usage("trim: expected start or end, not '" + edge + "'");
        if (!findClip(reference, index)) return false;
        Json& clip = clips()->items[index];
        if (!clipTimes(clip, index, start, end) || !clipTimeArgument(time, edge == "start" ? start : end, to))
            return false;
        return trimClip(clip, index, edge == "start", to);
    }

    bool layer(const std::string& reference, const std::string& text) {
        size_t index = 0;
        if (!findClip(reference, index)) return false;
        int64_t n = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
        // All of the text must be a number from 0 to 9; "3x" stops early and is refused.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < 0 || n > 9)
            return usage("layer: expected a layer 0..9, not '" + text + "'");
        Json& clip = clips()->items[index];
        const std::string old = inlineText(clip.member("layer"));
        setMember(clip, "layer", intJson(n));
        // A clip without a layer is reported as moving from 0.
        change(clipPath(index) + ": layer " + (old == "(none)" ? "0" : old) + " -> " + std::to_string(n));
        return true;
    }

    bool duplicate(const std::string& reference, const std::string* time) {
        size_t index = 0;
        float start = 0, end = 0;
        if (!findClip(reference, index)) return false;
        if (!clipTimes(clips()->items[index], index, start, end)) return false;
        // Without a time the copy follows its original directly: a clip from 4 to 6 gets a copy
        // from 6 to 8. A signed time counts from the original's start, not its end.
        float to = end;
        if (time && !clipTimeArgument(*time, start, to)) return false;
        // The copy is made only after the time has been accepted, so a bad time leaves the list as
        // it was.
        const size_t copy = insertCopy(index);
        change(clipPath(copy) + ": duplicate of " + clipPath(index));
        shiftClip(clips()->items[copy], copy, start, end, to - start);
        return true;
    }

    bool remove(const std::string& reference) {
        size_t index = 0;
        if (!findClip(reference, index)) return false;
        Json* list = clips();
        float start = 0, end = 0;
        // The result is not tested on purpose of the output only: the times serve the change line,
        // and a clip whose times cannot be read can still be deleted.
        clipTimes(list->items[index], index, start, end);
        change(clipPath(index) + ": deleted (" + timeText(start) + " to " + timeText(end) + ")");
        list->items.erase(list->items.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }

    bool split(const std::string& reference, const std::string& time) {
        size_t index = 0;
        float start = 0, end = 0, at = 0;
        if (!findClip(reference, index)) return false;
        if (!clipTimes(clips()->items[index], index, start, end) || !clipTimeArgument(time, start, at)) return false;
        // The cut must lie strictly inside, so both parts keep some length and both trims below
        // pass their own check.
        if (!(start < at && at < end))
            return usage(clipPath(index) + ": " + timeText(at) + " is not inside the clip (" + timeText(start) +
                         " to " + timeText(end) + ")");
        // Copying before either trim gives both parts the full old span, so they compute the same
        // value at the cut. A clip from 0 to 8 with a pair from 0 to 1, split at 2, becomes one
        // part running from 0 to 0.25 and another from 0.25 to 1.
        const size_t second = insertCopy(index);
        change(clipPath(second) + ": second part of " + clipPath(index));
        // The elements are fetched from the list again, because the insert may have moved them.
        return trimClip(clips()->items[index], index, false, at) &&
               trimClip(clips()->items[second], second, true, at);
    }

    // ---- Time ----------------------------------------------------------------

    bool insertTime(const std::string& atText, const std::string& lengthText) {
        float at = 0, length = 0;
        if (!positionArgument(atText, at) || !lengthArgument(lengthText, length)) return false;
        Json* list = clips();
        for (size_t j = 0; j < list->items.size(); ++j) {
            Json& clip = list->items[j];
            float start = 0, end = 0;
            if (!clipTimes(clip, j, start, end)) return false;
            // Inserting 4 at 10 moves a clip from 10 to 12 to 14 to 16, stretches one from 8 to 12
            // to 8 to 16, and leaves one from 6 to 10 alone, since it ends where the gap begins.
            if (start >= at) {
                shiftClip(clip, j, start, end, length);
            } else if (at < end) {
                // Only the end moves and the pairs are not cut, so their values run over the
                // longer span.
                setClipTime(clip, j, "end", end, end + length, " (stretched)");
            }
        }
        return true;
    }

    bool removeTime(const std::string& atText, const std::string& lengthText) {
        float at = 0, length = 0;
        if (!positionArgument(atText, at) || !lengthArgument(lengthText, length)) return false;
        // The removed span is at to until. The cases below are tested in order, and the later ones
        // rely on the earlier ones having caught clips wholly behind or inside it.
        const float until = at + length;
        Json* list = clips();
        std::vector<size_t> deleted;
        for (size_t j = 0; j < list->items.size(); ++j) {
            Json& clip = list->items[j];
            float start = 0, end = 0;
            if (!clipTimes(clip, j, start, end)) return false;
            if (start >= until) {
                // Taking 4 out at 10 removes the span from 10 to 14, so a clip from 16 to 20 moves
                // to 12 to 16.
                shiftClip(clip, j, start, end, -length);
            } else if (start >= at && end <= until) {
                change(clipPath(j) + ": deleted (" + timeText(start) + " to " + timeText(end) + ")");
                // The clip is only noted here. Erasing it now would shift the indices that the
                // loop and the change lines use.
                deleted.push_back(j);
            } else if (start < at && end > until) {
                // The clip reaches past both sides, so it shrinks by the whole length, from 8 to
                // 20 down to 8 to 16. Its pairs keep both values and run over the shorter span.
                setClipTime(clip, j, "end", end, end - length);
            } else if (start < at && end > at) {
                // The clip loses its tail: one from 8 to 12 ends at 10, with its pairs cut there.
                if (!trimClip(clip, j, false, at)) return false;
            } else if (start >= at && start < until) {
                // The clip loses its head. One from 12 to 20 is first trimmed to 14 to 20, which
                // cuts its pairs at the right progress, and then moved back to 10 to 16.
                if (!trimClip(clip, j, true, until)) return false;
                float trimmedStart = 0, trimmedEnd = 0;
                // The times are read back because trimClip stores them in the source's own form,
                // which may round to the millisecond.
                if (!clipTimes(clip, j, trimmedStart, trimmedEnd)) return false;
                shiftClip(clip, j, trimmedStart, trimmedEnd, -length);
            }
        }
        // The indices were collected in rising order, so erasing from the back keeps the remaining
        // ones valid.
        for (size_t k = deleted.size(); k-- > 0;)
            list->items.erase(list->items.begin() + static_cast<std::ptrdiff_t>(deleted[k]));
        return true;
    }

    // ---- Paths and values ----------------------------------------------------

    struct Step {
        bool isIndex = false;
        size_t index = 0;
        bool byName = false; // ["name"]
        std::string name;    // member name, or the element's name
    };

    // Splits a path without looking at the document. clips["Intro"].tracks.rotY gives the member
    // clips, the element named Intro, and the members tracks and rotY. Points only separate the
    // steps.
    bool parsePath(const std::string& path, std::vector<Step>& steps) {
        size_t i = 0;
        while (i < path.size()) {
            if (path[i] == '.') {
                ++i;
                continue;
            }
            Step step;
            if (path[i] == '[') {
                if (i + 1 < path.size() && path[i + 1] == '"') {
                    // The name ends at the first quote followed by a bracket, so it may contain
                    // points and single brackets.
                    const size_t close = path.find("\"]", i + 2);
                    if (close == std::string::npos) return usage("'" + path + "': unclosed [\"name\"]");
                    step.byName = true;
                    step.name = path.substr(i + 2, close - i - 2);
                    i = close + 2;
                } else {
                    const size_t close = path.find(']', i);
                    if (close == std::string::npos) return usage("'" + path + "': unclosed [index]");
                    const auto r = std::from_chars(path.data() + i + 1, path.data() + close, step.index);
                    // Both tests are needed: for "[]" the pointer already stands at the closing
                    // bracket, and only the error code shows that no number was read.
                    if (r.ptr != path.data() + close || r.ec != std::errc())
                        return usage("'" + path + "': expected [index] or [\"name\"]");
                    step.isIndex = true;
                    i = close + 1;
                }
            } else {
                size_t end = i;
                while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
                step.name = path.substr(i, end - i);
                i = end;
            }
            steps.push_back(step);
        }
        if (steps.empty()) return usage("expected a PATH such as clips[2].fogEnd");
        return true;
    }

    // Walks to the value the path names, creating "tracks" tables and tracks
    // the source leaves out. The last step is left to the caller: parent and
    // last are set, and printed is the path with indices.
    bool walk(const std::string& path, Json*& parent, Step& last, std::string& printed) {
        std::vector<Step> steps;
        if (!parsePath(path, steps)) return false;
        Json* at = &session.document;
        printed.clear();
        // The loop stops one step short, because the last value may not exist yet and the caller
        // decides whether to replace, create or refuse it.
        for (size_t k = 0; k + 1 < steps.size(); ++k) {
            const Step& s = steps[k];
            if (s.isIndex || s.byName) {
                if (at->type != Json::Type::Array) return usage("'" + path + "': " + printed + " is not a list");
                size_t index = s.index;
                if (s.byName) {
                    index = at->items.size();
                    for (size_t j = 0; j < at->items.size(); ++j)
                        if (const Json* n = at->items[j].member("name"); n && n->text == s.name) index = j;
                    if (index == at->items.size())
                        return usage("'" + path + "': " + printed + " has no element named \"" + s.name + "\"");
                }
                if (index >= at->items.size())
                    return usage("'" + path + "': " + printed + " has " + std::to_string(at->items.size()) +
                                 " elements");
                at = &at->items[index];
                // A name is printed as the index it resolved to, so change lines read the same
                // whichever way the clip was given.
                printed += "[" + std::to_string(index) + "]";
            } else {
                if (at->type != Json::Type::Object)
                    return usage("'" + path + "': " + (printed.empty() ? "the document" : printed) +
                                 " is not an object");
                Json* next = memberOf(*at, s.name);
                const bool table = s.name == "tracks" || s.name == "view" || s.name == "light";
                const bool track = !printed.empty() && (printed.ends_with(".tracks") || printed.ends_with(".view") ||
                                                        printed.ends_with(".light"));
                // For clips[0].tracks.rotY.mode on a clip without tracks, "tracks" is created as a
                // table and then "rotY", because the path so far ends in ".tracks". A missing
                // member elsewhere is reported, so a misspelt name does not create a new object.
                if (!next && (table || track)) next = &setMember(*at, s.name, objectJson());
                if (!next) return usage("'" + path + "': " + (printed.empty() ? "the document" : printed) +
                                        " has no member \"" + s.name + "\"");
                at = next;
                printed += (printed.empty() ? "" : ".") + s.name;
            }
        }
        parent = at;
        last = steps.back();
        return true;
    }

    // A VALUE argument: JSON when it reads as JSON, a number in any float
    // notation, else a string.
    static Json valueArgument(const std::string& text) {
        Json value;
        std::string error;
        // JSON is tried first, so true, lists and quoted strings keep their types. A bare word
        // such as Oscillate fails both attempts and becomes a string without the user having to
        // quote it.
        if (timeline::parseJson(text, value, error)) return value;
        float f = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), f);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return numberJson(f);
        // Starts again from an empty value, so nothing that the failed parse may have put there
        // remains.
        value = Json{};
        value.type = Json::Type::String;
        value.text = text;
        return value;
    }

    // The clip a path's parent is, with its index; false when it is not one.
    bool isClip(const Json* parent, size_t& index) {
        Json* list = memberOf(session.document, "clips");
        if (!list || list->type != Json::Type::Array) return false;
        for (size_t j = 0; j < list->items.size(); ++j)
            if (&list->items[j] == parent) {
                index = j;
                return true;
            }
        return false;
    }

    bool set(const std::string& path, const std::string& text) {
        Json* parent = nullptr;
        Step last;
        std::string printed;
        if (!walk(path, parent, last, printed)) return false;
        if (last.isIndex || last.byName) {
            // An index as the last step replaces an element that exists; it does not append one.
            // Elements chosen by name are accepted only earlier in a path.
            if (parent->type != Json::Type::Array || last.byName || last.index >= parent->items.size())
                return usage("'" + path + "': no such element to set");
            const std::string at = printed + "[" + std::to_string(last.index) + "]";
            Json value = valueArgument(text);
            // The line is made before the assignment, while the old value is still there to print
            // and the new one has not been moved from.
            change(at + ": " + inlineText(&parent->items[last.index]) + " -> " + inlineText(&value));
            parent->items[last.index] = std::move(value);
            return true;
        }
        if (parent->type != Json::Type::Object)
            return usage("'" + path + "': " + (printed.empty() ? "the document" : printed) + " is not an object");
        const std::string at = (printed.empty() ? "" : printed + ".") + last.name;
        size_t clipIndex = 0;
        if (isClip(parent, clipIndex)) {
            // A clip's times go through the time parser instead of valueArgument, so "8bar" and
            // "+1beat" work here and the old form is kept. The pairs are not cut, unlike in trim.
            if (last.name == "start" || last.name == "end") {
                float old = 0, to = 0;
                if (!clipTime(*parent, clipIndex, last.name.c_str(), old) || !clipTimeArgument(text, old, to))
                    return false;
                setClipTime(*parent, clipIndex, last.name.c_str(), old, to);
                return true;
            }
            const int32_t kind = clipKind(*parent);
            // A known parameter goes through setParameter, so it is changed inside "params" if the
            // clip holds it there, instead of gaining a second value under its name.
            if (const timeline::ClipParameter* p = timeline::findClipParameter(kind, last.name)) {
                Json value = valueArgument(text);
                change(at + ": " + inlineText(parameterValue(*parent, kind, p->index)) + " -> " + inlineText(&value));
                setParameter(*parent, kind, p->index, std::move(value));
                return true;
            }
        }
        Json value = valueArgument(text);
        change(at + ": " + inlineText(memberOf(*parent, last.name)) + " -> " + inlineText(&value));
        setMember(*parent, last.name, std::move(value));
        return true;
    }

    // ---- Keys ----------------------------------------------------------------

    bool trackAt(const std::string& path, Json*& track, std::string& printed) {
        Json* parent = nullptr;
        Step last;
        if (!walk(path, parent, last, printed)) return false;
        if (last.isIndex || last.byName || parent->type != Json::Type::Object)
            return usage("'" + path + "': expected the path of a track (…tracks.rotY)");
        track = memberOf(*parent, last.name);
        const bool inTable =
            printed.ends_with("tracks") || printed.ends_with("view") || printed.ends_with("light");
        // A track missing from a table is created empty, so the first key can be set on it.
        // Outside these tables a missing member is an error.
        if (!track && inTable) track = &setMember(*parent, last.name, objectJson());
        if (!track || track->type != Json::Type::Object) return usage("'" + path + "': not a track");
        printed += "." + last.name;
        return true;
    }

    // The mode may be written as its name or as the number 2. A track without a mode is not an
    // Oscillate track. The answer decides whether its keys are handled singly or in pairs.
    static bool oscillating(const Json& track) {
        const Json* mode = track.member("mode");
        if (!mode) return false;
        if (mode->type == Json::Type::String) return mode->text == "Oscillate";
        return mode->text == "2";
    }

    static float keyTime(const Json& key) {
        // A key that is malformed gets NaN as its time. NaN compares false with everything, so
        // keysAt does not find such a key and sortedPosition stops in front of it.
        float t = std::numeric_limits<float>::quiet_NaN();
        if (key.type == Json::Type::Array && !key.items.empty()) timeline::readJsonFloat(key.items[0], t);
        return t;
    }

    bool keyTimeArgument(const std::string& text, float& out) {
        double v = 0;
        if (!parseDouble(text, v)) return usage("'" + text + "': a key time is a number (the track's 0..1 position)");
        out = static_cast<float>(v);
        return true;
    }

    Json& keysOf(Json& track) {
        Json* keys = memberOf(track, "keys");
        if (!keys) keys = &setMember(track, "keys", arrayJson());
        return *keys;
    }

    // The keys (pairs on an Oscillate track: their first index) at time t.
    std::vector<size_t> keysAt(const Json& keys, float t, bool pairs) {
        std::vector<size_t> found;
        // On an Oscillate track the pairs begin at even indices, and only the first key of each is
        // compared. The match is exact on floats, so a time must round to the same float as the
        // stored one.
        for (size_t k = 0; k < keys.items.size(); k += pairs ? 2 : 1)
            if (keyTime(keys.items[k]) == t) found.push_back(k);
        return found;
    }

    // Finding no key is not a failure: the result is true with exists false, and index is left
    // alone. key() then adds one, while moveKey and deleteKey refuse. Two keys at the same time
    // are refused, since the time alone cannot tell which is meant.
    bool singleKey(const Json& keys, float t, bool pairs, const std::string& at, size_t& index, bool& exists) {
        const std::vector<size_t> found = keysAt(keys, t, pairs);
        exists = !found.empty();
        if (found.size() > 1)
            return usage(at + ": keys[" + std::to_string(found[0]) + "] and keys[" + std::to_string(found[1]) +
                         "] are both at " + std::to_string(t) + "; say which with set");
        if (exists) index = found[0];
        return true;
    }

    static Json keyJson(float t, const Json& value) {
        Json key = arrayJson();
        key.items = {numberJson(t), value};
        return key;
    }

    size_t sortedPosition(const Json& keys, float t, bool pairs) {
        // Goes past keys at the same time, so a new one lands behind them: among keys at 0, 0.5
        // and 1, a time of 0.5 gives position 2. This expects the keys to be in rising order
        // already.
        size_t k = 0;
        while (k < keys.items.size() && keyTime(keys.items[k]) <= t) k += pairs ? 2 : 1;
        // Steps of two can pass the end of a list with an odd count, so the result is held to its
        // size.
        return std::min(k, keys.items.size());
    }

    bool key(const std::string& path, const std::string& timeText_, const std::vector<std::string>& values) {
        Json* track = nullptr;
        std::string printed;
        float t = 0;
        if (!trackAt(path, track, printed) || !keyTimeArgument(timeText_, t)) return false;
        const bool pairs = oscillating(*track);
        if (values.size() != (pairs ? 2u : 1u))
            return usage(printed + (pairs ? ": an Oscillate track takes key PATH TIME CENTRE SWING"
                                          : ": key PATH TIME VALUE"));
        // A track without "keys" holds its reset key, which the first key replaces.
        Json& keys = keysOf(*track);
        if (keys.type != Json::Type::Array) return usage(printed + ".keys: not a list");
        size_t index = 0;
        bool exists = false;
        if (!singleKey(keys, t, pairs, printed, index, exists)) return false;
        // All values are checked before a key is touched, so a bad second value of a pair does not
        // leave the first one already changed.
        std::vector<Json> given;
        for (const std::string& v : values) {
            Json value = valueArgument(v);
            float check = 0;
            if (timeline::readJsonFloat(value, check) != timeline::JsonNumber::Ok)
                return usage("'" + v + "': a key value is a number");
            given.push_back(value);
        }
        if (exists) {
            for (size_t p = 0; p < given.size(); ++p) {
                Json& key = keys.items[index + p];
                const Json* old = key.items.size() > 1 ? &key.items[1] : nullptr;
                change(printed + ".keys[" + std::to_string(index + p) + "]: " + inlineText(old) + " -> " +
                       inlineText(&given[p]));
                // Only the value is replaced. The key keeps its time and whatever follows the
                // value.
                if (key.items.size() > 1) key.items[1] = given[p];
            }
            return true;
        }
        // A pair counts as two keys against the limit. Replacing a value has returned above, so a
        // full track can still be edited.
        if (keys.items.size() + given.size() > static_cast<size_t>(tracks::MaxTrackKeys))
            return usage(printed + ": a track holds at most " + std::to_string(tracks::MaxTrackKeys) + " keys");
        const size_t at = sortedPosition(keys, t, pairs);
        for (size_t p = 0; p < given.size(); ++p) {
            // The position is found once and the values go in side by side, centre before swing
            // and both at time t, which keeps the pair together at an even index when the list is
            // made of whole pairs.
            keys.items.insert(keys.items.begin() + static_cast<std::ptrdiff_t>(at + p), keyJson(t, given[p]));
            change(printed + ".keys[" + std::to_string(at + p) + "]: added [" + secondsText(t) + ", " +
                   inlineText(&given[p]) + "]");
        }
        return true;
    }

    bool moveKey(const std::string& path, const std::string& fromText, const std::string& toText) {
        Json* track = nullptr;
        std::string printed;
        float from = 0, to = 0;
        if (!trackAt(path, track, printed) || !keyTimeArgument(fromText, from) || !keyTimeArgument(toText, to))
            return false;
        const bool pairs = oscillating(*track);
        Json* keys = memberOf(*track, "keys");
        size_t index = 0;
        bool exists = false;
        if (!keys || keys->type != Json::Type::Array) return usage(printed + ": no key at " + fromText);
        if (!singleKey(*keys, from, pairs, printed, index, exists)) return false;
        if (!exists) return usage(printed + ": no key at " + fromText);
        // Moving a key onto its own time is allowed; without the first test it would collide with
        // itself.
        if (from != to && !keysAt(*keys, to, pairs).empty()) return usage(printed + ": a key is already at " + toText);
        const size_t count = pairs ? 2 : 1;
        std::vector<Json> moved(keys->items.begin() + static_cast<std::ptrdiff_t>(index),
                                keys->items.begin() + static_cast<std::ptrdiff_t>(std::min(index + count, keys->items.size())));
        // The keys are taken out before the new position is searched, so at is already the final
        // index. With keys at 0, 0.5 and 1, moving the first to 0.7 leaves 0.5 and 1, gives
        // position 1, and prints "now keys[1]".
        keys->items.erase(keys->items.begin() + static_cast<std::ptrdiff_t>(index),
                          keys->items.begin() + static_cast<std::ptrdiff_t>(index + moved.size()));
        for (Json& k : moved)
            if (!k.items.empty()) k.items[0] = numberJson(to);
        const size_t at = sortedPosition(*keys, to, pairs);
        keys->items.insert(keys->items.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
        change(printed + ".keys[" + std::to_string(index) + "]: time " + secondsText(from) + " -> " +
               secondsText(to) + (at != index ? " (now keys[" + std::to_string(at) + "])" : ""));
        return true;
    }

    bool deleteKey(const std::string& path, const std::string& timeText_) {
        Json* track = nullptr;
        std::string printed;
        float t = 0;
        if (!trackAt(path, track, printed) || !keyTimeArgument(timeText_, t)) return false;
        const bool pairs = oscillating(*track);
        Json* keys = memberOf(*track, "keys");
        size_t index = 0;
        bool exists = false;
        if (!keys || keys->type != Json::Type::Array) return usage(printed + ": no key at " + timeText_);
        if (!singleKey(*keys, t, pairs, printed, index, exists)) return false;
        if (!exists) return usage(printed + ": no key at " + timeText_);
        const size_t count = std::min(pairs ? size_t{2} : size_t{1}, keys->items.size() - index);
        // The lines are written before the erase, while the values still exist, and they show the
        // indices from before the deletion.
        for (size_t p = 0; p < count; ++p)
            change(printed + ".keys[" + std::to_string(index + p) + "]: deleted " + inlineText(&keys->items[index + p]));
        keys->items.erase(keys->items.begin() + static_cast<std::ptrdiff_t>(index),
                          keys->items.begin() + static_cast<std::ptrdiff_t>(index + count));
        return true;
    }
};

} // namespace

// The match is exact and case-sensitive.
bool isEditOperation(std::string_view name) {
    for (const char* op : operations)
        if (name == op) return true;
    return false;
}

// Runs the operation named by args[at], which must exist. Once its arguments are taken, at points
// to the next operation: for move 0 +2s delete 1 it goes from 0 to 3. It advances before the edit
// runs, so it has moved even when the edit itself fails.
EditResult applyEdit(EditSession& session, const std::vector<std::string>& args, size_t& at, std::string& message) {
    Editor editor(session);
    const std::string op = args[at];
    // The arguments an operation takes; an optional one is taken unless it is the next operation.
    auto take = [&](size_t count, std::vector<std::string>& out) {
        // Too few arguments leave at where it was, and the && in the chain below then skips the
        // edit.
        if (at + count >= args.size()) {
            message = op + ": expected " + std::to_string(count) + " arguments after it";
            return false;
        }
        out.assign(args.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   args.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
        at += 1 + count;
        return true;
    };
    std::vector<std::string> a;
    bool ok = false;
    if (op == "move") ok = take(2, a) && editor.move(a[0], a[1]);
    else if (op == "trim") ok = take(3, a) && editor.trim(a[0], a[1], a[2]);
    else if (op == "layer") ok = take(2, a) && editor.layer(a[0], a[1]);
    else if (op == "duplicate") {
        // In duplicate 0 delete 1 the second word after "duplicate" is an operation, so only the
        // clip is taken. In duplicate 0 8bar it is not, and it becomes the time.
        const bool withTime = at + 2 < args.size() && !isEditOperation(args[at + 2]);
        ok = take(withTime ? 2 : 1, a) && editor.duplicate(a[0], withTime ? &a[1] : nullptr);
    } else if (op == "delete") ok = take(1, a) && editor.remove(a[0]);
    else if (op == "split") ok = take(2, a) && editor.split(a[0], a[1]);
    else if (op == "insert-time") ok = take(2, a) && editor.insertTime(a[0], a[1]);
    else if (op == "remove-time") ok = take(2, a) && editor.removeTime(a[0], a[1]);
    else if (op == "set") ok = take(2, a) && editor.set(a[0], a[1]);
    else if (op == "key") {
        // CENTRE SWING on an Oscillate track: a fourth argument unless it is the next operation.
        const bool pair = at + 4 < args.size() && !isEditOperation(args[at + 4]);
        // The count is settled here from the words alone, without looking at the track. key() then
        // compares it with the track's mode and refuses a missing or extra value.
        ok = take(pair ? 4 : 3, a) && editor.key(a[0], a[1], std::vector<std::string>(a.begin() + 2, a.end()));
    } else if (op == "move-key") ok = take(3, a) && editor.moveKey(a[0], a[1], a[2]);
    else if (op == "delete-key") ok = take(2, a) && editor.deleteKey(a[0], a[1]);
    else {
        message = "unknown operation '" + op + "'";
        return EditResult::Usage;
    }
    if (ok) return EditResult::Done;
    // A shortage of arguments has already put its text in message, and the editor's own message is
    // used otherwise.
    if (message.empty()) message = editor.message;
    return EditResult::Usage;
}

} // namespace editor
