/*
 * Exercises the texture loader of the assets namespace, on installed game data, on images encoded
 * in memory and on hand-built DDS files. The usual path is to build or find a file, load it while
 * stderr is captured, read level 0 back from GL as RGBA, and compare texels, sizes or hashes.
 * Mipmap completeness is judged by drawing the texture tiny, since an incomplete one leaves the
 * white vertex colour. Further tests feed damaged files and check texture 0 with its message, and
 * two plain tests check size limits and DDS header arithmetic without a GL fixture. Tests on
 * installed data skip themselves when their data is absent.
 */
#include "assets/textures.h"
#include "assets_test_support.h"
#include "support/gl_test.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using assets_test::ScratchFolder;
using Bytes = std::vector<unsigned char>;

const std::string minetest = "/usr/share/games/minetest/";
// Built from the string above, so the order matters: globals of one source file are initialised
// from top to bottom.
const std::string devtest = minetest + "games/devtest/mods/";
const std::string openmw = "/usr/share/games/openmw/resources/vfs/textures/";

// After readTexture, rgba holds width * height * 4 bytes without row padding, so two vectors can
// be compared directly.
struct Texels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows as stored, first image row first
};

// Level 0 of a texture as RGBA; luminance textures read as grey, not as red.
Texels readTexture(GLuint texture) {
    Texels t;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    // A non-zero luminance size marks a grey texture. Reading that as GL_RGBA would return the
    // grey value in red and leave green and blue at 0.
    GLint luminance = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &luminance);
    // The buffers below are sized without padding. With GL's default pack alignment of 4, a
    // luminance-alpha row of 3 texels would take 8 bytes instead of 6 and the read would run past
    // the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t n = size_t(t.width) * size_t(t.height);
    t.rgba.resize(n * 4);
    if (luminance > 0) {
        std::vector<uint8_t> la(n * 2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la.data());
        for (size_t i = 0; i < n; ++i) {
            // Spreads each pair to four bytes: the grey value goes to red, green and blue, the
            // second byte to alpha. A pair of 90, 255 becomes 90, 90, 90, 255.
            t.rgba[4 * i] = t.rgba[4 * i + 1] = t.rgba[4 * i + 2] = la[2 * i];
            t.rgba[4 * i + 3] = la[2 * i + 1];
        }
    } else {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    }
    return t;
}

// 32-bit FNV-1a: xor the byte in, then multiply, with unsigned wrap-around. One number thus stands
// for a whole image in the expectations, and any change of step order or constants invalidates
// every stored hash.
uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// Starts at index 3 and steps by 4, so it looks at alpha bytes only. Just alpha 0 counts; partly
// transparent texels do not.
int transparentCount(const Texels& t) {
    int n = 0;
    for (size_t i = 3; i < t.rgba.size(); i += 4) n += t.rgba[i] == 0;
    return n;
}

