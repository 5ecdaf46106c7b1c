/*
 * Turns image data into GL textures: data that starts with the DDS mark goes through loadDds,
 * everything else is decoded to pixels by loadDecoded. Both check the declared size first, and a
 * failure reports one line and returns 0. Decoded images are rounded up to power-of-two sides, get
 * their mip chain from buildMipLevels on the processor and are sent by uploadMipmapped.
 * startTexturePrefetch runs the processor's part on a single worker thread;
 * loadPrefetchedTextureFile joins it and uploads on the caller's thread, or falls back to
 * loadTextureFile. The loading functions need a current GL context.
 */
#include "assets/textures.h"

#include "platform/file_read.h"
#include "platform/problems.h"

#include "assets/image_decoder.h"

#include <GL/glext.h>
#include <SOIL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Exported by SOIL but not declared in its header.
extern "C" unsigned int SOIL_direct_load_DDS_from_memory(const unsigned char* const buffer, int buffer_length,
                                                         unsigned int reuse_texture_ID, int flags,
                                                         int loading_as_cubemap);

// Also exported by SOIL and not declared: its rescale and its GL error drain,
// reused so a texture comes out exactly as SOIL_create_OGL_texture makes it.
extern "C" int up_scale_image(const unsigned char* const orig, int width, int height, int channels,
                              unsigned char* resampled, int resampled_width, int resampled_height);
extern "C" void check_for_GL_errors(const char* calling_location);

namespace assets {

namespace {

// For failures: the callers return 0 right after this line. An image that still loads, with a
// defect worth telling, goes through warn.
void report(const char *name, const char *reason) {
    platform::reportProblem("assets", name, "", "%s; texture 0", reason);
}

void warn(const char* name, const char* problem) { platform::reportProblem("assets", name, "", "%s", problem); }

uint32_t littleEndian32(const unsigned char* p) {
    // Built byte by byte, so neither the alignment of p nor the machine's byte order matters: 7C
    // 00 00 00 gives 124. Each byte is widened first, because a value of 0x80 or more shifted by
    // 24 would not fit an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int maxTextureSize() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A query that writes nothing leaves 0, which would refuse every image; a small limit is used
    // instead.
    return size > 0 ? size : 64;
}

bool hasExtension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The list is null without a current context or in a core profile, and that counts as not
    // having the extension.
    return list && std::strstr(list, name);
}

// SOIL and our own uploads both assume tightly packed rows.
struct PackedRows {
    // With GL's default alignment of 4, an RGB row of 3 pixels would be read as 12 bytes although
    // it holds 9, and each later row would start in the wrong place. The old value returns when
    // the scope ends.
    GLint saved = 4;
    PackedRows() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~PackedRows() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved); }
};

// Side 1 becomes side 2 by repeating the row or column: SOIL's rescale and mip
// builder read uninitialised memory for images one pixel wide or high.
std::vector<unsigned char> widenedToTwo(const unsigned char* pixels, ImageInfo& info) {
    const int width = info.width == 1 ? 2 : info.width;
    const int height = info.height == 1 ? 2 : info.height;
    const int c = info.channels;
    std::vector<unsigned char> out(size_t(width) * size_t(height) * size_t(c));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A widened side has a single source column or row, so index 0 is read twice: 1x5
            // becomes 2x5, and 1x1 becomes 2x2 with four equal pixels.
            const int sx = info.width == 1 ? 0 : x;
            const int sy = info.height == 1 ? 0 : y;
            std::memcpy(&out[(size_t(y) * width + x) * c], &pixels[(size_t(sy) * info.width + sx) * c], size_t(c));
        }
    // Changed only after the loop, which needs the old width as the source's row length. From here
    // on info describes the returned copy and no longer the caller's pixels.
    info.width = width;
    info.height = height;
    return out;
}

// The number of levels the bound texture really has, counted from level 0.
int levelsPresent() {
    int levels = 0;
    for (int level = 0; level < 32; ++level) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        // A level that was never defined reports width 0, which ends the count.
        if (width <= 0) break;
        ++levels;
    }
    return levels;
}

