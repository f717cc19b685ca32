// The main window against the fake API: start-up with and without its
// files, the /osd route, key dispatch and the screen switch with the OSD
// state vidcore is told.
#include "widget.h"

#include "roundprogressbar.h"
#include "form.h"
#include "worker.h"

#include "fake_api.h"
#include "kit.h"
#include "lan_crowd.h"
#include "local_request.h"
#include "netns.h"
#include "root.h"
#include "test_main.h"

#include "hostroot.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSignalSpy>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// The fake API's plain success reply; tests that swap in other rows use it again to restore an
// answering vidcore.
const char kAnswerOk[] = R"({"rsp":"succeed","status":"00000"})";

// Truncates, so text replaces whatever the root already had at that path. The directory must
// exist: a failed open is not reported here.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A window on a fresh root, the fake API answering set_osd_state and the
// audio settings.
struct Deck {
    // Declaration order matters: members are destroyed in reverse, so the window goes first, while
    // the API it talks to and the root with its files still exist.
    ui::Root root;
    ui::FakeApi api;
    std::unique_ptr<Widget> w;

    // With build false the window is left out, so a test can change files under the root before
    // calling make(). The API is started first either way, so the window finds it listening.
    explicit Deck(bool build = true) {
        api.add({"/osd", "setinfo", "ui", "set_osd_state", kAnswerOk});
        api.add({"/audio", "getinfo", "all", "",
                 R"({"rsp":"succeed","status":"00000","all":{"volume":40,"codec":{"selected_id":0},"ai_type":{"selected_id":1}}})"});
        // The two audio answers carry different volumes, so the gauge test can tell which was
        // used: it expects 80 of 200 in work mode 0 and 30 of 100 in work mode 1.
        api.add({"/audio", "getinfo", "get_ao_volume", "", R"({"rsp":"succeed","status":"00000","data":{"ao_volume":30}})"});
        std::string why;
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(api.start(root.port("http"), &why)) << why;
        if (build)
            make();
    }
    void make() {
        w = std::make_unique<Widget>();
        w->set_request_timeout_ms(2000);
    }
    // The osd_state values sent from request `from` on, once the window
    // has sent every one it was told to.
    std::vector<int> osd_states(int from) const {
        // Nothing here runs the Qt event loop, so the sends have to progress off the test's
        // thread. Reading the log before the count falls to 0 could miss a state that is still
        // queued.
        EXPECT_TRUE(e2e::poll_until([this] { return w->osd_sends_pending() == 0; }, 10000, 2));
        std::vector<int> out;
        for (const auto &r : api.requests())
            if (r.seq >= from && r.opt == "set_osd_state")
                out.push_back(r.json()["data"]["osd_state"].get<int>());
        return out;
    }
    // The number of requests so far, taken as a mark before an action: with 5 logged,
    // osd_states(5) skips numbers 0 to 4 and keeps what follows.
    int seq() const { return int(api.requests().size()); }
    // The server may come up after the constructor has returned, so a test waits here before its
    // first post; otherwise the connection could be refused.
    bool listening() {
        return e2e::poll_until([this] { return w->osd_listening(); }, 5000, 5);
    }
};

// Blocks the test's thread until the reply is in, so no Qt events are handled meanwhile. What the
// route queues for the window therefore stays pending until a test calls processEvents, which lets
// the tests look at the state in between.
httplib::Result post_osd(const std::string &query, const std::string &body) {
    httplib::Client cli("127.0.0.1", kOsdPort);
    cli.set_read_timeout(10, 0);
    return cli.Post(("/osd" + query).c_str(), body, "application/json");
}

// The key goes in as a bare number: 103 gives {"group":"osd","opt":"set_key","data":{"key":103}}.
std::string key_body(int key) {
    return R"({"group":"osd","opt":"set_key","data":{"key":)" + std::to_string(key) + "}}";
}

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, not in a helper, and before a Deck is built, as the window binds the fixed /osd port.
// The caller supplies the closing semicolon.
#define SKIP_WITHOUT_NETNS()                                                                                           \
    if (!ui::private_network_why().empty())                                                                            \
    GTEST_SKIP() << ui::private_network_why()

