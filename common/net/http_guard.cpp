#include "http_guard.h"
#include "http_guard_c.h"

#include "log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a closing connection is still read (and the bytes dropped), so a
// client that was still sending gets its answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr size_t kLingerBytes = 4 * 1024 * 1024;
// An idle kept-alive connection looks this often whether the server stops.
constexpr int kStopCheckMs = 100;
// Refusals and cut requests are logged at most this often, with a count.
constexpr auto kNoteEvery = std::chrono::seconds(10);

const char kBusyReply[] = "HTTP/1.1 503 Service Unavailable\r\n"
                          "Content-Type: text/plain\r\n"
                          "Content-Length: 20\r\n"
                          "Connection: close\r\n"
                          "\r\n"
                          "too many connections";

int ms_until(Clock::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// 1 when fd has something to read (or was closed), 0 after timeout_ms, -1 on error.
int wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// The address as the library hands it to handlers: numeric host and port.
void describe(const sockaddr_storage &a, socklen_t len, std::string &ip, int &port) {
    if (a.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
    else if (a.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&a), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
        ip = host;
}

// Ends a connection whose client may still be sending: our side is shut
// first and what still comes is read and dropped for a moment. Closing with
// unread bytes would reset the connection, and the client could lose the
// answer it has not read yet.
void linger_close(int fd) {
    shutdown(fd, SHUT_WR);
    auto end = Clock::now() + kLingerTime;
    size_t dropped = 0;
    char buf[4096];
    while (dropped < kLingerBytes && wait_fd(fd, POLLIN, ms_until(end)) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (n > 0)
            dropped += static_cast<size_t>(n);
    }
    close(fd);
}

// One accepted connection. The library reads a request head a byte at a
// time and its body in pieces; every read here is held to the whole
// request's time (the head's from its first byte, the body's earned by the
// bytes it brings), not only to the library's time for one read. A read
// that fails leaves the request unfinished, and so the connection unusable.
class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(socket_t sock, const HttpGuardLimits &limits, size_t body_max, int read_timeout_ms,
                  int write_timeout_ms)
        : sock_(sock), limits_(limits), body_max_limit_(body_max), read_timeout_ms_(read_timeout_ms),
          write_timeout_ms_(write_timeout_ms) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (getpeername(sock, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
            describe(a, len, remote_ip_, remote_port_);
            loopback_ = net_guard::is_loopback(a);
        }
        len = sizeof a;
        if (getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            describe(a, len, local_ip_, local_port_);
    }

    const std::string &peer() const { return remote_ip_; }
    bool loopback() const { return loopback_; }
    // The connection cannot carry another request.
    bool cut() const { return cut_; }
    // Why, for the log ("" when it was not a limit of ours).
    const char *cut_reason() const { return cut_reason_; }
    // The request's head had a line of the relay mark, whatever its value:
    // the library drops a header line with an empty value, and a mark
    // without one is a mark all the same.
    bool relay_mark_seen() const { return relay_mark_; }

    // Waits for the first byte of the next request, at most `timeout`;
    // false when none came or the server is stopping.
    bool wait_request(std::chrono::milliseconds timeout, const std::atomic<socket_t> &server) {
        if (off_ < len_)
            return true;
        auto end = Clock::now() + timeout;
        for (;;) {
            if (server == INVALID_SOCKET)
                return false;
            int left = ms_until(end);
            int r = wait_fd(sock_, POLLIN, std::min(left, kStopCheckMs));
            if (r != 0)
                return r > 0;
            if (left <= kStopCheckMs && Clock::now() >= end)
                return false;
        }
    }

    // The next request's head starts now.
    void begin_request() {
        part_ = Part::Head;
        head_deadline_ = Clock::now() + std::chrono::milliseconds(limits_.head_ms);
        head_bytes_ = 0;
        lines_ = 0;
        line_len_ = 0;
        name_len_ = 0;
        name_done_ = false;
        relay_mark_ = false;
        body_bytes_ = 0;
        body_max_ = body_max_limit_;
    }

    // The request announced a body larger than it may have: none of it is
    // read, and the connection ends after the refusal.
    void refuse_body() {
        body_max_ = 0;
        cut("body larger than allowed");
    }

    bool is_readable() const override {
        return off_ < len_ || wait_fd(sock_, POLLIN, std::min(ms_until(deadline()), read_timeout_ms_)) > 0;
    }

    bool is_writable() const override { return wait_fd(sock_, POLLOUT, write_timeout_ms_) > 0; }

    ssize_t read(char *ptr, size_t size) override {
        // The library reads a request head a byte at a time: a byte that is
        // in the buffer already is handed over at once, with the head's
        // accounting.
        if (size == 1 && off_ < len_ && part_ == Part::Head && !cut_ && head_bytes_ < limits_.head_max_bytes) {
            *ptr = buf_[off_++];
            account(ptr, 1);
            return 1;
        }
        if (cut_)
            return -1;
        if (size == 0)
            return 0;
        if (part_ == Part::Head && head_bytes_ >= limits_.head_max_bytes) {
            cut("request head too long");
            return -1;
        }
        if (part_ == Part::Body) {
            if (body_bytes_ >= body_max_) {
                cut("body larger than allowed");
                return -1;
            }
            size = std::min(size, body_max_ - body_bytes_);
        }
        if (off_ == len_) {
            if (!wait_input())
                return -1;
            char *into = size >= sizeof buf_ ? ptr : buf_;
            size_t room = size >= sizeof buf_ ? size : sizeof buf_;
            ssize_t n;
            do {
                n = recv(sock_, into, room, 0);
            } while (n < 0 && errno == EINTR);
            if (n < 0)
                cut("");
            if (n <= 0)
                return n;
            if (into == ptr) {
                account(ptr, static_cast<size_t>(n));
                return n;
            }
            off_ = 0;
            len_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, len_ - off_);
        memcpy(ptr, buf_ + off_, n);
        off_ += n;
        account(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!is_writable())
            return -1;
        for (;;) {
            ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = remote_ip_;
        port = remote_port_;
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = local_ip_;
        port = local_port_;
    }

    socket_t socket() const override { return sock_; }

  private:
    enum class Part { Head, Body };

    void cut(const char *reason) {
        if (!cut_)
            cut_reason_ = reason;
        cut_ = true;
    }

    Clock::time_point deadline() const {
        if (part_ == Part::Head)
            return head_deadline_;
        auto earned = std::chrono::milliseconds(static_cast<long long>(body_bytes_ * 1000 / limits_.body_min_rate));
        return body_start_ + std::chrono::milliseconds(limits_.body_grace_ms) + earned;
    }

    // Waits until bytes are there, within the library's time for one read
    // and the request's time left.
    bool wait_input() {
        Clock::time_point end = deadline();
        const char *late = part_ == Part::Head ? "request head not whole in time" : "body too slow";
        // Checked before the wait too: a client that keeps a few bytes
        // coming never lets the wait run out.
        int left = ms_until(end);
        if (left <= 0) {
            cut(late);
            return false;
        }
        int r = wait_fd(sock_, POLLIN, std::min(left, read_timeout_ms_));
        if (r > 0)
            return true;
        cut(r == 0 && Clock::now() >= end ? late : "");
        return false;
    }

    // Follows the bytes handed to the library: the head ends with the first
    // empty line (CRLF alone) after the request line, as the library reads it.
    void account(const char *p, size_t n) {
        if (part_ == Part::Body) {
            body_bytes_ += n;
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            ++head_bytes_;
            if (p[i] != '\n') {
                last_ = p[i];
                ++line_len_;
                if (lines_ > 0)
                    header_name(p[i]);
                continue;
            }
            bool empty = line_len_ == 1 && last_ == '\r';
            line_len_ = 0;
            name_len_ = 0;
            name_done_ = false;
            if (lines_++ > 0 && empty) {
                part_ = Part::Body;
                body_start_ = Clock::now();
                body_bytes_ = n - i - 1;
                return;
            }
        }
    }

    // Follows a header line's name up to its colon and notes the mark's.
    void header_name(char c) {
        if (name_done_)
            return;
        if (c != ':') {
            if (name_len_ < sizeof name_)
                name_[name_len_] = c;
            ++name_len_;
            return;
        }
        name_done_ = true;
        if (name_len_ == sizeof kMarkName - 1 && strncasecmp(name_, kMarkName, name_len_) == 0)
            relay_mark_ = true;
    }
    static constexpr char kMarkName[] = NET_RELAYED_HEADER;

    const socket_t sock_;
    const HttpGuardLimits &limits_;
    const size_t body_max_limit_;
    const int read_timeout_ms_;
    const int write_timeout_ms_;
    std::string remote_ip_, local_ip_;
    int remote_port_ = -1, local_port_ = -1;
    bool loopback_ = false;

    char buf_[4096];
    size_t off_ = 0, len_ = 0;
    bool cut_ = false;
    const char *cut_reason_ = "";

    Part part_ = Part::Head;
    Clock::time_point head_deadline_{};
    size_t head_bytes_ = 0;
    size_t lines_ = 0;
    size_t line_len_ = 0;
    char last_ = 0;
    char name_[32] = {};
    size_t name_len_ = 0;
    bool name_done_ = false;
    bool relay_mark_ = false;
    Clock::time_point body_start_{};
    size_t body_bytes_ = 0;
    size_t body_max_ = 0;
};

} // namespace

GuardedHttpServer::GuardedHttpServer(HttpGuardLimits limits, const HttpWorkers &workers)
    : GuardedHttpServer(with_workers(limits, workers)) {
    new_task_queue = [workers] { return new ConnectionWorkers(workers.max, workers.kept, workers.idle_end); };
}

HttpGuardLimits GuardedHttpServer::with_workers(HttpGuardLimits limits, const HttpWorkers &workers) {
    limits.remote_total = workers.max > workers.loopback_room ? workers.max - workers.loopback_room : 0;
    return limits;
}

bool GuardedHttpServer::bind_to_port(const std::string &host, int port, int socket_flags) {
    if (!httplib::Server::bind_to_port(host, port, socket_flags))
        return false;
    // Listening again on a listening socket only sets its backlog.
    if (::listen(svr_sock_, SOMAXCONN) != 0)
        LOGW("listen backlog of port %d not deepened: %s\n", port, strerror(errno));
    return true;
}

namespace {

// The library takes a body typed as a form (curl's -d types every body so)
// for form fields, and refuses one past 8 kB with an empty 413. The bodies
// these servers take are JSON whatever their type says: a longer one (or one
// of no announced length) is read as the plain body it is, and a form that
// is no JSON gets the route's own answer to a malformed body.
constexpr uint64_t kLibraryFormMax = 8192;

void take_long_form_as_body(httplib::Request &req) {
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return;
    if (req.has_header("Content-Length") && req.get_header_value<uint64_t>("Content-Length") <= kLibraryFormMax)
        return;
    req.headers.erase("Content-Type");
    req.headers.emplace("Content-Type", "text/plain");
}

} // namespace

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
    GuardedStream strm(sock, limits_, payload_max_length_, to_ms(read_timeout_sec_, read_timeout_usec_),
                       to_ms(write_timeout_sec_, write_timeout_usec_));
    net_guard::PeerPass pass = gate_.admit(strm.peer(), strm.loopback());
    // The library writes a reply's head and body apart.
    net_guard::set_nodelay(sock);
    if (!pass) {
        note("too many connections at once", strm.peer());
        strm.write(kBusyReply, sizeof kBusyReply - 1); // a client already gone is not told
        linger_close(sock);
        return false;
    }

    // A body announced larger than the server takes is refused before a
    // byte of it is read (the library would read it all to drop it), with
    // no "100 Continue" inviting it, and the reply says the connection ends.
    auto check_request = [this, &strm](httplib::Request &req) {
        if (strm.relay_mark_seen() && !req.has_header(net_guard::kRelayedHeader))
            req.headers.emplace(net_guard::kRelayedHeader, "");
        take_long_form_as_body(req);
        if (!req.has_header("Content-Length") ||
            req.get_header_value<uint64_t>("Content-Length") <= payload_max_length_)
            return;
        strm.refuse_body();
        req.headers.erase("Expect");
        req.headers.erase("Connection");
        req.set_header("Connection", "close");
    };

    // The library's keep-alive loop: up to keep_alive_max_count_ requests,
    // each awaited for keep_alive_timeout_sec_, the last one answered with
    // "Connection: close".
    bool ret = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!strm.wait_request(std::chrono::seconds(keep_alive_timeout_sec_), svr_sock_))
            break;
        strm.begin_request();
        bool connection_closed = false;
        ret = process_request(strm, left == 1, connection_closed, check_request);
        if (!ret || connection_closed || strm.cut())
            break;
    }
    pass.release();
    if (strm.cut()) {
        if (*strm.cut_reason())
            note(strm.cut_reason(), strm.peer());
        linger_close(sock);
    } else {
        shutdown(sock, SHUT_RDWR);
        close(sock);
    }
    return ret;
}

