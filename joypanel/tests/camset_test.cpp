// The camera settings page and the text-input page of one started window
// against the fake API, the keypad controller on its line: the page's rows
// and choice lists, multi-tap entry with its candidate row,
// the edited item's hint and loaded value (passwords masked), checking and
// storing it into the camera being edited and into vidcore's defaults, and
// Back.
#include "keypad_deck.h"

#include "form.h"
#include "http_communication.h"
#include "pages.h"

#include "fake_api.h"
#include "shot.h"
#include "input.h"
#include "kit.h"
#include "netns.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using jp_test::KeypadDeck;
using Json = ui::FakeApi::Json;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";
const char kRtspDefaults[] = R"({"status":"00000","data":{"url_suffix_mode":3,"url_suffix":":554/live",
  "url_suffix_default_list":["/a","/b","/c"],"rtsp_username":"admin","rtsp_password":"s3cr"}})";

// The digit keys' codes, digit 0 to 9; 'P' in a key string is a pause
// longer than the entry's time-out (the input timer fired).
constexpr int kCodes[10] = {41, 33, 34, 35, 26, 27, 28, 19, 20, 21};

// A language section of its own: every text names its place.
// The shipped language with the texts these tests read back set to names
// of their own.
KbJson test_lang(const KbJson &shipped) {
    KbJson l = shipped.is_object() ? shipped : KbJson::object();
    auto put = [&l](const char *section, const KbJson &items) {
        if (!l[section].is_object())
            l[section] = KbJson::object();
        l[section].update(items);
    };
    KbJson errors = KbJson::array();
    for (int i = 0; i < 8; ++i)
        errors.push_back("hint error " + std::to_string(i));
    put("Other", {{"hint error", errors}, {"name too long", "name too long"}, {"None", "None"}, {"Auto", "Auto"},
                  {"off_on", {"off", "on"}}, {"Speed Mode", {"speed 0", "speed 1", "speed 2"}}});
    auto names = [](const char *what, int n) {
        KbJson a = KbJson::array();
        for (int i = 0; i < n; ++i)
            a.push_back(std::string(what) + " " + std::to_string(i));
        return a;
    };
    put("Procotol Name", {{"procotol", names("protocol", 8)}, {"baudrate", names("baud", 5)},
                          {"auth_mode", names("auth", 3)}});
    put("NDI", {{"Video Stream", names("stream", 2)}});
    put("Output", {{"Format", names("format", 6)}});
    put("Input hint", {{"rtsp name", "rtsp name"}, {"rtsp password", "rtsp password"}, {"IP addr", "IP addr"}});
    KbJson info = {{"Cam name", "Cam name"}, {"Type", "Type"}, {"Cam", "Cam"}};
    for (const char *item : {"Visca Over IP", "Onvif", "Serial Port Visca", "Serial Port", "Sony Visca", "NDI"}) {
        KbJson a = KbJson::array();
        for (int i = 0; i < 12; ++i)
            a.push_back(std::string(item) + " " + std::to_string(i));
        info[item] = a;
    }
    put("Protocol Camera Info", info);
    return l;
}

// A camera record with every protocol's object, as the camera selection
// fills it from the language file's template, its speed rows shown.
KbJson camera_template() {
    return KbJson::parse(R"({"name":"Cam","protocol_type":1,
      "visca_over_ip":{"ip_addr":"10.0.0.2","port":52381,"stream_addr":"rtsp://10.0.0.2/x","rtsp_username":"u",
                       "rtsp_password":"pw","pan_speed":5,"tilt_speed":6,"speed_mode":1,"transport_protocol":1},
      "onvif":{"ip_addr":"10.0.0.3","port":554,"username":"admin","password":"abc","rtsp_username":"r","rtsp_password":"rp"},
      "visca":{"device_addr":1,"stream_addr":"","rtsp_username":"","rtsp_password":"","pan_speed":0,"tilt_speed":0,
               "speed_mode":1},
      "pelco_d":{"device_addr":1,"stream_addr":"","rtsp_username":"","rtsp_password":""},
      "pelco_p":{"device_addr":2,"stream_addr":"","rtsp_username":"","rtsp_password":""},
      "sony_visca":{"ip_addr":"10.0.0.4","stream_addr":"rtsp://10.0.0.4/s","rtsp_username":"","rtsp_password":"",
                    "pan_speed":7,"tilt_speed":8,"speed_mode":1},
      "ndi":{"name":"N","ip_addr":"","url":"","ctrl_protocol_type":1,
             "visca":{"ip_addr":"","port":52381,"pan_speed":1,"tilt_speed":2,"speed_mode":1}}})");
}

class CamSet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        deck = new KeypadDeck();
        api = new ui::FakeApi;
        std::string why;
        EXPECT_TRUE(api->start(deck->root.port("http"), &why)) << why;
        QMetaObject::invokeMethod(deck->w->http_com->poll_timer, "stop", Qt::BlockingQueuedConnection);
        shipped_lang = deck->w->lang;
    }
    static void TearDownTestSuite() {
        delete deck;
        deck = nullptr;
        delete api;
        api = nullptr;
    }
    void SetUp() override {
        JP_SKIP_WITHOUT_NETNS();
        api->set_rows({{"", "", "", "get_rtsp_default_set_info", kRtspDefaults}, {"", "", "", "", kOk}});
        Widget &w = *deck->w;
        w.lang = test_lang(shipped_lang);
        w.poll_started = 1;
        w.speed_fetched = 1;
        w.display_mode = 0;
        w.input_timer->stop();
        w.tap_key = -1;
        w.tap_index = 0;
        w.edit_device = camera_template();
        w.list_kind = 0;
        w.list_mode = 0;
        w.edit_row = 0;
    }
    static Widget &w() { return *deck->w; }
    static QString box() { return w().ui->Input_info->toPlainText(); }

    // The page opened for `target` (and the camera row), as its openers do.
    static void open(int target, int row = -1) {
        w().input_target = target;
        w().Input_hint_text(row);
        w().Input_value_load(row);
        if (target == 2)
            w().edit_row = row;
        w().cur_page = page::kTextInput;
        w().Page_show();
    }
    // The digit keys of `keys` pressed on the keypad; 'P' lets the entry's
    // timer run out (fired, not waited for).
    static void type(const std::string &keys) {
        for (char k : keys) {
            if (k == 'P') {
                ASSERT_TRUE(ui::fire(w().input_timer));
                continue;
            }
            // The key's press and release from the keypad controller, then a
            // frame of a type without an action, handled once all before it is.
            const uint8_t code = uint8_t(kCodes[k - '0']);
            ASSERT_TRUE(deck->peer.send({0xFF, 0x01, code, 0x01, 0x00, 0x00}));
            ASSERT_TRUE(deck->peer.send({0xFF, 0x01, code, 0x00, 0x00, 0x00}));
            w().kb_frame[1] = 0;
            ASSERT_TRUE(deck->peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
            ASSERT_TRUE(e2e::poll_until(
                [] {
                    QCoreApplication::processEvents();
                    return w().kb_frame[1] == 0x0A;
                },
                20000, 2));
        }
    }
    static int shown_candidates() {
        int n = 0;
        for (int i = 0; i < 12; ++i)
            n += w().findChild<QPushButton *>(QStringLiteral("char_%1").arg(i))->isVisibleTo(w().ui->char_info_frame);
        return n;
    }
    static int seq() { return int(api->requests().size()); }

    static KeypadDeck *deck;
    static ui::FakeApi *api;
    static KbJson shipped_lang;
};
KeypadDeck *CamSet::deck = nullptr;
ui::FakeApi *CamSet::api = nullptr;
KbJson CamSet::shipped_lang;

