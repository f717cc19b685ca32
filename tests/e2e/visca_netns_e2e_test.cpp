// The VISCA server on its fixed ports: the default TCP and UDP ports,
// VISCA over IP on 52381 and discovery on 52380. This program first moves
// into a network namespace of its own, so every vidcore it starts shares
// it, broadcasts as the device does, and nothing reaches another host.
#include "fixture.h"
#include "netns.h"
#include "time_scale.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace visca_netns_e2e_test {

namespace {

using e2e::Bytes;
using e2e::Json;
using e2e::ViscaPeer;
using e2e::ViscaWay;
using e2e::visca_bytes;
using e2e::visca_hex;

class ViscaFixedPorts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        if (!e2e::private_network_once(&why) || !e2e::add_private_eth0(&why)) {
            skip_ = why;
            return;
        }
        e2e::Options opt;
        opt.product_id = 0;
        opt.small_picture = true;
        opt.board = {{"ptz_mechanics", true},
                     {"lens_id", 0},
                     {"pan_max", 36000},
                     {"tilt_max", 9000},
                     {"clock", {{"mode", "scaled"}, {"factor", 4}}}};
        opt.edits.push_back({"external_setup", [](Json &d) {
                                 d["visca"]["tcp_port"] = 5230;
                                 d["visca"]["udp_port"] = 5231;
                             }});
        opt.edits.push_back({"system_setup", [](Json &d) { d["sys_attr"]["device_name"] = "Cam 1"; }});
        dev_ = new e2e::Device(opt);
        started_ = dev_->start();
    }
    static void TearDownTestSuite() {
        delete dev_;
        dev_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_TRUE(started_) << dev_->log();
    }
    // Waits until the UDP listener on the port answers at all.
    static bool udp_ready(ViscaWay way, int port) {
        return e2e::poll_until(
            [&] {
                ViscaPeer p(way, port);
                return !p.ask("81 09 06 11 FF", 0, 500).empty();
            },
            30000, 200);
    }
    static e2e::Device *dev_;
    static bool started_;
    static std::string skip_;
};
e2e::Device *ViscaFixedPorts::dev_ = nullptr;
bool ViscaFixedPorts::started_ = false;
std::string ViscaFixedPorts::skip_;

TEST_F(ViscaFixedPorts, DefaultTcpAndUdpPortsAnswer) {
    ASSERT_TRUE(udp_ready(ViscaWay::udp, 5231));
    for (auto [way, port] : {std::pair{ViscaWay::tcp, 5230}, std::pair{ViscaWay::udp, 5231}}) {
        ViscaPeer peer(way, port);
        EXPECT_EQ(peer.ask("81 01 04 07 00 FF"), "90 41 FF | 90 51 FF") << visca_way_name(way);
    }
}

