// assets/shader_programs: the production's GLSL programs, one per shader pair
// of the manifest, and the uniforms discovered in their source files.
// setUP is the one place that creates them; object drawing binds a slot and
// sets each discovered uniform by name, choosing the setter from the first
// letter of its type word ('f' float, 'i' int, 's' sampler).
//
// Discovery is a token scan, not a GLSL parser. Authors must write "uniform",
// the type and the names as three tokens; join the names of one declaration
// by commas without spaces and end it with ';' attached to the last name;
// declare uniforms before main, and use no stand-alone word m, ma, mai or
// main before it. The fragment file's uniforms come first.
#pragma once
#include <GL/gl.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace assets {

inline constexpr int MaxShaderPrograms = 32;
inline constexpr int MaxUniforms = 32;
inline constexpr int UniformTextBytes = 32; // 31 characters and the terminator
inline constexpr int PathBytes = 512;
inline constexpr int MaxTokenLength = 511;
// Larger source files are not read (no GLSL program of a production comes near).
inline constexpr long MaxSourceFileBytes = 4L << 20;

using UniformText = std::array<char, UniformTextBytes>;

// Entry k is (names[k], types[k]), in discovery order.
struct UniformTable {
    int32_t count = 0;
    std::array<UniformText, MaxUniforms> names{};
    std::array<UniformText, MaxUniforms> types{};
};

struct ShaderProgram {
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0; // 0 when a source file could not be read
    UniformTable uniforms;
    std::array<char, PathBytes> fragmentPath{};
    std::array<char, PathBytes> vertexPath{};
};

extern std::array<ShaderProgram, MaxShaderPrograms> shaderPrograms;
extern int32_t shaderCount;

// The last text read into each buffer, whole and zero-terminated.
enum class SourceBuffer : int { Vertex = 0, Fragment = 1 };
extern std::string vertexSourceText;
extern std::string fragmentSourceText;

// Size of the file in bytes; -1 when it cannot be opened.
long fileSizeBytes(const char* path);
// Reads the whole file into the chosen buffer (CR LF read as LF). False, with
// one line on standard error and an empty buffer, when it cannot be read.
bool readSourceFile(const char* path, SourceBuffer which);

// Compiles and links slot `slot` from the two texts and fills its uniform
// table from the slot's fragmentPath, then vertexPath (both stored first).
// A failed compile or link is printed on standard error with its log.
void setUP(const char* vertexSource, const char* fragmentSource, int slot);
// Scans one source file and returns the table with its uniforms appended.
// The scan ends at the first token that prefixEquals "main(", or at the end of the file.
UniformTable read_uniforms_from_shader(const char* path, UniformTable table);
// Appends the names of one declaration's name token: a name counts only when
// ';' or ',' follows it, and the character right after a separator is consumed
// with it (a second separator there ends no name).
UniformTable addUniformNames(const char* token, UniformTable table);
// 1 when the first n characters agree, n being the shorter length (so 1 when either is empty).
int prefixEquals(const char* a, const char* b);

// Writes the compile and link logs of slot `slot` to its fragment path with
// ".log" appended, when any log is not empty and the path stays inside the
// working folder. Returns whether a file was written.
bool saveShaderLog(int slot);
// Off for tools that inspect a production without writing into it.
extern bool shaderLogsEnabled;
// Whether a relative path stays inside the working folder (no absolute path,
// no way out through ".." or a symbolic link).
bool insideWorkingFolder(const std::string& path);

// One whitespace-separated token of a text file, as the manifest and the
// uniform scan read them: at most MaxTokenLength characters are kept.
struct Token {
    std::array<char, MaxTokenLength + 1> text{};
    int length = 0;
    bool cut = false; // the token in the file was longer and was cut
};
// False at the end of the file (no token read).
bool readToken(std::FILE* file, Token& token);

} // namespace assets
