#include "worker.h"

#include "http_request.h"

#include <QDebug>

#include <chrono>
#include <cstdio>
#include <deque>

pthread_mutex_t mut123 = PTHREAD_MUTEX_INITIALIZER;

namespace {

Time_consum_msg g_shared;
// The job types published and not yet taken, oldest first (under mut123).
std::deque<int> g_queued;

} // namespace

void Time_consum_msg::fetch(Time_consum_msg &out) {
    // A whole copy under the lock: the worker and the GUI thread both write.
    pthread_mutex_lock(&mut123);
    out = g_shared;
    pthread_mutex_unlock(&mut123);
}

void Time_consum_msg::publish(const Time_consum_msg &in, int job) {
    switch (job) {
    case 1:
        g_shared.seek_pending = in.seek_pending;
        g_shared.seek_position = in.seek_position;
        break;
    case 2:
        g_shared.workmode = in.workmode;
        g_shared.workmode_pending = in.workmode_pending;
        g_shared.workmode_done = in.workmode_done;
        break;
    case 3:
        g_shared.format_storage_id = in.format_storage_id;
        g_shared.format_type = in.format_type;
        g_shared.format_pending = in.format_pending;
        break;
    case 4:
        g_shared.rec_flag = in.rec_flag;
        g_shared.video_icon = in.video_icon;
        g_shared.rec_index = in.rec_index;
        g_shared.rec_result = in.rec_result;
        g_shared.rec_pending = in.rec_pending;
        break;
    default:
        return;
    }
    g_shared.type = in.type;
    bool pending = false;
    switch (job) {
    case 1: pending = in.seek_pending == 1; break;
    case 2: pending = in.workmode_pending == 1; break;
    case 3: pending = in.format_pending == 1; break;
    default: pending = in.rec_pending == 1; break;
    }
    bool queued = false;
    for (int t : g_queued)
        queued = queued || t == job;
    if (pending && !queued)
        g_queued.push_back(job);
}

int Time_consum_msg::take_queued() {
    if (g_queued.empty())
        return 0;
    int job = g_queued.front();
    g_queued.pop_front();
    return job;
}

Worker::Worker(QObject *parent)
    : QThread(parent), read_timeout_ms_(kWorkerReadTimeoutMs), workmode_bound_ms_(60000) {}

Worker::~Worker() = default;

void Worker::stop() {
    std::lock_guard<std::mutex> lk(stop_mutex_);
    stopping_ = true;
    stop_cv_.notify_all();
}

