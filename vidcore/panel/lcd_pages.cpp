// The status LCD's page builders: each gathers one page's values from the
// settings documents, GlobalParams, PanelInfo, the product configuration
// and the neighbours' status calls into a zeroed page record and hands it
// to its renderer. Settings that are missing or of another type read as 0
// or empty.
#include "lcd_server.h"

#include "json_num.h"
#include "lcd_peers.h"
#include "lcd_test.h"

#include "framework.h"
#include "global_params.h"
#include "json_parse.h"
#include "log.h"
#include "panel_info.h"
#include "product_config.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The encoder page's input-line alternation.
int g_show_vi = 0;

// Falls back to a shared null value, so lookups can be chained through missing levels. The result
// refers into `j`: the document must outlive it, either in a named variable or within the same
// statement.
const Json &at(const Json &j, const char *key) {
    static const Json none;
    return j.is_object() && j.contains(key) ? j[key] : none;
}

const Json &first(const Json &j) {
    static const Json none;
    return j.is_array() && !j.empty() ? j[0] : none;
}

// Callers for which 0 is a real choice pass -1, so that a missing value cannot be taken for it. A
// float loses its fraction: 2.7 reads as 2.
int num(const Json &j, int fallback = 0) { return panel_number<int>(j, fallback); }

std::string text(const Json &j) { return j.is_string() ? j.get<std::string>() : std::string(); }

// At most `max` characters of `s` into a 32-byte text.
void put(char (&dst)[32], const std::string &s, size_t max = 31) {
    // The result is terminated even when cut. The limit counts bytes, so a cut can fall inside a
    // UTF-8 character.
    std::snprintf(dst, sizeof dst, "%.*s", int(max < 31 ? max : 31), s.c_str());
}

// Sets ip_mode from the DHCP switch, which address_rule may then replace, so this has to run
// first.
void header_fields(LcdStatusInfo *info, const GlobalParams &gp) {
    Framework *fw = lcd_framework();
    const Json video = fw->get_video_setup();
    const Json ndi = fw->get_ndi_setup();
    info->loop_out_switch = num(at(first(at(video, "vo")), "loop_out_switch"));
    info->ndi_switch = num(at(at(ndi, "sysinfo"), "switch"));
    info->ndi_mode_id = num(at(at(ndi, "sysinfo"), "mode_id"));
    info->ip_mode = gp.lan_ip_dhcp_switch;
    info->wifi_switch = gp.wifi_switch;
    info->ap_switch = gp.ap_switch;
    info->lan_state = gp.lan_state;
    info->tally_led_switch = gp.tally_switch;
    info->tally_led_mode_id = gp.tally_mode_id;
    const int tally = lcd_hooks().ndi_get_tally_state();
    // Renumbered for header(), which draws 1 as 'R' and 2 as 'G': state 1 becomes 2, states 2 and
    // 3 become 1, anything else shows nothing.
    info->ndi_tally = tally == 1 ? 2 : (tally == 2 || tally == 3) ? 1 : 0;
}

void address_rule(LcdStatusInfo *info, const GlobalParams &gp) {
    if (gp.main_ip[0] == '\0') {
        put(info->ip_text, kGpNoAddress);
        return;
    }
    put(info->ip_text, gp.main_ip);
    ProductConfig *cfg = lcd_product_config();
    // An address equal to the product's default turns ip_mode to 2, which ip_line shows as
    // "FAILSAFE" whatever the DHCP switch says.
    if (cfg != nullptr && !cfg->default_ip.empty() && cfg->default_ip == gp.main_ip)
        info->ip_mode = 2;
}

void video_input_rule(LcdStatusInfo *info, const GlobalParams &gp) {
    Framework *fw = lcd_framework();
    PanelInfo panel{};
    fw->get_panel_info(&panel);
    // The format is printed as a string below, so it is ended here whatever the call wrote.
    panel.input.format[sizeof panel.input.format - 1] = '\0';
    if (fw->get_video_module_ready() == 0 || panel.input.present != 1) {
        put(info->vi_text, "None", 20);
        return;
    }
    const HdmiInputReport &r = gp.hdmi_input;
    char buf[30];
    // An incomplete report leaves the panel's format alone. Otherwise height goes before rate:
    // with format F, a 2160 report on a 1080 panel gives "2160>F", and 60 fps against 30 gives
    // "F(60)". The margin of 1 keeps 60 against 59.94 from counting as a difference.
    if (r.fps < 1 || r.width < 1 || r.vic == 0 || r.height < 1)
        lcd_format(buf, sizeof buf, "%s", panel.input.format);
    else if (panel.input.height < r.height)
        lcd_format(buf, sizeof buf, "%d>%s", r.height, panel.input.format);
    else if (float(r.fps) > panel.input.fps + 1)
        lcd_format(buf, sizeof buf, "%s(%d)", panel.input.format, r.fps);
    else
        lcd_format(buf, sizeof buf, "%s", panel.input.format);
    put(info->vi_text, buf, 20);
}

