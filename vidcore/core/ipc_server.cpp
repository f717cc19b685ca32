#include "ipc_server.h"

#include "log.h"
#include "utils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Owns one file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

const char kNotFound[] = "Handler not found";
const char kTooMany[] = "Too many clients";
// How much unread input one client may hold: one full request plus one read
// chunk. Past it we stop reading until the buffer has been worked off, so a
// client that streams without pause cannot grow our memory.
constexpr size_t kInputCap = kIpcMaxRequest + 4096;
// After running out of descriptors the listening socket is left alone this
// long, or level-triggered epoll would spin on it.
constexpr uint64_t kAcceptPauseMs = 100;

std::mutex g_handlers_mu;
std::map<std::string, IpcHandler> g_handlers;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the first whole request at the start of buf, 0 while it is not
// whole yet. The body is whole when its object or array is closed; braces
// inside strings (and escaped quotes) do not count. A newline alone never
// completes a request: onvifd's JSON may arrive in several pieces, and the
// body of a request may itself span lines. Bodies that are not an object or
// an array have no visible end; they are taken after the quiet time-out.
size_t request_length(const std::string &buf) {
    size_t nl = buf.find('\n');
    if (nl == std::string::npos)
        return 0;
    size_t i = nl + 1;
    while (i < buf.size() && is_space(buf[i]))
        ++i;
    if (i == buf.size() || (buf[i] != '{' && buf[i] != '['))
        return 0;
    int depth = 0;
    bool in_string = false, escaped = false;
    for (; i < buf.size(); ++i) {
        char c = buf[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return 0;
}

std::string error_reply(const std::string &text) {
    nlohmann::json j = {{"rsp", "failed"}, {"error", text}};
    // The text may come from an exception and hold anything; never let the
    // error reply itself throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs one request through its handler and returns the reply text.
std::string dispatch(const std::string &request) {
    size_t nl = request.find('\n');
    std::string head = request.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : request.substr(nl + 1);
    if (!head.empty() && head.back() == '\r')
        head.pop_back();
    size_t q = head.find('?');
    std::string path = head.substr(0, q);
    std::string query = q == std::string::npos ? std::string() : head.substr(q + 1);

    IpcHandler handler;
    {
        std::lock_guard<std::mutex> lk(g_handlers_mu);
        auto it = g_handlers.find(path);
        if (it != g_handlers.end())
            handler = it->second;
    }
    if (!handler)
        return kNotFound;
    try {
        return handler(query, body);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        return error_reply(std::string("handler failed: ") + e.what());
    } catch (...) {
        LOGE("exception catched : %s\n", "unknown exception");
        return error_reply("handler failed");
    }
}

struct Client {
    Fd fd;
    std::string in;
    std::string out;
    size_t out_off = 0;
    uint64_t last_rx_ms = 0;     // last byte received: the partial-request clock
    uint64_t last_active_ms = 0; // last byte either way: the idle clock
    bool peer_closed = false;    // the client will send no more
    bool closing = false;        // close once the pending reply is out
    uint32_t events = 0;         // what epoll watches now
};

class Loop {
  public:
    Loop(int epfd, int listen_fd, int wake_fd, int64_t idle_ms)
        : epfd_(epfd), listen_fd_(listen_fd), wake_fd_(wake_fd), idle_ms_(idle_ms) {}

    void run() {
        epoll_event evs[64];
        for (;;) {
            int n = epoll_wait(epfd_, evs, 64, next_timeout_ms());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                LOGE("epoll_wait failed: %s\n", strerror(errno));
                break;
            }
            bool stop = false;
            for (int i = 0; i < n; ++i) {
                int fd = evs[i].data.fd;
                if (fd == wake_fd_)
                    stop = true;
                else if (fd == listen_fd_)
                    accept_clients();
                else
                    client_event(fd, evs[i].events);
            }
            if (stop)
                break;
            // Timers after I/O: bytes that arrived while we were late count
            // before the quiet time-out is judged.
            check_timers();
            if (accept_paused_ && get_mono_ms() >= accept_resume_ms_)
                resume_accept();
        }
        clients_.clear();
    }

  private:
    int next_timeout_ms() const {
        uint64_t now = get_mono_ms();
        uint64_t next = now + 1000;
        for (const auto &kv : clients_) {
            const Client &c = kv.second;
            next = std::min<uint64_t>(next, c.last_active_ms + idle_ms_ + 1);
            if (has_partial(c))
                next = std::min<uint64_t>(next, c.last_rx_ms + kIpcPartialTimeoutMs);
        }
        if (accept_paused_)
            next = std::min(next, accept_resume_ms_);
        return next <= now ? 0 : (int)(next - now);
    }

    static bool has_partial(const Client &c) { return !c.closing && !c.in.empty() && c.out.empty(); }

    void accept_clients() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    LOGE("accept failed: %s\n", strerror(errno));
                    pause_accept();
                }
                return;
            }
            Fd conn(fd);
            if (!peer_allowed(fd))
                continue;
            if ((int)clients_.size() >= kIpcMaxClients) {
                LOGW("%s, client %d refused\n", kTooMany, fd);
                ssize_t r = send(fd, kTooMany, sizeof(kTooMany) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                (void)r;
                continue;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                LOGE("epoll_ctl add failed: %s\n", strerror(errno));
                continue;
            }
            Client &c = clients_[fd];
            c.fd = std::move(conn);
            c.events = EPOLLIN;
            c.last_rx_ms = c.last_active_ms = get_mono_ms();
        }
    }

    // The socket lives in a world-writable folder and its handlers change
    // the device's settings, so only root and vidcore's own user may use it.
    static bool peer_allowed(int fd) {
        struct ucred cred{};
        socklen_t len = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            LOGE("SO_PEERCRED failed: %s\n", strerror(errno));
            return false;
        }
        if (cred.uid == 0 || cred.uid == geteuid())
            return true;
        LOGW("client of uid %u (pid %d) refused\n", (unsigned)cred.uid, (int)cred.pid);
        return false;
    }

    void pause_accept() {
        epoll_ctl(epfd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
        accept_paused_ = true;
        accept_resume_ms_ = get_mono_ms() + kAcceptPauseMs;
    }

    void resume_accept() {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        if (epoll_ctl(epfd_, EPOLL_CTL_ADD, listen_fd_, &ev) == 0)
            accept_paused_ = false;
        else
            accept_resume_ms_ = get_mono_ms() + kAcceptPauseMs;
    }

    void client_event(int fd, uint32_t events) {
        auto it = clients_.find(fd);
        if (it == clients_.end())
            return;
        Client &c = it->second;
        bool alive = true;
        if ((c.events & EPOLLIN) && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            alive = read_input(c);
        if (alive && !c.out.empty() && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)))
            alive = write_output(c);
        if (alive && !(c.events & EPOLLIN) && c.out.empty() && (events & (EPOLLHUP | EPOLLERR)))
            alive = false;
        settle(it, alive);
    }

    // Reads what is there and works off every whole request. False when the
    // connection is to be dropped at once.
    bool read_input(Client &c) {
        char chunk[4096];
        while (c.in.size() < kInputCap) {
            ssize_t n = recv(c.fd.get(), chunk, sizeof(chunk), 0);
            if (n > 0) {
                c.in.append(chunk, (size_t)n);
                c.last_rx_ms = c.last_active_ms = get_mono_ms();
                continue;
            }
            if (n == 0) {
                c.peer_closed = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return false;
        }
        // A client that has said its last word still gets the answer to what
        // it sent, whole or not.
        take_requests(c, c.peer_closed);
        return write_output(c);
    }

    void take_requests(Client &c, bool take_partial) {
        for (;;) {
            size_t skip = 0;
            while (skip < c.in.size() && is_space(c.in[skip]))
                ++skip;
            c.in.erase(0, skip);
            if (c.in.empty() || c.closing)
                return;
            size_t len = request_length(c.in);
            if (len > kIpcMaxRequest) {
                too_long(c);
                return;
            }
            if (len > 0) {
                c.out += dispatch(c.in.substr(0, len));
                c.in.erase(0, len);
                continue;
            }
            if (c.in.size() >= kIpcMaxRequest) {
                too_long(c);
                return;
            }
            if (take_partial) {
                c.out += dispatch(c.in);
                c.in.clear();
            }
            return;
        }
    }

    // The rest of an overlong request may still be on its way and cannot be
    // told from the next request: answer, then end the connection.
    static void too_long(Client &c) {
        LOGW("request of client %d longer than %zu bytes\n", c.fd.get(), kIpcMaxRequest);
        c.out += error_reply("request longer than " + std::to_string(kIpcMaxRequest) + " bytes");
        c.in.clear();
        c.closing = true;
    }

    // Sends as much of the pending reply as the socket takes; the rest waits
    // for EPOLLOUT. A reply is never cut.
    bool write_output(Client &c) {
        while (c.out_off < c.out.size()) {
            ssize_t n = send(c.fd.get(), c.out.data() + c.out_off, c.out.size() - c.out_off,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.out_off += (size_t)n;
                c.last_active_ms = get_mono_ms();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            return false;
        }
        c.out.clear();
        c.out_off = 0;
        return true;
    }

    // Closes the client or sets what epoll should watch for it. While a
    // reply is pending we do not read: that bounds what a client which
    // sends but never reads can make us hold.
    void settle(std::map<int, Client>::iterator it, bool alive) {
        Client &c = it->second;
        if (alive && c.out.empty()) {
            if (c.closing || c.peer_closed) {
                alive = false;
            } else if (!c.in.empty()) {
                // Requests that were held back while a reply was pending.
                take_requests(c, false);
                alive = write_output(c);
                if (alive && c.out.empty() && c.closing)
                    alive = false;
            }
        }
        if (!alive) {
            epoll_ctl(epfd_, EPOLL_CTL_DEL, it->first, nullptr);
            clients_.erase(it);
            return;
        }
        uint32_t want = c.out.empty() ? EPOLLIN : EPOLLOUT;
        if (want != c.events) {
            epoll_event ev{};
            ev.events = want;
            ev.data.fd = it->first;
            if (epoll_ctl(epfd_, EPOLL_CTL_MOD, it->first, &ev) != 0) {
                epoll_ctl(epfd_, EPOLL_CTL_DEL, it->first, nullptr);
                clients_.erase(it);
                return;
            }
            c.events = want;
        }
    }

    void check_timers() {
        uint64_t now = get_mono_ms();
        for (auto it = clients_.begin(); it != clients_.end();) {
            auto cur = it++;
            Client &c = cur->second;
            if (now - c.last_active_ms > (uint64_t)idle_ms_) {
                LOGD("Client %d timed out\n", cur->first);
                epoll_ctl(epfd_, EPOLL_CTL_DEL, cur->first, nullptr);
                clients_.erase(cur);
                continue;
            }
            if (has_partial(c) && now - c.last_rx_ms >= (uint64_t)kIpcPartialTimeoutMs) {
                take_requests(c, true);
                settle(cur, write_output(c));
            }
        }
    }

    int epfd_, listen_fd_, wake_fd_;
    int64_t idle_ms_;
    std::map<int, Client> clients_;
    bool accept_paused_ = false;
    uint64_t accept_resume_ms_ = 0;
};

struct Server {
    std::mutex mu; // start and stop
    bool running = false;
    std::thread thread;
    Fd epfd, listen_fd, wake_fd;
    std::string path;
    ino_t ino = 0;
};

Server g_server;

// True when a server answers on the socket file at path.
bool socket_in_use(const sockaddr_un &addr) {
    Fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.valid())
        return false;
    if (connect(probe.get(), (const sockaddr *)&addr, sizeof(addr)) == 0)
        return true;
    // A full backlog still means someone listens.
    return errno == EAGAIN || errno == EINPROGRESS;
}

} // namespace

