#include "cmdrun.h"

#include "hostroot.h"
#include "json_parse.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct ScriptRule {
    std::string prefix;
    int status;
    std::string output;
};

std::mutex g_cmd_mutex;
std::vector<ScriptRule> g_rules;

// Tools that cannot change the machine as long as every path they are given
// lies inside the host root.
const std::set<std::string> kHarmless = {
    "cat", "cp", "du", "echo", "false", "gzip", "head", "ls", "md5sum", "mkdir",
    "mv", "rm", "sha256sum", "sync", "tail", "tar", "touch", "true", "unzip", "wc"};
// Of those, the ones that open no file at all: their arguments are text.
const std::set<std::string> kTextOnly = {"echo", "false", "true"};

// Disk tools read or write whole devices: on a host run they may touch
// nothing but image files, so every path they are given must be a regular
// file inside the root. Their options are known one by one; any other
// option (long, combined) leaves the command recorded.
struct DiskToolOptions {
    std::set<std::string> flags;       // no value
    std::set<std::string> text_valued; // value is text ("-o value", "-ovalue")
    std::set<std::string> path_valued; // value is a file
};
const std::map<std::string, DiskToolOptions> kDiskTools = {
    {"blkid", {{"-p", "-i", "-d", "-l", "-g"},
               {"-o", "-s", "-t", "-n", "-u", "-O", "-S", "-L", "-U"},
               {"-c", "-w"}}},
    // Formatting and repair. Only the options that neither read nor write
    // a second file are known: a bad-block list, an undo file or a journal
    // device would be one more path to vet.
    {"mkfs.vfat", {{"-I", "-v"}, {"-F", "-n", "-S", "-s", "-i", "-r", "-R", "-f"}, {}}},
    {"mkfs.fat", {{"-I", "-v"}, {"-F", "-n", "-S", "-s", "-i", "-r", "-R", "-f"}, {}}},
    {"mkfs.exfat", {{"-f", "-q", "-v"}, {"-L", "-c", "-b", "-U"}, {}}},
    {"mkfs.ext2", {{"-F", "-q", "-v", "-n"}, {"-L", "-b", "-E", "-O", "-m", "-T", "-t", "-N", "-I", "-i", "-U"}, {}}},
    {"mkfs.ext3", {{"-F", "-q", "-v", "-n"}, {"-L", "-b", "-E", "-O", "-m", "-T", "-t", "-N", "-I", "-i", "-U"}, {}}},
    {"mkfs.ext4", {{"-F", "-q", "-v", "-n"}, {"-L", "-b", "-E", "-O", "-m", "-T", "-t", "-N", "-I", "-i", "-U"}, {}}},
    {"fsck.fat", {{"-a", "-n", "-y", "-v", "-V", "-w", "-l"}, {}, {}}},
    {"fsck.vfat", {{"-a", "-n", "-y", "-v", "-V", "-w", "-l"}, {}, {}}},
    {"fsck.exfat", {{"-y", "-n", "-p", "-v", "-V", "-b", "-s"}, {}, {}}},
    {"e2fsck", {{"-y", "-n", "-p", "-f", "-v", "-F", "-D"}, {"-b", "-B", "-E"}, {}}},
};

// Any other mkfs.<type> is a disk tool too; knowing none of its options,
// it runs only on image files named alone.
const DiskToolOptions kOtherMkfs = {};

// The tools of the system's own program folders may be named by their full
// path (the device's scripts do); no other folder counts.
const std::set<std::string> kSystemToolDirs = {"/sbin", "/usr/sbin", "/bin", "/usr/bin"};

std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disk tool a command runs, or null when argv[0] names none.
const DiskToolOptions *disk_tool_of(const std::string &argv0) {
    std::string name = base_name(argv0);
    auto it = kDiskTools.find(name);
    if (it != kDiskTools.end())
        return &it->second;
    if (name.compare(0, 5, "mkfs.") == 0 && name.size() > 5)
        return &kOtherMkfs;
    return nullptr;
}