// With the settings missing both values are 0, which the pages show as "AI: LINE IN 0%".
void audio_rule(LcdStatusInfo *info) {
    const Json audio = lcd_framework()->get_audio_setup();
    info->audio_input = num(at(at(audio, "ai_type"), "selected_id"));
    info->volume = num(at(audio, "volume"));
}

int replay_volume() {
    const Json audio = lcd_framework()->get_audio_setup();
    // Only a missing "ao_volume" means 100; one that is present but not a number reads as 0.
    return audio.is_object() && audio.contains("ao_volume") ? num(audio["ao_volume"]) : 100;
}

bool show_ip_line() {
    const Json sys = lcd_framework()->get_system_setup();
    // True for this one serial number or while the clock is below 40 seconds. When it turns false,
    // record_page_fields stops filling ip_text, and lcd_record_differs sees the change.
    return text(at(at(sys, "sys_attr"), "SN")) == "00001" || lcd_monotonic_sec() < 40;
}

// "choose_storage_path": 0 to 3, anything else no storage (-1).
int chosen_storage() {
    // The temporary document lives to the end of the statement, long enough for num to read from
    // it.
    const int s = num(at(lcd_framework()->get_storage_setup(), "choose_storage_path"), -1);
    return s >= 0 && s <= 3 ? s : -1;
}

void vo_format(LcdStatusInfo *info) {
    const Json video = lcd_framework()->get_video_setup();
    put(info->vo_format, text(at(first(at(video, "vo")), "format")), 19);
}

// The notices the user-interface program and the key maps post ("group"
// "notify"): the status word a page shows for one, the data member it
// carries (named as the opt), and the notice page drawn at once.
struct NotifyRow {
    // Serves twice, as the name of the notice and as the key of its value under "data".
    const char *opt;
    int status_code;
    int LcdStatusInfo::*value; // null: the notice carries no value
    bool recorder_only;        // a status on the recorder pages alone
    // A row sets at most one of the two drawing functions. With neither, the notice has no page of
    // its own and acts only through its status word.
    void (*draw_value)(const LcdStatusInfo *, int);
    void (*draw)(const LcdStatusInfo *);
};

// For example, opt "volume" with a data value of 30 sets status 12 and volume 30, which the
// recorder page shows as "VOL 060" and the replay page as "VOL 030".
const NotifyRow kNotifyRows[] = {
    {"volume", 12, &LcdStatusInfo::volume, false, lcd_draw_volume, nullptr},
    {"snapshot", 13, nullptr, false, nullptr, lcd_draw_snapshot},
    {"mute", 14, &LcdStatusInfo::unmute, false, lcd_draw_mute, nullptr},
    {"save_record", 15, nullptr, true, nullptr, nullptr},
};

const NotifyRow *notify_row(const std::string &opt) {
    for (const NotifyRow &r : kNotifyRows)
        if (opt == r.opt)
            return &r;
    return nullptr;
}

// Takes the oldest event and lets it set the status word.
void event_rule(LcdStatusInfo *info, bool recorder) {
    std::string ev_text;
    // One event is taken for each page drawn; further ones stay queued for the next draws. Without
    // an event the caller's status stands.
    if (!lcd_server().take(&ev_text))
        return;
    const Json ev = json_parse_or_discarded<Json>(ev_text);
    if (ev.is_discarded()) {
        LOGW("LCD JSON ERROR!\n");
        return;
    }
    if (text(at(ev, "group")) != "notify")
        return;
    const NotifyRow *row = notify_row(text(at(ev, "opt")));
    // An unknown notice, or a recorder notice on the replay page, is used up without effect.
    if (!row || (row->recorder_only && !recorder))
        return;
    info->status_code = row->status_code;
    // Overwrites what the settings gave, so this has to run after the fields are filled. A missing
    // value reads as 0, which for "mute" shows "MUTE".
    if (row->value)
        info->*row->value = num(at(at(ev, "data"), row->opt));
}

