// The HTTP server players fetch the HLS playlists and segments from: GET
// only, one request per connection, every body copied out of memory under
// its stream's lock and sent after the lock is released.
#include "hlsserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Connections served at once; later ones wait in the listen backlog until
// one of these ends, so a crowd of players cannot exhaust the threads.
constexpr int kMaxConnections = 32;
constexpr int kSocketTimeoutS = 5;
// Room for the connections that wait while kMaxConnections are served: a
// connection the kernel cannot queue is left half-open until its peer
// writes, and a silent one never completes.
constexpr int kBacklog = 128;

const char kNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void send_all(int sock, const char *p, size_t n, int flags) {
    while (n > 0) {
        ssize_t r = send(sock, p, n, MSG_NOSIGNAL | flags);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return; // peer gone, or the send time-out passed
        p += r;
        n -= static_cast<size_t>(r);
    }
}

void set_timeout(int sock, int option) {
    timeval tv{};
    tv.tv_sec = kSocketTimeoutS;
    setsockopt(sock, SOL_SOCKET, option, &tv, sizeof(tv));
}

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

} // namespace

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
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    if (listen(listen_fd_, kBacklog) < 0) {
        perror("listen");
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    running_ = true;
    loop_ = std::thread(&HttpServer::server_loop, this);
    return true;
}

void HttpServer::stop() {
    if (!running_.exchange(false))
        return;
    // The loop sees the flag within its select time-out; the socket is
    // closed after it has left, so its number cannot be reused under it.
    if (loop_.joinable())
        loop_.join();
    if (listen_fd_ > 0)
        close(listen_fd_);
    listen_fd_ = -1;
    // A client that reads slowly could hold its connection for as long as
    // it likes: every connection still serving is cut short.
    std::unique_lock<std::mutex> lk(conn_mu_);
    for (int s : sockets_)
        shutdown(s, SHUT_RDWR);
    conn_cv_.wait(lk, [this] { return connections_ == 0; });
    printf("[HTTP] Server stopped\n");
}

void HttpServer::server_loop() {
    printf("[HTTP] Server loop thread started\n");
    while (running_) {
        {
            std::unique_lock<std::mutex> lk(conn_mu_);
            conn_cv_.wait_for(lk, std::chrono::seconds(1), [this] { return connections_ < kMaxConnections; });
            if (connections_ >= kMaxConnections)
                continue;
        }
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(listen_fd_, &rd);
        timeval tv{1, 0};
        if (select(listen_fd_ + 1, &rd, nullptr, nullptr, &tv) <= 0)
            continue;
        int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        {
            std::lock_guard<std::mutex> lk(conn_mu_);
            ++connections_;
            sockets_.insert(c);
        }
        try {
            std::thread([this, c] {
                try {
                    handle_client(c);
                } catch (const std::exception &e) {
                    // Out of memory for a copy: this player goes without a reply.
                    fprintf(stderr, "[HTTP] %s\n", e.what());
                    std::lock_guard<std::mutex> lk(conn_mu_);
                    if (sockets_.erase(c)) {
                        close(c);
                        --connections_;
                        conn_cv_.notify_all();
                    }
                }
            }).detach();
        } catch (const std::exception &) {
            std::lock_guard<std::mutex> lk(conn_mu_);
            sockets_.erase(c);
            close(c);
            --connections_;
            conn_cv_.notify_all();
        }
    }
    printf("[HTTP] Server loop thread stopped\n");
}

void HttpServer::handle_client(int sock) {
    set_timeout(sock, SO_RCVTIMEO);
    set_timeout(sock, SO_SNDTIMEO);
    char buf[8192];
    ssize_t n = recv(sock, buf, sizeof(buf) - 1, 0);
    if (n > 0) {
        buf[n] = 0;
        char method[16] = "", path_c[1536] = "", version[16] = "";
        sscanf(buf, "%15s %1535s %15s", method, path_c, version);
        std::string path = path_c;
        if (strcmp(method, "GET") != 0) {
            static const char r[] = "HTTP/1.1 405 Method Not Allowed\r\n\r\n";
            send_all(sock, r, sizeof(r) - 1, 0);
        } else if (path.find("..") != std::string::npos) {
            static const char r[] = "HTTP/1.1 403 Forbidden\r\n\r\n";
            send_all(sock, r, sizeof(r) - 1, 0);
        } else {
            if (path == "/")
                path = "/player.html";
            const char *type = content_type(path);
            bool sub = path.find("sub") != std::string::npos;
            bool enabled = sub ? sub_enabled_ == 1 : main_enabled_ == 1;
            bool found = true;
            std::string body;
            std::shared_ptr<const std::vector<uint8_t>> segment;
            if (path.find(".m3u8") != std::string::npos) {
                found = false;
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
                found = false;
                int number = segment_number(path);
                if (enabled) {
                    std::lock_guard<std::mutex> lk(sub ? fs_->sub_mutex : fs_->main_mutex);
                    for (const HlsSegment &s : sub ? fs_->sub_segments : fs_->main_segments) {
                        if (s.sequence == number) {
                            segment = s.bytes;
                            found = true;
                            break;
                        }
                    }
                }
            }
            if (!found) {
                send_all(sock, kNotFound, sizeof(kNotFound) - 1, 0);
            } else {
                char header[1024];
                int h = snprintf(header, sizeof(header),
                                 "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: "
                                 "no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n",
                                 type, segment ? segment->size() : body.size());
                send_all(sock, header, static_cast<size_t>(h), MSG_MORE);
                if (segment)
                    send_all(sock, reinterpret_cast<const char *>(segment->data()), segment->size(), 0);
                else
                    send_all(sock, body.data(), body.size(), 0);
            }
        }
    }
    std::lock_guard<std::mutex> lk(conn_mu_);
    sockets_.erase(sock);
    close(sock);
    --connections_;
    conn_cv_.notify_all();
}
