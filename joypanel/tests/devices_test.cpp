// The device-management table and the discovery table of one started
// window against the fake API: texts per protocol and layout, the online
// icons, the cache by row, and the search rows per mode.
#include "widget.h"

#include "device_add.h"
#include "form.h"
#include "pages.h"
#include "thread.h"

#include "keypad_deck.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <fstream>
#include <vector>

namespace {

using Json = ui::FakeApi::Json;

// One window and one fake API serve the whole suite, as the members are static. State such as
// list_mode, edit_device and the request log therefore carries over from test to test. SetUp
// restores just the layout and four language entries, so a test sets whatever else it depends on,
// and many end with cur_page back at 0.
class Devices : public ::testing::Test {
  protected:
    // Without a private network all three pointers stay null, and SetUp then skips each test
    // before it touches the window.
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        // The deck starts with one catch-all row that answers a bare success, so calls made during
        // start-up get a valid reply. The login written by the callback is the one
        // RecordsFromTheDefaults expects when vidcore's own defaults are incomplete.
        deck_ = new jp_test::KeypadDeck(
            std::vector<ui::FakeApi::Row>{{"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}},
            // The fallback RTSP login is a setting: the window takes it
            // from the keyboard's settings file.
            [](const std::string &root) {
                std::ofstream(root + "/mnt/appsconfig/config/joypanel_setup.json")
                    << R"({"rtsp_fallback_user":"kbuser","rtsp_fallback_password":"kb-secret"})";
            });
        api_ = deck_->api.get();
        w_ = deck_->w.get();
    }
    // The deck owns the API and the window, so these two pointers are only cleared. Deleting a
    // null deck after a skipped suite is harmless.
    static void TearDownTestSuite() {
        delete deck_;
        deck_ = nullptr;
        api_ = nullptr;
        w_ = nullptr;
    }
    // The skip has to come before the window is dereferenced, since w_ is null in that case. A
    // skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        Widget &w = *w_;
        w.display_mode = 0;
        // The made-up names carry their own index, so an expected text tells which entry was
        // looked up. Protocol type 1 gives P0 or P1 by its transport, types 2, 3 and 4 give P2, P3
        // and P4, type 7 gives P6 and type 8 gives P7.
        w.lang["Procotol Name"]["procotol"] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
        w.lang["Procotol Name"]["baudrate"] = {"B0", "B1", "B2", "B3"};
        w.lang["Devices"]["No Devices"] = "none found";
        // StreamAddressDefaults puts a much smaller template here. The tests of added cameras and
        // of the settings page need the full one, so it is put back before every test.
        w.lang["Camera Info default"] = language_kb["English"]["Camera Info default"];
    }
    // The device list vidcore answers from now on.
    static void answer(const Json &reply) {
        api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list", reply.dump()}});
    }
    static QString cell(QTableWidget *t, int r, int c) {
        QTableWidgetItem *i = t->item(r, c);
        return i ? i->text() : QString("<none>");
    }
    // The envelope of a successful vidcore reply, with status "00000" and the payload under data.
    static Json ok(const Json &data) { return {{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}; }

  public:
    // The fixture's members are protected, so the free helpers below, which are no part of the
    // class, reach the fake API through this.
    static ui::FakeApi *api() { return api_; }

  protected:

    static jp_test::KeypadDeck *deck_;
    static ui::FakeApi *api_;
    static Widget *w_;
};
jp_test::KeypadDeck *Devices::deck_ = nullptr;
ui::FakeApi *Devices::api_ = nullptr;
Widget *Devices::w_ = nullptr;

ui::FakeApi *Devices_api() { return Devices::api(); }

using jp_test::pump_until;

// The record comes by value, so the caller's base stays without groups. The list starts as an
// array and not as null, so no ids at all still write an empty group list, which is the case that
// expects "()" after the camera number.
Json in_groups(Json d, std::vector<int> ids) {
    Json g = Json::array();
    for (int id : ids)
        g.push_back({{"group_id", id}});
    d["other_info"]["group"] = g;
    return d;
}

TEST_F(Devices, TableTextsPerProtocolAndLayout) {
    // The base record for most cases; the variants below copy it and change one thing, so a
    // differing text points at that one key.
    const Json visca = {{"cam_id", 7}, {"name", "Door"}, {"protocol_type", 1},
                        {"visca", {{"ip_addr", "192.168.1.20"}, {"port", 52381}, {"transport_protocol", 1}}}};
    Json tcp = visca;
    // Transport 0 turns the protocol text from P0 into P1, while the address text stays the same.
    tcp["visca"]["transport_protocol"] = 0;
    Json odd = visca;
    // A transport that is neither 0 nor 1 still gives a full row, with the protocol text left
    // empty.
    odd["visca"]["transport_protocol"] = 3;
    const Json onvif = {{"cam_id", 2}, {"name", "Hall"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "10.0.0.9"}, {"name", "IPC"}}}};
    Json onvif_bare = onvif;
    // With an empty protocol name the camera name stands alone, "Hall" and not "Hall-".
    onvif_bare["onvif"]["name"] = "";
    const Json pelco = {{"cam_id", 3}, {"name", "Yard"}, {"protocol_type", 4}, {"pelco_d", {{"device_addr", 3}, {"baudrate_id", 2}}}};
    const Json serial = {{"cam_id", 4}, {"name", "Rs"}, {"protocol_type", 3}, {"visca", {{"device_addr", 1}, {"baudrate_id", 0}}}};
    const Json ndi = {{"cam_id", 5}, {"name", "N"}, {"protocol_type", 7}, {"ndi", {{"name", "SRC"}, {"url", "10.0.0.5:5961"}}}};
    const Json sony = {{"cam_id", 6}, {"name", "S"}, {"protocol_type", 8}, {"visca", {{"name", ""}, {"ip_addr", "10.0.0.6"}}}};
    Json missing = visca;
    // One absent key costs the row all its texts, not just the address.
    missing["visca"].erase("port");
    Json unknown = visca;
    // Type 6 has no texts in this table, so the row is expected to look like the one with the
    // missing port.
    unknown["protocol_type"] = 6;
    Json cjk = visca;
    // Sixteen characters that must arrive uncut: the group list is shortened in its cell, the name
    // is not.
    cjk["name"] = "会议室摄像机一号会议室摄像机一号";

    // The mode is the display mode: 0 puts the groups on a second line, 1 on the same line. The
    // group text holds up to eight characters. "12,13,14" is exactly eight and stays whole,
    // "123456789" is nine and becomes "12345678...", and "1,2,3,4,5" is cut to "1,2,3,4..."
    // without a comma left at the end.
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
        // The box must exist for records without texts too; the assertion also guards the
        // dereference on the next line.
        ASSERT_NE(t->item(0, 1), nullptr);
        EXPECT_EQ(t->item(0, 1)->checkState(), Qt::Unchecked);
        EXPECT_NE(qobject_cast<QLabel *>(t->cellWidget(0, 9)), nullptr) << "the icon is placed also without texts";
        // The cache keeps the record as vidcore sent it, even when the row could not show any of
        // it.
        EXPECT_EQ(w_->device_list, Json::array({c.record}));
    }
}

// Five rows cover a missing status, 0, 1, an unknown status and a record without a protocol. The
// table tells apart three outcomes in column 9: a label with a picture, a label without one, and
// no label at all.
TEST_F(Devices, OnlineIconsAndEmptyRows) {
    Json base = {{"cam_id", 1}, {"name", "A"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "1.1.1.1"}, {"name", ""}}}};
    // Each copy differs from the base in online_status alone, while the last record lacks
    // protocol_type and is expected to leave its row without texts.
    Json off = base, odd = base, on = base, none = {{"cam_id", 9}, {"name", "x"}};
    off["online_status"] = 1;
    odd["online_status"] = 2;
    on["online_status"] = 0;
    answer(ok(Json::array({base, on, off, odd, none})));
    w_->Get_device_list(1);
    QTableWidget *t = w_->ui->Device_maneger_list;
    ASSERT_EQ(t->rowCount(), 5);
    // The icon is a square measured in grid units, so the expected size follows the layout and not
    // a fixed pixel count.
    const int side = 3 * w_->unit_h;
    // Rows 0 to 2 hold the record without a status, then status 0, then status 1; a missing status
    // gets a picture as well.
    for (int r : {0, 1, 2}) {
        auto *l = qobject_cast<QLabel *>(t->cellWidget(r, 9));
        ASSERT_NE(l, nullptr) << r;
        EXPECT_EQ(l->pixmap(Qt::ReturnByValue).size(), QSize(side, side)) << r;
    }
    // An unknown status still places the label, so this row has a widget with a null pixmap, where
    // row 4 has no widget.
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
    // The same camera twice gives a count of two, which the replies below would visibly change if
    // they reached the table or the cache.
    answer(ok(Json::array({cam, cam})));
    w_->Get_device_list(1);
    ASSERT_EQ(t->rowCount(), 2);

    // Get type 0: the 255 slots come back, the page stays as it was.
    Json ids = Json::array();
    // The slots are unused ones, with protocol type 0 and no name. Had they gone to the page, the
    // table would have grown from 2 rows to 255.
    for (int i = 1; i <= 255; ++i)
        ids.push_back({{"cam_id", i}, {"name", ""}, {"protocol_type", 0}});
    answer(ok(ids));
    // The argument travels to vidcore as get_type, as the last check of this step reads from the
    // request. With 0 the caller gets the reply and the page is left alone.
    const KbJson all = w_->Get_device_list(0);
    EXPECT_EQ(all["data"].size(), 255u);
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(w_->device_list.size(), 2u);
    EXPECT_EQ(api_->requests().back().json()["data"], (Json{{"get_type", 0}}));

    // No reply at all, or an empty object or list: 0, both kept.
    api_->set_rows({{"/ctrl_list", "", "", "", "", ui::FakeApi::kEmptyBody}});
    EXPECT_EQ(w_->Get_device_list(1), KbJson(0));
    EXPECT_EQ(t->rowCount(), 2);
    EXPECT_EQ(w_->device_list.size(), 2u);
    // An empty object and an empty array are valid JSON and yet count as no reply: the result is
    // the number 0, the same as for an empty body.
    for (const Json &empty : {Json::object(), Json::array()}) {
        answer(empty);
        EXPECT_EQ(w_->Get_device_list(1), KbJson(0)) << empty.dump();
        EXPECT_EQ(t->rowCount(), 2) << empty.dump();
        EXPECT_EQ(w_->device_list.size(), 2u) << empty.dump();
    }

    // No camera: table and cache emptied, reply handed back. An error
    // status, or the web service's word that vidcore does not answer, is no
    // list: both kept.
    struct Case {
        // The expected count holds for the table and the cache alike, as the two must stay in
        // step: focus and row actions pick a record by its row.
        Json reply;
        size_t rows;
    };
    for (const Case &c : {Case{ok(Json::array()), 0},
                          Case{Json{{"rsp", "fail"}, {"status", "230001"}}, 1},
                          Case{Json{{"rsp", "vidcore not available"}, {"status", "00001"}}, 1}}) {
        // The list is filled with one camera before every reply, because the first case empties
        // it. From there 0 means emptied and 1 means kept.
        answer(ok(Json::array({cam})));
        w_->Get_device_list(1);
        ASSERT_EQ(t->rowCount(), 1);
        answer(c.reply);
        // Unlike an empty body, these replies come back to the caller unchanged, errors included,
        // so the caller can read their status.
        EXPECT_EQ(w_->Get_device_list(1), c.reply);
        EXPECT_EQ(t->rowCount(), int(c.rows)) << c.reply.dump();
        EXPECT_EQ(w_->device_list.size(), c.rows) << c.reply.dump();
    }
}

