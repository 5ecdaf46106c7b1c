/*
 * Builds one GL program per slot from two source texts, then scans the slot's two source files for
 * uniform declarations. readSourceFile fills one of two shared text buffers, setUP compiles and
 * links the texts it is handed, and read_uniforms_from_shader passes a uniform table by value
 * through addUniformNames and returns the grown copy. The slot's fragmentPath and vertexPath must
 * be stored before setUP, since its problem lines and the scan read them. saveShaderLog comes
 * after setUP, because it asks the driver for logs through the handles kept in the slot. GL is
 * reached through render's function pointers, so the loader must have run.
 */
#include "assets/shader_programs.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include "render/gl_api.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace assets {

std::array<ShaderProgram, MaxShaderPrograms> shaderPrograms{};
int32_t shaderCount = 0;
std::string vertexSourceText;
std::string fragmentSourceText;
bool shaderLogsEnabled = true;

namespace {

// Progress text on standard output comes first, so a terminal shows the two streams in order.
void reportLine(const char* file, const char* what) { platform::reportProblem("assets", file, "", "%s", what); }

// A line about the shader log, which is written beside the sources: news, not a problem of a source.
void logLine(const char* file, const char* what) {
    // This line goes to stderr directly and not through reportProblem, so the flush that keeps the
    // two streams in order is done here.
    std::fflush(stdout);
    std::fprintf(stderr, "assets: %s: %s\n", file, what);
}

// The file read_uniforms_from_shader is scanning, for the name splitter's lines.
const char* scannedPath = nullptr;

// A problem line of the name splitter: with the scanned file's name when there is one.
void reportNameProblem(const std::string& what) {
    // The pointer is set only while read_uniforms_from_shader calls the splitter; a direct call of
    // addUniformNames has no file to name.
    if (scannedPath) {
        reportLine(scannedPath, what.c_str());
        return;
    }
    platform::reportProblem("assets", "", "", "%s", what.c_str());
}

// Copies at most UniformTextBytes - 1 characters; true when the text had to be cut.
bool copyUniformText(UniformText& out, std::string_view text) {
    // One byte is kept for the terminator: a text of 40 characters gives n = 31 and returns true,
    // one of exactly 31 fits whole and returns false.
    const size_t n = text.size() < out.size() - 1 ? text.size() : out.size() - 1;
    std::memcpy(out.data(), text.data(), n);
    out[n] = '\0';
    return n < text.size();
}

// A driver log on one line: its line ends become " | ".
std::string oneLine(const std::string& log) {
    std::string out;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\n') {
            // A line end that closes the log adds nothing, so "a\nb\n" becomes "a | b".
            if (i + 1 < log.size()) out += " | ";
        } else {
            out += log[i];
        }
    }
    return out;
}

std::string shaderLog(GLuint shader) {
    if (!shader) return {};
    GLint length = 0;
    render::glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports counts the terminator, so 1 means an empty log just as 0 does.
    if (length <= 1) return {};
    std::string log(size_t(length), '\0');
    render::glGetShaderInfoLog(shader, length, nullptr, log.data());
    // Drops the terminator from the string's size, so that empty() and back() in saveShaderLog see
    // only the log's own characters.
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programLog(GLuint program) {
    if (!program) return {};
    GLint length = 0;
    render::glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::string log(size_t(length), '\0');
    render::glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

void reportCompile(GLuint shader, const char* path, const char* stage) {
    // Starting from GL_FALSE means a query that writes nothing counts as a failed compile.
    // Warnings of a successful compile are not printed here; they reach the author only through
    // saveShaderLog.
    GLint ok = GL_FALSE;
    render::glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return;
    const std::string line = std::string(stage) + " shader does not compile: " + oneLine(shaderLog(shader));
    reportLine(path, line.c_str());
}

} // namespace

bool readToken(std::FILE* file, Token& token) {
    // Reset before reading, so at the end of the file the caller finds an empty token and not the
    // previous one.
    token.length = 0;
    token.cut = false;
    token.text[0] = '\0';
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = std::fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        // Characters past the limit are still read and dropped; otherwise the next call would
        // return the tail of this token as a token of its own.
        if (token.length < MaxTokenLength) token.text[size_t(token.length++)] = char(c);
        else token.cut = true;
        c = std::fgetc(file);
    }
    token.text[size_t(token.length)] = '\0';
    return true;
}

