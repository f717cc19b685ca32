// The simulated board as the drivers and the tests see it: the seam's
// dispatch, the models' kernel behaviour, the wire messages in the traces,
// the board clock, the description and boardctl.
#include "board_io.h"
#include "board_sim.h"
#include "board_sim_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/rtc.h>
#include <linux/spi/spidev.h>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn() in boardctl(), so the child inherits this process's environment,
// including a VIDCORE_FS_ROOT that a test has just set with setenv().
extern char **environ;

namespace fs = std::filesystem;

namespace {

// Creates missing parent directories and replaces the content of an existing file. The unnamed
// stream is closed at the end of the statement, so the text is in the file on return and a board
// started next can read it.
void write_text(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::string &path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test an empty root directory of its own, with no board running. Tests call start()
// themselves, because sim/board.json has to be written before the board starts and reads it.
class BoardTest : public ::testing::Test {
  protected:
    // VIDCORE_FS_ROOT goes first: a value inherited from the shell would make the first bio_ call
    // start a board on some other root.
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        // mkdtemp() fills in the X's in place, so this must be a writable array and not a literal.
        // The path is kept short because the socket name is built on it: 13 characters here and 15
        // for "/sim/board.sock" make 28, well within a sockaddr_un path.
        char tmpl[] = "/tmp/bsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        // The board stops before its files are removed. Some tests have already stopped it by now,
        // so stopping must also work when no board runs.
        board_sim_stop();
        unsetenv("VIDCORE_FS_ROOT");
        fs::remove_all(root);
    }
    // The ASSERT returns only from this helper: after a failed start the test is marked as failed
    // but runs on. With serve set, the board also answers on its socket, which boardctl and raw
    // clients need.
    void start(bool serve = false) { ASSERT_EQ(board_sim_start(root, serve), 0); }
    // root has no trailing slash and dev must begin with one: "/dev/i2c-1" becomes
    // "/tmp/bsXXXXXX/dev/i2c-1", with the directory's own name in place of the X's.
    std::string p(const std::string &dev) const { return root + dev; }

    // 0 or the errno of the failing step.
    int put(const std::string &dev, const std::string &text) {
        int fd = bio_open(p(dev).c_str(), O_WRONLY);
        if (fd < 0)
            return errno;
        // The text goes out in a single write, since a write to an attribute is one complete
        // value. The result is settled before bio_close(), which could change errno.
        int err = bio_write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : errno;
        bio_close(fd);
        return err;
    }
    // A failure comes back as text, for example "<errno 2>" for ENOENT, so a test can compare it
    // like any other content. One read of at most 256 bytes is made, so longer files are cut.
    // Reading some attributes acts on the board, and a few tests call this for that effect alone.
    std::string get(const std::string &dev) {
        int fd = bio_open(p(dev).c_str(), O_RDONLY);
        if (fd < 0)
            return "<errno " + std::to_string(errno) + ">";
        char buf[256];
        ssize_t n = bio_read(fd, buf, sizeof buf);
        bio_close(fd);
        return n < 0 ? "<errno " + std::to_string(errno) + ">" : std::string(buf, size_t(n));
    }
    // Joins key and value with a space and leaves out the time and the model, so that expected
    // lists do not depend on when things ran. Key "0x3b" with value "w 10 ab" gives "0x3b w 10
    // ab".
    std::vector<std::string> trace_of(const std::string &model) {
        std::vector<std::string> out;
        for (auto &e : board_sim_trace(model))
            out.push_back(e.key + " " + e.value);
        return out;
    }

    std::string root;
};

TEST_F(BoardTest, WithoutABoardEveryCallIsTheSystemCall) {
    const std::string f = root + "/plain";
    int fd = bio_open(f.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Two writes on a plain file follow one another, 5 + 1 = 6 bytes. On an attribute of a running
    // board the second would replace the first.
    ASSERT_EQ(bio_write(fd, "hello", 5), 5);
    ASSERT_EQ(bio_write(fd, "!", 1), 1);
    ASSERT_EQ(bio_lseek(fd, 0, SEEK_SET), 0);
    char buf[16] = {};
    EXPECT_EQ(bio_read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "hello!");
    // Starts at -1 so that the 0 expected below must have been stored by the ioctl: at the end of
    // the file nothing is left to read.
    int avail = -1;
    EXPECT_EQ(bio_ioctl(fd, FIONREAD, &avail), 0);
    EXPECT_EQ(avail, 0);
    EXPECT_EQ(bio_close(fd), 0);
    // Model paths of a root are plain missing files while no board runs.
    errno = 0;
    EXPECT_EQ(bio_access(p("/sys/class/gpio/export").c_str(), F_OK), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(board_sim_active());
}

// Four threads race to make the first call. Whichever comes first starts the board, and the others
// must find it ready instead of seeing a missing file, so all four have to succeed.
TEST_F(BoardTest, TheEnvironmentsRootStartsTheBoardAtTheFirstCall) {
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { ok += bio_access(p("/sys/class/gpio/export").c_str(), W_OK) == 0; });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_TRUE(board_sim_active());
    EXPECT_EQ(board_sim_root(), root);
    // A board started from the environment serves its socket too, without anyone asking for it.
    // Stopping removes the socket file, which is checked directly in the file system.
    EXPECT_TRUE(fs::exists(root + "/sim/board.sock"));
    board_sim_stop();
    EXPECT_FALSE(fs::exists(root + "/sim/board.sock"));
}

TEST_F(BoardTest, PathsOutsideTheRootStayRealWhileABoardRuns) {
    start();
    char other[] = "/tmp/bsoXXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    // The tail is that of a modelled path and only the directory before it differs, so the board
    // must decide by its root and not by the ending.
    const std::string f = std::string(other) + "/sys/class/gpio/export";
    write_text(f, "");
    int fd = bio_open(f.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bio_write(fd, "12", 2), 2);
    bio_close(fd);
    EXPECT_EQ(read_text(f), "12");
    EXPECT_TRUE(board_sim_trace("gpio").empty());
    fs::remove_all(other);
}

// ---- I2C ----

class I2cTest : public BoardTest {
  protected:
    // The device is attached and its address selected before the trace is cleared, so each test's
    // expected list begins with its own first message.
    void SetUp() override {
        BoardTest::SetUp();
        start();
        chip = std::make_shared<BoardRegisterChip>();
        board_sim_attach_i2c(1, 0x3b, chip);
        fd = bio_open(p("/dev/i2c-1").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x3b), 0);
        board_sim_trace_clear();
    }
    void TearDown() override {
        // The descriptor belongs to the running board, so it is closed before the base class stops
        // that board.
        bio_close(fd);
        BoardTest::TearDown();
    }
    // Sends one SMBus request to the address last selected on fd. data works both ways: it
    // supplies the bytes of a write and receives those of a read. Returns 0, or -1 with errno set.
    int smbus(int rw, uint8_t reg, int size, i2c_smbus_data *data) {
        i2c_smbus_ioctl_data req{uint8_t(rw), reg, uint32_t(size), data};
        return bio_ioctl(fd, I2C_SMBUS, &req);
    }
    std::shared_ptr<BoardRegisterChip> chip;
    int fd = -1;
};

TEST_F(I2cTest, MissingNodesAndSilentAddressesFailAsTheKernelsDo) {
    errno = 0;
    EXPECT_EQ(bio_open(p("/dev/i2c-7").c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(bio_access(p("/dev/i2c-7").c_str(), F_OK), -1);
    // Buses 0 to 4 are fitted when the description says nothing, so bus 4 exists and bus 7 does
    // not.
    EXPECT_EQ(bio_access(p("/dev/i2c-4").c_str(), F_OK), 0);
    // Attaching a device fits its bus.
    board_sim_attach_i2c(9, 0x10, std::make_shared<BoardRegisterChip>());
    EXPECT_EQ(bio_access(p("/dev/i2c-9").c_str(), F_OK), 0);

    i2c_smbus_data d{};
    // Selecting an address succeeds even with no device there. The absence shows only at the
    // transfer, as ENXIO.
    ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x50), 0);
    errno = 0;
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, &d), -1);
    EXPECT_EQ(errno, ENXIO);

    // A device that is present but refuses every message. It separates the two failures: a refusal
    // gives EREMOTEIO, an address nobody answers gives ENXIO.
    struct Nack : BoardI2cDevice {
        bool i2c_write(const uint8_t *, size_t) override { return false; }
        bool i2c_read(uint8_t *, size_t) override { return false; }
    };
    board_sim_attach_i2c(1, 0x51, std::make_shared<Nack>());
    ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE_FORCE, 0x51), 0);
    errno = 0;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_BYTE_DATA, &d), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    // fd still has 0x51 selected, so the same write now fails with ENXIO: the device is looked up
    // at each transfer and not when the address is chosen.
    board_sim_detach_i2c(1, 0x51);
    errno = 0;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_BYTE_DATA, &d), -1);
    EXPECT_EQ(errno, ENXIO);

    errno = 0;
    // Addresses have seven bits, 0x00 to 0x7f, so 0x80 is the first one out of range. It is
    // refused at selection and therefore leaves nothing in the trace.
    EXPECT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x80), -1);
    EXPECT_EQ(errno, EINVAL);
    // Every message that went on the wire is traced, failed ones too.
    EXPECT_EQ(trace_of("i2c-1"), (std::vector<std::string>{"0x50 w 00", "0x51 w 00 00", "0x51 w 00 00"}));
}

