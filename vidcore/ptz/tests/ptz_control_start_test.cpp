// The start and stop steps of the PTZ control against a Framework on the
// factory settings: the attribute record field by field, what each product
// family starts, and a start-up that meets broken settings.
#include "ptz_fakes.h"
#include "ptz_state.h"

#include "framework.h"
#include "framework_root.h"
#include "product_config.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using ptzfake::called;
using ptzfake::calls;
using ptzfake::clear_calls;
using ptzfake::state;

namespace {

// Each test builds its Framework from files under root_, changes the loaded documents, and only
// then runs the start step, which reads them. The PTZ state and the installed fakes outlive a
// single test, so TearDown puts both back. fw_ doubles as the mark that a control may still have
// to be stopped.
class PtzControlStartTest : public ::testing::Test {
  protected:
    void SetUp() override { ptzfake::install(); }
    void TearDown() override {
        // Null when the test never made a Framework, or stopped the control and dropped the
        // Framework itself. The exit step comes before the seams are reset, so that its stop calls
        // still land in the fakes, and before drop_framework(), because it needs the Framework.
        if (fw_)
            ptz_control_exit(*fw_);
        ptz_control_seams_reset();
        ptz_control_hooks_reset();
        PtzState &st = ptz_state();
        st.optical_min = 100;
        st.optical_max = 100;
        st.hybrid_mode = 0;
        st.digital_max = 100;
        root_.drop_framework();
    }

    // A Framework of that product and lens; the documents can be changed
    // before the start step reads them.
    Framework &framework(int product_id, int lens_id) {
        // The ids go into the stored product setup before the Framework is made from it, unlike
        // the edits the tests make through doc() afterwards.
        root_.edit("product_setup", [&](Json &product) {
            product["product_id"] = product_id;
            product["lens_id"] = lens_id;
        });
        fw_ = &root_.make_framework();
        // An EXPECT and not an ASSERT, since gtest's fatal checks work only in functions that
        // return void.
        EXPECT_TRUE(fw_->ok());
        return *fw_;
    }
    PtzAttr start(Framework &fw) {
        clear_calls();
        EXPECT_EQ(ptz_control_init(fw), 1);
        PtzAttr a;
        // Filled with a pattern so that a field PTZControl_Get_Attr leaves alone shows up: an
        // untouched 32-bit int would read -1414812757, not a harmless-looking 0.
        memset(&a, 0xAB, sizeof(a));
        PTZControl_Get_Attr(&a);
        return a;
    }

    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
};

TEST_F(PtzControlStartTest, EachProductFamilyStartsItsOwnParts) {
    // Shared by products 0 and 2, in the order the calls must come. Baud rate id 2 is what turns
    // into the 9600 passed to the serial thread below.
    const std::vector<std::string> servers = {
        "baudrate_from_id(2)",      "ViscaServer_Set_Tcp_Port(5230)", "ViscaServer_Set_Udp_Port(5231)",
        "ViscaServer_Set_Addr(1)",  "ViscaServer_Start(1)",
        "pelco_receiver_init(1,0,1)", // with the message callback
    };
    // Only the last argument differs between the two products that start the serial thread.
    auto serial = [](int product) { return ptzfake::call("Serial_StartThr", 1, 0, 1, 0, 1, 9600, product); };
    struct Case {
        int product;
        std::vector<std::string> start, stop;
    } cases[] = {
        {0, {}, {"Serial_CloseThr", "ViscaServer_Stop", "Close_VISCA_Client", "pelco_client_close"}},
        {2, {}, {"Serial_CloseThr", "ViscaServer_Stop", "Close_VISCA_Client", "pelco_client_close"}},
        {13, {"ptz_set_opt(54)", "PTZ_KB_Control_Init(13,1)"}, {"PTZ_KB_Control_Destroy"}},
        {37, {"ptz_set_opt(54)", "serial_mode_gpio_init"},
         {"Serial_CloseThr", "ViscaServer_Stop", "Close_VISCA_Client", "pelco_client_close"}},
    };
    // The camera starts the servers; the box the servers and the client of
    // its protocol (here the serial VISCA camera).
    cases[0].start = {"ptz_set_opt(54)", "serial_mode_gpio_init", "ViscaServer_Set_Camera_Flag(1)"};
    // calls() is compared as a whole list, so the order of the pieces counts: mode and camera flag
    // first, then the servers, then the serial thread.
    cases[0].start.insert(cases[0].start.end(), servers.begin(), servers.end());
    cases[0].start.push_back(serial(0));
    cases[1].start = {"ptz_set_opt(54)", "serial_mode_gpio_init", "ViscaServer_Set_Camera_Flag(0)"};
    cases[1].start.insert(cases[1].start.end(), servers.begin(), servers.end());
    cases[1].start.push_back(serial(2));
    // The box opens its client after the servers. The speeds come from the stored settings: mode 0
    // and 5 each for pan, tilt and focus.
    cases[1].start.insert(cases[1].start.end(),
                          {"Init_VISCA_Client_Serial(2,2,1)", ptzfake::call("Set_VISCA_Client_Speed", 0, 5, 5, 5, 2)});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        ptzfake::install();
        Framework &fw = framework(c.product, 0);
        // Set for every product, yet the lists expect a client for product 2 alone. So the product
        // decides whether the protocol setting has any effect.
        fw.doc(DOC_EXTERNAL)["ptz_settings"]["protocol"] = 3;
        start(fw);
        EXPECT_EQ(calls(), c.start);
        // Drops the start calls, so that the next comparison sees the stop step alone.
        clear_calls();
        EXPECT_EQ(ptz_control_exit(fw), 1);
        EXPECT_EQ(calls(), c.stop);
        root_.drop_framework();
        // The Framework is gone by now; with the pointer left set, TearDown would run the exit
        // step on a destroyed object.
        fw_ = nullptr;
    }
}

