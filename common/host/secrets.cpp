#include "secrets.h"

#include "json_parse.h"
#include "utils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *kMasked = kSecretMask;

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The words of a name, in lower case: split at every character that is no
// letter or digit, between letters and digits, before an upper-case letter
// that follows a lower-case one, and before the last capital of a run of
// capitals that goes on in lower case ("APIKey": "api", "key"). An XML
// prefix ("ns:") is no part of the name.
std::vector<std::string> name_words(const std::string &name) {
    std::vector<std::string> words;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty())
            words.push_back(lower(cur));
        cur.clear();
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ':') {
            words.clear();
            cur.clear();
            continue;
        }
        if (!std::isalnum(c)) {
            flush();
            continue;
        }
        if (!cur.empty()) {
            const unsigned char prev = static_cast<unsigned char>(cur.back());
            const bool next_lower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
            if (std::isdigit(c) != std::isdigit(prev) ||
                (std::isupper(c) && (std::islower(prev) || (std::isupper(prev) && next_lower))))
                flush();
        }
        cur += static_cast<char>(c);
    }
    flush();
    return words;
}

// A camera's references are named tokens too, and are no secrets: the
// profile a stream plays, a preset, a video source.
const char *const kReferenceTokens[] = {"profiletoken", "presettoken", "sourcetoken", "configurationtoken",
                                        "nodetoken"};
// Last words that name a secret by themselves.
const char *const kSecretWords[] = {"password", "passwd", "passphrase", "pwd",    "psw",
                                    "pass",     "psk",    "secret",     "token", "key", "apikey"};
// Endings that name a secret in words run together ("userpassword"); the
// short words "pass" and "key" are no such ending ("bypass", "hotkey").
const char *const kSecretEndings[] = {"password", "passwd", "passphrase", "pwd", "psw", "psk", "secret", "token"};

} // namespace

bool secret_name(const std::string &name) {
    std::vector<std::string> words = name_words(name);
    // A number after the name ("password2") numbers it.
    while (!words.empty() && std::isdigit(static_cast<unsigned char>(words.back()[0])))
        words.pop_back();
    if (words.empty())
        return false;
    std::string joined;
    for (const std::string &w : words)
        joined += w;
    for (const char *ref : kReferenceTokens)
        if (ends_with(joined, ref))
            return false;
    const std::string &last = words.back();
    for (const char *w : kSecretWords)
        if (last == w)
            return true;
    for (const char *e : kSecretEndings)
        if (ends_with(last, e))
            return true;
    return false;
}

bool secret_header_name(const std::string &name) {
    if (secret_name(name) || lower(name) == "cookie")
        return true;
    for (const std::string &w : name_words(name))
        if (w == "auth" || w == "authorization")
            return true;
    return false;
}

// ---- headers --------------------------------------------------------------------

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
                h["value"] = kMasked;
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
        if (h["value"] != kMasked)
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

// ---- fields of a text ---------------------------------------------------------------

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
    return out;
}

// One field of a query, a form or an XML text: its name, whether that name
// is a secret's, and where its value starts and ends in the text.
struct Field {
    std::string name; // lower case: the n-th field of a name matches the stored n-th
    bool secret;
    size_t value_at, value_end;
    bool has_value;
};

Field field(const std::string &name, size_t at, size_t end, bool has_value = true) {
    return Field{lower(name), secret_name(name), at, end, has_value};
}

