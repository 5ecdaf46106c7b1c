#include "render/render_targets.h"

#include "platform/window.h"
#include "render/frame_state.h"

#include <cstddef>
#include <thread>
#include <vector>

namespace render {

std::array<GLuint, RenderTargetCount> renderTargets{};
std::array<GLuint, HemicubeFaceCount> HemicubeFaceTargets{};
std::array<GLuint, CubeFaceCount> CubeFaceTargets{};
int faceTargetSize = 512;

int faceTargetSizeFor(uint32_t height) { return height > 511 ? 512 : 256; }

namespace {

// The power of two GLU's mipmap builder rescales a side to: the nearest one,
// rounding 3 * 2^k up (1280 -> 1024, 720 -> 512, 768 -> 1024).
int gluNearestPower(int value) {
    int power = 1;
    for (unsigned v = static_cast<unsigned>(value);; v >>= 1, power *= 2) {
        if (v == 1) return power;
        if (v == 3) return power * 4;
    }
}

} // namespace

TargetLevelSize targetLevelZeroSize(int width, int height) {
    // GLU halves both sides until level 1 of the chain fits the GL (asked through the proxy).
    int w = gluNearestPower(width);
    int h = gluNearestPower(height);
    for (;;) {
        const int w1 = w > 1 ? w >> 1 : w;
        const int h1 = h > 1 ? h >> 1 : h;
        glTexImage2D(GL_PROXY_TEXTURE_2D, 1, GL_RGBA, w1, h1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLint fits = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &fits);
        if (fits != 0 || (w == 1 && h == 1)) break;
        w = w1;
        h = h1;
    }
    return TargetLevelSize{w, h};
}

void fillTargetTexture(GLuint name, int width, int height, int level) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level > 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The chain GLU's builder leaves: level 0 at its rescaled size (replacing
    // the asked size), halved down to 1 x 1, every level zero. Rescaling and
    // filtering zeros gives zeros, so the levels are uploaded as they are.
    const TargetLevelSize top = targetLevelZeroSize(width, height);
    if (level != 0) {
        // A level other than 0 keeps its own image beside GLU's chain.
        const std::vector<unsigned char> asked(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, level, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, asked.data());
    }
    const std::vector<unsigned char> zeros(static_cast<size_t>(top.width) * static_cast<size_t>(top.height) * 4, 0);
    GLint unpack[4] = {};
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[1]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[3]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (int w = top.width, h = top.height, i = 0;; ++i) {
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack[1]);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack[2]);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[3]);
}

GLuint createTargetTexture(int width, int height, int level) {
    GLuint name = 0;
    glGenTextures(1, &name);
    fillTargetTexture(name, width, height, level);
    return name;
}

namespace {

struct TargetJob {
    GLuint* name;
    int width, height;
};
constexpr int TargetTotal = RenderTargetCount + HemicubeFaceCount + CubeFaceCount;

// Every target with its size, in the order the names are given.
std::array<TargetJob, TargetTotal> targetJobs() {
    faceTargetSize = faceTargetSizeFor(screenHeight);
    const int w = static_cast<int>(screenWidth);
    const int h = static_cast<int>(screenHeight);
    std::array<TargetJob, TargetTotal> jobs{};
    size_t j = 0;
    jobs[j++] = {&renderTargets[0], 256, 256};
    for (int i = 1; i < RenderTargetCount; ++i) jobs[j++] = {&renderTargets[size_t(i)], w, h};
    for (auto& t : HemicubeFaceTargets) jobs[j++] = {&t, faceTargetSize, faceTargetSize};
    for (auto& t : CubeFaceTargets) jobs[j++] = {&t, faceTargetSize, faceTargetSize};
    return jobs;
}

// Targets being filled on a thread of their own, in a context sharing them.
struct PendingTargets {
    std::array<TargetJob, TargetTotal> jobs{};
    platform::SharedGLContext context;
    std::thread thread;
    bool filled = false;
    ~PendingTargets() {
        if (thread.joinable()) thread.join();
    }
};
PendingTargets pendingTargets;

} // namespace

void createRenderTargets() {
    for (const TargetJob& job : targetJobs()) *job.name = createTargetTexture(job.width, job.height, 0);
}

void startRenderTargets() {
    if (pendingTargets.thread.joinable()) return;
    pendingTargets.jobs = targetJobs();
    // The names are given here, in createRenderTargets' order, each bound as it
    // would be there: the textures loaded meanwhile get the same names as before,
    // and the last target is left bound.
    for (const TargetJob& job : pendingTargets.jobs) {
        glGenTextures(1, job.name);
        glBindTexture(GL_TEXTURE_2D, *job.name);
    }
    pendingTargets.filled = false;
    pendingTargets.context = platform::createSharedGLContext();
    if (!pendingTargets.context.context) {
        waitForRenderTargets();
        return;
    }
    pendingTargets.thread = std::thread([] {
        // Nearly all of this is the GL allocating and clearing texture memory.
        if (!platform::makeSharedCurrent(pendingTargets.context)) return;
        for (const TargetJob& job : pendingTargets.jobs) fillTargetTexture(*job.name, job.width, job.height, 0);
        glFinish();
        platform::releaseCurrentContext();
        pendingTargets.filled = true;
    });
}

void waitForRenderTargets() {
    if (pendingTargets.jobs[0].name == nullptr) return; // never started
    if (pendingTargets.thread.joinable()) pendingTargets.thread.join();
    if (pendingTargets.context.context) platform::destroySharedGLContext(pendingTargets.context);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // No second context (or the driver refused it): filled here, with the same names.
    if (!pendingTargets.filled)
        for (const TargetJob& job : pendingTargets.jobs) fillTargetTexture(*job.name, job.width, job.height, 0);
    // Bound again, so this context sees what the other one gave the texture bound here.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    pendingTargets.jobs = {};
}

GLuint renderTargetForRef(int32_t ref) {
    if (ref >= 0 || ref < -RenderTargetCount) return 0;
    return renderTargets[static_cast<size_t>(-ref - 1)];
}

} // namespace render
