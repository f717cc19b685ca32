// The HTTP server players fetch the HLS playlists and segments from: GET
// only, one request per connection, every body copied out of memory under
// its stream's lock and sent after the lock is released.
//
// One thread does it all with poll(): it accepts, collects each request
// head, and writes each reply as fast as its client takes it. A client that
// says nothing, or reads a large segment a few bytes at a time, holds one
// connection slot and no thread, so it never makes the others wait; the
// slots follow the device's connection rule (peer_gate.h), and when they
// are all taken a held connection makes room as that rule says.
#include "hlsserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Room for the connections the kernel completes before the loop takes
// them: one it cannot queue is left half-open until its peer writes.
constexpr int kBacklog = 128;
// A closing connection whose client is still sending is read a moment
// longer, so the client gets its answer instead of a reset.
constexpr int kDrainMs = 1000;
constexpr size_t kDrainBytes = 1 << 20;
// Refusals and accept waits are logged at most this often.
constexpr int64_t kNoteEveryMs = 10000;

const char kNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kHeadTooLong[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The number between the last '_' and the last '.', -1 when either is missing.
int segment_number(const std::string &path) {
    size_t us = path.rfind('_');
    size_t dot = path.rfind('.');
    if (us == std::string::npos || dot == std::string::npos)
        return -1;
    std::string digits = path.substr(us + 1, dot > us ? dot - us - 1 : 0);
    long n = strtol(digits.c_str(), nullptr, 10);
    return n < INT_MIN || n > INT_MAX ? -1 : static_cast<int>(n);
}

// The end of a request head (the blank line), npos while it has not come.
size_t head_end(const std::string &in) {
    size_t crlf = in.find("\r\n\r\n");
    size_t lf = in.find("\n\n");
    if (crlf == std::string::npos)
        return lf == std::string::npos ? lf : lf + 2;
    if (lf != std::string::npos && lf + 2 < crlf + 4)
        return lf + 2;
    return crlf + 4;
}

} // namespace

struct HttpServer::Conn {
    enum class State { Head, Reply, Drain };
    Conn(int f, net_guard::PeerPass p, const net_guard::PeerLimits &l, int64_t now)
        : fd(f), pass(std::move(p)), deadline(l, now) {}
    ~Conn() {
        if (fd >= 0)
            close(fd);
    }
    int fd;
    net_guard::PeerPass pass;
    net_guard::ConnDeadline deadline;
    State state = State::Head;
    std::string in; // the request head so far
    std::string out; // status line, headers and a small body
    std::shared_ptr<const std::vector<uint8_t>> body; // a segment
    size_t out_off = 0;
    size_t body_off = 0;
    bool drain_after = false; // the client may still be sending
    int64_t until = 0; // end of the reply or of the drain
    size_t drained = 0;
    bool gone = false; // to be closed by the loop
    // The gate learns how far along the connection is: one waiting for
    // its head makes room before one closing, and that before a reply.
    void enter(State s) {
        state = s;
        pass.set_stage(s == State::Head    ? net_guard::PassStage::Waiting
                       : s == State::Drain ? net_guard::PassStage::Closing
                                           : net_guard::PassStage::Working);
    }
    // Its slot is free at once; the socket closes when the loop drops it.
    void end() {
        gone = true;
        pass.release();
    }
};

HttpServer::HttpServer(HlsHttpLimits limits) : limits_(limits), gate_(limits.peers) {}

HttpServer::~HttpServer() { stop(); }

const char *HttpServer::content_type(const std::string &path) {
    static const struct {
        const char *part;
        const char *type;
    } kTypes[] = {
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".ts", "video/MP2T"},
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "application/javascript"},
    };
    for (const auto &t : kTypes)
        if (path.find(t.part) != std::string::npos)
            return t.type;
    return "application/octet-stream";
}

