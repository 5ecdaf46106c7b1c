// render/gl_extensions: fills the GL entry-point table (render/gl_api.h) once per
// context, after it is current and before any shader is compiled. The two
// extension checks decide: a lookup returns a pointer even for names the
// driver does not offer, so a null check after it proves nothing.
#pragma once

namespace render {

// The message for the first shader extension missing from `extensions` (a
// substring test, so a longer name that contains it passes), or null when both
// are there. A null list misses both.
const char* missingShaderExtension(const char* extensions);

// Where a missing extension is shown: a message box with an empty caption and
// only an OK button.
extern void (*showExtensionMessage)(const char* text);

// 1 when both extensions are present and every entry point (the 95 shader and
// multitexture ones in order, then the framebuffer ones) was looked up; 0 otherwise.
int loadGLExtensions();

} // namespace render
