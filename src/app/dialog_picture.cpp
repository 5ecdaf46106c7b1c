// app/dialog_picture: sky gradient with stars, a striped sun behind a ridge,
// a perspective grid floor and the name in a 5 x 7 pixel font.
#include "app/dialog_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {

namespace {

constexpr int Horizon = 138;
constexpr float SunX = 160.0f;
constexpr float SunY = 112.0f;
constexpr float SunRadius = 54.0f;

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void put(DialogPicture& pixels, int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= DialogPictureWidth || y >= DialogPictureHeight) return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * DialogPictureWidth + x) * 3];
    p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255.0f + 0.5f);
    p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255.0f + 0.5f);
    p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Small integer hash for the star field: the same stars on every run.
uint32_t hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Height of the ridge above the horizon at column x.
float ridgeHeight(int x) {
    float fx = static_cast<float>(x);
    return 14.0f + 9.0f * std::sin(fx * 0.031f + 1.3f) + 5.0f * std::sin(fx * 0.083f + 0.4f) +
           2.5f * std::sin(fx * 0.21f);
}

Colour sky(int x, int y) {
    const Colour top{0.03f, 0.02f, 0.12f};
    const Colour middle{0.30f, 0.05f, 0.38f};
    const Colour low{0.95f, 0.35f, 0.35f};
    float t = static_cast<float>(y) / Horizon;
    Colour c = t < 0.6f ? mix(top, middle, t / 0.6f) : mix(middle, low, (t - 0.6f) / 0.4f);
    uint32_t h = hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    if (y < Horizon - 50 && (h & 1023u) < 3u) {
        float twinkle = 0.5f + static_cast<float>((h >> 10) & 255u) / 510.0f;
        c = mix(c, Colour{1.0f, 1.0f, 1.0f}, twinkle);
    }
    return c;
}

// The sun with bands cut out of its lower half, growing toward the horizon.
bool sunCovers(int x, int y, Colour& c) {
    float dx = static_cast<float>(x) + 0.5f - SunX;
    float dy = static_cast<float>(y) + 0.5f - SunY;
    if (dx * dx + dy * dy > SunRadius * SunRadius) return false;
    if (dy > 0.0f) {
        float band = std::fmod(dy, 9.0f);
        float gap = 1.0f + dy / 12.0f;
        if (band < gap) return false;
    }
    float t = (dy + SunRadius) / (2.0f * SunRadius);
    c = mix(Colour{1.0f, 0.93f, 0.35f}, Colour{1.0f, 0.25f, 0.55f}, t);
    return true;
}

// Distance along the floor seen at row y (rows below the horizon only).
float floorDistance(int y) { return 400.0f / static_cast<float>(y - Horizon + 1); }
// Sideways floor position seen at column x of row y.
float floorAcross(int x, int y) { return (static_cast<float>(x) - 160.0f) * floorDistance(y) / 60.0f; }

// A grid line is drawn where a pixel and its neighbour fall in different
// cells, which keeps every line one pixel wide at any distance; lines fade
// into the haze toward the horizon, where they crowd.
Colour ground(int x, int y) {
    constexpr float RowCell = 3.0f;
    constexpr float ColumnCell = 4.0f;
    float depth = static_cast<float>(y - Horizon) / (DialogPictureHeight - Horizon); // 0 .. 1
    bool row = std::floor(floorDistance(y) / RowCell) != std::floor(floorDistance(y + 1) / RowCell);
    bool column = std::floor(floorAcross(x, y) / ColumnCell + 0.5f) !=
                  std::floor(floorAcross(x + 1, y) / ColumnCell + 0.5f);
    Colour haze{0.45f, 0.06f, 0.38f};
    Colour c = mix(haze, Colour{0.06f, 0.01f, 0.10f}, std::sqrt(depth) * 1.2f);
    if (row || column) c = mix(c, Colour{0.10f, 0.95f, 1.0f}, std::min(1.0f, depth * 2.5f));
    return c;
}

// 5 x 7 glyphs of the letters the name needs, one byte per row, bit 4 leftmost.
struct Glyph {
    char letter;
    uint8_t rows[7];
};
constexpr Glyph Glyphs[] = {
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};

const Glyph* glyphOf(char letter) {
    for (const Glyph& g : Glyphs)
        if (g.letter == letter) return &g;
    return nullptr;
}

void drawText(DialogPicture& pixels, const char* text, int x, int y, int scale, Colour c) {
    for (const char* p = text; *p; ++p, x += 6 * scale) {
        const Glyph* g = glyphOf(*p);
        if (!g) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (0x10 >> col))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            put(pixels, x + col * scale + sx, y + row * scale + sy, c);
    }
}

} // namespace

void paintDialogPicture(DialogPicture& pixels) {
    for (int y = 0; y < DialogPictureHeight; ++y) {
        for (int x = 0; x < DialogPictureWidth; ++x) {
            Colour c;
            if (y >= Horizon) {
                c = ground(x, y);
            } else if (static_cast<float>(Horizon - y) < ridgeHeight(x)) {
                // The ridge, lit a little from the sun's side.
                float lit = 1.0f - std::min(1.0f, std::fabs(static_cast<float>(x) - SunX) / 160.0f);
                c = mix(Colour{0.08f, 0.02f, 0.16f}, Colour{0.25f, 0.06f, 0.30f}, lit * 0.7f);
            } else if (!sunCovers(x, y, c)) {
                c = sky(x, y);
            }
            put(pixels, x, y, c);
        }
    }
    const char* name = "DEMOPLAY";
    const int scale = 4;
    int width = static_cast<int>(std::strlen(name)) * 6 * scale - scale;
    int left = (DialogPictureWidth - width) / 2;
    drawText(pixels, name, left + 2, 20, scale, Colour{0.85f, 0.10f, 0.65f});
    drawText(pixels, name, left, 18, scale, Colour{0.95f, 0.98f, 1.0f});
}

} // namespace app
