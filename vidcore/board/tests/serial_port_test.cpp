// The serial ports: which tty each port opens per product, the terminal
// set-up on a real pseudo-terminal, and the transceiver's mode lines.
#include "board_fixture.h"

#include "board.h"
#include "product_config.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The board context of one product; forgotten by the fixture afterwards.
struct Product {
    // The lines are reset before board_gpio_init, so the set-up of an earlier product does not
    // carry into this one. cfg is a member and not a local, which keeps the address given to
    // board_gpio_init valid as long as the Product lives.
    Product(int id, bool kx480) {
        board_lines_reset_for_test();
        cfg.product_id = id;
        cfg.kx480_board = kx480 ? 1 : 0;
        board_gpio_init(id, &cfg);
    }
    ProductConfig cfg;
};

// The path a descriptor was opened by is not at hand here, so its inode stands for it and is
// compared with inode_of of the expected tty file.
ino_t inode_of_fd(int fd) {
    struct stat st {};
    fstat(fd, &st);
    return st.st_ino;
}

// Gives 0 for a path that does not exist.
ino_t inode_of(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// Keeps the direction writes in the order they were made, so a comparison also checks which line
// was switched first.
Strings directions(const Strings &ws) {
    Strings out;
    for (const auto &w : ws)
        if (w.find("/direction=") != std::string::npos)
            out.push_back(w);
    return out;
}

} // namespace

// Ids 0 to 4 climb from 2400 to 38400; an id on either side of that range, such as -1 or 5, falls
// back to 9600, the same rate as id 2.
TEST(SerialBaud, RateOfId) {
    const int ids[] = {-1, 0, 1, 2, 3, 4, 5, 100};
    const int want[] = {9600, 2400, 4800, 9600, 19200, 38400, 9600, 9600};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i)
        EXPECT_EQ(baudrate_from_id(ids[i]), want[i]) << ids[i];
}

// Every tty of the board exists as a file under the root; the descriptor a
// port opens shows which one it is.
TEST_F(BoardTest, PortToTtyByProduct) {
    // Plain files do here, since only opening is tested and no terminal settings are read. They
    // are separate files in one directory, so their inodes differ.
    for (const char *t : {"ttyS1", "ttyS2", "ttyS3", "ttyS4", "ttyUSB0"})
        std::ofstream(file(std::string("/dev/") + t)) << t;
    // One row per product and board flag, with the tty of ports 0 to 3. The flag does not move
    // every port: for product 0 it takes ports 0 and 1 to ttyS2 but leaves port 2 on ttyS4, and
    // for product 36 it only removes port 0.
    const struct {
        int product;
        bool kx480;
        const char *ports[4]; // "" no port
    } cases[] = {
        {1, false, {"", "", "", "ttyUSB0"}},
        {13, false, {"", "ttyS1", "ttyS4", "ttyUSB0"}},
        {27, false, {"", "", "ttyS2", "ttyUSB0"}},
        {29, true, {"", "", "", "ttyUSB0"}},
        {28, false, {"ttyS1", "ttyS3", "ttyS2", "ttyUSB0"}},
        {28, true, {"ttyS2", "ttyS2", "ttyS2", "ttyUSB0"}},
        {36, true, {"", "ttyS4", "", "ttyUSB0"}},  // a box product
        {36, false, {"ttyS1", "ttyS4", "", "ttyUSB0"}},
        {2, false, {"ttyS1", "ttyS4", "", "ttyUSB0"}},
        {0, false, {"ttyS1", "ttyS3", "ttyS4", "ttyUSB0"}}, // pan/tilt
        {0, true, {"ttyS2", "ttyS2", "ttyS4", "ttyUSB0"}},
        {6, false, {"ttyS1", "ttyS3", "ttyS2", "ttyUSB0"}}, // otherwise
        {5, true, {"ttyS2", "ttyS2", "ttyS2", "ttyUSB0"}},
    };
    for (const auto &c : cases) {
        // Built anew for each row, so the constructor's reset runs between products.
        Product p(c.product, c.kx480);
        for (int port = 0; port < 4; ++port) {
            SCOPED_TRACE("product " + std::to_string(c.product) + (c.kx480 ? " kx480" : "") + " port " +
                         std::to_string(port));
            const int fd = serial_open_by_type(port);
            if (*c.ports[port] == '\0') {
                EXPECT_EQ(fd, -1);
            } else {
                // Fatal on purpose: without a descriptor the inode comparison below means nothing.
                ASSERT_GE(fd, 0);
                EXPECT_EQ(inode_of_fd(fd), inode_of(file(std::string("/dev/") + c.ports[port])));
            }
            if (fd >= 0)
                close(fd);
        }
        // Valid ports are 0 to 3; the numbers just outside are refused for each product.
        EXPECT_EQ(serial_open_by_type(4), -1);
        EXPECT_EQ(serial_open_by_type(-1), -1);
    }
    // No adapter plugged in: port 3 has nothing to open.
    std::filesystem::remove(file("/dev/ttyUSB0"));
    // Product 2 opened ttyUSB0 on port 3 in the table above, so the removed file alone makes the
    // difference here.
    Product p(2, false);
    EXPECT_FALSE(has_usb_serial());
    EXPECT_EQ(serial_open_by_type(3), -1);
    EXPECT_EQ(serial_open_dev(nullptr), -1);
}

