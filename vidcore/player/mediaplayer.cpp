// The player table and its operations: opening and closing players,
// pausing, seeking, the reconnect thread. The threads that move the
// packets and pictures are in player_threads.cpp.
#include "mediaplayer.h"
#include "player_internal.h"
#include "player_source.h"
#include "player_threads.h"
#include "uvc_input.h"

#include "board.h"
#include "framework.h"
#include "global_params.h"
#include "local_request.h"
#include "log.h"
#include "media.h"
#include "player.h"
#include "player_peers.h"
#include "peer_table.h"
#include "product_config.h"
#include "ringbuf.h"

#include <chrono>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

// The players' up-calls answer "not there" until the wiring installs them.
HookTable<PlayerHooks> &hook_table() {
    // The defaults fill PlayerHooks by position, so a hook added to that struct or moved within it
    // needs its default at the same place here. As a function's static the table is built at its
    // first use, whatever order the program's globals are set up in.
    static HookTable<PlayerHooks> t(PlayerHooks{
        [](es_data_packet *) { return 0; },
        [](es_data_packet *) { return 0; },
        [] { return 0; },
        [] { return 0; },
        [] {},
        [] {},
        [](const Json &) {},
        [] {},
        [](const Json &) { return 0; },
        [] { return 0; },
        [](int) {},
        [] {},
        [] {},
        [](const char *, int, int) { return -1; },
        [](int) { return -1; },
        [](int) { return 0; },
        [](int) -> void * { return nullptr; },
        [](int) { return ""; },
        [](PlayerNdiFormat *, int) { return -1; },
        [](std::vector<PlayerNdiSource> *) {},
        [](int) { return 0; },
        [](int, NDIlib_video_frame_v2_t *, NDIlib_audio_frame_v3_t *, uint32_t) { return 0; },
        [](std::string &) {},
    });
    return t;
}

} // namespace

PlayerHooks &player_hooks() { return hook_table().live(); }
PlayerHooks &player_hooks_installed() { return hook_table().installed(); }
void player_hooks_reset() { hook_table().reset(); }

namespace {

constexpr uint32_t kPlayerVideoRingSize = 82944000;
// A restart's picture ring is half the size of a first open's, 41472000 against 82944000; the
// sound ring has one size for both.
constexpr uint32_t kVideoRingRestartSize = 41472000;
constexpr uint32_t kPlayerAudioRingSize = 1228800;

void sleep_ms_(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Asks the global parameters at each call and keeps no copy, so an open works with the product id
// as it stands at that moment.
int product_id() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.product_id;
}

// What an open learnt of the streams.
void clear_stream_info(mediaplayer_ctx *p) {
    // An index of -1 means that there is no such stream: the opens make a decoder, an output and a
    // ring only for an index of 0 or more. A codec of 0 means that none has been found yet, which
    // mediaplayer_status_code reports as 3 for the picture and 5 for the sound.
    p->video_index = p->audio_index = -1;
    p->video_codec = p->audio_codec = 0;
    p->video_format[0] = p->audio_format[0] = 0;
    p->width = p->height = p->sample_rate = p->channels = 0;
    p->frame_rate = 0;
    p->fps_num = p->fps_den = 0;
    p->audio_profile = 0;
    p->audio_count = -1;
    p->video_count = -1;
}

// Empties the record when the table is built and at the end of a close. It only drops values: fmt
// is set to null without being closed, so release_player must have run before on a player that was
// open. The status, the volume, the work mode and the data switches are left alone and outlive a
// close.
void ctx_clear(mediaplayer_ctx *p) {
    p->media_type = 0;
    {
        // player_url copies the text under this same mutex, and its callers need not hold the
        // table's, so the URL has to change under url_mu.
        std::lock_guard<std::mutex> lk(p->url_mu);
        p->url[0] = 0;
    }
    p->level_l = 0;
    p->level_r = 0;
    p->fmt = nullptr;
    clear_stream_info(p);
    p->bandwidth = 0;
    p->video_pts_shown = p->audio_pts_played = 0;
    p->skip = 0;
    p->skip_pictures = 0;
    p->duration = 0;
    p->pause = 0;
    // -1 can't be mistaken for a wanted position, because media_seek refuses negative ones; 0 is a
    // real seek to the start.
    p->seek_target = -1;
    p->net_delay = 0;
    p->probe_frames = 30;
    p->pts_rebuild = 0;
    p->srt_data_received = 0;
    p->audio_seq_out = 0;
    p->timeout_flag = 0;
    p->progress_time = 0;
    p->win_w = p->win_h = p->win_x = p->win_y = 0;
    p->fetched_video_pts = p->fetched_audio_pts = 0;
}

} // namespace

// ---- shared with the camera player (player_internal.h) --------------------

void channel_setup(mediaplayer_ctx *p) {
    // Chooses the sound devices, the picture's layer and the decoder channel from the product, the
    // work mode and the player's number. player_open calls it after it has set media_type, which
    // the layer's priority is looked up by, and before anything is created, since the creates and
    // releases below use these numbers.
    const int pid = product_id();
    if (is_box_product(pid) || pid == 13) {
        p->ao_count = 2;
        p->ao_dev[0] = 0;
        p->ao_flag[0] = 1;
        p->ao_dev[1] = 1;
        p->ao_flag[1] = 0;
    } else {
        p->ao_count = 1;
        p->ao_dev[0] = 0;
        p->ao_flag[0] = 1;
    }
    p->ao_chn = 0;
    p->adec_count = 1;
    p->adec_chn[0] = 0;
    if (p->workmode == 1) {
        p->vo_dev = 0;
        // In work mode 1 the players have a layer and a decoder channel of their own: player 0
        // gets layer 1 and channel 0, player 2 gets layer 3 and channel 2. Player 3 would get
        // layer 4, but is moved to layer 0 of device 1 and keeps channel 3.
        p->vo_layer = p->player_id + 1;
        p->vo_chn = 0;
        p->vdec_chn = p->player_id;
        // This flag decides who starts and stops the layer. When it is set, vdec_vo_init starts
        // the layer after the bind and vdec_vo_release stops it; when it is not,
        // mediaplayer_vo_create and mediaplayer_vo_destroy do so.
        p->vdec_bound = true;
        if (p->player_id == 3) {
            p->vo_dev = 1;
            p->vo_layer = 0;
        }
    } else {
        p->vo_dev = 0;
        p->vo_layer = 0;
        p->vo_chn = 0;
        // Outside work mode 1 the four players are given the same layer and the same decoder
        // channel 0.
        p->vdec_chn = 0;
        p->vdec_bound = false;
    }
    p->vo_priority = player_source_of(*p).vo_priority;
    if (pid == 13)
        p->probe_frames = 5;
}

// ---- resources --------------------------------------------------------------

int mediaplayer_vo_create(mediaplayer_ctx *p) {
    // The narrowed window lives in locals only. win_x and win_w stay as parse_show_cfg gave them,
    // so a restart that finds a picture of another shape starts again from the full window.
    int w = p->win_w, x = p->win_x;
    if (p->height > 0) {
        float aspect = float(p->width) / float(p->height);
        // A 4:3 picture gets twelve sixteenths of the window's width, centred, at full height. In
        // a window 800 wide at x 0 a 640x480 picture takes 800 / 16 * 12 = 600, starting at (800 -
        // 600) / 2 = 100. The margin of 0.001 allows for float rounding; 720x576, which is 1.25,
        // keeps the full width.
        if (aspect > 1.333333f - 0.001f && aspect < 1.333333f + 0.001f) {
            int nw = (p->win_w / 16) * 12;
            x = p->win_x + (p->win_w - nw) / 2;
            w = nw;
        }
    }
    // Raised before the call and taken back when it fails, so that mediaplayer_vo_destroy does
    // nothing for a layer that was not made.
    p->vo_created = true;
    int r = soc_vo_chn_layer_create_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn, p->vo_priority, x, p->win_y, w,
                                                p->win_h, p->workmode != 0 ? 1 : 0);
    if (r != 0) {
        p->vo_created = false;
        return r;
    }
    if (!p->vdec_bound)
        soc_vo_chn_layer_start_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn);
    return 0;
}

