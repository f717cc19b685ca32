// onvifd's answers under load: GetProfiles and GetStreamUri with an HTTP
// digest login (one session a client, as a client keeps it), at 1 and 8
// clients, against a bare server of the same bindings that parses each
// request the same way and sends the bytes onvifd sent (for GetStreamUri
// after a "/local" stream query of its own to the same vidcore). Prints
// requests per second and p99 of both and their ratios, and what one
// UsernameToken check costs; fails when answers were refusals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth.h"
#include "bench_util.h"
#include "fixture.h"
#include "kit.h"
#include "link.h"
#include "ports.h"
#include "server.h"
#include "soapStub.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string b64(const unsigned char *p, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), p, static_cast<int>(n))));
    return out;
}

std::string md5_hex(const std::string &text) {
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), h, &n, EVP_md5(), nullptr);
    std::string out;
    char two[3];
    for (unsigned int i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", h[i]);
        out += two;
    }
    return out;
}

constexpr const char *kUser = "admin";
constexpr const char *kPassword = "s3cret";
constexpr const char *kMediaPath = "/onvif/media_service";

// One client's HTTP digest login, as an ONVIF client keeps it: the
// challenge of its first refused request, answered with a rising count on
// every request after. A client that signed each request with a fresh
// UsernameToken instead would leave each token's nonce in onvifd's table
// for the token's whole window: thousands a second fill it in seconds, and
// every request after is refused.
struct DigestSession {
    std::string nonce;
    unsigned long nc = 0;
    std::string authorization() {
        char count[16];
        snprintf(count, sizeof count, "%08lx", ++nc);
        const std::string cnonce = "bench";
        const std::string ha1 = md5_hex(std::string(kUser) + ":" + ONVIFD_AUTH_REALM + ":" + kPassword);
        const std::string ha2 = md5_hex(std::string("POST:") + kMediaPath);
        const std::string response = md5_hex(ha1 + ":" + nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        return std::string("Digest username=\"") + kUser + "\", realm=\"" + ONVIFD_AUTH_REALM + "\", nonce=\"" + nonce +
               "\", uri=\"" + kMediaPath + "\", qop=auth, nc=" + count + ", cnonce=\"" + cnonce +
               "\", response=\"" + response + "\", algorithm=MD5";
    }
};

// The request; with a session, logged in by its digest.
std::string request(const std::string &body, DigestSession *login = nullptr) {
    std::string env = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                      "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><s:Body>" + body + "</s:Body></s:Envelope>";
    return std::string("POST ") + kMediaPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (login ? "Authorization: " + login->authorization() + "\r\n" : std::string()) +
           "Content-Type: application/soap+xml\r\nContent-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env;
}

std::string post_raw(int port, const std::string &req, const char *source) {
    int fd = e2e::tcp_connect_loopback(port, source);
    if (fd < 0) return "";
    (void)!write(fd, req.data(), req.size());
    std::string out;
    char buf[16384];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

// The bare server: accepts, parses the request with the bindings as onvifd
// does, (optionally) asks vidcore's local socket, sends the recorded bytes.
pid_t bare_server(int port, const std::string &answer, const std::string &local_socket) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    struct soap *master = soap_new1(SOAP_C_UTFSTRING);
    onvifd_soap_setup(master);
    if (!soap_valid_socket(soap_bind(master, "127.0.0.1", port, 64))) _exit(1);
    auto ctx = std::make_unique<IPC_localclientContext>();
    ipc_client_init(ctx.get(), local_socket.c_str());
    std::vector<char> reply(ONVIFD_REPLY_MAX + 1);
    for (;;) {
        if (!soap_valid_socket(soap_accept(master))) continue;
        struct soap *s = soap_copy(master);
        master->socket = SOAP_INVALID_SOCKET;
        std::thread([s, &answer, &ctx, &reply] {
            if (soap_begin_serve(s) == SOAP_OK) {
                if (ctx->socket_path[0]) {
                    static std::mutex m;
                    std::lock_guard<std::mutex> l(m);
                    ipc_local_request(ctx.get(), "/local",
                                      "{\"target\":{\"group\":\"getinfo\",\"path\":\"stream\"},\"group\":\"rtsp\"}",
                                      reply.data(), reply.size());
                }
                (void)!send(s->socket, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            soap_destroy(s);
            soap_end(s);
            soap_free(s);
        }).detach();
    }
}

struct Row {
    double rps = 0, p99_ms = 0;
    size_t refused = 0; // answers other than 200
};


// The challenge of a request without a login; false when none came.
bool open_session(int port, const std::string &body, const char *source, DigestSession &login) {
    const std::string r = post_raw(port, request(body), source);
    const size_t at = r.find("nonce=\"");
    if (r.find(" 401 ") == std::string::npos || at == std::string::npos)
        return false;
    const size_t end = r.find('"', at + 7);
    login.nonce = r.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
    login.nc = 0;
    return !login.nonce.empty();
}

// `clients` clients, each from a loopback address of its own, each with
// its digest login when `logins`.
Row load(int port, const std::string &body, int clients, double seconds, bool logins) {
    std::atomic<bool> stop{false};
    std::atomic<size_t> refused{0};
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::vector<std::thread> t;
    auto start = Clock::now();
    for (int c = 0; c < clients; c++)
        t.emplace_back([&, c] {
            // A loopback address a client: onvifd serves one address only
            // so many connections at once.
            const std::string source = "127.0.1." + std::to_string(c + 1);
            DigestSession login;
            if (logins && !open_session(port, body, source.c_str(), login)) {
                ++refused;
                return;
            }
            while (!stop) {
                std::string req = request(body, logins ? &login : nullptr);
                auto t0 = Clock::now();
                std::string r = post_raw(port, req, source.c_str());
                if (r.find("200 OK") == std::string::npos) {
                    ++refused;
                    continue;
                }
                lat[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &th : t) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto &l : lat) all.insert(all.end(), l.begin(), l.end());
    return {all.size() / elapsed, bench::percentile(all, 0.99), refused.load()};
}

time_t fixed_now() { return 1798000000; }
int accounts_hook(const char *, const char *, char *out, size_t size) {
    snprintf(out, size, "{\"status\":\"00000\",\"data\":{\"accounts\":[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]}}");
    return static_cast<int>(strlen(out));
}

} // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    // What one login check costs, in this process.
    onvifd_set_request_hook(accounts_hook);
    onvifd_auth_set_clock(fixed_now);
    onvifd_auth_required();
    // Batches well inside the table of used nonces, forgotten between them:
    // each check measured is one that takes its token.
    const int batch = 1000, batches = 20, checks = batch * batches;
    struct Tok {
        std::string digest, nonce;
    };
    std::vector<Tok> toks;
    const char *created = "2026-12-23T04:26:40Z"; // fixed_now()
    for (int i = 0; i < batch; i++) {
        std::string nonce = "bench-nonce-" + std::to_string(i);
        std::string all = nonce + created + kPassword;
        unsigned char h[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char *>(all.data()), all.size(), h);
        toks.push_back({b64(h, sizeof h), b64(reinterpret_cast<const unsigned char *>(nonce.data()), nonce.size())});
    }
    int taken = 0;
    double check_s = 0;
    for (int b = 0; b < batches; b++) {
        onvifd_auth_reset();
        onvifd_auth_required();
        auto c0 = Clock::now();
        for (const auto &t : toks)
            taken += onvifd_wsse_verify(kUser, "#PasswordDigest", t.digest.c_str(), t.nonce.c_str(), created) == 0;
        check_s += std::chrono::duration<double>(Clock::now() - c0).count();
    }
    const double us = check_s * 1e6 / checks;
    onvifd_set_request_hook(nullptr);
    onvifd_auth_set_clock(nullptr);

    e2e::Options opt;
    opt.small_picture = true;
    opt.start_onvifd = true;
    opt.edits.push_back({"system_setup", [](e2e::Json &doc) {
                             doc["accounts"] = e2e::Json::array({{{"index", 0}, {"username", kUser}, {"password", kPassword}}});
                         }});
    e2e::Device dev(opt);
    if (!dev.start()) {
        fprintf(stderr, "onvif_bench: the device did not start\n");
        return 1;
    }
    int onvif = dev.onvif_port();
    // The answers the bare server sends are onvifd's own, to a client
    // logged in by digest.
    DigestSession setup;
    std::string answer;
    for (int i = 0; i < 100 && answer.find("200 OK") == std::string::npos; i++) {
        if (setup.nonce.empty() || answer.find(" 401 ") != std::string::npos)
            open_session(onvif, "<trt:GetProfiles/>", nullptr, setup);
        answer = post_raw(onvif, request("<trt:GetProfiles/>", &setup), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    printf("login check (UsernameToken digest, nonce table): %.1f us (%d of %d taken)\n", us, taken, checks);
    bool refusals = taken != checks;
    struct {
        const char *name, *body;
        bool local;
    } ops[] = {{"GetProfiles", "<trt:GetProfiles/>", false},
               {"GetStreamUri", "<trt:GetStreamUri><trt:ProfileToken>MainProfileToken</trt:ProfileToken></trt:GetStreamUri>", true}};
    printf("%-13s %7s %10s %10s %9s %9s %8s %8s\n", "operation", "clients", "onvifd/s", "bare/s", "p99 ms", "bare p99", "rate", "p99");
    for (auto &op : ops) {
        std::string recorded = post_raw(onvif, request(op.body, &setup), nullptr);
        if (recorded.find("200 OK") == std::string::npos) {
            printf("%-13s onvifd refused the request to record: %.60s\n", op.name, recorded.c_str());
            refusals = true;
            continue;
        }
        int bare_port = e2e::free_port();
        pid_t bare = bare_server(bare_port, recorded, op.local ? dev.root() + "/tmp/domain_socket_vidcore" : "");
        e2e::poll_until([&] { int fd = e2e::tcp_connect_loopback(bare_port); if (fd >= 0) close(fd); return fd >= 0; }, 5000, 20);
        for (int clients : {1, 8}) {
            Row a = load(onvif, op.body, clients, 3, true);
            Row b = load(bare_port, op.body, clients, 3, false);
            printf("%-13s %7d %10.0f %10.0f %9.2f %9.2f %8.2f %8.2f\n", op.name, clients, a.rps, b.rps, a.p99_ms, b.p99_ms,
                   b.rps > 0 ? a.rps / b.rps : 0, b.p99_ms > 0 ? a.p99_ms / b.p99_ms : 0);
            // A row of refusals measures no serving: it fails the bench.
            if (a.refused || b.refused) {
                printf("%-13s %7d answers other than 200: onvifd %zu, bare %zu\n", op.name, clients, a.refused, b.refused);
                refusals = true;
            }
        }
        kill(bare, SIGKILL);
        waitpid(bare, nullptr, 0);
    }
    if (refusals) {
        fprintf(stderr, "onvif_bench: answers were refusals; the figures above do not measure serving\n");
        return 1;
    }
    return 0;
}
