// The front-panel OLED menu server (oed130_server) of products 24 and 25:
// the one server object over the screen rendering, its language texts, the
// list pages with their marks, the message page, the key handling and the
// refresh thread that keeps the status page following the device.
#pragma once

#include "oed130_data.h"
#include "oed130_ui.h"

#include "api_types.h"
#include "board_io.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Framework;
struct ProductConfig;

struct EditRange {
    int value = 0, min = 0, max = -1, wrap = 1;
    // By a signed delta: round within [min, max] with wrap, else clamped;
    // nothing for an empty range.
    void step(int delta);
};

struct PageState {
    int page = 0, first_item = 0, cursor_row = 0, selected_item = 0;
};

// The confirm page: which question (1 format, 2 reboot, 3 reset), the marked
// answer (0 "No", 1 "Yes") and its text rows.
struct ConfirmPageState {
    int message_id = 0, choice = 0, row_count = 0;
    char rows[3][17] = {};
};

class Oed130Server;
using ValueTextFn = int (*)(Oed130Server &s, int item, char *label, size_t label_size, char *value,
                            size_t value_size);

struct ListPage {
    int page = 0;
    const char *items_key = "";
    int count = 0; // 0 or less: as many as there are titles
    uint8_t label_x = 0;
    uint8_t value_margin = 0;
    ValueTextFn value_text = nullptr;
};

class Oed130Server : public Oed130Ui {
  public:
    Oed130Server();
    ~Oed130Server();

    int init();
    void stop();

    // Under `mutex`.
    int draw_list_page(const ListPage *p);
    void draw_cursor(int previous_row);
    void draw_lock_mark();
    void show_message(const char *text);
    void draw_message_page();
    int item_count(const char *key) const;
    int menu_text_at(const char *key, int index, char *buffer, size_t size) const;
    void on_off_text(int flag, char *buffer, size_t size) const;
    std::string text_of(const char *key) const;
    int apply_language(int index);
    int apply_menu_mode(int decoder);
    int return_from_message();
    int show_status_page();
    int show_main_menu();
    int go_status_page();
    int draw_current_page();
    int handle_key(int key);
    int main_menu_count(int key) const;
    int video_menu_count() const;
    int system_menu_count() const;
    int map_system_item(int item) const;
    // The list of the current page as the selection moves over it.
    int page_item_count(int key) const;
    int open_main_item();
    int select_previous(int count);
    int select_next(int count);
    void refresh_pass();

    // Edit mode and the page actions (oed130_actions.cpp).
    int begin_edit();
    int confirm_current_page();
    // Keys 105 and 103 (delta -1, +1) while editing.
    int step_edit(int key);
    // Keys 105 ("No") and 103 ("Yes") on the confirm page.
    int choose_answer(int key);
    int go_back();
    int draw_list_item(int index);
    int update_message_page(int id, const char *key);
    void draw_choice_row(int right_margin);
    int show_format_confirm();
    void show_reply_status(const Json &reply, const char *code);
    int toggle_record();
    int toggle_publish_all();
    int set_publish_switch(int index, int on, Json *reply_out, bool show);
    int confirm_record_item();
    int confirm_stream_item();
    int handle_encode_page_confirm();
    int confirm_audio_item();
    int confirm_video_item();
    int confirm_overlay_item();
    int handle_net_page_confirm();
    int confirm_decode_item();
    int confirm_system_item();
    int confirm_message();
    // A request to the daemon's own entries and one to the web service, sent
    // with `busy` set and the server mutex released for the key's lock.
    int request(const Json &message, Json &reply);
    void websvr_request(const char *route, const Json &message, Json &reply);
    // Board time with the server mutex released for the key's lock.
    void pause_ms(int ms);
    // Polls the stream-play view until the source is of the type: 1, else 0
    // after the time-out.
    int wait_decode_source(int type, int timeout_ms, int step_ms);
    // The end of every confirm action: edit mode off, the page's view, redraw.
    int finish_action(int (*view)(Oed130DataManager *, MenuData &, Framework *, ProductConfig *));
    // The value a row shows: the edit value on the row being edited.
    int shown_value(int item, int stored) const { return editing && item == selected_item ? edit.value : stored; }
    // The loop of the refresh thread; clears the panel when it ends.
    void refresh_loop();

    // Layout.
    std::atomic<uint8_t> running{0};
    uint8_t main_label_x_cjk = 48, main_label_x_latin = 32, main_label_x = 0, list_label_x = 3, info_label_x = 0,
            value_right_margin = 10, main_cursor_x = 3, list_cursor_x = 120;
    MenuData data;
    int page = 0, first_item = 0, cursor_row = 0, selected_item = 0;
    PageState main_return, confirm_return, format_return;
    int language_index = 1;
    int menu_mode = 0;
    std::string language_path;
    Json language_doc = Json::object();
    Json menu_text = Json::object();
    uint8_t locked = 0, editing = 0, busy = 0;
    EditRange edit, record_pick;
    ConfirmPageState confirm;
    // The key's hold on `mutex` while a key runs (null otherwise).
    std::unique_lock<std::recursive_mutex> *key_lock = nullptr;
    std::thread thread;
    // Page state, MenuData, the language texts and the message page; held by
    // a refresh pass and by a key except around its API requests.
    std::recursive_mutex mutex;
    Oed130DataManager data_manager;

    // The message page.
    uint8_t message_active = 0;
    int64_t message_deadline = 0; // board clock, ms
    PageState message_return;
    int message_line_count = 0;
    std::string message_lines[4];

    // The status page's alternation states (0 or 4).
    int rotate_half = 0, record_half = 0, stream_half = 0;
};

// The process's one server (tests read its state).
Oed130Server &oed130_server();
void oed130_set_product_config(ProductConfig *config);
void oed130_set_framework(Framework *fw);
Framework *oed130_framework();
ProductConfig *oed130_product_config();
// Whole seconds of the board clock.
inline int64_t oed130_seconds_now() { return board_clock_ms() / 1000; }
