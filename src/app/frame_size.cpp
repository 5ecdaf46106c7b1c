// app/frame_size: side, encoder and memory limits of a frame size.
#include "app/frame_size.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

// The encoder's image check: (w + 128) * (h + 128) below a quarter gigapixel.
constexpr uint64_t EncoderImageLimit = 0x7FFFFFFFu / 8;

// What one rendered pixel costs: colour and depth of the frame, the
// screen-sized copies postfx and capture keep and the GL driver's own buffers.
// Measured on the sample with Mesa's software renderer: about 80 bytes a pixel
// at 2048 x 2048 and at 4096 x 4096 (resident memory above a 64 x 36 run).
constexpr uint64_t RenderBytesPerPixel = 76;
// Read-back RGB frames of the output size: the warm-up frame plus the
// encoder's queue of three; a PNG sequence keeps one and its row buffers.
constexpr uint64_t ExportFrameCopies = 4;
// An export's pipeline reads frames back into two buffers of the drawn size.
constexpr uint64_t ExportReadBuffers = 2;

double gigabytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

// The reason into `why`; always false, so that a check can return it.
__attribute__((format(printf, 3, 4))) bool refuse(char* why, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, capacity, format, args);
    va_end(args);
    return false;
}

} // namespace

uint64_t frameMemoryEstimate(const FrameSizeRequest& r) {
    const uint64_t ss = static_cast<uint64_t>(r.supersample > 0 ? r.supersample : 1);
    const uint64_t outputPixels = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
    const uint64_t renderPixels = outputPixels * ss * ss;
    const uint64_t copies = r.use == FrameUse::VideoExport ? ExportFrameCopies : 1;
    const uint64_t readBuffers = r.use == FrameUse::Display ? 0 : ExportReadBuffers;
    return renderPixels * (RenderBytesPerPixel + 3 * readBuffers) + outputPixels * 3 * copies;
}

uint64_t availableMemoryBytes() {
    FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kib) == 1) break;
    std::fclose(info);
    return kib * 1024;
}

bool checkFrameSize(const FrameSizeRequest& r, uint64_t availableBytes, char* why, size_t capacity) {
    if (r.width < 1 || r.height < 1) return refuse(why, capacity, "no picture");
    if (r.supersample < 1 || r.supersample > MaxSupersample)
        return refuse(why, capacity, "supersampling %d: expected 1 to %d", r.supersample, MaxSupersample);
    const int64_t renderWidth = int64_t(r.width) * r.supersample, renderHeight = int64_t(r.height) * r.supersample;
    if (renderWidth > MaxFrameSide || renderHeight > MaxFrameSide) {
        if (r.supersample > 1)
            return refuse(why, capacity, "supersampled %d times it renders %lldx%lld: at most %d on a side",
                          r.supersample, static_cast<long long>(renderWidth), static_cast<long long>(renderHeight),
                          MaxFrameSide);
        return refuse(why, capacity, "at most %d on a side", MaxFrameSide);
    }
    if (r.use == FrameUse::VideoExport) {
        if (r.width % 2 != 0 || r.height % 2 != 0)
            return refuse(why, capacity, "the video encoder needs an even width and height");
        if ((uint64_t(r.width) + 128) * (uint64_t(r.height) + 128) >= EncoderImageLimit)
            return refuse(why, capacity,
                          "larger than the video encoder takes (about 16000x16000 pixels in all); --frames writes a "
                          "PNG sequence of it");
    }
    const uint64_t need = frameMemoryEstimate(r);
    if (availableBytes > 0 && need > availableBytes)
        return refuse(why, capacity, "needs about %.1f GB of frame buffers, %.1f GB of memory are available",
                      gigabytes(need), gigabytes(availableBytes));
    return true;
}

} // namespace app
