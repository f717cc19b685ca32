/*
 * Runs one HTTP server per port, each on its own thread, and lets a test script the replies while
 * it reads back what arrived. Every request is stored first and then answered by the script in
 * force at that moment. The servers' handlers and the test's calls meet in one shared state under
 * a mutex, while the lists of servers and threads are touched only by start() and stop(), without
 * that lock.
 */
#include "gui_recorder.h"

#include <chrono>
#include <fstream>
#include <httplib.h>

namespace e2e {

struct GuiRecorder::Impl {
    mutable std::mutex mu;
    std::vector<Request> requests;
    Answer answer = Answer::kSuccess;
    nlohmann::json flag = 0;
    int call_back_port = 0;
    int call_back_state = 1;
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
};

GuiRecorder::GuiRecorder() : impl_(new Impl) {}
GuiRecorder::~GuiRecorder() { stop(); }

bool GuiRecorder::start(const std::vector<int> &ports, const std::vector<std::string> &paths) {
    for (int port : ports) {
        auto srv = std::make_unique<httplib::Server>();
        Impl *impl = impl_.get();
        // Captures the raw state pointer, which stays valid because stop() joins the server
        // threads before the state is destroyed.
        auto handler = [impl, port](const httplib::Request &req, httplib::Response &res) {
            Answer a;
            nlohmann::json flag;
            int back = 0, back_state = 1;
            {
                // The script is copied out under the lock, which is released before the call-back
                // and the sleep below. Held longer, it would block the test's own calls and the
                // other requests for that time.
                std::lock_guard<std::mutex> lk(impl->mu);
                std::string query;
                // The query is rebuilt from the parsed parameters, which httplib keeps sorted by
                // name: "option=setinfo&a=1" is stored as "a=1&option=setinfo".
                for (const auto &p : req.params)
                    query += (query.empty() ? "" : "&") + p.first + "=" + p.second;
                impl->requests.push_back({port, query, req.body, req.path});
                a = impl->answer;
                flag = impl->flag;
                back = impl->call_back_port;
                back_state = impl->call_back_state;
            }
            const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
            if (back && body.is_object() && body.value("opt", "") == "set_cur_key") {
                httplib::Client cli("127.0.0.1", back);
                cli.set_read_timeout(5, 0);
                const nlohmann::json state = {{"group", "ui"}, {"opt", "set_osd_state"},
                                              {"data", {{"osd_state", back_state}}}};
                // Posted before the reply is set, so the sender is still waiting on its own
                // request while it has to serve this one.
                cli.Post("/osd?option=setinfo", state.dump(), "application/json");
            }
            switch (a) {
            case Answer::kSilence:
                std::this_thread::sleep_for(std::chrono::seconds(3));
                res.set_content("{}", "application/json");
                return;
            case Answer::kGarbage:
                res.set_content("<<not json", "text/plain");
                return;
            case Answer::kInterfaceFlag:
                res.set_content(
                    nlohmann::json{{"rsp", "succeed"}, {"status", "00000"}, {"data", {{"Interface_flag", flag}}}}.dump(),
                    "application/json");
                return;
            case Answer::kSuccess:
                res.set_content(R"({"rsp":"succeed","status":"00000"})", "application/json");
                return;
            }
        };
        for (const std::string &path : paths)
            srv->Post(path, handler);
        // Binding here rather than in the thread lets a taken port be reported to the caller.
        // Servers already started for earlier ports keep running until stop().
        if (!srv->bind_to_port("127.0.0.1", port))
            return false;
        httplib::Server *raw = srv.get();
        impl_->threads.emplace_back([raw] { raw->listen_after_bind(); });
        impl_->servers.push_back(std::move(srv));
    }
    return true;
}

void GuiRecorder::stop() {
    // The order matters: the threads use raw server pointers, so they are joined before the
    // servers are destroyed. Clearing both lists makes a second call, such as the destructor's, do
    // nothing.
    for (auto &s : impl_->servers)
        s->stop();
    for (auto &t : impl_->threads)
        if (t.joinable())
            t.join();
    impl_->servers.clear();
    impl_->threads.clear();
}

void GuiRecorder::answer(Answer a) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->answer = a;
}

void GuiRecorder::flag(const nlohmann::json &value) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->flag = value;
    // Setting a flag also switches the reply kind, which stays until answer() changes it.
    impl_->answer = Answer::kInterfaceFlag;
}

void GuiRecorder::call_back(int api_port, int state) {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->call_back_port = api_port;
    impl_->call_back_state = state;
}

std::vector<GuiRecorder::Request> GuiRecorder::requests() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->requests;
}

std::vector<std::string> GuiRecorder::opts() const {
    std::vector<std::string> out;
    for (const Request &r : requests()) {
        const nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
        // A body that is no JSON object gives "", so the entries still line up with requests().
        out.push_back(j.is_object() ? j.value("opt", "") : "");
    }
    return out;
}

void GuiRecorder::clear() {
    std::lock_guard<std::mutex> lk(impl_->mu);
    // Forgets the requests only; the scripted answer, flag and call-back stay in force.
    impl_->requests.clear();
}

} // namespace e2e
