// texgen: draws a production's textures procedurally from a text list.
//
//   demotool texgen LIST.txt OUTDIR
//
// Each line of the list: OUTFILE KIND WIDTH HEIGHT [key=value ...]; '#' starts
// a comment. The extension of OUTFILE picks the format: .png, .tga or .bmp.
// Kinds:
//   glow     soft round sprite with alpha      (colour=r,g,b  falloff=)
//   clouds   layered value noise between two colours  (low= high= scale= seed=)
//   marble   veined stone                      (low= high= scale= seed=)
//   tiles    bevelled tiles with noise         (low= high= count= seed=)
//   stripes  paper-lantern bands               (low= high= count=)
//   title    text over a dark gradient         (text=LINE|LINE, '_' for a space; low= high= size= backdrop=)
// Every kind takes flip=1 to store the picture upside down. Colours are r,g,b in 0..255. The same list always draws the same pixels.
// Numbers must be finite and within their key's range (keyRanges below), or the line is refused.
#include "demotool/arguments.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Channels stay as doubles on a 0..255 scale while colours are blended; rounding to bytes waits
// until Image::put.
struct Colour {
    double r = 0, g = 0, b = 0;
};

// Four bytes per pixel, r g b a, row after row with row 0 at the top. The buffer has to be sized
// to width * height * 4 before any put; texgenMain does this once the line's size has been read.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    void put(int x, int y, Colour c, double alpha = 1.0) {
        // Nothing here checks x and y, so the caller must keep them inside the picture; drawTitle
        // tests each pixel for that reason. The cast to size_t comes before the multiplication, so
        // the index is not computed in int.
        uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
        // The factor just below 1 keeps the rounding from passing the top of a byte: 255 becomes
        // 254.501, plus 0.5 is 255.001, stored as 255, where a plain 255.5 limit would be the
        // edge. Whole values come back unchanged, such as 128: 127.75 + 0.5 truncates to 128.
        auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) * (255.0 / 255.5) + 0.5); };
        p[0] = byte(c.r);
        p[1] = byte(c.g);
        p[2] = byte(c.b);
        p[3] = byte(alpha * 255.0);
    }
};

