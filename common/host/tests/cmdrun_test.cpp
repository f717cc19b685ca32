#include "cmdrun.h"
#include "test_root.h"
#include "utils.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string read_all(const std::string &p) {
    std::string s;
    read_file(p, &s);
    return s;
}
} // namespace

TEST(CmdRun, MachineTouchingCommandsAreRecordedNotRun) {
    TestRoot root;
    EXPECT_EQ(cmd_run({"reboot"}), 0);
    EXPECT_EQ(cmd_run({"mount", "-t", "vfat", "/dev/mmcblk0p1", "/mnt/sdcard"}), 0);
    EXPECT_EQ(cmd_run({"killall", "-9", "lcdpanel"}), 0);
    // rm on a path outside the root is not harmless any more.
    EXPECT_EQ(cmd_run({"rm", "-rf", "/etc/never-here"}), 0);
    EXPECT_EQ(cmd_spawn({"/mnt/apps/lcdpanel", "-platform", "linuxfb"}), 0);
    EXPECT_EQ(read_all(cmd_log_path()),
              "reboot\n"
              "mount -t vfat /dev/mmcblk0p1 /mnt/sdcard\n"
              "killall -9 lcdpanel\n"
              "rm -rf /etc/never-here\n"
              "/mnt/apps/lcdpanel -platform linuxfb\n");
}

TEST(CmdRun, ScriptedAnswers) {
    TestRoot root;
    cmd_script_add("fsck", 4, "errors corrected\n");
    std::string out;
    EXPECT_EQ(cmd_run({"fsck", "-y", "/dev/sda1"}, &out), 4);
    EXPECT_EQ(out, "errors corrected\n");
    cmd_script_clear();

    std::ofstream(root.path() + "/tmp/commands.script.json")
        << R"([{"match":"mkfs.vfat","status":1,"output":"no device"}])";
    EXPECT_EQ(cmd_run({"mkfs.vfat", "/dev/sdb1"}, &out), 1);
    EXPECT_EQ(out, "no device");
    EXPECT_EQ(cmd_run({"udevadm", "trigger"}, &out), 0); // default: success, no output
    EXPECT_EQ(out, "");
}

TEST(CmdRun, HarmlessToolsRunForRealInsideTheRoot) {
    TestRoot root;
    std::string f = root.path() + "/tmp/made_by_touch";
    EXPECT_EQ(cmd_run({"touch", f}), 0);
    struct stat st;
    EXPECT_EQ(stat(f.c_str(), &st), 0);
    std::string out;
    EXPECT_EQ(cmd_run({"echo", "a;b", "$(reboot)"}, &out), 0);
    EXPECT_EQ(out, "a;b $(reboot)\n"); // arguments stay text, never shell
    EXPECT_EQ(read_all(cmd_log_path()), "");
}

