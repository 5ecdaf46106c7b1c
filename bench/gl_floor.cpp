// The start-up floor: a bare SDL offscreen GL context of 1280 x 720, one clear
// and one read-back, nothing of the player. app_startup_bench times this
// process from start to exit and sets the player's start-up against it.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <vector>

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gl_floor: %s\n", SDL_GetError());
        return 1;
    }
    constexpr int Width = 1280, Height = 720;
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, Width, Height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "gl_floor: %s\n", SDL_GetError());
        return 1;
    }
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<unsigned char> rgb(static_cast<size_t>(Width) * Height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const int ok = rgb[0] == 64 && rgb[1] == 128 && rgb[2] == 191;
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (!ok) std::fprintf(stderr, "gl_floor: the clear did not read back (%d %d %d)\n", rgb[0], rgb[1], rgb[2]);
    return ok ? 0 : 1;
}
