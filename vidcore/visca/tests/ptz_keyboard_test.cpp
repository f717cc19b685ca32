// The joystick keyboard's four camera slots on product 13, assigned
// in-process as the camera controller assigns them: fake VISCA cameras on
// loopback, Pelco-D cameras on the RS232 port (a pseudo-terminal under the
// test's root), and stand-ins for the ONVIF client and the NDI receiver
// (the one gated, so a command can be held in flight).
#include "visca.h"

#include "board_fixture.h"
#include "keyboard_kit.h"

#include "board.h"
#include "global_params.h"
#include "netns.h"
#include "product_config.h"
#include "pty_line.h"
#include "visca_peer.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using e2e::Bytes;
using e2e::FakeCamera;
using e2e::ViscaWay;
using e2e::visca_bytes;

// ---- stand-ins for the ONVIF client and the NDI receiver ------------------------

struct Stand {
    std::mutex mu;
    // Serves two waits: wait_entered() for a command to arrive and fake_ndi() for the gate to
    // open. Both sleep on the same variable, hence notify_all at each signal.
    std::condition_variable cv;
    bool gate_open = true;
    // Commands that have reached fake_ndi per slot, counted on entry, so one held at the gate is
    // already included.
    int entered[kKbSlots] = {};
    std::vector<std::pair<int, Json>> ndi; // slot, command
    // What the connect hook returns. With 0 the slot opens; with 1 the assignment of an ONVIF slot
    // is expected to give -2.
    int onvif_connect = 0;
    int onvif_result = 0;
    // Connection state the client reports; the slot's device and ONVIF status are expected to show
    // the same number.
    int onvif_status = 1;
    int onvif_calls = 0;
};
// The hooks get no context argument of the test's, so they share one process-wide state. It
// outlives each test, which is why SetUp resets it field by field.
Stand &stand() {
    static Stand s;
    return s;
}
int dummy_onvif;

// Records the command, then blocks its caller while the gate is closed. The wait releases the
// mutex, so the test can still read the counters and open the gate while a command is held here.
int fake_ndi(Json req, int slot, Json *) {
    Stand &s = stand();
    std::unique_lock<std::mutex> lk(s.mu);
    // Keeps the counter write inside the array; a call with another slot number is still recorded
    // in the list.
    if (slot >= 0 && slot < kKbSlots)
        s.entered[slot]++;
    s.ndi.push_back({slot, req});
    // Signalled before going to sleep, so that wait_entered() sees a held command at once and not
    // only when its time runs out.
    s.cv.notify_all();
    s.cv.wait(lk, [&] { return s.gate_open; });
    return 0;
}

void install_stand_ins() {
    PtzControlHooks &h = ptz_control_hooks();
    h.ndi_pull_ptz_ctrl = fake_ndi;
    h.Onvif_Client_New = [] { return reinterpret_cast<Onvif_Client *>(&dummy_onvif); };
    // The handle is the address of a static object, so there is nothing to free.
    h.Onvif_Client_Delete = [](Onvif_Client *) {};
    h.Onvif_Client_SetOnvifSourceInfo = [](Onvif_Client *, OnvifSourceInfo *) {
        std::lock_guard<std::mutex> lk(stand().mu);
        return stand().onvif_connect;
    };
    h.Onvif_Client_GetConnectStatus = [](Onvif_Client *) {
        std::lock_guard<std::mutex> lk(stand().mu);
        return stand().onvif_status;
    };
    h.Onvif_Client_Onvif_Transmit = [](Onvif_Client *, const Json &, Json &) {
        std::lock_guard<std::mutex> lk(stand().mu);
        stand().onvif_calls++;
        return stand().onvif_result;
    };
}

// ---- settings the camera controller would assign ---------------------------------

