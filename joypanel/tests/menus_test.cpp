// The menus and settings of one started window: the focus dispatcher and
// the list pages' classes, the focus range of every page, and the pages
// walked from the keypad controller's end of the line against the fake API.
#include "widget.h"

#include "pages.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

class Menus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        root_ = new ui::Root;
        peer_ = new ui::KeypadPeer(root_->path());
        api_ = new ui::FakeApi;
        api_->add({"", "", "", "", kOk});
        std::string why;
        EXPECT_TRUE(api_->start(root_->port("http"), &why)) << why;
        w_ = new Widget;
        for (QTimer *t : w_->findChildren<QTimer *>())
            t->stop();
    }
    static void TearDownTestSuite() {
        delete w_;
        w_ = nullptr;
        delete api_;
        delete peer_;
        delete root_;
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

    static bool until(const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }
    // Sends frames and waits until the window has handled them (a trailing
    // frame of type 10, which has no action, ends the batch).
    static void send(const std::vector<ui::Bytes> &frames) {
        for (const ui::Bytes &f : frames)
            ASSERT_TRUE(peer_->send(f));
        w_->kb_frame[1] = 0;
        ASSERT_TRUE(peer_->send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
        ASSERT_TRUE(until([] { return w_->kb_frame[1] == 0x0A; }));
    }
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

    static ui::Root *root_;
    static ui::KeypadPeer *peer_;
    static ui::FakeApi *api_;
    static Widget *w_;
};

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

ui::Bytes key(int code, int state) { return {0xFF, 0x01, uint8_t(code), uint8_t(state), 0x00, 0x00}; }
// The menu key pressed and released.
const std::vector<ui::Bytes> kMenu = {key(4, 1), key(4, 0)};
// One rocker step (1 left, 2 right, 3 up, 4 down) and back to the centre.
std::vector<ui::Bytes> rock(uint8_t dir, int times = 1) {
    std::vector<ui::Bytes> out;
    for (int i = 0; i < times; ++i) {
        out.push_back({0xFF, 0x02, 0x00, dir, 0x01, 0x00});
        out.push_back({0xFF, 0x02, 0x00, 0x00, 0x00, 0x00});
    }
    return out;
}
const std::vector<ui::Bytes> kRight = rock(2);
// The rocker's button pressed and released: confirm.
const std::vector<ui::Bytes> kConfirm = {{0xFF, 0x04, 0x00, 0x01, 0x00, 0x00}, {0xFF, 0x04, 0x00, 0x00, 0x00, 0x00}};

// Every menu and settings page reached from the four-channel view with the
// keypad alone and left again: after each step the page shown, its focused
// row, the focused row's class and the menu key's light; a shot of each page
// with its focus in both layouts.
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
        {"NDI", kConfirm, 18, 0, nullptr},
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
    for (int layout = 0; layout < 2; ++layout) {
        Widget &w = *w_;
        w.display_mode = layout;
        w.last_channel_page = 1;
        w.cur_page = 1;
        w.menu_key_lit = 0;
        for (int p = 0; p < page::kSlots; ++p)
            w.focus_index[p] = w.focus_sub[p] = 0;
        w.Page_show();
        for (const Step &st : steps) {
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
            EXPECT_EQ(w.menu_key_lit, st.page == 1 ? 0 : 1) << what;
            if (std::string(st.what) == "back ends it") {
                EXPECT_TRUE(peer_->wait_command(w.focus_index[3] == 6 ? 0xAC : 0xA5, 5000, from)) << what;
            }
            if (std::string(st.what).rfind("back", 0) != 0)
                ui::shot(&w, what);
        }
        EXPECT_EQ(w.calib_type, 2);
    }
    w_->display_mode = 0;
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

// Pages without a focus look: the dispatcher changes nothing.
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
