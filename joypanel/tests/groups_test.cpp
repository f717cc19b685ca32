// The camera groups, the shortcut keys and the tally pages of one started
// window against the fake API: checks and groups of checked cameras, a new
// group built and sent, an existing group changed at once, the control
// choice; the Fn popups' texts, places and commits; the tally table, entry
// and camera popup; and the shots of these pages in the layout of the
// program's screen.
#include "widget.h"

#include "form.h"
#include "pages.h"

#include "fake_api.h"
#include "keypad_deck.h"
#include "keypad_peer.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

using Json = ui::FakeApi::Json;
using Row = ui::FakeApi::Row;

// The reply envelope of a success: vidcore's answer is judged by its status, with "00000" for
// success, and the payload sits under "data".
Json ok(const Json &data) { return {{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}; }
// A refusal, which carries a status and no "data" at all.
Json status(const char *s) { return {{"rsp", "fail"}, {"status", s}}; }

// A camera entry as the device list returns it. It has two names, its own and the one inside
// "onvif"; the pages show them joined, such as "Hall-IPC".
Json cam(int id, const char *name, const char *ip = "10.0.0.9") {
    return {{"cam_id", id}, {"name", name}, {"protocol_type", 2}, {"onvif", {{"ip_addr", ip}, {"name", "IPC"}}}};
}

// A group always carries four slot entries, and camera 0 marks an empty one; the slot number stays
// in the entry, so an emptied slot keeps its place.
Json empty_slot(int k) { return {{"group_dev_id", k}, {"protocol_type", 0}, {"cam_id", 0}, {"name", ""}}; }

using jp_test::pump_until;

// All cases share one started window and one fake API, held in static members. SetUp puts back the
// texts, popups and focus that the cases change; members it does not touch, such as
// device_page_mode, are set or put back by the cases themselves. Each case prepares its own
// replies with answer() before it calls the window, and checks the requests made after a mark().
class Groups : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without the private network nothing is started and the pointers stay null. SetUp tests
        // the same condition and skips each case before it can use them.
        if (!ui::private_network_why().empty())
            return;
        // The only row matches every request and reports success, so the window can start before
        // any case has prepared replies.
        deck_ = new jp_test::KeypadDeck(std::vector<Row>{{"", "", "", "", R"({"rsp":"succeed","status":"00000"})"}});
        api_ = deck_->api.get();
        w_ = deck_->w.get();
        // A copy taken before SetUp overwrites entries of the window's texts with short test
        // texts; the shots need the real ones back.
        lang_ = new KbJson(w_->lang);
    }
    static void TearDownTestSuite() {
        delete lang_;
        // api_ and w_ point into the deck, so deleting the deck ends them too and they are only
        // set to null here.
        delete deck_;
        deck_ = nullptr;
        api_ = nullptr;
        w_ = nullptr;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        Widget &w = *w_;
        w.display_mode = 0;
        w.theme = 0;
        // Short texts of known content replace the language file's entries, so the expectations do
        // not depend on its wording. A text such as "m3" or "c5" also shows which index the window
        // read.
        w.lang["Procotol Name"]["procotol"] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
        w.lang["Groups"]["Group name"] = "New group";
        w.lang["Groups"]["Group add error"] = "add failed";
        w.lang["status code list"]["230008"] = "ten groups at most";
        w.lang["Other"]["add group succeed1"] = "Group ";
        w.lang["Other"]["add succeed2"] = " added";
        w.lang["Other"]["Auto"] = "Auto";
        w.lang["Other"]["None"] = "None";
        w.lang["Other"]["Add"] = "Add";
        w.lang["Protocol Camera Info"]["Del"] = "Del";
        w.lang["Fn Key"] = {{"mode", {"m0", "m1", "m2", "m3", "m4", "m5"}},
                            {"Camera", {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}},
                            {"Keyboard", {"k0", "k1"}}};
        w.lang["Tally Set"]["gpio mode"] = {"In", "Out"};
        w.lang["Tally Set"]["gpio active"] = {"Low", "High"};
        w.lang["Tally Set"]["tally mode"] = {"Red", "Green"};
        // The popups and choices have to be closed here, because the same enter methods open a
        // popup or commit it depending on these members, and an earlier case may have stopped with
        // one open.
        w.hint_id = 0;
        w.group_num_popup = w.group_edit_popup = w.group_num_choice = w.group_edit_choice = 0;
        w.shortcut_mode_popup = w.shortcut_function_popup = w.shortcut_mode_choice = w.shortcut_function_choice = 0;
        w.tally_cam_popup = w.tally_cam_choice = 0;
        // Focus is kept per page, so it is cleared for every page. Many steps below rely on this
        // and start on row 0 of a list without setting it.
        for (int p = 0; p < page::kSlots; ++p)
            w.focus_index[p] = w.focus_sub[p] = 0;
    }

    static Widget &w() { return *w_; }
    static Ui_Widget *ui() { return w_->ui; }
    // The rows vidcore answers from now on, the fallback "00000" last.
    static void answer(std::vector<Row> rows) {
        // The fallback matches everything, so it has to come after the specific rows; a request no
        // row names is still answered with success, but without data.
        rows.push_back({"", "", "", "", R"({"rsp":"succeed","status":"00000"})"});
        api_->set_rows(rows);
    }
    // The number of requests so far, used as the start index for sent() and wait_for(), so that
    // requests of earlier steps are not counted again.
    static size_t mark() { return api_->requests().size(); }
    // The bodies' "data" of the requests of `opt` since `from`.
    static std::vector<Json> sent(size_t from, const std::string &opt) {
        std::vector<Json> out;
        // Works on its own copy of the request list, taken once, so it holds only what has arrived
        // by now. Requests made on the worker need wait_for() first.
        const auto all = api_->requests();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].opt == opt)
                out.push_back(all[i].json()["data"]);
        return out;
    }
    static QString cls(QWidget *x) { return x->property("class").toString(); }
    // The check box sits in column 1; a row without an item there counts as unchecked.
    static bool checked(int row) {
        QTableWidgetItem *i = ui()->Device_maneger_list->item(row, 1);
        return i && i->checkState() == Qt::Checked;
    }
    // The device-management page with its cameras read, managing.
    static void device_page(const Json &cams) {
        // The reply has to be in place before Get_device_list, which reads it during the call.
        // Reading the table again also drops the checks of the previous step, which is why the
        // cases call this between steps.
        answer({{"/ctrl_list", "", "device_list", "get_device_list", ok(cams).dump()}});
        w().Get_device_list(1);
        w().device_page_mode = 0;
        w().cur_page = page::kDeviceManage;
    }
    // The ids run from 11 to 16, so row r holds camera 11 + r and a row number sent by mistake in
    // place of an id would be noticed.
    static Json six_cameras() {
        Json cams = Json::array();
        for (int i = 1; i <= 6; ++i)
            cams.push_back(cam(10 + i, ("Cam" + std::to_string(i)).c_str()));
        return cams;
    }

    static jp_test::KeypadDeck *deck_;
    static ui::FakeApi *api_;
    static Widget *w_;
    static KbJson *lang_; // the language file's texts, for the shots
};
jp_test::KeypadDeck *Groups::deck_ = nullptr;
ui::FakeApi *Groups::api_ = nullptr;
Widget *Groups::w_ = nullptr;
KbJson *Groups::lang_ = nullptr;

