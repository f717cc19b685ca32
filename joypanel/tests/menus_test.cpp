// The menus and settings of one started window: the focus dispatcher and
// the list pages' classes, the focus range of every page, and the pages
// walked from the keypad controller's end of the line against the fake API.
#include "widget.h"
#include "form.h"

#include "pages.h"
#include "keypad_deck.h"

#include "fake_api.h"
#include "input.h"
#include "keypad_peer.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using jp_test::key;
using jp_test::rock;
using jp_test::kConfirm;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

class Menus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        deck_ = new jp_test::KeypadDeck(std::vector<ui::FakeApi::Row>{
            {"", "", "", "", kOk},
        });
        root_ = &deck_->root;
        peer_ = &deck_->peer;
        api_ = deck_->api.get();
        w_ = deck_->w.get();
    }
    static void TearDownTestSuite() {
        delete deck_;
        deck_ = nullptr;
        w_ = nullptr;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(peer_->ok());
        Widget &w = *w_;
        w.cur_page = 0;
        w.display_mode = 0;
        w.kb_locked = 0;
        w.long_press_done = 0;
        w.rocker_button_state = 0;
        for (int &v : w.focus_index)
            v = 0;
        for (int &v : w.focus_sub)
            v = 0;
    }

    static bool until(const std::function<bool()> &done) { return jp_test::pump_until(done); }
    // Sends frames and waits until the window has handled them.
    static void send(const std::vector<ui::Bytes> &frames) { jp_test::send_frames(*peer_, *w_, frames); }
    static std::string cls(const char *name) {
        QWidget *wd = w_->findChild<QWidget *>(QString::fromLatin1(name));
        EXPECT_NE(wd, nullptr) << name;
        return wd ? wd->property("class").toString().toStdString() : std::string();
    }
    // The classes of frames `prefix`first..last`suffix`, joined by spaces.
    static std::string classes(const std::vector<const char *> &names) {
        std::string out;
        for (const char *n : names)
            out += (out.empty() ? "" : " ") + cls(n);
        return out;
    }

    static jp_test::KeypadDeck *deck_;
    static ui::Root *root_;
    static ui::KeypadPeer *peer_;
    static ui::FakeApi *api_;
    static Widget *w_;
};

jp_test::KeypadDeck *Menus::deck_ = nullptr;
ui::Root *Menus::root_ = nullptr;
ui::KeypadPeer *Menus::peer_ = nullptr;
ui::FakeApi *Menus::api_ = nullptr;
Widget *Menus::w_ = nullptr;

const std::vector<const char *> kMainRows = {"Setting_0_frame", "Setting_1_frame", "Setting_2_frame",
                                             "Setting_3_frame", "Setting_4_frame", "Setting_5_frame",
                                             "Setting_6_frame", "Setting_7_frame"};
const std::vector<const char *> kSystemRows = {"System_set_0_frame", "System_set_1_frame", "System_set_2_frame",
                                               "System_set_3_frame", "System_set_4_frame", "System_set_5_frame",
                                               "System_set_6_frame", "System_set_7_frame"};
const std::vector<const char *> kDisplayRows = {"Display_1_frame", "Display_2_frame", "Display_3_frame",
                                                "Display_4_frame", "Display_5_frame", "Display_6_frame",
                                                "Display_7_frame"};
const std::vector<const char *> kNetRows = {"DHCP_frame",          "IP_address_frame",   "Sub_Mask_frame",
                                            "Default_Gateway_frame", "MAC_Address_frame", "Preferred_DNS_frame",
                                            "Alternate_DNS_frame",  "Net_Title_frame"};
const std::vector<const char *> kNetLabels = {"IP_address_info",   "Sub_Mask_info",      "Default_Gateway_info",
                                              "MAC_Address_info",  "Preferred_DNS_info", "Alternate_DNS_info"};

// The menu key pressed and released.
const std::vector<ui::Bytes> kMenu = {key(4, 1), key(4, 0)};
// One rocker step (1 left, 2 right, 3 up, 4 down) and back to the centre.
const std::vector<ui::Bytes> kRight = rock(2);
// The rocker's button pressed and released: confirm.

// Every menu and settings page reached from the four-channel view with the
// keypad alone and left again: after each step the page shown, its focused
// row, the focused row's class and the menu key's light; a shot of each page
// with its focus in both layouts, each switched to as vidcore's layout
// change does it, where the focused row stands elsewhere, in English.
TEST_F(Menus, TheKeypadWalksEveryMenuPageAndBack) {
    struct Step {
        const char *what;
        std::vector<ui::Bytes> frames;
        int page, row;
        const char *focused; // the focused row's frame (null: not checked)
    };
    const std::vector<Step> steps = {
        {"menu key opens the main menu", kMenu, 3, 0, "Setting_0_frame"},
        {"two rows down", rock(4, 2), 3, 2, "Setting_2_frame"},
        {"confirm opens the network page", kConfirm, 6, 0, "DHCP_frame"},
        {"back keeps the menu row", kMenu, 3, 2, "Setting_2_frame"},
        {"two rows up", rock(3, 2), 3, 0, "Setting_0_frame"},
        {"up at the top stays", rock(3), 3, 0, "Setting_0_frame"},
        {"devices", kRight, 16, 0, nullptr},
        {"search mode", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 20, 0,
         nullptr},
        {"back from search mode goes to devices", kMenu, 16, 0, nullptr},
        {"camera groups", [] { auto f = rock(4, 2); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 23,
         0, nullptr},
        {"back to devices", kMenu, 16, 0, nullptr},
        {"back to the menu", kMenu, 3, 0, "Setting_0_frame"},
        {"protocol settings", [] { auto f = rock(4); f.insert(f.end(), kConfirm.begin(), kConfirm.end()); return f; }(),
         17, 0, nullptr},
        {"NDI opens on its switch's row", kConfirm, 18, 1, "NDI_procotol_1_frame"},
        {"up at the NDI page's first row stays", rock(3), 18, 1, "NDI_procotol_1_frame"},
        {"back to protocol settings", kMenu, 17, 0, nullptr},
        {"RTSP defaults", [] { auto f = rock(4); f.insert(f.end(), kConfirm.begin(), kConfirm.end()); return f; }(), 32,
         0, nullptr},
        {"back", kMenu, 17, 1, nullptr},
        {"ONVIF defaults", [] { auto f = rock(4); f.insert(f.end(), kConfirm.begin(), kConfirm.end()); return f; }(), 33,
         0, nullptr},
        {"back", kMenu, 17, 2, nullptr},
        {"back to the menu", kMenu, 3, 1, "Setting_1_frame"},
        {"shortcut keys", [] { auto f = rock(4, 2); f.insert(f.end(), kConfirm.begin(), kConfirm.end()); return f; }(),
         9, 0, nullptr},
        {"back", kMenu, 3, 3, "Setting_3_frame"},
        {"tally", [] { auto f = rock(4); f.insert(f.end(), kConfirm.begin(), kConfirm.end()); return f; }(), 10, 0,
         nullptr},
        {"back", kMenu, 3, 4, "Setting_4_frame"},
        {"system", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 7, 0,
         "System_set_0_frame"},
        {"device information", kRight, 14, 0, nullptr},
        {"back to system", kMenu, 7, 0, "System_set_0_frame"},
        {"display", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 11, 0,
         "Display_1_frame"},
        {"back", kMenu, 7, 1, "System_set_1_frame"},
        {"sound", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 29, 0, nullptr},
        {"back", kMenu, 7, 2, "System_set_2_frame"},
        {"output", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 30, 0, nullptr},
        {"back", kMenu, 7, 3, "System_set_3_frame"},
        {"back to the menu keeps its row", kMenu, 3, 5, "Setting_5_frame"},
        {"ship-key calibration", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(),
         22, 0, nullptr},
        {"back ends it", kMenu, 3, 6, "Setting_6_frame"},
        {"rocker calibration", [] { auto f = rock(4); f.insert(f.end(), kRight.begin(), kRight.end()); return f; }(), 21,
         0, nullptr},
        {"back ends it", kMenu, 3, 7, "Setting_7_frame"},
        {"down at the bottom stays", rock(4), 3, 7, "Setting_7_frame"},
        {"back to the four-channel view", kMenu, 1, -1, nullptr},
    };
    // Where each step's focused row (or, without one, the window) stands
    // in the LCD layout: the HDMI layout puts it elsewhere.
    std::vector<QRect> lcd_places;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The texts of the device's language from the factory, English.
    w_->Language_select(1);
    w_->Language_text_refresh();
    for (int layout = 0; layout < 2; ++layout) {
        Widget &w = *w_;
        // The layout switch as vidcore's "vo_mode_change" makes it.
        w.display_mode = layout;
        w.ui_change();
        ASSERT_EQ(w.size(), layout ? screen : QSize(1920, 1152));
        w.last_channel_page = 1;
        w.cur_page = 1;
        w.menu_key_lit = 0;
        for (int p = 0; p < page::kSlots; ++p)
            w.focus_index[p] = w.focus_sub[p] = 0;
        w.Page_show();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &st = steps[i];
            const size_t from = peer_->commands().size();
            send(st.frames);
            const std::string what = std::string(st.what) + (layout ? " (HDMI)" : " (LCD)");
            ASSERT_EQ(w.cur_page, st.page) << what;
            if (st.row >= 0) {
                EXPECT_EQ(w.focus_index[st.page], st.row) << what;
            }
            if (st.focused) {
                const std::string c = cls(st.focused);
                EXPECT_TRUE(c == "frame6" || c == "frame12" || c == "frame11") << what << ": " << c;
            }
            QWidget *focused = st.focused ? w.findChild<QWidget *>(st.focused) : nullptr;
            const QRect place = focused ? QRect(focused->mapTo(&w, QPoint(0, 0)), focused->size()) : w.rect();
            if (layout == 0) {
                lcd_places.push_back(place);
            } else {
                EXPECT_NE(place, lcd_places[i]) << what;
            }
            EXPECT_EQ(w.menu_key_lit, st.page == 1 ? 0 : 1) << what;
            if (st.page == page::kNdiSet) {
                // Rows 1 to 4 only: the form's row 0 is not shown.
                QWidget *row0 = w.findChild<QWidget *>("NDI_procotol_0_frame");
                EXPECT_FALSE(row0->isVisibleTo(row0->parentWidget())) << what;
            }
            if (std::string(st.what) == "back ends it") {
                EXPECT_TRUE(peer_->wait_command(w.focus_index[3] == 6 ? 0xAC : 0xA5, 5000, from)) << what;
            }
            if (std::string(st.what).rfind("back", 0) != 0)
                ui::shot(&w, what);
        }
        EXPECT_EQ(w.calib_type, 2);
    }
    // The suite's other tests have the LCD layout and the start's language.
    w_->Language_select(0);
    w_->Language_text_refresh();
    w_->display_mode = 0;
    w_->ui_change();
}

