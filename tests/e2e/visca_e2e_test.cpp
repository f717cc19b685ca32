// A VISCA controller drives and queries the camera over TCP and UDP on
// loopback: every command goes through the device's own API, so what /ptz
// and /camera report changes with it, and the inquiries answer those values.
// The fixed VISCA-over-IP and discovery ports are tested in the private
// namespace of visca_netns_e2e_test.cpp.
#include "fixture.h"
#include "ptz_pose.h"
#include "time_scale.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace visca_e2e_test {

namespace {

using e2e::Bytes;
using e2e::Json;
using e2e::ViscaPeer;
using e2e::ViscaWay;
using e2e::visca_bytes;
using e2e::visca_hex;

using e2e::ptz_camera;

int visca_port(const e2e::Device &d, ViscaWay way) {
    return d.port(way == ViscaWay::tcp ? "external_setup/visca/tcp_port" : "external_setup/visca/udp_port");
}

Json getinfo(const e2e::Device &d, const char *path, const char *group, const char *opt) {
    return d.api(std::string(path) + "?option=getinfo", Json{{"group", group}, {"opt", opt}}.dump()).json();
}

struct Pose {
    int pan = -1, tilt = -1, zoom = -1;
    bool operator==(const Pose &o) const { return pan == o.pan && tilt == o.tilt && zoom == o.zoom; }
    bool operator!=(const Pose &o) const { return !(*this == o); }
};

Pose pose(const e2e::Device &d) {
    const Json r = getinfo(d, "/ptz", "ptz", "get_current_info");
    Pose p;
    if (r.is_object() && r.contains("data") && r["data"].is_object()) {
        p.pan = r["data"].value("pan", -1);
        p.tilt = r["data"].value("tilt", -1);
        p.zoom = r["data"].value("zoom", -1);
    }
    return p;
}

// The pose once it has held still for half a second.
Pose at_rest(const e2e::Device &d) {
    Pose last = pose(d);
    int held = 0;
    e2e::poll_until(
        [&] {
            const Pose now = pose(d);
            held = now == last && now.pan >= 0 ? held + 1 : 0;
            last = now;
            return held >= 5;
        },
        60000, 100);
    return last;
}

// Four nibbles of a 16-bit value as VISCA sends positions.
std::string nibbles(int v) {
    char b[32];
    const unsigned u = static_cast<unsigned>(v) & 0xFFFF;
    std::snprintf(b, sizeof b, "%02X %02X %02X %02X", (u >> 12) & 15, (u >> 8) & 15, (u >> 4) & 15, u & 15);
    return b;
}

// The 16-bit position of a "y0 50 0p 0q 0r 0s FF" answer; -1 for another form.
int position_of(const std::string &answer) {
    const Bytes b = visca_bytes(answer);
    if (b.size() != 7 || b[1] != 0x50 || b[6] != 0xFF)
        return -1;
    return (b[2] << 12) | (b[3] << 8) | (b[4] << 4) | b[5];
}

size_t open_descriptors(pid_t pid) {
    size_t n = 0;
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d)
        return 0;
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

class ViscaE2e : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Board time 16 times the real one: the moves cross the whole pan
        // range and both zoom ends, and their time counts on the board.
        dev_ = new e2e::Device(ptz_camera(0, 16));
        ASSERT_TRUE(dev_->start()) << dev_->log();
        at_rest(*dev_);
    }
    static void TearDownTestSuite() {
        delete dev_;
        dev_ = nullptr;
    }
    static e2e::Device *dev_;
};
e2e::Device *ViscaE2e::dev_ = nullptr;

