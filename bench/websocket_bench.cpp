// Websocket live view serving: 1 to 5 clients (python3-websocket, the
// test client) read the main stream (H.264 1280x720, 30 fps, set to
// 8 Mbit/s) of vidcore and of a bare WebSocket++ server (this program with
// --reference) that broadcasts the same messages at the same times, replayed
// from a recording of vidcore's stream made first.
//
// Figures:
//  - serving cost: the extra processor time per extra delivered megabit
//    against the single-client run, of vidcore's live view threads (named
//    ws_server, wss_server and ws_send; capture and encoding would bury the
//    figure in their noise) against the whole reference process;
//  - the same threads on both sides: each server's whole process over the
//    window less that process's idle time (the same window with no
//    client), per delivered megabit, vidcore against the reference;
//  - memory held for one client that pings but reads nothing: vidcore's
//    resident size after 20 s of it, minus before.
//
// usage: websocket_bench [seconds per run (12)]
#include "child.h"
#include "fixture.h"
#include "hostroot.h"

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Json;
using Clock = std::chrono::steady_clock;

constexpr int kKbps = 8000;

// Processor seconds of a process's threads, from the scheduler's
// nanosecond counts (the tick counts of /proc/<pid>/stat are too coarse for
// the few hundredths of a second that serving costs); only_ws keeps the live
// view's own threads (ws_server, wss_server, ws_send): its serving cost,
// without the capture and the encoders whose noise would bury it.
double task_cpu_seconds(pid_t pid, bool only_ws) {
    std::string dir = fs_path("/proc/" + std::to_string(pid) + "/task");
    std::string out;
    e2e::run_program({"ls", dir}, &out);
    std::istringstream names(out);
    std::string tid;
    double sum = 0;
    while (names >> tid) {
        std::string comm;
        std::getline(std::ifstream(dir + "/" + tid + "/comm"), comm);
        if (only_ws && comm != "ws_server" && comm != "wss_server" && comm != "ws_send")
            continue;
        unsigned long long ns = 0;
        std::ifstream(dir + "/" + tid + "/schedstat") >> ns;
        sum += static_cast<double>(ns) / 1e9;
    }
    return sum;
}

