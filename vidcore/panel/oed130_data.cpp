#include "oed130_data.h"

#include "json_num.h"
#include "lcd_peers.h"

#include "../board/board.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "panel_info.h"
#include "product_config.h"

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <cstring>

namespace {

const char *const kFormats[] = {"2160p30", "2160p25", "2160p24", "1080p60", "1080i60", "1080p50",
                                "1080i50", "1080p30", "1080p25", "1080p24", "720p60",  "720p50"};
constexpr int kFormatCount = 12;
const int kBitrateSteps[] = {2, 4, 8, 12, 16, 24, 32};
const int kNdiBitrateSteps[] = {50, 75, 100, 125};

int int_of(const Json &j, const char *key) {
    if (!j.is_object())
        return 0;
    auto it = j.find(key);
    return it != j.end() ? panel_number<int>(*it, 0) : 0;
}
long long ll_of(const Json &j, const char *key) {
    if (!j.is_object())
        return 0;
    auto it = j.find(key);
    return it != j.end() ? panel_number<long long>(*it, 0) : 0;
}
int selected_id(const Json &j, const char *key) {
    if (!j.is_object())
        return 0;
    auto it = j.find(key);
    return it != j.end() ? int_of(*it, "selected_id") : 0;
}

} // namespace

int oed130_format_id(const std::string &name) {
    for (int i = 0; i < kFormatCount; ++i)
        if (name == kFormats[i])
            return i;
    return kFormatCount;
}

std::string oed130_format_name(int id) { return id >= 0 && id < kFormatCount ? kFormats[id] : ""; }

Oed130DataManager::Oed130DataManager() : bitrate_steps(std::begin(kBitrateSteps), std::end(kBitrateSteps)) {}

int Oed130DataManager::fps_count(int s) const { return s == 0 || s == 1 ? int(fps_lists[s].size()) : 0; }

int Oed130DataManager::fps_at(int s, int i) const {
    if ((s != 0 && s != 1) || i < 0 || i >= int(fps_lists[s].size()))
        return -1;
    return fps_lists[s][size_t(i)];
}

int Oed130DataManager::resolution_count(int s) const {
    return s == 0 || s == 1 ? int(resolution_lists[s].size()) : 0;
}

std::pair<int, int> Oed130DataManager::resolution_at(int s, int i) const {
    if ((s != 0 && s != 1) || i < 0 || i >= int(resolution_lists[s].size()))
        return {0, 0};
    return resolution_lists[s][size_t(i)];
}

int Oed130DataManager::gop_at(int i) const { return i < 0 || i >= int(gop_list.size()) ? -1 : gop_list[size_t(i)]; }

long long Oed130DataManager::bitrate_at(int i) const {
    if (i < 0 || i >= int(bitrate_steps.size()))
        return -1;
    return is_ndi_mode() ? bitrate_steps[size_t(i)] : bitrate_steps[size_t(i)] * 1000000LL;
}

std::string Oed130DataManager::output_format_name_at(int i) const {
    if (i < 0 || i >= int(output_formats.size()))
        return "";
    return oed130_format_name(output_formats[size_t(i)]);
}

void Oed130DataManager::rebuild_fps_lists(int f) {
    struct Row {
        int f;
        std::vector<int> main, sub;
    };
    static const Row kRows[] = {
        {24, {24}, {24}},
        {25, {25}, {25}},
        {30, {30}, {15, 30}},
        {50, {25, 50}, {25, 50}},
        {60, {30, 60}, {15, 30, 60}},
        {100, {25, 50, 100}, {25, 50}},
        {120, {24, 30, 60, 120}, {15, 24, 30, 60}},
    };
    fps_lists[0] = {30};
    fps_lists[1] = {15, 30};
    for (const Row &r : kRows)
        if (r.f == f) {
            fps_lists[0] = r.main;
            fps_lists[1] = r.sub;
        }
}

