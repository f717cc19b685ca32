// websvc as a running program: a private host root with free loopback
// ports, the program started as a child process, and real clients (curl,
// an HTTP client, a unix socket client) on loopback only.
#include "http_guard.h"
#include "kit.h"
#include "netstate.h"
#include "settings.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives the empty string, so missing and
// empty look alike here; commands() relies on that when no command has been recorded yet.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Missing parent folders are made first, so a test can name any path below its root. The stream is
// a temporary that is closed at the end of the statement, so the text is in the file before the
// next request goes out.
void spit(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Binds to the wildcard address, so a port in use on one local address counts as taken. The port
// is cast to 16 bits, so callers must pass a value no higher than 65535.
bool port_free(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A web port whose vidcore port (web port + 8888) is free as well.
int free_web_port() {
    for (int i = 0; i < 200; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Port 0 in the zeroed address asks the kernel to pick an unused port, and getsockname
        // reads back which one it chose.
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        int p = ntohs(a.sin_port);
        // The probe socket has to be closed before port_free(p), or its own bind would make the
        // port look taken.
        close(s);
        // The range test comes first because port_free would wrap a larger number: 60000 + 8888 =
        // 68888 would be tried as port 3352. The highest web port that passes is 56647, whose
        // partner is 65535.
        if (p + 8888 <= 65535 && port_free(p) && port_free(p + 8888))
            return p;
    }
    // After 200 failed tries the caller gets -1, which SetUp turns into a failed test with its
    // check for a positive port.
    return -1;
}

// Runs a program (argument vector, no shell) and returns what it printed.
std::string run_capture(const std::vector<std::string> &argv) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        // Once the write end is standard output, both original descriptors go, so the pipe reaches
        // its end when the program closes its output or exits.
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> v;
        for (const auto &a : argv)
            v.push_back(const_cast<char *>(a.c_str()));
        // execvp finds the end of the argument list by this null pointer.
        v.push_back(nullptr);
        execvp(v[0], v.data());
        // Reached only when execvp fails. _exit skips the exit handlers and the buffered output
        // copied from the test process, which would otherwise run or be printed twice.
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid. Waiting first would deadlock with a child that is
    // blocked on a full pipe.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return out;
}

// A status of 0 means there was no HTTP answer: either curl's output could not be split or curl
// reported code 000.
struct CurlResult {
    int status = 0;
    std::string body;
    std::string content_type;
};

// Sends through the curl program, so the service is tried with a client that shares no code with
// httplib. The -w format appends the status and the content type as two extra lines after the
// body. A body starting with @ would be taken by curl as a file name.
CurlResult curl_post(int port, const std::string &target, const std::string &body,
                     const std::string &content_type = "application/json") {
    std::string out = run_capture({"curl", "-s", "-X", "POST", "-H", "Content-Type: " + content_type,
                                   "--data-binary", body, "-w", "\n%{http_code}\n%{content_type}",
                                   "http://127.0.0.1:" + std::to_string(port) + target});
    CurlResult r;
    // Splits from the end, so line breaks inside the body do no harm. For the output {}, 200 and
    // application/json on three lines, the last break is at b = 6 and the one before at a = 2; the
    // status is the three characters from 3, and the body the first two.
    size_t b = out.rfind('\n');
    // With no line break at all, a takes over npos from b, and the empty result is returned below.
    size_t a = b == std::string::npos ? b : out.rfind('\n', b - 1);
    if (a == std::string::npos)
        return r;
    r.content_type = out.substr(b + 1);
    r.status = atoi(out.substr(a + 1, b - a - 1).c_str());
    r.body = out.substr(0, a);
    return r;
}

// Gives the lower-case hex form used for the md5 field of upload requests: 16 digest bytes become
// 32 characters. The %02x format keeps the leading zero, so byte 10 becomes 0a.
std::string md5_hex(const std::string &data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), d, &len, EVP_md5(), nullptr);
    std::string s;
    char hex[3];
    for (unsigned i = 0; i < len; ++i) {
        snprintf(hex, sizeof hex, "%02x", d[i]);
        s += hex;
    }
    return s;
}

