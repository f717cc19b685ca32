// The camera settings page's row layouts: the rows of each way of entering
// the page (0 a camera typed in, 1 a found camera, 2 an existing camera) and
// each protocol page, and an NDI camera's control rows. The page's keys, its
// focus range, its confirm and its text input all read them here.
#pragma once

#include <vector>

class Widget;

namespace camset {

// What a row of the page is.
enum Kind : char {
    kTextRow = 'T',   // opens the text input for its key
    kPopupRow = 'P',  // opens its popup
    kToggleRow = 'K', // flips its key of the protocol object
    kSpeedModeRow = 'G', // flips "ndi" / "visca" / "speed_mode"
};

// The popups of the page, in the order every operation tests them.
enum Popup : int { kProtocol, kBaud, kAuth, kProfile, kCamNumber, kAddr, kNdiCtrl, kBandwidth, kPopups };

struct RowDef {
    char kind;
    const char *key; // T and K rows: the key; P rows: null
    int popup;       // P rows
    bool speed;      // present only while "speed_mode" is 1
};

// One row of the current layout.
struct Row {
    const RowDef *def = nullptr;
    bool ndi_ctrl = false; // a control row of an NDI camera ("ndi" / "visca")
};

// The protocol object of each protocol page (list_kind) in edit_device.
extern const char *const kObjects[8];

// The rows of the current layout (list_mode, list_kind; speed rows only
// while their speed mode is 1); false when the mode or the page has none.
// The Save or button row is the row after the last, at rows->size().
bool page_layout(Widget &w, std::vector<Row> *rows);

// The row of the layout that the page's first row shows now, the window
// its captions follow; -1 where the page keeps the rows it shows.
int first_shown_row(Widget &w);

} // namespace camset
