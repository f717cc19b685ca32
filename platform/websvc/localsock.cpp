#include "localsock.h"

#include "handlers.h"
#include "json_parse.h"
#include "log.h"
#include "utils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

int local_frame_parse(const std::string &buf, size_t *consumed, std::string *path, ojson *body) {
    size_t nl = buf.find('\n');
    if (nl == std::string::npos)
        return buf.size() > kLocalMaxPending ? kLocalFrameInvalid : kLocalFrameIncomplete;
    std::string head = buf.substr(0, nl);
    ojson v;
    size_t used = 0;
    switch (json_parse_prefix(std::string_view(buf).substr(nl + 1), &v, &used)) {
    case JsonPrefix::complete:
        break;
    case JsonPrefix::incomplete:
        // The rest is still on its way.
        return buf.size() > kLocalMaxPending ? kLocalFrameInvalid : kLocalFrameIncomplete;
    case JsonPrefix::invalid:
        return kLocalFrameInvalid;
    }
    if (!v.is_object())
        return kLocalFrameInvalid;
    *consumed = nl + 1 + used;
    *path = head.substr(0, head.find('?'));
    *body = std::move(v);
    return kLocalFrameComplete;
}

std::string local_answer(const std::string &path, const ojson &body) {
    if (path != "/local")
        return "Handler not found";
    auto t = body.find("target");
    if (t != body.end() && t->is_object()) {
        auto p = t->find("path");
        auto g = t->find("group");
        if (p != t->end() && g != t->end() && *p == "network" && g->is_string())
            return websvc_network(g->get<std::string>(), body, true).dump();
    }
    return ojson{{"rsp", "failed"}}.dump();
}

namespace {

constexpr size_t kMaxClients = 100;
// Replies queued for one client: past this its further requests wait,
// unanswered and unread, until it has read some of them.
constexpr size_t kMaxQueuedReplies = 64 * 1024;

std::thread g_thread;
int g_listen = -1;
int g_wake[2] = {-1, -1};
std::string g_path;
int g_idle_ms = 0;

struct Client {
    int fd;
    std::string in;
    std::string out;          // replies not yet sent
    uint64_t last_ms;         // last byte received or sent: the idle clock
    bool peer_closed = false; // the client will send no more
    bool closing = false;     // close once the queued replies are out
};

// Only processes of our own user (or root) may change the settings.
bool peer_allowed(int fd) {
    ucred cr{};
    socklen_t len = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0)
        return false;
    return cr.uid == 0 || cr.uid == geteuid();
}

// Answers the whole requests at the start of the input while the reply
// queue has room.
void take_requests(Client &c) {
    while (!c.closing && c.out.size() < kMaxQueuedReplies) {
        // Line breaks between requests are not part of the next one, also
        // when they arrive apart from the request they end.
        size_t skip = c.in.find_first_not_of("\r\n");
        c.in.erase(0, skip == std::string::npos ? c.in.size() : skip);
        size_t used = 0;
        std::string path;
        ojson body;
        int r = local_frame_parse(c.in, &used, &path, &body);
        if (r == kLocalFrameIncomplete)
            return;
        if (r == kLocalFrameInvalid) {
            LOGW("local client %d sent a request that is not JSON\n", c.fd);
            c.out += ojson{{"rsp", "failed"}}.dump();
            c.in.clear();
            c.closing = true;
            return;
        }
        c.in.erase(0, used);
        try {
            c.out += local_answer(path, body);
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
            c.out += ojson{{"rsp", "failed"}}.dump();
        }
    }
}

