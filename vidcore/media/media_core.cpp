// Start and release of the media platform and of the audio, video and
// camera modules, as mppcore_start and mppcore_release run them.
#include "media_internal.h"
#include "peers.h"

#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "vmp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

std::mutex g_venc_mutex;
std::mutex g_venc_chn_mutex[2];
VencSettings g_venc[2];
bool g_venc_live[2] = {false, false};
std::atomic<int> g_vi_fps{30};

std::mutex g_audio_mutex;
int g_ai_dev = -1;
int g_ai_volume = 80;
bool g_second_aenc = false;
int g_aenc_codec = 0, g_aenc_rate = 48000, g_aenc_channels = 2;

// The audio monitor path: input frames played on the audio output.
constexpr int kLoopAoDev = 0;
constexpr int kLoopAoChn = 0;
std::mutex g_loop_mutex; // start and stop of the path
std::thread g_loop_thread;
std::atomic<bool> g_loopout_run{false};

void loopout_body(int ai_dev) {
    while (g_loopout_run.load()) {
        VmpAudioFrame f{};
        if (vmp_ai_get_frame(ai_dev, &f, 50) != 0)
            continue;
        vmp_ao_send_frame(kLoopAoDev, kLoopAoChn, &f);
        vmp_ai_release_frame(ai_dev, &f);
    }
}

void loopout_stop_locked() {
    if (!g_loop_thread.joinable())
        return;
    g_loopout_run = false;
    g_loop_thread.join();
    vmp_ao_stop(kLoopAoDev, kLoopAoChn);
    vmp_ao_destroy(kLoopAoDev, kLoopAoChn);
}

std::mutex g_zoom_mutex;
Json g_zoom;

VmpVencAttr venc_attr(const VencSettings &s, int src_chn) {
    VmpVencAttr a{};
    a.codec = s.codec;
    a.width = s.width;
    a.height = s.height;
    a.fps = s.fps;
    // Settings: 1 Main, 2 High, anything else Baseline; the platform counts
    // 0 baseline, 1 main, 2 high.
    a.profile = s.profile == 1 ? 1 : s.profile == 2 ? 2 : 0;
    a.rc_mode = s.rc_mode;
    a.bitrate = s.bitrate;
    a.gop = s.gop;
    a.keyinterval = s.keyinterval;
    a.max_qp = s.max_qp;
    a.min_qp = s.min_qp;
    a.key_min_qp = s.key_min_qp;
    a.qp_level = s.qp_level > 0 ? s.qp_level : (s.codec == VMP_VCODEC_MJPEG ? 80 : 30);
    a.src_dev = VI_DEV;
    a.src_chn = src_chn;
    return a;
}

const Json *venc_entry(const Json &video, int stream_id) {
    auto v = video.find("venc");
    if (v == video.end() || !v->is_array())
        return nullptr;
    for (auto &e : *v)
        if (e.is_object() && json_int(e, "stream_id", -1) == stream_id)
            return &e;
    if ((int)v->size() > stream_id && (*v)[stream_id].is_object())
        return &(*v)[stream_id];
    return nullptr;
}

// The factory settings of each stream.
VencSettings factory_venc(int stream_id) {
    VencSettings s;
    if (stream_id == 1) {
        s.width = 640;
        s.height = 360;
        s.bitrate = 1000000;
        s.profile = 1;
    }
    return s;
}

// The NDI mode reshapes the streams: modes 1 and 2 want a key frame every
// second and a light sub stream, mode 3 one every two seconds and a small
// sub picture; the NDI bit rate follows the table.
void ndi_adapt(Framework &fw, VencSettings &main, VencSettings &sub) {
    NdiEncodeParams p = fw.ndi_params();
    if (p.ndi_switch) {
        if (p.mode_id == 1 || p.mode_id == 2) {
            main.keyinterval = main.fps;
            sub.fps = 15;
            sub.keyinterval = 30;
        } else if (p.mode_id == 3) {
            main.keyinterval = main.fps * 2;
            sub.width = 640;
            sub.height = 360;
        }
        if (main.codec == 2) {
            main.width = std::min(main.width, 1920);
            main.height = std::min(main.height, 1080);
        }
        if (p.mode_id >= 1 && p.mode_id <= 3) {
            int b = bitrate_table_ndi(p.mode_id, main.width, main.height, main.fps);
            if (b > 0)
                p.bitrate = b;
        }
    }
    p.main_bitrate = main.bitrate;
    p.sub_bitrate = sub.bitrate;
    fw.set_ndi_params(p);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.ndi_encode = p;
    global_params_set(&gp, GP_NDI_ENCODE_PARAMS);
}

