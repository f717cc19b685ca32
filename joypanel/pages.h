// The pages of the window, laid down once: a row per page number
// (cur_page) with the page's frame, what runs before it is shown, its key
// handlers, its focus painter and rows and its refresh; and the key table,
// a row per key with the pages it acts on and what its release, its press
// and its long press run. The handlers dispatch through these tables
// instead of switching on cur_page each.
#pragma once

#include <cstddef>
#include <cstdint>

class QFrame;
class QWidget;
class Ui_Widget;
class Widget;

// joypanel's page numbers (the values of Widget::cur_page).
namespace page {
constexpr int kChannel1 = 0;
constexpr int kChannel4 = 1;
constexpr int kChannel9 = 2;
constexpr int kMainMenu = 3;
constexpr int kDeviceManage = 4;
constexpr int kDeviceDiscover = 5;
constexpr int kNetwork = 6;
constexpr int kSystem = 7;
constexpr int kCameraSet = 8;
constexpr int kShortcut = 9;
constexpr int kTally = 10;
constexpr int kDisplay = 11;
constexpr int kPasswordSet = 12;
constexpr int kPassword = 13;
constexpr int kDeviceInfo = 14;
constexpr int kHint = 15;
constexpr int kDevicesSet = 16;
constexpr int kProtocolSet = 17;
constexpr int kNdiSet = 18;
constexpr int kTextInput = 19;
constexpr int kSearchMode = 20;
constexpr int kRockerCalib = 21;
constexpr int kShipCalib = 22;
constexpr int kGroups = 23;
constexpr int kGroupInfo = 24;
constexpr int kKeySounds = 29;
constexpr int kOutput = 30;
constexpr int kGpio = 31;
constexpr int kRtspDefaults = 32;
constexpr int kOnvifDefaults = 33;
constexpr int kKbTest = 35;
// Size of the per-page arrays of the window (focus_index, focus_sub).
constexpr int kSlots = 40;
} // namespace page

// A set of pages, one bit per page number.
using PageSet = uint64_t;
constexpr PageSet page_bit(int p) { return PageSet(1) << p; }
constexpr PageSet kChannelPages = page_bit(page::kChannel1) | page_bit(page::kChannel4) | page_bit(page::kChannel9);
constexpr PageSet kAllPages = ~PageSet(0);
inline bool in_pages(PageSet set, int p) { return p >= 0 && p < 64 && (set >> p) & 1; }

// The wait indicator (wait_state, wait_shown): shown once until a reply, a
// poll or its bound takes it down. The flag is set before the indicator
// shows, since showing it may run a pending reply's handling, which must
// find the flag set to take the indicator down again.
void wait_show(Widget &w);
void wait_hide(Widget &w);

// A widget whose "class" changed takes its style sheet again (nothing for
// a null widget).
void repolish(QWidget *wd);

// The rocker's left on a settings page: the setting knob's step down, but
// for the few rows where the rocker takes a value out of range otherwise.
void rocker_left_setting(Widget &w);

// The digit of a digit key's matrix code (41, 33 to 35, 26 to 28, 19 to 21
// for 0, 1 to 9), -1 for any other key.
inline int key_digit(int code) {
    constexpr int kDigitCodes[10] = {41, 33, 34, 35, 26, 27, 28, 19, 20, 21};
    for (int d = 0; d < 10; ++d)
        if (kDigitCodes[d] == code)
            return d;
    return -1;
}

// What the page switch does besides showing the frame.
enum PageFlag : unsigned {
    kShowNothing = 1u << 0,     // the switch leaves the frames as they are
    kLcdNothing = 1u << 1,      // ... in the LCD layout only
    kSpeedZones = 1u << 2,      // the speed-zone lights once the speeds are fetched
    kMenuLight = 1u << 3,       // the menu key lit after showing
    kManegerHint = 1u << 4,     // maneger_hint by device_page_mode
    kProtocolFreeze = 1u << 5,  // nothing while the protocol choice is open
    kTextInput = 1u << 6,       // the candidates cleared, the editor focused
    kSearchPlace = 1u << 7,     // Search_mode_frame placed by the layout
    kGroupHint = 1u << 8,       // Group_list_hint by group_page_mode
    kGroupPopups = 1u << 9,     // the group information's choices closed
    kKnob4Nothing = 1u << 10,   // knob 4's press does nothing on the page
};

// The focus of the pages whose popups or cells decide it (the page table's
// popup_focus column): each paints the open popup's choice, or the page's
// own rows with the focused row while none is open.
namespace page_focus {
void channel4(Widget &w, int row, int sub);
void channel9(Widget &w, int row, int sub);
void shortcut(Widget &w, int row, int sub);
void hint(Widget &w, int row, int sub);
void text_input(Widget &w, int row, int sub);
void group_info(Widget &w, int row, int sub);
void gpio(Widget &w, int row, int sub);
void onvif(Widget &w, int row, int sub);
} // namespace page_focus

// The focus range of the pages where it hangs on their contents or state
// (the page table's focus_range column).
namespace page_range {
void device_manage(Widget &w);
void discover(Widget &w);
void camera_set(Widget &w);
void display(Widget &w);
void groups(Widget &w);
void output(Widget &w);
void rtsp(Widget &w);
} // namespace page_range

// One page.
struct PageRow {
    int id;
    QFrame *Ui_Widget::*frame;  // the form's page frame, null for none
    QFrame *Ui_Widget::*frame2; // a second frame shown after it, null for none
    unsigned flags;
    // Run before the frames are hidden (null for nothing).
    void (*before)(Widget &w);
    // The keys: confirm (the rocker button or knob 3), knob 4's press
    // where it does not go back (null: back, or nothing with
    // kKnob4Nothing), and back (key 4; null where the page has none of its
    // own).
    void (Widget::*confirm)();
    void (Widget::*knob4)();
    void (Widget::*back)();
    // The focus painter, with the focused row.
    void (Widget::*focus)(int row);
    // Where the page's popups or cells decide the focus: run in place of
    // the painter with the focused row and sub-position (null: the
    // painter).
    void (*popup_focus)(Widget &w, int row, int sub);
    // The largest focus row and sub-position (Focus_range_update): -1
    // keeps the value, or leaves it to focus_range.
    int focus_rows;
    int focus_subs;
    // The range where it hangs on the page's contents or state, run after
    // the two above (null for none).
    void (*focus_range)(Widget &w);
    // The page's refresh (null for none).
    void (Widget::*refresh)();
    // What a change of the output layout or setting re-reads or redraws on
    // the page (Output_refrush; null for nothing).
    void (*output_relist)(Widget &w);
};

// The row of page p; the "nothing is done" row for a number without a page.
const PageRow &page_row(int p);
// Every page row, in page-number order.
const PageRow *page_rows(size_t *count);

// One key: the pages where its row holds, and its actions (null for none).
struct KeyRow {
    int key;
    PageSet pages;
    void (Widget::*release)();
    void (Widget::*press)();
    void (Widget::*long_press)();
};

// The first row of key k (of knob n's press) whose pages hold page p; null
// when none does.
const KeyRow *key_row(int p, int k);
const KeyRow *knob_row(int p, int n);
