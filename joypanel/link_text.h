// Reading the window's language section and vidcore's replies without
// throwing: a missing section, key, array element or a value of another
// type gives the empty text or the fallback.
#pragma once

#include "kb_json.h"

#include <QString>

#include <initializer_list>
#include <string>

namespace kb {

// Reports, once per key, a text the language lacks: its section or item is
// missing or of another type, or a position the code itself names is past
// the item's end. A language that is no object at all (no file) is reported
// where it is loaded, not per text.
void lang_missing(const char *section, const char *key, int index);

// lang[section][key] as text, or lang[section][key][index] for index >= 0.
// A missing section or item is reported (lang_missing); a position past the
// item's end is reported only when `own_index` says the code chose it (not
// a value read from vidcore).
inline QString lang_text(const KbJson &lang, const char *section, const char *key, int index = -1,
                         bool own_index = false) {
    if (!lang.is_object())
        return {};
    if (!lang.contains(section) || !lang[section].is_object() || !lang[section].contains(key)) {
        lang_missing(section, key, index);
        return {};
    }
    const KbJson *v = &lang[section][key];
    if (index >= 0) {
        if (!v->is_array()) {
            lang_missing(section, key, index);
            return {};
        }
        if (static_cast<size_t>(index) >= v->size()) {
            if (own_index)
                lang_missing(section, key, index);
            return {};
        }
        v = &(*v)[static_cast<size_t>(index)];
    }
    if (!v->is_string()) {
        lang_missing(section, key, index);
        return {};
    }
    return QString::fromStdString(v->get<std::string>());
}

// True when `obj` is an object holding every key.
inline bool has_keys(const KbJson &obj, std::initializer_list<const char *> keys) {
    if (!obj.is_object())
        return false;
    for (const char *k : keys)
        if (!obj.contains(k))
            return false;
    return true;
}

// The integer at obj[key] into *out; false (nothing written) when it is
// absent or no integer.
inline bool int_at(const KbJson &obj, const char *key, int *out) {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_number_integer())
        return false;
    *out = obj[key].get<int>();
    return true;
}

// The reply's "status" is the text `status`.
inline bool status_is(const KbJson &reply, const char *status) {
    return reply.is_object() && reply.contains("status") && reply["status"].is_string() && reply["status"] == status;
}

inline bool empty_reply(const KbJson &r) { return r.is_null() || ((r.is_object() || r.is_array()) && r.empty()); }

// obj[key], or a null value when `obj` is no object or lacks the key.
inline const KbJson &member(const KbJson &obj, const char *key) {
    static const KbJson none;
    return obj.is_object() && obj.contains(key) ? obj[key] : none;
}

// obj[key] for writing, made an object (and `obj` one) when it is none.
inline KbJson &object_at(KbJson &obj, const char *key) {
    if (!obj.is_object())
        obj = KbJson::object();
    KbJson &v = obj[key];
    if (!v.is_object())
        v = KbJson::object();
    return v;
}

} // namespace kb
