// The /osd notification server on its fixed port 9460, in the program's
// private network namespace: curl as vidcore's sender, a peer namespace as
// a host on the LAN, and the dispatcher fed mutated bodies directly.
#include "com_monitor.h"
#include "root.h"

#include "kit.h"
#include "lan_crowd.h"
#include "local_request.h"
#include "netns.h"
#include "test_main.h"
#include "time_scale.h"

#include "hostroot.h"
#include "utils.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// What the GUI thread receives: "signal:value" in order, as queued calls.
class Recorder : public QObject {
  public:
    // Wires each signal in the ways the tests compare: signals with a number are stored as
    // "name:value", the two without one as the bare name. Nothing reaches the list until take()
    // lets the event loop run.
    explicit Recorder(Com_Monitor *m) {
        // Queued delivery runs the lambdas in the recorder's own thread, the one that calls
        // take(). The list therefore needs no lock although the emissions come from server
        // workers.
        auto q = Qt::QueuedConnection;
        // Called with a signal's name, this returns the slot for it: rec("Volume_signal") followed
        // by an emission of 5 stores "Volume_signal:5". The inner lambda keeps only the pointer to
        // the name, which is enough because the callers pass string literals.
        auto rec = [this](const char *name) { return [this, name](int v) { seen.push_back(std::string(name) + ":" + std::to_string(v)); }; };
        connect(m, &Com_Monitor::server_instruction, this, rec("server_instruction"), q);
        connect(m, &Com_Monitor::bt_server_instruction, this, rec("bt_server_instruction"), q);
        connect(m, &Com_Monitor::upgrade_server_instruction, this, rec("upgrade_server_instruction"), q);
        connect(m, &Com_Monitor::shutdownStatus, this, rec("shutdownStatus"), q);
        connect(m, &Com_Monitor::TempWarningStatus, this, rec("TempWarningStatus"), q);
        connect(m, &Com_Monitor::factory_signal, this, rec("factory_signal"), q);
        connect(m, &Com_Monitor::gforce_imgflip_signal, this, rec("gforce_imgflip_signal"), q);
        connect(m, &Com_Monitor::Key_value_signal, this, rec("Key_value_signal"), q);
        connect(m, &Com_Monitor::Volume_signal, this, rec("Volume_signal"), q);
        connect(m, &Com_Monitor::hdmi_out_hint_close, this, [this] { seen.push_back("hdmi_out_hint_close"); }, q);
        connect(m, &Com_Monitor::shard_memory_signal, this, [this] { seen.push_back("shard_memory_signal"); }, q);
    }
    // The emissions so far: a worker emits before it answers, so once the
    // client has its answer the calls are queued and one pass delivers them.
    std::vector<std::string> take() {
        // The queued calls have to run before the swap, or emissions already made would show up in
        // the next take(). Swapping empties the list, so a result holds only what came since the
        // previous call.
        QCoreApplication::processEvents();
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    std::vector<std::string> seen;
};

// The code stays 0 when no status line could be read, a value no expectation in these tests
// accepts, so a request without an answer shows up as a wrong code.
struct Reply {
    int code = 0;
    std::string headers, body;
};

// Splits the text of "curl -i" at the first blank line: the head goes before it, the body after.
// Without a blank line the whole text counts as head and the body is empty.
Reply parse_curl_i(const std::string &out) {
    Reply r;
    size_t split = out.find("\r\n\r\n");
    r.headers = out.substr(0, split);
    r.body = split == std::string::npos ? "" : out.substr(split + 4);
    // In "HTTP/1.1 200 OK" the version and its space take nine characters, so the code starts at
    // offset 9 and atoi stops at the space behind it. The length check keeps that offset inside
    // the string when curl printed nothing or too little.
    if (r.headers.size() > 12)
        r.code = atoi(r.headers.c_str() + 9);
    return r;
}

// Sends one request and waits for its answer. An empty body makes it a GET, any other a POST; with
// `from` set, curl runs inside that peer namespace and so reaches the server as another host.
Reply curl(const std::string &path_query, const std::string &body, const std::string &host = "127.0.0.1",
           const e2e::PeerNamespace *from = nullptr) {
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "10"};
    if (!body.empty()) {
        // The body goes out byte for byte, with curl's default form content type and not as JSON,
        // so the dispatcher has to work from the body itself. curl would read a body starting with
        // "@" as a file name; the ones used here do not start so.
        argv.push_back("--data-binary");
        argv.push_back(body);
    }
    argv.push_back("http://" + host + ":9460" + path_query);
    std::string out;
    // The outcome of the run is not looked at here: if curl gets no answer there is no head to
    // parse, and the caller sees code 0.
    e2e::run_program(from ? from->inside(argv) : argv, &out);
    return parse_curl_i(out);
}

