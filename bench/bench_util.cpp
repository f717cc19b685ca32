/*
 * Gathers processor-time readings from /proc and from reaped children, turns media files into
 * packets that can be fed in real time, and puts closed-loop HTTP load on a server. For the load,
 * BareServer forks a child that reports its port through a pipe, and drive() runs one thread per
 * connection and adds each window's results to a Samples. Several windows can share one Samples;
 * summarize() and print_cpu_per_answer() then turn the totals into rates, percentiles and
 * processor time per answer. Most failures come back as -1, 0, false or an empty string, so
 * callers must check before using a figure.
 */
#include "bench_util.h"

#include "hostroot.h"
#include "media.h"

#include <cstring>
#include <httplib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <thread>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {
// Sums the scheduler's run time of the process's threads that pass keep.
template <class Keep> double sum_threads(pid_t pid, Keep keep) {
    // Only threads alive at the time of the listing are counted. The run time of a thread that has
    // ended drops out, so the sum can fall between two readings.
    double total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = dir + "/" + e->d_name;
        unsigned long long ns = 0;
        // The first number in schedstat is the time spent on a core, in nanoseconds. A thread that
        // ends between the listing and this open fails the read and adds nothing.
        if (keep(task) && std::ifstream(task + "/schedstat") >> ns)
            total += ns / 1e9;
    }
    closedir(d);
    return total;
}
} // namespace

double pid_cpu(pid_t pid) {
    return sum_threads(pid, [](const std::string &) { return true; });
}

