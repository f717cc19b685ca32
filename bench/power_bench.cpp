// The rugged edition's IMU and GNSS logging on the simulated board, on the
// real board clock:
//   - the IMU sampler at 10 Hz: the 99th percentile of |period - 100 ms| of
//     the samples' time stamps, over 100 ms (target at most 0.1), beside a
//     peer thread that sleeps to 100 ms deadlines and writes a line each;
//   - GNSS: a pair of sentences written to the receiver's line every 100 ms
//     (the interval the daemon asks the receiver for), each with its own
//     latitude, to its track point in the open GPX file: the 99th
//     percentile over the sentence interval (target at most 1; a sentence
//     without a point counts as missed), beside a peer thread that reads
//     the same sentences from a pipe and appends a line per pair;
//   - the KX480 battery records: record rows written a second (each
//     opening, writing and closing the current file, its rotation checked,
//     a register read) over a bare fopen, fprintf, fclose of the same line
//     (target at least 0.5), the two in turns of 200 ms.
//
//   power_bench [seconds, default 20]
#include "board.h"
#include "board_sim.h"
#include "kx480_battery.h"
#include "hostroot.h"
#include "product_config.h"
#include "pty_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

using e2e::nmea;

// Sentence pair k: latitude 48 degrees and k / 1000 minutes.
std::string pair_of(int k) {
    char lat[32];
    std::snprintf(lat, sizeof lat, "48%07.4f", k / 1000.0);
    return nmea(std::string("$GNRMC,120000.000,A,") + lat + ",N,01131.000,E,0.00,0.00,150631,,,A") +
           nmea(std::string("$GNGGA,120000.000,") + lat + ",N,01131.000,E,1,08,0.9,100.4,M,47.0,M,,");
}

// The pair's number back from a latitude in degrees.
int index_of(double lat) { return int(std::lround((lat - 48.0) * 60.0 * 1000.0)); }

// The value at quantile q by nearest rank.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t rank = size_t(std::ceil(q * double(v.size())));
    return v[rank == 0 ? 0 : rank - 1];
}

void sleep_until(const timespec &t) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

void add_ms(timespec *t, int ms) {
    t->tv_nsec += long(ms) * 1000000L;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        ++t->tv_sec;
    }
}

// |period - 100| / 100 of consecutive time stamps (ms).
std::vector<double> deviations(const std::vector<double> &stamps) {
    std::vector<double> out;
    for (size_t i = 1; i < stamps.size(); ++i)
        out.push_back(std::fabs(stamps[i] - stamps[i - 1] - 100.0) / 100.0);
    return out;
}

// The time of day of an IMU line, ms.
bool line_ms(const std::string &line, double *ms) {
    int h, m, s, frac;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d,", &h, &m, &s, &frac) != 4)
        return false;
    *ms = ((h * 60.0 + m) * 60.0 + s) * 1000.0 + frac;
    return true;
}

// Lines a second of each writer, run in turns so both see the same machine.
void record_rates(const std::string &root, double *ours, double *peer) {
    std::filesystem::create_directories(root + "/mnt/appslog");
    const int fd = axp233_open();
    Axp233Status st = axp233_status_initial();
    st.battery_ratio = 80;
    st.charge_ma = 450;
    st.gauge_valid = 1;
    BatteryRecord r;
    r.volts = 4.02f;
    r.fcc_mah = 4200;
    r.temp_c = 25.0f;
    r.discharge_mah = 8400.5;
    battery_record_log(fd, st, r); // the mark, block and header
    std::string line;
    {
        std::ifstream in(root + battery_log_file(1));
        for (std::string l; std::getline(in, l);)
            line = l + "\n";
    }
    const std::string peer_path = root + "/mnt/appslog/peer.csv";
    long n_ours = 0, n_peer = 0;
    double ms_ours = 0, ms_peer = 0;
    for (int turn = 0; turn < 10; ++turn) {
        auto t0 = Clock::now();
        while (ms_since(t0) < 200) {
            battery_record_log(fd, st, r);
            ++n_ours;
        }
        ms_ours += ms_since(t0);
        t0 = Clock::now();
        while (ms_since(t0) < 200) {
            FILE *f = std::fopen(peer_path.c_str(), "a");
            if (f) {
                std::fprintf(f, "%s", line.c_str());
                std::fclose(f);
            }
            ++n_peer;
        }
        ms_peer += ms_since(t0);
    }
    axp233_fd_close(fd);
    *ours = n_ours * 1000.0 / ms_ours;
    *peer = n_peer * 1000.0 / ms_peer;
}