bool Worker::pause_ms(int ms) {
    std::unique_lock<std::mutex> lk(stop_mutex_);
    return !stop_cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

TdJson Worker::request(const char *path, const TdJson &body) {
    char buf[kPathSize] = {};
    std::snprintf(buf, sizeof buf, "%s", path);
    return td_http_post(Http_port, buf, body, read_timeout_ms_);
}

void Worker::answer(TdJson reply, int thread_mode) {
    if (!reply.is_object())
        reply = TdJson::object();
    reply["thread_mode"] = thread_mode;
    emit dataReady(json_to_qstring(reply));
}

void Worker::Media_seek(int64_t currentValue) {
    TdJson body;
    body["group"] = "mediaplayer";
    body["opt"] = "media_seek";
    body["data"]["timestamp"] = int64_t(currentValue * 1000000);
    answer(request("/mediaplayer?option=setinfo", body), 0);
}

void Worker::storage_formatting(int file_format, int storage_id) {
    TdJson body;
    body["group"] = "storage_formatting";
    body["data"]["storage_id"] = storage_id;
    body["data"]["format_type"] = file_format;
    answer(request("/storage?option=setinfo", body), 1);
}

int Worker::start_record(int rec_flag, int video_icon, int index) {
    const char *name = index == 1 ? "usb1_0" : index == 3 ? "nas1_0" : "sdcard_0";
    if (rec_flag != 0)
        return 0;
    if (video_icon != 0 && video_icon != 1)
        return 0;
    TdJson body;
    body["group"] = "record";
    body["opt"] = "set_task_enable";
    body["data"]["index"] = name;
    body["data"]["enable"] = video_icon == 0 ? 1 : 0;
    body["data"]["record_work_mode"] = 1;
    answer(request("/record?option=setinfo", body), 2);
    return 0;
}

int Worker::workmode_query(const char *opt, bool top_level) {
    TdJson body;
    body["group"] = "workmode";
    body["opt"] = opt;
    TdJson reply = request("/system?option=getinfo", body);
    if (!reply.is_object() || reply.empty())
        return 0;
    auto text = [&](const char *key) {
        auto it = reply.find(key);
        return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("status") != "00000") {
        auto rsp = reply.find("rsp");
        qDebug().noquote() << QString::fromStdString(td_json_dump(rsp != reply.end() ? *rsp : TdJson(), 4));
        return 0;
    }
    const TdJson *holder = &reply;
    if (!top_level) {
        auto data = reply.find("data");
        if (data == reply.end() || !data->is_object())
            return 0;
        holder = &*data;
    }
    const char *key = top_level ? "workmode_id" : "mpp_status";
    auto it = holder->find(key);
    return it != holder->end() && it->is_number_integer() ? it->get<int>() : 0;
}

int Worker::Get_workmode() { return workmode_query("get_workmode_id", true); }

int Worker::Get_mpp_status() { return workmode_query("get_mpp_status", false); }

void Worker::Change_workmode(int mode) {
    TdJson body;
    body["group"] = "workmode";
    body["opt"] = "change_workmode";
    body["data"]["workmode_id"] = mode;
    TdJson kept = request("/system?option=setinfo", body);
    // The media core restarts: poll until it runs in the new mode, within
    // the bound; past it the change is answered as failed.
    const int64_t deadline = get_monotonic_us() + int64_t(workmode_bound_ms_) * 1000;
    bool done = pause_ms(1000);
    while (done) {
        if (get_monotonic_us() >= deadline) {
            done = false;
            break;
        }
        int s = Get_mpp_status();
        if (s == 1 && Get_workmode() == mode)
            break;
        if (s != 0 && s != 1)
            return; // the media core is in another state: no answer
        done = pause_ms(500);
    }
    if (!done) {
        TdJson failed;
        failed["rsp"] = "work mode change not confirmed";
        failed["status"] = "00001";
        answer(failed, 3);
        return;
    }
    answer(kept, 3);
}

void Worker::http_port_refrush(QString port) { Http_port = port; }

void Worker::time_consum_run() {
    // One signal per published job; the queue keeps jobs of two types that
    // were published before the worker took the first.
    for (;;) {
        pthread_mutex_lock(&mut123);
        int job = Time_consum_msg::take_queued();
        pthread_mutex_unlock(&mut123);
        if (job == 0)
            return;
        Time_consum_msg msg;
        Time_consum_msg::fetch(msg);
        try {
            switch (job) {
            case 1:
                if (msg.seek_pending != 1)
                    continue;
                Media_seek(int64_t(msg.seek_position));
                msg.seek_pending = 0;
                break;
            case 2:
                if (msg.workmode_pending != 1)
                    continue;
                Change_workmode(msg.workmode);
                msg.workmode_pending = 0;
                msg.workmode_done = 1;
                break;
            case 3:
                if (msg.format_pending != 1)
                    continue;
                storage_formatting(msg.format_type, msg.format_storage_id);
                msg.format_pending = 0;
                break;
            case 4:
                if (msg.rec_pending != 1)
                    continue;
                msg.rec_result = start_record(msg.rec_flag, msg.video_icon, msg.rec_index);
                msg.rec_pending = 0;
                break;
            }
        } catch (const std::exception &e) {
            qWarning("worker job %d failed: %s", job, e.what());
            msg.seek_pending = msg.workmode_pending = msg.format_pending = msg.rec_pending = 0;
        }
        // Only this job's group goes back: a job of another type published
        // meanwhile keeps its fields.
        msg.type = job;
        pthread_mutex_lock(&mut123);
        Time_consum_msg::publish(msg, job);
        pthread_mutex_unlock(&mut123);
    }
}

namespace {

// A reply no round has fetched again for this long is dropped: the screen
// that asked for it is no longer shown.
constexpr int64_t kKeptUs = 5 * 1000000;

std::string request_key(const QString &port, const std::string &path, const TdJson &body) {
    return port.toStdString() + " " + path + " " + td_json_dump(body);
}

} // namespace

TickPoll::TickPoll(int read_timeout_ms) : read_timeout_ms_(read_timeout_ms), thread_([this] { run(); }) {}

TickPoll::~TickPoll() {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

TdJson TickPoll::reply(const QString &port_text, const char *path, const TdJson &body) {
    const std::string key = request_key(port_text, path, body);
    noted_.emplace(key, Request{port_text, path, body});
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = kept_.find(key);
    return it == kept_.end() ? TdJson() : it->second.reply;
}

void TickPoll::round() {
    if (noted_.empty())
        return;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        for (auto &n : noted_)
            queued_.insert(std::move(n));
    }
    noted_.clear();
    wake_.notify_all();
}

void TickPoll::forget() {
    std::lock_guard<std::mutex> lk(mutex_);
    kept_.clear();
    ++generation_;
}

void TickPoll::send(const QString &port_text, const char *path, const TdJson &body) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        sends_.push_back(Request{port_text, path, body});
        kept_.clear();
        ++generation_;
    }
    wake_.notify_all();
}

size_t TickPoll::sends_pending() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return sends_.size() + sending_;
}

uint64_t TickPoll::rounds() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return rounds_;
}

void TickPoll::run() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        wake_.wait(lk, [this] { return stopping_ || !queued_.empty() || !sends_.empty(); });
        if (stopping_)
            return;
        if (!sends_.empty()) {
            Request change = std::move(sends_.front());
            sends_.pop_front();
            ++sending_;
            lk.unlock();
            char path[kPathSize] = {};
            std::snprintf(path, sizeof path, "%s", change.path.c_str());
            const TdJson reply = td_http_post(change.port, path, change.body, read_timeout_ms_);
            if (reply.is_object() && reply.value("rsp", std::string()) != "succeed")
                qDebug().noquote() << change.body.value("opt", std::string()).c_str()
                                   << QString::fromStdString(td_json_dump(reply.value("status", TdJson()), 4));
            lk.lock();
            --sending_;
            // What a round fetched while the change went out is the state
            // before it.
            kept_.clear();
            ++generation_;
            continue;
        }
        std::map<std::string, Request> batch;
        batch.swap(queued_);
        const uint64_t generation = generation_;
        lk.unlock();
        std::map<std::string, TdJson> fetched;
        for (const auto &b : batch) {
            char path[kPathSize] = {};
            std::snprintf(path, sizeof path, "%s", b.second.path.c_str());
            fetched[b.first] = td_http_post(b.second.port, path, b.second.body, read_timeout_ms_);
            std::lock_guard<std::mutex> stop(mutex_);
            if (stopping_)
                return;
        }
        lk.lock();
        ++rounds_;
        // A round that began before a change of the device is not kept.
        if (generation == generation_)
            for (auto &f : fetched)
                kept_[f.first] = Kept{std::move(f.second), get_monotonic_us()};
        const int64_t now = get_monotonic_us();
        for (auto it = kept_.begin(); it != kept_.end();)
            it = now - it->second.fetched_us > kKeptUs ? kept_.erase(it) : std::next(it);
    }
}
