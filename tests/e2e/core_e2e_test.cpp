// vidcore's core from the outside: start-up and shutdown, the common replies
// of the API, settings that survive restarts and power cuts, the local
// socket and the web service in front of the API.
#include "fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace core_e2e_test {

using e2e::Device;
using e2e::Json;

namespace {

std::string strip_colours(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\33') {
            while (i < s.size() && s[i] != 'm')
                ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// A kept-alive HTTP/1.1 connection on a plain socket, so a test sees when
// the server closes it.
class RawConnection {
  public:
    explicit RawConnection(int port) : fd_(e2e::tcp_connect_loopback(port)) {}
    ~RawConnection() {
        if (fd_ >= 0)
            close(fd_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    // Sends a POST and reads its whole answer; the answer's body, or "" when
    // none came within timeout_ms.
    std::string post(const std::string &path_query, const std::string &body, int timeout_ms = 10000) {
        std::string req = "POST " + path_query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (fd_ < 0 || send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
            return "";
        std::string in;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t head_end = in.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                size_t cl = in.find("Content-Length: ");
                if (cl != std::string::npos && cl < head_end) {
                    size_t len = std::stoul(in.substr(cl + 16));
                    if (in.size() >= head_end + 4 + len)
                        return in.substr(head_end + 4, len);
                }
            }
            if (!wait_readable(deadline))
                return "";
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return "";
            in.append(buf, static_cast<size_t>(n));
        }
    }

    // True when the server closed the connection.
    bool closed_by_server() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            return false;
        char c;
        return recv(fd_, &c, 1, MSG_PEEK) == 0;
    }

    // Waits for the server to close the connection; false when it is still
    // open after timeout_ms.
    bool wait_closed(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (wait_readable(deadline)) {
            char buf[256];
            if (recv(fd_, buf, sizeof buf, 0) <= 0)
                return true;
        }
        return false;
    }

  private:
    bool wait_readable(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(left.count())) == 1;
    }

    int fd_ = -1;
};

// These tests look at the API, the settings and the start-up, never at a
// picture: the daemon draws and encodes the small one.
e2e::Options small() {
    e2e::Options opt;
    opt.small_picture = true;
    return opt;
}

} // namespace

TEST(CoreE2E, Usage) {
    std::string out;
    EXPECT_EQ(e2e::run_program({VIDCORE_BIN}, &out), 0);
    EXPECT_NE(out.find("usage:./vidcore ./config"), std::string::npos);
}

