/*
 * Draws one placed object: drawModel sets up the matrices, mixes the colour and runs an opaque and
 * a blended pass, each handing the shape to a compiled model, a swaying tube or a screen quad.
 * Tubes are computed by buildStalk, which plans the rings, takes its random draws up front and
 * passes finished quads to a sink; drawStalk is the sink that sends them to GL. The environment
 * box is six rotated copies of one cached sphere patch. Models must be built into modelTable
 * beforehand, and tubes reseed the shared random generator, so drawing one changes later draws
 * from it.
 */
#include "models/model_drawing.h"

#include "models/h_model.h"
#include "models/mesh_building.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/numeric.h"
#include "render/random.h"
#include "render/render_targets.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace models {

namespace {

float sinDegrees(float degrees) { return static_cast<float>(std::sin(degrees / render::RadiansPerDegreeDivisor)); }
float cosDegrees(float degrees) { return static_cast<float>(std::cos(degrees / render::RadiansPerDegreeDivisor)); }

// The bind goes to the texture unit active on entry; only then is t.unit selected, and it stays
// active for later calls. A negative unit leaves the selection alone.
void bindPassTexture(const PassTexture& t) {
    glBindTexture(GL_TEXTURE_2D, t.texture);
    if (t.unit >= 0) {
        assert(render::glActiveTexture && "the extension entry points are loaded before anything is drawn");
        render::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + t.unit));
    }
}

// For a tube, `model` is the random seed and the side count is kind + 1, so kind 5 gives six
// sides. Kind -1 draws nothing here; drawModel adds its box after the passes.
void drawShape(int32_t model, int32_t kind, float sx, float sy, float sz, int32_t flatNormals) {
    if (kind == 0)
        callModel(model, flatNormals);
    else if (kind > 0)
        drawStalk(sx, sy, sz, model, render::wrapAdd(kind, 1));
    else if (kind == -2)
        render::drawScreenQuad(0.0f);
}

void bindCubeFace(int index) { glBindTexture(GL_TEXTURE_2D, render::CubeFaceTargets[static_cast<size_t>(index)]); }

// The six cube-face captures on a sphere around the object's origin.
void drawEnvironmentBox() {
    // Lighting, blending and colour are set here and not put back, so the caller sees them
    // changed.
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor3f(1.0f, 1.0f, 1.0f);
    glPushMatrix();
    // The patch from environmentFace looks along -z, so the first face needs no rotation; the half
    // turn about y below puts the second at +z.
    bindCubeFace(1);
    drawEnvironmentFace();
    glPushMatrix();
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    bindCubeFace(5);
    drawEnvironmentFace();
    glPopMatrix();
    glPushMatrix();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    bindCubeFace(4);
    drawEnvironmentFace();
    // Added to the 90 degrees already on the matrix: the first patch lands at +y and this one at
    // -y. The y rotations below place -x and +x the same way.
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    bindCubeFace(3);
    drawEnvironmentFace();
    glPopMatrix();
    glPushMatrix();
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    bindCubeFace(0);
    drawEnvironmentFace();
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    bindCubeFace(2);
    drawEnvironmentFace();
    glPopMatrix();
    glPopMatrix();
}

} // namespace

// Mixes the model colour and the given colour half and half and keeps the given alpha. Red 1.0 in
// the model and 0.4 in c give 0.7.
std::array<float, 4> drawColour(int32_t model, const std::array<float, 4>& c) {
    std::array<float, 3> mc{0.0f, 0.0f, 0.0f};
    // For a tube `model` is a seed: only a slot of the table has a colour.
    if (model >= 0 && model < MaxModels) {
        // Any other model leaves mc black, so the given colour is simply halved: 0.4 becomes 0.2.
        const ModelSlot& slot = modelTable.slots[static_cast<size_t>(model)];
        if (slot.kind == ModelKind::E3D && slot.hSlot < 0) mc = {slot.modelColour[0], slot.modelColour[1], slot.modelColour[2]};
    }
    return {0.5f * mc[0] + 0.5f * c[0], 0.5f * mc[1] + 0.5f * c[1], 0.5f * mc[2] + 0.5f * c[2], c[3]};
}

