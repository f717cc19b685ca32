// Which video receivers a board fits, by product and by its chips list,
// and what the board refuses of a chips entry.
#include "board_sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test writes a board.json under its own temporary root, starts the simulator on it and asks
// the simulator what it fitted. start() stops a running board first, so one test can go through
// several descriptions in a loop. TearDown stops the board before its root is removed.
class BridgeModelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bmXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ + "/sim");
    }
    void TearDown() override {
        board_sim_stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void start(const std::string &board_json) {
        board_sim_stop();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the board starts on it.
        std::ofstream(root_ + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root_, false), 0);
    }
    // Names keep the order of the list with one space between, so the expected strings must be
    // written that way round. A model whose answer has no "fitted" key counts as absent.
    static std::string fitted() {
        std::string out;
        for (const char *chip : {"lt8619c", "lt9211c"})
            if (board_sim_get(chip).value("fitted", false))
                out += std::string(out.empty() ? "" : " ") + chip;
        return out;
    }
    std::string root_;
};

TEST_F(BridgeModelsTest, FitsTheReceiversOfTheProductAndTheChipsList) {
    struct Case {
        const char *board;
        const char *fitted;
    } cases[] = {
        {R"({"product_id": 0})", "lt8619c"},
        {R"({"product_id": 29})", "lt8619c"},
        {R"({"product_id": 9})", "lt8619c lt9211c"},
        {R"({"product_id": 2})", ""},
        {R"({})", ""},
        {R"({"product_id": 9, "chips": [{"type": "lt9211c", "fitted": false}]})", "lt8619c"},
        {R"({"product_id": 2, "chips": [{"type": "lt9211c", "bus": 1, "period": 0}]})", "lt9211c"},
    };
    // The checks after the loop read the board that the last row started, so the row with bus 1
    // and period 0 has to stay last.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        start(c.board);
        EXPECT_EQ(fitted(), c.fitted);
        bool listed = false;
        for (auto &m : board_sim_models())
            listed = listed || m == "lt8619c";
        // The model list has to name lt8619c exactly when the row expects it to be fitted.
        EXPECT_EQ(listed, std::string(c.fitted).find("lt8619c") != std::string::npos);
    }
    // The extra bridge sits where its entry put it.
    EXPECT_EQ(board_sim_get("i2c-1")["devices"], nlohmann::json::array({"0x2d"}));
    EXPECT_EQ(board_sim_get("lt9211c")["period"], 0);
}

TEST_F(BridgeModelsTest, RefusesChipsEntriesItCannotUse) {
    for (const char *entry : {R"({"type": "lt8619c", "pll": true})", R"({"type": "lt8619c", "hsync": 1})",
                              R"({"type": "lt9211c", "address": 200})", R"({"type": "lt9211c", "pll_lock": true})",
                              R"({"type": "lt9211c", "period": -2})"}) {
        SCOPED_TRACE(entry);
        start(std::string(R"({"product_id": 2, "chips": [)") + entry + "]}");
        EXPECT_EQ(fitted(), ""); // the whole file is refused: product 2 without chips
        EXPECT_TRUE(board_sim_get("board")["chips"].empty());
    }
}

TEST_F(BridgeModelsTest, SetsWhatTheReceiversShow) {
    start(R"({"product_id": 9})");
    std::string error;
    EXPECT_TRUE(board_sim_set("lt8619c", {"pll_lock=0", "hsync=0", "present=1"}, &error)) << error;
    // The keys differ by receiver: period is refused here and hsync is refused by lt9211c below.
    EXPECT_FALSE(board_sim_set("lt8619c", {"period=3"}, &error));
    EXPECT_FALSE(board_sim_set("lt8619c", {"pll_lock=2"}, &error));
    EXPECT_TRUE(board_sim_set("lt9211c", {"period=417084"}, &error)) << error;
    EXPECT_EQ(board_sim_get("lt9211c")["period"], 417084);
    // A period of -1 is taken, while -2 in a chips entry is refused above.
    EXPECT_TRUE(board_sim_set("lt9211c", {"period=-1"}, &error)) << error;
    EXPECT_FALSE(board_sim_set("lt9211c", {"hsync=1"}, &error));
    start(R"({"product_id": 2})");
    EXPECT_FALSE(board_sim_set("lt8619c", {"present=0"}, &error));
    EXPECT_EQ(error, "no lt8619c is fitted");
}

} // namespace
