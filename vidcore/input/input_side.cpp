// The input side's start-up step and release: the key readers, then the
// bluetooth share (the launcher and the input-device list).
#include "input.h"
#include "key_rules.h"

#include "system.h"

namespace {
Framework *g_fw = nullptr;
}

int input_init(Framework &fw) {
    const int r = input_reader_start(fw);
    if (r != 0)
        return r;
    g_fw = &fw;
    return bluetooth_client_init(fw);
}

int input_server_exit() {
    const int r = input_reader_stop();
    if (g_fw)
        bluetooth_client_exit(*g_fw);
    g_fw = nullptr;
    return r;
}
