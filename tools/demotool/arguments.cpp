// demotool/arguments: argument parsing shared by the commands.
#include "demotool/arguments.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

namespace demotool {

// Reads the line in one pass: each token is a positional, a passed-on token, or an option whose
// index in options is also its slot in out.values. Stored pointers lead into argv, nothing is
// copied, so argv must outlive out. After a false return, out holds whatever came before the
// mistake.
bool parseArguments(const char* command, std::initializer_list<ToolOption> options, int argc, char** argv,
                    Arguments& out, PassOn passOn) {
    out = Arguments{};
    // Each option's value has its slot in `values`: a longer list would write past them.
    if (options.size() > MaxToolOptions) {
        argumentError(command, "%zu options, more than the %zu a command can have", options.size(), MaxToolOptions);
        return false;
    }
    bool ended = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // Worked out per token, so passing starts right after the last positional; the default
        // after is the largest size_t and is not reached.
        const bool passing = out.positional.size() >= passOn.after;
        if (ended || arg[0] != '-' || arg[1] == '\0') {
            if (passing)
                out.passed.push_back(arg);
            else
                out.positional.push_back(arg);
            continue;
        }
        if (!std::strcmp(arg, "--")) {
            ended = true;
            continue;
        }
        // Parsing goes on after help, so a later mistake still returns false.
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            out.help = true;
            continue;
        }
        const char* inlineValue = nullptr;
        // options.size() stands for not found.
        size_t found = options.size();
        size_t k = 0;
        // The option as written, without a value: "--obj", "-o".
        std::string written = arg;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
            for (const ToolOption& option : options) {
                // Comparing lengths first keeps "--ob" and "--objx" from matching "obj", and lets
                // "--obj=x" match although its name ends at '='.
                if (option.name && std::strlen(option.name) == length && !std::strncmp(option.name, name, length))
                    found = k;
                ++k;
            }
            if (equals) {
                inlineValue = equals + 1;
                written.resize(static_cast<size_t>(equals - arg));
            }
        } else if (arg[2] == '\0') {
            // Only a two-character token is looked up here, so "-oFILE" stays not found.
            for (const ToolOption& option : options) {
                if (option.shortName && option.shortName == arg[1]) found = k;
                ++k;
            }
        }
        if (found == options.size()) {
            if (passing) {
                // Only this token is passed; in "--mode 64x36" the value follows on the next
                // round, through the branch for positionals.
                out.passed.push_back(arg);
                continue;
            }
            if (passOn.hint)
                argumentError(command, "unknown option '%s' (%s; try --help)", arg, passOn.hint);
            else
                argumentError(command, "unknown option '%s' (try --help)", arg);
            return false;
        }
        const ToolOption& option = options.begin()[found];
        if (option.argument) {
            // The next token is taken even when it starts with '-', so "-o --watch" gives
            // "--watch" as the value. "--obj=" gives an empty value that still counts as given,
            // and a repeated option keeps its last value.
            const char* value = inlineValue ? inlineValue : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) {
                argumentError(command, "%s needs %s", written.c_str(), option.argument);
                return false;
            }
            out.values[found] = value;
        } else if (inlineValue) {
            argumentError(command, "%s takes no value", written.c_str());
            return false;
        } else {
            out.values[found] = "";
        }
    }
    return true;
}

int showUsage(const char* usage, bool asked) {
    std::fputs(usage, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

// Messages longer than 511 characters are cut to fit the buffer.
int argumentError(const char* command, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "demotool: %s: %s\n", command, line);
    return 2;
}

bool intArgument(const char* command, const char* option, const char* text, int minimum, int maximum, int& out) {
    const char* end = text + std::strlen(text);
    long long value = 0;
    const auto result = std::from_chars(text, end, value);
    // On overflow from_chars still moves ptr past the digits, so a number that is too long gets
    // through to the range check while "12x" stops here.
    if (result.ptr != end || text == end) {
        argumentError(command, "--%s '%s': expected a whole number", option, text);
        return false;
    }
    // An overflow leaves value at 0, so the sign in the text picks the bound: twenty nines with
    // maximum 63 reports "at most 63".
    const bool tooLarge = result.ec == std::errc::result_out_of_range ? text[0] != '-' : value > maximum;
    const bool tooSmall = result.ec == std::errc::result_out_of_range ? text[0] == '-' : value < minimum;
    if (tooLarge || tooSmall) {
        argumentError(command, "--%s '%s': at %s %d", option, text, tooLarge ? "most" : "least",
                      tooLarge ? maximum : minimum);
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Unlike intArgument, a failure can change out: "1.5x" leaves 1.5 in it.
bool floatArgument(const char* command, const char* option, const char* text, float& out) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, out);
    // from_chars accepts "inf" and "nan", hence the isfinite test.
    if (result.ptr != end || text == end || result.ec != std::errc() || !std::isfinite(out)) {
        argumentError(command, "--%s '%s': expected a number", option, text);
        return false;
    }
    return true;
}

} // namespace demotool