// The slave end is the tty under test; the master end plays the device on the other side of the
// cable.
class SerialPty : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master_);
        close(slave_);
    }
    // Reads the settings back from the kernel, so the tests judge what the tty took on and not
    // what was asked for.
    termios attrs() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // -1 until openpty succeeds, so that TearDown after a failed set-up does not close descriptor
    // 0.
    int master_ = -1;
    int slave_ = -1;
};

// What every caller asks for: 8N1 raw without flow control at the rate.
TEST_F(SerialPty, EightNOneRaw) {
    // Switches on what raw mode must switch off; on a tty that was already raw the zero checks
    // below would prove little.
    termios before = attrs();
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | ICRNL | INPCK;
    before.c_lflag |= ICANON | ECHO;
    tcsetattr(slave_, TCSANOW, &before);

    for (int speed : {9600, 38400, 115200, 2400}) {
        SCOPED_TRACE(speed);
        ASSERT_EQ(serial_set_opt(slave_, speed, 8, 'n', 1, 'n'), 0);
        const termios t = attrs();
        // termios speeds are B constants and not plain numbers, hence the mapping; the last branch
        // stands for 2400.
        const speed_t want = speed == 9600 ? B9600 : speed == 38400 ? B38400 : speed == 115200 ? B115200 : B2400;
        EXPECT_EQ(cfgetispeed(&t), want);
        EXPECT_EQ(cfgetospeed(&t), want);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver; without CREAD no
        // input would arrive.
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
        // With VMIN 1 and VTIME 1 a read waits for the first byte without limit, then returns once
        // the line has been quiet for a tenth of a second.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 1);
    }
    // Raw: the bytes pass untouched, a CR stays a CR.
    const unsigned char frame[] = {0xFF, 0x01, 0x00, 0x04, 0x0D, 0x00, 0x12};
    // The frame has no newline, so in canonical mode the read below would not return; with ICRNL
    // its 0x0D would arrive as 0x0A.
    ASSERT_EQ(write(master_, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    unsigned char got[16];
    // The buffer is larger than the seven bytes sent, so an added byte would show in the count.
    ASSERT_EQ(read(slave_, got, sizeof got), static_cast<ssize_t>(sizeof frame));
    EXPECT_EQ(0, memcmp(got, frame, sizeof frame));
}

// The other options, and refusals that leave the tty as it was. A
// pseudo-terminal keeps 8 bits without parity whatever it is told, so the
// character size and parity bits themselves are not read back here.
TEST_F(SerialPty, OptionsAndRefusals) {
    // Two stop bits give CSTOPB and 'h' gives CRTSCTS. Parity is seen through INPCK and ISTRIP,
    // input flags that the pseudo-terminal does keep.
    ASSERT_EQ(serial_set_opt(slave_, 19200, 7, 'e', 2, 'h'), 0);
    termios t = attrs();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    EXPECT_EQ(t.c_iflag & (INPCK | ISTRIP), static_cast<tcflag_t>(INPCK | ISTRIP));

    // Upper-case letters count too. Going from 'h' to 'S' must clear CRTSCTS as well as set the
    // XON/XOFF flags, and one stop bit must clear the CSTOPB left by the call above.
    ASSERT_EQ(serial_set_opt(slave_, 4800, 5, 'O', 1, 'S'), 0);
    t = attrs();
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (INPCK | ISTRIP), static_cast<tcflag_t>(INPCK | ISTRIP));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), static_cast<tcflag_t>(IXON | IXOFF | IXANY));

    ASSERT_EQ(serial_set_opt(slave_, 9600, 8, 'n', 1, 'n'), 0);
    const termios good = attrs();
    const struct {
        int speed, bits;
        char parity;
        int stop;
        char flow;
    } refused[] = {{1000000, 8, 'n', 1, 'n'}, {9600, 9, 'n', 1, 'n'}, {9600, 8, 'x', 1, 'n'}, {9600, 8, 'n', 1, 'x'}};
    // Each row has a single bad value, in turn the speed, the character size, the parity and the
    // flow control, so each refusal has one cause.
    for (const auto &r : refused) {
        EXPECT_EQ(serial_set_opt(slave_, r.speed, r.bits, r.parity, r.stop, r.flow), -1);
        t = attrs();
        EXPECT_EQ(cfgetospeed(&t), B9600);
        EXPECT_EQ(t.c_cflag, good.c_cflag);
        EXPECT_EQ(t.c_iflag, good.c_iflag);
    }
    // Unsupported stop bits keep the setting and still succeed.
    ASSERT_EQ(serial_set_opt(slave_, 9600, 8, 'n', 2, 'n'), 0);
    // The call before set two stop bits, so CSTOPB still being on tells "kept" from a fall back to
    // one stop bit.
    EXPECT_EQ(serial_set_opt(slave_, 9600, 8, 'n', 3, 'n'), 0);
    EXPECT_NE(attrs().c_cflag & CSTOPB, 0u);
    // The hang-up speed is a speed like the others.
    EXPECT_EQ(serial_set_opt(slave_, 0, 8, 'n', 1, 'n'), 0);

    EXPECT_EQ(serial_set_opt(-1, 9600, 8, 'n', 1, 'n'), -1);
    // An open descriptor that is no terminal: termios calls on it fail, unlike the invalid
    // descriptor above.
    const int file_fd = open("/dev/null", O_RDWR);
    EXPECT_EQ(serial_set_opt(file_fd, 9600, 8, 'n', 1, 'n'), -1);
    close(file_fd);
}

