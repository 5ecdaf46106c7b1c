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
//
// Nothing outside OUT is written, and inside OUT only data/, the lock and the
// build's own work folders: the places are checked before anything is made
// (checkPlaces), every output name is checked by outputNameProblem before a
// tool runs, the tools write into the build's scratch folder and their files
// are renamed into the new data folder, so nothing is ever written through a
// link into the data a player reads.
//
// Sections: names and kinds; reading sources; the manifest; planning the
// outputs; making them; the record, the lock and the exchange; the build; the watch.
#include "demotool/arguments.h"
#include "demotool/build.h"
#include "demotool/check_command.h"
#include "demotool/commands.h"
#include "editor/model_json.h"
#include "editor/project_source.h"
#include "editor/source_place.h"

#include "demotool/watch_folder.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "assets/textures.h"
#include "audio/music_decoder.h"
#include "models/e3d_file.h"
#include "models/h_model.h"
#include "models/primitives.h"
#include "platform/file_read.h"
#include "platform/file_watch.h"
#include "timeline/project_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace demotool {

namespace fs = std::filesystem;


// ---- Names and kinds --------------------------------------------------------

const char* outputNameProblem(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name[0] == '/') return "an absolute path";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character in it";
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty()) return "an empty part ('//' or a '/' at the end)";
        if (part == "." || part == "..") return "a '.' or '..' part";
        if (part[0] == '.') return "a hidden part (starting with '.')";
        if (slash == std::string::npos) return nullptr;
        start = slash + 1;
    }
}

namespace {

// The name with control characters (and backslashes) escaped, in quotes when any were or when
// always (a name inside a sentence).
std::string quoted(const std::string& name, bool always) {
    std::string shown;
    bool escaped = false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f && c != '\\') {
            shown += c;
            continue;
        }
        escaped = true;
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (c == '\\') shown += "\\\\";
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            shown += hex;
        }
    }
    return escaped || always ? "'" + shown + "'" : shown;
}

} // namespace

std::string shownName(const std::string& name) { return quoted(name, false); }

namespace {

enum class SourceKind { Copy, Project, Model, Textures, Music };

struct Source {
    std::string relative; // inside SRC, with '/'
    SourceKind kind = SourceKind::Copy;
    size_t cap = 0;       // bytes: the cap of the player's reader of what it makes
    uint64_t hash = 0;
    std::string bytes;    // kept for the manifest and texture lists, which the build reads itself
    std::vector<std::string> outputs; // planned, relative to data/, each checked by outputNameProblem
};

struct RecordEntry {
    uint64_t hash = 0;
    // Keeping these paths relative lets the same string find the file in the old data folder and
    // name its place in the new one.
    std::vector<std::string> outputs; // relative to data/
};

const char* const LegacyRecordName = ".demotool-build"; // in OUT, before the record moved into data/
// Work folders in OUT, each made unique by mkdtemp; any left by a killed build are removed under the lock.
const char* const WorkPrefixes[] = {".demotool-data-", ".demotool-scratch-", ".demotool-old-"};
const char* const LegacyWorkNames[] = {".data-new", ".build-scratch", ".data-old"};

constexpr size_t Uncapped = SIZE_MAX;

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct CopiedKind {
    const char* extension;
    size_t cap; // the player's cap for the kind; sampled music is streamed and has none
};

const CopiedKind CopiedKinds[] = {
    {".vert", size_t(assets::MaxSourceFileBytes)}, {".frag", size_t(assets::MaxSourceFileBytes)},
    {".glsl", size_t(assets::MaxSourceFileBytes)}, {".png", assets::MaxTextureFileBytes},
    {".tga", assets::MaxTextureFileBytes},         {".bmp", assets::MaxTextureFileBytes},
    {".jpg", assets::MaxTextureFileBytes},         {".jpeg", assets::MaxTextureFileBytes},
    {".dds", assets::MaxTextureFileBytes},         {".psd", assets::MaxTextureFileBytes},
    {".gif", assets::MaxTextureFileBytes},         {".hdr", assets::MaxTextureFileBytes},
    {".ogg", Uncapped},                            {".wav", Uncapped},
    {".flac", Uncapped},                           {".mp3", Uncapped},
    {".mod", size_t(audio::MaxModuleFileBytes)},   {".xm", size_t(audio::MaxModuleFileBytes)},
    {".s3m", size_t(audio::MaxModuleFileBytes)},   {".it", size_t(audio::MaxModuleFileBytes)},
    {".h", models::MaxHFileBytes},                 {".e3d", models::MaxModelFileBytes},
};

// Editors' backups and swap files, hidden files and folders are never sources.
bool isIgnored(const std::string& relative) {
    // Each part of the path is checked, so "models/.old/a.json" is ignored because of its folder
    // although the file's own name is ordinary.
    std::stringstream parts(relative);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.empty() || part[0] == '.' || part[0] == '#') return true;
    return endsWith(relative, "~") || endsWith(relative, ".swp") || endsWith(relative, ".tmp");
}

