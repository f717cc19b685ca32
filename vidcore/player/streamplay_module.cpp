// The stream-play module of the decoder work mode: the player table's start
// and stop with the settings, and the boot selection that opens the one
// source the settings name on player 0.
#include "framework.h"
#include "log.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_peers.h"
#include "product_config.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

struct BootThread {
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
    std::thread th;
};

BootThread &boot() {
    static BootThread *b = new BootThread;
    return *b;
}

// Sleeps up to `ms`; false when the module is stopping.
bool boot_wait(int ms) {
    BootThread &b = boot();
    std::unique_lock<std::mutex> lk(b.mu);
    return !b.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return b.stop; });
}

bool boot_stopping() {
    BootThread &b = boot();
    std::lock_guard<std::mutex> lk(b.mu);
    return b.stop;
}

// The Framework mutex for the boot thread. A handler that restarts the
// module holds it while it waits for this thread to end, so the thread never
// blocks on it: it tries until it has it or the module stops.
class BootLock {
  public:
    explicit BootLock(Framework &fw) : lk_(fw.mediaplayer_lock(), std::defer_lock) {
        while (!lk_.try_lock())
            if (!boot_wait(20))
                return;
    }
    explicit operator bool() const { return lk_.owns_lock(); }

  private:
    std::unique_lock<std::recursive_mutex> lk_;
};

int json_switch(const Json &o, const char *key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<int>() : 0;
}

bool open_first_switched(Framework &fw, const char *list, const char *url_key) {
    Json stream = fw.get_stream_setup();
    auto it = stream.find(list);
    if (it == stream.end() || !it->is_array())
        return false;
    for (auto &e : *it) {
        if (!e.is_object() || json_switch(e, "switch") == 0)
            continue;
        auto u = e.find(url_key);
        if (u == e.end() || !u->is_string())
            return false;
        BootLock lk(fw);
        if (lk)
            MediaPlayer_Open(MEDIA_TYPE_URL, u->get<std::string>().c_str(), 0);
        return true;
    }
    return false;
}

bool open_switched_camera(Framework &fw) {
    BootLock lk(fw);
    if (!lk)
        return true;
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    auto it = mp.find("uvc");
    if (it == mp.end() || !it->is_array())
        return false;
    for (auto &e : *it) {
        if (!e.is_object() || !e.contains("switch") || e["switch"] != 1)
            continue;
        uvc_params u{};
        u.dev_id = e.value("id", 0);
        u.format_type = e["format"].value("format_type", 0);
        u.width = e["resolution"].value("width", 0);
        u.height = e["resolution"].value("height", 0);
        u.fps_den = e["fps"].value("den", 0);
        u.fps_num = e["fps"].value("num", 0);
        if (MediaPlayer_uvc_SetInfo(&u) == 0) {
            e["id"] = u.dev_id;
            e["format"]["format_type"] = u.format_type;
            e["resolution"]["width"] = u.width;
            e["resolution"]["height"] = u.height;
            e["fps"]["den"] = u.fps_den;
            e["fps"]["num"] = u.fps_num;
            fw.save_setup(DOC_MEDIAPLAYER);
        }
        MediaPlayer_uvc_Open(&u, 0);
        return true;
    }
    return false;
}

// Whether an NDI attempt is still wanted; the name to open in *name.
bool ndi_wanted(Framework &fw, std::string *name) {
    Json stream = fw.get_stream_setup();
    auto it = stream.find("streamplay_ndi_name");
    if (it == stream.end() || !it->is_string())
        return false;
    *name = it->get<std::string>();
    return *name != "None" && fw.mediaplay_vo_ready.load() && fw.get_workmode_id() == 1 &&
           MediaPlayer_GetStatus(0) == 0;
}

void streamplay_init_thr(Framework *fwp) {
    Framework &fw = *fwp;
    LOGD("streamplay_init_thr Start.\n");
    if (open_first_switched(fw, "streamplay", "url") || open_first_switched(fw, "streamplay_servers", "play_url") ||
        open_switched_camera(fw)) {
        fw.streamplay_ready = true;
        LOGD("streamplay_init_thr Done.\n");
        return;
    }
    bool srt_opened = false;
    if (BootLock lk{fw}) {
        Json stream = fw.get_stream_setup();
        auto s = stream.find("srt_server");
        if (s != stream.end() && s->is_object() && json_switch(*s, "server_switch") && json_switch(*s, "play_switch")) {
            MediaPlayer_srt_Open(0);
            srt_opened = true;
        }
    }
    fw.streamplay_ready = true;
    if (!srt_opened && fw.get_stream_setup().contains("streamplay_ndi_name")) {
        for (int attempt = 0; !boot_stopping(); ++attempt) {
            std::string name;
            {
                BootLock lk(fw);
                if (!lk)
                    break;
                player_hooks().ndi_pull_find();
                if (!ndi_wanted(fw, &name))
                    break;
                if (MediaPlayer_ndi_Open(name.c_str(), 0, 0) >= 0)
                    break;
            }
            const int wait_s = attempt < 5 ? 5 : 300;
            bool go_on = true;
            for (int i = 0; i < wait_s && go_on; ++i)
                go_on = boot_wait(1000) && ndi_wanted(fw, &name);
            if (!go_on)
                break;
        }
    }
    LOGD("streamplay_init_thr Done.\n");
}

} // namespace

