// KORVEL on the host it was built for: the host's DOS services around the core.
#include <memory>
#include <string>
#include <vector>

#include "host_services.h"
#include "korvel.h"

int main(int argc, char** argv) {
    std::unique_ptr<dos::Services> services = dos::host_services(argc > 0 ? argv[0] : "KORVEL");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dos::finish(*services, korvel::run_korvel(*services, arguments));
}
