// The calendar rule the time editors share: a month's last day.
#pragma once

namespace td_dates {

inline bool leap_year(int y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// 31, 30, or 28/29 for February; 30 for a month value outside 1..12.
inline int month_last_day(int year, int month) {
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        return leap_year(year) ? 29 : 28;
    default:
        return 30;
    }
}

} // namespace td_dates