// The replies of the server's own rules, the same over both transports.
TEST_F(ViscaE2e, RepliesFollowTheServersRules) {
    struct Case {
        const char *packet, *replies;
    } cases[] = {
        {"81 01 04 07 00 FF", "90 41 FF | 90 51 FF"},              // zoom stop
        {"81 09 04 47 FF", ""},                                     // zoom position: a data answer only
        {"82 01 04 07 00 FF", "90 61 41 FF"},                      // network rules take only camera 1
        {"81 09 06 11 FF", "90 50 0A 0A FF"},                      // maximum speeds
        {"81 09 7E 7E 03 FF", "90 50 09 0E 09 0E 00 06 00 01 05 0C 00 07 07 FF"},
        {"81 01 04 22 FF", "90 61 41 FF"},                         // unknown command
        {"81 09 04 22 FF", "90 61 41 FF"},                         // the ID inquiry is refused
        {"81 01 00 01 FF", "90 41 FF | 90 51 FF"},                 // IF clear
    };
    for (ViscaWay way : {ViscaWay::tcp, ViscaWay::udp}) {
        ViscaPeer peer(way, visca_port(*dev_, way));
        ASSERT_TRUE(peer.ok());
        for (const Case &c : cases) {
            const std::string got = peer.ask(c.packet);
            if (std::string(c.replies).empty()) {
                EXPECT_EQ(got.rfind("90 50 ", 0), 0u) << visca_way_name(way) << " " << c.packet << ": " << got;
                EXPECT_EQ(got.find('|'), std::string::npos) << got;
            } else {
                EXPECT_EQ(got, c.replies) << visca_way_name(way) << " " << c.packet;
            }
        }
    }
}

// Pan-tilt, zoom and presets move the camera; the inquiries answer the pose.
TEST_F(ViscaE2e, MovesFollowAndInquiriesAnswerThePose) {
    const Json ptz = dev_->read_doc("ptz_setup");
    const int home_pan = ptz["home_info"].value("pan", 0), home_tilt = ptz["home_info"].value("tilt", 0);
    const int pan_max = dev_->read_doc("product_setup").value("pan_max", 0);
    ASSERT_GT(pan_max, home_pan);
    for (ViscaWay way : {ViscaWay::tcp, ViscaWay::udp}) {
        SCOPED_TRACE(visca_way_name(way));
        ViscaPeer peer(way, visca_port(*dev_, way));
        // Absolute home, then the right end.
        EXPECT_EQ(peer.ask("81 01 06 02 18 14 00 00 00 00 00 00 00 00 FF"), "90 41 FF | 90 51 FF");
        Pose p = at_rest(*dev_);
        EXPECT_EQ(p.pan, home_pan);
        EXPECT_EQ(p.tilt, home_tilt);
        EXPECT_EQ(peer.ask("81 09 06 12 FF"), "90 50 " + nibbles(0) + " " + nibbles(0) + " FF");
        EXPECT_EQ(peer.ask("81 01 06 02 18 14 00 09 06 00 00 00 00 00 FF"), "90 41 FF | 90 51 FF"); // pan 2400
        p = at_rest(*dev_);
        EXPECT_EQ(p.pan, pan_max);
        EXPECT_EQ(peer.ask("81 09 06 12 FF"), "90 50 " + nibbles(2400) + " " + nibbles(0) + " FF");
        // Pan -2401 is refused and nothing moves.
        EXPECT_EQ(peer.ask("81 01 06 02 18 14 0F 06 09 0F 00 00 00 00 FF"), "90 61 41 FF");
        EXPECT_EQ(at_rest(*dev_).pan, pan_max);
        // A relative move left by 100 steps of the device.
        EXPECT_EQ(peer.ask("81 01 06 03 18 14 0F 0F 09 0C 00 00 00 00 FF"), "90 41 FF | 90 51 FF");
        EXPECT_EQ(at_rest(*dev_).pan, pan_max - 100);

        // Zoom direct to both ends of the VISCA range.
        EXPECT_EQ(peer.ask("81 01 04 47 04 00 00 00 FF"), "90 41 FF | 90 51 FF");
        const int tele = at_rest(*dev_).zoom;
        // The lens stops on the nearest ratio of its tables.
        EXPECT_NEAR(position_of(peer.ask("81 09 04 47 FF")), 0x4000, 0x4000 / 50);
        EXPECT_EQ(peer.ask("81 01 04 47 00 00 00 00 FF"), "90 41 FF | 90 51 FF");
        const int wide = at_rest(*dev_).zoom;
        EXPECT_GT(tele, wide);
        EXPECT_NEAR(position_of(peer.ask("81 09 04 47 FF")), 0, 0x4000 / 50);

        // Preset 5 stored here, recalled after a move.
        EXPECT_EQ(peer.ask("81 01 04 3F 01 05 FF"), "90 41 FF | 90 51 FF");
        const Pose stored = at_rest(*dev_);
        EXPECT_EQ(peer.ask("81 01 06 04 FF"), "90 41 FF | 90 51 FF"); // home
        EXPECT_NE(at_rest(*dev_), stored);
        EXPECT_EQ(peer.ask("81 01 04 3F 02 05 FF"), "90 41 FF | 90 51 FF");
        EXPECT_EQ(at_rest(*dev_), stored);
        EXPECT_EQ(peer.ask("81 09 04 3F FF"), "90 50 05 FF");
    }
}

