// demotool check, assets: loads the manifest of the production exactly as the
// player does (headless GL, real decoders and compilers) and turns every line
// the loaders report into a problem: missing or damaged textures, models and
// shader sources, shaders that do not compile or link, manifest grammar. The
// music file is opened by its decoder. Nothing is written into the folder.
#include "demotool/check_command.h"

#include "render/gl_extensions.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "audio/music_decoder.h"
#include "platform/headless_gl.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace demotool {

namespace {

// Standard output to nowhere and standard error to a file, for the length of a load.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        errors_ = std::tmpfile();
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
        if (errors_) dup2(fileno(errors_), 2);
    }
    // Restores both streams and returns the lines written to standard error.
    std::vector<std::string> finish() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        std::vector<std::string> lines;
        if (!errors_) return lines;
        std::rewind(errors_);
        std::string line;
        for (int c; (c = std::fgetc(errors_)) != EOF;) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) lines.push_back(line);
        std::fclose(errors_);
        return lines;
    }

private:
    int savedOut_ = -1;
    int savedErr_ = -1;
    std::FILE* errors_ = nullptr;
};

// "assets: data/x.png: ..." becomes "data/x.png: ...": the check lists files, not modules.
std::string withoutModuleTag(const std::string& line) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) return line;
    for (size_t i = 0; i < colon; ++i)
        if (line[i] < 'a' || line[i] > 'z') return line;
    return line.substr(colon + 2);
}

} // namespace

void checkAssets(const std::string& root, std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(fs::path(root) / "data" / "data.txt", error)) {
        problems.push_back("data/data.txt: missing; no texture, model, shader or music is loaded");
        return;
    }
    platform::HeadlessGL gl;
    if (!platform::createHeadlessGL(gl, 64, 64)) {
        problems.push_back("data/data.txt: no GL context here; textures and shaders not checked");
        return;
    }
    if (!render::loadGLExtensions()) {
        problems.push_back("data/data.txt: this GL offers no shader objects; shaders not checked");
        platform::destroyHeadlessGL(gl);
        return;
    }
    const fs::path saved = fs::current_path(error);
    fs::current_path(root, error);
    if (error) {
        problems.push_back(root + ": cannot enter the production folder");
        platform::destroyHeadlessGL(gl);
        return;
    }
    assets::shaderLogsEnabled = false;
    CapturedOutput output;
    assets::loadManifest("data/data.txt");
    for (const std::string& line : output.finish()) {
        // No stream is started here; the music file is opened by its decoder below.
        if (line.find("no music stream started") != std::string::npos) continue;
        problems.push_back(withoutModuleTag(line));
    }
    if (assets::musicPath[0]) {
        audio::MusicDecoder decoder;
        char reason[256] = {};
        if (audio::openMusicDecoder(decoder, assets::musicPath.data(), reason, sizeof reason))
            audio::closeMusicDecoder(decoder);
        else
            problems.push_back(std::string(assets::musicPath.data()) + ": music cannot be played: " + reason);
    }
    assets::shaderLogsEnabled = true;
    fs::current_path(saved, error);
    platform::destroyHeadlessGL(gl);
}

} // namespace demotool
