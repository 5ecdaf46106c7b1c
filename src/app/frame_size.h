// app/frame_size: the one rule for every frame size the player renders: a
// window or capture (--mode), an export (--size) and a supersampled render of
// either (the frame drawn `supersample` times larger on each side and scaled
// down). A size is refused before anything is rendered when
// - a rendered side is above MaxFrameSide;
// - for a video export, the default encoder cannot take it (odd sides), or
//   the encoder's own image limit refuses it (it checks the frame's area,
//   with a margin, against a quarter of a gigabyte of pixels);
// - the buffers it needs (GL colour, depth and the screen copies on the GPU
//   side, the read-back frames and the encoder's queue on ours) do not fit in
//   the memory available now. The estimate is in the message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/downsample.h"

namespace app {

inline constexpr int MaxFrameSide = 16384;

enum class FrameUse { Display, VideoExport, PngSequence };

struct FrameSizeRequest {
    int width = 0;  // the picture's size (the output, after any scaling down)
    int height = 0;
    int supersample = 1; // 1 or MinSupersample..MaxSupersample: rendered at width * supersample
    FrameUse use = FrameUse::Display;
};

// Bytes the render of one such size needs at least (a lower bound, rounded up).
uint64_t frameMemoryEstimate(const FrameSizeRequest& request);
// MemAvailable of the system now; 0 when it cannot be read (then not checked).
uint64_t availableMemoryBytes();
// True when the size can be rendered; else writes why (no option name, no
// newline, no size), e.g. "needs about 7.5 GB of frame buffers, 3.1 GB of memory are available".
bool checkFrameSize(const FrameSizeRequest& request, uint64_t availableBytes, char* why, size_t capacity);

} // namespace app
