// The bluetooth service client: the service program `pairctl` owns the
// radio and answers a small JSON API on 127.0.0.1:9459. vidcore starts it
// under a pseudo-terminal, keeps bluetooth switched on as the settings ask
// and finds the remote's input devices for the key reader.
#include "system.h"
#include "bluetooth_test.h"

#include "framework.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "monitor_hooks.h"
#include "product_config.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

std::atomic<int> bt_input_events[kBtInputEvents] = {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1},
                                                    {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};

namespace {

constexpr const char *kServiceHost = "127.0.0.1";
constexpr int kServicePort = 9459;
constexpr const char *kServicePath = "/bluetooth?option=getinfo&login_check_flag=1";
constexpr const char *kRemoteName = "Talvenor";

BtOpenpty g_openpty = nullptr; // tests: a failing pseudo-terminal

// What the input start-up opened and started; the input shutdown takes it
// down again.
struct Client {
    std::mutex mu; // the list handle: the monitor reads it, the shutdown closes it
    FILE *list = nullptr;
    std::thread launcher;
    int wake_fd = -1; // the shutdown wakes the launcher's read
    bool started = false;
};
Client g_client;

// The monitor's own words: its thread alone runs the step.
struct MonitorState {
    int result = 0;
    int poll = 0;
    int search = 0;
};
MonitorState g_monitor;

} // namespace

bool bluetooth_service_product(int pid) {
    static const int kProducts[] = {1, 19, 20, 21, 23, 27, 28, 29, 33, 35, 36, 39, 41};
    if (pid == 4)
        return product_config().variant == 1;
    return std::find(std::begin(kProducts), std::end(kProducts), pid) != std::end(kProducts);
}

namespace {

bool monitor_product(int pid) {
    static const int kProducts[] = {1, 4, 19, 20, 21, 23, 27, 29, 33, 35, 36, 39, 41};
    return std::find(std::begin(kProducts), std::end(kProducts), pid) != std::end(kProducts);
}

// Every operation posts to the getinfo path, whatever it does.
Json service_call(const char *opt, const Json *data) {
    Json body = {{"group", "bluetooth"}, {"opt", opt}};
    if (data)
        body["data"] = *data;
    std::string text;
    if (bluetooth_http_post(kServicePath, body.dump(), text) != 0)
        return nullptr;
    return json_parse_or_discarded<Json>(text);
}

// Reads one line of the list into buf (at most size - 1 characters, cut at
// its newline); the rest of a longer line is passed over. False at the end.
bool read_line(FILE *f, char *buf, size_t size) {
    if (!fgets(buf, int(size), f))
        return false;
    char *nl = strchr(buf, '\n');
    if (nl) {
        *nl = '\0';
        return true;
    }
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
    return true;
}

// The N of an "eventN" word, or -1 when the word is not one.
int event_number(const char *word, size_t len) {
    static const size_t kPrefix = 5; // "event"
    if (len <= kPrefix || len > kPrefix + 6 || strncmp(word, "event", kPrefix) != 0)
        return -1;
    int n = 0;
    for (size_t i = kPrefix; i < len; ++i) {
        if (word[i] < '0' || word[i] > '9')
            return -1;
        n = n * 10 + (word[i] - '0');
    }
    return n;
}

bool copy_piece(int master) {
    char buf[255];
    ssize_t n;
    do
        n = read(master, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    fwrite(buf, 1, size_t(n), stdout);
    fflush(stdout);
    return true;
}

void copy_output(int master, int wake) {
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return;
        if (fds[1].revents & POLLIN)
            break;
        if (!copy_piece(master))
            return;
    }
    // The shutdown: what the service printed before it still goes out, as
    // far as it is there now.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (int i = 0; i < 256 && copy_piece(master); ++i) {
    }
}

