#include "serialport.h"

#include "hostroot.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <poll.h>

#include <algorithm>

namespace {
constexpr int kWriteWaitMs = 10000;
}

Serialport::Serialport(QObject *parent) : QObject(parent), port(this), pace_timer_(this) {
    pace_timer_.setSingleShot(true);
    connect(&pace_timer_, &QTimer::timeout, this, [this] {
        quiet_ = false;
        pump();
    });
    Uart_set();
    connect(&port, &QSerialPort::readyRead, this, &Serialport::readData);
}

Serialport::~Serialport() {
    if (port.isOpen())
        port.close();
}

void Serialport::Uart_set() {
    port.setPortName(QString::fromStdString(fs_path("/dev/ttyS3")));
    port.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        qDebug() << "Failed to open port:" << port.errorString();
        return;
    }
    qDebug() << "Port opened successfully.";
    QThread::msleep(100);
    port.clear(QSerialPort::AllDirections);
    QThread::msleep(50);
    port.clear(QSerialPort::AllDirections);
    qDebug() << "serialPort clear successfully.";
    // What the line still holds is read at once (no event loop runs yet).
    port.waitForReadyRead(0);
    if (port.bytesAvailable() > 0) {
        const QByteArray junk = port.readAll();
        qDebug() << "Discarded initial garbage data:" << junk.toHex();
    }
}

void Serialport::printFunc() {}

void Serialport::readData() {
    const QByteArray data = port.readAll();
    std::vector<kb::Bytes> frames;
    std::vector<kb::SerialNote> notes;
    cutter_.feed(reinterpret_cast<const uint8_t *>(data.constData()), static_cast<size_t>(data.size()), frames,
                 notes);
    for (const kb::SerialNote &n : notes) {
        const int size = static_cast<int>(n.size);
        switch (n.kind) {
        case kb::SerialNote::Incomplete:
            qWarning() << "Discarding incomplete packet, size:" << size;
            break;
        case kb::SerialNote::BadSize:
            qWarning() << "Invalid packet size:" << size;
            break;
        case kb::SerialNote::TooLarge:
            qWarning() << "ByteArray too large, clearing. Size:" << size;
            break;
        }
    }
    for (const kb::Bytes &f : frames)
        emit serial_port_dataReady(QByteArray(reinterpret_cast<const char *>(f.data()), static_cast<int>(f.size())));
}

void Serialport::serial_port_dataWirte(const QByteArray &data) { enqueue_and_wait(data, 0); }

void Serialport::serial_port_dataWirte_paced(const QByteArray &data, int pause_ms) {
    if (QThread::currentThread() == thread()) {
        enqueue({data, pause_ms, {}});
        return;
    }
    QThread *home = thread();
    if (home == nullptr || !home->isRunning()) {
        qWarning() << "Failed to write data:" << "the serial thread is not running";
        return;
    }
    // Queued in the serial thread's event queue behind every earlier call:
    // frames keep the order of the calls and never mix on the line.
    QMetaObject::invokeMethod(
        this, [this, data, pause_ms] { enqueue({data, pause_ms, {}}); }, Qt::QueuedConnection);
}

void Serialport::drain() {
    if (QThread::currentThread() != thread())
        enqueue_and_wait(QByteArray(), 0);
}

void Serialport::enqueue_and_wait(const QByteArray &data, int pause_ms) {
    if (QThread::currentThread() == thread()) {
        enqueue({data, pause_ms, {}});
        return;
    }
    QThread *home = thread();
    if (home == nullptr || !home->isRunning()) {
        if (!data.isEmpty())
            qWarning() << "Failed to write data:" << "the serial thread is not running";
        return;
    }
    QSemaphore written;
    QMetaObject::invokeMethod(
        this, [this, data, pause_ms, &written] { enqueue({data, pause_ms, [&written] { written.release(); }}); },
        Qt::QueuedConnection);
    written.acquire();
}

void Serialport::enqueue(Pending p) {
    queue_.push_back(std::move(p));
    pump();
}

void Serialport::pump() {
    while (!quiet_ && !queue_.empty()) {
        Pending p = std::move(queue_.front());
        queue_.pop_front();
        if (!p.data.isEmpty())
            write_here(p.data);
        if (p.done)
            p.done();
        if (p.pause_ms > 0) {
            quiet_ = true;
            pace_timer_.start(p.pause_ms);
        }
    }
}

void Serialport::write_here(const QByteArray &data) {
    if (!port.isOpen()) {
        qWarning() << "Failed to write data:" << port.errorString();
        return;
    }
    // The wait for the bytes to leave watches the line for room alone.
    // QSerialPort's own wait reads the keypad's input on its way; when the
    // event loop had already seen that input waiting, its read then finds
    // the line empty, takes it for a lost device and stops reading: every
    // key pressed afterwards stayed on the line until the next write.
    const qint64 n = port.write(data);
    const int wait_ms = stalled_ ? 0 : kWriteWaitMs;
    QElapsedTimer clock;
    clock.start();
    // flush() answers false when the line takes nothing at this moment:
    // the bytes are still queued, and the wait below sees them leave.
    bool left = n == data.size();
    if (left)
        port.flush();
    while (left && port.bytesToWrite() > 0) {
        const qint64 rest = wait_ms - clock.elapsed();
        pollfd p{static_cast<int>(port.handle()), POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(std::max<qint64>(rest, 0))) <= 0 || !(p.revents & POLLOUT)) {
            left = false;
            break;
        }
        port.flush();
        if (rest <= 0 && port.bytesToWrite() > 0) {
            left = false;
            break;
        }
    }
    if (left && port.bytesToWrite() == 0) {
        stalled_ = false;
        return;
    }
    // The line took nothing for the whole wait: the keypad's controller
    // reads no more. What the port still holds is dropped (the port would
    // keep every byte written after it), and until the line takes a frame
    // again each frame is tried without a wait, said once: the window sends
    // several a second, and a wait for each one let the frames behind it
    // pile up without end.
    if (!stalled_)
        qWarning() << "Failed to write data:" << port.errorString();
    port.clear(QSerialPort::Output);
    stalled_ = true;
}
