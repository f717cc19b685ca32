// The keypad controller's serial port: opened and cleared once, cut into
// 6-byte frames on its own thread, and written one command frame at a time
// there, whatever thread asks.
#pragma once

#include "keypad_frames.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

class Serialport : public QObject {
    Q_OBJECT
  public:
    explicit Serialport(QObject *parent = nullptr);
    ~Serialport() override;

    // Configures and opens "/dev/ttyS3" (under the host root), then clears
    // it. Called once, by the constructor.
    void Uart_set();
    // Writes one frame and waits up to 10000 ms for it to leave. From
    // another thread the write runs on the serial thread and the caller
    // waits for it; calls are carried out in the order they were made.
    void serial_port_dataWirte(const QByteArray &data);

  signals:
    void serial_port_dataReady(QByteArray data);

  public slots:
    void printFunc();
    void readData();

  private:
    void write_here(const QByteArray &data);

    // A child of the object, so that it moves to the serial thread with it.
    QSerialPort port;
    kb::SerialCutter cutter_;
};
