// The RTMP pusher in process: its feed, its slots against nginx, stunnel
// in front of it for rtmps, and servers that stall or talk nonsense.
#include "push.h"
#include "ringbuf.h"
#include "rtmp_session.h"
#include "rtmp_test.h"

#include "log.h"
#include "media.h"
#include "test_root.h"

#include "nginx_rtmp.h"
#include "ports.h"
#include "tls_front.h"

extern "C" {
#include <librtmp/amf.h>
#include <librtmp/rtmp.h>
}

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const Json kVenc = Json::parse(R"({"codec":{"selected_id":0},"profile":{"selected_id":1},
  "ratecontrol":{"selected_id":0},"bitrate":2048000,"width":1280,"height":720,"framerate":30,"gop":30,
  "MaxQP":51,"MinQP":10,"keyinterval":30,"keyMinQP":10,"QPlevel":1})");
const Json kAudio = Json::parse(R"({"codec":{"selected_id":0},"bitrate":{"selected_id":0,"bitrate_list":[128000]},
  "sample_rate":{"selected_id":0,"sample_rate_list":[48000]},"bit_width":16,"channel":2,"volume":80})");

Json entry(int index, const std::string &url, const std::string &key) {
    return Json{{"switch", 1}, {"index", index}, {"protocol", "RTMP"}, {"url", url}, {"service", ""}, {"key", key}};
}

bool wait_for(const std::function<bool()> &cond, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::mutex g_seen_mu;
std::vector<int32_t> g_seen; // seq of every dispatched record

void record_hook(const es_data_packet *p) {
    std::lock_guard<std::mutex> lk(g_seen_mu);
    g_seen.push_back(p->seq);
}

std::vector<int32_t> seen() {
    std::lock_guard<std::mutex> lk(g_seen_mu);
    return g_seen;
}

// A loopback server that accepts and then stays silent or answers garbage.
class BadServer {
  public:
    explicit BadServer(bool garbage) : garbage_(garbage) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        listen(fd_, 4);
        thr_ = std::thread([this] {
            for (;;) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                if (garbage_) {
                    char junk[4096];
                    for (size_t i = 0; i < sizeof junk; ++i)
                        junk[i] = char(i * 7 + 3);
                    if (send(c, junk, sizeof junk, MSG_NOSIGNAL) < 0) {
                    }
                }
                conns_.push_back(c);
            }
        });
    }
    ~BadServer() {
        shutdown(fd_, SHUT_RDWR);
        thr_.join();
        close(fd_);
        for (int c : conns_)
            close(c);
    }
    int port() const { return port_; }

  private:
    bool garbage_;
    int fd_ = -1, port_ = 0;
    std::thread thr_;
    std::vector<int> conns_;
};

