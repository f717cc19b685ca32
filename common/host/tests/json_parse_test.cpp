// The bounded parse: a document nested deeper than the bound is refused as
// malformed text is, in both document types and in every form of the call.
#include "json_parse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string nested(std::size_t levels, char open, char close, const std::string &inner = "1") {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i)
        s += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    s += inner;
    s.append(levels, close);
    return s;
}

struct Case {
    const char *what;
    std::string text;
    bool accepted;
};

std::vector<Case> cases() {
    const std::size_t n = kJsonMaxDepth;
    return {
        {"arrays at the bound", nested(n, '[', ']'), true},
        {"arrays one past it", nested(n + 1, '[', ']'), false},
        {"objects at the bound", nested(n, '{', '}'), true},
        {"objects one past it", nested(n + 1, '{', '}'), false},
        {"100,000 arrays in a member", "{\"a\":" + nested(100000, '[', ']', "") + ",\"b\":1}", false},
        {"100,000 objects", nested(100000, '{', '}'), false},
        {"mixed, at the bound", "{\"a\":" + nested(n - 1, '[', ']', "{}") + "}", false},
        {"mixed, one below", "{\"a\":" + nested(n - 2, '[', ']', "{}") + "}", true},
        {"brackets inside a string", "{\"s\":\"" + std::string(500, '[') + "\"}", true},
        {"escaped quotes keep the string open", "[\"\\\"" + std::string(500, '{') + "\\\\\\\"\"]", true},
        {"an escaped backslash ends it", "[\"\\\\\"," + nested(n, '[', ']') + "]", false},
        {"deep text left open", "{\"a\":" + std::string(200, '['), false},
        {"malformed", "{\"a\": [1, 2", false},
        {"trailing text after a document", "[1] " + nested(200, '[', ']'), false},
        {"empty", "", false},
        {"a small body", R"({"group":"sys_attr","opt":"get_hardware_version","data":{}})", true},
    };
}

template <class J> void check_all() {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        const J d = json_parse_or_discarded<J>(c.text);
        EXPECT_EQ(!d.is_discarded(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(json_parse<J>(c.text), d);
            std::istringstream in(c.text);
            EXPECT_EQ(json_parse<J>(in), d);
        } else {
            EXPECT_THROW(json_parse<J>(c.text), typename J::parse_error);
            std::istringstream in(c.text);
            EXPECT_TRUE(json_parse_or_discarded<J>(in).is_discarded());
        }
    }
}

TEST(JsonParse, RefusesDeepDocumentsAsMalformed) {
    check_all<nlohmann::json>();
    check_all<nlohmann::ordered_json>();
}

TEST(JsonParse, TheRefusalNamesWhereTheDepthRanOut) {
    const std::string text = "{\"a\":" + nested(100000, '[', ']', "");
    EXPECT_EQ(json_too_deep_at(text), 5 + kJsonMaxDepth - 1);
    EXPECT_EQ(json_too_deep_at(text, 100001), std::string::npos);
    try {
        (void)json_parse<nlohmann::json>(text);
        FAIL();
    } catch (const nlohmann::json::parse_error &e) {
        EXPECT_EQ(e.byte, 5 + kJsonMaxDepth);
        EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos);
    }
}

// A stream of frames: the first document is taken and where it ends told,
// a document cut short waits for more, and one too deep never becomes one.
TEST(JsonParse, PrefixOfAStream) {
    nlohmann::ordered_json v;
    std::size_t used = 0;
    const std::string two = "{\"a\":[1]}\n/next\n{\"b\":2}";
    ASSERT_EQ(json_parse_prefix(two, &v, &used), JsonPrefix::complete);
    EXPECT_EQ(used, 9u);
    EXPECT_EQ(v["a"][0], 1);
    // The next frame's head holds a quote: counting ends with the first
    // document, so it is not read as a string.
    ASSERT_EQ(json_parse_prefix(std::string("[1]\"") + nested(200, '[', ']'), &v, &used), JsonPrefix::complete);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(json_parse_prefix(std::string("{\"a\":[1,"), &v, &used), JsonPrefix::incomplete);
    EXPECT_EQ(json_parse_prefix(std::string("{\"a\":]"), &v, &used), JsonPrefix::invalid);
    EXPECT_EQ(json_parse_prefix("{\"a\":" + std::string(200, '['), &v, &used), JsonPrefix::invalid);
}

} // namespace
