// The power chip's register layer, the USB-C controller and the gauge on
// the simulated board.
#include "board_fixture.h"

#include <fstream>
#include <memory>

namespace {

// Drives the power chip, gauge and USB-C functions against simulated models and compares their
// results and register writes with fixed values. SetUp replaces the base fixture's board with one
// listing two chips and opens the descriptor that the axp233 calls work on. Tests steer the models
// through set() and read the effect back from return values, the status struct or the write trace.
// The trace gathers everything since it was last cleared, so tests that compare writes clear it
// right before the call they measure.
class Axp233Test : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The chip on a board of its own: a chips entry, as an ordinary model has it.
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json") << R"({"chips": [{"type": "axp233"}, {"type": "gauge"}]})";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        // The charge-limit set-up waits a second of board time.
        board_sim_clock_scaled(1000);
        fd_ = axp233_open();
        ASSERT_GE(fd_, 0);
        // Drops whatever opening the chip wrote. FailedReadsAndClosedDevice expects an empty write
        // trace without clearing it first.
        board_sim_trace_clear();
    }
    // gtest runs this even after a failed ASSERT in SetUp, so fd_ may still be -1 here.
    void TearDown() override {
        axp233_fd_close(fd_);
        BoardTest::TearDown();
    }
    // An ASSERT needs a void function and ends only this helper: the calling test runs on, marked
    // as failed.
    static void set(const std::string &model, const Strings &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set(model, kv, &error)) << error;
    }
    int fd_ = -1;
};

TEST_F(Axp233Test, StatusReadersDecodeTheRegisters) {
    set("axp233", {"acin=0", "vbus=1", "key=1", "mv=3704", "discharge_ma=450"});
    // 3704 mV is the ADC pair 0xD2, 0x07: 3367 x 1.1.
    EXPECT_EQ(axp233_reg_read(fd_, 0x78), 0xD2);
    EXPECT_EQ(axp233_reg_read(fd_, 0x79) & 0x0F, 0x07);
    // 0xD2 x 16 + 7 = 3367 counts, times 1.1 is 3703.7; the fraction is cut, so the 3704 set above
    // reads back as 3703.
    EXPECT_EQ(axp233_battery_mv(fd_), 3703);

    Axp233Status st = axp233_status_initial();
    ASSERT_EQ(axp233_input_status_read(&st, fd_), 0);
    ASSERT_EQ(axp233_charge_status_read(&st, fd_), 0);
    ASSERT_EQ(axp233_irq5_read(&st, fd_), 0);
    ASSERT_EQ(axp233_battery_read(&st, fd_), 0);
    // VBUS alone with its path on charges the battery.
    EXPECT_EQ(Strings({"0", "0", "1", "1", "1", "1", "1", "1", "3703"}),
              Strings({std::to_string(st.acin_exist), std::to_string(st.acin_avail), std::to_string(st.vbus_exist),
                       std::to_string(st.vbus_avail), std::to_string(st.vbat_direction), std::to_string(st.charge),
                       std::to_string(st.bat_exist), std::to_string(st.irq5_bit3), std::to_string(st.battery_mv)}));
    EXPECT_EQ(st.irq5_bit7 + st.irq5_bit2 + st.irq5_bit0, 0);
    // Comes from the register, 300 + 1 x 150, not from the discharge_ma=450 given to the model;
    // that one reads as 0 while the battery charges.
    EXPECT_EQ(st.charge_ma, 450); // 0x33's code 1
    EXPECT_EQ(st.discharge_ma, 0);
    EXPECT_EQ(axp233_capacity_mah(fd_), 4199);
}

