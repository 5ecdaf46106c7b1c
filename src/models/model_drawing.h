// models/model_drawing: draws one object's geometry — a model slot (display
// list or .H mesh), the built-in swaying tube, the screen-filling quad or the
// environment box of the six cube-face captures — placed and coloured, in an
// opaque and a blended pass. Keeps no state between calls; it changes the
// random generator (the tube reseeds it) and the active texture unit.
// Depends on render (helpers, per-frame globals, render targets), mesh
// building's model table and the .H models.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>

#include "render/gl_helpers.h"

namespace models {

// The texture one pass binds, looked up by the caller (the manifest texture
// table lives above this module). unit >= 0 is made the active texture unit
// right after the bind, as a render-target reference does.
struct PassTexture {
    GLuint texture = 0;
    int32_t unit = -1;
};

// Draws one object: translate, scale (kind <= 0 except -2), rotate x, y, z; the
// two passes; then the environment box for kind -1. Leaves the matrices as found,
// GL_BLEND off and sphere-map texture coordinate generation off.
void drawModel(int32_t model, float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz,
               const std::array<int32_t, 2>& passMode, const std::array<PassTexture, 2>& passTexture, int32_t kind,
               int32_t flatNormals);

// Calls model slot `model`'s display list, or draws its .H mesh at currentModelFrame.
void callModel(int32_t model, int32_t flatNormals);

// The draw colour: the mean of the model's colour and the object's; alpha the object's.
// Slots outside the table, and slots that are not E3D models, count as black.
std::array<float, 4> drawColour(int32_t model, const std::array<float, 4>& objectColour);

// --- The built-in tube -----------------------------------------------------

// One tube draw never emits more quads than this; longer or finer tubes get
// coarser rings (reported once).
inline constexpr int MaxStalkQuads = 65536;
// Rings cost most (six sway offsets each): a tube has at most this many.
inline constexpr int MaxStalkRings = 16384;

// Rings and angle steps of one tube, bounded.
struct StalkPlan {
    float length = 0.0f;     // L = 32 sx
    float step = 0.0f;       // ring height, 0.25 sz unless the ring bound widened it
    int32_t angleStep = 0;   // a = 360 / sides in whole degrees, at least 1
    int32_t ringLimit = 0;   // rings never exceed this
};
StalkPlan planStalk(float sx, float sz, int32_t sides);

struct StalkQuad {
    render::Vec3 normal;
    std::array<render::Vec3, 4> corner;
    std::array<std::array<float, 2>, 4> texture;
    bool ringStart; // first quad of a ring
};
using StalkQuadSink = void (*)(const StalkQuad& quad, void* context);

// The tube's quads in drawing order (no GL). Reseeds the random generator as the
// drawing does. Returns the number of quads.
int buildStalk(float sx, float sy, float sz, int32_t seed, int32_t sides, StalkQuadSink sink, void* context);

// The tube: tapering rings winding upward, swaying with shapeParameter.
void drawStalk(float sx, float sy, float sz, int32_t seed, int32_t sides);

// Sideways offset of the tube at height fraction x; reseeds, so it depends only
// on x, seed and shapeParameter.
float sway(float x, int32_t seed);

// --- The environment box ---------------------------------------------------

inline constexpr int EnvironmentFaceCells = 10;
inline constexpr int EnvironmentFaceVertices = 4 * EnvironmentFaceCells * EnvironmentFaceCells;

struct EnvironmentVertex {
    render::Vec3 position; // on the unit sphere
    std::array<float, 2> texture;
};
// The corners of one face, in emission order (computed once).
const std::array<EnvironmentVertex, EnvironmentFaceVertices>& environmentFace();

// One face: 10 x 10 quads of the square z = -0.5 pushed out onto the unit sphere.
void drawEnvironmentFace();

} // namespace models