// The common start of the recorder and replay pages and their comparison
// record: header fields, menu, Bluetooth, storage and the line choice.
bool record_page_fields(LcdStatusInfo *info, const GlobalParams &gp, int mode) {
    header_fields(info, gp);
    info->menu_open = lcd_seams().ui_get_osd_state();
    info->bt_status = gp.bt_status;
    info->mode = mode;
    info->storage_index = chosen_storage();
    const bool show_ip = show_ip_line();
    // Only the fields of the line on show are filled; the rest stay zero. A volume change in the
    // settings therefore makes no difference between records while the address is shown.
    if (show_ip) {
        address_rule(info, gp);
    } else if (mode == 2) {
        audio_rule(info);
    } else {
        info->volume = replay_volume();
    }
    return show_ip;
}

int storage_state(const GlobalParams &gp, int index) { return gp.storage[index].status; }

} // namespace

void lcd_pages_reset_for_test() { g_show_vi = 0; }

void lcd_standby_disp() {
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    // header_fields does not run for this page, so the DHCP state is set here, before address_rule
    // can replace it.
    info.ip_mode = gp.lan_ip_dhcp_switch;
    address_rule(&info, gp);
    lcd_clear();
    lcd_draw_standby_page(&info);
}

void lcd_encoder_disp() {
    Framework *fw = lcd_framework();
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    header_fields(&info, gp);
    info.bt_status = gp.bt_status;
    info.av_out_of_sync = gp.av_out_of_sync;
    ProductConfig *cfg = lcd_product_config();
    info.rack_position = cfg != nullptr ? cfg->rack_position : 0;
    info.mode = gp.work_mode;
    address_rule(&info, gp);
    // The flag is turned over before drawing, and the renderer gets the new value: filling the
    // input text sets 1, which draws the input line. The next call fills and draws the audio line.
    if (g_show_vi == 0) {
        video_input_rule(&info, gp);
        g_show_vi = 1;
    } else {
        audio_rule(&info);
        g_show_vi = 0;
    }
    if (info.ndi_switch == 1) {
        const Json ndi = fw->get_ndi_setup();
        const std::string name = text(at(at(ndi, "ndi"), "machinename"));
        if (!name.empty())
            put(info.stream_name, name, 24);
        // Bits per second to whole kbps; 8500999 shows as 8500.
        info.bitrate_kbps = gp.ndi_encode.bitrate / 1000;
    } else {
        // -1 stands for no enabled entry met so far. The renderer treats it like 0, so without any
        // push the line shows "Stream:" and no off-air mark.
        info.off_air = -1;
        const Json stream = fw->get_stream_setup();
        const Json &publish = at(stream, "publish");
        const LcdHooks &p = lcd_hooks();
        // Looks for one enabled push that is running. Each failing entry sets off_air to 1 and the
        // search goes on; the first with state 1 sets 0 and ends it.
        if (publish.is_array()) {
            for (const Json &e : publish) {
                const std::string name = text(at(e, "name")), protocol = text(at(e, "protocol"));
                std::string url = text(at(e, "url"));
                const std::string key = text(at(e, "key"));
                // The status calls look a push up by its full address, so the key is joined on:
                // "base" and "abc" give "base/abc".
                if (!key.empty())
                    url += "/" + key;
                if (num(at(e, "switch")) != 1)
                    continue;
                // An enabled entry without a name counts as off air and its status is not asked
                // for.
                if (name.empty()) {
                    info.off_air = 1;
                    continue;
                }
                // The first enabled entry with a name supplies the text, even when a later one
                // turns out to be the running push.
                if (info.stream_name[0] == '\0')
                    put(info.stream_name, name, 14);
                int state;
                // The SRT and RTMP senders are asked by address; the caller and rendezvous modes
                // have one status each, so the address plays no part.
                if (protocol == "SRT")
                    state = p.srt_send_get_status_by_url(url.c_str());
                else if (protocol == "RTMP" || protocol == "Enhanced_RTMP")
                    state = p.rtmp_pusher_get_status_by_url(url.c_str());
                else if (protocol == "SRT_Caller")
                    state = p.srtcore_caller_push_get_status();
                else if (protocol == "SRT_Rendezvous")
                    state = p.srtcore_rendezvous_send_get_status();
                else {
                    info.off_air = 1;
                    continue;
                }
                if (state == 1) {
                    info.off_air = 0;
                    break;
                }
                info.off_air = 1;
            }
        }
        const Json video = fw->get_video_setup();
        info.bitrate_kbps = num(at(first(at(video, "venc")), "bitrate")) / 1000;
    }
    // Cleared only once all values are in, so the display does not stay blank during the status
    // calls.
    lcd_clear();
    lcd_draw_encoder_page(&info, g_show_vi);
}

