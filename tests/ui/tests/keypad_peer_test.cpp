// The keypad controller against a port opened as the joystick keyboard's
// program opens it: QSerialPort, 115200 8N1, on <root>/dev/ttyS3.
#include "keypad_peer.h"
#include "child.h"
#include "kit.h"
#include "root.h"

#include <gtest/gtest.h>

#include <QSerialPort>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ui::Bytes;

class KeypadPeerTest : public ::testing::Test {
  protected:
    // The members are built before SetUp runs, so the peer has had its chance to provide ttyS3
    // under the root. A fatal failure here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        port.setPortName(QString::fromStdString(root.path() + "/dev/ttyS3"));
        port.setBaudRate(QSerialPort::Baud115200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    }
    // No event loop runs in these tests, and QSerialPort holds written bytes back until one does
    // or until it is waited on. ASSERT needs a function that returns void.
    void write(const Bytes &b) {
        port.write(reinterpret_cast<const char *>(b.data()), static_cast<qint64>(b.size()));
        ASSERT_TRUE(port.waitForBytesWritten(5000));
    }
    // What the program's port receives until it holds n bytes.
    Bytes read(size_t n) {
        QByteArray got;
        // Bytes already buffered are taken first, since waitForReadyRead waits for new ones. The 5
        // seconds apply to each wait, not to the whole read. On a timeout the result is short, and
        // the caller's comparison fails.
        while (static_cast<size_t>(got.size()) < n && (port.bytesAvailable() > 0 || port.waitForReadyRead(5000)))
            got += port.readAll();
        return Bytes(got.begin(), got.end());
    }

    // The order matters: the peer takes its path from root. Destruction runs backwards, so the
    // port closes before the peer and the root go.
    ui::Root root;
    ui::KeypadPeer peer{root.path()};
    QSerialPort port;
};

TEST_F(KeypadPeerTest, ReadsSixAndSevenByteCommandsAndFlagsABadChecksum) {
    const Bytes lights = ui::keypad_command_frame(0x10, {0x01, 0x02, 0x03});      // 6 bytes
    const Bytes wide = ui::keypad_command_frame(0x99, {0x01, 0x02, 0x03, 0xF0}); // 7 bytes
    Bytes bad = ui::keypad_command_frame(0x11, {0x00, 0x00, 0x05});
    // The sum 0x11 + 0x00 + 0x00 + 0x05 is 0x16; flipping its lowest bit sends 0x17.
    bad.back() ^= 0x01;
    ASSERT_EQ(lights.size(), 6u);
    ASSERT_EQ(wide.size(), 7u);
    // The sum is 0x18F and the checksum keeps its low byte, 0x8F.
    EXPECT_EQ(wide.back(), static_cast<uint8_t>(0x99 + 0x01 + 0x02 + 0x03 + 0xF0));
    // Garbage before the first frame, the rest back to back.
    Bytes stream{0x00, 0x42};
    // The cast gives all three pointers one type, which the braced list needs, as bad is not
    // const.
    for (const Bytes *f : {&lights, &wide, static_cast<const Bytes *>(&bad)})
        stream.insert(stream.end(), f->begin(), f->end());
    write(stream);

    // The bad frame is the last one written, so once it has arrived the two before it are in
    // commands() too.
    auto last = peer.wait_command(0x11, 5000);
    ASSERT_TRUE(last);
    const auto got = peer.commands();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, lights);
    EXPECT_TRUE(got[0].checksum_ok);
    EXPECT_EQ(got[1].bytes, wide);
    EXPECT_EQ(got[1].params(), (Bytes{0x01, 0x02, 0x03, 0xF0}));
    EXPECT_TRUE(got[1].checksum_ok);
    EXPECT_EQ(got[2].bytes, bad);
    EXPECT_FALSE(got[2].checksum_ok);
    // Only the two garbage bytes count as dropped; the frame with the bad checksum is kept and
    // flagged.
    EXPECT_EQ(peer.dropped(), 2u);
    // This command was never sent, so the wait runs its full time and is kept short.
    EXPECT_FALSE(peer.wait_command(0x12, 50));
}

