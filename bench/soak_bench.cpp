// The programs that run for days: lcdpanel, touchdeck and joypanel, each
// against the real vidcore as scripts/run starts them (scripts/lib/
// start-device on a working root of its own, the program on its product's
// Xvfb), side by side, each device in a private network namespace of its
// own (the programs' /osd ports are fixed). Each runs first on its home
// page with its timers running and nothing touched, then through a tour of
// its pages by its own input, in a loop: touchdeck by the keys vidcore
// hands on to its /osd route, joypanel by keypad frames on its keypad line
// (whose far end reads the program's command frames, as the keypad does),
// lcdpanel by the notifications vidcore posts to its /osd route (its pages
// answer touches alone, which nothing outside the program can give on an
// Xvfb; ui_bench's window rows tour them in the program's own process).
//
// Every 30 s it samples each process's resident memory and its anonymous
// memory (the heap: every malloc arena and large block), and for vidcore its
// rings (anonymous blocks of 10 MB and more that are no malloc arena's part
// in use), whose pages are taken as the writers first
// reach them: minutes at the host's stream rates, so that vidcore grows
// until each ring its outputs write has gone round once. After a warm-up
// (the first minutes: start-up and the first pages of the rings) it prints
// the growth per hour of each program's heap and of vidcore's beside its
// rings, from a least-squares line through the high-water of each phase's
// samples (the most each has held since its start, so that memory given
// back and taken again is no growth), against a target of under 1 MB an
// hour (the resident sizes beside them); and
// vidcore's memory once its rings are full, the figure a long run settles
// at.
//
//     build/bench/soak_bench [--minutes M] [--warmup W] [--build DIR] [lcdpanel] [touchdeck] [joypanel]
//
// M (default 45; a figure needs 20 and more) is each program's whole run,
// W (default 20: the encoder-decoder box's rings are first filled in some
// 17 minutes, and its stores beside them, the stream muxers' pools among
// them, take their most in about as long) the warm-up; the home phase and
// the tour share what is left. The three run side by side unless the command names fewer. DIR is
// the build tree whose programs run (this one's by default).
#include "bench_util.h"
#include "netns.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSampleSeconds = 30;
// The device's web service port in each private namespace (the API is on
// it + 8888); nothing else listens there.
constexpr int kWebPort = 18080;
constexpr double kTargetMbPerHour = 1.0;
// A ring is an anonymous block of at least this size: larger than a
// thread's stack (8 MB), which the kernel may join to a block beside it.
constexpr long kRingMinKb = 10 * 1024;

struct Program {
    const char *name;
    int product;
    int osd_port; // 0: none (input by keypad frames)
    int workmode; // the work mode the root starts in
};

// The keyboard starts its screen with its video output, in the decoder
// work mode alone.
const Program kPrograms[] = {
    {"lcdpanel", 0, 9460, 0},
    {"touchdeck", 33, 9458, 0},
    {"joypanel", 13, 0, 1},
};

struct Memory {
    long rss_kb = -1;
    long anon_kb = -1;
    long ring_rss_kb = 0;  // vidcore: resident pages of its rings
    long ring_size_kb = 0; // and their whole size
};

long status_kb(const std::string &text, const char *key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : atol(text.c_str() + at + strlen(key));
}

// The rings of /proc/PID/smaps: anonymous read-write blocks of kRingMinKb
// and more that are no malloc arena (a thread's arena starts on a 64 MB
// boundary, its reserve after it). A ring the kernel joined to a thread's
// stack beside it counts with that stack.
void read_rings(pid_t pid, Memory &m) {
    struct Map {
        unsigned long from = 0, to = 0;
        std::string perms, path;
        long rss_kb = 0;
    };
    std::vector<Map> maps;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long a = 0, b = 0;
        char perms[8] = {};
        if (line.find("Rss:") == 0) {
            if (!maps.empty())
                maps.back().rss_kb = atol(line.c_str() + 4);
        } else if (sscanf(line.c_str(), "%lx-%lx %7s", &a, &b, perms) == 3) {
            Map mp;
            mp.from = a;
            mp.to = b;
            mp.perms = perms;
            std::istringstream fields(line);
            std::string f;
            for (int i = 0; i < 6 && fields >> f; ++i)
                if (i == 5)
                    mp.path = f;
            maps.push_back(mp);
        }
    }
    for (const Map &mp : maps) {
        const long size_kb = long((mp.to - mp.from) / 1024);
        if (!mp.path.empty() || mp.perms.compare(0, 2, "rw") != 0 || size_kb < kRingMinKb)
            continue;
        constexpr unsigned long kArenaAlign = 64ul << 20;
        if (mp.from % kArenaAlign == 0)
            continue;
        m.ring_rss_kb += mp.rss_kb;
        m.ring_size_kb += size_kb;
    }
}

