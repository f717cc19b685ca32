// The device-management table and the discovery table of one started
// window against the fake API: texts per protocol and layout, the online
// icons, the cache by row, and the search rows per mode.
#include "widget.h"

#include "form.h"
#include "pages.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using Json = ui::FakeApi::Json;

class Devices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        root_ = new ui::Root;
        peer_ = new ui::KeypadPeer(root_->path());
        api_ = new ui::FakeApi;
        api_->add({"", "", "", "", R"({"rsp":"succeed","status":"00000"})"});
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
        Widget &w = *w_;
        w.display_mode = 0;
        w.lang["Procotol Name"]["procotol"] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
        w.lang["Procotol Name"]["baudrate"] = {"B0", "B1", "B2", "B3"};
        w.lang["Devices"]["No Devices"] = "none found";
    }
    // The device list vidcore answers from now on.
    static void answer(const Json &reply) {
        api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list", reply.dump()}});
    }
    static QString cell(QTableWidget *t, int r, int c) {
        QTableWidgetItem *i = t->item(r, c);
        return i ? i->text() : QString("<none>");
    }
    static Json ok(const Json &data) { return {{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}; }

    static ui::Root *root_;
    static ui::KeypadPeer *peer_;
    static ui::FakeApi *api_;
    static Widget *w_;
};
ui::Root *Devices::root_ = nullptr;
ui::KeypadPeer *Devices::peer_ = nullptr;
ui::FakeApi *Devices::api_ = nullptr;
Widget *Devices::w_ = nullptr;

Json in_groups(Json d, std::vector<int> ids) {
    Json g = Json::array();
    for (int id : ids)
        g.push_back({{"group_id", id}});
    d["other_info"]["group"] = g;
    return d;
}

TEST_F(Devices, TableTextsPerProtocolAndLayout) {
    const Json visca = {{"cam_id", 7}, {"name", "Door"}, {"protocol_type", 1},
                        {"visca", {{"ip_addr", "192.168.1.20"}, {"port", 52381}, {"transport_protocol", 1}}}};
    Json tcp = visca;
    tcp["visca"]["transport_protocol"] = 0;
    Json odd = visca;
    odd["visca"]["transport_protocol"] = 3;
    const Json onvif = {{"cam_id", 2}, {"name", "Hall"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "10.0.0.9"}, {"name", "IPC"}}}};
    Json onvif_bare = onvif;
    onvif_bare["onvif"]["name"] = "";
    const Json pelco = {{"cam_id", 3}, {"name", "Yard"}, {"protocol_type", 4}, {"pelco_d", {{"device_addr", 3}, {"baudrate_id", 2}}}};
    const Json serial = {{"cam_id", 4}, {"name", "Rs"}, {"protocol_type", 3}, {"visca", {{"device_addr", 1}, {"baudrate_id", 0}}}};
    const Json ndi = {{"cam_id", 5}, {"name", "N"}, {"protocol_type", 7}, {"ndi", {{"name", "SRC"}, {"url", "10.0.0.5:5961"}}}};
    const Json sony = {{"cam_id", 6}, {"name", "S"}, {"protocol_type", 8}, {"visca", {{"name", ""}, {"ip_addr", "10.0.0.6"}}}};
    Json missing = visca;
    missing["visca"].erase("port");
    Json unknown = visca;
    unknown["protocol_type"] = 6;
    Json cjk = visca;
    cjk["name"] = "会议室摄像机一号会议室摄像机一号";

    struct Case {
        Json record;
        int mode;
        const char *id, *name, *addr, *proto;
    } cases[] = {
        {in_groups(visca, {1, 2, 3, 4, 5}), 0, "CAM7\n(1,2,3,4...)", "Door", "192.168.1.20:52381", "P0"},
        {in_groups(visca, {1, 2, 3, 4, 5}), 1, "CAM7(1,2,3,4...)", "Door", "192.168.1.20:52381", "P0"},
        {in_groups(visca, {12, 13, 14}), 1, "CAM7(12,13,14)", "Door", "192.168.1.20:52381", "P0"},
        {in_groups(visca, {123456789}), 1, "CAM7(12345678...)", "Door", "192.168.1.20:52381", "P0"},
        {in_groups(visca, {}), 0, "CAM7\n()", "Door", "192.168.1.20:52381", "P0"},
        {tcp, 0, "CAM7", "Door", "192.168.1.20:52381", "P1"},
        {odd, 0, "CAM7", "Door", "192.168.1.20:52381", ""},
        {onvif, 0, "CAM2", "Hall-IPC", "10.0.0.9", "P2"},
        {onvif_bare, 0, "CAM2", "Hall", "10.0.0.9", "P2"},
        {pelco, 0, "CAM3", "Yard", "3-B2", "P4"},
        {serial, 0, "CAM4", "Rs", "1-B0", "P3"},
        {ndi, 0, "CAM5", "N-SRC", "10.0.0.5:5961", "P6"},
        {sony, 0, "CAM6", "S", "10.0.0.6", "P7"},
        {cjk, 0, "CAM7", "会议室摄像机一号会议室摄像机一号", "192.168.1.20:52381", "P0"},
        {missing, 0, "<none>", "<none>", "<none>", "<none>"},
        {unknown, 0, "<none>", "<none>", "<none>", "<none>"},
    };
    QTableWidget *t = w_->ui->Device_maneger_list;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record.dump() + " layout " + std::to_string(c.mode));
        w_->display_mode = c.mode;
        answer(ok(Json::array({c.record})));
        w_->Get_device_list(1);
        ASSERT_EQ(t->rowCount(), 1);
        EXPECT_EQ(cell(t, 0, 2), QString::fromUtf8(c.id));
        EXPECT_EQ(cell(t, 0, 4), QString::fromUtf8(c.name));
        EXPECT_EQ(cell(t, 0, 6), QString::fromUtf8(c.addr));
        EXPECT_EQ(cell(t, 0, 8), QString::fromUtf8(c.proto));
        ASSERT_NE(t->item(0, 1), nullptr);
        EXPECT_EQ(t->item(0, 1)->checkState(), Qt::Unchecked);
        EXPECT_NE(qobject_cast<QLabel *>(t->cellWidget(0, 9)), nullptr) << "the icon is placed also without texts";
        EXPECT_EQ(w_->device_list, Json::array({c.record}));
    }
}

