// What the device fetches on a LAN caller's behalf is the caller's, wherever
// it lands. A LAN host (an address on `lo` of the test's private network)
// sets the joystick keyboard up to reach a loopback-only route over each
// road the device takes for someone else: a play-list entry, a segment an
// HLS play list of the LAN host names, a redirect of the LAN host, a
// camera's stream address and the service addresses a camera names. The
// routes are onvifd's "/close", which must leave the service on, and a
// route that answers by vidcore's own rule for its local-only groups,
// which must find no request the device's own. Every request the LAN host
// gets carries the relay mark too.
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "onvif_canned.h"

#include "http_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace relay_mark_e2e_test {

namespace {

using e2e::Json;

// The LAN host: its address on `lo` of the private network.
constexpr const char *kLanHost = "10.77.0.9";

// A request as a server of the test saw it.
struct Seen {
    std::string method, target;
    bool marked = false; // it carried the relay mark
    bool local = false;  // the device's own by vidcore's rule
};

// An HTTP server of the test on `host`, a free port: every request is
// recorded and answered by `answer` (404 when it leaves the status as it
// is). On loopback it is the guarded server vidcore's API runs on.
class Recorder {
  public:
    using Answer = std::function<void(const httplib::Request &, httplib::Response &)>;

    Recorder(const std::string &host, Answer answer) : answer_(std::move(answer)) {
        auto record = [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lk(mu_);
                seen_.push_back({req.method, req.target, req.has_header(net_guard::kRelayedHeader),
                                 net_guard::request_is_local(req)});
            }
            res.status = 404;
            if (answer_)
                answer_(req, res);
        };
        server_.Get(".*", record);
        server_.Post(".*", record);
        port_ = server_.bind_to_any_port(host);
        if (port_ > 0)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Recorder() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return port_; }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lk(mu_);
        return seen_;
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        seen_.clear();
    }

  private:
    GuardedHttpServer server_;
    Answer answer_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

std::string all(const std::vector<Seen> &seen) {
    std::string out;
    for (const Seen &s : seen)
        out += s.method + " " + s.target + (s.marked ? " marked" : " unmarked") + (s.local ? " local" : "") + "\n";
    return out;
}

std::string envelope(const std::string &body) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