void lcd_decoder_disp() {
    Framework *fw = lcd_framework();
    const GlobalParams gp = lcd_params();
    const LcdHooks &p = lcd_hooks();
    LcdStatusInfo info{};
    header_fields(&info, gp);
    info.bt_status = gp.bt_status;
    ProductConfig *cfg = lcd_product_config();
    info.rack_position = cfg != nullptr ? cfg->rack_position : 0;
    info.mode = gp.work_mode;
    address_rule(&info, gp);
    vo_format(&info);
    info.bitrate_kbps = p.MediaPlayer_GetBandwidth(0);
    // With player status 0 the stream name stays empty; otherwise the media type decides where the
    // name comes from.
    if (p.MediaPlayer_GetStatus(0) != 0) {
        switch (p.MediaPlayer_GetMediaType(0)) {
        case 1: {
            const Json stream = fw->get_stream_setup();
            // The second list is read only if the first gave no name.
            for (const char *list : {"streamplay", "streamplay_servers"}) {
                const Json &entries = at(stream, list);
                if (!entries.is_array())
                    continue;
                for (const Json &e : entries)
                    if (num(at(e, "switch")) == 1) {
                        const std::string name = text(at(e, "name"));
                        if (!name.empty())
                            put(info.stream_name, name, 24);
                        // The first enabled entry settles its list, even when it has no name.
                        break;
                    }
                if (info.stream_name[0] != '\0')
                    break;
            }
            break;
        }
        case 3: {
            const char *name = p.ndi_pull_get_source_name(0);
            // The null test matters, because put builds a std::string from the pointer.
            if (name != nullptr)
                put(info.stream_name, name, 24);
            break;
        }
        case 4: put(info.stream_name, "uvc camera"); break;
        case 5: put(info.stream_name, "srt server"); break;
        default: break;
        }
    }
    lcd_clear();
    lcd_draw_decoder_page(&info);
}

void lcd_disk_disp() {
    Framework *fw = lcd_framework();
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    header_fields(&info, gp);
    info.bt_status = gp.bt_status;
    ProductConfig *cfg = lcd_product_config();
    info.rack_position = cfg != nullptr ? cfg->rack_position : 0;
    info.mode = gp.work_mode;
    PanelInfo panel{};
    fw->get_panel_info(&panel);
    // Box products pass on whether an input is present; the others pass 1.
    const int flag = !is_box_product(gp.product_id) ? 1 : panel.input.present;
    const Json tasks = lcd_hooks().Record_get_status_json(flag);
    if (tasks.is_array())
        for (const Json &t : tasks) {
            // One task with status 1 or 2 is enough to count as recording.
            const int st = num(at(t, "status"));
            if (st == 1 || st == 2)
                info.recording = 1;
        }
    if (info.recording == 1) {
        // While recording, the slot follows the target flags, SD before USB before NAS. With none
        // set, -1 makes the renderer print "Disk Free: ---".
        info.storage_index = gp.rec_sd == 1 ? 0 : gp.rec_usb == 1 ? 1 : gp.rec_nas == 1 ? 3 : -1;
    } else if (gp.product_id == 19 || gp.product_id == 33 || gp.product_id == 36) {
        info.storage_index = chosen_storage();
    } else {
        info.storage_index = -1;
        // Without a chosen path the first slot with a status other than 0 is shown, so a lower
        // slot wins when several are in use.
        for (int i = 0; i < 4; ++i)
            if (storage_state(gp, i) != 0) {
                info.storage_index = i;
                break;
            }
    }
    lcd_clear();
    lcd_draw_disk_page(&info);
}