// The list pages' row classes by focused row, in both layouts; a row outside
// the list keeps the classes the row before it painted.
TEST_F(Menus, ListPagesPaintTheirRowsByPlace) {
    struct Case {
        int page;
        const std::vector<const char *> *rows;
        int row;
        const char *want;
    };
    const Case cases[] = {
        {page::kMainMenu, &kMainRows, 0, "frame6 frame5 frame5 frame5 frame5 frame5 frame5 frame4"},
        {page::kMainMenu, &kMainRows, 3, "frame10 frame5 frame5 frame12 frame5 frame5 frame5 frame4"},
        {page::kMainMenu, &kMainRows, 8, "frame10 frame5 frame5 frame12 frame5 frame5 frame5 frame4"},
        {page::kMainMenu, &kMainRows, -1, "frame10 frame5 frame5 frame12 frame5 frame5 frame5 frame4"},
        {page::kSystem, &kSystemRows, 7, "frame10 frame5 frame5 frame5 frame5 frame5 frame5 frame11"},
        {page::kDisplay, &kDisplayRows, 1, "frame5 frame12 frame5 frame5 frame5 frame5 frame4"},
        {page::kDisplay, &kDisplayRows, 0, "frame6 frame5 frame5 frame5 frame5 frame5 frame4"},
        {page::kNetwork, &kNetRows, 6, "frame10 frame5 frame5 frame5 frame5 frame5 frame12 frame4"},
    };
    for (int layout = 0; layout < 2; ++layout) {
        for (const Case &c : cases) {
            w_->display_mode = layout;
            w_->cur_page = c.page;
            w_->focus_index[c.page] = c.row;
            w_->Focus_refresh();
            EXPECT_EQ(classes(*c.rows), c.want) << "page " << c.page << " row " << c.row << " layout " << layout;
        }
    }
}

TEST_F(Menus, NetworkPageShowsEditableAddressesOnlyWithoutDhcp) {
    auto button_shown = [](const char *n) { return !w_->findChild<QWidget *>(n)->isHidden(); };
    w_->cur_page = page::kNetwork;
    w_->ip_dhcp_switch = 1;
    w_->Focus_refresh();
    EXPECT_EQ(cls("DHCP_frame"), "frame6");
    EXPECT_EQ(classes(kNetLabels), "label1 label1 label1 label1 label1 label1");
    EXPECT_FALSE(button_shown("IP_address_button"));
    EXPECT_FALSE(button_shown("Alternate_DNS_button"));
    w_->ip_dhcp_switch = 0;
    w_->Focus_refresh();
    EXPECT_EQ(classes(kNetLabels), "label2 label2 label2 label1 label2 label2");
    EXPECT_TRUE(button_shown("IP_address_button"));
    EXPECT_TRUE(button_shown("Sub_Mask_button"));
    // Another value leaves buttons and labels as they were.
    w_->ip_dhcp_switch = 5;
    w_->focus_index[page::kNetwork] = 7;
    w_->Focus_refresh();
    EXPECT_EQ(classes(kNetLabels), "label2 label2 label2 label1 label2 label2");
    EXPECT_EQ(cls("Net_Title_frame"), "frame11");
    w_->ip_dhcp_switch = 0;
}

// The DHCP row switches on the rocker's push, its icon following in the
// theme's set; nothing is sent. A switch or theme outside 0 and 1 keeps the
// icon.
TEST_F(Menus, TheDhcpRowSwitchesItsIconOnly) {
    Widget &w = *w_;
    auto icon_of = [](const char *path) { return QIcon(QString::fromLatin1(path)).pixmap(16, 16).toImage(); };
    auto shown = [&] { return w.ui->DHCP_button->icon().pixmap(16, 16).toImage(); };
    w.cur_page = page::kNetwork;
    w.focus_index[page::kNetwork] = 0;
    struct Case {
        int before, theme, after;
        const char *icon; // null: the icon stays
    } cases[] = {
        {1, 0, 0, ":/icon/close.svg"}, {0, 0, 1, ":/icon/open.svg"}, {1, 1, 0, ":/icon/close_gray.svg"},
        {0, 1, 1, ":/icon/open_gray.svg"}, {5, 0, 5, nullptr}, {1, 2, 0, nullptr},
    };
    for (const Case &c : cases) {
        w.ui->DHCP_button->setIcon(QIcon(QStringLiteral(":/icon/add_ten.svg")));
        w.ip_dhcp_switch = c.before;
        w.theme = c.theme;
        const int from = int(api_->requests().size());
        send(kRight);
        EXPECT_EQ(w.ip_dhcp_switch, c.after) << c.before << " " << c.theme;
        EXPECT_EQ(w.cur_page, page::kNetwork);
        EXPECT_EQ(shown(), icon_of(c.icon ? c.icon : ":/icon/add_ten.svg")) << c.before << " " << c.theme;
        EXPECT_EQ(int(api_->requests().size()), from);
    }
    w.theme = 0;
    w.ip_dhcp_switch = 0;
    w.dhcp_switch = 0;
}

// Pages without a focus look: the dispatcher changes nothing.
// The output page: both rows take the first row's pair of classes; the
// format popup keeps the focused format on its last button while it scrolls.
TEST_F(Menus, OutputPageFocusAndFormatPopup) {
    Widget &w = *w_;
    w.lang["Output"]["Format"] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
    w.cur_page = page::kOutput;
    w.disp_dev_popup = 0;
    w.output_format_popup = 0;
    w.focus_index[page::kOutput] = 1;
    w.Focus_refresh();
    EXPECT_EQ(classes({"Output_setting_info_frame_0", "Output_setting_info_frame_1"}), "frame5 frame6");
    w.output_format_popup = 1;
    w.output_format_index = 3;
    w.Focus_refresh();
    w.output_format_index = 6;
    w.Focus_refresh();
    EXPECT_EQ(classes({"format_0", "format_1", "format_2", "format_3"}),
              "pushbutton5 pushbutton5 pushbutton5 pushbutton6");
    EXPECT_EQ(w.findChild<QPushButton *>("format_0")->text(), "f3");
    EXPECT_EQ(w.findChild<QPushButton *>("format_3")->text(), "f6");
    w.output_format_popup = 0;

    // The value labels from vidcore's output settings: the output in use
    // (3 is the third type), the format as sent; a member missing keeps
    // its label.
    w.lang["Output"]["type"] = {"t0", "t1", "t2"};
    struct Case {
        const char *reply, *type, *format;
    } cases[] = {
        {R"({"status":"00000","data":{"format":"1080P60","disp_dev":{"selected_id":3}}})", "t2", "1080P60"},
        {R"({"status":"00000","data":{"format":"720P50","disp_dev":{"selected_id":1}}})", "t1", "720P50"},
        {R"({"status":"00000","data":{"disp_dev":{"selected_id":0}}})", "t0", "720P50"},
        {R"({"status":"00000","data":{"format":"1080P30"}})", "t0", "1080P30"},
        {R"({"status":"00001"})", "t0", "1080P30"},
    };
    for (const Case &c : cases) {
        api_->set_rows({{"/video", "getinfo", "hdmi", "get_output_info", c.reply}});
        w.Output_format_refresh();
        EXPECT_EQ(w.findChild<QLabel *>("output_set_icon_0")->text().toStdString(), c.type) << c.reply;
        EXPECT_EQ(w.findChild<QLabel *>("output_set_icon_1")->text().toStdString(), c.format) << c.reply;
    }
    api_->set_rows({{"", "", "", "", kOk}});
}

