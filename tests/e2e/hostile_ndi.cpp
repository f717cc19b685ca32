// Hostile receivers against the device's NDI source while ndi-peer plays
// it. The devices run inside the test program's private network namespace
// (NDI discovery is multicast), and the hostile peers come from an address
// of their own on `lo`, so that the per-address limit applies to them and
// not to the player on 127.0.0.1.
#include "hostile_peers.h"
#include "netns.h"

#include "child.h"
#include "ndi_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace hostile {
namespace {

const char kSource[] = "HOSTILE-NDI";
const char kAttacker[] = "192.0.2.61";

e2e::Options ndi_options() {
    e2e::Options o;
    o.private_network = true;
    o.small_picture = true;
    o.edits.push_back({"ndi_setup", [](e2e::Json &d) { d["ndi"]["machinename"] = kSource; }});
    return o;
}

// The port of the device's source, found by ndi-peer (the sender starts
// some seconds after the device); 0 when it was not found.
int source_port(std::string *why) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(90000));
    std::string out;
    while (std::chrono::steady_clock::now() < until) {
        e2e::run_program({NDI_PEER_BIN, "find", "--seconds", "2"}, &out, {}, e2e::scaled_ms(30000));
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const std::string head = std::string(kSource) + "\t127.0.0.1:";
            if (line.rfind(head, 0) == 0)
                return std::atoi(line.c_str() + head.size());
        }
    }
    *why = "the source " + std::string(kSource) + " was not found: " + out;
    return 0;
}

// The attacker's address on `lo` (there already when an earlier row put it).
bool attacker_address(std::string *why) {
    return e2e::add_lo_addresses({kAttacker}, why);
}

// A blocking connection from the attacker's address to 127.0.0.1:port,
// whose connect and sends give up after a second; -1 when it failed.
int connect_from_attacker(int port) {
    const int fd = e2e::tcp_connect_loopback(port, kAttacker);
    if (fd >= 0) {
        timeval tv{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return fd;
}

bool send_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Threads that run their loop until the holder goes.
class Flood {
  public:
    Flood(int threads, const std::function<void(const std::atomic<bool> &stop)> &loop) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, loop] { loop(stop_); });
    }
    ~Flood() {
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// What the attackers saw of the device: connections it ended.
struct Seen {
    std::atomic<long> ended{0};
};

std::shared_ptr<void> start_attack(e2e::Device &, std::string *why, int threads,
                                   const std::function<void(int port, const std::atomic<bool> &stop)> &loop) {
    if (!attacker_address(why))
        return nullptr;
    const int port = source_port(why);
    if (port <= 0)
        return nullptr;
    return std::make_shared<Flood>(threads, [port, loop](const std::atomic<bool> &stop) { loop(port, stop); });
}

// ndi-peer receives the source for a few seconds (finding it counts): ""
// when pictures came, else what went wrong; then what `check` says.
std::string play(e2e::Device &dev, const std::function<std::string()> &check = {}) {
    std::string out;
    const int seconds = e2e::scaled_ms(6000) / 1000;
    const int rc = e2e::run_program({NDI_PEER_BIN, "recv", kSource, "--seconds", std::to_string(seconds), "--video",
                                     dev.root() + "/hostile.h264"},
                                    &out, {}, e2e::scaled_ms(60000));
    long videos = 0;
    const size_t at = out.find("video ");
    if (at != std::string::npos)
        videos = std::atol(out.c_str() + at + 6);
    // The factory rate is 30 a second: a second's worth at the least.
    if (rc != 0 || videos < 30)
        return "ndi-peer got " + std::to_string(videos) + " pictures (exit " + std::to_string(rc) + "): " + out;
    return check ? check() : "";
}

} // namespace

std::vector<Row> ndi_rows() {
    std::vector<Row> rows;

    // A receiver that says hello, then announces a video frame of 49 MiB
    // and sends it: four at a time, again and again.
    {
        Row r;
        r.name = "NdiReceiverAnnouncingA49MiBVideoHead";
        r.options = ndi_options();
        r.attack = [](e2e::Device &dev, std::string *why) {
            return start_attack(dev, why, 4, [](int port, const std::atomic<bool> &stop) {
                const uint32_t length = 49u << 20;
                // The head of a video record, its length changed to 49 MiB.
                std::vector<uint8_t> video = ndiwire::encode_video({}, nullptr, nullptr, 0);
                video.resize(ndiwire::kHeadSize);
                for (int i = 0; i < 4; ++i)
                    video[8 + i] = uint8_t(length >> (8 * i));
                std::vector<uint8_t> head = ndiwire::encode_hello(100);
                head.insert(head.end(), video.begin(), video.end());
                const std::vector<uint8_t> chunk(1 << 20, 0x5a);
                while (!stop) {
                    const int fd = connect_from_attacker(port);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    bool ok = send_all(fd, head.data(), head.size());
                    for (uint32_t sent = 0; ok && !stop && sent < length; sent += chunk.size())
                        ok = send_all(fd, chunk.data(), std::min<size_t>(chunk.size(), length - sent));
                    close(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        };
        r.play = [](e2e::Device &dev) { return play(dev); };
        // A single body held would be 49 MiB.
        r.max_growth_mib = 40;
        rows.push_back(std::move(r));
    }

    // Forty connections that never say a word, each opened again as soon
    // as the device ends it.
    {
        auto seen = std::make_shared<Seen>();
        Row r;
        r.name = "NdiThirtyAndMoreConnectionsThatNeverSpeak";
        r.options = ndi_options();
        r.attack = [seen](e2e::Device &dev, std::string *why) {
            return start_attack(dev, why, 1, [seen](int port, const std::atomic<bool> &stop) {
                std::vector<int> fds(40, -1);
                char sink[4096];
                while (!stop) {
                    std::vector<pollfd> pfds;
                    for (int &fd : fds) {
                        if (fd < 0)
                            fd = connect_from_attacker(port);
                        if (fd >= 0)
                            pfds.push_back({fd, POLLIN, 0});
                    }
                    poll(pfds.data(), pfds.size(), 200);
                    for (const pollfd &p : pfds) {
                        if (!p.revents)
                            continue;
                        // What the device sends (its connection metadata)
                        // is read; its end of the connection is counted.
                        const ssize_t n = recv(p.fd, sink, sizeof sink, MSG_DONTWAIT);
                        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
                            continue;
                        ++seen->ended;
                        for (int &fd : fds)
                            if (fd == p.fd) {
                                close(fd);
                                fd = -1;
                            }
                    }
                }
                for (int fd : fds)
                    if (fd >= 0)
                        close(fd);
            });
        };
        r.play = [seen](e2e::Device &dev) {
            return play(dev, [seen] {
                return seen->ended > 0 ? std::string() : std::string("the device kept all 40 silent connections");
            });
        };
        r.max_growth_mib = 40;
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace hostile