TEST_F(I2cTest, SmbusSizesGoOnTheWireAsTheKernelSendsThem) {
    i2c_smbus_data d{};
    d.byte = 0xab;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x10, I2C_SMBUS_BYTE_DATA, &d), 0);
    EXPECT_EQ(chip->reg(0x10), 0xab);
    // Cleared so that the 0xab expected below can only have come from the chip.
    d.byte = 0;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x10, I2C_SMBUS_BYTE_DATA, &d), 0);
    EXPECT_EQ(d.byte, 0xab);

    // Block writes in either form: the register, then block[1..block[0]].
    d.block[0] = 3;
    // block and byte share the same storage in this union, and block[0] is the length, so the data
    // begins at block[1].
    d.block[1] = 1, d.block[2] = 2, d.block[3] = 3;
    // Register 0xfe takes 1, 0xff takes 2 and the third byte lands in 0x00. The reads below rely
    // on these three values.
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0xfe, I2C_SMBUS_I2C_BLOCK_BROKEN, &d), 0);
    EXPECT_EQ(chip->reg(0xfe), 1);
    EXPECT_EQ(chip->reg(0x00), 3); // the register pointer wraps at 256

    // The old block read asks for a whole block whatever block[0] held.
    i2c_smbus_data r{};
    r.block[0] = 5;
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0xfe, I2C_SMBUS_I2C_BLOCK_BROKEN, &r), 0);
    EXPECT_EQ(r.block[0], 32);
    EXPECT_EQ(r.block[1], 1);
    EXPECT_EQ(r.block[3], 3);
    i2c_smbus_data s{};
    s.block[0] = 2;
    // The newer form honours the requested length: two bytes starting at 0xff are 2 and then, past
    // the wrap, the 3 from register 0x00.
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0xff, I2C_SMBUS_I2C_BLOCK_DATA, &s), 0);
    EXPECT_EQ(s.block[0], 2);
    EXPECT_EQ(s.block[1], 2);
    EXPECT_EQ(s.block[2], 3);

    // One more than the 32 bytes a block can hold. Both directions refuse it before anything is
    // sent, so neither call appears in the trace below.
    s.block[0] = 33;
    errno = 0;
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_I2C_BLOCK_DATA, &s), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_I2C_BLOCK_BROKEN, &s), -1);
    EXPECT_EQ(errno, EINVAL);

    // A register read is two messages, the register number written and then the read. Reads are
    // traced with their length and not their bytes, so fetching one byte from 0x10 gives "w 10"
    // and "r 1".
    EXPECT_EQ(trace_of("i2c-1"), (std::vector<std::string>{"0x3b w 10 ab", "0x3b w 10", "0x3b r 1",
                                                           "0x3b w fe 01 02 03", "0x3b w fe", "0x3b r 32",
                                                           "0x3b w ff", "0x3b r 2"}));
}

TEST_F(I2cTest, RdwrMessagesAndPlainReadWrite) {
    uint8_t w1[] = {0x30, 0x55, 0x66}, reg = 0x31, got = 0;
    // The first message puts 0x55 in register 0x30 and 0x66 in 0x31, the second moves the register
    // pointer back to 0x31, and the third reads from there. Success returns the number of
    // messages, 3, and not a byte count.
    i2c_msg msgs[] = {{0x3b, 0, 3, w1}, {0x3b, 0, 1, &reg}, {0x3b, I2C_M_RD, 1, &got}};
    i2c_rdwr_ioctl_data rdwr{msgs, 3};
    EXPECT_EQ(bio_ioctl(fd, I2C_RDWR, &rdwr), 3);
    EXPECT_EQ(got, 0x66);

    uint8_t w2[] = {0x40, 0x77};
    EXPECT_EQ(bio_write(fd, w2, 2), 2);
    // A single byte is only a register number: it sets the pointer to 0x40 and stores nothing, so
    // the read that follows starts with the 0x77 written just before.
    EXPECT_EQ(bio_write(fd, w2, 1), 1);
    uint8_t r2[2] = {};
    EXPECT_EQ(bio_read(fd, r2, 2), 2);
    EXPECT_EQ(r2[0], 0x77);
    EXPECT_EQ(trace_of("i2c-1"), (std::vector<std::string>{"0x3b w 30 55 66", "0x3b w 31", "0x3b r 1",
                                                           "0x3b w 40 77", "0x3b w 40", "0x3b r 2"}));
    // Linux allows 42 messages in one call. The array really holds three, so the count alone must
    // cause the refusal, before any message beyond them is looked at.
    i2c_rdwr_ioctl_data too_many{msgs, 43};
    errno = 0;
    EXPECT_EQ(bio_ioctl(fd, I2C_RDWR, &too_many), -1);
    EXPECT_EQ(errno, EINVAL);
}