void mediaplayer_vo_destroy(mediaplayer_ctx *p) {
    if (!p->vo_created)
        return;
    // An unbound layer is stopped here and destroyed only if the stop succeeded. A bound one has
    // been stopped by vdec_vo_release, which therefore has to run first, as it does in
    // release_video_side.
    if (p->vdec_bound || soc_vo_chn_layer_stop_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn) == 0)
        soc_vo_chn_layer_destroy_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn);
    p->vo_created = false;
}

int mediaplayer_ao_create(mediaplayer_ctx *p) {
    int sum = 0;
    p->ao_created = true;
    for (int i = 0; i < p->ao_count; ++i)
        sum += soc_ao_create_mediaplayer(p->ao_chn, p->ao_dev[i], p->ao_flag[i], p->audio_codec, p->sample_rate,
                                         p->channels);
    // One failure undoes the whole output: the devices are destroyed, those already created among
    // them, and the flag falls, so the caller has no output to release after a negative result.
    if (sum < 0) {
        for (int i = 0; i < p->ao_count; ++i)
            soc_ao_destroy_mediaplayer(p->ao_chn, p->ao_dev[i]);
        p->ao_created = false;
    }
    return sum;
}

void mediaplayer_ao_destroy(mediaplayer_ctx *p) {
    if (!p->ao_created)
        return;
    for (int i = 0; i < p->ao_count; ++i)
        soc_ao_destroy_mediaplayer(p->ao_chn, p->ao_dev[i]);
    p->ao_created = false;
}

int vdec_vo_init(mediaplayer_ctx *p) {
    LOGD("make bind Vdec_Vo !\n");
    // The flag goes up before the first step so that a failure halfway is undone by
    // vdec_vo_release, which returns at once without it. Only a failed bind lowers it again,
    // because nothing has been bound or started by then.
    p->vdec_vo_started = true;
    int r;
    if (p->vdec_bound && (r = soc_vdec_bind_vo(p->vdec_chn, p->vo_dev, p->vo_layer, p->vo_chn)) != 0) {
        LOGE("Do soc_vdec_bind_vo fail! ret:%d \n", r);
        p->vdec_vo_started = false;
        return -1;
    }
    if ((r = soc_vdec_reset_chn(p->vdec_chn)) != 0) {
        LOGE("Do soc_vdec_reset_chn fail! vdec_chn:%d ret:%d\n", p->vdec_chn, r);
        return -1;
    }
    if ((r = soc_vdec_chn_start(p->vdec_chn)) != 0) {
        LOGE("Do soc_vdec_chn_start fail! vdec_chn:%d ret:%d\n", p->vdec_chn, r);
        return -1;
    }
    // A bound layer starts last, once the decoder that feeds it is bound, reset and running. An
    // unbound one has been running since mediaplayer_vo_create.
    if (p->vdec_bound)
        return soc_vo_chn_layer_start_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn);
    return 0;
}

// Takes vdec_vo_init back: stops the layer, then the decoder, marks the end of its stream and
// unbinds the two last. A step that fails is logged and the rest still run, so one error does not
// keep the other resources.
void vdec_vo_release(mediaplayer_ctx *p) {
    if (!p->vdec_vo_started)
        return;
    LOGD("Unbind Vdec_Vo ! vdec_chnid = %d, vo_chnid = %d.\n", p->vdec_chn, p->vo_chn);
    int r;
    if (p->vdec_bound && (r = soc_vo_chn_layer_stop_mediaplayer(p->vo_dev, p->vo_layer, p->vo_chn)) != 0)
        LOGE("Do soc_vo_chn_layer_stop_mediaplayer vo_chn:%d fail! ret:%d\n", p->vo_chn, r);
    LOGD("soc_vdec_chn_stop.\n");
    if ((r = soc_vdec_chn_stop(p->vdec_chn)) != 0)
        LOGE("Do soc_vdec_chn_stop fail! ret:%d\n", r);
    if ((r = soc_vdec_seteof(p->vdec_chn)) != 0)
        LOGE("Do soc_vdec_seteof fail! ret:%d\n", r);
    if (p->vdec_bound) {
        LOGD("soc_vdec_unbind_vo.\n");
        if ((r = soc_vdec_unbind_vo(p->vdec_chn, p->vo_dev, p->vo_layer, p->vo_chn)) != 0)
            LOGE("Do soc_vdec_unbind_vo fail! ret:%d \n", r);
    }
    p->vdec_vo_started = false;
}

int adec_ao_init(mediaplayer_ctx *p) {
    LOGD("make bind Adec_Ao !\n");
    // Stays up when a start below fails. open_audio_side then calls release_audio_side, and
    // adec_ao_release stops the channels only while this flag is set.
    p->adec_ao_started = true;
    int r;
    for (int i = 0; i < p->ao_count; ++i)
        if ((r = soc_ao_chn_start(p->ao_dev[i], p->ao_chn)) != 0) {
            LOGE("Do soc_ao_chn_start fail! ret:%d \n", r);
            return -1;
        }
    for (int i = 0; i < p->adec_count; ++i)
        if ((r = soc_adec_chn_start(p->adec_chn[i])) != 0) {
            LOGE("Do soc_adec_chn_start fail! ret:%d \n", r);
            return -1;
        }
    // The amplifier goes on only when the outputs and decoders have all started, and
    // adec_ao_release turns it off before it stops the first of them.
    audio_amp_enable(1);
    return 0;
}

void adec_ao_release(mediaplayer_ctx *p) {
    if (!p->adec_ao_started)
        return;
    audio_amp_enable(0);
    LOGD("Unbind Adec_Ao !\n");
    int r;
    for (int i = 0; i < p->adec_count; ++i)
        if ((r = soc_adec_chn_stop(p->adec_chn[i])) != 0)
            LOGE("Do soc_adec_chn_stop fail! ret:%d\n", r);
    for (int i = 0; i < p->ao_count; ++i) {
        if ((r = soc_ao_chn_stop(p->ao_dev[i], p->ao_chn)) != 0)
            LOGE("Do soc_ao_chn_stop fail! ret:%d\n", r);
        if ((r = soc_ao_seteof(p->ao_dev[i], p->ao_chn)) != 0)
            LOGE("Do soc_ao_seteof fail! ret:%d\n", r);
    }
    p->adec_ao_started = false;
}

void vdec_destroy(mediaplayer_ctx *p) {
    if (p->vdec_created)
        soc_vdec_destroy(p->vdec_chn);
    p->vdec_created = false;
}

void adec_destroy(mediaplayer_ctx *p) {
    if (p->adec_created)
        for (int i = 0; i < p->adec_count; ++i)
            soc_adec_destroy(p->adec_chn[i]);
    p->adec_created = false;
}

void media_close_input(mediaplayer_ctx *p) {
    // fmt is null for a player whose input is not a demuxer, and after an earlier close, so a
    // second release passes over this.
    if (p->fmt)
        avformat_close_input(&p->fmt);
    p->fmt = nullptr;
}

// The order matters: the first step still needs both the layer and the decoder, which the next two
// destroy. Each step looks at its own flag, so this can be called after an open that failed
// partway, for a player without a picture, or twice.
void release_video_side(mediaplayer_ctx *p) {
    vdec_vo_release(p);
    mediaplayer_vo_destroy(p);
    vdec_destroy(p);
}

void release_audio_side(mediaplayer_ctx *p) {
    adec_ao_release(p);
    mediaplayer_ao_destroy(p);
    adec_destroy(p);
}

