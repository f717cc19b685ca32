// The HLS output's pieces inside the live stream servers: the start record,
// the segments and playlists it keeps in memory, and the small HTTP server
// that players fetch them from.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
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
};

class HttpServer {
  public:
    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool start(int port, MemoryFileSystem *fs);
    // Stops listening and returns once every connection thread has ended.
    void stop();
    void set_stream_enabled(int value, int stream_id);
    static const char *content_type(const std::string &path);

  private:
    void server_loop();
    void handle_client(int sock);

    std::atomic<int> main_enabled_{0};
    std::atomic<int> sub_enabled_{1};
    MemoryFileSystem *fs_ = nullptr;
    int port_ = 8080;
    std::atomic<bool> running_{false};
    std::thread loop_;
    int listen_fd_ = -1;
    // Connection threads still serving; stop waits until none is left.
    std::mutex conn_mu_;
    std::condition_variable conn_cv_;
    int connections_ = 0;
    std::set<int> sockets_; // of the connections serving now
};
