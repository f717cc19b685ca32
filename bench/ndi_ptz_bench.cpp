// PTZ reaction times of the NDI metadata thread and of the keyboard's
// group preset.
//
// NDI: a sender and a receiver of the NDI runtime in this process, the
// metadata thread of ndi_ptzcontrol_create listening on the sender. The
// receiver sends <ntk_ptz_pan_tilt_speed pan_speed=".." tilt_speed=".."/>
// (alternating directions, so every command is a change) and the time runs
// until the thread hands the move to the PTZ side: the control message
// (opid) through NdiPtzSeams.message, which the bench stands in for. Each
// command waits a random part of a poll period after the previous one was
// handed on, so commands land at every phase of the thread's 100 ms idle
// sleep as a joystick's do; p50 and p99 are printed in ms and as a ratio of
// the poll period.
//
// Keyboard: four fake VISCA cameras over UDP on loopback that answer a
// preset recall after 8, 16, 24 and 32 ms, one per slot of the keyboard
// control object (product 13). The delays stay below the VISCA client's
// 50 ms wait for the next reply: a camera slower than that is given up on
// at 50 ms whatever its delay, and the slowest slot would not stand out.
// Before each command the client asks the camera's pan/tilt top speeds and
// listens out that wait, so every slot costs about 50 ms plus its delay.
// PTZ_KB_Group_Preset over the four slots is set against the same group
// preset with only one slot assigned (the others emptied, so they are
// skipped as not initialised): both paths run the same checks, start a
// thread per selected slot and join them, and differ only in how many
// slots run at once. The ratio is the four-slot median over the slowest
// single slot's median.
//
// The sender announces itself on the loopback multicast group; the bench
// enters a network namespace of its own when it may, so even that stays
// inside it, and otherwise stays on this host's loopback (TTL 0).
//
// usage: ndi_ptz_bench [commands (1000)]
#include "bench_util.h"

#include "child.h"
#include "fixture.h"
#include "framework.h"
#include "global_params.h"
#include "hooks.h"
#include "ndi_lib.h"
#include "ndi_ptz.h"
#include "netns.h"
#include "product_config.h"
#include "ptz.h"
#include "ptz_control.h"
#include "ptz_control_peers.h"
#include "ptz_keyboard.h"
#include "visca_peer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPollMs = 100.0; // the metadata thread's idle sleep
constexpr double kNdiTarget = 1.1;
constexpr double kGroupTarget = 1.2;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the metadata thread hands to the PTZ side: the control messages,
// counted and stamped.
struct Driver {
    std::mutex mu;
    std::condition_variable cv;
    int controls = 0;
    int last_opid = -1;
    Clock::time_point last_at;
};
Driver g_driver;

int driver_message(const std::string &text, Json &reply) {
    const Json m = Json::parse(text, nullptr, false);
    reply = Json{{"status", "00000"}, {"rsp", "succeed"}};
    if (!m.is_object() || m.value("opt", "") != "control")
        return 0;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lk(g_driver.mu);
    g_driver.controls++;
    g_driver.last_opid = m.value("opid", -1);
    g_driver.last_at = now;
    g_driver.cv.notify_all();
    return 0;
}

struct NdiResult {
    std::vector<double> ms;
    bool ok = false;
};

// The sender's address as the runtime's finder reports it.
std::string find_source(const char *name) {
    NDIlib_find_create_t fs{};
    fs.show_local_sources = true;
    NDIlib_find_instance_t finder = NDIlib_find_create_v3(&fs, nullptr);
    std::string url;
    for (int i = 0; finder && i < 40 && url.empty(); ++i) {
        NDIlib_find_wait_for_sources(finder, 500);
        uint32_t count = 0;
        const NDIlib_source_t *s = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t k = 0; k < count; ++k)
            if (std::string(s[k].p_ndi_name) == name)
                url = s[k].p_url_address;
    }
    if (finder)
        NDIlib_find_destroy(finder);
    return url;
}

