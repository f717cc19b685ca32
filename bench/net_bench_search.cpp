// The device search's receive path and list, on a Framework of the factory
// settings in this process. The answers come from a sender thread of this
// program to the multicast group over the namespace's "eth0" (looped back
// to every member), so the search's receive thread and the bare loop beside
// it get the very same datagrams.
#include "net_bench_search.h"

#include "bench_util.h"
#include "device_search_test.h"
#include "framework.h"
#include "system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kGroup = "224.170.1.242";
constexpr int kPort = 21007;
constexpr const char *kOwnSn = "BENCH-1";

// Takes the CPU seconds thread t has used so far, so callers subtract two readings. The thread
// must not have been joined yet, as its CPU clock is looked up through its id. A failed lookup
// gives 0.
double thread_cpu(pthread_t t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t, &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The device under measurement, made once for both rows.
Framework *device() {
    static std::unique_ptr<Framework> fw;
    if (fw)
        return fw.get();
    const std::string dir = bench::use_rootfs_copy(VIDCORE_ROOTFS_DIR, "netbench");
    if (dir.empty())
        return nullptr;
    fw = std::make_unique<Framework>(dir + "/mnt/appsconfig", FrameworkSteps{});
    if (!fw->ok())
        return nullptr;
    {
        // The serial number is set under the system lock and before the search starts. answer_text
        // puts the same kOwnSn into master_device_sn, so the answers name this device as the one
        // that asked.
        std::lock_guard<std::recursive_mutex> lk(fw->system_lock());
        fw->doc(DOC_SYSTEM)["sys_attr"]["SN"] = kOwnSn;
    }
    DeviceSearchTestTiming t;
    t.ready_ms = 0;
    device_search_timing_for_test(t);
    if (Start_DeviceSerach_Recv_Thr(*fw) != 0)
        return nullptr;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (!device_search_ready_for_test() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asks once more instead of trusting the loop's exit, which may have been the five-second
    // deadline.
    return device_search_ready_for_test() ? fw.get() : nullptr;
}

// The answer of the device at ip to our request, as it is sent.
std::string answer_text(const std::string &ip) {
    Json data = Json::object();
    data["ip"] = ip;
    data["web_port"] = 80;
    data["product_id"] = 2;
    data["workmode_id"] = 0;
    data["device_sn"] = "SN-" + ip;
    data["device_name"] = "camera " + ip;
    data["generation"] = "1";
    return Json{{"opt", "check_devices_result"}, {"master_device_sn", kOwnSn}, {"data", data}}.dump(4);
}

std::vector<std::string> answers(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(answer_text("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
    return out;
}

// The sending side gets a plain unbound socket, the receiving side one bound to the port and
// joined to the group. The caller closes it; -1 means failure.
int group_socket(bool receive) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !receive)
        return fd;
    const int one = 1;
    // Has to precede bind: the search's own receiver shares this port, and multicast datagrams are
    // then delivered to both sockets.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    ip_mreq mreq{};
    inet_pton(AF_INET, kGroup, &mreq.imr_multiaddr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the texts in turn, `per_second` of them a second, `count` in all.
void send_paced(const std::vector<std::string> &texts, int per_second, int count) {
    int fd = group_socket(false);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    inet_pton(AF_INET, kGroup, &to.sin_addr);
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Each send time is counted from t0, so a late wake-up does not shift the later ones. The
        // 64-bit product matters: at i = 3999 it is 3,999,000,000, too big for an int.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(i) * 1000000 / per_second));
        const std::string &t = texts[size_t(i) % texts.size()];
        sendto(fd, t.data(), t.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    close(fd);
}

// The list prints a line per device on the standard output; the rows are
// printed after it.
class QuietStdout {
  public:
    // Redirects descriptor 1 for the whole process, so output of other threads vanishes too.
    // Flushing first lets text already buffered reach the real output.
    QuietStdout() {
        fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout() {
        // Flushed while descriptor 1 still points to /dev/null, otherwise the buffered device
        // lines would appear after the restore.
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }

  private:
    int saved_ = -1;
};

// Holds the sender back until the list is collecting, so no answers go out before that; false
// after five seconds.
bool wait_busy() {
    auto until = Clock::now() + std::chrono::seconds(5);
    while (!device_search_busy_for_test() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return device_search_busy_for_test();
}

} // namespace

// Compares CPU time, not elapsed time, of the search's receive thread and a bare read-and-parse
// loop while 4000 datagrams arrive, 200 different answers sent 20 times over.
int bench_search_receive() {
    constexpr double kRatioTarget = 1.5;
    constexpr int kRate = 1000, kSeconds = 4;
    Framework *fw = device();
    const pthread_t recv = device_search_recv_thread_for_test();
    if (!fw || recv == pthread_t()) {
        fprintf(stderr, "the device search did not start\n");
        return 1;
    }
    // The peer: what any receiver of these datagrams has to do, read each
    // one and parse it.
    std::atomic<bool> stop{false};
    std::atomic<long> bare_count{0};
    int bare_fd = group_socket(true);
    if (bare_fd < 0) {
        fprintf(stderr, "cannot join the group\n");
        return 1;
    }
    std::thread bare([&] {
        char buf[1024];
        while (!stop.load()) {
            pollfd p{bare_fd, POLLIN, 0};
            // The 100 ms timeout bounds how long the loop takes to notice stop when no datagrams
            // come.
            if (poll(&p, 1, 100) <= 0)
                continue;
            ssize_t n = recvfrom(bare_fd, buf, sizeof buf - 1, MSG_DONTWAIT, nullptr, nullptr);
            if (n <= 0)
                continue;
            Json j = Json::parse(buf, buf + n, nullptr, false);
            if (j.is_object())
                bare_count++;
        }
    });
    Json list;
    auto quiet = std::make_unique<QuietStdout>();
    std::thread collector([&] { list = Get_Devices_Json(*fw); });
    if (!wait_busy()) {
        fprintf(stderr, "the list did not start\n");
        stop = true;
        bare.join();
        collector.join();
        close(bare_fd);
        return 1;
    }
    // Read only once the list is running, so start-up work stays out of both figures.
    const double ours0 = thread_cpu(recv), theirs0 = thread_cpu(bare.native_handle());
    const long count0 = bare_count.load();
    send_paced(answers(200), kRate, kRate * kSeconds);
    // Lets both receivers work off what is still queued before the second reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Must come before bare is joined, since its CPU clock is gone afterwards.
    const double ours = thread_cpu(recv) - ours0, theirs = thread_cpu(bare.native_handle()) - theirs0;
    const long received = bare_count.load() - count0;
    stop = true;
    bare.join();
    collector.join();
    close(bare_fd);
    quiet.reset();

    // The bare loop's count divides both sides: 0.08 s of CPU over 4000 datagrams is 20 us each.
    // With nothing received the ratio stays 0, which prints as MISSED.
    const double ours_us = received > 0 ? ours * 1e6 / received : 0;
    const double theirs_us = received > 0 ? theirs * 1e6 / received : 0;
    const double ratio = theirs_us > 0 ? ours_us / theirs_us : 0;
    printf("%-34s %10s %10s %8s %s\n", "device search", "vidcore", "bare loop", "ratio", "(target)");
    printf("%-34s %10.2f %10.2f %8.2f <= %.1f %s\n", "receive us/datagram at 1000/s", ours_us, theirs_us, ratio,
           kRatioTarget, ratio > 0 && ratio <= kRatioTarget ? "ok" : "MISSED");
    printf("  (%ld datagrams, list of %zu)\n", received, list.is_array() ? list.size() : size_t(0));
    return 0;
}

// Times Get_Devices_Json from call to return over three runs and reports the median time beyond
// its five-second window.
int bench_search_list() {
    constexpr double kTargetMs = 50;
    constexpr int kDevices = 200, kRuns = 3;
    Framework *fw = device();
    if (!fw) {
        fprintf(stderr, "the device search did not start\n");
        return 1;
    }
    const std::vector<std::string> texts = answers(kDevices);
    std::vector<double> past;
    size_t listed = 0;
    auto quiet = std::make_unique<QuietStdout>();
    for (int run = 0; run < kRuns; ++run) {
        Json list;
        const auto t0 = Clock::now();
        std::thread collector([&] { list = Get_Devices_Json(*fw); });
        if (!wait_busy()) {
            collector.join();
            fprintf(stderr, "the list did not start\n");
            return 1;
        }
        // At 400 a second the last of the 200 answers leaves after about 498 ms, early in the
        // window.
        send_paced(texts, 400, kDevices);
        collector.join();
        // A call taking 5032 ms counts as 32.
        past.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - 5000.0);
        listed = list.is_array() ? list.size() : 0;
    }
    quiet.reset();
    const double ms = bench::median(past);
    // "ok" needs the time within target and 201 entries in the last run, the 200 senders plus this
    // device.
    printf("%-34s %10.2f ms <= %.0f %s  (%zu listed, the device itself included)\n", "list of 200 past its 5 s window",
           ms, kTargetMs, ms <= kTargetMs && listed == size_t(kDevices) + 1 ? "ok" : "MISSED", listed);
    return 0;
}
