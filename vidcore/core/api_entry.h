// The frame every module entry of the JSON API shares, and the small steps
// the entries of every subsystem take in it. Each entry takes the request
// body text and fills an ApiReply {"rsp", "status", "data"}; the result is
// 0, or -1 when the request failed.
#pragma once

#include "api_types.h"
#include "framework.h"
#include "local_request.h"

#include <climits>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Parses the body and requires "group", takes `lock` (none when null),
// presets "succeed"/"00000", runs fn (GROUP_UNKNOWN answers the group
// refusal) and answers an exception with the need-params text of
// `example`. 0, or -1 when the request failed.
int api_run_entry(const std::string &body, Json &reply, const char *example, std::recursive_mutex *lock,
                  const std::function<int(Json &req)> &fn);

// Whether the request this thread answers comes from the device itself:
// the unix socket, a message, or HTTP by the rule of local_request.h (a
// loopback client; the web service hands on its clients' requests from
// loopback, naming the client in "X-Forwarded-For": local only when that
// client is on loopback too; a request the device relays for a caller is
// that caller's).
bool api_caller_is_local();
// The header the device puts on every request it sends on a caller's
// behalf (the keyboard's custom HTTP requests): such a request reaches the
// API, or a user-interface program's /osd route, from loopback and is
// still not the device's own.
constexpr const char *kApiRelayedHeader = net_guard::kRelayedHeader;
// Marks the requests this thread answers while it lives.
class ApiCallerScope {
  public:
    explicit ApiCallerScope(bool local);
    ~ApiCallerScope();
    ApiCallerScope(const ApiCallerScope &) = delete;
    ApiCallerScope &operator=(const ApiCallerScope &) = delete;

  private:
    bool previous_;
};

// Parses an API body. False, with the need-params reply, when the body is
// not a JSON object or has no non-empty string "group".
bool api_parse_request(const std::string &body, Json &req, Json &reply, const char *example);
// The reply of an entry that caught an exception.
void api_exception_reply(Json &reply, const std::exception &e, const char *example);

// The text of the reply {"rsp": "succeed", "status": "00000", key: value}
// with the value given as text (Framework::text_of): the bytes the HTTP
// server sends for that reply built as JSON.
std::string api_ok_reply_text(const char *key, const std::string &value_text);

// The need-params reply naming `example` as the group to send.
void api_set_need_params(Json &reply, const char *example);
// The "group" of a request api_parse_request accepted.
std::string api_group_of(const Json &req);
// An integer member, or dflt when it is missing or not an integer.
int api_int_member(const Json &j, const char *key, int dflt);

// How a setter's integer takes true and false: refused, or, where the
// setting's callers send a switch as a boolean, as 1 and 0.
enum class ApiBools { refused, as_0_1 };
// The one reading of an integer that a setter stores (an enumeration, an
// id, a mode, a switch): a JSON integer within [lo, hi]. Another type, a
// fraction, or a number outside the range is none, to be refused before
// anything is stored; the library's own get<int>() would take 0.5 as 0,
// true as 1 and 4294967297 as 1.
std::optional<int> api_int_within(const Json &v, int lo, int hi, ApiBools bools = ApiBools::refused);
// The same of member `key` of `obj`; none when obj is no object or has no
// such member.
std::optional<int> api_member_within(const Json &obj, const char *key, int lo, int hi,
                                     ApiBools bools = ApiBools::refused);
// The same of member `key` of the request's "data".
std::optional<int> api_data_within(const Json &req, const char *key, int lo, int hi,
                                   ApiBools bools = ApiBools::refused);
// api_int_within and api_member_within for the setters whose refusal is
// the entry's exception reply ("00003"): the JSON library's type error when
// there is none. Without a range they take any int, for a group whose own
// check of the value follows with its own answer.
int api_int_needed(const Json &v, int lo = INT_MIN, int hi = INT_MAX, ApiBools bools = ApiBools::refused);
int api_member_needed(const Json &obj, const char *key, int lo = INT_MIN, int hi = INT_MAX,
                      ApiBools bools = ApiBools::refused);
// The save after a handler that returned r: a failed save turns a success
// into "save failed" (the document is then back to the file's content); a
// handler's own failure keeps its answer.
int api_save_after(Framework &fw, DocId id, Json &reply, int r);
// An entry with one handler for every group; the document is saved after
// the handler succeeded when do_save is set.
int api_simple_entry(Framework &fw, const std::string &body, Json &reply, const char *example,
                     std::recursive_mutex *lock, int (*handler)(Framework &, Json &, Json &), DocId save,
                     bool do_save);
// The media core is being rebuilt or about to be: "mpp restart...".
bool api_mpp_restarting(Framework &fw);

// The /test route: answers "succeed" whatever it is sent.
int test_module_entry(Framework &fw, const std::string &body, Json &reply);