void HttpServer::set_stream_enabled(int value, int stream_id) {
    if (stream_id == 0)
        main_enabled_ = value;
    else if (stream_id == 1)
        sub_enabled_ = value;
}

bool HttpServer::start(int port, MemoryFileSystem *fs) {
    port_ = port;
    fs_ = fs;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        perror("socket");
        return false;
    }
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        int e = errno;
        perror("bind");
        fprintf(stderr, "Bind failed! errno: %d, description: %s\n", e, strerror(e));
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    if (listen(listen_fd_, kBacklog) < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        perror("listen");
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    running_ = true;
    try {
        loop_ = std::thread(&HttpServer::server_loop, this);
    } catch (const std::exception &e) {
        fprintf(stderr, "[HTTP] %s\n", e.what());
        running_ = false;
        close(listen_fd_);
        listen_fd_ = -1;
        for (int &w : wake_) {
            close(w);
            w = -1;
        }
        return false;
    }
    return true;
}

void HttpServer::stop() {
    if (!running_.exchange(false))
        return;
    char b = 0;
    if (write(wake_[1], &b, 1) < 0) {
        // The pipe is full of wake-ups already.
    }
    if (loop_.joinable())
        loop_.join();
    // The loop has left: no number closed here can be reused under it.
    if (listen_fd_ >= 0)
        close(listen_fd_);
    listen_fd_ = -1;
    for (int &w : wake_) {
        if (w >= 0)
            close(w);
        w = -1;
    }
    printf("[HTTP] Server stopped\n");
}

void HttpServer::note_refusal(const std::string &peer) {
    size_t count = 0;
    if (gate_.note_refusal(count, std::chrono::milliseconds(kNoteEveryMs)))
        fprintf(stderr, "[HTTP] connection from %s refused: no slot free (%zu refused)\n", peer.c_str(), count);
}

void HttpServer::admit(int fd, int64_t now) {
    sockaddr_storage a;
    if (!net_guard::peer_of(fd, a)) {
        close(fd);
        return;
    }
    const std::string peer = net_guard::host_of(a);
    const bool loopback = net_guard::is_loopback(a);
    // A held connection may be closed to make room (the gate chooses it):
    // it is one of this loop's, dropped at its next turn.
    net_guard::PeerPass pass = gate_.admit(peer, loopback);
    if (!pass) {
        send(fd, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        note_refusal(peer);
        return;
    }
    net_guard::set_nodelay(fd);
    conns_.push_back(std::make_unique<Conn>(fd, std::move(pass), limits_.peers, now));
    // Called only from admit() on this thread, while the connection is
    // still in conns_ (its pass ends before it leaves).
    Conn *c = conns_.back().get();
    c->pass.set_evict([c] { c->gone = true; });
}

void HttpServer::accept_all(int64_t now) {
    for (;;) {
        int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) {
            admit(c, now);
            continue;
        }
        if (errno == EINTR)
            continue;
        int wait = net_guard::accept_backoff_ms(errno);
        if (wait > 0) {
            // The listening socket stays readable: trying again at once
            // would only spin until a descriptor is free.
            accept_resume_ms_ = now + wait;
            ++accept_waits_;
            if (accept_noted_ms_ == 0 || now - accept_noted_ms_ >= kNoteEveryMs) {
                accept_noted_ms_ = now;
                fprintf(stderr, "[HTTP] accept: %s; trying again in %d ms\n", strerror(errno), wait);
            }
        }
        return;
    }
}

