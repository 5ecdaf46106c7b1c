// platform/headless_gl: a GL compatibility context without a display, over
// SDL's offscreen video driver (EGL on Mesa). Used by headless frame capture,
// the tools and every test that renders; single-buffered, so read pixels back
// before any swap.
#pragma once

namespace platform {

struct HeadlessGL {
    void* window = nullptr;  // SDL_Window*
    void* context = nullptr; // SDL_GLContext
    int width = 0;
    int height = 0;
};

// Creates and makes current a width x height context (R8 G8 B8, depth 16, compatibility profile).
// Returns false with a line on standard error when no context can be made.
bool createHeadlessGL(HeadlessGL& gl, int width, int height);
void destroyHeadlessGL(HeadlessGL& gl);

// GL procedure lookup through the platform layer.
void* lookupGLProcedure(const char* name);

} // namespace platform
