// The status LCD's pages, read back from the model's memory as text: the
// renderers' lines by table, then the builders on scripted neighbours,
// settings, GlobalParams and PanelInfo.
#include "lcd_fixture.h"

#include <climits>

using namespace lcd_test;

namespace {

// Checks the text the panel pages put into the LCD model's memory, in two layers. The renderer
// tests fill an LcdStatusInfo by hand, draw one page and read rows back through pages() and the
// glyph readers. The builder tests instead set up documents, GlobalParams, PanelInfo and Script,
// and let the page builders gather the same values themselves. The model's memory, the Framework
// and the board clock outlive a single draw, so a case that could be misled by the previous
// picture clears the screen first, and one that depends on the encoder page's alternation resets
// that. Status codes, column 117 for the status word and the doubled volume recur in both layers.
class LcdPagesTest : public LcdTest {};

// The disk page serves only as a carrier for the header here. Row 0 is read with symbols on, so
// icons come back as characters or codes, and the reading ends at the first pattern that matches
// no glyph.
std::string header_of(const LcdStatusInfo &info) {
    lcd_clear();
    lcd_draw_disk_page(&info);
    return small_text(pages(), 0);
}

// The header expected: `name` from 0, then characters at fixed positions.
std::string header(const std::string &name, std::vector<std::pair<int, int>> at = {}) {
    // 32 characters at a pitch of 6 fill the 192 columns, so position 23 stands for column 138. A
    // name must leave the positions in `at` free, since those are written over it afterwards, and
    // each position must stay below 32.
    std::string h(32, ' ');
    h.replace(0, name.size(), name);
    for (auto &p : at)
        h[size_t(p.first)] = char(p.second);
    std::string out;
    // Icon codes above 127 turn negative where char is signed. The cast brings 134 back to 134
    // before small_char switches on it, so both sides of the comparison go through the same
    // mapping.
    for (char c : h)
        out += small_char(static_cast<unsigned char>(c));
    // small_text drops trailing blanks as well, so the padding to 32 must go or no header would
    // compare equal.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

TEST_F(LcdPagesTest, HeaderPositions) {
    struct Case {
        const char *what;
        std::function<void(LcdStatusInfo &)> set;
        std::string expected;
    };
    // Each case changes only the fields it names on a zeroed record, and mode 0 already gives
    // "Encoder". The rows also fix precedence: Bluetooth takes position 25 although a program
    // tally is set, and a mode without a name still leaves the LAN icon at the right end.
    const std::vector<Case> cases = {
        {"encoder", [](LcdStatusInfo &) {}, header("Encoder")},
        {"NDI full", [](LcdStatusInfo &i) { i.ndi_switch = 1, i.ndi_mode_id = 0; }, header("Encoder NDI")},
        {"NDI|HX", [](LcdStatusInfo &i) { i.ndi_switch = 1, i.ndi_mode_id = 1; }, header("Encoder NDI|HX")},
        {"NDI|HX2", [](LcdStatusInfo &i) { i.ndi_switch = 1, i.ndi_mode_id = 2; }, header("Encoder NDI|HX2")},
        {"NDI|HX3", [](LcdStatusInfo &i) { i.ndi_switch = 1, i.ndi_mode_id = 3; }, header("Encoder NDI|HX3")},
        {"NDI off the encoder", [](LcdStatusInfo &i) { i.mode = 1, i.ndi_switch = 1; }, header("Decoder")},
        {"no mode name", [](LcdStatusInfo &i) { i.mode = 7, i.lan_state = 1; }, header("", {{30, 134}, {31, 135}})},
        {"rack digit", [](LcdStatusInfo &i) { i.mode = 2, i.rack_position = 3; }, header("Recorder 3")},
        {"rack out of range", [](LcdStatusInfo &i) { i.mode = 3, i.rack_position = 10; }, header("Playback")},
        {"menu and loop-out", [](LcdStatusInfo &i) { i.menu_open = 1, i.loop_out_switch = 1; },
         header("Encoder", {{23, 'M'}, {24, 'L'}})},
        {"tally program",
         [](LcdStatusInfo &i) { i.tally_led_switch = 1, i.tally_led_mode_id = 0, i.ndi_tally = 1; },
         header("Encoder", {{25, 'R'}})},
        {"tally preview, mode 2",
         [](LcdStatusInfo &i) { i.tally_led_switch = 1, i.tally_led_mode_id = 2, i.ndi_tally = 2; },
         header("Encoder", {{25, 'G'}})},
        {"tally mode 1 shows none",
         [](LcdStatusInfo &i) { i.tally_led_switch = 1, i.tally_led_mode_id = 1, i.ndi_tally = 1; },
         header("Encoder")},
        {"Bluetooth over the tally",
         [](LcdStatusInfo &i) { i.tally_led_switch = 1, i.ndi_tally = 1, i.bt_status = 3; },
         header("Encoder", {{25, 141}})},
        {"three icons joined",
         [](LcdStatusInfo &i) { i.wifi_switch = 1, i.ap_switch = 1, i.lan_state = 1; },
         header("Encoder", {{26, 130}, {27, 131}, {28, 132}, {29, 133}, {30, 134}, {31, 135}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LcdStatusInfo info{};
        c.set(info);
        EXPECT_EQ(header_of(info), c.expected);
    }
    // The joined icons end at column 187, inside the line.
    LcdStatusInfo info{};
    info.wifi_switch = info.ap_switch = info.lan_state = 1;
    header_of(info);
    const Pages p = pages();
    // Each left half of an icon advances 5 columns instead of 6, so the three icons pull together:
    // position 26 starts at 156, then the halves follow at 161, 167, 172, 178 and 183. The last
    // glyph is 5 wide and covers 183 to 187.
    EXPECT_EQ(std::memcmp(&p[183], lcd_font_5x8[135 - 32], 5), 0);
    keep_picture("header_icons");
}

TEST_F(LcdPagesTest, IpLineAndStandby) {
    // Mode 1 adds DHCP and mode 2 FAILSAFE; a value outside the known ones, such as 5, must leave
    // the bare address, just as 0 does.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "IP: 10.1.2.3"}, {1, "IP: 10.1.2.3   DHCP"}, {2, "IP: 10.1.2.3   FAILSAFE"}, {5, "IP: 10.1.2.3"}};
    for (auto &c : cases) {
        LcdStatusInfo info{};
        info.ip_mode = c.first;
        std::strcpy(info.ip_text, "10.1.2.3");
        lcd_clear();
        lcd_draw_standby_page(&info);
        const Pages p = pages();
        // With symbols off the reader knows codes 32 to 125 only, so an icon would end the text
        // rather than pass as part of it.
        EXPECT_EQ(small_text(p, 3, 0, false), c.second);
        // Reading from column 0 finds the word only because it starts on a multiple of 8 columns;
        // trim then removes the blanks read before it.
        EXPECT_EQ(trim(large_text(p, 1, 0)), "STANDBY");
        EXPECT_EQ(small_text(p, 0), "");
    }
    keep_picture("standby");
}

TEST_F(LcdPagesTest, StreamLineIsCleaned) {
    LcdStatusInfo info{};
    // Three kinds of character are replaced one for one: the tab becomes a space, the byte 0xC8 a
    // question mark and the tilde a space, which gives "cam one? x".
    std::strcpy(info.stream_name, "cam\tone\xc8~x");
    lcd_draw_encoder_page(&info, 1);
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: cam one? x");
    // The name stays set from here on, so the next two draws show precedence: off-air replaces the
    // name, and out of sync replaces the whole line including its "Stream:" prefix, even with
    // off_air still 1.
    info.off_air = 1;
    lcd_clear();
    lcd_draw_encoder_page(&info, 1);
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: [Off-Air]");
    info.av_out_of_sync = 1;
    lcd_clear();
    lcd_draw_encoder_page(&info, 1);
    EXPECT_EQ(small_text(pages(), 2, 0, false), "[out of sync]");
}

TEST_F(LcdPagesTest, StorageLinePerState) {
    struct Case {
        int index, state, recording;
        std::string expected;
    };
    // The index picks the name and the state picks the wording. State 9 is unknown and leaves the
    // line blank, while an index outside the table (-1 or 7) gives the nameless "Disk Free: ---"
    // whatever the state is.
    const std::vector<Case> cases = {
        {0, 0, 0, "TF Free: ---"},    {0, 1, 0, "TF Free: 5 GB"},   {0, 1, 1, "TF Free: 5 GB  @REC"},
        {1, 2, 0, "USB Full"},        {2, 3, 0, "USB Readonly"},    {3, 4, 0, "NAS Link Error"},
        {3, 5, 0, "NAS Unsupported"}, {0, 9, 0, ""},                {-1, 1, 0, "Disk Free: ---"},
        {7, 1, 0, "Disk Free: ---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        gp_edit([&](GlobalParams &g) {
            // All storages get the same state and size, so the name on the line can come only from
            // the index. 5 << 10 is 5120 MB, shown as 5 GB.
            for (StorageInfo &s : g.storage) {
                s.status = c.state;
                s.free_mb = 5u << 10;
            }
        });
        LcdStatusInfo info{};
        info.storage_index = c.index;
        info.recording = c.recording;
        lcd_clear();
        lcd_draw_disk_page(&info);
        const Pages p = pages();
        EXPECT_EQ(small_text(p, 3), c.expected);
        // The scripted 45.5 degrees lose their fraction: 45 in Celsius, and 45.5 * 1.8 + 32 =
        // 113.9 shown as 113. The "^" is how the reader returns glyph 127.
        EXPECT_EQ(small_text(p, 1), "CPU: 45 ^C / 113 ^F");
        EXPECT_EQ(small_text(p, 2, 0, false), "Mem Free: 300 MB");
    }
    keep_picture("disk");
}

TEST_F(LcdPagesTest, RecorderAndReplayStatusTexts) {
    // The position in this list is the status code. Texts carry leading blanks up to 9 characters,
    // which right-aligns them. Code 0 and code 19, one past the last text, must both draw nothing.
    const std::vector<std::string> recorder = {
        "",          "NO SIGNAL", "  TESTING", "  NO DISK", "DISK FULL", " DISK ERR", "   []STOP",
        "    <>REC", "  {}PAUSE", "   []STOP", "  ^&PAUSE", "   +=PLAY", "  VOL 060", "     SNAP",
        "     MUTE", "   SAVING", "  PAIRING", " PAIR ERR", "  TIMEOUT", ""};
    for (int code = 0; code < int(recorder.size()); ++code) {
        for (bool replay : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (replay ? " replay" : " recorder"));
            LcdStatusInfo info{};
            info.status_code = code;
            info.volume = 30;
            lcd_clear();
            if (replay)
                lcd_draw_replay_page(&info, 0, 0);
            else
                lcd_draw_recorder_page(&info, 0, 0);
            std::string want = recorder[size_t(code)];
            // The same volume of 30 reads differently on the two pages: the recorder doubles it to
            // 060, the replay page shows it as it is. Code 15, the saving text, exists on the
            // recorder only.
            if (replay && code == 12)
                want = "  VOL 030";
            if (replay && code == 15)
                want = "";
            const Pages p = pages();
            if (want.empty()) {
                // The status area stays without text.
                for (int page : {2, 3})
                    for (int c = 117; c < 192; ++c)
                        ASSERT_EQ(p[size_t(page) * 192 + size_t(c)], 0) << page << " " << c;
            } else {
                // Nine characters of 8 columns end at 189, so the word starts at 189 - 72 = 117,
                // the column where the check for an empty area begins too.
                EXPECT_EQ(large_text(p, 2, 189 - 8 * int(want.size())), want);
            }
            // The lower half of the large word also lies on page 3. small_text stops there at the
            // first pattern that is no small glyph and drops the blanks before it, leaving just
            // the storage line.
            EXPECT_EQ(small_text(p, 3, 0, false), "TF Free: ---");
        }
    }
    LcdStatusInfo info{};
    info.status_code = 14;
    // The flag swaps the word for code 14 from MUTE to UNMUTE. Nothing needs clearing before this
    // draw, because the loop ended on code 19 with an empty status area.
    info.unmute = 1;
    lcd_draw_recorder_page(&info, 0, 1);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "   UNMUTE");
    keep_picture("recorder");
}

TEST_F(LcdPagesTest, MedicalPageAndPopUps) {
    // The durations sit on the carries: 60 must roll into the minutes and 3600 into the hours,
    // while 65 keeps both a minute and a remainder.
    const std::vector<std::pair<int, std::string>> times = {{65, "00:01:05"}, {60, "00:01:00"}, {3600, "01:00:00"}};
    for (auto &t : times) {
        LcdMedicalInfo info{};
        info.case_num = 12;
        info.photo_count = 3;
        info.video_count = 41;
        std::strcpy(info.patient_id, "P-778");
        std::strcpy(info.record_file, "case12_0001.mp4");
        info.duration = t.first;
        lcd_clear();
        lcd_draw_medical_page(&info);
        const Pages p = pages();
        EXPECT_EQ(trim(small_text(p, 3, 0, false)), t.second);
        EXPECT_EQ(small_text(p, 0), "Case: 12          [] 3   {} 41");
        EXPECT_EQ(small_text(p, 1, 0, false), "ID: P-778");
        EXPECT_EQ(small_text(p, 2, 0, false), "Rec: case12_0001.mp4");
    }
    keep_picture("medical");

    LcdStatusInfo info{};
    lcd_clear();
    lcd_draw_volume(&info, 35);
    // The line holds 24 large characters, so centring n of them starts at (24 - n) * 4: 7
    // characters at column 68, 4 at 80, and the 8 of "Snapshot" at 64. The volume of 35 is doubled
    // here as well.
    EXPECT_EQ(large_text(pages(), 1, (24 - 7) * 4), "VOL: 70");
    lcd_clear();
    lcd_draw_mute(&info, 0);
    EXPECT_EQ(large_text(pages(), 1, (24 - 4) * 4), "Mute");
    lcd_clear();
    lcd_draw_snapshot(&info);
    EXPECT_EQ(large_text(pages(), 1, 64), "Snapshot");
    keep_picture("snapshot");
}

// ---- builders --------------------------------------------------------------

class LcdBuildersTest : public LcdTest {
  protected:
    // The base SetUp must run first, since it clears GlobalParams and would wipe the address set
    // below. Documents and config() are shared by the whole program, so the values the builders
    // read are set again for every test.
    void SetUp() override {
        LcdTest::SetUp();
        config().default_ip = "192.168.1.188";
        doc(DOC_SYSTEM, [](Json &s) { s["sys_attr"]["SN"] = "A1234"; });
        doc(DOC_AUDIO, [](Json &a) {
            a["ai_type"]["selected_id"] = 0;
            a["volume"] = 30;
        });
        doc(DOC_NDI, [](Json &n) { n["sysinfo"]["switch"] = 0; });
        doc(DOC_STREAM, [](Json &s) { s["publish"] = Json::array(); });
        gp_edit([](GlobalParams &g) { std::strcpy(g.main_ip, "10.0.0.7"); });
        fw().video_module_ready = 0;
    }
    // PanelInfo keeps its values between calls, so all four fields are written each time. The
    // format is copied without a length check and must fit its field.
    void input(int present, const char *format, int height, float fps) {
        fw().update_panel_info([&](PanelInfo &p) {
            p.input.present = present;
            std::strcpy(p.input.format, format);
            p.input.height = height;
            p.input.fps = fps;
        });
    }
};

TEST_F(LcdBuildersTest, EncoderPageAlternatesInputLinesAndNamesItsAddress) {
    // SetUp put the alternation at 0, so the first draw shows the video line and the second the
    // audio line, where the stored volume of 30 reads as 60%.
    lcd_encoder_disp();
    Pages p = pages();
    EXPECT_EQ(small_text(p, 1, 0, false), "VI: None");
    EXPECT_EQ(small_text(p, 3, 0, false), "IP: 10.0.0.7");
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 1, 0, false), "AI: LINE IN 60%");

