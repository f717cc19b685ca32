// One window on a fresh root for a whole suite of the live-data tests, the
// fake API's rows swapped for each case and the table files of the cases.
#pragma once

#include "widget.h"

#include "fake_api.h"
#include "netns.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace td_data {

using Json = nlohmann::ordered_json;

// A text of a table case: "@Section/Key" or "@Section/Key/3" is that
// language text of the window's current language, "$port" the window's API
// port text, anything else itself; parts joined by "+".
inline QString table_text(const Widget &w, const std::string &text) {
    QString out;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, '+')) {
        if (part == "$port") {
            out += w.http_port_text;
            continue;
        }
        if (part.empty() || part[0] != '@') {
            out += QString::fromStdString(part);
            continue;
        }
        std::stringstream keys(part.substr(1));
        std::string section, key, index;
        std::getline(keys, section, '/');
        std::getline(keys, key, '/');
        std::getline(keys, index, '/');
        const TdJson *v = &w.lang.at(section).at(key);
        if (!index.empty())
            v = &v->at(size_t(std::atoi(index.c_str())));
        out += QString::fromStdString(v->get<std::string>());
    }
    return out;
}

inline const char kOk[] = R"({"rsp":"succeed","status":"00000"})";

// A successful answer carrying `data`.
inline std::string ok_data(const Json &data) {
    return Json{{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}.dump();
}

// A table file of data_tables/: {"cases": [...]}.
inline Json table(const std::string &name) {
    std::ifstream in(std::string(TD_DATA_TABLES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    Json doc = Json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(doc.is_object() && doc.contains("cases")) << name << " is no table";
    return doc.is_object() && doc.contains("cases") ? doc["cases"] : Json::array();
}

inline std::vector<ui::FakeApi::Row> rows_of(const Json &rows) {
    std::vector<ui::FakeApi::Row> out;
    std::string why;
    EXPECT_TRUE(ui::FakeApi::parse_rows(rows, &out, &why)) << why;
    return out;
}

struct Deck {
    ui::Root root;
    ui::FakeApi api;
    std::unique_ptr<Widget> w;

    Deck() {
        std::string why;
        EXPECT_TRUE(api.start(root.port("http"), &why)) << why;
        api.set_rows({{"/osd", "setinfo", "ui", "set_osd_state", kOk}});
        w = std::make_unique<Widget>();
        w->set_request_timeout_ms(3000);
        // A test steps a refresh and reads its effect at once: the refreshes
        // read inline, not from the round before.
        w->polls_inline = true;
        // The refresh timers are the periodic refresh's: the tests call the
        // requests themselves.
        w->overflow_timer->stop();
        w->change_timer->stop();
        w->play_timer->stop();
    }
    // The rows of one case, the osd row kept, and the requests from now on.
    int use(std::vector<ui::FakeApi::Row> rows) {
        rows.push_back({"/osd", "setinfo", "ui", "set_osd_state", kOk});
        api.set_rows(rows);
        return seq();
    }
    int use_table(const Json &rows) { return use(rows_of(rows)); }
    int seq() const { return int(api.requests().size()); }
    // The requests of opt `opt` (group when empty) from `from` on.
    std::vector<ui::FakeApi::Request> sent(const std::string &opt, int from) const {
        std::vector<ui::FakeApi::Request> out;
        for (const auto &r : api.requests())
            if (r.seq >= from && (r.opt == opt || (r.opt.empty() && r.group == opt)))
                out.push_back(r);
        return out;
    }
};

// A suite with one Deck for all its tests.
class DataTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (ui::private_network_why().empty())
            deck_ = new Deck;
    }
    static void TearDownTestSuite() {
        delete deck_;
        deck_ = nullptr;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(deck_);
    }
    Deck &deck() { return *deck_; }
    Widget &w() { return *deck_->w; }
    QString text(const char *group, const char *key, int index = -1) { return w().text(group, key, index); }

    static Deck *deck_;
};

inline Deck *DataTest::deck_ = nullptr;

} // namespace td_data