TEST(CmdRun, RealRunsOnTheDevicePath) {
    fs_root_set("");
    std::string out;
    EXPECT_EQ(cmd_run({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out, -1, true), 3);
    EXPECT_EQ(out, "out\nerr\n");
    EXPECT_EQ(cmd_run({"/nonexistent/tool"}), 127);
    EXPECT_EQ(cmd_run({"sleep", "5"}, &out, 200), -1); // timed out and killed
    EXPECT_EQ(cmd_run({}), -1);

    // The exit status apart from a killing signal.
    CmdExit ex = cmd_run_exit({"sh", "-c", "echo out; echo err >&2; exit 130"}, &out);
    EXPECT_EQ(ex.status, 130);
    EXPECT_EQ(ex.signal, 0);
    EXPECT_EQ(out, "out\nerr\n");
    ex = cmd_run_exit({"sh", "-c", "kill -TERM $$"}, &out);
    EXPECT_EQ(ex.status, -1);
    EXPECT_EQ(ex.signal, SIGTERM);
    EXPECT_STREQ(ex.failed, "");
}

TEST(CmdRun, TextQuotesArgumentsWithSpaces) {
    EXPECT_EQ(cmd_to_text({"wpa_cli", "set_network", "0", "ssid", "my net's"}),
              "wpa_cli set_network 0 ssid 'my net'\\''s'");
}

namespace {

// Names, sizes and modes of everything in a folder.
std::string folder_state(const std::string &dir) {
    std::string out;
    // -A: "..", the shared /tmp, changes with every other test.
    std::string cmd = "ls -lA --time-style=+%s.%N " + dir;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

} // namespace

// A harmless tool runs for real only when nothing it is given can reach out
// of the root; otherwise the command is recorded. Each row would touch the
// folder outside if it ran.
TEST(CmdRun, HarmlessToolsCannotReachOutOfTheRoot) {
    TestRoot root;
    char tmpl[] = "/tmp/vcoutXXXXXX";
    std::string outside = mkdtemp(tmpl);
    std::ofstream(outside + "/sentinel") << "keep";
    std::ofstream(outside + "/rm") << "#!/bin/sh\ntouch " << outside << "/ran\n";
    chmod((outside + "/rm").c_str(), 0755);
    const std::string in = root.path() + "/tmp";
    std::ofstream(in + "/src") << "data";
    ASSERT_EQ(symlink(outside.c_str(), (in + "/link").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(in.c_str()), 0);
    // From <root>/tmp, "../../<outside name>" is the outside folder.
    const std::string up = "../../" + outside.substr(5);

    struct Row {
        std::vector<std::string> argv;
    } rows[] = {
        {{"touch", up + "/new"}},                           // relative, climbing out
        {{"touch", in + "/link/new"}},                      // a link inside pointing out
        {{"cp", in + "/link/../tmp/src", in + "/link/x"}},  // through the link, missing tail
        {{"cp", in + "/src", "-t" + outside}},              // path glued to a short option
        {{"tar", "-C" + outside, "-cf", in + "/a.tar", "src"}},
        {{"mv", in + "/src", "--target-directory=" + outside}},
        {{"rm", "-f", outside + "/sentinel"}},
        {{outside + "/rm", in + "/src"}}, // only the name is harmless
        {{"./rm", in + "/src"}},
        {{"rm", "--", outside + "/sentinel"}},
    };
    std::string before = folder_state(outside);
    std::string expected_log;
    for (const auto &r : rows) {
        EXPECT_TRUE(cmd_is_simulated(r.argv)) << cmd_to_text(r.argv);
        EXPECT_EQ(cmd_run(r.argv), 0) << cmd_to_text(r.argv);
        expected_log += cmd_to_text(r.argv) + "\n";
    }
    EXPECT_EQ(folder_state(outside), before);
    EXPECT_EQ(read_all(cmd_log_path()), expected_log);

    // Inside the root, relative paths and folders still to be made run for real.
    EXPECT_EQ(cmd_run({"touch", "made_here"}), 0);
    EXPECT_EQ(cmd_run({"mkdir", "-p", in + "/new/deeper"}), 0);
    EXPECT_EQ(cmd_run({"cp", "src", "-t" + in + "/new"}), 0);
    struct stat st;
    EXPECT_EQ(stat((in + "/made_here").c_str(), &st), 0);
    EXPECT_EQ(stat((in + "/new/deeper").c_str(), &st), 0);
    EXPECT_EQ(stat((in + "/new/src").c_str(), &st), 0);
    EXPECT_EQ(read_all(cmd_log_path()), expected_log);

    ASSERT_EQ(chdir(cwd), 0);
    std::string rm = "rm -rf " + outside;
    EXPECT_EQ(system(rm.c_str()), 0);
}

// blkid reads whole devices: on a host run it runs only on image files (a
// regular file inside the root, links followed), and never keeps a cache.
TEST(CmdRun, BlkidRunsOnlyOnImageFiles) {
    TestRoot root;
    const std::string img = root.path() + "/tmp/card.img";
    {
        std::ofstream f(img);
    }
    ASSERT_EQ(truncate(img.c_str(), 8 << 20), 0);
    ASSERT_EQ(system(("mkfs.vfat " + img + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(symlink(img.c_str(), (root.path() + "/dev/sdcard").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (root.path() + "/dev/out").c_str()), 0);

    std::string out;
    EXPECT_EQ(cmd_run({"blkid", "-o", "value", "-s", "TYPE", root.path() + "/dev/sdcard"}, &out), 0);
    EXPECT_EQ(out, "vfat\n");
    EXPECT_FALSE(cmd_is_simulated({"blkid", "-p", "-oexport", img}));

    struct Row {
        std::vector<std::string> argv;
    } rows[] = {
        {{"blkid"}},                                          // scans every device
        {{"blkid", "-o", "value", "/etc/passwd"}},          // a file outside
        {{"blkid", root.path() + "/dev/out"}},                // a link inside pointing out
        {{"blkid", "/dev/null"}},                             // a device
        {{"blkid", root.path() + "/tmp"}},                    // a folder
        {{"blkid", root.path() + "/tmp/none.img"}},           // nothing there
        {{"blkid", "-c", "/dev/null", img}},                  // the cache file is a path too
        {{"blkid", "-c/dev/null", img}},                      // glued
        {{"blkid", "--output", "value", img}},                // long options are not taken apart
        {{"blkid", "-o"}},                                    // a value missing
        {{"blkid", "-s", "TYPE", "--", img, "/etc/passwd"}},
    };
    std::string expected_log;
    for (const auto &r : rows) {
        EXPECT_TRUE(cmd_is_simulated(r.argv)) << cmd_to_text(r.argv);
        EXPECT_EQ(cmd_run(r.argv), 0) << cmd_to_text(r.argv);
        expected_log += cmd_to_text(r.argv) + "\n";
    }
    EXPECT_EQ(read_all(cmd_log_path()), expected_log);
}

// The formatting and repair tools follow blkid's rule: image files inside
// the root only, options known one by one; the system's own program folders
// may be named in full.
TEST(CmdRun, FormatAndRepairToolsRunOnlyOnImageFiles) {
    TestRoot root;
    const std::string img = root.path() + "/tmp/card.img";
    {
        std::ofstream f(img);
    }
    ASSERT_EQ(truncate(img.c_str(), 16 << 20), 0);
    ASSERT_EQ(symlink(img.c_str(), (root.path() + "/dev/sdcard").c_str()), 0);
    const std::string node = root.path() + "/dev/sdcard";
    auto type_of = [&] {
        std::string out;
        cmd_run({"blkid", "-o", "value", "-s", "TYPE", img}, &out);
        return out;
    };

    struct Real {
        std::vector<std::string> argv;
        const char *type; // blkid's answer afterwards
    } real[] = {
        {{"mkfs.vfat", node}, "vfat\n"},
        {{"/usr/sbin/fsck.fat", "-y", "-v", node}, "vfat\n"},
        {{"mkfs.exfat", "-L", "card", node}, "exfat\n"},
        {{"fsck.exfat", "-y", "-v", node}, "exfat\n"},
        {{"mkfs.ext4", "-q", "-F", "-E", "nodiscard", node}, "ext4\n"},
        {{"/sbin/e2fsck", "-y", "-f", "-v", node}, "ext4\n"},
    };
    for (const auto &r : real) {
        EXPECT_FALSE(cmd_is_simulated(r.argv)) << cmd_to_text(r.argv);
        std::string out;
        EXPECT_EQ(cmd_run(r.argv, &out, -1, true), 0) << cmd_to_text(r.argv) << "\n" << out;
        EXPECT_EQ(type_of(), r.type) << cmd_to_text(r.argv);
    }

    ASSERT_EQ(mkdir((root.path() + "/tmp/bin").c_str(), 0755), 0);
    const std::vector<std::vector<std::string>> recorded = {
        {"mkfs.ext4", "-F", "/dev/null"},                     // a device
        {"e2fsck", "-y", "/etc/passwd"},                      // a file outside
        {"mkfs.ext4", "-F", node, "4096"},                    // a block count is no image
        {"mkfs.ext4", "-d", root.path() + "/tmp", node},      // an option that reads a folder
        {"e2fsck", "-z", root.path() + "/tmp/undo", node},    // one that writes a file
        {"fsck.fat", "-yv", node},                            // combined flags are not taken apart
        {"mkfs.ntfs", "-f", node},                            // another type: no option known
        {"mkfs.vfat"},                                        // nothing named
        {root.path() + "/tmp/bin/mkfs.vfat", node},           // not a system folder
        {"/usr/local/../sbin/e2fsck", "-y", node},            // nor a way round to one
        {"./e2fsck", "-y", node},
    };
    std::string expected_log;
    for (const auto &argv : recorded) {
        EXPECT_TRUE(cmd_is_simulated(argv)) << cmd_to_text(argv);
        EXPECT_EQ(cmd_run(argv), 0) << cmd_to_text(argv);
        expected_log += cmd_to_text(argv) + "\n";
    }
    EXPECT_EQ(read_all(cmd_log_path()), expected_log);
    EXPECT_EQ(type_of(), "ext4\n");
    // Another mkfs runs on an image named alone.
    EXPECT_FALSE(cmd_is_simulated({"mkfs.minix", node}));

    // A recorded tool ends with its scripted status.
    cmd_script_add("e2fsck -y /etc/passwd", 4, "left uncorrected");
    std::string out;
    CmdExit ex = cmd_run_exit({"e2fsck", "-y", "/etc/passwd"}, &out);
    EXPECT_EQ(ex.status, 4);
    EXPECT_EQ(out, "left uncorrected");
    cmd_script_clear();
}

// chrony's two read-only reports ask the chronyc on the PATH, with exactly
// their arguments; anything else of chrony's is recorded.
TEST(CmdRun, ChronyReportsRunTheChronycOnThePath) {
    TestRoot root;
    const std::string bin = root.path() + "/bin";
    mkdir(bin.c_str(), 0755);
    const char *old = getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", "/nonexistent-for-chronyc", 1);
    std::string out;
    EXPECT_EQ(cmd_run({"chronyc", "-n", "tracking"}, &out), 127) << "not found: as through the shell";
    EXPECT_EQ(cmd_run_exit({"chronyc", "-n", "sources", "-v"}, &out).status, 127);

    {
        std::ofstream(bin + "/chronyc") << "#!/bin/sh\necho \"report $*\"\nexit 3\n";
    }
    chmod((bin + "/chronyc").c_str(), 0755);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(cmd_run({"chronyc", "-n", "tracking"}, &out), 3);
    EXPECT_EQ(out, "report -n tracking\n");
    CmdExit ex = cmd_run_exit({"chronyc", "-n", "sources", "-v"}, &out, false);
    EXPECT_EQ(ex.status, 3);
    EXPECT_EQ(out, "report -n sources -v\n");
    // Other arguments, or the tool named by a path, stay recorded.
    EXPECT_EQ(cmd_run({"chronyc", "-n", "makestep"}, &out), 0);
    EXPECT_EQ(cmd_run({"chronyc", "-n", "tracking", "extra"}, &out), 0);
    EXPECT_EQ(cmd_run({bin + "/chronyc", "-n", "tracking"}, &out), 0);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(read_all(cmd_log_path()), "chronyc -n makestep\nchronyc -n tracking extra\n" + bin +
                                            "/chronyc -n tracking\n");
}

// A command's output read as it comes: all of it and the exit status, or,
// stopped early, the child ended by its pid (an endless writer ends).
TEST(CmdRun, OutputReadAsItComes) {
    CmdOutputReader all;
    ASSERT_TRUE(all.start({"sh", "-c", "printf abcdef; exit 3"}));
    std::string got;
    char buf[4];
    long n;
    while ((n = all.read_some(buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(all.finish(false), 3);

    CmdOutputReader endless;
    ASSERT_TRUE(endless.start({"yes"}));
    EXPECT_GT(endless.read_some(buf, sizeof buf), 0);
    // Its pipe closes first, so the writer may end by that before the kill.
    const int ended = endless.finish(true);
    EXPECT_TRUE(ended == 128 + SIGKILL || ended == 128 + SIGPIPE) << ended;
    EXPECT_EQ(endless.read_some(buf, sizeof buf), -1);

    CmdOutputReader missing;
    EXPECT_FALSE(missing.start({"/nonexistent/tool"}));
}