PtzClientSettings visca_net(int protocol, int type, const std::string &host, int port) {
    PtzClientSettings s{};
    s.protocol = protocol;
    // The settings were zeroed above and the copy stops one byte short of the array, so the
    // address stays terminated even if the host is too long.
    std::strncpy(s.ip, host.c_str(), sizeof s.ip - 1);
    s.port = port;
    // The tests pair 0 with the TCP camera and 1 with the UDP one; 2 is expected to be refused.
    s.type = type;
    // Camera address 1 gives the leading 0x81 in the VISCA messages the tests expect.
    s.addr = 1;
    return s;
}
PtzClientSettings pelco_d(int address) {
    PtzClientSettings s{};
    s.protocol = P_PELOCO_D;
    s.pelco_d_baudrate_id = 2;
    s.pelco_d_addr = address;
    return s;
}
PtzClientSettings only(int protocol) {
    PtzClientSettings s{};
    s.protocol = protocol;
    s.addr = 1;
    return s;
}

Json cmd(const char *opt, Json data) { return {{"group", "ptz_ctrl"}, {"opt", opt}, {"data", std::move(data)}}; }

// The reply of one command, with its result under "_result".
Json tx(const Json &command) {
    Json reply = Json::object();
    // The result is kept beside the fields the call filled in, so a test can check the code,
    // status and text from one object.
    reply["_result"] = PTZ_KB_Control_Transmit(command, reply);
    return reply;
}

// Pelco-D "go to preset" for the address.
Bytes pelco_recall(int address, int preset) {
    Bytes b = {0xFF, uint8_t(address), 0x00, 0x07, 0x00, uint8_t(preset)};
    // The checksum is the sum of the bytes after the 0xFF sync byte, modulo 256. For address 1 and
    // preset 5 it is 1 + 0 + 7 + 0 + 5 = 13, so the frame is FF 01 00 07 00 05 0D.
    b.push_back(uint8_t(b[1] + b[2] + b[3] + b[4] + b[5]));
    return b;
}

uint64_t revision(int slot) { return ptz_keyboard_object().revision(slot); }

class KeyboardTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        put_product(kKeyboardProductId, &cfg_);
        {
            Stand &s = stand();
            std::lock_guard<std::mutex> lk(s.mu);
            s.gate_open = true;
            std::fill(std::begin(s.entered), std::end(s.entered), 0);
            s.ndi.clear();
            s.onvif_connect = 0;
            s.onvif_result = 0;
            s.onvif_status = 1;
            s.onvif_calls = 0;
        }
        // The VISCA client and searcher of this subsystem, as the wiring
        // hands them to the PTZ table.
        ptz_control_hooks_install_visca(visca_ptz_peers());
        install_stand_ins();
        // The four factors differ, so a speed multiplied by the wrong one gives a product the
        // speed test does not expect.
        PtzAttr attr{};
        attr.product_id = kKeyboardProductId;
        attr.pan_speed = 3;
        attr.tilt_speed = 2;
        attr.focus_speed = 5;
        attr.zoom_speed = 4;
        ASSERT_EQ(PTZ_KB_Control_Init(attr, &cfg_), 0);
        // The current slot outlives a destroy, as the object does.
        PTZ_KB_Set_Current_Dev(0);
    }
    void TearDown() override {
        // A command still held at the gate is let go before the control is destroyed, so no thread
        // is left asleep in fake_ndi.
        open_gate();
        PTZ_KB_Control_Destroy();
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
        // The keyboard's end of the serial port is closed before the pseudo-terminal behind it
        // goes away.
        camera_serial_link_close();
        cams_.clear();
        line_.reset();
        BoardTest::TearDown();
    }
    FakeCamera &camera(ViscaWay way, const std::string &host = "127.0.0.1", int port = 0) {
        // Held by pointer, so the returned reference stays valid when a later camera makes the
        // vector grow. The default port 0 leaves the choice to the system; tests read the result
        // from port().
        cams_.push_back(std::make_unique<FakeCamera>(way, host, port));
        EXPECT_TRUE(cams_.back()->ok());
        return *cams_.back();
    }
    // The Pelco cameras' end of the keyboard's RS232 port.
    e2e::PtyLine &rs232() {
        // Created on first use. Tests call this before they assign a Pelco-D slot, so the port is
        // there when the slot opens it.
        if (!line_) {
            line_ = std::make_unique<e2e::PtyLine>(root_, "ttyS1");
            EXPECT_TRUE(line_->ok());
        }
        return *line_;
    }
    // Holds NDI commands that arrive from now on; one that has already passed the wait is not
    // affected.
    static void close_gate() {
        std::lock_guard<std::mutex> lk(stand().mu);
        stand().gate_open = false;
    }
    static void open_gate() {
        std::lock_guard<std::mutex> lk(stand().mu);
        stand().gate_open = true;
        stand().cv.notify_all();
    }
    // Waits until n commands in total since SetUp have arrived for the slot, finished or not.
    // Gives false if that takes more than 30 seconds.
    static bool wait_entered(int slot, int n) {
        std::unique_lock<std::mutex> lk(stand().mu);
        return stand().cv.wait_for(lk, std::chrono::seconds(30), [&] { return stand().entered[slot] >= n; });
    }
    static int entered(int slot) {
        std::lock_guard<std::mutex> lk(stand().mu);
        return stand().entered[slot];
    }
    // A copy taken under the lock, or a null value when no command has come since SetUp.
    static Json last_ndi() {
        std::lock_guard<std::mutex> lk(stand().mu);
        return stand().ndi.empty() ? Json() : stand().ndi.back().second;
    }

    // Its address is handed to the control at init, so it must live until the destroy in TearDown.
    ProductConfig cfg_;
    std::vector<std::unique_ptr<FakeCamera>> cams_;
    std::unique_ptr<e2e::PtyLine> line_;
};

