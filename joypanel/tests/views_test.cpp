// The camera control of one started window: rocker and zoom frames from the
// keypad controller's end of the line, the camera calls and their replies
// at the fake API, the function hint in the views' labels.
#include "widget.h"

#include "form.h"
#include "http_communication.h"
#include "link_text.h"
#include "qrcodegenerate.h"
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
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <random>

#include <functional>
#include <string>
#include <vector>

namespace {

using jp_test::key;

using Json = ui::FakeApi::Json;

// The plain success reply, with no data member. The row lists below put it last under empty
// fields, so a request that no earlier row names still succeeds. A caller that needs data from
// such a request gets none: an image read answered by this row tells the window nothing.
const char kOk[] = R"({"rsp":"succeed","status":"00000"})";
// Four different numbers, so a member read into the wrong place shows up in an expectation: a
// recall has to carry pan 7, tilt 6 and zoom 5. The focus speed 4 appears in no recall body.
// Reading the speeds back after a store must leave pt_speeds[0] at 7.
const char kSpeeds[] =
    R"({"rsp":"succeed","status":"00000","data":{"pan_speed":7,"tilt_speed":6,"zoom_speed":5,"focus_speed":4}})";

// The hint texts the tests read: each names its key and position.
KbJson hint_texts() {
    // The result replaces the whole "Func_hint" object of the window's language texts, so a hint
    // whose key is not built here has no text to show. The keys have to be spelled exactly as the
    // window looks them up, odd spellings included.
    KbJson h = KbJson::object();
    for (const char *list : {"WB", "EXP", "Focus", "osd menu", "BLC"}) {
        KbJson a = KbJson::array();
        // Eleven entries give the positions 0 to 10. The highest one an expectation reads is
        // "EXP#10", reached from hint code 1 with sub 4, so a shorter list would leave that case
        // without its text.
        for (int i = 0; i < 11; ++i)
            a.push_back(std::string(list) + "#" + std::to_string(i));
        h[list] = a;
    }
    // These are single texts, not lists. The trailing colon separates the text from the number the
    // window appends: code 5 with sub 3 must read "Reset:3". The lock, unlock and "not support"
    // hints get no number and end with the colon.
    for (const char *one : {"Reset", "preset", "call", "group Reset", "group preset", "group call", "pt speed",
                            "zoom speed", "focus speed", "Keyboard Locked", "Kyeboard Unlocked", "not support"})
        h[one] = std::string(one) + ":";
    return h;
}

// One window serves the whole suite, and SetUp puts back just the fields it lists. The others,
// such as focus_index, focus_sub, wb_mode, exposure_mode and the popups, keep what the previous
// test left. So a test sets the ones it depends on and, at its end, clears states that would
// disturb later ones: an open popup, a running timer, a reply list that makes a refresh throw.
class Views : public ::testing::Test {
  protected:
    // Builds the deck once before the first test. The four other pointers point into it and own
    // nothing. Without a private network it returns early and all five stay null, which is why
    // SetUp repeats the same question before it touches them.
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        // The named row comes before the row of empty fields, an order every row list here keeps.
        // The speeds have to be answerable from the start, while the window is being built and
        // polls for the first time.
        deck_ = new jp_test::KeypadDeck(std::vector<ui::FakeApi::Row>{
            {"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info", kSpeeds},
            {"", "", "", "", kOk},
        });
        root_ = &deck_->root;
        peer_ = &deck_->peer;
        api_ = deck_->api.get();
        w_ = deck_->w.get();
    }
    static void TearDownTestSuite() {
        // Deleting the deck ends the window, the peer and the API together. When the suite was
        // skipped deck_ is null, and delete does nothing then.
        delete deck_;
        deck_ = nullptr;
        w_ = nullptr;
    }
    void SetUp() override {
        // This has to stay the first step: when the reason is not empty, deck_ was not built and
        // every line below would go through a null pointer. GTEST_SKIP returns from SetUp and
        // keeps the test body from running.
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(peer_->ok());
        // Replaces whatever rows the previous test scripted, so a refusal or a reply that is no
        // JSON set there does not carry over into this test.
        api_->set_rows({{"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info", kSpeeds}, {"", "", "", "", kOk}});
        Widget &w = *w_;
        // The one-second poll stays still too (a worker job's end starts
        // it): its results would refresh the views and fetch the speeds
        // within a step.
        QMetaObject::invokeMethod(
            w.http_com, [&w] { w.http_com->poll_timer->stop(); }, Qt::BlockingQueuedConnection);
        // The blocking call above returns after the poll timer has been stopped in the thread of
        // http_com; it needs that object to live in another thread, or it would wait for itself.
        // Events the worker queued for the window before that are handled here, before the fields
        // are set. Handled later, they could overwrite the values below.
        QCoreApplication::processEvents();
        w.cur_page = 0;
        w.display_mode = 0;
        w.kb_locked = 0;
        // Any value other than 0 and 1 would do for the movement tests: those two are the ones
        // during which rocker and zoom frames send nothing.
        w.calib_type = 2;
        // Protocol 1 is the VISCA case of the tables below. It supports most of what the keys and
        // knobs ask for, so a test names another protocol just where the refusal or a different
        // path matters.
        w.ctrl_protocol_type = 1;
        w.osd_menu_open = 0;
        // The four rocker fields carry state from one frame to the next. Left over from an earlier
        // test, a set rocker_stepped would make the first deflection count as already used up, and
        // a held button would turn a move into a cell choice.
        w.rocker_button_state = 0;
        w.rocker_far = 0;
        w.rocker_stepped = 0;
        w.rocker_last_dir = 0;
        w.lang["Func_hint"] = hint_texts();
        // Emptied so that an expectation of an empty prompt proves that nothing was written during
        // this test.
        w.ui->C1_Prompt_instruction_0->setText(QString());
    }

    static bool until(const std::function<bool()> &done) { return jp_test::pump_until(done); }
    // Sends frames and waits until the window has handled them.
    static void send(const std::vector<ui::Bytes> &frames) { jp_test::send_frames(*peer_, *w_, frames); }
    // A position in the request log, taken before a step and handed to since() or sent() after it.
    // It relies on requests being numbered from 0 in the order of the log: with five logged, 0 to
    // 4, it gives 5, and the next request is the first one with seq >= 5.
    static int seq() { return int(api_->requests().size()); }
    static std::vector<ui::FakeApi::Request> since(int from) {
        std::vector<ui::FakeApi::Request> out;
        for (const auto &r : api_->requests())
            if (r.seq >= from)
                out.push_back(r);
        return out;
    }
    // Returns just the data member of each matching request, in the order sent. The opt alone
    // selects: "set_preset" exists on both the camera route and the group route, so a test that
    // must tell them apart looks at the path through since().
    static std::vector<Json> sent(const std::string &opt, int from) {
        std::vector<Json> out;
        for (const auto &r : since(from))
            if (r.opt == opt)
                out.push_back(r.json()["data"]);
        return out;
    }
    // The command frames the window writes while `step` runs, up to a mark
    // frame of a command it never sends.
    // Frames still on the line from an earlier step are let through first
    // (the line keeps their order: once a mark is in, all before it are).
    static std::vector<ui::KeypadCommand> frames_of(const std::function<void()> &step) {
        // The search for the first mark starts at the count taken before it is written. Otherwise
        // a mark left in the log by an earlier call would be found at once, and the wait would end
        // before the old frames had passed.
        const size_t before = peer_->commands().size();
        w_->Kb_cmd_send(0x7E, 0, 0, 0, 0, 2);
        if (!peer_->wait_command(0x7E, 20000, before)) {
            // Returning an empty list would satisfy a caller that expects no frames, so the
            // failure is recorded here explicitly. The same holds for the second mark below.
            ADD_FAILURE() << "the mark frame never came";
            return {};
        }
        // Taken after the first mark has arrived, so the index lies behind it and behind
        // everything written earlier. Frames of the step are then those from this index up to the
        // next 0x7E.
        const size_t from = peer_->commands().size();
        step();
        w_->Kb_cmd_send(0x7E, 0, 0, 0, 0, 2);
        std::vector<ui::KeypadCommand> out;
        if (!peer_->wait_command(0x7E, 20000, from)) {
            ADD_FAILURE() << "the mark frame never came";
            return out;
        }
        // A copy of the log, so frames arriving during the loop do not change what is walked. The
        // loop stops at the closing mark, which is not part of the result. A step that itself
        // wrote command 0x7E would have its frames cut off there.
        const auto all = peer_->commands();
        for (size_t i = from; i < all.size() && all[i].command() != 0x7E; ++i)
            out.push_back(all[i]);
        return out;
    }
    static QString c1_prompt() { return w_->ui->C1_Prompt_instruction_0->text(); }

    // Static, because googletest creates a new Views object for each test while SetUpTestSuite
    // runs once without any object. Members of the object would be lost between tests.
    static jp_test::KeypadDeck *deck_;
    static ui::Root *root_;
    static ui::KeypadPeer *peer_;
    static ui::FakeApi *api_;
    static Widget *w_;
};

jp_test::KeypadDeck *Views::deck_ = nullptr;
ui::Root *Views::root_ = nullptr;
ui::KeypadPeer *Views::peer_ = nullptr;
ui::FakeApi *Views::api_ = nullptr;
Widget *Views::w_ = nullptr;

// Six bytes: start byte, 0x02 for the rocker, zero, direction, speeds, zero. Directions: 0 centre,
// 1 left, 2 right, 3 up, 4 down, 5 up-left, 6 up-right, 7 down-left, 8 down-right. The speed byte
// holds pan in its high half and tilt in its low half, so 0x05 is pan 0 and tilt 5.
ui::Bytes rocker(uint8_t dir, uint8_t speed) { return {0xFF, 0x02, 0x00, dir, speed, 0x00}; }

TEST_F(Views, TheRockerUpMovesTheCameraAndTheCentreStopsIt) {
    const int from = seq();
    send({rocker(3, 0x05), rocker(0, 0x00)});
    const auto reqs = since(from);
    // The exact count matters as much as the contents: one request per frame and nothing in
    // between. It is an ASSERT because the lines below index into the list.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/ptzctrl");
    EXPECT_EQ(reqs[0].query, "option=transmit&login_check_flag=1");
    EXPECT_EQ(reqs[0].json(), Json::parse(R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":0,"tilt_speed":5}})"));
    // The centre is sent as a move with both speeds at zero, through the same "pan_tilt" call;
    // there is no separate stop request.
    EXPECT_EQ(reqs[1].json()["data"], (Json{{"pan_speed", 0}, {"tilt_speed", 0}}));
}

TEST_F(Views, EachDirectionSignsItsSpeeds) {
    // Speed byte 0x83: pan 8 read as 10, tilt 3.
    struct Case {
        // The straight directions carry both speeds as well. Up with 0x83 sends pan 10 along with
        // tilt 3, and a sign changes just for the axis the direction names: right (2, 6, 8) makes
        // pan negative, down (4, 7, 8) makes tilt negative.
        uint8_t dir;
        int pan, tilt;
    } cases[] = {{1, 10, 3}, {2, -10, 3}, {3, 10, 3}, {4, 10, -3}, {5, 10, 3}, {6, -10, 3}, {7, 10, -3}, {8, -10, -3}};
    // The three channel views must behave alike here. The rocker button is not held, so none of
    // them takes the deflection as a choice of cell.
    for (int page : {0, 1, 2}) {
        w_->cur_page = page;
        for (const Case &c : cases) {
            const int from = seq();
            // The same deflection twice shows that a repeated frame is sent again and not dropped
            // as unchanged. With the centre frame that makes three moves, the last one being the
            // stop.
            send({rocker(c.dir, 0x83), rocker(c.dir, 0x83), rocker(0, 0)});
            const auto moves = sent("pan_tilt", from);
            ASSERT_EQ(moves.size(), 3u) << "page " << page << " dir " << int(c.dir);
            EXPECT_EQ(moves[0], (Json{{"pan_speed", c.pan}, {"tilt_speed", c.tilt}})) << int(c.dir);
            EXPECT_EQ(moves[1], moves[0]) << int(c.dir);
        }
    }
}

TEST_F(Views, TheMovementRuleHoldsVISCAWhileItsMenuIsOpen) {
    // A far (above 2) up deflection: first frame always, follow-ups by the
    // rule; left on the nine-channel view always.
    struct Case {
        const char *name;
        // Menu is the value put in osd_menu_open, and moves is how many of three equal frames must
        // reach the camera. Three means every frame, one means the first frame and no follow-up.
        // Protocol 6 gives one even with the menu closed. The diagonal gives three with VISCA's
        // menu open, so the hold applies to the straight directions.
        int page, protocol, menu;
        uint8_t dir;
        size_t moves;
    } cases[] = {
        {"VISCA, menu closed", 0, 1, 0, 3, 3}, {"VISCA, menu open", 0, 1, 1, 3, 1},
        {"Sony VISCA, menu open", 1, 8, 1, 4, 1}, {"ONVIF, menu open", 0, 2, 1, 3, 3},
        {"NDI, menu open", 0, 7, 1, 1, 3},     {"Pelco-D, menu open", 0, 4, 1, 2, 3},
        {"protocol 6", 0, 6, 0, 3, 1},         {"nine channels, left, menu open", 2, 1, 1, 1, 3},
        {"diagonal, menu open", 0, 1, 1, 5, 3},
    };
    for (const Case &c : cases) {
        w_->cur_page = c.page;
        w_->ctrl_protocol_type = c.protocol;
        w_->osd_menu_open = c.menu;
        const int from = seq();
        // Both halves of 0x55 are 5, above 2 on either axis, so each case counts as a far
        // deflection whatever its direction. No centre frame is in this batch; its stop would be
        // counted as one more move.
        send({rocker(c.dir, 0x55), rocker(c.dir, 0x55), rocker(c.dir, 0x55)});
        EXPECT_EQ(sent("pan_tilt", from).size(), c.moves) << c.name;
        // The count has been taken, so the stop sent now does not disturb it. The centre frame
        // ends the deflection, and the next case begins again with a first frame; without it that
        // frame would be judged as a follow-up of this case.
        w_->osd_menu_open = 0;
        send({rocker(0, 0)});
    }
}

TEST_F(Views, NothingMovesDuringACalibrationAndNotSupportIsShown) {
    for (int calib : {0, 1}) {
        w_->calib_type = calib;
        const int from = seq();
        // A deflection, a zoom twist of 5 and the centre, all in one batch. Even the stop must not
        // be sent, since no movement was started.
        send({rocker(3, 0x05), {0xFF, 0x03, 0x00, 0x01, 0x05, 0x00}, rocker(0, 0)});
        EXPECT_TRUE(since(from).empty()) << calib;
    }
    w_->calib_type = 2;
    // The same refusal is scripted for two calls, because they treat it differently: a refused
    // preset leaves the prompt empty, while a refused move puts up "not support". The preset is
    // called first, so the empty prompt cannot be a hint that has already been replaced.
    api_->set_rows({{"/ptzctrl", "transmit", "ptz_ctrl", "pan_tilt", R"({"rsp":"failed","status":"00012"})"},
                    {"/ptzctrl", "transmit", "ptz_ctrl", "set_preset", R"({"rsp":"failed","status":"00012"})"},
                    {"", "", "", "", kOk}});
    w_->Ptz_set_preset(3);
    EXPECT_TRUE(c1_prompt().isEmpty());
    send({rocker(3, 0x05)});
    EXPECT_EQ(c1_prompt(), "not support:");
    EXPECT_TRUE(w_->hint_timer->isActive());
    // Set to 1 while a hint is on screen, and back to 0 when the hint timer expires.
    EXPECT_EQ(w_->func_hint_shown, 1);
    // A reply that is no JSON: no hint.
    w_->ui->C1_Prompt_instruction_0->setText(QString());
    // Here the reply cannot be parsed at all, so there is no status to judge. The prompt was
    // emptied just above, since the refused move had filled it.
    api_->set_rows({{"/ptzctrl", "transmit", "ptz_ctrl", "zoom", "", ui::FakeApi::kNotJson}, {"", "", "", "", kOk}});
    w_->Ptz_zoom(3);
    EXPECT_TRUE(c1_prompt().isEmpty());
}

