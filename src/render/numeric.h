// render/numeric: the original platform's number conversions, made defined.
// Data can push any float to any value, so conversions and seed arithmetic
// must give what the x86 code gave, without undefined behaviour.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace render {

inline constexpr double RadiansPerDegreeDivisor = 57.29577951308232;

// float -> int32 truncating toward zero; NaN and out-of-range give INT32_MIN
// (the "integer indefinite" value of the x86 truncating conversion).
inline int32_t truncToInt32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
inline int32_t truncToInt32(float x) { return truncToInt32(static_cast<double>(x)); }

// 32-bit two's complement arithmetic that wraps instead of overflowing.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace render
