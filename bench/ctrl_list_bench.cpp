// The keyboard's camera controller (product 13) against its own yardsticks:
// - a group of four RTSP streams (GStreamer's server, bench/gst_rtsp_server.py)
//   opened side by side until "media_ctrl_status" 0, against the slowest of
//   them opened alone (target <= 1.2);
// - "get_ctrl_list" requests per second over 1 and 8 connections, against
//   the route's plain "get_vo_mode" (target >= 0.8);
// - a TCP camera's return to "connect_status" 1 once it listens again,
//   against 7 s (target <= 1).
#include "bench_util.h"
#include "child.h"
#include "fixture.h"
#include "kit.h"
#include "ports.h"
#include "visca_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Json;
using Clock = std::chrono::steady_clock;

Json ctrl(const e2e::Device &dev, const char *option, const Json &body) {
    return e2e::curl_post(dev.api_port(), std::string("/ctrl_list?option=") + option, body.dump()).json();
}
// The answer's "status" is "00000" on success. Callers that need to know compare it themselves,
// since nothing is checked or thrown here.
Json set(const e2e::Device &dev, const char *group, const char *opt, const Json &data) {
    return ctrl(dev, "setinfo", {{"group", group}, {"opt", opt}, {"data", data}});
}
Json status(const e2e::Device &dev) {
    return ctrl(dev, "getinfo", {{"group", "ctrl_list"}, {"opt", "get_ctrl_list"}})["data"];
}

