/*
 * Exercises shared-memory messages, on-disk flags and supervisor heartbeats against the real
 * kernel rather than mocks. The IPC tag, the umask and the supervisor's environment variables
 * belong to the whole process, so the tests reset them at their end for whatever runs next. The
 * heartbeat test forks: the child sends the beats and the parent counts them.
 */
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
    // The pid in the tag keeps two test runs on one machine from meeting in the same shared
    // memory.
    ipc_tag_set("_shmtest" + std::to_string(getpid()));
    {
        SHM_Tools shm;
        EXPECT_EQ(shm.create(nullptr, 16), -1);
        EXPECT_EQ(shm.create(std::string(100, 'n').c_str(), 16), -1);
        int id = shm.create("/shm_status", 32);
        ASSERT_GE(id, 0);
        // write_msg answers the message type it was given, and the region holds type, "###" and
        // text as one string: 3 and "recording" give "3###recording".
        EXPECT_EQ(shm.write_msg(id, "recording", 3), 3);
        EXPECT_STREQ(static_cast<char *>(shm.address(id)), "3###recording");
        EXPECT_EQ(shm.write_msg(id, std::string(100, 'z').c_str(), 1), 1); // cut to the region
        // The last of the 32 bytes stays the terminator, so a reader can treat the region as a C
        // string even after a cut.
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
    // A strict umask would turn a plain 0666 create into 0600; the mode check below proves the
    // flag stays open to other users' processes all the same.
    mode_t old = umask(0077);
    EXPECT_FALSE(flag_file_exists(FLAG_BUSINESS_IDLE));
    EXPECT_EQ(flag_file_set(FLAG_BUSINESS_IDLE), 0);
    // Setting a flag twice, like clearing it twice further down, is a success and not an error.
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

// A child plays vidcore under this test as its supervisor: the heartbeat
// must reach the parent, once a second, and a pid that is not the parent
// must never be signalled.
TEST(Supervisor, HeartbeatReachesTheLaunchingParentOnly) {
    // A real-time signal: two beats sent before the parent takes the first
    // stay two (SIGUSR2 would merge them into one on a slow machine).
    const int beat_signal = SIGRTMIN + 2;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, beat_signal);
    // Blocked before the fork, so a beat that comes before the parent waits stays pending;
    // unblocked, a real-time signal's default action would end the test process.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("SUPERVISOR_PID", std::to_string(getppid()).c_str(), 1);
        setenv("SUPERVISOR_HEARTBEAT_SIGNAL", "RTMIN+2", 1);
        setenv("SUPERVISOR_LAUNCH_COUNT", "3", 1);
        supervisor_start();
        supervisor_video_alive();
        // Long enough for the once-a-second thread to beat at least once, short enough to keep the
        // count at three or fewer.
        sleep_ms(1500);
        supervisor_stop();
        // _exit leaves the forked copy without running the test framework's own exit work; the
        // status carries the launch count check back to the parent.
        _exit(supervisor_info().launch_count == 3 ? 0 : 1);
    }
    int thread_beats = 0, video_beats = 0;
    struct timespec to {3, 0};
    siginfo_t si;
    // The three seconds start anew with each wait, so the loop ends once no beat has come for that
    // long.
    while (sigtimedwait(&set, &si, &to) == beat_signal) {
        // The value sent with the signal tells the kinds apart: zero is the thread's beat, nonzero
        // the one from supervisor_video_alive().
        if (si.si_pid == child)
            (si.si_value.sival_int ? video_beats : thread_beats)++;
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(thread_beats, 1);
    EXPECT_LE(thread_beats, 3);
    EXPECT_EQ(video_beats, 1);

    setenv("SUPERVISOR_PID", "1", 1);
    setenv("SUPERVISOR_HEARTBEAT_SIGNAL", "10", 1);
    // The environment is read again by hand because supervisor_start() ran in the child only.
    supervisor_read_env();
    EXPECT_NE(supervisor_launch_state().find("not our parent"), std::string::npos);
    supervisor_video_alive();
    EXPECT_EQ(supervisor_beats_sent(true), 0u);
    unsetenv("SUPERVISOR_PID");
    unsetenv("SUPERVISOR_HEARTBEAT_SIGNAL");
    supervisor_read_env();
}
