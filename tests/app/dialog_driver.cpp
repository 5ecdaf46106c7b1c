// Runs the start-up dialog alone and prints what it handed on, one line on
// standard output, for the X tests and the screenshot script:
//   result R size WxH fullscreen F
// where the results start as 1x2 and 7, so a Cancel line reads
// "result 0 size 1x2 fullscreen 7".
// With --list it opens no window and prints the dialog's entries, one a
// line, then "desktop WxH".
#include <cstdio>
#include <cstring>

#include "app/startup_dialog.h"
#include "platform/display_modes.h"
#include "render/frame_state.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        platform::DisplayModeList modes;
        platform::primaryDisplayModes(modes);
        static app::ModeList list;
        app::buildModeList(modes, list);
        for (int i = 0; i < list.count; ++i) std::printf("%s\n", list.entries[i].data());
        platform::DisplayMode desktop;
        platform::desktopDisplayMode(desktop);
        std::printf("desktop %dx%d\n", desktop.width, desktop.height);
        return 0;
    }
    // Marks that show whether the dialog wrote the results (Cancel must not).
    render::screenWidth = 1;
    render::screenHeight = 2;
    app::chosenFullscreen = 7;
    int result = app::runStartupDialog();
    std::printf("result %d size %ux%u fullscreen %d\n", result, render::screenWidth, render::screenHeight,
                app::chosenFullscreen);
    return 0;
}