// The trace forgets its oldest entries once they fill its memory, short
// or long, and keeps the latest in order.
TEST_F(I2cTest, TheTraceKeepsTheLatestWithinItsMemory) {
    // A short and a long message, so the bound is shown to count memory and not entries.
    struct Case {
        size_t message; // bytes a write puts on the wire
    } cases[] = {{3}, {64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        board_sim_trace_clear();
        // Three times what the bound holds.
        const size_t entry = kBoardTraceHeadBytes + 3 * c.message + 2;
        // The estimate leaves out the model and key names, so it is a little low and the number of
        // writes a little high. For 3-byte messages it counts 11 characters beside the head, while
        // "i2c-1", "0x3b" and "w 00 00 00" come to 19.
        const uint32_t writes = uint32_t(3 * kBoardTraceMaxBytes / entry);
        std::vector<uint8_t> msg(c.message, 0x5a);
        for (uint32_t i = 0; i < writes; ++i) {
            // Puts the number of the write into its first three bytes, highest first, so every
            // traced message tells which write it was. Write 258 begins with 00 01 02.
            msg[0] = uint8_t(i >> 16), msg[1] = uint8_t(i >> 8), msg[2] = uint8_t(i);
            ASSERT_EQ(bio_write(fd, msg.data(), msg.size()), ssize_t(msg.size()));
        }
        const std::vector<BoardTraceEntry> kept = board_sim_trace("i2c-1");
        ASSERT_FALSE(kept.empty());
        // Adds up the kept entries as head plus the three strings. The sum must stay within the
        // bound and yet fill at least nine tenths of it, so dropping too many entries fails as
        // well.
        size_t bytes = 0;
        for (const BoardTraceEntry &e : kept)
            bytes += kBoardTraceHeadBytes + e.model.size() + e.key.size() + e.value.size();
        EXPECT_LE(bytes, kBoardTraceMaxBytes);
        EXPECT_GE(bytes, kBoardTraceMaxBytes * 9 / 10) << "the trace keeps far less than its bound";
        EXPECT_LT(kept.size(), size_t(writes));
        // The last writes, in order, up to the very last one.
        auto is_write = [](const BoardTraceEntry &e, uint32_t i) {
            char head[16];
            // Write 258 gives "w 00 01 02", 10 characters. Only this beginning is compared,
            // because the 64-byte messages go on with their filler bytes.
            snprintf(head, sizeof head, "w %02x %02x %02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
            return e.value.compare(0, strlen(head), head) == 0;
        };
        // If exactly the oldest entries were dropped, kept[k] is write first + k. With 100 writes
        // and 30 kept, first is 70 and the last entry is write 99.
        const uint32_t first = writes - uint32_t(kept.size());
        // Checks a handful of entries spread over the list instead of all of them. With 100 kept
        // the step is 15 and the last one checked is 90, which is why the final entry gets its own
        // check below.
        for (size_t k = 0; k < kept.size(); k += kept.size() / 7 + 1)
            ASSERT_TRUE(is_write(kept[k], first + uint32_t(k))) << k << ": " << kept[k].value;
        EXPECT_TRUE(is_write(kept.back(), writes - 1)) << kept.back().value;
    }
}

// ---- SPI ----

struct Recorder : BoardSpiDevice {
    // Guards seen, because transfers run on whichever thread makes the ioctl.
    std::mutex mu;
    std::vector<std::vector<uint8_t>> seen;
    // Uses tx and rx for the full length without checking them, so the board must supply real
    // buffers even for a transfer that named none. Answering with every bit inverted makes the
    // reply differ from both an echo and plain zeros.
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        std::lock_guard<std::mutex> lk(mu);
        seen.emplace_back(tx, tx + len);
        for (size_t i = 0; i < len; ++i)
            rx[i] = uint8_t(tx[i] ^ 0xff);
    }
};

TEST_F(BoardTest, SpiSetUpAndMessages) {
    start();
    auto rec = std::make_shared<Recorder>();
    board_sim_attach_spi(1, 0, rec);
    errno = 0;
    EXPECT_EQ(bio_open(p("/dev/spidev3.0").c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = bio_open(p("/dev/spidev1.0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // The values read back below go into variables that start at 0, so a read-back that stored
    // nothing would be noticed. The mode is read through both the 32-bit and the 8-bit request.
    uint32_t mode = 0x0f, speed = 200000;
    uint8_t bits = 8;
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_WR_MODE32, &mode), 0);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits), 0);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed), 0);
    uint32_t mode_back = 0, speed_back = 0;
    uint8_t mode8 = 0, bits_back = 0;
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_RD_MODE32, &mode_back), 0);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_RD_MODE, &mode8), 0);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_RD_BITS_PER_WORD, &bits_back), 0);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed_back), 0);
    EXPECT_EQ(mode_back, 0x0fu);
    EXPECT_EQ(mode8, 0x0f);
    EXPECT_EQ(bits_back, 8);
    EXPECT_EQ(speed_back, 200000u);

    uint8_t tx[3] = {0x20, 0x01, 0x1e}, rx[3] = {};
    spi_ioc_transfer x[2] = {};
    x[0].tx_buf = uintptr_t(tx);
    x[0].rx_buf = uintptr_t(rx);
    x[0].len = 3;
    x[1].len = 2; // no transmit buffer: zeros go out, and nothing comes back
    // A message returns the total length of its transfers, here 3 + 2 = 5.
    EXPECT_EQ(bio_ioctl(fd, SPI_IOC_MESSAGE(2), x), 5);
    // The recorder inverts each byte: 0x20 comes back as 0xdf and 0x1e as 0xe1.
    EXPECT_EQ(rx[0], 0xdf);
    EXPECT_EQ(rx[2], 0xe1);
    ASSERT_EQ(rec->seen.size(), 2u);
    EXPECT_EQ(rec->seen[1], (std::vector<uint8_t>{0, 0}));
    bio_close(fd);
    // Set-up writes are traced and the read-backs are not. Each transfer of a message has its own
    // entry, with the settings in force when it ran.
    EXPECT_EQ(trace_of("spi1.0"), (std::vector<std::string>{"mode 0x0f", "bits 8", "speed 200000",
                                                            "xfer mode=0x0f bits=8 speed=200000 tx=20 01 1e",
                                                            "xfer mode=0x0f bits=8 speed=200000 tx=00 00"}));
    // The set-up belongs to the node: a second open finds it.
    fd = bio_open(p("/dev/spidev1.0").c_str(), O_RDWR);
    ASSERT_EQ(bio_ioctl(fd, SPI_IOC_RD_MAX_SPEED_HZ, &speed_back), 0);
    EXPECT_EQ(speed_back, 200000u);
    bio_close(fd);

    // A fitted chip select with nothing on it clocks back zeros.
    fd = bio_open(p("/dev/spidev2.0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Filled with nines so that the zeros expected below must have been written by the transfer.
    // Their OR is 0 only if all three bytes are.
    uint8_t rx2[3] = {9, 9, 9};
    spi_ioc_transfer y{};
    y.tx_buf = uintptr_t(tx);
    y.rx_buf = uintptr_t(rx2);
    y.len = 3;
    EXPECT_EQ(bio_ioctl(fd, SPI_IOC_MESSAGE(1), &y), 3);
    EXPECT_EQ(rx2[0] | rx2[1] | rx2[2], 0);
    bio_close(fd);
}

// ---- GPIO ----

TEST_F(BoardTest, GpioExportDirectionValueAndEdges) {
    start();
    const std::string line38 = "/sys/class/gpio/gpio38";
    EXPECT_EQ(bio_access(p(line38).c_str(), F_OK), -1);
    EXPECT_EQ(get(line38 + "/value"), "<errno " + std::to_string(ENOENT) + ">");
    // -1 stands for a line that is not exported, which keeps it apart from the levels 0 and 1.
    EXPECT_EQ(board_sim_gpio_get(38), -1);
    // The trailing newline, as echo would send it, is accepted and does not appear in the trace.
    ASSERT_EQ(put("/sys/class/gpio/export", "38\n"), 0);
    EXPECT_EQ(bio_access(p(line38).c_str(), F_OK), 0);
    EXPECT_EQ(put("/sys/class/gpio/export", "38"), EBUSY);
    EXPECT_EQ(get(line38 + "/direction"), "in\n");

    std::mutex mu;
    std::vector<std::pair<int, int>> edges;
    // The callback holds references to mu and edges, which live in this function, so it has to be
    // removed before the test ends. The lock covers a callback that comes on another thread.
    int id = board_sim_gpio_on_edge(38, [&](int line, int level) {
        std::lock_guard<std::mutex> lk(mu);
        edges.emplace_back(line, level);
    });

    // Line 38 idles high; the driver seeks back to 0 before every read.
    int fd = bio_open(p(line38 + "/value").c_str(), O_RDONLY);
    char c[4] = {};
    // One read returns the whole value with its newline, and the next returns 0. Without seeking
    // back to the start, a reader would not see any later level.
    EXPECT_EQ(bio_read(fd, c, 4), 2);
    EXPECT_EQ(std::string(c, 2), "1\n");
    EXPECT_EQ(bio_read(fd, c, 4), 0);
    board_sim_gpio_drive(38, 0);
    board_sim_gpio_drive(38, 0);
    EXPECT_EQ(bio_lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(bio_read(fd, c, 1), 1);
    EXPECT_EQ(c[0], '0');
    bio_close(fd);
    // An input's level is the outside's: writing it is refused.
    EXPECT_EQ(put(line38 + "/value", "1"), EPERM);

    ASSERT_EQ(put("/sys/class/gpio/export", "269"), 0);
    EXPECT_EQ(put("/sys/class/gpio/gpio269/direction", "sideways"), EINVAL);
    ASSERT_EQ(put("/sys/class/gpio/gpio269/direction", "high"), 0);
    EXPECT_EQ(board_sim_gpio_get(269), 1);
    // "out" drives low, as the kernel does.
    ASSERT_EQ(put("/sys/class/gpio/gpio269/direction", "out"), 0);
    EXPECT_EQ(board_sim_gpio_get(269), 0);
    int id2 = board_sim_gpio_on_edge(269, [&](int line, int level) {
        std::lock_guard<std::mutex> lk(mu);
        edges.emplace_back(line, level);
    });
    ASSERT_EQ(put("/sys/class/gpio/gpio269/value", "1"), 0);
    EXPECT_EQ(get("/sys/class/gpio/gpio269/value"), "1\n");
    // An output ignores the outside.
    board_sim_gpio_drive(269, 0);
    EXPECT_EQ(board_sim_gpio_get(269), 1);
    board_sim_gpio_remove_edge(id);
    board_sim_gpio_remove_edge(id2);
    board_sim_gpio_drive(38, 1);
    EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{38, 0}, {269, 1}}));

    auto j = board_sim_get("gpio");
    EXPECT_EQ(j["lines"]["269"], (nlohmann::json{{"dir", "out"}, {"value", 1}}));
    EXPECT_EQ(j["lines"]["38"]["dir"], "in");

    ASSERT_EQ(put("/sys/class/gpio/unexport", "269"), 0);
    EXPECT_EQ(bio_access(p("/sys/class/gpio/gpio269").c_str(), F_OK), -1);
    EXPECT_EQ(put("/sys/class/gpio/unexport", "269"), EINVAL);
    // Refused writes are listed just like accepted ones: the second export of 38, the value
    // written to an input, "sideways" and the second unexport. Levels driven from outside and
    // reads leave no entry.
    EXPECT_EQ(trace_of("gpio"),
              (std::vector<std::string>{"export 38", "export 38", "gpio38/value 1", "export 269",
                                        "gpio269/direction sideways", "gpio269/direction high",
                                        "gpio269/direction out", "gpio269/value 1", "unexport 269", "unexport 269"}));
}

