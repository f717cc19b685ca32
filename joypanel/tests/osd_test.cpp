// The /osd route of one started window, by HTTP: the replies, what each
// notification leaves in the window's state and the signal after it, the
// raw keypad frame at the controller's end, the headers and the refusals.
#include "keypad_deck.h"

#include "http_communication.h"

#include "kit.h"
#include "lan_crowd.h"
#include "local_request.h"
#include "netns.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>

namespace {

using jp_test::KeypadDeck;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";
const char kNeed[] = R"({"rsp":"need params !!! example: {\"group\":\"all\"}","status":"00003"})";

class Osd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (ui::private_network_why().empty())
            deck = new KeypadDeck([](const std::string &root) {
                // The static mount's folder, with one page in it.
                std::filesystem::create_directories(root + "/mnt/apps/www");
                std::ofstream(root + "/mnt/apps/www/probe.html") << "<p>probe</p>";
            });
    }
    static void TearDownTestSuite() {
        delete deck;
        deck = nullptr;
    }
    void SetUp() override { JP_SKIP_WITHOUT_NETNS(); }
    static KeypadDeck *deck;
};
KeypadDeck *Osd::deck = nullptr;

httplib::Result post(const std::string &query, const std::string &body) {
    httplib::Client cli("127.0.0.1", kOsdPort);
    cli.set_read_timeout(10, 0);
    return cli.Post(("/osd" + query).c_str(), body, "application/json");
}

// Runs the GUI thread's queue until `done` holds (the values of a
// notification arrive by a queued call).
bool settle(const std::function<bool()> &done) {
    return e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        10000, 2);
}