    // An address equal to config().default_ip is marked FAILSAFE, and this wins over the DHCP
    // switch set at the same time. With an empty address the dashes appear and the DHCP mark
    // returns.
    gp_edit([](GlobalParams &g) {
        std::strcpy(g.main_ip, "192.168.1.188");
        g.lan_ip_dhcp_switch = 1;
    });
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: 192.168.1.188   FAILSAFE");
    gp_edit([](GlobalParams &g) { g.main_ip[0] = '\0'; });
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: ---.---.---.---   DHCP");
}

TEST_F(LcdBuildersTest, VideoInputForms) {
    fw().video_module_ready = 1;
    struct Case {
        HdmiInputReport report;
        int height;
        float fps;
        std::string expected;
    };
    // The reported signal is compared with the panel's height and rate. 2160 against 1080 gives
    // "2160>1080p60"; equal heights but 60 against 30 add "(60)"; equal values add nothing. In the
    // last row the report's first field is 0, and its differences from 720 and 30 are then
    // ignored.
    const std::vector<Case> cases = {
        {{97, 0, 60, 3840, 2160, 2, 48000, 1, 0}, 1080, 60, "VI: 2160>1080p60"},
        {{16, 0, 60, 1920, 1080, 2, 48000, 1, 0}, 1080, 30, "VI: 1080p60(60)"},
        {{16, 0, 60, 1920, 1080, 2, 48000, 1, 0}, 1080, 60, "VI: 1080p60"},
        {{0, 0, 60, 1920, 1080, 2, 48000, 1, 0}, 720, 30, "VI: 1080p60"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        input(1, "1080p60", c.height, c.fps);
        gp_edit([&](GlobalParams &g) { g.hdmi_input = c.report; });
        // Without the reset every second case would read the audio line instead.
        lcd_pages_reset_for_test();
        lcd_encoder_disp();
        // Taking one character more than expected makes a surplus suffix fail: "1080p60(60)" would
        // be cut to "1080p60(" and not pass for "1080p60".
        EXPECT_EQ(small_text(pages(), 1, 0, false).substr(0, c.expected.size() + 1), c.expected);
    }
    input(0, "1080p60", 1080, 60);
    lcd_pages_reset_for_test();
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 1, 0, false).substr(0, 8), "VI: None");
}

