// The keypad port alone on its own thread, the keypad controller at the
// far end: input frames keep arriving while the port writes command frames
// in the same moments, as a real keypad sends keys while its lights are set.
#include "serialport.h"

#include "keypad_peer.h"
#include "root.h"
#include "test_main.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace {

TEST(SerialLine, InputGoesOnAfterAWriteMetWaitingInput) {
    ui::Root root;
    ui::KeypadPeer peer{root.path()};
    ASSERT_TRUE(peer.ok());
    auto *port = new Serialport;
    QThread thread;
    port->moveToThread(&thread);
    std::atomic<int> frames{0};
    QObject::connect(port, &Serialport::serial_port_dataReady, port, [&frames] { ++frames; }, Qt::DirectConnection);
    thread.start();
    // A second opening of the line, only to see how much input waits in it.
    const int probe = open(peer.device().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    auto waiting = [probe] {
        int n = 0;
        return ioctl(probe, FIONREAD, &n) == 0 ? n : -1;
    };
    const ui::Bytes light = ui::keypad_command_frame(0x99, {0x02, 0xFF, 0x00, 0x00, 0x00});
    const QByteArray out(reinterpret_cast<const char *>(light.data()), int(light.size()));
    const ui::Bytes key = {0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00};

    // Rounds of: the port's thread held, a key frame waiting on the line, a
    // frame asked to be written; then the thread let go, so that it finds
    // the write and the waiting key frame in one turn of its loop. Once a
    // write that met waiting input left the port deaf to every later frame.
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        QSemaphore held, hold;
        // Held in a timer's call: the write asked meanwhile is a posted
        // event, which the loop hands out before the line's readiness.
        QMetaObject::invokeMethod(
            port, [&] {
                QTimer::singleShot(0, port, [&] {
                    held.release();
                    hold.acquire();
                });
            },
            Qt::QueuedConnection);
        held.acquire();
        ASSERT_TRUE(peer.send(key));
        ASSERT_TRUE(e2e::poll_until([&] { return waiting() >= 6; }, 20000, 1));
        port->serial_port_dataWirte_paced(out, 0);
        hold.release();
        ASSERT_TRUE(e2e::poll_until([&] { return frames.load() > i; }, 20000, 1))
            << "round " << i << ": the key frame never came through";
        ASSERT_TRUE(peer.wait_command(0x99, 20000, size_t(i)).has_value());
    }
    close(probe);
    thread.quit();
    thread.wait();
    delete port;
}

} // namespace
