/* Counting the files named on the command line. */
#include <string.h>

int FileCount = 0;

void CountFile(const char *name)
{
    if (name != NULL && strlen(name) > 0)
        FileCount++;
}