// argv[0] must be a bare name found on the PATH: "/anywhere/rm" or
// "./rm" is some other program that merely shares a harmless name.
bool bare_tool_on_path(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const char *env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        // An empty or relative PATH entry means "the working folder": never.
        if (!dir.empty() && dir[0] == '/' && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The real location of a path as the tool would see it: relative paths from
// the working folder, links followed. The part that does not exist yet is
// appended as written, and may not climb with "..".
bool real_location(const std::string &arg, std::string *out) {
    std::string path = arg;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        path = std::string(cwd) + "/" + path;
    }
    std::string head = path, tail;
    for (;;) {
        char buf[PATH_MAX];
        if (realpath(head.c_str(), buf)) {
            *out = buf;
            if (!tail.empty())
                *out += (out->back() == '/' ? "" : "/") + tail;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        while (head.size() > 1 && head.back() == '/')
            head.pop_back();
        size_t slash = head.rfind('/');
        if (slash == std::string::npos)
            return false;
        std::string last = head.substr(slash + 1);
        if (last == "..")
            return false;
        if (!last.empty() && last != ".")
            tail = tail.empty() ? last : last + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

bool location_inside_root(const std::string &arg, const std::string &real_root) {
    std::string where;
    if (!real_location(arg, &where))
        return false;
    return where == real_root || where.compare(0, real_root.size() + 1, real_root + "/") == 0;
}

// Every argument that can name a file: each non-option argument, and the
// value glued to an option that holds a slash ("-t/dir", "-C/dir",
// "--target-directory=/dir", "if=/dev/x").
std::vector<std::string> path_arguments(const std::vector<std::string> &argv) {
    std::vector<std::string> paths;
    bool options_end = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        bool option = !options_end && a.size() > 1 && a[0] == '-';
        if (!options_end && a == "--") {
            options_end = true;
            continue;
        }
        if (!option) {
            paths.push_back(a);
        } else if (a.find('/') != std::string::npos) {
            paths.push_back(a.substr(a.find('/')));
            if (a[1] != '-')
                paths.push_back(a.substr(2));
        }
        size_t eq = a.find('=');
        if (eq != std::string::npos && a.find('/') != std::string::npos)
            paths.push_back(a.substr(eq + 1));
    }
    return paths;
}

bool paths_inside_root(const std::vector<std::string> &argv) {
    char buf[PATH_MAX];
    if (!realpath(fs_root().c_str(), buf))
        return false;
    std::string real_root = buf;
    for (const auto &p : path_arguments(argv))
        if (!location_inside_root(p, real_root))
            return false;
    return true;
}

// A disk tool named as a bare name on the PATH, or by its full path in one
// of the system's program folders.
bool disk_tool_found(const std::string &argv0) {
    if (argv0.find('/') == std::string::npos)
        return bare_tool_on_path(argv0);
    size_t slash = argv0.rfind('/');
    std::string dir = slash == 0 ? "/" : argv0.substr(0, slash);
    return kSystemToolDirs.count(dir) > 0 && access(argv0.c_str(), X_OK) == 0;
}

// The files a disk tool command names; false for an option we do not know
// or a command that names no file (blkid alone scans every device).
bool disk_tool_paths(const std::vector<std::string> &argv, std::vector<std::string> *paths) {
    const DiskToolOptions &o = *disk_tool_of(argv[0]);
    bool options_end = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        if (!options_end && a == "--") {
            options_end = true;
            continue;
        }
        if (options_end || a.size() < 2 || a[0] != '-') {
            paths->push_back(a);
            continue;
        }
        if (a[1] == '-')
            return false;
        std::string opt = a.substr(0, 2);
        if (o.flags.count(a))
            continue;
        bool text = o.text_valued.count(opt) > 0;
        if (!text && o.path_valued.count(opt) == 0)
            return false;
        std::string value;
        if (a.size() > 2) {
            value = a.substr(2);
        } else {
            if (++i >= argv.size())
                return false;
            value = argv[i];
        }
        if (!text)
            paths->push_back(value);
    }
    return !paths->empty();
}

bool disk_tool_on_images(const std::vector<std::string> &argv) {
    std::vector<std::string> paths;
    if (!disk_tool_paths(argv, &paths))
        return false;
    char buf[PATH_MAX];
    if (!realpath(fs_root().c_str(), buf))
        return false;
    std::string real_root = buf;
    for (const auto &p : paths) {
        std::string where;
        struct stat st;
        if (!real_location(p, &where) || !location_inside_root(where, real_root) ||
            stat(where.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
    }
    return true;
}

// What actually runs. On a host run blkid keeps no cache file: it would be
// written to the machine's /run.
std::vector<std::string> exec_form(const std::vector<std::string> &argv) {
    if (!fs_root_active() || argv.empty() || base_name(argv[0]) != "blkid")
        return argv;
    std::vector<std::string> v = {argv[0], "-c", "/dev/null"};
    v.insert(v.end(), argv.begin() + 1, argv.end());
    return v;
}

bool answer_from_script(const std::string &text, int *status, std::string *output) {
    {
        std::lock_guard<std::mutex> lk(g_cmd_mutex);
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
        auto doc = json_parse<nlohmann::json>(in);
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
        std::lock_guard<std::mutex> lk(g_cmd_mutex);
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

bool cmd_tool_on_path(const std::string &name) { return bare_tool_on_path(name); }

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

int cmd_record(const std::vector<std::string> &argv, std::string *output) { return record(argv, output); }

namespace {

// chrony's two read-only reports: they change nothing, so a host run asks
// the chronyc on the PATH (a test's stand-in, or the machine's own) with
// exactly these arguments.
bool chrony_report(const std::vector<std::string> &argv) {
    static const std::vector<std::vector<std::string>> reports = {{"chronyc", "-n", "tracking"},
                                                                  {"chronyc", "-n", "sources", "-v"}};
    for (const auto &r : reports)
        if (argv == r)
            return true;
    return false;
}

// A report whose chronyc is not on the PATH ends as the shell ends a
// command it cannot find.
bool chrony_report_missing(const std::vector<std::string> &argv) {
    return fs_root_active() && chrony_report(argv) && !bare_tool_on_path(argv[0]);
}

} // namespace

bool cmd_is_simulated(const std::vector<std::string> &argv) {
    if (!fs_root_active())
        return false;
    if (chrony_report(argv))
        return false;
    if (!argv.empty() && disk_tool_of(argv[0]))
        return !disk_tool_found(argv[0]) || !disk_tool_on_images(argv);
    if (argv.empty() || kHarmless.count(argv[0]) == 0 || !bare_tool_on_path(argv[0]))
        return true;
    return kTextOnly.count(argv[0]) == 0 && !paths_inside_root(argv);
}

void cmd_script_add(const std::string &prefix, int status, const std::string &output) {
    std::lock_guard<std::mutex> lk(g_cmd_mutex);
    g_rules.push_back({prefix, status, output});
}

void cmd_script_clear() {
    std::lock_guard<std::mutex> lk(g_cmd_mutex);
    g_rules.clear();
}

namespace {

// Runs the command for real; ex (when given) learns how it ended.
int run_real(const std::vector<std::string> &argv, std::string *output, int timeout_ms, bool merge_stderr,
             size_t max_output, CmdExit *ex) {
    auto failed = [ex](const char *call) {
        if (ex) {
            ex->failed = call;
            ex->error = errno;
        }
        return -1;
    };

    int pipefd[2] = {-1, -1};
    if (output && pipe2(pipefd, O_CLOEXEC) != 0)
        return failed("pipe");
    auto real_argv = exec_form(argv);
    auto args = make_argv(real_argv);
    // Spawned, not forked: a fork of a large process with many threads
    // copies its page tables for each command, a spawn shares them until
    // the program is started. The child gets the pipe as its output,
    // /dev/null as its input and no other descriptor of ours.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
        if (merge_stderr)
            posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (output) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        // A program that is not there, or cannot be started, ends as the
        // shell would have it end.
        if (spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC || spawned == ENOTDIR) {
            if (ex)
                ex->status = 127;
            return 127;
        }
        errno = spawned;
        return failed("fork");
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
    // The wait for the end within the time left sleeps on the child's own
    // descriptor, so an end is seen at once; without one it looks again
    // every few milliseconds.
    const int pidfd = timeout_ms >= 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    for (;;) {
        if (pidfd >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd p{pidfd, POLLIN, 0};
            if (left > 0)
                poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        }
        pid_t r = waitpid(pid, &status, timeout_ms >= 0 ? WNOHANG : 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            const int err = errno;
            if (pidfd >= 0)
                close(pidfd);
            errno = err;
            return failed("waitpid");
        }
        if (r == 0) {
            if (timed_out || std::chrono::steady_clock::now() >= deadline) {
                // Our own child, by pid: never anything by name.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                if (pidfd >= 0)
                    close(pidfd);
                return -1;
            }
            if (pidfd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    if (timed_out)
        return -1;
    if (WIFEXITED(status)) {
        if (ex)
            ex->status = WEXITSTATUS(status);
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        if (ex)
            ex->signal = WTERMSIG(status);
        return 128 + WTERMSIG(status);
    }
    return -1;
}

} // namespace

int cmd_run(const std::vector<std::string> &argv, std::string *output, int timeout_ms,
            bool merge_stderr, size_t max_output) {
    if (argv.empty())
        return -1;
    if (output)
        output->clear();
    if (chrony_report_missing(argv))
        return 127;
    if (cmd_is_simulated(argv))
        return record(argv, output);
    return run_real(argv, output, timeout_ms, merge_stderr, max_output, nullptr);
}

CmdExit cmd_run_exit(const std::vector<std::string> &argv, std::string *output, bool merge_stderr) {
    CmdExit ex;
    if (output)
        output->clear();
    if (argv.empty())
        return ex;
    if (chrony_report_missing(argv)) {
        ex.status = 127;
        return ex;
    }
    if (cmd_is_simulated(argv)) {
        ex.status = record(argv, output);
        return ex;
    }
    run_real(argv, output, -1, merge_stderr, 1 << 20, &ex);
    return ex;
}

CmdExit cmd_run_exit_unrecorded(const std::vector<std::string> &argv, std::string *output, bool merge_stderr) {
    CmdExit ex;
    if (output)
        output->clear();
    if (argv.empty())
        return ex;
    run_real(argv, output, -1, merge_stderr, 1 << 20, &ex);
    return ex;
}


namespace {

pid_t spawn_child(const std::vector<std::string> &argv) {
    auto real_argv = exec_form(argv);
    auto args = make_argv(real_argv);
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
    return pid;
}

} // namespace

int cmd_spawn_unrecorded(const std::vector<std::string> &argv) {
    if (argv.empty())
        return -1;
    return spawn_child(argv);
}

int cmd_spawn(const std::vector<std::string> &argv) {
    if (argv.empty())
        return -1;
    if (cmd_is_simulated(argv)) {
        record(argv, nullptr);
        return 0;
    }
    pid_t pid = spawn_child(argv);
    if (pid < 0)
        return -1;
    // Reap the child when it ends so it never lingers as a zombie.
    std::thread([pid] {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

bool CmdOutputReader::start(const std::vector<std::string> &argv) {
    if (argv.empty() || pid_ > 0)
        return false;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    fcntl(p[0], F_SETPIPE_SZ, 1 << 20); // fewer, larger reads; a hint only
    std::vector<char *> args = make_argv(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    if (r != 0) {
        close(p[0]);
        return false;
    }
    pid_ = pid;
    fd_ = p[0];
    return true;
}

long CmdOutputReader::read_some(char *buf, size_t n) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t r = read(fd_, buf, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int CmdOutputReader::finish(bool stop) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (pid_ <= 0)
        return -1;
    if (stop)
        kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    pid_ = -1;
    if (r < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
