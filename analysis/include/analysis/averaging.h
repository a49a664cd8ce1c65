// The integer averaging routines every indicator type uses, in the two routine families.
//
// Unsigned family: maxima, minima and turning points compare values as unsigned 32-bit numbers and the
// simple average divides its sum unsigned. Signed family: everything signed, quotients truncated toward
// zero. The exponential routines divide signed with truncation toward zero in both families.
//
// Arrays "with header" receive the largest value in word 0, the smallest in word 1 and the results from
// word 2 on. Result j of every average covers source values j .. j + p - 1, so c + p - 1 values give c
// averages, each aligned with the last value it covers. Sums are formed in 64 bits, so long periods of
// large prices cannot wrap; wherever a 32-bit sum would not have wrapped the results are the same.
//
// Each routine keeps its state in locals: several threads may use them at once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "analysis/simd.h"

namespace tessaro::analysis {

enum class Family { Unsigned, Signed };

// Division by a divisor fixed for a whole call, as a multiplication: for dividends below 2^32 in
// magnitude the quotient equals the plain (truncating) division exactly (a 64-bit reciprocal rounded
// up is exact for every 32-bit dividend and divisor); larger dividends take the plain division.
class FixedDivisor {
  public:
    explicit FixedDivisor(std::uint32_t d) : d_(d), m_(d > 1 ? ~std::uint64_t{0} / d + 1 : 0) {}

    [[nodiscard]] std::uint64_t divide(std::uint64_t n) const {
        if (n >> 32 || d_ <= 1) return d_ == 1 ? n : n / d_;
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
    }
    // Truncates toward zero, as the built-in signed division does. The quotient of each sign is formed
    // from n directly (no magnitude taken first and no sign put back by bit operations): a short chain
    // from n to the quotient for the exponential averages, which feed each step into the next.
    [[nodiscard]] std::int64_t divide(std::int64_t n) const {
        const auto un = static_cast<std::uint64_t>(n);
        // |n| >= 2^32 (or a divisor without a reciprocal): the plain division.
        if (d_ <= 1 || un + 0xFFFFFFFFull >= 0x1FFFFFFFFull) return n / static_cast<std::int64_t>(d_);
        const auto up = static_cast<std::int64_t>((static_cast<unsigned __int128>(m_) * un) >> 64);
        const auto down = -static_cast<std::int64_t>((static_cast<unsigned __int128>(m_) * (0 - un)) >> 64);
        return n < 0 ? down : up;
    }
    [[nodiscard]] std::uint32_t divisor() const { return d_; }

  private:
    std::uint32_t d_;
    std::uint64_t m_;
};

// n / d (truncated) for a divisor that changes from one division to the next: a floating-point
// division corrected to the exact quotient (the rounded quotient is off by at most one for n < 2^53).
[[nodiscard]] inline std::uint64_t exactQuotient(std::uint64_t n, std::uint64_t d) {
    if (n >> 53) return n / d;
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) / static_cast<double>(d));
    // The remainder of the estimate tells which way it is off (without a branch to mispredict).
    const auto r = static_cast<std::int64_t>(n - q * d);
    q += static_cast<std::uint64_t>(r >= static_cast<std::int64_t>(d)) - static_cast<std::uint64_t>(r < 0);
    return q;
}

namespace detail {

template <Family F>
inline bool greater(std::int32_t a, std::int32_t b) {
    if constexpr (F == Family::Signed)
        return a > b;
    else
        return static_cast<std::uint32_t>(a) > static_cast<std::uint32_t>(b);
}

// The running maximum and minimum of the values a routine writes, compared per family.
template <Family F>
struct RangeTracker {
    std::int32_t hi = 0, lo = 0;
    bool any = false;
    void first(std::int32_t v) {
        hi = lo = v;
        any = true;
    }
    void add(std::int32_t v) {
        if (greater<F>(v, hi)) hi = v;
        if (greater<F>(lo, v)) lo = v;
    }
    void write(std::int32_t* dest) const {
        dest[0] = any ? hi : 0;
        dest[1] = any ? lo : 0;
    }
};

// Largest and smallest of v[0 .. c), compared per family; c > 0.
template <Family F>
inline void rangeOf(const std::int32_t* v, int c, std::int32_t& hi, std::int32_t& lo) {
    int j = 1;
    hi = lo = v[0];
#if TESSARO_SSE2
    if (c >= 8) {
        // Unsigned values compare as signed ones once their top bit is flipped.
        const __m128i flip = _mm_set1_epi32(F == Family::Unsigned ? INT32_MIN : 0);
        __m128i vhi = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), flip), vlo = vhi;
        for (j = 4; j + 4 <= c; j += 4) {
            const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)), flip);
            const __m128i gt = _mm_cmpgt_epi32(x, vhi), lt = _mm_cmplt_epi32(x, vlo);
            vhi = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, vhi));
            vlo = _mm_or_si128(_mm_and_si128(lt, x), _mm_andnot_si128(lt, vlo));
        }
        std::int32_t h[4], l[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_xor_si128(vhi, flip));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), _mm_xor_si128(vlo, flip));
        hi = h[0];
        lo = l[0];
        for (int k = 1; k < 4; ++k) {
            if (greater<F>(h[k], hi)) hi = h[k];
            if (greater<F>(lo, l[k])) lo = l[k];
        }
    }
#endif
    for (; j < c; ++j) {
        if (greater<F>(v[j], hi)) hi = v[j];
        if (greater<F>(lo, v[j])) lo = v[j];
    }
}

