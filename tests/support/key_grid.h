// The key interval as a grid of stream time, for the tests of the encoders
// and of what carries their streams. A stream keys every `every` frame
// periods counted from its first key picture: a picture is a key picture
// exactly when it is the first at or after a grid point (a busy host may
// drop the picture due on the point itself; the next one is then the key
// picture, and the grid stays).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct StampedPicture {
    int64_t pts_us;
    bool key;
};

// The first picture that breaks the grid ("key at slot N" or "no key at
// slot N", with its index), "" when none does; the pictures before the
// first key picture are passed over. *keys counts the key pictures.
inline std::string off_key_grid(const std::vector<StampedPicture> &pictures, int every, int fps, int *keys) {
    *keys = 0;
    int64_t first = -1, last_slot = -1;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const StampedPicture &p = pictures[i];
        const int64_t slot = (p.pts_us * fps + 500000) / 1000000;
        if (first < 0) {
            if (!p.key)
                continue;
            first = slot;
        }
        // Due: the picture before this one came before the grid point at or
        // before this one.
        const bool due = last_slot < first + (slot - first) / every * every;
        if (p.key != due)
            return std::string(p.key ? "key" : "no key") + " at slot " + std::to_string(slot - first) +
                   " (picture " + std::to_string(i) + ")";
        *keys += p.key;
        last_slot = slot;
    }
    return "";
}

} // namespace test_support
