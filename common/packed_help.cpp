// (being written)
#include "packed_help.h"
namespace dos {
void print_packed_help(const PackedHelp&, Stream&) {}
}  // namespace dos
