// The one request routine towards vidcore's JSON API on the local host,
// shared by the window's calls, the long-job worker and the poll: one POST
// on a fresh loopback client, the reply parsed, null for no usable reply.
#pragma once

#include "kb_json.h"

#include <QString>

#include <cstddef>

namespace kb {

// How long each caller waits for vidcore's answer, in seconds. The GUI
// thread and the poll wait a few seconds (a silent vidcore must not freeze
// the keyboard or stop the poll); the worker waits long enough for a
// discovery. A time-out is no reply.
constexpr int kGuiReadTimeoutS = 5;
constexpr int kPollReadTimeoutS = 5;
constexpr int kWorkerReadTimeoutS = 60;
// The longest answer read. The largest the keyboard reads are its lists (up
// to 255 cameras and groups, a search's finds, the custom requests as
// stored), some hundred kilobytes; an executed custom request's answer
// (which carries the response it got, up to 1 MiB) is not read. A longer
// one is a failed request, not read on: a list of a few megabytes already
// takes the parser hundreds.
constexpr size_t kAnswerMax = 1024 * 1024;

// Appends "&login_check_flag=1" to the path in its 128-byte buffer, POSTs
// the body (indent 4, UTF-8) to 127.0.0.1:port as "application/json" and
// returns the parsed body whatever the HTTP status. Null when nothing
// listens, on a time-out, an empty body, a body longer than kAnswerMax or
// one that is no JSON, an empty port text or a path that would not fit.
KbJson vidcore_request(const QString &port, char *path, const KbJson &body, int read_timeout_s);

} // namespace kb
