// The worker of the long jobs (a seek, a work-mode change, formatting, a
// recording start or stop): a QObject in a thread of its own that takes the
// job the GUI thread published in the shared Time_consum_msg and answers
// with vidcore's reply, tagged with its "thread_mode", through dataReady.
#pragma once

#include "td_json.h"

#include <QString>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The record of the long jobs: one shared instance, the callers' copies.
struct Time_consum_msg {
    int32_t type = 0; // 1 seek, 2 work-mode change, 3 formatting, 4 recording
    int32_t seek_pending = 0;
    int32_t seek_position = 0;
    int32_t workmode = 0;
    int32_t workmode_pending = 0;
    int32_t workmode_done = 0;
    int32_t format_storage_id = 0;
    int32_t format_type = 0;
    int32_t format_pending = 0;
    int32_t rec_flag = 0;
    int32_t video_icon = 0;
    int32_t rec_index = 0;
    int32_t rec_result = 0;
    int32_t rec_pending = 0;

    // Copies the shared instance into `out`.
    static void fetch(Time_consum_msg &out);
    // Copies `type` and the fields of job type `job` (1..4) into the shared
    // instance and queues the job; any other job copies nothing. The caller
    // holds mut123. A job type already queued stays queued once.
    static void publish(const Time_consum_msg &in, int job);
    // The next queued job type, taken off the queue; 0 when none. Under mut123.
    static int take_queued();
};

// Guards every write of the shared Time_consum_msg and its job queue.
extern pthread_mutex_t mut123;

class Worker : public QThread {
    Q_OBJECT
  public:
    explicit Worker(QObject *parent = nullptr);
    ~Worker() override;

    // The TCP port of vidcore's API, as decimal text.
    QString Http_port = QStringLiteral("80");

    // Ends a job under way at its next wait: a test process or the window's
    // destructor stops the worker before joining its thread.
    void stop();
    // Bounds: the read time-out of each request, and the work-mode wait
    // after which the change is reported as failed.
    void set_read_timeout_ms(int ms) { read_timeout_ms_ = ms; }
    void set_workmode_bound_ms(int ms) { workmode_bound_ms_ = ms; }

    // The parsed reply to a POST of `body` to `path` (a request path with
    // query); null when no usable reply came.
    TdJson request(const char *path, const TdJson &body);

  signals:
    void dataReady(QString Protocol_Search_list);

  public slots:
    void storage_formatting(int file_format, int storage_id);
    int start_record(int rec_flag, int video_icon, int index);
    void Media_seek(int64_t currentValue);
    void Change_workmode(int mode);
    int Get_workmode();
    void http_port_refrush(QString Http_port);
    void time_consum_run();
    int Get_mpp_status();

  protected:
    void run() override {}

  private:
    void answer(TdJson reply, int thread_mode);
    // Waits ms or until stop(); false when stopped.
    bool pause_ms(int ms);
    int workmode_query(const char *opt, bool top_level);

    std::atomic<int> read_timeout_ms_;
    std::atomic<int> workmode_bound_ms_;
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
};

// The periodic refreshes' reads (the one-second tick, the recording clock,
// the player's position), made on a thread of their own so that a vidcore
// that answers late or not at all never holds the GUI thread. A refresh
// takes the reply the poll fetched in the round before for the same request
// (route, option and body) and notes the request for the next round, which
// the refresh starts when it ends: what it shows is at most a round old. A
// request no round has fetched yet, or whose reply was forgotten, has no
// reply, and the refresh changes nothing for it, as when vidcore does not
// answer. A request that changes the device forgets every reply kept, so
// that no refresh shows the state from before it.
class TickPoll {
  public:
    explicit TickPoll(int read_timeout_ms);
    ~TickPoll();
    TickPoll(const TickPoll &) = delete;
    TickPoll &operator=(const TickPoll &) = delete;

    // GUI thread: the reply kept for a POST of `body` to `path` (a request
    // path with query, without the login suffix) on `port_text`; null when
    // none. The request joins the next round.
    TdJson reply(const QString &port_text, const char *path, const TdJson &body);
    // GUI thread: hands the requests noted since the last call to the poll
    // thread; they join a round not yet begun.
    void round();
    // Any thread: drops every reply kept and the replies of a round under
    // way.
    void forget();
    // GUI thread: a change that needs no answer on screen (the screen state
    // vidcore is told), POSTed on the poll thread in the order given, ahead
    // of the next round's reads; every reply kept is forgotten. A vidcore
    // that answers late holds the poll thread, never the GUI thread.
    void send(const QString &port_text, const char *path, const TdJson &body);
    // Changes handed to send() and not yet answered or failed.
    size_t sends_pending() const;
    // Rounds fetched and kept so far (a test waits for the next).
    uint64_t rounds() const;
    // The read time-out of each request of a round.
    void set_read_timeout_ms(int ms) { read_timeout_ms_ = ms; }

  private:
    struct Request {
        QString port;
        std::string path;
        TdJson body;
    };
    struct Kept {
        TdJson reply;
        int64_t fetched_us = 0; // monotonic
    };
    void run();

    std::atomic<int> read_timeout_ms_;
    std::map<std::string, Request> noted_; // GUI thread only
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Request> queued_;
    std::deque<Request> sends_;
    size_t sending_ = 0;
    std::map<std::string, Kept> kept_;
    uint64_t generation_ = 0;
    uint64_t rounds_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