net_guard::PeerLimits GuardedHttpServer::gate_limits(const HttpGuardLimits &l) {
    net_guard::PeerLimits g;
    g.per_peer = l.per_peer;
    g.remote_total = l.remote_total;
    // Loopback clients are bounded by the workers and the time limits.
    g.total = SIZE_MAX;
    g.first_request_ms = l.head_ms;
    return g;
}

void GuardedHttpServer::note(const char *what, const std::string &peer) {
    size_t count = 0;
    if (!gate_.note_refusal(count, kNoteEvery))
        return;
    LOGW("connection of %s ended: %s (%zu ended early or refused since the previous such line)\n", peer.c_str(), what,
         count);
}

// ------------------------------------------------------- ConnectionWorkers

void ConnectionWorkers::enqueue(std::function<void()> fn) {
    std::list<std::thread> ended;
    std::string failure;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        ended.swap(ended_);
        jobs_.push_back(std::move(fn));
        // Waiting and starting workers each take one job.
        if (jobs_.size() > idle_ + starting_ && workers_ < max_workers_)
            failure = start_worker_locked();
    }
    cv_.notify_one();
    join_all(ended);
    if (!failure.empty())
        LOGE("HTTP worker could not be started: %s\n", failure.c_str());
}

void ConnectionWorkers::shutdown() {
    std::list<std::thread> ended;
    {
        std::unique_lock<std::mutex> lk(mutex_);
        stopping_ = true;
        cv_.notify_all();
        // Workers finish the connections already queued, as the library's
        // own pool does.
        all_ended_.wait(lk, [this] { return workers_ == 0; });
        ended.swap(ended_);
    }
    join_all(ended);
}

