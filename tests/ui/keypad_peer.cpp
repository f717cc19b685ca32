#include "keypad_peer.h"

#include "time_scale.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace ui {

KeypadPeer::KeypadPeer(const std::string &root, const std::string &tty) : line_(root, tty) {
    if (line_.ok())
        thread_ = std::thread([this] { read_loop(); });
}

KeypadPeer::~KeypadPeer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool KeypadPeer::send(const Bytes &bytes) { return line_.write(bytes); }

bool KeypadPeer::send_split(const Bytes &frame, const std::vector<size_t> &sizes, int gap_ms) {
    size_t at = 0;
    for (size_t n : sizes) {
        if (at >= frame.size())
            break;
        n = std::min(n, frame.size() - at);
        if (!line_.write(Bytes(frame.begin() + at, frame.begin() + at + n)))
            return false;
        at += n;
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    return at >= frame.size() || line_.write(Bytes(frame.begin() + at, frame.end()));
}

void KeypadPeer::reply_to(uint8_t command, const Bytes &reply) {
    std::lock_guard<std::mutex> lk(mu_);
    replies_[command] = reply;
}

void KeypadPeer::read_loop() {
    // Polled in short rounds so the destructor's stop is seen at once.
    while (!stop_) {
        pollfd p{line_.master, POLLIN, 0};
        int r = poll(&p, 1, 50);
        // A signal that interrupts the wait closes nothing.
        if (r == 0 || (r < 0 && errno == EINTR))
            continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) {
            closed_ = true;
            break;
        }
        if (!(p.revents & POLLIN)) {
            // Hung up: no program holds the line now; it may open it again.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        uint8_t buf[512];
        ssize_t n = read(line_.master, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            break;
        }
        const auto read_at = std::chrono::steady_clock::now();
        std::vector<Bytes> answers;
        {
            std::lock_guard<std::mutex> lk(mu_);
            for (auto &c : reader_.feed(buf, static_cast<size_t>(n))) {
                c.read_at = read_at;
                auto it = replies_.find(c.command());
                if (it != replies_.end())
                    answers.push_back(it->second);
                commands_.push_back(std::move(c));
            }
        }
        changed_.notify_all();
        for (const auto &a : answers)
            line_.write(a);
    }
    changed_.notify_all();
}

std::vector<KeypadCommand> KeypadPeer::commands() const {
    std::lock_guard<std::mutex> lk(mu_);
    return commands_;
}

size_t KeypadPeer::dropped() const {
    std::lock_guard<std::mutex> lk(mu_);
    return reader_.dropped();
}

std::optional<KeypadCommand> KeypadPeer::wait_command(int command, int timeout_ms, size_t from) const {
    std::unique_lock<std::mutex> lk(mu_);
    std::optional<KeypadCommand> found;
    auto match = [&] {
        for (size_t i = from; i < commands_.size(); ++i)
            if (command < 0 || commands_[i].command() == command) {
                found = commands_[i];
                return true;
            }
        return closed_.load();
    };
    changed_.wait_for(lk, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)), match);
    return found;
}

} // namespace ui