void drawModel(int32_t model, float px, float py, float pz, float rx, float ry, float rz, float sx, float sy, float sz,
               const std::array<int32_t, 2>& passMode, const std::array<PassTexture, 2>& passTexture, int32_t kind,
               int32_t flatNormals) {
    glPushMatrix();
    glTranslatef(px, py, pz);
    glPushMatrix();
    // Tubes take their sizes as arguments of drawStalk, so scaling here would apply them twice. As
    // the scale precedes the rotations in the matrix, vertices are rotated first and then
    // stretched along the unrotated axes.
    if (kind <= 0 && kind != -2) glScalef(sx, sy, sz);
    glPushMatrix();
    glRotatef(rx, 1.0f, 0.0f, 0.0f);
    glRotatef(ry, 0.0f, 1.0f, 0.0f);
    glRotatef(rz, 0.0f, 0.0f, 1.0f);

    // Read before the passes, because their glColor4fv calls replace the current colour; both
    // passes then use the same mix.
    std::array<float, 4> current{};
    glGetFloatv(GL_CURRENT_COLOR, current.data());
    // A tube without a positive height step would never finish its rings; every
    // tube kind gets the 0.01 that kind 1 is given.
    if (kind > 0 && !(sz > 0.0f)) sz = 0.01f;
    const std::array<float, 4> colour = drawColour(model, current);

    // Pass 0 is opaque and pass 1 blended. A mode other than 1, 2 or 3 draws nothing, but its
    // texture may still be bound.
    for (int i = 0; i < 2; ++i) {
        if (i == 0)
            glDisable(GL_BLEND);
        else
            glEnable(GL_BLEND);
        const int32_t mode = passMode[static_cast<size_t>(i)];
        // Mode 1 draws with whatever texture is bound before this pass binds its own.
        if (mode == 1) {
            glColor4fv(colour.data());
            drawShape(model, kind, sx, sy, sz, flatNormals);
        }
        // Happens in every mode, so a pass 1 in mode 1 can draw with the texture that pass 0 bound
        // here.
        if (render::currentShader == -1) bindPassTexture(passTexture[static_cast<size_t>(i)]);
        if (mode == 2) {
            glColor4fv(colour.data());
            // Texture coordinates now come from the sphere mapping that buildModel set with
            // glTexGeni. Generation stays on until the end of drawModel, so a shape in pass 1 gets
            // it too if pass 0 used mode 2.
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            drawShape(model, kind, sx, sy, sz, flatNormals);
        }
        if (mode == 3) {
            glColor4fv(colour.data());
            drawShape(model, kind, sx, sy, sz, flatNormals);
        }
    }
    if (kind == -1) drawEnvironmentBox();

    glPopMatrix();
    glPopMatrix();
    glPopMatrix();
    glDisable(GL_BLEND);
    if (glIsEnabled(GL_TEXTURE_GEN_S)) glDisable(GL_TEXTURE_GEN_S);
    if (glIsEnabled(GL_TEXTURE_GEN_T)) glDisable(GL_TEXTURE_GEN_T);
}

void callModel(int32_t model, int32_t flatNormals) {
    if (model < 0 || model >= MaxModels) {
        // Reported once per run, since the same object would otherwise print a line on every draw.
        static bool reported = false;
        if (!reported)
            std::fprintf(stderr, "models: an object names model %d, outside 0..%d: drawn as nothing\n", model,
                         MaxModels - 1);
        reported = true;
        return;
    }
    const ModelSlot& slot = modelTable.slots[static_cast<size_t>(model)];
    glPushMatrix();
    // flatNormals matters only to the .H branch; a display list has its normals compiled in. An
    // empty list name or an hSlot at or beyond hModelCount draws nothing.
    if (slot.hSlot < 0) {
        if (slot.displayList != 0) glCallList(slot.displayList);
    } else if (slot.hSlot < hModelCount) {
        drawHModel(slot.hSlot, render::currentModelFrame, flatNormals);
    }
    glPopMatrix();
}

