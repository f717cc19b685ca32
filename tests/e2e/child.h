// A program a test or a benchmark starts and talks to: its output on a
// pipe, read with time-outs, and stopped by its own pid (or the process
// group it was given) only, never by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct ChildOptions {
    bool pipe_out = true;      // standard output on a pipe (else /dev/null)
    bool merge_stderr = false; // standard error on the same pipe (else /dev/null)
    bool own_group = false;    // a process group of its own, stopped whole
    std::vector<std::string> env; // "NAME=value" added to this process's environment
    // SIGTERM when the thread that started it ends (the test process died
    // before its destructors ran, say): for a program that would run on
    // forever. Start such a child from a thread that lives as long as it.
    bool end_with_parent = false;
};

class Child {
  public:
    Child() = default;
    ~Child(); // kills what still runs
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool start(const std::vector<std::string> &argv, const ChildOptions &opt = {});
    pid_t pid() const { return pid_; }

    // Exactly n bytes of output, unless timeout_ms passes or the pipe ends.
    bool read_exact(void *dst, size_t n, int timeout_ms);
    // Output (kept in text()) until it matches, the time-out passes or the pipe ends.
    bool read_until(const std::regex &pattern, std::smatch *m, int timeout_ms);
    // Everything until the pipe ends; false when timeout_ms passed first.
    bool read_all(int timeout_ms);
    // What comes next, within timeout_ms, appended to text(); false when
    // nothing came (the time passed or the pipe ended).
    bool read_more(int timeout_ms) { return read_some(timeout_ms) > 0; }
    const std::string &text() const { return text_; }
    // Closes the pipe: what the program writes afterwards is lost (a
    // write fails with EPIPE), so a program that ignores SIGPIPE can go on
    // writing without ever filling it.
    void stop_reading() { close_out(); }

    // Waits for the end: the exit status (128 + n after signal n), or -2
    // when timeout_ms passed.
    int wait(int timeout_ms);
    // Sends sig, waits up to timeout_ms, then kills it (its group when it
    // has one). The exit status, or -1 when it had to be killed.
    int stop(int sig = 15 /* SIGTERM */, int timeout_ms = 3000);

  private:
    void close_out();
    // Appends what comes within timeout_ms to text_: 1, 0 at the pipe's
    // end, -1 when the time passed.
    int read_some(int timeout_ms);

    pid_t pid_ = -1;
    int out_ = -1;
    bool group_ = false;
    int status_ = -2;
    std::string text_;
};

} // namespace e2e
