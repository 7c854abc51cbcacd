// PARMEL: copies an ASCII text file for a word processor, joining the lines of each paragraph.
#include <span>
#include <string>
#include <vector>

#include "parmel.h"
#include "posix_host.h"

int main(int argc, char** argv) {
    dos::PosixServices services(argc > 0 ? argv[0] : "PARMEL");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dos::finish(services, parmel::run_parmel(services, arguments));
}
