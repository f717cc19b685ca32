// The /ptzctrl setters against a Framework and a PTZ control object whose
// neighbours are recorders: a refused or unsaved change reaches neither the
// file, nor the document in memory, nor the running servers and client.
#include "ptz_fakes.h"
#include "ptzctrl_settings.h"

#include "framework.h"
#include "framework_root.h"
#include "product_config.h"
#include "utils.h"
#include "utils_test.h"

#include <gtest/gtest.h>

#include <string>

using ptzfake::calls;
using ptzfake::clear_calls;

namespace {

// Each test gets its own root and Framework, with the PTZ control object initialised on it.
// Requests enter as text through the module's own entry point, and their effects are read back in
// four places: the recorded calls, the file, the document in memory and the running settings.
class PtzctrlApiTest : public ::testing::Test {
  protected:
    // The order matters: the fakes go in before ptz_control_init so that initialisation already
    // runs against them, and the call list is cleared last so that whatever initialisation
    // recorded is not counted in a test's expected list.
    void SetUp() override {
        ptzfake::install();
        ASSERT_TRUE(root_.set_product(2)); // a box: servers and a client
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
        ASSERT_EQ(ptz_control_init(*fw_), 1);
        clear_calls();
    }
    void TearDown() override {
        write_file_atomic_fail_in("");
        // Googletest runs TearDown even after a fatal failure in SetUp, so fw_ is still null here
        // when set_product failed.
        if (fw_)
            ptz_control_exit(*fw_);
        // The control object shuts down while the recorders are still in place, and the Framework
        // it was given is dropped only after that.
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
        root_.drop_framework();
    }
    std::string config() const { return root_.path() + "/mnt/appsconfig/config"; }
    std::string file_text() const {
        std::string s;
        read_file(config() + "/external_setup.json", &s);
        return s;
    }
    Json setinfo(const Json &body) {
        Json reply = Json::object();
        ptzctrl_module_setinfo(*fw_, body.dump(), reply);
        return reply;
    }

    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
};

Json serial_all() {
    return {{"group", "server"},
            {"opt", "set_serial_info"},
            {"data",
             {{"model_id", 2}, {"visca_addr", 5}, {"visca_addr_fix", 1}, {"pelcod_addr", 9}, {"pelcop_addr", 7},
              {"baudrate_id", 4}}}};
}

TEST_F(PtzctrlApiTest, SerialInfoReachesTheRunningObjectsOnceSaved) {
    const Json r = setinfo(serial_all());
    EXPECT_EQ(r["status"], "00000") << r.dump();
    // The list is compared whole and in order, so an extra, missing or swapped call fails. The two
    // numberings differ: Pelco-D is 1 for the receiver but 3 for Set_Addr, while Pelco-P is 2 for
    // both. The distinct addresses 5, 9 and 7 make a mix-up visible.
    const std::vector<std::string> expected = {
        "Set_Mode(2)",
        "ViscaServer_Set_Addr(5)",
        "Set_Addr(1,5)",
        "pelco_receiver_set_address(1,9)",
        "Set_Addr(3,9)",
        "pelco_receiver_set_address(2,7)",
        "Set_Addr(2,7)",
        "baudrate_from_id(4)",
        "Set_Serial_Baudrate(38400)",
    };
    EXPECT_EQ(calls(), expected);
    PtzServerSettings s{};
    PTZControl_Get_Server_Settings(&s);
    EXPECT_EQ(s.serial.visca_addr, 5);
    EXPECT_EQ(s.serial.pelco_d_addr, 9);
    EXPECT_EQ(s.serial.pelco_p_addr, 7);
}

TEST_F(PtzctrlApiTest, RefusedOrUnsavedChangesReachNothing) {
    struct Row {
        const char *what;
        Json body;
        bool save_fails;
        const char *status;
    };
    // Only the last member is bad and the five before it are valid, so a setter that applied
    // members while still checking them would leave calls behind.
    Json serial_bad = serial_all();
    serial_bad["data"]["baudrate_id"] = 5;
    const Row rows[] = {
        {"serial, last member out of range", serial_bad, false, "00011"},
        {"serial, save fails", serial_all(), true, "00001"},
        {"visca address, save fails",
         {{"group", "server"}, {"opt", "set_visca_addr"}, {"data", {{"addr", 4}}}}, true, "00001"},
        {"pelco-p address, save fails",
         {{"group", "server"}, {"opt", "set_pelcop_addr"}, {"data", {{"addr", 4}}}}, true, "00001"},
        {"speeds, save fails",
         {{"group", "client"}, {"opt", "set_ctrl_speed_info"}, {"data", {{"mode", 1}, {"pan_speed", 9}}}}, true,
         "00001"},
        {"client, wrong type",
         {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 4}, {"baudrate_id", "1"}, {"addr", 3}}}},
         false, "00003"},
        {"client, member missing",
         {{"group", "client"}, {"opt", "set_client_info"}, {"data", {{"protocol", 4}, {"addr", 3}}}}, false, "00003"},
    };
    // These are taken once for the whole table, so a change that leaks out of one row also fails
    // the rows after it.
    const std::string before = file_text();
    const Json memory = fw_->get_external_setup();
    const PtzSpeedInfo speeds = PTZControl_Get_Speed_Info();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        clear_calls();
        if (row.save_fails)
            write_file_atomic_fail_in(config());
        const Json r = setinfo(row.body);
        write_file_atomic_fail_in("");
        EXPECT_EQ(r["status"], row.status) << r.dump();
        // For the two client rows this also means that no client was opened: a malformed request
        // is refused before the trial opening that the next test relies on.
        EXPECT_EQ(calls(), std::vector<std::string>{});
        EXPECT_EQ(file_text(), before);
        EXPECT_EQ(fw_->get_external_setup(), memory);
        // The speeds row sends mode 1 and pan 9, so these two members are the ones that could have
        // moved.
        const PtzSpeedInfo now = PTZControl_Get_Speed_Info();
        EXPECT_EQ(now.mode, speeds.mode);
        EXPECT_EQ(now.pan, speeds.pan);
    }
}

