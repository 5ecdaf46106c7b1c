/*
 * Makes an OpenGL context with no visible window, in the order SDL needs: video subsystem,
 * attributes, hidden window, context, then making it current. HeadlessGL receives its handles only
 * once both window and context exist, so a failed call leaves the caller's struct untouched.
 * destroyHeadlessGL releases them and empties the struct.
 */
#include "platform/headless_gl.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

namespace platform {

bool createHeadlessGL(HeadlessGL& gl, int width, int height) {
    // The offscreen driver needs no X server; an explicit choice by the caller
    // (SDL_VIDEODRIVER) wins. A hint, not the environment: a program started
    // from this process afterwards (live's player) must find its display.
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "platform: cannot start the offscreen video driver: %s\n", SDL_GetError());
        return false;
    }
    // SDL reads these attributes while creating the window and the context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window = SDL_CreateWindow("demo", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "platform: cannot create an offscreen window: %s\n", SDL_GetError());
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "platform: cannot create a GL context: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return false;
    }
    SDL_GL_MakeCurrent(window, context);
    gl.window = window;
    gl.context = context;
    gl.width = width;
    gl.height = height;
    return true;
}

void destroyHeadlessGL(HeadlessGL& gl) {
    // The context goes before the window it was made for. Null handles are skipped, and the reset
    // below lets a second call do nothing.
    if (gl.context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl.context));
    if (gl.window) SDL_DestroyWindow(static_cast<SDL_Window*>(gl.window));
    gl = HeadlessGL{};
}

void* lookupGLProcedure(const char* name) { return SDL_GL_GetProcAddress(name); }

} // namespace platform