TEST(WidgetStartUp, TheWindowTakesTheScreenAndThePortAndFiltersNothing) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.screen_w, screen.width());
    // Layout is in eightieths of the screen with integer division, so a remainder is dropped: 1920
    // x 1080 would give units of 24 and 13.
    EXPECT_EQ(w.unit_h, screen.width() / 80);
    EXPECT_EQ(w.unit_v, screen.height() / 80);
    EXPECT_EQ(w.size(), screen.size());
    EXPECT_EQ(w.http_port, deck.root.port("http"));
    EXPECT_EQ(w.http_port_text, QString::number(deck.root.port("http")));
    EXPECT_EQ(w.worker->Http_port, w.http_port_text);
    // Screen 3 is the one that shows widget_record, as the table in the ScreenSwitch test has it.
    EXPECT_EQ(w.cur_screen, 3);
    EXPECT_EQ(w.prev_screen, 3);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
    // False from an event filter lets Qt pass the event on to its receiver; true would swallow it.
    QEvent ev(QEvent::KeyPress);
    EXPECT_FALSE(w.eventFilter(&w, &ev));
    // Font i is 18 + i pixels high, so 19 for index 1 up to 37 for index 19. Index 0 is not
    // covered.
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(w.fonts[i].pixelSize(), 18 + i);
    EXPECT_TRUE(deck.listening());
}

