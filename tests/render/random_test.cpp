/*
 * Checks the random generator value by value against a 32-bit linear congruential sequence, then
 * the float draws made from it and the integer and vector helpers beside it. The generator is
 * process-wide state, so a test that depends on its position seeds it first. Most results are
 * pinned exactly, because particle positions are derived from these numbers and one changed bit or
 * one extra draw shows there.
 */
#include "render/gl_helpers.h"
#include "render/numeric.h"
#include "render/random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(Random, MatchesTheRuntimeSequence) {
    render::seedRandom(1);
    // From seed 1 the first state is 214013 + 2531011 = 2745024, whose bits 16 to 30 are 41. From
    // seed 10 it is 4671141, which gives 71.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected) EXPECT_EQ(render::nextRandom(), value);
    render::seedRandom(10);
    EXPECT_EQ(render::nextRandom(), 71);
}

TEST(Random, StateWrapsModulo2To32) {
    render::setRandomState(0xffffffffu);
    // 0xffffffff acts as -1, so the next state is 2531011 - 214013 = 2316998 and the draw is 35.
    const uint32_t next = 0xffffffffu * 214013u + 2531011u;
    EXPECT_EQ(render::nextRandom(), static_cast<int>((next >> 16) & 0x7fff));
    EXPECT_EQ(render::randomState(), next);
}

TEST(RandomFloat, StepsOfOneThousandthBelowTheBound) {
    render::seedRandom(1);
    for (int i = 0; i < 1000; ++i) {
        const float value = render::randomFloat(1.0f);
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
        const float scaled = value * 1000.0f;
        EXPECT_NEAR(scaled, std::round(scaled), 1e-3);
    }
    // Large bounds never exceed what one draw can give.
    for (int i = 0; i < 1000; ++i) EXPECT_LE(render::randomFloat(1e6f), 32.767f);
}

TEST(RandomFloat, TinyBoundGivesZeroAndStillConsumesADraw) {
    render::seedRandom(5);
    render::nextRandom();
    const uint32_t after = render::randomState();
    render::seedRandom(5);
    // The bound becomes 0.5 thousandths, which truncates to 0. The draw must still happen, or
    // later values would shift.
    EXPECT_EQ(render::randomFloat(0.0005f), 0.0f);
    EXPECT_EQ(render::randomState(), after);
    EXPECT_EQ(render::randomFloat(0.0f), 0.0f);
    // NaN converts to INT32_MIN like any out-of-range value: a defined, non-negative result.
    EXPECT_GE(render::randomFloat(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(RandomFloat, ThousandthsAreTheFloatQuotientForEveryRemainder) {
    for (int v = 0; v <= render::RandomMax; ++v) {
        const float quotient = static_cast<float>(v) / 1000.0f;
        // Bits are compared because a difference in the last place would pass a tolerance.
        ASSERT_EQ(std::bit_cast<uint32_t>(render::thousandths(v)), std::bit_cast<uint32_t>(quotient)) << v;
    }
}

TEST(Numeric, TruncationLikeTheX86Conversion) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {
        {1.9, 1}, {-1.9, -1}, {0.0, 0}, {-0.0, 0}, {2147483647.0, 2147483647}, {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {1e30, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(render::truncToInt32(c.in), c.out) << c.in;
    EXPECT_EQ(render::truncToInt32(2.5f), 2);
}

// In the last case 99999 * 49999 = 4999850001 passes 2^32 and wraps to 704882705; less 7 that is
// 704882698.
TEST(Numeric, SeedArithmeticWraps) {
    EXPECT_EQ(render::wrapMul(65536, 65536), 0);
    EXPECT_EQ(render::wrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(render::wrapSub(INT32_MIN, 1), INT32_MAX);
    // (n + i) * i - seed beyond 46341 particles.
    EXPECT_EQ(render::wrapSub(render::wrapMul(render::wrapAdd(50000, 49999), 49999), 7),
              static_cast<int32_t>(static_cast<uint32_t>(99999) * 49999u - 7u));
}

TEST(Vectors, DistanceAndScale) {
    EXPECT_FLOAT_EQ(render::distance3(0, 0, 0, 3, 4, 12), 13.0f);
    render::Vec3 v{3.0f, 0.0f, 4.0f};
    // The length is 5, so the factor is 2. A zero vector has no direction and comes out
    // non-finite.
    render::scaleToLength(v, 10.0f);
    EXPECT_FLOAT_EQ(v[0], 6.0f);
    EXPECT_FLOAT_EQ(v[2], 8.0f);
    render::Vec3 zero{0.0f, 0.0f, 0.0f};
    render::scaleToLength(zero, 1.0f);
    EXPECT_FALSE(std::isfinite(zero[0]));
}

} // namespace