// The pairs of text[at, end), split at any of `separators`.
std::vector<Field> params_in(const std::string &text, size_t at, size_t end, const char *separators) {
    std::vector<Field> out;
    while (at <= end) {
        size_t sep = text.find_first_of(separators, at);
        if (sep == std::string::npos || sep > end)
            sep = end;
        const size_t eq = text.find('=', at);
        const bool has_value = eq != std::string::npos && eq < sep;
        const std::string name = decoded_name(text.substr(at, (has_value ? eq : sep) - at));
        out.push_back(field(name, has_value ? eq + 1 : sep, sep, has_value));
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
        if (it->has_value && it->value_end > it->value_at && it->secret)
            out.replace(it->value_at, it->value_end - it->value_at, kMasked);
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
        if (!p.has_value || !p.secret)
            continue;
        const size_t nth = seen[p.name]++;
        if (text.compare(p.value_at, p.value_end - p.value_at, kMasked) != 0)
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

// ---- URLs ---------------------------------------------------------------------------

namespace {

// Where the authority of a URL text ("scheme://" then no space up to the
// path) starts, npos for a text that is no URL.
size_t authority_at(const std::string &s) {
    const size_t p = s.find("://");
    if (p == std::string::npos || p == 0 || !std::isalpha(static_cast<unsigned char>(s[0])))
        return std::string::npos;
    for (size_t i = 1; i < p; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::string::npos;
    }
    return p + 3;
}

size_t authority_end(const std::string &s, size_t at) {
    const size_t end = s.find_first_of("/?#", at);
    return end == std::string::npos ? s.size() : end;
}

// The login of a URL: [at, '@'), or npos when it has none.
size_t login_end(const std::string &s, size_t at) {
    const size_t end = authority_end(s, at);
    const size_t sign = s.rfind('@', end == 0 ? 0 : end - 1);
    return sign == std::string::npos || sign < at || sign >= end ? std::string::npos : sign;
}

// Scheme, host and port of a URL, in lower case: where its secrets go.
std::string url_place(const std::string &s) {
    const size_t at = authority_at(s);
    if (at == std::string::npos)
        return "";
    const size_t end = authority_end(s, at);
    const size_t login = login_end(s, at);
    const size_t host = login == std::string::npos ? at : login + 1;
    return lower(s.substr(0, at) + s.substr(host, end - host));
}

const std::string kMaskedLogin = std::string(kSecretMask) + ":" + kSecretMask;

} // namespace

std::string mask_secret_url(const std::string &url) {
    std::string out = mask_params(url, query_params(url));
    const size_t at = authority_at(out);
    if (at != std::string::npos) {
        const size_t login = login_end(out, at);
        if (login != std::string::npos && login > at)
            out.replace(at, login - at, kMaskedLogin);
    }
    return out;
}

std::string keep_secret_url(const std::string &url, const std::string &stored) {
    if (url.find(kMasked) == std::string::npos)
        return url;
    const std::string place = url_place(url);
    // A text that is no URL keeps its query values only against the same
    // text before its query.
    if (place != url_place(stored) ||
        (place.empty() && url.substr(0, url.find('?')) != stored.substr(0, stored.find('?'))))
        return url;
    std::string out = keep_params(url, query_params(url), stored, query_params(stored));
    const size_t at = authority_at(out), from = authority_at(stored);
    if (at != std::string::npos && from != std::string::npos) {
        const size_t login = login_end(out, at), stored_login = login_end(stored, from);
        if (login != std::string::npos && stored_login != std::string::npos &&
            out.compare(at, login - at, kMaskedLogin) == 0)
            out.replace(at, login - at, stored.substr(from, stored_login - from));
    }
    return out;
}

// ---- JSON documents -----------------------------------------------------------------

namespace {

bool holds_value(const Json &v) {
    if (v.is_string())
        return !v.get_ref<const std::string &>().empty();
    if (v.is_object() || v.is_array())
        return !v.empty();
    return v.is_number();
}

void mask_in(Json &node) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!secret_name(it.key()))
                mask_in(it.value());
            else if (holds_value(it.value()))
                it.value() = kMasked;
        }
    } else if (node.is_array()) {
        for (Json &v : node)
            mask_in(v);
    } else if (node.is_string() && authority_at(node.get_ref<const std::string &>()) != std::string::npos) {
        node = mask_secret_url(node.get_ref<const std::string &>());
    }
}

void keep_in(Json &node, const Json &stored) {
    if (node.is_object() && stored.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            auto s = stored.find(it.key());
            if (s == stored.end())
                continue;
            if (secret_name(it.key()) && it.value() == kMasked)
                it.value() = *s;
            else
                keep_in(it.value(), *s);
        }
    } else if (node.is_array() && stored.is_array()) {
        for (size_t i = 0; i < node.size() && i < stored.size(); ++i)
            keep_in(node[i], stored[i]);
    } else if (node.is_string() && stored.is_string() && node != stored) {
        node = keep_secret_url(node.get_ref<const std::string &>(), stored.get_ref<const std::string &>());
    }
}

} // namespace

Json mask_secrets(Json doc) {
    mask_in(doc);
    return doc;
}

void keep_secrets(Json &sent, const Json &stored) { keep_in(sent, stored); }

// ---- XML and HTML ---------------------------------------------------------------------

