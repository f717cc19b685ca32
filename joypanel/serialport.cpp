#include "serialport.h"

#include "hostroot.h"

#include <QDebug>
#include <QThread>

namespace {
constexpr int kWriteWaitMs = 10000;
}

Serialport::Serialport(QObject *parent) : QObject(parent), port(this) {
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

void Serialport::serial_port_dataWirte(const QByteArray &data) {
    if (QThread::currentThread() == thread()) {
        write_here(data);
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
        this, [this, data] { write_here(data); }, Qt::BlockingQueuedConnection);
}

void Serialport::write_here(const QByteArray &data) {
    if (!port.isOpen()) {
        qWarning() << "Failed to write data:" << port.errorString();
        return;
    }
    qint64 n = port.write(data);
    if (n != data.size() || !port.waitForBytesWritten(kWriteWaitMs)) {
        // A pseudo-terminal takes the bytes at once: nothing is left to wait
        // for, which is no failure.
        if (n == data.size() && port.bytesToWrite() == 0)
            return;
        qWarning() << "Failed to write data:" << port.errorString();
    }
}