// The port number and its text fall back differently: without a usable integer the number becomes
// 80 while the text stays empty, and the worker gets the same empty text. A port written as the
// string "8080" counts as unusable too.
TEST(WidgetStartUp, ABrokenOrMissingSetupFileKeepsTheDefaults) {
    SKIP_WITHOUT_NETNS();
    struct Case {
        const char *name;
        const char *file; // nullptr: no file
        int port;
        const char *text;
    } cases[] = {
        {"port 8080", R"({"ports":{"http":8080}})", 8080, "8080"},
        {"missing", nullptr, 80, ""},
        {"not json", "{ports", 80, ""},
        {"no integer ports.http", R"({"ports":{"http":"8080"}})", 80, ""},
        {"no ports", R"([1,2])", 80, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built without its window, because the setup file has to be changed or removed before the
        // constructor reads it.
        Deck deck(false);
        const std::string path = fs_path("/mnt/appsconfig/config/network_setup.json");
        if (c.file) {
            write_file(path, c.file);
        } else {
            std::remove(path.c_str());
        }
        deck.make();
        EXPECT_EQ(deck.w->http_port, c.port);
        EXPECT_EQ(deck.w->http_port_text.toStdString(), c.text);
        EXPECT_EQ(deck.w->worker->Http_port.toStdString(), c.text);
    }
}

TEST(WidgetStartUp, WithoutALanguageFileTheWindowStartsWithEmptyTexts) {
    SKIP_WITHOUT_NETNS();
    // The cast gives the list one element type: nullptr and a string literal side by side would
    // not deduce to a common one.
    for (const char *file : {static_cast<const char *>(nullptr), "{not json", "[1]"}) {
        SCOPED_TRACE(file ? file : "missing");
        Deck deck(false);
        const std::string path = fs_path("/mnt/apps/config/language/language-touchdeck.json");
        if (file) {
            write_file(path, file);
        } else {
            std::remove(path.c_str());
        }
        // language_kb outlives a window, so texts loaded in an earlier test would still be there
        // and hide a failed load. It is emptied before the window is built.
        language_kb = Json();
        deck.make();
        EXPECT_TRUE(deck.w->lang.is_null());
        EXPECT_EQ(deck.w->text("Record", "no such key"), QString());
        EXPECT_TRUE(deck.listening());
    }
}

// An id without a section is replaced, not just read as English: 7 is written back as 1. The load
// is called again on the same window, so each case also shows that the previous section is
// replaced.
TEST(WidgetStartUp, TheLanguageIdChoosesTheSection) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    struct Case {
        int id;
        int becomes;
        const char *section;
    } cases[] = {{0, 0, "Chinese"}, {1, 1, "English"}, {7, 1, "English"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        w.language_id = c.id;
        w.Language_file_load();
        EXPECT_EQ(w.language_id, c.becomes);
        // Checked before the lookup below, since operator[] on a mutable JSON object would add a
        // missing section as null and the comparison would then be against that.
        ASSERT_TRUE(language_kb.contains(c.section));
        EXPECT_EQ(w.lang, language_kb[c.section]);
    }
}

// The route's replies and what each notification leaves in the state.
TEST(OsdRoute, EachNotificationIsAnsweredAndAppliedOnce) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    ASSERT_TRUE(deck.listening());
    QSignalSpy spy(&w, &Widget::server_instruction);
    // Replies are compared as text, so the order of the members and the escaping are part of what
    // is checked, not only the values.
    const std::string ok = R"({"status":"00000","rsp":"succeed"})";
    const std::string need = R"({"status":"00003","rsp":"need params !!! example: {\"group\":\"all\"}"})";
    // One post and what it must leave: the HTTP status, the reply, how often server_instruction is
    // emitted during the post, and the key held afterwards.
    struct Case {
        const char *name;
        std::string query, body;
        int status;
        std::string reply; // "" not compared
        int emits;
        int key_code; // -1 not compared
    } cases[] = {
        {"set_key 103", "?option=setinfo", key_body(103), 200, ok, 1, 103},
        {"a second key before the first was handled waits for it", "?option=setinfo", key_body(108), 200, ok, 1, 108},
        {"getinfo is handled alike", "?option=getinfo&login_check_flag=1", R"({"group":"osd","opt":"get_key_mode"})",
         200, R"({"status":"00000","rsp":"succeed","data":{"mode":0}})", 0, -1},
        {"no group", "?option=setinfo", R"({"opt":"set_key","data":{"key":103}})", 200, need, 0, -1},
        {"empty group object", "?option=setinfo", R"({"group":{},"opt":"set_key"})", 200, need, 0, -1},
        {"another group is ignored", "?option=setinfo", R"({"group":"gui","opt":"set_key","data":{"key":1}})", 200, ok,
         0, -1},
        {"control option", "?option=control", key_body(103), 400, "request not supported!", 0, -1},
        {"no option", "", key_body(103), 400, "request not supported!", 0, -1},
        {"not json", "?option=setinfo", "{group", 500, "", 0, -1},
        {"not an object", "?option=setinfo", "[1,2]", 500, "", 0, -1},
        {"group of another type", "?option=setinfo", R"({"group":5,"opt":"set_key"})", 500, "", 0, -1},
        {"key of another type", "?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":"x"}})", 500, "",
         0, -1},
        {"oversize", "?option=setinfo", std::string(kOsdMaxBody + 1, ' '), 413, "", 0, -1},
    };
    // The cases share one window and run in order: the first two leave keys 103 and 108 pending,
    // as no events are handled in the loop. The refused and ignored ones after them must emit
    // nothing. The oversize body is one byte over kOsdMaxBody.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        auto res = post_osd(c.query, c.body);
        // False only when no HTTP response came back; a 400, 413 or 500 is still a result and goes
        // on to the checks below.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (!c.reply.empty()) {
            EXPECT_EQ(res->body, c.reply);
        }
        // QSignalSpy is connected directly, so it counts in the emitting thread without an event
        // loop. Checking right after the post therefore requires the route to emit before it
        // replies.
        EXPECT_EQ(spy.count(), c.emits);
        if (c.key_code >= 0) {
            EXPECT_EQ(w.key_code.load(), c.key_code);
        }
    }
    // The queued keys are handled, each once; then the next key is taken.
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            // The window's side of the handshake runs on this thread, so without this call
            // key_busy would stay set until the poll timed out.
            QCoreApplication::processEvents();
            return w.key_busy == 0;
        },
        5000, 5));
    spy.clear();
    ASSERT_TRUE(post_osd("?option=setinfo", key_body(108)));
    EXPECT_EQ(w.key_code.load(), 108);
    EXPECT_EQ(spy.count(), 1);
}

