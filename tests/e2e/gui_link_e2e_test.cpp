// The GUI link in the test program's private network namespace: what the
// device posts to the user-interface program's fixed port at start and on
// the "ui" group, the interface flag as the program answers it, and a
// planted stand-in program started and ended by the device.
#include "fixture.h"
#include "gui_recorder.h"
#include "kit.h"
#include "netns.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace gui_link_e2e_test {

using e2e::Json;

namespace {

bool in_namespace() {
    std::string why;
    if (!e2e::private_network_once(&why)) {
        std::cerr << "no private network namespace: " << why << "\n";
        return false;
    }
    return true;
}

e2e::Options on_product(int product, int rotation, bool prompt) {
    e2e::Options opt;
    opt.private_network = true;
    opt.small_picture = true;
    opt.product_id = product;
    opt.edits.push_back({"osd_setup", [rotation, prompt](Json &d) {
                             d["menu_revolve_mode"]["selected_id"] = rotation;
                             if (!prompt)
                                 d.erase("Prompt Mode");
                         }});
    return opt;
}

// The processes running the program file at `path`.
std::vector<pid_t> programs_at(const std::string &path) {
    std::vector<pid_t> pids;
    char want[PATH_MAX];
    if (!realpath(path.c_str(), want))
        return pids;
    DIR *d = opendir("/proc");
    if (!d)
        return pids;
    while (dirent *e = readdir(d)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        char exe[PATH_MAX];
        const ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n > 0 && std::string(exe, size_t(n)) == want)
            pids.push_back(pid);
    }
    closedir(d);
    return pids;
}

Json ui(e2e::Device &dev, const char *option, const Json &req) {
    Json full = req;
    full["group"] = "ui";
    return dev.api(std::string("/osd?option=") + option, full.dump()).json();
}

// A box whose program is touchdeck.
e2e::Options touchdeck_box() {
    e2e::Options opt = on_product(19, 0, true);
    opt.edits.push_back({"product_setup", [](Json &d) { d["ui_program"] = "touchdeck"; }});
    return opt;
}

// Plants the recorder as the device's program NAME before its start (the
// root is made with the device), as a regular file of the root; false when
// the copy failed.
bool plant_recorder(const e2e::Device &dev, const std::string &name) {
    std::string out;
    const bool ok = e2e::run_program({"cp", GUI_RECORDER_BIN, dev.root() + "/mnt/apps/" + name}, &out) == 0;
    if (!ok)
        ADD_FAILURE() << out;
    return ok;
}

} // namespace

TEST(GuiLink, StartUpMessagesByRotationAndProduct) {
    if (!in_namespace())
        GTEST_SKIP();
    struct Case {
        int product, rotation;
        std::vector<std::string> opts;
    } cases[] = {
        {12, 2, {"show_ip", "set_menu_revolve", "set_prompt_mode"}},
        {1, 4, {"show_ip", "set_prompt_mode"}},
    };
    for (const Case &c : cases) {
        // The GUI program's port alone: the preview producer tells the LCD
        // program's (9460) of its memory on its own.
        e2e::GuiRecorder rec;
        ASSERT_TRUE(rec.start({9458}));
        e2e::Device dev(on_product(c.product, c.rotation, false));
        ASSERT_TRUE(dev.start());
        ASSERT_TRUE(e2e::poll_until([&] { return rec.opts().size() >= c.opts.size(); }, 30000, 100));
        EXPECT_EQ(rec.opts(), c.opts) << c.product;
        const Json last = Json::parse(rec.requests().back().body);
        EXPECT_EQ(last["data"]["Prompt Mode"], 1) << "absent: 1";
        EXPECT_EQ(rec.requests()[0].port, 9458);
        EXPECT_NE(rec.requests()[0].query.find("option=setinfo"), std::string::npos);
        dev.stop();
    }
}

