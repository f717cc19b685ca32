// The keypad link of one started window at the controller's end: the
// start-up frames, the senders and the colour rule, the light functions'
// change-only, always and batch cases, and frames from two threads at once.
#include "keypad_deck.h"

#include "hostroot.h"
#include "keypad_frames.h"
#include "serialport.h"
#include "kit.h"
#include "pty_line.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using jp_test::frame;
using jp_test::KeypadDeck;

class KbCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (ui::private_network_why().empty())
            deck = new KeypadDeck();
    }
    static void TearDownTestSuite() {
        delete deck;
        deck = nullptr;
    }
    void SetUp() override {
        JP_SKIP_WITHOUT_NETNS();
        Widget &w = *deck->w;
        // Each case starts from a fresh table, the colour groups set apart
        // (control 1, channel 2, digits 3, set 5), full drive value.
        std::fill(std::begin(w.key_light_state), std::end(w.key_light_state), 0);
        w.control_key_color = 1;
        w.fn_key_color = 2;
        w.num_key_color = 3;
        w.set_key_color = 5;
        w.key_light_level = 255;
        w.ctrl_protocol_type = 0;
        w.tap_sounds_status = 0;
        w.calib_type = 2;
    }
    static KeypadDeck *deck;
};
KeypadDeck *KbCommands::deck = nullptr;

const std::string kBegin = frame("9B 01 00 00");
const std::string kEnd = frame("9B 00 00 00");

// Key `key` lit in colour bytes c (three hex texts), or dark.
std::string key(int k, const char *c) {
    char b[32];
    snprintf(b, sizeof b, "99 %02X %s", k, c);
    return frame(b);
}
std::string dark(int k) { return key(k, "00 00 00"); }
std::string zone(int z, int value, int bright) {
    char b[32];
    snprintf(b, sizeof b, "9A %02X %02X %02X", z, value, bright);
    return frame(b);
}
const char *kControl = "FF 00 00"; // colour 1
const char *kFn = "00 FF 00";      // colour 2
const char *kNum = "00 00 FF";     // colour 3
const char *kSet = "FF FF 00";     // colour 5

// The window's start-up: the initialisation, then after the wait the full
// resend of a table with nothing lit, the batch frames alone.
TEST_F(KbCommands, StartUpSendsTheInitialisationThenAnEmptyResend) {
    const auto all = deck->peer.commands();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(ui::hex_bytes(all[0].bytes), "FF 81 00 00 00 81");
    EXPECT_EQ(ui::hex_bytes(all[1].bytes), "FF 9B 01 00 00 9C");
    EXPECT_EQ(ui::hex_bytes(all[2].bytes), "FF 9B 00 00 00 9B");
}