// The kind of a source and the most bytes it may have; false when the file is not a source.
bool classify(const std::string& relative, SourceKind& kind, size_t& cap) {
    const bool inFolderOnly = std::count(relative.begin(), relative.end(), '/') == 1;
    auto in = [&](const char* folder, const char* extension) {
        return inFolderOnly && relative.rfind(folder, 0) == 0 && endsWith(relative, extension);
    };
    if (relative == "data.txt") kind = SourceKind::Copy, cap = assets::MaxManifestFileBytes;
    else if (in("project/", ".json")) kind = SourceKind::Project, cap = timeline::MaxProjectFileBytes;
    else if (in("models/", ".json")) kind = SourceKind::Model, cap = models::MaxModelFileBytes;
    else if (in("textures/", ".txt")) kind = SourceKind::Textures, cap = MaxListSourceBytes;
    else if (in("music/", ".txt")) kind = SourceKind::Music, cap = MaxListSourceBytes;
    else {
        const std::string name = lower(relative);
        for (const CopiedKind& k : CopiedKinds)
            if (endsWith(name, k.extension)) {
                kind = SourceKind::Copy;
                cap = k.cap;
                return true;
            }
        return false;
    }
    return true;
}

// ---- Reading sources --------------------------------------------------------

uint64_t fnv1a(const char* bytes, size_t size, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return h;
}

// Streams a source through `each` in blocks under its cap: refused before a byte is read when
// larger, and when it grows past the cap while read. False with the reason.
template <typename Each>
bool readSource(const fs::path& path, size_t cap, std::string& problem, Each each) {
    platform::FileReadResult opened;
    std::FILE* file = platform::openRegularFile(path.c_str(), cap, opened);
    if (!file) {
        problem = opened.reason;
        return false;
    }
    char block[65536];
    size_t total = 0;
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, file);
        if (got == 0) {
            if (std::ferror(file)) problem = std::string("cannot read (") + std::strerror(errno) + ")", ok = false;
            break;
        }
        total += got;
        if (total > cap) {
            problem = "grew past its cap of " + std::to_string(cap >> 20) + " MiB while read";
            ok = false;
            break;
        }
        if (!each(block, got, problem)) {
            ok = false;
            break;
        }
    }
    std::fclose(file);
    return ok;
}

// ---- The manifest -----------------------------------------------------------

struct ManifestNames {
    std::string music = "music.ogg"; // relative to data/; "music.ogg" when data.txt names none
    std::string musicWritten;        // as data.txt writes it, for messages
    std::set<std::string> named;     // every path data.txt names, relative to data/
    std::vector<std::pair<std::string, std::string>> shaders; // vertex, fragment as written
};

// What data.txt names: label T paths, label M paths, label S pairs, label music.
bool readManifestNames(const std::string& text, ManifestNames& names, std::string& problem) {
    std::istringstream words(text);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    auto keep = [&](const std::string& path) {
        if (path.rfind("data/", 0) == 0) names.named.insert(path.substr(5));
    };
    size_t at = 0;
    for (int section = 0; section < 3; ++section) {
        if (at + 1 >= tokens.size()) return true;
        const long count = std::strtol(tokens[at + 1].c_str(), nullptr, 10);
        if (count < 0 || count > 4096) return true;
        const size_t paths = static_cast<size_t>(count) * (section == 2 ? 2 : 1);
        for (size_t i = 0; i < paths && at + 2 + i < tokens.size(); ++i) keep(tokens[at + 2 + i]);
        if (section == 2)
            for (size_t i = 0; i + 1 < paths && at + 3 + i < tokens.size(); i += 2)
                names.shaders.emplace_back(tokens[at + 2 + i], tokens[at + 3 + i]);
        at += 2 + paths;
    }
    if (at + 1 >= tokens.size()) return true;
    const std::string& written = tokens[at + 1];
    names.musicWritten = written;
    const char* why = written.rfind("data/", 0) != 0 ? "it does not start with data/" : outputNameProblem(written.substr(5));
    if (why) {
        problem = "the music " + quoted(written, true) + " is not a plain path inside data/ (" + why +
                  "); the score cannot be rendered there";
        return false;
    }
    names.music = written.substr(5);
    names.named.insert(names.music);
    return true;
}

// ---- Planning the outputs ---------------------------------------------------

// Where a copied file goes inside data/.
std::string copiedOutput(const std::string& relative) {
    if (lower(fs::path(relative).filename().string()) == "loading.png" &&
        (relative.find('/') == std::string::npos || relative.rfind("textures/", 0) == 0))
        return "loading.png";
    // The 9 is the length of "textures/", so "textures/a/b.png" becomes "tex/a/b.png". The loading
    // picture is handled first, since it would otherwise land in tex/ as well.
    if (relative.rfind("textures/", 0) == 0) return "tex/" + relative.substr(9);
    return relative;
}

std::string textureOutput(const std::string& name) { return lower(name) == "loading.png" ? name : "tex/" + name; }

// The names a texture list draws, as the texture generator reads them (the first word of each line,
// '#' starting a comment); false with the line when one is not a plain file name.
bool textureListNames(const std::string& text, std::vector<std::string>& names, std::string& problem) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        const char* why = name.find('/') != std::string::npos ? "a file name has no '/'" : outputNameProblem(name);
        if (why) {
            problem = "line " + std::to_string(number) + ": the name " + quoted(name, true) +
                      " is not a plain file name inside data/tex (" + why + "); nothing is drawn";
            return false;
        }
        names.push_back(textureOutput(name));
    }
    return true;
}