// ---- PWM ----

TEST_F(BoardTest, PwmChannelsRefuseADutyAboveThePeriod) {
    start();
    const std::string ch = "/sys/class/pwm/pwmchip0/pwm7";
    EXPECT_EQ(get("/sys/class/pwm/pwmchip0/npwm"), "8\n");
    EXPECT_EQ(bio_access(p(ch).c_str(), F_OK), -1);
    // With 8 channels the valid numbers are 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(put("/sys/class/pwm/pwmchip0/export", "8"), EINVAL);
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/export", "7"), 0);
    EXPECT_EQ(bio_access(p(ch).c_str(), F_OK), 0);
    EXPECT_EQ(get(ch + "/period"), "0\n");
    EXPECT_EQ(get(ch + "/polarity"), "normal\n");

    // The rows build on one another, so their order matters. A duty of 40000 is refused against
    // the period of 33333, then 20000 is accepted, and after that a period of 10000 is refused
    // because it would fall below the duty already set.
    struct Case {
        const char *attr, *text;
        int err;
    } cases[] = {
        {"/period", "33333", 0},   {"/duty_cycle", "40000", EINVAL}, {"/duty_cycle", "20000", 0},
        {"/period", "10000", EINVAL}, {"/enable", "2", EINVAL},      {"/enable", "1", 0},
        {"/polarity", "inversed", 0}, {"/polarity", "upside", EINVAL}, {"/period", "-5", EINVAL},
    };
    for (auto &c : cases)
        EXPECT_EQ(put(ch + c.attr, c.text), c.err) << c.attr << " " << c.text;
    auto j = board_sim_get("pwm");
    // Holds the last accepted value of each attribute: a refused write changes nothing.
    EXPECT_EQ(j["channels"]["7"],
              (nlohmann::json{{"period", 33333}, {"duty_cycle", 20000}, {"enable", 1}, {"polarity", "inversed"}}));
    auto t = trace_of("pwm");
    // Two exports and nine rows give 11 entries, as reads are not traced. Here a refused write is
    // marked "refused".
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(t[0], "export 8 refused");
    EXPECT_EQ(t[1], "export 7");
    EXPECT_EQ(t[3], "pwm7/duty_cycle 40000 refused");
    EXPECT_EQ(t[4], "pwm7/duty_cycle 20000");
    EXPECT_EQ(t[5], "pwm7/period 10000 refused");
}

// ---- Thermal ----

class ThermalTest : public BoardTest {
  protected:
    // The description is written before start() because the board reads it there. With the clock
    // in manual mode time stands still between calls, so the temperature moves only when a test
    // advances the clock. Full load is set last, so the climb begins from the idle temperature.
    void SetUp() override {
        BoardTest::SetUp();
        write_text(root + "/sim/board.json", R"({"clock": {"mode": "manual"}})");
        start();
        std::string error;
        ASSERT_TRUE(board_sim_set("thermal", {"load=100"}, &error)) << error;
    }
    // atoi() stops at the newline. A zone that cannot be read yields "<errno ...>" and therefore
    // 0, which fails the checks for a high temperature.
    int zone(int n) {
        std::string s = get("/sys/devices/virtual/thermal/thermal_zone" + std::to_string(n) + "/temp");
        return std::atoi(s.c_str());
    }
    // The result of the export is ignored on purpose, since a second call finds the channel
    // already exported. The period must come before the duty: a new channel has period 0 and
    // refuses any larger duty. 20000 of 33333 is 60 %.
    void fan(long duty_of_33333) {
        const std::string ch = "/sys/class/pwm/pwmchip0/pwm7";
        put("/sys/class/pwm/pwmchip0/export", "7");
        ASSERT_EQ(put(ch + "/period", "33333"), 0);
        ASSERT_EQ(put(ch + "/duty_cycle", std::to_string(duty_of_33333)), 0);
        ASSERT_EQ(put(ch + "/enable", "1"), 0);
    }
};

TEST_F(ThermalTest, FullLoadWithTheFanOffPasses85Within30Seconds) {
    int start_temp = zone(0);
    EXPECT_LT(start_temp, 60);
    EXPECT_EQ(get("/sys/devices/virtual/thermal/thermal_zone0/temp"), std::to_string(start_temp) + "\n");
    // Thirty simulated seconds pass in this one call, with no real waiting.
    board_sim_clock_advance_ms(30000);
    EXPECT_GT(zone(0), 85);
    EXPECT_GT(zone(1), 85);
    // The two zones are not equal: the second reads one or two degrees below the first.
    EXPECT_GE(zone(0) - zone(1), 1);
    EXPECT_LE(zone(0) - zone(1), 2);
    auto j = board_sim_get("thermal");
    EXPECT_EQ(j["zones"][0], zone(0));
    EXPECT_EQ(j["load"], 100);
}

