// The front-panel OLED menu's data (oed130_data): the record of what the
// pages show, and the data manager whose views fill it from the settings,
// GlobalParams and PanelInfo, with the choice lists the encode and output
// pages step through.
#pragma once

#include "api_types.h"
#include "peer_table.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Framework;
struct ProductConfig;

struct MenuStream {
    int index = 0;
    int on = 0; // "switch"
    std::string name;
};

struct MenuTask {
    int index = 0;
    int status = 0;
    int duration = 0;
    long long curr_file_size = 0;
    int enable = 0;
    int record_loop_mode = 0;
    int limit_type = 0;
    int size_limit = 0;
    int time_limit = 0;
    int record_format = 0;
    int storage_index = 0;
    int storage_status = 0;
    long long totalspace = 0;
    long long freespace = 0;
    long long usagespace = 0;
    std::string storage_name;
};

struct MenuOverlay {
    std::string name;
    int on = 0;
    int id = 0; // the layout's own id, which a switch request names
};

// Everything the menu pages show (also named Oed130PageState).
struct MenuData {
    int decoder_mode = 0;
    char ip[16] = {};
    float cpu_usage = 0;
    int temperature = 0;
    char storage1_usage[17] = {};
    char storage2_usage[17] = {};
    int dhcp_switch = 0, ap_switch = 0, wifi_switch = 0;
    // Decoding.
    int source_types[8] = {};
    int source_count = 0;
    int source_type = 0; // 1 RTMP, 2 SRT, 3 UVC, 4 LIVE, 5 NDI
    int source_index = 0;
    int play_index = 0;
    int play_switch = 0, srt_server_switch = 0;
    std::vector<MenuStream> play_list;
    int play_count = 0;
    int play_any = 0;             // the list has entries
    int stream_play_switch = 0;   // an entry is switched on
    int stream_play_selected = 0; // that entry's selected value
    int server_index = 0, server_switch = 0, server_status = 0; // first play server
    int srt_playing = 0, srt_status = 0;
    int active_source = 0;
    int uvc_hub = 0;
    int uvc_id = -1;
    int uvc_ready = 0;
    int ndi_count = 0;
    std::string ndi_name; // 67 characters at most
    // Publishing.
    std::vector<MenuStream> streams;
    int stream_count = 0;
    int publish_all = 0;
    // Recording.
    int record_format = 0, storage_id = 0, loop_mode = 0, limit_type = 0, task_index = 0;
    std::vector<MenuTask> tasks;
    int recording = 0;
    int record_note = -1, record_note_time = 0;
    int stream_note = -1, stream_note_time = 0;
    // Encoding.
    int venc_channel = 0;
    int bitrate_index = 0, ratecontrol = 0, codec = 0, profile = 0, resolution_index = 0, framerate_index = 0,
        gop_index = 0;
    int base_framerate = 0;
    int interlaced = 0;
    // Audio.
    int ai_type = 0, volume = 0, audio_bitrate = 0, sample_rate_index = 0, audio_switch = 0, ao_volume = 0;
    // Video output.
    int loop_out_switch = 0, output_format_index = 0, output_format_count = 0, output_audio_switch = 0;
    std::vector<MenuOverlay> overlays;
    int overlay_count = 0;
    // System.
    int tally_mode = 0;
    int storage_choice = 0;   // storage_setup "choose_storage_path"
    int task_any_enabled = 0;
    int input_height = 0, input_fps = 0, input_interlaced = 0;
    char input_format[32] = {};
    int lcd_bright = 81;
    int status_rotate = 1;
    int language_wanted = 0;
    char hw_version_text[17] = {};
    char fw_version_text[17] = {};
};
using Oed130PageState = MenuData;

// The format ids of the output and input formats.
int oed130_format_id(const std::string &name); // 12 for an unknown name
std::string oed130_format_name(int id);        // "" for an unknown id

struct Oed130Encoder {
    int codec = 0, ratecontrol = 0;
    long long bitrate = 0;
    int width = 0, height = 0, profile = 0, framerate = 0, stream_id = 0;
    std::string desc;
    int keyinterval = 0;
    int ndi_bitrate_pre = 0;
};

struct Oed130Task {
    std::string index;
    int status = 0, duration = 0;
    long long curr_file_size = 0;
    int enable = 0, record_loop_mode = 0, limit_type = 0, size_limit = 0, time_limit = 0, record_format = 0;
    int storage_index = 0, storage_status = 0;
    long long totalspace = 0, freespace = 0, usagespace = 0;
    std::string storage_name;
};