// Both replies are compared as exact text, so key order and spacing count as well as the values.
const char kOk[] = R"({"rsp":"succeed","status":"00000"})";
// In a raw string the backslashes are literal characters: the reply on the wire carries them as
// JSON escapes around the quoted example.
const char kNeedParams[] = R"({"rsp":"need params !!! example: {\"group\":\"all\"}","status":"00003"})";

// Gives each test its own root, server and recorder, so no emission or file carries over from one
// test to the next.
class NotificationServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The port is fixed, so without a private network the server could meet another holder of
        // it. A skip here leaves the pointers null, and the test body does not run.
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        // The folder and its page are in place before the monitor is constructed, so they exist
        // whenever it first looks for them.
        const std::string www = fs_path("/mnt/apps/www");
        ASSERT_EQ(system(("mkdir -p '" + www + "'").c_str()), 0);
        ASSERT_EQ(write_file_atomic(www + "/hello.txt", "hello from www\n"), 0);
        // A page is there for anyone; the atomic writer keeps files for
        // their owner, and the folder withholds those.
        ASSERT_EQ(chmod((www + "/hello.txt").c_str(), 0644), 0);
        monitor_ = std::make_unique<Com_Monitor>();
        recorder_ = std::make_unique<Recorder>(monitor_.get());
        // A request sent before the server listens would be refused and read as code 0, hence the
        // wait before any test body starts.
        ASSERT_TRUE(e2e::poll_until([this] { return monitor_->listening(); }, e2e::scaled_ms(5000), 5));
    }
    // Members are destroyed in reverse order: the recorder first, then the monitor, and the root
    // last, so the server is gone before the file tree it serves from.
    ui::Root root_;
    std::unique_ptr<Com_Monitor> monitor_;
    std::unique_ptr<Recorder> recorder_;
};

