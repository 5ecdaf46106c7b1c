// app/command_line: option parsing from one table, no side effects.
#include "app/command_line.h"

#include "app/downsample.h"
#include "app/frame_size.h"
#include "app/video_export.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

namespace app {

namespace {

// ---- Values -----------------------------------------------------------------

enum class Check { Ok, Syntax, TooSmall, TooLarge };

// Digits only (a sign for negative ranges): no spaces, no '+', no hex. A
// number of digits too large for a long is out of range, not a syntax error.
Check checkInt(const char* text, long minimum, long maximum, long& value) {
    if (!text) return Check::Syntax;
    // A minus sign is accepted only when the range reaches below zero. With a minimum of 0, "-5"
    // fails the digit test below and is reported as Syntax, not as TooSmall.
    const bool negative = minimum < 0 && text[0] == '-';
    const char* digits = negative ? text + 1 : text;
    // strtol would itself skip leading spaces and take a '+', so the first character is tested
    // beforehand. A lone "-" stops here too, because its next character is the terminator.
    if (!std::isdigit(static_cast<unsigned char>(digits[0]))) return Check::Syntax;
    // strtol sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would turn a good number into a range error.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // Trailing characters are tested before the range, so a huge number followed by letters is a
    // syntax error.
    if (*end != '\0') return Check::Syntax;
    if (errno == ERANGE) return negative ? Check::TooSmall : Check::TooLarge;
    if (value < minimum) return Check::TooSmall;
    if (value > maximum) return Check::TooLarge;
    return Check::Ok;
}

// Splits at the first 'x' and checks both halves as integers, so "1280x720" gives 1280 and 720,
// while "1280x720x2" fails because "720x2" is no number. The width and height of the caller change
// only on Ok.
Check checkMode(const char* text, int& width, int& height) {
    if (!text) return Check::Syntax;
    const char* x = std::strchr(text, 'x');
    if (!x || x == text) return Check::Syntax;
    // checkInt needs a string that ends after its digits, so the width is copied out; the height
    // already runs to the end of the text.
    const std::string widthText(text, x);
    long w = 0, h = 0;
    const Check cw = checkInt(widthText.c_str(), 1, MaxFrameSide, w);
    const Check ch = checkInt(x + 1, 1, MaxFrameSide, h);
    // One result stands for both sides: bad syntax on either comes first, then too large, then too
    // small. "0x" followed by a number over MaxFrameSide is therefore reported as TooLarge.
    if (cw == Check::Syntax || ch == Check::Syntax) return Check::Syntax;
    if (cw == Check::TooLarge || ch == Check::TooLarge) return Check::TooLarge;
    if (cw == Check::TooSmall || ch == Check::TooSmall) return Check::TooSmall;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return Check::Ok;
}

// Seconds of music, as --at, --from and --to take them.
Check checkSeconds(const char* text, double& seconds) {
    // strtod skips leading white space, so that is refused here, along with null and empty text.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return Check::Syntax;
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    // Text without any number leaves end at its start and fails the first test. strtod also reads
    // "inf" and "nan" and returns infinity for "1e999"; the finite test refuses these, and without
    // it a NaN would pass both range comparisons below.
    if (*end != '\0' || !std::isfinite(seconds)) return Check::Syntax;
    if (seconds > MaxOptionSeconds) return Check::TooLarge;
    if (seconds < -MaxOptionSeconds) return Check::TooSmall;
    return Check::Ok;
}

// Reads up to 12 digits' worth; more saturate (the value is out of range then anyway).
const char* readDigits(const char* p, int64_t& value, int& count) {
    value = 0;
    count = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++count)
        value = value < 1000000000000 ? value * 10 + (*p - '0') : value;
    return p;
}

// "60", "29.97" or "30000/1001", reduced to lowest terms.
Check checkFrameRate(const char* text, FrameRate& rate) {
    if (!text) return Check::Syntax;
    // The defaults make a whole number a ratio over 1: "60" leaves den at 1 and becomes 60/1.
    int64_t num = 0, den = 1, part = 0;
    int digits = 0;
    const char* p = readDigits(text, num, digits);
    if (digits == 0) return Check::Syntax;
    if (*p == '.') {
        p = readDigits(p + 1, part, digits);
        if (digits == 0 || digits > MaxRateDecimals) return Check::Syntax;
        // Each decimal scales den by ten, and part holds the decimals as an integer. "29.97" has
        // part 97 and two digits, so den is 100 and num becomes 29 * 100 + 97 = 2997.
        for (int i = 0; i < digits; ++i) den *= 10;
        // readDigits can return slightly more than 1000000000000, so num is capped before it is
        // multiplied by den; such a rate is too large either way.
        num = std::min<int64_t>(num, 1000000000000) * den + part;
    } else if (*p == '/') {
        p = readDigits(p + 1, den, digits);
        // A zero denominator has to be refused before the division by the common divisor below.
        if (digits == 0 || den == 0) return Check::Syntax;
    }
    if (*p != '\0') return Check::Syntax;
    // Reducing first makes equal rates store the same pair: "59.940" is 59940/1000, the divisor is
    // 20, and the result is 2997/50. The smaller numbers also have a better chance of fitting 32
    // bits.
    const int64_t divisor = num == 0 ? den : std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    // The limits are compared by cross-multiplying, so no rounding is involved: num < den means
    // less than one frame per second.
    if (num < den) return Check::TooSmall;
    if (num > static_cast<int64_t>(MaxFrameRate) * den) return Check::TooLarge;
    // "30000000001/1000000000" is about 30 frames per second and passes both limits, but its
    // numerator does not fit int32_t even in lowest terms.
    if (num > INT32_MAX || den > INT32_MAX) return Check::Syntax; // in range, but no exact ratio of ours
    rate.num = static_cast<int32_t>(num);
    rate.den = static_cast<int32_t>(den);
    return Check::Ok;
}

// Writes the reason for a failed check; the texts name the limit that was passed.
bool explain(Check check, char* reason, size_t capacity, const char* syntax, const char* tooSmall,
             const char* tooLarge) {
    // Ok has no text of its own and falls through to tooLarge, so reason is filled even on
    // success. It has meaning only when the result is false.
    const char* text = check == Check::Syntax ? syntax : check == Check::TooSmall ? tooSmall : tooLarge;
    std::snprintf(reason, capacity, "%s", text);
    return check == Check::Ok;
}

// Refuses the empty value that "--out=" or an empty argument gives. The value must not be null,
// which parseCommandLine ensures for options that take an argument.
bool needsText(const char* value, char* reason, size_t capacity, const char* what) {
    if (*value) return true;
    std::snprintf(reason, capacity, "expected %s", what);
    return false;
}

// ---- Handlers -----------------------------------------------------------------

bool applyMode(int& width, int& height, const char* value, char* reason, size_t capacity) {
    char small[48], large[48];
    std::snprintf(small, sizeof small, "at least 1 on a side");
    std::snprintf(large, sizeof large, "at most %d on a side", MaxFrameSide);
    return explain(checkMode(value, width, height), reason, capacity, "expected WIDTHxHEIGHT, e.g. 1280x720", small,
                   large);
}

bool applySeconds(double& seconds, bool& given, const char* value, char* reason, size_t capacity) {
    char small[48], large[48];
    std::snprintf(small, sizeof small, "at least %.0f seconds", -MaxOptionSeconds);
    std::snprintf(large, sizeof large, "at most %.0f seconds", MaxOptionSeconds);
    // Set even when the value is then refused, which does no harm because a failed handler ends
    // the parse. The flag is what tells an explicit 0 from the default.
    given = true;
    return explain(checkSeconds(value, seconds), reason, capacity, "expected a number of seconds", small, large);
}

// "FROM:TO" in seconds of music, 0 <= FROM < TO.
bool applyLoop(CommandLine& o, const char* value, char* reason, size_t capacity) {
    const char* colon = std::strchr(value, ':');
    char from[64];
    // Without a colon n takes the buffer's size, so the missing colon and a FROM of 64 characters
    // or more are caught by the same test. For "12:18.5" n is 2 and from becomes "12".
    const size_t n = colon ? static_cast<size_t>(colon - value) : sizeof from;
    if (n < sizeof from) {
        std::memcpy(from, value, n);
        from[n] = '\0';
    }
    // The size test must stay first: it keeps an unfilled buffer and a null colon away from
    // checkSeconds. Only Syntax is refused here; values out of range have been stored and are left
    // to the next test, whose message gives the whole rule.
    if (n >= sizeof from || checkSeconds(from, o.loopFromSeconds) == Check::Syntax ||
        checkSeconds(colon + 1, o.loopToSeconds) == Check::Syntax) {
        std::snprintf(reason, capacity, "expected FROM:TO in seconds, e.g. 12:18.5");
        return false;
    }
    // FROM needs no upper limit of its own, since it must be less than TO and TO is limited. Equal
    // ends are refused because the loop would be empty.
    if (!(o.loopFromSeconds >= 0.0 && o.loopToSeconds > o.loopFromSeconds && o.loopToSeconds <= MaxOptionSeconds)) {
        std::snprintf(reason, capacity, "expected 0 <= FROM < TO <= %.0f seconds", MaxOptionSeconds);
        return false;
    }
    o.loopGiven = true;
    return true;
}

// ---- The table ----------------------------------------------------------------

// Where an option applies is checked once the whole command line is read; a
// handler only stores its value.
constexpr OptionSpec optionTable[] = {
    {"help", 'h', nullptr, "show this text", RunAny,
     [](CommandLine& o, const char*, char*, size_t) { return o.help = true; }},
    {"version", 'V', nullptr, "show the version", RunAny,
     [](CommandLine& o, const char*, char*, size_t) { return o.version = true; }},
    {"data", 0, "DIR", "the production root, the folder that holds data/", RunAny,
     [](CommandLine& o, const char* v, char* r, size_t n) { o.dataDir = v; return needsText(v, r, n, "a folder"); }},
    {"mode", 0, "WxH", "display size, e.g. 1280x720 (skips the dialog)", RunPlay | RunHeadless,
     [](CommandLine& o, const char* v, char* r, size_t n) { return applyMode(o.width, o.height, v, r, n); }},
    {"windowed", 0, nullptr, "play in a window (skips the dialog)", RunPlay,
     [](CommandLine& o, const char*, char*, size_t) { return o.windowed = true; }},
    {"fullscreen", 0, nullptr, "play full screen, switching the display mode (skips the dialog)", RunPlay,
     [](CommandLine& o, const char*, char*, size_t) { return o.fullscreen = true; }},
    {"watch", 0, nullptr, "reload the production whenever a file it loaded is saved", RunPlay,
     [](CommandLine& o, const char*, char*, size_t) { return o.watch = true; }},
    {"sources", 0, "SRC", "edit the sources ROOT was built from (F2 shows the timeline)", RunPlay,
     [](CommandLine& o, const char* v, char* r, size_t n) { o.sourcesDir = v; return needsText(v, r, n, "a folder"); }},
    {"headless", 0, nullptr, "render one frame without a display: needs --out", RunHeadless,
     [](CommandLine& o, const char*, char*, size_t) { return o.headless = true; }},
    {"at", 0, "SECONDS", "music position of the frame, or where playing starts (default 0)", RunPlay | RunHeadless,
     [](CommandLine& o, const char* v, char* r, size_t n) { return applySeconds(o.atSeconds, o.atGiven, v, r, n); }},
    {"out", 0, "FILE.png", "write the frame there", RunHeadless,
     [](CommandLine& o, const char* v, char* r, size_t n) { o.outPath = v; return needsText(v, r, n, "a file name"); }},
    {"audio-offset", 0, "MS", "the sound reaches you MS later than the device says", RunAny,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         char small[48], large[48];
         std::snprintf(small, sizeof small, "at least %d milliseconds", MinAudioOffsetMs);
         std::snprintf(large, sizeof large, "at most %d milliseconds", MaxAudioOffsetMs);
         long ms = 0;
         o.audioOffsetGiven = true;
         const bool ok = explain(checkInt(v, MinAudioOffsetMs, MaxAudioOffsetMs, ms), r, n,
                                 "expected milliseconds, e.g. -40", small, large);
         // Stored whether or not the check passed; after a failure parseCommandLine returns false,
         // so the number is of no use then.
         o.audioOffsetMs = static_cast<int32_t>(ms);
         return ok;
     }},
    {"export", 0, "FILE", "render to a video file with the music (needs ffmpeg), e.g. out.mp4", RunVideo,
     [](CommandLine& o, const char* v, char* r, size_t n) { o.exportPath = v; return needsText(v, r, n, "a file name"); }},
    {"frames", 0, "DIR", "render to DIR/000000.png ... and DIR/music.wav instead", RunFrames,
     [](CommandLine& o, const char* v, char* r, size_t n) { o.framesDir = v; return needsText(v, r, n, "a folder"); }},
    {"size", 0, "WxH", "picture size (default 1920x1080)", RunExport,
     [](CommandLine& o, const char* v, char* r, size_t n) { return applyMode(o.exportWidth, o.exportHeight, v, r, n); }},
    {"fps", 0, "RATE", "frames per second: 60, 29.97 or 30000/1001 (default 60)", RunExport,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         char large[48];
         std::snprintf(large, sizeof large, "at most %d frames per second", MaxFrameRate);
         return explain(checkFrameRate(v, o.fps), r, n, "expected frames per second: 60, 29.97 or 30000/1001",
                        "at least 1 frame per second", large);
     }},
    {"from", 0, "SECONDS", "start of the music range (default 0)", RunExport,
     [](CommandLine& o, const char* v, char* r, size_t n) { return applySeconds(o.fromSeconds, o.fromGiven, v, r, n); }},
    {"to", 0, "SECONDS", "end of the music range (default: all of it)", RunExport,
     [](CommandLine& o, const char* v, char* r, size_t n) { return applySeconds(o.toSeconds, o.toGiven, v, r, n); }},
    {"crf", 0, "N", "video quality, 0 (best) to 51 (default 18)", RunVideo,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         char large[16];
         std::snprintf(large, sizeof large, "at most %d", MaxCrf);
         long crf = 0;
         const bool ok = explain(checkInt(v, 0, MaxCrf, crf), r, n, "expected a quality from 0 to 51", "at least 0",
                                 large);
         o.crf = static_cast<int>(crf);
         return ok;
     }},
    {"preset", 0, "NAME", "encoder speed against file size: ultrafast ... placebo (default medium)", RunVideo,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         // Keeps the pointer to the matching entry of EncoderPresets rather than the argument. The
         // comparison with nullptr only turns the assignment into the true that the handler
         // returns. Names must match exactly, including case.
         for (const char* name : EncoderPresets)
             if (!std::strcmp(v, name)) return (o.preset = name) != nullptr;
         std::snprintf(r, n, "expected one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                             "veryslow, placebo");
         return false;
     }},
    {"overwrite", 'y', nullptr, "replace an output file that exists", RunExport | RunHeadless,
     [](CommandLine& o, const char*, char*, size_t) { return o.overwrite = true; }},
    {"quiet", 0, nullptr, "nothing on standard output (problems still go to standard error)", RunAny,
     [](CommandLine& o, const char*, char*, size_t) { return o.quiet = true; }},
    {"overlay", 0, nullptr, "show the overlay from the start (F1 toggles it)", RunPlay | RunHeadless,
     [](CommandLine& o, const char*, char*, size_t) { return o.overlay = true; }},
    {"loop", 0, "FROM:TO", "play the music range FROM to TO seconds over and over", RunPlay, applyLoop},
    {"vsync", 0, "on/off", "wait for the display's refresh before each frame (default on)", RunPlay,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         // Anything but "on" stores false at first; the next line then accepts "off" and lets
         // other words fall through to the message.
         o.vsync = !std::strcmp(v, "on");
         if (o.vsync || !std::strcmp(v, "off")) return true;
         std::snprintf(r, n, "expected on or off");
         return false;
     }},
    {"supersample", 0, "N", "draw each frame at N times the size (2, 3 or 4) and filter it down",
     RunHeadless | RunExport,
     [](CommandLine& o, const char* v, char* r, size_t n) {
         long factor = 0;
         // The check uses MinSupersample and MaxSupersample, but the messages and the option's
         // description spell the numbers out, so a change to either constant must be made in these
         // texts too.
         const bool ok = explain(checkInt(v, MinSupersample, MaxSupersample, factor), r, n, "expected 2, 3 or 4",
                                 "at least 2", "at most 4");
         o.supersample = static_cast<int>(factor);
         return ok;
     }},
};
// parseCommandLine keeps one flag per table entry and uses the same index for both, so the count
// is taken from the table itself.
inline constexpr size_t OptionCount = sizeof optionTable / sizeof optionTable[0];