// VISCA "home" for camera address 1; both the TCP and the UDP camera should receive exactly these
// bytes.
const Bytes kGoHome = visca_bytes("81 01 06 04 FF");

TEST_F(KeyboardTest, BadCommandsAreRefusedAndEverySlotKeepsWorking) {
    FakeCamera &tcp = camera(ViscaWay::tcp);
    FakeCamera &udp = camera(ViscaWay::udp);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 0, "127.0.0.1", tcp.port()), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 1, "127.0.0.1", udp.port()), 1), 0);
    // An ONVIF camera that does not answer: refused, the slot not open.
    {
        // The lock ends with this block. The connect hook takes the same mutex, so holding it
        // across the assignment below would deadlock.
        std::lock_guard<std::mutex> lk(stand().mu);
        stand().onvif_connect = 1;
    }
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(only(P_ONVIF), 3), -2);
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(3), KB_DEV_IDLE);
    // A VISCA-over-IP setting on a connection type the client lacks.
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 2, "127.0.0.1", tcp.port()), 2), -1);
    // Slot numbers run from 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(only(P_VISCA_OVER_IP), 4), -1);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(0), 2), 0);
    const uint64_t rev0 = revision(0);
    // The stale revision below is one less; from 0 the unsigned subtraction would wrap to the
    // largest value.
    ASSERT_GT(rev0, 0u);

    struct Case {
        const char *command;
        const char *status;
        const char *rsp;
    };
    const std::string old_rev = std::to_string(rev0 - 1);
    // Names no slot, so it is checked against the current slot 0, whose revision was read above.
    // The string must outlive the table, which keeps only a pointer to its characters.
    const std::string stale = R"({"group":"ptz_ctrl","opt":"gohome","data":{"_client_revision":)" + old_rev + "}}";
    // Status 00003 marks a malformed request, 00002 a well-formed one the slot cannot take. The
    // largest dev_id is 2^64 - 1, which would turn into -1 if narrowed to a signed number. The
    // last case goes to the working slot 0, so only the speed's type can be the reason for its
    // refusal.
    const Case cases[] = {
        {"[1,2]", "00003", "invalid parameter"},
        {R"({"opt":"gohome"})", "00003", "invalid parameter"},
        {R"({"group":"ptz_ctrl","opt":7})", "00003", "invalid parameter"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":"x"})", "00003", "invalid parameter"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":4}})", "00003", "invalid dev_id"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":"1"}})", "00003", "invalid dev_id"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":-2}})", "00003", "invalid dev_id"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":1.5}})", "00003", "invalid dev_id"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":18446744073709551615}})", "00003", "invalid dev_id"},
        {stale.c_str(), "00002", "PTZ client binding changed"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"_client_revision":"1"}})", "00002",
         "PTZ client binding changed"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"_client_revision":-1}})", "00002",
         "PTZ client binding changed"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":2}})", "00002", "PTZ client is not initialized"},
        {R"({"group":"ptz_ctrl","opt":"gohome","data":{"dev_id":3}})", "00002", "PTZ client is not initialized"},
        {R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":"fast"}})", "00003", "invalid parameter"},
    };
    for (const Case &c : cases) {
        Json reply = tx(Json::parse(c.command));
        EXPECT_EQ(reply["_result"], -1) << c.command;
        EXPECT_EQ(reply["status"], c.status) << c.command;
        EXPECT_EQ(reply["rsp"], c.rsp) << c.command;
    }
    // Refusal happens before anything is sent: neither camera has seen a byte of the commands
    // above.
    EXPECT_TRUE(tcp.received().empty());
    EXPECT_TRUE(udp.received().empty());

    // Without "data" the command goes to the current slot; with the slot's
    // revision it passes.
    // A VISCA send's own count passes through as the result.
    Json reply = tx(Json{{"group", "ptz_ctrl"}, {"opt", "gohome"}});
    EXPECT_GE(reply["_result"].get<int>(), 0);
    EXPECT_EQ(reply["status"], "00000");
    EXPECT_EQ(reply["rsp"], "succeed");
    ASSERT_TRUE(tcp.wait_message(kGoHome));
    reply = tx(cmd("gohome", {{"dev_id", 1}, {"_client_revision", revision(1)}}));
    EXPECT_EQ(reply["status"], "00000");
    EXPECT_TRUE(udp.wait_message(kGoHome));
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(0), KB_DEV_CONNECTED);
    EXPECT_EQ(PTZ_KB_Get_Visca_Status(1), 1);

    // The TCP camera gone: the client's own state answers, not "not support".
    cams_.front().reset();
    // A send just after the peer closes can still succeed, because TCP reports the loss only
    // later, so a few tries are allowed. The reference to the TCP camera is dangling from here on
    // and must not be used.
    bool seen = false;
    for (int i = 0; i < 5 && !seen; ++i) {
        reply = tx(cmd("gohome", {{"dev_id", 0}}));
        seen = reply["status"] == "220006";
    }
    EXPECT_TRUE(seen) << reply.dump();
    EXPECT_EQ(reply["rsp"], "visca client not connected");
    EXPECT_EQ(reply["_result"], -1);
}