// White balance and shutter change what /camera reports; the inquiries
// answer it back.
TEST_F(ViscaE2e, ImageSettingsGoThroughTheCameraApi) {
    ViscaPeer peer(ViscaWay::tcp, visca_port(*dev_, ViscaWay::tcp));
    EXPECT_EQ(peer.ask("81 01 04 35 01 FF"), "90 41 FF | 90 51 FF"); // indoor preset
    Json wb = getinfo(*dev_, "/camera", "camera", "get_white_balance_info");
    EXPECT_EQ(wb["data"]["mode"]["selected_id"], 2) << wb.dump();
    EXPECT_EQ(wb["data"]["var"]["selected_id"], 0) << wb.dump();
    EXPECT_EQ(peer.ask("81 09 04 35 FF"), "90 50 01 FF");
    EXPECT_EQ(peer.ask("81 01 04 35 00 FF"), "90 41 FF | 90 51 FF"); // auto
    EXPECT_EQ(peer.ask("81 09 04 35 FF"), "90 50 00 FF");

    EXPECT_EQ(peer.ask("81 01 04 4A 00 00 00 07 FF"), "90 41 FF | 90 51 FF"); // shutter 7
    Json ex = getinfo(*dev_, "/camera", "camera", "get_exposure_info");
    EXPECT_EQ(ex["data"]["shutter"]["selected_id"], 7) << ex.dump();
    EXPECT_EQ(peer.ask("81 09 04 4A FF"), "90 50 00 00 00 07 FF");
    EXPECT_EQ(peer.ask("81 01 04 0A 02 FF"), "90 41 FF | 90 51 FF"); // shutter up
    EXPECT_EQ(peer.ask("81 09 04 4A FF"), "90 50 00 00 00 08 FF");
}

