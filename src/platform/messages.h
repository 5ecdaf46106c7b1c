// platform/messages: the message queue of the window thread. System events
// (window size and state changes, close requests, Alt+Enter) and posted
// messages arrive here in order; peekMessage hands them out and synthesises a
// paint message whenever the queue holds nothing else for a shown, not
// minimised window (windows are never validated, so paints come back to back).
//
// Message numbers are the classic window-message numbers, so a window
// procedure reads like the one it replaces.
#pragma once
#include "platform/window.h"

#include <cstdint>

namespace platform {

namespace Msg {
inline constexpr uint32_t Create = 0x0001;
inline constexpr uint32_t Size = 0x0005;       // wParam SizeKind, lParam packSize(w, h)
inline constexpr uint32_t Paint = 0x000F;
inline constexpr uint32_t Close = 0x0010;
inline constexpr uint32_t Quit = 0x0012;
inline constexpr uint32_t SysCommand = 0x0112; // wParam SysCommandScreenSave or SysCommandMonitorPower
inline constexpr uint32_t User = 0x0400;
// Switch between full screen and windowed; Alt+Enter posts it.
inline constexpr uint32_t ToggleFullscreen = User + 1;
} // namespace Msg

inline constexpr uintptr_t SizeRestored = 0;
inline constexpr uintptr_t SizeMinimised = 1;
inline constexpr uintptr_t SizeMaximised = 2;
inline constexpr uintptr_t SysCommandScreenSave = 0xF140;
inline constexpr uintptr_t SysCommandMonitorPower = 0xF170;

inline constexpr int MessageQueueCapacity = 256;

struct Message {
    WindowHandle window = NoWindow;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Width in the low 16 bits, height in the next 16.
inline intptr_t packSize(int width, int height) {
    return static_cast<intptr_t>((static_cast<uint32_t>(width) & 0xFFFFu) | ((static_cast<uint32_t>(height) & 0xFFFFu) << 16));
}
inline int lowWord(intptr_t value) { return static_cast<int>(static_cast<uint32_t>(value) & 0xFFFFu); }
inline int highWord(intptr_t value) { return static_cast<int>((static_cast<uint32_t>(value) >> 16) & 0xFFFFu); }

// The next message for the window (NoWindow: for any window); removed from
// the queue when remove is true. False when there is none.
bool peekMessage(Message& out, WindowHandle window, bool remove);
// Blocks until a message or system event arrives. Returns at once when one is queued.
void waitMessage();
// Queues a message for the window; safe from any thread. False when the window
// is gone or the queue is full.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window's procedure with the message; 0 when the window is gone.
intptr_t dispatchMessage(const Message& message);
// Calls the window's procedure at once, bypassing the queue.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// What a window procedure hands on for messages it does not handle.
intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Simulated system events, for tests and tools that drive a window: they enter
// the same event queue as the system's own and are translated the same way.
enum class WindowEvent { Minimised, Restored, Maximised, Resized, CloseRequested };
// Safe from any thread (a timer may restore a minimised window while the loop waits).
void simulateWindowEvent(WindowHandle window, WindowEvent event, int width = 0, int height = 0);

} // namespace platform
