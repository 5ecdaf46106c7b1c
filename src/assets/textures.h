// assets/textures: image files into GL textures, safely. Every texture of the
// production (the manifest's and the loading picture) comes through here.
// Decoding is our own bounded decoder (image_decoder.h); SOIL does the GL side:
// the power-of-two rescale and the direct DDS upload; the mip chain is SOIL's,
// computed here faster. A file
// that fails anywhere gives texture 0 and one line on standard error.
#pragma once
#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace assets {

// Files larger than this are not read at all.
inline constexpr size_t MaxTextureFileBytes = size_t(256) << 20;
// Largest texture, counted after rounding each side up to a power of two (8192 x 4096).
inline constexpr int64_t MaxTexturePixels = int64_t(8192) * 4096;
// No image format read here packs more than about a thousand bytes of pixels
// into a byte of file (deflate's ratio), and real images far fewer: a header
// that promises more from a short file is refused before the work of decoding,
// rescaling and mipmapping pixels the file cannot hold. The bound is in
// pixels: MaxPixelsPerFileByte, or for a PNG of fewer than 8 bits a pixel
// (1-bit art, mostly one colour) what deflate can really hold, MaxDeflateRatio
// bytes of such pixels per byte. The decode itself is bounded by the texture
// size and MaxDecodeAllocation whatever the file.
inline constexpr int64_t MaxPixelsPerFileByte = 4096;
inline constexpr int64_t MaxDeflateRatio = 1040;

// A new texture with a full mip chain, left bound to GL_TEXTURE_2D; 0 when the
// file cannot be read, decoded or uploaded (reported on standard error).
GLuint loadTextureFile(const char* path);
// The same from bytes in memory; `name` is what the message calls them.
GLuint loadTextureFromMemory(const unsigned char* data, size_t size, const char* name);
// Starts reading, decoding and mipmapping an image file on a thread of its
// own (no GL calls there), so the work runs beside GL start-up.
void startTexturePrefetch(const char* path);
// loadTextureFile(path), exactly: its texture, its GL calls, its messages;
// from the prefetch when one was started for path, else read here.
GLuint loadPrefetchedTextureFile(const char* path);

// What a DDS header says, once checked.
struct DdsInfo {
    int width = 0;
    int height = 0;
    int levels = 0;          // mip levels the file declares (at least 1)
    bool compressed = false; // DXT1/3/5; otherwise 24- or 32-bit BGR(A)
    GLenum format = 0;       // compressed: the S3TC format; else GL_BGR or GL_BGRA
    int blockBytes = 0;      // compressed: bytes per 4x4 block
    int bytesPerPixel = 0;   // uncompressed: 3 or 4
    size_t chainBytes = 0;   // bytes of all declared levels, after the 128-byte header
};

inline constexpr size_t DdsHeaderBytes = 128;

// True when data starts with the DDS magic.
bool isDds(const unsigned char* data, size_t size);
// Checks a DDS file before any GL call: DXT1/3/5 or 24/32-bit, not a cube map
// or volume, sides within maxTextureSize, mip count at most log2(side) + 1,
// and the file at least as long as the chain it declares.
bool checkDdsHeader(const unsigned char* data, size_t size, int maxTextureSize, DdsInfo& info, const char*& reason);

// What SOIL_create_OGL_texture(pixels, ..., SOIL_FLAG_MIPMAPS) makes, level
// for level: the image rescaled by SOIL to powers of two, then each level the
// rounded mean of its block of that image. The levels come from block sums
// of the level before instead of SOIL's pass over the whole image per level,
// several times faster for the same bytes. Left bound; 0 on failure. Rows tightly packed.
GLuint createMipmappedTexture(const unsigned char* pixels, int width, int height, int channels);
// Levels 1.. of a power-of-two image as SOIL's mipmap_image gives them with
// blocks of 2^level (a side stops at 1).
void buildMipLevels(const unsigned char* top, int width, int height, int channels,
                    std::vector<std::vector<unsigned char>>& levels);

// Smallest power of two >= n (n >= 1).
int roundUpToPowerOfTwo(int n);
// Whether a width x height image, rounded up to powers of two, fits the GL
// limit and the pixel budget; reason says which does not.
bool textureSizeAllowed(int width, int height, int maxTextureSize, const char*& reason);

} // namespace assets
