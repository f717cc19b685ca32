// The keys end to end: the window runs in this program on the root of an
// encoder-decoder box whose real vidcore answers behind the web service
// stand-in, on a display of the product's size; every key is posted to its
// /osd route as vidcore posts it. A tour of every screen by keys alone
// with a shot after each step (an audio change confirmed in the frame, the
// bluetooth service's automatic pairing), restart and reset that are only
// recorded, a recording started and stopped by the record key that ffprobe
// reads with the snapshot key's photo, played on the play screen in the
// play work mode, and the card formatted through the frame. One device for
// the program.
#include "widget.h"

#include "e2e_deck.h"
#include "forwarding_proxy.h"
#include "form.h"
#include "input.h"
#include "shot.h"
#include "worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSlider>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

using e2e::Json;
using td_e2e::wait_gui;

// The OSD states among the requests a proxy handed on.
std::vector<int> osd_states(const std::vector<e2e::ForwardingProxy::Sent> &sent) {
    std::vector<int> states;
    for (const auto &s : sent) {
        const Json body = Json::parse(s.body, nullptr, false);
        if (body.is_object() && body.value("opt", std::string()) == "set_osd_state" && body.contains("data"))
            states.push_back(body["data"].value("osd_state", -1));
    }
    return states;
}

// The form object each screen id shows; null for the video alone.
const char *screen_object(int id) {
    static const std::map<int, const char *> names = {
        {1, "widget_stream"},          {2, "widget_Play"},
        {3, "widget_record"},          {4, "widget_video_list"},
        {6, "Setting_menu_widget"},    {7, "Scheduled_record_widget"},
        {8, "Scheduled_record_set_widget"}, {9, "List_widget"},
        {10, "Setting_hint_frame"},    {12, "Video_setting_widget"},
        {13, "Audio_setting_widget"},  {14, "Storage_setting_widget"},
        {15, "System_setting_widget"}, {16, "Help_widget"},
        {17, "Device_info_widget"},    {18, "System_time_widget"},
        {19, "Time_zone_widget"},      {20, "Resolution_widget"},
        {21, "widget_audio_format"},   {22, "widget_audio_source"},
        {23, "HDCP_widget"},           {24, "QR_info_widget"},
        {25, "Vi_widget"},             {26, "Dashboard_frame"},
        {27, "widget_bt_set"},         {28, "Auto_pair_widget"},
    };
    auto it = names.find(id);
    return it == names.end() ? nullptr : it->second;
}

constexpr char kRemote[] = "00:1A:7D:DA:71:13";

