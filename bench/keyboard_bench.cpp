// The joystick keyboard's /keyboard route against its yardsticks; the rows
// are listed in keyboard_bench.h.
#include "keyboard_bench.h"

#include "kit.h"

#include <cstdio>
#include <cstring>

// No argument: every row; else the rows named ("shortcut", "tally").
int main(int argc, char **argv) {
    auto row = [&](const char *name) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
        return false;
    };
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    keyboard_keys_setup(opt);
    e2e::Device dev(opt);
    if (!dev.start()) {
        std::fprintf(stderr, "vidcore did not start\n");
        return 1;
    }
    if (row("shortcut"))
        keyboard_shortcut_row(dev);
    if (row("tally"))
        keyboard_tally_row(dev);
    dev.stop();
    return 0;
}