TEST(OsdRoute, HeldLeftAndRightRepeatFreelyAndVolumeAndBluetoothSetTheirState) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    ASSERT_TRUE(deck.listening());
    QSignalSpy spy(&w, &Widget::server_instruction);
    // Two posts of 306 with no events handled in between: both are emitted and key_busy stays 0,
    // so a repeat does not wait for the one before.
    ASSERT_TRUE(post_osd("?option=setinfo", key_body(306)));
    ASSERT_TRUE(post_osd("?option=setinfo", key_body(306)));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(w.key_busy.load(), 0);
    ASSERT_TRUE(post_osd("?option=setinfo", R"({"group":"osd","opt":"Volume_show","data":{"Volume_show_time":3}})"));
    EXPECT_EQ(w.volume_show_time.load(), 3);
    // A key that follows lowers the gauge's time to 1: it hides and the key is handled.
    ASSERT_TRUE(post_osd("?option=setinfo", key_body(103)));
    EXPECT_EQ(w.volume_show_time.load(), 1);
    // Status 2 moves bt_link_state to 1 at once and leaves key_code at 0, although 103 was posted
    // just before. The step from 1 to 3 comes only when the window handles its events, which is
    // why the poll below waits for both values.
    ASSERT_TRUE(post_osd("?option=setinfo", R"({"group":"osd","opt":"set_Bluetooth_connection_status","data":{"status":2}})"));
    EXPECT_EQ(w.bt_status.load(), 2);
    EXPECT_EQ(w.bt_link_state.load(), 1);
    EXPECT_EQ(w.key_code.load(), 0);
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return w.key_busy == 0 && w.bt_link_state == 3;
        },
        5000, 5));
    EXPECT_EQ(w.volume_show_time.load(), 0);
    EXPECT_TRUE(w.ui->Volume_widget->isHidden());
    // With the link state already 3, the new status is stored but the state does not go back to 1
    // as it did for status 2.
    ASSERT_TRUE(post_osd("?option=setinfo", R"({"group":"osd","opt":"set_Bluetooth_connection_status","data":{"status":3}})"));
    EXPECT_EQ(w.bt_status.load(), 3);
    EXPECT_EQ(w.bt_link_state.load(), 3) << "state 3 only takes the status";
}

TEST(OsdRoute, AKeyFromAnotherHostIsRefused) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    ASSERT_TRUE(deck.listening());
    QSignalSpy spy(&w, &Widget::server_instruction);
    // post_osd always connects from loopback, so the request is sent by curl from a second network
    // namespace to have a foreign source address.
    e2e::PeerNamespace peer;
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    std::string out;
    // curl discards the body and prints just the status, so the output can be compared whole.
    // Without its fail option it exits 0 on a 403 as well, so a nonzero exit means the request
    // itself did not get through.
    EXPECT_EQ(e2e::run_program(peer.inside({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
                                            "-d", key_body(103),
                                            std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" +
                                                std::to_string(kOsdPort) + "/osd?option=setinfo"}),
                               &out),
              0)
        << out;
    EXPECT_EQ(out, "403");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.key_code.load(), 0);
    EXPECT_EQ(w.key_busy.load(), 0);
}