// Leaves the texture bound to GL_TEXTURE_2D, as readTexture does.
GLint texParameter(GLuint texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

// Draws the texture small (so the smallest mip levels are sampled) and returns the centre pixel.
std::array<uint8_t, 4> drawSmall(GLuint texture, int side) {
    // With both matrices at identity, the quad from -1 to 1 fills this viewport exactly. A 256 x
    // 32 texture drawn at side 4 shrinks 64 times along its width, which selects mip level 6.
    glViewport(0, 0, side, side);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // Without blending, the texture's alpha cannot darken the pixel that is read back.
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // This filter samples between mip levels, so GL demands a complete chain up to the texture's
    // maximum level. The setting stays on the texture object after the call.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Modulating with white returns the texel unchanged. If the texture is incomplete,
    // fixed-function GL acts as if texturing were off, and the plain white of the quad is what the
    // callers detect.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    return testing_support::readPixel(side / 2, side / 2);
}

// Lowest byte first, whatever the host's byte order: 0x1007 is appended as 07 10 00 00.
void appendLE32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A DDS file: header fields as given, then `payload`.
Bytes ddsFile(uint32_t width, uint32_t height, uint32_t mipCount, const char* fourCC, uint32_t bitCount,
              uint32_t caps2, const Bytes& payload) {
    // The magic takes 4 bytes and the 31 fields after it 124, so the payload starts at byte 128.
    // Fields are purely positional: adding or dropping one append shifts everything behind it.
    Bytes f = {'D', 'D', 'S', ' '};
    appendLE32(f, 124);
    // 0x1007 flags caps, height, width and pixel format as present; 0x20000 adds the mip count.
    // The count itself is written as given below, so tests can declare 0 levels or too many.
    appendLE32(f, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    // DDS stores height before width, the reverse of this function's parameters.
    appendLE32(f, height);
    appendLE32(f, width);
    appendLE32(f, 0);
    appendLE32(f, 0);
    appendLE32(f, mipCount);
    for (int i = 0; i < 11; ++i) appendLE32(f, 0);
    appendLE32(f, 32);
    // 0x4 announces a four-character code, 0x41 uncompressed RGB with alpha. A null fourCC selects
    // the second; any other value must point to at least four readable characters.
    appendLE32(f, fourCC ? 0x4 : 0x41);
    if (fourCC) f.insert(f.end(), fourCC, fourCC + 4);
    else appendLE32(f, 0);
    appendLE32(f, bitCount);
    // The masks put red in bits 16 to 23, which in little-endian memory gives the byte order blue,
    // green, red. Only 32-bit files get an alpha mask.
    appendLE32(f, 0xff0000);
    appendLE32(f, 0xff00);
    appendLE32(f, 0xff);
    appendLE32(f, bitCount == 32 ? 0xff000000u : 0);
    // 0x1000 marks a texture; 0x400008 adds the mipmap and complex bits once there is more than
    // one level.
    appendLE32(f, 0x1000 | (mipCount > 1 ? 0x400008 : 0));
    appendLE32(f, caps2);
    for (int i = 0; i < 3; ++i) appendLE32(f, 0);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// DXT1 blocks of one colour (RGB565) for a whole chain.
Bytes dxt1Chain(int width, int height, int levels, uint16_t colour) {
    Bytes out;
    for (int i = 0; i < levels; ++i) {
        // Each level halves the sides, rounding down but never below 1. For 12 x 20 the levels are
        // 12 x 20, 6 x 10, 3 x 5, 1 x 2 and 1 x 1.
        const int w = std::max(1, width >> i), h = std::max(1, height >> i);
        // Sides round up to whole 4 x 4 blocks, so even a 1 x 1 level costs one block of 8 bytes.
        // A 16 x 16 chain of 5 levels has 16 + 4 + 1 + 1 + 1 = 23 blocks, or 184 bytes.
        for (int b = 0; b < ((w + 3) / 4) * ((h + 3) / 4); ++b) {
            // The first endpoint is the colour, low byte first, and the second is 0. All index
            // bits are 0, so every texel picks the first endpoint.
            const uint8_t block[8] = {uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0, 0, 0};
            out.insert(out.end(), block, block + 8);
        }
    }
    return out;
}

// Red BGRA texels for a whole chain.
Bytes bgraChain(int width, int height, int levels) {
    // Four bytes per texel and no padding: 3 x 5 with 3 levels gives 15 + 2 + 1 = 18 texels, or 72
    // bytes.
    Bytes out;
    for (int i = 0; i < levels; ++i)
        for (int p = 0; p < std::max(1, width >> i) * std::max(1, height >> i); ++p)
            out.insert(out.end(), {0, 0, 255, 255});
    return out;
}

// Write callback for stb_image_write, which may deliver one file in several pieces; context is the
// Bytes vector that collects them in order.
void appendToVector(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// Expects tightly packed pixels, first row on top, at least w * h * channels bytes long. A format
// name other than the four handled here gives an empty result.
Bytes encoded(const char* format, int w, int h, int channels, const std::vector<uint8_t>& pixels) {
    Bytes out;
    if (!std::strcmp(format, "png")) stbi_write_png_to_func(appendToVector, &out, w, h, channels, pixels.data(), w * channels);
    if (!std::strcmp(format, "bmp")) stbi_write_bmp_to_func(appendToVector, &out, w, h, channels, pixels.data());
    stbi_write_tga_with_rle = 0; // uncompressed, so a cut file is one whose pixel data is short
    if (!std::strcmp(format, "tga")) stbi_write_tga_to_func(appendToVector, &out, w, h, channels, pixels.data());
    if (!std::strcmp(format, "jpg")) stbi_write_jpg_to_func(appendToVector, &out, w, h, channels, pixels.data(), 95);
    return out;
}

// A gradient that differs in every channel and row, so flips and swaps show.
std::vector<uint8_t> pattern(int w, int h, int channels) {
    // Values wrap modulo 256: channel 3 at x 1, y 2 is 120 + 23 + 122 = 265, stored as 9.
    std::vector<uint8_t> p(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) p[(size_t(y) * w + x) * channels + c] = uint8_t(40 * c + 23 * x + 61 * y);
    return p;
}

// Wraps both entry points of the loader so that each call's stderr can be checked. GoogleTest
// allows one stderr capture at a time, so these helpers must not be called while another capture
// is open.
class Textures : public testing_support::GLTest {
protected:
    // Without an errors pointer the load must be silent, and any output fails the test. With one,
    // the text is handed over and judging it is up to the caller. The returned texture belongs to
    // the caller.
    GLuint load(const std::string& path, std::string* errors = nullptr) {
        testing::internal::CaptureStderr();
        const GLuint t = assets::loadTextureFile(path.c_str());
        const std::string e = testing::internal::GetCapturedStderr();
        if (errors) *errors = e;
        else EXPECT_EQ(e, "") << path;
        return t;
    }
    // Unlike load, this needs a valid errors pointer and never fails the test by itself.
    GLuint loadBytes(const Bytes& bytes, const char* name, std::string* errors) {
        testing::internal::CaptureStderr();
        const GLuint t = assets::loadTextureFromMemory(bytes.data(), bytes.size(), name);
        *errors = testing::internal::GetCapturedStderr();
        return t;
    }
};

// Real PNGs of every colour type and depth; the pixels were decoded independently.
TEST_F(Textures, RealPngsLoadWithTheirPixels) {
    if (!std::filesystem::exists(devtest)) GTEST_SKIP() << "minetest-data is not installed";
    // The hash covers all RGBA bytes, including the colour beneath fully transparent texels. Exact
    // hashes work here because every size is already a power of two, so no rescaling alters the
    // texels.
    const struct {
        std::string path;
        const char* kind;
        int size;
        uint32_t hash;
        int transparent;
    } cases[] = {
        {devtest + "testnodes/textures/testnodes_airlike.png", "1-bit grey, colour key", 16, 0xb034b7cd, 226},
        {devtest + "basenodes/textures/default_cobble.png", "8-bit grey", 16, 0x0fdb8b0a, 0},
        {minetest + "games/minetest_game/mods/farming/textures/farming_string.png", "8-bit grey, colour key", 16, 0x1ac9ca9c, 201},
        {devtest + "basenodes/textures/default_dirt.png", "RGB", 16, 0xdf7554cf, 0},
        {devtest + "basetools/textures/basetools_bloodsword.png", "RGB, colour key", 16, 0x1d00a064, 190},
        {devtest + "testnodes/textures/testnodes_drowning.png", "1-bit palette, transparency", 16, 0x5ee3f945, 196},
        {devtest + "basenodes/textures/basenodes_dirt_with_snow.png", "2-bit palette", 16, 0xfc044145, 0},
        {devtest + "chest/textures/chest_chest.png", "4-bit palette", 32, 0xebbfe07b, 0},
        {devtest + "basetools/textures/basetools_stonepick.png", "8-bit palette, transparency", 16, 0x97aa1667, 199},
        {minetest + "textures/base/pack/aux1_btn.png", "grey and alpha", 128, 0xddc0ca37, 14757},
    };
    for (const auto& c : cases) {
        const GLuint texture = load(c.path);
        ASSERT_NE(texture, 0u) << c.kind;
        const Texels t = readTexture(texture);
        EXPECT_EQ(t.width, c.size) << c.kind;
        EXPECT_EQ(t.height, c.size) << c.kind;
        EXPECT_EQ(fnv1a(t.rgba), c.hash) << c.kind;
        EXPECT_EQ(transparentCount(t), c.transparent) << c.kind;
        glDeleteTextures(1, &texture);
    }
}

TEST_F(Textures, RealTgaVariantsAgree) {
    const std::string dir = devtest + "testnodes/textures/testnodes_tga_";
    if (!std::filesystem::exists(dir + "type2_32bpp_tb.tga")) GTEST_SKIP() << "minetest-data is not installed";
    auto texels = [&](const std::string& name) {
        const GLuint texture = load(dir + name + ".tga");
        // A fatal ASSERT cannot be used in a lambda that returns a value, so a failed load is
        // recorded and the test carries on.
        EXPECT_NE(texture, 0u) << name;
        Texels t = readTexture(texture);
        glDeleteTextures(1, &texture);
        return t;
    };
    const Texels reference = texels("type2_32bpp_tb");
    ASSERT_EQ(reference.width, 8);
    ASSERT_EQ(reference.height, 8);
    // Bottom-up files load the same way up as top-down ones; run-length coding changes nothing.
    for (const char* name : {"type2_32bpp_bt", "type10_32bpp_tb", "type10_32bpp_bt"})
        EXPECT_EQ(texels(name).rgba, reference.rgba) << name;
    for (const char* pair : {"type1_24bpp", "type3_16bpp"})
        EXPECT_EQ(texels(std::string(pair) + "_bt").rgba, texels(std::string(pair) + "_tb").rgba) << pair;
    // This pair stores the same rows under the two orientation flags: one must be the other upside down.
    const Texels up = texels("type2_16bpp_bt");
    const Texels down = texels("type2_16bpp_tb");
    // A row is 8 texels of 4 bytes, hence the stride of 32. Row 0 of one image must equal row 7 of
    // the other, row 1 must equal row 6, and so on.
    for (int y = 0; y < 8; ++y)
        EXPECT_TRUE(std::equal(up.rgba.begin() + y * 32, up.rgba.begin() + y * 32 + 32, down.rgba.begin() + (7 - y) * 32)) << y;
    // 16-bit colour is colour, not grey and alpha.
    const Texels colour16 = texels("type2_16bpp_tb");
    // One texel with unequal channels is enough. Had the file been taken for grey and alpha, red,
    // green and blue would match everywhere.
    bool coloured = false;
    for (size_t i = 0; i < colour16.rgba.size(); i += 4)
        coloured |= colour16.rgba[i] != colour16.rgba[i + 1] || colour16.rgba[i + 1] != colour16.rgba[i + 2];
    EXPECT_TRUE(coloured);
    const Texels grey16 = texels("type3_16bpp_tb");
    for (size_t i = 0; i < grey16.rgba.size(); i += 4) {
        ASSERT_EQ(grey16.rgba[i], grey16.rgba[i + 1]);
        ASSERT_EQ(grey16.rgba[i], grey16.rgba[i + 2]);
    }
}

TEST_F(Textures, RealProgressiveJpegAndNonPowerOfTwoPng) {
    const std::string jpeg = devtest + "testformspec/textures/testformspec_animation.jpg";
    if (!std::filesystem::exists(jpeg)) GTEST_SKIP() << "minetest-data is not installed";
    GLuint texture = load(jpeg);
    ASSERT_NE(texture, 0u);
    Texels t = readTexture(texture);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 64);
    glDeleteTextures(1, &texture);
    // 190 x 24 is rescaled to powers of two with a complete chain.
    texture = load(minetest + "games/devtest/menu/header.png");
    ASSERT_NE(texture, 0u);
    t = readTexture(texture);
    // 190 rounds up to 256 and 24 to 32.
    EXPECT_EQ(t.width, 256);
    EXPECT_EQ(t.height, 32);
    EXPECT_NE(drawSmall(texture, 4), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "incomplete chain draws white";
    glDeleteTextures(1, &texture);
}

TEST_F(Textures, RealDdsFiles) {
    if (!std::filesystem::exists(openmw + "omw_menu_scroll_down.dds")) GTEST_SKIP() << "openmw-data is not installed";
    GLuint texture = load(openmw + "omw_menu_scroll_down.dds");
    ASSERT_NE(texture, 0u);
    Texels t = readTexture(texture);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 16);
    EXPECT_EQ(fnv1a(t.rgba), 0x1f7dda1bu) << "32-bit BGRA read as RGBA";
    // GL's default maximum level is 1000, so 0 means the loader limited the chain to the single
    // level present.
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_MAX_LEVEL), 0);
    glDeleteTextures(1, &texture);

    texture = load(openmw + "omw_menu_scroll_center_h.dds");
    ASSERT_NE(texture, 0u);
    t = readTexture(texture);
    EXPECT_EQ(t.width, 32);
    EXPECT_EQ(t.height, 16);
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_MAX_LEVEL), 0);
    // One level only, yet mipmapped filtering still draws it.
    EXPECT_NE(drawSmall(texture, 4), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    glDeleteTextures(1, &texture);
}