// The outputs a source makes, each checked; false with the reason.
bool planOutputs(Source& s, const ManifestNames& manifest, std::string& problem) {
    // The source's own name goes into the record and the messages as well.
    if (const char* why = outputNameProblem(s.relative)) {
        problem = std::string("not a plain name (") + why + "); not built";
        return false;
    }
    const std::string stem = fs::path(s.relative).stem().string();
    switch (s.kind) {
    case SourceKind::Copy: s.outputs = {copiedOutput(s.relative)}; break;
    case SourceKind::Project: s.outputs = {stem + ".exp"}; break;
    case SourceKind::Model: s.outputs = {"models/" + stem + ".e3d"}; break;
    case SourceKind::Music: s.outputs = {manifest.music}; break;
    case SourceKind::Textures: return textureListNames(s.bytes, s.outputs, problem);
    }
    if (const char* why = outputNameProblem(s.outputs[0])) {
        problem = "would make data/" + shownName(s.outputs[0]) + ", not a plain path inside data/ (" + why + ")";
        return false;
    }
    return true;
}

// ---- Making them ------------------------------------------------------------

bool makeParents(const fs::path& file) {
    std::error_code e;
    fs::create_directories(file.parent_path(), e);
    return !e;
}

// Links (or copies) a previous output into the new folder; only a plain file the build made is carried over.
bool reuseOutput(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !makeParents(to)) return false;
    if (link(from.c_str(), to.c_str()) == 0) return true;
    std::error_code e;
    return fs::copy_file(from, to, e);
}

// Empties the scratch folder for the next tool.
void clearScratch(const fs::path& scratch) {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(scratch, e)) fs::remove_all(entry.path(), e);
}

