// app/dialog_picture: the picture at the top of the start-up dialog, painted
// by code so that it is part of the program and needs no file: a sunset over
// a neon grid under the program's name.
#pragma once
#include <array>
#include <cstdint>

namespace app {

inline constexpr int DialogPictureWidth = 320;
inline constexpr int DialogPictureHeight = 212;
// 24-bit RGB, rows top to bottom, no padding.
using DialogPicture = std::array<uint8_t, DialogPictureWidth * DialogPictureHeight * 3>;

// Paints every pixel of the picture; the same picture on every call.
void paintDialogPicture(DialogPicture& pixels);

} // namespace app
