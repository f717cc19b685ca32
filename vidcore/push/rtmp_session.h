// One RTMP publishing connection of the RTMP pusher over librtmp: its slot
// record, the FLV message records and the builders of the messages.
// Private to the pusher and its tests.
#pragma once

#include "log_secrets.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct RTMP;
struct RTMPPacket;

// Slot states (the publish status getters translate them).
enum RtmpSlotState {
    RTMP_SLOT_FREE = 1,
    RTMP_SLOT_PUBLISHING = 2,
    RTMP_SLOT_FAILED = 3,
    RTMP_SLOT_NET_RESTORED = 5,
    RTMP_SLOT_RECONNECTING = 6,
    RTMP_SLOT_GIVEN_UP = 7,
    RTMP_SLOT_CONNECTING = 10,
};

// Frame codes of RtmpFrame::code.
enum RtmpFrameCode {
    RTMP_FRAME_H264_KEY = 1,
    RTMP_FRAME_H265_KEY = 2,
    RTMP_FRAME_H264 = 3,
    RTMP_FRAME_H265 = 4,
    RTMP_FRAME_AAC = 7,
    RTMP_FRAME_MP3 = 10,
    RTMP_FRAME_G711A = 11,
};

struct RtmpFrame {
    uint32_t time = 0; // ms
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    const uint8_t *ps = nullptr; // parameter sets of key frames (Annex B)
    uint32_t ps_size = 0;
    bool key = false;
    int code = 0;
    int channels = 0;
    int sample_rate = 0;
};

class FLVMetadataMsg {
  public:
    virtual ~FLVMetadataMsg() = default;
    int is_avc = 1;
    int audiocodecid = -1;
    int audiodatarate = 0;
    int samplerate = 0;
    int samplesize = 0;
    int channels = 0;
    int aac_object_type = 2;
    std::string text;
};

// Copies of the parameter sets while a sequence header is built.
class VideoSequenceHeaderMsg {
  public:
    virtual ~VideoSequenceHeaderMsg() = default;
    std::vector<uint8_t> vps, sps, pps;
};

// MSB-first bit writer over a caller's buffer.
class BitWriter {
  public:
    BitWriter(uint8_t *buf, size_t size) : buf_(buf), size_(size) {}
    // False (and "Buffer overflow" printed) when the bits do not fit.
    bool put(uint32_t value, int bits);
    size_t bytes() const { return (bits_ + 7) / 8; }

  private:
    uint8_t *buf_;
    size_t size_;
    size_t bits_ = 0;
};

// What a slot publishes and how it logs in; written by create under the
// slot's info lock, copied by each connection attempt.
struct RtmpSlotConfig {
    std::string url; // server URL + "/" + key
    std::string key; // the stream key: written "****" in every log line
    bool use_authentication = false;
    std::string username;
    std::string password;
    bool enhanced = false;
    int vcodec = 0, vprofile = 0, ratecontrol = 0, vbitrate = 0, width = 0, height = 0, framerate = 0, gop = 0;
    int max_qp = 0, min_qp = 0, keyinterval = 0, key_min_qp = 0, qp_level = 0;
    int acodec = 0, abitrate = 0, sample_rate = 0, bit_width = 0, channels = 0, volume = 0;
};

// A librtmp connection object and the texts it points at (librtmp keeps
// pointers into the URL and does not own the login copies). A publisher
// login that connects again puts its app and tcUrl in app and tc_url, and
// the play path, which librtmp frees when it closes, in play.
struct RtmpLink {
    RTMP *r = nullptr;
    char *url = nullptr;
    char *user = nullptr;
    char *pass = nullptr;
    char *flash = nullptr;
    char *app = nullptr;
    char *tc_url = nullptr;
    char *play = nullptr;
};

// Test seam: takes every packet instead of librtmp (the slot then needs no
// connection). Returns what RTMP_SendPacket would.
using RtmpPacketHook = int (*)(void *ctx, const RTMPPacket *packet);

// One push slot. The state, the counters the getters read and the close
// flags are atomics; the connection and everything the sender uses while
// sending are guarded by send_mu, which a send holds from start to end, so
// that a close or reconnection never releases a connection under it.
class RTMPPushStream {
  public:
    RTMPPushStream() = default;
    RTMPPushStream(const RTMPPushStream &) = delete;
    RTMPPushStream &operator=(const RTMPPushStream &) = delete;