int ipc_server_register(const std::string &path, IpcHandler handler) {
    if (path.empty() || !handler)
        return -1;
    std::lock_guard<std::mutex> lk(g_handlers_mu);
    g_handlers[path] = std::move(handler);
    return 0;
}

int ipc_server_start(const std::string &socket_path, int idle_timeout_s) {
    std::lock_guard<std::mutex> lk(g_server.mu);
    if (g_server.running) {
        LOGE("local socket server already running\n");
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path.empty() || socket_path.size() >= sizeof(addr.sun_path)) {
        LOGE("socket path unusable: \"%s\"\n", socket_path.c_str());
        return -1;
    }
    if (idle_timeout_s <= 0) {
        LOGE("idle time-out must be positive, not %d\n", idle_timeout_s);
        return -1;
    }
    memcpy(addr.sun_path, socket_path.c_str(), socket_path.size());

    struct stat st;
    if (lstat(socket_path.c_str(), &st) == 0) {
        // Only a socket left behind by a dead server is ours to remove.
        if (!S_ISSOCK(st.st_mode)) {
            LOGE("%s exists and is not a socket\n", socket_path.c_str());
            return -1;
        }
        if (socket_in_use(addr)) {
            LOGE("another server listens on %s\n", socket_path.c_str());
            return -1;
        }
        unlink(socket_path.c_str());
    }

    Fd lfd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!lfd.valid()) {
        LOGE("socket failed: %s\n", strerror(errno));
        return -1;
    }
    if (bind(lfd.get(), (const sockaddr *)&addr, sizeof(addr)) != 0) {
        LOGE("bind %s failed: %s\n", socket_path.c_str(), strerror(errno));
        return -1;
    }
    ino_t ino = lstat(socket_path.c_str(), &st) == 0 ? st.st_ino : 0;
    Fd epfd(epoll_create1(EPOLL_CLOEXEC));
    Fd wfd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    bool ok = listen(lfd.get(), SOMAXCONN) == 0 && epfd.valid() && wfd.valid();
    if (ok) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = lfd.get();
        ok = epoll_ctl(epfd.get(), EPOLL_CTL_ADD, lfd.get(), &ev) == 0;
        ev.data.fd = wfd.get();
        ok = ok && epoll_ctl(epfd.get(), EPOLL_CTL_ADD, wfd.get(), &ev) == 0;
    }
    if (ok) {
        try {
            auto loop = std::make_shared<Loop>(epfd.get(), lfd.get(), wfd.get(), (int64_t)idle_timeout_s * 1000);
            g_server.thread = std::thread([loop] {
                try {
                    loop->run();
                } catch (const std::exception &e) {
                    LOGE("exception catched : %s\n", e.what());
                } catch (...) {
                    LOGE("exception catched : %s\n", "unknown exception");
                }
            });
        } catch (const std::exception &e) {
            LOGE("server thread not started: %s\n", e.what());
            ok = false;
        }
    }
    if (!ok) {
        LOGE("local socket server set-up failed: %s\n", strerror(errno));
        unlink(socket_path.c_str());
        return -1;
    }
    g_server.epfd = std::move(epfd);
    g_server.listen_fd = std::move(lfd);
    g_server.wake_fd = std::move(wfd);
    g_server.path = socket_path;
    g_server.ino = ino;
    g_server.running = true;
    LOGD("local socket server on %s\n", socket_path.c_str());
    return 0;
}

void ipc_server_stop() {
    std::lock_guard<std::mutex> lk(g_server.mu);
    if (!g_server.running)
        return;
    uint64_t one = 1;
    ssize_t r = write(g_server.wake_fd.get(), &one, sizeof(one));
    (void)r;
    if (g_server.thread.joinable())
        g_server.thread.join();
    g_server.listen_fd.reset();
    g_server.wake_fd.reset();
    g_server.epfd.reset();
    // Leave the path alone if someone else has put a file there since.
    struct stat st;
    if (lstat(g_server.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == g_server.ino)
        unlink(g_server.path.c_str());
    g_server.running = false;
}