// The four character sets' cycles, commits by time-out and by another key,
// and typing in the middle of the text.
TEST_F(CamSet, MultiTapCycles) {
    struct Case {
        const char *name;
        int target, list_kind, row; // the item: its character set
        std::string keys;
        const char *want;
        int candidates; // shown after the last key
    };
    // 17 is free text, 19 an address; camera rows: VIP port (digits) and
    // the NDI address (host and port).
    const std::vector<Case> cases = {
        {"2 four times is b", 17, 0, -1, "2222", "b", 7},
        {"2 eight times is 2 again", 17, 0, -1, "22222222", "2", 7},
        {"1 twice is a space", 17, 0, -1, "11", " ", 2},
        {"1 three times is 1", 17, 0, -1, "111", "1", 2},
        {"0 twelve times is )", 17, 0, -1, "000000000000", ")", 12},
        {"0 thirteen times is 0", 17, 0, -1, "0000000000000", "0", 12},
        {"9 nine times is Z", 17, 0, -1, "999999999", "Z", 9},
        {"another key starts a character", 17, 0, -1, "23", "23", 7},
        {"a pause commits", 17, 0, -1, "2P2", "22", 7},
        {"a pause hides the candidates", 17, 0, -1, "22P", "a", 0},
        {"address: 0 twice is .", 19, 0, -1, "00", ".", 2},
        {"address: 0 three times is 0", 19, 0, -1, "000", "0", 2},
        {"address: 5 twice is 55", 19, 0, -1, "55", "55", 1},
        {"host and port: 0 three times is :", 2, 6, 4, "000", ":", 3},
        {"digits: 2 twice is 22", 2, 0, 4, "22", "22", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().list_kind = c.list_kind;
        open(c.target, c.row);
        w().ui->Input_info->setPlainText(QString());
        type(c.keys);
        EXPECT_EQ(box().toStdString(), c.want);
        EXPECT_EQ(shown_candidates(), c.candidates);
        ui::fire(w().input_timer);
    }
}

TEST_F(CamSet, TypesAtTheCursor) {
    open(17);
    w().ui->Input_info->setPlainText(QStringLiteral("ac"));
    QTextCursor cur = w().ui->Input_info->textCursor();
    cur.setPosition(1);
    w().ui->Input_info->setTextCursor(cur);
    type("2");
    EXPECT_EQ(box().toStdString(), "a2c");
    type("2");
    EXPECT_EQ(box().toStdString(), "aac");
    EXPECT_EQ(w().ui->Input_info->textCursor().position(), 2);
}

TEST_F(CamSet, CandidateRowEdges) {
    w().Char_candidates_show(kCodes[7], 0);
    EXPECT_EQ(shown_candidates(), 9);
    w().Char_candidates_show(kCodes[7], 4); // no such mode: untouched
    w().Char_candidates_show(99, 0);        // no such key: untouched
    EXPECT_EQ(shown_candidates(), 9);
    for (int m = 0; m < 4; ++m) {
        w().Char_candidates_show(kCodes[7], 0);
        w().Char_candidates_show(-1, m);
        EXPECT_EQ(shown_candidates(), 0) << m;
    }
    w().Char_candidates_show(kCodes[0], 3);
    EXPECT_EQ(w().ui->char_2->text().toStdString(), ":");
    EXPECT_EQ(shown_candidates(), 3);

    // The chosen candidate is the only one marked, its text returned; a
    // number outside the row marks nothing. The cursor stays in the box.
    auto marked = [] {
        std::string m;
        for (int i = 0; i < 12; ++i)
            m += w().findChild<QPushButton *>(QStringLiteral("char_%1").arg(i))->property("class") == "pushbutton9"
                     ? '9' : '7';
        return m;
    };
    w().Char_candidates_show(kCodes[0], 0);
    w().ui->char_0->setFocus();
    EXPECT_EQ(w().Input_button_style(12).toStdString(), ")");
    EXPECT_EQ(marked(), "777777777779");
    EXPECT_EQ(w().focusWidget(), w().ui->Input_info);
    w().Input_button_style(3);
    EXPECT_EQ(w().Input_button_style(4).toStdString(), "/");
    EXPECT_EQ(marked(), "777977777777");
    for (int k : {0, 13}) {
        w().ui->char_0->setFocus();
        EXPECT_EQ(w().Input_button_style(k).toStdString(), "") << k;
        EXPECT_EQ(marked(), "777977777777") << k;
        EXPECT_EQ(w().focusWidget(), w().ui->Input_info) << k;
    }
    w().Char_candidates_show(-1, 0);
}

// The hint and the loaded value of the camera's rows, per protocol page
// and edit mode.
// The input mode of each edited item: 0 text, 1 digits, 2 an address
// (digits with "." on 0), 3 digits with two more characters on 0; the
// network addresses are 2, every other item but the camera page's rows 0.
TEST_F(CamSet, InputModeOfEveryItem) {
    struct Rows {
        int mode;
        std::vector<int> kinds, two, one, three;
    };
    const std::vector<Rows> table = {
        {0, {0, 1}, {3}, {4, 10, 11}, {}}, {0, {2}, {3}, {4}, {}},        {0, {3}, {}, {4, 10, 11}, {}},
        {0, {4, 5}, {}, {4}, {}},          {0, {6}, {}, {}, {4, 5}},     {0, {7}, {3}, {9, 10}, {}},
        {1, {2}, {}, {2}, {}},             {1, {7}, {}, {7, 8}, {}},     {2, {0, 1}, {1}, {2, 8, 9}, {}},
        {2, {2}, {1}, {2}, {}},            {2, {3}, {}, {2, 8, 9}, {}},  {2, {4, 5}, {}, {2}, {}},
        {2, {7}, {1}, {7, 8}, {}},
    };
    auto has = [](const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    for (int mode = 0; mode <= 2; ++mode)
        for (int kind = 0; kind <= 7; ++kind)
            for (int row = 0; row <= 13; ++row) {
                int want = 0;
                for (const Rows &r : table)
                    if (r.mode == mode && has(r.kinds, kind))
                        want = has(r.two, row) ? 2 : has(r.one, row) ? 1 : has(r.three, row) ? 3 : 0;
                w().input_target = 2;
                w().list_mode = mode;
                w().list_kind = kind;
                w().edit_row = row;
                EXPECT_EQ(w().Input_target_kind(), want) << "mode " << mode << " page " << kind << " row " << row;
            }
    for (auto [target, want] : {std::pair{0, 0}, {1, 0}, {9, 0}, {18, 0}, {19, 2}, {21, 2}, {23, 2}, {24, 0}, {-1, 0}}) {
        w().input_target = target;
        EXPECT_EQ(w().Input_target_kind(), want) << "target " << target;
    }
}

TEST_F(CamSet, CameraItemHintAndValue) {
    struct Case {
        int list_kind, list_mode, row;
        const char *hint, *value;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, "Cam name", "Cam"},
        {0, 0, 4, "Visca Over IP 1", "52381"},
        {0, 2, 8, "Visca Over IP 7", "5"},
        {2, 0, 4, "Onvif 1", "554"},
        {2, 1, 4, "Onvif 4", "admin"},
        {4, 0, 4, "Serial Port 1", "1"},
        {7, 0, 6, "Visca Over IP 3", ""},
        {7, 2, 7, "Sony Visca 6", "7"},
        {6, 0, 8, "Visca Over IP 0", ""},  // the NDI camera's VISCA-over-IP control
        {6, 0, 12, "Visca Over IP 8", "2"},
        {6, 0, 3, "NDI 0", "N"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.list_kind) + "/" + std::to_string(c.list_mode) + "/" + std::to_string(c.row));
        w().list_kind = c.list_kind;
        w().list_mode = c.list_mode;
        w().ui->Input_info->setPlainText(QStringLiteral("before"));
        open(2, c.row);
        EXPECT_EQ(w().ui->Input_hint->text().toStdString(), c.hint);
        EXPECT_EQ(box().toStdString(), c.value);
        EXPECT_EQ(w().ui->Input_info->textCursor().position(), box().size());
    }
    // Rows that load nothing keep the box; a mode 1 page discovery cannot
    // give has no hint.
    for (auto [kind, mode, row] : {std::tuple{0, 1, 3}, {6, 0, 30}, {0, 0, -1}}) {
        w().list_kind = kind;
        w().list_mode = mode;
        w().ui->Input_info->setPlainText(QStringLiteral("kept"));
        open(2, row);
        EXPECT_EQ(box().toStdString(), "kept");
        EXPECT_TRUE(w().ui->Input_hint->text().isEmpty());
    }
    // An NDI camera whose control lacks the port keeps the box there.
    w().edit_device["ndi"]["visca"].erase("port");
    w().list_kind = 6;
    w().ui->Input_info->setPlainText(QStringLiteral("kept"));
    open(2, 9);
    EXPECT_EQ(box().toStdString(), "kept");
}

// Confirming a camera item: stored when it passes, refused with its hint
// (and the record unchanged) when not.
TEST_F(CamSet, CameraItemCheckAndStore) {
    struct Case {
        const char *name;
        int list_kind, list_mode, row;
        std::string text;
        const char *path;  // the stored member, "/a/b"
        Json want;         // its value; null: refused
        int hint;          // the refusal's "hint error" index, -1 the name hint
    };
    const std::string n32(32, 'n'), n33(33, 'n');
    const std::vector<Case> cases = {
        {"32-character name", 0, 0, 0, n32, "/name", n32, 0},
        {"33-character name", 0, 0, 0, n33, "/name", nullptr, -1},
        {"empty name", 2, 1, 0, "", "/name", nullptr, -1},
        {"VISCA-over-IP port 65535", 0, 0, 4, "65535", "/visca_over_ip/port", 65535, 0},
        {"port 0", 0, 0, 4, "0", "/visca_over_ip/port", nullptr, 2},
        {"port not a number", 0, 2, 2, "x1", "/visca_over_ip/port", nullptr, 2},
        {"ONVIF port 65535", 2, 0, 4, "65535", "/onvif/port", nullptr, 3},
        {"ONVIF port 65530", 2, 1, 2, "65530", "/onvif/port", 65530, 0},
        {"NDI control port 65535", 6, 0, 9, "65535", "/ndi/visca/port", 65535, 0},
        {"speed not a number is 0", 0, 0, 10, "ab", "/visca_over_ip/pan_speed", 0, 0},
        {"speed 888889", 3, 0, 11, "888889", "/visca/tilt_speed", nullptr, 7},
        {"speed 888888", 7, 1, 8, "888888", "/sony_visca/tilt_speed", 888888, 0},
        {"Pelco address 256", 4, 0, 4, "256", "/pelco_d/device_addr", nullptr, 1},
        {"Pelco address 0", 5, 2, 2, "0", "/pelco_p/device_addr", 0, 0},
        {"leading zeros", 2, 0, 3, "192.168.001.010", "/onvif/ip_addr", "192.168.001.010", 0},
        {"256.1.1.1", 2, 0, 3, "256.1.1.1", "/onvif/ip_addr", nullptr, 0},
        {"three parts", 0, 0, 3, "1.2.3", "/visca_over_ip/ip_addr", nullptr, 0},
        {"a trailing blank", 7, 0, 3, "1.2.3.4 ", "/sony_visca/ip_addr", nullptr, 0},
        {"NDI address whole", 6, 0, 4, "10.0.0.5:5961", "/ndi/ip_addr", "10.0.0.5:5961", 0},
        {"NDI control address", 6, 0, 4, "10.0.0.5:5961", "/ndi/visca/ip_addr", "10.0.0.5", 0},
        {"password as typed", 2, 0, 7, "p@ss w", "/onvif/password", "p@ss w", 0},
        {"VIP stream rebuilt (new)", 0, 0, 3, "1.2.3.4", "/visca_over_ip/stream_addr", "rtsp://1.2.3.4:554/live", 0},
        {"VIP stream rebuilt (existing)", 1, 2, 1, "1.2.3.5", "/visca_over_ip/stream_addr", "rtsp://1.2.3.5:554/live", 0},
        {"Sony stream rebuilt (new)", 7, 0, 3, "1.2.3.6", "/sony_visca/stream_addr", "rtsp://1.2.3.6:554/live", 0},
        {"Sony stream kept (existing)", 7, 2, 1, "1.2.3.7", "/sony_visca/stream_addr", "rtsp://10.0.0.4/s", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().edit_device = camera_template();
        const KbJson before = w().edit_device;
        w().list_kind = c.list_kind;
        w().list_mode = c.list_mode;
        w().hint_id = 0;
        open(2, c.row);
        w().ui->Input_info->setPlainText(QString::fromStdString(c.text));
        w().Input_value_check();
        const Json::json_pointer at(c.path);
        if (c.want.is_null()) {
            EXPECT_EQ(w().edit_device, before);
            EXPECT_EQ(w().cur_page, page::kHint);
            if (c.hint < 0) {
                EXPECT_EQ(w().hint_id, 26);
            } else {
                EXPECT_EQ(w().hint_id, 20);
                EXPECT_EQ(w().ui->Hint->text().toStdString(), "hint error " + std::to_string(c.hint));
            }
            // The dialog returns to the camera settings page.
            EXPECT_EQ(w().hint_return_page, page::kCameraSet);
        } else {
            EXPECT_EQ(w().cur_page, page::kCameraSet);
            ASSERT_TRUE(w().edit_device.contains(at));
            EXPECT_EQ(w().edit_device[at].dump(), c.want.dump());
        }
    }
    // Suffix mode 1 takes the default list's element; no reply leaves the
    // address alone behind "rtsp://".
    for (auto [reply, want] : {std::pair{R"({"status":"00000","data":{"url_suffix_mode":1,"url_suffix_default_list":["/a","/b"]}})",
                                         "rtsp://1.2.3.4/b"},
                               {"", "rtsp://1.2.3.4"}}) {
        api->set_rows({{"", "", "", "get_rtsp_default_set_info", reply, *reply ? ui::FakeApi::kAnswer : ui::FakeApi::kClose},
                       {"", "", "", "", kOk}});
        w().list_kind = 0;
        w().list_mode = 0;
        open(2, 3);
        w().ui->Input_info->setPlainText(QStringLiteral("1.2.3.4"));
        w().Input_value_check();
        EXPECT_EQ(w().edit_device["visca_over_ip"]["stream_addr"], want);
    }
}

// Bad records never crash: missing protocol objects, members of other
// types, an unknown protocol page or edit mode.
TEST_F(CamSet, BadRecords) {
    for (const char *rec : {R"({})", R"({"name":5,"onvif":[]})", R"(null)", R"({"ndi":{"ctrl_protocol_type":"x","visca":3}})"}) {
        SCOPED_TRACE(rec);
        for (auto [kind, mode, row] : {std::tuple{2, 0, 0}, {2, 0, 4}, {6, 0, 9}, {6, 1, 4}, {9, 0, 3}, {0, 5, 3}}) {
            w().edit_device = KbJson::parse(rec);
            w().list_kind = kind;
            w().list_mode = mode;
            open(2, row);
            w().ui->Input_info->setPlainText(QStringLiteral("7"));
            w().Input_value_check();
            EXPECT_EQ(w().cur_page, page::kCameraSet);
        }
    }
}

// The RTSP and ONVIF defaults reach vidcore as typed; the passwords are
// shown as one mask a character and never logged.
TEST_F(CamSet, DefaultsStoredAndPasswordsMasked) {
    ui::fail_on_message("s3cr2");
    w().ui->rtsp_procotol_icon_1->setText(QStringLiteral("admin"));
    open(17);
    EXPECT_EQ(box().toStdString(), "admin");
    EXPECT_EQ(w().ui->Input_hint->text().toStdString(), "rtsp name");
    type("2P");
    int from = seq();
    w().Input_value_check();
    auto req = api->wait_for("", "set_rtsp_default_set_info", 20000, from);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->json()["data"]["rtsp_username"], "admin2");
    EXPECT_EQ(w().cur_page, page::kRtspDefaults);

    // The password: loaded whole, shown as masks, typed and deleted behind
    // them, stored as typed.
    open(18);
    EXPECT_EQ(box(), QString(4, QChar(0x25CF)));
    type("22");
    EXPECT_EQ(box(), QString(5, QChar(0x25CF)));
    w().ui->Input_info->textCursor().deletePreviousChar();
    type("P2");
    EXPECT_EQ(box(), QString(5, QChar(0x25CF)));
    from = seq();
    w().Input_value_check();
    req = api->wait_for("", "set_rtsp_default_set_info", 20000, from);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->json()["data"]["rtsp_password"], "s3cr2");

    // A camera's password row masks too; its name row does not.
    w().list_kind = 2;
    open(2, 7);
    EXPECT_EQ(box(), QString(3, QChar(0x25CF)));
    open(2, 0);
    EXPECT_EQ(box().toStdString(), "Cam");

    // The ONVIF user name.
    w().ui->onvif_procotol_icon_1->setText(QString());
    open(15);
    type("3");
    from = seq();
    w().Input_value_check();
    req = api->wait_for("", "set_onvif_default_set_info", 20000, from);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->json()["data"]["username"], "3");
    EXPECT_EQ(w().cur_page, page::kOnvifDefaults);
}