TEST_F(Devices, SearchRowsPerMode) {
    // In ONVIF mode the columns are 1 for the index, 2 for the box, 3 for the name, 5 for the
    // address, 7 for the port and 9 for the camera number. The other modes below move the camera
    // number to column 7.
    QTableWidget *t = w_->ui->Device_Search_list;
    const int u = w_->unit_w;

    w_->search_result = Json::array();
    w_->Search_list_fill(2);
    EXPECT_EQ(w_->search_count, 0);
    // No results means a count of 0 but one table row, which carries the text. Code that walks the
    // rows must therefore not take the row count for the number of found cameras.
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(cell(t, 0, 2), "none found");
    EXPECT_EQ(t->item(0, 2)->textAlignment(), int(Qt::AlignCenter));
    EXPECT_EQ(t->columnWidth(2), 72 * u);
    // A null result, as before any search, is treated like an empty list.
    w_->search_result = nullptr;
    w_->Search_list_fill(2);
    EXPECT_EQ(w_->search_count, 0);

    const Json onvif = {{"name", "Cam A"}, {"ip_addr", "10.1.1.20"}, {"port", 52381}, {"index", 1}};
    Json known = onvif;
    known["dev_list_cam_id"] = 4;
    // The number 17 stands in the list to show that a malformed entry still takes a row and
    // counts, so row numbers and positions in search_result stay equal.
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
    // Every fill leaves the boxes unchecked, also in the row of the malformed entry, so marks have
    // to be set after a fill.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(t->item(r, 2)->checkState(), Qt::Unchecked);

    // NDI: Cam in column 7; column 9 emptied only without a camera.
    t->setItem(0, 9, new QTableWidgetItem("old"));
    t->setItem(1, 9, new QTableWidgetItem("old"));
    // The source without a camera comes second in the new list, so row 0 tests the known case and
    // row 1 the new one. Both rows had "old" put into column 9 just before.
    Json src = {{"name", "SRC"}, {"url", "10.0.0.5:5961"}, {"index", 2}};
    Json src_known = src;
    src_known["dev_list_cam_id"] = 4;
    w_->search_result = Json::array({src_known, src});
    w_->Search_list_fill(7);
    EXPECT_EQ(cell(t, 0, 5), "10.0.0.5:5961");
    EXPECT_EQ(cell(t, 0, 7), "Cam4");
    // A known source writes its number to column 7 and leaves column 9 as it was; a new one writes
    // a dash and empties column 9, hence "" in row 1.
    EXPECT_EQ(cell(t, 0, 9), "old");
    EXPECT_EQ(cell(t, 1, 7), "-");
    EXPECT_EQ(cell(t, 1, 9), "");

    // Sony VISCA without index: only its - cell (column 8 emptied) and the box.
    t->setItem(0, 1, new QTableWidgetItem("kept"));
    // The list shrinks from two rows to one, and row 0 keeps its items. The text put into column 1
    // stays because an entry without an index does not write that cell.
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
    // A width of 77 comes from no layout, so finding it again after the fill proves that mode 5
    // did not set the columns. The box is still written.
    t->setColumnWidth(3, 77);
    w_->Search_list_fill(5);
    EXPECT_EQ(t->columnWidth(3), 77);
    EXPECT_EQ(t->item(0, 2)->checkState(), Qt::Unchecked);
}

// Each call's route, group, opt and data as vidcore reads them.
TEST_F(Devices, ControlListCallsSendTheirRecords) {
    // One catch-all reply serves every call of the table; its group_id 3 is what the result of
    // Add_group is checked for after the loop.
    api_->set_rows({{"", "", "", "", R"({"rsp":"succeed","status":"00000","data":{"group_id":3}})"}});
    // A row names the call and the request expected from it. The order of arguments differs from
    // the order of keys: Add_group_dev(4, 12, 3) means group 4, camera 12, slot 3.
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
             // The record also holds dev_num, which the expected data lacks: only the number and
             // the name go out with a modification.
             w_->group_info = {{"group_id", 6}, {"name", "Stage"}, {"dev_num", 2}};
             w_->Modify_group_info();
         },
         "setinfo", "group_list", "modify_group_info", {{"group_id", 6}, {"name", "Stage"}}},
        {[] { w_->Add_device(Json::array({{{"add_type", 0}, {"name", "Camera"}}})); }, "setinfo", "device_list",
         "add_device", Json::array({{{"add_type", 0}, {"name", "Camera"}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opt);
        // The request log grows over the whole suite, so the test compares with its length before
        // the call. Exactly one new request must be there when the call returns.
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
    // The caller gets vidcore's whole reply, from which it can take the number of the new group.
    EXPECT_EQ(w_->Add_group(0, 0, "g", Json::array())["data"]["group_id"], 3);

    // The edited camera deleted by its number; without one nothing goes.
    w_->edit_device = {{"cam_id", 12}, {"name", "x"}};
    size_t before = api_->requests().size();
    w_->Edit_device_delete();
    ASSERT_EQ(api_->requests().size(), before + 1);
    EXPECT_EQ(api_->requests().back().opt, "del_device");
    EXPECT_EQ(api_->requests().back().json()["data"], Json::array({{{"cam_id", 12}}}));
    // A record without cam_id names no camera to delete, so the request count stays where the
    // first delete left it.
    w_->edit_device = {{"name", "x"}};
    w_->Edit_device_delete();
    EXPECT_EQ(api_->requests().size(), before + 1);

    // A group without its name sends nothing.
    const size_t from = api_->requests().size();
    // The number alone is not enough: a modification without the name would have nothing to write,
    // so it is not sent.
    w_->group_info = {{"group_id", 6}};
    w_->Modify_group_info();
    EXPECT_EQ(api_->requests().size(), from);

    // No answer: the add gives the number 0, the getters null.
    api_->set_rows({{"", "", "", "", "", ui::FakeApi::kEmptyBody}});
    // The two kinds of call differ when there is no answer. An add returns the number 0 and a
    // getter returns null, so callers must test for the one that applies.
    EXPECT_EQ(w_->Add_device(Json::array({{{"add_type", 0}}})), KbJson(0));
    EXPECT_TRUE(w_->Get_group_list(0).is_null());
}

TEST_F(Devices, GroupCellHoldsThePollOnlyWhenSet) {
    // The counter starts at 0, the refused request leaves it there, and the accepted one sets it
    // to 2. The slot number goes out as group_dev_id in either case.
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
    // The template is cut down to one key per protocol, so the checks below see exactly which key
    // each protocol gets filled. SetUp puts the full template back for the next test.
    w_->lang["Camera Info default"] = {{"onvif", {{"ip_addr", ""}}},        {"sony_visca", {{"ip_addr", ""}}},
                                       {"visca_over_ip", {{"ip_addr", ""}}}, {"visca", {{"stream_addr", ""}}},
                                       {"pelco_d", {{"stream_addr", ""}}},   {"pelco_p", {{"stream_addr", ""}}},
                                       {"ndi", {{"name", ""}}}};
    // The last number of a dotted address is cut off, so four parts become three. A name without a
    // dot is taken whole, and when vidcore refuses the request two fixed parts serve instead. The
    // stream prefix is the same text behind the rtsp scheme.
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
        // A key that no template has shows that the record is replaced by the template and not
        // merged into what was being edited.
        w_->edit_device = {{"stale", 1}};
        w_->Stream_addr_default();
        EXPECT_EQ(w_->stream_addr_prefix, c.prefix);
        EXPECT_FALSE(w_->edit_device.contains("stale"));
        for (const char *sub : {"onvif", "sony_visca", "visca_over_ip"})
            EXPECT_EQ(w_->edit_device[sub]["ip_addr"], c.ip) << sub;
        for (const char *sub : {"visca", "pelco_d", "pelco_p"})
            EXPECT_EQ(w_->edit_device[sub]["stream_addr"], c.prefix) << sub;
        // The NDI part has no address key here, and none is added to it.
        EXPECT_EQ(w_->edit_device["ndi"], (Json{{"name", ""}}));
    }
}

// The button row's classes, the current row, and the table's size while
// the list picks a device.
TEST_F(Devices, ManageAndDiscoverFocus) {
    Ui_Widget *ui = w_->ui;
    // One character per button: 2 for the chosen class, 5 for whatever else. A row of five buttons
    // becomes a text such as "55255", whose position of the 2 is the chosen button.
    auto classes = [](std::initializer_list<QWidget *> bs) {
        std::string out;
        for (QWidget *b : bs)
            out += b->property("class").toString().toStdString() == "pushbutton2" ? '2' : '5';
        return out;
    };
    // Two results are needed so that the focused row 1 exists.
    w_->search_result = Json::array({{{"name", "a"}}, {{"name", "b"}}});
    w_->Search_list_fill(2);
    w_->cur_page = page::kDeviceDiscover;
    w_->focus_index[page::kDeviceDiscover] = 1;
    w_->focus_sub[page::kDeviceDiscover] = 3;
    w_->Focus_refresh();
    // The casts give the entries one common type, so that auto deduces the initializer list of
    // QWidget pointers the lambda takes.
    const auto disc = {static_cast<QWidget *>(ui->Device_discover_edit_0), static_cast<QWidget *>(ui->Device_discover_edit_1),
                       static_cast<QWidget *>(ui->Device_discover_edit_2), static_cast<QWidget *>(ui->Device_discover_edit_3),
                       static_cast<QWidget *>(ui->Device_discover_edit_4)};
    // Choice 0 stands for the list, so choice 3 is the third button and the 2 appears at index 2.
    // The manage page below counts in the same way.
    EXPECT_EQ(classes(disc), "55255");
    EXPECT_EQ(ui->Device_Search_list->currentRow(), 1);
    w_->focus_sub[page::kDeviceDiscover] = 9;
    w_->Focus_refresh();
    EXPECT_EQ(classes(disc), "55255") << "a choice outside 0..5 keeps the classes";
    // With the focus on the list, choice 0, no button is marked.
    w_->focus_sub[page::kDeviceDiscover] = 0;
    w_->Focus_refresh();
    EXPECT_EQ(classes(disc), "55555");

    const Json cam = {{"cam_id", 1}, {"name", "A"}, {"protocol_type", 2}, {"onvif", {{"ip_addr", "1.1.1.1"}, {"name", ""}}}};
    // Three cameras give the table a row 2 for the focus below.
    answer(ok(Json::array({cam, cam, cam})));
    w_->Get_device_list(1);
    QTableWidget *t = ui->Device_maneger_list;
    const auto man = {static_cast<QWidget *>(ui->Device_maneger_edit_0), static_cast<QWidget *>(ui->Device_maneger_edit_1),
                      static_cast<QWidget *>(ui->Device_maneger_edit_2), static_cast<QWidget *>(ui->Device_maneger_edit_3),
                      static_cast<QWidget *>(ui->Device_maneger_edit_4)};
    // Sizes are expected in grid units. The page is 80 units wide, and its table starts 6 units
    // down, below the title.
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

    // Mode 1 picks a device from the list: the button frame goes away and the table grows by its 6
    // units less two pixels, from 36 to 42 units of height.
    w_->device_page_mode = 1;
    w_->focus_sub[page::kDeviceManage] = 1;
    w_->focus_index[page::kDeviceManage] = 0;
    w_->Focus_refresh();
    EXPECT_TRUE(ui->Device_maneger_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 42 * H - 2));
    EXPECT_EQ(classes(man), "55552") << "picking a device leaves the buttons alone";
    EXPECT_EQ(t->currentRow(), 0);

    w_->device_page_mode = 7;
    // The focus moves to row 1 while the current row is expected to stay 0, so an unknown mode
    // must return before it touches the table.
    w_->focus_index[page::kDeviceManage] = 1;
    w_->Focus_refresh();
    EXPECT_EQ(t->currentRow(), 0) << "an unknown mode changes nothing";

    // Back in mode 0 the choice is still 1 from the picking step, so now the first button is
    // marked, which mode 1 had left undone.
    w_->device_page_mode = 0;
    w_->Focus_refresh();
    EXPECT_FALSE(ui->Device_maneger_edit_frame->isHidden());
    EXPECT_EQ(classes(man), "25555");
    // The window outlives the test, so it is taken off the page it was put on.
    w_->cur_page = 0;
}

