// The websocket live view: a plain and a TLS server sharing one table of five
// clients, fed from the frame distributor through two rings (main and sub
// stream) that one sender thread drains. Clients steer their slot with small
// JSON commands; each record goes out as one binary message followed by the
// level and zoom texts.
#include "live.h"
#include "live_test.h"

#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "ringbuf.h"
#include "utils.h"

#include "../media/media.h"
#include "../player/player.h"

#include "peer_gate.h"

#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

// How far a connection is behind, shared by its slot (the sender thread
// reads it) and the sends and deadline ticks on its endpoint's thread.
struct SendState {
    // Set when a record was held back from a connection too far behind;
    // read and written only on its endpoint's thread.
    bool lagging = false;
    // When the connection's backlog was first seen above the bound, in
    // now_ms(); 0 while it is below.
    std::atomic<int64_t> held_since{0};
    // The bytes the client's end had acknowledged when last looked at;
    // endpoint thread only.
    uint64_t acked = 0;
    // Since when the connection has had bytes for its client and the client
    // has taken none of them, in now_ms(); 0 while it takes them.
    std::atomic<int64_t> stalled_since{0};
};

// What each connection carries for the connection rule: its slot in the
// gate (freed with the connection), its deadlines, which only its
// endpoint's thread touches, and how far behind it is.
struct ConnGuard {
    net_guard::PeerPass pass;
    std::unique_ptr<net_guard::ConnDeadline> deadline;
    std::unique_ptr<boost::asio::steady_timer> timer;
    const std::shared_ptr<SendState> send_state = std::make_shared<SendState>();
};

template <class Base> struct GuardedConfig : Base {
    typedef GuardedConfig type;
    typedef ConnGuard connection_base;
};

using WsServer = websocketpp::server<GuardedConfig<websocketpp::config::asio>>;
using WssServer = websocketpp::server<GuardedConfig<websocketpp::config::asio_tls>>;
using Hdl = websocketpp::connection_hdl;
using SslContext = boost::asio::ssl::context;

constexpr int kSlots = 5;
constexpr uint32_t kMainBytes = 8294400;
constexpr uint32_t kSubBytes = 2073600;
constexpr int kTagBytes = 5;
// A connection holding more unsent bytes than this (queued or in its
// socket) gets no further records until it has drained: sends only queue,
// so a client that stops reading would otherwise grow vidcore's memory
// without bound.
constexpr size_t kMaxUnsent = 8u << 20;
// A playing client whose records have been held back for this long, or that
// has taken none of the bytes waiting for it for this long, reads nothing,
// whatever its pings claim, and gives its slot up: the same time as a
// client that sends no command.
constexpr int64_t kHeldBackMs = 6000;
// The deadlines of a connection are looked at at least this often.
constexpr int64_t kDeadlineTickMs = 1000;
// Commands are a few dozen bytes; a larger message is refused by the library
// with 1009 before it is buffered whole.
constexpr size_t kMaxClientMessage = 64u << 10;
// The certificate is what the wss port shows every client, and the web
// pages may offer it for download. Its key is kept in a folder of
// vidcore's own beside the settings: the user-interface programs serve
// /mnt/apps/www/ to the LAN, where the key was kept before.
constexpr const char *kCertFile = "/mnt/apps/www/cert/server.crt";
constexpr const char *kKeyFolder = "/mnt/appsconfig/tls";
constexpr const char *kKeyFile = "/mnt/appsconfig/tls/server.key";
constexpr const char *kOldKeyFile = "/mnt/apps/www/cert/server.key";
constexpr const char *kCipherList =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-"
    "SHA384:DHE-RSA-AES128-GCM-SHA256:DHE-DSS-AES128-GCM-SHA256:kEDH+AESGCM:ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-"
    "AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:DHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA256:DHE-"
    "RSA-AES256-SHA256:DHE-DSS-AES256-SHA:DHE-RSA-AES256-SHA:AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256:"
    "AES256-SHA256:AES128-SHA:AES256-SHA:AES:CAMELLIA:DES-CBC3-SHA:!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!aECDH:!"
    "EDH-DSS-DES-CBC3-SHA:!EDH-RSA-DES-CBC3-SHA:!KRB5-DES-CBC3-SHA";

// The two servers' connection limits (five playing clients need few), and
// the unsent bound above; a test lowers them through VIDCORE_WS_LIMITS
// ("total=8,first_request_ms=500,...").
struct WsLimits {
    net_guard::PeerLimits peer{8, 64, 128, 5000, 30000};
    size_t unsent_bytes = kMaxUnsent;
};

WsLimits parse_limits(const char *text) {
    WsLimits l;
    auto unsent = [&l](const std::string &key, long long v) {
        if (key != "unsent_kib")
            return false;
        l.unsent_bytes = static_cast<size_t>(v) * 1024;
        return true;
    };
    for (const std::string &item : net_guard::set_limits(l.peer, text, unsent))
        LOGE("websocket limits: ignored \"%s\"\n", item.c_str());
    return l;
}

struct WsClientSlot {
    Hdl connection;
    bool used = false; // registered: the connection field names a client
    int synced = 0;
    uint8_t playing = 0;
    int stream = -1;
    int tls = 0;
    int last_activity = 0;
    int window_start = 0;
    double sent = 0;
    double reported = 0;
    std::shared_ptr<SendState> send; // its connection's
    std::string peer;                // the client's address
    uint64_t granted = 0;            // when it got the slot, in grants
};

// A client that asked to play while every slot played: it gets a slot as
// the sharing rule below gives one out, and its command then.
struct WsWaiting {
    Hdl connection;
    int tls = 0;
    std::string peer;
    Json command;
};

struct WebsocketServerState {
    std::mutex table_mu;
    WsClientSlot slot[kSlots];
    // Longest waiting first; guarded by the client-table mutex too.
    std::deque<WsWaiting> waiting;
    uint64_t grants = 0;
    std::atomic<int> client_count{0};
    int enable = 1;
    int port = 18888;
    int sport = 18443;
    std::atomic<uint8_t> ready{0};
    std::atomic<uint8_t> ping_pong{0};
    std::atomic<int> send_running{0};
    // Held by the feed while it writes and by exit while it frees the
    // rings: the distributor may still feed while the servers stop.
    std::mutex feed_mu;
    std::atomic<bool> send_stop{false};
    RingBuf *main_ring = nullptr;
    RingBuf *sub_ring = nullptr;
    std::unique_ptr<uint8_t[]> main_buf;
    std::unique_ptr<uint8_t[]> sub_buf;
    Framework *fw = nullptr;
    WsLimits limits;
    // Both servers' connections; made before and freed after the
    // endpoints, whose connections hold passes of it.
    std::unique_ptr<net_guard::PeerGate> gate;
    std::unique_ptr<WsServer> ws;
    std::unique_ptr<WssServer> wss;
    std::thread ws_thread;
    std::thread wss_thread;
    std::thread send_thread;
};