// The network page's addresses, the group name and Back.
TEST_F(CamSet, NetworkGroupAndBack) {
    struct Case {
        int target;
        const char *text;
        int page; // the page that follows
    };
    for (const Case &c : std::vector<Case>{{19, "10.0.0.9", page::kNetwork},
                                           {19, "10.0.0", page::kHint},
                                           {22, "", page::kHint},
                                           {23, "", page::kNetwork},
                                           {10, "Group A", page::kGroupInfo},
                                           {10, "", page::kHint}}) {
        SCOPED_TRACE(std::to_string(c.target) + " " + c.text);
        w().group_edit_mode = 0;
        open(c.target);
        w().ui->Input_info->setPlainText(QString::fromUtf8(c.text));
        w().Input_value_check();
        EXPECT_EQ(w().cur_page, c.page);
        if (c.page == page::kHint) {
            EXPECT_EQ(w().hint_return_page, page::kTextInput);
        }
    }
    EXPECT_EQ(w().ui->Alternate_DNS_info->text().toStdString(), "");
    EXPECT_EQ(w().ui->IP_address_info->text().toStdString(), "10.0.0.9");
    EXPECT_EQ(w().new_group["name"], "Group A");

    // Back stores nothing.
    const KbJson before = w().edit_device;
    for (auto [target, back] : {std::pair{2, page::kCameraSet}, {18, page::kRtspDefaults}, {16, page::kOnvifDefaults},
                                {21, page::kNetwork}, {1, page::kNdiSet}}) {
        open(target, 3);
        type("5");
        w().Back_page19();
        EXPECT_EQ(w().cur_page, back);
    }
    EXPECT_EQ(w().edit_device, before);
}

TEST_F(CamSet, ProtocolPageIndex) {
    struct Case {
        const char *rec;
        int want;
    };
    for (const Case &c : std::vector<Case>{
             {R"({"ndi":{"ctrl_protocol_type":7}})", 6},
             {R"({"ndi":{"ctrl_protocol_type":1},"visca":{"transport_protocol":1}})", 0},
             {R"({"ndi":{"ctrl_protocol_type":1},"visca":{"transport_protocol":0}})", 1},
             {R"({"ndi":{"ctrl_protocol_type":1}})", 1},
             {R"({"ndi":{"ctrl_protocol_type":8}})", 7},
             {R"({"ndi":{"ctrl_protocol_type":3}})", 3},
             {R"({"ndi":{"ctrl_protocol_type":"3"}})", 6},
             {R"({})", 6},
         }) {
        w().edit_device = KbJson::parse(c.rec);
        EXPECT_EQ(w().Protocol_page_index(), c.want) << c.rec;
    }
}

