// Scene rendering benchmarks on the headless GL context (llvmpipe here):
//   SceneFrame          a 64-object scene at 1280 x 720 (display-list models,
//                       swaying tubes, one 5000-face .H model with averaged
//                       normals, one nested scene), glFinish'ed every frame;
//   SceneFrameOwnWork   the same frame's work that is ours alone, without GL:
//                       every track evaluation, the tubes' geometry and the
//                       .H interpolation;
//   HModelInterpolate / HModelDraw   .H drawing with averaged normals against
//                       the face count (expected linear).
// bench/scene_attribution.sh splits the real frame's CPU samples between this
// binary and the GL driver's libraries.
#include "models/h_model.h"
#include "models/mesh_building.h"
#include "models/model_drawing.h"
#include "platform/headless_gl.h"
#include "render/frame_state.h"
#include "render/gl_api.h"
#include "render/gl_helpers.h"
#include "scene/scene_data.h"
#include "scene/scene_renderer.h"
#include "tracks/track.h"
#include "assets/manifest.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Used for the context as well as the viewport, so a frame fills the whole surface.
constexpr int FrameWidth = 1280;
constexpr int FrameHeight = 720;
// Shared by every benchmark that draws and kept until the process ends, so display lists compiled
// by one remain valid for the next.
platform::HeadlessGL gl;

// Creates the context on the first call and returns at once after that. The entry points are
// looked up only after the creation succeeded; on failure the callers skip their benchmark or
// exit.
bool ensureContext() {
    if (gl.context) return true;
    if (!platform::createHeadlessGL(gl, FrameWidth, FrameHeight)) return false;
#define DEMOPLAY_LOAD_GL_POINTER(name, type) render::name = reinterpret_cast<type>(platform::lookupGLProcedure(#name));
    DEMOPLAY_GL_ENTRY_POINTS(DEMOPLAY_LOAD_GL_POINTER)
#undef DEMOPLAY_LOAD_GL_POINTER
    return true;
}

void setConstant(tracks::AnimTrack& t, float v) { tracks::resetTrackToConstant(t, v); }

// A wavy sheet of `faces` triangles (rounded up to a whole grid) with two frames, as .H values.
std::vector<float> sheetValues(int faces) {
    // Two triangles per cell, rounded up to a square grid: 5000 faces give 50 x 50 cells and 51 x
    // 51 = 2601 vertices, while 2500 give 36 x 36 cells and so 2592 faces.
    const int cells = static_cast<int>(std::ceil(std::sqrt(faces / 2.0)));
    const int side = cells + 1, vertices = side * side, f = 2 * cells * cells;
    // The values start with the face, vertex and frame counts; then come three corners per face,
    // then the positions of each frame in turn. A reader that goes by these counts depends on that
    // order.
    std::vector<float> v = {static_cast<float>(f), static_cast<float>(vertices), 2.0f};
    // A corner is a vertex index with its u and v. The remainder gives the column and the integer
    // quotient the row: with a side of 51, vertex 52 is column 1, row 1, so u and v are both 0.02.
    auto corner = [&](int i) {
        v.push_back(static_cast<float>(i));
        v.push_back(static_cast<float>(i % side) / cells);
        v.push_back(static_cast<float>(i / side) / cells);
    };
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // The cell is split along the diagonal from a to d, and both triangles wind the same
            // way, so their normals agree when averaged at shared vertices.
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            corner(a), corner(b), corner(d);
            corner(a), corner(d), corner(c);
        }
    // Both frames have the same x and y, from -2 to 2. Only z differs, as the frame number shifts
    // the phase of the sine, so interpolation between the frames has real work to do.
    for (int frame = 0; frame < 2; ++frame)
        for (int i = 0; i < vertices; ++i) {
            const float x = static_cast<float>(i % side) / cells - 0.5f, y = static_cast<float>(i / side) / cells - 0.5f;
            v.push_back(4 * x);
            v.push_back(4 * y);
            v.push_back(0.3f * std::sin(9 * x + frame) * std::cos(7 * y));
        }
    return v;
}

