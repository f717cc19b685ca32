#include "formtexts.h"

#include <QDebug>

#include <sys/stat.h>

namespace {

bool number(const nlohmann::ordered_json &time, const char *key, long long *out) {
    auto it = time.find(key);
    if (it == time.end() || !it->is_number_integer())
        return false;
    *out = it->get<long long>();
    return true;
}

}  // namespace

QString Time_text_format(int time_format, const nlohmann::ordered_json &time) {
    if (time_format < 0 || time_format > 7 || !time.is_object())
        return QString();
    long long year, month, day, hour, minute, second = 0;
    if (!number(time, "year", &year) || !number(time, "month", &month) || !number(time, "day", &day) ||
        !number(time, "hour", &hour) || !number(time, "minute", &minute))
        return QString();
    if (time.contains("second") && !number(time, "second", &second))
        return QString();
    auto two = [](long long v) { return QString("%1").arg(v, 2, 10, QChar('0')); };
    const QString hm = two(hour) + ":" + two(minute);
    const QString hms = hm + ":" + two(second);
    const long long y = year % 2000;
    const QString mdy = QString("%1/%2/%3").arg(month).arg(day).arg(y);
    const QString ymd = QString("%1/%2/%3").arg(y).arg(month).arg(day);
    const QString full = QString("%1-%2-%3").arg(year).arg(month).arg(day);
    switch (time_format) {
    case 0: return mdy + " " + hms;
    case 1: return ymd + " " + hms;
    case 2: return hms;
    case 3: return full + " " + hms;
    case 4: return mdy + " " + hm;
    case 5: return ymd + " " + hm;
    case 6: return hm;
    default: return full + " " + hm;
    }
}

std::string Duration_text_format(uint64_t seconds) {
    const int64_t s = static_cast<int64_t>(seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
    return buf;
}

std::string Present_storage_name(int storage_id) {
    switch (storage_id) {
    case 1: return "usb1_0";
    case 3: return "nas1_0";
    default: return "sdcard_0";
    }
}

bool file_exist(const QString &path) {
    struct stat st;
    if (::stat(path.toLocal8Bit().constData(), &st) == 0)
        return true;
    qDebug().noquote() << path + " is not exist";
    return false;
}
