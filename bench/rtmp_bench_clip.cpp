// The RTMP pusher and the RTP/UDP/TCP output at the 4 Mbit/s the main
// stream is set to. The device's test picture encodes at a few hundred
// kbit/s, where the outputs' cost is too small against the encoders'
// variation to be read from a whole device; here a 4 Mbit/s clip (H.264
// 1280x720 30 fps, AAC; bench_util's make_4mbit_clip) is fed in this process
// to the output's consumer of the frame distributor at the packets' own
// pace, and the figure is the processor time of the output's own threads
// plus the feed's copy (the thread that feeds: the distributor's thread on
// the device), per delivered megabit. That thread also paces the clip (a
// sleep until every packet's time, audio packets too); a second figure
// takes of it only the time inside the feed calls, the output's own part
// of it, beside the reference's thread, which paces the packets it sends.
//  - RTMP: rtmp_pusher_init with one publish entry to nginx; its threads
//    rtmp_send and rtmp_monitor; megabits from the growth of nginx's
//    recording; system calls from /proc/self/io (nothing else of this
//    process reads or writes meanwhile). Reference: `ffmpeg -re -i clip.ts
//    -c copy -f flv rtmp://...` to the same nginx, its whole process, and
//    the same less `ffmpeg -re -i clip.ts -c copy -f null -` (start-up,
//    reading and demultiplexing the file, which our side does not do; the
//    difference is within the start-up's own variation), and libavformat's
//    flv muxer writing the clip's packets from memory to rtmp:// at their
//    pace on one thread, that thread's time: the same work.
//  - RTP: output 0 switched on (RTP MPEG-TS to a counting socket), its
//    sender rtp_video_send; video only, as the output sends. Reference:
//    `ffmpeg -re -i clip.ts -an -c copy -f rtp_mpegts rtp://...`, whole and
//    less the same with `-f null -`, and libavformat's rtp_mpegts muxer fed
//    from memory in the same way.
// Ours: three (RTMP) or six (RTP) windows of one push; the references:
// three runs of each; medians.
#include "rtmp_bench.h"

#include "bench_util.h"
#include "cpu_rate.h"

#include "fixture.h"
#include "framework.h"
#include "hostroot.h"
#include "media.h"
#include "nginx_rtmp.h"
#include "ports.h"
#include "push.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Json;

double thread_cpu_of(std::thread &t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double self_syscalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value, calls = 0;
    while (io >> key >> value)
        if (key == "syscr:" || key == "syscw:")
            calls += value;
    return calls;
}

std::string load_text() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
}

// A copy of the rootfs template as the process's root (the outputs read
// the link state and the settings below it), the clip made in it first;
// the machine's own paths again when it goes.
class ClipRoot {
  public:
    ClipRoot() : restore_(fs_root()) {
        dir_ = bench::use_rootfs_copy(VIDCORE_ROOTFS_DIR, "rtmpclip");
        if (dir_.empty())
            return;
        clip_ = dir_ + "/clip.ts";
        ok_ = bench::make_4mbit_clip(clip_, 10) && bench::read_packets(clip_, &packets_, &mbit_, true);
    }
    ~ClipRoot() {
        fs_root_set(restore_);
        if (restore_.empty())
            unsetenv("VIDCORE_FS_ROOT");
        else
            setenv("VIDCORE_FS_ROOT", restore_.c_str(), 1);
        if (!dir_.empty()) {
            std::string out;
            e2e::run_program({"rm", "-rf", dir_}, &out);
        }
    }
    bool ok() const { return ok_; }
    const std::string &dir() const { return dir_; }
    const std::string &clip() const { return clip_; }
    const std::vector<bench::Packet> &packets() const { return packets_; }
    // The clip's rate, Mbit/s.
    double rate() const { return mbit_ * 1e6 / double(bench::packets_span_us(packets_)); }

  private:
    std::string restore_, dir_, clip_;
    std::vector<bench::Packet> packets_;
    double mbit_ = 0;
    bool ok_ = false;
};

