// demotool check, assets: loads the manifest of the production exactly as the
// player does (headless GL, real decoders and compilers) and lists every
// problem the loaders report, as values: missing or damaged textures, models and
// shader sources, shaders that do not compile or link, manifest grammar. The
// music file is opened by its decoder. Nothing is written into the folder.
//
// Then each linked program's active uniforms, as the driver reports them, are
// held against the table discovery filled: discovery is a token scan with its
// own rules (it stops at a word like 'main', reads one name token per
// declaration), so a uniform it misses gets no track, and every uniform after
// it gets the track meant for the one before.
#include "demotool/check_command.h"

#include "render/gl_extensions.h"
#include "assets/manifest.h"
#include "assets/shader_programs.h"
#include "audio/music_decoder.h"
#include "platform/headless_gl.h"
#include "platform/problems.h"
#include "render/gl_api.h"
#include "scene/object_drawing.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace demotool {

namespace {

// Standard output to nowhere for the length of a load (the progress lines are
// the player's, not the check's); the problems come from the loaders' list.
class QuietOutput {
public:
    QuietOutput() {
        std::fflush(stdout);
        savedOut_ = dup(1);
        if (std::FILE* null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    void finish() {
        std::fflush(stdout);
        if (savedOut_ < 0) return;
        dup2(savedOut_, 1);
        close(savedOut_);
        savedOut_ = -1;
    }

private:
    int savedOut_ = -1;
};

// The video driver under the headless context takes SIGINT and SIGTERM for
// events of its own when they are left to the system; a long-lived build
// (--watch, live) must still end on them, so their actions are put back.
class KeptStopSignals {
public:
    KeptStopSignals() {
        sigaction(SIGINT, nullptr, &interrupt_);
        sigaction(SIGTERM, nullptr, &terminate_);
    }
    ~KeptStopSignals() {
        sigaction(SIGINT, &interrupt_, nullptr);
        sigaction(SIGTERM, &terminate_, nullptr);
    }
    KeptStopSignals(const KeptStopSignals&) = delete;
    KeptStopSignals& operator=(const KeptStopSignals&) = delete;

private:
    struct sigaction interrupt_ {};
    struct sigaction terminate_ {};
};

// ---- Uniforms ------------------------------------------------------------------

std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A uniform as the compiler sees its declaration.
struct DeclaredUniform {
    std::string name;
    std::string type;
    int line = 0;
    int file = 0;                 // 0 fragment, 1 vertex: discovery's order
    bool afterCommaSpace = false; // a later name of the declaration, written after white space
};

struct GlslToken {
    std::string text;
    int line = 0;
    bool spaceBefore = false;
};

// Identifiers, numbers and single characters, with comments and preprocessor lines left out.
std::vector<GlslToken> glslTokens(const std::string& text) {
    std::vector<GlslToken> tokens;
    int line = 1;
    bool lineStart = true, space = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = space = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            space = true;
        } else if ((c == '/' && next == '/') || (c == '#' && lineStart)) {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) line += text[i++] == '\n';
            i += 2;
            space = true;
        } else {
            GlslToken token{std::string(1, c), line, space};
            ++i;
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
                while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '.'))
                    token.text += text[i++];
            tokens.push_back(token);
            lineStart = space = false;
        }
    }
    return tokens;
}

void declaredUniforms(const std::string& text, int file, std::vector<DeclaredUniform>& out) {
    const std::vector<GlslToken> t = glslTokens(text);
    auto at = [&](size_t k) -> const std::string& {
        static const std::string none;
        return k < t.size() ? t[k].text : none;
    };
    for (size_t k = 0; k < t.size(); ++k) {
        if (at(k) != "uniform") continue;
        size_t j = k + 1;
        while (at(j) == "lowp" || at(j) == "mediump" || at(j) == "highp") ++j;
        const std::string type = at(j++);
        for (bool first = true; j < t.size(); first = false) {
            if (!std::isalpha(static_cast<unsigned char>(at(j)[0])) && at(j)[0] != '_') break;
            out.push_back({at(j), type, t[j].line, file, !first && t[j].spaceBefore});
            ++j;
            // An array size or an initialiser runs to the next ',' or ';' outside brackets.
            int depth = 0;
            while (j < t.size() && (depth > 0 || (at(j) != "," && at(j) != ";"))) {
                if (at(j) == "[" || at(j) == "(") ++depth;
                if (at(j) == "]" || at(j) == ")") --depth;
                ++j;
            }
            if (at(j) != ",") break;
            ++j;
        }
        k = j;
    }
}

