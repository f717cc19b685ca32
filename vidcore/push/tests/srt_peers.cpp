/*
 * Supplies both ends of an SRT test: frames taken from a transport stream, a thread that plays
 * them into an SrtCore, and a libsrt caller that reads over loopback. clip_frames orders the
 * frames by PTS, which clip_span and Feeder depend on. Feeder shares the core pointer and its lock
 * with the core's owner, while SrtReader keeps its own socket and last reject reason. Time limits
 * go through e2e::scaled_ms; pacing and the pauses between tries do not.
 */
#include "srt_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include <srt/srt.h>

#include "media_helpers.h"
#include "time_scale.h"
#include "ts_muxer.h"

namespace {

bool has_idr(const std::vector<uint8_t> &au) {
    for (const auto &nal : split_nals(au)) {
        // Units still carry their start code, of three or four bytes, so the header byte sits at 3
        // or 4. Type 5 is an IDR slice: 0x65 & 0x1F = 5.
        size_t i = nal[2] == 1 ? 3 : 4;
        if (i < nal.size() && (nal[i] & 0x1F) == 5)
            return true;
    }
    return false;
}

} // namespace

std::vector<ClipFrame> clip_frames(const std::string &ts_file) {
    std::vector<ClipFrame> out;
    const auto ts = read_file(ts_file);
    if (ts.empty())
        return out;
    Collected c = demux_buffer(ts);
    for (const auto &u : c.by_type[0x1B])
        out.push_back({u.unpacked, u.pts, has_idr(u.unpacked) ? 1 : 0, TS_CODEC_H264});
    for (const auto &u : c.by_type[0x0F])
        out.push_back({u.unpacked, u.pts, 0, TS_CODEC_AAC});
    // Merges the video and audio lists by time. The stable sort keeps video ahead of audio at
    // equal PTS, because video was added first.
    std::stable_sort(out.begin(), out.end(), [](const ClipFrame &a, const ClipFrame &b) { return a.pts < b.pts; });
    return out;
}

int64_t clip_span(const std::vector<ClipFrame> &frames) {
    if (frames.empty())
        return 0;
    // 3600 is one frame at 25 fps (90000 / 25). Without it the first frame of a pass would repeat
    // the PTS of the last one before.
    return frames.back().pts - frames.front().pts + 3600;
}

Feeder::Feeder(std::unique_ptr<SrtCore> *core, std::mutex *lock, const std::vector<ClipFrame> &frames,
               bool realtime) {
    // The thread keeps the caller's pointers and a reference to frames, so all three must outlive
    // it, until stop() or the destructor returns.
    thr_ = std::thread([this, core, lock, &frames, realtime] {
        const int64_t span = clip_span(frames);
        const int64_t first = frames.empty() ? 0 : frames.front().pts;
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t pass = 0; run_.load() && !frames.empty(); pass++) {
            for (const auto &f : frames) {
                if (!run_.load())
                    break;
                const int64_t pts = f.pts + pass * span;
                if (realtime) {
                    // 90 kHz ticks to microseconds: 3600 * 100 / 9 = 40000. Deadlines count from
                    // t0, so delays in sending do not add up.
                    auto due = t0 + std::chrono::microseconds((pts - first) * 100 / 9);
                    std::this_thread::sleep_until(due);
                }
                TsMuxFrame m{f.data.data(), static_cast<int32_t>(f.data.size()), pts, f.key, f.codec};
                // Taken only after the sleep, so the owner can destroy the core while the feeder
                // waits. The pointer has to be tested under the lock, since it may have been reset
                // meanwhile.
                std::lock_guard<std::mutex> lk(*lock);
                if (*core) {
                    (*core)->sendFrame(m);
                    sent_.fetch_add(1);
                }
            }
        }
    });
}

Feeder::~Feeder() { stop(); }

// Clears the flag before joining, or the loop would never end. A paced thread first finishes its
// current sleep. Calling again is harmless, as the thread is no longer joinable.
void Feeder::stop() {
    run_.store(false);
    if (thr_.joinable())
        thr_.join();
}

void srt_hold_library() {
    // A local static is initialised once, even with several threads calling, so repeated calls add
    // no further references.
    static bool held = [] { return srt_startup() >= 0; }();
    (void)held;
}

SrtReader::~SrtReader() { close(); }

bool SrtReader::connect(int port, const std::string &streamid, const std::string &passphrase, int timeout_ms) {
    // The device's listeners keep a backlog of one: on a busy machine a
    // connection can find the previous one not yet accepted, and is turned
    // away for that alone; it tries again as the device's own callers do.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(10000));
    while (!connect_once(port, streamid, passphrase, timeout_ms)) {
        // Only a full backlog is retried; other failures return at once. The limit is tested
        // between attempts, so the last one may run past it.
        if (reject_ != SRT_REJ_BACKLOG || std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool SrtReader::connect_once(int port, const std::string &streamid, const std::string &passphrase, int timeout_ms) {
    // Drops an earlier connection, so one reader can connect repeatedly.
    close();
    srt_hold_library();
    reject_ = 0;
    sock_ = srt_create_socket();
    if (sock_ < 0)
        return false;
    // The options have to be set before srt_connect, as they take part in the handshake or limit
    // its duration.
    if (!streamid.empty())
        srt_setsockflag(sock_, SRTO_STREAMID, streamid.data(), static_cast<int>(streamid.size()));
    if (!passphrase.empty())
        srt_setsockflag(sock_, SRTO_PASSPHRASE, passphrase.data(), static_cast<int>(passphrase.size()));
    int timeo = e2e::scaled_ms(timeout_ms);
    srt_setsockflag(sock_, SRTO_CONNTIMEO, &timeo, sizeof timeo);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (srt_connect(sock_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == SRT_ERROR) {
        // Read before srt_close, while the socket still exists; connect() decides on a retry from
        // it.
        reject_ = srt_getrejectreason(sock_);
        srt_close(sock_);
        sock_ = -1;
        return false;
    }
    return true;
}

int SrtReader::read(std::vector<uint8_t> *msg, int timeout_ms) {
    if (sock_ < 0)
        return -1;
    int timeo = e2e::scaled_ms(timeout_ms);
    srt_setsockflag(sock_, SRTO_RCVTIMEO, &timeo, sizeof timeo);
    // Larger than the 1456 bytes a live-mode SRT message can hold, so a message fits whole.
    msg->resize(1500);
    int n = srt_recvmsg(sock_, reinterpret_cast<char *>(msg->data()), static_cast<int>(msg->size()));
    if (n == SRT_ERROR) {
        msg->clear();
        const int err = srt_getlasterror(nullptr);
        // Either code means that nothing arrived in time, which is not a broken connection.
        return err == SRT_ETIMEOUT || err == SRT_EASYNCRCV ? 0 : -1;
    }
    msg->resize(n);
    return n;
}

void SrtReader::close() {
    if (sock_ >= 0)
        srt_close(sock_);
    sock_ = -1;
}

SrtCoreSettings srt_test_settings(int mode, int port, const std::string &sid, const std::string &pass,
                                  const std::string &host) {
    SrtCoreSettings s;
    s.mode = mode;
    s.hostname = host;
    s.port = port;
    s.streamId = sid;
    s.passphrase = pass;
    s.video_codec = 2;
    s.audio_enabled = 1;
    s.rcv_latency_ms = 120;
    s.peer_latency_ms = 120;
    return s;
}

bool wait_until_ms(const std::function<bool()> &pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    while (!pred()) {
        // One last test after the limit catches a condition that came true during the final sleep.
        // pred therefore runs at least once, even with a time-out of 0.
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