// ---- Adding found cameras and the camera settings page's confirm ---------

const char kOnvifDefaults[] = R"({"status":"00000","data":{"auth_mode":1,"username":"ou","password":"op"}})";
// Mode 0 takes the first entry of the default list and mode 1 the second; url_suffix itself is not
// used by either. Its odd value would show in a stream address if it were.
const char kRtspMode0[] = R"({"status":"00000","data":{"url_suffix":":554/x","url_suffix_mode":0,
  "url_suffix_default_list":[":554/sub/av",":554/live/av0","/2"],"rtsp_authorized":1,"rtsp_username":"ru","rtsp_password":"rp"}})";

// vidcore's defaults, the main address and the add's answer.
void answer_add(const std::string &rtsp, const std::string &add_reply, const char *onvif = kOnvifDefaults) {
    // The specific rows stand ahead of the catch-all, which answers whatever else the add path
    // asks. The main address supplies the network part that the template's addresses are expected
    // to start with.
    Devices_api()->set_rows({
        {"/ctrl_list", "getinfo", "device_list", "get_rtsp_default_set_info", rtsp},
        {"/ctrl_list", "getinfo", "device_list", "get_onvif_default_set_info", onvif},
        {"/ctrl_list", "setinfo", "device_list", "add_device", add_reply},
        {"/network", "", "get_main_ip", "", R"({"status":"00000","data":{"ip":"10.0.0.7"}})"},
        {"", "", "", "", R"({"rsp":"succeed","status":"00000"})"},
    });
}

// The log is never emptied here, so the count covers the earlier tests too. Callers take it before
// an action and compare the difference.
size_t adds() {
    size_t n = 0;
    for (const auto &r : Devices_api()->requests())
        n += r.opt == "add_device" ? 1 : 0;
    return n;
}

// The discovery page with the found cameras `found` of protocol page
// `kind` and rows `marks` marked.
void discovered(Widget &w, int kind, const Json &found, std::vector<int> marks) {
    // list_kind is the number of the settings page and not the protocol type, hence the conversion
    // for the fill: pages 6 and 7 belong to types 7 and 8, while page 2 is type 2 as well.
    w.list_kind = kind;
    w.search_result = found;
    // The fill comes before the marks because it unchecks every box.
    w.Search_list_fill(kb::found_protocol_code(kind));
    for (int r : marks)
        w.ui->Device_Search_list->item(r, 2)->setCheckState(Qt::Checked);
    w.cur_page = page::kDeviceDiscover;
    // Choice 1 is the Add button. The helper starts each case there, with row 0 focused and no
    // record open for editing.
    w.focus_sub[page::kDeviceDiscover] = 1;
    w.focus_index[page::kDeviceDiscover] = 0;
    w.list_mode = 0;
}

// One character per row, x for marked, so ".x." means that only the second of three rows is
// marked. A row without an item in the box column counts as unmarked.
std::string marks(Widget &w) {
    std::string out;
    QTableWidget *t = w.ui->Device_Search_list;
    for (int r = 0; r < t->rowCount(); ++r)
        out += t->item(r, 2) && t->item(r, 2)->checkState() == Qt::Checked ? 'x' : '.';
    return out;
}

// The entry has no dev_list_cam_id, which makes it a new camera; a test adds that key to turn it
// into one already controlled.
Json onvif_found(int index, const char *ip) {
    return {{"url", std::string("http://") + ip + "/onvif/device_service"},
            {"ip_addr", ip},
            {"port", 80},
            {"name", "IPC"},
            {"hardware", "h"},
            {"rtsp_url", std::string("rtsp://") + ip + "/s"},
            {"index", index}};
}

// The port is a string in the found entry. It is left out when null is passed, so a test can tell
// a camera that reports its RTSP port from one that does not.
Json sony_found(int index, const char *ip, const char *rtsp_port = nullptr) {
    Json e = {{"url", ip}, {"ip_addr", ip}, {"gateway", "10.0.0.1"}, {"mac", "m"}, {"mask", "255.255.255.0"},
              {"model", "SRG"}, {"name", "Sony"}, {"softversion", "1"}, {"index", index}};
    if (rtsp_port)
        e["rtsp_port"] = rtsp_port;
    return e;
}