// A file a tool wrote into the scratch folder, renamed into its place in the new data folder.
bool place(const fs::path& drawn, const fs::path& fresh, const std::string& output, std::string& problem) {
    struct stat info {};
    if (lstat(drawn.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "data/" + shownName(output) + " was not made";
        return false;
    }
    if (!makeParents(fresh / output) || std::rename(drawn.c_str(), (fresh / output).c_str()) != 0) {
        problem = "cannot place data/" + shownName(output) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Copies a source into the scratch folder under its cap, then into place.
bool copySource(const fs::path& input, const Source& s, const fs::path& fresh, const fs::path& scratch,
                std::string& problem) {
    const fs::path temporary = scratch / "copy";
    std::FILE* to = std::fopen(temporary.c_str(), "wbx");
    if (!to) {
        problem = std::string("cannot copy: ") + std::strerror(errno);
        return false;
    }
    bool ok = readSource(input, s.cap, problem, [&](const char* block, size_t size, std::string& why) {
        if (std::fwrite(block, 1, size, to) == size) return true;
        why = std::string("cannot copy: ") + std::strerror(errno);
        return false;
    });
    if (std::fclose(to) != 0 && ok) {
        problem = std::string("cannot copy: ") + std::strerror(errno);
        ok = false;
    }
    return ok && place(temporary, fresh, s.outputs[0], problem);
}

// The text of a file under its cap, empty when it cannot be read.
std::string fileText(const fs::path& path, size_t cap) {
    std::vector<uint8_t> bytes;
    if (!platform::readWholeFile(path.c_str(), cap, bytes).ok()) return {};
    return std::string(bytes.begin(), bytes.end());
}

// Writes bytes to a new file at path; false with the reason said.
bool writeNewFile(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "build: %s: cannot write (%s)\n", shownName(path.string()).c_str(), std::strerror(errno));
    return ok;
}

// The project source compiled into drawn by the project's own reader and writer;
// its messages name the source relative to the source folder.
bool compileProject(const std::string& relative, const fs::path& input, const fs::path& drawn) {
    std::string error;
    const std::string text = fileText(input, timeline::MaxProjectFileBytes);
    if (!editor::projectFromSource(shownName(relative), text, editor::manifestNamesForProject(input.string()), error)) {
        std::fprintf(stderr, "build: %s\n", error.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes = timeline::writeProject();
    return writeNewFile(drawn, std::string(bytes.begin(), bytes.end()));
}

// The model source compiled into drawn, as model compile does.
bool compileModel(const std::string& relative, const fs::path& input, const fs::path& drawn) {
    models::E3DFile file;
    std::string error;
    if (!editor::modelFromSource(shownName(relative), fileText(input, models::MaxModelFileBytes), file, error)) {
        std::fprintf(stderr, "build: %s\n", error.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes = models::writeE3D(file);
    return writeNewFile(drawn, std::string(bytes.begin(), bytes.end()));
}

// A compiled project as the player reads it: an error for each problem its reader
// reports (the player would not play the file whole), then a warning for each
// clip value it cannot use, at the clip's place in the source. The project
// compile has just filled the tables from the same source.
bool checkCompiledProject(const std::string& relative, const fs::path& input, const fs::path& drawn, int& warnings) {
    std::vector<std::string> refusals;
    timeline::ProblemSink sink{[](void* context, const char* line) {
                                   static_cast<std::vector<std::string>*>(context)->push_back(line);
                               },
                               &refusals};
    const bool clean = timeline::loadProject(drawn.c_str(), sink);
    for (const std::string& line : refusals)
        std::fprintf(stderr, "build: %s: the player would not read what it makes whole: %s\n", shownName(relative).c_str(),
                     line.c_str());
    if (!clean) {
        if (refusals.empty())
            std::fprintf(stderr, "build: %s: the player would not read what it makes\n", shownName(relative).c_str());
        return false;
    }
    timeline::Json document;
    std::string error;
    const bool parsed = timeline::parseJson(fileText(input, timeline::MaxProjectFileBytes), document, error);
    for (int32_t j = 0; j < timeline::demoProject.clipCount; ++j) {
        std::vector<std::string> found;
        clipValueProblems(j, found);
        const std::string path = "clips[" + std::to_string(j) + "]";
        const std::string name = parsed ? editor::nameOnPath(document, path) : std::string();
        for (const std::string& what : found) {
            std::fprintf(stderr, "build: %s\n", editor::placeMessage(shownName(relative), path, name, what).c_str());
            ++warnings;
        }
    }
    return true;
}

// A warning for each record of a compiled model whose values draw nothing.
void checkCompiledModel(const std::string& relative, const fs::path& drawn, int& warnings) {
    std::vector<uint8_t> bytes;
    std::string error;
    models::E3DFile file;
    if (!models::readFileBytes(drawn.c_str(), bytes, error) || !models::parseE3D(bytes, file, error)) return;
    for (size_t r = 0; r < file.records.size(); ++r)
        if (const std::string what = recordValueProblem(file.records[r]); !what.empty()) {
            std::fprintf(stderr, "build: %s\n",
                         editor::placeMessage(shownName(relative), "records[" + std::to_string(r) + "]", "", what,
                                              models::primitiveKindName(file.records[r].kind))
                             .c_str());
            ++warnings;
        }
}

// The arguments are taken by value because argv needs writable strings that stay alive during the
// call. The closing null is not counted in argc.
int runArgs(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    return command(static_cast<int>(args.size()), argv.data());
}

// Makes one source's planned outputs inside `fresh` (data/ to be); false when its tool or the
// build reported an error (the tools say their own lines).
bool makeSource(const fs::path& source, const Source& s, const fs::path& fresh, const fs::path& scratch, int& warnings) {
    const fs::path input = source / s.relative;
    clearScratch(scratch);
    std::string problem;
    bool ok = true;
    // Every tool writes into the scratch folder under the output's own file name (the extension picks formats).
    const fs::path drawn = scratch / fs::path(s.outputs[0]).filename();
    switch (s.kind) {
    case SourceKind::Copy: ok = copySource(input, s, fresh, scratch, problem); break;
    case SourceKind::Project:
        if (!compileProject(s.relative, input, drawn)) return false;
        if (!checkCompiledProject(s.relative, input, drawn, warnings)) return false;
        ok = place(drawn, fresh, s.outputs[0], problem);
        break;
    case SourceKind::Model:
        if (!compileModel(s.relative, input, drawn)) return false;
        checkCompiledModel(s.relative, drawn, warnings);
        ok = place(drawn, fresh, s.outputs[0], problem);
        break;
    case SourceKind::Music:
        if (runArgs(synthMain, {"synth", input.string(), drawn.string()}) != 0) return false;
        ok = place(drawn, fresh, s.outputs[0], problem);
        break;
    case SourceKind::Textures:
        if (runArgs(texgenMain, {"texgen", input.string(), scratch.string()}) != 0) return false;
        for (const std::string& o : s.outputs) {
            ok = place(scratch / fs::path(o).filename(), fresh, o, problem);
            if (!ok) break;
        }
        break;
    }
    if (!ok) std::fprintf(stderr, "build: %s: %s\n", shownName(s.relative).c_str(), problem.c_str());
    clearScratch(scratch);
    return ok;
}

// ---- The record, the lock and the exchange ----------------------------------

std::string toolIdentity() {
    struct stat info {};
    if (stat("/proc/self/exe", &info) != 0) return "unknown";
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

bool isRegularFile(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The record of the build that made data/ (inside it, or beside it where an older demotool kept it).
fs::path recordOf(const fs::path& out) {
    const fs::path inside = out / "data" / BuildRecordName;
    return isRegularFile(inside) || !isRegularFile(out / LegacyRecordName) ? inside : out / LegacyRecordName;
}

// The sources the last build made with this demotool, and the source folder it
// built; empty for another demotool or record version (everything is made again).
std::map<std::string, RecordEntry> readRecord(const fs::path& out, std::string& builtSource) {
    std::map<std::string, RecordEntry> record;
    std::vector<uint8_t> bytes;
    if (!platform::readWholeFile(recordOf(out).c_str(), timeline::MaxProjectFileBytes, bytes).ok()) return record;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    if (!std::getline(in, line) || line != "demotool-build " + std::to_string(BuildRecordVersion) + " " + toolIdentity())
        return record;
    while (std::getline(in, line)) {
        if (line.rfind("source ", 0) == 0) {
            builtSource = line.substr(7);
            continue;
        }
        std::stringstream fields(line);
        std::string hash, relative;
        if (!std::getline(fields, hash, '\t') || !std::getline(fields, relative, '\t')) continue;
        RecordEntry entry;
        entry.hash = std::strtoull(hash.c_str(), nullptr, 16);
        for (std::string o; std::getline(fields, o, '\t');) entry.outputs.push_back(o);
        record[relative] = entry;
    }
    return record;
}

// The record written whole into the new data folder, so that the exchange puts it in place with the
// data it describes; false with the reason.
// The source line names the folder built, so a player editing sources can be
// sure they are this production's.
bool writeRecord(const fs::path& fresh, const std::string& builtSource, const std::map<std::string, RecordEntry>& record,
                 std::string& problem) {
    std::string text = "demotool-build " + std::to_string(BuildRecordVersion) + " " + toolIdentity() + "\n";
    text += "source " + builtSource + "\n";
    for (const auto& [relative, entry] : record) {
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(entry.hash));
        text += hash + ("\t" + relative);
        for (const auto& o : entry.outputs) text += "\t" + o;
        text += '\n';
    }
    const fs::path temporary = fresh / (std::string(BuildRecordName) + ".new");
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    bool ok = file && std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    if (!ok) problem = std::strerror(errno);
    if (file && std::fclose(file) != 0 && ok) problem = std::strerror(errno), ok = false;
    if (ok && std::rename(temporary.c_str(), (fresh / BuildRecordName).c_str()) != 0)
        problem = std::strerror(errno), ok = false;
    return ok;
}

// The lock on OUT, held while the build may change it (closing the descriptor lets it go).
struct OutLock {
    int fd = -1;
    OutLock() = default;
    OutLock(const OutLock&) = delete;
    OutLock& operator=(const OutLock&) = delete;
    ~OutLock() {
        if (fd >= 0) close(fd);
    }
};

enum class LockResult { Held, Busy, Failed };

LockResult takeLock(const fs::path& out, OutLock& lock, std::string& problem) {
    // Read-only is enough for flock, so a lock file another user made still serves.
    lock.fd = open((out / BuildLockName).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (lock.fd < 0) {
        problem = std::strerror(errno);
        return LockResult::Failed;
    }
    while (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockResult::Busy;
        problem = std::strerror(errno);
        return LockResult::Failed;
    }
    return LockResult::Held;
}

// Work folders a killed build left; only called with the lock held, when no build uses any.
void removeStaleWork(const fs::path& out) {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(out, e)) {
        const std::string name = entry.path().filename().string();
        bool ours = false;
        for (const char* prefix : WorkPrefixes) ours = ours || name.rfind(prefix, 0) == 0;
        for (const char* legacy : LegacyWorkNames) ours = ours || name == legacy;
        std::error_code s;
        if (ours && entry.symlink_status(s).type() == fs::file_type::directory) fs::remove_all(entry.path(), s);
    }
}

// A unique work folder in OUT.
bool makeWorkFolder(const fs::path& out, const char* prefix, fs::path& made) {
    std::string pattern = (out / prefix).string() + "XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    made = pattern;
    // mkdtemp makes it private; data/ gets the modes any folder made here gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(made.c_str(), 0777 & ~mask);
    return true;
}

// Puts `fresh` in the place of `data` in one step; the old one ends at `fresh`'s name.
bool exchangeData(const fs::path& out, const fs::path& fresh, const fs::path& data) {
    struct stat info {};
    if (lstat(data.c_str(), &info) != 0) return std::rename(fresh.c_str(), data.c_str()) == 0;
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE) == 0) return true;
    // A file system without exchange: two sibling renames, data missing only between them
    // (a folder is renamed onto the empty unique one).
    fs::path old;
    if (!makeWorkFolder(out, WorkPrefixes[2], old)) return false;
    if (std::rename(data.c_str(), old.c_str()) != 0) return false;
    if (std::rename(fresh.c_str(), data.c_str()) != 0) {
        const int error = errno;
        std::rename(old.c_str(), data.c_str());
        errno = error;
        return false;
    }
    std::error_code e;
    fs::remove_all(fresh, e);
    return std::rename(old.c_str(), fresh.c_str()) == 0;
}

// a is b or lies inside it (both canonical).
bool within(const fs::path& a, const fs::path& b) {
    auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return bi == b.end() || (std::next(bi) == b.end() && bi->empty());
}

// Why the build may not write into OUT, or empty: its data/ is the source folder, holds it or lies
// inside it (other than SRC/.live), or is there and not a folder an earlier build made.
std::string placeProblem(const std::string& sourceFolder, const std::string& outFolder) {
    std::error_code e, f;
    const fs::path source = fs::canonical(sourceFolder, f);
    const fs::path data = fs::weakly_canonical(fs::path(outFolder) / "data", e);
    if (f) e = f;
    const std::string shownData = shownName((fs::path(outFolder) / "data").string());
    const std::string shownSource = shownName(sourceFolder);
    if (e) return shownData + ": cannot tell where it lies (" + e.message() + "); refused";
    if (data == source)
        return shownData + " is the source folder " + shownSource + "; refused (the build replaces data/ whole)";
    if (within(source, data))
        return shownData + " holds the source folder " + shownSource + "; refused (the build replaces data/ whole)";
    if (within(data, source) && !within(data, source / ".live"))
        return shownData + " lies inside the source folder " + shownSource +
               "; refused (only " + shownName((fs::path(sourceFolder) / ".live").string()) + " may)";
    struct stat info {};
    const fs::path dataPath = fs::path(outFolder) / "data";
    if (lstat(dataPath.c_str(), &info) != 0) return {};
    if (S_ISLNK(info.st_mode))
        return shownData + " is a symbolic link; refused (the build replaces only a data folder it made)";
    if (!S_ISDIR(info.st_mode)) return shownData + " is not a folder; refused";
    if (isRegularFile(recordOf(outFolder))) return {};
    std::error_code empty;
    if (fs::is_empty(dataPath, empty) && !empty) return {};
    return shownData + " was not made by demotool build (it holds no " + BuildRecordName +
           "); refused, so that it is not replaced (move it away or choose another OUT)";
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + shownName(n);
    return joined;
}

// A symbolic link the walk skips is needed when it would have been data.txt, a project, a texture
// list or the score, a model or file the manifest names, or a folder such sources or files lie in.
bool neededLink(const std::string& relative, bool folder, const ManifestNames& manifest) {
    if (folder) {
        const std::string top = relative.substr(0, relative.find('/'));
        if (top == "project" || top == "models" || top == "textures" || top == "music") return true;
        const std::string inside = copiedOutput(relative + "/x");
        const std::string prefix = inside.substr(0, inside.size() - 1);
        for (const std::string& named : manifest.named)
            if (named.rfind(prefix, 0) == 0) return true;
        return false;
    }
    SourceKind kind;
    size_t cap;
    if (relative == "data.txt") return true;
    if (!classify(relative, kind, cap)) return false;
    if (kind != SourceKind::Copy && kind != SourceKind::Model) return true;
    const std::string output =
        kind == SourceKind::Model ? "models/" + fs::path(relative).stem().string() + ".e3d" : copiedOutput(relative);
    return output == "loading.png" || manifest.named.count(output) != 0;
}

} // namespace

BuildResult buildProduction(const std::string& sourceFolder, const std::string& outFolder, bool watching) {
    const int64_t started = platform::monotonicMs();
    BuildResult result;
    const fs::path source(sourceFolder), out(outFolder);
    const std::string shownSource = shownName(sourceFolder), shownOut = shownName(outFolder);
    auto refuse = [&](const std::string& line) {
        std::fprintf(stderr, "build: %s\n", line.c_str());
        result.failed = result.refused = true;
        return result;
    };
    std::error_code e;
    if (!fs::is_directory(source, e)) {
        std::fprintf(stderr, "build: %s: no such source folder\n", shownSource.c_str());
        result.failed = true;
        return result;
    }
    // Checked before OUT is made or locked, and again under the lock.
    if (const std::string problem = placeProblem(sourceFolder, outFolder); !problem.empty()) return refuse(problem);
    fs::create_directories(out, e);
    if (e) {
        std::fprintf(stderr, "build: %s: cannot make it: %s\n", shownOut.c_str(), e.message().c_str());
        result.failed = true;
        return result;
    }
    OutLock lock;
    std::string lockProblem;
    switch (takeLock(out, lock, lockProblem)) {
    case LockResult::Held: break;
    case LockResult::Busy:
        result.held = true;
        return refuse(shownOut + ": another build holds it (" + BuildLockName + ")" +
                      (watching ? "; building again on the next change" : ""));
    case LockResult::Failed:
        std::fprintf(stderr, "build: %s: %s\n", shownOut.c_str(), lockProblem.c_str());
        result.failed = true;
        return result;
    }
    // Said once here rather than once per output later.
    if (access(out.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "build: %s: %s\n", shownOut.c_str(), std::strerror(errno));
        result.failed = true;
        return result;
    }
    removeStaleWork(out);
    if (const std::string problem = placeProblem(sourceFolder, outFolder); !problem.empty()) return refuse(problem);

    // The sources: regular files only, symbolic links skipped and said.
    const fs::path outCanonical = fs::weakly_canonical(out, e);
    bool failed = false;
    std::vector<Source> sources;
    std::vector<std::pair<std::string, bool>> links; // relative, a folder
    for (auto it = fs::recursive_directory_iterator(source, e); !e && it != fs::recursive_directory_iterator();
         it.increment(e)) {
        const std::string relative = it->path().lexically_relative(source).generic_string();
        std::error_code s;
        const fs::file_status status = it->symlink_status(s);
        if (isIgnored(relative)) {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_symlink(status)) {
            links.emplace_back(relative, fs::is_directory(it->status(s)));
            continue;
        }
        if (fs::is_directory(status)) {
            if (fs::weakly_canonical(it->path(), s) == outCanonical) it.disable_recursion_pending();
            continue;
        }
        Source source;
        source.relative = relative;
        if (classify(relative, source.kind, source.cap)) sources.push_back(source);
    }
    if (e) {
        std::fprintf(stderr, "build: %s: cannot read every folder in it: %s\n", shownSource.c_str(),
                     e.message().c_str());
        failed = true;
    }
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.relative < b.relative; });

    // Each source's hash, streamed under its cap; the manifest and texture lists are kept to be read.
    ManifestNames manifest;
    for (auto s = sources.begin(); s != sources.end();) {
        const bool keep = s->relative == "data.txt" || s->kind == SourceKind::Textures;
        std::string problem;
        s->hash = fnv1a(nullptr, 0);
        const bool read = readSource(source / s->relative, s->cap, problem, [&](const char* block, size_t size, std::string&) {
            s->hash = fnv1a(block, size, s->hash);
            if (keep) s->bytes.append(block, size);
            return true;
        });
        if (!read) {
            std::fprintf(stderr, "build: %s: %s\n", shownName(s->relative).c_str(), problem.c_str());
            failed = true;
            s = sources.erase(s);
            continue;
        }
        if (s->relative == "data.txt" && !readManifestNames(s->bytes, manifest, problem)) {
            std::fprintf(stderr, "build: %s: %s\n", shownName(s->relative).c_str(), problem.c_str());
            failed = true;
        }
        ++s;
    }
    for (const auto& [relative, folder] : links) {
        SourceKind kind;
        size_t cap;
        if (!folder && relative != "data.txt" && !classify(relative, kind, cap)) continue; // not a source anyway
        const bool needed = neededLink(relative, folder, manifest);
        std::fprintf(stderr, "build: %s: a symbolic link, skipped%s\n", shownName(relative).c_str(),
                     needed ? "; the production needs it" : " (a build reads only the folder's own files)");
        failed = failed || needed;
    }

    // Every output planned and checked before any tool runs.
    std::map<std::string, std::string> madeBy; // output -> source
    int scores = 0;
    for (Source& s : sources) {
        const std::string shown = shownName(s.relative);
        std::string problem;
        if (s.kind == SourceKind::Music) {
            s.hash = fnv1a(manifest.music.data(), manifest.music.size(), s.hash);
            if (++scores == 2)
                std::fprintf(stderr, "build: %s: a second score; the production has one music file\n", shown.c_str()),
                    failed = true;
        }
        if (!planOutputs(s, manifest, problem)) {
            std::fprintf(stderr, "build: %s: %s\n", shown.c_str(), problem.c_str());
            failed = true;
            s.outputs.clear();
        }
        for (const auto& o : s.outputs) {
            auto [at, inserted] = madeBy.emplace(o, s.relative);
            if (!inserted) {
                std::fprintf(stderr, "build: %s: makes data/%s, which %s makes too\n", shown.c_str(),
                             shownName(o).c_str(), shownName(at->second).c_str());
                failed = true;
            }
        }
    }
    // Every file the manifest names must be in the production the build makes:
    // the player could not open it otherwise.
    for (const std::string& named : manifest.named)
        if (!madeBy.count(named)) {
            std::fprintf(stderr, "build: %s: names data/%s, which no source makes; the player could not open it\n",
                         shownName("data.txt").c_str(), shownName(named).c_str());
            failed = true;
        }
    // A name that is both a file and a folder of the production: say which.
    bool musicIsFolder = false;
    for (const auto& [o, by] : madeBy) {
        const std::string shownSourceOf = shownName(by);
        if (o.rfind(manifest.music + "/", 0) == 0) {
            if (musicIsFolder) continue;
            musicIsFolder = true;
            std::fprintf(stderr, "build: %s: the music %s is a folder of the production (data/%s is in it)\n",
                         shownName("data.txt").c_str(),
                         quoted(manifest.musicWritten.empty() ? "data/" + manifest.music : manifest.musicWritten, true).c_str(),
                         shownName(o).c_str());
            failed = true;
            continue;
        }
        for (size_t slash = o.find('/'); slash != std::string::npos; slash = o.find('/', slash + 1))
            if (const auto folder = madeBy.find(o.substr(0, slash)); folder != madeBy.end()) {
                std::fprintf(stderr, "build: %s: makes data/%s, a folder of the production (%s makes data/%s)\n",
                             shownName(folder->second).c_str(), shownName(folder->first).c_str(),
                             shownSourceOf.c_str(), shownName(o).c_str());
                failed = true;
            }
    }
    auto giveUp = [&]() {
        result.failed = true;
        result.milliseconds = static_cast<double>(platform::monotonicMs() - started);
        std::fprintf(stderr, "build: failed; %s is left as it was\n", shownName((out / "data").string()).c_str());
        return result;
    };
    if (failed) return giveUp();

    const fs::path data = out / "data";
    fs::path fresh, scratch;
    if (!makeWorkFolder(out, WorkPrefixes[0], fresh) || !makeWorkFolder(out, WorkPrefixes[1], scratch)) {
        std::fprintf(stderr, "build: %s: cannot make a work folder: %s\n", shownOut.c_str(), std::strerror(errno));
        if (!fresh.empty()) fs::remove_all(fresh, e);
        return giveUp();
    }
    std::string previousSource;
    const std::map<std::string, RecordEntry> previous = readRecord(out, previousSource);
    const std::string builtSource = fs::canonical(source, e).string();
    std::map<std::string, RecordEntry> next;
    for (const Source& s : sources) {
        RecordEntry entry;
        entry.hash = s.hash;
        entry.outputs = s.outputs;
        const auto old = previous.find(s.relative);
        bool reused = old != previous.end() && old->second.hash == s.hash && old->second.outputs == s.outputs;
        if (reused)
            for (const auto& o : s.outputs)
                if (!reuseOutput(data / o, fresh / o)) reused = false;
        if (!reused) {
            result.changed.push_back(s.relative);
            if (!makeSource(source, s, fresh, scratch, result.warnings)) {
                failed = true;
                continue;
            }
        }
        next[s.relative] = entry;
    }
    for (const auto& [relative, entry] : previous)
        if (!next.count(relative)) result.changed.push_back(relative + " (removed)");
    fs::remove_all(scratch, e);

    std::string problem;
    const bool unchanged =
        result.changed.empty() && isRegularFile(data / BuildRecordName) && previousSource == builtSource;
    if (!failed && !unchanged && !writeRecord(fresh, builtSource, next, problem)) {
        std::fprintf(stderr, "build: %s: cannot write the build record: %s\n",
                     shownName((data / BuildRecordName).string()).c_str(), problem.c_str());
        failed = true;
    }
    if (failed || unchanged) fs::remove_all(fresh, e);
    if (failed) return giveUp();
    if (unchanged) {
        std::fprintf(stderr, "build: nothing changed\n");
        result.milliseconds = static_cast<double>(platform::monotonicMs() - started);
        return result;
    }
    if (!exchangeData(out, fresh, data)) {
        std::fprintf(stderr, "build: %s: cannot put the new data in place: %s\n", shownName(data.string()).c_str(),
                     std::strerror(errno));
        fs::remove_all(fresh, e);
        return giveUp();
    }
    fs::remove_all(fresh, e);
    if (isRegularFile(out / LegacyRecordName)) fs::remove(out / LegacyRecordName, e);
    // The uniforms of the programs the production has now, when a shader or the manifest was made again.
    bool shadersChanged = false;
    for (const std::string& relative : result.changed)
        shadersChanged = shadersChanged || relative == "data.txt" || endsWith(relative, ".vert") ||
                         endsWith(relative, ".frag") || endsWith(relative, ".glsl");
    if (shadersChanged) {
        auto shown = [&](const std::string& written) {
            const auto by = written.rfind("data/", 0) == 0 ? madeBy.find(written.substr(5)) : madeBy.end();
            return shownName(by == madeBy.end() ? written : by->second);
        };
        std::vector<ShaderPairNames> pairs;
        for (const auto& [vertex, fragment] : manifest.shaders) pairs.push_back({vertex, fragment, shown(vertex), shown(fragment)});
        std::vector<std::string> problems;
        checkShaderPairUniforms(outFolder, pairs, problems);
        for (const std::string& line : problems) std::fprintf(stderr, "build: %s\n", line.c_str());
        result.warnings += static_cast<int>(problems.size());
    }
    result.milliseconds = static_cast<double>(platform::monotonicMs() - started);
    std::fprintf(stderr, "build: %s: built in %d ms", joinNames(result.changed).c_str(),
                 static_cast<int>(result.milliseconds));
    if (result.warnings > 0) std::fprintf(stderr, ", %d warning%s", result.warnings, result.warnings == 1 ? "" : "s");
    std::fprintf(stderr, "\n");
    return result;
}

bool watchAndBuild(const std::string& sourceFolder, const std::string& outFolder, bool (*keepGoing)()) {
    platform::FileWatch watch;
    if (!platform::openFileWatch(watch)) return false;
    FollowedFolder followed = followFolder(watch, sourceFolder);
    std::array<platform::WatchPath, platform::MaxPendingChanges> changes;
    while (!keepGoing || keepGoing()) {
        platform::waitFileWatchEvents(watch, 50);
        if (!keepFollowing(watch, followed)) continue;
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
        // New folders are watched too; the armed ones stay armed, so a save
        // during the build is not lost (a folder given again is not doubled).
        platform::watchTree(watch, sourceFolder.c_str());
        buildProduction(sourceFolder, outFolder, true);
    }
    platform::closeFileWatch(watch);
    return true;
}

int buildCommand(int argc, char** argv) {
    const char* const usage =
        "usage: demotool build SRC -o OUT [--watch]\n"
        "  makes the production OUT/data from the source folder SRC; --watch rebuilds on every save\n";
    Arguments a;
    if (!parseArguments("build", {{nullptr, 'o', "OUT"}, {"watch", 0, nullptr}}, argc, argv, a)) return 2;
    if (a.help) return showUsage(usage, true);
    if (a.positional.size() != 1 || !a.given(0))
        return argumentError("build", "expected a source folder SRC and -o OUT (try --help)");
    const char* source = a.positional[0];
    const char* out = a.value(0);
    const bool watch = a.given(1);
    std::string sourceFolder = source;
    while (sourceFolder.size() > 1 && sourceFolder.back() == '/') sourceFolder.pop_back();
    const BuildResult result = buildProduction(sourceFolder, out, watch);
    // A watch goes on when another build holds OUT; any other refusal ends it.
    if (result.refused && !(watch && result.held)) return 2;
    if (!watch) return result.failed ? 1 : 0;
    return watchAndBuild(sourceFolder, out, nullptr) ? 0 : 1;
}

} // namespace demotool
