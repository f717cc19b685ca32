// The serial PTZ port's threads on pseudo-terminals linked under a test
// root as the product's UARTs: the test plays the controller on serial_id
// 0 and 2 and the next camera of the chain on serial_id 1, and stands in
// for the VISCA server, the API and the NDI sender.
#include "board_fixture.h"

#include "board.h"
#include "global_params.h"
#include "product_config.h"
#include "ptz_serial.h"
#include "v5_command.h"
#include "pty_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// What the port handed out, for the test to look at.
struct Seen {
    std::mutex mu;
    std::vector<Bytes> visca;
    std::vector<std::string> pelco; // "opt" or "control:<opid>"
    std::vector<std::string> ndi;
    std::vector<std::string> api;
    std::string api_reply = R"({"status":"00000"})";
    void clear() {
        std::lock_guard<std::mutex> lk(mu);
        visca.clear();
        pelco.clear();
        ndi.clear();
        api.clear();
    }
    template <class T> size_t count(std::vector<T> Seen::*what) {
        std::lock_guard<std::mutex> lk(mu);
        return (this->*what).size();
    }
};
Seen seen;

ViscaReply visca_exec(const uint8_t *frame, int count) {
    {
        std::lock_guard<std::mutex> lk(seen.mu);
        seen.visca.emplace_back(frame, frame + count);
    }
    ViscaReply r;
    r.ready = 1;
    const uint8_t ack[] = {0x90, 0x41, 0xFF}, done[] = {0x90, 0x51, 0xFF};
    memcpy(r.msg, ack, sizeof ack);
    r.msgLen = sizeof ack;
    memcpy(r.msg2, done, sizeof done);
    r.msg2Len = sizeof done;
    return r;
}

void ndi_tag(const char *text) {
    std::lock_guard<std::mutex> lk(seen.mu);
    seen.ndi.emplace_back(text);
}

int pelco_message(const Json &req, Json &) {
    std::lock_guard<std::mutex> lk(seen.mu);
    const std::string opt = req.value("opt", "");
    seen.pelco.push_back(opt == "control" ? "control:" + std::to_string(req.value("opid", -1)) : opt);
    return 0;
}

std::string api_text(const Json &req) {
    std::lock_guard<std::mutex> lk(seen.mu);
    seen.api.push_back(req.dump());
    return seen.api_reply;
}

