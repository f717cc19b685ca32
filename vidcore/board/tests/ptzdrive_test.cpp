// ptzdrive sessions over every lens id the motor manager wires, both board
// variants and the MCU: homing results and where the homed axes stand, a
// pan/tilt and a zoom go-to checked against the motor (or MCU) model, and
// the IR-cut drive released about 600 ms after a switch.
#include "lens_optical.h"

#include "board_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#ifdef PTZDRIVE_PATH
namespace {

using nlohmann::json;

struct DriveCase {
    int lens_id;
    const char *model; // the lens table the mechanics carry
    int variant;
    int mcu;
};

std::ostream &operator<<(std::ostream &o, const DriveCase &c) {
    return o << "lens " << c.lens_id << " (" << c.model << ") variant " << c.variant << " mcu " << c.mcu;
}

// One ptzdrive session on a root copied from rootfs, the product settings
// naming the lens id (the lens list is padded with `model`) and the board
// description its mechanics. Returns the replies (log lines dropped).
Strings run_session(const DriveCase &c, int pan_max, int tilt_max, const std::string &cmds, int scale) {
    char tmpl[] = "/tmp/pv.XXXXXX";
    if (!mkdtemp(tmpl))
        return {};
    const std::string root = tmpl;
    std::filesystem::copy(ROOTFS_DIR, root, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root + "/sim");
    const std::string product_path = root + "/mnt/appsconfig/config/product_setup.json";
    json product = json::parse(std::ifstream(product_path), nullptr, false);
    if (!product.is_object())
        product = json::object();
    json &list = product["lens_list"];
    if (!list.is_array())
        list = json::array();
    const LensTableData *t = lens_table_find(c.model);
    while (list.size() <= size_t(c.lens_id))
        list.push_back({{"lens_info", c.model}, {"zoommax", t ? t->max_ratio : 100}, {"zoommin", 100}});
    product["lens_id"] = c.lens_id;
    product["pan_max"] = pan_max;
    product["tilt_max"] = tilt_max;
    product["mcu_online"] = c.mcu;
    std::ofstream(product_path) << product.dump();
    json board = {{"ptz_mechanics", true}, {"lens_id", c.lens_id},  {"board_variant", c.variant},
                  {"pan_max", pan_max},    {"tilt_max", tilt_max},  {"mcu_online", c.mcu}};
    if (c.lens_id > 3)
        board["lens_model"] = c.model;
    std::ofstream(root + "/sim/board.json") << board.dump();
    std::ofstream(root + "/cmds") << cmds;

    const std::string cmd = std::string(PTZDRIVE_PATH) + " --root " + root + " --clock-scale " + std::to_string(scale) +
                            " < " + root + "/cmds 2>/dev/null";
    Strings lines;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char *buf = nullptr;
        size_t cap = 0;
        ssize_t n;
        while ((n = getline(&buf, &cap, p)) > 0) {
            std::string l(buf, size_t(n));
            if (!l.empty() && l.back() == '\n')
                l.pop_back();
            for (const char *prefix : {"opt ", "init", "ready", "exit", "sleep", "still", "{", "["})
                if (l.rfind(prefix, 0) == 0) {
                    lines.push_back(l);
                    break;
                }
        }
        std::free(buf);
        EXPECT_EQ(pclose(p), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return lines;
}

// The values of an "opt ID -> RC V1 .. V6" reply (RC first).
std::vector<int> opt_values(const std::string &line) {
    std::vector<int> v;
    const size_t at = line.find("->");
    if (at == std::string::npos)
        return v;
    std::istringstream in(line.substr(at + 2));
    int x;
    while (in >> x)
        v.push_back(x);
    return v;
}

json doc(const std::string &line) { return json::parse(line, nullptr, false); }

class PtzDriveLens : public ::testing::TestWithParam<DriveCase> {};

TEST_P(PtzDriveLens, HomesAndGoesTo) {
    const DriveCase c = GetParam();
    const bool mech_ptz = c.variant == 0; // the single-chip board has no pan/tilt
    const int pan_max = mech_ptz || c.mcu ? 36000 : 0, tilt_max = mech_ptz || c.mcu ? 9000 : 0;
    LensParams lens{};
    ASSERT_EQ(optical_parameters(&lens, c.model, nullptr), 0);
    const int ratio = lens_ratio_at_or_above(&lens, lens.max_ratio / 2);
    const bool two_groups = lens.zoom_groups == 2;

    const char *axes[] = {"pan", "tilt", "zoom1", "zoom2", "focus"};
    // The motors the board carries (the MCU answers for all of them).
    std::vector<int> shown;
    std::string gets;
    if (c.mcu) {
        gets = "board get mcu\n";
    } else {
        for (int a = 0; a < 5; ++a)
            if ((a != 0 && a != 1 && a != 3) || mech_ptz) {
                shown.push_back(a);
                gets += std::string("board get motor.") + axes[a] + "\n";
            }
    }
    const size_t n_gets = c.mcu ? 1 : shown.size();
    // The start-up: homing; with the MCU, its own seek of the lens homes
    // and the lens worker's move back to the ratio the pose was read with
    // before the handshake. It and the moves below have ended once the
    // motors and the pose stand still and agree while the driver works and
    // its motor workers find nothing left to move (`still`): ten minutes of
    // board time is ample for the longest of them. The board time slept
    // first is about what the moves take on a quiet machine.
    const std::string settle = c.mcu ? "sleep 60000\n" : "sleep 24000\n";
    std::string cmds = "init\nready\n" + settle + "still 600000\nopt 53\nopt 45\nopt 21\n" + gets;
    if (pan_max > 0)
        cmds += "opt 44 1500 800\n";
    cmds += "opt 29 " + std::to_string(ratio) + "\n";
    cmds += (c.mcu ? "sleep 60000\n" : "sleep 48000\n") + std::string("still 600000\nopt 45\nopt 21\n");
    cmds += gets + "exit\n";
    const Strings out = run_session(c, pan_max, tilt_max, cmds, 50);
    const size_t expected = 7 + n_gets + (pan_max > 0) + 1 + 4 + n_gets + 1;
    ASSERT_EQ(out.size(), expected) << c;
    size_t i = 0;
    EXPECT_EQ(out[i++], "init -> 0");
    EXPECT_EQ(out[i++], "ready -> 0");
    EXPECT_EQ(out[i++], "sleep -> 0");
    EXPECT_EQ(out[i++], "still -> 0") << c;

    // Homing: pan and tilt when the board has them, zoom and focus for
    // every lens id here; with the MCU nothing is homed (it keeps its own
    // positions).
    const std::vector<int> homing = opt_values(out[i++]);
    ASSERT_GE(homing.size(), 5u);
    if (c.mcu)
        EXPECT_EQ(std::vector<int>(homing.begin() + 1, homing.begin() + 5), (std::vector<int>{0, 0, 0, 0})) << c;
    else
        EXPECT_EQ(std::vector<int>(homing.begin() + 1, homing.begin() + 5),
                  (std::vector<int>{pan_max > 0, tilt_max > 0, 1, 1}))
            << c;
    const std::vector<int> pt0 = opt_values(out[i++]);
    const std::vector<int> pose0 = opt_values(out[i++]);
    ASSERT_EQ(pt0.size(), 7u);
    ASSERT_EQ(pose0.size(), 7u);

    json before[5], after[5];
    auto take = [&](json *into) {
        if (c.mcu)
            into[0] = doc(out[i++]);
        for (int a : shown)
            into[a] = doc(out[i++]);
    };
    // Where the motors stand: from the motor models, or from the MCU.
    auto positions = [&](const json *from, int *at) {
        for (int a = 0; a < 5; ++a) {
            at[a] = 0;
            if (c.mcu) {
                at[a] = from[0].value("positions", json::object()).value(axes[a], -99999);
            } else if (from[a].is_object()) {
                EXPECT_FALSE(from[a].value("moving", true)) << c << " " << axes[a];
                at[a] = from[a].value("position", -99999);
            }
        }
    };
    take(before);
    int home_at[5];
    positions(before, home_at);
    if (c.mcu) {
        // The lens data the MCU was given name the lens' homes.
        EXPECT_EQ(before[0]["lens"]["home"], json::array({lens.home_focus * 2, lens.home_zoom1 * 4, lens.home_zoom2 * 4}))
            << c;
    } else {
        // The mechanics put each edge where the lens tables put the home.
        const int homes[5] = {0, 0, lens.home_zoom1, lens.home_zoom2, lens.home_focus};
        for (int a : shown)
            EXPECT_EQ(before[a].value("home", -99999), homes[a]) << c << " " << axes[a];
        // Pan and tilt have not moved since they were homed.
        if (mech_ptz) {
            EXPECT_EQ(home_at[0], 0) << c;
            EXPECT_EQ(home_at[1], 0) << c;
        }
    }
    // Homing set the driver's counts to the home coordinates; after the
    // lens worker's first tracking move they still equal the motors'
    // positions (an axis homed off its edge would differ by the miss), and
    // the zoom stays on the row of the homed zoom position.
    EXPECT_EQ(pt0[1], home_at[0]) << c;
    EXPECT_EQ(pt0[2], home_at[1]) << c;
    EXPECT_EQ(pose0[4], home_at[4]) << c;
    const LensZoom z0{home_at[2], home_at[3]};
    EXPECT_EQ(pose0[3], lens_ratio_of(&lens, &z0)) << c;
    if (!c.mcu) {
        const LensZoom zh{lens.home_zoom1, lens.home_zoom2};
        LensZoom row{};
        lens_zoom_window(&lens, lens_ratio_of(&lens, &zh), &row, nullptr, nullptr);
        EXPECT_EQ(pose0[3], lens_ratio_of(&lens, &zh)) << c;
        EXPECT_EQ(home_at[2], row.zoom1) << c;
        if (c.lens_id == 1) { // the one lens whose zoom2 is homed
            EXPECT_EQ(home_at[3], row.zoom2) << c;
        }
    }

    if (pan_max > 0) {
        EXPECT_EQ(out[i++], "opt 44 -> 0 1500 800 0 0 0 0");
    }
    EXPECT_EQ(out[i++].rfind("opt 29 -> 0 ", 0), 0u);
    EXPECT_EQ(out[i++], "sleep -> 0");
    EXPECT_EQ(out[i++], "still -> 0") << c;
    const std::vector<int> pt = opt_values(out[i++]);
    const std::vector<int> pose = opt_values(out[i++]);
    ASSERT_EQ(pt.size(), 7u);
    ASSERT_EQ(pose.size(), 7u);
    EXPECT_EQ(pose[3], ratio) << c;
    if (pan_max > 0) {
        EXPECT_EQ(pt[1], 1500) << c;
        EXPECT_EQ(pt[2], 800) << c;
    }

    take(after);
    int at[5];
    positions(after, at);
    if (pan_max > 0) {
        EXPECT_EQ(at[0], pt[1]) << c;
        EXPECT_EQ(at[1], pt[2]) << c;
    }
    const LensZoom z{at[2], at[3]};
    EXPECT_EQ(lens_ratio_of(&lens, &z), pose[3]) << c;
    EXPECT_EQ(at[4], pose[4]) << c;
    LensZoom want{};
    lens_zoom_window(&lens, ratio, &want, nullptr, nullptr);
    EXPECT_EQ(at[2], want.zoom1) << c;
    if (two_groups && (c.mcu || c.variant == 0)) {
        EXPECT_EQ(at[3], want.zoom2) << c;
    } else if (c.mcu) {
        EXPECT_EQ(at[3], 0) << c << ": zoom2 moved on a one-group lens";
    } else if (c.variant == 0) {
        EXPECT_EQ(after[3].value("position", -99999), before[3].value("position", -88888))
            << c << ": zoom2 moved on a one-group lens";
    }
    EXPECT_EQ(out[i++], "exit -> 0");
}

INSTANTIATE_TEST_SUITE_P(LensIds, PtzDriveLens,
                         ::testing::Values(DriveCase{0, "T5589B", 0, 0}, DriveCase{1, "T5723A", 0, 0},
                                           DriveCase{2, "F161X1", 0, 0}, DriveCase{3, "F028X", 0, 0},
                                           DriveCase{8, "T5589B", 0, 0}, DriveCase{9, "F161X1", 0, 0},
                                           DriveCase{10, "T5589B", 0, 0}, DriveCase{11, "F161X1", 0, 0},
                                           DriveCase{12, "F161X1", 0, 0}, DriveCase{0, "T5589B", 1, 0},
                                           DriveCase{2, "F161X1", 1, 0}, DriveCase{10, "T5589B", 1, 0},
                                           DriveCase{12, "F161X1", 1, 0}, DriveCase{0, "T5589B", 0, 1},
                                           DriveCase{2, "F161X1", 0, 1}));

// Switching the IR-cut filter writes 6 (on) or 5 (off) to chip B register
// 0x2C and 4 (coast) about 600 ms of board time later.
TEST(PtzDriveIrcut, SwitchThenCoast) {
    // The driver coasts after a count of its passes, each at least 20 ms
    // of board time: on the board's own clock, since on a faster one the
    // time a busy machine keeps a pass waiting grows by the clock's factor
    // for every pass counted.
    const Strings out = run_session(DriveCase{0, "T5589B", 0, 0}, 36000, 9000,
                                    "init\nready\nopt 17 1\nsleep 1500\nopt 17 0\nsleep 1500\n"
                                    "board trace spi1.1\nexit\n",
                                    1);
    ASSERT_EQ(out.size(), 8u);
    const json trace = doc(out[6]);
    ASSERT_TRUE(trace.is_array()) << out[6].substr(0, 200);
    std::vector<std::pair<int, long long>> writes; // value, board ms
    for (const json &e : trace) {
        const std::string v = e.value("value", "");
        const size_t at = v.find("tx=2c ");
        if (e.value("key", "") == "xfer" && at != std::string::npos)
            writes.emplace_back(std::stoi(v.substr(at + 6, 2), nullptr, 16), e.value("t_ms", 0LL));
    }
    // Start-up: off, coast after homing; then on, coast; off, coast.
    ASSERT_EQ(writes.size(), 6u);
    const int values[] = {5, 4, 6, 4, 5, 4};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(writes[k].first, values[k]) << k;
    for (size_t k : {2u, 4u}) {
        const long long held = writes[k + 1].second - writes[k].second;
        EXPECT_GE(held, 560) << k;
        EXPECT_LE(held, 1200) << k;
    }
}

} // namespace
#endif
