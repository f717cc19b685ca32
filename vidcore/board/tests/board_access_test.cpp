// The GPIO table, the I2C operations and the SPI layer against the
// simulated board.
#include "board_fixture.h"

#include "board_io.h"

#include <cstring>
#include <linux/spi/spidev.h>
#include <memory>
#include <mutex>

using Strings = std::vector<std::string>;

namespace {

int count_of(const Strings &v, const std::string &s) {
    int n = 0;
    for (const auto &x : v)
        n += x == s;
    return n;
}

} // namespace

// ---- GPIO ----

// A line requested again is exported once, but its direction is written
// again and its value file reopened into the same entry.
TEST_F(BoardTest, RequestingALineTwiceReusesItsEntry) {
    int fd1 = gpio_request(300, "out");
    ASSERT_GT(fd1, 0);
    int fd2 = gpio_request(300, "out");
    ASSERT_GT(fd2, 0);
    EXPECT_NE(fd1, fd2);
    Strings w = writes("gpio");
    EXPECT_EQ(count_of(w, "export=300"), 1);
    EXPECT_EQ(count_of(w, "gpio300/direction=out"), 2);

    EXPECT_EQ(gpio_set_value(300, 1), 0);
    EXPECT_EQ(board_sim_gpio_get(300), 1);

    // One entry for the line: 511 further lines fill the table exactly, and
    // every one of them still has its own entry.
    for (int i = 1; i <= 511; ++i)
        ASSERT_GT(gpio_request(400 + i, "out"), 0) << i;
    EXPECT_EQ(gpio_set_value(300, 0), 0);
    for (int i = 1; i <= 511; ++i)
        ASSERT_EQ(gpio_set_value(400 + i, 1), 0) << i;

    // The table is full: a new line takes entry 0, where the last line
    // landed (lines fill the table from the top), and that line loses it.
    ASSERT_GT(gpio_request(1000, "out"), 0);
    EXPECT_EQ(gpio_set_value(1000, 1), 0);
    EXPECT_EQ(gpio_set_value(911, 0), -1);
    EXPECT_EQ(gpio_set_value(910, 0), 0);
    EXPECT_EQ(gpio_set_value(300, 1), 0);
}

TEST_F(BoardTest, ValuesTravelAsOneCharacter) {
    ASSERT_GT(gpio_request(40, "out"), 0);
    board_sim_trace_clear();
    EXPECT_EQ(gpio_set_value(40, 10), 0);
    EXPECT_EQ(gpio_set_value(40, 0), 0);
    EXPECT_EQ(value_writes(), (Strings{"40=1", "40=0"}));

    ASSERT_GT(gpio_request(41, "in"), 0);
    int v = 7;
    board_sim_gpio_drive(41, 1);
    EXPECT_EQ(gpio_get_value(41, &v), 0);
    EXPECT_EQ(v, 1);
    board_sim_gpio_drive(41, 0);
    EXPECT_EQ(gpio_get_value(41, &v), 0);
    EXPECT_EQ(v, 0);
}

// Lines never requested, released lines and bad arguments fail with -1
// and touch nothing.
TEST_F(BoardTest, LinesOutsideTheTableFail) {
    int v = 7;
    EXPECT_EQ(gpio_set_value(42, 1), -1);
    EXPECT_EQ(gpio_get_value(42, &v), -1);
    EXPECT_EQ(v, 7);

    ASSERT_GT(gpio_request(42, "out"), 0);
    EXPECT_EQ(gpio_release(42), 0);
    EXPECT_EQ(gpio_set_value(42, 1), -1);

    EXPECT_EQ(gpio_request(0, "out"), -1);
    EXPECT_EQ(gpio_request(-1, "out"), -1);
    EXPECT_EQ(gpio_request(43, nullptr), -1);
    EXPECT_EQ(gpio_set_value(0, 1), -1);
    EXPECT_EQ(gpio_get_value(42, nullptr), -1);
    EXPECT_EQ(gpio_write_fd(-1, 1), -1);
    EXPECT_EQ(gpio_read_fd(-1, &v), -1);
    EXPECT_EQ(gpio_set_direct(-1, 1, "out"), -1);
    EXPECT_EQ(gpio_read_state(44, nullptr, nullptr), -1);
    EXPECT_EQ(value_writes(), Strings{});
}

