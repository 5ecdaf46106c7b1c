// demotool build SRC -o OUT [--watch]: turns a source folder into a production
// folder OUT/data. Each source is made with the project's own code:
//
//   data.txt                 -> data/data.txt                    (copied)
//   project/NAME.json        -> data/NAME.exp                    (project compile)
//   models/NAME.json         -> data/models/NAME.e3d             (model compile)
//   textures/NAME.txt        -> data/tex/..., data/loading.png   (texture generator)
//   music/NAME.txt           -> the music file data.txt names    (music generator)
//   shaders, images, sounds, .H models -> the same place under data/ (textures/ becomes tex/,
//                               a loading.png goes to data/loading.png), copied as they are
//
// Other files (notes, exporter sources) are not part of the production. A
// complete new data folder is made beside the old one and exchanged with it in
// one step, so a player never reads a half-built production and OUT keeps its
// identity; on any error the old one stays. Sources whose bytes did not change
// since the last build are not made again: their outputs are linked over.
#include "demotool/build.h"
#include "demotool/commands.h"

#include "platform/file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace demotool {

namespace fs = std::filesystem;

int projectCommand(int argc, char** argv);
int modelCommand(int argc, char** argv);

namespace {

enum class SourceKind { Copy, Project, Model, Textures, Music };

struct Source {
    std::string relative; // inside SRC, with '/'
    SourceKind kind = SourceKind::Copy;
    uint64_t hash = 0;
};

struct StateEntry {
    uint64_t hash = 0;
    std::vector<std::string> outputs; // relative to data/
};

const char* const StateFileName = ".demotool-build";
const char* const NewDataName = ".data-new";
const char* const ScratchName = ".build-scratch";

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isCopiedAsset(const std::string& relative) {
    static const char* const extensions[] = {".vert", ".frag", ".glsl", ".png", ".tga", ".bmp", ".jpg", ".jpeg",
                                             ".dds", ".psd", ".gif", ".hdr", ".ogg", ".wav", ".flac", ".mp3",
                                             ".mod", ".xm", ".s3m", ".it", ".h", ".e3d"};
    const std::string name = lower(relative);
    for (const char* e : extensions)
        if (endsWith(name, e)) return true;
    return false;
}

// Editors' backups and swap files, hidden files and folders are never sources.
bool isIgnored(const std::string& relative) {
    std::stringstream parts(relative);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.empty() || part[0] == '.' || part[0] == '#') return true;
    return endsWith(relative, "~") || endsWith(relative, ".swp") || endsWith(relative, ".tmp");
}

bool classify(const std::string& relative, SourceKind& kind) {
    const bool inFolderOnly = std::count(relative.begin(), relative.end(), '/') == 1;
    if (relative == "data.txt") kind = SourceKind::Copy;
    else if (inFolderOnly && relative.rfind("project/", 0) == 0 && endsWith(relative, ".json")) kind = SourceKind::Project;
    else if (inFolderOnly && relative.rfind("models/", 0) == 0 && endsWith(relative, ".json")) kind = SourceKind::Model;
    else if (inFolderOnly && relative.rfind("textures/", 0) == 0 && endsWith(relative, ".txt")) kind = SourceKind::Textures;
    else if (inFolderOnly && relative.rfind("music/", 0) == 0 && endsWith(relative, ".txt")) kind = SourceKind::Music;
    else if (isCopiedAsset(relative)) kind = SourceKind::Copy;
    else return false;
    return true;
}

