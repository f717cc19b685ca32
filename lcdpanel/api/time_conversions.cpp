// Time conversions: see time_conversions.h.
#include "time_conversions.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <limits>

using nlohmann::json;

namespace {

// A JSON number or boolean as a 32-bit integer: integers keep their low 32
// bits, reals are truncated toward zero (and held to the int range, where
// a plain cast would be undefined), booleans give 0 or 1. Any other type
// throws the library's own type error.
int to_int(const json &v) {
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!(d > std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        if (!(d < std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        return static_cast<int>(d);
    }
    if (v.is_number_unsigned())
        return static_cast<int>(static_cast<uint32_t>(v.get<uint64_t>()));
    if (v.is_number_integer())
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v.get<int64_t>())));
    return v.get<int>(); // booleans; the type error for the rest
}

// Hours, minutes and seconds are written with a "0" before any value of 9
// or less, a negative one included ("0-1"), as the pages always showed.
QString two_digits(int v) { return v <= 9 ? QLatin1String("0") + QString::number(v) : QString::number(v); }

} // namespace

bool jsonTimeToString(const json &value, QString &date, QString &time) {
    try {
        if (!value.is_object())
            return false;
        auto t = value.find("time");
        if (t == value.end() || !t->is_object())
            return false;
        auto member = [&](const char *key) {
            auto m = t->find(key);
            return m == t->end() ? 0 : to_int(*m);
        };
        const int year = member("year"), month = member("month"), day = member("day");
        const int hour = member("hour"), minute = member("minute"), second = member("second");
        if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || unsigned(hour) > 23 ||
            unsigned(minute) > 59 || unsigned(second) > 59)
            return false;
        const QChar zero('0');
        date = QString("%1-%2-%3").arg(year, 4, 10, zero).arg(month, 2, 10, zero).arg(day, 2, 10, zero);
        time = QString("%1:%2:%3").arg(hour, 2, 10, zero).arg(minute, 2, 10, zero).arg(second, 2, 10, zero);
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

QString formatTimeText(int layout, json &time) {
    const int year = to_int(time["year"]);
    const int month = to_int(time["month"]);
    const int day = to_int(time["day"]);
    const int hour = to_int(time["hour"]);
    const int minute = to_int(time["minute"]);
    const int second = time.contains("second") ? to_int(time["second"]) : 0;

    const QString yy = QString::number(year % 2000), yyyy = QString::number(year);
    const QString mo = QString::number(month), d = QString::number(day);
    const QString hh = two_digits(hour), mi = two_digits(minute), ss = two_digits(second);
    switch (layout) {
    case 0:
        return mo + "/" + d + "/" + yy + " " + hh + ":" + mi + ":" + ss;
    case 1:
        return yy + "/" + mo + "/" + d + " " + hh + ":" + mi + ":" + ss;
    case 2:
        return hh + ":" + mi + ":" + ss;
    case 3:
        return yyyy + "-" + mo + "-" + d + " " + hh + ":" + mi + ":" + ss;
    case 4:
        return mo + "/" + d + "/" + yy + " " + hh + ":" + mi;
    case 5:
        return yy + "/" + mo + "/" + d + " " + hh + ":" + mi;
    case 6:
        return hh + ":" + mi;
    case 7:
        return yyyy + "-" + mo + "-" + d + " " + hh + ":" + mi;
    default:
        return QString();
    }
}

int timeDiffSeconds(const QByteArray &from, const QByteArray &to, const json &time, int mode) {
    static const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QDateTime start = QDateTime::fromString(QString::fromUtf8(from), kFormat);
    QDateTime end;
    if (mode == 1) {
        end = QDateTime::fromString(QString::fromUtf8(to), kFormat);
    } else if (mode == 0) {
        if (!start.isValid() || !time.is_object())
            return 0;
        for (const char *key : {"year", "month", "day", "hour", "minute", "second"})
            if (!time.contains(key))
                return 0;
        const QDate date(to_int(time["year"]), to_int(time["month"]), to_int(time["day"]));
        const QTime clock(to_int(time["hour"]), to_int(time["minute"]), to_int(time["second"]), 0);
        end = QDateTime(date, clock);
    } else {
        return 0;
    }
    if (!start.isValid() || !end.isValid())
        return 0;
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(start.secsTo(end))));
}

QByteArray secondsToTimeString(int64_t seconds) {
    const int hours = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(seconds / 3600)));
    const int minutes = static_cast<int>(seconds % 3600 / 60);
    const int secs = static_cast<int>(seconds % 60);
    char text[48];
    snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    return QByteArray(text);
}

int64_t monotonicTimeUs() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return -1;
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int isLeapYear(int year) {
    if (year % 400 == 0)
        return 1;
    if (year % 100 == 0)
        return 0;
    return year % 4 == 0 ? 1 : 0;
}