TEST_F(LcdBuildersTest, EncoderStreamFromPublishListOrNdi) {
    doc(DOC_STREAM, [](Json &s) {
        s["publish"] = Json::parse(R"([
            {"name": "off", "protocol": "RTMP", "url": "rtmp://h/off", "switch": 0},
            {"name": "first-of-a-very-long-name", "protocol": "SRT", "url": "srt://a:9000", "key": "k1", "switch": 1},
            {"name": "second", "protocol": "RTMP", "url": "rtmp://b/live", "key": "", "switch": 1},
            {"name": "third", "protocol": "SRT_Caller", "switch": 1}])");
    });
    Script::now().url_state["rtmp://b/live"] = 1;
    lcd_encoder_disp();
    // The name comes from the first entry switched on, cut to 14 characters, although it is the
    // second entry that reports a live state.
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: first-of-a-ver");
    // The entry switched off is not asked. A key is joined to its URL with a slash and an empty
    // key adds none. The search ends at the first non-zero state, so "caller" for the third entry
    // is missing from the list.
    EXPECT_EQ(Script::now().asked_urls, (std::vector<std::string>{"srt://a:9000/k1", "rtmp://b/live"}));

    Script::now().url_state.clear();
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: [Off-Air]");

    // An entry that is switched on but has neither name nor protocol still counts as a stream that
    // is off air; only an empty list leaves the bare "Stream:".
    doc(DOC_STREAM, [](Json &s) { s["publish"] = Json::parse(R"([{"name": "", "switch": 1}])"); });
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: [Off-Air]");
    doc(DOC_STREAM, [](Json &s) { s["publish"] = Json::array(); });
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream:");

    // With NDI on, the machine name takes the place of the stream line. Its 1024 characters check
    // the cut to 24.
    doc(DOC_NDI, [](Json &n) {
        n["sysinfo"]["switch"] = 1;
        n["sysinfo"]["mode_id"] = 2;
        n["ndi"]["machinename"] = std::string(1024, 'N');
    });
    lcd_encoder_disp();
    EXPECT_EQ(small_text(pages(), 2, 0, false), "NDI: " + std::string(24, 'N'));
    EXPECT_EQ(small_text(pages(), 0), "Encoder NDI|HX2");
}

