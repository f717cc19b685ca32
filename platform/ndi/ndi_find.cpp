// The finder: listens on the discovery group for announcements, asks the
// group (and the configured loopback addresses) for them at once, and
// forgets a source that stays silent for three seconds.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ndi_internal.h"
#include "ndi_lib.h"

using namespace ndirt;

namespace {

// Keeps a map of live sources on one background thread per finder and lets callers wait for
// changes or fetch the list. NDIlib_find_create_v3 opens the sockets and starts run(), which polls
// them, hands the readable ones to take() and then drops silent entries. The mutex guards the map
// and the version counter, and the condition variable wakes a waiting caller when the counter
// moves. NDIlib_find_destroy joins the thread before closing anything it uses.
std::atomic<int> g_init_count{0};

} // namespace

bool NDIlib_initialize() {
    ++g_init_count;
    return true;
}

void NDIlib_destroy() {
    // Nothing is kept between instances; the count only has to balance.
    int n = g_init_count.load();
    // A failed exchange reloads n, so the loop ends after one decrement or at zero. With a count
    // of 1 and two callers at once, one takes it to 0 and the other then reads 0 and leaves it.
    while (n > 0 && !g_init_count.compare_exchange_weak(n, n - 1)) {
    }
}

struct NdiLibFinder {
    std::vector<std::string> groups;
    std::vector<uint32_t> ips;
    int disc_fd = -1;  // the group's port, shared with every other socket on it
    int query_fd = -1; // our own port: answers to our unicast questions
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};

    std::mutex mu;
    std::condition_variable cv;
    struct Source {
        int64_t last_ms;
    };
    std::map<std::pair<std::string, std::string>, Source> sources; // (name, address)
    // Grows when a source is added or removed, not when a known one is heard again; seen holds the
    // value at the last wait.
    uint64_t version = 0;
    uint64_t seen = 0;
    std::vector<std::pair<std::string, std::string>> out_names;
    std::vector<NDIlib_source_t> out;

    void run();
    void ask();
    void take(int fd);
};

void NdiLibFinder::ask() {
    ndiwire::Datagram q;
    q.kind = ndiwire::kQuery;
    send_to_group(query_fd, q);
    for (uint32_t ip : ips) send_datagram(query_fd, q, ip, htons(kDiscoveryPort));
}

void NdiLibFinder::take(int fd) {
    Incoming in;
    for (int i = 0; i < 256; ++i) {
        // Cleared so that a stale EAGAIN cannot end the loop when a datagram was read but
        // rejected; that one is skipped and the next is tried.
        errno = 0;
        if (!read_datagram(fd, &in)) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        if (fd == disc_fd) relay_if_unicast_query(fd, in);
        if (in.d.kind != ndiwire::kAnnounce) continue;
        const auto key = std::make_pair(in.d.name, in.d.address);
        const bool wanted = groups_match(groups, split_groups(in.d.groups));
        std::lock_guard<std::mutex> lock(mu);
        const auto it = sources.find(key);
        if (wanted) {
            if (it == sources.end()) {
                sources[key] = Source{steady_ms()};
                ++version;
                cv.notify_all();
            } else {
                it->second.last_ms = steady_ms();
            }
        } else if (it != sources.end()) {
            // The source now announces groups this finder does not want, so it goes at once
            // instead of waiting out the silence.
            sources.erase(it);
            ++version;
            cv.notify_all();
        }
    }
}

