// NDI sender: processor time per delivered megabit and feed-to-receiver
// latency, against a loopback TCP socket pair moving the same records.
//
// A 1920x1080 30 fps H.264 clip with AAC (48 kHz stereo), made once with
// ffmpeg, is fed in real time through ndi_server_data_feed (the sender in
// this process, with its rings and threads) to 1 and then 4 receivers of
// the runtime, each capturing on a thread of its own. The reference moves
// the same records (a header of the sender's record size, then the bytes)
// from one feeding thread over 1 or 4 loopback TCP connections to reading
// threads. Both: the whole process's processor time over the fed window
// divided by the megabits all receivers got; the latency of every video
// frame from the feed call to its capture (the feed stamps the frame with
// the steady clock).
//
// usage: ndi_bench [seconds per run (8)]
#include "bench_util.h"

#include "fixture.h"
#include "framework.h"
#include "live.h"
#include "media.h"
#include "ndi_lib.h"
#include "netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Json;

// Microseconds on the steady clock. The feed stamps and the arrival times are both read from it in
// one process, so their difference is a latency that a wall-clock change cannot disturb.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// What one run measured, filled by run_ndi or run_tcp. With 4 receivers a video frame can add up
// to four latencies. The reading threads append theirs in blocks as they end, so the list is in no
// time order.
struct Result {
    double cpu = 0;  // processor seconds over the fed window
    double mbit = 0; // delivered to all receivers together
    std::vector<double> latency_ms;
};

// Feeds the clip in real time for `seconds`; each frame's abs_time is the
// moment of its feed. `send` takes the packet.
template <class Send>
void feed_clip(const std::vector<bench::Packet> &packets, int seconds, Send send) {
    // The packet list must not be empty. Times are taken relative to this first pts, so the first
    // packet is due at once whatever pts the clip starts with.
    const int64_t first = packets.front().pts_us;
    const int64_t start = now_us();
    const int64_t end = start + int64_t(seconds) * 1000000;
    int32_t seq = 1;
    int64_t loop_offset = 0;
    for (size_t i = 0;; ++i) {
        if (i == packets.size()) {
            i = 0;
            // The clip starts again, shifted by its length plus one frame at 30 fps. With pts from
            // 0 to 9966667 the shift grows by 10000000, so packet 0 comes 33333 us after the last
            // one instead of at the same moment.
            loop_offset += packets.back().pts_us - first + 33333;
        }
        const bench::Packet &p = packets[i];
        const int64_t due = start + p.pts_us - first + loop_offset;
        // The end is judged by the due time, not by the clock. Which packets are sent therefore
        // depends on the pts and on seconds alone, and a slow transport gets the same load as a
        // fast one.
        if (due >= end)
            break;
        // When the feed is behind, the wait is zero or negative and the packet goes out at once,
        // so a delay is caught up and does not shift the later packets.
        int64_t wait = due - now_us();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
        es_data_packet e{};
        const bool video = p.type != ES_TYPE_AAC;
        e.chn = 0;
        e.type = p.type;
        e.width = 1920;
        e.height = 1080;
        e.framerate = 30;
        e.sample_rate = 48000;
        e.audio_channels = 2;
        // One numbering runs over video and audio together and goes on when the clip repeats, as
        // does the pts below.
        e.seq = seq++;
        e.pts = p.pts_us + loop_offset;
        // Stamped after the sleep, so waking late does not count as latency of the transport.
        e.abs_time = now_us();
        // The packet borrows the clip's bytes; the cast merely fits the field's type. The same
        // buffers are sent again on each repeat and in the next run, so a change to them would
        // spoil later packets.
        e.data[0] = const_cast<uint8_t *>(p.data.data());
        e.len[0] = int32_t(p.data.size());
        // Otherwise slot 2 stays null with length 0 from the initialisation above, which run_tcp
        // sends as an empty part.
        if (video && !p.ps.empty()) {
            e.data[2] = const_cast<uint8_t *>(p.ps.data());
            e.len[2] = int32_t(p.ps.size());
        }
        send(&e);
    }
}

