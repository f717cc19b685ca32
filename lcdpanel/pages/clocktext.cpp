// The pages' local clock: the time object of the media API's conversion,
// kept apart so that the pages' own sources need no JSON.
#include "overlaypages.h"

#include "time_conversions.h"

#include <ctime>
#include <time.h>

namespace overlaypages {

bool localClockTexts(QString &date, QString &time) {
    // The precise wall clock: time() may read a coarse clock that lags a
    // tick behind at a second's turn.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t now = ts.tv_sec;
    std::tm tm{};
    if (!localtime_r(&now, &tm))
        return false;
    const nlohmann::json t = {{"time",
                               {{"year", tm.tm_year + 1900},
                                {"month", tm.tm_mon + 1},
                                {"day", tm.tm_mday},
                                {"hour", tm.tm_hour},
                                {"minute", tm.tm_min},
                                {"second", tm.tm_sec}}}};
    return jsonTimeToString(t, date, time);
}

void reloadTimeZone() { tzset(); }

} // namespace overlaypages