// The value of name=value in a login's "?...&name=value" text.
std::string login_param(const std::string &text, const std::string &name) {
    const size_t at = text.find("&" + name + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 2, end = text.find('&', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string md5_base64(const std::string &text) {
    unsigned char digest[16];
    gnutls_hash_fast(GNUTLS_DIG_MD5, text.data(), text.size(), digest);
    gnutls_datum_t in{digest, sizeof digest}, out{};
    gnutls_base64_encode2(&in, &out);
    std::string b64(reinterpret_cast<const char *>(out.data), out.size);
    gnutls_free(out.data);
    return b64;
}

// An RTMP server that wants the publisher login the way some servers ask
// for it: a connect without the user is refused with "authmod=adobe", a
// connect that names the user is answered with a challenge, and one whose
// answer to the challenge holds for the password is let in and may
// publish; a wrong answer is refused as a failed login. The pusher meets
// each refusal by connecting again. A nagging server answers every connect
// that names the user with a new challenge. Built on librtmp's server
// side; it keeps every command it received, with the texts it carried.
class LoginServer {
  public:
    explicit LoginServer(std::string password = "pa55word", bool nagging = false)
        : password_(std::move(password)), nagging_(nagging) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        listen(fd_, 8);
        acceptor_ = std::thread([this] {
            for (;;) {
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::lock_guard<std::mutex> lk(mu_);
                conns_.push_back(c);
                served_.emplace_back([this, c] { serve(c); });
            }
        });
    }
    ~LoginServer() {
        shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        close(fd_);
        for (int c : conns_)
            shutdown(c, SHUT_RDWR);
        for (std::thread &t : served_)
            t.join();
        for (int c : conns_)
            close(c);
    }
    int port() const { return port_; }
    // One line per command: its name and the texts it carried.
    std::string seen() const {
        std::lock_guard<std::mutex> lk(mu_);
        return seen_;
    }
    // The stream name of the publish it accepted, empty before.
    std::string published() const {
        std::lock_guard<std::mutex> lk(mu_);
        return published_;
    }

  private:
    static AVal av(const std::string &s) { return AVal{const_cast<char *>(s.data()), int(s.size())}; }

    // Every text of an AMF object, nested objects included.
    static void texts(AMFObject *o, std::ostringstream &out) {
        for (int i = 0; i < AMF_CountProp(o); ++i) {
            AMFObjectProperty *p = AMF_GetProp(o, nullptr, i);
            if (p->p_name.av_len)
                out << ' ' << std::string(p->p_name.av_val, size_t(p->p_name.av_len)) << '=';
            if (p->p_type == AMF_STRING || p->p_type == AMF_LONG_STRING)
                out << ' ' << std::string(p->p_vu.p_aval.av_val, size_t(p->p_vu.p_aval.av_len));
            else if (p->p_type == AMF_OBJECT || p->p_type == AMF_ECMA_ARRAY)
                texts(&p->p_vu.p_object, out);
        }
    }

    // Sends an invoke: name, transaction, then what fill writes.
    template <class F> static void invoke(RTMP *r, const char *name, double txn, int stream, F fill) {
        char buf[2048];
        RTMPPacket pkt{};
        pkt.m_nChannel = 3;
        pkt.m_headerType = RTMP_PACKET_SIZE_LARGE;
        pkt.m_packetType = RTMP_PACKET_TYPE_INVOKE;
        pkt.m_nInfoField2 = stream;
        pkt.m_body = buf + RTMP_MAX_HEADER_SIZE;
        char *end = buf + sizeof buf;
        const std::string text = name;
        const AVal n = av(text);
        char *p = AMF_EncodeString(pkt.m_body, end, &n);
        p = AMF_EncodeNumber(p, end, txn);
        p = fill(p, end);
        pkt.m_nBodySize = uint32_t(p - pkt.m_body);
        RTMP_SendPacket(r, &pkt, 0);
    }
    // An AMF object of text members.
    static char *object(char *p, char *end, const std::vector<std::pair<std::string, std::string>> &members) {
        *p++ = AMF_OBJECT;
        for (const auto &m : members) {
            const AVal k = av(m.first), v = av(m.second);
            p = AMF_EncodeNamedString(p, end, &k, &v);
        }
        *p++ = 0;
        *p++ = 0;
        *p++ = AMF_OBJECT_END;
        return p;
    }
    static char *null(char *p) {
        *p++ = AMF_NULL;
        return p;
    }

    void command(RTMP *r, const RTMPPacket &pkt) {
        AMFObject obj;
        if (AMF_Decode(&obj, pkt.m_body, int(pkt.m_nBodySize), 0) < 0)
            return;
        AVal method{};
        AMFProp_GetString(AMF_GetProp(&obj, nullptr, 0), &method);
        const std::string name(method.av_val ? method.av_val : "", size_t(method.av_len));
        const double txn = AMFProp_GetNumber(AMF_GetProp(&obj, nullptr, 1));
        std::ostringstream line;
        line << name;
        texts(&obj, line);
        {
            std::lock_guard<std::mutex> lk(mu_);
            seen_ += line.str() + "\n";
        }
        if (name == "connect") {
            AMFObject cmd;
            AMFProp_GetObject(AMF_GetProp(&obj, nullptr, 2), &cmd);
            const std::string app_key = "app";
            const AVal app_name = av(app_key);
            AVal app{};
            AMFProp_GetString(AMF_GetProp(&cmd, &app_name, -1), &app);
            const std::string a(app.av_val ? app.av_val : "", size_t(app.av_len));
            // response = base64(md5(base64(md5(user salt password)) opaque challenge)), with the
            // salt "c2FsdA", the opaque "b3Bh" and the client's challenge.
            const std::string expected =
                md5_base64(md5_base64("publisher" + std::string("c2FsdA") + password_) + "b3Bh" +
                           login_param(a, "challenge"));
            if (!nagging_ && a.find("response=") != std::string::npos && login_param(a, "response") == expected &&
                login_param(a, "opaque") == "b3Bh") {
                invoke(r, "_result", txn, 0, [](char *p, char *end) {
                    p = object(p, end, {{"fmsVer", "FMS/3,5,7,7009"}});
                    return object(p, end, {{"level", "status"}, {"code", "NetConnection.Connect.Success"},
                                           {"description", "Connection succeeded."}});
                });
            } else {
                const std::string why =
                    a.find("response=") != std::string::npos && !nagging_
                        ? "[ AccessManager.Reject ] : [ authmod=adobe ] : ?reason=authfailed&opaque=b3Bh"
                    : a.find("user=") != std::string::npos
                        ? "[ AccessManager.Reject ] : [ authmod=adobe ] : "
                          "?reason=needauth&user=publisher&salt=c2FsdA&challenge=Y2hhbA&opaque=b3Bh"
                        : "[ AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ] : ";
                invoke(r, "_error", txn, 0, [&](char *p, char *end) {
                    p = null(p);
                    return object(p, end, {{"level", "error"}, {"code", "NetConnection.Connect.Rejected"},
                                           {"description", why}});
                });
            }
        } else if (name == "createStream") {
            invoke(r, "_result", txn, 0, [](char *p, char *end) { return AMF_EncodeNumber(null(p), end, 1); });
        } else if (name == "publish") {
            AVal stream{};
            AMFProp_GetString(AMF_GetProp(&obj, nullptr, 3), &stream);
            {
                std::lock_guard<std::mutex> lk(mu_);
                published_.assign(stream.av_val ? stream.av_val : "", size_t(stream.av_len));
            }
            invoke(r, "onStatus", 0, int(pkt.m_nInfoField2), [](char *p, char *end) {
                return object(null(p), end, {{"level", "status"}, {"code", "NetStream.Publish.Start"},
                                             {"description", "Start publishing"}});
            });
        }
        AMF_Reset(&obj);
    }

    void serve(int fd) {
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        RTMP *r = RTMP_Alloc();
        RTMP_Init(r);
        r->m_sb.sb_socket = fd;
        RTMPPacket pkt{};
        if (RTMP_Serve(r)) {
            while (RTMP_IsConnected(r) && RTMP_ReadPacket(r, &pkt)) {
                if (!RTMPPacket_IsReady(&pkt))
                    continue;
                if (pkt.m_packetType == RTMP_PACKET_TYPE_CHUNK_SIZE && pkt.m_nBodySize >= 4)
                    r->m_inChunkSize = int(AMF_DecodeInt32(pkt.m_body));
                else if (pkt.m_packetType == RTMP_PACKET_TYPE_INVOKE)
                    command(r, pkt);
                RTMPPacket_Free(&pkt);
            }
        }
        RTMPPacket_Free(&pkt);
        r->m_sb.sb_socket = -1; // the destructor closes it; librtmp frees the rest
        RTMP_Close(r);
        RTMP_Free(r);
    }

    const std::string password_;
    const bool nagging_;
    int fd_ = -1, port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<int> conns_;
    std::vector<std::thread> served_;
    std::string seen_, published_;
};

class RtmpModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        signal(SIGPIPE, SIG_IGN); // as the daemon: librtmp writes with send()
        root_ = new TestRoot;
        mkdir((root_->path() + "/sys/class").c_str(), 0755);
        mkdir((root_->path() + "/sys/class/net").c_str(), 0755);
        mkdir((root_->path() + "/sys/class/net/eth0").c_str(), 0755);
        mkdir((root_->path() + "/etc/ssl").c_str(), 0755);
        mkdir((root_->path() + "/etc/ssl/certs").c_str(), 0755);
        set_link("up");
        log_set_save(1);
        rtmp_test_set_pauses(100, 100);
        rtmp_test_set_record_hook(record_hook);
        nginx_ = new e2e::NginxRtmp;
        ASSERT_TRUE(nginx_->start(root_->path() + "/nginx"));
    }
    static void TearDownTestSuite() {
        rtmp_pusher_exit();
        rtmp_test_set_record_hook(nullptr);
        delete nginx_;
        log_set_save(0);
        delete root_;
    }
    static void set_link(const char *state) {
        std::ofstream(root_->path() + "/sys/class/net/eth0/operstate") << state << "\n";
    }
    // The test certificates, made once, and their CA as the host root's bundle.
    static std::string tls_dir() {
        const std::string dir = root_->path() + "/tls";
        if (access((dir + "/self.pem").c_str(), F_OK) != 0) {
            mkdir(dir.c_str(), 0755);
            EXPECT_TRUE(e2e::make_test_certs(dir));
            std::ifstream ca(dir + "/ca.pem");
            std::ofstream(root_->path() + "/etc/ssl/certs/ca-certificates.crt") << ca.rdbuf();
        }
        return dir;
    }
    static es_data_packet packet(int chn, int type, int32_t seq, uint8_t *data, int32_t len) {
        es_data_packet p{};
        p.chn = chn;
        p.type = type;
        p.seq = seq;
        p.data[0] = data;
        p.len[0] = len;
        return p;
    }
    static TestRoot *root_;
    static e2e::NginxRtmp *nginx_;
};

