// Music clock: set exactly, slewed gently, monotonic between sets.
#include "audio/music_clock.h"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

// The reading without the monotonic floor.
double rawReading(const MusicClock& clock, int64_t nowUs) {
    // A stopped clock ignores nowUs and stays at its anchor.
    if (!clock.running) return clock.anchorMs;
    return clock.anchorMs + static_cast<double>(nowUs - clock.anchorUs) / 1000.0;
}

} // namespace

void setClock(MusicClock& clock, double ms, int64_t nowUs) {
    clock.anchorMs = ms;
    clock.anchorUs = nowUs;
    // Dropping the floor lets a set move the reading backwards; the next readClock raises it
    // again.
    clock.lowestNextMs = -1.0e300;
}

void runClock(MusicClock& clock, bool running, int64_t nowUs) {
    if (clock.running == running) return;
    // Taken before running flips, so a pause freezes the current reading and a resume continues
    // from it.
    clock.anchorMs = std::max(rawReading(clock, nowUs), clock.lowestNextMs);
    clock.anchorUs = nowUs;
    clock.running = running;
}

double readClock(MusicClock& clock, int64_t nowUs) {
    const double ms = std::max(rawReading(clock, nowUs), clock.lowestNextMs);
    clock.lowestNextMs = ms;
    return ms;
}

void slewClock(MusicClock& clock, double audioMs, int64_t nowUs) {
    if (!clock.running) return;
    const double raw = rawReading(clock, nowUs);
    const double error = audioMs - raw;
    clock.anchorUs = nowUs;
    // The floor stays, so after a jump back readClock repeats its last value until the clock
    // catches up.
    if (std::fabs(error) > ClockJumpMs) {
        clock.anchorMs = audioMs;
        return;
    }
    // Each call corrects a fraction of the error, at most ClockMaxSlewMs either way.
    clock.anchorMs = raw + std::clamp(error * ClockSlewFraction, -ClockMaxSlewMs, ClockMaxSlewMs);
}

} // namespace audio
