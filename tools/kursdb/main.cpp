// kursdb: creates price store files, adds the file of a new year, imports price history from CSV
// files, checks a store, prints its facts and dumps a series. See `kursdb --help`.
#include <unistd.h>

#include <iostream>

#include "kursdb_cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tessaro::runKursdb(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
