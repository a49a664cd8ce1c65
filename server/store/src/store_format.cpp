#include "server/store_format.h"

namespace tessaro::store {

namespace {

// Stores value / divisor in 16 bits. Only High chooses the scale, so another price of a bad quote
// may still not fit; it is clipped to 65000 and marked rather than wrapped.
std::uint16_t scaled(std::uint32_t value, std::uint32_t divisor, std::uint8_t& flags) {
    const std::uint32_t v = value / divisor;
    if (v > kClipValue) {
        flags |= kFlagClipped;
        return static_cast<std::uint16_t>(kClipValue);
    }
    return static_cast<std::uint16_t>(v);
}

}  // namespace

DayRecord encodeQuote(const Quote& q) {
    DayRecord r{};
    std::uint8_t flags = kFlagQuote;
    if (q.high == 0) {
        flags = 0;
        r.high = r.open = r.close = r.low = 1;
    } else if (q.high > 6'500'000) {
        flags |= kFlagClipped | kFlagPrice100 | kFlagPriceScaled;
        r.high = r.open = r.close = r.low = static_cast<std::uint16_t>(kClipValue);
    } else {
        std::uint32_t divisor = 1;
        if (q.high >= 650'000) {
            divisor = 100;
            flags |= kFlagPriceScaled | kFlagPrice100;
        } else if (q.high > 65'000) {
            divisor = 10;
            flags |= kFlagPriceScaled;
        }
        r.high = scaled(q.high, divisor, flags);
        r.open = scaled(q.open, divisor, flags);
        r.close = scaled(q.close, divisor, flags);
        r.low = scaled(q.low, divisor, flags);
    }
    if (q.volume <= 65'000) {
        r.volume = static_cast<std::uint16_t>(q.volume);
    } else if (q.volume <= 650'000) {
        r.volume = static_cast<std::uint16_t>(q.volume / 10);
        flags |= kFlagVolumeScaled;
    } else if (q.volume <= 65'000'000) {
        r.volume = static_cast<std::uint16_t>(q.volume / 1000);
        flags |= kFlagVolumeScaled | kFlagVolume1000;
    } else {
        r.volume = static_cast<std::uint16_t>(kClipValue);
        flags |= kFlagClipped;
    }
    r.flags = flags;
    return r;
}

Quote decodeRecord(const DayRecord& r) {
    const std::uint32_t p = priceFactor(r.flags);
    const std::uint32_t v = volumeFactor(r.flags);
    return {r.high * p, r.open * p, r.close * p, r.low * p, r.volume * v};
}

}  // namespace tessaro::store