// VISCA over IP: the sequence number is echoed in every reply.
TEST_F(ViscaFixedPorts, ViscaOverIpEchoesTheSequence) {
    ASSERT_TRUE(udp_ready(ViscaWay::ip, 52381));
    ViscaPeer peer(ViscaWay::ip, 52381);
    struct Case {
        const char *packet;
        uint32_t seq;
        const char *replies;
    } cases[] = {
        {"81 01 04 07 00 FF", 0x2A, "01 11 00 03 00 00 00 2A 90 41 FF | 01 11 00 03 00 00 00 2A 90 51 FF"},
        // 0xFF in the sequence number: still one command, run once.
        {"81 01 04 07 00 FF", 0xFF, "01 11 00 03 00 00 00 FF 90 41 FF | 01 11 00 03 00 00 00 FF 90 51 FF"},
        {"81 09 06 11 FF", 7, "01 11 00 05 00 00 00 07 90 50 0A 0A FF"},
        {"82 01 04 07 00 FF", 9, "01 11 00 04 00 00 00 09 90 61 41 FF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(peer.ask(c.packet, c.seq), c.replies) << c.packet;
    EXPECT_TRUE(peer.next(500).empty()); // nothing more: each ran once

    // The control packet, whatever follows.
    ASSERT_TRUE(peer.send_raw(visca_bytes("02 00 00 01 00 00 00 05 01")));
    EXPECT_EQ(visca_hex(peer.next()), "02 01 00 01 00 00 00 00 01");
    // A command datagram too short for a message draws nothing.
    ASSERT_TRUE(peer.send_raw(visca_bytes("01 00 00 01 00 00 00 05")));
    ASSERT_TRUE(peer.send_raw(visca_bytes("01 00")));
    EXPECT_TRUE(peer.next(1000).empty());
    EXPECT_EQ(peer.ask("81 09 06 11 FF", 8), "01 11 00 05 00 00 00 08 90 50 0A 0A FF");
}

int current_pan(const e2e::Device &d) {
    const Json r = d.api("/ptz?option=getinfo", R"({"group": "ptz", "opt": "get_current_info"})").json();
    return r.is_object() && r.contains("data") && r["data"].is_object() ? r["data"].value("pan", -1) : -1;
}

// The camera follows a move sent over VISCA over IP, and the position
// inquiry answers where it stands.
TEST_F(ViscaFixedPorts, ViscaOverIpMovesTheCamera) {
    ASSERT_TRUE(udp_ready(ViscaWay::ip, 52381));
    ViscaPeer peer(ViscaWay::ip, 52381);
    const int pan_max = dev_->read_doc("product_setup").value("pan_max", 0);
    ASSERT_GT(pan_max, 0);
    EXPECT_EQ(peer.ask("81 01 06 02 18 14 00 09 06 00 00 00 00 00 FF", 3),
              "01 11 00 03 00 00 00 03 90 41 FF | 01 11 00 03 00 00 00 03 90 51 FF");
    EXPECT_TRUE(e2e::poll_until([&] { return current_pan(*dev_) == pan_max; }, 60000, 100)) << current_pan(*dev_);
    // 2400 is 09 06 00 00; tilt still at home.
    EXPECT_EQ(peer.ask("81 09 06 12 FF", 4), "01 11 00 0B 00 00 00 04 90 50 00 09 06 00 00 00 00 00 FF");
}

// A discovery socket of the test's own on 52380, as a controller has.
class Discovery {
  public:
    Discovery() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(52380);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    ~Discovery() { close(fd_); }
    bool bound() const { return bound_; }
    void broadcast(const Bytes &b) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(52380);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // Every datagram within the time that is not one of ours.
    std::vector<Bytes> receive(int ms, const Bytes &ours) {
        std::vector<Bytes> got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return got;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            uint8_t buf[2048];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0 && Bytes(buf, buf + n) != ours)
                got.emplace_back(buf, buf + n);
        }
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

std::vector<std::string> fields(const Bytes &frame) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 1; i + 1 < frame.size(); ++i) {
        if (frame[i] == 0xFF) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += char(frame[i]);
        }
    }
    return out;
}

TEST_F(ViscaFixedPorts, DiscoveryAnswersTheInquiryOnlyWithItsNineFields) {
    Discovery d;
    ASSERT_TRUE(d.bound());
    const Bytes enq = visca_bytes("02 45 4E 51 3A 6E 65 74 77 6F 72 6B FF 03");
    const Bytes enx = visca_bytes("02 45 4E 58 3A 6E 65 74 77 6F 72 6B FF 03");
    // The answering socket may still be starting: ask until it answers.
    std::vector<Bytes> got;
    e2e::poll_until(
        [&] {
            d.broadcast(enq);
            got = d.receive(1000, enq);
            return !got.empty();
        },
        30000, 10);
    ASSERT_EQ(got.size(), 1u);
    const Bytes &r = got[0];
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r.front(), 0x02);
    EXPECT_EQ(r[r.size() - 2], 0xFF);
    EXPECT_EQ(r.back(), 0x03);
    // The wired interface's data: eth0 of the namespace.
    const std::vector<std::string> want = {"MAC:",
                                           "MODEL:IPCARD",
                                           "SOFTVERSION:..",
                                           std::string("IPADR:") + e2e::kPrivateEth0Addr,
                                           "MASK:255.255.255.0",
                                           std::string("GATEWAY:") + e2e::kPrivateEth0Gateway,
                                           "NAME:Cam 1",
                                           "WRITE:on",
                                           "ZRTSPPORT:" + std::to_string(dev_->port("rtsp"))};
    const std::vector<std::string> f = fields(r);
    ASSERT_EQ(f.size(), want.size()) << visca_hex(r);
    for (size_t i = 0; i < want.size(); ++i) {
        if (i == 0) {
            EXPECT_EQ(f[i].size(), 21u) << f[i];
            EXPECT_NE(f[i], "MAC:00:00:00:00:00:00");
        } else {
            EXPECT_EQ(f[i], want[i]) << i;
        }
    }
    d.broadcast(enx);
    EXPECT_TRUE(d.receive(2500, enx).empty());
}

