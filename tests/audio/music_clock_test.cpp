// The clock rules with the time supplied by the test: set, run, hold, slew, jump
// and the monotonic floor, plus a long simulated run against a drifting output.
#include "audio/music_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using audio::MusicClock;

constexpr int64_t Ms = 1000;  // supplied time is in microseconds

MusicClock runningAt(double ms, int64_t nowUs) {
    MusicClock clock;
    audio::setClock(clock, ms, nowUs);
    audio::runClock(clock, true, nowUs);
    return clock;
}

TEST(MusicClock, SetIsExactAndRunsWithTime) {
    MusicClock clock = runningAt(1234.0, 50 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 50 * Ms), 1234.0);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 66 * Ms), 1250.0);
    // A set lands exactly, also backwards and below zero.
    audio::setClock(clock, -500.0, 70 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 70 * Ms), -500.0);
    // The clock runs up through 0 into the music.
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 670 * Ms), 100.0);
}

TEST(MusicClock, StoppedHoldsAndResumesWhereItHeld) {
    MusicClock clock = runningAt(0.0, 0);
    audio::runClock(clock, false, 100 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 100 * Ms), 100.0);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 900 * Ms), 100.0);
    // Slews are ignored while held: a paused output reports nothing useful.
    audio::slewClock(clock, 150.0, 900 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 950 * Ms), 100.0);
    // A set while held lands and holds.
    audio::setClock(clock, 40.0, 950 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 990 * Ms), 40.0);
    audio::runClock(clock, true, 1000 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 1010 * Ms), 50.0);
}

TEST(MusicClock, SlewTakesASixteenthCappedOrJumps) {
    struct Case {
        double errorMs;
        double expectedMoveMs;
    };
    const Case cases[] = {
        {4.0, 0.25},     // a sixteenth
        {-4.0, -0.25},
        {8.0, 0.5},      // capped
        {-150.0, -0.5},
        {199.0, 0.5},    // just below the jump threshold: still a gentle pull
        {250.0, 250.0},  // a stalled or restarted output: taken at once
        {-250.0, -250.0},
    };
    for (const Case& c : cases) {
        MusicClock clock = runningAt(1000.0, 0);
        audio::slewClock(clock, 1010.0 + c.errorMs, 10 * Ms);
        // Read the raw position through a fresh floor: set-free read just after the slew.
        MusicClock probe = clock;
        probe.lowestNextMs = -1.0e300;
        EXPECT_NEAR(audio::readClock(probe, 10 * Ms), 1010.0 + c.expectedMoveMs, 1e-9) << "error " << c.errorMs;
    }
}

TEST(MusicClock, NeverReadsBackwardsBetweenSets) {
    MusicClock clock = runningAt(0.0, 0);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 100 * Ms), 100.0);
    // The output is 8 ms behind: the 0.5 ms correction would take the next read back.
    audio::slewClock(clock, 92.0, 100 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 100 * Ms + 100), 100.0);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 500 * Ms), 499.5);
    // A backward jump (the output stalled) holds the reading until time catches up.
    audio::slewClock(clock, 200.0, 500 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 600 * Ms), 499.5);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 810 * Ms), 510.0);
    // A set is the one way back.
    audio::setClock(clock, 10.0, 810 * Ms);
    EXPECT_DOUBLE_EQ(audio::readClock(clock, 810 * Ms), 10.0);
}

// An output whose clock runs 0.3 % fast, reporting every 1024 frames with up to
// 2 ms of jitter, read by a 60 Hz picture: the reading follows the output, every
// step matches the elapsed time within 1 ms, and no step goes back.
TEST(MusicClock, FollowsADriftingJitteryOutputSmoothly) {
    MusicClock clock = runningAt(0.0, 0);
    const double bufferUs = 1024.0 * 1.0e6 / 44100.0;
    const double drift = 1.003;
    int64_t nextBufferUs = 0;
    int buffer = 0;
    double previousRead = 0.0;
    int64_t previousUs = 0;
    double worstStep = 0.0;
    double worstLag = 0.0;
    unsigned jitter = 12345;
    for (int64_t nowUs = 16667; nowUs < 20 * 1000 * Ms; nowUs += 16667) {
        while (nextBufferUs <= nowUs) {
            jitter = jitter * 1103515245u + 12345u;
            const int64_t at = nextBufferUs + int64_t((jitter >> 16) % 2000);
            audio::slewClock(clock, static_cast<double>(at) / 1000.0 * drift, at);
            ++buffer;
            nextBufferUs = int64_t(buffer * bufferUs);
        }
        const double read = audio::readClock(clock, nowUs);
        ASSERT_GE(read, previousRead) << "backward step at " << nowUs;
        worstStep = std::max(worstStep, std::fabs((read - previousRead) - (nowUs - previousUs) / 1000.0));
        if (nowUs > 5 * 1000 * Ms) worstLag = std::max(worstLag, std::fabs(read - nowUs / 1000.0 * drift));
        previousRead = read;
        previousUs = nowUs;
    }
    EXPECT_LE(worstStep, 1.0);
    EXPECT_LE(worstLag, 5.0) << "the reading should settle close to the output's position";
}

} // namespace