TEST_F(KeyboardTest, OnvifAnswersAndSpeedsScaledByTheFactors) {
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_ONVIF), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_NDI_SOURCE), 1), 0);

    struct OnvifCase {
        int result, state;
        const char *status, *rsp;
        int code;
    };
    // A non-zero result is not always a failure: 5 still succeeds. With 99 the client's state
    // picks the answer, 3 for failed authentication and 2 for a lost connection.
    const OnvifCase onvif[] = {
        {0, 1, "00000", "succeed", 0},
        {5, 1, "00000", "succeed", 0},
        {99, 3, "220004", "onvif auth failed", -1},
        {99, 2, "220003", "connect onvif client error", -1},
    };
    for (const OnvifCase &c : onvif) {
        {
            std::lock_guard<std::mutex> lk(stand().mu);
            stand().onvif_result = c.result;
            stand().onvif_status = c.state;
        }
        Json reply = tx(cmd("gohome", {{"dev_id", 0}}));
        EXPECT_EQ(reply["status"], c.status) << c.result;
        EXPECT_EQ(reply["rsp"], c.rsp) << c.result;
        EXPECT_EQ(reply["_result"], c.code) << c.result;
        EXPECT_EQ(PTZ_KB_Get_Dev_Status(0), c.state);
        EXPECT_EQ(PTZ_KB_Get_Onvif_Status(0), c.state);
    }

    // Factors: pan 3, tilt 2, zoom 4, focus 5; a missing speed counts as 10.
    struct SpeedCase {
        Json command;
        const char *key;
        int64_t sent;
    };
    // Worked through: pan 5 * 3 = 15, absent tilt 10 * 2 = 20, pan -5 * 3 = -15, absent zoom 10 *
    // 4 = 40, focus 2 * 5 = 10 and 1 * 5 = 5. The last command is of another group, so its pan
    // speed stays 5.
    const SpeedCase speeds[] = {
        {cmd("pan_tilt", {{"dev_id", 1}, {"pan_speed", 5}}), "pan_speed", 15},
        {cmd("pan_tilt", {{"dev_id", 1}, {"pan_speed", 5}}), "tilt_speed", 20},
        {cmd("pan_tilt", {{"dev_id", 1}, {"pan_speed", -5}}), "pan_speed", -15},
        {cmd("zoom", {{"dev_id", 1}}), "zoom_speed", 40},
        {cmd("focus_one", {{"dev_id", 1}, {"focus_speed", 2}}), "focus_speed", 10},
        {cmd("focus", {{"dev_id", 1}, {"focus_speed", 1}}), "focus_speed", 5},
        {Json{{"group", "image"}, {"opt", "pan_tilt"}, {"data", {{"dev_id", 1}, {"pan_speed", 5}}}}, "pan_speed", 5},
    };
    for (const SpeedCase &c : speeds) {
        EXPECT_EQ(tx(c.command)["status"], "00000");
        // The command has passed through fake_ndi by the time tx() returns, so the newest record
        // is this one.
        EXPECT_EQ(last_ndi()["data"][c.key], c.sent) << c.command.dump();
    }
}