// Packets eth0 of the calling thread's namespace has received and sent.
int64_t eth0_packets() {
    std::istringstream dev(e2e::slurp("/proc/thread-self/net/dev"));
    std::string line;
    while (std::getline(dev, line)) {
        const size_t colon = line.find(':');
        std::istringstream name(line.substr(0, colon == std::string::npos ? 0 : colon));
        std::string n;
        if (!(name >> n) || n != "eth0")
            continue;
        // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes packets ...
        std::istringstream f(line.substr(colon + 1));
        int64_t v[10] = {};
        for (int64_t &x : v)
            f >> x;
        return v[1] + v[9];
    }
    return -1;
}

// A second device on the wired network, on a host of its own behind eth0
// (the other end of the veth pair). One datagram to this device naming the
// other's VISCA port as its sender would set the two answering each other
// without end, tens of thousands of datagrams a second each way, if either
// answered a reply. So eth0 sees a handful of packets at most (neighbour
// discovery and the like): a control command is answered once, to the other
// device, which leaves that answer be. Honest controllers of both are
// answered as before.
TEST_F(ViscaFixedPorts, ForgedSenderStartsNoExchangeWithAnotherDevice) {
    e2e::PeerNamespace peer;
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    ASSERT_TRUE(peer.take_eth0(&why)) << why;
    e2e::Options opt;
    opt.product_id = 0;
    opt.small_picture = true;
    std::unique_ptr<e2e::Device> other;
    int other_udp = -1;
    {
        e2e::InsidePeer in(peer);
        ASSERT_TRUE(in.ok()) << in.why();
        other = std::make_unique<e2e::Device>(opt);
        ASSERT_TRUE(other->start()) << other->log();
        other_udp = other->port("external_setup/visca/udp_port");
        ASSERT_GT(other_udp, 0);
        ASSERT_TRUE(udp_ready(ViscaWay::ip, 52381));
        ASSERT_TRUE(udp_ready(ViscaWay::udp, other_udp));
    }
    ASSERT_TRUE(udp_ready(ViscaWay::ip, 52381));
    ASSERT_TRUE(udp_ready(ViscaWay::udp, 5231));
    const struct Case {
        const char *what;
        int to_port, from_port;
        const char *forged;
    } cases[] = {
        {"VISCA-over-IP error", 52381, 52381, "01 11 00 04 00 00 00 01 90 61 41 FF"},
        {"control reply", 52381, 52381, "02 01 00 01 00 00 00 00 01"},
        {"control command", 52381, 52381, "02 00 00 01 00 00 00 05 01"},
        {"plain error", 5231, other_udp, "90 61 41 FF"},
    };
    const int64_t before = eth0_packets();
    ASSERT_GE(before, 0);
    for (const Case &c : cases)
        ASSERT_TRUE(e2e::send_forged_udp(e2e::kPrivateEth0Gateway, c.from_port, e2e::kPrivateEth0Addr, c.to_port,
                                         visca_bytes(c.forged), &why))
            << c.what << ": " << why;
    // One exchange still going would by now have passed tens of thousands
    // of packets.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int64_t passed = eth0_packets() - before;
    EXPECT_LE(passed, 40) << "packets on eth0 in the 2 s after the forged datagrams";
    EXPECT_EQ(ViscaPeer(ViscaWay::ip, 52381).ask("81 01 04 07 00 FF", 5),
              "01 11 00 03 00 00 00 05 90 41 FF | 01 11 00 03 00 00 00 05 90 51 FF");
    EXPECT_EQ(ViscaPeer(ViscaWay::udp, 5231).ask("81 01 04 07 00 FF"), "90 41 FF | 90 51 FF");
    {
        e2e::InsidePeer in(peer);
        ASSERT_TRUE(in.ok()) << in.why();
        EXPECT_EQ(ViscaPeer(ViscaWay::ip, 52381).ask("81 01 04 07 00 FF", 6),
                  "01 11 00 03 00 00 00 06 90 41 FF | 01 11 00 03 00 00 00 06 90 51 FF");
        EXPECT_EQ(ViscaPeer(ViscaWay::udp, other_udp).ask("81 01 04 07 00 FF"), "90 41 FF | 90 51 FF");
    }
    other.reset();
    // The veth pair goes with the peer host; this device's eth0 is made
    // again for the tests after this one.
    std::string out;
    e2e::run_program({"ip", "link", "del", "eth0"}, &out);
    EXPECT_TRUE(e2e::add_private_eth0(&why)) << why;
}

} // namespace

} // namespace visca_netns_e2e_test