// One new camera marked opens the camera settings page with its record;
// two or more add their new cameras at once; nothing new sends nothing.
TEST_F(Devices, FoundCamerasOpenedOrAddedAtOnce) {
    Widget &w = *w_;
    w.lang["Other"]["add succeed"] = "added!";
    answer_add(kRtspMode0, R"({"status":"00000","data":[{"index":1,"status":"00000","cam_id":5}]})");
    // Row 1 is the controlled camera, between two new ones in rows 0 and 2.
    Json known = onvif_found(2, "10.0.0.12");
    known["dev_list_cam_id"] = 3;
    const Json found = Json::array({onvif_found(1, "10.0.0.11"), known, onvif_found(3, "10.0.0.13")});

    // One new row marked (the focus elsewhere): page 8 for that row.
    discovered(w, 2, found, {2});
    // The focus is put on the controlled camera while row 2 is marked. The checks below expect the
    // record of row 2 and the focus moved there, so marks win over the focus.
    w.focus_index[page::kDeviceDiscover] = 1;
    size_t before = adds();
    w.Device_add_from_search();
    EXPECT_EQ(adds(), before) << "a single camera is added from page 8";
    EXPECT_EQ(w.cur_page, page::kCameraSet);
    // Mode 1 tells the settings page that its record comes from a search; mode 0 is a camera typed
    // in and mode 2 an existing one.
    EXPECT_EQ(w.list_mode, 1);
    EXPECT_EQ(w.focus_index[page::kDeviceDiscover], 2);
    EXPECT_EQ(marks(w), "...");
    // The record merges three sources: the language's template, the found entry, and vidcore's
    // defaults for the ONVIF and RTSP logins. The checks below take at least one key from each.
    const Json &d = w.edit_device;
    EXPECT_EQ(d["protocol_type"], 2);
    EXPECT_EQ(d["index"], 3);
    EXPECT_EQ(d["name"], "Camera") << "the template's name, the found one only inside the protocol";
    EXPECT_EQ(d["onvif"]["ip_addr"], "10.0.0.13");
    EXPECT_EQ(d["onvif"]["url"], "http://10.0.0.13/onvif/device_service");
    EXPECT_EQ(d["onvif"]["rtsp_url"], "rtsp://10.0.0.13/s");
    EXPECT_EQ(d["onvif"]["name"], "IPC");
    EXPECT_EQ(d["onvif"]["username"], "ou");
    EXPECT_EQ(d["onvif"]["auth_mode"], 1);
    EXPECT_EQ(d["onvif"]["rtsp_username"], "ru");
    EXPECT_EQ(d["onvif"]["rtsp_authorized"], 1);
    EXPECT_EQ(d["visca_over_ip"]["ip_addr"], "10.0.0") << "the template with the main address's network";

    // Two rows marked, one already controlled: one record, then its row
    // shows its number and "add succeed" follows.
    discovered(w, 2, found, {0, 1});
    // Two marks choose the direct way of adding even though only one of the cameras is new. The
    // controlled one is dropped from the request, so the data holds a single record.
    before = adds();
    w.Device_add_from_search();
    ASSERT_EQ(adds(), before + 1);
    const Json sent = api_->requests().back().json()["data"];
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0]["name"], "Camera");
    EXPECT_EQ(sent[0]["add_type"], 0);
    // The number sent is 1, but the row later shows the 5 from vidcore's answer. Vidcore assigns
    // the number, and the answer is matched to the row by the index 1.
    EXPECT_EQ(sent[0]["cam_id"], 1);
    EXPECT_EQ(sent[0]["protocol_type"], 2);
    EXPECT_EQ(sent[0]["index"], 1);
    EXPECT_EQ(sent[0]["onvif"]["ip_addr"], "10.0.0.11");
    EXPECT_EQ(sent[0]["onvif"]["password"], "op");
    EXPECT_EQ(sent[0]["onvif"]["rtsp_password"], "rp");
    // The found entry is updated along with the cell, so a second add of the same row finds the
    // camera already controlled.
    EXPECT_EQ(w.search_result[0]["dev_list_cam_id"], 5);
    EXPECT_EQ(cell(w.ui->Device_Search_list, 0, 9), "Cam5");
    // The hint covers the discovery page and closing it returns there. That is checked because the
    // user continues in the same list.
    EXPECT_EQ(w.cur_page, page::kHint);
    EXPECT_EQ(w.hint_id, 24);
    EXPECT_EQ(w.ui->Hint->text(), "added!");
    EXPECT_EQ(marks(w), "...");
    w.Hint_close();
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover);

    // Two marked, none of them new; two marked on a page of no search: no
    // request, no success; the marks cleared all the same.
    Json known2 = known;
    // A second controlled camera with its own index, so that two marks can be set without one
    // being new.
    known2["index"] = 4;
    for (int kind : {2, 3}) {
        SCOPED_TRACE(kind);
        // Page 2 marks the two controlled cameras. Page 3 marks one controlled and one new camera,
        // so there it is the missing search protocol that stops the request and not a lack of new
        // cameras.
        discovered(w, kind, Json::array({known, known2, onvif_found(5, "10.0.0.15")}), kind == 2 ? std::vector<int>{0, 1} : std::vector<int>{1, 2});
        before = adds();
        w.Device_add_from_search2();
        EXPECT_EQ(adds(), before);
        EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
        EXPECT_EQ(marks(w), "...");
    }

    // vidcore refuses every one: the row keeps its "-", no success shown;
    // no answer at all: the same.
    for (const char *reply : {R"({"status":"230001","data":[{"index":5,"status":"230001"}]})", ""}) {
        SCOPED_TRACE(reply);
        // The same defaults, but an add that brings no camera number: once refused per record,
        // once with no reply text at all.
        answer_add(kRtspMode0, reply);
        discovered(w, 2, Json::array({onvif_found(5, "10.0.0.15"), onvif_found(6, "10.0.0.16")}), {0, 1});
        before = adds();
        w.Device_add_from_search();
        // The request did go out in both cases; only the outcome differs from a success. The marks
        // are cleared here too, so the user has to mark the rows again to retry.
        EXPECT_EQ(adds(), before + 1);
        EXPECT_EQ(cell(w.ui->Device_Search_list, 0, 9), "-");
        EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
        EXPECT_EQ(marks(w), "..");
    }

    // Nothing marked: the focused row decides (already controlled: nothing).
    discovered(w, 2, found, {});
    // With no marks the focused row counts as the choice. Row 1 is controlled, so nothing opens;
    // row 0 is new and opens the settings page like a single mark does.
    w.focus_index[page::kDeviceDiscover] = 1;
    w.Device_add_from_search();
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
    w.focus_index[page::kDeviceDiscover] = 0;
    w.Device_add_from_search();
    EXPECT_EQ(w.cur_page, page::kCameraSet);
    EXPECT_EQ(w.list_mode, 1);
    w.cur_page = 0;
}

// The marks: the list toggles its focused row on confirm alone, Check All
// marks every row or clears them all, and only knob 4 marks an empty list.
TEST_F(Devices, MarksAndCheckAll) {
    Widget &w = *w_;
    answer_add(kRtspMode0, "{}");
    discovered(w, 2, Json::array({onvif_found(1, "a"), onvif_found(2, "b"), onvif_found(3, "c")}), {});
    // A reference into the window's own array, so each assignment to sub moves the focus at once.
    int &sub = w.focus_sub[page::kDeviceDiscover];
    // On the list, choice 0, the two handlers differ: confirm toggles the focused row and knob 4
    // does nothing.
    sub = 0;
    w.focus_index[page::kDeviceDiscover] = 1;
    w.Device_add_from_search2();
    EXPECT_EQ(marks(w), "...") << "knob 4 on the list does nothing";
    w.Device_add_from_search();
    EXPECT_EQ(marks(w), ".x.");
    // Choice 2 is Check All. A partly marked list, ".x." here, becomes fully marked, and a fully
    // marked one is cleared. Either handler does this on a list with cameras.
    sub = 2;
    w.Device_add_from_search();
    EXPECT_EQ(marks(w), "xxx");
    w.Device_add_from_search2();
    EXPECT_EQ(marks(w), "...");
    sub = 0;
    // Two confirms on the same row cancel each other out.
    w.Device_add_from_search();
    w.Device_add_from_search();
    EXPECT_EQ(marks(w), "...");
    // For these choices neither handler may change a mark or leave the page, and 9 lies outside
    // the button row.
    for (int other : {4, 5, 9}) {
        sub = other;
        w.Device_add_from_search();
        w.Device_add_from_search2();
        EXPECT_EQ(marks(w), "...") << other;
        EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
    }

    // An empty list ("No Devices"): confirm leaves it, knob 4 marks it.
    w.search_result = Json::array();
    // The fill makes the single row with the text, so there is a row to mark although no camera
    // stands behind it.
    w.Search_list_fill(2);
    sub = 2;
    w.Device_add_from_search();
    EXPECT_EQ(marks(w), ".");
    w.Device_add_from_search2();
    EXPECT_EQ(marks(w), "x");
    // The row of the text is still marked, yet the add finds no entry in search_result for it and
    // stays on the page.
    sub = 1;
    w.Device_add_from_search();
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover) << "nothing to add";
    w.cur_page = 0;
}