bool readWhole(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

uint64_t fnv1a(const std::string& bytes, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Where a copied file goes inside data/.
std::string copiedOutput(const std::string& relative) {
    if (lower(fs::path(relative).filename().string()) == "loading.png" &&
        (relative.find('/') == std::string::npos || relative.rfind("textures/", 0) == 0))
        return "loading.png";
    if (relative.rfind("textures/", 0) == 0) return "tex/" + relative.substr(9);
    return relative;
}

// The music file the manifest names, relative to data/; "music.ogg" when it names none.
bool manifestMusicOutput(const fs::path& source, std::string& output, std::string& error) {
    output = "music.ogg";
    std::string text;
    if (!readWhole(source / "data.txt", text)) return true;
    std::istringstream words(text);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    // label T paths, label M paths, label S pairs, label music
    size_t at = 0;
    for (int section = 0; section < 3; ++section) {
        if (at + 1 >= tokens.size()) return true;
        const long count = std::strtol(tokens[at + 1].c_str(), nullptr, 10);
        if (count < 0 || count > 4096) return true;
        at += 2 + static_cast<size_t>(count) * (section == 2 ? 2 : 1);
    }
    if (at + 1 >= tokens.size()) return true;
    const std::string& named = tokens[at + 1];
    if (named.rfind("data/", 0) != 0 || named.find("..") != std::string::npos || named.size() <= 5) {
        error = "data.txt: the music path '" + named + "' is not inside data/; the score cannot be rendered there";
        return false;
    }
    output = named.substr(5);
    return true;
}

bool makeParents(const fs::path& file) {
    std::error_code e;
    fs::create_directories(file.parent_path(), e);
    return !e;
}

// Links (or copies) a previous output into the new folder.
bool reuseOutput(const fs::path& from, const fs::path& to) {
    if (!makeParents(to)) return false;
    if (link(from.c_str(), to.c_str()) == 0) return true;
    std::error_code e;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, e);
}

std::string toolIdentity() {
    struct stat info {};
    if (stat("/proc/self/exe", &info) != 0) return "unknown";
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

std::map<std::string, StateEntry> readState(const fs::path& out) {
    std::map<std::string, StateEntry> state;
    std::ifstream in(out / StateFileName);
    std::string line;
    if (!std::getline(in, line) || line != "demotool-build 2 " + toolIdentity()) return state;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string hash, relative;
        if (!std::getline(fields, hash, '\t') || !std::getline(fields, relative, '\t')) continue;
        StateEntry entry;
        entry.hash = std::strtoull(hash.c_str(), nullptr, 16);
        for (std::string o; std::getline(fields, o, '\t');) entry.outputs.push_back(o);
        state[relative] = entry;
    }
    return state;
}

// The source line names the folder built, so a player can be sure which
// sources it edits are this production's.
void writeState(const fs::path& out, const fs::path& source, const std::map<std::string, StateEntry>& state) {
    const fs::path temporary = out / (std::string(StateFileName) + ".new");
    {
        std::ofstream file(temporary);
        std::error_code e;
        file << "demotool-build 2 " << toolIdentity() << "\n";
        file << "source " << fs::canonical(source, e).string() << "\n";
        for (const auto& [relative, entry] : state) {
            char hash[32];
            std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(entry.hash));
            file << hash << '\t' << relative;
            for (const auto& o : entry.outputs) file << '\t' << o;
            file << '\n';
        }
    }
    std::rename(temporary.c_str(), (out / StateFileName).c_str());
}

int runArgs(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    return command(static_cast<int>(args.size()), argv.data());
}

// Runs a generator that takes its own program name first.
int runGenerator(int (*entry)(int, char**), const char* name, std::vector<std::string> args) {
    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    return entry(static_cast<int>(args.size()), argv.data());
}

// Makes one source's outputs inside `fresh` (data/ to be); false when its tool reported an error.
bool makeSource(const fs::path& source, const Source& s, const fs::path& fresh, const fs::path& scratch,
                const std::string& musicOutput, std::vector<std::string>& outputs) {
    const fs::path input = source / s.relative;
    const std::string stem = fs::path(s.relative).stem().string();
    std::error_code e;
    switch (s.kind) {
    case SourceKind::Copy: {
        const std::string o = copiedOutput(s.relative);
        if (!makeParents(fresh / o) || !fs::copy_file(input, fresh / o, fs::copy_options::overwrite_existing, e)) {
            std::fprintf(stderr, "build: %s: cannot copy into %s\n", input.c_str(), (fresh / o).c_str());
            return false;
        }
        outputs.push_back(o);
        return true;
    }
    case SourceKind::Project: {
        const std::string o = stem + ".exp";
        outputs.push_back(o);
        return runArgs(projectCommand, {"compile", input.string(), "-o", (fresh / o).string()}) == 0;
    }
    case SourceKind::Model: {
        const std::string o = "models/" + stem + ".e3d";
        outputs.push_back(o);
        return makeParents(fresh / o) &&
               runArgs(modelCommand, {"compile", input.string(), "-o", (fresh / o).string()}) == 0;
    }
    case SourceKind::Textures: {
        fs::remove_all(scratch, e);
        fs::create_directories(scratch, e);
        if (runGenerator(texgenMain, "texgen", {input.string(), scratch.string()}) != 0) return false;
        std::vector<fs::path> drawn;
        for (const auto& entry : fs::directory_iterator(scratch, e)) drawn.push_back(entry.path());
        std::sort(drawn.begin(), drawn.end());
        for (const fs::path& picture : drawn) {
            const std::string name = picture.filename().string();
            const std::string o = lower(name) == "loading.png" ? name : "tex/" + name;
            if (!makeParents(fresh / o) || std::rename(picture.c_str(), (fresh / o).c_str()) != 0) {
                std::fprintf(stderr, "build: %s: cannot place %s\n", input.c_str(), o.c_str());
                return false;
            }
            outputs.push_back(o);
        }
        return true;
    }
    case SourceKind::Music: {
        outputs.push_back(musicOutput);
        return makeParents(fresh / musicOutput) &&
               runGenerator(synthMain, "synth", {input.string(), (fresh / musicOutput).string()}) == 0;
    }
    }
    return false;
}

