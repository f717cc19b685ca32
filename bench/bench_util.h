// What the benchmark programs share: processor time, the middle of a set of
// runs, peer programs started by argument vector and waited for by pid, and
// HTTP request/answer load against a bare server answering recorded replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct es_data_packet; // media/media.h
struct AVCodecParameters;

namespace bench {

// Processor seconds of this process (all threads) so far.
double process_cpu();
// Processor seconds of another process (all its threads so far), from the
// scheduler's nanosecond counts; 0 when it is gone.
double pid_cpu(pid_t pid);
// The processor time (user + system) of a running process, the threads
// that ended included (10 ms steps); 0 when it cannot be read.
double pid_cpu_total(pid_t pid);
// The same for that process's threads of one name (0: none).
double pid_thread_cpu(pid_t pid, const std::string &thread_name);
// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v);
// The value at quantile q (0..1) by nearest rank; 0 for none.
double percentile(std::vector<double> v, double q);
// Whether the command line asks for the row `name`: every row when it
// names none, else only the rows it names.
bool row_wanted(int argc, char **argv, const char *name);
// Starts a program (argument vector, no shell) with this process's standard
// streams; its pid, or -1.
pid_t spawn(const std::vector<std::string> &argv);
// Waits for a child started by spawn, at most timeout_s seconds (0: no
// limit; one that runs longer is killed): its processor time (user +
// system), or -1 when it failed, was killed or was not ours.
double wait_cpu(pid_t pid, int timeout_s = 0);

// One audio or video packet of a clip, as the encoders hand it on: type
// (ES_TYPE_H264, ES_TYPE_H264_KEY or ES_TYPE_AAC), pts in microseconds from
// 1 s (never 0), and, when read with split_parameter_sets, a key frame's
// parameter sets apart from its picture (delimiters dropped).
struct Packet {
    int type;
    int64_t pts_us;
    std::vector<uint8_t> ps, data;
};

// A fresh copy of the rootfs template `from` in a new directory under /tmp
// (named after `name`), made the file-system root of this process and of
// the programs it starts; "" when it cannot be made (said on stderr).
std::string use_rootfs_copy(const std::string &from, const char *name);

// The clip's packets in file order and its megabits; false when it cannot
// be read or holds none.
bool read_packets(const std::string &file, std::vector<Packet> *out, double *mbit, bool split_parameter_sets = false);

// ---- request/answer load over HTTP -------------------------------------------

// The most connections a row of the API benchmarks opens.
constexpr int kMaxLoadConnections = 256;

// A cpp-httplib server with nothing behind it but fixed answers (recorded
// from vidcore), with vidcore's limits (body size, time-outs, keep-alive)
// and the library's own worker pool: by default as large as the largest
// row's connections, since a connection holds its worker from its first
// request to its close; `workers` 0 is the library's default pool.
//
// It runs in a child process, as vidcore runs in its own: the clients here
// and a server in this process would switch between threads of one address
// space, which costs less than a switch to another process and flatters the
// server. Start it while this process has no other threads (fork).
class BareServer {
  public:
    // route -> (option, answer)
    using Answers = std::map<std::string, std::pair<std::string, std::string>>;
    explicit BareServer(Answers answers, size_t workers = kMaxLoadConnections + 8);
    BareServer(const BareServer &) = delete;
    BareServer &operator=(const BareServer &) = delete;
    ~BareServer();
    // The bound loopback port, or -1.
    int start();
    // The serving process, -1 before start().
    pid_t pid() const { return pid_; }

  private:
    [[noreturn]] void serve(int port_fd);

    Answers answers_;
    size_t workers_;
    pid_t pid_ = -1;
};

// What the runs of one server in one row collected.
struct Samples {
    std::vector<double> lat_us;
    size_t answers = 0;      // in the measured windows
    int run_ms = 0;          // the windows' length together
    size_t errors = 0;       // no answer, not 200, or an answer `answer_ok` refused
    int idle = 0;            // most connections that got no answer in one window
    size_t open_retries = 0; // failed first requests while the connections were opened
    pid_t server = -1;       // set by the caller: the serving process whose time is taken
    double server_cpu_s = 0; // that process's processor time in the measured windows
};

struct RunResult {
    double rps = 0;
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

// `conns` threads, each with one persistent keep-alive connection, POST the
// body back to back. The connections are opened first, 1 ms apart: the
// library listens with a backlog of 5 (vidcore deepens its own), and a burst
// of connects overflows it and waits out SYN retries of a second and more.
// Once all are open and kept busy, `warmup_ms` of warm-up and then the
// measured window of `run_ms` follow. Requests/s counts the answers that
// arrive in the window. The latencies are those of every answer that
// arrives from the window's start on, each timed from when its request was
// sent: a connection left waiting in the server's queue shows up with its
// whole wait (in max, and as idle) instead of vanishing. An answer counts
// when it is a 200 whose body `answer_ok` accepts. With `into.server` set,
// that process's processor time over the measured window is added to
// `into.server_cpu_s` (pid_cpu_total: a thread that ends in the window
// keeps its share).
void drive(int port, const std::string &path_query, const std::string &body, int conns, int warmup_ms, int run_ms,
           const std::function<bool(const std::string &body)> &answer_ok, Samples &into);
RunResult summarize(Samples &s);
// A server process's processor time a second over `ms` without requests:
// vidcore's own threads (the picture's drawing, measuring and encoding).
double idle_cpu_rate(pid_t pid, int ms);
// Prints the row's processor time an answer, vidcore's (`ours`, its time
// less `background` cpu-s/s over its windows) against the bare server's
// (`bare`): the answers' own work on either side, at most `target` times
// the bare server's. Nothing when either side has no answers.
void print_cpu_per_answer(const Samples &ours, const Samples &bare, double background, double target);

// Makes the clip several benchmarks feed their outputs: H.264 1280x720
// 30 fps at 4 Mbit/s (x264 veryfast, a moving test picture, no B-frames, a
// key frame every second) and AAC 48 kHz stereo at 128 kbit/s, `seconds`
// long, as MPEG-TS; false (said on stderr) when ffmpeg could not.
bool make_4mbit_clip(const std::string &path, int seconds);

// Hands the packets (read with split_parameter_sets) to feed as the frame
// distributor hands them on: encoder channel 0, 1280x720 30 fps, AAC 48 kHz
// stereo, each at its pts on the monotonic clock (the first at once),
// every pts moved by shift_us. Returns when the last has been handed on,
// or at once when *stop (if given) turns true.
void feed_at_pace(const std::vector<Packet> &packets, int (*feed)(es_data_packet *), int64_t shift_us = 0,
                  const std::atomic<bool> *stop = nullptr);
// An AAC LC stream of 48 kHz stereo in 1024-sample frames, as the clips
// and the encoders give it (no extradata).
void set_aac_stereo_48k(AVCodecParameters *par);
// The span of the packets' pts plus one frame interval: the shift that
// makes a second pass continue the first.
int64_t packets_span_us(const std::vector<Packet> &packets);

} // namespace bench
