// NDI PTZ and image control of a received source: the metadata element's
// builder and parser, the image request check, the control replies, and
// the exchange with an ndi-peer sender that logs what it receives.
#include "ndi_control.h"
#include "ndi_pull_server.h"
#include "ndi_test_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace {

const char *kOk = R"(<e version="1">{"a":1}</e>)";

Json parsed(const std::string &text, const char *name = "e", bool *ok = nullptr) {
    Json out;
    bool r = ndi_xml_parse_reply(text.data(), text.size(), name, out);
    if (ok)
        *ok = r;
    return r ? out : Json();
}

} // namespace

TEST(NdiXml, ElementIsEscapedCompactJsonAndComesBackUnchanged) {
    Json doc = {{"request_id", "r-1"}, {"opt", "get_iris"}, {"data", {{"t", "a<b>c&d \"q\" 'x' é"}}}};
    std::string el = ndi_xml_build_element("talvenor_image_control", doc);
    EXPECT_EQ(el, "<talvenor_image_control version=\"1\">{\"request_id\":\"r-1\",\"opt\":\"get_iris\",\"data\":{\"t\":"
                  "\"a&lt;b&gt;c&amp;d \\\"q\\\" 'x' é\"}}</talvenor_image_control>");
    // Measured, with and without the terminating zero counted.
    for (size_t len : {size_t(0), el.size(), el.size() + 1}) {
        Json out;
        ASSERT_TRUE(ndi_xml_parse_reply(el.c_str(), len, "talvenor_image_control", out)) << len;
        EXPECT_EQ(out, doc);
        EXPECT_EQ(out["data"]["t"], "a<b>c&d \"q\" 'x' é");
    }
}

