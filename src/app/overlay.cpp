// app/overlay: pure helpers first, then the GL bracket and the ImGui drawing.
//
// Sections: frame times | panel contents | scrub bar | GL bracket | drawing
#include "app/overlay.h"

#include "app/command_line.h"

#include "app/reload_status.h"
#include "app/video_export.h"
#include "audio/music_stream.h"
#include "platform/cpu_cores.h"
#include "platform/keyboard.h"
#include "platform/window.h"
#include "render/frame_state.h"
#include "render/frame_surface.h"
#include "render/gl_api.h"
#include "timeline/project_file.h"
#include "timeline/timeline.h"

#include <imgui.h>
#include <imgui_impl_opengl2.h>

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace app {

// Draws the overlay, scrub bar, problem banner and key list over the finished frame, and turns
// presses on the scrub bar into a music position. Small functions without GL or ImGui work out the
// numbers and texts, and the drawing functions put them on screen. beginPanels saves the GL state
// and opens an ImGui frame, the panel functions draw only while panelsOpen is set, and endPanels
// renders and restores. drawOverlay runs that whole sequence for the overlay alone.
// noteFrameForOverlay fills the frame-time ring, which feeds both the graph and ImGui's time step.
bool overlayShown = false;
// Not tested by drawKeyList, which draws whenever the panels are open, so the caller has to check
// it.
bool keyListShown = false;

// ---------------------------------------------------------------- frame times

void recordFrameTime(FrameTimes& times, float ms) {
    // The slot at next is overwritten once the ring is full. After slot 239, next wraps to 0 and
    // count stays at 240, so from then on next is also the oldest entry.
    times.ms[static_cast<size_t>(times.next)] = ms;
    times.next = (times.next + 1) % FrameTimeCapacity;
    times.count = std::min(times.count + 1, FrameTimeCapacity);
}

// Divides the frame count by the summed time instead of averaging the rates, so long frames weigh
// by their length: 10 ms and 30 ms give 2 * 1000 / 40 = 50 fps. An empty ring, or one holding only
// zeros, gives 0 and avoids the division.
float framesPerSecond(const FrameTimes& times) {
    double sum = 0.0;
    for (int i = 0; i < times.count; ++i) sum += times.ms[static_cast<size_t>(i)];
    return sum > 0.0 ? static_cast<float>(times.count * 1000.0 / sum) : 0.0f;
}

int orderedFrameTimes(const FrameTimes& times, float* out) {
    // A ring not yet full starts at slot 0. A full one starts at next: with next = 5 the order is
    // slots 5 to 239, then 0 to 4.
    const int oldest = times.count < FrameTimeCapacity ? 0 : times.next;
    for (int i = 0; i < times.count; ++i) out[i] = times.ms[static_cast<size_t>((oldest + i) % FrameTimeCapacity)];
    return times.count;
}

// ---------------------------------------------------------------- panel contents

void collectActiveClips(const timeline::DemoProject& project, int32_t musicMs, ActiveClipList& list) {
    list.count = 0;
    list.total = 0;
    timeline::forEachActiveClip(project, timeline::timelineTime(musicMs), [&](int32_t index, float progress) {
        // Counted before the capacity test, so total keeps growing when the list is full. With 30
        // active clips count stops at 24, total reaches 30, and the panel reports 6 more.
        ++list.total;
        if (list.count == MaxOverlayClips) return;
        const timeline::Clip& clip = project.clips[static_cast<size_t>(index)];
        list.clips[static_cast<size_t>(list.count++)] = ActiveClip{index, clip.clipKind, clip.layer, progress};
    });
}

void formatMusicPosition(char* out, size_t capacity, int32_t musicMs) {
    std::snprintf(out, capacity, "%.3f s  T %.6f", musicMs / 1000.0, static_cast<double>(timeline::timelineTime(musicMs)));
}

void formatCoreCount(char* out, size_t capacity, const platform::CoreCount& count) {
    // Without a restriction only one number is shown, which also covers an online count lower than
    // the usable one.
    if (count.usable >= count.online) {
        std::snprintf(out, capacity, "%d cores", count.usable);
        return;
    }
    // The quota is named only when it equals the usable count and is tighter than the affinity
    // mask, or no positive affinity count is given. With quota 3, affinity 8 and 16 online the
    // text is "3 of 16 cores (CPU quota)"; when quota and affinity are equal, the mask is named.
    const bool byQuota = count.quota > 0 && count.quota == count.usable &&
                         (count.affinity <= 0 || count.quota < count.affinity);
    std::snprintf(out, capacity, "%d of %d cores (%s)", count.usable, count.online,
                  byQuota ? "CPU quota" : "affinity mask");
}

// ---------------------------------------------------------------- scrub bar

ScrubBar scrubBarRect(int screenWidth, int screenHeight) {
    ScrubBar bar;
    bar.x = ScrubBarMargin;
    // At least one pixel wide however narrow the window, because scrubBarMs divides by this width.
    // A 1032 by 600 window gives x 16, width 1000 and y 600 - 16 - 14 = 570.
    bar.width = std::max(1.0f, static_cast<float>(screenWidth) - 2.0f * ScrubBarMargin);
    bar.height = ScrubBarHeight;
    bar.y = static_cast<float>(screenHeight) - ScrubBarMargin - ScrubBarHeight;
    return bar;
}

int32_t scrubBarMs(const ScrubBar& bar, float pointerX, int32_t lengthMs) {
    // Clamping lets a drag run past either end of the bar and stay at the first or last
    // millisecond. With x 16, width 1000 and a length of 60000 ms, pointer 266 gives 0.25 and so
    // 15000 ms.
    const double fraction = std::clamp((static_cast<double>(pointerX) - bar.x) / bar.width, 0.0, 1.0);
    return static_cast<int32_t>(std::floor(fraction * lengthMs + 0.5));
}

float scrubBarX(const ScrubBar& bar, int32_t musicMs, int32_t lengthMs) {
    // A length of zero or less maps to the left end instead of dividing by it. Positions past the
    // length stay at the right end.
    const double fraction = lengthMs > 0 ? std::clamp(static_cast<double>(musicMs) / lengthMs, 0.0, 1.0) : 0.0;
    return static_cast<float>(bar.x + fraction * bar.width);
}

int32_t productionLengthMs(const timeline::DemoProject& project, int32_t musicDurationMs) {
    // The 1 is typed as int32_t because std::max over a list needs elements of one type.
    return std::max({lastClipEndMs(project), musicDurationMs, int32_t{1}});
}

namespace {

// ---------------------------------------------------------------- GL bracket

// Everything the production may have left behind that would change how the
// overlay draws, or that ImGui's renderer changes, is saved here and given
// back by close(): all attribute groups, the client arrays, the program, the
// framebuffer, and the projection, modelview and texture matrices.
struct GLBracket {
    // The program and framebuffer bindings are not part of the attribute stack, so they are kept
    // here by hand.
    GLint program = 0;
    GLint framebuffer = 0;

    // The frame surface is bound before the attributes are pushed, so the draw buffer saved with
    // them is that of the surface. Texture unit 0 is selected after the push, so the pop brings
    // the production's active unit back. Each open needs one close, or the attribute and matrix
    // stacks fill up.
    void open() {
        // The entry point doubles as the test for support: where it is null the query is skipped
        // too, and close() leaves the program alone.
        if (render::glUseProgram) glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (render::glBindFramebuffer) {
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
            render::bindFrameSurface();
        }
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        if (render::glActiveTexture) render::glActiveTexture(GL_TEXTURE0);
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glPushMatrix();
            glLoadIdentity();
        }
        if (render::glUseProgram) render::glUseProgram(0);
        // The fixed-function tests and texture modes left on by a scene would hide or tint the
        // panels. The attribute push above has already recorded them.
        for (GLenum cap : {GL_FOG, GL_LIGHTING, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE,
                           GL_COLOR_LOGIC_OP, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q,
                           GL_TEXTURE_1D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_CLIP_PLANE0, GL_NORMALIZE})
            glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawBuffer(render::frameFramebuffer() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        glViewport(0, 0, static_cast<GLsizei>(render::screenWidth), static_cast<GLsizei>(render::screenHeight));
    }

    // Undoes open() in reverse. The matrices are popped while unit 0 is still active, since each
    // texture unit has its own texture matrix stack. The attributes are popped before the old
    // framebuffer is bound again, because the draw buffer belongs to the bound framebuffer and
    // must go back to the surface it was read from.
    void close() {
        for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
            glMatrixMode(mode);
            glPopMatrix();
        }
        glPopClientAttrib();
        glPopAttrib();
        if (render::glUseProgram) render::glUseProgram(static_cast<GLuint>(program));
        if (render::glBindFramebuffer) render::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    }
};

// ---------------------------------------------------------------- drawing

constexpr float FontPixels = 15.0f;
constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr float PanelWidth = 430.0f;

FrameTimes frameTimes;
std::chrono::steady_clock::time_point lastFrame;
// False until the first frame is noted, so no interval is measured from an unset clock value.
bool haveLastFrame = false;
bool imguiReady = false;

void startImGui() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With null names ImGui writes no settings or log file into the current folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // ImGui asserts on a font file it cannot read, so look first.
    bool fontLoaded = false;
    if (std::FILE* file = std::fopen(FontPath, "rb")) {
        std::fclose(file);
        // Latin-1, the ellipsis and the arrows the panels write ("from → to").
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0x2190, 0x2193, 0};
        // ImGui keeps the pointer to the ranges and reads them when it builds the font atlas,
        // which is why the array is static and not a local that ends with this call.
        fontLoaded = io.Fonts->AddFontFromFileTTF(FontPath, FontPixels, nullptr, ranges) != nullptr;
    }
    if (!fontLoaded) {
        std::fprintf(stderr, "app: overlay: %s: cannot use it, using the built-in font\n", FontPath);
        io.Fonts->AddFontDefault();
    }
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.Colors[ImGuiCol_WindowBg].w = 0.72f;
    ImGui_ImplOpenGL2_Init();
    imguiReady = true;
}