TEST_F(Views, TheZoomTwistZoomsOnTheViewsAndGoesBackOnceOnTheMenu) {
    // The sign chooses the direction byte, 1 for positive and 2 for negative, and the amount goes
    // in the byte after it. So twist(-9) becomes direction 2 with 9, and twist(0) is the release.
    auto twist = [](int v) -> ui::Bytes {
        return {0xFF, 0x03, 0x00, uint8_t(v < 0 ? 2 : 1), uint8_t(v < 0 ? -v : v), 0x00};
    };
    int from = seq();
    send({twist(3), twist(8), twist(9), twist(0)});
    auto zooms = sent("zoom", from);
    // Four frames, four zoom calls, the release included. Speed 3 passes unchanged and 8 is raised
    // to 10, as with the rocker's pan.
    ASSERT_EQ(zooms.size(), 4u);
    EXPECT_EQ(zooms[0]["zoom_speed"], 3);
    EXPECT_EQ(zooms[1]["zoom_speed"], 10);
    EXPECT_EQ(zooms[3]["zoom_speed"], 0);
    // The camera menu open: a small twist nothing, a far one "back" once.
    w_->osd_menu_open = 1;
    from = seq();
    // -3 is too small to count, the first -9 sends "back", and the two repeats belong to the same
    // twist and send nothing. The zoom call must stay unused throughout, the release included.
    send({twist(-3), twist(-9), twist(-9), twist(-9), twist(0)});
    EXPECT_TRUE(sent("zoom", from).empty());
    const auto menus = sent("osd_menu", from);
    ASSERT_EQ(menus.size(), 1u);
    // The member name is the one the request carries, so it has to be spelled like this.
    EXPECT_EQ(menus[0]["menu_commond"], "back");
    // The rocker button held: nothing.
    w_->osd_menu_open = 0;
    w_->rocker_button_state = 1;
    from = seq();
    // Called directly, without a frame, because the point is the check of the held rocker button
    // inside the method.
    w_->Zoom_twist(5);
    EXPECT_TRUE(since(from).empty());
    w_->rocker_button_state = 0;
    // A far twist on a menu page goes back as the menu key does, but a
    // number still being typed stays open.
    Widget &w = *w_;
    // With last_channel_page at 0, going back from the search page must land on page 0. The second
    // twist(9) belongs to the same turn and must not disturb that. The typed number counts as open
    // through conbination_pending, which has to survive the change of page.
    w.cur_page = page::kSearchMode;
    w.menu_key_lit = 0;
    w.last_channel_page = 0;
    w.conbination_pending = 1;
    send({twist(9), twist(9), twist(0)});
    EXPECT_EQ(w.cur_page, 0);
    EXPECT_EQ(w.conbination_pending, 1);
    w.conbination_pending = 0;
    // The entry was opened by setting its flag by hand, so it is closed by hand too. A timer left
    // running could expire inside a later test and close the entry that test has just typed.
    w.combination_timer->stop();
}

TEST_F(Views, TheRockerButtonPicksACellInsteadOfMoving) {
    Widget &w = *w_;
    w.cur_page = 1;
    // On the four-channel view focus_index is the row and focus_sub the column, both from 0; the
    // cell is row * 2 + column. Down and then right from cell 0 has to end at row 1, column 1,
    // which is cell 3.
    w.focus_index[1] = 0;
    w.focus_sub[1] = 0;
    w.rocker_button_state = 1;
    const int from = seq();
    w.Rocker_down(0, -5);
    // One deflection gives one step, and rocker_stepped remembers that it was used. Clearing it
    // stands for a return to the centre; without that the push to the right would be ignored.
    w.rocker_stepped = 0;
    w.Rocker_right(-5, 0);
    EXPECT_EQ(w.focus_index[1], 1);
    EXPECT_EQ(w.focus_sub[1], 1);
    // Nine channels: down held runs to the edge, up held one row only.
    w.cur_page = 2;
    w.focus_index[2] = 0;
    w.rocker_stepped = 0;
    for (int i = 0; i < 4; ++i)
        w.Rocker_down(0, -5);
    // Four calls without clearing rocker_stepped run from row 0 to 2, the last of three rows, and
    // stop there. Upwards the same four calls move a single row, from 2 to 1. The two directions
    // differ on purpose here, so do not make one expectation follow the other.
    EXPECT_EQ(w.focus_index[2], 2);
    w.rocker_stepped = 0;
    for (int i = 0; i < 4; ++i)
        w.Rocker_up(0, 5);
    EXPECT_EQ(w.focus_index[2], 1);
    EXPECT_TRUE(since(from).empty());
}

TEST_F(Views, TheRockerStepsAMenuRowOncePerDeflection) {
    Widget &w = *w_;
    w.cur_page = page::kMainMenu;
    w.focus_index[page::kMainMenu] = 0;
    // The bound is the highest row index, not the number of rows: with 5 the rows run from 0 to 5.
    // The search page below shows the same, wrapping from row 0 to row 2 with a bound of 2.
    w.focus_row_max = 5;
    // Held down: one row; up-right and back to down: one more.
    send({rocker(4, 0x05), rocker(4, 0x05), rocker(4, 0x05)});
    EXPECT_EQ(w.focus_index[page::kMainMenu], 1);
    // Up-right ends the old deflection without stepping the row itself, and the following down
    // counts as new: 1 becomes 2. Had the diagonal moved the row up as well, the result would be
    // 1.
    send({rocker(6, 0x05), rocker(4, 0x05), rocker(0, 0)});
    EXPECT_EQ(w.focus_index[page::kMainMenu], 2);
    // Row 0 up: the limit tone, the row stays.
    w.focus_index[page::kMainMenu] = 0;
    w.rocker_far = w.rocker_stepped = 0;
    w.Rocker_up(0, 5);
    EXPECT_EQ(w.focus_index[page::kMainMenu], 0);
    // The search-type page wraps both ways.
    w.cur_page = page::kSearchMode;
    w.focus_row_max = 2;
    w.focus_index[page::kSearchMode] = 0;
    w.rocker_stepped = 0;
    w.Rocker_up(0, 5);
    EXPECT_EQ(w.focus_index[page::kSearchMode], 2);
    // On the search page the row is also the choice, so search_mode_choice has to follow the focus
    // through the wrap.
    EXPECT_EQ(w.search_mode_choice, 2);
    w.rocker_stepped = 0;
    w.Rocker_down(0, -5);
    EXPECT_EQ(w.focus_index[page::kSearchMode], 0);
}

TEST_F(Views, PresetsAndImageCallsCarryTheirMembers) {
    Widget &w = *w_;
    // The body is the complete JSON expected. Camera calls go to /ptzctrl with option=transmit,
    // the group calls to /keyboard with option=setinfo. Preset 0 is an ordinary number here, and
    // the trigger has no data member at all.
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *route, *query, *body;
    } cases[] = {
        {"set preset", [&] { w.Ptz_set_preset(12); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"ptz_ctrl","opt":"set_preset","data":{"preset_id":12}})"},
        {"clear preset", [&] { w.Ptz_clear_preset(0); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"ptz_ctrl","opt":"clear_preset","data":{"preset_id":0}})"},
        {"group set", [&] { w.Group_set_preset(4); }, "/keyboard", "option=setinfo&login_check_flag=1",
         R"({"group":"group_preset","opt":"set_preset","data":{"preset_id":4}})"},
        {"group clear", [&] { w.Group_clear_preset(4); }, "/keyboard", "option=setinfo&login_check_flag=1",
         R"({"group":"group_preset","opt":"clear_preset","data":{"preset_id":4}})"},
        {"focus two", [&] { w.Set_focus_mode2(); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"ptz_ctrl","opt":"set_focus_mode","data":{"mode_id":2}})"},
        {"focus one", [&] { w.Ptz_focus_one(-10); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"ptz_ctrl","opt":"focus_one","data":{"focus_speed":-10}})"},
        {"trigger", [&] { w.One_push_wb_trigger(); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"image","opt":"one_push_wb_trigger"})"},
        {"white balance", [&] { w.Set_white_balance_mode(3); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"image","opt":"set_white_balance_mode","data":{"mode_id":3}})"},
        {"iris", [&] { w.Image_iris_step(0); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"image","opt":"iris","data":{"flag":0}})"},
        {"backlight", [&] { w.Set_backlight_mode(1); }, "/ptzctrl", "option=transmit&login_check_flag=1",
         R"({"group":"image","opt":"set_backlight_mode","data":{"backlight_mode":1}})"},
    };
    for (const Case &c : cases) {
        const int from = seq();
        c.call();
        const auto reqs = since(from);
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(reqs[0].path, c.route) << c.name;
        EXPECT_EQ(reqs[0].query, c.query) << c.name;
        // Compares presence with presence: a call without parameters must leave "data" out instead
        // of sending it empty or null.
        EXPECT_EQ(reqs[0].body.find("\"data\"") != std::string::npos, std::string(c.body).find("data") != std::string::npos);
        // Comparing the dumped text also holds the order of the members, group, then opt, then
        // data, because this JSON type keeps the order in which members were put in. The value
        // expected is parsed first, so spacing does not matter.
        EXPECT_EQ(reqs[0].json().dump(), Json::parse(c.body).dump()) << c.name;
    }
}

TEST_F(Views, ARecallAsksTheSpeedsFirstAndUsesOnesWhenThatFails) {
    Widget &w = *w_;
    int from = seq();
    w.Ptz_recall_preset(9);
    auto reqs = since(from);
    // Two requests, the question for the speeds and the recall itself. The recall has to use the
    // answer of the first, so their order cannot be turned round.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].opt, "get_ctrl_speed_info");
    EXPECT_EQ(reqs[1].json().dump(),
              R"({"group":"ptz_ctrl","opt":"recall_preset","data":{"preset_id":9,"pan_speed":7,"tilt_speed":6,"zoom_speed":5}})");
    // The question for the speeds now gets a reply that is no JSON. The recall is sent
    // nonetheless, with pan, tilt and zoom at 1, so a silent speed store does not block a preset.
    api_->set_rows({{"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info", "", ui::FakeApi::kNotJson},
                    {"", "", "", "", kOk}});
    from = seq();
    w.Group_recall_preset(2);
    reqs = since(from);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/keyboard");
    EXPECT_EQ(reqs[1].json().dump(),
              R"({"group":"group_preset","opt":"recall_preset","data":{"preset_id":2,"pan_speed":1,"tilt_speed":1,"zoom_speed":1}})");
}

TEST_F(Views, TheInitialImageStateIsTheDataOfASuccess) {
    // Null tells the caller that there is no state. That covers a success without data, an array
    // as the reply, and a failed status even though the reply contains a data member: the status
    // is judged before the data.
    struct Case {
        const char *reply;
        bool null;
    } cases[] = {
        {R"({"rsp":"succeed","status":"00000","data":{"get_iris":{"iris":4}}})", false},
        {R"({"rsp":"succeed","status":"00000"})", true},
        {R"({"rsp":"failed","status":"220005","data":{"get_iris":{"iris":4}}})", true},
        {"[1]", true},
    };
    for (const Case &c : cases) {
        api_->set_rows({{"/ptzctrl", "transmit", "image", "get_init_info", c.reply}, {"", "", "", "", kOk}});
        const int from = seq();
        const KbJson state = w_->Get_init_info();
        EXPECT_EQ(state.is_null(), c.null) << c.reply;
        ASSERT_EQ(since(from).size(), 1u);
        // The question carries no parameters, and its body must have no data member.
        EXPECT_FALSE(since(from)[0].json().contains("data"));
    }
}

TEST_F(Views, TheHintPicksItsTextAndLabel) {
    Widget &w = *w_;
    // The code chooses the list and sub its entry, sometimes shifted. Code 1 adds 6 (sub 0 is
    // EXP#6) and code 2 adds 2 (sub 2 is Focus#4), while codes 11, 12 and 13 use sub directly.
    // Code 0 has its own mapping: 0, 1, 2, 3 and 5 become 4, 6, 7, 5 and 8, and sub 4 has no text.
    struct Case {
        int code, sub;
        const char *text;
    } cases[] = {
        {0, 0, "WB#4"},   {0, 1, "WB#6"},   {0, 2, "WB#7"},        {0, 3, "WB#5"},      {0, 5, "WB#8"},
        {0, 4, ""},       {11, 3, "WB#3"},  {1, 0, "EXP#6"},       {1, 4, "EXP#10"},    {12, 5, "EXP#5"},
        {2, 2, "Focus#4"}, {13, 1, "Focus#1"}, {3, 1, "osd menu#1"}, {4, 0, "BLC#0"},   {5, 3, "Reset:3"},
        {6, 12, "preset:12"}, {7, -1, "call:-1"}, {8, 5, "pt speed:5"}, {9, 10, "zoom speed:10"},
        {10, 1, "focus speed:1"}, {15, 0, "Keyboard Locked:"}, {16, 0, "Kyeboard Unlocked:"},
        {14, 0, "not support:"}, {14, 1, ""}, {42, 0, ""}, {17, 2, "group Reset:2"},
    };
    w.cur_page = 0;
    for (const Case &c : cases) {
        // With "old" in the label, an expected empty text proves that the call wrote the empty
        // string and did not simply leave the label alone. Stopping the timer proves in the same
        // way that each call starts it, also for a code without a text.
        w.ui->C1_Prompt_instruction_0->setText("old");
        w.hint_timer->stop();
        w.Func_hint_show(c.code, c.sub);
        EXPECT_EQ(c1_prompt().toStdString(), c.text) << c.code << "/" << c.sub;
        EXPECT_TRUE(w.hint_timer->isActive());
        EXPECT_EQ(w.hint_timer->interval(), 2000);
    }
    // Four channels, cell column 1 row 0: that cell's prompt, its address
    // hidden, the others kept.
    w.cur_page = 1;
    w.focus_sub[1] = 1;
    w.focus_index[1] = 0;
    QLabel *prompts[4] = {w.ui->C4_0_Prompt_instruction, w.ui->C4_1_Prompt_instruction,
                          w.ui->C4_2_Prompt_instruction, w.ui->C4_3_Prompt_instruction};
    QLabel *addresses[4] = {w.ui->C4_cammera_ip_0, w.ui->C4_cammera_ip_1, w.ui->C4_cammera_ip_2,
                            w.ui->C4_cammera_ip_3};
    // All four cells start alike, empty and with their addresses visible, so the checks below can
    // tell the one changed cell from the others.
    for (int i = 0; i < 4; ++i) {
        prompts[i]->setText(QString());
        addresses[i]->setVisible(true);
    }
    // Row 0, column 1 is cell 0 * 2 + 1 = 1. The prompt takes the place of that cell's address,
    // which is why the address is hidden while the prompt is shown.
    w.Func_hint_show(7, 3);
    EXPECT_EQ(prompts[1]->text(), "call:3");
    EXPECT_TRUE(addresses[1]->isHidden());
    EXPECT_FALSE(addresses[0]->isHidden());
    EXPECT_FALSE(addresses[3]->isHidden());
    // A group hint: every cell emptied and its address hidden, the group line.
    w.Func_hint_show(18, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(prompts[i]->text().isEmpty());
        EXPECT_TRUE(addresses[i]->isHidden());
    }
    // The group line is reached through a pointer in the window, so it is checked before its text
    // is read.
    ASSERT_TRUE(w.channel4_hint_label);
    EXPECT_EQ(w.channel4_hint_label->text(), "group preset:6");
    // The timer's expiry empties the labels and shows the addresses again.
    ui::fire(w.hint_timer);
    EXPECT_TRUE(w.channel4_hint_label->text().isEmpty());
    EXPECT_FALSE(addresses[2]->isHidden());
    EXPECT_EQ(w.func_hint_shown, 0);
    // A cell outside the grid: nothing shown, the timer still runs.
    w.focus_sub[1] = 3;
    w.Func_hint_show(6, 1);
    for (QLabel *p : prompts)
        EXPECT_TRUE(p->text().isEmpty());
    EXPECT_TRUE(w.hint_timer->isActive());
}

