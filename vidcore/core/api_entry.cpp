// The log lines keep the name of the source the API entries were written in.
#define LOG_SOURCE_NAME "api_entries.cpp"

#include "api_entry.h"

#include "json_parse.h"
#include "log.h"

namespace {
// Requests that do not come over HTTP are the device's own.
thread_local bool t_caller_local = true;
} // namespace

// The flag is per thread: a thread without an ApiCallerScope, including one started from inside a
// scope, reads true.
bool api_caller_is_local() { return t_caller_local; }

// The old value is kept before the flag is overwritten, so scopes nest; each must end on the
// thread that made it.
ApiCallerScope::ApiCallerScope(bool local) : previous_(t_caller_local) { t_caller_local = local; }

ApiCallerScope::~ApiCallerScope() { t_caller_local = previous_; }

int api_run_entry(const std::string &body, Json &reply, const char *example, std::recursive_mutex *lock,
                  const std::function<int(Json &req)> &fn) {
    Json req;
    if (!api_parse_request(body, req, reply, example))
        return -1;
    // Taken after the parse, so a malformed body never waits for it, and declared outside the try,
    // so it is still held while an exception's reply is written.
    std::unique_lock<std::recursive_mutex> lk;
    if (lock)
        lk = std::unique_lock<std::recursive_mutex>(*lock);
    try {
        // Set before fn so that fn can overwrite it; a handler that returns a negative value
        // without writing an answer leaves "succeed" in the reply.
        reply_set(reply, RSP_OK, ST_OK);
        int r = fn(req);
        // Tested before the general case, as -1000 is negative too; of the other results, 1
        // becomes 0 and -5 becomes -1.
        if (r == GROUP_UNKNOWN) {
            reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
            return -1;
        }
        return r < 0 ? -1 : 0;
    } catch (const std::exception &e) {
        api_exception_reply(reply, e, example);
        return -1;
    }
}

bool api_parse_request(const std::string &body, Json &req, Json &reply, const char *example) {
    req = json_parse_or_discarded<Json>(body);
    if (req.is_discarded() || !req.is_object()) {
        api_set_need_params(reply, example);
        return false;
    }
    // The type is tested before get, whose throw would not be caught here: api_run_entry parses
    // outside its try.
    auto g = req.find("group");
    if (g == req.end() || !g->is_string() || g->get<std::string>().empty()) {
        api_set_need_params(reply, example);
        return false;
    }
    return true;
}

std::string api_ok_reply_text(const char *key, const std::string &value_text) {
    Json head = Json::object();
    reply_set(head, RSP_OK, ST_OK);
    std::string text = api_dump(head);
    std::string name = api_dump(Json(key));
    // The 2 is for ':' and the final '}'; the comma reuses the brace's byte. value_text goes in
    // unchecked, so it must already be valid JSON.
    text.reserve(text.size() + name.size() + value_text.size() + 2);
    text.back() = ','; // in place of the closing brace
    text += name;
    text += ':';
    text += value_text;
    text += '}';
    return text;
}

// Replaces only "rsp" and "status"; any "data" the handler filled before the throw stays.
void api_exception_reply(Json &reply, const std::exception &e, const char *example) {
    LOGE("exception catched : %s\n", e.what());
    api_set_need_params(reply, example);
}

void api_set_need_params(Json &reply, const char *example) {
    reply["rsp"] = need_params_text(example);
    reply["status"] = ST_PARAM;
}

std::string api_group_of(const Json &req) { return req["group"].get<std::string>(); }

int api_int_member(const Json &j, const char *key, int dflt) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : dflt;
}

std::optional<int> api_int_within(const Json &v, int lo, int hi, ApiBools bools) {
    long long n = 0;
    if (v.is_boolean() && bools == ApiBools::as_0_1) {
        n = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_unsigned()) {
        // Compared as it came: one past the signed range must not wrap.
        const unsigned long long u = v.get<unsigned long long>();
        // A negative hi cast to unsigned would be huge: with [-5, -1], 18446744073709551613 would
        // pass here and then wrap to -3.
        if (hi < 0 || u > static_cast<unsigned long long>(hi))
            return std::nullopt;
        n = static_cast<long long>(u);
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi)
        return std::nullopt;
    return static_cast<int>(n);
}

std::optional<int> api_member_within(const Json &obj, const char *key, int lo, int hi, ApiBools bools) {
    if (!obj.is_object())
        return std::nullopt;
    auto it = obj.find(key);
    return it == obj.end() ? std::nullopt : api_int_within(*it, lo, hi, bools);
}

std::optional<int> api_data_within(const Json &req, const char *key, int lo, int hi, ApiBools bools) {
    auto data = req.find("data");
    return data == req.end() ? std::nullopt : api_member_within(*data, key, lo, hi, bools);
}

namespace {
// Thrown as the library's type error, a std::exception, so api_run_entry logs the text and answers
// with the need-params reply.
[[noreturn]] void throw_not_within(const std::string &what, int lo, int hi) {
    throw Json::type_error::create(302, what + " must be an integer from " + std::to_string(lo) + " to " +
                                            std::to_string(hi),
                                   nullptr);
}
} // namespace

int api_int_needed(const Json &v, int lo, int hi, ApiBools bools) {
    if (std::optional<int> n = api_int_within(v, lo, hi, bools))
        return *n;
    throw_not_within("the value", lo, hi);
}

int api_member_needed(const Json &obj, const char *key, int lo, int hi, ApiBools bools) {
    if (std::optional<int> n = api_member_within(obj, key, lo, hi, bools))
        return *n;
    throw_not_within(std::string("\"") + key + "\"", lo, hi);
}

int api_save_after(Framework &fw, DocId id, Json &reply, int r) {
    // The save comes first in the condition, so it is attempted whatever r is; callers that must
    // not save after a failure test r beforehand.
    if (fw.save_setup(id) != 0 && r == 0) {
        reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
        return -1;
    }
    return r;
}

int api_simple_entry(Framework &fw, const std::string &body, Json &reply, const char *example,
                     std::recursive_mutex *lock, int (*handler)(Framework &, Json &, Json &), DocId save,
                     bool do_save) {
    return api_run_entry(body, reply, example, lock, [&](Json &req) {
        int r = handler(fw, req, reply);
        // Runs inside api_run_entry's callback, so the save is still under the entry's lock, if it
        // has one; a positive r skips it.
        if (r == 0 && do_save)
            r = api_save_after(fw, save, reply, r);
        return r;
    });
}

// Two separate reads, not one snapshot: either flag may change right after.
bool api_mpp_restarting(Framework &fw) { return fw.mpp_restarting.load() || fw.restart_request.load(); }

int test_module_entry(Framework &, const std::string &, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    return 0;
}