TestRoot *RtmpModule::root_ = nullptr;
e2e::NginxRtmp *RtmpModule::nginx_ = nullptr;

TEST_F(RtmpModule, FeedTakesMainStreamRecordsWhileTheLinkIsUp) {
    uint8_t payload[16] = {0, 0, 0, 1, 0x41};
    es_data_packet main_frame = packet(0, ES_TYPE_H264, 1, payload, sizeof payload);
    EXPECT_EQ(rtmp_pusher_data_feed(&main_frame), -1); // not started
    rtmp_pusher_start();
    ASSERT_NE(rtmp_test_ring(), nullptr);
    {
        std::lock_guard<std::mutex> lk(g_seen_mu);
        g_seen.clear();
    }

    es_data_packet sub = packet(1, ES_TYPE_H264, 2, payload, sizeof payload);
    es_data_packet empty = packet(0, ES_TYPE_H264, 3, payload, 0);
    EXPECT_EQ(rtmp_pusher_data_feed(&sub), 0);
    EXPECT_EQ(rtmp_pusher_data_feed(&empty), 1);
    // Records the sender must skip: no longer than the header.
    uint8_t raw[sizeof(es_data_packet)] = {};
    ASSERT_GT(ringbuf_write(rtmp_test_ring(), raw, 50), 0);
    ASSERT_GT(ringbuf_write(rtmp_test_ring(), raw, sizeof raw), 0);
    EXPECT_EQ(rtmp_pusher_data_feed(&main_frame), 1);
    ASSERT_TRUE(wait_for([] { return !seen().empty(); }, 5000));
    EXPECT_EQ(seen(), std::vector<int32_t>{1});

    set_link("down");
    ASSERT_TRUE(wait_for([&] { return rtmp_pusher_data_feed(&main_frame) == -1; }, 5000));
    EXPECT_NE(log_buffer_snapshot().find("No network cable skipped monitoring \n"), std::string::npos);
    set_link("up");
    ASSERT_TRUE(wait_for([&] { return rtmp_pusher_data_feed(&main_frame) == 1; }, 5000));
}