TEST_F(Views, TheAddressCheckTakesDottedQuadsOnly) {
    // Up to three digits per part, so 010 passes and 0255 does not, although its value would fit.
    // One newline at the end is accepted and two are refused. A leading blank, a sign, an empty
    // part or a fifth dot is refused, as is the empty text.
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"192.168.1.1", true},  {"0.0.0.0", true},     {"255.255.255.255", true}, {"010.001.000.099", true},
        {"1.2.3.4\n", true},    {"256.1.1.1", false},  {"1.2.3", false},          {"1.2.3.4.", false},
        {" 1.2.3.4", false},    {"1.2.3.4x", false},   {"", false},               {"1.2.3.0255", false},
        {"1..3.4", false},      {"-1.2.3.4", false},   {"1.2.3.4\n\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(w_->Ip_format_check(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST_F(Views, NamesAreCutToTheirCellBetweenWholeCharacters) {
    // U+4E2D, U+6587 and U+5B57: three bytes each in UTF-8.
    struct Case {
        // The limit is compared with the length in UTF-8 bytes, the dots not counted: six letters
        // stay at limit 6, while "abcdef..." has nine bytes. Three of the characters are nine
        // bytes, so they stay at 10 and are cut at 6. A cut may keep fewer bytes than the limit:
        // fifteen bytes at limit 10 leave a single character.
        const char *text;
        int limit;
        const char *out;
    } cases[] = {
        {"abcdefgh", 6, "abcdef..."},
        {"abcdef", 6, "abcdef"},
        {"", 6, ""},
        {"\u4e2d\u6587\u5b57", 10, "\u4e2d\u6587\u5b57"},
        {"\u4e2d\u6587\u5b57", 6, "\u4e2d..."},
        {"\u4e2d\u6587\u5b57\u4e2d\u6587", 10, "\u4e2d..."},
        {"\u4e2d\u6587\u5b57\u4e2d\u6587", 20, "\u4e2d\u6587\u5b57\u4e2d\u6587"},
        {"\u4e2d\u6587\u5b57\u4e2d\u6587\u5b57\u4e2d", 20, "\u4e2d\u6587\u5b57..."},
        {"ab\u4e2d\u6587cde", 10, "ab\u4e2d\u6587..."},
        // A Latin text whose cut would fall inside its accented letter.
        {"abcde\u00e9fgh", 6, "abcde..."},
        {"ab\u4e2dcdefghij", 10, "ab\u4e2dc..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(w_->Text_elide(c.limit, QString::fromUtf8(c.text)).toStdString(), c.out) << c.text << " " << c.limit;

    // Random bytes (seeded), read as UTF-8: what comes out is valid UTF-8.
    std::mt19937 rng(103);
    // The number of entries has to match the "round % 6" that picks one below.
    const int limits[] = {6, 7, 10, 15, 17, 20};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 39 bytes, so the empty text and texts below, at and above each
        // limit all occur.
        std::string bytes(rng() % 40, '\0');
        for (char &b : bytes) {
            // A quarter of the bytes is ASCII, a quarter starts a three-byte character (0xE4 to
            // 0xE9), and half are continuation bytes. This mixture gives many whole characters and
            // many broken ones. The decoding replaces the broken ones before the text reaches the
            // method.
            const unsigned r = rng() % 4;
            b = char(r == 0 ? rng() % 128 : r == 1 ? 0xE4 + rng() % 6 : 0x80 + rng() % 64);
        }
        const QString out = w_->Text_elide(limits[round % 6], QString::fromUtf8(bytes.data(), int(bytes.size())));
        const QByteArray utf8 = out.toUtf8();
        // Encoding, decoding and encoding again returns the same bytes just when the text encodes
        // cleanly. A cut through the middle of a character would come back with a replacement
        // character and differ.
        EXPECT_EQ(QString::fromUtf8(utf8.data(), utf8.size()).toUtf8(), utf8);
        // No lone half of a pair.
        for (int i = 0; i < out.size(); ++i) {
            if (out[i].isHighSurrogate()) {
                ASSERT_TRUE(i + 1 < out.size() && out[i + 1].isLowSurrogate());
            } else if (out[i].isLowSurrogate()) {
                ASSERT_TRUE(i > 0 && out[i - 1].isHighSurrogate());
            }
        }
    }
}

TEST_F(Views, TheSpeedZonesShowTheSpeedsOnceEach) {
    Widget &w = *w_;
    // pt_speeds holds pan, tilt and zoom at 0, 1 and 2. speed_selector decides whether zone 3
    // shows the first or the second, so the two get different values.
    w.pt_speeds[0] = 4;
    w.pt_speeds[1] = 2;
    w.pt_speeds[2] = 10;
    w.speed_selector = 0;
    const auto first = frames_of([&] { w.Speed_zone_light_refresh(); });
    std::vector<std::string> zones;
    for (const auto &f : first)
        if (f.command() == 0x9A)
            zones.push_back(std::to_string(f.bytes[2]) + ":" + std::to_string(f.bytes[3]));
    // Zone 4 shows the zoom speed 10 as 9, zone 3 the pan speed.
    EXPECT_EQ(zones, (std::vector<std::string>{"4:9", "3:4"}));
    // Nothing has changed since the first run, so nothing may be written. The window compares with
    // what it sent last, and a light that should be repeated needs a change in between.
    EXPECT_TRUE(frames_of([&] { w.Speed_zone_light_refresh(); }).empty());
    w.speed_selector = 1;
    const auto tilt = frames_of([&] { w.Speed_zone_light_refresh(); });
    // Changing the selector touches zone 3 alone. The zoom zone still shows 9 and must not be sent
    // again.
    ASSERT_EQ(tilt.size(), 1u);
    EXPECT_EQ(tilt[0].bytes[3], 2);
}

TEST_F(Views, TheExposureValueShowsItsLevelOnZoneFive) {
    Widget &w = *w_;
    // Mode and item together decide which value is read. In mode 1 item 0 is the iris, 1 the
    // shutter and 2 the brightness; modes 2, 3 and 4 have one value each, shutter, iris and
    // brightness. The level is held within 0 to 9: an iris of 31 gives 9 and one of -2 gives 0.
    struct Case {
        int mode, item;
        const char *opt, *member;
        int value, level;
    } cases[] = {
        {1, 0, "get_iris", "iris", 12, 4},        {1, 1, "get_shutter", "shutter", 19, 9},
        {2, 0, "get_shutter", "shutter", 14, 7},  {4, 0, "get_bright", "bright", 255, 9},
        {4, 0, "get_bright", "bright", 200, 8},   {4, 0, "get_bright", "bright", 160, 6},
        {4, 0, "get_bright", "bright", 175, 7},   {3, 0, "get_iris", "iris", 31, 9},
        {3, 0, "get_iris", "iris", -2, 0},        {1, 2, "get_bright", "bright", 24, 1},
        {3, 0, "get_iris", "iris", 28, 9},
    };
    for (const Case &c : cases) {
        // Puts together a success reply with one number in data, for instance {"iris":12}. The
        // reply belongs to one opt, so reading the wrong value meets the row without data and does
        // not produce the expected level.
        const std::string reply = std::string(R"({"rsp":"succeed","status":"00000","data":{")") + c.member
                                  + "\":" + std::to_string(c.value) + "}}";
        api_->set_rows({{"/ptzctrl", "transmit", "image", c.opt, reply}, {"", "", "", "", kOk}});
        w.exposure_mode = c.mode;
        w.exposure_item = c.item;
        // From the zone switched off, so the level is always sent.
        w.Zone5_light(0, 0);
        const auto frames = frames_of([&] { w.Exposure_value_light(); });
        // -1 means that no frame for zone 5 came. If there are several, the last one counts, since
        // that is the light which stays on.
        int level = -1;
        for (const auto &f : frames)
            if (f.command() == 0x9A && f.bytes[2] == 5)
                level = f.bytes[3];
        EXPECT_EQ(level, c.level) << c.opt << " " << c.value;
        // The window keeps the camera's own value, not the level: a brightness of 255 is stored as
        // 255 while the zone shows 9.
        EXPECT_EQ(w.image_state[c.opt][c.member], c.value) << c.opt;
    }
    // Mode 0: the zone off, nothing asked of the camera.
    w.exposure_mode = 1;
    w.exposure_item = 0;
    // Lights the zone first, so that switching it off is a change which has to be sent. The reply
    // of the last case is still scripted, an iris of 28, so this run leaves the zone at level 9.
    w.Exposure_value_light();
    w.exposure_mode = 0;
    const int from = seq();
    const auto off = frames_of([&] { w.Exposure_value_light(); });
    EXPECT_TRUE(since(from).empty());
    bool zone_off = false;
    for (const auto &f : off)
        zone_off |= f.command() == 0x9A && f.bytes[2] == 5 && f.bytes[3] == 0;
    EXPECT_TRUE(zone_off);
}

// Each code becomes a press followed by its release, as a real key sends them. A held key, or a
// release alone, is written out with key() instead.
std::vector<ui::Bytes> tap(std::initializer_list<int> codes) {
    std::vector<ui::Bytes> out;
    for (int c : codes) {
        out.push_back(key(c, 1));
        out.push_back(key(c, 0));
    }
    return out;
}

TEST_F(Views, DigitsMakeANumberUpTo255AndKeyFortyDeletes) {
    Widget &w = *w_;
    // Closes an entry that an earlier test may have left open; its digits would otherwise stand
    // before the ones typed here.
    w.Number_entry_close();
    // 1, 2, 3 and a fourth digit 4 that would pass 999.
    send(tap({33, 34, 35, 26}));
    // Codes 33, 34, 35 and 26 are the digits 1, 2, 3 and 4. The fourth would make 1234 and is
    // ignored, so the number, the prompt and the pending flag stay as they were after 123.
    EXPECT_EQ(w.num_input, 123);
    EXPECT_EQ(c1_prompt(), "123");
    EXPECT_EQ(w.conbination_pending, 1);
    EXPECT_TRUE(w.combination_timer->isActive());
    EXPECT_EQ(w.combination_timer->interval(), 5000);
    send(tap({40}));
    EXPECT_EQ(w.num_input, 12);
    EXPECT_EQ(c1_prompt(), "12");
    send(tap({40, 40}));
    // Deleting goes from 12 to 1 and then to -1, which stands for "nothing typed". It cannot be 0,
    // because 0 is a valid preset number. Deleting the last digit also ends the entry.
    EXPECT_EQ(w.num_input, -1);
    EXPECT_EQ(w.conbination_pending, 0);
    EXPECT_TRUE(c1_prompt().isEmpty());
    // 2, 5, 6 would be 256: the 6 is refused.
    send(tap({34, 27, 28}));
    EXPECT_EQ(w.num_input, 25);
    // Keys 25 and 32 cancel; the entry times out by its timer.
    send(tap({25}));
    EXPECT_EQ(w.num_input, -1);
    send(tap({33}));
    // The third way out of an entry, after deleting and cancelling. The timer is fired directly,
    // so the five seconds need not pass.
    ui::fire(w.combination_timer);
    EXPECT_EQ(w.num_input, -1);
    EXPECT_EQ(w.conbination_pending, 0);
    // On the four-channel view the number goes in the selected cell.
    w.cur_page = 1;
    // Row 1, column 0 is cell 2, so the labels with the number 2 are the ones to watch. The digit
    // takes the place of the address, and cancelling the entry has to bring it back.
    w.focus_index[1] = 1;
    w.focus_sub[1] = 0;
    send(tap({21}));
    EXPECT_EQ(w.ui->C4_2_Prompt_instruction->text(), "9");
    EXPECT_TRUE(w.ui->C4_cammera_ip_2->isHidden());
    send(tap({32}));
    EXPECT_FALSE(w.ui->C4_cammera_ip_2->isHidden());
}

TEST_F(Views, PresetKeysUseTheTypedNumberForTheCameraOrTheGroup) {
    Widget &w = *w_;
    w.Number_entry_close();
    // Keys 12, 11 and 13 store, clear and recall, and key 39 before the digits turns the number
    // into one for the group. In the third case 35 and 33 are the digits 3 and 1, which gives 31.
    // Key 41 is the digit 0, and the group must accept it as a preset.
    struct Case {
        const char *name;
        int page;
        std::vector<int> keys;
        const char *route, *opt, *hint;
        int preset;
    } cases[] = {
        {"camera store", 0, {19, 12}, "/ptzctrl", "set_preset", "preset:7", 7},
        {"camera clear", 0, {34, 11}, "/ptzctrl", "clear_preset", "Reset:2", 2},
        {"camera recall", 0, {35, 33, 13}, "/ptzctrl", "recall_preset", "call:31", 31},
        {"group recall", 1, {39, 35, 13}, "/keyboard", "recall_preset", "group call:3", 3},
        {"group store", 1, {39, 41, 12}, "/keyboard", "set_preset", "group preset:0", 0},
    };
    for (const Case &c : cases) {
        w.cur_page = c.page;
        // number_wait is cleared for each case, so that a case does not start out waiting for the
        // number of the one before. The focus goes back to the first cell.
        w.number_wait = 0;
        w.focus_index[1] = w.focus_sub[1] = 0;
        const int from = seq();
        std::vector<ui::Bytes> frames;
        for (int k : c.keys)
            for (auto &f : tap({k}))
                frames.push_back(f);
        send(frames);
        const auto reqs = since(from);
        ASSERT_FALSE(reqs.empty()) << c.name;
        // The last request is compared, because a recall is preceded by the question for the
        // speeds.
        EXPECT_EQ(reqs.back().path, c.route) << c.name;
        EXPECT_EQ(reqs.back().opt, c.opt) << c.name;
        EXPECT_EQ(reqs.back().json()["data"]["preset_id"], c.preset) << c.name;
        // A group hint on the four-channel view is shown in the shared group line, not in the
        // prompt of a cell.
        const QString shown = c.page == 0 ? c1_prompt() : w.channel4_hint_label->text();
        EXPECT_EQ(shown.toStdString(), c.hint) << c.name;
        EXPECT_EQ(w.num_input, -1) << c.name;
        EXPECT_EQ(w.conbination_pending, 0) << c.name;
    }
    // A recall asks the speeds first.
    EXPECT_EQ(sent("get_ctrl_speed_info", 0).size() >= 2, true);
    // Nothing typed: the preset keys, 25, 32 and 42 send nothing.
    w.cur_page = 0;
    const int from = seq();
    // No digit comes before these keys, so num_input is -1 and none of them has a number to act
    // on. They must not fall back to preset 0 or to the number used last.
    send(tap({11, 12, 13, 25, 32, 42}));
    EXPECT_TRUE(since(from).empty());
    // NDI cameras do not clear presets.
    w.ctrl_protocol_type = 7;
    send(tap({33, 11}));
    EXPECT_EQ(c1_prompt(), "not support:");
    w.Number_entry_close();
}

// Counts the showings of a widget: the reply of a job can hide the wait
// indicator again before a test that pumps the events looks at it.
struct ShowCount : QObject {
    int shown = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        // ShowToParent is sent when a widget is shown explicitly, even while its parent is not on
        // screen. That suits a window running in a test.
        if (e->type() == QEvent::ShowToParent)
            ++shown;
        // False lets the event travel on to the widget; true would swallow it.
        return false;
    }
};

