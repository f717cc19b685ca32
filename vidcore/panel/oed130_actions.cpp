// The front-panel OLED menu's edit mode and page actions: the edit ranges,
// the confirm page, reply texts, the two held record keys, and the confirm
// key of every settings page, which applies a change through the daemon's
// own API (its entries, or the web service for the network, stream-play and
// system control routes).
#include "oed130_server.h"
#include "oed130_pages.h"

#include "framework.h"
#include "log.h"
#include "message_hook.h"
#include "panel_info.h"

#include "board_io.h"
#include "../system/queries/queries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

using View = int (*)(Oed130DataManager *, MenuData &, Framework *, ProductConfig *);

// Success needs an object whose "rsp" is one of the two texts. A reply still null, as request
// leaves it when there is no framework, therefore counts as a failure.
bool reply_ok(const Json &reply) {
    if (!reply.is_object())
        return false;
    auto rsp = reply.find("rsp");
    return rsp != reply.end() && rsp->is_string() && (*rsp == "succeed" || *rsp == "succeed!!!");
}

// A remembered failing reply worth showing: anything but null and empty
// containers.
bool reply_present(const Json &reply) {
    // publish_every returns null for a good round, so this test also decides whether its callers
    // show a message. A request that failed without leaving a reply shows none.
    if (reply.is_null())
        return false;
    return !(reply.is_object() || reply.is_array()) || !reply.empty();
}

Json target(const char *path, const char *group) { return {{"path", path}, {"group", group}}; }

// "selected_id" of a choice member, when the member is one (or absent).
bool set_selected(Json &doc, const char *key, int v) {
    // Indexing adds an absent member as null, and the assignment below turns null into an object.
    // A member of another type is refused before it is touched; callers use the result as their
    // "send" flag, so no request goes out.
    Json &m = doc[key];
    if (!m.is_null() && !m.is_object())
        return false;
    m["selected_id"] = v;
    return true;
}

// The casts matter: std::isspace is undefined for negative values, which UTF-8 bytes become where
// char is signed. Text made of blanks alone gives an empty string.
std::string trimmed(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// At most 16 bytes, never cutting a UTF-8 character.
void copy_row(char (&row)[17], const std::string &text) {
    // If the first byte left out is a continuation byte, the cut moves back to the start of its
    // character. With a three-byte character at bytes 15 to 17, n goes from 16 to 15 and the whole
    // character is dropped.
    size_t n = std::min(text.size(), sizeof row - 1);
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(row, text.data(), n);
    row[n] = '\0';
}

} // namespace

// ---- requests --------------------------------------------------------------

int Oed130Server::request(const Json &message, Json &reply) {
    // Runs one daemon request with the key handler's mutex released. The refresh can change the
    // menu data meanwhile, so callers copy what they need from it beforehand. Returns -1 with the
    // reply untouched when there is no framework, otherwise the dispatcher's result.
    Framework *fw = oed130_framework();
    if (!fw)
        return -1;
    const std::string text = message.dump();
    // The pointer is copied here and put back at the end, so a change made to the member while the
    // mutex was free does not last.
    std::unique_lock<std::recursive_mutex> *lk = key_lock;
    busy = 1;
    // The refresh goes on while the entry runs (it may take the panel's
    // brightness or the work mode, which come back here).
    if (lk && lk->owns_lock())
        lk->unlock();
    const int rc = message_dispatch(*fw, text, reply);
    if (lk && !lk->owns_lock())
        lk->lock();
    key_lock = lk;
    // Ends at 0 whatever it was before; a caller that wants the panel kept busy must set the flag
    // after the request, as confirm_message does.
    busy = 0;
    return rc;
}

// Handles the lock and the busy flag as request does, but returns nothing, so the reply is the
// caller's only sign of success.
void Oed130Server::websvr_request(const char *route, const Json &message, Json &reply) {
    std::unique_lock<std::recursive_mutex> *lk = key_lock;
    busy = 1;
    if (lk && lk->owns_lock())
        lk->unlock();
    http_websvr_comm(1, route, message, reply);
    if (lk && !lk->owns_lock())
        lk->lock();
    key_lock = lk;
    busy = 0;
}

// Lets the refresh run during the sleep. Unlike the two requests it leaves busy alone, so a caller
// that needs the flag sets it itself.
void Oed130Server::pause_ms(int ms) {
    std::unique_lock<std::recursive_mutex> *lk = key_lock;
    if (lk && lk->owns_lock())
        lk->unlock();
    board_sleep_ms(ms);
    if (lk && !lk->owns_lock())
        lk->lock();
    key_lock = lk;
}

int Oed130Server::wait_decode_source(int type, int timeout_ms, int step_ms) {
    // Reads the state before the first sleep, so a source already in place returns 1 at once. With
    // 12000 and 200 it makes up to 61 reads and 60 sleeps. The step must be positive, or the
    // timeout is never reached.
    for (int waited = 0;; waited += step_ms) {
        streamplay_view(&data_manager, data, oed130_framework(), oed130_product_config());
        if (data.source_type == type)
            return 1;
        if (waited >= timeout_ms)
            return 0;
        // The earlier value is saved and put back, so a wait inside a longer busy stretch does not
        // end it.
        const int was_busy = busy;
        busy = 1;
        pause_ms(step_ms);
        busy = uint8_t(was_busy);
    }
}

// Common end of a confirm action: leaves edit mode, reads the page's data again through the given
// view and redraws. A null view skips the read. The edit range is not cleared, and the DHCP
// confirm page depends on finding its value there later.
int Oed130Server::finish_action(View view) {
    editing = 0;
    draw_cursor(0);
    if (view)
        view(&data_manager, data, oed130_framework(), oed130_product_config());
    return draw_current_page();
}

// ---- edit mode ---------------------------------------------------------------

namespace {
// Last index of a named choice list; an empty list gives 0, so the upper bound never falls below
// the lower one.
int last_of(const Oed130Server &s, const char *key) { return std::max(0, s.item_count(key) - 1); }
} // namespace

