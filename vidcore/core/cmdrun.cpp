#include "cmdrun.h"

#include "hostroot.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct ScriptRule {
    std::string prefix;
    int status;
    std::string output;
};

std::mutex g_mutex;
std::vector<ScriptRule> g_rules;

// Tools that cannot change the machine as long as every path they are given
// lies inside the host root.
const std::set<std::string> kHarmless = {
    "cat", "cp", "du", "echo", "false", "gzip", "head", "ls", "md5sum", "mkdir",
    "mv", "rm", "sha256sum", "sync", "tail", "tar", "touch", "true", "unzip", "wc"};

std::string base_name(const std::string &p) {
    auto pos = p.rfind('/');
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

bool paths_inside_root(const std::vector<std::string> &argv) {
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        // Paths may also hide behind "key=/path" (dd-like) arguments.
        auto slash = a.find('/');
        if (slash == std::string::npos)
            continue;
        std::string path;
        if (slash == 0)
            path = a;
        else if (a[slash - 1] == '=')
            path = a.substr(slash);
        else
            continue;
        if (!fs_path_inside_root(path))
            return false;
    }
    return true;
}

bool answer_from_script(const std::string &text, int *status, std::string *output) {
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        for (const auto &r : g_rules) {
            if (text.compare(0, r.prefix.size(), r.prefix) == 0) {
                *status = r.status;
                *output = r.output;
                return true;
            }
        }
    }
    std::ifstream in(fs_path("/tmp/commands.script.json"));
    if (!in)
        return false;
    try {
        auto doc = nlohmann::json::parse(in);
        for (const auto &r : doc) {
            std::string prefix = r.value("match", "");
            if (text.compare(0, prefix.size(), prefix) == 0) {
                *status = r.value("status", 0);
                *output = r.value("output", "");
                return true;
            }
        }
    } catch (const std::exception &) {
        // A broken script file answers nothing; the default applies.
    }
    return false;
}

int record(const std::vector<std::string> &argv, std::string *output) {
    std::string text = cmd_to_text(argv);
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        std::ofstream log(cmd_log_path(), std::ios::app);
        log << text << '\n';
    }
    int status = 0;
    std::string out;
    answer_from_script(text, &status, &out);
    if (output)
        *output = out;
    return status;
}

std::vector<char *> make_argv(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    v.reserve(argv.size() + 1);
    for (const auto &a : argv)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// In the child: close everything but stdio so no listening socket or
// device leaks into the tool.
void close_inherited_fds() {
    long maxfd = sysconf(_SC_OPEN_MAX);
    if (maxfd < 0 || maxfd > 65536)
        maxfd = 65536;
    for (int fd = 3; fd < maxfd; ++fd)
        close(fd);
}

} // namespace

std::string cmd_log_path() { return fs_path("/tmp/commands.log"); }

std::string cmd_to_text(const std::vector<std::string> &argv) {
    std::string s;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i)
            s += ' ';
        const std::string &a = argv[i];
        if (a.empty() || a.find_first_of(" \t'\"") != std::string::npos) {
            s += '\'';
            for (char c : a) {
                if (c == '\'')
                    s += "'\\''";
                else
                    s += c;
            }
            s += '\'';
        } else {
            s += a;
        }
    }
    return s;
}

bool cmd_is_simulated(const std::vector<std::string> &argv) {
    if (!fs_root_active())
        return false;
    if (argv.empty())
        return true;
    return kHarmless.count(base_name(argv[0])) == 0 || !paths_inside_root(argv);
}

void cmd_script_add(const std::string &prefix, int status, const std::string &output) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_rules.push_back({prefix, status, output});
}

void cmd_script_clear() {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_rules.clear();
}

int cmd_run(const std::vector<std::string> &argv, std::string *output, int timeout_ms,
            bool merge_stderr, size_t max_output) {
    if (argv.empty())
        return -1;
    if (output)
        output->clear();
    if (cmd_is_simulated(argv))
        return record(argv, output);

    int pipefd[2] = {-1, -1};
    if (output && pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    auto args = make_argv(argv);
    pid_t pid = fork();
    if (pid < 0) {
        if (output) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (output) {
            dup2(pipefd[1], STDOUT_FILENO);
            if (merge_stderr)
                dup2(pipefd[1], STDERR_FILENO);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        close_inherited_fds();
        execvp(args[0], args.data());
        _exit(127);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    if (output) {
        close(pipefd[1]);
        char buf[4096];
        for (;;) {
            int wait_ms = -1;
            if (timeout_ms >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
                if (left <= 0) {
                    timed_out = true;
                    break;
                }
                wait_ms = static_cast<int>(left);
            }
            pollfd p{pipefd[0], POLLIN, 0};
            int r = poll(&p, 1, wait_ms);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                continue;
            ssize_t n = read(pipefd[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (output->size() < max_output)
                output->append(buf, std::min<size_t>(n, max_output - output->size()));
        }
        close(pipefd[0]);
    }

    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, timeout_ms >= 0 ? WNOHANG : 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0) {
            if (timed_out || std::chrono::steady_clock::now() >= deadline) {
                // Our own child, by pid: never anything by name.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (timed_out)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int cmd_spawn(const std::vector<std::string> &argv) {
    if (argv.empty())
        return -1;
    if (cmd_is_simulated(argv)) {
        record(argv, nullptr);
        return 0;
    }
    auto args = make_argv(argv);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        close_inherited_fds();
        execvp(args[0], args.data());
        _exit(127);
    }
    // Reap the child when it ends so it never lingers as a zombie.
    std::thread([pid] {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}
