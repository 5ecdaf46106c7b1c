// Music stream: output (sound device, silent output or virtual clock), the open
// music's decoder, the play position and the clock, plus the start-up checks.
//
// Sections: globals and texts | engine | output fill | outputs | operations | export
//
// Position model: positionFrame is the next frame handed to the output, at
// MusicSampleRate, and may be negative (silence up to 0) or past the end
// (silence). A frame handed over at time t is heard latencyFrames later, and by
// the listener offsetMs after that; the clock is pulled toward that heard
// position at every buffer and set exactly by every set-time, whose new frames
// are chosen so that they are heard when the clock reaches them.
#include "audio/music_stream.h"

#include "audio/music_clock.h"
#include "audio/music_decoder.h"
#include "audio/music_stream_internal.h"
#include "platform/problems.h"
#include "render/numeric.h"

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace audio {

MusicStream* musicStream = nullptr;

namespace {

std::atomic<MusicOutput> selectedOutput{MusicOutput::Automatic};
std::atomic<int32_t> selectedOffsetMs{0};

// How far the device's position may run from the steady clock before it is
// no longer followed, and the gap between buffers that counts as a stall.
constexpr double DeviceDriftMarginMs = 1000.0;
constexpr double DeviceDriftShare = 0.01;
constexpr int64_t DeviceStallUs = 500000;

// One render of an export range at most; a longer export asks in pieces.
constexpr int64_t MaxRenderRangeMs = int64_t(60) * 60 * 1000;

constexpr std::array<const char*, 19> soundErrorTexts = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
    "Required Mediaplayer codec is not installed",
};
constexpr int OutputInitError = 3;

int64_t steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The virtual clock's time never moves: only sets move the position.
int64_t frozenMicroseconds() { return 0; }

int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

// ---------------------------------------------------------------- engine

struct MusicEngine {
    MusicOutput output = MusicOutput::Virtual;
    int64_t (*now)() = frozenMicroseconds;
    int32_t latencyFrames = 0;
    SDL_AudioDeviceID device = 0;
    std::thread silentThread;
    std::atomic<bool> silentRunning{false};

    // Guarded by decodeMutex: the music, the position and the play state.
    std::mutex decodeMutex;
    MusicDecoder decoder;
    bool hasMusic = false;
    std::string path;
    int64_t positionFrame = 0;
    bool playing = false;
    bool paused = false;
    OutputCapture capture = nullptr;
    void* captureUser = nullptr;

    // Guarded by clockMutex and written only with decodeMutex held too, so the
    // output may read generation under either lock.
    std::mutex clockMutex;
    MusicClock clock;
    uint32_t generation = 0;  // changes with every set, start, stop and pause

    // Guarded by clockMutex: the device's position against the steady clock
    // since the last set (or stall), and whether it is still believed.
    bool driftAnchored = false;
    uint32_t driftGeneration = 0;
    int64_t driftAnchorUs = 0;
    double driftAnchorMs = 0.0;
    int64_t lastBufferUs = 0;
    bool followSteadyClock = false;

    // The export's own decoder (window thread only): kept between ranges, so
    // that consecutive ranges continue one render, as a module must.
    MusicDecoder rangeDecoder;
    std::string rangePath;
    bool rangeOpenFailed = false; // said once: an export renders its music in many pieces
};

namespace {

// Engines whose output still runs, so that process exit (including an exit from
// the middle of a frame) stops their output threads before the libraries they
// decode with are torn down.
constexpr int32_t MaxLiveEngines = 8;
std::mutex liveEnginesMutex;
std::array<MusicEngine*, MaxLiveEngines> liveEngines{};
int32_t liveEngineCount = 0;

void stopOutput(MusicEngine& engine) {
    if (engine.silentThread.joinable()) {
        engine.silentRunning = false;
        engine.silentThread.join();
    }
    if (engine.device != 0) {
        SDL_CloseAudioDevice(engine.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        engine.device = 0;
    }
}

void stopLiveOutputsAtExit() {
    std::lock_guard<std::mutex> lock(liveEnginesMutex);
    for (int32_t i = 0; i < liveEngineCount; ++i) stopOutput(*liveEngines[size_t(i)]);
    liveEngineCount = 0;
}

void addLiveEngine(MusicEngine* engine) {
    std::lock_guard<std::mutex> lock(liveEnginesMutex);
    static const bool registered = std::atexit(stopLiveOutputsAtExit) == 0;
    (void)registered;
    if (liveEngineCount < MaxLiveEngines) liveEngines[size_t(liveEngineCount++)] = engine;
}

void removeLiveEngine(MusicEngine* engine) {
    std::lock_guard<std::mutex> lock(liveEnginesMutex);
    for (int32_t i = 0; i < liveEngineCount; ++i)
        if (liveEngines[size_t(i)] == engine) {
            liveEngines[size_t(i)] = liveEngines[size_t(--liveEngineCount)];
            break;
        }
}

int32_t offsetFor(const MusicEngine& engine) {
    return engine.output == MusicOutput::Virtual ? 0 : selectedOffsetMs.load();
}

// What the listener hears when frame `first` is handed to the output now.
double heardMs(const MusicEngine& engine, int64_t first) {
    return static_cast<double>(first - engine.latencyFrames) * 1000.0 / MusicSampleRate - offsetFor(engine);
}

// Moves the position; the decoder follows unless it is already there.
void setPositionLocked(MusicEngine& engine, int64_t frame) {
    engine.positionFrame = frame;
    if (!engine.hasMusic) return;
    const int64_t target = std::max<int64_t>(frame, 0);
    if (engine.decoder.nextFrame == target && !engine.decoder.ended) return;
    seekMusicDecoder(engine.decoder, target);
}

// ---------------------------------------------------------------- output fill

void produceLocked(MusicEngine& engine, int16_t* out, int32_t frames) {
    int32_t done = 0;
    while (done < frames) {
        const int64_t position = engine.positionFrame;
        int32_t count = 0;
        if (position < 0) {
            count = static_cast<int32_t>(std::min<int64_t>(frames - done, -position));
            std::memset(out + 2 * done, 0, sizeof(int16_t) * 2 * static_cast<size_t>(count));
        } else if (!engine.hasMusic || engine.decoder.ended) {
            count = frames - done;
            std::memset(out + 2 * done, 0, sizeof(int16_t) * 2 * static_cast<size_t>(count));
        } else {
            count = readMusicDecoder(engine.decoder, out + 2 * done, frames - done);
        }
        done += count;
        engine.positionFrame += count;
    }
}

// A device whose position runs far from real time (a null device consuming
// thousands of times faster, say) would drag the picture with it: past
// DeviceDriftMarginMs (plus a share of the time run) the clock follows the
// steady clock alone, said once. A gap between buffers (a suspended process)
// starts the comparison afresh. Called with clockMutex held.
bool deviceClockTrusted(MusicEngine& engine, double heard, int64_t nowUs) {
    if (engine.followSteadyClock) return false;
    const bool stalled = nowUs - engine.lastBufferUs > DeviceStallUs;
    engine.lastBufferUs = nowUs;
    if (!engine.driftAnchored || engine.driftGeneration != engine.generation || stalled) {
        engine.driftAnchored = true;
        engine.driftGeneration = engine.generation;
        engine.driftAnchorUs = nowUs;
        engine.driftAnchorMs = heard;
        return true;
    }
    const double steadyMs = static_cast<double>(nowUs - engine.driftAnchorUs) / 1000.0;
    const double deviceMs = heard - engine.driftAnchorMs;
    if (std::fabs(deviceMs - steadyMs) <= DeviceDriftMarginMs + DeviceDriftShare * steadyMs) return true;
    engine.followSteadyClock = true;
    std::fprintf(stderr, "audio: output: the device played %.0f ms of music in %.0f ms of real time; the picture "
                         "follows the steady clock from here\n", deviceMs, steadyMs);
    return false;
}

// Fills one output buffer handed over at nowUs and pulls the clock toward what is heard.
void fillOutput(MusicEngine& engine, int16_t* out, int32_t frames, int64_t nowUs) {
    bool running = false;
    int64_t first = 0;
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(engine.decodeMutex);
        running = engine.playing && !engine.paused;
        generation = engine.generation;
        first = engine.positionFrame;
        if (running)
            produceLocked(engine, out, frames);
        else
            std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
        if (engine.capture) engine.capture(engine.captureUser, out, frames, running ? first : NotPlayingFrame);
    }
    if (!running) return;
    std::lock_guard<std::mutex> lock(engine.clockMutex);
    if (generation != engine.generation) return;  // a set came in between: this buffer is stale
    const double heard = heardMs(engine, first);
    if (deviceClockTrusted(engine, heard, nowUs)) slewClock(engine.clock, heard, nowUs);
}

// ---------------------------------------------------------------- outputs

void SDLCALL deviceCallback(void* user, Uint8* stream, int length) {
    auto* engine = static_cast<MusicEngine*>(user);
    fillOutput(*engine, reinterpret_cast<int16_t*>(stream), length / 4, steadyMicroseconds());
}

// Consumes one buffer per deadline on absolute steady-clock deadlines, so the
// position advances at exactly real-time speed however late each wake-up is.
void silentOutputLoop(MusicEngine* engine) {
    using namespace std::chrono;
    std::array<int16_t, 2 * OutputBufferFrames> buffer{};
    const double periodNs = OutputBufferFrames * 1.0e9 / MusicSampleRate;
    auto start = steady_clock::now();
    int64_t count = 0;
    while (engine->silentRunning.load()) {
        const auto deadline = start + nanoseconds(std::llround(count * periodNs));
        std::this_thread::sleep_until(deadline);
        if (!engine->silentRunning.load()) break;
        const int64_t deadlineUs = duration_cast<microseconds>(deadline.time_since_epoch()).count();
        fillOutput(*engine, buffer.data(), OutputBufferFrames, deadlineUs);
        ++count;
        // After a long stall (a suspended process) start afresh instead of racing to catch up.
        if (steady_clock::now() - (start + nanoseconds(std::llround(count * periodNs))) > seconds(1)) {
            start = steady_clock::now();
            count = 0;
        }
    }
}

[[noreturn]] void failOutputStart(const char* detail) {
    std::fprintf(stderr, "audio: output: %s\n", detail);
    std::printf("%s\n", soundErrorText(OutputInitError));
    std::fflush(stdout);
    std::exit(1);
}

bool startSilentOutput(MusicEngine& engine) {
    engine.output = MusicOutput::Silent;
    engine.now = steadyMicroseconds;
    engine.latencyFrames = 0;
    engine.silentRunning = true;
    try {
        engine.silentThread = std::thread(silentOutputLoop, &engine);
    } catch (const std::system_error& error) {
        engine.silentRunning = false;
        char detail[160];
        std::snprintf(detail, sizeof detail, "silent output thread: %s", error.what());
        failOutputStart(detail);
    }
    return true;
}

// Opens the SDL device; Automatic refuses drivers that are not heard in real time.
bool startDeviceOutput(MusicEngine& engine, bool automatic, char* reason, size_t reasonSize) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(reason, reasonSize, "SDL audio: %s", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (automatic && driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "disk"))) {
        std::snprintf(reason, reasonSize, "SDL audio driver '%s' is no sound device", driver);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = MusicSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = OutputBufferFrames;
    want.callback = deviceCallback;
    want.userdata = &engine;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts our 44100 Hz 16-bit stereo to whatever the device takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::snprintf(reason, reasonSize, "SDL audio device: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    engine.output = MusicOutput::Device;
    engine.now = steadyMicroseconds;
    engine.device = device;
    engine.latencyFrames = have.samples;
    std::fprintf(stderr, "audio: output: sound device (SDL driver %s), %d Hz stereo, %d-frame buffer, %d ms latency\n",
                 driver ? driver : "?", MusicSampleRate, have.samples,
                 static_cast<int>(static_cast<int64_t>(have.samples) * 1000 / MusicSampleRate));
    SDL_PauseAudioDevice(device, 0);
    return true;
}

int32_t readClockMs(MusicEngine& engine) {
    std::lock_guard<std::mutex> lock(engine.clockMutex);
    const double ms = std::floor(readClock(engine.clock, engine.now()));
    return static_cast<int32_t>(std::clamp(ms, -2147483648.0, 2147483647.0));
}

bool parseVersion(const char* text, int32_t out[3]) {
    while (*text && (*text < '0' || *text > '9')) ++text;
    int major = 0, minor = 0, patch = 0;
    const int found = std::sscanf(text, "%d.%d.%d", &major, &minor, &patch);
    out[0] = major;
    out[1] = minor;
    out[2] = patch;
    return found >= 2;
}

} // namespace

// ---------------------------------------------------------------- operations

void selectMusicOutput(MusicOutput output) { selectedOutput = output; }

void setAudioOffsetMs(int32_t ms) { selectedOffsetMs = ms; }

int64_t msToFrame(int64_t ms) { return floorDiv(ms * MusicSampleRate, 1000); }

int64_t landingFrame(int64_t ms, int32_t latencyFrames, int32_t offsetMs) {
    return msToFrame(ms + offsetMs) + latencyFrames;
}

bool checkLibraryVersion(const LibraryVersion& version, char* line, size_t lineSize) {
    for (int i = 0; i < 3; ++i) {
        if (version.actual[i] > version.minimum[i]) return true;
        if (version.actual[i] < version.minimum[i]) {
            std::snprintf(line, lineSize, "Error : You are using the wrong %s version!  You should be using %s %d.%d.%d",
                          version.name, version.name, version.minimum[0], version.minimum[1], version.minimum[2]);
            return false;
        }
    }
    return true;
}

int32_t linkedLibraryVersions(LibraryVersion* versions, int32_t capacity) {
    int32_t count = 0;
    auto add = [&](const char* name, const int32_t actual[3], int32_t major, int32_t minor, int32_t patch) {
        if (count >= capacity) return;
        LibraryVersion& v = versions[count++];
        v.name = name;
        std::copy(actual, actual + 3, v.actual);
        v.minimum[0] = major;
        v.minimum[1] = minor;
        v.minimum[2] = patch;
    };
    int32_t sndfile[3] = {0, 0, 0};
    parseVersion(sf_version_string(), sndfile);
    add("libsndfile", sndfile, 1, 1, 0);  // MP3 and Opus reading
    const uint32_t mpt = openmpt_get_library_version();
    const int32_t openmpt[3] = {int32_t(mpt >> 24), int32_t((mpt >> 16) & 0xff), int32_t(mpt & 0xffff)};
    add("libopenmpt", openmpt, 0, 4, 0);  // seeks that keep notes sounding
    SDL_version linked{};
    SDL_GetVersion(&linked);
    const int32_t sdl[3] = {linked.major, linked.minor, linked.patch};
    add("SDL2", sdl, 2, 0, 9);
    return count;
}

void requireLibraryVersions(const LibraryVersion* versions, int32_t count) {
    char line[VersionLineSize];
    for (int32_t i = 0; i < count; ++i) {
        if (checkLibraryVersion(versions[i], line, sizeof line)) continue;
        std::printf("%s\n", line);
        std::fflush(stdout);
        std::exit(1);
    }
}

void initMusic(MusicStream& music) {
    if (music.engine) closeMusic(music);
    music.stream = nullptr;
    music.channel = -1;
    std::array<LibraryVersion, 4> versions{};
    requireLibraryVersions(versions.data(), linkedLibraryVersions(versions.data(), int32_t(versions.size())));

    auto* engine = new MusicEngine;
    music.engine = engine;
    addLiveEngine(engine);
    const MusicOutput wanted = selectedOutput.load();
    if (wanted == MusicOutput::Virtual) {
        engine->output = MusicOutput::Virtual;
        // Asked for by headless runs, which play no sound by design: nothing to say.
        engine->now = frozenMicroseconds;
        return;
    }
    if (wanted == MusicOutput::Silent) {
        startSilentOutput(*engine);
        std::fprintf(stderr, "audio: output: silent, in real time (chosen)\n");
        return;
    }
    char reason[256] = {};
    if (startDeviceOutput(*engine, wanted == MusicOutput::Automatic, reason, sizeof reason)) return;
    if (wanted == MusicOutput::Device) failOutputStart(reason);
    startSilentOutput(*engine);
    std::fprintf(stderr, "audio: output: silent, in real time (%s)\n", reason);
}

void closeMusic(MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return;
    removeLiveEngine(engine);
    stopOutput(*engine);
    closeMusicDecoder(engine->decoder);
    closeMusicDecoder(engine->rangeDecoder);
    delete engine;
    music.engine = nullptr;
    music.stream = nullptr;
    music.channel = -1;
}

void* openMusic(MusicStream& music, const char* path) {
    MusicEngine* engine = music.engine;
    if (!engine) {
        std::fprintf(stderr, "audio: %s: music output not started, file not opened\n", path ? path : "(null)");
        music.stream = nullptr;
        return nullptr;
    }
    if (!path) path = "";
    MusicDecoder opened;
    char reason[256] = {};
    const bool ok = openMusicDecoder(opened, path, reason, sizeof reason);
    {
        std::lock_guard<std::mutex> lock(engine->decodeMutex);
        closeMusicDecoder(engine->decoder);
        engine->decoder = std::move(opened);
        engine->hasMusic = ok;
        engine->path = ok ? path : "";
        if (ok) {
            engine->decoder.nextFrame = -1;  // force the decoder onto the current position
            setPositionLocked(*engine, engine->positionFrame);
        }
    }
    music.stream = ok ? &engine->decoder : nullptr;
    if (!ok) {
        platform::reportProblem("audio", path, "", "%s; playing on without sound", reason);
        return nullptr;
    }
    const int32_t durationMs = musicDurationMs(music);
    char length[32] = "length unknown";
    if (durationMs >= 0) std::snprintf(length, sizeof length, "%d ms", durationMs);
    // Headless runs play no sound: the format is worth a line there only with a note.
    if (engine->output != MusicOutput::Virtual || engine->decoder.note[0])
        std::fprintf(stderr, "audio: %s: %s, %d Hz, %d channel(s), %s%s%s\n", path, engine->decoder.formatName,
                     engine->decoder.sourceRate, engine->decoder.sourceChannels, length,
                     engine->decoder.note[0] ? "; " : "", engine->decoder.note);
    return music.stream;
}

void stopMusic(MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    engine->playing = false;
    engine->paused = false;
    std::lock_guard<std::mutex> clockLock(engine->clockMutex);
    runClock(engine->clock, false, engine->now());
    ++engine->generation;
}

int32_t playMusicFromStart(MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return -1;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    setPositionLocked(*engine, 0);
    engine->playing = true;
    engine->paused = false;
    {
        std::lock_guard<std::mutex> clockLock(engine->clockMutex);
        const int64_t now = engine->now();
        // Frame 0 is heard only after the output's latency: the clock reaches 0 then.
        setClock(engine->clock, heardMs(*engine, 0), now);
        runClock(engine->clock, true, now);
        ++engine->generation;
    }
    music.channel = engine->hasMusic ? 0 : -1;
    return music.channel;
}

int32_t musicTimeMs(MusicStream& music) {
    if (!music.engine) return 0;
    return readClockMs(*music.engine);
}

void setMusicTimeMs(MusicStream& music, int32_t ms) {
    MusicEngine* engine = music.engine;
    if (!engine) return;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    setPositionLocked(*engine, landingFrame(ms, engine->latencyFrames, offsetFor(*engine)));
    std::lock_guard<std::mutex> clockLock(engine->clockMutex);
    setClock(engine->clock, ms, engine->now());
    ++engine->generation;
}

const char* soundErrorText(int code) {
    if (code < 0 || code >= static_cast<int>(soundErrorTexts.size())) return "Unknown error";
    return soundErrorTexts[static_cast<size_t>(code)];
}

void toggleMusicPause(MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    if (!engine->playing) return;
    engine->paused = !engine->paused;
    std::lock_guard<std::mutex> clockLock(engine->clockMutex);
    runClock(engine->clock, !engine->paused, engine->now());
    ++engine->generation;
}

bool musicPaused(const MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return false;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    return engine->paused;
}

int32_t musicDurationMs(const MusicStream& music) {
    MusicEngine* engine = music.engine;
    if (!engine) return -1;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    if (!engine->hasMusic || engine->decoder.lengthFrames < 0) return -1;
    return static_cast<int32_t>(std::min<int64_t>(engine->decoder.lengthFrames * 1000 / MusicSampleRate, INT32_MAX));
}

void seekMusicByKeys(MusicStream& music, bool leftDown, bool rightDown) {
    if (leftDown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        setMusicTimeMs(music, render::wrapSub(musicTimeMs(music), 500));
    }
    if (rightDown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        setMusicTimeMs(music, render::wrapAdd(musicTimeMs(music), 500));
    }
}

void setOutputCapture(MusicStream& music, OutputCapture capture, void* user) {
    MusicEngine* engine = music.engine;
    if (!engine) return;
    std::lock_guard<std::mutex> lock(engine->decodeMutex);
    engine->capture = capture;
    engine->captureUser = user;
}

MusicOutput activeMusicOutput(const MusicStream& music) {
    return music.engine ? music.engine->output : MusicOutput::Virtual;
}

int32_t outputLatencyFrames(const MusicStream& music) { return music.engine ? music.engine->latencyFrames : 0; }

// ---------------------------------------------------------------- export

bool renderMusicRange(MusicStream& music, int32_t fromMs, int32_t toMs, std::vector<int16_t>& interleavedStereo) {
    interleavedStereo.clear();
    if (toMs < fromMs) return false;
    if (int64_t(toMs) - fromMs > MaxRenderRangeMs) {
        std::fprintf(stderr, "audio: music range %d..%d ms is longer than one hour; render it in pieces\n", fromMs, toMs);
        return false;
    }
    const int64_t first = msToFrame(fromMs);
    const int64_t frames = msToFrame(toMs) - first;
    interleavedStereo.assign(static_cast<size_t>(frames) * 2, 0);
    std::string path;
    if (music.engine) {
        std::lock_guard<std::mutex> lock(music.engine->decodeMutex);
        if (music.engine->hasMusic) path = music.engine->path;
    }
    if (path.empty()) return false;
    // A decoder of its own, so the player's position is left alone. A tracker
    // module can only be rendered exactly forward from its start: a range
    // before where the kept decoder is opens a fresh one.
    MusicDecoder& decoder = music.engine->rangeDecoder;
    const int64_t start = std::max<int64_t>(first, 0);
    const bool reusable = decoder.kind != DecoderKind::None && music.engine->rangePath == path &&
                          (decoder.kind != DecoderKind::TrackerModule || decoder.nextFrame <= start);
    if (!reusable) {
        closeMusicDecoder(decoder);
        music.engine->rangePath.clear();
        char reason[256] = {};
        if (!openMusicDecoder(decoder, path.c_str(), reason, sizeof reason)) {
            if (!music.engine->rangeOpenFailed)
                std::fprintf(stderr, "audio: %s: %s; music range left silent\n", path.c_str(), reason);
            music.engine->rangeOpenFailed = true;
            return false;
        }
        music.engine->rangeOpenFailed = false;
        decoder.exactSeeks = true;
        music.engine->rangePath = path;
    }
    const int64_t silentLead = std::clamp<int64_t>(-first, 0, frames);
    if (decoder.nextFrame != start || decoder.ended) seekMusicDecoder(decoder, start);
    int64_t done = silentLead;
    while (done < frames && !decoder.ended) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(frames - done, DecodeChunkFrames));
        done += readMusicDecoder(decoder, interleavedStereo.data() + 2 * done, want);
    }
    return true;
}

} // namespace audio