struct DiscoveredUniform {
    std::string name;
    int line = 0;
    int file = 0;
};
struct DiscoveryStop {
    bool stopped = false; // at a word, not at the end of the file
    std::string word;
    int line = 0;
};

// Discovery's own scan over one file, replayed with line numbers: the same
// tokens, the same stop rule and the same name splitting as the loader's.
DiscoveryStop replayDiscovery(const std::string& text, int file, std::vector<DiscoveredUniform>& table) {
    size_t i = 0;
    int line = 1;
    auto next = [&](std::string& word, int& wordLine) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) line += text[i++] == '\n';
        if (i >= text.size()) return false;
        wordLine = line;
        word.clear();
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) word += text[i++];
        if (word.size() > assets::MaxTokenLength) word.resize(assets::MaxTokenLength);
        return true;
    };
    std::string word = "             ";
    int wordLine = 0;
    do {
        if (!next(word, wordLine)) return {};
        if (word != "uniform") continue;
        const int declarationLine = wordLine;
        if (!next(word, wordLine) || !next(word, wordLine)) return {};
        if (word == "AO_ENABLED;" || table.size() >= static_cast<size_t>(assets::MaxUniforms)) continue;
        std::string name;
        auto endName = [&]() {
            if (table.size() < static_cast<size_t>(assets::MaxUniforms))
                table.push_back({name.substr(0, assets::UniformTextBytes - 1), declarationLine, file});
            name.clear();
        };
        for (const char* p = word.c_str(); *p;) {
            const char c = *p++;
            if (c != ';' && c != ',') {
                name += c;
                continue;
            }
            endName();
            if (!*p) break;
            const char after = *p++;
            if (after != ';' && after != ',') name += after;
        }
    } while (!assets::prefixEquals(word.c_str(), "main("));
    return {true, word, wordLine};
}

// The setter object drawing picks from a type word's first letter, for a type the driver reports.
char setterFor(GLenum type) {
    switch (type) {
    case GL_FLOAT: return 'f';
    case GL_INT:
    case GL_BOOL: return 'i';
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW:
    case GL_SAMPLER_2D_SHADOW: return 's';
    default: return 0;
    }
}

std::string withoutArrayIndex(std::string name) {
    const size_t bracket = name.find('[');
    if (bracket != std::string::npos) name.resize(bracket);
    return name;
}

