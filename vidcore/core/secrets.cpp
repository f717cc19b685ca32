#include "secrets.h"

#include "utils.h"

#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>
#include <string>

namespace {

constexpr const char *kMasked = kSecretMask;

// Walks the document: the value of every member whose name is_secret takes
// goes to mask, and the walk does not go below it; every other value is
// walked in turn.
template <class IsSecret, class Mask> void mask_walk(Json &node, const IsSecret &is_secret, const Mask &mask) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (is_secret(it.key()))
                mask(it.value());
            else
                mask_walk(it.value(), is_secret, mask);
        }
    } else if (node.is_array()) {
        for (Json &v : node)
            mask_walk(v, is_secret, mask);
    }
}

void mask_in_place(Json &node) {
    mask_walk(
        node, [](const std::string &key) { return key == "password"; },
        [](Json &v) {
            const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string &>().empty()) ||
                               ((v.is_object() || v.is_array()) && v.empty());
            v = empty ? "" : kMasked;
        });
}

} // namespace

Json mask_passwords(Json doc) {
    mask_in_place(doc);
    return doc;
}

namespace {

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool secret_name(const std::string &name) {
    const std::string n = lower(name);
    for (const char *s : {"password", "passwd", "passphrase", "token", "key", "secret", "auth"})
        if (n.find(s) != std::string::npos)
            return true;
    return false;
}

bool secret_header_name(const std::string &name) { return secret_name(name) || lower(name) == "cookie"; }

namespace {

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

// ---- query values -----------------------------------------------------------

namespace {

// A parameter name as the server reads it: "%6Bey" and "k+ey" are no way
// round the rule.
std::string decoded_name(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return lower(out);
}

// One name=value pair of a query: where its value starts and ends in the URL.
struct QueryParam {
    std::string name; // decoded, lower case
    size_t value_at, value_end;
    bool has_value;
};

std::vector<QueryParam> query_params(const std::string &url) {
    std::vector<QueryParam> out;
    const size_t q = url.find('?');
    if (q == std::string::npos)
        return out;
    size_t end = url.find('#', q);
    if (end == std::string::npos)
        end = url.size();
    size_t at = q + 1;
    while (at <= end) {
        size_t amp = url.find('&', at);
        if (amp == std::string::npos || amp > end)
            amp = end;
        const size_t eq = url.find('=', at);
        QueryParam p;
        p.has_value = eq != std::string::npos && eq < amp;
        p.name = decoded_name(url.substr(at, (p.has_value ? eq : amp) - at));
        p.value_at = p.has_value ? eq + 1 : amp;
        p.value_end = amp;
        out.push_back(p);
        at = amp + 1;
    }
    return out;
}

} // namespace

std::string mask_secret_query(const std::string &url) {
    std::string out = url;
    const std::vector<QueryParam> params = query_params(url);
    // From the last, so the places of the earlier ones hold.
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        if (it->has_value && it->value_end > it->value_at && secret_name(it->name))
            out.replace(it->value_at, it->value_end - it->value_at, kSecretMask);
    return out;
}

std::string keep_secret_query(const std::string &url, const std::string &stored) {
    const std::vector<QueryParam> params = query_params(url), kept = query_params(stored);
    std::map<std::string, size_t> seen;
    std::vector<std::pair<const QueryParam *, std::string>> taken;
    for (const QueryParam &p : params) {
        if (!p.has_value || !secret_name(p.name))
            continue;
        const size_t nth = seen[p.name]++;
        if (url.compare(p.value_at, p.value_end - p.value_at, kSecretMask) != 0)
            continue;
        size_t n = 0;
        for (const QueryParam &s : kept) {
            if (s.name != p.name || !s.has_value)
                continue;
            if (n++ == nth) {
                taken.emplace_back(&p, stored.substr(s.value_at, s.value_end - s.value_at));
                break;
            }
        }
    }
    std::string out = url;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        out.replace(it->first->value_at, it->first->value_end - it->first->value_at, it->second);
    return out;
}

// ---- JSON members -------------------------------------------------------------

namespace {

bool maskable(const Json &v) {
    if (v.is_string())
        return !v.get_ref<const std::string &>().empty();
    if (v.is_object() || v.is_array())
        return !v.empty();
    return v.is_number();
}

// A secret member that holds nothing (true, false, null, "", an empty
// object or array) is shown as it is.
void mask_members(Json &node) {
    mask_walk(node, secret_name, [](Json &v) {
        if (maskable(v))
            v = kSecretMask;
    });
}

void keep_members(Json &node, const Json &stored) {
    if (node.is_object() && stored.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            auto s = stored.find(it.key());
            if (s == stored.end())
                continue;
            if (secret_name(it.key()) && it.value() == kSecretMask)
                it.value() = *s;
            else
                keep_members(it.value(), *s);
        }
    } else if (node.is_array() && stored.is_array()) {
        for (size_t i = 0; i < node.size() && i < stored.size(); ++i)
            keep_members(node[i], stored[i]);
    }
}

Json parsed_structure(const std::string &text) {
    Json j = Json::parse(text, nullptr, false);
    return !j.is_discarded() && (j.is_object() || j.is_array()) ? j : Json();
}

} // namespace

std::string mask_secret_json_text(const std::string &text) {
    Json j = parsed_structure(text);
    if (j.is_null())
        return text;
    const Json before = j;
    mask_members(j);
    // A text with nothing to hide is shown as it is.
    return j == before ? text : j.dump();
}

std::string keep_secret_json_text(const std::string &text, const std::string &stored) {
    if (text.find(kSecretMask) == std::string::npos)
        return text;
    if (text == mask_secret_json_text(stored))
        return stored;
    Json j = parsed_structure(text);
    const Json s = parsed_structure(stored);
    if (j.is_null() || s.is_null())
        return text;
    keep_members(j, s);
    return j.dump();
}
