// The player table: four players that play files and URLs to the video and
// audio outputs. What the rest of the subsystem (the API, the stream-play
// module) and its tests use; other subsystems use player.h.
#pragma once

#include "player.h"

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Framework;
struct AVFormatContext;
struct RingBuf;

enum MediaType {
    MEDIA_TYPE_URL = 1,
    MEDIA_TYPE_FILE = 2,
    MEDIA_TYPE_NDI = 3,
    MEDIA_TYPE_UVC = 4,
    MEDIA_TYPE_SRT = 5,
    MEDIA_TYPE_BOOT = 6,
};

enum PlayerState {
    PS_CLOSED = 0,
    PS_OPENING = 1,
    PS_PLAYING = 2,
    PS_CLOSING = 3,
    PS_OPEN_FAILED = 4,
    PS_INPUT_LOST = 5,
    PS_PAUSED = 6,
    PS_RESTARTING = 7,
    PS_SIZE_REFUSED = 8,
};

struct mediaplayer_ctx {
    int player_id = 0;
    std::atomic<int> workmode{0};
    std::atomic<int> media_type{0};
    std::atomic<int> status{0};
    char url[1024] = {};
    // Held while url is written, and by the readers outside the table
    // mutex (the reports).
    std::mutex url_mu;
    std::atomic<int> volume{100};
    std::atomic<double> level_l{0}, level_r{0};
    std::atomic<int> show_mode{0};

    AVFormatContext *fmt = nullptr;
    int video_index = -1, audio_index = -1;
    // Read by the status getters while a restart rebuilds them.
    std::atomic<int> video_codec{0}, audio_codec{0};
    char video_format[8] = {}, audio_format[8] = {};
    std::atomic<int> width{0}, height{0}, sample_rate{0}, channels{0};
    std::atomic<float> frame_rate{0};
    std::atomic<int> fps_num{0}, fps_den{0};
    int audio_profile = 0;
    int audio_count = -1;
    std::atomic<int> video_count{-1};
    std::atomic<int> bandwidth{0};
    std::atomic<int64_t> video_pts_shown{0}, audio_pts_played{0};
    // The monotonic time (us) at which audio_pts_played began to play: the
    // audio clock runs on from it until the next frame.
    std::atomic<int64_t> audio_played_at_us{0};
    std::atomic<int> skip{0};
    // Skips the decode thread could not take as a packet (one that later
    // pictures are predicted from): the render thread leaves out that many
    // decoded pictures instead.
    std::atomic<int> skip_pictures{0};
    int64_t duration = 0;
    std::atomic<int> pause{0};
    std::atomic<int64_t> seek_target{-1};
    int net_delay = 0;
    int probe_frames = 30;
    std::atomic<int> pts_rebuild{0};
    std::atomic<int> srt_data_received{0};
    std::atomic<uint32_t> audio_seq_out{0};
    std::atomic<int> timeout_flag{0};
    std::atomic<int64_t> progress_time{0};

    std::atomic<int> decode_switch{1}, web_switch{1}, ndi_switch{1}, rtsp_switch{0};

    int win_w = 0, win_h = 0, win_x = 0, win_y = 0;

    int ao_count = 1;
    int ao_dev[2] = {0, 1};
    int ao_flag[2] = {1, 0};
    int ao_chn = 0;
    int adec_count = 1;
    int adec_chn[2] = {0, 1};
    int vo_dev = 0, vo_layer = 0, vo_chn = 0, vdec_chn = 0, vo_priority = 0;
    bool vdec_bound = false;

    RingBuf *audio_ring = nullptr;
    RingBuf *video_ring = nullptr;
    // The SRT input: written by the receiver's thread, read by the fetch
    // thread; the mutex keeps a write off a ring being freed. Received
    // records and NDI frames over the packet buffer are dropped and counted.
    RingBuf *srt_ring = nullptr;
    std::mutex srt_mu;
    std::atomic<uint32_t> input_dropped{0};

    std::thread th_fetch, th_vdec, th_vrender, th_adec, th_arender;
    std::atomic<bool> run_fetch{false}, run_vdec{false}, run_vrender{false}, run_adec{false}, run_arender{false};
    std::atomic<int> srt_input_on{0};

    // Its open connects and probes its source outside the table mutex
    // (guarded by it): a close waits for the open to end.
    bool probing = false;
    bool vo_created = false, vdec_vo_started = false, vdec_created = false;
    bool adec_ao_started = false, adec_created = false, ao_created = false;

    std::atomic<int64_t> fetched_video_pts{0}, fetched_audio_pts{0};
};

struct mediaplayer_table {
    mediaplayer_ctx players[4];
    int open_count = 0;
    std::atomic<int> workmode{0};
    std::atomic<int> reconn_running{0};
    std::atomic<int> show_mode{0};
    std::thread reconn;
    std::mutex mu;
    // Told when an open that probed outside `mu` has ended.
    std::condition_variable probe_cv;
    std::atomic<int> decode_switch{1}, web_switch{1}, ndi_switch{1}, rtsp_switch{0};
};

mediaplayer_table &mediaplayer_table_get();

