// The status LCD server: the events its notifiers queue, start and stop,
// the two display loops stepped on the board clock, and notifiers racing
// the display thread.
#include "lcd_fixture.h"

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
    static void start(int product) {
        gp_edit([&](GlobalParams &g) { g.product_id = product; });
        on_board_time([] { ASSERT_EQ(lcd_start(), 0); });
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

TEST_F(LcdServerTest, NormalLoopLockFlagKeepsTheModePage) {
    doc(DOC_SYSTEM, [](Json &s) { s["lcd"]["lock_stat"] = 1; });
    start(2);
    for (int i = 0; i < 12; ++i)
        step(1000);
    EXPECT_EQ(small_text(pages(), 3, 0, false), "IP: 10.0.0.9");
    const nlohmann::json all = lcd()["pictures"];
    for (const auto &p : all)
        EXPECT_EQ(small_text(hex_pages(p["pages"]), 1).find("CPU:"), std::string::npos);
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