TEST_F(KeyboardTest, SerialPortFollowsTheCurrentSlotAndWaitsForTheChangeToEnd) {
    e2e::PtyLine &line = rs232();
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_NDI_SOURCE), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(1), 1), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(2), 2), 0);
    // The lowest serial slot holds the port while the current one is not serial.
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(1), KB_DEV_CONNECTED);
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(2), KB_DEV_SERIAL_BUSY);
    Json reply = tx(cmd("recall_preset", {{"dev_id", 2}, {"preset_id", 5}}));
    EXPECT_EQ(reply["status"], "00002");
    EXPECT_EQ(reply["rsp"], "serial control is not open for this slot");
    EXPECT_EQ(tx(cmd("recall_preset", {{"dev_id", 1}, {"preset_id", 5}}))["status"], "00000");
    // The refused command for slot 2 came first; had it reached the port, these seven bytes would
    // carry address 2.
    EXPECT_EQ(line.read_some(7), pelco_recall(1, 5));

    // Choosing slot 2 moves the port: slot 1 is reset, its revision grows.
    const uint64_t rev1 = revision(1);
    PTZ_KB_Set_Current_Dev(2);
    EXPECT_GT(revision(1), rev1);
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(1), KB_DEV_SERIAL_BUSY);
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(2), KB_DEV_CONNECTED);
    // No dev_id here, so this also shows that the command follows the newly chosen slot.
    EXPECT_EQ(tx(cmd("recall_preset", {{"preset_id", 5}}))["status"], "00000");
    EXPECT_EQ(line.read_some(7), pelco_recall(2, 5));
    // Slot 1 is now both without the port and on a newer revision. The answer names the binding,
    // so the revision is checked before port ownership.
    reply = tx(cmd("recall_preset", {{"dev_id", 1}, {"preset_id", 5}, {"_client_revision", rev1}}));
    EXPECT_EQ(reply["rsp"], "PTZ client binding changed");
    // An invalid slot changes nothing.
    PTZ_KB_Set_Current_Dev(4);
    EXPECT_EQ(ptz_keyboard_object().get_current_dev(), 2);

    // A rewrite inside the bracket opens nothing and refuses commands
    // until its end reopens the owner.
    PTZ_KB_Config_Begin();
    // Brackets nest: after two begins, the first end below must still leave commands refused.
    PTZ_KB_Config_Begin();
    EXPECT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(3), 2), 0);
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(2), KB_DEV_IDLE);
    reply = tx(cmd("recall_preset", {{"dev_id", 2}, {"preset_id", 5}}));
    EXPECT_EQ(reply["rsp"], "PTZ configuration is changing");
    Json group = Json::object();
    // The group call is refused as a whole, with its own code and no per-slot list.
    EXPECT_EQ(PTZ_KB_Group_Preset({0, 5, 1, 1, 1}, group), -2);
    EXPECT_FALSE(group.contains("slots"));
    PTZ_KB_Config_End();
    EXPECT_EQ(tx(cmd("recall_preset", {{"dev_id", 2}, {"preset_id", 5}}))["rsp"], "PTZ configuration is changing");
    // Neither the refused commands nor the rewrite has put a byte on the port.
    EXPECT_TRUE(line.silent());
    PTZ_KB_Config_End();
    EXPECT_EQ(PTZ_KB_Get_Dev_Status(2), KB_DEV_CONNECTED);
    EXPECT_EQ(tx(cmd("recall_preset", {{"dev_id", 2}, {"preset_id", 5}}))["status"], "00000");
    // Address 3 in the frame shows that the reopened slot uses the settings written inside the
    // bracket.
    EXPECT_EQ(line.read_some(7), pelco_recall(3, 5));
    PtzClientSettings got{};
    PTZ_KB_Get_Dev_Config(&got, 2);
    EXPECT_EQ(got.pelco_d_addr, 3);
    // The struct still holds slot 2's settings from the call before, so a protocol of 0 shows that
    // an invalid slot clears it.
    PTZ_KB_Get_Dev_Config(&got, 7);
    EXPECT_EQ(got.protocol, 0);
}