// One damaged settings document (empty, not JSON, cut in half) and the
// device still starts: the document is kept aside for a person, the
// factory one takes its place, and the log says which and why.
TEST(CoreE2E, DamagedSettingsDocumentGivesWayToTheFactoryOne) {
    const struct {
        const char *name;
        const char *damage;
        std::function<std::string(const std::string &)> text;
    } cases[] = {
        {"stream_setup", "it is empty", [](const std::string &) { return std::string(); }},
        {"system_setup", "it is not whole JSON", [](const std::string &) { return std::string("not json"); }},
        {"storage_setup", "it is not whole JSON",
         [](const std::string &good) { return good.substr(0, good.size() / 2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The factory stream settings bring the factory ports back: in a
        // network of its own, they meet no other test's.
        e2e::Options opt = small();
        opt.private_network = true;
        Device dev(opt);
        const std::string path = dev.config_dir() + "/" + c.name + ".json";
        const std::string factory =
            e2e::slurp(std::string(VIDCORE_ROOTFS_DIR) + "/mnt/appsconfig/config/" + c.name + ".json");
        const std::string good = e2e::slurp(path);
        ASSERT_FALSE(good.empty());
        const std::string bad = c.text(good);
        std::ofstream(path, std::ios::trunc) << bad;
        ASSERT_TRUE(dev.start()) << dev.log_tail(2000);
        e2e::HttpResult r = dev.api("/system?option=getinfo", R"({"group":"get_hardware_version"})");
        EXPECT_EQ(r.json().value("status", ""), "00000") << r.body;
        const std::string log = strip_colours(dev.log());
        EXPECT_NE(log.find(std::string("settings document ") + c.name + " (" + path + ") is damaged, " + c.damage),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Framework instance create failed"), std::string::npos);
        struct stat st;
        ASSERT_EQ(stat((path + ".damaged").c_str(), &st), 0);
        EXPECT_EQ(e2e::slurp(path + ".damaged"), bad);
        EXPECT_EQ(dev.read_doc(c.name), Json::parse(factory));
        EXPECT_EQ(dev.stop(), 0);
    }
}

TEST(CoreE2E, StartUpAndShutdownStepsInOrder) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    EXPECT_EQ(dev.stop(), 0);
    std::string log = strip_colours(dev.log());
    const char *steps[] = {"system_init", "disk_moniter_init", "remote_server_init", "input_init", "lcd_init",
                           "local_stream_server_init", "mpp_init", "mppcore_start", "ptz_module_init",
                           "orvikcam_init", "ptz_control_init", "ptzkeyboard_module_init",
                           "runtime_monitor_start", "http_server_init", "local_stream_server_exit",
                           "runtime_monitor_exit", "mppcore_release", "mpp_exit", "lcd_exit",
                           "input_server_exit", "remote_server_exit", "disk_monitor_exit",
                           "ptzkeyboard_module_release", "ptz_control_exit", "ptz_module_release",
                           "orvikcam_exit", "system_release"};
    size_t pos = 0;
    for (const char *s : steps) {
        size_t begin = log.find(std::string("] ") + s + "...\n", pos);
        ASSERT_NE(begin, std::string::npos) << s;
        size_t done = log.find(std::string("] ") + s + " SUCCESS\n", begin);
        ASSERT_NE(done, std::string::npos) << s;
        pos = done;
    }
    EXPECT_NE(log.find("========MAIN EXIT========\n", pos), std::string::npos);
}

TEST(CoreE2E, CommonRepliesAndStatusCodes) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    struct Case {
        const char *path;
        const char *body;
        const char *rsp;
        const char *status;
    } cases[] = {
        {"/system?option=getinfo", "{}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=getinfo", "not json at all", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=getinfo", "{\"group\":\"no_such\"}", "param group not support !!!", "00003"},
        {"/system?option=getinfo", "{\"group\":17}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=setinfo", "[]", "need params !!! example: {\"group\":\"system\"}", "00003"},
        {"/stream?option=setinfo", "{}", "need params !!! example: {\"group\":\"publish\"}", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"zzz\"}", "param group not support !!!", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"rtsp\",\"operation\":1}", "operation not support !!!", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"rtsp_auth\",\"data\":{\"switch\":\"on\"}}",
         "need params !!! example: {\"group\":\"publish\"}", "00003"},
        {"/ptz?option=setinfo", "{\"group\":\"\"}", "need params !!! example: {\"group\":\"exposure\"}", "00003"},
        {"/ptz?option=control", "{\"group\":\"zoom\"}", "param group not support !!!", "00003"},
        {"/osd?option=setinfo", "{}", "need params !!! example: {\"group\":\"osd_layout\"}", "00003"},
        {"/osd?option=getinfo", "{\"group\":\"resource\"}", "param group not support !!!", "00003"},
        {"/record?option=getinfo", "{}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/record?option=setinfo", "{}", "need params !!! example: {\"group\":\"record\"}", "00003"},
        {"/snapshot?option=setinfo", "{}", "need params !!! example: {\"group\":\"takephoto\"}", "00003"},
        {"/patient?option=setinfo", "{}", "need params !!! example: {\"group\":\"patient\"}", "00003"},
        {"/snapshot?option=takephoto", "{\"data\":{\"num\":5}}", "error", "00003"},
        {"/streamplay?option=getinfo", "{\"group\":\"streamplay\"}", "product is not support!", "00004"},
        {"/mediaplayer?option=getinfo", "{}", "need params !!! example: {\"group\":\"mediaplayer\"}", "00003"},
        {"/mediaplayer?option=getinfo", "{\"group\":\"x\"}", "param group not support !!!", "00003"},
        {"/audio?option=setinfo", "{\"group\":\"audio_switch\",\"switch\":2}",
         "invalid audio switch, must be 0 or 1 .\n", "00003"},
    };
    for (const Case &c : cases) {
        e2e::HttpResult r = dev.api(c.path, c.body);
        ASSERT_EQ(r.status, 200) << c.path << " " << c.body;
        Json j = r.json();
        EXPECT_EQ(j.value("rsp", ""), c.rsp) << c.path << " " << c.body;
        EXPECT_EQ(j.value("status", ""), c.status) << c.path << " " << c.body;
    }

    e2e::HttpResult bad = dev.api("/video?option=bogus", "{}");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "request not supported!");
    e2e::HttpResult none = dev.api("/network?option=getinfo", "{}");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "");
    // The names only internal messages use are no routes, and a route
    // serves its own options alone.
    for (const char *path : {"/snap?option=takephoto", "/visca?option=getinfo", "/ptz_ctrl?option=transmit"})
        EXPECT_EQ(dev.api(path, "{}").status, 404) << path;
    for (const char *path : {"/record?option=control", "/dashboard?option=setinfo", "/bluetooth?option=control"}) {
        e2e::HttpResult r = dev.api(path, "{}");
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body, "request not supported!") << path;
    }
    // A body far over anything a module takes is still answered, and the
    // daemon keeps serving.
    e2e::HttpResult big = dev.api("/system?option=setinfo", std::string(2 << 20, '{'));
    EXPECT_EQ(big.json().value("status", ""), "00003");
    EXPECT_EQ(dev.api("/test?option=getinfo", "{}").status, 200);
}

