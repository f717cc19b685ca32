// The front-panel OLED menu server: start and stop, the language texts, the
// list pages, marks and message page, the status and main pages, the keys
// that move between them and the refresh thread.
#include "oed130_server.h"
#include "oed130_pages.h"

#include "panel.h"

#include "framework.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "panel_info.h"
#include "product_config.h"

#include "board_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// Both pointers are set through the setters below before init, which refuses to start without
// them. They are borrowed and not freed here.
ProductConfig *menu_config = nullptr;
Framework *menu_framework = nullptr;

const char *const kLanguagePath = "/mnt/appsconfig/config/language/oed130_language.json";
// The refresh thread wakes at this interval and compares the clock with the longer periods, so a
// message or a refresh can come up to about one tick late.
constexpr int kTickMs = 200;
constexpr int kRefreshMs = 2000;
constexpr int kMessageMs = 1000;
// In seconds, unlike the periods above, because the note times are compared with
// oed130_seconds_now.
constexpr int kNoteSeconds = 4;

// Copies at most size - 1 bytes and ends the text with a zero. With size 4, two ASCII letters
// followed by a three-byte character give n = 3, which lies inside that character, so n steps back
// to 2 and only the letters remain.
void put(char *buffer, size_t size, const std::string &text) {
    if (!buffer || size == 0)
        return;
    // A cut never splits a UTF-8 character.
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Type 2 gives "SRT"; type 0 and anything outside 0 to 5 give the dashes.
const char *source_name(int type) {
    static const char *const kNames[] = {"---", "RTMP", "SRT", "UVC", "LIVE", "NDI"};
    return type >= 0 && type <= 5 ? kNames[type] : "---";
}

// Item 5 of the status page: the last record or publish result while it is
// fresh, else what runs.
void record_stream_status(Oed130Server &s, char *value, size_t size) {
    MenuData &d = s.data;
    const std::string full_text = s.text_of("disk_full");
    const std::string disk_full = full_text.empty() ? "Full" : full_text;
    const int64_t now = oed130_seconds_now();
    if (!d.decoder_mode) {
        // A record note goes before a stream note. Result 3 is shown with the disk-full text
        // instead of an entry of the result list.
        if (d.record_note >= 0 && now - d.record_note_time <= kNoteSeconds) {
            if (d.record_note == 3)
                put(value, size, disk_full);
            else
                s.menu_text_at("record_result", d.record_note, value, size);
        } else if (d.record_note < 0 && d.stream_note >= 0 && now - d.stream_note_time <= kNoteSeconds) {
            s.menu_text_at("stream_result", d.stream_note, value, size);
        } else {
            // An expired record note is dropped here, so a stream note that is still fresh can
            // show at the next draw.
            if (d.record_note >= 0) {
                d.record_note = -1;
                d.record_note_time = 0;
            }
            if (d.stream_note >= 0 && now - d.stream_note_time > kNoteSeconds) {
                d.stream_note = -1;
                d.stream_note_time = 0;
            }
            // Picks the status text: 3 when publishing and recording, 0 when only publishing, 1
            // when only recording, 2 when neither runs.
            const int k = d.publish_all && d.recording ? 3 : d.publish_all ? 0 : d.recording ? 1 : 2;
            s.menu_text_at("stream_status_item", k, value, size);
        }
    }
    // Runs last on purpose: a full disk on an enabled task overwrites whatever was put above, a
    // fresh note included. Entry 4 is used when publishing goes on as well.
    if (d.recording) {
        for (const MenuTask &t : d.tasks)
            if (t.enable == 1 && t.storage_status == 2) {
                if (d.publish_all)
                    s.menu_text_at("stream_status_item", 4, value, size);
                else
                    put(value, size, disk_full);
                break;
            }
    }
}

// Supplies one row of the status page. Rows 0 to 3 form the first half and 4 to 7 the second; a
// row that writes nothing keeps its title and an empty value. The encoder mode repeats the address
// in row 4, so both halves show it.
int status_value(Oed130Server &s, int item, char *label, size_t label_size, char *value, size_t value_size) {
    MenuData &d = s.data;
    const bool decoder = d.decoder_mode != 0;
    switch (item) {
    case 0:
        put(label, label_size, d.ip);
        return 0;
    case 1:
        if (decoder)
            put(value, value_size, source_name(d.source_type));
        else
            s.menu_text_at("mode_item", d.decoder_mode, value, value_size);
        return 0;
    case 2:
        if (decoder) {
            put(value, value_size, s.data_manager.output_format_name_at(d.output_format_index));
        } else {
            PanelInfo info{};
            if (menu_framework)
                menu_framework->get_panel_info(&info);
            std::string text = "---";
            if (info.input.present == 1) {
                // The length is bounded by the array, so the text need not end with a zero inside
                // it.
                text.assign(info.input.format, strnlen(info.input.format, sizeof info.input.format));
                const std::string ns = s.text_of("not_support");
                if (text == "Not Support" && !ns.empty())
                    text = ns;
            }
            put(value, value_size, text);
        }
        return 0;
    case 3: {
        char text[96];
        std::snprintf(text, sizeof text, "%.0f%%  %d\xE2\x84\x83", double(d.cpu_usage), d.temperature);
        put(value, value_size, text);
        return 0;
    }
    case 4:
        if (!decoder)
            put(label, label_size, d.ip);
        return 0;
    case 5:
        record_stream_status(s, value, value_size);
        return 0;
    case 6:
        if (!decoder)
            put(value, value_size, d.storage1_usage);
        return 0;
    case 7:
        if (!decoder)
            put(value, value_size, d.storage2_usage);
        return 0;
    default:
        return -1;
    }
}

// The lock icon in the glyph layout: the upper half, then the lower.
const uint8_t kLockIcon[16] = {0xf0, 0x48, 0x4c, 0x4c, 0x4c, 0x4c, 0x48, 0xf0,
                               0x1f, 0x10, 0x10, 0x13, 0x13, 0x10, 0x10, 0x1f};

// Both failures give an empty object, so callers can look up sections without a separate error
// path.
Json read_language(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        LOGE("oed130_language.json can not find!\n");
        return Json::object();
    }
    // A file that is not JSON counts as missing: the pages show values only.
    Json doc = json_parse_or_discarded<Json>(in);
    if (doc.is_discarded() || !doc.is_object()) {
        LOGE("oed130_language.json is not valid JSON\n");
        return Json::object();
    }
    return doc;
}

// ---- the list pages' value texts ----------------------------------------

void choice(Oed130Server &s, const char *key, int n, char *value, size_t size) { s.menu_text_at(key, n, value, size); }

// Reads one of the shared words under "options". Without a string there, the fallback is written,
// which is empty unless the caller gives one.
void word(Oed130Server &s, const char *which, char *value, size_t size, const char *fallback = "") {
    auto opts = s.menu_text.find("options");
    if (opts != s.menu_text.end() && opts->is_object() && opts->contains(which) && (*opts)[which].is_string())
        put(value, size, (*opts)[which].get<std::string>());
    else
        put(value, size, fallback);
}