namespace {

// The picture's output and decoder of an open: 0, or the open's failure
// code (-5 the output or the decoder, -6 their binding) with the player
// failed and what the open made released, its demuxer too when it has one.
int open_video_side(mediaplayer_ctx *p, bool close_input) {
    auto failed = [&](int code) {
        if (close_input)
            media_close_input(p);
        p->status = PS_OPEN_FAILED;
        return code;
    };
    // A failed mediaplayer_vo_create has already lowered its flag, so only the demuxer is left to
    // give back here.
    if (mediaplayer_vo_create(p) != 0) {
        LOGE("Failed to vo_create\n");
        return failed(-5);
    }
    p->vdec_created = true;
    int r = soc_vdec_create(p->vdec_chn, p->video_codec, p->win_w, p->win_h);
    if (r != 0) {
        p->vdec_created = false;
        LOGE("Failed to vdec_create! ret = %d\n", r);
        const int code = failed(-5);
        mediaplayer_vo_destroy(p);
        return code;
    }
    if ((r = vdec_vo_init(p)) != 0) {
        LOGE("Failed to Vdec_Vo_Init! ret = %d\n", r);
        const int code = failed(-6);
        release_video_side(p);
        return code;
    }
    return 0;
}

// The sound's output and decoders of an open: 0, or the open's failure
// code (-5 the output, -6 a decoder, -7 their binding) with the player
// failed and what the open made released, its demuxer too when it has one.
int open_audio_side(mediaplayer_ctx *p, bool close_input) {
    auto failed = [&](int code) {
        p->status = PS_OPEN_FAILED;
        return code;
    };
    if (mediaplayer_ao_create(p) < 0) {
        LOGE("Failed to ao_create\n");
        if (close_input)
            media_close_input(p);
        // The picture's side was made before the sound's, so a sound that can't be set up takes
        // the picture down with it: the open fails as a whole instead of leaving a silent player.
        release_video_side(p);
        return failed(-5);
    }
    p->adec_created = true;
    int ar = 0;
    for (int i = 0; i < p->adec_count; ++i)
        ar = soc_adec_create(p->adec_chn[i], p->audio_codec, p->sample_rate, p->channels);
    if (ar < 0) {
        LOGE("Failed to adec_create\n");
        adec_destroy(p);
        if (close_input)
            media_close_input(p);
        release_video_side(p);
        mediaplayer_ao_destroy(p);
        return failed(-6);
    }
    if (adec_ao_init(p) != 0) {
        LOGE("Failed to Adec_Ao_Init\n");
        if (close_input)
            media_close_input(p);
        release_video_side(p);
        release_audio_side(p);
        return failed(-7);
    }
    return 0;
}

} // namespace

// FFmpeg calls this again and again while it waits for input, and a result other than 0 makes it
// give up. progress_time is in whole seconds: set at 100, the wait goes on at 108 and ends at 109.
// Code that gets ahead has to renew it, or a working connection is cut after nine seconds too.
int interrupt_callback(void *opaque) {
    auto *p = static_cast<mediaplayer_ctx *>(opaque);
    if (!p) {
        printf("_timeout_info == NULL!interrupt.");
        return 1;
    }
    if (time(nullptr) - p->progress_time.load() < 9)
        return 0;
    LOGE("Timeout!interrupt_callback.\n");
    p->timeout_flag = 1;
    return 1;
}

namespace {

// Protocols a stored URL or its playlist may reach: never a local file, a
// pipe or a concatenation of such. Nor the "hls+" protocol, which fetches
// its play lists and segments without the request headers it was given:
// the HLS demuxer plays the same lists over http and https.
const char *kUrlProtocols = "rtsp,rtp,rtmp,rtmps,srt,http,https,tcp,udp,tls,crypto,httpproxy";

// Every address a player opens came from outside (a play list, a camera,
// a user's setting), and so does whatever the stream names in turn: each
// HTTP request carries the relay mark, so that none reaches a loopback-only
// route as the device's own. The http protocol sends these headers with
// each request, its redirects' too, and the HLS demuxer hands them on to
// every play list, key and segment it fetches.
const std::string &relay_mark_headers() {
    // Built once, at the first call. FFmpeg takes its headers option as text in which each line
    // ends with CR LF, hence the ending added here.
    static const std::string headers = net_guard::relay_mark_line("media-player") + "\r\n";
    return headers;
}

// What the connect and the probe of an open found: the demuxer, or the
// open's failure code.
struct ProbedInput {
    // Belongs to whoever holds the struct until open_probed puts it into the player. It is null
    // whenever failure is set, since avformat_open_input and avformat_close_input both leave a
    // null pointer behind.
    AVFormatContext *fmt = nullptr;
    int net_delay = 0;
    // 0 when the input is ready, -1 for a source that is neither network nor file, -3 for a failed
    // connect and -4 when the streams could not be read.
    int failure = 0;
};

// Steps 3 .. 5 of an open: the connect and the stream probe. They touch
// nothing of the player but its URL (read) and the progress its interrupt
// callback reads, so they may run outside the table mutex.
ProbedInput probe_source(mediaplayer_ctx *p, bool restart) {
    // In player_open this runs with the table mutex free, and the probing flag keeps a close away
    // from the player meanwhile. Through open_source it runs with the mutex held, so other
    // players' opens and closes wait for as long as the connect takes.
    ProbedInput in;
    const PlayerSource &source = player_source_of(*p);
    const int pid = product_id();
    AVDictionary *opts = nullptr;
    if (source.network) {
        char proto[32] = {}, host[256] = {}, path[1024] = {};
        int port = -1;
        // Only the protocol steers the options below; host, port and path are taken apart for the
        // log. A URL without a port leaves port at -1.
        av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, p->url);
        if (restart)
            LOGD("proto: %s ,hostname: %s ,port: %d ,path: %s\n", proto, host, port, player_log_url(path).c_str());
        else {
            LOGD("stream proto: %s \n", proto);
            printf("hostname: %s ,port: %d ,path: %s\n", host, port, player_log_url(path).c_str());
        }
        const std::string pr = proto;
        // net_delay follows the protocol: 0 for srt, 4 for rtmp and 1 for the others, such as rtsp
        // or http. Product 13 sets it back to 0 below, and open_probed lifts a 0 to 1 in work mode
        // 1, so an rtmp source on product 13 in that mode goes from 4 to 0 to 1.
        if (pr == "srt") {
            in.net_delay = 0;
            av_dict_set(&opts, "rcvbuf", "80000000", 0);
            av_dict_set(&opts, "recv_buffer_size", "48234496", 0);
            av_dict_set(&opts, "maxbw", "67108864", 0);
        } else {
            // Turned off at a first open only. media_close turns it on again, but a restart does
            // not pass through there, so it is still off when the source is connected anew.
            if (pr == "https" && !restart)
                player_hooks().websocket_ping_pong_off();
            in.net_delay = pr == "rtmp" ? 4 : 1;
            av_dict_set(&opts, "rtsp_transport", "tcp", 0);
            av_dict_set(&opts, "bufsize", "655360", 0);
        }
        if (restart)
            av_dict_set(&opts, "max_delay", "5000000", 0);
        // The RTSP demuxer's socket time-out (microseconds); for RTMP the
        // same option name would make it listen.
        if (pr == "rtsp" || pr == "rtsps")
            av_dict_set(&opts, "timeout", "3000000", 0);
        av_dict_set(&opts, "protocol_whitelist", kUrlProtocols, 0);
        av_dict_set(&opts, "headers", relay_mark_headers().c_str(), 0);
    } else if (source.file) {
        in.net_delay = 0;
        // A media file may name further inputs; with this list those can be local files only, so
        // that opening a file never leads to the network.
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
    } else {
        LOGE("media_type not support!\n");
        in.failure = -1;
        return in;
    }
    in.fmt = avformat_alloc_context();
    p->timeout_flag = 0;
    // Has to be set before the callback can run. A cleared record holds 0 here, and measured from
    // 0 more than nine seconds have always passed, so the connect would be broken off at once.
    p->progress_time = time(nullptr);
    // The context is allocated by hand because the callback must be in place before
    // avformat_open_input, which may already block in the connect.
    in.fmt->interrupt_callback.callback = interrupt_callback;
    in.fmt->interrupt_callback.opaque = p;
    if (pid == 13) {
        in.net_delay = 0;
        av_dict_set(&opts, "fflags", "nobuffer", 0);
        in.fmt->probesize = 10240;
        in.fmt->max_analyze_duration = 0;
    } else {
        // The normal limits of the stream probe are 5242880 bytes and 5000000 microseconds, that
        // is 5 MiB or five seconds of the stream.
        in.fmt->probesize = 5242880;
        in.fmt->max_analyze_duration = 5000000;
    }
    // Audio-only sources, a file's container rules: the demuxer's own
    // choice of the file's format.
    LOGD("Wait format_open_input.\n");
    // Takes the options it knows out of opts and leaves the others there, which is why the
    // dictionary is freed after success and failure alike. On failure it also frees the context
    // and sets the pointer to null.
    int r = avformat_open_input(&in.fmt, p->url, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        LOGE("Could not open input file ! ret = %d\n", r);
        if (in.fmt)
            avformat_close_input(&in.fmt);
        in.failure = -3;
        return in;
    }
    // Renewed between the two stages so that each has nine seconds of its own: a connect of eight
    // seconds followed by a probe of eight seconds still succeeds.
    p->progress_time = time(nullptr);
    LOGD("Find stream info Start.\n");
    if ((r = avformat_find_stream_info(in.fmt, nullptr)) < 0) {
        LOGE("Failed to retrieve input stream information! ret = %d\n", r);
        avformat_close_input(&in.fmt);
        in.failure = -4;
        return in;
    }
    p->progress_time = time(nullptr);
    return in;
}

