// The camera serial link on pseudo-terminals standing in for the USB serial
// adapter and the joystick keyboard's RS232 and RS485/422 ports: each
// port's slave is linked at its device path under the test's root, and the
// test plays the camera on the master side.
#include "board_fixture.h"

#include "board.h"
#include "camera_serial_link.h"
#include "global_params.h"
#include "product_config.h"
#include "pty_line.h"

#include <cstring>
#include <map>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// One camera end of a port.
struct Pty : e2e::PtyPair {
    bool silent() const { return PtyPair::silent(200); }
    void answer(const Bytes &b) const { ASSERT_TRUE(write(b)); }
};

SerialLinkMessage request(int type, int collect, const Bytes &b) {
    SerialLinkMessage m;
    m.msg_type = type;
    m.collect = collect;
    m.length = static_cast<int>(b.size());
    memcpy(m.data, b.data(), b.size());
    return m;
}

Bytes answer_bytes(const SerialLinkMessage &m) { return Bytes(m.data, m.data + m.length); }

const Bytes kPelcoD = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
const Bytes kVisca = {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x01, 0x03, 0xFF};

class CameraLinkTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        product(0);
    }
    void TearDown() override {
        camera_serial_link_close();
        ports_.clear();
        BoardTest::TearDown();
    }
    void product(int id) {
        put_product(id, &cfg_);
        serial_mode_gpio_init();
    }
    // Plugs a fresh port in at /dev/<tty>.
    Pty &plug(const std::string &tty) {
        unplug(tty);
        auto &p = ports_[tty];
        p = std::make_unique<Pty>();
        EXPECT_FALSE(p->name.empty());
        std::filesystem::create_symlink(p->name, file("/dev/" + tty));
        return *p;
    }
    // Pulls the device node; the camera end stays, as a cable would.
    void unplug(const std::string &tty) {
        std::error_code ec;
        std::filesystem::remove(file("/dev/" + tty), ec);
    }
    Pty &port(const std::string &tty) { return *ports_.at(tty); }

    ProductConfig cfg_;
    std::map<std::string, std::unique_ptr<Pty>> ports_;
};

TEST_F(CameraLinkTest, OpenOnceAndPelcoFrame) {
    Pty &usb = plug("ttyUSB0");
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    EXPECT_EQ(camera_serial_link_is_ready(), 1);
    // The first holder keeps the link; a second open changes nothing.
    EXPECT_EQ(camera_serial_link_open(2400), -1);

    // The port is set up at the link's rate, raw 8N1.
    {
        termios t{};
        tcgetattr(usb.slave, &t);
        EXPECT_EQ(cfgetospeed(&t), B9600);
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    }

    SerialLinkMessage ans;
    SerialLinkMessage req = request(SERIAL_LINK_PELCO_D, 0, kPelcoD);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    EXPECT_EQ(usb.read_some(7), kPelcoD);

    // Out-of-range requests write nothing.
    for (int length : {0, 2049}) {
        req.length = length;
        EXPECT_EQ(camera_serial_link_send(&req, &ans), -1) << length;
    }
    EXPECT_EQ(camera_serial_link_send(nullptr, &ans), -1);
    EXPECT_TRUE(usb.silent());

    // A Pelco answer is the first chunk, or -2 when none comes.
    req = request(SERIAL_LINK_PELCO_D, 1, kPelcoD);
    std::thread camera([&] {
        usb.read_some(7);
        usb.answer({0xFF, 0x01, 0x00, 0x59, 0x00, 0x10, 0x6A});
    });
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    camera.join();
    EXPECT_EQ(answer_bytes(ans), (Bytes{0xFF, 0x01, 0x00, 0x59, 0x00, 0x10, 0x6A}));
    EXPECT_EQ(ans.msg_type, SERIAL_LINK_PELCO_D);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -2);
    EXPECT_EQ(usb.read_some(7), kPelcoD);

    camera_serial_link_close();
    EXPECT_EQ(camera_serial_link_is_ready(), 0);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -1);
    EXPECT_EQ(camera_serial_link_open(0), -1);
    EXPECT_EQ(camera_serial_link_open(38400), 0);
}

TEST_F(CameraLinkTest, NoPortNoLink) {
    ASSERT_FALSE(has_usb_serial());
    EXPECT_EQ(camera_serial_link_open(9600), -1);
    EXPECT_EQ(camera_serial_link_is_ready(), 0);
    // Still closed: a later open with the adapter in works.
    plug("ttyUSB0");
    EXPECT_EQ(camera_serial_link_open(9600), 0);
}

