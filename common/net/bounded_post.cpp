#include "bounded_post.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace net_guard {

namespace {

using Clock = std::chrono::steady_clock;

// Shuts the connection of every request past its deadline. A request that
// is still waiting for its answer's head gives the library no call of ours
// to stop it in, so one thread watches them all: it ends a client's
// exchange with Client::stop(), which the library makes safe from another
// thread while a request is in flight.
class AnswerDeadlines {
  public:
    static AnswerDeadlines &instance() {
        static AnswerDeadlines d;
        return d;
    }

    uint64_t add(httplib::Client *cli, Clock::time_point at) {
        std::lock_guard<std::mutex> lk(mu_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        const uint64_t id = ++last_id_;
        entries_.push_back({id, cli, at});
        cv_.notify_all();
        return id;
    }

    // Once this returns the watcher no longer touches the request's client.
    void remove(uint64_t id) {
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].id == id) {
                entries_[i] = entries_.back();
                entries_.pop_back();
                return;
            }
    }

    ~AnswerDeadlines() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    struct Entry {
        uint64_t id;
        httplib::Client *cli;
        Clock::time_point at;
    };

    void run() {
        std::unique_lock<std::mutex> lk(mu_);
        while (!quit_) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (size_t i = 0; i < entries_.size();) {
                if (entries_[i].at <= now) {
                    entries_[i].cli->stop();
                    entries_[i] = entries_.back();
                    entries_.pop_back();
                    continue;
                }
                next = std::min(next, entries_[i].at);
                ++i;
            }
            if (next == Clock::time_point::max())
                cv_.wait(lk);
            else
                cv_.wait_until(lk, next);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
    uint64_t last_id_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

// The watch over one request, for as long as it runs.
class Watched {
  public:
    Watched(httplib::Client &cli, Clock::time_point at) : id_(AnswerDeadlines::instance().add(&cli, at)) {}
    ~Watched() { AnswerDeadlines::instance().remove(id_); }
    Watched(const Watched &) = delete;
    Watched &operator=(const Watched &) = delete;

  private:
    uint64_t id_;
};

} // namespace

httplib::Result post_bounded(httplib::Client &cli, const std::string &path, const std::string &body,
                             const std::string &content_type, size_t max_bytes, std::chrono::milliseconds within) {
    const Clock::time_point deadline = Clock::now() + within;
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.headers.emplace("Content-Type", content_type);
    req.body = body;
    std::string got;
    req.response_handler = [max_bytes](const httplib::Response &r) {
        return !r.has_header("Content-Length") || r.get_header_value<uint64_t>("Content-Length") <= max_bytes;
    };
    req.content_receiver = [&got, max_bytes, deadline](const char *data, size_t n, uint64_t, uint64_t) {
        if (n > max_bytes - got.size() || Clock::now() >= deadline)
            return false;
        got.append(data, n);
        return true;
    };
    auto res = std::make_unique<httplib::Response>();
    httplib::Error err = httplib::Error::Unknown;
    bool sent;
    {
        Watched watch(cli, deadline);
        sent = cli.send(req, *res, err);
    }
    if (!sent)
        return httplib::Result(nullptr, err == httplib::Error::Success ? httplib::Error::Unknown : err);
    res->body = std::move(got);
    return httplib::Result(std::move(res), httplib::Error::Success);
}

} // namespace net_guard
