// The heartbeat toward the process supervisor that launched vidcore.
//
// The supervisor passes SUPERVISOR_* variables in the environment and
// expects its heartbeat signal once a second. The heartbeat thread sends it
// with the value 0; while main-stream video flows the frame distribution
// thread sends it too, with the value 1, so the supervisor can tell a living
// process from a living picture.
#pragma once

#include <string>

struct SupervisorInfo {
    int pid = 0;              // SUPERVISOR_PID
    int heartbeat_signal = 0; // SUPERVISOR_HEARTBEAT_SIGNAL (number or name)
    int is_restart = 0;       // SUPERVISOR_IS_RESTART
    int launch_count = 0;     // SUPERVISOR_LAUNCH_COUNT
    int restart_count = 0;    // SUPERVISOR_RESTART_COUNT
    std::string restart_reason; // SUPERVISOR_RESTART_REASON
};

// Reads the environment (again); the values stay available afterwards.
SupervisorInfo supervisor_read_env();
const SupervisorInfo &supervisor_info();

// "launched by supervisor ..." or "not under a supervisor", for the log.
std::string supervisor_launch_state();

// Starts and stops the once-a-second heartbeat thread. Start returns 0, also
// when there is no supervisor to signal (the thread then only idles).
int supervisor_start();
void supervisor_stop();

// Called by the frame distribution loop while main-stream video flows; sends
// at most one video heartbeat a second.
void supervisor_video_alive();

// Heartbeats sent so far (thread, video), for tests.
unsigned long supervisor_beats_sent(bool video);
