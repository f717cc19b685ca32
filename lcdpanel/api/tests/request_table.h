// One row of a family's request table: a call of a request function, the
// path and body it must send (the first request; `write_body` the last
// one of a read-modify-write setter), the reply it is given, and its result
// as JSON, with that reply and without any usable reply. What every table
// is run through: the case itself, its reply with members of the wrong
// type, and seeded mutations of its reply.
#pragma once

#include "api_fixture.h"

#include <functional>
#include <iterator>
#include <random>
#include <set>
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

// Each case's reply with "rsp" and "status" as numbers (the failure
// result where the function checks them, its result where it does not),
// then with every member below the top level, the payload itself
// included, replaced by a text, an array, an object and null: no call may
// throw.
inline void check_wrong_types(ApiTest &t, const std::vector<RequestCase> &cases) {
    const ApiJson wrong[] = {"text", ApiJson::array({1}), ApiJson{{"a", 1}}, nullptr};
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.fn);
        const ApiJson reply = ApiJson::parse(c.reply);
        if (!reply.is_object())
            continue;
        for (const char *key : {"rsp", "status"}) {
            const int bit = std::string(key) == "rsp" ? kRsp : kStatus;
            if (!reply.contains(key))
                continue;
            ApiJson bad = reply;
            bad[key] = 7;
            t.answer(bad.dump());
            ApiJson got;
            EXPECT_NO_THROW(got = c.call());
            if (c.checks & bit)
                EXPECT_EQ(got, c.failure) << key << " a number: " << got.dump();
            else // unchanged; a function that gives the reply itself gives it
                EXPECT_EQ(got, c.result == reply ? bad : c.result)
                    << key << " a number, not read: " << got.dump();
        }
        std::set<std::string> members;
        const ApiJson flat = reply.flatten();
        for (const auto &item : flat.items())
            for (ApiJson::json_pointer p(item.key()); !p.empty(); p = p.parent_pointer())
                if (p.to_string() != "/rsp" && p.to_string() != "/status")
                    members.insert(p.to_string());
        for (const auto &p : members)
            for (const ApiJson &w : wrong) {
                ApiJson bad = reply;
                bad[ApiJson::json_pointer(p)] = w;
                t.answer(bad.dump());
                EXPECT_NO_THROW(c.call()) << p << " = " << w.dump();
            }
    }
}

// `count` seeded mutations of the cases' replies, the cases in turn: one
// to three members anywhere in the tree replaced, removed or added
// (odd numbers, texts, nulls, containers, a stray "data", a "00000"); no
// call may throw.
inline void check_mutations(ApiTest &t, const std::vector<RequestCase> &cases, int count = 2000) {
    std::mt19937 rng(20261231);
    const ApiJson values[] = {"",
                              "x",
                              0,
                              -1,
                              2147483648LL,
                              -9223372036854775807LL - 1,
                              1.5,
                              -1e308,
                              1e300,
                              true,
                              false,
                              nullptr,
                              ApiJson::array(),
                              ApiJson::array({1, "a"}),
                              ApiJson::object(),
                              ApiJson{{"data", 1}},
                              "00000"};
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int i = 0; i < count; ++i) {
        const RequestCase &c = cases[i % cases.size()];
        ApiJson reply = ApiJson::parse(c.reply);
        for (int m = 1 + static_cast<int>(pick(3)); m > 0; --m) {
            // Some node of the reply: the root, or a member found by walking.
            ApiJson *node = &reply;
            while (node->is_structured() && !node->empty() && pick(3) != 0) {
                if (node->is_object()) {
                    auto it = node->begin();
                    std::advance(it, pick(node->size()));
                    node = &it.value();
                } else {
                    node = &(*node)[pick(node->size())];
                }
            }
            switch (pick(3)) {
            case 0:
                *node = values[pick(std::size(values))];
                break;
            case 1:
                if (node->is_object() && !node->empty()) {
                    auto it = node->begin();
                    std::advance(it, pick(node->size()));
                    node->erase(it);
                }
                break;
            default:
                if (node->is_object())
                    (*node)["data"] = values[pick(std::size(values))];
                else if (node->is_array())
                    node->push_back(values[pick(std::size(values))]);
                break;
            }
        }
        t.answer(reply.dump());
        EXPECT_NO_THROW(c.call()) << c.fn << " with " << reply.dump();
    }
}

} // namespace lcdapi_test
