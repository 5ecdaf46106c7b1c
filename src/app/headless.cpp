// app/headless: offscreen sessions over the player's own frame path.
#include "app/headless.h"

#include "app/command_line.h"
#include "app/downsample.h"
#include "app/frame_size.h"
#include "app/frame_loop.h"
#include "app/gl_window.h"
#include "app/png_file.h"
#include "app/stop_signals.h"
#include "app/video_export.h"
#include "assets/loading_screen.h"
#include "assets/textures.h"
#include "audio/music_stream.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render/frame_state.h"
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "scene/scene_data.h"
#include "timeline/project_file.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

namespace {

WindowClassInfo sessionClass;
AppWindow sessionWindow;
bool sessionActive = false;
int supersample = 1;
int outputWidth = 0, outputHeight = 0; // the asked size; the display is supersample x that
std::vector<uint8_t> drawnFrame;       // a supersampled frame before it is filtered down

int32_t toMs(double ms) { return render::truncToInt32(std::floor(ms + 0.5)); }

// ---- Pipelined read-back ------------------------------------------------------
// Pixel buffers, fetched here rather than in the shared entry table: only
// this read-back uses them, and a context without them reads as before.
struct ReadBuffers {
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    std::array<GLuint, HeadlessReadSlots> names{};
    std::array<bool, HeadlessReadSlots> mapped{};
    size_t bytes = 0; // of each buffer: one drawn frame
    bool available = false;
    std::array<std::vector<uint8_t>, HeadlessReadSlots> copies; // without pixel buffers
};
ReadBuffers readBuffers;

template <typename Entry>
void fetch(Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(platform::glProcedureAddress(name));
}

// Made on the first pipelined frame of a session, at the drawn frame's size.
void prepareReadBuffers(size_t bytes) {
    ReadBuffers& b = readBuffers;
    if (b.bytes == bytes) return;
    if (b.bytes == 0) {
        fetch(b.genBuffers, "glGenBuffers");
        fetch(b.deleteBuffers, "glDeleteBuffers");
        fetch(b.bindBuffer, "glBindBuffer");
        fetch(b.bufferData, "glBufferData");
        fetch(b.mapBuffer, "glMapBuffer");
        fetch(b.unmapBuffer, "glUnmapBuffer");
        b.available = b.genBuffers && b.deleteBuffers && b.bindBuffer && b.bufferData && b.mapBuffer && b.unmapBuffer;
        if (b.available) b.genBuffers(HeadlessReadSlots, b.names.data());
    }
    b.bytes = bytes;
    if (!b.available) return;
    for (GLuint name : b.names) {
        b.bindBuffer(GL_PIXEL_PACK_BUFFER, name);
        b.bufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    }
    b.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void releaseReadBuffers() {
    ReadBuffers& b = readBuffers;
    for (int slot = 0; slot < HeadlessReadSlots; ++slot) unmapHeadlessFrame(slot);
    if (b.available && b.bytes) b.deleteBuffers(HeadlessReadSlots, b.names.data());
    b = ReadBuffers{};
}

// A quit clip ends the process from inside the frame; a capture cut short that
// way must not pass for a written frame.
const char* pendingCapture = nullptr;
void reportUnfinishedCapture() {
    if (!pendingCapture) return;
    std::fflush(stdout);
    std::fprintf(stderr, "demoplay: %s: the production ended (a quit clip) before the frame was drawn; nothing written\n",
                 pendingCapture);
    std::_Exit(1);
}

} // namespace

int32_t captureMs(double atSeconds) { return toMs(atSeconds * 1000.0); }
int32_t warmUpMs(double atSeconds) { return toMs(atSeconds * 1000.0 - 1000.0 / 60.0); }

void setHeadlessSupersample(int factor) { supersample = factor >= 1 ? factor : 1; }

bool beginHeadless(int askedWidth, int askedHeight) {
    if (sessionActive) return true;
    installStopSignals(); // before SDL starts, so its quit-event handler stays out
    if (!supersampledSizeFits(askedWidth, askedHeight, supersample)) {
        std::fprintf(stderr, "demoplay: %dx%d supersampled %d times is larger than %dx%d\n", askedWidth, askedHeight,
                     supersample, MaxFrameSide, MaxFrameSide);
        return false;
    }
    outputWidth = askedWidth;
    outputHeight = askedHeight;
    const int width = askedWidth * supersample, height = askedHeight * supersample;
    // The scene tables' reset and the loading picture's decoding run beside
    // the window and GL start-up; the loading waits for them.
    if (!firstFrameDone) {
        scene::startResetAllScenes();
        assets::startTexturePrefetch("data/loading.png");
    }
    platform::useOffscreenVideo();
    platform::setMessageBoxesToStderr(true);
    audio::selectMusicOutput(audio::MusicOutput::Virtual);
    render::screenWidth = static_cast<uint32_t>(width);
    render::screenHeight = static_cast<uint32_t>(height);
    if (!registerWindowClass(sessionClass)) return false;
    sessionWindow = AppWindow{};
    sessionWindow.classInfo = &sessionClass;
    sessionWindow.width = width;
    sessionWindow.height = height;
    sessionWindow.fullscreen = 0;
    if (createAppWindow(sessionWindow) != 1) {
        std::fprintf(stderr, "demoplay: no offscreen GL context of %dx%d could be made\n", width, height);
        unregisterWindowClass(sessionClass);
        return false;
    }
    if (initGL(sessionWindow, true) == 0) {
        destroyAppWindow(sessionWindow);
        unregisterWindowClass(sessionClass);
        return false;
    }
    sessionActive = true;
    render::copyThroughMemory = true;
    assets::loadingScreenShown = false;
    return true;
}

namespace {

void drawSessionFrame(int32_t musicMs) {
    if (!firstFrameDone) {
        // The loading sequence starts the music from 0; the position is set after it.
        render::setPerspective(40.0f);
        runLoadingSequence();
    }
    audio::setMusicTimeMs(*audio::musicStream, musicMs);
    renderFrame();
}

} // namespace

bool drawHeadlessFrame(int32_t musicMs) {
    if (!sessionActive) return false;
    drawSessionFrame(musicMs);
    platform::swapBuffers(sessionWindow.window);
    return true;
}

// Filtered down to the asked size (when supersampled) and turned top first,
// in rgb itself, as renderHeadlessFrame does: no buffer shared between calls.
void filterHeadlessFrame(const uint8_t* drawn, uint8_t* rgb) {
    const int w = outputWidth, h = outputHeight;
    const size_t stride = static_cast<size_t>(w) * 3;
    if (supersample > 1) {
        downFilter(drawn, w, h, supersample, rgb);
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(rgb + stride * static_cast<size_t>(y), rgb + stride * static_cast<size_t>(y + 1),
                             rgb + stride * static_cast<size_t>(h - 1 - y));
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(rgb + stride * static_cast<size_t>(h - 1 - y), drawn + stride * static_cast<size_t>(y), stride);
}

bool startHeadlessFrame(int32_t musicMs, int slot) {
    if (!sessionActive || slot < 0 || slot >= HeadlessReadSlots) return false;
    const size_t bytes = static_cast<size_t>(outputWidth) * static_cast<size_t>(outputHeight) * 3 *
                         static_cast<size_t>(supersample * supersample);
    prepareReadBuffers(bytes);
    drawSessionFrame(musicMs);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int w = outputWidth * supersample, h = outputHeight * supersample;
    ReadBuffers& b = readBuffers;
    if (b.available) {
        // Bound only around this read: the frame's own copies (through memory) read into client memory.
        b.bindBuffer(GL_PIXEL_PACK_BUFFER, b.names[static_cast<size_t>(slot)]);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        b.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    } else {
        std::vector<uint8_t>& copy = b.copies[static_cast<size_t>(slot)];
        copy.resize(bytes);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, copy.data());
    }
    platform::swapBuffers(sessionWindow.window);
    return true;
}

bool finishHeadlessFrame(int slot, uint8_t* rgb, size_t capacity) {
    const size_t stride = static_cast<size_t>(outputWidth) * 3;
    if (!sessionActive || slot < 0 || slot >= HeadlessReadSlots || !rgb ||
        capacity < stride * static_cast<size_t>(outputHeight))
        return false;
    ReadBuffers& b = readBuffers;
    if (!b.available) {
        filterHeadlessFrame(b.copies[static_cast<size_t>(slot)].data(), rgb);
        return true;
    }
    const uint8_t* drawn = mapHeadlessFrame(slot);
    if (drawn) filterHeadlessFrame(drawn, rgb);
    unmapHeadlessFrame(slot);
    return drawn != nullptr;
}

const uint8_t* mapHeadlessFrame(int slot) {
    ReadBuffers& b = readBuffers;
    if (!sessionActive || !b.available || slot < 0 || slot >= HeadlessReadSlots) return nullptr;
    b.bindBuffer(GL_PIXEL_PACK_BUFFER, b.names[static_cast<size_t>(slot)]);
    const void* drawn = b.mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    b.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    b.mapped[static_cast<size_t>(slot)] = drawn != nullptr;
    return static_cast<const uint8_t*>(drawn);
}

void unmapHeadlessFrame(int slot) {
    ReadBuffers& b = readBuffers;
    if (!sessionActive || !b.available || slot < 0 || slot >= HeadlessReadSlots || !b.mapped[static_cast<size_t>(slot)])
        return;
    b.bindBuffer(GL_PIXEL_PACK_BUFFER, b.names[static_cast<size_t>(slot)]);
    b.unmapBuffer(GL_PIXEL_PACK_BUFFER);
    b.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    b.mapped[static_cast<size_t>(slot)] = false;
}

bool renderHeadlessFrame(int32_t musicMs, uint8_t* rgb, size_t capacity) {
    const int w = outputWidth;
    const int h = outputHeight;
    const size_t stride = static_cast<size_t>(w) * 3;
    if (!sessionActive || !rgb || capacity < stride * static_cast<size_t>(h)) return false;
    drawSessionFrame(musicMs);
    // Single-buffered offscreen surface: read before the swap.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (supersample > 1) {
        drawnFrame.resize(stride * static_cast<size_t>(h) * static_cast<size_t>(supersample * supersample));
        glReadPixels(0, 0, w * supersample, h * supersample, GL_RGB, GL_UNSIGNED_BYTE, drawnFrame.data());
        downFilter(drawnFrame.data(), w, h, supersample, rgb);
    } else {
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    }
    for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(rgb + stride * static_cast<size_t>(y), rgb + stride * static_cast<size_t>(y + 1),
                         rgb + stride * static_cast<size_t>(h - 1 - y));
    platform::swapBuffers(sessionWindow.window);
    return true;
}