// A display list of a sphere of about `triangles` triangles, as a compiled model.
GLuint sphereList(int triangles) {
    // Truncation makes the sphere a little smaller than asked: 1000 gives 22 rings of 22 segments,
    // 968 triangles. One of the two triangles of each cell at a pole has no area but is still
    // sent.
    const int rings = static_cast<int>(std::sqrt(triangles / 2.0)), segments = rings;
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    // The radius is 1, so the position serves as the normal too. The last column repeats the first
    // one's points with u = 1, which lets the texture close without running backwards.
    auto vertex = [&](int r, int s) {
        const double th = M_PI * r / rings, ph = 2 * M_PI * s / segments;
        const float x = static_cast<float>(std::sin(th) * std::cos(ph)), y = static_cast<float>(std::cos(th)),
                    z = static_cast<float>(std::sin(th) * std::sin(ph));
        glNormal3f(x, y, z);
        glTexCoord2f(static_cast<float>(s) / segments, static_cast<float>(r) / rings);
        glVertex3f(x, y, z);
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            vertex(r, s), vertex(r + 1, s), vertex(r + 1, s + 1);
            vertex(r, s), vertex(r + 1, s + 1), vertex(r, s + 1);
        }
    glEnd();
    glEndList();
    return list;
}

// Scene 0: 64 objects — object 0 nests scene 1, object 1 is the .H model,
// 8 tubes, the rest display-list models; scene 1 holds 8 models of its own.
void buildScene() {
    // The scenes and models are globals used by several benchmarks, so only the first call builds
    // them and the later ones keep what is there.
    static bool built = false;
    if (built) return;
    built = true;
    scene::resetAllScenes();
    scene::sceneCount = 2;
    assets::modelCount = 4;
    // Slots 0 to 2 get spheres of about 1000, 2000 and 3000 triangles; slot 3 is left for the .H
    // model.
    for (int m = 0; m < 3; ++m) {
        auto& slot = models::modelTable.slots[static_cast<size_t>(m)];
        slot.displayList = sphereList(1000 + 1000 * m);
        slot.modelColour = {0.3f * m, 0.5f, 0.8f, 1.0f};
    }
    auto& hSlot = models::modelTable.slots[3];
    hSlot.kind = models::ModelKind::H;
    // The scene's sheet takes .H slot 0. The .H benchmarks below set up slot 1, so they can run
    // before or after without changing this scene.
    hSlot.hSlot = 0;
    const auto values = sheetValues(5000);
    models::setupHModel(0, values, "bench sheet");
    models::hModelCount = 1;

    scene::Scene& s0 = scene::scenes[0];
    s0.objectCount = 64;
    setConstant(s0.viewCameras[0].track(scene::ViewCameraTrack::distance), 30.0f);
    setConstant(s0.viewCameras[0].track(scene::ViewCameraTrack::pitch), 20.0f);
    setConstant(s0.lightCameras[0].track(scene::LightCameraTrack::lightY), 20.0f);
    for (int j = 0; j < 64; ++j) {
        scene::SceneObject& o = s0.objects[static_cast<size_t>(j)];
        // An 8 x 8 grid, 4 apart and centred: column 0 is at -14, column 7 at 14, and the rows
        // follow the same rule along z.
        const float x = static_cast<float>(j % 8) * 4 - 14, z = static_cast<float>(j / 8) * 4 - 14;
        setConstant(o.track(scene::ObjectTrack::posX), x);
        setConstant(o.track(scene::ObjectTrack::posZ), z);
        for (auto c : {scene::ObjectTrack::colorR, scene::ObjectTrack::colorG, scene::ObjectTrack::colorB,
                       scene::ObjectTrack::colorA})
            setConstant(o.track(c), 0.8f);
        // Animated rotation: two keys, so every frame evaluates an interpolation.
        auto& rot = o.track(scene::ObjectTrack::rotY);
        rot.keyCount = 2;
        rot.keyTimes[0] = 0, rot.keyValues[0] = 0, rot.keyTimes[1] = 1, rot.keyValues[1] = 360;
        o.texturing = 0;
        // Objects 0 and 1 are special, then column 2 of each of the eight rows is a tube, which
        // leaves 54 display-list models.
        if (j == 0) {
            o.kind = static_cast<int32_t>(scene::ObjectKind::NestedScene);
            o.model = 1;
            setConstant(o.track(scene::ObjectTrack::nestedScene), 1.0f);
            setConstant(o.track(scene::ObjectTrack::nestedTime), 0.3f);
        } else if (j == 1) {
            o.model = 3;
            o.flatNormals = 0;
            auto& frame = o.track(scene::ObjectTrack::modelFrame);
            // The frame track runs from 0 to 1, so the sheet is blended between its two frames as
            // time advances.
            frame.keyCount = 2;
            frame.keyTimes[0] = 0, frame.keyValues[0] = 0, frame.keyTimes[1] = 1, frame.keyValues[1] = 1;
        } else if (j % 8 == 2) {
            // The side count is the kind plus one: object 2 has kind 5 and so 6 sides. For tubes
            // the model field is no index into the model table but a value handed to buildStalk,
            // so it may exceed the model count.
            o.kind = 3 + j % 5; // 4 to 8 sides
            o.model = j;
            setConstant(o.track(scene::ObjectTrack::scaleX), 0.5f);
            setConstant(o.track(scene::ObjectTrack::scaleY), 3.0f);
            setConstant(o.track(scene::ObjectTrack::shininess), 0.2f);
        } else {
            // The remainder keeps to slots 0 to 2, so object 1 stays the only one that draws the
            // .H sheet.
            o.model = j % 3;
        }
    }
    scene::Scene& s1 = scene::scenes[1];
    s1.objectCount = 8;
    setConstant(s1.viewCameras[0].track(scene::ViewCameraTrack::distance), 10.0f);
    for (int j = 0; j < 8; ++j) {
        scene::SceneObject& o = s1.objects[static_cast<size_t>(j)];
        o.model = j % 3;
        setConstant(o.track(scene::ObjectTrack::posX), static_cast<float>(j) - 4);
    }
}

