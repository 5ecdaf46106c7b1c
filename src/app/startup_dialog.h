// app/startup_dialog: the small borderless dialog shown before the main
// window exists, in which the user picks a display mode of the primary
// display and full screen or windowed. It owns its own SDL window, GL context
// and Dear ImGui context for as long as it is open and leaves nothing behind.
// The mode list, the OK parsing and the keyboard rules are pure functions
// below, so they are tested without a window.
#pragma once
#include <array>

#include "platform/display_modes.h"

namespace app {

// 1 = full screen, 0 = windowed; written by OK.
extern int chosenFullscreen;

inline constexpr int MaxModeEntries = platform::MaxDisplayModes;
inline constexpr int ModeEntryCapacity = 64; // characters with the terminator
// Only modes with more bits per pixel than this are listed.
inline constexpr int MinListedBitsPerPixel = 32;
// Size when OK finds no usable entry and the desktop mode is unknown too.
inline constexpr int FallbackWidth = 640;
inline constexpr int FallbackHeight = 480;

struct ModeList {
    std::array<std::array<char, ModeEntryCapacity>, MaxModeEntries> entries{};
    int count = 0;
};

// The entries as the dialog lists them: every mode of at least 32 bits per
// pixel, formatted "%ix%i, %i bpp @ %iHz", each put at the top as it is
// enumerated, so the list runs in reverse enumeration order, duplicates kept.
void buildModeList(const platform::DisplayModeList& modes, ModeList& list);

// Width and height from an entry's text: the first token ends at "x", the
// second at any of " ,H"; each is read as a decimal number truncated toward
// zero. False when a token is missing or either value is not positive.
bool parseModeEntry(const char* text, int& width, int& height);

struct DialogChoice {
    int width = 0;
    int height = 0;
    int fullscreen = 0;
    bool fromList = false; // false when the fallback was taken
};

// What OK hands on. An entry that is selected and parses gives its size and
// the check box's state. With an empty list, no selection or an entry that
// does not parse, no mode was really chosen: the desktop mode, windowed,
// so the display is left as it is (640 x 480 windowed when even the desktop
// mode is unknown).
DialogChoice okChoice(const ModeList& list, int selected, bool fullscreenChecked,
                      const platform::DisplayMode& desktop);

// Keys the dialog reacts to.
enum class DialogKey : int {
    Up = 0,
    Down = 1,
    Home = 2,
    End = 3,
    PageUp = 4,
    PageDown = 5,
};

// The list selection after a navigation key: moves by one, to either end or
// by a page of pageRows rows, clamped to the list; -1 for an empty list.
// From no selection, every key lands on an entry.
int moveSelection(int selected, int count, DialogKey key, int pageRows);

// Runs the dialog modally. 1 on OK, having set render::screenWidth,
// render::screenHeight and chosenFullscreen; 0 on Cancel (Escape, the Cancel
// button or closing the window). When no dialog window can be made, says so
// on standard error and answers as OK with no selection.
int runStartupDialog();

} // namespace app