void Oed130DataManager::rebuild_gop_list(int f) {
    if (ndi_switch == 1)
        gop_list = {30};
    else if (f == 25 || f == 50 || f == 100)
        gop_list = {25, 50, 75, 100};
    else
        gop_list = {30, 60, 90, 120};
}

void Oed130DataManager::rebuild_bitrate_list() {
    if (is_ndi_mode())
        bitrate_steps.assign(std::begin(kNdiBitrateSteps), std::end(kNdiBitrateSteps));
    else
        bitrate_steps.assign(std::begin(kBitrateSteps), std::end(kBitrateSteps));
}

void Oed130DataManager::rebuild_resolution_list(int s) {
    if (s == 0) {
        const int h = input_height;
        if (h == 2160)
            resolution_lists[0] = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720}, {1080, 1920}};
        else if (h == 1440)
            resolution_lists[0] = {{2560, 1440}, {1920, 1080}, {1280, 720}, {1080, 1920}, {720, 1280}};
        else if (h == 1080 && !input_interlaced)
            resolution_lists[0] = {{1920, 1080}, {1280, 720}, {720, 1280}};
        else if (h == 540 && input_interlaced)
            resolution_lists[0] = {{1920, 1080}, {1280, 720}};
        else if (h == 720)
            resolution_lists[0] = {{1280, 720}};
        else
            resolution_lists[0] = {{1920, 1080}, {1280, 720}, {640, 360}};
    } else if (s == 1) {
        const bool uhd_main = !encoders.empty() && encoders[0].width == 3840 && encoders[0].height == 2160;
        const bool fast = input_format == "1080p120" || input_format == "1080p100" || input_format == "720p120" ||
                          input_format == "720p100";
        if (uhd_main || ndi_switch == 1 || fast)
            resolution_lists[1] = {{640, 360}};
        else
            resolution_lists[1] = {{1280, 720}, {640, 360}};
    }
}

int oed130_nearest_value(const std::vector<int> &list, int value) {
    int best = 0;
    long long best_diff = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const long long d = std::llabs(static_cast<long long>(list[i]) - value);
        if (best_diff < 0 || d < best_diff) {
            best_diff = d;
            best = int(i);
        }
    }
    return best;
}

int oed130_nearest_resolution(const std::vector<std::pair<int, int>> &list, int width, int height) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == width && list[i].second == height)
            return int(i);
    const long long want = static_cast<long long>(width) * height;
    int best = 0;
    long long best_diff = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const long long d = std::llabs(static_cast<long long>(list[i].first) * list[i].second - want);
        if (best_diff < 0 || d < best_diff) {
            best_diff = d;
            best = int(i);
        }
    }
    return best;
}

int oed130_nearest_bitrate(const std::vector<int> &steps, long long value, long long unit) {
    int best = 0;
    long long best_diff = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        const long long d = std::llabs(steps[i] * unit - value);
        if (best_diff < 0 || d < best_diff) {
            best_diff = d;
            best = int(i);
        }
    }
    return best;
}