long rss_kib(pid_t pid) {
    std::ifstream f(fs_path("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

Json run_client(const Json &steps) {
    std::string out;
    e2e::run_program({"/usr/bin/python3", WS_CLIENT_PY, steps.dump()}, &out, {}, 300000);
    size_t brace = out.rfind("\n{");
    brace = brace == std::string::npos ? out.find('{') : brace + 1;
    Json j = brace == std::string::npos ? Json() : Json::parse(out.substr(brace), nullptr, false);
    if (!j.is_object() || !j.contains("steps")) {
        std::fprintf(stderr, "client failed: %s\n", out.c_str());
        return Json();
    }
    return j["steps"];
}

struct Run {
    int clients = 0;
    double cpu = 0;  // server processor seconds over the window
    double whole = 0; // the server's whole process over the same window
    double mbit = 0; // megabits all clients read
};

// n clients read for the given seconds (after a 2 s warm-up that is not
// counted: each client drains 2 s first, then the measured window).
Run run_clients(const std::string &url, int n, const std::function<double()> &cpu,
                const std::function<double()> &whole, int seconds) {
    std::vector<std::future<Json>> clients;
    Json steps = Json::array({{{"connect", url}},
                              {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                              {{"drain", 2}, {"ping_every", 1}},
                              {{"drain", seconds}, {"ping_every", 1}}});
    for (int i = 0; i < n; ++i)
        clients.push_back(std::async(std::launch::async, [steps] { return run_client(steps); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    double c0 = cpu(), w0 = whole();
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));
    double c1 = cpu(), w1 = whole();
    Run r;
    r.clients = n;
    r.cpu = c1 - c0;
    r.whole = w1 - w0;
    for (auto &c : clients) {
        Json s = c.get();
        if (s.is_array())
            r.mbit += s[3].value("bytes", 0.0) * 8 / 1e6 * (seconds - 1) / seconds;
    }
    return r;
}

// A process's processor time over a window like run_clients' with no client.
double idle_cpu(const std::function<double()> &whole, int seconds) {
    double w0 = whole();
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));
    return whole() - w0;
}

double serving_cost(const Run &one, const Run &n) {
    double dm = n.mbit - one.mbit;
    return dm > 0 ? (n.cpu - one.cpu) / dm : 0;
}

// The reference: WebSocket++ with no more than it needs to broadcast.
int reference_server(int port, const std::string &recording) {
    struct Msg {
        double at;
        websocketpp::frame::opcode::value op;
        std::string bytes;
    };
    std::vector<Msg> msgs;
    std::ifstream in(recording, std::ios::binary);
    for (;;) {
        double at;
        uint8_t op;
        uint32_t len;
        if (!in.read(reinterpret_cast<char *>(&at), 8) || !in.read(reinterpret_cast<char *>(&op), 1) ||
            !in.read(reinterpret_cast<char *>(&len), 4))
            break;
        std::string b(len, '\0');
        in.read(&b[0], len);
        msgs.push_back({at, static_cast<websocketpp::frame::opcode::value>(op), std::move(b)});
    }
    if (msgs.empty())
        return 1;
    using Server = websocketpp::server<websocketpp::config::asio>;
    Server ep;
    std::mutex mu;
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> conns;
    ep.clear_access_channels(websocketpp::log::alevel::all);
    ep.clear_error_channels(websocketpp::log::elevel::all);
    ep.init_asio();
    ep.set_reuse_addr(true);
    ep.set_open_handler([&](websocketpp::connection_hdl h) {
        std::lock_guard<std::mutex> lk(mu);
        conns.insert(h);
    });
    ep.set_close_handler([&](websocketpp::connection_hdl h) {
        std::lock_guard<std::mutex> lk(mu);
        conns.erase(h);
    });
    ep.listen(static_cast<uint16_t>(port));
    ep.start_accept();
    std::thread loop([&] { ep.run(); });
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        auto start = Clock::now();
        for (const Msg &m : msgs) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(m.at));
            std::lock_guard<std::mutex> lk(mu);
            for (const auto &h : conns) {
                websocketpp::lib::error_code ec;
                ep.send(h, m.bytes.data(), m.bytes.size(), m.op, ec);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--reference") == 0)
        return reference_server(std::atoi(argv[2]), argv[3]);
    int seconds = argc > 1 && std::atoi(argv[1]) >= 3 ? std::atoi(argv[1]) : 12;

    e2e::Options opt;
    opt.start_websvc = false;
    opt.edits.push_back({"video_setup", [](Json &v) {
                             v["venc"][0]["width"] = 1280;
                             v["venc"][0]["height"] = 720;
                             v["venc"][0]["framerate"] = 30;
                             v["venc"][0]["bitrate"] = kKbps * 1000;
                             v["venc"][0]["codec"]["selected_id"] = 0;
                         }});
    e2e::Device dev(opt);
    if (!dev.start()) {
        std::fprintf(stderr, "vidcore did not start\n%s\n", dev.log().c_str());
        return 1;
    }
    std::string url = "ws://127.0.0.1:" + std::to_string(dev.port("websocket")) + "/";
    std::string recording = dev.root() + "/ws_recording.bin";
    Json rec = run_client(Json::array({{{"connect", url}},
                                       {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                       {{"drain", 20}, {"ping_every", 1}, {"record", recording}}}));
    if (!rec.is_array())
        return 1;

    int rport = e2e::free_port();
    e2e::Child ref;
    char self[4096] = "";
    ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
    self[self_len > 0 ? self_len : 0] = 0;
    bool ref_ok = ref.start({self, "--reference", std::to_string(rport), recording});
    if (ref_ok) {
        char c = 0;
        std::string line;
        while (ref.read_exact(&c, 1, 15000) && c != '\n')
            line += c;
        ref_ok = line == "ready";
    }
    std::string rurl = "ws://127.0.0.1:" + std::to_string(rport) + "/";

    std::string load;
    std::getline(std::ifstream(fs_path("/proc/loadavg")), load);
    std::printf("websocket clients reading the main stream (H.264 1280x720 30 fps at %d kbit/s, audio and the text\n"
                "messages with it); %d s windows after a 2 s warm-up; load average before: %s\n",
                kKbps, seconds, load.c_str());
    std::printf("cpu s: vidcore's live view threads (ws_server, wss_server, ws_send), the whole reference process\n");
    std::printf("  %-10s %3s %10s %10s %14s\n", "server", "N", "Mbit", "cpu s", "cpu s/Mbit");
    std::vector<Run> vr, rr;
    auto v_whole = [&] { return task_cpu_seconds(dev.pid(), false); };
    auto r_whole = [&] { return task_cpu_seconds(ref.pid(), false); };
    const double v_idle = idle_cpu(v_whole, seconds), r_idle = ref_ok ? idle_cpu(r_whole, seconds) : 0;
    for (int n = 1; n <= 5; ++n) {
        vr.push_back(run_clients(url, n, [&] { return task_cpu_seconds(dev.pid(), true); }, v_whole, seconds));
        std::printf("  %-10s %3d %10.1f %10.2f %14.4f\n", "vidcore", n, vr.back().mbit, vr.back().cpu,
                    vr.back().mbit > 0 ? vr.back().cpu / vr.back().mbit : 0);
        if (ref_ok) {
            rr.push_back(run_clients(rurl, n, r_whole, r_whole, seconds));
            std::printf("  %-10s %3d %10.1f %10.2f %14.4f\n", "reference", n, rr.back().mbit, rr.back().cpu,
                        rr.back().mbit > 0 ? rr.back().cpu / rr.back().mbit : 0);
        }
    }
    if (ref_ok) {
        std::printf("\nvidcore / reference:\n  cpu per Mbit:");
        for (size_t i = 0; i < vr.size(); ++i)
            std::printf("  N=%d %.2f", vr[i].clients,
                        vr[i].mbit > 0 && rr[i].cpu > 0 ? (vr[i].cpu / vr[i].mbit) / (rr[i].cpu / rr[i].mbit) : 0);
        std::printf("\n  serving cost, extra cpu per extra Mbit against N=1 (target <= 1.3):\n");
        for (size_t i = 1; i < vr.size(); ++i) {
            double sv = serving_cost(vr[0], vr[i]), sr = serving_cost(rr[0], rr[i]);
            if (sv > 0 && sr > 0)
                std::printf("    N=%d  %6.2f  (%.4f vs %.4f cpu-s/Mbit)\n", vr[i].clients, sv / sr, sv, sr);
            else
                std::printf("    N=%d  below the noise (%.4f vs %.4f cpu-s/Mbit)\n", vr[i].clients, sv, sr);
        }
        std::printf("\nthe same threads on both sides: each whole process less its idle time over the window "
                    "(no client: vidcore %.2f s, reference %.2f s)\n",
                    v_idle, r_idle);
        std::printf("  %3s %14s %14s %8s\n", "N", "vidcore cpu/Mbit", "ref cpu/Mbit", "ratio");
        for (size_t i = 0; i < vr.size(); ++i) {
            double v = vr[i].mbit > 0 ? (vr[i].whole - v_idle) / vr[i].mbit : 0;
            double r = rr[i].mbit > 0 ? (rr[i].whole - r_idle) / rr[i].mbit : 0;
            std::printf("  %3d %16.4f %14.4f %8.2f\n", vr[i].clients, v, r, r > 0 ? v / r : 0.0);
        }
    } else {
        std::printf("the reference server did not start: vidcore figures only\n");
    }
    ref.stop();

    // One client that keeps pinging (claiming it read everything) but reads
    // nothing: what vidcore holds for it.
    std::string release = dev.root() + "/release";
    long before = rss_kib(dev.pid());
    auto stalled = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url}},
                                        {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                        {{"stall_until", release}, {"timeout", 120}, {"ping_every", 1}, {"claim", 1e6}}}));
    });
    std::this_thread::sleep_for(std::chrono::seconds(20));
    long after = rss_kib(dev.pid());
    std::ofstream(release).close();
    stalled.get();
    double cap_mib = 8 + (8294400.0 + 2073600.0) / 1048576;
    std::printf("\nmemory held for one client that stops reading, after 20 s: %.1f MiB (target <= %.1f MiB: the 8 MiB "
                "bound plus the rings)\n",
                (after - before) / 1024.0, cap_mib);
    dev.stop();
    return 0;
}
