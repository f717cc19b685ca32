// Hostile peers against the HLS server, from loopback, while ffprobe plays
// the main playlist: a crowd of silent connections larger than every slot,
// heads over 8 KiB without end, and readers that take a large segment a
// few bytes at a time.
#include "hostile_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace hostile {

namespace {

int connect_to(int port, int rcvbuf = 0) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (rcvbuf > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// One request, and what came back until the server closed (or `ms` passed).
std::string ask(int port, const std::string &request, int ms) {
    int s = connect_to(port);
    if (s < 0)
        return "";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[16384];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p{s, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(s);
    return out;
}

// The newest segment the main playlist names ("" while none).
std::string newest_segment(int port) {
    std::string reply = ask(port, "GET /index.m3u8 HTTP/1.1\r\n\r\n", e2e::scaled_ms(10000));
    size_t end = reply.rfind(".ts");
    if (end == std::string::npos)
        return "";
    size_t start = reply.rfind('\n', end) + 1;
    return "/" + reply.substr(start, end + 3 - start);
}

// A peer's threads, stopped and joined when the holder goes.
struct Peer {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    ~Peer() {
        stop = true;
        for (auto &t : threads)
            t.join();
    }
};

// The main stream played the way a player joins it: ffprobe reads the
// playlist and its segments, 60 video packets of them, each request held to
// a few seconds: a server that makes it wait behind hostile peers fails it.
std::string play_main(e2e::Device &d) {
    const std::string url = "http://127.0.0.1:" + std::to_string(d.port("hls")) + "/index.m3u8";
    std::string out;
    int st = e2e::run_program({"ffprobe", "-v", "error", "-rw_timeout", std::to_string(e2e::scaled_ms(5000) * 1000LL),
                               "-select_streams", "v:0", "-read_intervals", "%+#60", "-count_packets",
                               "-show_entries", "stream=codec_name,nb_read_packets", "-of", "csv=p=0", url},
                              &out, {}, e2e::scaled_ms(60000));
    if (st != 0)
        return "ffprobe failed (" + std::to_string(st) + "): " + out;
    std::istringstream in(out);
    std::string codec;
    int packets = 0;
    std::getline(in, codec, ',');
    in >> packets;
    if (codec != "h264" || packets < 30)
        return "ffprobe read too little: " + out;
    return "";
}

// Waits until the device lists a main segment, so the attack meets a
// server that has something to serve.
bool wait_for_segments(e2e::Device &d, std::string *why) {
    if (e2e::poll_until([&] { return !newest_segment(d.port("hls")).empty(); }, 60000, 300))
        return true;
    *why = "the main playlist never listed a segment";
    return false;
}

e2e::Options device_options() {
    e2e::Options o;
    o.small_picture = true;
    return o;
}

// More silent connections than the server has slots, each one closed by
// the server opened again at once.
std::shared_ptr<void> silent_crowd(e2e::Device &d, std::string *why) {
    if (!wait_for_segments(d, why))
        return nullptr;
    auto peer = std::make_shared<Peer>();
    const int port = d.port("hls");
    std::vector<int> socks;
    for (int i = 0; i < 200; ++i) {
        int s = connect_to(port);
        if (s < 0) {
            *why = "the crowd could not connect";
            for (int x : socks)
                close(x);
            return nullptr;
        }
        socks.push_back(s);
    }
    peer->threads.emplace_back([p = peer.get(), port, socks]() mutable {
        std::vector<pollfd> fds(socks.size());
        while (!p->stop) {
            for (size_t i = 0; i < socks.size(); ++i)
                fds[i] = {socks[i], POLLIN, 0};
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < socks.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                close(socks[i]);
                int s = connect_to(port);
                socks[i] = s >= 0 ? s : connect_to(port);
            }
        }
        for (int s : socks)
            if (s >= 0)
                close(s);
    });
    return peer;
}

// Heads longer than 8 KiB without their end, sent over and over: each must
// be answered 431, not reset.
std::shared_ptr<void> oversized_heads(e2e::Device &d, std::string *why) {
    if (!wait_for_segments(d, why))
        return nullptr;
    const int port = d.port("hls");
    const std::string head = "GET /index.m3u8 HTTP/1.1\r\nX-Pad: " + std::string(64 * 1024, 'p');
    const char k431[] = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    std::string first = ask(port, head, e2e::scaled_ms(10000));
    if (first.rfind(k431, 0) != 0) {
        *why = "an over-long head got \"" + first.substr(0, 80) + "\" instead of 431";
        return nullptr;
    }
    auto peer = std::make_shared<Peer>();
    for (int t = 0; t < 4; ++t)
        peer->threads.emplace_back([p = peer.get(), port, head] {
            while (!p->stop)
                ask(port, head, 2000);
        });
    return peer;
}

// Readers of the newest segment with a small receive buffer, taking 2 KiB
// every two seconds; one the server cuts asks again for the newest.
std::shared_ptr<void> slow_readers(e2e::Device &d, std::string *why) {
    if (!wait_for_segments(d, why))
        return nullptr;
    const int port = d.port("hls");
    auto peer = std::make_shared<Peer>();
    for (int t = 0; t < 40; ++t)
        peer->threads.emplace_back([p = peer.get(), port] {
            while (!p->stop) {
                std::string seg = newest_segment(port);
                int s = seg.empty() ? -1 : connect_to(port, 4096);
                if (s < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    continue;
                }
                const std::string req = "GET " + seg + " HTTP/1.1\r\n\r\n";
                send(s, req.data(), req.size(), MSG_NOSIGNAL);
                char buf[2048];
                for (bool open = true; open && !p->stop;) {
                    for (int i = 0; i < 20 && !p->stop; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
                    open = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                }
                close(s);
            }
        });
    return peer;
}

} // namespace

std::vector<Row> hls_rows() {
    std::vector<Row> rows;
    rows.push_back({"HlsSilentCrowdFromOnePeer", device_options(), silent_crowd, play_main, 0});
    rows.push_back({"HlsOversizedHead", device_options(), oversized_heads, play_main, 0});
    // The readers hold segments the playlist has dropped: some seconds of
    // the main stream, never more than the replies' deadline keeps.
    // A key picture every ten seconds makes segments of ten seconds, larger
    // than what the socket buffers between the two ends take at once.
    e2e::Options big = device_options();
    big.edits.push_back({"video_setup", [](e2e::Json &v) {
                             v["venc"][0]["gop"] = 300;
                             v["venc"][0]["keyinterval"] = 300;
                         }});
    rows.push_back({"HlsSlowReaderOfALargeSegment", big, slow_readers, play_main, 64});
    return rows;
}

} // namespace hostile