// shown: the names the messages give the fragment and the vertex file (their paths when empty).
void checkProgramUniforms(const assets::ShaderProgram& program, std::vector<std::string>& problems,
                          const std::string (&shown)[2]) {
    GLint linked = GL_FALSE;
    render::glGetProgramiv(program.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return; // reported by the loader
    const char* files[2] = {program.fragmentPath.data(), program.vertexPath.data()};
    const char* paths[2] = {shown[0].empty() ? files[0] : shown[0].c_str(), shown[1].empty() ? files[1] : shown[1].c_str()};
    std::vector<DeclaredUniform> declared;
    std::vector<DiscoveredUniform> discovered;
    DiscoveryStop stops[2];
    for (int f = 0; f < 2; ++f) {
        const std::string text = readText(files[f]);
        declaredUniforms(text, f, declared);
        stops[f] = replayDiscovery(text, f, discovered);
    }
    // The replay must give the loader's table, or its lines mean nothing.
    bool replayed = discovered.size() == static_cast<size_t>(program.uniforms.count);
    for (size_t k = 0; replayed && k < discovered.size(); ++k)
        replayed = discovered[k].name == program.uniforms.names[k].data();
    // Where the tracks are meant to go: one per declaration, in discovery's file order.
    std::vector<const DeclaredUniform*> intended;
    for (const DeclaredUniform& d : declared)
        if (d.name != "AO_ENABLED") intended.push_back(&d);
    auto place = [&](const DeclaredUniform& d) { return std::string(paths[d.file]) + ": line " + std::to_string(d.line); };
    // Why the tracks shift: the first place where the table and the declarations part.
    auto firstDivergence = [&]() -> std::string {
        for (size_t k = 0; k < std::max(intended.size(), static_cast<size_t>(program.uniforms.count)); ++k) {
            const bool haveTable = k < static_cast<size_t>(program.uniforms.count);
            const std::string tableName = haveTable ? program.uniforms.names[k].data() : "";
            if (k < intended.size() && haveTable && intended[k]->name == tableName) continue;
            if (haveTable && replayed) {
                bool declaredThere = false;
                for (const DeclaredUniform* d : intended) declaredThere = declaredThere || d->name == tableName;
                if (!declaredThere)
                    return "discovery took '" + tableName + "' from " + paths[discovered[k].file] + " line " +
                           std::to_string(discovered[k].line) + ", which declares no such uniform";
            }
            if (k < intended.size()) return "'" + intended[k]->name + "' (" + place(*intended[k]) + ") was missed before it";
            break;
        }
        return "the table holds other uniforms before it";
    };
    auto whyMissed = [&](const DeclaredUniform& d) -> std::string {
        const DiscoveryStop& stop = stops[d.file];
        if (stop.stopped && d.line >= stop.line)
            return "discovery stops at '" + stop.word + "' on line " + std::to_string(stop.line);
        if (d.afterCommaSpace)
            return "discovery reads one name per declaration unless the names are joined by commas without spaces "
                   "(\"a,b;\")";
        if (program.uniforms.count >= assets::MaxUniforms)
            return "discovery keeps " + std::to_string(assets::MaxUniforms) + " uniforms per program";
        return "discovery reads \"uniform TYPE name;\" as three words, the ';' or ',' right after the name";
    };

    GLint active = 0;
    render::glGetProgramiv(program.program, GL_ACTIVE_UNIFORMS, &active);
    for (const DeclaredUniform* d : intended) {
        // Each active uniform once, at its first declaration.
        bool isActive = false;
        GLenum type = 0;
        for (GLint u = 0; u < active && !isActive; ++u) {
            char name[256];
            GLsizei length = 0;
            GLint size = 0;
            render::glGetActiveUniform(program.program, static_cast<GLuint>(u), sizeof name, &length, &size, &type, name);
            isActive = withoutArrayIndex(name) == d->name;
        }
        if (!isActive) continue;
        bool firstDeclaration = true;
        for (const DeclaredUniform* e : intended) {
            if (e == d) break;
            if (e->name == d->name) firstDeclaration = false;
        }
        if (!firstDeclaration) continue;
        const std::string where = place(*d) + ": uniform '" + d->name + "'";
        int index = -1;
        for (int k = 0; k < program.uniforms.count && index < 0; ++k)
            if (withoutArrayIndex(program.uniforms.names[static_cast<size_t>(k)].data()) ==
                d->name.substr(0, assets::UniformTextBytes - 1))
                index = k;
        if (index < 0) {
            problems.push_back(where + " gets no track: " + whyMissed(*d));
            continue;
        }
        int meant = 0;
        while (intended[static_cast<size_t>(meant)] != d) ++meant;
        if (index != meant) {
            problems.push_back(where + " is fed by track uniform" + std::to_string(index) + ", not uniform" +
                               std::to_string(meant) + " as its place among the declarations says: " +
                               firstDivergence());
            continue;
        }
        if (index >= scene::TrackedUniforms) {
            problems.push_back(where + " gets no track: objects have tracks for the first " +
                               std::to_string(scene::TrackedUniforms) + " uniforms only");
            continue;
        }
        const char* typeWord = program.uniforms.types[static_cast<size_t>(index)].data();
        const char setter = setterFor(type);
        if (setter == 0)
            problems.push_back(where + " (" + d->type + ") gets no track: tracks set float, int and sampler uniforms");
        else if (typeWord[0] != setter)
            problems.push_back(where + " is " + d->type + " to the driver, but discovery read the type word '" +
                               typeWord + "': the track's value is set the wrong way and never reaches it");
    }
}

} // namespace

