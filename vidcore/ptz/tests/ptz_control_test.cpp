// The PTZ control object with every neighbour replaced by a recorder: its
// set-up from external_setup, the routing of JSON commands with the status
// codes of the client's failures, the forward paths, and the refusals while
// the object is not initialised.
#include "ptz_fakes.h"

#include "log.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

using ptzfake::call;
using ptzfake::called;
using ptzfake::calls;
using ptzfake::clear_calls;
using ptzfake::last_request;
using ptzfake::state;

namespace {

// The tests need it only as a non-null configuration, since PTZControl_Init refuses a null one.
ProductConfig g_cfg;

// The factory external_setup.
Json factory_external() {
    // Read anew on each call, so a test may damage its copy without touching the next one. If the
    // file cannot be read, the parse throws and the test fails.
    std::ifstream in(std::string(VIDCORE_ROOTFS_TEMPLATE) + "/mnt/appsconfig/config/external_setup.json");
    return Json::parse(in);
}

// The four factors differ from each other, so a scaled speed or a recorded call shows which one
// was used. The remaining fields are 0.
PtzAttr box_attr() {
    PtzAttr a;
    memset(&a, 0, sizeof(a));
    a.product_id = 2; // a box: servers and client
    a.speed_mode = 1;
    a.pan_speed = 3;
    a.tilt_speed = 4;
    a.focus_speed = 5;
    a.zoom_speed = 6;
    return a;
}

// Every test starts with the control initialised as a box but without a client; use_client() opens
// one. Nearly all checks compare the list of recorded calls, which is why the helpers clear it
// once their own set-up is done.
class PtzControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ptzfake::install();
        // A fatal check: if it fails, gtest skips the test body instead of running it against an
        // uninitialised control.
        ASSERT_EQ(PTZControl_Init(box_attr(), &g_cfg), 0);
        clear_calls();
    }
    void TearDown() override {
        // Runs before the seams are reset, so the closing calls still go to the fakes. Some tests
        // have destroyed the control already, so a second destroy must do no harm.
        PTZControl_Destroy();
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
    }

    // Re-opens the client for a protocol with that protocol_list entry.
    int use_client(int protocol, const Json &entry) {
        Json doc = factory_external();
        doc["ptz_settings"]["protocol"] = protocol;
        // Writing past the end of a JSON array extends it with nulls, so this works for a protocol
        // the factory list has no entry for. The protocol must not be negative, as it is used as
        // an index.
        doc["ptz_settings"]["protocol_list"][protocol] = entry;
        const int r = PTZControl_Client_Modify(doc);
        // Removes the closing and opening calls, so that a test sees only what it does next.
        clear_calls();
        return r;
    }
    int use_client(int protocol) { return use_client(protocol, entry_for(protocol)); }
    // Gives each protocol the keys its client reads. Protocols 7 and 9 need none and get an empty
    // object.
    static Json entry_for(int protocol) {
        switch (protocol) {
        case 1:
        case 8:
            return {{"type", 0}, {"ip", "127.0.0.1"}, {"port", 5230}, {"addr", 1}, {"addr_fix", 0}};
        case 2:
            return {{"ip", "127.0.0.1"}, {"port", 8000}, {"username", "admin"}, {"password", "pw"}};
        case 3:
        case 6:
            return {{"baudrate_id", 2}, {"addr", 1}, {"addr_fix", 0}};
        case 4:
        case 5:
            return {{"baudrate_id", 2}, {"addr", 1}};
        default:
            return Json::object();
        }
    }
    static Json transmit(const Json &req) {
        // The status is preset to success, so an expected "00000" means that no failure was
        // written over it. The call itself returns 0 even when the client fails; the failure is
        // found only in the reply.
        Json reply = {{"status", "00000"}};
        EXPECT_EQ(PTZControl_Transmit(req, reply), 0);
        return reply;
    }
    // Carries no speeds, so the control has to fill in its own.
    static Json pan_tilt() { return {{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", Json::object()}}; }
};

// ---- routing -----------------------------------------------------------------

TEST_F(PtzControlTest, RouteAnswersTheClientsFailuresWithTheirStatus) {
    // VISCA: a send result of -1 is "not support" whatever the state; otherwise state 1 is
    // success, 2 a connection error and 0 not connected. ONVIF: the state is looked at only after
    // a transmit result of 99, so result 0 with state 2 still succeeds. The Pelco, NDI and UVC
    // rows carry failing VISCA answers to show that those are not consulted.
    struct Case {
        int protocol;
        int visca_send, visca_state;  // VISCA client answers
        int onvif_result, onvif_state; // ONVIF client answers
        const char *target;            // the call the command reached
        const char *status, *rsp;
    } cases[] = {
        {1, 0, 1, 0, 1, "Send_VISCA_JSON_CMD(0)", "00000", "succeed"},
        {1, 0, 2, 0, 1, "Send_VISCA_JSON_CMD(0)", "220005", "connect visca client error"},
        {3, 0, 0, 0, 1, "Send_VISCA_JSON_CMD(0)", "220006", "visca client not connected"},
        {8, 0, 1, 0, 1, "Send_VISCA_JSON_CMD(1)", "00000", "succeed"},
        // "not supported" wins over the connection texts.
        {8, -1, 0, 0, 1, "Send_VISCA_JSON_CMD(1)", "00012", "not support"},
        {1, -1, 2, 0, 1, "Send_VISCA_JSON_CMD(0)", "00012", "not support"},
        {3, -1, 1, 0, 1, "Send_VISCA_JSON_CMD(0)", "00012", "not support"},
        {2, 0, 1, 99, 3, "Onvif_Client_Onvif_Transmit", "220004", "onvif auth failed"},
        {2, 0, 1, 99, 2, "Onvif_Client_Onvif_Transmit", "220003", "connect onvif client error"},
        {2, 0, 1, 0, 2, "Onvif_Client_Onvif_Transmit", "00000", "succeed"},
        {4, -1, 0, 0, 1, "Send_PELCOD_JSON_CMD", "00000", "succeed"},
        {5, -1, 0, 0, 1, "Send_PELCOP_JSON_CMD", "00000", "succeed"},
        {7, -1, 0, 0, 1, "ndi_pull_ptz_ctrl(3)", "00000", "succeed"},
        {9, -1, 0, 0, 1, "MediaPlayer_uvc_ctrl", "00000", "succeed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("protocol " + std::to_string(c.protocol) + " " + c.status);
        use_client(c.protocol);
        state().visca_send_result = c.visca_send;
        state().visca_state = c.visca_state;
        state().onvif_transmit_result = c.onvif_result;
        state().onvif_status = c.onvif_state;
        // Comes back as the argument of ndi_pull_ptz_ctrl(3) in the protocol 7 row.
        state().show_mode = 3;
        const Json reply = transmit(pan_tilt());
        // Comparing the whole list also proves that no second client got the command.
        EXPECT_EQ(calls(), std::vector<std::string>{c.target});
        EXPECT_EQ(reply["status"], c.status);
        EXPECT_EQ(reply["rsp"], c.rsp);
    }
}

TEST_F(PtzControlTest, InternalViscaPortRoutesNothingButTakesCommandsByNumber) {
    use_client(6);
    const Json reply = transmit(pan_tilt());
    EXPECT_EQ(reply["rsp"], "succeed");
    EXPECT_EQ(reply["status"], "00000");
    EXPECT_TRUE(calls().empty());

    // A forward of type 2 carries an NdiPtzCmd, and its own type, here 1, is the number in the
    // recorded call. So protocol 6 has an open client; only the JSON route passes it by.
    NdiPtzCmd cmd{};
    cmd.type = 1;
    PtzForwardCmd f;
    f.type = 2;
    f.cmd = &cmd;
    PTZControl_Forward(f);
    EXPECT_EQ(calls(), std::vector<std::string>{"Send_VISCA_CMD(1)"});
}

TEST_F(PtzControlTest, SpeedsAreScaledByTheFactorsOfTheAttributeRecord) {
    // Both group and opt decide about scaling: "zoom" in the image group stays as it is. The
    // fraction goes before the multiplication: 2.9 becomes 2 and then 2 * 6 = 12, where cutting
    // afterwards would give 17. The largest row gives 12884901882, which needs 64 bits.
    struct Case {
        Json req;
        Json data; // what the client was handed
    } cases[] = {
        // Absent speeds count as 10; factors pan 3, tilt 4, focus 5, zoom 6.
        {pan_tilt(), {{"pan_speed", 30}, {"tilt_speed", 40}}},
        {{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 2}, {"tilt_speed", 7}}}},
         {{"pan_speed", 6}, {"tilt_speed", 28}}},
        {{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}}, {{"pan_speed", 30}, {"tilt_speed", 40}}},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom", 1}}}}, {{"zoom", 1}, {"zoom_speed", 60}}},
        {{{"group", "ptz_ctrl"}, {"opt", "focus"}, {"data", {{"focus_speed", 1}}}}, {{"focus_speed", 5}}},
        {{{"group", "ptz_ctrl"}, {"opt", "focus_one"}, {"data", Json::object()}}, {{"focus_speed", 50}}},
        // Other opts and the image group go as they are.
        {{{"group", "ptz_ctrl"}, {"opt", "preset_call"}, {"data", {{"id", 2}}}}, {{"id", 2}}},
        {{{"group", "image"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 2}}}}, {{"zoom_speed", 2}}},
        // A fraction is cut off; a product beyond 32 bits is kept whole.
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 2.9}}}}, {{"zoom_speed", 12}}},
        {{{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", 2147483647}}}},
         {{"zoom_speed", int64_t(2147483647) * 6}}},
    };
    // The factors are those the fixture passed to PTZControl_Init; opening a client leaves them as
    // they were.
    use_client(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.req.dump());
        clear_calls();
        transmit(c.req);
        EXPECT_EQ(last_request()["data"], c.data);
        // Scaling changes the data only; the opt has to arrive as sent.
        EXPECT_EQ(last_request()["opt"], c.req["opt"]);
    }

    // A factor of 0 stops every routed move.
    PTZControl_Set_Speed_Info(1, 0, 0, 0, 0);
    clear_calls();
    transmit({{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", 8}}}});
    // The absent tilt speed still counts as 10, so it is sent as 10 * 0 = 0 instead of being left
    // out.
    EXPECT_EQ(last_request()["data"], Json({{"pan_speed", 0}, {"tilt_speed", 0}}));
    // The Pelco clients get the scaled request too.
    use_client(4);
    // Mode is 0 here and the factors apply all the same: 10 * 2 = 20.
    PTZControl_Set_Speed_Info(0, 2, 2, 2, 2);
    transmit(pan_tilt());
    EXPECT_EQ(last_request()["data"], Json({{"pan_speed", 20}, {"tilt_speed", 20}}));
}

TEST_F(PtzControlTest, NothingIsRoutedOrForwardedWithoutAClient) {
    // Initialised, but no client was set up yet.
    const Json reply = transmit({{"group", 5}}); // not even looked at
    // With a client open, a numeric group raises a type error, as a later test shows. Here the
    // missing client ends the routing first and the reply still reads as a success.
    EXPECT_EQ(reply, Json({{"status", "00000"}, {"rsp", "succeed"}}));
    NdiPtzCmd cmd{};
    PtzForwardCmd f;
    f.type = 2;
    f.cmd = &cmd;
    PTZControl_Forward(f);
    EXPECT_TRUE(calls().empty());

    // A client that was closed again forwards nothing either.
    use_client(3);
    PTZControl_Destroy();
    // Calls the executing step directly, past the entry point the other tests use, so the step
    // itself has to notice the closed client. The list below holds nothing but the calls of
    // PTZControl_Destroy; a forwarded command would be appended to it.
    PTZControl_Forward_Exec(f);
    EXPECT_EQ(calls(), (std::vector<std::string>{"Serial_CloseThr", "ViscaServer_Stop", "Close_VISCA_Client",
                                                 "pelco_client_close"}));
}

TEST_F(PtzControlTest, RequestWithoutTextGroupOrOptRaisesTheTypeError) {
    use_client(1);
    // The three requests have no group at all, a group that is a number, and an opt that is an
    // array.
    for (const Json &req : {Json{{"opt", "zoom"}}, Json{{"group", 1}, {"opt", "zoom"}},
                            Json{{"group", "ptz_ctrl"}, {"opt", Json::array()}}}) {
        SCOPED_TRACE(req.dump());
        Json reply = Json::object();
        try {
            PTZControl_Transmit(req, reply);
            // Reached only if nothing was thrown. An exception of another type passes the catch
            // and fails the test through gtest.
            ADD_FAILURE() << "no error";
        } catch (const Json::type_error &e) {
            // 302 is the JSON library's id for a value of the wrong type. The message ends with
            // the type it found, which differs between the rows, so only the part before it is
            // compared.
            EXPECT_EQ(e.id, 302);
            EXPECT_NE(std::string(e.what()).find("type must be string, but is "), std::string::npos);
        }
    }
    // A data member that is not an object cannot take the scaled speeds.
    Json reply = Json::object();
    EXPECT_THROW(PTZControl_Transmit({{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", "fast"}}, reply),
                 Json::type_error);
    // Covers all the requests above: each error is raised before the client is called, so no
    // half-prepared command goes out.
    EXPECT_FALSE(called("Send_VISCA_JSON_CMD"));
}

// ---- forwarding ---------------------------------------------------------------

TEST_F(PtzControlTest, ForwardedCommandsReachTheClientByTypeAndProtocol) {
    // The three records carry different numbers (6, 4 and 5), so the recorded argument tells which
    // record was sent.
    ViscaItem item;
    item.packetLen = 6;
    NdiPtzCmd cmd{};
    cmd.type = 4;
    PtzRawPacket raw{};
    raw.length = 5;
    // The type picks the record (1 item, 2 cmd, 3 raw) and the protocol picks the client. An empty
    // list means that the pair is dropped silently, as is the unknown type 4.
    struct Case {
        int type, protocol;
        std::vector<std::string> expect;
    } cases[] = {
        {1, 3, {"Send_Raw_CMD(6)"}},
        {1, 1, {}}, // raw VISCA to a VISCA-over-IP camera is dropped
        {1, 8, {}},
        {1, 4, {"Send_VISCAIP_TO_PELCOD_CMD"}},
        {1, 5, {"Send_VISCAIP_TO_PELCOP_CMD"}},
        {1, 9, {"MediaPlayer_uvc_viscaip_ctrl"}},
        {1, 6, {}},
        {2, 1, {"Send_VISCA_CMD(4)"}},
        {2, 3, {"Send_VISCA_CMD(4)"}},
        {2, 6, {"Send_VISCA_CMD(4)"}},
        {2, 4, {"Send_PELCOD_CMD(4)"}},
        {2, 5, {"Send_PELCOP_CMD(4)"}},
        {2, 9, {"MediaPlayer_uvc_ptz_ctrl(4)"}},
        {2, 8, {}},
        {2, 2, {}},
        {2, 7, {}},
        {3, 1, {"Send_Raw_CMD_Reply(5,0)"}}, // ... but raw with reply reaches it
        {3, 8, {"Send_Raw_CMD_Reply(5,1)"}},
        {3, 3, {"Send_Raw_CMD_Reply(5,0)"}},
        {3, 6, {}},
        {3, 4, {}},
        {4, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " protocol " + std::to_string(c.protocol));
        use_client(c.protocol);
        PtzForwardCmd f;
        f.type = c.type;
        // All three records are attached every time, so the type alone can decide which one is
        // used.
        f.item = &item;
        f.cmd = &cmd;
        f.raw = &raw;
        PTZControl_Forward(f);
        EXPECT_EQ(calls(), c.expect);
        // Without the record of its type a command does nothing.
        clear_calls();
        // The record pointers are left at their defaults, so each type has to check its own before
        // using it.
        PtzForwardCmd empty;
        empty.type = c.type;
        PTZControl_Forward(empty);
        EXPECT_TRUE(calls().empty());
    }
    // Lengths the records cannot hold are not sent.
    use_client(3);
    item.packetLen = VISCA_ITEM_PACKET_MAX + 1;
    raw.length = sizeof(raw.data) + 1;
    PtzForwardCmd f;
    f.item = &item;
    f.raw = &raw;
    f.type = 1;
    PTZControl_Forward(f);
    f.type = 3;
    PTZControl_Forward(f);
    EXPECT_TRUE(calls().empty());
}

// ---- set-up -------------------------------------------------------------------

TEST_F(PtzControlTest, ServerStartRecordFromTheSettings) {
    // A model from 0 to 3 is kept, while 4 and -1 start mode 0. For the VISCA server, addresses 1
    // and 7 pass and 0, 8 and 9 become 1. The serial thread and the stored settings keep the
    // address as written, so model 2 with address 9 gives server address 1 but serial address 9.
    struct Case {
        int model, addr;
        int mode_started, server_addr;
    } cases[] = {
        {0, 1, 0, 1}, {3, 7, 3, 7}, {4, 0, 0, 1}, {-1, 8, 0, 1}, {2, 9, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " addr " + std::to_string(c.addr));
        Json doc = factory_external();
        doc["serial"]["model"] = c.model;
        doc["visca"]["addr"] = c.addr;
        doc["serial"]["baudrate"]["selected_id"] = 4;
        log_buffer_clear();
        // Saving is on only around the call, so that the snapshot read further down holds the
        // lines of this start.
        log_set_save(1);
        ASSERT_EQ(PTZControl_Server_Reinit(doc), 0);
        log_set_save(0);
        // The baud rate is looked up before the first stop call. Settings are read while the old
        // servers still run, which lets broken ones fail without stopping anything.
        const std::vector<std::string> expect = {
            "baudrate_from_id(4)",
            "Serial_CloseThr",
            "ViscaServer_Stop",
            "ViscaServer_Set_Tcp_Port(5230)",
            "ViscaServer_Set_Udp_Port(5231)",
            call("ViscaServer_Set_Addr", c.server_addr),
            "ViscaServer_Start(1)",
            "pelco_receiver_init(1,0,0)", // no message callback was set in this test
            call("Serial_StartThr", 1, c.mode_started, c.addr, 0, 1, 38400, 2),
        };
        EXPECT_EQ(calls(), expect);
        // The address as set is stored and logged.
        PtzServerSettings s;
        PTZControl_Get_Server_Settings(&s);
        EXPECT_EQ(s.serial.visca_addr, c.addr);
        EXPECT_EQ(s.serial.mode, c.mode_started);
        EXPECT_NE(log_buffer_snapshot().find("visca_addr=" + std::to_string(c.addr)), std::string::npos);
        // The next row compares the whole list again.
        clear_calls();
    }
}

TEST_F(PtzControlTest, ClientOpensByProtocol) {
    // For VISCA over IP the speeds are set before the client is opened, for serial VISCA after it.
    // The speed call carries mode, pan, tilt and focus from box_attr(), but not the zoom factor 6.
    // The serial client's first argument tells protocol 3 (2) from the internal port of protocol 6
    // (3).
    struct Case {
        int protocol;
        Json entry;
        std::vector<std::string> expect;
    } cases[] = {
        {1,
         {{"type", 0}, {"ip", "127.0.0.2"}, {"port", 5678}, {"addr", 2}, {"addr_fix", 1}},
         {"Set_VISCA_Client_Speed(1,3,4,5,2)", "Init_VISCA_Client_IP(0,127.0.0.2,5678,2)"}},
        {1,
         {{"type", 1}, {"ip", "127.0.0.2"}, {"port", 5678}, {"addr", 2}, {"addr_fix", 1}},
         {"Set_VISCA_Client_Speed(1,3,4,5,2)", "Init_VISCA_Client_IP(1,127.0.0.2,5678,2)"}},
        // Connection type 2 opens nothing; the client still counts as ready.
        {1, {{"type", 2}, {"ip", "127.0.0.2"}, {"port", 1}, {"addr", 2}, {"addr_fix", 1}},
         {"Set_VISCA_Client_Speed(1,3,4,5,2)"}},
        {3, {{"baudrate_id", 3}, {"addr", 4}, {"addr_fix", 0}},
         {"Init_VISCA_Client_Serial(2,3,4)", "Set_VISCA_Client_Speed(1,3,4,5,2)"}},
        {6, {{"baudrate_id", 1}, {"addr", 5}, {"addr_fix", 0}},
         {"Init_VISCA_Client_Serial(3,1,5)", "Set_VISCA_Client_Speed(1,3,4,5,2)"}},
        {4, {{"baudrate_id", 1}, {"addr", 9}}, {"Init_PELCOD_Client(1,9)"}},
        {5, {{"baudrate_id", 0}, {"addr", 3}}, {"Init_PELCOP_Client(0,3)"}},
        // Sony VISCA over IP always on its own port.
        {8, {{"ip", "127.0.0.3"}, {"port", 80}, {"addr", 1}},
         {"Set_VISCA_Client_Speed(1,3,4,5,2)", "Init_VISCA_Client_IP(4,127.0.0.3,52381,1)"}},
        {7, Json::object(), {}},
        {9, Json::object(), {}},
        {0, Json::object(), {}},
        {-1, Json::object(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("protocol " + std::to_string(c.protocol));
        Json doc = factory_external();
        doc["ptz_settings"]["protocol"] = c.protocol;
        // A negative protocol would turn into a huge array index, so that row only stores the
        // protocol and leaves the list alone.
        if (c.protocol >= 0)
            doc["ptz_settings"]["protocol_list"][c.protocol] = c.entry;
        // Both ways in must open the same client; they differ in the closing calls.
        for (bool startup : {true, false}) {
            clear_calls();
            if (startup)
                PTZControl_Client_Init(doc);
            else
                EXPECT_EQ(PTZControl_Client_Modify(doc), 0);
            std::vector<std::string> expect = c.expect;
            // Both closing calls come even though no client is open at that point. The ONVIF
            // client is absent from them because none was ever made in this test.
            if (!startup) // the client is closed before it opens again
                expect.insert(expect.begin(), {"Close_VISCA_Client", "pelco_client_close"});
            EXPECT_EQ(calls(), expect) << (startup ? "start-up" : "modify");
            PtzClientSettings s;
            PTZControl_Get_Client_Settings(&s);
            EXPECT_EQ(s.protocol, c.protocol);
            if (c.protocol == 8) {
                EXPECT_EQ(s.port, kSonyViscaPort);
            }
            // Ready: a command is routed (to nothing for the targets without a client).
            state().visca_state = 1;
            clear_calls();
            transmit(pan_tilt());
            // Protocol 6 is missing on purpose: its client is open, but JSON commands are not
            // routed to it.
            EXPECT_EQ(called("Send_VISCA_JSON_CMD"), c.protocol == 1 || c.protocol == 3 || c.protocol == 8);
            // Takes the control back to having no client, so neither the second pass nor the next
            // row inherits one. The calls this makes are cleared at the top of the loop.
            PTZControl_Destroy();
            ASSERT_EQ(PTZControl_Init(box_attr(), &g_cfg), 0);
        }
    }
}

TEST_F(PtzControlTest, OnvifClientConnectsWithTheSettingsAtStartAndOnModify) {
    const Json entry = {{"ip", "127.0.0.9"}, {"port", 8080}, {"username", "operator"}, {"password", "s3cr3t-pw"}};
    Json doc = factory_external();
    doc["ptz_settings"]["protocol"] = 2;
    doc["ptz_settings"]["protocol_list"][2] = entry;

    // Printed output is captured along with the saved log, because the password must show up in
    // neither. The capture lasts until GetCapturedStdout() below.
    testing::internal::CaptureStdout();
    log_buffer_clear();
    log_set_save(1);
    PTZControl_Client_Init(doc);
    // The fake's list names the two steps without arguments, so the values handed over are checked
    // through the block it kept.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Onvif_Client_New", "Onvif_Client_SetOnvifSourceInfo"}));
    OnvifSourceInfo seen = state().onvif;
    EXPECT_STREQ(seen.ip_addr, "127.0.0.9");
    EXPECT_EQ(seen.port, 8080);
    EXPECT_STREQ(seen.username, "operator");
    EXPECT_STREQ(seen.password, "s3cr3t-pw");
    EXPECT_EQ(seen.auth_mode, 0); // not the port

    // A failed connection is reported and the client still counts as ready.
    state().onvif_connect_result = 1;
    clear_calls();
    // A refused connection is returned as -2, so a caller can tell it from -1, the answer of an
    // uninitialised control.
    EXPECT_EQ(PTZControl_Client_Modify(doc), -2);
    // The old ONVIF client is deleted before the new one is made, so two never exist side by side.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Close_VISCA_Client", "pelco_client_close", "Onvif_Client_Delete",
                                                 "Onvif_Client_New", "Onvif_Client_SetOnvifSourceInfo"}));
    state().onvif_status = 2;
    EXPECT_EQ(PTZControl_Onvif_Status(), 2);
    state().onvif_transmit_result = 99;
    // The failed client was still asked: result 99 with state 2 gives the connection error.
    // Without a ready client the reply would have been "00000".
    EXPECT_EQ(transmit(pan_tilt())["status"], "220003");
    log_set_save(0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string log = log_buffer_snapshot();
    // These two lines prove that the log was being written; otherwise the search for the password
    // would pass on an empty buffer.
    EXPECT_NE(log.find("onvif ip=127.0.0.9"), std::string::npos);
    EXPECT_NE(log.find("Onvif Client SetOnvifSourceInfo connect failed"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t-pw"), std::string::npos);
    EXPECT_EQ(out.find("s3cr3t-pw"), std::string::npos);

    // Names are cut to what the block holds.
    Json longer = doc;
    // 80 characters shrink to 49 and 40 shrink to 31, each followed by the terminator that strlen
    // relies on. The fake still refuses the connection, which does not matter here because the
    // settings are handed over first.
    longer["ptz_settings"]["protocol_list"][2]["username"] = std::string(80, 'u');
    longer["ptz_settings"]["protocol_list"][2]["ip"] = std::string(40, '1');
    PTZControl_Client_Modify(longer);
    EXPECT_EQ(strlen(state().onvif.username), 49u);
    EXPECT_EQ(strlen(state().onvif.ip_addr), 31u);

    // The port /ptzctrl stores wins over the older "port".
    Json stored = doc;
    // Both keys are present, 8080 under the old name and 8899 under the new one, so the result
    // shows which is preferred.
    stored["ptz_settings"]["protocol_list"][2]["onvif_port"] = 8899;
    PTZControl_Client_Modify(stored);
    EXPECT_EQ(state().onvif.port, 8899);
}

TEST_F(PtzControlTest, BrokenSettingsRaiseTheTypeErrorAndChangeNothing) {
    // Puts a known client in place; its protocol 3 and address 6 must still be there after all the
    // errors below.
    use_client(3, {{"baudrate_id", 2}, {"addr", 6}, {"addr_fix", 0}});
    // Checks the error id and a part of the message, since callers may see either. Reaching
    // ADD_FAILURE means that the broken settings were accepted.
    auto expect_error = [](const std::function<void()> &fn, int id, const std::string &text) {
        try {
            fn();
            ADD_FAILURE() << "no error";
        } catch (const Json::type_error &e) {
            EXPECT_EQ(e.id, id);
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    // A protocol past the end of protocol_list reads a null entry.
    for (int protocol : {1, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(protocol);
        Json doc = factory_external();
        // The list has only entry 0, so every protocol tried here points past its end.
        doc["ptz_settings"]["protocol_list"] = Json::array({Json::object()});
        doc["ptz_settings"]["protocol"] = protocol;
        // Start-up reads "ip" first for both VISCA-over-IP protocols, the
        // modification only for Sony's.
        const bool ip_first_at_start = protocol == 1 || protocol == 8;
        // The type named in the message gives away which key was read first, so a changed reading
        // order breaks this test even though an error is still raised.
        const bool ip_first_on_modify = protocol == 8;
        expect_error([&] { PTZControl_Client_Init(doc); }, 302,
                     ip_first_at_start ? "type must be string, but is null" : "type must be number, but is null");
        expect_error([&] { PTZControl_Client_Modify(doc); }, 302,
                     ip_first_on_modify ? "type must be string, but is null" : "type must be number, but is null");
    }
    // One protocol is a string and the other is absent. The expected text stops before the type
    // name, which is "string" in one case and "null" in the other.
    for (const Json &bad : {Json{{"protocol", "1"}, {"protocol_list", Json::array()}},
                            Json{{"protocol_list", Json::array()}}}) {
        Json doc = factory_external();
        doc["ptz_settings"] = bad;
        expect_error([&] { PTZControl_Client_Modify(doc); }, 302, "type must be number, but is ");
    }
    {
        Json doc = factory_external();
        // A number cannot be indexed at all, which is error 305. The null list below behaves like
        // a list without that entry and ends in 302 instead.
        doc["ptz_settings"]["protocol_list"] = 7;
        expect_error([&] { PTZControl_Client_Modify(doc); }, 305,
                     "cannot use operator[] with a numeric argument with number");
        doc["ptz_settings"]["protocol_list"] = Json();
        doc["ptz_settings"]["protocol"] = 1;
        expect_error([&] { PTZControl_Client_Modify(doc); }, 302, "type must be number, but is null");
    }
    {
        Json doc = factory_external();
        doc["ptz_settings"]["protocol"] = 1;
        // The rest of entry 1 stays intact, so the error has to come from the address.
        doc["ptz_settings"]["protocol_list"][1]["ip"] = 127;
        expect_error([&] { PTZControl_Client_Modify(doc); }, 302, "type must be string, but is number");
    }
    // Each key is tried as a string through the re-initialisation and as a missing key through the
    // start, so both ways in are covered.
    for (const char *key : {"tcp_port", "udp_port", "addr"}) {
        Json doc = factory_external();
        doc["visca"][key] = "5230";
        expect_error([&] { PTZControl_Server_Reinit(doc); }, 302, "type must be number, but is string");
        doc["visca"].erase(key);
        expect_error([&] { PTZControl_Server_Init(doc); }, 302, "type must be number, but is null");
    }
    {
        Json doc = factory_external();
        // selected_id is looked up by name, which an array does not allow.
        doc["serial"]["baudrate"] = Json::array();
        expect_error([&] { PTZControl_Server_Reinit(doc); }, 305, "with array");
    }
    // Nothing was stopped, opened or stored.
    EXPECT_FALSE(called("Close_VISCA_Client"));
    EXPECT_FALSE(called("ViscaServer_Stop"));
    // The common beginning covers the VISCA and both Pelco clients with one check.
    EXPECT_FALSE(called("Init_"));
    // The stored settings are still those of the client opened at the top, so new settings are
    // taken over only once they have been read completely.
    PtzClientSettings s;
    PTZControl_Get_Client_Settings(&s);
    EXPECT_EQ(s.protocol, 3);
    EXPECT_EQ(s.addr, 6);

    // Protocols that read no key get through with a null entry.
    for (int protocol : {2, 7, 9}) {
        SCOPED_TRACE(protocol);
        Json doc = factory_external();
        // Even an empty list is enough here, and the protocol is stored as the settings name it.
        doc["ptz_settings"]["protocol_list"] = Json::array();
        doc["ptz_settings"]["protocol"] = protocol;
        EXPECT_NO_THROW(PTZControl_Client_Init(doc));
        EXPECT_NO_THROW(PTZControl_Client_Modify(doc));
        PTZControl_Get_Client_Settings(&s);
        EXPECT_EQ(s.protocol, protocol);
    }
}

TEST_F(PtzControlTest, SettersReachTheirPartsAndStoreTheAddresses) {
    // Types 2 and 3 reach the Pelco receiver under the numbers 2 and 1, so the type must not be
    // passed on as it is. Type 9 belongs to no server and only goes to Set_Addr. The result is the
    // address for type 1 and 0 for the others.
    struct Case {
        int type, addr;
        std::vector<std::string> expect;
    } cases[] = {
        {1, 5, {"ViscaServer_Set_Addr(5)", "Set_Addr(1,5)"}},
        {2, 17, {"pelco_receiver_set_address(2,17)", "Set_Addr(2,17)"}},
        {3, 200, {"pelco_receiver_set_address(1,200)", "Set_Addr(3,200)"}},
        {9, 1, {"Set_Addr(9,1)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        clear_calls();
        EXPECT_EQ(PTZControl_Set_Server_Addr(c.type, c.addr), c.type == 1 ? c.addr : 0);
        EXPECT_EQ(calls(), c.expect);
    }
    // Read after the row with type 9, so this also shows that an unknown type overwrites none of
    // the three addresses.
    PtzServerSettings s;
    PTZControl_Get_Server_Settings(&s);
    EXPECT_EQ(s.serial.visca_addr, 5);
    EXPECT_EQ(s.serial.pelco_p_addr, 17);
    EXPECT_EQ(s.serial.pelco_d_addr, 200);

    clear_calls();
    EXPECT_EQ(PTZControl_Set_Serial_Mode(2), 0);
    EXPECT_EQ(PTZControl_Set_Serial_Baudrate(3), 0);
    // The mode is passed on as given, but the baud rate arrives as an id and is turned into a rate
    // first: 3 becomes 19200.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Set_Mode(2)", "baudrate_from_id(3)", "Set_Serial_Baudrate(19200)"}));

    // Speeds: all five in the record, four of them in a VISCA client.
    for (int protocol : {1, 3, 6, 8, 4, 2}) {
        use_client(protocol);
        PTZControl_Set_Speed_Info(1, 2, 3, 4, 7);
        const bool visca = protocol != 4 && protocol != 2;
        // The zoom factor 7 does not appear in the call; it is kept in the record only.
        // use_client() has cleared the list, so the call can only come from the line above.
        EXPECT_EQ(called("Set_VISCA_Client_Speed(1,2,3,4,2)"), visca) << protocol;
        const PtzSpeedInfo sp = PTZControl_Get_Speed_Info();
        EXPECT_EQ(std::vector<int>({sp.mode, sp.pan, sp.tilt, sp.focus, sp.zoom}), std::vector<int>({1, 2, 3, 4, 7}));
        EXPECT_EQ(PTZControl_Visca_Status(), (protocol == 1 || protocol == 3 || protocol == 8) ? 1 : 0);
    }
    PtzAttr a;
    PTZControl_Get_Attr(&a);
    // The attribute record follows later speed changes; it is not frozen at the values of
    // PTZControl_Init.
    EXPECT_EQ(a.zoom_speed, 7);
    PTZControl_Get_Attr(nullptr); // copies nothing

    // The serial send, as the storage events use it.
    clear_calls();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Only this send reaches the writer. A length of 0 is accepted and writes nothing, while a
    // null buffer is an error.
    EXPECT_EQ(PTZControl_Serial_Send(bytes, 4), 0);
    EXPECT_EQ(PTZControl_Serial_Send(bytes, 0), 0);
    EXPECT_EQ(PTZControl_Serial_Send(nullptr, 4), -1);
    EXPECT_EQ(calls(), std::vector<std::string>{"serial_queue_and_write(0,4)"});

    state().devices[0x7f000001] = SonyViscaDevice{};
    EXPECT_EQ(PTZControl_Search_Sony_Devices(2).size(), 1u);
}

// A plain TEST, because the fixture would initialise the control. It therefore has to install and
// reset the fakes by itself.
TEST(PtzControlNotInitialised, EveryOperationRefuses) {
    ptzfake::install();
    // Makes the start independent of whatever ran before in the same process.
    PTZControl_Destroy();
    EXPECT_EQ(PTZControl_Init(box_attr(), nullptr), -1); // no configuration: stays uninitialised
    clear_calls();
    const Json doc = factory_external();
    Json reply = Json::object();
    // The reply is filled in with "succeed" although nothing was done, so only the return value
    // shows the refusal.
    EXPECT_EQ(PTZControl_Transmit({{"group", "ptz_ctrl"}, {"opt", "zoom"}}, reply), -1);
    EXPECT_EQ(reply["rsp"], "succeed");
    EXPECT_EQ(PTZControl_Route({{"group", "ptz_ctrl"}}, reply), -1);
    EXPECT_EQ(PTZControl_Server_Reinit(doc), -1);
    EXPECT_EQ(PTZControl_Client_Modify(doc), -1);
    // These two return nothing, so whether they kept still is seen from the recorded calls at the
    // end.
    PTZControl_Client_Init(doc);
    PTZControl_Server_Init(doc);
    EXPECT_EQ(PTZControl_Set_Serial_Mode(1), -1);
    EXPECT_EQ(PTZControl_Set_Server_Addr(1, 2), -1);
    EXPECT_EQ(PTZControl_Set_Serial_Baudrate(1), -1);
    PTZControl_Set_Speed_Info(1, 1, 1, 1, 1);
    // Still 0 after the attempt to set 1, so the setter stored nothing.
    EXPECT_EQ(PTZControl_Get_Speed_Info().pan, 0);
    EXPECT_TRUE(PTZControl_Search_Sony_Devices(1).empty());
    EXPECT_EQ(PTZControl_Onvif_Status(), 0);
    // -1 differs from the 0 that an initialised control gives when no VISCA client is in use. The
    // ONVIF state has no such value and is plainly 0.
    EXPECT_EQ(PTZControl_Visca_Status(), -1);
    const uint8_t b[1] = {0};
    EXPECT_EQ(PTZControl_Serial_Send(b, 1), -1);
    NdiPtzCmd cmd{};
    PtzForwardCmd f;
    f.type = 2;
    f.cmd = &cmd;
    PTZControl_Forward(f);
    // Reading the settings is all that happened.
    for (const std::string &c : calls())
        EXPECT_TRUE(c == "serial_mode_gpio_init" || c.rfind("baudrate_from_id", 0) == 0) << c;
    ptz_control_seams_reset();
    ptz_control_hooks_reset();
}

// Forwarded commands from the VISCA server, NDI and keyboard threads, routed
// commands from API workers, and a client re-configured under them: the
// forwards never overlap, and no command reaches a client that was closed.
TEST_F(PtzControlTest, CommandsFromManyThreadsWhileTheClientChanges) {
    constexpr int kRounds = 200;
    // Starting with an ONVIF client means that the very first round, which switches to protocol 1,
    // already deletes one while the senders use it.
    use_client(2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    // Each thread has its own command and reply, so the control and the fakes are all they share
    // besides the stop flag.
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            NdiPtzCmd cmd{};
            cmd.type = 1;
            PtzForwardCmd f;
            f.type = 2;
            f.cmd = &cmd;
            while (!stop.load()) {
                PTZControl_Forward(f);
                Json reply = Json::object();
                // The result is ignored, because which client answers depends on the moment. The
                // checks that count are made after the threads have ended.
                PTZControl_Transmit(pan_tilt(), reply);
                PTZControl_Onvif_Status();
                PTZControl_Visca_Status();
                PtzAttr a;
                PTZControl_Get_Attr(&a);
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        // Each protocol puts one rule to the test: type 2 forwards reach a client only in the even
        // rounds, with protocol 1, and routed commands reach the ONVIF client only in the odd
        // ones. Every even round also deletes the ONVIF client of the round before.
        const int protocol = (i % 2) ? 2 : 1;
        Json doc = factory_external();
        doc["ptz_settings"]["protocol"] = protocol;
        doc["ptz_settings"]["protocol_list"][protocol] = entry_for(protocol);
        PTZControl_Client_Modify(doc);
        // Speeds and server address change along with the client, so the record is written while
        // the senders read it. The address runs from 1 to 7, which the VISCA server accepts
        // unchanged.
        PTZControl_Set_Speed_Info(1, i % 10, 2, 3, 4);
        PTZControl_Set_Server_Addr(1, 1 + i % 7);
    }
    // The threads must be joined before the counters are read and before TearDown destroys the
    // control. Destroying a std::thread that was not joined would also end the program.
    stop = true;
    for (std::thread &t : senders)
        t.join();
    // The fakes keep these counts while the threads run, so a single overlap or a single use after
    // deletion in any round is enough to fail.
    EXPECT_EQ(state().forwards_overlapped.load(), 0);
    EXPECT_EQ(state().onvif_used_after_delete.load(), 0);
}

} // namespace