TEST_F(Views, KeyFortyTwoHandsTheCameraToTheWorkerWithTheWaitShown) {
    Widget &w = *w_;
    w.Number_entry_close();
    w.wait_shown = 0;
    // Hidden before the filter is installed, so that showing it is a real change and produces an
    // event. Showing a widget which is already shown would be counted as nothing.
    w.ui->wait_state->hide();
    const int from = seq();
    ShowCount wait;
    w.ui->wait_state->installEventFilter(&wait);
    send(tap({26, 42}));
    // The counter is a local object, so it is taken off the widget as soon as the keys have been
    // handled.
    w.ui->wait_state->removeEventFilter(&wait);
    EXPECT_EQ(w.edit_device["cam_id"], 4);
    EXPECT_EQ(wait.shown, 1);
    // The request comes from the worker thread, some time after the key was handled, so it is
    // waited for instead of looked up. The search starts at the position taken before the keys,
    // and a similar request from earlier cannot satisfy it.
    const auto job = api_->wait_for("/ctrl_list", "set_ctrl_cam", 10000, from);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->json()["data"]["cam_id"], 4);
    EXPECT_EQ(w.conbination_pending, 0);
    // The reply may or may not have ended the wait by now. Clearing both the flag and the widget
    // gives the next test the same start either way.
    w.wait_shown = 0;
    w.ui->wait_state->hide();
}

// Key 39 on the four-channel view opens the group entry; digit 1 and key 39
// hand group 1 to the worker with the wait shown. vidcore refuses a group it
// has not ("230007"): the wait ends and the view stays; there is no notice
// for it (a refused group choice changes nothing but the wait indicator).
TEST_F(Views, AGroupKeyForAGroupVidcoreHasNotEndsTheWaitOnTheView) {
    Widget &w = *w_;
    w.Number_entry_close();
    w.wait_shown = 0;
    w.ui->wait_state->hide();
    w.cur_page = 1;
    // The refusal stands in front of the general success row; behind it, the group would be
    // accepted.
    api_->set_rows({{"/ctrl_list", "setinfo", "ctrl_list", "set_ctrl_group", R"({"rsp":"failed","status":"230007"})"},
                    {"/ptzctrl", "getinfo", "client", "get_ctrl_speed_info", kSpeeds},
                    {"", "", "", "", kOk}});
    const int from = seq();
    send(tap({39, 33, 39}));
    const auto job = api_->wait_for("/ctrl_list", "set_ctrl_group", 10000, from);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->json()["data"]["group_id"], 1);
    // The wait ends when the worker's reply has been handled by the window, which takes pumped
    // events and not just time. The checks that nothing else changed come after it, since before
    // the reply they would hold without proving anything.
    EXPECT_TRUE(until([&w] { return w.wait_shown == 0; }));
    EXPECT_TRUE(w.ui->wait_state->isHidden());
    EXPECT_EQ(w.cur_page, 1);
    EXPECT_TRUE(w.ui->Hint_frame->isHidden());
    EXPECT_EQ(w.conbination_pending, 0);
    w.cur_page = 0;
}

TEST_F(Views, ImageKeysFollowTheProtocol) {
    Widget &w = *w_;
    // Each case puts its starting state in "before", presses one key, and compares the requests
    // sent with their order. An empty list with an empty hint means that the key does nothing.
    // With "not support:" it means that the protocol refuses it without asking the camera.
    struct Case {
        const char *name;
        int protocol, key;
        // Runs after the protocol has been set and before the key. Fields it does not set keep the
        // value from the case before, so moving a case within the table can change its result.
        std::function<void()> before;
        std::vector<std::string> opts; // the requests, in order
        const char *hint;
    } cases[] = {
        {"one-push white balance", 1, 3, [&] { w.wb_mode = 0; }, {"set_white_balance_mode", "one_push_wb_trigger"}, "WB#5"},
        {"one-push, mode already 3", 7, 3, [&] { w.wb_mode = 3; }, {"one_push_wb_trigger"}, "WB#5"},
        {"one-push on ONVIF", 2, 3, [] {}, {}, "not support:"},
        {"white balance 3 to 5", 1, 2, [&] { w.wb_mode = 3; }, {"set_white_balance_mode"}, "WB#8"},
        {"white balance on Pelco", 4, 2, [] {}, {}, "not support:"},
        {"ONVIF white balance 2 stays", 2, 2, [&] { w.wb_mode = 2; }, {"set_white_balance_mode"}, "WB#7"},
        {"ONVIF exposure 0 to 1 reads", 2, 5, [&] { w.exposure_mode = 0; },
         {"set_exposure_mode", "get_shutter", "get_iris"}, "EXP#7"},
        {"VISCA exposure 4 to 0", 1, 5, [&] { w.exposure_mode = 4; }, {"set_exposure_mode"}, "EXP#6"},
        {"Pelco focus toggles", 4, 6, [&] { w.focus_toggle = 0; }, {"set_focus_mode"}, "Focus#3"},
        {"VISCA focus 2 to 0", 1, 6, [&] { w.focus_mode = 2; }, {"set_focus_mode"}, "Focus#2"},
        {"one-push focus", 1, 14, [&] { w.focus_mode = 0; }, {"set_focus_mode", "set_focus_mode"}, "Focus#4"},
        {"one-push focus on NDI", 7, 14, [] {}, {}, "not support:"},
        {"menu without its state", 1, 10, [&] { w.image_state = KbJson::object(); }, {}, ""},
        {"menu on", 1, 10, [&] { w.image_state = {{"get_osd_menu", {{"osd_menu", "off"}}}}; }, {"osd_menu"},
         "osd menu#0"},
        {"backlight", 2, 18, [&] { w.image_state = {{"get_backlight_mode", {{"backlight_mode", 0}}}}; },
         {"set_backlight_mode"}, "BLC#1"},
        {"backlight on Pelco", 5, 18, [] {}, {}, "not support:"},
    };
    for (const Case &c : cases) {
        // Set again for each case, because a key may leave the view it was pressed on.
        w.cur_page = 0;
        w.ctrl_protocol_type = c.protocol;
        c.before();
        w.ui->C1_Prompt_instruction_0->setText(QString());
        const int from = seq();
        send(tap({c.key}));
        std::vector<std::string> opts;
        for (const auto &r : since(from))
            opts.push_back(r.opt);
        // The order is part of the rule. For white balance by one push the mode has to be set
        // before the trigger, and the mode call is left out when wb_mode is already 3. A white
        // balance step from 3 goes to 5, whose hint is WB#8 by the mapping of code 0.
        EXPECT_EQ(opts, c.opts) << c.name;
        EXPECT_EQ(c1_prompt().toStdString(), c.hint) << c.name;
    }
    // The backlight key turned 0 into 1 and recorded it in the window's own state. The Pelco case
    // after it sent nothing and changed nothing, so the 1 is still there.
    EXPECT_EQ(w.image_state["get_backlight_mode"]["backlight_mode"], 1);
    // The one-push mode is 3, then the trigger; the trigger's refusal shows
    // nothing.
    api_->set_rows({{"/ptzctrl", "transmit", "image", "one_push_wb_trigger", R"({"rsp":"failed","status":"00012"})"},
                    {"", "", "", "", kOk}});
    w.ctrl_protocol_type = 1;
    w.wb_mode = 0;
    const int from = seq();
    send(tap({3}));
    // at() throws on an empty list, which fails the test with a clear message if the mode was not
    // sent.
    EXPECT_EQ(sent("set_white_balance_mode", from).at(0)["mode_id"], 3);
    EXPECT_EQ(c1_prompt(), "WB#5");
    // On a menu page nothing.
    w.cur_page = page::kMainMenu;
    // The same keys that work on a view must be ignored on a menu page. Key 10 is not in the list,
    // so nothing is said about it here.
    const int menu_from = seq();
    send(tap({2, 5, 6, 18}));
    EXPECT_TRUE(since(menu_from).empty());
}

TEST_F(Views, TheImageKnobsStepTheirValuesAndTheFocusStopsByItsTimer) {
    Widget &w = *w_;
    // Command 0x07 with the knob number and then 1 for a turn up or 2 for a turn down.
    auto knob = [](int k, int v) -> ui::Bytes { return {0xFF, 0x07, uint8_t(k), uint8_t(v), 0x00, 0x00}; };
    w.ctrl_protocol_type = 1;
    w.wb_mode = 5;
    // Both gains stand at an end of their range and are turned further outwards. The step is still
    // sent to the camera, with flag 1 for up and 0 for down, while the window's own values stay at
    // 255 and 0.
    w.image_state = {{"get_rgain", {{"gain", 255}}}, {"get_iris", {{"iris", 28}}}, {"get_bgain", {{"gain", 0}}}};
    int from = seq();
    send({knob(1, 1), knob(2, 2)});
    auto reqs = since(from);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].opt, "rgain");
    EXPECT_EQ(reqs[0].json()["data"]["flag"], 1);
    EXPECT_EQ(reqs[1].json()["data"]["flag"], 0);
    EXPECT_EQ(w.image_state["get_rgain"]["gain"], 255);
    EXPECT_EQ(w.image_state["get_bgain"]["gain"], 0);
    EXPECT_EQ(c1_prompt(), "WB#1");
    // Automatic white balance: mode 5 and the gain read first.
    w.wb_mode = 0;
    from = seq();
    send({knob(1, 2)});
    std::vector<std::string> opts;
    for (const auto &r : since(from))
        opts.push_back(r.opt);
    // The order shows the dependency: a gain can be stepped just in the manual mode, and the
    // window needs the current value before it steps it. The read is answered without data here,
    // and the step follows all the same.
    EXPECT_EQ(opts, (std::vector<std::string>{"set_white_balance_mode", "get_rgain", "rgain"}));
    // Knob 5 in automatic exposure: manual, iris and shutter read, the iris
    // stepped; Pelco gets the hint.
    w.exposure_mode = 0;
    from = seq();
    send({knob(5, 1)});
    opts.clear();
    for (const auto &r : since(from))
        opts.push_back(r.opt);
    // Both values are read when the mode changes, though the knob steps the iris alone.
    EXPECT_EQ(opts, (std::vector<std::string>{"set_exposure_mode", "get_iris", "get_shutter", "iris"}));
    w.ctrl_protocol_type = 4;
    send({knob(5, 1)});
    EXPECT_EQ(c1_prompt(), "not support:");
    // Knob 6 turned on: one move, then nothing while the timer runs; the
    // timer stops it; a reverse moves at once.
    w.ctrl_protocol_type = 1;
    w.focus_mode = 1;
    // With no direction remembered and the timer stopped, the first detent counts as a new
    // movement.
    w.focus_dir = 0;
    w.focus_timer->stop();
    from = seq();
    send({knob(6, 1), knob(6, 1), knob(6, 1)});
    auto focus = sent("focus", from);
    // Three equal detents give one request. The camera keeps moving at -10 until it is told to
    // stop, so repeating the call would add nothing, and the running timer stands for the
    // movement.
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_EQ(focus[0]["focus_speed"], -10);
    EXPECT_TRUE(w.focus_timer->isActive());
    EXPECT_EQ(c1_prompt(), "Focus#1");
    send({knob(6, 2)});
    focus = sent("focus", from);
    // The count since the start goes from 1 to 2: the reverse is a single request with the
    // opposite sign and no stop in between.
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[1]["focus_speed"], 10);
    ui::fire(w.focus_timer);
    focus = sent("focus", from);
    ASSERT_EQ(focus.size(), 3u);
    // Expiry sends speed 0. Without this stop the lens would go on moving after the knob had come
    // to rest.
    EXPECT_EQ(focus[2]["focus_speed"], 0);
    // NDI: one single step per detent and no stop timer.
    w.ctrl_protocol_type = 7;
    w.focus_timer->stop();
    from = seq();
    send({knob(6, 1), knob(6, 1)});
    // On protocol 7 each detent is a complete step of its own through "focus_one", so two detents
    // make two requests. There is no running movement, hence no timer to stop it.
    EXPECT_EQ(sent("focus_one", from).size(), 2u);
    EXPECT_FALSE(w.focus_timer->isActive());
    // Nine channels: knobs 5 and 6 do nothing.
    w.cur_page = 2;
    w.ctrl_protocol_type = 1;
    from = seq();
    send({knob(5, 1), knob(6, 1)});
    EXPECT_TRUE(since(from).empty());
}

TEST_F(Views, PageLayoutAndOutputKeys) {
    Widget &w = *w_;
    // Key 7 returns to the page remembered here, and menu_key_lit changes what key 8 opens. Both
    // are set so that earlier tests have no say in the result.
    w.last_channel_page = 0;
    w.menu_key_lit = 0;
    // Key 7 opens the search type and returns.
    send(tap({7}));
    EXPECT_EQ(w.cur_page, page::kSearchMode);
    send(tap({7}));
    EXPECT_EQ(w.cur_page, 0);
    // Key 8 opens the device page with the list vidcore answers. A list it
    // does not answer (no answer at all, or the web service's for a vidcore
    // it cannot reach) opens no page as if there were no camera: the
    // one-button notice says the device does not answer, and OK closes it.
    w.device_count = 3;
    // Two kinds of failure, a reply that is no JSON and a server error with a readable status.
    // Both must end in the same notice with hint_id 13.
    for (const ui::FakeApi::Row &failing :
         {ui::FakeApi::Row{"/ctrl_list", "getinfo", "device_list", "get_device_list", "", ui::FakeApi::kNotJson},
          ui::FakeApi::Row{"/ctrl_list", "getinfo", "device_list", "get_device_list",
                           R"({"rsp":"vidcore not available","status":"00001"})", ui::FakeApi::kServerError}}) {
        api_->set_rows({failing, {"", "", "", "", kOk}});
        send(tap({8}));
        EXPECT_EQ(w.cur_page, page::kHint);
        EXPECT_EQ(w.hint_id, 13);
        EXPECT_FALSE(w.ui->Hint_frame->isHidden());
        EXPECT_EQ(w.ui->Hint->text(), kb::lang_text(w.lang, "Other", "no answer"));
        EXPECT_FALSE(w.ui->Hint->text().isEmpty());
        // The count of 3 put in before the loop has to survive. A list that was not answered is
        // not the same as an empty list, which sets the count to 0 further down.
        EXPECT_EQ(w.device_count, 3);
        // The notice is a page of its own, kHint, so confirming it has to return to the page from
        // which key 8 was pressed.
        send(jp_test::kConfirm);
        EXPECT_EQ(w.cur_page, 0);
        EXPECT_TRUE(w.ui->Hint_frame->isHidden());
    }
    api_->set_rows({{"/ctrl_list", "getinfo", "device_list", "get_device_list",
                     R"({"rsp":"succeed","status":"00000","data":[]})"},
                    {"", "", "", "", kOk}});
    send(tap({8}));
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_count, 0);
    w.menu_key_lit = 1;
    // The same key and the same empty list as before, but with menu_key_lit set the key leads to
    // kDevicesSet instead of the device page.
    send(tap({8}));
    EXPECT_EQ(w.cur_page, page::kDevicesSet);
    // Key 17 toggles the output device on any page.
    w.cur_page = page::kMainMenu;
    w.output_disp_dev = 0;
    send(tap({17}));
    EXPECT_EQ(w.output_disp_dev, 1);
    // The four-channel view shown is the one the menu returns to, and key
    // 16 there picks the typed cell.
    w.menu_key_lit = 0;
    w.cur_page = 1;
    // Showing the page is what makes it the one to return to; setting cur_page alone would not
    // record it. The menu key then goes from page 1 to the main menu and back to 1, where the
    // default would be 0.
    w.Page_show();
    send(tap({4}));
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    send(tap({4}));
    EXPECT_EQ(w.cur_page, 1);
    const int from = seq();
    // Digit 2 and key 16 choose cell 2, counted from 1: that is row 0, column 1, and group_dev_id
    // 2 in the request.
    send(tap({34, 16}));
    EXPECT_EQ(w.focus_index[1], 0);
    EXPECT_EQ(w.focus_sub[1], 1);
    const auto cells = sent("set_ctrl_group_dev", from);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]["group_dev_id"], 2);
    // Key 1 locks with its hint; its release again unlocks.
    w.cur_page = 0;
    // The tap is a press and a release together, and after both the keyboard is locked. The
    // unlocking below needs one more release, without a press.
    send(tap({1}));
    EXPECT_EQ(w.kb_locked, 1);
    EXPECT_EQ(c1_prompt(), "Keyboard Locked:");
    send({key(1, 0)});
    EXPECT_EQ(w.kb_locked, 0);
    EXPECT_EQ(c1_prompt(), "Kyeboard Unlocked:");
}