// Unlike pid_cpu(), this keeps the time of threads that have already ended, since the kernel's
// process-wide counters include them. The price is resolution: it counts in clock ticks, not
// nanoseconds.
double pid_cpu_total(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // The process name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last ')'.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    // After the name: state (field 3) ... utime (14), stime (15).
    std::istringstream in(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Skips fields 3 to 13, eleven words, so that the next two reads are utime and stime.
    for (int i = 3; i <= 13 && in >> field; ++i) {
    }
    if (!(in >> utime >> stime))
        return 0;
    // Ticks to seconds: at 100 ticks a second, utime 200 and stime 50 give 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adds up every live thread with this exact name. The kernel keeps at most 15 characters of a
// thread's name, so a longer thread_name matches nothing.
double pid_thread_cpu(pid_t pid, const std::string &thread_name) {
    return sum_threads(pid, [&](const std::string &task) {
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        return comm == thread_name;
    });
}


// Covers all threads of this process but not its children. Only the difference between two
// readings measures a piece of work.
double process_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values, not their mean: {1, 2, 3, 4}
    // gives 3.
    return v.empty() ? 0 : v[v.size() / 2];
}

bool row_wanted(int argc, char **argv, const char *name) {
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// Rounds to the nearest index over 0..n-1 without interpolating: for 1000 values and q = 0.99,
// 989.01 + 0.5 is cut to index 989. The vector is taken by value, so the caller's order is kept.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Started without fork(): a fork marks every page of this process
// copy-on-write, and the side measured next in this process would pay a
// fault for each page it writes again.
pid_t spawn(const std::vector<std::string> &argv) {
    if (argv.empty())
        return -1;
    std::vector<char *> a;
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    // posix_spawnp needs a null-terminated array. The pointers lead into argv's own strings, which
    // outlive the call.
    a.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0)
        return -1;
    return pid;
}

// Returns the child's user plus system seconds, or -1 if it timed out, was killed by a signal or
// exited non-zero. A timeout_s of 0 or less waits without limit. The child is reaped here, so a
// pid can be waited for only once.
double wait_cpu(pid_t pid, int timeout_s) {
    // Lets the -1 of a failed spawn() be passed straight in. Given to wait4, -1 would mean any
    // child of this process.
    if (pid <= 0)
        return -1;
    rusage ru{};
    int st = 0;
    pid_t r = 0;
    if (timeout_s <= 0) {
        r = wait4(pid, &st, 0, &ru);
    } else {
        // Polls ten times a second, so 600 s is 6000 tries. The polling delay does not enter the
        // result, which is the child's processor time and not elapsed time.
        for (int i = 0; i < timeout_s * 10 && (r = wait4(pid, &st, WNOHANG, &ru)) == 0; ++i)
            usleep(100000);
        if (r == 0) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay as a zombie.
            wait4(pid, &st, 0, &ru);
            return -1;
        }
    }
    if (r != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return -1;
    return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
}

namespace {

// Start codes and the units between them.
std::vector<std::pair<size_t, size_t>> nal_spans(const uint8_t *p, size_t n) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            // A zero just before 00 00 01 belongs to a four-byte start code, so the span begins
            // there: in 00 00 00 01 67 the match is at 1 and the span starts at 0.
            starts.push_back(i > 0 && p[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<std::pair<size_t, size_t>> spans;
    // Each span runs to the next start code and the last one to the end of the buffer. Bytes
    // before the first start code are in no span.
    for (size_t k = 0; k < starts.size(); ++k)
        spans.push_back({starts[k], (k + 1 < starts.size() ? starts[k + 1] : n) - starts[k]});
    return spans;
}

} // namespace

// Appends to *out without clearing it. *mbit is the payload of the packets kept in this call, in
// megabits, and stays untouched if the file cannot be opened.
bool read_packets(const std::string &file, std::vector<Packet> *out, double *mbit, bool split_parameter_sets) {
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(ic, nullptr);
    AVPacket *pkt = av_packet_alloc();
    double bytes = 0;
    while (av_read_frame(ic, pkt) >= 0) {
        AVStream *st = ic->streams[pkt->stream_index];
        bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (pkt->pts != AV_NOPTS_VALUE && (video || st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)) {
            Packet p;
            // Times become microseconds with one second added: a pts of 90000 in a 1/90000 time
            // base becomes 2000000.
            p.pts_us = 1000000 + av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000});
            if (video && split_parameter_sets) {
                p.type = (pkt->flags & AV_PKT_FLAG_KEY) ? ES_TYPE_H264_KEY : ES_TYPE_H264;
                for (auto [at, len] : nal_spans(pkt->data, size_t(pkt->size))) {
                    const uint8_t *nal = pkt->data + at;
                    // The header byte follows a start code of three or four bytes, and its low
                    // five bits are the unit type: 00 00 01 67 gives 7, 00 00 00 01 65 gives 5.
                    // Types 7 and 8, the parameter sets, go to ps; 9, the access unit delimiter,
                    // is dropped; the rest goes to data.
                    int t = nal[nal[2] == 1 ? 3 : 4] & 0x1f;
                    if (t == 9)
                        continue;
                    auto &dst = (t == 7 || t == 8) ? p.ps : p.data;
                    dst.insert(dst.end(), nal, nal + len);
                }
            } else {
                p.type = !video ? ES_TYPE_AAC : (pkt->flags & AV_PKT_FLAG_KEY) ? ES_TYPE_H264_KEY : ES_TYPE_H264;
                p.data.assign(pkt->data, pkt->data + pkt->size);
            }
            bytes += pkt->size;
            out->push_back(std::move(p));
        }
        // Runs for skipped packets too, because av_read_frame hands over a new reference each
        // time.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    *mbit = bytes * 8 / 1e6;
    return !out->empty();
}

bool make_4mbit_clip(const std::string &path, int seconds) {
    // Without B-frames, video packets come in display order, and the fixed group of 30 frames with
    // scene cuts off gives one key frame a second. The path goes to ffmpeg as an argument of its
    // own, so no shell interprets it.
    const pid_t pid =
        spawn({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-c:v", "libx264",
               "-preset", "veryfast", "-bf", "0", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "4M", "-g", "30",
               "-keyint_min", "30", "-sc_threshold", "0", "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-f", "mpegts",
               "-y", path});
    if (wait_cpu(pid, 600) < 0) {
        fprintf(stderr, "ffmpeg could not make the clip %s\n", path.c_str());
        return false;
    }
    return true;
}

void feed_at_pace(const std::vector<Packet> &packets, int (*feed)(es_data_packet *), int64_t shift_us,
                  const std::atomic<bool> *stop) {
    if (packets.empty())
        return;
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    // The first packet is due at once and the others by their distance from it. shift_us alters
    // only the stamp, not the pace.
    const int64_t first = packets.front().pts_us;
    for (const Packet &p : packets) {
        const int64_t at_ns = int64_t(t0.tv_sec) * 1000000000 + t0.tv_nsec + (p.pts_us - first) * 1000;
        const timespec at{time_t(at_ns / 1000000000), long(at_ns % 1000000000)};
        // Sleeping until an absolute time keeps feed()'s own duration from adding up as drift, and
        // an interrupted sleep resumes towards the same deadline. A packet already due, such as
        // one stamped before the first, goes out without waiting.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        // Checked only after the sleep, so a stop takes effect when the next packet falls due.
        if (stop && stop->load())
            return;
        es_data_packet e{};
        e.chn = 0;
        e.type = p.type;
        e.pts = p.pts_us + shift_us;
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        e.abs_time = int64_t(wall.tv_sec) * 1000000 + wall.tv_nsec / 1000;
        // These fixed values describe the clip from make_4mbit_clip() and are set on audio and
        // video packets alike; they are not read from the packets.
        e.width = 1280;
        e.height = 720;
        e.framerate = 30;
        e.sample_rate = 48000;
        e.audio_channels = 2;
        e.aac_profile = 2;
        e.fps_f = 30;
        // The packet only borrows p's buffers, so packets must stay unchanged while feed() runs.
        e.data[0] = const_cast<uint8_t *>(p.data.data());
        e.len[0] = int32_t(p.data.size());
        if (!p.ps.empty()) {
            e.data[2] = const_cast<uint8_t *>(p.ps.data());
            e.len[2] = int32_t(p.ps.size());
        }
        feed(&e);
    }
}

void set_aac_stereo_48k(AVCodecParameters *par) {
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->profile = FF_PROFILE_AAC_LOW;
    par->sample_rate = 48000;
    par->frame_size = 1024;
    av_channel_layout_default(&par->ch_layout, 2);
}

int64_t packets_span_us(const std::vector<Packet> &packets) {
    // Audio and video are interleaved, so the first and last packets need not hold the extreme
    // times.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const Packet &p : packets) {
        lo = std::min(lo, p.pts_us);
        hi = std::max(hi, p.pts_us);
    }
    // A pts marks a frame's start, so one frame at 30 fps is added: 1000000 to 1966667 gives
    // 966667 + 33333 = 1000000 us.
    return packets.empty() ? 0 : hi - lo + 1000000 / 30;
}

