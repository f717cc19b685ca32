// A group route called in process as the HTTP server calls it, on a
// Framework of the test's own root, and the settings document it saves.
#pragma once

#include "api_entry.h"
#include "framework_root.h"

#include <gtest/gtest.h>

#include <string>

class GroupCalls {
  public:
    using Handler = void (*)(Framework &, const ApiHttpRequest &, ApiHttpResponse &);
    GroupCalls(Handler handler, const char *path, const char *document)
        : handler_(handler), path_(path), document_(document) {}

    ApiHttpResponse http(const std::string &option, const std::string &body) {
        ApiHttpRequest req;
        req.path = path_;
        req.option = option;
        req.body = body;
        ApiHttpResponse res;
        handler_(*fw, req, res);
        return res;
    }
    Json call(const char *option, const Json &body) {
        ApiHttpResponse res = http(option, body.dump());
        EXPECT_EQ(res.status, 200);
        return Json::parse(res.body);
    }
    Json set(const char *group, const char *opt, const Json &data) {
        return call("setinfo", Json{{"group", group}, {"opt", opt}, {"data", data}});
    }
    Json get(const char *group, const char *opt, const Json &data = Json::object()) {
        return call("getinfo", Json{{"group", group}, {"opt", opt}, {"data", data}});
    }
    Json file() {
        Json d;
        EXPECT_EQ(load_json_file(root.document_file(document_), d), 0);
        return d;
    }

    FrameworkRoot root;
    Framework *fw = nullptr;

  private:
    Handler handler_;
    const char *path_;
    const char *document_;
};