TEST_F(LcdBuildersTest, DecoderAndDiskPages) {
    doc(DOC_VIDEO, [](Json &v) { v["vo"][0]["format"] = "1080p60"; });
    Script::now().bandwidth = 2500;
    gp_edit([](GlobalParams &g) { g.work_mode = 1; });
    lcd_decoder_disp();
    EXPECT_EQ(small_text(pages(), 1), "VO: 1080p60 < 2500kbps");
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream:");
    // While the player status is 0 the line has no name. Status 1 with media type 3 makes the
    // builder take the NDI source name.
    Script::now().player_status = 1;
    Script::now().player_type = 3;
    Script::now().ndi_source = "STUDIO (Cam 2)";
    lcd_decoder_disp();
    EXPECT_EQ(small_text(pages(), 2, 0, false), "Stream: STUDIO (Cam 2)");
    keep_picture("decoder");

    gp_edit([](GlobalParams &g) {
        g.work_mode = 0;
        g.storage[1].status = 1;
        g.storage[1].free_mb = 20u << 10;
        g.rec_usb = 1;
    });
    Script::now().record_tasks = Json::parse(R"([{"status": 0}, {"status": 2}])");
    lcd_disk_disp();
    EXPECT_EQ(small_text(pages(), 3), "USB Free: 20 GB  @REC");
    Script::now().record_tasks = Json::array();
    // rec_usb stays 1, yet with no record task and the USB state back at 0 the line falls back to
    // the nameless form that the renderer gives for index -1.
    gp_edit([](GlobalParams &g) { g.storage[1].status = 0; });
    lcd_disk_disp();
    EXPECT_EQ(small_text(pages(), 3), "Disk Free: ---");
}