// ---- The device-management page ---------------------------------------------

TEST_F(Groups, ChecksStopAtFourAndTheCheckedMakeAGroup) {
    device_page(six_cameras());
    const int p = page::kDeviceManage;
    // focus_sub is 0, the list itself, so Group_add toggles the check of the focused row. Further
    // positions of focus_sub on this page are 1 to make a group, 2 to edit, 3 to add and 4 to
    // delete.
    for (int r : {0, 1, 2, 3, 4}) {
        w().focus_index[p] = r;
        w().Group_add();
    }
    EXPECT_TRUE(checked(0) && checked(1) && checked(2) && checked(3));
    EXPECT_FALSE(checked(4)) << "a fifth check is refused";
    w().focus_index[p] = 3;
    w().Group_add();
    EXPECT_FALSE(checked(3)) << "with four checked, one can be unchecked";
    // Only three rows are checked at this point, so the limit of four cannot be what leaves row 5
    // unchecked.
    w().focus_index[p] = 5;
    w().Group_add2();
    EXPECT_FALSE(checked(5)) << "knob 4 on the list checks nothing";

    // Rows 1 and 4 checked: slots 1 and 2 of a group with an automatic
    // number and the default name; the reply's number in the message.
    struct Case {
        Json reply;
        int hint;
        const char *text;
    } cases[] = {
        {ok({{"group_id", 7}}), 23, "Group 7 added"},
        {status("230008"), 13, "ten groups at most"},
        {status("230001"), 13, "add failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.dump());
        device_page(six_cameras());
        // Rows 1 and 4 are cameras 12 and 15. They take slots 1 and 2 in the order of the rows,
        // without gaps and without entries for the unused slots.
        for (int r : {1, 4}) {
            w().focus_index[p] = r;
            w().focus_sub[p] = 0;
            w().Group_add();
        }
        // The device list is prepared again because answer() replaces all rows and a success reads
        // the list once more.
        answer({{"/ctrl_list", "", "device_list", "get_device_list", ok(six_cameras()).dump()},
                {"/ctrl_list", "", "group_list", "add_group", c.reply.dump()}});
        const size_t from = mark();
        w().focus_sub[p] = 1;
        w().Group_add();
        const auto adds = sent(from, "add_group");
        ASSERT_EQ(adds.size(), 1u);
        // add_type 0 with group_id 0 leaves the number to vidcore; the 7 in the message comes from
        // the reply alone.
        EXPECT_EQ(adds[0], (Json{{"add_type", 0},
                                 {"group_id", 0},
                                 {"name", "New group"},
                                 {"dev_list", {{{"cam_id", 12}, {"group_dev_id", 1}}, {{"cam_id", 15}, {"group_dev_id", 2}}}}}));
        EXPECT_EQ(w().hint_id, c.hint);
        EXPECT_EQ(w().cur_page, page::kHint);
        EXPECT_EQ(ui()->Hint->text(), c.text);
        EXPECT_EQ(w().focus_sub[p], 0);
        // After a refusal the checks stay, so the same cameras can be sent again.
        EXPECT_EQ(checked(1), c.hint == 13) << "a success reads the table again, without checks";
        w().Hint_close();
        EXPECT_EQ(w().cur_page, p);
    }

    // Nothing checked: nothing sent, nothing shown.
    device_page(six_cameras());
    const size_t from = mark();
    w().focus_sub[p] = 1;
    w().Group_add();
    EXPECT_TRUE(sent(from, "add_group").empty());
    EXPECT_EQ(w().cur_page, p);
}

TEST_F(Groups, DeleteAndPickOnTheDevicePage) {
    const int p = page::kDeviceManage;
    // One checked camera goes at once; two ask first; none asks for a choice.
    device_page(six_cameras());
    // Row 2 is camera 13. A single checked camera is deleted without a hint page, so the page must
    // still be the same afterwards.
    w().focus_index[p] = 2;
    w().Group_add();
    size_t from = mark();
    w().focus_sub[p] = 4;
    w().Group_add();
    EXPECT_EQ(sent(from, "del_device"), (std::vector<Json>{Json::array({{{"cam_id", 13}}})}));
    EXPECT_EQ(w().focus_sub[p], 0);
    EXPECT_EQ(w().cur_page, p);

    device_page(six_cameras());
    for (int r : {0, 5}) {
        w().focus_index[p] = r;
        w().Group_add();
    }
    from = mark();
    w().focus_sub[p] = 4;
    w().Group_add();
    // With two cameras checked the request waits for the answer to hint 21; only Edit_flag_apply
    // with choice 0 sends both ids in one body.
    EXPECT_TRUE(sent(from, "del_device").empty());
    EXPECT_EQ(w().hint_id, 21);
    w().hint_choice = 0;
    w().Edit_flag_apply();
    EXPECT_EQ(sent(from, "del_device"), (std::vector<Json>{Json::array({{{"cam_id", 11}}, {{"cam_id", 16}}})}));

    device_page(six_cameras());
    w().focus_sub[p] = 4;
    w().Group_add();
    // Delete with nothing checked ends in hint 25, whereas making a group with nothing checked
    // shows no hint.
    EXPECT_EQ(w().hint_id, 25);
    w().Hint_close();

    // Edit and Add open the camera settings page on the focused camera or
    // on a new one.
    for (int sub : {2, 3}) {
        // list_mode tells the camera settings page what it was opened for: 2 edits the focused
        // camera, 0 starts a new one.
        device_page(six_cameras());
        w().focus_index[p] = 1;
        w().focus_sub[p] = sub;
        w().Group_add();
        EXPECT_EQ(w().cur_page, page::kCameraSet) << sub;
        EXPECT_EQ(w().list_mode, sub == 2 ? 2 : 0) << sub;
    }
    // Add was the last turn of the loop, so its mark is still set here. SetUp does not clear it,
    // so it is put back by hand for the cases that follow.
    EXPECT_EQ(w().add_from_device_page, 1);
    w().add_from_device_page = 0;

    // Picking the camera to control: set_ctrl_cam on the worker, the page
    // left at once.
    device_page(six_cameras());
    // Mode 4 turns Group_add into the choice of the camera to control. Row 3 is camera 14, and the
    // check boxes play no part.
    w().device_page_mode = 4;
    w().menu_key_lit = 1;
    w().focus_index[p] = 3;
    from = mark();
    w().Group_add();
    // The page and edit_device change during the call, while the request is made on the worker;
    // that is why the request is waited for and not read with sent().
    EXPECT_EQ(w().cur_page, page::kDevicesSet);
    EXPECT_EQ(w().edit_device["cam_id"], 14);
    const auto req = api_->wait_for("/ctrl_list", "set_ctrl_cam", 20000, int(from));
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->json()["data"], (Json{{"cam_id", 14}}));

    // Picking a camera for a slot from an empty list changes nothing.
    device_page(Json::array());
    // Mode 1 picks a camera for the slot held in group_dev_id, here slot 1 of a group being built.
    // With no row to pick from, neither the group nor the page may change.
    w().device_page_mode = 1;
    w().group_edit_mode = 0;
    w().Group_name_refresh();
    w().new_group["group_dev_id"] = 1;
    const Json before = w().new_group;
    w().Group_add();
    EXPECT_EQ(w().new_group, before);
    EXPECT_EQ(w().cur_page, p);
    w().device_page_mode = 0;
}