TEST(CoreE2E, SettingSurvivesRestart) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    Json set = {{"group", "rtsp_auth"}, {"data", {{"switch", 1}, {"username", "op"}, {"password", "pw1234"}}}};
    Json r = dev.api("/stream?option=setinfo", set.dump()).json();
    EXPECT_EQ(r.value("rsp", ""), "succeed");
    EXPECT_EQ(r.value("status", ""), "000000");
    ASSERT_EQ(dev.stop(), 0);

    ASSERT_TRUE(dev.start());
    e2e::HttpResult got = dev.api("/stream?option=getinfo", R"({"group":"rtsp"})");
    Json urls = got.json();
    ASSERT_TRUE(urls["rtsp"].is_array());
    ASSERT_FALSE(urls["rtsp"].empty());
    // The addresses name the login; the password shows only as set.
    std::string url = urls["rtsp"][0].value("url", "");
    EXPECT_EQ(url.rfind("rtsp://op:********@", 0), 0u) << url;
    EXPECT_EQ(got.body.find("pw1234"), std::string::npos) << got.body;
    EXPECT_EQ(dev.read_doc("stream_setup")["rtsp_auth"].value("username", ""), "op");
    // The stored password is for the owner's eyes only.
    struct stat st;
    ASSERT_EQ(stat((dev.config_dir() + "/stream_setup.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A power cut in the middle of a burst of changes leaves every settings
// file whole: the old one or the new one, never a mix.
TEST(CoreE2E, KillDuringBurstLeavesReadableSettings) {
    Device dev(small());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(dev.start());
        std::atomic<bool> go{true};
        std::thread writer([&] {
            for (int i = 0; go.load(); ++i) {
                Json set = {{"group", "rtsp_auth"},
                            {"data", {{"switch", i % 2}, {"username", "u" + std::to_string(i)}, {"password", "p"}}}};
                dev.api("/stream?option=setinfo", set.dump());
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 100 * round));
        dev.kill9();
        go = false;
        writer.join();
        for (const char *doc : {"stream_setup", "network_setup", "video_setup", "system_setup"})
            ASSERT_TRUE(dev.read_doc(doc).is_object()) << doc << " after round " << round;
    }
}

TEST(CoreE2E, LocalSocketReachesTheModules) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    Json msg = {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "no_such"}};
    Json reply = Json::parse(dev.local_socket("/local\n" + msg.dump()), nullptr, false);
    EXPECT_EQ(reply.value("rsp", ""), "param group not support !!!");
    EXPECT_EQ(reply.value("status", ""), "00003");

    Json stream = {{"target", {{"path", "stream"}, {"group", "getinfo"}}}, {"group", "rtsp"}};
    reply = Json::parse(dev.local_socket("/local?x=1\n" + stream.dump()), nullptr, false);
    EXPECT_TRUE(reply["rtsp"].is_array());

    Json unknown = {{"target", {{"path", "nowhere"}, {"group", "getinfo"}}}};
    EXPECT_EQ(dev.local_socket("/local\n" + unknown.dump()), R"({"rsp":"failed"})");
    EXPECT_EQ(dev.local_socket("/remote\n{}"), "Handler not found");
}

TEST(CoreE2E, WebServiceAnswersNetworkAndForwardsTheRest) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    e2e::HttpResult net = dev.web("/network?option=getinfo&login_check_flag=1", R"({"group":"get_net_brief_info"})");
    EXPECT_EQ(net.status, 200);
    EXPECT_TRUE(net.json().is_object()) << net.body;

    e2e::HttpResult direct = dev.api("/system?option=getinfo", "{}");
    e2e::HttpResult via = dev.web("/system?option=getinfo", "{}");
    EXPECT_EQ(via.status, 200);
    EXPECT_EQ(via.body, direct.body);
    EXPECT_EQ(via.json().value("rsp", ""), "need params !!! example: {\"group\":\"all\"}");
}