TEST_F(Textures, DdsChainsDrawWhateverTheirLength) {
    // The five red bits are all set, which expands to 255, with green and blue at 0.
    const uint16_t red565 = 0xF800;
    const struct {
        const char* name;
        int width, height, levels;
        bool uncompressed;
    } cases[] = {
        {"full power-of-two chain", 16, 16, 5, false},
        {"partial power-of-two chain", 16, 16, 3, false},
        {"non-power-of-two chain", 12, 20, 5, false},
        {"non-power-of-two single level", 12, 20, 1, false},
        {"32-bit partial power-of-two chain", 8, 8, 2, true},
        {"32-bit non-power-of-two chain", 3, 5, 3, true},
    };
    for (const auto& c : cases) {
        const Bytes file = c.uncompressed
                               ? ddsFile(uint32_t(c.width), uint32_t(c.height), uint32_t(c.levels), nullptr, 32, 0,
                                         bgraChain(c.width, c.height, c.levels))
                               : ddsFile(uint32_t(c.width), uint32_t(c.height), uint32_t(c.levels), "DXT1", 0, 0,
                                         dxt1Chain(c.width, c.height, c.levels, red565));
        std::string errors;
        const GLuint texture = loadBytes(file, c.name, &errors);
        ASSERT_NE(texture, 0u) << c.name << ": " << errors;
        // Levels count from 0, so a file with 3 levels must end at level 2. Without that limit GL
        // would expect the chain to go on down to 1 x 1.
        EXPECT_EQ(texParameter(texture, GL_TEXTURE_MAX_LEVEL), c.levels - 1) << c.name;
        // At side 2 a 16 x 16 texture asks for level 3. The partial chain with 3 levels has only 0
        // to 2, so sampling must stop at the last one.
        const auto pixel = drawSmall(texture, 2);
        EXPECT_EQ(pixel[0], 255) << c.name;
        // Red alone cannot tell the two apart, since white has red 255 too; green is what
        // separates red from white.
        EXPECT_EQ(pixel[1], 0) << c.name << ": an incomplete texture draws white";
        glDeleteTextures(1, &texture);
    }
}

