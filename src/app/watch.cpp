// app/watch: reloading the production when its files change.
//
// Sections: loaded files and their signatures; fresh-start copies; problems
// of an attempt; the reload; the frame hook.
#include "app/watch.h"

#include "app/gl_state_snapshot.h"
#include "app/reload_status.h"
#include "assets/loading_screen.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "assets/textures.h"
#include "audio/music_decoder.h"
#include "audio/music_stream.h"
#include "models/h_model.h"
#include "models/mesh_building.h"
#include "models/voxels.h"
#include "platform/file_watch.h"
#include "platform/problems.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "render/random.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace app {

namespace {

inline constexpr const char* ProjectPath = "data/demo.exp";
inline constexpr const char* ManifestPath = "data/data.txt";
inline constexpr const char* LoadingPicturePath = "data/loading.png";

// ---- Loaded files and their signatures -------------------------------------

// What a file held when it was read: its stat fields and a hash of its bytes.
// Two signatures tell the same content when the stat fields agree (no read
// needed) or, when only they moved (a touch, a build's copy), when the sizes
// and hashes agree.
struct Signature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    uint64_t hash = 0;
};

bool sameStat(const Signature& a, const Signature& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs;
}

Signature statOf(const char* path) {
    struct stat info {};
    Signature s;
    if (stat(path, &info) != 0) return s;
    s.exists = true;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.size = info.st_size;
    s.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return s;
}

// A 64-bit hash of the file's bytes, eight at a time (FNV's prime with a
// shift to spread the high bits); 0 for a file that cannot be read.
uint64_t hashOf(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    uint64_t hash = 14695981039346656037ull;
    alignas(8) unsigned char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        size_t i = 0;
        for (; i + 8 <= got; i += 8) {
            uint64_t word;
            std::memcpy(&word, buffer + i, 8);
            hash = (hash ^ word) * 1099511628211ull;
            hash ^= hash >> 29;
        }
        for (; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
        hash ^= got; // where a read ended, so bytes do not move between words unseen
    }
    std::fclose(file);
    return hash;
}

Signature signatureOf(const char* path) {
    Signature s = statOf(path);
    if (s.exists) s.hash = hashOf(path);
    return s;
}

// True when the file at `path` holds what `known` describes.
bool holdsSame(const Signature& known, const char* path) {
    const Signature now = statOf(path);
    if (sameStat(now, known)) return true;
    if (now.exists != known.exists) return false;
    if (!now.exists) return true;
    return now.size == known.size && hashOf(path) == known.hash;
}

struct LoadedFile {
    std::string path;
    Signature signature;
};

bool watchOn = false;
platform::FileWatch fileWatch;
std::vector<LoadedFile> loadedFiles;

// Every file the loading sequence read, as the production names it.
std::vector<std::string> loadedPaths() {
    std::vector<std::string> paths = {ProjectPath, ManifestPath, LoadingPicturePath};
    auto add = [&](const char* p) {
        if (!p[0]) return;
        for (const auto& known : paths)
            if (known == p) return;
        paths.emplace_back(p);
    };
    for (int i = 0; i < assets::textureCount && i < assets::MaxTextures; ++i)
        add(assets::texturePaths[size_t(i)].data());
    for (int i = 0; i < assets::modelCount && i < assets::MaxManifestModels; ++i)
        add(assets::modelPaths[size_t(i)].data());
    for (int i = 0; i < assets::shaderCount && i < assets::MaxShaderPrograms; ++i) {
        add(assets::shaderPrograms[size_t(i)].vertexPath.data());
        add(assets::shaderPrograms[size_t(i)].fragmentPath.data());
    }
    add(assets::musicPath.data());
    return paths;
}

// Each path with what its file holds now.
std::vector<LoadedFile> signaturesOf(const std::vector<std::string>& paths) {
    std::vector<LoadedFile> files;
    for (const auto& p : paths) files.push_back({p, signatureOf(p.c_str())});
    return files;
}

// The problems the running production's load reported (its first load's or
// its last good reload's): the ones that may stand.
platform::ProblemList runningProblems;

