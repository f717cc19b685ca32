// ptzdrive: runs the internal PTZ on the simulated board of a host root and
// drives it one command a line from standard input.
//   ptzdrive --root DIR [--clock-scale K]
// DIR is a root copied from rootfs (the caller copies); the board is the
// one DIR/sim/board.json describes. Commands:
//   init            fill the context from the root's settings and start it
//   ready           probe every 200 ms of board time until the worker runs
//   opt ID [W...]   one ptz_set_opt; prints "opt ID -> RESULT W1 W2 ..."
//   sleep MS        board time
//   still MS        waits, at most MS of board time, until the motors and
//                   the driver's pose stand still and agree (the pose's
//                   zoom ratio and focus are those of the motors'
//                   positions) and the motor workers have found nothing
//                   left to move: "still -> 0", or "still -> -1" when they
//                   did not within MS
//   board ARGS      a boardctl request (list | get MODEL | set MODEL K=V... |
//                   trace MODEL [--since MS]), printed as boardctl prints it
//   exit            stop the context
// Each command answers one line; errors go to standard error as
// "ptzdrive: ..." and the next command is read.
#include "board.h"
#include "drivers/board_access.h"
#include "board_io.h"
#include "board_sim.h"
#include "drivers/board_test.h"
#include "hostroot.h"
#include "drivers/lens_optical.h"
#include "json_parse.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

int usage() {
    std::fprintf(stderr, "usage: ptzdrive --root DIR [--clock-scale K]\n");
    return 2;
}

bool parse_int(const std::string &s, long long lo, long long hi, long long *v) {
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long long x = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || x < lo || x > hi)
        return false;
    *v = x;
    return true;
}

Json read_settings(const std::string &device_path) {
    std::ifstream in(fs_path(device_path));
    if (!in)
        return Json();
    return json_parse_or_discarded<Json>(in);
}

int int_at(const json &j, std::initializer_list<const char *> path, int fallback) {
    const json *p = &j;
    for (const char *k : path) {
        if (!p->is_object() || !p->contains(k))
            return fallback;
        p = &(*p)[k];
    }
    return p->is_number_integer() ? int(p->get<long long>()) : fallback;
}

// The context's attribute part from the root's settings, as PTZ control
// fills it at start-up.
bool fill_context(PtzContext *ctx, const std::string &root) {
    const Json product = read_settings("/mnt/appsconfig/config/product_setup.json");
    const Json ptz = read_settings("/mnt/appsconfig/config/ptz_setup.json");
    const Json camera = read_settings("/mnt/appsconfig/config/camera_setup.json");
    Json lensinfo = read_settings("/mnt/hardware/lensinfo.json");
    if (!lensinfo.is_object())
        lensinfo = read_settings("/mnt/apps/config/lensinfo.json");
    if (!product.is_object()) {
        std::fprintf(stderr, "ptzdrive: no product_setup.json under %s\n", root.c_str());
        return false;
    }
    // The board variant is the board's own: its description says it.
    std::ifstream bj(root + "/sim/board.json");
    const json board = bj ? json_parse_or_discarded<json>(bj) : json();
    ptz_context_fill(ctx, product, ptz, camera, lensinfo, int_at(board, {"board_variant"}, 0));
    return true;
}