long fileSizeBytes(const char* path) {
    // A folder opens for reading here but has no size to seek to.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    // Stays -1 when the seek fails, and ftell gives -1 for its own failure. An empty file gives 0,
    // so the two cases stay apart.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    return size;
}

bool readSourceFile(const char* path, SourceBuffer which) {
    std::string& text = which == SourceBuffer::Vertex ? vertexSourceText : fragmentSourceText;
    // Emptied before the file is opened, so a failure cannot leave the previous shader's text to
    // be compiled under this path.
    text.clear();
    text.shrink_to_fit();
    platform::FileReadResult opened;
    std::FILE* file = platform::openRegularFile(path, size_t(MaxSourceFileBytes), opened);
    if (!file) {
        char line[200];
        if (opened.status == platform::FileReadStatus::TooLarge)
            std::snprintf(line, sizeof line, "shader source %s, not read", opened.reason);
        else
            std::snprintf(line, sizeof line, "shader source cannot be opened (%s)", opened.detail());
        reportLine(path, line);
        return false;
    }
    int c;
    int pending = EOF; // a carriage return waiting to see whether a line feed follows
    // The size is bounded again while reading, so the limit holds even if the file delivers more
    // bytes than it had when it was opened.
    while ((c = std::fgetc(file)) != EOF && text.size() < size_t(MaxSourceFileBytes)) {
        // A carriage return is held back for one character. In "a\r\nb" the line feed follows and
        // the return is dropped, giving "a\nb"; in "a\rb" the 'b' releases it and the text is
        // unchanged.
        if (pending == '\r' && c != '\n') text += '\r';
        pending = c == '\r' ? c : EOF;
        if (c != '\r') text += char(c);
    }
    // A return that was the last character read has no successor to release it, so it is added
    // here.
    if (pending == '\r') text += '\r';
    // fgetc returns EOF for a read error as well as for the end, and only ferror tells them apart.
    // It must be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        text.clear();
        reportLine(path, "shader source cannot be read");
        return false;
    }
    return true;
}

int prefixEquals(const char* a, const char* b) {
    // Stops at the end of the shorter text, so the order of the arguments does not matter:
    // "main(void)" and "ma" both match "main(", while "mat4" fails at its third letter.
    for (; *a && *b; ++a, ++b)
        if (*a != *b) return 0;
    return 1;
}

UniformTable addUniformNames(const char* token, UniformTable table) {
    // The caller has already put the declaration's type word in types[start]. The first name
    // shares that entry, and endName copies the type from there for each further name.
    const int start = table.count;
    std::string name;
    bool reportedFull = false;
    auto endName = [&]() {
        // Checked for each name, since one token can cross the limit: with 31 entries taken,
        // "a,b;" stores a in the last entry and reports b.
        if (table.count >= MaxUniforms) {
            if (!reportedFull)
                reportNameProblem("more than " + std::to_string(MaxUniforms) + " uniforms in one program, '" + name +
                                  "' and later ones ignored");
            reportedFull = true;
            name.clear();
            return;
        }
        if (table.count != start) table.types[size_t(table.count)] = table.types[size_t(start)];
        if (copyUniformText(table.names[size_t(table.count)], name))
            reportNameProblem("uniform name '" + name + "' longer than " + std::to_string(UniformTextBytes - 1) +
                              " characters, cut");
        std::printf("%d - %s\n", table.count - start, table.names[size_t(table.count)].data());
        ++table.count;
        name.clear();
    };
    // In "a,b;" the comma ends a, the 'b' after it is taken at once as the start of the next name,
    // and the semicolon ends b. Text left in name when the token ends is dropped.
    for (const char* p = token; *p;) {
        const char c = *p++;
        if (c != ';' && c != ',') {
            name += c;
            continue;
        }
        endName();
        // The separator was the last character; reading one more would step over the terminator
        // and the loop would run past the token.
        if (!*p) break;
        const char next = *p++;
        if (next != ';' && next != ',') name += next;
    }
    return table;
}

