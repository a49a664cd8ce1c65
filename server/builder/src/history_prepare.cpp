// The first step of the history import: every file read, checked and grouped by series.
#include <algorithm>
#include <cstring>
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

std::string where(const PreparedHistory& h, const PreparedDay& d) {
    return h.files[d.file] + ", line " + std::to_string(d.line);
}

}  // namespace

BuildResult prepareHistory(std::span<const HistoryInput> inputs, const HistoryImportOptions& options,
                           DayNumber today, PreparedHistory& out, const ImportProgress& progress) {
    out = PreparedHistory{};
    if (inputs.size() > 0xFFFF)
        return BuildResult::failure(BuildStatus::BadRecord, "too many files (65535 at most in one import)");
    const CsvReadOptions readOptions{options.wkn, options.platz, today};
    std::unordered_map<std::uint64_t, std::size_t> seriesAt;
    std::vector<std::uint16_t> firstFile;
    CsvPriceFile file;
    CsvError error;
    for (std::size_t f = 0; f < inputs.size(); ++f) {
        const HistoryInput& input = inputs[f];
        out.files.push_back(input.name);
        if (!readPriceCsv(input.text, readOptions, file, error))
            return BuildResult::failure(
                BuildStatus::BadRecord,
                input.name + (error.line != 0 ? ", line " + std::to_string(error.line) : std::string()) +
                    ": " + error.reason + "; nothing was written");
        std::uint64_t lastKey = ~0ull;
        std::size_t at = 0;
        for (const CsvPriceRow& row : file.rows) {
            const std::uint64_t key = std::uint64_t{row.wkn} << 16 | row.platz;
            if (key != lastKey) {
                auto [it, added] = seriesAt.try_emplace(key, out.series.size());
                if (added) {
                    PreparedSeries& s = out.series.emplace_back();
                    s.wkn = row.wkn;
                    s.platz = row.platz;
                    firstFile.push_back(static_cast<std::uint16_t>(f));
                }
                at = it->second;
                lastKey = key;
            }
            PreparedSeries& s = out.series[at];
            PreparedDay& d = s.days.emplace_back();
            d.day = row.day;
            store::encodeQuoteInto(row.quote, d.record);
            d.file = static_cast<std::uint16_t>(f);
            d.line = row.line;
            if (s.name.empty() && row.name >= 0)
                s.name = asUtf8(file.names[static_cast<std::size_t>(row.name)]);
        }
        out.rows += file.rows.size();
        if (progress) progress({ImportProgressValues::Phase::Reading, f + 1, inputs.size(), out.rows});
    }

    for (std::size_t i = 0; i < out.series.size(); ++i)
        if (out.series[i].name.empty())
            out.series[i].name = asUtf8(std::filesystem::path(out.files[firstFile[i]]).stem().string());
    std::sort(out.series.begin(), out.series.end(), [](const PreparedSeries& a, const PreparedSeries& b) {
        return a.wkn != b.wkn ? a.wkn < b.wkn : a.platz < b.platz;
    });
    const auto earlier = [](const PreparedDay& a, const PreparedDay& b) {
        return a.day != b.day ? a.day < b.day : a.file != b.file ? a.file < b.file : a.line < b.line;
    };
    for (PreparedSeries& s : out.series) {
        if (!std::is_sorted(s.days.begin(), s.days.end(), earlier))
            std::sort(s.days.begin(), s.days.end(), earlier);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < s.days.size(); ++i) {
            if (kept > 0 && s.days[kept - 1].day == s.days[i].day) {
                const PreparedDay& a = s.days[kept - 1];
                const PreparedDay& b = s.days[i];
                if (std::memcmp(a.record, b.record, sizeof a.record) != 0)
                    return BuildResult::failure(
                        BuildStatus::BadRecord,
                        where(out, b) + ": WKN " + std::to_string(s.wkn) + " at Platz " +
                            std::to_string(s.platz) + " on " + formatDay(b.day, "dd.mm.yyyy") +
                            " has other prices than at " + where(out, a) + "; nothing was written");
                ++out.duplicates;
                continue;
            }
            s.days[kept++] = s.days[i];
        }
        s.days.resize(kept);
    }
    return BuildResult::success();
}

}  // namespace tessaro