TEST_F(Textures, ImagesTheOldDecoderGotWrong) {
    ScratchFolder folder;
    // A 4 x 4 greyscale JPEG: rows of 4 bytes are not 4-aligned once widened to 3 channels elsewhere.
    const std::vector<uint8_t> grey(16, 200);
    GLuint texture = load(folder.writeBytes("grey.jpg", encoded("jpg", 4, 4, 1, grey)));
    ASSERT_NE(texture, 0u);
    Texels t = readTexture(texture);
    EXPECT_EQ(t.width, 4);
    // JPEG is lossy, so the grey level may drift by a few steps.
    for (size_t i = 0; i < t.rgba.size(); i += 4) EXPECT_NEAR(t.rgba[i], 200, 3);
    glDeleteTextures(1, &texture);

    // Odd widths of RGB rows upload tightly packed.
    const std::vector<uint8_t> rgb = pattern(5, 3, 3);
    texture = load(folder.writeBytes("odd.png", encoded("png", 5, 3, 3, rgb)));
    ASSERT_NE(texture, 0u);
    // Width 5 is rounded up to 8. The texels are resampled on the way, so only the width is
    // compared.
    EXPECT_EQ(readTexture(texture).width, 8);
    glDeleteTextures(1, &texture);

    // One pixel wide or high: every texel comes from the image.
    for (const auto& size : {std::array<int, 2>{1, 4}, std::array<int, 2>{4, 1}, std::array<int, 2>{1, 1}}) {
        const std::vector<uint8_t> p = pattern(size[0], size[1], 4);
        texture = load(folder.writeBytes("thin.png", encoded("png", size[0], size[1], 4, p)));
        ASSERT_NE(texture, 0u);
        t = readTexture(texture);
        // A side of 1 is expected to become 2, although roundUpToPowerOfTwo(1) is 1. The doubled
        // side must repeat the only column or row: in a 1 x 4 image both texture columns read
        // source column 0, while the rows map one to one.
        EXPECT_EQ(t.width, std::max(2, size[0]));
        EXPECT_EQ(t.height, std::max(2, size[1]));
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(t.rgba[(size_t(y) * t.width + x) * 4 + ch],
                              p[(size_t(size[0] == 1 ? 0 : x) + size_t(size[1] == 1 ? 0 : y) * size[0]) * 4 + ch])
                        << size[0] << "x" << size[1] << " at " << x << "," << y;
        glDeleteTextures(1, &texture);
    }
}