// This is help text only: printUsage prints it and playerKeys hands it out. Adding a row here
// binds no key.
constexpr KeySpec keyTable[] = {
    {"Escape", "quits (with unsaved timeline edits: asks Save / Discard / Cancel first)"},
    {"Left / Right", "seeks 500 ms back / forward per frame while held (over a selected clip: nudges it)"},
    {"Space", "pauses and resumes"},
    {"Alt+Enter", "switches between full screen and windowed"},
    {"F1", "shows and hides the overlay"},
    {"?", "shows and hides this list of keys in the window"},
    {"Page Up / Page Down", "jumps to the previous / next clip start, on its first drawn frame"},
    {", / .", "steps one frame (1/60 s) of music back / forward"},
    {"L", "sets the loop start, then its end, then clears the loop"},
    {"F12", "writes the production's frame as NAME-S.SSSs.png where the player was started"},
    {"F2", "shows and hides the timeline editor (read-only without --sources)"},
    {"F3", "flies the selected SceneView's camera (mouse, W/A/S/D, wheel); again: leaves it as it was"},
    {"K", "in fly mode: keys the flown view at the clip's scene time, then leaves"},
    {"Ctrl+click", "timeline shown: picks the picture's object under the pointer into the inspector"},
    {"F", "timeline: zooms to fit the production; over the curve panel: frames the curve"},
    {"Shift+F", "timeline: zooms to the selected clip"},
    {"Delete", "timeline: deletes the selected clip; over the curve panel: the selected key"},
    {"Ctrl+D", "timeline: duplicates the selected clip after itself"},
    {"Ctrl+K", "timeline: splits the selected clip at the play cursor"},
    {"Up / Down", "timeline: moves the selected clip one layer up / down"},
    {"Ctrl+Z / Ctrl+Shift+Z", "timeline: undoes / redoes an edit, back to the start of the run"},
    {"Ctrl+S", "timeline: writes the sources (the title's * goes)"},
    {"Shift", "timeline: held while dragging a clip, no snapping to the grid"},
};