// The settings list pages' focused classes by page and row.
TEST_F(Menus, SettingsListPagesPaintTheirFocusedRow) {
    struct Case {
        int page, row;
        std::vector<const char *> rows;
        const char *want;
    };
    const std::vector<Case> cases = {
        {17, 3, {"Procotol_0_frame", "Procotol_1_frame", "Procotol_2_frame"}, "frame5 frame5 frame5"},
        {17, 1, {"Procotol_0_frame", "Procotol_1_frame", "Procotol_2_frame"}, "frame5 frame6 frame5"},
        {29, 5, {"Buzz_info_frame_0", "Buzz_info_frame_2", "Buzz_info_frame_5"}, "frame5 frame5 frame11"},
        {29, 2, {"Buzz_info_frame_0", "Buzz_info_frame_2", "Buzz_info_frame_5"}, "frame5 frame12 frame4"},
        {18, 4, {"NDI_procotol_1_frame", "NDI_procotol_4_frame"}, "frame5 frame11"},
        {32, 0, {"rtsp_procotol_frame_0", "rtsp_procotol_frame_1"}, "frame6 frame5"},
        {33, 2, {"onvif_procotol_frame_0", "onvif_procotol_frame_2"}, "frame5 frame11"},
        {16, 7, {"Devices_set_0_frame", "Devices_set_1_frame"}, "frame5 frame5"}, // unchanged from below
        {16, 0, {"Devices_set_0_frame", "Devices_set_1_frame"}, "frame6 frame5"},
        {16, 7, {"Devices_set_0_frame", "Devices_set_1_frame"}, "frame6 frame5"},
    };
    w_->cur_page = 16;
    w_->focus_index[16] = 1;
    w_->Focus_refresh();
    w_->focus_index[16] = 2;
    w_->Focus_refresh(); // row 0 and 1 "frame5" before the table
    for (const Case &c : cases) {
        w_->cur_page = c.page;
        w_->focus_index[c.page] = c.row;
        w_->auth_mode_popup = 0;
        w_->Focus_refresh();
        EXPECT_EQ(classes(c.rows), c.want) << "page " << c.page << " row " << c.row;
    }
    // The search mode by the layout; the ONVIF choice while it is open.
    w_->cur_page = 20;
    w_->search_mode_choice = 1;
    for (int layout : {0, 1}) {
        w_->display_mode = layout;
        w_->Focus_refresh();
        EXPECT_EQ(cls("search_2"), layout == 0 ? "pushbutton9" : "pushbutton6");
        EXPECT_EQ(cls("search_1"), "pushbutton5");
    }
    w_->display_mode = 0;
    // The tally list's current cell.
    w_->cur_page = 10;
    w_->focus_index[10] = 6;
    w_->Focus_refresh();
    EXPECT_EQ(w_->findChild<QTableWidget *>("tally_list")->currentRow(), 6);
    w_->cur_page = 33;
    w_->auth_mode_popup = 1;
    w_->auth_mode_choice = 5;
    w_->Focus_refresh();
    EXPECT_EQ(classes({"Auth_mode_3", "Auth_mode_4", "Auth_mode_5"}), "pushbutton5 pushbutton5 pushbutton6");
    w_->auth_mode_popup = 0;
}

TEST_F(Menus, PagesWithoutFocusChangeNothing) {
    w_->cur_page = page::kMainMenu;
    w_->focus_index[page::kMainMenu] = 2;
    w_->Focus_refresh();
    const std::string before = classes(kMainRows);
    for (int p : {0, 12, 13, 14, 21, 22, 25, 28, 36, 39}) {
        w_->cur_page = p;
        w_->focus_index[p] = 5;
        w_->Focus_refresh();
    }
    EXPECT_EQ(classes(kMainRows), before);
}

// Every page's focus range, with the lists and settings that decide it.
TEST_F(Menus, FocusRangeOfEveryPage) {
    struct Case {
        const char *what;
        int page;
        std::function<void(Widget &)> set;
        int sub, row;
    };
    const int kKeep = -9;
    const Case cases[] = {
        {"one channel", 0, {}, 0, 0},
        {"four channels", 1, {}, 1, 1},
        {"nine channels", 2, {}, 2, 2},
        {"main menu", 3, {}, 0, 7},
        {"empty device list", 4, [](Widget &w) { w.device_count = 0; w.device_edit_state = 0; }, 4, 0},
        {"five devices", 4, [](Widget &w) { w.device_count = 5; w.device_edit_state = 0; }, 4, 4},
        {"device action under way", 4, [](Widget &w) { w.device_count = 5; w.device_edit_state = 3; }, 0, 4},
        {"device state out of range", 4, [](Widget &w) { w.device_count = 9; w.device_edit_state = 7; }, kKeep, kKeep},
        {"search result", 5, [](Widget &w) { w.search_count = 3; }, 3, 2},
        {"no search result", 5, [](Widget &w) { w.search_count = 0; }, 3, 0},
        {"network", 6, {}, 0, 7},
        {"system", 7, {}, 0, 7},
        {"shortcuts", 9, {}, 0, 8},
        {"tally", 10, {}, 0, 6},
        {"display, style 0", 11, [](Widget &w) { w.light_color_mode = 0; }, 0, 6},
        {"display, style 1", 11, [](Widget &w) { w.light_color_mode = 1; }, 0, 2},
        {"hint dialog keeps the page below", 15, {}, kKeep, kKeep},
        {"text input keeps", 19, {}, kKeep, kKeep},
        {"calibration keeps", 21, {}, kKeep, kKeep},
        {"groups", 23, [](Widget &w) { w.group_count = 4; }, 2, 3},
        {"no groups", 23, [](Widget &w) { w.group_count = 0; }, 2, 0},
        {"key sounds", 29, {}, 0, 5},
        {"output", 30, [](Widget &w) { w.display_mode = 1; }, 0, 1},
        {"rtsp with four rows", 32, [](Widget &w) { w.rtsp_row_max = 4; }, 0, 4},
        {"onvif", 33, {}, 0, 2},
        {"keyboard test", 35, {}, 0, 2},
        {"VISCA over IP edited, speed mode 1", 8,
         [](Widget &w) {
             w.list_mode = 2, w.list_kind = 0;
             w.edit_device = {{"visca_over_ip", {{"speed_mode", 1}}}};
         },
         2, 10},
        {"VISCA over IP typed in, speed mode 1", 8,
         [](Widget &w) {
             w.list_mode = 0, w.list_kind = 0;
             w.edit_device = {{"visca_over_ip", {{"speed_mode", 1}}}};
         },
         0, 12},
        {"NDI from the search without a control protocol", 8,
         [](Widget &w) {
             w.list_mode = 1, w.list_kind = 6;
             w.edit_device = {{"ndi", {{"name", "x"}}}};
         },
         0, 4},
        // The Save or button row is the row after the layout's last.
        {"Pelco-D edited: the button row after its seven rows", 8,
         [](Widget &w) {
             w.list_mode = 2, w.list_kind = 4;
             w.edit_device = {{"pelco_d", KbJson::object()}};
         },
         2, 7},
        {"NDI typed in, serial VISCA control, speed mode 1", 8,
         [](Widget &w) {
             w.list_mode = 0, w.list_kind = 6;
             w.edit_device = {{"ndi", {{"ctrl_protocol_type", 3}, {"visca", {{"speed_mode", 1}}}}}};
         },
         0, 13},
        {"NDI typed in, Sony VISCA control, speed mode 0", 8,
         [](Widget &w) {
             w.list_mode = 0, w.list_kind = 6;
             w.edit_device = {{"ndi", {{"ctrl_protocol_type", 8}, {"visca", {{"speed_mode", 0}}}}}};
         },
         0, 10},
        {"NDI edited, Sony VISCA control without a speed mode: as speed mode 0", 8,
         [](Widget &w) {
             w.list_mode = 2, w.list_kind = 6;
             w.edit_device = {{"ndi", {{"ctrl_protocol_type", 8}}}};
         },
         2, 5},
        {"NDI typed in, VISCA over IP control, speed mode 2 keeps", 8,
         [](Widget &w) {
             w.list_mode = 0, w.list_kind = 6;
             w.edit_device = {{"ndi", {{"ctrl_protocol_type", 1}, {"visca", {{"speed_mode", 2}}}}}};
         },
         0, kKeep},
        {"VISCA without speed mode keeps", 8,
         [](Widget &w) {
             w.list_mode = 0, w.list_kind = 3;
             w.edit_device = {{"visca", KbJson::object()}};
         },
         0, kKeep},
        {"list mode out of range keeps", 8, [](Widget &w) { w.list_mode = 5, w.list_kind = 0; }, 0, kKeep},
    };
    for (const Case &c : cases) {
        Widget &w = *w_;
        w.cur_page = c.page;
        w.focus_row_max = -5;
        w.focus_sub_max = -5;
        if (c.set)
            c.set(w);
        w.Focus_range_update();
        EXPECT_EQ(w.focus_sub_max, c.sub == kKeep ? -5 : c.sub) << c.what;
        EXPECT_EQ(w.focus_row_max, c.row == kKeep ? -5 : c.row) << c.what;
    }
    w_->display_mode = 0;
    w_->light_color_mode = 0;
}

} // namespace

