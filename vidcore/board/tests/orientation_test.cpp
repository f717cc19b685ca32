// The accelerometer driver against the board's chip model: the orientation
// code of each camera family for the ways a camera is mounted, the edges of
// the raw-value rule, and the reads without a chip.
#include "board_fixture.h"

#include <fstream>

namespace {

class OrientationTest : public BoardTest {
  protected:
    void TearDown() override {
        accel_close();
        BoardTest::TearDown();
    }
    // The board of product `id` (its chip fitted where the product has it),
    // the accelerometer opened on it.
    void fit_product(int id, const std::string &chips = "[]") {
        accel_close();
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json")
            << "{\"product_id\": " << id << ", \"chips\": " << chips << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        ASSERT_EQ(accel_init(id), 0);
    }
    static void accel(const std::vector<std::string> &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set("accel", kv, &error)) << error;
    }
};

TEST_F(OrientationTest, EachFamilyReadsItsMounting) {
    struct Case {
        int product;
        const char *mounting;
        int code;
    } cases[] = {
        // Level or upside down only.
        {0, "normal", 0}, {0, "upside_down", 2}, {0, "left", 0}, {23, "upside_down", 2},
        {21, "normal", 0}, {21, "upside_down", 2}, {21, "left", 1}, {41, "right", 3},
        {3, "normal", 0}, {3, "upside_down", 2}, {3, "left", 1}, {18, "right", 3},
        {27, "normal", 0}, {27, "upside_down", 2}, {29, "left", 1}, {27, "right", 3},
        {1, "normal", 0}, {1, "upside_down", 2}, {1, "left", 1}, {1, "right", 3},
        // A camera without a rule of its own.
        {6, "upside_down", 0},
    };
    for (const Case &c : cases) {
        fit_product(c.product);
        accel({std::string("mounting=") + c.mounting});
        EXPECT_EQ(gsensor_read_tilt(c.product), c.code) << "product " << c.product << " " << c.mounting;
    }
    // The chip gets its set-up on the product's bus.
    fit_product(27);
    EXPECT_EQ(writes("i2c-0"), (Strings{"0x18=w 20 47", "0x18=w 21 00", "0x18=w 22 00", "0x18=w 23 88"}));
}

TEST_F(OrientationTest, RawValuesAtTheRulesEdges) {
    struct Case {
        int product;
        int x, y, z;
        int code;
    } cases[] = {
        // Upside down with x and y at 0: both angles ±180.
        {0, 0, 0, -1000, 2},
        // Product 3 counts |y| up to 706 as level, the sign of x deciding.
        {3, 5, 706, 0, 0},
        {3, -5, 706, 0, 2},
        {3, 5, 707, 0, 1},
        {3, 5, -707, 0, 3},
        // -2048 reads as 0.
        {3, -2048, 0, 0, 0},
        // By the angle of y and z: 45 degrees is between the ranges.
        {21, 0, 500, 500, 0},
        {21, 0, 520, 500, 2},
    };
    fit_product(3);
    for (const Case &c : cases) {
        accel({"x=" + std::to_string(c.x), "y=" + std::to_string(c.y), "z=" + std::to_string(c.z)});
        EXPECT_EQ(gsensor_read_tilt(c.product), c.code) << c.product << ": " << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(OrientationTest, OpenOnceAndReadsWithoutAChip) {
    fit_product(0);
    EXPECT_EQ(accel_init(0), -1); // already open
    accel_close();
    EXPECT_EQ(gsensor_read_tilt(0), -1);

    // No chip answers: every byte reads 255, each axis -1, both angles -135.
    fit_product(0, R"([{"type": "accel", "fitted": false}])");
    EXPECT_EQ(gsensor_read_tilt(0), 2);
    // No bus at all: the open fails.
    accel_close();
    board_sim_stop();
    std::ofstream(root_ + "/sim/board.json") << R"({"product_id": 2, "i2c": [1]})";
    ASSERT_EQ(board_sim_start(root_, false), 0);
    EXPECT_EQ(accel_init(0), -1);
    EXPECT_EQ(gsensor_read_tilt(0), -1);
}

} // namespace
