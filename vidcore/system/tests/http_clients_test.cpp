// The local HTTP clients against a real HTTP server on loopback: what they
// send, which answers replace the caller's reply, and that a refused, empty,
// stalled, non-JSON or mistyped answer leaves it as it was. The panel
// programs' fixed ports, and port 80 before the web port is set, are used
// only inside a private network namespace.
#include "system.h"

#include "global_params.h"
#include "kit.h"
#include "netns.h"
#include "ports.h"
#include "test_paths.h"
#include "test_root.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Seen {
    std::string target;
    std::string body;
    std::string content_type;
};

// A loopback HTTP server answering every POST with one status and body,
// and keeping what it was sent. While held, an answer waits for release()
// (at most 3 s).
class Peer {
  public:
    explicit Peer(int port = 0) {
        srv_.Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock<std::mutex> lk(mu_);
            seen_.push_back({req.target, req.body, req.get_header_value("Content-Type")});
            cv_.wait_for(lk, std::chrono::seconds(3), [this] { return !held_; });
            answered_ = true;
            res.status = status_;
            if (!body_.empty())
                res.set_content(body_, "application/json");
        });
        port_ = port ? (srv_.bind_to_port("127.0.0.1", port) ? port : -1) : srv_.bind_to_any_port("127.0.0.1");
        if (port_ > 0)
            thread_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    ~Peer() {
        release();
        srv_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }
    void answer(int status, const std::string &body) {
        std::lock_guard<std::mutex> lk(mu_);
        status_ = status;
        body_ = body;
    }
    void hold() {
        std::lock_guard<std::mutex> lk(mu_);
        held_ = true;
        answered_ = false;
    }
    void release() {
        std::lock_guard<std::mutex> lk(mu_);
        held_ = false;
        cv_.notify_all();
    }
    bool answered() {
        std::lock_guard<std::mutex> lk(mu_);
        return answered_;
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lk(mu_);
        return seen_;
    }

  private:
    httplib::Server srv_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
    int status_ = 200;
    std::string body_;
    bool held_ = false;
    bool answered_ = false;
};

const Json kUntouched = {{"untouched", true}};

// What the caller gets back, and what stderr said, for one answer.
struct Answer {
    int status;
    std::string body;
    bool replaces; // the body, parsed, becomes the reply
    bool complains; // the parser's message on stderr
};
const Answer kAnswers[] = {
    {200, R"({"rsp":"succeed","data":{"b":1,"a":2}})", true, false},
    {404, R"({"rsp":"failed"})", true, false}, // the status is not looked at
    {404, "", false, false},
    {200, "", false, false},
    {200, "<html>no</html>", false, true},
    {200, "{\"a\":1 // note\n}", false, true}, // comments are not JSON
    {200, "[]", true, false},
};

TEST(HttpClients, WebServiceAnswers) {
    Peer web;
    ASSERT_GT(web.port(), 0);
    set_local_http_port(web.port());
    for (const Answer &a : kAnswers) {
        web.answer(a.status, a.body);
        Json reply = kUntouched;
        testing::internal::CaptureStderr();
        http_websvr_comm(1, "network", {{"group", "lan"}, {"opt", "set"}, {"data", {{"z", "é"}, {"a", 1}}}}, reply);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply, a.replaces ? Json::parse(a.body) : kUntouched) << a.body;
        EXPECT_EQ(!err.empty(), a.complains) << a.body << ": " << err;
    }
    // Each call sent the same compact request, keys in the builder's order.
    std::vector<Seen> seen = web.seen();
    ASSERT_EQ(seen.size(), std::size(kAnswers));
    EXPECT_EQ(seen[0].target, "/network?option=setinfo&login_check_flag=1");
    EXPECT_EQ(seen[0].body, "{\"group\":\"lan\",\"opt\":\"set\",\"data\":{\"z\":\"é\",\"a\":1}}");
    EXPECT_EQ(seen[0].content_type, "application/json");
}