UniformTable read_uniforms_from_shader(const char* path, UniformTable table) {
    platform::FileReadResult opened;
    std::FILE* file = platform::openRegularFile(path, size_t(MaxSourceFileBytes), opened);
    // The table goes back as it came, so uniforms already found in the other file are kept.
    if (!file) {
        char line[200];
        std::snprintf(line, sizeof line, "shader source cannot be opened (%s), no uniforms read", opened.detail());
        reportLine(path, line);
        return table;
    }
    Token token;
    // The scan starts from a text that cannot end it.
    std::memset(token.text.data(), ' ', 13);
    token.text[13] = '\0';
    bool reportedFull = false;
    do {
        if (!readToken(file, token)) break;
        // continue in a do-while jumps to the condition at the bottom, so each token skipped here
        // is still tested against "main(".
        if (std::strcmp(token.text.data(), "uniform") != 0) continue;
        std::printf("UNIFORM:\n");
        if (!readToken(file, token)) break;
        std::printf("\tTYPE:\t%s\n", token.text.data());
        // The type goes into the next free entry without raising the count. Only a name accepted
        // by addUniformNames claims the entry; until then the next declaration overwrites it.
        if (table.count < MaxUniforms) {
            if (copyUniformText(table.types[size_t(table.count)], token.text.data())) {
                const std::string line = std::string("uniform type word '") + token.text.data() + "' longer than 31 characters, cut";
                reportLine(path, line.c_str());
            }
        } else if (!reportedFull) {
            reportLine(path, "more than 32 uniforms in one program, later ones ignored");
            reportedFull = true;
        }
        if (!readToken(file, token)) break;
        // This exact token gets no entry in the table, and its type word is overwritten like that
        // of any unclaimed entry.
        if (std::strcmp(token.text.data(), "AO_ENABLED;") == 0) continue;
        scannedPath = path;
        if (table.count < MaxUniforms) table = addUniformNames(token.text.data(), table);
        // Cleared at once, because the text belongs to the caller and may be gone when the
        // splitter is next used.
        scannedPath = nullptr;
    } while (!prefixEquals(token.text.data(), "main("));
    std::fclose(file);
    return table;
}

void setUP(const char* vertexSource, const char* fragmentSource, int slot) {
    assert(slot >= 0 && slot < MaxShaderPrograms && "a manifest holds at most 32 shader pairs");
    assert(render::glCreateShader && "the extension loader must run before any shader is built");
    ShaderProgram& p = shaderPrograms[size_t(slot)];
    std::printf("\t setUP(vs,fs)");
    p.vertexShader = render::glCreateShader(GL_VERTEX_SHADER);
    p.fragmentShader = render::glCreateShader(GL_FRAGMENT_SHADER);
    p.program = render::glCreateProgram();
    // Mesa's shader cache knows a compile by its text alone, whatever the stage:
    // a text already compiled for the other stage is taken as compiled, and the
    // link then reads freed memory. A last line naming the stage keeps them apart.
    const std::string vertexText = std::string(vertexSource) + "\n// vertex stage\n";
    // The leading line feed is needed for a source whose last line has none: the marker would
    // otherwise join that line.
    const std::string fragmentText = std::string(fragmentSource) + "\n// fragment stage\n";
    const char* texts[2] = {vertexText.c_str(), fragmentText.c_str()};
    render::glShaderSource(p.vertexShader, 1, &texts[0], nullptr);
    render::glCompileShader(p.vertexShader);
    render::glShaderSource(p.fragmentShader, 1, &texts[1], nullptr);
    render::glCompileShader(p.fragmentShader);
    render::glAttachShader(p.program, p.vertexShader);
    render::glAttachShader(p.program, p.fragmentShader);
    render::glLinkProgram(p.program);
    // The program is kept whatever the outcome; authors see why it failed.
    reportCompile(p.vertexShader, p.vertexPath.data(), "vertex");
    reportCompile(p.fragmentShader, p.fragmentPath.data(), "fragment");
    GLint linked = GL_FALSE;
    render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        const std::string line = "program with " + std::string(p.vertexPath.data()) +
                                 " does not link: " + oneLine(programLog(p.program));
        reportLine(p.fragmentPath.data(), line.c_str());
    }
    std::printf("...DONE\n");
    // Only the count is reset, so entries of an earlier scan can remain beyond it; readers must
    // stop at count.
    UniformTable table = p.uniforms;
    table.count = 0;
    std::printf("\t read_uniforms_from_shader(fs)");
    table = read_uniforms_from_shader(p.fragmentPath.data(), table);
    std::printf("...DONE\n");
    // Appends after the fragment file's entries. Nothing looks for duplicates, so a uniform
    // declared in both files takes two entries.
    table = read_uniforms_from_shader(p.vertexPath.data(), table);
    p.uniforms = table;
}

