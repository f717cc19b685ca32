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
        {ui.Set_info_8, "Help"},               {ui.Video_set_info_3, "Encoding"},
        {ui.Video_set_info_4, "Storage location"}, {ui.Video_set_info_7, "Split by size"},
        {ui.Video_set_info_8, "Overwrite when full"}, {ui.System_set_info_13, "Upgrade"},
        {ui.Audio_set_info_4, "Output volume"}, {ui.Audio_set_info_5, "Input volume"},
        {ui.Audio_set_info_2, ""},             {ui.Audio_set_info_3, ""},  // no text here
        {ui.Storage_set_info_3, "Speed test"}, {ui.info_name_5, "IP address"},
        {ui.Checking, "Checking..."},          {ui.check_info_0, "Video codec"},
        {ui.check_info_5, "Storage"},          {ui.check_info_6, ""},
        {ui.Support, "Support"},               {ui.checkBox, "Change HDCP"},
        {ui.add_bt_dev, "Add device"},         {ui.Set_info_9, ""},
        {ui.System_time_hint_0, "Up/Down: change  Left/Right: move"},
        {ui.System_time_hint_1, "Back: return"},
    };
    for (auto [w, want] : cases) {
        const QString got = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                     : qobject_cast<QAbstractButton *>(w)->text();
        EXPECT_EQ(got.toStdString(), want) << w->objectName().toStdString();
    }
    ASSERT_EQ(ui.video_list->columnCount(), 5);
    EXPECT_EQ(ui.video_list->horizontalHeaderItem(1)->text(), "File name");
}

}  // namespace
