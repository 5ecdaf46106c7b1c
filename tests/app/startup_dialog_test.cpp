// The start-up dialog's pure rules: the mode list, OK's parsing and choice,
// keyboard navigation, and the built-in picture. The window itself is driven
// on a real X server by startup_dialog_x11.sh.
#include "app/startup_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/dialog_picture.h"
#include "render/frame_state.h"

namespace {

using platform::DisplayMode;

// Turns a plain vector into the fixed table that buildModeList reads, keeping the order. It counts
// up from the count of a fresh list and checks no bound, so a case must not hold more than
// MaxDisplayModes modes.
platform::DisplayModeList modesOf(const std::vector<DisplayMode>& modes) {
    platform::DisplayModeList list;
    for (const DisplayMode& m : modes) list.modes[list.count++] = m;
    return list;
}

// Reads each used entry up to its terminating zero, so a comparison covers the count, the order
// and the text, but not the bytes left behind the text.
std::vector<std::string> entriesOf(const app::ModeList& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.count; ++i) entries.emplace_back(list.entries[i].data());
    return entries;
}

// A mode is listed when it has at least 32 bits per pixel, and the list runs backwards through the
// table. In the second case 16, 24 and 8 bits drop out, and the 64-bit mode, last in the table,
// comes first. Nothing is sorted or merged: equal modes give equal lines, and a rate of 0 is
// printed as it is.
TEST(ModeList, OrderFilterFormatAndDuplicates) {
    struct Case {
        const char* name;
        std::vector<DisplayMode> modes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"reverse enumeration order",
         {{640, 480, 32, 60}, {800, 600, 32, 75}, {1024, 768, 32, 60}},
         {"1024x768, 32 bpp @ 60Hz", "800x600, 32 bpp @ 75Hz", "640x480, 32 bpp @ 60Hz"}},
        {"only 32 bits per pixel and more",
         {{640, 480, 16, 60}, {800, 600, 24, 60}, {800, 600, 32, 60}, {1024, 768, 8, 60}, {1280, 1024, 64, 85}},
         {"1280x1024, 64 bpp @ 85Hz", "800x600, 32 bpp @ 60Hz"}},
        {"duplicates kept",
         {{1024, 768, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 0}},
         {"800x600, 32 bpp @ 0Hz", "1024x768, 32 bpp @ 60Hz", "1024x768, 32 bpp @ 60Hz"}},
        {"a display with only 16-bit modes", {{640, 480, 16, 60}, {1024, 768, 16, 60}}, {}},
        {"no modes", {}, {}},
        {"extreme numbers fit the entry",
         {{-2147483647 - 1, 2147483647, 2147483647, -2147483647 - 1}},
         {"-2147483648x2147483647, 2147483647 bpp @ -2147483648Hz"}},
    };
    for (const Case& c : cases) {
        // Being static, the list still holds the previous case's entries, so a builder that
        // appended or left the count alone would show up in the next case.
        static app::ModeList list;
        list.count = 7; // a list is rebuilt from nothing
        app::buildModeList(modesOf(c.modes), list);
        EXPECT_EQ(entriesOf(list), c.entries) << c.name;
    }
}

TEST(ModeList, FullTableOfModes) {
    platform::DisplayModeList modes;
    // The width carries the index, so each entry tells which mode it came from. The last mode is
    // 100 + 255 = 355 wide in a table of 256, and the reversal puts it at entry 0.
    for (int i = 0; i < platform::MaxDisplayModes; ++i) modes.modes[modes.count++] = {100 + i, 200, 32, 60};
    static app::ModeList list;
    app::buildModeList(modes, list);
    ASSERT_EQ(list.count, app::MaxModeEntries);
    EXPECT_STREQ(list.entries[0].data(), "355x200, 32 bpp @ 60Hz");
    EXPECT_STREQ(list.entries[app::MaxModeEntries - 1].data(), "100x200, 32 bpp @ 60Hz");
}