// The rows shown for each way of entering the page and each protocol page,
// from all rows hidden; row 7 never shows.
TEST_F(CamSet, RowsShown) {
    struct Case {
        const char *name;
        int mode, kind;
        const char *ndi; // the record's "ndi", null for the template's
        std::vector<int> shown;
    };
    const std::vector<Case> cases = {
        {"typed in, serial VISCA", 0, 3, nullptr, {1, 2, 3, 4, 5, 6, 11}},
        {"found, serial VISCA: nothing changes", 1, 3, nullptr, {}},
        {"found, ONVIF", 1, 2, nullptr, {1, 2, 3, 4, 5, 6, 11}},
        {"found NDI without control", 1, 6, R"({"name":"N"})", {1, 2, 3, 4, 11}},
        {"found NDI over serial VISCA", 1, 6, R"({"ctrl_protocol_type":3})", {1, 2, 3, 4, 5, 6, 11}},
        {"found NDI controlled by NDI", 1, 6, R"({"ctrl_protocol_type":7})", {1, 2, 3, 4, 11}},
        {"existing ONVIF", 2, 2, nullptr, {1, 2, 3, 4, 5, 6, 8, 9, 10}},
        {"existing NDI without control", 2, 6, R"({"name":"N"})", {1, 8, 9, 10}},
        {"existing NDI controlled by NDI", 2, 6, R"({"ctrl_protocol_type":7})", {1, 2, 3, 8, 9, 10}},
        {"existing NDI, Sony VISCA, speed mode 0", 2, 6, R"({"ctrl_protocol_type":8,"visca":{"speed_mode":0}})",
         {1, 2, 3, 4, 5, 8, 9, 10}},
        {"existing NDI, Sony VISCA, speed mode 1", 2, 6, R"({"ctrl_protocol_type":8,"visca":{"speed_mode":1}})",
         {1, 2, 3, 4, 5, 6, 8, 9, 10}},
        {"existing NDI, Sony VISCA, speed mode 5", 2, 6, R"({"ctrl_protocol_type":8,"visca":{"speed_mode":5}})",
         {1, 8, 9, 10}},
        {"existing NDI over VISCA over IP", 2, 6, R"({"ctrl_protocol_type":1})", {1, 2, 3, 4, 5, 6, 8, 9, 10}},
        {"unknown mode", 3, 2, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().list_mode = c.mode;
        w().list_kind = c.kind;
        if (c.ndi)
            w().edit_device["ndi"] = KbJson::parse(c.ndi);
        for (int n = 1; n <= 11; ++n)
            w().findChild<QFrame *>(QStringLiteral("Camera_info_frame_%1").arg(n))->hide();
        w().Camera_set_rows_show();
        std::vector<int> shown;
        for (int n = 1; n <= 11; ++n)
            if (w().findChild<QFrame *>(QStringLiteral("Camera_info_frame_%1").arg(n))->isVisibleTo(w().ui->Camera_set_frame))
                shown.push_back(n);
        EXPECT_EQ(shown, c.shown);
        w().edit_device = camera_template();
    }
}

// The scrolling windows of the choice lists and the fixed NDI choices.
TEST_F(CamSet, ChoiceLists) {
    auto texts = [](std::initializer_list<QPushButton *> buttons) {
        std::vector<std::string> out;
        for (QPushButton *b : buttons)
            out.push_back(b->text().toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    auto baud = [&] { return texts({w().ui->Baud_rate_0, w().ui->Baud_rate_1, w().ui->Baud_rate_2}); };
    w().Baud_rate_list_text(2);
    EXPECT_EQ(baud(), (V{"baud 0", "baud 1", "baud 2"}));
    w().Baud_rate_list_text(4);
    EXPECT_EQ(baud(), (V{"baud 2", "baud 3", "baud 4"}));
    w().Baud_rate_list_text(5); // past the end: unchanged
    EXPECT_EQ(baud(), (V{"baud 2", "baud 3", "baud 4"}));

    auto addr = [&] { return texts({w().ui->Device_addr_0, w().ui->Device_addr_1}); };
    w().Device_addr_list_text(1);
    EXPECT_EQ(addr(), (V{"1", "2"}));
    w().Device_addr_list_text(7);
    EXPECT_EQ(addr(), (V{"7", "8"}));

    auto formats = [&] { return texts({w().ui->format_0, w().ui->format_1, w().ui->format_2, w().ui->format_3}); };
    w().Output_format_text(3);
    EXPECT_EQ(formats(), (V{"format 0", "format 1", "format 2", "format 3"}));
    w().Output_format_text(5);
    EXPECT_EQ(formats(), (V{"format 2", "format 3", "format 4", "format 5"}));
    w().Output_format_text(6);
    EXPECT_EQ(formats(), (V{"format 2", "format 3", "format 4", "format 5"}));

    // Three ONVIF profiles, a long one shortened; none at all.
    auto profiles = [&] { return texts({w().ui->Profile_mode_0, w().ui->Profile_mode_1}); };
    w().onvif_profiles = KbJson::array({"main", "sub", "a-very-long-profile-name"});
    for (auto [index, want] : {std::pair{0, V{"main", "sub"}}, {1, V{"main", "sub"}}}) {
        w().Profile_list_text(index);
        EXPECT_EQ(profiles(), want) << index;
    }
    w().Profile_list_text(2);
    EXPECT_EQ(profiles()[0], "sub");
    EXPECT_TRUE(QString::fromStdString(profiles()[1]).endsWith(QStringLiteral("..."))) << profiles()[1];
    EXPECT_LE(profiles()[1].size(), 18u);
    w().onvif_profiles = KbJson::array();
    w().Profile_list_text(0);
    EXPECT_EQ(profiles()[0], "None");

    w().Ndi_ctrl_protocol_text(0);
    V ctrl;
    for (QPushButton *b : w().ndi_ctrl_buttons)
        ctrl.push_back(b->text().toStdString());
    EXPECT_EQ(ctrl, (V{"protocol 6", "protocol 1", "protocol 0", "protocol 3", "protocol 7"}));
    w().Ndi_video_stream_text(0);
    ASSERT_EQ(w().ndi_stream_buttons.size(), 2);
    EXPECT_EQ(w().ndi_stream_buttons[1]->text().toStdString(), "stream 1");
}

TEST_F(CamSet, CaptionSetters) {
    auto captions = [] {
        std::vector<std::string> out;
        for (int n = 1; n <= 6; ++n)
            out.push_back(w().findChild<QLabel *>(QStringLiteral("Camera_info_name_%1").arg(n))->text().toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    w().Camera_info_name_text_list({"a", "b", "c", "d", "e", "f", "g"});
    EXPECT_EQ(captions(), (V{"a", "b", "c", "d", "e", "f"}));
    w().Camera_info_name_text_list({"1", "2"});
    EXPECT_EQ(captions(), (V{"1", "2", "c", "d", "e", "f"}));
    w().Camera_info_name_text_1to4("p", "q", "r", "s");
    w().Camera_info_name_text_5to6("t", "u");
    EXPECT_EQ(captions(), (V{"p", "q", "r", "s", "t", "u"}));
    w().Camera_info_name_text_1to6("1", "2", "3", "4", "5", "6");
    EXPECT_EQ(captions(), (V{"1", "2", "3", "4", "5", "6"}));
    // The values beside them.
    auto values = [] {
        std::vector<std::string> out;
        for (int n = 1; n <= 6; ++n)
            out.push_back(w().findChild<QLabel *>(QStringLiteral("Camera_info_%1").arg(n))->text().toStdString());
        return out;
    };
    w().Camera_info_text_1to6("a", "b", "c", "d", "e", "f");
    w().Camera_info_text_5to6("x", "y");
    EXPECT_EQ(values(), (V{"a", "b", "c", "d", "x", "y"}));
    w().Camera_info_text_1to4("1", "2", "3", "4");
    EXPECT_EQ(values(), (V{"1", "2", "3", "4", "x", "y"}));
}

// The log lines said while `step` runs (passed on to the test's handler).
std::vector<std::string> said_while(const std::function<void()> &step) {
    static std::vector<std::string> *lines = nullptr;
    static QtMessageHandler previous = nullptr;
    std::vector<std::string> out;
    lines = &out;
    previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext &c, const QString &m) {
        lines->push_back(m.toStdString());
        previous(t, c, m);
    });
    step();
    qInstallMessageHandler(previous);
    lines = nullptr;
    return out;
}

// Right and Left on the rows of each kind, the popups' confirm and the
// button row's cursor.
TEST_F(CamSet, RowKeys) {
    auto right_on = [](int row) {
        w().cur_page = page::kCameraSet;
        w().focus_index[page::kCameraSet] = row;
        w().Procotol_set_apply();
    };
    // A new serial VISCA camera: row 10 is the Save row until the speed mode
    // is on, then it opens the pan speed.
    w().list_kind = 3;
    w().edit_device["visca"]["speed_mode"] = 0;
    right_on(10);
    EXPECT_EQ(w().cur_page, page::kCameraSet);
    right_on(9);
    EXPECT_EQ(w().edit_device["visca"]["speed_mode"], 1);
    right_on(10);
    EXPECT_EQ(w().cur_page, page::kTextInput);
    EXPECT_EQ(w().input_target, 2);
    EXPECT_EQ(w().edit_row, 10);
    EXPECT_EQ(w().ui->Input_hint->text().toStdString(), "Serial Port Visca 7");
    EXPECT_EQ(box().toStdString(), "0");

    // The protocol popup: opened on row 1, Pelco-D chosen and confirmed.
    right_on(1);
    EXPECT_EQ(w().protocol_popup, 1);
    EXPECT_TRUE(w().ui->Cam_protocol_frame->isVisibleTo(w().ui->Camera_set_frame));
    w().protocol_choice = 4;
    right_on(1);
    EXPECT_EQ(w().protocol_popup, 0);
    EXPECT_EQ(w().list_kind, 4);
    EXPECT_EQ(w().edit_device["protocol_type"], 4);
    EXPECT_FALSE(w().ui->Cam_protocol_frame->isVisibleTo(w().ui->Camera_set_frame));
    // The baud rate stored on Pelco-D; the camera number popup stores nothing.
    right_on(3);
    w().baud_rate_choice = 3;
    right_on(3);
    EXPECT_EQ(w().edit_device["pelco_d"]["baudrate_id"], 3);
    right_on(2);
    EXPECT_EQ(w().cam_index_popup, 1);
    w().cam_index_choice = 9;
    right_on(2);
    EXPECT_EQ(w().cam_index_popup, 0);
    EXPECT_FALSE(w().edit_device.contains("cam_id"));

    // On/off rows: 1 flips with Right and Left, 5 stays.
    w().edit_device["pelco_d"]["rtsp_authorized"] = 1;
    right_on(6);
    EXPECT_EQ(w().edit_device["pelco_d"]["rtsp_authorized"], 0);
    w().Camera_set_left();
    EXPECT_EQ(w().edit_device["pelco_d"]["rtsp_authorized"], 1);
    w().edit_device["pelco_d"]["rtsp_authorized"] = 5;
    right_on(6);
    EXPECT_EQ(w().edit_device["pelco_d"]["rtsp_authorized"], 5);

    // An existing Pelco camera: the button row is 7; its cursor stops at 2
    // (the end tone) and at 0.
    w().list_mode = 2;
    w().focus_sub[page::kCameraSet] = 0;
    for (int want : {1, 2, 2}) {
        right_on(7);
        EXPECT_EQ(w().focus_sub[page::kCameraSet], want);
    }
    for (int want : {1, 0, 0}) {
        w().Camera_set_left();
        EXPECT_EQ(w().focus_sub[page::kCameraSet], want);
    }

    // A new NDI camera controlled over VISCA over IP with speeds: rows 8 and
    // 9 its address and port, 10 its speed mode, 13 the Save row.
    w().list_mode = 0;
    w().list_kind = 6;
    w().edit_device = camera_template();
    w().edit_device["ndi"]["visca"]["speed_mode"] = 1;
    w().edit_device["ndi"]["visca"]["ip_addr"] = "10.1.1.1";
    right_on(8);
    EXPECT_EQ(w().edit_row, 8);
    EXPECT_EQ(box().toStdString(), "10.1.1.1");
    right_on(9);
    EXPECT_EQ(box().toStdString(), "52381");
    right_on(10);
    EXPECT_EQ(w().edit_device["ndi"]["visca"]["speed_mode"], 0);
    w().edit_device["ndi"]["visca"]["speed_mode"] = 1;
    right_on(13);
    EXPECT_EQ(w().cur_page, page::kCameraSet);
    // Without a control protocol row 8 is the Save row.
    w().edit_device["ndi"].erase("ctrl_protocol_type");
    right_on(8);
    EXPECT_EQ(w().cur_page, page::kCameraSet);

    // Back closes an open popup and stays.
    w().list_kind = 2;
    w().list_mode = 2;
    right_on(9);
    EXPECT_EQ(w().profile_popup, 1);
    w().Back_page8();
    EXPECT_EQ(w().profile_popup, 0);
    EXPECT_EQ(w().cur_page, page::kCameraSet);
}

// Key 9 and the add request: the record of the chosen protocol, the camera
// number, the untouched default stream address, passwords masked in the
// log; mode 2 adds nothing.
TEST_F(CamSet, Key9AddsANewCamera) {
    ui::fail_on_message("s3cretpw");
    // vidcore's add answers nothing here.
    api->set_rows({{"", "", "", "add_device", "", ui::FakeApi::kEmptyBody},
                   {"", "", "", "get_rtsp_default_set_info", kRtspDefaults},
                   {"", "", "", "", kOk}});
    auto add = [](int mode) {
        w().cur_page = page::kCameraSet;
        w().list_mode = mode;
        std::vector<std::string> sent;
        for (const std::string &l : said_while([] { w().Camera_set_popups_close(); }))
            if (l.rfind("add_device:", 0) == 0)
                sent.push_back(l.substr(11));
        return sent;
    };
    EXPECT_TRUE(add(2).empty());

    // A new VISCA-over-IP camera switched to page 1, the protocol popup open.
    w().list_kind = 1;
    w().edit_device["visca_over_ip"]["rtsp_password"] = "s3cretpw";
    w().protocol_popup = 1;
    auto sent = add(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(w().protocol_popup, 0);
    KbJson req = KbJson::parse(sent[0]);
    ASSERT_TRUE(req.is_array());
    EXPECT_EQ(req[0]["add_type"], 0);
    EXPECT_FALSE(req[0].contains("cam_id"));
    EXPECT_EQ(req[0]["visca"]["transport_protocol"], 0);
    EXPECT_EQ(req[0]["visca"]["rtsp_password"], "********");
    // No answer: the page stays.
    EXPECT_EQ(w().cur_page, page::kCameraSet);

    // A serial camera with number 3 and the untouched default stream, as
    // the template and the keyboard's own address give it.
    w().list_kind = 3;
    w().Stream_addr_default();
    w().edit_device["protocol_type"] = 3;
    w().edit_device["cam_id"] = 3;
    ASSERT_FALSE(w().stream_addr_prefix.isEmpty());
    EXPECT_EQ(w().edit_device["visca"]["stream_addr"], w().stream_addr_prefix.toStdString());
    sent = add(0);
    ASSERT_EQ(sent.size(), 1u);
    req = KbJson::parse(sent[0]);
    EXPECT_EQ(req[0]["add_type"], 1);
    EXPECT_EQ(req[0]["cam_id"], 3);
    EXPECT_EQ(req[0]["visca"]["stream_addr"], "");
    EXPECT_EQ(w().edit_device["visca"]["stream_addr"], "");
}

// Back from each way in: the page it returns to and the keys it lights;
// a found ONVIF camera keeps its typed values in its discovery entry.
TEST_F(CamSet, BackLeavesThePage) {
    w().last_channel_page = page::kChannel4;
    w().list_kind = 2;
    w().edit_device["protocol_type"] = 2;
    w().edit_device["onvif"]["port"] = 8899;
    w().search_result = KbJson::parse(R"([{"index":0},{"index":1,"port":80}])");
    w().focus_index[page::kDeviceDiscover] = 1;
    struct Case {
        int mode, from_device_page, direct;
        int page;
    };
    for (const Case &c : std::vector<Case>{{0, 0, 0, page::kChannel4},
                                           {0, 1, 0, page::kDeviceManage},
                                           {1, 0, 0, page::kDeviceDiscover},
                                           {2, 0, 1, page::kChannel4},
                                           {2, 0, 0, page::kDeviceManage}}) {
        w().cur_page = page::kCameraSet;
        w().list_mode = c.mode;
        w().add_from_device_page = c.from_device_page;
        w().device_edit_direct = c.direct;
        w().focus_index[page::kCameraSet] = 3;
        w().Back_page8();
        EXPECT_EQ(w().cur_page, c.page) << c.mode << c.from_device_page << c.direct;
        EXPECT_EQ(w().focus_index[page::kCameraSet], 0);
    }
    EXPECT_EQ(w().search_result[1]["port"], 8899);
    EXPECT_EQ(w().search_result[1]["username"], "admin");
}

// The camera index choice from a scripted device list.
TEST_F(CamSet, CameraIndexChoice) {
    api->set_rows({{"", "", "", "get_device_list",
                    R"({"status":"00000","data":[{"cam_id":1,"protocol_type":1,"name":"Alpha"},
                      {"cam_id":2,"protocol_type":0,"name":"Beta"},{"protocol_type":1,"name":"none"},
                      {"cam_id":4,"protocol_type":2,"name":"Delta-long-name"},{"cam_id":5,"protocol_type":2},
                      {"cam_id":6,"protocol_type":2,"name":"F"}]})"},
                   {"", "", "", "", kOk}});
    auto rows = [] {
        std::vector<std::string> out;
        for (QPushButton *b : {w().ui->Cam_index_0, w().ui->Cam_index_1, w().ui->Cam_index_2, w().ui->Cam_index_3})
            out.push_back(b->text().toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    w().list_mode = 0;
    w().ui->Cam_index_3->setText(QStringLiteral("old"));
    w().Cam_index_list_text(2); // elements 0 to 2: the third unusable, its row kept
    EXPECT_EQ(rows(), (V{"Auto", "1-Alpha", "2", "old"}));
    w().Cam_index_list_text(5); // elements 1 to 5, element 2 unusable
    EXPECT_EQ(rows(), (V{"2", "4-Delta-lo...", "5", "6-F"}));
    w().list_mode = 2;
    w().Cam_index_list_text(5); // elements 2 to 5
    EXPECT_EQ(rows(), (V{"4-Delta-lo...", "5", "6-F", "6-F"}));
}

// ---- The six-row window: values, captions and row styles ----

// A camera with a value in every member the window shows.
KbJson info_device() {
    return KbJson::parse(R"({"name":"Cam","cam_id":0,
      "visca_over_ip":{"ip_addr":"1.1.1.1","port":1259,"stream_addr":"rtsp://s","rtsp_authorized":1,
                       "rtsp_username":"ru","rtsp_password":"abc","speed_mode":1,"pan_speed":5,"tilt_speed":6},
      "onvif":{"ip_addr":"2.2.2.2","name":"On","port":80,"auth_mode":1,"username":"ou","password":"12345",
               "rtsp_authorized":2,"rtsp_username":"oru","rtsp_password":"","rtsp_url":"rtsp://o",
               "selectedProfileToken":"P1","profiles":["P1","P2"]},
      "visca":{"baudrate_id":3,"device_addr":2,"stream_addr":"rtsp://v","rtsp_authorized":0,"rtsp_username":"vu",
               "rtsp_password":"xy","speed_mode":0,"pan_speed":7},
      "pelco_d":{"baudrate_id":0,"device_addr":4,"stream_addr":"rtsp://d","rtsp_authorized":1,"rtsp_username":"du",
                 "rtsp_password":"dpass"},
      "pelco_p":{"baudrate_id":0,"device_addr":5,"stream_addr":"rtsp://p","rtsp_authorized":1,"rtsp_username":"pu",
                 "rtsp_password":"ppass"},
      "sony_visca":{"ip_addr":"3.3.3.3","name":"So","stream_addr":"rtsp://so","rtsp_authorized":1,
                    "rtsp_username":"su","rtsp_password":"sp","speed_mode":2,"pan_speed":8},
      "ndi":{"name":"Nd","ip_addr":"4.4.4.4:5961","url":"ndi://x","ctrl_protocol_type":3,
             "visca":{"device_addr":9,"speed_mode":1,"pan_speed":10}}})");
}

// The six labels joined by "|", "~" for one a refresh left alone.
std::string joined(const std::vector<QLabel *> &labels) {
    std::string out;
    for (QLabel *l : labels)
        out += (out.empty() ? "" : "|") + l->text().toStdString();
    return out;
}

struct WindowCase {
    int mode, kind;
    const char *patch; // a merge patch on info_device(), or null
    int focus, focus_max;
    const char *want;   // the six labels
    const char *header; // Cam_info, "~" when left alone
};

TEST_F(CamSet, DeviceInfoWindows) {
    const std::vector<WindowCase> cases = {
        {0, 0, nullptr, 0, 12, "Cam|protocol 0|Auto|1.1.1.1|1259|rtsp://s", "~"},
        {0, 1, nullptr, -2, 12, "Cam|protocol 1|Auto|1.1.1.1|1259|rtsp://s", "~"},
        {0, 1, nullptr, 10, 12, "rtsp://s|on|ru|***|speed 1|5", "~"},
        {0, 0, nullptr, 10, 10, "1259|rtsp://s|on|ru|***|speed 1", "~"},
        {0, 0, nullptr, 12, 12, "on|ru|***|speed 1|5|6", "~"},
        {0, 0, nullptr, 12, 10, "~|~|~|~|~|~", "~"},
        {0, 0, R"({"cam_id":-3,"visca_over_ip":{"rtsp_authorized":3}})", 6, 12, "protocol 0|-3|1.1.1.1|1259|rtsp://s|~",
         "~"},
        {0, 3, nullptr, 9, 10, "2|rtsp://v|off|vu|**|speed 0", "~"},
        {0, 3, R"({"cam_id":7})", 11, 12, "off|vu|**|speed 0|7|~", "~"},
        {0, 4, nullptr, 9, 9, "baud 0|4|rtsp://d|on|du|*****", "~"},
        {0, 4, nullptr, 10, 9, "~|~|~|~|~|~", "~"},
        {0, 5, nullptr, 8, 9, "baud 0|5|rtsp://p|on|pu|*****", "~"},
        {0, 2, nullptr, 8, 11, "2.2.2.2|80|auth 1|ou|*****|~", "~"},
        {0, 2, nullptr, 11, 11, "auth 1|ou|*****|~|oru|", "~"},
        {0, 7, nullptr, 9, 9, "3.3.3.3|rtsp://so|on|su|**|", "~"},
        {0, 7, nullptr, 11, 11, "on|su|**||8|~", "~"},
        {0, 7, nullptr, 11, 9, "~|~|~|~|~|~", "~"},
        {0, 6, nullptr, 13, 13, "protocol 3|baud 2|9|speed 1|10|0", "~"},
        {0, 6, nullptr, 9, 13, "4.4.4.4:5961|ndi://x|stream 1|protocol 3|baud 2|9", "~"},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 8, 8, "Auto|Nd|4.4.4.4:5961|ndi://x|stream 1|protocol 6", "~"},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 9, 8, "~|~|~|~|~|~", "~"},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":1,"visca":null},"visca":{"transport_protocol":1}})", 10, 11,
         "ndi://x|stream 1|protocol 0||5678|speed 0", "~"},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":0}}})", 10, 10,
         "4.4.4.4:5961|ndi://x|stream 1|protocol 7||speed 0", "~"},
        // Found by the discovery: the address header.
        {1, 2, nullptr, 8, 9, "auth 1|ou|*****|~|oru|", "2.2.2.2(On-protocol 2)"},
        {1, 2, nullptr, 10, 9, "~|~|~|~|~|~", "2.2.2.2(On-protocol 2)"},
        {1, 6, nullptr, 9, 9, "protocol 3|baud 2|9|speed 1|10|0", "4.4.4.4:5961(Nd-protocol 6)"},
        {1, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 3, 4, "Nd|Auto|stream 1|protocol 6|~|~",
         "4.4.4.4:5961(Nd-protocol 6)"},
        {1, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":0}}})", 6, 6,
         "Nd|Auto|stream 1|protocol 7||speed 0", "4.4.4.4:5961(Nd-protocol 6)"},
        {1, 7, R"({"cam_id":4})", 7, 7, "4|rtsp://so|on|su|**|", "3.3.3.3(So-protocol 7)"},
        {1, 0, nullptr, 0, 0, "~|~|~|~|~|~", "~"},
        // Being edited: the camera header.
        {2, 0, nullptr, 9, 10, "on|ru|***|speed 1|5|6", "CAMAuto(protocol 0)"},
        {2, 3, R"({"cam_id":4})", 8, 8, "2|rtsp://v|off|vu|**|speed 0", "CAM4(protocol 3)"},
        {2, 5, nullptr, 7, 7, "~|~|~|~|~|~", "CAMAuto(protocol 5)"},
        {2, 2, nullptr, 9, 10, "ou|*****|~|oru||P1", "CAMAuto(On-protocol 2-rtsp://o)"},
        {2, 2, R"({"onvif":{"profiles":[]}})", 9, 10, "ou|*****|~|oru||None", "CAMAuto(On-protocol 2-rtsp://o)"},
        {2, 6, nullptr, 7, 8, "protocol 3|baud 2|9|speed 1|10|0", "4.4.4.4:5961(Nd-protocol 6)"},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":0}}})", 2, 5,
         "Nd|stream 1|protocol 7||speed 0|~", "4.4.4.4:5961(Nd-protocol 6)"},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 0, 3, "Nd|stream 1|protocol 6|~|~|~",
         "4.4.4.4:5961(Nd-protocol 6)"},
        {2, 7, nullptr, 9, 9, "on|su|**||8|~", "CAMAuto(So-protocol 7)"},
        // Records the rows cannot read: those labels are left alone.
        {0, 0, R"({"visca_over_ip":"none","name":5})", 0, 12, "~|protocol 0|Auto|~|~|~", "~"},
        {2, 2, R"({"onvif":{"name":null,"auth_mode":9}})", 0, 10, "Cam|2.2.2.2|80|~|ou|*****", "~"},
        {2, 1, R"({"cam_id":"x"})", 0, 10, "Cam|1.1.1.1|1259|rtsp://s|on|ru", "~"},
        {3, 0, nullptr, 0, 12, "~|~|~|~|~|~", "~"},
        {0, 8, nullptr, 0, 12, "~|~|~|~|~|~", "~"},
    };
    const std::vector<QLabel *> labels = {w().ui->Camera_info_1, w().ui->Camera_info_2, w().ui->Camera_info_3,
                                          w().ui->Camera_info_4, w().ui->Camera_info_5, w().ui->Camera_info_6};
    w().cur_page = page::kCameraSet;
    for (int layout : {0, 1})
        for (const WindowCase &c : cases) {
            SCOPED_TRACE(std::to_string(layout) + ": " + std::to_string(c.mode) + "/" + std::to_string(c.kind) + " focus "
                         + std::to_string(c.focus) + (c.patch ? std::string(" ") + c.patch : ""));
            w().display_mode = layout;
            w().edit_device = info_device();
            if (c.patch)
                w().edit_device.merge_patch(KbJson::parse(c.patch));
            w().list_mode = c.mode;
            w().list_kind = c.kind;
            w().focus_index[page::kCameraSet] = c.focus;
            w().focus_row_max = c.focus_max;
            w().onvif_profiles = nullptr;
            for (QLabel *l : labels)
                l->setText(QStringLiteral("~"));
            w().ui->Cam_info->setText(QStringLiteral("~"));
            w().ui->Camera_info_7->setText(QStringLiteral("7"));
            const KbJson before = w().edit_device;
            w().Device_info_refresh();
            EXPECT_EQ(joined(labels), c.want);
            EXPECT_EQ(w().ui->Cam_info->text().toStdString(), c.header);
            EXPECT_EQ(w().edit_device, before);
            // Only the found ONVIF and Sony VISCA windows from row 6 on
            // empty the seventh label; only the edited ONVIF profile row
            // takes the profiles.
            const bool clears = c.mode == 1 && (c.kind == 7 || (c.kind == 2 && c.focus >= 8 && c.focus <= 9));
            EXPECT_EQ(w().ui->Camera_info_7->text().toStdString(), clears ? "" : "7");
            if (c.mode == 2 && c.kind == 2 && c.focus == 9)
                EXPECT_EQ(w().onvif_profiles, w().edit_device["onvif"]["profiles"]);
            else
                EXPECT_TRUE(w().onvif_profiles.is_null());
        }
    // Another layout value changes nothing.
    w().display_mode = 2;
    w().list_mode = 0;
    w().list_kind = 0;
    w().focus_index[page::kCameraSet] = 0;
    w().ui->Camera_info_1->setText(QStringLiteral("~"));
    w().Device_info_refresh();
    EXPECT_EQ(w().ui->Camera_info_1->text().toStdString(), "~");
    w().display_mode = 0;
}