TEST_F(BoardTest, DirectDrivingBypassesTheTable) {
    // Value 0: only the direction.
    EXPECT_EQ(gpio_set_direct(50, 0, "out"), 0);
    EXPECT_EQ(writes("gpio"), (Strings{"export=50", "gpio50/direction=out"}));

    board_sim_trace_clear();
    EXPECT_EQ(gpio_set_direct(50, 10, ""), 0);
    EXPECT_EQ(gpio_set_direct(50, 1, nullptr), 0);
    EXPECT_EQ(writes("gpio"), (Strings{"gpio50/value=1", "gpio50/value=1"}));
    EXPECT_EQ(gpio_set_value(50, 0), -1); // still not in the table

    int v = -1;
    char dir[11] = {};
    board_sim_gpio_drive(51, 1);
    EXPECT_EQ(gpio_read_state(51, &v, dir), 0);
    EXPECT_STREQ(dir, "in");
    EXPECT_EQ(v, 1);
}

TEST_F(BoardTest, TableInitAndDeinitPairUp) {
    EXPECT_EQ(gpio_table_init(), -1); // the fixture initialised it
    ASSERT_GT(gpio_request(60, "out"), 0);
    EXPECT_EQ(gpio_table_deinit(), 0);
    EXPECT_EQ(gpio_table_deinit(), -1);
    EXPECT_EQ(gpio_set_value(60, 1), -1);
    EXPECT_EQ(gpio_table_init(), 0);
}

// ---- I2C ----

namespace {

// Acknowledges writes and refuses every read.
class WriteOnlyChip : public BoardI2cDevice {
  public:
    bool i2c_write(const uint8_t *, size_t) override { return true; }
    bool i2c_read(uint8_t *, size_t) override { return false; }
};

} // namespace

TEST_F(BoardTest, ByteRegistersAndAbsentDevices) {
    auto chip = std::make_shared<BoardRegisterChip>();
    board_sim_attach_i2c(1, 0x3b, chip);
    int fd = i2c_open_device("/dev/i2c-1", 0x3b);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(i2c_write_byte_data(fd, 0x112, 0x34), 0); // the register is cut to 8 bits
    EXPECT_EQ(chip->reg(0x12), 0x34);
    chip->set_reg(0x13, 0xa5);
    EXPECT_EQ(i2c_read_byte_data(fd, 0x13), 0xa5);
    EXPECT_EQ(i2c_read_byte_data_at(fd, 0x77, 0x12), 0x34);

    // A descriptor of 0 is an absent device: no bus access at all.
    board_sim_trace_clear();
    EXPECT_EQ(i2c_read_byte_data(0, 0x13), 0);
    EXPECT_EQ(i2c_write_byte_data(0, 0x13, 1), 0);
    EXPECT_EQ(i2c_write_block(0, 0x13, nullptr, 4), 0);
    EXPECT_EQ(board_sim_trace("i2c-1").size(), 0u);

    // A chip that stopped answering reads 255.
    board_sim_detach_i2c(1, 0x3b);
    EXPECT_EQ(i2c_read_byte_data(fd, 0x13), 255);
    EXPECT_EQ(i2c_write_byte_data(fd, 0x13, 1), -1);
    i2c_close_device(fd);

    EXPECT_EQ(i2c_open_device("/dev/i2c-9", 0x3b), -1);
    EXPECT_EQ(i2c_open_device(nullptr, 0x3b), -1);
}

