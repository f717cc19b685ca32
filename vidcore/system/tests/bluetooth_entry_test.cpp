// The /bluetooth route: what the device answers itself, and the count-downs
// a setting starts before it goes on to the service (none runs here, so
// every forward answers "not reachable").
#include "framework_root.h"
#include "global_params.h"
#include "system.h"

#include <gtest/gtest.h>

namespace {

class BluetoothEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
    }
    Json call(const char *option, const Json &body, int want) {
        std::string text;
        EXPECT_EQ(bluetooth_entry(*fw, option, body.dump(), text), want) << body.dump();
        return Json::parse(text);
    }

    FrameworkRoot root;
    Framework *fw = nullptr;
};

TEST_F(BluetoothEntry, ConnectStatusIsTheDevicesOwnAnswer) {
    GlobalParams gp;
    global_params_get(&gp);
    const Json r = call("getinfo", {{"opt", "get_bluetooth_connect_status"}}, 0);
    EXPECT_EQ(r["status"], ST_OK);
    EXPECT_EQ(r["data"], (Json{{"connect_status", gp.bt_status}, {"discoverable", gp.bt_discoverable}}));
    // Asked as a setting, or another reading: the service's to answer.
    EXPECT_EQ(call("setinfo", {{"opt", "get_bluetooth_connect_status"}}, -1)["status"], "-1");
    EXPECT_EQ(call("getinfo", {{"opt", "get_paired_list"}}, -1)["status"], "-1");
}

TEST_F(BluetoothEntry, ScanAndEnableStartTheirCountDowns) {
    call("setinfo", {{"opt", "scan"}, {"data", {{"outtime", 3}}}}, -1);
    EXPECT_EQ(fw->bt_scan_countdown.load(), 30);
    call("setinfo", {{"opt", "scan"}, {"data", {{"outtime", 9}}}}, -1);
    EXPECT_EQ(fw->bt_scan_countdown.load(), 30) << "a running scan keeps its count-down";
    call("setinfo", {{"opt", "enable"}}, -1);
    EXPECT_EQ(fw->bt_enable_countdown.load(), 0) << "no data: nothing starts";
    call("getinfo", {{"opt", "enable"}, {"data", Json::object()}}, -1);
    EXPECT_EQ(fw->bt_enable_countdown.load(), 0);
    call("setinfo", {{"opt", "enable"}, {"data", Json::object()}}, -1);
    EXPECT_EQ(fw->bt_enable_countdown.load(), 4);
}

} // namespace
