#include "server/day_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tessaro {

std::string dayFileName(DayNumber day, std::string_view extension) {
    if (day < 0 || day > 99999) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%5d", static_cast<int>(day));
    std::string name = digits;
    name += "000";
    name += extension;
    return name;
}

bool parseDayFileName(std::string_view fileName, std::string_view extension, DayNumber& day) {
    if (fileName.size() != 8 + extension.size() || !hasExtension(fileName, extension)) return false;
    if (fileName.substr(5, 3) != "000") return false;
    // Five places, right-aligned: spaces, then at least one digit.
    std::size_t i = 0;
    while (i < 4 && fileName[i] == ' ') ++i;
    DayNumber value = 0;
    for (; i < 5; ++i) {
        if (fileName[i] < '0' || fileName[i] > '9') return false;
        value = value * 10 + (fileName[i] - '0');
    }
    day = value;
    return true;
}

const char* dayFileFaultText(DayFileFault fault) {
    switch (fault) {
        case DayFileFault::None:
            return "in Ordnung";
        case DayFileFault::DataSize:
            return "Kursdatei hat keine ganze Zahl von Datens\xC3\xA4tzen (11 + 11 k Bytes)";
        case DayFileFault::IndexSize:
            return "Indexdatei hat keine ganze Zahl von Eintr\xC3\xA4gen (5 + 5 n Bytes)";
        case DayFileFault::CountMismatch:
            return "Indexdatei und Kursdatei haben verschieden viele Eintr\xC3\xA4ge";
        case DayFileFault::TooLarge:
            return "zu viele Eintr\xC3\xA4ge f\xC3\xBCr einen Tag";
    }
    return "unbekannter Fehler";
}

DayFileEntry DayFilePair::entry(std::size_t i) const {
    DayFileEntry e;
    const std::uint8_t* ix = index_ + kDayIndexHeaderSize + i * kDayIndexEntrySize;
    std::memcpy(&e.wkn, ix, 4);
    e.platz = ix[4];
    std::memcpy(&e.record, data_ + kDayDataHeaderSize + i * store::kSlotSize, store::kSlotSize);
    return e;
}

DayFileFault parseDayFilePair(std::span<const std::uint8_t> data, std::span<const std::uint8_t> index,
                              DayFilePair& out) {
    out = DayFilePair{};
    if (data.size() < kDayDataHeaderSize || (data.size() - kDayDataHeaderSize) % store::kSlotSize != 0)
        return DayFileFault::DataSize;
    if (index.size() < kDayIndexHeaderSize || (index.size() - kDayIndexHeaderSize) % kDayIndexEntrySize != 0)
        return DayFileFault::IndexSize;
    const std::size_t records = (data.size() - kDayDataHeaderSize) / store::kSlotSize;
    const std::size_t entries = (index.size() - kDayIndexHeaderSize) / kDayIndexEntrySize;
    if (records != entries) return DayFileFault::CountMismatch;
    if (entries > kMaxDayEntries) return DayFileFault::TooLarge;
    out.data_ = data.data();
    out.index_ = index.data();
    out.count_ = entries;
    return DayFileFault::None;
}

bool hasExtension(std::string_view fileName, std::string_view extension) {
    if (fileName.size() <= extension.size()) return false;
    const std::string_view tail = fileName.substr(fileName.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const auto a = static_cast<unsigned char>(tail[i]);
        const auto b = static_cast<unsigned char>(extension[i]);
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

}  // namespace tessaro