bool wait_for(const std::function<bool()> &done, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

PtzSerialHooks &ptz_serial_hooks() {
    static PtzSerialHooks p = [] {
        PtzSerialHooks d;
        d.visca_exec_serial_packet = visca_exec;
        d.visca_exec_ip_packet = visca_exec;
        d.ndi_send_metadata_tag = ndi_tag;
        return d;
    }();
    return p;
}

namespace {

// The far end of one UART.
struct Pty : e2e::PtyPair {
    void send(const Bytes &b) const { ASSERT_TRUE(write(b)); }
};

const Bytes kPelcoD = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
const Bytes kPelcoP = {0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x23};
const Bytes kViscaOwn = {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x01, 0x03, 0xFF};
const Bytes kViscaNext = {0x82, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x01, 0x03, 0xFF};
const Bytes kAckDone = {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};

class SerialPortTest : public BoardTest {
  protected:
    void TearDown() override {
        Serial_CloseThr(&port_);
        ports_.clear();
        seen.clear();
        BoardTest::TearDown();
    }
    // Puts the product on the board and plugs a far end in at each tty.
    void product(int id, std::initializer_list<const char *> ttys) {
        put_product(id, &cfg_);
        serial_mode_gpio_init();
        for (const char *tty : ttys) {
            auto &p = ports_[tty];
            p = std::make_unique<Pty>();
            ASSERT_FALSE(p->name.empty());
            std::filesystem::create_symlink(p->name, file(std::string("/dev/") + tty));
        }
    }
    void start(int id, int mode = 0) {
        pelco_receiver_init(&rx_, 1, 1, pelco_message);
        ctx_.pelco_receiver = &rx_;
        ctx_.callback4 = api_text;
        PtzSerialStart s{&ctx_, mode, 1, 1, 1, 9600, id};
        ASSERT_EQ(Serial_StartThr(&port_, s), 0);
    }
    Pty &tty(const char *name) { return *ports_.at(name); }

    ProductConfig cfg_;
    std::map<std::string, std::unique_ptr<Pty>> ports_;
    PelcoReceiver rx_;
    PtzServiceContext ctx_;
    PTZSerialPort port_;
};

// Product 0: serial_id 0 on ttyS1, 1 on ttyS3, 2 on ttyS4.
TEST_F(SerialPortTest, CameraAnswersOwnAddressAndPassesOthersOn) {
    product(0, {"ttyS1", "ttyS3", "ttyS4"});
    start(0);
    // The line is set up 8N1 raw at the start record's rate.
    termios t{};
    ASSERT_EQ(tcgetattr(tty("ttyS1").slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);

    tty("ttyS1").send(kViscaOwn);
    EXPECT_EQ(tty("ttyS1").read_some(kAckDone.size()), kAckDone);
    // From the second line, acknowledge and completion go back there.
    tty("ttyS4").send(kViscaOwn);
    EXPECT_EQ(tty("ttyS4").read_some(kAckDone.size()), kAckDone);
    EXPECT_EQ(seen.count(&Seen::visca), 2u);

    // For camera 2: down the chain on serial_id 1 and 2, nothing answered.
    tty("ttyS1").send(kViscaNext);
    EXPECT_EQ(tty("ttyS3").read_some(kViscaNext.size()), kViscaNext);
    EXPECT_EQ(tty("ttyS4").read_some(kViscaNext.size()), kViscaNext);
    EXPECT_TRUE(tty("ttyS1").silent());

    // A broadcast is neither executed nor passed on.
    tty("ttyS1").send({0x88, 0x30, 0x01, 0xFF});
    EXPECT_TRUE(tty("ttyS3").silent());
    EXPECT_TRUE(tty("ttyS1").silent(50));
    EXPECT_EQ(seen.count(&Seen::visca), 2u);
}

TEST_F(SerialPortTest, ModesChooseTheProtocol) {
    product(0, {"ttyS1"});
    start(0);
    struct Case {
        int mode;
        Bytes frame;
        size_t visca, pelco; // how many VISCA executions and Pelco messages
    };
    // Pelco-D tilt up at 0x20 makes two messages (speed, move); Pelco-P
    // pan right the same.
    const std::vector<Case> cases = {
        {0, kViscaOwn, 1, 0}, {0, kPelcoD, 0, 2}, {0, kPelcoP, 0, 2}, {1, kViscaOwn, 1, 0},
        {1, kPelcoD, 0, 0},   {2, kPelcoP, 0, 2}, {2, kViscaOwn, 0, 0}, {3, kPelcoD, 0, 2},
        {3, kViscaOwn, 0, 0}, {3, kPelcoP, 0, 0},
    };
    // After each frame a probe that the mode executes: frames run in
    // order, so once the probe did, the frame was dealt with.
    const std::map<int, Bytes> probe = {{0, kViscaOwn}, {1, kViscaOwn}, {2, kPelcoP}, {3, kPelcoD}};
    for (const auto &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " frame " + std::to_string(c.frame[0]));
        seen.clear();
        Set_Mode(&port_, c.mode);
        tty("ttyS1").send(c.frame);
        tty("ttyS1").send(probe.at(c.mode));
        const bool visca_probe = c.mode <= 1;
        const size_t acks = c.visca + (visca_probe ? 1 : 0);
        if (acks > 0) {
            EXPECT_EQ(tty("ttyS1").read_some(acks * kAckDone.size()).size(), acks * kAckDone.size());
        }
        const size_t pelco = c.pelco + (visca_probe ? 0 : 2);
        EXPECT_TRUE(wait_for([&] { return seen.count(&Seen::pelco) >= pelco && seen.count(&Seen::visca) >= acks; }));
        EXPECT_EQ(seen.count(&Seen::visca), acks);
        EXPECT_EQ(seen.count(&Seen::pelco), pelco);
    }
}

TEST_F(SerialPortTest, PartialFrameJoinsWithinASecondOnly) {
    product(0, {"ttyS1"});
    start(0);
    const Bytes head(kPelcoD.begin(), kPelcoD.begin() + 3), tail(kPelcoD.begin() + 3, kPelcoD.end());
    tty("ttyS1").send(head);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tty("ttyS1").send(tail);
    EXPECT_TRUE(wait_for([] { return seen.count(&Seen::pelco) == 2; }));

    // After a long silence the head is gone and the tail alone is noise.
    seen.clear();
    tty("ttyS1").send(head);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    tty("ttyS1").send(tail);
    // Noise up to a 0xFF is a frame for no one; the frame after it runs.
    Bytes noise(20, 0x11);
    noise.push_back(0xFF);
    tty("ttyS1").send(noise);
    tty("ttyS1").send(kViscaOwn);
    EXPECT_EQ(tty("ttyS1").read_some(kAckDone.size()), kAckDone);
    EXPECT_EQ(seen.count(&Seen::pelco), 0u);
}

// Product 10, a box: serial_id 0 on ttyS1, 1 on ttyS4, no serial_id 2.
TEST_F(SerialPortTest, BoxSpeaksV5AndForwardsPositionReports) {
    product(10, {"ttyS1", "ttyS4"});
    start(10);
    {
        std::lock_guard<std::mutex> lk(seen.mu);
        seen.api_reply = R"({"status":"00000","data":[{"index":2,"status":1,"freespace":12345}]})";
    }
    tty("ttyS1").send({0x02, 0x03, 0x04, 0x02, 0xFF});
    EXPECT_EQ(tty("ttyS1").read_some(6), (Bytes{0x03, 0x03, 0x04, 0x12, 0x34, 0x05}));
    EXPECT_EQ(seen.count(&Seen::api), 1u);

    // The Pelco-D frame is no V5 frame on a box.
    tty("ttyS1").send(kPelcoD);
    EXPECT_TRUE(tty("ttyS1").silent(500));

    // The camera's report cut at its inner 0xFF comes out as one NDI report.
    tty("ttyS1").send({0x90, 0x66, 0x00, 0xFF});
    tty("ttyS1").send({0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF});
    ASSERT_TRUE(wait_for([] { return seen.count(&Seen::ndi) == 1; }));
    {
        std::lock_guard<std::mutex> lk(seen.mu);
        EXPECT_EQ(seen.ndi[0],
                  R"({"ntk_ptz_position":{"action":"get_position","p_position":255,"t_position":4660,"z_position":4660}})");
    }

    // A notice is written once, whole.
    const Bytes notice = {0x81, 0x01, 0x04, 0x3F, 0x06, 0x01, 0xFF};
    EXPECT_EQ(serial_queue_and_write(&port_, 0, notice.data(), static_cast<int>(notice.size())), 0);
    EXPECT_EQ(tty("ttyS1").read_some(notice.size()), notice);
    EXPECT_TRUE(tty("ttyS1").silent(500));
    EXPECT_EQ(serial_queue_and_write(&port_, 0, notice.data(), 0), -1);
    const Bytes huge(1025, 0x01);
    EXPECT_EQ(serial_queue_and_write(&port_, 0, huge.data(), static_cast<int>(huge.size())), -1);
    EXPECT_TRUE(tty("ttyS1").silent(100));
}

TEST_F(SerialPortTest, RepliesAndNoticesNeverInterleave) {
    product(0, {"ttyS1"});
    start(0, 1);
    // The notice is a VISCA frame for another camera, so executing it as if
    // received does nothing further.
    const Bytes notice = {0x83, 0x01, 0x04, 0x3F, 0x06, 0x01, 0x02, 0x03, 0xFF};
    constexpr int kEach = 20;
    std::thread notices([&] {
        for (int i = 0; i < kEach; ++i)
            serial_queue_and_write(&port_, 0, notice.data(), static_cast<int>(notice.size()));
    });
    for (int i = 0; i < kEach; ++i)
        tty("ttyS1").send(kViscaOwn);
    notices.join();
    const size_t want = kEach * (kAckDone.size() + notice.size());
    const Bytes got = tty("ttyS1").read_some(want, 10000);
    ASSERT_EQ(got.size(), want);
    // Cut at the 0xFF ends, every piece is one whole reply or notice.
    size_t from = 0, acks = 0, dones = 0, notes = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != 0xFF)
            continue;
        const Bytes piece(got.begin() + static_cast<long>(from), got.begin() + static_cast<long>(i) + 1);
        from = i + 1;
        if (piece == Bytes{0x90, 0x41, 0xFF})
            ++acks;
        else if (piece == Bytes{0x90, 0x51, 0xFF})
            ++dones;
        else if (piece == notice)
            ++notes;
        else
            ADD_FAILURE() << "mixed bytes in the output";
    }
    EXPECT_EQ(acks, static_cast<size_t>(kEach));
    EXPECT_EQ(dones, static_cast<size_t>(kEach));
    EXPECT_EQ(notes, static_cast<size_t>(kEach));
}

TEST_F(SerialPortTest, StartsWithoutLinesAndStopsQuickly) {
    product(0, {});
    start(0);
    EXPECT_EQ(port_.fd[0], -1);
    EXPECT_EQ(Serial_CloseThr(&port_), 0);
    // Restart with a line there, then change the rate on the running port.
    product(0, {"ttyS1"});
    start(0);
    EXPECT_EQ(Set_Serial_Baudrate(&port_, 38400), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(tty("ttyS1").slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B38400);
    Set_Addr(&port_, 1, 2); // now 0x82 is this camera
    tty("ttyS1").send(kViscaNext);
    EXPECT_EQ(tty("ttyS1").read_some(kAckDone.size()), kAckDone);
}

} // namespace