// The records' RTSP login and Sony VISCA stream address from vidcore's
// defaults and the reported RTSP port; the fallback login when the
// defaults cannot be read.
TEST_F(Devices, RecordsFromTheDefaults) {
    Widget &w = *w_;
    // The variants differ in where the path comes from. Mode 3 uses url_suffix itself, once
    // without a port and once starting with one; one reply has no mode, and the last lacks the
    // password, the authorization and the suffix.
    const std::string mode3_main = R"({"status":"00000","data":{"url_suffix":"/main/av","url_suffix_mode":3,
      "rtsp_authorized":1,"rtsp_username":"ru","rtsp_password":"rp"}})";
    const std::string mode3_live = R"({"status":"00000","data":{"url_suffix":":554/live","url_suffix_mode":3,
      "rtsp_authorized":1,"rtsp_username":"ru","rtsp_password":"rp"}})";
    const std::string mode1 = R"({"status":"00000","data":{"url_suffix":"x","url_suffix_mode":1,
      "url_suffix_default_list":[":554/sub/av",":554/live/av0","/2"],"rtsp_authorized":0,"rtsp_username":"ru","rtsp_password":"rp"}})";
    const std::string no_mode = R"({"status":"00000","data":{"url_suffix":"x","rtsp_authorized":0,"rtsp_username":"ru","rtsp_password":"rp"}})";
    const std::string partial = R"({"status":"00000","data":{"url_suffix_mode":3,"rtsp_username":"ru"}})";
    // The stream address is the camera's address plus a suffix, and a reported port takes the
    // place of the suffix's own. So ":554/sub/av" with port 8554 gives ":8554/sub/av", and
    // "/main/av" gives ":8554/main/av". A mode 3 suffix that starts with a port gives way to the
    // default path once a port is reported. Without a mode no suffix is added.
    struct Case {
        std::string rtsp;
        const char *port;
        const char *stream, *user, *password;
        int authorized;
    } cases[] = {
        {kRtspMode0, nullptr, "rtsp://10.0.0.6:554/sub/av", "ru", "rp", 1},
        {kRtspMode0, "8554", "rtsp://10.0.0.6:8554/sub/av", "ru", "rp", 1},
        {mode3_main, "8554", "rtsp://10.0.0.6:8554/main/av", "ru", "rp", 1},
        {mode3_live, "8554", "rtsp://10.0.0.6:8554/sub/av", "ru", "rp", 1},
        {mode3_live, nullptr, "rtsp://10.0.0.6:554/live", "ru", "rp", 1},
        {mode1, nullptr, "rtsp://10.0.0.6:554/live/av0", "ru", "rp", 0},
        {no_mode, nullptr, "rtsp://10.0.0.6", "ru", "rp", 0},
        {partial, "8554", "rtsp://10.0.0.6:8554/sub/av", "kbuser", "kb-secret", 0},
        {"", nullptr, "rtsp://10.0.0.6:554/sub/av", "kbuser", "kb-secret", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtsp + " port " + (c.port ? c.port : "none"));
        // The add's own answer does not matter here, as the records are only built and not sent.
        answer_add(c.rtsp, "{}");
        const Json rec = kb::found_record(w, sony_found(4, "10.0.0.6", c.port), 8);
        EXPECT_EQ(rec["protocol_type"], 8);
        EXPECT_EQ(rec["index"], 4);
        EXPECT_EQ(rec["visca"]["stream_addr"], c.stream);
        EXPECT_EQ(rec["visca"]["rtsp_username"], c.user);
        EXPECT_EQ(rec["visca"]["rtsp_password"], c.password);
        // The user, the password and the authorization are taken together. A reply that lacks some
        // of them gives the whole fallback login with authorization 0, although it did name a
        // user.
        EXPECT_EQ(rec["visca"]["rtsp_authorized"], c.authorized);
        EXPECT_EQ(rec["visca"].contains("rtsp_port"), c.port != nullptr);
        // The camera settings record of the same camera.
        w.list_mode = 1;
        // Settings page 7 is the Sony page, the counterpart of protocol type 8.
        w.list_kind = 7;
        // The record for vidcore keeps its data under visca, while the settings page edits it
        // under sony_visca. The fill moves it over, and a later save has to move it back.
        w.Device_json_fill(rec);
        EXPECT_EQ(w.edit_device["protocol_type"], 8);
        EXPECT_EQ(w.edit_device["sony_visca"]["stream_addr"], c.stream);
        EXPECT_EQ(w.edit_device["sony_visca"]["rtsp_password"], c.password);
        EXPECT_EQ(w.edit_device["sony_visca"]["model"], "SRG");
        EXPECT_EQ(w.edit_device["index"], 4);
    }

    // Several found cameras with the fallback login: sent as they are, the
    // password never in the log.
    ui::fail_on_message("kb-secret");
    // The defaults from the loop's last case still apply, so both cameras are added with the
    // fallback login.
    discovered(w, 7, Json::array({sony_found(1, "10.0.0.1"), sony_found(2, "10.0.0.2")}), {0, 1});
    const size_t before = adds();
    w.Device_add_from_search();
    ASSERT_EQ(adds(), before + 1);
    EXPECT_EQ(api_->requests().back().json()["data"][1]["visca"]["rtsp_password"], "kb-secret");
    // The watch on messages is process-wide, so it ends here and cannot fail a later test.
    ui::clear_failing_messages();
    w.cur_page = 0;

    // A found camera without its keys keeps only what it has.
    answer_add("", "{}", "");
    Json bare = sony_found(4, "10.0.0.6");
    // Without its index the entry is not copied as a whole: the expected record keeps the address
    // and gets the login, while the name, the model and the rest stay out.
    bare.erase("index");
    Json rec = kb::found_record(w, bare, 8);
    EXPECT_FALSE(rec.contains("index"));
    EXPECT_EQ(rec["visca"], (Json{{"ip_addr", "10.0.0.6"}, {"rtsp_authorized", 0}, {"rtsp_username", "kbuser"}, {"rtsp_password", "kb-secret"}}));
    // An ONVIF entry that lacks its url, port and name is treated more strictly. Even the address
    // and the index it does have are left out, and only the RTSP login remains.
    rec = kb::found_record(w, {{"ip_addr", "1.2.3.4"}, {"index", 2}}, 2);
    EXPECT_FALSE(rec.contains("index"));
    EXPECT_EQ(rec["onvif"], (Json{{"rtsp_authorized", 0}, {"rtsp_username", "kbuser"}, {"rtsp_password", "kb-secret"}}))
        << "the ONVIF login left out without defaults";
    Json with_login = onvif_found(7, "1.2.3.4");
    // Vidcore has no ONVIF defaults in this step, so a login that comes with the entry itself is
    // what ends up in the record.
    with_login.update({{"auth_mode", 2}, {"username", "cu"}, {"password", "cp"}});
    rec = kb::found_record(w, with_login, 2);
    EXPECT_EQ(rec["onvif"]["username"], "cu");
    EXPECT_EQ(rec["index"], 7);

    // NDI: the whole entry, the control address cut at the colon.
    const Json src = {{"name", "SRC"}, {"ip_addr", "10.1.2.3:5961"}, {"url", "10.1.2.3:5961"}, {"index", 3}};
    rec = kb::found_record(w, src, 7);
    EXPECT_EQ(rec["ndi"], src);
    EXPECT_EQ(rec["index"], 3);
    // An NDI entry without its address and index yields a record with no ndi part, so readers have
    // to test for the key.
    EXPECT_FALSE(kb::found_record(w, {{"name", "x"}}, 7).contains("ndi"));
    // With or without a port behind the address the control address comes out the same. Only the
    // text before the colon is used, and the control port is the fixed 1259.
    for (const char *ip : {"10.1.2.3:5961", "10.1.2.3"}) {
        Json one = rec;
        one["ndi"]["ip_addr"] = ip;
        w.list_mode = 1;
        w.list_kind = 6;
        w.Device_json_fill(one);
        EXPECT_EQ(w.edit_device["protocol_type"], 7);
        EXPECT_EQ(w.edit_device["ndi"]["visca"], (Json{{"ip_addr", "10.1.2.3"}, {"transport_protocol", 1}, {"port", 1259},
                                                       {"baudrate_id", 2}, {"device_addr", 1}, {"speed_mode", 1},
                                                       {"tilt_speed", 23}, {"pan_speed", 24}}))
            << ip;
    }
    // Outside the discovery's mode nothing is filled.
    w.edit_device = {{"kept", 1}};
    // Mode 0 is a camera typed in by hand, whose record must not be overwritten by a found one;
    // the key put in above is expected to stay alone.
    w.list_mode = 0;
    w.Device_json_fill(rec);
    EXPECT_EQ(w.edit_device, (Json{{"kept", 1}}));
}

// The add key: a camera typed in from the views and the device list, the
// marked found cameras on the discovery page, the save on page 8.
TEST_F(Devices, AddKeyPerPage) {
    Widget &w = *w_;
    // The answer numbers two cameras by their index, 1 becoming 8 and 2 becoming 9, for the add on
    // the discovery page further down.
    answer_add(kRtspMode0, R"({"status":"00000","data":[{"index":1,"status":"00000","cam_id":8},{"index":2,"status":"00000","cam_id":9}]})");
    for (int p : {page::kChannel1, page::kChannel4, page::kDeviceManage}) {
        SCOPED_TRACE(p);
        w.cur_page = p;
        // All three fields start off their expected values, so the checks after the key prove that
        // it resets them and does not just find them at 0.
        w.list_mode = 2;
        w.add_from_device_page = 1;
        w.conbination_pending = 1;
        w.Add_key_event();
        EXPECT_EQ(w.cur_page, page::kCameraSet);
        EXPECT_EQ(w.list_mode, 0);
        EXPECT_EQ(w.add_from_device_page, 0);
        EXPECT_EQ(w.conbination_pending, 0);
    }
    // Page 5: an empty list changes nothing; two marked add both.
    w.cur_page = page::kDeviceDiscover;
    w.search_result = Json::array();
    // Taken before the empty list is tried, so the single request counted later also shows that
    // the empty list sent none.
    const size_t before = adds();
    w.Add_key_event();
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
    discovered(w, 7, Json::array({sony_found(1, "10.0.0.1"), sony_found(2, "10.0.0.2")}), {0, 1});
    w.Add_key_event();
    ASSERT_EQ(adds(), before + 1);
    EXPECT_EQ(api_->requests().back().json()["data"].size(), 2u);
    // The second row has index 2 and so gets number 9. For Sony cameras the number stands in
    // column 7.
    EXPECT_EQ(cell(w.ui->Device_Search_list, 1, 7), "Cam9");
    EXPECT_EQ(w.cur_page, page::kHint);
    w.Hint_close();
    // Another page: nothing.
    w.cur_page = page::kSystem;
    // On a page without an add function neither the page nor the number of add requests changes.
    w.Add_key_event();
    EXPECT_EQ(w.cur_page, page::kSystem);
    EXPECT_EQ(adds(), before + 1);
    w.cur_page = 0;
}