// The output's feed the feeder calls, and the processor time the feeder's
// thread has spent inside those calls (one feeder at a time).
int (*g_feed)(es_data_packet *) = nullptr;
std::atomic<int64_t> g_feed_calls_ns{0};
std::atomic<int64_t> g_feed_calls{0};

int timed_feed(es_data_packet *e) {
    const double t0 = bench::thread_cpu();
    const int r = g_feed(e);
    g_feed_calls_ns.fetch_add(int64_t((bench::thread_cpu() - t0) * 1e9), std::memory_order_relaxed);
    g_feed_calls.fetch_add(1, std::memory_order_relaxed);
    return r;
}

// Feeds the clip over and over, its pts running on, until stopped.
class Feeder {
  public:
    Feeder(const std::vector<bench::Packet> &packets, int (*feed)(es_data_packet *)) {
        g_feed = feed;
        g_feed_calls_ns = 0;
        g_feed_calls = 0;
        th_ = std::thread([this, &packets] {
            const int64_t span = bench::packets_span_us(packets);
            for (int64_t shift = 0; !stop_.load(); shift += span)
                bench::feed_at_pace(packets, timed_feed, shift, &stop_);
        });
    }
    ~Feeder() { stop(); }
    void stop() {
        stop_ = true;
        if (th_.joinable())
            th_.join();
    }
    // The feeding thread's whole time: the feed calls and the bench's own
    // pacing (a sleep until every packet, audio too, which the video
    // outputs take no part of).
    double cpu() { return thread_cpu_of(th_); }
    // The time inside the feed calls alone: the output's copy, as its part
    // of the distributor's thread on the device.
    double calls_cpu() const { return double(g_feed_calls_ns.load()) * 1e-9; }
    // The calls made so far: each is timed by two readings of the feeding
    // thread's clock, two system calls of the bench's own (one of them
    // inside calls_cpu()), whose time is taken off what is reported (they
    // are no read or write of the system-call counts).
    double calls() const { return double(g_feed_calls.load()); }

  private:
    std::atomic<bool> stop_{false};
    std::thread th_;
};

// ffmpeg's whole processor time for one run; -1 when it failed.
double ffmpeg_cpu(const std::vector<std::string> &argv) { return bench::wait_cpu(bench::spawn(argv), 120); }

// The same work done by libavformat alone: the clip's packets, read into
// memory first, written at their own pace on one thread to a muxer of
// `format` on `url` (video only, or with the audio); that thread's
// processor time, -1 when the muxer could not be opened.
double lavf_push(const std::string &clip, const char *format, const std::string &url, bool with_audio) {
    avformat_network_init();
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, clip.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext *out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, format, url.c_str());
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; out && i < in->nb_streams; ++i) {
        const AVCodecParameters *par = in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && !(with_audio && par->codec_type == AVMEDIA_TYPE_AUDIO))
            continue;
        AVStream *st = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(st->codecpar, par);
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
        map[i] = st->index;
    }
    std::vector<AVPacket *> packets;
    for (AVPacket *pkt = av_packet_alloc(); pkt && av_read_frame(in, pkt) >= 0; pkt = av_packet_alloc()) {
        if (map[pkt->stream_index] < 0 || pkt->pts == AV_NOPTS_VALUE) {
            av_packet_free(&pkt);
            continue;
        }
        av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base, AVRational{1, 1000000});
        pkt->stream_index = map[pkt->stream_index];
        packets.push_back(pkt);
    }
    avformat_close_input(&in);
    double cpu = -1;
    if (out && !packets.empty() && avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) >= 0) {
        std::thread th([&] {
            const double c0 = bench::thread_cpu();
            if (avformat_write_header(out, nullptr) < 0)
                return;
            const auto t0 = std::chrono::steady_clock::now();
            const int64_t first = packets.front()->pts;
            for (AVPacket *p : packets) {
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(p->pts - first));
                av_packet_rescale_ts(p, AVRational{1, 1000000}, out->streams[p->stream_index]->time_base);
                av_interleaved_write_frame(out, p);
            }
            av_write_trailer(out);
            cpu = bench::thread_cpu() - c0;
        });
        th.join();
        avio_closep(&out->pb);
    }
    for (AVPacket *p : packets)
        av_packet_free(&p);
    avformat_free_context(out);
    return cpu;
}

} // namespace

