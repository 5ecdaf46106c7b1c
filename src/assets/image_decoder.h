// assets/image_decoder: the one image decoder textures use (PNG, JPEG, TGA,
// BMP), a private stb_image build with bounded sizes and allocations. Internal
// to the texture loader; nothing here touches GL.
#pragma once
#include <cstddef>

namespace assets {

// Largest side the decoder accepts, before any GL limit is applied.
inline constexpr int MaxImageSide = 16384;
// No single decoder allocation may exceed this: a few-KB file that claims a
// huge image fails instead of taking the machine's memory.
inline constexpr size_t MaxDecodeAllocation = size_t(512) << 20;

struct ImageInfo {
    int width = 0;
    int height = 0;
    int channels = 0; // what decodeImage returns: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    // An uncompressed BMP or TGA shorter than its pixel data: it decodes, with the missing pixels black.
    bool shortPixelData = false;
};

// Reads the header only. False, with a reason that names the problem, when
// the data is not an image of a format read here.
bool probeImage(const unsigned char* data, size_t size, ImageInfo& info, const char*& reason);

// Decodes to info.channels channels, rows top first. Null with a reason on failure.
unsigned char* decodeImage(const unsigned char* data, size_t size, const ImageInfo& info, const char*& reason);
void freeImage(unsigned char* pixels);

} // namespace assets