// Without tasks the four items get a range holding a single value, so the keys have nothing to
// change.
bool record_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    const bool tasks = !d.tasks.empty();
    if (i == 0)
        r = tasks ? EditRange{d.record_format, 0, last_of(s, "record_fmt_item"), 1} : EditRange{d.record_format, 0, 0, 0};
    else if (i == 1) {
        // The storage item edits a position in the task list, not a storage id. It starts at the
        // task on the current storage, or at 0 when none matches.
        int at = 0;
        for (size_t k = 0; k < d.tasks.size(); ++k)
            if (d.tasks[k].storage_index == d.storage_id) {
                at = int(k);
                break;
            }
        r = tasks ? EditRange{at, 0, int(d.tasks.size()) - 1, 1} : EditRange{0, 0, 0, 0};
    } else if (i == 2)
        r = tasks && d.limit_type != 0 ? EditRange{d.loop_mode, 0, 1, 1} : EditRange{0, 0, 0, 0};
    else if (i == 3)
        r = tasks ? EditRange{d.limit_type, 0, last_of(s, "limit_item"), 1} : EditRange{d.limit_type, 0, 0, 0};
    return true;
}

bool stream_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    // The first item runs opposite to the stored flag: publish_all 1 is edited as 0, and
    // confirm_stream_item turns it back. Item i after it belongs to stream i - 1.
    if (i == 0)
        r = {1 - d.publish_all, 0, 1, 1};
    else if (i >= 1 && size_t(i) <= d.streams.size())
        r = {d.streams[size_t(i - 1)].on, 0, 1, 1};
    return true;
}

bool encode_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    Oed130DataManager &dm = s.data_manager;
    // Channel 1 uses the second set of resolution and frame rate lists; other channels use the
    // first.
    const int sub = d.venc_channel == 1 ? 1 : 0;
    switch (i) {
    case 0:
        r = {d.venc_channel, 0, 1, 1};
        break;
    case 1:
        r = {d.bitrate_index, 0, dm.bitrate_count() - 1, 1};
        break;
    case 2:
        r = {d.ratecontrol, 0, 1, 1};
        break;
    case 3:
        r = {d.codec, 0, last_of(s, "en_codec_item"), 1};
        break;
    case 4:
        r = {d.profile, 0, last_of(s, "en_profile_item"), 1};
        break;
    case 5:
        r = {d.resolution_index, 0, dm.resolution_count(sub) - 1, 1};
        break;
    case 6: {
        // The frame rates on offer depend on the input signal, so the lists are rebuilt before
        // they are counted. The info starts zeroed, so a missing framework means a rate of 0.
        PanelInfo info{};
        if (Framework *fw = oed130_framework())
            fw->get_panel_info(&info);
        dm.rebuild_fps_lists(int(info.input.fps));
        r = {d.framerate_index, 0, dm.fps_count(sub) - 1, 1};
        break;
    }
    case 7:
        // The intervals depend on the base frame rate, so the count is taken after the rebuild.
        dm.rebuild_gop_list(d.base_framerate);
        r = {d.gop_index, 0, dm.gop_count() - 1, 1};
        break;
    }
    return true;
}

bool decode_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    if (i == 0)
        r = {d.play_switch, 0, 1, 1};
    else if (i == 1)
        r = {d.srt_server_switch, 0, 1, 1};
    else if (i == 2)
        r = {d.source_index, 0, d.source_count - 1, 1};
    return true;
}

bool audio_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    // Decoder mode has a single editable item, the output volume; the others keep begin_edit's
    // empty range.
    if (d.decoder_mode) {
        if (i == 0)
            r = {d.ao_volume, 0, 100, 1};
        return true;
    }
    // Input type 2 is choice 0, type 3 is choice 2 and other types are choice 1;
    // confirm_audio_item maps the choice back. Type 2 also pins the volume and sample rate items
    // to one value.
    if (i == 0)
        r = {d.ai_type == 2 ? 0 : d.ai_type == 3 ? 2 : 1, 0, last_of(s, "ai_source_item"), 1};
    else if (i == 1)
        r = d.ai_type == 2 ? EditRange{0, 0, 0, 0} : EditRange{d.volume, 0, 100, 0};
    else if (i == 2)
        r = {d.audio_bitrate, 0, last_of(s, "audio_bitrate_item"), 1};
    else if (i == 3)
        r = d.ai_type == 2 ? EditRange{0, 0, 0, 0} : EditRange{d.sample_rate_index, 0, last_of(s, "sampling_item"), 1};
    else if (i == 4)
        r = {d.audio_switch, 0, 1, 1};
    return true;
}

bool video_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    if (i == 0)
        r = {d.loop_out_switch, 0, 1, 1};
    else if (i == 1)
        r = {d.output_format_index, 0, d.output_format_count - 1, 1};
    else if (i == 2) {
        // Returning false makes begin_edit keep the cleared range, and the cleared editing flag
        // tells start_edit not to draw the edit cursor again.
        if (!d.decoder_mode && d.loop_out_switch == 1) {
            // No output audio while the input loops out: back to item 1.
            s.selected_item = s.cursor_row = 1;
            s.editing = 0;
            s.edit = {0, 0, 0, 0};
            return false;
        }
        // Inverted like the publish item: an audio switch of 1 is edited as 0, and
        // confirm_video_item inverts it again.
        r = {1 - d.output_audio_switch, 0, 1, 1};
    }
    return true;
}

bool overlay_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    if (i >= 0 && size_t(i) < d.overlays.size())
        r = {d.overlays[size_t(i)].on, 0, 1, 1};
    return true;
}

bool net_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    // The order is that of the page's items, and handle_net_page_confirm relies on the same
    // numbering.
    const int flags[3] = {d.dhcp_switch, d.ap_switch, d.wifi_switch};
    if (i >= 0 && i < 3)
        r = {flags[i], 0, 1, 1};
    return true;
}

bool system_edit_range(Oed130Server &s, int i, EditRange &r) {
    const MenuData &d = s.data;
    // The cases are setting numbers from map_system_item, not positions on the page;
    // confirm_system_item uses the same numbers.
    switch (s.map_system_item(i)) {
    case 1:
        r = {d.decoder_mode, 0, last_of(s, "mode_item"), 1};
        break;
    case 2:
        r = {d.tally_mode, 0, last_of(s, "tally_item"), 1};
        break;
    case 3:
        // Brightness is stored 10 below what is edited: a stored 40 opens as 50 and is saved as v
        // - 10. The clamp keeps an odd stored value inside the range.
        r = {std::clamp(d.lcd_bright + 10, 10, 100), 10, 100, 1};
        break;
    case 4:
        r = {d.status_rotate, 0, last_of(s, "sys_statuspage_item"), 1};
        break;
    }
    return true;
}

