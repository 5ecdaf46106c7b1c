// app/headless: the player without a display, for frame capture and video
// export. A session makes the same window (offscreen, never shown to anyone),
// the same GL start-up and runs the same frame function as playback; the
// music runs on the virtual output, whose position moves only when set, so a
// frame is exactly the frame of that music position.
#pragma once
#include <cstddef>
#include <cstdint>

namespace app {

// Frames of the next session are drawn at factor x the size asked of
// beginHeadless (the display size is that) and filtered down to the asked size
// (--supersample). 1, the default, draws at the asked size; ending the
// session returns to it.
void setHeadlessSupersample(int factor);

// Sets the display size, starts the offscreen driver, the virtual music output
// and GL. False (with a line on standard error) when no context can be made.
bool beginHeadless(int width, int height);
// Renders the frame at musicMs through renderFrame (the loading sequence runs
// first, once) and reads it back before the swap as RGB, rows top first, into
// rgb (at least width * height * 3 bytes of the size asked of beginHeadless).
bool renderHeadlessFrame(int32_t musicMs, uint8_t* rgb, size_t capacity);
// renderHeadlessFrame in two halves, so that reading one frame back overlaps
// drawing the next (an export's pipeline): startHeadlessFrame draws the frame
// at musicMs and starts its read-back into one of HeadlessReadSlots pixel
// buffers (returning before the rasteriser has finished it);
// finishHeadlessFrame waits for that read-back and gives the frame as
// renderHeadlessFrame would, byte for byte. A slot holds one frame until it
// is finished. Without pixel buffers the read-back happens in the start.
inline constexpr int HeadlessReadSlots = 2;
bool startHeadlessFrame(int32_t musicMs, int slot);
bool finishHeadlessFrame(int slot, uint8_t* rgb, size_t capacity);
// finishHeadlessFrame in parts, so the filtering runs off the GL thread:
// mapHeadlessFrame (GL thread) gives the started slot's drawn frame, null
// without pixel buffers or when it cannot be mapped; filterHeadlessFrame (any
// thread, no GL) turns it into the frame finishHeadlessFrame gives;
// unmapHeadlessFrame (GL thread) gives the slot back before it starts again.
const uint8_t* mapHeadlessFrame(int slot);
void filterHeadlessFrame(const uint8_t* drawn, uint8_t* rgb);
void unmapHeadlessFrame(int slot);
// renderHeadlessFrame without the read-back (a frame drawn for what it leaves
// behind, such as a capture's warm-up frame). False without a session.
bool drawHeadlessFrame(int32_t musicMs);
void endHeadless();

// --headless: a warm-up frame one frame period (1/60 s) before the position,
// so what frames carry over resembles playback, then the frame at atSeconds
// written to outPath as PNG. Exit status: 0 written, 1 not.
int captureFrame(int width, int height, double atSeconds, const char* outPath, int supersample = 1);

// The music position of a capture time, and of its warm-up frame.
int32_t captureMs(double atSeconds);
int32_t warmUpMs(double atSeconds);

} // namespace app