// Pointer and button from the platform's latch: a click that began and ended
// between two frames is seen down for one frame.
void feedInput(ImGuiIO& io) {
    const platform::MouseState mouse = platform::readMouse();
    io.MousePos = ImVec2(static_cast<float>(mouse.x), static_cast<float>(mouse.y));
    io.MouseDown[0] = mouse.down || mouse.pressed;
    // Same rule as for the left button: a button counts as held if it is down now or was pressed
    // since the last read, so a short click is not lost.
    const uint8_t held = static_cast<uint8_t>(mouse.buttons | mouse.pressedButtons);
    io.MouseDown[1] = (held & platform::MouseRight) != 0;
    io.MouseDown[2] = (held & platform::MouseMiddle) != 0;
    io.MouseDown[3] = (held & platform::MouseBack) != 0;
    io.MouseDown[4] = (held & platform::MouseForward) != 0;
    io.MouseWheel = mouse.wheelY;
    io.MouseWheelH = mouse.wheelX;
    const platform::Modifiers modifiers = platform::currentModifiers();
    io.KeyShift = modifiers.shift;
    io.KeyCtrl = modifiers.ctrl;
    io.KeyAlt = modifiers.alt;
}

const ImVec4 ProblemColour(1.0f, 0.45f, 0.35f, 1.0f);
const ImVec4 QuietColour(0.65f, 0.65f, 0.65f, 1.0f);

