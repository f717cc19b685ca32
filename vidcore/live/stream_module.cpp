// Start and stop of the stream outputs: the ones that follow the media core
// (stream_module_init / stream_module_release) and the ones that live for
// the whole run (local_stream_server_init / local_stream_server_exit).
#include "live.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "utils.h"

#include "../board/board.h"
#include "../media/media.h"
#include "../push/push.h"
#include "../record/record.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The rugged edition's mute switch input.
constexpr int kMuteSwitchGpio = 108;

std::thread g_distribution;
std::thread g_audio_pump;

// The NDI server starts ten seconds after the local servers. The exit
// cancels a start still waiting and joins it, so the start never meets a
// Framework that is going away.
struct NdiDelayedStart {
    std::mutex m;
    std::condition_variable cv;
    bool cancelled = false;
    std::thread thread;
} g_ndi_start;

int int_or(const Json &j, const char *key, int dflt) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : dflt;
}

void set_push_flag(int member) {
    GlobalParams gp;
    global_params_image_init(&gp);
    if (member == GP_RTMP_PUSH_ON)
        gp.rtmp_push_on = 1;
    else
        gp.push_on = 1;
    global_params_set(&gp, member);
}

// The input frame rate decides whether the distributor stamps NTSC
// fractional rates.
int fractional_fps(double f) {
    if (std::fabs(f - 23.976) <= 0.01 || std::fabs(f - 29.97) <= 0.01 || std::fabs(f - 59.94) <= 0.02 ||
        std::fabs(f - 119.88) <= 0.04) {
        LOGD("float fps %.3f !!!\n", f);
        return 1;
    }
    LOGD("int fps %d !!!\n", static_cast<int>(std::ceil(f)));
    return 0;
}

// The factory sessions and login of stream_setup.json, served when the
// stored ones cannot be read: a damaged file must not stop the daemon.
Json factory_rtsp() {
    Json e = {{"switch", 1},   {"name", "live/av0"}, {"stream_id", 0}, {"venctype", 0},
              {"aenctype", 0}, {"sample_rate", 48000}, {"framerate", 30}, {"url", ""}};
    Json sub = e;
    sub["name"] = "sub/av";
    sub["stream_id"] = 1;
    return Json::array({e, sub});
}

Json factory_rtsp_auth() { return {{"switch", 0}, {"username", ""}, {"password", ""}, {"no_audio", 0}}; }

// The RTSP server writes each session's address into the entries it is
// given: the stored ones when it can read them all, else the factory copy.
Json &rtsp_sessions(Json &stream, Json &factory) {
    auto it = stream.find("rtsp");
    std::string why = "missing";
    if (it != stream.end()) {
        bool ok = it->is_array();
        if (!ok)
            why = "not a list";
        for (size_t i = 0; ok && i < it->size() && i < 2; ++i)
            ok = rtsp_entry_valid((*it)[i], &why);
        if (ok)
            return *it;
    }
    LOGW("stream_setup rtsp: %s, serving the factory sessions\n", why.c_str());
    return factory;
}

// The login section as the server takes it. A missing one (or the null a
// read once stored) is the factory setting, no login. One that is there but
// cannot be read closes the sessions: its login may have been on, and the
// streams are not served without it.
bool rtsp_auth_of(const Json &stream, Json *auth) {
    auto it = stream.find("rtsp_auth");
    if (it == stream.end() || it->is_null()) {
        LOGW("stream_setup rtsp_auth is missing, using the factory setting (no login)\n");
        *auth = factory_rtsp_auth();
        return true;
    }
    bool ok = it->is_object();
    for (const char *k : {"switch", "no_audio"})
        ok = ok && (!it->contains(k) || it->at(k).is_number_integer());
    for (const char *k : {"username", "password"})
        ok = ok && (!it->contains(k) || it->at(k).is_string());
    if (!ok) {
        LOGE("stream_setup rtsp_auth cannot be read: no RTSP session is served until it is set again\n");
        return false;
    }
    *auth = *it;
    return true;
}