int Oed130Server::begin_edit() {
    const MenuPage &p = oed130_page(page);
    // Starts as an empty range, its top below its bottom, and stays so for an item the page's
    // function does not handle. When that function returns false it has already set the edit state
    // itself, so r is discarded.
    EditRange r{0, 0, -1, 0};
    if (p.edit_range && !p.edit_range(*this, selected_item, r))
        return 0;
    edit = r;
    return 0;
}

namespace {
int start_edit(Oed130Server &s) {
    // Must be set before begin_edit, because a page's range function may refuse by clearing it.
    // The cursor is drawn a second time only if editing survived.
    s.editing = 1;
    s.draw_cursor(0);
    s.begin_edit();
    if (s.editing)
        s.draw_cursor(0);
    return 0;
}
} // namespace

int Oed130Server::step_edit(int key) {
    const MenuPage &p = oed130_page(page);
    if (!editing || !p.edit_range)
        return 0;
    // Key 105 steps down and other keys step up, unless the page marks the item as reversed. Only
    // the edit value moves; the menu data changes when the item is confirmed.
    int delta = key == 105 ? -1 : 1;
    if (p.reversed && p.reversed(*this, selected_item))
        delta = -delta;
    edit.step(delta);
    return draw_list_item(selected_item);
}

int Oed130Server::choose_answer(int key) {
    // Choice 0 is "No" and 1 is "Yes". Nothing is sent until confirm_message reads the choice.
    confirm.choice = key == 105 ? 0 : 1;
    draw_choice_row(info_label_x);
    return 0;
}

int Oed130Server::go_back() {
    // Leaving edit mode drops the edit value without applying it. The -1 otherwise tells the
    // caller that the key is still to be handled.
    if (editing && oed130_page(page).edit_range) {
        editing = 0;
        return draw_current_page();
    }
    return -1; // not handled here
}

// ---- the confirm page and reply texts -----------------------------------------

void Oed130Server::draw_choice_row(int right_margin) {
    // English words serve as defaults; the menu text replaces each one separately, and only with a
    // string.
    std::string no = "No", yes = "Yes";
    auto opts = menu_text.find("options");
    if (opts != menu_text.end() && opts->is_object()) {
        if (opts->contains("no") && (*opts)["no"].is_string())
            no = (*opts)["no"].get<std::string>();
        if (opts->contains("yes") && (*opts)["yes"].is_string())
            yes = (*opts)["yes"].get<std::string>();
    }
    char left[97], right[97];
    // A "<" follows the chosen answer. The precision falls from 95 to 94 bytes when the mark is
    // added, so text and mark fit the 97-byte buffer either way. A choice other than 1 marks "No".
    std::snprintf(left, sizeof left, confirm.choice == 1 ? "%.*s" : "%.*s<", confirm.choice == 1 ? 95 : 94,
                  no.c_str());
    std::snprintf(right, sizeof right, confirm.choice == 1 ? "%.*s<" : "%.*s", confirm.choice == 1 ? 94 : 95,
                  yes.c_str());
    draw_text_row(3, left, right, list_label_x, right_margin, 0);
}

int Oed130Server::update_message_page(int id, const char *key) {
    // Callers must switch to page 13 first, otherwise nothing is drawn and the confirm state stays
    // as it was.
    if (page != 13)
        return -1;
    // A different message starts from a fresh state, so an answer picked for the previous one does
    // not carry over. Drawing the same message again keeps its choice.
    if (id != confirm.message_id)
        confirm = ConfirmPageState{};
    if (confirm.choice > 1)
        confirm.choice = 0;
    confirm.message_id = id;
    std::string text = key ? text_of(key) : std::string();
    if (text.empty()) {
        text = "Unknown message";
        LOGW("[MSG_PAGE] Empty message detected, using default: '%s'\n", text.c_str());
    }
    std::vector<std::string> pieces;
    // Splits at "|" into at most three trimmed rows and skips empty pieces: "Reboot|| now" gives
    // "Reboot" and "now", and a fourth piece is dropped. Without another bar, find's result is
    // capped to the text size, so the last step moves past the end and stops the loop.
    for (size_t at = 0; at <= text.size() && pieces.size() < 3;) {
        const size_t bar = std::min(text.find('|', at), text.size());
        std::string piece = trimmed(text.substr(at, bar - at));
        if (!piece.empty())
            pieces.push_back(piece);
        at = bar + 1;
    }
    // Reached when the text holds nothing but bars and blanks; it is then shown as it stands, so
    // there is always at least one row.
    if (pieces.empty()) {
        const std::string t = trimmed(text);
        pieces.push_back(t.empty() ? text : t);
    }
    confirm.row_count = int(std::min<size_t>(3, pieces.size()));
    for (int r = 0; r < confirm.row_count; ++r)
        copy_row(confirm.rows[r], pieces[size_t(r)]);
    clear_screen(0);
    // All three rows are drawn, the unused ones blank; the answers take the fourth.
    for (int r = 0; r < 3; ++r)
        draw_text_row(r, r < confirm.row_count ? confirm.rows[r] : "", "", list_label_x, value_right_margin, 0);
    draw_choice_row(value_right_margin);
    return 0;
}

int Oed130Server::show_format_confirm() {
    // Saved before the positions are zeroed. Its selected item later tells confirm_message the
    // format type, while confirm_return still holds the record page's row and so the storage; the
    // two must stay separate.
    format_return = {page, first_item, cursor_row, selected_item};
    page = 13;
    first_item = cursor_row = selected_item = 0;
    return update_message_page(1, "format_msg");
}