// Returns false for an event whose fields have the wrong type and true for one that was drawn or
// does not concern the display. On false nothing has been cleared or drawn.
bool lcd_notify_disp(const Json &event) {
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    header_fields(&info, gp);
    info.mode = gp.work_mode;
    // Only a wrong type is refused here. A missing "group" reads as empty text below and is passed
    // over with true.
    if (!event.is_object() || (event.contains("group") && !event["group"].is_string()) ||
        (event.contains("opt") && !event["opt"].is_string()))
        return false;
    if (text(at(event, "group")) != "notify")
        return true;
    const NotifyRow *row = notify_row(text(at(event, "opt")));
    if (row && row->draw_value) {
        const Json &v = at(at(event, "data"), row->opt);
        // Checked before the clear, so a notice with a bad value leaves the current page standing.
        if (!v.is_number_integer())
            return false;
        lcd_clear();
        row->draw_value(&info, v.get<int>());
    } else if (row && row->draw) {
        lcd_clear();
        row->draw(&info);
    }
    return true;
}

void lcd_medi_disp() {
    Framework *fw = lcd_framework();
    const LcdHooks &p = lcd_hooks();
    LcdMedicalInfo info{};
    const int storage = num(at(fw->get_storage_setup(), "choose_storage_path"));
    PanelInfo panel{};
    fw->get_panel_info(&panel);
    const Json tasks = p.Record_get_status_json(panel.input.present);
    // Uses the first task whose "enable" is 1 and then stops. Tasks without that field are logged
    // and passed over.
    if (tasks.is_array())
        for (const Json &t : tasks) {
            std::string file;
            if (t.is_object() && t.contains("curr_file_name"))
                file = text(t["curr_file_name"]);
            else
                LOGW("record_info record_name  = NULL !!!\n");
            if (!t.is_object() || !t.contains("enable")) {
                LOGW("record_info rec_enable  = NULL !!!\n");
                continue;
            }
            if (num(t["enable"]) != 1)
                continue;
            // The duration is read only together with a file name; otherwise both stay empty and
            // the page shows 00:00:00.
            if (!file.empty()) {
                put(info.record_file, file, 29);
                if (t.contains("duration")) {
                    info.duration = num(t["duration"]);
                } else {
                    LOGW("record_info duration  = NULL !!!\n");
                }
            }
            break;
        }
    // Each patient field is handled by itself: a missing one is logged and leaves its default,
    // while the others are still shown.
    const Json patient = p.Patient_get_current(storage);
    if (patient.is_object() && patient.contains("id")) {
        put(info.patient_id, text(patient["id"]), 20);
    } else {
        put(info.patient_id, "0000000");
        LOGW("patient_info ID  = NULL !!!\n");
    }
    // The files are counted only when there is a path; otherwise both counts stay 0.
    if (patient.is_object() && patient.contains("path")) {
        p.count_media_files(text(patient["path"]), &info.photo_count, &info.video_count);
    } else {
        LOGW("patient_info file_url  = NULL !!!\n");
    }
    if (patient.is_object() && patient.contains("case_num")) {
        info.case_num = num(patient["case_num"]);
    } else {
        LOGW("patient_info case_num  = NULL !!!\n");
    }
    lcd_clear();
    lcd_draw_medical_page(&info);
}

void lcd_recoder_disp(int status, LcdStatusInfo *last, int partial) {
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    info.av_out_of_sync = gp.av_out_of_sync;
    const bool show_ip = record_page_fields(&info, gp, 2);
    video_input_rule(&info, gp);
    ProductConfig *cfg = lcd_product_config();
    // The input's HDCP flag becomes an error only where the product configuration does not allow
    // such input. Without a configuration there is no warning.
    info.hdcp_error = cfg != nullptr && !cfg->hdcp_input_allowed() ? gp.hdmi_input.hdcp_enabled : 0;
    info.status_code = status;
    // Runs after the caller's status is stored, so a waiting notice takes its place for this draw.
    event_rule(&info, true);
    // Only a full draw clears the display and renews `last`. A partial one leaves the old lines in
    // place, so `last` has to go on describing them.
    if (partial == 0) {
        lcd_clear();
        if (last != nullptr)
            *last = info;
    }
    lcd_draw_recorder_page(&info, show_ip ? 1 : 0, partial);
}

void lcd_replay_disp(int status, LcdStatusInfo *last, int partial) {
    const GlobalParams gp = lcd_params();
    LcdStatusInfo info{};
    const bool show_ip = record_page_fields(&info, gp, 3);
    // This page shows the output format where the recorder page shows the input, so the input text
    // stays empty here.
    vo_format(&info);
    info.status_code = status;
    event_rule(&info, false);
    if (partial == 0) {
        lcd_clear();
        if (last != nullptr)
            *last = info;
    }
    lcd_draw_replay_page(&info, show_ip ? 1 : 0, partial);
}