std::string HttpServer::build_reply(const std::string &head, std::shared_ptr<const std::vector<uint8_t>> *segment) {
    char method[16] = "", path_c[1536] = "", version[16] = "";
    sscanf(head.c_str(), "%15s %1535s %15s", method, path_c, version);
    std::string path = path_c;
    if (strcmp(method, "GET") != 0)
        return "HTTP/1.1 405 Method Not Allowed\r\n\r\n";
    if (path.find("..") != std::string::npos)
        return "HTTP/1.1 403 Forbidden\r\n\r\n";
    const bool sub = path.find("sub") != std::string::npos;
    const bool enabled = sub ? sub_enabled_ == 1 : main_enabled_ == 1;
    std::string body;
    bool found = false;
    if (path.find(".m3u8") != std::string::npos) {
        if (enabled) {
            std::lock_guard<std::mutex> lk(sub ? fs_->sub_mutex : fs_->main_mutex);
            const std::string &pl = sub ? fs_->sub_playlist : fs_->main_playlist;
            const auto &list = sub ? fs_->sub_segments : fs_->main_segments;
            // A playlist without a finished segment names nothing to play.
            if (!list.empty() && !pl.empty()) {
                body = pl;
                found = true;
            }
        }
    } else if (path.find(".ts") != std::string::npos) {
        int number = segment_number(path);
        if (enabled) {
            std::lock_guard<std::mutex> lk(sub ? fs_->sub_mutex : fs_->main_mutex);
            for (const HlsSegment &s : sub ? fs_->sub_segments : fs_->main_segments) {
                if (s.sequence == number) {
                    *segment = s.bytes;
                    break;
                }
            }
            if (!*segment) {
                for (const HlsRetiredSegment &r : sub ? fs_->sub_retired : fs_->main_retired) {
                    if (r.segment.sequence == number) {
                        *segment = r.segment.bytes;
                        break;
                    }
                }
            }
            found = *segment != nullptr;
        }
    }
    // The device's start page is "/" (served as "/player.html", empty): a
    // browser pointed at the port gets a page. Nothing else is served here:
    // a page or a file of any other name does not exist, whatever its type.
    if (path == "/") {
        path = "/player.html";
        found = true;
    }
    if (!found)
        return kNotFound;
    char header[1024];
    snprintf(header, sizeof(header),
             "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: "
             "no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n",
             content_type(path), *segment ? (*segment)->size() : body.size());
    return header + body;
}

void HttpServer::answer(Conn &c, int64_t now) {
    c.deadline.request_done(now);
    c.deadline.set_busy(true, now);
    c.enter(Conn::State::Reply);
    c.until = now + limits_.reply_ms;
    c.out = build_reply(c.in, &c.body);
    c.in.clear();
    c.in.shrink_to_fit();
    on_writable(c, now);
}

void HttpServer::on_readable(Conn &c, int64_t now) {
    if (c.state == Conn::State::Drain) {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.drained += static_cast<size_t>(n);
                if (c.drained < kDrainBytes)
                    continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            c.end(); // closed, failed, or sent enough to be dropped
            return;
        }
    }
    if (c.state != Conn::State::Head)
        return;
    // One byte past the limit tells a head that is too long.
    const size_t room = limits_.head_max + 1 - c.in.size();
    char buf[4096];
    ssize_t n = recv(c.fd, buf, std::min(room, sizeof buf), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        c.end();
        return;
    }
    c.deadline.activity(now);
    const size_t before = c.in.size();
    c.in.append(buf, static_cast<size_t>(n));
    // The blank line may straddle two reads.
    size_t from = before > 3 ? before - 3 : 0;
    size_t end = head_end(c.in.substr(from));
    if (end != std::string::npos && from + end <= limits_.head_max) {
        c.drain_after = from + end < c.in.size();
        c.in.resize(from + end);
        answer(c, now);
    } else if (c.in.size() > limits_.head_max) {
        c.deadline.request_done(now);
        c.deadline.set_busy(true, now);
        c.enter(Conn::State::Reply);
        c.until = now + limits_.reply_ms;
        c.out = kHeadTooLong;
        c.in.clear();
        c.in.shrink_to_fit();
        c.drain_after = true;
        on_writable(c, now);
    }
}