std::string storage_label(const std::string &name) {
    if (name == "USB1" || name == "USB2")
        return "USB1";
    if (name == "TF")
        return "SD CARD";
    if (name == "nas1")
        return "NAS1";
    return name;
}

// Rows 4 to 7 are accepted but get no value, so they show their titles alone.
int record_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    switch (item) {
    case 0:
        choice(s, "record_fmt_item", s.shown_value(0, d.record_format), value, size);
        return 0;
    case 1: {
        std::string name = "--";
        // During the edit the value is a position in the task list, not a storage id, so it is
        // looked up differently from the stored choice. An index outside the list leaves "--".
        if (s.editing && s.selected_item == 1) {
            if (s.edit.value >= 0 && size_t(s.edit.value) < d.tasks.size())
                name = storage_label(d.tasks[size_t(s.edit.value)].storage_name);
        } else {
            // The stored choice is an id, so the tasks are searched for the one whose
            // storage_index equals it.
            for (const MenuTask &t : d.tasks)
                if (t.storage_index == d.storage_id) {
                    name = storage_label(t.storage_name);
                    break;
                }
        }
        put(value, size, name);
        return 0;
    }
    case 2:
        word(s, s.shown_value(2, d.loop_mode) ? "enable" : "disable", value, size);
        return 0;
    case 3:
        choice(s, "limit_item", s.shown_value(3, d.limit_type), value, size);
        return 0;
    default:
        return item >= 4 && item <= 7 ? 0 : -1;
    }
}

int stream_value(Oed130Server &s, int item, char *label, size_t label_size, char *value, size_t size) {
    const MenuData &d = s.data;
    if (item == 0) {
        // menu_text_at leaves the buffer alone when the entry is missing, so the old title is
        // removed first.
        label[0] = '\0';
        s.menu_text_at("stream_menu", 0, label, label_size);
        // The edit value runs opposite to the stored flag: edit value 0 stands for start, while
        // publish_all is non-zero when publishing.
        const bool start = s.editing && s.selected_item == 0 ? s.edit.value == 0 : d.publish_all != 0;
        word(s, start ? "start" : "stop", value, size);
        return 0;
    }
    if (item < 1 || size_t(item) > d.streams.size())
        return -1;
    // Row 0 is the switch for all streams, so row 1 is streams[0]. The range check above relies on
    // this shift too.
    const MenuStream &st = d.streams[size_t(item - 1)];
    put(label, label_size, st.name);
    word(s, s.shown_value(item, st.on) ? "enable" : "disable", value, size);
    return 0;
}

int encode_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    const Oed130DataManager &dm = s.data_manager;
    // Resolutions and frame rates are looked up by channel: 1 for channel 1, and 0 for any other
    // value.
    const int sub = d.venc_channel == 1 ? 1 : 0;
    char text[96] = {};
    switch (item) {
    case 0:
        choice(s, "stream_select_item", s.shown_value(0, d.venc_channel), value, size);
        return 0;
    case 1: {
        // A negative bitrate marks a missing entry and shows as 100% or 0M. In M the division
        // drops the fraction: 2500000 shows as "2M".
        const long long b = dm.bitrate_at(s.shown_value(1, d.bitrate_index));
        if (dm.is_ndi_mode())
            std::snprintf(text, sizeof text, "%lld%%", b < 0 ? 100LL : b);
        else
            std::snprintf(text, sizeof text, "%lldM", b < 0 ? 0LL : b / 1000000);
        break;
    }
    case 2:
        choice(s, "en_bitmode_item", s.shown_value(2, d.ratecontrol), value, size);
        return 0;
    case 3:
        choice(s, "en_codec_item", s.shown_value(3, d.codec), value, size);
        return 0;
    case 4:
        choice(s, "en_profile_item", s.shown_value(4, d.profile), value, size);
        return 0;
    case 5: {
        // The shorter side names the format: 1920x1080 gives "1080p", and 1080x1920 gives "1080p
        // V" for upright video. A zero side means no usable entry and shows dashes.
        const auto wh = dm.resolution_at(sub, s.shown_value(5, d.resolution_index));
        const char letter = d.interlaced ? 'i' : 'p';
        if (wh.first == 0 || wh.second == 0)
            std::snprintf(text, sizeof text, "---");
        else if (wh.first < wh.second)
            std::snprintf(text, sizeof text, "%d%c V", wh.first, letter);
        else
            std::snprintf(text, sizeof text, "%d%c", wh.second, letter);
        break;
    }
    case 6:
        std::snprintf(text, sizeof text, "%d", dm.fps_at(sub, s.shown_value(6, d.framerate_index)));
        break;
    case 7:
        std::snprintf(text, sizeof text, "%d", dm.gop_at(s.shown_value(7, d.gop_index)));
        break;
    default:
        return -1;
    }
    put(value, size, text);
    return 0;
}

int decode_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    switch (item) {
    case 0:
        s.on_off_text(s.shown_value(0, d.play_switch), value, size);
        return 0;
    case 1:
        s.on_off_text(s.shown_value(1, d.srt_server_switch), value, size);
        return 0;
    case 2:
        // While this row is edited, edit.value is a position in source_types and is checked before
        // indexing; otherwise the stored type is named directly.
        if (s.editing && s.selected_item == 2)
            put(value, size,
                source_name(s.edit.value >= 0 && s.edit.value < 8 ? d.source_types[s.edit.value] : 0));
        else
            put(value, size, source_name(d.source_type));
        return 0;
    default:
        return item >= 3 && item <= 7 ? 0 : -1;
    }
}

int audio_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    char text[96] = {};
    // In decoder mode only row 0 carries a value, the output volume; the other rows are accepted
    // and stay empty.
    if (d.decoder_mode) {
        if (item == 0) {
            std::snprintf(text, sizeof text, "%d", std::clamp(s.shown_value(0, d.ao_volume), 0, 100));
            put(value, size, text);
        }
        return item >= 0 && item <= 7 ? 0 : -1;
    }
    // Keeps an index inside the named text list. The upper bound is at least 0, because std::clamp
    // needs its limits in order even when the list is missing.
    auto clamped = [&](const char *key, int v) { return std::clamp(v, 0, std::max(0, s.item_count(key) - 1)); };
    switch (item) {
    case 0:
        // The source types are not in list order: type 2 is entry 0, type 3 is entry 2 and every
        // other type is entry 1.
        choice(s, "ai_source_item", s.shown_value(0, d.ai_type == 2 ? 0 : d.ai_type == 3 ? 2 : 1), value, size);
        return 0;
    case 1:
        // With source type 2 the volume row is left without a value.
        if (d.ai_type != 2) {
            std::snprintf(text, sizeof text, "%d", std::clamp(s.shown_value(1, d.volume), 0, 100));
            put(value, size, text);
        }
        return 0;
    case 2:
        choice(s, "audio_bitrate_item", clamped("audio_bitrate_item", s.shown_value(2, d.audio_bitrate)), value, size);
        return 0;
    case 3:
        // Source type 2 shows the rate measured on the input instead of the configured one: 48000
        // gives "48K", 44100 gives "44.1K", and no rate gives "--".
        if (d.ai_type == 2) {
            PanelInfo info{};
            if (menu_framework)
                menu_framework->get_panel_info(&info);
            const int hz = info.input.audio_rate;
            if (hz <= 0)
                std::snprintf(text, sizeof text, "--");
            else if (hz % 1000 == 0)
                std::snprintf(text, sizeof text, "%dK", hz / 1000);
            else
                std::snprintf(text, sizeof text, "%.1fK", hz / 1000.0);
            put(value, size, text);
        } else {
            choice(s, "sampling_item", clamped("sampling_item", s.shown_value(3, d.sample_rate_index)), value, size);
        }
        return 0;
    case 4:
        s.on_off_text(s.shown_value(4, d.audio_switch), value, size);
        return 0;
    default:
        return item >= 5 && item <= 7 ? 0 : -1;
    }
}