// Steps 6 .. 13 of an open, under the table mutex, from what the probe found.
int open_probed(mediaplayer_ctx *p, ProbedInput in, bool restart) {
    const PlayerSource &source = player_source_of(*p);
    const int pid = product_id();
    if (in.failure) {
        if (in.failure != -1)
            p->status = PS_OPEN_FAILED;
        return in.failure;
    }
    // From here on the player owns the demuxer, and media_close_input is what frees it.
    p->fmt = in.fmt;
    p->net_delay = in.net_delay;
    int r = 0;
    LOGD("Find best stream\n");
    if (restart) {
        p->video_index = av_find_best_stream(p->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        p->audio_index = av_find_best_stream(p->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // av_find_best_stream reports a missing stream as a negative error code; the record knows
        // only -1 for that.
        if (p->video_index < 0)
            p->video_index = -1;
        if (p->audio_index < 0)
            p->audio_index = -1;
    } else {
        // A first open ranks the streams by codec, those the device can decode first. Only a
        // higher score replaces the choice, so the earliest of equals wins: with MJPEG, H264 and
        // H264 in this order, stream 1 is taken. An unknown codec still scores 1 and is chosen
        // when it is alone, so that its name can be reported as UNKNOWN below.
        int vs = 0, as = 0;
        p->video_index = p->audio_index = -1;
        for (unsigned i = 0; i < p->fmt->nb_streams; ++i) {
            const AVCodecParameters *cp = p->fmt->streams[i]->codecpar;
            if (cp->codec_type == AVMEDIA_TYPE_VIDEO) {
                int s = cp->codec_id == AV_CODEC_ID_H264   ? 5
                        : cp->codec_id == AV_CODEC_ID_HEVC ? 4
                        : cp->codec_id == AV_CODEC_ID_MJPEG ? 3
                                                            : 1;
                if (s > vs) {
                    vs = s;
                    p->video_index = int(i);
                }
            } else if (cp->codec_type == AVMEDIA_TYPE_AUDIO) {
                int s = cp->codec_id == AV_CODEC_ID_AAC   ? 5
                        : cp->codec_id == AV_CODEC_ID_MP3 ? 4
                        : cp->codec_id == AV_CODEC_ID_MP2 ? 3
                                                          : 1;
                if (s > as) {
                    as = s;
                    p->audio_index = int(i);
                }
            }
        }
        if (p->video_index < 0)
            LOGE("failed to find video stream! ret = %d\n", -1);
        if (p->audio_index < 0)
            LOGE("failed to find audio stream! ret = %d\n", -1);
    }
    if (pid == 13 || p->workmode == 1) {
        // Product 13 and work mode 1 play pictures only; without an index no sound decoder, output
        // or ring is made.
        p->audio_index = -1;
        if (p->workmode == 1 && p->net_delay == 0)
            p->net_delay = 1;
    }
    mediaplayer_table &t = mediaplayer_table_get();
    if (p->video_index >= 0) {
        LOGD("video codec create.\n");
        AVStream *st = p->fmt->streams[p->video_index];
        p->width = st->codecpar->width;
        p->height = st->codecpar->height;
        AVRational avg = st->avg_frame_rate, real = st->r_frame_rate;
        LOGD("Video Codec width %d,height %d,frame_rate.num %d,frame_rate.den %d\n", p->width.load(), p->height.load(), avg.num,
             avg.den);
        // Players shown together in work mode 1 must have the same picture size. If another plays
        // 1920x1080 and this one brings 1280x720, it is refused with -8. Nothing but the demuxer
        // has been made by now, and it stays in the record until a restart or a close releases it.
        if (p->workmode == 1)
            for (auto &o : t.players)
                if (&o != p && o.status == PS_PLAYING && (o.width != p->width || o.height != p->height)) {
                    LOGE("player resolution different from others.player %d, w: %d, h: %d\n", p->player_id, o.width.load(),
                         o.height.load());
                    p->status = PS_SIZE_REFUSED;
                    return -8;
                }
        double rr = real.den ? av_q2d(real) : 0;
        // The average rate is used unless the stream's real rate lies within about 1 to 120 and
        // differs from it by more than 1.9. With a real rate of 30, an average of 29.97 is kept,
        // while one of 27 gives way to 30. If only one of the two is known it is used, and without
        // either the rate is 30.
        AVRational use = {30, 1};
        if (avg.den != 0 && avg.num != 0) {
            use = (rr > 0.9 && rr < 120.1 && std::abs(av_q2d(avg) - rr) > 1.9) ? real : avg;
        } else if (real.den != 0 && real.num != 0) {
            use = real;
        }
        p->fps_num = use.num;
        p->fps_den = use.den;
        p->frame_rate = float(av_q2d(use));
        const AVCodecID id = st->codecpar->codec_id;
        if (id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MJPEG) {
            p->video_codec = id == AV_CODEC_ID_HEVC ? ES_TYPE_H265_KEY_INLINE
                             : id == AV_CODEC_ID_H264 ? ES_TYPE_H264_KEY_INLINE
                                                      : ES_TYPE_MJPEG;
            snprintf(p->video_format, sizeof p->video_format, "%s",
                     id == AV_CODEC_ID_HEVC ? "H265" : id == AV_CODEC_ID_H264 ? "H264" : "MJPEG");
            if ((r = open_video_side(p, true)) != 0)
                return r;
        } else {
            LOGE("codec_id = %d, Device no decoder\n", int(id));
            // 9999 marks a codec without a decoder, which mediaplayer_status_code turns into 4.
            // The index goes back to -1, so the open carries on with the sound alone.
            p->video_codec = 9999;
            snprintf(p->video_format, sizeof p->video_format, "UNKNOWN");
            p->video_index = -1;
        }
    }
    if (p->audio_index >= 0) {
        LOGD("audio codec create.\n");
        AVCodecParameters *cp = p->fmt->streams[p->audio_index]->codecpar;
        p->sample_rate = cp->sample_rate;
        p->channels = cp->ch_layout.nb_channels;
        p->audio_profile = cp->profile;
        if (restart)
            LOGD("AUDIO Codec codec_id %d,sample_rate %d,channels %d\n", int(cp->codec_id), p->sample_rate.load(),
                 p->channels.load());
        else
            LOGD("AUDIO Codec codec_id %d,sample_rate %d,channels %d,frame_size %d\n", int(cp->codec_id),
                 p->sample_rate.load(), p->channels.load(), cp->frame_size);
        if (cp->codec_id == AV_CODEC_ID_MP2 || cp->codec_id == AV_CODEC_ID_MP3) {
            // MP2 goes to the same decoder type as MP3; only the format's text tells them apart.
            p->audio_codec = ES_TYPE_MP3;
            snprintf(p->audio_format, sizeof p->audio_format, "%s", cp->codec_id == AV_CODEC_ID_MP2 ? "MP2" : "MP3");
        } else if (cp->codec_id == AV_CODEC_ID_AAC) {
            p->audio_codec = ES_TYPE_AAC;
            snprintf(p->audio_format, sizeof p->audio_format, "AAC");
        } else {
            LOGE("codec_id = %d, Device no decoder\n", int(cp->codec_id));
            p->audio_codec = 9999;
            snprintf(p->audio_format, sizeof p->audio_format, "UNKNOWN");
        }
        // Sound the device can't play is dropped without failing the open. AAC with 6 channels
        // sets the index to -1 and the picture plays on, while the codec and the channel count
        // stay in the record, from which mediaplayer_status_code answers 6.
        if (p->channels > 2 || p->sample_rate > 96000 || p->audio_codec == 9999) {
            LOGE("Audio codec info not support!codec_id = %d,channels = %d,sample_rate = %d.\n", int(cp->codec_id),
                 p->channels.load(), p->sample_rate.load());
            p->audio_index = -1;
        } else if (int r = open_audio_side(p, true)) {
            return r;
        }
    }
    if (source.file) {
        // In microseconds, the unit MediaPlayer_Seek takes too. A file of unknown length holds
        // AV_NOPTS_VALUE, a huge negative number, and is given 0 instead.
        p->duration = p->fmt->duration == AV_NOPTS_VALUE ? 0 : p->fmt->duration;
        LOGD("file_duration:%lld\n", (long long)p->duration);
    }
    char name[96];
    if (p->video_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_video_decode playeid=%d", p->player_id);
        p->video_ring = ringbuf_create(restart ? kVideoRingRestartSize : kPlayerVideoRingSize, name);
    }
    if (p->audio_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_audio_decode playeid=%d", p->player_id);
        p->audio_ring = ringbuf_create(kPlayerAudioRingSize, name);
    }
    // Read before the threads start, because they may change the status themselves.
    // player_playing_from moves the player to playing only if the status is still this one, so a
    // loss reported by a thread in the meantime is not overwritten.
    const int before = p->status;
    start_player_threads(p);
    if (restart) {
        if (!p->pause)
            player_playing_from(p, before);
        LOGD("mediaplayer restart part2 Done!\n");
    } else {
        player_playing_from(p, before);
        LOGD("mediaplayer open done.\n");
    }
    return 0;
}

// Steps 3 .. 13 of an open at once (the restart's second half).
int open_source(mediaplayer_ctx *p, bool restart) { return open_probed(p, probe_source(p, restart), restart); }

void set_open_url(mediaplayer_ctx *p, const PlayerOpen &o) {
    {
        std::lock_guard<std::mutex> lk(p->url_mu);
        // A URL longer than the field is cut to its size and still ends with a zero. The caller's
        // text is copied here, so it need not outlive the call.
        snprintf(p->url, sizeof p->url, "%s", o.url);
    }
    printf("media_open: %s\n", player_log_url(p->url).c_str());
}

// The open of a URL or a file from the copy of its URL on.
int media_open(mediaplayer_ctx *p, const PlayerOpen &o) {
    // Reached through a source's open hook when the source does not set probes, as boot_source,
    // and then wholly under the table mutex. For the others player_open takes the same steps
    // itself, to let the mutex go during the probe.
    set_open_url(p, o);
    return open_source(p, false);
}

// Stops the threads and releases what the player holds; the record stays.
void release_player(mediaplayer_ctx *p, bool close_pause) {
    // Takes the player apart from its input to its outputs: new packets are turned away first,
    // then the threads are joined, and only then are the rings, the demuxer and the decoders they
    // may use freed. It must not run on one of the joined threads, which would wait for itself.
    // Parts that were never made are passed over, so it also serves a player whose open failed.
    p->srt_input_on = 0;
    const PlayerSource &source = player_source_of(*p);
    if (source.release_begin)
        source.release_begin(p);
    // Lowers the flag first and then waits, so a player thread has to look at its flag regularly
    // and may not block for good. A thread that was never started is not joinable and is skipped.
    auto join = [](std::atomic<bool> &run, std::thread &th, const char *msg) {
        run = false;
        if (th.joinable()) {
            th.join();
            LOGD("%s", msg);
        }
    };
    join(p->run_fetch, p->th_fetch, "pthread_join tid_fetch Done! \n");
    join(p->run_vdec, p->th_vdec, "pthread_join tid_video_decode Done! \n");
    bool had_adec = p->th_adec.joinable();
    join(p->run_adec, p->th_adec, "pthread_join tid_audio_decode Done! \n");
    // This second is spent only by a real close of a player that had a sound decoding thread; a
    // restart passes false and goes straight on.
    if (had_adec && close_pause)
        sleep_ms_(1000);
    join(p->run_vrender, p->th_vrender, "pthread_join tid_video_render Done! \n");
    join(p->run_arender, p->th_arender, "pthread_join tid_audio_render Done! \n");
    if (source.release_inputs)
        source.release_inputs(p);
    ringbuf_free(p->video_ring);
    ringbuf_free(p->audio_ring);
    // Cleared so that a later open without a picture or a sound does not find the old ring's
    // address.
    p->video_ring = p->audio_ring = nullptr;
    srt_input_release(p);
    media_close_input(p);
    release_video_side(p);
    release_audio_side(p);
}

int media_close(mediaplayer_ctx *p) {
    if (p->status == PS_OPENING)
        while (p->status == PS_OPENING || p->status == PS_RESTARTING)
            sleep_ms_(100);
    int s = p->status;
    if (s == PS_CLOSING) {
        while (p->status == PS_CLOSING)
            sleep_ms_(100);
        return 0;
    }
    // A closed player answers 0 with nothing done, so callers may close without asking first. One
    // refused for its size goes on to the release, because it still holds its demuxer.
    if (s == PS_CLOSED || s == PS_RESTARTING || s > PS_SIZE_REFUSED)
        return 0;
    LOGD("MediaPlayer Close Start! \n");
    // Set before the release so that a late MediaPlayer_Resume or player_playing_from, which
    // change the status only from the one they expect, can't turn a player that is being taken
    // apart into a playing one.
    p->status = PS_CLOSING;
    release_player(p, true);
    const PlayerSource &source = player_source_of(*p);
    if (source.closed)
        source.closed(p);
    ctx_clear(p);
    player_hooks().websocket_ping_pong_on();
    // Comes last: whoever reads the closed state finds the threads gone and the record emptied.
    p->status = PS_CLOSED;
    LOGD("MediaPlayer Destroy Done! \n");
    return 0;
}

// The smaller clearing, for a restart. Unlike ctx_clear it keeps the URL, the media type, the
// window, the pause flag and the wanted seek position, which the second half needs to bring the
// same source back.
void reset_after_release(mediaplayer_ctx *p) {
    clear_stream_info(p);
    p->video_pts_shown = p->audio_pts_played = 0;
    p->skip = 0;
    p->skip_pictures = 0;
    p->timeout_flag = 0;
    p->progress_time = 0;
    p->probe_frames = 30;
    p->fetched_video_pts = p->fetched_audio_pts = 0;
}

// Does not touch the status. media_restart and player_opened_locked set it to restarting
// beforehand; media_seek leaves it at input lost, and the reopening starts from there.
int media_restart_part_close(mediaplayer_ctx *p) {
    LOGD("MediaPlayer Restart! \n");
    release_player(p, false);
    reset_after_release(p);
    LOGD("MediaPlayer Restart part1 Done! \n");
    return 0;
}

// The second half of the player's own source.
int media_restart_part_start(mediaplayer_ctx *p) {
    const PlayerSource &source = player_source_of(*p);
    return source.restart_start ? source.restart_start(p) : -1;
}

// Runs only for a source whose restarts hook says so. url_source always does; file_source has no
// such hook, so a file that has ended is left as it is by the reconnect thread.
void media_restart(mediaplayer_ctx *p) {
    const PlayerSource &source = player_source_of(*p);
    if (!source.restarts || !source.restarts(*p))
        return;
    p->status = PS_RESTARTING;
    media_restart_part_close(p);
    // A failed reconnect marks the player as failed, which is one of the states the reconnect
    // thread looks for, so it tries again on a later round.
    if (source.reconnect && source.reconnect(p) < 0) {
        p->status = PS_OPEN_FAILED;
        return;
    }
    media_restart_part_start(p);
}

int media_pause(mediaplayer_ctx *p) {
    // Only a source marked seekable can be paused, as file_source is; another gets -1 whatever its
    // state.
    if (!player_source_of(*p).seekable)
        return -1;
    if (p->status == PS_PLAYING) {
        p->pause = 1;
        p->status = PS_PAUSED;
        return 0;
    }
    LOGE("Mediaplayer status error!status=%d \n", p->status.load());
    return -1;
}

int media_seek(mediaplayer_ctx *p, int64_t ts) {
    int s = p->status;
    if (s < PS_PLAYING || s == PS_CLOSING || s == PS_OPEN_FAILED) {
        LOGE("Mediaplayer status error!status=%d \n", s);
        return -1;
    }
    if (!player_source_of(*p).seekable) {
        LOGE("Mediaplayer media_type error!media_type=%d \n", p->media_type.load());
        return -2;
    }
    if (ts < 0) {
        LOGE("timestamp err! timestamp=%lld \n", (long long)ts);
        return -3;
    }
    // A player that still has its input only gets the target set. One whose input is lost has to
    // be built anew before it can go anywhere.
    if (s != PS_INPUT_LOST) {
        p->seek_target = ts;
        return 0;
    }
    media_restart_part_close(p);
    // Set between the two halves: the old threads are joined by now and can't take the target, and
    // the new ones find it in place when they start.
    p->seek_target = ts;
    return media_restart_part_start(p);
}

// ---- the reconnect thread ---------------------------------------------------

void reconnect_thr(mediaplayer_table *t) {
    LOGD("MediaPlayerServer reconnect_thr Start!\n");
    while (t->reconn_running) {
        // The five seconds are slept one at a time, so that stream_reconn_destroy waits about a
        // second at most for this pause to end.
        for (int i = 0; i < 5 && t->reconn_running; ++i)
            sleep_ms_(1000);
        if (!t->reconn_running)
            break;
        // It must not wait for the mutex here. close_locked stops this thread with the mutex held,
        // and a blocking lock would leave each waiting for the other. When the table is busy the
        // round is skipped and the next try comes five seconds later.
        std::unique_lock<std::mutex> lk(t->mu, std::try_to_lock);
        if (!lk.owns_lock())
            continue;
        for (auto &p : t->players) {
            int s = p.status;
            if (s == PS_SIZE_REFUSED || s == PS_OPEN_FAILED || s == PS_INPUT_LOST)
                media_restart(&p);
        }
    }
    LOGD("MediaPlayerServer reconnect_thr End!\n");
}

void stream_reconn_create(mediaplayer_table *t) {
    player_hooks().websocket_server_ready_res();
    // Raised before the thread exists, because the thread tests it first and would otherwise end
    // at once. If the thread can't be created it is lowered again, and the next open tries anew.
    t->reconn_running = 1;
    try {
        t->reconn = std::thread(reconnect_thr, t);
    } catch (const std::system_error &e) {
        t->reconn_running = 0;
        LOGE("reconnect_thr pthread create fail! ret:%d\n", e.code().value());
    }
}

void stream_reconn_destroy(mediaplayer_table *t) {
    t->reconn_running = 0;
    // May run with the table mutex held, since the thread only tries for it. The joinable test
    // covers a thread that was never started.
    if (t->reconn.joinable())
        t->reconn.join();
    player_hooks().websocket_server_clear_res();
    LOGD("pthread_join tid_reconn Done! \n");
}

// Under the table mutex, which it lets go while it waits: until no open of
// player `id` (every player for -1) is probing its source.
void wait_probes_locked(mediaplayer_table &t, int id) {
    // The mutex may be let go in here, so a caller has to read whatever it needs of the table
    // after this call, not before it.
    auto probing = [&] {
        for (int i = 0; i < 4; ++i)
            if ((id < 0 || i == id) && t.players[i].probing)
                return true;
        return false;
    };
    if (!probing())
        return;
    // The caller's guard already holds the mutex, and the condition variable needs a unique_lock
    // to let it go and take it back. adopt_lock takes it over without locking twice, and the
    // release below hands it back without unlocking; otherwise the guard would unlock it a second
    // time.
    std::unique_lock<std::mutex> lk(t.mu, std::adopt_lock);
    t.probe_cv.wait(lk, [&] { return !probing(); });
    lk.release(); // still held, by the caller's guard
}

// Under the table mutex: the close (after an open in progress has ended)
// and the recount.
int close_locked(mediaplayer_table &t, int id) {
    wait_probes_locked(t, id);
    int r = media_close(&t.players[id]);
    // Counted afresh from the states, not reduced by one, so closing a player that was closed
    // already changes nothing. A player whose open failed counts as open, and so the reconnect
    // thread keeps running for it.
    t.open_count = 0;
    for (auto &p : t.players)
        if (p.status != PS_CLOSED)
            ++t.open_count;
    if (t.open_count == 0 && t.reconn_running)
        stream_reconn_destroy(&t);
    if (r < 0)
        LOGE("media_close FAILED! player %d,ret = %d\n", id, r);
    return r;
}

bool valid_player(int id) { return id >= 0 && id <= 3; }

} // namespace

mediaplayer_table &mediaplayer_table_get() {
    // Created at the first use and never deleted, so a thread still running while the program
    // exits does not lose the table under it.
    static mediaplayer_table *t = [] {
        auto *n = new mediaplayer_table;
        for (int i = 0; i < 4; ++i) {
            n->players[i].player_id = i;
            ctx_clear(&n->players[i]);
        }
        return n;
    }();
    return *t;
}

int parse_show_cfg(mediaplayer_ctx *, int media_type, int *w, int *h, int *x, int *y, int player_id) {
    GlobalParams gp;
    global_params_get(&gp);
    const PlayerSource *source = player_source(media_type);
    // This branch sets only the width and the height, so the caller must hand in x and y already
    // set; player_open passes 0 for both.
    if (gp.mediaplay_output.ready) {
        *w = gp.mediaplay_output.width;
        *h = gp.mediaplay_output.height;
    } else if (source && source->whole_panel) {
        *w = 800;
        *h = 480;
    } else {
        *x = 0;
        *y = 30;
        *w = 800;
        *h = 450;
    }
    // Work mode 1 splits the window into quarters. From 800x450 at (0, 30) each player gets
    // 400x225: player 0 at (0, 30), player 1 at (400, 30), player 2 at (0, 255) and player 3 at
    // (400, 255).
    if (mediaplayer_table_get().workmode == 1) {
        *w /= 2;
        *h /= 2;
        switch (player_id) {
        case 0:
            break;
        case 1:
            *x += *w;
            break;
        case 2:
            *y += *h;
            break;
        case 3:
            *x += *w;
            *y += *h;
            break;
        default:
            LOGE("player_id ERROR!\n");
            return -1;
        }
        return 0;
    }
    if (!valid_player(player_id)) {
        LOGE("player_id ERROR!\n");
        return -1;
    }
    return 0;
}

// Turns the inner state into the code that is given out. For a playing player the codecs decide,
// the picture before the sound, so a trouble with the picture hides one with the sound: H264
// without any sound gives 5, but an unknown picture codec gives 4 whatever the sound is. 1 stands
// for an open or a close in progress and also for a player with nothing to report.
int mediaplayer_status_code(const mediaplayer_ctx &p) {
    switch (p.status.load()) {
    case PS_CLOSED:
        return 0;
    case PS_OPENING:
    case PS_CLOSING:
        return 1;
    case PS_OPEN_FAILED:
    case PS_INPUT_LOST:
        return 2;
    case PS_PAUSED:
        return 7;
    case PS_RESTARTING:
        return 8;
    case PS_SIZE_REFUSED:
        return 11;
    case PS_PLAYING:
        break;
    default:
        return 1;
    }
    if (p.video_codec == 0)
        return 3;
    if (p.video_codec == 9999)
        return 4;
    if (p.audio_codec == 0)
        return 5;
    if (p.audio_codec == 9999 || p.channels > 2 || p.sample_rate > 96000)
        return 6;
    if (p.video_codec == ES_TYPE_H264_KEY_INLINE || p.video_codec == ES_TYPE_H265_KEY_INLINE) {
        if (p.width > 4096 || p.height > 4096)
            return 4;
        // 3840x2160 at 30 frames passes, as 30 lies below the margin of 30.1; the same size at 60
        // gives 4.
        if (p.width >= 3840 && p.height >= 2160 && p.frame_rate >= 30.1f)
            return 4;
    } else if (p.video_codec == ES_TYPE_MJPEG) {
        if (p.width > 1920 || p.height > 1080)
            return 4;
        // These widths are refused for MJPEG whatever the height: 1280x720 gives 1, 720x480 gives
        // 4.
        for (int w : {848, 424, 720, 752, 176, 432})
            if (p.width == w)
                return 4;
    }
    return 1;
}

int MediaPlayer_Init(Framework *fw, int decode, int web, int ndi, int rtsp) {
    player_log_callback_install();
    uvc_input_set_framework(fw);
    MediaPlayer_SetDataDistribution(decode, web, ndi, rtsp);
    return 0;
}

int MediaPlayer_Exit() {
    auto &t = mediaplayer_table_get();
    for (int i = 0; i < 4; ++i) {
        // Locked anew for each player, so other calls can get in between two closes.
        std::lock_guard<std::mutex> lk(t.mu);
        close_locked(t, i);
    }
    std::lock_guard<std::mutex> lk(t.mu);
    if (t.reconn_running || t.reconn.joinable())
        stream_reconn_destroy(&t);
    return 0;
}

int player_close_first(int player_id) {
    const int r = MediaPlayer_Close(player_id);
    if (r < 0)
        LOGE("media_close FAILED! player %d,ret = %d\n", player_id, r);
    return r;
}

// Expects a closed player, which MediaPlayer_Open sees to with player_close_first. The return
// value says only whether the open could be attempted; how it went is told by the status and by
// *opened.
int player_open(int type, int player_id, const PlayerOpen &o, int *opened) {
    const PlayerSource *source = player_source(type);
    if (!source || !source->open || !valid_player(player_id))
        return -1;
    auto &t = mediaplayer_table_get();
    mediaplayer_ctx *p = &t.players[player_id];
    int w = 0, h = 0, x = 0, y = 0;
    int r = parse_show_cfg(p, type, &w, &h, &x, &y, player_id);
    if (r < 0) {
        LOGE("media_open player_id %d FAILED!ret = %d\n", player_id, r);
        // Runs before the table mutex is taken below; MediaPlayer_Close locks it itself, and a
        // std::mutex can't be locked twice by one thread.
        MediaPlayer_Close(player_id);
        return r;
    }
    std::unique_lock<std::mutex> lk(t.mu);
    p->win_w = w;
    p->win_h = h;
    p->win_x = x;
    p->win_y = y;
    p->media_type = type;
    p->status = PS_OPENING;
    // Has to follow the setting of media_type, from which the layer's priority is found.
    channel_setup(p);
    if (source->probes) {
        // The connect and the probe run outside the lock; what the other
        // players and the restarts see (the picture and sound sides, the
        // threads, the state) is made under it, one open at a time.
        set_open_url(p, o);
        // Raised while the mutex is still held. A close of this player or a change of the work
        // mode that comes in during the probe waits in wait_probes_locked, so neither the player
        // nor t.workmode changes before the open is finished.
        p->probing = true;
        lk.unlock();
        ProbedInput in = probe_source(p, false);
        lk.lock();
        // In the decoder layout player 3 is rebuilt after another's open:
        // opened beside others, it makes its sides after theirs, as it does
        // when they open one after another.
        if (t.workmode == 1 && player_id == 3)
            t.probe_cv.wait(lk, [&] { return !t.players[0].probing && !t.players[1].probing && !t.players[2].probing; });
        r = open_probed(p, in, false);
        // Lowered only after open_probed, under the same lock, so a waiting close finds a finished
        // player, open or failed. All waiters are woken because they wait for different players.
        p->probing = false;
        t.probe_cv.notify_all();
    } else {
        r = source->open(p, o);
    }
    // The result of the open goes here, for instance -3 for a failed connect, while the function
    // itself returns 0. The steps after it are the same for a failed open, so the reconnect thread
    // also starts when the first connect did not succeed.
    if (opened)
        *opened = r;
    player_opened_locked(t, player_id);
    return 0;
}

int MediaPlayer_Open(int media_type, const char *in_url, int player_id) {
    const PlayerSource *source = player_source(media_type);
    if (!in_url || !valid_player(player_id))
        return -1;
    if (!source || !source->by_url) {
        LOGE("media_type not support!\n");
        return -1;
    }
    const int r = player_close_first(player_id);
    if (r < 0)
        return r;
    return player_open(media_type, player_id, PlayerOpen{in_url, nullptr}, nullptr);
}

// Under the table mutex, as every open: the count, the reconnect thread,
// player 3 rebuilt after another's open in the decoder layout.
void player_opened_locked(mediaplayer_table &t, int player_id) {
    ++t.open_count;
    if (!t.reconn_running) {
        // Giving a new thread to a std::thread that is still joinable would end the program, so an
        // ended one is joined first.
        if (t.reconn.joinable())
            t.reconn.join();
        stream_reconn_create(&t);
    }
    if (t.workmode == 1 && player_id != 3) {
        mediaplayer_ctx *p3 = &t.players[3];
        // Only a player that has its picture side up is rebuilt; in another state there is nothing
        // to place after the newcomer's.
        if (p3->status == PS_PLAYING || p3->status == PS_PAUSED) {
            p3->status = PS_RESTARTING;
            media_restart_part_close(p3);
            media_restart_part_start(p3);
        }
    }
}

int MediaPlayer_Close(int player_id) {
    if (!valid_player(player_id))
        return -1;
    auto &t = mediaplayer_table_get();
    std::lock_guard<std::mutex> lk(t.mu);
    return close_locked(t, player_id);
}

int MediaPlayer_Pause(int player_id) {
    return valid_player(player_id) ? media_pause(&mediaplayer_table_get().players[player_id]) : -1;
}

void MediaPlayer_Resume(int player_id) {
    if (!valid_player(player_id))
        return;
    auto &p = mediaplayer_table_get().players[player_id];
    p.pause = 0;
    // Only a paused player plays on: a closed one, or one being opened or
    // closed, keeps its state.
    int paused = PS_PAUSED;
    p.status.compare_exchange_strong(paused, PS_PLAYING);
}

int MediaPlayer_Seek(int64_t position_us, int player_id) {
    if (!valid_player(player_id))
        return -1;
    auto &t = mediaplayer_table_get();
    // Held during the whole seek, because a player that lost its input is torn down and opened
    // again inside it.
    std::lock_guard<std::mutex> lk(t.mu);
    return media_seek(&t.players[player_id], position_us);
}

void MediaPlayer_SetWorkMode(int mode) {
    auto &t = mediaplayer_table_get();
    if (mode == t.workmode)
        return;
    std::lock_guard<std::mutex> lk(t.mu);
    // Waits for the probes of all players, as the change touches each of them. The reconnect
    // thread is stopped next, so that it can't bring a player back between the closes below.
    wait_probes_locked(t, -1);
    if (t.reconn_running)
        stream_reconn_destroy(&t);
    // The players are closed before they get the new mode and stay closed: their URLs are gone
    // with the close, so the caller has to open them again. media_close is called directly, which
    // is why the count is set to 0 by hand.
    for (int i = 0; i < 4; ++i) {
        media_close(&t.players[i]);
        t.players[i].workmode = mode;
    }
    t.open_count = 0;
    t.workmode = mode;
}

int MediaPlayer_GetWorkMode() { return mediaplayer_table_get().workmode; }

int MediaPlayer_SetShowMode(int mode) {
    auto &t = mediaplayer_table_get();
    if (mode == t.show_mode)
        return 0;
    for (auto &p : t.players) {
        p.decode_switch = t.decode_switch.load();
        p.ndi_switch = t.ndi_switch.load();
        p.rtsp_switch = t.rtsp_switch.load();
        // The web switch is held at 0 while the websocket server's resources are cleared and made
        // ready again; it gets the table's value back only after the mode has changed.
        p.web_switch = 0;
    }
    player_hooks().websocket_server_clear_res();
    player_hooks().websocket_server_ready_res();
    t.show_mode = mode;
    for (auto &p : t.players) {
        p.show_mode = mode;
        p.web_switch = t.web_switch.load();
    }
    return 0;
}

int MediaPlayer_GetShowMode() { return mediaplayer_table_get().show_mode; }

void MediaPlayer_SetDataDistribution(int decode, int web, int ndi, int rtsp) {
    auto &t = mediaplayer_table_get();
    // Kept twice: the table's values are the ones MediaPlayer_GetDataDistribution returns and
    // MediaPlayer_SetShowMode puts back, the players' are their own working copies.
    t.decode_switch = decode;
    t.web_switch = web;
    t.ndi_switch = ndi;
    t.rtsp_switch = rtsp;
    for (auto &p : t.players) {
        p.decode_switch = decode;
        p.web_switch = web;
        p.ndi_switch = ndi;
        p.rtsp_switch = rtsp;
    }
}

void MediaPlayer_GetDataDistribution(int out[4]) {
    if (!out)
        return;
    auto &t = mediaplayer_table_get();
    out[0] = t.decode_switch;
    out[1] = t.web_switch;
    out[2] = t.ndi_switch;
    out[3] = t.rtsp_switch;
}

int MediaPlayer_SetVolume(int volume, int player_id) {
    if (volume < 0 || volume > 100 || !valid_player(player_id))
        return -1;
    // Stays across closes and restarts, as neither clearing of the record touches the volume.
    mediaplayer_table_get().players[player_id].volume = volume;
    return 0;
}

int MediaPlayer_GetVolume(int player_id) {
    return valid_player(player_id) ? mediaplayer_table_get().players[player_id].volume.load() : -1;
}

int MediaPlayer_GetVolumeDb(double *left, double *right, int player_id) {
    if (!valid_player(player_id))
        return -1;
    auto &p = mediaplayer_table_get().players[player_id];
    if (left)
        *left = p.level_l;
    if (right)
        *right = p.level_r;
    return 0;
}

int MediaPlayer_GetStatus(int player_id) {
    return valid_player(player_id) ? mediaplayer_status_code(mediaplayer_table_get().players[player_id]) : -1;
}

int MediaPlayer_GetState(int player_id) {
    return valid_player(player_id) ? mediaplayer_table_get().players[player_id].status.load() : -1;
}

int MediaPlayer_GetBandwidth(int player_id) {
    return valid_player(player_id) ? mediaplayer_table_get().players[player_id].bandwidth.load() : -1;
}

int MediaPlayer_GetMediaType(int player_id) {
    return valid_player(player_id) ? mediaplayer_table_get().players[player_id].media_type.load() : -1;
}

int MediaPlayer_GetMediaInfo(MediaInfo *info, int player_id) {
    if (!info || !valid_player(player_id))
        return -1;
    // An open or a restart (the reconnect thread's too) writes these under
    // the table's lock: while one runs the player is not playing yet, and a
    // status poll need not wait for it.
    auto &t = mediaplayer_table_get();
    std::unique_lock<std::mutex> lk(t.mu, std::try_to_lock);
    if (!lk.owns_lock())
        return -1;
    auto &p = t.players[player_id];
    if (p.status != PS_PLAYING)
        return -1;
    info->video_codec = p.video_codec;
    // Eight bytes are just enough for the longest text written there, UNKNOWN with its closing
    // zero.
    memcpy(info->video_format, p.video_format, 8);
    info->audio_codec = p.audio_codec;
    memcpy(info->audio_format, p.audio_format, 8);
    info->width = p.width;
    info->height = p.height;
    info->sample_rate = p.sample_rate;
    info->channels = p.channels;
    info->frame_rate = p.frame_rate;
    return 0;
}

int64_t MediaPlayer_GetPts(int player_id) {
    if (!valid_player(player_id))
        return -1;
    auto &p = mediaplayer_table_get().players[player_id];
    // The further of the two positions is given: in a player with only a picture or only sound the
    // other one stays at 0.
    return std::max(p.video_pts_shown.load(), p.audio_pts_played.load());
}

int64_t MediaPlayer_GetDuration(int player_id) {
    if (!valid_player(player_id))
        return -1;
    auto &p = mediaplayer_table_get().players[player_id];
    return player_source_of(p).file ? p.duration : 0;
}

std::string MediaPlayer_GetUrl(int player_id) {
    return valid_player(player_id) ? player_url(mediaplayer_table_get().players[player_id]) : std::string();
}

std::string player_url(mediaplayer_ctx &p) {
    // The returned string is built before the guard lets go, so the caller has a copy that a later
    // open can't change.
    std::lock_guard<std::mutex> lk(p.url_mu);
    return p.url;
}

int64_t MediaPlayer_GetSysTime() { return av_gettime_relative(); }

// ---- the NDI and SRT opens' shared end --------------------------------------

int player_open_outputs(mediaplayer_ctx *p) {
    // Ends an open whose source brings no demuxer. The caller must have filled in the stream
    // indices, the codecs, the picture size and the sound's format, from which the decoders are
    // made. The order is that of open_probed: the outputs, the rings, then the threads.
    int r;
    if (p->video_index >= 0) {
        LOGD("video codec create.\n");
        if ((r = open_video_side(p, false)) != 0)
            return r;
    }
    if (p->audio_index >= 0) {
        LOGD("audio codec create.\n");
        if ((r = open_audio_side(p, false)) != 0)
            return r;
    }
    char name[96];
    if (p->video_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_video_decode playeid=%d", p->player_id);
        p->video_ring = ringbuf_create(kPlayerVideoRingSize, name);
    }
    if (p->audio_index >= 0) {
        snprintf(name, sizeof name, "ringbuffer for mediaplayer_audio_decode playeid=%d", p->player_id);
        p->audio_ring = ringbuf_create(kPlayerAudioRingSize, name);
    }
    const int before = p->status;
    start_player_threads(p);
    player_playing_from(p, before);
    return 0;
}

// Changes the status only if it is still the one read before the threads started. The value that a
// failed exchange writes back lands in the parameter and is dropped.
void player_playing_from(mediaplayer_ctx *p, int before) { p->status.compare_exchange_strong(before, PS_PLAYING); }

int MediaPlayer_PutPacket(es_data_packet *pkt, int player_id) {
    if (!pkt || !valid_player(player_id))
        return 0;
    auto &p = mediaplayer_table_get().players[player_id];
    // Noted even while the input is off, so the arrival of data can be seen apart from its use.
    // The packet itself is passed on only while srt_input_on is set, and release_player clears
    // that first.
    p.srt_data_received = 1;
    if (p.srt_input_on)
        srt_input_put(&p, pkt);
    return 0;
}

// ---- the sources ------------------------------------------------------------

namespace {

int restart_url(mediaplayer_ctx *p) { return open_source(p, true); }
bool always(const mediaplayer_ctx &) { return true; }

// Stands in for a type that no source has, so that player_source_of can return a reference and its
// callers need test only the member they want.
const PlayerSource kNone{};

} // namespace

const PlayerSource url_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_URL;
    s.name = "url";
    s.by_url = true;
    s.open = media_open;
    // Makes player_open connect outside the table mutex, so a slow server does not hold up the
    // other players.
    s.probes = true;
    s.restart_start = restart_url;
    s.restarts = always;
    s.network = true;
    return s;
}();

