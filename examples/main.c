/* A tiny program whose names are not always written the same way. */
#include <stdio.h>

extern int FileCount;
extern void CountFile(const char *name);

int main(int argc, char **argv)
{
    int index;

    for (index = 1; index < argc; index++)
        countFile(argv[index]);
    printf("%d files\n", Filecount);
    return 0;
}
