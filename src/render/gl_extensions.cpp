/*
 * Checks the current context's extension string for two shader extensions and, if both are there,
 * fills the entry-point table from the three lists in gl_api.h. A missing one is reported through
 * the replaceable showExtensionMessage, and the table is left untouched.
 */
#include "render/gl_extensions.h"

#include "platform/headless_gl.h"
#include "platform/message_box.h"
#include "render/gl_api.h"

#include <GL/gl.h>
#include <cstring>

namespace render {

namespace {

void boxExtensionMessage(const char* text) { platform::showMessageBox(text, "", platform::MessageBoxIcon::None); }

} // namespace

void (*showExtensionMessage)(const char* text) = boxExtensionMessage;

const char* missingShaderExtension(const char* extensions) {
    // A null string, which glGetString returns on error, is reported as this first extension
    // missing.
    if (!extensions || !std::strstr(extensions, "GL_ARB_shader_objects")) return "Err: GL_ARB_shader_objects";
    if (!std::strstr(extensions, "GL_ARB_shading_language_100")) return "Err: GL_ARB_shading_language_100";
    return nullptr;
}

int loadGLExtensions() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (const char* message = missingShaderExtension(extensions)) {
        showExtensionMessage(message);
        return 0;
    }
// The # operator makes the lookup string from the entry's own name, so pointer and string always
// agree.
#define DEMOPLAY_LOAD_GL_POINTER(name, type) \
    render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
    DEMOPLAY_GL_QUERY_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
#undef DEMOPLAY_LOAD_GL_POINTER
    return 1;
}

} // namespace render