TEST_F(Views, KnobThreeStepsTheSpeedTheCameraMenuOrTheRow) {
    Widget &w = *w_;
    // Knob 3 with 1 for up and 2 for down. Up raises a speed but moves a focus row towards 0.
    auto turn = [](int v) -> ui::Bytes { return {0xFF, 0x07, 0x03, uint8_t(v), 0x00, 0x00}; };
    w.knob3_state = 0;
    w.pt_speeds[0] = 10;
    w.speed_timer->stop();
    // The speed store 100 ms after a turn reads the speeds back: it waits
    // for the test to fire it.
    const int interval = w.speed_timer->interval();
    // An hour, so that the real timer cannot expire while the events are pumped. The old interval
    // is kept and set again further down, because later tests use the same window.
    w.speed_timer->setInterval(3600 * 1000);
    send({turn(1)});
    // At the upper end the speed stays at 10, and at the lower end at 1. The hint appears and the
    // timer starts even though nothing changed.
    EXPECT_EQ(w.pt_speeds[0], 10);
    EXPECT_EQ(c1_prompt(), "pt speed:10");
    EXPECT_TRUE(w.speed_timer->isActive());
    w.pt_speeds[0] = 1;
    send({turn(2)});
    EXPECT_EQ(w.pt_speeds[0], 1);
    send({turn(1), turn(1)});
    EXPECT_EQ(w.pt_speeds[0], 3);
    // The store: the speeds as they are, then vidcore's read back.
    ASSERT_TRUE(w.speed_timer->isActive());
    int from = seq();
    // Two things happen here in order: the store sends pan_speed 3, then the read fetches the
    // scripted speeds and pt_speeds[0] becomes 7. That shows that the answer wins over the
    // window's own value; the 3 is put back by hand for the next part.
    ui::fire(w.speed_timer);
    const auto stored = sent("set_ctrl_speed_info", from);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["pan_speed"], 3);
    EXPECT_EQ(w.pt_speeds[0], 7);
    EXPECT_FALSE(w.speed_timer->isActive());
    w.pt_speeds[0] = 3;
    // A VISCA camera's menu open on the four-channel view: the cursor, no
    // speed; an ONVIF camera gets the speed step.
    w.cur_page = 1;
    w.osd_menu_open = 1;
    from = seq();
    send({turn(2)});
    const auto moves = sent("pan_tilt", from);
    // One detent is a short push of the camera's menu cursor: a move down with tilt -5, and a stop
    // right after it. Without the stop the cursor would keep running.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (Json{{"pan_speed", 0}, {"tilt_speed", -5}}));
    EXPECT_EQ(moves[1], (Json{{"pan_speed", 0}, {"tilt_speed", 0}}));
    EXPECT_EQ(w.pt_speeds[0], 3);
    w.ctrl_protocol_type = 2;
    // The menu flag is still set, but protocol 2 is not controlled that way, so the knob returns
    // to its usual work and the speed goes from 3 to 2.
    send({turn(2)});
    EXPECT_EQ(w.pt_speeds[0], 2);
    w.osd_menu_open = 0;
    w.speed_timer->stop();
    w.speed_timer->setInterval(interval);

    // The rows and choices of the menu pages, called directly (the focus
    // range of the routing would recompute the bound).
    struct Case {
        const char *name;
        // Max is the highest row index and v is 1 for up or 2 for down. With DHCP on, the middle
        // rows are skipped: down from row 0 lands on 5, and from row 2 it does not move at all.
        // The transport choice has two entries, so up from 0 gives 1.
        int page, max, row;
        std::function<void()> setup;
        int v;
        std::function<int()> result;
        int expect;
    } cases[] = {
        {"main menu first row up", page::kMainMenu, 4, 0, [] {}, 1, [&] { return w.focus_index[page::kMainMenu]; }, 0},
        {"main menu down", page::kMainMenu, 4, 0, [] {}, 2, [&] { return w.focus_index[page::kMainMenu]; }, 1},
        {"search type wraps", page::kSearchMode, 3, 3, [] {}, 2, [&] { return w.search_mode_choice; }, 0},
        {"DHCP first row down", page::kNetwork, 5, 0, [&] { w.dhcp_switch = 1; }, 2,
         [&] { return w.focus_index[page::kNetwork]; }, 5},
        {"DHCP middle row down", page::kNetwork, 5, 2, [&] { w.dhcp_switch = 1; }, 2,
         [&] { return w.focus_index[page::kNetwork]; }, 2},
        {"baud rate at its end", page::kCameraSet, 5, 0, [&] { w.baud_rate_popup = 1; w.baud_rate_choice = 4; }, 2,
         [&] { return w.baud_rate_choice; }, 4},
        {"transport toggles", page::kCameraSet, 5, 0, [&] { w.baud_rate_popup = 0; w.transport_popup = 1; w.transport_choice = 0; }, 1,
         [&] { return w.transport_choice; }, 1},
        {"display device stays at 2", page::kOutput, 3, 0, [&] { w.transport_popup = 0; w.disp_dev_popup = 1; w.disp_dev_choice = 2; }, 2,
         [&] { return w.disp_dev_choice; }, 2},
        {"device page 14 ignores it", page::kDeviceInfo, 3, 1, [&] { w.disp_dev_popup = 0; }, 2,
         [&] { return w.focus_index[page::kDeviceInfo]; }, 1},
    };
    // The cases build on each other. Each setup closes the popup opened by the one before it,
    // because an open popup takes the turn in place of the row. Reordering the table would leave
    // the wrong popup open.
    for (const Case &c : cases) {
        w.cur_page = c.page;
        w.focus_row_max = c.max;
        w.focus_index[c.page] = c.row;
        c.setup();
        w.Knob3_turn(c.v);
        EXPECT_EQ(c.result(), c.expect) << c.name;
    }
    w.dhcp_switch = 0;
    // Camera selection: up at the device list's row 0 opens the group list;
    // down past the last group returns.
    w.cur_page = page::kDeviceManage;
    // Mode 4 is the device page used for choosing a camera. There row 0 is not the end: turning
    // further up leads to the group list.
    w.device_page_mode = 4;
    w.focus_index[page::kDeviceManage] = 0;
    w.Knob3_turn(1);
    EXPECT_EQ(w.cur_page, page::kGroups);
    EXPECT_EQ(w.group_page_mode, 1);
    // A bound of 0 means a single group, so row 0 is the first and the last. Down from it leaves
    // the list, and the device page must still be in mode 4.
    w.focus_row_max = 0;
    w.focus_index[page::kGroups] = 0;
    w.Knob3_turn(2);
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_page_mode, 4);
    EXPECT_EQ(w.list_mode, 2);
    w.group_page_mode = 0;
    w.device_page_mode = 0;
}

// A choice found outside its entries: knob 3 leaves it where it is but for
// the NDI choices (back to their entries), the display device (to 2, with
// the limit tone) and the output format (the tone); the rocker takes each
// back to its entries, with the tone on the output page's two.
TEST_F(Views, ChoicesOutsideTheirEntriesByKnobAndRocker) {
    Widget &w = *w_;
    w.tap_sounds_status = 0;
    // Three entries, so the last valid index is 2. From 4 the rocker has to come back to this 2,
    // while the knob leaves the 4 as it is.
    w.lang["Output"]["Format"] = {"f0", "f1", "f2"};
    struct Case {
        const char *name;
        int page;
        // Pointers to members let a table row name the popup flag and the choice it works on. In
        // "w.*c.open" the dot binds tighter than ".*", so it reads the field of w that c.open
        // names.
        int Widget::*open;
        int Widget::*choice;
        int from;
        bool knob, up;
        int want;
        bool tone;
    } cases[] = {
        {"protocol past 7, knob", page::kCameraSet, &Widget::protocol_popup, &Widget::protocol_choice, 9, true, false, 9, false},
        {"protocol below 0, knob", page::kCameraSet, &Widget::protocol_popup, &Widget::protocol_choice, -2, true, true, -2, false},
        {"protocol past 7, rocker", page::kCameraSet, &Widget::protocol_popup, &Widget::protocol_choice, 9, false, false, 7, false},
        {"protocol below 0, rocker", page::kCameraSet, &Widget::protocol_popup, &Widget::protocol_choice, -2, false, true, 0, false},
        {"NDI control past 4, knob", page::kCameraSet, &Widget::ndi_ctrl_popup, &Widget::ndi_ctrl_choice, 6, true, false, 4, false},
        {"NDI control below 0, knob", page::kCameraSet, &Widget::ndi_ctrl_popup, &Widget::ndi_ctrl_choice, -1, true, true, 0, false},
        {"video stream past 1, knob", page::kCameraSet, &Widget::video_stream_popup, &Widget::video_stream_choice, 3, true, false, 1, false},
        {"display device past 2, knob", page::kOutput, &Widget::disp_dev_popup, &Widget::disp_dev_choice, 5, true, false, 2, true},
        {"display device past 2, rocker", page::kOutput, &Widget::disp_dev_popup, &Widget::disp_dev_choice, 5, false, false, 2, true},
        {"output format past its last, knob", page::kOutput, &Widget::output_format_popup, &Widget::output_format_index, 4, true, false, 4, true},
        {"output format past its last, rocker", page::kOutput, &Widget::output_format_popup, &Widget::output_format_index, 4, false, false, 2, true},
        {"tally camera past 255, knob", page::kGpio, &Widget::tally_cam_popup, &Widget::tally_cam_choice, 300, true, false, 300, false},
        {"tally camera at 255, knob", page::kGpio, &Widget::tally_cam_popup, &Widget::tally_cam_choice, 255, true, false, 255, true},
    };
    for (const Case &c : cases) {
        w.cur_page = c.page;
        // The choice is set outside its range by hand, since turning cannot get it there. The
        // popup flag is what sends the turn to this choice.
        w.*c.open = 1;
        w.*c.choice = c.from;
        const auto frames = frames_of([&] {
            if (c.knob) {
                w.Knob3_turn(c.up ? 1 : 2);
            } else {
                // The rocker steps once per deflection, so its memory is cleared to make each call
                // a new one. The knob has no such memory.
                w.rocker_far = w.rocker_stepped = 0;
                c.up ? w.Rocker_up(0, 5) : w.Rocker_down(0, -5);
            }
        });
        EXPECT_EQ(w.*c.choice, c.want) << c.name;
        bool tone = false;
        // Command 0xB0 is the tone. It is looked for among all the frames, since redrawing the
        // page may write others in the same step.
        for (const auto &f : frames)
            tone = tone || f.command() == 0xB0;
        EXPECT_EQ(tone, c.tone) << c.name;
        // Closed again before the next case: with two popups open at once it would not be certain
        // which one takes the step.
        w.*c.open = 0;
        w.*c.choice = 0;
    }
    w.rocker_far = w.rocker_stepped = 0;
}

// The rocker on the open choices of the shortcut and output pages: left
// steps the choice on, right opens the next Fn choice or applies the
// display device (sent, the popup closed).
TEST_F(Views, TheRockerStepsAndAppliesTheOpenChoices) {
    Widget &w = *w_;
    auto push = [&](bool left) {
        // Clearing both fields makes every push a new deflection; a second push would otherwise
        // count as the first one still being held.
        w.rocker_far = w.rocker_stepped = 0;
        left ? w.Rocker_left(5, 0) : w.Rocker_right(-5, 0);
    };
    w.cur_page = page::kShortcut;
    w.shortcut_mode_popup = 1;
    w.shortcut_mode_choice = 1;
    push(true);
    EXPECT_EQ(w.shortcut_mode_choice, 2);
    w.shortcut_mode_popup = 0;
    w.shortcut_function_popup = 1;
    // The highest index of the function list is 3, and a push at 3 must stay there. The mode
    // choice before it still had room and went from 1 to 2.
    w.shortcut_function_max = 3;
    w.shortcut_function_choice = 3;
    push(true);
    EXPECT_EQ(w.shortcut_function_choice, 3);
    w.shortcut_function_popup = 0;
    w.shortcut_function_choice = 0;
    // No Fn choice open: left does nothing.
    push(true);
    EXPECT_EQ(w.shortcut_mode_popup, 0);
    EXPECT_EQ(w.shortcut_function_popup, 0);

    w.cur_page = page::kOutput;
    w.disp_dev_popup = 1;
    w.disp_dev_choice = 0;
    push(true);
    EXPECT_EQ(w.disp_dev_choice, 1);
    // Stepping the choice must not apply it: the popup stays open, and the request is counted from
    // the position taken afterwards.
    EXPECT_EQ(w.disp_dev_popup, 1);
    const int from = seq();
    push(false);
    EXPECT_EQ(w.disp_dev_popup, 0);
    const auto sent_dev = sent("set_output_info", from);
    ASSERT_EQ(sent_dev.size(), 1u);
    // The request carries the choice made by the step before, 1, inside disp_dev. Applying also
    // closes the popup.
    EXPECT_EQ(sent_dev[0]["disp_dev"]["selected_id"], 1);
    w.disp_dev_choice = 0;
    w.rocker_far = w.rocker_stepped = 0;
}

// The status texts the views read, each naming its item and position.
void view_texts(Widget &w) {
    // Starts from the texts already loaded and replaces just the ones read here, so other captions
    // of the views keep theirs. value() gives an empty object if the group is absent. The change
    // stays in the shared window after the test.
    KbJson info = w.lang.value("Camera Info", KbJson::object());
    for (const char *list : {"connect status", "online status", "video error"}) {
        KbJson a = KbJson::array();
        // Twelve entries, because play state 11 reads "video error#11", and position 0 counts as
        // well.
        for (int i = 0; i < 12; ++i)
            a.push_back(std::string(list) + "#" + std::to_string(i));
        info[list] = a;
    }
    info["media_ctrl_status"] = "media";
    info["bandwidth high"] = "high";
    info["Camera address"] = "Addr";
    info["Baudrate"] = "Baud";
    w.lang["Camera Info"] = info;
    // Eight names for the protocol types up to 8, so the type is not simply the index: type 8 is
    // shown as P7. For type 1 the transport decides, with transport_protocol 0 giving P1 and 1
    // giving P0.
    w.lang["Procotol Name"]["procotol"] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"};
    w.lang["Procotol Name"]["baudrate"] = {"2400", "4800", "9600", "19200", "38400"};
}