// Both numbers are written even when the parse fails: "1024x" gives 1024 and 0, and "abcx768"
// gives 0 and 768. The entry is accepted only when both are above zero.
TEST(ModeEntry, ParsesWidthAndHeight) {
    struct Case {
        const char* text;
        bool ok;
        int width, height;
    };
    const Case cases[] = {
        {"1024x768, 32 bpp @ 60Hz", true, 1024, 768},
        {"1920x1080, 32 bpp @ 144Hz", true, 1920, 1080},
        {"800x600H", true, 800, 600},          // "H" ends the second token
        {"800x600 x", true, 800, 600},         // so does a space
        {"xx640x480, 32", true, 640, 480},     // leading separators are skipped
        {"  640x480,", true, 640, 480},        // the number reader skips blanks
        {"1024.9x768.7, 32 bpp", true, 1024, 768}, // truncated toward zero
        {"x768, 32 bpp @ 60Hz", false, 768, 0}, // one token only: no height
        {"1024x", false, 1024, 0},
        {"1024", false, 1024, 0},
        {"", false, 0, 0},
        {"abcx768", false, 0, 768},
        {"-1024x768", false, -1024, 768},
        {"1024x0, 32 bpp", false, 1024, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1, which no case expects, shows that the parser sets both values on every
        // path tried here.
        int width = -1, height = -1;
        EXPECT_EQ(app::parseModeEntry(c.text, width, height), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(width, c.width) << '"' << c.text << '"';
        EXPECT_EQ(height, c.height) << '"' << c.text << '"';
    }
    // For a null text only the refusal is checked; what becomes of width and height is left open.
    int width = -1, height = -1;
    EXPECT_FALSE(app::parseModeEntry(nullptr, width, height));
}

TEST(ModeEntry, EveryListedEntryParsesBackToItsMode) {
    const std::vector<DisplayMode> modes = {{640, 480, 32, 60}, {3840, 2160, 32, 144}, {1, 1, 32, 0}};
    static app::ModeList list;
    app::buildModeList(modesOf(modes), list);
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < list.count; ++i) {
        // The list is the reverse of the table, so entry i belongs to the mode counted from the
        // end: entry 0 is the 1x1 mode and entry 2 is 640x480.
        const DisplayMode& mode = modes[modes.size() - 1 - i];
        int width = 0, height = 0;
        EXPECT_TRUE(app::parseModeEntry(list.entries[i].data(), width, height)) << list.entries[i].data();
        EXPECT_EQ(width, mode.width);
        EXPECT_EQ(height, mode.height);
    }
}

// A choice comes from the list only when the selection lies inside it and the entry parses.
// Otherwise the size falls back to the desktop mode, then to the fixed fallback size, and the
// result is windowed even though the box is checked in those cases.
TEST(OkChoice, SelectedEntryOrDesktopWindowed) {
    static app::ModeList list;
    app::buildModeList(modesOf({{640, 480, 32, 60}, {1024, 768, 32, 60}}), list); // 1024 first
    static app::ModeList empty;
    static app::ModeList garbled;
    garbled.count = 1;
    // An entry that buildModeList would not write, placed by hand to reach the path where the
    // selection is valid but its text is not.
    std::snprintf(garbled.entries[0].data(), app::ModeEntryCapacity, "not a mode");
    const DisplayMode desktop{1920, 1080, 32, 60};
    const DisplayMode unknown{};

    struct Case {
        const char* name;
        const app::ModeList* list;
        int selected;
        bool checked;
        const DisplayMode* desktop;
        int width, height, fullscreen;
        bool fromList;
    };
    const Case cases[] = {
        {"first entry, full screen", &list, 0, true, &desktop, 1024, 768, 1, true},
        {"second entry, windowed", &list, 1, false, &desktop, 640, 480, 0, true},
        {"empty list", &empty, -1, true, &desktop, 1920, 1080, 0, false},
        {"empty list with a stale selection", &empty, 0, true, &desktop, 1920, 1080, 0, false},
        {"no selection", &list, -1, true, &desktop, 1920, 1080, 0, false},
        {"selection past the end", &list, 2, true, &desktop, 1920, 1080, 0, false},
        {"entry that does not parse", &garbled, 0, true, &desktop, 1920, 1080, 0, false},
        {"desktop mode unknown too", &empty, -1, true, &unknown, app::FallbackWidth, app::FallbackHeight, 0,
         false},
    };
    for (const Case& c : cases) {
        app::DialogChoice choice = app::okChoice(*c.list, c.selected, c.checked, *c.desktop);
        EXPECT_EQ(choice.width, c.width) << c.name;
        EXPECT_EQ(choice.height, c.height) << c.name;
        EXPECT_EQ(choice.fullscreen, c.fullscreen) << c.name;
        EXPECT_EQ(choice.fromList, c.fromList) << c.name;
    }
}

// Moves stop at the ends instead of wrapping: 15 + 7 = 22 becomes 19 in a list of 20, and 3 - 7
// becomes 0. A selection outside the list goes to the first row on Up or Down, so 9 of 5 gives 0
// and not 4. An empty list gives -1 for the keys tried.
TEST(Navigation, MovesAndClamps) {
    using app::DialogKey;
    struct Case {
        int selected, count;
        DialogKey key;
        int pageRows, expected;
    };
    const Case cases[] = {
        {0, 5, DialogKey::Down, 7, 1},     {3, 5, DialogKey::Up, 7, 2},
        {0, 5, DialogKey::Up, 7, 0},       {4, 5, DialogKey::Down, 7, 4},
        {2, 5, DialogKey::Home, 7, 0},     {2, 5, DialogKey::End, 7, 4},
        {1, 20, DialogKey::PageDown, 7, 8}, {15, 20, DialogKey::PageDown, 7, 19},
        {9, 20, DialogKey::PageUp, 7, 2},  {3, 20, DialogKey::PageUp, 7, 0},
        {5, 20, DialogKey::PageDown, 0, 6}, // a page is at least one row
        {-1, 5, DialogKey::Down, 7, 0},    {-1, 5, DialogKey::Up, 7, 0},
        {-1, 5, DialogKey::End, 7, 4},     {9, 5, DialogKey::Up, 7, 0}, // stale selection
        {0, 1, DialogKey::Down, 7, 0},     {-1, 0, DialogKey::Down, 7, -1},
        {0, 0, DialogKey::End, 7, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::moveSelection(c.selected, c.count, c.key, c.pageRows), c.expected)
            << "from " << c.selected << " of " << c.count << ", key " << static_cast<int>(c.key);
}

TEST(DialogPicture, SameRichPictureEveryTime) {
    static app::DialogPicture first, second;
    // The two buffers start with different bytes, so a pixel the painter skipped would differ
    // between them.
    first.fill(0xAB);
    second.fill(0x00);
    app::paintDialogPicture(first);
    app::paintDialogPicture(second);
    EXPECT_EQ(first, second); // every pixel is painted, whatever was there before
    std::set<uint32_t> colours;
    // Three bytes make one pixel and are packed into one 24-bit key, so the set counts distinct
    // colours. More than 200 of them rules out a flat or nearly flat picture.
    for (size_t i = 0; i < first.size(); i += 3)
        colours.insert(uint32_t(first[i]) << 16 | uint32_t(first[i + 1]) << 8 | first[i + 2]);
    EXPECT_GT(colours.size(), 200u);
}

// Without a window to show, the dialog goes on as OK with nothing selected:
// the desktop mode when the video driver knows it, else 640 x 480; windowed.
TEST(RunStartupDialog, NoWindowGoesOnWindowed) {
    struct Case {
        const char* driver;
        unsigned width, height;
    };
    const Case cases[] = {
        {"dummy", 1024, 768},         // video, but no GL for a window
        {"no-such-driver", 640, 480}, // no video at all
    };
    for (const Case& c : cases) {
        // The driver has to be in the environment before the dialog runs, because SDL looks it up
        // when its video part starts.
        setenv("SDL_VIDEODRIVER", c.driver, 1);
        // These values match neither expected result, so the checks below pass only if this run of
        // the dialog wrote all three.
        render::screenWidth = 1;
        render::screenHeight = 2;
        app::chosenFullscreen = 7;
        EXPECT_EQ(app::runStartupDialog(), 1) << c.driver;
        EXPECT_EQ(render::screenWidth, c.width) << c.driver;
        EXPECT_EQ(render::screenHeight, c.height) << c.driver;
        EXPECT_EQ(app::chosenFullscreen, 0) << c.driver;
    }
    // The environment belongs to the whole process, so the variable is removed to keep later tests
    // from inheriting a driver that does not exist.
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
