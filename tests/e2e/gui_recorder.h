// The user-interface programs' side of the GUI link, as a test's peer: it
// listens on their fixed ports (9458 for the on-screen menu and its kin,
// 9460 for the status panel), keeps every request and answers as the test
// scripts it. The ports are fixed, so it runs only inside the test
// program's private network namespace (netns.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

class GuiRecorder {
  public:
    struct Request {
        int port;
        std::string query; // "option=setinfo"
        std::string body;
        std::string path; // "/osd"
    };
    enum class Answer {
        kSuccess,       // {"rsp":"succeed","status":"00000"}
        kInterfaceFlag, // success with data {"Interface_flag": flag()}
        kSilence,       // holds the request longer than the sender waits
        kGarbage,       // a body that is no JSON
    };

    GuiRecorder();
    ~GuiRecorder();
    GuiRecorder(const GuiRecorder &) = delete;
    GuiRecorder &operator=(const GuiRecorder &) = delete;

    // Listens on 127.0.0.1 at the ports for the paths; false when one
    // cannot be bound. On a free port it stands for another local service
    // (the web service's "/network", "/system", ...).
    bool start(const std::vector<int> &ports = {9458, 9460},
               const std::vector<std::string> &paths = {"/osd", "/osd/"});
    void stop();

    void answer(Answer a);
    void flag(const nlohmann::json &value);
    // Before answering a "set_cur_key", posts {"group":"ui","opt":
    // "set_osd_state","data":{"osd_state":state}} to the device's /osd
    // route on api_port, as the menu program reports its menu opening
    // (0: no call-back).
    void call_back(int api_port, int state = 1);

    std::vector<Request> requests() const;
    // The opts of the requests so far, in order.
    std::vector<std::string> opts() const;
    void clear();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace e2e