TEST_F(CamSet, RowCaptions) {
    const std::vector<WindowCase> cases = {
        {0, 3, nullptr, 4, 12, "Cam name|Type|Cam|Serial Port Visca 0|Serial Port Visca 1|Serial Port Visca 2", ""},
        {0, 3, nullptr, 10, 12, "Serial Port Visca 2|Serial Port Visca 3|Serial Port Visca 4|Serial Port Visca 5|"
                                "Serial Port Visca 6|Serial Port Visca 7", ""},
        {0, 3, nullptr, 10, 10, "Serial Port Visca 1|Serial Port Visca 2|Serial Port Visca 3|Serial Port Visca 4|"
                                "Serial Port Visca 5|Serial Port Visca 6", ""},
        {0, 3, nullptr, 12, 10, "~|~|~|~|~|~", ""},
        {0, 7, nullptr, 9, 9, "Sony Visca 0|Sony Visca 1|Sony Visca 2|Sony Visca 3|Sony Visca 4|Sony Visca 5", ""},
        {0, 7, nullptr, 9, 11, "Sony Visca 1|Sony Visca 2|Sony Visca 3|Sony Visca 4|Sony Visca 5|Sony Visca 6", ""},
        {0, 2, nullptr, -1, 11, "Cam name|Type|Cam|Onvif 0|Onvif 1|Onvif 3", ""},
        {1, 2, nullptr, 9, 9, "Onvif 3|Onvif 4|Onvif 5|Onvif 6|Onvif 7|Onvif 8", ""},
        {1, 3, nullptr, 0, 0, "~|~|~|~|~|~", ""},
        {2, 0, nullptr, 8, 8, "Visca Over IP 1|Visca Over IP 2|Visca Over IP 3|Visca Over IP 4|Visca Over IP 5|"
                              "Visca Over IP 6", ""},
        {2, 1, nullptr, 8, 10, "Visca Over IP 2|Visca Over IP 3|Visca Over IP 4|Visca Over IP 5|Visca Over IP 6|"
                               "Visca Over IP 7", ""},
        {2, 4, nullptr, 8, 7, "~|~|~|~|~|~", ""},
        {2, 2, nullptr, 9, 10, "Onvif 4|Onvif 5|Onvif 6|Onvif 7|Onvif 8|Onvif 9", ""},
        {1, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 3, 4, "Cam name|Cam|NDI 3|NDI 4|~|~", ""},
        {1, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 6, 4, "~|~|~|~|~|~", ""},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 0, 3, "~|~|~|~|~|~", ""},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":0}}})", 0, 5,
         "Cam name|NDI 3|NDI 4|NDI 7|NDI 9|~", ""},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":2}}})", 0, 5, "~|~|~|~|~|~", ""},
        {0, 6, nullptr, 13, 13, "NDI 4|NDI 5|NDI 6|NDI 9|NDI 10|NDI 11", ""},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":7}})", 9, 8, "NDI 1|NDI 2|NDI 3|NDI 4|~|~", ""},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 9, 8, "~|~|~|~|~|~", ""},
        {0, 6, R"({"ndi":{"ctrl_protocol_type":null}})", 7, 8, "Cam|NDI 0|NDI 1|NDI 2|NDI 3|NDI 4", ""},
    };
    std::vector<QLabel *> labels;
    for (int n = 1; n <= 6; ++n)
        labels.push_back(w().findChild<QLabel *>(QStringLiteral("Camera_info_name_%1").arg(n)));
    w().cur_page = page::kCameraSet;
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.kind) + " focus " + std::to_string(c.focus)
                     + " max " + std::to_string(c.focus_max) + (c.patch ? std::string(" ") + c.patch : ""));
        w().edit_device = info_device();
        if (c.patch)
            w().edit_device.merge_patch(KbJson::parse(c.patch));
        w().list_mode = c.mode;
        w().list_kind = c.kind;
        w().focus_index[page::kCameraSet] = c.focus;
        w().focus_row_max = c.focus_max;
        for (QLabel *l : labels)
            l->setText(QStringLiteral("~"));
        w().Protocol_camera_info_text();
        EXPECT_EQ(joined(labels), c.want);
    }
    // A caption the language lacks is left alone; the window follows the
    // page now shown.
    w().lang["Protocol Camera Info"].erase("Type");
    w().list_mode = 0;
    w().list_kind = 0;
    w().cur_page = page::kTextInput;
    w().focus_index[page::kTextInput] = 0;
    w().focus_index[page::kCameraSet] = 9;
    for (QLabel *l : labels)
        l->setText(QStringLiteral("~"));
    w().Protocol_camera_info_text();
    EXPECT_EQ(joined(labels), "Cam name|~|Cam|Visca Over IP 0|Visca Over IP 1|Visca Over IP 2");
    w().cur_page = page::kCameraSet;
}

