// app/overlay: the player's overlay for authors and viewers, over the
// production's frame: the music position, the active clips, a frame-time graph
// with the fps, the watcher's reload status and a scrub bar that seeks.
//
// Drawn with Dear ImGui after the production's frame, inside a bracket that
// saves every GL state it could touch and gives it back, so the next frame
// sees nothing of it. What it shows is computed by the pure helpers below;
// the drawing is a thin pass over their results.
//
// Owns: overlayShown, the frame-time ring and its ImGui context (made on the
// first frame it is drawn, in the process's one GL context, kept until exit).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace timeline {
struct DemoProject;
}
namespace platform {
struct CoreCount;
}

namespace app {

inline constexpr int FrameTimeCapacity = 240; // the graph's last frames, about 4 s at 60 fps
inline constexpr int MaxOverlayClips = 24;    // active clips listed; the rest are counted

// ---- Frame times (pure) --------------------------------------------------------

struct FrameTimes {
    std::array<float, FrameTimeCapacity> ms{}; // ring; `next` is the slot written next
    int count = 0;
    int next = 0;
};
void recordFrameTime(FrameTimes& times, float ms);
// Frames per second over the ring (frames / their summed time); 0 when empty.
float framesPerSecond(const FrameTimes& times);
// The ring oldest first into out (FrameTimeCapacity floats); returns the count.
int orderedFrameTimes(const FrameTimes& times, float* out);

// ---- What the panel lists (pure) --------------------------------------------

struct ActiveClip {
    int32_t index = 0;
    int32_t kind = 0;
    int32_t layer = 0;
    float progress = 0.0f;
};
struct ActiveClipList {
    std::array<ActiveClip, MaxOverlayClips> clips{};
    int count = 0; // listed
    int total = 0; // active, listed or not
};
// The clips the timeline draws at musicMs, in its order (layers, then file order).
void collectActiveClips(const timeline::DemoProject& project, int32_t musicMs, ActiveClipList& list);

// "12.345 s  T 0.068583" : seconds with milliseconds, and timeline units.
void formatMusicPosition(char* out, size_t capacity, int32_t musicMs);
// "2 of 16 cores (affinity mask)", "3 of 16 cores (CPU quota)", "16 cores":
// the cores the threads are sized by, and what limited them.
void formatCoreCount(char* out, size_t capacity, const platform::CoreCount& count);

// ---- Scrub bar (pure) -------------------------------------------------------

struct ScrubBar {
    float x = 0, y = 0, width = 0, height = 0; // window pixels, top-left origin
};
inline constexpr float ScrubBarMargin = 16.0f;
inline constexpr float ScrubBarHeight = 14.0f;
// Across the bottom of the window, ScrubBarMargin from the sides and the bottom.
ScrubBar scrubBarRect(int screenWidth, int screenHeight);
// The music position under pointer x: 0 at the bar's left end, lengthMs at its
// right end, clamped to that range, rounded to the millisecond.
int32_t scrubBarMs(const ScrubBar& bar, float pointerX, int32_t lengthMs);
// The pointer x of a music position (the inverse, for drawing and tests).
float scrubBarX(const ScrubBar& bar, int32_t musicMs, int32_t lengthMs);
// The length the bar spans: the later of the last clip's end and the music's
// end (as an export without --to), at least 1 ms.
int32_t productionLengthMs(const timeline::DemoProject& project, int32_t musicDurationMs);

// ---- The overlay ------------------------------------------------------------

// What the frame loop hands over each frame.
struct OverlayFrame {
    int32_t musicMs = 0;      // the position this frame was drawn at
    bool paused = false;
    bool loopStartSet = false; // L pressed once: the start is known, the end not yet
    bool loopActive = false;
    int32_t loopFromMs = 0;
    int32_t loopToMs = 0;
};

extern bool overlayShown;
// Shows or hides the overlay, and with it the mouse cursor.
void setOverlayShown(bool shown);
// The key list ('?'), a page of its own beside the overlay or without it.
extern bool keyListShown;
// Called once per frame, shown or not, so the graph has history when it opens.
void noteFrameForOverlay();
// Draws the overlay over the current frame (when shown). True, with seekMs,
// while the scrub bar is held and on its release: the music is to be set there.
bool drawOverlay(const OverlayFrame& frame, int32_t& seekMs);

// The same in parts, for a frame that draws more panels than the overlay
// (the timeline editor): the GL bracket and the ImGui frame are opened once,
// each panel drawn into it, and closed once. The pointer, its buttons, the
// wheel and the modifiers are fed to ImGui by beginPanels.
bool beginPanels();
// The overlay's panel and, with scrubBar, its scrub bar (the editor's ruler
// takes its place while the editor is shown).
bool drawOverlayPanels(const OverlayFrame& frame, bool scrubBar, int32_t& seekMs);
// Problems of the last refused reload as a banner across the window's top,
// shown with the overlay off too, until a reload succeeds.
void drawProblemBanner();
// The key list ('?') inside the frame's panels.
void drawKeyList();
bool hasProblemBanner();
void endPanels();
// The cursor is held shown while the overlay or another panel is on.
void holdCursorForPanels(bool anotherPanelShown);

} // namespace app