// The codec keys of the RTSP entries follow the encoders: venctype the
// codec of the entry's stream, aenctype and sample_rate the audio's. True
// when one of them changed.
bool rtsp_entries_follow(Json &rtsp, const MediaCodecs &now) {
    if (!rtsp.is_array())
        return false;
    bool changed = false;
    for (Json &e : rtsp) {
        if (!e.is_object())
            continue;
        auto set = [&](const char *key, int value) {
            auto it = e.find(key);
            if (it != e.end() && it->is_number_integer() && it->get<int>() == value)
                return;
            e[key] = value;
            changed = true;
        };
        int sid = int_or(e, "stream_id", -1);
        if ((sid == 0 || sid == 1) && now.video[sid] >= 0)
            set("venctype", now.video[sid]);
        if (now.audio >= 0)
            set("aenctype", now.audio);
        if (now.audio >= 0 && now.audio_rate > 0)
            set("sample_rate", now.audio_rate);
    }
    return changed;
}

// Runs on the distributor's thread (no media lock held): the sessions are
// rebuilt first, then the stored entries say what they now carry.
void follow_codecs(Framework &fw, const MediaCodecs &now) {
    rtsp_server_follow_codecs(now);
    if (now.video[0] >= 0 && now.audio >= 0) {
        srt_send_follow_codecs(now.video[0], now.audio, now.audio_rate);
        srtcore_follow_codecs(now.video[0] == 0 ? 2 : now.video[0] == 1 ? 3 : 0, now.audio == 0 ? 1 : 0);
    }
    std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
    Json factory = factory_rtsp();
    Json &sessions = rtsp_sessions(fw.doc(DOC_STREAM), factory);
    if (&sessions != &factory && rtsp_entries_follow(sessions, now))
        fw.save_setup(DOC_STREAM);
}

const MediaCodecFollower kCodecFollower = {follow_codecs, rtsp_server_carries};

// The local SRT listener's settings at start-up. An element (or stream
// settings) that cannot be read is logged and the listener stays off, as
// the factory element has it: start-up goes on.
bool local_srt_settings(const Json &element, const Json &video, const Json &audio, SrtCoreSettings *out) {
    try {
        srtcore_settings_from_srt_servers_json(out, element, video, audio);
        return true;
    } catch (const std::exception &e) {
        LOGW("stream_setup srt_servers[0] cannot be read (%s): the local SRT server stays off\n", e.what());
        return false;
    }
}

// The consumer table, slot by slot.
const es_data_feed kConsumers[10] = {
    ndi_server_data_feed,   websocket_server_data_feed, rtsp_server_data_feed, rtp_server_data_feed,
    srt_server_data_feed,   rtmp_pusher_data_feed,      Record_data_feed,      uvcout_data_feed,
    srtcore_data_feed,      hls_data_feed,
};
constexpr int kHlsSlot = 9;

} // namespace

double input_frame_rate(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
    const Json &video = fw.doc(DOC_VIDEO);
    auto vi = video.find("vi");
    if (vi != video.end() && vi->is_array() && !vi->empty() && (*vi)[0].is_object()) {
        auto fr = (*vi)[0].find("framerate");
        if (fr != (*vi)[0].end() && fr->is_number())
            return fr->get<double>();
    }
    return 0.0;
}