TEST_F(Textures, WrittenFormatsKeepTheirPixelsAndOrientation) {
    ScratchFolder folder;
    const std::vector<uint8_t> rgba = pattern(8, 4, 4);
    const std::vector<uint8_t> rgb = pattern(8, 4, 3);
    for (const char* format : {"png", "tga", "bmp"}) {
        // BMP is written from the 3-channel pattern, the other formats from the 4-channel one. The
        // loop below compares colour only, so alpha is not covered here.
        const bool alpha = std::strcmp(format, "bmp") != 0;
        const std::vector<uint8_t>& source = alpha ? rgba : rgb;
        const GLuint texture = load(folder.writeBytes(std::string("p.") + format, encoded(format, 8, 4, alpha ? 4 : 3, source)));
        ASSERT_NE(texture, 0u) << format;
        const Texels t = readTexture(texture);
        ASSERT_EQ(t.width, 8);
        ASSERT_EQ(t.height, 4);
        // 8 x 4 is already a power of two in both directions, so the 32 texels must match one for
        // one.
        for (int i = 0; i < 32; ++i)
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(t.rgba[size_t(i) * 4 + ch], source[size_t(i) * (alpha ? 4 : 3) + ch]) << format << " texel " << i;
        glDeleteTextures(1, &texture);
    }
    // A top-down BMP (negative height) loads the same way up as the usual bottom-up one.
    Bytes bmp = encoded("bmp", 8, 4, 3, rgb);
    // A BMP header keeps the height as a signed 32-bit value at byte 22 and the start of the pixel
    // data at byte 10.
    int32_t height = 0;
    std::memcpy(&height, &bmp[22], 4);
    ASSERT_EQ(height, 4);
    Bytes topDown = bmp;
    const int32_t negative = -4;
    std::memcpy(&topDown[22], &negative, 4);
    const size_t offset = bmp[10] | (bmp[11] << 8);
    // 24 bytes is a multiple of 4, so these BMP rows carry no padding. Another width could need
    // some, and the row copy would have to include it.
    const size_t row = 8 * 3;
    // Reversing the stored rows balances the negated height, so both files describe the same
    // picture: stored row 0 of the new file is row 3 of the old one.
    for (int y = 0; y < 4; ++y)
        std::memcpy(&topDown[offset + size_t(y) * row], &bmp[offset + size_t(3 - y) * row], row);
    const GLuint a = load(folder.writeBytes("up.bmp", bmp));
    const GLuint b = load(folder.writeBytes("down.bmp", topDown));
    ASSERT_NE(b, 0u);
    EXPECT_EQ(readTexture(a).rgba, readTexture(b).rgba);
}

