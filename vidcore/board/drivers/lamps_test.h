// What only tests may reach of the lamps and the fan: the start state of
// each module back, as a fresh daemon would have it, and the fan's control
// laws one step at a time against a given temperature.
#pragma once

// Lamps: current state, tally and panel readiness, hold, the refresh memory,
// the back-plate lamp, the rugged steps' memory and the USB/SD lines.
void lamps_reset_for_test();

// Fan: parameters, controller state, alarm level, PID state, remembered
// duty and load sample; the output is closed first when it is open.
void fan_reset_for_test();

// The control laws (what CPUTempMoniter runs for the fan control types).
int fan_pd_step(int t);
bool fan_duty_stable3(int out);
void fan_threshold_step(float t);
void fan_pid_step_a(int mode, float t);
void fan_pid_step_b(int mode, float t);
int fan_alarm_level();