// Stands in for vidcore's API on web port + 8888 and remembers the last
// request it saw.
class FakeVidcore {
  public:
    // Binds in the constructor, so bound() tells at once whether the port was available, then
    // serves on a thread of its own. The captured this pointer stays valid because the destructor
    // joins that thread.
    explicit FakeVidcore(int port) {
        auto h = [this](const httplib::Request &req, httplib::Response &res) {
            // The lock covers the whole handler, so the recorded fields belong to one request.
            // They are filled before the reply is sent, so a client that has its answer can rely
            // on the record being complete.
            std::lock_guard<std::mutex> lk(mu_);
            method = req.method;
            target = req.target;
            body = req.body;
            content_type = req.get_header_value("Content-Type");
            files = req.files;
            // Cleared first so that no value of an earlier request lingers. Each occurrence of the
            // header is kept on its own, which lets a test tell one replaced header from a second
            // one added beside it; httplib compares header names without regard to case.
            forwarded_for.clear();
            auto named = req.headers.equal_range("X-Forwarded-For");
            for (auto it = named.first; it != named.second; ++it)
                forwarded_for.push_back(it->second);
            // One path answers with an error, so a test can see whether a failure from behind the
            // service is passed on with its body.
            if (req.path == "/missing") {
                res.status = 404;
                res.set_content("{\"rsp\":\"no route\"}", "application/json");
                return;
            }
            res.status = 200;
            res.set_content("{\"rsp\":\"succeed\",\"status\":\"00000\",\"data\":{\"from\":\"vidcore\"}}",
                            "application/json; charset=utf-8");
        };
        // The pattern matches any path, but only for POST and GET; the lambda is copied into both
        // registrations.
        srv_.Post(".*", h);
        srv_.Get(".*", h);
        bound_ = srv_.bind_to_port("127.0.0.1", port);
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        // stop() before the loop runs would be lost, and the destructor
        // would wait for it forever.
        for (int i = 0; bound_ && !srv_.is_running() && i < 5000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the listening loop return, and the join must follow before the server and the
    // record it writes to are destroyed.
    ~FakeVidcore() {
        srv_.stop();
        thread_.join();
    }
    bool bound() const { return bound_; }
    // Guards the record fields below, which the server thread writes and the test reads. Release
    // it before sending another request, because the handler needs it to answer. An empty target
    // means that no request has arrived.
    std::mutex mu_;
    std::string method, target, body, content_type;
    std::vector<std::string> forwarded_for;
    httplib::MultipartFormDataMap files;

  private:
    httplib::Server srv_;
    std::thread thread_;
    bool bound_ = false;
};

// GoogleTest builds a new fixture for each test, so each has its own root folder, ports and child
// process, and nothing a test stores reaches the next one. The documents are written before the
// program starts, and the program is stopped before the root is deleted.
class Websvc : public ::testing::Test {
  protected:
    // If a check fails here, GoogleTest skips the test body but still calls TearDown, so pid_ must
    // start at -1 for stop() to have nothing to do.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/wsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        port_ = free_web_port();
        ASSERT_GT(port_, 0);
        // The service's local socket and the command log live in this folder.
        fs::create_directories(root_ + "/tmp");
        // The network document the child starts with. Its ports.http entry is the way the chosen
        // port reaches the program, as neither the arguments nor the environment carry it. The lan
        // address is a stored setting, which the tests tell apart from the address the host really
        // has.
        ojson net = {{"lan", {{"ip_dhcp_switch", 1}, {"ip", "192.168.1.6"}, {"netmask", "255.255.255.0"},
                              {"gateway", "192.168.1.1"}, {"dns1", "192.168.1.1"}, {"dns2", "8.8.8.8"},
                              {"run_flag", 1}}},
                     {"wifi", {{"switch", 0}, {"ssid", ""}, {"psk", ""}}},
                     {"ap", {{"enable", 1}, {"switch", 1}, {"ssid", "cam-ap"}, {"psk", "secret123"}}},
                     {"ports", {{"http", port_}, {"rtsp", 554}}}};
        spit(net_path(), net.dump(4) + "\n");
        // ui_first_use_flag and hdcp_enabled are left out here, so the hardware tests can see what
        // is answered for an absent flag and whether a refused one gets stored.
        spit(root_ + "/mnt/hardware/hardware.json", "{\n    \"product_id\": 19,\n    \"app_first_use_flag\": 0\n}\n");
        start();
    }

    // The child goes first because it still uses files under the root. The error_code form of
    // remove_all keeps a failed deletion from throwing out of the fixture.
    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts the program on the prepared root and returns once it answers. The wait is up to 200
    // rounds with a 50 ms pause, about ten seconds plus the time the probes take.
    void start() {
        pid_ = fork();
        if (pid_ == 0) {
            // Set in the child after the fork, so the test process keeps its own environment.
            setenv("VIDCORE_FS_ROOT", root_.c_str(), 1);
            std::string log = root_ + "/websvc.log";
            // Standard output goes to a log file in the root and standard error joins it below. A
            // failed start or a bad exit prints that log, so it must be read before TearDown
            // deletes the root.
            FILE *f = freopen(log.c_str(), "w", stdout);
            (void)f;
            dup2(1, 2);
            // The one argument is the settings folder; net_path() is the network document in its
            // config subfolder. The cast is needed because a variadic call does not convert a bare
            // null by itself.
            execl(WEBSVC_BIN, "websvc", (root_ + "/mnt/appsconfig").c_str(), (char *)nullptr);
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        // Ready once both the HTTP port and the local socket answer.
        for (int i = 0; i < 200; ++i) {
            httplib::Client c("127.0.0.1", port_);
            c.set_connection_timeout(0, 100000);
            // Any HTTP reply counts, whatever its status, since the result is true as soon as a
            // response arrives. The socket file is checked too because the local socket test
            // connects to it straight away.
            if (c.Get("/network") && fs::exists(sock_path()))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // FAIL returns from start() alone. As start() is the last step of SetUp, nothing more runs
        // there, and GoogleTest then leaves out the test body.
        FAIL() << "websvc did not start: " << slurp(root_ + "/websvc.log");
    }

    // Asks the program to end and expects exit code 0, so each fixture test also checks an orderly
    // shutdown. A crash during a test fails here as well, because WIFEXITED is false for a death
    // by signal. Resetting pid_ turns a second call into a no-op.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            waitpid(pid_, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(root_ + "/websvc.log");
            pid_ = -1;
        }
    }

    // Posts from loopback without forwarding headers, so the service sees one of the device's own
    // programs. No reply gives a null value; looking up a field of it gives null again, so the
    // comparison in the test fails without an exception. The last parse argument turns off
    // exceptions for text that is not JSON.
    ojson post(const std::string &target, const ojson &body) {
        httplib::Client c("127.0.0.1", port_);
        auto r = c.Post(target.c_str(), body.dump(4), "application/json");
        if (!r)
            return ojson();
        return ojson::parse(r->body, nullptr, false);
    }

    // Reads the file afresh on each call, so tests see what was really stored and not what a reply
    // claims.
    ojson network_doc() { return ojson::parse(slurp(net_path())); }
    std::string net_path() const { return root_ + "/mnt/appsconfig/config/network_setup.json"; }
    std::string sock_path() const { return root_ + "/tmp/domain_socket_web_server"; }
    // The commands recorded so far, one per line in the order they were issued. The log grows
    // through a test, so expected values include the earlier lines.
    std::string commands() const { return slurp(root_ + "/tmp/commands.log"); }

    std::string root_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// The expected address, mask and hardware address are read from the machine at run time, so the
// test holds on any host. They also differ in source from the lan settings written by SetUp, which
// shows which of the two an answer uses.
TEST_F(Websvc, NetworkAnsweredFromTheHostsInterfaces) {
    std::string name = netstate_main_iface();
    IfaceState host = netstate_iface(name);

    CurlResult r = curl_post(port_, "/network?option=getinfo&login_check_flag=1",
                             R"({"group":"lan","opt":"get_lan_info"})");
    // Has to be fatal: the parse below throws on a body that is not JSON.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/json");
    ojson lan = ojson::parse(r.body);
    EXPECT_EQ(lan["rsp"], "succeed");
    EXPECT_EQ(lan["status"], "00000");
    EXPECT_EQ(lan["data"]["name"], name);
    EXPECT_EQ(lan["data"]["ip"], host.ip);
    EXPECT_EQ(lan["data"]["subnetmask"], host.netmask);
    EXPECT_EQ(lan["data"]["mac"], host.mac);
    // Unlike the address, the DHCP switch comes from the stored document.
    EXPECT_EQ(lan["data"]["ip_dhcp_switch"], 1);
    // Gateway and name servers depend on the surroundings, so only their type is checked until the
    // test writes a resolver file of its own.
    for (const char *k : {"gateway", "dns1", "dns2"})
        EXPECT_TRUE(lan["data"][k].is_string()) << k;

    ojson ip = post("/network?option=getinfo&login_check_flag=1", {{"group", "get_main_ip"}});
    EXPECT_EQ(ip["data"]["ip"], host.ip);

    ojson brief = post("/network?option=getinfo&login_check_flag=1",
                       {{"group", "vidcore"}, {"opt", "get_net_brief_info"}});
    EXPECT_EQ(brief["data"]["ip"], host.ip);
    // The state follows the interface's up flag, so a host whose main interface is down expects 0.
    EXPECT_EQ(brief["data"]["lan"]["state"], host.up ? 1 : 0);
    EXPECT_EQ(brief["data"]["lan"]["ip_dhcp_switch"], 1);
    EXPECT_EQ(brief["data"]["wifi"]["switch"], 0);
    EXPECT_EQ(brief["data"]["ap"]["switch"], 1);

    ojson ap = post("/network?option=getinfo", {{"group", "ap"}, {"opt", "get_ap_info"}});
    EXPECT_EQ(ap["data"]["ssid"], "cam-ap");
    EXPECT_EQ(ap["data"]["psk"], "secret123");

    ojson all = post("/network?option=getinfo", {{"group", "all"}, {"opt", "get_all_net_info"}});
    EXPECT_EQ(all["status"], "00000");
    EXPECT_EQ(all["data"]["lan"]["ip"], host.ip);
    EXPECT_EQ(all["data"]["wifi"]["wifi_connect_status"], 0);

    // The resolver and route files of the root are what the answer reads.
    spit(root_ + "/etc/resolv.conf", "nameserver 9.9.9.9\nnameserver 1.0.0.1\n");
    // The service was not restarted after the resolver file appeared, so the answer has to be read
    // at the time of the request.
    lan = post("/network?option=getinfo", {{"group", "lan"}, {"opt", "get_lan_info"}});
    EXPECT_EQ(lan["data"]["dns1"], "9.9.9.9");
    EXPECT_EQ(lan["data"]["dns2"], "1.0.0.1");
}

TEST_F(Websvc, NetworkRequestErrors) {
    // Two kinds of refusal are told apart. Status 00003 is for a group or operation that is not
    // known under the given option, such as set_lan_info sent to getinfo. Status 00005 is for a
    // known operation with unacceptable data: a switch of 2, a five-character password, or an
    // expected_ssid that is not the configured one.
    struct Case {
        const char *target;
        ojson body;
        const char *status;
    } cases[] = {
        {"/network?option=getinfo", ojson::object(), "00003"},
        {"/network?option=getinfo", {{"group", "nosuch"}}, "00003"},
        {"/network?option=getinfo", {{"group", "lan"}, {"opt", "set_lan_info"}}, "00003"},
        {"/network?option=setinfo", {{"group", "ap"}, {"opt", "ap_switch"}, {"data", {{"switch", 2}}}}, "00005"},
        {"/network?option=setinfo", {{"group", "wifi"}, {"opt", "wifi_connect"},
                                     {"data", {{"ssid", "net"}, {"password", "short"}}}}, "00005"},
        {"/network?option=setinfo", {{"group", "wifi"}, {"opt", "wifi_clear"},
                                     {"data", {{"expected_ssid", "other"}}}}, "00005"},
    };
    std::string before = slurp(net_path());
    for (const Case &c : cases)
        EXPECT_EQ(post(c.target, c.body)["status"], c.status) << c.body.dump();
    // Compared byte by byte, so even a rewrite with the same settings in another layout would
    // show.
    EXPECT_EQ(slurp(net_path()), before);

    // An option that the route does not have is an HTTP error with plain text, not a JSON reply
    // with a status code.
    CurlResult r = curl_post(port_, "/network?option=control", "{}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "request not supported!");
}

// The access point's pass phrase goes to the device's own screens (on
// loopback) alone; a client the web service names elsewhere, or a
// request the device relays, sees that one is set. Without a pass phrase
// the access point is not switched on.
TEST_F(Websvc, TheAccessPointsPassPhraseIsForTheDevicesOwnScreens) {
    httplib::Client c("127.0.0.1", port_);
    // Asks both operations that carry the access point's settings, with the given headers, and
    // returns one "psk ssid" string for each. A missing field shows as a question mark and an
    // unusable reply as "no answer", so a failed comparison says what went wrong.
    auto psks = [&](const httplib::Headers &headers) {
        std::vector<std::string> out;
        for (const auto &getter : {std::make_pair("ap", "get_ap_info"), std::make_pair("all", "get_all_net_info")}) {
            const ojson q = {{"group", getter.first}, {"opt", getter.second}};
            auto r = c.Post("/network?option=getinfo", headers, q.dump(), "application/json");
            const ojson j = r ? ojson::parse(r->body, nullptr, false) : ojson();
            ojson d = j.is_object() && j.contains("data") ? j["data"] : ojson();
            // get_all_net_info nests the settings under ap, while get_ap_info has them at the top
            // of data.
            if (d.is_object() && d.contains("ap"))
                d = d["ap"]; // the network summary's part
            out.push_back(d.is_object() ? d.value("psk", "?") + " " + d.value("ssid", "?") : "no answer");
        }
        return out;
    };
    const std::vector<std::string> shown = {"secret123 cam-ap", "secret123 cam-ap"};
    // The mask has eight stars although the stored phrase has nine characters, so it does not give
    // the length away. The network's name stays readable in both forms.
    const std::vector<std::string> masked = {"******** cam-ap", "******** cam-ap"};
    EXPECT_EQ(psks({}), shown);
    // A forwarded loopback address is treated like no header at all; only the address named
    // decides, not the presence of the header.
    EXPECT_EQ(psks({{"X-Forwarded-For", "127.0.0.1"}}), shown);
    EXPECT_EQ(psks({{"X-Forwarded-For", "10.77.0.2"}}), masked);
    // The relay header is enough to mask the phrase, though the connection comes from loopback and
    // no client address is named.
    EXPECT_EQ(psks({{net_guard::kRelayedHeader, "custom-request"}}), masked);

    ojson doc = network_doc();
    doc["ap"]["switch"] = 0;
    doc["ap"]["psk"] = "";
    // The document is changed behind the running service, so the setter must work from the file
    // and not from a copy taken at start.
    spit(net_path(), doc.dump(4));
    const ojson on = {{"group", "ap"}, {"opt", "ap_switch"}, {"data", {{"switch", 1}}}};
    EXPECT_EQ(post("/network?option=setinfo", on)["status"], "00005");
    EXPECT_EQ(network_doc()["ap"]["switch"], 0);
    // doc still holds switch 0, so the same request now has to move it from 0 to 1. The phrase is
    // the one thing that changed between the refusal and the success.
    doc["ap"]["psk"] = "a-wpa2-phrase";
    spit(net_path(), doc.dump(4));
    EXPECT_EQ(post("/network?option=setinfo", on)["status"], "00000");
    EXPECT_EQ(network_doc()["ap"]["switch"], 1);
}

TEST_F(Websvc, SettersAreStoredButTheHostIsLeftAlone) {
    IfaceState host = netstate_iface(netstate_main_iface());
    // Order matters: the one valid request comes first, and the checks after the loop look for its
    // values, so they also prove that the refused ones changed nothing. The second case pairs a
    // valid DHCP switch of 1 with an address whose last part is 300; finding 0 stored later shows
    // that a request is refused whole.
    struct Case {
        ojson data;
        const char *status;
    } cases[] = {
        {{{"ip_dhcp_switch", 0}, {"ip", "10.1.2.3"}, {"subnetmask", "255.255.0.0"}, {"gateway", "10.1.0.1"},
          {"mac", "aa:bb:cc:dd:ee:ff"}, {"dns1", "10.1.0.2"}, {"dns2", ""}},
         "00000"},
        {{{"ip_dhcp_switch", 1}, {"ip", "10.1.2.300"}}, "00005"},
        {{{"ip_dhcp_switch", "1"}}, "00005"},
        {{{"gateway", 5}}, "00005"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(post("/network?option=setinfo", {{"group", "lan"}, {"opt", "set_lan_info"}, {"data", c.data}})["status"],
                  c.status)
            << c.data.dump();
    // The request says subnetmask where the document says netmask, so the setter translates the
    // name.
    ojson doc = network_doc();
    EXPECT_EQ(doc["lan"]["ip_dhcp_switch"], 0);
    EXPECT_EQ(doc["lan"]["ip"], "10.1.2.3");
    EXPECT_EQ(doc["lan"]["netmask"], "255.255.0.0");
    EXPECT_EQ(doc["lan"]["dns2"], "");
    EXPECT_EQ(doc["lan"]["run_flag"], 1);     // what the request did not name is kept
    EXPECT_FALSE(doc["lan"].contains("mac")); // the hardware address is not a setting
    EXPECT_EQ(doc["ports"]["http"], port_);

    // The two sources meet in one answer: the switch is the value just stored, while the address
    // is still that of the host's interface.
    ojson lan = post("/network?option=getinfo", {{"group", "lan"}, {"opt", "get_lan_info"}});
    EXPECT_EQ(lan["data"]["ip_dhcp_switch"], 0);
    EXPECT_EQ(lan["data"]["ip"], host.ip);
    // Asks the system again instead of trusting the reply: storing an address must not configure
    // the interface of the machine that runs the tests.
    EXPECT_EQ(netstate_iface(netstate_main_iface()).ip, host.ip);

    EXPECT_EQ(post("/network?option=setinfo", {{"group", "wifi"}, {"opt", "wifi_switch"}, {"data", {{"switch", 1}}}})["status"],
              "00000");
    EXPECT_EQ(post("/network?option=setinfo",
                   {{"group", "wifi"}, {"opt", "wifi_connect"}, {"data", {{"ssid", "home"}, {"password", "12345678"}}}})["status"],
              "00000");
    // The stored Wi-Fi password is for the owner's eyes only.
    struct stat st;
    ASSERT_EQ(stat(net_path().c_str(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100600 leaves 0600, read and
    // write for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ojson wifi = post("/network?option=getinfo", {{"group", "wifi"}, {"opt", "get_wifi_info"}});
    EXPECT_EQ(wifi["data"]["switch"], 1);
    EXPECT_EQ(wifi["data"]["configured_ssid"], "home");
    // The Wi-Fi password is absent even for a loopback caller, unlike the access point's phrase,
    // which such a caller may read.
    EXPECT_FALSE(wifi["data"].contains("psk"));
    // The stored network is cleared when expected_ssid names it; NetworkRequestErrors covers the
    // refusal for another name.
    EXPECT_EQ(post("/network?option=setinfo",
                   {{"group", "wifi"}, {"opt", "wifi_clear"}, {"data", {{"expected_ssid", "home"}}}})["status"],
              "00000");
    EXPECT_EQ(network_doc()["wifi"]["ssid"], "");
}

// The Wi-Fi networks a root lists in sim/wifi.json: the configured one is
// joined with its listed pass phrase (and its address), refused with
// another, and not there when it is not listed.
TEST_F(Websvc, AListedStationJoinsWithItsPassPhraseOnly) {
    spit(root_ + "/sim/wifi.json", R"({"networks": [
        {"ssid": "home", "psk": "12345678", "ip": "192.168.8.20", "signalLevel": 70},
        {"ssid": "cafe", "psk": "", "ip": "10.1.2.3", "signalLevel": 40}]})");
    ojson list = post("/network?option=getinfo", {{"group", "wifi"}, {"opt", "get_wifi_list"}});
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(list["data"].size(), 2u) << list.dump();
    EXPECT_EQ(list["data"][0]["ssid"], "home");
    // The listing offers what a scan would show. The phrase and the address from the file must not
    // leak into it.
    EXPECT_FALSE(list["data"][0].contains("psk"));
    EXPECT_FALSE(list["data"][0].contains("ip"));
    // Switched off: idle whatever is configured.
    EXPECT_EQ(post("/network?option=getinfo", {{"group", "wifi"}, {"opt", "get_wifi_info"}})["data"]["wifi_connect_status"], 0);
    ASSERT_EQ(post("/network?option=setinfo", {{"group", "wifi"}, {"opt", "wifi_switch"}, {"data", {{"switch", 1}}}})["status"],
              "00000");
    // The status tells how the join ended: 4 is joined, 5 is refused for the pass phrase, and 3
    // means the network is not listed; 0 was seen above with Wi-Fi off. The cafe entry has an
    // empty phrase and is joined with an empty password.
    struct Case {
        const char *ssid, *password;
        int status;
        const char *ip;
    } cases[] = {
        {"home", "12345678", 4, "192.168.8.20"},
        {"home", "87654321", 5, ""},
        {"cafe", "", 4, "10.1.2.3"},
        {"office", "12345678", 3, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ssid) + " " + c.password);
        // Connecting answers 00000 in all four cases, because the request is accepted and stored
        // even if the join then fails. The outcome has to be read from wifi_connect_status.
        ASSERT_EQ(post("/network?option=setinfo", {{"group", "wifi"}, {"opt", "wifi_connect"},
                                                   {"data", {{"ssid", c.ssid}, {"password", c.password}}}})["status"],
                  "00000");
        ojson wifi = post("/network?option=getinfo", {{"group", "wifi"}, {"opt", "get_wifi_info"}})["data"];
        EXPECT_EQ(wifi["wifi_connect_status"], c.status);
        EXPECT_EQ(wifi["ip"], c.ip);
        // The current network's name is filled in for a completed join and empty otherwise, so it
        // must not be confused with the configured one.
        EXPECT_EQ(wifi["ssid"], c.status == 4 ? c.ssid : "");
        // The summary has to agree with the dedicated answer on both status and address.
        ojson all = post("/network?option=getinfo", {{"group", "all"}, {"opt", "get_all_net_info"}})["data"]["wifi"];
        EXPECT_EQ(all["wifi_connect_status"], c.status);
        EXPECT_EQ(all["ip"], c.ip);
    }
}

TEST_F(Websvc, OtherRoutesReachVidcoreUnchanged) {
    // Takes the port that free_web_port() checked together with the web port; the service looks
    // for vidcore at that fixed distance.
    FakeVidcore vidcore(port_ + 8888);
    ASSERT_TRUE(vidcore.bound());
    // The line breaks and indentation are on purpose part of the comparison: a service that parsed
    // the JSON and wrote it out again would not match.
    const std::string body = "{\n    \"group\": \"venc\",\n    \"opt\": \"get_venc_info\"\n}";
    CurlResult r = curl_post(port_, "/video?option=getinfo&login_check_flag=1", body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"rsp\":\"succeed\",\"status\":\"00000\",\"data\":{\"from\":\"vidcore\"}}");
    EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
    {
        std::lock_guard<std::mutex> lk(vidcore.mu_);
        EXPECT_EQ(vidcore.method, "POST");
        EXPECT_EQ(vidcore.target, "/video?option=getinfo&login_check_flag=1");
        EXPECT_EQ(vidcore.body, body);
        EXPECT_EQ(vidcore.content_type, "application/json");
        // vidcore is told whom the service serves.
        EXPECT_EQ(vidcore.forwarded_for, std::vector<std::string>{"127.0.0.1"});
    }
    // A client cannot pass for another: what it names itself is replaced.
    {
        httplib::Client forger("127.0.0.1", port_);
        // Two spellings of one header name, since names are compared without regard to case.
        // Exactly one value may arrive, the address of the real connection, so neither entry may
        // survive beside it.
        httplib::Headers named = {{"X-Forwarded-For", "192.168.1.9"}, {"x-forwarded-for", "127.0.0.2"}};
        ASSERT_TRUE(forger.Post("/video?option=getinfo", named, body, "application/json"));
        std::lock_guard<std::mutex> lk(vidcore.mu_);
        EXPECT_EQ(vidcore.forwarded_for, std::vector<std::string>{"127.0.0.1"});
    }

    // A 404 with a JSON body comes back as it is.
    r = curl_post(port_, "/missing?option=getinfo", "{}");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "{\"rsp\":\"no route\"}");

    // "/system" operations other than reboot and reset are vidcore's.
    ojson sys = post("/system?option=getinfo&login_check_flag=1", {{"group", "sys_attr"}, {"opt", "get_sys_attr_info"}});
    EXPECT_EQ(sys["data"]["from"], "vidcore");

    // Firmware fragments travel as multipart forms.
    httplib::Client c("127.0.0.1", port_);
    // The length is given because the data contains a zero byte: two letters, two control bytes
    // and six letters make 10. Built from the literal alone, the string would end after PK.
    httplib::MultipartFormDataItems items = {{"file", std::string("PK\0\1binary", 10), "fw.zip", "application/zip"}};
    auto res = c.Post("/file?option=fragment_upload&md5=abc&filename=fw.zip", items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // This lock may last to the end of the test, as no request follows. It is declared after
    // vidcore and so is released before that object's destructor stops the server.
    std::lock_guard<std::mutex> lk(vidcore.mu_);
    EXPECT_EQ(vidcore.target, "/file?option=fragment_upload&md5=abc&filename=fw.zip");
    ASSERT_EQ(vidcore.files.count("file"), 1u);
    EXPECT_EQ(vidcore.files.find("file")->second.content, std::string("PK\0\1binary", 10));
    EXPECT_EQ(vidcore.files.find("file")->second.filename, "fw.zip");
}

// A body over what vidcore takes is refused before a byte of it is sent:
// the web service neither holds it nor hands it on.
TEST_F(Websvc, BodyOverVidcoresLimitRefusedUnread) {
    FakeVidcore vidcore(port_ + 8888);
    ASSERT_TRUE(vidcore.bound());
    // A raw socket is used so that the headers can go out without any body, which an ordinary
    // client would not do.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Announces one byte more than the limit. With nothing following the headers, a service that
    // waits for the body before judging it would give no answer.
    const std::string head = "POST /file?option=fragment_upload HTTP/1.1\r\nHost: x\r\n"
                             "Content-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(kApiMaxBody + 1) + "\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into a failed send instead of a signal that would end
    // the test program.
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::string got;
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    ssize_t n;
    // Reads until the service closes the connection. Ten seconds of silence end the loop as well,
    // so a missing answer fails the checks below instead of hanging.
    while (poll(&p, 1, 10000) == 1 && (n = recv(fd, buf, sizeof buf, 0)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fd);
    // rfind with position 0 can only match at the very start, so this tests that the reply begins
    // with the 413 status line.
    EXPECT_EQ(got.rfind("HTTP/1.1 413 ", 0), 0u) << got;
    // The connection cannot be kept: any body bytes still to come would be taken for the start of
    // the next request.
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
    std::lock_guard<std::mutex> lk(vidcore.mu_);
    // The target is still empty, so not even the headers were passed on.
    EXPECT_EQ(vidcore.target, "");
}

// No FakeVidcore is created here, so nothing should answer on the second port. The client still
// gets JSON with a status code along with the 502, so it can treat this like other failures.
TEST_F(Websvc, VidcoreDownGives502) {
    CurlResult r = curl_post(port_, "/video?option=getinfo&login_check_flag=1", R"({"group":"venc"})");
    EXPECT_EQ(r.status, 502);
    ojson j = ojson::parse(r.body);
    EXPECT_EQ(j["status"], "00001");
}

TEST_F(Websvc, LocalSocketAnswersNetworkRequests) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zero from the initialiser still
    // ends the path.
    strncpy(a.sun_path, sock_path().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Five seconds at most for an answer; after that recv fails, and the exchange returns a null
    // value instead of blocking the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Sends the pieces with a short pause, so the service can see them as separate arrivals, then
    // takes the answer with one recv of up to 4096 bytes. In these messages the target object
    // stands where the URL does over HTTP: path network with group getinfo matches
    // /network?option=getinfo.
    auto exchange = [&](const std::vector<std::string> &pieces) {
        for (const auto &p : pieces) {
            EXPECT_EQ(send(fd, p.data(), p.size(), MSG_NOSIGNAL), static_cast<ssize_t>(p.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? ojson::parse(std::string(buf, static_cast<size_t>(n)), nullptr, false) : ojson();
    };
    // The request arrives in two pieces: the answer waits for the whole JSON.
    ojson r = exchange({"/local?local\n{\"target\":{\"path\":\"network\",\"group\":\"getinfo\"},",
                        "\"group\":\"lan\",\"opt\":\"get_lan_info\"}"});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["data"]["ip"], netstate_iface(netstate_main_iface()).ip);
    for (const char *k : {"name", "mac", "gateway", "dns1", "dns2"})
        EXPECT_TRUE(r["data"][k].is_string()) << k;
    EXPECT_TRUE(r["data"]["ip_dhcp_switch"].is_number_integer());

    // The same connection carries the next request.
    r = exchange({"/local?local\n{\"target\":{\"path\":\"network\",\"group\":\"setinfo\"},\"group\":\"lan\","
                  "\"opt\":\"set_lan_info\",\"data\":{\"ip_dhcp_switch\":0,\"dns1\":\"1.1.1.1\",\"dns2\":\"8.8.4.4\"}}"});
    EXPECT_EQ(r["status"], "00000");
    // A setter sent over the socket changes the same document as one sent over HTTP.
    EXPECT_EQ(network_doc()["lan"]["dns1"], "1.1.1.1");
    close(fd);
}

TEST_F(Websvc, RebootAndResetAreRecordedNeverRun) {
    // Running so that a request passed on by mistake would leave a trace; the last check reads it.
    FakeVidcore vidcore(port_ + 8888);
    ojson reboot = {{"group", "syscontrol"}, {"opt", "set_reboot_info"}, {"data", {{"command", "reboot"}}}};
    ojson reset = {{"group", "syscontrol"}, {"opt", "set_reset_info"}, {"data", {{"command", "reset"}}}};
    EXPECT_EQ(post("/system?option=setinfo&login_check_flag=1", reboot)["status"], "00000");
    EXPECT_EQ(commands(), "reboot\n");
    EXPECT_EQ(post("/system?option=setinfo&login_check_flag=1", reset)["status"], "00000");
    // A reset is two commands, the factory reset and then a reboot, added after the line of the
    // first request.
    EXPECT_EQ(commands(), "reboot\nfactory_reset\nreboot\n");
    // The wrong command word is refused, and nothing is recorded.
    ojson wrong = reboot;
    // The operation stays set_reboot_info while the command word is that of the other one. Each
    // word is valid by itself; it is the pair that must match.
    wrong["data"]["command"] = "reset";
    EXPECT_EQ(post("/system?option=setinfo", wrong)["status"], "00005");
    EXPECT_EQ(commands(), "reboot\nfactory_reset\nreboot\n");
    // A reboot that fails is reported as failed.
    spit(root_ + "/tmp/commands.script.json", R"([{"match":"reboot","status":1}])");
    // The script file makes a command that matches reboot end with status 1. It is written while
    // the service runs, so it has to be picked up when the command is issued.
    EXPECT_EQ(post("/system?option=setinfo", reboot)["status"], "00001");
    std::lock_guard<std::mutex> lk(vidcore.mu_);
    EXPECT_EQ(vidcore.target, ""); // none of these reached vidcore
}

// A ZIP archive made by python3's zipfile: `body` runs with `z` the open
// ZipFile and `info(name, mode)` a member header of a Unix system.
static std::string make_zip(const std::string &path, const std::string &body) {
    // EXPECT is used because ASSERT needs a function without a return value. After a failure the
    // caller goes on with whatever the file holds, and the reason from the helper is in the
    // message.
    std::string why;
    EXPECT_TRUE(e2e::make_test_zip(path, body, &why)) << body << why;
    return slurp(path);
}

TEST_F(Websvc, UpgradeByPackagePath) {
    // The archive has one member, mnt/apps/v, and its bytes are kept for the digest.
    const std::string pkg = make_zip(root_ + "/mnt/USB1/fw_v2.zip", "    z.writestr(info('mnt/apps/v'), 'v2')\n");
    spit(root_ + "/mnt/sdcard/notes.txt", "x");
    // This archive really exists, so the refusals below come from the path and not from a missing
    // file.
    spit(root_ + "/etc/secret.zip", "s");
    auto upload = [&](const std::string &filename, const ojson &desc) {
        return post("/file?login_check_flag=1&option=filepath_upload&filename=" + filename, desc);
    };
    ojson desc = {{"filename", "fw_v2.zip"}, {"product_id", "19"}, {"md5", md5_hex(pkg)}};
    // All but the last two fail by their path: climbing out with dots, a subfolder, a place
    // outside the mounts, and no usable file name. The last two are a file that is no package and
    // one that does not exist.
    const char *refused[] = {"/mnt/USB1/../../etc/secret.zip", "/mnt/USB1/sub/fw_v2.zip", "/etc/secret.zip",
                             "/mnt/USB1/", "/mnt/USB1/..", "/mnt/sdcard/notes.txt", "/mnt/sdcard/none.zip"};
    for (const char *f : refused)
        EXPECT_EQ(upload(f, desc)["status"], "00005") << f;
    ojson bad = desc;
    bad["md5"] = "00000000000000000000000000000000";
    EXPECT_EQ(upload("/mnt/USB1/fw_v2.zip", bad)["status"], "00005");
    // A wrong digest must leave no copy behind in the staging folder, in contrast to the unpacking
    // failures below.
    EXPECT_FALSE(fs::exists(root_ + "/tmp/USB1/fw_v2.zip"));
    EXPECT_EQ(commands(), "");

    // An archive of the SD card that could write outside the root is saved
    // and refused whole: nothing unpacked, no restart.
    struct {
        // Each body is Python source for one bad member. In the two with a mode, the high octal
        // digits give the file type: 0o120000 is a symbolic link and 0o20000 a character device.
        const char *body, *msg;
    } unsafe[] = {
        {"    z.writestr(info('../x'), 'x')\n", "upgrade refused: parent folder in member ../x"},
        {"    z.writestr(info('/etc/x'), 'x')\n", "upgrade refused: absolute member /etc/x"},
        {"    z.writestr(info('lnk', 0o120777), '/etc')\n", "upgrade refused: link member lnk"},
        {"    z.writestr(info('dev/x', 0o20644), '')\n", "upgrade refused: special member dev/x"},
    };
    for (const auto &u : unsafe) {
        // A harmless member is added after the bad one. If the service merely skipped what it
        // refuses, mnt/apps/v would appear, and the check below would catch it.
        std::string bytes = make_zip(root_ + "/mnt/sdcard/bad.zip", std::string(u.body) +
                                                                        "    z.writestr(info('mnt/apps/v'), 'bad')\n");
        // The digest is correct, so the request passes that check and fails while unpacking, which
        // gives 00001 and a message naming the member. The product and file name may be left out.
        ojson r = upload("/mnt/sdcard/bad.zip", {{"md5", md5_hex(bytes)}});
        EXPECT_EQ(r["status"], "00001") << u.msg;
        EXPECT_EQ(r["rsp"], u.msg);
        // Packages are staged under tmp/USB1 even when they come from the SD card, and a refused
        // one stays there.
        EXPECT_EQ(slurp(root_ + "/tmp/USB1/bad.zip"), bytes);
        EXPECT_FALSE(fs::exists(root_ + "/mnt/apps/v"));
        fs::remove(root_ + "/mnt/sdcard/bad.zip");
    }
    EXPECT_EQ(commands(), "");

    fs::create_directories(root_ + "/home/user");
    // Something for the upgrade to delete: home/user must be gone afterwards.
    spit(root_ + "/home/user/old", "old");
    ojson r = upload("/mnt/USB1/fw_v2.zip", desc);
    EXPECT_EQ(r["status"], "00000");
    // The reply gives the path as the device sees it, without the private root in front.
    EXPECT_EQ(r["data"]["save_file_name"], "/tmp/USB1/fw_v2.zip");
    EXPECT_EQ(slurp(root_ + "/mnt/apps/v"), "v2");
    EXPECT_FALSE(fs::exists(root_ + "/home/user"));
    // After a successful upgrade the staged copy is removed, and the one command on record is the
    // forced restart.
    EXPECT_FALSE(fs::exists(root_ + "/tmp/USB1/fw_v2.zip"));
    EXPECT_EQ(commands(), "reboot -f\n");
}

// The staging folder and the temporary file are never reached through a
// link: a planted link is replaced, never written through.
TEST_F(Websvc, UploadStagingNeverFollowsLinks) {
    const std::string pkg = "image bytes";
    // An .img file is staged without being unpacked, so the copy remains for the checks below.
    spit(root_ + "/mnt/USB1/fw.img", pkg);
    // A second folder beside the root stands for the rest of the system. TearDown does not know
    // about it, so the test deletes it at the end.
    char tmpl[] = "/tmp/wsoutXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string outside = tmpl;
    spit(outside + "/victim", "keep");
    auto upload = [&]() {
        return post("/file?login_check_flag=1&option=filepath_upload&filename=/mnt/USB1/fw.img",
                    ojson{{"md5", md5_hex(pkg)}});
    };

    // The temporary name and the final name are links to a file outside.
    fs::create_directories(root_ + "/tmp/USB1");
    // The copy is written under the name with .part first and then gets its final name, so both
    // names are tried as links.
    fs::create_symlink(outside + "/victim", root_ + "/tmp/USB1/fw.img.part");
    EXPECT_EQ(upload()["status"], "00000");
    EXPECT_EQ(slurp(outside + "/victim"), "keep");
    // symlink_status looks at the link itself. Plain exists() would follow a leftover link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/tmp/USB1/fw.img.part")));
    fs::remove(root_ + "/tmp/USB1/fw.img");
    // The regular file from the first upload is removed above, so the link now sits at the final
    // name.
    fs::create_symlink(outside + "/victim", root_ + "/tmp/USB1/fw.img");
    EXPECT_EQ(upload()["status"], "00000");
    EXPECT_EQ(slurp(outside + "/victim"), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ + "/tmp/USB1/fw.img")));
    EXPECT_EQ(slurp(root_ + "/tmp/USB1/fw.img"), pkg);

    // The staging folder itself is a link to a folder outside.
    fs::remove_all(root_ + "/tmp/USB1");
    fs::create_symlink(outside, root_ + "/tmp/USB1");
    // A link in place of the folder is refused, not replaced as the file links were. Neither the
    // temporary nor the final file may turn up at its far end.
    EXPECT_EQ(upload()["status"], "00001");
    EXPECT_FALSE(fs::exists(outside + "/fw.img"));
    EXPECT_FALSE(fs::exists(outside + "/fw.img.part"));
    EXPECT_EQ(slurp(outside + "/victim"), "keep");

    // A missing staging folder is made for this service only.
    fs::remove(root_ + "/tmp/USB1");
    EXPECT_EQ(upload()["status"], "00000");
    // Permission bits 0700: the folder is open to the owner and closed to group and others.
    EXPECT_EQ(fs::status(root_ + "/tmp/USB1").permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(outside);
}

TEST_F(Websvc, HardwareFlagsKeptInTheFactoryDocument) {
    // The factory document has no such flag yet, and an absent flag is answered as 0.
    EXPECT_EQ(post("/hardware?option=getinfo", {{"group", "get_first_use"}})["data"]["ui_first_use_flag"], 0);
    EXPECT_EQ(post("/hardware?option=setinfo", {{"group", "set_first_use"}, {"data", {{"ui_first_use_flag", 1}}}})["status"],
              "00000");
    EXPECT_EQ(post("/hardware?option=getinfo", {{"group", "get_first_use"}})["data"]["ui_first_use_flag"], 1);
    EXPECT_EQ(post("/hardware?option=setinfo", {{"group", "set_hdcp_enable"}, {"data", {{"hdcp_enabled", 3}}}})["status"],
              "00005");
    ojson hw = ojson::parse(slurp(root_ + "/mnt/hardware/hardware.json"));
    // The setter changes one field and keeps the others, so the product number must survive the
    // rewrite.
    EXPECT_EQ(hw["product_id"], 19);
    EXPECT_EQ(hw["ui_first_use_flag"], 1);
    // The refused value of 3 must not have created the field.
    EXPECT_FALSE(hw.contains("hdcp_enabled"));
}

// /hardware is the device's own programs': a LAN client the service would
// name, or a request the device relays for one, reads and sets nothing, a
// GPIO line included; the keyboard's own line test reads and drives them.
TEST_F(Websvc, HardwareAnswersTheDevicesOwnProgramsAlone) {
    // A plain file under the root plays the GPIO line, with the line break that the kernel's sysfs
    // files have.
    spit(root_ + "/sys/class/gpio/gpio130/value", "1\n");
    const std::string before = slurp(root_ + "/mnt/hardware/hardware.json");
    struct Case {
        const char *name;
        httplib::Headers headers;
    } callers[] = {
        {"a LAN client", {{"X-Forwarded-For", "192.168.1.9"}}},
        {"relayed", {{net_guard::kRelayedHeader, "custom-request"}}},
    };
    const ojson requests[] = {
        {{"group", "get_first_use"}},
        {{"group", "set_first_use"}, {"data", {{"ui_first_use_flag", 1}}}},
        {{"group", "get_hdcp_enable"}},
        {{"group", "set_hdcp_enable"}, {"data", {{"hdcp_enabled", 1}}}},
        {{"group", "gpio_read"}, {"data", {{"gpio_num", 130}}}},
        {{"group", "gpio_write"}, {"data", {{"gpio_num", 130}, {"gpio_val", 0}, {"gpio_mode", "out"}}}},
    };
    httplib::Client c("127.0.0.1", port_);
    for (const Case &caller : callers)
        for (const ojson &body : requests) {
            SCOPED_TRACE(std::string(caller.name) + " " + body.dump());
            // Chooses the option from the group's name: get_first_use has "get" at position 0 and
            // goes to getinfo, while the others, gpio lines included, go to setinfo.
            const bool set = body["group"].get<std::string>().find("get") != 0;
            auto r = c.Post(set ? "/hardware?option=setinfo" : "/hardware?option=getinfo", caller.headers, body.dump(),
                            "application/json");
            ASSERT_TRUE(r);
            const ojson reply = ojson::parse(r->body, nullptr, false);
            // Status 00004 refuses the caller, whatever was asked. The reply must carry no data
            // either, or a reading could slip out beside the error.
            EXPECT_EQ(reply["status"], "00004") << r->body;
            EXPECT_FALSE(reply.contains("data")) << r->body;
        }
    EXPECT_EQ(slurp(root_ + "/mnt/hardware/hardware.json"), before);
    EXPECT_EQ(slurp(root_ + "/sys/class/gpio/gpio130/value"), "1\n");
    // The direction file is first made by an accepted write, so its absence shows that no refused
    // write got as far as the line.
    EXPECT_FALSE(fs::exists(root_ + "/sys/class/gpio/gpio130/direction"));

    // The same kind of request from loopback without the headers is accepted, so the refusals
    // above depend on the caller.
    ojson r = post("/hardware?option=getinfo", {{"group", "gpio_read"}, {"data", {{"gpio_num", 130}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    // The text 1 with its line break is answered as the number 1.
    EXPECT_EQ(r["data"]["gpio_val"], 1) << r.dump();
    r = post("/hardware?option=setinfo",
             {{"group", "gpio_write"}, {"data", {{"gpio_num", 130}, {"gpio_val", 0}, {"gpio_mode", "out"}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    // An accepted write sets the mode as well as the value. Both are written without a line break,
    // unlike the value the test put there.
    EXPECT_EQ(slurp(root_ + "/sys/class/gpio/gpio130/direction"), "out");
    EXPECT_EQ(slurp(root_ + "/sys/class/gpio/gpio130/value"), "0");
}

// Uses no fixture, because the fixture would supply the very root that must be missing here.
TEST(WebsvcStart, RefusesToRunWithoutAHostRoot) {
    pid_t pid = fork();
    if (pid == 0) {
        // Removed in the child, in case the environment that runs the tests has it set.
        unsetenv("VIDCORE_FS_ROOT");
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(WEBSVC_BIN, "websvc", "/nonexistent", (char *)nullptr);
        // A failed exec ends with 127, which the check for exit code 1 below tells apart from a
        // refusal by the program.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

} // namespace