// Bad files give texture 0 and one line naming the file and the problem.
TEST_F(Textures, MalformedFilesGiveTextureZeroAndOneLine) {
    ScratchFolder folder;
    const Bytes png = encoded("png", 8, 8, 4, pattern(8, 8, 4));
    const Bytes jpg = encoded("jpg", 8, 8, 3, pattern(8, 8, 3));
    const Bytes tga = encoded("tga", 8, 8, 3, pattern(8, 8, 3));
    const Bytes bmp = encoded("bmp", 8, 8, 3, pattern(8, 8, 3));
    // A length beyond the end is clamped to the whole file.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(std::min(n, b.size()))); };
    // Overwrites four bytes in a copy. PNG keeps width at byte 16 and height at 20, big-endian;
    // BMP keeps them at 18 and 22, little-endian.
    auto withSize = [](Bytes b, size_t at, uint32_t value, bool bigEndian) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
        return b;
    };
    // Copies up to the first zero byte and leaves out the terminator.
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // A Huffman table declaring more codes than it can hold (the decoder would write past it).
    Bytes huffman = jpg;
    for (size_t i = 2; i + 21 < huffman.size(); ++i)
        if (huffman[i] == 0xFF && huffman[i + 1] == 0xC4) {
            // After the marker come two length bytes and one table id, so the 16 code counts start
            // at i + 5. Setting each to 0x20 declares 16 * 32 = 512 codes. The loop bound keeps
            // the last write, at i + 20, inside the file.
            for (size_t k = 0; k < 16; ++k) huffman[i + 5 + k] = 0x20;
            break;
        }
    // A full chain of 184 bytes. The DDS cases bend one thing around it: a sixth level for a 16 x
    // 16 image that can only have five, or a payload of 183 bytes.
    const Bytes dxt = dxt1Chain(16, 16, 5, 0x001F);
    // Most cases change a single property of a valid file, so the reason should come from that
    // property. In tall.bmp the height is the smallest 32-bit integer, whose negation does not fit
    // in an int.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty.png", {}, "empty file"},
        {"words.png", text("this is not an image at all"), "not a PNG, JPEG, TGA, BMP or DDS image"},
        {"cut.png", cut(png, 40), ""},
        {"cut.jpg", cut(jpg, jpg.size() / 2), ""},
        {"huffman.jpg", huffman, "Huffman table holds more than 256 codes"},
        {"cut.tga", cut(tga, 12), ""},
        {"cut.bmp", cut(bmp, 20), ""},
        {"wide.png", withSize(png, 16, 100000, true), "not a PNG"},
        {"huge.png", withSize(withSize(png, 16, 16384, true), 20, 16384, true), "texture budget"},
        {"huge.bmp", withSize(withSize(bmp, 18, 16000, false), 22, 16000, false), "texture budget"},
        {"tall.bmp", withSize(bmp, 22, uint32_t(-2147483647 - 1), false), ""},
        {"light.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n"), "HDR images are not read"},
        {"layers.psd", text("8BPS\x00\x01 and more"), "PSD images are not read"},
        {"moving.gif", text("GIF89a\x02\x00\x02\x00"), "GIF images are not read"},
        {"cube.dds", ddsFile(16, 16, 1, "DXT1", 0, 0xFE00, dxt), "cube-map DDS files are not read"},
        {"volume.dds", ddsFile(16, 16, 1, "DXT1", 0, 0x200000, dxt), "volume DDS files are not read"},
        {"mips.dds", ddsFile(16, 16, 6, "DXT1", 0, 0, dxt), "more mip levels than its size allows"},
        {"short.dds", ddsFile(16, 16, 5, "DXT1", 0, 0, cut(dxt, dxt.size() - 1)), "shorter than the mip chain"},
        {"header.dds", cut(ddsFile(16, 16, 1, "DXT1", 0, 0, dxt), 100), "DDS header cut short"},
        {"bc7.dds", ddsFile(16, 16, 1, "DX10", 0, 0, dxt), "DDS compression other than DXT1, DXT3 or DXT5"},
        {"16bit.dds", ddsFile(16, 16, 1, nullptr, 16, 0, Bytes(512)), "DDS pixel format other than"},
        {"zero.dds", ddsFile(0, 16, 1, "DXT1", 0, 0, dxt), "DDS size out of range"},
        {"giant.dds", ddsFile(1u << 20, 4, 1, "DXT1", 0, 0, dxt), "DDS size out of range"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.writeBytes(c.name, c.bytes);
        std::string errors;
        const GLuint texture = load(path, &errors);
        EXPECT_EQ(texture, 0u) << c.name;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(errors.rfind("assets: " + path + ": ", 0), 0u) << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << c.name << ": " << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.name << ": " << errors;
    }
    // Short pixel data of an uncompressed file is said, and what is there still loads.
    for (const auto& [name, bytes] : {std::pair{"short.tga", cut(tga, 60)}, std::pair{"short.bmp", cut(bmp, 70)}}) {
        const std::string path = folder.writeBytes(name, bytes);
        std::string errors;
        // The TGA header is 18 bytes and the BMP header 54, so 42 and 16 of the 192 pixel bytes
        // remain.
        EXPECT_NE(load(path, &errors), 0u) << name;
        EXPECT_EQ(errors, "assets: " + path + ": file shorter than its pixel data, missing pixels left black\n");
    }
    std::string errors;
    EXPECT_EQ(load(folder.file("absent.png"), &errors), 0u);
    EXPECT_EQ(errors, "assets: " + folder.file("absent.png") + ": cannot open (No such file or directory); texture 0\n");
    EXPECT_EQ(load(folder.path().string(), &errors), 0u);
    EXPECT_EQ(errors, "assets: " + folder.path().string() + ": is a folder, not a regular file; texture 0\n");
}