struct Oed130Camera {
    int position = 0, on = 0, dev_check = 0, usbhub_check = 0, format_check = 0, resolution_check = 0, fps_check = 0;
    std::string name;
};

// What the views read of the subsystems that build on this one: the
// players' reports and the stream-play route entry. They answer "nothing
// found" until the wiring installs the real ones.
struct Oed130Hooks {
    int (*MediaPlayer_GetInfo)(Json &list);
    int (*MediaPlayer_srt_GetInfo)(Json &srt_server);
    int (*MediaPlayer_ndi_GetInfo)(Json &sources);
    int (*MediaPlayer_uvc_GetInfo)(Json &uvc);
    int (*streamplay_module_setup)(Framework &fw, const std::string &body, Json &reply);
};
HookTable<Oed130Hooks> &oed130_hooks_table();
inline Oed130Hooks &oed130_hooks() { return oed130_hooks_table().live(); }

class Oed130DataManager {
  public:
    Oed130DataManager();

    // Accessors the menu server steps with (s: 0 main, 1 sub stream).
    int fps_count(int s) const;
    int fps_at(int s, int i) const;
    int resolution_count(int s) const;
    std::pair<int, int> resolution_at(int s, int i) const;
    int gop_count() const { return int(gop_list.size()); }
    int gop_at(int i) const;
    int bitrate_count() const { return int(bitrate_steps.size()); }
    long long bitrate_at(int i) const;
    const std::vector<int> &bitrate_list() const { return bitrate_steps; }
    int is_ndi_mode() const { return work_mode == 0 && ndi_switch == 1 ? 1 : 0; }
    std::string output_format_name_at(int i) const;
    void rebuild_fps_lists(int f);
    void rebuild_gop_list(int f);
    void rebuild_bitrate_list();
    void rebuild_resolution_list(int s);

    // The stored input and output state the lists are built from.
    std::vector<uint8_t> output_formats;
    std::vector<int> fps_lists[2];
    std::vector<std::pair<int, int>> resolution_lists[2];
    std::vector<int> gop_list;
    std::vector<int> bitrate_steps;
    std::vector<Oed130Encoder> encoders;
    int input_height = 0;
    int input_fps = 0;
    int input_interlaced = 0;
    std::string input_format;
    int ndi_switch = 0;
    int ndi_mode_id = 0;
    int work_mode = 0; // as the last system view read it

    // Status views.
    std::string ip;
    int wifi_switch = 0, ap_switch = 0, dhcp_switch = 0, ip_changed = 0;
    unsigned long long usb_total = 0, usb_free = 0, usb_used = 0;
    unsigned long long sd_total = 0, sd_free = 0, sd_used = 0;
    int choose_storage = 0;
    int cpu_temp = 0;
    float cpu_usage = 0;
    int tally_switch = 0, tally_mode = 0, tally_color = 0;
    std::string hw_version, fw_version;
    int language_id = 0, lcd_bright = 0, unlocked = 0;
    int loop_out_switch = 0, output_audio_switch = 0;
    std::string output_format;
    int ai_type = 0, audio_bitrate = 0, sample_rate = 0, volume = 0, ao_volume = 0, mute = 0, audio_switch = 0;
    std::vector<MenuStream> publish;
    int publish_any = 0;
    std::vector<MenuOverlay> layouts;
    std::vector<Oed130Task> tasks;
    int tasks_any_enabled = 0;

    // Stream-play view.
    std::vector<MenuStream> play_list;
    std::vector<std::pair<int, std::pair<int, int>>> servers; // index, switch, status
    int srt_server_switch = 0, srt_play_switch = 0, srt_status = 0;
    std::vector<Oed130Camera> cameras;
    std::vector<std::pair<int, int>> ndi_sources; // index, status
    int active_source = 0;
};

// Nearest positions in the lists (0 for an empty list).
int oed130_nearest_value(const std::vector<int> &list, int value);
int oed130_nearest_resolution(const std::vector<std::pair<int, int>> &list, int width, int height);
int oed130_nearest_bitrate(const std::vector<int> &steps, long long value, long long unit);

// The views: -1 without a manager, Framework or ProductConfig (nothing
// changes), else 0 or the view's own result.
int encode_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int network_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int storage_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int system_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
// -1 when video_setup has no "vo" entry (the input state is still read).
int video_output_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int audio_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int publish_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int osd_layout_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
// -2 when the record status list is empty.
int record_info_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);
int streamplay_view(Oed130DataManager *dm, MenuData &data, Framework *fw, ProductConfig *cfg);

// The storage text of a total and a free size in MiB ("--/--" for no total).
std::string oed130_storage_text(unsigned long long total, unsigned long long free);
