// A group route's rows called in process as the HTTP server calls them
// (an option's text entry first, then its module entry, whose reply is sent
// as the API sends it), on a Framework of the test's own root, and the
// settings document it saves. The refusal of an option no row serves is the
// route table's (the wiring's tests).
#pragma once

#include "api_entry.h"
#include "framework_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GroupCalls {
  public:
    // One row of the route: its option and its entries.
    struct Row {
        const char *option;
        ModuleEntry entry;
        TextEntry text = nullptr;
    };
    GroupCalls(std::vector<Row> rows, const char *document) : rows_(std::move(rows)), document_(document) {}

    ApiHttpResponse http(const std::string &option, const std::string &body) {
        ApiHttpResponse res;
        for (const Row &row : rows_) {
            if (option != row.option)
                continue;
            if (!row.text || !row.text(*fw, body, res.body)) {
                Json reply = Json::object();
                row.entry(*fw, body, reply);
                res.body = api_dump(reply);
            }
            return res;
        }
        ADD_FAILURE() << "no row serves the option " << option;
        res.status = 400;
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
    std::vector<Row> rows_;
    const char *document_;
};
