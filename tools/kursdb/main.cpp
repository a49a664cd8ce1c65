// kursdb: creates price store files, adds the file of a new year, prints a store's facts and dumps
// a series. See `kursdb --help`.
#include <iostream>

#include "kursdb_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tessaro::runKursdb(args, std::cout, std::cerr);
}
