// app/watch: reloading the production when its files change.
//
// Sections: loaded files and their signatures; fresh-start copies; capture of
// the loaders' lines; the reload; the frame hook.
#include "app/watch.h"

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
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "render/random.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app {

namespace {

inline constexpr const char* ProjectPath = "data/demo.exp";
inline constexpr const char* ManifestPath = "data/data.txt";
inline constexpr const char* LoadingPicturePath = "data/loading.png";

// ---- Loaded files and their signatures -------------------------------------

struct Signature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Signature&) const = default;
};

Signature signatureOf(const char* path) {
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
    for (int i = 0; i < assets::textureCount && i < assets::MaxTextures; ++i) add(assets::texturePaths[size_t(i)].data());
    for (int i = 0; i < assets::modelCount && i < assets::MaxManifestModels; ++i) add(assets::modelPaths[size_t(i)].data());
    for (int i = 0; i < assets::shaderCount && i < assets::MaxShaderPrograms; ++i) {
        add(assets::shaderPrograms[size_t(i)].vertexPath.data());
        add(assets::shaderPrograms[size_t(i)].fragmentPath.data());
    }
    add(assets::musicPath.data());
    return paths;
}

// Signatures taken before the files are read, so a save during a load counts as a change.
std::vector<LoadedFile> signaturesOf(const std::vector<std::string>& paths) {
    std::vector<LoadedFile> files;
    for (const auto& p : paths) files.push_back({p, signatureOf(p.c_str())});
    return files;
}

// The production root (for the exchange of data/ itself) and every folder a loaded file lies in.
void armWatches() {
    platform::unwatchAll(fileWatch);
    platform::watchFolder(fileWatch, ".");
    platform::watchFolder(fileWatch, "data");
    for (const LoadedFile& f : loadedFiles) {
        const size_t slash = f.path.rfind('/');
        if (slash != std::string::npos && slash > 0) platform::watchFolder(fileWatch, f.path.substr(0, slash).c_str());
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
void clearRenderTargets() {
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

// The GL state of the first load's start, from the attribute stack (kept there for the next reload).
void restoreFreshGLState() {
    clearRenderTargets();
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

// ---- Capture of the loaders' lines -----------------------------------------

// Standard output to nowhere (the loading lines were printed by the first load)
// and standard error into a file, for the length of a reload.
struct CapturedOutput {
    int savedOut = -1, savedErr = -1;
    std::FILE* errors = nullptr;

    void begin() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = dup(1);
        savedErr = dup(2);
        errors = std::tmpfile();
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
        if (errors) dup2(fileno(errors), 2);
    }

    std::vector<std::string> finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
        std::vector<std::string> lines;
        if (!errors) return lines;
        std::rewind(errors);
        std::string line;
        for (int c; (c = std::fgetc(errors)) != EOF;) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) lines.push_back(line);
        std::fclose(errors);
        return lines;
    }
};

// "module: data/x: what" starts a problem; "data/x: what" as it is; any other
// line (a driver's compile log) continues the one before.
bool startsProblem(const std::string& line, std::string& problem) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) return false;
    bool tag = true;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] < 'a' || line[i] > 'z') tag = false;
    problem = tag ? line.substr(colon + 2) : line;
    return tag || line.compare(0, 5, "data/") == 0;
}

std::vector<std::string> problemsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> problems;
    for (const std::string& line : lines) {
        // The stream is kept on purpose; the music file is checked by its decoder.
        if (line.find("no music stream started") != std::string::npos) continue;
        std::string problem;
        if (startsProblem(line, problem) || problems.empty()) {
            problems.push_back(problem.empty() ? line : problem);
            continue;
        }
        std::string detail = line;
        while (!detail.empty() && (detail[0] == ' ' || detail[0] == '\t')) detail.erase(0, 1);
        if (!detail.empty()) problems.back() += (problems.back().back() == ':' ? " " : "; ") + detail;
    }
    return problems;
}