NdiResult run_ndi(Framework &fw, int commands) {
    NdiResult r;
    if (!is_camera_product(fw.get_product_id()) || fw.get_product_id() == 5) {
        fprintf(stderr, "the settings' product %d does not move its own PTZ\n", fw.get_product_id());
        return r;
    }
    const char *name = "NDI-PTZ-BENCH";
    NDIlib_send_create_t sc{name, nullptr, false, false};
    NDIlib_send_instance_t sender = NDIlib_send_create_v2(&sc, nullptr);
    if (!sender) {
        fprintf(stderr, "the NDI sender could not be made\n");
        return r;
    }
    if (ndi_ptzcontrol_create(Json::object(), fw, sender) != 0) {
        fprintf(stderr, "the metadata thread did not start\n");
        NDIlib_send_destroy(sender);
        return r;
    }
    // Only the message peer is replaced: the thread reads it only for a
    // metadata frame, and none is sent before this. The product and the
    // rest stay the Framework's, which the thread reads every turn.
    ndi_ptz_seams().message = driver_message;

    const std::string url = find_source(name);
    NDIlib_recv_instance_t recv = nullptr;
    if (url.empty()) {
        fprintf(stderr, "the sender's source was not found\n");
    } else {
        NDIlib_recv_create_v3_t rs{};
        rs.source_to_connect_to = {name, url.c_str()};
        rs.color_format = NDIlib_recv_color_format_compressed;
        rs.bandwidth = NDIlib_recv_bandwidth_highest;
        rs.p_ndi_recv_name = "ptz-bench";
        recv = NDIlib_recv_create_v4(&rs, nullptr);
    }
    if (recv && NDIlib_send_get_no_connections(sender, 10000) < 1) {
        fprintf(stderr, "the receiver did not connect\n");
        NDIlib_recv_destroy(recv);
        recv = nullptr;
    }

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> gap_us(0, int(kPollMs * 1000) - 1);
    r.ok = recv != nullptr;
    for (int i = 0; r.ok && i < commands; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
        // Up-left, then down-right: a new direction every time.
        const float sign = i % 2 ? -1.0f : 1.0f;
        const int want_opid = i % 2 ? 34 : 31;
        int before;
        {
            std::lock_guard<std::mutex> lk(g_driver.mu);
            before = g_driver.controls;
        }
        const Clock::time_point t0 = Clock::now();
        if (!NDIlib_recv_ptz_pan_tilt_speed(recv, 0.5f * sign, 0.25f * sign)) {
            fprintf(stderr, "command %d could not be sent\n", i);
            r.ok = false;
            break;
        }
        std::unique_lock<std::mutex> lk(g_driver.mu);
        if (!g_driver.cv.wait_for(lk, std::chrono::seconds(10), [&] { return g_driver.controls > before; })) {
            fprintf(stderr, "command %d did not reach the PTZ side\n", i);
            r.ok = false;
            break;
        }
        if (g_driver.controls != before + 1 || g_driver.last_opid != want_opid) {
            fprintf(stderr, "command %d reached the PTZ side as opid %d (%d controls)\n", i, g_driver.last_opid,
                    g_driver.controls - before);
            r.ok = false;
            break;
        }
        r.ms.push_back(ms_between(t0, g_driver.last_at));
    }
    ndi_ptzcontrol_destroy();
    if (recv)
        NDIlib_recv_destroy(recv);
    NDIlib_send_destroy(sender);
    ndi_ptz_seams() = NdiPtzSeams{};
    return r;
}

// ---- keyboard group preset --------------------------------------------------------

constexpr int kDelaysMs[kKbSlots] = {8, 16, 24, 32};

PtzClientSettings visca_udp(int port) {
    PtzClientSettings s{};
    s.protocol = P_VISCA_OVER_IP;
    std::strncpy(s.ip, "127.0.0.1", sizeof s.ip - 1);
    s.port = port;
    s.type = 1; // UDP
    s.addr = 1;
    return s;
}

// Assigns the cameras of the slots in mask and empties the others.
bool assign(const std::vector<std::unique_ptr<e2e::FakeCamera>> &cams, unsigned mask) {
    for (int s = 0; s < kKbSlots; ++s) {
        PtzClientSettings set{};
        if (mask & (1u << s))
            set = visca_udp(cams[size_t(s)]->port());
        if (PTZ_KB_Set_Dev_Config(set, s) != 0) {
            fprintf(stderr, "slot %d could not be assigned\n", s);
            return false;
        }
    }
    return true;
}

// One recall over the assigned slots: its wall time in ms, or -1 when a
// slot that should have run was not selected or the call failed.
double group_recall(unsigned mask, int preset) {
    Json reply = Json::object();
    const Clock::time_point t0 = Clock::now();
    const int r = PTZ_KB_Group_Preset({0, uint32_t(preset), 5, 5, 5}, reply);
    const double ms = ms_between(t0, Clock::now());
    if (r != 0 || !reply.contains("slots")) {
        fprintf(stderr, "group preset answered %d\n", r);
        return -1;
    }
    for (const Json &s : reply["slots"]) {
        const int slot = s.value("dev_id", -1);
        const bool want = slot >= 0 && slot < kKbSlots && (mask & (1u << slot));
        if (s.value("selected", false) != want || (want && s.contains("reason"))) {
            fprintf(stderr, "group preset slot %d: %s\n", slot, s.dump().c_str());
            return -1;
        }
    }
    return ms;
}

struct GroupResult {
    double all = 0;                // median of the four-slot recall
    double single[kKbSlots] = {};  // median of each slot alone
    bool ok = false;
};

