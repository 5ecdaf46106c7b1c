// app/png_file: PNG output through libpng.
#include "app/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

// libpng reports errors by long jump; keep the jump inside this one function's frame.
bool writeRows(FILE* file, int width, int height, int channels, const uint8_t* pixels, const char* path) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "demoplay: %s: PNG encoding failed\n", path);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + stride * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) {
        std::fprintf(stderr, "demoplay: %s: nothing to write (%dx%d, %d channels)\n", path, width, height, channels);
        return false;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "demoplay: %s: cannot open for writing: %s\n", path, std::strerror(errno));
        return false;
    }
    const bool ok = writeRows(file, width, height, channels, pixels, path);
    if (std::fclose(file) != 0 && ok) {
        std::fprintf(stderr, "demoplay: %s: cannot finish writing: %s\n", path, std::strerror(errno));
        return false;
    }
    return ok;
}

} // namespace app