int stream_module_init(Framework &fw) {
    if (fw.stream_module_started.load())
        return 0;
    websocket_server_ready_res();

    Json stream = fw.get_stream_setup();
    Json video = fw.get_video_setup();
    Json audio = fw.get_audio_setup();
    Json ports = setting_or_factory(fw.get_network_setup(), "ports", Json::object(), "network_setup ports");
    Json publish = setting_or_factory(stream, "publish", Json::array(), "stream_setup publish");

    int rtsp_port = setting_or_factory(ports, "rtsp", 554, "network_setup ports.rtsp").get<int>();
    {
        std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
        Json &live_stream = fw.doc(DOC_STREAM);
        Json auth, factory = factory_rtsp(), closed = Json::array();
        bool auth_ok = rtsp_auth_of(live_stream, &auth);
        bool save = false;
        if (auth_ok) {
            rtsp_server_auth_config(auth);
            // The sessions announce what the encoders run, whatever the
            // entries said when they were stored.
            Json &sessions = rtsp_sessions(live_stream, factory);
            save = rtsp_entries_follow(sessions, media_running_codecs()) && &sessions != &factory;
            rtsp_server_create(sessions, rtsp_port);
        } else {
            rtsp_server_create(closed, rtsp_port);
        }
        if (save)
            fw.save_setup(DOC_STREAM);
    }
    media_codec_follow(&kCodecFollower);

    Json venc = Json::array();
    auto venc_it = video.find("venc");
    if (venc_it != video.end() && venc_it->is_array())
        venc = *venc_it;
    else
        LOGW("video_setup venc is missing or not a list: the outputs take the encoders' factory settings\n");
    srt_send_module_init(fw, venc, audio);

    for (const Json &entry : publish) {
        auto protocol = entry.is_object() ? entry.find("protocol") : entry.end();
        auto sw = entry.is_object() ? entry.find("switch") : entry.end();
        if (protocol == entry.end() || !protocol->is_string() || sw == entry.end() || !sw->is_number_integer()) {
            LOGW("stream_setup publish: an entry without a text protocol and a number switch is skipped\n");
            continue;
        }
        if (sw->get<int>() != 1)
            continue;
        if (*protocol == "SRT") {
            set_push_flag(GP_PUSH_ON);
            srt_server_create(fw, entry);
        } else if (*protocol == "RTMP") {
            set_push_flag(GP_RTMP_PUSH_ON);
        } else if (*protocol == "SRT_Caller" || *protocol == "SRT_Rendezvous") {
            SrtCoreSettings settings{};
            try {
                srtcore_settings_from_publish_json(&settings, entry, video, audio);
            } catch (const std::exception &e) {
                LOGW("stream_setup publish: an %s entry that cannot be read is skipped (%s)\n",
                     protocol->get<std::string>().c_str(), e.what());
                continue;
            }
            if (*protocol == "SRT_Caller")
                srtcore_caller_push_init(&settings);
            else
                srtcore_rendezvous_send_init(&settings);
        }
    }
    rtmp_pusher_init(fw, publish, !venc.empty() ? venc[0] : Json::object(), audio);

    int vcodec = -1;
    if (!venc.empty() && venc[0].is_object())
        vcodec = int_or(venc[0].value("codec", Json::object()), "selected_id", -1);
    int acodec = int_or(audio.value("codec", Json::object()), "selected_id", -1);
    srtcore_listener_wait_pull_set_stream(vcodec == 0 ? 2 : vcodec == 1 ? 3 : 0, acodec == 0 ? 1 : 0);

    int hls_port = setting_or_factory(ports, "hls", 8081, "network_setup ports.hls").get<int>();
    hls_module_config(fw, video, audio, stream);
    // A busy HLS port costs the HLS output only: every other output starts.
    const bool hls_ok = hls_module_start(fw, hls_port) == 0;
    if (!hls_ok)
        fprintf(stderr, "Failed to start HLS server\n");
    else
        LOGD("HLS server started\n");

    es_distribution_clear();
    // Read before the distributor's lock: the video document's guard comes
    // first in the lock order.
    const int frac_fps = fractional_fps(input_frame_rate(fw));
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 500;
        auto ts_mode = video.find("venc_timestamp_mode");
        if (ts_mode != video.end() && ts_mode->is_object()) {
            int mode = int_or(*ts_mode, "selected_id", 0);
            if (mode == 0 || mode == 1)
                es_distribution_ctx.timestamp_mode = mode;
        }
        es_distribution_ctx.frac_fps = frac_fps;
    }
    for (int i = 0; i < 10; ++i)
        es_distribution_set_slot(i, i == kHlsSlot && !hls_ok ? nullptr : kConsumers[i]);
    NdiEncodeParams ndi = fw.ndi_params();
    es_distribution_ctx.ndi_on = ndi.ndi_switch ? 1 : 0;
    es_distribution_ctx.ndi_bitrate = ndi.bitrate;

    if (fw.get_product_id() == 5) {
        int value = 0;
        gpio_get_value(kMuteSwitchGpio, &value); // a failed read leaves 0
        if (value == 0) {
            es_distribution_ctx.audio_on = 1;
            audio_loopout_switch(fw, 1);
        } else if (value == 1) {
            es_distribution_ctx.audio_on = 0;
            audio_loopout_switch(fw, 0);
        }
        es_distribution_ctx.second_audio = product_config().USB_AUDIO_MODE;
        g_audio_pump = std::thread(ai_aenc_pump_loop, &fw);
    }

    int r = 0;
    try {
        g_distribution = std::thread(es_data_distribution_loop, &fw);
    } catch (const std::exception &e) {
        LOGE("distribution thread: %s\n", e.what());
        r = -1;
    }
    fw.stream_module_started = 1;
    return r;
}

