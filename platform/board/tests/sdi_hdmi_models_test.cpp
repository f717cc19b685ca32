// Which bridge chips a product's board carries, and what board.json may
// change of that.
#include "board_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Boots the simulated board from a throwaway root directory and checks which bridge chip models
// come up for a product number and a chips list. Each start writes both JSON files before the
// board reads them; the tests then compare the model list, the SPI device flags, the traced models
// and register values. The running board is process-wide state, so a start first stops the one
// before it, and TearDown stops the last one before its root is removed.
class BridgeChipsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bcXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/mnt/hardware");
        fs::create_directories(root + "/sim");
    }
    void TearDown() override {
        board_sim_stop();
        fs::remove_all(root);
    }
    void start(int product, const std::string &chips) {
        board_sim_stop();
        // Both ofstream temporaries close at the end of their statements, so the files are
        // complete on disk before board_sim_start reads them.
        std::ofstream(root + "/mnt/hardware/hardware.json") << "{\"product_id\": " << product << "}";
        std::ofstream(root + "/sim/board.json") << "{\"chips\": " << chips << "}";
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    // Keeps only the five bridge names, so other models on the board do not disturb the
    // comparison. The order is that of board_sim_models, which makes the expected lists
    // order-sensitive.
    static std::vector<std::string> chips() {
        std::vector<std::string> out;
        for (auto &m : board_sim_models())
            for (const char *c : {"gv7601", "gv7700", "gs2972", "lt6911uxc", "lt86102uxe"})
                if (m == c)
                    out.push_back(m);
        return out;
    }
    std::string root;
};

TEST_F(BridgeChipsTest, ProductsCarryTheirGroupsChips) {
    struct Case {
        int product;
        const char *chips;
        std::vector<std::string> fitted;
        // spi20 goes with the gv7601 and spi30 with the gv7700: product 9 has both, and taking its
        // gv7601 away leaves spi3.0 alone.
        bool spi20, spi30;
    };
    const Case cases[] = {
        {0, "[]", {"gv7700", "lt86102uxe"}, false, true},
        {2, "[]", {"lt6911uxc"}, false, false},
        {9, "[]", {"gv7601", "gv7700"}, true, true},
        {5, "[]", {}, false, false},
        // The KX480 camera board: the GS2972 added, the splitter taken away.
        {1, R"([{"type": "gs2972"}, {"type": "lt86102uxe", "fitted": false}])", {"gv7700", "gs2972"}, false, true},
        {9, R"([{"type": "gv7601", "fitted": false}])", {"gv7700"}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.chips);
        start(c.product, c.chips);
        EXPECT_EQ(chips(), c.fitted);
        // A reply that is no object counts as no device; calling value() on it would throw.
        auto device = [](const char *spi) {
            auto j = board_sim_get(spi);
            return j.is_object() && j.value("device", false);
        };
        EXPECT_EQ(device("spi2.0"), c.spi20);
        EXPECT_EQ(device("spi3.0"), c.spi30);
        auto traced = board_sim_trace_models();
        // One-way check: every fitted chip must be traced, but further traced models are accepted.
        for (auto &chip : c.fitted)
            EXPECT_NE(std::find(traced.begin(), traced.end(), chip), traced.end()) << chip;
    }
    // The HDMI receiver's bus is the entry's; its registers show the input.
    start(2, R"([{"type": "lt6911uxc", "bus": 4}])");
    auto j = board_sim_get("lt6911uxc");
    EXPECT_EQ(j["device"], "i2c-4 0x2b");
    EXPECT_EQ(j["registers"]["0x86:0xa3"], "0x55");
    EXPECT_EQ(j["registers"]["0x85:0xea"], "0x07"); // 1920 = 0x0780
    EXPECT_EQ(board_sim_get("i2c-4")["devices"], nlohmann::json::array({"0x2b"}));
}

TEST_F(BridgeChipsTest, EntriesWithUnknownKeysLeaveTheDefaults) {
    for (const char *bad : {R"([{"type": "gv7601", "level": "C"}])", R"([{"type": "lt6911uxc", "bus": "x"}])",
                            R"([{"type": "gv7700", "speed": 1}])", R"([{"type": "gs2972", "fitted": 1}])"}) {
        SCOPED_TRACE(bad);
        start(9, bad);
        // The refused entry is dropped whole, so the list is empty and product 9 keeps its default
        // pair.
        EXPECT_TRUE(board_sim_get("board")["chips"].empty());
        EXPECT_EQ(chips(), (std::vector<std::string>{"gv7601", "gv7700"}));
    }
    std::string error;
    start(9, R"([{"type": "gv7601", "level": "B"}])");
    EXPECT_EQ(board_sim_get("gv7601")["level"], "B");
    EXPECT_FALSE(board_sim_set("gv7601", {"level=C"}, &error));
    // level=A is a good value for the gv7601 below; here the chip does not take the key.
    EXPECT_FALSE(board_sim_set("gv7700", {"level=A"}, &error));
    EXPECT_FALSE(board_sim_set("gs2972", {"present=0"}, &error)); // not fitted
    EXPECT_TRUE(board_sim_set("gv7601", {"level=A", "present=0"}, &error)) << error;
    EXPECT_EQ(board_sim_get("gv7601")["present"], false);
}

} // namespace
