// The fan and the CPU temperature and load.
//
// Models with a fan drive it from one sysfs PWM channel of their own (not
// the PWM registry's); the fast status monitor runs the control step and
// the load update; the system API changes the parameters.
#pragma once

#include "config_document.h"

struct ProductConfig;

int fan_init(int channel);
int fan_init_wrap(int channel); // fan_init unless the fan is set up already
int PWM_Init(int channel, int frequency, int per_mille);
int fan_close();
int fan_close_wrap();
// Stops a running fan and sets it up again on its kept channel; a stopped
// fan is only set up. The result is fan_init's.
int fan_restart();
void fan_pwm_set(int per_mille, int frequency);
int fan_pwm_set_duty(int channel, int per_mille, int frequency);
int fan_pwm_write_duty(int duty_ns);
int PWM_Off_On(int channel, int on);
int PWM_Off_On2(int channel, int on);
int fan_output_on();
int fan_output_off();

void thermal_zone_open();
void thermal_zone_close();
void cpu_temp_read();
float get_cpu_temp();
void CPUTempMoniter(ProductConfig *cfg);
void cpu_usage_update();
float get_cpu_usage();

int fan_set_param(int stop_c_flag, float cputemp_max, float cputemp_min);
void fan_get_param(float *cputemp_max, float *cputemp_min, int *stop_c_flag);
void fan_set_duty(int per_mille);
int fan_get_duty(); // fan_current_duty's value
// The last duty applied to the fan output, in per mille; readable from any
// thread without a lock.
void fan_current_duty(int *out);
void fan_set_mode(int mode);
int fan_get_mode();
// On models of fan control type 2 the Framework's construction gives the
// fan the mode the system settings keep ("fan"."mode"); without a readable
// one the mode stays as it is.
void fan_apply_stored_mode(const ProductConfig &cfg, const Json &system_setup);
void fan_set_target_temp(float degrees);
void fan_set_idle_duty(int per_mille);
int Get_Duty_Cycle(int percent);