void Oed130Server::show_reply_status(const Json &reply, const char *code) {
    const bool ok = reply_ok(reply);
    // A "status" text in the reply wins over the caller's code, which wins over the general 00000
    // or 00001.
    std::string c = code ? code : ok ? "00000" : "00001";
    if (reply.is_object() && reply.contains("status") && reply["status"].is_string())
        c = reply["status"].get<std::string>();
    auto codes = menu_text.find("code");
    if (codes != menu_text.end() && codes->is_object()) {
        // Tries the specific code first, then the general one. A null reply with code 140005 looks
        // up 140005, then 00001, and ends at "Failed" if the menu text has neither.
        for (const std::string &k : {c, std::string(ok ? "00000" : "00001")})
            if (codes->contains(k) && (*codes)[k].is_string()) {
                const std::string text = (*codes)[k].get<std::string>();
                show_message(text.c_str());
                return;
            }
    }
    show_message(ok ? "Success" : "Failed");
}

// ---- the dispatcher of the confirm key -------------------------------------------

int Oed130Server::confirm_current_page() {
    // Pages without a confirm function ignore the key.
    const MenuPage &p = oed130_page(page);
    return p.confirm ? p.confirm(*this) : 0;
}

// ---- the held record keys ------------------------------------------------------

namespace {
// The status page's second half, where the notes show.
void to_notes(Oed130Server &s) {
    // The cursor is reset only when coming from another page; the scroll position moves to item 4
    // in both cases.
    if (s.page != 0) {
        s.page = 0;
        s.cursor_row = s.selected_item = 0;
        s.editing = 0;
    }
    s.first_item = 4;
}
} // namespace

// Starts or stops recording of the current task and leaves a timed note on the status page.
// Ignored on page 14, in decoder mode and while no tasks are known.
int Oed130Server::toggle_record() {
    if (page == 14 || data.decoder_mode || data.tasks.empty())
        return 0;
    Framework *fw = oed130_framework();
    record_info_view(&data_manager, data, fw, oed130_product_config());
    // Tested again because the view has just re-read the task list, which may now be empty.
    if (data.tasks.empty()) {
        data.record_note = 2;
        data.record_note_time = int(oed130_seconds_now());
        to_notes(*this);
        draw_current_page();
        return -1;
    }
    // A negative task index falls back to the first task.
    const size_t ti = size_t(std::max(0, data.task_index));
    Json index = 0;
    if (ti < data_manager.tasks.size())
        index = data_manager.tasks[ti].index;
    // Taken before the request: the mutex is free while it runs, so a refresh could change both
    // values before the note is chosen.
    const int was = data.recording;
    const int storage_status = ti < data.tasks.size() ? data.tasks[ti].storage_status : 0;
    Json reply;
    request({{"target", target("record", "record")},
             {"group", "record"},
             {"opt", "set_task_enable"},
             {"data", {{"index", index}, {"enable", was == 0 ? 1 : 0}}}},
            reply);
    std::cout << reply.dump(4) << std::endl;
    // Note 0 means started and 1 stopped. A failure gives 2, or 3 when a start failed with storage
    // status 2.
    if (reply_ok(reply))
        data.record_note = was ? 1 : 0;
    else
        data.record_note = !was && storage_status == 2 ? 3 : 2;
    data.record_note_time = int(oed130_seconds_now());
    to_notes(*this);
    draw_current_page();
    return 0;
}

int Oed130Server::set_publish_switch(int index, int on, Json *reply_out, bool show) {
    Json reply;
    const int rc = request({{"target", target("stream", "setinfo")},
                            {"group", "publish"},
                            {"opt", "update_publish_switch"},
                            {"data", {{"index", index}, {"switch", on ? 1 : 0}}}},
                           reply);
    if (reply_out)
        *reply_out = reply;
    // Both the return code and the reply must be good. With show false the failure is left to the
    // caller, which lets publish_every report once instead of once per stream.
    if (rc >= 0 && reply_ok(reply))
        return rc;
    if (show)
        show_reply_status(reply, "00001");
    return -1;
}

namespace {
// One publish request per stream; the last failing reply when none
// succeeded (null otherwise).
Json publish_every(Oed130Server &s, int on) {
    // A copy, because each request frees the mutex and a refresh may replace the list during the
    // loop. The length is the smaller of the count and the vector's size.
    const std::vector<MenuStream> streams(s.data.streams.begin(),
                                          s.data.streams.begin() +
                                              std::min<ptrdiff_t>(s.data.stream_count, s.data.streams.size()));
    bool any = false;
    Json last;
    for (const MenuStream &st : streams) {
        Json r;
        if (s.set_publish_switch(st.index, on, &r, false) >= 0)
            any = true;
        else
            last = r;
    }
    // One success is enough for null, so failures of single streams are then not reported. An
    // empty list also gives null.
    return any ? Json() : last;
}
} // namespace

int Oed130Server::toggle_publish_all() {
    if (page == 14 || data.decoder_mode)
        return 0;
    Framework *fw = oed130_framework();
    // Without a readable publish state there is no telling which way to switch, so no request is
    // sent.
    if (publish_view(&data_manager, data, fw, oed130_product_config()) < 0) {
        to_notes(*this);
        draw_current_page();
        return -1;
    }
    const int previous = data.publish_all;
    const Json failed = publish_every(*this, previous ? 0 : 1);
    // The note is the state before the key, 1 for stopped and 0 for started, or 2 when the state
    // cannot be read back. It does not depend on the single replies.
    data.stream_note = publish_view(&data_manager, data, fw, oed130_product_config()) < 0 ? 2 : previous;
    data.stream_note_time = int(oed130_seconds_now());
    to_notes(*this);
    draw_current_page();
    // Shown after the redraw, so the page does not cover the message.
    if (reply_present(failed))
        show_reply_status(failed, "00001");
    return 0;
}

// ---- the settings pages --------------------------------------------------------

int Oed130Server::confirm_stream_item() {
    // The first press opens the item and the second applies its value; the other settings pages
    // work the same way.
    if (!editing)
        return start_edit(*this);
    const int v = edit.value, i = selected_item;
    if (i == 0) {
        // The edit value is inverted for this item, so 0 switches all streams on.
        const Json failed = publish_every(*this, v == 0 ? 1 : 0);
        if (reply_present(failed))
            show_reply_status(failed, "00001");
    } else if (i - 1 < data.stream_count && size_t(i - 1) < data.streams.size()) {
        // Copied before the request, which frees the mutex. An unchanged switch sends nothing.
        const MenuStream st = data.streams[size_t(i - 1)];
        const int on = v == 1 ? 1 : 0;
        if ((st.on != 0) != (on != 0))
            set_publish_switch(st.index, on, nullptr, true);
    }
    return finish_action(publish_view);
}

