// The simulated optics and the VCM chip model: the chip's set-up and
// position frames, what the optics make of the lens position and the
// subject, and the blur the media stand-in is told.
#include "board_io.h"
#include "board_optics.h"
#include "board_sim.h"
#include "board_sim_internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/i2c-dev.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write_text(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class OpticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        char tmpl[] = "/tmp/boXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        if (fd >= 0)
            bio_close(fd);
        board_sim_stop();
        fs::remove_all(root);
    }
    // A board with the lens and the board.json text given.
    void start(int lens_id, const std::string &board_json) {
        write_text(root + "/mnt/hardware/hardware.json", R"({"lens_id": )" + std::to_string(lens_id) + "}");
        write_text(root + "/sim/board.json", board_json);
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    void open_vcm() {
        fd = bio_open((root + "/dev/i2c-3").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x0c), 0);
    }
    // Every frame is acknowledged, whatever the chip makes of it.
    void frame(std::vector<uint8_t> bytes) {
        ASSERT_EQ(bio_write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void setup_frames() {
        frame({0xec, 0xa3});
        frame({0xa1, 0x04});
        frame({0xf2, 0x00});
        frame({0xdc, 0x51});
    }

    std::string root;
    int fd = -1;
};

TEST_F(OpticsTest, VcmChipTakesPositionsOnlyAfterACompleteSetUp) {
    start(4, R"({"optics": {"enabled": true}})");
    open_vcm();
    auto vcm = board_sim_get("vcm");
    EXPECT_EQ(vcm["ready"], false);
    EXPECT_EQ(vcm["code"], 512);
    EXPECT_EQ(vcm["rejected"], 0);
    struct Step {
        std::vector<uint8_t> bytes;
        bool ready;
        int code;
        int rejected;
    } steps[] = {
        {{0x20, 0x00}, false, 512, 1}, // a position before any set-up
        {{0xa1, 0x04}, false, 512, 2}, // set-up out of order
        {{0xec, 0xa3}, false, 512, 2},
        {{0xdc, 0x51}, false, 512, 3}, // A1 and F2 missing
        {{0xa1, 0x04}, false, 512, 3},
        {{0x20, 0x00}, false, 512, 4}, // still not set up
        {{0xf2, 0x00}, false, 512, 4},
        {{0xdc, 0x52}, false, 512, 5}, // a wrong closing byte
        {{0xdc, 0x51}, true, 512, 5},
        {{0x10, 0x01}, true, 256, 5},
        {{0x3f, 0xf0}, true, 1023, 5},
        {{0x12, 0x31}, true, 0x123, 5},
        {{0x20, 0x0c}, true, 0x123, 6},       // control bits above 3
        {{0x20, 0x00, 0x00}, true, 0x123, 7}, // not two bytes
        {{0x20}, true, 0x123, 8},
        {{0x7f, 0x00}, true, 0x123, 9},  // no such command
        {{0xec, 0xa3}, false, 0x123, 9}, // a new set-up: not ready until it ends
        {{0x01, 0x00}, false, 0x123, 10},
    };
    for (auto &s : steps) {
        frame(s.bytes);
        vcm = board_sim_get("vcm");
        EXPECT_EQ(vcm["ready"], s.ready) << vcm;
        EXPECT_EQ(vcm["code"], s.code) << vcm;
        EXPECT_EQ(vcm["rejected"], s.rejected) << vcm;
    }
    EXPECT_EQ(vcm["positions"], 3);
    EXPECT_EQ(vcm["mode"], 0);
    EXPECT_EQ(vcm["timing"], nullptr); // the new set-up has not sent its own
    // The bus keeps the frames as they went on the wire.
    auto trace = board_sim_trace("i2c-3");
    ASSERT_EQ(trace.size(), std::size(steps));
    EXPECT_EQ(trace[2].key, "0x0c");
    EXPECT_EQ(trace[2].value, "w ec a3");
    // The optics follow the kept code.
    EXPECT_EQ(board_sim_get("optics")["position"], 0x123);
}

TEST_F(OpticsTest, VcmSetUpLeavesTheTimingOutOnlyInARingMode) {
    start(4, "{}");
    open_vcm();
    // Mode 3: A1 carries bit 3 and no F2 follows.
    for (auto f : std::vector<std::vector<uint8_t>>{{0xec, 0xa3}, {0xa1, 0x0c}, {0xdc, 0x51}, {0x05, 0x01}})
        frame(f);
    auto vcm = board_sim_get("vcm");
    EXPECT_EQ(vcm["ready"], true);
    EXPECT_EQ(vcm["mode"], 1);
    EXPECT_EQ(vcm["timing"], nullptr);
    EXPECT_EQ(vcm["code"], 0x50);
    EXPECT_EQ(vcm["control"], 1);
    // Mode 0 (slew 2) needs its timing frame, a multiple of 8.
    for (auto f : std::vector<std::vector<uint8_t>>{{0xec, 0xa3}, {0xa1, 0x06}, {0xdc, 0x51}, {0xf2, 0x0c}})
        frame(f);
    vcm = board_sim_get("vcm");
    EXPECT_EQ(vcm["ready"], false);
    EXPECT_EQ(vcm["rejected"], 2);
    frame({0xf2, 0x18});
    frame({0xdc, 0x51});
    vcm = board_sim_get("vcm");
    EXPECT_EQ(vcm["ready"], true);
    EXPECT_EQ(vcm["mode"], 0);
    EXPECT_EQ(vcm["slew"], 2);
    EXPECT_EQ(vcm["timing"], 3);
}

TEST_F(OpticsTest, VcmLensFocusFollowsTheSubjectAndTheCode) {
    start(4, R"({"optics": {"enabled": true, "subject_cm": 150, "blur": 0.5}})");
    open_vcm();
    auto o = board_sim_get("optics");
    EXPECT_EQ(o["lens"], "vcm");
    EXPECT_EQ(o["subject_cm"], 150);
    EXPECT_EQ(o["in_focus"], 360.0);
    EXPECT_EQ(o["position"], 512.0);
    EXPECT_EQ(o["defocus"], 152.0);
    EXPECT_EQ(boardsim::optics_subject_cm(), 150);

    std::string error;
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=40"}, &error)) << error;
    o = board_sim_get("optics");
    EXPECT_EQ(o["in_focus"], 855.0);
    EXPECT_EQ(boardsim::optics_subject_cm(), 40);
    // Near and far ends stay within the driver's codes.
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=1"}, &error));
    EXPECT_EQ(board_sim_get("optics")["in_focus"], 1007.0);
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=1000000"}, &error));
    EXPECT_EQ(board_sim_get("optics")["in_focus"], 180.0);
    for (const char *bad : {"subject_cm=0", "subject_cm=x", "subject_cm=1000001", "blur=2"}) {
        EXPECT_FALSE(board_sim_set("optics", {bad}, &error)) << bad;
        EXPECT_NE(error.find("subject_cm"), std::string::npos) << error;
    }
    EXPECT_EQ(boardsim::optics_subject_cm(), 1000000);

    // At 40 cm the lens is focused at 855: a picture of 720 lines blurs by
    // blur x |defocus| x 720 / 1080, and only on capture device 0.
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=40"}, &error));
    setup_frames();
    frame({855 >> 4, (855 << 4 | 1) & 0xff});
    double sigma = -1;
    EXPECT_EQ(board_optics_blur(0, 720, &sigma), 1);
    EXPECT_EQ(sigma, 0.0);
    frame({(855 - 30) >> 4, ((855 - 30) << 4 | 1) & 0xff});
    EXPECT_EQ(board_sim_get("optics")["defocus"], -30.0);
    EXPECT_EQ(board_optics_blur(0, 720, &sigma), 1);
    EXPECT_DOUBLE_EQ(sigma, 0.5 * 30 * 720 / 1080);
    EXPECT_EQ(board_optics_blur(1, 720, &sigma), 0);
    EXPECT_EQ(sigma, 0.0);
}

TEST_F(OpticsTest, MotorisedLensFocusFollowsZoomSubjectAndFocusMotor) {
    start(0, R"({"optics": {"enabled": true, "subject_cm": 2000}})");
    auto o = board_sim_get("optics");
    EXPECT_EQ(o["lens"], "T5589B");
    // Until the motors report, the lens counts as in focus.
    EXPECT_EQ(o["position"], nullptr);
    EXPECT_EQ(o["defocus"], nullptr);
    double sigma = -1;
    EXPECT_EQ(board_optics_blur(0, 1080, &sigma), 1);
    EXPECT_EQ(sigma, 0.0);
    EXPECT_TRUE(board_sim_get("vcm").is_null());

    // T5589B's rows at 1x {100, 1709, -446, ...} and at 12x {1200, -70, 415,
    // 439, 463, 495, 511, 534, 574, none...} over 2000, 1000, 500, 300,
    // 250, 200, 150, ... cm; zoom scale 4, focus scale -2, and the lens'
    // bias of 0 steps at 1x and 10 at 12x.
    struct Case {
        int zoom1, subject_cm;
        double in_focus;
        int ratio;
    } cases[] = {
        {1709 * 4, 2000, 892, 100},          // the first cell
        {1709 * 4, 5000, 892, 100},          // farther than the table: its first column
        {-70 * 4, 150, -2 * 574 + 10, 1200}, // the last valid cell
        {-70 * 4, 100, -2 * 574 + 10, 1200}, // closer than the lens focuses: its near end
        {-70 * 4, 400, -2 * 479 + 10, 1200}, // halfway between 500 and 300 cm
        {1709 * 4 + 400, 2000, 892, 100},    // past the wide end of the zoom
    };
    for (auto &c : cases) {
        std::string error;
        ASSERT_TRUE(board_sim_set("optics", {"subject_cm=" + std::to_string(c.subject_cm)}, &error)) << error;
        boardsim::optics_set_motor_positions(c.zoom1, 0);
        o = board_sim_get("optics");
        EXPECT_EQ(o["in_focus"], c.in_focus) << c.zoom1 << " " << c.subject_cm;
        // The zoom1 column stands still over the last rows: the first of them.
        EXPECT_NEAR(o["ratio"].get<double>(), c.ratio, 10) << c.zoom1;
        EXPECT_EQ(o["position"], 0.0);
        EXPECT_EQ(o["defocus"], -c.in_focus);
    }
    // The focus motor moves the lens through focus; the blur follows.
    std::string error;
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=400"}, &error)) << error;
    const uint64_t changes = board_sim_get("optics")["defocus_changes"];
    boardsim::optics_set_motor_positions(-70 * 4, -948 + 6);
    o = board_sim_get("optics");
    EXPECT_EQ(o["defocus"], 6.0);
    // Every change of the defocus counts, whatever made it; a report or a
    // subject that leaves it as it was does not.
    EXPECT_EQ(o["defocus_changes"], changes + 1);
    boardsim::optics_set_motor_positions(-70 * 4, -948 + 6);
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=400"}, &error)) << error;
    EXPECT_EQ(board_sim_get("optics")["defocus_changes"], changes + 1);
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=300"}, &error)) << error;
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=400"}, &error)) << error;
    boardsim::optics_set_motor_positions(-70 * 4, -948 + 7);
    boardsim::optics_set_motor_positions(-70 * 4, -948 + 6);
    EXPECT_EQ(board_sim_get("optics")["defocus_changes"], changes + 5);
    EXPECT_EQ(board_optics_blur(0, 1080, &sigma), 1);
    EXPECT_DOUBLE_EQ(sigma, 0.25 * 6);
    // Between rows the focus runs between the rows' values.
    boardsim::optics_set_motor_positions(1709 * 4, 0);
    const double wide = board_sim_get("optics")["in_focus"];
    boardsim::optics_set_motor_positions(-70 * 4, 0);
    const double tele = board_sim_get("optics")["in_focus"];
    double before = wide;
    for (int z = 1709 * 4; z >= -70 * 4; z -= 400) {
        boardsim::optics_set_motor_positions(z, 0);
        const double f = board_sim_get("optics")["in_focus"];
        EXPECT_LE(f, before + 12) << z; // T5589B's curves fall toward the long end, give or take the bias
        EXPECT_GE(f, tele - 1);
        EXPECT_LE(f, wide + 12);
        before = f;
    }

    // A lens id without a table takes the description's model name.
    board_sim_stop();
    start(7, R"({"optics": {"enabled": true, "lens": "F181X1"}})");
    EXPECT_EQ(board_sim_get("optics")["lens"], "F181X1");
    EXPECT_EQ(board_sim_get("optics")["lens_id"], 7);
    boardsim::optics_set_motor_positions(-5 * 4, 100);
    EXPECT_TRUE(board_sim_get("optics")["in_focus"].is_number());
    board_sim_stop();
    testing::internal::CaptureStderr();
    start(7, R"({"optics": {"enabled": true, "lens": "Z999"}})");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("optics lens"), std::string::npos);
    EXPECT_EQ(board_sim_get("optics")["lens"], nullptr);
    EXPECT_EQ(board_sim_get("optics")["in_focus"], nullptr);
}