TEST_F(RtmpModule, CreateAndCloseRules) {
    rtmp_pusher_start();
    const std::string secret = "SeCrEtKey";
    for (const char *bad : {"rtmp://127.0.0.1/live/a b", "http://127.0.0.1/live", "", "rtmp:/x/y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rtmp_pusher_create_stream(Json{{"index", 5}, {"url", bad}}, kVenc, kAudio), 8);
    }
    // A present key of another type is the JSON library's error; nothing changes.
    EXPECT_THROW(rtmp_pusher_create_stream(Json{{"index", 5}, {"url", nginx_->url()}, {"key", 3}}, kVenc, kAudio),
                 std::exception);

    EXPECT_EQ(rtmp_pusher_close_stream(entry(9, nginx_->url(), "x")), 0); // no slot holds it
    ASSERT_EQ(rtmp_pusher_create_stream(entry(1, nginx_->url(), secret), kVenc, kAudio), 1);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(1) == RTMP_STATUS_PUBLISHING; }, 15000));
    EXPECT_EQ(rtmp_pusher_get_status_by_url((nginx_->url() + "/" + secret).c_str()), RTMP_STATUS_PUBLISHING);
    EXPECT_EQ(rtmp_test_slot(0)->index, 1);

    // The same index again: its slot is closed and taken anew.
    ASSERT_EQ(rtmp_pusher_create_stream(entry(1, nginx_->url(), secret + "2"), kVenc, kAudio), 1);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(1) == RTMP_STATUS_PUBLISHING; }, 15000));
    EXPECT_EQ(rtmp_test_slot(0)->index, 1);
    EXPECT_EQ(rtmp_test_slot(1)->index, 0);

    ASSERT_EQ(rtmp_pusher_create_stream(entry(2, nginx_->url(), "two"), kVenc, kAudio), 1);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(2) == RTMP_STATUS_PUBLISHING; }, 15000));
    EXPECT_EQ(rtmp_pusher_create_stream(entry(3, nginx_->url(), "three"), kVenc, kAudio), 7);
    EXPECT_EQ(rtmp_pusher_get_status(3), RTMP_STATUS_FREE);

    EXPECT_EQ(rtmp_pusher_close_stream(entry(2, nginx_->url(), "two")), 0);
    EXPECT_EQ(rtmp_pusher_get_status(2), RTMP_STATUS_FREE);
    EXPECT_EQ(rtmp_pusher_get_bandwidth(2), 0.0);

    // A close while the connection attempt still runs (a server that never
    // answers the handshake) is refused; the attempt fails within the link
    // time-out.
    BadServer silent(false);
    Json stalled = entry(4, "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live", secret);
    ASSERT_EQ(rtmp_pusher_create_stream(stalled, kVenc, kAudio), 1);
    EXPECT_EQ(rtmp_pusher_close_stream(stalled), -2);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(4) == RTMP_STATUS_FAILED; }, 20000));
    // The slot shows the failure a moment before the attempt has ended.
    EXPECT_TRUE(wait_for([&] { return rtmp_pusher_close_stream(stalled) == 0; }, 5000));

    EXPECT_EQ(rtmp_pusher_close_stream(entry(1, nginx_->url(), secret + "2")), 0);
    EXPECT_EQ(log_buffer_snapshot().find(secret), std::string::npos);
    EXPECT_NE(log_buffer_snapshot().find("Address of the pushing stream: [" + nginx_->url() + "/****]"),
              std::string::npos);
}