// ---- The group pages ------------------------------------------------------------

TEST_F(Groups, ANewGroupIsBuiltAndSentWhole) {
    // The existing group 3 is the only one vidcore reports throughout; the fake API answers from
    // its rows and does not take over what is added.
    const Json groups = ok(Json::array({{{"group_id", 3}, {"name", "A"}, {"dev_num", 0}, {"dev_list", Json::array()}}}));
    const Json cams = Json::array({cam(4, "Door"), cam(9, "Hall", "10.0.0.20")});
    answer({{"/ctrl_list", "", "group_list", "get_group_list", groups.dump()},
            {"/ctrl_list", "", "device_list", "get_device_list", ok(cams).dump()},
            {"/ctrl_list", "", "group_list", "add_group", ok({{"group_id", 12}}).dump()}});
    const int g = page::kGroupInfo;
    w().group_page_mode = 0;
    w().Group_list_refresh();
    w().cur_page = page::kGroups;
    // On the group list focus_sub 0 opens the focused group, 1 starts a new one and 2 deletes.
    w().focus_sub[page::kGroups] = 1;
    w().Group_select_apply();
    ASSERT_EQ(w().cur_page, g);
    // Edit mode 0 is a group that exists only in new_group. On its page row 0 is the number, row 1
    // the name, rows 2 to 5 are slots 1 to 4 and row 6 sends it, so the slot number is the row
    // minus 1.
    EXPECT_EQ(w().group_edit_mode, 0);
    EXPECT_EQ(ui()->cam_procotol_0->text(), "Auto");
    EXPECT_EQ(ui()->cam_procotol_1->text(), "New group");
    EXPECT_FALSE(ui()->cam_in_0->isHidden());
    EXPECT_EQ(ui()->cam_edit_6->text(), "Add");

    // The number chooser reads the numbers in use and gives its choice.
    size_t from = mark();
    // The first call on row 0 opens the chooser and asks for the groups, the second takes the
    // choice and closes it. The choice is the group number itself: 12 gives group_id 12.
    w().focus_index[g] = 0;
    w().Group_dev_save();
    EXPECT_EQ(w().group_num_popup, 1);
    EXPECT_FALSE(ui()->Groups_info_num_frame->isHidden());
    EXPECT_EQ(sent(from, "get_group_list"), (std::vector<Json>{{{"get_type", 0}}}));
    w().group_num_choice = 12;
    w().Group_dev_save();
    EXPECT_EQ(w().group_num_popup, 0);
    EXPECT_TRUE(ui()->Groups_info_num_frame->isHidden());
    EXPECT_EQ(w().new_group["group_id"], 12);
    EXPECT_EQ(ui()->cam_procotol_0->text(), "12");

    // An empty slot goes to the camera list; the picked camera fills it.
    w().focus_index[g] = 3;
    w().Group_dev_save();
    ASSERT_EQ(w().cur_page, page::kDeviceManage);
    EXPECT_EQ(w().device_page_mode, 1);
    // The slot to fill is remembered in the group, because the camera list that opens now serves
    // other purposes too. Row 3 is slot 2.
    EXPECT_EQ(w().new_group["group_dev_id"], 2);
    w().focus_index[page::kDeviceManage] = 1;
    w().Group_add();
    ASSERT_EQ(w().cur_page, g);
    // Slot 2 is index 1 of dev_list. The camera's entry is taken over whole, with the slot number
    // added to it.
    EXPECT_EQ(w().new_group["dev_list"][1],
              (Json{{"protocol_type", 2}, {"cam_id", 9}, {"name", "Hall"}, {"group_dev_id", 2},
                    {"onvif", {{"ip_addr", "10.0.0.20"}, {"name", "IPC"}}}}));
    EXPECT_EQ(ui()->cam_name_3->text(), "Hall-IPC");
    EXPECT_EQ(ui()->cam_num_3->text(), "Cam9");

    // An occupied slot opens its popup beside the row; Del empties it here.
    w().Group_dev_save();
    EXPECT_EQ(w().group_edit_popup, 1);
    EXPECT_EQ(ui()->Groups_info_edit_frame->geometry(),
              QRect(55 * w().unit_w, 24 * w().unit_h, 25 * w().unit_w, 12 * w().unit_h));
    // Choice 1 is Del. It resets the entry to camera 0 in place, and the array keeps its four
    // entries.
    w().group_edit_choice = 1;
    from = mark();
    w().Group_dev_save();
    EXPECT_EQ(w().group_edit_popup, 0);
    EXPECT_EQ(w().new_group["dev_list"][1], (Json{{"protocol_type", 0}, {"cam_id", 0}, {"name", ""}, {"group_dev_id", 2}}));
    EXPECT_EQ(ui()->cam_name_3->text(), "");
    EXPECT_TRUE(sent(from, "del_group_dev").empty()) << "a new group reaches vidcore only whole";

    // Slot 1 from camera 4, then the whole group: four slots, empty ones
    // with camera 0; the group list follows.
    w().focus_index[g] = 2;
    w().Group_dev_save();
    w().focus_index[page::kDeviceManage] = 0;
    w().Group_add();
    w().focus_index[g] = 6;
    from = mark();
    w().Group_dev_save();
    const auto adds = sent(from, "add_group");
    ASSERT_EQ(adds.size(), 1u);
    // add_type is 1 now because a number was chosen. Of each slot only the camera and slot numbers
    // are sent; names and addresses stay in the window.
    EXPECT_EQ(adds[0], (Json{{"add_type", 1},
                             {"group_id", 12},
                             {"name", "New group"},
                             {"dev_list",
                              {{{"cam_id", 4}, {"group_dev_id", 1}},
                               {{"cam_id", 0}, {"group_dev_id", 2}},
                               {{"cam_id", 0}, {"group_dev_id", 3}},
                               {{"cam_id", 0}, {"group_dev_id", 4}}}}}));
    EXPECT_EQ(w().cur_page, page::kGroups);
    EXPECT_EQ(w().focus_index[g], 0);
    // The text comes from the prepared list reply, which holds group 3 and knows nothing of group
    // 12.
    EXPECT_EQ(ui()->camera_groups_list->item(0, 1)->text(), "Group3");

    // The number left automatic: add type 0; a refusal stays over page 24.
    for (const char *s : {"230008", "230003"}) {
        // Only add_group is answered specifically here. The group is opened anew for each status,
        // and the add type 0 below shows that the number 12 chosen before is not carried over.
        answer({{"/ctrl_list", "", "group_list", "add_group", status(s).dump()}});
        w().cur_page = page::kGroups;
        w().focus_sub[page::kGroups] = 1;
        w().Group_select_apply();
        w().focus_index[g] = 6;
        from = mark();
        w().Group_dev_save();
        ASSERT_EQ(sent(from, "add_group").size(), 1u);
        EXPECT_EQ(sent(from, "add_group")[0]["add_type"], 0);
        EXPECT_EQ(w().hint_id, 13);
        // 230008 has its own text in the status list; 230003 has none and falls back to "add
        // failed".
        EXPECT_EQ(ui()->Hint->text(), std::string(s) == "230008" ? "ten groups at most" : "add failed");
        w().Hint_close();
        EXPECT_EQ(w().cur_page, g);
    }
}

