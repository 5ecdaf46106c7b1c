// timeline/clip_renderer: one clip of the timeline, by kind.
//
// Sections: reports / numbers / copies / the passes of other modules / kinds / renderClip.
#include "timeline/clip_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "models/model_drawing.h"
#include "postfx/captures.h"
#include "postfx/occlusion_passes.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "render/render_targets.h"
#include "scene/scene_renderer.h"
#include "timeline/clip_effects.h"
#include "timeline/project_file.h"

namespace timeline {

// Only the first recordedClipCount entries are current. Clearing resets the count and leaves the
// old entries in place, so a reader must stop at the count.
std::array<RecordedClip, MaxRecordedClips> recordedClips;
int32_t recordedClipCount = 0;

void clearRecordedClips() { recordedClipCount = 0; }

namespace {

// ---- Reports ----------------------------------------------------------------

// A clip reports each kind of problem once, not every frame it is active.
enum class ClipProblem : int32_t { OutputTarget, TextureSelector, BlendIndex, LayerCount, WarpMode, LogicOp };
// The pair is the key that reportOnce compares: one clip can report several different problems,
// and two clips can each report the same one.
struct ReportedProblem {
    int32_t clipIndex;
    ClipProblem problem;
};
inline constexpr int MaxReportedProblems = 256;
std::array<ReportedProblem, MaxReportedProblems> reportedProblems;
int32_t reportedProblemCount = 0;
// Set when a report finds the table full, so that the closing notice is printed a single time
// until resetClipReports clears the flag.
bool reportsExhausted = false;

// Looks the pair up before formatting anything, so a problem that recurs every frame costs one
// scan of at most 256 entries. clipIndex must be a valid index of demoProject.clips, because the
// clip's kind is read for the message; renderClip checks it before it runs a kind. The attribute
// makes the compiler check the variable arguments against parameter 3, the format.
[[gnu::format(printf, 3, 4)]] void reportOnce(int32_t clipIndex, ClipProblem problem, const char* format, ...) {
    for (int32_t i = 0; i < reportedProblemCount; ++i) {
        const ReportedProblem& r = reportedProblems[static_cast<size_t>(i)];
        if (r.clipIndex == clipIndex && r.problem == problem) return;
    }
    // A full table cannot remember a new pair, so printing it would print it again each frame. One
    // notice stands for the rest.
    if (reportedProblemCount == MaxReportedProblems) {
        if (!reportsExhausted) std::fprintf(stderr, "timeline: more clip problems, not reported\n");
        reportsExhausted = true;
        return;
    }
    reportedProblems[static_cast<size_t>(reportedProblemCount++)] = {clipIndex, problem};
    const int32_t kind = demoProject.clips[static_cast<size_t>(clipIndex)].clipKind;
    const char* name = clipKindName(kind);
    char text[256];
    va_list args;
    va_start(args, format);
    // Text longer than 255 characters is cut to fit the buffer, terminator included.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "timeline: clip %d (%s): %s\n", clipIndex, name ? name : "?", text);
}

void (*quitHandler)() = [] { std::exit(0); };

int32_t screenW() { return static_cast<int32_t>(render::screenWidth); }
int32_t screenH() { return static_cast<int32_t>(render::screenHeight); }

void setViewport(const Viewport& v) { glViewport(v.x, v.y, v.width, v.height); }
void setWholeWindow() { glViewport(0, 0, screenW(), screenH()); }
constexpr Viewport Corner{0, 0, CornerSize, CornerSize};

} // namespace

// Null restores the default, so the pointer always holds a function and renderClip can call it
// unchecked. A handler may return; renderClip then finishes normally.
void setQuitHandler(void (*handler)()) { quitHandler = handler ? handler : [] { std::exit(0); }; }

void resetClipReports() {
    reportedProblemCount = 0;
    reportsExhausted = false;
}

// ---- Numbers ----------------------------------------------------------------

Viewport letterboxFor(int32_t width, int32_t height) {
    // The height follows from the width alone. A 1920 x 1200 window gives 17280 / 16 = 1080 rows
    // from y = 60; a 2560 x 1080 window gives 1440 rows from y = -180, which is why
    // copyIntoTexture has to clip.
    const int32_t bandHeight = render::wrapMul(width, 9) / 16;
    return {0, render::wrapSub(height, bandHeight) / 2, width, bandHeight};
}

Viewport letterbox() { return letterboxFor(screenW(), screenH()); }

// Decides viewport and copy together, before drawing, so applyOutputViewport and copyOutput act on
// the same plan. -1 means draw into the letterbox without a copy, 0 the corner with a copy, and a
// positive value the letterbox with a copy into that target.
OutputPlan outputPlanFor(float value, bool keepViewportForOtherNegatives) {
    if (value == -1.0f) return {OutputViewport::Letterbox, -1, false, false};
    if (value == 0.0f) return {OutputViewport::Corner, 0, true, false};
    if (value > 0.0f) {
        // Tested on the float, before truncation, so infinity and very large values end here and
        // are not converted to an index.
        if (!(value < static_cast<float>(render::RenderTargetCount))) return {OutputViewport::Letterbox, -1, false, true};
        // Fractions are dropped: 2.7 copies into target 2. A value between 0 and 1 also selects
        // target 0, but with the letterbox as its source instead of the corner.
        return {OutputViewport::Letterbox, render::truncToInt32(value), false, false};
    }
    // Other negative values (and NaN, which compares as nothing).
    return {keepViewportForOtherNegatives ? OutputViewport::AsFound : OutputViewport::Letterbox, -1, false, false};
}

// GL_CLEAR is 5376 and GL_SET is 5391, so the sum is itself the GL constant: p0 = 0 gives 5377
// (GL_AND) and p0 = 14 gives 5391. Zero can stand for "none" because it lies outside that range.
uint32_t logicOpFor(float p0) {
    const float sum = 5376.0f + p0 + 1.0f;
    const int32_t code = render::truncToInt32(sum);
    return code >= GL_CLEAR && code <= GL_SET ? static_cast<uint32_t>(code) : 0u;
}

bool colorMaskFlag(float value) { return (render::truncToInt32(value) & 0xff) != 0; }

// The choice is made after truncation, so 0.5 selects both buffers just as 0 does. Values such as
// 3 or -1 select none.
uint32_t clearBuffersFor(float p0) {
    switch (render::truncToInt32(p0)) {
    case 0: return GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    case 1: return GL_COLOR_BUFFER_BIT;
    case 2: return GL_DEPTH_BUFFER_BIT;
    default: return 0;
    }
}

// ---- Copies -----------------------------------------------------------------

void copyIntoTexture(uint32_t texture, const Viewport& source) {
    // The binding is made before the size check and is left in place, so texture stays bound after
    // the call, even when the rectangle is empty and its image is kept as it was.
    glBindTexture(GL_TEXTURE_2D, texture);
    if (source.width <= 0 || source.height <= 0) return;
    const int32_t x0 = std::max(source.x, 0), y0 = std::max(source.y, 0);
    const int32_t x1 = std::min(source.x + source.width, screenW());
    const int32_t y1 = std::min(source.y + source.height, screenH());
    // When clipping changed nothing, the rectangle lies wholly inside the window and one plain
    // copy is enough.
    if (x0 == source.x && y0 == source.y && x1 == source.x + source.width && y1 == source.y + source.height) {
        render::copyFrameToTexture(source.x, source.y, source.width, source.height);
        return;
    }
    // Pixels outside the window are undefined: define the image, copy what lies
    // inside and make the rest black. The strip buffer only grows, so a wide
    // screen allocates once.
    static std::vector<uint8_t> blackPixels;
    // A null pointer allocates the image with undefined contents, so the strips and the copy below
    // must together cover every pixel.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, source.width, source.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const auto black = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        if (w <= 0 || h <= 0) return;
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        // Added elements are zero and nothing writes to the buffer afterwards, so one buffer
        // serves strips of any shape; each upload reads just its first w * h * 4 bytes.
        if (blackPixels.size() < bytes) blackPixels.resize(bytes, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, blackPixels.data());
    };
    // From here on, positions are relative to the texture. For a 2560 x 1080 window the letterbox
    // starts at y = -180 and is 1440 high: insideY is 180, insideH is 1080, and the black strips
    // are rows 0 to 179 and 1260 to 1439. The side strips have zero width and are skipped.
    const int32_t insideX = x0 - source.x, insideY = y0 - source.y;
    const int32_t insideW = std::max(x1 - x0, 0), insideH = std::max(y1 - y0, 0);
    // With no overlap there is nothing to copy, and the strip sizes below would not describe the
    // image, so it is filled with black in one upload.
    if (insideW == 0 || insideH == 0) {
        black(0, 0, source.width, source.height);
        return;
    }
    black(0, 0, source.width, insideY);
    black(0, insideY + insideH, source.width, source.height - insideY - insideH);
    black(0, insideY, insideX, insideH);
    black(insideX + insideW, insideY, source.width - insideX - insideW, insideH);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, insideX, insideY, x0, y0, insideW, insideH);
}

