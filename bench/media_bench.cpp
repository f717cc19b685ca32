// Media pipeline figures.
//
// 1. Distribution: the cost per packet of handing a 1080p60 main stream, a
//    sub stream and AAC audio to ten consumers that each copy the packet
//    into their own ring (as the outputs do), against ten plain memcpy of
//    the same bytes.
// 2. Encoders: pictures per second the platform's encoders reach at the
//    host default sizes on two cores, against ffmpeg encoding a test
//    pattern with the same settings on the same two cores. The two cores
//    are the first two of those the program was given (taskset), so a
//    caller's choice of cores holds for both sides.
#include "media_internal.h"

#include "ringbuf.h"
#include "vmp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double cpu_s(int who) {
    struct rusage ru;
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- 1. distribution ----------------------------------------------------------

constexpr int kConsumers = 10;
RingBuf *g_rings[kConsumers];

template <int N> int ring_feed(es_data_packet *p) {
    const void *chunks[3] = {p, p->data[2] ? p->data[2] : p->data[0], p->data[0]};
    uint32_t lens[3] = {sizeof(*p), p->data[2] ? (uint32_t)p->len[2] : 0u, (uint32_t)p->len[0]};
    if (!p->data[2]) {
        chunks[1] = p->data[0];
        lens[1] = (uint32_t)p->len[0];
    }
    int count = p->data[2] ? 3 : 2;
    ringbuf_write_chunks(g_rings[N], chunks, lens, count);
    // An output's sender thread drains its ring; here it is emptied
    // without a copy when it runs low, so only the handing-in is measured.
    if (ringbuf_used(g_rings[N]) > (3u << 20))
        ringbuf_reset(g_rings[N]);
    return 0;
}

const es_data_feed kFeeds[kConsumers] = {ring_feed<0>, ring_feed<1>, ring_feed<2>, ring_feed<3>, ring_feed<4>,
                                         ring_feed<5>, ring_feed<6>, ring_feed<7>, ring_feed<8>, ring_feed<9>};

struct Synthetic {
    int chn, type, len, params;
};

void bench_distribution() {
    // One second of 1080p60 main (8 Mbit/s, a key frame each second), 30
    // sub pictures (1 Mbit/s) and 47 AAC frames (128 kbit/s at 48 kHz).
    std::vector<Synthetic> second;
    for (int i = 0; i < 60; ++i)
        second.push_back({0, i == 0 ? ES_TYPE_H264_KEY : ES_TYPE_H264, i == 0 ? 120000 : 14600, i == 0 ? 40 : 0});
    for (int i = 0; i < 30; ++i)
        second.push_back({1, i == 0 ? ES_TYPE_H264_KEY : ES_TYPE_H264, i == 0 ? 20000 : 3600, i == 0 ? 30 : 0});
    for (int i = 0; i < 47; ++i)
        second.push_back({0, ES_TYPE_AAC, 340, 0});
    std::vector<uint8_t> payload(200000, 0x5a), params(64, 0x01);
    for (int i = 0; i < kConsumers; ++i) {
        g_rings[i] = ringbuf_create(4 << 20, "bench");
        es_distribution_set_slot(i, kFeeds[i]);
    }
    const int seconds = 200;
    size_t packets = 0;
    double t0 = now_s();
    for (int s = 0; s < seconds; ++s) {
        for (auto &x : second) {
            es_data_packet p{};
            p.chn = x.chn;
            p.type = x.type;
            p.data[0] = payload.data();
            p.len[0] = x.len;
            if (x.params) {
                p.data[2] = params.data();
                p.len[2] = x.params;
            }
            payload[packets % 1000]++;
            es_distribution_deliver(p, x.type < ES_TYPE_PCM);
            ++packets;
        }
    }
    double dist = now_s() - t0;

    // The same bytes copied ten times into ten areas as large as the
    // rings, written round like them.
    std::vector<std::vector<uint8_t>> dst(kConsumers, std::vector<uint8_t>(4 << 20));
    size_t at = 0;
    t0 = now_s();
    size_t n = 0;
    for (int s = 0; s < seconds; ++s) {
        for (auto &x : second) {
            payload[n++ % 1000]++;
            size_t len = x.len + x.params;
            if (at + len > (4u << 20))
                at = 0;
            for (int c = 0; c < kConsumers; ++c) {
                memcpy(dst[c].data() + at, payload.data(), len);
                asm volatile("" : : "r"(dst[c].data()) : "memory");
            }
            at += len;
        }
    }
    double copy = now_s() - t0;
    for (int i = 0; i < kConsumers; ++i) {
        es_distribution_set_slot(i, nullptr);
        ringbuf_free(g_rings[i]);
    }
    double per_dist = dist / packets * 1e9, per_copy = copy / packets * 1e9;
    printf("distribution: %zu packets (1080p60 main + sub + AAC) to %d ring-copy consumers\n", packets, kConsumers);
    printf("  distributor   %10.0f ns/packet\n", per_dist);
    printf("  10 x memcpy   %10.0f ns/packet\n", per_copy);
    printf("  ratio distributor/memcpy: %.2f\n", per_dist / per_copy);
}

// ---- 2. encoders ----------------------------------------------------------------

// The first two cores of the affinity this program was started with (one
// when it has one), as a taskset list ("8,9").
std::string g_cores = "0,1";

void pin_two_cores() {
    cpu_set_t given, set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(given), &given) != 0)
        return;
    std::string list;
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &given)) {
            CPU_SET(c, &set);
            list += (n++ ? "," : "") + std::to_string(c);
        }
    if (list.empty())
        return;
    g_cores = list;
    sched_setaffinity(0, sizeof(set), &set);
}

