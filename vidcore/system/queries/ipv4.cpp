// Address, URL and text checks, and the wired link state.
#include "queries.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>

#include "hostroot.h"

bool is_valid_ipv4(const std::string &text) {
    in_addr a;
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

int has_whitespace(const std::string &text) {
    for (unsigned char c : text)
        if (std::isspace(c))
            return 1;
    return 0;
}

// "rtmp://" or "rtmps://" (any case), a host of at least one character,
// then "/"-separated parts of which only the last may be empty; no blank
// and no empty part between two slashes anywhere. Matched by hand: a
// backtracking regular expression over a long URL runs out of stack.
int is_valid_rtmp_url(const std::string &url) {
    size_t pos;
    auto prefix = [&](const char *p) {
        size_t n = 0;
        for (; p[n]; n++)
            if (n >= url.size() || std::tolower(static_cast<unsigned char>(url[n])) != p[n])
                return false;
        pos = n;
        return true;
    };
    if (!prefix("rtmps://") && !prefix("rtmp://"))
        return 0;
    if (has_whitespace(url))
        return 0;
    size_t host_end = url.find('/', pos);
    if (host_end == pos || pos == url.size())
        return 0; // no host
    if (host_end == std::string::npos)
        return 1;
    // Every part between two slashes must hold something; the last one
    // (after the final slash) may be empty.
    size_t start = host_end + 1;
    while (true) {
        size_t next = url.find('/', start);
        if (next == std::string::npos)
            return 1;
        if (next == start)
            return 0;
        start = next + 1;
    }
}

bool eth0_link_is_up() {
    FILE *f = fopen(fs_path("/sys/class/net/eth0/operstate").c_str(), "r");
    if (!f)
        return false;
    char state[32] = {0};
    bool up = fgets(state, sizeof state, f) != nullptr;
    fclose(f);
    if (!up)
        return false;
    std::string s(state);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s == "up" || s == "dormant";
}