// Puts `fresh` in the place of `data` in one step; the old one ends at `fresh`'s name.
bool exchangeData(const fs::path& fresh, const fs::path& data) {
    struct stat info {};
    if (stat(data.c_str(), &info) != 0) return std::rename(fresh.c_str(), data.c_str()) == 0;
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE) == 0) return true;
    // A file system without exchange: two sibling renames, data missing only between them.
    const fs::path old = data.parent_path() / ".data-old";
    std::error_code e;
    fs::remove_all(old, e);
    if (std::rename(data.c_str(), old.c_str()) != 0) return false;
    if (std::rename(fresh.c_str(), data.c_str()) != 0) {
        std::rename(old.c_str(), data.c_str());
        return false;
    }
    return std::rename(old.c_str(), fresh.c_str()) == 0;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    return joined;
}

} // namespace

BuildResult buildProduction(const std::string& sourceFolder, const std::string& outFolder) {
    const int64_t started = platform::monotonicMs();
    BuildResult result;
    const fs::path source(sourceFolder), out(outFolder);
    std::error_code e;
    if (!fs::is_directory(source, e)) {
        std::fprintf(stderr, "build: %s: no such source folder\n", sourceFolder.c_str());
        result.failed = true;
        return result;
    }
    fs::create_directories(out, e);
    if (e) {
        std::fprintf(stderr, "build: %s: cannot make it: %s\n", outFolder.c_str(), e.message().c_str());
        result.failed = true;
        return result;
    }

    // An OUT inside SRC is never a source of itself.
    const fs::path outCanonical = fs::weakly_canonical(out, e);
    std::vector<Source> sources;
    for (auto it = fs::recursive_directory_iterator(source, e); !e && it != fs::recursive_directory_iterator();
         it.increment(e)) {
        const std::string relative = fs::relative(it->path(), source, e).generic_string();
        if (it->is_directory(e)) {
            std::error_code c;
            if (relative[0] == '.' || fs::weakly_canonical(it->path(), c) == outCanonical) it.disable_recursion_pending();
            continue;
        }
        Source s;
        s.relative = relative;
        if (isIgnored(relative) || !it->is_regular_file(e) || !classify(relative, s.kind)) continue;
        sources.push_back(s);
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.relative < b.relative; });

    std::string musicOutput, musicError;
    bool failed = !manifestMusicOutput(source, musicOutput, musicError);
    if (failed) std::fprintf(stderr, "build: %s/%s\n", sourceFolder.c_str(), musicError.c_str());
    int scores = 0;
    for (Source& s : sources) {
        std::string bytes;
        if (!readWhole(source / s.relative, bytes)) {
            std::fprintf(stderr, "build: %s: cannot read\n", (source / s.relative).c_str());
            failed = true;
            continue;
        }
        s.hash = fnv1a(bytes);
        if (s.kind == SourceKind::Music) {
            s.hash = fnv1a(musicOutput, s.hash);
            if (++scores == 2)
                std::fprintf(stderr, "build: %s: a second score; the production has one music file\n",
                             (source / s.relative).c_str()), failed = true;
        }
    }

    const std::map<std::string, StateEntry> previous = readState(out);
    const fs::path data = out / "data", fresh = out / NewDataName, scratch = out / ScratchName;
    fs::remove_all(fresh, e);
    fs::create_directories(fresh, e);
    std::map<std::string, StateEntry> next;
    std::map<std::string, std::string> madeBy; // output -> source
    for (const Source& s : sources) {
        StateEntry entry;
        entry.hash = s.hash;
        const auto old = previous.find(s.relative);
        bool reused = old != previous.end() && old->second.hash == s.hash && !old->second.outputs.empty();
        if (reused)
            for (const auto& o : old->second.outputs)
                if (!reuseOutput(data / o, fresh / o)) reused = false;
        if (reused) {
            entry.outputs = old->second.outputs;
        } else {
            result.changed.push_back(s.relative);
            if (!makeSource(source, s, fresh, scratch, musicOutput, entry.outputs)) {
                failed = true;
                continue;
            }
        }
        for (const auto& o : entry.outputs) {
            auto [at, inserted] = madeBy.emplace(o, s.relative);
            if (!inserted) {
                std::fprintf(stderr, "build: %s: makes data/%s, which %s makes too\n", (source / s.relative).c_str(),
                             o.c_str(), at->second.c_str());
                failed = true;
            }
        }
        next[s.relative] = entry;
    }
    for (const auto& [relative, entry] : previous)
        if (!next.count(relative)) result.changed.push_back(relative + " (removed)");
    fs::remove_all(scratch, e);

    const double ms = static_cast<double>(platform::monotonicMs() - started);
    result.milliseconds = ms;
    if (failed) {
        fs::remove_all(fresh, e);
        result.failed = true;
        std::fprintf(stderr, "build: failed; %s/data is left as it was\n", outFolder.c_str());
        return result;
    }
    if (result.changed.empty() && fs::is_directory(data, e)) {
        fs::remove_all(fresh, e);
        std::fprintf(stderr, "build: nothing changed\n");
        return result;
    }
    if (!exchangeData(fresh, data)) {
        std::fprintf(stderr, "build: %s: cannot put the new data in place: %s\n", data.c_str(), std::strerror(errno));
        fs::remove_all(fresh, e);
        result.failed = true;
        return result;
    }
    fs::remove_all(fresh, e);
    writeState(out, source, next);
    result.milliseconds = static_cast<double>(platform::monotonicMs() - started);
    std::fprintf(stderr, "build: %s: built in %d ms\n", joinNames(result.changed).c_str(),
                 static_cast<int>(result.milliseconds));
    return result;
}

