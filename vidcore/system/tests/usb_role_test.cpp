// The USB port's role: the switch against the controller's role attribute,
// the start-up's webcam step and the /system "usb_otg" group.
#include "board.h"
#include "board_io.h"
#include "board_sim.h"
#include "board_test.h"
#include "cmdrun.h"
#include "framework.h"
#include "framework_root.h"
#include "system.h"
#include "utils.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char *kRoleAttr = "/sys/devices/platform/soc/usbc0/otg_role";

std::string file_text(const std::string &path) {
    std::string s;
    return read_file(path, &s) ? s : std::string("<none>");
}

class UsbRoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The controller's role attributes are the simulated board's.
        ASSERT_EQ(board_sim_start(root.path(), false), 0);
        usb_otg_role_reset_for_test();
        usb_otg_settle_ms_for_test(0);
    }
    void TearDown() override {
        // A webcam output a test started ends with the test.
        if (fw && get_usb_otg_role() == 1)
            system_hooks().uvcout_exit(*fw);
        root.drop_framework();
        usb_otg_role_reset_for_test();
        usb_otg_settle_ms_for_test(-1);
        board_sim_stop();
    }
    // The device as product `id`, with an edit of system_setup before it
    // starts.
    void start(int id, const std::function<void(Json &)> &edit_system = {}) {
        ASSERT_TRUE(root.set_product(id));
        if (edit_system) {
            ASSERT_TRUE(root.edit("system_setup", edit_system));
        }
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        fw->ready = 1;
    }
    std::string config(const std::string &name) { return root.path() + "/mnt/appsconfig/config/" + name + ".json"; }
    Json stored_otg() {
        Json d;
        load_json_file(config("system_setup"), d);
        return d.contains("usb_otg_idctrl") ? d["usb_otg_idctrl"] : Json();
    }
    // The role the controller is in (what its attribute reads), and the
    // role a test puts it in without switching through the driver.
    std::string attr() {
        Json otg = board_sim_get("otg");
        return otg.is_object() && otg.contains("role") ? otg["role"].get<std::string>() + "\n" : "<none>";
    }
    void set_attr(const std::string &role) {
        int fd = bio_open((root.path() + kRoleAttr).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bio_write(fd, role.data(), role.size()), ssize_t(role.size()));
        bio_close(fd);
    }
    Json api(bool setinfo, const Json &body) {
        Json reply = Json::object();
        if (setinfo)
            system_setup(*fw, body.dump(), reply);
        else
            system_getinfo(*fw, body.dump(), reply);
        return reply;
    }
    Json set_id(const Json &id) {
        return api(true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", id}}}});
    }
    int get_id() {
        Json r = api(false, {{"group", "usb_otg"}, {"opt", "get_usb_otg_id"}});
        EXPECT_EQ(r["status"], "00000") << r.dump();
        return r["data"]["usb_otg_id"].get<int>();
    }

    FrameworkRoot root;
    Framework *fw = nullptr; // root's
};

