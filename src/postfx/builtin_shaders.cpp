#include "postfx/builtin_shaders.h"

#include "render/gl_api.h"

#include <cstdio>

namespace postfx {

std::array<AoProgram, AoProgramCount> aoPrograms{};
AoProgram& occlusionProgram = aoPrograms[0];
AoProgram& blurProgram = aoPrograms[1];
AoProgram& geometryProgram = aoPrograms[2];
AoProgram& compositeProgram = aoPrograms[3];

namespace {

struct ProgramSources {
    const char* name;
    const char* const* vertex;
    const char* const* fragment;
};

const ProgramSources programSources[AoProgramCount] = {
    {"occlusion", &passThroughVertexSource, &occlusionFragmentSource},
    {"blur", &varyingVertexSource, &blurFragmentSource},
    {"geometry", &varyingVertexSource, &geometryFragmentSource},
    {"composite", &varyingVertexSource, &compositeFragmentSource},
};

// One line with the driver's log, so a rejected built-in program is never silent.
bool reportShader(GLuint shader, const char* program, const char* stage) {
    GLint ok = GL_FALSE;
    render::glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[1024] = {};
    render::glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    for (char* c = log; *c; ++c)
        if (*c == '\n') *c = ' ';
    std::fprintf(stderr, "postfx: built-in %s %s shader does not compile: %s\n", program, stage, log);
    return false;
}

} // namespace

int buildAoPrograms() {
    if (!render::glCreateShader) {
        std::fprintf(stderr, "postfx: shader entry points not loaded; built-in occlusion programs not built\n");
        return AoProgramCount;
    }
    int failed = 0;
    for (int i = 0; i < AoProgramCount; ++i) {
        AoProgram& p = aoPrograms[i];
        const ProgramSources& src = programSources[i];
        p.vertexShader = render::glCreateShader(GL_VERTEX_SHADER);
        p.fragmentShader = render::glCreateShader(GL_FRAGMENT_SHADER);
        p.program = render::glCreateProgram();
        render::glShaderSource(p.vertexShader, 1, src.vertex, nullptr);
        render::glCompileShader(p.vertexShader);
        render::glShaderSource(p.fragmentShader, 1, src.fragment, nullptr);
        render::glCompileShader(p.fragmentShader);
        render::glAttachShader(p.program, p.vertexShader);
        render::glAttachShader(p.program, p.fragmentShader);
        render::glLinkProgram(p.program);
        bool ok = reportShader(p.vertexShader, src.name, "vertex");
        ok = reportShader(p.fragmentShader, src.name, "fragment") && ok;
        GLint linked = GL_FALSE;
        render::glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {};
            render::glGetProgramInfoLog(p.program, sizeof log, nullptr, log);
            for (char* c = log; *c; ++c)
                if (*c == '\n') *c = ' ';
            std::fprintf(stderr, "postfx: built-in %s program does not link: %s\n", src.name, log);
            ok = false;
        }
        if (!ok) ++failed;
    }
    return failed;
}

} // namespace postfx