void ConnectionWorkers::run(const std::function<void()> &fn) {
    // The library answers a handler's exception itself; this keeps anything
    // else (an allocation failing) inside the worker.
    try {
        fn();
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
    } catch (...) {
        LOGE("exception catched : unknown\n");
    }
}

void ConnectionWorkers::join_all(std::list<std::thread> &threads) {
    for (auto &t : threads)
        t.join();
}

// "" or why no thread could be started (the job then waits for a running
// worker).
std::string ConnectionWorkers::start_worker_locked() {
    auto self = running_.emplace(running_.end());
    ++workers_;
    ++starting_;
    try {
        *self = std::thread([this, self] { work(self); });
    } catch (const std::system_error &e) {
        running_.erase(self);
        --workers_;
        --starting_;
        return e.what();
    }
    return {};
}

void ConnectionWorkers::work(std::list<std::thread>::iterator self) {
    std::unique_lock<std::mutex> lk(mutex_);
    --starting_;
    for (;;) {
        ++idle_;
        bool woken = cv_.wait_for(lk, idle_end_, [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!jobs_.empty()) {
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            lk.unlock();
            run(fn);
            fn = nullptr; // the connection's state goes before the lock is taken again
            lk.lock();
            continue;
        }
        if (stopping_ || (!woken && workers_ > kept_workers_))
            break;
    }
    // The thread's own handle goes to the ended list; the next enqueue or
    // the shutdown joins it.
    ended_.splice(ended_.end(), running_, self);
    if (--workers_ == 0)
        all_ended_.notify_all();
}

// ------------------------------------------------------ NotificationServer

namespace {

// One LAN address has a few connections at once (a browser fetching a page
// of the static folder and its pictures), all of them together a few more;
// a worker each, and the rest of the workers for vidcore. A crowd past
// those numbers is refused, and each refusal holds a worker for up to a
// second while the client is read out: the room for loopback is wide
// enough that a few dozen addresses re-opening their connections at once
// leave it workers to spare.
const HttpWorkers kNotificationWorkers{128, 2, 112, std::chrono::seconds(30)};

HttpGuardLimits notification_limits() {
    HttpGuardLimits l;
    l.per_peer = 8;
    return l;
}

} // namespace

NotificationServer::NotificationServer() : GuardedHttpServer(notification_limits(), kNotificationWorkers) {}

namespace {

// Whether the file a GET of `url_path` reads from the folder `dir` (mapped
// as the library maps it: the folder, the path, index.html for a folder's
// own path) is one the folder may not hand out. A path that leads to
// nothing is left to the library, which answers 404.
bool static_file_withheld(const std::string &dir, const std::string &url_path) {
    std::string path = dir + url_path;
    if (!path.empty() && path.back() == '/')
        path += "index.html";
    char real[PATH_MAX], base[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return false;
    if (!realpath(dir.c_str(), base))
        return true;
    const std::string inside = std::string(base) + "/";
    if (std::string(real).compare(0, inside.size(), inside) != 0)
        return true;
    struct stat st {};
    return stat(real, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IROTH) == 0;
}

} // namespace

bool NotificationServer::serve_static_folder(const std::string &dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !set_mount_point("/", dir))
        return false;
    // Looked at before the library reads a file: it serves whatever the
    // mount holds, links and private files alike.
    set_pre_routing_handler([dir](const httplib::Request &req, httplib::Response &res) {
        if ((req.method != "GET" && req.method != "HEAD") || !static_file_withheld(dir, req.path))
            return HandlerResponse::Unhandled;
        res.status = 404;
        return HandlerResponse::Handled;
    });
    return true;
}

// ------------------------------------------------------------ local requests

bool net_guard::request_is_local(const httplib::Request &req) {
    if (!is_loopback_text(req.remote_addr) || req.has_header(kRelayedHeader))
        return false;
    auto named = req.headers.equal_range("X-Forwarded-For");
    for (auto it = named.first; it != named.second; ++it)
        if (!is_loopback_text(it->second))
            return false;
    return true;
}

extern "C" void http_guard_default_limits(http_guard_limits_c *out) {
    const HttpGuardLimits limits;
    out->head_ms = limits.head_ms;
    out->body_grace_ms = limits.body_grace_ms;
    out->head_max_bytes = limits.head_max_bytes;
}