void NdiLibFinder::run() {
    int64_t next_ask = 0;
    while (!stop.load()) {
        const int64_t now = steady_ms();
        if (now >= next_ask) {
            // A group that could not be joined at the start is tried
            // again each time.
            if (disc_fd < 0 && (disc_fd = open_discovery_socket()) >= 0) next_ask = 0;
            // Zero on the first pass and right after a late join, so the whole group is asked
            // then; later rounds reach only the listed addresses.
            if (next_ask == 0) {
                ask();
            } else {
                // The group hears the announcements anyway; the listed
                // addresses are asked again each time.
                ndiwire::Datagram q;
                q.kind = ndiwire::kQuery;
                for (uint32_t ip : ips) send_datagram(query_fd, q, ip, htons(kDiscoveryPort));
            }
            next_ask = now + kAnnounceMs;
        }
        pollfd pfds[3] = {{wake_fd, POLLIN, 0}, {query_fd, POLLIN, 0}, {disc_fd, short(disc_fd >= 0 ? POLLIN : 0), 0}};
        // Capped at 250 ms so that silence is checked several times a second: with the next
        // question 1000 ms away the wait is 250, with 40 ms left it is 40.
        const int timeout = int(std::min<int64_t>(250, std::max<int64_t>(1, next_ask - now)));
        if (poll(pfds, 3, timeout) < 0 && errno != EINTR) break;
        if (stop.load()) break;
        if (pfds[1].revents) take(query_fd);
        if (disc_fd >= 0 && pfds[2].revents) take(disc_fd);
        const int64_t t = steady_ms();
        std::lock_guard<std::mutex> lock(mu);
        for (auto it = sources.begin(); it != sources.end();) {
            // With kSilenceMs at 3000, a source last heard at 10000 is still kept at 13000 and
            // goes at 13001.
            if (t - it->second.last_ms > kSilenceMs) {
                it = sources.erase(it);
                ++version;
                cv.notify_all();
            } else {
                ++it;
            }
        }
    }
}

NDIlib_find_instance_t NDIlib_find_create_v3(const NDIlib_find_create_t *settings, const char *p_config_data) {
    const Config cfg = parse_config(p_config_data);
    auto f = std::make_unique<NdiLibFinder>();
    const char *groups = settings ? settings->p_groups : nullptr;
    f->groups = split_groups(groups ? groups : cfg.recv_groups);
    f->ips = settings && settings->p_extra_ips ? parse_ips(settings->p_extra_ips) : cfg.ips;
    f->query_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    f->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (f->query_fd < 0 || f->wake_fd < 0) {
        if (f->query_fd >= 0) close(f->query_fd);
        if (f->wake_fd >= 0) close(f->wake_fd);
        return nullptr;
    }
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    // A time-to-live of 0 keeps the multicast questions on this host.
    const unsigned char ttl = 0;
    setsockopt(f->query_fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
    setsockopt(f->query_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = lo;
    if (bind(f->query_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        close(f->query_fd);
        close(f->wake_fd);
        return nullptr;
    }
    // Without the group only the listed addresses can be asked.
    f->disc_fd = open_discovery_socket();
    NdiLibFinder *raw = f.get();
    // Started last: run() uses the descriptors and lists without a lock, so they must be set
    // first. The error returns above also rely on no thread running yet, since destroying a
    // joinable std::thread ends the process.
    f->thread = std::thread([raw] { raw->run(); });
    return f.release();
}

void NDIlib_find_destroy(NDIlib_find_instance_t f) {
    if (!f) return;
    // Set before the write, so the woken thread finds it true. disc_fd is looked at only after the
    // join because run() may open it late.
    f->stop = true;
    const uint64_t one = 1;
    ssize_t n = write(f->wake_fd, &one, sizeof one);
    (void)n;
    f->thread.join();
    close(f->query_fd);
    if (f->disc_fd >= 0) close(f->disc_fd);
    close(f->wake_fd);
    delete f;
}

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t f, uint32_t timeout_ms) {
    if (!f) return false;
    std::unique_lock<std::mutex> lock(f->mu);
    // The predicate is tested before waiting, so a change since the previous wait returns true at
    // once and a timeout of 0 is a plain check.
    const bool changed =
        f->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [f] { return f->version != f->seen; });
    f->seen = f->version;
    return changed;
}

const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t f, uint32_t *p_no_sources) {
    if (p_no_sources) *p_no_sources = 0;
    if (!f) return nullptr;
    std::lock_guard<std::mutex> lock(f->mu);
    f->out_names.clear();
    f->out.clear();
    // All names are stored before any pointer is taken: growing out_names moves its strings, which
    // would leave earlier c_str() pointers dangling.
    for (const auto &s : f->sources) f->out_names.push_back(s.first);
    for (const auto &n : f->out_names) f->out.push_back({n.first.c_str(), n.second.c_str()});
    if (p_no_sources) *p_no_sources = uint32_t(f->out.size());
    return f->out.empty() ? nullptr : f->out.data();
}