class KeyTour : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The bluetooth service knows one paired remote.
        deck_.up(true, [](const e2e::Device &dev) {
            std::filesystem::create_directories(dev.root() + "/tmp");
            std::ofstream(dev.root() + "/tmp/pairctl.json")
                << Json{{"paired", {{{"Name", "Remote"}, {"address", kRemote}, {"Connected", 0}}}}}.dump();
        });
    }
    static void TearDownTestSuite() { deck_.down(); }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_EQ(deck_.unusable(), "");
    }

    static bool press(int code) { return deck_.press(code); }
    static bool to_row(int row) { return deck_.to_row(row); }
    // The resolution picker lists the rows its table gives the device's
    // input (read from vidcore), more than one of them selectable.
    static void picker_offers(const char *table) {
        Widget &w = *deck_.w;
        const Json in = deck_.dev->api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json();
        const std::string desc = in.contains("data") ? in["data"].value("desc", std::string()) : std::string();
        ASSERT_FALSE(desc.empty()) << in.dump();
        const auto &entry = w.lang["Resolution choose"][table];
        ASSERT_TRUE(entry.contains(desc)) << table << " has no rows for the input " << desc;
        const auto &rows = entry[desc];
        ASSERT_GT(rows.size(), 1u) << desc;
        EXPECT_EQ(w.res_row_max, int(rows.size()) - 1);
        QTableWidget *list = w.ui->Resolution_list;
        ASSERT_EQ(list->rowCount(), int(rows.size())) << desc;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(list->item(int(i), 0)->text().toStdString(), rows[i].get<std::string>()) << desc << " row " << i;
    }
    // The row of the picker's table for the device's input that shows
    // `text`; -1 for none.
    static int picker_row(const char *table, const std::string &text) {
        const Json in = deck_.dev->api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json();
        const std::string desc = in.contains("data") ? in["data"].value("desc", std::string()) : std::string();
        const Json rows = deck_.w->lang["Resolution choose"][table].value(desc, Json::array());
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == text)
                return int(i);
        return -1;
    }
    // The visible texts of the window that only the English section of the
    // language file holds: what a Chinese screen must not show.
    static std::vector<std::string> english_only_texts() {
        const Json doc = Json::parse(file("/mnt/apps/config/language/language-touchdeck.json"), nullptr, false);
        std::set<std::string> en, zh;
        std::function<void(const Json &, std::set<std::string> &)> texts = [&](const Json &v, std::set<std::string> &out) {
            if (v.is_string())
                out.insert(v.get<std::string>());
            else if (v.is_structured())
                for (const Json &e : v)
                    texts(e, out);
        };
        texts(doc["English"], en);
        texts(doc["Chinese"], zh);
        std::vector<std::string> found;
        Widget &w = *deck_.w;
        auto check = [&](const QObject *o, const QString &t) {
            const std::string s = t.toStdString();
            if (!s.empty() && en.count(s) && !zh.count(s))
                found.push_back(o->objectName().toStdString() + ": " + s);
        };
        for (QWidget *c : w.findChildren<QWidget *>()) {
            if (!c->isVisibleTo(&w))
                continue;
            if (auto *l = qobject_cast<QLabel *>(c))
                check(l, l->text());
            else if (auto *b = qobject_cast<QAbstractButton *>(c))
                check(b, b->text());
            else if (auto *t = qobject_cast<QTableWidget *>(c))
                for (int r = 0; r < t->rowCount(); ++r)
                    for (int k = 0; k < t->columnCount(); ++k)
                        if (t->item(r, k))
                            check(t, t->item(r, k)->text());
        }
        return found;
    }
    static int device_language() {
        const Json r = deck_.dev->api("/system?option=getinfo", R"({"group":"sys_language","opt":"get_sys_language_info"})").json();
        return r.contains("data") ? r["data"].value("language_id", -1) : -1;
    }
    static std::string device_zone() {
        const Json r = deck_.dev->api("/system?option=getinfo", R"({"group":"systime","opt":"get_systime_info"})").json();
        return r.contains("data") ? r["data"].value("time_zone_id", std::string()) : std::string();
    }
    // The zone's row in the list, -1 for none.
    static int zone_row(const std::string &zone) {
        const auto &zones = deck_.w->lang["System setting"]["Time zone value"];
        for (size_t i = 0; i < zones.size(); ++i)
            if (zones[i] == zone)
                return int(i);
        return -1;
    }
    // The row the time zone list shows selected (the focus and the current cell agree).
    static int zone_row_shown() {
        Widget &w = *deck_.w;
        EXPECT_EQ(w.ui->Time_zone_list->currentRow(), w.focus_row[19]);
        return w.focus_row[19];
    }
    // The main encoder channel as vidcore keeps it.
    static Json main_venc() {
        const Json all = deck_.dev->api("/video?option=getinfo", R"({"group":"all"})").json();
        if (all.contains("all") && all["all"].contains("venc"))
            for (const Json &ch : all["all"]["venc"])
                if (ch.value("venc_chnid", -1) == 0)
                    return ch;
        return Json();
    }
    static void tick() { ASSERT_TRUE(deck_.tick()); }
    // The screen's form object is on the display (the video alone: none).
    static bool shown(int screen) {
        const char *name = screen_object(screen);
        if (!name)
            return true;
        QWidget *o = deck_.w->findChild<QWidget *>(QString::fromLatin1(name));
        return o && o->isVisible();
    }

    struct Step {
        const char *caption;
        int row;               // the row the direction keys reach first; -1 none
        std::vector<int> keys; // then these keys
        int screen;            // the screen shown after them
        std::function<void()> check = nullptr;
    };
    // Each step's keys, the screen they lead to with its OSD state as
    // vidcore received it, the step's own check and a shot.
    static void tour(const std::vector<Step> &steps, int limit_ms = 15000);

    void EveryScreenByKeysAndBack();
    void RestartAndResetOnlyAfterTheRightButton();
    void TheRecordKeyStartsAndStopsARealRecording();
    static std::string file(const std::string &device_path) { return deck_.file(device_path); }

    static td_e2e::LiveDeck deck_;
};