// Writes the header (maximum, minimum) over dest[2 .. 2 + c). An empty range gets 0, 0.
template <Family F>
inline void writeHeader(std::int32_t* dest, int c) {
    if (c <= 0) {
        dest[0] = dest[1] = 0;
        return;
    }
    std::int32_t hi = 0, lo = 0;
    rangeOf<F>(dest + 2, c, hi, lo);
    dest[0] = hi;
    dest[1] = lo;
}

template <Family F>
inline auto widen(std::int32_t v) {
    if constexpr (F == Family::Signed)
        return static_cast<std::int64_t>(v);
    else
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
}

// Shared body of the simple averages: out[j] = mean of in[j .. j + p - 1]. out may equal in. The
// tracker sees every result. (One pass with the reciprocal's multiplication: a two-pass form with the
// quotients four at a time in SSE2 measured 12 % slower.)
template <Family F>
inline void sma(const std::int32_t* in, std::int32_t* out, int c, int p, RangeTracker<F>& range) {
    if (c <= 0) return;
    if (p <= 1) {
        range.first(in[0]);
        for (int j = 0; j < c; ++j) {
            const std::int32_t v = in[j];
            out[j] = v;
            range.add(v);
        }
        return;
    }
    const FixedDivisor div(static_cast<std::uint32_t>(p));
    decltype(widen<F>(0)) sum = 0;
    for (int i = 0; i < p - 1; ++i) sum += widen<F>(in[i]);
    sum += widen<F>(in[p - 1]);
    range.first(static_cast<std::int32_t>(div.divide(sum)));
    for (int j = 0; j < c; ++j) {
        if (j > 0) sum += widen<F>(in[j + p - 1]);
        const std::int32_t leaving = in[j];
        const auto v = static_cast<std::int32_t>(div.divide(sum));
        out[j] = v;
        range.add(v);
        sum -= widen<F>(leaving);
    }
}

// Shared body of the exponential averages (both families divide signed).
template <Family F>
inline void ema(const std::int32_t* in, std::int32_t* out, int c, int p, RangeTracker<F>& range) {
    if (c <= 0) return;
    const FixedDivisor div(static_cast<std::uint32_t>(p + 1));
    std::int64_t e = in[0];
    for (int i = 1; i < p; ++i) e += div.divide(2 * (std::int64_t{in[i]} - e));
    out[0] = static_cast<std::int32_t>(e);
    range.first(out[0]);
    for (int j = 1; j < c; ++j) {
        e += div.divide(2 * (std::int64_t{in[j + p - 1]} - e));
        const auto v = static_cast<std::int32_t>(e);
        out[j] = v;
        range.add(v);
    }
}

}  // namespace detail

// dest[2 + j] = source[j] for j < c; header over these values.
template <Family F>
inline void CopyWithRange(const std::int32_t* source, std::int32_t* dest, int c) {
    if (c <= 0) {
        dest[0] = dest[1] = 0;
        return;
    }
    std::memmove(dest + 2, source, static_cast<std::size_t>(c) * sizeof(std::int32_t));
    detail::rangeOf<F>(dest + 2, c, dest[0], dest[1]);
}

// As CopyWithRange, and line[2 + j] = the last turning point: the level starts at source[0] in the
// falling state; a rise out of the falling state (or a fall out of the rising state) sets the level
// to the value before it and switches the state. Equal neighbours never turn. line[0], line[1] are
// not written.
template <Family F>
inline void CopyWithTurningLine(const std::int32_t* source, std::int32_t* dest, std::int32_t* line, int c) {
    if (c > 0) {
        bool rising = false;
        std::int32_t level = source[0];
        dest[2] = source[0];
        line[2] = level;
        for (int j = 1; j < c; ++j) {
            const std::int32_t prev = source[j - 1], v = source[j];
            // Without branches, in bit operations (the compiler turns the plain selections into jumps):
            // turning points of real prices do not follow a pattern.
            const auto up = static_cast<std::uint32_t>(detail::greater<F>(v, prev));
            const auto down = static_cast<std::uint32_t>(detail::greater<F>(prev, v));
            const std::uint32_t turn = up ^ ((up ^ down) & static_cast<std::uint32_t>(rising));
            level ^= (level ^ prev) & static_cast<std::int32_t>(0u - turn);
            rising = rising != (turn != 0);
            dest[2 + j] = v;
            line[2 + j] = level;
        }
    }
    detail::writeHeader<F>(dest, c);
}

// buffer[j] = truncated mean of the input values buffer[j .. j + p - 1] for j < c; the buffer holds
// c + p - 1 values.
template <Family F>
inline void SmaInPlace(std::int32_t* buffer, int c, int p) {
    detail::RangeTracker<F> unused;
    detail::sma<F>(buffer, buffer, c, p, unused);
}

template <Family F>
inline void SmaWithRange(const std::int32_t* source, std::int32_t* dest, int c, int p) {
    detail::RangeTracker<F> range;
    detail::sma<F>(source, dest + 2, c, p, range);
    range.write(dest);
}

// e = buffer[0]; e += (2 x (buffer[i] - e)) / (p + 1) for i = 1 .. p - 1 gives buffer[0]; then one step
// per further value. With p = 1 the input comes back unchanged.
template <Family F>
inline void EmaInPlace(std::int32_t* buffer, int c, int p) {
    detail::RangeTracker<F> unused;
    detail::ema<F>(buffer, buffer, c, p, unused);
}

template <Family F>
inline void EmaWithRange(const std::int32_t* source, std::int32_t* dest, int c, int p) {
    detail::RangeTracker<F> range;
    detail::ema<F>(source, dest + 2, c, p, range);
    range.write(dest);
}

}  // namespace tessaro::analysis
