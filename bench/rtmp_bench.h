// The sections of rtmp_bench; each prints its table and answers 0, or 1
// when it could not measure.
#pragma once

#include "utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

// Processor time and system calls per delivered Mbit of the RTMP pusher
// (the device with the target on minus off) against ffmpeg copying the same
// stream to the same nginx.
int rtmp_bench_rtmp();
// Processor time per delivered Mbit of the RTP/UDP/TCP output against
// ffmpeg copying the same stream as RTP MPEG-TS.
int rtmp_bench_rtp();
// The same two at the main stream's set 4 Mbit/s: a clip fed in process to
// the output's feed, its own threads against ffmpeg sending the same clip.
int rtmp_bench_rtmp_clip();
int rtmp_bench_rtp_clip();

// The file's size in bytes, 0 when it is missing.
inline off_t file_size(const std::string &path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A loopback UDP socket counting the bytes it is sent, on a thread of its own.
class Counter {
  public:
    explicit Counter(int port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval tv{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        th_ = std::thread([this] {
            char buf[65536];
            while (!stop_) {
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0)
                    bytes_ += n;
            }
        });
    }
    ~Counter() {
        stop_ = true;
        th_.join();
        close(fd_);
    }
    bool ok() const { return ok_; }
    double mbit() const { return double(bytes_.load()) * 8 / 1e6; }

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytes_{0};
    std::thread th_;
};