// Reasons per slot; "" for a selected slot without one.
struct GroupCase {
    // In order: the operation, the preset number, then the pan, tilt and zoom factors.
    KbPresetRequest req;
    int onvif_result;
    std::vector<std::string> reasons;
};

std::vector<std::string> reasons_of(const Json &reply) {
    std::vector<std::string> out;
    for (const Json &s : reply["slots"]) {
        const bool selected = s["selected"].get<bool>();
        const std::string reason = s.value("reason", "");
        // A slot left out gets a leading "-", so an unselected slot without a reason reads "-" and
        // cannot be mistaken for a selected one.
        out.push_back(selected ? reason : "-" + reason);
    }
    return out;
}

TEST_F(KeyboardTest, GroupPresetSelectsEachEligibleSlot) {
    e2e::PtyLine &line = rs232();
    FakeCamera &cam = camera(ViscaWay::tcp);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 0, "127.0.0.1", cam.port()), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_NDI_SOURCE), 1), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_ONVIF), 2), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(1), 3), 0);

    // Preset 100 is too high for the NDI slot alone, and 200 for the VISCA slot as well, while
    // ONVIF and Pelco-D take both. Operation 2 is refused only by the NDI slot.
    const GroupCase cases[] = {
        {{0, 100, 1, 1, 1}, 0, {"", "-preset_out_of_range", "", ""}},
        {{0, 200, 1, 1, 1}, 0, {"-preset_out_of_range", "-preset_out_of_range", "", ""}},
        {{2, 5, 1, 1, 1}, 0, {"", "-unsupported_operation", "", ""}},
        // The ONVIF camera fails inside its client: still selected.
        {{0, 5, 2, 3, 4}, 99, {"", "", "", ""}},
    };
    for (const GroupCase &c : cases) {
        {
            std::lock_guard<std::mutex> lk(stand().mu);
            stand().onvif_result = c.onvif_result;
        }
        Json reply = Json::object();
        // The call succeeds even when some slots are left out or a client fails; those outcomes
        // show in the list.
        EXPECT_EQ(PTZ_KB_Group_Preset(c.req, reply), 0) << c.req.preset_id;
        EXPECT_EQ(reasons_of(reply), c.reasons) << c.req.preset_id;
    }
    // The last run reached every camera, each with its slot's revision.
    EXPECT_TRUE(cam.wait_message(visca_bytes("81 01 04 3F 02 05 FF")));
    // The earlier runs wrote frames to this port too, so everything is drained and only the last
    // seven bytes are compared.
    const Bytes frames = line.read_until_quiet();
    ASSERT_GE(frames.size(), 7u);
    EXPECT_EQ(Bytes(frames.end() - 7, frames.end()), pelco_recall(1, 5));
    Json ndi = last_ndi();
    EXPECT_EQ(ndi["opt"], "recall_preset");
    // Absent speeds count as 10 and are scaled by the request's own factors 2, 3 and 4. The
    // fixture's pan 3 and tilt 2 would have given 30 and 20.
    EXPECT_EQ(ndi["data"]["pan_speed"], 20);
    EXPECT_EQ(ndi["data"]["tilt_speed"], 30);
    EXPECT_EQ(ndi["data"]["zoom_speed"], 40);
    EXPECT_EQ(ndi["data"]["_client_revision"], revision(1));

    // Each request has one bad value: operation 3, preset 256, a pan factor of 0 or a tilt factor
    // of 11. Unlike a preset too high for one slot, these fail the whole call and no list is made.
    for (const KbPresetRequest bad : {KbPresetRequest{3, 5, 1, 1, 1}, KbPresetRequest{0, 256, 1, 1, 1},
                                      KbPresetRequest{0, 5, 0, 1, 1}, KbPresetRequest{0, 5, 1, 11, 1}}) {
        Json reply = Json::object();
        EXPECT_EQ(PTZ_KB_Group_Preset(bad, reply), -1);
        EXPECT_FALSE(reply.contains("slots"));
    }

    // The internal VISCA port is no group member; a second serial slot
    // below the owner takes the port from it.
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_VISCA_Internal), 1), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(2), 2), 0);
    Json reply = Json::object();
    EXPECT_EQ(PTZ_KB_Group_Preset({1, 7, 1, 1, 1}, reply), 0);
    EXPECT_EQ(reasons_of(reply),
              (std::vector<std::string>{"", "-unsupported_protocol", "", "-serial_not_owner"}));
    // An emptied slot is not initialised.
    ptz_keyboard_object().clear_dev_config(0);
    reply = Json::object();
    EXPECT_EQ(PTZ_KB_Group_Preset({0, 7, 1, 1, 1}, reply), 0);
    EXPECT_EQ(reasons_of(reply)[0], "-not_initialized");
}

