// Push targets: the RTMP pusher and the RTP/UDP/TCP output against ffmpeg
// sending the same stream to the same peer, with the device's own picture
// and at the set 4 Mbit/s (a clip fed in process). Each section prints its
// own tables, the target beside each ratio.
//
// usage: rtmp_bench [sections: rtmp rtp (all)]
#include "rtmp_bench.h"

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

int main(int argc, char **argv) {
    std::set<std::string> only(argv + 1, argv + argc);
    auto wanted = [&](const char *name) { return only.empty() || only.count(name); };
    signal(SIGPIPE, SIG_IGN);
    int failed = 0;
    if (wanted("rtmp")) {
        std::printf("== RTMP pusher\n");
        failed += rtmp_bench_rtmp();
        failed += rtmp_bench_rtmp_clip();
    }
    if (wanted("rtp")) {
        std::printf("\n== RTP/UDP/TCP output\n");
        failed += rtmp_bench_rtp();
        failed += rtmp_bench_rtp_clip();
    }
    return failed ? 1 : 0;
}