// One line a problem, as the loaders reported them, then "and N more".
void drawProblemLines(const platform::ProblemList& list) {
    char problem[platform::ProblemFileBytes + platform::ProblemPlaceBytes + platform::ProblemMessageBytes + 8];
    // The count is clamped to the array's capacity before it is used as an index.
    for (int i = 0; i < std::clamp(list.count, 0, platform::MaxProblems); ++i) {
        const int length =
            platform::formatProblem(list.problems[static_cast<size_t>(i)], problem, static_cast<int>(sizeof problem));
        ImGui::TextUnformatted(problem, problem + length);
    }
    if (const int length = platform::formatMoreProblems(list, problem, static_cast<int>(sizeof problem)))
        ImGui::TextUnformatted(problem, problem + length);
}

// The window takes no input, so it never holds the pointer back from the scrub bar. The width
// follows narrow windows down to one pixel, and the height fits the content.
void drawPanel(const OverlayFrame& frame) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(std::clamp(static_cast<float>(render::screenWidth) - 20.0f, 1.0f, PanelWidth), 0));
    ImGui::Begin("##overlay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize);
    char line[160];
    formatMusicPosition(line, sizeof line, frame.musicMs);
    ImGui::Text("%s%s", line, frame.paused ? "  paused" : "");
    if (frame.loopActive)
        ImGui::Text("loop %.3f s to %.3f s", frame.loopFromMs / 1000.0, frame.loopToMs / 1000.0);
    else if (frame.loopStartSet)
        ImGui::Text("loop from %.3f s, L again sets the end", frame.loopFromMs / 1000.0);

    ImGui::Separator();
    ActiveClipList clips;
    collectActiveClips(timeline::demoProject, frame.musicMs, clips);
    if (clips.total == 0) ImGui::TextColored(QuietColour, "no active clip");
    for (int i = 0; i < clips.count; ++i) {
        const ActiveClip& c = clips.clips[static_cast<size_t>(i)];
        // May be null for a kind without a name, and null must not reach a %s.
        const char* name = timeline::clipKindName(c.kind);
        ImGui::Text("#%-3d %-14s layer %d  %5.1f %%", c.index, name ? name : "(unknown)", c.layer,
                    static_cast<double>(c.progress) * 100.0);
    }
    if (clips.total > clips.count) ImGui::TextColored(QuietColour, "... and %d more", clips.total - clips.count);

    ImGui::Separator();
    std::array<float, FrameTimeCapacity> ordered{};
    const int count = orderedFrameTimes(frameTimes, ordered.data());
    const float latest = count > 0 ? ordered[static_cast<size_t>(count - 1)] : 0.0f;
    std::snprintf(line, sizeof line, "%.1f fps  %.1f ms", static_cast<double>(framesPerSecond(frameTimes)),
                  static_cast<double>(latest));
    // The scale is fixed at 0 to 50 ms, so the graph keeps its proportions from frame to frame; a
    // frame of 50 ms or more reaches the top.
    ImGui::PlotLines("##frames", ordered.data(), count, 0, line, 0.0f, 50.0f,
                     ImVec2(ImGui::GetContentRegionAvail().x, 48.0f));
    formatCoreCount(line, sizeof line, platform::usableCoreCount());
    ImGui::TextColored(QuietColour, "%s", line);
    // What the frames are drawn with, and what the window under them was given.
    ImGui::PushStyleColor(ImGuiCol_Text, QuietColour);
    // Passed through "%s" so that a percent sign in the description is not read as a format.
    ImGui::TextWrapped("%s", render::frameSurfaceDescription());
    ImGui::PopStyleColor();

    const ReloadStatus& reload = reloadStatus;
    if (reload.watching) {
        ImGui::Separator();
        ImGui::Text("watching: %d reload%s", reload.reloads, reload.reloads == 1 ? "" : "s");
        // Bounded by the arrays, whatever the watcher wrote into them.
        const auto text = [](const std::array<char, ReloadLineCapacity>& line) {
            return std::string_view(line.data(), strnlen(line.data(), line.size()));
        };
        if (const std::string_view last = text(reload.lastLine); !last.empty()) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(last.data(), last.data() + last.size());
            ImGui::PopTextWrapPos();
        }
        // The problems that refused the last attempt, as the loaders reported them.
        ImGui::PushStyleColor(ImGuiCol_Text, ProblemColour);
        ImGui::PushTextWrapPos(0.0f);
        drawProblemLines(reload.problems);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::End();
}

