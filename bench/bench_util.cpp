#include "bench_util.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

pid_t spawn(const std::vector<std::string> &argv) {
    if (argv.empty())
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> a;
        for (const auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

double wait_cpu(pid_t pid, int timeout_s) {
    if (pid <= 0)
        return -1;
    rusage ru{};
    int st = 0;
    pid_t r = 0;
    if (timeout_s <= 0) {
        r = wait4(pid, &st, 0, &ru);
    } else {
        for (int i = 0; i < timeout_s * 10 && (r = wait4(pid, &st, WNOHANG, &ru)) == 0; ++i)
            usleep(100000);
        if (r == 0) {
            kill(pid, SIGKILL);
            wait4(pid, &st, 0, &ru);
            return -1;
        }
    }
    if (r != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return -1;
    return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
}

} // namespace bench