// Returns the caller's placeholder unless an input is present. The input's "Not Support" is
// exchanged for the language text when there is one.
std::string input_format_text(Oed130Server &s, const char *none) {
    PanelInfo info{};
    if (menu_framework)
        menu_framework->get_panel_info(&info);
    if (info.input.present != 1)
        return none;
    std::string text(info.input.format, strnlen(info.input.format, sizeof info.input.format));
    const std::string ns = s.text_of("not_support");
    return text == "Not Support" && !ns.empty() ? ns : text;
}

int video_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    switch (item) {
    case 0:
        s.on_off_text(s.shown_value(0, d.loop_out_switch), value, size);
        return 0;
    case 1:
        // With loop-out on, the output follows the input, so the input's format is shown in place
        // of the configured output format.
        put(value, size,
            d.loop_out_switch == 1 ? input_format_text(s, "--")
                                   : s.data_manager.output_format_name_at(s.shown_value(1, d.output_format_index)));
        return 0;
    case 2:
        // The row is blank for an encoder with loop-out on, where video_menu_count also drops the
        // last row. The stored switch is inverted for display: output_audio_switch 0 shows as on.
        if (!(d.decoder_mode == 0 && d.loop_out_switch == 1))
            s.on_off_text(s.shown_value(2, d.output_audio_switch == 0 ? 1 : 0), value, size);
        return 0;
    default:
        return -1;
    }
}

int overlay_value(Oed130Server &s, int item, char *label, size_t label_size, char *value, size_t size) {
    const MenuData &d = s.data;
    // Without overlays the page still has one placeholder row, matching overlay_rows, which
    // returns at least 1.
    if (d.overlays.empty()) {
        if (item != 0)
            return -1;
        put(label, label_size, "---");
        s.on_off_text(0, value, size);
        return 0;
    }
    if (item < 0 || size_t(item) >= d.overlays.size())
        return -1;
    const MenuOverlay &o = d.overlays[size_t(item)];
    char name[96];
    // The fallback name counts from 0, so the first unnamed overlay is "OSD-0".
    if (o.name.empty())
        std::snprintf(name, sizeof name, "OSD-%d", item);
    else
        put(name, sizeof name, o.name);
    put(label, label_size, name);
    const int on = s.shown_value(item, o.on);
    word(s, on ? "enable" : "disable", value, size, on ? "ENABLE" : "DISABLE");
    return 0;
}

int net_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    const MenuData &d = s.data;
    const int flags[3] = {d.dhcp_switch, d.ap_switch, d.wifi_switch};
    // The first three rows are switches in the order of flags; rows 3 to 7 show only their titles.
    if (item >= 0 && item < 3)
        s.on_off_text(s.shown_value(item, flags[item]), value, size);
    return item >= 0 && item <= 7 ? 0 : -1;
}

int system_value(Oed130Server &s, int item, char *label, size_t label_size, char *value, size_t size) {
    const MenuData &d = s.data;
    // The drawn row and the menu item can differ by product. The title and the case use the mapped
    // item m, while shown_value gets the row, because an edit belongs to the selected row.
    const int m = s.map_system_item(item);
    // The list drew the title at the row's index, which is the wrong one after mapping, so it is
    // replaced by the title of m.
    label[0] = '\0';
    s.menu_text_at("system_menu", m, label, label_size);
    char text[96] = {};
    switch (m) {
    case 0:
        put(value, size, s.text_of("language_item"));
        return 0;
    case 1:
        choice(s, "mode_item", s.shown_value(item, d.decoder_mode), value, size);
        return 0;
    case 2:
        choice(s, "tally_item", s.shown_value(item, d.tally_mode), value, size);
        return 0;
    case 3:
        // The stored brightness is shown 10 higher: the start value 81 appears as 91, and 90, the
        // most oed130_set_brightness accepts, as 100.
        std::snprintf(text, sizeof text, "%d", std::clamp(s.shown_value(item, d.lcd_bright + 10), 0, 100));
        put(value, size, text);
        return 0;
    case 4:
        choice(s, "sys_statuspage_item", s.shown_value(item, d.status_rotate), value, size);
        return 0;
    case 7:
        put(value, size, s.text_of("version_item"));
        return 0;
    default:
        return m >= 0 && m <= 7 ? 0 : -1;
    }
}

int version_value(Oed130Server &s, int item, char *, size_t, char *value, size_t size) {
    if (item == 0)
        put(value, size, s.data.hw_version_text);
    else if (item == 1)
        put(value, size, s.data.fw_version_text);
    else
        return -1;
    return 0;
}

// The list of a settings page (a page with an edit mode).
bool list_page_of(Oed130Server &s, ListPage &p) {
    // The edit_range pointer tells settings pages from the others. A page without one leaves p
    // untouched and returns false, so such pages build their own ListPage.
    const MenuPage &m = oed130_page(s.page);
    if (!m.edit_range)
        return false;
    // A count of 0 means that the drawing code takes the number of titles instead.
    p = ListPage{s.page, m.rows_key, m.row_count ? m.row_count(s) : 0, s.list_label_x, s.value_right_margin,
                 m.value_text};
    return true;
}

} // namespace

void EditRange::step(int delta) {
    // An empty range leaves the value as it is, which also keeps the modulo below from dividing by
    // zero.
    if (max - min < 0)
        return;
    if (wrap) {
        const int span = max - min + 1;
        // The remainder is negative when stepping below min, so span is added and the modulo taken
        // again. In the range 0 to 3, value 0 with delta -1 gives -1, then 3.
        value = min + (((value - min + delta) % span) + span) % span;
    } else {
        // Without wrapping the value stops at the ends: 98 with delta 5 in the range 0 to 100
        // becomes 100.
        value = std::clamp(value + delta, min, max);
    }
}

Oed130Server::Oed130Server() {
    // -1 means no note. Zero would be a valid result and would be looked up in the result list.
    data.record_note = -1;
    data.stream_note = -1;
    data.status_rotate = 1;
    data.lcd_bright = 81;
}