// A key the device relays for another host (a custom request aimed at this
// route; it carries the relay mark) comes from loopback and is still that
// host's: refused, and no key is taken.
TEST(OsdRoute, AKeyTheDeviceRelaysIsRefused) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    ASSERT_TRUE(deck.listening());
    QSignalSpy spy(&w, &Widget::server_instruction);
    httplib::Client cli("127.0.0.1", kOsdPort);
    // The same body from loopback without this header is accepted in the tests above, so the
    // header alone makes the difference here.
    auto r = cli.Post("/osd?option=setinfo", {{net_guard::kRelayedHeader, "custom-request"}}, key_body(103),
                      "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.key_code.load(), 0);
    EXPECT_EQ(w.key_busy.load(), 0);
}

// Crowds from the LAN that trickle their heads or hold silent connections
// leave vidcore's notifications answered and the server's descriptors as
// they were.
TEST(OsdRoute, CrowdsFromTheLanLeaveVidcoresNotificationsAnswered) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    ASSERT_TRUE(deck.listening());
    // get_key_mode serves as the probe because it is answered without emitting a signal or taking
    // a key, so repeating it leaves no key work behind.
    ui::expect_crowds_stood(kOsdPort, R"({"group":"osd","opt":"get_key_mode"})");
}

// Every screen id's object and the OSD state vidcore is told (-1: none sent).
TEST(ScreenSwitch, EachScreenShowsItsObjectAndTellsTheOsdState) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    Ui_Widget &f = *w.ui;
    struct Case {
        int id;
        int osd;
        QWidget *shown; // nullptr: no screen
    } cases[] = {
        {0, 0, nullptr},
        {1, 1, f.widget_stream},
        {2, -1, f.widget_Play},
        {3, 0, f.widget_record},
        {4, 1, f.widget_video_list},
        {6, 1, f.Setting_menu_widget},
        {7, 1, f.Scheduled_record_widget},
        {8, 1, f.Scheduled_record_set_widget},
        {9, 1, f.List_widget},
        {12, 1, f.Video_setting_widget},
        {13, 1, f.Audio_setting_widget},
        {14, 1, f.Storage_setting_widget},
        {15, 1, f.System_setting_widget},
        {16, 1, f.Help_widget},
        {17, 1, f.Device_info_widget},
        {18, 1, nullptr}, // vidcore gives no time: nothing is shown
        {19, 1, f.Time_zone_widget},
        {20, 1, f.Resolution_widget},
        {21, 1, f.widget_audio_format},
        {22, 1, f.widget_audio_source},
        {23, 1, f.HDCP_widget},
        {24, 1, f.QR_info_widget},
        {25, 1, f.Vi_widget},
        {27, -1, f.widget_bt_set},
        {28, -1, f.Auto_pair_widget},
    };
    // Collects the object of each case that has one, so every switch can be checked against all of
    // them: exactly the expected one is up, and none left over from the case before.
    std::vector<QWidget *> screens;
    for (const auto &c : cases)
        if (c.shown)
            screens.push_back(c.shown);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // Marked before the switch, so states sent by the window's start or by earlier cases are
        // not counted. For id 6 the list must then be exactly {1}: a second send would fail as
        // well.
        const int from = deck.seq();
        w.cur_screen = c.id;
        w.Screen_switch();
        const std::vector<int> sent = deck.osd_states(from);
        if (c.osd < 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(sent, std::vector<int>{c.osd});
        }
        // isHidden looks at the widget's own flag and does not depend on its parents being on
        // screen, which isVisible would. Where no object is expected the right side is false for
        // each, so all must be hidden.
        for (QWidget *s : screens)
            EXPECT_EQ(!s->isHidden(), s == c.shown) << s->objectName().toStdString();
        EXPECT_EQ(w.cur_screen, c.id);
    }
}

