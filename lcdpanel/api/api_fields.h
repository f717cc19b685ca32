// Reading the members of a reply object into a record's fields, for the
// media families. A member that is missing leaves its field as it was.
// A member of the wrong type does too, and then:
//  - lenient (the default): the reading goes on with the next member;
//  - strict: the reading stops there (every later read does nothing and
//    stopped() is true), for the list and record getters whose element
//    ends at its first unreadable member.
// Nothing here throws.
#pragma once

#include "api_transport.h"

#include <QString>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

class ApiFields {
  public:
    enum Mode { kLenient, kStrict };
    explicit ApiFields(const ApiJson &obj, Mode mode = kLenient) : obj_(obj), strict_(mode == kStrict) {}

    // 32-bit integer: integers cut to 32 bits, reals toward zero, booleans
    // 0 or 1.
    ApiFields &i32(const char *key, int &out) {
        return take(key, [&](const ApiJson &v) { return api_to_int(v, &out); });
    }
    // key."selected_id" as a 32-bit integer; a `key` that is no object
    // holding "selected_id" counts as missing (not as a wrong type).
    ApiFields &selected(const char *key, int &out) {
        if (stopped_)
            return *this;
        const ApiJson *outer = api_member(obj_, key);
        if (outer && outer->is_object())
            ApiFields(*outer, strict_ ? kStrict : kLenient).i32("selected_id", out).pass(*this);
        return *this;
    }
    ApiFields &flag(const char *key, bool &out) {
        int v = 0;
        i32(key, v);
        if (found_)
            out = v != 0;
        return *this;
    }
    // 64-bit integer: integers and reals (toward zero); no booleans.
    ApiFields &i64(const char *key, long long &out) {
        return take(
            key, [&](const ApiJson &v) { return !v.is_boolean() && v.is_number() && api_read_int64(obj_, key, &out); });
    }
    // A real number; `with_bool` also takes booleans as 0 or 1.
    ApiFields &real(const char *key, double &out, bool with_bool = false) {
        return take(key, [&](const ApiJson &v) {
            if (v.is_boolean() && !with_bool)
                return false;
            return api_read_double(obj_, key, &out);
        });
    }
    // Single precision: a value beyond its range counts as the wrong type.
    ApiFields &real(const char *key, float &out, bool with_bool = false) {
        double d = out;
        real(key, d, with_bool);
        if (found_ && !(std::fabs(d) <= std::numeric_limits<float>::max())) {
            found_ = false;
            stopped_ = strict_;
        }
        if (found_)
            out = static_cast<float>(d);
        return *this;
    }
    ApiFields &str(const char *key, std::string &out) {
        return take(key, [&](const ApiJson &v) { return v.is_string() && (out = v.get<std::string>(), true); });
    }
    // `to_nul`: the text up to its first NUL character.
    ApiFields &qstr(const char *key, QString &out, bool to_nul = false) {
        return take(key, [&](const ApiJson &v) {
            if (!v.is_string())
                return false;
            const std::string &s = v.get_ref<const std::string &>();
            out = to_nul ? QString::fromUtf8(s.c_str()) : QString::fromStdString(s);
            return true;
        });
    }

    // True once a strict read met a member of the wrong type.
    bool stopped() const { return stopped_; }
    // Whether the last read found its member with a usable value.
    bool found() const { return found_; }

  private:
    template <class Fn> ApiFields &take(const char *key, Fn fn) {
        found_ = false;
        if (stopped_)
            return *this;
        const ApiJson *v = api_member(obj_, key);
        if (!v)
            return *this;
        found_ = fn(*v);
        if (!found_ && strict_)
            stopped_ = true;
        return *this;
    }
    void pass(ApiFields &outer) const {
        outer.found_ = found_;
        outer.stopped_ = outer.stopped_ || stopped_;
    }

    const ApiJson &obj_;
    bool strict_;
    bool stopped_ = false;
    bool found_ = false;
};

// The status of a reply that holds "rsp" (of any type: it is not read) and
// a string "status"; "00001" for anything else. The setters that never
// read "rsp" take their result from it.
inline std::string api_reply_status_any_rsp(const ApiReply &reply) {
    const ApiJson *rsp = api_member(reply, "rsp");
    const ApiJson *status = api_member(reply, "status");
    return rsp && status && status->is_string() ? status->get<std::string>() : std::string("00001");
}

// Replaces `list` by the records of `array` when it is an array (an empty
// one empties it). `read(element, record)` fills a fresh record and says
// whether the element was whole; the first that is not ends the list
// before it.
template <class T, class Read> void api_replace_list(const ApiJson *array, std::vector<T> &list, Read read) {
    if (!array || !array->is_array())
        return;
    list.clear();
    for (const ApiJson &e : *array) {
        T rec;
        if (!read(e, rec))
            break;
        list.push_back(rec);
    }
}
