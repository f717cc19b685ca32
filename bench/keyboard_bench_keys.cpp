// keyboard_bench's shortcut and tally rows on one VISCA test camera.
#include "bench_util.h"
#include "keyboard_bench.h"
#include "kit.h"
#include "visca_peer.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

using e2e::Json;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Callers judge a request by the status field in the returned body, where "00000" means success.
Json post(const e2e::Device &dev, const char *path, const Json &body) {
    return e2e::curl_post(dev.api_port(), path, body.dump()).json();
}

// Asks the device afresh on each call, so a poll built on it sees the current state; only the
// reply's data part is returned.
Json status(const e2e::Device &dev) {
    return post(dev, "/ctrl_list?option=getinfo", {{"group", "ctrl_list"}, {"opt", "get_ctrl_list"}})["data"];
}

// In seconds; the rows scale or divide it themselves.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The camera of both rows, under control.
e2e::FakeCamera *camera(e2e::Device &dev) {
    // Kept across calls: the row that runs first adds and connects the camera, the second gets the
    // same one back without another add. Being static, it outlives the device that main holds.
    static std::unique_ptr<e2e::FakeCamera> cam;
    if (cam)
        return cam.get();
    cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2");
    const Json add = {{"group", "device_list"},
                      {"opt", "add_device"},
                      {"data",
                       Json::array({{{"add_type", 1},
                                     {"cam_id", 1},
                                     {"protocol_type", 1},
                                     {"visca",
                                      {{"ip_addr", "127.0.0.2"},
                                       {"port", cam->port()},
                                       {"transport_protocol", 0},
                                       {"device_addr", 1}}}}})}};
    // The add is posted again until it is accepted. Its outcome is not tested here; a camera that
    // was not added shows up as the connection failure below.
    e2e::poll_until([&] { return post(dev, "/ctrl_list?option=setinfo", add)["status"] == "00000"; }, 20000, 50);
    // Neither row's requests name a camera, so the home command reaches this one because it is put
    // under control here.
    post(dev, "/ctrl_list?option=setinfo", {{"group", "ctrl_list"}, {"opt", "set_ctrl_cam"}, {"data", {{"cam_id", 1}}}});
    if (!e2e::poll_until([&] { return status(dev)["one_channel"].value("connect_status", 0) == 1; }, 20000, 20)) {
        std::printf("the camera never connected: %s\n", status(dev).dump().c_str());
        // Leaves the pointer empty, so this row gets null and a later call starts over.
        cam.reset();
    }
    return cam.get();
}

} // namespace

void keyboard_keys_setup(e2e::Options &opt) {
    // Shortcut 1 is the key the shortcut row executes, and that row waits for the home command, so
    // this entry and the row must change together.
    opt.edits.push_back({"ptzkeyboard_setup", [](Json &d) {
                             d["shortcut_list"] =
                                 Json::parse(R"([{"shortcut_id":1,"func_type":1,"func_general_id":3}])");
                             // Bound to cam_id 1, the id camera() gives the test camera.
                             d["tally"] = Json::parse(R"({"switch":1,"tally_list":[
                                 {"tally_id":1,"gpio_mode":0,"gpio_active":1,"cam_id":1,"tally_mode":0}]})");
                         }});
}

void keyboard_shortcut_row(e2e::Device &dev) {
    e2e::FakeCamera *cam = camera(dev);
    if (!cam)
        return;
    const Json key = {{"group", "shortcut"}, {"opt", "shortcut_exec"}, {"data", {{"shortcut_id", 1}}}};
    const Json direct = {{"group", "ptz_ctrl"},
                         {"opt", "gohome"},
                         {"data", {{"pan_speed", 7}, {"tilt_speed", 7}, {"zoom_speed", 7}}}};
    const Bytes home{0x81, 0x01, 0x06, 0x04, 0xFF};
    std::vector<double> via_key, via_ptz;
    for (int run = 0; run < 60; ++run) {
        // Both ways run in every round, so a drift in the machine's load falls on both medians
        // alike.
        for (int way = 0; way < 2; ++way) {
            // Without this the home command of the previous request would satisfy the wait at
            // once.
            cam->clear();
            const Clock::time_point t0 = Clock::now();
            Json r = way == 0 ? post(dev, "/keyboard?option=setinfo", key) : post(dev, "/ptzctrl?option=transmit", direct);
            // The reply comes once the camera completed; the camera's side
            // is waited for as well.
            if (r.value("status", "") != "00000" || !cam->wait_message(home, 5000)) {
                std::printf("shortcut row: %s failed: %s\n", way == 0 ? "/keyboard" : "/ptzctrl", r.dump().c_str());
                return;
            }
            (way == 0 ? via_key : via_ptz).push_back(since(t0));
        }
    }
    // Seconds become milliseconds only in print: medians of 0.012 and 0.010 give 12.00 ms, 10.00
    // ms and ratio 1.20.
    const double k = bench::median(via_key), p = bench::median(via_ptz);
    std::printf("shortcut gohome: /keyboard %.2f ms, /ptzctrl transmit %.2f ms, ratio %.2f (target <= 1.2)\n", k * 1e3,
                p * 1e3, k / p);
}

void keyboard_tally_row(e2e::Device &dev) {
    e2e::FakeCamera *cam = camera(dev);
    if (!cam)
        return;
    // The two commands differ only in the byte before the terminator, 0x05 for on and 0x00 for
    // off.
    const Bytes on{0x81, 0x01, 0x7E, 0x01, 0x0A, 0x01, 0x05, 0xFF};
    const Bytes off{0x81, 0x01, 0x7E, 0x01, 0x0A, 0x01, 0x00, 0xFF};
    // Settled: the input inactive and the camera told so.
    dev.boardctl({"set", "gpio", "130=1"});
    // The result is not used: the row goes on even when no off command arrives.
    cam->wait_message(off, 3000);
    std::vector<double> ratio;
    // A fixed seed repeats the same delays in every run. The 0 to 999 ms pauses spread the edges
    // over the 1 s pass; without them each edge would follow straight on the previous command, at
    // much the same point of the pass.
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> pick(0, 999);
    for (int run = 0; run < 40; ++run) {
        const bool active = run % 2 == 0;
        // At a random moment of the pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(rng)));
        cam->clear();
        // Level 0 is the active one: even runs pull the line to 0 and expect the on command, odd
        // runs return it to 1 and expect off. As the line starts at 1, every run makes a real
        // edge.
        dev.boardctl({"set", "gpio", active ? "130=0" : "130=1"});
        // The line holds its level once boardctl is back.
        const Clock::time_point t0 = Clock::now();
        if (!cam->wait_message(active ? on : off, 5000)) {
            std::printf("tally row: no tally command after an edge\n");
            return;
        }
        // Divided by the pass length of 1 s, so one number serves as both seconds and ratio: 1.05
        // s prints as 1.050 s and 1.05. Another pass length would need the two kept apart.
        ratio.push_back(since(t0) / 1.0);
    }
    std::printf("tally edge to the camera: median %.3f s, p99 %.3f s, p99 ratio to the 1 s pass %.2f (target <= 1.1)\n",
                bench::median(ratio), bench::percentile(ratio, 0.99), bench::percentile(ratio, 0.99));
}
