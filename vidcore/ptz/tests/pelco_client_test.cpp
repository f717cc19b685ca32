#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelco_client.h"
#include "ptz_control.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// The link as the client sees it: what was opened, sent and closed.
struct FakeLink {
    bool held = false;     // another client holds the link
    int open_rate = 0;
    int opens = 0, closes = 0;
    int ready = 1;
    int send_result = -2;  // < -1: the request length
    Frames frames;
    std::vector<int> types;
};
FakeLink g_link;

class PelcoClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_link = FakeLink{};
        PelcoLinkOps &o = pelco_link_ops();
        o.open = [](int rate) {
            if (g_link.held)
                return -1;
            g_link.held = true;
            g_link.open_rate = rate;
            ++g_link.opens;
            return 0;
        };
        o.close = [] {
            g_link.held = false;
            ++g_link.closes;
        };
        o.send = [](const SerialLinkMessage *req, SerialLinkMessage *answer) {
            EXPECT_NE(answer, nullptr);
            EXPECT_EQ(req->collect, 0);
            g_link.frames.emplace_back(req->data, req->data + req->length);
            g_link.types.push_back(req->msg_type);
            return g_link.send_result < -1 ? req->length : g_link.send_result;
        };
        o.is_ready = [] { return g_link.ready; };
        o.baudrate_from_id = [](int id) { return id == 3 ? 9600 : id == 4 ? 19200 : 2400; };
    }
    void TearDown() override {
        pelco_client_close(&d);
        pelco_client_close(&p);
        pelco_link_ops_reset();
    }
    void open_both() {
        // Two clients on one link need two links: the fake lets the second
        // in by forgetting the first.
        ASSERT_EQ(Init_PELCOD_Client(&d, 3, 1), 0);
        g_link.held = false;
        ASSERT_EQ(Init_PELCOP_Client(&p, 3, 1), 0);
        g_link.frames.clear();
        g_link.types.clear();
    }
    Frames take() {
        Frames f = g_link.frames;
        g_link.frames.clear();
        return f;
    }
    PelcoClient d, p;
};

const Bytes kDStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kPStop = {0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x01};

struct JsonCase {
    const char *req;
    Frames d, p;
    int result;  // for Pelco-D; 0 when nothing went out, else the frame length
};

const JsonCase kJsonCases[] = {
    {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":100,"tilt_speed":0}})",
     {{0xFF, 0x01, 0x00, 0x04, 0x3F, 0x00, 0x44}},
     {{0xA0, 0x01, 0x00, 0x04, 0x3F, 0x00, 0xAF, 0x3A}},
     7},
    {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":-50,"tilt_speed":50}})",
     {{0xFF, 0x01, 0x00, 0x0A, 0x1F, 0x1F, 0x49}},
     {{0xA0, 0x01, 0x00, 0x0A, 0x1F, 0x1F, 0xAF, 0x0B}},
     7},
    {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":0,"tilt_speed":-100.9}})",
     {{0xFF, 0x01, 0x00, 0x10, 0x00, 0x3F, 0x50}},
     {{0xA0, 0x01, 0x00, 0x10, 0x00, 0x3F, 0xAF, 0x2E}},
     7},
    {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":1,"tilt_speed":0}})", {kDStop}, {kPStop}, 7},
    {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":true,"tilt_speed":false}})", {kDStop}, {kPStop}, 7},
    {R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":5}})",
     {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
     {{0xA0, 0x01, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x21}},
     7},
    {R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":-1}})",
     {{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}},
     {{0xA0, 0x01, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x41}},
     7},
    {R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":0}})", {kDStop}, {kPStop}, 7},
    {R"({"group":"ptz_ctrl","opt":"focus","data":{"focus_speed":-3}})",
     {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
     {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, {0xA0, 0x01, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x00}},
     7},
    {R"({"group":"ptz_ctrl","opt":"focus","data":{"focus_speed":2}})",
     {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
     {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, {0xA0, 0x01, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x03}},
     7},
    {R"({"group":"ptz_ctrl","opt":"focus","data":{"focus_speed":0}})", {kDStop}, {kPStop}, 7},
    {R"({"group":"ptz_ctrl","opt":"set_preset","data":{"preset_id":300}})",
     {{0xFF, 0x01, 0x00, 0x03, 0x00, 0x2C, 0x30}},
     {{0xA0, 0x01, 0x00, 0x03, 0x00, 0x2C, 0xAF, 0x2E}},
     7},
    {R"({"group":"ptz_ctrl","opt":"recall_preset","data":{"preset_id":5}})",
     {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D}},
     {{0xA0, 0x01, 0x00, 0x07, 0x00, 0x05, 0xAF, 0x03}},
     7},
    {R"({"group":"ptz_ctrl","opt":"clear_preset","data":{"preset_id":5}})",
     {{0xFF, 0x01, 0x00, 0x05, 0x00, 0x05, 0x0B}},
     {{0xA0, 0x01, 0x00, 0x05, 0x00, 0x05, 0xAF, 0x01}},
     7},
    {R"({"group":"ptz_ctrl","opt":"set_focus_mode","data":{"mode_id":0}})",
     {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x01, 0x2D}},
     {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x01, 0xAF, 0x2B}},
     7},
    {R"({"group":"ptz_ctrl","opt":"set_focus_mode","data":{"mode_id":2}})", {}, {}, 0},
    {R"({"group":"ptz_ctrl","opt":"home","data":{}})", {}, {}, 0},
    {R"({"group":"image","opt":"zoom","data":{"zoom_speed":5}})", {}, {}, 0},
};

