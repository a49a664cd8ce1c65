// kursdb packages: cuts the day packages of one place out of a store's prices, in the form the web
// import downloads them (a package per day, an index per serial).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tessaro {

// `args` as runKursdb gets them ("packages", DIR, PLATZ, FROM, TO, OUTDIR, options).
[[nodiscard]] int runPackagesCommand(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

}  // namespace tessaro
