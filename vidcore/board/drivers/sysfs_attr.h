// What the board drivers that keep sysfs attributes open share: a whole
// value written from the start of the attribute, and the PWM period of a
// frequency. Private to vidcore/board.
#pragma once

#include "board_io.h"

#include <string>
#include <unistd.h>

// A sysfs attribute takes its whole value in one write from the start.
inline bool attr_write(int fd, const std::string &text) {
    if (fd < 0)
        return false;
    bio_lseek(fd, 0, SEEK_SET);
    return bio_write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Period in ns of a frequency in Hz (1 / (f x 0.001) x 1000000, truncated);
// -1 for a frequency that has none.
inline long long pwm_period_ns(int frequency) {
    if (frequency <= 0)
        return -1;
    return static_cast<long long>(1.0 / (frequency * 0.001) * 1000000);
}
