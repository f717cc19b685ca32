// The screens' refreshes against the fake API, one table file a screen
// (data_tables/fill_*.json): each case swaps in its rows (before the file's
// "base" rows), sets what the window held before, opens the screen with
// Screen_switch (or runs the refresh it names) and checks texts, classes,
// visibility, geometry, list cells, QR codes, the window's state and the
// requests sent. A refresh that meets a reply or language value it cannot
// read raises the JSON library's error, as the slots that run it expect;
// "throws" says whether the case does.
#include "widget.h"

#include "data_deck.h"
#include "qrcodegenerate.h"
#include "form.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPixmap>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

using td_data::Json;

// Parses with exceptions turned off, so a missing or malformed file gives a discarded value
// instead of a throw. That fails the expectation here and comes back as an empty object, in which
// run_table finds no cases to run.
Json fill_table(const std::string &name) {
    std::ifstream in(std::string(TD_DATA_TABLES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    Json doc = Json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(doc.is_object() && doc.contains("cases")) << name << " is no table";
    return doc.is_object() ? doc : Json::object();
}

// Drives the window from table rows. The lookups turn a name from the table into a member, a JSON
// value or a widget; on an unknown name they record a failure and return null, and their callers
// skip that entry so the rest of the case is still checked.
class Fills : public td_data::DataTest {
  protected:
    // An int member of the window by name ("focus_row[22]" too).
    int *member(const std::string &name) {
        // Needs this-> because the local takes the method's name: a plain w() here would refer to
        // the reference being declared.
        Widget &w = this->w();
        // Pointers to members, not addresses, so the one static table is tied to no particular
        // window; the return below applies the pointer to the current one. A table file can name
        // only the members listed here, so a new one needs its entry first.
        static const std::map<std::string, int Widget::*> table = {
            {"audio_source_cur", &Widget::audio_source_cur},
            {"audio_codec_cur", &Widget::audio_codec_cur},
            {"hdcp_enabled", &Widget::hdcp_enabled},
            {"cvbs_flag", &Widget::cvbs_flag},
            {"edid_mode", &Widget::edid_mode},
            {"split_type", &Widget::split_type},
            {"video_task_storage", &Widget::video_task_storage},
            {"format_storage", &Widget::format_storage},
            {"eject_storage", &Widget::eject_storage},
            {"speed_storage", &Widget::speed_storage},
            {"storage_state", &Widget::storage_state},
            {"present_storage", &Widget::present_storage},
            {"focus_max_row", &Widget::focus_max_row},
            {"time_format", &Widget::time_format},
            {"time_setting_mode", &Widget::time_setting_mode},
            {"tz_supports_dst", &Widget::tz_supports_dst},
            {"fan_switch", &Widget::fan_switch},
            {"remote_switch", &Widget::remote_switch},
            {"ap_switch", &Widget::ap_switch},
            {"loop_out_switch", &Widget::loop_out_switch},
            {"language_id", &Widget::language_id},
        };
        // The prefix is 10 characters long and atoi stops at the bracket, so "focus_row[22]" gives
        // index 22.
        if (name.rfind("focus_row[", 0) == 0)
            return &w.focus_row[std::atoi(name.c_str() + 10)];
        // EXPECT and not ASSERT, since a fatal assertion returns void and can't stand in a
        // function that returns a pointer; null is returned by hand instead.
        auto it = table.find(name);
        EXPECT_NE(it, table.end()) << "no member " << name;
        return it == table.end() ? nullptr : &(w.*(it->second));
    }
    // The JSON counterpart of member(), for window state that is a list or an object and not an
    // int.
    TdJson *json_member(const std::string &name) {
        Widget &w = this->w();
        if (name == "task_list")
            return &w.task_list;
        if (name == "audio_sources")
            return &w.audio_sources;
        if (name == "systime")
            return &w.systime;
        if (name == "bt_paired_list")
            return &w.bt_paired_list;
        ADD_FAILURE() << "no JSON member " << name;
        return nullptr;
    }
    // Searches the whole tree under the window by object name, so a table can name a nested widget
    // without its parents.
    QWidget *object(const std::string &name) {
        QWidget *o = w().findChild<QWidget *>(QString::fromStdString(name));
        EXPECT_TRUE(o) << "no object " << name;
        return o;
    }
    QString resolve(const std::string &text) { return td_data::table_text(w(), text); }
    // "35v", "27h", "20v+20", 12: pixels by the window's units (h across,
    // v down).
    int pixels(const Json &e) {
        if (e.is_number())
            return e.get<int>();
        // A sum of parts split at '+', each scaled by its last letter; atoi reads the digits and
        // stops at that letter. With unit_v at 2, "20v+20" is 20 * 2 + 20 = 60.
        const std::string s = e.get<std::string>();
        int total = 0;
        std::stringstream parts(s);
        std::string part;
        while (std::getline(parts, part, '+')) {
            const char unit = part.back();
            if (unit == 'h')
                total += std::atoi(part.c_str()) * w().unit_h;
            else if (unit == 'v')
                total += std::atoi(part.c_str()) * w().unit_v;
            else
                total += std::atoi(part.c_str());
        }
        return total;
    }
    // The expected picture, drawn afresh from the resources. The cell check compares images pixel
    // for pixel, so the square side and the smooth scaling here are part of what is being checked.
    QPixmap icon(const std::string &name, int side) {
        return QPixmap(QString::fromStdString(std::string(":") + "/icon/" + name + ".svg"))
            .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Encodes the expected text with a second QrcodeGenerate and compares the symbols, so no image
    // has to be read back. Two widgets without a code count as equal; one with and one without do
    // not.
    bool same_code(QrcodeGenerate *code, const std::string &text) {
        QrcodeGenerate probe;
        probe.setString(QString::fromStdString(text));
        if (!probe.qrcode || !code->qrcode)
            return !probe.qrcode && !code->qrcode;
        const int n = probe.qrcode->width;
        // The width has to be compared first: std::equal reads n * n bytes from the second code
        // too, and && stops before that when the sizes differ.
        return code->qrcode->width == n &&
               std::equal(probe.qrcode->data, probe.qrcode->data + n * n, code->qrcode->data);
    }

    // Puts the window into the state the case starts from. Sections absent from the table change
    // nothing, so whatever earlier cases left there stays.
    void before(const Json &b) {
        // Kept in a named local because items() only refers to its object: called on the temporary
        // from value(), it would leave the loop walking a destroyed one. The other sections here
        // and in expect() follow the same pattern.
        const Json b_state = b.value("state", Json::object());
        for (const auto &[name, v] : b_state.items())
            if (int *m = member(name))
                *m = v.get<int>();
        const Json b_json = b.value("json", Json::object());
        for (const auto &[name, v] : b_json.items())
            if (TdJson *m = json_member(name))
                *m = v;
        const Json b_text = b.value("text", Json::object());
        for (const auto &[name, v] : b_text.items())
            if (auto *label = qobject_cast<QLabel *>(object(name)))
                label->setText(QString::fromStdString(v.get<std::string>()));
        const Json b_class = b.value("class", Json::object());
        for (const auto &[name, v] : b_class.items())
            if (QWidget *o = object(name))
                o->setProperty("class", QString::fromStdString(v.get<std::string>()));
        const Json b_visible = b.value("visible", Json::object());
        for (const auto &[name, v] : b_visible.items())
            if (QWidget *o = object(name))
                o->setVisible(v.get<bool>());
        const Json b_rows = b.value("rows", Json::object());
        for (const auto &[name, v] : b_rows.items())
            if (auto *t = qobject_cast<QTableWidget *>(object(name))) {
                // clearContents drops the items but keeps the dimensions, so the row count is set
                // separately. Without the clearing, rows that remain would still show an earlier
                // case's texts and could satisfy this one's checks.
                t->clearContents();
                t->setRowCount(v.get<int>());
            }
    }

    // Runs one refresh and settles whether it was meant to raise. An empty or unlisted "call"
    // opens the file's screen; the two named calls leave cur_screen as it is.
    void run(const Json &c, int screen) {
        const std::string call = c.value("call", std::string());
        try {
            if (call == "Audio_volume_refresh") {
                w().Audio_volume_refresh();
            } else if (call.rfind("System_set_frame_focus:", 0) == 0) {
                // The prefix with its colon is 23 characters, so "System_set_frame_focus:4" passes
                // 4.
                w().System_set_frame_focus(std::atoi(call.c_str() + 23));
            } else {
                w().cur_screen = screen;
                w().Screen_switch();
            }
            // Reached only when nothing was raised, so a case marked "throws" fails here. "throws"
            // defaults to false, which makes an unexpected exception fail in the handler below.
            EXPECT_FALSE(c.value("throws", false)) << "the refresh went through";
        } catch (const std::exception &e) {
            // The exception ends here either way, and run_table goes on to expect(), so a throwing
            // case can also check what the refresh had done before it stopped.
            EXPECT_TRUE(c.value("throws", false)) << "the refresh raised: " << e.what();
        }
    }

    // Checks only the sections a case names; an absent one is an empty object or array and loops
    // zero times. Most checks are EXPECTs so one case can report several differences. An ASSERT
    // guards a pointer or list used right after it, and leaves this method only: run_table still
    // goes on to the next case.
    void expect(const Json &e, int from) {
        const Json e_text = e.value("text", Json::object());
        for (const auto &[name, v] : e_text.items())
            if (auto *label = qobject_cast<QLabel *>(object(name))) {
                EXPECT_EQ(label->text().toStdString(), resolve(v.get<std::string>()).toStdString()) << name;
            }
        const Json e_class = e.value("class", Json::object());
        for (const auto &[name, v] : e_class.items())
            if (QWidget *o = object(name)) {
                EXPECT_EQ(o->property("class").toString().toStdString(), v.get<std::string>()) << name;
            }
        const Json e_visible = e.value("visible", Json::object());
        for (const auto &[name, v] : e_visible.items())
            if (QWidget *o = object(name)) {
                // isHidden and not isVisible: the latter is also false for a widget whose parent
                // is hidden, while this asks about the widget's own state.
                EXPECT_EQ(!o->isHidden(), v.get<bool>()) << name;
            }
        const Json e_geometry = e.value("geometry", Json::object());
        for (const auto &[name, v] : e_geometry.items())
            if (QWidget *o = object(name)) {
                // Four entries in the order x, y, width, height, relative to the widget's parent,
                // each a number or a unit sum for pixels().
                EXPECT_EQ(o->geometry(), QRect(pixels(v[0]), pixels(v[1]), pixels(v[2]), pixels(v[3]))) << name;
            }
        const Json e_state = e.value("state", Json::object());
        for (const auto &[name, v] : e_state.items())
            if (int *m = member(name)) {
                EXPECT_EQ(*m, v.get<int>()) << name;
            }
        const Json e_json = e.value("json", Json::object());
        for (const auto &[name, v] : e_json.items())
            if (TdJson *m = json_member(name)) {
                EXPECT_EQ(*m, v) << name;
            }
        const Json e_qr = e.value("qr", Json::object());
        for (const auto &[name, v] : e_qr.items())
            if (auto *code = qobject_cast<QrcodeGenerate *>(object(name))) {
                EXPECT_TRUE(same_code(code, v.is_null() ? std::string() : resolve(v.get<std::string>()).toStdString()))
                    << name << " holds no code of " << v.dump();
            }
        const Json e_cells = e.value("cells", Json::object());
        // Keys inside a table's entry are "rows" for the row count, "row,column" for a text, or
        // "row,column kind" for another property of that cell.
        for (const auto &[name, cells] : e_cells.items()) {
            auto *t = qobject_cast<QTableWidget *>(object(name));
            if (!t)
                continue;
            for (const auto &[where, v] : cells.items()) {
                if (where == "rows") {
                    EXPECT_EQ(t->rowCount(), v.get<int>()) << name;
                    continue;
                }
                int r = 0, col = 0;
                char kind[16] = {};
                // "2,1 icon" gives row 2, column 1 and kind "icon"; "2,1" leaves kind as the empty
                // string it was set to, which ends in the text check below. The limit of 15 leaves
                // room for the terminator.
                std::sscanf(where.c_str(), "%d,%d %15s", &r, &col, kind);
                const std::string k = kind;
                if (k == "icon") { // ["bt_connected", "3v"]: the picture a label holds
                    auto *label = qobject_cast<QLabel *>(t->cellWidget(r, col));
                    ASSERT_TRUE(label) << name << " " << where;
                    const int side = pixels(v[1]);
                    // The size is compared by itself first, so a picture scaled wrongly is told
                    // apart from a wrong picture.
                    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(side, side)) << name << " " << where;
                    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).toImage(), icon(v[0].get<std::string>(), side).toImage())
                        << name << " " << where;
                } else if (k == "widget") { // true: a cell widget is there
                    EXPECT_EQ(t->cellWidget(r, col) != nullptr, v.get<bool>()) << name << " " << where;
                } else if (k == "align") {
                    QTableWidgetItem *item = t->item(r, col);
                    ASSERT_TRUE(item) << name << " " << where;
                    // The table holds Qt's alignment flags as one number: centred both ways is 4 +
                    // 128 = 132.
                    EXPECT_EQ(item->textAlignment(), v.get<int>()) << name << " " << where;
                } else {
                    QTableWidgetItem *item = t->item(r, col);
                    if (v.is_null()) {
                        // Null asks for an empty cell, and a cell with no item passes just like
                        // one whose item has no text.
                        EXPECT_FALSE(item && !item->text().isEmpty()) << name << " " << where;
                    } else {
                        ASSERT_TRUE(item) << name << " " << where;
                        EXPECT_EQ(item->text().toStdString(), resolve(v.get<std::string>()).toStdString())
                            << name << " " << where;
                    }
                }
            }
        }
        const Json e_slider = e.value("slider", Json::object());
        for (const auto &[name, v] : e_slider.items())
            if (auto *slider = qobject_cast<QAbstractSlider *>(object(name))) {
                EXPECT_EQ(slider->value(), v.get<int>()) << name;
            }
        // The value the circular indicator last set out to move to.
        const Json e_gauge = e.value("gauge", Json::object());
        for (const auto &[name, v] : e_gauge.items()) {
            QWidget *gauge = object(name);
            // Children are listed in the order they were added, so the last animation is the
            // newest, and its end value can be read without waiting for it to run. An unknown name
            // gives an empty list, which stops at the ASSERT before last() is called.
            const auto moves = gauge ? gauge->findChildren<QPropertyAnimation *>() : QList<QPropertyAnimation *>();
            ASSERT_FALSE(moves.isEmpty()) << name << " was not moved";
            EXPECT_EQ(moves.last()->endValue().toFloat(), v.get<float>()) << name;
        }
        const Json e_sent = e.value("sent", Json::array());
        // The index that use() returned for this case goes along with each query, so that requests
        // logged for earlier cases don't count.
        for (const auto &opt : e_sent)
            EXPECT_FALSE(deck().sent(opt.get<std::string>(), from).empty()) << opt << " not sent";
        const Json e_not_sent = e.value("not_sent", Json::array());
        for (const auto &opt : e_not_sent)
            EXPECT_TRUE(deck().sent(opt.get<std::string>(), from).empty()) << opt << " sent";
    }

    // Every case of a table file in its order; each starts from what the
    // cases before it left, and its "before" sets what it depends on.
    void run_table(const std::string &file) {
        const Json doc = fill_table(file);
        const int screen = doc.value("screen", 0);
        const Json base = doc.value("base", Json::array());
        // The loop binds the returned array itself, which keeps it alive through every case; no
        // named copy is needed here.
        for (const Json &c : doc.value("cases", Json::array())) {
            SCOPED_TRACE(file + ": " + c.value("name", std::string("?")));
            // A copy, so that appending the base rows changes neither the document nor the rows of
            // the next case. The case's own rows have to stay in front of the base.
            Json rows = c.value("rows", Json::array());
            for (const Json &r : base)
                rows.push_back(r);
            // The replies go in before the state is set and the refresh runs, so the screen opens
            // on this case's rows, and the index returned marks where its requests begin.
            const int from = deck().use(td_data::rows_of(rows));
            before(c.value("before", Json::object()));
            run(c, screen);
            expect(c.value("expect", Json::object()), from);
        }
    }
};

// One test a table, so a single screen can be run with a gtest filter such as Fills.Dashboard. The
// screen number comes from the file, not from here.
TEST_F(Fills, Dashboard) { run_table("fill_dashboard.json"); }
TEST_F(Fills, VideoInput) { run_table("fill_video_input.json"); }
TEST_F(Fills, VideoSettings) { run_table("fill_video_settings.json"); }
TEST_F(Fills, AudioSettings) { run_table("fill_audio.json"); }
TEST_F(Fills, AudioFormatList) { run_table("fill_audio_format.json"); }
TEST_F(Fills, AudioSourceList) { run_table("fill_audio_source.json"); }
TEST_F(Fills, StorageSettings) { run_table("fill_storage.json"); }
TEST_F(Fills, SystemSettings) { run_table("fill_system.json"); }
TEST_F(Fills, SystemTime) { run_table("fill_system_time.json"); }
TEST_F(Fills, TimeZoneList) { run_table("fill_time_zone.json"); }
TEST_F(Fills, QrScreen) { run_table("fill_qr.json"); }
TEST_F(Fills, BluetoothList) { run_table("fill_bluetooth.json"); }

} // namespace
