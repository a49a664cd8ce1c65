/*
 * Generates repeatable demo content: fictitious securities with names, symbols, sectors,
 * countries, indices, trading places and listing windows, plus day-by-day prices for them.
 * makeDemoSecurities draws all of this from one seeded generator and gives each security its own
 * seed. generatePrices replays a random walk from that seed, so every place and every date window
 * of a security shows the same underlying course. isDemoHoliday marks the trading days that get no
 * quote; Easter is computed per year. The ids used for sectors, countries, indices and places
 * match the lookup tables that the master data code writes.
 */
#include "setup/demo_data.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "setup/master_data.h"

namespace tessaro::setup {
namespace {

// A small generator whose sequence is the same on every platform (unlike the standard
// distributions), so that tests can regenerate the prices.
class Random {
  public:
    // The whole state is one 64-bit counter, so two generators built from the same seed produce
    // the same sequence.
    explicit Random(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        // Each call adds a fixed odd constant to the counter and scrambles the sum with xor-shifts
        // and multiplications; all of this arithmetic wraps modulo 2^64.
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits form an integer below 2^53, and scaling by 2^-53 maps it exactly into a
    // double, so the result never reaches 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Box–Muller: two uniform draws give one standard normal value, so each call advances the
    // sequence by two steps; the second value of the pair is dropped.
    double normal() {
        // The clamp avoids log(0), which would make the square root infinite; the largest possible
        // magnitude is then about 7.4.
        const double u1 = std::max(uniform(), 1e-12);
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

  private:
    std::uint64_t s_;
};

// With the 14 sector words, these 30 stems give 420 distinct stem/sector pairs, which bounds how
// many securities can be made.
const char* const kStems[] = {"Adlerhorst", "Bernsteiner", "Birkenfeld",  "Blauwasser", "Brückmann",
                              "Donautal",   "Eichenhain",  "Elbkraft",    "Falkenried", "Feldmark",
                              "Friesland",  "Goldacker",   "Grünwald",    "Hafenstadt", "Harzblick",
                              "Heidekamp",  "Isartal",     "Kranichsee",  "Lindenhof",  "Mainufer",
                              "Moorbach",   "Nordlicht",   "Ostwind",     "Rheinau",    "Sonnenberg",
                              "Steinbruch", "Taunusblick", "Waldmeister", "Weserberg",  "Zugspitz"};
constexpr int kStemCount = sizeof kStems / sizeof kStems[0];

// Word of each loBranche id (1..14) in a name.
const char* const kSectorWords[] = {"Fahrzeugbau", "Bank",     "Bau",          "Chemie", "Energie",
                                    "Handel",      "Pharma",   "Maschinen",    "Medien", "Software",
                                    "Telekom",     "Logistik", "Versicherung", "Nahrung"};
constexpr int kSectorCount = sizeof kSectorWords / sizeof kSectorWords[0];
const char* const kForms[] = {"AG", "SE", "KGaA", "Holding AG", "Gruppe AG"};

// Takes the first three ASCII letters of the stem in upper case, then the sector as two digits.
// The UTF-8 lead byte of ü is skipped and its second byte becomes 'U', so "Brückmann" with sector
// 5 gives "BRU05" and "Adlerhorst" with sector 12 gives "ADL12".
std::string symbolOf(const std::string& stem, int sector) {
    std::string sym;
    for (unsigned char c : stem) {
        if (sym.size() == 3) break;
        if (c >= 'a' && c <= 'z')
            sym += static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            sym += static_cast<char>(c);
        else if (c == 0xBC || c == 0x9C)
            sym += 'U';  // the second byte of ü / Ü
    }
    return sym + (sector < 10 ? "0" : "") + std::to_string(sector);
}

// Gregorian Easter Sunday by integer arithmetic alone; every division truncates, which the formula
// relies on for positive years.
DayNumber easterSunday(int year) {
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7, m = (a + 11 * h + 22 * l) / 451;
    // One sum encodes both values: its quotient by 31 is the month (3 or 4), and its remainder
    // plus one is the day.
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return dayFromDate(year, month, day);
}

}  // namespace

// Reports holidays only on days isTradingDay accepts: 1 January, 1 May, 24, 25, 26 and 31
// December, Good Friday (two days before Easter Sunday) and Easter Monday (one day after).
bool isDemoHoliday(DayNumber day) {
    if (!isTradingDay(day)) return false;
    const CivilDate d = dateFromDay(day);
    if ((d.month == 1 && d.day == 1) || (d.month == 5 && d.day == 1)) return true;
    if (d.month == 12 && (d.day == 24 || d.day == 25 || d.day == 26 || d.day == 31)) return true;
    const DayNumber easter = easterSunday(d.year);
    return day == easter - 2 || day == easter + 1;
}

// Index i picks stem i mod 30 and sector block i / 30; adding 3·stem rotates the sector. So i = 0
// is Adlerhorst with sector 1 and i = 31 is Bernsteiner with sector 5 (Energie). For each stem,
// blocks 0..13 reach every sector once. rnd is drawn only for priced securities and in index
// order, so changing one draw shifts every later price and volume.
std::vector<DemoSecurity> makeDemoSecurities(const DemoOptions& options, DayNumber firstDay,
                                             DayNumber lastDay) {
    Random rnd(options.seed);
    // Clamped to 1..417 so that, with the three unpriced securities added, the total never exceeds
    // the 420 stem/sector pairs.
    const int withPrices = std::clamp(options.securities, 1, kStemCount * kSectorCount - 3);
    const int total = withPrices + 3;  // three securities of the master data have no prices
    std::vector<DemoSecurity> out;
    const DayNumber span = lastDay - firstDay;
    for (int i = 0; i < total; ++i) {
        DemoSecurity s;
        const int stem = i % kStemCount;
        const int sector = (i / kStemCount + 3 * stem) % kSectorCount + 1;
        // WKNs step by 29, e.g. i = 2 gives 510058.
        s.wkn = 510000 + static_cast<std::uint32_t>(i) * 29;
        const std::string base = std::string(kStems[stem]) + " " + kSectorWords[sector - 1];
        // Names longer than 30 bytes fall back to " AG", and ü counts as two bytes: "Taunusblick
        // Versicherung Holding AG" has 35 and becomes "Taunusblick Versicherung AG".
        std::string name = base + " " + kForms[(i * 7) % 5];
        if (name.size() > 30) name = base + " AG";
        s.name = name;
        s.sym = symbolOf(kStems[stem], sector);
        s.branche = sector;
        const int landPick = i % 20;
        // In every 20 consecutive indices, 14 get land 1, two get 2, one gets 3, one gets 4 and
        // two get 8; these are the country lookup ids for D, A, CH, F and USA.
        s.land = landPick < 14 ? 1 : landPick < 16 ? 2 : landPick < 17 ? 3 : landPick < 18 ? 4 : 8;
        if (s.land == 1)
            s.index1 = i < 60 ? 1 : i < 160 ? 2 : 0;
        else if (s.land == 8)
            s.index1 = 5;
        else
            s.index1 = s.land == 4 ? 4 : 6;
        if (sector == 10 || sector == 11) s.index2 = 3;  // software and telecoms: technology index
        if (s.index1 == 1 && i % 3 == 0) s.index3 = 4;   // some large ones are in the European index too

        // Per-security seed for generatePrices; it wraps modulo 2^64, and for a given options seed
        // every index gets a different value.
        s.seed = options.seed * 1000003ull + static_cast<std::uint64_t>(i) * 7919ull;
        // The last three indices skip this block, so their places stay empty. The first place
        // becomes the primary place in generatePrices. Place 150 is New York, and only German
        // securities (i mod 20 == 0) get Hamburg alone.
        if (i < withPrices) {
            // Most trade at the default place; some also in Frankfurt, a few only in Hamburg,
            // Zurich or New York.
            if (s.land == 3)
                s.places = {kPlatzZuerich};
            else if (s.land == 8)
                s.places = {150};
            else if (i % 20 == 0)
                s.places = {kPlatzHamburg};
            else if (i % 15 == 4)
                s.places = {kPlatzElektronisch, kPlatzFrankfurt};
            else
                s.places = {kPlatzElektronisch};
            s.firstDay = firstDay;
            s.lastDay = lastDay;
            // Late listing at 20–60 % of the span. For i = 3 the factor is 2 + 3 = 5, so the first
            // day is the first trading day on or after the midpoint.
            if (i % 37 == 3)
                s.firstDay = tradingDayOnOrAfter(firstDay + span * (2 + i % 5) / 10);  // listed late
            // Delisting at 60–80 % of the span. For i = 7 the factor is 6 + 1 = 7, so the last day
            // is the last trading day on or before 70 %.
            if (i % 41 == 7)
                s.lastDay = tradingDayOnOrBefore(firstDay + span * (6 + i % 3) / 10);  // delisted
            // The default branch is log-uniform between 3 and 250, so equal price ratios are
            // equally likely.
            if (i % 25 == 2)
                s.startPrice = rnd.uniform(700, 3000);  // stored divided by 10
            else if (i % 60 == 11)
                s.startPrice = rnd.uniform(7000, 20000);  // stored divided by 100
            else
                s.startPrice = std::exp(rnd.uniform(std::log(3.0), std::log(250.0)));
            s.baseVolume =
                static_cast<std::uint32_t>(std::exp(rnd.uniform(std::log(800.0), std::log(3.0e6))));
        }
        out.push_back(std::move(s));
    }
    // Sort ranks follow the names.
    std::vector<DemoSecurity*> byName;
    // The pointers stay valid because out is not resized after this. The sort compares bytes, so
    // umlauts sort after every ASCII letter, equal names keep index order, and ranks start at 1.
    for (DemoSecurity& s : out) byName.push_back(&s);
    std::stable_sort(byName.begin(), byName.end(), [](auto* a, auto* b) { return a->name < b->name; });
    for (std::size_t r = 0; r < byName.size(); ++r) byName[r]->sort = static_cast<int>(r) + 1;
    return out;
}

// Replays the walk from the security's first trading day to its last and returns only the days in
// [from, to]. A platz that is not in s.places is treated as a secondary place. Unpriced securities
// return nothing.
std::vector<DemoDay> generatePrices(const DemoSecurity& s, int platz, DayNumber from, DayNumber to) {
    std::vector<DemoDay> out;
    if (s.places.empty()) return out;
    Random walk(s.seed);
    // walk carries the course that all places share. local is seeded per place, so the deviation
    // of each place never disturbs walk.
    Random local(s.seed ^ (0xA5A5ull * static_cast<std::uint64_t>(platz + 1)));
    const bool primary = platz == s.places.front();
    // Daily volatility is 0.8–3 %. The trend is redrawn whenever a regime ends, and a regime lasts
    // 40 to 199 days.
    const double sigma = 0.008 + 0.022 * walk.uniform();
    double trend = walk.normal() * 0.0008;
    double price = s.startPrice;
    int regimeLeft = 40 + static_cast<int>(walk.uniform() * 160);
    for (DayNumber d = tradingDayOnOrAfter(s.firstDay); d <= s.lastDay; d = nextTradingDay(d)) {
        // The walk always advances, so every place sees the same course whatever window is asked for.
        if (--regimeLeft <= 0) {
            trend = walk.normal() * 0.0008;
            regimeLeft = 40 + static_cast<int>(walk.uniform() * 160);
        }
        const double prevClose = price;
        double drift = trend;
        // Above 40000 the drift turns negative by at least 0.2 % a day, and below 0.5 it turns
        // positive, steering the price back without a hard limit.
        if (price > 40000) drift = -std::abs(drift) - 0.002;  // keep below the clipping of the store
        if (price < 0.5) drift = std::abs(drift) + 0.002;
        price *= std::exp(drift + sigma * walk.normal());
        // All of these draws happen before the window test, so the walk's state on a given day
        // does not depend on from or to.
        const double gapNoise = walk.normal(), highNoise = walk.normal(), lowNoise = walk.normal();
        const double volNoise = walk.normal();
        // local is drawn once a day, and only for secondary places, so its sequence is also
        // independent of the window.
        const double placeNoise = primary ? 0.0 : local.normal() * 0.003;
        if (d < from || d > to) continue;
        DemoDay day;
        day.day = d;
        // A holiday gives a record with traded false and no quote, but the price has already
        // moved, so the next open gaps from the hidden holiday close.
        if (isDemoHoliday(d)) {
            day.traded = false;
            out.push_back(day);
            continue;
        }
        const double close = price * (1 + placeNoise);
        const double open = prevClose * (1 + 0.3 * sigma * gapNoise) * (1 + placeNoise);
        // High and low widen the open–close range by half a sigma per unit of noise.
        const double high = std::max(open, close) * (1 + std::abs(highNoise) * sigma * 0.5);
        const double low = std::min(open, close) * (1 - std::abs(lowNoise) * sigma * 0.5);
        // Rounds to the nearest cent with a minimum of 1: 12.3456 becomes 1235, and 0.001 becomes
        // 1.
        auto cents = [](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v * 100))); };
        day.quote.close = cents(close);
        day.quote.open = cents(open);
        // Taking max and min again with the rounded open and close keeps low ≤ open, close ≤ high
        // after rounding.
        day.quote.high = std::max({cents(high), day.quote.open, day.quote.close});
        day.quote.low = std::min({cents(low), day.quote.open, day.quote.close});
        // Log-normal around the base volume. A base of 10000 with zero noise gives 10000 at the
        // primary place and 1000 elsewhere; the result is clamped to 1..60,000,000 before the
        // cast.
        double volume = s.baseVolume * std::exp(0.5 * volNoise) * (primary ? 1.0 : 0.1);
        day.quote.volume = static_cast<std::uint32_t>(std::clamp(volume, 1.0, 6.0e7));
        out.push_back(day);
    }
    return out;
}

}  // namespace tessaro::setup