// The option that selects each kind of run, for the messages.
const char* runOption(uint8_t run) {
    // Expects a single run bit, not a mask; RunPlay has no option that selects it and ends in the
    // default.
    switch (run) {
    case RunHeadless: return "--headless";
    case RunVideo: return "--export";
    case RunFrames: return "--frames";
    default: return "a display";
    }
}

// The length is passed because a name may be followed by "=value" instead of a terminator.
// Comparing lengths as well as characters means that "over" matches neither "overwrite" nor
// "overlay": abbreviations are not accepted.
const OptionSpec* findLong(const char* name, size_t length) {
    for (const OptionSpec& spec : optionTable)
        if (std::strlen(spec.longName) == length && !std::strncmp(spec.longName, name, length)) return &spec;
    return nullptr;
}

// A shortName of 0 marks an option without a letter, so those entries are skipped before the
// comparison.
const OptionSpec* findShort(char name) {
    for (const OptionSpec& spec : optionTable)
        if (spec.shortName && spec.shortName == name) return &spec;
    return nullptr;
}

} // namespace

// Both spans view constant tables of static duration, so they stay valid for the whole run of the
// program.
std::span<const OptionSpec> playerOptions() { return optionTable; }
std::span<const KeySpec> playerKeys() { return keyTable; }

