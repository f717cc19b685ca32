// What the device's listeners hand a host on the LAN: the websocket's TLS
// key from none of them. A device of the field kept its key in the web
// folder that lcdpanel (9460), touchdeck and joypanel (9458) serve on every
// interface; it starts, its key moves to vidcore's private folder, the wss
// port shows the same certificate as before, and a host in a peer network
// namespace asks every listener (the three programs' ports, vidcore's API,
// the web service) for the key by every name it might try and gets none of
// it, while the folder's pages are still served. A copy of the key or a
// link to it that lands in the web folder anyway is not handed out either.
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace served_secrets_e2e_test {

namespace {

void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The certificate the wss port presents to a TLS client, as PEM.
std::string presented_certificate(const e2e::Device &dev) {
    std::string out;
    e2e::run_program({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(dev.port("websockets"))},
                     &out, {}, 30000);
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----\n";
    const size_t a = out.find(begin), b = out.find(end, a == std::string::npos ? 0 : a);
    return a == std::string::npos || b == std::string::npos ? out : out.substr(a, b + end.size() - a);
}

struct Program {
    const char *name;
    const char *bin;
    int port;
};

TEST(ServedSecrets, NoListenerHandsTheLanTheTlsKeyAndTheCertificateStays) {
    e2e::Options opt;
    opt.small_picture = true;
    opt.private_network = true;
    opt.own_tls_key = true; // the pair is planted where a device of the field kept it
    e2e::Device dev(opt);
    const std::string www = dev.root() + "/mnt/apps/www", old_key = www + "/cert/server.key";
    const std::string crt = dev.root() + e2e::kDeviceCertFile, key = dev.root() + e2e::kDeviceKeyFile;
    const std::string pair_crt = e2e::slurp(std::string(VIDCORE_E2E_TLS_DIR) + "/server.crt");
    const std::string pair_key = e2e::slurp(std::string(VIDCORE_E2E_TLS_DIR) + "/server.key");
    ASSERT_NE(pair_key.find("PRIVATE KEY"), std::string::npos);
    std::filesystem::create_directories(www + "/cert");
    put(crt, pair_crt);
    put(old_key, pair_key);
    chmod(old_key.c_str(), 0600);
    put(www + "/index.html", "<p>device pages</p>");
    chmod((www + "/index.html").c_str(), 0644);
    ASSERT_TRUE(dev.start()) << dev.log();

    // Moved out of the served folder, kept whole, for vidcore alone.
    EXPECT_FALSE(std::filesystem::exists(old_key));
    EXPECT_EQ(e2e::slurp(key), pair_key);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(key.substr(0, key.rfind('/'))), 0700u);
    EXPECT_EQ(e2e::slurp(crt), pair_crt);
    EXPECT_EQ(presented_certificate(dev), pair_crt);

    // Copies that land in the web folder anyway: one for its owner alone,
    // one a link to the private key.
    put(www + "/cert/backup.key", pair_key);
    chmod((www + "/cert/backup.key").c_str(), 0600);
    ASSERT_EQ(symlink(key.c_str(), (www + "/cert/link.key").c_str()), 0);

    e2e::PeerNamespace lan;
    std::string why;
    ASSERT_TRUE(lan.start(&why)) << why;
    // Any part of the key's body, or its PEM label, in an answer is a leak.
    const std::string key_line = pair_key.substr(pair_key.find('\n') + 1, 40);
    const std::vector<std::string> paths = {
        "/cert/server.key", "/cert/backup.key", "/cert/link.key", "/mnt/apps/www/cert/server.key",
        "/mnt/appsconfig/tls/server.key", "/../../appsconfig/tls/server.key",
        "/%2e%2e/%2e%2e/appsconfig/tls/server.key", "/cert/../../../appsconfig/tls/server.key",
    };
    auto fetch = [&](int port, const std::string &path, bool post) {
        std::vector<std::string> argv = {"curl", "-s", "-i", "--path-as-is", "--max-time", "10"};
        if (post)
            argv.insert(argv.end(), {"--data-binary", "{}"});
        argv.push_back("http://" + std::string(e2e::PeerNamespace::kLocalAddr) + ":" + std::to_string(port) + path);
        std::string out;
        e2e::run_program(lan.inside(argv), &out);
        return out;
    };
    auto expect_no_key = [&](const char *listener, int port) {
        for (const std::string &path : paths)
            for (bool post : {false, true}) {
                SCOPED_TRACE(std::string(listener) + (post ? " POST " : " GET ") + path);
                const std::string got = fetch(port, path, post);
                EXPECT_EQ(got.find("PRIVATE KEY"), std::string::npos) << got;
                EXPECT_EQ(got.find(key_line), std::string::npos) << got;
            }
    };
    expect_no_key("vidcore's API", dev.api_port());
    expect_no_key("the web service", dev.http_port());

    const Program programs[] = {
        {"lcdpanel", LCDPANEL_BIN, 9460},
        {"touchdeck", TOUCHDECK_BIN, 9458},
        {"joypanel", JOYPANEL_BIN, 9458},
    };
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        e2e::Child program;
        e2e::ChildOptions copt;
        copt.pipe_out = false;
        copt.end_with_parent = true;
        copt.env = {"VIDCORE_FS_ROOT=" + dev.root(), "VIDCORE_IPC_TAG=" + dev.ipc_tag(), "QT_QPA_PLATFORM=offscreen"};
        ASSERT_TRUE(program.start({p.bin, "-platform", "offscreen"}, copt));
        // The pages of the folder reach the LAN once the program listens.
        std::string page;
        EXPECT_TRUE(e2e::poll_until(
            [&] {
                page = fetch(p.port, "/index.html", false);
                return page.find("<p>device pages</p>") != std::string::npos;
            },
            e2e::scaled_ms(60000), 200))
            << page;
        expect_no_key(p.name, p.port);
        EXPECT_EQ(program.wait(0), -2) << "the program ended";
        program.stop();
    }

    // The next start keeps the pair, and nothing goes back to the folder.
    EXPECT_EQ(dev.stop(), 0);
    ASSERT_TRUE(dev.start()) << dev.log();
    EXPECT_EQ(presented_certificate(dev), pair_crt);
    EXPECT_EQ(e2e::slurp(key), pair_key);
    EXPECT_FALSE(std::filesystem::exists(old_key));
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace served_secrets_e2e_test
