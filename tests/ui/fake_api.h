// vidcore's API as a Qt program meets it, played by a table: an HTTP server
// on 127.0.0.1 (the port of ports.http, where the programs post) that
// answers each request by the first row that matches it and records every
// request in the order it came. A request no row matches gets vidcore's
// answer to a group it does not serve.
//
//     ui::FakeApi api;
//     api.add({"/system", "getinfo", "system_info", "", R"({"status":"00000","data":{...}})"});
//     api.add({"/record", "setinfo", "record", "set_task_enable", "", ui::FakeApi::kSilence});
//     ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
//     auto req = api.wait_for("/record", "set_task_enable", 2000);
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace ui {

class FakeApi {
  public:
    using Json = nlohmann::ordered_json;

    // What a row does instead of (or before) answering.
    enum Fault {
        kAnswer,      // 200 with the row's body
        kDelay,       // the same after delay_ms
        kSilence,     // no answer while the fake runs
        kClose,       // the connection closed before any byte of the body
        kServerError, // 500 with the row's body, JSON ({"status":"00001"} when empty)
        kEmptyBody,   // 200 with nothing in the body
        kNotJson,     // 200 with a body that is no JSON
        // 200 with a JSON object of `size` bytes: the row's body (an
        // object; {"rsp":"succeed","status":"00000"} when empty) with a
        // member "pad", a list of zeros that brings it to that length (a
        // long list, which a JSON parser builds many times larger). Made
        // as it goes out, never held whole; its length announced (kLong)
        // or the answer chunked (kLongChunked). What went out is counted
        // (long_bytes_sent).
        kLong,
        kLongChunked,
        // 200 with the row's body ({"rsp":"succeed","status":"00000"} when
        // empty), its length announced, sent a byte every delay_ms: each
        // byte well inside a client's read time-out, the whole answer far
        // past it. What went out is counted (long_bytes_sent).
        kTrickle,
    };

    struct Row {
        // Empty fields match anything: the path ("/system"), the query's
        // "option", the body's "group" and "opt".
        std::string route;
        std::string option;
        std::string group;
        std::string opt;
        std::string body; // the answer, sent as it is
        Fault fault = kAnswer;
        int delay_ms = 0;
        size_t size = 0; // kLong, kLongChunked
    };

    struct Request {
        int seq = 0; // 0, 1, ... in arrival order
        std::string method;
        std::string path;
        std::string query; // the raw query text ("option=getinfo")
        std::string option;
        std::string body;
        std::string group; // from the body when it is a JSON object
        std::string opt;
        std::string client; // the peer's address
        Json json() const; // the body parsed; null when it is no JSON
    };

    // The answer to a request no row matches (vidcore's, byte for byte).
    static constexpr const char *kUnknownGroupReply = "{\"rsp\":\"param group not support !!!\",\"status\":\"00003\"}";

    FakeApi();
    ~FakeApi();
    FakeApi(const FakeApi &) = delete;
    FakeApi &operator=(const FakeApi &) = delete;

    // Rows may be added before and while the fake runs; the first one that
    // matches answers.
    void add(const Row &row);
    // Replaces every row at once, while the fake runs too: each request
    // from then on is answered by `rows` (the requests taken so far stay
    // recorded). A test that tries many replies in turn swaps them here
    // instead of starting a fake for each.
    void set_rows(const std::vector<Row> &rows);
    // Rows from a table file: a JSON array of objects with the members of
    // Row ("fault": "answer", "delay", "silence", "close", "server_error",
    // "empty_body", "not_json", "long", "long_chunked", "trickle"; "body" a string, or
    // any JSON sent dumped).
    // False, with the reason in *why, for a file that is not such a table.
    bool load(const std::string &table_file, std::string *why);
    static bool parse_rows(const Json &table, std::vector<Row> *rows, std::string *why);

    // Listens on 127.0.0.1:port (0: a free port, see port()). False, with
    // the reason in *why, when it cannot bind.
    bool start(int port, std::string *why);
    // Releases every silent request, then stops.
    void stop();
    // Releases the silent requests taken so far (answered 503, as at stop),
    // and goes on serving.
    void release();
    int port() const { return port_; }

    std::vector<Request> requests() const;
    // The bytes of kLong and kLongChunked answers that went out so far (to
    // the socket: a client that stopped reading leaves the rest unsent).
    size_t long_bytes_sent() const;
    // The first request from `from_seq` on that matches (route, opt: empty
    // matches anything), waited for up to timeout_ms (scaled).
    std::optional<Request> wait_for(const std::string &route, const std::string &opt, int timeout_ms,
                                    int from_seq = 0) const;

  private:
    struct State;
    std::unique_ptr<State> s_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
};

// What every program's API client must do with answers of any size, each
// answered by `api` to whatever is asked: an answer of `max` bytes is read
// (announced or chunked), one a byte longer is no reply, and one of 64 MiB
// is no reply and mostly never leaves the fake (the client stopped reading
// it). `ask` makes one request through the client and says whether it
// gave a reply. Fails the running test where it does not.
void expect_answers_bounded(FakeApi &api, size_t max, const std::function<bool()> &ask);
// And in time: an answer trickled a byte every quarter of the client's
// `timeout_ms`, answered by `api` to whatever is asked, is no reply, and
// the client let go of it long before its last byte (`ask` as above).
void expect_answers_in_time(FakeApi &api, int timeout_ms, const std::function<bool()> &ask);

} // namespace ui