int Oed130Server::confirm_record_item() {
    const int i = selected_item;
    Framework *fw = oed130_framework();
    ProductConfig *cfg = oed130_product_config();
    if (!editing) {
        switch (i) {
        case 0:
        case 3:
            // Reads the tasks again first, so the edit starts from current values and does not
            // open when the list has become empty.
            record_info_view(&data_manager, data, fw, cfg);
            return data.tasks.empty() ? 0 : start_edit(*this);
        case 1:
            return start_edit(*this);
        case 2:
            if (data.limit_type == 0)
                return 0;
            record_info_view(&data_manager, data, fw, cfg);
            return data.tasks.empty() ? 0 : start_edit(*this);
        case 4:
        case 5:
            // These are the two storage rows. Usage still at "--/--" gives nothing to format, so
            // the key is ignored.
            if (std::strcmp(i == 4 ? data.storage1_usage : data.storage2_usage, "--/--") == 0)
                return 0;
            // The saved row is what later selects the storage: confirm_message turns item 4 into
            // storage 1 and item 5 into storage 0.
            confirm_return = {page, first_item, cursor_row, selected_item};
            page = 12;
            first_item = cursor_row = selected_item = 0;
            return draw_current_page();
        default:
            record_info_view(&data_manager, data, fw, cfg);
            return draw_current_page();
        }
    }
    const int v = edit.value;
    Json list;
    // Fetches the current task list so that one field can be changed in the daemon's own copy of
    // the task and the whole task sent back, with its other fields as they were.
    request({{"target", target("record", "getinfo")}, {"group", "record"}, {"opt", "get_task_list"}}, list);
    if (!reply_ok(list)) {
        show_reply_status(list, "00001");
        return finish_action(record_info_view);
    }
    const size_t ti = size_t(std::max(0, data.task_index));
    Json task;
    if (list.contains("data") && list["data"].is_array() && ti < list["data"].size())
        task = list["data"][ti];
    bool changed = false;
    if (i == 0 && v != data.record_format) {
        task["record_format"] = v;
        changed = true;
    } else if (i == 1 && v >= 0 && size_t(v) < data.tasks.size()) {
        // Choosing a storage changes only what the panel shows and sends no request. An id of -1
        // is not taken over.
        const int sid = data.tasks[size_t(v)].storage_index;
        if (sid != data.storage_id && sid != -1)
            data.storage_id = sid;
    } else if (i == 2 && v != data.loop_mode) {
        task["record_loop_mode"] = v;
        changed = true;
    } else if (i == 3 && v != data.limit_type) {
        // One list covers three settings. Choice 0 gives type 2, choice 1 type 0 with no limits, 2
        // to 4 type 1 with time limit 1 to 3, and 5 to 7 type 0 with size limit 1 to 3. Choice 6
        // is type 0, size 2, time 0; both limits are written, so the earlier one is cleared.
        const int type = v == 0 ? 2 : v >= 2 && v <= 4 ? 1 : 0;
        task["limit_type"] = type;
        task["size_limit"] = v >= 5 && v <= 7 ? v - 4 : 0;
        task["time_limit"] = v >= 2 && v <= 4 ? v - 1 : 0;
        changed = true;
    }
    if (changed && task.is_object()) {
        Json reply;
        request({{"target", target("record", "setinfo")},
                 {"group", "record"},
                 {"opt", "set_task_info"},
                 {"data", task}},
                reply);
        if (!reply_ok(reply))
            show_reply_status(reply, "00001");
    }
    return finish_action(record_info_view);
}

int Oed130Server::handle_encode_page_confirm() {
    if (!editing)
        return start_edit(*this);
    Framework *fw = oed130_framework();
    if (!fw)
        return finish_action(nullptr);
    Json video = fw->get_video_setup();
    if (!video.is_object() || !video.contains("venc") || !video["venc"].is_array())
        return finish_action(nullptr);
    if (video["venc"].empty()) {
        LOGE("[ERR] venc_list invalid or empty\n");
        return finish_action(nullptr);
    }
    const int v = edit.value, item = selected_item;
    // Clamped to the encoders present, so with a single encoder channel 1 edits that one. sub
    // still follows the channel chosen on the page.
    const int ch = std::clamp(data.venc_channel, 0, int(video["venc"].size()) - 1);
    const int sub = data.venc_channel == 1 ? 1 : 0;
    // The channel item only selects which encoder the page shows, so no request follows.
    if (item == 0) {
        data.venc_channel = v;
        return finish_action(encode_view);
    }
    // The newest copy is the one changed.
    video = fw->get_video_setup();
    Json venc = video.value("venc", Json::array());
    if (!venc.is_array() || size_t(ch) >= venc.size() || !venc[size_t(ch)].is_object())
        return finish_action(encode_view);
    Json &e = venc[size_t(ch)];
    const Oed130DataManager &dm = data_manager;
    bool send = false;
    switch (item) {
    case 1:
        if (v != data.bitrate_index && v >= 0 && v < dm.bitrate_count()) {
            // In NDI mode the bitrate has a key of its own, and the plain "bitrate" stays
            // untouched.
            e[dm.is_ndi_mode() ? "ndi_bitrate_pre" : "bitrate"] = dm.bitrate_at(v);
            send = true;
        }
        break;
    case 2:
        // The comparison comes first, so an unchanged choice does not touch the document. A member
        // of the wrong type leaves send false.
        send = v != data.ratecontrol && set_selected(e, "ratecontrol", v);
        break;
    case 3:
        send = v != data.codec && set_selected(e, "codec", v);
        break;
    case 4:
        send = v != data.profile && set_selected(e, "profile", v);
        break;
    case 5:
        if (v != data.resolution_index && v >= 0 && v < dm.resolution_count(sub)) {
            // Width and height come from one table entry and are sent together.
            const auto wh = dm.resolution_at(sub, v);
            e["width"] = wh.first;
            e["height"] = wh.second;
            send = true;
        }
        break;
    case 6:
        // Only a positive rate from the list is written.
        if (v != data.framerate_index && dm.fps_at(sub, v) > 0) {
            e["framerate"] = dm.fps_at(sub, v);
            send = true;
        }
        break;
    case 7:
        if (v != data.gop_index) {
            // Rebuilt because the index has meaning only for the list of the present base frame
            // rate, which may have changed since the edit opened.
            data_manager.rebuild_gop_list(data.base_framerate);
            const int g = data_manager.gop_at(v);
            if (g > 0) {
                e["keyinterval"] = g;
                send = true;
            } else {
                LOGW("[ENCODE][GOP] invalid GOP index: %d\n", v);
            }
        }
        break;
    }
    if (send) {
        Json reply;
        // The whole encoder array goes out, not just the changed entry, so the entry's position
        // still says which encoder it is.
        request({{"target", target("video", "setinfo")}, {"group", "venc"}, {"venc", venc}}, reply);
        if (reply_ok(reply))
            encode_view(&data_manager, data, fw, oed130_product_config());
        else
            show_reply_status(reply, "00001");
    }
    return finish_action(encode_view);
}

