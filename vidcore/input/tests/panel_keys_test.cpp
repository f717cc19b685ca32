// The panel keys of products 20 and 23: events in a mode against the
// request built, byte for byte, and the next mode.
#include "panel_keys.h"
#include "key_recorder.h"

#include "board_sim.h"
#include "global_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
    int mode, key, key_mode;
    std::string want; // the request, "" for none
    int next;
};

const char *op(int opid) {
    static std::string s;
    s = R"({"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" +
        std::to_string(opid) + "}";
    return s.c_str();
}

// The notices each step posts, when a test looks at them.
struct Notices {
    int step;
    std::vector<std::string> want;
};

void run(const std::vector<Step> &steps, const Json &ptz = Json::object(), int run_status = 1,
         const Json &camera = Json::object(), const std::vector<Notices> &notices = {}) {
    KeyRecorder rec;
    PanelMotionState motion;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " key " + std::to_string(s.key));
        Json m = Json::object();
        const int next = RemoteCtrl_Panel_Key(s.mode, s.key, s.key_mode, m, run_status, ptz, camera, ptz,
                                              Json::object(), Json::object(), &motion);
        EXPECT_EQ(m.empty() ? "" : m.dump(), s.want);
        EXPECT_EQ(next, s.next);
        const std::vector<std::string> got = rec.take();
        for (const Notices &n : notices) {
            if (n.step == int(i)) {
                EXPECT_EQ(got, n.want);
            }
        }
    }
}

std::string cur_key(int code) {
    return R"(gui {"group":"osd","opt":"set_cur_key","data":{"cur_key":)" + std::to_string(code) +
           R"(,"Remote_control_type":2}})";
}
std::string shown(int type, int sub, int flag, int dur) {
    return R"(gui {"group":"osd","opt":"show_operate","data":{"operate_type":)" + std::to_string(type) +
           ",\"add_sub_mode\":" + std::to_string(sub) + ",\"show_flag\":" + std::to_string(flag) +
           ",\"show_duration\":" + std::to_string(dur) + "}}";
}
std::string exposure(const std::string &data) {
    return R"({"target":{"path":"camera","group":"setinfo"},"group":"camera","opt":"set_exposure_info","data":)" +
           data + R"(,"execute":1})";
}

TEST(PanelKeys, PtzModeMovesWhileHeld) {
    run({{0, 47, 4, op(4), 0},
         {0, 147, 1, "", 0},
         {0, 147, 2, "", 0},
         {0, 147, 0, op(6), 0},
         {0, 17, 4, op(8), 0},
         {0, 17, 3, op(12), 0},
         {0, 20, 4, op(34), 0},
         // A mode key stops what moves.
         {0, 46, 3, op(43), 1},
         {0, 33, 4, "", 0},
         {9, 47, 4, "", 9}});
}

TEST(PanelKeys, LensModeZoomsAndFocusesByFocusMode) {
    run({{1, 17, 4, op(14), 1}, {1, 17, 3, op(18), 1}, {1, 47, 4, op(20), 1}, {1, 47, 3, op(43), 1}},
        Json{{"focusmode", {{"selected_id", 1}}}}, 1, Json::object(),
        {{0, {shown(8, 1, 1, 0)}}, {1, {shown(8, 1, 0, 0)}}, {2, {}}});
    // Automatic focus: the left key marks focusing, so its release stops.
    run({{1, 22, 4, "", 1}, {1, 22, 3, op(43), 1}, {1, 47, 4, "", 1}, {1, 47, 3, "", 1}},
        Json{{"focusmode", {{"selected_id", 0}}}});
    // A focus mode that cannot be read moves nothing.
    run({{1, 47, 4, "", 1}}, Json{{"focusmode", "x"}});
}

TEST(PanelKeys, PresetsAndCommonKeys) {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.panel_base_mode = 1;
    global_params_set(&gp, GP_PANEL_REMOTE);
    board_sim_clock_manual();
    run({{2, 45, 3,
          R"({"execute":1,"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,"data":{"id":3}})",
          1},
         {2, 45, 4, "", 2},
         {2, 16, 3, "", 2},
         {0, 35, 3, "", 2},
         {0, 125, 2, "", 3},
         {2, 48, 3, op(38), 2},
         {7, 48, 4, "", 7},
         {0, 18, 3, "", 6}});
    board_sim_clock_real();
    run({{0, 136, 2, R"({"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_on"})", 0}},
        Json::object(), 0);
    run({{0, 136, 2, R"({"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_off"})", 0}});
}

TEST(PanelKeys, MenuModeHandsPressesToTheGui) {
    run({{0, 47, 4, op(4), 0},
         // The menu key while panning stops it and opens the menu.
         {0, 30, 4, op(43), 7},
         {7, 47, 4, "", 7},
         {7, 47, 3, "", 7},
         {7, 147, 1, "", 7},
         {7, 16, 4, "", 7},
         {7, 48, 4, "", 7},
         {7, 48, 3, "", 7},
         {7, 46, 3, "", 1}},
        Json::object(), 1, Json::object(),
        {{1, {cur_key(0x4443)}}, {2, {cur_key(0x440A)}}, {3, {}}, {4, {}}, {5, {}}, {6, {cur_key(0x4409)}}, {7, {}}});
}

TEST(PanelKeys, ExposureModeStepsByTheCameraMode) {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.panel_base_mode = 0;
    gp.lens_limits.max_aperture_id = 5;
    global_params_set(&gp, GP_PANEL_REMOTE);
    global_params_set(&gp, GP_LENS_LIMITS);
    auto cam = [](int m, int bias_enable) {
        return Json{{"exposure",
                     {{"mode", {{"selected_id", m}}},
                      {"bias_enable", bias_enable},
                      {"bias", 2},
                      {"shutter", {{"selected_id", 0}, {"shutter_list", {"1/30", "1/60", "1/120"}}}},
                      {"gain_limit", 16}}}};
    };
    const Json ptz{{"aperture", {{"selected_id", 5}}}};
    // Shutter mode: down at 0 stays 0; up steps.
    run({{6, 45, 3, exposure(R"({"shutter":{"selected_id":0}})"), 6},
         {6, 17, 3, exposure(R"({"shutter":{"selected_id":1}})"), 6},
         {6, 47, 3, exposure(R"({"gain_limit":16})"), 6},
         {6, 17, 4, "", 6},
         {6, 117, 0, "", 6},
         {6, 16, 3, "", 6},
         {6, 18, 3, "", 0}},
        ptz, 1, cam(2, 1),
        {{0, {shown(3, 0, 1, 3)}}, {2, {shown(4, 1, 1, 3)}}, {3, {}}, {6, {R"(gui {"group":"osd","opt":"close_show_operate"})"}}});
    // Bias switched off: the unchanged bias; aperture at its limit.
    run({{6, 17, 3, exposure(R"({"bias":2})"), 6}}, ptz, 1, cam(0, 0));
    run({{6, 17, 3, R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_aperture","data":{"aperture":5},"execute":1})", 6},
         {6, 22, 3, exposure(R"({"shutter":{"selected_id":0}})"), 6},
         {6, 47, 3, exposure(R"({"shutter":{"selected_id":1}})"), 6}},
        ptz, 1, cam(1, 1));
    // An exposure mode outside 0..3: only "execute".
    run({{6, 17, 3, R"({"execute":1})", 6}}, ptz, 1, cam(7, 1), {{0, {}}});
}

} // namespace