namespace {

// The data of the requests of `opt` from `from` on.
std::vector<ui::FakeApi::Json> sent_data(ui::FakeApi &api, const std::string &opt, int from) {
    std::vector<ui::FakeApi::Json> out;
    for (const auto &r : api.requests())
        if (r.seq >= from && r.opt == opt)
            out.push_back(r.json().value("data", ui::FakeApi::Json()));
    return out;
}

int next_seq(ui::FakeApi &api) { return int(api.requests().size()); }

// The F keys on a channel view run their shortcut by number; elsewhere they
// do nothing. Key 17 switches the output device.
TEST_F(Menus, FunctionKeysRunTheirShortcut) {
    struct Case {
        int page, key, id;
    } cases[] = {{0, 22, 1}, {1, 31, 6}, {2, 38, 9}, {3, 22, 0}};
    for (const Case &c : cases) {
        w_->cur_page = c.page;
        w_->last_channel_page = c.page < 3 ? c.page : 0;
        const int from = next_seq(*api_);
        send({key(c.key, 1), key(c.key, 0)});
        const auto runs = sent_data(*api_, "shortcut_exec", from);
        if (c.id == 0) {
            EXPECT_TRUE(runs.empty()) << c.key;
        } else {
            ASSERT_EQ(runs.size(), 1u) << c.key;
            EXPECT_EQ(runs[0], (ui::FakeApi::Json{{"shortcut_id", c.id}})) << c.key;
        }
    }
    // Key 17 switches the output between the two devices at vidcore.
    w_->cur_page = 1;
    w_->output_disp_dev = 0;
    for (int want : {1, 0}) {
        const int from = next_seq(*api_);
        send({key(17, 1), key(17, 0)});
        const auto outs = sent_data(*api_, "set_output_info", from);
        ASSERT_EQ(outs.size(), 1u) << want;
        EXPECT_EQ(outs[0], (ui::FakeApi::Json{{"disp_dev", {{"selected_id", want}}}})) << want;
    }
}

// The output, NDI and keyboard settings calls, each with what it sends and
// what it leaves alone.
TEST_F(Menus, SettingsCallsSendWhatVidcoreMustHold) {
    Widget &w = *w_;
    const std::string ndi = R"({"rsp":"succeed","status":"00000","data":{"machinename":"kb","groups":"a","port":5}})";
    api_->set_rows({{"/video", "getinfo", "ndi", "get_ndi_info", ndi},
                    {"/video", "getinfo", "hdmi", "get_output_info",
                     R"({"rsp":"succeed","status":"00000","data":{"disp_dev":{"selected_id":0},"format":"1080P60"}})"},
                    {"", "", "", "", kOk}});
    int from = next_seq(*api_);
    for (int choice : {0, 1, 2})
        w.Set_output_disp_dev(choice);
    auto devs = sent_data(*api_, "set_output_info", from);
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_EQ(devs[0]["disp_dev"]["selected_id"], 0);
    EXPECT_EQ(devs[1]["disp_dev"]["selected_id"], 1);
    EXPECT_EQ(devs[2]["disp_dev"]["selected_id"], 3);

    // An empty groups text is sent as "Pubilc", the other keys as read.
    from = next_seq(*api_);
    w.Set_ndi_info(QString(), QString(), 1);
    w.Set_ndi_info(QStringLiteral("desk"), QString(), 0);
    auto sets = sent_data(*api_, "set_ndi_info", from);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].dump(), R"({"machinename":"kb","groups":"Pubilc","port":5})");
    EXPECT_EQ(sets[1].dump(), R"({"machinename":"desk","groups":"a","port":5})");

    // The format the device already has sends only the read; another one
    // replaces "format" in place.
    w.lang["Output"]["Format"] = {"1080P60", "720P60"};
    from = next_seq(*api_);
    w.output_format_index = 0;
    w.Set_Output_info();
    EXPECT_TRUE(sent_data(*api_, "set_output_info", from).empty());
    w.output_format_index = 1;
    w.Set_Output_info();
    // An index without a text in the language file sends nothing.
    w.output_format_index = 7;
    w.Set_Output_info();
    auto formats = sent_data(*api_, "set_output_info", from);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].dump(), R"({"disp_dev":{"selected_id":0},"format":"720P60"})");

    // A failed NDI read sends no second request.
    api_->set_rows({{"/video", "getinfo", "ndi", "get_ndi_info", R"({"rsp":"failed","status":"00001"})"},
                    {"", "", "", "", kOk}});
    from = next_seq(*api_);
    w.Set_ndi_info(QStringLiteral("x"), QString(), 0);
    EXPECT_TRUE(sent_data(*api_, "set_ndi_info", from).empty());

    // The key lights and sounds go out whole.
    from = next_seq(*api_);
    w.light_color_mode = 0;
    w.control_key_color = 1, w.num_key_color = 2, w.fn_key_color = 3, w.set_key_color = 4;
    w.Set_key_light_color();
    w.Set_key_sounds(1, 2, 3, 4, 5);
    EXPECT_EQ(sent_data(*api_, "set_key_light_color", from).at(0).dump(),
              R"({"mode":0,"light_color":{"control_key":1,"num_key":2,"Fn_key":3,"set_key":4}})");
    EXPECT_EQ(sent_data(*api_, "set_key_sounds", from).at(0).dump(),
              R"({"Common_key_tone":1,"Knob_key_tone":2,"Joystick_tone":3,"Knob_sound":4,"Prompt_tone":5})");
    api_->set_rows({{"", "", "", "", kOk}});
}

// The network page's save: each address in plain dotted decimal, an empty
// alternate DNS as "", a bad address or a refusal shown as its hint.
TEST_F(Menus, NetworkSaveChecksAndSendsPlainAddresses) {
    Widget &w = *w_;
    auto fill = [&w](const char *ip, const char *dns2) {
        w.findChild<QLabel *>("IP_address_info")->setText(QString::fromLatin1(ip));
        w.findChild<QLabel *>("Sub_Mask_info")->setText(QStringLiteral("255.255.255.0"));
        w.findChild<QLabel *>("Default_Gateway_info")->setText(QStringLiteral("192.168.1.1"));
        w.findChild<QLabel *>("MAC_Address_info")->setText(QStringLiteral("whatever"));
        w.findChild<QLabel *>("Preferred_DNS_info")->setText(QStringLiteral("8.8.8.8"));
        w.findChild<QLabel *>("Alternate_DNS_info")->setText(QString::fromLatin1(dns2));
    };
    struct Case {
        const char *what, *ip, *dns2, *status;
        bool sends;
        const char *ip_sent, *dns2_sent;
        int hint; // 0: none
    } cases[] = {
        {"leading zeros go out plain", "192.168.001.010", "", "00000", true, "192.168.1.10", "", 0},
        {"an alternate DNS", "10.0.0.2", "1.1.1.1", "00000", true, "10.0.0.2", "1.1.1.1", 0},
        {"a blank after the address", "10.0.0.2 ", "", "00000", false, nullptr, nullptr, 5},
        {"a part above 255", "10.0.0.256", "", "00000", false, nullptr, nullptr, 5},
        {"a bad alternate DNS", "10.0.0.2", "1.1.1", "00000", false, nullptr, nullptr, 5},
        {"70003", "10.0.0.2", "", "70003", true, "10.0.0.2", "", 3},
        {"70004", "10.0.0.2", "", "70004", true, "10.0.0.2", "", 4},
        {"refused by the web service", "10.0.0.2", "", "00005", true, "10.0.0.2", "", 5},
    };
    for (const Case &c : cases) {
        api_->set_rows({{"/network", "setinfo", "lan", "set_lan_info",
                         std::string(R"({"rsp":"x","status":")") + c.status + "\"}"},
                        {"", "", "", "", kOk}});
        fill(c.ip, c.dns2);
        w.hint_id = 0;
        w.cur_page = page::kNetwork;
        const int from = next_seq(*api_);
        w.Set_lan_info();
        const auto lan = sent_data(*api_, "set_lan_info", from);
        ASSERT_EQ(lan.size(), c.sends ? 1u : 0u) << c.what;
        if (c.sends) {
            EXPECT_EQ(lan[0]["ip"], c.ip_sent) << c.what;
            EXPECT_EQ(lan[0]["dns2"], c.dns2_sent) << c.what;
            EXPECT_EQ(lan[0]["mac"], "whatever") << c.what;
        }
        EXPECT_EQ(w.hint_id, c.hint) << c.what;
        // The hint dialog returns to the page it covered.
        if (w.cur_page == page::kHint)
            w.Hint_close();
    }
    api_->set_rows({{"", "", "", "", kOk}});
}