namespace {

// Must run after the clip has drawn, since it reads the pixels back from the frame buffer. The
// copied rectangle comes from the plan, not from the current GL viewport.
void copyOutput(const OutputPlan& plan, const Viewport& box) {
    if (plan.copyTarget < 0) return;
    copyIntoTexture(render::renderTargets[static_cast<size_t>(plan.copyTarget)], plan.copyCorner ? Corner : box);
}

// AsFound matches neither branch, so the viewport set earlier stays in force.
void applyOutputViewport(const OutputPlan& plan, const Viewport& box) {
    if (plan.viewport == OutputViewport::Corner) setViewport(Corner);
    else if (plan.viewport == OutputViewport::Letterbox) setViewport(box);
}

void reportTarget(int32_t clipIndex, const OutputPlan& plan, float value) {
    if (plan.namesNoTarget)
        reportOnce(clipIndex, ClipProblem::OutputTarget,
                   "outputTarget %g names no render target (0..%d), drawn but not copied", static_cast<double>(value),
                   render::RenderTargetCount - 1);
}

// ---- The passes of other modules ---------------------------------------------
// The face captures and the occlusion passes belong to the post-processing
// module; this is the one place that calls them.

void captureFacesFor(bool withBack, float sceneTime) {
    if (withBack) postfx::captureFaces(render::CubeFaceTargets, true, sceneTime);
    else postfx::captureFaces(render::HemicubeFaceTargets, false, sceneTime);
}

void renderOccludedSceneFor(float sceneTime, const Clip& clip) {
    // The settings are taken from the clip's full parameter array, the same one that holds the
    // scene, camera, times and output target read by occludedScene.
    const std::array<float, MaxClipParams> params = clip.params.all();
    postfx::renderOccludedScene(sceneTime, postfx::occlusionSettingsFrom(params));
}

// ---- Kinds ------------------------------------------------------------------

int32_t intParam(const Clip& clip, int i) { return render::truncToInt32(clip.params[static_cast<size_t>(i)]); }

} // namespace