TEST_F(Devices, OnlineIconsAndEmptyRows) {
    Json base = {{"cam_id", 1}, {"name", "A"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "1.1.1.1"}, {"name", ""}}}};
    Json off = base, odd = base, on = base, none = {{"cam_id", 9}, {"name", "x"}};
    off["online_status"] = 1;
    odd["online_status"] = 2;
    on["online_status"] = 0;
    answer(ok(Json::array({base, on, off, odd, none})));
    w_->Get_device_list(1);
    QTableWidget *t = w_->ui->Device_maneger_list;
    ASSERT_EQ(t->rowCount(), 5);
    const int side = 3 * w_->unit_h;
    for (int r : {0, 1, 2}) {
        auto *l = qobject_cast<QLabel *>(t->cellWidget(r, 9));
        ASSERT_NE(l, nullptr) << r;
        EXPECT_EQ(l->pixmap(Qt::ReturnByValue).size(), QSize(side, side)) << r;
    }
    auto *l = qobject_cast<QLabel *>(t->cellWidget(3, 9));
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->pixmap(Qt::ReturnByValue).isNull()) << "status 2 shows no picture";
    EXPECT_EQ(t->cellWidget(4, 9), nullptr) << "no protocol_type: nothing in the row";
    EXPECT_EQ(cell(t, 4, 2), "<none>");
    EXPECT_EQ(t->item(4, 1)->checkState(), Qt::Unchecked);
}

TEST_F(Devices, CacheFollowsTheReplies) {
    QTableWidget *t = w_->ui->Device_maneger_list;
    const Json cam = {{"cam_id", 1}, {"name", "A"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "1.1.1.1"}, {"name", ""}}}};
    answer(ok(Json::array({cam, cam})));
    w_->Get_device_list(1);
    ASSERT_EQ(t->rowCount(), 2);

    // Get type 0: the 255 slots come back, the page stays as it was.
    Json ids = Json::array();
    for (int i = 1; i <= 255; ++i)
        ids.push_back({{"cam_id", i}, {"name", ""}, {"protocol_type", 0}});
    answer(ok(ids));
    const KbJson all = w_->Get_device_list(0);
    EXPECT_EQ(all["data"].size(), 255u);
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(w_->device_list.size(), 2u);
    EXPECT_EQ(api_->requests().back().json()["data"], (Json{{"get_type", 0}}));

    // No reply at all: 0, both kept.
    api_->set_rows({{"/ctrl_list", "", "", "", "", ui::FakeApi::kEmptyBody}});
    EXPECT_EQ(w_->Get_device_list(1), KbJson(0));
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(w_->device_list.size(), 2u);

    // An error status or no camera: table and cache emptied, reply handed back.
    for (const Json &reply : {Json{{"rsp", "fail"}, {"status", "230001"}}, ok(Json::array())}) {
        answer(ok(Json::array({cam})));
        w_->Get_device_list(1);
        ASSERT_EQ(t->rowCount(), 1);
        answer(reply);
        EXPECT_EQ(w_->Get_device_list(1), reply);
        EXPECT_EQ(t->rowCount(), 0);
        EXPECT_EQ(w_->device_list, Json::array());
    }
}