// Sets the scene, the camera and the matrix anew each time, so a frame does not depend on what the
// previous one left in them.
void renderFrame(float time) {
    glViewport(0, 0, FrameWidth, FrameHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    render::currentScene = 0;
    render::currentCamera = 0;
    scene::renderScene(time, 0);
}

void SceneFrame(benchmark::State& state) {
    if (!ensureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    render::setDefaultLighting();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    buildScene();
    float time = 0.0f;
    for (auto _ : state) {
        renderFrame(time);
        // Without this the loop would time only the queueing of commands; with it each iteration
        // includes the finished picture.
        glFinish();
        time += 0.001f;
    }
    state.counters["objects"] = 64;
}
// Wall-clock time is used because a software renderer may draw on threads of its own, which the
// CPU time of the calling thread would miss.
BENCHMARK(SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's own work without a GL call: what drawObject and renderScene evaluate,
// the tubes' corners and normals, and the .H model's interpolated frame.
void SceneFrameOwnWork(benchmark::State& state) {
    buildScene();
    float time = 0.0f;
    // Throws the finished quads away, so buildStalk still computes the tube but nothing is drawn.
    auto nothing = [](const models::StalkQuad&, void*) {};
    for (auto _ : state) {
        // Collects every track value and goes to DoNotOptimize below, so that the compiler cannot
        // drop the evaluations as unused.
        float sum = 0;
        // Scene 1 is counted once per frame, as only object 0 nests it.
        for (int s = 0; s < 2; ++s) {
            const scene::Scene& sc = scene::scenes[static_cast<size_t>(s)];
            for (const auto& t : sc.viewCameras[0].tracks) sum += tracks::evaluateTrack(t, time);
            for (const auto& t : sc.lightCameras[0].tracks) sum += tracks::evaluateTrack(t, time);
            for (int j = 0; j < sc.objectCount; ++j) {
                const scene::SceneObject& o = sc.objects[static_cast<size_t>(j)];
                for (int k = 0; k < 13; ++k) sum += tracks::evaluateTrack(o.tracks[static_cast<size_t>(k)], time);
                sum += tracks::evaluateTrack(o.tracks[23], time) + tracks::evaluateTrack(o.tracks[24], time);
                // Tracks 10 to 12 and 23 were already evaluated above, so a tube pays for them a
                // second time here.
                if (o.kind > 0) {
                    render::shapeParameter = tracks::evaluateTrack(o.tracks[23], time) * 256;
                    models::buildStalk(tracks::evaluateTrack(o.tracks[10], time),
                                       tracks::evaluateTrack(o.tracks[11], time),
                                       tracks::evaluateTrack(o.tracks[12], time), o.model, o.kind + 1, nothing,
                                       nullptr);
                }
            }
        }
        models::interpolateHModel(models::hModels[0], time, 0);
        benchmark::DoNotOptimize(sum);
        time += 0.001f;
    }
}
BENCHMARK(SceneFrameOwnWork)->Unit(benchmark::kMillisecond);

// Interpolation alone, without GL, so its cost can be set against HModelDraw at the same face
// counts.
void HModelInterpolate(benchmark::State& state) {
    const auto values = sheetValues(static_cast<int>(state.range(0)));
    models::setupHModel(1, values, "bench sheet");
    float t = 0;
    for (auto _ : state) {
        models::interpolateHModel(models::hModels[1], t, 0);
        // Makes the compiler treat the interpolated data as read, so the writes of each iteration
        // have to happen.
        benchmark::ClobberMemory();
        // Climbs in steps of 0.01 to just past 1.5, then starts again at 0, so a long run keeps
        // visiting the range between the two frames.
        t = t > 1.5f ? 0.0f : t + 0.01f;
    }
    // The fit uses the faces really built, not the number asked for: the argument 2500 counts as
    // 2592, which would otherwise bend the line.
    state.SetComplexityN(models::hModels[1].faceCount);
}
BENCHMARK(HModelInterpolate)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// The viewport and the view are set once, outside the timed loop, with the sheet 8 units in front
// of the eye; each iteration clears, draws and waits for GL.
void HModelDraw(benchmark::State& state) {
    if (!ensureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    const auto values = sheetValues(static_cast<int>(state.range(0)));
    models::setupHModel(1, values, "bench sheet");
    glViewport(0, 0, FrameWidth, FrameHeight);
    render::setPerspective(45);
    glLoadIdentity();
    glTranslatef(0, 0, -8);
    float t = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        models::drawHModel(1, t, 0);
        glFinish();
        t = t > 1.5f ? 0.0f : t + 0.01f;
    }
    state.SetComplexityN(models::hModels[1].faceCount);
}
BENCHMARK(HModelDraw)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// "--frames N" draws N frames of the 64-object scene and nothing else, for profilers
// (bench/scene_attribution.sh); anything else runs the benchmarks.
int main(int argc, char** argv) {
    // Needs exactly two arguments. A lone --frames falls through to the benchmark library, which
    // reports it as unrecognised and the program returns 1.
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) {
        if (!ensureContext()) return 1;
        // The same GL state as in SceneFrame, so a profile taken here matches the frames timed
        // there.
        render::setDefaultLighting();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_NORMALIZE);
        buildScene();
        // Text that is no number gives 0, so nothing is drawn and the status is still 0.
        const int frames = std::atoi(argv[2]);
        for (int f = 0; f < frames; ++f) {
            // Computed from the frame number instead of summed up, so rounding errors do not build
            // up over a long profile; frame 1000 is at time 1.
            renderFrame(0.001f * static_cast<float>(f));
            glFinish();
        }
        return 0;
    }
    // Initialize takes out the options it knows, so whatever is left for the next check is an
    // unknown one.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