TEST_F(Groups, AnExistingGroupChangesAtOnce) {
    Json slot1 = cam(4, "Door");
    slot1["group_dev_id"] = 1;
    // Slot 1 holds camera 4 and the other three are empty. The fake API returns this same group
    // after every change, so later steps again find slot 1 occupied and slot 3 empty.
    const Json stored = {{"group_id", 5}, {"name", "Stage"}, {"dev_list", {slot1, empty_slot(2), empty_slot(3), empty_slot(4)}}};
    const Json groups = ok(Json::array({{{"group_id", 5}, {"name", "Stage"}, {"dev_num", 1}, {"dev_list", stored["dev_list"]}}}));
    // Replaces only the reply to add_group_dev and repeats the rest, since answer() drops all
    // earlier rows.
    auto rows = [&](const Json &add_reply) {
        answer({{"/ctrl_list", "", "group_list", "get_group_list", groups.dump()},
                {"/ctrl_list", "", "group_list", "get_group_info", ok(stored).dump()},
                {"/ctrl_list", "", "device_list", "get_device_list", ok(Json::array({cam(8, "Yard")})).dump()},
                {"/ctrl_list", "", "group_list", "add_group_dev", add_reply.dump()}});
    };
    rows(ok(nullptr));
    const int g = page::kGroupInfo;
    w().group_page_mode = 0;
    w().Group_list_refresh();
    w().cur_page = page::kGroups;
    size_t from = mark();
    w().Group_select_apply();
    EXPECT_EQ(sent(from, "get_group_info"), (std::vector<Json>{{{"group_id", 5}}}));
    ASSERT_EQ(w().cur_page, g);
    // An existing group opens on the name row; row 0 shows the number 5, with cam_in_0 hidden,
    // unlike the page of a new group.
    EXPECT_EQ(w().focus_index[g], 1);
    EXPECT_EQ(w().group_edit_mode, 1);
    EXPECT_TRUE(ui()->cam_in_0->isHidden());
    EXPECT_EQ(ui()->cam_procotol_0->text(), "5");
    EXPECT_EQ(ui()->cam_edit_6->text(), "Del") << "row 6 deletes an existing group";

    // The chooser of an existing group changes no number.
    w().focus_index[g] = 0;
    w().Group_info_enter();
    EXPECT_EQ(w().group_num_popup, 1);
    // The choice 9 is dropped: the second call only closes the popup, whereas the same steps on a
    // new group store the number.
    w().group_num_choice = 9;
    w().Group_info_enter();
    EXPECT_EQ(w().group_num_popup, 0);
    EXPECT_EQ(w().group_info["group_id"], 5);

    // The Right push opens the slot popup also on an empty slot, and closes it.
    w().focus_index[g] = 3;
    from = mark();
    w().Group_info_enter();
    EXPECT_EQ(w().group_edit_popup, 1);
    EXPECT_EQ(w().cur_page, g);
    w().Group_info_enter();
    EXPECT_EQ(w().group_edit_popup, 0);
    EXPECT_EQ(mark(), from) << "no request";

    // Del in the popup of an occupied slot: del_group_dev, the group read again.
    w().focus_index[g] = 2;
    w().Group_dev_save();
    ASSERT_EQ(w().group_edit_popup, 1);
    w().group_edit_choice = 1;
    from = mark();
    w().Group_dev_save();
    EXPECT_EQ(sent(from, "del_group_dev"), (std::vector<Json>{{{"group_id", 5}, {"group_dev_id", 1}}}));
    EXPECT_EQ(sent(from, "get_group_info").size(), 1u);

    // An empty slot filled: add_group_dev, the group read again, then the
    // status: nothing more, or the hint over page 24.
    for (const char *s : {"00000", "230008", "230007"}) {
        SCOPED_TRACE(s);
        rows(std::string(s) == "00000" ? ok(nullptr) : status(s));
        w().cur_page = g;
        w().focus_index[g] = 4;
        w().Group_dev_save();
        ASSERT_EQ(w().cur_page, page::kDeviceManage);
        EXPECT_EQ(w().group_info["group_dev_id"], 3);
        from = mark();
        // The list has the single camera 8 and its focus is 0, so this picks that camera for slot
        // 3 of group 5.
        w().Group_add();
        EXPECT_EQ(sent(from, "add_group_dev"), (std::vector<Json>{{{"group_id", 5}, {"group_dev_id", 3}, {"cam_id", 8}}}));
        EXPECT_EQ(sent(from, "get_group_info").size(), 1u);
        if (std::string(s) == "00000") {
            EXPECT_EQ(w().cur_page, g);
        } else {
            EXPECT_EQ(w().hint_id, 13);
            EXPECT_EQ(ui()->Hint->text(), std::string(s) == "230008" ? "ten groups at most" : "add failed");
            w().Hint_close();
            EXPECT_EQ(w().cur_page, g);
        }
    }
    // No answer: page 4 stays, still picking.
    answer({{"/ctrl_list", "", "device_list", "get_device_list", ok(Json::array({cam(8, "Yard")})).dump()},
            {"/ctrl_list", "", "group_list", "add_group_dev", "", ui::FakeApi::kEmptyBody}});
    w().focus_index[g] = 4;
    w().Group_dev_save();
    from = mark();
    w().Group_add();
    EXPECT_EQ(sent(from, "get_group_info").size(), 0u);
    EXPECT_EQ(w().cur_page, page::kDeviceManage);
    EXPECT_EQ(w().device_page_mode, 1);

    // Row 6 deletes the group without a question and returns to the list.
    rows(ok(nullptr));
    // The failed pick left the window on the camera list, so the page is set back by hand before
    // row 6 is used.
    w().cur_page = g;
    w().focus_index[g] = 6;
    from = mark();
    w().Group_dev_save();
    EXPECT_EQ(sent(from, "del_group"), (std::vector<Json>{{{"group_id", 5}}}));
    EXPECT_EQ(w().cur_page, page::kGroups);

    // Del on the group list does the same and stays there.
    w().focus_sub[page::kGroups] = 2;
    from = mark();
    w().Group_select_apply();
    EXPECT_EQ(sent(from, "del_group"), (std::vector<Json>{{{"group_id", 5}}}));
    EXPECT_EQ(sent(from, "get_group_list").size(), 1u);
    EXPECT_EQ(w().cur_page, page::kGroups);
    // The pick without an answer left mode 1 behind, and SetUp does not reset it.
    w().device_page_mode = 0;
}