TEST_F(ThermalTest, TheFanHoldsTheTemperatureByItsDuty) {
    // 60 % settles above 75; the full fan keeps it below 80; switching the
    // fan off (enable 0) lets it climb again.
    fan(20000);
    // Five simulated minutes give the temperature time to settle before it is checked.
    board_sim_clock_advance_ms(300000);
    EXPECT_GT(zone(0), 75);
    EXPECT_GT(zone(1), 75);
    fan(33333);
    board_sim_clock_advance_ms(300000);
    EXPECT_LT(zone(0), 80);
    // The duty stays at its full 33333, so this shows that cooling depends on enable as well.
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/pwm7/enable", "0"), 0);
    board_sim_clock_advance_ms(60000);
    EXPECT_GT(zone(0), 85);
}

// ---- OTG, RTC, /proc/stat ----

TEST_F(BoardTest, OtgRoleSwitchesByReadingTheRoleAttributes) {
    start();
    const std::string base = "/sys/devices/platform/soc/usbc0/";
    EXPECT_EQ(get(base + "otg_role"), "usb_host\n");
    get(base + "usb_device");
    EXPECT_EQ(get(base + "otg_role"), "usb_device\n");
    EXPECT_EQ(board_sim_get("otg")["role"], "usb_device");
    get(base + "usb_host");
    EXPECT_EQ(get(base + "otg_role"), "usb_host\n");
    EXPECT_EQ(put(base + "otg_role", "usb_device\n"), 0);
    EXPECT_EQ(put(base + "otg_role", "usb_other"), EINVAL);
    EXPECT_EQ(board_sim_get("otg")["role"], "usb_device");
    // The two switches made by reading are traced as if the role had been written. The newline is
    // dropped from the written one, and the refused "usb_other" leaves no entry.
    EXPECT_EQ(trace_of("otg"),
              (std::vector<std::string>{"otg_role usb_device", "otg_role usb_host", "otg_role usb_device"}));
}