// Runs a table of requests against one server, checking for each the status code, the reply and
// the exact signals emitted. An empty `emitted` is a check too: that request must cause no signal
// at all.
TEST_F(NotificationServerTest, EachOptEmitsItsSignalAndBadRequestsEmitNothing) {
    struct Case {
        const char *query;
        std::string body;
        int code;
        std::string reply; // "" for no check of the body
        std::vector<std::string> emitted;
    };
    // Valid apart from its size: if it reached the dispatcher it would emit key 1, so the empty
    // emission list in its row shows that it was stopped earlier.
    const std::string big = R"({"group":"osd","opt":"set_key","data":{"key":1},"pad":")" + std::string(70000, 'x') + "\"}";
    // Some rows fix the conversions. Fragment 3 of 4 gives 75; 5 of 4 would be 125 and is held to
    // 100; a count of 0 or below emits nothing. A warning flag of 2.9 is cut to 2, and true
    // becomes 1. The shutdown flag is read beside "opt", not inside "data": missing there it
    // counts as 1, while a missing warning flag counts as 0.
    const Case cases[] = {
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":103}})", 200, kOk, {"Key_value_signal:103"}},
        {"/osd?option=getinfo", R"({"group":"osd","opt":"Volume_show","data":{"Volume_show_time":5}})", 200, kOk, {"Volume_signal:5"}},
        {"/osd?option=setinfo", R"({"group":"app","opt":"set_app_connection_status","data":{"connect_status":1}})", 200, kOk, {"server_instruction:1"}},
        {"/osd?option=setinfo", R"({"group":"app","opt":"set_app_connection_status","data":{}})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"app","opt":"set_key","data":{"key":3}})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_Bluetooth_connection_status","data":{"status":true}})", 200, kOk, {"bt_server_instruction:1"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":4,"fragment_index":3}})", 200, kOk, {"upgrade_server_instruction:75"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":4,"fragment_index":5}})", 200, kOk, {"upgrade_server_instruction:100"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":4}})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":0,"fragment_index":0}})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":-2,"fragment_index":1}})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_shutdown"})", 200, kOk, {"shutdownStatus:1"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_shutdown","data":{"shutdown_flag":0}})", 200, kOk, {"shutdownStatus:1"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_shutdown","shutdown_flag":0})", 200, kOk, {"shutdownStatus:0"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_temp_warning"})", 200, kOk, {"TempWarningStatus:0"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_temp_warning","warning_flag":2.9})", 200, kOk, {"TempWarningStatus:2"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"hdmi_out_hint_close"})", 200, kOk, {"hdmi_out_hint_close"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"shared_memory_init"})", 200, kOk, {"shard_memory_signal"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"enable_factory_mode","data":{"flag":1}})", 200, kOk, {"factory_signal:1"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"gforce_imgflip","gforce_imgflip":1})", 200, kOk, {"gforce_imgflip_signal:1"}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"no_such_opt"})", 200, kOk, {}},
        {"/osd?option=setinfo", R"({"group":"all"})", 200, kOk, {}},
        // No group: "00003".
        {"/osd?option=getinfo", R"({"opt":"set_key","data":{"key":1}})", 200, kNeedParams, {}},
        {"/osd?option=getinfo", R"({"group":{},"opt":"set_key","data":{"key":1}})", 200, kNeedParams, {}},
        {"/osd?option=getinfo", R"({"group":null})", 200, kNeedParams, {}},
        // No or another option: 400.
        {"/osd", R"({"group":"osd","opt":"set_key","data":{"key":1}})", 400, "request not supported!", {}},
        {"/osd?option=control", R"({"group":"osd","opt":"set_key","data":{"key":1}})", 400, "request not supported!", {}},
        // Bodies the dispatcher cannot read: 500.
        {"/osd?option=setinfo", "not json", 500, "", {}},
        // Nested deeper than any notification: refused as malformed.
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":)" + std::string(4000, '[') +
                                    std::string(4000, ']') + "}}",
         500, "", {}},
        {"/osd?option=setinfo", R"({"group":5,"opt":"set_key","data":{"key":1}})", 500, "", {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":["set_key"],"data":{"key":1}})", 500, "", {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{}})", 500, "", {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":"103"}})", 500, "", {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":7})", 500, "", {}},
        {"/osd?option=setinfo", R"({"group":"osd","opt":"Volume_show"})", 500, "", {}},
        // Too large: refused before the dispatcher sees it.
        {"/osd?option=setinfo", big, 413, "", {}},
    };
    for (const Case &c : cases) {
        // Names the request in a failure message; the cut at 100 characters keeps the oversized
        // and the deeply nested body from filling the log.
        SCOPED_TRACE(std::string(c.query) + " " + c.body.substr(0, 100));
        const Reply r = curl(c.query, c.body);
        EXPECT_EQ(r.code, c.code) << r.headers;
        if (!c.reply.empty()) {
            EXPECT_EQ(r.body, c.reply);
        }
        if (c.code == 200 || c.code == 400) {
            EXPECT_NE(r.headers.find("Content-Type: application/json"), std::string::npos) << r.headers;
        }
        // httplib adds this header when a handler throws, so its presence shows that the 500 came
        // from an exception raised while handling the body.
        if (c.code == 500) {
            EXPECT_NE(r.headers.find("EXCEPTION_WHAT: "), std::string::npos) << r.headers;
        }
        // Taken once per row, after the answer has arrived, so a stray emission is charged to the
        // request that caused it.
        EXPECT_EQ(recorder_->take(), c.emitted);
    }
    // The server went on serving through every refusal.
    EXPECT_EQ(curl("/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":28}})").code, 200);
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Key_value_signal:28"});
}