// Because t is clamped, drawing code may pass weights outside 0..1 and still gets a colour between
// a and b.
Colour mix(Colour a, Colour b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hash-based value noise, tiling with period `period` cells.
double lattice(int x, int y, int period, uint32_t seed) {
    // The remainder of a negative number is negative in C++, so the period is added and the
    // remainder taken again. With period 4, x = -1 gives 3 and x = 4 gives 0, which makes opposite
    // edges share their lattice values. period must be at least 1.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // The arithmetic is unsigned so that overflow wraps in a defined way and the same cell and
    // seed give the same value on each run.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 24 bits divided by their largest value give 0..1, both ends included.
    return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
}

// Blends the lattice values at the four corners of the cell that holds (x, y), first along x on
// both rows and then along y. The result stays within 0..1 because it is a weighted mean of the
// corners.
double valueNoise(double x, double y, int period, uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The curve 3f² - 2f³ replaces the linear fraction, for example 0.25 becomes 0.15625. Its
    // slope is zero at both ends, so neighbouring cells join without a visible crease.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    const double c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Five octaves over a tiling base period, in 0..1.
double fractal(double u, double v, int period, uint32_t seed) {
    // The weights 0.5, 0.25 and so on add up to 0.96875 after five octaves; dividing by that total
    // brings the sum back to the full 0..1.
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < 5; ++o) {
        // Frequency and wrapping period double together: a base of 4 gives 4, 8, 16, 32 and 64
        // cells. As u runs from 0 to 1 it crosses exactly p cells, so each octave meets itself at
        // the edge and the sum tiles too.
        const int p = period << o;
        sum += amplitude * valueNoise(u * p, v * p, p, seed + o);
        total += amplitude;
        amplitude *= 0.5;
    }
    return sum / total;
}

// 5 x 7 capitals, one row of five bits per byte, for the title pictures.
const std::map<char, std::array<uint8_t, 7>>& font() {
    // Built on the first call and shared afterwards. Bit 4 is the leftmost column, so the 14 that
    // tops 'A' is 01110. There are capitals, '.', '-' and the space; drawTitle raises lower case
    // before looking a letter up and leaves a gap for other characters.
    static const std::map<char, std::array<uint8_t, 7>> glyphs = {
        {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
        {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
        {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
        {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
        {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
        {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
        {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
        {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'.', {0, 0, 0, 0, 0, 12, 12}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    return glyphs;
}

// The range of every numeric key: a value outside it, or not a finite number,
// refuses the line (the drawing code turns these into integers and bytes).
struct KeyRange {
    // The name is matched exactly by checkOption. A numeric key that is missing from the table
    // reaches the drawing code unchecked, so a new one needs an entry here as well as in kindKeys.
    const char* key;
    double low, high;
    bool colour; // three numbers r,g,b, each in low..high
};
// The bounds protect later conversions: 4294967295 is the largest seed that fits uint32_t, and
// scale stays small enough for fractal to shift it left by four within an int.
constexpr KeyRange keyRanges[] = {
    {"colour", 0, 255, true}, {"low", 0, 255, true},     {"high", 0, 255, true},   {"falloff", 0, 1000, false},
    {"scale", 1, 1024, false}, {"seed", 0, 4294967295.0, false}, {"count", 0, 4096, false},
    {"size", 0, 1, false},     {"backdrop", 0, 1, false}, {"flip", 0, 1, false},
};

// One number, the whole text: false for anything else, NaN and infinities included.
bool parseFinite(const std::string& text, double& value) {
    // strtod skips leading white space by itself, so text that starts with it has to be refused
    // beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the last character, which refuses "2.5x". A number too large for
    // a double, such as 1e999, comes back infinite and fails the second test.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

std::string formatNumber(double v) {
    char text[32];
    // Ten significant digits are enough to print the seed limit 4294967295 in full, and %g leaves
    // 255 without trailing zeros.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// What is wrong with key=value, or "" when nothing is (keys without a range are taken as they are).
std::string checkOption(const std::string& key, const std::string& value) {
    for (const KeyRange& r : keyRanges) {
        if (key != r.key) continue;
        const std::string range = formatNumber(r.low) + ".." + formatNumber(r.high);
        std::vector<std::string> parts;
        if (r.colour) {
            std::stringstream all(value);
            for (std::string part; std::getline(all, part, ',');) parts.push_back(part);
            // getline yields no piece after a final comma, so "1,2,3," also splits into three and
            // needs the test on the last character. An empty value yields no parts, and the size
            // test then short-circuits before back() is called on an empty string. "1,,3" passes
            // here, but its empty middle part is refused below as not a number.
            if (parts.size() != 3 || value.back() == ',')
                return key + "=" + value + " is not a colour r,g,b (three numbers " + range + ")";
        } else {
            parts.push_back(value);
        }
        for (const std::string& part : parts) {
            double v;
            if (!parseFinite(part, v)) return key + "=" + value + ": '" + part + "' is not a finite number";
            // Both limits are allowed values. NaN would slip through these comparisons, which is
            // why parseFinite runs first.
            if (v < r.low || v > r.high) return key + "=" + value + ": " + part + " is out of range " + range;
        }
        return "";
    }
    return "";
}

// Holds the raw text of one line's options. The accessors convert without reporting errors, so
// they depend on checkOption having accepted each value before it was stored.
struct Options {
    std::map<std::string, std::string> values;
    double number(const std::string& key, double fallback) const {
        auto it = values.find(key);
        return it == values.end() ? fallback : std::atof(it->second.c_str());
    }
    Colour colour(const std::string& key, Colour fallback) const {
        auto it = values.find(key);
        if (it == values.end()) return fallback;
        Colour c;
        // The three conversions match the r,g,b form that checkOption has already enforced, so a
        // stored colour fills all three channels.
        std::sscanf(it->second.c_str(), "%lf,%lf,%lf", &c.r, &c.g, &c.b);
        return c;
    }
    // The list is split at white space, so a title cannot contain a real space; '_' stands in for
    // it. A missing key gives an empty string, which drawTitle treats as no text.
    std::string text(const std::string& key) const {
        auto it = values.find(key);
        std::string t = it == values.end() ? "" : it->second;
        std::replace(t.begin(), t.end(), '_', ' ');
        return t;
    }
};

void drawGlow(Image& img, const Options& o) {
    const Colour c = o.colour("colour", {255, 255, 255});
    const double falloff = o.number("falloff", 2.5);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Sampling at pixel centres keeps the sprite symmetric: with a width of 4 the columns
            // lie at -0.75, -0.25, 0.25 and 0.75.
            const double dx = (x + 0.5) / img.width * 2 - 1, dy = (y + 0.5) / img.height * 2 - 1;
            const double d = std::sqrt(dx * dx + dy * dy);
            // A bell-shaped core plus a faint squared halo makes the alpha. With the default
            // falloff, d = 0.5 gives a core of about 0.153 and a halo of 0.175, so alpha is about
            // 0.18.
            const double core = std::exp(-d * d * falloff * 3.0);
            const double halo = std::max(0.0, 1.0 - d) * 0.35;
            const double a = std::clamp(core + halo * halo, 0.0, 1.0);
            // The core also shifts the colour up to 60% towards white. Alpha is forced to 0 from d
            // = 1 outwards, because the core alone does not reach zero there and a small falloff
            // would leave the square's corners visible.
            img.put(x, y, mix(c, {255, 255, 255}, core * 0.6), d >= 1.0 ? 0.0 : a);
        }
}

void drawNoise(Image& img, const Options& o, bool marble) {
    const Colour low = o.colour("low", {20, 30, 60}), high = o.colour("high", {200, 210, 240});
    const int period = std::max(1, static_cast<int>(o.number("scale", 4)));
    const uint32_t seed = static_cast<uint32_t>(o.number("seed", 1));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Dividing by the width without a half-pixel offset makes the column after the last
            // one equal to column 0, so the picture repeats without a seam.
            const double u = static_cast<double>(x) / img.width, v = static_cast<double>(y) / img.height;
            double n = fractal(u, v, period, seed);
            // The sine goes through 2 whole turns across and 3 down, so the veins tile as the
            // noise does, and n * 9 bends them. The power 0.35 lifts small values, 0.1 to about
            // 0.45, which leaves narrow bands of the low colour where the sine crosses zero.
            if (marble) n = std::pow(std::abs(std::sin((u * 2 + v * 3) * 3.14159265 * 2 + n * 9.0)), 0.35);
            img.put(x, y, mix(low, high, n));
        }
}

void drawTiles(Image& img, const Options& o) {
    const Colour low = o.colour("low", {40, 50, 40}), high = o.colour("high", {120, 150, 110});
    const int count = std::max(1, static_cast<int>(o.number("count", 8)));
    const uint32_t seed = static_cast<uint32_t>(o.number("seed", 3));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // u and v count in tiles: the whole part names the tile and the fraction is the
            // position inside it.
            const double u = static_cast<double>(x) / img.width * count, v = static_cast<double>(y) / img.height * count;
            const double fu = u - std::floor(u), fv = v - std::floor(v);
            // Distance to the nearest side in tile units, 0 at the border and 0.5 in the middle.
            // The bevel then rises to full strength within a twelfth of a tile.
            const double edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
            const double bevel = std::clamp(edge * 12.0, 0.0, 1.0);
            // One lattice value per tile gives each its own even shade, in 0..0.35.
            const double tone = lattice(static_cast<int>(u), static_cast<int>(v), count, seed) * 0.35;
            const double n = fractal(static_cast<double>(x) / img.width, static_cast<double>(y) / img.height, 8, seed);
            // Inside the bevel the weight runs from 0.25 to 1.0: 0.45, plus up to 0.35 of tone,
            // plus or minus 0.2 of noise. Multiplying by the bevel takes the joints down to the
            // low colour.
            img.put(x, y, mix(low, high, (0.45 + tone + 0.4 * (n - 0.5)) * bevel));
        }
}

void drawStripes(Image& img, const Options& o) {
    const Colour low = o.colour("low", {150, 30, 20}), high = o.colour("high", {255, 200, 90});
    // Kept as a real number, unlike the tile count. A whole count makes the bands meet at top and
    // bottom, and 0 gives a single band of full strength.
    const double count = o.number("count", 6);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double v = static_cast<double>(y) / img.height;
            const double band = 0.5 + 0.5 * std::cos(v * count * 2 * 3.14159265);
            // Sixteen ripples across the width, varying between 0.7 and 1.0, darken the bands
            // slightly like the ribs of a lantern.
            const double ribs = 0.85 + 0.15 * std::cos(static_cast<double>(x) / img.width * 32 * 3.14159265);
            img.put(x, y, mix(low, high, band * ribs));
        }
}

void drawTitle(Image& img, const Options& o) {
    const Colour low = o.colour("low", {5, 6, 20}), high = o.colour("high", {255, 190, 90});
    const double backdrop = o.number("backdrop", 1); // 0: plain low colour behind the text
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double v = static_cast<double>(y) / img.height;
            const double n = fractal(static_cast<double>(x) / img.width, v, 3, 7);
            // The backdrop leans at most 90% towards the fixed violet, more so lower down. Its
            // noise uses a fixed period and seed, so no key changes the pattern, only its
            // strength.
            img.put(x, y, mix(low, {40, 30, 80}, backdrop * (v * 0.6 + 0.3 * n)));
        }
    // Lines of text separated by '|', centred, each glyph a block of cells.
    std::vector<std::string> lines;
    std::stringstream all(o.text("text"));
    // An empty piece between two bars stays as a blank line, while a final bar adds none. With no
    // text at all the gradient is the whole picture.
    for (std::string line; std::getline(all, line, '|');) lines.push_back(line);
    if (lines.empty()) return;
    size_t longest = 1;
    for (auto& l : lines) longest = std::max(longest, l.size());
    const double size = std::clamp(o.number("size", 0.9), 0.05, 1.0);
    // A character takes 6 cells across and 9 down, gaps included, with 2 cells spare on each axis.
    // For HELLO on 512 x 128 the limits are 512 / 32 = 16 and 128 / 11 = 11.6; times 0.9 the
    // smaller gives a cell of 10 pixels, a block 90 high, left = 106 and top = 19.
    const int cell = std::max(1, static_cast<int>(size * std::min(img.width / static_cast<double>(longest * 6 + 2),
                                                                  img.height / static_cast<double>(lines.size() * 9 + 2))));
    const int blockHeight = static_cast<int>(lines.size()) * 9 * cell;
    for (size_t li = 0; li < lines.size(); ++li) {
        const std::string& line = lines[li];
        const int left = (img.width - static_cast<int>(line.size()) * 6 * cell) / 2;
        const int top = (img.height - blockHeight) / 2 + static_cast<int>(li) * 9 * cell;
        for (size_t ci = 0; ci < line.size(); ++ci) {
            // toupper is undefined for negative values other than EOF, so the character goes
            // through unsigned char first.
            auto g = font().find(static_cast<char>(std::toupper(static_cast<unsigned char>(line[ci]))));
            // A character without a glyph still takes up its width, since positions come from the
            // index ci.
            if (g == font().end()) continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col) {
                    if (!((g->second[row] >> (4 - col)) & 1)) continue;
                    // Starting at 1 leaves the first pixel row and column of each cell showing the
                    // background, so the letters look built from separate dots.
                    for (int py = 1; py < cell; ++py)
                        for (int px = 1; px < cell; ++px) {
                            const int x = left + (static_cast<int>(ci) * 6 + col) * cell + px;
                            const int y = top + row * cell + py;
                            // The cell size has a minimum of 1, so long text may be wider than the
                            // picture and left may be negative; this test keeps put inside the
                            // buffer.
                            if (x >= 0 && y >= 0 && x < img.width && y < img.height)
                                img.put(x, y, mix(high, {255, 255, 230}, static_cast<double>(row) / 8));
                        }
                }
        }
    }
}

// Written whole or not at all: into a temporary file beside the target, renamed over it once complete.
bool writeImage(const std::string& path, const Image& img) {
    // The comparison is case-sensitive, so ".PNG" counts as unknown. It looks at the final path,
    // since the temporary name ends in the process id.
    auto ends = [&](const char* e) {
        const std::string s(e);
        return path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    // The process id keeps two runs from sharing a temporary file, and staying in the target's
    // directory keeps the rename on one file system.
    const std::string temporary = path + ".partial-" + std::to_string(getpid());
    const char* const file = temporary.c_str();
    int ok = 0;
    // Cleared so that a reason is printed on failure only if a call during this write has set one.
    errno = 0;
    if (ends(".png")) ok = stbi_write_png(file, img.width, img.height, 4, img.rgba.data(), img.width * 4);
    else if (ends(".tga")) ok = stbi_write_tga(file, img.width, img.height, 4, img.rgba.data());
    else if (ends(".bmp")) {
        // BMP without alpha: the stone and sky pictures are opaque.
        std::vector<uint8_t> rgb(static_cast<size_t>(img.width) * img.height * 3);
        for (size_t i = 0; i < rgb.size() / 3; ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + c] = img.rgba[4 * i + c];
        ok = stbi_write_bmp(file, img.width, img.height, 3, rgb.data());
    } else {
        std::fprintf(stderr, "texgen: %s: unknown image format (use .png, .tga or .bmp)\n", path.c_str());
        return false;
    }
    // A failed rename counts as a failed write, so the temporary file is removed below and an
    // existing target stays as it was.
    if (ok && std::rename(file, path.c_str()) != 0) ok = 0;
    if (!ok) {
        // Saved before remove, which may overwrite errno.
        const int failure = errno;
        std::remove(file);
        std::fprintf(stderr, "texgen: %s: cannot write%s%s\n", path.c_str(), failure ? ": " : "",
                     failure ? std::strerror(failure) : "");
    }
    return ok != 0;
}

// The keys each kind reads (and flip, which every kind reads), as the header lists them.
struct KindKeys {
    const char* kind;
    std::vector<std::string> keys;
};
// This has to agree with what the draw functions ask Options for: a key they read but that is not
// listed here is refused before it can reach them.
const KindKeys kindKeys[] = {
    {"glow", {"colour", "falloff", "flip"}},
    {"clouds", {"low", "high", "scale", "seed", "flip"}},
    {"marble", {"low", "high", "scale", "seed", "flip"}},
    {"tiles", {"low", "high", "count", "seed", "flip"}},
    {"stripes", {"low", "high", "count", "flip"}},
    {"title", {"text", "low", "high", "size", "backdrop", "flip"}},
};

// The keys kind accepts, or null for an unknown kind (said on its own).
const std::vector<std::string>* acceptedKeys(const std::string& kind) {
    // The pointer refers into the static table, so callers may keep it but do not own it.
    for (const KindKeys& k : kindKeys)
        if (kind == k.kind) return &k.keys;
    return nullptr;
}

} // namespace

int texgenMain(int argc, char** argv) {
    const char* const usage = "usage: demotool texgen LIST.txt OUTDIR\n"
                              "  draws every line of LIST (OUTFILE KIND WIDTH HEIGHT key=value...) into OUTDIR\n";
    demotool::Arguments a;
    // Drops the first entry before parsing, whereas tempoCommand passes its arguments on
    // unchanged.
    if (!demotool::parseArguments("texgen", {}, argc - 1, argv + 1, a)) return 2;
    if (a.help || a.positional.size() != 2) return demotool::showUsage(usage, a.help);
    const char* const input = a.positional[0];
    const char* const output = a.positional[1];
    std::ifstream in(input);
    if (!in) {
        std::fprintf(stderr, "texgen: %s: cannot open the list\n", input);
        return 1;
    }
    std::string line;
    int lineNumber = 0;
    // The first bad line ends the run with status 1; pictures from earlier lines have already been
    // written and remain.
    while (std::getline(in, line)) {
        ++lineNumber;
        // A '#' cuts the line wherever it stands, even inside a value, so a title cannot contain
        // one.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string file, kind;
        Image img;
        // Blank and comment-only lines are skipped but still counted, so messages give the line's
        // true position in the list.
        if (!(words >> file)) continue;
        // The upper limit caps the pixel buffer at 4096 * 4096 * 4 = 67108864 bytes, which also
        // keeps the int sizes in writeImage in range.
        if (!(words >> kind >> img.width >> img.height) || img.width < 1 || img.height < 1 || img.width > 4096 ||
            img.height > 4096) {
            std::fprintf(stderr, "texgen: %s: line %d: expected OUTFILE KIND WIDTH HEIGHT (1..4096)\n", input,
                         lineNumber);
            return 1;
        }
        Options o;
        for (std::string kv; words >> kv;) {
            const auto eq = kv.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "texgen: %s: line %d: '%s' is not key=value\n", input, lineNumber, kv.c_str());
                return 1;
            }
            // Splits at the first '=', so any later one belongs to the value.
            const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
            // A misspelt key would fall back to the default in silence.
            if (const std::vector<std::string>* keys = acceptedKeys(kind);
                keys && std::find(keys->begin(), keys->end(), key) == keys->end()) {
                std::string accepted;
                for (const std::string& k : *keys) accepted += (accepted.empty() ? "" : ", ") + k;
                std::fprintf(stderr, "texgen: %s: line %d: unknown key '%s'; %s takes %s\n", input, lineNumber, key.c_str(),
                             kind.c_str(), accepted.c_str());
                return 1;
            }
            if (const std::string wrong = checkOption(key, value); !wrong.empty()) {
                std::fprintf(stderr, "texgen: %s: line %d: %s\n", input, lineNumber, wrong.c_str());
                return 1;
            }
            // A key given twice keeps its last value.
            o.values[key] = value;
        }
        img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 255);
        if (kind == "glow") drawGlow(img, o);
        else if (kind == "clouds") drawNoise(img, o, false);
        else if (kind == "marble") drawNoise(img, o, true);
        else if (kind == "tiles") drawTiles(img, o);
        else if (kind == "stripes") drawStripes(img, o);
        else if (kind == "title") drawTitle(img, o);
        else {
            std::fprintf(stderr, "texgen: %s: line %d: unknown kind '%s'\n", input, lineNumber, kind.c_str());
            return 1;
        }
        // Any nonzero value flips, 0.5 included. Rows are swapped in pairs from the outside in,
        // and with an odd height the middle row stays put: for 5 rows, 0 swaps with 4 and 1 with
        // 3.
        if (o.number("flip", 0) != 0)
            for (int y = 0; y < img.height / 2; ++y)
                std::swap_ranges(img.rgba.begin() + 4 * static_cast<size_t>(y) * img.width,
                                 img.rgba.begin() + 4 * static_cast<size_t>(y + 1) * img.width,
                                 img.rgba.begin() + 4 * static_cast<size_t>(img.height - 1 - y) * img.width);
        if (!writeImage(std::string(output) + "/" + file, img)) return 1;
    }
    return 0;
}
