// The panel keys of products 20 and 23: events in a mode against the
// request built, byte for byte, and the next mode.
#include "panel_keys.h"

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

void run(const std::vector<Step> &steps, const Json &ptz = Json::object(), int run_status = 1) {
    PanelMotionState motion;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " key " + std::to_string(s.key));
        Json m = Json::object();
        const int next = RemoteCtrl_Panel_Key(s.mode, s.key, s.key_mode, m, run_status, ptz, Json::object(), ptz,
                                              Json::object(), Json::object(), &motion);
        EXPECT_EQ(m.empty() ? "" : m.dump(), s.want);
        EXPECT_EQ(next, s.next);
    }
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
        Json{{"focusmode", {{"selected_id", 1}}}});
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
         {7, 48, 4, op(38), 7},
         {0, 18, 3, "", 6}});
    board_sim_clock_real();
    run({{0, 136, 2, R"({"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_on"})", 0}},
        Json::object(), 0);
    run({{0, 136, 2, R"({"execute":1,"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"power_off"})", 0}});
}

} // namespace
