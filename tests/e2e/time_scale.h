// One factor for every wait of a timing-bound test. Builds that run slower
// than the device (the ThreadSanitizer stage of scripts/test) set
// VIDCORE_TEST_TIME_SCALE; the waits and time-outs grow by it, what the
// tests assert stays the same. Header-only, so unit tests outside the
// end-to-end fixture read the same factor.
#pragma once

#include <cstdlib>

namespace e2e {

// 1 when unset or not a number of at least 1.
inline double time_scale() {
    static const double scale = [] {
        const char *v = getenv("VIDCORE_TEST_TIME_SCALE");
        double s = v ? atof(v) : 1.0;
        return s >= 1.0 ? s : 1.0;
    }();
    return scale;
}

inline int scaled_ms(int ms) { return static_cast<int>(ms * time_scale()); }

} // namespace e2e