td_e2e::LiveDeck KeyTour::deck_;

void KeyTour::tour(const std::vector<Step> &steps, int limit_ms) {
    Widget &w = *deck_.w;
    // The window's requests pass a recorder on their way to the device: the
    // OSD state of each step as vidcore received it.
    e2e::ForwardingProxy osd(deck_.dev->http_port());
    ASSERT_GT(osd.port, 0);
    // The window talks to the device directly again however the steps end.
    struct Direct {
        Widget &w;
        const QString port;
        ~Direct() { w.http_port_text = port; }
    } direct{w, w.http_port_text};
    w.http_port_text = QString::number(osd.port);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.caption);
        if (s.row >= 0) {
            ASSERT_TRUE(to_row(s.row)) << "on " << w.cur_screen << " at row " << w.focus_row[w.cur_screen];
        }
        osd.take();
        const int from = w.cur_screen;
        for (int code : s.keys)
            ASSERT_TRUE(press(code)) << code;
        ASSERT_TRUE(wait_gui([&] { return w.cur_screen == s.screen && w.busy_state == 0; }, limit_ms))
            << w.cur_screen << " busy " << w.busy_state;
        EXPECT_TRUE(shown(s.screen)) << screen_object(s.screen);
        // 0 for the record view and the video alone, none for the
        // bluetooth screens and the play screen, 1 for every other screen
        // a step opens.
        const std::vector<int> sent = osd_states(osd.take());
        if (s.screen == 2 || s.screen == 27 || s.screen == 28) {
            EXPECT_TRUE(sent.empty());
        } else if (s.screen != from) {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), s.screen == 0 || s.screen == 3 ? 0 : 1);
        }
        if (s.check)
            s.check();
        // The info panel's slide ends before the shot.
        wait_gui([&] { return !w.panel_anim || w.panel_anim->state() != QAbstractAnimation::Running; }, 5000);
        ui::shot(&w, s.caption);
    }
}