TEST_F(LcdBuildersTest, MedicalPageWithoutPatient) {
    // The first task is disabled and must be passed over. The enabled one supplies the file name
    // and 3725 seconds, which is 1 h, 2 min and 5 s. The patient object is empty, hence the zeros
    // for ID and case.
    Script::now().record_tasks = Json::parse(R"([{"enable": 0, "curr_file_name": "x.mp4"},
        {"curr_file_name": "rec_0007.mp4", "enable": 1, "duration": 3725}])");
    lcd_medi_disp();
    const Pages p = pages();
    EXPECT_EQ(small_text(p, 1, 0, false), "ID: 0000000");
    EXPECT_EQ(small_text(p, 0), "Case: 0           [] 0   {} 0");
    EXPECT_EQ(small_text(p, 2, 0, false), "Rec: rec_0007.mp4");
    EXPECT_EQ(trim(small_text(p, 3, 0, false)), "01:02:05");
}

TEST_F(LcdBuildersTest, StatusChange) {
    struct Case {
        int bt, work_mode, present, speed, state, choose;
        Json tasks;
        int player, code;
    };
    // Storage 1 is recording (1) and storage 0 paused (2), so the chosen storage decides between
    // codes 7 and 8; storage 2 has no task and gives 6.
    const Json rec = Json::parse(R"([{"storage_id": 1, "enable": 1}, {"storage_id": 0, "enable": 2}])");
    // The rows follow the order of precedence. Bluetooth states 4, 6 and 7 win over everything;
    // then, in work mode 0, come no signal, speed test, missing, full and faulty disk, and last
    // the task's enable value. A choice of 9 is out of range and counts as no disk. Work mode 1
    // looks at the player instead, even without an input signal.
    const std::vector<Case> cases = {
        {4, 0, 0, 1, 0, 0, rec, 0, 16}, {6, 1, 1, 0, 1, 0, rec, 0, 17}, {7, 0, 1, 0, 2, 5, rec, 0, 18},
        {0, 0, 0, 0, 1, 0, rec, 0, 1},  {0, 0, 1, 1, 1, 0, rec, 0, 2},  {0, 0, 1, 0, 0, 0, rec, 0, 3},
        {0, 0, 1, 0, 1, 9, rec, 0, 3},  {0, 0, 1, 0, 2, 0, rec, 0, 4},  {0, 0, 1, 0, 4, 0, rec, 0, 5},
        {0, 0, 1, 0, 1, 0, rec, 0, 8},  {0, 0, 1, 0, 1, 1, rec, 0, 7},  {0, 0, 1, 0, 1, 2, rec, 0, 6},
        {0, 0, 1, 0, 1, 0, Json::parse(R"([{"storage_id": 0}])"), 0, 6},
        {0, 0, 1, 0, 1, 0, Json::parse(R"([{"storage_id": 0, "enable": 4}])"), 0, 0},
        {0, 1, 0, 0, 1, 0, rec, 0, 9},  {0, 1, 0, 0, 1, 0, rec, 7, 10}, {0, 1, 0, 0, 1, 0, rec, 3, 11},
    };
    // No case has the code -1, so the first check has to report a change.
    int status = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        gp_edit([&](GlobalParams &g) {
            g.bt_status = c.bt;
            g.work_mode = c.work_mode;
            for (StorageInfo &s : g.storage) {
                s.status = c.state;
                s.speed_test_status = c.speed;
            }
        });
        fw().update_panel_info([&](PanelInfo &p) { p.input.present = c.present; });
        doc(DOC_STORAGE, [&](Json &s) { s["choose_storage_path"] = c.choose; });
        Script::now().record_tasks = c.tasks;
        Script::now().player_status = c.player;
        // The call overwrites status, so the old value is kept for the comparison. Neighbouring
        // rows with the same code, such as the two with 3, check that no change is reported.
        const int before = status;
        EXPECT_EQ(check_status_change(&status), before != c.code);
        EXPECT_EQ(status, c.code);
    }
}