// The network page's apply row asks first; once vidcore takes the settings
// the dialog closes on the network page, a refusal shows its hint, and no
// answer leaves the question up.
TEST_F(Menus, NetworkConfirmationFitsAndClosesOnceTaken) {
    Widget &w = *w_;
    QWidget *frame = w.findChild<QWidget *>("Hint_frame");
    w.findChild<QLabel *>("IP_address_info")->setText(QStringLiteral("10.0.0.2"));
    w.findChild<QLabel *>("Sub_Mask_info")->setText(QStringLiteral("255.255.255.0"));
    w.findChild<QLabel *>("Default_Gateway_info")->setText(QStringLiteral("10.0.0.1"));
    w.findChild<QLabel *>("Preferred_DNS_info")->setText(QStringLiteral("8.8.8.8"));
    w.findChild<QLabel *>("Alternate_DNS_info")->setText(QString());
    struct Case {
        const char *what;
        std::string reply;
        ui::FakeApi::Fault fault;
        int page, hint;
    } cases[] = {
        {"taken", R"({"rsp":"succeed","status":"00000"})", ui::FakeApi::kAnswer, page::kNetwork, 9},
        {"refused", R"({"rsp":"failed","status":"70003"})", ui::FakeApi::kAnswer, page::kHint, 3},
        {"no answer", "", ui::FakeApi::kNotJson, page::kHint, 9},
    };
    for (const Case &c : cases) {
        api_->set_rows({{"/network", "setinfo", "lan", "set_lan_info", c.reply, c.fault}, {"", "", "", "", kOk}});
        w.cur_page = page::kNetwork;
        w.dhcp_switch = 0;
        w.focus_index[page::kNetwork] = 7;
        w.Page_show();
        send(kConfirm);
        ASSERT_EQ(w.cur_page, page::kHint) << c.what;
        ASSERT_EQ(w.hint_id, 9) << c.what;
        send(kRight); // from No to Yes
        ASSERT_EQ(w.hint_choice, 0) << c.what;
        const int from = next_seq(*api_);
        send(kConfirm);
        EXPECT_EQ(sent_data(*api_, "set_lan_info", from).size(), 1u) << c.what;
        EXPECT_EQ(w.cur_page, c.page) << c.what;
        EXPECT_EQ(w.hint_id, c.hint) << c.what;
        EXPECT_EQ(!frame->isHidden(), c.page == page::kHint) << c.what;
        if (w.cur_page == page::kHint)
            w.Hint_close();
    }
    api_->set_rows({{"", "", "", "", kOk}});
}

// Knob 4's turn: a step down (2) or up (1).
ui::Bytes knob4(uint8_t dir) { return {0xFF, 0x07, 0x04, dir, 0x00, 0x00}; }

// The setting knob on the display, sound and system pages: what goes to
// vidcore and to the keypad.
TEST_F(Menus, SettingKnobChangesTheFocusedRow) {
    Widget &w = *w_;
    api_->set_rows({{"/keyboard", "getinfo", "board", "get_key_light_bright",
                     R"({"rsp":"succeed","status":"00000","data":{"key_light_bright":13}})"},
                    {"/keyboard", "getinfo", "board", "get_tap_sounds_status",
                     R"({"rsp":"succeed","status":"00000","data":{"tap_sounds_status":0}})"},
                    {"/system", "getinfo", "", "", R"({"rsp":"succeed","status":"00000","data":{"language_id":0}})"},
                    {"", "", "", "", kOk}});
    // Brightness up from 12: 13 stored, the keypad told FF AF 0D, 65 %.
    w.cur_page = page::kDisplay;
    w.focus_index[page::kDisplay] = 1;
    w.key_light_bright = 12;
    int from = next_seq(*api_);
    size_t cmds = peer_->commands().size();
    send({knob4(1)});
    auto bright = sent_data(*api_, "set_key_light_bright", from);
    ASSERT_EQ(bright.size(), 1u);
    EXPECT_EQ(bright[0]["key_light_bright"], 13);
    const auto af = peer_->wait_command(0xAF, 5000, cmds);
    ASSERT_TRUE(af);
    EXPECT_EQ(af->bytes[2], 13);
    EXPECT_EQ(w.findChild<QLabel *>("Display_2_icon")->text(), "65%");
    // At 20 the step up stays at 20 and still sends.
    w.key_light_bright = 20;
    from = next_seq(*api_);
    send({knob4(1)});
    EXPECT_EQ(sent_data(*api_, "set_key_light_bright", from).at(0)["key_light_bright"], 20);

    // Tone volumes: the focused one steps, all five go out.
    w.cur_page = page::kKeySounds;
    const int before[5] = {w.key_tone_volumes[0], w.key_tone_volumes[1], w.key_tone_volumes[2],
                           w.key_tone_volumes[3], w.key_tone_volumes[4]};
    w.key_tone_volumes[4] = 10;
    struct Vol {
        int row;
        uint8_t dir;
        const char *key;
        int want;
    } vols[] = {{1, 1, "Common_key_tone", w.key_tone_volumes[0] + 1},
                {3, 2, "Joystick_tone", w.key_tone_volumes[2] - 1},
                {5, 2, "Prompt_tone", 10}}; // 10 is Prompt_tone's floor
    for (const Vol &v : vols) {
        w.focus_index[page::kKeySounds] = v.row;
        from = next_seq(*api_);
        send({knob4(v.dir)});
        auto sounds = sent_data(*api_, "set_key_sounds", from);
        ASSERT_EQ(sounds.size(), 1u) << v.key;
        EXPECT_EQ(sounds[0][v.key], v.want) << v.key;
        EXPECT_EQ(sounds[0].size(), 5u) << v.key;
    }
    for (int i = 0; i < 5; ++i)
        w.key_tone_volumes[i] = before[i];
    // Tap sounds: 0 read, 1 sent.
    w.focus_index[page::kKeySounds] = 0;
    from = next_seq(*api_);
    send({knob4(2)});
    EXPECT_EQ(sent_data(*api_, "set_tap_sounds_status", from).at(0)["tap_sounds_status"], 1);

    // The output page's display device 2 goes out as 3 once confirmed.
    w.cur_page = page::kOutput;
    w.focus_index[page::kOutput] = 0;
    w.disp_dev_popup = 0;
    w.output_format_popup = 0;
    send({knob4(1)});
    EXPECT_EQ(w.disp_dev_popup, 1);
    w.disp_dev_choice = 2;
    from = next_seq(*api_);
    send(kConfirm);
    EXPECT_EQ(w.disp_dev_popup, 0);
    EXPECT_EQ(sent_data(*api_, "set_output_info", from).at(0)["disp_dev"]["selected_id"], 3);
    api_->set_rows({{"", "", "", "", kOk}});
}

// The choices the knob steps: up within the range, the last wrapping to 0,
// down from 0 to the last; a value above the range is kept (the colours) or
// sent unchanged (the URL suffix mode). An NDI switch that is neither 0 nor
// 1 sends nothing but still ends on the restart notice.
TEST_F(Menus, SettingChoicesStepWithinTheirRanges) {
    Widget &w = *w_;
    auto rtsp = [](int mode) {
        return R"({"status":"00000","data":{"url_suffix_mode":)" + std::to_string(mode) + "}}";
    };
    struct Case {
        int page, row, start;
        uint8_t dir; // knob 4: 1 up, 2 down
        int want;    // the value sent
    } cases[] = {
        {page::kDisplay, 2, 3, 1, 4},  {page::kDisplay, 2, 4, 1, 0},  {page::kDisplay, 2, 0, 2, 4},
        {page::kDisplay, 2, 9, 1, 9},  {page::kDisplay, 3, 7, 1, 0},  {page::kDisplay, 3, 0, 2, 7},
        {page::kDisplay, 3, 8, 1, 8},  {page::kRtspDefaults, 3, 2, 1, 3}, {page::kRtspDefaults, 3, 3, 1, 0},
        {page::kRtspDefaults, 3, 0, 2, 3}, {page::kRtspDefaults, 3, 5, 1, 5}, {page::kRtspDefaults, 3, -1, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + " row " + std::to_string(c.row) + " from "
                     + std::to_string(c.start) + " dir " + std::to_string(c.dir));
        api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_rtsp_default_set_info", rtsp(c.start)},
                        {"", "", "", "", kOk}});
        w.cur_page = c.page;
        w.focus_index[c.page] = c.row;
        w.light_color_mode = c.row == 2 ? c.start : 0;
        w.control_key_color = c.row == 3 ? c.start : 0;
        const int from = next_seq(*api_);
        send({knob4(c.dir)});
        if (c.page == page::kDisplay) {
            const auto sent = sent_data(*api_, "set_key_light_color", from);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(c.row == 2 ? sent[0]["mode"] : sent[0]["light_color"]["control_key"], c.want);
            // The read-back failed: the stepped value is kept.
            EXPECT_EQ(c.row == 2 ? w.light_color_mode : w.control_key_color, c.want);
        } else {
            const auto sent = sent_data(*api_, "set_rtsp_default_set_info", from);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["url_suffix_mode"], c.want);
        }
    }
    w.light_color_mode = 0;
    w.control_key_color = 0;

    for (int sw : {1, 2}) {
        SCOPED_TRACE("ndi switch " + std::to_string(sw));
        api_->set_rows({{"", "", "", "", kOk}});
        w.cur_page = page::kNdiSet;
        w.focus_index[page::kNdiSet] = 1;
        w.ndi_switch = sw;
        w.hint_id = 0;
        const int from = next_seq(*api_);
        send(kConfirm);
        const auto sent = sent_data(*api_, "ndi_switch", from);
        ASSERT_EQ(sent.size(), sw == 1 ? 1u : 0u);
        if (sw == 1)
            EXPECT_EQ(sent[0]["switch"], 0);
        EXPECT_EQ(w.hint_id, 22);
        EXPECT_EQ(w.cur_page, page::kHint);
        const QString hint = w.findChild<QLabel *>("Hint")->text();
        EXPECT_FALSE(hint.isEmpty());
        EXPECT_EQ(hint.toStdString(), w.lang["Other"]["effect restart"].get<std::string>());
        w.cur_page = page::kNdiSet;
        w.findChild<QWidget *>("Hint_frame")->hide();
    }
    w.ndi_switch = 0;
}