// --- The built-in tube -----------------------------------------------------

StalkPlan planStalk(float sx, float sz, int32_t sides) {
    StalkPlan plan;
    plan.length = 32.0f * sx;
    plan.step = 0.25f * sz;
    // Whole degrees only: 7 sides give 360 / 7 = 51. The step is 0 for more than 360 sides or for
    // none, which the next test turns into 1.
    plan.angleStep = sides > 0 ? 360 / sides : 0;
    if (plan.angleStep < 1) {
        static bool reported = false;
        if (!reported)
            std::fprintf(stderr, "models: a tube of %d sides has no whole-degree angle step: drawn with 360 sides\n",
                         sides);
        reported = true;
        plan.angleStep = 1;
    }
    // Rounded up to match the angle loop in buildStalk. A step of 51 needs 8 quads (360, 309, ...
    // 54, 3), not 7.
    const int32_t stepsPerRing = (360 + plan.angleStep - 1) / plan.angleStep;
    plan.ringLimit = std::clamp(MaxStalkQuads / stepsPerRing, 1, MaxStalkRings);
    // The 0.05 is the height at which buildStalk starts its rings; the two must stay equal for the
    // ring count to hold.
    const float span = plan.length - 0.05f;
    if (span > 0.0f) {
        const double rings = std::ceil(static_cast<double>(span) / static_cast<double>(plan.step));
        // Written as a negated comparison so that NaN also counts as too many; a step of 0 gives
        // infinity and ends here as well.
        if (!(rings <= plan.ringLimit)) {
            static bool reported = false;
            if (!reported)
                std::fprintf(stderr,
                             "models: a tube of length %g with rings %g apart needs %.0f rings: drawn with %d\n",
                             static_cast<double>(plan.length), static_cast<double>(plan.step), rings,
                             plan.ringLimit);
            reported = true;
            // Spreads the allowed rings over the full length instead of cutting the tube short: a
            // span of 31.95 with a limit of 100 gives steps of 0.3195.
            plan.step = span / static_cast<float>(plan.ringLimit);
        }
    }
    return plan;
}

namespace {

// What one sway draws from the generator after reseeding depends only on its
// seed; the height enters only the cosines. A tube reuses the draws of its
// three seeds for every ring.
struct SwayTerms {
    int growCount = 0;
    std::array<float, 10> growA{}, growB{}; // randomFloat(10) < 10 ends the first loop by c = 10
    int shrinkCount = 0;
    std::array<float, 2> shrinkA{}, shrinkB{}; // randomFloat(2) < 2 ends the second by c = 2
    float frequency = 0.0f; // sin(C T) 20 + 70
    float t = 0.0f;
    uint32_t stateAfter = 0; // the generator after the draws
};

// Takes the draws in a fixed order; adding, removing or swapping one changes the shape of every
// tube and the generator state left behind.
SwayTerms swayTerms(int32_t s, float t) {
    SwayTerms terms;
    terms.t = t;
    // The callers' factors multiply with this one: for tube seed 2, swayX passes s = -6 and the
    // generator is seeded with 18.
    render::seedRandom(static_cast<uint32_t>(render::wrapMul(-3, s)));
    // Each test draws a new number, so the number of terms is itself random and a pass through the
    // loop uses three draws.
    while (render::randomFloat(10.0f) > static_cast<float>(terms.growCount)) {
        terms.growA[static_cast<size_t>(terms.growCount)] = render::randomFloat(512.0f);
        terms.growB[static_cast<size_t>(terms.growCount)] = render::randomFloat(2.0f);
        ++terms.growCount;
    }
    while (render::randomFloat(2.0f) > static_cast<float>(terms.shrinkCount)) {
        terms.shrinkA[static_cast<size_t>(terms.shrinkCount)] = render::randomFloat(512.0f);
        terms.shrinkB[static_cast<size_t>(terms.shrinkCount)] = render::randomFloat(2.0f);
        ++terms.shrinkCount;
    }
    const float k = render::randomFloat(2.0f);
    terms.frequency = sinDegrees(k * t) * 20.0f + 70.0f;
    terms.stateAfter = render::randomState();
    return terms;
}

// Adds the first group of cosines to 2 and multiplies by the second, so the amplitude stays within
// 12 either way. At x = 0 the sine is 0, so there is no sway at height 0.
float swayAt(const SwayTerms& terms, float x) {
    float acc = 2.0f;
    for (int i = 0; i < terms.growCount; ++i)
        acc += cosDegrees((terms.growA[static_cast<size_t>(i)] + 45.0f) * -x * 20.0f +
                          terms.growB[static_cast<size_t>(i)] * terms.t);
    for (int i = 0; i < terms.shrinkCount; ++i)
        acc *= cosDegrees((45.0f - terms.shrinkA[static_cast<size_t>(i)]) * x * 20.0f +
                          terms.shrinkB[static_cast<size_t>(i)] * terms.t);
    return sinDegrees(terms.frequency * x) * acc;
}

} // namespace