// The controller is switched only when it is in the other role; the role
// asked for is remembered either way, and anything but 0 or 1 changes
// nothing.
TEST_F(UsbRoleTest, SwitchFollowsTheRoleAttribute) {
    const struct {
        const char *before;
        int role;
        const char *after;
        int remembered;
    } cases[] = {
        {"usb_host", 1, "usb_device\n", 1},  {"usb_device", 1, "usb_device\n", 1},
        {"usb_device", 0, "usb_host\n", 0},  {"usb_host", 0, "usb_host\n", 0},
        {"usb_host", 2, "usb_host\n", 0},    {"usb_device", -1, "usb_device\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + std::to_string(c.role));
        usb_otg_role_reset_for_test();
        set_attr(c.before);
        board_sim_trace_clear();
        usb_otg_set_role(c.role);
        EXPECT_EQ(attr(), c.after);
        EXPECT_EQ(get_usb_otg_role(), c.remembered);
        EXPECT_EQ(usb_port_in_device_role(), c.remembered);
        // The controller switched only when it had to.
        bool switched = false;
        for (const BoardTraceEntry &e : board_sim_trace("otg"))
            switched = switched || e.key == "otg_role";
        EXPECT_EQ(switched, std::string(c.before) + "\n" != c.after);
    }
}

// A real switch gives the controller its three seconds; a port already in
// the asked role does not wait.
TEST_F(UsbRoleTest, OnlyARealSwitchWaitsForTheController) {
    usb_otg_settle_ms_for_test(-1);
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    usb_otg_set_role(1);
    auto switched = Clock::now() - t0;
    EXPECT_GE(switched, std::chrono::milliseconds(3000));
    t0 = Clock::now();
    usb_otg_set_role(1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(3000));
    EXPECT_EQ(attr(), "usb_device\n");
}

// Start-up on a product with the role: the gadget is prepared, a missing
// choice is stored as 0 and the port stays a host.
TEST_F(UsbRoleTest, StartUpStoresAMissingChoiceAsHost) {
    start(0, [](Json &d) { d.erase("usb_otg_idctrl"); });
    ASSERT_TRUE(stored_otg().is_null());
    system_init(*fw);
    EXPECT_EQ(stored_otg(), Json({{"idctrl", 0}}));
    EXPECT_EQ(get_usb_otg_role(), 0);
    EXPECT_EQ(attr(), "usb_host\n");
    EXPECT_NE(file_text(cmd_log_path()).find("/mnt/apps/uvcout_run\n"), std::string::npos);
}

TEST_F(UsbRoleTest, StartUpWithTheWebcamChosenSwitchesToDevice) {
    start(2, [](Json &d) { d["usb_otg_idctrl"]["idctrl"] = 1; });
    system_init(*fw);
    EXPECT_EQ(get_usb_otg_role(), 1);
    EXPECT_EQ(attr(), "usb_device\n");
    EXPECT_EQ(get_id(), 1);
}

// The recorders have no webcam role: their start-up leaves the port, the
// gadget and the settings alone, and the group refuses to switch.
TEST_F(UsbRoleTest, ProductWithoutTheRoleIsLeftAlone) {
    start(4, [](Json &d) { d["usb_otg_idctrl"]["idctrl"] = 1; });
    system_init(*fw);
    EXPECT_EQ(get_usb_otg_role(), 0);
    EXPECT_EQ(attr(), "usb_host\n");
    EXPECT_EQ(file_text(cmd_log_path()).find("uvcout_run"), std::string::npos);

    Json r = set_id(0);
    EXPECT_EQ(r["rsp"], "error");
    EXPECT_EQ(r["status"], "00003");
    EXPECT_EQ(stored_otg()["idctrl"], 1);
}

TEST_F(UsbRoleTest, GroupSwitchesStoresAndAnswers) {
    start(0);
    system_init(*fw);
    EXPECT_EQ(get_id(), 0);

    Json r = set_id(1);
    EXPECT_EQ(r["rsp"], "succeed");
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(get_usb_otg_role(), 1);
    EXPECT_EQ(attr(), "usb_device\n");
    EXPECT_EQ(stored_otg()["idctrl"], 1);
    EXPECT_EQ(get_id(), 1);

    // Asking again for the role the port is in only stores the choice.
    EXPECT_EQ(set_id(1)["status"], "00000");
    EXPECT_EQ(get_usb_otg_role(), 1);

    r = set_id(0);
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(get_usb_otg_role(), 0);
    EXPECT_EQ(attr(), "usb_host\n");
    EXPECT_EQ(stored_otg()["idctrl"], 0);
    EXPECT_EQ(get_id(), 0);
}

// Refused requests switch nothing and store nothing.
TEST_F(UsbRoleTest, GroupRefusals) {
    start(0);
    const struct {
        bool setinfo;
        Json body;
        const char *rsp;
    } cases[] = {
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", 2}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", -1}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "get_usb_otg_id"}, {"data", {{"usb_otg_id", 1}}}}, "error"},
        {false, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", 1}}}}, "error"},
        // No integer, or none at all: the group's refusal as well.
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", "1"}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", 0.5}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", true}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", 4294967297ULL}}}}, "error"},
        {true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}}, "error"},
    };
    for (const auto &c : cases) {
        Json r = api(c.setinfo, c.body);
        EXPECT_EQ(r["rsp"], c.rsp) << c.body.dump();
        EXPECT_EQ(r["status"], "00003") << c.body.dump();
    }
    EXPECT_EQ(get_usb_otg_role(), 0);
    EXPECT_EQ(attr(), "usb_host\n");
    EXPECT_EQ(stored_otg()["idctrl"], 0);
}

} // namespace