// The refresh thread uses this object, so it has to be joined before the members go.
Oed130Server::~Oed130Server() { stop(); }

Oed130Server &oed130_server() {
    // Built at the first call and shared by all later ones; C++ makes this first construction
    // happen once even with several threads.
    static Oed130Server server;
    return server;
}

void oed130_set_product_config(ProductConfig *config) {
    // A null pointer is ignored and the earlier setting stays in force.
    if (config)
        menu_config = config;
}

void oed130_set_framework(Framework *fw) {
    if (fw)
        menu_framework = fw;
}

Framework *oed130_framework() { return menu_framework; }
ProductConfig *oed130_product_config() { return menu_config; }

std::string Oed130Server::text_of(const char *key) const {
    auto at = menu_text.find(key);
    return at != menu_text.end() && at->is_string() ? at->get<std::string>() : std::string();
}

// A missing or non-array entry counts as 0, which callers take as a sign to use their built-in row
// counts.
int Oed130Server::item_count(const char *key) const {
    auto at = menu_text.find(key);
    return at != menu_text.end() && at->is_array() ? int(at->size()) : 0;
}

int Oed130Server::menu_text_at(const char *key, int index, char *buffer, size_t size) const {
    auto at = menu_text.find(key);
    // Returns 0 without touching the buffer when there is no such entry, so the caller's earlier
    // text stays. An entry that is not a string counts as found and writes an empty text.
    if (at == menu_text.end() || !at->is_array() || index < 0 || size_t(index) >= at->size())
        return 0;
    const Json &e = (*at)[size_t(index)];
    put(buffer, size, e.is_string() ? e.get<std::string>() : std::string());
    return 1;
}

// Any non-zero flag means on. Unlike word, it has English texts of its own to use when the
// language file lacks them.
void Oed130Server::on_off_text(int flag, char *buffer, size_t size) const {
    auto opts = menu_text.find("options");
    const char *word = flag ? "on" : "off";
    if (opts != menu_text.end() && opts->is_object() && opts->contains(word) && (*opts)[word].is_string())
        put(buffer, size, (*opts)[word].get<std::string>());
    else
        put(buffer, size, flag ? "On" : "Off");
}

// Draws the four visible rows of a list, starting at first_item. Titles come first, then the
// page's value_text may replace the label and fill the value. Its result is not looked at, so a
// refused row simply keeps what it has.
int Oed130Server::draw_list_page(const ListPage *p) {
    if (!p)
        return -1;
    std::string titles[32];
    int title_count = 0;
    auto at = menu_text.find(p->items_key);
    if (at != menu_text.end() && at->is_array())
        for (const Json &e : *at) {
            if (title_count == 32)
                break;
            char slot[96] = {};
            put(slot, sizeof slot, e.is_string() ? e.get<std::string>() : std::string());
            titles[title_count++] = slot;
        }
    // A page's own count may exceed the titles; the extra rows then start with an empty label that
    // value_text can fill.
    const int count = p->count > 0 ? p->count : title_count;
    // The window must lie inside the list: 8 rows allow first_item 0 to 4, and 4 rows or fewer
    // allow only 0. Outside that nothing is drawn.
    if (first_item < 0 || first_item > std::max(count - 4, 0))
        return -1;
    char labels[4][96], values[4][96];
    const char *lp[4], *vp[4];
    for (int row = 0; row < 4; ++row) {
        const int item = first_item + row;
        labels[row][0] = values[row][0] = '\0';
        if (item < count) {
            if (item < title_count)
                put(labels[row], sizeof labels[row], titles[item]);
            if (p->value_text)
                p->value_text(*this, item, labels[row], sizeof labels[row], values[row], sizeof values[row]);
        }
        lp[row] = labels[row];
        vp[row] = values[row];
    }
    // Rows past the end of the list are passed as empty texts, so all four rows of the screen are
    // handled.
    draw_rows(lp, vp, p->label_x, p->value_margin, 0);
    draw_cursor(0);
    return 0;
}

void Oed130Server::draw_cursor(int previous_row) {
    const MenuPage &p = oed130_page(page);
    if (!p.cursor_x)
        return;
    // The column is read through the table's member pointer at each draw, so a changed
    // main_cursor_x takes effect without touching the table.
    const int x = this->*p.cursor_x;
    // The old mark is blanked before the new one is drawn. In the other order, a call with both
    // rows equal would wipe the mark.
    draw_mark(x, previous_row, " ");
    draw_mark(x, cursor_row, editing ? ">" : p.cursor);
}

void Oed130Server::draw_lock_mark() {
    // Column 120 leaves exactly the last 8 of the 128 columns. An unlocked panel gets a blank
    // there, which removes an earlier icon.
    if (locked)
        draw_icon(120, 0, kLockIcon);
    else
        draw_mark(120, 0, " ");
}

// Switches to the message page for about a second. The text is first tried as a language key and
// otherwise shown as it stands; null or empty text becomes "Failed". The refresh thread ends the
// message through return_from_message.
void Oed130Server::show_message(const char *text) {
    std::string msg;
    if (text) {
        auto at = menu_text.find(text);
        msg = at != menu_text.end() && at->is_string() ? at->get<std::string>() : std::string(text);
    }
    if (msg.empty())
        msg = "Failed";
    message_line_count = 0;
    for (std::string &l : message_lines)
        l.clear();
    message_active = 1;
    message_deadline = board_clock_ms() + kMessageMs;
    // Taken before the page and selection are reset below, since this is the state
    // return_from_message goes back to.
    message_return = {page, first_item, cursor_row, selected_item};
    std::vector<std::string> lines;
    wrap_text(msg, 0, 0, 4, lines);
    for (const std::string &l : lines) {
        if (message_line_count == 4)
            break;
        char slot[96];
        // Each line is cut to 95 bytes at a character boundary before it is kept for redrawing.
        put(slot, sizeof slot, l);
        message_lines[message_line_count++] = slot;
    }
    page = 14;
    editing = 0;
    first_item = cursor_row = selected_item = 0;
    draw_message_page();
}

void Oed130Server::draw_message_page() {
    // Another page may have replaced the message by now, and its screen must not be cleared.
    if (page != 14)
        return;
    clear_screen(0);
    for (int row = 0; row < 4; ++row)
        draw_text_row(row, row < message_line_count ? message_lines[row].c_str() : "", "", 0, 0, 0);
}

int Oed130Server::return_from_message() {
    message_active = 0;
    // A negative field means nothing was saved for it, so the current value stays.
    if (message_return.page >= 0)
        page = message_return.page;
    if (message_return.first_item >= 0)
        first_item = message_return.first_item;
    if (message_return.cursor_row >= 0)
        cursor_row = message_return.cursor_row;
    if (message_return.selected_item >= 0)
        selected_item = message_return.selected_item;
    return draw_current_page();
}