TEST_F(PelcoClientTest, JsonCommandsBecomeTheirFrames) {
    open_both();
    for (const JsonCase &c : kJsonCases) {
        const Json req = Json::parse(c.req);
        EXPECT_EQ(Send_PELCOD_JSON_CMD(&d, req), c.result) << c.req;
        EXPECT_EQ(take(), c.d) << c.req;
        Send_PELCOP_JSON_CMD(&p, req);
        EXPECT_EQ(take(), c.p) << c.req;
    }
    // Each protocol's frames go out under its own message type.
    g_link.types.clear();
    Send_PELCOD_JSON_CMD(&d, Json::parse(kJsonCases[0].req));
    Send_PELCOP_JSON_CMD(&p, Json::parse(kJsonCases[0].req));
    EXPECT_EQ(g_link.types, (std::vector<int>{SERIAL_LINK_PELCO_D, SERIAL_LINK_PELCO_P}));
}

TEST_F(PelcoClientTest, MalformedJsonThrowsAndSendsNothing) {
    open_both();
    const char *bad[] = {
        R"({"opt":"zoom","data":{"zoom_speed":1}})",
        R"({"group":"ptz_ctrl","data":{"zoom_speed":1}})",
        R"({"group":"ptz_ctrl","opt":"zoom"})",
        R"({"group":1,"opt":"zoom","data":{"zoom_speed":1}})",
        R"({"group":"ptz_ctrl","opt":"zoom","data":{"zoom_speed":"fast"}})",
        R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":10}})",
        R"({"group":"ptz_ctrl","opt":"zoom","data":[1]})",
    };
    for (const char *r : bad) {
        EXPECT_THROW(Send_PELCOD_JSON_CMD(&d, Json::parse(r)), Json::exception) << r;
        EXPECT_TRUE(take().empty()) << r;
    }
}