TEST_F(NotificationServerTest, ServesTheStaticFilesWithNoCaching) {
    // An empty body makes this a GET, which the static files answer rather than the notification
    // route.
    Reply r = curl("/hello.txt", "");
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body, "hello from www\n");
    EXPECT_NE(r.headers.find("Cache-Control: no-cache, no-store, must-revalidate"), std::string::npos) << r.headers;
    EXPECT_EQ(curl("/../../etc/passwd", "").code, 404);
    EXPECT_EQ(curl("/missing.txt", "").code, 404);
}

TEST_F(NotificationServerTest, ALanHostIsRefusedAndEmitsNothing) {
    e2e::PeerNamespace peer;
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    // Each of these bodies is well formed and names a known notification, so the refusal can only
    // come from where the request was sent from.
    for (const char *body : {R"({"group":"osd","opt":"set_shutdown","shutdown_flag":1})",
                             R"({"group":"osd","opt":"enable_factory_mode","data":{"flag":1}})",
                             R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":4,"fragment_index":1}})"}) {
        SCOPED_TRACE(body);
        const Reply r = curl("/osd?option=setinfo", body, e2e::PeerNamespace::kLocalAddr, &peer);
        // A 403 is an HTTP answer, so the peer did reach the server: the port is open towards the
        // LAN and the refusal is made per request.
        EXPECT_EQ(r.code, 403) << r.headers;
        EXPECT_TRUE(recorder_->take().empty());
    }
    // The same from loopback is acted on.
    EXPECT_EQ(curl("/osd?option=setinfo", R"({"group":"osd","opt":"set_shutdown","shutdown_flag":1})").code, 200);
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"shutdownStatus:1"});
}

// A notification the device relays for another host (a custom request
// aimed at this route; it carries the relay mark) comes from loopback and
// is still that host's: refused, and nothing is emitted.
TEST_F(NotificationServerTest, ANotificationTheDeviceRelaysIsRefused) {
    httplib::Client cli("127.0.0.1", Com_Monitor::kPort);
    auto r = cli.Post("/osd?option=setinfo", {{net_guard::kRelayedHeader, "custom-request"}},
                      R"({"group":"osd","opt":"set_shutdown","shutdown_flag":1})", "application/json");
    // An httplib result is empty when the transfer itself failed, and must not be dereferenced
    // then.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_TRUE(recorder_->take().empty());
}

// Crowds from the LAN that trickle their heads or hold silent connections
// leave vidcore's notifications answered and the server's descriptors as
// they were.
TEST_F(NotificationServerTest, CrowdsFromTheLanLeaveVidcoresNotificationsAnswered) {
    ui::expect_crowds_stood(Com_Monitor::kPort, R"({"group":"osd","opt":"no_such_opt"})");
    // The notification used with the crowd names an unknown opt, which is answered with success
    // but emits nothing, so the list stays empty however often it was sent.
    EXPECT_TRUE(recorder_->take().empty());
}