namespace {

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

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct Attribute {
    std::string name;
    size_t value_at, value_end;
};

// The attributes of the tag whose name ends at `at` and which closes at
// `close`, with where each value stands (inside its quotes).
std::vector<Attribute> tag_attributes(const std::string &t, size_t at, size_t close) {
    std::vector<Attribute> out;
    size_t i = at;
    while (i < close) {
        while (i < close && (space(t[i]) || t[i] == '/'))
            ++i;
        const size_t name_at = i;
        while (i < close && !space(t[i]) && t[i] != '=' && t[i] != '/')
            ++i;
        if (i == name_at)
            break;
        const std::string name = t.substr(name_at, i - name_at);
        size_t j = i;
        while (j < close && space(t[j]))
            ++j;
        if (j >= close || t[j] != '=')
            continue; // an attribute without a value
        ++j;
        while (j < close && space(t[j]))
            ++j;
        size_t v_at = j, v_end;
        if (j < close && (t[j] == '"' || t[j] == '\'')) {
            v_at = j + 1;
            v_end = t.find(t[j], v_at);
            if (v_end == std::string::npos || v_end > close)
                v_end = close;
            i = v_end + 1;
        } else {
            v_end = v_at;
            while (v_end < close && !space(t[v_end]))
                ++v_end;
            if (v_end > v_at && t[v_end - 1] == '/' && v_end == close)
                --v_end; // <a b=c/>
            i = v_end;
        }
        out.push_back({name, v_at, v_end});
    }
    return out;
}

// An HTML input's secret: the "value" of an element whose "name" is a
// secret name, or whose "type" is "password".
void input_value(const std::string &t, const std::vector<Attribute> &attrs, std::vector<Field> &out) {
    std::string name;
    bool secret = false;
    const Attribute *value = nullptr;
    for (const Attribute &a : attrs) {
        const std::string n = lower(a.name);
        const std::string v = t.substr(a.value_at, a.value_end - a.value_at);
        if (n == "name") {
            name = v;
            secret = secret || secret_name(v);
        } else if (n == "type" && lower(v) == "password") {
            secret = true;
        } else if (n == "value") {
            value = &a;
        }
    }
    if (secret && value)
        out.push_back(Field{"input " + lower(name), true, value->value_at, value->value_end, true});
}

// The secret values of an XML or HTML text, in the order they stand: the
// contents of the elements of a secret name (the name without its prefix)
// that hold text alone or one CDATA section, the attributes of a secret
// name, and the inputs' values.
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
        if (i + 1 >= t.size() || std::strchr("?!/", t[i + 1])) {
            i = close + 1;
            continue;
        }
        size_t n = i + 1;
        while (n < close && !space(t[n]) && t[n] != '/')
            ++n;
        const std::string name = t.substr(i + 1, n - i - 1);
        const std::vector<Attribute> attrs = tag_attributes(t, n, close);
        for (const Attribute &a : attrs)
            if (a.value_end > a.value_at && secret_name(a.name))
                out.push_back(field(a.name.substr(a.name.rfind(':') + 1), a.value_at, a.value_end));
        input_value(t, attrs, out);
        const bool empty_element = t[close - 1] == '/';
        i = close + 1;
        if (empty_element || !secret_name(name))
            continue;
        size_t lt = t.find('<', i);
        if (lt != npos && t.compare(lt, 9, "<![CDATA[") == 0) {
            const size_t e = t.find("]]>", lt);
            lt = e == npos ? npos : t.find('<', e + 3);
        }
        const std::string end_tag = "</" + name;
        const size_t after = lt == npos ? npos : lt + end_tag.size();
        if (lt == npos || t.compare(lt, end_tag.size(), end_tag) != 0 || after >= t.size() ||
            !(t[after] == '>' || space(t[after])))
            continue; // an element of elements: its own are looked at in turn
        out.push_back(field(name.substr(name.rfind(':') + 1), i, lt));
        i = lt;
    }
    std::sort(out.begin(), out.end(), [](const Field &a, const Field &b) { return a.value_at < b.value_at; });
    return out;
}

bool markup(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '<';
}

Json parsed_structure(const std::string &text) {
    Json j = json_parse_or_discarded<Json>(text);
    return !j.is_discarded() && (j.is_object() || j.is_array()) ? j : Json();
}

} // namespace

// ---- bodies -------------------------------------------------------------------

std::string mask_secret_body_text(const std::string &text) {
    Json j = parsed_structure(text);
    if (!j.is_null()) {
        const Json before = j;
        mask_in(j);
        // A text with nothing to hide is shown as it is.
        return j == before ? text : j.dump();
    }
    return mask_params(text, markup(text) ? xml_secret_values(text) : form_params(text));
}

std::string keep_secret_body_text(const std::string &text, const std::string &stored) {
    if (text.find(kMasked) == std::string::npos)
        return text;
    if (text == mask_secret_body_text(stored))
        return stored;
    Json j = parsed_structure(text);
    if (!j.is_null()) {
        const Json s = parsed_structure(stored);
        if (s.is_null())
            return text;
        keep_in(j, s);
        return j.dump();
    }
    if (markup(text))
        return keep_params(text, xml_secret_values(text), stored, xml_secret_values(stored));
    return keep_params(text, form_params(text), stored, form_params(stored));
}