// Volumes beyond int's range or of another type read as 0; the largest
// one is doubled without overflow and cut to the line's 18 characters.
TEST_F(LcdBuildersTest, VolumeSettingsOutOfRangeOrMistyped) {
    // The audio line read below shows only after the address period. At 12 s, for example, the
    // clock moves on by 29 * 1000 ms.
    if (lcd_monotonic_sec() < 41)
        board_sim_clock_advance_ms(int64_t(41 - lcd_monotonic_sec()) * 1000);
    // 30.7 loses its fraction and doubles to 60. INT_MAX doubles to 4294967294, of which six
    // digits fit after the 12 characters of "AI: LINE IN ".
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(30.7), "AI: LINE IN 60%"},      {Json(1e300), "AI: LINE IN 0%"},
        {Json(1LL << 40), "AI: LINE IN 0%"},  {Json(~0ULL), "AI: LINE IN 0%"},
        {Json("30"), "AI: LINE IN 0%"},       {Json(INT_MAX), "AI: LINE IN 429496"},
    };
    LcdStatusInfo last{};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.dump());
        doc(DOC_AUDIO, [&](Json &a) { a["volume"] = c.first; });
        lcd_recoder_disp(6, &last, 0);
        EXPECT_EQ(small_text(pages(), 2, 0, false), c.second);
    }
}

