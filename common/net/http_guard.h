// The HTTP servers of the device (vidcore's API and the web service in front
// of it) on cpp-httplib, kept from being held by their clients.
//
// The library serves a connection on one worker from its first request to
// its close and times out each read on its own, so a client that sends one
// header line every few seconds holds a worker for as long as it likes, and a
// few such clients hold every worker. GuardedHttpServer takes over each
// accepted connection: a request must bring its whole head within a few
// seconds and its body at a least rate, one remote address has only so many
// connections served at once, and remote addresses together leave workers
// for the device's own programs on loopback. No body is read past the
// payload limit: one announced larger is refused before a byte of it is
// read (the library reads it whole to drop it), and a chunked one is cut
// there (the library sets it no limit at all).
#pragma once

#include <httplib.h>

#include "local_request.h"
#include "peer_gate.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Largest request body vidcore's API takes (firmware packages arrive through
// /file in fragments; nothing else comes close). The web service takes no
// more for what it hands on to the API.
constexpr size_t kApiMaxBody = 64 * 1024 * 1024;

struct HttpGuardLimits {
    // A request head (request line and headers) must be whole this long
    // after its first byte arrived.
    int head_ms = 5000;
    // Most bytes of one request head.
    size_t head_max_bytes = 64 * 1024;
    // A body may take body_grace_ms, and a second more for every
    // body_min_rate bytes it has brought: an upload over a slow link goes
    // through, a body that stalls does not hold its worker.
    int body_grace_ms = 10000;
    size_t body_min_rate = 16 * 1024;
    // Connections served at once for one remote address, and for all remote
    // addresses together. Loopback clients (the device's own programs, the
    // web service handing requests on) are bounded by the workers and the
    // time limits only.
    size_t per_peer = 16;
    size_t remote_total = 96;
};

// The connection workers of a guarded server (ConnectionWorkers below):
// started as connections come, up to `max`; the `kept` of them stay when
// idle, the others end after `idle_end`. Remote clients together hold at
// most max - loopback_room of them, so the device's own programs on
// loopback always find a worker, whatever the LAN does.
struct HttpWorkers {
    size_t max;
    size_t kept;
    size_t loopback_room;
    std::chrono::seconds idle_end = std::chrono::seconds(30);
};

class GuardedHttpServer : public httplib::Server {
  public:
    explicit GuardedHttpServer(HttpGuardLimits limits = {}) : limits_(limits), gate_(gate_limits(limits)) {}
    // Served by workers of its own: `limits` with remote_total set to the
    // workers remote clients may hold.
    GuardedHttpServer(HttpGuardLimits limits, const HttpWorkers &workers);

    // The library listens with a backlog of five: a burst of connections
    // overflows it and the clients wait out SYN retries of seconds. This
    // binds as the library does and deepens the backlog.
    bool bind_to_port(const std::string &host, int port, int socket_flags = 0);

  private:
    static HttpGuardLimits with_workers(HttpGuardLimits limits, const HttpWorkers &workers);
    bool process_and_close_socket(socket_t sock) override;
    // Logs a refused or cut connection, at most once in a while.
    void note(const char *what, const std::string &peer);
    static net_guard::PeerLimits gate_limits(const HttpGuardLimits &l);

    const HttpGuardLimits limits_;
    net_guard::PeerGate gate_;
};

// A task queue with a worker for every waiting task while there are fewer
// than max_workers: the library serves a connection on one worker from its
// first request to its close, so a connection that finds every worker taken
// waits for one of the others to close, however idle they are. A burst of
// connections leaves its threads behind; those idle for idle_end end, down
// to kept_workers. The server's accept thread is the only one that enqueues.
class ConnectionWorkers final : public httplib::TaskQueue {
  public:
    ConnectionWorkers(size_t max_workers, size_t kept_workers, std::chrono::seconds idle_end)
        : max_workers_(max_workers), kept_workers_(kept_workers), idle_end_(idle_end) {}
    ~ConnectionWorkers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    static void run(const std::function<void()> &fn);
    static void join_all(std::list<std::thread> &threads);
    std::string start_worker_locked();
    void work(std::list<std::thread>::iterator self);

    const size_t max_workers_;
    const size_t kept_workers_;
    const std::chrono::seconds idle_end_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable all_ended_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> running_;
    std::list<std::thread> ended_;
    size_t workers_ = 0;  // threads started and not ended
    size_t idle_ = 0;     // workers waiting for a job
    size_t starting_ = 0; // workers started that have not looked for a job yet
    bool stopping_ = false;
};

// The listener of a user-interface program (lcdpanel, touchdeck, joypanel):
// the /osd route on which vidcore posts its notifications, and the
// program's static folder. A LAN client may fetch a file or two, a few
// connections at a time; everything else of the server is kept for vidcore
// on loopback, so no crowd from the LAN delays a key or an event. Its
// routes that serve vidcore alone answer only request_is_local callers
// (local_request.h).
class NotificationServer final : public GuardedHttpServer {
  public:
    NotificationServer();
    // Serves the files of `dir` at "/" when `dir` is a folder now (the
    // programs decide once, at their start). Only what is there for anyone
    // goes out: a regular file that others may read, whose path (links
    // followed) stays inside the folder. A file kept for its owner alone,
    // or one reached by a link out of the folder, is answered 404 as if it
    // were not there: the folder is open to the LAN, and a key or a
    // setting that lands in it must not be. False when there is no folder.
    bool serve_static_folder(const std::string &dir);
};
