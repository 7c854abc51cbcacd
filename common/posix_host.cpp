// (being written)
#include "posix_host.h"
