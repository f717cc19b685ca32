#include "http_com_set.h"

#include "http_com_set_codes.h"
#include "json_parse.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>

namespace http_com_set_queue {

// What the workers share besides the queue: the emit lock, under which
// s_instance is read for an emit and cleared by the destructor; the
// generation of the present instance (a worker of an earlier one ends);
// the wake-up of an idle worker; the count of running workers, which a
// destructor waits on. Made once, never destroyed.
struct WorkerState {
    std::mutex emit_mtx;
    std::condition_variable wake;         // with http_com_msg_mtx
    std::atomic<unsigned long long> generation{0};
    std::mutex done_mtx;
    std::condition_variable done;
    int running = 0; // under done_mtx
};

WorkerState &worker_state() {
    static WorkerState *s = new WorkerState;
    return *s;
}

// A failure is logged once: a message that throws on every send would
// otherwise fill the log. The text names the code only, never the
// message's values (a Wi-Fi pass phrase among them).
void note_failure(int code, const char *what) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        fprintf(stderr, "[Http_com_set] request %d failed: %s\n", code, what);
}

} // namespace http_com_set_queue

std::deque<std::string> &Http_com_set::msg_queue = *new std::deque<std::string>;
std::mutex &Http_com_set::http_com_msg_mtx = *new std::mutex;
std::atomic<bool> Http_com_set::http_com_flag{false};
std::atomic<Http_com_set *> Http_com_set::s_instance{nullptr};

Http_com_set::Http_com_set() : QThread(nullptr) {
    using namespace http_com_set_queue;
    WorkerState &ws = worker_state();
    unsigned long long generation = 0;
    {
        std::lock_guard<std::mutex> lk(ws.emit_mtx);
        s_instance.store(this);
        generation = ++ws.generation;
    }
    http_com_flag.store(true);
    {
        std::lock_guard<std::mutex> lk(ws.done_mtx);
        ++ws.running;
    }
    try {
        std::thread(&Http_com_set::cache_change_thr, this, generation).detach();
    } catch (const std::exception &) {
        // No worker: the queue is never drained.
        std::lock_guard<std::mutex> lk(ws.done_mtx);
        --ws.running;
    }
}

Http_com_set::~Http_com_set() {
    using namespace http_com_set_queue;
    WorkerState &ws = worker_state();
    {
        std::lock_guard<std::mutex> lk(ws.emit_mtx);
        if (s_instance.load() == this) {
            s_instance.store(nullptr);
            ++ws.generation;
        }
    }
    {
        std::lock_guard<std::mutex> lk(http_com_msg_mtx);
        ws.wake.notify_all();
    }
    // The worker ends after its request in flight, if any.
    std::unique_lock<std::mutex> lk(ws.done_mtx);
    ws.done.wait(lk, [&] { return ws.running == 0 || s_instance.load() != nullptr; });
}

void Http_com_set::enqueue(ApiJson message) {
    std::string text;
    try {
        text = message.dump(-1, ' ', false, ApiJson::error_handler_t::replace);
    } catch (const std::exception &) {
        return;
    }
    std::lock_guard<std::mutex> lk(http_com_msg_mtx);
    msg_queue.push_back(std::move(text));
    http_com_set_queue::worker_state().wake.notify_one();
}

ApiJson Http_com_set::api_set_lcd_log(const QString &text) {
    std::string path = "/system?option=setinfo";
    ApiJson body = {{"group", "lcd"}, {"opt", "set_lcd_log"}, {"log", text.toStdString()}};
    return sendApiRequest(path, std::move(body));
}

QString Http_com_set::handleMessage(const std::string &text) {
    int code = -1;
    try {
        const ApiJson message = json_parse_or_discarded<ApiJson>(text);
        if (!message.is_object() || !message.contains("http_type"))
            return QString();
        if (!api_to_int(message["http_type"], &code))
            return QString();
        http_com_set_codes::Outcome out;
        if (!http_com_set_codes::run_code(code, message, out))
            return QString();
        out.echo["result"] = out.result;
        out.echo["http_type"] = code;
        // Compact, keys in ascending byte order (nlohmann's object is an
        // ordered map of std::string), non-ASCII as UTF-8.
        const std::string result = out.echo.dump(-1, ' ', false, ApiJson::error_handler_t::replace);
        return QString::fromUtf8(result.data(), static_cast<int>(result.size()));
    } catch (const ApiJson::parse_error &) {
        // Its text quotes the input: not logged.
        http_com_set_queue::note_failure(code, "unreadable value");
    } catch (const std::exception &e) {
        http_com_set_queue::note_failure(code, e.what());
    } catch (...) {
        http_com_set_queue::note_failure(code, "unknown exception");
    }
    return QString();
}

void Http_com_set::cache_change_thr(Http_com_set *self, unsigned long long generation) {
    using namespace http_com_set_queue;
    (void)self;
    WorkerState &ws = worker_state();
    api_set_thread_class(ApiThread::kWorker);
    const auto current = [&] { return ws.generation.load() == generation; };
    while (http_com_flag.load() && current()) {
        std::string text;
        {
            std::unique_lock<std::mutex> lk(http_com_msg_mtx);
            if (msg_queue.empty()) {
                // Idle until a message or the end comes: both wake the
                // worker, so it does not look again every 100 ms (the second
                // is a safety net only).
                ws.wake.wait_for(lk, std::chrono::milliseconds(1000),
                                 [&] { return !msg_queue.empty() || !current(); });
                continue;
            }
            text = std::move(msg_queue.front());
            msg_queue.pop_front();
        }
        const QString result = handleMessage(text);
        if (result.isEmpty())
            continue;
        std::lock_guard<std::mutex> lk(ws.emit_mtx);
        Http_com_set *owner = s_instance.load();
        if (owner && current())
            emit owner->resultReady(result);
    }
    std::lock_guard<std::mutex> lk(ws.done_mtx);
    --ws.running;
    ws.done.notify_all();
}