// The bar over the production's length, with the clip starts as ticks, the
// loop range and the position. Held down, it asks for the position under the pointer.
bool drawScrubBar(const OverlayFrame& frame, int32_t& seekMs) {
    // The bar's rectangle places the window, the button and the drawing alike, and converts both
    // ways between pixels and milliseconds, so a click lands on the position drawn there.
    const ScrubBar bar = scrubBarRect(static_cast<int>(render::screenWidth), static_cast<int>(render::screenHeight));
    const int32_t lengthMs = productionLengthMs(timeline::demoProject, audio::musicDurationMs(*audio::musicStream));
    ImGui::SetNextWindowPos(ImVec2(bar.x, bar.y));
    ImGui::SetNextWindowSize(ImVec2(bar.width, bar.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // ImGui's default minimum window size is larger than the bar's 14 pixels and would stretch it.
    // Both pushed style values are popped together after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("##scrub", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::InvisibleButton("##bar", ImVec2(bar.width, bar.height));
    // The release counts too: the last stretch of a drag often arrives with it.
    const bool held = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min(bar.x, bar.y), max(bar.x + bar.width, bar.y + bar.height);
    draw->AddRectFilled(min, max, IM_COL32(20, 20, 20, 190));
    if (frame.loopActive || frame.loopStartSet) {
        const float from = scrubBarX(bar, frame.loopFromMs, lengthMs);
        // With only the start set there is no end to convert, so a mark two pixels wide stands for
        // it.
        const float to = frame.loopActive ? scrubBarX(bar, frame.loopToMs, lengthMs) : from + 2.0f;
        draw->AddRectFilled(ImVec2(from, min.y), ImVec2(to, max.y), IM_COL32(60, 140, 230, 150));
    }
    const timeline::DemoProject& project = timeline::demoProject;
    for (int32_t j = 0; j < project.clipCount; ++j) {
        const timeline::Clip& clip = project.clips[static_cast<size_t>(j)];
        // An infinite or NaN start is dropped here because converting it to an integer further
        // down would be undefined.
        if (clip.layer < 0 || clip.layer >= timeline::TimelineLayerCount || !std::isfinite(clip.start)) continue;
        // A start is a fraction of timelineMinutes. If that were 3, a start of 0.5 would come to
        // 0.5 * 3 * 60000 = 90000 ms.
        const double startMs = static_cast<double>(clip.start) * timeline::timelineMinutes * 60000.0;
        // Clips outside the bar get no tick. Without this test scrubBarX would clamp them and pile
        // their ticks up at the ends.
        if (startMs < 0.0 || startMs > lengthMs) continue;
        const float x = scrubBarX(bar, static_cast<int32_t>(startMs + 0.5), lengthMs);
        draw->AddLine(ImVec2(x, min.y), ImVec2(x, min.y + bar.height * 0.4f), IM_COL32(200, 200, 200, 160));
    }
    const float x = scrubBarX(bar, frame.musicMs, lengthMs);
    draw->AddRectFilled(ImVec2(min.x, max.y - 3.0f), ImVec2(x, max.y), IM_COL32(230, 230, 230, 220));
    draw->AddRectFilled(ImVec2(x - 1.5f, min.y - 3.0f), ImVec2(x + 1.5f, max.y + 3.0f), IM_COL32(255, 210, 80, 255));
    draw->AddRect(min, max, IM_COL32(180, 180, 180, 200));
    ImGui::End();
    ImGui::PopStyleVar(2);
    // seekMs is written only while the bar is held or just released; otherwise the caller's value
    // stays.
    if (held) seekMs = scrubBarMs(bar, ImGui::GetIO().MousePos.x, lengthMs);
    return held;
}

// Remembered from the last holdCursorForPanels call, so hiding the overlay does not take the
// cursor from a panel that is still on.
bool anotherPanel = false;

} // namespace

void holdCursorForPanels(bool anotherPanelShown) {
    anotherPanel = anotherPanelShown;
    platform::holdCursorShown(overlayShown || anotherPanel);
}

// The mouse state is read and dropped only when no panel was on before. With another panel already
// showing, that read would swallow input meant for it.
void setOverlayShown(bool shown) {
    // A click made while it was off must not land on the scrub bar now.
    if (shown && !overlayShown && !anotherPanel) platform::readMouse();
    overlayShown = shown;
    platform::holdCursorShown(shown || anotherPanel);
}

// Measures from one call to the next on a clock that never jumps back. The first call only sets
// the starting point and records nothing.
void noteFrameForOverlay() {
    const auto now = std::chrono::steady_clock::now();
    if (haveLastFrame)
        recordFrameTime(frameTimes, std::chrono::duration<float, std::milli>(now - lastFrame).count());
    lastFrame = now;
    haveLastFrame = true;
}

namespace {
GLBracket panelsBracket;
// True between a successful beginPanels and endPanels. It stops the bracket from being opened
// twice, which would overwrite the saved program and framebuffer.
bool panelsOpen = false;
} // namespace

// On false nothing has been opened, and the panel functions and endPanels then do nothing.
bool beginPanels() {
    if (panelsOpen || render::screenWidth == 0 || render::screenHeight == 0) return false;
    // Opened before ImGui starts, so that any GL work its backend does from here on falls inside
    // the bracket.
    panelsBracket.open();
    if (!imguiReady) startImGui();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(render::screenWidth), static_cast<float>(render::screenHeight));
    const float latest =
        frameTimes.count > 0
            ? frameTimes.ms[static_cast<size_t>((frameTimes.next + FrameTimeCapacity - 1) % FrameTimeCapacity)]
            : 0.0f;
    // ImGui needs a time step above zero, so 1/60 s stands in until a frame has been measured. A
    // last frame of 20 ms gives 0.02.
    io.DeltaTime = latest > 0.0f ? latest / 1000.0f : 1.0f / 60.0f;
    // Must come before NewFrame, which works out clicks and hovering from these values.
    feedInput(io);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();
    panelsOpen = true;
    return true;
}