TEST_F(PtzControlStartTest, AttributeRecordFieldByField) {
    Framework &fw = framework(0, 2);
    PtzState &st = ptz_state();
    // An optical maximum of 1800 and a digital maximum of 400 on a base of 100 must give 1800 *
    // 400 / 100 = 7200 as zoom_max.
    st.optical_min = 100;
    st.optical_max = 1800;
    st.hybrid_mode = 1;
    st.digital_max = 400;
    state().focus_range[0] = 12;
    state().focus_range[1] = 345;
    product_config().visca_debug = 1;
    const PtzAttr a = start(fw);
    // TearDown does not restore this setting, so it is put back as soon as the record has been
    // taken.
    product_config().visca_debug = 0;

    EXPECT_EQ(a.product_id, 0);
    EXPECT_EQ(a.zoom_min, 100);
    EXPECT_EQ(a.zoom_max, 1800 * 4); // with the digital zoom in hybrid mode
    EXPECT_EQ(a.focus_min, 12);
    EXPECT_EQ(a.focus_max, 345);
    EXPECT_EQ(a.visca_zoom_min, 0);
    EXPECT_EQ(a.visca_zoom_max, 16384);
    EXPECT_EQ(a.pan_max, 36000);
    EXPECT_EQ(a.tilt_max, 9000);
    // The home position is the middle of the travel, 18000 of 36000 and 4500 of 9000, with the
    // zoom at its minimum. Comparing lists prints all the values when one is wrong.
    EXPECT_EQ(std::vector<int>({a.home_pan, a.home_tilt, a.home_focus, a.home_zoom}),
              std::vector<int>({18000, 4500, 0, 100}));
    EXPECT_EQ(std::vector<int>({a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed, a.zoom_speed}),
              std::vector<int>({0, 5, 5, 5, 5}));
    EXPECT_STREQ(a.device_name, "PTZ-Camera");
    EXPECT_EQ(a.product_flag, 1);
    EXPECT_EQ(a.rtsp_port, 554);
}