// Damaged copies of small valid files of each format: any outcome but a crash,
// a hang or a memory error (run under the sanitizers) is fine.
TEST_F(Textures, MutatedFilesNeverBreakTheLoader) {
    const Bytes seeds[] = {
        encoded("png", 8, 8, 4, pattern(8, 8, 4)),
        encoded("jpg", 8, 8, 3, pattern(8, 8, 3)),
        encoded("tga", 8, 8, 4, pattern(8, 8, 4)),
        encoded("bmp", 8, 8, 3, pattern(8, 8, 3)),
        ddsFile(8, 8, 4, "DXT5", 0, 0, Bytes(16 * 4 + 16 * 3, 0x55)),
        ddsFile(8, 8, 4, nullptr, 32, 0, Bytes(4 * (64 + 16 + 4 + 1), 0x7f)),
    };
    // A fixed seed makes every run produce the same mutations, so a crash can be reproduced.
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very short periods, so they are dropped
        // before the callers take remainders.
        return state >> 8;
    };
    int loaded = 0;
    testing::internal::CaptureStderr();
    for (const Bytes& seed : seeds) {
        for (int round = 0; round < 150; ++round) {
            Bytes b = seed;
            const int edits = 1 + int(next() % 6);
            for (int e = 0; e < edits; ++e) {
                const size_t at = next() % b.size();
                switch (next() % 4) {
                case 0: b[at] = uint8_t(next()); break;
                case 1: b[at] ^= uint8_t(1u << (next() % 8)); break;
                case 2: b[at] = (next() & 1) ? 0xff : 0x00; break;
                // Cuts the copy just after the chosen byte. At least one byte always remains,
                // which keeps the remainder by b.size() in the next edit from dividing by zero.
                default: b.resize(at + 1); break;
                }
            }
            // Calls the loader directly because the capture opened above spans the whole loop; its
            // text is thrown away at the end.
            GLuint texture = assets::loadTextureFromMemory(b.data(), b.size(), "mutated");
            if (texture) {
                ++loaded;
                glDeleteTextures(1, &texture);
            }
        }
    }
    testing::internal::GetCapturedStderr();
    // If every copy were refused, only the early checks would have run and the test would say
    // little about the decoders.
    EXPECT_GT(loaded, 0) << "some mutations still load";
}

