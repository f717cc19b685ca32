// Hostile peers of the VISCA servers: idle TCP connections by the hundred,
// from another address and past the daemon's descriptor limit, and a flood
// of camera answers during the keyboard's camera search. The rows run in a
// private network namespace of the test process (entered once, before any
// device starts), where the hostile address is an extra one on `lo` and the
// discovery port is the device's own.
#include "hostile_peers.h"

#include "netns.h"
#include "visca_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace hostile {

namespace {

using e2e::Json;

// The hostile peer's address: no loopback one, so the per-address slots
// apply to it.
constexpr const char *kHostileAddr = "192.0.2.77";

int visca_tcp_port(const e2e::Device &dev) { return dev.port("external_setup/visca/tcp_port"); }

// Holds `count` TCP connections to the port, from `source` (nullptr:
// 127.0.0.1), saying nothing; each one the device closes is made again, a
// few at a time, for as long as the flood lives.
class IdleFlood {
  public:
    IdleFlood(int port, const char *source, size_t count) : port_(port), source_(source), fds_(count, -1) {
        thread_ = std::thread([this] { run(); });
    }
    ~IdleFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    // Connections made so far, the ones made again included.
    size_t made() const { return made_.load(); }
    // Waits until the flood has made as many connections as it holds.
    bool wait_round(int timeout_ms) const {
        return e2e::poll_until([&] { return made() >= fds_.size(); }, timeout_ms, 20);
    }

  private:
    int connect_one() const { return e2e::tcp_connect_loopback(port_, source_, 0, true); }
    void run() {
        while (!stop_) {
            // Closed by the device (or never made): made again, at most 32
            // a round, so the flood keeps at it without taking a processor.
            size_t opened = 0;
            for (int &fd : fds_) {
                if (fd >= 0 || opened >= 32)
                    continue;
                fd = connect_one();
                if (fd >= 0) {
                    ++opened;
                    ++made_;
                }
            }
            std::vector<pollfd> p;
            for (int fd : fds_)
                p.push_back({fd, POLLIN, 0});
            poll(p.data(), p.size(), 50);
            for (size_t i = 0; i < p.size(); ++i) {
                if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char b[64];
                if (recv(p[i].fd, b, sizeof b, MSG_DONTWAIT) <= 0) {
                    close(fds_[i]);
                    fds_[i] = -1;
                }
            }
        }
    }

    const int port_;
    const char *const source_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> made_{0};
    std::thread thread_;
};

// The hostile address on `lo` of the namespace; adding it again is no
// error, so every row may ask.
bool hostile_address(std::string *why) {
    return e2e::add_lo_addresses({kHostileAddr}, why);
}

// A real player: ffprobe reads and decodes two seconds of the main stream
// over RTSP. "" when it decoded pictures.
std::string rtsp_plays(const e2e::Device &dev) {
    std::string out;
    const int st = e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-read_intervals", "%+2",
                                     "-count_frames", "-select_streams", "v", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0",
                                     "rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/live/av0"},
                                    &out, {}, 60000);
    if (st != 0 || std::atoi(out.c_str()) <= 0)
        return "ffprobe decoded no picture over RTSP (status " + std::to_string(st) + "): " + out;
    return "";
}

// A controller that connects now still gets its answers over TCP.
std::string controller_answered(const e2e::Device &dev) {
    e2e::ViscaPeer peer(e2e::ViscaWay::tcp, visca_tcp_port(dev));
    const std::string got = peer.ask("81 09 06 11 FF");
    if (got != "90 50 0A 0A FF")
        return std::string("a VISCA controller on TCP got \"") + got + "\"" + (peer.ok() ? "" : " (not connected)");
    return "";
}

Json storage_card(const e2e::Device &dev) {
    Json r = dev.api("/storage?option=getinfo", R"({"group":"storage_status"})").json();
    if (r.contains("data") && r["data"].is_array())
        for (const Json &e : r["data"])
            if (e.value("index", -1) == 0)
                return e;
    return Json();
}

