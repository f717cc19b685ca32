// The pages of the window, laid down once: a row per page number
// (cur_page) with the page's frame, what runs before it is shown, its key
// handlers, its focus painter and rows and its refresh; and the key table,
// a row per key with the pages it acts on and what its release, its press
// and its long press run. The handlers dispatch through these tables
// instead of switching on cur_page each.
#pragma once

#include <cstddef>
#include <cstdint>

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
};

// One page.
struct PageRow {
    int id;
    const char *frame;    // the form's page frame, null for none
    const char *frame2;   // a second frame shown after it, null for none
    unsigned flags;
    // Run before the frames are hidden (null for nothing).
    void (*before)(Widget &w);
    // The keys: confirm (the rocker button or knob 3), its twin on the
    // other key path (knob 4), and back (null where the page has none of
    // its own).
    void (Widget::*confirm)();
    void (Widget::*confirm2)();
    void (Widget::*back)();
    // The focus painter, with the focused row.
    void (Widget::*focus)(int row);
    // The largest focus row and sub-position: -1 when the page counts them
    // from its contents.
    int focus_rows;
    int focus_subs;
    // The page's refresh (null for none).
    void (Widget::*refresh)();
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