    // Connects and publishes: 0, or -1 / 113 (host unreachable) with the
    // state set for the monitor.
    int InitRTMP();
    // Closes and frees the connection and clears the slot.
    void CloseRTMP();
    // Releases the connection and connects again (the monitor's retry).
    int ReconnectRTMP();
    bool IsRTMPConnected();
    // 0 when not publishing, else 1 (also when the frame was dropped).
    int SendRTMPData(const RtmpFrame &frame);

    // Message builders (sender thread, send_mu held by SendRTMPData).
    int SendPacket(int type, const uint8_t *head, uint32_t head_len, const uint8_t *data, uint32_t data_len,
                   uint32_t timestamp, int header_type);
    int SendMetadata();
    int BuildSPSPPS(const uint8_t *ps, uint32_t len);
    int BuildSPSPPSVPS(const uint8_t *ps, uint32_t len, uint32_t time);
    int SendAACSequenceHeader();
    int SendH264Frame(const uint8_t *data, uint32_t len, uint32_t time, bool key);
    int SendH265Frame(const uint8_t *data, uint32_t len, uint32_t time, bool key);
    int SendAudioFrame(const RtmpFrame &frame);
    void UpdateBandwidth(uint32_t len);
    // The onMetaData numbers of a connection's settings.
    void fill_metadata(const RtmpSlotConfig &c);

    // The URL with the stream key written "****".
    std::string masked_url() const;
    std::string url() const;
    RtmpSlotConfig config() const;
    void set_config(const RtmpSlotConfig &c);

    std::atomic<int> index{0};
    std::atomic<int> state{RTMP_SLOT_FREE};
    std::atomic<bool> running{false};
    std::atomic<int> init_done{-1};
    std::atomic<bool> closed{true};
    std::atomic<bool> close_requested{false};
    std::atomic<bool> close_acknowledged{false};
    std::atomic<uint64_t> kbps{0};
    std::atomic<uint32_t> last_pts{0};
    // Counts closes: a connection attempt that a close overtook discards
    // what it built.
    std::atomic<uint32_t> generation{0};
    int reconnect_attempts = 0, reconnect_failures = 0, reconnect_successes = 0; // monitor, module mutex

    // Under send_mu.
    RtmpLink link;
    RTMP *connection = nullptr; // link.r once published
    std::atomic<int> sock_fd{-1};
    RtmpSlotConfig cfg;        // the running connection's copy
    int64_t window_start = 0;  // s, monotonic
    uint64_t window_bytes = 0;
    uint64_t frames_sent = 0;
    int send_failures = 0;
    int width = 0, height = 0;
    double framerate = 0;
    int64_t videodatarate = 0;
    int videocodecid = -1;
    FLVMetadataMsg meta;
    bool metadata_sent = false, aac_header_sent = false, video_header_sent = false;
    RtmpPacketHook packet_hook = nullptr;
    void *hook_ctx = nullptr;

    std::mutex send_mu;
    mutable std::mutex info_mu;

  private:
    RtmpSlotConfig config_; // under info_mu
    void release_connection(); // send_mu held
};

// The connection object before the connect: librtmp set up with the URL,
// the publisher login, the flash version and the link time-out; null (and
// a log line) when it cannot be. Free with rtmp_link_free.
RtmpLink rtmp_link_setup(const RtmpSlotConfig &c, const std::string &masked_url);
void rtmp_link_free(RtmpLink &link);

// librtmp's logging through our masking, its TLS versions, and the check of
// the server's certificate on every TLS session it opens.
void rtmp_library_init();

// ADTS header: its length (7 or 9) and the channel configuration; -1
// without sync.
int ParseADTSHeader(const uint8_t *data, uint32_t len, int *header_len, int *channels);
// The two-byte AAC sequence header body (7 bytes) for a rate and channel count.
size_t rtmp_aac_sequence_header(int sample_rate, int channels, uint8_t out[7]);
// The HEVCDecoderConfigurationRecord's general profile fields (12 bytes:
// profile space/tier/idc, compatibility flags, constraint flags, level)
// read from an SPS NAL unit (header included); false when it is too short.
bool rtmp_hvcc_profile(const uint8_t *sps, size_t len, uint8_t out[12]);