// A stream started on its factory settings stores them in place of the
// ones it could not run, so what the settings answer is what the stream
// carries and the next change is compared with what runs. An entry changed
// meanwhile (a request while the core started) is the newer word: kept.
void store_working_venc(Framework &fw, const Json &read, const VencSettings s[2], const bool factory[2]) {
    if (!factory[0] && !factory[1])
        return;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        Json &video = fw.doc(DOC_VIDEO);
        auto v = video.find("venc");
        if (v == video.end() || !v->is_array())
            return;
        for (auto &e : *v) {
            int i = json_int(e, "stream_id", -1);
            if (i < 0 || i > 1 || !factory[i])
                continue;
            const Json *was = venc_entry(read, i);
            if (!was || e != *was)
                continue;
            venc_write_settings(e, s[i]);
            changed = true;
        }
        if (changed && fw.save_setup(DOC_VIDEO) != 0)
            LOGE("video settings not saved\n");
    }
}

// The encoders' codec names by their "codec" "selected_id" (0 H.264, 1
// H.265, 2 MJPEG), in every encoder entry of the video settings: the
// settings screens name the codec of a stream by them ("codec_list").
void venc_codec_lists_fill(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
    Json &video = fw.doc(DOC_VIDEO);
    auto v = video.find("venc");
    if (v == video.end() || !v->is_array())
        return;
    const Json names = Json::array({"H264", "H265", "MJPEG"});
    bool changed = false;
    for (Json &e : *v) {
        if (!e.is_object())
            continue;
        auto codec = e.find("codec");
        if (codec != e.end() && codec->is_object() && codec->value("codec_list", Json()) != names) {
            (*codec)["codec_list"] = names;
            changed = true;
        }
    }
    // Kept as the other members are: what the settings answer is the file.
    if (changed && fw.save_setup(DOC_VIDEO) != 0)
        LOGE("video settings not saved\n");
}

int selected_from_list(const Json &obj, const char *list_key, int def) {
    if (!obj.is_object())
        return def;
    int sel = json_int(obj, "selected_id", -1);
    auto l = obj.find(list_key);
    if (l == obj.end() || !l->is_array() || sel < 0 || sel >= (int)l->size() || !(*l)[sel].is_number())
        return def;
    return (*l)[sel].get<int>();
}

} // namespace

int mpp_init(Framework &) {
    media_tables_reload();
    int r = vmp_sys_init();
    if (r != 0) {
        LOGE("media platform init failed %d\n", r);
        return -1;
    }
    return 0;
}

int mpp_exit(Framework &) {
    preview_release();
    vmp_sys_exit();
    return 0;
}

std::mutex &venc_channel_lock(int chn) { return g_venc_chn_mutex[chn == 1 ? 1 : 0]; }

VencSettings venc_as_run(const VencSettings &s) {
    VencSettings r = s;
    r.fps = std::min(r.fps, g_vi_fps.load());
    return r;
}

bool venc_running_settings(int chn, VencSettings *out) {
    if (chn < 0 || chn > 1 || !out)
        return false;
    std::lock_guard<std::mutex> lk(g_venc_mutex);
    if (!g_venc_live[chn])
        return false;
    *out = g_venc[chn];
    return true;
}