void checkAssets(const std::string& root, std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(fs::path(root) / "data" / "data.txt", error)) {
        problems.push_back("data/data.txt: missing; no texture, model, shader or music is loaded");
        return;
    }
    const KeptStopSignals signals;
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
    QuietOutput output;
    // No stream is started here (the music file is opened by its decoder
    // below), and the check says the problems in its own lines.
    platform::beginLoadProblems();
    platform::holdProblemLines(true);
    assets::loadManifest("data/data.txt");
    platform::holdProblemLines(false);
    std::vector<std::string> uniformProblems;
    for (int32_t slot = 0; slot < assets::shaderCount && slot < assets::MaxShaderPrograms; ++slot)
        if (assets::shaderPrograms[static_cast<size_t>(slot)].program)
            checkProgramUniforms(assets::shaderPrograms[static_cast<size_t>(slot)], uniformProblems, {"", ""});
    output.finish();
    const platform::ProblemList& found = platform::loadProblems;
    char line[platform::ProblemFileBytes + platform::ProblemPlaceBytes + platform::ProblemMessageBytes + 8];
    for (int i = 0; i < std::min(found.count, platform::MaxProblems); ++i) {
        platform::formatProblem(found.problems[static_cast<size_t>(i)], line, static_cast<int>(sizeof line));
        problems.push_back(line);
    }
    if (platform::formatMoreProblems(found, line, static_cast<int>(sizeof line)) > 0)
        problems.push_back(std::string("data/data.txt: ") + line + " problems");
    if (assets::musicPath[0]) {
        audio::MusicDecoder decoder;
        char reason[256] = {};
        if (audio::openMusicDecoder(decoder, assets::musicPath.data(), reason, sizeof reason))
            audio::closeMusicDecoder(decoder);
        else
            problems.push_back(std::string(assets::musicPath.data()) + ": music cannot be played: " + reason);
    }
    problems.insert(problems.end(), uniformProblems.begin(), uniformProblems.end());
    assets::shaderLogsEnabled = true;
    fs::current_path(saved, error);
    platform::destroyHeadlessGL(gl);
}

void checkShaderPairUniforms(const std::string& root, const std::vector<ShaderPairNames>& pairs,
                             std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    if (pairs.empty()) return;
    const KeptStopSignals signals;
    platform::HeadlessGL gl;
    // Without GL here the uniforms go unchecked; check says why.
    if (!platform::createHeadlessGL(gl, 64, 64)) return;
    std::error_code error;
    const fs::path saved = fs::current_path(error);
    if (render::loadGLExtensions()) fs::current_path(root, error);
    if (!render::glCreateShader || error) {
        platform::destroyHeadlessGL(gl);
        return;
    }
    const bool logs = assets::shaderLogsEnabled;
    assets::shaderLogsEnabled = false;
    for (size_t i = 0; i < pairs.size() && i < static_cast<size_t>(assets::MaxShaderPrograms); ++i) {
        assets::ShaderProgram& program = assets::shaderPrograms[i];
        program = assets::ShaderProgram{};
        if (pairs[i].vertex.size() >= program.vertexPath.size() || pairs[i].fragment.size() >= program.fragmentPath.size())
            continue;
        std::memcpy(program.vertexPath.data(), pairs[i].vertex.c_str(), pairs[i].vertex.size() + 1);
        std::memcpy(program.fragmentPath.data(), pairs[i].fragment.c_str(), pairs[i].fragment.size() + 1);
        // The loader's own lines (compile logs, progress) are the player's to say.
        QuietOutput output;
        platform::beginLoadProblems();
        platform::holdProblemLines(true);
        const bool read = assets::readSourceFile(program.vertexPath.data(), assets::SourceBuffer::Vertex) &&
                          assets::readSourceFile(program.fragmentPath.data(), assets::SourceBuffer::Fragment);
        if (read) assets::setUP(assets::vertexSourceText.c_str(), assets::fragmentSourceText.c_str(), static_cast<int>(i));
        platform::holdProblemLines(false);
        output.finish();
        if (read) checkProgramUniforms(program, problems, {pairs[i].shownFragment, pairs[i].shownVertex});
        program = assets::ShaderProgram{};
    }
    assets::shaderLogsEnabled = logs;
    fs::current_path(saved, error);
    platform::destroyHeadlessGL(gl);
}

} // namespace demotool

