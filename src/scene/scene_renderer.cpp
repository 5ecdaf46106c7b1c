/*
 * Draws the scene named by render::currentScene through the camera render::currentCamera: light
 * and view first, then its objects, then its emitters from farthest to nearest. An object that
 * shows another scene swaps those two globals and calls the same drawing function again, so scenes
 * nest by recursion. drawingScenes and drawingDepth record the scenes under way, which is how
 * cycles and excessive depth are refused before any state changes. The emitter slots and light
 * arrays are shared by all levels, so the order of steps within a scene matters. The nesting limit
 * comes from the GL modelview stack, which each level uses up.
 */
#include "scene/scene_renderer.h"

#include "assets/manifest.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "scene/object_drawing.h"
#include "scene/particles.h"
#include "tracks/track.h"

#include <GL/gl.h>
#include <algorithm>
#include <bitset>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <utility>

namespace scene {

// Overwritten by each scene before it hands them to GL light 0, so they hold the values of the
// scene begun last.
std::array<float, 4> light0Ambient{0.0f, 0.0f, 0.0f, 1.0f};
std::array<float, 4> light0Diffuse{1.0f, 1.0f, 1.0f, 1.0f};
std::array<float, 4> light0Position{0.0f, 0.0f, 0.0f, 1.0f};

namespace {

// Scenes being drawn, outermost first: a nested scene already among them is a cycle.
std::array<int32_t, MaxNestingDepth + 1> drawingScenes{};
// Entries of drawingScenes in use: already 1 while the outermost scene draws its objects.
int drawingDepth = 0;

// Bad nested-scene objects are reported once per object and kind of fault.
enum class NestFault : int { SceneOutOfRange = 0, Cycle = 1, TooDeep = 2, Count = 3 };
std::array<std::bitset<MaxScenes * MaxSceneObjects>, static_cast<size_t>(NestFault::Count)> reportedNesting;

// Returns true only the first time for this fault and object, then remembers it. The bit index is
// s * MaxSceneObjects + j, so object 3 of scene 2 is bit 131; both must be in range.
bool firstReport(NestFault fault, int s, int j) {
    auto& seen = reportedNesting[static_cast<size_t>(fault)];
    const size_t at = static_cast<size_t>(s * MaxSceneObjects + j);
    if (seen.test(at)) return false;
    seen.set(at);
    return true;
}

template <typename Slot, size_t N>
float eval(const TrackTable<Slot, N>& record, Slot slot, float time) {
    return tracks::evaluateTrack(record.track(slot), time);
}

// The object an emitter of particle kind 1 copies, clamped to the models as the particle pass clamps it.
int32_t copiedObject(int32_t texture) {
    // With no models the upper clamp turns 0 into -1, so callers must check for a negative result.
    int32_t index = texture;
    if (index < 0) index = 0;
    if (index >= assets::modelCount) index = assets::modelCount - 1;
    return index;
}

bool inSceneRange(int32_t s) { return s >= 0 && s < MaxScenes; }
bool inCameraRange(int32_t c) { return c >= 0 && c < MaxCameras; }

// Declared ahead because this function and drawNestedScene call each other.
void renderSceneAtLevel(float time, int keepProjection);

// Object j of scene s shows the scene of its slot 5 through the camera of its slot 4.
void drawNestedScene(const SceneObject& o, int s, int j, float time, int keepProjection) {
    const float px = eval(o, ObjectTrack::posX, time), py = eval(o, ObjectTrack::posY, time),
                pz = eval(o, ObjectTrack::posZ, time);
    const float rx = eval(o, ObjectTrack::rotX, time), ry = eval(o, ObjectTrack::rotY, time),
                rz = eval(o, ObjectTrack::rotZ, time);
    const float sx = eval(o, ObjectTrack::scaleX, time), sy = eval(o, ObjectTrack::scaleY, time),
                sz = eval(o, ObjectTrack::scaleZ, time);
    // The nested scene runs on its own clock, taken from this track; the outer time only serves to
    // evaluate the track.
    const float nestedTime = eval(o, ObjectTrack::nestedTime, time);
    const int32_t nested = render::truncToInt32(eval(o, ObjectTrack::nestedScene, time));
    const int32_t camera = render::truncToInt32(eval(o, ObjectTrack::nestedCamera, time));

    // The model field only validates the reference; the scene drawn comes from the track.
    if (nested < 0 || nested >= sceneCount || nested >= MaxScenes) {
        if (firstReport(NestFault::SceneOutOfRange, s, j))
            std::fprintf(stderr, "scene: scene %d object %d: nested scene %d outside the %d scenes, not drawn\n", s, j,
                         nested, sceneCount);
        return;
    }
    // Only the entries in use are searched. Testing this before the depth reports a loop as a
    // cycle, not as nesting too deep.
    if (std::find(drawingScenes.begin(), drawingScenes.begin() + drawingDepth, nested) !=
        drawingScenes.begin() + drawingDepth) {
        if (firstReport(NestFault::Cycle, s, j))
            std::fprintf(stderr, "scene: scene %d object %d: nested scene %d is already being drawn, not drawn again\n",
                         s, j, nested);
        return;
    }
    // The outermost scene counts as 1, so a limit of 0 refuses every nested scene and a limit of 2
    // allows two levels below the outermost.
    if (drawingDepth > nestingLimit()) {
        if (firstReport(NestFault::TooDeep, s, j))
            std::fprintf(stderr, "scene: scene %d object %d: nested scene %d would nest %d deep, beyond the limit of %d\n",
                         s, j, nested, drawingDepth, nestingLimit());
        return;
    }

    const int32_t savedScene = render::currentScene, savedCamera = render::currentCamera;
    // A pick names the outermost object: what is seen of a nested scene belongs to it.
    const int32_t savedPick = render::pickEnclosingObject;
    // Set only when no enclosing object is recorded yet, so deeper levels keep the outermost
    // index.
    if (render::objectPickPass && savedPick < 0) render::pickEnclosingObject = j;
    render::currentScene = nested;
    render::currentCamera = camera;
    // These pushes and those in renderSceneAtLevel draw on the stack budget that nestingLimitFor
    // divides up. Vertices are rotated about z, y and x, then scaled along the parent's axes, then
    // moved.
    glPushMatrix();
    glTranslatef(px, py, pz);
    glPushMatrix();
    glScalef(sx, sy, sz);
    glRotatef(rx, 1.0f, 0.0f, 0.0f);
    glRotatef(ry, 0.0f, 1.0f, 0.0f);
    glRotatef(rz, 0.0f, 0.0f, 1.0f);
    glPushMatrix();
    renderSceneAtLevel(nestedTime, keepProjection);
    glPopMatrix();
    glPopMatrix();
    glPopMatrix();
    // The outer scene still needs these: evaluateEmitters reads currentScene once the object loop
    // is done.
    render::currentScene = savedScene;
    render::currentCamera = savedCamera;
    render::pickEnclosingObject = savedPick;
}

void renderSceneAtLevel(float time, int keepProjection) {
    const int32_t s = render::currentScene, c = render::currentCamera;
    if (!inSceneRange(s) || !inCameraRange(c)) {
        static bool reportedScene = false, reportedCamera = false;
        // One flag each for scene and camera, so a bad camera is still reported after a bad scene.
        // When both are out of range, the scene is the one named.
        bool& reported = inSceneRange(s) ? reportedCamera : reportedScene;
        if (!reported)
            std::fprintf(stderr, "scene: %s %d is outside 0..%d, nothing drawn\n",
                         inSceneRange(s) ? "camera" : "scene", inSceneRange(s) ? c : s,
                         (inSceneRange(s) ? MaxCameras : MaxScenes) - 1);
        reported = true;
        // The projection is still left as a drawn scene leaves it.
        if (keepProjection != 1) render::setPerspective(40.0f);
        return;
    }
    assert(drawingDepth <= MaxNestingDepth && "nesting stays within the limit");
    // Paired with the decrement at the end; a return added in between would leave the scene marked
    // as being drawn.
    drawingScenes[static_cast<size_t>(drawingDepth++)] = s;
    const Scene& scene = scenes[static_cast<size_t>(s)];

    // Objects that an emitter copies as particles are left out of the object loop. With 5 models,
    // a texture value of 7 hides object 4.
    std::array<bool, MaxSceneObjects> hidden{};
    const int emitterCount = std::clamp(scene.emitterCount, 0, MaxEmitters);
    for (int e = 0; e < emitterCount; ++e) {
        const Emitter& emitter = scene.emitters[static_cast<size_t>(e)];
        if (emitter.particleKind != 1) continue;
        const int32_t j = copiedObject(emitter.texture);
        if (j >= 0 && j < MaxSceneObjects) hidden[static_cast<size_t>(j)] = true;
    }

    glPushMatrix();
    const LightCamera& light = scene.lightCameras[static_cast<size_t>(c)];
    light0Position = {eval(light, LightCameraTrack::lightX, time), eval(light, LightCameraTrack::lightY, time),
                      eval(light, LightCameraTrack::lightZ, time), 1.0f};
    light0Ambient = {eval(light, LightCameraTrack::ambientR, time), eval(light, LightCameraTrack::ambientG, time),
                     eval(light, LightCameraTrack::ambientB, time), 1.0f};
    light0Diffuse = {eval(light, LightCameraTrack::diffuseR, time), eval(light, LightCameraTrack::diffuseG, time),
                     eval(light, LightCameraTrack::diffuseB, time), 1.0f};

    const ViewCamera& view = scene.viewCameras[static_cast<size_t>(c)];
    if (keepProjection != 1) render::setPerspective(45.0f + eval(view, ViewCameraTrack::fovDelta, time));
    const float offsetX = eval(view, ViewCameraTrack::offsetX, time);
    const float offsetY = eval(view, ViewCameraTrack::offsetY, time);
    const float offsetZ = eval(view, ViewCameraTrack::offsetZ, time);
    const float pitch = eval(view, ViewCameraTrack::pitch, time);
    const float yaw = eval(view, ViewCameraTrack::yaw, time);
    const float roll = eval(view, ViewCameraTrack::roll, time);
    const float distance = eval(view, ViewCameraTrack::distance, time);
    // GL applies these to a point in reverse: offset, roll, yaw, pitch, then distance. With
    // offsetX 2 and distance 5, the point (-2, 0, 0) moves to the origin, is unaffected by the
    // rotations and ends 5 units ahead.
    glTranslatef(0.0f, 0.0f, -distance);
    glRotatef(pitch, 1.0f, 0.0f, 0.0f);
    glRotatef(yaw, 0.0f, 1.0f, 0.0f);
    glRotatef(roll, 0.0f, 0.0f, 1.0f);
    // As evaluated, not negated: the eye orbits the point (-offsetX, -offsetY, -offsetZ).
    glTranslatef(offsetX, offsetY, offsetZ);

    glPushMatrix();
    glLightfv(GL_LIGHT0, GL_AMBIENT, light0Ambient.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light0Diffuse.data());
    // Taken through the camera matrix: the light sits in scene coordinates.
    glLightfv(GL_LIGHT0, GL_POSITION, light0Position.data());
    glEnable(GL_LIGHT0);

    // The count is read again on every step.
    for (int j = 0; j < std::min(scene.objectCount, MaxSceneObjects); ++j) {
        if (hidden[static_cast<size_t>(j)]) continue;
        const SceneObject& o = scene.objects[static_cast<size_t>(j)];
        // The model field only decides whether the object nests at all. If it names this scene or
        // one out of range, the object goes to drawObject instead.
        const bool nests = o.kind == static_cast<int32_t>(ObjectKind::NestedScene) && o.model >= 0 &&
                           o.model < sceneCount && o.model != s;
        if (nests)
            drawNestedScene(o, s, j, time, keepProjection);
        else
            drawObject(j, s, time, 0);
    }

    // Must follow the object loop: a nested scene fills the same global slots with its own
    // emitters, and evaluating earlier would leave those here.
    evaluateEmitters(time);
    std::array<float, MaxEmitters> distances{};
    for (int e = 0; e < MaxEmitters; ++e) {
        const auto& p = emitterStates[static_cast<size_t>(e)].position;
        // Measured from the point the eye orbits, not from the eye itself.
        distances[static_cast<size_t>(e)] = render::distance3(-offsetX, -offsetY, -offsetZ, p[0], p[1], p[2]);
    }
    for (const int e : emitterDrawOrder(distances)) {
        const Emitter& emitter = scene.emitters[static_cast<size_t>(e)];
        // Every slot switches depth testing, in use or not.
        if (emitter.depthTest != 0)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        const EmitterState& state = emitterStates[static_cast<size_t>(e)];
        if (!state.active) continue;
        // The rate's sign is dropped here and kept in state.direction. With timeOffset 2, rate
        // -0.5 and time 3 this gives 5000 + 1500 = 6500 ms.
        const int32_t clock = render::truncToInt32(2500.0f * emitter.timeOffset + time * std::fabs(state.rate) * 1000.0f);
        // The sort point is the same orbit point, multiplied by 2500.
        drawEmitter(e, pitch, yaw, roll, clock, -2500.0f * offsetX, -2500.0f * offsetY, -2500.0f * offsetZ, state.size,
                    state.turbulence, state.spin, state.morph, emitter.particleKind, time, s);
    }

    glPopMatrix();
    if (keepProjection != 1) render::setPerspective(40.0f);
    glPopMatrix();
    --drawingDepth;
}

} // namespace

// The division drops any remainder, and a stack too small even for one scene gives 0, not a
// negative limit.
int nestingLimitFor(int stackDepth) {
    const int spare = stackDepth - ModelviewEntriesOfCaller - ModelviewEntriesPerScene - ModelviewEntriesForDrawing;
    return std::clamp(spare / ModelviewEntriesPerNesting, 0, MaxNestingDepth);
}

// Asks GL once and keeps the answer, so the first call needs a current context. The unset mark is
// -1 because 0 is a valid limit.
int nestingLimit() {
    static int limit = -1;
    if (limit < 0) {
        GLint depth = 0;
        glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &depth);
        limit = nestingLimitFor(depth);
    }
    return limit;
}

// Slot indices by descending distance. For three slots at 1, 3 and 2 the swaps give 1, 2, 0. Ties
// need not keep index order: distances 1, 1, 3 give 2, 1, 0, so a stable sort would change which
// of two equal emitters is drawn first. A NaN distance never causes a swap, which a std::sort with
// this comparison could not cope with.
std::array<int, MaxEmitters> emitterDrawOrder(const std::array<float, MaxEmitters>& distance) {
    std::array<int, MaxEmitters> order{};
    for (int i = 0; i < MaxEmitters; ++i) order[static_cast<size_t>(i)] = i;
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t k = i; k < order.size(); ++k)
            if (distance[static_cast<size_t>(order[k])] > distance[static_cast<size_t>(order[i])])
                std::swap(order[i], order[k]);
    return order;
}

// Entry for the outermost scene; the caller sets currentScene and currentCamera first. A
// keepProjection of 1 leaves the projection alone at every level.
void renderScene(float time, int keepProjection) { renderSceneAtLevel(time, keepProjection); }

} // namespace scene