TEST(GuiLink, UiGroupReachesTheProgram) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start({9458}));
    e2e::Device dev(on_product(0, 0, true));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(e2e::poll_until([&] { return rec.opts().size() >= 3; }, 30000, 100));
    rec.clear();

    const int codes[] = {17417, 17475, 17413, 17421, 17416, 17418};
    for (int opid = 0; opid < 6; ++opid) {
        EXPECT_EQ(ui(dev, "setinfo", {{"opt", "ui_control"}, {"opid", opid}})["status"], "00000");
        ASSERT_TRUE(e2e::poll_until([&] { return rec.requests().size() == 1; }, 10000, 20)) << opid;
        const Json got = Json::parse(rec.requests()[0].body);
        EXPECT_EQ(got.dump(), (Json{{"group", "osd"}, {"opt", "set_cur_key"},
                                    {"data", {{"cur_key", codes[opid]}, {"Remote_control_type", 1}}}})
                                  .dump());
        rec.clear();
    }
    EXPECT_EQ(ui(dev, "setinfo", {{"opt", "ui_control"}, {"opid", 9}})["status"], "00000");

    // "ui_open" while the program answers with its menu state first: the
    // call-back is served at once, not after the sender's time-out.
    rec.call_back(dev.api_port(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ui(dev, "setinfo", {{"opt", "ui_open"}})["status"], "00000");
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the call-back waited on a lock";
    rec.call_back(0);
    rec.clear();
    ui(dev, "setinfo", {{"opt", "ui_open"}}); // menu open: nothing
    ui(dev, "setinfo", {{"opt", "ui_close"}});
    ASSERT_TRUE(e2e::poll_until([&] { return !rec.requests().empty(); }, 10000, 20));
    EXPECT_EQ(rec.opts(), std::vector<std::string>{"set_osd_close"});

    // The interface flag.
    rec.flag(true);
    EXPECT_EQ(ui(dev, "getinfo", {{"opt", "get_ui_interface"}})["data"]["interface"], 1);
    rec.flag("yes");
    EXPECT_EQ(ui(dev, "getinfo", {{"opt", "get_ui_interface"}})["status"], "00003");
    rec.answer(e2e::GuiRecorder::Answer::kGarbage);
    EXPECT_EQ(ui(dev, "getinfo", {{"opt", "get_ui_interface"}})["data"]["interface"], 0);
    rec.stop();
    EXPECT_EQ(ui(dev, "getinfo", {{"opt", "get_ui_interface"}})["data"]["interface"], 0) << "nobody listens";
    EXPECT_EQ(dev.stop(), 0);
}

TEST(GuiLink, PlantedStandInIsStartedAndEndedWithTheDevice) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::Device dev(touchdeck_box());
    ASSERT_TRUE(plant_recorder(dev, "touchdeck"));
    const std::string apps = dev.root() + "/mnt/apps/";
    ASSERT_TRUE(dev.start());
    const auto started = std::chrono::steady_clock::now();
    const std::string log = apps + "touchdeck.log";
    ASSERT_TRUE(e2e::poll_until([&] { return e2e::slurp(log).find("started") != std::string::npos; }, 30000, 100));
    EXPECT_NE(e2e::slurp(dev.root() + "/tmp/commands.log").find("killall -9 touchdeck"), std::string::npos);
    dev.api("/osd?option=setinfo", Json{{"group", "ui"}, {"opt", "ui_control"}, {"opid", 2}}.dump());
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::slurp(log).find("set_cur_key") != std::string::npos; }, 10000, 100));
    const Json first = Json::parse(e2e::slurp(log).substr(0, e2e::slurp(log).find('\n')));
    const int pid = first["started"];
    EXPECT_EQ(kill(pid, 0), 0);
    // Ten seconds after the start the one stand-in still runs, and no other:
    // looked at all along, so one started again or gone shows at once.
    std::vector<pid_t> running;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
        running = programs_at(apps + "touchdeck");
        ASSERT_EQ(running, std::vector<pid_t>{pid});
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(e2e::poll_until([&] { return kill(pid, 0) != 0; }, 10000, 100)) << "ends with vidcore";
}

// The pids a planted stand-in wrote at its starts, in order.
std::vector<int> started_pids(const std::string &log) {
    std::vector<int> pids;
    std::istringstream in(e2e::slurp(log));
    for (std::string line; std::getline(in, line);) {
        const Json j = Json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("started"))
            pids.push_back(j["started"].get<int>());
    }
    return pids;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// product_setup "osd_menu" 1 starts the on-screen-menu program at system
