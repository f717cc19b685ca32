// The transport every request function of lcdpanel shares: the daemon's
// port, one POST per request to vidcore's API on 127.0.0.1, the time-outs
// of the calling thread's class, the request rows the families are tables
// of, and the reply readers that no reply can make throw.
//
// A request function posts {"group", "opt", "data"} to
// "<route>?option=<option>&login_check_flag=1" and reads the reply
// {"rsp", "status", "data"}: "status" "00000" is success; a reply that is
// no object, or whose "rsp" or "status" is missing or no string, is no
// usable reply (a setter gives "00001"). A member of the wrong type counts
// as absent: no request function throws.
//
// Threads: a request blocks its caller for the whole exchange. The GUI
// thread waits at most kGuiIoMs for a read or a write, the poll and queue
// threads kWorkerIoMs; a thread names its class once at its start:
//
//     api_set_thread_class(ApiThread::kWorker);  // Http_com, Http_com_set
//
// A thread that names none is taken for the GUI thread (the short waits).
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using ApiJson = nlohmann::json;
using ApiRequest = ApiJson;
using ApiReply = ApiJson;

// ---- time-outs -------------------------------------------------------

enum class ApiThread { kGui, kWorker };

// The longest answer read: the largest lcdpanel asks for (a page of record
// files or photos, the storages, the Wi-Fi networks found) is a few
// kilobytes; a longer one is no answer, and is not read on.
constexpr size_t kApiAnswerMax = 1024 * 1024;

struct ApiTimeouts {
    int connect_ms = 2000;    // every call
    int gui_io_ms = 5000;     // read and write on the GUI thread
    int worker_io_ms = 20000; // read and write on the poll and queue threads
};

// The calling thread's class (thread-local; kGui until set).
void api_set_thread_class(ApiThread cls);
ApiThread api_thread_class();

// The time-outs of every request; a test may shorten them.
ApiTimeouts api_timeouts();
void api_set_timeouts(const ApiTimeouts &t);
// The read and write time-out of the calling thread's class, in ms.
int api_io_timeout_ms();

// ---- the port and the transport ---------------------------------------

// The daemon's HTTP port as decimal text ("" until readHttpPort found one).
// Read and written under a lock.
QString http_port();
void set_http_port(const QString &port);

// Sets http_port from "ports"."http" of network_setup.json (through
// fs_path). A missing file prints "Failed to open JSON file."; a file that
// is no JSON, or whose "ports"."http" is no integer port, prints "Failed
// to parse JSON: " and the reason and leaves the port empty.
void readHttpPort();

// POSTs `request` (indented by four, keys sorted) to `path` with
// "&login_check_flag=1" appended (the caller's text holds the longer path
// afterwards). The parsed reply whatever the HTTP status; null for no
// answer, an empty body, a body longer than kApiAnswerMax or one that is no
// JSON. Never throws.
ApiReply sendApiRequest(std::string &path, ApiRequest request);

// The requests of the calling thread (thread-local) that got no answer
// from vidcore: none in time, none that is JSON, or the web service's word
// that vidcore does not answer (an HTTP status of 500 or above). A poll
// step compares it before and after its reads, so that a read that went
// unanswered changes nothing the pages show.
unsigned api_unanswered_count();

// A settings file parsed; null (and a line on standard output) when it
// cannot be opened or parsed.
ApiJson readJsonFile(const std::string &path);

// The leading number of "data"."hardware_version": 0 for no reply, an
// "rsp" other than "succeed" (or none) or an empty "data"; -1 for an empty
// version text; 0 for a version without leading digits.
int api_get_hardware_version();

// ---- request rows -----------------------------------------------------

// One request of vidcore's API, as a family's table lists it: the request
// function's name, where it goes, and how its body and result are made.
struct ApiRow {
    const char *name;   // "api_get_ptz_speed"
    const char *route;  // "/ptz"
    const char *option; // "getinfo", "setinfo"
    const char *group;  // "ptz"
    const char *opt;    // "get_ptz_speed"; nullptr: the request has none
    // The "data" keys that take a setter's integer arguments, in order
    // (nullptr-ended; empty: the body has no such keys).
    std::array<const char *, 8> build{};
    // The "data" key a value getter reads (nullptr: another result shape).
    const char *parse = nullptr;
};

// A family's rows, checked when built: every row has a name, route,
// option and group, and no name is listed twice.
class ApiRowTable {
  public:
    ApiRowTable(std::initializer_list<const ApiRow *> rows);
    const ApiRow *find(const std::string &name) const;
    const std::vector<const ApiRow *> &rows() const { return rows_; }

  private:
    std::vector<const ApiRow *> rows_;
};

// "/ptz?option=getinfo"
std::string api_path(const ApiRow &row);
// {"group", "opt"} of the row.
ApiJson api_body(const ApiRow &row);
// Sends `body` (api_body and more) on the row's path; the reply.
ApiReply api_send(const ApiRow &row, const ApiJson &body);
ApiReply api_send(const ApiRow &row);
// {key: value} of the row's build keys and `args`, in order.
ApiJson api_build_data(const ApiRow &row, std::initializer_list<int> args);

// ---- reading replies --------------------------------------------------

// An object with string "rsp" and "status".
bool api_reply_usable(const ApiReply &reply);
// "status" of a usable reply, else "00001".
std::string api_reply_status(const ApiReply &reply);
// A usable reply with "status" "00000".
bool api_reply_ok(const ApiReply &reply);
// Null, an empty object or an empty array.
bool api_json_empty(const ApiJson &v);
// The member `key` of `obj` when `obj` is an object that has it, else
// nullptr.
const ApiJson *api_member(const ApiJson &obj, const char *key);
// Not of a temporary (a reply straight from api_send): the pointer would
// outlive it.
const ApiJson *api_member(ApiJson &&obj, const char *key) = delete;
// obj[key] read as an int: integers cut to 32 bits, reals toward zero,
// booleans 0 or 1. False (and *out unchanged) for a missing key, another
// type or a real out of range.
bool api_read_int(const ApiJson &obj, const char *key, int *out);
bool api_read_int64(const ApiJson &obj, const char *key, long long *out);
bool api_read_double(const ApiJson &obj, const char *key, double *out);
bool api_read_bool(const ApiJson &obj, const char *key, bool *out);
// obj[key] when it is a string.
bool api_read_string(const ApiJson &obj, const char *key, std::string *out);
bool api_read_qstring(const ApiJson &obj, const char *key, QString *out);
// The value as an int by the same rule (false for another type).
bool api_to_int(const ApiJson &v, int *out);

// ---- result shapes ----------------------------------------------------

// Setter: the status of the reply to `body` ("00001": no usable reply).
std::string api_set(const ApiRow &row, const ApiJson &body);
// Setter with "data" from the row's build keys and `args`.
std::string api_set_args(const ApiRow &row, std::initializer_list<int> args);
// Setter with `data` copied whole.
std::string api_set_data(const ApiRow &row, const ApiJson &data);
// Value getter: the row's parse key of "data" on success, else 0.
int api_value(const ApiRow &row);
// Data getter: "data" of a successful reply (null when there is none).
ApiJson api_data(const ApiRow &row);
ApiJson api_reply_data(const ApiReply &reply);
// Record getter: true on success, *data the reply's "data" (null when
// none).
bool api_record(const ApiRow &row, ApiJson *data);