TEST_F(KbCommands, SendersAndLightFunctionsPutTheirFramesOnTheLine) {
    Widget &w = *deck->w;
    struct Case {
        const char *name;
        std::function<void()> step;
        std::vector<std::string> frames;
        std::function<void()> after; // checks of the table, may be empty
    };
    auto entry = [&](int i) { return w.key_light_state[i]; };
    const std::vector<Case> cases = {
        {"the 6-byte form ignores p4", [&] { w.Kb_cmd_send(0x84, 1, 0, 0, 77, 2); }, {"FF 84 01 00 00 85"}, {}},
        {"key 22 in green at 255 wraps its checksum", [&] { w.Key_light_set(22, 2, 255); },
         {"FF 99 16 00 FF 00 AE"}, {}},
        {"colour 8 sends nothing", [&] { w.Key_light_set(22, 8, 255); }, {}, {}},
        {"light 43 single-colour", [&] { w.Key_mono_light_set(43, 255); }, {"FF 99 2B FF 00 00 C3"}, {}},
        {"zone at brightness 0 carries value 0", [&] { w.Zone_light_set(3, 5, 0); }, {zone(3, 0, 0)}, {}},
        {"brightness, tap sound", [&] {
             w.Kb_light_bright_send(20);
             w.Kb_tap_sound_set(1);
         },
         {"FF AF 14 00 00 C3", "FF 84 01 00 00 85"}, {}},
        {"tone volumes 100, 10, 50, 7", [&] {
             w.Kb_common_key_tone_send(100);
             w.Kb_knob_key_tone_send(10);
             w.Kb_joystick_tone_send(50);
             w.Kb_knob_sound_send(7);
         },
         {"FF B1 01 09 5A 15", frame("B2 00 01 09"), frame("B3 00 05 2D"), frame("B4 00 00 07")}, {}},
        {"prompt tone while tap sounds are on", [&] { w.Kb_prompt_tone_play(10); }, {frame("B0 00 01 09")}, {}},
        {"no prompt tone while tap sounds are off", [&] {
             w.tap_sounds_status = 1;
             w.Kb_prompt_tone_play(10);
         },
         {}, {}},
        {"no calibration step without a calibration", [&] {
             w.Kb_correct_step_send();
             w.Kb_correct_step_cancel();
         },
         {}, {}},
        {"rock step 0 started and entered, ship step 2", [&] {
             w.calib_type = 1;
             w.rocker_step = 0;
             w.Kb_correct_step_send();
             w.Kb_correct_step_cancel();
             w.calib_type = 0;
             w.ship_step = 2;
             w.Kb_correct_step_send();
             w.rocker_step = 0;
             w.ship_step = 0;
         },
         {"FF 9D 01 01 00 9F", frame("9D 01 00 00"), frame("AA 01 01 00")}, {}},
        {"key 2 change-only: 1 twice is one frame", [&] {
             w.Key2_light(1);
             w.Key2_light(1);
         },
         {key(2, kControl)}, [&] { EXPECT_EQ(entry(1), 1); }},
        {"key 2: 1, 0, 1 is three", [&] {
             w.Key2_light(1);
             w.Key2_light(0);
             w.Key2_light(1);
         },
         {key(2, kControl), dark(2), key(2, kControl)}, {}},
        {"key 1 always: 1 twice is two", [&] {
             w.Key1_light(1);
             w.Key1_light(1);
         },
         {key(1, kControl), key(1, kControl)}, {}},
        {"key 17 takes 3 for 1, in the set colour", [&] {
             w.Key17_light(3);
             w.Key17_light(1);
         },
         {key(17, kSet)}, {}},
        {"channel 5 lights key 30 alone, each call", [&] {
             w.Channel_key_light(5);
             w.Channel_key_light(5);
         },
         {kBegin, dark(22), dark(23), dark(24), dark(29), key(30, kFn), dark(31), dark(36), dark(37), dark(38), kEnd,
          kBegin, dark(22), dark(23), dark(24), dark(29), key(30, kFn), dark(31), dark(36), dark(37), dark(38), kEnd},
         [&] { EXPECT_EQ(entry(25), 1); }},
        {"channel 11 is the batch frames alone", [&] { w.Channel_key_light(11); }, {kBegin, kEnd}, {}},
        {"digits: 11 lights eleven keys once; then 3 darkens key 35", [&] {
             w.Num_key_light(11);
             w.Num_key_light(11);
             w.Num_key_light(3);
         },
         {kBegin, key(33, kNum), key(34, kNum), key(35, kNum), key(26, kNum), key(27, kNum), key(28, kNum),
          key(19, kNum), key(20, kNum), key(21, kNum), key(41, kNum), key(40, kNum), kEnd, kBegin, kEnd, kBegin,
          dark(35), kEnd},
         {}},
        {"function keys type 11 with an NDI camera", [&] {
             w.ctrl_protocol_type = 7;
             w.Func_key_light(11);
         },
         {kBegin, key(13, kNum), dark(11), key(12, kNum), key(39, kNum), key(42, kNum), key(40, kNum), kEnd},
         [&] {
             EXPECT_EQ(entry(12), 1);
             EXPECT_EQ(entry(11), 1);
             EXPECT_EQ(entry(10), 0);
             EXPECT_EQ(entry(20), 1);
             EXPECT_EQ(entry(30), 1);
             EXPECT_EQ(entry(31), 1);
         }},
        {"keys 7 to 9 and 15, 16", [&] {
             w.Key7_9_light(2);
             w.Key15_16_light(1);
             w.Key7_9_light(4);
         },
         {kBegin, dark(7), key(8, kSet), dark(9), kEnd, kBegin, dark(15), key(16, kSet), kEnd, kBegin, kEnd}, {}},
        {"key 5 modes 2 then 4", [&] {
             w.Key5_light_mode(2);
             w.Key5_light_mode(4);
         },
         {key(5, kControl), "FF 99 2B FF 00 00 C3", key(5, "00 00 00"), frame("99 2B 00 00 00"),
          frame("99 2C FF 00 00")},
         {}},
        {"zone 3 shows level 10 as 9; mode 2 sends each time", [&] {
             w.Zone3_light(10, 1);
             w.Zone3_light(9, 1);
             w.Zone3_light(0, 2);
             w.Zone3_light(0, 2);
         },
         {zone(3, 9, 255), zone(3, 0, 255), zone(3, 0, 255)}, {}},
        {"zone 5 mode 0 on a fresh table once", [&] {
             w.Zone5_light(0, 0);
             w.Zone5_light(0, 0);
         },
         {zone(5, 0, 0)}, [&] { EXPECT_EQ(entry(46), -1); }},
        {"zone 1 at level 0 stores -1; mode 0 then turns it off", [&] {
             w.Zone1_light(0, 1);
             w.Zone1_light(0, 1);
             w.Zone1_light(0, 0);
             w.Zone1_light(0, 0);
         },
         {zone(1, 0, 255), zone(1, 0, 0)}, [&] { EXPECT_EQ(entry(44), 0); }},
        {"zone 2 at level 4, again, then 0 in mode 1", [&] {
             w.Zone2_light(4, 1);
             w.Zone2_light(4, 1);
             w.Zone2_light(0, 1);
         },
         {zone(2, 4, 255), zone(2, 0, 255)}, [&] { EXPECT_EQ(entry(45), -1); }},
        {"the full resend of a fresh table", [&] { w.Key_light_refresh_all(); }, {kBegin, kEnd}, {}},
        {"focus mode 1 then a full resend sends zone 6 as 1", [&] {
             w.Key6_light_mode(1);
             w.Key_light_refresh_all();
         },
         {zone(6, 0, 255), kBegin, zone(6, 1, 255), kEnd}, {}},
        {"the resend sends zones by their level, keys by their colour", [&] {
             w.Key2_light(1);
             w.Zone3_light(4, 1);
             w.Zone1_light(0, 1);
             w.Zone5_light(0, 0);
             w.Key_light_refresh_all();
         },
         {key(2, kControl), zone(3, 4, 255), zone(1, 0, 255), zone(5, 0, 0), kBegin, key(2, kControl),
          zone(3, 4, 255), zone(1, 0, 0), zone(5, 0, 0), kEnd},
         {}},
        {"brightness level 0: lit keys carry no colour", [&] {
             w.Key2_light(1);
             w.key_light_level = 0;
             w.Key_light_refresh_all();
         },
         {key(2, kControl), kBegin, key(2, "00 00 00"), kEnd}, {}},
        {"all zones off", [&] { w.Zone_light_all_off(); },
         {zone(1, 0, 0), zone(2, 0, 0), zone(5, 0, 0), zone(3, 0, 0), zone(4, 0, 0), zone(6, 0, 0)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(deck->frames_of(c.step), c.frames);
        if (c.after)
            c.after();
    }
}

TEST_F(KbCommands, APatternLeavesTheTableAsItWas) {
    Widget &w = *deck->w;
    w.Key2_light(1);
    const std::vector<int> before(std::begin(w.key_light_state), std::end(w.key_light_state));
    const auto frames = deck->frames_of([&] { w.Key_light_pattern_all(9, 255, 2); });
    // Colour 9 sends no key frame; lights 43 and 44 at 1, the six zones.
    EXPECT_EQ(frames, (std::vector<std::string>{kBegin, frame("99 2B 01 00 00"), frame("99 2C 01 00 00"),
                                                zone(1, 2, 255), zone(2, 2, 255), zone(3, 2, 255), zone(4, 2, 255),
                                                zone(5, 2, 255), zone(6, 2, 255), kEnd}));
    EXPECT_EQ(std::vector<int>(std::begin(w.key_light_state), std::end(w.key_light_state)), before);
}

// Frames from the controller's end, among garbage and split over reads,
// reach the window once; while a long job runs every frame is dropped, the
// lock's own key included; afterwards the release of key 1 unlocks: key 1
// goes dark and the tap sounds come back.
TEST_F(KbCommands, FramesFromTheLineGoThroughTheGates) {
    Widget &w = *deck->w;
    auto handled = [&](const ui::Bytes &f) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                for (int i = 0; i < 6; ++i)
                    if (w.kb_frame[i] != f[i])
                        return false;
                return true;
            },
            10000, 2);
    };
    const ui::Bytes press = ui::keypad_input_frame(1, 1, 1, 0, 0);
    const ui::Bytes release = ui::keypad_input_frame(1, 1, 0, 0, 0);
    w.kb_locked = 1;
    w.wait_shown = 1;
    EXPECT_EQ(deck->frames_of([&] {
        ASSERT_TRUE(deck->peer.send(press));
        ASSERT_TRUE(deck->peer.send(release));
        ASSERT_TRUE(handled(release));
    }),
              std::vector<std::string>{});
    EXPECT_EQ(w.kb_locked, 1);
    w.wait_shown = 0;
    // Six bytes without a 0xFF pass the serial side and are dropped here.
    ASSERT_TRUE(deck->peer.send({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(deck->frames_of([&] {
        ASSERT_TRUE(deck->peer.send({0x13, 0x37}));
        ASSERT_TRUE(deck->peer.send_split(release, {2, 3}));
        ASSERT_TRUE(e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return w.kb_locked == 0;
            },
            10000, 2));
    }),
              (std::vector<std::string>{dark(1), "FF 84 00 00 00 84"}));
}