// The record tasks, without the storage figures that change as the host's
// disk fills.
Json record_tasks(const e2e::Device &dev) {
    Json r = dev.api("/record?option=getinfo", R"({"group":"record","opt":"get_task_list"})").json();
    Json tasks = r.contains("data") ? r["data"] : Json();
    if (tasks.is_array())
        for (Json &t : tasks)
            if (t.is_object())
                t.erase("storageInfo");
    return tasks;
}

// What a row's attack leaves for its play: the flood (alive while the play
// runs) and what is compared before and after it.
struct Shared {
    IdleFlood *flood = nullptr;
    size_t count = 0;
    Json tasks;
};

// The device closed connections past its slots: the flood had to make
// some again.
std::string slots_enforced(const Shared &s) {
    if (!e2e::poll_until([&] { return s.flood->made() > s.count; }, 30000, 20))
        return "the device held all " + std::to_string(s.count) + " idle connections";
    return "";
}

Row idle_flood_row() {
    Row row;
    row.name = "IdleViscaTcpFlood";
    row.options.small_picture = true;
    auto shared = std::make_shared<Shared>();
    row.attack = [shared](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        if (!hostile_address(why))
            return nullptr;
        // Far more than the slots of one address, or of all together.
        shared->count = 300;
        auto flood = std::make_shared<IdleFlood>(visca_tcp_port(dev), kHostileAddr, shared->count);
        shared->flood = flood.get();
        if (!flood->wait_round(30000))
            *why = "the flood made only " + std::to_string(flood->made()) + " connections";
        return flood;
    };
    row.play = [shared](e2e::Device &dev) {
        std::string missed = slots_enforced(*shared);
        if (missed.empty())
            missed = controller_answered(dev);
        if (missed.empty())
            missed = rtsp_plays(dev);
        return missed;
    };
    return row;
}

