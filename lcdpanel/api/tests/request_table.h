// One row of a family's request table: a call of a request function, the
// path and body it must send (the first request; `write_body` the last
// one of a read-modify-write setter), the reply it is given, and its result
// as JSON, with that reply and without any usable reply.
#pragma once

#include "api_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace lcdapi_test {

struct RequestCase {
    const char *fn;
    std::function<ApiJson()> call;
    const char *path; // "/ptz?option=getinfo"
    ApiJson body;
    std::string reply;
    ApiJson result;
    ApiJson failure;          // the result when no usable reply comes
    ApiJson write_body = {};  // the last request's body, when it differs
    // What makes the reply unusable for it: a non-string "rsp" (kRsp), a
    // non-string "status" (kStatus). 0: it reads neither.
    int checks = 3;
};
constexpr int kRsp = 1;
constexpr int kStatus = 2;

// {"group", "opt"?, "data"?}
inline ApiJson req_body(const char *group, const char *opt, const ApiJson &data = ApiJson::value_t::discarded) {
    ApiJson b{{"group", group}};
    if (opt)
        b["opt"] = opt;
    if (!data.is_discarded())
        b["data"] = data;
    return b;
}

// Runs `c` against a fresh fake: its reply, then an empty body.
inline void check_case(ApiTest &t, const RequestCase &c) {
    SCOPED_TRACE(c.fn);
    ui::FakeApi &api = t.serve(c.reply, ui::FakeApi::kAnswer);
    ApiJson got;
    EXPECT_NO_THROW(got = c.call());
    EXPECT_EQ(got, c.result) << got.dump();
    auto reqs = api.requests();
    ASSERT_FALSE(reqs.empty());
    std::string path = c.path;
    const size_t q = path.find('?');
    EXPECT_EQ(reqs[0].path, path.substr(0, q));
    EXPECT_EQ(reqs[0].query, path.substr(q + 1) + "&login_check_flag=1");
    EXPECT_EQ(ApiJson::parse(reqs[0].body), c.body) << reqs[0].body;
    if (!c.write_body.is_null()) {
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(ApiJson::parse(reqs[1].body), c.write_body) << reqs[1].body;
    } else {
        EXPECT_EQ(reqs.size(), 1u);
    }
    t.serve("", ui::FakeApi::kEmptyBody);
    EXPECT_NO_THROW(got = c.call());
    EXPECT_EQ(got, c.failure) << "with no reply: " << got.dump();
}

} // namespace lcdapi_test
