// The way a new user starts the device: the start script of scripts/run, as
// a user who may not listen on ports below 1024, moves the device's low
// ports and prints addresses that work. Runs in a private network namespace
// so the fixed ports it moves to cannot meet anything else on the machine.
#include "child.h"
#include "fixture.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace run_script_test {

namespace {

constexpr uid_t kNobody = 65534;
const std::string kSetpriv[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"};

std::vector<std::string> as_nobody(std::vector<std::string> argv) {
    std::vector<std::string> all(std::begin(kSetpriv), std::end(kSetpriv));
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The script as a terminal runs it: in a process group of its own, its
// output taken as it comes. The output goes to a file the test reads: a
// pipe that the test leaves unread while it does other things can fill up,
// and vidcore would then wait on its next log line, its streams and its
// shutdown with it.
class Script {
public:
    e2e::Child child;

    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &out) {
        out_ = out;
        e2e::ChildOptions opt;
        opt.pipe_out = false;
        opt.own_group = true;
        opt.env = env;
        std::vector<std::string> all = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh", out};
        all.insert(all.end(), argv.begin(), argv.end());
        return child.start(all, opt);
    }
    // The output until it matches or the time-out passes; the match holds
    // until the next call.
    bool read_until(const std::regex &pattern, std::smatch *m, int timeout_ms) {
        return e2e::poll_until(
            [&] {
                said_ = e2e::slurp(out_);
                return std::regex_search(said_, *m, pattern);
            },
            timeout_ms, 100);
    }
    std::string text() const { return e2e::slurp(out_); }

private:
    std::string out_;
    std::string said_;
};

// vidcore's API answers on the port the script printed, within a minute:
// the device has started. vidcore takes a Ctrl-C once its start-up steps
// are done, so a wait for its end counts from here.
::testing::AssertionResult api_answers(int port) {
    int status = 0;
    if (e2e::poll_until(
            [&] {
                status = e2e::curl_post(port, "/test?option=getinfo", "{}").status;
                return status == 200;
            },
            60000, 200))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the API on port " << port << " did not answer (HTTP " << status << ")";
}

// Ctrl-C, as a user presses it, ends the script within 30 s. When it does
// not, the failure shows what was still running: the processes of the
// script's group and where vidcore's threads wait.
::testing::AssertionResult ctrl_c_ends(e2e::Child &s) {
    const pid_t group = s.pid();
    kill(group, SIGINT);
    if (s.wait(30000) >= 0)
        return ::testing::AssertionSuccess();
    std::string left;
    const std::string g = std::to_string(group);
    e2e::run_program({"bash", "-c",
                      "ps -e -o pid,pgid,stat,wchan:24,etime,args | awk 'NR == 1 || $2 == " + g +
                          "'; for p in $(pgrep -g " + g +
                          " -x vidcore); do echo \"vidcore's threads:\"; for t in /proc/$p/task/*; do "
                          "echo \"  $(cat $t/comm) $(cat $t/wchan)\"; done | sort | uniq -c; "
                          "command -v gdb >/dev/null || continue; gdb -batch -p $p -ex 'thread apply all bt 6' 2>&1 | "
                          "grep '^#\\|^Thread\\|ptrace\\|attach'; done"},
                     &left, {}, 120000);
    kill(-group, SIGKILL);
    s.stop(SIGKILL, 5000);
    return ::testing::AssertionFailure() << "the start script did not end on Ctrl-C; still running:\n" << left;
}

// A working root another local user could have made first in the shared
// /tmp (a link, a folder of theirs, one anybody may write) is refused before
// anything is written into it, and so is an API port above 65535.
TEST(RunScript, RefusesARootOthersCouldHaveMadeAndAnApiPortBeyondTheRange) {
    const std::string script = std::string(VIDCORE_SOURCE_DIR) + "/scripts/lib/start-device";
    char tmpl[] = "/tmp/vcrootckXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Where a planted link would have the device write.
    const std::string away = dir + "/away";
    ASSERT_EQ(mkdir(away.c_str(), 0700), 0);

    struct Case {
        const char *what;
        std::function<void(const std::string &)> make; // plants the root
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {"a link", [&](const std::string &r) { ASSERT_EQ(symlink(away.c_str(), r.c_str()), 0); }, {}, "is a link"},
        {"written by others", [](const std::string &r) { ASSERT_EQ(mkdir(r.c_str(), 0700), 0); chmod(r.c_str(), 0777); },
         {}, "can be written by others"},
        {"written by its group", [](const std::string &r) { ASSERT_EQ(mkdir(r.c_str(), 0700), 0); chmod(r.c_str(), 0770); },
         {}, "can be written by others"},
        {"another user's",
         [](const std::string &r) {
             ASSERT_EQ(mkdir(r.c_str(), 0700), 0);
             if (geteuid() == 0) {
                 ASSERT_EQ(chown(r.c_str(), kNobody, kNobody), 0);
             }
         },
         {}, "belongs to"},
        {"a link, reset", [&](const std::string &r) { ASSERT_EQ(symlink(away.c_str(), r.c_str()), 0); }, {"--reset"},
         "is a link"},
        {"API port above 65535", [](const std::string &) {}, {"--http-port", "59649"}, "--http-port 59649 is not a port"},
        {"API port 56648", [](const std::string &) {}, {"--http-port", "56648"}, "from 1 to 56647"},
        {"port 0", [](const std::string &) {}, {"--http-port", "0"}, "from 1 to 56647"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && geteuid() != 0)
            continue; // only root can hand a folder to another user
        const std::string root = dir + "/root" + std::to_string(n++);
        c.make(root);
        // Standard error joins the output the test reads.
        std::vector<std::string> full = {"env", "VIDCORE_RUN_ROOT=" + root,
                                         "VIDCORE_BUILD_DIR=" + std::string(VIDCORE_BINARY_DIR), "/bin/sh", "-c",
                                         "exec \"$@\" 2>&1", "sh", script};
        full.insert(full.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_NE(e2e::run_program(full, &out), 0) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        if (c.args.empty() || c.args[0] == "--reset") {
            EXPECT_NE(out.find("set VIDCORE_RUN_ROOT"), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("API on"), std::string::npos) << out;
        struct stat st;
        if (lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            EXPECT_FALSE(e2e::run_program({"test", "-e", root + "/mnt"}, &out) == 0) << "written into " << root;
        }
    }
    std::string left;
    e2e::run_program({"ls", "-A", away}, &left);
    EXPECT_EQ(left, "") << "written through the link";
    std::string out;
    e2e::run_program({"rm", "-rf", dir}, &out);
}

TEST(RunScript, UnprivilegedUserGetsMovedPortsThatPlay) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running the start script as another user needs root (setpriv); skipped";
    std::string script = std::string(VIDCORE_SOURCE_DIR) + "/scripts/lib/start-device";
    std::string out;
    if (e2e::run_program(as_nobody({"test", "-x", script, "-a", "-x", VIDCORE_BIN, "-a", "-r",
                                    std::string(VIDCORE_SOURCE_DIR) + "/rootfs/mnt/appsconfig/config/stream_setup.json"}),
                         &out) != 0)
        GTEST_SKIP() << "the source or build tree is not readable by user " << kNobody << "; skipped";
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;

    char tmpl[] = "/tmp/vcrunXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(chown(root.c_str(), kNobody, kNobody), 0);
    // A board description of the user's own: a board clock twenty times
    // faster, so the zoom camera's homing takes seconds; the script adds
    // the mechanics to it.
    const std::string sim = root + "/sim";
    ASSERT_EQ(mkdir(sim.c_str(), 0755), 0);
    std::ofstream(sim + "/board.json") << R"({"clock": {"mode": "scaled", "factor": 20}})";
    ASSERT_EQ(chown(sim.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((sim + "/board.json").c_str(), kNobody, kNobody), 0);

    Script s;
    const std::vector<std::string> env = {
        "VIDCORE_RUN_ROOT=" + root, "VIDCORE_BUILD_DIR=" + std::string(VIDCORE_BINARY_DIR),
        "VIDCORE_IPC_TAG=_run" + std::to_string(getpid()),
        // onvifd's WS-Discovery port is a fixed one: not on this host's network.
        "VIDCORE_ONVIF_DISCOVERY=0"};
    ASSERT_TRUE(s.start(as_nobody({script}), env, root + ".out"));
    std::smatch m;
    ASSERT_TRUE(s.read_until(std::regex("watch (rtsp://127\\.0\\.0\\.1:(\\d+)/live/av0)"), &m, 30000)) << s.text();
    std::string url = m[1];
    EXPECT_EQ(m[2], "8554") << s.text();
    EXPECT_NE(s.text().find("ports below 1024 need root"), std::string::npos) << s.text();
    EXPECT_NE(s.text().find("http 80 -> 8080"), std::string::npos) << s.text();
    EXPECT_NE(s.text().find("API on http://127.0.0.1:16968/"), std::string::npos) << s.text();
    EXPECT_TRUE(s.read_until(std::regex("HLS on http://127\\.0\\.0\\.1:8081/index\\.m3u8 and "
                                        "http://127\\.0\\.0\\.1:8081/substream\\.m3u8"),
                             &m, 30000))
        << s.text();
    // onvifd beside vidcore, on the factory onvif port (8000 needs no moving).
    std::smatch onvif;
    EXPECT_TRUE(s.read_until(std::regex("ONVIF on http://127\\.0\\.0\\.1:8000/onvif/device_service"), &onvif, 30000))
        << s.text();
    std::smatch ws;
    EXPECT_TRUE(s.read_until(std::regex("live view on ws://127\\.0\\.0\\.1:18888/ and wss://127\\.0\\.0\\.1:18443/"), &ws,
                             30000))
        << s.text();

    // vidcore may still be starting when the addresses are printed. A probe
    // then has the rest of the minute: one cut off and started again would
    // wait for the stream's first pictures anew.
    EXPECT_TRUE(api_answers(16968));
    std::string probe;
    int rc = -1;
    const int64_t deadline = now_ms() + 60000;
    while (now_ms() < deadline) {
        rc = e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                               "stream=codec_name,width,height", "-of", "csv=p=0", url},
                              &probe, {}, static_cast<int>(std::max<int64_t>(deadline - now_ms(), 1000)));
        if (rc == 0 && probe.find("h264") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(rc, 0) << probe;
    EXPECT_NE(probe.find("h264,1280,720"), std::string::npos) << probe;

    // The simulated board answers the command the script printed, and the
    // serial ports are pseudo-terminal pairs.
    std::smatch board;
    ASSERT_TRUE(s.read_until(std::regex("simulated board: (\\S+) --root (\\S+) list"), &board, 30000)) << s.text();
    EXPECT_EQ(board[2].str(), root);
    const std::string boardctl = board[1];
    std::string models;
    EXPECT_EQ(e2e::run_program({boardctl, "--root", root, "list"}, &models), 0) << models;
    EXPECT_NE(models.find("\"gpio\""), std::string::npos) << models;
    char target[256] = {};
    EXPECT_GT(readlink((root + "/dev/ttyS1").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    EXPECT_GT(readlink((root + "/sim/ttyS1").c_str(), target, sizeof target - 1), 0);

    // The default model is a zoom camera: the script fits its mechanics, so
    // a /ptz move (sent with curl) turns the pan motor model.
    auto motor_pan = [&] {
        std::string o;
        e2e::run_program({boardctl, "--root", root, "get", "motor.pan"}, &o);
        return e2e::Json::parse(o, nullptr, false);
    };
    auto ptz = [&](int opid) {
        std::string o;
        e2e::run_program({"curl", "-s", "-X", "POST", "http://127.0.0.1:16968/ptz?option=control", "-d",
                          "{\"group\":\"ptz\",\"opt\":\"control\",\"opid\":" + std::to_string(opid) + "}"},
                         &o);
        return e2e::Json::parse(o, nullptr, false);
    };
    int still = 0;
    int pan0 = -1;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            const e2e::Json m = motor_pan();
            still = m.is_object() && m.value("moving", true) == false ? still + 1 : 0;
            pan0 = m.is_object() ? m.value("position", -1) : -1;
            return still >= 3;
        },
        60000, 200))
        << motor_pan().dump();
    EXPECT_EQ(ptz(4).value("status", ""), "00000");
    EXPECT_TRUE(e2e::poll_until([&] { return motor_pan().value("position", -1) > pan0 + 300; }, 30000, 100))
        << pan0 << " " << motor_pan().dump();
    ptz(6);

    // The factory files keep the device's ports; the working root has the moved ones.
    std::string net;
    e2e::run_program({"cat", root + "/mnt/appsconfig/config/network_setup.json"}, &net);
    EXPECT_EQ(e2e::Json::parse(net, nullptr, false)["ports"]["rtsp"], 8554) << net;
    e2e::run_program({"cat", std::string(VIDCORE_SOURCE_DIR) + "/rootfs/mnt/appsconfig/config/network_setup.json"},
                     &net);
    EXPECT_EQ(e2e::Json::parse(net, nullptr, false)["ports"]["rtsp"], 554);

    // Ctrl-C, as a user would press it.
    EXPECT_TRUE(ctrl_c_ends(s.child));
    if (!HasFailure())
        e2e::run_program({"rm", "-rf", root, root + ".out"}, &out);
    else
        fprintf(stderr, "kept %s\n--- script output ---\n%s\n", root.c_str(), s.text().c_str());
}

// The product's Qt program gets a display of its own: the script starts an
// Xvfb of its screen, says which one and how to take a screenshot, gives it
// to the program vidcore starts, keeps it up for the program vidcore starts
// again after the first one ended, and ends it with vidcore.
TEST(RunScript, GivesTheProductsQtProgramADisplayEndedWithTheDevice) {
    std::string why;
    if (!e2e::enter_private_network(&why))
        GTEST_SKIP() << why;
    char tmpl[] = "/tmp/vcrunuiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    std::string out;
    // The settings the script keeps (it copies only what is missing): the
    // factory product with touchdeck as its program, and a stand-in for it.
    ASSERT_EQ(e2e::run_program({"mkdir", "-p", root + "/mnt/appsconfig/config", root + "/mnt/apps"}, &out), 0);
    e2e::Json prod = e2e::Json::parse(
        e2e::slurp(std::string(VIDCORE_SOURCE_DIR) + "/rootfs/mnt/appsconfig/config/product_setup.json"));
    prod["ui_program"] = "touchdeck";
    std::ofstream(root + "/mnt/appsconfig/config/product_setup.json") << prod.dump(4) << "\n";
    // Its first run is a client of the display that ends, which leaves the
    // display without clients; vidcore starts it again, and the second run
    // stays.
    const std::string stand_in = root + "/mnt/apps/touchdeck";
    std::ofstream(stand_in) << "#!/bin/sh\necho \"$DISPLAY $QT_QPA_PLATFORM\" > \"$VIDCORE_FS_ROOT/tmp/ui-stand-in\"\n"
                               "runs=\"$VIDCORE_FS_ROOT/tmp/ui-stand-in-runs\"\n"
                               "before=$(cat \"$runs\" 2>/dev/null | wc -l)\n"
                               "if timeout 20 xdpyinfo >/dev/null 2>&1; then echo connected >> \"$runs\"; "
                               "else echo refused >> \"$runs\"; fi\n"
                               "[ \"$before\" -ge 1 ] && exec sleep 600\n"
                               "exit 3\n";
    ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);

    Script s;
    ASSERT_TRUE(s.start({std::string(VIDCORE_SOURCE_DIR) + "/scripts/lib/start-device"},
                        {"VIDCORE_RUN_ROOT=" + root, "VIDCORE_BUILD_DIR=" + std::string(VIDCORE_BINARY_DIR),
                         "VIDCORE_IPC_TAG=_runui" + std::to_string(getpid())},
                        root + ".out"));
    std::smatch m;
    // The script prepares the root and starts Xvfb before it says so: on a
    // busy machine that took more than 30 s; the message is what counts.
    ASSERT_TRUE(s.read_until(std::regex("touchdeck draws on display :([0-9]+) \\(1920x1080\\); a screenshot: "
                                        "import -display :([0-9]+) -window root shot\\.png"),
                             &m, 120000))
        << s.text();
    const std::string display = m[1];
    EXPECT_EQ(m[2], display);
    // The script's Xvfb: in its process group, as everything it starts.
    auto xvfbs = [&] {
        std::vector<pid_t> found;
        std::string list;
        e2e::run_program({"pgrep", "-g", std::to_string(s.child.pid()), "-x", "Xvfb"}, &list);
        std::istringstream in(list);
        for (pid_t p; in >> p;)
            found.push_back(p);
        return found;
    };
    EXPECT_EQ(xvfbs().size(), 1u);
    EXPECT_TRUE(e2e::poll_until([&] { return !e2e::slurp(root + "/tmp/ui-stand-in").empty(); }, 30000, 50))
        << s.text();
    EXPECT_EQ(e2e::slurp(root + "/tmp/ui-stand-in"), ":" + display + " xcb\n");
    // vidcore starts the program early in its start-up.
    std::smatch api;
    ASSERT_TRUE(s.read_until(std::regex("API on http://127\\.0\\.0\\.1:(\\d+)/"), &api, 30000)) << s.text();
    EXPECT_TRUE(api_answers(std::stoi(api[1])));
    // Started again 3 s after its first run ended, the program reaches the
    // display at once.
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::slurp(root + "/tmp/ui-stand-in-runs").size() >= 20; }, 60000, 100))
        << e2e::slurp(root + "/tmp/ui-stand-in-runs") << s.text();
    EXPECT_EQ(e2e::slurp(root + "/tmp/ui-stand-in-runs"), "connected\nconnected\n");

    EXPECT_TRUE(ctrl_c_ends(s.child));
    EXPECT_TRUE(xvfbs().empty()) << "Xvfb outlived the device";
    if (!HasFailure())
        e2e::run_program({"rm", "-rf", root, root + ".out"}, &out);
    else
        fprintf(stderr, "kept %s\n--- script output ---\n%s\n", root.c_str(), s.text().c_str());
}

} // namespace

} // namespace run_script_test