GroupResult run_group(int rounds) {
    GroupResult g;
    std::vector<std::unique_ptr<e2e::FakeCamera>> cams;
    for (int s = 0; s < kKbSlots; ++s) {
        cams.push_back(std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::udp));
        if (!cams.back()->ok()) {
            fprintf(stderr, "fake camera %d could not listen\n", s);
            return g;
        }
        cams.back()->set_answer(e2e::FakeCamera::Answer::late, kDelaysMs[s]);
        cams.back()->set_inquiry("09 06 11", "50 18 17 FF"); // pan/tilt top speeds
    }
    // No serial camera here: the serial-mode lines stay as they are.
    ptz_control_seams().serial_mode_gpio_init = [] {};
    GlobalParams gp{};
    global_params_get(&gp);
    gp.product_id = kKeyboardProductId;
    global_params_set(&gp, GP_PRODUCT_ID);
    ProductConfig cfg;
    cfg.product_id = kKeyboardProductId;
    PtzAttr attr{};
    attr.product_id = kKeyboardProductId;
    if (PTZ_KB_Control_Init(attr, &cfg) != 0) {
        fprintf(stderr, "the keyboard control did not start\n");
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
        return g;
    }
    PTZ_KB_Set_Current_Dev(0);

    std::vector<double> all;
    std::vector<double> single[kKbSlots];
    g.ok = true;
    // Rounds interleave the configurations, so a slow spell of the machine
    // touches both sides alike.
    for (int r = 0; g.ok && r < rounds; ++r) {
        const int preset = 1 + r % 100;
        double ms = assign(cams, 0xF) ? group_recall(0xF, preset) : -1;
        g.ok = ms >= 0;
        all.push_back(ms);
        for (int s = 0; g.ok && s < kKbSlots; ++s) {
            ms = assign(cams, 1u << s) ? group_recall(1u << s, preset) : -1;
            g.ok = ms >= 0;
            single[s].push_back(ms);
        }
    }
    // Every recall reached its camera, once.
    const size_t want = size_t(rounds) * 2;
    for (int s = 0; g.ok && s < kKbSlots; ++s) {
        size_t recalls = 0;
        for (const e2e::Bytes &m : cams[size_t(s)]->received())
            if (m.size() == 7 && m[1] == 0x01 && m[2] == 0x04 && m[3] == 0x3F && m[4] == 0x02)
                ++recalls;
        if (recalls != want) {
            fprintf(stderr, "camera %d got %zu recalls, %zu sent\n", s, recalls, want);
            g.ok = false;
        }
    }
    PTZ_KB_Control_Destroy();
    ptz_control_seams_reset();
    ptz_control_hooks_reset();
    g.all = bench::median(all);
    for (int s = 0; s < kKbSlots; ++s)
        g.single[s] = bench::median(single[s]);
    return g;
}

} // namespace

int main(int argc, char **argv) {
    const int commands = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;
    const int rounds = 9;
    signal(SIGPIPE, SIG_IGN);
    // The metadata thread reaches the sender, and the keyboard its VISCA
    // client, through the daemon's hooks, as in main.
    wiring_install_hooks();
    std::string why;
    const bool private_net = e2e::enter_private_network(&why);

    const std::string dir = bench::use_rootfs_copy(VIDCORE_ROOTFS_DIR, "ndiptzbench");
    if (dir.empty())
        return 1;
    std::string out;
    NDIlib_initialize();

    NdiResult ndi;
    GroupResult group;
    {
        Framework fw(dir + "/mnt/appsconfig");
        if (fw.ok())
            ndi = run_ndi(fw, commands);
        else
            fprintf(stderr, "the settings could not be loaded\n");
    }
    NDIlib_destroy();
    if (ndi.ok)
        group = run_group(rounds);
    e2e::run_program({"rm", "-rf", dir}, &out);
    if (!ndi.ok || !group.ok)
        return 1;

    const double p50 = bench::percentile(ndi.ms, 0.5), p99 = bench::percentile(ndi.ms, 0.99);
    printf("NDI PTZ and keyboard group preset, %u cores%s\n", std::thread::hardware_concurrency(),
           private_net ? "" : " (host loopback)");
    printf("  pan/tilt speed metadata to the PTZ side, %d commands, %.0f ms poll\n", commands, kPollMs);
    printf("    %-28s %9s %9s\n", "", "ms", "/ poll");
    printf("    %-28s %9.2f %9.3f\n", "p50", p50, p50 / kPollMs);
    printf("    %-28s %9.2f %9.3f   (target <= %.1f)\n", "p99", p99, p99 / kPollMs, kNdiTarget);
    printf("    %-28s %9.2f\n", "max", ndi.ms.empty() ? 0.0 : *std::max_element(ndi.ms.begin(), ndi.ms.end()));

    int slowest = 0;
    for (int s = 1; s < kKbSlots; ++s)
        if (group.single[s] > group.single[slowest])
            slowest = s;
    printf("  group preset recall, UDP VISCA cameras answering after 8/16/24/32 ms, median of %d rounds\n",
           rounds);
    printf("    %-28s %9s\n", "", "ms");
    for (int s = 0; s < kKbSlots; ++s) {
        char label[64];
        snprintf(label, sizeof label, "slot %d alone (%d ms camera)", s, kDelaysMs[s]);
        printf("    %-28s %9.2f\n", label, group.single[s]);
    }
    printf("    %-28s %9.2f\n", "four slots", group.all);
    printf("    four slots / slowest slot %d %9.3f   (target <= %.1f)\n", slowest,
           group.single[slowest] > 0 ? group.all / group.single[slowest] : 0.0, kGroupTarget);
    return 0;
}