namespace {

void read_encoders(Oed130DataManager &dm, const Json &video) {
    if (dm.work_mode == 1 || !video.is_object())
        return;
    auto it = video.find("venc");
    if (it == video.end() || !it->is_array())
        return;
    dm.encoders.clear();
    for (const Json &e : *it) {
        Oed130Encoder r;
        r.stream_id = int_of(e, "stream_id");
        r.codec = selected_id(e, "codec");
        r.profile = selected_id(e, "profile");
        r.ratecontrol = selected_id(e, "ratecontrol");
        r.bitrate = ll_of(e, "bitrate");
        r.width = int_of(e, "width");
        r.height = int_of(e, "height");
        r.framerate = int_of(e, "framerate");
        r.keyinterval = int_of(e, "keyinterval");
        r.ndi_bitrate_pre = int_of(e, "ndi_bitrate_pre");
        if (e.is_object() && e.contains("desc") && e["desc"].is_string())
            r.desc = e["desc"].get<std::string>();
        dm.encoders.push_back(r);
    }
}

// The input state of the video-output view: kept while no signal is seen.
void read_input(Oed130DataManager &dm, Framework &fw) {
    PanelInfo info{};
    fw.get_panel_info(&info);
    if (!info.input.present)
        return;
    dm.input_height = info.input.height;
    dm.input_fps = int(info.input.fps);
    dm.input_interlaced = info.input.interlaced;
    dm.input_format.assign(info.input.format, strnlen(info.input.format, sizeof info.input.format));
}

void read_ndi(Oed130DataManager &dm, const Json &ndi) {
    if (dm.work_mode != 0 || !ndi.is_object() || !ndi.contains("sysinfo"))
        return;
    dm.ndi_switch = int_of(ndi["sysinfo"], "switch");
    dm.ndi_mode_id = int_of(ndi["sysinfo"], "mode_id");
}

} // namespace

int encode_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    read_encoders(*dm, fw->copy_of(DOC_VIDEO));
    read_input(*dm, *fw);
    read_ndi(*dm, fw->copy_of(DOC_NDI));

    const int s = data.venc_channel;
    const int f = dm->input_fps;
    dm->rebuild_bitrate_list();
    dm->rebuild_gop_list(f);
    dm->rebuild_fps_lists(f);
    if (s != 0 && s != 1)
        return 0;
    dm->rebuild_resolution_list(s);
    if (int(dm->encoders.size()) <= s)
        return 0;
    const Oed130Encoder &e = dm->encoders[size_t(s)];
    data.codec = e.codec;
    data.ratecontrol = e.ratecontrol;
    data.profile = e.profile;
    data.base_framerate = f;
    data.interlaced = dm->input_interlaced;
    if (dm->is_ndi_mode()) {
        const int step = s == 1 && e.ndi_bitrate_pre == 0 ? dm->encoders[0].ndi_bitrate_pre : e.ndi_bitrate_pre;
        data.bitrate_index = oed130_nearest_bitrate(dm->bitrate_steps, step, 1);
    } else {
        data.bitrate_index = oed130_nearest_bitrate(dm->bitrate_steps, e.bitrate, 1000000);
    }
    data.resolution_index = oed130_nearest_resolution(dm->resolution_lists[s], e.width, e.height);
    data.framerate_index = oed130_nearest_value(dm->fps_lists[s], e.framerate);
    data.gop_index = oed130_nearest_value(dm->gop_list, e.keyinterval);
    return 0;
}

// ---- Status views ----------------------------------------------------------

