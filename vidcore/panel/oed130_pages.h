// The front-panel OLED menu's pages as one table: a row per page id with its
// list (titles, how many rows, each row's value), the selection it moves,
// its edit mode (the range a row's value steps in), its confirm key, the
// other keys it takes and how it draws. The server looks a page up by id;
// adding a page is adding a row (oed130_server.cpp, at the end).
#pragma once

#include "oed130_server.h"

#include <cstddef>
#include <cstdint>

// One key a page takes and what it does (keys 103 and 105 go to the edit
// mode first while a row is being edited).
struct MenuKey {
    int key = 0;
    int (*run)(Oed130Server &s, int key) = nullptr;
};

struct MenuPage {
    int id = -1;
    // The list: the language key of the titles, how many rows it draws
    // (null: as many as there are titles) and a row's value text.
    const char *rows_key = "";
    int (*row_count)(const Oed130Server &s) = nullptr;
    ValueTextFn value_text = nullptr;
    // How many rows the selection moves over, for key 105 or 103 (null: the
    // page has no selection).
    int (*select_count)(const Oed130Server &s, int key) = nullptr;
    // Edit mode, on the settings pages: the range of the row's value (false
    // when the row takes no edit and the server moved on instead), and the
    // rows whose value runs against the keys.
    bool (*edit_range)(Oed130Server &s, int item, EditRange &range) = nullptr;
    bool (*reversed)(const Oed130Server &s, int item) = nullptr;
    // The confirm key (108); null: nothing.
    int (*confirm)(Oed130Server &s) = nullptr;
    // The other keys, ending with a zero key.
    const MenuKey *keys = nullptr;
    int (*draw)(Oed130Server &s) = nullptr;
    // The selection mark's column (null: the page shows none) and its sign
    // while no row is edited.
    uint8_t Oed130Server::*cursor_x = nullptr;
    const char *cursor = "";
};

// The row of a page id; a row that does nothing for an id without one.
const MenuPage &oed130_page(int id);
// Every row, in the order of their ids.
const MenuPage *oed130_pages(size_t *count);

// The settings pages' edit ranges (oed130_actions.cpp).
bool record_edit_range(Oed130Server &s, int item, EditRange &r);
bool stream_edit_range(Oed130Server &s, int item, EditRange &r);
bool encode_edit_range(Oed130Server &s, int item, EditRange &r);
bool decode_edit_range(Oed130Server &s, int item, EditRange &r);
bool audio_edit_range(Oed130Server &s, int item, EditRange &r);
bool video_edit_range(Oed130Server &s, int item, EditRange &r);
bool overlay_edit_range(Oed130Server &s, int item, EditRange &r);
bool net_edit_range(Oed130Server &s, int item, EditRange &r);
bool system_edit_range(Oed130Server &s, int item, EditRange &r);
