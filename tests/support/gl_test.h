// Test support: a real headless GL context (Mesa through SDL's offscreen
// driver) shared by all tests of one executable, and pixel read-back.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Makes a context of at least width x height current (created once per process,
// re-created when a different size is asked). Fails the test when none can be made.
bool ensureGL(int width, int height);

// RGBA pixel at (x, y), y counted from the bottom as GL does.
std::array<uint8_t, 4> readPixel(int x, int y);
// The whole width x height frame, rows bottom-up, RGBA.
std::vector<uint8_t> readFrame(int width, int height);

// A texture's level 0 read back, rows bottom-up, RGBA.
struct TextureImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    std::array<uint8_t, 4> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};
TextureImage readTexture(unsigned texture);

// Everything a 2D texture object holds, for comparing two ways of making one:
// every level's size, internal format, component sizes and pixels (RGBA),
// every texture parameter, and whether it was the bound texture.
struct TextureLevel {
    int width = 0, height = 0, format = 0, red = 0, green = 0, blue = 0, alpha = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const TextureLevel&) const = default;
};
struct TextureState {
    std::vector<TextureLevel> levels;
    int minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    std::vector<float> others; // every other parameter, the border colour last
    bool bound = false;
    bool operator==(const TextureState&) const = default;
};
// Binds `texture` (it stays bound afterwards).
TextureState describeTexture(unsigned texture);

// Fills the GL entry-point table the way the extension loader does
// (shader, multitexture and framebuffer-object entry points).
void loadGLEntryPoints();

// Path of a file under the source tree (fixtures).
std::string sourcePath(const std::string& relative);

// A GL test: a context of the given size for every test of the fixture.
class GLTest : public ::testing::Test {
protected:
    static constexpr int Width = 256;
    static constexpr int Height = 256;
    void SetUp() override { ASSERT_TRUE(ensureGL(Width, Height)); }
};

} // namespace testing_support