// start (its killall first), once when "ui_program" names it too, never on
// product 5; the release asks it to close before it is ended.
TEST(GuiLink, OsdMenuFlagStartsTheMenuProgramAndClosesItAtRelease) {
    if (!in_namespace())
        GTEST_SKIP();
    const struct {
        const char *what;
        int product, menu;
        const char *program;
        size_t starts;
    } cases[] = {
        {"factory settings", 0, 0, "", 0},
        {"the flag", 0, 1, "", 1},
        {"the flag and the model's program", 12, 1, "osd", 1},
        {"the model's program alone", 0, 0, "osd", 1},
        {"product 5", 5, 1, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Options opt = on_product(c.product, 0, true);
        const std::string program = c.program;
        opt.edits.push_back({"product_setup", [&](Json &d) {
                                 if (c.menu)
                                     d["osd_menu"] = c.menu;
                                 if (!program.empty())
                                     d["ui_program"] = program;
                             }});
        e2e::Device dev(opt);
        ASSERT_TRUE(plant_recorder(dev, "osd"));
        const std::string apps = dev.root() + "/mnt/apps/";
        ASSERT_TRUE(dev.start());
        // The start runs before the API answers.
        const std::string log = apps + "osd.log";
        if (c.starts)
            ASSERT_TRUE(e2e::poll_until([&] { return !started_pids(log).empty(); }, 30000, 100));
        EXPECT_EQ(count_of(e2e::slurp(dev.root() + "/tmp/commands.log"), "killall -9 osd"), c.starts);
        EXPECT_EQ(dev.stop(), 0);
        EXPECT_EQ(started_pids(log).size(), c.starts);
        if (c.starts)
            EXPECT_EQ(count_of(e2e::slurp(log), "set_gui_close"), size_t(c.menu)) << e2e::slurp(log);
        for (int pid : started_pids(log))
            EXPECT_TRUE(e2e::poll_until([&] { return kill(pid, 0) != 0; }, 10000, 100)) << "ends with vidcore";
    }
}

// A program that ends while vidcore runs (a crash, a kill) is started again
// after a pause, logged, and the new one takes vidcore's notifications.
TEST(GuiLink, AProgramThatEndsIsStartedAgain) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::Device dev(touchdeck_box());
    ASSERT_TRUE(plant_recorder(dev, "touchdeck"));
    const std::string apps = dev.root() + "/mnt/apps/";
    ASSERT_TRUE(dev.start());
    const std::string log = apps + "touchdeck.log";
    ASSERT_TRUE(e2e::poll_until([&] { return started_pids(log).size() == 1; }, 30000, 100));
    const int first = started_pids(log)[0];
    kill(first, SIGKILL);
    ASSERT_TRUE(e2e::poll_until([&] { return started_pids(log).size() == 2; }, 60000, 100)) << dev.log_tail(3000);
    const int second = started_pids(log)[1];
    EXPECT_NE(second, first);
    EXPECT_NE(dev.log().find("ui program /mnt/apps/touchdeck ended (signal 9); started again in 3 s"),
              std::string::npos)
        << dev.log_tail(3000);
    EXPECT_NE(dev.log().find("ui program /mnt/apps/touchdeck started again (pid " + std::to_string(second) + ")"),
              std::string::npos);
    const size_t before = e2e::slurp(log).size();
    dev.api("/osd?option=setinfo", Json{{"group", "ui"}, {"opt", "ui_control"}, {"opid", 2}}.dump());
    EXPECT_TRUE(e2e::poll_until(
        [&] { return e2e::slurp(log).find("set_cur_key", before) != std::string::npos; }, 10000, 100));
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(e2e::poll_until([&] { return kill(second, 0) != 0; }, 10000, 100)) << "ends with vidcore";
    EXPECT_EQ(started_pids(log).size(), 2u) << "not started again once vidcore ended it";
}

TEST(GuiLink, MissingStandInIsWarnedAndTheApiServes) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::Device dev(touchdeck_box());
    ASSERT_TRUE(dev.start());
    EXPECT_TRUE(e2e::poll_until(
        [&] { return dev.log().find("ui program /mnt/apps/touchdeck not found") != std::string::npos; }, 10000, 100));
    EXPECT_EQ(ui(dev, "setinfo", {{"opt", "set_osd_state"}, {"data", {{"osd_state", 0}}}})["status"], "00000");
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace gui_link_e2e_test
