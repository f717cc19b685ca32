#include "secrets.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char *kMasked = kSecretMask;

void mask_in_place(Json &node) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "password") {
                Json &v = it.value();
                const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string &>().empty()) ||
                                   ((v.is_object() || v.is_array()) && v.empty());
                v = empty ? "" : kMasked;
            } else {
                mask_in_place(it.value());
            }
        }
    } else if (node.is_array()) {
        for (Json &v : node)
            mask_in_place(v);
    }
}

} // namespace

Json mask_passwords(Json doc) {
    mask_in_place(doc);
    return doc;
}

bool secret_header_name(const std::string &name) {
    for (const char *s : {"authorization", "proxy-authorization", "cookie"}) {
        if (name.size() != std::strlen(s))
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == s[i];
        if (same)
            return true;
    }
    return false;
}

namespace {

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool secret_header(const Json &h) {
    return h.is_object() && h.contains("name") && h["name"].is_string() && h.contains("value") &&
           h["value"].is_string() && secret_header_name(h["name"].get<std::string>());
}

} // namespace

Json mask_secret_headers(Json headers) {
    if (headers.is_array())
        for (Json &h : headers)
            if (secret_header(h))
                h["value"] = kSecretMask;
    return headers;
}

void keep_secret_headers(Json &headers, const Json &stored) {
    if (!headers.is_array() || !stored.is_array())
        return;
    std::map<std::string, size_t> seen;
    for (Json &h : headers) {
        if (!secret_header(h))
            continue;
        const std::string name = lower(h["name"].get<std::string>());
        const size_t nth = seen[name]++;
        if (h["value"] != kSecretMask)
            continue;
        size_t n = 0;
        for (const Json &s : stored) {
            if (!secret_header(s) || lower(s["name"].get<std::string>()) != name)
                continue;
            if (n++ == nth) {
                h["value"] = s["value"];
                break;
            }
        }
    }
}
