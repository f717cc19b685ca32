/*
 * Builds request bodies from rows, posts them through Widget::Http_request, and reads replies
 * whose shape may be wrong. The readers rest on td_member, so a missing or mistyped member becomes
 * null, an empty text or false, and a caller can read an empty reply without testing it first. No
 * state is kept between calls.
 */
#include "api_calls.h"

#include "http_request.h"

#include "ui_widget.h"

#include <QDebug>

#include <cmath>
#include <cstdio>
#include <limits>

TdJson td_body(const TdApiRow &row) {
    TdJson body = TdJson::object();
    if (row.group)
        body["group"] = row.group;
    if (row.opt)
        body["opt"] = row.opt;
    return body;
}

TdJson td_call(Widget &w, const TdApiRow &row, const TdJson &body) {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "%s?option=%s", row.route, row.option);
    return w.Http_request(path, body);
}

bool td_usable(const TdJson &reply) { return (reply.is_object() || reply.is_array()) && !reply.empty(); }

// The pointer leads into obj, so it holds only while obj lives and is not changed.
const TdJson *td_member(const TdJson &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::string td_text(const TdJson &obj, const char *key) {
    const TdJson *v = td_member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool td_ok(const TdJson &reply) { return td_usable(reply) && reply.is_object() && td_text(reply, "status") == "00000"; }

bool td_int64(const TdJson &obj, const char *key, int64_t &out) {
    const TdJson *v = td_member(obj, key);
    if (!v || v->is_boolean() || !v->is_number())
        return false;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        out = v->get<int64_t>();
        return true;
    }
    const double d = v->get<double>();
    // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow; NaN and
    // infinities are refused too. A real -2.7 gives -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return false;
    out = int64_t(d);
    return true;
}

bool td_int(const TdJson &obj, const char *key, int &out) {
    int64_t v = 0;
    // Goes through 64 bits so that a value such as 3000000000 is refused, not cut to a wrong int.
    if (!td_int64(obj, key, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

void td_log_failure(const char *site, const TdJson &reply, const char *key) {
    const TdJson *v = td_member(reply, key);
    qDebug().noquote() << site << QString::fromStdString(td_json_dump(v ? *v : TdJson(), 4));
}

void td_record_hint(Widget &w, const std::string &status) {
    w.ui->Hint_label->setText(w.text("status code list", status.c_str()));
}
