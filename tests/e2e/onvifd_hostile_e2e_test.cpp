// onvifd against hosts on the LAN that try to tie it up, in a network
// namespace of this program's own: a peer host with a few addresses
// trickles its requests or sends requests heavy to parse, and an honest
// client on a third address (curl) is answered while they keep at it.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "kit.h"
#include "netns.h"

namespace e2e {
namespace {

// The peer host's own addresses, behind its link address: two for the
// attackers, one for the honest client.
const char *const kHogA = "10.99.0.11";
const char *const kHogB = "10.99.0.12";
const char *const kHonest = "10.99.0.13";

// Keeps `count` connections from each source address, each sending a whole
// request head that announces a large body and then the body a byte at a
// time, never ending it; one the server closes is made again on the next
// round. The connections of an address are opened `stagger_s` apart, so
// that the server's deadlines do not close them all at once. Says
// "holding" once it has opened them all.
// argv: host port count stagger_s source...
const char *kTrickler = R"(import select, socket, sys, time
host, port, count, stagger = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
sources = sys.argv[5:]
head = b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\nContent-Length: 200000\r\n\r\n'
conns = {}
def open_one(src):
    s = socket.socket()
    s.bind((src, 0))
    s.settimeout(5)
    try:
        s.connect((host, port))
        s.sendall(head)
    except OSError:
        s.close()
        return
    s.setblocking(False)
    conns[s] = src
def trickle():
    for s in list(conns):
        try:
            s.send(b'<')
        except OSError:
            pass
    r, _, _ = select.select(list(conns), [], [], 0)
    for s in r:
        try:
            gone = s.recv(4096) == b''
        except OSError:
            gone = True
        if gone:
            src = conns.pop(s)
            s.close()
            open_one(src)
for i in range(count):
    for src in sources:
        open_one(src)
    trickle()
    time.sleep(stagger)
print('holding', flush=True)
while True:
    trickle()
    for src in sources:
        while sum(1 for v in conns.values() if v == src) < count:
            open_one(src)
    time.sleep(0.2)
)";

// Sends GetServices with `attributes` attributes over `parallel`
// connections from each source address, again and again, and says
// "refused N" after each answer, N the answers so far that refused it as
// too complex; any other answer says "served", a close without one
// "closed". argv: host port parallel attributes source...
const char *kHeavy = R"(import socket, sys, threading
host, port, parallel, attributes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"'
        ' xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Body><tds:GetServices' +
        ''.join(' a%d="1"' % i for i in range(attributes)) + '/></s:Body></s:Envelope>').encode()
request = (b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n'
           b'Content-Length: %d\r\n\r\n' % len(body)) + body
lock = threading.Lock()
refused = [0]
def run(src):
    while True:
        try:
            s = socket.create_connection((host, port), timeout=60, source_address=(src, 0))
            s.sendall(request)
            got = b''
            while True:
                b = s.recv(65536)
                if not b:
                    break
                got += b
            s.close()
        except OSError:
            got = b''
        with lock:
            if b'Request too complex' in got:
                refused[0] += 1
                print('refused %d' % refused[0], flush=True)
            elif got:
                print('served ' + got.split(b'\r\n')[0].decode('latin-1'), flush=True)
            else:
                print('closed', flush=True)
for src in sys.argv[5:]:
    for i in range(parallel):
        threading.Thread(target=run, args=(src,), daemon=True).start()
threading.Event().wait()
)";

std::string envelope(const std::string &body) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

