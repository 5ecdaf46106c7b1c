// app/png_file: writes captured frames as PNG files (libpng).
#pragma once
#include <cstdint>

namespace app {

// Writes width x height pixels of `channels` bytes each (3 = RGB, 4 = RGBA),
// rows top first. False, with one line on standard error naming the file, when
// it cannot be written.
bool writePng(const char* path, int width, int height, int channels, const uint8_t* pixels);

} // namespace app
