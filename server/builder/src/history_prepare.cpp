// The first step of the history import: every file read, checked and grouped by series. Files are
// read on several threads (the reader is pure), then merged in file order, so the result and the
// error reported (the first bad file's) do not depend on the threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "server/history_import.h"
#include "server/price_csv.h"

namespace tessaro {

namespace {

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Names from files of Windows programs come in Latin-1; the tables keep UTF-8.
std::string asUtf8(std::string_view s) {
    if (validUtf8(s)) return std::string(s);
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::uint64_t keyOf(std::uint32_t wkn, std::uint16_t platz) { return std::uint64_t{wkn} << 16 | platz; }

// One file read: its days grouped by series, in the order the series first appear.
struct FileSeries {
    std::uint64_t key = 0;
    std::vector<PreparedDay> days;
    std::string name;
};

struct FileResult {
    bool done = false;
    bool ok = false;
    CsvError error;
    std::uint64_t rows = 0;
    std::uint64_t beforeStore = 0;
    std::vector<FileSeries> series;
};

// The first day a store file can hold (31 December 1899 is day 1) and the last (16 bits).
constexpr DayNumber kFirstStoreDay = 1;
constexpr DayNumber kLastStoreDay = 0xFFFF;

void readFile(const HistoryInput& input, std::uint16_t index, const CsvReadOptions& options,
              CsvPriceFile& file, FileResult& out) {
    std::unordered_map<std::uint64_t, std::size_t> at;
    std::uint64_t lastKey = ~0ull;
    FileSeries* s = nullptr;
    const auto add = [&](const CsvPriceRow& row) {
        ++out.rows;
        if (row.day < kFirstStoreDay) {
            ++out.beforeStore;
            return;
        }
        const std::uint64_t key = keyOf(row.wkn, row.platz);
        if (key != lastKey) {
            auto [it, added] = at.try_emplace(key, out.series.size());
            if (added) {
                out.series.emplace_back().key = key;
                if (out.series.size() == 1) out.series.back().days.reserve(input.text.size() / 32);
            }
            s = &out.series[it->second];
            lastKey = key;
        }
        PreparedDay& d = s->days.emplace_back();
        d.day = static_cast<std::uint16_t>(row.day);
        store::encodeQuoteInto(row.quote, d.record);
        d.file = index;
        if (s->name.empty() && row.name >= 0)
            s->name = asUtf8(file.names[static_cast<std::size_t>(row.name)]);
    };
    out.ok = readPriceCsv(input.text, options, file, add, out.error);
}

// The line of the first row of a series on a day with the given record in one file: looked for only
// when a message needs it.
std::uint32_t lineOf(const HistoryInput& input, const CsvReadOptions& options, std::uint32_t wkn,
                     std::uint16_t platz, const PreparedDay& day) {
    CsvPriceFile file;
    CsvError error;
    std::uint32_t line = 0;
    (void)readPriceCsv(
        input.text, options, file,
        [&](const CsvPriceRow& row) {
            std::uint8_t record[11];
            store::encodeQuoteInto(row.quote, record);
            if (line == 0 && row.wkn == wkn && row.platz == platz && row.day == day.day &&
                std::memcmp(record, day.record, sizeof record) == 0)
                line = row.line;
        },
        error);
    return line;
}

}  // namespace

BuildResult prepareHistory(std::span<const HistoryInput> inputs, const HistoryImportOptions& options,
                           DayNumber today, PreparedHistory& out, const ImportProgress& progress) {
    out = PreparedHistory{};
    if (inputs.size() > 0xFFFF)
        return BuildResult::failure(BuildStatus::BadRecord, "too many files (65535 at most in one import)");
    CsvReadOptions readOptions;
    readOptions.wkn = options.wkn;
    readOptions.platz = options.platz;
    // No row after today, nor after the last day a store file can hold.
    readOptions.latestDay = today > 0 ? std::min(today, kLastStoreDay) : kLastStoreDay;

    // Read every file; after a bad one, the files behind it are not needed any more.
    std::vector<FileResult> results(inputs.size());
    std::atomic<std::size_t> next{0}, firstBad{inputs.size()}, filesRead{0};
    std::atomic<std::uint64_t> rowsRead{0};
    std::mutex progressLock;
    const auto work = [&] {
        CsvPriceFile file;
        for (std::size_t f; (f = next.fetch_add(1)) < inputs.size();) {
            if (f > firstBad.load()) continue;
            readFile(inputs[f], static_cast<std::uint16_t>(f), readOptions, file, results[f]);
            results[f].done = true;
            if (!results[f].ok) {
                for (std::size_t bad = firstBad.load(); f < bad && !firstBad.compare_exchange_weak(bad, f);) {
                }
            }
            const std::uint64_t rows = rowsRead += results[f].rows;
            const std::size_t files = ++filesRead;
            if (progress) {
                std::lock_guard guard(progressLock);
                progress({ImportProgressValues::Phase::Reading, files, inputs.size(), rows});
            }
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(inputs.size(), std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }

    // Merge in file order: the first bad file stops everything.
    std::unordered_map<std::uint64_t, std::size_t> seriesAt;
    for (std::size_t f = 0; f < inputs.size(); ++f) {
        out.files.push_back(inputs[f].name);
        FileResult& r = results[f];
        if (!r.ok)
            return BuildResult::failure(
                BuildStatus::BadRecord,
                inputs[f].name +
                    (r.error.line != 0 ? ", line " + std::to_string(r.error.line) : std::string()) + ": " +
                    r.error.reason + "; nothing was written");
        out.rows += r.rows;
        out.beforeStore += r.beforeStore;
        for (FileSeries& fs : r.series) {
            auto [it, added] = seriesAt.try_emplace(fs.key, out.series.size());
            if (added) {
                PreparedSeries& s = out.series.emplace_back();
                s.wkn = static_cast<std::uint32_t>(fs.key >> 16);
                s.platz = static_cast<std::uint16_t>(fs.key & 0xFFFF);
                s.days = std::move(fs.days);
                s.name = fs.name.empty() ? asUtf8(std::filesystem::path(inputs[f].name).stem().string())
                                         : std::move(fs.name);
                continue;
            }
            PreparedSeries& s = out.series[it->second];
            s.days.insert(s.days.end(), fs.days.begin(), fs.days.end());
        }
        r = FileResult{};
    }

    std::sort(out.series.begin(), out.series.end(), [](const PreparedSeries& a, const PreparedSeries& b) {
        return a.wkn != b.wkn ? a.wkn < b.wkn : a.platz < b.platz;
    });
    // Days in order; a day given twice with the same record is kept once, with different records it
    // is a bad row. The sort is stable, so the days of one file keep their order.
    const auto earlier = [](const PreparedDay& a, const PreparedDay& b) {
        return a.day != b.day ? a.day < b.day : a.file < b.file;
    };
    for (PreparedSeries& s : out.series) {
        if (!std::is_sorted(s.days.begin(), s.days.end(), earlier))
            std::stable_sort(s.days.begin(), s.days.end(), earlier);
        std::size_t kept = 1;
        for (std::size_t i = 1; i < s.days.size(); ++i) {
            const PreparedDay& a = s.days[kept - 1];
            const PreparedDay& b = s.days[i];
            if (a.day != b.day) {
                if (kept != i) s.days[kept] = b;
                ++kept;
                continue;
            }
            if (std::memcmp(a.record, b.record, sizeof a.record) == 0) {
                ++out.duplicates;
                continue;
            }
            const std::uint32_t lineA = lineOf(inputs[a.file], readOptions, s.wkn, s.platz, a);
            const std::uint32_t lineB = lineOf(inputs[b.file], readOptions, s.wkn, s.platz, b);
            return BuildResult::failure(BuildStatus::BadRecord,
                                        out.files[b.file] + ", line " + std::to_string(lineB) + ": WKN " +
                                            std::to_string(s.wkn) + " at Platz " + std::to_string(s.platz) +
                                            " on " + formatDay(b.day, "dd.mm.yyyy") +
                                            " has other prices than at " + out.files[a.file] + ", line " +
                                            std::to_string(lineA) + "; nothing was written");
        }
        s.days.resize(std::min(kept, s.days.size()));
    }
    return BuildResult::success();
}

}  // namespace tessaro