struct EncodeFigure {
    double fps = -1;           // pictures per second of wall time
    double cpu_per_frame = 0;  // processor seconds per picture (capture or test source included)
};

// One platform encoder over `secs`, fed by a capture running faster than it
// can keep up with (late pictures dropped).
EncodeFigure platform_fps(int codec, int w, int h, int bitrate, double secs) {
    EncodeFigure fig;
    VmpViAttr vi{w, h, 120};
    if (vmp_vi_create(0, &vi) != 0 || vmp_vi_chn_create(0, 0, w, h) != 0)
        return fig;
    VmpVencAttr a{};
    a.codec = codec;
    a.width = w;
    a.height = h;
    a.fps = 120;
    a.profile = 2;
    a.rc_mode = VMP_RC_CBR;
    a.bitrate = bitrate;
    a.gop = a.keyinterval = 30;
    a.max_qp = 51;
    a.min_qp = 10;
    a.key_min_qp = 10;
    a.qp_level = 30;
    a.src_dev = 0;
    a.src_chn = 0;
    if (vmp_venc_create(0, &a) != 0 || vmp_venc_start(0) != 0)
        return fig;
    // Let the encoder settle, then count.
    double warm = now_s() + 1.0, t0 = 0, end = 0, c0 = 0;
    long frames = 0;
    while (true) {
        VmpStream st{};
        if (vmp_venc_get_stream(0, &st, 100) == 0) {
            vmp_venc_release_stream(0, &st);
            double t = now_s();
            if (t0 == 0 && t >= warm) {
                t0 = t;
                c0 = cpu_s(RUSAGE_SELF);
                end = t0 + secs;
            } else if (t0 > 0) {
                ++frames;
                if (t >= end)
                    break;
            }
        }
    }
    fig.fps = frames / (now_s() - t0);
    fig.cpu_per_frame = (cpu_s(RUSAGE_SELF) - c0) / frames;
    vmp_venc_stop(0);
    vmp_venc_destroy(0);
    vmp_vi_chn_destroy(0, 0);
    vmp_vi_destroy(0);
    return fig;
}

EncodeFigure ffmpeg_fps(const char *codec, int w, int h, int bitrate, int frames) {
    EncodeFigure fig;
    char size[64], br[32], n[32], threads[8];
    // The platform's encoders run two threads above 640x360, one below.
    snprintf(threads, sizeof threads, "%d", (long)w * h > 640 * 360 ? 2 : 1);
    snprintf(size, sizeof size, "testsrc2=size=%dx%d:rate=120", w, h);
    snprintf(br, sizeof br, "%d", bitrate);
    snprintf(n, sizeof n, "%d", frames);
    double t0 = now_s(), c0 = cpu_s(RUSAGE_CHILDREN);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("taskset", "taskset", "-c", g_cores.c_str(), "ffmpeg", "-nostdin", "-f", "lavfi", "-i", size, "-frames:v", n,
               "-c:v", codec, "-threads", threads, "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", br, "-g", "30", "-f", "null",
               "-", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fig;
    fig.fps = frames / (now_s() - t0);
    fig.cpu_per_frame = (cpu_s(RUSAGE_CHILDREN) - c0) / frames;
    return fig;
}

void bench_encoders() {
    if (vmp_sys_init() != 0) {
        printf("encoders: platform init failed\n");
        return;
    }
    pin_two_cores();
    struct Row {
        const char *name;
        int codec;
        const char *ff;
        int w, h, bitrate;
    } rows[] = {{"main H.264 1280x720", VMP_VCODEC_H264, "libx264", 1280, 720, 4000000},
                {"sub  H.264  640x360", VMP_VCODEC_H264, "libx264", 640, 360, 1000000},
                {"main H.265 1280x720", VMP_VCODEC_H265, "libx265", 1280, 720, 4000000}};
    // The capture runs at 120 pictures a second at most, so the platform's
    // wall-clock rate cannot pass 120 while ffmpeg encodes as fast as it
    // can; the processor time per picture compares the two fairly, and the
    // ratio is of the rates two cores would reach at that cost.
    printf("encoders on cores %s (platform capture at 120 fps, late pictures dropped):\n", g_cores.c_str());
    for (auto &r : rows) {
        EncodeFigure ours = platform_fps(r.codec, r.w, r.h, r.bitrate, 5.0);
        EncodeFigure ref = ffmpeg_fps(r.ff, r.w, r.h, r.bitrate, 600);
        double ours_cap = ours.cpu_per_frame > 0 ? 2.0 / ours.cpu_per_frame : 0;
        double ref_cap = ref.cpu_per_frame > 0 ? 2.0 / ref.cpu_per_frame : 0;
        printf("  %s  platform %6.1f fps (%.2f ms cpu/picture, %6.1f fps on two cores)  "
               "ffmpeg %6.1f fps (%.2f ms cpu/picture, %6.1f fps on two cores)  ratio %.2f\n",
               r.name, ours.fps, ours.cpu_per_frame * 1e3, ours_cap, ref.fps, ref.cpu_per_frame * 1e3, ref_cap,
               ref_cap > 0 ? ours_cap / ref_cap : 0.0);
    }
    vmp_sys_exit();
}

} // namespace

int main(int argc, char **argv) {
    bool only_dist = argc > 1 && strcmp(argv[1], "--distribution") == 0;
    bench_distribution();
    if (!only_dist)
        bench_encoders();
    return 0;
}