TEST_F(OpticsTest, WithoutOpticsThePictureIsNotTouched) {
    double sigma = -1;
    // No board at all.
    EXPECT_EQ(board_optics_blur(0, 720, &sigma), 0);
    EXPECT_EQ(sigma, 0.0);
    // Optics off by default; no VCM chip on another lens.
    start(0, "{}");
    EXPECT_EQ(board_optics_blur(0, 720, &sigma), 0);
    EXPECT_EQ(board_sim_get("optics")["enabled"], false);
    EXPECT_TRUE(board_sim_get("vcm").is_null());
    EXPECT_EQ(board_sim_get("i2c-3")["devices"], nlohmann::json::array());
    board_sim_stop();
    EXPECT_TRUE(board_sim_get("optics").is_null());

    // A description naming the chip attaches it on any lens.
    start(1, R"({"chips": [{"type": "vcm"}]})");
    EXPECT_EQ(board_sim_get("i2c-3")["devices"], nlohmann::json::array({"0x0c"}));
    EXPECT_EQ(board_sim_get("vcm")["code"], 512);
    board_sim_stop();

    // An unusable optics entry is named and leaves the defaults.
    for (const char *bad : {R"({"optics": {"enabled": 1}})", R"({"optics": {"subject_cm": 0}})",
                            R"({"optics": {"blur": -1}})", R"({"optics": [1]})"}) {
        testing::internal::CaptureStderr();
        start(4, bad);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("optics"), std::string::npos) << bad << ": " << err;
        EXPECT_EQ(board_sim_get("optics")["enabled"], false) << bad;
        EXPECT_EQ(board_optics_blur(0, 720, &sigma), 0) << bad;
        board_sim_stop();
    }
}

} // namespace