TEST_F(SerialPty, NonBlockingOpener) {
    char name[64];
    // The opener takes a path, so the slave's name is looked up and opened a second time.
    ASSERT_EQ(ttyname_r(slave_, name, sizeof name), 0);
    // The arguments are bits, stop bits, parity here, while serial_set_opt takes bits, parity,
    // stop bits.
    const int fd = uart_open_nonblock(name, 115200, 8, 1, 'n');
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    termios t{};
    tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    // VTIME is 0 here, where serial_set_opt leaves 1.
    EXPECT_EQ(t.c_cc[VTIME], 0);
    close(fd);
    // This opener accepts less than a termios tty could do: 57600 baud and 6 data bits are both
    // refused.
    EXPECT_EQ(uart_open_nonblock(name, 57600, 8, 1, 'n'), -1);
    EXPECT_EQ(uart_open_nonblock(name, 9600, 6, 1, 'n'), -1);
    EXPECT_EQ(uart_open_nonblock(nullptr, 9600, 8, 1, 'n'), -1);
}

// The transceiver lines per product and the levels of each mode.
TEST_F(BoardTest, ModeLines) {
    {
        Product p(1, false);
        // Cleared after the Product is built, so only writes of serial_mode_gpio_init are counted.
        board_sim_trace_clear();
        serial_mode_gpio_init();
        EXPECT_EQ(directions(writes("gpio")), Strings{});
    }
    {
        Product p(27, false);
        board_sim_trace_clear();
        serial_mode_gpio_init();
        EXPECT_EQ(directions(writes("gpio")), split("gpio100/direction=out gpio96/direction=out"));
        // For this product the lines become outputs but no level is written, unlike product 13
        // below.
        EXPECT_EQ(value_writes(), Strings{});
    }
    Product p(13, false);
    board_sim_trace_clear();
    serial_mode_gpio_init();
    EXPECT_EQ(directions(writes("gpio")), split("gpio295/direction=out gpio296/direction=out"));
    // The start-up levels are those of mode 0.
    EXPECT_EQ(value_writes(), split("295=1 296=0"));
    // Indexed by mode. The two lines are always opposite, and modes 2 and 3 repeat the levels of 0
    // and 1.
    const char *levels[] = {"295=1 296=0", "295=0 296=1", "295=1 296=0", "295=0 296=1"};
    for (int mode = 0; mode < 4; ++mode) {
        board_sim_trace_clear();
        serial_select_mode(mode);
        EXPECT_EQ(value_writes(), split(levels[mode])) << mode;
    }
    // The numbers on either side of 0..3 write nothing, so the lines keep their last mode.
    for (int mode : {4, -1}) {
        board_sim_trace_clear();
        serial_select_mode(mode);
        EXPECT_EQ(value_writes(), Strings{}) << mode;
    }
}

TEST(SerialClose, OnlyRealDescriptors) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Descriptor 0 is treated like "not open" and must survive the call; F_GETFD fails only on a
    // closed descriptor, which makes it the probe here.
    serial_fd_close(0);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    serial_fd_close(-1);
    serial_fd_close(fds[0]);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(fd_close_logged(fds[1]), 0);
    // The second close of the same number reports the error instead of hiding it.
    EXPECT_LT(fd_close_logged(fds[1]), 0);
}
