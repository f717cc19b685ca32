// What only tests may reach of the board drivers.
#pragma once

#include <cstddef>
#include <cstdint>

// How long a USB role switch waits for the controller (normally 3 s);
// a negative value restores the normal wait.
void usb_otg_settle_ms_for_test(int ms);
// Forgets the remembered USB role (host again), as a fresh start would.
void usb_otg_role_reset_for_test();
// Forgets the board context, the LED pair's lines, the amplifier's last
// value and the keyboard tally set-up, as a fresh start would.
void board_lines_reset_for_test();
// Releases every PWM channel, empties the registry and forgets the
// configuration board_pwm_init remembered.
void pwm_registry_reset_for_test();
// Makes the next PTZ worker fail once it has homed: 1 its motor workers do
// not start, 2 it throws; 0 none.
void ptz_worker_fault_for_test(int fault);
// Called by the PTZ worker at the start of every pass of its loop, on the
// worker's thread, with the board clock (us) as the pass wakes; null (the
// default) for none. Benchmarks time single passes with it.
void ptz_pass_hook_for_test(void (*hook)(int64_t board_us));
// Called by the pan, tilt and lens workers (0, 1, 2) on their own threads
// after each round of theirs that moved nothing: the round took the
// commands published then and found no step to make. Null (the default)
// for none.
void motor_idle_hook_for_test(void (*hook)(int worker));
// The IMU and GNSS logging threads still running (they are detached: a test
// waits for 0 after imugps_stop), the IMU lines queued, and a fresh start:
// no configuration kept, no levelling, no way points, the clock not set.
int imugps_threads_for_test();
size_t imugps_queued_for_test();
void imugps_reset_for_test();
