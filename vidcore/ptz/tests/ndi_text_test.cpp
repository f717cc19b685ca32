// NDI image-control metadata as text: the element's builder and parser,
// the entity check and the image request check.
#include "ndi_text.h"

#include <gtest/gtest.h>

#include <string>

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
