// Compiled at configure time with -m16: the standard headers the programs use must be there
// for 32-bit code.
#include <string>
#include <vector>