TEST_F(Osd, NotificationsAreAnsweredAndAppliedBeforeTheirSignal) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    QSignalSpy instr(&w, &Widget::server_instruction);
    QSignalSpy layout(&w, &Widget::HDMI_LCD_change);
    QSignalSpy image(&w, &Widget::image_data_refrush);
    // What the window held when the signal came: the values are set first.
    int mode_at_signal = -1;
    QObject::connect(&w, &Widget::HDMI_LCD_change, &w, [&] { mode_at_signal = w.display_mode; });
    const KbJson image_default = w.lang.is_object() ? w.lang.value("image_default", KbJson()) : KbJson();
    const std::string init = R"({"group":"gui","opt":"notify_ui_dev_init_info","data":)";
    struct Case {
        const char *name;
        std::string query, body;
        int status;
        std::string reply; // "" not compared
        // The state the notification leaves (run on the GUI thread once
        // its call has come), and the signals it emits.
        std::function<bool()> applied;
        int instr, layout, image;
    };
    const std::vector<Case> cases = {
        {"vo_mode_change sets the layout once", "?option=setinfo&login_check_flag=1",
         R"({"group":"gui","opt":"vo_mode_change","data":{"vo_mode":1}})", 200, kOk,
         [&] { return w.display_mode == 1; }, 0, 1, 0},
        {"no group", "?option=getinfo", R"({"opt":"set_key"})", 200, kNeed, {}, 0, 0, 0},
        {"a null body has no group", "?option=getinfo", "null", 200, kNeed, {}, 0, 0, 0},
        {"no option", "", R"({"group":"gui","opt":"stop_http"})", 400, "request not supported!", {}, 0, 0, 0},
        {"option control", "?option=control", R"({"group":"gui","opt":"stop_http"})", 400, "request not supported!",
         {}, 0, 0, 0},
        {"set_key without a key", "?option=setinfo", R"({"group":"osd","opt":"set_key","data":{}})", 200, kOk, {}, 0,
         0, 0},
        {"set_key 41", "?option=setinfo", R"({"group":"osd","opt":"set_key","data":{"key":41}})", 200, kOk,
         [&] { return w.cur_key == 41; }, 1, 0, 0},
        {"an unknown opt and group", "?option=setinfo", R"({"group":"all","opt":"x"})", 200, kOk, {}, 0, 0, 0},
        {"set_Interface and HDMI_LCD_change change nothing", "?option=setinfo",
         R"({"group":"osd","opt":"set_Interface"})", 200, kOk, {}, 0, 0, 0},
        {"start_http", "?option=setinfo", R"({"group":"gui","opt":"start_http"})", 200, kOk,
         [&] { return w.poll_started == 1; }, 0, 0, 0},
        {"stop_http", "?option=setinfo", R"({"group":"gui","opt":"stop_http"})", 200, kOk,
         [&] { return w.poll_started == 0; }, 0, 0, 0},
        {"a camera's image state", "?option=setinfo",
         init + R"({"protocol_type":7,"ctrl_group_dev_id":3,"data":{"get_iris":{"iris":5}}}})", 200, kOk,
         [&] {
             return w.ctrl_protocol_type == 7 && w.ctrl_group_dev_id == 3 && w.image_state.is_object() &&
                    w.image_state.contains("get_iris") && w.image_refresh_done == 0;
         },
         0, 0, 1},
        {"a failed camera gets the default image state", "?option=setinfo",
         init + R"({"data":{"get_iris":{"iris":5}},"status":"220005"}})", 200, kOk,
         [&] { return w.image_state == image_default; }, 0, 0, 1},
        {"a wrongly typed member keeps what came before it, without the signal", "?option=setinfo",
         init + R"({"protocol_type":5,"ctrl_group_dev_id":"x"}})", 500, "", [&] { return w.ctrl_protocol_type == 5; },
         0, 0, 0},
        {"not JSON", "?option=setinfo", "{group", 500, "", {}, 0, 0, 0},
        {"not an object", "?option=setinfo", "[1,2]", 500, "", {}, 0, 0, 0},
        {"group of another type", "?option=setinfo", R"({"group":5})", 500, "", {}, 0, 0, 0},
        {"vo_mode of another type", "?option=setinfo", R"({"group":"gui","opt":"vo_mode_change","data":{"vo_mode":"1"}})",
         500, "", {}, 0, 0, 0},
        {"set_urt without byte4", "?option=setinfo",
         R"({"group":"osd","opt":"set_urt","data":{"byte1":160,"byte2":1,"byte3":2}})", 500, "", {}, 0, 0, 0},
        {"oversize", "?option=setinfo", std::string(1 << 20, ' '), 413, "", {}, 0, 0, 0},
        {"after all that, a valid request", "?option=setinfo",
         R"({"group":"gui","opt":"vo_mode_change","data":{"vo_mode":0}})", 200, kOk,
         [&] { return w.display_mode == 0; }, 0, 1, 0},
        {"kb_test", "?option=setinfo", R"({"group":"osd","opt":"kb_test"})", 200, kOk,
         [&] { return w.kb_test_mode == 1; }, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        instr.clear();
        layout.clear();
        image.clear();
        auto res = post(c.query, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (!c.reply.empty()) {
            EXPECT_EQ(res->body, c.reply);
        }
        // A mark call queued behind the notification's: once it has run,
        // everything the notification handed on has been applied.
        bool marked = false;
        QMetaObject::invokeMethod(&w, [&] { marked = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(settle([&] { return marked; }));
        if (c.applied) {
            EXPECT_TRUE(c.applied());
        }
        EXPECT_EQ(instr.count(), c.instr);
        EXPECT_EQ(layout.count(), c.layout);
        EXPECT_EQ(image.count(), c.image);
    }
    EXPECT_EQ(mode_at_signal, 0);
    // "start_http" let the poll run; the suite's other tests want the line
    // to themselves.
    w.http_com->start_http_status(0);
}

TEST_F(Osd, SetUrtPutsItsFrameOnTheLine) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    const auto frames = deck->frames_of([] {
        auto r = post("?option=setinfo",
                      R"({"group":"osd","opt":"set_urt","data":{"byte1":160,"byte2":1,"byte3":2,"byte4":3,"byte5":9}})");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, kOk);
        // Cut to their low bytes, byte5 dropped.
        r = post("?option=setinfo",
                 R"({"group":"osd","opt":"set_urt","data":{"byte1":388,"byte2":1,"byte3":0,"byte4":0,"byte5":200}})");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    });
    EXPECT_EQ(frames, (std::vector<std::string>{"FF A0 01 02 03 A6", "FF 84 01 00 00 85"}));
}

TEST_F(Osd, OptionsAndTheStaticFolderAnswerWithTheHeadersAndNoCredentials) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    httplib::Client cli("127.0.0.1", kOsdPort);
    auto r = cli.Options("/osd");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), "POST, GET, PUT, OPTIONS, DELETE");
    EXPECT_EQ(r->get_header_value("Access-Control-Max-Age"), "3600");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "*");
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Credentials"));
    auto g = cli.Get("/osd");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 404);
    // A file of the static folder, with the same headers.
    auto page = cli.Get("/probe.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>probe</p>");
    EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(cli.Get("/missing.html")->status, 404);
}

