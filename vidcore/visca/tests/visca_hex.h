// Packets written the way the tables show them: "81 01 04 07 02 FF".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<uint8_t> hex(const char *s) {
    std::vector<uint8_t> out;
    char *end = nullptr;
    for (;;) {
        const unsigned long v = std::strtoul(s, &end, 16);
        if (end == s)
            break;
        out.push_back(uint8_t(v));
        s = end;
    }
    return out;
}