// Makes the capture channel and the encoder of one stream from its settings
// (the encoder channel must be free).
int venc_channel_make(int chn, int src, const VencSettings &s) {
    vmp_vi_chn_destroy(VI_DEV, src);
    int r = vmp_vi_chn_create(VI_DEV, src, s.width, s.height);
    VmpVencAttr a = venc_attr(s, src);
    if (r == 0)
        r = vmp_venc_create(chn, &a);
    return r;
}

int venc_recreate(Framework &fw, int chn, const VencSettings &in) {
    if (chn < 0 || chn > 1)
        return -1;
    std::string why;
    if (!venc_settings_valid(chn, in, &why)) {
        LOGE("venc %d: %s\n", chn, why.c_str());
        return -1;
    }
    VencSettings s = in;
    if (s.fps > g_vi_fps)
        s.fps = g_vi_fps;
    std::lock_guard<std::mutex> lk(g_venc_mutex);
    if (!fw.venc_created.load())
        return 0; // the module is down: the next start takes the settings
    std::lock_guard<std::mutex> chn_lk(g_venc_chn_mutex[chn]);
    int src = chn == 0 ? VI_CHN_MAIN : VI_CHN_SUB;
    if (!g_venc_live[chn]) {
        // A channel the start or a failed re-create left without an
        // encoder: the new settings are its way back.
        vmp_venc_destroy(chn);
        int r = venc_channel_make(chn, src, s);
        if (r != 0) {
            LOGE("venc %d create failed %d\n", chn, r);
            return -1;
        }
        g_venc[chn] = s;
        g_venc_live[chn] = true;
        if (fw.encoder_started.load())
            vmp_venc_start(chn);
        return 0;
    }
    vmp_venc_stop(chn);
    vmp_venc_destroy(chn);
    int r = venc_channel_make(chn, src, s);
    if (r != 0) {
        // Put the old stream back so the outputs keep flowing.
        LOGE("venc %d re-create failed %d, keeping the old settings\n", chn, r);
        if (venc_channel_make(chn, src, g_venc[chn]) != 0)
            g_venc_live[chn] = false;
        else if (fw.encoder_started.load())
            vmp_venc_start(chn);
        return -1;
    }
    g_venc[chn] = s;
    if (fw.encoder_started.load())
        vmp_venc_start(chn);
    return 0;
}

int video_module_start(Framework &fw) { return video_module_init(fw); }

