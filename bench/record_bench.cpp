// Recording: the record module's processor time per recorded megabyte,
// the cost of its feed, and what its ring absorbs while a storage stalls.
//
// A 10 s stream (H.264 1920x1080 60 fps at 20 Mbit/s, a key frame every
// second, AAC 48 kHz stereo) is made once with ffmpeg and read into memory,
// each key frame's parameter sets apart as the encoders hand them over.
//  - Processor time: its packets are fed to Record_data_feed as fast as the
//    ring takes them, into 1, 2 and 3 recorders (MP4) on storages that are
//    folders on tmpfs, and the process's processor time from the first
//    packet until every file is closed is divided by the megabytes written.
//    The reference is ffmpeg -c copy of the same stream into an MP4 file on
//    the same tmpfs, per megabyte it wrote (its whole run, reading
//    included); that run also pays for its start-up and for demultiplexing
//    the file, which ours does not; the same ffmpeg run with -f null - is
//    taken too, and the difference per MB written, ffmpeg's MP4 muxing and
//    writing alone, is the reference of the same work (both printed).
//    A third reference is libavformat's MP4 muxer itself, driven in this
//    process from the same packets in memory (no start-up, no demultiplexing:
//    the same work as ours), writing a file on the same tmpfs with the stamps
//    the recorder gives it, once as a plain MP4 (ffmpeg's -f mp4) and once
//    with the recorder's fragmenting flags and flushes, its container; and
//    2 and 3 of those fragmented muxers fed every packet in turn, each into
//    a file on its own storage, the work of 2 and 3 recorders. One
//    recorder is also timed without its thumbnail (a key frame decoded and
//    scaled once per file), which the muxer has no part of; and the
//    thumbnail is made alone in this thread, as a recorder makes it (its
//    processor time a file, and per megabyte of a one-recorder file), and
//    the feed's runs below sum their calls' own processor time: the two
//    parts of ours the muxer has not. The one-recorder runs also give the
//    record module's writer thread alone (its muxing and the thumbnail),
//    and that less the thumbnail made alone: the muxer's work. Ours is also
//    taken from before Record_init to after Record_exit: the record ring's
//    pages, which Record_init takes all at once, are then inside the figure.
//    One recorder is timed once more on a ring that has gone round once
//    (files recorded one after another in one Record_init until then): its
//    pages and the caches are then as on a device after its first minutes.
//    Every figure is the median of three runs, taken in three rounds of one
//    run of every row, ours and the references' in turn.
//  - Feed: the 99.9th percentile of one Record_data_feed call against a
//    memcpy of the same packet into a ring-sized area (also on the ring
//    gone round, whose pages are in place as the memcpy's area's are); and
//    the same of the calls the thread was not switched out in (its
//    context-switch counts read before and after each call), with the calls
//    that were: blocked (a voluntary switch: a wait for a lock or a
//    wake-up) or preempted. These are taken in three runs of one recorder
//    of their own, whose processor time is not the figure above.
//  - Stall: the stream fed in real time into one recorder whose writes
//    stop for 5 s after the first second; the ring's high-water mark and
//    the frames that never reached the recorder.
//
// usage: record_bench [--keep DIR]   (DIR gets the last files and thumbnails)
#include "record_module.h"
#include "record_task_list.h"
#include "av_record.h"
#include "bench_util.h"
#include "cpu_rate.h"
#include "fixture.h"
#include "framework.h"
#include "hostroot.h"
#include "media.h"
#include "record.h"
#include "ringbuf.h"
#include "storage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080, kFps = 60;
const char *const kFolders[3] = {"/mnt/sdcard/rec", "/mnt/USB1/rec", "/mnt/USB2/rec"};

off_t file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Opens a recorder writing <folder>/<name> on the storage and hands it to
// the task list, as the record task start does.
bool open_recorder(int storage_id, const std::string &name) {
    AVRecorder rec;
    rec.key = rec.task.index = "bench_" + std::to_string(storage_id);
    rec.enc.codec = 0;
    rec.enc.profile = 2;
    rec.enc.bitrate = 20000000;
    rec.enc.width = kWidth;
    rec.enc.height = kHeight;
    rec.enc.framerate = kFps;
    rec.enc.f_framerate = kFps;
    rec.enc.audio_switch = 1;
    rec.enc.audio_codec = 0;
    rec.enc.audio_bitrate = 128000;
    rec.enc.sample_rate = 48000;
    rec.enc.channel = 2;
    rec.task.record_format = 0;
    rec.task.storage_id = storage_id;
    rec.task.record_folder = kFolders[storage_id];
    rec.params = rec.enc;
    rec.params.file_name = name;
    rec.recordFile = std::string(kFolders[storage_id]) + "/" + name;
    if (Init_AVRecorder(rec) != 1) {
        Close_AVRecorder(rec);
        return false;
    }
    rec.set_state(1);
    record_task_list().add_task(std::move(rec));
    return true;
}