// The rocker's left is the knob's step down but for values out of range:
// a volume at or below its floor goes out as the floor, a negative URL
// suffix mode as 3, a theme or tap-sound status other than 0 and 1 as 1
// (asking for 0); the knob sends them unchanged or asks nothing.
TEST_F(Menus, RockerLeftTakesOutOfRangeSettingsBackIntoRange) {
    Widget &w = *w_;
    const int volumes[5] = {w.key_tone_volumes[0], w.key_tone_volumes[1], w.key_tone_volumes[2],
                            w.key_tone_volumes[3], w.key_tone_volumes[4]};
    const int theme = w.theme;
    struct Case {
        const char *name;
        int page, row;
        std::function<void()> setup;
        const char *opt, *key; // the request and the member it sends
        ui::FakeApi::Json knob, rocker; // the value each sends; null: nothing sent
    } cases[] = {
        {"prompt tone below its floor", page::kKeySounds, 5, [&] { w.key_tone_volumes[4] = 5; },
         "set_key_sounds", "Prompt_tone", 5, 10},
        {"volume below 0", page::kKeySounds, 1, [&] { w.key_tone_volumes[0] = -2; }, "set_key_sounds",
         "Common_key_tone", -2, 0},
        {"volume above its floor", page::kKeySounds, 2, [&] { w.key_tone_volumes[1] = 40; }, "set_key_sounds",
         "Knob_key_tone", 39, 39},
        {"tap sounds 3", page::kKeySounds, 0, [] {}, "set_tap_sounds_status", "tap_sounds_status", 3, 0},
        {"URL suffix mode -1", page::kRtspDefaults, 3, [] {}, "set_rtsp_default_set_info", "url_suffix_mode", -1, 3},
        {"theme 2", page::kDisplay, 0, [&] { w.theme = 2; }, "set_ui_mode", "ui_mode", nullptr, 0},
    };
    api_->set_rows({{"/keyboard", "getinfo", "board", "get_tap_sounds_status",
                     R"({"rsp":"succeed","status":"00000","data":{"tap_sounds_status":3}})"},
                    {"/ctrl_list", "getinfo", "device_list", "get_rtsp_default_set_info",
                     R"({"status":"00000","data":{"url_suffix_mode":-1}})"},
                    {"", "", "", "", kOk}});
    for (const Case &c : cases) {
        for (bool rocker : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rocker ? ", rocker" : ", knob"));
            w.cur_page = c.page;
            w.focus_index[c.page] = c.row;
            c.setup();
            const int from = next_seq(*api_);
            if (rocker) {
                w.rocker_far = w.rocker_stepped = 0;
                w.Rocker_left(5, 0);
            } else {
                w.Knob4_turn(2);
            }
            const auto sent = sent_data(*api_, c.opt, from);
            const ui::FakeApi::Json &want = rocker ? c.rocker : c.knob;
            if (want.is_null()) {
                EXPECT_TRUE(sent.empty());
            } else {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0][c.key], want);
            }
        }
    }
    for (int i = 0; i < 5; ++i)
        w.key_tone_volumes[i] = volumes[i];
    w.theme = theme;
    w.rocker_far = w.rocker_stepped = 0;
    api_->set_rows({{"", "", "", "", kOk}});
}

// The theme row waits only for a switch vidcore reported, and never longer
// than the bound: keypad frames are acted on again after it.
TEST_F(Menus, ThemeWaitEndsByItsBound) {
    Widget &w = *w_;
    w.cur_page = page::kDisplay;
    w.focus_index[page::kDisplay] = 0;
    w.theme = 0;
    struct Case {
        const char *what, *reply;
        bool waits;
    } cases[] = {
        {"failed read-back", R"({"rsp":"failed","status":"00001"})", false},
        {"unchanged mode", R"({"rsp":"succeed","status":"00000","data":{"ui_mode":0}})", false},
        {"changed mode", R"({"rsp":"succeed","status":"00000","data":{"ui_mode":1}})", true},
    };
    for (const Case &c : cases) {
        api_->set_rows({{"/keyboard", "getinfo", "board", "get_ui_mode", c.reply}, {"", "", "", "", kOk}});
        w.wait_shown = 0;
        const int from = next_seq(*api_);
        send({knob4(2)});
        EXPECT_EQ(sent_data(*api_, "set_ui_mode", from).at(0)["ui_mode"], 1) << c.what;
        EXPECT_EQ(w.wait_shown, c.waits ? 1 : 0) << c.what;
        if (!c.waits)
            continue;
        // Deaf while waiting: the menu key does nothing.
        send(kMenu);
        EXPECT_EQ(w.cur_page, page::kDisplay) << "a frame taken while waiting";
        QTimer *bound = w.theme_wait_timer;
        ASSERT_NE(bound, nullptr);
        EXPECT_TRUE(bound->isActive());
        ASSERT_TRUE(ui::fire(bound));
        EXPECT_EQ(w.wait_shown, 0);
        send(kMenu);
        EXPECT_EQ(w.cur_page, page::kSystem) << "frames acted on again";
    }
    api_->set_rows({{"", "", "", "", kOk}});
}

// The keyboard test's GPIO: the read-back text, and the write sequences in
// order on variant 3 (the inputs and lines 256 to 262 first).
TEST_F(Menus, KeyboardTestReadsAndDrivesTheTallyLines) {
    Widget &w = *w_;
    api_->set_rows({{"/hardware", "getinfo", "gpio_read", "", R"({"rsp":"succeed","status":"00000","data":{"gpio_val":1}})"},
                    {"", "", "", "", kOk}});
    w.Gpio_test_read();
    EXPECT_EQ(w.findChild<QLabel *>("tally_status")->text(), "/1/1/1/1/1/1/1");
    api_->set_rows({{"/hardware", "getinfo", "gpio_read", "", R"({"rsp":"failed","status":"00001"})"},
                    {"", "", "", "", kOk}});
    w.Gpio_test_read2();
    EXPECT_EQ(w.findChild<QLabel *>("tally_status")->text(), "/2/2/2/2/2/2/2");
    api_->set_rows({{"", "", "", "", kOk}});

    // Row 1 of the test page on variant 3, through the confirm key.
    w.hardware_version = 3;
    w.cur_page = page::kKbTest;
    w.focus_index[page::kKbTest] = 1;
    const int from = next_seq(*api_);
    send(kConfirm);
    std::vector<std::string> writes;
    for (const auto &r : api_->requests())
        if (r.seq >= from && r.group == "gpio_write") {
            const auto d = r.json()["data"];
            writes.push_back(std::to_string(d["gpio_num"].get<int>()) + "=" + std::to_string(d["gpio_val"].get<int>())
                             + d["gpio_mode"].get<std::string>());
        }
    std::vector<std::string> want;
    for (int n = 130; n < 137; ++n)
        want.push_back(std::to_string(n) + "=0in");
    for (int n = 256; n < 263; ++n)
        want.push_back(std::to_string(n) + "=0out");
    for (int n = 288; n < 295; ++n)
        want.push_back(std::to_string(n) + "=1out");
    for (int n = 288; n < 295; ++n)
        want.push_back(std::to_string(n) + "=0out");
    EXPECT_EQ(writes, want);
    w.hardware_version = 0;
    w.cur_page = 0;
}