// The launcher: the service under a pseudo-terminal, its output copied to
// ours until it ends. A failure ends this thread only: vidcore serves on
// without the service.
void bluetooth_service_thread(int port, int wake) {
    int master = -1, slave = -1;
    char name[128] = {};
    int r = g_openpty ? g_openpty(&master, &slave, name, sizeof name) : openpty(&master, &slave, name, nullptr, nullptr);
    if (r != 0) {
        perror("openpty");
        LOGE("bluetooth service not started\n");
        return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw mode belongs to the terminal, so it is set here for the child.
    struct termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // The child starts a session of its own and opens the terminal as its
    // first descriptor, which makes it the session's controlling terminal.
    const std::string program = fs_path("/mnt/apps/pairctl");
    const std::string port_text = std::to_string(port);
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawn_file_actions_addopen(&fa, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(port_text.c_str()), nullptr};
    pid_t child = -1;
    r = posix_spawn(&child, program.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(slave);
    if (r != 0) {
        fprintf(stderr, "execlp: %s\n", strerror(r));
        fflush(stderr);
        LOGE("bluetooth service %s not started\n", program.c_str());
        close(master);
        return;
    }
    copy_output(master, wake);
    // Closing our side hangs the terminal up: a service still running when
    // the input shuts down gets its hang-up and ends.
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    LOGD("bluetooth service ended\n");
}

} // namespace

int bluetooth_http_post(const std::string &path, const std::string &body, std::string &reply) {
    httplib::Client cli(kServiceHost, kServicePort);
    cli.set_read_timeout(5, 0);
    cli.set_write_timeout(5, 0);
    auto res = cli.Post(path, body, "application/json");
    // The status code is not looked at: a JSON body is the service's answer.
    if (!res || res->body.empty())
        return -1;
    Json parsed = json_parse_or_discarded<Json>(res->body);
    if (parsed.is_discarded())
        return -1;
    reply = res->body;
    return 0;
}

void bluetooth_set_power(int power) {
    const Json data = {{"power", power}};
    service_call("enable", &data);
}

int bluetooth_get_power() {
    const Json reply = service_call("get_bluetooth_info", nullptr);
    if (!reply.is_object())
        return -1;
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return -1;
    auto powered = data->find("Powered");
    if (powered == data->end() || !powered->is_number_integer())
        return -1;
    int32_t v = -1;
    return json_to_int32(*powered, &v) ? v : -1;
}

void bluetooth_set_scan(int scan) {
    const Json data = {{"scan", scan}};
    service_call("scan", &data);
}

FILE *open_proc_bus() {
    FILE *f = fopen(fs_path("/proc/bus/input/devices").c_str(), "re");
    if (!f)
        fprintf(stderr, "Failed to open /proc/bus/input/devices: %s\n", strerror(errno));
    return f;
}

void close_proc_bus(FILE *f) {
    if (f)
        fclose(f);
}

// The handlers of every device of the name, each block ending at the next
// name line; each "eventN" word of a handler line gives N.
std::array<int, kBtInputEvents> input_device_handlers(const char *name, FILE *list) {
    std::array<int, kBtInputEvents> out;
    out.fill(-1);
    if (!list || !name)
        return out;
    fflush(list);
    rewind(list);
    char line[1024];
    bool matched = false;
    size_t count = 0;
    while (read_line(list, line, sizeof line)) {
        if (line[0] == 'N') {
            const char *eq = strchr(line, '=');
            std::string text = eq ? eq + 1 : "";
            text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
            matched = eq && text == name;
            continue;
        }
        if (!matched || line[0] != 'H')
            continue;
        const char *eq = strchr(line, '=');
        const char *p = eq ? eq + 1 : line + 1;
        while (*p && count < out.size()) {
            while (*p == ' ' || *p == '\t')
                ++p;
            const char *start = p;
            while (*p && *p != ' ' && *p != '\t')
                ++p;
            const int n = event_number(start, size_t(p - start));
            if (n >= 0)
                out[count++] = n;
        }
    }
    return out;
}

int bluetooth_monitor_step(Framework &fw, int previous, int *poll, int *search) {
    if (!monitor_product(fw.get_product_id()))
        return previous;
    // The remote's input devices, every eleventh round.
    if (*search > 0) {
        --*search;
    } else {
        std::array<int, kBtInputEvents> found;
        {
            std::lock_guard<std::mutex> lk(g_client.mu);
            found = input_device_handlers(kRemoteName, g_client.list);
        }
        for (size_t i = 0; i < found.size(); ++i)
            bt_input_events[i] = found[i];
        *search = 10;
    }
    // A scan ends when its count-down runs out. Only this thread changes a
    // running count-down: the API starts one only from 0.
    const int scan = fw.bt_scan_countdown.load();
    if (scan == 1) {
        bluetooth_set_scan(0);
        fw.bt_scan_countdown = 0;
    } else if (scan > 1) {
        fw.bt_scan_countdown.fetch_sub(1);
    }
    // After an "enable" request the service's power state goes into the
    // settings.
    if (fw.bt_enable_countdown.load() > 0) {
        fw.bt_enable_countdown.fetch_sub(1);
        const int power = bluetooth_get_power();
        if (power != -1) {
            ConfigDocument &net = fw.document(DOC_NETWORK);
            std::lock_guard<std::recursive_mutex> lk(net.guard);
            Json &doc = net.doc;
            if (!doc.contains("bluetooth"))
                doc["bluetooth"] = Json::object();
            if (doc["bluetooth"].is_object()) {
                doc["bluetooth"]["enable"] = power;
                if (fw.save_setup(DOC_NETWORK) != 0)
                    LOGE("bluetooth power state not saved\n");
            }
        }
    }
    if (previous != 0)
        return previous;
    {
        const Json net = fw.copy_of(DOC_NETWORK);
        const Json *enable = json_find_path(net, {"bluetooth", "enable"});
        if (enable) {
            if (*enable == 0)
                return 1; // wanted off: nothing to switch on
            if (*enable != 1)
                return 0;
        }
    }
    if (*poll != 4) {
        ++*poll;
        return 0;
    }
    *poll = 1;
    switch (bluetooth_get_power()) {
    case 0: bluetooth_set_power(1); return 0;
    case 1: return 1;
    default: return 0;
    }
}

time_t get_time_now(time_t *out) {
    time_t now = time(nullptr);
    if (out)
        *out = now;
    return now;
}

bool activity_timeout_passed(time_t start) { return start == 0 || time(nullptr) - start >= 120; }

int bluetooth_client_init(Framework &fw) {
    static std::once_flag hook_once;
    std::call_once(hook_once, [] {
        runtime_monitor_add_hook([](Framework &f) {
            g_monitor.result = bluetooth_monitor_step(f, g_monitor.result, &g_monitor.poll, &g_monitor.search);
        });
    });
    if (!bluetooth_service_product(fw.get_product_id()) || g_client.started)
        return 0;
    {
        std::lock_guard<std::mutex> lk(g_client.mu);
        g_client.list = open_proc_bus();
    }
    g_client.wake_fd = eventfd(0, EFD_CLOEXEC);
    if (g_client.wake_fd < 0) {
        LOGE("bluetooth launcher: eventfd: %s\n", strerror(errno));
        return -6;
    }
    try {
        g_client.launcher = std::thread(bluetooth_service_thread, fw.http_port(), g_client.wake_fd);
    } catch (const std::exception &e) {
        LOGE("bluetooth launcher not started: %s\n", e.what());
        close(g_client.wake_fd);
        g_client.wake_fd = -1;
        return -6;
    }
    g_client.started = true;
    return 0;
}

int bluetooth_client_exit(Framework &) {
    {
        std::lock_guard<std::mutex> lk(g_client.mu);
        close_proc_bus(g_client.list);
        g_client.list = nullptr;
    }
    if (!g_client.started)
        return 0;
    const uint64_t one = 1;
    if (write(g_client.wake_fd, &one, sizeof one) < 0)
        LOGE("bluetooth launcher: wake: %s\n", strerror(errno));
    g_client.launcher.join();
    close(g_client.wake_fd);
    g_client.wake_fd = -1;
    g_client.started = false;
    return 0;
}

void bluetooth_openpty_for_test(BtOpenpty fn) { g_openpty = fn; }

void bluetooth_monitor_reset_for_test() { g_monitor = MonitorState{}; }