// Raw bytes go to the current slot only, and only to a VISCA camera, its
// address byte in front.
TEST_F(KeyboardTest, RawBytesReachOnlyTheCurrentViscaCamera) {
    FakeCamera &cam = camera(ViscaWay::tcp);
    // Called only to create the port, so slot 3 can open and is then refused for its protocol.
    rs232();
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 0, "127.0.0.1", cam.port()), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_NDI_SOURCE), 1), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(pelco_d(1), 3), 0);
    // Begins with the VISCA broadcast address 0x88; the camera should get 0x81 in its place and
    // the other bytes unchanged.
    const Bytes raw = visca_bytes("88 01 04 07 02 FF");
    EXPECT_EQ(PTZ_KB_Send_Raw_Reply(nullptr, 6), -1);
    // An NDI camera, an unassigned slot and a Pelco-D camera, each made current in turn.
    for (int slot : {1, 2, 3}) {
        PTZ_KB_Set_Current_Dev(slot);
        EXPECT_EQ(PTZ_KB_Send_Raw_Reply(raw.data(), int(raw.size())), -1) << slot;
    }
    EXPECT_TRUE(cam.received().empty());
    EXPECT_TRUE(last_ndi().is_null());
    PTZ_KB_Set_Current_Dev(0);
    EXPECT_GE(PTZ_KB_Send_Raw_Reply(raw.data(), int(raw.size())), 0);
    EXPECT_TRUE(cam.wait_message(visca_bytes("81 01 04 07 02 FF")));
}

