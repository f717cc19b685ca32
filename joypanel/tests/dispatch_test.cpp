// The key routing and the page switch of one started window: keypad frames
// from the controller's end of the line, vidcore's answers from the fake
// API; the lock, the rocker's speed bytes, the zoom ring, knob 3 on the
// four-channel view, the long press by its slot, and the page table in both
// layouts.
#include "widget.h"

#include "form.h"
#include "pages.h"
#include "http_communication.h"
#include "keypad_deck.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using jp_test::key;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

class Dispatch : public ::testing::Test {
  protected:
    static std::vector<ui::FakeApi::Row> rows() {
        return {
            {"/ctrl_list", "getinfo", "device_list", "get_device_list",
             R"({"rsp":"succeed","status":"00000","data":[{"cam_id":1},{"cam_id":2}]})"},
            {"/ctrl_list", "setinfo", "ctrl_list", "set_ctrl_group_dev", kOk},
            {"", "", "", "", kOk},
        };
    }
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        deck_ = new jp_test::KeypadDeck(rows());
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
        // A long job an earlier test started (a camera chosen on the device
        // page) drops every frame until its reply comes.
        ASSERT_TRUE(until([&w] { return w.wait_shown == 0; }));
        w.cur_page = 0;
        w.display_mode = 0;
        w.kb_locked = 0;
        w.long_press_done = 0;
        w.ctrl_protocol_type = 1;
        w.osd_menu_open = 0;
        w.knob3_state = 0;
        w.rocker_button_state = 0;
    }

    static bool until(const std::function<bool()> &done) { return jp_test::pump_until(done); }
    // Sends frames and waits until the window has handled them.
    static void send(const std::vector<ui::Bytes> &frames) { jp_test::send_frames(*peer_, *w_, frames); }
    static void long_press(int code) { jp_test::long_press(*w_, code); }
    static int seq() { return int(api_->requests().size()); }
    // The data of the requests of `opt` from `from` on.
    static std::vector<ui::FakeApi::Json> sent(const std::string &opt, int from) {
        std::vector<ui::FakeApi::Json> out;
        for (const auto &r : api_->requests())
            if (r.seq >= from && r.opt == opt)
                out.push_back(r.json()["data"]);
        return out;
    }

    static jp_test::KeypadDeck *deck_;
    static ui::Root *root_;
    static ui::KeypadPeer *peer_;
    static ui::FakeApi *api_;
    static Widget *w_;
};

jp_test::KeypadDeck *Dispatch::deck_ = nullptr;
ui::Root *Dispatch::root_ = nullptr;
ui::KeypadPeer *Dispatch::peer_ = nullptr;
ui::FakeApi *Dispatch::api_ = nullptr;
Widget *Dispatch::w_ = nullptr;


TEST_F(Dispatch, KeyOneLocksAndOnlyItsReleaseUnlocks) {
    Widget &w = *w_;
    const size_t from = peer_->commands().size();
    send({key(1, 1), key(1, 0)});
    EXPECT_EQ(w.kb_locked, 1);
    // The LED of key 1 on, tap sounds off.
    ASSERT_TRUE(peer_->wait_command(0x84, 5000, from));
    EXPECT_EQ(ui::hex_bytes(peer_->wait_command(0x84, 5000, from)->bytes), "FF 84 01 00 00 85");
    const auto light = peer_->wait_command(0x99, 5000, from);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->bytes[2], 1);

    // Locked: another key, the rocker and a key-1 press do nothing.
    w.cur_page = 0;
    send({key(8, 1), key(8, 0), {0xFF, 0x02, 0x00, 0x03, 0x38, 0x00}, key(1, 1)});
    EXPECT_EQ(w.kb_locked, 1);
    EXPECT_EQ(w.cur_page, 0);
    EXPECT_FALSE(w.long_press_timer->isActive());
    EXPECT_NE(w.rocker_last_dir, 3);

    const size_t before_unlock = peer_->commands().size();
    send({key(1, 0)});
    EXPECT_EQ(w.kb_locked, 0);
    const auto tap = peer_->wait_command(0x84, 5000, before_unlock);
    ASSERT_TRUE(tap);
    EXPECT_EQ(ui::hex_bytes(tap->bytes), "FF 84 00 00 00 84");
}