int Oed130Server::confirm_audio_item() {
    const int i = selected_item;
    if (!editing) {
        // Input type 2 has neither an editable volume nor an editable sample rate, so these items
        // do not open.
        if ((i == 1 || i == 3) && data.ai_type == 2)
            return 0;
        return start_edit(*this);
    }
    Framework *fw = oed130_framework();
    Json audio = fw ? fw->get_audio_setup() : Json();
    if (!audio.is_object())
        return finish_action(nullptr);
    const int v = edit.value;
    Json reply;
    if (data.decoder_mode) {
        if (i != 0)
            return finish_action(nullptr);
        if (v != data.ao_volume) {
            request({{"target", target("audio", "setinfo")}, {"group", "set_ao_volume"}, {"audio", {{"ao_volume", v}}}},
                    reply);
            if (reply_ok(reply))
                data.ao_volume = v;
            else
                show_reply_status(reply, "00001");
        }
        return finish_action(audio_view);
    }
    // Same mapping as in audio_edit_range, so an unchanged choice compares equal and sends
    // nothing.
    const int source = data.ai_type == 2 ? 0 : data.ai_type == 3 ? 2 : 1;
    bool send = false;
    if (i == 0 && v != source) {
        // Back from choice to type: 0 gives 2, 1 gives 0 and 2 gives 3. Type 2 also sets the
        // sample rate selection to 4 in the same request.
        const int type = v == 0 ? 2 : v == 1 ? 0 : v == 2 ? 3 : 0;
        send = set_selected(audio, "ai_type", type);
        if (send && type == 2)
            set_selected(audio, "sample_rate", 4);
    } else if (i == 1 && data.ai_type != 2 && v != data.volume) {
        audio["volume"] = v;
        send = true;
    } else if (i == 2 && v != data.audio_bitrate) {
        send = set_selected(audio, "bitrate", v);
    } else if (i == 3 && data.ai_type != 2 && v != data.sample_rate_index) {
        // Sample rate ids start at 1 while the list index starts at 0: index 2 is sent as 3.
        send = set_selected(audio, "sample_rate", v + 1);
    } else if (i == 4 && v != data.audio_switch) {
        audio["switch"] = v;
        send = true;
    }
    if (send) {
        request({{"target", target("audio", "setinfo")}, {"group", "audio"}, {"audio", audio}}, reply);
        if (!reply_ok(reply))
            show_reply_status(reply, "00001");
    }
    return finish_action(audio_view);
}

int Oed130Server::confirm_video_item() {
    const int i = selected_item;
    if (!editing) {
        // The output format does not open while the input loops out.
        if (i == 1 && data.loop_out_switch == 1)
            return 0;
        return start_edit(*this);
    }
    Framework *fw = oed130_framework();
    const Json video = fw ? fw->get_video_setup() : Json();
    const Json *vo = video.is_object() && video.contains("vo") ? &video["vo"] : nullptr;
    // Only the first output is edited, so the list must hold at least one object.
    if (!vo || !vo->is_array() || vo->empty() || !(*vo)[0].is_object())
        return finish_action(nullptr);
    Json out = (*vo)[0];
    const int v = edit.value;
    bool send = false;
    if (i == 0 && v != data.loop_out_switch) {
        out["loop_out_switch"] = v;
        send = true;
    } else if (i == 1 && v != data.output_format_index) {
        out["format"] = data_manager.output_format_name_at(v);
        // The stored switch is compared in its inverted, edited form, then inverted again for the
        // request: value 0 sends audio switch 1.
        send = true;
    } else if (i == 2 && v != (data.output_audio_switch == 0 ? 1 : 0)) {
        out["audio_switch"] = v == 0 ? 1 : 0;
        send = true;
    }
    if (send) {
        Json reply;
        request({{"target", target("video", "setinfo")}, {"group", "hdmi"}, {"opt", "set_output_info"}, {"data", out}},
                reply);
        if (!reply_ok(reply))
            show_reply_status(reply, "00001");
    }
    return finish_action(video_output_view);
}

int Oed130Server::confirm_overlay_item() {
    if (data.overlay_count <= 0)
        return 0;
    if (!editing)
        return start_edit(*this);
    const int i = selected_item, v = edit.value;
    // The stored flag is reduced to 0 or 1 first, so another nonzero value does not count as a
    // change.
    if (i >= 0 && size_t(i) < data.overlays.size() && v != (data.overlays[size_t(i)].on != 0 ? 1 : 0)) {
        Json reply;
        // The layout's own id: positions shift when a layout is deleted.
        request({{"target", target("osd", "setinfo")},
                 {"group", "osd_layout"},
                 {"opt", "set_layout_switch"},
                 {"data", {{"id", data.overlays[size_t(i)].id}, {"switch", v}}}},
                reply);
        if (!reply_ok(reply))
            show_reply_status(reply, "00001");
    }
    return finish_action(osd_layout_view);
}

// ---- network, decode, system and the confirm page --------------------------------

