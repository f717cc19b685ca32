// A request-layer test's world: a root of factory settings, ui::FakeApi on
// its ports.http, http_port read from its network_setup.json, and short
// time-outs; the helpers the family tables share.
#pragma once

#include "api_transport.h"
#include "fake_api.h"
#include "root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lcdapi_test {

// {"rsp":"succeed","status":"00000","data":data}
inline std::string ok_reply(const ApiJson &data) {
    return ApiJson{{"rsp", "succeed"}, {"status", "00000"}, {"data", data}}.dump();
}
inline std::string status_reply(const std::string &status, const ApiJson &data = nullptr) {
    ApiJson r{{"rsp", status == "00000" ? "succeed" : "error"}, {"status", status}};
    if (!data.is_null())
        r["data"] = data;
    return r.dump();
}

class ApiTest : public ::testing::Test {
  public:
    void SetUp() override {
        saved_ = api_timeouts();
        // Short waits: a test never waits out a real time-out.
        api_set_timeouts({500, 1500, 4000});
    }
    void TearDown() override {
        api_.reset();
        set_http_port(QString());
        api_set_timeouts(saved_);
        api_set_thread_class(ApiThread::kGui);
    }
    // A fresh fake with these rows, where http_port points.
    ui::FakeApi &serve(const std::vector<ui::FakeApi::Row> &rows) {
        api_.reset();
        api_ = std::make_unique<ui::FakeApi>();
        for (const auto &r : rows)
            api_->add(r);
        std::string why;
        if (!api_->start(0, &why))
            ADD_FAILURE() << why;
        set_http_port(QString::number(api_->port()));
        return *api_;
    }
    // A fresh fake answering every request with `body`.
    ui::FakeApi &serve(const std::string &body, ui::FakeApi::Fault fault = ui::FakeApi::kAnswer) {
        return serve({{"", "", "", "", body, fault}});
    }
    // The running fake answering every request with `body` from now on (a
    // fresh one when none runs): many replies in turn, one server.
    ui::FakeApi &answer(const std::string &body) {
        if (!api_)
            return serve(body);
        api_->set_rows({{"", "", "", "", body, ui::FakeApi::kAnswer}});
        return *api_;
    }
    // The requests the current fake took.
    std::vector<ui::FakeApi::Request> requests() const {
        return api_ ? api_->requests() : std::vector<ui::FakeApi::Request>{};
    }

    ui::Root root;
    std::unique_ptr<ui::FakeApi> api_;
    ApiTimeouts saved_;
};

} // namespace lcdapi_test