float sway(float x, int32_t s) { return swayAt(swayTerms(s, render::shapeParameter), x); }

// Sends the quads to `sink` ring by ring from the bottom up and returns how many there were. The
// plan caps the rings, so the loop ends even when adding `step` no longer changes h.
int buildStalk(float sx, float sy, float sz, int32_t seed, int32_t sides, StalkQuadSink sink, void* context) {
    const StalkPlan plan = planStalk(sx, sz, sides);
    const float length = plan.length, step = plan.step;
    const int32_t a = plan.angleStep;
    render::seedRandom(static_cast<uint32_t>(render::wrapMul(3, seed)));
    // Saved now because the three swayTerms calls below reseed the generator.
    const uint32_t seededState = render::randomState();
    const float t = render::shapeParameter;
    const SwayTerms swayX = swayTerms(render::wrapMul(-3, seed), t), swayY = swayTerms(render::wrapMul(-2, seed), t),
                    swayZ = swayTerms(render::wrapMul(-8, seed), t);
    // Sines and cosines of the ring's angles, the same for every ring.
    std::array<float, 362> angleSin{}, angleCos{};
    {
        int n = 0;
        // Starts one step beyond 360 so that each quad can use entries n and n - 1. A step of 60
        // fills 7 entries (420, 360, ... 60), and the smallest step, 1, fills 361, within the 362
        // available.
        for (int32_t theta = 360 + a; theta > 0 && n < 362; theta -= a, ++n) {
            angleSin[static_cast<size_t>(n)] = sinDegrees(static_cast<float>(theta));
            angleCos[static_cast<size_t>(n)] = cosDegrees(static_cast<float>(theta));
        }
    }
    int quads = 0;
    int rings = 0;
    for (float h = 0.05f; h < length && rings < plan.ringLimit; h += step, ++rings) {
        // The radius falls in a straight line from 0.3 sy at height 0 to 0 at the full length;
        // halfway up it is 0.15 sy.
        const float r1 = ((length - h) * 3.0f / length) * 0.1f * sy;
        // Each ring reaches down to the height of the one before, which closes the tube. The first
        // starts below 0: with a step of 0.25 it spans -0.2 to 0.05.
        const float h2 = h - step;
        const float r2 = ((length - h2) * 3.0f / length) * 0.1f * sy;
        const float t1 = h / 32.0f, t2 = h2 / 32.0f, h3 = h + step;
        // The offsets depend on the height only (every sway reseeds).
        const render::Vec3 lower{swayAt(swayX, t2), swayAt(swayY, t2) + 16.0f * t2, swayAt(swayZ, t2)};
        // The centre rises 16 units per 32 of height, so a tube of length 32 stands about 16 high,
        // plus the sway in y.
        const render::Vec3 upper{swayAt(swayX, t1), swayAt(swayY, t1) + 16.0f * t1, swayAt(swayZ, t1)};
        // Angle n of the ring is 360 - (n - 1) a: entry 0 is 360 + a, the "next" angle of the first quad.
        auto point = [&](const render::Vec3& centre, float r, int n) {
            return render::Vec3{r * angleSin[static_cast<size_t>(n)] + centre[0], centre[1],
                                r * angleCos[static_cast<size_t>(n)] + centre[2]};
        };
        StalkQuad quad{};
        quad.ringStart = true;
        int n = 1;
        for (int32_t theta = 360; theta > 0; theta -= a, ++n) {
            const float th = static_cast<float>(theta), next = static_cast<float>(theta + a);
            quad.corner = {point(upper, r1, n), point(lower, r2, n), point(lower, r2, n - 1), point(upper, r1, n - 1)};
            // One unnormalised normal for the whole quad, taken from three of its corners.
            quad.normal = faceNormal(quad.corner[0], quad.corner[1], quad.corner[2]);
            quad.texture = {{{next / 360.0f, h3 / 10.0f}, {next / 360.0f, h / 10.0f}, {th / 360.0f, h / 10.0f},
                             {th / 360.0f, h3 / 10.0f}}};
            sink(quad, context);
            // Only the first quad of a ring carries the mark; drawStalk opens a new GL_QUADS batch
            // on it.
            quad.ringStart = false;
            ++quads;
        }
    }
    // The generator ends as after the last corner's sway (seed -8 seed), or as
    // seeded when no ring was drawn.
    render::setRandomState(rings > 0 ? swayZ.stateAfter : seededState);
    return quads;
}