namespace {

std::string text_of(const Json &j, const char *key) {
    if (!j.is_object())
        return "";
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}
const Json &member(const Json &j, const char *key) {
    static const Json kNull;
    if (!j.is_object())
        return kNull;
    auto it = j.find(key);
    return it != j.end() ? *it : kNull;
}
// Copies a text into a fixed page field, cut and terminated.
template <size_t N> void put_text(char (&field)[N], const std::string &text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

std::string oed130_storage_text(unsigned long long total, unsigned long long free) {
    char b[64];
    if (total == 0)
        return "--/--";
    if (total < 1000)
        std::snprintf(b, sizeof b, "%llu/%lluMB", free, total);
    else if (total < 1000000)
        std::snprintf(b, sizeof b, "%llu/%lluGB", free / 1000, total / 1000);
    else
        std::snprintf(b, sizeof b, "%llu/%lluTB", free / 1000000, total / 1000000);
    return std::string(b).substr(0, 16);
}

int network_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    GlobalParams gp;
    global_params_get(&gp);
    dm->wifi_switch = gp.wifi_switch ? 1 : 0;
    dm->ap_switch = gp.ap_switch ? 1 : 0;
    dm->dhcp_switch = gp.lan_ip_dhcp_switch ? 1 : 0;
    const std::string ip(gp.main_ip, strnlen(gp.main_ip, sizeof gp.main_ip));
    if (ip.empty()) {
        dm->ip = "---.---.---.---";
        dm->ip_changed = 0;
    } else {
        dm->ip = ip;
        dm->ip_changed = ip != cfg->default_ip ? 1 : 0;
    }
    put_text(data.ip, dm->ip);
    data.dhcp_switch = dm->dhcp_switch;
    data.ap_switch = dm->ap_switch;
    data.wifi_switch = dm->wifi_switch;
    return 0;
}

int storage_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    GlobalParams gp;
    global_params_get(&gp);
    auto mounted = [&](int i) { return gp.storage[i].status != 0; };
    const StorageInfo *usb = mounted(1) ? &gp.storage[1] : mounted(2) ? &gp.storage[2] : nullptr;
    dm->usb_total = usb ? usb->total_mb : 0;
    dm->usb_free = usb ? usb->free_mb : 0;
    dm->usb_used = usb ? usb->used_mb : 0;
    dm->sd_total = mounted(0) ? gp.storage[0].total_mb : 0;
    dm->sd_free = mounted(0) ? gp.storage[0].free_mb : 0;
    dm->sd_used = mounted(0) ? gp.storage[0].used_mb : 0;
    dm->choose_storage = int_of(fw->copy_of(DOC_STORAGE), "choose_storage_path");
    put_text(data.storage1_usage, oed130_storage_text(dm->usb_total, dm->usb_free));
    put_text(data.storage2_usage, oed130_storage_text(dm->sd_total, dm->sd_free));
    data.storage_choice = dm->choose_storage;
    return 0;
}

int system_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    GlobalParams gp;
    global_params_get(&gp);
    dm->work_mode = gp.work_mode;
    dm->cpu_temp = int(get_cpu_temp());
    dm->cpu_usage = get_cpu_usage();
    dm->tally_switch = gp.tally_switch;
    dm->tally_mode = gp.tally_mode_id;
    dm->tally_color = gp.tally_color_id;
    const Json sys = fw->copy_of(DOC_SYSTEM);
    const Json &attr = member(sys, "sys_attr");
    const Json &lcd = member(sys, "lcd");
    dm->hw_version = text_of(attr, "hardware_version");
    dm->fw_version = text_of(attr, "firmware_version");
    dm->language_id = int_of(attr, "language_id");
    dm->unlocked = int_of(lcd, "lock_stat") == 0 ? 1 : 0;
    dm->lcd_bright = int_of(lcd, "lcd_bright");

    data.decoder_mode = dm->work_mode;
    data.cpu_usage = dm->cpu_usage;
    data.temperature = dm->cpu_temp;
    data.status_rotate = dm->unlocked;
    data.lcd_bright = dm->lcd_bright;
    data.language_wanted = dm->language_id;
    int major = 0, minor = 0;
    if (std::sscanf(dm->hw_version.c_str(), "%d.%d", &major, &minor) == 2) {
        char v[17];
        std::snprintf(v, sizeof v, "V%d.%d", major, minor);
        put_text(data.hw_version_text, v);
    }
    put_text(data.fw_version_text, dm->fw_version);
    if (!dm->tally_switch)
        data.tally_mode = 0;
    else if (dm->tally_mode == 0)
        data.tally_mode = 3;
    else if (dm->tally_mode == 1)
        data.tally_mode = dm->tally_color == 1 || dm->tally_color == 2 ? dm->tally_color : 0;
    else if (dm->tally_mode == 2)
        data.tally_mode = 4;
    else if (dm->tally_mode == 3)
        data.tally_mode = 5;
    return 0;
}