void HttpServer::on_writable(Conn &c, int64_t now) {
    if (c.state != Conn::State::Reply)
        return;
    for (;;) {
        iovec iov[2];
        int cnt = 0;
        if (c.out_off < c.out.size())
            iov[cnt++] = {const_cast<char *>(c.out.data()) + c.out_off, c.out.size() - c.out_off};
        if (c.body && c.body_off < c.body->size())
            iov[cnt++] = {const_cast<uint8_t *>(c.body->data()) + c.body_off, c.body->size() - c.body_off};
        if (cnt == 0) {
            reply_done(c, now);
            return;
        }
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = static_cast<size_t>(cnt);
        ssize_t n = sendmsg(c.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            c.end();
            return;
        }
        size_t left = static_cast<size_t>(n);
        size_t head = std::min(left, c.out.size() - c.out_off);
        c.out_off += head;
        c.body_off += left - head;
    }
}

void HttpServer::reply_done(Conn &c, int64_t now) {
    c.body.reset();
    int unread = 0;
    if (c.drain_after || (ioctl(c.fd, FIONREAD, &unread) == 0 && unread > 0))
        begin_drain(c, now);
    else
        c.end();
}

// Closing with unread bytes would reset the connection, and the client
// could lose the answer it has not read yet: our side is shut first, and
// what still comes is read and dropped for a moment.
void HttpServer::begin_drain(Conn &c, int64_t now) {
    shutdown(c.fd, SHUT_WR);
    c.enter(Conn::State::Drain);
    c.deadline.set_busy(true, now);
    c.until = now + kDrainMs;
    c.drained = 0;
}

int64_t HttpServer::next_deadline(const Conn &c, int64_t now) const {
    if (c.state == Conn::State::Head)
        return now + c.deadline.ms_left(now);
    return c.until;
}

void HttpServer::server_loop() {
    printf("[HTTP] Server loop thread started\n");
    std::vector<pollfd> fds;
    while (running_) {
        int64_t now = net_guard::now_ms();
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        const bool listening = now >= accept_resume_ms_;
        fds.push_back({listening ? listen_fd_ : -1, POLLIN, 0});
        int64_t wake_at = now + 1000;
        if (!listening)
            wake_at = std::min(wake_at, accept_resume_ms_);
        for (const auto &c : conns_) {
            short ev = c->state == Conn::State::Reply ? POLLOUT : POLLIN;
            fds.push_back({c->fd, ev, 0});
            wake_at = std::min(wake_at, next_deadline(*c, now));
        }
        int timeout = static_cast<int>(std::max<int64_t>(0, wake_at - now));
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            perror("poll");
            usleep(10000);
            continue;
        }
        if (!running_)
            break;
        now = net_guard::now_ms();
        if (fds[0].revents) {
            char b[16];
            while (read(wake_[0], b, sizeof b) > 0) {
            }
        }
        // The connections polled are the first fds.size() - 2 of the list;
        // those accepted below come after them.
        const size_t polled = fds.size() - 2;
        for (size_t i = 0; i < polled && r > 0; ++i) {
            Conn &c = *conns_[i];
            short re = fds[i + 2].revents;
            if (!re || c.gone)
                continue;
            if (c.state == Conn::State::Reply) {
                if (re & (POLLOUT | POLLERR | POLLHUP))
                    on_writable(c, now);
            } else if (re & (POLLIN | POLLERR | POLLHUP)) {
                on_readable(c, now);
            }
        }
        if (listening && fds[1].revents)
            accept_all(now);
        for (const auto &c : conns_) {
            if (c->gone)
                continue;
            if (c->state == Conn::State::Head ? c->deadline.overdue(now) : now >= c->until)
                c->end(); // no request in time, a reply too slow, or done draining
        }
        size_t kept = 0;
        for (auto &c : conns_)
            if (!c->gone)
                conns_[kept++] = std::move(c);
        conns_.resize(kept);
    }
    conns_.clear();
    printf("[HTTP] Server loop thread stopped\n");
}