int rtmp_bench_rtmp_clip() {
    ClipRoot root;
    if (!root.ok()) {
        fprintf(stderr, "no 4 Mbit/s figures: the clip or the rootfs copy could not be made\n");
        return 1;
    }
    e2e::NginxRtmp nginx;
    if (!nginx.start(root.dir() + "/nginx")) {
        fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    Framework fw(root.dir() + "/mnt/appsconfig");
    const Json venc0 = fw.get_video_setup()["venc"][0], audio = fw.get_audio_setup();
    const std::string key = "clip";
    const Json publish = Json::array({Json{{"switch", 1},
                                           {"index", 1},
                                           {"show_index", 1},
                                           {"protocol", "RTMP"},
                                           {"url", nginx.url()},
                                           {"service", ""},
                                           {"key", key}}});
    std::vector<double> ours, ours_own, ours_calls, ours_mbit, taken;
    const double reading = bench::thread_cpu_reading_s();
    {
        rtmp_pusher_init(fw, publish, venc0, audio);
        Feeder feeder(root.packets(), rtmp_pusher_data_feed);
        const std::string rec = nginx.recorded(key);
        for (int i = 0; i < 600 && file_size(rec) < 200000; ++i)
            sleep_ms(100);
        sleep_ms(2000);
        for (int w = 0; w < 3 && file_size(rec) >= 200000; ++w) {
            const off_t s0 = file_size(rec);
            const double t0 =
                bench::pid_thread_cpu(getpid(), "rtmp_send") + bench::pid_thread_cpu(getpid(), "rtmp_monitor");
            const double c0 = t0 + feeder.cpu(), f0 = feeder.calls_cpu(), n0 = feeder.calls();
            const double k0 = self_syscalls();
            sleep_ms(10000);
            const double t1 =
                bench::pid_thread_cpu(getpid(), "rtmp_send") + bench::pid_thread_cpu(getpid(), "rtmp_monitor");
            const double c1 = t1 + feeder.cpu(), f1 = feeder.calls_cpu(), n = feeder.calls() - n0;
            const double mbit = double(file_size(rec) - s0) * 8 / 1e6;
            if (mbit <= 0)
                break;
            ours.push_back((c1 - c0 - 2 * n * reading) / mbit);
            ours_own.push_back((t1 - t0 + f1 - f0 - n * reading) / mbit);
            ours_calls.push_back((self_syscalls() - k0) / mbit);
            taken.push_back(2 * n * reading / mbit);
            ours_mbit.push_back(mbit);
        }
        feeder.stop();
        rtmp_pusher_close_stream(publish[0]);
        rtmp_pusher_exit();
    }
    if (ours.size() < 3) {
        fprintf(stderr, "the in-process push did not reach nginx\n");
        return 1;
    }
    std::vector<double> ref, ref_null, ref_push, ref_mbit, lavf;
    for (int run = 0; run < 3; ++run) {
        const std::string lavf_key = "cliplavf" + std::to_string(run);
        const double lc = lavf_push(root.clip(), "flv", nginx.url() + "/" + lavf_key, true);
        const double lm = double(file_size(nginx.recorded(lavf_key))) * 8 / 1e6;
        if (lc < 0 || lm <= 0) {
            fprintf(stderr, "the libavformat push failed\n");
            return 1;
        }
        lavf.push_back(lc / lm);
        const std::string ref_key = "clipref" + std::to_string(run);
        const double cpu = ffmpeg_cpu({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", root.clip(), "-c", "copy", "-f",
                                       "flv", nginx.url() + "/" + ref_key});
        const double null_cpu =
            ffmpeg_cpu({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", root.clip(), "-c", "copy", "-f", "null", "-"});
        const double mbit = double(file_size(nginx.recorded(ref_key))) * 8 / 1e6;
        if (cpu < 0 || null_cpu < 0 || mbit <= 0) {
            fprintf(stderr, "the ffmpeg push failed\n");
            return 1;
        }
        ref.push_back(cpu / mbit);
        ref_null.push_back(null_cpu / mbit);
        ref_push.push_back((cpu - null_cpu) / mbit);
        ref_mbit.push_back(mbit);
    }
    nginx.stop();

    printf("\nRTMP push to nginx at the set rate: a %.2f Mbit/s clip (H.264 1280x720 30 fps + AAC) fed in process to\n"
           "rtmp_pusher_data_feed at its own pace; 10 s windows x 3, %.1f Mbit per window (ffmpeg: the 10 s clip, %.1f "
           "Mbit); load %s\n",
           root.rate(), bench::median(ours_mbit), bench::median(ref_mbit), load_text().c_str());
    const double o = bench::median(ours), r = bench::median(ref), rp = bench::median(ref_push);
    printf("  %-52s %10s %14s\n", "", "cpu-ms/Mbit", "syscr+w/Mbit");
    printf("  %-52s %10.2f %14.1f\n", "vidcore pusher threads + the feed's copy", o * 1000, bench::median(ours_calls));
    printf("  %-52s %10.2f\n", "  the bench's clock readings taken off it (two a call)", bench::median(taken) * 1000);
    printf("  %-52s %10.2f\n", "ffmpeg -re -c copy -f flv rtmp:// (whole process)", r * 1000);
    printf("  %-52s %10.2f\n", "ffmpeg -re -c copy -f null - (same input)", bench::median(ref_null) * 1000);
    printf("  %-52s %10.2f\n", "ffmpeg pushing alone (flv - null)", rp * 1000);
    const double l = bench::median(lavf);
    printf("  %-52s %10.2f\n", "libavformat flv muxer + rtmp from memory, its thread", l * 1000);
    printf("  ratio vidcore / ffmpeg (whole)                       %10.2f   (target <= 1.5)\n", r > 0 ? o / r : 0.0);
    printf("  ratio vidcore / ffmpeg pushing alone                 %10.2f   (target <= 1.5; start-up noise of two "
           "runs)\n",
           rp > 0 ? o / rp : 0.0);
    printf("  ratio vidcore / libavformat from memory              %10.2f   (target <= 1.5; the same work on both "
           "sides)\n",
           l > 0 ? o / l : 0.0);
    const double own = bench::median(ours_own);
    printf("  %-52s %10.2f\n", "vidcore pusher threads + the feed calls alone", own * 1000);
    printf("  ratio of that / libavformat from memory              %10.2f   (target <= 1.5; the bench's pacing of the "
           "feed left out)\n",
           l > 0 ? own / l : 0.0);
    return 0;
}

int rtmp_bench_rtp_clip() {
    ClipRoot root;
    if (!root.ok()) {
        fprintf(stderr, "no 4 Mbit/s figures: the clip or the rootfs copy could not be made\n");
        return 1;
    }
    Framework fw(root.dir() + "/mnt/appsconfig");
    const int port = e2e::free_port_pair();
    std::string url;
    rtp_server_make_url(1, "127.0.0.1", port, url);
    Json entry = {{"switch", 0}, {"url", url}, {"protocol_selected_id", 1}};
    Json on = {{"index", 0}, {"switch", 1}}, off = {{"index", 0}, {"switch", 0}};
    std::vector<double> ours, ours_own, ours_mbit, taken;
    const double reading = bench::thread_cpu_reading_s();
    {
        Counter rx(port);
        if (!rx.ok() || rtp_server_switch(fw, on, entry, Json::object()) != 0) {
            fprintf(stderr, "the RTP output did not open on port %d\n", port);
            return 1;
        }
        entry["switch"] = 1;
        Feeder feeder(root.packets(), rtp_server_data_feed);
        sleep_ms(1500);
        for (int w = 0; w < 6; ++w) {
            const double m0 = rx.mbit();
            const double t0 = bench::pid_thread_cpu(getpid(), "rtp_video_send");
            const double c0 = t0 + feeder.cpu(), f0 = feeder.calls_cpu(), n0 = feeder.calls();
            sleep_ms(5000);
            const double t1 = bench::pid_thread_cpu(getpid(), "rtp_video_send");
            const double c1 = t1 + feeder.cpu(), f1 = feeder.calls_cpu(), n = feeder.calls() - n0;
            const double mbit = rx.mbit() - m0;
            if (mbit <= 0)
                break;
            ours.push_back((c1 - c0 - 2 * n * reading) / mbit);
            ours_own.push_back((t1 - t0 + f1 - f0 - n * reading) / mbit);
            taken.push_back(2 * n * reading / mbit);
            ours_mbit.push_back(mbit);
        }
        feeder.stop();
        rtp_server_switch(fw, off, entry, Json::object());
    }
    if (ours.size() < 6) {
        fprintf(stderr, "the in-process RTP output sent nothing\n");
        return 1;
    }
    std::vector<double> ref, ref_null, ref_send, ref_mbit, lavf;
    for (int run = 0; run < 3; ++run) {
        const int rport = e2e::free_port_pair();
        {
            Counter lrx(rport);
            const double lc = lavf_push(root.clip(), "rtp_mpegts", "rtp://127.0.0.1:" + std::to_string(rport), false);
            sleep_ms(200);
            if (lc < 0 || lrx.mbit() <= 0) {
                fprintf(stderr, "the libavformat reference failed\n");
                return 1;
            }
            lavf.push_back(lc / lrx.mbit());
        }
        Counter rx(rport);
        const double cpu = ffmpeg_cpu({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", root.clip(), "-an", "-c",
                                       "copy", "-f", "rtp_mpegts", "rtp://127.0.0.1:" + std::to_string(rport)});
        sleep_ms(200);
        const double mbit = rx.mbit();
        const double null_cpu = ffmpeg_cpu(
            {"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", root.clip(), "-an", "-c", "copy", "-f", "null", "-"});
        if (cpu < 0 || null_cpu < 0 || mbit <= 0) {
            fprintf(stderr, "the ffmpeg reference failed\n");
            return 1;
        }
        ref.push_back(cpu / mbit);
        ref_null.push_back(null_cpu / mbit);
        ref_send.push_back((cpu - null_cpu) / mbit);
        ref_mbit.push_back(mbit);
    }

    printf("\nRTP MPEG-TS to loopback at the set rate: a %.2f Mbit/s clip (H.264 1280x720 30 fps; the output sends "
           "video only)\nfed in process to rtp_server_data_feed at its own pace; 5 s windows x 6, %.2f Mbit per window "
           "(ffmpeg: the 10 s clip, %.2f Mbit); load %s\n",
           root.rate(), bench::median(ours_mbit), bench::median(ref_mbit), load_text().c_str());
    const double o = bench::median(ours), r = bench::median(ref), rs = bench::median(ref_send);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "vidcore sender thread + the feed's copy", o * 1000);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "  the bench's clock readings taken off it (two a call)",
           bench::median(taken) * 1000);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "ffmpeg -re -an -c copy -f rtp_mpegts (whole process)", r * 1000);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "ffmpeg -re -an -c copy -f null - (same input)", bench::median(ref_null) * 1000);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "ffmpeg sending alone (rtp_mpegts - null)", rs * 1000);
    const double l = bench::median(lavf);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "libavformat rtp_mpegts from memory, its thread", l * 1000);
    printf("  ratio vidcore / ffmpeg (whole)                       %8.2f   (target <= 1.2)\n", r > 0 ? o / r : 0.0);
    printf("  ratio vidcore / ffmpeg sending alone                 %8.2f   (target <= 1.2; start-up noise of two "
           "runs)\n",
           rs > 0 ? o / rs : 0.0);
    printf("  ratio vidcore / libavformat from memory              %8.2f   (target <= 1.2; the same work on both "
           "sides)\n",
           l > 0 ? o / l : 0.0);
    const double own = bench::median(ours_own);
    printf("  %-52s %8.4f cpu-ms/Mbit\n", "vidcore sender thread + the feed calls alone", own * 1000);
    printf("  ratio of that / libavformat from memory              %8.2f   (target <= 1.2; the bench's pacing of the "
           "feed left out)\n",
           l > 0 ? own / l : 0.0);
    return 0;
}
