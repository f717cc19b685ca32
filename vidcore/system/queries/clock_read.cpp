// The device clock's reading as local time.
#include "queries.h"

#include "clock_seam.h"

#include <ctime>
#include <sys/time.h>

int get_local_system_time(SystemTime *t) {
    struct timeval tv {};
    wall_clock_get(&tv);
    struct tm tm {};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    t->year = tm.tm_year + 1900;
    t->month = tm.tm_mon + 1;
    t->day = tm.tm_mday;
    t->hour = tm.tm_hour;
    t->minute = tm.tm_min;
    t->second = tm.tm_sec;
    t->microsecond = int(tv.tv_usec);
    return 0;
}

Json get_systime_json() {
    SystemTime t{};
    get_local_system_time(&t);
    return Json{{"year", t.year}, {"month", t.month},   {"day", t.day},
                {"hour", t.hour}, {"minute", t.minute}, {"second", t.second}};
}
