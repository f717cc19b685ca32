// HLS output: the segmenter's processor time per megabit, and the HTTP
// server's requests and bytes per second.
//
// A 30 s stream (H.264 1280x720 30 fps at 4 Mbit/s, a key frame every
// second, AAC 48 kHz stereo) is made once with ffmpeg and read into memory.
//  - Segmenter: its packets are fed in process to hls_data_feed, about ten
//    times faster than real time, and the process's processor time from the
//    first packet until the last has been muxed is taken; the reference is
//    ffmpeg -c copy -f hls -hls_time 2 on the same file (its whole run,
//    reading the file included). That run also pays for its start-up and
//    for demultiplexing the file, which ours does not: the same ffmpeg
//    run with -f null - on the same input is taken too, and the
//    difference, its HLS muxing and writing alone, is the reference of
//    the same work (both figures printed). The feed sleeps between
//    pictures to pace itself; those sleeps, timed alone without feeding,
//    are taken off our side in one more figure. A third reference is
//    libavformat's own hls muxer (MPEG-TS segments of 2 s, a playlist of
//    five) driven in this process from the same packets in memory, writing
//    its segments and playlist into a folder on tmpfs: the same work, with
//    no start-up and no demultiplexing; its processor time from the header
//    to the trailer. The segmenter's thread polls its rings while they are
//    empty, fed or not: the same process idle for as long as the feed takes
//    is timed too, and taken off in one more figure. The fed runs also give
//    the feed calls' own processor time (the feeding thread's clock around
//    each: the copy into the segmenter's ring) and the segmenter's thread
//    alone (the read out of the ring, the muxer, the segment store and its
//    polls while fed) against libavformat's hls muxer from memory, and that
//    thread's polls while it is idle for as long, taken off. And each
//    run goes on with the stream fed twice more, its stamps following on,
//    the last of them timed: the segment store has then gone round (the
//    room of old segments given back and taken by new ones, its pages in
//    place), as on a device after its first half minute.
//  - Serving: 20 clients, each fetching the playlist and then the newest
//    segment it names, one request per connection, for a few seconds,
//    against vidcore's HLS server and against nginx serving the very same
//    bytes from files.
// Each figure is the median of three runs.
//
// usage: hls_bench [seconds per serving run (5)]
#include "bench_util.h"
#include "cpu_rate.h"
#include "framework.h"
#include "fixture.h"
#include "hostroot.h"
#include "live.h"
#include "media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The segmenter's thread, as the HLS module names it.
const char *const kSegmenterThread = "hls:v:pr:thr";

// One GET on a connection of its own; the body, "" when none came.
std::string get(int port, const std::string &path) {
    int s = e2e::tcp_connect_loopback(port);
    if (s < 0)
        return "";
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, req.data(), req.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = recv(s, buf, sizeof(buf), 0)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(s);
    size_t end = out.find("\r\n\r\n");
    if (out.compare(0, 12, "HTTP/1.1 200") != 0 || end == std::string::npos)
        return "";
    return out.substr(end + 4);
}

std::vector<std::string> segment_names(const std::string &playlist) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < playlist.size()) {
        size_t nl = playlist.find('\n', at);
        std::string line = playlist.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
        at = nl == std::string::npos ? playlist.size() : nl + 1;
    }
    return names;
}

struct Serving {
    double requests_per_s = 0, mb_per_s = 0;
    int failed = 0;
};