// What the program says while one lives: Qt's messages kept, counted by
// their beginning.
class Said {
  public:
    Said() {
        said().clear();
        before_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { said().push_back(m.toStdString()); });
    }
    ~Said() { qInstallMessageHandler(before_); }
    int count(const char *text) const {
        int n = 0;
        for (const std::string &m : said())
            n += m.rfind(text, 0) == 0;
        return n;
    }

  private:
    static std::vector<std::string> &said() {
        static std::vector<std::string> v;
        return v;
    }
    QtMessageHandler before_;
};

// A keypad port of its own, opened under `root` (its dev/ttyS3 the line),
// on a serial thread of its own, as the window runs it.
class PortOnThread {
  public:
    explicit PortOnThread(const std::string &root) {
        const std::string deck_root = fs_root();
        fs_root_set(root);
        port = new Serialport;
        fs_root_set(deck_root);
        port->moveToThread(&thread_);
        thread_.start();
    }
    ~PortOnThread() {
        thread_.quit();
        thread_.wait();
        delete port;
    }
    Serialport *port;

  private:
    QThread thread_;
};

// A keypad port that does not open: said once; each write then says it
// failed, on the caller's thread or from another, and the caller goes on.
TEST_F(KbCommands, APortThatDoesNotOpenLogsEachWriteAndGoesOn) {
    Said said;
    // A root without the line.
    const std::string bare = deck->root.path() + "/no-line";
    std::filesystem::create_directories(bare);
    {
        PortOnThread p(bare);
        Serialport *port = p.port;
        port->serial_port_dataWirte(QByteArray("\xff\x81\0\0\0\x81", 6));
        std::thread other([port] { port->serial_port_dataWirte(QByteArray("\xff\x8f\0\0\0\x8f", 6)); });
        other.join();
    }
    EXPECT_EQ(said.count("Failed to open port:"), 1);
    EXPECT_EQ(said.count("Failed to write data:"), 2);
    EXPECT_EQ(said.count("Port opened successfully."), 0);
}

