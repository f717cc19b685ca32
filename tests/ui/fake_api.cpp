#include "fake_api.h"

#include "kit.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

namespace ui {

struct FakeApi::State {
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::vector<Row> rows;
    // Taken in a deque: a growing vector moved every request taken so far
    // under the lock that each new request waits for.
    std::deque<Request> requests;
    bool stopping = false;
    uint64_t released = 0; // release() calls so far
    std::atomic<size_t> long_sent{0};
};

namespace {

// The body's top-level "group" and "opt" when they are strings, read as the
// parser goes, without building the document: as the parsed document would
// give them (a later key of the same name wins, a value of another kind
// leaves the name empty).
struct GroupAndOpt : nlohmann::json_sax<FakeApi::Json> {
    bool object = false;
    std::string group, opt;
    int depth = 0;
    std::string *wanted = nullptr; // the top-level key just read is one of them

    // A value at the top level of the object: a string for the key read
    // before it, or another kind that leaves it empty.
    void value(const std::string *text) {
        if (depth == 1 && wanted) {
            if (text)
                *wanted = *text;
            else
                wanted->clear();
        }
        wanted = nullptr;
    }
    bool null() override { return value(nullptr), true; }
    bool boolean(bool) override { return value(nullptr), true; }
    bool number_integer(number_integer_t) override { return value(nullptr), true; }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr), true; }
    bool number_float(number_float_t, const string_t &) override { return value(nullptr), true; }
    bool string(string_t &text) override { return value(&text), true; }
    bool binary(binary_t &) override { return value(nullptr), true; }
    bool start_object(std::size_t) override {
        if (depth == 0)
            object = true;
        value(nullptr);
        ++depth;
        return true;
    }
    bool key(string_t &name) override {
        if (depth == 1)
            wanted = name == "group" ? &group : name == "opt" ? &opt : nullptr;
        return true;
    }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return value(nullptr), ++depth, true; }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

} // namespace

namespace {

// A long answer made piece by piece: the head of the row's object, then a
// list of zeros "[0,0,...,0]" (a space before the last one where the
// length is odd) and the object's end.
class LongAnswer {
  public:
    LongAnswer(const std::string &body, size_t size) {
        std::string object = body.empty() ? "{\"rsp\":\"succeed\",\"status\":\"00000\"}" : body;
        const size_t close = object.rfind('}');
        head_ = object.substr(0, close) + (object.find(':') == std::string::npos ? "" : ",") + "\"pad\":[";
        const size_t fixed = head_.size() + std::strlen(kEnd);
        const size_t rest = size > fixed ? size - fixed : 0;
        zeros_ = rest / 2;
        space_ = rest % 2;
    }
    size_t size() const { return head_.size() + 2 * zeros_ + space_ + std::strlen(kEnd); }
    // The piece from `offset`: false when the client is gone.
    bool send(size_t offset, httplib::DataSink &sink, std::atomic<size_t> &sent) const {
        std::string piece;
        const size_t list = head_.size() + 2 * zeros_;
        if (offset < head_.size()) {
            piece = head_.substr(offset);
        } else if (offset < list) {
            // "0," pairs from the head on; the first byte of the piece may
            // be a comma.
            const size_t n = std::min<size_t>(64 * 1024, list - offset);
            piece.resize(n);
            for (size_t i = 0; i < n; ++i)
                piece[i] = (offset + i - head_.size()) % 2 ? ',' : '0';
        } else {
            const std::string tail = std::string(space_, ' ') + kEnd;
            piece = tail.substr(offset - list);
        }
        if (!sink.write(piece.data(), piece.size()))
            return false;
        sent += piece.size();
        return true;
    }

  private:
    static constexpr const char *kEnd = "0]}";
    std::string head_;
    size_t zeros_ = 0;
    size_t space_ = 0;
};

} // namespace