// A vidcore that holds the screen state it is told holds no screen change:
// the screen is up while the request is still out, and the next change
// follows it in order once vidcore answers again.
TEST(ScreenSwitch, AVidcoreThatDoesNotAnswerHoldsNoScreenChange) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    // Far longer than the test's own waits, so the held request stays open until it is released
    // and does not end by its timeout.
    w.set_request_timeout_ms(60000);
    w.set_poll_timeout_ms(60000);
    ui::FakeApi::Row silent{"/osd", "setinfo", "ui", "set_osd_state", ""};
    silent.fault = ui::FakeApi::kSilence;
    deck.api.set_rows({silent});
    const int from = deck.seq();
    w.cur_screen = 6;
    w.Screen_switch();
    // Checked before waiting for the request, so the screen must be up by the time Screen_switch
    // returns.
    EXPECT_FALSE(w.ui->Setting_menu_widget->isHidden());
    // Once the API has seen the request, the pending count of 1 means sent but unanswered. The
    // second change then makes it 2, waiting behind the first.
    ASSERT_TRUE(deck.api.wait_for("/osd", "set_osd_state", 10000, from));
    EXPECT_EQ(w.osd_sends_pending(), 1u);
    w.cur_screen = 3;
    w.Screen_switch();
    EXPECT_FALSE(w.ui->widget_record->isHidden());
    EXPECT_EQ(w.osd_sends_pending(), 2u);
    // vidcore answers again: the next is told after it, in order.
    deck.api.set_rows({{"/osd", "setinfo", "ui", "set_osd_state", kAnswerOk}});
    // Released only after the answering row is in place; the other way round, the second request
    // could still meet the silent row. The log then reads 1 for screen 6 and 0 for screen 3.
    deck.api.release();
    EXPECT_EQ(deck.osd_states(from), (std::vector<int>{1, 0}));
}

TEST(ScreenSwitch, TheConfirmFrameKeepsTheScreenBelowAndThePanelSlidesInOnce) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    w.cur_screen = 6;
    w.Screen_switch();
    // Unlike the switches in the table above, going from 6 to 10 must not hide the old screen: the
    // settings menu stays up together with the hint frame.
    w.cur_screen = 10;
    w.Screen_switch();
    EXPECT_FALSE(w.ui->Setting_menu_widget->isHidden());
    EXPECT_FALSE(w.ui->Setting_hint_frame->isHidden());

    ASSERT_NE(w.panel_anim, nullptr);
    w.cur_screen = 26;
    w.Screen_switch();
    EXPECT_TRUE(w.panel_open);
    EXPECT_EQ(w.panel_anim->state(), QAbstractAnimation::Running);
    // The panel starts a full window width to the left and only x changes. On 1920 x 1080 that is
    // a 432 pixel wide strip moving from x = -1920 to 0.
    EXPECT_EQ(w.panel_anim->startValue().toRect(), QRect(-w.width(), 0, 18 * w.unit_h, w.screen_h));
    EXPECT_EQ(w.panel_anim->endValue().toRect(), QRect(0, 0, 18 * w.unit_h, w.screen_h));
    // Stopped by hand so that the state checked after the second switch is not the first slide
    // still running. With the panel already open, that switch must not start it again.
    w.panel_anim->stop();
    w.Screen_switch();
    EXPECT_EQ(w.panel_anim->state(), QAbstractAnimation::Stopped) << "slid in once";
}

