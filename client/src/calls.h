// The commands whose result the operations of operations.h give in a form of their own (a value, a
// count, a flag, or no status at all), here with the status of the one call: the typed interface
// (price_server.h) needs it per call, where LastServerStatus would hold another thread's.
#pragma once

#include <cstdint>
#include <vector>

#include "channel_client.h"
#include "client/operations.h"
#include "protocol/commands.h"

namespace tessaro::client::detail {

// A read command without arguments or with one word, whose reply is one word.
struct ValueRead {
    Status status = protocol::kStatusOk;
    std::uint32_t value = 0;  // 0 unless the status is 0
};
template <class T>
[[nodiscard]] ValueRead readValue(const protocol::ReadRequest& request, protocol::Field<T> reply) {
    static_assert(sizeof(T) == sizeof(std::uint32_t));
    ValueRead r;
    std::uint32_t status = 0;
    const Outcome o = readCommand(
        request.data(), request.size(),
        [&](const std::uint8_t* block, std::uint32_t s) {
            if (s == protocol::kStatusOk) r.value = static_cast<std::uint32_t>(reply.get(block));
        },
        status);
    r.status = resultOf(o, status);
    if (r.status != protocol::kStatusOk) r.value = 0;
    return r;
}

// Requests that two operations send alike.
[[nodiscard]] protocol::ReadRequest placeLastDayRequest(std::uint32_t platz);
[[nodiscard]] protocol::ReadRequest indexKeyRequest(std::uint32_t i);
[[nodiscard]] protocol::WriteRequest storedRecordRequest(std::uint32_t wkn, std::uint32_t platz,
                                                         DayNumber day, const StoredRecord& record);
[[nodiscard]] protocol::WriteRequest updateDayRequest(DayNumber day);
[[nodiscard]] protocol::WriteRequest notTradedRequest(std::uint32_t platz, DayNumber day,
                                                      const protocol::NotTradedBytes& values);

// Read 40: on 0 `out` holds the places.
Status listPlaces(std::uint32_t wkn, std::vector<std::uint32_t>& out);
// Read 64.
Status resetCounters();
// A write command and its status (the reply within 5000 ms).
Status writeStatus(const protocol::WriteRequest& request);

}  // namespace tessaro::client::detail