int video_module_init(Framework &fw) {
    if (fw.video_module_ready.load())
        return 0;
    venc_codec_lists_fill(fw);
    Json video = fw.get_video_setup();
    VmpViAttr vi{1280, 720, 30};
    if (video.contains("vi") && video["vi"].is_array() && !video["vi"].empty()) {
        const Json &v0 = video["vi"][0];
        vi.width = json_int(v0, "width", vi.width);
        vi.height = json_int(v0, "height", vi.height);
        vi.fps = json_int(v0, "framerate", vi.fps);
    }
    if (vi.width < VENC_MIN_W || vi.width > VENC_MAX_W || vi.height < VENC_MIN_H || vi.height > VENC_MAX_H ||
        vi.fps < VENC_MIN_FPS || vi.fps > VENC_MAX_FPS) {
        LOGE("video input %dx%d@%d not supported, using 1280x720@30\n", vi.width, vi.height, vi.fps);
        vi = VmpViAttr{1280, 720, 30};
    }
    VencSettings s[2];
    bool factory[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const Json *e = venc_entry(video, i);
        s[i] = e ? venc_settings_from(*e) : factory_venc(i);
        std::string why;
        if (!venc_settings_valid(i, s[i], &why)) {
            LOGE("venc %d settings refused (%s), using the factory settings\n", i, why.c_str());
            s[i] = factory_venc(i);
            factory[i] = true;
        }
    }
    // What the encoders run: the stored settings shaped by the NDI mode and
    // the input rate.
    VencSettings run[2];
    auto shape = [&]() {
        run[0] = s[0];
        run[1] = s[1];
        ndi_adapt(fw, run[0], run[1]);
        for (auto &x : run) {
            if (x.fps > vi.fps)
                x.fps = vi.fps;
            if (x.keyinterval > VENC_MAX_KEYINTERVAL)
                x.keyinterval = VENC_MAX_KEYINTERVAL;
        }
    };
    shape();

    int r = vmp_vi_create(VI_DEV, &vi);
    if (r != 0) {
        LOGE("vi create failed %d\n", r);
        return -1;
    }
    g_vi_fps = vi.fps;
    fw.video_in_created = 1;
    // What a record start asks of the pipeline: inputs that exist and, on
    // the boxes, a source on the input (set_source_videoinfo follows it).
    fw.input_status[0] = 1;
    fw.input_status[1] = is_box_product(fw.get_product_id()) ? (fw.hdmi_signal.load() ? 1 : 0) : 1;
    r = vmp_vi_chn_create(VI_DEV, VI_CHN_MAIN, run[0].width, run[0].height);
    r |= vmp_vi_chn_create(VI_DEV, VI_CHN_SUB, run[1].width, run[1].height);
    r |= vmp_vi_chn_create(VI_DEV, VI_CHN_PREVIEW, SHM_RGB_WIDTH, SHM_RGB_HEIGHT);
    r |= vmp_vi_chn_create(VI_DEV, VI_CHN_SNAP, vi.width, vi.height);
    if (r != 0)
        LOGE("vi channel create failed\n");
    {
        std::lock_guard<std::mutex> lk(g_venc_mutex);
        for (int i = 0; i < 2; ++i) {
            int src = i == 0 ? VI_CHN_MAIN : VI_CHN_SUB;
            VmpVencAttr a = venc_attr(run[i], src);
            int e = vmp_venc_create(i, &a);
            if (e != 0 && !factory[i]) {
                // Settings the encoder will not take must not leave the
                // stream dead until someone notices: it runs on the
                // factory settings and the document says so.
                LOGE("venc %d create failed %d, using the factory settings\n", i, e);
                s[i] = factory_venc(i);
                factory[i] = true;
                shape();
                e = venc_channel_make(i, src, run[i]);
            }
            if (e != 0) {
                LOGE("venc %d create failed %d\n", i, e);
                r = -1;
                continue;
            }
            g_venc[i] = run[i];
            g_venc_live[i] = true;
        }
        fw.venc_created = 1;
        for (int i = 0; i < 2; ++i)
            factory[i] = factory[i] && g_venc_live[i];
    }
    store_working_venc(fw, video, s, factory);
    {
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        media_hooks().osd_module_init(fw);
    }
    LOGD("osd_server_init done !!!\n");
    fw.video_module_initialised = 1;
    fw.video_module_ready = 1;
    zoom_state_reset();
    LOGD("video module: vi %dx%d@%d, main %dx%d@%d codec %d, sub %dx%d@%d codec %d\n", vi.width, vi.height, vi.fps,
         run[0].width, run[0].height, run[0].fps, run[0].codec, run[1].width, run[1].height, run[1].fps, run[1].codec);
    return r == 0 ? 0 : -1;
}

int video_module_release(Framework &fw) {
    {
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        media_hooks().osd_module_release(fw);
    }
    {
        std::lock_guard<std::mutex> lk(g_venc_mutex);
        for (int i = 0; i < 2; ++i) {
            if (!g_venc_live[i])
                continue;
            std::lock_guard<std::mutex> chn_lk(g_venc_chn_mutex[i]);
            vmp_venc_stop(i);
            vmp_venc_destroy(i);
            g_venc_live[i] = false;
        }
        fw.venc_created = 0;
    }
    if (fw.video_in_created.load()) {
        for (int c : {VI_CHN_MAIN, VI_CHN_SUB, VI_CHN_PREVIEW, VI_CHN_SNAP})
            vmp_vi_chn_destroy(VI_DEV, c);
        vmp_vi_destroy(VI_DEV);
        fw.video_in_created = 0;
    }
    fw.input_status[0] = 0;
    fw.input_status[1] = 0;
    fw.video_module_ready = 0;
    fw.video_module_initialised = 0;
    return 0;
}