std::string use_rootfs_copy(const std::string &from, const char *name) {
    std::string tmpl = std::string("/tmp/") + name + "XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        perror("mkdtemp");
        return "";
    }
    // mkdtemp creates the directory for its owner alone; this lets other users read and enter it.
    chmod(tmpl.c_str(), 0755);
    std::error_code ec;
    // Links are copied as links, so the copy does not pull in what they point to.
    std::filesystem::copy(from, tmpl, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          ec);
    if (ec) {
        fprintf(stderr, "rootfs copy failed: %s\n", ec.message().c_str());
        std::filesystem::remove_all(tmpl, ec);
        return "";
    }
    fs_root_set(tmpl);
    // fs_root_set() is called in this process, while the variable reaches the programs it starts
    // later, as spawn() passes on the environment. The copy stays on disk until the caller removes
    // it.
    setenv("VIDCORE_FS_ROOT", tmpl.c_str(), 1);
    return tmpl;
}

// ---- request/answer load over HTTP -------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// By nearest rank from below, as the API benchmarks have always counted.
double load_percentile(std::vector<double> &v, double q) {
    if (v.empty())
        return 0;
    // Cuts q * n to an index: 1000 values at 0.99 give index 990, one above percentile()'s 989.
    // nth_element reorders the caller's vector.
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

} // namespace

BareServer::BareServer(Answers answers, size_t workers) : answers_(std::move(answers)), workers_(workers) {}