// Non-power-of-two chains are uploaded level by level here: SOIL sizes their
// smaller levels wrongly and reads past them.
GLuint uploadDdsChain(const unsigned char* data, const DdsInfo& dds) {
    // Clears errors left by earlier calls, so the check after the upload speaks of this texture
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char* level = data + DdsHeaderBytes;
    for (int i = 0; i < dds.levels; ++i) {
        // A side that has shrunk to nothing stays at 1: a 5x3 image has levels 5x3, 2x1 and 1x1.
        const int w = dds.width >> i > 0 ? dds.width >> i : 1;
        const int h = dds.height >> i > 0 ? dds.height >> i : 1;
        size_t bytes = 0;
        if (dds.compressed) {
            // Compressed data comes in blocks of 4x4 pixels and a partial block is stored whole:
            // 5x3 takes 2x1 blocks, 16 bytes at 8 bytes a block.
            bytes = size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(dds.blockBytes);
            glCompressedTexImage2D(GL_TEXTURE_2D, i, dds.format, w, h, 0, GLsizei(bytes), level);
        } else {
            bytes = size_t(w) * size_t(h) * size_t(dds.bytesPerPixel);
            glTexImage2D(GL_TEXTURE_2D, i, dds.bytesPerPixel == 4 ? GL_RGBA : GL_RGB, w, h, 0, dds.format,
                         GL_UNSIGNED_BYTE, level);
        }
        // The pointer stays inside the data because checkDdsHeader added up the same level sizes
        // and refused a file shorter than their sum.
        level += bytes;
    }
    // With a single level, a mipmapped filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, dds.levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL keeps an error until it is read, so one check here covers the whole chain.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

GLuint loadDds(const unsigned char* data, size_t size, const char* name) {
    DdsInfo dds;
    const char* reason = nullptr;
    if (!checkDdsHeader(data, size, maxTextureSize(), dds, reason)) {
        report(name, reason);
        return 0;
    }
    // Measured on the rounded sides, as textureSizeAllowed does, although DDS data is not
    // rescaled: 300x200 counts as 512x256.
    if (int64_t(roundUpToPowerOfTwo(dds.width)) * roundUpToPowerOfTwo(dds.height) > MaxTexturePixels) {
        report(name, "image larger than the texture budget");
        return 0;
    }
    if (dds.compressed && !hasExtension("GL_EXT_texture_compression_s3tc")) {
        report(name, "DXT-compressed textures are not offered by this GL");
        return 0;
    }
    PackedRows packed;
    const bool powerOfTwo = roundUpToPowerOfTwo(dds.width) == dds.width && roundUpToPowerOfTwo(dds.height) == dds.height;
    GLuint texture = 0;
    // An image with one level has no smaller levels to get wrong, so it can go through SOIL
    // whatever its sides.
    if (powerOfTwo || dds.levels == 1) {
        // Bytes after the declared chain are left out. checkDdsHeader has made sure that the data
        // is at least this long.
        const size_t used = DdsHeaderBytes + dds.chainBytes;
        texture = SOIL_direct_load_DDS_from_memory(data, int(used), SOIL_CREATE_NEW_ID,
                                                   SOIL_FLAG_MIPMAPS | SOIL_FLAG_DDS_LOAD_DIRECT, 0);
    } else {
        texture = uploadDdsChain(data, dds);
    }
    if (!texture) {
        report(name, "the GL did not accept the DDS data");
        return 0;
    }
    // levelsPresent and the parameter call below work on the bound texture, so the new one must be
    // bound first.
    glBindTexture(GL_TEXTURE_2D, texture);
    // A chain shorter than the full one would leave the texture incomplete under mipmapped filtering.
    const int levels = levelsPresent();
    // Levels count from 0: with four present the last is number 3.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels > 0 ? levels - 1 : 0);
    return texture;
}

// Pixels per byte of file this image's format can hold at most (see MaxDeflateRatio).
int64_t pixelsPerFileByteBound(const unsigned char* data, size_t size) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // In a PNG the IHDR name follows the 8-byte signature and a 4-byte length; bit depth is at
    // byte 24 and colour type at byte 25, hence at least 26 bytes.
    if (size < 26 || std::memcmp(data, pngSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return MaxPixelsPerFileByte;
    const int depth = data[24];
    int samples = 0;
    switch (data[25]) {
    case 0: case 3: samples = 1; break; // grey, palette
    case 4: samples = 2; break;
    case 2: samples = 3; break;
    case 6: samples = 4; break;
    default: return MaxPixelsPerFileByte;
    }
    // Pixels narrower than a byte allow more of them per file byte: 1-bit grey raises the bound to
    // MaxDeflateRatio * 8, a 4-bit palette to MaxDeflateRatio * 2. From 8 bits up the general
    // bound is used.
    const int bitsPerPixel = depth * samples;
    if (bitsPerPixel <= 0 || bitsPerPixel >= 8) return MaxPixelsPerFileByte;
    return std::max<int64_t>(MaxPixelsPerFileByte, MaxDeflateRatio * 8 / bitsPerPixel);
}

GLuint loadDecoded(const unsigned char* data, size_t size, const char* name) {
    ImageInfo info;
    const char* reason = nullptr;
    if (!probeImage(data, size, info, reason)) {
        report(name, reason);
        return 0;
    }
    // The size checks use the probed header values and come before decodeImage, so an image
    // refused for its size is never decoded.
    if (!textureSizeAllowed(info.width, info.height, maxTextureSize(), reason)) {
        report(name, reason);
        return 0;
    }
    // Compares the pixels the header declares with the most a file of this length could hold. The
    // product is taken in 64 bits, since two large sides can overflow an int.
    if (int64_t(info.width) * info.height > pixelsPerFileByteBound(data, size) * int64_t(size)) {
        report(name, "image size far beyond what the file can hold");
        return 0;
    }
    if (info.shortPixelData) warn(name, "file shorter than its pixel data, missing pixels left black");
    unsigned char* pixels = decodeImage(data, size, info, reason);
    if (!pixels) {
        report(name, reason);
        return 0;
    }
    std::vector<unsigned char> widened;
    // Points either into the decoder's buffer or into widened, so both must live until the upload
    // is over.
    const unsigned char* upload = pixels;
    if (info.width == 1 || info.height == 1) {
        widened = widenedToTwo(pixels, info);
        upload = widened.data();
    }
    GLuint texture = 0;
    {
        PackedRows packed;
        texture = createMipmappedTexture(upload, info.width, info.height, info.channels);
    }
    // Released before the result is looked at, so success and failure both free the pixels.
    freeImage(pixels);
    if (!texture) {
        report(name, "the GL did not accept the image");
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    return texture;
}

} // namespace

namespace {

// One level of block sums from the level before: each output sums a stepX x
// stepY block of the source (a side that has stopped at 1 steps by 1).
template <typename Source>
void sumBlocks(const Source* source, int sourceWidth, int width, int height, int stepX, int stepY, size_t c,
               std::vector<uint32_t>& out) {
    // The zeros are needed by the general path below, which adds into the output; the 2x2 path
    // assigns and does not rely on them.
    out.assign(size_t(width) * size_t(height) * c, 0);
    const size_t rowLength = size_t(sourceWidth) * c;
    for (int j = 0; j < height; ++j) {
        uint32_t* o = &out[size_t(j) * size_t(width) * c];
        const Source* r0 = source + size_t(j * stepY) * rowLength;
        // The common case, both sides halving, reads two rows side by side. The loop further down
        // handles a side that has reached 1, for instance pairs within one row when stepX is 2 and
        // stepY is 1.
        if (stepX == 2 && stepY == 2) {
            const Source* r1 = r0 + rowLength;
            for (size_t i = 0; i < size_t(width); ++i)
                for (size_t k = 0; k < c; ++k) {
                    const size_t at = i * 2 * c + k;
                    o[i * c + k] = uint32_t(r0[at]) + uint32_t(r0[at + c]) + uint32_t(r1[at]) + uint32_t(r1[at + c]);
                }
            continue;
        }
        for (int dy = 0; dy < stepY; ++dy) {
            const Source* row = r0 + size_t(dy) * rowLength;
            for (int i = 0; i < width; ++i)
                for (int dx = 0; dx < stepX; ++dx)
                    for (size_t k = 0; k < c; ++k) o[size_t(i) * c + k] += uint32_t(row[size_t(i * stepX + dx) * c + k]);
        }
    }
}

} // namespace

void buildMipLevels(const unsigned char* top, int width, int height, int channels,
                    std::vector<std::vector<unsigned char>>& levels) {
    levels.clear();
    const size_t c = static_cast<size_t>(channels);
    // Block sums of the level before, in 32 bits that wrap as SOIL's int sums do
    // (their value mod 2^32 does not depend on the order of the additions).
    // Level 1 sums the image's bytes directly: no widened copy of the whole image.
    std::vector<uint32_t> sums, next;
    int sumWidth = width, sumHeight = height;
    // Runs until the longer side has come down to 1. For 8x2 the levels are 4x1, 2x1 and 1x1. Both
    // sides must be powers of two, or the sums would miss the last row or column.
    for (int level = 1; (1 << level) <= width || (1 << level) <= height; ++level) {
        const int block = 1 << level;
        const int mipWidth = std::max(1, width / block), mipHeight = std::max(1, height / block);
        // Sides are powers of two: a side either halves or has stopped at 1.
        const int stepX = mipWidth * 2 == sumWidth ? 2 : 1, stepY = mipHeight * 2 == sumHeight ? 2 : 1;
        if (level == 1) sumBlocks(top, sumWidth, mipWidth, mipHeight, stepX, stepY, c, next);
        else sumBlocks(sums.data(), sumWidth, mipWidth, mipHeight, stepX, stepY, c, next);
        // sumBlocks reads one vector while filling the other, so they must be distinct; the swap
        // makes this level the source of the next.
        sums.swap(next);
        sumWidth = mipWidth;
        sumHeight = mipHeight;
        // The number of image pixels behind each sum, each side capped at the image's own: in an
        // 8x2 image, level 2 sums blocks of 4x2, so the area is 8 and not 16.
        const uint32_t area = uint32_t(std::min(block, width)) * uint32_t(std::min(block, height));
        std::vector<unsigned char>& out = levels.emplace_back(sums.size());
        for (size_t n = 0; n < sums.size(); ++n) {
            // SOIL: sum_value = block_area >> 1, plus the block, over block_area, as ints.
            const int32_t sum = static_cast<int32_t>(sums[n] + (area >> 1));
            // Adding half the area rounds to nearest: 1, 2, 2 and 2 sum to 7, plus 2 is 9, divided
            // by 4 gives 2. The next level starts from the unrounded sums, so rounding does not
            // build up from level to level.
            out[n] = static_cast<unsigned char>(sum / static_cast<int32_t>(area));
        }
    }
}

namespace {

// The GL half of createMipmappedTexture: a power-of-two image and its levels 1...
GLuint uploadMipmapped(const unsigned char* image, int w, int h, int channels,
                       const std::vector<std::vector<unsigned char>>& levels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    check_for_GL_errors("glGenTextures");
    if (!texture) return 0;
    static constexpr GLenum formats[] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    // Needs 1 to 4 channels; both createMipmappedTexture and prepareTexture check this before an
    // image gets here.
    const GLenum format = formats[channels - 1];
    glBindTexture(GL_TEXTURE_2D, texture);
    check_for_GL_errors("glBindTexture");
    // Rows are read as tightly packed, so the caller must hold a PackedRows around this function.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, image);
    check_for_GL_errors("glTexImage2D");
    // For powers of two this gives the same sides as buildMipLevels: 8, 4, 2, 1, and a side of 1
    // stays at 1. The sizes must agree, because GL reads that many bytes from each level.
    int mipWidth = (w + 1) / 2, mipHeight = (h + 1) / 2;
    for (size_t i = 0; i < levels.size(); ++i) {
        glTexImage2D(GL_TEXTURE_2D, GLint(i + 1), GLint(format), mipWidth, mipHeight, 0, format, GL_UNSIGNED_BYTE,
                     levels[i].data());
        mipWidth = (mipWidth + 1) / 2;
        mipHeight = (mipHeight + 1) / 2;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    check_for_GL_errors("GL_TEXTURE_MIN/MAG_FILTER");
    // SOIL's default wrap (without its clamp-to-edge flag).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    return texture;
}

} // namespace

GLuint createMipmappedTexture(const unsigned char* pixels, int width, int height, int channels) {
    if (channels < 1 || channels > 4 || width < 1 || height < 1) return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int w = roundUpToPowerOfTwo(width), h = roundUpToPowerOfTwo(height);
    // Past the GL's largest side SOIL shrinks the image first: leave that rare case to it.
    if (w > maxSize || h > maxSize)
        return SOIL_create_OGL_texture(pixels, width, height, channels, SOIL_CREATE_NEW_ID, SOIL_FLAG_MIPMAPS);
    std::vector<unsigned char> scaled;
    const unsigned char* image = pixels;
    // An image that already has power-of-two sides is uploaded from the caller's pixels without a
    // copy.
    if (w != width || h != height) {
        scaled.resize(size_t(w) * size_t(h) * size_t(channels));
        up_scale_image(pixels, width, height, channels, scaled.data(), w, h);
        image = scaled.data();
    }
    std::vector<std::vector<unsigned char>> levels;
    buildMipLevels(image, w, h, channels, levels);
    return uploadMipmapped(image, w, h, channels, levels);
}

namespace {

// The processor's half of loading a decoded image file: read, decoded,
// rescaled, its mip chain built; nothing reported. A file with anything to
// report, or that the GL might not take, is loaded again the ordinary way.
struct PreparedTexture {
    // An owned copy, since the worker reads it after startTexturePrefetch has returned. It is also
    // what loadPrefetchedTextureFile compares with the path it is asked for.
    std::string path;
    // Set only once the image and its levels are complete. False means the file must go through
    // loadTextureFile, which also reports what is wrong with it.
    bool ready = false;
    // Kept beside the widened size because the limits are checked on the original one: a 1x1 image
    // is asked as 1x1 and stored as 2x2.
    int askedWidth = 0, askedHeight = 0;    // as decoded
    int width = 0, height = 0, channels = 0; // after widening a side of 1
    std::vector<unsigned char> image;        // level 0, sides rounded up to powers of two
    std::vector<std::vector<unsigned char>> levels;
};

// Runs on the worker thread. Each early return leaves ready false and says nothing, so a problem
// is reported once, by the ordinary load.
void prepareTexture(PreparedTexture& t) {
    std::vector<uint8_t> bytes;
    if (!platform::readWholeFile(t.path.c_str(), MaxTextureFileBytes, bytes).ok()) return;
    // Loading a DDS file depends on the GL's limits and extensions, so it is left to the thread
    // that has the context.
    if (isDds(bytes.data(), bytes.size())) return;
    ImageInfo info;
    const char* reason = nullptr;
    if (!probeImage(bytes.data(), bytes.size(), info, reason) || info.shortPixelData) return;
    // The GL's own limit is checked at the upload; the pixel budget bounds the work here.
    if (!textureSizeAllowed(info.width, info.height, std::numeric_limits<int>::max(), reason)) return;
    if (int64_t(info.width) * info.height > pixelsPerFileByteBound(bytes.data(), bytes.size()) * int64_t(bytes.size()))
        return;
    // Noted before widenedToTwo can change info.
    t.askedWidth = info.width;
    t.askedHeight = info.height;
    unsigned char* pixels = decodeImage(bytes.data(), bytes.size(), info, reason);
    if (!pixels) return;
    std::vector<unsigned char> widened;
    const unsigned char* top = pixels;
    if (info.width == 1 || info.height == 1) {
        widened = widenedToTwo(pixels, info);
        top = widened.data();
    }
    const size_t c = size_t(info.channels);
    if (info.channels >= 1 && info.channels <= 4) {
        const int w = roundUpToPowerOfTwo(info.width), h = roundUpToPowerOfTwo(info.height);
        t.image.resize(size_t(w) * size_t(h) * c);
        // Even an image that needs no scaling ends up in t.image, because the decoder's buffer is
        // freed below while the upload comes later.
        if (w != info.width || h != info.height) up_scale_image(top, info.width, info.height, info.channels, t.image.data(), w, h);
        else std::memcpy(t.image.data(), top, t.image.size());
        buildMipLevels(t.image.data(), w, h, info.channels, t.levels);
        t.width = info.width;
        t.height = info.height;
        t.channels = info.channels;
        t.ready = true;
    }
    freeImage(pixels);
}

// One prefetch at a time; joined at exit if it was never used.
struct PendingPrefetch {
    std::thread thread;
    PreparedTexture texture;
    // Destroying a thread that is still joinable ends the program. The join also has to come
    // before texture is destroyed, as the worker may still be writing to it.
    ~PendingPrefetch() {
        if (thread.joinable()) thread.join();
    }
};
PendingPrefetch prefetch;

} // namespace

void startTexturePrefetch(const char* path) {
    // A finished worker stays joinable until it is joined, so this refuses a second start until
    // the first result has been collected.
    if (prefetch.thread.joinable()) return;
    prefetch.texture = PreparedTexture{};
    prefetch.texture.path = path;
    // std::ref hands over the shared object itself, since a thread copies its arguments. From here
    // until the join the worker owns every field but the path, and nobody else may touch them.
    prefetch.thread = std::thread(prepareTexture, std::ref(prefetch.texture));
}

GLuint loadPrefetchedTextureFile(const char* path) {
    // The path can be compared before the join because the worker only reads it. A request for
    // another file loads normally and leaves the prefetch waiting for its own.
    if (!prefetch.thread.joinable() || prefetch.texture.path != path) return loadTextureFile(path);
    // Waits for the worker if need be, and makes what it wrote visible to this thread.
    prefetch.thread.join();
    // Moves the pixels out and leaves an empty slot, so the memory goes when this call ends and a
    // new prefetch can start.
    const PreparedTexture t = std::exchange(prefetch.texture, PreparedTexture{});
    // The same checks and GL calls, in the same order, as loadTextureFile's.
    const char* reason = nullptr;
    if (!t.ready || !textureSizeAllowed(t.askedWidth, t.askedHeight, maxTextureSize(), reason))
        return loadTextureFile(path);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int w = roundUpToPowerOfTwo(t.width), h = roundUpToPowerOfTwo(t.height);
    if (w > maxSize || h > maxSize) return loadTextureFile(path);
    GLuint texture = 0;
    {
        PackedRows packed;
        texture = uploadMipmapped(t.image.data(), w, h, t.channels, t.levels);
    }
    if (!texture) {
        report(path, "the GL did not accept the image");
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    return texture;
}

int roundUpToPowerOfTwo(int n) {
    // The cap keeps the shift from overflowing an int. 5 gives 8, 64 stays 64, and anything up to
    // 1 gives 1.
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool textureSizeAllowed(int width, int height, int maxTextureSize, const char*& reason) {
    if (width <= 0 || height <= 0) {
        reason = "image has no pixels";
        return false;
    }
    // The rounded sides are what the GL will hold: 1025x1025 becomes 2048x2048, almost four times
    // the pixels, so both limits are applied to them.
    const int w = roundUpToPowerOfTwo(width);
    const int h = roundUpToPowerOfTwo(height);
    if (w > maxTextureSize || h > maxTextureSize) {
        reason = "image larger than the GL's largest texture";
        return false;
    }
    if (int64_t(w) * h > MaxTexturePixels) {
        reason = "image larger than the texture budget";
        return false;
    }
    return true;
}

bool isDds(const unsigned char* data, size_t size) { return size >= 4 && !std::memcmp(data, "DDS ", 4); }

bool checkDdsHeader(const unsigned char* data, size_t size, int maxTextureSize, DdsInfo& info, const char*& reason) {
    // Starts from defaults, and the sizes are filled in only after the last check; on false they
    // must not be used.
    info = DdsInfo{};
    if (!isDds(data, size)) {
        reason = "not a DDS file";
        return false;
    }
    // The reads below reach byte 115 of the data, so this check has to come before them.
    if (size < DdsHeaderBytes) {
        reason = "DDS header cut short";
        return false;
    }
    if (littleEndian32(data + 4) != 124) {
        reason = "DDS header size is not 124";
        return false;
    }
    const uint32_t height = littleEndian32(data + 12);
    const uint32_t width = littleEndian32(data + 16);
    const uint32_t mipCount = littleEndian32(data + 28);
    const uint32_t pixelFlags = littleEndian32(data + 80);
    const unsigned char* fourCC = data + 84;
    const uint32_t bitCount = littleEndian32(data + 88);
    const uint32_t caps2 = littleEndian32(data + 112);
    if (caps2 & 0x200u) {
        reason = "cube-map DDS files are not read";
        return false;
    }
    if (caps2 & 0x200000u) {
        reason = "volume DDS files are not read";
        return false;
    }
    // Together with the test for zero this keeps the sides within int, for the conversions at the
    // end, and the chain's size within 64 bits.
    if (width == 0 || height == 0 || width > uint32_t(maxTextureSize) || height > uint32_t(maxTextureSize)) {
        reason = "DDS size out of range";
        return false;
    }
    if (pixelFlags & 0x4u) {
        info.compressed = true;
        if (!std::memcmp(fourCC, "DXT1", 4)) {
            info.format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
            info.blockBytes = 8;
        } else if (!std::memcmp(fourCC, "DXT3", 4)) {
            info.format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
            info.blockBytes = 16;
        } else if (!std::memcmp(fourCC, "DXT5", 4)) {
            info.format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            info.blockBytes = 16;
        } else {
            reason = "DDS compression other than DXT1, DXT3 or DXT5";
            return false;
        }
    } else if ((pixelFlags & 0x40u) && (bitCount == 24 || bitCount == 32)) {
        // 24 bits give 3 bytes and 32 give 4; uploadDdsChain derives the texture's internal format
        // from this count, while format tells GL the order of the bytes in the file.
        info.bytesPerPixel = int(bitCount / 8);
        info.format = bitCount == 32 ? GL_BGRA : GL_BGR;
    } else {
        reason = "DDS pixel format other than DXT1/3/5 or 24/32-bit RGB";
        return false;
    }
    int fullChain = 1;
    // One level for the image and one for each halving of the longer side: 256x64 halves eight
    // times and has nine levels.
    for (uint32_t side = width > height ? width : height; side > 1; side >>= 1) ++fullChain;
    // Whether the caps flag says so or not, a count above one is how many levels a reader may take.
    const uint32_t levels = mipCount > 1 ? mipCount : 1;
    // This bound also keeps the shifts by i below 32, where a shift of a 32-bit value would be
    // undefined.
    if (levels > uint32_t(fullChain)) {
        reason = "DDS declares more mip levels than its size allows";
        return false;
    }
    uint64_t chain = 0;
    // The same sizes that uploadDdsChain steps through. An 8x8 DXT1 image with four levels takes
    // 32 + 8 + 8 + 8 = 56 bytes, since levels smaller than a block still take a whole one.
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t w = (width >> i) > 0 ? (width >> i) : 1;
        const uint64_t h = (height >> i) > 0 ? (height >> i) : 1;
        chain += info.compressed ? ((w + 3) / 4) * ((h + 3) / 4) * uint64_t(info.blockBytes)
                                 : w * h * uint64_t(info.bytesPerPixel);
    }
    // The subtraction cannot wrap, because a file shorter than the header was refused above.
    if (chain > size - DdsHeaderBytes) {
        reason = "DDS file shorter than the mip chain it declares";
        return false;
    }
    info.width = int(width);
    info.height = int(height);
    info.levels = int(levels);
    info.chainBytes = size_t(chain);
    return true;
}

GLuint loadTextureFromMemory(const unsigned char* data, size_t size, const char* name) {
    // The content decides and not the file's extension, so a DDS file under another name still
    // loads; name serves only the problem lines.
    if (isDds(data, size)) return loadDds(data, size, name);
    return loadDecoded(data, size, name);
}

GLuint loadTextureFile(const char* path) {
    std::vector<uint8_t> bytes;
    const platform::FileReadResult read = platform::readWholeFile(path, MaxTextureFileBytes, bytes);
    if (!read.ok()) {
        char reason[160];
        // The reason for a file over the limit needs the word "file" in front to read as a
        // sentence. snprintf cuts a long text to fit the buffer.
        std::snprintf(reason, sizeof reason, "%s%s", read.status == platform::FileReadStatus::TooLarge ? "file " : "",
                      read.reason);
        report(path, reason);
        return 0;
    }
    return loadTextureFromMemory(bytes.data(), bytes.size(), path);
}

} // namespace assets
