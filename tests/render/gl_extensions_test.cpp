/*
 * Checks the lookup of missing shader extensions on plain strings, then the loading of the
 * entry-point table on a live GL context. The string cases need no context and run as a plain
 * test. The live case nulls the pointers, loads them, compares them with the platform's own lookup
 * and then links a program through them, so a pointer left stale or filled under the wrong name
 * shows up.
 */
#include "render/gl_extensions.h"
#include "platform/headless_gl.h"
#include "render/gl_api.h"
#include "support/gl_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShaderExtensionCheck, SubstringRules) {
    const char* const objects = "Err: GL_ARB_shader_objects";
    const char* const language = "Err: GL_ARB_shading_language_100";
    const struct {
        const char* extensions;
        const char* missing;
    } cases[] = {
        {"GL_ARB_shader_objects GL_ARB_shading_language_100", nullptr},
        {"GL_ARB_shading_language_100 GL_EXT_foo GL_ARB_shader_objects", nullptr},
        // A longer name that contains the wanted one passes: the test is a substring test.
        {"GL_ARB_shader_objects_extended GL_ARB_shading_language_1000", nullptr},
        {"XGL_ARB_shader_objectsX GL_ARB_shading_language_100", nullptr},
        {"GL_ARB_shading_language_100", objects},
        // Both missing: only the first is reported.
        {"GL_EXT_texture", objects},
        {"", objects},
        {nullptr, objects},
        {"GL_ARB_shader_objects", language},
        {"GL_ARB_shader_objects GL_ARB_shading_language_10", language},
        {"gl_arb_shader_objects gl_arb_shading_language_100", objects},
    };
    // Null results are turned into empty strings on both sides, so the comparison is by text and
    // not by pointer, and "nothing missing" reads as an empty string.
    for (const auto& c : cases) {
        const char* got = render::missingShaderExtension(c.extensions);
        EXPECT_EQ(got ? std::string(got) : "", c.missing ? std::string(c.missing) : "") << (c.extensions ? c.extensions : "(null)");
    }
}

std::vector<std::string> shown;
void recordMessage(const char* text) { shown.emplace_back(text); }

class GLExtensions : public testing_support::GLTest {};

TEST_F(GLExtensions, FillsEveryEntryPointOnARealContext) {
    auto* saved = render::showExtensionMessage;
    render::showExtensionMessage = recordMessage;
    shown.clear();
// Nulling the pointers first means a value found later must come from this load and not from an
// earlier one in the same process.
#define CLEAR_POINTER(name, type) render::name = nullptr;
    DEMOPLAY_GL_ENTRY_POINTS(CLEAR_POINTER)
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(CLEAR_POINTER)
#undef CLEAR_POINTER
    ASSERT_EQ(render::loadGLExtensions(), 1);
    EXPECT_TRUE(shown.empty());
    render::showExtensionMessage = saved;

    // Each pointer is the one the platform lookup gives for its own name.
    int count = 0;
// The stringised name drives the platform lookup while the same token names the table member, so
// two swapped entries would fail here.
#define CHECK_POINTER(name, type)                                                            \
    EXPECT_EQ(reinterpret_cast<void*>(render::name), platform::lookupGLProcedure(#name)) << #name; \
    EXPECT_NE(reinterpret_cast<void*>(render::name), nullptr) << #name;                    \
    ++count;
    // The count is compared before the framebuffer list runs, because GLEntryPointCount covers
    // this first list alone.
    DEMOPLAY_GL_ENTRY_POINTS(CHECK_POINTER)
    EXPECT_EQ(count, render::GLEntryPointCount);
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(CHECK_POINTER)
#undef CHECK_POINTER

    // The table works: a program built through it links and is current.
    const GLuint program = render::glCreateProgram();
    ASSERT_NE(program, 0u);
    const GLuint shader = render::glCreateShader(GL_FRAGMENT_SHADER);
    // A fragment shader alone is enough to link here: the fixed-function vertex stage stands in
    // for the absent vertex shader.
    const char* source = "void main() { gl_FragColor = vec4(1.0); }";
    render::glShaderSource(shader, 1, &source, nullptr);
    render::glCompileShader(shader);
    render::glAttachShader(program, shader);
    render::glLinkProgram(program);
    GLint linked = 0;
    render::glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    render::glUseProgram(program);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program);
    render::glUseProgram(0);
}

} // namespace
