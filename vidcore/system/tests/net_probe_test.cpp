// The probe and the look-ups against a network of the test's own: a
// private network namespace with a wired eth0, and a private mount
// namespace whose /etc/hosts and /etc/resolv.conf the test binds.
#include "kit.h"
#include "netns.h"
#include "private_mount_ns.h"
#include "system.h"
#include "test_root.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void enter_private_net() {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    if (!e2e::add_private_eth0(&why))
        GTEST_SKIP() << why;
}

TEST(PrivateNet, WiredInterfaceData) {
    enter_private_net();
    if (IsSkipped())
        return;
    TestRoot root;
    ASSERT_EQ(symlink("/proc/self/net", (root.path() + "/proc/net").c_str()), 0);
    std::ofstream(root.path() + "/etc/resolv.conf") << "nameserver 10.77.0.1\n";
    const NetData d = GetNetData("eth0");
    EXPECT_STREQ(d.ipAddr, e2e::kPrivateEth0Addr);
    EXPECT_STREQ(d.subnetMask, "255.255.255.0");
    EXPECT_STREQ(d.broadAddr, "10.77.0.255");
    EXPECT_STREQ(d.gateway, e2e::kPrivateEth0Gateway);
    EXPECT_STREQ(d.dns1, "10.77.0.1");
    // The kernel's own word on the address (this process's sysfs still
    // shows the machine's namespace).
    std::string link;
    ASSERT_EQ(e2e::run_program({"ip", "-o", "link", "show", "eth0"}, &link), 0);
    const size_t at = link.find("link/ether ");
    ASSERT_NE(at, std::string::npos) << link;
    const std::string mac = link.substr(at + 11, 17);
    EXPECT_EQ(d.macAddr, mac);
    EXPECT_NE(mac, "00:00:00:00:00:00");
    // lo has no default route of its own name here but the namespace's.
    EXPECT_STREQ(GetNetData("lo").ipAddr, "127.0.0.1");
}

TEST(PrivateNet, ProbeAnswersAndSilence) {
    enter_private_net();
    if (IsSkipped())
        return;
    TestRoot root;
    const int lo = ping_icmp("127.0.0.1", "lo");
    if (lo == -1)
        GTEST_SKIP() << "no raw ICMP sockets here";
    EXPECT_EQ(lo, 0);
    // Nobody has this address on the wire: both requests go unanswered.
    EXPECT_EQ(ping_icmp("10.77.0.9", "eth0"), 2);
    EXPECT_EQ(ping_icmp("10.77.0.9", "nosuch0"), -2);
}

// A file of the test bound over a file of /etc, in the test program's own
// mount namespace; unbound with the object.
class BoundFile {
  public:
    BoundFile(const std::string &target, const std::string &text) : target_(target) {
        char tmpl[] = "/tmp/vcbindXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0)
            return;
        source_ = tmpl;
        if (write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        }
        close(fd);
        bound_ = mount(source_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BoundFile() {
        if (bound_)
            umount2(target_.c_str(), MNT_DETACH);
        if (!source_.empty())
            unlink(source_.c_str());
    }
    bool bound() const { return bound_; }

  private:
    std::string target_;
    std::string source_;
    bool bound_ = false;
};

TEST(PrivateLookUp, LocalhostInBothFamilies) {
    if (!private_mount_ns())
        GTEST_SKIP() << "no private mount namespace";
    BoundFile hosts("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n");
    if (!hosts.bound())
        GTEST_SKIP() << "cannot bind over /etc/hosts";
    std::vector<std::string> out;
    ASSERT_TRUE(nslookup_timeout("localhost", out, 1000));
    EXPECT_NE(std::find(out.begin(), out.end(), "127.0.0.1"), out.end());
    EXPECT_NE(std::find(out.begin(), out.end(), "::1"), out.end());
    EXPECT_EQ(out.size(), 2u);
}

TEST(PrivateLookUp, SilentNameServerTimesOut) {
    if (!private_mount_ns())
        GTEST_SKIP() << "no private mount namespace";
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    // The name server: a socket on the fixed port that never answers.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    {
        BoundFile conf("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n");
        if (!conf.bound()) {
            close(silent);
            GTEST_SKIP() << "cannot bind over /etc/resolv.conf";
        }
        std::vector<std::string> out = {"stale"};
        testing::internal::CaptureStderr();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(nslookup_timeout("camera.vidcore-test", out, 1000));
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(out.empty());
        EXPECT_GE(waited, 0.9);
        EXPECT_NE(err.find("DNS lookup timeout: camera.vidcore-test, timeout=1000 ms\n"), std::string::npos) << err;
    }
    close(silent);
}

} // namespace
