/*
 * Checks a store's files against each other and against their own headers. The order is: the index
 * and the current year's data file must agree on their sizes, then the data file's slot table,
 * then each index entry's order and block. Older year files are checked only for whole blocks,
 * their header size and their last slot. The first problem found is returned as a StoreFault with
 * a code and a German message, and an empty fault means the store passed.
 */
#include "store_validation.h"

#include <algorithm>
#include <cstdio>

#include "platform/day_number.h"
#include "server/store_format.h"

namespace tessaro::store {

namespace {

// Shortens the decimal text used in every message.
std::string num(std::uint64_t v) { return std::to_string(v); }

// Formats a day for messages in the dd.mm.yyyy form.
std::string dayText(DayNumber day) { return formatDay(day, "dd.mm.yyyy"); }

// Names an entry by its position, WKN and Platz in fault messages.
std::string seriesText(std::uint32_t i, const IndexEntry& e) {
    return "Eintrag " + num(i) + " (WKN " + num(e.key) + ", Platz " + num(e.platz) + ")";
}

// Builds a fault from a code and its message.
StoreFault fault(std::uint32_t code, std::string text) { return {code, std::move(text)}; }

// The commit flag must be clear. After that come four size cross-checks, each with its own code:
// the index's own and partner sizes first, then the data file's.
StoreFault checkHeaders(int year, std::span<const std::uint8_t> index, std::span<const std::uint8_t> data) {
    const std::uint8_t* ih = index.data();
    const std::uint8_t* dh = data.data();
    const std::string dataName = yearFileName(year);
    if (load16(ih + kHdrCommitFlag) != 0)
        return fault(500000,
                     "0000.IND: Ein Schreibvorgang wurde nicht abgeschlossen (Commit-Flag gesetzt), und kein "
                     "Journal kann ihn vollenden oder verwerfen.");
    // Builds the message for a header size field that differs from the real size of a file.
    const auto sizeText = [](const std::string& file, const char* field, std::uint32_t value,
                             const std::string& of, std::uint64_t size) {
        return file + ": " + field + " im Kopf (" + num(value) + ") weicht von der Größe " + of + " (" +
               num(size) + ") ab.";
    };
    if (load32(ih + kHdrOwnSize) != index.size())
        return fault(510000,
                     sizeText("0000.IND", "Die Größe", load32(ih + kHdrOwnSize), "der Datei", index.size()));
    if (load32(ih + kHdrPartnerSize) != data.size())
        return fault(520000, sizeText("0000.IND", "Die Partnergröße", load32(ih + kHdrPartnerSize),
                                      "von " + dataName, data.size()));
    if (load32(dh + kHdrOwnSize) != data.size())
        return fault(530000,
                     sizeText(dataName, "Die Größe", load32(dh + kHdrOwnSize), "der Datei", data.size()));
    if (load32(dh + kHdrPartnerSize) != index.size())
        return fault(540000, sizeText(dataName, "Die Partnergröße", load32(dh + kHdrPartnerSize),
                                      "von 0000.IND", index.size()));
    return {};
}

// Accepts a size that holds the header and slot table plus a whole number of blocks.
// kFirstBlockOffset + 3 × kBlockSize passes, one byte more fails, and anything below
// kFirstBlockOffset fails.
StoreFault checkWholeBlocks(int year, std::uint64_t size) {
    if (size < kFirstBlockOffset || (size - kFirstBlockOffset) % kBlockSize != 0)
        return fault(560000, yearFileName(year) + ": Die Datei (" + num(size) +
                                 " Bytes) hält nicht Kopf, Slot-Tabelle und ganze Blöcke.");
    return {};
}

// The stored last usable slot must equal kSlotSize times the year's weekdays, which is the same
// value lastSlotOf computes when a year file is absent.
StoreFault checkLastSlot(int year, const std::uint8_t* head) {
    const std::uint16_t word = load16(head + kLastSlotFileOffset);
    const auto expected =
        static_cast<std::uint32_t>(kSlotSize * static_cast<std::size_t>(weekdaysInYear(year)));
    if (word != expected)
        return fault(560000, yearFileName(year) + ": Der letzte nutzbare Slot (Wort 509) ist " + num(word) +
                                 " statt " + num(expected) + ".");
    return {};
}

StoreFault checkSlotTable(int year, std::span<const std::uint8_t> data) {
    // Runs first, because the reads below assume the file reaches at least kFirstBlockOffset.
    if (StoreFault f = checkWholeBlocks(year, data.size()); !f.ok()) return f;
    if (StoreFault f = checkLastSlot(year, data.data()); !f.ok()) return f;
    const std::uint8_t* table = data.data() + kSlotTableOffset;
    // Word 0 of the table is the base day; words from 1 on hold the slots of the days after it.
    const DayNumber base = load16(table);
    const DayNumber first = dayFromDate(year, 1, 1);
    const DayNumber last = dayFromDate(year, 12, 31);
    // The base day may be the previous year's last day (first - 1) or any day of the year.
    if (base < first - 1 || base > last)
        return fault(560000, yearFileName(year) + ": Der Basistag der Slot-Tabelle (" + dayText(base) +
                                 ") liegt nicht zwischen dem Ende des Vorjahres und dem Ende des Jahres.");
    const std::uint16_t lastSlot = load16(data.data() + kLastSlotFileOffset);
    // The loop stops at kLastSlotWord or at the year's end, whichever comes first.
    for (std::size_t k = 1; k < kLastSlotWord && base + static_cast<DayNumber>(k) <= last; ++k) {
        const DayNumber day = base + static_cast<DayNumber>(k);
        const std::uint16_t word = load16(table + 2 * k);
        const auto expected = static_cast<std::uint16_t>(slotOffset(day));
        bool sound = word == expected;
        // Only days that are not trading days may differ from slotOffset; a trading day must match
        // exactly.
        if (!sound && !isTradingDay(day)) {
            // A weekend day takes its Friday's slot; one before the year's first Monday-to-Friday day
            // may take the first slot; a word the engine refuses as no slot is harmless.
            const bool refused = word < kFirstDaySlot || word > lastSlot || word % kSlotSize != 0;
            // expected == 0 with word == kFirstDaySlot is the case of a day before the year's
            // first weekday.
            sound = refused || (expected == 0 && word == kFirstDaySlot);
        }
        if (!sound)
            return fault(560000, yearFileName(year) + ": Wort " + num(k) + " der Slot-Tabelle (" +
                                     dayText(day) + ") zeigt auf " + num(word) + " statt auf " +
                                     num(expected) + ".");
    }
    return {};
}

StoreFault checkIndex(int year, std::span<const std::uint8_t> index, std::span<const std::uint8_t> data,
                      std::uint32_t capacity) {
    const std::uint32_t count = load32(index.data() + kIndexCountOffset);
    // More entries than capacity are refused before any size is computed from count.
    if (count > capacity)
        return fault(550000,
                     "0000.IND: " + num(count) + " Einträge, höchstens " + num(capacity) + " sind möglich.");
    // The index file must be exactly as long as its header plus count entries.
    if (index.size() != indexFileSize(count))
        return fault(550000, "0000.IND: Die Datei (" + num(index.size()) + " Bytes) hält nicht genau die " +
                                 num(count) + " Einträge, die sie nennt.");
    // Safe to divide here only because checkSlotTable already ran checkWholeBlocks on the same
    // size, and each entry must own exactly one block.
    const std::uint64_t blocks = (data.size() - kFirstBlockOffset) / kBlockSize;
    if (blocks != count)
        return fault(550000, yearFileName(year) + " hält " + num(blocks) + " Blöcke, 0000.IND nennt " +
                                 num(count) + " Einträge.");
    IndexEntry prev{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const IndexEntry e = loadRecord<IndexEntry>(index.data() + indexFileSize(i));
        // Entries must strictly increase by key, then platz. An equal pair is reported as a
        // duplicate, and any other order break is reported as out of order.
        if (i > 0 && !(prev.key < e.key || (prev.key == e.key && prev.platz < e.platz))) {
            const bool twice = prev.key == e.key && prev.platz == e.platz;
            return fault(550000, "0000.IND: " + seriesText(i, e) +
                                     (twice ? " steht doppelt im Index."
                                            : " steht nicht nach Eintrag " + num(i - 1) + " (WKN " +
                                                  num(prev.key) + ", Platz " + num(prev.platz) + ")."));
        }
        prev = e;
        const std::uint64_t at = e.blockOffset;
        // The offset must fall on a block boundary and the whole block must fit within the data
        // file.
        if (at < kFirstBlockOffset || (at - kFirstBlockOffset) % kBlockSize != 0 ||
            at + kBlockSize > data.size())
            return fault(550000, "0000.IND: " + seriesText(i, e) + " zeigt auf Byte " + num(at) +
                                     ", das ist kein Block von " + yearFileName(year) + ".");
        const BlockHeader h = loadRecord<BlockHeader>(data.data() + at);
        // The block header must name the entry's key, and its platz in both fields that hold it.
        if (h.key != e.key || h.platz != e.platz || h.platzAgain != e.platz)
            return fault(550000, "0000.IND: " + seriesText(i, e) + ": sein Block bei Byte " + num(at) +
                                     " gehört WKN " + num(h.key) + ", Platz " + num(h.platz) + ".");
    }
    return {};
}

StoreFault checkOlderYear(const YearFileView& y) {
    if (StoreFault f = checkWholeBlocks(y.year, y.size); !f.ok()) return f;
    // A head shorter than kFirstBlockOffset is reported with the whole-blocks message for size 0.
    if (y.head.size() < kFirstBlockOffset) return checkWholeBlocks(y.year, 0);
    if (load32(y.head.data() + kHdrOwnSize) != y.size)
        return fault(560000, yearFileName(y.year) + ": Die Größe im Kopf (" +
                                 num(load32(y.head.data() + kHdrOwnSize)) +
                                 ") weicht von der Größe der Datei (" + num(y.size) + ") ab.");
    return checkLastSlot(y.year, y.head.data());
}

}  // namespace

// Formats the year as four zero-padded digits followed by .DAT, so year 7 gives 0007.DAT.
std::string yearFileName(int year) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.DAT", year);
    return name;
}

StoreFault validateStore(int year, std::span<const std::uint8_t> index, std::span<const std::uint8_t> data,
                         std::span<const YearFileView> olderYears, std::uint32_t capacity) {
    // Each stage assumes the sizes the one before it checked, so the order is fixed and the first
    // fault ends the run.
    if (StoreFault f = checkHeaders(year, index, data); !f.ok()) return f;
    if (StoreFault f = checkSlotTable(year, data); !f.ok()) return f;
    if (StoreFault f = checkIndex(year, index, data, capacity); !f.ok()) return f;
    for (const YearFileView& y : olderYears)
        if (StoreFault f = checkOlderYear(y); !f.ok()) return f;
    return {};
}

}  // namespace tessaro::store
