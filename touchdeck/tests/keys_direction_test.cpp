// The direction keys, the storage and video settings keys, the
// scheduled-record editor and the screens' focus marking and bounds,
// against the fake API: table files of cases (data_tables/keys_*.json).
// Each case sets what the window holds, posts its keys to /osd as vidcore
// does (or runs the call it names) and checks the state, the JSON members,
// classes, texts, visibility, geometry, list rows and the requests sent.
#include "data_deck.h"

#include "input.h"
#include "shot.h"
#include "time_scale.h"
#include "form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using td_data::Json;

Json key_table(const std::string &name) {
    std::ifstream in(std::string(TD_DATA_TABLES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    Json doc = Json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(doc.is_object() && doc.contains("cases")) << name << " is no table";
    return doc.is_object() ? doc : Json::object();
}

class DirectionKeys : public td_data::DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped())
            return;
        Widget &x = w();
        x.busy_state = 0;
        x.volume_show_time = 0;
        x.key_busy = 0;
    }

    int *member(const std::string &name) {
        Widget &x = w();
        static const std::map<std::string, int Widget::*> table = {
            {"cur_screen", &Widget::cur_screen},
            {"work_mode", &Widget::work_mode},
            {"focus_max_row", &Widget::focus_max_row},
            {"focus_max_col", &Widget::focus_max_col},
            {"file_page", &Widget::file_page},
            {"file_row", &Widget::file_row},
            {"file_last_page", &Widget::file_last_page},
            {"file_page_size", &Widget::file_page_size},
            {"stream_index", &Widget::stream_index},
            {"stream_count", &Widget::stream_count},
            {"seek_busy", &Widget::seek_busy},
            {"seek_step", &Widget::seek_step},
            {"seek_skip", &Widget::seek_skip},
            {"hint_reason", &Widget::hint_reason},
            {"hint_focus", &Widget::hint_focus},
            {"hint_buttons", &Widget::hint_buttons},
            {"language_id", &Widget::language_id},
            {"time_setting_mode", &Widget::time_setting_mode},
            {"tz_supports_dst", &Widget::tz_supports_dst},
            {"fan_switch", &Widget::fan_switch},
            {"remote_switch", &Widget::remote_switch},
            {"res_row_max", &Widget::res_row_max},
            {"resolution_origin", &Widget::resolution_origin},
            {"hdcp_edit", &Widget::hdcp_edit},
            {"cvbs_flag", &Widget::cvbs_flag},
            {"edid_mode", &Widget::edid_mode},
            {"week_cursor", &Widget::week_cursor},
            {"sched_edit", &Widget::sched_edit},
            {"sched_count", &Widget::sched_count},
            {"video_task_storage", &Widget::video_task_storage},
            {"format_storage", &Widget::format_storage},
            {"eject_storage", &Widget::eject_storage},
            {"speed_storage", &Widget::speed_storage},
            {"storage_state", &Widget::storage_state},
            {"split_type", &Widget::split_type},
            {"unsupported_storage", &Widget::unsupported_storage},
            {"cur_codec", &Widget::cur_codec},
            {"audio_source_cur", &Widget::audio_source_cur},
        };
        for (const char *arr : {"focus_row[", "focus_col["})
            if (name.rfind(arr, 0) == 0) {
                const int k = std::atoi(name.c_str() + 10);
                return arr[6] == 'r' ? &x.focus_row[k] : &x.focus_col[k];
            }
        auto it = table.find(name);
        EXPECT_NE(it, table.end()) << "no member " << name;
        return it == table.end() ? nullptr : &(x.*(it->second));
    }
    int64_t *member64(const std::string &name) {
        if (name == "play_pos")
            return &w().play_pos;
        if (name == "play_duration")
            return &w().play_duration;
        return nullptr;
    }
    TdJson *json_member(const std::string &name) {
        Widget &x = w();
        const std::map<std::string, TdJson *> table = {
            {"sched_task", &x.sched_task},       {"systime", &x.systime},
            {"task_list", &x.task_list},         {"audio_sources", &x.audio_sources},
            {"bt_paired_list", &x.bt_paired_list}, {"video_all", &x.video_all},
        };
        auto it = table.find(name);
        EXPECT_NE(it, table.end()) << "no JSON member " << name;
        return it == table.end() ? nullptr : it->second;
    }
    QWidget *object(const std::string &name) {
        QWidget *o = w().findChild<QWidget *>(QString::fromStdString(name));
        EXPECT_TRUE(o) << "no object " << name;
        return o;
    }
    QString resolve(const std::string &text) { return td_data::table_text(w(), text); }

    void before(const Json &b) {
        const Json b_state = b.value("state", Json::object());
        for (const auto &[name, v] : b_state.items()) {
            if (int64_t *m = member64(name))
                *m = v.get<int64_t>();
            else if (int *m = member(name))
                *m = v.get<int>();
        }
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
        const Json b_rows = b.value("rows", Json::object());
        for (const auto &[name, v] : b_rows.items())
            if (auto *t = qobject_cast<QTableWidget *>(object(name))) {
                t->clearContents();
                t->setRowCount(v.get<int>());
            }
        if (b.contains("play_timer")) {
            if (b["play_timer"].get<bool>())
                w().play_timer->start();
            else
                w().play_timer->stop();
        }
    }

    // A key through /osd as vidcore posts it; the queued dispatch runs here.
    void post(int code) {
        ASSERT_EQ(ui::post_key(code), 200) << "key " << code;
        // processEvents returns at once when nothing is queued: wait on the
        // condition for a while of the clock, not a count of rounds.
        (void)QTest::qWaitFor([&] { return w().key_busy == 0; }, e2e::scaled_ms(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(w().key_busy, 0) << "key " << code << " still pending";
    }

    void run(const Json &c) {
        for (const Json &k : c.value("keys", Json::array()))
            post(k.get<int>());
        // A short seek ends with the worker's reply.
        if (c.value("wait_seek", false)) {
            (void)QTest::qWaitFor([&] { return w().seek_busy == 0; }, e2e::scaled_ms(20000));
            EXPECT_EQ(w().seek_busy, 0) << "the seek never ended";
        }
        // "call": one call or a list of calls, in order.
        const Json calls = c.contains("call") && c["call"].is_array() ? c["call"] : Json::array();
        if (!calls.empty()) {
            for (const Json &one : calls) {
                Json single = {{"call", one}, {"throws", c.value("throws", false)}};
                run(single);
            }
            return;
        }
        const std::string call = c.value("call", std::string());
        if (call.empty())
            return;
        try {
            Widget &x = w();
            const size_t colon = call.find(':');
            const std::string name = call.substr(0, colon);
            const int arg = colon == std::string::npos ? 0 : std::atoi(call.c_str() + colon + 1);
            static const std::map<std::string, void (Widget::*)(int)> with_arg = {
                {"Audio_set_frame_focus", &Widget::Audio_set_frame_focus},
                {"Video_set_frame_focus", &Widget::Video_set_frame_focus},
                {"Storage_set_frame_focus", &Widget::Storage_set_frame_focus},
                {"Setting_frame_focus", &Widget::Setting_frame_focus},
                {"List_frame_focus", &Widget::List_frame_focus},
                {"Vi_frame_focus", &Widget::Vi_frame_focus},
                {"System_time_focus", &Widget::System_time_focus},
                {"Scheduled_record_list_focus", &Widget::Scheduled_record_list_focus},
                {"bt_pair_list_focus", &Widget::bt_pair_list_focus},
                {"Hint_button_focus", &Widget::Hint_button_focus},
                {"Setting_hint_button_focus", &Widget::Setting_hint_button_focus},
                {"Scheduled_record_set_layout", &Widget::Scheduled_record_set_layout},
            };
            static const std::map<std::string, void (Widget::*)()> plain = {
                {"Focus_position_init", &Widget::Focus_position_init},
                {"Scheduled_record_set_show", &Widget::Scheduled_record_set_show},
                {"Scheduled_record_set_refresh", &Widget::Scheduled_record_set_refresh},
                {"Scheduled_record_set_select", &Widget::Scheduled_record_set_select},
                {"Scheduled_task_new", &Widget::Scheduled_task_new},
                {"on_timer_overflow", &Widget::on_timer_overflow},
            };
            if (name == "HDCP_button_focus") {
                x.HDCP_button_focus(arg / 10, arg % 10);
            } else if (auto it = with_arg.find(name); it != with_arg.end()) {
                (x.*(it->second))(arg);
            } else if (auto jt = plain.find(name); jt != plain.end()) {
                (x.*(jt->second))();
            } else {
                ADD_FAILURE() << "no call " << call;
            }
            EXPECT_FALSE(c.value("throws", false)) << "the call went through";
        } catch (const std::exception &e) {
            EXPECT_TRUE(c.value("throws", false)) << "the call raised: " << e.what();
        }
    }

    void expect(const Json &e, int from) {
        const Json e_state = e.value("state", Json::object());
        for (const auto &[name, v] : e_state.items()) {
            if (int64_t *m = member64(name)) {
                EXPECT_EQ(*m, v.get<int64_t>()) << name;
            } else if (int *m = member(name)) {
                EXPECT_EQ(*m, v.get<int>()) << name;
            }
        }
        // {"sched_task": {"/start_time/day": 28}}: values at JSON pointers.
        const Json e_json = e.value("json", Json::object());
        for (const auto &[name, paths] : e_json.items())
            if (TdJson *m = json_member(name))
                for (const auto &[path, v] : paths.items()) {
                    const TdJson::json_pointer p(path);
                    ASSERT_TRUE(m->contains(p)) << name << path << " in " << m->dump();
                    EXPECT_EQ(m->at(p).dump(), v.dump()) << name << path;
                }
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
                EXPECT_EQ(!o->isHidden(), v.get<bool>()) << name;
            }
        // Grid cells [a, c, b, d]: columns a-c, rows b-d in the window's units.
        const Json e_cells = e.value("cells", Json::object());
        for (const auto &[name, v] : e_cells.items())
            if (QWidget *o = object(name)) {
                const int U = w().unit_h, V = w().unit_v;
                const int a = v[0], c = v[1], b = v[2], d = v[3];
                EXPECT_EQ(o->geometry(), QRect(a * U, b * V, (c - a) * U, (d - b) * V)) << name;
            }
        const Json e_current_row = e.value("current_row", Json::object());
        for (const auto &[name, v] : e_current_row.items())
            if (auto *t = qobject_cast<QTableWidget *>(object(name))) {
                EXPECT_EQ(t->currentRow(), v.get<int>()) << name;
                // No row stays highlighted without a current row.
                if (v.get<int>() < 0) {
                    EXPECT_FALSE(t->selectionModel()->hasSelection()) << name;
                }
            }
        const Json e_slider = e.value("slider", Json::object());
        for (const auto &[name, v] : e_slider.items())
            if (auto *s = qobject_cast<QAbstractSlider *>(object(name))) {
                EXPECT_EQ(s->value(), v.get<int>()) << name;
            }
        if (e.contains("play_timer")) {
            EXPECT_EQ(w().play_timer->isActive(), e["play_timer"].get<bool>()) << "play_timer";
        }
        // {"set_time_format": {"/data/time_format": 3}}: the last such
        // request from this case on, with values at JSON pointers.
        const Json e_sent = e.value("sent", Json::object());
        for (const auto &[opt, paths] : e_sent.items()) {
            const auto sent = deck().sent(opt, from);
            ASSERT_FALSE(sent.empty()) << opt << " not sent";
            const Json body = sent.back().json();
            for (const auto &[path, v] : paths.items()) {
                const Json::json_pointer p(path);
                ASSERT_TRUE(body.contains(p)) << opt << path << " in " << body.dump();
                EXPECT_EQ(body.at(p).dump(), v.dump()) << opt << path;
            }
        }
        const Json e_sent_count = e.value("sent_count", Json::object());
        for (const auto &[opt, n] : e_sent_count.items())
            EXPECT_EQ(int(deck().sent(opt, from).size()), n.get<int>()) << opt;
        const Json e_not_sent = e.value("not_sent", Json::array());
        for (const auto &opt : e_not_sent)
            EXPECT_TRUE(deck().sent(opt.get<std::string>(), from).empty()) << opt << " sent";
    }

    // Every case of a table file in its order; each starts from what the
    // cases before it left, and its "before" sets what it depends on.
    void run_table(const std::string &file) {
        const Json doc = key_table(file);
        const Json base = doc.value("base", Json::array());
        const Json base_before = doc.value("before", Json::object());
        for (const Json &c : doc.value("cases", Json::array())) {
            SCOPED_TRACE(file + ": " + c.value("name", std::string("?")));
            Json rows = c.value("rows", Json::array());
            for (const Json &r : base)
                rows.push_back(r);
            const int from = deck().use(td_data::rows_of(rows));
            before(base_before);
            before(c.value("before", Json::object()));
            run(c);
            expect(c.value("expect", Json::object()), from);
            if (c.contains("shot"))
                ui::shot(object(c["shot"][0].get<std::string>()), c["shot"][1].get<std::string>());
            if (HasFatalFailure())
                return;
        }
    }
};

TEST_F(DirectionKeys, MoveFocusAndChangeSettingsByScreen) { run_table("keys_direction.json"); }
TEST_F(DirectionKeys, SeekOnThePlayScreenAndWhileHeld) { run_table("keys_seek.json"); }
TEST_F(DirectionKeys, StorageAndVideoSettings) { run_table("keys_settings.json"); }
TEST_F(DirectionKeys, ScheduledRecordEditor) { run_table("keys_editor.json"); }
TEST_F(DirectionKeys, FocusClassesHintsAndBounds) { run_table("keys_focus.json"); }

} // namespace