TEST(HttpClients, WebServiceOptionsAndRefusals) {
    Peer web;
    ASSERT_GT(web.port(), 0);
    set_local_http_port(web.port());
    web.answer(200, R"({"ok":1})");
    const struct {
        int type;
        const char *route;
        const char *target; // nullptr: nothing is sent
    } cases[] = {
        {0, "system", "/system?option=getinfo&login_check_flag=1"},
        {1, "streamplay", "/streamplay?option=setinfo&login_check_flag=1"},
        {2, "network", "/network?option=control&login_check_flag=1"},
        {3, "network", nullptr},
        {-1, "network", nullptr},
        {0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        size_t before = web.seen().size();
        Json reply = kUntouched;
        testing::internal::CaptureStdout();
        http_websvr_comm(c.type, c.route, {{"group", "x"}}, reply);
        std::string out = testing::internal::GetCapturedStdout();
        std::vector<Seen> seen = web.seen();
        if (c.target) {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().target, c.target);
            EXPECT_EQ(reply, Json::parse(R"({"ok":1})"));
        } else {
            EXPECT_EQ(seen.size(), before) << c.type;
            EXPECT_EQ(reply, kUntouched);
            // A wrong type is logged; a missing route is not.
            EXPECT_EQ(out.find("option_type error!") != std::string::npos, c.route != nullptr) << out;
            if (c.route) {
                EXPECT_NE(out.find("netconfig.cpp->http_websvr_comm"), std::string::npos) << out;
            }
        }
    }
    // A request that is not valid UTF-8 is not sent.
    Json reply = kUntouched;
    testing::internal::CaptureStderr();
    http_websvr_comm(1, "network", {{"name", std::string("\xff\xfe")}}, reply);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reply, kUntouched);
    EXPECT_EQ(web.seen().size(), 3u);
}