bool drawOverlayPanels(const OverlayFrame& frame, bool scrubBar, int32_t& seekMs) {
    if (!panelsOpen) return false;
    drawPanel(frame);
    // Without the scrub bar the result is false and seekMs is untouched.
    return scrubBar && drawScrubBar(frame, seekMs);
}

// Not in headless captures: they are the production's picture (the overlay only when asked for).
bool hasProblemBanner() {
    return reloadStatus.watching && reloadStatus.problems.count > 0 && !platform::isOffscreenVideo();
}

void drawProblemBanner() {
    if (!panelsOpen || !hasProblemBanner()) return;
    const ReloadStatus& reload = reloadStatus;
    // Beside the overlay the banner starts at 450 pixels, or at half the window if that is less:
    // 450 in a window 1280 wide, 400 in one 800 wide.
    const float width = static_cast<float>(render::screenWidth);
    // Right of the overlay's panel when that is on, else across the top.
    const float x = overlayShown ? std::min(PanelWidth + 20.0f, width * 0.5f) : 10.0f;
    ImGui::SetNextWindowPos(ImVec2(x, 10.0f));
    ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, width - x - 10.0f), 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.35f, 0.05f, 0.05f, 0.88f));
    ImGui::Begin("##problems", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PushTextWrapPos(0.0f);
    const int problems = std::clamp(reload.problems.count, 0, platform::MaxProblems);
    // Adds the problems that did not fit the list, so 3 listed and 2 more are announced as 5.
    const int all = problems + reload.problems.more;
    ImGui::Text("the production was not reloaded: %d problem%s (the running one is kept)", all, all == 1 ? "" : "s");
    drawProblemLines(reload.problems);
    ImGui::PopTextWrapPos();
    ImGui::End();
    ImGui::PopStyleColor();
}

