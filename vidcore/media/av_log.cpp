// FFmpeg's log lines as its own printer would write them, for the printers
// of the player and the pushers that mask a line before it goes out.
#include "media.h"

extern "C" {
#include <libavutil/log.h>
}

bool av_log_line(void *avcl, int level, const char *fmt, va_list vl, std::string &out) {
    if (level > av_log_get_level())
        return false;
    thread_local int print_prefix = 1;
    char line[2048];
    va_list copy;
    va_copy(copy, vl);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &print_prefix);
    va_end(copy);
    out = line;
    return true;
}