// A controller that reads no more: once a frame has waited its whole time
// for the line, what the port holds is dropped and the frames after it are
// tried without a wait (said once), so that nothing piles up behind the
// line; once the line is read again the next frame goes out whole.
TEST_F(KbCommands, ALineNobodyReadsHoldsNothingBackAndRecoversWhenReadAgain) {
    Said said;
    const std::string own = deck->root.path() + "/stalled-line";
    std::filesystem::create_directories(own);
    e2e::PtyLine line(own, "ttyS3");
    ASSERT_TRUE(line.ok());
    PortOnThread p(own);
    auto failures = [&] { return said.count("Failed to write data:"); };
    const QByteArray light("\xff\x99\x0a\x00\xff\x00\xa2", 7);
    // Until the line is full and one frame has waited for it in vain
    // (far more frames than the line holds).
    size_t sent = 0;
    while (failures() == 0 && sent < 200000) {
        p.port->serial_port_dataWirte(light);
        ++sent;
    }
    ASSERT_EQ(failures(), 1) << sent << " frames";
    // Each of these would have waited as long without the drop.
    for (int i = 0; i < 300; ++i)
        p.port->serial_port_dataWirte(light);
    EXPECT_EQ(failures(), 1);
    // Read again: everything the line held, then a frame written now
    // arrives whole.
    line.read_until_quiet(300, 1000);
    const QByteArray next("\xff\x9b\x01\x00\x00\x9c", 6);
    p.port->serial_port_dataWirte(next);
    const e2e::PtyPair::Bytes got = line.read_until_quiet(300, 5000);
    const std::string text(got.begin(), got.end());
    EXPECT_NE(text.find(next.toStdString()), std::string::npos) << got.size() << " bytes";
}