// Page 8's confirm: the open choice stored, the focused row's choice or
// text input opened, the save, and the buttons of an existing camera.
TEST_F(Devices, CameraSetConfirm) {
    Widget &w = *w_;
    answer_add(kRtspMode0, R"({"status":"00000","data":[{"status":"00000","cam_id":3}]})");
    // A copy, so each case can start from the same untouched record. SetUp has restored the full
    // template, on whose keys the paths below depend.
    const Json tmpl = w.lang["Camera Info default"];
    ASSERT_TRUE(tmpl.is_object());
    // Puts the window into a given state without drawing the page. The mode is 0 for a typed-in
    // camera, 1 for a found one and 2 for an existing one; the kind is the settings page of a
    // protocol and the row is the focused one. Popups are not reset, so each case has to close the
    // one it opens.
    auto open_page = [&](int mode, int kind, int row) {
        w.edit_device = tmpl;
        w.list_mode = mode;
        w.list_kind = kind;
        w.cur_page = page::kCameraSet;
        w.focus_index[page::kCameraSet] = row;
        w.focus_sub[page::kCameraSet] = 0;
    };
    // The choices: each stores its cursor, closes, and does nothing else.
    struct ChoiceCase {
        // The two member pointers name a popup's open flag and its cursor, so one loop can drive
        // every popup. The stored value is often not the cursor itself.
        int kind;
        int Widget::*open;
        int Widget::*cursor;
        int value;
        const char *path; // JSON pointer of the stored value; null: nothing stored
        Json want;
    } choices[] = {
        {0, &Widget::protocol_popup, &Widget::protocol_choice, 1, "/visca_over_ip/port", 5230},
        {1, &Widget::protocol_popup, &Widget::protocol_choice, 0, "/visca_over_ip/port", 1259},
        {0, &Widget::protocol_popup, &Widget::protocol_choice, 4, "/protocol_type", 4},
        {0, &Widget::cam_index_popup, &Widget::cam_index_choice, 0, "/cam_id", 0},
        {3, &Widget::device_addr_popup, &Widget::device_addr_choice, 0, "/visca/device_addr", 1},
        {6, &Widget::device_addr_popup, &Widget::device_addr_choice, 3, nullptr, nullptr},
        {4, &Widget::baud_rate_popup, &Widget::baud_rate_choice, 3, "/pelco_d/baudrate_id", 3},
        {2, &Widget::cam_auth_popup, &Widget::cam_auth_choice, 2, "/onvif/auth_mode", 2},
        {6, &Widget::ndi_ctrl_popup, &Widget::ndi_ctrl_choice, 2, "/ndi/ctrl_protocol_type", 1},
        {6, &Widget::ndi_ctrl_popup, &Widget::ndi_ctrl_choice, 9, "/ndi/ctrl_protocol_type", 7},
        {6, &Widget::video_stream_popup, &Widget::video_stream_choice, 1, "/ndi/bandwidth_type", 1},
    };
    // Cursor 0 of the device address stores 1, as addresses count from 1, while cursor 3 of the
    // baud rate stores 3. The NDI control choices 2 and 9 store the protocol types 1 and 7. On the
    // NDI page the device address popup closes without storing anything.
    for (const ChoiceCase &c : choices) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + (c.path ? c.path : "-"));
        open_page(0, c.kind, 0);
        w.*c.open = 1;
        w.*c.cursor = c.value;
        // Taken after the popup fields are set, so for a case without a path it proves that
        // confirming changed no key of the record.
        const Json was = w.edit_device;
        w.Select_Camera_set();
        EXPECT_EQ(w.*c.open, 0);
        EXPECT_EQ(w.cur_page, page::kCameraSet);
        if (c.path)
            EXPECT_EQ(w.edit_device[Json::json_pointer(c.path)], c.want);
        else
            EXPECT_EQ(w.edit_device, was);
    }
    // Pages 0 and 1 are both protocol type 1, VISCA over UDP and over TCP. Choosing the second
    // therefore changes the page number while the type stays 1, and the cursor goes back to the
    // top.
    open_page(0, 0, 0);
    w.protocol_popup = 1;
    w.protocol_choice = 1;
    w.Select_Camera_set();
    EXPECT_EQ(w.list_kind, 1);
    EXPECT_EQ(w.edit_device["protocol_type"], 1);
    EXPECT_EQ(w.protocol_choice, 0);
    open_page(0, 6, 0);
    w.ndi_ctrl_popup = 1;
    w.ndi_ctrl_choice = 2;
    w.Select_Camera_set();
    // Two control choices share protocol type 1, so the transport is stored as well;
    // Protocol_page_index reads it to find the control page.
    EXPECT_EQ(w.edit_device["visca"]["transport_protocol"], 1);
    EXPECT_EQ(w.Protocol_page_index(), 0) << "control page 0 for VISCA over IP on UDP";
    // The popup's cursor is an index into this list, and the token it points at is stored, not the
    // index.
    w.onvif_profiles = Json::array({"p0", "p1"});
    open_page(2, 2, 0);
    w.profile_popup = 1;
    w.profile_choice = 1;
    w.Select_Camera_set();
    EXPECT_EQ(w.edit_device["onvif"]["selectedProfileToken"], "p1");

    // The rows: a choice opens at 0, a text row opens the text input, an
    // on/off row is left to the right push.
    open_page(0, 0, 2);
    // A leftover cursor from an earlier use, which opening the popup has to reset to 0.
    w.cam_index_choice = 7;
    w.Select_Camera_set();
    EXPECT_EQ(w.cam_index_popup, 1);
    EXPECT_EQ(w.cam_index_choice, 0);
    EXPECT_FALSE(w.ui->Cam_frame->isHidden());
    // The second confirm finds the popup open, stores its choice and closes it. The same key opens
    // and closes, so the popup has to be tested before the row.
    w.Select_Camera_set();
    EXPECT_EQ(w.cam_index_popup, 0);
    EXPECT_TRUE(w.ui->Cam_frame->isHidden());
    // Row 6 is an on/off row. Confirm must leave the record equal to the template, or the value
    // would change by two different keys.
    open_page(0, 0, 6);
    w.Select_Camera_set();
    EXPECT_EQ(w.edit_device, tmpl) << "the RTSP on/off row on confirm";
    open_page(2, 7, 1);
    // The text input remembers the row it was opened for in edit_row, and input_target tells it
    // that the settings page asked.
    w.Select_Camera_set();
    EXPECT_EQ(w.cur_page, page::kTextInput);
    EXPECT_EQ(w.input_target, 2);
    EXPECT_EQ(w.edit_row, 1);

    // The NDI speed mode row: 0 and 1 flip, 2 stays, none stays none.
    for (Json mode : {Json(0), Json(2), Json()}) {
        SCOPED_TRACE(mode.dump());
        open_page(1, 6, 6);
        w.edit_device["ndi"]["ctrl_protocol_type"] = 3; // serial VISCA: row 6 its speed mode
        // An absent key must stay absent: reading it with the index operator would create it, so
        // the check below uses contains.
        if (mode.is_null())
            w.edit_device["ndi"]["visca"].erase("speed_mode");
        else
            w.edit_device["ndi"]["visca"]["speed_mode"] = mode;
        w.Select_Camera_set();
        const Json &got = w.edit_device["ndi"]["visca"];
        if (mode.is_null())
            EXPECT_FALSE(got.contains("speed_mode"));
        else
            EXPECT_EQ(got["speed_mode"], mode == 0 ? 1 : 2);
    }

    // Save: a found NDI camera steered over serial VISCA saves on row 7; a
    // camera typed in on page 1 saves its transport 0.
    size_t before = adds();
    // The number of rows depends on the control protocol, and with it the row of the save button.
    // It is 7 for an NDI camera steered over serial VISCA.
    open_page(1, 6, 7);
    w.edit_device["ndi"]["ctrl_protocol_type"] = 3;
    w.edit_device["ndi"]["visca"]["speed_mode"] = 0;
    w.edit_device["protocol_type"] = 7;
    w.Select_Camera_set();
    ASSERT_EQ(adds(), before + 1);
    EXPECT_EQ(api_->requests().back().json()["data"][0]["protocol_type"], 7);
    // On the TCP page the save button is row 10. The template alone does not say which transport
    // is meant, so the save takes it from the page.
    open_page(0, 1, 10);
    w.Select_Camera_set();
    ASSERT_EQ(adds(), before + 2);
    EXPECT_EQ(api_->requests().back().json()["data"][0]["visca"]["transport_protocol"], 0);
    // Page 3 has no search, so a found camera cannot belong there and confirm sends nothing.
    open_page(1, 3, 0);
    w.Select_Camera_set();
    EXPECT_EQ(w.cur_page, page::kCameraSet) << "a found camera on a page of no search";
    EXPECT_EQ(adds(), before + 2);
    w.list_mode = 5;
    // An open popup in an unknown mode stays open, which shows that the mode is tested before
    // anything else. The test then closes it by hand, as the window is shared.
    w.cam_index_popup = 1;
    w.Select_Camera_set();
    EXPECT_EQ(w.cam_index_popup, 1) << "another mode does nothing";
    w.cam_index_popup = 0;
}