TEST_F(Dispatch, TheRockerSpeedByteSetsFarAndTheCentreStopsTheCamera) {
    Widget &w = *w_;
    struct Case {
        const char *name;
        uint8_t dir, speed;
        int far_before, far_after;
    } cases[] = {
        {"0x38 is above 2", 3, 0x38, 0, 1},
        {"0x05 is above 2", 3, 0x05, 0, 1},
        {"0x02 leaves it", 3, 0x02, 1, 1},
        {"0x02 leaves it off", 3, 0x02, 0, 0},
        {"a new direction clears it first", 4, 0x01, 1, 0},
        {"0 clears it", 4, 0x00, 1, 0},
    };
    for (const Case &c : cases) {
        w.rocker_last_dir = 3;
        w.rocker_far = c.far_before;
        w.rocker_stepped = 1;
        send({{0xFF, 0x02, 0x00, c.dir, c.speed, 0x00}});
        EXPECT_EQ(w.rocker_far, c.far_after) << c.name;
        EXPECT_EQ(w.rocker_last_dir, c.dir) << c.name;
    }
    // The centre on a channel page stops the camera; on a menu page, with
    // the rocker button held, or for no known protocol, nothing is sent.
    struct Stop {
        const char *name;
        int page, button, protocol;
        size_t sends;
    } stops[] = {
        {"channel page", 0, 0, 1, 1}, {"four channels, Pelco-D", 1, 0, 4, 1}, {"main menu", 3, 0, 1, 0},
        {"button held", 0, 2, 1, 0},  {"no protocol", 0, 0, 0, 0},           {"protocol 6", 0, 0, 6, 0},
    };
    for (const Stop &s : stops) {
        w.cur_page = s.page;
        w.rocker_button_state = s.button;
        w.ctrl_protocol_type = s.protocol;
        const int from = seq();
        send({{0xFF, 0x02, 0x00, 0x00, 0x00, 0x00}});
        const auto moves = sent("pan_tilt", from);
        ASSERT_EQ(moves.size(), s.sends) << s.name;
        if (s.sends) {
            EXPECT_EQ(moves[0], (ui::FakeApi::Json{{"pan_speed", 0}, {"tilt_speed", 0}})) << s.name;
        }
    }
    w.rocker_button_state = 0;
}

TEST_F(Dispatch, TheZoomRingZoomsAtTheSpeedOfItsLevel) {
    struct Case {
        uint8_t sign, level;
        int speed;
    } cases[] = {{0, 1, 2}, {2, 2, 5}, {1, 3, -7}, {0, 4, 10}, {1, 4, -10}, {0, 5, 5}, {1, 0, 0}};
    for (const Case &c : cases) {
        const int from = seq();
        send({{0xFF, 0x09, 0x00, c.sign, c.level, 0x00}});
        const auto zooms = sent("zoom", from);
        ASSERT_EQ(zooms.size(), 1u) << int(c.level);
        EXPECT_EQ(zooms[0]["zoom_speed"], c.speed) << int(c.sign) << " " << int(c.level);
    }
}

TEST_F(Dispatch, KnobThreeHeldAndTurnedSelectsACellAndItsClickOpensTheDevicePage) {
    Widget &w = *w_;
    const ui::Bytes press = {0xFF, 0x08, 0x03, 0x01, 0x00, 0x00};
    const ui::Bytes release = {0xFF, 0x08, 0x03, 0x00, 0x00, 0x00};
    const ui::Bytes next = {0xFF, 0x07, 0x03, 0x01, 0x00, 0x00};
    const ui::Bytes previous = {0xFF, 0x07, 0x03, 0x02, 0x00, 0x00};

    // Cell 4 held, one turn on: cell 1, applied on the release.
    w.cur_page = 1;
    w.focus_index[1] = 1;
    w.focus_sub[1] = 1;
    int from = seq();
    send({press, next, release});
    EXPECT_EQ(w.focus_index[1], 0);
    EXPECT_EQ(w.focus_sub[1], 0);
    auto cells = sent("set_ctrl_group_dev", from);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]["group_dev_id"], 1);
    EXPECT_EQ(w.group_dev_poll_hold, 2);
    EXPECT_EQ(w.knob3_state, 0);
    // Back from cell 1 wraps to cell 4, then 3.
    from = seq();
    send({press, previous, previous, release});
    EXPECT_EQ(2 * w.focus_index[1] + w.focus_sub[1] + 1, 3);
    cells = sent("set_ctrl_group_dev", from);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]["group_dev_id"], 3);

    // A click with the camera's menu open answers the menu.
    w.osd_menu_open = 1;
    from = seq();
    send({press, release});
    EXPECT_EQ(w.cur_page, 1);
    auto menus = sent("osd_menu", from);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]["menu_commond"], "ok");

    // A click opens the device page on the list vidcore holds.
    w.osd_menu_open = 0;
    w.device_page_mode = 0;
    from = seq();
    send({press, release});
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_count, 2);
    EXPECT_EQ(w.device_page_mode, 4);
    EXPECT_EQ(w.list_mode, 2);
    EXPECT_FALSE(w.ui->Device_maneger_frame->isHidden());
    EXPECT_TRUE(w.ui->Channel_4_frame->isHidden());
    EXPECT_FALSE(w.ui->maneger_hint->isHidden());
    EXPECT_EQ(sent("get_device_list", from).size(), 1u);
    // Off the channel pages the knob's click is the page's confirm: opened
    // from a view, the device page makes the focused camera the controlled
    // one and goes back to that view.
    send({press, release});
    EXPECT_EQ(w.cur_page, w.last_channel_page);
}