int audio_module_start(Framework &fw) {
    // The settings are copied before the audio lock is taken: the document's
    // guard comes first in the lock order (framework.h), as in /audio setinfo.
    Json audio = fw.get_audio_setup();
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    if (g_ai_dev >= 0)
        return 0;
    int dev = json_int(audio, "ai_devid", 0);
    if (dev < 0 || dev >= VMP_MAX_AI_DEV)
        dev = 0;
    int codec = json_selected(audio, "codec", 0);
    int rate = selected_from_list(audio.value("sample_rate", Json()), "sample_rate_list", 48000);
    int bitrate = selected_from_list(audio.value("bitrate", Json()), "bitrate_list", 128000);
    int channels = json_int(audio, "channel", 2);
    std::string why;
    if (codec == 2)
        rate = 8000; // A-law is telephone sound: 8 kHz whatever the list says
    if (!audio_settings_valid(codec, rate, channels, bitrate, &why)) {
        LOGE("audio settings refused (%s), using AAC 48 kHz stereo\n", why.c_str());
        codec = 0;
        rate = 48000;
        channels = 2;
        bitrate = 128000;
    }
    VmpAiAttr ai{rate, channels, 16, 1024};
    int r = vmp_ai_create(dev, &ai);
    if (r != 0) {
        LOGE("ai create failed %d\n", r);
        return -1;
    }
    g_ai_dev = dev;
    g_ai_volume = json_int(audio, "volume", 80);
    soc_ai_set_volume(dev, json_int(audio, "mute", 0) ? 0 : g_ai_volume);
    // The rugged edition feeds two encoders itself (the audio pump).
    bool pump = fw.get_product_id() == 5;
    VmpAencAttr a{codec, rate, channels, bitrate, pump ? -1 : dev};
    r = vmp_aenc_create(AENC_CHN, &a);
    if (r != 0) {
        LOGE("aenc create failed %d\n", r);
        vmp_ai_destroy(dev);
        g_ai_dev = -1;
        return -1;
    }
    if (pump && vmp_aenc_create(AENC_CHN_SECOND, &a) == 0)
        g_second_aenc = true;
    g_aenc_codec = codec;
    g_aenc_rate = rate;
    g_aenc_channels = channels;
    fw.audio_switch = json_int(audio, "switch", 1) ? 1 : 0;
    fw.aenc_created = 1;
    audio_fan_setup(fw.get_product_id(), product_config().fan_control_type, json_selected(audio, "ai_type", 0));
    return 0;
}

// The threshold-controlled fans of these cameras get their settings with
// the audio input, whose type decides the target on products 6 and 32.
void audio_fan_setup(int product_id, int fan_control_type, int ai_type) {
    static const int kProducts[] = {3, 6, 12, 17, 18, 32};
    if (fan_control_type != 1 || std::find(std::begin(kProducts), std::end(kProducts), product_id) == std::end(kProducts))
        return;
    MediaSeams &peers = media_seams();
    peers.fan_set_param(1, 75.0f, 70.0f);
    bool warm = (product_id == 6 || product_id == 32) && ai_type == 0;
    peers.fan_set_target_temp(warm ? 55.0f : 50.0f);
    peers.fan_set_idle_duty(600);
}

int audio_module_release(Framework &fw) {
    {
        std::lock_guard<std::mutex> lk(g_loop_mutex);
        loopout_stop_locked();
    }
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    fw.aenc_created = 0;
    if (g_second_aenc) {
        vmp_aenc_destroy(AENC_CHN_SECOND);
        g_second_aenc = false;
    }
    if (g_ai_dev < 0)
        return 0;
    vmp_aenc_destroy(AENC_CHN);
    vmp_ai_destroy(g_ai_dev);
    g_ai_dev = -1;
    return 0;
}