// The buttons of an existing camera: modify through the worker, control
// through the worker's job, delete at once.
TEST_F(Devices, ExistingCameraButtons) {
    Widget &w = *w_;
    // The record is in the settings page's form, with its data under sony_visca. Vidcore is
    // expected to get the same data under visca.
    const Json cam = {{"cam_id", 12}, {"name", "Door"}, {"protocol_type", 8},
                      {"sony_visca", {{"ip_addr", "10.0.0.6"}, {"stream_addr", "rtsp://10.0.0.6:554/sub/av"}, {"rtsp_password", "pw"},
                                      {"speed_mode", 0}}}};
    // The list reply is used after a delete, when the device page is read again; all other calls
    // get a bare success.
    api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list", ok(Json::array({cam})).dump()},
                    {"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}});
    // The button goes into focus_sub: 0 modify, 1 control, 2 delete. With direct set to 1 the page
    // counts as opened from a view, and last_channel_page is the view to go back to.
    auto open_page = [&](int button, int direct) {
        w.edit_device = cam;
        w.list_mode = 2;
        w.list_kind = 7;
        w.device_edit_direct = direct;
        w.cur_page = page::kCameraSet;
        w.focus_index[page::kCameraSet] = 7;
        w.focus_sub[page::kCameraSet] = button;
        w.last_channel_page = page::kChannel4;
        w.menu_key_lit = 0;
    };

    // Modify: the record as vidcore takes it, from the worker; the page stays.
    int from = int(api_->requests().size());
    open_page(0, 0);
    w.wait_shown = 0;
    // The call returns before the request is answered. The raised wait indicator is checked right
    // away, and the request is then awaited from the position stored in from, so an older one
    // cannot match.
    w.Select_Camera_set();
    EXPECT_EQ(w.wait_shown, 1);
    EXPECT_EQ(w.cur_page, page::kCameraSet);
    auto got = api_->wait_for("/ctrl_list", "modify_device", 20000, from);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->json()["data"], (Json{{"cam_id", 12}, {"name", "Door"}, {"protocol_type", 8}, {"visca", cam["sony_visca"]}}));
    // The worker's result is handled in the window's event loop, so events have to be run until
    // the indicator is down. Otherwise a late reply could hide the indicator of the next step.
    ASSERT_TRUE(pump_until([&] { return w.wait_shown == 0; }));

    // Control: the worker's job sends set_ctrl_cam; the page goes to the view.
    from = int(api_->requests().size());
    open_page(1, 0);
    w.menu_key_lit = 1;
    w.Select_Camera_set();
    EXPECT_EQ(w.cur_page, page::kDevicesSet);
    // The row focus of the settings page is cleared on leaving, so the next camera opens at its
    // first row.
    EXPECT_EQ(w.focus_index[page::kCameraSet], 0);
    got = api_->wait_for("/ctrl_list", "set_ctrl_cam", 20000, from);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->json()["data"], (Json{{"cam_id", 12}}));
    ASSERT_TRUE(pump_until([&] { return w.wait_shown == 0; }));
    // The menu key is lit as before and only direct differs, so it is this flag that leads back to
    // the view.
    open_page(1, 1);
    w.menu_key_lit = 1;
    w.Select_Camera_set();
    EXPECT_EQ(w.cur_page, page::kChannel4) << "opened from a view: back to it";
    ASSERT_TRUE(pump_until([&] { return w.wait_shown == 0; }));

    // Delete: from the device list back to it read again; from a view back
    // to the view without reading it.
    auto device_calls = [&](int since) {
        // Collects the device-list calls since a given request, in order. The data of a delete is
        // appended to its name, so one comparison checks the sequence and the deleted camera
        // together.
        std::vector<std::string> out;
        for (const auto &r : api_->requests())
            if (r.seq >= since && r.group == "device_list")
                out.push_back(r.opt + (r.opt == "del_device" ? r.json()["data"].dump() : ""));
        return out;
    };
    from = int(api_->requests().size());
    open_page(2, 0);
    // A mode other than 0, so the check below proves that the return to the list resets it.
    w.device_page_mode = 4;
    w.Select_Camera_set();
    EXPECT_EQ(device_calls(from), (std::vector<std::string>{R"(del_device[{"cam_id":12}])", "get_device_list"}));
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_page_mode, 0);
    // The fake still lists the camera, so the count of 1 comes from the list read after the
    // delete.
    EXPECT_EQ(w.device_count, 1);
    from = int(api_->requests().size());
    open_page(2, 1);
    w.Select_Camera_set();
    // A view needs no device table, so the delete is the single call.
    EXPECT_EQ(device_calls(from), (std::vector<std::string>{R"(del_device[{"cam_id":12}])"}));
    EXPECT_EQ(w.cur_page, page::kChannel4);
    // A button outside 0..2 does nothing.
    from = int(api_->requests().size());
    // The wanted outcome is no call and no change of page.
    open_page(3, 0);
    w.Select_Camera_set();
    EXPECT_TRUE(device_calls(from).empty());
    EXPECT_EQ(w.cur_page, page::kCameraSet);
    w.cur_page = 0;
}

// The group page's rows from the new group's draft or the existing group.
TEST_F(Devices, GroupDeviceRows) {
    Ui_Widget *ui = w_->ui;
    w_->lang["Other"]["Auto"] = "auto";
    // Slot k of a group. Type 0 is an empty slot, with camera 0 and no name; any other type gets
    // camera 10 + k, so slot 2 shows up as Cam12.
    auto slot = [](int k, int t, Json extra = Json::object()) {
        Json e = {{"group_dev_id", k}, {"protocol_type", t}, {"cam_id", t == 0 ? 0 : 10 + k}, {"name", t == 0 ? "" : "Lobby"}};
        e.update(extra);
        return e;
    };
    auto empty4 = [&] { return Json::array({slot(1, 0), slot(2, 0), slot(3, 0), slot(4, 0)}); };
    // The page's row 0 is the group's number and row 1 its name, so slots 1 to 4 stand in the
    // widgets numbered 2 to 5.
    QPushButton *edits[4] = {ui->cam_edit_2, ui->cam_edit_3, ui->cam_edit_4, ui->cam_edit_5};

    // A new group just reset, by day and at night.
    w_->group_edit_mode = 0;
    w_->new_group = {{"group_id", 0}, {"name", "G1"}, {"dev_list", empty4()}};
    // The theme decides which add icon the empty slots get, so the page is refreshed once per
    // theme.
    for (int theme : {0, 1}) {
        w_->theme = theme;
        w_->Group_dev_list_refresh();
        EXPECT_EQ(ui->cam_procotol_0->text(), "auto");
        EXPECT_FALSE(ui->cam_in_0->isHidden());
        // The values end a grid column before the enter icon.
        EXPECT_EQ(ui->cam_procotol_0->indent(), w_->unit_w);
        EXPECT_EQ(ui->cam_procotol_1->indent(), w_->unit_w);
        // Icons have no comparison by content, so both are drawn at 16 pixels and the images
        // compared.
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
    // The list names slot 2 before slot 1, so the checks below prove that a row is chosen by
    // group_dev_id and not by position.
    w_->group_edit_mode = 1;
    w_->group_info = {{"group_id", 3}, {"name", "Stage"}, {"dev_list", list}};
    w_->Group_dev_list_refresh();
    EXPECT_EQ(ui->cam_procotol_0->text(), "3");
    // The number of an existing group is fixed, so the enter icon beside it is hidden, where the
    // new group shows it.
    EXPECT_TRUE(ui->cam_in_0->isHidden());
    EXPECT_EQ(ui->cam_procotol_1->text(), "Stage");
    EXPECT_EQ(ui->cam_name_3->text(), "Lobby-cam");
    EXPECT_EQ(ui->cam_num_3->text(), "Cam12");
    EXPECT_EQ(ui->cam_procotol_3->text(), "P2");
    EXPECT_EQ(ui->cam_info_3->text(), "192.168.1.20");
    // A filled slot loses the add icon that the new group's empty slots put there.
    EXPECT_TRUE(ui->cam_edit_3->icon().isNull());
    EXPECT_EQ(ui->cam_info_2->text(), "1-B2");
    EXPECT_EQ(ui->cam_procotol_2->text(), "P4");
    EXPECT_EQ(ui->cam_name_4->text(), "Lobby") << "VISCA without its port: the bare name";
    EXPECT_EQ(ui->cam_info_4->text(), "");
    EXPECT_EQ(ui->cam_procotol_4->text(), "P0");
    // Slot 4 has the unknown type 6: it gets the first protocol name and no address text.
    EXPECT_EQ(ui->cam_procotol_5->text(), "P0");
    EXPECT_EQ(ui->cam_info_5->text(), "");
    // A protocol whose own name is empty adds no "-" to the camera's name.
    w_->group_info["dev_list"] = Json::array({slot(1, 2, {{"onvif", {{"name", ""}, {"ip_addr", "10.0.0.9"}}}})});
    w_->Group_dev_list_refresh();
    EXPECT_EQ(ui->cam_name_2->text(), "Lobby");
    // The full list is put back so that the step below starts from known texts in every row.
    w_->group_info["dev_list"] = list;
    w_->Group_dev_list_refresh();

    // Slot 7, a missing key, mode 2: no row changes.
    w_->group_info["dev_list"] = Json::array({slot(7, 2), {{"group_dev_id", 1}}});
    w_->group_info["group_id"] = 0;
    // Neither entry of this list can be shown, one for its slot number 7 and one for its absent
    // keys. The rows keep their former texts, while the group's number is still written.
    w_->Group_dev_list_refresh();
    EXPECT_EQ(ui->cam_procotol_0->text(), "0") << "an existing group shows 0, not the automatic text";
    EXPECT_EQ(ui->cam_name_3->text(), "Lobby-cam");
    EXPECT_EQ(ui->cam_info_2->text(), "1-B2");
    w_->group_edit_mode = 2;
    // The icon is shown by hand first. A refresh that still treated the group as existing would
    // hide it again.
    ui->cam_in_0->show();
    w_->Group_dev_list_refresh();
    EXPECT_FALSE(ui->cam_in_0->isHidden());
    w_->group_edit_mode = 0;
}

// The group list from vidcore, the number popup's window and the draft.
TEST_F(Devices, GroupListAndNumberPopup) {
    Ui_Widget *ui = w_->ui;
    QTableWidget *t = ui->camera_groups_list;
    // Inside this lambda t is the protocol type and hides the table of the same name.
    auto dev = [](int t, int cam) { return Json{{"protocol_type", t}, {"cam_id", cam}}; };
    // The first group has two empty slots, type 0, between its cameras, so its cell reads "CAM
    // #4,9". The second lists a member but counts 0 of them, and the count decides: its cell stays
    // empty. The third lacks both keys.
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

    // A reply without data must not be taken for an empty list; the successful reply with an empty
    // array further down is what clears the table.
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
    // Only group 2 has a name, so its button reads "2-Stage" while the others show the bare
    // number.
    for (int i = 1; i <= 255; ++i)
        entries.push_back({{"group_id", i}, {"name", i == 2 ? "Stage" : ""}});
    // The popup reads the whole reply and not just its data, so the list is wrapped in the usual
    // envelope.
    w_->group_num_list = ok(entries);
    w_->lang["Other"]["Auto"] = "auto";
    QPushButton *b[4] = {ui->Group_index_0, ui->Group_index_1, ui->Group_index_2, ui->Group_index_3};
    // The four buttons joined into one text, so a single comparison covers the window.
    auto texts = [&] {
        std::string out;
        for (QPushButton *x : b)
            out += x->text().toStdString() + "|";
        return out;
    };
    // Entry 0 is Auto, so the choice equals the group's number. Choice 2 still fits the first
    // window, which shows entries 0 to 3.
    w_->group_num_choice = 2;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "auto|1|2-Stage|3|");
    // Choice 4 is past the first window, so the buttons show entries 1 to 4 with the chosen one
    // last. The highlight is therefore expected on the fourth button.
    w_->group_num_choice = 4;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "1|2-Stage|3|4|");
    w_->Focus_group_num_show(4);
    EXPECT_EQ(ui->Group_index_3->property("class").toString(), "pushbutton6");
    EXPECT_EQ(ui->Group_index_0->property("class").toString(), "pushbutton5");
    // The list is cut to one entry while the choice points at 255, so reading the window's entries
    // would go past the end of the data.
    w_->group_num_list = ok(Json::array({entries[0]}));
    w_->group_num_choice = 255;
    w_->Group_num_popup_refresh();
    EXPECT_EQ(texts(), "1|2-Stage|3|4|") << "past the list's end the buttons keep their texts";

    // The draft of a new group.
    w_->lang["Groups"]["Group name"] = "New group";
    // The draft holds a number and a key of its own. The refresh sets the number back to 0,
    // meaning automatic, writes the name and the four empty slots, and leaves the foreign key in
    // place.
    w_->new_group = {{"group_id", 9}, {"keep", 1}};
    w_->Group_name_refresh();
    EXPECT_EQ(w_->new_group["group_id"], 0);
    EXPECT_EQ(w_->new_group["name"], "New group");
    EXPECT_EQ(w_->new_group["keep"], 1);
    ASSERT_EQ(w_->new_group["dev_list"].size(), 4u);
    // Slots count from 1, so the last element, index 3, has group_dev_id 4.
    EXPECT_EQ(w_->new_group["dev_list"][3], (Json{{"protocol_type", 0}, {"cam_id", 0}, {"name", ""}, {"group_dev_id", 4}}));

    // Page 23's sizes by mode, page 24's row 6.
    const int H = w_->unit_h, W = w_->unit_w;
    // Mode 1 hides the button frame and gives its 6 units to the table. Unlike on the device page,
    // the table is two pixels short in both modes.
    w_->group_page_mode = 1;
    w_->Focus_groups_show(0);
    EXPECT_TRUE(ui->Group_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 42 * H - 2));
    w_->group_page_mode = 0;
    // On this page choice 1 marks the button numbered 1, without the shift by one that the device
    // page has.
    w_->focus_sub[page::kGroups] = 1;
    w_->Focus_groups_show(0);
    EXPECT_FALSE(ui->Group_edit_frame->isHidden());
    EXPECT_EQ(t->geometry(), QRect(0, 6 * H, 80 * W, 36 * H - 2));
    EXPECT_EQ(ui->Group_edit_1->property("class").toString(), "pushbutton2");
    // Row 6 is a button and not a framed row, so it has a class of its own for the focus, and the
    // first row goes back to its plain frame.
    w_->focus_index[page::kGroupInfo] = 6;
    w_->Focus_group_info_show(6);
    EXPECT_EQ(ui->cam_edit_6->property("class").toString(), "pushbutton2");
    EXPECT_EQ(ui->group_cam_info_0->property("class").toString(), "frame5");
    // Moving from the button to a slot must restore the button's plain class, pushbutton10, and
    // mark the frame instead.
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
    // The names carry their index again. mode is looked up by func_type, and its first entry,
    // "none", is the text for a shortcut that cannot be resolved.
    w_->lang["Fn Key"] = {{"mode", {"none", "Camera", "VISCA", "Cam", "Keyboard", "API"}},
                          {"Camera", {"c0", "c1", "c2", "c3"}},
                          {"Keyboard", {"k0", "standby"}}};
    // F1 has type 1 and id 3, giving "c3". F2 has type 3 and id 7, giving "CAM7", while id 0 in F3
    // means none. Id 99 of F6 is in no command list and type 6 of F7 does not exist, so both read
    // "none". Shortcut 10 has no row. F9 comes twice: first without its id, then with an id past
    // the end of the names.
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
    // Commands and API requests have names of their own in vidcore, fetched by separate calls. F8
    // finds its id 17 there; F5 has id 0, which the request list does not hold, and stays empty.
    api_->set_rows({
        {"/keyboard", "", "shortcut", "get_shortcut_list", ok(list).dump()},
        {"/keyboard", "", "visca_custom_cmd", "", ok(Json::array({{{"cmd_id", 17}, {"name", "Wiper"}}})).dump()},
        {"/keyboard", "", "api_request_custom", "", ok(Json::array({{{"api_req_id", 3}, {"name", "Rec"}}})).dump()},
    });
    // A former text, so the "none" expected in F9 proves that the row was written.
    ui->F9_shortcut->setText("old");
    w_->Shortcut_set_refresh();
    QLabel *rows[9] = {ui->F1_shortcut, ui->F2_shortcut, ui->F3_shortcut, ui->F4_shortcut, ui->F5_shortcut,
                       ui->F6_shortcut, ui->F7_shortcut, ui->F8_shortcut, ui->F9_shortcut};
    const char *want[9] = {"c3", "CAM7", "none", "standby", "", "none", "none", "Wiper", "none"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rows[i]->text(), want[i]) << "F" << i + 1;

    // An empty list or no list: every row keeps its text.
    for (const char *reply : {R"({"status":"00000","data":[]})", R"({"status":"230001"})"}) {
        // The route is answered for all three calls alike, so neither the list nor the names are
        // available; rows already filled must not be blanked by a failed refresh.
        api_->set_rows({{"/keyboard", "", "", "", reply}});
        w_->Shortcut_set_refresh();
        EXPECT_EQ(ui->F2_shortcut->text(), "CAM7") << reply;
    }
}

