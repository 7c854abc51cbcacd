// TOLVERIN on the POSIX host: the program's run over the real DOS services.
#include <string>
#include <vector>

#include "posix_host.h"
#include "tolverin.h"

int main(int argc, char** argv) {
    dos::PosixServices services(argv[0]);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return dos::finish(services, tolverin::run(services, arguments));
}
