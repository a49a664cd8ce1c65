// Settings file text as a hand edit or a damaged disk may leave it. Whatever parses must be written
// back as text that parses to the same content: a change never loses or alters a value it did not touch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessaro::SettingsData parsed;
    if (!tessaro::SettingsData::parse(text, parsed)) return 0;
    tessaro::SettingsData again;
    if (!tessaro::SettingsData::parse(parsed.toText(), again) || !(again == parsed)) std::abort();
    return 0;
}