TEST(RelayMarkE2e, NoRequestTheDeviceMakesForALanCallerIsLocal) {
    std::string why;
    if (!e2e::private_network_once(&why) || !e2e::add_lo_addresses({kLanHost}, &why))
        GTEST_SKIP() << why;
    e2e::Options opt = e2e::keyboard_on_private_network();
    opt.start_onvifd = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    const std::string onvif = "http://127.0.0.1:" + std::to_string(dev.onvif_port());
    auto serving = [&] {
        std::string out;
        e2e::run_program({"curl", "-s", "--max-time", "20", "-H", "Content-Type: application/soap+xml",
                          "--data-binary", envelope("<tds:GetSystemDateAndTime/>"), onvif + "/onvif/device_service"},
                         &out);
        return out.find("GetSystemDateAndTimeResponse") != std::string::npos;
    };
    // onvifd binds its port a little after its start.
    ASSERT_TRUE(e2e::poll_until(serving, 30000, 200)) << e2e::slurp(dev.root() + "/onvifd.out");

    // The LAN host's pages: HLS play lists and redirects, by path.
    std::mutex pages_mu;
    std::map<std::string, std::pair<int, std::string>> pages; // path -> status, body or Location
    Recorder lan(kLanHost, [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lk(pages_mu);
        auto it = pages.find(req.path);
        if (it == pages.end())
            return;
        res.status = it->second.first;
        if (res.status == 302)
            res.set_header("Location", it->second.second);
        else
            res.set_content(it->second.second, "application/vnd.apple.mpegurl");
    });
    Recorder guarded("127.0.0.1", nullptr);
    ASSERT_GT(lan.port(), 0);
    ASSERT_GT(guarded.port(), 0);
    const std::string lan_base = std::string("http://") + kLanHost + ":" + std::to_string(lan.port());
    e2e::CannedOnvif camera;

    // The LAN caller's request to the keyboard's API; put off while the
    // media core restarts.
    auto lan_set = [&](const char *path, const char *group, const char *what, const Json &data) {
        const Json body = {{"group", group}, {"opt", what}, {"data", data}};
        Json r;
        e2e::poll_until(
            [&] {
                r = e2e::curl_post_to(kLanHost, dev.api_port(), std::string(path) + "?option=setinfo", body.dump())
                        .json();
                return r.value("rsp", "") != "mpp restart...";
            },
            60000, 200);
        return r;
    };
    // A player opened an address of `port` and gave up on it: the open and
    // then its failure in vidcore's log past `from`.
    auto player_gave_up = [&](size_t from, int port) {
        return e2e::poll_until(
            [&] {
                const std::string log = dev.log();
                const size_t open = log.find("port: " + std::to_string(port) + " ,path", from);
                return open != std::string::npos &&
                       (log.find("Could not open input file", open) != std::string::npos ||
                        log.find("Failed to retrieve input stream", open) != std::string::npos);
            },
            60000, 100);
    };
    // A play-list entry switched on (the switch answers once the player
    // has tried it) and removed again.
    int entries = 0;
    auto play = [&](const std::string &url) {
        const std::string name = "relay" + std::to_string(entries++);
        const Json added = lan_set("/streamplay", "streamplay", "streamplay_add", {{"name", name}, {"url", url}});
        ASSERT_EQ(added.value("status", ""), "00000") << added.dump();
        lan_set("/streamplay", "streamplay", "streamplay_switch", {{"index", 0}, {"switch", 1}});
        lan_set("/streamplay", "streamplay", "streamplay_switch", {{"index", 0}, {"switch", 0}});
        const Json gone = lan_set("/streamplay", "streamplay", "streamplay_del", {{"index", 0}});
        EXPECT_EQ(gone.value("status", ""), "00000") << gone.dump();
    };
    // A camera whose stream address is `url`, chosen for the channel view:
    // done once the player gave up on it.
    int cams = 0;
    auto watch = [&](const std::string &url, int port) {
        const size_t from = dev.log().size();
        const Json added =
            lan_set("/ctrl_list", "device_list", "add_device",
                    Json::array({{{"add_type", 0},
                                  {"protocol_type", 4},
                                  {"name", "pelco" + std::to_string(cams)},
                                  {"pelco_d", {{"baudrate_id", 0}, {"device_addr", 1}, {"stream_addr", url}}}}}));
        ASSERT_EQ(added.value("status", ""), "00000") << added.dump();
        const Json chosen = lan_set("/ctrl_list", "ctrl_list", "set_ctrl_cam", {{"cam_id", ++cams}});
        ASSERT_EQ(chosen.value("status", ""), "00000") << chosen.dump();
        EXPECT_TRUE(player_gave_up(from, port)) << dev.log_tail(3000);
    };
    // The port of a target address.
    auto port_of = [](const std::string &url) { return std::stoi(url.substr(url.rfind(':') + 1)); };
    struct Road {
        const char *what;
        std::function<void(const std::string &target)> take;
        bool reaches = true; // the request goes out
    };
    const Road roads[] = {
        {"a play-list entry", [&](const std::string &target) { play(target); }},
        {"a segment of a LAN host's HLS play list",
         [&](const std::string &target) {
             const std::string path = "/list" + std::to_string(entries) + ".m3u8";
             {
                 std::lock_guard<std::mutex> lk(pages_mu);
                 pages[path] = {200, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                     "#EXTINF:2.0,\n" +
                                         target + "?x.ts\n#EXT-X-ENDLIST\n"};
             }
             play(lan_base + path);
         }},
        {"a LAN host's redirect",
         [&](const std::string &target) {
             const std::string path = "/moved" + std::to_string(entries);
             {
                 std::lock_guard<std::mutex> lk(pages_mu);
                 pages[path] = {302, target};
             }
             play(lan_base + path);
         }},
        {"a camera's stream address", [&](const std::string &target) { watch(target, port_of(target)); }},
        // The media library's "hls+" protocol fetches without the request
        // headers it was given: the player does not take it.
        {"a camera's stream address by the hls+ protocol",
         [&](const std::string &target) { watch("hls+" + target + "?x.m3u8", port_of(target)); }, false},
        {"the service addresses a camera names",
         [&](const std::string &target) {
             const std::string x = "<tt:XAddr>" + target + "</tt:XAddr>";
             camera.answer("GetCapabilities",
                           {e2e::CannedOnvif::Kind::body,
                            "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>" + x +
                                "</tt:Device><tt:Imaging>" + x + "</tt:Imaging><tt:Media>" + x +
                                "<tt:StreamingCapabilities/></tt:Media><tt:PTZ>" + x +
                                "</tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>"});
             // The connect runs inside the request.
             const Json added = lan_set("/ctrl_list", "device_list", "add_device",
                                        Json::array({{{"add_type", 0},
                                                      {"protocol_type", 2},
                                                      {"name", "onvif" + std::to_string(cams)},
                                                      {"onvif",
                                                       {{"ip_addr", "127.0.0.1"},
                                                        {"port", camera.port()},
                                                        {"auth_mode", 0},
                                                        {"username", "admin"},
                                                        {"password", "x"}}}}}));
             ++cams;
             EXPECT_EQ(added.value("status", ""), "00000") << added.dump();
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        {
            SCOPED_TRACE("onvifd's /close");
            road.take(onvif + "/close");
            EXPECT_TRUE(serving()) << e2e::slurp(dev.root() + "/onvifd.out");
        }
        {
            SCOPED_TRACE("a route of vidcore's rule");
            guarded.clear();
            road.take("http://127.0.0.1:" + std::to_string(guarded.port()) + "/local");
            if (road.reaches)
                EXPECT_TRUE(e2e::poll_until([&] { return !guarded.seen().empty(); }, 60000, 100));
            const std::vector<Seen> seen = guarded.seen();
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen &s) { return s.local; }), 0) << all(seen);
        }
    }
    const std::vector<Seen> lan_seen = lan.seen();
    EXPECT_FALSE(lan_seen.empty());
    EXPECT_EQ(std::count_if(lan_seen.begin(), lan_seen.end(), [](const Seen &s) { return !s.marked; }), 0)
        << all(lan_seen);
    EXPECT_TRUE(serving()) << e2e::slurp(dev.root() + "/onvifd.out");
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace relay_mark_e2e_test