const PlayerSource file_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_FILE;
    s.name = "file";
    s.by_url = true;
    s.open = media_open;
    s.probes = true;
    // Set although the file has no restarts hook: a seek after the input was lost and the
    // rebuilding of player 3 both reopen the file through it.
    s.restart_start = restart_url;
    s.file = true;
    s.seekable = true;
    return s;
}();

// Sets no probes, so player_open runs its whole open through the open hook with the table mutex
// held. Without a configured output size it gets the full 800x480 instead of the 800x450 below the
// top 30 lines.
const PlayerSource boot_source = [] {
    PlayerSource s;
    s.type = MEDIA_TYPE_BOOT;
    s.name = "boot";
    s.by_url = true;
    s.open = media_open;
    s.restart_start = restart_url;
    s.file = true;
    s.whole_panel = true;
    s.vo_priority = 15;
    return s;
}();

const std::vector<const PlayerSource *> &player_sources() {
    // A new source has to be listed here, or player_source does not find its type. The list holds
    // addresses only, so it may be built before the sources of other modules have been filled in.
    static const std::vector<const PlayerSource *> sources = {&url_source, &file_source, &ndi_source,
                                                              &uvc_source, &srt_source,  &boot_source};
    return sources;
}

const PlayerSource *player_source(int type) {
    for (const PlayerSource *s : player_sources())
        if (s->type == type)
            return s;
    return nullptr;
}

const PlayerSource &player_source_of(const mediaplayer_ctx &p) {
    const PlayerSource *s = player_source(p.media_type);
    return s ? *s : kNone;
}

bool player_plays(int player_id, int type) {
    if (!valid_player(player_id))
        return false;
    const mediaplayer_ctx &p = mediaplayer_table_get().players[player_id];
    // True for a player in any state but closed, so one that is still opening or has failed counts
    // as well.
    return mediaplayer_status_code(p) != 0 && player_source_of(p).type == type;
}