TEST_F(Views, TheStatusLineTakesTheLinkThenTheOnlineStateThenTheVideo) {
    Widget &w = *w_;
    view_texts(w);
    struct Case {
        const char *name;
        // Cell 0 is the one-channel view, and 1 to 4 are the cells of the four-channel view. The
        // first reason found is shown: media control, then the link, the online state, and last
        // the play state. With connect_status 0 on ONVIF the line goes on to the online state,
        // with 3 it stops at the link.
        int protocol, play, cell, media, high;
        const char *entry;
        const char *text; // nullptr: hidden
    } cases[] = {
        {"media control", 1, 2, 0, 1, 0, "{}", "media"},
        {"ONVIF link 0, online", 2, 2, 1, 0, 0, R"({"connect_status":0,"online_status":1})", "online status#1"},
        {"ONVIF link 3 stays", 2, 2, 1, 0, 0, R"({"connect_status":3,"online_status":1})", "connect status#3"},
        {"ONVIF linked, playing", 2, 1, 1, 0, 0, R"({"connect_status":1})", nullptr},
        {"Pelco no link, online cell", 4, 8, 2, 0, 0, R"({"online_status":1})", "online status#1"},
        {"VISCA ignores the link", 3, 1, 1, 0, 1, R"({"connect_status":0})", "high"},
        {"VISCA over IP unreached", 1, 2, 0, 0, 0, R"({"connect_status":2,"online_status":0})", "connect status#2"},
        {"Sony VISCA unreached in a cell", 8, 1, 3, 0, 0, R"({"connect_status":2})", "connect status#2"},
        {"format cut in a cell", 1, 4, 1, 0, 0, R"({"video_format":"1920x1080p60"})", "video error#4(1920x1...)"},
        {"format cut on one channel", 1, 4, 0, 0, 0, R"({"video_format":"1920x1080p60"})", "video error#4(1920x10...)"},
        {"no format", 1, 4, 0, 0, 0, "{}", "video error#4"},
        {"format text in a cell", 1, 11, 3, 0, 0, "{}", "video error#11720x576"},
        {"format text not on one channel", 1, 11, 0, 0, 0, "{}", "video error#11"},
        {"video error 9", 7, 9, 4, 0, 0, R"({"connect_status":1})", "video error#9"},
    };
    for (const Case &c : cases) {
        w.ctrl_protocol_type = c.protocol;
        w.bandwidth_high = c.high;
        // The cells are counted from 1 and their labels from 0, so cell 3 writes into C4_hint_2.
        QLabel *l = c.cell == 0 ? w.ui->C1_hint : w.findChild<QLabel *>(QStringLiteral("C4_hint_%1").arg(c.cell - 1));
        ASSERT_TRUE(l);
        // Starts visible and with a foreign text. Hiding the label and writing it are then both
        // provable, and a case that does nothing cannot pass by chance.
        l->setText("before");
        l->show();
        w.Channel_status_show(c.play, c.cell, KbJson::parse(c.entry), "720x576", c.media);
        if (c.text) {
            EXPECT_FALSE(l->isHidden()) << c.name;
            // The same format is cut to six characters in a cell and to seven on the one-channel
            // view, which gives "1920x1..." and "1920x10...". For state 11 the size is added in a
            // cell but not on the one-channel view.
            EXPECT_EQ(l->text().toStdString(), c.text) << c.name;
        } else {
            EXPECT_TRUE(l->isHidden()) << c.name;
        }
    }
    // Play state 8 or 12 with nothing to show leaves the label as it was;
    // cell 5 changes nothing.
    w.ui->C1_hint->setText("kept");
    // In these two calls the label must stay untouched. Cell 5 lies outside the grid and must not
    // be taken for a neighbour.
    w.Channel_status_show(12, 0, KbJson::object(), "", 0);
    w.Channel_status_show(2, 5, KbJson::object(), "", 0);
    EXPECT_EQ(w.ui->C1_hint->text(), "kept");
}

TEST_F(Views, TheOneChannelViewShowsTheCameraTallyAndBandwidth) {
    Widget &w = *w_;
    view_texts(w);
    w.cur_page = 0;
    w.vo_mode = 0;
    // Wraps one camera record in the controller's reply. The status is a parameter, so the same
    // record can arrive as a failure. vo_mode 0 agrees with the one-channel page; another value
    // would change the page during the refresh.
    auto reply = [](const std::string &one, const std::string &status = "00000") {
        return KbJson::parse(R"({"status":")" + status + R"(","data":{"ctrl_cam_id":1,"vo_mode":0,"width":1920,"height":1080,"one_channel":)" + one + "}}");
    };
    struct Case {
        const char *name;
        // Display 1 is the HDMI layout and fills the C1_info labels, 0 the LCD layout with the
        // C1_hint labels. Just the labels of the layout in use are checked. The limit for "high"
        // lies between the first two cases: 60001 exceeds it and 60000 does not.
        int display;
        std::string one;
        int high;
        const char *cls;
        std::vector<std::pair<const char *, const char *>> texts;
    } cases[] = {
        {"VISCA over IP, HDMI", 1,
         R"({"protocol_type":1,"cam_id":3,"name":"North","play_status":1,"bandwidth":60001,"tally_gpio":1,"visca":{"ip_addr":"10.0.0.9","port":52381,"transport_protocol":0}})",
         1, "frame31", {{"C1_info_0", "CAM3"}, {"C1_info_1", "North"}, {"C1_info_2", "P1"}, {"C1_cammera_ip_0", "10.0.0.9:52381"}}},
        {"Pelco-D, HDMI", 1,
         R"({"protocol_type":4,"cam_id":5,"name":"Gate","play_status":1,"bandwidth":60000,"tally_gpio":2,"pelco_d":{"device_addr":7,"baudrate_id":2}})",
         0, "frame30", {{"C1_info_2", "Addr:7"}, {"C1_info_3", "Baud:9600"}, {"C1_info_4", "P4"}}},
        {"ONVIF, LCD", 0,
         R"({"protocol_type":2,"cam_id":2,"name":"x","play_status":1,"onvif":{"ip_addr":"10.0.0.2","port":80,"name":"abcdefghijklmnopqrstuvwxy"}})",
         0, "frame2", {{"C1_hint_0", "CAM2"}, {"C1_hint_1", "abcdefghijklmno..., P2, 10.0.0.2:80"}}},
        {"Sony VISCA, LCD, no name", 0,
         R"({"protocol_type":8,"cam_id":8,"name":"x","play_status":1,"tally_gpio":0,"visca":{"ip_addr":"10.0.0.8","port":52381,"name":""}})",
         0, "frame2", {{"C1_hint_1", "P7, 10.0.0.8"}}},
    };
    for (const Case &c : cases) {
        w.display_mode = c.display;
        w.ctrl_list_reply = reply(c.one);
        w.Channel1_view_refresh();
        EXPECT_EQ(w.bandwidth_high, c.high) << c.name;
        // The tally is shown through the "class" property, which the style sheet reads. On HDMI
        // tally 1 gives frame31 and 2 gives frame30; both LCD cases, without a tally or with 0,
        // give frame2.
        EXPECT_EQ(w.ui->C1_Channel->property("class").toString().toStdString(), c.cls) << c.name;
        for (const auto &[name, text] : c.texts) {
            QLabel *l = w.findChild<QLabel *>(name);
            ASSERT_TRUE(l) << name;
            EXPECT_EQ(l->text().toStdString(), text) << c.name << " " << name;
        }
    }
    // A failed reply: no caption, but the output mode is followed.
    w.display_mode = 0;
    // A text the refresh would overwrite if it took the record from a failed reply.
    w.findChild<QLabel *>("C1_hint_0")->setText("kept");
    KbJson failed = reply(R"({"protocol_type":1,"cam_id":9,"name":"n","play_status":1})", "00001");
    failed["data"]["vo_mode"] = 1;
    w.ctrl_list_reply = failed;
    w.Channel1_view_refresh();
    EXPECT_EQ(w.findChild<QLabel *>("C1_hint_0")->text(), "kept");
    // vo_mode 1 in the failed reply still moves the window to page 1. The captions and the page
    // therefore follow different rules, and a check of the status at the very start would break
    // this one.
    EXPECT_EQ(w.cur_page, 1);
    // A string where a number is read stops the refresh with an error.
    w.cur_page = 0;
    w.ctrl_list_reply = reply(R"({"protocol_type":"1","cam_id":3,"name":"n","play_status":1})");
    // The protocol type is text here, so reading it as a number throws. The method lets the
    // exception out, and whoever calls it has to be ready for that.
    EXPECT_THROW(w.Channel1_view_refresh(), std::exception);
    // The broken reply stays in the window until it is replaced. Left there, a later refresh would
    // throw in a test that has nothing to do with it.
    w.ctrl_list_reply = KbJson::object();
}

TEST_F(Views, TheFourChannelViewDrawsItsCellsTalliesAndSummary) {
    Widget &w = *w_;
    view_texts(w);
    w.cur_page = 1;
    w.display_mode = 0;
    w.group_dev_poll_hold = 0;
    w.rocker_button_state = 0;
    // 0 matches no device of the group, so the id 3 in the reply counts as a change and the
    // selection follows it.
    w.followed_group_dev_id = 0;
    // The list is longer than the grid. The fourth entry has no protocol_type and the fifth claims
    // the same device_id 4, so cell 4 has to show the fifth, "Four". The bandwidth goes by
    // position instead: 30000 + 30000 + 1 and nothing from the fourth make 60001, and the fifth's
    // 99999 is left out.
    w.ctrl_list_reply = KbJson::parse(R"({"status":"00000","data":{"ctrl_group_id":2,"ctrl_group_dev_id":3,"vo_mode":1,
      "four_channels":[
        {"device_id":1,"protocol_type":1,"name":"One","cam_id":11,"play_status":1,"bandwidth":30000,"tally_gpio":1,
         "visca":{"ip_addr":"10.0.0.1","port":1259,"device_addr":1,"transport_protocol":1}},
        {"device_id":2,"protocol_type":0,"name":"","cam_id":0,"play_status":0,"bandwidth":30000},
        {"device_id":3,"protocol_type":5,"name":"Dome","cam_id":13,"play_status":1,"bandwidth":1,"tally_gpio":2,
         "pelco_p":{"device_addr":4,"baudrate_id":1}},
        {"device_id":4,"name":"no protocol","cam_id":1,"play_status":1},
        {"device_id":4,"protocol_type":2,"name":"late","cam_id":14,"play_status":1,"tally_gpio":2,"bandwidth":99999,
         "onvif":{"ip_addr":"10.0.0.4","port":80,"name":"Four"}}]}})");
    // Keys 15 and 16 are the one-channel view's to relight, not this one's.
    for (const auto &f : frames_of([&] { w.Channel4_view_refresh(); }))
        EXPECT_FALSE(f.command() == 0x99 && (f.bytes[2] == 15 || f.bytes[2] == 16)) << int(f.bytes[2]);
    // The first four positions count: 60001 is above the limit.
    EXPECT_EQ(w.bandwidth_high, 1);
    // Device 3 is cell 2 counted from 0: row 2 / 2 = 1 and column 2 % 2 = 0. The protocol of the
    // controls follows the same device, which gives 5.
    EXPECT_EQ(w.focus_index[1], 1);
    EXPECT_EQ(w.focus_sub[1], 0);
    EXPECT_EQ(w.followed_group_dev_id, 3);
    EXPECT_EQ(w.ctrl_protocol_type, 5);
    auto text = [&](const char *n) { return w.findChild<QLabel *>(n)->text().toStdString(); };
    EXPECT_EQ(text("C4_info_0_0"), "CAM11");
    EXPECT_EQ(text("C4_cammera_ip_0"), "10.0.0.1:1259");
    EXPECT_EQ(text("C4_info_0_2"), "P0");
    EXPECT_EQ(text("C4_cammera_ip_1"), "");
    EXPECT_TRUE(w.findChild<QLabel *>("C4_info_1_0")->isHidden());
    EXPECT_EQ(text("C4_cammera_ip_2"), "Dome");
    EXPECT_EQ(text("C4_info_2_1"), "Addr:4");
    EXPECT_EQ(text("C4_info_2_2"), "Baud:4800");
    EXPECT_EQ(text("C4_info_3_1"), "Four");
    // The summary line takes its group from the reply and its camera number from the selected
    // device, not from the first in the list. The line after it shows protocol, address and baud
    // rate, as Pelco has no IP address.
    EXPECT_EQ(text("C4_hint_4"), "Group: 2\u2192CAM13");
    EXPECT_EQ(text("C4_hint_5"), "P5, 4, 4800");
    EXPECT_TRUE(w.findChild<QLabel *>("C4_hint_7")->isHidden());
    // Tallies 1, 0 (none), 2, and position 4's 2 ignored for position 3.
    const char *classes[4] = {"frame31", "frame2", "frame30", "frame2"};
    QWidget *frames[4] = {w.ui->tally_status_frame_0, w.ui->tally_status_frame_1, w.ui->tally_status_frame_2,
                          w.ui->tally_status_frame_3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[i]->property("class").toString().toStdString(), classes[i]) << i;
    // The selection moved to cell 3; a hold keeps the next runs from moving.
    EXPECT_EQ(w.ui->C4_2_Channel->property("class").toString(), "frame24");
    // The hold covers one refresh. The first run uses it up and leaves row 1, the second one
    // follows device 1 to row 0. It keeps a stale reply from undoing a choice just made on the
    // keypad.
    w.group_dev_poll_hold = 1;
    w.ctrl_list_reply["data"]["ctrl_group_dev_id"] = 1;
    w.Channel4_view_refresh();
    EXPECT_EQ(w.focus_index[1], 1);
    w.Channel4_view_refresh();
    EXPECT_EQ(w.focus_index[1], 0);
    // A change while the rocker button picks a cell is taken as followed
    // without moving the selection.
    w.rocker_button_state = 2;
    w.ctrl_list_reply["data"]["ctrl_group_dev_id"] = 4;
    w.Channel4_view_refresh();
    EXPECT_EQ(w.focus_index[1], 0);
    EXPECT_EQ(w.focus_sub[1], 0);
    EXPECT_EQ(w.followed_group_dev_id, 4);
    w.rocker_button_state = 0;
    // The empty slot's add icon is drawn in the LCD and HDMI layouts only.
    QLabel *add = w.findChild<QLabel *>("C4_hint_1");
    // Layout 2 comes first, then 0, so the icon of the second run cannot be one left from the
    // first. clear() removes the old picture before each run.
    for (int mode : {2, 0}) {
        add->clear();
        w.display_mode = mode;
        w.Channel4_view_refresh();
        EXPECT_EQ(!add->pixmap(Qt::ReturnByValue).isNull(), mode == 0) << mode;
    }
    // vo_mode 0 on page 1: the one-channel page.
    w.ctrl_list_reply["data"]["vo_mode"] = 0;
    w.Channel4_view_refresh();
    EXPECT_EQ(w.cur_page, 0);
    // four_channels not an array: an error, no crash.
    w.cur_page = 1;
    // A number where an array is expected must throw as a standard exception. The reply is
    // replaced directly afterwards for the same reason as on the one-channel view.
    w.ctrl_list_reply["data"]["four_channels"] = 5;
    EXPECT_THROW(w.Channel4_view_refresh(), std::exception);
    w.ctrl_list_reply = KbJson::object();
    w.cur_page = 0;
}