void drawFisheye() {
    const auto face = [](int i) { glBindTexture(GL_TEXTURE_2D, render::HemicubeFaceTargets[static_cast<size_t>(i)]); };
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, -1.1f);
    face(1);
    models::drawEnvironmentFace();
    // Each inner push and pop pair returns to the translated, unrotated position, so the turns
    // about y do not build on those about x.
    glPushMatrix();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    face(4);
    models::drawEnvironmentFace();
    // Rotations accumulate: 180 on top of 90 puts this face at 270 degrees, opposite the previous
    // one. The pair about y works the same way.
    glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
    face(3);
    models::drawEnvironmentFace();
    glPopMatrix();
    glPushMatrix();
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    face(0);
    models::drawEnvironmentFace();
    glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
    face(2);
    models::drawEnvironmentFace();
    glPopMatrix();
    glPopMatrix();
}

namespace {

// Parameters: 0 scene, 1 camera, 2 and 3 start and end time, 4 fog switch, 5 to 9 fog, 10 output
// target, 11 drawing mode, 12 aoMode. A mode other than 0, 1 or 2 renders nothing, yet the copy at
// the end still takes what the frame buffer holds.
void sceneView(const Clip& clip, float progress, int32_t clipIndex, const Viewport& box) {
    const auto& p = clip.params;
    const OutputPlan plan = outputPlanFor(p[10], true);
    reportTarget(clipIndex, plan, p[10]);
    applyOutputViewport(plan, box);
    render::aoMode = intParam(clip, 12);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    glLoadIdentity();
    // renderScene is given a time but no scene or camera, so the selection travels through these
    // globals and has to be set before any pass starts.
    render::currentScene = intParam(clip, 0);
    render::currentCamera = intParam(clip, 1);
    const float sceneTime = lerp(p[2], p[3], progress);
    // P8 is both the fog colour's alpha and the fog start.
    const GLfloat fogColour[4] = {p[5], p[6], p[7], p[8]};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fogColour);
    glFogf(GL_FOG_DENSITY, 0.35f);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glFogf(GL_FOG_START, p[8]);
    glFogf(GL_FOG_END, p[9]);
    // Only exactly 1 turns fog on. There is no disabling branch because renderClip has already
    // switched fog off.
    if (p[4] == 1.0f) glEnable(GL_FOG);
    const float mode = p[11];
    if (mode == 2.0f) {
        captureFacesFor(true, sceneTime);
        render::setPerspective(40.0f);
    } else if (mode == 1.0f) {
        captureFacesFor(false, sceneTime);
        render::setPerspective(60.0f);
        // The viewport is set again after the captures and before the picture is drawn. A negative
        // p[10] other than -1 gets the letterbox here, although the plan leaves the viewport as
        // found in the other modes.
        setViewport(p[10] == 0.0f ? Corner : box);
        drawFisheye();
        render::setPerspective(40.0f);
    } else if (mode == 0.0f) {
        scene::renderScene(sceneTime, 0);
    }
    glPopMatrix();
    copyOutput(plan, box);
    setWholeWindow();
}

