// Texts typed on the device are UTF-8 in any script: where they are cut to
// a field or wrapped into lines, the cut falls between characters, never
// inside one.
#pragma once

#include <cstddef>
#include <string>

// The bytes of the character whose first byte is lead: 1 for ASCII (and
// for a stray byte, which stands alone), 2, 3 or 4 for a sequence.
inline size_t utf8_char_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The length of the longest start of text of at most max_bytes bytes that
// ends on a character boundary.
inline size_t utf8_cut_length(const std::string &text, size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text.size();
    size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}
