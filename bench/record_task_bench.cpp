// Record tasks, two sets of rows.
//
// Closing a file on a storage that already holds 10,000 file records, as
// the record module does it (under the record document's mutex the record
// goes in front and the storage's records are copied; the storage's
// config.json is then saved from the copy with the mutex let go): the
// save's time and the time the mutex is held, each against one write plus
// fsync of the same bytes in the same folder.
//
// Start and stop through the record API: "set_task_enable" goes through
// message_handler in this process, as the HTTP route and the panels hand it
// over, while a thread feeds an encoded main stream at its own frame rate
// into the record module, as the encoder's distributor does. The stream is
// the factory main stream (H.264 1280x720, 30 fps, 4 Mbit/s, a key frame
// every 30 frames) with AAC 48 kHz stereo, made once with ffmpeg and looped.
//  - Start latency: from the request to the moment the first key frame is
//    in the file. "In the file" means a reader of the file sees the key
//    frame's last bytes (the watcher polls the file every millisecond for
//    the tail of every key frame of the stream; the MP4 muxer keeps a
//    picture's bytes as they are and only turns start codes into lengths).
//    It is not a wait for the medium: the recorder syncs at the close only.
//    The part from the key frame's hand-over to the record module to that
//    moment shows what the recorder holds back before it writes.
//    The requests fall at phases spread evenly over the key-frame interval,
//    from just after a key frame to just before the next one, so the worst
//    row includes the longest wait for a key frame there is.
//  - Stop to trailer: from the request to the moment the file is complete
//    (the watcher walks the MP4 boxes: the media data has its size and the
//    movie box ends the file), and to the request's answer (the file synced
//    and its record saved). ffprobe then reads every file back.
// The targets of these rows are ours: a start has its first key frame in
// the file within one key-frame interval plus one frame (the longest wait
// for a key frame plus the frame's own time), a stop has its trailer in the
// file within one key-frame interval; both hold for the worst repetition.
// The API refuses a start or a stop within 3 s of the one before, so every
// request waits for that; the storage is a folder in a temporary root on
// /tmp, so no privileges are needed.
#include "record_task_list_json.h"

#include "record_module.h"
#include "bench_util.h"
#include "fixture.h"
#include "framework.h"
#include "hostroot.h"
#include "media.h"
#include "message.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool spit(const std::string &host_path, const std::string &text) {
    int fd = open(host_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    close(fd);
    return ok;
}

int document_rows() {
    char tmpl[] = "/tmp/vcbenchXXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    fs_root_set(root);
    for (const char *d : {"/proc", "/mnt", "/mnt/sdcard", "/mnt/appslog"})
        make_dirs(d, 0755);
    spit(root + "/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n");
    static ProductConfig cfg;
    cfg.product_id = 13; // the record root is the mount point itself
    storage_set_product_config(&cfg);
    record_set_product_config(&cfg);
    DiskMoniterInit();

    constexpr int kRecords = 10000;
    RecordTaskListJson &doc = record_task_list_json();
    {
        StorageRecords e;
        e.tasks.push_back(default_record_task(0));
        for (int i = 0; i < kRecords; ++i) {
            RecordFile f;
            f.task_id = "sdcard_0";
            f.start_time = "2026-01-01 10:00:00";
            f.end_time = "2026-01-01 10:10:00";
            f.filename = "sdcard_0_" + std::to_string(i) + ".mp4";
            f.file_url = "/mnt/sdcard/" + f.filename;
            f.file_size = 600;
            f.duration = 600;
            f.case_num = 0;
            e.files.push_back(f);
        }
        std::lock_guard<std::mutex> lk(doc.mutex);
        doc.storages.push_back(std::move(e));
    }
    doc.save_record_task_json(0, true); // the document exists from here on

    std::vector<double> save_ms, hold_ms, peer_ms;
    const std::string path = fs_path(record_task_json_path(0));
    for (int round = 0; round < 15; ++round) {
        RecordFile f;
        f.task_id = "sdcard_0";
        f.filename = "closed_" + std::to_string(round) + ".mp4";
        const auto t_lock = Clock::now();
        Clock::time_point t_save;
        RecordDocumentSnapshot snap;
        {
            std::lock_guard<std::mutex> lk(doc.mutex);
            t_save = Clock::now();
            doc.add_file_by_storage_id(0, f, false);
            snap = doc.snapshot_record_task_json(0);
        }
        hold_ms.push_back(ms_since(t_lock));
        if (doc.write_record_task_json(snap) != 0)
            fprintf(stderr, "save failed\n");
        save_ms.push_back(ms_since(t_save));

        std::string bytes;
        read_file(path, &bytes);
        const auto t_peer = Clock::now();
        if (!spit(path + ".peer", bytes))
            fprintf(stderr, "peer write failed\n");
        peer_ms.push_back(ms_since(t_peer));
    }
    std::string bytes;
    read_file(path, &bytes);

    const double save = bench::median(save_ms), hold = bench::median(hold_ms), peer = bench::median(peer_ms);
    printf("record document with %d file records (%zu bytes), median of %zu closes\n", kRecords + 15, bytes.size(),
           save_ms.size());
    printf("%-34s %10s %10s %8s %s\n", "figure", "ms", "peer ms", "ratio", "target");
    printf("%-34s %10.2f %10.2f %8.2f %s\n", "save config.json", save, peer, peer > 0 ? save / peer : 0,
           "none set (figure to watch)");
    printf("%-34s %10.2f %10.2f %8.2f %s\n", "document mutex held", hold, peer, peer > 0 ? hold / peer : 0,
           "none set (figure to watch)");
    printf("peer: one write plus fsync of the same bytes in the same folder\n");

    // The start and stop rows load the storage afresh.
    {
        std::lock_guard<std::mutex> lk(doc.mutex);
        doc.storages.clear();
    }
    fs_root_set("");
    std::string cmd = "rm -rf " + root; // our own mkdtemp folder
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}

