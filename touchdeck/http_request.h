// The one HTTP transport of touchdeck's requests to vidcore's API: a POST of
// an indented JSON body to 127.0.0.1 at the API port, answered by the parsed
// reply. A fresh client serves each request and is closed after it.
#pragma once

#include "td_json.h"

#include <QString>

#include <cstddef>

// Read time-outs: the GUI thread waits a few seconds, the worker long
// enough for a storage to be formatted. Past them the reply is unusable.
constexpr int kGuiReadTimeoutMs = 5000;
constexpr int kWorkerReadTimeoutMs = 60000;
// Size of a request path buffer.
constexpr size_t kPathSize = 128;
// The longest answer read: the largest touchdeck asks for (a page of ten
// recorded files, a photo list) is a few kilobytes; a longer one is a
// failed request, not read on.
constexpr size_t kApiAnswerMax = 1024 * 1024;

// Appends "&login_check_flag=1" to the path in `path` (a buffer of
// kPathSize bytes), POSTs `body` to "http://127.0.0.1:<port_text>" and
// returns the parsed reply: null for no connection, no answer within
// read_timeout_ms, an HTTP status of 500 or above, an empty body, one longer
// than kApiAnswerMax or one that is no JSON.
TdJson td_http_post(const QString &port_text, char *path, const TdJson &body, int read_timeout_ms);