class OnvifdHostile : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!private_network_once(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(peer_.start(&why)) << why;
        std::string out;
        for (const char *a : {kHogA, kHogB, kHonest})
            ASSERT_EQ(run_program(peer_.inside({"ip", "addr", "add", std::string(a) + "/32", "dev", "vcpeer1"}), &out), 0)
                << out;
        // The device reaches them through the peer's link address.
        run_program({"ip", "route", "del", "10.99.0.0/24"}, &out);
        ASSERT_EQ(run_program({"ip", "route", "add", "10.99.0.0/24", "via", PeerNamespace::kPeerAddr}, &out), 0) << out;
        Options opt;
        opt.small_picture = true;
        opt.private_network = true;
        opt.start_onvifd = true;
        dev_ = std::make_unique<Device>(opt);
        ASSERT_TRUE(dev_->start()) << dev_->log();
        port_ = std::to_string(dev_->onvif_port());
        // onvifd binds its port a little after its start.
        ASSERT_TRUE(poll_until([&] { return honest().find("GetSystemDateAndTimeResponse") != std::string::npos; },
                               30000, 200))
            << slurp(dev_->root() + "/onvifd.out");
    }

    // The honest client's answer to an operation open to all.
    std::string honest() {
        std::string out;
        run_program(peer_.inside({"curl", "-s", "--max-time", "120", "--interface", kHonest, "-H",
                                  "Content-Type: application/soap+xml", "--data-binary",
                                  envelope("<tds:GetSystemDateAndTime/>"),
                                  std::string("http://") + PeerNamespace::kLocalAddr + ":" + port_ +
                                      "/onvif/device_service"}),
                    &out, {}, 150000);
        return out;
    }

    // Connections to onvifd's port, established on its side, from `from`:
    // their client ports.
    std::set<std::string> held_from(const char *from) {
        std::string out;
        run_program({"ss", "-tnH", "state", "established", "( sport = :" + port_ + " )"}, &out);
        const std::regex peer(std::string("[ \\[:]") + std::regex_replace(from, std::regex("\\."), "\\.") +
                              "\\]?:([0-9]+)");
        std::set<std::string> ports;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), peer); it != std::sregex_iterator(); ++it)
            ports.insert((*it)[1]);
        return ports;
    }

    PeerNamespace peer_;
    std::unique_ptr<Device> dev_;
    std::string port_;
};

// More connections from each of two addresses than onvifd has workers, each
// with its body trickling: the honest client is answered while they are
// held. A server whose workers they held would answer it only once it had
// closed some of them.
TEST_F(OnvifdHostile, TricklingBodiesFromTwoAddressesLeaveAnHonestClientServed) {
    Child hog;
    ChildOptions copt;
    copt.end_with_parent = true;
    ASSERT_TRUE(hog.start(peer_.inside({"/usr/bin/python3", "-c", kTrickler, PeerNamespace::kLocalAddr, port_, "24",
                                        "0.4", kHogA, kHogB}),
                          copt));
    std::smatch m;
    ASSERT_TRUE(hog.read_until(std::regex("holding"), &m, scaled_ms(120000))) << hog.text();
    // Four from each address: together as many as onvifd has workers.
    const size_t enough = 4;
    std::set<std::string> a, b;
    ASSERT_TRUE(poll_until([&] { return (a = held_from(kHogA)).size() >= enough && (b = held_from(kHogB)).size() >= enough; },
                           30000, 100))
        << a.size() << " " << b.size();
    const std::string answer = honest();
    EXPECT_NE(answer.find("GetSystemDateAndTimeResponse"), std::string::npos) << answer;
    auto kept = [](const std::set<std::string> &before, const std::set<std::string> &after) {
        size_t n = 0;
        for (const auto &c : before) n += after.count(c);
        return n;
    };
    EXPECT_GE(kept(a, held_from(kHogA)), enough);
    EXPECT_GE(kept(b, held_from(kHogB)), enough);
    // Of its 24, an address holds its share (16, the network library's),
    // and those the server has not yet taken from its listening queue.
    EXPECT_LE(held_from(kHogA).size(), 16u + 10u);
    hog.stop();
    EXPECT_TRUE(dev_->running());
}

// Requests of tens of thousands of attributes, sent over and over from two
// addresses: each is refused as too complex, and the honest client is
// answered while they keep coming.
TEST_F(OnvifdHostile, AttributeHeavyRequestsAreRefusedAndAnHonestClientServed) {
    Child hog;
    ChildOptions copt;
    copt.end_with_parent = true;
    ASSERT_TRUE(
        hog.start(peer_.inside({"/usr/bin/python3", "-c", kHeavy, PeerNamespace::kLocalAddr, port_, "4", "20000", kHogA, kHogB}),
                  copt));
    std::smatch m;
    ASSERT_TRUE(hog.read_until(std::regex("refused 16\n"), &m, scaled_ms(120000))) << hog.text().substr(0, 2000);
    const std::string answer = honest();
    EXPECT_NE(answer.find("GetSystemDateAndTimeResponse"), std::string::npos) << answer;
    ASSERT_TRUE(hog.read_until(std::regex("refused 32\n"), &m, scaled_ms(120000))) << hog.text().substr(0, 2000);
    EXPECT_EQ(hog.text().find("served"), std::string::npos) << hog.text().substr(0, 2000);
    hog.stop();
    EXPECT_TRUE(dev_->running());
}

} // namespace
} // namespace e2e