TEST_F(PtzControlStartTest, ZoomAndFocusRangesByLens) {
    struct Case {
        int lens;
        int zoom_min, zoom_max, focus_min, focus_max;
    } cases[] = {
        {0, 100, 1200, 7, 700},  // motor lenses: the optics and the driver's range
        {9, 100, 1200, 7, 700},
        {4, 100, 100, 0, 1023},  // the voice-coil lens
        {6, 100, 100, 0, 0},
        {13, 100, 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lens);
        ptzfake::install();
        // Every lens gets the same optics and focus range, so the rows that expect other numbers
        // prove that those lenses ignore both.
        ptz_state().optical_max = 1200;
        state().focus_range[0] = 7;
        state().focus_range[1] = 700;
        Framework &fw = framework(20, c.lens);
        const PtzAttr a = start(fw);
        EXPECT_EQ(std::vector<int>({a.zoom_min, a.zoom_max, a.focus_min, a.focus_max}),
                  std::vector<int>({c.zoom_min, c.zoom_max, c.focus_min, c.focus_max}));
        ptz_control_exit(fw);
        root_.drop_framework();
        fw_ = nullptr;
    }
}

TEST_F(PtzControlStartTest, DeviceNameAndSpeedsAsStored) {
    struct Case {
        std::string name;
        // Applied to ptz_settings just before the start. The rows show two kinds of gap: without
        // speed_info all five values are 0, while a speed_info that only lacks zoom_speed gives 5
        // for it.
        std::function<void(Json &)> edit_ptz_settings;
        std::string kept;
        std::vector<int> speeds;
    } cases[] = {
        // Cut to 255 characters; % signs are text like any other.
        {std::string(150, '%') + std::string(150, 'n'), [](Json &) {},
         std::string(150, '%') + std::string(105, 'n'), {0, 5, 5, 5, 5}},
        {"cam %s %d", [](Json &ps) { ps.erase("speed_info"); }, "cam %s %d", {0, 0, 0, 0, 0}},
        {"", [](Json &ps) { ps["speed_info"] = {{"mode", 1}, {"pan_speed", 2}, {"tilt_speed", 3}, {"focus_speed", 4}}; },
         "", {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kept);
        Framework &fw = framework(0, 0);
        fw.doc(DOC_SYSTEM)["sys_attr"]["device_name"] = c.name;
        c.edit_ptz_settings(fw.doc(DOC_EXTERNAL)["ptz_settings"]);
        const PtzAttr a = start(fw);
        // The fill pattern holds no zero byte, so the terminator found here has to come from the
        // record. The first name has 300 characters, of which 150 + 105 = 255 stay.
        EXPECT_EQ(std::string(a.device_name), c.kept);
        EXPECT_EQ(std::vector<int>({a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed, a.zoom_speed}), c.speeds);
        ptz_control_exit(fw);
        root_.drop_framework();
        fw_ = nullptr;
    }
}

TEST_F(PtzControlStartTest, BrokenSettingsLeaveOutOnlyWhatTheyConcern) {
    struct Case {
        // Product 2 starts both servers and client, so each row can show that damage to one side
        // leaves the other running. start() also expects the start step to return 1 in every row.
        std::function<void(Json &)> edit;
        bool servers, client;
        int visca_zoom_max;
    } cases[] = {
        {[](Json &ext) { ext["visca"]["tcp_port"] = "5230"; }, false, true, 16384},
        {[](Json &ext) { ext["serial"].erase("model"); }, false, true, 16384},
        {[](Json &ext) { ext["ptz_settings"]["protocol_list"] = "none"; }, true, false, 16384},
        {[](Json &ext) { ext["ptz_settings"]["protocol_list"][3]["addr"] = "one"; }, true, false, 16384},
        // A damaged attribute setting is read as 0 (and logged).
        {[](Json &ext) { ext["visca"]["visca_zoom_max"] = "max"; }, true, true, 0},
    };
    for (const Case &c : cases) {
        ptzfake::install();
        Framework &fw = framework(2, 0);
        Json &ext = fw.doc(DOC_EXTERNAL);
        // Set before the edit, so that entry 3 of protocol_list is the one in use and damaging it
        // matters.
        ext["ptz_settings"]["protocol"] = 3;
        c.edit(ext);
        SCOPED_TRACE(ext.dump());
        const PtzAttr a = start(fw);
        EXPECT_EQ(called("ViscaServer_Start"), c.servers);
        EXPECT_EQ(called("Init_VISCA_Client_Serial"), c.client);
        EXPECT_EQ(a.visca_zoom_max, c.visca_zoom_max);
        ptz_control_exit(fw);
        root_.drop_framework();
        fw_ = nullptr;
    }
}

} // namespace