// The arrow a row button shows: E enter, L list, - none, ? another picture.
char arrow_of(const QAbstractButton *b, bool night) {
    static const QImage enter[2] = {QIcon(":/icon/enter.svg").pixmap(16, 16).toImage(),
                                    QIcon(":/icon/enter_gray.svg").pixmap(16, 16).toImage()};
    static const QImage list[2] = {QIcon(":/icon/list.svg").pixmap(16, 16).toImage(),
                                   QIcon(":/icon/list_gray.svg").pixmap(16, 16).toImage()};
    if (b->icon().isNull())
        return '-';
    const QImage img = b->icon().pixmap(16, 16).toImage();
    return img == enter[night] ? 'E' : img == list[night] ? 'L' : '?';
}

// The arrows as the keypad's user meets them: the rocker steps down every
// row of each list, which scrolls from its seventh row on. On each focused
// row Right shows what the row does: a list opens (the row shows the list
// arrow), or the text input opens or the value switches (the enter arrow);
// Back, the return from the text input and Left undo it. Every row keeps showing the arrow of the setting
// its caption names after the window has moved.
TEST_F(CamSet, RowArrowsFollowTheirSettingsAsTheListScrolls) {
    struct Case {
        int mode, kind;
        const char *patch; // a merge patch on info_device(), or null
    };
    const Case cases[] = {
        {0, 0, nullptr}, {0, 1, nullptr}, {0, 2, nullptr}, {0, 3, R"({"visca":{"speed_mode":1}})"}, {0, 4, nullptr},
        {0, 5, nullptr}, {0, 6, R"({"ndi":{"ctrl_protocol_type":1,"visca":{"speed_mode":1}}})"},
        {0, 7, R"({"sony_visca":{"speed_mode":1}})"},
        // Found by the discovery: the ONVIF camera of the walk that saw
        // "Authentication None >" and "User name admin" with a list arrow.
        {1, 2, nullptr}, {1, 6, nullptr}, {1, 6, R"({"ndi":{"ctrl_protocol_type":null}})"}, {1, 7, nullptr},
        {2, 0, nullptr}, {2, 2, nullptr}, {2, 3, nullptr}, {2, 4, nullptr},
        {2, 6, R"({"ndi":{"ctrl_protocol_type":8,"visca":{"speed_mode":0}}})"}, {2, 7, nullptr},
    };
    using jp_test::rock;
    const std::vector<ui::Bytes> down = rock(4), right = rock(2), left = rock(1), back = jp_test::tap(4);
    auto send = [](const std::vector<ui::Bytes> &frames) { jp_test::send_frames(deck->peer, w(), frames); };
    auto popup_open = [] {
        const Widget &x = w();
        return x.protocol_popup == 1 || x.baud_rate_popup == 1 || x.cam_auth_popup == 1 || x.profile_popup == 1 ||
               x.cam_index_popup == 1 || x.device_addr_popup == 1 || x.ndi_ctrl_popup == 1 || x.video_stream_popup == 1;
    };
    std::vector<QFrame *> frames;
    std::vector<QLabel *> captions;
    std::vector<QAbstractButton *> arrows;
    for (int n = 1; n <= 6; ++n) {
        frames.push_back(w().findChild<QFrame *>(QStringLiteral("Camera_info_frame_%1").arg(n)));
        captions.push_back(w().findChild<QLabel *>(QStringLiteral("Camera_info_name_%1").arg(n)));
        arrows.push_back(w().findChild<QAbstractButton *>(QStringLiteral("Camera_info_enter_%1").arg(n)));
    }
    w().theme = 0;
    w().ui_change();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.kind) + (c.patch ? std::string(" ") + c.patch : ""));
        w().edit_device = info_device();
        if (c.patch)
            w().edit_device.merge_patch(KbJson::parse(c.patch));
        w().list_mode = c.mode;
        w().list_kind = c.kind;
        w().cur_page = page::kCameraSet;
        w().focus_index[page::kCameraSet] = 0;
        w().focus_sub[page::kCameraSet] = 0;
        w().Page_show();
        w().Focus_refresh();
        std::map<std::string, char> met; // a setting's caption, the arrow of what its row does
        for (int step = 0; step < 20; ++step) {
            const int f = w().focus_index[page::kCameraSet];
            int focused = -1;
            for (int k = 0; k < 6; ++k)
                if (frames[k]->property("class").toString() == (k == 0 ? "frame6" : "frame12"))
                    focused = k;
            if (focused >= 0) {
                const std::string caption = captions[focused]->text().toStdString();
                const char shown = arrow_of(arrows[focused], false);
                send(right);
                char does = 'E';
                if (w().cur_page == page::kTextInput) {
                    // Back to the page as the text input's Back goes, the
                    // digit keys left lit: the next entry sends no lights.
                    w().cur_page = page::kCameraSet;
                    w().Page_show();
                    w().Focus_range_update();
                    w().Focus_refresh();
                } else if (popup_open()) {
                    does = 'L';
                    send(back);
                } else {
                    send(left);
                }
                ASSERT_EQ(w().cur_page, page::kCameraSet) << caption;
                ASSERT_FALSE(popup_open()) << caption;
                EXPECT_EQ(shown, does) << caption << " at focus " << f;
                met[caption] = does;
            }
            for (int k = 0; k < 6; ++k) {
                const auto it = met.find(captions[k]->text().toStdString());
                if (frames[k]->isVisibleTo(w().ui->Camera_set_frame) && it != met.end())
                    EXPECT_EQ(arrow_of(arrows[k], false), it->second) << it->first << " in row " << k + 1
                                                                      << " at focus " << f;
            }
            send(down);
            if (w().focus_index[page::kCameraSet] == f)
                break;
        }
        EXPECT_GE(met.size(), 3u);
    }
    w().Num_key_light(10);
    w().cur_page = page::kChannel1;
    w().Page_show();
}