void drawStalk(float sx, float sy, float sz, int32_t seed, int32_t sides) {
    glPushMatrix();
    bool open = false;
    // Captures nothing, so it can be passed as a plain function; the flag for an open batch
    // travels through `context` instead.
    auto emit = [](const StalkQuad& q, void* context) {
        bool& begun = *static_cast<bool*>(context);
        if (q.ringStart) {
            if (begun) glEnd();
            glBegin(GL_QUADS);
            begun = true;
        }
        glNormal3fv(q.normal.data());
        for (size_t k = 0; k < 4; ++k) {
            glTexCoord2fv(q.texture[k].data());
            glVertex3fv(q.corner[k].data());
        }
    };
    buildStalk(sx, sy, sz, seed, sides, emit, &open);
    // A tube without quads never called glBegin, and a lone glEnd would be a GL error.
    if (open) glEnd();
    glPopMatrix();
}

// --- The environment box ---------------------------------------------------

const std::array<EnvironmentVertex, EnvironmentFaceVertices>& environmentFace() {
    // Built on the first call and shared by all later ones, so callers must not expect it to
    // change.
    static const std::array<EnvironmentVertex, EnvironmentFaceVertices> face = [] {
        std::array<EnvironmentVertex, EnvironmentFaceVertices> out{};
        size_t n = 0;
        for (int i = 0; i < EnvironmentFaceCells; ++i) {
            for (int j = 0; j < EnvironmentFaceCells; ++j) {
                // Cells are 0.1 wide starting at -0.5, so the patch spans the whole cube face only
                // while EnvironmentFaceCells is 10.
                const float x0 = -0.5f + 0.1f * static_cast<float>(i), y0 = -0.5f + 0.1f * static_cast<float>(j);
                const float x1 = x0 + 0.1f, y1 = y0 + 0.1f;
                const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
                for (const auto& c : corners) {
                    render::Vec3 p{c[0], c[1], -0.5f};
                    // Moves the point from the flat face out to the unit sphere, which gives the
                    // box its round shape.
                    render::scaleToLength(p, 1.0f);
                    // The texture position comes from the flat point, not the projected one. It is
                    // pulled slightly inwards, from 0..1 to about 0.001..0.996, so no corner
                    // samples the very edge of the capture.
                    out[n++] = {p, {(c[0] + 0.5f + 0.001f) * 0.995f, (c[1] + 0.5f + 0.001f) * 0.995f}};
                }
            }
        }
        return out;
    }();
    return face;
}

// Draws only the patch itself; the caller binds the texture and sets the rotation first.
void drawEnvironmentFace() {
    glBegin(GL_QUADS);
    for (const auto& v : environmentFace()) {
        glTexCoord2fv(v.texture.data());
        glVertex3fv(v.position.data());
    }
    glEnd();
}

} // namespace models
