// KORVEL on the POSIX host: the real DOS services around the core.
#include <string>
#include <vector>

#include "korvel.h"
#include "posix_host.h"

int main(int argc, char** argv) {
    dos::PosixServices services(argc > 0 ? argv[0] : "KORVEL");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dos::finish(services, korvel::run_korvel(services, arguments));
}
