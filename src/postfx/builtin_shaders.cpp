/*
 * Turns the GLSL texts into four linked programs and reports those the driver rejects.
 * buildAoPrograms walks a table of sources, buildAoProgram creates, compiles and links one entry,
 * and reportProgram then asks for the outcome and prints the log. The results live in aoPrograms,
 * which the passes reach through named references, so the table and the references must agree on
 * the order. The geometry program's name is also handed to the render module once the loop is
 * done.
 */
#include "postfx/builtin_shaders.h"

#include "render/frame_state.h"
#include "render/gl_api.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace postfx {

// Every name is 0 until buildAoPrograms has run; to GL, program 0 means no program.
std::array<AoProgram, AoProgramCount> aoPrograms{};
// These are aliases of array slots, not copies, so they show the built names without being
// updated.
AoProgram& occlusionProgram = aoPrograms[0];
AoProgram& blurProgram = aoPrograms[1];
AoProgram& geometryProgram = aoPrograms[2];
AoProgram& compositeProgram = aoPrograms[3];

namespace {

// Holds the addresses of the extern source pointers, which are link-time constants, so the table
// needs no start-up code; buildAoPrograms dereferences them.
struct ProgramSources {
    const char* name;
    const char* const* vertex;
    const char* const* fragment;
};

// Row i fills aoPrograms[i]. Moving a row without its reference above would make a pass run
// another pass's shader.
const ProgramSources programSources[AoProgramCount] = {
    {"occlusion", &passThroughVertexSource, &occlusionFragmentSource},
    {"blur", &varyingVertexSource, &blurFragmentSource},
    {"geometry", &varyingVertexSource, &geometryFragmentSource},
    {"composite", &varyingVertexSource, &compositeFragmentSource},
};

using InfoLogReader = void (*)(GLuint, GLsizei, GLsizei*, GLchar*);

// The driver's log folded onto one line, trailing blanks dropped.
void readLog(InfoLogReader read, GLuint name, std::array<char, 1024>& log) {
    // Zero filling, together with offering the driver one byte less than the array holds,
    // guarantees a terminator for strlen even if nothing is written.
    log.fill('\0');
    read(name, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
    size_t end = std::strlen(log.data());
    while (end > 0 && std::isspace(static_cast<unsigned char>(log[end - 1]))) log[--end] = '\0';
    for (size_t i = 0; i < end; ++i)
        if (log[i] == '\n' || log[i] == '\r' || log[i] == '\t') log[i] = ' ';
}

bool compiled(GLuint shader) {
    // Starts as a failure, so a query that writes nothing counts as not compiled.
    GLint ok = GL_FALSE;
    render::glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE;
}

// One line per rejected program, naming the first stage that failed: a link
// after a failed compile fails by consequence and adds nothing.
bool reportProgram(const AoProgram& p, const char* name) {
    // Left uninitialised because each path that reaches the print goes through readLog, which
    // fills it first.
    std::array<char, 1024> log;
    const char* what = nullptr;
    if (!compiled(p.vertexShader)) {
        readLog(render::glGetShaderInfoLog, p.vertexShader, log);
        what = "vertex shader does not compile";
    } else if (!compiled(p.fragmentShader)) {
        readLog(render::glGetShaderInfoLog, p.fragmentShader, log);
        what = "fragment shader does not compile";
    } else {
        GLint linked = GL_FALSE;
        render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) return true;
        readLog(render::glGetProgramInfoLog, p.program, log);
        what = "program does not link";
    }
    std::fprintf(stderr, "postfx: built-in %s %s: %s\n", name, what, log[0] ? log.data() : "(the driver gave no log)");
    return false;
}

} // namespace

// Nothing is checked between the steps; the link is attempted even after a failed compile, and
// reportProgram works out the first cause. The null length arguments mean the sources must be
// zero-terminated.
bool buildAoProgram(AoProgram& p, const char* name, const char* vertexSource, const char* fragmentSource) {
    p.vertexShader = render::glCreateShader(GL_VERTEX_SHADER);
    p.fragmentShader = render::glCreateShader(GL_FRAGMENT_SHADER);
    p.program = render::glCreateProgram();
    render::glShaderSource(p.vertexShader, 1, &vertexSource, nullptr);
    render::glCompileShader(p.vertexShader);
    render::glShaderSource(p.fragmentShader, 1, &fragmentSource, nullptr);
    render::glCompileShader(p.fragmentShader);
    render::glAttachShader(p.program, p.vertexShader);
    render::glAttachShader(p.program, p.fragmentShader);
    render::glLinkProgram(p.program);
    return reportProgram(p, name);
}

int buildAoPrograms() {
    // This one pointer stands for the whole set of shader entry points. Without it all four
    // programs count as failed and nothing is created.
    if (!render::glCreateShader) {
        std::fprintf(stderr, "postfx: shader entry points not loaded; built-in occlusion programs not built\n");
        return AoProgramCount;
    }
    int failed = 0;
    for (int i = 0; i < AoProgramCount; ++i) {
        const ProgramSources& src = programSources[i];
        if (!buildAoProgram(aoPrograms[static_cast<size_t>(i)], src.name, *src.vertex, *src.fragment)) ++failed;
    }
    // Must follow the loop, because the geometry program has no name before it is built.
    render::geometryPassProgram = geometryProgram.program;
    return failed;
}

} // namespace postfx
