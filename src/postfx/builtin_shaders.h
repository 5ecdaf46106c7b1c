// postfx/builtin_shaders: the program's own screen-space occlusion programs.
// Built once at GL start-up (buildAoPrograms); object drawing binds
// geometryProgram while a depth or normal pass draws the scene, and the
// occlusion passes run the other three over copies of those images.
#pragma once
#include <GL/gl.h>
#include <array>

namespace postfx {

struct AoProgram {
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
};

inline constexpr int AoProgramCount = 4;
// In build order: occlusion, blur, geometry, composite.
extern std::array<AoProgram, AoProgramCount> aoPrograms;
extern AoProgram& occlusionProgram;
extern AoProgram& blurProgram;
extern AoProgram& geometryProgram;
extern AoProgram& compositeProgram;

// The GLSL texts, in a source file of their own.
extern const char* const passThroughVertexSource;
extern const char* const varyingVertexSource;
extern const char* const geometryFragmentSource;
extern const char* const occlusionFragmentSource;
extern const char* const blurFragmentSource;
extern const char* const compositeFragmentSource;

// Compiles and links the four programs, once at GL start-up, after the
// extension entry points are loaded. A program the driver rejects is reported
// as one line on standard error with the driver's log, and stays unusable.
// Returns the number of programs that failed.
int buildAoPrograms();

// One program from its two texts, in the order shaders are created, compiled,
// attached and linked; false (with the line above) when the driver rejects it.
bool buildAoProgram(AoProgram& program, const char* name, const char* vertexSource, const char* fragmentSource);

} // namespace postfx
