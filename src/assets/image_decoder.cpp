// The decoder is compiled here and only here, with static linkage, so that its
// stbi_* names never meet the ones SOIL exports.
#include "assets/image_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Zeroed: the JPEG reader takes its Huffman and quantisation tables from its
// context as it finds them, and a file may use a table it never defines. On
// fresh memory such a table decodes the same way every time; on reused memory
// it would be whatever an earlier image left there (different pixels, reads
// past the table).
void* cappedMalloc(size_t size) { return size > assets::MaxDecodeAllocation ? nullptr : std::calloc(1, size); }
void* cappedRealloc(void* p, size_t size) {
    return size > assets::MaxDecodeAllocation ? nullptr : std::realloc(p, size);
}

} // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// HDR decoding can loop forever on damaged files; PSD, GIF, PIC and PNM are not offered.
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_PSD
#define STBI_NO_GIF
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) cappedMalloc(size)
#define STBI_REALLOC(p, size) cappedRealloc(p, size)
#define STBI_FREE(p) std::free(p)
// The decoder copies zero bytes from or to a null pointer in places; harmless,
// but undefined for memcpy, so those copies are skipped.
static inline void* decoderCopy(void* to, const void* from, size_t n) { return n ? std::memcpy(to, from, n) : to; }
#define memcpy decoderCopy
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb_image.h>
#pragma GCC diagnostic pop
#undef memcpy

static_assert(STBI_MAX_DIMENSIONS == assets::MaxImageSide, "decoder limit and texture limit must agree");

namespace assets {

namespace {

uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A grey or RGB PNG with a tRNS chunk has a colour key: the decoder makes
// it transparent only when asked for one more channel than the file stores.
bool pngHasColourKey(const unsigned char* data, size_t size) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return false;
    int colourType = -1;
    size_t at = 8;
    while (at + 8 <= size) {
        const uint32_t length = bigEndian32(data + at);
        const unsigned char* type = data + at + 4;
        if (!std::memcmp(type, "IHDR", 4) && length >= 13 && at + 8 + 13 <= size) colourType = data[at + 8 + 9];
        if (!std::memcmp(type, "tRNS", 4)) return colourType == 0 || colourType == 2;
        if (!std::memcmp(type, "IDAT", 4) || !std::memcmp(type, "IEND", 4)) return false;
        if (length > size - at - 8) return false;
        at += size_t(8) + length + 4;
    }
    return false;
}

bool startsWith(const unsigned char* data, size_t size, const char* magic) {
    const size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// Formats recognised but deliberately not decoded get their own reason.
const char* unreadFormat(const unsigned char* data, size_t size) {
    if (startsWith(data, size, "#?RADIANCE") || startsWith(data, size, "#?RGBE")) return "HDR images are not read";
    if (startsWith(data, size, "8BPS")) return "PSD images are not read";
    if (startsWith(data, size, "GIF8")) return "GIF images are not read";
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return "PNM images are not read";
    return nullptr;
}

uint32_t littleEndian16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t littleEndian32(const unsigned char* p) { return littleEndian16(p) | (littleEndian16(p + 2) << 16); }

// Only uncompressed BMP and TGA say how long their pixel data is without decoding it.
bool hasShortPixelData(const unsigned char* data, size_t size, int width, int height) {
    uint64_t needed = 0;
    if (size >= 34 && data[0] == 'B' && data[1] == 'M') {
        const uint32_t compression = littleEndian32(data + 30);
        if (compression != 0 && compression != 3) return false;
        const uint64_t bits = littleEndian16(data + 28);
        const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
        needed = uint64_t(littleEndian32(data + 10)) + stride * uint64_t(height);
    } else if (size >= 18 && (data[2] == 1 || data[2] == 2 || data[2] == 3)) {
        const uint64_t colourMap = uint64_t(littleEndian16(data + 5)) * ((uint64_t(data[7]) + 7) / 8);
        needed = 18 + uint64_t(data[0]) + (data[1] ? colourMap : 0) +
                 uint64_t(width) * uint64_t(height) * ((uint64_t(data[16]) + 7) / 8);
    }
    return needed > size;
}

// This decoder version writes past its Huffman tables when a JPEG declares
// more than 256 codes in one; such a file is refused before it is decoded.
bool jpegHuffmanTablesFit(const unsigned char* data, size_t size) {
    // The decoder takes any run of 0xFF fill bytes before the start marker too.
    size_t at = 1;
    while (at < size && data[at] == 0xFF) ++at;
    if (size < 2 || data[0] != 0xFF || at >= size || data[at] != 0xD8) return true;
    ++at;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            ++at; // entropy-coded data between scans
            continue;
        }
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            ++at;
            continue;
        }
        if (marker == 0xD9) return true;
        const size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
        if (length < 2) return true; // the decoder itself refuses this
        const size_t end = at + 2 + length < size ? at + 2 + length : size;
        if (marker == 0xC4) {
            size_t table = at + 4;
            // Bytes past the end of the file read as 0.
            while (table < end) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16 && table + i < size; ++i) codes += data[table + i];
                if (codes > 256) return false;
                table += 17 + codes;
            }
        }
        at = end;
    }
    return true;
}

// Every call starts from no reason, so a failure never shows an earlier image's.
void forgetDecoderReason() { stbi__g_failure_reason = nullptr; }

const char* decoderReason(const char* fallback) {
    const char* reason = stbi_failure_reason();
    return reason && *reason ? reason : fallback;
}

} // namespace

bool probeImage(const unsigned char* data, size_t size, ImageInfo& info, const char*& reason) {
    info = ImageInfo{};
    if (size == 0) {
        reason = "empty file";
        return false;
    }
    if (size > size_t(INT32_MAX)) {
        reason = "file too large";
        return false;
    }
    if (!jpegHuffmanTablesFit(data, size)) {
        reason = "damaged JPEG (a Huffman table holds more than 256 codes)";
        return false;
    }
    forgetDecoderReason();
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        // When no reader recognises the header the decoder cannot tell a damaged file from another format.
        const char* unread = unreadFormat(data, size);
        const char* why = decoderReason("Image not of any known type, or corrupt");
        if (unread) reason = unread;
        else if (!std::strcmp(why, "Image not of any known type, or corrupt"))
            reason = "not a PNG, JPEG, TGA, BMP or DDS image, or damaged";
        else reason = why;
        return false;
    }
    // A top-down BMP reports its height negative.
    if (height < 0) height = height == INT32_MIN ? INT32_MAX : -height;
    if (width <= 0 || height <= 0 || width > MaxImageSide || height > MaxImageSide) {
        reason = "image size out of range";
        return false;
    }
    if (channels < 1 || channels > 4) {
        reason = "unsupported channel count";
        return false;
    }
    if ((channels == 1 || channels == 3) && pngHasColourKey(data, size)) ++channels;
    info = ImageInfo{width, height, channels, hasShortPixelData(data, size, width, height)};
    return true;
}

unsigned char* decodeImage(const unsigned char* data, size_t size, const ImageInfo& info, const char*& reason) {
    forgetDecoderReason();
    int width = 0, height = 0, inFile = 0;
    unsigned char* pixels = stbi_load_from_memory(data, int(size), &width, &height, &inFile, info.channels);
    if (!pixels) {
        reason = decoderReason("cannot be decoded");
        return nullptr;
    }
    // The header promised one size; a decode that disagrees is not trusted.
    if (width != info.width || height != info.height) {
        stbi_image_free(pixels);
        reason = "image size differs from its header";
        return nullptr;
    }
    return pixels;
}

void freeImage(unsigned char* pixels) { stbi_image_free(pixels); }

} // namespace assets