Memory sample(pid_t pid, bool rings) {
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::stringstream text;
    text << in.rdbuf();
    m.rss_kb = status_kb(text.str(), "VmRSS:");
    m.anon_kb = status_kb(text.str(), "RssAnon:");
    if (rings && m.rss_kb >= 0)
        read_rings(pid, m);
    return m;
}

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(in, s);
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    char state = 0;
    int ppid = -1;
    return sscanf(s.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? ppid : -1;
}

// The process named `comm` among the descendants of `top`; -1 for none.
pid_t descendant(pid_t top, const std::string &comm) {
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(atoi(n.c_str()));
        if (comm_of(pid) != comm)
            continue;
        for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
            if (p == top)
                return pid;
    }
    return -1;
}

struct Sample {
    double t_s;
    Memory program, vidcore;
};

// Growth in MB an hour of what a process has held: the slope of the
// least-squares line through (t, high-water) for the samples whose t lies in
// [from, to), the high-water the most value(sample) has been at any sample
// since the run began. A leak raises it as fast as it raises the memory
// itself; memory given back and taken again (malloc giving a freed top of
// its heap back to the system, a page's pictures dropped and made again)
// does not, however the samples fall on those swings.
template <typename Value>
double growth_mb_per_hour(const std::vector<Sample> &samples, double from, double to, Value value) {
    double n = 0, st = 0, sv = 0, stt = 0, stv = 0, high = -std::numeric_limits<double>::infinity();
    for (const Sample &s : samples) {
        high = std::max(high, double(value(s)));
        if (s.t_s < from || s.t_s >= to)
            continue;
        const double v = high / 1024.0;
        n += 1;
        st += s.t_s;
        sv += v;
        stt += s.t_s * s.t_s;
        stv += s.t_s * v;
    }
    const double d = n * stt - st * st;
    return n < 3 || d == 0 ? 0 : (n * stv - st * sv) / d * 3600.0;
}

bool post(int port, const std::string &path, const std::string &body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(10, 0);
    auto res = cli.Post(path.c_str(), body, "application/json");
    return res && res->status == 200;
}

bool osd_key(int port, int key) {
    return post(port, "/osd?option=setinfo",
                "{\"group\":\"osd\",\"opt\":\"set_key\",\"data\":{\"key\":" + std::to_string(key) + "}}");
}

// One step of a program's tour, by its own input; false when the input
// did not reach it.
using Step = bool (*)(const Program &p, const std::string &root, const std::string &build);

bool keypad(const std::string &root, const std::string &build, const std::vector<std::string> &bytes) {
    std::vector<std::string> argv = {build + "/tests/ui/keypad-peer", "--root", root, "send"};
    argv.insert(argv.end(), bytes.begin(), bytes.end());
    return bench::wait_cpu(bench::spawn(argv), 20) >= 0;
}

// touchdeck from its record screen: the menu and its rows, the file list,
// the info panel, home again; no key that records, deletes or sets.
const int kTouchdeckKeys[] = {580, 108, 108, 108, 103, 103, 103, 158, 593, 108, 103, 158, 358, 358, 172};
// joypanel: the main menu, down the rows of its pages and into two of them,
// out by the menu key (a rocker step: FF 02 00 dir 01 00 and back).
const std::vector<std::vector<std::string>> kJoypanelFrames[] = {
    {{"FF", "01", "04", "01", "00", "00"}, {"FF", "01", "04", "00", "00", "00"}},
    {{"FF", "02", "00", "04", "01", "00"}, {"FF", "02", "00", "00", "00", "00"}},
    {{"FF", "02", "00", "04", "01", "00"}, {"FF", "02", "00", "00", "00", "00"}},
    {{"FF", "04", "00", "01", "00", "00"}, {"FF", "04", "00", "00", "00", "00"}},
    {{"FF", "01", "04", "01", "00", "00"}, {"FF", "01", "04", "00", "00", "00"}},
    {{"FF", "02", "00", "03", "01", "00"}, {"FF", "02", "00", "00", "00", "00"}},
    {{"FF", "04", "00", "01", "00", "00"}, {"FF", "04", "00", "00", "00", "00"}},
    {{"FF", "01", "04", "01", "00", "00"}, {"FF", "01", "04", "00", "00", "00"}},
    {{"FF", "02", "00", "03", "01", "00"}, {"FF", "02", "00", "00", "00", "00"}},
    {{"FF", "01", "04", "01", "00", "00"}, {"FF", "01", "04", "00", "00", "00"}},
};