TEST_F(Dispatch, TheLongPressActsAtItsSlotAndSwallowsTheRelease) {
    Widget &w = *w_;
    jp_test::HeldLongPress held(w);
    // Key 10 held on a channel view: the slot toggles the camera
    // information; the release does nothing more.
    w.cur_page = 0;
    w.info_shown = 1;
    send({key(10, 1)});
    EXPECT_TRUE(held.started());
    EXPECT_EQ(w.long_press_timer->interval(), 1000);
    long_press(10);
    EXPECT_EQ(w.long_press_done, 1);
    EXPECT_FALSE(w.long_press_timer->isActive());
    EXPECT_EQ(w.info_shown, 0);
    send({key(10, 0)});
    EXPECT_EQ(w.long_press_done, 0);
    EXPECT_EQ(w.info_shown, 0);
    // Off the channel views key 10's long press does nothing.
    w.cur_page = 3;
    send({key(10, 1)});
    long_press(10);
    send({key(10, 0)});
    EXPECT_EQ(w.info_shown, 0);

    // Key 1 held locks; its release is swallowed, so the keyboard stays
    // locked until the next release of key 1.
    w.cur_page = 0;
    send({key(1, 1)});
    long_press(1);
    EXPECT_EQ(w.kb_locked, 1);
    send({key(1, 0)});
    EXPECT_EQ(w.kb_locked, 1);
    send({key(1, 1), key(1, 0)});
    EXPECT_EQ(w.kb_locked, 0);

    // The rocker moved while a key is held: the slot acts on the rocker
    // frame, so nothing happens but the swallowed release.
    w.info_shown = 1;
    send({key(10, 1), {0xFF, 0x02, 0x00, 0x03, 0x11, 0x00}});
    const uint16_t rocker[6] = {0xFF, 0x02, 0x00, 0x03, 0x11, 0x00};
    std::copy(rocker, rocker + 6, w.kb_frame);
    ASSERT_TRUE(QMetaObject::invokeMethod(w_, "Input_event_time_long", Qt::DirectConnection));
    EXPECT_EQ(w.long_press_done, 1);
    send({key(10, 0)});
    EXPECT_EQ(w.info_shown, 1);
    EXPECT_EQ(w.long_press_done, 0);
}

