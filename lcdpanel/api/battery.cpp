#include "battery.h"

#include "hostroot.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int readFirstLine(const char *path, char *buffer, int size) {
    if (!path || !buffer || size <= 0)
        return -1;
    FILE *f = std::fopen(fs_path(path).c_str(), "r");
    if (!f)
        return -1;
    if (!std::fgets(buffer, size, f)) {
        std::fclose(f);
        return -1;
    }
    if (char *lf = std::strchr(buffer, '\n'))
        *lf = '\0';
    std::fclose(f);
    return 0;
}

int readBatteryStatus(char *buffer, int size) {
    return readFirstLine("/sys/class/power_supply/battery/status", buffer, size);
}

int readBatteryHealth(char *buffer, int size) {
    return readFirstLine("/sys/class/power_supply/battery/health", buffer, size);
}

int readBatteryCapacity() {
    char text[16] = {};
    if (readFirstLine("/sys/class/power_supply/cw2017-bat/capacity", text, sizeof text) != 0)
        return -1;
    // atoi's reading, kept within an int.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}