// vidcore's own clients of the web service go to ports.http from the start:
// the status monitor asks it for the brief network state.
TEST(CoreE2E, AsksTheWebServiceOnItsPort) {
    e2e::Options opt = small();
    opt.start_websvc = false;
    Device dev(opt);
    httplib::Server web;
    std::mutex mu;
    std::vector<std::string> seen;
    web.Post("/network", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lk(mu);
        seen.push_back(req.target + " " + req.body);
        res.set_content(R"({"data":{"ip":"127.0.0.1"}})", "application/json");
    });
    ASSERT_TRUE(web.bind_to_port("127.0.0.1", dev.http_port()));
    std::thread serve([&] { web.listen_after_bind(); });
    ASSERT_TRUE(dev.start());
    const std::string brief =
        R"(/network?option=getinfo&login_check_flag=1 {"group":"vidcore","opt":"get_net_brief_info"})";
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            std::lock_guard<std::mutex> lk(mu);
            return std::find(seen.begin(), seen.end(), brief) != seen.end();
        },
        30000, 50));
    EXPECT_EQ(dev.stop(), 0);
    web.stop();
    serve.join();
}

namespace {

// The two writers of network_setup.json: the web service's /network
// changes, and vidcore's /stream "rtsp" port move.
Json network_set(const Device &dev, const Json &body) {
    return dev.web("/network?option=setinfo&login_check_flag=1", body.dump()).json();
}
Json wifi_connect(const std::string &ssid) {
    return {{"group", "wifi"}, {"opt", "wifi_connect"}, {"data", {{"ssid", ssid}, {"password", "password1"}}}};
}
Json move_rtsp_port(const Device &dev, int port) {
    Json set = {{"group", "rtsp"}, {"operation", 2}, {"rtsp", {{"port", port}}}};
    return dev.api("/stream?option=setinfo", set.dump()).json();
}

} // namespace

// A Wi-Fi network stored by the web service and a port moved by vidcore end
// up both in the file, in either order: vidcore no longer writes back its
// start-up copy over the web service's change.
TEST(CoreE2E, NetworkSettingsKeepTheChangesOfBothWriters) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    EXPECT_EQ(network_set(dev, wifi_connect("studio")).value("rsp", ""), "succeed");
    EXPECT_EQ(move_rtsp_port(dev, 20554).value("status", ""), "00000");
    Json net = dev.read_doc("network_setup");
    EXPECT_EQ(net["wifi"].value("ssid", ""), "studio");
    EXPECT_EQ(net["wifi"].value("psk", ""), "password1");
    EXPECT_EQ(net["ports"].value("rtsp", 0), 20554);

    EXPECT_EQ(move_rtsp_port(dev, 20555).value("status", ""), "00000");
    EXPECT_EQ(network_set(dev, wifi_connect("backstage")).value("rsp", ""), "succeed");
    net = dev.read_doc("network_setup");
    EXPECT_EQ(net["wifi"].value("ssid", ""), "backstage");
    EXPECT_EQ(net["ports"].value("rtsp", 0), 20555);
    EXPECT_EQ(net["ports"].value("http", 0), dev.http_port());
}

