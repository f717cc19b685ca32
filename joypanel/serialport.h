// The keypad controller's serial port: opened and cleared once, cut into
// 6-byte frames on its own thread, and written one command frame at a time
// there, whatever thread asks.
#pragma once

#include "keypad_frames.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <deque>
#include <functional>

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
    // Writes one frame, then keeps the line quiet for pause_ms before the
    // next: both happen on the serial thread, behind every earlier call, and
    // the caller goes on at once (an empty frame is a pause alone). The
    // thread goes on reading the keypad during the pause.
    void serial_port_dataWirte_paced(const QByteArray &data, int pause_ms);
    // Returns once every frame asked before it has been written.
    void drain();

  signals:
    void serial_port_dataReady(QByteArray data);

  public slots:
    void printFunc();
    void readData();

  private:
    struct Pending {
        QByteArray data;
        int pause_ms;
        std::function<void()> done; // after the write, when set
    };
    void write_here(const QByteArray &data);
    // On the serial thread: queue one frame and write what the pause allows.
    void enqueue(Pending p);
    void pump();
    // Queued from another thread, waiting until the frame is written.
    void enqueue_and_wait(const QByteArray &data, int pause_ms);

    // A child of the object, so that it moves to the serial thread with it.
    QSerialPort port;
    kb::SerialCutter cutter_;
    // The frames waiting for the line, and the pause under way.
    std::deque<Pending> queue_;
    bool quiet_ = false;
    // The last write found the line taking nothing (see write_here).
    bool stalled_ = false;
    QTimer pace_timer_;
};