FakeApi::Json FakeApi::Request::json() const {
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

FakeApi::FakeApi() : s_(std::make_unique<State>()), server_(std::make_unique<httplib::Server>()) {}

FakeApi::~FakeApi() { stop(); }

void FakeApi::add(const Row &row) {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->rows.push_back(row);
}

void FakeApi::set_rows(const std::vector<Row> &rows) {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->rows = rows;
}

namespace {

bool fault_by_name(const std::string &name, FakeApi::Fault *f) {
    static const std::pair<const char *, FakeApi::Fault> names[] = {
        {"answer", FakeApi::kAnswer},         {"delay", FakeApi::kDelay},           {"silence", FakeApi::kSilence},
        {"close", FakeApi::kClose},           {"server_error", FakeApi::kServerError},
        {"empty_body", FakeApi::kEmptyBody}, {"not_json", FakeApi::kNotJson},
        {"long", FakeApi::kLong},             {"long_chunked", FakeApi::kLongChunked},
        {"trickle", FakeApi::kTrickle}};
    for (const auto &n : names)
        if (name == n.first) {
            *f = n.second;
            return true;
        }
    return false;
}

} // namespace

bool FakeApi::parse_rows(const Json &table, std::vector<Row> *rows, std::string *why) {
    if (!table.is_array()) {
        *why = "a table is a JSON array of rows";
        return false;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        const Json &j = table[i];
        const std::string at = "row " + std::to_string(i) + ": ";
        if (!j.is_object()) {
            *why = at + "not an object";
            return false;
        }
        Row r;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string &k = it.key();
            const Json &v = it.value();
            std::string *field = k == "route" ? &r.route : k == "option" ? &r.option : k == "group" ? &r.group
                                                         : k == "opt"    ? &r.opt
                                                                         : nullptr;
            if (field) {
                if (!v.is_string()) {
                    *why = at + "\"" + k + "\" is not a string";
                    return false;
                }
                *field = v.get<std::string>();
            } else if (k == "body") {
                r.body = v.is_string() ? v.get<std::string>() : v.dump();
            } else if (k == "fault") {
                if (!v.is_string() || !fault_by_name(v.get<std::string>(), &r.fault)) {
                    *why = at + "unknown fault " + v.dump();
                    return false;
                }
            } else if (k == "size") {
                if (!v.is_number_unsigned()) {
                    *why = at + "\"size\" is not a count of bytes";
                    return false;
                }
                r.size = v.get<size_t>();
            } else if (k == "delay_ms") {
                if (!v.is_number_integer() || v.get<int>() < 0) {
                    *why = at + "\"delay_ms\" is not a count of milliseconds";
                    return false;
                }
                r.delay_ms = v.get<int>();
            } else {
                *why = at + "unknown member \"" + k + "\"";
                return false;
            }
        }
        rows->push_back(r);
    }
    return true;
}

bool FakeApi::load(const std::string &table_file, std::string *why) {
    std::ifstream in(table_file);
    if (!in) {
        *why = "cannot read " + table_file;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    Json table = Json::parse(ss.str(), nullptr, false);
    if (table.is_discarded()) {
        *why = table_file + " is not JSON";
        return false;
    }
    std::vector<Row> rows;
    if (!parse_rows(table, &rows, why)) {
        *why = table_file + ": " + *why;
        return false;
    }
    for (const auto &r : rows)
        add(r);
    return true;
}

bool FakeApi::start(int port, std::string *why) {
    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        Request r;
        r.method = req.method;
        r.path = req.path;
        // httplib keeps only the parsed parameters: the raw query is put
        // back together from the target.
        auto q = req.target.find('?');
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        r.option = req.get_param_value("option");
        r.body = req.body;
        r.client = req.remote_addr;
        GroupAndOpt names;
        if (Json::sax_parse(req.body, &names) && names.object) {
            r.group = std::move(names.group);
            r.opt = std::move(names.opt);
        }
        // What the reply needs of the matching row (its strings are copied
        // under the lock: a new table may come in meanwhile).
        struct Answer {
            std::string body;
            Fault fault = kAnswer;
            int delay_ms = 0;
            size_t size = 0;
        };
        std::optional<Answer> row;
        {
            std::lock_guard<std::mutex> lk(s_->mu);
            for (const auto &w : s_->rows) {
                if ((w.route.empty() || w.route == r.path) && (w.option.empty() || w.option == r.option) &&
                    (w.group.empty() || w.group == r.group) && (w.opt.empty() || w.opt == r.opt)) {
                    row = Answer{w.body, w.fault, w.delay_ms, w.size};
                    break;
                }
            }
            r.seq = static_cast<int>(s_->requests.size());
            s_->requests.push_back(std::move(r));
        }
        s_->changed.notify_all();
        if (!row) {
            res.set_content(kUnknownGroupReply, "application/json");
            return;
        }
        switch (row->fault) {
        case kDelay: {
            std::unique_lock<std::mutex> lk(s_->mu);
            s_->changed.wait_for(lk, std::chrono::milliseconds(row->delay_ms), [this] { return s_->stopping; });
            break;
        }
        case kSilence: {
            // Held until the fake stops; the client's own time-out is what
            // the test watches.
            std::unique_lock<std::mutex> lk(s_->mu);
            const uint64_t held = s_->released;
            s_->changed.wait(lk, [this, held] { return s_->stopping || s_->released != held; });
            res.status = 503;
            return;
        }
        case kClose: {
            // The headers go out, then the connection ends before the body
            // it announced: the client sees a reply cut off.
            const size_t length = row->body.empty() ? 64 : row->body.size();
            res.set_content_provider(length, "application/json",
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        case kServerError:
            res.status = 500;
            res.set_content(row->body.empty() ? "{\"status\":\"00001\"}" : row->body, "application/json");
            return;
        case kEmptyBody:
            res.set_content("", "application/json");
            return;
        case kNotJson:
            res.set_content(row->body.empty() ? "<html><body>502 Bad Gateway</body></html>" : row->body,
                            "text/html");
            return;
        case kLong:
        case kLongChunked: {
            auto answer = std::make_shared<LongAnswer>(row->body, row->size);
            std::atomic<size_t> *sent = &s_->long_sent;
            if (row->fault == kLong) {
                res.set_content_provider(answer->size(), "application/json",
                                         [answer, sent](size_t offset, size_t, httplib::DataSink &sink) {
                                             return answer->send(offset, sink, *sent);
                                         });
            } else {
                res.set_chunked_content_provider("application/json",
                                                 [answer, sent](size_t offset, httplib::DataSink &sink) {
                                                     if (offset < answer->size())
                                                         return answer->send(offset, sink, *sent);
                                                     sink.done();
                                                     return true;
                                                 });
            }
            return;
        }
        case kTrickle: {
            auto answer =
                std::make_shared<std::string>(row->body.empty() ? "{\"rsp\":\"succeed\",\"status\":\"00000\"}" : row->body);
            const int every_ms = row->delay_ms;
            State *s = s_.get();
            res.set_content_provider(answer->size(), "application/json",
                                     [answer, every_ms, s](size_t offset, size_t, httplib::DataSink &sink) {
                                         std::unique_lock<std::mutex> lk(s->mu);
                                         if (s->changed.wait_for(lk, std::chrono::milliseconds(every_ms),
                                                                 [s] { return s->stopping; }))
                                             return false;
                                         lk.unlock();
                                         if (!sink.write(answer->data() + offset, 1))
                                             return false;
                                         ++s->long_sent;
                                         return true;
                                     });
            return;
        }
        case kAnswer:
            break;
        }
        res.set_content(row->body, "application/json");
    };
    // Not httplib's default SO_REUSEPORT: a second server on the port (a
    // program's own, another fake) must fail to bind, not share it.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A reply goes out in two writes (head, then body): without this, each
    // waits for the client's delayed acknowledgement, some 40 ms.
    server_->set_tcp_nodelay(true);
    // A program keeps its connection to vidcore: not closed every fifth
    // request, httplib's default.
    server_->set_keep_alive_max_count(1000);
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            *why = "cannot bind any port on 127.0.0.1";
            return false;
        }
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        *why = "cannot bind 127.0.0.1:" + std::to_string(port);
        return false;
    } else {
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // httplib's stop() does nothing before its loop runs: a fake stopped
    // at once would otherwise listen for ever.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FakeApi::stop() {
    {
        std::lock_guard<std::mutex> lk(s_->mu);
        s_->stopping = true;
    }
    s_->changed.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void FakeApi::release() {
    {
        std::lock_guard<std::mutex> lk(s_->mu);
        ++s_->released;
    }
    s_->changed.notify_all();
}

size_t FakeApi::long_bytes_sent() const { return s_->long_sent.load(); }

std::vector<FakeApi::Request> FakeApi::requests() const {
    std::lock_guard<std::mutex> lk(s_->mu);
    return {s_->requests.begin(), s_->requests.end()};
}

std::optional<FakeApi::Request> FakeApi::wait_for(const std::string &route, const std::string &opt, int timeout_ms,
                                                  int from_seq) const {
    std::unique_lock<std::mutex> lk(s_->mu);
    std::optional<Request> found;
    auto match = [&] {
        for (size_t i = from_seq < 0 ? 0 : static_cast<size_t>(from_seq); i < s_->requests.size(); ++i) {
            const Request &r = s_->requests[i];
            if ((route.empty() || r.path == route) && (opt.empty() || r.opt == opt)) {
                found = r;
                return true;
            }
        }
        return false;
    };
    s_->changed.wait_for(lk, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)), match);
    return found;
}

