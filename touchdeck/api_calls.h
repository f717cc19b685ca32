// The request rows of touchdeck's API calls and what the request functions
// share: each row names one operation (the function's name, its route,
// option, group and opt), its body starts from the row, and a reply is
// read by the calling pattern: an empty reply gives the default, a status
// other than "00000" the failure branch, a member missing or of another
// type leaves the state as it was.
#pragma once

#include "widget.h"

#include <QString>

#include <cstdint>
#include <string>

struct TdApiRow {
    const char *name;   // the request function
    const char *route;  // "/record"
    const char *option; // "getinfo"
    const char *group;  // null: the body has no "group"
    const char *opt;    // null: the body has no "opt"
};

// {"group": ..., "opt": ...} of the row (members it names only).
TdJson td_body(const TdApiRow &row);
// The reply to `body` posted to the row's route and option through
// Widget::Http_request (a fresh path text each time).
TdJson td_call(Widget &w, const TdApiRow &row, const TdJson &body);
inline TdJson td_call(Widget &w, const TdApiRow &row) { return td_call(w, row, td_body(row)); }

// An object or array with members.
bool td_usable(const TdJson &reply);
// The member `key` of an object; null when `obj` is no object or lacks it.
const TdJson *td_member(const TdJson &obj, const char *key);
// obj[key] as text; empty when it is missing or no text.
std::string td_text(const TdJson &obj, const char *key);
// A usable object whose "status" is the text "00000".
bool td_ok(const TdJson &reply);
// obj[key] as an integer (a JSON integer, or a real taken toward zero);
// false, `out` unchanged, when it is missing or of another type.
bool td_int(const TdJson &obj, const char *key, int &out);
bool td_int64(const TdJson &obj, const char *key, int64_t &out);
// The debug line of a failed call: the call site and the reply's member
// `key` ("rsp" by default) as JSON indented by 4.
void td_log_failure(const char *site, const TdJson &reply, const char *key = "rsp");
// Writes lang["status code list"][status] into the record screen's hint.
void td_record_hint(Widget &w, const std::string &status);

// The main stream's quality and the number of scheduled tasks (the task
// list filled) as get_video_quality and get_ScheduledTask_status read them,
// but false, the value unchanged, when no answer came: the info panel
// shows a value once it was read, never the call's default.
bool td_read_video_quality(Widget &w, int &q);
bool td_read_schedule_count(Widget &w, int &count);

// The device's work mode and its present storage as get_workmode_id and
// get_present_storage read them (a refused read gives the call's
// default), but false, `id` unchanged, when no answer came: a refresh
// keeps what it read last. The poll has no answer to a read for the first
// round after each change of the device or of the screen, and the default
// there (encoder mode, the USB disk) moved the screens and listed the
// files of another storage.
bool td_read_workmode(Widget &w, int &id);
bool td_read_present_storage(Widget &w, int &id);