// A raw connection to the server that sends `bytes` and then nothing more.
class StalledClient {
  public:
    // Connects and sends at once. A constructor cannot use the fatal assertions, so the outcome is
    // kept for the test to check through connected().
    explicit StalledClient(const std::string &bytes) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Com_Monitor::kPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The chain stops at the first failure, and a partial send counts as one, since the test
        // relies on exactly these bytes having gone out. MSG_NOSIGNAL turns a connection already
        // closed by the server into an error instead of a SIGPIPE that would end the program.
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                     send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    ~StalledClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return connected_; }
    // True once the server has given up on the request: it answered (an
    // error) or closed the connection.
    bool given_up_by_server() {
        char buf[512];
        // Does not wait, so it can be polled. Data gives a positive count and an orderly close
        // gives 0; both mean the server is done with the request. Of the errors, only "nothing to
        // read yet" means it is still waiting; a reset counts as given up.
        const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST_F(NotificationServerTest, StalledClientsAreDroppedWhileOthersAreServed) {
    // The blank line that ends the headers is left out, so the server keeps waiting for the rest
    // of the head.
    StalledClient head("POST /osd?option=setinfo HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Announces 100 bytes but sends 48. Those 48 are a complete notification for key 1, so a
    // server that acted on the part it has would be caught by the last check of this test.
    StalledClient body("POST /osd?option=setinfo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n"
                       R"({"group":"osd","opt":"set_key","data":{"key":1}})");
    ASSERT_TRUE(head.connected());
    ASSERT_TRUE(body.connected());
    // Sent while both stalled connections are still open, so it shows that they do not use up the
    // server's capacity to answer.
    EXPECT_EQ(curl("/osd?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":2}})").code, 200);
    EXPECT_TRUE(e2e::poll_until([&] { return head.given_up_by_server(); }, e2e::scaled_ms(15000), 20));
    EXPECT_TRUE(e2e::poll_until([&] { return body.given_up_by_server(); }, e2e::scaled_ms(15000), 20));
    // Only key 2 may appear; key 1 belongs to the request whose body never became complete.
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Key_value_signal:2"});
}

TEST(NotificationPeers, LoopbackIsTheWhole127NetAndIpv6Loopback) {
    // The "::ffff:" forms are IPv4 addresses mapped into IPv6, which is how a dual-stack socket
    // reports an IPv4 peer. They have to be judged by the IPv4 address inside.
    for (const char *a : {"127.0.0.1", "127.1.2.3", "127.255.255.255", "::1", "::ffff:127.0.0.1", "::ffff:127.9.9.9"})
        EXPECT_TRUE(com_monitor_peer_is_loopback(a)) << a;
    for (const char *a : {"169.254.77.2", "10.0.0.1", "128.0.0.1", "::2", "::ffff:10.0.0.1", "0.0.0.0", "", "localhost"})
        EXPECT_FALSE(com_monitor_peer_is_loopback(a)) << a;
}

// The window wires the signals only after the server started: a notice
// that came before its signal had a listener is emitted when the first one
// connects, the last of each signal only, and each no more than once.
TEST(NotificationDispatcher, ANoticeBeforeItsListenerReachesItOnceItConnects) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ui::Root root;
    Com_Monitor monitor;
    nlohmann::json reply;
    monitor.dispatchNotification(R"({"group":"osd","opt":"shared_memory_init"})", reply);
    monitor.dispatchNotification(R"({"group":"osd","opt":"gforce_imgflip","gforce_imgflip":1})", reply);
    monitor.dispatchNotification(R"({"group":"osd","opt":"gforce_imgflip","gforce_imgflip":2})", reply);
    // A notice is answered with success even though nobody listens yet; the sender cannot tell
    // that it is being held.
    EXPECT_EQ(reply.value("status", ""), "00000");
    std::vector<std::string> seen;
    QObject receiver;
    // Monitor, receiver and test share one thread, so this default connection calls the lambda
    // directly and the list can be checked at once, without running the event loop.
    QObject::connect(&monitor, &Com_Monitor::gforce_imgflip_signal, &receiver,
                     [&](int v) { seen.push_back("gforce_imgflip_signal:" + std::to_string(v)); });
    // Of the two held values 1 and 2 only the later arrives. The shared-memory notice is still
    // held, because it waits for a listener of its own signal and not for any connection.
    EXPECT_EQ(seen, (std::vector<std::string>{"gforce_imgflip_signal:2"}));
    QObject::connect(&monitor, &Com_Monitor::shard_memory_signal, &receiver,
                     [&] { seen.push_back("shard_memory_signal"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"gforce_imgflip_signal:2", "shard_memory_signal"}));
    // A second listener and later notices: as they come, held no more.
    QObject::connect(&monitor, &Com_Monitor::shard_memory_signal, &receiver,
                     [&] { seen.push_back("second"); });
    monitor.dispatchNotification(R"({"group":"osd","opt":"shared_memory_init"})", reply);
    // Two of the entries were there before. The second listener got nothing on connecting, as the
    // held notice had already been delivered; the new notice then reaches both listeners in the
    // order they connected.
    EXPECT_EQ(seen, (std::vector<std::string>{"gforce_imgflip_signal:2", "shard_memory_signal", "shard_memory_signal",
                                              "second"}));
}