// Files the last refused attempt read (what it named may differ from what is
// running: a manifest naming a texture not there yet); their changes count too.
std::vector<LoadedFile> attemptedFiles;

// "./data" as "data": events in the root folder name their files that way.
std::string_view withoutDotSlash(std::string_view path) {
    while (path.size() > 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
    return path;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && slash > 0 ? path.substr(0, slash) : std::string(".");
}

// Only the loaded (or attempted) files and the folders that hold them count as
// changes: other files written beside them do not hold a reload back.
bool isWatchedPath(const char* path, void*) {
    const std::string_view p = withoutDotSlash(path);
    if (p == "." || p == "data") return true;
    for (const std::vector<LoadedFile>* files : {&loadedFiles, &attemptedFiles})
        for (const LoadedFile& f : *files) {
            const std::string_view file = withoutDotSlash(f.path);
            if (p == file) return true;
            const size_t slash = file.rfind('/');
            if (slash != std::string_view::npos && p == file.substr(0, slash)) return true;
        }
    return false;
}

// The production root (for the exchange of data/ itself) and every folder a
// loaded file lies in. Watches already armed stay armed with their queued
// events; a folder that was replaced gets a watch of its own.
void armWatches() {
    fileWatch.accepts = isWatchedPath;
    platform::watchFolder(fileWatch, ".");
    platform::watchFolder(fileWatch, "data");
    for (const std::vector<LoadedFile>* files : {&loadedFiles, &attemptedFiles})
        for (const LoadedFile& f : *files) {
            const std::string folder = folderOf(f.path);
            if (folder != ".") platform::watchFolder(fileWatch, folder.c_str());
        }
}

// ---- Fresh-start copies ----------------------------------------------------

// The tables the loading sequence fills, besides the scenes (which the project
// reset gives their fresh values).
struct LoadedTables {
    std::array<assets::PathText, assets::MaxTextures> texturePaths;
    std::array<GLuint, assets::MaxTextures> manifestTextures;
    int32_t textureCount;
    std::array<assets::PathText, assets::MaxManifestModels> modelPaths;
    int32_t modelCount;
    assets::PathText musicPath;
    std::array<assets::ShaderProgram, assets::MaxShaderPrograms> shaderPrograms;
    int32_t shaderCount;
    GLuint loadingTexture;
    models::ModelTable modelTable;
    std::array<models::HModel, models::MaxHModels> hModels;
    int32_t hModelCount;
    std::array<models::Region, models::RegionCount> regions;
    int currentRegion;
    models::VoxelGrid voxelGrid;
};

// The running production's project, kept while a reload is tried: the scenes
// in use (the others hold the project reset's values).
struct ProjectTables {
    std::vector<scene::Scene> scenes;
    int32_t sceneCount;
    timeline::DemoProject demoProject;
};

void takeTables(LoadedTables& t) {
    t.texturePaths = assets::texturePaths;
    t.manifestTextures = assets::manifestTextures;
    t.textureCount = assets::textureCount;
    t.modelPaths = assets::modelPaths;
    t.modelCount = assets::modelCount;
    t.musicPath = assets::musicPath;
    t.shaderPrograms = assets::shaderPrograms;
    t.shaderCount = assets::shaderCount;
    t.loadingTexture = assets::loadingTexture;
    t.modelTable = std::move(models::modelTable);
    t.hModels = std::move(models::hModels);
    t.hModelCount = models::hModelCount;
    t.regions = models::regions;
    t.currentRegion = models::currentRegion;
    t.voxelGrid = models::voxelGrid;
}

void putTables(const LoadedTables& t) {
    assets::texturePaths = t.texturePaths;
    assets::manifestTextures = t.manifestTextures;
    assets::textureCount = t.textureCount;
    assets::modelPaths = t.modelPaths;
    assets::modelCount = t.modelCount;
    assets::musicPath = t.musicPath;
    assets::shaderPrograms = t.shaderPrograms;
    assets::shaderCount = t.shaderCount;
    assets::loadingTexture = t.loadingTexture;
    models::modelTable = t.modelTable;
    models::hModels = t.hModels;
    models::hModelCount = t.hModelCount;
    models::regions = t.regions;
    models::currentRegion = t.currentRegion;
    models::voxelGrid = t.voxelGrid;
}

// What the tables held when the first loading sequence began, and the generator's state then.
std::unique_ptr<LoadedTables> freshTables;
uint32_t freshRandomState = 1;
bool freshStateSaved = false; // the GL state of that moment is on the attribute stack

// Frees the GL objects the tables name: textures, display lists, programs and their shaders.
void freeGLObjects(const LoadedTables& t) {
    for (GLuint texture : t.manifestTextures)
        if (texture) glDeleteTextures(1, &texture);
    if (t.loadingTexture) glDeleteTextures(1, &t.loadingTexture);
    for (const auto& slot : t.modelTable.slots)
        if (slot.displayList) glDeleteLists(slot.displayList, 1);
    for (const auto& p : t.shaderPrograms) {
        if (p.program) render::glDeleteProgram(p.program);
        if (p.vertexShader) render::glDeleteShader(p.vertexShader);
        if (p.fragmentShader) render::glDeleteShader(p.fragmentShader);
    }
}

// Render targets back to their first contents (transparent black), so effects
// that read an earlier frame's copy start as they do after a fresh start.
// Cleared through a framebuffer object where there is one, else uploaded.
void clearRenderTargetContents() {
    static GLuint framebuffer = 0;
    const bool objects = render::glGenFramebuffers && render::glBindFramebuffer && render::glFramebufferTexture2D &&
                         render::glCheckFramebufferStatus;
    if (objects && !framebuffer) render::glGenFramebuffers(1, &framebuffer);
    GLint previous = 0;
    if (objects) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<unsigned char> zeros;
    auto clear = [&](GLuint texture) {
        if (!texture) return;
        if (objects) {
            render::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            render::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            const bool complete = render::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            if (complete) glClear(GL_COLOR_BUFFER_BIT);
            render::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            render::glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
            if (complete) return;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) return;
        // Level 0 only: the targets are sampled without mipmaps.
        zeros.resize(std::max(zeros.size(), size_t(w) * size_t(h) * 4), 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    };
    for (GLuint t : render::renderTargets) clear(t);
    for (GLuint t : render::HemicubeFaceTargets) clear(t);
    for (GLuint t : render::CubeFaceTargets) clear(t);
}

// Runs after the load: whatever state the clearing sets goes back after it.
void clearRenderTargets() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    clearRenderTargetContents();
    glPopClientAttrib();
    glPopAttrib();
}

// The GL state of the first load's start, from the attribute stack (kept there
// for the next reload). The render targets are left as they are: a refused
// attempt must not touch what the running frames read.
void restoreFreshGLState() {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glMatrixMode(GL_TEXTURE);
    for (GLint u = render::glActiveTexture ? units - 1 : 0; u >= 0; --u) {
        if (render::glActiveTexture) render::glActiveTexture(GL_TEXTURE0 + GLenum(u));
        glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPopAttrib();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    render::setPerspective(40.0f);
}

// ---- Problems of an attempt -------------------------------------------------

// Standard output to nowhere for the length of a reload (the loading lines
// were printed by the first load); standard error is left alone.
struct QuietOutput {
    int savedOut = -1;

    void begin() {
        std::fflush(stdout);
        savedOut = dup(1);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }

    void finish() {
        std::fflush(stdout);
        if (savedOut < 0) return;
        dup2(savedOut, 1);
        close(savedOut);
        savedOut = -1;
    }
};

void setLine(std::array<char, ReloadLineCapacity>& to, const std::string& text) {
    std::snprintf(to.data(), to.size(), "%s", text.c_str());
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

std::string problemText(const platform::Problem& p) {
    char text[platform::ProblemFileBytes + platform::ProblemPlaceBytes + platform::ProblemMessageBytes + 8];
    platform::formatProblem(p, text, int(sizeof text));
    return text;
}

// A problem the running production's load reported too, of a file it loaded
// with the same bytes, was there before: it is said again, but it does not
// stop the reload. A new problem of an unchanged file (it cannot be read now)
// refuses like any other.
bool isStanding(const platform::Problem& p, const std::vector<LoadedFile>& running) {
    const char* file = p.file.data();
    if (!file[0]) return false;
    bool reportedBefore = false;
    for (int i = 0; i < std::clamp(runningProblems.count, 0, platform::MaxProblems); ++i) {
        const platform::Problem& q = runningProblems.problems[size_t(i)];
        if (!std::strcmp(q.file.data(), p.file.data()) && !std::strcmp(q.place.data(), p.place.data()) &&
            !std::strcmp(q.message.data(), p.message.data()))
            reportedBefore = true;
    }
    if (!reportedBefore) return false;
    for (const LoadedFile& f : running)
        if (f.path == file) return holdsSame(f.signature, file);
    return false;
}

bool musicChanged(const std::vector<LoadedFile>& before) {
    for (const LoadedFile& f : before)
        if (f.path == assets::musicPath.data()) return !holdsSame(f.signature, f.path.c_str());
    return assets::musicPath[0] != '\0';
}

} // namespace

// ---- The reload ---------------------------------------------------------------

bool startWatching() {
    if (watchOn) return true;
    if (!platform::openFileWatch(fileWatch)) return false;
    watchOn = true;
    reloadStatus.watching = true;
    return true;
}

bool watching() { return watchOn; }

void noteLoadingStart() {
    if (!watchOn || freshTables) return;
    // The scene tables may be being reset on a thread of their own: finish that
    // before they are copied; the project load's reset is then that one.
    scene::awaitResetAllScenes();
    freshTables = std::make_unique<LoadedTables>();
    takeTables(*freshTables);
    putTables(*freshTables); // takeTables moved the vector-holding tables out
    freshRandomState = render::randomState();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    freshStateSaved = true;
}

std::vector<std::string> changedLoadedFiles() {
    std::vector<std::string> changed;
    for (const LoadedFile& f : loadedFiles)
        if (!holdsSame(f.signature, f.path.c_str())) changed.push_back(f.path);
    for (const LoadedFile& f : attemptedFiles)
        if (!holdsSame(f.signature, f.path.c_str()) &&
            std::find(changed.begin(), changed.end(), f.path) == changed.end())
            changed.push_back(f.path);
    return changed;
}

bool reloadProduction(const std::vector<std::string>& changed) {
    if (!freshTables) return false;
    const int64_t started = platform::monotonicMs();
    // The signatures of the bytes the running production was loaded from: a
    // refused attempt never replaces them, so a refused file stays changed
    // (and refused) until it loads without a problem.
    const std::vector<LoadedFile> before = loadedFiles;
    const uint32_t runningRandomState = render::randomState();
    const bool newMusic = musicChanged(before);
    const std::string oldMusicPath = assets::musicPath.data();

    // The running production, kept until the new one loaded without a problem:
    // its tables, and the GL state its frames left, which the attempt changes.
    auto runningState = std::make_unique<GLStateSnapshot>();
    takeGLState(*runningState);
    auto running = std::make_unique<LoadedTables>();
    takeTables(*running);
    auto runningProject = std::make_unique<ProjectTables>();
    const int usedScenes = std::clamp(int(scene::sceneCount), 0, scene::MaxScenes);
    runningProject->scenes.assign(scene::scenes.begin(), scene::scenes.begin() + usedScenes);
    runningProject->sceneCount = scene::sceneCount;
    runningProject->demoProject = timeline::demoProject;

    // Fresh tables without GL names: the loaders must not free what is still drawn.
    putTables(*freshTables);
    for (auto& slot : models::modelTable.slots) slot.displayList = 0;
    assets::loadingTexture = 0;
    timeline::demoProject = timeline::DemoProject{};

    if (freshStateSaved) restoreFreshGLState();
    render::setRandomState(freshRandomState);

    // The fresh start's loading sequence, the loading picture drawn but not shown
    // and the music stream left alone. The loaders' problems come back as values;
    // their lines are held, the reload says them below.
    QuietOutput quiet;
    quiet.begin();
    platform::beginLoadProblems();
    platform::holdProblemLines(true);
    // Signatures taken before the files are read, so a save during the load
    // counts as a change: the files of the running production and of the last
    // attempt (a file the new manifest names for the first time is taken after).
    std::vector<std::string> known = {ProjectPath, ManifestPath, LoadingPicturePath};
    for (const LoadedFile& f : before)
        if (std::find(known.begin(), known.end(), f.path) == known.end()) known.push_back(f.path);
    for (const LoadedFile& f : attemptedFiles)
        if (std::find(known.begin(), known.end(), f.path) == known.end()) known.push_back(f.path);
    const std::vector<LoadedFile> signatures = signaturesOf(known);
    render::setDefaultLighting();
    timeline::resetProject();
    assets::loadingTexture = assets::loadTextureFile(LoadingPicturePath);
    void (*present)() = assets::presentLoadingScreen;
    assets::presentLoadingScreen = nullptr;
    assets::drawLoadingScreen();
    assets::presentLoadingScreen = present;
    timeline::loadProject(ProjectPath);
    audio::MusicStream* stream = audio::musicStream;
    audio::musicStream = nullptr;
    assets::loadManifest(ManifestPath);
    audio::musicStream = stream;
    const bool musicToOpen = stream && assets::musicPath[0] && (newMusic || oldMusicPath != assets::musicPath.data());
    if (musicToOpen) {
        audio::MusicDecoder decoder;
        char reason[256] = {};
        if (audio::openMusicDecoder(decoder, assets::musicPath.data(), reason, sizeof reason))
            audio::closeMusicDecoder(decoder);
        else
            platform::reportProblem("audio", assets::musicPath.data(), "", "music cannot be played: %s", reason);
    }
    platform::holdProblemLines(false);
    quiet.finish();

    // The decision, from the list alone.
    const platform::ProblemList& found = platform::loadProblems;
    platform::ProblemList refusing;
    std::vector<std::string> problems, standing;
    for (int i = 0; i < std::clamp(found.count, 0, platform::MaxProblems); ++i) {
        const platform::Problem& p = found.problems[size_t(i)];
        const bool stands = isStanding(p, before);
        (stands ? standing : problems).push_back(problemText(p));
        if (!stands) platform::addProblem(refusing, p.file.data(), p.place.data(), p.message.data());
    }
    // Problems past the list's capacity are not known by file: they refuse.
    if (found.more > 0) {
        problems.push_back("and " + std::to_string(found.more) + " more problems");
        refusing.more = found.more;
    }

    // Every file the attempt read, with what it held when read (taken now only
    // for a file no signature was taken of before).
    std::vector<LoadedFile> read;
    for (const std::string& path : loadedPaths()) {
        const auto known = std::find_if(signatures.begin(), signatures.end(),
                                        [&](const LoadedFile& b) { return b.path == path; });
        read.push_back(known != signatures.end() ? *known : LoadedFile{path, signatureOf(path.c_str())});
    }

    if (!problems.empty()) {
        auto attempted = std::make_unique<LoadedTables>();
        takeTables(*attempted);
        freeGLObjects(*attempted);
        putTables(*running);
        timeline::resetProject();
        std::copy(runningProject->scenes.begin(), runningProject->scenes.end(), scene::scenes.begin());
        scene::sceneCount = runningProject->sceneCount;
        timeline::demoProject = std::move(runningProject->demoProject);
        render::setRandomState(runningRandomState);
        putGLState(*runningState);
        reloadStatus.problems = refusing;
        for (const std::string& p : problems) {
            const std::string line = "reload: refused: " + p;
            std::fprintf(stderr, "%s\n", line.c_str());
            setLine(reloadStatus.lastLine, line);
        }
        reloadStatus.refusals += 1;
        // The running production's files stay marked as they were loaded; the
        // attempt's own files are watched too, for a change that mends it.
        attemptedFiles = std::move(read);
        armWatches();
        attempted.reset();
        running.reset();
        runningProject.reset();
        malloc_trim(0);
        return false;
    }

    // Render targets back to a fresh start's contents, now that the new production is in.
    clearRenderTargets();
    freeGLObjects(*running);
    for (const std::string& p : standing) std::fprintf(stderr, "reload: %s\n", p.c_str());
    if (musicToOpen) {
        const int32_t position = audio::musicTimeMs(*stream);
        const bool paused = audio::musicPaused(*stream);
        audio::openMusic(*stream, assets::musicPath.data());
        audio::stopMusic(*stream);
        audio::playMusicFromStart(*stream);
        audio::setMusicTimeMs(*stream, position);
        if (paused) audio::toggleMusicPause(*stream);
    }
    loadedFiles = std::move(read);
    runningProblems = found;
    attemptedFiles.clear();
    armWatches();
    // The old production's tables were freed in large blocks; give the pages
    // back, so resident memory stays where one load leaves it.
    running.reset();
    runningProject.reset();
    malloc_trim(0);
    reloadStatus.reloads += 1;
    const int ms = int(platform::monotonicMs() - started);
    const std::string line =
        "reload: " + (changed.empty() ? std::string("data") : joined(changed)) + ": reloaded in " + std::to_string(ms) +
        " ms";
    std::fprintf(stderr, "%s\n", line.c_str());
    setLine(reloadStatus.lastLine, line);
    platform::clearProblems(reloadStatus.problems);
    return true;
}

// ---- The frame hook -----------------------------------------------------------

namespace {

// The production root followed by its path: the player works inside the
// folder it started in, so when another folder comes to stand at that path
// (the source folder of a live session moved away and copied back), the
// player moves into it and watches it. While no folder stands there, the
// running one plays on.
struct FollowedRoot {
    std::string path; // absolute, as it was at the first load
    bool present = true;
    dev_t device = 0; // the folder that stood at the path when last looked at
    ino_t inode = 0;
    int64_t checkedMs = 0;
};
FollowedRoot followedRoot;
inline constexpr int RootCheckMs = 100;

void startFollowingRoot() {
    char* root = getcwd(nullptr, 0);
    if (!root) return;
    followedRoot.path = root;
    std::free(root);
    struct stat info {};
    if (stat(".", &info) != 0) return;
    followedRoot.device = info.st_dev;
    followedRoot.inode = info.st_ino;
}

void followRoot(int64_t nowMs) {
    if (followedRoot.path.empty() || nowMs - followedRoot.checkedMs < RootCheckMs) return;
    followedRoot.checkedMs = nowMs;
    struct stat info {};
    const bool present = stat(followedRoot.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!present) {
        if (followedRoot.present)
            std::fprintf(stderr, "reload: %s: gone; playing on, reloading when it is back\n",
                         followedRoot.path.c_str());
        followedRoot.present = false;
        return;
    }
    followedRoot.present = true;
    if (info.st_dev == followedRoot.device && info.st_ino == followedRoot.inode) return;
    followedRoot.device = info.st_dev;
    followedRoot.inode = info.st_ino;
    if (chdir(followedRoot.path.c_str()) != 0) return;
    std::fprintf(stderr, "reload: %s: another folder stands there now; following it\n", followedRoot.path.c_str());
    // The old watches follow the old folder: let them go, watch the new one,
    // and compare its files with the loaded ones once it is quiet.
    platform::unwatchAll(fileWatch);
    platform::dropChanges(fileWatch);
    armWatches();
    platform::noteChange(fileWatch, ".");
}

} // namespace

void reloadWhenChanged() {
    if (!watchOn || !freshTables) return;
    if (loadedFiles.empty()) {
        loadedFiles = signaturesOf(loadedPaths());
        runningProblems = platform::loadProblems;
        startFollowingRoot();
        armWatches();
        return;
    }
    followRoot(platform::monotonicMs());
    platform::readFileWatchEvents(fileWatch);
    std::array<platform::WatchPath, 8> quiet;
    bool overflowed = false;
    if (platform::takeQuietChanges(fileWatch, platform::monotonicMs(), quiet.data(), int(quiet.size()), overflowed) ==
        0)
        return;
    // A folder may have been replaced (a build exchanges data/ whole): watch the new one.
    armWatches();
    const std::vector<std::string> changed = changedLoadedFiles();
    if (!changed.empty()) reloadProduction(changed);
}

} // namespace app
