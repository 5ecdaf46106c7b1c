// The mip chain made from block sums against SOIL's own builder, kept as the
// reference: its mip levels one by one, and whole textures level by level;
// and a file loaded through the prefetch against the same file loaded directly.
#include "assets/textures.h"
#include "support/gl_test.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Exported by SOIL: the literal mip level of one block size, and its texture maker.
extern "C" int mipmap_image(const unsigned char* const orig, int width, int height, int channels,
                            unsigned char* resampled, int block_size_x, int block_size_y);
extern "C" unsigned int SOIL_create_OGL_texture(const unsigned char* const data, int width, int height, int channels,
                                                unsigned int reuse_texture_ID, unsigned int flags);

namespace {

constexpr unsigned SoilCreateNewId = 0, SoilFlagMipmaps = 2;

std::vector<unsigned char> noise(int w, int h, int channels, uint32_t seed) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h * channels);
    for (size_t i = 0; i < p.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Flat runs and saturated values as well as noise: rounding is checked at both ends.
        p[i] = (i / 97) % 3 == 0 ? 255 : (i / 97) % 3 == 1 ? static_cast<unsigned char>(seed >> 24) : 0;
    }
    return p;
}

TEST(MipChain, EveryLevelIsSoilsBlockMean) {
    const struct { int w, h, channels; } cases[] = {
        {1, 1, 4}, {2, 1, 1}, {1, 8, 3}, {16, 16, 4}, {64, 8, 2}, {8, 128, 3}, {256, 256, 1}, {512, 64, 4},
    };
    for (const auto& c : cases) {
        const auto top = noise(c.w, c.h, c.channels, static_cast<uint32_t>(c.w * 31 + c.h));
        std::vector<std::vector<unsigned char>> levels;
        assets::buildMipLevels(top.data(), c.w, c.h, c.channels, levels);
        int expectedLevels = 0;
        while ((1 << (expectedLevels + 1)) <= c.w || (1 << (expectedLevels + 1)) <= c.h) ++expectedLevels;
        ASSERT_EQ(static_cast<int>(levels.size()), expectedLevels) << c.w << "x" << c.h;
        for (int level = 1; level <= expectedLevels; ++level) {
            const int mw = std::max(1, c.w >> level), mh = std::max(1, c.h >> level);
            std::vector<unsigned char> literal(static_cast<size_t>(mw) * mh * c.channels, 0xCD);
            mipmap_image(top.data(), c.w, c.h, c.channels, literal.data(), 1 << level, 1 << level);
            EXPECT_EQ(levels[static_cast<size_t>(level - 1)], literal) << c.w << "x" << c.h << "x" << c.channels << " level " << level;
        }
    }
}

using Texture = testing_support::TextureState;
using testing_support::describeTexture;

class MipChainGL : public testing_support::GLTest {};

// Sizes SOIL rescales (the loading picture's 1024 x 576 among them) and ones it
// does not, every channel count.
TEST_F(MipChainGL, TexturesMatchSoilsLevelByLevel) {
    const struct { int w, h, channels; } cases[] = {
        {1024, 576, 4}, {300, 200, 3}, {64, 64, 4}, {2, 7, 1}, {5, 3, 2}, {512, 1024, 3}, {17, 1000, 4},
    };
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels);
        const auto pixels = noise(c.w, c.h, c.channels, static_cast<uint32_t>(c.w + c.h * 7));
        const GLuint soil = SOIL_create_OGL_texture(pixels.data(), c.w, c.h, c.channels, SoilCreateNewId, SoilFlagMipmaps);
        const Texture expected = describeTexture(soil);
        const GLuint ours = assets::createMipmappedTexture(pixels.data(), c.w, c.h, c.channels);
        const Texture actual = describeTexture(ours);
        EXPECT_TRUE(actual.bound);
        ASSERT_EQ(actual.levels.size(), expected.levels.size());
        for (size_t i = 0; i < expected.levels.size(); ++i)
            EXPECT_TRUE(actual.levels[i] == expected.levels[i]) << "level " << i;
        EXPECT_EQ(actual.minFilter, expected.minFilter);
        EXPECT_EQ(actual.magFilter, expected.magFilter);
        EXPECT_EQ(actual.wrapS, expected.wrapS);
        EXPECT_EQ(actual.wrapT, expected.wrapT);
        EXPECT_EQ(actual.others, expected.others);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteTextures(1, &soil);
        glDeleteTextures(1, &ours);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Decoded on a thread beforehand or read on the spot, a file gives the same
// texture level by level; files the prefetch leaves alone (cut, missing, DDS)
// come out as the direct load makes them, texture 0 included.
TEST_F(MipChainGL, PrefetchedFileLoadsAsTheFileDoes) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "mip_chain_prefetch";
    std::filesystem::create_directories(dir);
    const struct { const char* name; int w, h, channels; size_t cutTo; } cases[] = {
        {"loading.png", 1024, 576, 4, 0}, {"square.png", 64, 64, 3, 0}, {"column.png", 1, 5, 1, 0},
        {"grey_alpha.png", 30, 7, 2, 0},  {"cut.png", 40, 40, 4, 200},  {"missing.png", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        std::remove(path.c_str());
        if (c.w > 0) {
            const auto pixels = noise(c.w, c.h, c.channels, static_cast<uint32_t>(c.w * 5 + c.h));
            ASSERT_TRUE(stbi_write_png(path.c_str(), c.w, c.h, c.channels, pixels.data(), c.w * c.channels));
            if (c.cutTo) std::filesystem::resize_file(path, c.cutTo);
        }
        const GLuint direct = assets::loadTextureFile(path.c_str());
        const Texture expected = direct ? describeTexture(direct) : Texture{};
        assets::startTexturePrefetch(path.c_str());
        const GLuint prefetched = assets::loadPrefetchedTextureFile(path.c_str());
        EXPECT_EQ(prefetched != 0, direct != 0);
        if (direct && prefetched) {
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, static_cast<GLint>(prefetched));
            const Texture actual = describeTexture(prefetched);
            EXPECT_EQ(actual.levels.size(), expected.levels.size());
            EXPECT_TRUE(actual == expected);
        }
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteTextures(1, &direct);
        glDeleteTextures(1, &prefetched);
    }
}

} // namespace
