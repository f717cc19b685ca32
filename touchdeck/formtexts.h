// The form's formatters: dates and times in the device's eight layouts,
// durations, the present storage's name for the record requests, and the
// path test. The window's members of the same names (Widget::Time_text_format,
// ...) hand on to these.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// A time object ("year", "month", "day", "hour", "minute", optional
// "second") in layout time_format 0..7; an empty text for another layout, or
// for an object without one of the five numbers it needs.
QString Time_text_format(int time_format, const nlohmann::ordered_json &time);
// Seconds as hh:mm:ss (hours take more digits above 99).
std::string Duration_text_format(uint64_t seconds);
// The storage name of a storage id: 0 "sdcard_0", 1 "usb1_0", 3 "nas1_0",
// any other "sdcard_0".
std::string Present_storage_name(int storage_id);
// True when the path can be stat()ed; otherwise a debug message
// "<path> is not exist".
bool file_exist(const QString &path);

class Ui_Widget;

// The text lang[group][key], or element index of it when index >= 0.
using FormTextLookup = std::function<QString(const char *group, const char *key, int index)>;
// Writes every fixed text of the form (titles, row names, list headers,
// hints, button captions) from the language document, changed or not; what
// Widget::Language_text_refresh runs. Texts that follow the state are the
// screens' refreshes'.
void Form_texts_write(Ui_Widget *ui, const FormTextLookup &text);