int audio_loopout_switch(Framework &fw, int on) {
    int pid = fw.get_product_id();
    bool decoder = fw.get_workmode_id() == 1 && (is_box_product(pid) || pid == 13);
    if (pid == 13 || decoder || !fw.aenc_created.load())
        return 0;
    int dev;
    VmpAiAttr ai{};
    {
        std::lock_guard<std::mutex> lk(g_audio_mutex);
        dev = g_ai_dev;
    }
    if (dev < 0)
        return 0;
    // The input's own format, so the frames go out as they come in; copied
    // before the loop-out lock (document guards come first).
    Json audio = fw.get_audio_setup();
    std::lock_guard<std::mutex> lk(g_loop_mutex);
    loopout_stop_locked();
    if (!on)
        return 0;
    ai.sample_rate = selected_from_list(audio.value("sample_rate", Json()), "sample_rate_list", 48000);
    ai.channels = json_int(audio, "channel", 2);
    if (json_selected(audio, "codec", 0) == 2)
        ai.sample_rate = 8000;
    if (vmp_ao_create(kLoopAoDev, kLoopAoChn, ai.sample_rate, ai.channels) != 0 ||
        vmp_ao_start(kLoopAoDev, kLoopAoChn) != 0) {
        vmp_ao_destroy(kLoopAoDev, kLoopAoChn);
        LOGE("audio loop out cannot start\n");
        return -1;
    }
    g_loopout_run = true;
    g_loop_thread = std::thread(loopout_body, dev);
    return 0;
}

int hdmi_tx_state_read() {
    std::ifstream in(fs_path("/sys/class/hdmi/hdmi/attr/state"));
    int v = 0;
    return (in >> v) && v == 1 ? 1 : 0;
}

int audio_setup_modify(Framework &fw, int sw) {
    fw.audio_switch = sw ? 1 : 0;
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    if (g_ai_dev >= 0)
        soc_ai_set_volume(g_ai_dev, sw ? g_ai_volume : 0);
    return 0;
}

// Applied by the audio handler after a volume change.
int audio_apply_volume(int volume) {
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    g_ai_volume = volume;
    if (g_ai_dev < 0)
        return 0;
    return soc_ai_set_volume(g_ai_dev, volume);
}

bool audio_running_settings(int *codec, int *rate, int *channels) {
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    if (g_ai_dev < 0)
        return false;
    *codec = g_aenc_codec;
    *rate = g_aenc_rate;
    *channels = g_aenc_channels;
    return true;
}

int audio_input_dev() {
    std::lock_guard<std::mutex> lk(g_audio_mutex);
    return g_ai_dev;
}

int camera_module_start(Framework &fw) {
    if (!fw.video_in_created.load())
        return 0;
    Json cam = fw.get_camera_setup();
    int r = camera_apply_settings(fw, cam) == 0 ? 0 : -1;
    // A lens that fails to come up leaves the picture usable: it only
    // stays out of focus, so the media core still starts.
    camera_lens_setup_once(fw);
    if (focus_stats_start(fw) != 0)
        r = -1;
    return r;
}

int camera_module_release(Framework &) {
    focus_stats_stop();
    return 0;
}

namespace {

// The name of the output format in use (the entry whose switch is 1).
std::string active_output_format(Framework &fw) {
    const Json video = fw.get_video_setup();
    auto vo = video.find("vo");
    if (vo == video.end() || !vo->is_array())
        return "";
    for (const Json &o : *vo)
        if (o.is_object() && json_int(o, "switch", 1) == 1) {
            auto f = o.find("format");
            return f != o.end() && f->is_string() ? f->get<std::string>() : "";
        }
    return "";
}

// The SDI transmitter's clock follows the output format before the
// encoders start: a 3G rate, and the 1/1.001 family.
void sdi_output_clock_setup(Framework &fw) {
    const int product = fw.get_product_id();
    if (!is_camera_product(product) && !is_sdi_box_product(product))
        return;
    const ProductConfig &cfg = product_config();
    const std::string f = active_output_format(fw);
    const int three_g = f == "1080p60" || f == "1080p59.94" || f == "1080p50";
    const int div1001 = f == "2160p29.97" || f == "1080p59.94" || f == "1080i59.94" || f == "1080p29.97" ||
                        f == "720p59.94" || cfg.sdi_direct;
    LOGD("gv7700_3g = %d, gv7700_div1001 = %d\n", three_g, div1001);
    MediaSeams &peers = media_seams();
    if (cfg.single_clock_select)
        peers.sdi_clock_gpio_select(three_g);
    else
        peers.sdi_clock_gpio_set(three_g, div1001);
    peers.video_out_chip_reset();
}

} // namespace

