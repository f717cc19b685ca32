// The HLS output's pieces inside the live stream servers: the start record,
// the segments and playlists it keeps in memory, and the small HTTP server
// that players fetch them from.
#pragma once

#include "peer_gate.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HlsStreamConfig {
    int target_duration = 0;
    int playlist_length = 0;
    int width = 0;
    int height = 0;
    int framerate = 0;
    int sample_rate = 0;
    int audio_channels = 0;
    int video_codec = 0; // 0 H.264, 1 H.265
    int audio_codec = 0;
    int hls_switch = 0;
};

struct HlsConfig {
    std::string root;
    HlsStreamConfig main;
    HlsStreamConfig sub;
};

struct HlsSegment {
    int sequence = 0;
    double duration = 0.0;
    // Shared with the connections sending it, which need no copy of their
    // own and keep it whole when the list drops it meanwhile.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// A segment that has left the playlist. A player that read the playlist
// just before may still ask for it: it stays to be fetched for its own
// duration plus that of the playlist it was last listed in, counted in
// stream time from its removal.
struct HlsRetiredSegment {
    HlsSegment segment;
    int64_t removed_us = 0;   // stream time of the removal
    int64_t keep_until_us = 0; // stream time it may be dropped from
};

// Finished segments and playlists per stream, changed and read only under
// that stream's mutex. It outlives every start of the HLS output, so a
// restart continues the list the players already know.
struct MemoryFileSystem {
    std::list<HlsSegment> main_segments;
    std::string main_playlist;
    std::mutex main_mutex;
    std::vector<uint8_t> main_current;
    std::mutex sub_mutex;
    std::list<HlsSegment> sub_segments;
    std::string sub_playlist;
    std::vector<uint8_t> sub_current;
    // Segments that left the lists above and may still be fetched, oldest
    // first, under the same mutexes.
    std::list<HlsRetiredSegment> main_retired;
    std::list<HlsRetiredSegment> sub_retired;
};

// The room of the segment being written. A segment starts with room for
// about as many bytes as the one before it, in whole steps of
// kHlsRoomStep, and grows past it by a quarter of what it holds (a step at
// least). Room reused from an
// earlier segment is kept while it is no more than twice what this one
// starts with: room made for far larger segments than the stream makes now
// (a burst of detail, a key frame interval that was longer) goes back, so
// that what the output holds follows the stream rather than creeping up to
// its largest segments over hours.
constexpr size_t kHlsRoomStep = 64 * 1024; // the muxer's output buffer
// Ready for a segment that follows one of `last_segment_bytes` (0: the
// first of a run; reused room is kept then). True when new room was made,
// which the caller faults in.
bool hls_room_prepare(std::vector<uint8_t> &room, size_t last_segment_bytes);
// Appends to the segment's room, growing it as above.
void hls_room_append(std::vector<uint8_t> &room, const uint8_t *data, size_t size);

// How the HLS HTTP server keeps one client from locking the others out.
struct HlsHttpLimits {
    // Slots per remote address and in all, and the deadline of a request
    // head (first_request_ms, counted from the accept).
    net_guard::PeerLimits peers{16, 96, 128, 5000, 5000};
    // A reply must be sent whole within this: the playlist spans ten
    // seconds, and a player that cannot have a segment in twice that is
    // past playing live, while the slot and the segment it holds are
    // wanted by others.
    int reply_ms = 20000;
    // Longest request head (request line and headers); a longer one is
    // answered 431.
    size_t head_max = 8192;
};

// The HTTP server players fetch playlists and segments from. One thread
// accepts, reads every request head and writes every reply, all without
// blocking: a silent or slow client costs a slot and never a thread.
class HttpServer {
  public:
    explicit HttpServer(HlsHttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool start(int port, MemoryFileSystem *fs);
    // Stops listening, closes every connection and returns once the loop
    // thread has ended.
    void stop();
    void set_stream_enabled(int value, int stream_id);
    static const char *content_type(const std::string &path);
    // Connections held now.
    size_t connections() const { return gate_.connections(); }
    // Times accept() failed for want of descriptors or memory and the loop
    // waited before the next one.
    uint64_t accept_waits() const { return accept_waits_; }

  private:
    struct Conn;
    void server_loop();
    void accept_all(int64_t now);
    void admit(int fd, int64_t now);
    void on_readable(Conn &c, int64_t now);
    void on_writable(Conn &c, int64_t now);
    void answer(Conn &c, int64_t now);
    void reply_done(Conn &c, int64_t now);
    void begin_drain(Conn &c, int64_t now);
    std::string build_reply(const std::string &head, std::shared_ptr<const std::vector<uint8_t>> *segment);
    int64_t next_deadline(const Conn &c, int64_t now) const;
    void note_refusal(const std::string &peer);

    const HlsHttpLimits limits_;
    std::atomic<int> main_enabled_{0};
    std::atomic<int> sub_enabled_{1};
    MemoryFileSystem *fs_ = nullptr;
    int port_ = 8080;
    std::atomic<bool> running_{false};
    std::thread loop_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1}; // stop() writes, the loop wakes
    net_guard::PeerGate gate_;
    // Oldest first; touched by the loop thread only.
    std::vector<std::unique_ptr<Conn>> conns_;
    int64_t accept_resume_ms_ = 0;
    std::atomic<uint64_t> accept_waits_{0};
    int64_t accept_noted_ms_ = 0;
};