WebsocketServerState g_ws;
// Limits a test set in place of VIDCORE_WS_LIMITS (none: the variable's).
std::unique_ptr<std::string> g_limits_for_test;
// The clock of how long a connection has been held back or has taken
// nothing (a test's stepped one, or none: the network library's).
std::atomic<int64_t (*)()> g_stall_clock{nullptr};
// Rounds the sender thread has finished, for a test to wait on.
std::atomic<uint64_t> g_send_rounds{0};

int64_t stall_now_ms() {
    int64_t (*clock)() = g_stall_clock.load();
    return clock ? clock() : net_guard::now_ms();
}

bool same_connection(const Hdl &a, const Hdl &b) { return !a.owner_before(b) && !b.owner_before(a); }

void set_clients_present(int on) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.activity.ws_mediaserver_active = on;
    global_params_set(&gp, GP_ACTIVITY);
}

void reset_slot(WsClientSlot &s) { s = WsClientSlot(); }

// ---- TLS material -------------------------------------------------------

bool write_private_file(const std::string &path, const std::string &bytes, mode_t mode) {
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // An older file of the same name may carry wider bits than asked for.
    bool ok = fchmod(fd, mode) == 0;
    size_t off = 0;
    while (ok && off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            ok = false;
        else
            off += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

std::string bio_text(BIO *bio) {
    char *p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// A key and self-signed certificate of this unit's own: no two units share a
// key, and none is shipped with the firmware.
bool create_device_certificate(const std::string &crt, const std::string &key) {
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    X509 *x = X509_new();
    BIO *kb = BIO_new(BIO_s_mem());
    BIO *cb = BIO_new(BIO_s_mem());
    bool ok = pkey && x && kb && cb;
    if (ok) {
        unsigned char serial[16];
        ok = RAND_bytes(serial, sizeof serial) == 1;
        serial[0] &= 0x7f;
        BIGNUM *bn = ok ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr;
        BN_free(bn);
    }
    if (ok) {
        X509_set_version(x, 2);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3650L * 24 * 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME *name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"),
                                   -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        for (const char *ext : {"subjectAltName=DNS:localhost,IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
            std::string e(ext);
            size_t eq = e.find('=');
            X509_EXTENSION *xe =
                X509V3_EXT_conf(nullptr, &ctx, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
            ok = ok && xe && X509_add_ext(x, xe, -1) == 1;
            X509_EXTENSION_free(xe);
        }
        ok = ok && X509_sign(x, pkey, EVP_sha256()) > 0;
    }
    ok = ok && PEM_write_bio_PrivateKey(kb, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         PEM_write_bio_X509(cb, x) == 1;
    // The key goes first and readable by its owner alone; the certificate
    // only once the key is in place, so a later start never finds a
    // certificate without its key.
    ok = ok && write_private_file(key, bio_text(kb), 0600) && write_private_file(crt, bio_text(cb), 0644);
    BIO_free(kb);
    BIO_free(cb);
    X509_free(x);
    EVP_PKEY_free(pkey);
    return ok;
}

// Makes the folders up to and including `dir`; the last one with `mode`.
void make_folders(const std::string &dir, mode_t mode) {
    for (size_t p = dir.find('/', 1); p != std::string::npos; p = dir.find('/', p + 1))
        mkdir(dir.substr(0, p).c_str(), 0755);
    mkdir(dir.c_str(), mode);
}

// A device that kept its key in the served folder keeps its key and its
// certificate, and the served copy goes: copied, not renamed, as the two
// folders may lie on different file systems. The served copy goes even
// when the copy fails (a new pair is then made): a key the LAN may fetch
// protects nothing.
void move_old_key(const std::string &old_key, const std::string &key) {
    struct stat st {};
    if (lstat(old_key.c_str(), &st) != 0)
        return;
    if (access(key.c_str(), F_OK) != 0) {
        std::string text;
        if (S_ISREG(st.st_mode) && read_file(old_key, &text) && write_private_file(key, text, 0600))
            LOGD("moved the websocket TLS key out of the served folder\n");
        else
            LOGE("cannot move the websocket TLS key out of the served folder; it is removed there\n");
    }
    if (unlink(old_key.c_str()) != 0)
        LOGE("cannot remove the websocket TLS key from the served folder: %s\n", strerror(errno));
}

void ensure_device_certificate() {
    std::string crt = fs_path(kCertFile);
    std::string key = fs_path(kKeyFile);
    make_folders(fs_path(kKeyFolder), 0700);
    move_old_key(fs_path(kOldKeyFile), key);
    if (access(crt.c_str(), F_OK) == 0 && access(key.c_str(), F_OK) == 0)
        return;
    make_folders(crt.substr(0, crt.rfind('/')), 0755);
    if (create_device_certificate(crt, key))
        LOGD("created the websocket TLS certificate\n");
    else
        LOGE("cannot create the websocket TLS certificate\n");
}

std::shared_ptr<SslContext> wss_on_tls_init(Hdl) {
    auto ctx = std::make_shared<SslContext>(SslContext::sslv23);
    try {
        ctx->set_options(SslContext::default_workarounds | SslContext::no_sslv2 | SslContext::no_sslv3 |
                         SslContext::single_dh_use);
        ctx->set_options(SslContext::no_tlsv1);
        ctx->use_certificate_chain_file(fs_path(kCertFile));
        ctx->use_private_key_file(fs_path(kKeyFile), SslContext::pem);
        ctx->set_verify_mode(boost::asio::ssl::verify_none);
        if (SSL_CTX_set_cipher_list(ctx->native_handle(), kCipherList) != 1)
            printf("Error setting cipher list");
    } catch (const std::exception &e) {
        printf("Exception: %s\n", e.what());
    }
    return ctx;
}

// ---- client commands ----------------------------------------------------

int now_s() { return static_cast<int>(time(nullptr)); }

template <typename Server>
void close_quietly(Server &ep, Hdl hdl, const char *reason) {
    websocketpp::lib::error_code ec;
    ep.close(hdl, websocketpp::close::status::normal, reason, ec);
}

// A command's number as an int, for a value that only selects (a stream):
// one an int cannot hold, a fraction's integer part aside, is simply none of
// the values that select something, rather than a conversion the language
// leaves undefined. A value that is no number throws the library's type
// error, as a conversion would.
int selector_value(const Json &v) {
    constexpr int kNone = INT_MIN;
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        return u <= static_cast<uint64_t>(INT_MAX) ? static_cast<int>(u) : kNone;
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        return i >= INT_MIN && i <= INT_MAX ? static_cast<int>(i) : kNone;
    }
    double d = v.get<double>();
    // Written so that NaN fails it too.
    if (!(d > static_cast<double>(INT_MIN) - 1.0 && d < static_cast<double>(INT_MAX) + 1.0))
        return kNone;
    return static_cast<int>(d);
}

void apply_command(WsClientSlot &s, const Json &cmd, bool tls) {
    auto type_it = cmd.find("commandType");
    if (type_it == cmd.end())
        return;
    const std::string type = type_it->get<std::string>();
    auto datarate = [&](int &out) {
        auto it = cmd.find("datarate");
        if (it == cmd.end())
            return false;
        out = selector_value(*it);
        return true;
    };
    int rate = 0;
    if (type == "start_play") {
        bool has = datarate(rate);
        if (tls && !has) {
            s.playing = 1;
            return;
        }
        if (has && (rate == 0 || rate == 1))
            s.stream = rate;
        s.playing = 1;
        s.last_activity = now_s();
        s.sent = s.reported = 0;
    } else if (type == "switch_datarate") {
        if (!datarate(rate))
            return;
        if (rate == 0 || rate == 1)
            s.stream = rate;
        s.playing = 1;
        s.last_activity = now_s();
        s.sent = s.reported = 0;
    } else if (type == "video_pause") {
        s.playing = 0;
        s.last_activity = now_s();
        s.sent = s.reported = 0;
    } else if (type == "video_play") {
        s.synced = 0;
        s.playing = 1;
        s.last_activity = now_s();
        s.sent = s.reported = 0;
    } else if (type == "ping") {
        auto it = cmd.find("data_size");
        s.reported = it == cmd.end() ? 0.0 : it->get<double>();
        s.last_activity = now_s();
    }
}

// ---- the connection rule ------------------------------------------------

// What a connection has not got across to its client yet: the messages it
// queued and what its socket still holds. The socket's part counts too: it
// takes megabytes before the queue grows at all, which a client that reads
// nothing would otherwise spend at the stream's rate.
template <class Con> size_t unsent_bytes(Con &con) {
    int in_socket = 0;
    if (ioctl(con.get_raw_socket().native_handle(), TIOCOUTQ, &in_socket) != 0 || in_socket < 0)
        in_socket = 0;
    return con.get_buffered_amount() + static_cast<size_t>(in_socket);
}

// The bytes of a connection that the client's end has acknowledged: what it
// took in, whatever its pings say. The kernel's TCP_INFO record carries the
// count after the fields the C library's record names (the record only
// grows at its end); false when this kernel's record has no such count.
struct TcpInfoWithAcked {
    tcp_info known;
    uint64_t pacing_rate;
    uint64_t max_pacing_rate;
    uint64_t bytes_acked;
};

bool bytes_acked(int fd, uint64_t &out) {
    TcpInfoWithAcked info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof info)
        return false;
    out = info.bytes_acked;
    return true;
}

// Whether the client takes what waits for it. A client that reads nothing
// takes bytes only until its own socket's buffer is full, and from then on
// none; a slow one keeps taking some. Counting what the library queued
// instead would see every frame queued behind a stuck write as progress.
// Looked at on every send and every deadline tick.
template <class Con> void note_progress(Con &con, size_t unsent, int64_t now) {
    SendState &st = *con.send_state;
    uint64_t acked = 0;
    if (!bytes_acked(con.get_raw_socket().native_handle(), acked))
        return;
    if (unsent == 0 || acked > st.acked) {
        st.acked = acked;
        st.stalled_since = 0;
        return;
    }
    int64_t none = 0;
    st.stalled_since.compare_exchange_strong(none, std::max<int64_t>(1, now));
}

// Closes a connection whose deadline has passed: an open one with a close
// message, one still in its (TLS or websocket) handshake by shutting its
// socket, which ends the handshake at once.
template <class Ep> void close_overdue(Ep &ep, Hdl hdl, typename Ep::connection_ptr con) {
    if (con->get_state() == websocketpp::session::state::open) {
        close_quietly(ep, hdl, "Closed by server");
        return;
    }
    boost::system::error_code ec;
    con->get_raw_socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
}

template <class Ep> void arm_deadline(Ep &ep, Hdl hdl, typename Ep::connection_ptr con) {
    int64_t left = con->deadline->ms_left(net_guard::now_ms());
    con->timer->expires_after(std::chrono::milliseconds(std::clamp<int64_t>(left, 1, kDeadlineTickMs)));
    con->timer->async_wait([&ep, hdl](const boost::system::error_code &ec) {
        if (ec)
            return;
        websocketpp::lib::error_code wec;
        auto con = ep.get_con_from_hdl(hdl, wec);
        if (wec || !con->deadline)
            return;
        auto state = con->get_state();
        if (state == websocketpp::session::state::closing || state == websocketpp::session::state::closed)
            return;
        note_progress(*con, unsent_bytes(*con), stall_now_ms());
        if (con->deadline->overdue(net_guard::now_ms()))
            close_overdue(ep, hdl, con);
        else
            arm_deadline(ep, hdl, con);
    });
}

void note_refusal(const std::string &peer) {
    size_t count = 0;
    if (g_ws.gate && g_ws.gate->note_refusal(count))
        LOGE("websocket: too many connections: %zu refused, the last from %s\n", count, peer.c_str());
}

// A connection just accepted: it takes a slot of the gate or is shut at
// once, and its first-request deadline starts.
template <class Ep> void admit_connection(Ep &ep, Hdl hdl) {
    websocketpp::lib::error_code wec;
    auto con = ep.get_con_from_hdl(hdl, wec);
    if (wec)
        return;
    int fd = con->get_raw_socket().native_handle();
    con->pass = g_ws.gate->admit(fd);
    if (!con->pass) {
        sockaddr_storage peer;
        note_refusal(net_guard::peer_of(fd, peer) ? net_guard::host_of(peer) : "?");
        boost::system::error_code ec;
        con->get_raw_socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        return;
    }
    net_guard::set_nodelay(fd);
    // A newcomer may take this connection's place in the gate; the close is
    // posted to this endpoint's thread and finds the connection, if it is
    // still there, by its handle. Its socket is shut rather than a close
    // message sent: the slot is the newcomer's already, and a client that
    // never answers the close would hold the descriptor for the close
    // handshake's time.
    con->pass.set_evict([&ep, hdl] {
        boost::asio::post(ep.get_io_service(), [&ep, hdl] {
            websocketpp::lib::error_code ec;
            auto c = ep.get_con_from_hdl(hdl, ec);
            if (ec || c->get_state() == websocketpp::session::state::closed)
                return;
            boost::system::error_code sec;
            c->get_raw_socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, sec);
        });
    });
    con->deadline = std::make_unique<net_guard::ConnDeadline>(g_ws.limits.peer, net_guard::now_ms());
    con->timer = std::make_unique<boost::asio::steady_timer>(ep.get_io_service());
    arm_deadline(ep, hdl, con);
}

// Bytes from the client: a command (the first one meets the first-request
// deadline) or a protocol ping. `playing`: whether its slot plays after the
// command, which holds the idle rule off.
template <class Ep> void note_client_bytes(Ep &ep, Hdl hdl, bool command, bool playing) {
    websocketpp::lib::error_code wec;
    auto con = ep.get_con_from_hdl(hdl, wec);
    if (wec || !con->deadline)
        return;
    int64_t now = net_guard::now_ms();
    if (command) {
        con->deadline->request_done(now);
        con->deadline->set_busy(playing, now);
    } else {
        con->deadline->activity(now);
    }
}

// Accepts on the server's listening socket, as the library would, but
// waits before the next accept when one failed for want of descriptors or
// memory: the socket stays readable then, and trying again at once spins.
template <class Ep> struct Acceptor {
    Ep &ep;
    const char *name;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> socket;
    boost::asio::steady_timer pause;

    Acceptor(Ep &e, const char *n) : ep(e), name(n), pause(e.get_io_service()) {}

    void next(typename Ep::connection_ptr con = nullptr) {
        if (!con)
            con = ep.get_connection();
        if (!con || !socket || !socket->is_open())
            return;
        socket->async_accept(con->get_raw_socket(), [this, con](const boost::system::error_code &ec) {
            if (ec == boost::asio::error::operation_aborted || !socket->is_open())
                return;
            if (!ec) {
                con->start();
                next();
                return;
            }
            int wait = net_guard::accept_backoff_ms(ec.value());
            size_t count = 0;
            if (g_ws.gate && g_ws.gate->note_refusal(count))
                LOGE("run %s accept error=%s (%zu times) \n", name, ec.message().c_str(), count);
            if (wait <= 0) {
                next(con);
                return;
            }
            pause.expires_after(std::chrono::milliseconds(wait));
            pause.async_wait([this, con](const boost::system::error_code &e) {
                if (!e)
                    next(con);
            });
        });
    }
};

// ---- sharing the play slots ---------------------------------------------

// Runs f on the connection of a table entry, from any thread: only what is
// safe there (its pass, its send state) may be touched.
template <class F> void with_connection(int tls, const Hdl &hdl, F f) {
    websocketpp::lib::error_code ec;
    if (tls && g_ws.wss) {
        auto con = g_ws.wss->get_con_from_hdl(hdl, ec);
        if (!ec)
            f(*con);
    } else if (!tls && g_ws.ws) {
        auto con = g_ws.ws->get_con_from_hdl(hdl, ec);
        if (!ec)
            f(*con);
    }
}

// A playing connection is at work for the gate; one waiting for a slot or
// registered without playing may make room for a newcomer.
void mark_stage(int tls, const Hdl &hdl, bool playing) {
    with_connection(tls, hdl, [playing](auto &con) {
        con.pass.set_stage(playing ? net_guard::PassStage::Working : net_guard::PassStage::Waiting);
    });
}

std::deque<WsWaiting>::iterator find_waiting(const Hdl &hdl) {
    return std::find_if(g_ws.waiting.begin(), g_ws.waiting.end(),
                        [&hdl](const WsWaiting &w) { return same_connection(w.connection, hdl); });
}

// Registers a client in slot s (a free one, or one whose client does not
// play and so loses it); its next message registers that client afresh.
void register_client(WsClientSlot &s, const Hdl &hdl, int tls, const std::string &peer) {
    bool taken_over = s.used;
    reset_slot(s);
    s.used = true;
    s.connection = hdl;
    s.tls = tls;
    s.peer = peer;
    with_connection(tls, hdl, [&s](auto &con) { s.send = con.send_state; });
    if (!s.send)
        s.send = std::make_shared<SendState>();
    if (!taken_over)
        ++g_ws.client_count;
}

// The play slots are shared out evenly among the addresses that want them.
// A slot that frees goes to the longest-waiting client of the address that
// plays on the fewest slots; and a client waits while every slot plays only
// as long as no address plays on two slots or more beyond its own address:
// otherwise the newest slot of the address that plays on most is handed
// over, and that client waits in its turn. One address alone may have all
// five slots; two share them three and two. Called with the table locked,
// after every change to it.
void share_slots_locked() {
    if (!g_ws.ready.load())
        return;
    for (;;) {
        // A waiting client whose connection has gone leaves no slot to give.
        g_ws.waiting.erase(std::remove_if(g_ws.waiting.begin(), g_ws.waiting.end(),
                                          [](const WsWaiting &w) { return w.connection.expired(); }),
                           g_ws.waiting.end());
        if (g_ws.waiting.empty())
            return;
        std::map<std::string, int> playing;
        for (const auto &c : g_ws.slot)
            if (c.playing)
                ++playing[c.peer];
        auto next = g_ws.waiting.begin();
        for (auto it = g_ws.waiting.begin(); it != g_ws.waiting.end(); ++it)
            if (playing[it->peer] < playing[next->peer])
                next = it;
        WsClientSlot *slot = nullptr;
        for (auto &c : g_ws.slot)
            if (!c.playing) {
                slot = &c;
                break;
            }
        std::string most;
        for (const auto &p : playing)
            if (most.empty() || p.second > playing[most])
                most = p.first;
        if (!slot && playing[most] < playing[next->peer] + 2)
            return;
        WsWaiting w = std::move(*next);
        g_ws.waiting.erase(next);
        if (!slot) {
            for (auto &c : g_ws.slot)
                if (c.playing && c.peer == most && (!slot || c.granted > slot->granted))
                    slot = &c;
            WsWaiting back{slot->connection, slot->tls, slot->peer, Json{{"commandType", "start_play"}}};
            if (slot->stream == 0 || slot->stream == 1)
                back.command["datarate"] = slot->stream;
            mark_stage(slot->tls, slot->connection, false);
            reset_slot(*slot);
            --g_ws.client_count;
            g_ws.waiting.push_back(std::move(back));
        }
        register_client(*slot, w.connection, w.tls, w.peer);
        slot->granted = ++g_ws.grants;
        apply_command(*slot, w.command, w.tls != 0);
        mark_stage(slot->tls, slot->connection, slot->playing != 0);
    }
}

template <typename Server>
void on_message(Server &ep, Hdl hdl, typename Server::message_ptr msg, int tls) {
    if (!g_ws.ready.load()) {
        close_quietly(ep, hdl, "Connection closed by server");
        return;
    }
    std::string peer;
    {
        websocketpp::lib::error_code ec;
        auto con = ep.get_con_from_hdl(hdl, ec);
        if (!ec)
            peer = con->pass.peer();
    }
    bool playing = false, waiting = false;
    {
        std::lock_guard<std::mutex> lk(g_ws.table_mu);
        WsClientSlot *s = nullptr;
        for (auto &c : g_ws.slot)
            if (c.used && same_connection(c.connection, hdl)) {
                s = &c;
                break;
            }
        if (!s && find_waiting(hdl) == g_ws.waiting.end()) {
            if (g_ws.client_count.load() <= kSlots - 1)
                for (auto &c : g_ws.slot)
                    if (!c.playing) {
                        s = &c;
                        break;
                    }
            if (s) {
                register_client(*s, hdl, tls, peer);
                s->granted = ++g_ws.grants;
            }
        }
        const std::string &payload = msg->get_payload();
        if (!payload.empty()) {
            try {
                Json cmd = json_parse<Json>(payload);
                if (cmd.is_object() && s) {
                    apply_command(*s, cmd, tls != 0);
                    mark_stage(tls, hdl, s->playing != 0);
                } else if (cmd.is_object()) {
                    // No slot: a command that would play waits for one (the
                    // latest such command is the one applied), a pause takes
                    // the client out of the queue.
                    WsClientSlot probe;
                    apply_command(probe, cmd, tls != 0);
                    auto it = find_waiting(hdl);
                    if (probe.playing && it != g_ws.waiting.end())
                        it->command = cmd;
                    else if (probe.playing)
                        g_ws.waiting.push_back(WsWaiting{hdl, tls, peer, cmd});
                    else if (it != g_ws.waiting.end() && cmd.value("commandType", "") == "video_pause")
                        g_ws.waiting.erase(it);
                }
            } catch (const std::exception &e) {
                LOGD("wss_on_message_stream error = %s \n", e.what());
            }
        }
        share_slots_locked();
        for (auto &c : g_ws.slot)
            if (c.used && same_connection(c.connection, hdl))
                playing = c.playing != 0;
        waiting = find_waiting(hdl) != g_ws.waiting.end();
    }
    // A client waiting for a slot is kept as one that plays; a client
    // without a slot or a wish to play that keeps speaking stays, and only
    // a silent one is closed.
    note_client_bytes(ep, hdl, true, playing || waiting);
}

// Whatever slot holds the closed connection is released, playing or not: a
// registered client that goes away must not keep its place in the count.
void on_close(Hdl hdl, int tls) {
    std::lock_guard<std::mutex> lk(g_ws.table_mu);
    auto it = find_waiting(hdl);
    if (it != g_ws.waiting.end())
        g_ws.waiting.erase(it);
    for (auto &c : g_ws.slot) {
        if (!c.used || !same_connection(c.connection, hdl))
            continue;
        int n = --g_ws.client_count;
        reset_slot(c);
        printf(tls ? "wss client(%p) closed,client_cnt=%d \n" : "ws client(%p) closed,client_cnt=%d \n",
               hdl.lock().get(), n);
        if (!tls && n == 0)
            set_clients_present(0);
        break;
    }
    share_slots_locked();
}

template <typename Server>
void setup_endpoint(Server &ep) {
    ep.clear_access_channels(websocketpp::log::alevel::all);
    ep.clear_error_channels(websocketpp::log::elevel::all);
    ep.init_asio();
    ep.set_max_message_size(kMaxClientMessage);
    ep.set_reuse_addr(true);
    ep.set_open_handler([](Hdl hdl) { printf("websocket New connection: %p \n", hdl.lock().get()); });
    ep.set_tcp_pre_init_handler([&ep](Hdl hdl) { admit_connection(ep, hdl); });
    ep.set_ping_handler([&ep](Hdl hdl, std::string) {
        note_client_bytes(ep, hdl, false, false);
        return true;
    });
}

// Named so that the serving cost can be told apart from the encoders'.
void name_thread(const char *name) { pthread_setname_np(pthread_self(), name); }

// Makes one server's endpoint ready (tls 1 the TLS one). Done by the thread
// that starts the servers, before the server threads run: exit may stop an
// endpoint at any time after the start, and stopping reads what this
// writes.
template <class Ep> void prepare_endpoint(Ep &ep, const char *name, int tls) {
    try {
        setup_endpoint(ep);
        ep.set_close_handler([tls](Hdl hdl) { on_close(hdl, tls); });
        ep.set_message_handler([&ep, tls](Hdl hdl, typename Ep::message_ptr m) { on_message(ep, hdl, m, tls); });
        if constexpr (std::is_same_v<Ep, WssServer>)
            ep.set_tls_init_handler(wss_on_tls_init);
    } catch (const std::exception &e) {
        LOGE("run %s error=%s \n", name, e.what());
    }
}

// Runs one server's event loop on the calling thread until it is stopped.
template <class Ep> void serve(Ep &ep, const char *name, int port) {
    name_thread(name);
    try {
        Acceptor<Ep> acceptor(ep, name);
        ep.set_tcp_pre_bind_handler([&acceptor](std::shared_ptr<boost::asio::ip::tcp::acceptor> a) {
            acceptor.socket = a;
            return websocketpp::lib::error_code();
        });
        ep.listen(static_cast<uint16_t>(port));
        LOGD("run %s port=%d \n", name, port);
        acceptor.next();
        ep.run();
    } catch (const std::exception &e) {
        LOGE("run %s error=%s \n", name, e.what());
    }
}

void ws_server_init() { serve(*g_ws.ws, "ws_server", g_ws.port); }

void wss_server_init() { serve(*g_ws.wss, "wss_server", g_ws.sport); }

// Stops the endpoint's loop, waits for its thread and only then closes the
// acceptor, so the acceptor is never touched from two threads at once.
template <typename Server>
void server_shutdown(Server *ep, std::thread &t, const char *what) {
    if (ep)
        ep->stop();
    if (t.joinable())
        t.join();
    if (!ep)
        return;
    websocketpp::lib::error_code ec;
    ep->stop_listening(ec);
    if (ec)
        LOGE("exit %s error: %s\n", what, ec.message().c_str());
}

void wss_server_shutdown() { server_shutdown(g_ws.wss.get(), g_ws.wss_thread, "wss_server"); }
void ws_server_shutdown() { server_shutdown(g_ws.ws.get(), g_ws.ws_thread, "ws_server"); }

// ---- sender -------------------------------------------------------------

void websocket_audio_level_json(Json &j, int workmode, int ai_devid) {
    double l = 0.0, r = 0.0;
    if (workmode == 0)
        v5_ai_getVolumeDb(ai_devid, &l, &r, 0);
    else if (workmode == 1)
        MediaPlayer_GetVolumeDb(&l, &r, 0);
    j["lVolumeDb"] = l;
    j["rVolumeDb"] = r;
}

// Closes a connection on its endpoint's own thread: every call on a
// connection runs there, none from the sender or the API threads.
template <typename Server>
void post_close(Server &ep, Hdl hdl, const char *reason) {
    std::string why(reason);
    boost::asio::post(ep.get_io_service(), [&ep, hdl, why] {
        websocketpp::lib::error_code ec;
        auto con = ep.get_con_from_hdl(hdl, ec);
        if (!ec && con->get_state() == websocketpp::session::state::open)
            ep.close(hdl, websocketpp::close::status::normal, why, ec);
    });
}

void post_close_slot(const WsClientSlot &s, const char *reason) {
    if (s.tls && g_ws.wss)
        post_close(*g_ws.wss, s.connection, reason);
    else if (!s.tls && g_ws.ws)
        post_close(*g_ws.ws, s.connection, reason);
}

// Called with the table locked.
void websocket_client_drop(int i) {
    WsClientSlot &s = g_ws.slot[i];
    WsClientSlot was = s;
    reset_slot(s);
    --g_ws.client_count;
    try {
        post_close_slot(was, "Closed by server");
    } catch (const std::exception &e) {
        fprintf(stderr, "websocket_client_drop: %s\n", e.what());
    }
    share_slots_locked();
}

struct PassContext {
    int audio_switch = 0;
    int workmode = -1;
    int ai_devid = 0;
    bool framework = false;
};

// One record as it goes out: the binary and the texts that follow it, shared
// by every client it is sent to.
struct Outgoing {
    std::string binary;
    std::string level; // empty: audio off
    std::string zoom;  // empty: no framework
    bool starting = false;
};

std::shared_ptr<const Outgoing> make_outgoing(const uint8_t *rec, int len, bool main_stream, const PassContext &pc) {
    auto out = std::make_shared<Outgoing>();
    out->binary.assign(reinterpret_cast<const char *>(rec) + 1, static_cast<size_t>(len - 1));
    out->starting = rec[0] == 'K' || (main_stream && rec[0] == 'M');
    if (pc.audio_switch) {
        Json lv = Json::object();
        websocket_audio_level_json(lv, pc.workmode, pc.ai_devid);
        out->level = lv.dump();
    }
    if (pc.framework)
        out->zoom = zoom_state_get().dump();
    return out;
}

// Sends only queue: a connection holding more than the unsent bound gets
// nothing more until it has drained, and then starts again at the next
// starting record so that its decoder never sees a gap. How long it has
// been held back is what tells the sender thread that it reads nothing.
template <typename Server>
void post_send(Server &ep, Hdl hdl, std::shared_ptr<SendState> st, std::shared_ptr<const Outgoing> out) {
    boost::asio::post(ep.get_io_service(), [&ep, hdl, st, out] {
        websocketpp::lib::error_code ec;
        auto con = ep.get_con_from_hdl(hdl, ec);
        if (ec || con->get_state() != websocketpp::session::state::open)
            return;
        const size_t unsent = unsent_bytes(*con);
        note_progress(*con, unsent, stall_now_ms());
        if (unsent > g_ws.limits.unsent_bytes) {
            st->lagging = true;
            int64_t none = 0;
            st->held_since.compare_exchange_strong(none, std::max<int64_t>(1, stall_now_ms()));
            return;
        }
        st->held_since = 0;
        if (st->lagging && !out->starting)
            return;
        st->lagging = false;
        con->send(out->binary, websocketpp::frame::opcode::binary);
        if (!out->level.empty())
            con->send(out->level, websocketpp::frame::opcode::text);
        if (!out->zoom.empty())
            con->send(out->zoom, websocketpp::frame::opcode::text);
    });
}

void handle_record(WsClientSlot &s, const uint8_t *rec, int len, bool main_stream, const PassContext &pc,
                   std::shared_ptr<const Outgoing> &out) {
    bool send = true;
    if (!s.synced) {
        if (rec[0] == 'K' || (main_stream && rec[0] == 'M'))
            s.synced = 1;
        else
            send = false;
    }
    if (send) {
        if (!out)
            out = make_outgoing(rec, len, main_stream, pc);
        if (s.tls && g_ws.wss)
            post_send(*g_ws.wss, s.connection, s.send, out);
        else if (!s.tls && g_ws.ws)
            post_send(*g_ws.ws, s.connection, s.send, out);
    }
    s.sent += static_cast<double>(len) / 1048576.0;
}

void websocket_send_thr() {
    name_thread("ws_send");
    g_ws.send_running = 1;
    int ai_devid = 0;
    if (g_ws.fw) {
        Json audio = g_ws.fw->get_audio_setup();
        auto it = audio.find("ai_devid");
        if (it != audio.end() && it->is_number_integer())
            ai_devid = it->get<int>();
    }
    while (!g_ws.send_stop.load()) {
        g_send_rounds.fetch_add(1);
        if (!g_ws.main_ring || !g_ws.sub_ring) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        int m = ringbuf_read(g_ws.main_ring, g_ws.main_buf.get(), kMainBytes);
        int s = ringbuf_read(g_ws.sub_ring, g_ws.sub_buf.get(), kSubBytes);
        if (m <= kTagBytes && s <= kTagBytes)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lk(g_ws.table_mu);
        bool any = false;
        for (auto &c : g_ws.slot)
            any = any || c.playing;
        if (!any)
            continue;
        int now = now_s();
        PassContext pc;
        pc.ai_devid = ai_devid;
        if (g_ws.fw) {
            pc.framework = true;
            pc.workmode = g_ws.fw->get_workmode_id();
            pc.audio_switch = g_ws.fw->get_audio_switch();
        }
        std::shared_ptr<const Outgoing> main_out, sub_out;
        for (int i = 0; i < kSlots; ++i) {
            WsClientSlot &c = g_ws.slot[i];
            if (!c.playing)
                continue;
            if (g_ws.ping_pong.load()) {
                if (now - c.window_start >= 3) {
                    c.window_start = 0;
                    // In floating point: a client's data_size may be any
                    // number, and the difference need not fit an int.
                    if (std::trunc(c.sent - c.reported) > 50.0) {
                        websocket_client_drop(i);
                        continue;
                    }
                }
                if (now - c.last_activity >= 6) {
                    websocket_client_drop(i);
                    continue;
                }
                // What it claims to have received aside, a client that took
                // nothing of what it was sent for this long reads nothing.
                int64_t held = c.send ? c.send->held_since.load() : 0;
                int64_t stalled = c.send ? c.send->stalled_since.load() : 0;
                const int64_t now_ms = stall_now_ms();
                if ((held != 0 && now_ms - held >= kHeldBackMs) ||
                    (stalled != 0 && now_ms - stalled >= kHeldBackMs)) {
                    websocket_client_drop(i);
                    continue;
                }
            }
            if (c.stream == 0 && m > kTagBytes)
                handle_record(c, g_ws.main_buf.get(), m, true, pc, main_out);
            else if (c.stream == 1 && s > kTagBytes)
                handle_record(c, g_ws.sub_buf.get(), s, false, pc, sub_out);
            if (c.window_start == 0)
                c.window_start = now;
        }
    }
}

void free_resources() {
    ringbuf_free(g_ws.main_ring);
    ringbuf_free(g_ws.sub_ring);
    g_ws.main_ring = g_ws.sub_ring = nullptr;
    g_ws.main_buf.reset();
    g_ws.sub_buf.reset();
}

} // namespace

int websocket_queue_frame(int kind, const uint8_t *first, uint32_t first_len, const uint8_t *second,
                          uint32_t second_len, int chn, bool key) {
    RingBuf *main_ring = g_ws.main_ring;
    RingBuf *sub_ring = g_ws.sub_ring;
    if (!main_ring || !sub_ring)
        return -1;
    const void *chunks[3];
    uint32_t lens[3];
    int n = 0;
    auto add = [&](const void *p, uint32_t l) {
        chunks[n] = p;
        lens[n] = l;
        ++n;
    };
    RingBuf *ring = chn == 0 ? main_ring : sub_ring;
    if (kind == 0) {
        add(key ? "KVVVV" : "PVVVV", kTagBytes);
        if (key && first_len > 0)
            add(first, first_len);
        add(second, second_len);
        ringbuf_write_chunks(ring, chunks, lens, n);
    } else if (kind == 1) {
        add("AAAAA", kTagBytes);
        add(second, second_len);
        ringbuf_write_chunks(main_ring, chunks, lens, n);
        ringbuf_write_chunks(sub_ring, chunks, lens, n);
    } else {
        add("MVVVV", kTagBytes);
        add(second, second_len);
        ringbuf_write_chunks(ring, chunks, lens, n);
    }
    return 0;
}

int websocket_server_data_feed(es_data_packet *pkt) {
    if (!pkt || g_ws.send_running.load() != 1)
        return 0;
    std::lock_guard<std::mutex> feed_lk(g_ws.feed_mu);
    if (g_ws.send_running.load() != 1)
        return 0;
    auto piece = [&](int i) { return pkt->len[i] > 0 ? static_cast<uint32_t>(pkt->len[i]) : 0u; };
    switch (pkt->type) {
    case ES_TYPE_H264_KEY:
    case ES_TYPE_H265_KEY:
        websocket_queue_frame(0, pkt->data[2], piece(2), pkt->data[0], piece(0), pkt->chn, true);
        set_clients_present(g_ws.client_count.load() != 0 ? 1 : 0);
        break;
    case ES_TYPE_MJPEG:
        websocket_queue_frame(2, nullptr, 0, pkt->data[0], piece(0), pkt->chn, false);
        websocket_queue_frame(0, nullptr, 0, pkt->data[0], piece(0), pkt->chn, false);
        break;
    case ES_TYPE_H264:
    case ES_TYPE_H265:
        websocket_queue_frame(0, nullptr, 0, pkt->data[0], piece(0), pkt->chn, false);
        break;
    case ES_TYPE_H264_KEY_INLINE:
    case ES_TYPE_H265_KEY_INLINE:
        websocket_queue_frame(0, nullptr, 0, pkt->data[0], piece(0), pkt->chn, true);
        break;
    case ES_TYPE_AAC:
    case ES_TYPE_MP3:
        if (pkt->chn == 0)
            websocket_queue_frame(1, nullptr, 0, pkt->data[0], piece(0), pkt->chn, false);
        break;
    default:
        break;
    }
    return 0;
}

int websocket_server_start(Framework &fw, const Json &webview) {
    g_ws.fw = &fw;
    g_ws.enable = webview.at("switch").get<int>();
    g_ws.port = webview.at("port").get<int>();
    if (webview.contains("sport"))
        g_ws.sport = webview.at("sport").get<int>();
    g_ws.send_running = 0;
    g_ws.client_count = 0;
    if (g_ws.enable != 1)
        return 0;
    {
        std::lock_guard<std::mutex> lk(g_ws.table_mu);
        for (auto &c : g_ws.slot)
            reset_slot(c);
        g_ws.waiting.clear();
    }
    g_ws.main_buf.reset(new (std::nothrow) uint8_t[kMainBytes]);
    g_ws.sub_buf.reset(new (std::nothrow) uint8_t[kSubBytes]);
    g_ws.main_ring = ringbuf_create(kMainBytes, "websocket: main stream");
    g_ws.sub_ring = ringbuf_create(kSubBytes, "websocket: sub stream");
    bool ok = g_ws.main_buf && g_ws.sub_buf && g_ws.main_ring && g_ws.sub_ring;
    g_ws.send_stop = false;
    if (!ok) {
        free_resources();
        fprintf(stderr, "Error during websocket_server.\n");
        // The sender still runs and idles, so exit finds it as after a start.
        g_ws.send_thread = std::thread(websocket_send_thr);
        return 0;
    }
    g_ws.send_thread = std::thread(websocket_send_thr);
    g_ws.ready = 0;
    g_ws.ping_pong = 1;
    g_ws.limits = parse_limits(g_limits_for_test ? g_limits_for_test->c_str() : std::getenv("VIDCORE_WS_LIMITS"));
    g_ws.gate = std::make_unique<net_guard::PeerGate>(g_ws.limits.peer);
    ensure_device_certificate();
    // The library learns the byte order on its first 64-bit length and
    // stores it unguarded; learnt here, the two server threads only read it.
    websocketpp::lib::net::_htonll(0);
    g_ws.ws = std::make_unique<WsServer>();
    g_ws.wss = std::make_unique<WssServer>();
    prepare_endpoint(*g_ws.wss, "wss_server", 1);
    prepare_endpoint(*g_ws.ws, "ws_server", 0);
    g_ws.wss_thread = std::thread(wss_server_init);
    g_ws.ws_thread = std::thread(ws_server_init);
    return 0;
}

int websocket_server_exit() {
    if (g_ws.enable == 1 && g_ws.send_thread.joinable()) {
        g_ws.send_stop = true;
        g_ws.send_thread.join();
        {
            std::lock_guard<std::mutex> feed_lk(g_ws.feed_mu);
            g_ws.send_running = 0;
        }
        wss_server_shutdown();
        ws_server_shutdown();
        {
            std::lock_guard<std::mutex> lk(g_ws.table_mu);
            for (auto &c : g_ws.slot)
                reset_slot(c);
            g_ws.waiting.clear();
        }
        g_ws.wss.reset();
        g_ws.ws.reset();
        g_ws.gate.reset();
        std::lock_guard<std::mutex> feed_lk(g_ws.feed_mu);
        free_resources();
    }
    g_ws.client_count = 0;
    return 0;
}

int websocket_server_ready_res() {
    // Ready before the line is written: whoever reads the line may connect.
    g_ws.ready = 1;
    {
        std::lock_guard<std::mutex> lk(g_ws.table_mu);
        share_slots_locked();
    }
    printf("%s->%s (line:%d)] run websocket_server_ready_res \n", log_base_name(__FILE__), __FUNCTION__, __LINE__);
    return 0;
}

int websocket_server_clear_res() {
    g_ws.ready = 0;
    std::lock_guard<std::mutex> lk(g_ws.table_mu);
    try {
        for (auto &c : g_ws.slot)
            if (c.playing)
                post_close_slot(c, "Connection closed by server");
    } catch (const std::exception &e) {
        LOGE("run close_all_connections error: %s\n", e.what());
    }
    return 0;
}

void websocket_set_limits_for_test(const char *limits) {
    g_limits_for_test = limits ? std::make_unique<std::string>(limits) : nullptr;
}

void websocket_set_stall_clock_for_test(int64_t (*clock)()) { g_stall_clock = clock; }

int websocket_playing_for_test(int *held_back) {
    std::lock_guard<std::mutex> lk(g_ws.table_mu);
    int playing = 0, held = 0;
    for (auto &c : g_ws.slot) {
        if (!c.playing)
            continue;
        ++playing;
        if (c.send && c.send->held_since.load() != 0)
            ++held;
    }
    if (held_back)
        *held_back = held;
    return playing;
}

uint64_t websocket_send_rounds_for_test() { return g_send_rounds.load(); }

void websocket_ping_pong_on() { g_ws.ping_pong = 1; }
void websocket_ping_pong_off() { g_ws.ping_pong = 0; }
int websocket_ping_pong_get() { return g_ws.ping_pong.load(); }

namespace {

// The live view's section mirrors the ports it serves on; a section that
// cannot be read starts again from the factory one.
int websocket_output_start(Framework &fw) {
    Json ports = setting_or_factory(fw.get_network_setup(), "ports", Json::object(), "network_setup ports");
    Json webview;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
        Json &stream = fw.doc(DOC_STREAM);
        auto wv_it = stream.find("webview");
        if (wv_it == stream.end() || !wv_it->is_object()) {
            LOGW("stream_setup webview is missing or not an object, using the factory section\n");
            stream["webview"] = Json{{"switch", 1}};
        }
        Json &wv = stream["webview"];
        wv["port"] = setting_or_factory(ports, "websocket", 18888, "network_setup ports.websocket");
        wv["sport"] = setting_or_factory(ports, "websockets", 18443, "network_setup ports.websockets");
        webview = wv;
    }
    return websocket_server_start(fw, webview);
}

} // namespace

// Its clients are served for the whole run; the media core's start and
// release only open and close the feed.
const StreamOutput websocket_server_output = [] {
    StreamOutput o;
    o.name = "websocket";
    o.slot = 1;
    o.feed = websocket_server_data_feed;
    o.core.start_at = 0;
    o.core.start = [](const StreamOutputStart &) {
        websocket_server_ready_res();
        return 0;
    };
    o.core.stop_at = 0;
    o.core.stop = websocket_server_clear_res;
    o.run.start_at = 2;
    o.run.start = websocket_output_start;
    o.run.stop_at = 1;
    o.run.stop = [](Framework &) { return websocket_server_exit(); };
    return o;
}();