const char* runName(uint8_t run) {
    switch (run) {
    case RunPlay: return "play";
    case RunHeadless: return "headless";
    case RunVideo: return "export";
    case RunFrames: return "frames";
    default: return "";
    }
}

// The order settles which run wins when several are asked for, and the loser is then reported by
// parseCommandLine: with both --export and --frames the run is RunVideo, and --frames is refused
// as not going with --export.
uint8_t CommandLine::run() const {
    if (exportPath) return RunVideo;
    if (framesDir) return RunFrames;
    if (headless) return RunHeadless;
    return RunPlay;
}

bool parseMode(const char* text, int& width, int& height) { return checkMode(text, width, height) == Check::Ok; }

// Works in two passes. The first hands each option to its table handler and notes that it was
// given; the second checks the options against each other, once the kind of run is known. That is
// why "--fps 30 --export out.mp4" works in either order. On false, error holds one message and
// options may be partly filled.
bool parseCommandLine(int argc, char** argv, CommandLine& options, char* error, size_t capacity) {
    options = CommandLine{};
    // Returns false so that a refusal is a single return statement. Unused strings default to "",
    // and snprintf ignores arguments beyond those its format names.
    auto fail = [&](const char* format, const char* a, const char* b = "", const char* c = "") {
        std::snprintf(error, capacity, format, a, b, c);
        return false;
    };
    std::array<bool, OptionCount> given{};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // After "--" each further argument is refused by the next test, even one that looks like
        // an option.
        if (!optionsEnded && !std::strcmp(arg, "--")) {
            optionsEnded = true;
            continue;
        }
        // An empty argument and a lone "-" are refused here too. The order matters: arg[1] is read
        // only once arg[0] is known to be a dash.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0')
            return fail("unexpected argument '%s': the player takes options only (try --help)", arg);
        const OptionSpec* spec = nullptr;
        const char* inlineValue = nullptr;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            // For "--mode=1280x720" the name is the 4 characters before the sign, and the inline
            // value is "1280x720".
            spec = findLong(name, equals ? static_cast<size_t>(equals - name) : std::strlen(name));
            if (equals) inlineValue = equals + 1;
        } else if (arg[2] == '\0') {
            // Short options are single letters and cannot be joined: "-hV" leaves spec null and is
            // reported as unknown.
            spec = findShort(arg[1]);
        }
        if (!spec) return fail("unknown option '%s' (try --help)", arg);
        const char* value = nullptr;
        if (spec->argument) {
            // The next argument is taken whatever it looks like, which is what lets
            // "--audio-offset -40" work. Advancing i keeps it from being parsed again as an
            // option. An empty inline value is not null, so it goes to the handler.
            value = inlineValue ? inlineValue : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return fail("--%s needs %s", spec->longName, spec->argument);
        } else if (inlineValue) {
            return fail("--%s takes no value", spec->longName);
        }
        char reason[128] = "";
        // The handler runs at once and overwrites what an earlier use of the same option stored,
        // so the last one wins.
        if (!spec->apply(options, value, reason, sizeof reason))
            return fail("--%s '%s': %s", spec->longName, value ? value : "", reason);
        // spec points into optionTable, so the difference is the index of its entry.
        given[static_cast<size_t>(spec - optionTable)] = true;
    }
    // Help and version skip the checks between options, so "--headless --help" succeeds without
    // --out. Unknown options and bad values have already failed by now.
    if (options.help || options.version) return true;

    const uint8_t run = options.run();
    for (size_t k = 0; k < OptionCount; ++k) {
        const OptionSpec& spec = optionTable[k];
        // An option passes if its mask shares a bit with the run. Options that were not given are
        // not judged.
        if (!given[k] || (spec.runs & run)) continue;
        if (run != RunPlay)
            return fail("--%s does not go with %s", spec.longName, runOption(run));
        // Name the options that would make it apply.
        char where[64] = "";
        // Builds the list one bit at a time: a lone "--fps 30" is a play run, and the message
        // names --export and --frames. The loop relies on the run bits being consecutive powers of
        // two from RunHeadless to RunFrames; the cast is needed because the shift yields an int.
        for (uint8_t bit = RunHeadless; bit <= RunFrames; bit = static_cast<uint8_t>(bit << 1)) {
            if (!(spec.runs & bit)) continue;
            // strncat adds its terminator on top of the count it is given, hence the 1 taken off
            // the space left.
            if (where[0]) std::strncat(where, " or ", sizeof where - std::strlen(where) - 1);
            std::strncat(where, runOption(bit), sizeof where - std::strlen(where) - 1);
        }
        return fail("--%s goes with %s", spec.longName, where);
    }
    // Both options belong to the play run, so the check by run lets the pair through and it needs
    // a test of its own.
    if (options.windowed && options.fullscreen) return fail("%s", "--windowed and --fullscreen exclude each other");
    if (options.headless && !options.outPath) return fail("%s", "--headless needs --out FILE.png");
    // Compared only when both were given, as either alone leaves the other end at its default.
    // Equal times are refused as an empty range.
    if (options.fromGiven && options.toGiven && options.toSeconds <= options.fromSeconds)
        return fail("%s", "--to must come after --from");
    // The size the player will render, refused here rather than part-way into
    // rendering: first as asked, then as drawn when supersampled.
    FrameSizeRequest request;
    // The option that the message will blame if the size is refused.
    const char* option = "--mode";
    if (options.exports()) {
        request.width = options.exportWidth > 0 ? options.exportWidth : DefaultExportWidth;
        // Tests the width on purpose: applyMode stores both sides or neither, so one of them tells
        // whether --size was given.
        request.height = options.exportWidth > 0 ? options.exportHeight : DefaultExportHeight;
        request.use = options.exportPath ? FrameUse::VideoExport : FrameUse::PngSequence;
        option = "--size";
    } else if (options.width > 0) {
        request.width = options.width;
        request.height = options.height;
    } else if (options.headless) {
        request.width = DefaultHeadlessWidth;
        request.height = DefaultHeadlessHeight;
    }
    if (request.width > 0) {
        // Asked once, so that both checks below are judged against the same amount of memory.
        const uint64_t available = availableMemoryBytes();
        // This given is the text of the value for the messages and hides the array of flags with
        // the same name.
        char why[200], given[32];
        std::snprintf(given, sizeof given, "%dx%d", request.width, request.height);
        if (!checkFrameSize(request, available, why, sizeof why))
            return fail("%s '%s': %s", option, given, why);
        // The same request is checked again with the factor set, so a size that is fine by itself
        // but too much when supersampled is blamed on --supersample rather than on --size or
        // --mode. Without the option the factor is 1.
        request.supersample = options.supersample > 0 ? options.supersample : 1;
        std::snprintf(given, sizeof given, "%d", request.supersample);
        if (!checkFrameSize(request, available, why, sizeof why)) return fail("--supersample '%s': %s", given, why);
    }
    return true;
}