// Shared by both layer kinds. Parameters 0 to 11 mean the same in each; the warp kind adds an
// animated pair at 12 and 13, which moves the texture selector from 12 to 14 and the output target
// from 13 to 17.
void layerEffect(const Clip& clip, float progress, int32_t clipIndex, const Viewport& box, bool warp) {
    const auto& p = clip.params;
    // Animated values sit in neighbouring slots, start then end. With p[0] = 2, p[1] = 6 and
    // progress 0.25, lerpOf(0) is 3.
    const auto lerpOf = [&](int a) { return lerp(p[static_cast<size_t>(a)], p[static_cast<size_t>(a + 1)], progress); };
    const int targetParam = warp ? 17 : 13;
    const int32_t selector = intParam(clip, warp ? 14 : 12);
    const float target = p[static_cast<size_t>(targetParam)];
    const OutputPlan plan = outputPlanFor(target, false);
    reportTarget(clipIndex, plan, target);
    // Going through an integer drops the fraction, so 3.9 layers count as 3.
    const float layerCount = static_cast<float>(intParam(clip, 2));
    const int32_t source = intParam(clip, 10), destination = intParam(clip, 11);
    // This switch only reports. The drawing function below is still called with the same
    // arguments, and the output copy still takes place.
    switch (checkEffectArguments(source, destination, selector)) {
    case EffectProblem::TextureSelector:
        reportOnce(clipIndex, ClipProblem::TextureSelector, "texture selector %d names no texture, nothing drawn",
                   selector);
        break;
    case EffectProblem::BlendIndex:
        reportOnce(clipIndex, ClipProblem::BlendIndex, "blend indices %d, %d: each must be 0..%d, nothing drawn",
                   source, destination, scene::BlendFactorCount - 1);
        break;
    case EffectProblem::None: break;
    }
    if (layerCount > static_cast<float>(MaxEffectLayers))
        reportOnce(clipIndex, ClipProblem::LayerCount, "%d layers, the first %d drawn", intParam(clip, 2),
                   MaxEffectLayers);
    if (warp && intParam(clip, 5) == 3)
        reportOnce(clipIndex, ClipProblem::WarpMode, "warp mode 3 has no warp of its own, drawn unwarped");

    setViewport(box);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Overrides the letterbox set just above when the target is 0. The plan was made with false,
    // so AsFound cannot occur here.
    applyOutputViewport(plan, box);
    if (warp) {
        drawWarpLayers(lerpOf(0), layerCount, lerpOf(3), intParam(clip, 5), lerpOf(6), lerpOf(8), source, destination,
                       lerpOf(12), selector, p[15], intParam(clip, 16));
    } else {
        drawLayerStack(lerpOf(0), layerCount, lerpOf(3), intParam(clip, 5), lerpOf(6), lerpOf(8), source, destination,
                       selector);
    }
    render::setPerspective(40.0f);
    setWholeWindow();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    copyOutput(plan, box);
}

