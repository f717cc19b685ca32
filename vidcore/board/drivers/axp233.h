// The power chip of the battery models, the KX480 board's USB-C sink
// controller and fuel gauge, and the power monitors above them.
//
// The chip is the kernel's misc device: a read hands the register number
// in byte 0 of a 2-byte buffer and gets its value in byte 1; a write is the
// pair (register, value). Register accesses on a closed device are skipped
// (reads give 0, writes -1) so a monitor runs on without the chip.
#pragma once

#include <cstdint>
#include <string>

#include "peer_table.h"

struct ProductConfig;
struct RuggedCNF;

// The power status: the live record the monitor keeps and the rest of the
// daemon copies with axp233_get_status. 27 fields in this order.
struct Axp233Status {
    int acin_exist;     // 0x00 bit 7
    int acin_avail;     // 0x00 bit 6
    int vbus_exist;     // 0x00 bit 5
    int vbus_avail;     // 0x00 bit 4
    int vbat_direction; // 0x00 bit 2: 1 while current flows into the battery
    int overtemp;       // set by the KX480 battery manager
    int charge;         // 0x01 bit 6
    int bat_exist;      // 0x01 bit 5
    int irq5_bit7;      // 0x4C bits 7 down to 0; bit 3 the held power key
    int irq5_bit6;
    int irq5_bit5;
    int irq5_bit4;
    int irq5_bit3;
    int irq5_bit2;
    int irq5_bit1;
    int irq5_bit0;
    int gauge_valid;   // 1 after the gauge capacity was read
    int battery_ratio; // percent
    int battery_mv;
    int charge_ma;
    int discharge_ma;
    int pd_attached;
    int pd_first_mv;
    int pd_first_ma;
    int pd_mv;
    int pd_ma;
    int typec_power_state; // 0 no source, 1 attached not charging, 2 charging from it
};

// The record at process start: the inputs, the charger and the battery
// present, so a first reading that finds one missing counts as a change.
Axp233Status axp233_status_initial();

// ---- device and registers ----
int axp233_open();
void axp233_fd_close(int fd);
// The register's value 0..255; a failed read prints "Failed to read from
// device" and gives -1, never a value (see axp233_reg_read_ok).
int axp233_reg_read(int fd, int reg);
// 0 without access for a negative descriptor, else axp233_reg_read.
int axp233_reg_read_checked(int fd, int reg);
int axp233_reg_write(int fd, int reg, int value);

// Status readers: -1 for descriptor -1 or a null record, else 0 (with
// another negative descriptor the register reads as 0). A register that
// cannot be read leaves its fields as they were and the reader answers -2:
// a failed read is no reading.
int axp233_input_status_read(Axp233Status *st, int fd);
int axp233_charge_status_read(Axp233Status *st, int fd);
int axp233_irq5_read(Axp233Status *st, int fd);
int axp233_battery_read(Axp233Status *st, int fd);
// The battery voltage in mV (0 for a negative descriptor or a failed read).
int axp233_battery_mv(int fd);
float axp233_battery_volts(int fd);
int axp233_capacity_mah(int fd);

// ---- charger and power path ----
void axp233_charge_enable(int fd, int on);
void axp233_vbus_path_enable(int fd, int on);
void axp233_charge_disable(int fd);
void axp233_power_mode_set(int fd, int mode);
int axp233_power_mode_get();
// 300 + 150 x code mA for codes 0..12; -1 for a current not in the table.
int axp233_charge_code(int ma);
void axp233_charge_current_set(int fd, int ma);
void axp233_charge_current_set_nz(int fd, int ma);
void axp233_charge_limits_set(int fd, int ma);
void axp233_charge_ctrl1_set(int on);
int axp233_chip_init(int fd);
int axp233_power_off(int fd);
void axp233_apply_low_power_config();
void axp233_reg_dump(int fd);

// ---- USB-PD sink controller and fuel gauge ----
int pd_i2c_open();
void pd_i2c_close();
int pd_reg_read(int reg, uint8_t *out);
int pd_reg_write(int reg, int value);
int pd_read_contract(int *attached, int *mv, int *ma);
// Asks the source for 9 V when it offers it: 0 when asked, -1 otherwise.
int pd_request_9v();
void cw2017_capacity_read(Axp233Status *st);
float cw2017_temp_read();

// ---- power-hold lines ----
void power_gpio112_set(int value);
void power_gpio113_set(int value);

// ---- monitors ----
// The module's device descriptor (-1 while closed); set answers the one before.
int axp233_fd();
int axp233_fd_set(int fd);
// The live record.
void axp233_status_store(const Axp233Status &st);
void print_axp233_info(int enable, const Axp233Status *st, const Axp233Status *prev, int force);
void copy_file(const char *src, const char *dst);
// The rugged edition's steps.
void close_usb_rec();
void run_axp233_shutdown();
// One shutdown check of the rugged monitor; its state lives in the
// monitor's thread and is passed in.
struct RuggedShutdownState {
    int delay_s = 30;
    int default_delay_s = 30;
    int elapsed_s = 0;
    int step_s = 3;
    int usb_stop_deferred = 0;
    int powered_off = 0; // set once run_axp233_shutdown ran
};
void axp233_shutdown_func(RuggedShutdownState *s, const Axp233Status &st);
// The rugged delay from the settings: SHUTDOWN_REC_TIME within 10..60 when
// SHUTDOWN_TIMER_ADJ_EN is 1, else 30.
int rugged_shutdown_delay(const ProductConfig &cfg);
// The KX480 board's battery manager, started in the monitor's place.
void axp233_kx480_thr();
// What a monitor runs by: its configuration, its run flag, and a sleep on
// the board clock that axp233_close cuts short (false then).
ProductConfig *axp233_config();
bool axp233_monitor_running();
bool axp233_monitor_sleep_ms(int64_t ms);

// What the power monitors call of the subsystems above the board: record
// tasks, storages, the rugged settings file, the RTC. The defaults answer
// "nothing recording, nothing mounted" until the wiring fills them in.
struct PowerHooks {
    int (*Record_exit_task)();
    int (*Record_task_is_open)(int storage_id);
    int (*ClearRecordTask)(int storage_id);
    int (*storage_check_mounted)(int storage_id); // 0 mounted, -1 not
    std::string (*record_case_dir)(int storage_id);
    int32_t (*read_rec_cycle_size)(const std::string &folder);
    void (*write_rec_cycle_size)(const std::string &folder, int32_t value);
    void (*file_copy_a2b)(const char *src, const char *dst);
    int (*RuggedCNFToIni)(const char *path, RuggedCNF *cnf);
    int (*rtc_save_system_time)();
};
HookTable<PowerHooks> &power_hooks();