// A boardctl request (list | get MODEL | set MODEL KEY=VALUE... | trace
// MODEL [--since MS]) answered by the board in this process, printed as
// boardctl prints it.
void print_board(const std::vector<std::string> &args) {
    std::vector<std::string> pos;
    long long since = -1;
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--since")
            ok = ok && i + 1 < args.size() && parse_int(args[++i], 0, LLONG_MAX / 1000, &since);
        else
            pos.push_back(args[i]);
    }
    json req;
    if (ok && pos.size() == 1 && pos[0] == "list" && since < 0)
        req = {{"cmd", "list"}};
    else if (ok && pos.size() == 2 && pos[0] == "get" && since < 0)
        req = {{"cmd", "get"}, {"model", pos[1]}};
    else if (ok && pos.size() >= 3 && pos[0] == "set" && since < 0)
        req = {{"cmd", "set"}, {"model", pos[1]}, {"args", std::vector<std::string>(pos.begin() + 2, pos.end())}};
    else if (ok && pos.size() == 2 && pos[0] == "trace")
        req = {{"cmd", "trace"}, {"model", pos[1]}, {"since_ms", std::max(0LL, since)}};
    if (req.is_null()) {
        std::fprintf(stderr, "ptzdrive: board list | get MODEL | set MODEL KEY=VALUE... | trace MODEL [--since MS]\n");
        return;
    }
    const json reply = board_sim_request(req.dump());
    if (reply.value("ok", false) != true) {
        const std::string e = reply.contains("error") && reply["error"].is_string() ? reply["error"].get<std::string>()
                                                                                     : reply.dump();
        std::fprintf(stderr, "ptzdrive: board: %s\n", e.c_str());
        return;
    }
    std::printf("%s\n", reply["result"].dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

// Where the board's motors stand, as `board get` gives them: from the MCU
// when one answers, else from the motor models the board carries.
struct Motors {
    int at[5] = {}; // pan, tilt, zoom1, zoom2, focus; 0 for a motor not fitted
    bool fitted[5] = {};
    bool moving = false;
    long long frames = -1; // the MCU's: how many it took, -1 without one
    // With an MCU the driver starts its lens work once the MCU has taken
    // the lens data and the driver has set its control mode.
    bool handshake_done = true;
};

Motors read_motors() {
    static const char *const axes[5] = {"pan", "tilt", "zoom1", "zoom2", "focus"};
    Motors m;
    const json mcu = board_sim_request(json{{"cmd", "get"}, {"model", "mcu"}}.dump());
    const json &mr = mcu.value("ok", false) ? mcu["result"] : json();
    if (mr.is_object() && mr.value("fitted", false) && mr.value("present", false)) {
        const json pos = mr.value("positions", json::object());
        for (int a = 0; a < 5; ++a) {
            m.fitted[a] = pos.contains(axes[a]);
            m.at[a] = pos.value(axes[a], 0);
        }
        m.moving = mr.value("moving", false);
        m.frames = mr.value("frames", 0LL);
        m.handshake_done = mr.value("unify", -1) != -1;
        return m;
    }
    for (int a = 0; a < 5; ++a) {
        const json r = board_sim_request(json{{"cmd", "get"}, {"model", std::string("motor.") + axes[a]}}.dump());
        if (!r.value("ok", false) || !r["result"].is_object())
            continue;
        m.fitted[a] = true;
        m.at[a] = r["result"].value("position", 0);
        m.moving = m.moving || r["result"].value("moving", false);
    }
    return m;
}

// The PTZ worker's passes so far, and the rounds of the pan, tilt and lens
// workers that moved nothing.
std::atomic<long long> g_passes{0};
void count_pass(int64_t) { g_passes.fetch_add(1); }
std::atomic<long long> g_idle_rounds[3]{};
void count_idle_round(int worker) {
    if (worker >= 0 && worker < 3)
        g_idle_rounds[worker].fetch_add(1);
}

// The `still` command: samples every 500 ms of board time until the driver
// runs, nothing moves, and the pose agrees with the motors, all through a
// stretch in which the driver's threads did work: at least 4 passes of the
// PTZ worker, which hand the motor workers the latest target, and after
// those, with an MCU, 40 frames of its worker (a few rounds of its loop),
// else 2 rounds of each motor worker that found nothing to move (the
// second began after the target was handed over). A thread a busy machine
// kept waiting might still be about to start or go on with a move, however
// much board time went by, and between two steps no motor reads as moving.
int wait_still(PtzContext *ctx, long long ms) {
    LensParams lens{};
    const bool have_lens = optical_parameters(&lens, ctx->lens_model, nullptr) == 0;
    std::vector<int> since;
    long long passes_from = 0, frames_from = 0, idle_from[3] = {};
    bool handed_over = false;
    for (long long waited = 0;; waited += 500) {
        int pose[16] = {};
        const Motors m = read_motors();
        const long long passes = g_passes.load();
        long long idle[3];
        for (int w = 0; w < 3; ++w)
            idle[w] = g_idle_rounds[w].load();
        if (ptz_set_opt(ctx, PTZOPT_GET_POSITION, pose) != 0)
            return -1;
        // The pose's words: mode, distance, zoom, focus, tilt, pan.
        const std::vector<int> now = {pose[2], pose[3], pose[4], pose[5], m.at[0], m.at[1], m.at[2], m.at[3], m.at[4]};
        const LensZoom z{m.at[2], m.at[3]};
        const bool agree = (!m.fitted[4] || pose[3] == m.at[4]) &&
                           (!have_lens || !m.fitted[2] || pose[2] == lens_ratio_of(&lens, &z));
        // Running: homed, and the motor workers started.
        const bool running = __atomic_load_n(&ctx->run_state, __ATOMIC_SEQ_CST) == 1;
        const bool at_rest = !m.moving && agree && running && m.handshake_done;
        if (!at_rest || now != since) {
            since = at_rest ? now : std::vector<int>();
            passes_from = passes;
            handed_over = false;
        } else if (!handed_over) {
            if (passes - passes_from >= 4) {
                handed_over = true;
                frames_from = m.frames;
                std::copy(idle, idle + 3, idle_from);
            }
        } else {
            bool done = m.frames >= 0 ? m.frames - frames_from >= 40 : true;
            for (int w = 0; w < 3 && m.frames < 0; ++w)
                done = done && idle[w] - idle_from[w] >= 2;
            if (done)
                return 0;
        }
        if (waited >= ms)
            return -1;
        board_sleep_ms(500);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string root;
    double scale = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--clock-scale" && i + 1 < argc) {
            char *end = nullptr;
            scale = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(scale > 0) || scale > 1e6)
                return usage();
        } else {
            return usage();
        }
    }
    if (root.empty())
        return usage();
    fs_root_set(root);
    if (board_sim_start(root, true) != 0) {
        std::fprintf(stderr, "ptzdrive: cannot start the board on %s\n", root.c_str());
        return 1;
    }
    if (scale > 0)
        board_sim_clock_scaled(scale);
    gpio_table_init();
    ptz_pass_hook_for_test(count_pass);
    motor_idle_hook_for_test(count_idle_round);

    PtzContext ctx{};
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string t; in >> t;)
            w.push_back(t);
        if (w.empty())
            continue;
        const std::string &cmd = w[0];
        if (cmd == "init") {
            if (ctx.rt != nullptr)
                std::printf("init -> -1\n"); // already started: its record stays as it is
            else if (fill_context(&ctx, root))
                std::printf("init -> %d\n", ptz_init(&ctx));
        } else if (cmd == "ready") {
            // The worker is ready once it has homed; give up after ten
            // minutes of board time.
            int r = -1;
            for (int i = 0; i < 3000 && (r = ptz_set_opt(&ctx, PTZOPT_PROBE, nullptr)) != 0; ++i)
                board_sleep_ms(200);
            std::printf("ready -> %d\n", r);
        } else if (cmd == "opt") {
            long long id = 0;
            int data[16] = {};
            bool ok = w.size() >= 2 && w.size() <= 2 + 16 && parse_int(w[1], INT_MIN, INT_MAX, &id);
            for (size_t i = 2; ok && i < w.size(); ++i) {
                long long v = 0;
                ok = parse_int(w[i], INT_MIN, INT_MAX, &v);
                data[i - 2] = int(v);
            }
            if (!ok) {
                std::fprintf(stderr, "ptzdrive: opt ID [WORDS...] (at most 16 whole numbers)\n");
                continue;
            }
            const int r = ptz_set_opt(&ctx, int(id), data);
            // The reply goes out in one call: the drive's threads log on
            // stdout too, and a line of theirs must not land inside it.
            std::printf("opt %lld -> %d %d %d %d %d %d %d\n", id, r, data[0], data[1], data[2], data[3], data[4],
                        data[5]);
        } else if (cmd == "sleep") {
            long long ms = 0;
            if (w.size() != 2 || !parse_int(w[1], 0, 24LL * 3600 * 1000, &ms)) {
                std::fprintf(stderr, "ptzdrive: sleep MS\n");
                continue;
            }
            board_sleep_ms(ms);
            std::printf("sleep -> 0\n");
        } else if (cmd == "still") {
            long long ms = 0;
            if (w.size() != 2 || !parse_int(w[1], 0, 24LL * 3600 * 1000, &ms) || ctx.rt == nullptr) {
                std::fprintf(stderr, "ptzdrive: still MS (after init)\n");
                continue;
            }
            std::printf("still -> %d\n", wait_still(&ctx, ms));
        } else if (cmd == "board") {
            print_board(std::vector<std::string>(w.begin() + 1, w.end()));
        } else if (cmd == "exit") {
            ptz_exit(&ctx);
            std::printf("exit -> 0\n");
        } else {
            std::fprintf(stderr, "ptzdrive: unknown command %s\n", cmd.c_str());
        }
        std::fflush(stdout);
    }
    ptz_exit(&ctx);
    gpio_table_deinit();
    board_sim_stop();
    return 0;
}