void endHeadless() {
    if (!sessionActive) return;
    releaseReadBuffers();
    destroyAppWindow(sessionWindow);
    unregisterWindowClass(sessionClass);
    sessionActive = false;
    render::copyThroughMemory = false;
    assets::loadingScreenShown = true;
    supersample = 1;
    drawnFrame = {};
}

int captureFrame(int width, int height, double atSeconds, const char* outPath, int supersampleFactor) {
    setHeadlessSupersample(supersampleFactor);
    if (!beginHeadless(width, height)) return 1;
    static bool guardRegistered = false;
    if (!guardRegistered) guardRegistered = std::atexit(reportUnfinishedCapture) == 0;
    // Load first (in the frame's own order), so a capture at or after the
    // production's end is refused before anything is drawn.
    render::setPerspective(40.0f);
    runLoadingSequence();
    const int32_t endMs = productionEndMs(timeline::demoProject);
    if (captureMs(atSeconds) >= endMs) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "demoplay: %s: the production ended (a quit clip) before the frame was drawn: it ends at %.3f s; "
                     "nothing written\n",
                     outPath, endMs / 1000.0);
        endHeadless();
        return 1;
    }
    pendingCapture = outPath;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // The warm-up frame is drawn, never read: reading it back changes nothing the capture shows.
    bool ok = drawHeadlessFrame(warmUpMs(atSeconds)) &&
              renderHeadlessFrame(captureMs(atSeconds), rgb.data(), rgb.size());
    // A stop signal during the write is held until the file is whole or given
    // up (its temporary removed, the file there as it was), then ends the run.
    int signal = 0;
    if (ok) {
        deferStopSignals(true);
        ok = writePng(outPath, width, height, 3, rgb.data());
        deferStopSignals(false);
        signal = stopSignal();
    }
    pendingCapture = nullptr;
    endHeadless();
    if (signal) return signalExitStatus(signal);
    return ok ? 0 : 1;
}

} // namespace app
