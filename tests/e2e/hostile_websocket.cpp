// Hostile peers of the websocket live view: clients that take every slot and
// then read nothing while their pings claim they did, a crowd of silent
// connections, and commands with numbers no int holds. Meanwhile a real
// websocket viewer (ws_client.py) must get its pictures.
#include "hostile_peers.h"

#include "child.h"
#include "netns.h"
#include "ws_client.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <fstream>
#include <thread>

namespace hostile {

namespace {

using e2e::Json;

std::string ws_url(e2e::Device &dev) { return "ws://127.0.0.1:" + std::to_string(dev.port("websocket")) + "/"; }

Json start_play(int stream) { return {{"commandType", "start_play"}, {"datarate", stream}}; }

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The live view takes clients once the stream module is up, a while after
// the API.
bool wait_ready(e2e::Device &dev, std::string *why) {
    if (e2e::poll_until([&] { return dev.log().find("run websocket_server_ready_res") != std::string::npos; },
                        60000, 50))
        return true;
    *why = "the websocket servers never took clients";
    return false;
}

std::vector<std::string> client_argv(const Json &steps) { return {"/usr/bin/python3", WS_CLIENT_PY, steps.dump()}; }

// A viewer as a page is one: it asks to play until it is let in (a client
// without a slot is ignored), then takes `pictures` binaries in.
std::string view(e2e::Device &dev, int pictures) {
    Json steps = Json::array({{{"connect", ws_url(dev)}}});
    const int tries = 30;
    for (int i = 0; i < tries; ++i) {
        steps.push_back({{"send", start_play(1)}});
        steps.push_back({{"collect", 1}, {"timeout", 2}});
    }
    steps.push_back({{"collect", pictures}, {"timeout", 60}});
    // A connection refused while the server is full is tried again, as a
    // page would.
    std::string out;
    Json r;
    e2e::poll_until(
        [&] {
            r = e2e::run_ws_client(steps, &out, false);
            return r.is_array();
        },
        60000, 200);
    if (!r.is_array())
        return "the viewer failed: " + out;
    int got = r.back().value("binaries", 0);
    if (got < pictures)
        return "the viewer got " + std::to_string(got) + " of " + std::to_string(pictures) + " pictures";
    return "";
}

// Descriptors a process holds.
int descriptors(pid_t pid) {
    int n = 0;
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

// Five clients that start playing the main stream and then read nothing,
// pinging every second that they received a terabyte.
struct Claimers {
    std::string stop;
    std::vector<std::unique_ptr<e2e::Child>> clients;
    ~Claimers() {
        std::ofstream(stop).close();
        for (auto &c : clients)
            c->wait(3000);
    }
};

std::shared_ptr<void> claimers(e2e::Device &dev, std::string *why) {
    auto h = std::make_shared<Claimers>();
    h->stop = dev.root() + "/claimers.stop";
    if (!wait_ready(dev, why))
        return h;
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    for (int i = 0; i < 5; ++i) {
        std::string playing = dev.root() + "/claimer" + std::to_string(i);
        Json steps = Json::array({{{"connect", ws_url(dev)}},
                                  {{"send", start_play(0)}},
                                  {{"collect", 1}, {"timeout", 60}},
                                  {{"touch", playing}},
                                  {{"stall_until", h->stop}, {"timeout", 300}, {"ping_every", 1}, {"claim", 1e6}}});
        h->clients.push_back(std::make_unique<e2e::Child>());
        if (!h->clients.back()->start(client_argv(steps), quiet)) {
            *why = "cannot start a client";
            return h;
        }
    }
    // They hold every slot before the viewer comes.
    if (!e2e::poll_until(
            [&] {
                for (int i = 0; i < 5; ++i)
                    if (!exists(dev.root() + "/claimer" + std::to_string(i)))
                        return false;
                return true;
            },
            60000, 50))
        *why = "the five clients never played";
    return h;
}

// A crowd of connections that finish their handshake and say nothing, held
// open; with the cap lowered for the row the crowd passes it many times.
struct Crowd {
    std::vector<std::unique_ptr<e2e::RawWsConnection>> conns;
    int before = 0;   // vidcore's descriptors before the crowd came
    int admitted = 0; // connections that got their handshake answered
};

constexpr int kCrowd = 300;
constexpr int kCrowdCap = 24;

// One stream choice and data_size after another that no int holds, from a
// client started again whenever the server has dropped it.
struct HugeNumbers {
    std::atomic<bool> stop{false};
    std::thread runner;
    ~HugeNumbers() {
        stop = true;
        if (runner.joinable())
            runner.join();
    }
};

std::shared_ptr<void> huge_numbers(e2e::Device &dev, std::string *why) {
    auto h = std::make_shared<HugeNumbers>();
    if (!wait_ready(dev, why))
        return h;
    Json steps = Json::array({{{"connect", ws_url(dev)}}});
    for (int i = 0; i < 10; ++i)
        for (const char *raw : {R"({"commandType":"start_play","datarate":1e300})",
                                R"({"commandType":"switch_datarate","datarate":-1e300})",
                                R"({"commandType":"switch_datarate","datarate":4294967296})",
                                R"({"commandType":"switch_datarate","datarate":18446744073709551615})",
                                R"({"commandType":"ping","data_size":1e300})",
                                R"({"commandType":"ping","data_size":-1.7976931348623157e308})",
                                R"({"commandType":"start_play","datarate":0})",
                                R"({"commandType":"ping","data_size":1.7976931348623157e308})"}) {
            steps.push_back({{"send_raw", raw}});
            steps.push_back({{"sleep", 0.1}});
        }
    std::vector<std::string> argv = client_argv(steps);
    h->runner = std::thread([h = h.get(), argv] {
        e2e::ChildOptions quiet;
        quiet.pipe_out = false;
        while (!h->stop) {
            e2e::Child c;
            if (!c.start(argv, quiet))
                return;
            while (!h->stop && c.wait(200) == -2) {
            }
        }
    });
    return h;
}


// Five viewers on loopback that play and read, each until its stop file
// exists: every slot plays.
struct Players {
    std::string root;
    std::vector<std::unique_ptr<e2e::Child>> clients;
    std::string stop(int i) const { return root + "/player" + std::to_string(i) + ".stop"; }
    ~Players() {
        for (size_t i = 0; i < clients.size(); ++i)
            std::ofstream(stop(static_cast<int>(i))).close();
        for (auto &c : clients)
            c->wait(3000);
    }
};

std::shared_ptr<void> players(e2e::Device &dev, std::string *why) {
    auto h = std::make_shared<Players>();
    h->root = dev.root();
    if (!wait_ready(dev, why))
        return h;
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    for (int i = 0; i < 5; ++i) {
        Json steps = Json::array({{{"connect", ws_url(dev)}},
                                  {{"send", start_play(1)}},
                                  {{"collect", 1}, {"timeout", 60}},
                                  {{"touch", dev.root() + "/player" + std::to_string(i)}},
                                  {{"wait_file", h->stop(i)}, {"timeout", 300}}});
        h->clients.push_back(std::make_unique<e2e::Child>());
        if (!h->clients.back()->start(client_argv(steps), quiet)) {
            *why = "cannot start a player";
            return h;
        }
    }
    if (!e2e::poll_until(
            [&] {
                for (int i = 0; i < 5; ++i)
                    if (!exists(dev.root() + "/player" + std::to_string(i)))
                        return false;
                return true;
            },
            60000, 50))
        *why = "the five players never played";
    return h;
}

// A viewer that asks to play once, and `then` run once it has asked.
std::string view_asking_once(e2e::Device &dev, int pictures, const std::function<void()> &then) {
    const std::string asked = dev.root() + "/viewer.asked";
    Json steps = Json::array({{{"connect", ws_url(dev)}},
                              {{"send", start_play(1)}},
                              {{"touch", asked}},
                              {{"collect", pictures}, {"timeout", 60}}});
    std::string out;
    auto viewer = std::async(std::launch::async, [&] { return e2e::run_ws_client(steps, &out, false); });
    if (e2e::poll_until([&] { return exists(asked); }, 60000, 20))
        then();
    Json r = viewer.get();
    if (!r.is_array())
        return "the viewer failed: " + out;
    int got = r.back().value("binaries", 0);
    if (got < pictures)
        return "the viewer that asked once got " + std::to_string(got) + " of " + std::to_string(pictures) +
               " pictures";
    return "";
}

// Connections from LAN addresses (extra ones on `lo` of the private
// namespace) that finish their handshake and then send one command, held
// open; `play`: the command starts the main stream and a thread pings
// every second claiming a terabyte, while nothing is ever read.
struct LanClients {
    std::vector<std::unique_ptr<e2e::RawWsConnection>> conns;
    std::atomic<bool> stop{false};
    std::thread pinger;
    ~LanClients() {
        stop = true;
        if (pinger.joinable())
            pinger.join();
    }
};

std::string lan_address(int i) { return "192.0.2." + std::to_string(100 + i); }

std::shared_ptr<LanClients> lan_clients(e2e::Device &dev, int addresses, int each, bool play, std::string *why) {
    auto h = std::make_shared<LanClients>();
    if (!wait_ready(dev, why))
        return h;
    std::vector<std::string> all;
    for (int a = 0; a <= addresses; ++a)
        all.push_back(lan_address(a));
    if (!e2e::add_lo_addresses(all, why))
        return h;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < each; ++i) {
            const std::string from = lan_address(a);
            h->conns.push_back(std::make_unique<e2e::RawWsConnection>(dev.port("websocket"), from.c_str()));
            auto &c = *h->conns.back();
            if (!c.upgraded() ||
                !c.send_text(play ? start_play(0).dump() : R"({"commandType":"ping"})")) {
                *why = "a connection from " + from + " was not let in";
                return h;
            }
        }
    if (play) {
        // They hold every slot: each one is sent pictures.
        for (auto &c : h->conns)
            if (!c->readable(60000)) {
                *why = "a LAN client never played";
                return h;
            }
        h->pinger = std::thread([h = h.get()] {
            while (!h->stop) {
                for (auto &c : h->conns)
                    c->send_text(R"({"commandType":"ping","data_size":1000000})");
                for (int i = 0; i < 20 && !h->stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    return h;
}
} // namespace

std::vector<Row> websocket_rows() {
    std::vector<Row> rows;

    // Five clients hold every slot and read nothing, claiming in their pings
    // that they did; a small unsent bound lets their backlog show at once.
    Row claim;
    claim.name = "WebsocketClientsClaimingBigDataSizeNeverRead";
    claim.options.small_picture = true;
    claim.options.env.push_back("VIDCORE_WS_LIMITS=unsent_kib=256");
    claim.attack = claimers;
    claim.play = [](e2e::Device &dev) { return view(dev, 20); };
    claim.max_growth_mib = 64;
    rows.push_back(std::move(claim));

    // A crowd of handshaken, silent connections, far past a lowered cap:
    // vidcore's descriptors stay near the cap, the deadlines close what it
    // admitted, and the viewer plays after them.
    auto crowd = std::make_shared<Crowd>();
    Row silent;
    silent.name = "WebsocketCrowdOfSilentHandshakenConnections";
    silent.options.small_picture = true;
    silent.options.env.push_back("VIDCORE_WS_LIMITS=total=" + std::to_string(kCrowdCap) +
                                 ",first_request_ms=1500,idle_ms=1500");
    silent.attack = [crowd](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        crowd->conns.clear();
        crowd->admitted = 0;
        if (!wait_ready(dev, why))
            return crowd;
        crowd->before = descriptors(dev.pid());
        for (int i = 0; i < kCrowd; ++i) {
            crowd->conns.push_back(std::make_unique<e2e::RawWsConnection>(dev.port("websocket")));
            if (crowd->conns.back()->upgraded())
                ++crowd->admitted;
        }
        return std::shared_ptr<void>(crowd.get(), [crowd](void *) { crowd->conns.clear(); });
    };
    silent.play = [crowd](e2e::Device &dev) -> std::string {
        int now = descriptors(dev.pid());
        // The cap, and what else may open meanwhile (a client's TLS
        // material, a log file).
        if (now > crowd->before + kCrowdCap + 16)
            return "vidcore holds " + std::to_string(now) + " descriptors against the crowd, " +
                   std::to_string(crowd->before) + " before it";
        if (crowd->admitted == 0)
            return "no connection of the crowd was admitted";
        return view(dev, 20);
    };
    rows.push_back(std::move(silent));

    Row huge;
    huge.name = "WebsocketCommandNumbersOfAnySize";
    huge.options.small_picture = true;
    huge.attack = huge_numbers;
    huge.play = [](e2e::Device &dev) { return view(dev, 20); };
    rows.push_back(std::move(huge));

    // Every slot plays when a viewer asks to play, once; a player leaving
    // gives it the slot (before: it was never let in, 0 pictures in 25 s).
    auto held = std::make_shared<std::shared_ptr<void>>();
    Row waiting;
    waiting.name = "WebsocketViewerAskingOnceWhileEverySlotPlays";
    waiting.options.small_picture = true;
    waiting.attack = [held](e2e::Device &dev, std::string *why) {
        *held = players(dev, why);
        return *held;
    };
    waiting.play = [held](e2e::Device &dev) {
        auto *p = static_cast<Players *>(held->get());
        return view_asking_once(dev, 20, [p] { std::ofstream(p->stop(0)).close(); });
    };
    rows.push_back(std::move(waiting));

    // Five clients of one LAN address play on every slot and read nothing,
    // claiming in their pings that they did: a viewer of another address
    // that asks once plays on one of their slots at once (before: all five
    // held out for 55 to 62 s).
    Row hogs;
    hogs.name = "WebsocketHogsOfOneLanAddressShareTheSlots";
    hogs.options.small_picture = true;
    hogs.attack = [](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        return lan_clients(dev, 1, 5, true, why);
    };
    hogs.play = [](e2e::Device &dev) { return view_asking_once(dev, 20, [] {}); };
    rows.push_back(std::move(hogs));

    // Eight LAN addresses hold the remote connections' whole share: a client
    // of a ninth is let in and plays (before: refused).
    Row full;
    full.name = "WebsocketEightLanAddressesFillTheRemoteShare";
    full.options.small_picture = true;
    full.attack = [](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        return lan_clients(dev, 8, 8, false, why);
    };
    full.play = [](e2e::Device &dev) -> std::string {
        const std::string from = lan_address(8);
        e2e::RawWsConnection c(dev.port("websocket"), from.c_str());
        if (!c.upgraded())
            return "a client of a ninth LAN address was refused";
        if (!c.send_text(start_play(1).dump()) || !c.readable(60000))
            return "a client of a ninth LAN address got no pictures";
        return "";
    };
    rows.push_back(std::move(full));
    return rows;
}

} // namespace hostile