void printUsage(FILE* out) {
    std::fputs("usage: demoplay [OPTIONS]\n"
               "Plays the production in the current folder (or the one --data names).\n"
               "Without options the start-up dialog asks for the display mode.\n"
               "\n",
               out);
    char names[64];
    for (const OptionSpec& spec : optionTable) {
        // Options without a letter get three spaces in its place, so the long names line up: "-h,
        // --help" above "    --data DIR".
        std::snprintf(names, sizeof names, "%c%c%c --%s%s%s", spec.shortName ? '-' : ' ',
                      spec.shortName ? spec.shortName : ' ', spec.shortName ? ',' : ' ', spec.longName,
                      spec.argument ? " " : "", spec.argument ? spec.argument : "");
        std::fprintf(out, "  %-24s %s", names, spec.description);
        // Options that apply to every run get no brackets.
        if (spec.runs != RunAny) {
            std::fputs(" [", out);
            // Empty before the first name and a comma afterwards, so --mode ends in "[play,
            // headless]".
            const char* separator = "";
            for (uint8_t bit = RunPlay; bit <= RunFrames; bit = static_cast<uint8_t>(bit << 1)) {
                if (!(spec.runs & bit)) continue;
                std::fprintf(out, "%s%s", separator, runName(bit));
                separator = ", ";
            }
            std::fputc(']', out);
        }
        std::fputc('\n', out);
    }
    std::fputs("\nIn brackets, where an option applies: play (on a display), headless (--headless),\n"
               "export (--export), frames (--frames).\n\nKeys:\n",
               out);
    // The width of 24 matches the option list above. It is a minimum, so a longer key name would
    // push its text to the right and not be cut.
    for (const KeySpec& key : keyTable) std::fprintf(out, "  %-24s %s\n", key.key, key.action);
}

} // namespace app