TEST_F(BoardTest, RtcClockOutputAndProcStat) {
    start();
    int fd = bio_open(p("/dev/hym8563").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Accepted requests are traced and return 0. The one after them is unknown to the device: it
    // fails with EINVAL and does not enter the trace.
    EXPECT_EQ(bio_ioctl(fd, 0x7001, 0ul), 0);
    EXPECT_EQ(bio_ioctl(fd, 0x7002, 0ul), 0);
    errno = 0;
    EXPECT_EQ(bio_ioctl(fd, 0x7003, 0ul), -1);
    EXPECT_EQ(errno, EINVAL);
    bio_close(fd);
    EXPECT_EQ(trace_of("rtc"), (std::vector<std::string>{"ioctl 0x7001", "ioctl 0x7002"}));

    std::string stat = get("/proc/stat");
    EXPECT_EQ(stat.compare(0, 4, "cpu "), 0) << stat;
}

// The battery clock at DEV in UTC seconds; *err is 0 or the errno of the
// failed open or read.
int64_t rtc_read_utc(const std::string &dev, int *err) {
    // Callers have to look at *err before using the result, because -1 is also a valid time, one
    // second before the epoch.
    int fd = bio_open(dev.c_str(), O_RDONLY);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct rtc_time rt {};
    int r = bio_ioctl(fd, RTC_RD_TIME, &rt);
    *err = r == 0 ? 0 : errno;
    bio_close(fd);
    struct tm tm {};
    tm.tm_year = rt.tm_year;
    tm.tm_mon = rt.tm_mon;
    tm.tm_mday = rt.tm_mday;
    tm.tm_hour = rt.tm_hour;
    tm.tm_min = rt.tm_min;
    tm.tm_sec = rt.tm_sec;
    // timegm() takes the fields as UTC whatever the time zone of the machine, where mktime() would
    // shift them by the local offset.
    return int64_t(timegm(&tm));
}

// Unset, the battery clock shows the second of the machine's clock at every
// read, also in the first milliseconds of a second.
TEST_F(BoardTest, BatteryRtcTicksWithTheMachinesClock) {
    start();
    // The loop ends once the clock has passed two second boundaries. Starting at 10.9 s it runs
    // until 12.0 s and so covers the beginnings of seconds 11 and 12.
    struct timespec first {};
    clock_gettime(CLOCK_REALTIME, &first);
    for (;;) {
        struct timespec before {}, after {};
        // Each read is held between two looks at the machine's clock, so its second can be neither
        // behind the first nor ahead of the last. No tolerance is needed, even when a second turns
        // over during the read.
        clock_gettime(CLOCK_REALTIME, &before);
        int err = -1;
        const int64_t read = rtc_read_utc(p("/dev/rtc0"), &err);
        clock_gettime(CLOCK_REALTIME, &after);
        ASSERT_EQ(err, 0);
        ASSERT_GE(read, int64_t(before.tv_sec)) << "read " << after.tv_nsec / 1000000 << " ms into a second";
        ASSERT_LE(read, int64_t(after.tv_sec));
        // Two new seconds seen from their start.
        if (after.tv_sec >= first.tv_sec + 2)
            break;
    }
}

// The battery clock keeps UTC as a difference from the machine's clock, so
// it goes on across a board restart (vidcore stopped) and holds what was set.
TEST_F(BoardTest, BatteryRtcReadsSetsAndRunsOnWithoutTheBoard) {
    start();
    auto read_utc = [&](int *err) { return rtc_read_utc(p("/dev/rtc0"), err); };
    int err = -1;
    // No file: in step with the machine.
    EXPECT_NEAR(double(read_utc(&err)), double(time(nullptr)), 2.0);
    EXPECT_EQ(err, 0);

    struct rtc_time set {};
    // Years count from 1900 and months from 0, so 124 is 2024 and 2 is March.
    set.tm_year = 124; // 2024-03-05 09:07:02 UTC
    set.tm_mon = 2;
    set.tm_mday = 5;
    set.tm_hour = 9;
    set.tm_min = 7;
    set.tm_sec = 2;
    int fd = bio_open(p("/dev/rtc0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(bio_ioctl(fd, RTC_SET_TIME, &set), -1) << "a set needs the device open for writing";
    EXPECT_EQ(errno, EBADF);
    bio_close(fd);
    fd = bio_open(p("/dev/rtc0").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bio_ioctl(fd, RTC_SET_TIME, &set), 0);
    struct rtc_time bad = set;
    // Months run from 0 to 11, so 12 is the first invalid one. The read below still finds the
    // earlier time, so a refused set changes nothing.
    bad.tm_mon = 12;
    EXPECT_EQ(bio_ioctl(fd, RTC_SET_TIME, &bad), -1);
    EXPECT_EQ(errno, EINVAL);
    bio_close(fd);
    const int64_t at = 1709629622; // 2024-03-05 09:07:02 UTC
    EXPECT_NEAR(double(read_utc(&err)), double(at), 2.0);
    std::string utc = board_sim_get("rtc").value("utc", std::string());
    // Compares up to the tens digit of the minutes only, since the clock goes on running after it
    // was set.
    EXPECT_EQ(utc.compare(0, 15, "2024-03-05 09:0"), 0) << utc;
    EXPECT_EQ(board_sim_get("rtc")["fitted"], true);

    board_sim_stop();
    start();
    EXPECT_NEAR(double(read_utc(&err)), double(at), 2.0) << "the difference outlasts the board";

    // A file that cannot be read is a clock that cannot be read.
    write_text(root + "/sim/rtc.json", "{\"utc_minus_machine_s\": \"soon\"}");
    read_utc(&err);
    EXPECT_EQ(err, EIO);

    // Whether the clock is fitted is settled at start, so the board has to be started again. The
    // unreadable rtc.json is still there, but without a device the open fails first, with ENOENT.
    board_sim_stop();
    write_text(root + "/sim/board.json", R"({"rtc": {"fitted": false}})");
    start();
    read_utc(&err);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(board_sim_get("rtc")["fitted"], false);
    EXPECT_TRUE(board_sim_get("rtc")["utc"].is_null());
}

// ---- Files of the root ----

TEST_F(BoardTest, SysFilesOfTheRootAreAttributesOthersPlainFiles) {
    start();
    const std::string attr = root + "/sys/class/net/eth0/operstate";
    const std::string plain = root + "/mnt/plain.txt";
    write_text(attr, "dormant\n");
    write_text(plain, "");
    int fd = bio_open(attr.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[16] = {};
    // Moves the position to 3 on purpose. On a plain file the two writes would leave
    // "dorup\ndown\n". On an attribute each write replaces the whole value wherever the position
    // is, so only "down\n" remains.
    EXPECT_EQ(bio_read(fd, buf, 3), 3);
    EXPECT_EQ(bio_write(fd, "up\n", 3), 3);
    EXPECT_EQ(bio_write(fd, "down\n", 5), 5);
    EXPECT_EQ(bio_lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(bio_read(fd, buf, sizeof buf), 5);
    bio_close(fd);
    EXPECT_EQ(read_text(attr), "down\n");

    fd = bio_open(plain.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bio_write(fd, "ab", 2), 2);
    EXPECT_EQ(bio_write(fd, "cd", 2), 2);
    bio_close(fd);
    EXPECT_EQ(read_text(plain), "abcd");
}

// ---- Description ----

TEST_F(BoardTest, DescriptionFromHardwareAndBoardJson) {
    // board.json wins where both files name a value: lens_id is 3 here and 4 there, and 4 counts.
    // fan_pwmnum appears as fan_channel, and language_id is not taken over.
    write_text(root + "/mnt/hardware/hardware.json",
               R"({"product_id": 5, "lens_id": 3, "pan_max": 100, "fan_pwmnum": 3, "language_id": 1})");
    write_text(root + "/sim/board.json", R"({"i2c": [1], "spi": ["0.0"], "gpio": {"40": 1},
        "thermal": {"load": 50, "ambient": 30}, "otg_role": "usb_device", "lens_id": 4})");
    start();
    auto b = board_sim_get("board");
    EXPECT_EQ(b["product_id"], 5);
    EXPECT_EQ(b["lens_id"], 4);
    EXPECT_EQ(b["pan_max"], 100);
    EXPECT_FALSE(b.contains("language_id"));
    EXPECT_EQ(b["fan_channel"], 3);
    // A list in board.json replaces the default one instead of adding to it, so bus 0 and
    // spidev1.0 are missing below.
    EXPECT_EQ(b["i2c"], nlohmann::json::array({1}));
    EXPECT_EQ(bio_access(p("/dev/i2c-0").c_str(), F_OK), -1);
    EXPECT_EQ(bio_access(p("/dev/i2c-1").c_str(), F_OK), 0);
    EXPECT_EQ(bio_access(p("/dev/spidev1.0").c_str(), F_OK), -1);
    EXPECT_EQ(bio_access(p("/dev/spidev0.0").c_str(), F_OK), 0);
    EXPECT_EQ(get("/sys/devices/platform/soc/usbc0/otg_role"), "usb_device\n");
    ASSERT_EQ(put("/sys/class/gpio/export", "40"), 0);
    EXPECT_EQ(board_sim_gpio_get(40), 1);
    ASSERT_EQ(put("/sys/class/gpio/export", "110"), 0);
    EXPECT_EQ(board_sim_gpio_get(110), 1); // product 5's oil-pressure switch, closed
    auto t = board_sim_get("thermal");
    EXPECT_EQ(t["load"], 50);
    EXPECT_EQ(t["zones"][0], 60); // settled: 30 + 0.6 x 50

    // The fan is the described channel: running it cools.
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/export", "3"), 0);
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/pwm3/period", "100"), 0);
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/pwm3/duty_cycle", "100"), 0);
    ASSERT_EQ(put("/sys/class/pwm/pwmchip0/pwm3/enable", "1"), 0);
    // The fan's share is duty over period, 100 / 100 = 1.0, and counts because the channel is
    // enabled.
    EXPECT_EQ(board_sim_get("thermal")["fan"], 1.0);
}

TEST_F(BoardTest, AMalformedBoardJsonKeepsTheDefaults) {
    struct Case {
        // The four texts are broken JSON, a load out of range, an unknown clock mode and a value
        // that is not an object. The first three also carry a usable "i2c" list, which must not be
        // applied: the file counts as a whole or not at all.
        const char *text;
    } cases[] = {{R"({"i2c": [1], "gpio": )"}, {R"({"i2c": [1], "thermal": {"load": 300}})"},
                 {R"({"i2c": [1], "clock": {"mode": "fast"}})"}, {R"([1, 2])"}};
    for (auto &c : cases) {
        write_text(root + "/sim/board.json", c.text);
        // Capturing begins before start() because the message is printed while the board reads its
        // description. The start still succeeds, with exactly one line that names the file.
        testing::internal::CaptureStderr();
        start();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(root + "/sim/board.json"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(board_sim_get("board")["i2c"], nlohmann::json::array({0, 1, 2, 3, 4})) << c.text;
        EXPECT_EQ(board_sim_get("clock")["mode"], "real");
        board_sim_stop();
    }
}

TEST_F(BoardTest, ChipsOfTheDescriptionAttachTheirModels) {
    // Registered before start(), as the board calls it for each matching entry of "chips" while
    // starting. An empty string means the chip was attached, and any other text is the reason it
    // was not, which the board reports after the type name.
    board_sim_register_chip("regchip", [](const nlohmann::json &chip) -> std::string {
        if (!chip.contains("address"))
            return "needs an address";
        board_sim_attach_i2c(chip.value("bus", 0), chip["address"].get<int>(), std::make_shared<BoardRegisterChip>());
        return "";
    });
    write_text(root + "/sim/board.json", R"({"chips": [{"type": "regchip", "bus": 6, "address": 32},
        {"type": "regchip"}, {"type": "nosuch"}]})");
    testing::internal::CaptureStderr();
    start();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("regchip: needs an address"), std::string::npos) << err;
    EXPECT_NE(err.find("nosuch"), std::string::npos) << err;
    // Address 32 is listed as 0x20. The two entries that failed did not keep the good one from
    // being attached, and bus 6, absent by default, was fitted with it.
    EXPECT_EQ(board_sim_get("i2c-6")["devices"], nlohmann::json::array({"0x20"}));
    EXPECT_EQ(bio_access(p("/dev/i2c-6").c_str(), F_OK), 0);
}

// ---- Clock ----

TEST_F(BoardTest, ManualClockSleepsWakeOnAdvance) {
    start();
    board_sim_clock_manual();
    // A thread must really be asleep before the clock is moved. Otherwise it would work out its
    // end from the later time and the exact checks below would fail.
    auto wait_asleep = [](int n) {
        while (board_sim_clock_sleepers() != n)
            usleep(1000);
    };
    std::atomic<int64_t> woke{-1};
    const int64_t t0 = board_clock_us();
    std::thread sleeper([&] {
        board_sleep_ms(100);
        woke = board_clock_us();
    });
    wait_asleep(1);
    EXPECT_EQ(board_sim_clock_next_wake_us(), t0 + 100000);
    // 50 + 49 = 99 ms, one short of the 100 the sleeper asked for, so it must still be asleep.
    board_sim_clock_advance_ms(50);
    board_sim_clock_advance_ms(49);
    EXPECT_EQ(board_sim_clock_sleepers(), 1);
    // With a timeout of 0 this returns the present count without waiting.
    EXPECT_EQ(board_sim_clock_wait_asleep(1, 0), 1);
    EXPECT_EQ(board_sim_clock_next_wake_us(), t0 + 100000);
    EXPECT_EQ(woke.load(), -1);
    // Due, the sleeper counts as awake at once, however late it runs.
    board_sim_clock_advance_us(11000);
    EXPECT_EQ(board_sim_clock_wait_asleep(1, 0), 0);
    EXPECT_EQ(board_sim_clock_next_wake_us(), -1);
    sleeper.join();
    // The sleep was due at t0 + 100000, but the clock went from 99 ms to 110 ms in one step, so
    // the thread wakes to find t0 + 110000.
    EXPECT_EQ(woke.load(), t0 + 110000);
    EXPECT_EQ(board_sim_clock_sleepers(), 0);

    // A waiter for sleepers sees each one that begins, the earliest end first.
    std::thread later([] { board_sleep_ms(30); });
    std::thread sooner([] { board_sleep_us(2500); });
    // From t0 + 110000 the two sleeps end at t0 + 140000 and t0 + 112500, and the earlier end is
    // reported whichever thread began first. The 60000 only limits the wait.
    EXPECT_EQ(board_sim_clock_wait_asleep(2, 60000), 2);
    EXPECT_EQ(board_sim_clock_next_wake_us(), t0 + 112500);
    board_sim_clock_advance_us(2500);
    sooner.join();
    EXPECT_EQ(board_sim_clock_wait_asleep(1, 60000), 1);
    EXPECT_EQ(board_sim_clock_next_wake_us(), t0 + 140000);
    // 27.5 ms are left of the longer sleep, so 28 ms is enough to end it.
    board_sim_clock_advance_ms(28);
    later.join();

    // Stopping the board releases a sleep nothing would end.
    std::thread stuck([] { board_sleep_ms(3600 * 1000); });
    // The sleep has to have begun before the board stops, or the test would not show that stopping
    // releases it.
    wait_asleep(1);
    board_sim_stop();
    stuck.join();
    EXPECT_EQ(board_sim_get("clock")["mode"], "real");
}

TEST_F(BoardTest, ScaledClockAndNoStepBackAcrossModes) {
    start();
    board_sim_clock_scaled(1000);
    int64_t a = board_clock_us();
    board_sleep_ms(2000); // two real milliseconds
    int64_t b = board_clock_us();
    EXPECT_GE(b - a, 2000 * 1000);
    auto c = board_sim_get("clock");
    EXPECT_EQ(c["mode"], "scaled");
    EXPECT_EQ(c["factor"], 1000.0);
    board_sim_clock_manual();
    int64_t m = board_clock_us();
    // A change of mode carries on from the time already reached, so drivers that measure intervals
    // never see the clock run backwards.
    EXPECT_GE(m, b);
    board_sim_clock_real();
    EXPECT_GE(board_clock_us(), m);
    std::string error;
    // Advancing is refused while the clock runs by itself. In the next call the arguments take
    // effect in order, so mode=manual makes the advance after it possible.
    EXPECT_FALSE(board_sim_set("clock", {"advance=5"}, &error));
    EXPECT_TRUE(board_sim_set("clock", {"mode=manual", "advance=5000"}, &error)) << error;
    EXPECT_GE(board_clock_us(), m + 5000 * 1000);
    // The clock is in manual mode and stands still, so both calls see the same time and no second
    // can turn over between them.
    EXPECT_EQ(board_clock_sec(), int(board_clock_us() / 1000000));
}

// ---- Many threads at once (the ThreadSanitizer run watches this one) ----

TEST_F(BoardTest, ConcurrentDriversAndInspectors) {
    start();
    auto chip = std::make_shared<BoardRegisterChip>();
    board_sim_attach_i2c(2, 0x20, chip);
    std::atomic<bool> stop{false};
    std::thread inspector([&] {
        while (!stop) {
            board_sim_get("gpio");
            board_sim_get("thermal");
            board_sim_trace("", 0);
        }
    });
    std::vector<std::thread> drivers;
    // Each driver has its own line, 300 to 302, and its own register, 0 to 2, so the final values
    // are certain although all of them share one bus and one chip.
    for (int t = 0; t < 3; ++t)
        drivers.emplace_back([&, t] {
            int line = 300 + t;
            put("/sys/class/gpio/export", std::to_string(line));
            put("/sys/class/gpio/gpio" + std::to_string(line) + "/direction", "out");
            int fd = bio_open(p("/dev/i2c-2").c_str(), O_RDWR);
            bio_ioctl(fd, I2C_SLAVE, 0x20);
            for (int i = 0; i < 100; ++i) {
                put("/sys/class/gpio/gpio" + std::to_string(line) + "/value", std::to_string(i & 1));
                i2c_smbus_data d{};
                d.byte = uint8_t(i);
                i2c_smbus_ioctl_data w{I2C_SMBUS_WRITE, uint8_t(t), I2C_SMBUS_BYTE_DATA, &d};
                bio_ioctl(fd, I2C_SMBUS, &w);
                board_clock_us();
            }
            bio_close(fd);
        });
    for (auto &d : drivers)
        d.join();
    // The inspector is stopped only after the drivers have finished, so its reads overlap their
    // whole run.
    stop = true;
    inspector.join();
    // The last round has i = 99: 99 & 1 leaves every line at 1, and 99 is the last byte written to
    // each register.
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(board_sim_gpio_get(300 + t), 1);
        EXPECT_EQ(chip->reg(uint8_t(t)), 99);
    }
}

// ---- Socket and boardctl ----

struct CtlRun {
    int status;
    std::string out;
};

// Runs the boardctl program with args and waits for it to end. The argument pointers refer to the
// strings in args, which outlive the call.
CtlRun boardctl(const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(BOARDCTL_PATH)};
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {-1, ""};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the write end of the pipe. It closes the read end, which
    // only the parent uses.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, BOARDCTL_PATH, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to give up its own write end: while it is open, the read loop below never
    // reaches the end of the file and would wait forever.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid(). A child that printed more than the pipe holds would
    // otherwise block in its write while the parent waited for its end.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    // If the spawn failed there is no child, and the test of rc comes first so that waitpid() is
    // not called with pid -1.
    if (rc != 0 || waitpid(pid, &status, 0) != pid)
        return {-1, out};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(BoardTest, BoardctlEndToEnd) {
    start(true);
    ASSERT_EQ(put("/sys/class/gpio/export", "269"), 0);
    ASSERT_EQ(put("/sys/class/gpio/gpio269/direction", "high"), 0);

    CtlRun r = boardctl({"--root", root, "set", "thermal", "load=100"});
    EXPECT_EQ(r.status, 0);
    r = boardctl({"--root", root, "get", "thermal"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["load"], 100);
    EXPECT_EQ(j["zones"].size(), 2u);

    r = boardctl({"--root", root, "get", "gpio"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["lines"]["269"], (nlohmann::json{{"dir", "out"}, {"value", 1}}));

    // From here to the unsetenv() boardctl is run without --root and finds the board through the
    // inherited environment.
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    r = boardctl({"set", "gpio", "38=0"});
    EXPECT_EQ(r.status, 0);
    r = boardctl({"trace", "gpio", "--since", "0"});
    ASSERT_EQ(r.status, 0);
    auto t = nlohmann::json::parse(r.out);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1]["key"], "gpio269/direction");
    EXPECT_EQ(t[1]["value"], "high");
    EXPECT_TRUE(t[1]["t_ms"].is_number_integer());
    unsetenv("VIDCORE_FS_ROOT");

    r = boardctl({"--root", root, "set", "clock", "mode=manual"});
    EXPECT_EQ(r.status, 0);
    // A separate process and connection from the one before it. The manual mode is kept by the
    // board, so the advance is accepted.
    r = boardctl({"--root", root, "set", "clock", "advance=1500"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nlohmann::json::parse(r.out)["mode"], "manual");
    r = boardctl({"--root", root, "list"});
    EXPECT_NE(r.out.find("\"spi1.1\""), std::string::npos);

    // Exit status 1 means that the board refused the request or, as at the end of this test, could
    // not be reached. 2 means that the command line itself was wrong.
    EXPECT_EQ(boardctl({"--root", root, "get", "nosuch"}).status, 1);
    EXPECT_EQ(boardctl({"--root", root, "set", "thermal", "load=101"}).status, 1);
    EXPECT_EQ(boardctl({"--root", root}).status, 2);
    EXPECT_EQ(boardctl({"--root", root, "frobnicate"}).status, 2);
    board_sim_stop();
    EXPECT_FALSE(fs::exists(root + "/sim/board.sock"));
    EXPECT_EQ(boardctl({"--root", root, "list"}).status, 1);
}

// Every model the board traces answers a trace request with its writes,
// and nothing is traced under a name the board does not list.
TEST_F(BoardTest, EveryTracedModelAnswersATrace) {
    write_text(root + "/sim/board.json",
               R"({"ptz_mechanics": true, "pan_max": 1000, "tilt_max": 400, "lens_id": 0})");
    start();
    // Writes 0 before 1 so that the line is certain to rise, which is what the motor model is
    // given as a pulse.
    auto rising = [&](int line) {
        const std::string g = "/sys/class/gpio/gpio" + std::to_string(line);
        ASSERT_EQ(put("/sys/class/gpio/export", std::to_string(line)), 0);
        ASSERT_EQ(put(g + "/direction", "out"), 0);
        ASSERT_EQ(put(g + "/value", "0"), 0);
        ASSERT_EQ(put(g + "/value", "1"), 0);
    };
    // The result of the ioctl is ignored: the message to the empty I2C address fails, but it is
    // traced all the same, and that is all this test needs.
    auto ioctl_on = [&](const std::string &dev, unsigned long request, void *arg) {
        int fd = bio_open(p(dev).c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << dev;
        bio_ioctl(fd, request, arg);
        bio_close(fd);
    };
    // One write of each model's own kind.
    const std::map<std::string, std::function<void()>> writes = {
        {"gpio", [&] { ASSERT_EQ(put("/sys/class/gpio/export", "269"), 0); }},
        {"pwm", [&] { ASSERT_EQ(put("/sys/class/pwm/pwmchip0/export", "7"), 0); }},
        {"otg", [&] { ASSERT_EQ(put("/sys/devices/platform/soc/usbc0/otg_role", "usb_device"), 0); }},
        {"rtc", [&] { ioctl_on("/dev/hym8563", 0x7001, nullptr); }},
        {"motor", [&] { rising(board_sim_get("motor.pan")["pulse_gpio"].get<int>()); }},
        {"input",
         [&] {
             ASSERT_TRUE(board_sim_set("input", {"node=kdb9", "present=1"}, nullptr));
             ASSERT_EQ(board_sim_input_write("kdb9", {{0, 1, 30, 1}}), 0);
         }},
    };
    const std::vector<std::string> models = board_sim_trace_models();
    // Makes sure that this description brings up the motor model. If it were absent, the loop
    // below would leave it out without failing.
    ASSERT_NE(std::find(models.begin(), models.end(), "motor"), models.end());
    for (const std::string &m : models) {
        SCOPED_TRACE(m);
        if (m.compare(0, 4, "i2c-") == 0) {
            uint8_t byte = 0;
            i2c_msg msg{0x50, 0, 1, &byte};
            i2c_rdwr_ioctl_data rdwr{&msg, 1};
            ioctl_on("/dev/" + m, I2C_RDWR, &rdwr);
        } else if (m.compare(0, 3, "spi") == 0) {
            uint32_t mode = 0x0f;
            // The node's name comes from the model's: "spi1.0" without its first three characters
            // is "1.0", which gives /dev/spidev1.0.
            ioctl_on("/dev/spidev" + m.substr(3), SPI_IOC_WR_MODE32, &mode);
        } else {
            // A model added to the board without an entry in writes fails here, which keeps this
            // test complete.
            ASSERT_EQ(writes.count(m), 1u) << "no write for this model";
            writes.at(m)();
        }
        // Hands the request to the handler directly as JSON text, so no socket is needed and the
        // board is started without one.
        const nlohmann::json r = boardsim::handle_request(nlohmann::json{{"cmd", "trace"}, {"model", m}}.dump());
        ASSERT_EQ(r.value("ok", false), true) << r.dump();
        EXPECT_FALSE(r["result"].empty()) << r.dump();
    }
    std::set<std::string> traced;
    for (const BoardTraceEntry &e : board_sim_trace(""))
        traced.insert(e.model);
    // Comparing whole sets checks both directions: each listed model has traced something, and no
    // entry carries an unlisted name.
    EXPECT_EQ(traced, std::set<std::string>(models.begin(), models.end()));
}

TEST_F(BoardTest, SocketServesSeveralRequestsPerConnection) {
    start(true);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s/sim/board.sock", root.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    // Three lines in one write, so the server has to split requests at the newlines. The middle
    // one is not JSON and must get an error reply without ending the connection.
    std::string req = "{\"cmd\": \"get\", \"model\": \"otg\"}\nnot json\n{\"cmd\": \"list\"}\n";
    ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
    std::string in;
    char buf[4096];
    // A stream may deliver the replies in pieces or all together, so reading goes on until three
    // newlines have arrived. A connection closed early makes read() return 0 and fails the check
    // below.
    while (std::count(in.begin(), in.end(), '\n') < 3) {
        ssize_t n = read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        in.append(buf, size_t(n));
    }
    close(fd);
    std::istringstream lines(in);
    std::string l;
    std::vector<nlohmann::json> replies;
    while (std::getline(lines, l))
        replies.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["result"]["role"], "usb_host");
    EXPECT_EQ(replies[1]["ok"], false);
    EXPECT_TRUE(replies[1]["error"].is_string());
    EXPECT_EQ(replies[2]["ok"], true);
}

TEST_F(BoardTest, ARootTooLongForTheSocketIsRefusedAtStart) {
    // 13 + 1 + 100 characters and the 15 of "/sim/board.sock" make 129, more than the 108 bytes of
    // a Linux socket address. The directory is created, so its length is the only reason left for
    // the refusal.
    std::string deep = root + "/" + std::string(100, 'd');
    fs::create_directories(deep);
    testing::internal::CaptureStderr();
    EXPECT_EQ(board_sim_start(deep, true), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("shorter root"), std::string::npos) << err;
    // The refused start leaves no half-started board behind.
    EXPECT_FALSE(board_sim_active());
}

} // namespace