int stream_module_release(Framework &fw) {
    es_distribution_stop(fw);
    if (g_distribution.joinable())
        g_distribution.join();
    if (g_audio_pump.joinable())
        g_audio_pump.join();
    websocket_server_clear_res();
    rtsp_server_destroy();
    srt_send_module_exit();
    rtmp_pusher_exit();
    srtcore_caller_push_uninit();
    srtcore_rendezvous_send_uninit();
    hls_server_exit();
    fw.stream_module_started = 0;
    return 0;
}

int local_stream_server_init(Framework &fw) {
    if (!g_ndi_start.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lk(g_ndi_start.m);
            g_ndi_start.cancelled = false;
        }
        g_ndi_start.thread = std::thread([&fw] {
            std::unique_lock<std::mutex> lk(g_ndi_start.m);
            if (g_ndi_start.cv.wait_for(lk, std::chrono::seconds(10), [] { return g_ndi_start.cancelled; }))
                return;
            lk.unlock();
            ndi_server_start(fw);
        });
    }
    srtcore_Init();
    if (product_config().local_srt_server) {
        // The factory list holds one listener, switched off.
        Json servers = setting_or_factory(fw.get_stream_setup(), "srt_servers", Json::array(),
                                          "stream_setup srt_servers");
        if (!servers.empty() &&
            setting_or_factory(servers[0], "switch", 0, "stream_setup srt_servers[0].switch").get<int>() == 1) {
            SrtCoreSettings settings{};
            if (local_srt_settings(servers[0], fw.get_video_setup(), fw.get_audio_setup(), &settings))
                srtcore_listener_wait_pull_init(&settings);
        }
    }
    Json ports = setting_or_factory(fw.get_network_setup(), "ports", Json::object(), "network_setup ports");
    Json webview;
    {
        // The live view's section mirrors the ports it serves on; a section
        // that cannot be read starts again from the factory one.
        std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
        Json &stream = fw.doc(DOC_STREAM);
        auto wv_it = stream.find("webview");
        if (wv_it == stream.end() || !wv_it->is_object()) {
            LOGW("stream_setup webview is missing or not an object, using the factory section\n");
            stream["webview"] = Json{{"switch", 1}};
        }
        Json &wv = stream["webview"];
        wv["port"] = setting_or_factory(ports, "websocket", 18888, "network_setup ports.websocket");
        wv["sport"] = setting_or_factory(ports, "websockets", 18443, "network_setup ports.websockets");
        webview = wv;
    }
    websocket_server_start(fw, webview);
    Record_init(fw);
    fw.local_stream_servers_started = 1;
    return 0;
}

int local_stream_server_exit(Framework &fw) {
    {
        std::lock_guard<std::mutex> lk(g_ndi_start.m);
        g_ndi_start.cancelled = true;
    }
    g_ndi_start.cv.notify_all();
    if (g_ndi_start.thread.joinable())
        g_ndi_start.thread.join();
    if (product_config().usb_device_role && usb_port_in_device_role())
        uvcout_exit(fw);
    websocket_server_exit();
    ndi_mediaserver_destroy();
    Record_exit_task_at_release();
    Record_exit();
    srtcore_listener_wait_pull_uninit();
    srtcore_Exit();
    fw.local_stream_servers_started = 0;
    return 0;
}