// Both processes change the file from several threads each while a reader
// reads it. Each web-service thread owns one member and checks, before every
// change, that its last one is still there; the reader never sees a cut or
// empty text; every request succeeds, and nothing is left beside the file.
TEST(CoreE2E, NetworkSettingsStayWholeUnderBothWritersAtOnce) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    const int kRounds = 15;
    struct Owner {
        const char *section, *key;
        std::function<Json(int)> request;
        std::function<std::string(int)> value;
    };
    auto ip = [](int net, int k) { return "10." + std::to_string(net) + ".0." + std::to_string(k + 1); };
    const std::vector<Owner> owners = {
        {"wifi", "ssid", [](int k) { return wifi_connect("net" + std::to_string(k)); },
         [](int k) { return "net" + std::to_string(k); }},
        {"lan", "dns1",
         [&](int k) { return Json{{"group", "lan"}, {"opt", "set_lan_info"}, {"data", {{"dns1", ip(1, k)}}}}; },
         [&](int k) { return ip(1, k); }},
        {"lan", "gateway",
         [&](int k) { return Json{{"group", "lan"}, {"opt", "set_lan_info"}, {"data", {{"gateway", ip(2, k)}}}}; },
         [&](int k) { return ip(2, k); }},
    };
    const int kPorters = 3;
    auto port_of = [](int t, int k) { return 21000 + 100 * t + k; };

    std::atomic<int> writers_left{static_cast<int>(owners.size()) + kPorters}, torn{0}, reads{0};
    std::vector<std::string> faults(owners.size() + kPorters);
    std::thread reader([&] {
        while (writers_left.load() > 0) {
            if (!dev.read_doc("network_setup").is_object())
                ++torn;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (size_t o = 0; o < owners.size(); ++o)
        writers.emplace_back([&, o] {
            const Owner &w = owners[o];
            for (int k = 0; k < kRounds && faults[o].empty(); ++k) {
                if (k > 0) {
                    Json net = dev.read_doc("network_setup");
                    if (net.is_object() && net[w.section].value(w.key, "") != w.value(k - 1))
                        faults[o] = std::string(w.key) + " lost before round " + std::to_string(k) + ": " +
                                    net[w.section].dump();
                }
                Json r = network_set(dev, w.request(k));
                if (r.value("rsp", "") != "succeed")
                    faults[o] = std::string(w.key) + " round " + std::to_string(k) + ": " + r.dump();
            }
            --writers_left;
        });
    for (int t = 0; t < kPorters; ++t)
        writers.emplace_back([&, t] {
            for (int k = 0; k < kRounds; ++k) {
                Json r = move_rtsp_port(dev, port_of(t, k));
                if (r.value("status", "") != "00000")
                    faults[owners.size() + t] = "port round " + std::to_string(k) + ": " + r.dump();
            }
            --writers_left;
        });
    for (auto &t : writers)
        t.join();
    reader.join();
    for (const std::string &f : faults)
        EXPECT_EQ(f, "");
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";

    Json net = dev.read_doc("network_setup");
    for (const Owner &w : owners)
        EXPECT_EQ(net[w.section].value(w.key, ""), w.value(kRounds - 1)) << w.key;
    std::set<int> last_ports;
    for (int t = 0; t < kPorters; ++t)
        last_ports.insert(port_of(t, kRounds - 1));
    EXPECT_TRUE(last_ports.count(net["ports"].value("rtsp", 0))) << net["ports"].dump();
    EXPECT_EQ(net["ports"].value("http", 0), dev.http_port());
    EXPECT_EQ(dev.log().find("save network_setup"), std::string::npos) << dev.log();
    std::string leftovers;
    if (DIR *d = opendir(dev.config_dir().c_str())) {
        while (dirent *e = readdir(d))
            if (strstr(e->d_name, ".tmp"))
                leftovers += std::string(e->d_name) + " ";
        closedir(d);
    }
    EXPECT_EQ(leftovers, "");
}

// Devices of tests running side by side never share a port: every port
// setting gets a free one of its own, a port that a later version adds to
// "ports" included, and the RTP port's successor (where a receiver takes
// its control packets) is no other setting's.
TEST(CoreE2E, EveryPortSettingGetsAFreePortOfItsOwn) {
    Device a;
    Json net = a.read_doc("network_setup");
    net["ports"]["future"] = 7000;
    a.write_doc("network_setup", net);
    std::map<std::string, int> ports = e2e::assign_free_ports(a.config_dir());
    Device b;
    for (const char *name : {"http", "rtsp", "rtp", "hls", "websocket", "websockets", "future",
                             "stream_setup/srt_servers/0/port", "external_setup/visca/tcp_port"})
        EXPECT_TRUE(ports.count(name)) << name;
    std::set<int> seen = {ports["http"] + 8888, ports["rtp"] + 1}; // vidcore's API, RTP control
    for (const auto &p : ports)
        EXPECT_TRUE(seen.insert(p.second).second) << p.first << " " << p.second;
    for (const auto &p : b.ports())
        EXPECT_TRUE(seen.insert(p.second).second) << p.first << " " << p.second;
    EXPECT_EQ(e2e::port_settings(a.config_dir()), ports);
}

// What clients parse stays what it was, byte for byte: status, type and body.
TEST(CoreE2E, RepliesKeepTheirBytes) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    const std::string all_video =
        R"({"rsp":"succeed","status":"00000","all":)" + dev.read_doc("video_setup").dump() + "}";
    struct Case {
        const char *path;
        std::string body;
        int status;
        const char *type;
        std::string reply;
    } cases[] = {
        {"/system?option=getinfo", R"({"group":"get_hardware_version"})", 200, "application/json",
         R"({"rsp":"succeed","status":"00000","data":{"hardware_version":"1.0","functions":{"audio_input_source_list":[0,1],"remote_switch":false,"fan_type_14k_switch":false}}})"},
        // A group whose handler threw: the status alone is the answer.
        {"/system?option=getinfo", R"({"group":"sys_attr"})", 200, "application/json",
         R"({"rsp":"succeed","status":"00003"})"},
        {"/system?option=getinfo", "{}", 200, "application/json",
         R"({"rsp":"need params !!! example: {\"group\":\"all\"}","status":"00003"})"},
        {"/system?option=getinfo", R"({"group":"no_such"})", 200, "application/json",
         R"({"rsp":"param group not support !!!","status":"00003"})"},
        {"/video?option=getinfo", R"({"group":"all"})", 200, "application/json", all_video},
        {"/test?option=getinfo", "{}", 200, "application/json", R"({"rsp":"succeed","status":"00000"})"},
        {"/video?option=bogus", "{}", 400, "text/plain", "request not supported!"},
        {"/ctrl_list?option=control", "{}", 400, "application/json", "request not supported!"},
        {"/keyboard?option=transmit", "{}", 400, "application/json", "request not supported!"},
        {"/ptzctrl?option=control", "{}", 400, "application/json", "request not supported!"},
        {"/bluetooth?option=control", "{}", 400, "text/plain", "request not supported!"},
        {"/nowhere?option=getinfo", "{}", 404, "", ""},
    };
    httplib::Client cli("127.0.0.1", dev.api_port());
    cli.set_read_timeout(15, 0);
    for (const Case &c : cases) {
        auto res = cli.Post(c.path, c.body, "application/json");
        ASSERT_TRUE(res) << c.path << " " << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path << " " << c.body;
        EXPECT_EQ(res->body, c.reply) << c.path << " " << c.body;
    }
}

// A kept-alive connection holds its worker between requests: many idle ones
// must not leave a new client waiting, and each is closed (its worker free
// again) after a short keep-alive time-out, well before the library's five
// seconds.
TEST(CoreE2E, IdleKeptAliveConnectionsHoldUpNobody) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    const std::string ok = R"({"rsp":"succeed","status":"00000"})";
    // More than the 32 workers a fixed pool had.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<RawConnection>(dev.api_port()));
        ASSERT_EQ(idle.back()->post("/test?option=getinfo", "{}"), ok) << "connection " << i;
    }
    auto answered_after = std::chrono::steady_clock::now(); // every idle connection has had its answer
    RawConnection fresh(dev.api_port());
    ASSERT_EQ(fresh.post("/test?option=getinfo", "{}"), ok);
    // The fresh client was answered while every idle connection still held
    // its worker, not after some of them had been closed.
    int closed = 0;
    for (auto &c : idle)
        closed += c->closed_by_server() ? 1 : 0;
    EXPECT_EQ(closed, 0);

    // Each went idle before answered_after; the library's default would keep
    // the last of them open until five seconds after it.
    auto deadline = answered_after + std::chrono::seconds(4);
    for (size_t i = 0; i < idle.size(); ++i) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(idle[i]->wait_closed(static_cast<int>(std::max<long>(left.count(), 0)))) << "connection " << i;
    }
    // The workers given back serve again.
    EXPECT_EQ(RawConnection(dev.api_port()).post("/test?option=getinfo", "{}"), ok);
}