TEST_F(Devices, SearchRowsPerMode) {
    QTableWidget *t = w_->ui->Device_Search_list;
    const int u = w_->unit_w;

    w_->search_result = Json::array();
    w_->Search_list_fill(2);
    EXPECT_EQ(w_->search_count, 0);
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(cell(t, 0, 2), "none found");
    EXPECT_EQ(t->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(t->columnWidth(2), 72 * u);
    w_->search_result = nullptr;
    w_->Search_list_fill(2);
    EXPECT_EQ(w_->search_count, 0);

    const Json onvif = {{"name", "Cam A"}, {"ip_addr", "10.1.1.20"}, {"port", 52381}, {"index", 1}};
    Json known = onvif;
    known["dev_list_cam_id"] = 4;
    w_->search_result = Json::array({onvif, known, 17});
    w_->Search_list_fill(2);
    EXPECT_EQ(w_->search_count, 3);
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(cell(t, 0, 1), "1");
    EXPECT_EQ(cell(t, 0, 3), "Cam A");
    EXPECT_EQ(cell(t, 0, 5), "10.1.1.20");
    EXPECT_EQ(cell(t, 0, 7), "52381");
    EXPECT_EQ(cell(t, 0, 9), "-");
    EXPECT_EQ(cell(t, 1, 9), "Cam4");
    EXPECT_EQ(cell(t, 2, 9), "-") << "an entry that is no object gets its - cell";
    EXPECT_EQ(t->columnWidth(9), 10 * u);
    EXPECT_EQ(t->columnWidth(8), 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(t->item(r, 2)->checkState(), Qt::Unchecked);

    // NDI: Cam in column 7; column 9 emptied only without a camera.
    t->setItem(0, 9, new QTableWidgetItem("old"));
    t->setItem(1, 9, new QTableWidgetItem("old"));
    Json src = {{"name", "SRC"}, {"url", "10.0.0.5:5961"}, {"index", 2}};
    Json src_known = src;
    src_known["dev_list_cam_id"] = 4;
    w_->search_result = Json::array({src_known, src});
    w_->Search_list_fill(7);
    EXPECT_EQ(cell(t, 0, 5), "10.0.0.5:5961");
    EXPECT_EQ(cell(t, 0, 7), "Cam4");
    EXPECT_EQ(cell(t, 0, 9), "old");
    EXPECT_EQ(cell(t, 1, 7), "-");
    EXPECT_EQ(cell(t, 1, 9), "");

    // Sony VISCA without index: only its - cell (column 8 emptied) and the box.
    t->setItem(0, 1, new QTableWidgetItem("kept"));
    w_->search_result = Json::array({{{"name", "S"}, {"ip_addr", "10.0.0.6"}}});
    w_->Search_list_fill(8);
    EXPECT_EQ(cell(t, 0, 1), "kept");
    EXPECT_EQ(cell(t, 0, 7), "-");
    EXPECT_EQ(cell(t, 0, 8), "");
    EXPECT_EQ(t->columnWidth(9), 2 * u);

    // HDMI widths of the same mode; another mode sets only the box.
    w_->display_mode = 1;
    w_->Search_list_fill(8);
    EXPECT_EQ(t->columnWidth(3), 15 * w_->unit_w);
    t->setColumnWidth(3, 77);
    w_->Search_list_fill(5);
    EXPECT_EQ(t->columnWidth(3), 77);
    EXPECT_EQ(t->item(0, 2)->checkState(), Qt::Unchecked);
}

// Each call's route, group, opt and data as vidcore reads them.
TEST_F(Devices, ControlListCallsSendTheirRecords) {
    api_->set_rows({{"", "", "", "", R"({"rsp":"succeed","status":"00000","data":{"group_id":3}})"}});
    struct Case {
        std::function<void()> call;
        const char *option, *group, *opt;
        Json data;
    } cases[] = {
        {[] { w_->Get_group_list(1); }, "getinfo", "group_list", "get_group_list", {{"get_type", 1}}},
        {[] { w_->Get_group_info(9); }, "getinfo", "group_list", "get_group_info", {{"group_id", 9}}},
        {[] { w_->Set_vo_mode(1); }, "setinfo", "ctrl_list", "set_vo_mode", {{"vo_mode", 1}}},
        {[] { w_->Del_group(4); }, "setinfo", "group_list", "del_group", {{"group_id", 4}}},
        {[] { w_->Add_group_dev(4, 12, 3); }, "setinfo", "group_list", "add_group_dev",
         {{"group_id", 4}, {"group_dev_id", 3}, {"cam_id", 12}}},
        {[] { w_->Del_group_dev(4, 2); }, "setinfo", "group_list", "del_group_dev", {{"group_id", 4}, {"group_dev_id", 2}}},
        {[] { w_->Add_group(0, 0, QString::fromUtf8("组1"), Json::array({{{"cam_id", 5}, {"group_dev_id", 1}}})); },
         "setinfo", "group_list", "add_group",
         {{"add_type", 0}, {"group_id", 0}, {"name", "组1"}, {"dev_list", Json::array({{{"cam_id", 5}, {"group_dev_id", 1}}})}}},
        {[] {
             w_->group_info = {{"group_id", 6}, {"name", "Stage"}, {"dev_num", 2}};
             w_->Modify_group_info();
         },
         "setinfo", "group_list", "modify_group_info", {{"group_id", 6}, {"name", "Stage"}}},
        {[] { w_->Add_device(Json::array({{{"add_type", 0}, {"name", "Camera"}}})); }, "setinfo", "device_list",
         "add_device", Json::array({{{"add_type", 0}, {"name", "Camera"}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opt);
        const size_t from = api_->requests().size();
        c.call();
        const auto got = api_->requests();
        ASSERT_EQ(got.size(), from + 1);
        EXPECT_EQ(got.back().path, "/ctrl_list");
        EXPECT_EQ(got.back().option, c.option);
        EXPECT_EQ(got.back().group, c.group);
        EXPECT_EQ(got.back().opt, c.opt);
        EXPECT_EQ(got.back().json()["data"], c.data);
    }
    EXPECT_EQ(w_->Add_group(0, 0, "g", Json::array())["data"]["group_id"], 3);

    // The edited camera deleted by its number; without one nothing goes.
    w_->edit_device = {{"cam_id", 12}, {"name", "x"}};
    size_t before = api_->requests().size();
    w_->Edit_device_delete();
    ASSERT_EQ(api_->requests().size(), before + 1);
    EXPECT_EQ(api_->requests().back().opt, "del_device");
    EXPECT_EQ(api_->requests().back().json()["data"], Json::array({{{"cam_id", 12}}}));
    w_->edit_device = {{"name", "x"}};
    w_->Edit_device_delete();
    EXPECT_EQ(api_->requests().size(), before + 1);

    // A group without its name sends nothing.
    const size_t from = api_->requests().size();
    w_->group_info = {{"group_id", 6}};
    w_->Modify_group_info();
    EXPECT_EQ(api_->requests().size(), from);

    // No answer: the add gives the number 0, the getters null.
    api_->set_rows({{"", "", "", "", "", ui::FakeApi::kEmptyBody}});
    EXPECT_EQ(w_->Add_device(Json::array({{{"add_type", 0}}})), KbJson(0));
    EXPECT_TRUE(w_->Get_group_list(0).is_null());
}

TEST_F(Devices, GroupCellHoldsThePollOnlyWhenSet) {
    w_->group_dev_poll_hold = 0;
    api_->set_rows({{"", "", "", "", R"({"rsp":"fail","status":"230001"})"}});
    w_->Set_ctrl_group_dev(3);
    EXPECT_EQ(w_->group_dev_poll_hold, 0);
    api_->set_rows({{"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}});
    w_->Set_ctrl_group_dev(3);
    EXPECT_EQ(w_->group_dev_poll_hold, 2);
    EXPECT_EQ(api_->requests().back().json()["data"], (Json{{"group_dev_id", 3}}));
}

// The defaults of a camera about to be added: the language's record, the
// main address's network in the IP cameras and the stream prefix.
TEST_F(Devices, StreamAddressDefaults) {
    w_->lang["Camera Info default"] = {{"onvif", {{"ip_addr", ""}}},        {"sony_visca", {{"ip_addr", ""}}},
                                       {"visca_over_ip", {{"ip_addr", ""}}}, {"visca", {{"stream_addr", ""}}},
                                       {"pelco_d", {{"stream_addr", ""}}},   {"pelco_p", {{"stream_addr", ""}}},
                                       {"ndi", {{"name", ""}}}};
    struct Case {
        const char *reply, *ip, *prefix;
    } cases[] = {
        {R"({"status":"00000","data":{"ip":"192.168.1.20"}})", "192.168.1", "rtsp://192.168.1"},
        {R"({"status":"00000","data":{"ip":"localhost"}})", "localhost", "rtsp://localhost"},
        {R"({"status":"230001"})", "192.168", "rtsp://192.168"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        api_->set_rows({{"/network", "", "get_main_ip", "", c.reply}});
        w_->edit_device = {{"stale", 1}};
        w_->Stream_addr_default();
        EXPECT_EQ(w_->stream_addr_prefix, c.prefix);
        EXPECT_FALSE(w_->edit_device.contains("stale"));
        for (const char *sub : {"onvif", "sony_visca", "visca_over_ip"})
            EXPECT_EQ(w_->edit_device[sub]["ip_addr"], c.ip) << sub;
        for (const char *sub : {"visca", "pelco_d", "pelco_p"})
            EXPECT_EQ(w_->edit_device[sub]["stream_addr"], c.prefix) << sub;
        EXPECT_EQ(w_->edit_device["ndi"], (Json{{"name", ""}}));
    }
}

// The button row's classes, the current row, and the table's size while
// the list picks a device.
TEST_F(Devices, ManageAndDiscoverFocus) {
    Ui_Widget *ui = w_->ui;
    auto classes = [](std::initializer_list<QWidget *> bs) {
        std::string out;
        for (QWidget *b : bs)
            out += b->property("class").toString().toStdString() == "pushbutton2" ? '2' : '5';
        return out;
    };
    w_->search_result = Json::array({{{"name", "a"}}, {{"name", "b"}}});
    w_->Search_list_fill(2);
    w_->cur_page = page::kDeviceDiscover;
    w_->focus_index[page::kDeviceDiscover] = 1;
    w_->focus_sub[page::kDeviceDiscover] = 3;
    w_->Focus_refresh();
    const auto disc = {static_cast<QWidget *>(ui->Device_discover_edit_0), static_cast<QWidget *>(ui->Device_discover_edit_1),
                       static_cast<QWidget *>(ui->Device_discover_edit_2), static_cast<QWidget *>(ui->Device_discover_edit_3),
                       static_cast<QWidget *>(ui->Device_discover_edit_4)};
    EXPECT_EQ(classes(disc), "55255");
    EXPECT_EQ(ui->Device_Search_list->currentRow(), 1);
    w_->focus_sub[page::kDeviceDiscover] = 9;
    w_->Focus_refresh();
    EXPECT_EQ(classes(disc), "55255") << "a choice outside 0..5 keeps the classes";
    w_->focus_sub[page::kDeviceDiscover] = 0;
    w_->Focus_refresh();
    EXPECT_EQ(classes(disc), "55555");

    const Json cam = {{"cam_id", 1}, {"name", "A"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "1.1.1.1"}, {"name", ""}}}};
    answer(ok(Json::array({cam, cam, cam})));
    w_->Get_device_list(1);
    QTableWidget *t = ui->Device_maneger_list;
    const auto man = {static_cast<QWidget *>(ui->Device_maneger_edit_0), static_cast<QWidget *>(ui->Device_maneger_edit_1),
                      static_cast<QWidget *>(ui->Device_maneger_edit_2), static_cast<QWidget *>(ui->Device_maneger_edit_3),
                      static_cast<QWidget *>(ui->Device_maneger_edit_4)};
    const int H = w_->unit_h, W = w_->unit_w;
    w_->cur_page = page::kDeviceManage;
    w_->device_page_mode = 0;
    w_->focus_index[page::kDeviceManage] = 2;
    w_->focus_sub[page::kDeviceManage] = 5;
    w_->Focus_refresh();
    EXPECT_EQ(classes(man), "55552");
    EXPECT_EQ(t->currentRow(), 2);
    EXPECT_FALSE(ui->Device_maneger_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 36 * H));

    w_->device_page_mode = 1;
    w_->focus_sub[page::kDeviceManage] = 1;
    w_->focus_index[page::kDeviceManage] = 0;
    w_->Focus_refresh();
    EXPECT_TRUE(ui->Device_maneger_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 42 * H - 2));
    EXPECT_EQ(classes(man), "55552") << "picking a device leaves the buttons alone";
    EXPECT_EQ(t->currentRow(), 0);

    w_->device_page_mode = 7;
    w_->focus_index[page::kDeviceManage] = 1;
    w_->Focus_refresh();
    EXPECT_EQ(t->currentRow(), 0) << "an unknown mode changes nothing";

    w_->device_page_mode = 0;
    w_->Focus_refresh();
    EXPECT_FALSE(ui->Device_maneger_edit_frame->isHidden());
    EXPECT_EQ(classes(man), "25555");
    w_->cur_page = 0;
}

// The group page's rows from the new group's draft or the existing group.
TEST_F(Devices, GroupDeviceRows) {
    Ui_Widget *ui = w_->ui;
    w_->lang["Other"]["Auto"] = "auto";
    auto slot = [](int k, int t, Json extra = Json::object()) {
        Json e = {{"group_dev_id", k}, {"protocol_type", t}, {"cam_id", t == 0 ? 0 : 10 + k}, {"name", t == 0 ? "" : "Lobby"}};
        e.update(extra);
        return e;
    };
    auto empty4 = [&] { return Json::array({slot(1, 0), slot(2, 0), slot(3, 0), slot(4, 0)}); };
    QPushButton *edits[4] = {ui->cam_edit_2, ui->cam_edit_3, ui->cam_edit_4, ui->cam_edit_5};

    // A new group just reset, by day and at night.
    w_->group_edit_mode = 0;
    w_->new_group = {{"group_id", 0}, {"name", "G1"}, {"dev_list", empty4()}};
    for (int theme : {0, 1}) {
        w_->theme = theme;
        w_->Group_dev_list_refresh();
        EXPECT_EQ(ui->cam_procotol_0->text(), "auto");
        EXPECT_FALSE(ui->cam_in_0->isHidden());
        const QImage want = QIcon(theme ? ":/icon/add_ten_gray.svg" : ":/icon/add_ten.svg").pixmap(16).toImage();
        for (QPushButton *b : edits)
            EXPECT_EQ(b->icon().pixmap(16).toImage(), want) << theme;
        EXPECT_EQ(ui->cam_name_2->text(), "");
    }
    w_->theme = 0;

    // An existing group: its number, the cameras of its slots by protocol.
    Json list = Json::array({
        slot(2, 2, {{"onvif", {{"name", "cam"}, {"ip_addr", "192.168.1.20"}}}}),
        slot(1, 4, {{"pelco_d", {{"device_addr", 1}, {"baudrate_id", 2}}}}),
        slot(3, 1, {{"visca", {{"name", "v"}, {"transport_protocol", 0}, {"ip_addr", "10.0.0.1"}}}}),
        slot(4, 6),
    });
    w_->group_edit_mode = 1;
    w_->group_info = {{"group_id", 3}, {"name", "Stage"}, {"dev_list", list}};
    w_->Group_dev_list_refresh();
    EXPECT_EQ(ui->cam_procotol_0->text(), "3");
    EXPECT_TRUE(ui->cam_in_0->isHidden());
    EXPECT_EQ(ui->cam_procotol_1->text(), "Stage");
    EXPECT_EQ(ui->cam_name_3->text(), "Lobby-cam");
    EXPECT_EQ(ui->cam_num_3->text(), "Cam12");
    EXPECT_EQ(ui->cam_procotol_3->text(), "P2");
    EXPECT_EQ(ui->cam_info_3->text(), "192.168.1.20");
    EXPECT_TRUE(ui->cam_edit_3->icon().isNull());
    EXPECT_EQ(ui->cam_info_2->text(), "1-B2");
    EXPECT_EQ(ui->cam_procotol_2->text(), "P4");
    EXPECT_EQ(ui->cam_name_4->text(), "Lobby") << "VISCA without its port: the bare name";
    EXPECT_EQ(ui->cam_info_4->text(), "");
    EXPECT_EQ(ui->cam_procotol_4->text(), "P0");
    EXPECT_EQ(ui->cam_procotol_5->text(), "P0");
    EXPECT_EQ(ui->cam_info_5->text(), "");

    // Slot 7, a missing key, mode 2: no row changes.
    w_->group_info["dev_list"] = Json::array({slot(7, 2), {{"group_dev_id", 1}}});
    w_->group_info["group_id"] = 0;
    w_->Group_dev_list_refresh();
    EXPECT_EQ(ui->cam_procotol_0->text(), "0") << "an existing group shows 0, not the automatic text";
    EXPECT_EQ(ui->cam_name_3->text(), "Lobby-cam");
    EXPECT_EQ(ui->cam_info_2->text(), "1-B2");
    w_->group_edit_mode = 2;
    ui->cam_in_0->show();
    w_->Group_dev_list_refresh();
    EXPECT_FALSE(ui->cam_in_0->isHidden());
    w_->group_edit_mode = 0;
}

// The group list from vidcore, the number popup's window and the draft.
TEST_F(Devices, GroupListAndNumberPopup) {
    Ui_Widget *ui = w_->ui;
    QTableWidget *t = ui->camera_groups_list;
    auto dev = [](int t, int cam) { return Json{{"protocol_type", t}, {"cam_id", cam}}; };
    const Json groups = Json::array({
        {{"group_id", 3}, {"name", "Stage"}, {"dev_num", 2}, {"dev_list", Json::array({dev(0, 0), dev(1, 4), dev(0, 0), dev(2, 9)})}},
        {{"group_id", 4}, {"name", "会场"}, {"dev_num", 0}, {"dev_list", Json::array({dev(1, 4)})}},
        {{"group_id", 5}, {"name", "x"}},
    });
    api_->set_rows({{"/ctrl_list", "getinfo", "group_list", "get_group_list", ok(groups).dump()}});
    w_->Group_list_refresh();
    EXPECT_EQ(w_->group_count, 3);
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(cell(t, 0, 1), "Group3");
    EXPECT_EQ(cell(t, 0, 5), "CAM #4,9");
    EXPECT_EQ(cell(t, 1, 3), QString::fromUtf8("会场"));
    EXPECT_EQ(cell(t, 1, 5), "");
    EXPECT_EQ(cell(t, 2, 1), "<none>") << "an entry without its members leaves its row";
    EXPECT_EQ(api_->requests().back().json()["data"], (Json{{"get_type", 1}}));

    api_->set_rows({{"/ctrl_list", "", "", "", R"({"rsp":"fail","status":"230001"})"}});
    w_->Group_list_refresh();
    EXPECT_EQ(w_->group_count, 3) << "no data: the page stays";
    api_->set_rows({{"/ctrl_list", "", "", "", ok(Json::array()).dump()}});
    w_->Group_list_refresh();
    EXPECT_EQ(w_->group_count, 0);
    EXPECT_EQ(t->rowCount(), 0);

    // The number popup: Auto and the first three, then the window that ends
    // on the focused entry.
    Json entries = Json::array();
    for (int i = 1; i <= 255; ++i)
        entries.push_back({{"group_id", i}, {"name", i == 2 ? "Stage" : ""}});
    w_->group_num_list = ok(entries);
    w_->lang["Other"]["Auto"] = "auto";
    QPushButton *b[4] = {ui->Group_index_0, ui->Group_index_1, ui->Group_index_2, ui->Group_index_3};
    auto texts = [&] {
        std::string out;
        for (QPushButton *x : b)
            out += x->text().toStdString() + "|";
        return out;
    };
    w_->group_num_choice = 2;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "auto|1|2-Stage|3|");
    w_->group_num_choice = 4;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "1|2-Stage|3|4|");
    w_->Focus_group_num_show(4);
    EXPECT_EQ(ui->Group_index_3->property("class").toString(), "pushbutton6");
    EXPECT_EQ(ui->Group_index_0->property("class").toString(), "pushbutton5");
    w_->group_num_list = ok(Json::array({entries[0]}));
    w_->group_num_choice = 255;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "1|2-Stage|3|4|") << "past the list's end the buttons keep their texts";

    // The draft of a new group.
    w_->lang["Groups"]["Group name"] = "New group";
    w_->new_group = {{"group_id", 9}, {"keep", 1}};
    w_->Group_name_refresh();
    EXPECT_EQ(w_->new_group["group_id"], 0);
    EXPECT_EQ(w_->new_group["name"], "New group");
    EXPECT_EQ(w_->new_group["keep"], 1);
    ASSERT_EQ(w_->new_group["dev_list"].size(), 4u);
    EXPECT_EQ(w_->new_group["dev_list"][3], (Json{{"protocol_type", 0}, {"cam_id", 0}, {"name", ""}, {"group_dev_id", 4}}));

    // Page 23's sizes by mode, page 24's row 6.
    const int H = w_->unit_h, W = w_->unit_w;
    w_->group_page_mode = 1;
    w_->Focus_groups_show(0);
    EXPECT_TRUE(ui->Group_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 42 * H - 2));
    w_->group_page_mode = 0;
    w_->focus_sub[page::kGroups] = 1;
    w_->Focus_groups_show(0);
    EXPECT_FALSE(ui->Group_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 36 * H - 2));
    EXPECT_EQ(ui->Group_edit_1->property("class").toString(), "pushbutton2");
    w_->focus_index[page::kGroupInfo] = 6;
    w_->Focus_group_info_show(6);
    EXPECT_EQ(ui->cam_edit_6->property("class").toString(), "pushbutton2");
    EXPECT_EQ(ui->group_cam_info_0->property("class").toString(), "frame5");
    w_->focus_index[page::kGroupInfo] = 2;
    w_->Focus_group_info_show(2);
    EXPECT_EQ(ui->group_cam_info_2->property("class").toString(), "frame6");
    EXPECT_EQ(ui->cam_edit_6->property("class").toString(), "pushbutton10");
    w_->Focus_group_row_menu_show(1);
    EXPECT_EQ(ui->delete_group->property("class").toString(), "pushbutton6");
    EXPECT_EQ(ui->edit_group->property("class").toString(), "pushbutton5");
}