// The i-th input of the tour.
bool tour_step(const Program &p, const std::string &root, const std::string &build, size_t i) {
    if (!strcmp(p.name, "touchdeck"))
        return osd_key(p.osd_port, kTouchdeckKeys[i % (sizeof kTouchdeckKeys / sizeof kTouchdeckKeys[0])]);
    if (!strcmp(p.name, "joypanel")) {
        for (const auto &frame : kJoypanelFrames[i % (sizeof kJoypanelFrames / sizeof kJoypanelFrames[0])])
            if (!keypad(root, build, frame))
                return false;
        return true;
    }
    // lcdpanel: the volume overlay up and down, the temperature warning on
    // and off, as vidcore posts them.
    static const char *const notes[] = {
        R"({"group":"osd","opt":"Volume_show","data":{"Volume_show_time":3,"volume":40}})",
        R"({"group":"osd","opt":"set_temp_warning","data":{"status":1}})",
        R"({"group":"osd","opt":"set_temp_warning","data":{"status":0}})",
    };
    return post(p.osd_port, "/osd?option=setinfo", notes[i % 3]);
}

struct Options {
    int minutes = 45;
    int warmup = 20;
    std::string build;
};

// The whole run of one program in this (forked) process; prints its rows
// on `out` as one block. 0, or 1 when the device did not come up.
int soak(const Program &p, const Options &o, FILE *out) {
    std::string why;
    if (!e2e::enter_private_network(&why)) {
        fprintf(out, "%-10s no private network namespace: %s\n", p.name, why.c_str());
        return 1;
    }
    const std::string root = "/tmp/soak-" + std::string(p.name) + "-" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    // start-device keeps the settings a root holds: the work mode is set
    // there before it starts, as a user's earlier change would be.
    const std::string config = root + "/mnt/appsconfig/config";
    std::filesystem::create_directories(config);
    {
        std::ifstream in(std::string(SOAK_ROOTFS) + "/mnt/appsconfig/config/product_setup.json");
        nlohmann::ordered_json setup = nlohmann::ordered_json::parse(in, nullptr, false);
        if (!setup.is_object()) {
            fprintf(out, "%-10s the factory product_setup.json cannot be read\n", p.name);
            return 1;
        }
        setup["workmode_id"] = p.workmode;
        std::ofstream(config + "/product_setup.json") << setup.dump(4) << "\n";
    }
    setenv("VIDCORE_RUN_ROOT", root.c_str(), 1);
    setenv("VIDCORE_BUILD_DIR", o.build.c_str(), 1);
    const std::string log = root + ".log";
    std::vector<std::string> argv = {SOAK_START_DEVICE};
    if (p.product)
        argv.insert(argv.end(), {"--product", std::to_string(p.product)});
    argv.insert(argv.end(), {"--ui", p.name, "--http-port", std::to_string(kWebPort)});
    // The device's output goes to a log beside the root (and the samples to
    // <root>.samples).
    auto spawn_to = [](const std::vector<std::string> &args, const std::string &path) {
        const int saved = dup(1), saved_err = dup(2);
        FILE *logf = fopen(path.c_str(), "a");
        if (logf) {
            dup2(fileno(logf), 1);
            dup2(fileno(logf), 2);
        }
        const pid_t pid = bench::spawn(args);
        dup2(saved, 1);
        dup2(saved_err, 2);
        close(saved);
        close(saved_err);
        if (logf)
            fclose(logf);
        return pid;
    };
    auto start = [&] { return spawn_to(argv, log); };
    pid_t dev = -1, prog = -1, vc = -1, controller = -1;
    auto stop = [&] {
        if (controller > 0) {
            kill(controller, SIGTERM);
            bench::wait_cpu(controller, 10);
        }
        controller = -1;
        if (dev > 0) {
            kill(dev, SIGTERM);
            bench::wait_cpu(dev, 60);
        }
        dev = -1;
    };
    // False once start-device has ended (it is reaped then).
    auto alive = [&] {
        int st = 0;
        if (dev > 0 && waitpid(dev, &st, WNOHANG) == dev)
            dev = -1;
        return dev > 0;
    };
    // A second start when the first did not come up (an Xvfb that failed
    // to compile its keymap beside another one starting).
    for (int attempt = 0; attempt < 2 && prog < 0; ++attempt) {
        if (attempt > 0)
            stop();
        dev = start();
        if (dev < 0) {
            fprintf(out, "%-10s start-device did not start\n", p.name);
            return 1;
        }
        vc = prog = -1;
        for (int i = 0; i < 240 && (prog < 0 || vc < 0) && alive(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (vc < 0)
                vc = descendant(dev, "vidcore");
            if (vc > 0 && prog < 0)
                prog = descendant(vc, p.name);
        }
    }
    if (prog < 0 || vc < 0) {
        fprintf(out, "%-10s the device or its program did not come up (log %s)\n", p.name, log.c_str());
        stop();
        std::filesystem::remove_all(root);
        return 1;
    }

    // The keyboard's keypad controller reads the program's command frames
    // (its lights, tap sounds) as they come.
    if (!p.osd_port)
        controller = spawn_to({o.build + "/tests/ui/keypad-peer", "--root", root, "watch"}, "/dev/null");

    const double warm = o.warmup * 60.0, total = o.minutes * 60.0, tour_from = warm + (total - warm) / 2;
    // The tour's first round builds what its pages keep for good: its own
    // warm-up.
    const double tour_measured = tour_from + 60.0;
    std::vector<Sample> samples;
    const auto t0 = std::chrono::steady_clock::now();
    auto now_s = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    size_t step = 0, missed = 0;
    bool gone = false;
    for (int k = 0; now_s() < total + 1; ++k) {
        const double at = k * double(kSampleSeconds);
        while (now_s() < at) {
            if (now_s() >= tour_from) {
                if (!tour_step(p, root, o.build, step++))
                    ++missed;
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        Sample s{now_s(), sample(prog, false), sample(vc, true)};
        if (s.program.rss_kb < 0 || s.vidcore.rss_kb < 0) {
            gone = true;
            break;
        }
        samples.push_back(s);
        // Every sample beside the device's log, for a closer look.
        if (FILE *f = fopen((root + ".samples").c_str(), "a")) {
            fprintf(f, "%.0f s: %s RSS %ld kB heap %ld kB; vidcore RSS %ld kB heap %ld kB rings %ld of %ld kB\n", s.t_s,
                    p.name, s.program.rss_kb, s.program.anon_kb, s.vidcore.rss_kb, s.vidcore.anon_kb,
                    s.vidcore.ring_rss_kb, s.vidcore.ring_size_kb);
            fclose(f);
        }
    }
    stop();
    std::filesystem::remove_all(root);
    if (gone || samples.size() < 4) {
        fprintf(out, "%-10s the program or vidcore ended during the run\n", p.name);
        return 1;
    }

    auto rss = [](const Memory &m) { return double(m.rss_kb); };
    auto anon = [](const Memory &m) { return double(m.anon_kb); };
    auto beside = [](const Memory &m) { return double(m.rss_kb - m.ring_rss_kb); };
    auto beside_anon = [](const Memory &m) { return double(m.anon_kb - m.ring_rss_kb); };
    struct Phase {
        const char *name;
        double from, to;
    } phases[] = {{"home", warm, tour_from}, {"tour", tour_measured, total + 1}};
    const Sample &first = samples.front(), &last = samples.back();
    bool ok = true;
    double ring_growth = 0;
    // A program's or vidcore's heap is what a leak grows; the resident size
    // is printed beside it, though pages of files (libraries, fonts) come
    // and go with the machine's other users.
    for (const Phase &ph : phases) {
        const double g = growth_mb_per_hour(samples, ph.from, ph.to, [&](const Sample &s) { return rss(s.program); });
        const double h = growth_mb_per_hour(samples, ph.from, ph.to, [&](const Sample &s) { return anon(s.program); });
        const double vg = growth_mb_per_hour(samples, ph.from, ph.to, [&](const Sample &s) { return beside(s.vidcore); });
        const double vh =
            growth_mb_per_hour(samples, ph.from, ph.to, [&](const Sample &s) { return beside_anon(s.vidcore); });
        ring_growth = growth_mb_per_hour(samples, ph.from, ph.to,
                                         [&](const Sample &s) { return double(s.vidcore.ring_rss_kb); });
        const bool pass = h < kTargetMbPerHour && vh < kTargetMbPerHour;
        ok = ok && pass;
        fprintf(out,
                "%-10s %-4s %3.0f-%2.0f min, high-water growth: %s heap %+6.2f MB/h (RSS %+6.2f); vidcore beside its "
                "rings heap %+6.2f MB/h (RSS %+6.2f), its rings %+6.1f MB/h; target: each heap under %.0f MB/h: %s\n",
                p.name, ph.name, ph.from / 60, std::min(ph.to, last.t_s) / 60, p.name, h, g, vh, vg, ring_growth,
                kTargetMbPerHour, pass ? "ok" : "OVER");
    }
    fprintf(out, "%-10s memory: %s %.1f -> %.1f MB (heap %.1f -> %.1f); vidcore %.1f -> %.1f MB, its rings %.1f of %.1f MB taken\n",
            p.name, p.name, first.program.rss_kb / 1024.0, last.program.rss_kb / 1024.0, first.program.anon_kb / 1024.0,
            last.program.anon_kb / 1024.0, first.vidcore.rss_kb / 1024.0, last.vidcore.rss_kb / 1024.0,
            last.vidcore.ring_rss_kb / 1024.0, last.vidcore.ring_size_kb / 1024.0);
    const double beside_mb = (last.vidcore.rss_kb - last.vidcore.ring_rss_kb) / 1024.0;
    const double taken_mb = last.vidcore.ring_rss_kb / 1024.0, reserved_mb = last.vidcore.ring_size_kb / 1024.0;
    // A ring no running output writes is never taken: vidcore settles once
    // the rings its outputs write have each gone round.
    if (ring_growth < kTargetMbPerHour)
        fprintf(out,
                "%-10s vidcore (product %d) once its rings are full: %.0f MB (%.0f MB beside them, rings %.0f MB; "
                "%.0f MB more are kept for outputs that did not run)\n",
                p.name, p.product, beside_mb + taken_mb, beside_mb, taken_mb, reserved_mb - taken_mb);
    else
        fprintf(out,
                "%-10s vidcore (product %d): its rings still filling at the end, %.0f of %.0f MB taken: %.0f MB now, "
                "at most %.0f MB once all are full (a longer run settles it)\n",
                p.name, p.product, taken_mb, reserved_mb, beside_mb + taken_mb, beside_mb + reserved_mb);
    if (missed)
        fprintf(out, "%-10s %zu of %zu inputs of the tour were not taken\n", p.name, missed, step);
    return ok ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    o.build = SOAK_BUILD_DIR;
    std::vector<const Program *> chosen;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--minutes") && i + 1 < argc)
            o.minutes = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--warmup") && i + 1 < argc)
            o.warmup = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--build") && i + 1 < argc)
            o.build = argv[++i];
        else {
            const Program *found = nullptr;
            for (const Program &p : kPrograms)
                if (!strcmp(argv[i], p.name))
                    found = &p;
            if (!found) {
                fprintf(stderr, "usage: soak_bench [--minutes M] [--warmup W] [--build DIR] [lcdpanel] [touchdeck] [joypanel]\n");
                return 2;
            }
            chosen.push_back(found);
        }
    }
    if (o.minutes < 4 || o.warmup < 1 || o.warmup * 2 >= o.minutes) {
        fprintf(stderr, "soak_bench: a run takes 4 minutes or more, its warm-up at least 1 and less than half\n");
        return 2;
    }
    if (o.minutes < 20)
        printf("soak: a run of %d min checks the bench alone; its figures need 20 min and more\n", o.minutes);
    if (chosen.empty())
        for (const Program &p : kPrograms)
            chosen.push_back(&p);
    printf("soak: %d min for each program, side by side, a sample every %d s; warm-up: the first %d min (start-up, "
           "vidcore's rings first taken) left out; then the home page untouched, then the tour (its first minute "
           "left out)\n",
           o.minutes, kSampleSeconds, o.warmup);
    fflush(stdout);
    struct Run {
        pid_t pid;
        FILE *from;
    };
    std::vector<Run> runs;
    for (const Program *p : chosen) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        const size_t nth = runs.size();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            FILE *out = fdopen(fds[1], "w");
            // Each Xvfb compiles its keymap as it starts, and two at once may
            // fail it: the devices start 20 s apart.
            std::this_thread::sleep_for(std::chrono::seconds(20 * nth));
            const int rc = soak(*p, o, out);
            fclose(out);
            _exit(rc);
        }
        close(fds[1]);
        runs.push_back({pid, fdopen(fds[0], "r")});
    }
    int worst = 0;
    for (Run &r : runs) {
        char line[1024];
        while (fgets(line, sizeof line, r.from))
            fputs(line, stdout);
        fclose(r.from);
        int st = 0;
        waitpid(r.pid, &st, 0);
        const int rc = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
        worst = std::max(worst, rc);
    }
    return worst;
}