TEST(KeyDispatch, TheGaugeSitsByTheScreenAndRunsByTheWorkMode) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    RoundProgressBar *gauge = w.ui->Volume_widget;
    const int u = w.unit_h, v = w.unit_v;
    // Rectangles are in units of 80 per side. For screen 12, 65 + 15 and 60 + 20 both reach 80,
    // which puts the gauge in the bottom right corner; the other two have it near the middle.
    struct Case {
        int screen, work_mode;
        QRect rect;
        float max, value;
    } cases[] = {
        {3, 0, QRect(35 * u, 30 * v, 20 * u, 20 * v), 200, 80},
        {12, 0, QRect(65 * u, 60 * v, 15 * u, 20 * v), 200, 80},
        {2, 1, QRect(35 * u, 30 * v, 20 * u, 20 * v), 100, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        w.cur_screen = c.screen;
        w.work_mode = c.work_mode;
        // Sets by hand what the route would leave behind and calls Interface_Show directly, so
        // neither the server nor a queued signal is involved.
        w.volume_show_time = 3;
        w.key_busy = 1;
        w.Interface_Show();
        EXPECT_FALSE(gauge->isHidden());
        EXPECT_EQ(gauge->geometry(), c.rect);
        EXPECT_EQ(gauge->maximum(), c.max);
        // Place and maximum are right as soon as the call returns, but the value needs events to
        // be handled before it arrives, hence the poll. Comparing floats exactly is fine for these
        // small whole numbers.
        EXPECT_TRUE(e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return gauge->value() == c.value;
            },
            5000, 10))
            << gauge->value();
        EXPECT_EQ(w.key_busy.load(), 0);
    }
    // A gauge time of 1 hides it and the key is handled.
    w.volume_show_time = 1;
    w.Interface_Show();
    EXPECT_TRUE(gauge->isHidden());
    EXPECT_EQ(w.volume_show_time.load(), 0);
}

TEST(KeyDispatch, ABusyWindowAndTheSilentKeysOnlyClearTheHandshake) {
    SKIP_WITHOUT_NETNS();
    Deck deck;
    Widget &w = *deck.w;
    // While busy_state is 2 the gauge request is not shown, yet key_busy is still cleared.
    // volume_show_time keeps its 3.
    w.busy_state = 2;
    w.volume_show_time = 3;
    w.key_busy = 1;
    w.Interface_Show();
    EXPECT_TRUE(w.ui->Volume_widget->isHidden()) << "dropped while busy";
    EXPECT_EQ(w.key_busy.load(), 0);
    EXPECT_EQ(w.volume_show_time.load(), 3);
    w.busy_state = 0;
    // The 3 left from the busy case has to go, or the calls below would bring up the gauge instead
    // of handling the keys.
    w.volume_show_time = 0;
    for (int key : {116, 372, 600, 12345}) {
        SCOPED_TRACE(key);
        const int from = deck.seq();
        // Queues the key and raises the handshake as a post would. Each of these keys must lower
        // it again without leaving screen 3 or sending an OSD state.
        w.queue_key(key);
        w.key_busy = 1;
        w.Interface_Show();
        EXPECT_EQ(w.key_busy.load(), 0);
        EXPECT_EQ(w.cur_screen, 3);
        EXPECT_TRUE(deck.osd_states(from).empty());
    }
}

TEST(WidgetHelpers, RmPathRemovesExactlyThatPathWithoutAShell) {
    ui::Root root;
    // The name holds a space, a semicolon and a command substitution, each of which a shell would
    // act on if the path reached it unquoted.
    const std::string dir = fs_path("/tmp/rm test; $(touch x)");
    // This setup does go through a shell, so the paths are in single quotes, which keep those
    // characters literal as long as the root's own path has no single quote.
    ASSERT_EQ(system(("mkdir -p '" + dir + "/sub' && touch '" + dir + "/sub/a b' '" + dir + "/f'").c_str()), 0);
    // The same path cut off at the semicolon. It must survive the first removal, which shows that
    // the name was taken whole.
    const std::string keep = fs_path("/tmp/rm test");
    write_file(keep, "stays");
    EXPECT_EQ(Widget::Rm_path(QString::fromStdString(dir)), 0);
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, so a failure here means that
    // nothing is left under that name.
    EXPECT_NE(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(lstat(keep.c_str(), &st), 0);
    EXPECT_EQ(Widget::Rm_path(QString::fromStdString(keep)), 0);
    EXPECT_EQ(Widget::Rm_path(QString::fromStdString(keep)), 0) << "a missing path counts as removed";
}

} // namespace
