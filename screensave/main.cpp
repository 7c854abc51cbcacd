// TOLVERIN on the host it was built for: the program's run over the host's DOS services.
#include <memory>
#include <string>
#include <vector>

#include "host_services.h"
#include "tolverin.h"

int main(int argc, char** argv) {
    std::unique_ptr<dos::Services> services = dos::host_services(argc > 0 ? argv[0] : "TOLVERIN");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dos::finish(*services, tolverin::run(*services, arguments));
}