namespace {

const std::vector<uint8_t> &output_formats_for(int work_mode, int f) {
    auto ids = [](std::initializer_list<const char *> names) {
        std::vector<uint8_t> v;
        for (const char *n : names)
            v.push_back(uint8_t(oed130_format_id(n)));
        return v;
    };
    static const std::vector<uint8_t> kDecoder =
        ids({"2160p24", "1080p24", "2160p30", "1080p30", "1080p60", "1080i60", "720p60", "2160p25", "1080p25",
             "1080p50", "1080i50", "720p50"});
    static const std::vector<uint8_t> k24 = ids({"2160p24", "1080p24"});
    static const std::vector<uint8_t> k25 = ids({"2160p25", "1080p25", "1080p50", "1080i50", "720p50"});
    static const std::vector<uint8_t> k30 = ids({"2160p30", "1080p30", "1080p60", "1080i60", "720p60"});
    static const std::vector<uint8_t> k120 =
        ids({"2160p24", "1080p24", "2160p30", "1080p30", "1080p60", "1080i60", "720p60"});
    static const std::vector<uint8_t> kOther = ids({"2160p30", "1080p30"});
    static const std::vector<uint8_t> kNone;
    if (work_mode == 1)
        return kDecoder;
    if (work_mode != 0)
        return kNone;
    switch (f) {
    case 24:
        return k24;
    case 25:
    case 50:
    case 100:
        return k25;
    case 30:
    case 60:
        return k30;
    case 120:
        return k120;
    default:
        return kOther;
    }
}

} // namespace

int video_output_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    read_input(*dm, *fw);
    const Json video = fw->copy_of(DOC_VIDEO);
    const Json &vo = member(video, "vo");
    if (!vo.is_array() || vo.empty())
        return -1;
    dm->loop_out_switch = int_of(vo[0], "loop_out_switch");
    dm->output_format = text_of(vo[0], "format");
    dm->output_audio_switch = int_of(vo[0], "audio_switch");

    data.input_height = dm->input_height;
    data.input_fps = dm->input_fps;
    data.input_interlaced = dm->input_interlaced;
    put_text(data.input_format, dm->input_format);
    dm->output_formats = output_formats_for(dm->work_mode, dm->input_fps);
    data.loop_out_switch = dm->loop_out_switch;
    data.output_audio_switch = dm->output_audio_switch;
    const int id = oed130_format_id(dm->output_format);
    auto at = std::find(dm->output_formats.begin(), dm->output_formats.end(), uint8_t(id));
    data.output_format_index = at == dm->output_formats.end() ? 0 : int(at - dm->output_formats.begin());
    data.output_format_count = int(dm->output_formats.size());
    return 0;
}

int audio_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    const Json audio = fw->copy_of(DOC_AUDIO);
    dm->ai_type = selected_id(audio, "ai_type");
    dm->audio_bitrate = selected_id(audio, "bitrate");
    dm->sample_rate = selected_id(audio, "sample_rate");
    dm->volume = int_of(audio, "volume");
    dm->ao_volume = int_of(audio, "ao_volume");
    dm->mute = int_of(audio, "mute");
    dm->audio_switch = int_of(audio, "switch");
    data.ai_type = dm->ai_type;
    data.volume = dm->volume;
    data.ao_volume = dm->ao_volume;
    data.sample_rate_index = std::max(dm->sample_rate - 1, 0);
    data.audio_bitrate = dm->audio_bitrate;
    data.audio_switch = dm->audio_switch;
    return 0;
}

int publish_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    if (dm->work_mode == 0) {
        dm->publish_any = 0;
        const Json stream = fw->copy_of(DOC_STREAM);
        const Json &publish = member(stream, "publish");
        if (publish.is_array()) {
            dm->publish.clear();
            for (const Json &e : publish) {
                MenuStream s{int_of(e, "index"), int_of(e, "switch"), text_of(e, "name")};
                if (s.on)
                    dm->publish_any = 1;
                dm->publish.push_back(s);
            }
        }
    }
    data.streams = dm->publish;
    data.stream_count = int(dm->publish.size());
    data.publish_all = dm->publish_any;
    return 0;
}