BareServer::~BareServer() {
    // The check matters after a failed fork: kill() with -1 would signal every process this user
    // may signal.
    if (pid_ > 0) { // the child has nothing to save
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int BareServer::start() {
    int port_pipe[2];
    if (pipe2(port_pipe, O_CLOEXEC) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    // Read before the fork, so the child can tell that its parent died before the death signal was
    // set up. That signal follows the thread that forked, so start() belongs on a thread that
    // outlives the server.
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Ends with the bench, however that ends.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(1);
        close(port_pipe[0]);
        serve(port_pipe[1]); // does not return
    }
    // With the parent's write end closed, a child that dies early ends the pipe, and the read
    // below fails at once instead of waiting out the five seconds.
    close(port_pipe[1]);
    int port = -1;
    pollfd p{port_pipe[0], POLLIN, 0};
    if (pid_ < 0 || poll(&p, 1, 5000) != 1 ||
        read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port))
        port = -1;
    close(port_pipe[0]);
    return port;
}

// The child: serves until it is killed; it never returns into the parent's
// code (whose vidcore is not its own to stop).
void BareServer::serve(int port_fd) {
    httplib::Server server;
    server.set_payload_max_length(64 * 1024 * 1024);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(2);
    // A small answer written as header and body must not wait for the
    // client's delayed ACK (Nagle): the baseline is the library at its
    // best for request/answer traffic.
    server.set_tcp_nodelay(true);
    if (workers_ > 0) {
        // The pool is never smaller than the library's default; workers_ of 0 leaves the library's
        // own choice in place.
        size_t n = std::max<size_t>(CPPHTTPLIB_THREAD_POOL_COUNT, workers_);
        server.new_task_queue = [n] { return new httplib::ThreadPool(n); };
    }
    for (const auto &a : answers_) {
        // The handler keeps this pointer for as long as the server runs, which holds because
        // serve() never returns and answers_ is not changed.
        const std::pair<std::string, std::string> *answer = &a.second;
        server.Post(a.first, [answer](const httplib::Request &req, httplib::Response &res) {
            if (req.get_param_value("option") != answer->first) {
                res.status = 400;
                res.set_content("request not supported!", "text/plain");
                return;
            }
            res.set_content(answer->second, "application/json");
        });
    }
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        _exit(1);
    // Listening blocks, so it gets its own thread. The port is reported only once the server runs,
    // so the parent cannot connect too early.
    std::thread listener([&server] { server.listen_after_bind(); });
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!server.is_running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!server.is_running() || write(port_fd, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
        _exit(1);
    close(port_fd);
    for (;;)
        pause();
}

void drive(int port, const std::string &pq, const std::string &body, int conns, int warmup_ms, int run_ms,
           const std::function<bool(const std::string &body)> &answer_ok, Samples &into) {
    struct PerThread {
        std::vector<double> lat_us;
        size_t in_window = 0;
        size_t errors = 0;
        size_t open_retries = 0;
    };
    // Each thread writes only its own entry, and the entries are read after the joins, so they
    // need no lock.
    std::vector<PerThread> per(static_cast<size_t>(conns));
    std::atomic<int> ready{0}, opened{0};
    std::atomic<bool> go{false};
    Clock::time_point t_start;
    // Set once every connection is open; until then nothing is measured.
    constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();
    std::atomic<Clock::rep> measure_at{kNever}, end_at{kNever};

    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            PerThread &me = per[static_cast<size_t>(i)];
            me.lat_us.reserve(1 << 16);
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_connection_timeout(5, 0);
            // A connection left waiting in the server's queue waits for its
            // turn; that wait is part of the figure.
            cli.set_read_timeout(15, 0);
            cli.set_write_timeout(15, 0);
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            // Connections open one millisecond apart, the last of 256 at 255 ms, so they do not
            // all reach the listen queue together.
            std::this_thread::sleep_until(t_start + std::chrono::milliseconds(i));
            bool open = false;
            for (;;) {
                auto t0 = Clock::now();
                if (t0.time_since_epoch().count() >= end_at.load())
                    break;
                auto res = cli.Post(pq, body, "application/json");
                auto t1 = Clock::now();
                bool ok = res && res->status == 200 && answer_ok(res->body);
                // Until its first good answer a connection only counts retries. The 21st failure
                // ends the thread with one error, and the connection then shows up as idle.
                if (!open) {
                    if (ok) {
                        open = true;
                        opened.fetch_add(1);
                    } else if (++me.open_retries > 20) {
                        ++me.errors;
                        break;
                    }
                } else if (t0.time_since_epoch().count() >= measure_at.load()) {
                    if (ok)
                        me.lat_us.push_back(us(t1 - t0));
                    else
                        ++me.errors;
                    // A request begun in the window but answered after it gives a latency sample,
                    // not an answer for the rate: from 990 to 1020 ms of a 1000 ms run is 30 ms in
                    // the percentiles only.
                    if (ok && t1.time_since_epoch().count() < end_at.load())
                        ++me.in_window;
                }
                if (!res) // do not spin on a dead server
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The client closes its connection here.
        });
    }
    while (ready.load() < conns)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t_start = Clock::now();
    go.store(true, std::memory_order_release);
    auto open_deadline = t_start + std::chrono::seconds(30);
    // Connections that never open delay the run by up to 30 s; the window then starts with those
    // that did.
    while (opened.load() < conns && Clock::now() < open_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto t_measure = Clock::now() + std::chrono::milliseconds(warmup_ms);
    measure_at.store(t_measure.time_since_epoch().count());
    end_at.store((t_measure + std::chrono::milliseconds(run_ms)).time_since_epoch().count());
    // This thread is free during the window, so it reads the server's processor time at both ends
    // while the others keep up the load.
    if (into.server > 0) {
        std::this_thread::sleep_until(t_measure);
        const double c0 = pid_cpu_total(into.server);
        std::this_thread::sleep_until(t_measure + std::chrono::milliseconds(run_ms));
        into.server_cpu_s += pid_cpu_total(into.server) - c0;
    }
    for (auto &t : threads)
        t.join();

    int idle = 0;
    for (auto &p : per) {
        into.lat_us.insert(into.lat_us.end(), p.lat_us.begin(), p.lat_us.end());
        into.answers += p.in_window;
        into.errors += p.errors;
        into.open_retries += p.open_retries;
        if (p.in_window == 0)
            ++idle;
    }
    // The other figures add up over the windows; idle keeps the worst single window.
    into.idle = std::max(into.idle, idle);
    into.run_ms += run_ms;
}

double idle_cpu_rate(pid_t pid, int ms) {
    const double c0 = pid_cpu_total(pid);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Divides by the time that really passed, since a sleep can overrun: 0.6 processor seconds in
    // 3 s give 0.2. Several busy threads can push it above 1.
    return (pid_cpu_total(pid) - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
}

void print_cpu_per_answer(const Samples &ours, const Samples &bare, double background, double target) {
    if (ours.answers == 0 || bare.answers == 0)
        return;
    const double window_s = ours.run_ms / 1000.0;
    // With 2.4 s used in 3 s of windows, a background of 0.2 and 30000 answers, this is (2.4 -
    // 0.6) s / 30000 = 60 us, against 80 us in with_us.
    const double ours_us = (ours.server_cpu_s - background * window_s) * 1e6 / static_cast<double>(ours.answers);
    const double with_us = ours.server_cpu_s * 1e6 / static_cast<double>(ours.answers);
    const double bare_us = bare.server_cpu_s * 1e6 / static_cast<double>(bare.answers);
    // A zero bare time, or a background larger than the measured time, leaves a ratio of 0 or
    // less, which is printed as MISSED.
    const double r = bare_us > 0 ? ours_us / bare_us : 0;
    printf("      processor time an answer: vidcore %.1f us (%.1f with its picture's work, %.2f cpu-s/s "
           "without requests), bare %.1f us: %.2f <= %.2f %s (the answers' own work)\n",
           ours_us, with_us, background, bare_us, r, target, r > 0 && r <= target ? "met" : "MISSED");
}

// Takes s by reference and leaves lat_us reordered. Without samples or run time the figures stay
// 0.
RunResult summarize(Samples &s) {
    RunResult r;
    r.rps = s.run_ms > 0 ? static_cast<double>(s.answers) * 1000.0 / s.run_ms : 0;
    if (!s.lat_us.empty())
        r.max_us = *std::max_element(s.lat_us.begin(), s.lat_us.end());
    r.p50_us = load_percentile(s.lat_us, 0.50);
    r.p99_us = load_percentile(s.lat_us, 0.99);
    return r;
}

} // namespace bench
