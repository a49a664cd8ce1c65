// Small helpers shared by the indicator types (not part of the public interface).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "analysis/indicator.h"

namespace tessaro::analysis::detail {

// The largest period or day count the editor stores (its bounds are Short values). A damaged record's
// larger value is read as this one, so that look-backs and windows stay small and their sums cannot
// overflow.
inline constexpr std::int32_t kMaxPeriod = 32767;

// A period below 1 would divide by zero; the editor's bounds never store one.
inline std::int32_t period(std::int32_t p) { return std::clamp(p, 1, kMaxPeriod); }
// A day count where 0 or 1 (or less) means none, as the smoothing's.
inline std::int32_t dayCount(std::int32_t p) { return std::min(p, kMaxPeriod); }

// Truncation toward zero into 32 bits; out-of-range results saturate instead of being undefined.
inline std::int32_t truncToInt32(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// An unsigned result stored in an i32 slot; saturates at the largest unsigned 32-bit value.
inline std::int32_t storeUnsigned(std::uint64_t x) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x > 0xFFFFFFFFull ? 0xFFFFFFFFull : x));
}

}  // namespace tessaro::analysis::detail
