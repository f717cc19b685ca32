// The menus and settings of one started window: the focus dispatcher and
// the list pages' classes, the focus range of every page, and the pages
// walked from the keypad controller's end of the line against the fake API.
#include "widget.h"

#include "pages.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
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
