// platform/message_box: modal boxes, or one line on standard error.
#include "platform/message_box.h"

#include "platform/window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Shows a modal box or, when a box is unwanted or SDL fails to show one, prints its text as one
// line. showMessageBox asks wantsStderr first and falls through to formatMessageBoxLine, so the
// text of a failed box is still printed. The forced flag is shared state that lasts until
// setMessageBoxesToStderr changes it.
bool forcedToStderr = false;

bool wantsStderr() {
    if (forcedToStderr || isOffscreenVideo()) return true;
    const char* env = std::getenv("DEMOPLAY_MESSAGE_BOXES");
    return env && std::strcmp(env, "stderr") == 0;
}

Uint32 flagsFor(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxIcon::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxIcon::Information:
    case MessageBoxIcon::None: break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

} // namespace

int formatMessageBoxLine(char* out, int capacity, const char* text, const char* caption) {
    if (capacity <= 0) return 0;
    const bool hasCaption = caption && caption[0];
    int n = std::snprintf(out, static_cast<size_t>(capacity), "demoplay: %s%s%s", hasCaption ? caption : "",
                          hasCaption ? ": " : "", text ? text : "");
    if (n < 0) n = 0;
    // snprintf returns the length the full text needed, not what fitted: with capacity 8 and a
    // need of 20, n becomes 7, the characters before the terminator.
    if (n >= capacity) n = capacity - 1;
    for (int i = 0; i < n; ++i)
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    return n;
}

void showMessageBox(const char* text, const char* caption, MessageBoxIcon icon) {
    if (!wantsStderr() && SDL_ShowSimpleMessageBox(flagsFor(icon), caption ? caption : "", text ? text : "", nullptr) == 0)
        return;
    char line[1024];
    formatMessageBoxLine(line, sizeof line, text, caption);
    std::fprintf(stderr, "%s\n", line);
}

void setMessageBoxesToStderr(bool toStderr) { forcedToStderr = toStderr; }

} // namespace platform
