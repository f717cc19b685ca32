// The channel views for the contact sheet: the one-channel view of a camera
// and the four-channel view of a four-camera group with their status,
// tally and image indicators, and the keyboard information overlay over
// each, opened by knob 4 on the keypad, in the day and night themes and in
// both languages; the LCD layout from the offscreen program, the HDMI one
// from the 1920 x 1080 one.
#include "widget.h"

#include "form.h"
#include "keypad_deck.h"
#include "pages.h"

#include "fake_api.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <string>

namespace {

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

// A group of four cameras: VISCA over IP, ONVIF, Pelco-D and NDI, the third
// under control, tallies programme, none, preview and programme; the one
// channel view shows the first of them.
const char kFour[] = R"js({"status":"00000","data":{"ctrl_group_id":1,"ctrl_group_dev_id":3,"vo_mode":1,
  "width":1920,"height":1080,
  "four_channels":[
    {"device_id":1,"protocol_type":1,"name":"Stage left","cam_id":1,"play_status":1,"bandwidth":12000,"tally_gpio":1,
     "visca":{"ip_addr":"192.168.1.21","port":52381,"device_addr":1,"transport_protocol":0}},
    {"device_id":2,"protocol_type":2,"name":"Balcony","cam_id":2,"play_status":1,"bandwidth":9000,"tally_gpio":0,
     "onvif":{"ip_addr":"192.168.1.22","port":80,"name":"Balcony","connect_status":1}},
    {"device_id":3,"protocol_type":4,"name":"Lectern","cam_id":3,"play_status":1,"tally_gpio":2,
     "pelco_d":{"device_addr":3,"baudrate_id":2}},
    {"device_id":4,"protocol_type":7,"name":"Overview","cam_id":4,"play_status":4,"bandwidth":15000,"tally_gpio":1,
     "video_format":"1080p50","ndi":{"ip_addr":"192.168.1.24","name":"STUDIO (Overview)","ctrl_protocol_type":1}}]}})js";

const char kOne[] = R"({"status":"00000","data":{"ctrl_cam_id":1,"vo_mode":0,"width":1920,"height":1080,
  "one_channel":{"protocol_type":1,"name":"Stage left","cam_id":1,"play_status":1,"bandwidth":12000,"tally_gpio":1,
    "visca":{"ip_addr":"192.168.1.21","port":52381,"device_addr":1,"transport_protocol":0}}}})";

// Manual exposure, 3200 K white balance, manual focus.
const char kImage[] = R"({"get_white_balance_mode":{"mode_id":1},"get_exposure_mode":{"mode_id":1},
  "get_focus_mode":{"mode_id":1},"get_iris":{"iris":12},"get_bright":{"bright":100},"get_shutter":{"shutter":6},
  "get_rgain":{"gain":128},"get_bgain":{"gain":128},"get_backlight_mode":{"backlight_mode":0},
  "get_osd_menu":{"osd_menu":"off"}})";

TEST(ViewsShots, BothViewsAndTheOverlayInBothThemesAndLanguages) {
    JP_SKIP_WITHOUT_NETNS();
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    if (width != 800 && width != 1920)
        GTEST_SKIP() << "the shots come from the offscreen and the 1920 x 1080 programs";
    const int layout = width == 800 ? 0 : 1;
    jp_test::KeypadDeck deck(std::vector<ui::FakeApi::Row>{
        {"/network", "getinfo", "get_main_ip", "", R"({"rsp":"succeed","status":"00000","data":{"ip":"192.168.1.10"}})"},
        {"/system", "getinfo", "sys_attr", "get_sys_all_info",
         R"({"rsp":"succeed","status":"00000","data":{"accounts":[{"index":0,"username":"operator"}]}})"},
        {"/ctrl_list", "getinfo", "device_list", "get_device_list", R"({"rsp":"succeed","status":"00000","data":[{},{},{},{}]})"},
        {"/ctrl_list", "getinfo", "group_list", "get_group_list", R"({"rsp":"succeed","status":"00000","data":[{}]})"},
        {"/video", "getinfo", "hdmi", "get_output_info",
         R"({"rsp":"succeed","status":"00000","data":{"disp_dev":{"selected_id":1}}})"},
        {"/keyboard", "getinfo", "shortcut", "get_shortcut_list",
         R"({"rsp":"succeed","status":"00000","data":[{"shortcut_id":1,"func_type":3,"func_general_id":2},
            {"shortcut_id":2,"func_type":1,"func_general_id":3},{"shortcut_id":3,"func_type":4,"func_general_id":1}]})"},
        {"", "", "", "", kOk},
    });
    Widget &w = *deck.w;
    // Knob 4's press and release: the overlay on a channel view, and off.
    const std::vector<ui::Bytes> knob4 = {{0xFF, 0x08, 0x04, 0x01, 0x00, 0x00}, {0xFF, 0x08, 0x04, 0x00, 0x00, 0x00}};
    const std::string name = layout ? "hdmi " : "lcd ";
    // Both themes in English, the device's language from the factory, and
    // the day theme in Chinese.
    const struct {
        int theme, language;
        const char *look;
    } looks[] = {{0, 1, "day "}, {1, 1, "night "}, {0, 0, "day Chinese "}};
    for (const auto &l : looks) {
        const std::string look = name + l.look;
        w.theme = l.theme;
        w.Language_select(l.language);
        w.Language_text_refresh();
        w.display_mode = layout;
        w.ui_change();
        // The four-channel view.
        w.cur_page = page::kChannel4;
        w.followed_group_dev_id = 0;
        w.ctrl_list_reply = KbJson::parse(kFour);
        w.Channel4_view_refresh();
        w.Image_set_refresh(KbJson::parse(kImage), 0);
        w.Page_show();
        EXPECT_EQ(w.cur_page, page::kChannel4);
        EXPECT_EQ(w.ui->tally_status_frame_2->property("class").toString(), "frame30");
        ui::shot(&w, look + "four-channel view");
        // The keyboard information overlay over it: every caption whole,
        // and none of the view's texts through its rows.
        jp_test::send_frames(deck.peer, w, knob4);
        EXPECT_EQ(w.dashboard_shown, 1);
        EXPECT_TRUE(w.ui->dashboard_frame->isVisibleTo(&w));
        EXPECT_EQ(w.ui->dashboard_info_0->text(), "192.168.1.10");
        EXPECT_EQ(w.ui->dashboard_hint_2->text(),
                  QString::fromUtf8(l.language ? "Camera Groups" : "分组数量"));
        ui::shot(&w, look + "keyboard information");
        jp_test::send_frames(deck.peer, w, knob4);
        EXPECT_EQ(w.dashboard_shown, 0);
        // The one-channel view, and the overlay over it.
        w.cur_page = page::kChannel1;
        w.ctrl_list_reply = KbJson::parse(kOne);
        w.Channel1_view_refresh();
        w.Image_set_refresh(KbJson::parse(kImage), 0);
        w.Page_show();
        EXPECT_EQ(w.cur_page, page::kChannel1);
        EXPECT_EQ(w.ui->C1_Channel->property("class").toString(), "frame31");
        ui::shot(&w, look + "one-channel view");
        jp_test::send_frames(deck.peer, w, knob4);
        EXPECT_EQ(w.dashboard_shown, 1);
        ui::shot(&w, look + "keyboard information over one channel");
        jp_test::send_frames(deck.peer, w, knob4);
        EXPECT_EQ(w.dashboard_shown, 0);
    }
}

} // namespace
