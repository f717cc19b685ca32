// What the command and inquiry executors share beyond their public header:
// the request forms, the checked reads of API replies, the menu-mode clock
// and the log lines under the server's own name.
#pragma once

#include "log.h"
#include "visca_exec.h"

#include <cstdint>

struct PtzAttr;

// The executors' lines carry the server's name, whichever file holds them.
#define VISCA_EXEC_LOGD(...) log_debug("viscaServer", __FUNCTION__, __LINE__, __VA_ARGS__)

namespace visca_exec {

// Request heads of the forms the executors send.
Json ptz_control(const char *opt);
Json ptz_set(const char *opt);
Json ptz_get(const char *opt);
Json camera_set(const char *opt);
Json camera_get(const char *opt);
Json ui_set(const char *opt);
Json ui_get(const char *opt);
Json syscontrol_set(const char *opt);
Json syscontrol_get(const char *opt);
Json remote_set(const char *opt);
Json tally_set(const char *opt);
Json tally_get(const char *opt);
Json hdmi_set(const char *opt);

// One API call with a fresh reply: a reply left from an earlier request
// must not answer for this one.
void call(const Json &req, Json &reply);
// visca_reply_ok gives 1 (raises where it does).
bool reports_success(const Json &reply);

// Checked reads: a member that is missing or not a number raises, so the
// server answers the packet as not executable. Integers are kept within
// 32 bits, and fractions are cut toward zero.
int read_int(const Json &v);
double read_number(const Json &v);
// A computed value as an integer, cut toward zero and kept within 32 bits.
int trunc_int(double v);

// The menu-mode clock and the process-wide stamp of the last pan-tilt
// command taken in menu mode.
int64_t now_ms();
int64_t menu_stamp();
void set_menu_stamp(int64_t ms);

} // namespace visca_exec
