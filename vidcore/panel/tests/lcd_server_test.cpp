// The status LCD server: the events its notifiers queue, start and stop,
// the two display loops stepped on the board clock, and notifiers racing
// the display thread.
#include "lcd_fixture.h"

#include <algorithm>

using namespace lcd_test;

namespace {

class LcdServerTest : public LcdTest {
  protected:
    void SetUp() override {
        LcdTest::SetUp();
        doc(DOC_SYSTEM, [](Json &s) {
            s["sys_attr"]["SN"] = "00001";
            s["lcd"]["lock_stat"] = 0;
        });
        doc(DOC_STORAGE, [](Json &s) { s["choose_storage_path"] = 0; });
        gp_edit([](GlobalParams &g) { std::strcpy(g.main_ip, "10.0.0.9"); });
    }
    void TearDown() override {
        stop();
        LcdTest::TearDown();
    }
    // Stops the server while board time runs, so its sleeps end.
    static void stop() {
        on_board_time([] { lcd_stop(); }, 200);
    }
    // Board time moves while the start sleeps (the controller's reset) and
    // stops once the display thread is made: the thread's own sleeps are
    // the test's to step. Moved on until the start was seen to return, a
    // busy machine stepped them through a minute of pages (the mode page
    // drawn while a test counted the writes of its first 5 s).
    static void start(int product) {
        gp_edit([&](GlobalParams &g) { g.product_id = product; });
        on_board_time([] { ASSERT_EQ(lcd_start(), 0); }, 10, [] { return lcd_server().run.load() == 0; });
    }
    // Waits for the display thread to sleep, then moves board time on.
    static void step(int ms) {
        ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
        board_sim_clock_advance_ms(ms);
    }
    // The pictures from board time `since_ms` on, as one text per picture
    // read at (page, column) by the large font (column -1: wherever).
    static std::vector<std::pair<long long, std::string>> shown(int page, int column, long long since_ms) {
        std::vector<std::pair<long long, std::string>> out;
        const nlohmann::json all = lcd()["pictures"];
        for (const auto &p : all) {
            if (p["t_ms"].get<long long>() < since_ms)
                continue;
            const Pages pg = hex_pages(p["pages"]);
            out.emplace_back(p["t_ms"].get<long long>(),
                             column < 0 ? large_text_anywhere(pg, page) : trim(large_text(pg, page, column)));
        }
        return out;
    }
};

TEST_F(LcdServerTest, NotifiersQueueOnlyWhileRunningInTheirOrder) {
    LcdServer &s = lcd_server();
    lcd_notify_volume(35);
    lcd_notify_snapshot();
    EXPECT_TRUE(s.empty());
    s.run = 1;
    lcd_notify_volume(35);
    lcd_notify_mute(0);
    lcd_notify_snapshot();
    lcd_notify_save_record();
    std::vector<std::string> got;
    for (std::string e; s.take(&e);)
        got.push_back(e);
    EXPECT_EQ(got, (std::vector<std::string>{R"({"group":"notify","opt":"volume","data":{"volume":35}})",
                                              R"({"group":"notify","opt":"mute","data":{"mute":0}})",
                                              R"({"group":"notify","opt":"snapshot"})",
                                              R"({"group":"notify","opt":"save_record"})"}));
    s.run = 0;
}

TEST_F(LcdServerTest, StartNeedsBothModulesAndStopDropsEvents) {
    lcd_set_framework(nullptr); // keeps the one set
    start(2);
    EXPECT_EQ(lcd_server().run.load(), 1);
    lcd_notify_volume(1);
    stop();
    EXPECT_EQ(lcd_server().run.load(), 0);
    EXPECT_TRUE(lcd_server().empty());
    EXPECT_FALSE(lcd_server().thread.joinable());
    lcd_notify_volume(1);
    EXPECT_TRUE(lcd_server().empty());
}

TEST_F(LcdServerTest, ALineThatCannotBeOpenedStopsTheStart) {
    const int kept = config().lcd_gpios[2];
    config().lcd_gpios[2] = 0; // no line
    lcd_close_for_test();
    const long long writes = counter("writes");
    int r = 0;
    on_board_time([&] { r = lcd_start(); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(lcd_server().run.load(), 0);
    EXPECT_FALSE(lcd_server().thread.joinable());
    // Neither the lines opened before it nor standard input saw a write.
    EXPECT_EQ(counter("writes"), writes);
    config().lcd_gpios[2] = kept;
    ASSERT_EQ(lcd_start_init(), 0);
}

TEST_F(LcdServerTest, NormalLoopThreeEventsAtOnceThenThePagesReturn) {
    start(2);
    step(1000);
    const long long t0 = board_clock_ms();
    lcd_notify_volume(10);
    lcd_notify_mute(1);
    lcd_notify_snapshot();
    for (int i = 0; i < 30; ++i)
        step(200);
    auto pics = shown(1, -1, t0);
    std::vector<std::string> texts;
    for (auto &p : pics)
        texts.push_back(p.second);
    ASSERT_GE(pics.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "VOL: 20");
    EXPECT_EQ(texts[1], "Unmute");
    EXPECT_EQ(texts[2], "Snapshot");
    // Each pop-up gives way to the next within a tick; the last stays 3 s.
    EXPECT_LE(pics[1].first - pics[0].first, 200);
    EXPECT_LE(pics[2].first - pics[1].first, 200);
    EXPECT_GE(pics[3].first - pics[2].first, 3000);
    keep_picture("normal_loop");
}

TEST_F(LcdServerTest, NormalLoopPassesOverEventsItCannotRead) {
    start(2);
    step(1000);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    const long long t0 = board_clock_ms();
    LcdServer &s = lcd_server();
    s.push("{not json");
    s.push(R"({"group":"notify","opt":"volume","data":{"volume":"loud"}})");
    s.push(R"({"group":7,"opt":"snapshot"})");
    s.push(R"({"group":"notify","opt":"mute","data":{"mute":0}})");
    for (int i = 0; i < 10; ++i)
        step(200);
    EXPECT_TRUE(s.empty());
    std::vector<std::string> texts;
    for (auto &p : shown(1, -1, t0))
        texts.push_back(p.second);
    EXPECT_EQ(texts, std::vector<std::string>{"Mute"});
}

TEST_F(LcdServerTest, NormalLoopLockFlagKeepsTheModePage) {
    doc(DOC_SYSTEM, [](Json &s) { s["lcd"]["lock_stat"] = 1; });
    start(2);
    // Pictures the model kept from earlier tests are not this one's.
    const long long t0 = board_clock_ms();
    for (int i = 0; i < 12; ++i)
        step(1000);
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: 10.0.0.9");
    const nlohmann::json all = lcd()["pictures"];
    for (const auto &p : all) {
        if (p["t_ms"].get<long long>() < t0)
            continue;
        EXPECT_EQ(small_text(hex_pages(p["pages"]), 1).find("CPU:"), std::string::npos);
    }
}

TEST_F(LcdServerTest, RecordLoopShowsAnEventForThreeTicks) {
    gp_edit([](GlobalParams &g) {
        g.storage[0].status = 1;
        g.storage[0].free_mb = 8u << 10;
    });
    fw().update_panel_info([](PanelInfo &p) { p.input.present = 1; });
    Script::now().record_tasks = Json::parse(R"([{"storage_id": 0, "enable": 1}])");
    start(19);
    for (int i = 0; i < 5; ++i)
        step(200);
    EXPECT_EQ(large_text(pages(), 2, 189 - 72), "    <>REC");
    const long long t0 = board_clock_ms();
    lcd_notify_volume(30);
    for (int i = 0; i < 6; ++i)
        step(200);
    auto pics = shown(2, 189 - 72, t0);
    ASSERT_GE(pics.size(), 2u);
    EXPECT_EQ(pics[0].second, "VOL 060");
    EXPECT_EQ(pics[1].second, "<>REC");
    EXPECT_EQ(pics[1].first - pics[0].first, 600);
    keep_picture("record_loop");
}

// A stop posts the save event after the task's enable went to 0: whichever
// tick of the loop's one-second check it lands on, the pop-up shows and
// gives way to the stopped word, never to the paused one it replaced.
TEST_F(LcdServerTest, RecordLoopShowsStopAfterTheSaveOnEveryTick) {
    gp_edit([](GlobalParams &g) {
        g.storage[0].status = 1;
        g.storage[0].free_mb = 8u << 10;
    });
    fw().update_panel_info([](PanelInfo &p) { p.input.present = 1; });
    for (int phase = 0; phase < 5; ++phase) {
        SCOPED_TRACE("stop " + std::to_string(phase) + " ticks after the pause showed");
        Script::now().record_tasks = Json::parse(R"([{"storage_id": 0, "enable": 2}])");
        start(19);
        for (int i = 0; i < 5; ++i)
            step(200);
        ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
        ASSERT_EQ(large_text(pages(), 2, 189 - 72), "  {}PAUSE");
        for (int i = 0; i < phase; ++i)
            step(200);
        ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
        const long long t0 = board_clock_ms();
        Script::now().record_tasks = Json::parse(R"([{"storage_id": 0, "enable": 0}])");
        lcd_notify_save_record();
        for (int i = 0; i < 10; ++i)
            step(200);
        std::vector<std::string> words;
        std::vector<long long> at;
        for (auto &p : shown(2, 189 - 72, t0))
            if (words.empty() || words.back() != p.second) {
                words.push_back(p.second);
                at.push_back(p.first);
            }
        EXPECT_EQ(words, (std::vector<std::string>{"SAVING", "[]STOP"}));
        if (at.size() == 2) {
            EXPECT_EQ(at[1] - at[0], 600);
        }
        EXPECT_EQ(large_text(pages(), 2, 189 - 72), "   []STOP");
        stop();
    }
}

// What a picture shows, by its lines: the encoder, disk or medical page,
// a pop-up or the standby page.
std::string page_kind(const Pages &p) {
    if (small_text(p, 1).rfind("CPU:", 0) == 0)
        return "disk";
    if (small_text(p, 1, 0, false).rfind("ID:", 0) == 0)
        return "medical";
    if (small_text(p, 3, 0, false).rfind("IP:", 0) == 0)
        return trim(large_text(p, 1, 0)) == "STANDBY" ? "standby" : "encoder";
    return "other";
}

TEST_F(LcdServerTest, WorkMode2DrawsNoModePageAndSaveRecordDrawsNothing) {
    gp_edit([](GlobalParams &g) { g.work_mode = 2; });
    // The display thread's first sleep begins between these two readings
    // (board time stands once the thread is made).
    const long long before = board_clock_ms();
    start(2);
    const long long t0 = board_clock_ms();
    long long writes = counter("writes");
    while (board_clock_ms() + 1000 < before + 4990)
        step(1000);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    EXPECT_EQ(counter("writes"), writes);
    while (board_clock_ms() < t0 + 5000)
        step(1000);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    EXPECT_EQ(page_kind(pages()), "disk");
    board_sim_clock_advance_ms(100); // the model's quiet time
    // The mode page's 5 s.
    const long long drawn = lcd()["pictures"].back()["t_ms"].get<long long>();
    EXPECT_GE(drawn, before + 4990);
    EXPECT_LE(drawn, t0 + 5010);

    lcd_notify_save_record();
    writes = counter("writes");
    for (int i = 0; i < 14; ++i)
        step(200);
    EXPECT_TRUE(lcd_server().empty());
    EXPECT_EQ(counter("writes"), writes);
}

TEST_F(LcdServerTest, AnAddressObtainedEndsTheWait) {
    gp_edit([](GlobalParams &g) { std::strcpy(g.main_ip, kGpNoAddress); });
    start(2);
    step(1000);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: ---.---.---.---");
    gp_edit([](GlobalParams &g) { std::strcpy(g.main_ip, "10.0.0.9"); });
    step(1000);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: 10.0.0.9");
}

TEST_F(LcdServerTest, Product4WhileRecordingCyclesTwoTwoAndSixSeconds) {
    gp_edit([](GlobalParams &g) { g.rec_any = 1; });
    Script::now().patient = Json{{"id", "P-1"}, {"case_num", 4}, {"path", "/mnt/sdcard/P-1"}};
    Script::now().record_tasks = Json::parse(R"([{"enable": 1, "curr_file_name": "r.mp4", "duration": 1}])");
    start(4);
    const long long t0 = board_clock_ms();
    for (int i = 0; i < 40; ++i)
        step(1000);
    std::vector<std::pair<long long, std::string>> seen;
    const nlohmann::json all = lcd()["pictures"];
    for (const auto &p : all) {
        const std::string kind = page_kind(hex_pages(p["pages"]));
        if (p["t_ms"].get<long long>() >= t0 && (seen.empty() || seen.back().second != kind))
            seen.emplace_back(p["t_ms"].get<long long>(), kind);
    }
    // The first cycle takes the normal 5 s and 3 s, the next ones 2 s and 2 s;
    // the medical page stays its 6 s.
    std::vector<std::string> kinds;
    std::vector<long long> lasted;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        kinds.push_back(seen[i].second);
        lasted.push_back(seen[i + 1].first - seen[i].first);
    }
    ASSERT_GE(kinds.size(), 6u) << ::testing::PrintToString(kinds);
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 6),
              (std::vector<std::string>{"encoder", "disk", "medical", "encoder", "disk", "medical"}));
    EXPECT_EQ(std::vector<long long>(lasted.begin(), lasted.begin() + 6),
              (std::vector<long long>{5000, 3000, 6000, 2000, 2000, 6000}));