// The upgrade check and upload: the storages of the task list in order, the
// description's product, and a package named by a plain file name only.
TEST_F(Menus, UpgradeFindsItsPackageAndSendsOnlyPlainNames) {
    Widget &w = *w_;
    namespace fs = std::filesystem;
    const fs::path root = root_->path();
    auto put = [&root](const char *where, const std::string &json) {
        fs::create_directories(root / where);
        std::ofstream(root / where / "md5.json") << json;
    };
    auto tasks = [](const char *ids) {
        return std::string(R"({"rsp":"succeed","status":"00000","data":[)") + ids + "]}";
    };
    struct Case {
        const char *what, *task_ids, *sd, *usb;
        int hint;
    } cases[] = {
        {"no storage", "", nullptr, nullptr, 17},
        {"other storages only", R"({"storage_id":5})", nullptr, nullptr, 17},
        {"no valid description", R"({"storage_id":0},{"storage_id":1})", R"({"product_id":"12"})", nullptr, 19},
        {"no product digits", R"({"storage_id":1})", nullptr, R"({"product_id":"x13"})", 19},
        {"the first valid one wins", R"({"storage_id":0},{"storage_id":1})", R"({"product_id":"13abc"})",
         R"({"product_id":"13"})", 15},
        {"USB first in the list", R"({"storage_id":1},{"storage_id":0})", R"({"product_id":"13"})",
         R"({"product_id":"13"})", 16},
    };
    for (const Case &c : cases) {
        std::error_code ec;
        fs::remove(root / "mnt/sdcard/md5.json", ec);
        fs::remove(root / "mnt/USB1/md5.json", ec);
        if (c.sd)
            put("mnt/sdcard", c.sd);
        if (c.usb)
            put("mnt/USB1", c.usb);
        api_->set_rows({{"/record", "getinfo", "record", "get_task_list", tasks(c.task_ids)}, {"", "", "", "", kOk}});
        w.hint_id = 0;
        w.cur_page = page::kSystem;
        w.Upgrade_md5_check();
        EXPECT_EQ(w.hint_id, c.hint) << c.what;
        w.Hint_close();
    }
    api_->set_rows({{"", "", "", "", kOk}});

    // The upload: the storage root and the name as the query, the
    // description as the body, the description removed; "../x" sends nothing.
    struct Up {
        const char *name;
        bool sends;
    } ups[] = {{"pkg 1.bin", true}, {"../x", false}, {"a/b", false}, {"", false}};
    for (const Up &u : ups) {
        put("mnt/USB1", std::string(R"({"product_id":"13","filename":")") + u.name + R"(","md5":"ab"})");
        const int from = next_seq(*api_);
        w.Upgrade_file_upload(QStringLiteral("/mnt/USB1/md5.json"), QStringLiteral("/mnt/USB1/"));
        EXPECT_FALSE(fs::exists(root / "mnt/USB1/md5.json")) << u.name;
        std::vector<ui::FakeApi::Request> uploads;
        for (const auto &r : api_->requests())
            if (r.seq >= from && r.path == "/file")
                uploads.push_back(r);
        ASSERT_EQ(uploads.size(), u.sends ? 1u : 0u) << u.name;
        if (u.sends) {
            EXPECT_NE(uploads[0].query.find("option=filepath_upload"), std::string::npos);
            EXPECT_NE(uploads[0].query.find("filename=/mnt/USB1/pkg%201.bin"), std::string::npos) << uploads[0].query;
            EXPECT_EQ(uploads[0].json()["md5"], "ab");
        }
    }
}

// The language row: the other language stored with the device name read.
TEST_F(Menus, LanguageRowTogglesTheLanguage) {
    Widget &w = *w_;
    api_->set_rows({{"/system", "getinfo", "sys_attr", "get_sys_attr_info",
                     R"({"rsp":"succeed","status":"00000","data":{"device_name":"kb1","language_id":0}})"},
                    {"/system", "getinfo", "sys_language", "get_sys_language_info",
                     R"({"rsp":"succeed","status":"00000","data":{"language_id":0}})"},
                    {"", "", "", "", kOk}});
    w.cur_page = page::kSystem;
    w.focus_index[page::kSystem] = 4;
    const int from = next_seq(*api_);
    send(kRight);
    const auto sets = sent_data(*api_, "set_sys_attr_info", from);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].dump(), R"({"device_name":"kb1","language_id":1})");
    EXPECT_EQ(w.cur_page, page::kSystem);
    api_->set_rows({{"", "", "", "", kOk}});
}

// The keypad's calibration: every reply as the keypad would send it, passed
// or failed, and the main menu once the finish is confirmed.
TEST_F(Menus, CalibrationFollowsTheKeypadsReplies) {
    Widget &w = *w_;
    auto reply = [](int code, int result) { return ui::Bytes{0xFF, uint8_t(code), 0x00, 0x00, uint8_t(result), 0x00}; };
    auto last_start = [](int code, size_t from) {
        const auto c = peer_->wait_command(code, 5000, from);
        return c ? ui::hex_bytes(c->bytes) : std::string("none");
    };
    // The rocker, from the main menu's last row.
    w.cur_page = page::kMainMenu;
    w.focus_index[page::kMainMenu] = 7;
    size_t from = peer_->commands().size();
    send(kRight);
    ASSERT_EQ(w.cur_page, page::kRockerCalib);
    EXPECT_EQ(last_start(0x9D, from), "FF 9D 01 01 00 9F");
    struct Step {
        int code, result, step_after, sent; // sent: the command expected next
    } steps[] = {
        {0x9D, 1, 1, 0x9E}, {0x9E, 1, 2, 0x9F}, {0x9F, 1, 3, 0xA0}, {0xA0, 1, 4, 0xA1},
        {0x9F, 0, 2, 0x9F}, // a failed reply names its step: back to 2
        {0xA8, 1, 2, 0},    // a ship reply changes nothing
        {0x9F, 1, 3, 0xA0}, {0xA0, 1, 4, 0xA1}, {0xA1, 1, 5, 0xA2}, {0xA2, 1, 6, 0xA3},
        {0xA3, 0, 6, 0xA3}, {0xA3, 1, 6, 0xA4}, {0xA4, 0, 6, 0},
    };
    // The page shows each step's picture, at the size the layout asks for.
    const char *const rock_pictures[7] = {":/icon/rock_center.png", ":/icon/rock_up.png",
                                          ":/icon/rock_down.png",   ":/icon/rock_left.png",
                                          ":/icon/rock_right.png",  ":/icon/rock_clockwise.png",
                                          ":/icon/rock_anticlockwise.png"};
    QLabel *picture = w.findChild<QLabel *>("correct_icon");
    ASSERT_NE(picture, nullptr);
    auto shows = [picture](const char *file) {
        const QPixmap shown = picture->pixmap(Qt::ReturnByValue);
        return !shown.isNull() && shown.toImage() == QIcon(file).pixmap(shown.size()).toImage();
    };
    EXPECT_TRUE(shows(rock_pictures[0]));
    EXPECT_FALSE(shows(rock_pictures[1]));
    for (const Step &st : steps) {
        from = peer_->commands().size();
        send({reply(st.code, st.result)});
        EXPECT_EQ(w.rocker_step, st.step_after) << std::hex << st.code;
        EXPECT_EQ(w.cur_page, page::kRockerCalib) << std::hex << st.code;
        EXPECT_TRUE(shows(rock_pictures[st.step_after])) << std::hex << st.code;
        if (st.sent) {
            EXPECT_TRUE(peer_->wait_command(st.sent, 5000, from)) << std::hex << st.code;
        }
    }
    // The confirm key ends the current step.
    from = peer_->commands().size();
    send(kConfirm);
    EXPECT_EQ(last_start(0xA3, from), "FF A3 01 00 00 A4");
    send({reply(0xA4, 1)});
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    EXPECT_EQ(w.calib_type, 2);
    EXPECT_EQ(w.rocker_step, 0);

    // The ship keys, from the row above.
    w.focus_index[page::kMainMenu] = 6;
    from = peer_->commands().size();
    send(kRight);
    ASSERT_EQ(w.cur_page, page::kShipCalib);
    EXPECT_EQ(last_start(0xA8, from), "FF A8 01 01 00 AA");
    EXPECT_TRUE(shows(":/icon/ship_center.png"));
    send({reply(0xA8, 1), reply(0xA9, 0)});
    EXPECT_EQ(w.ship_step, 1);
    EXPECT_TRUE(shows(":/icon/ship_left.png"));
    from = peer_->commands().size();
    send({reply(0xA9, 1), reply(0xAA, 1)});
    EXPECT_EQ(w.ship_step, 0);
    EXPECT_EQ(last_start(0xAB, from), "FF AB 01 00 00 AC");
    send({reply(0xAB, 1)});
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    EXPECT_EQ(w.calib_type, 2);
    // No calibration: a late reply does nothing.
    send({reply(0xAB, 1)});
    EXPECT_EQ(w.cur_page, page::kMainMenu);
}

// The RTSP and ONVIF default pages: the suffix mode's row and text, and the
// passwords masked, one mask character each.
TEST_F(Menus, DefaultPagesShowPasswordsMasked) {
    Widget &w = *w_;
    const std::string suffix = w.lang["Procotol"]["suffix"], custom = w.lang["Procotol"]["custom"];
    auto rtsp = [](int mode) {
        return std::string(R"({"rsp":"succeed","status":"00000","data":{"url_suffix":"/mine","url_suffix_mode":)")
               + std::to_string(mode)
               + R"(,"url_suffix_default_list":["/stream1","/stream2","/stream3"],"rtsp_authorized":2,)"
                 R"("rtsp_username":"admin","rtsp_password":"secret12"}})";
    };
    auto text = [&w](const char *n) { return w.findChild<QLabel *>(n)->text().toStdString(); };
    for (int mode : {3, 1}) {
        api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_rtsp_default_set_info", rtsp(mode)},
                        {"/ctrl_list", "getinfo", "device_list", "get_onvif_default_set_info",
                         R"({"rsp":"succeed","status":"00000","data":{"auth_mode":0,"username":"u","password":"abc"}})"},
                        {"", "", "", "", kOk}});
        w.procotol_rtsp_set_refresh();
        EXPECT_EQ(w.rtsp_row_max, mode == 3 ? 4 : 3);
        EXPECT_EQ(text("rtsp_procotol_icon_3"), mode == 3 ? custom : suffix + "2(/stream2)");
        EXPECT_EQ(w.findChild<QWidget *>("rtsp_procotol_frame_4")->isHidden(), mode != 3);
    }
    EXPECT_EQ(text("rtsp_procotol_icon_1"), "admin");
    EXPECT_EQ(w.findChild<QLabel *>("rtsp_procotol_icon_2")->text(), QString(8, QChar(0x25CF)));
    w.procotol_onvif_set_refresh();
    EXPECT_EQ(w.findChild<QLabel *>("onvif_procotol_icon_2")->text(), QString(3, QChar(0x25CF)));
    // A reply without its members changes nothing.
    api_->set_rows({{"", "", "", "", kOk}});
    w.procotol_rtsp_set_refresh();
    EXPECT_EQ(w.rtsp_row_max, 3);
    EXPECT_EQ(text("rtsp_procotol_icon_1"), "admin");
}