es_data_packet es_of(const bench::Packet &p) {
    es_data_packet e{};
    e.chn = 0;
    e.type = p.type;
    e.pts = p.pts_us;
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
    return e;
}

void wait_ring_drained() {
    while (ringbuf_used(record_ring()) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last record read is being written; the closes wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void close_all() {
    for (int id = 0; id < 4; ++id)
        record_task_list().closeRecordTaskByStroageId(id);
}

struct RunResult {
    double cpu = 0, mb = 0;
    // The record module's writer thread alone (the muxing and the
    // thumbnail; the feed is the calling thread's).
    double writer = 0;
    // From before Record_init to after Record_exit: the ring's set-up, its
    // pages and its release included.
    double whole = 0;
};

// The calling thread's context switches so far: voluntary, involuntary.
std::pair<long, long> thread_switches() {
    struct rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return {ru.ru_nvcsw, ru.ru_nivcsw};
}

// Calls timed apart from those the thread was switched out in.
struct Switched {
    std::vector<double> unswitched_ns;
    long blocked = 0, preempted = 0;
    void add(double ns, std::pair<long, long> before, std::pair<long, long> after) {
        if (after.first != before.first)
            ++blocked;
        else if (after.second != before.second)
            ++preempted;
        else
            unswitched_ns.push_back(ns);
    }
};
Switched g_feed_sw, g_copy_sw;
// The timed feed calls' own processor time (the calling thread's clock),
// and what one reading of that clock costs, measured in this run.
double g_feed_cpu = 0;
double g_reading_s = 0;

// One run into n recorders; the feed call times go into feed_ns.
RunResult run_recorders(Framework &fw, const std::vector<bench::Packet> &packets, int n,
                        std::vector<double> *feed_ns) {
    RunResult r;
    const double w0 = bench::process_cpu();
    if (Record_init(fw) != 0)
        return r;
    std::vector<std::string> files;
    for (int id = 0; id < n; ++id) {
        // Each run writes over the one before: the last ones stay.
        std::string name = "rec" + std::to_string(n) + ".mp4";
        if (!open_recorder(id, name)) {
            fprintf(stderr, "could not open a recorder on storage %d\n", id);
            close_all();
            Record_exit();
            return r;
        }
        files.push_back(fs_path(std::string(kFolders[id]) + "/" + name));
    }
    const uint32_t room = kRecordRingSize / 2;
    // The writer has only waited so far; what it spent is taken off.
    const double w_writer0 = bench::pid_thread_cpu(getpid(), "rec_writer");
    double c0 = bench::process_cpu();
    for (const bench::Packet &p : packets) {
        // As fast as the writer keeps up: never a frame dropped for room.
        while (ringbuf_used(record_ring()) + p.data.size() + p.ps.size() > room)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        es_data_packet e = es_of(p);
        if (!feed_ns) {
            Record_data_feed(&e);
            continue;
        }
        const auto sw0 = thread_switches();
        const double cpu0 = bench::thread_cpu();
        auto t0 = Clock::now();
        Record_data_feed(&e);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        // Less the clock reading itself, which falls inside the interval.
        g_feed_cpu += bench::thread_cpu() - cpu0 - g_reading_s;
        feed_ns->push_back(ns);
        g_feed_sw.add(ns, sw0, thread_switches());
    }
    wait_ring_drained();
    close_all();
    r.cpu = bench::process_cpu() - c0;
    r.writer = bench::pid_thread_cpu(getpid(), "rec_writer") - w_writer0;
    Record_exit();
    r.whole = bench::process_cpu() - w0;
    for (auto &f : files)
        r.mb += file_size(f) / 1e6;
    return r;
}

// One recorder on a ring whose pages are all in place, as on a device once
// its ring has gone round (the runs above each start on a fresh ring and
// end before its first round does): files are recorded one after another
// in one Record_init until the feed has gone round the ring, then one more
// is timed, its feed calls into feed_ns.
RunResult run_warm_ring(Framework &fw, const std::vector<bench::Packet> &packets, std::vector<double> *feed_ns) {
    RunResult r;
    if (Record_init(fw) != 0)
        return r;
    uint64_t fed = 0;
    for (;;) {
        // Once the feed has gone round the ring, the next file is timed.
        const bool timed = fed >= kRecordRingSize;
        if (!open_recorder(0, "warm.mp4")) {
            fprintf(stderr, "could not open a recorder on storage 0\n");
            close_all();
            Record_exit();
            return r;
        }
        const uint32_t room = kRecordRingSize / 2;
        const double c0 = bench::process_cpu();
        for (const bench::Packet &p : packets) {
            while (ringbuf_used(record_ring()) + p.data.size() + p.ps.size() > room)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            es_data_packet e = es_of(p);
            auto t0 = Clock::now();
            Record_data_feed(&e);
            if (timed)
                feed_ns->push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            fed += p.data.size() + p.ps.size() + sizeof(AVData) + 4;
        }
        wait_ring_drained();
        close_all();
        if (timed) {
            r.cpu = bench::process_cpu() - c0;
            break;
        }
    }
    Record_exit();
    r.mb = file_size(fs_path(std::string(kFolders[0]) + "/warm.mp4")) / 1e6;
    return r;
}

// The same packets copied with memcpy into a ring-sized area.
std::vector<double> memcpy_times(const std::vector<bench::Packet> &packets, int rounds) {
    std::vector<uint8_t> area(kRecordRingSize);
    std::vector<double> ns;
    size_t at = 0;
    for (int r = 0; r < rounds; ++r)
        for (const bench::Packet &p : packets) {
            size_t len = p.data.size() + p.ps.size() + sizeof(AVData) + 4;
            if (at + len > area.size())
                at = 0;
            const auto sw0 = thread_switches();
            auto t0 = Clock::now();
            std::memcpy(&area[at], p.ps.data(), p.ps.size());
            std::memcpy(&area[at + p.ps.size()], p.data.data(), p.data.size());
            ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            g_copy_sw.add(ns.back(), sw0, thread_switches());
            at += len;
        }
    // Keep the copies from being optimised away.
    volatile uint8_t sink = area[area.size() / 2];
    (void)sink;
    return ns;
}

// libavformat's MP4 muxer fed the packets from memory into a file, with the
// recorder's stamps (90 kHz video of one frame's duration, 48 kHz audio of
// 1024 samples, raw AAC) and, when fragmented, its flags and a flush at every
// key frame. The processor time from the header to the closed file. With
// several files, one muxer each is fed every packet in turn, as the
// recorder's writer feeds its recorders.
RunResult avformat_mux(const std::vector<bench::Packet> &packets, const std::vector<std::string> &files,
                       bool fragmented) {
    RunResult r;
    const bench::Packet *first_key = nullptr;
    for (const bench::Packet &p : packets)
        if (!p.ps.empty()) {
            first_key = &p;
            break;
        }
    if (!first_key)
        return r;
    const double c0 = bench::process_cpu();
    struct Out {
        AVFormatContext *oc = nullptr;
        AVStream *vs = nullptr, *as = nullptr;
    };
    std::vector<Out> outs;
    auto close_all_outs = [&] {
        for (Out &o : outs) {
            avio_closep(&o.oc->pb);
            avformat_free_context(o.oc);
        }
        outs.clear();
    };
    for (const std::string &file : files) {
        Out o;
        if (avformat_alloc_output_context2(&o.oc, nullptr, "mp4", file.c_str()) < 0 || !o.oc) {
            close_all_outs();
            return r;
        }
        outs.push_back(o);
        Out &out = outs.back();
        out.vs = avformat_new_stream(out.oc, nullptr);
        out.as = avformat_new_stream(out.oc, nullptr);
        if (!out.vs || !out.as) {
            close_all_outs();
            return r;
        }
        AVStream *vs = out.vs, *as = out.as;
        vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        vs->codecpar->codec_id = AV_CODEC_ID_H264;
        vs->codecpar->width = kWidth;
        vs->codecpar->height = kHeight;
        vs->codecpar->extradata =
            static_cast<uint8_t *>(av_mallocz(first_key->ps.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(vs->codecpar->extradata, first_key->ps.data(), first_key->ps.size());
        vs->codecpar->extradata_size = static_cast<int>(first_key->ps.size());
        vs->time_base = AVRational{1, 90000};
        bench::set_aac_stereo_48k(as->codecpar);
        static const uint8_t asc[2] = {0x11, 0x90}; // AAC LC, 48 kHz, 2 channels
        as->codecpar->extradata = static_cast<uint8_t *>(av_mallocz(sizeof asc + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(as->codecpar->extradata, asc, sizeof asc);
        as->codecpar->extradata_size = sizeof asc;
        as->time_base = AVRational{1, 48000};
        AVDictionary *opts = nullptr;
        if (fragmented)
            av_dict_set(&opts, "movflags", "use_metadata_tags+frag_keyframe+empty_moov+delay_moov+default_base_moof",
                        0);
        out.oc->flush_packets = fragmented ? 1 : 0;
        if (avio_open2(&out.oc->pb, file.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) < 0 ||
            avformat_write_header(out.oc, &opts) < 0) {
            fprintf(stderr, "libavformat's MP4 muxer did not open %s\n", file.c_str());
            av_dict_free(&opts);
            close_all_outs();
            return r;
        }
        av_dict_free(&opts);
    }
    AVPacket *pkt = av_packet_alloc();
    const int64_t pts0 = first_key->pts_us;
    bool started = false;
    bool ok = true;
    for (const bench::Packet &p : packets) {
        const bool video = p.type != ES_TYPE_AAC;
        if (&p < first_key || p.pts_us < pts0)
            continue; // the recorder starts at the first key frame
        const bool flush = video && !p.ps.empty() && fragmented && started;
        started = true;
        for (Out &o : outs) {
            pkt->stream_index = video ? o.vs->index : o.as->index;
            const AVRational tb = video ? AVRational{1, 90000} : AVRational{1, 48000};
            pkt->pts = pkt->dts = av_rescale_q(p.pts_us - pts0, AVRational{1, 1000000}, tb);
            pkt->duration = video ? 1500 : 1024;
            pkt->flags = !video || !p.ps.empty() ? AV_PKT_FLAG_KEY : 0;
            av_packet_rescale_ts(pkt, tb, video ? o.vs->time_base : o.as->time_base);
            pkt->data = const_cast<uint8_t *>(p.data.data());
            pkt->size = static_cast<int>(p.data.size());
            if (!video && pkt->size > 9 && pkt->data[0] == 0xff && (pkt->data[1] & 0xf0) == 0xf0) {
                const int header = (pkt->data[1] & 1) ? 7 : 9;
                pkt->data += header;
                pkt->size -= header;
            }
            if (flush)
                avio_flush(o.oc->pb);
            pkt->pos = -1;
            if (int err = av_interleaved_write_frame(o.oc, pkt); err < 0) {
                char text[128];
                av_strerror(err, text, sizeof text);
                fprintf(stderr, "libavformat's MP4 muxer refused a packet: %s\n", text);
                ok = false;
                break;
            }
            pkt->data = nullptr;
            pkt->size = 0;
        }
        if (!ok)
            break;
    }
    av_packet_free(&pkt);
    for (Out &o : outs) {
        av_interleaved_write_frame(o.oc, nullptr);
        ok = av_write_trailer(o.oc) >= 0 && ok;
    }
    close_all_outs();
    if (ok) {
        r.cpu = bench::process_cpu() - c0;
        for (const std::string &file : files)
            r.mb += file_size(file) / 1e6;
    }
    return r;
}

struct StallResult {
    double high_water_mb = 0;
    long fed = 0, written = 0;
    bool ok = false;
};

StallResult run_stall(Framework &fw, const std::vector<bench::Packet> &packets) {
    StallResult s;
    std::atomic<long> written{0};
    std::atomic<bool> stall{false};
    auto ops = RecordTaskList::default_ops();
    auto real = ops.write;
    ops.write = [&](AVRecorder &rec, AVData *f) {
        // A storage that stops taking data for 5 s.
        if (stall.exchange(false))
            std::this_thread::sleep_for(std::chrono::seconds(5));
        written++;
        return real(rec, f);
    };
    record_task_list().set_ops(ops);
    if (Record_init(fw) != 0 || !open_recorder(0, "stall.mp4")) {
        close_all();
        Record_exit();
        record_task_list().set_ops(RecordTaskList::default_ops());
        return s;
    }
    auto start = Clock::now();
    const int64_t pts0 = packets.front().pts_us;
    bool stalled = false;
    uint32_t high = 0;
    for (const bench::Packet &p : packets) {
        auto due = start + std::chrono::microseconds(p.pts_us - pts0);
        std::this_thread::sleep_until(due);
        if (!stalled && p.pts_us - pts0 >= 1000000) {
            stall = true;
            stalled = true;
        }
        es_data_packet e = es_of(p);
        Record_data_feed(&e);
        s.fed++;
        high = std::max(high, ringbuf_used(record_ring()));
    }
    wait_ring_drained();
    close_all();
    Record_exit();
    record_task_list().set_ops(RecordTaskList::default_ops());
    s.written = written.load();
    s.high_water_mb = high / 1e6;
    s.ok = true;
    return s;
}

} // namespace

int main(int argc, char **argv) {
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            fprintf(stderr, "usage: %s [--keep DIR]\n", argv[0]);
            return 2;
        }
    }
    // The storages are folders on tmpfs.
    char tmpl[] = "/dev/shm/recbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl;
    chmod(dir.c_str(), 0755);
    std::string cmd = "cp -r " + std::string(VIDCORE_ROOTFS_DIR) + "/. " + dir + "/";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "rootfs copy failed\n");
        return 1;
    }
    fs_root_set(dir);
    setenv("VIDCORE_FS_ROOT", dir.c_str(), 1);
    for (const char *d : {"/proc", "/mnt/sdcard", "/mnt/USB1", "/mnt/USB2"})
        mkdir((dir + d).c_str(), 0755);
    for (const char *f : kFolders)
        mkdir((dir + f).c_str(), 0755);
    std::ofstream(dir + "/proc/mounts") << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n"
                                           "/dev/USB1 /mnt/USB1 ext4 rw,relatime 0 0\n"
                                           "/dev/USB2 /mnt/USB2 ext4 rw,relatime 0 0\n";

    const std::string src = dir + "/src.ts";
    std::string out;
    if (e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264",
                          "-preset", "ultrafast", "-bf", "0", "-b:v", "20M", "-maxrate", "20M", "-bufsize", "20M",
                          "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-c:a", "aac", "-ac", "2", "-b:a",
                          "128k", "-f", "mpegts", "-y", src},
                         &out, {}, 600000) != 0) {
        fprintf(stderr, "ffmpeg could not make the source stream:\n%s\n", out.c_str());
        return 1;
    }
    std::vector<bench::Packet> packets;
    double mbit = 0;
    if (!bench::read_packets(src, &packets, &mbit, true)) {
        fprintf(stderr, "cannot read %s\n", src.c_str());
        return 1;
    }

    Framework fw(dir + "/mnt/appsconfig");
    DiskMoniterInit();
    for (int id = 0; id < 3; ++id) {
        StorageInfo s = storage_info_copy(id);
        storage_check_nas_connection(id, &s);
        storage_info_store(id, s);
        if (storage_is_mounted(id) != 1) {
            fprintf(stderr, "storage %d is not usable (status %d)\n", id, storage_is_mounted(id));
            return 1;
        }
    }

    // Processor time per recorded megabyte. Three rounds, each with one run
    // of every row, ours and the references' in turn: a row's median is
    // taken over the whole bench's time, so a drift of the machine's speed
    // weighs on both sides alike.
    std::vector<double> feed_ns, warm_feed_ns;
    std::vector<double> per_mb[4], whole_mb[4], no_thumb_mb, warm_mb, ref, ref_muxer, lavf_v[2], lavf_n_v[4];
    // The thumbnail made alone, as a recorder makes it at its file's first
    // key frame (processor seconds a file); the feed runs' megabytes.
    std::vector<double> thumb_s, writer_mb;
    double feed_mb = 0;
    const bench::Packet *first_key = nullptr;
    for (const bench::Packet &p : packets)
        if (!p.ps.empty()) {
            first_key = &p;
            break;
        }
    if (!first_key) {
        fprintf(stderr, "the stream has no key frame\n");
        return 1;
    }
    g_reading_s = bench::thread_cpu_reading_s();
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        for (int n = 1; n <= 3; ++n) {
            RunResult r = run_recorders(fw, packets, n, nullptr);
            if (r.mb <= 0) {
                fprintf(stderr, "no file was written with %d recorder(s)\n", n);
                return 1;
            }
            per_mb[n].push_back(r.cpu / r.mb);
            whole_mb[n].push_back(r.whole / r.mb);
            if (n == 1)
                writer_mb.push_back(r.writer / r.mb);
        }
        // The feed's calls are timed in a run of their own: the clock and
        // the switch counts read around every call (two system calls a
        // packet) are the bench's, not the module's, and stay out of its
        // processor time.
        {
            const double mb = run_recorders(fw, packets, 1, &feed_ns).mb;
            if (mb <= 0) {
                fprintf(stderr, "no file was written in the feed's runs\n");
                return 1;
            }
            feed_mb += mb;
        }
        // The thumbnail alone: the decode of the first key frame, its
        // scaling and its JPEG, on this thread's clock.
        {
            AVData key{};
            key.frame_type = AV_FRAME_H264_KEY;
            key.pts = first_key->pts_us;
            key.params = const_cast<uint8_t *>(first_key->ps.data());
            key.params_len = static_cast<int32_t>(first_key->ps.size());
            key.payload = const_cast<uint8_t *>(first_key->data.data());
            key.payload_len = static_cast<int32_t>(first_key->data.size());
            const std::string jpeg = dir + "/thumb.jpg";
            const double t0 = bench::thread_cpu();
            std::vector<uint8_t> small = record_thumbnail_picture(&key);
            if (!small.empty() && record_thumbnail_hooks().yuv_to_jpeg_file)
                record_thumbnail_hooks().yuv_to_jpeg_file(2, small.data(), kRecordThumbWidth, kRecordThumbHeight,
                                                        jpeg.c_str());
            const double t = bench::thread_cpu() - t0;
            if (small.empty() || file_size(jpeg) <= 0) {
                fprintf(stderr, "the thumbnail was not made\n");
                return 1;
            }
            thumb_s.push_back(t);
            unlink(jpeg.c_str());
        }
        // One recorder again without its thumbnail (the decode of the first
        // key frame, a fixed cost per file that ffmpeg does not have).
        {
            const RecordThumbnailHooks thumbs = record_thumbnail_hooks();
            record_thumbnail_hooks() = RecordThumbnailHooks{};
            RunResult r = run_recorders(fw, packets, 1, nullptr);
            record_thumbnail_hooks() = thumbs;
            if (r.mb > 0)
                no_thumb_mb.push_back(r.cpu / r.mb);
        }
        // One recorder again on a ring gone round once (its pages in place).
        {
            RunResult r = run_warm_ring(fw, packets, &warm_feed_ns);
            if (r.mb > 0)
                warm_mb.push_back(r.cpu / r.mb);
        }
        std::string copy = dir + "/ffcopy" + std::to_string(round) + ".mp4";
        double cpu = bench::wait_cpu(
            bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c", "copy", "-f", "mp4", copy}));
        double mb = file_size(copy) / 1e6;
        if (cpu < 0 || mb <= 0) {
            fprintf(stderr, "ffmpeg -c copy failed\n");
            return 1;
        }
        ref.push_back(cpu / mb);
        unlink(copy.c_str());
        double null_cpu =
            bench::wait_cpu(bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-i", src, "-c", "copy", "-f", "null", "-"}));
        if (null_cpu < 0) {
            fprintf(stderr, "ffmpeg -c copy -f null failed\n");
            return 1;
        }
        ref_muxer.push_back((cpu - null_cpu) / mb);
        // libavformat's muxer from memory: plain, and fragmented as recorded.
        for (int fragmented = 0; fragmented < 2; ++fragmented) {
            const std::string file = dir + "/lavf" + std::to_string(fragmented) + ".mp4";
            RunResult r = avformat_mux(packets, {file}, fragmented != 0);
            unlink(file.c_str());
            if (r.mb <= 0) {
                fprintf(stderr, "libavformat's MP4 muxer failed\n");
                return 1;
            }
            lavf_v[fragmented].push_back(r.cpu / r.mb);
        }
        // The same fragmented muxer, 2 and 3 of them fed every packet in
        // turn, each into its own file on its own storage: the work of 2
        // and 3 recorders.
        for (int n = 2; n <= 3; ++n) {
            std::vector<std::string> files;
            for (int id = 0; id < n; ++id)
                files.push_back(fs_path(std::string(kFolders[id]) + "/lavf" + std::to_string(n) + ".mp4"));
            RunResult r = avformat_mux(packets, files, true);
            for (const std::string &f : files)
                unlink(f.c_str());
            if (r.mb <= 0) {
                fprintf(stderr, "libavformat's MP4 muxers failed\n");
                return 1;
            }
            lavf_n_v[n].push_back(r.cpu / r.mb);
        }
    }
    double ours[4] = {0, 0, 0, 0}, ours_whole[4] = {0, 0, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        ours[n] = bench::median(per_mb[n]);
        ours_whole[n] = bench::median(whole_mb[n]);
    }
    const double ours_no_thumb = bench::median(no_thumb_mb), ours_warm = bench::median(warm_mb);
    const double ref_mb = bench::median(ref), muxer_mb = bench::median(ref_muxer);
    const double lavf_mb[2] = {bench::median(lavf_v[0]), bench::median(lavf_v[1])};
    const double lavf_n_mb[4] = {0, lavf_mb[1], bench::median(lavf_n_v[2]), bench::median(lavf_n_v[3])};
    std::vector<double> copy_ns = memcpy_times(packets, 3);
    double feed_p999 = bench::percentile(feed_ns, 0.999), copy_p999 = bench::percentile(copy_ns, 0.999);

    StallResult stall = run_stall(fw, packets);

    char load[64] = "?";
    if (FILE *f = fopen("/proc/loadavg", "r")) {
        if (!fgets(load, sizeof load, f))
            load[0] = 0;
        fclose(f);
        load[strcspn(load, " ")] = 0;
    }
    printf("Recording: H.264 1920x1080 60 fps ~20 Mbit/s + AAC, 10 s, %.1f Mbit, %zu packets; MP4 on tmpfs; "
           "%u cores, load %s\n",
           mbit, packets.size(), std::thread::hardware_concurrency(), load);
    printf("  %-36s %10s %10s %22s\n", "processor time per recorded MB", "cpu-ms/MB", "ratio", "");
    printf("  %-36s %10.3f %10s\n", "ffmpeg -c copy -f mp4", ref_mb * 1e3, "1.00");
    for (int n = 1; n <= 3; ++n) {
        char what[64];
        snprintf(what, sizeof what, "record module, %d recorder%s", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10.2f %22s\n", what, ours[n] * 1e3, ours[n] / ref_mb, "(target <= 2.0)");
    }
    printf("  against ffmpeg's muxing alone (the same work: its -f null run on the same input subtracted)\n");
    printf("  %-36s %10.3f %10s\n", "ffmpeg -c copy -f mp4 less -f null", muxer_mb * 1e3, "1.00");
    for (int n = 1; n <= 3; ++n) {
        char what[64];
        snprintf(what, sizeof what, "record module, %d recorder%s", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10.2f %22s\n", what, ours[n] * 1e3, muxer_mb > 0 ? ours[n] / muxer_mb : 0.0,
               "(target <= 1.5)");
    }
    printf("  against libavformat's MP4 muxer driven from memory on the same packets (the same work, no start-up "
           "or demuxing)\n");
    printf("  %-36s %10.3f %10s\n", "libavformat mp4, plain (as -f mp4)", lavf_mb[0] * 1e3, "1.00");
    printf("  %-36s %10.3f %10.2f\n", "libavformat mp4, fragmented as ours", lavf_mb[1] * 1e3,
           lavf_mb[0] > 0 ? lavf_mb[1] / lavf_mb[0] : 0.0);
    for (int n = 1; n <= 3; ++n) {
        char what[64];
        snprintf(what, sizeof what, "record module, %d recorder%s", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10.2f %22s\n", what, ours[n] * 1e3, lavf_mb[1] > 0 ? ours[n] / lavf_mb[1] : 0.0,
               "(target <= 1.5)");
    }
    printf("  against as many of libavformat's fragmented muxers, every packet fed to each in turn\n");
    for (int n = 1; n <= 3; ++n) {
        char what[64];
        snprintf(what, sizeof what, "libavformat, %d fragmented muxer%s", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10s\n", what, lavf_n_mb[n] * 1e3, "1.00");
        snprintf(what, sizeof what, "record module, %d recorder%s", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10.2f %22s\n", what, ours[n] * 1e3, lavf_n_mb[n] > 0 ? ours[n] / lavf_n_mb[n] : 0.0,
               "(target <= 1.5)");
    }
    printf("  %-36s %10.3f %10.2f\n", "record module, 1, without thumbnail", ours_no_thumb * 1e3,
           lavf_mb[1] > 0 ? ours_no_thumb / lavf_mb[1] : 0.0);
    {
        // Per megabyte of a one-recorder file (the feed runs' files).
        const double file_mb = feed_mb / kRounds, thumb = bench::median(thumb_s);
        printf("  %-36s %10.3f %10s %.1f ms a file of %.1f MB\n", "its thumbnail alone, as made a file", thumb / file_mb * 1e3,
               "", thumb * 1e3, file_mb);
        printf("  %-36s %10.3f %10s less the bench's clock reading in each call (%.2f us)\n",
               "its feed calls alone (their thread)", g_feed_cpu / feed_mb * 1e3, "", g_reading_s * 1e6);
        const double writer = bench::median(writer_mb);
        printf("  %-36s %10.3f %10.2f\n", "its writer thread alone", writer * 1e3,
               lavf_mb[1] > 0 ? writer / lavf_mb[1] : 0.0);
        printf("  %-36s %10.3f %10.2f %22s\n", "its writer less the thumbnail alone", (writer - thumb / file_mb) * 1e3,
               lavf_mb[1] > 0 ? (writer - thumb / file_mb) / lavf_mb[1] : 0.0, "(the muxer's work)");
    }
    printf("  %-36s %10.3f %10.2f\n", "record module, 1, ring gone round", ours_warm * 1e3,
           lavf_mb[1] > 0 ? ours_warm / lavf_mb[1] : 0.0);
    printf("  the same from before Record_init to after Record_exit (the ring's set-up, pages and release, and the\n"
           "  recorders' opening, which the muxer's figure has too)\n");
    for (int n = 1; n <= 3; ++n) {
        char what[64];
        snprintf(what, sizeof what, "record module, %d recorder%s, whole", n, n > 1 ? "s" : "");
        printf("  %-36s %10.3f %10.2f\n", what, ours_whole[n] * 1e3, lavf_mb[1] > 0 ? ours_whole[n] / lavf_mb[1] : 0.0);
    }
    printf("  %-36s %10s %10s\n", "one packet into the ring, p99.9", "us", "ratio");
    printf("  %-36s %10.1f %10s\n", "memcpy of the packet", copy_p999 / 1e3, "1.00");
    printf("  %-36s %10.1f %10.2f %22s\n", "Record_data_feed", feed_p999 / 1e3, copy_p999 > 0 ? feed_p999 / copy_p999 : 0,
           "(target <= 2.0)");
    {
        const double warm_p999 = bench::percentile(warm_feed_ns, 0.999);
        printf("  %-36s %10.1f %10.2f\n", "Record_data_feed, ring gone round", warm_p999 / 1e3,
               copy_p999 > 0 ? warm_p999 / copy_p999 : 0);
    }
    {
        const double copy_own = bench::percentile(g_copy_sw.unswitched_ns, 0.999);
        const double feed_own = bench::percentile(g_feed_sw.unswitched_ns, 0.999);
        printf("  %-36s %10.1f %10s\n", "memcpy, calls not switched out", copy_own / 1e3, "1.00");
        printf("  %-36s %10.1f %10.2f\n", "Record_data_feed, not switched out", feed_own / 1e3,
               copy_own > 0 ? feed_own / copy_own : 0);
        printf("  %-36s %ld blocked, %ld preempted of %zu calls (memcpy: %ld, %ld of %zu)\n",
               "switched out", g_feed_sw.blocked, g_feed_sw.preempted, feed_ns.size(), g_copy_sw.blocked,
               g_copy_sw.preempted, copy_ns.size());
    }
    if (stall.ok) {
        printf("  5 s write stall, fed in real time into one recorder:\n");
        printf("  %-36s %10.1f MB of %.1f MB (%.0f%%)\n", "ring high-water mark", stall.high_water_mb,
               kRecordRingSize / 1e6, 100.0 * stall.high_water_mb / (kRecordRingSize / 1e6));
        printf("  %-36s %10ld of %ld %17s\n", "frames lost", stall.fed - stall.written, stall.fed, "(target 0)");
    } else {
        printf("  5 s write stall: the recorder did not open\n");
    }

    if (!keep.empty()) {
        mkdir(keep.c_str(), 0755);
        // The last run's files, the stall file and their thumbnails
        // (.recthumbnail), one folder per storage.
        for (int id = 0; id < 3; ++id) {
            std::string one = "mkdir -p '" + keep + "/" + std::to_string(id) + "' && cp -r '" + dir + kFolders[id] +
                              "'/. '" + keep + "/" + std::to_string(id) + "'/";
            if (system(one.c_str()) != 0)
                fprintf(stderr, "could not keep %s\n", kFolders[id]);
        }
        printf("  files and thumbnails kept in %s\n", keep.c_str());
    }
    if (system(("rm -rf '" + dir + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