// A failed read is no reading: the fields stand; a closed device is
// skipped (-1 for descriptor -1, zeros for another negative one).
TEST_F(Axp233Test, FailedReadsAndClosedDevice) {
    set("axp233", {"acin=0", "fail_reads=1"});
    // This read uses up fail_reads=1, so it is set again for the status reader, whose second call
    // then succeeds.
    EXPECT_EQ(axp233_reg_read(fd_, 0x00), -1);
    set("axp233", {"fail_reads=1"});
    Axp233Status st = axp233_status_initial();
    EXPECT_EQ(axp233_input_status_read(&st, fd_), -2);
    // The initial status holds 1 while the model says acin=0, so 1 means untouched and 0 means
    // really read.
    EXPECT_EQ(st.acin_exist, 1);
    EXPECT_EQ(axp233_input_status_read(&st, fd_), 0);
    EXPECT_EQ(st.acin_exist, 0);

    Axp233Status closed = axp233_status_initial();
    EXPECT_EQ(axp233_input_status_read(&closed, -1), -1);
    EXPECT_EQ(closed.acin_exist, 1);
    EXPECT_EQ(axp233_input_status_read(&closed, -2), 0);
    EXPECT_EQ(closed.acin_exist, 0);
    EXPECT_EQ(axp233_input_status_read(nullptr, fd_), -1);
    EXPECT_EQ(axp233_power_off(-1), -1);
    EXPECT_EQ(axp233_reg_write(-1, 0x32, 0xCB), -1);
    EXPECT_EQ(axp233_battery_mv(-1), 0);
    EXPECT_TRUE(writes("axp233").empty());
}

// The accepted rows fit steps of 150 mA from 300: 1050 is (1050 - 300) / 150 = 5, hence 0xa5. Off
// the steps (1000) or above 2100 (2250), 0x33 is not written. The limits call writes 0x35 first,
// with 0x0c when the value has no code.
TEST_F(Axp233Test, ChargeCurrentTable) {
    struct Case {
        int ma;
        bool limits; // through axp233_charge_limits_set
        Strings writes;
    } cases[] = {
        {1000, false, {}},
        {1050, false, {"0x33=0xa5"}},
        {300, false, {"0x33=0xa0"}},
        {2100, false, {"0x33=0xac"}},
        {2250, false, {}},
        // 3000 mA caps the limit at 2100 and is no current of the table.
        {3000, true, {"0x35=0x0c"}},
        {1050, true, {"0x35=0x05", "0x33=0xa5"}},
        {1000, true, {"0x35=0x0c"}},
        {0, true, {"0x35=0x0c"}},
    };
    for (const Case &c : cases) {
        // Starting from 0xA1 shows that only the low half of 0x33 changes; the upper 0xa is kept.
        axp233_reg_write(fd_, 0x33, 0xA1);
        board_sim_trace_clear();
        if (c.limits)
            axp233_charge_limits_set(fd_, c.ma);
        else
            axp233_charge_current_set(fd_, c.ma);
        EXPECT_EQ(writes("axp233"), c.writes) << c.ma << (c.limits ? " limits" : "");
    }
}

// Mode 0 clears bit 7 of 0x33, mode 2 bit 7 of 0x30. Mode 1 writes both although nothing changes,
// and the trace still lists them. Mode 7 writes nothing, yet axp233_power_mode_get returns it.
TEST_F(Axp233Test, PowerModesAndPowerOff) {
    struct Case {
        int mode;
        Strings writes;
    } cases[] = {
        {0, {"0x33=0x21", "0x30=0x80"}},
        {1, {"0x33=0xa1", "0x30=0x80"}},
        {2, {"0x33=0xa1", "0x30=0x00"}},
        {7, {}},
    };
    for (const Case &c : cases) {
        axp233_reg_write(fd_, 0x33, 0xA1);
        axp233_reg_write(fd_, 0x30, 0x80);
        board_sim_trace_clear();
        axp233_power_mode_set(fd_, c.mode);
        EXPECT_EQ(writes("axp233"), c.writes) << c.mode;
        EXPECT_EQ(axp233_power_mode_get(), c.mode);
    }
    board_sim_trace_clear();
    EXPECT_EQ(axp233_power_off(fd_), 0);
    // The order counts as well: 0x32 has to be the last of the three writes.
    EXPECT_EQ(writes("axp233"), Strings({"0x82=0x00", "0xb8=0xf0", "0x32=0xcb"}));
    EXPECT_EQ(board_sim_get("axp233")["off"], true);
}