TEST_F(Views, TheImagePanelSetsItsLightsInOneClosedBatch) {
    Widget &w = *w_;
    w.cur_page = 0;
    w.display_mode = 0;
    w.theme = 0;
    auto zone5 = [](const std::vector<ui::KeypadCommand> &frames) {
        int level = -1;
        for (const auto &f : frames)
            if (f.command() == 0x9A && f.bytes[2] == 5)
                level = f.bytes[3];
        return level;
    };
    // A batch opens with command 0x9B and a 1 in byte 2, and closes with the same command and a 0.
    // Both must be the outermost frames: a light outside the pair, or a batch left open, fails
    // here.
    auto closed = [](const std::vector<ui::KeypadCommand> &frames) {
        return frames.size() >= 2 && frames.front().command() == 0x9B && frames.front().bytes[2] == 1
               && frames.back().command() == 0x9B && frames.back().bytes[2] == 0;
    };
    // Modes outside 0..5: nothing at all.
    for (int mode : {-1, 6})
        EXPECT_TRUE(frames_of([&] { w.Image_set_refresh(KbJson::object(), mode); }).empty()) << mode;
    // Exposure levels per mode (zone 5 switched off first so each is sent).
    struct Case {
        // Item and protocol are the starting state. In mode 1 protocol 2 goes back to item 0 and
        // shows the iris, while protocol 1 keeps item 1 and shows the shutter. A level of -1 means
        // that zone 5 is not written: a shutter given as text, or a mode given as 1.0, is not
        // taken as a number. A shutter of -1 gives 9, but an iris of -4 gives 0.
        const char *state;
        int item, protocol, level, exposure_item_after;
    } cases[] = {
        {R"({"get_exposure_mode":{"mode_id":2},"get_shutter":{"shutter":18}})", 0, 1, 8, 0},
        {R"({"get_exposure_mode":{"mode_id":2},"get_shutter":{"shutter":-1}})", 0, 1, 9, 0},
        {R"({"get_exposure_mode":{"mode_id":3},"get_iris":{"iris":29}})", 0, 1, 9, 0},
        {R"({"get_exposure_mode":{"mode_id":3},"get_iris":{"iris":-4}})", 0, 1, 0, 0},
        {R"({"get_exposure_mode":{"mode_id":4},"get_bright":{"bright":160}})", 0, 1, 6, 0},
        {R"({"get_exposure_mode":{"mode_id":4},"get_bright":{"bright":254}})", 0, 1, 9, 0},
        {R"({"get_exposure_mode":{"mode_id":1},"get_iris":{"iris":5}})", 1, 2, 2, 0},
        {R"({"get_exposure_mode":{"mode_id":1},"get_shutter":{"shutter":5}})", 1, 1, 3, 1},
        {R"({"get_exposure_mode":{"mode_id":2},"get_shutter":{"shutter":"5"}})", 0, 1, -1, 0},
        {R"({"get_exposure_mode":{"mode_id":1.0}})", 0, 1, -1, 0},
    };
    for (const Case &c : cases) {
        // A step of its own, so the frame switching the zone off has passed before the refresh is
        // recorded. It would otherwise stand in front of the batch, and the check for the opening
        // frame would fail.
        frames_of([&] { w.Zone5_light(0, 0); });
        w.exposure_item = c.item;
        w.ctrl_protocol_type = c.protocol;
        const auto frames = frames_of([&] { w.Image_set_refresh(KbJson::parse(c.state), 2); });
        EXPECT_TRUE(closed(frames)) << c.state;
        EXPECT_EQ(zone5(frames), c.level) << c.state;
        EXPECT_EQ(w.exposure_item, c.exposure_item_after) << c.state;
    }
    // The camera menu: exact "on" and "off"; others change nothing.
    w.osd_menu_open = 0;
    frames_of([&] { w.Image_set_refresh({{"get_osd_menu", {{"osd_menu", "on"}}}}, 5); });
    EXPECT_EQ(w.osd_menu_open, 1);
    // The flag is 1 from the step before, so "ON" taken as off would show up. Comparing without
    // regard to case would go unnoticed here.
    frames_of([&] { w.Image_set_refresh({{"get_osd_menu", {{"osd_menu", "ON"}}}}, 5); });
    EXPECT_EQ(w.osd_menu_open, 1);
    // Gains over 255 and below 0 light their zones at the ends.
    // (Each step waits for its frames, so the next one starts clean.)
    frames_of([&] {
        w.Image_set_refresh(
            {{"get_white_balance_mode", {{"mode_id", 5}}}, {"get_rgain", {{"gain", 300}}}, {"get_bgain", {{"gain", -27}}}}, 1);
    });
    EXPECT_EQ(w.wb_mode, 5);
    // Empty, null and array states in the full refresh: the menu and
    // backlight off, the modes kept.
    for (const KbJson &state : {KbJson::object(), KbJson(), KbJson::array()}) {
        // A mode that none of the three states mentions. It has to stay 4, whereas the camera menu
        // is reset to 0 when the state says nothing about it.
        w.exposure_mode = 4;
        const auto frames = frames_of([&] { w.Image_set_refresh(state, 0); });
        EXPECT_TRUE(closed(frames)) << state.dump();
        EXPECT_EQ(w.osd_menu_open, 0);
        EXPECT_EQ(w.exposure_mode, 4);
    }
    // A camera menu that is no text ends the refresh, its batch closed.
    const auto frames = frames_of([&] {
        EXPECT_THROW(w.Image_set_refresh({{"get_osd_menu", {{"osd_menu", 1}}}, {"get_focus_mode", {{"mode_id", 2}}}}, 0),
                     std::exception);
    });
    EXPECT_TRUE(closed(frames));
}

// The indicator icons: a partial update draws its one indicator into the
// view on screen (the four-channel view's cell by the controlled member),
// the full refresh all three into the one-channel view and the member's
// cell on any page; the one-push white balance a step smaller.
TEST_F(Views, TheImagePanelDrawsItsIconsWhereTheViewShowsThem) {
    Widget &w = *w_;
    // Six labels of the one-channel view and ten of the four-channel view. The list also holds
    // cells that should stay empty, so an icon drawn in the wrong cell appears in the result.
    const char *const names[] = {"C1_hint_5", "C1_hint_6", "C1_hint_7", "C1_info_icon_0", "C1_info_icon_1",
                                 "C1_info_icon_2", "C4_hint_7", "C4_hint_8", "C4_hint_9", "C4_info_icon_0_0",
                                 "C4_info_icon_1_0", "C4_info_icon_1_1", "C4_info_icon_2_0", "C4_info_icon_2_1",
                                 "C4_info_icon_2_2", "C4_info_icon_3_1"};
    // The labels drawn, each as "name:edge".
    auto drawn = [&](int mode, const KbJson &state) {
        // Emptied before every run, so what is found afterwards was drawn by this refresh. The
        // order of this list is also the order of the names in the result.
        for (const char *n : names)
            w.findChild<QLabel *>(n)->setPixmap(QPixmap());
        frames_of([&] { w.Image_set_refresh(state, mode); });
        std::string out;
        for (const char *n : names) {
            const QPixmap p = w.findChild<QLabel *>(n)->pixmap(Qt::ReturnByValue);
            if (!p.isNull())
                out += std::string(out.empty() ? "" : " ") + n + ":" + std::to_string(p.height());
        }
        return out;
    };
    // The icon edges are multiples of the window's unit height. The half step is cut to a whole
    // number like the window's own: a unit of 15 gives 22, not 23.
    const int u = w.unit_h, k2 = 2 * u, k3 = 3 * u, k15 = int(u * 1.5);
    auto e = [](int n) { return std::to_string(n); };
    const KbJson wb3 = {{"get_white_balance_mode", {{"mode_id", 3}}}};
    const KbJson wb5 = {{"get_white_balance_mode", {{"mode_id", 5}}}};
    const KbJson focus2 = {{"get_focus_mode", {{"mode_id", 2}}}};
    struct Case {
        // Theme 2 and layout 2 draw no icon, and neither does the nine-channel page. In the HDMI
        // layout the cell decides the label, so member 3 draws into C4_info_icon_2_1 and member 0
        // into none. In the LCD layout the summary labels are used whatever the member.
        int page, display, theme, cell, mode;
        KbJson state;
        std::string labels;
    } cases[] = {
        {0, 0, 1, 1, 1, wb3, "C1_hint_6:" + e(k2)},
        {0, 0, 0, 1, 1, wb5, "C1_hint_6:" + e(k3)},
        {0, 1, 0, 1, 3, focus2, "C1_info_icon_2:" + e(k15)},
        {1, 0, 0, 4, 1, wb5, "C4_hint_8:" + e(k3)},
        {1, 1, 0, 3, 1, wb3, "C4_info_icon_2_1:" + e(k15)},
        {1, 1, 0, 0, 1, wb5, ""},
        {2, 0, 0, 1, 3, focus2, ""},
        {0, 2, 0, 1, 1, wb5, ""},
        {0, 0, 2, 1, 3, focus2, ""},
        // The full refresh on a menu page: both views, exposure 0 kept.
        {3, 1, 0, 3, 0, KbJson::object(),
         "C1_info_icon_0:" + e(k15) + " C1_info_icon_1:" + e(k2) + " C1_info_icon_2:" + e(k15) +
             " C4_info_icon_2_0:" + e(k15) + " C4_info_icon_2_1:" + e(k2) + " C4_info_icon_2_2:" + e(k15)},
        {3, 0, 0, 0, 0, KbJson::object(),
         "C1_hint_5:" + e(k2) + " C1_hint_6:" + e(k3) + " C1_hint_7:" + e(k2)},
    };
    for (const Case &c : cases) {
        w.cur_page = c.page;
        w.display_mode = c.display;
        w.theme = c.theme;
        // The controlled member counts from 1, and 0 means that there is none. It decides the cell
        // here, not the focus of the view.
        w.ctrl_group_dev_id = c.cell;
        // The three modes are set to 0, since a state that does not mention a mode keeps the old
        // one and would draw that mode's icon.
        w.exposure_mode = 0;
        w.wb_mode = 0;
        w.focus_mode = 0;
        EXPECT_EQ(drawn(c.mode, c.state), c.labels) << c.page << " " << c.display << " " << c.mode;
    }
    // An exposure mode without an icon leaves its labels, the others drawn.
    w.cur_page = 0;
    w.display_mode = 0;
    w.theme = 0;
    w.ctrl_group_dev_id = 0;
    // Mode 5 is stored although there is no picture for it. Its label stays empty while the other
    // two are drawn, so one unknown value does not stop the rest.
    EXPECT_EQ(drawn(0, {{"get_exposure_mode", {{"mode_id", 5}}}}), "C1_hint_6:" + e(k3) + " C1_hint_7:" + e(k2));
    EXPECT_EQ(w.exposure_mode, 5);
    w.exposure_mode = 0;
    // Back to a member that exists, because SetUp does not touch this field.
    w.ctrl_group_dev_id = 1;
}

TEST_F(Views, KnobFivePressSwitchesTheManualExposureValue) {
    Widget &w = *w_;
    w.cur_page = 0;
    struct Case {
        // The switch works in mode 1, the manual one, and goes from 0 to 1 and back. After it the
        // value now shown is read from the camera: item 1 is the shutter, 0 the iris. Protocol 4,
        // and the modes 0 and 3, change nothing and ask nothing.
        int protocol, mode, item_before, item_after;
        const char *read; // the value asked of the camera, or ""
    } cases[] = {
        {1, 1, 0, 1, "get_shutter"}, {8, 1, 1, 0, "get_iris"}, {1, 0, 1, 0, ""},
        {2, 1, 1, 0, "get_iris"},    {4, 1, 0, 0, ""},         {1, 3, 0, 0, ""},
    };
    for (const Case &c : cases) {
        // This is protocol_type and not ctrl_protocol_type, which SetUp leaves at 1 for every case
        // here.
        w.protocol_type = c.protocol;
        w.exposure_mode = c.mode;
        w.exposure_item = c.item_before;
        const int from = seq();
        // Command 0x08 is a knob's press, with the knob in byte 2 and 1 or 0 for down and up. The
        // press writes light frames, so it runs inside frames_of() to let them pass before the
        // next case; the list itself is not needed.
        frames_of([&] { send({{0xFF, 0x08, 0x05, 0x01, 0x00, 0x00}, {0xFF, 0x08, 0x05, 0x00, 0x00, 0x00}}); });
        EXPECT_EQ(w.exposure_item, c.item_after) << c.protocol << "/" << c.mode;
        std::vector<std::string> opts;
        for (const auto &r : since(from))
            opts.push_back(r.opt);
        // An empty string in the table stands for no request at all; its first character is then
        // the terminating zero.
        EXPECT_EQ(opts, *c.read ? std::vector<std::string>{c.read} : std::vector<std::string>{}) << c.protocol << "/" << c.mode;
    }
}

// Key 10 held for the long-press time on a channel view shows or hides the
// eleven camera-information overlays; its release then does nothing more.
TEST_F(Views, KeyTenHeldTogglesTheCameraInformationOverlays) {
    Widget &w = *w_;
    static const char *const kOverlays[] = {"cammera_info",    "cammera_info_icon", "C1_cammera_ip_0", "C4_0_info",
                                            "C4_1_info",       "C4_2_info",         "C4_3_info",       "C4_cammera_ip_0",
                                            "C4_cammera_ip_1", "C4_cammera_ip_2",   "C4_cammera_ip_3"};
    auto shown = [&w] {
        int n = 0;
        for (const char *name : kOverlays)
            n += w.findChild<QWidget *>(name)->isHidden() ? 0 : 1;
        return n;
    };
    w.cur_page = 1;
    w.info_shown = 1;
    w.Hint_popup_hide();
    ASSERT_EQ(shown(), 11);
    // Keeps the long press in the hands of the test for the whole loop, so that it is released by
    // long_press() and not by the clock.
    jp_test::HeldLongPress held(w);
    for (int want : {0, 1}) {
        send({key(10, 1)});
        EXPECT_TRUE(held.started());
        jp_test::long_press(w, 10);
        send({key(10, 0)});
        // Read after the release. If letting go of the key did its short action or toggled a
        // second time, the value would no longer be the one wanted.
        EXPECT_EQ(w.info_shown, want);
        EXPECT_EQ(shown(), want ? 11 : 0) << "after the hold to " << want;
    }
    // A value other than 0 and 1 leaves the overlays as they are.
    w.info_shown = 2;
    // All eleven are visible at this point from the pass before. A value the method does not know
    // must not hide them, and the 1 is put back for the next test.
    w.Hint_popup_hide();
    EXPECT_EQ(shown(), 11);
    w.info_shown = 1;
    w.cur_page = 0;
}