TEST(HttpClients, MainAddress) {
    const struct {
        int status;
        const char *body;
        const char *ip;
    } cases[] = {
        {200, R"({"rsp":"succeed","data":{"ip":"10.1.2.3"}})", "10.1.2.3"},
        {404, R"({"data":{"ip":"10.1.2.4"}})", "10.1.2.4"},
        {200, R"({"data":{"ip":7}})", "---.---.---.---"},
        {200, R"({"data":{"addr":"10.1.2.3"}})", "---.---.---.---"},
        {200, R"({"data":["ip"]})", "---.---.---.---"},
        {200, R"(["data"])", "---.---.---.---"},
        {200, "{}", "---.---.---.---"},
        {200, "not json", "---.---.---.---"},
        {200, "", "---.---.---.---"},
    };
    Peer web;
    ASSERT_GT(web.port(), 0);
    set_local_http_port(web.port());
    for (const auto &c : cases) {
        web.answer(c.status, c.body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(query_main_ip(), c.ip) << c.body;
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(web.seen()[0].target, "/network?option=getinfo&login_check_flag=1");
    EXPECT_EQ(web.seen()[0].body, R"({"group":"get_main_ip"})");

    // Nobody on the port.
    int closed = e2e::free_port();
    set_local_http_port(closed);
    EXPECT_EQ(query_main_ip(), "---.---.---.---");
}

// The network members of GlobalParams, as text.
std::string published() {
    GlobalParams gp;
    global_params_get(&gp);
    return std::string(gp.main_ip) + " lan " + std::to_string(gp.lan_state) + " dhcp " +
           std::to_string(gp.lan_ip_dhcp_switch) + " wifi " + std::to_string(gp.wifi_switch) + " ap " +
           std::to_string(gp.ap_switch);
}

void publish_marker() {
    GlobalParams gp;
    global_params_get(&gp);
    snprintf(gp.main_ip, sizeof gp.main_ip, "marker");
    gp.lan_state = gp.lan_ip_dhcp_switch = gp.wifi_switch = gp.ap_switch = 9;
    global_params_set(&gp, GP_ALL);
}

TEST(HttpClients, BriefNetworkState) {
    const std::string kMarker = "marker lan 9 dhcp 9 wifi 9 ap 9";
    const struct {
        const char *body;
        std::string after;
    } cases[] = {
        {R"({"data":{"ip":"10.0.0.5","wifi":{"switch":1},"lan":{"state":1,"ip_dhcp_switch":0},"ap":{"switch":1}}})",
         "10.0.0.5 lan 1 dhcp 0 wifi 1 ap 1"},
        {R"({"data":{"ip":"10.0.0.5","lan":{"state":1,"ip_dhcp_switch":1}}})", "10.0.0.5 lan 1 dhcp 1 wifi 0 ap 0"},
        {R"({"data":{}})", "---.---.---.--- lan 0 dhcp 0 wifi 0 ap 0"},
        {R"({"rsp":"failed"})", "---.---.---.--- lan 0 dhcp 0 wifi 0 ap 0"},
        {"{}", "---.---.---.--- lan 0 dhcp 0 wifi 0 ap 0"},
        // An address longer than the member is cut to it.
        {R"({"data":{"ip":"1234567890.1234567890"}})", "1234567890.12345 lan 0 dhcp 0 wifi 0 ap 0"},
        // Mistyped or missing members: nothing published.
        {R"({"data":{"wifi":{}}})", kMarker},
        {R"({"data":{"lan":{"state":1}}})", kMarker},
        {R"({"data":{"lan":{"state":"1","ip_dhcp_switch":1}}})", kMarker},
        {R"({"data":{"ip":5}})", kMarker},
        {R"({"data":{"ap":3}})", kMarker},
        {"<html>", kMarker},
        {"", kMarker},
    };
    Peer web;
    ASSERT_GT(web.port(), 0);
    set_local_http_port(web.port());
    for (const auto &c : cases) {
        publish_marker();
        web.answer(200, c.body);
        testing::internal::CaptureStderr();
        net_brief_info_get();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(published(), c.after) << c.body;
    }
    EXPECT_EQ(web.seen()[0].target, "/network?option=getinfo&login_check_flag=1");
    EXPECT_EQ(web.seen()[0].body, R"({"group":"vidcore","opt":"get_net_brief_info"})");

    publish_marker();
    set_local_http_port(e2e::free_port());
    net_brief_info_get();
    EXPECT_EQ(published(), kMarker);
}

TEST(HttpClients, ResetRequest) {
    Peer web;
    ASSERT_GT(web.port(), 0);
    set_local_http_port(web.port());
    web.answer(200, "not examined");
    testing::internal::CaptureStderr();
    remote_ctrl_reset_post();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(web.seen().size(), 1u);
    EXPECT_EQ(web.seen()[0].target, "/system?option=setinfo&login_check_flag=1");
    EXPECT_EQ(web.seen()[0].body, R"({"group":"syscontrol","opt":"set_reset_info","data":{"command":"reset"}})");
}

#define NEED_PRIVATE_NETWORK()                                                                                  \
    do {                                                                                                        \
        std::string why;                                                                                        \
        if (!e2e::private_network_once(&why))                                                                   \
            GTEST_SKIP() << why;                                                                                \
    } while (0)

// The panel programs' routes on their fixed ports.
TEST(HttpClients, PanelRoutes) {
    NEED_PRIVATE_NETWORK();
    using Client = void (*)(int, const Json &, Json &);
    const struct {
        Client client;
        int port;
        const char *name;
    } clients[] = {{http_osd_comm, 9458, "http_osd_comm"}, {http_lcd_comm, 9460, "http_lcd_comm"}};
    for (const auto &c : clients) {
        Json reply = kUntouched;
        // Nobody listening: refused at once.
        c.client(1, {{"group", "osd"}}, reply);
        EXPECT_EQ(reply, kUntouched) << c.name;

        Peer panel(c.port);
        ASSERT_EQ(panel.port(), c.port);
        for (const Answer &a : kAnswers) {
            panel.answer(a.status, a.body);
            reply = kUntouched;
            testing::internal::CaptureStderr();
            c.client(0, {{"group", "osd"}, {"opt", "x"}}, reply);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(reply, a.replaces ? Json::parse(a.body) : kUntouched) << c.name << " " << a.body;
            EXPECT_EQ(!err.empty(), a.complains) << a.body;
        }
        c.client(1, {{"group", "osd"}}, reply);
        std::vector<Seen> seen = panel.seen();
        ASSERT_EQ(seen.size(), std::size(kAnswers) + 1);
        EXPECT_EQ(seen[0].target, "/osd?option=getinfo&login_check_flag=1");
        EXPECT_EQ(seen[0].body, R"({"group":"osd","opt":"x"})");
        EXPECT_EQ(seen.back().target, "/osd?option=setinfo&login_check_flag=1");

        // "control" belongs to the web service only.
        reply = kUntouched;
        testing::internal::CaptureStdout();
        c.client(2, {{"group", "osd"}}, reply);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("netconfig.cpp->") + c.name), std::string::npos) << out;
        EXPECT_NE(out.find("option_type error!"), std::string::npos) << out;
        EXPECT_EQ(reply, kUntouched);
        EXPECT_EQ(panel.seen().size(), seen.size());

        // A program that takes the request and never answers holds the
        // notifier for its read time-out, not until it answers.
        panel.hold();
        panel.answer(200, R"({"late":1})");
        reply = kUntouched;
        c.client(1, {{"group", "osd"}}, reply);
        EXPECT_FALSE(panel.answered()) << c.name;
        EXPECT_EQ(reply, kUntouched);
        panel.release();
    }
}