void KeyTour::EveryScreenByKeysAndBack() {
    Widget &w = *deck_.w;
    ASSERT_EQ(w.cur_screen, 3);
    // The first refresh reads the device: no recording task runs, and on
    // first use the help comes up, which back closes for good.
    tick();
    if (w.cur_screen == 16) {
        ui::shot(&w, "first use: the help");
        ASSERT_TRUE(press(158));
        EXPECT_EQ(w.cur_screen, 3);
        EXPECT_NE(w.get_first_use(), 0);
        tick();
    }
    ui::shot(&w, "home: the record view");

    auto codec = [] {
        const Json a = deck_.dev->api("/audio?option=getinfo", R"({"group":"all"})").json();
        return a["all"]["codec"].value("selected_id", -1);
    };
    // The format list offers the one format the device records, AAC: the
    // device records G.711A first (as the web page may set it), so that
    // choosing AAC is a change.
    const Json g711 = {{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 1}}}}}};
    ASSERT_EQ(deck_.dev->api("/audio?option=setinfo", g711.dump()).json().value("status", ""), "00000");
    // A new codec rebuilds the media core, and meanwhile vidcore refuses
    // settings ("mpp restart..."): the tour starts once it takes them again,
    // as a person starts once the device is up.
    const Json same_venc = {{"group", "venc"}, {"venc", Json::array({main_venc()})}};
    ASSERT_TRUE(wait_gui(
        [&] {
            return deck_.dev->api("/video?option=setinfo", same_venc.dump()).json().value("status", "") == "00000";
        },
        30000));
    const int codec_before = codec();
    ASSERT_EQ(codec_before, 1) << deck_.dev->api("/audio?option=getinfo", R"({"group":"all"})").body;
    auto pair_requests = [] {
        size_t n = 0;
        std::istringstream in(file("/tmp/pairctl.log"));
        for (std::string l; std::getline(in, l);)
            n += l.rfind("auto_pair_open", 0) == 0;
        return n;
    };
    const size_t pairs_before = pair_requests();
    // The factory zone is one of the list's.
    const std::string zone_before = device_zone();
    ASSERT_GE(zone_row(zone_before), 0) << zone_before;
    const Json venc_before = main_venc();
    ASSERT_TRUE(venc_before.is_object());
    ASSERT_GE(picker_row("Recode", "1280x720"), 0);
    std::vector<Step> steps = {
        {"menu opens the settings menu", -1, {580}, 6},
        {"select on row 0: video settings", 0, {353}, 12},
        {"right on its row 0: the recording resolutions", 0, {106}, 20, [&] { picker_offers("Recode"); }},
        {"select on the 1280x720 row: the main stream records 1280x720", picker_row("Recode", "1280x720"), {353}, 12,
         [&] {
             const Json ch = main_venc();
             EXPECT_EQ(ch.value("width", 0), 1280) << ch.dump();
             EXPECT_EQ(ch.value("height", 0), 720) << ch.dump();
             // The rest of the tour records at the size it had.
             const Json put = {{"group", "venc"}, {"venc", Json::array({venc_before})}};
             EXPECT_EQ(deck_.dev->api("/video?option=setinfo", put.dump()).json().value("status", ""), "00000");
         }},
        {"back to the menu", -1, {158}, 6},
        {"select on row 1: storage settings", 1, {353}, 14},
        {"back", -1, {158}, 6},
        {"select on row 2: audio settings", 2, {353}, 13},
        {"right on row 0: the audio formats", 0, {106}, 21},
        {"down stays on the one format shown", -1, {108}, 21, [&] { EXPECT_EQ(w.focus_row[21], 0); }},
        {"select on AAC: the change asked", 0, {353}, 10,
         [&] {
             EXPECT_EQ(w.hint_reason, 20);
             EXPECT_EQ(codec(), codec_before) << "not before the right button";
         }},
        {"select on the right button: the change applied", -1, {353}, 10,
         [&] {
             EXPECT_EQ(codec(), 0);
             EXPECT_EQ(w.hint_buttons, 2);
         }},
        {"back to the formats", -1, {158}, 21},
        {"back to the audio settings", -1, {158}, 13},
        {"right on row 1: the audio sources", 1, {106}, 22,
         [&] {
             // The model's inputs as vidcore's hardware description names
             // them, in its order.
             ASSERT_EQ(w.ui->audio_source_list->rowCount(), 3);
             const QStringList want = {"HDMI", "Line in", "USB"};
             for (int r = 0; r < 3; ++r) {
                 ASSERT_NE(w.ui->audio_source_list->item(r, 0), nullptr) << r;
                 EXPECT_EQ(w.ui->audio_source_list->item(r, 0)->text(), want[r]) << r;
             }
             EXPECT_GT(w.ui->widget_audio_source->height(), w.ui->audio_format_list->height());
         }},
        {"back", -1, {158}, 13},
        {"back to the menu", -1, {158}, 6},
        {"select on row 3: video input", 3, {353}, 25},
        {"back", -1, {158}, 6},
        {"select on row 4: scheduled recordings", 4, {353}, 7},
        {"select on its add row: the schedule editor", 0, {353}, 8},
        {"back to the list", -1, {158}, 7},
        {"back", -1, {158}, 6},
        {"select on row 5: recorded files", 5, {353}, 4},
        {"back to the menu it came from", -1, {158}, 6},
        {"select on row 6: system settings", 6, {353}, 15},
        {"right on row 0: the output formats", 0, {106}, 20, [&] { picker_offers("Output"); }},
        {"back to the system settings", -1, {158}, 15},
        {"right on row 5: the date and time", 5, {106}, 18},
        {"back", -1, {158}, 15},
        {"right on row 6: the time zones, on the device's own", 6, {106}, 19,
         [&] { EXPECT_EQ(zone_row_shown(), zone_row(device_zone())) << device_zone(); }},
        {"select on Tokyo: the zone sent", zone_row("Asia/Tokyo"), {353}, 15,
         [&] {
             EXPECT_EQ(device_zone(), "Asia/Tokyo");
             EXPECT_EQ(w.ui->System_set_icon_6->text(), w.text("System setting", "Time zone Text", zone_row("Asia/Tokyo")));
         }},
        {"right on row 6: the list opens on Tokyo", 6, {106}, 19,
         [&] { EXPECT_EQ(zone_row_shown(), zone_row("Asia/Tokyo")); }},
        {"select on the factory zone again", zone_row(zone_before), {353}, 15,
         [&] {
             EXPECT_EQ(device_zone(), zone_before);
             EXPECT_EQ(w.ui->System_set_icon_6->text(), w.text("System setting", "Time zone Text", zone_row(zone_before)));
         }},
    };
    tour(steps);
    // The language changed on its own row: the device keeps Chinese and the
    // screens show it at once, the bluetooth screen's hint lines too.
    const int english = device_language();
    ASSERT_EQ(english, 1);
    tour({{"left on row 2: Chinese", 2, {105}, 15, [&] {
               EXPECT_EQ(device_language(), 0);
               EXPECT_EQ(english_only_texts(), std::vector<std::string>());
           }}});
    // Row 9, the bluetooth devices, shows where the device's hardware
    // answer names a bluetooth remote among its functions, as vidcore's
    // does for this model; row 8, the fan, it does not name: down from row
    // 6 passes the hidden rows 7 and 8 to row 9.
    EXPECT_EQ(w.remote_switch, 1) << w.get_hardware_version().dump();
    ASSERT_TRUE(to_row(6));
    ASSERT_TRUE(press(108));
    EXPECT_EQ(w.focus_row[15], 9) << w.get_hardware_version().dump();
    EXPECT_TRUE(w.ui->System_set_frame_9->isVisible());
    tour({
        {"select on row 9: bluetooth devices", -1, {353}, 27,
         [&] {
             EXPECT_EQ(w.ui->bt_pair_list->item(0, 3)->text(), kRemote);
             EXPECT_EQ(english_only_texts(), std::vector<std::string>());
         }},
        {"select on the paired remote connects it", 1, {353}, 27,
         [&] {
             EXPECT_TRUE(e2e::poll_until(
                 [&] { return file("/tmp/pairctl.log").find(std::string("connect {\"addr\":\"") + kRemote) != std::string::npos; },
                 10000, 20))
                 << file("/tmp/pairctl.log");
         }},
        {"select on its row 0: automatic pairing", 0, {353}, 28,
         [&] { EXPECT_EQ(pair_requests(), pairs_before + 1) << file("/tmp/pairctl.log"); }},
        {"back leaves the pairing and the bluetooth list", -1, {158}, 15},
        {"right on row 2: English again", 2, {106}, 15, [&] { EXPECT_EQ(device_language(), english); }},
    });
    steps = {
        {"select on row 10: device information", 10, {353}, 17,
         [&] { EXPECT_EQ(w.ui->info_4->text(), QStringLiteral("Encoder-decoder 33")); }},
        {"back", -1, {158}, 15},
        {"select on row 11: restart asked", 11, {353}, 10},
        {"back leaves the frame unconfirmed", -1, {158}, 15},
        {"back", -1, {158}, 6},
        {"select on row 7: QR information", 7, {353}, 24},
        {"back", -1, {158}, 6},
        {"select on row 8: help", 8, {353}, 16},
        {"back", -1, {158}, 6},
        {"back home", -1, {158}, 3},
        {"home opens the list", -1, {172}, 9},
        {"select on row 1: streams", 1, {353}, 1},
        {"back", -1, {158}, 9},
        {"select on row 0: recorded files", 0, {353}, 4},
        {"back to the list", -1, {158}, 9},
        {"back home", -1, {158}, 3},
        {"files opens the recorded files", -1, {593}, 4},
        {"back where it came from", -1, {158}, 3},
        {"menu held opens HDCP", -1, {780}, 23},
        {"back", -1, {158}, 3},
        {"back on the record view: video only", -1, {158}, 0},
        {"back again: the record view", -1, {158}, 3},
        {"select with no recording task: the info panel", -1, {353}, 26,
         [&] { EXPECT_EQ(w.ui->check_info_name_0->text(), QStringLiteral("H264")); }},
        {"back slides it out", -1, {158}, 3},
    };
    tour(steps);
    // Nothing of it reached the command runner.
    EXPECT_EQ(file("/tmp/commands.log").find("reboot"), std::string::npos);
}

