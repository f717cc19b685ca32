// Placeholders of this folder: each notes its first call and answers what
// its caller can live with until the board support is built.
#include "bsp.h"

#include <cstdio>

// No console yet: the line is dropped. The note goes to standard error, so
// the tools' one line on standard output stays alone there.
void DrvPrintf(const char *, ...) {
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    fprintf(stderr, "DrvPrintf: not available in this build yet\n");
}