// A full resend on the GUI thread while a thousand raw frames arrive by
// /osd at once: every frame reaches the controller whole.
TEST_F(KbCommands, AResendAndAThousandRawFramesNeverMix) {
    Widget &w = *deck->w;
    for (int i = 0; i < 50; ++i)
        w.key_light_state[i] = 1;
    const size_t from = deck->peer.commands().size();
    const size_t dropped = deck->peer.dropped();
    std::atomic<int> ok{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t)
        posters.emplace_back([&ok] {
            httplib::Client cli("127.0.0.1", kOsdPort);
            cli.set_read_timeout(30, 0);
            for (int i = 0; i < 125; ++i) {
                auto r = cli.Post("/osd?option=setinfo",
                                  R"({"group":"osd","opt":"set_urt","data":{"byte1":160,"byte2":1,"byte3":2,"byte4":3,"byte5":9}})",
                                  "application/json");
                if (r && r->status == 200)
                    ++ok;
            }
        });
    w.Key_light_refresh_all();
    for (auto &t : posters)
        t.join();
    EXPECT_EQ(ok.load(), 1000);
    // Each post was answered after its frame was written: the mark comes
    // after all of them.
    w.Kb_cmd_send(jp_test::kMark, 0, 0, 0, 0, 2);
    ASSERT_TRUE(deck->peer.wait_command(jp_test::kMark, 20000, from));
    const auto all = deck->peer.commands();
    int raw = 0, lights = 0;
    for (size_t i = from; i < all.size() && all[i].command() != jp_test::kMark; ++i) {
        EXPECT_TRUE(all[i].checksum_ok) << ui::hex_bytes(all[i].bytes);
        raw += ui::hex_bytes(all[i].bytes) == "FF A0 01 02 03 A6";
        lights += all[i].command() == 0x99 || all[i].command() == 0x9A;
    }
    EXPECT_EQ(raw, 1000);
    EXPECT_EQ(lights, 50); // 42 keys, the two single lights, the six zones
    EXPECT_EQ(deck->peer.dropped(), dropped);
}

} // namespace