// The client is opened on the new settings first; when they cannot be
// saved it goes back to the ones in the file.
TEST_F(PtzctrlApiTest, UnsavedClientGoesBackToTheFile) {
    write_file_atomic_fail_in(config());
    const Json r = setinfo({{"group", "client"},
                            {"opt", "set_client_info"},
                            {"data", {{"protocol", 4}, {"baudrate_id", 1}, {"addr", 3}}}});
    write_file_atomic_fail_in("");
    EXPECT_EQ(r["status"], "00001") << r.dump();
    // Proves that the new client really was opened, with baud rate id 1 and address 3; without it
    // the checks below would also pass if nothing had happened at all.
    EXPECT_TRUE(ptzfake::called("Init_PELCOD_Client(1,3)"));
    PtzClientSettings c{};
    PTZControl_Get_Client_Settings(&c);
    EXPECT_EQ(c.protocol, fw_->get_external_setup()["ptz_settings"]["protocol"].get<int>());
    // If the stored protocol were itself 4, the equality above could not tell a return to the file
    // from staying on the new client.
    EXPECT_NE(c.protocol, 4);
}

// Without speed_info the speeds read as zeros; a change starts from the
// running record and stores only what it takes.
TEST_F(PtzctrlApiTest, SpeedsWithoutSpeedInfo) {
    {
        // The document is edited in place, so the lock is held for the edit and released at the
        // end of the block, before the module is called.
        std::lock_guard<std::recursive_mutex> lk(fw_->external_lock());
        fw_->doc(DOC_EXTERNAL)["ptz_settings"].erase("speed_info");
    }
    Json reply = Json::object();
    ptzctrl_module_getinfo(*fw_, R"({"group":"client","opt":"get_ctrl_speed_info"})", reply);
    EXPECT_EQ(reply["data"],
              (Json{{"mode", 0}, {"pan_speed", 0}, {"tilt_speed", 0}, {"focus_speed", 0}, {"zoom_speed", 0}}));
    // Read after the erase: the running record is separate from the document and keeps its values.
    const PtzSpeedInfo before = PTZControl_Get_Speed_Info();
    const Json r = setinfo({{"group", "client"},
                            {"opt", "set_ctrl_speed_info"},
                            {"data", {{"pan_speed", 11}, {"tilt_speed", 4}, {"zoom_speed", true}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    // The pan speed of 11 and the boolean zoom are dropped without failing the request. The object
    // is compared whole, so the recreated speed_info must not be padded with zeros or running
    // values for members that were not taken.
    EXPECT_EQ(fw_->get_external_setup()["ptz_settings"]["speed_info"], (Json{{"tilt_speed", 4}}));
    const PtzSpeedInfo now = PTZControl_Get_Speed_Info();
    EXPECT_EQ(now.pan, before.pan);
    EXPECT_EQ(now.tilt, 4);
    EXPECT_EQ(now.zoom, before.zoom);
}

} // namespace