// Seconds from the request to the end of the view change.
double timed_change(const e2e::Device &dev, const char *opt, const Json &data) {
    // The clock starts before the request is posted, so the figure includes the request's own
    // round trip as well as the view change.
    const Clock::time_point t0 = Clock::now();
    Json r = set(dev, "ctrl_list", opt, data);
    // A refused change is only reported. The wait below still runs and its time still goes into
    // the caller's figures, so read stderr along with the printed row.
    if (r["status"] != "00000")
        std::fprintf(stderr, "%s: %s\n", opt, r.dump().c_str());
    // An answer without the field reads as 1, still busy, so it cannot end the wait early. The
    // poll's own result is dropped: a change that never finishes is returned as a time of about 30
    // s.
    e2e::poll_until([&] { return status(dev).value("media_ctrl_status", 1) == 0; }, 30000, 2);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool start_gst(e2e::Child &gst, int port) {
    if (!gst.start({"/usr/bin/python3", CTRL_BENCH_GST_SERVER, std::to_string(port), "640", "360", "25", "800", "25"}))
        return false;
    // Reads one byte at a time up to the newline, so nothing the server prints later is consumed.
    // The zero written after each byte keeps the text terminated for strchr, and the size check
    // leaves room for it.
    char line[256] = "";
    size_t got = 0;
    while (got < sizeof line - 1 && !std::strchr(line, '\n') && gst.read_exact(line + got, 1, 15000))
        line[++got] = 0;
    return std::strncmp(line, "ready", 5) == 0;
}

void group_row(e2e::Device &dev) {
    e2e::Child gst[4];
    Json cams = Json::array();
    for (int i = 0; i < 4; ++i) {
        const int port = e2e::free_port();
        if (!start_gst(gst[i], port)) {
            std::printf("group of four: no GStreamer RTSP server\n");
            return;
        }
        cams.push_back({{"add_type", 0},
                        {"protocol_type", 4},
                        {"pelco_d", {{"stream_addr", "rtsp://127.0.0.1:" + std::to_string(port) + "/live"}}}});
    }
    set(dev, "device_list", "add_device", cams);
    // The cameras were added without a cam_id; the group and the loop below address them as 1 to
    // 4. That is why this row comes before the one that adds camera 9.
    Json dl = Json::array();
    for (int i = 1; i <= 4; ++i)
        dl.push_back({{"group_dev_id", i}, {"cam_id", i}});
    set(dev, "group_list", "add_group", {{"add_type", 1}, {"group_id", 2}, {"dev_list", dl}});
    std::vector<double> alone, four;
    // Each run times the single cameras and then the group, so slow spells of the machine fall on
    // both sides of the ratio. The view differs before every call, so each one is a real change.
    for (int run = 0; run < 3; ++run) {
        // A group is complete only when its last stream is. With 0.50, 0.62, 0.55 and 0.58 s
        // alone, the yardstick is 0.62 s, and a group taking 0.70 s gives 1.13.
        double slowest = 0;
        for (int cam = 1; cam <= 4; ++cam)
            slowest = std::max(slowest, timed_change(dev, "set_1chn_and_ctrl_cam", {{"cam_id", cam}}));
        alone.push_back(slowest);
        four.push_back(timed_change(dev, "set_ctrl_group", {{"group_id", 2}}));
    }
    const double a = bench::median(alone), f = bench::median(four);
    std::printf("group of four opened: %.3f s, slowest alone %.3f s, ratio %.2f (target <= 1.2)\n", f, a, f / a);
    timed_change(dev, "set_1chn_and_ctrl_cam", {{"cam_id", 1}});
    for (e2e::Child &g : gst)
        g.stop();
}

void poll_row(e2e::Device &dev) {
    const std::string st = Json{{"group", "ctrl_list"}, {"opt", "get_ctrl_list"}}.dump();
    const std::string vo = Json{{"group", "ctrl_list"}, {"opt", "get_vo_mode"}}.dump();
    // A text search instead of a JSON parse keeps the client's work per answer small, and the same
    // test serves both requests.
    auto ok = [](const std::string &b) { return b.find("\"00000\"") != std::string::npos; };
    for (int conns : {1, 8}) {
        bench::Samples s1, s2;
        bench::drive(dev.api_port(), "/ctrl_list?option=getinfo", st, conns, 500, 3000, ok, s1);
        bench::drive(dev.api_port(), "/ctrl_list?option=getinfo", vo, conns, 500, 3000, ok, s2);
        const bench::RunResult a = bench::summarize(s1), b = bench::summarize(s2);
        // With no answers from the yardstick the ratio prints as 0 instead of dividing by zero.
        // Otherwise 1800/s against 2000/s gives 0.90.
        std::printf("get_ctrl_list, %d connection%s: %.0f/s, get_vo_mode %.0f/s, ratio %.2f (target >= 0.8)\n", conns,
                    conns == 1 ? "" : "s", a.rps, b.rps, b.rps > 0 ? a.rps / b.rps : 0);
    }
}

void return_row(e2e::Device &dev) {
    auto cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2");
    const int port = cam->port();
    Json r = set(dev, "device_list", "add_device",
                 Json::array({{{"add_type", 1},
                               {"cam_id", 9},
                               {"protocol_type", 1},
                               {"visca", {{"ip_addr", "127.0.0.2"}, {"port", port}, {"transport_protocol", 0}, {"device_addr", 1}}}}}));
    timed_change(dev, "set_1chn_and_ctrl_cam", {{"cam_id", 9}});
    // A missing field reads as 0, which matches neither state waited for below.
    auto link = [&] { return status(dev)["one_channel"].value("connect_status", 0); };
    if (!e2e::poll_until([&] { return link() == 1; }, 20000, 50)) {
        std::printf("camera return: the camera never connected (%s; %s)\n", r.dump().c_str(), status(dev).dump().c_str());
        return;
    }
    std::vector<double> back;
    for (int run = 0; run < 3; ++run) {
        // The old camera must be gone and the status seen at 2 before a new one listens on the
        // same port. Otherwise the wait for 1 could end at once on the old connection's status.
        cam.reset();
        e2e::poll_until([&] { return link() == 2; }, 30000, 50);
        cam = std::make_unique<e2e::FakeCamera>(e2e::ViscaWay::tcp, "127.0.0.2", port);
        const Clock::time_point t0 = Clock::now();
        e2e::poll_until([&] { return link() == 1; }, 30000, 20);
        back.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    const double b = bench::median(back);
    std::printf("camera back to connect_status 1: %.2f s, ratio to 7 s %.2f (target <= 1)\n", b, b / 7.0);
}

} // namespace

// No argument: every row; else the rows named ("group", "poll", "return").
int main(int argc, char **argv) {
    auto row = [&](const char *name) { return bench::row_wanted(argc, argv, name); };
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    e2e::Device dev(opt);
    if (!dev.start()) {
        std::fprintf(stderr, "vidcore did not start\n");
        return 1;
    }
    // The controller starts once the (shortened) boot video has closed.
    e2e::poll_until([&] { return set(dev, "ctrl_list", "set_ctrl_group_dev", {{"group_dev_id", 1}})["status"] == "00000"; },
                    20000, 50);
    // What a row adds to the device stays there: after the group row, the poll row's list holds
    // four cameras and a group, which it lacks when run alone.
    if (row("group"))
        group_row(dev);
    if (row("poll"))
        poll_row(dev);
    if (row("return"))
        return_row(dev);
    dev.stop();
    return 0;
}
