// ptzdrive: runs the internal PTZ on the simulated board of a host root and
// drives it one command a line from standard input.
//   ptzdrive --root DIR [--clock-scale K]
// DIR is a root copied from rootfs (the caller copies); the board is the
// one DIR/sim/board.json describes. Commands:
//   init            fill the context from the root's settings and start it
//   ready           probe every 200 ms of board time until the worker runs
//   opt ID [W...]   one ptz_set_opt; prints "opt ID -> RESULT W1 W2 ..."
//   sleep MS        board time
//   board ARGS      a boardctl request (list | get MODEL | set MODEL K=V... |
//                   trace MODEL [--since MS]), printed as boardctl prints it
//   exit            stop the context
// Each command answers one line; errors go to standard error as
// "ptzdrive: ..." and the next command is read.
#include "board.h"
#include "board_access.h"
#include "board_io.h"
#include "board_sim.h"
#include "hostroot.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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
    return Json::parse(in, nullptr, false);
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
    const json board = bj ? json::parse(bj, nullptr, false) : json();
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
            std::printf("opt %lld -> %d", id, r);
            for (int i = 0; i < 6; ++i)
                std::printf(" %d", data[i]);
            std::printf("\n");
        } else if (cmd == "sleep") {
            long long ms = 0;
            if (w.size() != 2 || !parse_int(w[1], 0, 24LL * 3600 * 1000, &ms)) {
                std::fprintf(stderr, "ptzdrive: sleep MS\n");
                continue;
            }
            board_sleep_ms(ms);
            std::printf("sleep -> 0\n");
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