// Capacity and temperature are judged apart: "abc" is invalid while the 1500 beside it still gives
// 150.0. Temperatures are in tenths of a degree, and "auto" follows the battery level, 80 here.
TEST_F(Axp233Test, GaugeFiles) {
    struct Case {
        const char *capacity;
        const char *temp;
        int valid, ratio;
        float celsius;
    } cases[] = {
        {"57", "-400", 1, 57, -40.0f}, {"abc", "1500", 0, 0, 150.0f}, {"none", "none", 0, 0, 0.0f},
        {"", "x", 0, 0, 0.0f},         {"auto", "251", 1, 80, 25.1f},
    };
    // A battery that stands still, for the capacity that follows it.
    set("axp233", {"acin=0", "discharge_ma=0", "level=80"});
    for (const Case &c : cases) {
        set("gauge", {std::string("capacity=") + c.capacity, std::string("temp=") + c.temp});
        Axp233Status st{};
        // Seeded with 7, a value no row expects, so a 0 must have been written by the call.
        st.gauge_valid = 7;
        st.battery_ratio = 7;
        cw2017_capacity_read(&st);
        EXPECT_EQ(st.gauge_valid, c.valid) << c.capacity;
        EXPECT_EQ(st.battery_ratio, c.ratio) << c.capacity;
        EXPECT_FLOAT_EQ(cw2017_temp_read(), c.celsius) << c.temp;
    }
}

// The controller's two status bytes as the table of codes reads them.
TEST_F(Axp233Test, UsbPdContract) {
    auto chip = std::make_shared<BoardRegisterChip>();
    board_sim_attach_i2c(0, 0x08, chip);
    struct Case {
        uint8_t s0, s1;
        int attached, mv, ma;
    } cases[] = {
        {0x2A, 0x40, 1, 9000, 3000}, {0x00, 0x46, 1, 5000, 2400}, {0x00, 0x40, 1, 0, 500},
        {0x7F, 0x00, 0, 0, 5000},    {0x1D, 0x41, 1, 5000, 4000},
    };
    // Bit 0x40 of the second byte means attached. In 0x2A the high half gives 9000 mV and the low
    // half 3000 mA. With the first byte 0, the second decides: 0x46 gives 5000 mV and 2400 mA,
    // 0x40 gives 0 and 500.
    for (const Case &c : cases) {
        chip->set_reg(0x00, c.s0);
        chip->set_reg(0x01, c.s1);
        int attached = -1, mv = -1, ma = -1;
        ASSERT_EQ(pd_read_contract(&attached, &mv, &ma), 0);
        EXPECT_EQ(Strings({std::to_string(attached), std::to_string(mv), std::to_string(ma)}),
                  Strings({std::to_string(c.attached), std::to_string(c.mv), std::to_string(c.ma)}))
            << std::hex << int(c.s0) << " " << int(c.s1);
    }
    // A controller that does not answer.
    board_sim_detach_i2c(0, 0x08);
    int attached = 0, mv = 0, ma = 0;
    EXPECT_EQ(pd_read_contract(&attached, &mv, &ma), -1);
    pd_i2c_close();
}

// The controller model: 9 V taken only when offered, by the two writes.
TEST_F(Axp233Test, UsbPdNineVolts) {
    board_sim_stop();
    std::ofstream(root_ + "/sim/board.json") << R"({"chips": [{"type": "usbpd", "attached": 1, "mv": 5000}]})";
    ASSERT_EQ(board_sim_start(root_, false), 0);
    int attached = 0, mv = 0, ma = 0;
    ASSERT_EQ(pd_read_contract(&attached, &mv, &ma), 0);
    EXPECT_EQ(mv, 5000);
    ASSERT_EQ(pd_request_9v(), 0);
    ASSERT_EQ(pd_read_contract(&attached, &mv, &ma), 0);
    EXPECT_EQ(mv, 9000);
    set("usbpd", {"attached=0", "offer_9v=0"});
    set("usbpd", {"attached=1", "mv=5000"});
    // After the replug at 5 V the source no longer offers 9 V, so the request must fail rather
    // than report the earlier contract.
    EXPECT_EQ(pd_request_9v(), -1);
    pd_i2c_close();
}

} // namespace
