#include "localsock.h"

#include "handlers.h"
#include "log.h"
#include "utils.h"

#include <atomic>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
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
    std::istringstream in(buf.substr(nl + 1));
    ojson v;
    try {
        in >> v; // reads one JSON text and stops right after it
    } catch (const ojson::parse_error &) {
        // Running out of bytes means the rest is still on its way; an error
        // before the end means the text can never become JSON.
        if (in.eof())
            return buf.size() > kLocalMaxPending ? kLocalFrameInvalid : kLocalFrameIncomplete;
        return kLocalFrameInvalid;
    }
    if (!v.is_object())
        return kLocalFrameInvalid;
    in.clear();
    std::streamoff used = in.tellg();
    if (used < 0)
        return kLocalFrameInvalid;
    *consumed = nl + 1 + static_cast<size_t>(used);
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
            return websvc_network(g->get<std::string>(), body).dump();
    }
    return ojson{{"rsp", "failed"}}.dump();
}

namespace {

constexpr size_t kMaxClients = 100;
constexpr uint64_t kIdleMs = 30000;

std::thread g_thread;
int g_listen = -1;
int g_wake[2] = {-1, -1};
std::string g_path;

struct Client {
    int fd;
    std::string buf;
    uint64_t last_ms;
};

bool send_all(int fd, const std::string &s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Only processes of our own user (or root) may change the settings.
bool peer_allowed(int fd) {
    ucred cr{};
    socklen_t len = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0)
        return false;
    return cr.uid == 0 || cr.uid == geteuid();
}

// false when the client is to be closed.
bool serve_client(Client &c) {
    char tmp[4096];
    ssize_t n = recv(c.fd, tmp, sizeof tmp, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    c.buf.append(tmp, static_cast<size_t>(n));
    c.last_ms = get_mono_ms();
    for (;;) {
        size_t used = 0;
        std::string path;
        ojson body;
        int r = local_frame_parse(c.buf, &used, &path, &body);
        if (r == kLocalFrameIncomplete)
            return true;
        if (r == kLocalFrameInvalid) {
            LOGW("local client %d sent a request that is not JSON\n", c.fd);
            send_all(c.fd, ojson{{"rsp", "failed"}}.dump());
            return false;
        }
        c.buf.erase(0, used);
        // Line breaks between requests are not part of the next one.
        size_t skip = c.buf.find_first_not_of("\r\n");
        c.buf.erase(0, skip == std::string::npos ? c.buf.size() : skip);
        std::string reply;
        try {
            reply = local_answer(path, body);
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
            reply = ojson{{"rsp", "failed"}}.dump();
        }
        if (!send_all(c.fd, reply))
            return false;
    }
}

void serve_loop() {
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({g_wake[0], POLLIN, 0});
        fds.push_back({g_listen, POLLIN, 0});
        for (const Client &c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        int r = poll(fds.data(), fds.size(), 1000);
        if (r < 0 && errno != EINTR) {
            LOGE("poll failed: %s\n", strerror(errno));
            break;
        }
        if (fds[0].revents)
            break;
        std::vector<bool> drop(clients.size(), false);
        for (size_t i = 0; i < clients.size(); ++i) {
            if (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))
                drop[i] = !serve_client(clients[i]);
            if (get_mono_ms() - clients[i].last_ms > kIdleMs) {
                LOGD("Client %d timed out\n", clients[i].fd);
                drop[i] = true;
            }
        }
        for (size_t i = clients.size(); i-- > 0;) {
            if (drop[i]) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if (fds[1].revents & POLLIN) {
            int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (!peer_allowed(fd)) {
                    LOGW("local client of another user refused\n");
                    close(fd);
                } else if (clients.size() >= kMaxClients) {
                    LOGW("Too many clients\n");
                    close(fd);
                } else {
                    clients.push_back({fd, std::string(), get_mono_ms()});
                }
            }
        }
    }
    for (Client &c : clients)
        close(c.fd);
}

} // namespace

int localsock_start(const std::string &socket_path) {
    sockaddr_un addr{};
    if (socket_path.size() >= sizeof addr.sun_path) {
        LOGE("socket path too long: %s\n", socket_path.c_str());
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