// A post from another host is refused and puts nothing on the line.
TEST_F(Osd, APostFromAnotherHostIsRefused) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    e2e::PeerNamespace peer;
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    const size_t from = deck->peer.commands().size();
    QSignalSpy layout(&w, &Widget::HDMI_LCD_change);
    std::string out;
    const std::string url =
        std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" + std::to_string(kOsdPort) + "/osd?option=setinfo";
    for (const char *body : {R"({"group":"osd","opt":"set_urt","data":{"byte1":132,"byte2":1,"byte3":0,"byte4":0,"byte5":0}})",
                             R"({"group":"gui","opt":"vo_mode_change","data":{"vo_mode":1}})"}) {
        EXPECT_EQ(e2e::run_program(peer.inside({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
                                                "10", "-d", body, url}),
                                   &out),
                  0)
            << out;
        EXPECT_EQ(out, "403");
    }
    EXPECT_EQ(deck->frames_of([] {}), (std::vector<std::string>{}));
    EXPECT_EQ(deck->peer.commands().size(), from + 2); // the two marks alone
    QCoreApplication::processEvents();
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(w.display_mode, 0);
}

// A post the device relays for another host (a custom request aimed at
// this route; it carries the relay mark) comes from loopback and is still
// that host's: refused, and nothing reaches the line or the window.
TEST_F(Osd, APostTheDeviceRelaysIsRefused) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    QSignalSpy layout(&w, &Widget::HDMI_LCD_change);
    const auto frames = deck->frames_of([] {
        httplib::Client cli("127.0.0.1", kOsdPort);
        const httplib::Headers mark = {{net_guard::kRelayedHeader, "custom-request"}};
        for (const char *body :
             {R"({"group":"osd","opt":"set_urt","data":{"byte1":160,"byte2":1,"byte3":2,"byte4":3,"byte5":9}})",
              R"({"group":"gui","opt":"vo_mode_change","data":{"vo_mode":1}})"}) {
            auto r = cli.Post("/osd?option=setinfo", mark, body, "application/json");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 403);
        }
    });
    EXPECT_EQ(frames, (std::vector<std::string>{}));
    QCoreApplication::processEvents();
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(w.display_mode, 0);
}

// Crowds from the LAN that trickle their heads or hold silent connections
// leave vidcore's notifications answered and the server's descriptors as
// they were.
TEST_F(Osd, CrowdsFromTheLanLeaveVidcoresNotificationsAnswered) {
    Widget &w = *deck->w;
    ASSERT_TRUE(e2e::poll_until([&] { return w.server_listening.load(); }, 10000, 5));
    ui::expect_crowds_stood(kOsdPort, R"({"group":"osd","opt":"set_Interface"})");
}

} // namespace