TEST_F(Groups, AGroupChosenForControlLeavesOnItsReply) {
    const Json groups = ok(Json::array({{{"group_id", 6}, {"name", "B"}, {"dev_num", 0}, {"dev_list", Json::array()}}}));
    answer({{"/ctrl_list", "", "group_list", "get_group_list", groups.dump()}});
    w().Group_list_refresh();
    w().group_page_mode = 1;
    // With the menu key not lit the window is to return to the last channel page. That page is set
    // here, so the expected target does not depend on earlier cases.
    w().menu_key_lit = 0;
    w().last_channel_page = page::kChannel4;
    w().cur_page = page::kGroups;
    const size_t from = mark();
    w().Group_select_apply();
    // The request leaves from the worker. Unlike the choice of a camera, the page changes only
    // once the reply has been handled in the window's thread, so events are pumped until it does.
    const auto req = api_->wait_for("/ctrl_list", "set_ctrl_group", 20000, int(from));
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->json()["data"], (Json{{"group_id", 6}}));
    EXPECT_TRUE(pump_until([] { return w().cur_page == page::kChannel4; })) << w().cur_page;
    // The wait display has to be gone together with the page change.
    EXPECT_EQ(w().wait_shown, 0);
    w().group_page_mode = 0;
}

// ---- The shortcut page ----------------------------------------------------------

TEST_F(Groups, ShortcutRowsFocusAndScroll) {
    QFrame *f[9] = {ui()->frame_F1, ui()->frame_F2, ui()->frame_F3, ui()->frame_F4, ui()->frame_F5,
                    ui()->frame_F6, ui()->frame_F7, ui()->frame_F8, ui()->frame_F9};
    // All places are multiples of the window's units. A row is 6 units high in the LCD layout and
    // 3 in the HDMI one, and eight rows fit.
    const int W = w().unit_w, H = w().unit_h;
    // F9 is the ninth row of a page of eight. On rows 0 to 7 it lies just below them, at 48 units
    // in the LCD layout. On row 8 the others move up by one, so F1 and F2 share the top place and
    // F9 comes to 42 units. The focused class depends on the place: frame6 for F1, frame12 in the
    // middle, frame11 for F9.
    struct Case {
        int layout, row;
        const char *f1, *f2, *f9;
        QRect g1, g2, g9;
    } cases[] = {
        {0, 0, "frame6", "frame5", "frame4", {0, 0, 80 * W, 6 * H}, {0, 6 * H, 80 * W, 6 * H}, {0, 48 * H, 80 * W, 6 * H}},
        {0, 1, "frame5", "frame12", "frame4", {0, 0, 80 * W, 6 * H}, {0, 6 * H, 80 * W, 6 * H}, {0, 48 * H, 80 * W, 6 * H}},
        {0, 8, "frame5", "frame5", "frame11", {0, 0, 80 * W, 6 * H}, {0, 0, 80 * W, 6 * H}, {0, 42 * H, 80 * W, 6 * H}},
        {1, 7, "frame5", "frame5", "frame4", {2, 2, 40 * W - 4, 3 * H}, {2, 3 * H, 40 * W - 4, 3 * H}, {0, 24 * H, 40 * W - 4, 3 * H}},
        {1, 8, "frame5", "frame5", "frame11", {2, 2, 40 * W - 4, 3 * H}, {2, 2, 40 * W - 4, 3 * H}, {2, 21 * H, 40 * W - 4, 3 * H - 2}},
        // Outside the rows: placed as for rows 0 to 7, classes kept.
        {0, 9, "frame5", "frame5", "frame11", {0, 0, 80 * W, 6 * H}, {0, 6 * H, 80 * W, 6 * H}, {0, 48 * H, 80 * W, 6 * H}},
    };
    // The order of the cases matters: the last one, outside the rows, expects the classes that the
    // case before it left.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " row " + std::to_string(c.row));
        w().display_mode = c.layout;
        w().Focus_shortcut_set_show(c.row);
        EXPECT_EQ(cls(f[0]), c.f1);
        EXPECT_EQ(cls(f[1]), c.f2);
        EXPECT_EQ(cls(f[8]), c.f9);
        EXPECT_EQ(f[0]->geometry(), c.g1);
        EXPECT_EQ(f[1]->geometry(), c.g2);
        EXPECT_EQ(f[8]->geometry(), c.g9);
        // F8 in focus takes the bottom place in the HDMI layout and is 2 pixels lower in height
        // than the other rows, the same rectangle that F9 gets when it is focused.
        if (c.layout == 1 && c.row == 7) {
            EXPECT_EQ(f[7]->geometry(), QRect(2, 21 * H, 40 * W - 4, 3 * H - 2));
        }
    }
    w().display_mode = 0;
}

