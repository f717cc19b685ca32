#include "xop/event_loop.h"
#include "clock.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>

namespace xop {

namespace {
constexpr uint64_t kWakeSerial = 0;
}  // namespace

EventLoop::EventLoop(uint32_t) {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  wakefd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeSerial;
  epoll_ctl(epfd_, EPOLL_CTL_ADD, wakefd_, &ev);
  thread_ = std::thread([this] { Run(); });
  thread_id_ = thread_.get_id();
}

EventLoop::~EventLoop() {
  Quit();
  if (epfd_ >= 0) close(epfd_);
  if (wakefd_ >= 0) close(wakefd_);
}

void EventLoop::Quit() {
  quit_ = true;
  Wake();
  if (thread_.joinable() && !InLoopThread()) thread_.join();
}

bool EventLoop::InLoopThread() const { return std::this_thread::get_id() == thread_id_; }

void EventLoop::Wake() {
  uint64_t one = 1;
  ssize_t r = write(wakefd_, &one, sizeof one);
  (void)r;
}

bool EventLoop::AddChannel(int fd, uint32_t events, ChannelCallback cb) {
  std::lock_guard<std::mutex> lock(mu_);
  if (by_fd_.count(fd)) return false;
  auto ch = std::make_shared<Channel>(Channel{fd, next_serial_++, std::move(cb)});
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = ch->serial;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  by_fd_[fd] = ch;
  by_serial_[ch->serial] = ch;
  return true;
}

bool EventLoop::UpdateChannel(int fd, uint32_t events) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_fd_.find(fd);
  if (it == by_fd_.end()) return false;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = it->second->serial;
  return epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void EventLoop::RemoveChannel(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_fd_.find(fd);
  if (it == by_fd_.end()) return;
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
  by_serial_.erase(it->second->serial);
  by_fd_.erase(it);
}

EventLoop::TimerId EventLoop::AddTimer(TimerCallback cb, uint32_t interval_ms) {
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_timer_++;
    if (interval_ms == 0) interval_ms = 1;
    timers_[id] = std::make_shared<Timer>(Timer{std::move(cb), interval_ms, NowMs() + interval_ms});
  }
  Wake();
  return id;
}

void EventLoop::RemoveTimer(TimerId id) {
  std::lock_guard<std::mutex> lock(mu_);
  timers_.erase(id);
}

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.push_back(std::move(task));
  }
  Wake();
}

void EventLoop::RunSync(std::function<void()> task) {
  if (InLoopThread() || quit_) {
    // A stopped loop runs nothing any more, so the caller does it.
    task();
    return;
  }
  // Whoever claims the task first runs it: the loop, or this caller when
  // the loop quits before reaching it.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> claimed{false};
    bool done = false;
  };
  auto st = std::make_shared<State>();
  auto *fn = &task;
  Post([st, fn] {
    if (st->claimed.exchange(true)) return;
    (*fn)();
    std::lock_guard<std::mutex> lock(st->m);
    st->done = true;
    st->cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(st->m);
  while (!st->done) {
    if (quit_ && !st->claimed.exchange(true)) {
      lock.unlock();
      task();
      return;
    }
    st->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
}

int EventLoop::NextTimeoutMs() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!tasks_.empty()) return 0;
  int64_t now = NowMs();
  int64_t best = 1000;
  for (auto &t : timers_) best = std::min(best, std::max<int64_t>(0, t.second->due_ms - now));
  return (int)best;
}

void EventLoop::RunTimers() {
  std::vector<std::pair<TimerId, std::shared_ptr<Timer>>> due;
  int64_t now = NowMs();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto &t : timers_)
      if (t.second->due_ms <= now) due.emplace_back(t.first, t.second);
  }
  for (auto &t : due) {
    bool again = false;
    try {
      again = t.second->cb();
    } catch (...) {
      again = true;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (!again) timers_.erase(t.first);
    else t.second->due_ms = NowMs() + t.second->interval_ms;
  }
}

void EventLoop::Run() {
  epoll_event events[64];
  while (!quit_) {
    int n = epoll_wait(epfd_, events, 64, NextTimeoutMs());
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n && !quit_; i++) {
      if (events[i].data.u64 == kWakeSerial) {
        uint64_t v;
        ssize_t r = read(wakefd_, &v, sizeof v);
        (void)r;
        continue;
      }
      std::shared_ptr<Channel> ch;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = by_serial_.find(events[i].data.u64);
        if (it != by_serial_.end()) ch = it->second;
      }
      // A channel removed by an earlier handler of this round is gone.
      if (!ch) continue;
      try {
        ch->cb(events[i].events);
      } catch (...) {
      }
    }
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks.swap(tasks_);
    }
    for (auto &t : tasks) {
      try {
        t();
      } catch (...) {
      }
    }
    RunTimers();
  }
  // Tasks posted but never run would leave RunSync callers waiting; they
  // see quit_ and run their task themselves.
}

}  // namespace xop