void lcd_compare_record(LcdStatusInfo *info) {
    const GlobalParams gp = lcd_params();
    *info = LcdStatusInfo{};
    // Work mode 0 stands for the recorder page and any other for the replay page.
    const int mode = gp.work_mode == 0 ? 2 : 3;
    // As the page it stands for: the replay page shows no sync warning.
    if (mode == 2)
        info->av_out_of_sync = gp.av_out_of_sync;
    // Must fill the compared fields just as the two page functions do. A field set on one side
    // only would make lcd_record_differs report a change each time.
    record_page_fields(info, gp, mode);
    if (mode == 2)
        video_input_rule(info, gp);
    else
        vo_format(info);
}

bool lcd_record_differs(const LcdStatusInfo &a, const LcdStatusInfo &b) {
    // Texts are compared up to their terminator. The status word and the HDCP flag are left out,
    // so a change in those alone does not count; check_status_change follows the status.
    return a.loop_out_switch != b.loop_out_switch || a.ndi_switch != b.ndi_switch || a.ndi_mode_id != b.ndi_mode_id ||
           a.ip_mode != b.ip_mode || a.ap_switch != b.ap_switch || a.wifi_switch != b.wifi_switch ||
           a.tally_led_switch != b.tally_led_switch || a.tally_led_mode_id != b.tally_led_mode_id ||
           a.ndi_tally != b.ndi_tally || a.menu_open != b.menu_open || a.lan_state != b.lan_state ||
           a.bt_status != b.bt_status || std::strcmp(a.vo_format, b.vo_format) != 0 ||
           std::strcmp(a.ip_text, b.ip_text) != 0 || std::strcmp(a.vi_text, b.vi_text) != 0 ||
           a.audio_input != b.audio_input || a.volume != b.volume || a.storage_index != b.storage_index ||
           a.av_out_of_sync != b.av_out_of_sync;
}

// Picks one code for status_text, the first condition that holds: Bluetooth pairing, missing
// input, no storage chosen, a speed test, a storage fault, and last the recorder or player state.
bool check_status_change(int *status) {
    Framework *fw = lcd_framework();
    const int s = chosen_storage();
    const GlobalParams gp = lcd_params();
    int code;
    PanelInfo panel{};
    fw->get_panel_info(&panel);
    if (gp.bt_status == 4) {
        code = 16;
    } else if (gp.bt_status == 6) {
        code = 17;
    } else if (gp.bt_status == 7) {
        code = 18;
    } else if (gp.work_mode == 0 && panel.input.present == 0) {
        code = 1;
    } else if (s < 0) {
        // This branch also keeps -1 from being used as an index into gp.storage below.
        code = 3;
    } else if (gp.storage[s].speed_test_status == 1) {
        code = 2;
    } else {
        // Status 1 falls to the default branch, the only one that goes on to ask the recorder or
        // the player.
        switch (gp.storage[s].status) {
        case 0: code = 3; break;
        case 2: code = 4; break;
        case 3:
        case 4:
        case 5: code = 5; break;
        default:
            if (gp.work_mode == 0) {
                // Stopped is assumed until a task for the chosen storage says otherwise.
                code = 6;
                const Json tasks = lcd_hooks().Record_get_status_json(1);
                if (tasks.is_array())
                    for (const Json &t : tasks) {
                        // The fallback of -1 never equals `s`, which is 0 to 3 here, so a task
                        // without a storage id is passed over.
                        if (num(at(t, "storage_id"), -1) != s)
                            continue;
                        if (!t.contains("enable")) {
                            LOGW("record_info rec_enable  = NULL !!!\n");
                            break;
                        }
                        const int en = num(t["enable"], -1);
                        // 1 is recording, 2 paused and 0 stopped. Any other value gives code 0,
                        // for which no word is drawn.
                        code = en == 1 ? 7 : en == 2 ? 8 : en == 0 ? 6 : 0;
                        break;
                    }
            } else {
                const int st = lcd_hooks().MediaPlayer_GetStatus(0);
                // Player status 0 shows stop, 7 shows pause and any other shows play.
                code = st == 0 ? 9 : st == 7 ? 10 : 11;
            }
            break;
        }
    }
    // Compared before it is overwritten. The caller keeps the value between calls and has to set
    // it before the first one.
    const bool changed = *status != code;
    *status = code;
    return changed;
}