TEST_F(PelcoClientTest, MoveCommandsByIdBecomeTheirFrames) {
    open_both();
    struct Case {
        const char *what;
        NdiPtzCmd cmd;
        Frames d;
        Frames p;
    };
    const Case cases[] = {
        {"pan 0.5", {1, 0.5f, 0, 0, 0, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x04, 0x1F, 0x00, 0x24}},
         {{0xA0, 0x01, 0x00, 0x04, 0x1F, 0x00, 0xAF, 0x1A}}},
        {"pan 1.7 tilt -0.5 clamped", {1, 1.7f, -0.5f, 0, 0, 0, 0, 0, 0, {}},
         {{0xFF, 0x01, 0x00, 0x14, 0x3F, 0x1F, 0x73}}, {{0xA0, 0x01, 0x00, 0x14, 0x3F, 0x1F, 0xAF, 0x35}}},
        {"pan 0.01 moves at speed 0", {1, 0.01f, 0, 0, 0, 0, 0, 0, 0, {}},
         {{0xFF, 0x01, 0x00, 0x04, 0x00, 0x00, 0x05}}, {{0xA0, 0x01, 0x00, 0x04, 0x00, 0x00, 0xAF, 0x05}}},
        {"pan tilt 0 stops", {1, 0, 0, 0, 0, 0, 0, 0, 0, {}}, {kDStop}, {kPStop}},
        {"zoom wide", {2, 0, 0, -1, 0, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}},
         {{0xA0, 0x01, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x41}}},
        {"zoom tele", {2, 0, 0, 0.3f, 0, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
         {{0xA0, 0x01, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x21}}},
        {"zoom 0 stops", {2, 0, 0, 0, 0, 0, 0, 0, 0, {}}, {kDStop}, {kPStop}},
        {"zoom out of range", {2, 0, 0, 1.5f, 0, 0, 0, 0, 0, {}}, {}, {}},
        {"set preset", {3, 0, 0, 0, 7, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x03, 0x00, 0x07, 0x0B}},
         {{0xA0, 0x01, 0x00, 0x03, 0x00, 0x07, 0xAF, 0x05}}},
        {"recall preset", {4, 0, 0, 0, 7, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x07, 0x0F}},
         {{0xA0, 0x01, 0x00, 0x07, 0x00, 0x07, 0xAF, 0x01}}},
        {"auto focus", {5, 0, 0, 0, 0, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x01, 0x2D}},
         {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x01, 0xAF, 0x2B}}},
        {"manual focus stop", {6, 0, 0, 0, 0, 0, 0, 0.5f, 0, {}},
         {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, kDStop},
         {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, kPStop}},
        {"manual focus far", {6, 0, 0, 0, 0, 0, 0, 0.2f, 0, {}},
         {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
         {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, {0xA0, 0x01, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x00}}},
        {"manual focus near", {6, 0, 0, 0, 0, 0, 0, 1.0f, 0, {}},
         {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
         {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, {0xA0, 0x01, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x03}}},
        {"manual focus at 0", {6, 0, 0, 0, 0, 0, 0, 0, 0, {}}, {{0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}},
         {{0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}}},
        {"focus speed is no Pelco command", {7, 0, 0, 0, 0, 0, 0, 0, 0.5f, {}}, {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Send_PELCOD_CMD(&d, c.cmd), 0) << c.what;
        EXPECT_EQ(take(), c.d) << c.what;
        EXPECT_EQ(Send_PELCOP_CMD(&p, c.cmd), 0) << c.what;
        EXPECT_EQ(take(), c.p) << c.what;
    }
}

ViscaItem item_of(int functionItem, int functionType, int pan = 0, int tilt = 0, int memory = 0) {
    ViscaItem it;
    it.functionItem = functionItem;
    it.functionType = functionType;
    it.panSpeed = pan;
    it.tiltSpeed = tilt;
    it.memoryNum = memory;
    return it;
}

TEST_F(PelcoClientTest, ForwardedViscaBecomesPelco) {
    open_both();
    struct Case {
        const char *what;
        ViscaItem item;
        Bytes d;  // empty: nothing sent
    };
    const Case cases[] = {
        // The fastest VISCA speeds stay the fastest Pelco ones.
        {"left at 24, 20", item_of(34, 95, 24, 20), {0xFF, 0x01, 0x00, 0x04, 0x3F, 0x3F, 0x83}},
        {"up-left at 10, 10", item_of(34, 97, 10, 10), {0xFF, 0x01, 0x00, 0x0C, 0x3F, 0x3F, 0x8B}},
        {"down-right at 1, 11", item_of(34, 100, 1, 11), {0xFF, 0x01, 0x00, 0x12, 0x06, 0x3F, 0x58}},
        {"up", item_of(34, 93, 5, 5), {0xFF, 0x01, 0x00, 0x08, 0x1F, 0x1F, 0x47}},
        {"pan-tilt stop", item_of(34, 101, 5, 5), kDStop},
        {"pan-tilt other type", item_of(34, 102), {}},
        {"zoom stop", item_of(5, 3), kDStop},
        {"zoom tele variable", item_of(5, 6), {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
        {"zoom wide", item_of(5, 5), {0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}},
        {"focus far", item_of(6, 12), {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
        {"focus near", item_of(6, 11), {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
        {"focus auto", item_of(6, 16), {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x01, 0x2D}},
        {"focus manual", item_of(6, 17), {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}},
        {"memory reset", item_of(19, 71, 0, 0, 5), {0xFF, 0x01, 0x00, 0x05, 0x00, 0x05, 0x0B}},
        {"memory set", item_of(19, 72, 0, 0, 5), {0xFF, 0x01, 0x00, 0x03, 0x00, 0x05, 0x09}},
        {"memory recall 256 is 0", item_of(19, 73, 0, 0, 256), {0xFF, 0x01, 0x00, 0x07, 0x00, 0x00, 0x08}},
        {"other group", item_of(7, 3), {}},
    };
    for (const Case &c : cases) {
        const int r = Send_VISCAIP_TO_PELCOD_CMD(&d, &c.item);
        const Frames f = take();
        if (c.d.empty()) {
            EXPECT_TRUE(f.empty()) << c.what;
            EXPECT_EQ(r, 0) << c.what;
        } else {
            EXPECT_EQ(f, Frames{c.d}) << c.what;
            EXPECT_EQ(r, 7) << c.what;
        }
    }
    const ViscaItem left = item_of(34, 95, 24, 20);
    Send_VISCAIP_TO_PELCOP_CMD(&p, &left);
    EXPECT_EQ(take(), (Frames{{0xA0, 0x01, 0x00, 0x04, 0x3F, 0x3F, 0xAF, 0x05}}));
    EXPECT_EQ(Send_VISCAIP_TO_PELCOD_CMD(&d, nullptr), -1);
}

TEST_F(PelcoClientTest, OpenCloseAndReady) {
    PelcoClient c;
    EXPECT_FALSE(pelco_client_is_ready(&c));
    EXPECT_EQ(Send_PELCOD_JSON_CMD(&c, Json::parse(kJsonCases[0].req)), -1);
    EXPECT_TRUE(take().empty());

    ASSERT_EQ(Init_PELCOD_Client(&c, 4, 9), 0);
    EXPECT_TRUE(c.is_open);
    EXPECT_EQ(c.pelco_d_address, 9);
    EXPECT_EQ(c.baud_rate, 19200);
    EXPECT_EQ(g_link.open_rate, 19200);
    EXPECT_TRUE(pelco_client_is_ready(&c));
    g_link.ready = 0;
    EXPECT_FALSE(pelco_client_is_ready(&c));
    g_link.ready = 1;

    // A failing link send is the JSON translation's result.
    g_link.send_result = -1;
    EXPECT_EQ(Send_PELCOD_JSON_CMD(&c, Json::parse(kJsonCases[0].req)), -1);
    g_link.send_result = -2;
    take();

    // Reopening as Pelco-P releases the link first and forgets the Pelco-D address.
    ASSERT_EQ(Init_PELCOP_Client(&c, 3, 2), 0);
    EXPECT_EQ(g_link.closes, 1);
    EXPECT_EQ(g_link.opens, 2);
    EXPECT_EQ(c.pelco_d_address, -1);
    EXPECT_EQ(c.pelco_p_address, 2);
    EXPECT_EQ(c.baud_rate, 9600);

    // Another client cannot take the held link.
    PelcoClient other;
    EXPECT_EQ(Init_PELCOD_Client(&other, 3, 1), -1);
    EXPECT_FALSE(other.is_open);
    EXPECT_EQ(other.pelco_d_address, -1);
    EXPECT_EQ(other.baud_rate, -1);
    EXPECT_EQ(pelco_client_close(&other), 0);
    EXPECT_EQ(g_link.closes, 1);  // it held nothing to close

    EXPECT_EQ(pelco_client_close(&c), 0);
    EXPECT_FALSE(c.is_open);
    EXPECT_EQ(c.pelco_p_address, -1);
    EXPECT_EQ(c.baud_rate, -1);
    EXPECT_EQ(g_link.closes, 2);
    EXPECT_FALSE(pelco_client_is_ready(&c));
    const NdiPtzCmd stop{1, 0, 0, 0, 0, 0, 0, 0, 0, {}};
    EXPECT_EQ(Send_PELCOP_CMD(&c, stop), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(PelcoClientTest, SendRefusesWhatTheLinkCannotCarry) {
    ASSERT_EQ(Init_PELCOD_Client(&d, 3, 1), 0);
    const Bytes big(SERIAL_LINK_MAX + 1, 0xFF);
    EXPECT_EQ(pelco_client_send(&d, 1, nullptr, 7), -1);
    EXPECT_EQ(pelco_client_send(&d, 1, big.data(), 0), -1);
    EXPECT_EQ(pelco_client_send(&d, 1, big.data(), SERIAL_LINK_MAX + 1), -1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(pelco_client_send(&d, 1, big.data(), SERIAL_LINK_MAX), SERIAL_LINK_MAX);
    EXPECT_EQ(take().at(0).size(), (size_t)SERIAL_LINK_MAX);
}

}  // namespace