    // Once the recording stops the times return to 5 s and 3 s.
    gp_edit([](GlobalParams &g) { g.rec_any = 0; });
    const long long t1 = board_clock_ms();
    for (int i = 0; i < 30; ++i)
        step(1000);
    seen.clear();
    const nlohmann::json later = lcd()["pictures"];
    for (const auto &p : later) {
        const std::string kind = page_kind(hex_pages(p["pages"]));
        if (p["t_ms"].get<long long>() >= t1 && (seen.empty() || seen.back().second != kind))
            seen.emplace_back(p["t_ms"].get<long long>(), kind);
    }
    // The cycle under way keeps its 2 s; the last one seen has the old times.
    std::vector<long long> last;
    for (size_t i = 0; i + 2 < seen.size(); ++i)
        if (seen[i].second == "encoder" && seen[i + 1].second == "disk" && seen[i + 2].second == "encoder")
            last = {seen[i + 1].first - seen[i].first, seen[i + 2].first - seen[i + 1].first};
    EXPECT_EQ(last, (std::vector<long long>{5000, 3000}));
}

TEST_F(LcdServerTest, RecordLoopRefreshesPartlyEvery26TicksAndKeepsEventsInStandby) {
    start(19);
    step(200);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    std::vector<int> drawn;
    long long writes = counter("writes");
    for (int tick = 1; tick <= 60; ++tick) {
        step(200);
        ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
        const long long now = counter("writes");
        if (now != writes)
            drawn.push_back(tick);
        writes = now;
    }
    ASSERT_GE(drawn.size(), 2u) << ::testing::PrintToString(drawn);
    EXPECT_EQ(drawn[1] - drawn[0], 26) << ::testing::PrintToString(drawn);

    // Standby: the standby page once; events wait for the return.
    gp_edit([](GlobalParams &g) { g.mpp_running = 0; });
    for (int i = 0; i < 10; ++i)
        step(200);
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 20000), 1);
    EXPECT_EQ(page_kind(pages()), "standby");
    lcd_notify_volume(12);
    for (int i = 0; i < 10; ++i)
        step(200);
    EXPECT_FALSE(lcd_server().empty());
    const long long back = board_clock_ms();
    gp_edit([](GlobalParams &g) { g.mpp_running = 1; });
    for (int i = 0; i < 10; ++i)
        step(200);
    EXPECT_TRUE(lcd_server().empty());
    std::vector<std::string> words;
    for (auto &p : shown(2, 189 - 72, back))
        words.push_back(p.second);
    EXPECT_NE(std::find(words.begin(), words.end(), "VOL 024"), words.end()) << ::testing::PrintToString(words);
}

TEST_F(LcdServerTest, NotifiersRaceTheDisplayThread) {
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&, t] {
            while (!done) {
                lcd_notify_volume(t);
                lcd_notify_mute(t & 1);
                lcd_notify_snapshot();
                lcd_notify_save_record();
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < 3; ++round) {
        start(round == 1 ? 19 : 2);
        for (int i = 0; i < 5; ++i)
            step(200);
        stop();
    }
    done = true;
    for (auto &t : posters)
        t.join();
    EXPECT_EQ(lcd_server().run.load(), 0);
}

} // namespace
