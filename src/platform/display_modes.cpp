// platform/display_modes: display 0 is SDL's primary display (on X11 the
// primary output comes first).
#include "platform/display_modes.h"
#include "platform/window.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

namespace {

constexpr int PrimaryDisplay = 0;

// Holds SDL's video subsystem up for one query; SDL counts the holders, so
// this neither starts nor stops anything when the caller already has it up.
struct VideoHold {
    bool up = startVideoSubsystem();
    ~VideoHold() {
        if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

DisplayMode fromSdl(const SDL_DisplayMode& mode) {
    return DisplayMode{mode.w, mode.h, bitsPerPixelOfFormat(mode.format), mode.refresh_rate};
}

} // namespace

int bitsPerPixelOfFormat(uint32_t sdlPixelFormat) {
    if (sdlPixelFormat == SDL_PIXELFORMAT_UNKNOWN) return 0;
    return 8 * static_cast<int>(SDL_BYTESPERPIXEL(sdlPixelFormat));
}

bool primaryDisplayModes(DisplayModeList& list) {
    list.count = 0;
    VideoHold video;
    if (!video.up) {
        std::fprintf(stderr, "platform: display modes: no video: %s\n", SDL_GetError());
        return false;
    }
    int total = SDL_GetNumDisplayModes(PrimaryDisplay);
    if (total < 0) {
        std::fprintf(stderr, "platform: display modes: %s\n", SDL_GetError());
        return false;
    }
    if (total > MaxDisplayModes) {
        std::fprintf(stderr, "platform: display modes: %d modes reported, first %d kept\n", total,
                     MaxDisplayModes);
        total = MaxDisplayModes;
    }
    for (int j = 0; j < total; ++j) {
        SDL_DisplayMode mode;
        // A mode the system does not report is simply absent.
        if (SDL_GetDisplayMode(PrimaryDisplay, j, &mode) != 0) continue;
        list.modes[list.count++] = fromSdl(mode);
    }
    return true;
}

bool desktopDisplayMode(DisplayMode& mode) {
    mode = DisplayMode{};
    VideoHold video;
    SDL_DisplayMode desktop;
    if (!video.up || SDL_GetDesktopDisplayMode(PrimaryDisplay, &desktop) != 0) {
        std::fprintf(stderr, "platform: desktop mode: %s\n", SDL_GetError());
        return false;
    }
    mode = fromSdl(desktop);
    return true;
}

} // namespace platform