TEST_F(KeyboardTest, CommandsToTwoSlotsRunTogetherWhileOneToTheSameSlotWaits) {
    FakeCamera &cam = camera(ViscaWay::udp);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(only(P_NDI_SOURCE), 0), 0);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_VISCA_OVER_IP, 1, "127.0.0.1", cam.port()), 1), 0);

    // The NDI camera of slot 0 holds its first command until released.
    close_gate();
    // Written by the two threads and read only after both are joined.
    Json first, second;
    std::thread a([&] { first = tx(cmd("gohome", {{"dev_id", 0}})); });
    ASSERT_TRUE(wait_entered(0, 1));
    std::thread b([&] { second = tx(cmd("gohome", {{"dev_id", 0}})); });
    // Slot 1 is served while slot 0's command is still in flight.
    const Json other = tx(cmd("gohome", {{"dev_id", 1}}));
    EXPECT_EQ(other["status"], "00000");
    EXPECT_TRUE(cam.wait_message(kGoHome));
    // The second command to slot 0 waits behind the first.
    EXPECT_EQ(entered(0), 1);
    // The gate stays open, so the second command passes straight through once the first has left
    // the slot.
    open_gate();
    a.join();
    b.join();
    EXPECT_EQ(entered(0), 2);
    EXPECT_EQ(first["status"], "00000");
    EXPECT_EQ(second["status"], "00000");
}

TEST_F(KeyboardTest, SonyViscaOverIpCameraOnItsFixedPort) {
    std::string why;
    // The port is fixed, so the test needs a network of its own where nothing else can hold it;
    // without one it is skipped with the reason.
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    // The client binds the camera's port on every local address, so the
    // camera stands on another loopback address.
    FakeCamera &cam = camera(ViscaWay::ip, "127.0.0.2", kSonyViscaPort);
    ASSERT_EQ(PTZ_KB_Set_Dev_Config(visca_net(P_SONY_VISCA_OVER_IP, 0, "127.0.0.2", kSonyViscaPort), 0), 0);
    EXPECT_EQ(tx(cmd("gohome", {{"dev_id", 0}}))["status"], "00000");
    // Each datagram as received; the command at its end.
    auto sent_home = [&] {
        // In this protocol a header precedes the VISCA bytes, so only the tail is compared. The
        // size check keeps the tail's start inside a datagram shorter than the command.
        for (const Bytes &m : cam.received())
            if (m.size() >= kGoHome.size() && Bytes(m.end() - kGoHome.size(), m.end()) == kGoHome)
                return true;
        return false;
    };
    ASSERT_TRUE(cam.wait_received(1));
    // The first datagram need not be the command, so each round waits for one more than has been
    // seen, up to 100 rounds.
    for (int i = 0; i < 100 && !sent_home(); ++i)
        cam.wait_received(cam.received().size() + 1, 100);
    EXPECT_TRUE(sent_home());
    // Counted first, so that the group preset has to produce a new datagram and earlier traffic
    // cannot satisfy the last check.
    const size_t before = cam.received().size();
    Json reply = Json::object();
    EXPECT_EQ(PTZ_KB_Group_Preset({0, 5, 1, 1, 1}, reply), 0);
    EXPECT_EQ(reasons_of(reply)[0], "");
    EXPECT_TRUE(cam.wait_received(before + 1));
}

} // namespace
