// The filled screens on a 1920x1080 display: one device's replies
// (data_tables/fill_device.json) shown on every screen the refreshes fill,
// a shot of each, and the QR screen's codes read back from the grab: the
// hotspot's join text gives back a name holding ';', ',' and '"' and a
// pass phrase holding ':' and a backslash, and no web link carries a
// password.
#include "widget.h"

#include "data_deck.h"
#include "form.h"
#include "hostroot.h"
#include "kit.h"
#include "shot.h"
#include "text_fit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTemporaryDir>

#include <functional>

#include <map>
#include <string>
#include <vector>

namespace {

using td_data::Json;

// The text of a QR code painted white on nothing: drawn on black with a
// quiet zone and inverted for the reader.
std::string read_code(QWidget *qr) {
    QImage img(qr->width() + 48, qr->height() + 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    qr->render(&img, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
    img.invertPixels();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    return img.save(path) ? ui::read_qr(path.toStdString()) : std::string();
}

// The fields of a Wi-Fi join text ("WIFI:S:...;T:...;P:...;;"), each
// value with its backslash escapes undone; empty for another text.
std::map<char, std::string> join_fields(const std::string &text) {
    std::map<char, std::string> fields;
    if (text.rfind("WIFI:", 0) != 0)
        return fields;
    std::string value;
    char key = 0;
    bool in_value = false;
    for (size_t i = 5; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_value) {
            if (c == ';')
                break; // the closing ";;"
            key = c;
            in_value = true;
            ++i; // the ':' after the key
            continue;
        }
        if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (c == ';') {
            fields[key] = value;
            value.clear();
            in_value = false;
        } else {
            value += c;
        }
    }
    return fields;
}

class FillScreens : public td_data::DataTest {
  protected:
    void SetUp() override {
        td_data::DataTest::SetUp();
        if (IsSkipped())
            return;
        deck().use(td_data::rows_of(td_data::table("fill_device.json").at(0).at("rows")));
        w().audio_sources = Json::array({0, 1, 2});
    }
    // Opens a screen as the keys will and shoots the window.
    void open(int screen, const std::string &caption) {
        w().cur_screen = screen;
        try {
            w().Screen_switch();
        } catch (const std::exception &e) {
            ADD_FAILURE() << caption << ": " << e.what();
        }
        EXPECT_FALSE(ui::shot(&w(), caption).empty()) << caption;
    }
};

TEST_F(FillScreens, EveryFilledScreenShowsTheDevice) {
    Ui_Widget *ui = w().ui;
    open(26, "dashboard");
    // The panel slides in; the shot wants it in place.
    w().panel_anim->stop();
    ui->Dashboard_frame->move(0, 0);
    ui::shot(&w(), "dashboard in place");
    EXPECT_EQ(ui->check_info_name_0->text(), "H.265");
    EXPECT_EQ(ui->check_info_name_2->text(), "2160->1080p60");
    EXPECT_EQ(ui->check_info_name_4->text(), "1");
    EXPECT_EQ(ui->check_info_name_5->text(), "1,024/30,436MB");
    w().Hide_all_screens();
    ui->Dashboard_frame->move(-w().width(), 0);
    w().panel_open = false;

    open(25, "video input");
    EXPECT_EQ(ui->Vi_icon_0->text(), "2160->1080p60");
    w().video_task_storage = 0; // the settings menu picks the first task's storage
    open(12, "video settings");
    EXPECT_EQ(ui->Video_set_icon_0->text(), "1920x1080");
    EXPECT_FALSE(ui->Video_set_icon_7->text().isEmpty());
    open(13, "audio settings");
    EXPECT_EQ(ui->Audio_set_icon_4->text(), "80");
    EXPECT_EQ(ui->Audio_set_icon_5->text(), "60");
    open(21, "audio format list");
    open(22, "audio source list");
    EXPECT_EQ(w().focus_row[22], 0);
    open(14, "storage settings");
    EXPECT_FALSE(ui->Storage_set_frame_3->isHidden());
    open(15, "system settings");
    EXPECT_EQ(ui->System_set_icon_3->text(), "2024-3-5 07:09:04");
    EXPECT_FALSE(ui->System_set_frame_8->isHidden());
    EXPECT_FALSE(ui->System_set_frame_9->isHidden());
    EXPECT_TRUE(ui->System_set_frame_7->isHidden()); // Tokyo keeps no daylight saving
    open(18, "system time");
    EXPECT_EQ(ui->year->text(), "2024");
    open(19, "time zone list");
    EXPECT_EQ(w().focus_row[19], 20);
    open(27, "bluetooth");
    EXPECT_EQ(ui->bt_pair_list->rowCount(), 2);
}

// Every question and message of the confirm frame as the device shows it:
// over the screen that raises it, with the texts its raiser writes, in
// both languages. The frame's own background hides the rows under it.
TEST_F(FillScreens, EveryQuestionOverTheScreenThatAsksIt) {
    Ui_Widget *ui = w().ui;
    const TdJson saved = w().lang;
    const Json doc = Json::parse(e2e::slurp(fs_path("/mnt/apps/config/language/language-touchdeck.json")));
    using Text = std::function<QString(Widget &)>;
    auto t = [](const char *group, const char *key, int index = -1) {
        return [=](Widget &x) { return x.text(group, key, index); };
    };
    auto status = [](const char *code) { return [=](Widget &x) { return x.text("status code list", code); }; };
    struct Question {
        int reason, screen;
        Text message; // null: the frame writes its own
        const char *caption;
    };
    const Question questions[] = {
        {1, 7, nullptr, "delete a scheduled task"},
        {2, 8, status("210001"), "a new task refused"},
        {3, 8, status("210004"), "a changed task refused"},
        {5, 14, t("Storage", "Eject sdcard"), "eject the card"},
        {5, 14, t("Storage", "Eject nas"), "disconnect the NAS"},
        {6, 14, t("Storage", "Format Fat32"), "format"},
        {7, 14, t("Storage setting", "Speed disk test hint", 0), "speed test"},
        {8, 15, t("System setting", "loopout hint"), "loop-out"},
        {10, 15, t("Restore", "Restart"), "restart"},
        {10, 15, t("Restore", "Restore_status"), "restarting"},
        {11, 15, t("Restore", "Restore_sure"), "factory reset"},
        {12, 14, status("100017"), "a storage busy recording"},
        {13, 12, status("110009"), "record settings refused"},
        {14, 25, t("System setting", "CVBS hint connect"), "CVBS on"},
        {14, 25, t("System setting", "CVBS hint disconnect"), "CVBS off"},
        {15, 15, t("Restore", "Upgrade"), "upgrade from the card"},
        {17, 15, t("Restore", "Upgrade_"), "no package"},
        {17, 15, t("Storage", "No disk detected_"), "no package, no disk"},
        {19, 12, [](Widget &x) { return x.text("Video setting", "Recode code sure") + "H.265"; }, "codec"},
        {19, 12, t("Video setting", "Recode codeing"), "codec changed"},
        {20, 21, [](Widget &x) { return x.text("Audio setting", "Audio format change") + x.text("Audio setting", "Audio Format", 0); },
         "audio format"},
        {21, 22, [](Widget &x) { return x.text("Audio setting", "Audio source change") + x.text("Audio setting", "Audio source", 1); },
         "audio source"},
        {22, 14, [](Widget &x) { return x.text("Storage", "storage format", 3) + x.text("Storage", "not support hint"); },
         "a file system not supported"},
        {22, 14, t("Storage", "NTFS hint"), "NTFS"},
        {23, 15,
         [](Widget &x) { return x.text("System setting", "vo change hint") + "20" + x.text("System setting", "vo change hint1"); },
         "keep the output format"},
        {24, 4, t("Other", "Hint Del"), "delete a recording"},
        {26, 14, [](Widget &x) { return QStringLiteral("12.34MB/s") + x.text("Storage", "storage_speed_hint", 1); }, "speed result"},
        {27, 27, nullptr, "pairing refused"},
        {28, 27, nullptr, "remove a paired device"},
        {29, 14, nullptr, "speed test failed"},
    };
    for (const char *language : {"English", "Chinese"}) {
        w().lang = doc[language];
        w().Language_text_refresh();
        for (const Question &q : questions) {
            const std::string caption = std::string(language) + ": " + q.caption;
            SCOPED_TRACE(caption);
            w().Hide_all_screens();
            w().cur_screen = q.screen;
            try {
                w().Screen_switch();
            } catch (const std::exception &) {
                // A screen whose fill the table's replies do not carry shows
                // as it was built.
            }
            w().hint_reason = q.reason;
            if (q.message)
                ui->Setting_hint->setText(q.message(w()));
            w().Setting_hint_show();
            ASSERT_EQ(w().cur_screen, 10);
            ASSERT_TRUE(ui->Setting_hint_frame->isVisibleTo(&w()));
            EXPECT_FALSE(ui::shot(&w(), caption.c_str()).empty());
        }
        // Every refusal vidcore may answer a change with, as the frame
        // shows it over the video settings.
        for (const auto &[code, text] : doc[language]["status code list"].items()) {
            SCOPED_TRACE(std::string(language) + " " + code);
            w().hint_reason = 13;
            ui->Setting_hint->setText(QString::fromStdString(text.get<std::string>()));
            w().Setting_hint_show();
            for (const ui::TextFault &f : ui::text_faults(ui->Setting_hint_frame))
                ADD_FAILURE() << ui::describe(f);
        }
    }
    w().lang = saved;
    w().Language_text_refresh();
    w().Hide_all_screens();
}

TEST_F(FillScreens, TheQrCodesJoinTheHotspotAndOpenThePagesWithoutAPassword) {
    Ui_Widget *ui = w().ui;
    open(24, "QR codes with the hotspot on and an address");
    ASSERT_FALSE(ui->AP_widget->isHidden());
    ASSERT_FALSE(ui->Wifi_widget->isHidden());

    const std::string join = read_code(ui->QR_AP_widget);
    EXPECT_EQ(join, "WIFI:S:Deck\\;AP\\,\\\"1\\\";T:WPA;P:pa\\:ss\\\\word;H:false;;");
    const std::map<char, std::string> fields = join_fields(join);
    ASSERT_EQ(fields.count('S'), 1u) << join;
    EXPECT_EQ(fields.at('S'), "Deck;AP,\"1\"");
    EXPECT_EQ(fields.at('T'), "WPA");
    EXPECT_EQ(fields.at('P'), "pa:ss\\word");

    const std::string hotspot = read_code(ui->QR_AP_widget_2);
    const std::string network = read_code(ui->QR_Wifi_widget);
    EXPECT_EQ(hotspot, "http://170.128.88.1/?user=ad%20min");
    EXPECT_EQ(network, "http://192.168.1.20:" + w().http_port_text.toStdString() + "/?user=ad%20min");
    for (const std::string &link : {hotspot, network}) {
        EXPECT_EQ(link.find("psw"), std::string::npos) << link;
        EXPECT_EQ(link.find("secret"), std::string::npos) << link;
    }
}

} // namespace