TEST_F(KeypadPeerTest, SendsInputFramesWholeSplitAndAmongGarbageAndRepliesToCommands) {
    const Bytes key = ui::keypad_input_frame(0x01, 0x05, 0x01, 0x00, 0x00);
    const Bytes knob = ui::keypad_input_frame(0x03, 0x02, 0x7F, 0x00, 0x01);
    ASSERT_TRUE(peer.send(key));
    ASSERT_TRUE(peer.send_split(knob, {1, 2}));
    ASSERT_TRUE(peer.send({0x13, 0x37}));
    ASSERT_TRUE(peer.send(key));
    Bytes want = key;
    for (const Bytes &b : {knob, Bytes{0x13, 0x37}, key})
        want.insert(want.end(), b.begin(), b.end());
    // The split frame and the garbage must come through unchanged and in the order sent.
    EXPECT_EQ(read(want.size()), want);

    // The controller answers a command with an input frame repeating it.
    const Bytes answer = ui::keypad_input_frame(0x20, 0x01, 0x00, 0x00, 0x00);
    // The reply is set before the command is written, so that the peer has it ready when the
    // command arrives.
    peer.reply_to(0x20, answer);
    write(ui::keypad_command_frame(0x20, {0x00, 0x00, 0x00}));
    EXPECT_EQ(read(answer.size()), answer);
}

} // namespace

namespace {

// keypad-peer, for people, on a running device's far end <root>/sim/ttyS3.
TEST(KeypadPeerProgram, SendsBytesAndWatchesCommandFrames) {
    ui::Root root;
    e2e::PtyPair line;
    ASSERT_GE(line.master, 0);
    // The result is not checked here, because symlink fails if the folder is missing.
    mkdir((root.path() + "/sim").c_str(), 0755);
    ASSERT_EQ(symlink(line.name.c_str(), (root.path() + "/sim/ttyS3").c_str()), 0);
    std::string out;
    ASSERT_EQ(e2e::run_program({KEYPAD_PEER_BIN, "--root", root.path(), "send", "FF", "01", "0a", "00", "00", "7F"}, &out),
              0)
        << out;
    // The bytes go out exactly as given, with nothing added; hex digits may be of either case.
    EXPECT_EQ(line.read_some(6, 5000), (Bytes{0xFF, 0x01, 0x0A, 0x00, 0x00, 0x7F}));
    // 1FF does not fit in a byte, and the program refuses it with status 2.
    EXPECT_EQ(e2e::run_program({KEYPAD_PEER_BIN, "--root", root.path(), "send", "FF", "1FF"}, &out), 2);

    e2e::Child watch;
    e2e::ChildOptions opt;
    // Anything written to stderr would then show up in the exact comparison below.
    opt.merge_stderr = true;
    ASSERT_TRUE(watch.start({KEYPAD_PEER_BIN, "--root", root.path(), "watch", "--count", "2"}, opt));
    Bytes bad = ui::keypad_command_frame(0x11, {0x01, 0x02, 0x03});
    // 0x11 + 0x01 + 0x02 + 0x03 is 0x17, which becomes the 07 in the expected output.
    bad.back() ^= 0x10;
    // Until the watcher has the line open, what is written waits in it.
    Bytes frames = ui::keypad_command_frame(0x99, {0x01, 0x02, 0x03, 0x04});
    frames.insert(frames.end(), bad.begin(), bad.end());
    ASSERT_TRUE(line.write(frames));
    EXPECT_EQ(watch.wait(10000), 0) << watch.text();
    watch.read_all(1000);
    // A3 is 0x99 + 0x0A; the leading FF is not part of the sum.
    EXPECT_EQ(watch.text(), "FF 99 01 02 03 04 A3  checksum ok\nFF 11 01 02 03 07  checksum BAD\n");
}

} // namespace
