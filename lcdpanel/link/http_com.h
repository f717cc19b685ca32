// The device-state poller: lcdpanel's one source of device state. It fills
// its DeviceState cache from vidcore's settings files at construction and
// then, on a detached thread of its own, once a second from vidcore's API:
// what every page needs, plus what the page on screen needs (its row of the
// page table). The same cycle runs the Wi-Fi status poll.
//
// Threads and what guards what:
//   cache_            the cache lock (cache_mtx_): the poll thread writes
//                     each result under it, snapshot() copies under it; it
//                     is never held across a request.
//   page_, paused_,   atomics: the GUI thread's setters store, the poll
//   temp_warning_     thread reads at the start of a cycle.
//   wifi_             its own QMutex (Wi-Fi poll request), held only while
//                     the three values are copied.
// The poll thread holds the state it shares through a shared pointer, so
// the object may go while a request is in flight: the thread then ends at
// its next step and never emits for a gone object.
#pragma once

#include "device_state.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

class Http_com : public QThread {
    Q_OBJECT

  public:
    // Starts the poll thread, as lcdpanel does.
    Http_com();
    // kNoThread: the cache is filled from the settings files and no thread
    // starts; the caller runs the cycles (pollOnce), as the tests do.
    enum StartMode { kPollThread, kNoThread };
    explicit Http_com(StartMode mode);
    ~Http_com() override;

    // A complete copy of the cache.
    DeviceState snapshot() const;
    void setCurrentPage(int page);
    void setPollPaused(int paused);
    void setTempWarning(int warning);
    void setWifiPoll(bool enabled, unsigned long long request_id, const QString &port);

    // One cycle of the poll thread; never throws. Only for an object made
    // with kNoThread: the cycle's own state (the MAC step) is the poll
    // thread's alone.
    void pollOnce();

    // The cycles the poll thread has finished (each one's replies, or the
    // lack of them, applied): what a test that holds vidcore still waits
    // for.
    unsigned long cyclesDone() const;

    // The pause between two cycles of every poll thread (1000 ms); a test
    // that waits for the poller to read a change shortens it.
    static void setCyclePauseMs(int ms);
    static int cyclePauseMs();

    struct Shared;

  signals:
    void wifiStatusReady(unsigned long long request_id, const QByteArray &reply);

  private:
    static void cache_change_thr(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> s_;
};
