// Random packets through both execution entries, with an API function that
// answers from the same input: any reply shape, a missing status, wrong
// types. Every call must come back with a reply that fits its record.
#include "visca.h"
#include "visca_exec.h"

#include "../../ptz/ptz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Box products forward; nothing to forward to here.
void PTZControl_Forward(const PtzForwardCmd &) {}

namespace {

const uint8_t *g_in = nullptr;
size_t g_left = 0;

uint8_t take() {
    if (g_left == 0)
        return 0;
    --g_left;
    return *g_in++;
}

int fake_api(const Json &, Json &reply) {
    const uint8_t kind = take();
    const int v = static_cast<int8_t>(take());
    switch (kind % 6) {
    case 0:
        reply = Json();
        break;
    case 1:
        reply = Json{{"rsp", "succeed"}};
        break;
    case 2:
        reply = Json{{"status", 5}};
        break;
    case 3:
        reply = Json{{"status", "00001"}};
        break;
    default: {
        Json d = {{"zoom", v * 100}, {"focus", v}, {"pan", v * 50}, {"tilt", v * 20},
                  {"selected_id", v}, {"rgain", v}, {"bgain", v}, {"gain", v}, {"backlight", v},
                  {"backlight_enable", v & 1}, {"bias", v}, {"interface", v & 1}, {"run_status", v & 1},
                  {"switch", v & 1}, {"mode_id", v & 3}, {"color_id", v & 3}, {"id", v},
                  {"format", (kind & 8) ? "1080p60" : "nope"},
                  {"mode", {{"selected_id", v & 3}}}, {"var", {{"selected_id", v & 7}}},
                  {"shutter", {{"selected_id", v}}}, {"flip", {{"selected_id", v & 3}}}};
        if (kind & 16)
            d["zoom"] = "wide";
        reply = Json{{"status", "00000"}, {"data", d}};
    }
    }
    return 0;
}

void check(const ViscaReply &r) {
    if (r.msgLen < 0 || r.msgLen > VISCA_REPLY_MAX || r.msg2Len < 0 || r.msg2Len > VISCA_REPLY_MAX)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool once = [] {
        visca_set_api(fake_api);
        return true;
    }();
    (void)once;
    if (size < 2)
        return 0;
    const size_t cut = data[0] % (size - 1) + 1; // packet bytes, then replies
    g_in = data + 1 + cut;
    g_left = size - 1 - cut;
    const uint8_t *pkt = data + 1;
    check(visca_exec_packet(data[0] & 1, pkt, static_cast<int>(cut)));
    g_in = data + 1 + cut;
    g_left = size - 1 - cut;
    check(visca_exec_ip_packet_impl(data[0] & 2 ? 1 : 0, pkt, static_cast<int>(cut)));
    return 0;
}