int osd_layout_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    if (dm->work_mode != 1) {
        const Json osd = fw->copy_of(DOC_OSD);
        const Json &layouts = member(osd, "osd_layout");
        if (layouts.is_array()) {
            dm->layouts.clear();
            for (const Json &e : layouts)
                dm->layouts.push_back({text_of(e, "name"), int_of(e, "switch"),
                                       e.is_object() && e.contains("id") ? int_of(e, "id") : int(dm->layouts.size())});
        }
    }
    data.overlays = dm->layouts;
    data.overlay_count = int(dm->layouts.size());
    return 0;
}

int record_info_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    if (dm->work_mode != 1) {
        dm->tasks_any_enabled = 0;
        PanelInfo info{};
        fw->get_panel_info(&info);
        const Json list = lcd_hooks().Record_get_status_json(info.input.present);
        if (!list.is_array() || list.empty())
            return -2;
        dm->tasks.clear();
        for (const Json &e : list) {
            Oed130Task t;
            const Json &index = member(e, "index");
            t.index = index.is_string() ? index.get<std::string>() : index.is_number() ? index.dump() : "";
            t.status = int_of(e, "status");
            t.duration = int_of(e, "duration");
            t.curr_file_size = ll_of(e, "curr_file_size");
            t.enable = int_of(e, "enable");
            t.record_loop_mode = int_of(e, "record_loop_mode");
            t.limit_type = int_of(e, "limit_type");
            t.size_limit = int_of(e, "size_limit");
            t.time_limit = int_of(e, "time_limit");
            t.record_format = int_of(e, "record_format");
            const Json &st = member(e, "storageInfo");
            if (st.is_object()) {
                t.storage_index = int_of(st, "index");
                t.storage_status = int_of(st, "status");
                t.totalspace = ll_of(st, "totalspace");
                t.freespace = ll_of(st, "freespace");
                t.usagespace = ll_of(st, "usagespace");
                t.storage_name = text_of(st, "name");
            }
            if (t.enable == 1)
                dm->tasks_any_enabled = 1;
            dm->tasks.push_back(t);
        }
    }
    data.task_any_enabled = dm->tasks_any_enabled;
    try {
        data.tasks.clear();
        for (const Oed130Task &t : dm->tasks) {
            MenuTask m;
            m.index = std::atoi(t.index.c_str());
            m.status = t.status;
            m.duration = t.duration;
            m.curr_file_size = t.curr_file_size;
            m.enable = t.enable;
            m.record_loop_mode = t.record_loop_mode;
            m.limit_type = t.limit_type;
            m.size_limit = t.size_limit;
            m.time_limit = t.time_limit;
            m.record_format = t.record_format;
            m.storage_index = t.storage_index;
            m.storage_status = t.storage_status;
            m.totalspace = t.totalspace;
            m.freespace = t.freespace;
            m.usagespace = t.usagespace;
            m.storage_name = t.storage_name;
            data.tasks.push_back(m);
        }
    } catch (const std::exception &e) {
        LOGE("record_info_view: Exception during vector copy: %s\n", e.what());
        data.tasks.clear();
        return -1;
    }
    if (dm->tasks.empty())
        return 0;
    // The task shown: the remembered storage's, else the chosen storage's,
    // else the first.
    auto first_on = [&](int storage) {
        for (size_t i = 0; i < dm->tasks.size(); ++i)
            if (dm->tasks[i].storage_index == storage)
                return int(i);
        return -1;
    };
    int pos;
    if (dm->tasks[0].storage_index == data.storage_id) {
        pos = 0;
    } else if ((pos = first_on(data.storage_id)) >= 0) {
    } else if (dm->tasks[0].storage_index == data.storage_choice) {
        pos = 0;
    } else if ((pos = first_on(data.storage_choice)) >= 0) {
        data.storage_id = data.storage_choice;
    } else {
        pos = 0;
        data.storage_id = dm->tasks[0].storage_index;
    }
    const Oed130Task &t = dm->tasks[size_t(pos)];
    data.task_index = pos;
    data.loop_mode = t.record_loop_mode != 0 ? 1 : 0;
    data.record_format = t.record_format;
    if (t.limit_type == 2) {
        data.limit_type = 0;
        data.loop_mode = 0;
    } else if (t.limit_type == 1) {
        data.limit_type = t.time_limit >= 1 && t.time_limit <= 3 ? t.time_limit + 1 : 1;
    } else if (t.limit_type == 0) {
        data.limit_type = t.size_limit >= 1 && t.size_limit <= 3 ? t.size_limit + 4 : 1;
    }
    data.recording = dm->tasks_any_enabled;
    return 0;
}

