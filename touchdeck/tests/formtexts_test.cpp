// The form's formatters: the eight date and time layouts, durations, the
// storage names and the path test.
#include "form.h"
#include "formtexts.h"
#include "td_json.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>

#include <set>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

Json at(int year, int month, int day, int hour, int minute, int second = -1) {
    Json t = {{"year", year}, {"month", month}, {"day", day}, {"hour", hour}, {"minute", minute}};
    if (second >= 0)
        t["second"] = second;
    return t;
}

TEST(TimeTextFormat, Layouts) {
    struct Case {
        int format;
        Json time;
        const char *want;
    };
    const Json march = at(2024, 3, 5, 7, 8, 9);
    const Case cases[] = {
        {0, march, "3/5/24 07:08:09"},
        {1, march, "24/3/5 07:08:09"},
        {2, march, "07:08:09"},
        {3, march, "2024-3-5 07:08:09"},
        {4, march, "3/5/24 07:08"},
        {5, march, "24/3/5 07:08"},
        {6, march, "07:08"},
        {7, march, "2024-3-5 07:08"},
        {8, march, ""},
        {-1, march, ""},
        {1, at(2005, 12, 31, 23, 59, 0), "5/12/31 23:59:00"},  // the year modulo 2000
        {0, at(1970, 1, 1, 0, 0, 0), "1/1/1970 00:00:00"},
        {2, at(2024, 3, 5, 7, 8), "07:08:00"},                 // no "second": 0
        {3, Json{{"year", 2024}, {"month", 3}}, ""},           // missing fields: no text
        {3, Json::array(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Time_text_format(c.format, c.time).toStdString(), c.want) << c.format << " " << c.time.dump();
}

TEST(DurationTextFormat, HoursMinutesSeconds) {
    const std::pair<uint64_t, const char *> cases[] = {
        {3725, "01:02:05"}, {0, "00:00:00"}, {59, "00:00:59"}, {3600, "01:00:00"},
        {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (auto [s, want] : cases)
        EXPECT_EQ(Duration_text_format(s), want) << s;
}

TEST(PresentStorageName, ById) {
    const std::pair<int, const char *> cases[] = {
        {0, "sdcard_0"}, {1, "usb1_0"}, {2, "sdcard_0"}, {3, "nas1_0"}, {-1, "sdcard_0"}, {9, "sdcard_0"},
    };
    for (auto [id, want] : cases)
        EXPECT_EQ(Present_storage_name(id), want) << id;
}

TEST(FileExist, StatsThePathAsGiven) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString odd = dir.filePath("a b;$(touch x)'\"");
    EXPECT_FALSE(file_exist(odd));
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(file_exist(odd));
    EXPECT_TRUE(file_exist(dir.path()));
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
}

// Every fixed text of the form from one section of touchdeck's language
// file; the keys the form asks for that the section lacks.
struct FormTexts {
    QWidget window;
    Ui_Widget ui;
    std::set<std::string> missing;

    explicit FormTexts(const char *section) {
        ui.setupUi(&window);
        QFile f(QString(VIDCORE_ROOTFS_TEMPLATE) + "/mnt/apps/config/language/language-touchdeck.json");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const TdJson lang = td_json_parse(f.readAll().toStdString())[section];
        Form_texts_write(&ui, [&](const char *group, const char *key, int index) {
            const std::string name = std::string(group) + "/" + key + "/" + std::to_string(index);
            if (!lang.contains(group) || !lang[group].contains(key)) {
                missing.insert(name);
                return QString();
            }
            TdJson v = lang[group][key];
            if (index >= 0)
                v = v.is_array() && size_t(index) < v.size() ? v[size_t(index)] : TdJson();
            if (!v.is_string()) {
                missing.insert(name);
                return QString();
            }
            return QString::fromStdString(v.get<std::string>());
        });
    }
};

TEST(FormTexts, BothLanguagesHoldEveryKeyTheFormReads) {
    for (const char *section : {"English", "Chinese"}) {
        FormTexts f(section);
        EXPECT_EQ(f.missing, std::set<std::string>()) << section;
    }
}

TEST(FormTexts, ObjectsTakeTheirRowOfTheLanguageDocument) {
    FormTexts f("English");
    Ui_Widget &ui = f.ui;
    const std::pair<QWidget *, const char *> cases[] = {
        {ui.Setting_Title, "Settings"},        {ui.Set_info_4, "Scheduled recording"},
        {ui.Set_info_8, "Help"},               {ui.Video_set_info_3, "Storage"},
        {ui.Video_set_info_4, "Record format"}, {ui.Video_set_info_7, "By size"},
        {ui.Video_set_info_8, "Overwrite when full"}, {ui.System_set_info_13, "Upgrade"},
        {ui.Audio_set_info_4, "Input level"},  {ui.Audio_set_info_5, "Output level"},
        {ui.Audio_set_info_2, ""},             {ui.Audio_set_info_3, ""},  // no text here
        {ui.Storage_set_info_3, "Speed test"}, {ui.info_name_5, "IP address"},
        {ui.Checking, "Checking..."},          {ui.check_info_0, "Video codec"},
        {ui.check_info_5, "Storage"},          {ui.check_info_6, ""},
        {ui.Support, "Support"},               {ui.checkBox, "Change HDCP"},
        {ui.add_bt_dev, "Add device"},         {ui.Set_info_9, ""},
        {ui.System_time_hint_0, "Up/Down: set  Left/Right: move"},
        {ui.System_time_hint_1, "          Back: return"},
    };
    for (auto [w, want] : cases) {
        const QString got = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                     : qobject_cast<QAbstractButton *>(w)->text();
        EXPECT_EQ(got.toStdString(), want) << w->objectName().toStdString();
    }
    ASSERT_EQ(ui.video_list->columnCount(), 5);
    EXPECT_EQ(ui.video_list->horizontalHeaderItem(0)->text(), "File name");
}

// Each row's title names what the row's value shows, in every language of
// the file: one table of the rows, each with its title (as the form texts
// write it), the value it titles and where that value comes from, and a
// word of each language that the title holds. A title whose text was
// written for another row (a codec row titled "Bit rate") fails here.
TEST(FormTexts, EveryRowsTitleNamesTheValueOfItsRow) {
    struct Row {
        const char *title; // the title label
        const char *value; // the value's object and its source
        const char *english, *chinese;
    };
    const Row rows[] = {
        // Recording settings: resolution, codec, quality, storage, then the storage's task.
        {"Video_set_info_0", "Video_set_icon_0: main stream width x height", "resolution", "分辨率"},
        {"Video_set_info_1", "Video_set_icon_1: \"Codec list\"[codec]", "codec", "编码"},
        {"Video_set_info_2", "Video_set_icon_2: \"Quality\"[quality]", "quality", "质量"},
        {"Video_set_info_3", "Video_set_icon_3: \"Storage list\"[storage]", "storage", "存储"},
        {"Video_set_info_4", "Video_set_icon_4: \"record format\"[record_format]", "format", "格式"},
        {"Video_set_info_5", "Video_set_icon_5: record_mode on or off", "record", "录制"},
        {"Video_set_info_6", "Video_set_icon_6: \"File Split Type\"[limit_type]", "split", "分段"},
        {"Video_set_info_8", "Video_set_icon_8: record_loop_mode on or off", "overwrite", "覆盖"},
        // Audio settings: format, source, the input volume (shown doubled), the output volume.
        {"Audio_set_info_0", "Audio_set_icon_0: the audio format", "format", "格式"},
        {"Audio_set_info_1", "Audio_set_icon_1: the audio source", "source", "源"},
        {"Audio_set_info_4", "Audio_set_icon_4: twice the input \"volume\"", "input", "输入"},
        {"Audio_set_info_5", "Audio_set_icon_5: the output volume", "output", "输出"},
        // Video input: the signal, whether the input is CVBS, the EDID mode.
        {"Vi_info_0", "Vi_icon_0: the input signal", "signal", "信号"},
        {"Vi_info_1", "Vi_icon_1: the input is CVBS, on or off", "cvbs input", "cvbs输入"},
        {"Vi_info_2", "Vi_icon_2: \"Edid_mode\"[edid_mode]", "edid", "edid"},
        // Storage settings.
        {"Storage_set_info_0", "Storage_set_icon_0: the present storage", "storage", "存储"},
        {"Storage_set_info_1", "Storage_set_icon_1: eject", "eject", "弹出"},
        {"Storage_set_info_2", "Storage_set_icon_2: format", "format", "格式化"},
        {"Storage_set_info_3", "Storage_set_icon_3: the write speed", "speed", "速"},
        // System settings, rows 0 to 13.
        {"System_set_info_0", "System_set_icon_0: output resolution", "resolution", "分辨率"},
        {"System_set_info_1", "System_set_icon_1: HDMI loop-out", "loop", "环出"},
        {"System_set_info_2", "System_set_icon_2: language", "language", "语言"},
        {"System_set_info_3", "System_set_icon_3: time format", "format", "格式"},
        {"System_set_info_4", "System_set_icon_4: time mode", "time", "时间"},
        {"System_set_info_5", "System_set_icon_5: system date and time", "time", "时间"},
        {"System_set_info_6", "System_set_icon_6: time zone", "zone", "时区"},
        {"System_set_info_7", "System_set_icon_7: daylight saving time", "daylight", "夏令时"},
        {"System_set_info_8", "System_set_icon_8: fan mode", "fan", "风扇"},
        {"System_set_info_9", "System_set_icon_9: bluetooth remote", "bluetooth", "蓝牙"},
        {"System_set_info_10", "System_set_icon_10: device information", "information", "信息"},
        {"System_set_info_11", "System_set_icon_11: restart", "restart", "重启"},
        {"System_set_info_12", "System_set_icon_12: factory reset", "factory", "出厂"},
        {"System_set_info_13", "System_set_icon_13: upgrade", "upgrade", "升级"},
        // The dashboard's six lines.
        {"check_info_0", "check_info_name_0: \"Codec list\"[codec]", "codec", "编码"},
        {"check_info_1", "check_info_name_1: \"Quality\"[quality]", "quality", "质量"},
        {"check_info_2", "check_info_name_2: the input signal", "signal", "信号"},
        {"check_info_3", "check_info_name_3: the audio source", "audio", "音频"},
        {"check_info_4", "check_info_name_4: the scheduled tasks", "schedule", "定时"},
        {"check_info_5", "check_info_name_5: used/total space", "storage", "存储"},
    };
    // The recorded files' columns: name, start, duration, size, photos.
    const std::pair<const char *, const char *> columns[] = {
        {"name", "文件名"}, {"start", "开始"}, {"duration", "时长"}, {"size", "大小"}, {"photo", "照片"}};
    for (const char *section : {"English", "Chinese"}) {
        SCOPED_TRACE(section);
        FormTexts f(section);
        const bool english = std::string(section) == "English";
        for (const Row &r : rows) {
            const auto *label = f.window.findChild<QLabel *>(r.title);
            ASSERT_TRUE(label) << r.title;
            const QString title = label->text();
            EXPECT_TRUE(title.contains(QString::fromUtf8(english ? r.english : r.chinese), Qt::CaseInsensitive))
                << "\"" << title.toStdString() << "\" titles " << r.value;
        }
        ASSERT_EQ(f.ui.video_list->columnCount(), 5);
        for (int c = 0; c < 5; ++c) {
            const QString title = f.ui.video_list->horizontalHeaderItem(c)->text();
            const char *word = english ? columns[c].first : columns[c].second;
            EXPECT_TRUE(title.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
                << "column " << c << " \"" << title.toStdString() << "\" is not the " << columns[c].first;
        }
    }
}

}  // namespace