TEST_F(Groups, FnPopupTextsPerType) {
    QPushButton *m[4] = {ui()->Fn_mode_0, ui()->Fn_mode_1, ui()->Fn_mode_2, ui()->Fn_mode_3};
    QPushButton *f[4] = {ui()->Fn_func_0, ui()->Fn_func_1, ui()->Fn_func_2, ui()->Fn_func_3};
    auto texts = [](QPushButton *const *b) {
        std::vector<std::string> out;
        for (int k = 0; k < 4; ++k)
            out.push_back(b[k]->text().toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    // The second camera has an empty name, so its label is the number alone, without the dash.
    const Json devices = Json::array({{{"cam_id", 1}, {"name", "Studio"}}, {{"cam_id", 2}, {"name", ""}}});
    const Json requests = Json::array({{{"api_req_id", 4}, {"name", "Rec"}}, {{"api_req_id", 9}, {"name", "Stop"}}});
    answer({{"/ctrl_list", "", "device_list", "get_device_list", ok(devices).dump()},
            {"/keyboard", "", "api_request_custom", "", ok(requests).dump()},
            {"/keyboard", "", "visca_custom_cmd", "", ok(Json::array()).dump()}});

    // The mode window: 0-3 up to index 3, then it scrolls with the
    // highlight on the last button; the function position goes back to 0.
    w().shortcut_mode_popup = 1;
    // At index 5 the window starts at 5 - 3 = 2 and shows m2 to m5. The closing 3 checks that it
    // scrolls back to the start. In all four turns the lit button is the last one.
    for (int mode : {3, 4, 5, 3}) {
        SCOPED_TRACE(mode);
        w().shortcut_mode_choice = mode;
        // A position left over from another type could lie past the end of the new type's list, so
        // moving in the mode popup has to clear it.
        w().shortcut_function_choice = 7;
        w().Focus_shortcut_popup_show();
        const int first = mode <= 3 ? 0 : mode - 3;
        EXPECT_EQ(texts(m), (V{"m" + std::to_string(first), "m" + std::to_string(first + 1),
                               "m" + std::to_string(first + 2), "m" + std::to_string(first + 3)}));
        EXPECT_EQ(cls(m[3]), "pushbutton6");
        EXPECT_EQ(cls(m[0]), "pushbutton5");
        EXPECT_EQ(w().shortcut_function_choice, 0);
        for (QPushButton *b : f)
            EXPECT_EQ(cls(b), "pushbutton5");
    }
    w().shortcut_mode_popup = 0;
    w().shortcut_function_popup = 1;

    // last is the index of the last entry, not a count: ten camera functions give 9. For type 3 it
    // is 255 whatever the device list holds. At position 5 of type 1 the window starts at 5 - 3 =
    // 2, so it shows c2 to c5 with button 3 lit.
    struct Case {
        int mode, pos;
        V func;
        int last;
        int lit;
    } cases[] = {
        {1, 5, {"c2", "c3", "c4", "c5"}, 9, 3},
        {0, 0, {"..........", "", "", ""}, 0, 0},
        // Cameras: the none entry, then labels from the device list; the
        // fourth button keeps its text.
        {3, 0, {"m0", "CAM1-Studio", "CAM2", ""}, 255, 0},
        {4, 1, {"m0", "Rec", "Stop", ""}, 2, 1},
        {2, 0, {"m0", "", "", ""}, 0, 0},
        // Keyboard functions, the sixth type.
        {5, 1, {"k0", "k1", "", ""}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The texts are cleared first because the refresh leaves some buttons alone; otherwise a
        // text of the case before would be taken for this one's.
        for (QPushButton *b : f)
            b->setText("");
        w().shortcut_mode_choice = c.mode;
        w().shortcut_function_choice = c.pos;
        w().Focus_shortcut_popup_show();
        EXPECT_EQ(texts(f), c.func);
        EXPECT_EQ(w().shortcut_function_max, c.last);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(cls(f[k]), k == c.lit ? "pushbutton6" : "pushbutton5") << k;
    }
    w().shortcut_function_popup = 0;
}

TEST_F(Groups, FnPopupsStandBesideTheRow) {
    const int W = w().unit_w, H = w().unit_h;
    // Tops and heights are counted in slots of one row. The function popup has last + 1 slots, at
    // most 4. In the first case the mode popup starts at slot 2, its third button is therefore in
    // slot 4, and the function popup with two entries starts there.
    struct Case {
        int layout, row, mode, last;
        int mode_top, func_top, n; // slots
    } cases[] = {
        {0, 1, 2, 1, 2, 4, 2},   // F2, two VISCA commands: level with Fn_mode_2
        {0, 1, 3, 255, 2, 2, 4}, // F2, cameras: level with the mode popup
        {1, 0, 3, 255, 1, 3, 4}, // HDMI F1, cameras: one slot higher than LCD
        {0, 0, 3, 255, 1, 4, 4},
        {0, 8, 0, 0, 3, 3, 1},   // F9: the mode popup just above F9
        {1, 8, 4, 2, 3, 4, 3},
        {1, 2, 2, 2, 3, 3, 3},   // HDMI F3, three commands
        {0, 2, 2, 2, 3, 5, 3},
        {0, 4, 5, 1, 0, 2, 2},   // the keyboard functions placed like 3 and 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " F" + std::to_string(c.row + 1) + " mode " + std::to_string(c.mode));
        w().display_mode = c.layout;
        w().shortcut_mode_choice = c.mode;
        w().shortcut_function_max = c.last;
        // The row is the only argument; layout, type and last index are read from the window, so
        // they have to be set before the call.
        w().Shortcut_popup_place(c.row);
        const bool lcd = c.layout == 0;
        const int slot = (lcd ? 6 : 3) * H;
        EXPECT_EQ(ui()->Fn_mode_frame->geometry(), QRect((lcd ? 30 : 20) * W, c.mode_top * slot, (lcd ? 25 : 10) * W, 4 * slot));
        EXPECT_EQ(ui()->Fn_function_frame->geometry(),
                  QRect((lcd ? 55 : 30) * W, c.func_top * slot, (lcd ? 25 : 10) * W, c.n * slot));
    }
    // An empty list leaves the function popup; a row of 9 places nothing.
    const QRect func = ui()->Fn_function_frame->geometry();
    // A last index of -1 means no entry, so there is no height to give and the function popup
    // keeps the rectangle of the last case.
    w().shortcut_function_max = -1;
    w().Shortcut_popup_place(0);
    EXPECT_EQ(ui()->Fn_function_frame->geometry(), func);
    // Read after the call above, which may still have moved the mode popup.
    const QRect mode = ui()->Fn_mode_frame->geometry();
    w().Shortcut_popup_place(9);
    EXPECT_EQ(ui()->Fn_mode_frame->geometry(), mode);
    w().display_mode = 0;
}

TEST_F(Groups, FnChoicesAreStored) {
    // The ids have gaps on purpose of the check: position 2 must be sent as id 17, so a position
    // sent in place of an id fails.
    const Json visca = Json::array({{{"cmd_id", 3}, {"name", "a"}}, {{"cmd_id", 8}, {"name", "b"}}, {{"cmd_id", 17}, {"name", "c"}}});
    const Json requests = Json::array({{{"api_req_id", 4}, {"name", "Rec"}}});
    answer({{"/keyboard", "", "visca_custom_cmd", "", ok(visca).dump()},
            {"/keyboard", "", "api_request_custom", "", ok(requests).dump()},
            {"/keyboard", "", "shortcut", "get_shortcut_list",
             ok(Json::array({{{"shortcut_id", 5}, {"func_type", 4}, {"func_general_id", 1}}})).dump()}});
    // The shortcut id is the row plus 1. Positions mean different things per type: for VISCA
    // commands position 2 is the third entry, for API requests position 0 is the none entry and 1
    // the first request, and for cameras the position is the id. The popup's type 4 is stored as 5
    // and its type 5 as 4, so the body cannot simply repeat the mode.
    struct Case {
        int row;
        bool function_open;
        int mode, pos;
        Json body; // null: nothing sent
    } cases[] = {
        {3, false, 0, 0, {{"shortcut_id", 4}, {"func_type", 0}, {"func_general_id", 0}}},
        {0, true, 3, 12, {{"shortcut_id", 1}, {"func_type", 3}, {"func_general_id", 12}}},
        {8, true, 2, 2, {{"shortcut_id", 9}, {"func_type", 2}, {"func_general_id", 17}}},
        {8, true, 2, 3, nullptr}, // the list has shrunk under the choice
        {1, true, 4, 0, {{"shortcut_id", 2}, {"func_type", 5}, {"func_general_id", 0}}},
        {1, true, 4, 1, {{"shortcut_id", 2}, {"func_type", 5}, {"func_general_id", 4}}},
        {1, true, 4, 2, nullptr},
        {6, true, 1, 4, {{"shortcut_id", 7}, {"func_type", 1}, {"func_general_id", 4}}},
        // A keyboard function is stored as type 4, the type vidcore runs
        // as one.
        {4, true, 5, 1, {{"shortcut_id", 5}, {"func_type", 4}, {"func_general_id", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.dump());
        w().cur_page = page::kShortcut;
        w().focus_index[page::kShortcut] = c.row;
        // Exactly one popup is open. From the mode popup type 0 is stored at once, as it has no
        // function to choose.
        w().shortcut_mode_popup = c.function_open ? 0 : 1;
        w().shortcut_function_popup = c.function_open ? 1 : 0;
        w().shortcut_mode_choice = c.mode;
        w().shortcut_function_choice = c.pos;
        const size_t from = mark();
        w().Shortcut_set_enter();
        const auto bodies = sent(from, "set_shortcut_info");
        if (c.body.is_null()) {
            EXPECT_TRUE(bodies.empty());
        } else {
            ASSERT_EQ(bodies.size(), 1u);
            EXPECT_EQ(bodies[0], c.body);
        }
        // The popups close and the type returns to 0 also when nothing was sent, so the next
        // opening starts from the first type.
        EXPECT_EQ(w().shortcut_mode_popup, 0);
        EXPECT_EQ(w().shortcut_function_popup, 0);
        EXPECT_EQ(w().shortcut_mode_choice, 0);
    }
    // The text comes from the shortcut list read after storing: func_type 4 with id 1 has to be
    // looked up among the keyboard functions.
    EXPECT_EQ(ui()->F5_shortcut->text(), "k1") << "the stored keyboard function shows as one";
}

// ---- The tally pages ------------------------------------------------------------

TEST_F(Groups, TallyTableEntryAndCameraPopup) {
    // The table row is the position in the list, not the tally number: Tally12 stands in row 1.
    // The third entry lacks tally_mode, and the fourth has a gpio_mode for which there is no text.
    const Json list = Json::array({
        {{"tally_id", 1}, {"gpio_mode", 0}, {"gpio_active", 0}, {"cam_id", 0}, {"tally_mode", 0}},
        {{"tally_id", 12}, {"gpio_mode", 1}, {"gpio_active", 1}, {"cam_id", 5}, {"tally_mode", 1}},
        {{"tally_id", 3}, {"gpio_mode", 1}, {"gpio_active", 1}, {"cam_id", 5}},
        {{"tally_id", 4}, {"gpio_mode", 7}, {"gpio_active", 0}, {"cam_id", 2}, {"tally_mode", 0}},
    });
    answer({{"/keyboard", "", "tally", "get_all", ok({{"tally_list", list}}).dump()}});
    QTableWidget *t = ui()->tally_list;
    ASSERT_GE(t->rowCount(), 7);
    // The marked cells show which rows the refresh leaves alone; the table takes ownership of the
    // new items.
    t->setItem(2, 1, new QTableWidgetItem("kept"));
    t->setItem(5, 1, new QTableWidgetItem("kept"));
    w().Tally_set_refresh();
    auto row = [&](int r) {
        std::vector<std::string> out;
        for (int c = 1; c <= 5; ++c)
            out.push_back(t->item(r, c) ? t->item(r, c)->text().toStdString() : "<none>");
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(row(0), (V{"Tally1", "None", "In", "Low", "Red"}));
    EXPECT_EQ(row(1), (V{"Tally12", "Cam5", "Out", "High", "Green"}));
    EXPECT_EQ(t->item(2, 1)->text(), "kept") << "an entry without a key leaves its row";
    EXPECT_EQ(row(3)[2], "") << "a value without a text";
    EXPECT_EQ(t->item(5, 1)->text(), "kept") << "rows past the list stay";

    // A reply without a tally list changes no cell.
    answer({{"/keyboard", "", "tally", "get_all", ok(Json::object()).dump()}});
    w().Tally_set_refresh();
    EXPECT_EQ(row(1)[0], "Tally12");

    // The entry's page: its values, the bare camera number, and its rows' focus.
    for (const Json &e : {list[1], list[0]}) {
        w().tally_entry = e;
        w().Tally_info_refresh();
        EXPECT_EQ(ui()->gpio_title->text(), "Tally" + QString::number(e["tally_id"].get<int>()));
        EXPECT_EQ(ui()->Gpio_info_0->text(), e["cam_id"] == 0 ? QString("None") : QString("5"));
        EXPECT_EQ(ui()->Gpio_info_1->text(), e["gpio_mode"] == 0 ? "In" : "Out");
    }
    QFrame *f[4] = {ui()->Gpio_set_frame_0, ui()->Gpio_set_frame_1, ui()->Gpio_set_frame_2, ui()->Gpio_set_frame_3};
    auto classes = [&] {
        V out;
        for (QFrame *x : f)
            out.push_back(cls(x).toStdString());
        return out;
    };
    w().Focus_gpio_set_show(1);
    EXPECT_EQ(classes(), (V{"frame5", "frame12", "frame5", "frame4"}));
    w().Focus_gpio_set_show(3);
    EXPECT_EQ(classes(), (V{"frame5", "frame5", "frame5", "frame11"}));
    // Row 4 does not exist, so the classes set for row 3 have to remain.
    w().Focus_gpio_set_show(4);
    EXPECT_EQ(classes(), (V{"frame5", "frame5", "frame5", "frame11"}));

    // The camera popup: None and the first cameras; past index 3 the window
    // ends on the focused entry.
    Json devices = Json::array({{{"cam_id", 1}, {"protocol_type", 2}, {"name", "Studio"}},
                                {{"cam_id", 2}, {"protocol_type", 0}, {"name", "X"}},
                                {{"cam_id", 3}, {"protocol_type", 2}, {"name", "VeryLongCameraName"}},
                                {{"cam_id", 4}, {"name", "no protocol"}}});
    for (int i = 5; i <= 8; ++i)
        devices.push_back({{"cam_id", i}, {"protocol_type", 1}, {"name", "C"}});
    answer({{"/ctrl_list", "", "device_list", "get_device_list", ok(devices).dump()}});
    QPushButton *b[4] = {ui()->Tally_cam_index_0, ui()->Tally_cam_index_1, ui()->Tally_cam_index_2, ui()->Tally_cam_index_3};
    auto texts = [&] {
        V out;
        for (QPushButton *x : b)
            out.push_back(x->text().toStdString());
        return out;
    };
    w().tally_cam_choice = 0;
    w().Focus_tally_cam_show(0);
    w().Tally_cam_list_refresh();
    EXPECT_EQ(texts(), (V{"None", "1-Studio", "2", "3-VeryLong..."}));
    EXPECT_EQ(cls(b[0]), "pushbutton6");
    // With None as 0 and camera 4 left out, position 7 is camera 8. The window of four ends there,
    // so it starts at position 4, camera 5, and the last button is lit.
    w().tally_cam_choice = 7;
    w().Focus_tally_cam_show(7);
    w().Tally_cam_list_refresh();
    EXPECT_EQ(texts(), (V{"5-C", "6-C", "7-C", "8-C"})) << "entries 3 to 7, the one without protocol skipped";
    EXPECT_EQ(cls(b[3]), "pushbutton6");
    // No answer: the texts stay.
    answer({{"/ctrl_list", "", "", "", "", ui::FakeApi::kEmptyBody}});
    w().tally_cam_choice = 0;
    w().Tally_cam_list_refresh();
    EXPECT_EQ(texts()[0], "5-C");
}

// ---- Shots ----------------------------------------------------------------------

// The group list, a group with its popups, the shortcut page with its
// popups and the tally pages, for the contact sheet: the LCD layout from
// the offscreen program, the HDMI one from the 1920 x 1080 one.
TEST_F(Groups, Shots) {
    // The screen decides the layout, since a shot in the wrong size would not match the sheet. The
    // skip comes before the window is changed, so nothing has to be put back.
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    if (width != 800 && width != 1920)
        GTEST_SKIP() << "the shots come from the offscreen and the 1920 x 1080 programs";
    const int layout = width == 800 ? 0 : 1;
    const std::string layout_name = layout ? "hdmi " : "lcd ";
    std::string name = layout_name;
    w().display_mode = layout;
    // display_mode alone does not lay out the window; ui_change applies it.
    w().ui_change();
    Json slot1 = cam(4, "Door");
    slot1["group_dev_id"] = 1;
    const Json group = {{"group_id", 2}, {"name", "Stage"}, {"dev_num", 1}, {"dev_list", {slot1, empty_slot(2), empty_slot(3), empty_slot(4)}}};
    const Json groups = ok(Json::array({group, {{"group_id", 3}, {"name", "Hall"}, {"dev_num", 0}, {"dev_list", Json::array()}}}));
    // The seven connections, so that no row keeps an earlier test's texts.
    Json tally = Json::array();
    // The values vary by row so that the shots show both texts of each column, and rows 3 and 6
    // have no camera.
    for (int i = 1; i <= 7; ++i)
        tally.push_back({{"tally_id", i}, {"gpio_mode", i % 2}, {"gpio_active", i > 4 ? 1 : 0}, {"cam_id", i % 3 == 0 ? 0 : i},
                         {"tally_mode", i % 2}});
    answer({{"/ctrl_list", "", "group_list", "get_group_list", groups.dump()},
            {"/ctrl_list", "", "group_list", "get_group_info", ok(group).dump()},
            {"/ctrl_list", "", "device_list", "get_device_list", ok(Json::array({cam(1, "Door"), cam(2, "Hall")})).dump()},
            {"/keyboard", "", "tally", "get_all", ok({{"tally_list", tally}}).dump()},
            {"/keyboard", "", "shortcut", "get_shortcut_list",
             ok(Json::array({{{"shortcut_id", 1}, {"func_type", 3}, {"func_general_id", 2}},
                             {{"shortcut_id", 2}, {"func_type", 4}, {"func_general_id", 1}}}))
                 .dump()}});
    // Each shot is of the page asked for, its frame shown, and of the popup
    // named (null: none) over it.
    auto visible = [](const char *name) {
        QWidget *x = w().findChild<QWidget *>(QLatin1String(name));
        return x && x->isVisibleTo(ui()->widget);
    };
    // The focus is drawn again first, which also fills the popups from the choices just set. The
    // checks only report, so one wrong page does not stop the remaining shots. The caption prefix
    // is read at each call and follows the language.
    auto shot = [&](int p, const char *frame, const char *popup, const std::string &caption) {
        w().Focus_refresh();
        EXPECT_EQ(w().cur_page, p) << caption;
        EXPECT_TRUE(visible(frame)) << caption << ": " << frame;
        if (popup)
            EXPECT_TRUE(visible(popup)) << caption << ": " << popup;
        ui::shot(&w(), name + caption);
    };
    auto show = [&](int p, const char *frame, const std::string &caption) {
        w().Page_show();
        shot(p, frame, nullptr, caption);
    };
    // English, the device's language from the factory, then Chinese.
    for (int language : {1, 0}) {
        // The real texts have to be back before the language is selected, since SetUp has put
        // short ones in their place.
        w().lang = *lang_;
        w().Language_select(language);
        w().Language_text_refresh();
        name = layout_name + (language ? "" : "Chinese ");
        w().group_page_mode = 0;
        w().Group_list_refresh();
        w().cur_page = page::kGroups;
        show(page::kGroups, "Camera_groups_frame", "camera groups");
        EXPECT_FALSE(ui()->Title_Group_list->text().isEmpty());
        EXPECT_EQ(ui()->camera_groups_list->rowCount(), 2);
        w().Group_select_apply();
        show(page::kGroupInfo, "Camera_groups_info_frame", "group information");
        // Row 2 is slot 1, which holds camera 4; on an existing group's empty slot the same call
        // would leave for the camera list.
        w().focus_index[page::kGroupInfo] = 2;
        w().Group_dev_save();
        shot(page::kGroupInfo, "Camera_groups_info_frame", "Groups_info_edit_frame", "group slot popup");
        w().Back_page24();

        w().cur_page = page::kShortcut;
        w().focus_index[page::kShortcut] = 1;
        show(page::kShortcut, "Kb_shortcut_set_frame", "shortcut keys");
        EXPECT_EQ(cls(ui()->frame_F2), "frame12") << "the focused row";
        w().Shortcut_set_enter();
        // The first enter opened the type popup. Type 3, the cameras, has functions to choose
        // from, so the next enter goes on to the function popup instead of storing.
        w().shortcut_mode_choice = 3;
        shot(page::kShortcut, "Kb_shortcut_set_frame", "Fn_mode_frame", "shortcut type popup");
        w().Shortcut_set_enter();
        shot(page::kShortcut, "Kb_shortcut_set_frame", "Fn_function_frame", "shortcut camera popup");
        w().Back_page9();
        w().Back_page9();

        w().cur_page = page::kTally;
        show(page::kTally, "Tally_set_frame", "tally");
        EXPECT_EQ(ui()->tally_list->rowCount(), 7);
        // Opens the focused row, row 0, on its own page; the edit call after it opens the camera
        // popup there.
        w().Tally_entry_open();
        show(page::kGpio, "Gpio_set_frame", "tally entry");
        w().Tally_entry_edit();
        shot(page::kGpio, "Gpio_set_frame", "Tally_cam_frame", "tally camera popup");
        w().Back_page31();
    }
    // The window is shared, so the language and layout are put back for any case that runs later.
    // SetUp resets display_mode but does not call ui_change.
    w().lang = *lang_;
    w().display_mode = 0;
    w().ui_change();
}

} // namespace