// ---- start and stop through the record API ---------------------------------

constexpr int kWidth = 1280, kHeight = 720, kFps = 30, kGop = 30;
constexpr int64_t kFrameUs = 1000000 / kFps;
constexpr int64_t kIntervalUs = kGop * kFrameUs; // the key-frame interval
constexpr int64_t kAacFrameUs = 1024 * 1000000LL / 48000;
constexpr int kRepetitions = 8;
constexpr size_t kTail = 32; // bytes of a key frame's end that identify it
// The API's guard against starts and stops in quick succession (3000 ms).
constexpr auto kGuard = std::chrono::milliseconds(3050);

// The stream as the encoders hand it over, one loop of it in time order.
struct Stream {
    std::vector<bench::Packet> packets;
    int64_t loop_us = 0;                // pts step from one loop to the next
    std::vector<int> key_of;            // packet -> key frame ordinal, -1 for others
    std::vector<std::string> key_tails; // key frame ordinal -> its last kTail bytes
};

bool make_stream(const std::string &dir, Stream *s) {
    const std::string src = dir + "/main.ts";
    std::string out;
    if (e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                              ":rate=" + std::to_string(kFps),
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264",
                          "-preset", "ultrafast", "-bf", "0", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "4M", "-g",
                          std::to_string(kGop), "-keyint_min", std::to_string(kGop), "-sc_threshold", "0", "-c:a",
                          "aac", "-ac", "2", "-b:a", "128k", "-f", "mpegts", "-y", src},
                         &out, {}, 300000) != 0) {
        fprintf(stderr, "ffmpeg could not make the main stream:\n%s\n", out.c_str());
        return false;
    }
    std::vector<bench::Packet> all;
    double mbit = 0;
    if (!bench::read_packets(src, &all, &mbit, true))
        return false;
    std::stable_sort(all.begin(), all.end(),
                     [](const bench::Packet &a, const bench::Packet &b) { return a.pts_us < b.pts_us; });
    int64_t v0 = -1, a0 = -1, vlast = 0;
    for (const bench::Packet &p : all) {
        if (p.type == ES_TYPE_AAC) {
            if (a0 < 0)
                a0 = p.pts_us;
        } else {
            if (v0 < 0)
                v0 = p.pts_us;
            vlast = p.pts_us;
        }
    }
    if (v0 < 0 || a0 < 0)
        return false;
    s->loop_us = vlast - v0 + kFrameUs;
    std::set<std::string> seen;
    for (bench::Packet &p : all) {
        // Audio that would run into the next loop's first frame goes: the
        // muxer refuses time stamps that go back.
        if (p.type == ES_TYPE_AAC && p.pts_us - a0 + kAacFrameUs > s->loop_us)
            continue;
        int key = -1;
        if (p.type == ES_TYPE_H264_KEY) {
            if (p.data.size() < kTail)
                return false;
            std::string tail(p.data.end() - kTail, p.data.end());
            if (!seen.insert(tail).second) {
                fprintf(stderr, "two key frames end alike: they cannot be told apart in the file\n");
                return false;
            }
            key = static_cast<int>(s->key_tails.size());
            s->key_tails.push_back(tail);
        }
        s->key_of.push_back(key);
        s->packets.push_back(std::move(p));
    }
    return !s->key_tails.empty();
}

