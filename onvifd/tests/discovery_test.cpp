// onvifd's discovery port in process: datagrams from loopback senders,
// each served on the test's thread, so whether an answer came back is known
// the moment the server is done with it; vidcore is a hook that counts what
// it is asked, and the Probes' shares are kept on a clock the test steps.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "discovery.h"
#include "link.h"
#include "server.h"
#include "stdsoap2.h"

namespace {

std::atomic<int> asked{0};

int vidcore(const char *, const char *, char *out, size_t size) {
    asked++;
    std::snprintf(out, size, "%s", R"({"status":"00000","data":{"sys_attr":{"device_name":"cam"}}})");
    return static_cast<int>(std::strlen(out));
}

std::atomic<long long> clock_ms{0};
long long test_clock() { return clock_ms; }

const char *kEnvelope = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                        " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                        " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
                        " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
                        "<s:Header><a:MessageID>urn:uuid:m-1</a:MessageID></s:Header><s:Body>%s</s:Body></s:Envelope>";

std::string envelope(const std::string &body) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, kEnvelope, body.c_str());
    return buf;
}

class Discovery : public testing::Test {
  protected:
    void SetUp() override {
        asked = 0;
        onvifd_set_request_hook(vidcore);
        onvifd_discovery_set_clock(test_clock);
        onvifd_run = 1;
        udp_ = onvifd_discovery_bind("127.0.0.1", 0);
        ASSERT_NE(udp_, nullptr);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(udp_->master, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        udp_->recv_timeout = 5; // a datagram sent is there long before
    }
    void TearDown() override {
        for (int fd : senders_)
            close(fd);
        if (udp_)
            soap_free(udp_);
        onvifd_discovery_set_clock(nullptr);
        onvifd_set_request_hook(nullptr);
    }
    // A socket sending from this loopback address.
    int sender(const char *addr) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, addr, &a.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << addr;
        senders_.push_back(fd);
        return fd;
    }
    // Sends one datagram from fd, serves it; what the server did, and the
    // answer that came back ("" when none).
    int exchange(int fd, const std::string &msg, std::string *answer) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
                  static_cast<ssize_t>(msg.size()));
        int what = onvifd_discovery_serve(udp_);
        // Loopback delivers within the server's send: an answer is queued
        // by now or there is none.
        char buf[16384];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        answer->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        return what;
    }

    struct soap *udp_ = nullptr;
    int port_ = 0;
    std::vector<int> senders_;
};

// Every operation the bindings know would run if dispatched: none does
// here, and nothing but a Probe gets an answer (a fault included).
TEST_F(Discovery, OnlyAProbeIsAnswered) {
    clock_ms = 1000000;
    int fd = sender("127.0.0.11");
    const std::string rows[] = {
        envelope("<tds:SetHostname><tds:Name>pwned</tds:Name></tds:SetHostname>"),
        envelope("<tds:SystemReboot/>"),
        envelope("<tds:GetDeviceInformation/>"),
        envelope("<tds:SetSystemFactoryDefault><tds:FactoryDefault>Hard</tds:FactoryDefault></tds:SetSystemFactoryDefault>"),
        envelope("<d:Hello><a:EndpointReference><a:Address>urn:x</a:Address></a:EndpointReference></d:Hello>"),
        envelope("<d:ProbeMatches/>"),
        envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value></s:Code></s:Fault>"),
        envelope("<tds:NoSuchOperation/>"),
        envelope(""),
        "<not xml",
        "",
    };
    for (const std::string &msg : rows) {
        SCOPED_TRACE(msg);
        std::string answer;
        EXPECT_NE(exchange(fd, msg, &answer), ONVIFD_DISCOVERY_PROBE);
        EXPECT_EQ(answer, "");
    }
    EXPECT_EQ(asked, 0) << "vidcore asked for a datagram that is no Probe";

    std::string answer;
    EXPECT_EQ(exchange(fd, envelope("<d:Probe/>"), &answer), ONVIFD_DISCOVERY_PROBE);
    EXPECT_NE(answer.find("ProbeMatches"), std::string::npos) << answer;
    EXPECT_NE(answer.find("name/cam"), std::string::npos) << answer;
    EXPECT_EQ(asked, 1);
}

// A sender's Probes beyond its share are dropped before vidcore hears of
// them; another sender keeps its own share; the share comes back with time.
TEST_F(Discovery, AProbeFloodIsCutPerSenderBeforeVidcore) {
    clock_ms = 2000000;
    const std::string probe = envelope("<d:Probe/>");
    auto flood = [&](int fd, int n) {
        int answered = 0;
        for (int i = 0; i < n; i++) {
            std::string answer;
            int what = exchange(fd, probe, &answer);
            EXPECT_EQ(what == ONVIFD_DISCOVERY_PROBE, !answer.empty()) << answer;
            answered += answer.empty() ? 0 : 1;
        }
        return answered;
    };
    int a = sender("127.0.0.21"), b = sender("127.0.0.22");
    const int share = flood(a, 30);
    EXPECT_GT(share, 0);
    EXPECT_LT(share, 30);
    EXPECT_EQ(asked, share) << "vidcore is asked for answered Probes only";
    EXPECT_EQ(flood(a, 5), 0);
    EXPECT_EQ(flood(b, 30), share) << "another sender's own share";
    clock_ms += 60000;
    EXPECT_EQ(flood(a, 30), share) << "back after a quiet minute";
    EXPECT_EQ(asked, 3 * share);
}

} // namespace