// A block write goes out in 32-byte chunks whose register wraps at 256.
TEST_F(BoardTest, BlockWriteChunksWrapTheRegister) {
    auto chip = std::make_shared<BoardRegisterChip>();
    board_sim_attach_i2c(2, 0x50, chip);
    int fd = i2c_open_device("/dev/i2c-2", 0x50);
    ASSERT_GT(fd, 0);
    uint8_t data[256];
    for (int i = 0; i < 256; ++i)
        data[i] = static_cast<uint8_t>(i);
    board_sim_trace_clear();
    EXPECT_EQ(i2c_write_block(fd, 0x90, data, 256), 0);

    Strings firsts;
    for (const auto &e : board_sim_trace("i2c-2")) {
        EXPECT_EQ(e.key, "0x50");
        ASSERT_EQ(e.value.size(), 2 + 33 * 3 - 1) << e.value; // "w " and 33 bytes
        firsts.push_back(e.value.substr(2, 2));
    }
    EXPECT_EQ(firsts, (Strings{"90", "b0", "d0", "f0", "10", "30", "50", "70"}));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(chip->reg(static_cast<uint8_t>(0x90 + i)), i) << i;
    i2c_close_device(fd);
}

// Reads come in full chunks and one short last chunk, each from its own
// register, and never write past the bytes asked for.
TEST_F(BoardTest, BlockReadChunks) {
    auto chip = std::make_shared<BoardRegisterChip>();
    for (int r = 0; r < 256; ++r)
        chip->set_reg(static_cast<uint8_t>(r), static_cast<uint8_t>(r ^ 0x5a));
    board_sim_attach_i2c(2, 0x51, chip);
    int fd = i2c_open_device("/dev/i2c-2", 0x51);
    ASSERT_GT(fd, 0);

    uint8_t buf[48];
    memset(buf, 0xee, sizeof buf);
    EXPECT_EQ(i2c_read_block(fd, 0xf0, buf, 40), 8); // the last chunk's count
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(buf[i], static_cast<uint8_t>(((0xf0 + i) & 0xff) ^ 0x5a)) << i;
    for (int i = 40; i < 48; ++i)
        EXPECT_EQ(buf[i], 0xee) << i;

    EXPECT_EQ(i2c_read_block(fd, 0, buf, 0), 0);
    EXPECT_EQ(i2c_read_block(fd, 0, nullptr, 4), -1);
    board_sim_detach_i2c(2, 0x51);
    EXPECT_EQ(i2c_read_block(fd, 0, buf, 4), -1);
    i2c_close_device(fd);
}

TEST_F(BoardTest, OneShotAccessTellsItsFailuresApart) {
    auto chip = std::make_shared<BoardRegisterChip>();
    chip->set_reg(0x21, 0x42);
    board_sim_attach_i2c(3, 0x40, chip);
    board_sim_attach_i2c(3, 0x41, std::make_shared<WriteOnlyChip>());

    EXPECT_EQ(i2c_reg_read_once(3, 0x40, 0x21), 0x42);
    EXPECT_EQ(i2c_reg_write_once(3, 0x40, 0x22, 0x99), 0);
    EXPECT_EQ(chip->reg(0x22), 0x99);

    EXPECT_EQ(i2c_reg_read_once(7, 0x40, 0x21), -1);    // no such bus
    EXPECT_EQ(i2c_reg_read_once(3, 0x400, 0x21), -2);   // no such address
    EXPECT_EQ(i2c_reg_read_once(3, 0x44, 0x21), -3);    // nothing answers the write
    EXPECT_EQ(i2c_reg_read_once(3, 0x41, 0x21), -4);    // the read is refused
    EXPECT_EQ(i2c_reg_write_once(7, 0x40, 0x22, 1), -1);
    EXPECT_EQ(i2c_reg_write_once(3, 0x400, 0x22, 1), -2);
    EXPECT_EQ(i2c_reg_write_once(3, 0x44, 0x22, 1), -3);
}

// ---- SPI ----

namespace {

// Keeps what reached it and answers with a fixed byte.
class SpiProbe : public BoardSpiDevice {
  public:
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        std::lock_guard<std::mutex> lock(mu);
        if (tx)
            seen.assign(tx, tx + len);
        else
            seen.assign(len, 0);
        if (rx)
            memset(rx, 0x5c, len);
    }
    std::vector<uint8_t> last() {
        std::lock_guard<std::mutex> lock(mu);
        return seen;
    }
    std::mutex mu;
    std::vector<uint8_t> seen;
};

} // namespace