Row descriptor_row() {
    Row row;
    row.name = "ViscaTcpFloodPastTheDescriptorLimit";
    row.options.small_picture = true;
    row.options.nofile_limit = 256;
    auto before = std::make_shared<Shared>();
    row.attack = [before](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        // The card is in and its record tasks are loaded before the flood.
        std::ofstream(dev.root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        if (!e2e::poll_until([&] { return storage_card(dev).value("status", 0) == 1; }, 30000, 100)) {
            *why = "the card never showed: " + storage_card(dev).dump();
            return nullptr;
        }
        before->tasks = record_tasks(dev);
        // More connections, from the device's own loopback, than it has
        // descriptors.
        before->count = 400;
        auto flood = std::make_shared<IdleFlood>(visca_tcp_port(dev), nullptr, before->count);
        before->flood = flood.get();
        if (!flood->wait_round(30000))
            *why = "the flood made only " + std::to_string(flood->made()) + " connections";
        return flood;
    };
    row.play = [before](e2e::Device &dev) {
        std::string missed = rtsp_plays(dev);
        if (!missed.empty())
            return missed;
        const Json doc = dev.read_doc("ptz_setup");
        const int lr = doc.value("lr_mode", 0) == 0 ? 1 : 0;
        const Json r = dev.setinfo("/ptz", {{"group", "ptz"}, {"opt", "set_lr_mode"}, {"data", {{"lr_mode", lr}}}});
        if (r.value("status", "") != "00000" || dev.read_doc("ptz_setup").value("lr_mode", -1) != lr)
            return "set_lr_mode was not saved: " + r.dump();
        const Json card = storage_card(dev);
        if (card.value("status", 0) != 1)
            return "the card reads as gone: " + card.dump();
        const Json tasks = record_tasks(dev);
        if (tasks != before->tasks)
            return "the record tasks changed from " + before->tasks.dump() + " to " + tasks.dump();
        if (dev.log().find("down storage_id=0") != std::string::npos)
            return std::string("the card was taken for pulled");
        return std::string();
    };
    return row;
}

// The joystick keyboard's camera search while a peer floods the discovery
// port with answers, each for an address of its own.
Row search_row() {
    Row row;
    row.name = "CameraSearchAnswerFlood";
    row.options.product_id = 13; // the joystick keyboard
    row.options.small_picture = true;
    // In the encoder work mode, whose own stream the player plays (the
    // keyboard's factory mode, the decoder's, serves none).
    row.options.edits.push_back({"product_setup", [](Json &d) { d["workmode_id"] = 0; }});
    row.attack = [](e2e::Device &, std::string *why) -> std::shared_ptr<void> {
        auto flood = std::make_shared<e2e::DiscoveryFlood>();
        if (!flood->start())
            *why = "cannot start the answer flood";
        return flood;
    };
    row.play = [](e2e::Device &dev) {
        const e2e::CurlReply r = e2e::curl_post(
            dev.api_port(), "/ptzctrl?option=setinfo",
            R"({"group":"visca","opt":"search_sonyViscaIP_devices","data":{"wait_time_s":3}})");
        const Json reply = r.json();
        if (!reply.is_object() || reply.value("status", "") != "00000")
            return "the search failed: " + r.body.substr(0, 300);
        const Json &devices = reply["data"]["devices"];
        if (!devices.is_array() || devices.empty() || devices.size() > 256)
            return "the search listed " + std::to_string(devices.is_array() ? devices.size() : 0) +
                   " cameras, not 1 to 256 (reply of " + std::to_string(r.body.size()) + " bytes)";
        return rtsp_plays(dev);
    };
    // The unbounded list grew by hundreds of MiB in a search like this.
    row.max_growth_mib = 64;
    return row;
}


// Six LAN addresses, each holding its eight connections, fill the remote
// addresses' share (48): a controller of a seventh is let in and answered
// (before: refused), and the crowd loses its own connections for it.
Row six_addresses_row() {
    Row row;
    row.name = "ViscaTcpSixLanAddressesFillTheRemoteShare";
    row.options.small_picture = true;
    auto floods = std::make_shared<std::vector<std::unique_ptr<IdleFlood>>>();
    static const char *const kCrowd[] = {"192.0.2.81", "192.0.2.82", "192.0.2.83",
                                         "192.0.2.84", "192.0.2.85", "192.0.2.86"};
    static const char *const kController = "192.0.2.87";
    row.attack = [floods](e2e::Device &dev, std::string *why) -> std::shared_ptr<void> {
        std::vector<std::string> all(std::begin(kCrowd), std::end(kCrowd));
        all.push_back(kController);
        if (!e2e::add_lo_addresses(all, why))
            return nullptr;
        floods->clear();
        for (const char *a : kCrowd) {
            floods->push_back(std::make_unique<IdleFlood>(visca_tcp_port(dev), a, 8));
            if (!floods->back()->wait_round(30000)) {
                *why = std::string("the connections of ") + a + " were not made";
                break;
            }
        }
        return std::shared_ptr<void>(floods.get(), [floods](void *) { floods->clear(); });
    };
    row.play = [](e2e::Device &dev) -> std::string {
        const int fd = e2e::tcp_connect_loopback(visca_tcp_port(dev), kController);
        if (fd < 0)
            return "a controller of a seventh LAN address could not connect";
        const uint8_t inquiry[] = {0x81, 0x09, 0x06, 0x11, 0xFF};
        std::string got;
        if (send(fd, inquiry, sizeof inquiry, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof inquiry)) {
            e2e::poll_until(
                [&] {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 50) > 0) {
                        char b[64];
                        const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
                        if (n <= 0)
                            return true;
                        got.append(b, static_cast<size_t>(n));
                    }
                    return got.size() >= 5;
                },
                30000, 1);
        }
        close(fd);
        if (got != std::string("\x90\x50\x0A\x0A\xFF", 5))
            return "a controller of a seventh LAN address got " + std::to_string(got.size()) +
                   " bytes, not the inquiry's answer";
        return rtsp_plays(dev);
    };
    return row;
}
} // namespace

std::vector<Row> visca_rows() {
    // Entered before any device starts, and the same namespace for every
    // row after (all run in this process).
    std::string why;
    if (!e2e::private_network_once(&why))
        return {};
    return {idle_flood_row(), descriptor_row(), search_row(), six_addresses_row()};
}

} // namespace hostile
