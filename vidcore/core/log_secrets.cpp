/*
 * Keeps a process-wide list of secrets and hides them in text, along with the values of
 * "passphrase=" options. Streams add and remove entries, and mask_registered_secrets runs
 * mask_secret over the text once per entry; one mutex guards the list. The option functions leave
 * the list alone: they share one scanner and differ in the callback that picks each new value.
 */
#include "log_secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
std::mutex g_secrets_mu;
std::vector<std::string> g_secrets; // one entry per stream that holds it
} // namespace

void log_secrets_add(const std::string &secret) {
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lk(g_secrets_mu);
    g_secrets.push_back(secret);
}

void log_secrets_remove(const std::string &secret) {
    std::lock_guard<std::mutex> lk(g_secrets_mu);
    // Erases a single copy, so another stream holding the same secret keeps it masked; an unknown
    // secret changes nothing.
    auto it = std::find(g_secrets.begin(), g_secrets.end(), secret);
    if (it != g_secrets.end())
        g_secrets.erase(it);
}

std::string mask_secret(std::string text, const std::string &secret) {
    if (secret.empty())
        return text;
    // The search resumes after the four asterisks just written. With a secret of "*" it would
    // otherwise match its own mask and never end.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
        text.replace(at, secret.size(), "****");
    return text;
}

namespace {

// Calls f with the value of every "passphrase=" option of the text (up to
// the next separator) and its position among them, and writes back what f
// returns.
template <class F> void rewrite_passphrase_options(std::string &text, F f) {
    static const std::string opt = "passphrase=";
    size_t n = 0;
    // For "a?passphrase=abc&x=1" the match is at 2, the value spans 13 to 16, and after writing
    // "****" the search goes on at 17. Stepping over the new value keeps its content from being
    // scanned as another option.
    for (size_t at = text.find(opt); at != std::string::npos; at = text.find(opt, at)) {
        at += opt.size();
        size_t end = text.find_first_of("&# \t\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string value = f(text.substr(at, end - at), n++);
        text.replace(at, end - at, value);
        at += value.size();
    }
}

} // namespace

void mask_passphrase_options(std::string &text, const char *shown) {
    rewrite_passphrase_options(text, [&](const std::string &v, size_t) { return v.empty() ? v : shown; });
}

std::vector<std::string> passphrase_options(const std::string &text) {
    std::vector<std::string> out;
    std::string copy = text;
    rewrite_passphrase_options(copy, [&](const std::string &v, size_t) {
        // Empty values are kept too, so that an index here is the option's position in the text.
        out.push_back(v);
        return v;
    });
    return out;
}

void restore_passphrase_options(std::string &text, const std::string &from, const char *shown) {
    const std::vector<std::string> stored = passphrase_options(from);
    rewrite_passphrase_options(text, [&](const std::string &v, size_t i) {
        // With "passphrase=****" in text and "passphrase=abc" in from, the result is
        // "passphrase=abc". A value that differs from shown counts as newly entered and stays.
        return v == shown && i < stored.size() && !stored[i].empty() ? stored[i] : v;
    });
}

std::string mask_registered_secrets(std::string text) {
    std::lock_guard<std::mutex> lk(g_secrets_mu);
    for (const std::string &s : g_secrets)
        text = mask_secret(std::move(text), s);
    return text;
}
