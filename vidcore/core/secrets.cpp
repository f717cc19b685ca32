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

// One field of a query, a form or an XML text: its name and where its
// value starts and ends in the text.
struct Field {
    std::string name; // decoded, lower case
    size_t value_at, value_end;
    bool has_value;
};

// The pairs of text[at, end), split at any of `separators`.
std::vector<Field> params_in(const std::string &text, size_t at, size_t end, const char *separators) {
    std::vector<Field> out;
    while (at <= end) {
        size_t sep = text.find_first_of(separators, at);
        if (sep == std::string::npos || sep > end)
            sep = end;
        const size_t eq = text.find('=', at);
        Field p;
        p.has_value = eq != std::string::npos && eq < sep;
        p.name = decoded_name(text.substr(at, (p.has_value ? eq : sep) - at));
        p.value_at = p.has_value ? eq + 1 : sep;
        p.value_end = sep;
        out.push_back(p);
        at = sep + 1;
    }
    return out;
}

std::vector<Field> query_params(const std::string &url) {
    const size_t q = url.find('?');
    if (q == std::string::npos)
        return {};
    size_t end = url.find('#', q);
    if (end == std::string::npos)
        end = url.size();
    return params_in(url, q + 1, end, "&");
}

// A form body's fields: pairs split at '&', and at line ends for a text of
// one field a line.
std::vector<Field> form_params(const std::string &text) { return params_in(text, 0, text.size(), "&\r\n"); }

std::string mask_params(const std::string &text, const std::vector<Field> &params) {
    std::string out = text;
    // From the last, so the places of the earlier ones hold.
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        if (it->has_value && it->value_end > it->value_at && secret_name(it->name))
            out.replace(it->value_at, it->value_end - it->value_at, kSecretMask);
    return out;
}

// The n-th masked value of a name takes the n-th stored value of that name.
// The fields are a query's, a form's or an XML text's, of text and stored
// alike.
std::string keep_params(const std::string &text, const std::vector<Field> &params, const std::string &stored,
                        const std::vector<Field> &kept) {
    std::map<std::string, size_t> seen;
    std::vector<std::pair<const Field *, std::string>> taken;
    for (const Field &p : params) {
        if (!p.has_value || !secret_name(p.name))
            continue;
        const size_t nth = seen[p.name]++;
        if (text.compare(p.value_at, p.value_end - p.value_at, kSecretMask) != 0)
            continue;
        size_t n = 0;
        for (const Field &s : kept) {
            if (s.name != p.name || !s.has_value)
                continue;
            if (n++ == nth) {
                taken.emplace_back(&p, stored.substr(s.value_at, s.value_end - s.value_at));
                break;
            }
        }
    }
    std::string out = text;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        out.replace(it->first->value_at, it->first->value_end - it->first->value_at, it->second);
    return out;
}

} // namespace

std::string mask_secret_query(const std::string &url) { return mask_params(url, query_params(url)); }

std::string keep_secret_query(const std::string &url, const std::string &stored) {
    return keep_params(url, query_params(url), stored, query_params(stored));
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

std::string json_masked(Json j, const std::string &text) {
    const Json before = j;
    mask_members(j);
    // A text with nothing to hide is shown as it is.
    return j == before ? text : j.dump();
}

std::string json_kept(Json j, const std::string &text, const std::string &stored) {
    const Json s = parsed_structure(stored);
    if (s.is_null())
        return text;
    keep_members(j, s);
    return j.dump();
}

// ---- XML elements -------------------------------------------------------------

// Where the tag begun at `at` ends ('>' outside quoted attribute values).
size_t tag_end(const std::string &t, size_t at) {
    char quote = 0;
    for (size_t i = at; i < t.size(); ++i) {
        if (quote) {
            if (t[i] == quote)
                quote = 0;
        } else if (t[i] == '"' || t[i] == '\'') {
            quote = t[i];
        } else if (t[i] == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The contents of the elements of a secret name (the name without its
// prefix, lower case) that hold text alone or one CDATA section.
std::vector<Field> xml_secret_values(const std::string &t) {
    constexpr size_t npos = std::string::npos;
    std::vector<Field> out;
    size_t i = 0;
    while ((i = t.find('<', i)) != npos) {
        // Comments and CDATA sections hold no elements.
        bool skipped = false;
        for (const auto &skip : {std::make_pair("<!--", "-->"), std::make_pair("<![CDATA[", "]]>")}) {
            if (t.compare(i, std::strlen(skip.first), skip.first) != 0)
                continue;
            const size_t e = t.find(skip.second, i);
            i = e == npos ? t.size() : e + std::strlen(skip.second);
            skipped = true;
            break;
        }
        if (skipped)
            continue;
        const size_t close = tag_end(t, i);
        if (close == npos)
            break;
        if (i + 1 >= t.size() || std::strchr("?!/", t[i + 1]) || t[close - 1] == '/') {
            i = close + 1;
            continue;
        }
        size_t n = i + 1;
        while (n < close && !std::isspace(static_cast<unsigned char>(t[n])))
            ++n;
        const std::string name = t.substr(i + 1, n - i - 1);
        const size_t colon = name.rfind(':');
        const std::string local = colon == npos ? name : name.substr(colon + 1);
        i = close + 1;
        if (!secret_name(local))
            continue;
        size_t lt = t.find('<', i);
        if (lt != npos && t.compare(lt, 9, "<![CDATA[") == 0) {
            const size_t e = t.find("]]>", lt);
            lt = e == npos ? npos : t.find('<', e + 3);
        }
        const std::string end_tag = "</" + name;
        const size_t after = lt == npos ? npos : lt + end_tag.size();
        if (lt == npos || t.compare(lt, end_tag.size(), end_tag) != 0 || after >= t.size() ||
            !(t[after] == '>' || std::isspace(static_cast<unsigned char>(t[after]))))
            continue; // an element of elements: its own are looked at in turn
        out.push_back({lower(local), i, lt, true});
        i = lt;
    }
    return out;
}

bool markup(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '<';
}

} // namespace

// ---- bodies -------------------------------------------------------------------

std::string mask_secret_body_text(const std::string &text) {
    Json j = parsed_structure(text);
    if (!j.is_null())
        return json_masked(std::move(j), text);
    return mask_params(text, markup(text) ? xml_secret_values(text) : form_params(text));
}

std::string keep_secret_body_text(const std::string &text, const std::string &stored) {
    if (text.find(kSecretMask) == std::string::npos)
        return text;
    if (text == mask_secret_body_text(stored))
        return stored;
    Json j = parsed_structure(text);
    if (!j.is_null())
        return json_kept(std::move(j), text, stored);
    if (markup(text))
        return keep_params(text, xml_secret_values(text), stored, xml_secret_values(stored));
    return keep_params(text, form_params(text), stored, form_params(stored));
}