// The draw data must be rendered while the bracket is still open, since it relies on the state set
// there and changes more of it. Safe to call when nothing was opened.
void endPanels() {
    if (!panelsOpen) return;
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    panelsBracket.close();
    panelsOpen = false;
}

bool drawOverlay(const OverlayFrame& frame, int32_t& seekMs) {
    // The shown test comes first, so a hidden overlay opens no ImGui frame and leaves the latched
    // mouse input unread.
    if (!overlayShown || !beginPanels()) return false;
    const bool seek = drawOverlayPanels(frame, true, seekMs);
    endPanels();
    return seek;
}

// Every key the player answers, from the one key table the help and the README share.
void drawKeyList() {
    if (!panelsOpen) return;
    const float width = std::clamp(static_cast<float>(render::screenWidth) - 20.0f, 1.0f, PanelWidth * 1.4f);
    // With the overlay on, the list moves to the right edge: in a window 1280 wide it is 602 wide
    // and starts at 668. The 10 pixel minimum keeps it on screen in narrow windows, where the two
    // may overlap.
    const float x = overlayShown ? std::max(10.0f, static_cast<float>(render::screenWidth) - width - 10.0f) : 10.0f;
    ImGui::SetNextWindowPos(ImVec2(x, 10));
    ImGui::Begin("##keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::TextColored(QuietColour, "keys  (? hides this list)");
    ImGui::Separator();
    // Wrapped at fixed places: the panel sizes itself to what it holds.
    const float keyColumn = ImGui::CalcTextSize("Page Up / Page Down").x + 16.0f;
    // Leaves the action text at least 80 pixels beside the key column, even when the window is too
    // narrow for that.
    const float wrapAt = std::max(keyColumn + 80.0f, width - 16.0f);
    for (const KeySpec& key : playerKeys()) {
        ImGui::TextUnformatted(key.key);
        ImGui::SameLine(keyColumn);
        ImGui::PushTextWrapPos(wrapAt);
        ImGui::TextUnformatted(key.action);
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

} // namespace app
