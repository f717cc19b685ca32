// keypad-peer: the keypad controller of the joystick keyboard for people, on
// a device root that scripts/run started (its far end <root>/sim/ttyS3).
//
//     keypad-peer --root R send FF 01 00 00 00 00   # bytes, in hexadecimal
//     keypad-peer --root R watch [--count N]        # the program's command frames
#include "keypad_frames.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    fprintf(stderr, "usage: keypad-peer --root ROOT [--tty ttyS3] send HEX...\n"
                    "       keypad-peer --root ROOT [--tty ttyS3] watch [--count N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string root, tty = "ttyS3";
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--root"))
            root = argv[i + 1];
        else if (!strcmp(argv[i], "--tty"))
            tty = argv[i + 1];
        else
            break;
    }
    if (root.empty() || i >= argc)
        return usage();
    const std::string cmd = argv[i++];
    const std::string path = root + "/sim/" + tty;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        fprintf(stderr, "keypad-peer: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return 1;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    if (cmd == "send") {
        ui::Bytes b;
        for (; i < argc; ++i) {
            char *end = nullptr;
            long v = strtol(argv[i], &end, 16);
            if (!*argv[i] || *end || v < 0 || v > 255) {
                fprintf(stderr, "keypad-peer: not a byte in hexadecimal: %s\n", argv[i]);
                return 2;
            }
            b.push_back(static_cast<uint8_t>(v));
        }
        if (write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) {
            fprintf(stderr, "keypad-peer: write failed: %s\n", strerror(errno));
            return 1;
        }
        tcdrain(fd);
        return 0;
    }
    if (cmd == "watch") {
        long count = -1;
        if (i + 1 < argc && !strcmp(argv[i], "--count"))
            count = atol(argv[i + 1]);
        ui::KeypadCommandReader reader;
        while (count != 0) {
            uint8_t buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                fprintf(stderr, "keypad-peer: the line closed\n");
                return 1;
            }
            for (const auto &c : reader.feed(buf, static_cast<size_t>(n))) {
                printf("%s  checksum %s\n", ui::hex_bytes(c.bytes).c_str(), c.checksum_ok ? "ok" : "BAD");
                fflush(stdout);
                if (count > 0 && --count == 0)
                    break;
            }
        }
        return 0;
    }
    return usage();
}