// Runs a reply's handling of the wait (wait_hide) while the indicator is
// being shown, as a pending reply does when showing runs events.
class HideOnShow : public QObject {
  public:
    explicit HideOnShow(Widget &w) : w_(w) {}
    // ShowToParent is sent to a child even while its window is not visible, which a plain Show
    // event is not. Returning false lets the event go on to the indicator, so it is shown as
    // usual.
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::ShowToParent)
            wait_hide(w_);
        return false;
    }

  private:
    Widget &w_;
};

// A reply handled while the wait indicator is being shown finds the flag
// set and takes the indicator down; it is not left up for good.
TEST_F(Devices, WaitIndicatorTakenDownByAReplyHandledWhileItShows) {
    Widget &w = *w_;
    // The indicator starts down, with flag and widget in agreement, so that showing it below is a
    // real change and sends the event.
    w.wait_shown = 0;
    w.ui->wait_state->hide();
    HideOnShow filter(w);
    w.ui->wait_state->installEventFilter(&filter);
    // The filter calls wait_hide from inside this call. If the flag were raised only after the
    // widget is shown, the nested hide would find it at 0 and do nothing, and the indicator would
    // then stay up.
    wait_show(w);
    w.ui->wait_state->removeEventFilter(&filter);
    EXPECT_EQ(w.wait_shown, 0);
    EXPECT_TRUE(w.ui->wait_state->isHidden());
    // The same pair without the filter, to show that a normal wait stays up until it is hidden.
    wait_show(w);
    EXPECT_EQ(w.wait_shown, 1);
    EXPECT_FALSE(w.ui->wait_state->isHidden());
    wait_hide(w);
    EXPECT_EQ(w.wait_shown, 0);
    EXPECT_TRUE(w.ui->wait_state->isHidden());
}

} // namespace

// By the keypad: the devices menu's search, an ONVIF search answered with a
// camera, the camera marked and opened on the settings page with key 9;
// the menu key goes back to the results where the user came from, their
// header naming the search, and on to the devices menu, whose focus is on
// its first row (the menu clears its focus when it opens a sub-page).
TEST_F(Devices, BackFromAFoundCameraReturnsToTheResults) {
    Widget &w = *w_;
    using jp_test::kConfirm;
    // Goes through the deck's keypad peer, so the keys take the path of real key frames and not a
    // direct call of a handler.
    auto send = [&w](const std::vector<ui::Bytes> &frames) { jp_test::send_frames(deck_->peer, w, frames); };
    // Key 4 pressed and released, as two frames.
    const std::vector<ui::Bytes> menu = {jp_test::key(4, 1), jp_test::key(4, 0)};
    // The search is answered with one new camera, which is what makes key 9 open the settings page
    // rather than add at once.
    api_->set_rows({{"/ctrl_list", "getinfo", "search_list", "get_search_list",
                     ok(Json::array({onvif_found(1, "10.0.0.21")})).dump()},
                    {"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}});
    w.menu_key_lit = 1;
    w.cur_page = page::kDevicesSet;
    // Row 1 leads to the choice of search. It also differs from the 0 expected at the end, so the
    // cleared focus can be seen.
    w.focus_index[page::kDevicesSet] = 1;
    w.Page_show();
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kSearchMode);
    w.focus_index[page::kSearchMode] = 0;
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kDeviceDiscover);
    // The result arrives through the event loop. Waiting for the indicator alone could end too
    // early, so the count of one camera is required too.
    ASSERT_TRUE(pump_until([&] { return w.wait_shown == 0 && w.search_count == 1; }));
    // Kept for the comparison after the return, since the same header has to stand over the
    // results again.
    const QString title = w.ui->Title_search->text();
    EXPECT_FALSE(title.isEmpty());
    send(kConfirm); // the row marked
    send(jp_test::tap(9));
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    EXPECT_EQ(w.list_mode, 1);
    send(menu);
    EXPECT_EQ(w.cur_page, page::kDeviceDiscover);
    EXPECT_EQ(w.ui->Title_search->text(), title);
    // The test asks for visibility relative to the page's container, which holds whether or not
    // the window itself is on screen.
    EXPECT_TRUE(w.ui->Device_discover_frame->isVisibleTo(w.ui->widget));
    send(menu);
    EXPECT_EQ(w.cur_page, page::kDevicesSet);
    EXPECT_EQ(w.focus_index[page::kDevicesSet], 0);
    // The search reply is replaced by the bare success the suite started with, so it cannot reach
    // a later test.
    api_->set_rows({{"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}});
    w.cur_page = 0;
}