int Oed130Server::handle_net_page_confirm() {
    if (!editing)
        return start_edit(*this);
    const int i = selected_item, v = edit.value;
    bool sent = false;
    // Nothing is sent yet. The position is saved before the page changes, and finish_action then
    // draws page 13 instead of the net page.
    if (i == 0 && v != data.dhcp_switch) {
        // The choice waits in the edit value for the confirm page's "Yes".
        confirm_return = {page, first_item, cursor_row, selected_item};
        page = 13;
        first_item = cursor_row = 0;
        update_message_page(2, "reboot_msg");
    } else if ((i == 1 && v != data.ap_switch) || (i == 2 && v != data.wifi_switch)) {
        const bool ap = i == 1;
        Json reply;
        websvr_request("network",
                       {{"group", ap ? "ap" : "wifi"},
                        {"opt", ap ? "ap_switch" : "wifi_switch"},
                        {"data", {{"switch", v}}}},
                       reply);
        std::cout << reply.dump(4) << std::endl;
        sent = true;
        if (!reply_ok(reply)) {
            show_reply_status(reply, "00001");
        } else {
            int now = -1;
            // The switch may take effect after the reply, so the state is read up to three times,
            // 500 ms apart. If it has not followed by then, only a warning is logged.
            for (int tries = 0; tries < 3; ++tries) {
                pause_ms(500);
                network_view(&data_manager, data, oed130_framework(), oed130_product_config());
                now = ap ? data.ap_switch : data.wifi_switch;
                if (now == v)
                    break;
            }
            if (now != v) {
                if (ap)
                    LOGW("Warning: AP state update timeout, current state: %d, expected: %d\n", now, v);
                else
                    LOGW("Warning: WiFi state update timeout, current state: %d, expected: %d\n", now, v);
            }
        }
    }
    // After an accepted switch the loop above has already read the network state, so no view is
    // needed.
    return finish_action(sent ? nullptr : network_view);
}

int Oed130Server::confirm_decode_item() {
    if (!editing)
        return start_edit(*this);
    Framework *fw = oed130_framework();
    if (!fw || !fw->get_stream_setup().is_object())
        return finish_action(nullptr);
    const int i = selected_item, v = edit.value;
    auto send = [&](const char *group, const char *opt, const Json &d, Json &reply) {
        // Cleared so that a reply from an earlier step cannot pass for this one's.
        reply = Json();
        websvr_request("streamplay", {{"group", group}, {"opt", opt}, {"data", d}}, reply);
        return reply_ok(reply);
    };
    // The SRT server on (server, then play) or off (play, then server).
    auto srt = [&](int on, Json &reply) {
        // The second step runs only if the first succeeded, so the reply shown on failure belongs
        // to the step that failed.
        if (on)
            return send("streamplay_srtserver", "server_switch", {{"server_switch", 1}}, reply) &&
                   send("streamplay_srtserver", "play_switch", {{"play_switch", 1}}, reply);
        return send("streamplay_srtserver", "play_switch", {{"play_switch", 0}}, reply) &&
               send("streamplay_srtserver", "server_switch", {{"server_switch", 0}}, reply);
    };
    Json reply;
    if (i == 0 && v != data.play_switch) {
        if (send("streamplay_servers", "play_switch", {{"index", data.play_index}, {"switch", v}}, reply))
            data.play_switch = v;
        else
            show_reply_status(reply, "00001");
    } else if (i == 1 && v != data.srt_server_switch) {
        // Switching on can wait up to 12 seconds for source type 2. The outcome of the wait is not
        // tested: the accepted requests decide.
        if (srt(v, reply)) {
            if (v)
                wait_decode_source(2, 12000, 200);
            else
                streamplay_view(&data_manager, data, fw, oed130_product_config());
            data.srt_server_switch = v;
        } else {
            show_reply_status(reply, "00001");
        }
    } else if (i == 2 && v != data.source_index && v >= 0 && v < std::min(data.source_count, 8)) {
        // The edit value is a position in the source list; the type stored there selects the way
        // to switch. Positions from 8 up are not accepted.
        switch (data.source_types[v]) {
        case 1: {
            const bool ok =
                send("streamplay_servers", "play_switch", {{"index", data.play_index}, {"switch", 1}}, reply);
            // A null reply means no answer, not a refusal, so the state is polled to see whether
            // the source switched anyway. An answer that reports failure skips the wait.
            const bool reached = (ok || reply.is_null()) && wait_decode_source(1, 12000, 200);
            if (ok || reached) {
                data.source_type = 1;
                data.play_switch = 1;
                data.source_index = v;
            } else {
                show_reply_status(reply, "00001");
            }
            break;
        }
        case 2:
            if (srt(1, reply)) {
                // As with the switch item, a timeout here does not undo the choice.
                wait_decode_source(2, 12000, 200);
                data.source_type = 2;
                data.srt_server_switch = 1;
                data.source_index = v;
            } else {
                show_reply_status(reply, "00001");
            }
            break;
        case 3:
            // A device that is not ready is never opened; the message differs between no device,
            // with a negative id, and one that cannot be used.
            if (data.uvc_ready == 1) {
                request({{"target", target("mediaplayer", "setinfo")},
                         {"group", "uvc"},
                         {"opt", "uvc_open"},
                         {"data", {{"id", data.uvc_id}}}},
                        reply);
                if (reply_ok(reply)) {
                    data.source_type = 3;
                    data.source_index = v;
                } else {
                    show_reply_status(reply, "00001");
                }
            } else {
                std::cout << "[OED130][decode][UVC][ui] reject open" << std::endl;
                if (data.uvc_id < 0)
                    show_message("dec_uvc_empty");
                else
                    show_reply_status(Json(), "140005");
            }
            break;
        case 4:
            // Choosing this source starts the first entry of the play list, so an empty list gets
            // a message instead of a request.
            if (data.play_count <= 0 || data.play_list.empty()) {
                show_message("dec_stream_empty");
            } else if (send("streamplay", "streamplay_switch", {{"index", data.play_list[0].index}, {"switch", 1}},
                            reply)) {
                data.source_type = 4;
                data.stream_play_switch = 1;
                data.source_index = v;
            } else {
                show_reply_status(reply, "00001");
            }
            break;
        case 5:
            if (data.ndi_name.empty()) {
                show_message("dec_ndi_empty");
            } else if (send("streamplay_ndi", "ndi_recv", {{"ndi_name", data.ndi_name}}, reply)) {
                data.source_type = 5;
                data.source_index = v;
            } else {
                show_reply_status(reply, "00001");
            }
            break;
        default:
            break;
        }
    }
    // The view reads the stream state again, so the values set above need not be the last word.
    return finish_action(streamplay_view);
}