int Oed130Server::apply_language(int index) {
    // The refresh pass compares the wanted language each time, so an unchanged index must not send
    // the user back to the status page.
    if (index == language_index)
        return 0;
    language_index = index;
    // Index 1 and any unknown index select English.
    const char *section = index == 0 ? "Chinese" : index == 2 ? "Portuguese" : index == 3 ? "French" : "English";
    // A section missing from the file leaves the texts of the former language in use, though the
    // index still changes and the attempt is not repeated.
    if (language_doc.contains(section) && language_doc[section].is_object()) {
        menu_text = language_doc[section];
        // The working arrays follow the mode as they did before.
        const int mode = menu_mode;
        // The new section has only its own variants, so the mode's arrays must be copied again.
        // With the old mode still set, apply_menu_mode would see no change and return at once.
        menu_mode = -1;
        apply_menu_mode(mode);
    }
    main_label_x = index == 0 ? main_label_x_cjk : main_label_x_latin;
    // The mark sits in the 8 columns left of the labels, so it moves along with them.
    main_cursor_x = uint8_t(main_label_x - 8);
    return go_status_page();
}

// Copies the texts of the work mode over the names the pages read: in encoder mode
// "main_menu_encode" goes to "main_menu" and "status_encode" to "status_menu". A variant that is
// missing leaves the present array in place. A real change ends on the status page.
int Oed130Server::apply_menu_mode(int decoder) {
    if (decoder == menu_mode)
        return 0;
    menu_mode = decoder;
    const char *suffix = decoder ? "_decode" : "_encode";
    static const std::pair<const char *, const char *> kVariants[] = {
        {"main_menu", "main_menu"}, {"status", "status_menu"}, {"audio_menu", "audio_menu"}, {"video_menu", "video_menu"}};
    for (const auto &v : kVariants) {
        const std::string from = std::string(v.first) + suffix;
        if (menu_text.contains(from))
            menu_text[v.second] = menu_text[from];
    }
    return go_status_page();
}

int Oed130Server::show_status_page() {
    // Later calls may come when another page is open; the check keeps the status rows from being
    // drawn over it.
    if (page != 0)
        return -1;
    const char *variant = menu_mode ? "status_decode" : "status_encode";
    if (menu_text.contains(variant))
        menu_text["status_menu"] = menu_text[variant];
    // Its eight items are the values' own: without titles they still show.
    const MenuPage &m = oed130_page(0);
    // The count comes from the table and is not taken from the titles, so all eight values stay
    // reachable when the language file is missing.
    const ListPage p{0, m.rows_key, m.row_count(*this), 0, 8, m.value_text};
    draw_list_page(&p);
    // Drawn after the rows, because the icon shares the first row with the list.
    draw_lock_mark();
    return 0;
}

int Oed130Server::show_main_menu() {
    if (page != 1)
        return -1;
    // The mode's titles are copied again before drawing, so the row count taken just below fits
    // the mode.
    const char *variant = menu_mode ? "main_menu_decode" : "main_menu_encode";
    if (menu_text.contains(variant))
        menu_text["main_menu"] = menu_text[variant];
    const MenuPage &m = oed130_page(1);
    const ListPage p{1, m.rows_key, m.row_count(*this), main_label_x, info_label_x, m.value_text};
    return draw_list_page(&p);
}

int Oed130Server::go_status_page() {
    // Every position is cleared together, since first_item, cursor_row and selected_item must
    // agree. An edit in progress is dropped.
    page = first_item = cursor_row = selected_item = 0;
    editing = 0;
    return show_status_page();
}

int Oed130Server::video_menu_count() const {
    const int n = item_count("video_menu");
    if (n <= 0)
        return menu_mode ? 2 : 3;
    // An encoder with loop-out on has one row fewer. Since rows are counted from the top, it is
    // the last title that goes.
    return !menu_mode && data.loop_out_switch == 1 ? n - 1 : n;
}

int Oed130Server::system_menu_count() const {
    int n = item_count("system_menu");
    if (n <= 0)
        n = 8;
    const int pid = menu_framework ? menu_framework->get_product_id() : 0;
    // Product 25 has one item fewer. Lists of one or two titles keep their count, because the item
    // left out by map_system_item is the third.
    return pid == 25 && n != 1 && n != 2 ? n - 1 : n;
}

int Oed130Server::map_system_item(int item) const {
    const int pid = menu_framework ? menu_framework->get_product_id() : 0;
    // Rows 0 and 1 stay, and later rows skip item 2: on product 25 row 2 is item 3, and row 6 is
    // item 7.
    return pid == 25 && item > 1 ? item + 1 : item;
}

// Redraws one row of a settings page without touching the rest. Gives -1 for a page that is not a
// settings page, -2 for a row outside the list, and 0 when drawn or scrolled out of view.
int Oed130Server::draw_list_item(int index) {
    ListPage p;
    if (!list_page_of(*this, p))
        return -1;
    const int count = p.count > 0 ? p.count : item_count(p.items_key);
    if (index < 0 || index >= count)
        return -2;
    const int row = index - first_item;
    if (row < 0 || row > 3)
        return 0;
    char label[96] = {}, value[96] = {};
    menu_text_at(p.items_key, index, label, sizeof label);
    if (p.value_text)
        p.value_text(*this, index, label, sizeof label, value, sizeof value);
    draw_text_row(row, label, value, p.label_x, p.value_margin, 0);
    draw_cursor(0);
    return 0;
}

int Oed130Server::draw_current_page() {
    const MenuPage &p = oed130_page(page);
    // A page without a draw function, such as the confirm page, is left as it is on the screen.
    return p.draw ? p.draw(*this) : 0;
}

int Oed130Server::page_item_count(int key) const {
    const MenuPage &p = oed130_page(page);
    // A page without a selection gives 0, which makes select_previous and select_next return -1
    // without drawing.
    return p.select_count ? p.select_count(*this, key) : 0;
}

int Oed130Server::open_main_item() {
    // Saved before the page changes, so that key 106 on the settings page comes back to the same
    // main menu row.
    main_return = {page, first_item, cursor_row, selected_item};
    auto at = menu_text.find("main_menu");
    if (at == menu_text.end() || !at->is_array() || selected_item < 0 || size_t(selected_item) >= at->size())
        return 0;
    // Page ids by main menu row. In encoder mode row 0 opens page 3 and row 1 page 2; in decoder
    // mode the unused rows 5 to 7 lead back to page 1.
    static const int kEncoder[8] = {3, 2, 4, 6, 7, 8, 9, 10};
    static const int kDecoder[8] = {5, 6, 7, 9, 10, 1, 1, 1};
    page = selected_item < 8 ? (menu_mode ? kDecoder : kEncoder)[selected_item] : 1;
    // The new page starts at its top, as the old position need not exist in its list.
    first_item = cursor_row = selected_item = 0;
    return draw_current_page();
}

int Oed130Server::main_menu_count(int key) const {
    const int n = item_count("main_menu");
    if (n > 0)
        return n;
    // Without titles, moving up assumes the built-in number of rows, while moving down counts the
    // mode's own array.
    if (key == 105)
        return menu_mode ? 5 : 8;
    return item_count(menu_mode ? "main_menu_decode" : "main_menu_encode");
}

