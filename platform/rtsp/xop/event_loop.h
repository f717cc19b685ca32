// The kit's event loop: one worker thread that waits on epoll and runs the
// socket handlers, timers and posted tasks of every server created on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace xop {

class EventLoop {
 public:
  using ChannelCallback = std::function<void(uint32_t epoll_events)>;
  using TimerCallback = std::function<bool()>;  // return false to stop repeating
  using TimerId = uint64_t;

  // One worker thread serves everything; a larger count is taken as 1.
  explicit EventLoop(uint32_t num_threads = 1);
  ~EventLoop();
  EventLoop(const EventLoop &) = delete;
  EventLoop &operator=(const EventLoop &) = delete;

  // Stops and joins the worker thread. Idempotent.
  void Quit();

  // Watches fd for the epoll events; the callback runs on the loop thread.
  // Any thread may call these.
  bool AddChannel(int fd, uint32_t events, ChannelCallback cb);
  bool UpdateChannel(int fd, uint32_t events);
  void RemoveChannel(int fd);

  // Runs cb on the loop thread every interval_ms until it returns false or
  // the timer is removed.
  TimerId AddTimer(TimerCallback cb, uint32_t interval_ms);
  void RemoveTimer(TimerId id);

  // Runs task on the loop thread later.
  void Post(std::function<void()> task);
  // Runs task on the loop thread and waits for it (inline on the loop thread).
  void RunSync(std::function<void()> task);

  bool InLoopThread() const;

 private:
  struct Channel {
    int fd;
    uint64_t serial;
    ChannelCallback cb;
  };
  struct Timer {
    TimerCallback cb;
    uint32_t interval_ms;
    int64_t due_ms;
  };

  void Run();
  void Wake();
  int NextTimeoutMs();
  void RunTimers();

  int epfd_ = -1;
  int wakefd_ = -1;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  std::thread::id thread_id_;

  std::mutex mu_;  // guards everything below
  uint64_t next_serial_ = 1;
  std::map<int, std::shared_ptr<Channel>> by_fd_;
  std::map<uint64_t, std::shared_ptr<Channel>> by_serial_;
  TimerId next_timer_ = 1;
  std::map<TimerId, std::shared_ptr<Timer>> timers_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace xop