// The rows of F1 to F9 from vidcore's shortcut list: 4 a keyboard
// function, 5 a custom API request.
TEST_F(Devices, ShortcutRows) {
    Ui_Widget *ui = w_->ui;
    w_->lang["Fn Key"] = {{"mode", {"none", "Camera", "VISCA", "Cam", "Keyboard", "API"}},
                          {"Camera", {"c0", "c1", "c2", "c3"}},
                          {"Keyboard", {"k0", "standby"}}};
    const Json list = Json::array({
        {{"shortcut_id", 1}, {"func_type", 1}, {"func_general_id", 3}},
        {{"shortcut_id", 2}, {"func_type", 3}, {"func_general_id", 7}},
        {{"shortcut_id", 3}, {"func_type", 3}, {"func_general_id", 0}},
        {{"shortcut_id", 4}, {"func_type", 4}, {"func_general_id", 1}},
        {{"shortcut_id", 5}, {"func_type", 5}, {"func_general_id", 0}},
        {{"shortcut_id", 6}, {"func_type", 2}, {"func_general_id", 99}},
        {{"shortcut_id", 7}, {"func_type", 6}, {"func_general_id", 1}},
        {{"shortcut_id", 8}, {"func_type", 2}, {"func_general_id", 17}},
        {{"shortcut_id", 9}, {"func_type", 1}},
        {{"shortcut_id", 10}, {"func_type", 3}, {"func_general_id", 5}},
        {{"shortcut_id", 9}, {"func_type", 1}, {"func_general_id", 40}},
    });
    api_->set_rows({
        {"/keyboard", "", "shortcut", "get_shortcut_list", ok(list).dump()},
        {"/keyboard", "", "visca_custom_cmd", "", ok(Json::array({{{"cmd_id", 17}, {"name", "Wiper"}}})).dump()},
        {"/keyboard", "", "api_request_custom", "", ok(Json::array({{{"api_req_id", 3}, {"name", "Rec"}}})).dump()},
    });
    ui->F9_shortcut->setText("old");
    w_->Shortcut_set_refresh();
    QLabel *rows[9] = {ui->F1_shortcut, ui->F2_shortcut, ui->F3_shortcut, ui->F4_shortcut, ui->F5_shortcut,
                       ui->F6_shortcut, ui->F7_shortcut, ui->F8_shortcut, ui->F9_shortcut};
    const char *want[9] = {"c3", "CAM7", "none", "standby", "", "none", "none", "Wiper", "none"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rows[i]->text(), want[i]) << "F" << i + 1;

    // An empty list or no list: every row keeps its text.
    for (const char *reply : {R"({"status":"00000","data":[]})", R"({"status":"230001"})"}) {
        api_->set_rows({{"/keyboard", "", "", "", reply}});
        w_->Shortcut_set_refresh();
        EXPECT_EQ(ui->F2_shortcut->text(), "CAM7") << reply;
    }
}

} // namespace
