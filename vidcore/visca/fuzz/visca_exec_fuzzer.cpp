// Random packets through the parse and their executors, with an API
// function whose replies are drawn from the same input: missing and
// mistyped statuses and values included. The server catches what the
// executors raise, so this does too; anything else must hold its shape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "../ptz/ptz.h"
#include "../tests/visca_exec_switch.h"

namespace {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int value() {
        const uint8_t kind = byte();
        switch (kind & 3) {
        case 0: return int8_t(byte());
        case 1: return byte();
        case 2: return int16_t(uint16_t(byte()) << 8 | byte());
        default: return int32_t(uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | byte());
        }
    }
};

Input g_in{nullptr, 0};

Json random_value() {
    switch (g_in.byte() % 7) {
    case 0: return g_in.value();
    case 1: return g_in.value() / 7.0;
    case 2: return kViscaVideoSystems[g_in.byte() % 12];
    case 3: return std::string("x");
    case 4: return bool(g_in.byte() & 1);
    case 5: return Json{{"selected_id", g_in.value()}};
    default: return Json();
    }
}

// Each call takes its shape from the input: nothing, empty, a status of
// some type, data members of some type or absent.
int fake_api(const Json &, Json &reply) {
    static const char *const kKeys[] = {"zoom", "focus", "pan", "tilt", "rgain", "bgain", "mode", "var", "shutter",
                                        "gain", "backlight", "backlight_enable", "bias", "selected_id", "id",
                                        "interface", "flip", "format", "switch", "mode_id", "color_id", "run_status"};
    const uint8_t shape = g_in.byte();
    switch (shape % 8) {
    case 0: return 0;
    case 1: reply = Json::object(); return 0;
    case 2: reply = Json::array({1}); return 0;
    case 3: reply = Json{{"status", 0}}; return 0;
    case 4: reply = Json{{"rsp", "failed"}}; return 0;
    case 5: reply = Json{{"status", "00003"}}; return 0;
    default: break;
    }
    reply = Json{{"status", "00000"}};
    if (shape & 0x10)
        return 0;
    Json data = Json::object();
    for (const char *k : kKeys)
        if (g_in.byte() & 1)
            data[k] = random_value();
    reply["data"] = data;
    return 0;
}

void check(const ViscaReply &reply, int r) {
    if (r < -1 || r > 2)
        abort();
    if (reply.msgLen < 0 || reply.msgLen > VISCA_REPLY_MAX)
        abort();
    if (r == 2) {
        // An answer is header, 50, at most eight value bytes, FF.
        if (!reply.ready || reply.msgLen < 3 || reply.msgLen > 11 || reply.msg[1] != 0x50 ||
            reply.msg[reply.msgLen - 1] != 0xFF)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 512)
        return 0;
    static bool installed = false;
    if (!installed) {
        visca_set_api(fake_api);
        installed = true;
    }
    static int64_t clock_ms = 0;
    visca_exec_set_clock([] { return clock_ms; });

    const int mode = data[0];
    const int len = std::min<int>(data[1] % 24, int(size) - 2);
    g_in = Input{data + 2 + len, size - 2 - size_t(len)};
    clock_ms += (mode >> 2) * 37;

    PtzAttr attr{};
    attr.zoom_min = 100;
    attr.zoom_max = 2000 + g_in.value() % 1000;
    attr.focus_min = g_in.value();
    attr.focus_max = g_in.value();
    attr.visca_zoom_min = 0;
    attr.visca_zoom_max = g_in.value();
    attr.pan_max = g_in.value();
    attr.tilt_max = g_in.value();
    attr.home_pan = g_in.value();
    attr.home_tilt = g_in.value();

    ViscaExecutor ex((mode >> 1) & 7, mode & 1);
    ViscaItem item;
    item.attr = &attr;
    const int parsed = visca_parse_packet(&ex, data + 2, len, &item);
    if ((parsed != 1 && parsed != 2) || !item.functionItem || !item.functionType)
        return 0;
    ViscaReply reply;
    try {
        check(reply, visca_exec_switch(&item, &reply));
    } catch (const std::exception &) {
        // The server answers these as not executable.
    }
    return 0;
}