// With collect 0 a VISCA answer ends the wait once acknowledgement and
// completion are both in; a completion alone waits out the silence.
TEST_F(CameraLinkTest, ViscaAnswers) {
    Pty &usb = plug("ttyUSB0");
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    SerialLinkMessage req = request(SERIAL_LINK_VISCA, 0, kVisca);
    SerialLinkMessage ans;

    const struct {
        Bytes reply;
        int result;
    } cases[] = {
        {{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, 6},
        {{0x90, 0x51, 0xFF}, 0},
        {{}, 0},
    };
    for (const auto &c : cases) {
        std::thread camera([&] {
            usb.read_some(kVisca.size());
            if (!c.reply.empty())
                usb.answer(c.reply);
        });
        EXPECT_EQ(camera_serial_link_send(&req, &ans), c.result);
        camera.join();
        EXPECT_EQ(answer_bytes(ans), c.reply);
        EXPECT_EQ(ans.msg_type, SERIAL_LINK_VISCA);
    }

    // With collect 1 everything until the silence is gathered, in pieces.
    req.collect = 1;
    std::thread camera([&] {
        usb.read_some(kVisca.size());
        usb.answer({0x90, 0x41, 0xFF});
        usb.answer({0x90, 0x51, 0xFF});
        usb.answer({0x90, 0x50, 0x02, 0xFF});
    });
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 0);
    camera.join();
    EXPECT_EQ(answer_bytes(ans), (Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF, 0x90, 0x50, 0x02, 0xFF}));
}

TEST_F(CameraLinkTest, AdapterPulledAndPlugged) {
    product(13);
    Pty &rs232 = plug("ttyS1");
    plug("ttyS4");
    ASSERT_EQ(camera_serial_link_open(19200), 0);
    SerialLinkMessage ans;
    SerialLinkMessage req = request(SERIAL_LINK_PELCO_D, 0, kPelcoD);

    // Plugged in while open: the next send opens it and writes to it.
    Pty &usb = plug("ttyUSB0");
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    EXPECT_EQ(usb.read_some(7), kPelcoD);
    EXPECT_EQ(rs232.read_some(7), kPelcoD);

    // Pulled out: the next send closes it and the other ports go on.
    unplug("ttyUSB0");
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    EXPECT_TRUE(usb.silent());
    EXPECT_EQ(rs232.read_some(7), kPelcoD);
    EXPECT_EQ(camera_serial_link_is_ready(), 1);
}

TEST_F(CameraLinkTest, AdapterPulledWithNothingElse) {
    plug("ttyUSB0");
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    unplug("ttyUSB0");
    SerialLinkMessage ans;
    SerialLinkMessage req = request(SERIAL_LINK_PELCO_D, 0, kPelcoD);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -1);
    Pty &usb = plug("ttyUSB0");
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    EXPECT_EQ(usb.read_some(7), kPelcoD);
}

// The joystick keyboard writes every message to all three ports; the
// RS485/422 transceiver drives the line only for its write.
TEST_F(CameraLinkTest, KeyboardWritesAllPorts) {
    product(13);
    Pty &usb = plug("ttyUSB0");
    Pty &rs232 = plug("ttyS1");
    Pty &rs485 = plug("ttyS4");
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    EXPECT_EQ(camera_serial_link_open(9600), -1);

    board_sim_trace_clear();
    SerialLinkMessage ans;
    SerialLinkMessage req = request(SERIAL_LINK_PELCO_P, 0, {0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28});
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 8);
    for (Pty *p : {&usb, &rs232, &rs485})
        EXPECT_EQ(p->read_some(8), answer_bytes(req));
    EXPECT_EQ(value_writes(), split("295=0 296=1 295=1 296=0"));

    // A VISCA answer on any port is read.
    req = request(SERIAL_LINK_VISCA, 0, kVisca);
    std::thread camera([&] {
        rs485.read_some(kVisca.size());
        rs485.answer({0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF});
    });
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 6);
    camera.join();
    usb.read_some(kVisca.size());
    rs232.read_some(kVisca.size());
}

// A port whose far end goes away fails the link until it is reopened, even
// with other ports still working.
TEST_F(CameraLinkTest, FailedPortFailsUntilReopened) {
    product(13);
    plug("ttyUSB0");
    Pty &rs232 = plug("ttyS1");
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    SerialLinkMessage ans;
    SerialLinkMessage req = request(SERIAL_LINK_PELCO_D, 0, kPelcoD);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);

    // The USB adapter's far end hangs up while a working adapter takes its
    // place at the device path: the held port fails its check.
    close(port("ttyUSB0").master);
    port("ttyUSB0").master = -1;
    Pty &fresh = plug("ttyUSB0");
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -1);
    EXPECT_EQ(camera_serial_link_is_ready(), 0);
    // The fresh adapter is opened by the next sends, but the link stays
    // failed and writes nothing anywhere.
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -1);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), -1);
    EXPECT_EQ(rs232.read_some(7), kPelcoD); // the first send's frame
    EXPECT_TRUE(rs232.silent());
    EXPECT_TRUE(fresh.silent());

    camera_serial_link_close();
    ASSERT_EQ(camera_serial_link_open(9600), 0);
    EXPECT_EQ(camera_serial_link_is_ready(), 1);
    EXPECT_EQ(camera_serial_link_send(&req, &ans), 7);
    EXPECT_EQ(port("ttyUSB0").read_some(7), kPelcoD);
    EXPECT_EQ(rs232.read_some(7), kPelcoD);
}

} // namespace
