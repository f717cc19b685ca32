#include "flagfile.h"
#include "shm_tools.h"
#include "supervisor.h"
#include "test_root.h"
#include "utils.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ShmTools, CreateWriteContainsDestroy) {
    ipc_tag_set("_shmtest" + std::to_string(getpid()));
    {
        SHM_Tools shm;
        EXPECT_EQ(shm.create(nullptr, 16), -1);
        EXPECT_EQ(shm.create(std::string(100, 'n').c_str(), 16), -1);
        int id = shm.create("/shm_status", 32);
        ASSERT_GE(id, 0);
        EXPECT_EQ(shm.write_msg(id, "recording", 3), 3);
        EXPECT_STREQ(static_cast<char *>(shm.address(id)), "3###recording");
        EXPECT_EQ(shm.write_msg(id, std::string(100, 'z').c_str(), 1), 1); // cut to the region
        EXPECT_EQ(static_cast<char *>(shm.address(id))[31], '\0');
        EXPECT_EQ(shm.write_msg(id + 1000, "x", 1), -1);
        EXPECT_EQ(SHM_Tools::name_exists("/shm_status"), 1);
        EXPECT_EQ(shm.contains("/shm_status"), 1);
        EXPECT_EQ(shm.contains("/shm_other"), 0);
        EXPECT_EQ(shm.contains(nullptr), 0);
        EXPECT_EQ(SHM_Tools::name_exists(nullptr), 0);
    }
    EXPECT_EQ(SHM_Tools::name_exists("/shm_status"), 0); // gone with the keeper
    ipc_tag_set("");
}

TEST(FlagFile, SetClearExists) {
    TestRoot root;
    mode_t old = umask(0077);
    EXPECT_FALSE(flag_file_exists(FLAG_BUSINESS_IDLE));
    EXPECT_EQ(flag_file_set(FLAG_BUSINESS_IDLE), 0);
    EXPECT_EQ(flag_file_set(FLAG_BUSINESS_IDLE), 0);
    EXPECT_TRUE(flag_file_exists(FLAG_BUSINESS_IDLE));
    struct stat st;
    ASSERT_EQ(stat((root.path() + FLAG_BUSINESS_IDLE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(flag_file_clear(FLAG_BUSINESS_IDLE), 0);
    EXPECT_EQ(flag_file_clear(FLAG_BUSINESS_IDLE), 0);
    EXPECT_FALSE(flag_file_exists(FLAG_BUSINESS_IDLE));
    umask(old);
}

// A child plays vidcore under this test as its supervisor: every heartbeat
// it sends must reach the parent, and a pid that is not the parent must never
// be signalled. A real-time signal queues each beat (two ordinary ones sent
// before the parent takes the first would merge), and the child runs until
// its thread has beaten twice, however slow the machine.
TEST(Supervisor, HeartbeatReachesTheLaunchingParentOnly) {
    const int sig = SIGRTMIN + 2;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("SUPERVISOR_PID", std::to_string(getppid()).c_str(), 1);
        setenv("SUPERVISOR_HEARTBEAT_SIGNAL", "SIGRTMIN+2", 1);
        setenv("SUPERVISOR_LAUNCH_COUNT", "3", 1);
        supervisor_start();
        supervisor_video_alive();
        supervisor_video_alive(); // at most one a second
        for (int i = 0; i < 600 && supervisor_beats_sent(false) < 2; ++i)
            sleep_ms(50);
        supervisor_stop();
        // What was sent, for the parent to compare with what it received.
        _exit(supervisor_info().launch_count == 3 ? static_cast<int>(supervisor_beats_sent(false)) : 100);
    }
    int thread_beats = 0, video_beats = 0, status = 0;
    struct timespec to {0, 100000000};
    siginfo_t si;
    for (bool exited = false; !exited;) {
        // Once the child is gone, everything it sent is pending here.
        exited = waitpid(child, &status, WNOHANG) == child;
        struct timespec wait = exited ? timespec{0, 0} : to;
        while (sigtimedwait(&set, &si, &wait) == sig)
            if (si.si_pid == child)
                (si.si_value.sival_int ? video_beats : thread_beats)++;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_GE(WEXITSTATUS(status), 2);
    EXPECT_LT(WEXITSTATUS(status), 100);
    EXPECT_EQ(thread_beats, WEXITSTATUS(status));
    EXPECT_EQ(video_beats, 1);

    setenv("SUPERVISOR_PID", "1", 1);
    setenv("SUPERVISOR_HEARTBEAT_SIGNAL", "10", 1);
    supervisor_read_env();
    EXPECT_NE(supervisor_launch_state().find("not our parent"), std::string::npos);
    supervisor_video_alive();
    EXPECT_EQ(supervisor_beats_sent(true), 0u);
    unsetenv("SUPERVISOR_PID");
    unsetenv("SUPERVISOR_HEARTBEAT_SIGNAL");
    supervisor_read_env();
}
