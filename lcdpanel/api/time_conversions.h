// Time conversions of the pages and the media player: a broken-down time
// object (the integer members "year", "month", "day", "hour", "minute" and
// "second", local time) to display texts, differences of date-time texts
// ("yyyy-MM-dd hh:mm:ss", local time), second counts to "hh:mm:ss", and the
// monotonic clock in microseconds, the clock of the player's "sys_time".
// Nothing here sends a request or keeps state.
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>

// `value`."time" as the date text "yyyy-MM-dd" (the year in at least four
// digits) and the time text "hh:mm:ss". A missing member reads as 0; false,
// with both texts untouched, when "time" is no object, a member is not a
// number, or a value lies out of range (the day is not checked against its
// month).
bool jsonTimeToString(const nlohmann::json &value, QString &date, QString &time);

// The time object in one of eight layouts (0 to 7: date and time, date and
// time without seconds, time alone; month first or year first); the empty
// text for any other layout. A missing or non-numeric member other than
// "second" throws the JSON library's type error, and, as the library's
// member access does, leaves the missing member in `time` as null.
QString formatTimeText(int layout, nlohmann::json &time);

// Seconds from `from` to `to` (mode 1) or to the time object (mode 0),
// cut to 32 bits; 0 for an invalid date-time, a time object lacking one
// of its six members, or another mode.
int timeDiffSeconds(const QByteArray &from, const QByteArray &to, const nlohmann::json &time, int mode);

// "hh:mm:ss" of a count of seconds, each number in at least two digits
// (hours may take more; a negative count gives negative pieces).
QByteArray secondsToTimeString(int64_t seconds);

// CLOCK_MONOTONIC in microseconds; -1 when it cannot be read.
int64_t monotonicTimeUs();

// 1 for a leap year of the Gregorian calendar, else 0.
int isLeapYear(int year);