namespace {

// Connections that send a request head one header line at a time, a line
// every `every_ms`, and never finish it; each notes when the server closed it.
class Tricklers {
  public:
    Tricklers(int port, int count, int every_ms) : every_ms_(every_ms) {
        for (int i = 0; i < count; ++i) {
            int fd = e2e::tcp_connect_loopback(port);
            if (fd >= 0)
                conns_.push_back({fd, false});
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
        for (auto &c : conns_)
            close(c.fd);
    }
    Tricklers(const Tricklers &) = delete;
    Tricklers &operator=(const Tricklers &) = delete;

    size_t connected() const { return conns_.size(); }
    int closed() const { return closed_.load(); }
    // Waits until the server has closed every connection; false on time-out.
    bool wait_all_closed(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (closed_.load() < static_cast<int>(conns_.size()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return closed_.load() == static_cast<int>(conns_.size());
    }

  private:
    struct Conn {
        int fd;
        bool closed;
    };

    void run() {
        int line = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (std::chrono::steady_clock::now() >= next) {
                std::string text = line == 0 ? "POST /test?option=getinfo HTTP/1.1\r\n"
                                             : "X-Slow-" + std::to_string(line) + ": 1\r\n";
                ++line;
                for (auto &c : conns_)
                    if (!c.closed)
                        send(c.fd, text.data(), text.size(), MSG_NOSIGNAL);
                next += std::chrono::milliseconds(every_ms_);
            }
            for (auto &c : conns_) {
                pollfd p{c.fd, POLLIN, 0};
                if (c.closed || poll(&p, 1, 0) != 1)
                    continue;
                char buf[512];
                ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    c.closed = true;
                    ++closed_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int every_ms_;
    std::vector<Conn> conns_;
    std::atomic<int> closed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// Clients that send their request heads a line every few seconds must not
// starve a normal request, on vidcore's API and on the web service in front
// of it, and they are closed once their time to send a whole head is up.
TEST(CoreE2E, TricklingClientsHoldUpNobody) {
    Device dev(small());
    ASSERT_TRUE(dev.start());
    struct Case {
        const char *server;
        int port;
        int count;
        const char *path;
        const char *body;
    } cases[] = {
        {"api", dev.api_port(), 40, "/test?option=getinfo", "{}"},
        {"web service", dev.http_port(), 12, "/network?option=getinfo", R"({"group":"get_main_ip"})"},
    };
    for (const Case &c : cases) {
        Tricklers slow(c.port, c.count, 2000);
        ASSERT_EQ(slow.connected(), static_cast<size_t>(c.count)) << c.server;
        // Every trickler has been taken in and sent its request line.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto t0 = std::chrono::steady_clock::now();
        RawConnection normal(c.port);
        std::string reply = normal.post(c.path, c.body, e2e::scaled_ms(20000));
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_NE(reply, "") << c.server;
        // Answered while the tricklers still held their connections, not
        // after their time was up.
        EXPECT_EQ(slow.closed(), 0) << c.server;
        EXPECT_LT(waited.count(), e2e::scaled_ms(2000)) << c.server;
        EXPECT_TRUE(slow.wait_all_closed(e2e::scaled_ms(15000))) << c.server << ": " << slow.closed() << " closed";
    }
}

} // namespace core_e2e_test
