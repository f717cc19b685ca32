// The device-management page and the discovery page for the contact sheet,
// filled from a fake vidcore: cameras of every protocol, some in groups,
// online and offline; found ONVIF cameras, one already controlled and one
// marked. The LCD layout comes from the offscreen program, the HDMI layout
// from the 1920 x 1080 one.
#include "widget.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <string>

namespace {

using Json = ui::FakeApi::Json;

Json cameras() {
    // The delimiter js is needed because the NDI name ends in a bracket followed by a quote, which
    // would close a plain raw string early. The five groups of camera 1 are more than its table
    // cell holds, so the shot shows the shortened form.
    return Json::parse(R"js([
      {"cam_id":1,"name":"Stage left","protocol_type":1,"online_status":0,
       "visca":{"ip_addr":"192.168.1.21","port":1259,"transport_protocol":1},
       "other_info":{"group":[{"group_id":1},{"group_id":2},{"group_id":3},{"group_id":4},{"group_id":5}]}},
      {"cam_id":2,"name":"Hall","protocol_type":2,"online_status":0,"onvif":{"ip_addr":"192.168.1.22","name":"IPC"}},
      {"cam_id":3,"name":"Yard","protocol_type":4,"online_status":1,"pelco_d":{"device_addr":3,"baudrate_id":2}},
      {"cam_id":4,"name":"讲台","protocol_type":7,"online_status":0,"ndi":{"name":"STUDIO (CAM 1)","url":"192.168.1.24:5961"},
       "other_info":{"group":[{"group_id":2}]}},
      {"cam_id":5,"name":"Door","protocol_type":8,"online_status":1,"visca":{"name":"SRG","ip_addr":"192.168.1.25"}}
    ])js");
}

// The second entry carries dev_list_cam_id 2, so its row shows Cam2 where the other two show a
// dash.
Json found() {
    return Json::parse(R"([
      {"name":"IPC-A","ip_addr":"192.168.1.31","port":80,"index":1},
      {"name":"IPC-B","ip_addr":"192.168.1.32","port":8080,"index":2,"dev_list_cam_id":2},
      {"name":"IPC-C","ip_addr":"192.168.1.33","port":80,"index":3}
    ])");
}

TEST(DevicesShots, DeviceAndDiscoveryPages) {
    // GTEST_SKIP returns from the test body, so nothing below runs where the private network
    // cannot be had.
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    if (width != 800 && width != 1920)
        GTEST_SKIP() << "the shots come from the offscreen and the 1920 x 1080 programs";
    // Width 800 gives display_mode 0 and width 1920 gives 1; the same number picks the prefix of
    // the shot names below.
    const int layout = width == 800 ? 0 : 1;
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    ui::FakeApi api;
    api.add({"/ctrl_list", "getinfo", "device_list", "get_device_list",
             Json{{"rsp", "succeed"}, {"status", "00000"}, {"data", cameras()}}.dump()});
    api.add({"", "", "", "", R"({"rsp":"succeed","status":"00000"})"});
    std::string why;
    // The fake listens before the window is built, so requests sent while the window starts have a
    // server to reach.
    ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
    Widget w;
    // With its timers stopped, no periodic work of the window can alter a page between setting its
    // state and taking the shot.
    for (QTimer *t : w.findChildren<QTimer *>())
        t->stop();
    w.display_mode = layout;
    w.ui_change();
    // English, the device's language from the factory, then Chinese.
    for (int language : {1, 0}) {
        // Layout 1 with language 0 gives "hdmi Chinese ", so each of the four shots per language
        // gets its own name.
        const std::string name = std::string(layout ? "hdmi " : "lcd ") + (language ? "" : "Chinese ");
        w.Language_select(language);
        w.Language_text_refresh();
        w.device_count = int(cameras().size());
        w.device_page_mode = 0;
        w.cur_page = page::kDeviceManage;
        w.Page_show();
        // Get type 1 fills the table from the fake's five records; the row count checked below
        // keeps an empty table out of the contact sheet.
        w.Get_device_list(1);
        w.focus_index[page::kDeviceManage] = 1;
        w.focus_sub[page::kDeviceManage] = 0;
        w.Focus_refresh();
        EXPECT_EQ(w.ui->Device_maneger_list->rowCount(), 5);
        ui::shot(&w, name + "device management");
        // Choice 0 is the list itself and choice 1 the first button of the row.
        w.focus_sub[page::kDeviceManage] = 1;
        w.Focus_refresh();
        ui::shot(&w, name + "device management, Add chosen");

        w.list_kind = 2;
        w.ui->Title_search->setText(kb::lang_text(w.lang, "Devices", "Discovery", 0));
        w.search_result = found();
        w.cur_page = page::kDeviceDiscover;
        w.Page_show();
        w.Search_list_fill(2);
        // The mark is set after the fill, because filling leaves every box unchecked.
        w.ui->Device_Search_list->item(2, 2)->setCheckState(Qt::Checked);
        w.focus_index[page::kDeviceDiscover] = 2;
        w.focus_sub[page::kDeviceDiscover] = 0;
        w.Focus_refresh();
        ui::shot(&w, name + "discovery, ONVIF cameras found");
        // A new search empties the list before its answer comes.
        w.ui->Device_Search_list->setRowCount(0);
        w.search_result = Json::array();
        // An empty result still makes one row, which carries the "no devices" text.
        w.Search_list_fill(2);
        w.focus_sub[page::kDeviceDiscover] = 3;
        w.Focus_refresh();
        ui::shot(&w, name + "discovery, nothing found");
    }
}

} // namespace
