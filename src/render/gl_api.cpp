/*
 * Gives the entry-point table its storage; every pointer is null until the loader assigns it.
 */
#include "render/gl_api.h"

namespace render {

#define DEMOPLAY_DEFINE_GL_POINTER(name, type) type name = nullptr;
DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_DEFINE_GL_POINTER)
DEMOPLAY_GL_FRAMEBUFFER_ENTRY_POINTS(DEMOPLAY_DEFINE_GL_POINTER)
#undef DEMOPLAY_DEFINE_GL_POINTER

} // namespace render