void row(FILE *out, const char *figure, double ours, double peer, const char *target, bool ok) {
    std::fprintf(out, "  %-44s %8.3f %8.3f  %-8s %s\n", figure, ours, peer, target, ok ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    char tmpl[] = "/tmp/pbXXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    std::filesystem::create_directories(root + "/sim");
    std::filesystem::create_directories(root + "/mnt");
    std::filesystem::create_directories(root + "/tmp");
    std::ofstream(root + "/sim/board.json") << R"({"chips": [{"type": "imu"}, {"type": "axp233"}]})";
    fs_root_set(root);
    if (board_sim_start(root, false) != 0) {
        std::fprintf(stderr, "the simulated board did not start on %s\n", root.c_str());
        return 1;
    }
    e2e::PtyLine gps(root, "ttyS4");
    if (!gps.ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    auto send = [&](const std::string &t) { gps.write(e2e::PtyPair::Bytes(t.begin(), t.end())); };

    // The daemon's logging, its output kept out of the figures' way.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    if (!freopen((root + "/bench.out").c_str(), "w", stdout))
        return 1;

    ProductConfig cfg;
    cfg.product_id = 5;
    cfg.imu_rate = 2;
    cfg.gps_rate = 2;
    InitIMUGPSDev(&cfg);
    std::string got;
    for (const char *cmd : {"$PAIR050,100*22\r\n", "$PAIR051*3E\r\n"}) {
        const auto t0 = Clock::now();
        while (got.find(cmd) == std::string::npos && ms_since(t0) < 5000) {
            auto b = gps.read_some(SIZE_MAX, 20);
            got.append(b.begin(), b.end());
        }
        send(nmea(cmd[7] == '0' ? "$PAIR001,050,0" : "$PAIR051,100"));
    }
    const std::string imu_path = "/mnt/bench_imu.csv", gpx_path = "/mnt/bench.gpx";
    imu_file_open(imu_path);
    gpx_file_open(gpx_path);

    // The peers: a 100 ms deadline sampler writing a line each, and a reader
    // of the same sentences from a pipe appending a line per pair.
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return 1;
    std::atomic<bool> run{true};
    std::vector<double> peer_imu;
    std::thread peer_sampler([&] {
        FILE *f = std::fopen((root + "/peer_imu.csv").c_str(), "w");
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const auto t0 = Clock::now();
        while (run) {
            add_ms(&next, 100);
            sleep_until(next);
            // Whole milliseconds, as the IMU lines stamp their samples.
            peer_imu.push_back(std::floor(ms_since(t0)));
            std::fprintf(f, "%.3f\r\n", peer_imu.back());
            std::fflush(f);
        }
        std::fclose(f);
    });
    std::mutex sent_mu;
    std::map<int, Clock::time_point> sent;
    std::map<int, double> peer_latency;
    std::thread peer_reader([&] {
        FILE *f = std::fopen((root + "/peer.gpx").c_str(), "w");
        std::string carry;
        while (run) {
            pollfd p{pipe_fd[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[10240];
            const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
            if (n <= 0)
                continue;
            carry.append(buf, size_t(n));
            size_t nl;
            while ((nl = carry.find('\n')) != std::string::npos) {
                const std::string line = carry.substr(0, nl);
                carry.erase(0, nl + 1);
                if (line.compare(0, 6, "$GNGGA") != 0)
                    continue;
                const double lat = 48.0 + std::atof(line.c_str() + 20) / 60.0;
                const int k = index_of(lat);
                std::fprintf(f, "<trkpt lat=\"%lf\"/>\r\n", lat);
                std::fflush(f);
                std::lock_guard<std::mutex> lk(sent_mu);
                auto it = sent.find(k);
                if (it != sent.end())
                    peer_latency[k] = std::chrono::duration<double, std::milli>(Clock::now() - it->second).count();
            }
        }
        std::fclose(f);
    });

    // The track's watcher: every new point's latitude read as soon as it is
    // in the file.
    std::map<int, double> latency;
    std::thread watcher([&] {
        std::ifstream in(root + gpx_path);
        std::string line;
        while (run) {
            if (!std::getline(in, line)) {
                in.clear();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            const size_t at = line.find("<trkpt lat=\"");
            if (at == std::string::npos)
                continue;
            const int k = index_of(std::atof(line.c_str() + at + 12));
            std::lock_guard<std::mutex> lk(sent_mu);
            auto it = sent.find(k);
            if (it != sent.end() && !latency.count(k))
                latency[k] = std::chrono::duration<double, std::milli>(Clock::now() - it->second).count();
        }
    });

    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const int pairs = seconds * 10;
    for (int k = 1; k <= pairs; ++k) {
        add_ms(&next, 100);
        sleep_until(next);
        const std::string text = pair_of(k);
        {
            std::lock_guard<std::mutex> lk(sent_mu);
            sent[k] = Clock::now();
        }
        send(text);
        if (write(pipe_fd[1], text.data(), text.size()) != ssize_t(text.size()))
            break;
        // Whatever the daemon writes back is read off the line.
        gps.read_some(SIZE_MAX, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run = false;
    peer_sampler.join();
    peer_reader.join();
    watcher.join();
    imu_file_close(imu_path);
    gpx_file_close(gpx_path);
    imugps_stop();

    std::vector<double> stamps;
    {
        std::ifstream in(root + imu_path);
        std::string line;
        while (std::getline(in, line)) {
            double ms;
            if (line_ms(line, &ms))
                stamps.push_back(ms);
        }
    }
    // Pairs the first second of start-up may have missed are left out of
    // both sides alike.
    std::vector<double> gps_ratio, peer_ratio;
    int missed = 0, peer_missed = 0;
    for (int k = 11; k <= pairs; ++k) {
        auto it = latency.find(k);
        if (it == latency.end())
            ++missed, gps_ratio.push_back(1e9);
        else
            gps_ratio.push_back(it->second / 100.0);
        auto pt = peer_latency.find(k);
        if (pt == peer_latency.end())
            ++peer_missed, peer_ratio.push_back(1e9);
        else
            peer_ratio.push_back(pt->second / 100.0);
    }

    // The figures on the real standard output; the logging's threads, still
    // ending, keep writing to the file.
    FILE *out = fdopen(saved_stdout, "w");
    if (!out)
        return 1;
    const double imu_p99 = percentile(deviations(stamps), 0.99);
    const double peer_imu_p99 = percentile(deviations(peer_imu), 0.99);
    const double gps_p99 = percentile(gps_ratio, 0.99);
    const double peer_gps_p99 = percentile(peer_ratio, 0.99);
    std::fprintf(out, "power_bench: the rugged edition's IMU and GNSS logging, %d s on the real board clock\n", seconds);
    std::fprintf(out, "  %-44s %8s %8s  %-8s\n", "figure", "vidcore", "peer", "target");
    row(out, "IMU 10 Hz: p99 |period - 100 ms| / 100 ms", imu_p99, peer_imu_p99, "<= 0.1", imu_p99 <= 0.1);
    row(out, "GNSS: p99 sentence to track point / 100 ms", gps_p99, peer_gps_p99, "<= 1", gps_p99 <= 1);
    std::fprintf(out, "  IMU samples %zu (peer %zu); sentence pairs %d, without a point %d (peer %d)\n", stamps.size(),
                peer_imu.size(), pairs - 10, missed, peer_missed);
    double rows_ours = 0, rows_peer = 0;
    record_rates(root, &rows_ours, &rows_peer);
    const double rows_ratio = rows_peer > 0 ? rows_ours / rows_peer : 0;
    row(out, "battery records: rows/s over bare line writes", rows_ratio, 1.0, ">= 0.5", rows_ratio >= 0.5);
    std::fprintf(out, "  battery record rows %.0f/s, bare fopen, fprintf, fclose of the line %.0f/s\n", rows_ours,
                 rows_peer);

    board_sim_stop();
    fs_root_set("");
    std::error_code ec;
    if (!getenv("POWER_BENCH_KEEP"))
        std::filesystem::remove_all(root, ec);
    std::fflush(out);
    // The logging's threads are detached and may still be ending.
    std::_Exit(imu_p99 <= 0.1 && gps_p99 <= 1 && rows_ratio >= 0.5 ? 0 : 2);
}