Serving serve(int port, int clients, int seconds) {
    std::atomic<long> requests{0}, bytes{0};
    std::atomic<int> failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> t;
    auto start = Clock::now();
    for (int i = 0; i < clients; ++i)
        t.emplace_back([&] {
            while (!stop) {
                std::string pl = get(port, "/index.m3u8");
                auto names = segment_names(pl);
                if (names.empty()) {
                    ++failed;
                    continue;
                }
                std::string seg = get(port, "/" + names.back());
                if (seg.empty())
                    ++failed;
                requests += 2;
                bytes += static_cast<long>(pl.size() + seg.size());
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &x : t)
        x.join();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    return {requests / s, bytes / s / 1e6, failed.load()};
}

// libavformat's hls muxer fed the packets from memory (H.264 with its
// parameter sets in the key frames, AAC in ADTS frames, microsecond stamps),
// cutting at the key frames every 2 s into a folder; the processor time
// from the header to the trailer, -1 when the muxer failed.
double lavf_hls(const std::vector<bench::Packet> &packets, const std::string &folder) {
    AVFormatContext *oc = nullptr;
    const std::string playlist = folder + "/index.m3u8";
    if (avformat_alloc_output_context2(&oc, nullptr, "hls", playlist.c_str()) < 0 || !oc)
        return -1;
    AVStream *vs = avformat_new_stream(oc, nullptr);
    AVStream *as = avformat_new_stream(oc, nullptr);
    if (!vs || !as) {
        avformat_free_context(oc);
        return -1;
    }
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_H264;
    vs->codecpar->width = 1280;
    vs->codecpar->height = 720;
    vs->time_base = AVRational{1, 1000000};
    bench::set_aac_stereo_48k(as->codecpar);
    as->time_base = AVRational{1, 1000000};
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "hls_time", "2", 0);
    av_dict_set(&opts, "hls_list_size", "5", 0);
    // Its notes of every file it opens are not wanted on the terminal.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_WARNING);
    const double c0 = bench::process_cpu();
    if (avformat_write_header(oc, &opts) < 0) {
        av_log_set_level(level);
        av_dict_free(&opts);
        avformat_free_context(oc);
        return -1;
    }
    av_dict_free(&opts);
    AVPacket *pkt = av_packet_alloc();
    bool ok = pkt != nullptr;
    // Stamps as the segmenter gives them: decode time is presentation time,
    // a video stamp at or before the last one moves on by a frame, such an
    // audio frame is left out.
    int64_t last[2] = {-1, -1};
    for (size_t i = 0; ok && i < packets.size(); ++i) {
        const bench::Packet &p = packets[i];
        const bool video = p.type != ES_TYPE_AAC;
        AVStream *st = video ? vs : as;
        const AVRational us{1, 1000000};
        const int64_t dur = av_rescale_q(video ? 1000000 / 30 : 1024 * 1000000 / 48000, us, st->time_base);
        int64_t pts = av_rescale_q(p.pts_us, us, st->time_base);
        if (pts <= last[video]) {
            if (!video)
                continue;
            pts = last[video] + dur;
        }
        last[video] = pts;
        pkt->stream_index = st->index;
        pkt->pts = pkt->dts = pts;
        pkt->duration = dur;
        pkt->flags = !video || p.type == ES_TYPE_H264_KEY ? AV_PKT_FLAG_KEY : 0;
        pkt->data = const_cast<uint8_t *>(p.data.data());
        pkt->size = static_cast<int>(p.data.size());
        pkt->pos = -1;
        ok = av_interleaved_write_frame(oc, pkt) >= 0;
        pkt->data = nullptr;
        pkt->size = 0;
    }
    av_packet_free(&pkt);
    ok = av_write_trailer(oc) >= 0 && ok;
    const double cpu = bench::process_cpu() - c0;
    av_log_set_level(level);
    avformat_free_context(oc);
    return ok ? cpu : -1;
}

} // namespace