// The notices that set a program's state, sent again to a program started
// again: the last of each, in the order last sent, once the program
// answers; keys and passing notices are not; each route keeps its own.
TEST(HttpClients, StandingNoticesSentAgainInOrder) {
    NEED_PRIVATE_NETWORK();
    ui_notices_forget();
    Json reply;
    const Json http{{"group", "gui"}, {"opt", "start_http"}, {"data", {{"vo_mode", 0}}}};
    const Json mode1{{"group", "gui"}, {"opt", "vo_mode_change"}, {"data", {{"vo_mode", 1}}}};
    const Json mode2{{"group", "gui"}, {"opt", "vo_mode_change"}, {"data", {{"vo_mode", 2}}}};
    const Json info{{"group", "gui"}, {"opt", "notify_ui_dev_init_info"}, {"data", {{"protocol_type", 1}}}};
    const Json shm{{"group", "osd"}, {"opt", "shared_memory_init"}};
    const Json flip{{"group", "osd"}, {"opt", "gforce_imgflip"}, {"gforce_imgflip", 1}};
    const Json app{{"group", "app"}, {"opt", "set_app_connection_status"}, {"data", {{"connect_status", 1}}}};
    // Sent while nobody listens: kept all the same.
    http_osd_comm(1, mode1, reply);
    http_osd_comm(1, http, reply);
    http_osd_comm(1, {{"group", "osd"}, {"opt", "set_key"}, {"data", {{"key", 103}}}}, reply);
    http_osd_comm(1, {{"group", "osd"}, {"opt", "show_ip"}, {"data", {{"show_flag", 1}}}}, reply);
    http_osd_comm(0, {{"group", "gui"}, {"opt", "notify_ui_dev_init_info"}}, reply); // a read
    http_osd_comm(1, info, reply);
    http_osd_comm(1, mode2, reply); // the newer mode, now after the others
    http_lcd_comm(1, shm, reply);
    http_lcd_comm(1, app, reply);
    http_lcd_comm(1, flip, reply);
    http_osd_comm(1, shm, reply); // not the status panel's: not kept for it

    // A program that is not up yet: the replay waits for it.
    std::unique_ptr<Peer> panel;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        panel = std::make_unique<Peer>(9458);
    });
    const auto t0 = std::chrono::steady_clock::now();
    int asked = 0;
    EXPECT_EQ(ui_notices_replay(false, [&] { return ++asked > 0; }, 20000), 3);
    later.join();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    EXPECT_GT(asked, 0);
    ASSERT_TRUE(panel && panel->port() == 9458);
    std::vector<std::string> bodies;
    for (const Seen &seen : panel->seen()) {
        EXPECT_EQ(seen.target, "/osd?option=setinfo&login_check_flag=1");
        bodies.push_back(seen.body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{http.dump(), info.dump(), mode2.dump()}));
    panel.reset();

    Peer lcd(9460);
    ASSERT_EQ(lcd.port(), 9460);
    EXPECT_EQ(ui_notices_replay(true, [] { return true; }, 20000), 3);
    bodies.clear();
    for (const Seen &seen : lcd.seen())
        bodies.push_back(seen.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{shm.dump(), app.dump(), flip.dump()}));

    // No program answers, and nobody wants one any more: the replay ends.
    ui_notices_forget();
    http_osd_comm(1, http, reply);
    EXPECT_EQ(ui_notices_replay(false, [] { return false; }, 20000), 0);
    ui_notices_forget();
}