// The encoder's side: the stream in real time, loop after loop, with the
// time each key frame was last handed over.
class Feeder {
  public:
    explicit Feeder(const Stream &s) : s_(s), fed_ns_(s.key_tails.size()) {
        for (auto &t : fed_ns_)
            t = 0;
        thread_ = std::thread([this] { run(); });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    // When the key frame of that ordinal was last handed over.
    Clock::time_point key_fed(int ordinal) const { return at(fed_ns_[ordinal].load()); }
    Clock::time_point last_key_fed() const { return at(last_key_ns_.load()); }
    bool started() const { return last_key_ns_.load() != 0; }

  private:
    static Clock::time_point at(int64_t ns) {
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    }
    void run() {
        const Clock::time_point start = Clock::now();
        const int64_t pts0 = s_.packets.front().pts_us;
        for (int64_t loop = 0; !stop_; ++loop) {
            for (size_t i = 0; i < s_.packets.size() && !stop_; ++i) {
                const bench::Packet &p = s_.packets[i];
                const int64_t pts = p.pts_us + loop * s_.loop_us;
                std::this_thread::sleep_until(start + std::chrono::microseconds(pts - pts0));
                es_data_packet e{};
                e.chn = 0;
                e.type = p.type;
                e.pts = pts;
                e.width = kWidth;
                e.height = kHeight;
                e.framerate = kFps;
                e.sample_rate = 48000;
                e.audio_channels = 2;
                e.data[0] = const_cast<uint8_t *>(p.data.data());
                e.len[0] = static_cast<int32_t>(p.data.size());
                if (!p.ps.empty()) {
                    e.data[2] = const_cast<uint8_t *>(p.ps.data());
                    e.len[2] = static_cast<int32_t>(p.ps.size());
                }
                Record_data_feed(&e);
                if (s_.key_of[i] >= 0) {
                    const int64_t now =
                        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                    fed_ns_[s_.key_of[i]] = now;
                    last_key_ns_ = now;
                }
            }
        }
    }

    const Stream &s_;
    std::vector<std::atomic<int64_t>> fed_ns_;
    std::atomic<int64_t> last_key_ns_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

uint64_t be32(const uint8_t *p) {
    return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
}

// A finished MP4 file: its top-level boxes run exactly to its end, the
// media data with its size (0 while recording: "to the end") and the movie
// box, which the trailer writes last, complete.
bool mp4_complete(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    const uint64_t end = static_cast<uint64_t>(st.st_size);
    uint64_t at = 0;
    bool mdat = false, moov = false;
    while (at + 8 <= end) {
        uint8_t h[16];
        if (pread(fd, h, sizeof h, static_cast<off_t>(at)) < 8)
            return false;
        uint64_t size = be32(h);
        if (size == 1) {
            if (at + 16 > end)
                return false;
            size = (be32(h + 8) << 32) | be32(h + 12);
        }
        if (size < 8)
            return false;
        mdat = mdat || memcmp(h + 4, "mdat", 4) == 0;
        moov = moov || memcmp(h + 4, "moov", 4) == 0;
        at += size;
    }
    return mdat && moov && at == end;
}

// Watches the record folder from before a request: the new recording's
// name, then the moment its file holds a key frame (the ordinal of the
// first one seen) or is complete.
class Watcher {
  public:
    enum class Wait { key_frame, complete };
    Watcher(const std::string &folder, Wait what, const Stream &s, const std::string &file = "")
        : folder_(folder), what_(what), s_(s), file_(file) {
        if (file_.empty())
            before_ = mp4_names();
        thread_ = std::thread([this] { run(); });
    }
    ~Watcher() { join(); }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    bool seen() const { return seen_; }
    Clock::time_point when() const { return when_; }
    int key_ordinal() const { return key_; }
    const std::string &file() const { return file_; }

  private:
    std::set<std::string> mp4_names() const {
        std::set<std::string> names;
        if (DIR *d = opendir(folder_.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mp4") == 0)
                    names.insert(n);
            }
            closedir(d);
        }
        return names;
    }
    void run() {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        int fd = -1;
        off_t scanned = 0;
        std::vector<char> buf;
        while (Clock::now() < deadline) {
            if (file_.empty()) {
                for (const std::string &n : mp4_names())
                    if (!before_.count(n))
                        file_ = folder_ + "/" + n;
            }
            if (fd < 0 && !file_.empty())
                fd = open(file_.c_str(), O_RDONLY);
            if (fd >= 0 && what_ == Wait::complete && mp4_complete(fd)) {
                when_ = Clock::now();
                seen_ = true;
                break;
            }
            struct stat st;
            if (fd >= 0 && what_ == Wait::key_frame && fstat(fd, &st) == 0 && st.st_size > scanned) {
                // The new bytes, with the end of the ones before: a tail may
                // straddle two reads.
                const off_t from = std::max<off_t>(0, scanned - static_cast<off_t>(kTail - 1));
                buf.resize(static_cast<size_t>(st.st_size - from));
                const ssize_t n = pread(fd, buf.data(), buf.size(), from);
                if (n > 0) {
                    scanned = from + n;
                    for (size_t k = 0; k < s_.key_tails.size() && key_ < 0; ++k)
                        if (memmem(buf.data(), static_cast<size_t>(n), s_.key_tails[k].data(), kTail))
                            key_ = static_cast<int>(k);
                    if (key_ >= 0) {
                        when_ = Clock::now();
                        seen_ = true;
                        break;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0)
            close(fd);
    }

    const std::string folder_;
    const Wait what_;
    const Stream &s_;
    std::string file_;
    std::set<std::string> before_;
    std::thread thread_;
    bool seen_ = false;
    Clock::time_point when_;
    int key_ = -1;
};

std::string reply_code(const Json &reply) { return reply.value("status", std::string("?")); }

// ffprobe reads the whole file and its first video packet is a key frame.
bool plays(const std::string &file) {
    std::string out;
    if (e2e::run_program({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of",
                          "csv=p=0", file},
                         &out, {}, 30000) != 0)
        return false;
    return !out.empty() && out[0] == 'K';
}

struct Figures {
    std::vector<double> start_ms, key_to_file_ms, stop_ms, stop_answer_ms;
    int unreadable = 0;
};

int start_stop_rows() {
    char tmpl[] = "/tmp/vcbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    std::string cmd = "cp -r " + std::string(VIDCORE_ROOTFS_DIR) + "/. " + root + "/";
    if (std::system(cmd.c_str()) != 0) {
        fprintf(stderr, "rootfs copy failed\n");
        return 1;
    }
    ipc_tag_set("_rtb" + std::to_string(getpid()));
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    fs_root_set(root);
    for (const char *d : {"/proc", "/mnt", "/mnt/sdcard"})
        make_dirs(d, 0755);
    spit(root + "/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n");

    int rc = 0;
    Stream stream;
    auto fw = std::make_unique<Framework>(root + "/mnt/appsconfig");
    DiskMoniterInit();
    StorageInfo info = storage_info_copy(0);
    storage_check_nas_connection(0, &info);
    storage_info_store(0, info);
    std::string index;
    if (!fw->ok() || storage_is_mounted(0) != 1 || Record_update_task_list(0, 1) != 0 ||
        !make_stream(root, &stream) || Record_init(*fw) != 0) {
        printf("\nstart and stop: not measured (no framework, storage, task or stream)\n");
        rc = 1;
    } else {
        index = record_tasks_copy().at(0).index;
        record_task_list_json().set_task_info_by_position(0, Json{{"record_format", 0}});
        // The media pipeline is up, as the API checks before a start.
        fw->video_module_ready = 1;
        fw->video_module_initialised = 1;
        fw->venc_created = 1;
        fw->input_status[0] = 1;
        fw->input_status[1] = 1;
    }
    const std::string folder = index.empty() ? "" : fs_path(record_case_dir(0));

    Figures fig;
    if (!index.empty()) {
        Feeder feeder(stream);
        while (!feeder.started())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto request = [&](int enable) {
            Json msg{{"target", {{"path", "record"}, {"group", "setinfo"}}},
                     {"group", "record"},
                     {"opt", "set_task_enable"},
                     {"data", {{"index", index}, {"enable", enable}}}};
            Json reply = Json::object();
            message_handler(*fw, msg.dump(), reply);
            return reply_code(reply);
        };
        Clock::time_point last_request = Clock::now() - kGuard;
        for (int rep = 0; rep < kRepetitions && rc == 0; ++rep) {
            std::this_thread::sleep_until(last_request + kGuard);
            // The request falls this far after a key frame.
            const auto phase = std::chrono::microseconds(kIntervalUs * rep / kRepetitions + 3000);
            Clock::time_point at = feeder.last_key_fed() + phase;
            while (at < Clock::now())
                at += std::chrono::microseconds(kIntervalUs);
            std::this_thread::sleep_until(at);

            Watcher first(folder, Watcher::Wait::key_frame, stream);
            const Clock::time_point t_start = Clock::now();
            const std::string started = request(1);
            last_request = t_start;
            first.join();
            if (started != "00000" || !first.seen()) {
                fprintf(stderr, "start %d: answer %s, key frame in the file: %s\n", rep, started.c_str(),
                        first.seen() ? "yes" : "no");
                rc = 1;
            } else {
                fig.start_ms.push_back(ms_between(t_start, first.when()));
                fig.key_to_file_ms.push_back(ms_between(feeder.key_fed(first.key_ordinal()), first.when()));
            }

            std::this_thread::sleep_until(last_request + kGuard);
            Watcher done(folder, Watcher::Wait::complete, stream, first.file());
            const Clock::time_point t_stop = Clock::now();
            const std::string stopped = request(0);
            const Clock::time_point t_answer = Clock::now();
            last_request = t_stop;
            done.join();
            if (stopped != "00000" || !done.seen()) {
                fprintf(stderr, "stop %d: answer %s, file complete: %s\n", rep, stopped.c_str(),
                        done.seen() ? "yes" : "no");
                rc = 1;
            } else {
                fig.stop_ms.push_back(ms_between(t_stop, done.when()));
                fig.stop_answer_ms.push_back(ms_between(t_stop, t_answer));
            }
            if (!first.file().empty() && !plays(first.file()))
                fig.unreadable++;
        }
    }
    if (Record_exit() != 0)
        fprintf(stderr, "a recorder was left open\n");
    Record_update_task_list(0, 0);
    fw.reset();

    if (!fig.start_ms.empty()) {
        const double interval_ms = kIntervalUs / 1000.0;
        auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
        char target_start[64], target_stop[64];
        snprintf(target_start, sizeof target_start, "<= %.3f (1 interval + 1 frame)",
                 1.0 + static_cast<double>(kFrameUs) / kIntervalUs);
        snprintf(target_stop, sizeof target_stop, "<= 1.000 (1 interval)");
        printf("\nstart and stop through \"set_task_enable\": H.264 %dx%d %d fps 4 Mbit/s, key frame every %.0f ms, "
               "AAC; MP4 on /tmp; %zu requests at phases spread over the interval\n",
               kWidth, kHeight, kFps, interval_ms, fig.start_ms.size());
        printf("%-34s %10s %10s %8s %8s %s\n", "figure", "median ms", "worst ms", "median", "worst",
               "target (worst, ours)");
        printf("%-34s %10.1f %10.1f %8.3f %8.3f %s\n", "start to first key frame in file", bench::median(fig.start_ms),
               worst(fig.start_ms), bench::median(fig.start_ms) / interval_ms, worst(fig.start_ms) / interval_ms,
               target_start);
        printf("%-34s %10.1f %10.1f %8.3f %8.3f %s\n", "  of which key frame fed to file",
               bench::median(fig.key_to_file_ms), worst(fig.key_to_file_ms),
               bench::median(fig.key_to_file_ms) / interval_ms, worst(fig.key_to_file_ms) / interval_ms,
               "(figure to watch)");
        if (!fig.stop_ms.empty()) {
            printf("%-34s %10.1f %10.1f %8.3f %8.3f %s\n", "stop to trailer in file", bench::median(fig.stop_ms),
                   worst(fig.stop_ms), bench::median(fig.stop_ms) / interval_ms, worst(fig.stop_ms) / interval_ms,
                   target_stop);
            printf("%-34s %10.1f %10.1f %8.3f %8.3f %s\n", "stop to answer (synced, recorded)",
                   bench::median(fig.stop_answer_ms), worst(fig.stop_answer_ms),
                   bench::median(fig.stop_answer_ms) / interval_ms, worst(fig.stop_answer_ms) / interval_ms,
                   "(figure to watch)");
        }
        printf("ratios: of the key-frame interval; files ffprobe could not read or that did not begin with a key "
               "frame: %d\n",
               fig.unreadable);
        if (fig.unreadable)
            rc = 1;
    }

    fs_root_set("");
    cmd = "rm -rf " + root; // our own mkdtemp folder
    return std::system(cmd.c_str()) == 0 ? rc : 1;
}

} // namespace

int main() {
    int rc = document_rows();
    return start_stop_rows() != 0 ? 1 : rc;
}
