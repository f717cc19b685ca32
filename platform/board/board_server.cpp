// boardctl's way in: <root>/sim/board.sock, JSON lines, one request line and
// one reply line at a time, several requests on a connection. One thread
// serves every connection through poll(), so a slow client only delays the
// others by one reply.
#include "board_sim_internal.h"
#include "json_parse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardsim {

namespace {

// A request line longer than this is no request of boardctl's.
constexpr size_t kMaxLine = 1 << 20;

nlohmann::json error_reply(const std::string &e) { return {{"ok", false}, {"error", e}}; }

bool listed(const std::vector<std::string> &models, const std::string &m) {
    for (auto &x : models)
        if (x == m)
            return true;
    return false;
}

bool known_model(const std::string &m) { return listed(board_sim_models(), m); }

// A model with a trace of its own (the motors trace under one name), or one
// that can be shown, whose trace is then empty.
bool traceable_model(const std::string &m) { return listed(board_sim_trace_models(), m) || known_model(m); }

// send() may take a part of the text, so the loop goes on from `done` until all of it is out.
// MSG_NOSIGNAL turns a vanished reader into an error return instead of a SIGPIPE that would end
// the process. The send timeout run() sets on a client also ends here as false.
bool send_all(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

// Each outcome is a reply object with "ok". Broken JSON and exceptions out of a model are caught
// below and become error replies, so one bad request does not end the socket thread.
nlohmann::json handle_request(const std::string &line) {
    try {
        auto j = json_parse<nlohmann::json>(line);
        if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string())
            return error_reply("a request is an object with a \"cmd\"");
        const std::string cmd = j["cmd"];
        // Answered before "model" is asked for, as it is the one command that needs none.
        if (cmd == "list")
            return {{"ok", true}, {"result", board_sim_models()}};
        if (!j.contains("model") || !j["model"].is_string())
            return error_reply(cmd + " needs a \"model\"");
        const std::string model = j["model"];
        if (cmd == "get") {
            auto r = board_sim_get(model);
            if (r.is_null())
                return error_reply("unknown model: " + model);
            return {{"ok", true}, {"result", r}};
        }
        if (cmd == "set") {
            std::vector<std::string> args;
            if (j.contains("args")) {
                if (!j["args"].is_array())
                    return error_reply("args is a list of \"KEY=VALUE\" texts");
                for (auto &a : j["args"]) {
                    if (!a.is_string())
                        return error_reply("args is a list of \"KEY=VALUE\" texts");
                    args.push_back(a.get<std::string>());
                }
            }
            std::string error;
            if (!board_sim_set(model, args, &error))
                return error_reply(error);
            // The reply carries the model's state read back after the change, so a client needs no
            // second request to see the effect.
            return {{"ok", true}, {"result", board_sim_get(model)}};
        }
        if (cmd == "trace") {
            if (!traceable_model(model))
                return error_reply("unknown model: " + model);
            long long since = 0;
            if (j.contains("since_ms")) {
                if (!j["since_ms"].is_number())
                    return error_reply("since_ms is a number of milliseconds");
                since = j["since_ms"].get<long long>();
            }
            nlohmann::json out = nlohmann::json::array();
            // Requests count in milliseconds, the trace in microseconds. An entry at 12345 us is
            // reported as t_ms 12; asking again with since_ms 12 means 12000 us and so returns
            // that entry once more.
            for (auto &e : board_sim_trace(model, since * 1000))
                out.push_back({{"t_ms", e.t_us / 1000}, {"key", e.key}, {"value", e.value}});
            return {{"ok", true}, {"result", out}};
        }
        return error_reply("unknown cmd: " + cmd);
    } catch (const std::exception &e) {
        return error_reply(e.what());
    }
}

Server::~Server() { stop(); }

// Returns 0 with the thread running, or -1 with both descriptors closed and set back to -1. After
// a failure no thread is joinable, so stop() and the destructor do nothing.
int Server::start(const std::string &path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof sa.sun_path) {
        std::fprintf(stderr, "board sim: socket path too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // A socket left by a run that ended without stopping its board.
    ::unlink(path.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listen_fd_ < 0 || wake_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        std::fprintf(stderr, "board sim: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        if (wake_fd_ >= 0)
            ::close(wake_fd_);
        listen_fd_ = wake_fd_ = -1;
        return -1;
    }
    path_ = path;
    thread_ = std::thread([this] { run(); });
    return 0;
}

// Does nothing unless a thread runs, so it can be called again or by the destructor. The
// descriptors are closed after the join, since run() polls them until it ends.
void Server::stop() {
    if (!thread_.joinable())
        return;
    uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) < 0)
        std::fprintf(stderr, "board sim: cannot wake the socket thread: %s\n", std::strerror(errno));
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
    ::unlink(path_.c_str());
}

void Server::run() {
    // `in` holds what was received but not yet answered, at most an unfinished line between two
    // rounds.
    struct Client {
        int fd;
        std::string in;
    };
    std::vector<Client> clients;
    try {
        for (;;) {
            // Slots 0 and 1 are fixed and client i sits in slot i + 2. `clients` must therefore
            // keep its order and size until the events of this round are handled.
            std::vector<pollfd> pfds = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            for (auto &c : clients)
                pfds.push_back({c.fd, POLLIN, 0});
            if (::poll(pfds.data(), pfds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                std::fprintf(stderr, "board sim: poll: %s\n", std::strerror(errno));
                break;
            }
            // The wake count is never read back: a single write by stop() ends the loop for good.
            if (pfds[0].revents)
                break;
            std::vector<bool> drop(clients.size(), false);
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!pfds[i + 2].revents)
                    continue;
                Client &c = clients[i];
                char buf[4096];
                // One read of up to 4096 bytes per client and round; a longer request gathers in
                // c.in over several rounds. Having been reported by poll(), the blocking socket
                // has data, an end or an error to return.
                ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    drop[i] = n == 0 || (errno != EINTR && errno != EAGAIN);
                    continue;
                }
                c.in.append(buf, size_t(n));
                size_t nl;
                // One read can bring several requests; they are answered in order until a reply
                // cannot be sent.
                while (!drop[i] && (nl = c.in.find('\n')) != std::string::npos) {
                    std::string line = c.in.substr(0, nl);
                    c.in.erase(0, nl + 1);
                    auto reply = handle_request(line);
                    // Texts written by a driver need not be UTF-8.
                    std::string out = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
                    drop[i] = !send_all(c.fd, out);
                }
                // Checked once the complete lines are gone, so it measures the unfinished rest and
                // bounds what a client without a newline can make the board store.
                if (!drop[i] && c.in.size() > kMaxLine) {
                    send_all(c.fd, error_reply("request line too long").dump() + "\n");
                    drop[i] = true;
                }
            }
            // From the back, so that erasing one client does not shift the indexes still to be
            // looked at in `drop`.
            for (size_t i = clients.size(); i-- > 0;)
                if (drop[i]) {
                    ::close(clients[i].fd);
                    clients.erase(clients.begin() + long(i));
                }
            // New clients join after the loops above, as they have no slot in this round's `pfds`
            // or `drop`.
            if (pfds[1].revents & POLLIN) {
                int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    // A client that stops reading cannot hold the board's
                    // socket thread for long.
                    timeval tv{2, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                    clients.push_back({fd, ""});
                }
            }
        }
    } catch (const std::exception &e) {
        // An exception that left the thread's function would terminate the whole process, so it
        // ends the serving instead.
        std::fprintf(stderr, "board sim: socket thread: %s\n", e.what());
    }
    for (auto &c : clients)
        ::close(c.fd);
}

} // namespace boardsim

nlohmann::json board_sim_request(const std::string &line) { return boardsim::handle_request(line); }
