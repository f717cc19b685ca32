// JSON nested far deeper than any request holds, from a host on the LAN
// (a peer network namespace) and on the device's local socket: vidcore's
// API on several routes, the keyboard's route that copies its request, and
// the web service, both its own routes and those it hands on. Each answers
// as it answers malformed JSON, changes no setting, and answers the next
// request.
#include "fixture.h"
#include "kit.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace deep_json_e2e_test {

namespace {

using e2e::Json;

std::string arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string objects(size_t levels) {
    std::string s;
    for (size_t i = 0; i < levels; ++i)
        s += "{\"k\":";
    s += "1";
    return s + std::string(levels, '}');
}

// Every settings file of the device as its text.
std::map<std::string, std::string> settings_texts(const e2e::Device &dev) {
    std::map<std::string, std::string> out;
    DIR *d = opendir(dev.config_dir().c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
            out[name] = e2e::slurp(dev.config_dir() + "/" + name);
    }
    closedir(d);
    return out;
}

struct Answer {
    int status = 0;
    std::string body;
    bool operator==(const Answer &o) const { return status == o.status && body == o.body; }
};

std::ostream &operator<<(std::ostream &os, const Answer &a) {
    return os << a.status << " " << a.body.substr(0, 200);
}

// A POST from the LAN host, its body from a file (a 200 kB body is longer
// than one argument of a program may be).
Answer lan_post(const e2e::PeerNamespace &peer, const std::string &root, int port, const std::string &path_query,
                const std::string &body) {
    const std::string file = root + "/tmp/deep-body.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    std::string out;
    e2e::run_program(peer.inside({"curl", "-s", "--max-time", "30", "-w", "\n%{http_code}", "-H",
                                  "Content-Type: application/json", "--data-binary", "@" + file,
                                  "http://" + std::string(e2e::PeerNamespace::kLocalAddr) + ":" +
                                      std::to_string(port) + path_query}),
                     &out);
    Answer a;
    const size_t nl = out.rfind('\n');
    if (nl != std::string::npos) {
        a.status = atoi(out.c_str() + nl + 1);
        a.body = out.substr(0, nl);
    }
    return a;
}

TEST(DeepJson, RefusedAsMalformedByEveryReaderAndTheNextRequestAnswered) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::PeerNamespace lan;
    ASSERT_TRUE(lan.start(&why)) << why;
    // The joystick keyboard serves every route the others do and /keyboard.
    e2e::Device dev(e2e::keyboard_on_private_network());
    ASSERT_TRUE(dev.start()) << dev.log_tail(3000);
    const std::map<std::string, std::string> before = settings_texts(dev);

    const std::string member = "{\"a\":" + arrays(100000) + ",\"b\":1}";
    const std::string malformed = "{\"a\":[[1,,],\"b\":1}";
    const std::string keyboard_data = "{\"data\":" + arrays(100000) + "}";
    const struct {
        int port;
        const char *path;
        std::string body;
    } cases[] = {
        {dev.api_port(), "/system?option=setinfo", member},
        {dev.api_port(), "/video?option=getinfo", member},
        {dev.api_port(), "/stream?option=setinfo", "{\"group\":\"rtsp_auth\",\"data\":" + objects(100000) + "}"},
        {dev.api_port(), "/ctrl_list?option=setinfo", member},
        {dev.api_port(), "/keyboard?option=setinfo", keyboard_data},
        {dev.api_port(), "/keyboard?option=getinfo", member},
        // The web service's own routes, and one it hands on to vidcore.
        {dev.http_port(), "/network?option=setinfo", member},
        {dev.http_port(), "/hardware?option=setinfo", member},
        {dev.http_port(), "/system?option=setinfo", member},
    };
    const std::string next = R"({"group":"get_hardware_version"})";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + c.path);
        const Answer refused = lan_post(lan, dev.root(), c.port, c.path, c.body);
        EXPECT_EQ(refused, lan_post(lan, dev.root(), c.port, c.path, malformed));
        EXPECT_NE(refused.status, 0);
        const Answer after = lan_post(lan, dev.root(), c.port, "/system?option=getinfo", next);
        EXPECT_EQ(after.status, 200) << after;
        EXPECT_NE(after.body.find("\"00000\""), std::string::npos) << after;
    }
    // A whole body of 1,000,000 nested arrays.
    EXPECT_EQ(lan_post(lan, dev.root(), dev.api_port(), "/system?option=setinfo", arrays(1000000)),
              lan_post(lan, dev.root(), dev.api_port(), "/system?option=setinfo", malformed));

    // The local socket takes requests of up to 4 kB: 2,000 levels.
    const std::string target = R"({"target":{"path":"system","group":"setinfo"},"group":"sys_attr","a":)";
    EXPECT_EQ(dev.local_socket("/local\n" + target + arrays(2000) + "}"), R"({"rsp":"failed"})");
    const Json reply = Json::parse(
        dev.local_socket("/local\n" + Json{{"target", {{"path", "system"}, {"group", "getinfo"}}},
                                           {"group", "get_hardware_version"}}
                                         .dump()),
        nullptr, false);
    EXPECT_EQ(reply.value("status", ""), "00000") << reply.dump();

    EXPECT_TRUE(dev.running());
    EXPECT_EQ(settings_texts(dev), before);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace deep_json_e2e_test