// Two messages in one datagram each run once, each answered; a message
// split over two TCP writes runs once.
TEST_F(ViscaE2e, MessagesAreCutAtTheirEnds) {
    ViscaPeer udp(ViscaWay::udp, visca_port(*dev_, ViscaWay::udp));
    ASSERT_TRUE(udp.send_raw(visca_bytes("81 01 04 07 00 FF 81 09 06 11 FF")));
    std::vector<std::string> got;
    for (Bytes b = udp.next(); !b.empty(); b = udp.next(1500))
        got.push_back(visca_hex(b));
    EXPECT_EQ(got, (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 50 0A 0A FF"}));

    ViscaPeer tcp(ViscaWay::tcp, visca_port(*dev_, ViscaWay::tcp));
    ASSERT_TRUE(tcp.send_raw(visca_bytes("81 09 06")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(tcp.send_raw(visca_bytes("11 FF 81 01 04")));
    EXPECT_EQ(visca_hex(tcp.next()), "90 50 0A 0A FF");
    ASSERT_TRUE(tcp.send_raw(visca_bytes("07 00 FF")));
    EXPECT_EQ(visca_hex(tcp.next()), "90 41 FF");
    EXPECT_EQ(visca_hex(tcp.next()), "90 51 FF");
    EXPECT_TRUE(tcp.next(500).empty());
}

// Empty, short, oversize and random packets and clients that vanish leave
// the server answering; a hundred clients leave no descriptor behind.
TEST_F(ViscaE2e, BadInputAndVanishingClientsLeaveTheServerServing) {
    std::mt19937 rng(26);
    const int udp_port = visca_port(*dev_, ViscaWay::udp), tcp_port = visca_port(*dev_, ViscaWay::tcp);
    {
        ViscaPeer udp(ViscaWay::udp, udp_port);
        ViscaPeer tcp(ViscaWay::tcp, tcp_port);
        Bytes big(3000, 0x81);
        big.back() = 0xFF;
        udp.send_raw({});
        udp.send_raw(big);
        tcp.send_raw(big);
        for (int i = 0; i < 200; ++i) {
            Bytes junk(1 + rng() % 40);
            for (uint8_t &b : junk)
                b = static_cast<uint8_t>(rng());
            udp.send_raw(junk);
            tcp.send_raw(junk);
        }
        // Whatever came back is a whole reply of at most a VISCA message.
        for (Bytes b = udp.next(1000); !b.empty(); b = udp.next(300))
            EXPECT_LE(b.size(), 16u) << visca_hex(b);
    }
    const size_t before = open_descriptors(dev_->pid());
    for (int i = 0; i < 100; ++i) {
        const int fd = e2e::tcp_connect_loopback(tcp_port);
        ASSERT_GE(fd, 0);
        if (i % 2)
            (void)!write(fd, "\x81\x01", 2); // half a message, then gone
        close(fd);
    }
    // The closed clients may still wait in the listen queue, each taking a
    // slot for a moment once accepted: a new controller is served once the
    // server has worked through them.
    std::string answer;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            ViscaPeer peer(ViscaWay::tcp, tcp_port);
            answer = peer.ask("81 09 06 11 FF", 0, 2000);
            return answer == "90 50 0A 0A FF";
        },
        e2e::scaled_ms(30000), 200))
        << answer << "\n"
        << dev_->log_tail(6000);
    EXPECT_TRUE(e2e::poll_until([&] { return open_descriptors(dev_->pid()) <= before; }, e2e::scaled_ms(20000), 100))
        << open_descriptors(dev_->pid()) << " descriptors, " << before << " before";
    ViscaPeer udp(ViscaWay::udp, udp_port);
    EXPECT_EQ(udp.ask("81 09 06 11 FF"), "90 50 0A 0A FF") << dev_->log_tail(6000);
}

// A box model forwards what it receives to the camera it controls and
// answers the sender that the command did not run here.
TEST(ViscaBoxE2e, ForwardsAndAnswersNotExecutable) {
    e2e::Options opt;
    opt.product_id = 2;
    opt.small_picture = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    ViscaPeer peer(ViscaWay::tcp, visca_port(dev, ViscaWay::tcp));
    EXPECT_EQ(peer.ask("81 01 04 07 02 FF"), "90 61 41 FF");
}

// /external answers the whole document with its passwords masked.
TEST_F(ViscaE2e, ExternalSettingsHideThePasswords) {
    const Json r = dev_->api("/external?option=getinfo", "{}").json();
    ASSERT_TRUE(r.is_object()) << r.dump();
    EXPECT_EQ(r.value("status", ""), "00000");
    ASSERT_TRUE(r.contains("external")) << r.dump();
    const Json doc = dev_->read_doc("external_setup");
    EXPECT_EQ(r["external"]["visca"], doc["visca"]);
    std::function<void(const Json &)> no_secret = [&](const Json &j) {
        if (j.is_object()) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (it.key() == "password" && it->is_string()) {
                    EXPECT_TRUE(*it == "" || *it == "********") << it->dump();
                }
                no_secret(*it);
            }
        } else if (j.is_array()) {
            for (const Json &e : j)
                no_secret(e);
        }
    };
    no_secret(r["external"]);
}

// In host runs a discovery inquiry on the loopback broadcast is answered
// there, by this device among the others running on the host.
TEST(ViscaDiscoveryHostE2e, AnswersOnTheLoopbackBroadcast) {
    const std::string name = "visca-e2e-" + std::to_string(getpid());
    e2e::Options opt = ptz_camera();
    opt.edits.push_back({"system_setup", [name](Json &d) { d["sys_attr"]["device_name"] = name; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(52380);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    sockaddr_in to = sa;
    inet_pton(AF_INET, "127.255.255.255", &to.sin_addr);
    const Bytes enq = visca_bytes("02 45 4E 51 3A 6E 65 74 77 6F 72 6B FF 03");
    bool found = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(20000));
    auto last_send = std::chrono::steady_clock::time_point{};
    while (!found && std::chrono::steady_clock::now() < until) {
        if (std::chrono::steady_clock::now() - last_send > std::chrono::seconds(2)) {
            sendto(fd, enq.data(), enq.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            last_send = std::chrono::steady_clock::now();
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        uint8_t buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0 && std::string(reinterpret_cast<char *>(buf), size_t(n)).find("NAME:" + name + "\xFF") !=
                         std::string::npos)
            found = true;
    }
    close(fd);
    EXPECT_TRUE(found) << dev.log();
}

} // namespace

} // namespace visca_e2e_test