void KeyTour::RestartAndResetOnlyAfterTheRightButton() {
    Widget &w = *deck_.w;
    // A restart is one line of the command runner, a reset two (the reset,
    // then the restart).
    auto lines = [] {
        int n = 0;
        std::istringstream in(file("/tmp/commands.log"));
        for (std::string l; std::getline(in, l);)
            n += l.find("reboot") != std::string::npos || l.find("factory_reset") != std::string::npos;
        return n;
    };
    const int before = lines();
    tour({{"menu", -1, {580}, 6}, {"system settings", 6, {353}, 15}});
    for (int row : {11, 12}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(to_row(row));
        ASSERT_TRUE(press(353));
        ASSERT_EQ(w.cur_screen, 10);
        // Left moves to the left button, which leaves: nothing is sent.
        ASSERT_TRUE(press(105));
        EXPECT_EQ(w.hint_focus, 0);
        ASSERT_TRUE(press(353));
        EXPECT_EQ(w.cur_screen, 15);
        EXPECT_EQ(lines(), before + (row == 12 ? 1 : 0));
        ASSERT_TRUE(press(353));
        ASSERT_EQ(w.cur_screen, 10);
        EXPECT_EQ(w.hint_focus, 1);
        ASSERT_TRUE(press(353));
        EXPECT_EQ(w.busy_state, 3);
        ui::shot(&w, row == 11 ? "restart confirmed" : "reset confirmed");
        EXPECT_TRUE(e2e::poll_until([&] { return lines() == before + (row == 11 ? 1 : 3); }, 10000, 20))
            << file("/tmp/commands.log");
        // The device does not go down here: the overlay is lifted as the
        // restart would lift it.
        w.busy_state = 0;
        w.ui->wait_state->hide();
        ASSERT_TRUE(press(158));
        ASSERT_EQ(w.cur_screen, 15);
    }
    tour({{"back to the menu", -1, {158}, 6}, {"back home", -1, {158}, 3}});
    EXPECT_TRUE(deck_.dev->running());
}