// Until the construction sets the web port, the web service is asked on 80.
// A suite of its own, which runs in a process of its own: the other tests
// set the port.
TEST(HttpClientsAtStart, WebPortStartsAt80) {
    NEED_PRIVATE_NETWORK();
    Peer web(80);
    ASSERT_EQ(web.port(), 80);
    web.answer(200, R"({"data":{"ip":"10.9.9.9"}})");
    EXPECT_EQ(query_main_ip(), "10.9.9.9");
    Json reply;
    http_websvr_comm(0, "network", {{"group", "lan"}}, reply);
    EXPECT_EQ(reply["data"]["ip"], "10.9.9.9");
}

void spit(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The device's web service stand-in answers with eth0's address.
TEST(HttpClients, WebServiceGivesEth0sAddress) {
    NEED_PRIVATE_NETWORK();
    std::string why;
    ASSERT_TRUE(e2e::add_private_eth0(&why)) << why;
    TestRoot root;
    const std::string config = root.path() + "/mnt/appsconfig/config";
    std::string out;
    ASSERT_EQ(e2e::run_program({"mkdir", "-p", config, root.path() + "/mnt/hardware"}, &out), 0) << out;
    int port = e2e::free_port_pair();
    Json net = {{"lan", {{"ip_dhcp_switch", 1}}},
                {"wifi", {{"switch", 0}}},
                {"ap", {{"switch", 0}}},
                {"ports", {{"http", port}}}};
    spit(config + "/network_setup.json", net.dump(4) + "\n");
    spit(root.path() + "/mnt/hardware/hardware.json", "{\n    \"product_id\": 0\n}\n");
    e2e::Child websvc;
    e2e::ChildOptions opt;
    opt.merge_stderr = true;
    opt.env = {"VIDCORE_FS_ROOT=" + root.path()};
    ASSERT_TRUE(websvc.start({WEBSVC_BIN, root.path() + "/mnt/appsconfig"}, opt));
    set_local_http_port(port);
    ASSERT_TRUE(e2e::poll_until([] { return query_main_ip() != "---.---.---.---"; }, 10000, 50)) << websvc.text();
    EXPECT_EQ(query_main_ip(), "10.77.0.2");

    publish_marker();
    net_brief_info_get();
    EXPECT_EQ(published(), "10.77.0.2 lan 1 dhcp 1 wifi 0 ap 0");
    websvc.stop();
}

} // namespace