// Moves the selection up one row, redrawing the page only when the window has to scroll. All
// branches keep selected_item equal to first_item + cursor_row.
int Oed130Server::select_previous(int count) {
    if (count <= 0)
        return -1;
    if (selected_item <= 0) {
        // From the first row it wraps to the last: with 6 rows the selection becomes 5, the window
        // starts at 2 and the mark is on row 3.
        selected_item = count - 1;
        first_item = std::max(0, count - 4);
        cursor_row = selected_item - first_item;
        return draw_current_page();
    }
    const int n = selected_item - 1;
    // The selection was on the top visible row, so the list scrolls by one and the mark stays at
    // the top.
    if (first_item > n) {
        first_item = selected_item = n;
        cursor_row = 0;
        return draw_current_page();
    }
    if (cursor_row > 0) {
        // The row before the move is kept, because draw_cursor needs it to blank the old mark.
        const int old = cursor_row--;
        --selected_item;
        draw_cursor(old);
        return 0;
    }
    // Reached when the mark was on row 0 although the window already holds n; putting n at the top
    // makes the three positions agree again.
    first_item = selected_item = n;
    cursor_row = 0;
    return draw_current_page();
}

// The counterpart of select_previous: from the last row it wraps to the first, and it scrolls only
// when the next row is below the window.
int Oed130Server::select_next(int count) {
    if (count <= 0)
        return -1;
    if (selected_item >= count - 1) {
        first_item = cursor_row = selected_item = 0;
        return draw_current_page();
    }
    const int n = selected_item + 1;
    // The next row is still among the four visible ones, so moving the mark is enough.
    if (n <= std::min(first_item + 3, count - 1)) {
        const int old = cursor_row++;
        selected_item = n;
        draw_cursor(old);
        return 0;
    }
    // Scrolls just far enough for n to be the bottom row. With 8 rows, going from 3 to 4 gives
    // first_item 1 and cursor_row 3. The upper limit keeps the window from running past the end.
    first_item = std::max(0, std::min(n - 3, std::max(0, count - 4)));
    const int visible = std::min(4, count - first_item);
    cursor_row = std::max(0, std::min(n - first_item, visible - 1));
    selected_item = n;
    return draw_current_page();
}

// Expects the mutex to be held. Keys 108, 303 and 305 are handled before the page table, so they
// work from any page; the rest count only when the page lists them.
int Oed130Server::handle_key(int key) {
    // A locked or busy panel takes only the lock key of the status page.
    if ((locked || busy) && key != 308)
        return 0;
    switch (key) {
    case 108:
        return confirm_current_page();
    case 303:
        return toggle_publish_all();
    case 305:
        return toggle_record();
    default:
        break;
    }
    const MenuPage &p = oed130_page(page);
    for (const MenuKey *k = p.keys; k && k->key; ++k) {
        if (k->key != key)
            continue;
        // During an edit these two keys change the value; letting them through would move the
        // selection away from the row being edited.
        if ((key == 103 || key == 105) && editing)
            return step_edit(key);
        return k->run(*this, key);
    }
    return 0;
}

// Reads the current state into data and redraws the status page if it is open. The system part
// comes first because it supplies the mode and language that decide the texts and which of the
// other views are read.
void Oed130Server::refresh_pass() {
    Oed130DataManager *dm = &data_manager;
    system_view(dm, data, menu_framework, menu_config);
    // This goes to the status page, so a mode change seen here closes whatever page was open.
    if (data.decoder_mode != menu_mode)
        apply_menu_mode(data.decoder_mode);
    if (data.language_wanted != language_index)
        apply_language(data.language_wanted);
    if (menu_mode) {
        streamplay_view(dm, data, menu_framework, menu_config);
    } else {
        encode_view(dm, data, menu_framework, menu_config);
        publish_view(dm, data, menu_framework, menu_config);
        // A failure here is logged and the pass goes on with the data already held.
        if (storage_view(dm, data, menu_framework, menu_config) < 0)
            LOGE("get_storage_info failed, ret = %d\n", -1);
        const int rc = record_info_view(dm, data, menu_framework, menu_config);
        // The result -2 is passed over without a log line; other negative results are reported.
        if (rc < 0 && rc != -2)
            LOGE("record_info_view failed, ret = %d\n", rc);
    }
    network_view(dm, data, menu_framework, menu_config);
    audio_view(dm, data, menu_framework, menu_config);
    video_output_view(dm, data, menu_framework, menu_config);
    // Other pages are not redrawn by the timer; they change through keys.
    if (page != 0)
        return;
    // No rotation in decoder mode or when it is switched off, so the half chosen by the keys
    // stays.
    if (menu_mode == 1 || data.status_rotate == 0) {
        show_status_page();
        return;
    }
    const int64_t now = oed130_seconds_now();
    // While a note is fresh, the second half is held on screen, since row 5 there shows the
    // result. Once it is older than four seconds it is cleared, and the half kept for that kind of
    // note flips between 0 and 4.
    auto note_half = [&](int &note, int &time, int &half) {
        if (now - time > kNoteSeconds) {
            time = 0;
            note = -1;
            half = half == 0 ? 4 : 0;
            first_item = half;
        } else {
            first_item = 4;
        }
    };
    if (data.record_note >= 0)
        note_half(data.record_note, data.record_note_time, record_half);
    else if (data.stream_note >= 0)
        note_half(data.stream_note, data.stream_note_time, stream_half);
    else
        first_item = rotate_half = rotate_half == 0 ? 4 : 0;
    show_status_page();
}

// Body of the refresh thread. It ends messages that are due and runs a refresh pass every two
// seconds, the first one at once because of the flag.
void Oed130Server::refresh_loop() {
    int64_t last = 0;
    bool first = true;
    while (running) {
        {
            // Held for one round only. The sleep below is outside this block, so key handling gets
            // its turn between rounds.
            std::lock_guard<std::recursive_mutex> lk(mutex);
            const int64_t now = board_clock_ms();
            // Checked on each tick and before the refresh, so a pass that falls due in the same
            // round already sees the restored page.
            if (message_active && now >= message_deadline)
                return_from_message();
            if (first || now - last >= kRefreshMs) {
                first = false;
                refresh_pass();
                last = now;
            }
        }
        board_sleep_ms(kTickMs);
    }
    // Done by the thread itself after its last round, so no later round can draw over the blank
    // screen.
    clear_screen(0);
}

