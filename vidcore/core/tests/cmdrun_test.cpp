/*
 * Pins down how commands are run in two settings. Under a TestRoot, commands that touch the
 * machine are logged and answered from a script, or with success when nothing matches, while
 * harmless tools really run; with the root set to "", commands run for real. The last test covers
 * the text form of a command.
 */
#include "cmdrun.h"
#include "test_root.h"
#include "utils.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    // The log holds one line for each command in call order, with cmd_run() and cmd_spawn()
    // sharing the same file.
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
    // With the added answer cleared, the next one comes from the script file under the root.
    cmd_script_clear();

    std::ofstream(root.path() + "/tmp/commands.script.json")
        << R"([{"match":"mkfs.vfat","status":1,"output":"no device"}])";
    EXPECT_EQ(cmd_run({"mkfs.vfat", "/dev/sdb1"}, &out), 1);
    EXPECT_EQ(out, "no device");
    EXPECT_EQ(cmd_run({"udevadm", "trigger"}, &out), 0); // default: success, no output
    // out held "no device" before this call, so the empty text shows that old output is replaced.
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
    // A command that really ran leaves no line in the log.
    EXPECT_EQ(read_all(cmd_log_path()), "");
}

TEST(CmdRun, RealRunsOnTheDevicePath) {
    // No TestRoot is made here, so the commands below must be ones that do no harm on the build
    // machine.
    fs_root_set("");
    std::string out;
    // The final true puts stderr into out along with stdout, which is why "err" is expected too.
    EXPECT_EQ(cmd_run({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out, -1, true), 3);
    EXPECT_EQ(out, "out\nerr\n");
    EXPECT_EQ(cmd_run({"/nonexistent/tool"}), 127);
    EXPECT_EQ(cmd_run({"sleep", "5"}, &out, 200), -1); // timed out and killed
    EXPECT_EQ(cmd_run({}), -1);
}

TEST(CmdRun, TextQuotesArgumentsWithSpaces) {
    // A quote inside a quoted argument closes the quotes, adds \' and opens them again; arguments
    // without spaces stay bare.
    EXPECT_EQ(cmd_to_text({"wpa_cli", "set_network", "0", "ssid", "my net's"}),
              "wpa_cli set_network 0 ssid 'my net'\\''s'");
}