int mpp_start(Framework &fw) {
    int r = 0;
    sdi_output_clock_setup(fw);
    {
        std::lock_guard<std::mutex> lk(g_venc_mutex);
        for (int i = 0; i < 2; ++i)
            if (g_venc_live[i] && vmp_venc_start(i) != 0)
                r = -1;
    }
    fw.encoder_started = 1;
    fw.mpp_running = 1;
    // Every product whose encoders run takes snapshots (the medical
    // recorder and the boxes too); the LCD preview is the cameras' own.
    snapshot_threads_start(fw);
    if (is_camera_product(fw.get_product_id()))
        preview_start(fw);
    return r;
}

int mpp_stop(Framework &fw) {
    snapshot_threads_stop(fw);
    preview_stop();
    {
        std::lock_guard<std::mutex> lk(g_venc_mutex);
        for (int i = 0; i < 2; ++i)
            if (g_venc_live[i])
                vmp_venc_stop(i);
    }
    fw.encoder_started = 0;
    fw.mpp_running = 0;
    return 0;
}

// ---- media-player output -------------------------------------------------------

int mediaplay_VO_init(Framework &fw) {
    Json video = fw.get_video_setup();
    Json vo = video.contains("vo") && video["vo"].is_array() && !video["vo"].empty() ? video["vo"][0] : Json::object();
    int dev = json_selected(vo, "disp_dev", 0);
    if (dev < 0 || dev >= VMP_MAX_VO_DEV)
        dev = 0;
    int w = json_int(vo, "width", 1920), h = json_int(vo, "height", 1080), fps = json_int(vo, "fps", 60), il = 0;
    auto format = vo.is_object() ? vo.find("format") : vo.end();
    if (format != vo.end() && format->is_string() && !format->get<std::string>().empty())
        output_format_lookup(format->get<std::string>(), &w, &h, &fps, &il);
    // The output only: the players create their own layer channels (a
    // single-window player takes channel 0 of layer 0).
    fw.mediaplay_vo_ready = true;
    media_seams().ltchips_sdi_out_request(1);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, dev != 0, w, h, fps, 0};
    global_params_set(&gp, GP_MEDIAPLAY_OUTPUT);
    // Once the user-interface program runs, it redraws its layout for the
    // new output; it needs a moment before the pictures start.
    MediaHooks &panel = media_hooks();
    if (panel.ui_get_http_started()) {
        panel.vo_mode_change(dev);
        media_seams().sleep_ms(2000);
    }
    return 0;
}

int mediaplay_VO_release(Framework &fw) {
    fw.mediaplay_vo_ready = false;
    media_seams().ltchips_sdi_out_request(0);
    return 0;
}

// ---- zoom state -------------------------------------------------------------

void zoom_state_reset() {
    std::lock_guard<std::mutex> lk(g_zoom_mutex);
    if (!g_zoom.is_null())
        return;
    g_zoom = Json{{"optical_min", 1}, {"optical_max", 20},  {"optical_cur", 1},     {"digital_min", 1},
                  {"digital_max", 12}, {"digital_cur", 1},  {"hybrid_min", 1},      {"hybrid_optical", 20},
                  {"hybrid_max", 240}, {"hybrid_loseless", 20}, {"hybrid_cur", 1}};
}

Json zoom_state_get() {
    zoom_state_reset();
    std::lock_guard<std::mutex> lk(g_zoom_mutex);
    return g_zoom;
}

void zoom_state_update(const Json &members) {
    zoom_state_reset();
    if (!members.is_object())
        return;
    std::lock_guard<std::mutex> lk(g_zoom_mutex);
    for (auto it = members.begin(); it != members.end(); ++it)
        if (g_zoom.contains(it.key()) && it.value().is_number())
            g_zoom[it.key()] = it.value();
}