int main(int argc, char **argv) {
    int serve_s = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/hlsbenchXXXXXX";
    std::string dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
    std::string cmd = "cp -r " + std::string(VIDCORE_ROOTFS_DIR) + "/. " + dir + "/";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "rootfs copy failed\n");
        return 1;
    }
    fs_root_set(dir);
    setenv("VIDCORE_FS_ROOT", dir.c_str(), 1);

    const std::string src = dir + "/src.ts";
    std::string out;
    if (e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "30", "-c:v", "libx264",
                          "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "4M", "-g", "30",
                          "-keyint_min", "30", "-sc_threshold", "0", "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-f",
                          "mpegts", "-y", src},
                         &out, {}, 300000) != 0) {
        fprintf(stderr, "ffmpeg could not make the source stream:\n%s\n", out.c_str());
        return 1;
    }
    std::vector<bench::Packet> packets;
    double mbit = 0;
    if (!bench::read_packets(src, &packets, &mbit)) {
        fprintf(stderr, "cannot read %s\n", src.c_str());
        return 1;
    }

    Framework fw(dir + "/mnt/appsconfig");
    Json video = fw.get_video_setup(), audio = fw.get_audio_setup(), stream = fw.get_stream_setup();
    video["venc"][0]["width"] = 1280;
    video["venc"][0]["height"] = 720;
    video["venc"][0]["framerate"] = 30;
    video["venc"][0]["codec"]["selected_id"] = 0;
    stream["hls_servers"] = Json::array({Json{{"switch", 1}}, Json{{"switch", 0}}});
    const int port = e2e::free_port();

    // Segmenter: three runs, each from a fresh start of the module.
    std::vector<double> ours, ref, ref_null, ref_muxer, pacing, ours_unpaced, idle;
    // Of a fed run: the feed calls' own processor time (the feeding
    // thread's clock around each) and the segmenter's thread alone.
    std::vector<double> feed_calls, segmenter, segmenter_idle;
    // The bench's own clock readings around the feed calls, taken off ours.
    double readings_taken = 0;
    // The same on a segment store gone round: a run goes on with the stream
    // fed twice more, its stamps following on, and the last time is timed.
    std::vector<double> round_ours, round_segmenter;
    const int64_t stream_us = packets.back().pts_us - packets.front().pts_us + 33333;
    std::string playlist;
    for (int run = 0; run < 3; ++run) {
        // The feed's pacing alone (its sleeps, nothing fed): work of the
        // benchmark, not of the segmenter, taken off in a figure of its own.
        double p0 = bench::process_cpu();
        const auto w0 = Clock::now();
        for (const bench::Packet &p : packets)
            if (p.type != ES_TYPE_AAC)
                std::this_thread::sleep_for(std::chrono::microseconds(3000));
        pacing.push_back(bench::process_cpu() - p0);
        const auto paced_for = Clock::now() - w0;
        hls_module_config(fw, video, audio, stream);
        if (hls_module_start(fw, port) != 0) {
            fprintf(stderr, "the HLS module did not start on port %d\n", port);
            return 1;
        }
        // The segmenter started and fed nothing for as long as the feed
        // takes: its thread's polls of the empty rings (a 10 ms sleep after
        // every empty pass), which it makes about as often while fed.
        const double i0 = bench::process_cpu();
        const double si0 = bench::pid_thread_cpu(getpid(), kSegmenterThread);
        std::this_thread::sleep_for(paced_for);
        idle.push_back(bench::process_cpu() - i0);
        segmenter_idle.push_back(bench::pid_thread_cpu(getpid(), kSegmenterThread) - si0);
        auto newest_of = [](const std::string &pl) {
            auto names = segment_names(pl);
            return names.empty() ? 0 : atoi(names.back().c_str() + names.back().rfind('_') + 1);
        };
        // The stream fed once, its stamps moved on by offset_us, until the
        // segmenter has closed its last segment; the feed calls' own time
        // into in_feed.
        auto feed_stream = [&](int64_t offset_us, double *in_feed) {
            // 30 s cut at every second key frame close 14 segments.
            const int last = newest_of(get(port, "/index.m3u8")) + 14;
            for (const bench::Packet &p : packets) {
                es_data_packet e{};
                e.chn = 0;
                e.type = p.type;
                e.pts = p.pts_us + offset_us;
                e.width = 1280;
                e.height = 720;
                e.framerate = 30;
                e.sample_rate = 48000;
                e.audio_channels = 2;
                e.data[0] = const_cast<uint8_t *>(p.data.data());
                e.len[0] = static_cast<int32_t>(p.data.size());
                const double f0 = bench::thread_cpu();
                hls_data_feed(&e);
                *in_feed += bench::thread_cpu() - f0;
                if (p.type != ES_TYPE_AAC)
                    std::this_thread::sleep_for(std::chrono::microseconds(3000));
            }
            // The muxer works on after the last packet is fed; the cut at 28 s
            // closes the last segment.
            auto give_up = Clock::now() + std::chrono::seconds(20);
            while (Clock::now() < give_up) {
                playlist = get(port, "/index.m3u8");
                if (newest_of(playlist) >= last)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        // Each fed packet is timed by two readings of this thread's clock:
        // the bench's work, taken off ours (and the one inside each call
        // off the calls' own time).
        const double readings = bench::thread_cpu_reading_s() * double(packets.size());
        double c0 = bench::process_cpu();
        const double s0 = bench::pid_thread_cpu(getpid(), kSegmenterThread);
        double in_feed = 0;
        feed_stream(0, &in_feed);
        ours.push_back(bench::process_cpu() - c0 - 2 * readings);
        ours_unpaced.push_back(ours.back() - pacing.back());
        segmenter.push_back(bench::pid_thread_cpu(getpid(), kSegmenterThread) - s0);
        feed_calls.push_back(in_feed - readings);
        readings_taken = 2 * readings;
        {
            // Twice more in the same run: the segments of the first pass
            // and of this one go back to the store before the timed pass.
            double unused = 0;
            feed_stream(stream_us, &unused);
            const double r0 = bench::process_cpu();
            const double rs0 = bench::pid_thread_cpu(getpid(), kSegmenterThread);
            feed_stream(2 * stream_us, &unused);
            round_ours.push_back(bench::process_cpu() - r0 - pacing.back() - idle.back() - 2 * readings);
            round_segmenter.push_back(bench::pid_thread_cpu(getpid(), kSegmenterThread) - rs0);
        }
        if (run < 2)
            hls_server_exit();

        std::string hls_dir = dir + "/ffhls" + std::to_string(run);
        mkdir(hls_dir.c_str(), 0755);
        ref.push_back(bench::wait_cpu(bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-i", src, "-c", "copy", "-f",
                                                    "hls", "-hls_time", "2", "-hls_list_size", "5",
                                                    hls_dir + "/index.m3u8"})));
        ref_null.push_back(bench::wait_cpu(
            bench::spawn({"ffmpeg", "-nostdin", "-v", "error", "-i", src, "-c", "copy", "-f", "null", "-"})));
        ref_muxer.push_back(ref.back() - ref_null.back());
    }

    // libavformat's hls muxer from memory, into folders on tmpfs.
    std::vector<double> lavf;
    for (int run = 0; run < 3; ++run) {
        char shm[] = "/dev/shm/hlsbenchXXXXXX";
        if (!mkdtemp(shm)) {
            perror("mkdtemp");
            return 1;
        }
        const double cpu = lavf_hls(packets, shm);
        if (system(("rm -rf '" + std::string(shm) + "'").c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", shm);
        if (cpu < 0) {
            fprintf(stderr, "libavformat's hls muxer failed\n");
            return 1;
        }
        lavf.push_back(cpu);
    }

    // The same playlist and segments as files for nginx.
    std::string www = dir + "/www";
    mkdir(www.c_str(), 0755);
    std::ofstream(www + "/index.m3u8") << playlist;
    for (const std::string &name : segment_names(playlist))
        std::ofstream(www + "/" + name, std::ios::binary) << get(port, "/" + name);
    const int nginx_port = e2e::free_port();
    {
        std::ofstream conf(dir + "/nginx.conf");
        conf << "worker_processes auto;\npid " << dir << "/nginx.pid;\nerror_log " << dir << "/nginx.err;\n"
             << (geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 1024; }\n"
             << "http { access_log off; types { application/vnd.apple.mpegurl m3u8; video/MP2T ts; }\n"
             << "  server { listen 127.0.0.1:" << nginx_port << "; root " << www << "; } }\n";
    }
    pid_t nginx = fork();
    if (nginx == 0) {
        execlp("nginx", "nginx", "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(), "-g", "daemon off;",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    bool nginx_up = false;
    for (int i = 0; i < 100 && !nginx_up; ++i) {
        nginx_up = !get(nginx_port, "/index.m3u8").empty();
        if (!nginx_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::vector<double> v_req, v_mb, n_req, n_mb;
    int failed = 0;
    for (int run = 0; run < 3; ++run) {
        Serving v = serve(port, 20, serve_s);
        v_req.push_back(v.requests_per_s);
        v_mb.push_back(v.mb_per_s);
        failed += v.failed;
        if (nginx_up) {
            Serving n = serve(nginx_port, 20, serve_s);
            n_req.push_back(n.requests_per_s);
            n_mb.push_back(n.mb_per_s);
        }
    }
    hls_server_exit();
    if (nginx > 0) {
        kill(nginx, SIGTERM);
        waitpid(nginx, nullptr, 0);
    }

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    printf("HLS segmenter: H.264 1280x720 30 fps ~4 Mbit/s + AAC, 30 s, %.1f Mbit; %u cores, load %s\n", mbit,
           std::thread::hardware_concurrency(), load.c_str());
    double o = bench::median(ours), r = bench::median(ref);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "vidcore hls_data_feed + muxer", o, o / mbit);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "ffmpeg -c copy -f hls -hls_time 2", r, r / mbit);
    printf("  ratio vidcore / ffmpeg              %8.2f        (target <= 1.0)\n", r > 0 ? o / r : 0.0);
    const double rn = bench::median(ref_null), rm = bench::median(ref_muxer);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "ffmpeg -c copy -f null -", rn, rn / mbit);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "ffmpeg HLS muxer alone (hls - null)", rm, rm / mbit);
    printf("  ratio vidcore / ffmpeg muxer alone  %8.2f        (target <= 1.0; the same work on both sides)\n",
           rm > 0 ? o / rm : 0.0);
    const double pc = bench::median(pacing), ou = bench::median(ours_unpaced);
    printf("  %-34s %8.3f cpu-s\n", "the feed's pacing alone (no feed)", pc);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "vidcore less the feed's pacing", ou, ou / mbit);
    printf("  ratio that / ffmpeg muxer alone     %8.2f        (target <= 1.0; the benchmark's sleeps off our side)\n",
           rm > 0 ? ou / rm : 0.0);
    const double lh = bench::median(lavf);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "libavformat hls muxer from memory", lh, lh / mbit);
    printf("  ratio vidcore / that                %8.2f        (target <= 1.0; the same work, no start-up or "
           "demuxing)\n",
           lh > 0 ? o / lh : 0.0);
    printf("  ratio vidcore less pacing / that    %8.2f        (target <= 1.0; the benchmark's sleeps off our side)\n",
           lh > 0 ? ou / lh : 0.0);
    const double id = bench::median(idle);
    printf("  %-34s %8.3f cpu-s\n", "the segmenter idle as long (polls)", id);
    printf("  %-34s %8.3f cpu-s %8.4f cpu-s/Mbit\n", "vidcore less pacing and idle polls", ou - id, (ou - id) / mbit);
    printf("  ratio that / libavformat from memory %7.2f        (the work of a packet alone on our side)\n",
           lh > 0 ? (ou - id) / lh : 0.0);
    // The parts of ours: the feed's copy into the segmenter's ring, and the
    // segmenter's thread (the read out of the ring, the muxer, the segment
    // store, and its polls while fed).
    const double fc = bench::median(feed_calls), sg = bench::median(segmenter);
    printf("  %-34s %8.3f cpu-s\n", "its feed calls alone (their thread)", fc);
    printf("  %-34s %8.3f cpu-s (two a packet, taken off every figure of ours above)\n",
           "the bench's clock readings", readings_taken);
    printf("  %-34s %8.3f cpu-s\n", "its segmenter thread alone", sg);
    printf("  ratio segmenter / libavformat from memory %5.2f\n", lh > 0 ? sg / lh : 0.0);
    const double si = bench::median(segmenter_idle);
    printf("  %-34s %8.3f cpu-s\n", "its segmenter thread idle as long", si);
    printf("  ratio segmenter less that / libavformat from memory %5.2f\n", lh > 0 ? (sg - si) / lh : 0.0);
    // A device's store after its first half minute: its segments' room is
    // given back and taken again, its pages in place.
    const double ro = bench::median(round_ours), rsg = bench::median(round_segmenter);
    printf("  on a segment store gone round (the stream fed twice before in the same run):\n");
    printf("  %-34s %8.3f cpu-s   ratio to libavformat from memory %.2f\n", "vidcore less pacing and idle polls", ro,
           lh > 0 ? ro / lh : 0.0);
    printf("  %-34s %8.3f cpu-s   ratio %.2f\n", "its segmenter thread alone", rsg, lh > 0 ? rsg / lh : 0.0);
    printf("  %-34s %8.3f cpu-s   ratio %.2f\n", "its segmenter less its idle polls", rsg - si,
           lh > 0 ? (rsg - si) / lh : 0.0);
    printf("\nHLS serving: 20 clients, playlist then newest segment, one request per connection, %d s x 3\n",
           serve_s);
    printf("  %-10s %10.0f req/s %8.1f MB/s%s\n", "vidcore", bench::median(v_req), bench::median(v_mb),
           failed ? "  (some requests failed)" : "");
    if (nginx_up) {
        printf("  %-10s %10.0f req/s %8.1f MB/s\n", "nginx", bench::median(n_req), bench::median(n_mb));
        printf("  ratio vidcore / nginx: req/s %.2f  MB/s %.2f  (target >= 0.5)\n", bench::median(v_req) / bench::median(n_req),
               bench::median(v_mb) / bench::median(n_mb));
    } else {
        printf("  nginx did not start (scripts/setup installs it); see %s/nginx.err\n", dir.c_str());
    }
    if (system(("rm -rf " + dir).c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
