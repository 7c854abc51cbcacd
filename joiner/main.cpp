// PARMEL: copies an ASCII text file for a word processor, joining the lines of each paragraph.
#include <memory>
#include <string>
#include <vector>

#include "host_services.h"
#include "parmel.h"

int main(int argc, char** argv) {
    std::unique_ptr<dos::Services> services = dos::host_services(argc > 0 ? argv[0] : "PARMEL");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dos::finish(*services, parmel::run_parmel(*services, arguments));
}
