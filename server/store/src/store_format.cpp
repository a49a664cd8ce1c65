/*
 * Turns a stored day record into a quote by multiplying its price fields by the flags' price
 * factor and its volume by the flags' volume factor.
 */
#include "server/store_format.h"

namespace tessaro::store {

Quote decodeRecord(const DayRecord& r) {
    const std::uint32_t p = priceFactor(r.flags);
    const std::uint32_t v = volumeFactor(r.flags);
    return {r.high * p, r.open * p, r.close * p, r.low * p, r.volume * v};
}

}  // namespace tessaro::store