// Starts the panel, loads the texts, draws the first status page and starts the refresh thread.
// Gives -1 when already running, when the config or framework has not been set, or when the panel
// or the thread cannot be started.
int Oed130Server::init() {
    if (running || !menu_config || !menu_framework)
        return -1;
    if (!is_ready() && Oed130Ui::init() != 0) {
        LOGE("oed130_ui init failed\n");
        return -1;
    }
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        language_path = kLanguagePath;
        language_doc = read_language(fs_path(language_path));
        // English is the base until apply_language picks another section; without it the texts are
        // an empty object and the pages use their fallbacks.
        menu_text = language_doc.contains("English") && language_doc["English"].is_object() ? language_doc["English"]
                                                                                           : Json::object();
        if (language_doc.contains("English"))
            main_label_x = main_label_x_latin;
        // Read before the two calls below, which take the mode and the wanted language from data.
        system_view(&data_manager, data, menu_framework, menu_config);
        // Both draw the status page when they change something.
        // The working arrays take the mode's variants at the start.
        menu_mode = -1;
        apply_menu_mode(data.decoder_mode);
        apply_language(data.language_wanted);
        // Set before the thread exists, because refresh_loop tests it first and would otherwise
        // end at once.
        running = 1;
    }
    set_contrast(data.lcd_bright);
    try {
        thread = std::thread([this] { refresh_loop(); });
    } catch (const std::system_error &e) {
        LOGE("pthread_create fail! ret:%d\n", e.code().value());
        // Without a thread the server is not running; clearing the flag lets a later init try
        // again.
        running = 0;
        return -1;
    }
    return 0;
}

void Oed130Server::stop() {
    // The join comes before the lock: the thread needs the mutex to finish its round, so a caller
    // must not hold it here. The exchange lets only one caller do the join.
    if (running.exchange(0) && thread.joinable())
        thread.join();
    {
        std::lock_guard<std::recursive_mutex> lk(mutex);
        language_path.clear();
        message_active = 0;
        page = first_item = cursor_row = selected_item = 0;
        editing = locked = busy = 0;
    }
    // The panel is released after the thread has ended, so its final clear still reaches the
    // device.
    Oed130Ui::release();
}

int oed130_server_start(Framework &fw) {
    // Both pointers must be in place before init, which refuses to start without them.
    oed130_set_product_config(&product_config());
    oed130_set_framework(&fw);
    return oed130_server().init();
}

int oed130_server_stop() {
    oed130_server().stop();
    return 0;
}

int oed130_set_brightness(int level) {
    // The limit of 90 matches the brightness row, which shows the level plus 10 and so ends at
    // 100.
    oed130_server().set_contrast(std::clamp(level, 0, 90));
    return 0;
}

int oed130_handle_key(int key) {
    Oed130Server &s = oed130_server();
    std::unique_lock<std::recursive_mutex> lk(s.mutex);
    // An action lets go of the lock around its requests.
    s.key_lock = &lk;
    const int rc = s.handle_key(key);
    s.key_lock = nullptr;
    return rc;
}

// ---- the page table ----------------------------------------------------------

