// timeline/clip_effects: LayerStack and WarpLayers.
//
// Sections: arguments and textures / LayerStack numbers / warp numbers / drawing.
#include "timeline/clip_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "assets/manifest.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "render/random.h"
#include "render/render_targets.h"
#include "scene/scene_data.h"
#include "timeline/timeline.h"

namespace timeline {

namespace {

double radians(double degrees) { return degrees / render::RadiansPerDegreeDivisor; }

} // namespace

// ---- Arguments and textures -------------------------------------------------

EffectProblem checkEffectArguments(int32_t sourceIndex, int32_t destinationIndex, int32_t textureSelector) {
    // A slot of the texture table that the manifest did not fill holds 0 and is
    // drawn as such (untextured layers); only selectors past the table name nothing.
    if (textureSelector < 0 || textureSelector >= TargetSelectorCount + assets::MaxTextures)
        return EffectProblem::TextureSelector;
    const auto inTable = [](int32_t i) { return i >= 0 && i < scene::BlendFactorCount; };
    if (!inTable(sourceIndex) || !inTable(destinationIndex)) return EffectProblem::BlendIndex;
    return EffectProblem::None;
}

GLuint textureForSelector(int32_t textureSelector) {
    if (textureSelector < 0) return 0;
    if (textureSelector < TargetSelectorCount) return render::renderTargets[static_cast<size_t>(textureSelector)];
    const int32_t manifestIndex = textureSelector - TargetSelectorCount;
    if (manifestIndex >= assets::MaxTextures) return 0;
    return assets::manifestTextures[static_cast<size_t>(manifestIndex)];
}

// ---- LayerStack numbers -----------------------------------------------------

float effectLayerCount(float layerCount) {
    return layerCount > static_cast<float>(MaxEffectLayers) ? static_cast<float>(MaxEffectLayers) : layerCount;
}

float layerBrightness(float n, float i, float b) { return (n - 0.5f * i) / n * b; }

bool layerStackOffset(int32_t pattern, float spread, float f, float& x, float& y) {
    switch (pattern) {
    case 0:
        x = 0.0f;
        y = 0.0f;
        return true;
    case 1: {
        // 360 x f goes to sine and cosine as radians: the layers jump around
        // the circle instead of walking it, which is the look the data expects.
        const double turn = static_cast<double>(360.0f * f);
        x = static_cast<float>(std::sin(turn));
        y = static_cast<float>(std::cos(turn));
        return true;
    }
    case 2: {
        const float r1 = render::randomFloat(0.2f);
        const float r2 = render::randomFloat(0.2f);
        x = spread * (r1 - 0.1f);
        y = spread * (r2 - 0.1f);
        return true;
    }
    case 3: {
        // The sine times A times f stays in double until it is stored.
        const double angle = radians(static_cast<double>(720.0f * spread * f));
        x = static_cast<float>(std::sin(angle) * spread * f);
        y = static_cast<float>(std::cos(angle) * spread * f);
        return true;
    }
    default:
        return false;
    }
}

// ---- Warp numbers -----------------------------------------------------------

int32_t gridCellsForDetail(int32_t exponent) {
    const double cells = std::pow(2.0, static_cast<double>(exponent));
    if (cells >= static_cast<double>(MaxGridCells)) return MaxGridCells;
    return render::truncToInt32(cells);
}

int32_t warpClock(float position) {
    return render::truncToInt32(60.0 * timelineMinutes * 1000.0 * static_cast<double>(position));
}

float warpPhase(float warpTime) {
    return static_cast<float>(80.0 * std::sin(radians(-static_cast<double>(warpTime) / 40.0)));
}

GridTexCoord warpedGridTexCoord(int32_t p, int32_t q, int32_t n, float a, int32_t mode, float warpTime, float phase) {
    const float fp = static_cast<float>(p), fq = static_cast<float>(q), fn = static_cast<float>(n);
    float u = 0.0f, w = 0.0f;
    switch (mode) {
    case 0:
        u = 0.7f * a * static_cast<float>(std::cos(radians(4.0 * (fp + fq))) * std::cos(radians(6.0 * fq)));
        w = 0.7f * a * static_cast<float>(std::sin(radians(4.0 * fp)) * std::sin(radians(6.0 * fq)));
        break;
    case 1:
        u = a * static_cast<float>(std::cos(radians(4.0 * (fp + fq))));
        w = a * static_cast<float>(std::sin(radians(4.0 * fp * fq)));
        break;
    case 2: // the amplitude is not used: this mode always warps
        u = 0.7f * static_cast<float>(std::cos(radians(4.0 * (fp + fq))));
        w = 0.7f * static_cast<float>(std::sin(radians(4.0 * fq)));
        break;
    default: // mode 3 has no amplitudes of its own: an undistorted grid
        break;
    }
    const float waveS = static_cast<float>(std::sin(radians(static_cast<double>((fp + warpTime / 100.0f) / fn) * 360.0)));
    const float waveT = static_cast<float>(std::sin(radians(static_cast<double>((fq + phase) / fn) * 360.0)));
    return {(1.0f - fp / fn) + waveS * u, fq / fn + waveT * w};
}

// ---- Drawing ----------------------------------------------------------------

namespace {

// Set-up shared by both effects (before the texture is bound).
void beginLayers() {
    glDisable(GL_LIGHTING);
    render::setPerspective(60.0f);
    glEnable(GL_BLEND);
    render::setTextureScale(1.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
}

// Blend function and generator seed; the effect is drawable. The seed comes
// from the layer count as given, so the generator's later draws do not depend
// on the drawing limit.
void blendAndSeed(int32_t sourceIndex, int32_t destinationIndex, float n) {
    glBlendFunc(scene::blendFactorTable[static_cast<size_t>(sourceIndex)],
                scene::blendFactorTable[static_cast<size_t>(destinationIndex)]);
    render::seedRandom(static_cast<uint32_t>(render::truncToInt32(3.0f * n)));
}

void endLayers() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
}

// The corners of the grid being drawn, (n + 1)^2 of them, computed once per
// grid instead of once per cell corner, and the cells' corner indices for the
// cell count they were last built for.
struct GridVertex {
    float x, y, z;
    float s, t;
};
std::array<GridVertex, (MaxGridCells + 1) * (MaxGridCells + 1)> gridVertices;
std::array<GLuint, MaxGridCells * MaxGridCells * 4> gridIndices;
int32_t gridIndexCells = -1;

} // namespace

void drawLayerStack(float spread, float layerCount, float brightness, int32_t pattern, float rotation, float alpha,
                    int32_t sourceIndex, int32_t destinationIndex, int32_t textureSelector) {
    // Every layer's fraction and brightness use the true count; past
    // MaxEffectLayers the layers after the limit are not drawn.
    const float n = layerCount;
    const float drawn = effectLayerCount(layerCount);
    beginLayers();
    if (checkEffectArguments(sourceIndex, destinationIndex, textureSelector) == EffectProblem::None) {
        glBindTexture(GL_TEXTURE_2D, textureForSelector(textureSelector));
        blendAndSeed(sourceIndex, destinationIndex, layerCount);
        float x = 0.0f, y = 0.0f;
        if (n > 0.0f) {
            for (float i = 1.0f; i < drawn + 1.0f; i += 1.0f) {
                const float f = i / n;
                const float v = layerBrightness(n, i, brightness);
                glColor4f(v, v, v, alpha);
                glPushMatrix();
                glTranslatef(0.0f, 0.0f, -1.0f);
                const bool draws = layerStackOffset(pattern, spread, f, x, y);
                glRotatef(rotation * f, 0.0f, 0.0f, 1.0f);
                if (draws) {
                    const float z = spread * f - 20.0f;
                    glBegin(GL_QUADS);
                    glTexCoord2f(0.0f, 0.0f);
                    glVertex3f(x - 17.6f, y - 12.0f, z);
                    glTexCoord2f(1.0f, 0.0f);
                    glVertex3f(x + 17.6f, y - 12.0f, z);
                    glTexCoord2f(1.0f, 1.0f);
                    glVertex3f(x + 17.6f, y + 12.0f, z);
                    glTexCoord2f(0.0f, 1.0f);
                    glVertex3f(x - 17.6f, y + 12.0f, z);
                    glEnd();
                }
                glPopMatrix();
            }
        }
    }
    endLayers();
}

void drawWarpLayers(float spread, float layerCount, float brightness, int32_t warpMode, float rotation, float alpha,
                    int32_t sourceIndex, int32_t destinationIndex, float amplitude, int32_t textureSelector,
                    float speed, int32_t detailExponent) {
    // Every layer's fraction and brightness use the true count; past
    // MaxEffectLayers the layers after the limit are not drawn.
    const float n = layerCount;
    const float drawn = effectLayerCount(layerCount);
    beginLayers();
    const bool drawable = checkEffectArguments(sourceIndex, destinationIndex, textureSelector) == EffectProblem::None;
    if (drawable) {
        // Manifest images arrive top row first; the render targets are copies of the frame buffer.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        if (textureSelector >= TargetSelectorCount) glScalef(1.0f, -1.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, textureForSelector(textureSelector));
        blendAndSeed(sourceIndex, destinationIndex, layerCount);
        const int32_t tw = warpClock(timelinePosition);
        const int32_t cells = gridCellsForDetail(detailExponent);
        if (n > 0.0f) {
            for (float i = 1.0f; i < drawn + 1.0f; i += 1.0f) {
                const float f = i / n;
                const float v = layerBrightness(n, i, brightness);
                glColor4f(v, v, v, alpha);
                glPushMatrix();
                glRotatef(rotation * f, 0.0f, 0.0f, 1.0f);
                if (warpMode >= 0 && warpMode <= 3) {
                    drawWarpedGrid(0.0f, 0.0f, spread * f - 20.0f, 90.0f, 180.0f, 0.0f, 32.0f, 24.0f,
                                   (f + 1.0f) * amplitude / 100.0f, warpMode, speed / 100.0f * static_cast<float>(tw),
                                   cells);
                }
                glPopMatrix();
            }
        }
    }
    endLayers();
    if (textureSelector != 0) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
}

void drawWarpedGrid(float x, float y, float z, float rx, float ry, float rz, float sx, float sz, float amplitude,
                    int32_t mode, float warpTime, int32_t n) {
    glPushMatrix();
    glTranslatef(x, y, z);
    glPushMatrix();
    glRotatef(rx, 1.0f, 0.0f, 0.0f);
    glRotatef(ry, 0.0f, 1.0f, 0.0f);
    glRotatef(rz, 0.0f, 0.0f, 1.0f);
    glPushMatrix();
    glScalef(1.1f * sx, 1.0f, sz);
    const float phase = warpPhase(warpTime);
    const int32_t cells = std::clamp(n, 0, MaxGridCells);
    if (cells > 0) {
        const int32_t side = cells + 1;
        const float fn = static_cast<float>(cells);
        for (int32_t p = 0; p <= cells; ++p) {
            for (int32_t q = 0; q <= cells; ++q) {
                GridVertex& v = gridVertices[static_cast<size_t>(p * side + q)];
                const GridTexCoord c = warpedGridTexCoord(p, q, cells, amplitude, mode, warpTime, phase);
                v = {static_cast<float>(p) / fn - 0.5f, 0.0f, static_cast<float>(q) / fn - 0.5f, c.s, c.t};
            }
        }
        // Cell (I, J) has the corners (I, J + 1), (I + 1, J + 1), (I + 1, J), (I, J), cells in I-major order.
        if (gridIndexCells != cells) {
            size_t k = 0;
            for (int32_t i = 0; i < cells; ++i) {
                for (int32_t j = 0; j < cells; ++j) {
                    gridIndices[k++] = static_cast<GLuint>(i * side + j + 1);
                    gridIndices[k++] = static_cast<GLuint>((i + 1) * side + j + 1);
                    gridIndices[k++] = static_cast<GLuint>((i + 1) * side + j);
                    gridIndices[k++] = static_cast<GLuint>(i * side + j);
                }
            }
            gridIndexCells = cells;
        }
        // The same quads as one immediate-mode sequence would give, sent as one array.
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(GridVertex), &gridVertices[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GridVertex), &gridVertices[0].s);
        glDrawElements(GL_QUADS, cells * cells * 4, GL_UNSIGNED_INT, gridIndices.data());
        glPopClientAttrib();
        // Immediate mode would leave the last corner's coordinate current, corner
        // (n - 1, n - 1); later drawing without coordinates samples there.
        const GridVertex& last = gridVertices[static_cast<size_t>((cells - 1) * side + cells - 1)];
        glTexCoord2f(last.s, last.t);
    }
    glPopMatrix();
    glPopMatrix();
    glPopMatrix();
}

} // namespace timeline