// Knob 4's press and key 4 off the channel views, by the page table: key 4
// goes back (closing a popup of its page first), knob 4 the same except
// where its column confirms or closes its own popup, and nothing on the
// keyboard test; a dashboard left shown goes first.
TEST_F(Menus, KnobFourAndMenuKeyFollowThePageTable) {
    Widget &w = *w_;
    const std::vector<ui::Bytes> knob_press = {{0xFF, 0x08, 0x04, 0x01, 0x00, 0x00},
                                               {0xFF, 0x08, 0x04, 0x00, 0x00, 0x00}};
    QWidget *dashboard = w.findChild<QWidget *>("dashboard_frame");
    ASSERT_NE(dashboard, nullptr);
    struct Case {
        const char *what;
        int page;
        std::function<void()> before;
        bool knob; // knob 4's press, else key 4
        int page_after;
        std::function<bool()> check; // null: nothing more
    };
    const std::vector<Case> cases = {
        {"key 4, output with the device popup: only it closes", page::kOutput,
         [&] { w.disp_dev_popup = 1, w.output_format_popup = 1; }, false, page::kOutput,
         [&] { return w.disp_dev_popup == 0 && w.output_format_popup == 1; }},
        {"key 4 again: the format popup", page::kOutput, [&] { w.disp_dev_popup = 0, w.output_format_popup = 1; },
         false, page::kOutput, [&] { return w.output_format_popup == 0; }},
        {"key 4, no popup: the system page", page::kOutput, [&] { w.disp_dev_popup = w.output_format_popup = 0; },
         false, page::kSystem, nullptr},
        {"knob 4, ONVIF with its popup: the popup closes", page::kOnvifDefaults, [&] { w.auth_mode_popup = 1; },
         true, page::kOnvifDefaults, [&] { return w.auth_mode_popup == 0; }},
        {"knob 4, ONVIF: protocol settings", page::kOnvifDefaults, [&] { w.auth_mode_popup = 0; }, true,
         page::kProtocolSet, nullptr},
        {"key 4, ONVIF with its popup: protocol settings", page::kOnvifDefaults, [&] { w.auth_mode_popup = 1; },
         false, page::kProtocolSet, nullptr},
        {"knob 4, tally entry with its camera popup: it closes", page::kGpio,
         [&] { w.tally_cam_popup = 1, w.tally_cam_choice = 2; }, true, page::kGpio,
         [&] { return w.tally_cam_popup == 0 && w.tally_cam_choice == 0; }},
        {"knob 4, keyboard test: nothing, the dashboard hidden", page::kKbTest,
         [&] { w.dashboard_shown = 1, dashboard->show(); }, true, page::kKbTest,
         [&] { return w.dashboard_shown == 0 && dashboard->isHidden(); }},
        {"key 4, keyboard test: the channel view", page::kKbTest, [&] { w.kb_test_mode = 1; }, false, 1,
         [&] { return w.kb_test_mode == 0; }},
        {"knob 4, NDI: protocol settings", page::kNdiSet, nullptr, true, page::kProtocolSet, nullptr},
        {"knob 4, a page without a back (device information's twin 12): nothing", page::kPasswordSet, nullptr, true,
         page::kPasswordSet, nullptr},
    };
    for (const Case &c : cases) {
        w.last_channel_page = 1;
        w.cur_page = c.page;
        if (c.before)
            c.before();
        send(c.knob ? knob_press : kMenu);
        EXPECT_EQ(w.cur_page, c.page_after) << c.what;
        if (c.check) {
            EXPECT_TRUE(c.check()) << c.what;
        }
    }
    w.auth_mode_popup = w.tally_cam_popup = 0;
}

// The popups the page table's popup_focus column paints over their page:
// the open one takes the focus, the page's rows only while none is open.
TEST_F(Menus, OpenPopupsTakeTheFocusOfTheirPage) {
    Widget &w = *w_;
    w.cur_page = page::kOnvifDefaults;
    w.auth_mode_popup = 0;
    w.focus_index[page::kOnvifDefaults] = 1;
    w.Focus_refresh();
    const std::string rows = classes({"onvif_procotol_frame_0", "onvif_procotol_frame_1"});
    w.auth_mode_popup = 1;
    w.auth_mode_choice = 1;
    w.focus_index[page::kOnvifDefaults] = 0;
    w.Focus_refresh();
    // The page's rows stay as painted while the popup is open.
    EXPECT_EQ(classes({"onvif_procotol_frame_0", "onvif_procotol_frame_1"}), rows);
    w.auth_mode_popup = 0;
    w.Focus_refresh();
    EXPECT_NE(classes({"onvif_procotol_frame_0", "onvif_procotol_frame_1"}), rows);

    // The hint dialog: the chosen button.
    w.cur_page = page::kHint;
    for (int choice : {0, 1}) {
        w.hint_choice = choice;
        w.Focus_refresh();
        EXPECT_EQ(classes({"Yes", "No"}), choice == 0 ? "pushbutton6 pushbutton5" : "pushbutton5 pushbutton6");
    }
    // A choice that is neither leaves the buttons as the last one painted.
    w.hint_choice = 2;
    w.Focus_refresh();
    EXPECT_EQ(classes({"Yes", "No"}), "pushbutton5 pushbutton6");
}

// A change of the output re-reads the list of the page shown, and only
// there (the page table's output_relist column; the layout's refresh shows
// the page again on its own).
TEST_F(Menus, OutputChangeReReadsTheListShown) {
    Widget &w = *w_;
    struct Case {
        int page;
        const char *opt;
        bool sent;
    } cases[] = {{page::kNdiSet, "get_ndi_info", true},
                 {page::kDeviceManage, "get_device_list", true},
                 {page::kSystem, "get_ndi_info", false},
                 {page::kDisplay, "get_device_list", false}};
    for (const Case &c : cases) {
        w.cur_page = c.page;
        const int from = next_seq(*api_);
        emit w.HDMI_LCD_change();
        bool sent = false;
        const auto reqs = api_->requests();
        for (size_t i = size_t(from); i < reqs.size(); ++i)
            sent = sent || reqs[i].opt == c.opt;
        EXPECT_EQ(sent, c.sent) << "page " << c.page << " " << c.opt;
    }
}

// Knob 4 turned backward on the camera settings page is the page's Left: an
// open popup stays unless Left closes it (device address, NDI control and
// bandwidth while a new camera is typed), the focused on/off row flips, and
// on the button row the button cursor steps back. The other pages' step
// down (`Camera_set_save`) closes any popup.
TEST_F(Menus, CameraPageKnobBackwardIsTheLeftKey) {
    Widget &w = *w_;
    w.cur_page = page::kCameraSet;
    w.list_mode = 2;
    w.list_kind = 0;
    w.device_edit_direct = 1;
    w.edit_device = KbJson::parse(R"({"name":"c","protocol_type":1,"cam_id":3,)"
                                  R"("visca_over_ip":{"rtsp_authorized":0,"speed_mode":0}})");
    w.Focus_range_update();
    ASSERT_EQ(w.focus_row_max, 8);
    // Row 4 is the RTSP login, row 7 the speed mode, row 8 the buttons.
    w.focus_index[page::kCameraSet] = 4;
    w.baud_rate_popup = 1;
    send({knob4(2)});
    EXPECT_EQ(w.baud_rate_popup, 1) << "Left leaves the baud-rate popup open";
    EXPECT_EQ(w.edit_device["visca_over_ip"]["rtsp_authorized"], 0);
    w.Camera_set_save();
    EXPECT_EQ(w.baud_rate_popup, 0);
    EXPECT_EQ(w.edit_device["visca_over_ip"]["rtsp_authorized"], 0);
    send({knob4(2)});
    EXPECT_EQ(w.edit_device["visca_over_ip"]["rtsp_authorized"], 1);
    w.focus_index[page::kCameraSet] = 7;
    send({knob4(2)});
    EXPECT_EQ(w.edit_device["visca_over_ip"]["speed_mode"], 1);
    EXPECT_EQ(w.cur_page, page::kCameraSet);
    // Speed mode 1 adds the two speed rows: the buttons are row 10.
    EXPECT_EQ(w.focus_row_max, 10);
    w.focus_index[page::kCameraSet] = 10;
    w.focus_sub[page::kCameraSet] = 1;
    send({knob4(2)});
    EXPECT_EQ(w.focus_sub[page::kCameraSet], 0);
    EXPECT_EQ(w.edit_device["visca_over_ip"]["speed_mode"], 1);
    // A new camera: Left closes the device-address popup.
    w.list_mode = 0;
    w.focus_index[page::kCameraSet] = 0;
    w.device_addr_popup = 1;
    send({knob4(2)});
    EXPECT_EQ(w.device_addr_popup, 0);
    w.edit_device = KbJson();
}

} // namespace
