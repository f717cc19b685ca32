/*
 * Forks a program with its output on a pipe, reads that pipe against deadlines and collects the
 * exit status. start() sets the pid and the pipe's read end, which the other methods share.
 * read_until() and read_all() go through read_some(), which gathers output in text_, while
 * read_exact() takes bytes straight from the pipe. Once wait() or stop() has reaped the child, the
 * pid is cleared and the stored status answers later calls.
 */
#include "child.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// A steady clock, so setting the system time neither stretches nor cuts a time-out.
int64_t child_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Exit code 3 stays 3; an end by SIGKILL (9) becomes 137.
int decode_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

} // namespace

Child::~Child() {
    if (pid_ > 0) {
        kill(group_ ? -pid_ : pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_out();
}

void Child::close_out() {
    if (out_ >= 0)
        close(out_);
    out_ = -1;
}

// True means only that the fork succeeded: a program that cannot be executed shows up later as
// exit status 127. Refused while an earlier child has not been reaped.
bool Child::start(const std::vector<std::string> &argv, const ChildOptions &opt) {
    if (argv.empty() || pid_ > 0)
        return false;
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's ends out of other programs started meanwhile, which would
    // otherwise hold it open and delay its end. The dup2 copies below lose the flag, so the child
    // keeps its output.
    if (opt.pipe_out && pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The parent may have died before prctl took effect, and then no signal would come;
        // comparing with the pid taken before the fork catches that.
        if (opt.end_with_parent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
            _exit(1);
        if (opt.own_group)
            setpgid(0, 0);
        // Ctrl-C and Ctrl-\ reach the program as in a terminal, however the
        // tests were started: a shell's background job ignores both, and a
        // script cannot trap a signal it was started ignoring.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(opt.pipe_out ? fds[1] : null, 1);
        dup2(opt.pipe_out && opt.merge_stderr ? fds[1] : null, 2);
        // putenv keeps the pointer it is given, hence the copy. Set before execvp, so a PATH given
        // here also decides which program is found.
        for (const auto &e : opt.env)
            putenv(strdup(e.c_str()));
        execvp(args[0], args.data());
        _exit(127);
    }
    if (opt.pipe_out) {
        // The parent must drop its write end, or the pipe would never report its end.
        close(fds[1]);
        if (pid_ < 0)
            close(fds[0]);
        else
            out_ = fds[0];
    }
    group_ = opt.own_group;
    status_ = -2;
    text_.clear();
    return pid_ > 0;
}

// Bytes that read_some() already moved to text_ are not seen here. After a failure, the part that
// did arrive is in dst and gone from the pipe.
bool Child::read_exact(void *dst, size_t n, int timeout_ms) {
    auto *p = static_cast<uint8_t *>(dst);
    int64_t deadline = child_now_ms() + timeout_ms;
    size_t got = 0;
    while (got < n) {
        int left = static_cast<int>(deadline - child_now_ms());
        if (out_ < 0 || left <= 0)
            return false;
        pollfd pf{out_, POLLIN, 0};
        int r = poll(&pf, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t k = read(out_, p + got, n - got);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

int Child::read_some(int timeout_ms) {
    int64_t deadline = child_now_ms() + timeout_ms;
    for (;;) {
        int left = static_cast<int>(deadline - child_now_ms());
        if (out_ < 0)
            return 0;
        if (left <= 0)
            return -1;
        pollfd pf{out_, POLLIN, 0};
        int r = poll(&pf, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return -1;
        char buf[4096];
        ssize_t k = r < 0 ? 0 : read(out_, buf, sizeof buf);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return 0;
        text_.append(buf, static_cast<size_t>(k));
        return 1;
    }
}

// Searches the kept text first, so it can succeed without reading. The match points into text_ and
// is valid only until more output is appended.
bool Child::read_until(const std::regex &pattern, std::smatch *m, int timeout_ms) {
    int64_t deadline = child_now_ms() + timeout_ms;
    while (!std::regex_search(text_, *m, pattern))
        if (read_some(static_cast<int>(deadline - child_now_ms())) <= 0)
            return false;
    return true;
}

bool Child::read_all(int timeout_ms) {
    int64_t deadline = child_now_ms() + timeout_ms;
    for (;;) {
        int r = read_some(static_cast<int>(deadline - child_now_ms()));
        if (r <= 0)
            return r == 0;
    }
}

int Child::wait(int timeout_ms) {
    if (pid_ <= 0)
        return status_;
    int64_t deadline = child_now_ms() + timeout_ms;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Forgetting the pid keeps later calls from signalling a number the system may have
            // given to another process.
            pid_ = -1;
            status_ = decode_status(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return status_ = -1;
        }
        // Tested after waitpid, so a time-out of 0 still looks once.
        if (child_now_ms() >= deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Child::stop(int sig, int timeout_ms) {
    if (pid_ <= 0) {
        close_out();
        return status_;
    }
    kill(pid_, sig);
    int st = wait(timeout_ms);
    if (st == -2) {
        kill(group_ ? -pid_ : pid_, SIGKILL); // our own child, or the group we made for it
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        st = status_ = -1;
    }
    // Unread output is dropped here; what text_ holds stays available.
    close_out();
    return st;
}

} // namespace e2e