// Sends what the socket takes now. False when the client is gone.
bool write_replies(Client &c) {
    while (!c.out.empty()) {
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            c.last_ms = get_mono_ms();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Sends replies and answers the requests held back while the queue was
// full, until the socket takes no more or nothing is left to answer. False
// when the client is to be closed.
bool pump(Client &c) {
    for (;;) {
        if (!write_replies(c))
            return false;
        if (!c.out.empty())
            return true;
        take_requests(c);
        if (c.out.empty())
            return !c.closing && !c.peer_closed;
    }
}

// Reads one piece of what is there: each client gets its turn, and the
// requests of one piece are answered before more is taken in. False when
// the client is to be closed at once.
bool read_requests(Client &c) {
    char tmp[4096];
    for (;;) {
        ssize_t n = recv(c.fd, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n > 0) {
            c.in.append(tmp, static_cast<size_t>(n));
            c.last_ms = get_mono_ms();
            return true;
        }
        if (n == 0) {
            // What it asked before it closed is still answered.
            c.peer_closed = true;
            return true;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void accept_client(std::vector<Client> &clients) {
    int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (!peer_allowed(fd)) {
        LOGW("local client of another user refused\n");
        close(fd);
    } else if (clients.size() >= kMaxClients) {
        LOGW("Too many clients\n");
        close(fd);
    } else {
        clients.push_back({fd, std::string(), std::string(), get_mono_ms()});
    }
}

// One thread serves every client without ever waiting on one of them: the
// sockets do not block, a client's replies wait in its queue until its
// socket takes them, and a client with replies pending is not read (so one
// that sends and never reads cannot make us hold more). A client that
// neither sends nor takes a byte for the idle time is closed.
void serve_loop() {
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({g_wake[0], POLLIN, 0});
        fds.push_back({g_listen, POLLIN, 0});
        uint64_t now = get_mono_ms();
        int timeout = 1000;
        for (const Client &c : clients) {
            fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
            uint64_t idle_end = c.last_ms + static_cast<uint64_t>(g_idle_ms) + 1;
            timeout = std::min<int>(timeout, idle_end > now ? static_cast<int>(idle_end - now) : 0);
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            LOGE("poll failed: %s\n", strerror(errno));
            break;
        }
        if (fds[0].revents)
            break;
        std::vector<bool> drop(clients.size(), false);
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = clients[i];
            short ev = r > 0 ? fds[i + 2].revents : 0;
            if (ev & (POLLIN | POLLOUT | POLLHUP | POLLERR)) {
                bool alive = !(ev & POLLIN) || read_requests(c);
                drop[i] = !(alive && pump(c));
            }
            if (!drop[i] && get_mono_ms() - c.last_ms > static_cast<uint64_t>(g_idle_ms)) {
                LOGD("Client %d timed out\n", c.fd);
                drop[i] = true;
            }
        }
        for (size_t i = clients.size(); i-- > 0;) {
            if (drop[i]) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if (r > 0 && (fds[1].revents & POLLIN))
            accept_client(clients);
    }
    for (Client &c : clients)
        close(c.fd);
}

} // namespace

int localsock_start(const std::string &socket_path, int idle_ms) {
    sockaddr_un addr{};
    if (socket_path.size() >= sizeof addr.sun_path) {
        LOGE("socket path too long: %s\n", socket_path.c_str());
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    unlink(socket_path.c_str()); // a file left by an earlier run
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        LOGE("cannot serve %s: %s\n", socket_path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    chmod(socket_path.c_str(), 0660);
    if (pipe2(g_wake, O_CLOEXEC) != 0) {
        close(fd);
        unlink(socket_path.c_str());
        return -1;
    }
    g_listen = fd;
    g_path = socket_path;
    g_idle_ms = idle_ms;
    g_thread = std::thread([] {
        try {
            serve_loop();
        } catch (const std::exception &e) {
            LOGE("local socket server stopped: %s\n", e.what());
        }
    });
    return 0;
}

void localsock_stop() {
    if (!g_thread.joinable())
        return;
    char c = 1;
    if (write(g_wake[1], &c, 1) < 0) {
    }
    g_thread.join();
    close(g_listen);
    close(g_wake[0]);
    close(g_wake[1]);
    g_listen = g_wake[0] = g_wake[1] = -1;
    unlink(g_path.c_str());
}