// The rows' entries (named apart: the library builds its files as one).
namespace menu_table {

using S = Oed130Server;

// The keys.
int flip_status_half(S &s, int) {
    // A still status page shows its halves in turn by the keys.
    if (s.data.status_rotate != 0)
        return 0;
    // Either key has the same effect, as there are only two halves, starting at rows 0 and 4.
    s.first_item = s.first_item == 0 ? 4 : 0;
    return s.show_status_page();
}
int select_row(S &s, int key) {
    // 105 moves up and 103 moves down; the key is also passed to the count, because the main
    // menu's count can depend on it.
    return key == 105 ? s.select_previous(s.page_item_count(105)) : s.select_next(s.page_item_count(103));
}
// Puts back all four positions of a saved state together and then draws, so the mark and window
// fit the page again.
int restore(S &s, const PageState &to) {
    s.page = to.page;
    s.first_item = to.first_item;
    s.cursor_row = to.cursor_row;
    s.selected_item = to.selected_item;
    return s.draw_current_page();
}
// While a row is edited, the key goes to go_back instead of leaving the page.
int back_to_main(S &s, int) { return s.editing ? s.go_back() : restore(s, s.main_return); }
int back_to_confirm(S &s, int) { return restore(s, s.confirm_return); }
int go_home(S &s, int) { return s.go_status_page(); }
int toggle_lock(S &s, int) {
    // Only the flag changes here; the icon follows when the status page is next drawn.
    s.locked = s.locked ? 0 : 1;
    return 0;
}
int choose(S &s, int key) { return s.choose_answer(key); }

// The empty last entry has key 0, which ends the search in handle_key, so each of these lists must
// keep it. Key 308 is listed here alone, which limits locking to the status page.
const MenuKey kStatusKeys[] = {{103, flip_status_half}, {105, flip_status_half}, {308, toggle_lock}, {}};
const MenuKey kMainKeys[] = {{103, select_row}, {105, select_row}, {106, go_home}, {306, go_home}, {}};
const MenuKey kSettingsKeys[] = {{103, select_row}, {105, select_row}, {106, back_to_main}, {306, go_home}, {}};
const MenuKey kVersionKeys[] = {{106, back_to_confirm}, {306, go_home}, {}};
const MenuKey kFormatKeys[] = {{103, select_row}, {105, select_row}, {106, back_to_confirm}, {306, go_home}, {}};
const MenuKey kConfirmKeys[] = {{103, choose}, {105, choose}, {106, back_to_confirm}, {306, go_home}, {}};
// The message page takes no page keys; it closes by its deadline.
const MenuKey kMessageKeys[] = {{}};

// The lists' rows.
int eight(const S &) { return 8; }
int main_rows(const S &s) { return s.item_count("main_menu"); }
// One more than the streams, for the switch of all streams in row 0.
int stream_rows(const S &s) { return s.data.stream_count + 1; }
int video_rows(const S &s) { return s.video_menu_count(); }
// At least one row, for the placeholder that overlay_value shows when there are no overlays.
int overlay_rows(const S &s) { return std::max(s.data.overlay_count, 1); }
int system_rows(const S &s) { return s.system_menu_count(); }

// The rows the selection moves over.
int main_select(const S &s, int key) { return s.main_menu_count(key); }
// The page draws eight rows, but the selection covers only as many as have titles.
int record_select(const S &s, int) { return s.item_count("record_menu"); }
int stream_select(const S &s, int) { return stream_rows(s); }
int encode_select(const S &s, int) { return s.item_count("encode_menu"); }
int decode_select(const S &s, int) { return s.item_count("decode_menu"); }
int audio_select(const S &s, int) { return s.item_count("audio_menu"); }
int video_select(const S &s, int) { return video_rows(s); }
int overlay_select(const S &s, int) { return overlay_rows(s); }
int net_select(const S &s, int) { return s.item_count("net_menu"); }
int system_select(const S &s, int) { return system_rows(s); }
int format_select(const S &s, int) { return s.item_count("format_type"); }

// The rows whose value the keys move backwards.
bool volume_reversed(const S &, int item) { return item == 1; }
// Goes by the mapped item, since the brightness row is row 3 on most products but row 2 on product
// 25.
bool bright_reversed(const S &s, int item) { return s.map_system_item(item) == 3; }

// The confirm key.
int open_main_menu(S &s) {
    s.page = 1;
    s.first_item = s.cursor_row = s.selected_item = 0;
    s.editing = 0;
    return s.show_main_menu();
}
int open_main(S &s) { return s.open_main_item(); }
int confirm_record(S &s) { return s.confirm_record_item(); }
int confirm_stream(S &s) { return s.confirm_stream_item(); }
int confirm_encode(S &s) { return s.handle_encode_page_confirm(); }
int confirm_decode(S &s) { return s.confirm_decode_item(); }
int confirm_audio(S &s) { return s.confirm_audio_item(); }
int confirm_video(S &s) { return s.confirm_video_item(); }
int confirm_overlay(S &s) { return s.confirm_overlay_item(); }
int confirm_net(S &s) { return s.handle_net_page_confirm(); }
int confirm_system(S &s) { return s.confirm_system_item(); }
int confirm_format(S &s) { return s.show_format_confirm(); }
int confirm_answer(S &s) { return s.confirm_message(); }

// The drawing.
int draw_status(S &s) { return s.show_status_page(); }
int draw_main(S &s) { return s.show_main_menu(); }
int draw_settings(S &s) {
    ListPage p;
    // A page without an edit mode draws nothing here and counts as done.
    return list_page_of(s, p) ? s.draw_list_page(&p) : 0;
}
// The audio and video pages take the titles of the work mode's variant.
int draw_variant(S &s, const char *key) {
    // The key "audio_menu" becomes "audio_menu_decode" or "audio_menu_encode"; a missing variant
    // leaves the titles as they are.
    const std::string variant = std::string(key) + (s.menu_mode ? "_decode" : "_encode");
    if (s.menu_text.contains(variant))
        s.menu_text[key] = s.menu_text[variant];
    return draw_settings(s);
}
int draw_audio(S &s) { return draw_variant(s, "audio_menu"); }
int draw_video(S &s) { return draw_variant(s, "video_menu"); }
int draw_overlay(S &s) {
    // The overlays are read at each draw, before the row count is taken from them, so the list is
    // current when the page opens.
    osd_layout_view(&s.data_manager, s.data, menu_framework, menu_config);
    return draw_settings(s);
}
int draw_system(S &s) {
    const int count = s.system_menu_count();
    // Fewer items than before: the selection stays on the list.
    if (s.selected_item > count - 1) {
        // With 7 rows left and row 7 selected, the selection becomes 6, the window start drops
        // from 4 to 3 and the mark is on row 3. An unchanged window start would make
        // draw_list_page refuse to draw.
        s.selected_item = std::max(0, count - 1);
        s.first_item = std::min(s.first_item, std::max(count - 4, 0));
        s.cursor_row = s.selected_item - s.first_item;
    }
    return draw_settings(s);
}
int draw_version(S &s) {
    // Reads the system data first, as the version texts shown here are part of it.
    system_view(&s.data_manager, s.data, menu_framework, menu_config);
    const MenuPage &m = oed130_page(11);
    // Built by hand because list_page_of accepts only pages with an edit mode. The count 0 makes
    // the number of titles decide the rows.
    const ListPage p{11, m.rows_key, 0, s.list_label_x, 0, m.value_text};
    return s.draw_list_page(&p);
}
int draw_format(S &s) {
    const MenuPage &m = oed130_page(12);
    const ListPage p{12, m.rows_key, 0, s.list_label_x, 0, m.value_text};
    return s.draw_list_page(&p);
}
int draw_message(S &s) {
    s.draw_message_page();
    return 0;
}

// Pointers to members, not values: the table is constant, yet the column is read from the server
// at each draw.
constexpr uint8_t S::*kMain = &S::main_cursor_x;
constexpr uint8_t S::*kList = &S::list_cursor_x;

// id, titles, rows, values, selection, edit range, reversed rows, confirm,
// keys, draw, mark column, mark.
const MenuPage kMenuPages[] = {
    // The status page.
    {0, "status_menu", eight, status_value, nullptr, nullptr, nullptr, open_main_menu, kStatusKeys, draw_status,
     nullptr, ""},
    // The main menu.
    {1, "main_menu", main_rows, nullptr, main_select, nullptr, nullptr, open_main, kMainKeys, draw_main, kMain, ">"},
    // The settings pages.
    {2, "record_menu", eight, record_value, record_select, record_edit_range, nullptr, confirm_record, kSettingsKeys,
     draw_settings, kList, "<"},
    {3, "stream_menu", stream_rows, stream_value, stream_select, stream_edit_range, nullptr, confirm_stream,
     kSettingsKeys, draw_settings, kList, "<"},
    {4, "encode_menu", eight, encode_value, encode_select, encode_edit_range, nullptr, confirm_encode, kSettingsKeys,
     draw_settings, kList, "<"},
    {5, "decode_menu", eight, decode_value, decode_select, decode_edit_range, nullptr, confirm_decode, kSettingsKeys,
     draw_settings, kList, "<"},
    {6, "audio_menu", eight, audio_value, audio_select, audio_edit_range, volume_reversed, confirm_audio,
     kSettingsKeys, draw_audio, kList, "<"},
    {7, "video_menu", video_rows, video_value, video_select, video_edit_range, nullptr, confirm_video, kSettingsKeys,
     draw_video, kList, "<"},
    {8, "overlay_menu", overlay_rows, overlay_value, overlay_select, overlay_edit_range, nullptr, confirm_overlay,
     kSettingsKeys, draw_overlay, kList, "<"},
    {9, "net_menu", eight, net_value, net_select, net_edit_range, nullptr, confirm_net, kSettingsKeys, draw_settings,
     kList, "<"},
    {10, "system_menu", system_rows, system_value, system_select, system_edit_range, bright_reversed, confirm_system,
     kSettingsKeys, draw_system, kList, "<"},
    // The versions, from the system page.
    {11, "fw_item", nullptr, version_value, nullptr, nullptr, nullptr, nullptr, kVersionKeys, draw_version, nullptr,
     ""},
    // The format types, from a storage row of the record page.
    {12, "format_type", nullptr, nullptr, format_select, nullptr, nullptr, confirm_format, kFormatKeys, draw_format,
     kList, "<"},
    // The confirm page (a question and "No"/"Yes"): drawn by its question.
    {13, "", nullptr, nullptr, nullptr, nullptr, nullptr, confirm_answer, kConfirmKeys, nullptr, nullptr, ""},
    // The message page.
    {14, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kMessageKeys, draw_message, nullptr, ""},
};

} // namespace menu_table

// Searches by the id field, so a row's position does not matter here. The reference stays valid
// for the whole run, and for an unknown id it leads to a row of null pointers, which callers test
// before calling.
const MenuPage &oed130_page(int id) {
    static const MenuPage none{};
    for (const MenuPage &p : menu_table::kMenuPages)
        if (p.id == id)
            return p;
    return none;
}

const MenuPage *oed130_pages(size_t *count) {
    *count = sizeof menu_table::kMenuPages / sizeof menu_table::kMenuPages[0];
    // The table is static, so the caller must not free it; count must point to a variable, as it
    // is written without a check.
    return menu_table::kMenuPages;
}