// The sender's path: ndi_server_data_feed to `n` receivers of the runtime.
bool run_ndi(const std::vector<bench::Packet> &packets, const NDIlib_source_t &src, int n, int seconds,
             Result *r) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> bytes{0};
    std::mutex mu;
    std::vector<NDIlib_recv_instance_t> recvs;
    for (int i = 0; i < n; ++i) {
        NDIlib_recv_create_v3_t rs{};
        rs.source_to_connect_to = src;
        // Compressed frames are asked for, so the bytes counted below are encoded data, comparable
        // with what the TCP run moves.
        rs.color_format = NDIlib_recv_color_format_compressed;
        rs.bandwidth = NDIlib_recv_bandwidth_highest;
        rs.allow_video_fields = true;
        NDIlib_recv_instance_t rcv = NDIlib_recv_create_v4(&rs, nullptr);
        if (!rcv) {
            fprintf(stderr, "receiver %d could not be made\n", i);
            return false;
        }
        recvs.push_back(rcv);
    }
    // The feed must not start before all n receivers are connected, or a late one would miss
    // packets and lower the megabits. The count is polled every 20 ms for at most 10 s.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (ndi_server_connection_count() < n && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ndi_server_connection_count() < n) {
        fprintf(stderr, "only %d of %d receivers connected\n", ndi_server_connection_count(), n);
        for (auto rcv : recvs)
            NDIlib_recv_destroy(rcv);
        return false;
    }
    std::vector<std::thread> threads;
    for (NDIlib_recv_instance_t rcv : recvs)
        threads.emplace_back([&, rcv] {
            // Latencies are gathered in a list of the thread's own and merged once at the end, so
            // the capture loop takes no lock that could add to the times measured.
            std::vector<double> lat;
            while (!stop) {
                NDIlib_video_frame_v2_t v{};
                NDIlib_audio_frame_v3_t a{};
                // The 100 ms timeout lets the thread look at stop again even when nothing arrives;
                // without it the join could hang.
                switch (NDIlib_recv_capture_v3(rcv, &v, &a, nullptr, 100)) {
                case NDIlib_frame_type_video:
                    // The timecode counts units of 100 ns, so a tenth of it is microseconds, to be
                    // compared with the stamp set in feed_clip. For example, now 5012000 us and
                    // timecode 50000000 give 12000 us, stored as 12.0 ms.
                    lat.push_back((now_us() - v.timecode / 10) / 1000.0);
                    bytes += v.data_size_in_bytes;
                    NDIlib_recv_free_video_v2(rcv, &v);
                    break;
                case NDIlib_frame_type_audio:
                    // Audio adds to the delivered bytes but gives no latency figure.
                    bytes += a.data_size_in_bytes;
                    NDIlib_recv_free_audio_v3(rcv, &a);
                    break;
                default:
                    break;
                }
            }
            std::lock_guard<std::mutex> lk(mu);
            r->latency_ms.insert(r->latency_ms.end(), lat.begin(), lat.end());
        });
    // Read after the receivers have connected, so the cost of setting them up stays out of the
    // figure.
    const double c0 = bench::process_cpu();
    feed_clip(packets, seconds, [](es_data_packet *e) { ndi_server_data_feed(e); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // what is still under way arrives
    r->cpu = bench::process_cpu() - c0;
    // The order matters: the threads still use their receivers until joined, so these are
    // destroyed afterwards, and bytes is final once the joins are done.
    stop = true;
    for (auto &t : threads)
        t.join();
    for (auto rcv : recvs)
        NDIlib_recv_destroy(rcv);
    r->mbit = bytes * 8 / 1e6;
    return true;
}

// The reference: one thread writes each record to `n` loopback TCP
// connections; a thread per connection reads them whole.
bool run_tcp(const std::vector<bench::Packet> &packets, int n, int seconds, Result *r) {
    // The record header. Its first three fields take 8 + 4 + 4 = 16 bytes, the amount taken off
    // the descriptor, so the whole is as large as the two NDI structures together, apart from
    // padding. The descriptor is sent as zeros.
    struct Head {
        int64_t stamp;
        uint32_t kind; // 1 video, 2 audio
        uint32_t size; // bytes after the header
        uint8_t descriptor[sizeof(NDIlib_video_frame_v2_t) + sizeof(NDIlib_compressed_packet_t) - 16];
    };
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    // The port is left at 0, so the system picks a free one; getsockname then writes it into the
    // address that the connects below use.
    if (bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lfd, 8) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &al) != 0) {
        close(lfd);
        return false;
    }
    std::vector<int> out, in;
    for (int i = 0; i < n; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The connection completes in the listen queue before accept is called, which is why one
        // thread can do both ends in turn.
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        int s = accept(lfd, nullptr, nullptr);
        int one = 1;
        // Set on the accepted end, which does the writing. Without it small records such as audio
        // could be held back to be joined with later ones, adding latency.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        out.push_back(s);
        in.push_back(c);
    }
    close(lfd);
    std::atomic<int64_t> bytes{0};
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int fd : in)
        threads.emplace_back([&, fd] {
            std::vector<double> lat;
            std::vector<uint8_t> buf(8 << 20);
            // Reads exactly len bytes, since TCP may hand over a record in pieces. It returns
            // false at the end of the stream or on an error, which ends the thread's loop.
            auto read_all = [fd](void *p, size_t len) {
                uint8_t *b = static_cast<uint8_t *>(p);
                while (len) {
                    ssize_t k = read(fd, b, len);
                    if (k <= 0)
                        return false;
                    b += k;
                    len -= size_t(k);
                }
                return true;
            };
            Head h;
            // The size is checked against the buffer before the body is read into it; a record
            // above 8 MiB ends the loop.
            while (read_all(&h, sizeof h) && h.size <= buf.size() && read_all(buf.data(), h.size)) {
                if (h.kind == 1)
                    lat.push_back((now_us() - h.stamp) / 1000.0);
                bytes += sizeof h + h.size;
            }
            std::lock_guard<std::mutex> lk(mu);
            r->latency_ms.insert(r->latency_ms.end(), lat.begin(), lat.end());
        });
    const double c0 = bench::process_cpu();
    feed_clip(packets, seconds, [&](es_data_packet *e) {
        Head h{};
        h.stamp = e->abs_time;
        h.kind = e->type == ES_TYPE_AAC ? 2 : 1;
        h.size = uint32_t(e->len[0] + e->len[2]);
        for (int fd : out) {
            // Header, slot 2 and slot 0 go out in one call. An empty slot 2 adds no bytes, and
            // h.size covers both slots, so the reader needs no knowledge of the split.
            iovec v[3] = {{&h, sizeof h}, {e->data[2], size_t(e->len[2])}, {e->data[0], size_t(e->len[0])}};
            msghdr m{};
            m.msg_iov = v;
            m.msg_iovlen = 3;
            size_t want = sizeof h + h.size;
            ssize_t k = sendmsg(fd, &m, MSG_NOSIGNAL);
            if (k >= 0 && size_t(k) < want) { // finish a short write
                // The record is laid out flat so that sending can go on from a plain offset: with
                // 30000 of 50000 bytes taken, the loop writes the last 20000 from offset 30000.
                std::vector<uint8_t> rest;
                for (const iovec &x : v)
                    rest.insert(rest.end(), static_cast<uint8_t *>(x.iov_base),
                                static_cast<uint8_t *>(x.iov_base) + x.iov_len);
                for (size_t done = size_t(k); done < want;) {
                    ssize_t w = write(fd, rest.data() + done, want - done);
                    if (w <= 0)
                        break;
                    done += size_t(w);
                }
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r->cpu = bench::process_cpu() - c0;
    // The shutdown gives the readers their end of stream. They have no stop flag, so joining
    // before it would wait for ever.
    for (int fd : out)
        shutdown(fd, SHUT_RDWR);
    for (auto &t : threads)
        t.join();
    for (int fd : out)
        close(fd);
    for (int fd : in)
        close(fd);
    r->mbit = bytes * 8 / 1e6;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // At least 2 seconds are run; text that is not a number reads as 0 and also becomes 2.
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 8;
    // The plain write that finishes a short send has no MSG_NOSIGNAL, so a closed connection would
    // otherwise kill the process there.
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    const bool private_net = e2e::enter_private_network(&why); // else the loopback of this host (TTL 0)

    const std::string dir = bench::use_rootfs_copy(VIDCORE_ROOTFS_DIR, "ndibench");
    if (dir.empty())
        return 1;
    std::string out;

    const std::string clip = dir + "/clip.ts";
    if (e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264",
                          "-preset", "veryfast", "-b:v", "8M", "-maxrate", "8M", "-bufsize", "8M", "-g", "30",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "128k", "-f", "mpegts", "-y", clip},
                         &out, {}, 300000) != 0) {
        fprintf(stderr, "ffmpeg could not make the source stream:\n%s\n", out.c_str());
        return 1;
    }
    std::vector<bench::Packet> packets;
    double clip_mbit = 0;
    if (!bench::read_packets(clip, &packets, &clip_mbit, true)) {
        fprintf(stderr, "cannot read %s\n", clip.c_str());
        return 1;
    }

    Framework fw(dir + "/mnt/appsconfig");
    Json setup = fw.get_ndi_setup();
    setup["ndi"]["machinename"] = "NDI-BENCH";
    if (ndi_mediaserver_create(setup, fw) != 0) {
        fprintf(stderr, "the NDI sender did not start\n");
        return 1;
    }
    NDIlib_initialize();
    NDIlib_find_create_t fs{};
    fs.show_local_sources = true;
    NDIlib_find_instance_t finder = NDIlib_find_create_v3(&fs, setup.dump().c_str());
    std::string name, url;
    // Up to 20 waits of 500 ms, about 10 s, for the source to show up under the machine name set
    // above.
    for (int i = 0; finder && i < 20 && name.empty(); ++i) {
        NDIlib_find_wait_for_sources(finder, 500);
        uint32_t count = 0;
        const NDIlib_source_t *s = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t k = 0; k < count; ++k)
            if (std::string(s[k].p_ndi_name) == "NDI-BENCH") {
                // Copied because the finder owns these strings and is destroyed below. The source
                // made from them borrows both copies, which must outlive the runs.
                name = s[k].p_ndi_name;
                url = s[k].p_url_address;
            }
    }
    if (finder)
        NDIlib_find_destroy(finder);
    if (name.empty()) {
        fprintf(stderr, "the sender's source was not found\n");
        return 1;
    }
    const NDIlib_source_t src{name.c_str(), url.c_str()};

    struct Row {
        int n;
        Result ndi, tcp;
    };
    std::vector<Row> rows;
    for (int n : {1, 4}) {
        Row row{n, {}, {}};
        if (!run_ndi(packets, src, n, seconds, &row.ndi) || !run_tcp(packets, n, seconds, &row.tcp))
            return 1;
        rows.push_back(row);
    }
    ndi_mediaserver_destroy();
    NDIlib_destroy();

    // The clip's megabits are divided by its 10 seconds, the -t given to ffmpeg; the two must
    // change together.
    printf("NDI sender, H.264 1920x1080 30 fps + AAC (%.1f Mbit/s as encoded), %d s per run, %u cores%s\n",
           clip_mbit / 10, seconds, std::thread::hardware_concurrency(),
           private_net ? "" : " (host loopback)");
    printf("  %-30s %9s %9s %12s %9s %9s\n", "", "cpu-s", "Mbit", "cpu-ms/Mbit", "p50 ms", "p99 ms");
    bool ok = true;
    for (Row &row : rows) {
        for (int k = 0; k < 2; ++k) {
            const Result &r = k == 0 ? row.ndi : row.tcp;
            char label[64];
            snprintf(label, sizeof label, "%s, %d receiver%s", k == 0 ? "sender" : "TCP socket pair", row.n,
                     row.n > 1 ? "s" : "");
            printf("  %-30s %9.3f %9.2f %12.4f %9.2f %9.2f\n", label, r.cpu, r.mbit,
                   r.mbit > 0 ? r.cpu * 1000 / r.mbit : 0.0, bench::percentile(r.latency_ms, 0.5),
                   bench::percentile(r.latency_ms, 0.99));
        }
        // Processor time per megabit of the sender over that of the sockets. For example, 0.4 s
        // for 200 Mbit against 0.25 s for 250 Mbit is 2 ms against 1 ms, a ratio of 2. It is 0
        // when a figure is missing.
        const double ratio = row.tcp.mbit > 0 && row.ndi.mbit > 0 && row.tcp.cpu > 0
                                 ? (row.ndi.cpu / row.ndi.mbit) / (row.tcp.cpu / row.tcp.mbit)
                                 : 0;
        const double p99 = bench::percentile(row.ndi.latency_ms, 0.99);
        printf("  ratio sender / TCP per Mbit, %d receiver%s  %8.2f   (target <= 2)\n", row.n, row.n > 1 ? "s" : " ",
               ratio);
        printf("  sender p99 latency, %d receiver%s           %8.2f ms (target <= 25)\n", row.n,
               row.n > 1 ? "s" : " ", p99);
        // The exit status tells whether the ratios could be measured; the targets are printed and
        // do not affect it.
        ok = ok && ratio > 0;
    }
    std::string rm;
    e2e::run_program({"rm", "-rf", dir}, &rm);
    return ok ? 0 : 1;
}
