#include "oed130_data.h"

#include "framework.h"
#include "panel_info.h"
#include "product_config.h"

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
    return it != j.end() && it->is_number() ? it->get<int>() : 0;
}
long long ll_of(const Json &j, const char *key) {
    if (!j.is_object())
        return 0;
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<long long>() : 0;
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