void expect_answers_bounded(FakeApi &api, size_t max, const std::function<bool()> &ask) {
    constexpr size_t kHuge = 64 * 1024 * 1024;
    struct Case {
        const char *name;
        FakeApi::Fault fault;
        size_t size;
        bool reply;
    } cases[] = {
        {"the longest answer read", FakeApi::kLong, max, true},
        {"the longest answer read, chunked", FakeApi::kLongChunked, max, true},
        {"a byte longer", FakeApi::kLong, max + 1, false},
        {"a byte longer, chunked", FakeApi::kLongChunked, max + 1, false},
        {"64 MiB", FakeApi::kLong, kHuge, false},
        {"64 MiB, chunked", FakeApi::kLongChunked, kHuge, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi::Row row;
        row.fault = c.fault;
        row.size = c.size;
        api.set_rows({row});
        const size_t before = api.long_bytes_sent();
        EXPECT_EQ(ask(), c.reply);
        if (c.size == kHuge) {
            // What the sockets between them took before the client let go.
            EXPECT_LT(api.long_bytes_sent() - before, kHuge / 4);
        }
    }
    api.set_rows({});
}

void expect_answers_in_time(FakeApi &api, int timeout_ms, const std::function<bool()> &ask) {
    FakeApi::Row row;
    row.fault = FakeApi::kTrickle;
    row.delay_ms = timeout_ms / 4;
    // Some 35 bytes: the whole answer would take nine time-outs.
    const size_t whole = std::strlen("{\"rsp\":\"succeed\",\"status\":\"00000\"}");
    api.set_rows({row});
    const size_t before = api.long_bytes_sent();
    EXPECT_FALSE(ask());
    EXPECT_LT(api.long_bytes_sent() - before, whole);
    api.set_rows({});
}

} // namespace ui