// Every page of the table in both layouts: its frames shown and every
// other page frame hidden, or nothing changed where the page shows none.
TEST_F(Dispatch, ThePageTableShowsEachPageInBothLayouts) {
    Widget &w = *w_;
    Ui_Widget &ui = *w.ui;
    size_t n = 0;
    const PageRow *rows = page_rows(&n);
    EXPECT_EQ(n, 31u);
    for (int layout = 0; layout <= 1; ++layout) {
        w.display_mode = layout;
        for (size_t i = 0; i < n; ++i) {
            const PageRow &row = rows[i];
            // A known start: the one-channel view.
            w.cur_page = 0;
            w.protocol_popup = 0;
            w.Page_show();
            ASSERT_FALSE(ui.Channel_1_frame->isHidden());
            w.cur_page = row.id;
            w.Page_show();
            const bool nothing = (row.flags & kShowNothing) || ((row.flags & kLcdNothing) && layout == 0);
            SCOPED_TRACE(testing::Message() << "page " << row.id << " layout " << layout);
            if (nothing) {
                EXPECT_FALSE(ui.Channel_1_frame->isHidden());
                continue;
            }
            for (size_t j = 0; j < n; ++j) {
                for (QFrame *Ui_Widget::*frame : {rows[j].frame, rows[j].frame2}) {
                    if (!frame || rows[j].id == page::kKbTest)
                        continue;
                    QFrame *f = ui.*frame;
                    const bool mine = (row.frame && f == ui.*row.frame) || (row.frame2 && f == ui.*row.frame2);
                    EXPECT_EQ(f->isHidden(), !mine) << f->objectName().toStdString();
                }
            }
        }
    }
    // Unknown numbers, the hint box and 26, 28 leave the page as it was.
    for (int p : {15, 25, 26, 28, 34, 40, -1}) {
        w.cur_page = 0;
        w.Page_show_lcd();
        w.cur_page = p;
        w.Page_show_hdmi();
        EXPECT_FALSE(ui.Channel_1_frame->isHidden()) << p;
    }
    // The camera settings page is not redrawn while its protocol choice is
    // open.
    w.cur_page = 0;
    w.Page_show_lcd();
    w.cur_page = page::kCameraSet;
    w.protocol_popup = 1;
    w.Page_show_lcd();
    EXPECT_TRUE(ui.Camera_set_frame->isHidden());
    w.protocol_popup = 0;
    // The search-mode box in grid units of each layout: on a 1920 by 1080
    // monitor the units are 24 and 22.
    w.unit_w = 24;
    w.unit_h = 22;
    w.cur_page = page::kSearchMode;
    w.Page_show_hdmi();
    EXPECT_EQ(ui.Search_mode_frame->geometry(), QRect(720, 418, 480, 198));
    w.unit_h = 24;
    w.Page_show_lcd();
    EXPECT_EQ(ui.Search_mode_frame->geometry(), QRect(480, 360, 960, 432));
    // The group information page closes its choices.
    w.group_num_popup = 1;
    w.group_edit_choice = 1;
    ui.Groups_info_num_frame->show();
    w.cur_page = page::kGroupInfo;
    w.Page_show_lcd();
    EXPECT_EQ(w.group_num_popup, 0);
    EXPECT_EQ(w.group_edit_choice, 0);
    EXPECT_TRUE(ui.Groups_info_num_frame->isHidden());
    // The groups page: a selection mode shows the hint, management hides it.
    w.group_page_mode = 3;
    w.cur_page = page::kGroups;
    w.Page_show_lcd();
    EXPECT_EQ(w.group_page_mode, 1);
    EXPECT_FALSE(ui.Group_list_hint->isHidden());
    w.group_page_mode = 0;
    w.Page_show_lcd();
    EXPECT_TRUE(ui.Group_list_hint->isHidden());
    // Neither layout for another display mode.
    w.display_mode = 2;
    w.cur_page = page::kMainMenu;
    w.Page_show();
    EXPECT_TRUE(ui.Main_menu_frame->isHidden());
    w.display_mode = 0;
    w.cur_page = 0;
}

TEST_F(Dispatch, TheKeyboardTestOpensOnlyInItsMode) {
    Widget &w = *w_;
    w.cur_page = 0;
    w.kb_test_mode = 0;
    w.ui->kb_test_frame->hide();
    emit w.server_instruction();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.cur_page, 0);
    EXPECT_TRUE(w.ui->kb_test_frame->isHidden());
    w.kb_test_mode = 1;
    emit w.server_instruction();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.cur_page, page::kKbTest);
    EXPECT_FALSE(w.ui->kb_test_frame->isHidden());
    w.ui->kb_test_frame->hide();
    w.kb_test_mode = 0;
    w.cur_page = 0;
}

// vidcore silent: the poll waits on its own thread and the keypad's keys
// are handled, in order, as they come.
TEST_F(Dispatch, KeysGoOnWhileVidcoreIsSilent) {
    Widget &w = *w_;
    const int from = int(api_->requests().size());
    api_->set_rows({{"", "", "", "", "", ui::FakeApi::kSilence}});
    w.http_com->start_http_status(1);
    EXPECT_TRUE(api_->wait_for("", "", 10000, from).has_value()) << "the poll asks the silent vidcore";
    const std::vector<ui::Bytes> menu = {key(4, 1), key(4, 0)};
    send(menu);
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    send(menu);
    EXPECT_EQ(w.cur_page, 0);
    send(menu);
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    // vidcore answers again: the poll's round under way ends, and stops.
    api_->set_rows(rows());
    w.http_com->start_http_status(0);
    w.cur_page = 0;
}

} // namespace
