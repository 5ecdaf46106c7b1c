// Music clock: the millisecond reading the picture runs on. A steady time base
// that every set lands on exactly and that each output buffer pulls gently toward
// the position actually heard. Pure: the caller supplies the time, so the rules
// below can be exercised without a device or a loaded machine.
//
// Rules, in one place:
// - setClock: the next read returns exactly the value set.
// - While running the reading grows with the supplied time; while stopped it holds.
// - slewClock: the reading moves by a sixteenth of its error against the heard
//   position, at most MaxSlewMs per buffer, so the picture never visibly jumps;
//   an error above JumpMs (a stalled or restarted output) is taken at once.
// - Between two sets a read never returns less than an earlier read: when a
//   correction would take the reading back, it holds until time catches up.
#pragma once
#include <cstdint>

namespace audio {

inline constexpr double ClockSlewFraction = 1.0 / 16.0;
inline constexpr double ClockMaxSlewMs = 0.5;
inline constexpr double ClockJumpMs = 200.0;

struct MusicClock {
    double anchorMs = 0.0;           // reading at anchorUs
    int64_t anchorUs = 0;            // supplied time, microseconds
    bool running = false;
    double lowestNextMs = -1.0e300;  // reads never go below this until the next set
};

// Lands the clock on ms at time nowUs; running or stopped stays as it was.
void setClock(MusicClock& clock, double ms, int64_t nowUs);
// Starts or stops the clock where it reads now.
void runClock(MusicClock& clock, bool running, int64_t nowUs);
// The reading at nowUs (never below an earlier read since the last set).
double readClock(MusicClock& clock, int64_t nowUs);
// Pulls the clock toward audioMs, the position heard at nowUs; ignored while stopped.
void slewClock(MusicClock& clock, double audioMs, int64_t nowUs);

} // namespace audio