// The code of the overlay's QR widget (white modules over nothing, no quiet
// zone): drawn over black with a margin and inverted for the reader.
std::string qr_text(QrcodeGenerate *qr) {
    // The margin is 24 pixels on each side, which the reader needs around the code. DrawChildren
    // without the background flag leaves the black fill between the modules, and inverting turns
    // white on black into the usual dark on light.
    QImage img(qr->width() + 48, qr->height() + 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    qr->render(&img, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
    img.invertPixels();
    // The directory is deleted at the end of the function, after the reader has used the picture
    // for the return value. A picture that cannot be saved gives an empty text, which no expected
    // address equals.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    return img.save(path) ? ui::read_qr(path.toStdString()) : std::string();
}

// The keyboard information overlay against scripted answers: the address,
// the web page's QR code (the user's name, never a password), the counts,
// the output and the shortcut keys.
TEST_F(Views, TheKeyboardOverlayShowsTheAddressCountsOutputAndShortcuts) {
    Widget &w = *w_;
    w.lang["Fn Key"] = {{"mode", {"none", "Camera Function"}}, {"Camera", {"c0", "c1", "c2", "c3"}}, {"Keyboard", {"k0", "Standby"}}};
    w.lang["Output"]["LCD"] = "lcd";
    w.lang["Output"]["HDMI"] = "hdmi";
    w.lang["Other"]["Auto"] = "auto";
    // The account with index 0 stands second on purpose: the address has to carry its name and not
    // that of the first entry. The blank in the name must come out as %20. Both passwords contain
    // "secret", the word the check further down searches for.
    const std::string accounts =
        R"({"rsp":"succeed","status":"00000","data":{"accounts":[{"index":1,"username":"guest","password":"g-secret"},
        {"index":0,"username":"op erator","password":"top-secret"}]}})";
    // Types 3, 1, 2, 4 and 5 are a camera, a camera function, a custom command, a keyboard
    // function and a request, so key 4 finds "wiper" through cmd_id 7. Camera 0 and the unknown
    // type 9 give "none". Key 8 lacks its id and keeps its old text, number 10 has no label, and
    // key 9 is listed twice, the later entry winning.
    const std::string shortcuts = R"({"rsp":"succeed","status":"00000","data":[
        {"shortcut_id":1,"func_type":3,"func_general_id":4},{"shortcut_id":2,"func_type":3,"func_general_id":0},
        {"shortcut_id":3,"func_type":1,"func_general_id":2},{"shortcut_id":4,"func_type":2,"func_general_id":7},
        {"shortcut_id":5,"func_type":4,"func_general_id":1},{"shortcut_id":6,"func_type":5,"func_general_id":3},
        {"shortcut_id":7,"func_type":9,"func_general_id":1},{"shortcut_id":8,"func_type":1},
        {"shortcut_id":10,"func_type":3,"func_general_id":5},{"shortcut_id":9,"func_type":3,"func_general_id":1},
        {"shortcut_id":9,"func_type":3,"func_general_id":2}]})";
    // One complete set of answers for a refresh. An empty address becomes a failed reply, and the
    // status applies to the output question alone, so each can fail while the others succeed.
    auto rows = [&](const std::string &ip, int output, const std::string &status) -> std::vector<ui::FakeApi::Row> {
        return {
            {"/network", "getinfo", "get_main_ip", "",
             ip.empty() ? R"({"rsp":"failed","status":"00001"})" : R"({"rsp":"succeed","status":"00000","data":{"ip":")" + ip + R"("}})"},
            {"/system", "getinfo", "sys_attr", "get_sys_all_info", accounts},
            {"/ctrl_list", "getinfo", "device_list", "get_device_list", R"({"rsp":"succeed","status":"00000","data":[{},{},{}]})"},
            {"/ctrl_list", "getinfo", "group_list", "get_group_list", R"({"rsp":"succeed","status":"00000","data":[{},{}]})"},
            {"/video", "getinfo", "hdmi", "get_output_info",
             R"({"rsp":"succeed","status":")" + status + R"(","data":{"disp_dev":{"selected_id":)" + std::to_string(output)
                 + "}}}"},
            {"/keyboard", "getinfo", "shortcut", "get_shortcut_list", shortcuts},
            {"/keyboard", "getinfo", "visca_custom_cmd", "get_visca_custom_cmd_list",
             R"({"rsp":"succeed","status":"00000","data":[{"cmd_id":7,"name":"wiper"}]})"},
            {"/keyboard", "getinfo", "api_request_custom", "get_api_request_custom_list",
             R"({"rsp":"succeed","status":"00000","data":[{"api_req_id":3,"name":"lights"}]})"},
            {"", "", "", "", kOk},
        };
    };
    auto info = [&](int i) { return w.findChild<QLabel *>(QStringLiteral("dashboard_info_%1").arg(i))->text().toStdString(); };
    const std::string port = w.http_port.toStdString();
    struct Case {
        std::string ip;
        int output;
        const char *address, *output_text;
        // The usual status, so that just the last case has to name another. There output 1 arrives
        // with a failure and must show "lcd", the text of output 0, and not "hdmi".
        std::string status = "00000";
    } cases[] = {
        {"10.1.2.3", 0, "10.1.2.3", "lcd"},
        {"", 1, "0.0.0.0", "hdmi"},
        {"192.168.7.20", 3, "192.168.7.20", "auto"},
        {"10.1.2.3", 2, "10.1.2.3", ""},
        {"10.1.2.3", 1, "10.1.2.3", "lcd", "00001"}, // an error reply counts as output 0
    };
    for (const Case &c : cases) {
        api_->set_rows(rows(c.ip, c.output, c.status));
        // Labels 4 to 12 are the nine shortcut keys. With "kept" in them beforehand, a key whose
        // entry cannot be used is told apart from one set to "none".
        for (int i = 4; i <= 12; ++i)
            w.findChild<QLabel *>(QStringLiteral("dashboard_info_%1").arg(i))->setText("kept");
        w.Kb_info_refresh();
        EXPECT_EQ(info(0), c.address);
        EXPECT_EQ(info(1), "3");
        EXPECT_EQ(info(2), "2");
        EXPECT_EQ(info(3), c.output_text) << c.output;
        const std::string qr = qr_text(w.ui->QR_AP_widget_2);
        // The whole address is compared, port and encoding included. It uses the same address as
        // the label, so without a main address the code leads to 0.0.0.0.
        EXPECT_EQ(qr, "http://" + std::string(c.address) + ":" + port + "/?user=op%20erator");
        EXPECT_EQ(qr.find("secret"), std::string::npos);
    }
    // The expected texts by key, F1 first; label k + 4 belongs to key k + 1.
    const std::vector<std::string> keys = {"CAM4", "none", "c2", "wiper", "Standby", "lights", "none", "kept", "CAM2"};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(info(k + 4), keys[size_t(k)]) << "F" << k + 1;

    // vidcore silent: the address 0.0.0.0, the counts and the shortcut keys
    // keep their texts, the output is that of no answer (0).
    api_->set_rows({{"", "", "", "", "", ui::FakeApi::kNotJson}});
    // The labels still hold the texts of the last case, which makes "kept" visible: 3 devices and
    // CAM4 are from there. With no accounts answered the address in the code ends after the port,
    // without a user.
    w.Kb_info_refresh();
    EXPECT_EQ(info(0), "0.0.0.0");
    EXPECT_EQ(info(1), "3");
    EXPECT_EQ(info(3), "lcd");
    EXPECT_EQ(info(4), "CAM4");
    EXPECT_EQ(qr_text(w.ui->QR_AP_widget_2), "http://0.0.0.0:" + port);
}

TEST_F(Views, TheOsdMenuStateIsOnOnlyWhenTheCameraSaysOn) {
    Widget &w = *w_;
    struct Case {
        const char *reply;
        ui::FakeApi::Fault fault;
        int open;
    } cases[] = {
        {R"({"rsp":"succeed","status":"00000","data":{"osd_menu":"on"}})", ui::FakeApi::kAnswer, 1},
        {R"({"rsp":"succeed","status":"00000","data":{"osd_menu":"off"}})", ui::FakeApi::kAnswer, 0},
        {R"({"rsp":"succeed","status":"00000","data":{"osd_menu":1}})", ui::FakeApi::kAnswer, 0},
        {R"({"rsp":"failed","status":"00012"})", ui::FakeApi::kAnswer, 0},
        {"", ui::FakeApi::kNotJson, 0},
    };
    for (const Case &c : cases) {
        // Starts at the opposite of the result, so the method has to write the flag in each case,
        // also when it turns out to be 0. A number, a refusal and a reply that is no JSON all
        // count as closed.
        w.osd_menu_open = 1 - c.open;
        api_->set_rows({{"/ptzctrl", "transmit", "ptz_ctrl", "get_osd_menu", c.reply, c.fault}, {"", "", "", "", kOk}});
        const int from = seq();
        EXPECT_EQ(w.Get_osd_menu(), c.open) << c.reply;
        EXPECT_EQ(w.osd_menu_open, c.open) << c.reply;
        const auto reqs = since(from);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].json().dump(), R"({"group":"ptz_ctrl","opt":"get_osd_menu"})");
    }
    w.osd_menu_open = 0;
}

// Knob 4 held on a channel view opens the camera settings page for the
// camera the controller state shows (the group device selected in four
// channels, not the first one), or for the template when it shows none; a
// shown camera of protocol 0 leaves the view.
TEST_F(Views, KnobFourHeldOpensTheShownCameraForEditing) {
    Widget &w = *w_;
    // The selected device is the second one. Taking the first would open "a", a Pelco record
    // without the onvif address that is checked below.
    const std::string four = R"({"status":"00000","data":{"ctrl_group_id":1,"ctrl_group_dev_id":2,"vo_mode":1,
      "four_channels":[{"device_id":1,"protocol_type":4,"cam_id":5,"name":"a","pelco_d":{"device_addr":3}},
                       {"device_id":2,"protocol_type":2,"cam_id":6,"name":"b","onvif":{"ip_addr":"1.2.3.4"}}]}})";
    const std::string zero = R"({"status":"00000","data":{"vo_mode":0,"one_channel":{"protocol_type":0,"cam_id":0,"name":""}}})";
    struct Case {
        const char *name;
        int page;
        std::string reply;
        int opened; // the page after the long press
        const char *cam; // the record's "name" on the page (nullptr: no name)
    } cases[] = {
        {"four channels: the selected group device", page::kChannel4, four, page::kCameraSet, "b"},
        {"one channel of protocol 0: the view stays", page::kChannel1, zero, page::kChannel1, nullptr},
        {"no list yet: the template", page::kChannel1, "{}", page::kCameraSet, nullptr},
    };
    for (const Case &c : cases) {
        // The device list is answered with an empty array. The record that is opened must
        // therefore come from the controller's state and not from a list.
        api_->set_rows({{"", "", "", "get_device_list", R"({"status":"00000","data":[]})"}, {"", "", "", "", kOk}});
        w.cur_page = c.page;
        w.list_mode = 0;
        w.device_edit_direct = 0;
        w.ctrl_list_reply = KbJson::parse(c.reply);
        // A marker: if it is still there after the long press, the page was opened without a new
        // record. The template has to replace it as much as a real camera does.
        w.edit_device = {{"name", "before"}};
        w.Knob4_long();
        EXPECT_EQ(w.cur_page, c.opened) << c.name;
        // When the view stays there is no record to look at, and the remaining checks do not
        // apply.
        if (c.opened != page::kCameraSet)
            continue;
        EXPECT_EQ(w.list_mode, 2) << c.name;
        EXPECT_EQ(w.device_edit_direct, 1) << c.name;
        EXPECT_NE(w.edit_device.value("name", std::string()), "before") << c.name;
        if (c.cam) {
            EXPECT_EQ(w.edit_device["name"], c.cam) << c.name;
            EXPECT_EQ(w.list_kind, 2) << c.name;
            EXPECT_EQ(w.edit_device["onvif"]["ip_addr"], "1.2.3.4") << c.name;
        }
    }
    w.ctrl_list_reply = KbJson::object();
    w.list_mode = 0;
    w.device_edit_direct = 0;
    w.cur_page = page::kChannel1;
    // Draws the one-channel page after the settings page, so that the visible page and cur_page
    // agree again for the next test.
    w.Page_show();
}

TEST_F(Views, TheBackKeyTogglesTheOverlayOrSendsTheMenuBack) {
    Widget &w = *w_;
    w.cur_page = 0;
    w.dashboard_shown = 0;
    int from = seq();
    w.Back_key_handle();
    EXPECT_EQ(w.dashboard_shown, 1);
    EXPECT_FALSE(w.ui->dashboard_frame->isHidden());
    // The overlay was filled first.
    bool asked = false;
    for (const auto &r : since(from))
        asked = asked || r.path == "/network";
    // The request for the address shows that the texts were fetched as part of opening, before the
    // user sees the overlay.
    EXPECT_TRUE(asked);
    w.Back_key_handle();
    EXPECT_EQ(w.dashboard_shown, 0);
    EXPECT_TRUE(w.ui->dashboard_frame->isHidden());
    // The camera menu open: "back" to the camera, the overlay stays hidden.
    w.osd_menu_open = 1;
    from = seq();
    w.Back_key_handle();
    // With the camera's menu open the key belongs to the menu. The overlay's flag has to stay 0,
    // so the one key does not do both things.
    const auto menus = sent("osd_menu", from);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]["menu_commond"], "back");
    EXPECT_EQ(w.dashboard_shown, 0);
    w.osd_menu_open = 0;
    // Another page: the overlay left open on a channel view goes first.
    w.Back_key_handle();
    w.cur_page = page::kSystem;
    w.Back_key_handle();
    EXPECT_EQ(w.dashboard_shown, 0);
    EXPECT_TRUE(w.ui->dashboard_frame->isHidden());
    EXPECT_EQ(w.cur_page, page::kMainMenu);
    w.cur_page = 0;
}

TEST_F(Views, TheEnterIconSettersFollowTheirFlags) {
    Widget &w = *w_;
    // Three different pictures, as icons are told apart by their cache key. Copies of one icon
    // share the key, so comparing keys tells which of the three a button was given.
    const QIcon first(QStringLiteral(":/icon/enter.svg"));
    const QIcon second(QStringLiteral(":/icon/list.svg"));
    const QIcon old(QStringLiteral(":/icon/enter_gray.svg"));
    QPushButton *rows[6] = {w.ui->Camera_info_enter_1, w.ui->Camera_info_enter_2, w.ui->Camera_info_enter_3,
                            w.ui->Camera_info_enter_4, w.ui->Camera_info_enter_5, w.ui->Camera_info_enter_6};
    // "F" first, "S" second, "-" no icon, "O" the icon from before.
    auto icons = [&] {
        std::string out;
        for (QPushButton *b : rows) {
            const qint64 k = b->icon().cacheKey();
            out += b->icon().isNull() ? '-' : k == first.cacheKey() ? 'F' : k == second.cacheKey() ? 'S' : k == old.cacheKey() ? 'O' : '?';
        }
        return out;
    };
    // Gives every row the old icon before a case, which makes an untouched row ("O") differ from
    // one that was emptied ("-").
    auto reset = [&] { w.Enter_icons_set({old, old, old, old, old, old}); };
    struct Case {
        // The setters differ in what they do to rows they get no flag for. The row setter and the
        // one with three flags leave them, while the pick of four and the list empty them. Rows
        // count from 1, so 0 and 7 change nothing, and a list of eight ends at row 6. A true flag
        // gives the first icon, a false one the second.
        const char *name;
        std::function<void()> set;
        const char *icons;
    } cases[] = {
        {"set six", [&] { w.Enter_icons_set({first, second, QIcon(), first, second, first}); }, "FS-FSF"},
        {"row 2 set", [&] { w.Enter_icon_row_set(first, second, 2, true); }, "OFOOOO"},
        {"row 6 not set", [&] { w.Enter_icon_row_set(first, second, 6, false); }, "OOOOOS"},
        {"row 0", [&] { w.Enter_icon_row_set(first, second, 0, true); }, "OOOOOO"},
        {"row 7", [&] { w.Enter_icon_row_set(first, second, 7, true); }, "OOOOOO"},
        {"pick four", [&] { w.Enter_icons_pick4(first, second, true, false, false, true); }, "FSSF--"},
        {"three flags", [&] { w.Enter_icons_from_flags(first, second, {false, true, true}); }, "SFFOOO"},
        {"list of three", [&] { w.Enter_icons_from_list(first, second, {true, false, true}); }, "FSF---"},
        {"empty list", [&] { w.Enter_icons_from_list(first, second, {}); }, "------"},
        {"list of eight", [&] { w.Enter_icons_from_list(first, second, {true, true, false, false, true, true, false, false}); },
         "FFSSFF"},
    };
    for (const Case &c : cases) {
        reset();
        c.set();
        EXPECT_EQ(icons(), c.icons) << c.name;
    }
}

} // namespace