TEST_F(RtmpModule, GarbageInTheHandshakeFailsTheAttempt) {
    rtmp_pusher_start();
    BadServer garbage(true);
    Json e = entry(6, "rtmp://127.0.0.1:" + std::to_string(garbage.port()) + "/live", "g");
    ASSERT_EQ(rtmp_pusher_create_stream(e, kVenc, kAudio), 1);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(6) == RTMP_STATUS_FAILED; }, 20000));
    // The slot shows the failure a moment before the attempt has ended.
    EXPECT_TRUE(wait_for([&] { return rtmp_pusher_close_stream(e) == 0; }, 5000));
}

// With nothing listening every attempt fails: after ten the slot shows 3
// and is left alone.
TEST_F(RtmpModule, GivesUpAfterTenReconnectionAttempts) {
    rtmp_pusher_start();
    Json e = entry(7, "rtmp://127.0.0.1:" + std::to_string(e2e::free_port()) + "/live", "k");
    ASSERT_EQ(rtmp_pusher_create_stream(e, kVenc, kAudio), 1);
    RTMPPushStream *s = rtmp_test_slot(0)->index == 7 ? rtmp_test_slot(0) : rtmp_test_slot(1);
    // The state first: polling the log while the monitor is still logging
    // could make it skip a line (the log buffer is best effort).
    ASSERT_TRUE(wait_for([&] { return s->state == RTMP_SLOT_GIVEN_UP; }, 60000));
    const std::string line = "A total of reconnection [10], failure [10], success [0] \n";
    EXPECT_TRUE(wait_for([&] { return log_buffer_snapshot().find(line) != std::string::npos; }, 5000));
    EXPECT_EQ(rtmp_pusher_get_status(7), RTMP_STATUS_FAILED);
    EXPECT_EQ(rtmp_pusher_close_stream(e), 0);
}

// The link going down and up again: the feed refuses meanwhile, and the
// publishing slot is connected anew.
TEST_F(RtmpModule, LinkBackReconnects) {
    rtmp_pusher_start();
    ASSERT_EQ(rtmp_pusher_create_stream(entry(8, nginx_->url(), "linked"), kVenc, kAudio), 1);
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(8) == RTMP_STATUS_PUBLISHING; }, 15000));
    // Counted by the monitor: the log buffer is best effort and may miss a line.
    const int before = rtmp_test_reconnections(8);
    ASSERT_GE(before, 0);
    set_link("down");
    es_data_packet p{};
    ASSERT_TRUE(wait_for([&] { return rtmp_pusher_data_feed(&p) == -1; }, 5000));
    set_link("up");
    ASSERT_TRUE(wait_for([&] { return rtmp_test_reconnections(8) > before; }, 15000));
    ASSERT_TRUE(wait_for([] { return rtmp_pusher_get_status(8) == RTMP_STATUS_PUBLISHING; }, 15000));
    EXPECT_EQ(rtmp_pusher_close_stream(entry(8, nginx_->url(), "linked")), 0);
}