// glClear ignores the viewport, so the whole window is cleared, bars included. It does obey the
// colour mask, so a mask set by an earlier clip limits which channels change.
void clearClip(const Clip& clip) {
    const auto& p = clip.params;
    glClearColor(p[1], p[2], p[3], 0.0f);
    const uint32_t buffers = clearBuffersFor(p[0]);
    if (buffers & GL_COLOR_BUFFER_BIT) glClear(GL_COLOR_BUFFER_BIT);
    if (buffers & GL_DEPTH_BUFFER_BIT) glClear(GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void logicOpClip(const Clip& clip, int32_t clipIndex) {
    const float p0 = clip.params[0];
    const uint32_t operation = logicOpFor(p0);
    if (operation == 0) {
        reportOnce(clipIndex, ClipProblem::LogicOp, "logic operation %g names none (0..14), nothing changed",
                   static_cast<double>(p0));
        return;
    }
    // The operation is set for any valid p0, but enabled only above 0: p0 = 0 selects GL_AND
    // without switching logic operations on.
    if (p0 > 0.0f) glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(operation);
}

// Follows the same steps as sceneView with the output target in parameter 4: plan, viewport, scene
// selection, drawing, copy, whole window. The matrix is pushed before it is reset, so the caller's
// matrix returns afterwards.
void occludedScene(const Clip& clip, float progress, int32_t clipIndex, const Viewport& box) {
    const auto& p = clip.params;
    const OutputPlan plan = outputPlanFor(p[4], true);
    reportTarget(clipIndex, plan, p[4]);
    applyOutputViewport(plan, box);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    glLoadIdentity();
    render::currentScene = intParam(clip, 0);
    render::currentCamera = intParam(clip, 1);
    glDisable(GL_FOG);
    renderOccludedSceneFor(lerp(p[2], p[3], progress), clip);
    glPopMatrix();
    copyOutput(plan, box);
    setWholeWindow();
}

} // namespace

// ---- renderClip -------------------------------------------------------------

void renderClip(float progress, int32_t clipIndex) {
    // Recorded before the index check, so a rejected index appears in the log too. Once the log is
    // full, clips are still drawn but no longer recorded.
    if (recordedClipCount < MaxRecordedClips) recordedClips[static_cast<size_t>(recordedClipCount++)] = {clipIndex, progress};
    assert(clipIndex >= 0 && clipIndex < demoProject.clipCount && "the timeline passes clips of the table");
    // The assert disappears in builds with NDEBUG; this test then keeps a bad index away from the
    // clip table.
    if (clipIndex < 0 || clipIndex >= demoProject.clipCount) return;
    const Clip& clip = demoProject.clips[static_cast<size_t>(clipIndex)];
    // Fog left on by an earlier scene clip would otherwise tint this one. sceneView turns it on
    // again when its own parameter asks for it.
    glDisable(GL_FOG);
    const Viewport box = letterbox();
    switch (static_cast<ClipKind>(clip.clipKind)) {
    case ClipKind::SceneView: sceneView(clip, progress, clipIndex, box); break;
    case ClipKind::NoOp: break;
    case ClipKind::LayerStack: layerEffect(clip, progress, clipIndex, box, false); break;
    case ClipKind::Quit: quitHandler(); break;
    case ClipKind::WarpLayers: layerEffect(clip, progress, clipIndex, box, true); break;
    case ClipKind::Clear: clearClip(clip); break;
    case ClipKind::ColorMask:
        // The mask stays in force for later clips and for glClear.
        glColorMask(colorMaskFlag(clip.params[0]), colorMaskFlag(clip.params[1]), colorMaskFlag(clip.params[2]),
                    colorMaskFlag(clip.params[3]));
        break;
    case ClipKind::LogicOp: logicOpClip(clip, clipIndex); break;
    case ClipKind::CopyScreen:
        // Accepts targets 1 and 2 only, and the range test also rejects NaN. A value such as 1.5
        // passes and truncates to target 1.
        if (clip.params[0] >= 1.0f && clip.params[0] <= 2.0f)
            copyIntoTexture(render::renderTargets[static_cast<size_t>(intParam(clip, 0))], box);
        break;
    case ClipKind::OccludedScene: occludedScene(clip, progress, clipIndex, box); break;
    default: break; // other kinds draw nothing
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
}

} // namespace timeline