// ---- Stream-play view ------------------------------------------------------

namespace {

Oed130Hooks absent_oed130_hooks() {
    Oed130Hooks p{};
    p.MediaPlayer_GetInfo = [](Json &) { return 0; };
    p.MediaPlayer_srt_GetInfo = [](Json &) { return 0; };
    p.MediaPlayer_ndi_GetInfo = [](Json &) { return 0; };
    p.MediaPlayer_uvc_GetInfo = [](Json &) { return -1; };
    p.streamplay_module_setup = [](Framework &, const std::string &, Json &) { return -1; };
    return p;
}

void refresh_sources(Oed130DataManager &dm, Framework &fw) {
    dm.active_source = 0;
    const Json stream = fw.copy_of(DOC_STREAM);
    const Json &srt = member(stream, "srt_server");
    if (!srt.is_null()) {
        Json copy = srt;
        oed130_hooks().MediaPlayer_srt_GetInfo(copy);
        dm.srt_server_switch = int_of(copy, "server_switch");
        dm.srt_play_switch = int_of(copy, "play_switch");
        dm.srt_status = int_of(copy, "streamplay_status");
        if (dm.srt_server_switch == 1 && dm.srt_play_switch == 1)
            dm.active_source = 2;
    }
    const Json &servers = member(stream, "streamplay_servers");
    if (servers.is_array() && !servers.empty()) {
        Json copy = servers;
        oed130_hooks().MediaPlayer_GetInfo(copy);
        dm.servers.clear();
        for (const Json &e : copy) {
            dm.servers.push_back({int_of(e, "index"), {int_of(e, "switch"), int_of(e, "streamplay_status")}});
            if (int_of(e, "switch") == 1)
                dm.active_source = 1;
        }
    }
    const Json &play = member(stream, "streamplay");
    if (play.is_array()) {
        Json copy = play;
        oed130_hooks().MediaPlayer_GetInfo(copy);
        dm.play_list.clear();
        for (const Json &e : copy) {
            dm.play_list.push_back({int_of(e, "index"), int_of(e, "switch"), text_of(e, "name")});
            if (int_of(e, "switch") != 0)
                dm.active_source = 4;
        }
    }
    const Json player = fw.copy_of(DOC_MEDIAPLAYER);
    const Json &uvc = member(player, "uvc");
    if (uvc.is_array() && !uvc.empty()) {
        Json copy = uvc;
        oed130_hooks().MediaPlayer_uvc_GetInfo(copy);
        dm.cameras.clear();
        int position = 0;
        for (const Json &e : copy) {
            Oed130Camera c;
            c.position = position++;
            c.on = int_of(e, "switch");
            c.dev_check = int_of(e, "dev_check");
            c.usbhub_check = int_of(e, "usbhub_check");
            c.format_check = int_of(e, "format_check");
            c.resolution_check = int_of(e, "resolution_check");
            c.fps_check = int_of(e, "fps_check");
            c.name = text_of(e, "name");
            if (c.on == 1)
                dm.active_source = 3;
            dm.cameras.push_back(c);
        }
    }
    Json found = Json::array();
    oed130_hooks().MediaPlayer_ndi_GetInfo(found);
    dm.ndi_sources.clear();
    bool ndi_plays = lcd_hooks().MediaPlayer_GetMediaType(0) == 3;
    if (found.is_array())
        for (const Json &e : found) {
            dm.ndi_sources.push_back({int_of(e, "index"), int_of(e, "streamplay_status")});
            if (int_of(e, "streamplay_status") != 0)
                ndi_plays = true;
        }
    if (ndi_plays)
        dm.active_source = 5;
}

} // namespace