bool insideWorkingFolder(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    if (path.empty() || p.is_absolute()) return false;
    // A first test on the text alone: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b"
    // and is refused without touching the disk.
    const fs::path normal = p.lexically_normal();
    if (normal.empty() || *normal.begin() == "..") return false;
    std::error_code error;
    const fs::path base = fs::canonical(fs::current_path(error), error);
    if (error) return false;
    // The log file usually does not exist yet, so the weak form is used: it resolves links in the
    // part of the path that exists and appends the rest.
    const fs::path full = fs::weakly_canonical(base / p, error);
    if (error) return false;
    // With /prod as the base, /prod/fx/a.log gives fx/a.log, while a link that leads to
    // /other/a.log gives ../other/a.log and is refused.
    const fs::path relative = full.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

bool saveShaderLog(int slot) {
    assert(slot >= 0 && slot < MaxShaderPrograms && "a manifest holds at most 32 shader pairs");
    const ShaderProgram& p = shaderPrograms[size_t(slot)];
    if (!p.program || !shaderLogsEnabled) return false;
    const std::string vertexLog = shaderLog(p.vertexShader);
    const std::string fragmentLog = shaderLog(p.fragmentShader);
    const std::string linkLog = programLog(p.program);
    if (vertexLog.empty() && fragmentLog.empty() && linkLog.empty()) return false;
    const std::string logPath = std::string(p.fragmentPath.data()) + ".log";
    if (!insideWorkingFolder(logPath)) {
        logLine(logPath.c_str(), "shader log path leaves the production folder, log not written");
        return false;
    }
    std::FILE* file = std::fopen(logPath.c_str(), "wb");
    if (!file) {
        logLine(logPath.c_str(), "shader log cannot be written");
        return false;
    }
    auto section = [&](const char* title, const char* source, const std::string& log) {
        if (log.empty()) return;
        std::fprintf(file, "%s %s:\n%s", title, source, log.c_str());
        if (log.back() != '\n') std::fputc('\n', file);
    };
    section("vertex shader", p.vertexPath.data(), vertexLog);
    section("fragment shader", p.fragmentPath.data(), fragmentLog);
    section("program of", p.fragmentPath.data(), linkLog);
    // Buffered text may reach the disk only at fclose, so a full disk can show up first here; its
    // result decides whether the log counts as written.
    const bool ok = std::fclose(file) == 0;
    if (!ok) logLine(logPath.c_str(), "shader log cannot be written");
    // Every file the player writes is named in full, wherever the production lies.
    std::error_code error;
    if (ok) logLine(std::filesystem::absolute(logPath, error).c_str(), "shader log written");
    return ok;
}

} // namespace assets