int MediaPlayer_Init(Framework *fw, int decode, int web, int ndi, int rtsp);
int MediaPlayer_Exit();
int MediaPlayer_Open(int media_type, const char *in_url, int player_id);
int MediaPlayer_Close(int player_id);
int MediaPlayer_Pause(int player_id);
void MediaPlayer_Resume(int player_id);
int MediaPlayer_Seek(int64_t position_us, int player_id);
void MediaPlayer_SetWorkMode(int mode);
int MediaPlayer_GetWorkMode();
int MediaPlayer_SetShowMode(int mode);
void MediaPlayer_SetDataDistribution(int decode, int web, int ndi, int rtsp);
void MediaPlayer_GetDataDistribution(int out[4]);
int MediaPlayer_SetVolume(int volume, int player_id);
int MediaPlayer_GetVolume(int player_id);
int MediaPlayer_GetBandwidth(int player_id);
int MediaPlayer_GetMediaType(int player_id);
int MediaPlayer_GetMediaInfo(MediaInfo *info, int player_id);
int64_t MediaPlayer_GetPts(int player_id);
int64_t MediaPlayer_GetDuration(int player_id);
std::string MediaPlayer_GetUrl(int player_id);
// The player's url, read under its url mutex.
std::string player_url(mediaplayer_ctx &p);
int64_t MediaPlayer_GetSysTime();
// The state of a player (PlayerState), for the tests and the panels.
int MediaPlayer_GetState(int player_id);

// Pieces with rules of their own.
int parse_show_cfg(mediaplayer_ctx *p, int media_type, int *w, int *h, int *x, int *y, int player_id);
int mediaplayer_status_code(const mediaplayer_ctx &p);
void adts_header(uint8_t *buf, int profile, int frame_length, int sample_rate, int channels);
bool h264_is_b_slice(const uint8_t *data, int len);
bool hevc_is_irap(const uint8_t *data, int len);
// Whether later pictures may be predicted from the packet's picture: an
// H.264 slice with a non-zero nal_ref_idc; every H.265 packet, and a packet
// without a slice, counts as one.
bool es_is_reference(const uint8_t *data, int len, bool h265);
// A URL as the log shows it: the login of "user:pass@" and every
// "passphrase=" value written as "****".
std::string player_log_url(const std::string &url);
// The same with another mask (a reply's "********").
std::string player_mask_url(const std::string &url, const char *mask);
// The path a "media_open" may play: inside the root's /mnt/ or /tmp/,
// canonical (no "..", no link out); "" when it is not one.
std::string player_file_path(const std::string &path);

// One USB camera mode (uvc_input.h holds what reads and checks it).
struct uvc_params {
    int dev_id;
    char dev_name[32];
    int format_type;
    char format_desc[32];
    int width;
    int height;
    char resolution_desc[32];
    int fps_den; // the frame interval's numerator: seconds per frame = fps_den / fps_num
    int fps_num;
    char fps_desc[32];
};
int MediaPlayer_uvc_Open(const uvc_params *params, int player_id);
int MediaPlayer_uvc_Close(int player_id);
int MediaPlayer_uvc_SetInfo(uvc_params *params);
int MediaPlayer_srt_Open(int player_id);
int MediaPlayer_ndi_Open(const char *name, int recv_option, int player_id);

// The stream-play module's stop rule: closes player 0 and switches every
// source off in the settings (in memory).
void streamplay_stop_current(Framework &fw);
int MediaPlayer_uvc_CheckInfo(const uvc_params *params, int *result);
const char *MediaPlayer_uvc_GetFormatName(int format_index);
struct es_data_packet;
int srt_input_put(mediaplayer_ctx *p, const es_data_packet *pkt);

// ---- the opens every source shares -------------------------------------------
struct PlayerOpen;
// The close before an open, logged when it fails: 0, or its result.
int player_close_first(int player_id);
// Opens player `player_id` (closed first) on a source of `type`: its
// window, then under the table mutex its media type, state 1, its channels,
// the source's own open (its result in *opened) and the count. 0, or why
// the player could not be opened (-1 no such source or player).
int player_open(int type, int player_id, const PlayerOpen &o, int *opened);

// ---- the SRT input and NDI sources (player_sources.cpp) ---------------------
// The decoders and outputs of the streams the record names (video and audio
// index, codecs, sizes), the rings and the threads with the source's fetch
// thread, then the player plays: the shared end of an NDI or SRT open. 0, or
// the open's failure code with state 4.
int player_open_outputs(mediaplayer_ctx *p);
// The player plays once its threads run, coming from the state `before` it
// had when they started; a thread that has changed the state meanwhile (an
// input found lost at once) keeps its state, so the reconnect pass sees it.
void player_playing_from(mediaplayer_ctx *p, int before);
// An H.264 frame of an NDI source the decoder can take: 0, or why not (1 no
// start code, 2 short or a bad NAL header, 3 no slice, 4 a key frame
// without IDR).
int h264_check(const uint8_t *d, int len, bool key);
// Frees the SRT input ring (a writer stops first).
void srt_input_release(mediaplayer_ctx *p);