TEST(NdiXml, ParserRefusesAnythingButOneVersionOneElementHoldingAJsonObject) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {kOk, true},
        {R"(<e version="1">  {"a":1} </e>)", true},
        {R"(<e version="1"><![CDATA[{"a":1}]]></e>)", true},
        {R"(<e version="1">{"a":"&#65;&#x42;&#x1F600;"}</e>)", true},
        {R"(<e version="2">{"a":1}</e>)", false},
        {R"(<e version="01">{"a":1}</e>)", false},
        {R"(<e>{"a":1}</e>)", false},
        {R"(<e other="1">{"a":1}</e>)", false},
        {R"(<f version="1">{"a":1}</f>)", false},
        {R"(<ee version="1">{"a":1}</ee>)", false},
        {R"(<e version="1">{"a":<b/>1}</e>)", false},
        {R"(<e version="1"><b>{"a":1}</b></e>)", false},
        {R"(<e version="1">{"a":1}</f>)", false},
        {R"(<e version="1">{"a":1})", false},
        {R"(<e version="1">{"a":1}</e><e version="1">{}</e>)", false},
        {R"(<e version="1">{"a":1}</e>x)", false},
        {R"(<e version="1">{"a":"&nbsp;"}</e>)", false},
        {R"(<e version="1">{"a":"&AMP;"}</e>)", false},
        {R"(<e version="1">{"a":"& b"}</e>)", false},
        {R"(<e version="1">{"a":"&amp"}</e>)", false},
        {R"(<e version="1">{"a":"&#x110000;"}</e>)", false},
        {R"(<e version="1">{"a":"&#1114112;"}</e>)", false},
        {R"(<e version="1">{"a":"&#0;"}</e>)", false},
        {R"(<e version="1">{"a":"&#8;"}</e>)", false},
        {R"(<e version="1">{"a":"&#xD800;"}</e>)", false},
        {R"(<e version="1">{"a":"&#xFFFE;"}</e>)", false},
        {R"(<e version="1">{"a":"&#99999999999999999999;"}</e>)", false},
        {R"(<e version="1">{"a":1</e>)", false},
        {R"(<e version="1">[1,2]</e>)", false},
        {R"(<e version="1"></e>)", false},
        {R"(<e version="1"/>)", false},
        {"", false},
    };
    for (const Case &c : cases) {
        bool ok = false;
        parsed(c.text, "e", &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_EQ(parsed(R"(<e version="1">{"a":"&#65;&#x42;"}</e>)")["a"], "AB");

    // Zero bytes: one at the end is the terminator, anywhere else refuses.
    std::string with_zero = std::string(kOk) + '\0';
    Json out;
    EXPECT_TRUE(ndi_xml_parse_reply(with_zero.data(), with_zero.size(), "e", out));
    std::string inner = R"(<e version="1">{"a":)" + std::string(1, '\0') + R"(1}</e>)";
    EXPECT_FALSE(ndi_xml_parse_reply(inner.data(), inner.size(), "e", out));
    EXPECT_FALSE(ndi_xml_parse_reply("\0", 1, "e", out));
    EXPECT_FALSE(ndi_xml_parse_reply("", 0, "e", out));
    EXPECT_FALSE(ndi_xml_parse_reply(nullptr, 10, "e", out));
}

TEST(NdiXml, SixteenKiBIsTheLargestElement) {
    // An element of exactly 16383 characters plus its zero fits; one more
    // character does not, whether the length is given or measured.
    auto element_of = [](size_t total) {
        std::string head = R"(<e version="1">{"p":")", tail = R"("}</e>)";
        return head + std::string(total - head.size() - tail.size(), 'x') + tail;
    };
    std::string fits = element_of(kNdiMetadataMax - 1), over = element_of(kNdiMetadataMax);
    Json out;
    EXPECT_TRUE(ndi_xml_parse_reply(fits.c_str(), fits.size() + 1, "e", out));
    EXPECT_TRUE(ndi_xml_parse_reply(fits.c_str(), 0, "e", out));
    EXPECT_TRUE(ndi_xml_parse_reply(over.c_str(), over.size(), "e", out));
    EXPECT_FALSE(ndi_xml_parse_reply(over.c_str(), over.size() + 1, "e", out));
    EXPECT_FALSE(ndi_xml_parse_reply(over.c_str(), 0, "e", out));
}

TEST(NdiXml, EntityCheck) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"plain", true},           {"&amp;&lt;&gt;&quot;&apos;", true}, {"&#9;&#10;&#13;&#32;", true},
        {"&#xD7FF;&#xE000;", true}, {"&#xFFFD;&#x10000;&#x10FFFF;", true}, {"&#x1f600;&#x1F600;", true},
        {"&", false},              {"a & b", false},                      {"&amp", false},
        {"&;", false},             {"&#;", false},                        {"&#x;", false},
        {"&#12a;", false},         {"&#xZ;", false},                      {"&nbsp;", false},
        {"&#31;", false},          {"&#xD800;", false},                   {"&#xFFFF;", false},
        {"&#x110000;", false},     {"&#4294967361;", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xml_entities_valid(c.text), c.ok) << c.text;
}

TEST(NdiImageRequest, IntegersInRange) {
    Json obj = {{"i", 3}, {"neg", -2}, {"f", 3.0}, {"s", "3"}, {"b", true}, {"big", 18446744073709551615ull}};
    EXPECT_TRUE(json_int_in_range(obj, "i", 0, 3));
    EXPECT_FALSE(json_int_in_range(obj, "i", 0, 2));
    EXPECT_FALSE(json_int_in_range(obj, "i", 4, 9));
    EXPECT_TRUE(json_int_in_range(obj, "neg", -2, 0));
    EXPECT_FALSE(json_int_in_range(obj, "neg", 0, 5));
    EXPECT_FALSE(json_int_in_range(obj, "big", 0, INT64_MAX));
    EXPECT_TRUE(json_int_in_range(Json{{"u", 5u}}, "u", 5, 5));
    EXPECT_FALSE(json_int_in_range(Json{{"u", 5u}}, "u", -3, -1));
    for (const char *key : {"f", "s", "b", "missing"})
        EXPECT_FALSE(json_int_in_range(obj, key, -10, 10)) << key;
    EXPECT_FALSE(json_int_in_range(Json::array({1}), "0", 0, 5));
}

TEST(NdiImageRequest, CheckOfEveryOperation) {
    const std::string invalid = "invalid NDI image request", unsupported = "unsupported NDI image operation";
    struct Case {
        Json req;
        const std::string *err; // null: passes
    } cases[] = {
        {{{"opt", "get_iris"}, {"data", Json::object()}}, nullptr},
        {{{"opt", "get_init_info"}, {"data", {{"x", 1}}}}, nullptr},
        {{{"opt", "set_backlight_mode"}, {"data", {{"backlight_mode", 1}}}}, nullptr},
        {{{"opt", "set_backlight_mode"}, {"data", {{"backlight_mode", 2}}}}, &invalid},
        {{{"opt", "set_exposure_mode"}, {"data", {{"mode_id", 4}}}}, nullptr},
        {{{"opt", "set_exposure_mode"}, {"data", {{"mode_id", 5}}}}, &invalid},
        {{{"opt", "set_white_balance_mode"}, {"data", {{"mode_id", 5}}}}, nullptr},
        {{{"opt", "set_white_balance_mode"}, {"data", {{"mode_id", 6}}}}, &invalid},
        {{{"opt", "set_white_balance_mode"}, {"data", {{"mode_id", -1}}}}, &invalid},
        {{{"opt", "shutter"}, {"data", {{"flag", 0}}}}, nullptr},
        {{{"opt", "rgain"}, {"data", {{"flag", 1.0}}}}, &invalid},
        {{{"opt", "bgain"}, {"data", Json::object()}}, &invalid},
        {{{"opt", "set_zoom"}, {"data", Json::object()}}, &unsupported},
        {{{"opt", "get_iris"}}, &invalid},
        {{{"opt", "get_iris"}, {"data", nullptr}}, &invalid},
        {{{"opt", 3}, {"data", Json::object()}}, &invalid},
        {Json::array(), &invalid},
    };
    for (const Case &c : cases) {
        std::string err = "unchanged";
        EXPECT_EQ(ndi_image_request_parse(c.req, &err), c.err == nullptr) << c.req.dump();
        EXPECT_EQ(err, c.err ? *c.err : std::string()) << c.req.dump();
    }
}

TEST(NdiImageRequest, RequestIdsShareOneRandomPrefixAndCount) {
    std::regex form("([0-9a-f]{32})-([0-9]+)");
    std::smatch a, b;
    std::string first = ndi_image_next_request_id(), second = ndi_image_next_request_id();
    ASSERT_TRUE(std::regex_match(first, a, form)) << first;
    ASSERT_TRUE(std::regex_match(second, b, form)) << second;
    EXPECT_EQ(a[1], b[1]);
    EXPECT_GE(std::stoull(a[2]), 1u);
    EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
}

// Control requests that never reach a receiver: the free slots and the
// refusals before them.
TEST(NdiCtrl, ErrorReplies) {
    struct Case {
        Json req;
        int slot;
        int ret;
        const char *status;
        const char *rsp;
    } cases[] = {
        {Json::array(), 0, -1, "00003", "invalid NDI control parameter"},
        {{{"opt", "zoom"}}, 0, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "focus"}, {"opt", "zoom"}}, 0, -3, "00012", "not support"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}}, 4, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}}, -1, -1, "00003", "invalid NDI control parameter"},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 5}}}}, 0, -2, "00002",
         "NDI source is not ready"},
        {{{"group", "image"}, {"opt", "get_iris"}}, 4, -4, "00011", "invalid NDI stream id"},
        {{{"group", "image"}, {"opt", "get_iris"}}, 0, -4, "00002", "NDI source is not connected"},
        {{{"group", "image"}, {"opt", "get_iris"}, {"data", nullptr}}, 1, -4, "00002", "NDI source is not connected"},
        {{{"group", "image"}, {"opt", "set_white_balance_mode"}, {"data", {{"mode_id", 6}}}}, 0, -4, "00003",
         "invalid NDI image request"},
        {{{"group", "image"}, {"opt", "set_zoom"}}, 0, -4, "00012", "unsupported NDI image operation"},
    };
    for (const Case &c : cases) {
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        EXPECT_EQ(ndi_pull_ptz_ctrl(c.req, c.slot, &reply), c.ret) << c.req.dump();
        EXPECT_EQ(reply["status"], c.status) << c.req.dump();
        EXPECT_EQ(reply["rsp"], c.rsp) << c.req.dump();
        if (c.ret == -4) {
            EXPECT_EQ(reply["data"], Json::object()) << c.req.dump();
        }
        EXPECT_EQ(ndi_pull_ptz_ctrl(c.req, c.slot, nullptr), c.ret) << c.req.dump();
    }
    // A group that is not a text is the caller's error to catch.
    Json reply = Json::object();
    EXPECT_THROW(ndi_pull_ptz_ctrl({{"group", 5}}, 0, &reply), Json::type_error);
}