HookTable<Oed130Hooks> &oed130_hooks_table() {
    static HookTable<Oed130Hooks> t(absent_oed130_hooks());
    return t;
}

int streamplay_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg) {
    if (!dm || !fw || !cfg)
        return -1;
    Json reply;
    oed130_hooks().streamplay_module_setup(*fw, R"({"group":"streamplay_ndi","opt":"ndi_find"})", reply);
    if (dm->work_mode == 1)
        refresh_sources(*dm, *fw);

    std::fill(std::begin(data.source_types), std::end(data.source_types), 0);
    data.ndi_name.clear();
    data.source_count = 0;
    data.active_source = dm->active_source;
    data.ndi_count = int(dm->ndi_sources.size());
    data.srt_playing = dm->srt_server_switch == 1 && dm->srt_play_switch == 1 ? 1 : 0;
    data.srt_server_switch = dm->srt_server_switch;
    data.play_switch = dm->srt_play_switch;
    data.srt_status = dm->srt_status;
    data.server_index = dm->servers.empty() ? 0 : dm->servers[0].first;
    data.server_switch = dm->servers.empty() ? 0 : dm->servers[0].second.first;
    data.server_status = dm->servers.empty() ? 0 : dm->servers[0].second.second;
    data.play_list = dm->play_list;
    data.play_count = int(dm->play_list.size());
    data.play_any = data.play_count > 0 ? 1 : 0;
    data.stream_play_switch = 0;
    data.stream_play_selected = 0;
    for (size_t i = 0; i < dm->play_list.size(); ++i)
        if (dm->play_list[i].on != 0) {
            data.stream_play_switch = 1;
            data.play_index = int(i);
            break;
        }

    data.uvc_id = -1;
    data.uvc_ready = 0;
    data.uvc_hub = 0;
    if (!dm->cameras.empty()) {
        data.uvc_hub = dm->cameras[0].usbhub_check == 1 ? 1 : 0;
        auto all_checks = [](const Oed130Camera &c) {
            return c.dev_check == 1 && c.format_check == 1 && c.resolution_check == 1 && c.fps_check == 1;
        };
        if (data.uvc_hub) {
            for (const Oed130Camera &c : dm->cameras)
                if (all_checks(c)) {
                    data.uvc_id = c.position;
                    data.uvc_ready = 1;
                    break;
                }
            if (data.uvc_id < 0)
                for (const Oed130Camera &c : dm->cameras)
                    if (c.dev_check == 1) {
                        data.uvc_id = c.position;
                        break;
                    }
        } else if (dm->cameras[0].dev_check == 1) {
            data.uvc_id = 0;
            data.uvc_ready = all_checks(dm->cameras[0]) ? 1 : 0;
        }
    }

    static const int kItems[] = {1, 2, 4, 3, 5};
    std::copy(std::begin(kItems), std::end(kItems), data.source_types);
    data.source_count = 5;
    if (!dm->ndi_sources.empty()) {
        Json again = Json::array();
        oed130_hooks().MediaPlayer_ndi_GetInfo(again);
        if (again.is_array() && !again.empty())
            data.ndi_name = text_of(again[0], "name").substr(0, 67);
    }
    data.source_type = dm->active_source;
    data.source_index = 0;
    for (int i = 1; i < 5; ++i)
        if (kItems[i] == dm->active_source)
            data.source_index = i;
    return 0;
}