// rtmps: the server must show a certificate of the host root's CA bundle
// for the URL's host before the stream key is sent.
TEST_F(RtmpModule, RtmpsPublishesOnlyToATrustedServer) {
    rtmp_pusher_start();
    const std::string dir = tls_dir();
    struct Case {
        const char *cert, *key, *stream;
        int status;
    } cases[] = {{"server.pem", "server.key", "trusted", RTMP_STATUS_PUBLISHING},
                 {"self.pem", "self.key", "selfsigned", RTMP_STATUS_FAILED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        e2e::TlsFront tls;
        ASSERT_TRUE(tls.start(dir, dir + "/" + c.cert, dir + "/" + c.key, nginx_->port()));
        Json e = entry(9, "rtmps://127.0.0.1:" + std::to_string(tls.port()) + "/live", c.stream);
        ASSERT_EQ(rtmp_pusher_create_stream(e, kVenc, kAudio), 1);
        ASSERT_TRUE(wait_for([&] { return rtmp_pusher_get_status(9) == c.status; }, 15000));
        if (c.status == RTMP_STATUS_FAILED) {
            RTMPPushStream *s = rtmp_test_slot(0)->index == 9 ? rtmp_test_slot(0) : rtmp_test_slot(1);
            EXPECT_EQ(s->state, RTMP_SLOT_GIVEN_UP); // not retried
            EXPECT_NE(log_buffer_snapshot().find("is not trusted"), std::string::npos);
            EXPECT_EQ(access(nginx_->recorded(c.stream).c_str(), F_OK), -1) << "nothing published";
        }
        // A failed slot shows its failure a moment before the attempt has ended.
        EXPECT_TRUE(wait_for([&] { return rtmp_pusher_close_stream(e) == 0; }, 5000));
    }
    EXPECT_EQ(log_buffer_snapshot().find("selfsigned"), std::string::npos);
}

// A server that wants the publisher login makes librtmp connect again on
// its own, twice: each of those TLS sessions must show a trusted
// certificate before the user name or the stream key goes out on it. With
// a server whose certificate turns self-signed after the first session,
// neither reaches it and the push fails; with one that stays trusted, the
// login goes through and the push publishes.
TEST_F(RtmpModule, RtmpsLoginReconnectionsAreCheckedToo) {
    rtmp_pusher_start();
    const std::string dir = tls_dir();
    struct Case {
        const char *stream;
        bool switching;
        int status;
    } cases[] = {{"loginkey", false, RTMP_STATUS_PUBLISHING}, {"switchedkey", true, RTMP_STATUS_FAILED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        LoginServer server;
        e2e::TlsFront trusted;
        e2e::SwitchingTlsFront switching;
        int port;
        if (c.switching) {
            ASSERT_TRUE(switching.start(dir, dir + "/server.pem", dir + "/server.key", dir + "/self.pem",
                                        dir + "/self.key", server.port()));
            port = switching.port();
        } else {
            ASSERT_TRUE(trusted.start(dir, dir + "/server.pem", dir + "/server.key", server.port()));
            port = trusted.port();
        }
        Json e = entry(10, "rtmps://127.0.0.1:" + std::to_string(port) + "/live", c.stream);
        e["use_authentication"] = 1;
        e["username"] = "publisher";
        e["password"] = "pa55word";
        ASSERT_EQ(rtmp_pusher_create_stream(e, kVenc, kAudio), 1);
        ASSERT_TRUE(wait_for([&] { return rtmp_pusher_get_status(10) == c.status; }, 15000)) << server.seen();
        const std::string seen = server.seen();
        if (c.switching) {
            EXPECT_GE(switching.connections(), 2) << "librtmp connected again";
            EXPECT_NE(seen.find("connect"), std::string::npos) << "the trusted first session";
            EXPECT_EQ(seen.find("publisher"), std::string::npos) << seen;
            EXPECT_EQ(seen.find(c.stream), std::string::npos) << seen;
            EXPECT_EQ(server.published(), "");
            RTMPPushStream *s = rtmp_test_slot(0)->index == 10 ? rtmp_test_slot(0) : rtmp_test_slot(1);
            EXPECT_EQ(s->state, RTMP_SLOT_GIVEN_UP);
            EXPECT_NE(log_buffer_snapshot().find("is not trusted"), std::string::npos);
        } else {
            EXPECT_EQ(server.published(), c.stream) << seen;
            EXPECT_NE(seen.find("response="), std::string::npos) << seen;
        }
        EXPECT_TRUE(wait_for([&] { return rtmp_pusher_close_stream(e) == 0; }, 5000));
    }
    EXPECT_EQ(log_buffer_snapshot().find("pa55word"), std::string::npos);
}

// The publisher login against a server that checks the answer to its
// challenge, one that does not take the password, and one that asks
// again and again: the login takes three connects, and a refused or
// endless one ends the attempt for good after them.
TEST_F(RtmpModule, PublisherLoginAnswersTheChallengeAndEndsWhenRefused) {
    rtmp_pusher_start();
    struct Case {
        const char *stream, *server_password;
        bool nagging;
        int status;
    } cases[] = {{"rightlogin", "pa55word", false, RTMP_STATUS_PUBLISHING},
                 {"wronglogin", "other", false, RTMP_STATUS_FAILED},
                 {"naggedlogin", "pa55word", true, RTMP_STATUS_FAILED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        LoginServer server(c.server_password, c.nagging);
        Json e = entry(11, "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live", c.stream);
        e["use_authentication"] = 1;
        e["username"] = "publisher";
        e["password"] = "pa55word";
        ASSERT_EQ(rtmp_pusher_create_stream(e, kVenc, kAudio), 1);
        ASSERT_TRUE(wait_for([&] { return rtmp_pusher_get_status(11) == c.status; }, 15000)) << server.seen();
        const std::string seen = server.seen();
        int connects = 0;
        std::istringstream lines(seen);
        for (std::string line; std::getline(lines, line);)
            connects += line.rfind("connect ", 0) == 0;
        EXPECT_EQ(connects, 3) << seen;
        if (c.status == RTMP_STATUS_PUBLISHING) {
            EXPECT_EQ(server.published(), c.stream) << seen;
        } else {
            EXPECT_EQ(server.published(), "") << seen;
            RTMPPushStream *s = rtmp_test_slot(0)->index == 11 ? rtmp_test_slot(0) : rtmp_test_slot(1);
            EXPECT_EQ(s->state, RTMP_SLOT_GIVEN_UP);
        }
        EXPECT_TRUE(wait_for([&] { return rtmp_pusher_close_stream(e) == 0; }, 5000));
    }
    EXPECT_EQ(log_buffer_snapshot().find("pa55word"), std::string::npos);
}

TEST(RtmpLink, PublisherLoginAndLinkFieldsFromTheEntry) {
    RtmpSlotConfig c;
    c.url = "rtmp://127.0.0.1:1935/live/key";
    c.key = "key";
    c.use_authentication = true;
    c.username = "pub";
    c.password = "p@ss";
    RtmpLink l = rtmp_link_setup(c, "shown");
    ASSERT_NE(l.r, nullptr);
    EXPECT_EQ(std::string(l.r->Link.pubUser.av_val, size_t(l.r->Link.pubUser.av_len)), "pub");
    EXPECT_EQ(std::string(l.r->Link.pubPasswd.av_val, size_t(l.r->Link.pubPasswd.av_len)), "p@ss");
    EXPECT_EQ(std::string(l.r->Link.flashVer.av_val, size_t(l.r->Link.flashVer.av_len)),
              "FMLE/3.0 (compatible; FMSc/1.0)");
    EXPECT_EQ(l.r->Link.timeout, 5);
    EXPECT_EQ(std::string(l.r->Link.playpath.av_val, size_t(l.r->Link.playpath.av_len)), "key");
    rtmp_link_free(l);

    c.use_authentication = false;
    l = rtmp_link_setup(c, "shown");
    ASSERT_NE(l.r, nullptr);
    EXPECT_EQ(l.r->Link.pubUser.av_len, 0);
    EXPECT_EQ(l.r->Link.pubPasswd.av_len, 0);
    rtmp_link_free(l);
}

} // namespace