// Unscripted, the recorder's "M" follows the state the user-interface
// program reported for its on-screen menu.
TEST_F(LcdBuildersTest, TheMenuLetterFollowsTheOnScreenMenu) {
    // Script::install() replaced the menu state with a scripted value; with both tables reset, the
    // page reads what ui_set_osd_state() stored.
    lcd_hooks_table().reset();
    lcd_seams_table().reset();
    LcdStatusInfo last{};
    for (int open : {1, 0}) {
        SCOPED_TRACE(open);
        ui_set_osd_state(open);
        lcd_recoder_disp(6, &last, 0);
        EXPECT_EQ(last.menu_open, open);
        // Trailing blanks are trimmed, so without the letter the text may end before position 23;
        // the length is checked before indexing.
        EXPECT_EQ(small_text(pages(), 0).size() > 23 && small_text(pages(), 0)[23] == 'M', open == 1);
    }
}

TEST_F(LcdBuildersTest, RecorderPageLineChoiceAndEvents) {
    // Within the first 40 s of board time the address line shows.
    board_sim_clock_advance_ms(1);
    LcdStatusInfo last{};
    // Board time may already be past this point, in which case the address check is skipped. The
    // checks after it need more than 40 s in any case.
    if (lcd_monotonic_sec() < 40) {
        lcd_recoder_disp(7, &last, 0);
        EXPECT_EQ(small_text(pages(), 2, 0, false), "10.0.0.7");
        board_sim_clock_advance_ms(int64_t(41 - lcd_monotonic_sec()) * 1000);
    }
    lcd_recoder_disp(7, &last, 0);
    EXPECT_EQ(small_text(pages(), 2, 0, false), "AI: LINE IN 60%");
    EXPECT_EQ(last.status_code, 7);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "    <>REC");

    // A missing output volume reads as 100%.
    doc(DOC_AUDIO, [](Json &a) { a.erase("ao_volume"); });
    gp_edit([](GlobalParams &g) { g.work_mode = 1; });
    lcd_replay_disp(9, &last, 0);
    EXPECT_EQ(small_text(pages(), 2, 0, false), "AO: 100%");
    EXPECT_EQ(last.mode, 3);

    // Events need the run flag; no thread runs here.
    lcd_server().run = 1;
    // Neither a text that is not JSON nor the save event may alter the replay page, so the word
    // from the full draw stays.
    lcd_server().push("not json");
    lcd_notify_save_record();
    lcd_replay_disp(9, &last, 1);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "   []STOP");
    lcd_replay_disp(9, &last, 1);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "   []STOP");
    gp_edit([](GlobalParams &g) { g.work_mode = 0; });
    lcd_notify_save_record();
    lcd_recoder_disp(6, &last, 1);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "   SAVING");
    lcd_notify_volume(21);
    // The event's word covers the one for status code 6, and 21 is doubled to 042.
    lcd_recoder_disp(6, &last, 1);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "  VOL 042");
    EXPECT_EQ(last.status_code, 9); // partial draws keep the last full record
    // The run flag was set by hand without lcd_start(), so flag and queue are put back by hand as
    // well.
    lcd_server().run = 0;
    lcd_server().clear();
}

} // namespace
