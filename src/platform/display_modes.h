// platform/display_modes: the display modes of the primary display, as SDL
// reports them. The start-up dialog lists them and the window code switches
// to one; nothing here keeps state between calls.
#pragma once
#include <array>
#include <cstdint>

namespace platform {

// One display mode. Bits per pixel are 8 x bytes per pixel of the mode's
// pixel format, so the usual 24-bit visual stored in 4 bytes counts as 32.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0; // Hz, 0 when the system does not say
};

inline constexpr int MaxDisplayModes = 256;

struct DisplayModeList {
    std::array<DisplayMode, MaxDisplayModes> modes{};
    int count = 0;
};

// 8 x bytes per pixel of an SDL pixel format (0 for an unknown format).
int bitsPerPixelOfFormat(uint32_t sdlPixelFormat);

// The primary display's modes in the order the system enumerates them.
// Modes past MaxDisplayModes are dropped with a line on standard error.
// Brings SDL's video subsystem up for the call when it is not up already.
// Returns false (and an empty list) when no display can be queried.
bool primaryDisplayModes(DisplayModeList& list);

// The mode the primary display is in now. False when it cannot be queried.
bool desktopDisplayMode(DisplayMode& mode);

} // namespace platform