void streamplay_stop_current(Framework &fw) {
    MediaPlayer_Close(0);
    Json &stream = fw.doc(DOC_STREAM);
    stream["streamplay_ndi_name"] = "None";
    for (const char *list : {"streamplay", "streamplay_servers"})
        if (stream.contains(list) && stream[list].is_array())
            for (auto &e : stream[list])
                if (e.is_object() && json_switch(e, "switch") != 0)
                    e["switch"] = 0;
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    if (mp.contains("uvc") && mp["uvc"].is_array())
        for (auto &e : mp["uvc"])
            if (e.is_object() && json_switch(e, "switch") != 0)
                e["switch"] = 0;
    if (stream.contains("srt_server") && stream["srt_server"].is_object()) {
        Json &s = stream["srt_server"];
        if (json_switch(s, "server_switch") && json_switch(s, "play_switch"))
            s["play_switch"] = 0;
    }
}

int streamplay_module_init(Framework &fw) {
    player_hooks().ndi_pull_load_config(fw.get_ndi_setup());
    Json mp = fw.get_mediaplayer_setup();
    Json d = mp.contains("data_distribution_switch") && mp["data_distribution_switch"].is_object()
                 ? mp["data_distribution_switch"]
                 : Json::object();
    auto sw = [&](const char *k, int def) { return d.contains(k) && d[k].is_number() ? d[k].get<int>() : def; };
    MediaPlayer_Init(&fw, sw("decode_switch", 1), sw("web_switch", 1), sw("ndi_switch", 1), sw("rtsp_switch", 0));
    if (product_config().srt_feature)
        player_hooks().Srt_Server_Init(fw.get_stream_setup());
    Json audio = fw.get_audio_setup();
    if (audio.contains("ao_volume") && audio["ao_volume"].is_number())
        MediaPlayer_SetVolume(audio["ao_volume"].get<int>(), 0);
    if (fw.get_product_id() == 13) {
        player_hooks().ctrl_list_media_resume();
        return 0;
    }
    BootThread &b = boot();
    if (b.th.joinable())
        b.th.join();
    {
        std::lock_guard<std::mutex> lk(b.mu);
        b.stop = false;
    }
    try {
        b.th = std::thread(streamplay_init_thr, &fw);
    } catch (const std::system_error &e) {
        log_error(LOG_FILE_NAME, __FUNCTION__, __LINE__, "StreamPlayThr pthread create fail! ret:%d\n",
                  e.code().value());
        return e.code().value();
    }
    return 0;
}

int streamplay_module_exit(Framework &fw) {
    if (fw.get_product_id() == 13)
        player_hooks().ctrl_list_media_stop();
    // The boot thread may still wait to retry an NDI source: it ends first,
    // so that it never outlives the module or the Framework.
    BootThread &b = boot();
    {
        std::lock_guard<std::mutex> lk(b.mu);
        b.stop = true;
    }
    b.cv.notify_all();
    if (b.th.joinable())
        b.th.join();
    MediaPlayer_Exit();
    player_hooks().websocket_server_clear_res();
    player_hooks().ndi_pull_exit();
    Json stream = fw.get_stream_setup();
    auto s = stream.find("srt_server");
    if (s != stream.end() && s->is_object() && json_switch(*s, "server_switch")) {
        int type = json_switch(*s, "srt_type");
        if (type == 1)
            LOGD(" Close STREAMPLAY_TYPE_SRT_LISTENER Mode\n");
        else if (type == 0)
            LOGD(" Close STREAMPLAY_TYPE_SRT_CALLER Mode\n");
        else if (type == 2)
            LOGD(" Close STREAMPLAY_TYPE_SRT_RENDEZVOUS Mode\n");
        if (type >= 0 && type <= 2)
            player_hooks().srt_receiver_stop(type);
    }
    fw.streamplay_ready = false;
    LOGD("streamplay_module_exit\n");
    return 0;
}