TEST_F(CamSet, RowStyles) {
    struct Case {
        int mode, kind, focus, focus_max, sub;
        const char *want; // frames 1 to 6, 8 to 11 by class number, "4" untouched
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 10, 0, "6 5 5 5 5 5 4 4 4 13"},
        {0, 0, 3, 10, 0, "10 5 5 12 5 5 4 4 4 13"},
        {0, 0, 7, 10, 0, "10 5 5 5 5 12 4 4 4 13"},
        {0, 0, 10, 10, 0, "10 5 5 5 5 5 4 4 4 11"},
        {0, 0, 11, 10, 0, "4 4 4 4 4 4 4 4 4 4"},
        {0, 6, 4, 4, 0, "10 5 5 5 12 5 4 4 4 13"},
        {1, 6, 4, 4, 0, "10 5 5 5 5 5 4 4 4 11"},
        {1, 7, 9, 9, 0, "10 5 5 5 5 5 4 4 4 11"},
        {1, 3, 0, 0, 0, "4 4 4 4 4 4 4 4 4 4"},
        {2, 0, 0, 10, 0, "6 5 5 5 5 5 13 13 13 4"},
        {2, 0, 10, 10, 1, "10 5 5 5 5 5 13 11 13 4"},
        {2, 0, 10, 10, 3, "4 4 4 4 4 4 4 4 4 4"},
        {2, 0, 12, 10, 0, "10 5 5 5 5 12 13 13 13 4"},
        {2, 7, 6, 9, 0, "10 5 5 5 5 12 13 13 13 4"},
        {2, 2, 10, 3, 0, "10 5 5 5 5 5 11 13 13 4"},
        {2, 2, 11, 11, 0, "4 4 4 4 4 4 4 4 4 4"},
        {2, 4, 7, 99, 2, "10 5 5 5 5 5 13 13 11 4"},
        {2, 5, 8, 8, 0, "4 4 4 4 4 4 4 4 4 4"},
        {2, 6, 3, 3, 0, "10 5 5 5 5 5 11 13 13 4"},
        {3, 0, 0, 0, 0, "4 4 4 4 4 4 4 4 4 4"},
    };
    std::vector<QFrame *> frames;
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
        frames.push_back(w().findChild<QFrame *>(QStringLiteral("Camera_info_frame_%1").arg(n)));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.kind) + " focus " + std::to_string(c.focus));
        w().list_mode = c.mode;
        w().list_kind = c.kind;
        w().focus_row_max = c.focus_max;
        w().focus_sub[page::kCameraSet] = c.sub;
        for (QFrame *f : frames)
            f->setProperty("class", "frame4");
        w().Focus_style_set(c.focus);
        std::string got;
        for (QFrame *f : frames)
            got += (got.empty() ? "" : " ") + f->property("class").toString().mid(5).toStdString();
        EXPECT_EQ(got, c.want);
    }
    w().focus_sub[page::kCameraSet] = 0;
}

// The popups' focused buttons and texts, painted by the page's focus
// refresh, and their places.
TEST_F(CamSet, PopupFocusAndPlaces) {
    auto classes = [](std::vector<QPushButton *> buttons) {
        std::string out;
        for (QPushButton *b : buttons)
            out += (out.empty() ? "" : " ") + b->property("class").toString().mid(10).toStdString();
        return out;
    };
    Widget &x = w();
    x.cur_page = page::kCameraSet;
    x.list_mode = 0;
    x.list_kind = 0;
    x.edit_device = info_device();
    const std::vector<QPushButton *> protocol = {x.ui->protocol_1, x.ui->protocol_2, x.ui->protocol_3, x.ui->protocol_4,
                                                 x.ui->protocol_5};
    // The protocol popup at entry 6 (the baud-rate one open too: only the
    // first is painted).
    x.protocol_popup = 1;
    x.protocol_choice = 6;
    x.baud_rate_popup = 1;
    x.baud_rate_choice = 1;
    x.ui->Baud_rate_1->setProperty("class", "pushbutton5");
    x.Focus_camera_set_show(0);
    EXPECT_EQ(classes(protocol), "5 5 5 5 6");
    EXPECT_EQ(x.ui->protocol_1->text().toStdString(), "protocol 2");
    EXPECT_EQ(x.ui->protocol_5->text().toStdString(), "protocol 6");
    EXPECT_EQ(classes({x.ui->Baud_rate_1}), "5");
    x.Protocol_list_text(9);
    EXPECT_EQ(x.ui->protocol_1->text().toStdString(), "protocol 3");
    x.protocol_popup = 0;
    // The baud-rate popup at entry 4: the last button, the fifth rate.
    x.baud_rate_choice = 4;
    x.Focus_camera_set_show(0);
    EXPECT_EQ(classes({x.ui->Baud_rate_0, x.ui->Baud_rate_1, x.ui->Baud_rate_2}), "5 5 6");
    EXPECT_EQ(x.ui->Baud_rate_2->text().toStdString(), "baud 4");
    x.baud_rate_popup = 0;
    // Painters outside their entries.
    x.cam_index_choice = 200;
    x.Focus_cam_num_popup_show();
    EXPECT_EQ(classes({x.ui->Cam_index_0, x.ui->Cam_index_1, x.ui->Cam_index_2, x.ui->Cam_index_3}), "5 5 5 6");
    x.transport_choice = 0;
    x.Focus_transport_popup_show();
    x.transport_choice = 2;
    x.Focus_transport_popup_show();
    EXPECT_EQ(classes({x.ui->TCP, x.ui->UDP}), "6 5");
    x.video_stream_choice = 1;
    x.Focus_stream_select_show(x.video_stream_choice);
    const std::vector<QPushButton *> streams(x.ndi_stream_buttons.begin(), x.ndi_stream_buttons.end());
    EXPECT_EQ(classes(streams), "5 6");
    x.Focus_stream_select_show(5);
    EXPECT_EQ(classes(streams), "5 5");
    // An open flag of another value paints neither popup nor rows.
    x.cam_auth_popup = 2;
    x.ui->Camera_info_frame_1->setProperty("class", "frame4");
    x.Focus_camera_set_show(0);
    EXPECT_EQ(x.ui->Camera_info_frame_1->property("class").toString().toStdString(), "frame4");
    x.cam_auth_popup = 0;
    x.Focus_camera_set_show(0);
    EXPECT_EQ(x.ui->Camera_info_frame_1->property("class").toString().toStdString(), "frame6");

    // Places: an edited ONVIF camera's profile popup by its profiles, in
    // the HDMI layout; a found serial camera moves nothing.
    const int uw = x.unit_w, uh = x.unit_h;
    x.display_mode = 1;
    x.list_mode = 2;
    x.list_kind = 2;
    x.onvif_profiles = KbJson::array({"a"});
    x.Focus_camera_lists_place();
    EXPECT_EQ(x.ui->Profile_mode_frame->geometry(), QRect(30 * uw, 15 * uh, 10 * uw, 3 * uh));
    EXPECT_EQ(x.ui->TCP_UDP_frame->geometry(), QRect(55 * uw, 9 * uh, 10 * uw, 6 * uh));
    x.onvif_profiles = KbJson::array({"a", "b", "c"});
    x.Focus_camera_lists_place();
    EXPECT_EQ(x.ui->Profile_mode_frame->geometry(), QRect(30 * uw, 12 * uh, 10 * uw, 6 * uh));
    x.display_mode = 0;
    x.list_mode = 1;
    x.list_kind = 3;
    x.ui->Cam_frame->setGeometry(1, 2, 3, 4);
    x.Focus_camera_lists_place();
    EXPECT_EQ(x.ui->Cam_frame->geometry(), QRect(1, 2, 3, 4));
    x.list_kind = 6;
    x.Focus_camera_lists_place();
    EXPECT_EQ(x.ui->Cam_frame->geometry(), QRect(55 * uw, 18 * uh, 25 * uw, 24 * uh));
    EXPECT_EQ(x.ndi_ctrl_frame->geometry(), QRect(55 * uw, 6 * uh, 25 * uw, 30 * uh));
}