void setLine(std::array<char, ReloadLineCapacity>& to, const std::string& text) {
    std::snprintf(to.data(), to.size(), "%s", text.c_str());
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

bool musicChanged(const std::vector<LoadedFile>& before) {
    for (const LoadedFile& f : before)
        if (f.path == assets::musicPath.data()) return !(f.signature == signatureOf(f.path.c_str()));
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
        if (!(f.signature == signatureOf(f.path.c_str()))) changed.push_back(f.path);
    return changed;
}

bool reloadProduction(const std::vector<std::string>& changed) {
    if (!freshTables) return false;
    const int64_t started = platform::monotonicMs();
    const std::vector<LoadedFile> before = loadedFiles;
    const uint32_t runningRandomState = render::randomState();
    const bool newMusic = musicChanged(before);
    const std::string oldMusicPath = assets::musicPath.data();

    // The running production, kept until the new one loaded without a problem.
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
    // and the music stream left alone.
    CapturedOutput capture;
    capture.begin();
    const std::vector<LoadedFile> signatures = signaturesOf({ProjectPath, ManifestPath, LoadingPicturePath});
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
            std::fprintf(stderr, "%s: music cannot be played: %s\n", assets::musicPath.data(), reason);
    }
    // A problem of a file the running production loaded as it is now was there
    // before too: it is said again, but it does not stop the reload.
    std::vector<std::string> problems, standing;
    for (const std::string& p : problemsOf(capture.finish())) {
        const std::string file = p.substr(0, p.find(": "));
        bool unchanged = false;
        for (const LoadedFile& f : before)
            if (f.path == file) unchanged = f.signature == signatureOf(file.c_str());
        (unchanged ? standing : problems).push_back(p);
    }

    reloadStatus.reloads += problems.empty() ? 1 : 0;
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
        reloadStatus.problemCount = 0;
        for (const std::string& p : problems) {
            const std::string line = "reload: refused: " + p;
            std::fprintf(stderr, "%s\n", line.c_str());
            if (reloadStatus.problemCount < MaxReloadProblems)
                setLine(reloadStatus.problems[size_t(reloadStatus.problemCount++)], line);
            setLine(reloadStatus.lastLine, line);
        }
        // The files stay marked as they are now: the next save reloads.
        loadedFiles = signaturesOf(loadedPaths());
        for (LoadedFile& f : loadedFiles)
            for (const LoadedFile& b : signatures)
                if (b.path == f.path) f.signature = b.signature;
        armWatches();
        attempted.reset();
        running.reset();
        runningProject.reset();
        malloc_trim(0);
        return false;
    }

    freeGLObjects(*running);
    for (const std::string& p : standing) std::fprintf(stderr, "reload: %s\n", p.c_str());
    if (musicToOpen) {
        const int32_t position = audio::musicTimeMs(*stream);
        const bool paused = audio::musicPaused(*stream);
        CapturedOutput quiet;
        quiet.begin();
        audio::openMusic(*stream, assets::musicPath.data());
        audio::stopMusic(*stream);
        audio::playMusicFromStart(*stream);
        audio::setMusicTimeMs(*stream, position);
        if (paused) audio::toggleMusicPause(*stream);
        for (const std::string& line : quiet.finish())
            if (line.rfind("audio: output", 0) != 0) std::fprintf(stderr, "%s\n", line.c_str());
    }
    loadedFiles = signaturesOf(loadedPaths());
    for (LoadedFile& f : loadedFiles)
        for (const LoadedFile& b : signatures)
            if (b.path == f.path) f.signature = b.signature;
    armWatches();
    // The old production's tables were freed in large blocks; give the pages
    // back, so resident memory stays where one load leaves it.
    running.reset();
    runningProject.reset();
    malloc_trim(0);
    const int ms = int(platform::monotonicMs() - started);
    const std::string line =
        "reload: " + (changed.empty() ? std::string("data") : joined(changed)) + ": reloaded in " + std::to_string(ms) +
        " ms";
    std::fprintf(stderr, "%s\n", line.c_str());
    setLine(reloadStatus.lastLine, line);
    reloadStatus.problemCount = 0;
    return true;
}

// ---- The frame hook -----------------------------------------------------------

void reloadWhenChanged() {
    if (!watchOn || !freshTables) return;
    if (loadedFiles.empty()) {
        loadedFiles = signaturesOf(loadedPaths());
        armWatches();
        return;
    }
    platform::readFileWatchEvents(fileWatch);
    std::array<platform::WatchPath, 8> quiet;
    bool overflowed = false;
    if (platform::takeQuietChanges(fileWatch, platform::monotonicMs(), quiet.data(), int(quiet.size()), overflowed) == 0)
        return;
    // Folders may have been replaced (a build exchanges data/ whole): watch the new ones.
    armWatches();
    const std::vector<std::string> changed = changedLoadedFiles();
    if (!changed.empty()) reloadProduction(changed);
}

} // namespace app