TEST(TextureSizes, PowerOfTwoRoundingAndLimits) {
    EXPECT_EQ(assets::roundUpToPowerOfTwo(1), 1);
    EXPECT_EQ(assets::roundUpToPowerOfTwo(190), 256);
    EXPECT_EQ(assets::roundUpToPowerOfTwo(256), 256);
    // 8192 x 4096 is the largest area allowed here. 4097 x 4097 has fewer texels than that, yet is
    // refused: rounded up it becomes 8192 x 8192, twice the limit. Likewise 5000 counts as 8192
    // against maxSize.
    const struct {
        int width, height, maxSize;
        bool allowed;
    } cases[] = {
        {16, 16, 16384, true},      {8192, 4096, 16384, true},   {8192, 4097, 16384, false},
        {4097, 4097, 16384, false}, {5000, 100, 8192, true},     {5000, 100, 4096, false},
        {1, 16384, 16384, true},    {16385, 1, 16384, false},    {0, 4, 16384, false},
    };
    for (const auto& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(assets::textureSizeAllowed(c.width, c.height, c.maxSize, reason), c.allowed)
            << c.width << "x" << c.height << " max " << c.maxSize;
    }
}

TEST(DdsHeader, DeclaredChainIsCounted) {
    const struct {
        const char* name;
        Bytes file;
        bool ok;
        int levels;
        // Expected bytes of all levels together, without the 128-byte header. DXT3 at 8 x 2 has 2
        // + 1 + 1 + 1 blocks of 16 bytes, or 80. 24-bit rows are unpadded: 4 x 2, 2 x 1 and 1 x 1
        // give 24 + 6 + 3 = 33. A declared mip count of 0 is read as one level.
        size_t chain;
    } cases[] = {
        {"DXT1 16x16 full", ddsFile(16, 16, 5, "DXT1", 0, 0, dxt1Chain(16, 16, 5, 0)), true, 5, 128 + 32 + 8 + 8 + 8},
        {"DXT5 no mip count", ddsFile(8, 4, 0, "DXT5", 0, 0, Bytes(32)), true, 1, 32},
        {"DXT3 non-square chain", ddsFile(8, 2, 4, "DXT3", 0, 0, Bytes(80)), true, 4, 80},
        {"24-bit 4x2 with 3 levels", ddsFile(4, 2, 3, nullptr, 24, 0, Bytes(24 + 6 + 3)), true, 3, 33},
        {"24-bit a byte short", ddsFile(4, 2, 3, nullptr, 24, 0, Bytes(32)), false, 0, 0},
        {"side above the GL limit", ddsFile(32, 4, 1, "DXT1", 0, 0, Bytes(64)), false, 0, 0},
    };
    for (const auto& c : cases) {
        assets::DdsInfo info;
        const char* reason = nullptr;
        // 16 is passed as the largest side GL accepts, which is why the 32-wide file is refused
        // although its payload is complete.
        EXPECT_EQ(assets::checkDdsHeader(c.file.data(), c.file.size(), 16, info, reason), c.ok) << c.name;
        // For a refused header the contents of info are not checked, so the zeros in the table are
        // mere fillers.
        if (!c.ok) continue;
        EXPECT_EQ(info.levels, c.levels) << c.name;
        EXPECT_EQ(info.chainBytes, c.chain) << c.name;
    }
}

} // namespace