int Oed130Server::confirm_system_item() {
    const int e = map_system_item(selected_item);
    Framework *fw = oed130_framework();
    const int pid = fw ? fw->get_product_id() : 0;
    if (!editing) {
        // Product 25 does not open setting 2; the apply step below tests the same condition.
        if (e == 1 || e == 3 || e == 4 || (e == 2 && pid != 25))
            return start_edit(*this);
        if (e == 5 || e == 6 || e == 7) {
            confirm_return = {page, first_item, cursor_row, selected_item};
            // Setting 7 opens page 11 directly. Settings 5 and 6 ask first on page 13, with
            // message 2 for a reboot and 3 for a reset, and confirm_message reads those ids.
            page = e == 7 ? 11 : 13;
            first_item = cursor_row = selected_item = 0;
            if (e == 7)
                return draw_current_page();
            return update_message_page(e == 5 ? 2 : 3, e == 5 ? "reboot_msg" : "reset_msg");
        }
        system_view(&data_manager, data, fw, oed130_product_config());
        return draw_current_page();
    }
    const int v = edit.value;
    const Json to = target("system", "setinfo");
    Json message, reply;
    if (e == 1 && v != data.decoder_mode) {
        message = {{"target", to}, {"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", v}}}};
    } else if (e == 2 && pid != 25 && v != data.tally_mode) {
        // Choices 0 to 2 are mode 1 with the choice as colour, 3 is mode 0, 4 is mode 2 and 5 is
        // mode 3. The colour is 0 outside mode 1.
        const int mode = v >= 0 && v <= 2 ? 1 : v == 4 ? 2 : v == 5 ? 3 : 0;
        const int color = v >= 0 && v <= 2 ? v : 0;
        message = {{"target", to},
                   {"group", "tally_led"},
                   {"opt", "set_tally_led_info"},
                   {"data", {{"mode_id", mode}, {"color_id", color}}}};
    } else if (e == 3 && v != data.lcd_bright + 10) {
        message = {{"target", to}, {"group", "lcd"}, {"opt", "set_lcd_info"}, {"data", {{"lcd_bright", v - 10}}}};
    } else if (e == 4 && v != data.status_rotate) {
        // "lock_stat" 1 keeps the status page still.
        message = {{"target", to},
                   {"group", "lcd"},
                   {"opt", "set_lcd_info"},
                   {"data", {{"lock_stat", v == 0 ? 1 : 0}}}};
    }
    // Still null when the value did not change, so confirming without a change sends nothing.
    if (!message.is_null()) {
        request(message, reply);
        if (!reply_ok(reply)) {
            show_reply_status(reply, "00001");
        } else if (e == 1) {
            // The menu switches mode only after the daemon has accepted it, so a refused change
            // leaves the old menu in place.
            apply_menu_mode(v);
        } else if (e == 3) {
            data.lcd_bright = v - 10;
        } else if (e == 4) {
            data.status_rotate = v;
        }
    }
    return finish_action(system_view);
}

int Oed130Server::confirm_message() {
    // Returns to the page and row from which the question was opened.
    auto restore = [&] {
        page = confirm_return.page;
        first_item = confirm_return.first_item;
        cursor_row = confirm_return.cursor_row;
        selected_item = confirm_return.selected_item;
    };
    if (confirm.choice == 0) {
        restore();
        return draw_current_page();
    }
    Framework *fw = oed130_framework();
    Json reply;
    if (confirm.message_id == 1) {
        // The record page's row gives the storage and the format page's row the type. Types other
        // than 0 and 1 send nothing and simply return.
        const int storage = confirm_return.selected_item == 4 ? 1 : confirm_return.selected_item == 5 ? 0 : -1;
        const int type = format_return.selected_item;
        bool sent = false;
        if (type == 0 || type == 1) {
            request({{"target", target("storage", "setinfo")},
                     {"group", "storage_formatting"},
                     {"data", {{"storage_id", storage}, {"format_type", type}}}},
                    reply);
            std::cout << reply.dump(4) << std::endl;
            sent = true;
        }
        // The record page is drawn before a failure is shown, so the message lies on top of it.
        restore();
        draw_current_page();
        if (sent && !reply_ok(reply))
            show_reply_status(reply, "00001");
        return 0;
    }
    // Message 2 serves both the DHCP change and the reboot; the page it came from tells them
    // apart, 9 for the network and 10 for the system.
    const bool lan = confirm.message_id == 2 && confirm_return.page == 9;
    if (lan) {
        Json setup = fw ? fw->get_network_setup() : Json();
        Json l = setup.is_object() && setup.contains("lan") ? setup["lan"] : Json();
        std::printf("data: %s\n", l.dump().c_str());
        std::fflush(stdout);
        if (!l.is_object()) {
            restore();
            draw_current_page();
            show_reply_status(reply, "00001");
            return 0;
        }
        // The value has waited in the edit range since handle_net_page_confirm. The whole "lan"
        // object goes back, so its other settings travel unchanged.
        l["ip_dhcp_switch"] = edit.value;
        websvr_request("network", {{"group", "lan"}, {"opt", "set_lan_info"}, {"data", l}}, reply);
    } else if ((confirm.message_id == 2 || confirm.message_id == 3) && confirm_return.page == 10) {
        const bool reboot = confirm.message_id == 2;
        websvr_request("system",
                       {{"group", "syscontrol"},
                        {"opt", reboot ? "set_reboot_info" : "set_reset_info"},
                        {"data", {{"command", reboot ? "reboot" : "reset"}}}},
                       reply);
    } else {
        // Other pairs of message and page send nothing and leave the question on the screen.
        return 0;
    }
    // busy is set after the request because websvr_request clears it on return.
    if (reply_ok(reply)) {
        if (!lan) {
            // The device restarts: the panel takes no key until then.
            busy = 1;
            return 0;
        }
        // A DHCP change need not restart the device: the net page returns.
        restore();
        network_view(&data_manager, data, fw, oed130_product_config());
        return draw_current_page();
    }
    restore();
    draw_current_page();
    show_reply_status(reply, "00001");
    return 0;
}