bool watchAndBuild(const std::string& sourceFolder, const std::string& outFolder, bool (*keepGoing)()) {
    platform::FileWatch watch;
    if (!platform::openFileWatch(watch)) return false;
    platform::watchTree(watch, sourceFolder.c_str());
    std::array<platform::WatchPath, platform::MaxPendingChanges> changes;
    while (!keepGoing || keepGoing()) {
        platform::waitFileWatchEvents(watch, 50);
        bool overflowed = false;
        const int count =
            platform::takeQuietChanges(watch, platform::monotonicMs(), changes.data(), int(changes.size()), overflowed);
        if (count == 0) continue;
        bool relevant = overflowed;
        std::error_code e;
        const fs::path outCanonical = fs::weakly_canonical(outFolder, e);
        for (int i = 0; i < count && !relevant; ++i) {
            const std::string path = changes[i].data();
            const std::string relative =
                path.size() > sourceFolder.size() ? path.substr(sourceFolder.size() + 1) : std::string();
            const std::string insideOut = fs::weakly_canonical(path, e).string();
            const bool ofOut =
                insideOut == outCanonical.string() || insideOut.rfind(outCanonical.string() + "/", 0) == 0;
            relevant = !ofOut && (relative.empty() || !isIgnored(relative));
        }
        if (!relevant) continue;
        // New folders are watched too.
        platform::unwatchAll(watch);
        platform::watchTree(watch, sourceFolder.c_str());
        buildProduction(sourceFolder, outFolder);
    }
    platform::closeFileWatch(watch);
    return true;
}

int buildCommand(int argc, char** argv) {
    const char* source = nullptr;
    const char* out = nullptr;
    bool watch = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
        else if (!std::strcmp(argv[i], "--watch")) watch = true;
        else if (!source && argv[i][0] != '-') source = argv[i];
        else source = nullptr, out = nullptr, i = argc;
    }
    if (!source || !out) {
        std::fprintf(stderr, "usage: demotool build SRC -o OUT [--watch]\n"
                             "  makes the production OUT/data from the source folder SRC; --watch rebuilds on every save\n");
        return 2;
    }
    std::string sourceFolder = source;
    while (sourceFolder.size() > 1 && sourceFolder.back() == '/') sourceFolder.pop_back();
    const BuildResult result = buildProduction(sourceFolder, out);
    if (!watch) return result.failed ? 1 : 0;
    return watchAndBuild(sourceFolder, out, nullptr) ? 0 : 1;
}

} // namespace demotool