void KeyTour::TheRecordKeyStartsAndStopsARealRecording() {
    if (!deck_.mounts) {
        printf("the recording part skips: no real mounts here\n");
        return;
    }
    Widget &w = *deck_.w;
    ASSERT_TRUE(deck_.insert_card()) << w.task_list.dump();
    // The refresh of the record view reads the card as the present storage.
    tick();
    ASSERT_EQ(w.present_storage, 0);
    ASSERT_EQ(w.cur_screen, 3);
    auto record_key_until = [](int state) { return deck_.record_key_until(state); };
    ASSERT_TRUE(record_key_until(1)) << w.ui->Hint_label->text().toStdString() << deck_.dev->log_tail(3000);
    ui::shot(&w, "recording");
    // The snapshot key takes a photo of the recording.
    ASSERT_EQ(w.photo_button_pending, 0);
    ASSERT_TRUE(press(400));
    EXPECT_TRUE(wait_gui([&] { return w.photo_button_pending == 1; }, 10000)) << w.ui->Hint_label->text().toStdString();
    ASSERT_TRUE(wait_gui(
        [&] {
            // The recording clock's own timer.
            ui::fire(w.change_timer);
            QCoreApplication::processEvents();
            return w.clock_text >= QString("00:00:04");
        },
        30000));
    ASSERT_TRUE(record_key_until(0)) << deck_.dev->log_tail(3000);
    ui::shot(&w, "stopped");
    // The card's first page of recordings as vidcore lists it.
    auto files = [] {
        const Json page =
            deck_.dev
                ->api("/record?option=getinfo",
                      Json{{"group", "record"},
                           {"opt", "get_task_savefiles_page"},
                           {"data", {{"index", "sdcard_0"}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}}}}
                          .dump())
                .json();
        return page.contains("data") && page["data"].contains("storage_files") ? page : Json();
    };
    Json page;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            page = files();
            return page.is_object() && !page["data"]["storage_files"].empty();
        },
        20000, 20))
        << page.dump();
    const std::string url = page["data"]["storage_files"][0].value("file_url", std::string());
    ASSERT_EQ(url.rfind("files/", 0), 0u) << page.dump();
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", deck_.dev->root() + "/mnt/" + url.substr(6)},
                               &out),
              0)
        << out;
    EXPECT_GT(std::stod(out), 2.0);
    const Json photos = w.get_photo_files(page["data"]["storage_files"][0]);
    EXPECT_EQ(photos["data"].size(), 1u) << photos.dump();

    // The recording played: select on the file list changes the device to
    // its play work mode and the play screen comes up; back closes the
    // player and the list's back returns the device to recording.
    auto workmode = [] {
        return deck_.dev->api("/system?option=getinfo", R"({"group":"workmode","opt":"get_workmode_id"})")
            .json()
            .value("workmode_id", -1);
    };
    tour({{"files opens the recording's list", -1, {593}, 4,
           [&] { EXPECT_GE(w.ui->video_list->rowCount(), 1); }},
          {"select on the file: the play work mode and the play screen", -1, {353}, 2,
           [&] { EXPECT_EQ(workmode(), 1); }}},
         120000);
    // The refresh reads the work mode the keys of the play screen go by.
    tick();
    ASSERT_EQ(w.work_mode, 1);
    ASSERT_EQ(w.cur_screen, 2);
    tour({{"right seeks forward, to the end of the short file", -1, {106}, 2,
           [&] {
               EXPECT_TRUE(wait_gui([&] { return w.seek_busy == 0; }, 30000));
               EXPECT_EQ(w.play_pos, w.play_duration);
               EXPECT_EQ(w.ui->progress_bar->value(), int(w.play_duration));
           }},
          {"back closes the player: the file list", -1, {158}, 4},
          {"select plays the file again", -1, {353}, 2},
          {"back", -1, {158}, 4},
          {"back on the list: the recording work mode and the record view", -1, {158}, 3,
           [&] { EXPECT_EQ(workmode(), 0); }}},
         120000);
    tick();
    ASSERT_EQ(w.work_mode, 0);
    ASSERT_EQ(w.cur_screen, 3);

    // Formatting through the frame's left button (FAT32) leaves the card
    // empty and mounted, and the keys act again after the worker's reply.
    tour({{"menu", -1, {580}, 6},
          {"storage settings on the card", 1, {353}, 14, [&] { EXPECT_EQ(w.format_storage, 0); }},
          {"right on row 2: formatting asked", 2, {106}, 10, [&] { EXPECT_EQ(w.hint_reason, 6); }},
          {"left: the FAT32 button", -1, {105}, 10, [&] { EXPECT_EQ(w.hint_focus, 0); }},
          {"select formats the card", -1, {353}, 14,
           [&] {
               EXPECT_TRUE(deck_.card_mounted());
               const Json left = files();
               EXPECT_TRUE(left.is_object() && left["data"]["storage_files"].empty()) << left.dump();
           }},
          {"back to the menu", -1, {158}, 6},
          {"back home", -1, {158}, 3}},
         120000);
}

// One device for all of them: each part leaves the window on the record view.
TEST_F(KeyTour, TheKeysDriveTheRealDevice) {
    {
        SCOPED_TRACE("EveryScreenByKeysAndBack");
        EveryScreenByKeysAndBack();
    }
    {
        SCOPED_TRACE("RestartAndResetOnlyAfterTheRightButton");
        RestartAndResetOnlyAfterTheRightButton();
    }
    {
        SCOPED_TRACE("TheRecordKeyStartsAndStopsARealRecording");
        TheRecordKeyStartsAndStopsARealRecording();
    }
}

} // namespace
