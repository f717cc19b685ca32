// The set-request queue: every change the user makes on the LCD goes to
// vidcore as one request message ({"http_type": code, "data": {...}}) put
// on one first-in first-out queue, which one detached worker thread drains
// in order. Each answered request comes back as a result text through
// resultReady: compact JSON, keys in ascending order, with "http_type",
// "result" (vidcore's "status", "00001" when none came) and the echo keys
// of its code.
//
//     Http_com_set *set = new Http_com_set;   // once, kept for the process
//     set->enqueue({{"http_type", 24}, {"data", {{"index", 1}}}});
//     // resultReady: {"http_type":24,"index":1,"result":"00000"}
//
// Threads and what guards what:
//   msg_queue         http_com_msg_mtx, held for one push or one pop only,
//                     never while a request runs.
//   http_com_flag     an atomic: the worker's run flag.
//   s_instance        an atomic pointer, read and cleared under the emit
//                     lock, so that the worker never emits on a gone object.
// The queue, its lock and the emit lock are made once and never destroyed:
// they outlive the detached worker, so a program that ends while the
// worker waits or sends races nothing. A pass phrase of a Wi-Fi command
// is in the queue text and the request body only: it is never logged and
// never in a result text.
#pragma once

#include "api_transport.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

class Http_com_set : public QThread {
    Q_OBJECT

  public:
    // Starts the worker. One instance at a time; a later instance takes
    // over the queue when the earlier one is gone.
    Http_com_set();
    // Stops this instance's worker (after its request in flight) and waits
    // for it; lcdpanel keeps its instance for the life of the process.
    ~Http_com_set() override;

    // Appends the message, serialised compactly; never blocks beyond the
    // lock, never refuses a message.
    void enqueue(ApiJson message);

    // One line for vidcore's LCD log, sent at once on the caller's thread
    // (no queue, no result text): POST /system?option=setinfo with
    // {"group":"lcd","opt":"set_lcd_log","log":text}. The reply as it came
    // (null: none).
    ApiJson api_set_lcd_log(const QString &text);

    // The queue's state, shared by every instance and its worker.
    static std::deque<std::string> &msg_queue;
    static std::mutex &http_com_msg_mtx;
    static std::atomic<bool> http_com_flag;
    static std::atomic<Http_com_set *> s_instance;

    // The result text of one message, or an empty text when the message is
    // dropped (no result text); makes the message's requests. What the
    // worker runs for each text; never throws.
    static QString handleMessage(const std::string &text);

  signals:
    void resultReady(QString const &result);

  private:
    static void cache_change_thr(Http_com_set *self, unsigned long long generation);
};