// The record filled as the page opens: a camera typed in (the template and
// vidcore's defaults), a found one (the focused search entry), an existing
// one (the device list's entry), and the camera shown on a channel view.
TEST_F(CamSet, OpeningFillsTheRecord) {
    Widget &x = w();
    x.lang["Camera Info default"] = camera_template();
    const char *rtsp_mode1 = R"({"status":"00000","data":{"url_suffix_mode":1,"url_suffix":":554/main/av",
      "url_suffix_default_list":[":554/sub/av",":554/live/av0"],"rtsp_authorized":1,"rtsp_username":"ru",
      "rtsp_password":"rp"}})";
    const char *onvif = R"({"status":"00000","data":{"auth_mode":2,"username":"ou","password":"op"}})";
    api->set_rows({{"", "", "get_main_ip", "", R"({"status":"00000","data":{"ip":"10.0.0.7"}})"},
                   {"", "", "", "get_rtsp_default_set_info", rtsp_mode1},
                   {"", "", "", "get_onvif_default_set_info", onvif},
                   {"", "", "", "", kOk}});
    // Typed in: page 0 (the template's UDP transport), its port, the
    // defaults in every protocol and the stream addresses rebuilt.
    x.list_mode = 0;
    x.list_kind = 5;
    x.Device_edit_default();
    KbJson &d = x.edit_device;
    EXPECT_EQ(x.list_kind, 0);
    EXPECT_EQ(d["protocol_type"], 1);
    EXPECT_EQ(d["visca_over_ip"]["port"], 1259);
    EXPECT_EQ(d["visca_over_ip"]["ip_addr"], "10.0.0");
    EXPECT_EQ(d["visca_over_ip"]["stream_addr"], "rtsp://10.0.0:554/live/av0");
    EXPECT_EQ(d["sony_visca"]["stream_addr"], "rtsp://10.0.0:554/live/av0");
    EXPECT_EQ(d["pelco_p"]["stream_addr"], "rtsp://10.0.0");
    for (const char *o : {"sony_visca", "visca", "onvif", "pelco_d", "pelco_p", "visca_over_ip"})
        EXPECT_EQ(d[o]["rtsp_username"], "ru") << o;
    EXPECT_EQ(d["onvif"]["password"], "op");
    // Defaults vidcore does not give: the template's login, the fallback
    // suffix.
    api->set_rows({{"", "", "get_main_ip", "", R"({"status":"00000","data":{"ip":"10.0.0.7"}})"},
                   {"", "", "", "", kOk}});
    x.lang["Camera Info default"]["visca_over_ip"]["transport_protocol"] = 0;
    x.Device_edit_default();
    EXPECT_EQ(x.list_kind, 1);
    EXPECT_EQ(d["visca_over_ip"]["port"], 5230);
    EXPECT_EQ(d["visca_over_ip"]["rtsp_username"], "u");
    EXPECT_EQ(d["visca_over_ip"]["stream_addr"], "rtsp://10.0.0:554/sub/av");
    x.lang["Camera Info default"]["visca_over_ip"]["transport_protocol"] = 1;

    // Found: the focused entry of the search results.
    api->set_rows({{"", "", "", "get_rtsp_default_set_info",
                    R"({"status":"00000","data":{"url_suffix_mode":3,"url_suffix":":554/main/av","rtsp_authorized":0,
                       "rtsp_username":"ru","rtsp_password":"rp"}})"},
                   {"", "", "", "", kOk}});
    x.list_mode = 1;
    x.cur_page = page::kDeviceDiscover;
    x.focus_index[page::kDeviceDiscover] = 1;
    x.search_result = KbJson::parse(R"([{"ip_addr":"9.9.9.9"},
      {"index":3,"ip_addr":"10.1.2.3:5961","name":"N1","url":"u","rtsp_port":"8554","mac":"m","model":"x"}])");
    x.list_kind = 6;
    x.Device_edit_default();
    EXPECT_EQ(d["protocol_type"], 7);
    EXPECT_EQ(d["index"], 3);
    EXPECT_EQ(d["ndi"]["name"], "N1");
    EXPECT_EQ(d["ndi"]["visca"], KbJson::parse(R"({"ip_addr":"10.1.2.3","transport_protocol":1,"port":1259,
      "baudrate_id":2,"device_addr":1,"speed_mode":1,"tilt_speed":23,"pan_speed":24})"));
    x.list_kind = 7;
    x.Device_edit_default();
    EXPECT_EQ(d["protocol_type"], 8);
    EXPECT_EQ(d["sony_visca"]["stream_addr"], "rtsp://10.1.2.3:5961:8554/main/av");
    EXPECT_EQ(d["sony_visca"]["rtsp_username"], "ru");
    EXPECT_EQ(d["sony_visca"]["mac"], "m");

    // Existing, from the device list: its focused entry, the VISCA-over-IP
    // and Sony VISCA settings taken from "visca".
    x.list_mode = 2;
    x.device_edit_direct = 0;
    x.cur_page = page::kDeviceManage;
    x.focus_index[page::kDeviceManage] = 0;
    x.device_list = KbJson::parse(R"([{"cam_id":3,"name":"X","protocol_type":8,"visca":{"ip_addr":"5.5.5.5"}},
      {"cam_id":4,"name":"Y"}])");
    x.Device_edit_default();
    EXPECT_EQ(x.list_kind, 7);
    EXPECT_EQ(d["cam_id"], 3);
    EXPECT_EQ(d["sony_visca"]["ip_addr"], "5.5.5.5");
    x.focus_index[page::kDeviceManage] = 1; // lacks its protocol: the template stays
    x.Device_edit_default();
    EXPECT_FALSE(d.contains("cam_id"));
    EXPECT_EQ(d["name"], "Cam");

    // Existing, from a channel view: the shown camera, then vidcore's entry
    // of its number.
    api->set_rows({{"", "", "", "get_device_list",
                    R"({"status":"00000","data":[{"cam_id":2,"name":"Two","protocol_type":1,
                       "visca":{"transport_protocol":0,"ip_addr":"6.6.6.6"}}]})"},
                   {"", "", "", "", kOk}});
    x.ctrl_list_reply = KbJson::parse(R"({"status":"00000","data":{"vo_mode":1,"ctrl_group_dev_id":2,
      "four_channels":[{"device_id":1,"cam_id":9,"protocol_type":3,"name":"A"},
                       {"device_id":2,"cam_id":2,"protocol_type":1,"name":"B","visca":{"transport_protocol":1}}]}})");
    x.device_edit_direct = 1;
    x.list_kind = 3;
    EXPECT_EQ(x.Shown_camera_load(), 0);
    EXPECT_EQ(d["name"], "B");
    EXPECT_EQ(x.list_kind, 0);
    EXPECT_EQ(d["visca_over_ip"]["transport_protocol"], 1);
    x.Device_edit_default();
    EXPECT_EQ(d["name"], "Two");
    EXPECT_EQ(x.list_kind, 1);
    EXPECT_EQ(d["visca_over_ip"]["ip_addr"], "6.6.6.6");
    // One channel: a Sony VISCA camera under "sony_visca"; protocol 0 is
    // no camera; a selection without a name leaves the template.
    x.ctrl_list_reply = KbJson::parse(R"({"data":{"vo_mode":0,"one_channel":{"cam_id":5,"protocol_type":8,"name":"S",
      "visca":{"ip_addr":"7.7.7.7"}}}})");
    EXPECT_EQ(x.Shown_camera_load(), 0);
    EXPECT_EQ(x.list_kind, 7);
    EXPECT_EQ(d["sony_visca"]["ip_addr"], "7.7.7.7");
    x.ctrl_list_reply["data"]["one_channel"]["protocol_type"] = 0;
    EXPECT_EQ(x.Shown_camera_load(), -1);
    x.ctrl_list_reply["data"]["one_channel"].erase("name");
    EXPECT_EQ(x.Shown_camera_load(), 0);
    EXPECT_EQ(d["name"], "Cam");
    x.ctrl_list_reply = nullptr;
    EXPECT_EQ(x.Shown_camera_load(), 0);
    x.lang.erase("Camera Info default");
    x.list_mode = 0;
    x.device_edit_direct = 0;
}

// The number typed on a channel view: digit by digit up to 255.
TEST_F(CamSet, ChannelDigits) {
    Widget &x = w();
    x.num_input = -1;
    x.num_input_digits = 0;
    for (int digit : {2, 5, 5, 1}) {
        x.cur_key = kCodes[digit];
        x.Channel_digit_input();
    }
    EXPECT_EQ(x.num_input, 255);
    EXPECT_EQ(x.num_input_digits, 4);
    x.cur_key = 99; // no digit key
    x.Channel_digit_input();
    EXPECT_EQ(x.num_input_digits, 4);
    x.num_input = -1;
    x.num_input_digits = 0;
}

// The camera settings page of each protocol, typed in, found and existing,
// at its first row and scrolled to its last, and the text-input page open,
// for the contact sheet: the LCD layout from the offscreen program, the
// HDMI one from the 1920 x 1080 one.
TEST_F(CamSet, Shots) {
    const int width = QGuiApplication::primaryScreen()->geometry().width();
    if (width != 800 && width != 1920)
        GTEST_SKIP() << "the shots come from the offscreen and the 1920 x 1080 programs";
    const int layout = width == 800 ? 0 : 1;
    const std::string name = layout ? "hdmi " : "lcd ";
    w().display_mode = layout;
    w().ui_change();
    const char *const protocols[8] = {"VISCA over IP UDP", "VISCA over IP TCP", "ONVIF", "serial VISCA",
                                      "Pelco-D", "Pelco-P", "NDI", "Sony VISCA"};
    // The language file's English texts, a camera with every value.
    w().Language_select(1);
    for (int mode : {0, 1, 2})
        for (int kind = 0; kind < 8; ++kind) {
            // Only ONVIF, NDI and Sony VISCA cameras come from the discovery.
            if (mode == 1 && kind != 2 && kind != 6 && kind != 7)
                continue;
            w().list_mode = mode;
            w().list_kind = kind;
            w().edit_device = info_device();
            w().Language_text_refresh();
            w().cur_page = page::kCameraSet;
            w().focus_index[page::kCameraSet] = 0;
            w().Page_show();
            w().Focus_range_update();
            w().Focus_refresh();
            const char *const how[3] = {"new ", "found ", "existing "};
            const std::string what = name + "camera settings " + how[mode] + protocols[kind];
            ui::shot(&w(), what);
            // Scrolled to the last setting: the rows, their values and
            // arrows moved with the focus.
            if (w().focus_row_max > 6) {
                w().focus_index[page::kCameraSet] = w().focus_row_max - 1;
                w().Focus_refresh();
                ui::shot(&w(), what + ", at its last row");
            }
        }
    w().ui->rtsp_procotol_icon_1->setText(QStringLiteral("admin"));
    open(17);
    type("22");
    ui::shot(&w(), name + "text input");
    ui::fire(w().input_timer);
    w().display_mode = 0;
    w().ui_change();
}

} // namespace