// Mutated bodies of the table's shapes straight into the dispatcher: an
// error is an exception to answer, never a crash, and an answered body is
// one of the two replies.
TEST(NotificationDispatcher, SurvivesTwoThousandMutatedBodies) {
    // Valid starting points, so that a few edits leave many bodies close to something the
    // dispatcher knows. The number in the last one is far beyond the range of an int.
    const std::vector<std::string> seeds = {
        R"({"group":"osd","opt":"set_key","data":{"key":103}})",
        R"({"group":"osd","opt":"set_upgrade_fragment","data":{"fragment_num":4,"fragment_index":3}})",
        R"({"group":"osd","opt":"set_shutdown","shutdown_flag":1})",
        R"({"group":"app","opt":"set_app_connection_status","data":{"connect_status":1}})",
        R"({"group":"osd","opt":"Volume_show","data":{"Volume_show_time":5}})",
        R"({"group":"osd","opt":"gforce_imgflip","gforce_imgflip":1.5e300})",
    };
    // JSON's punctuation, digits and the letters of its literals, so that an edit often yields
    // nearly valid JSON rather than plain noise.
    const std::string alphabet = "{}[]\":,0123456789-.eE truefalsnul\\x";
    // The fixed seed, with plain remainders instead of library distributions, gives the same
    // bodies on every run, so a failure can be repeated.
    std::mt19937 rng(20261231);
    // The object serves on the fixed port: only in the private namespace.
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ui::Root root;
    Com_Monitor monitor;
    int answered = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string body = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The check for an empty body matters because deletions can use it up, and the remainder
        // by its size would then divide by zero.
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const size_t at = rng() % body.size();
            switch (rng() % 3) {
            case 0: body[at] = alphabet[rng() % alphabet.size()]; break;
            // Removes one to three characters; near the end erase() takes only what is left.
            case 1: body.erase(at, 1 + rng() % 3); break;
            default: body.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        // A fresh object each round keeps an earlier status from passing for this one. If the
        // dispatcher returned without filling it in, the status would read as empty and fail the
        // check below.
        nlohmann::json reply = nlohmann::json::object();
        try {
            monitor.dispatchNotification(body, reply);
            // Counted before the reply is examined: should reading the status throw, the same body
            // would also be counted as refused and the total would exceed 2000.
            ++answered;
            const std::string status = reply.value("status", "");
            EXPECT_TRUE(status == "00000" || status == "00003") << body;
        } catch (const std::exception &) {
            ++refused;
        }
    }
    EXPECT_EQ(answered + refused, 2000);
    // Both outcomes have to occur, otherwise the mutations would be exercising only one side of
    // the dispatcher.
    EXPECT_GT(answered, 0);
    EXPECT_GT(refused, 0);
    // Lets calls that are still queued run while the monitor exists.
    QCoreApplication::processEvents();
}

} // namespace