// The front panel's options taken before a stepper chip opens with the
// defaults: each device keeps the options it was opened with, for its
// set-up and for every transfer after.
TEST_F(BoardTest, EachSpiDeviceKeepsItsOptions) {
    board_sim_attach_spi(1, 0, std::make_shared<SpiProbe>());
    board_sim_attach_spi(1, 1, std::make_shared<SpiProbe>());
    const SpiOptions before = spi_current_options();

    spi_set_options(0, 8, 1000000, 0);
    int panel = spi_open("/dev/spidev1.0");
    ASSERT_GT(panel, 0);
    int motor = spi_open_with("/dev/spidev1.1", spi_default_options());
    ASSERT_GT(motor, 0);
    const uint8_t px[2] = {0xae, 0x01};
    uint8_t rx[3];
    EXPECT_GT(spi_transfer(panel, px, rx, 2), 0);
    EXPECT_GT(spi_reg_write(motor, 0x20, 0x1e01), 0);
    EXPECT_GT(spi_transfer(panel, px, rx, 2), 0);

    EXPECT_EQ(writes("spi1.0"), (Strings{"mode=0x00", "bits=8", "speed=1000000",
                                         "xfer=mode=0x00 bits=8 speed=1000000 tx=ae 01",
                                         "xfer=mode=0x00 bits=8 speed=1000000 tx=ae 01"}));
    EXPECT_EQ(writes("spi1.1"), (Strings{"mode=0x0f", "bits=8", "speed=200000",
                                         "xfer=mode=0x0f bits=8 speed=200000 tx=20 01 1e"}));
    // The process-wide options are still the panel's for whoever opens next.
    const SpiOptions now = spi_current_options();
    EXPECT_EQ(now.mode, 0u);
    EXPECT_EQ(now.speed_hz, 1000000u);

    spi_close(panel);
    spi_close(motor);
    spi_set_options(before.mode, before.bits, before.speed_hz, before.delay_us);
}

// On dual and quad lines only one direction travels: the device sees the
// transmit bytes or fills the receive buffer, never both, unless the chip
// loops back.
TEST_F(BoardTest, DualAndQuadTransfersCarryOneDirection) {
    auto probe = std::make_shared<SpiProbe>();
    board_sim_attach_spi(2, 0, probe);
    const struct {
        uint32_t mode;
        bool tx_reaches;
        bool rx_filled;
    } cases[] = {
        {0x0f, true, true},
        {0x0f | SPI_TX_QUAD, true, false},
        {0x0f | SPI_TX_DUAL | SPI_RX_DUAL, true, false},
        {0x0f | SPI_RX_DUAL, false, true},
        {0x0f | SPI_RX_QUAD, false, true},
        {0x0f | SPI_LOOP | SPI_TX_QUAD, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        SpiOptions o = spi_default_options();
        o.mode = c.mode;
        int fd = spi_open_with("/dev/spidev2.0", o);
        ASSERT_GT(fd, 0);
        const uint8_t tx[3] = {0x11, 0x22, 0x33};
        uint8_t rx[3] = {0xaa, 0xaa, 0xaa};
        EXPECT_GT(spi_transfer(fd, tx, rx, 3), 0);
        EXPECT_EQ(probe->last(), c.tx_reaches ? std::vector<uint8_t>({0x11, 0x22, 0x33})
                                              : std::vector<uint8_t>({0, 0, 0}));
        EXPECT_EQ(rx[0], c.rx_filled ? 0x5c : 0xaa);
        spi_close(fd);
    }
}

TEST_F(BoardTest, SpiFailuresAnswerMinusOneOrNothing) {
    EXPECT_EQ(spi_open("/dev/spidev5.0"), -1);
    EXPECT_EQ(spi_open(nullptr), -1);
    board_sim_trace_clear();
    EXPECT_EQ(spi_reg_write(0, 0x20, 1), 0);
    EXPECT_EQ(spi_reg_write(-1, 0x20, 1), 0);
    EXPECT_EQ(board_sim_trace("").size(), 0u);
    EXPECT_LT(spi_transfer(-1, nullptr, nullptr, 3), 1);
    spi_close(0);
    spi_close(-1);
}
