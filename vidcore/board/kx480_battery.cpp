// The KX480 board's battery manager: USB-C power negotiation, the charge
// hold while the device is busy on external power, the charge current by
// battery temperature, the temperature and low-battery notices to the GUI
// program, the factory charge/discharge mode and the battery records.
//
// It runs in the power monitor's thread (axp233_kx480_thr) and ends at the
// stop axp233_close gives: its waits are the monitor's, cut short there.
#include "board.h"
#include "drivers/kx480_battery.h"

#include "board_io.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kNoChargeFlag = "/tmp/axp233_disable_charge_mode_flag";
// With ACIN present, charging is held unless this file exists; inhibit_step checks for it on each
// call.
const char *const kIdleFlag = "/tmp/business_idle_flag";

// Absent-hook answers: the notice fails and its result is ignored, and no interface counts as USB
// networking, so only the idle flag and ACIN decide the charge hold.
int no_lcd(int, const std::string &, std::string &) { return -1; }
bool no_usb(const char *) { return false; }

Kx480Hooks battery_absent_hooks() {
    Kx480Hooks p{};
    p.http_lcd_comm = no_lcd;
    p.is_usb_net_iface = no_usb;
    return p;
}

Kx480Hooks &battery_hooks() { return kx480_hooks().live(); }

// A reading must differ six times in a row before it becomes the value.
struct Debounced {
    int value = 0;
    int count = 0;
    // Returns true only on the reading that changes the value. The six differing readings need not
    // agree with one another, and the last one wins: from 0, the readings 1, 1, 1, 1, 1, 2 give 2.
    // One reading equal to the value starts the count again.
    bool feed(int reading) {
        if (reading == value) {
            count = 0;
            return false;
        }
        if (count < 5) {
            ++count;
            return false;
        }
        value = reading;
        count = 0;
        return true;
    }
};

// What is known of the USB-C contract during one stay of ACIN; pd_step clears it all when ACIN
// goes.
struct PdState {
    int last_attached = 0;
    int request_done = 0;
    int first_mv = 0, first_ma = 0;
    int not_charging = 0;
    int notice_sent = 0;
    bool polling = false; // the countdown was armed for this ACIN
    // Polls left for this ACIN. At 0 pd_step leaves the contract fields as they are until ACIN
    // goes and comes back.
    int countdown = 0;
};

struct State {
    Axp233Status st = axp233_status_initial(), prev = axp233_status_initial();
    // prev_inhibit is the hold as the last pass left it, so current_step can tell a hold that has
    // just ended from a change made by the factory mode.
    int inhibit = 0, prev_inhibit = 0;
    int factory_active = 0, factory_state = 0;
    int regulating = 1, setting = 0;
    Debounced target;
    Debounced level;
    int announced_level = 0;
    Debounced hot60;
    int hot60_handled = 0;
    PdState pd;
    int low_notice_sent = 0;
    bool key_active = false, key_reported = false;
    int64_t key_start_us = 0;
    // The loop's present readings, for the events of the factory mode.
    float volts = 0, temp_c = 0;
    int fcc = 0;
};
// The mutex stays out of State so that monitor can reset every other field by assigning a fresh
// State while it holds the lock.
struct Manager : State {
    std::mutex mu; // the loop and the factory mode
};
Manager &K() {
    // Never deleted, so the monitor thread can still use it while static objects are destroyed at
    // exit.
    static Manager *m = new Manager;
    return *m;
}

// The member is pasted in unescaped, so it must already be valid JSON. The hook's result and reply
// are dropped: a notice that fails is not sent again from here.
void notify(const std::string &opt, const std::string &member) {
    std::string reply;
    battery_hooks().http_lcd_comm(1, "{\"group\":\"osd\",\"opt\":\"" + opt + "\"," + member + "}", reply);
}

void notify_int(const char *opt, const char *name, int n) {
    notify(opt, std::string("\"") + name + "\":" + std::to_string(n));
}

void notify_factory(int flag) {
    notify("enable_factory_mode", "\"data\":{\"flag\":" + std::to_string(flag) + "}");
}

// The current is signed, positive into the battery: 0 mA charge and 800 mA discharge are logged as
// -800. Volts, temperature and capacity are those of the latest pass, also when the factory mode
// logs between passes.
void event(Manager &k, const std::string &name) {
    const Axp233Status &st = k.st;
    battery_event_log(axp233_fd(), name, st, st.charge_ma - st.discharge_ma, k.volts, k.temp_c, st.battery_ratio,
                      k.fcc, soh_percent(k.fcc));
}

bool exists(const char *device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

// The flag the GUI program and "get_power_info" look for: world-readable
// and writable as they expect, never through a link, never truncated.
void flag_make() {
    const int fd = open(fs_path(kNoChargeFlag).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // The umask cuts the mode given to open (0666 under 022 becomes 0644), so the mode is set
    // again on the open file.
    fchmod(fd, 0666);
    close(fd);
}

void flag_remove() {
    const std::string path = fs_path(kNoChargeFlag);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        unlink(path.c_str());
}

void shown_write(int fd, int reg, int value) {
    printf("write axp233 0x%x=0x%x\n", reg, value);
    axp233_reg_write(fd, reg, value);
    printf("read axp233 0x%x=0x%x\n", reg, axp233_reg_read_checked(fd, reg));
}

// Read, change, write and read back with the chip's prints; a register
// that cannot be read is left alone.
void shown_change(int fd, int reg, int keep, int set) {
    const int before = axp233_reg_read_checked(fd, reg);
    printf("read axp233 0x%x=0x%x\n", reg, before);
    if (before < 0)
        return;
    // Bits outside keep are cleared, then set is added: with keep 0xF8 and set 0x04, 0x1F becomes
    // 0x1C.
    shown_write(fd, reg, (before & keep) | set);
}

void chip_setup(int fd) {
    printf("read axp233 0x%x=0x%x\n", 0x36, axp233_reg_read_checked(fd, 0x36));
    shown_write(fd, 0x36, 0x0B);
    shown_write(fd, 0x44, 0xFF);
    // The chip itself cuts the battery off at 3.0 V: the guard that holds
    // when the gauge cannot be read.
    shown_change(fd, 0x31, 0xF8, 0x04);
    // Keeping 0xFF clears nothing, so this only turns bits on.
    shown_change(fd, 0x34, 0xFF, 0xC3);
    printf("disable internal temperature ADC and TS pin ADC function\n");
    const int r82 = axp233_reg_read_checked(fd, 0x82);
    printf("read 0x%x=0x%x\n", 0x82, r82);
    if (r82 < 0)
        return;
    // 0xDE clears bits 5 and 0 and leaves the others as read.
    printf("write 0x%x=0x%x\n", 0x82, r82 & 0xDE);
    axp233_reg_write(fd, 0x82, r82 & 0xDE);
    printf("read back 0x%x=0x%x\n", 0x82, axp233_reg_read_checked(fd, 0x82));
}

void clear_pd_fields(Axp233Status &st) {
    st.pd_attached = st.pd_first_mv = st.pd_first_ma = st.pd_mv = st.pd_ma = st.typec_power_state = 0;
}

void read_inputs(Manager &k, int fd) {
    axp233_input_status_read(&k.st, fd);
    axp233_charge_status_read(&k.st, fd);
    axp233_battery_read(&k.st, fd);
}

// Polls the contract at most three times per ACIN, one poll a pass, and asks once for 9 V if less
// was agreed. typec_power_state ends as 0 without a contract, 1 with a contract but no charging,
// and 2 when the battery charges.
void pd_step(Manager &k, int fd) {
    Axp233Status &st = k.st;
    PdState &pd = k.pd;
    if (!st.acin_avail) {
        clear_pd_fields(st);
        pd = PdState{};
        return;
    }
    if (!pd.polling) {
        pd.polling = true;
        pd.countdown = 3;
    }
    if (pd.countdown <= 0)
        return;
    --pd.countdown;
    int attached = 0, mv = 0, ma = 0;
    if (pd_read_contract(&attached, &mv, &ma) != 0 || !attached) {
        clear_pd_fields(st);
        // The polling flag and the countdown survive the reset. Without them the next pass would
        // arm three new polls, and an adapter without a contract would be polled for as long as
        // ACIN stays.
        const bool polling = pd.polling;
        const int countdown = pd.countdown;
        pd = PdState{};
        pd.polling = polling;
        pd.countdown = countdown;
        return;
    }
    // The first contract is kept apart from the present one: an adapter that starts at 5000 mV and
    // moves to 9000 mV keeps 5000 in pd_first_mv.
    if (!pd.last_attached) {
        pd.last_attached = 1;
        pd.first_mv = mv;
        pd.first_ma = ma;
        pd.request_done = pd.not_charging = pd.notice_sent = 0;
    }
    st.pd_attached = 1;
    st.pd_mv = mv;
    st.pd_ma = ma;
    st.pd_first_mv = pd.first_mv;
    st.pd_first_ma = pd.first_ma;
    // A request that fails leaves request_done at 0, so the next poll tries again while the
    // countdown lasts.
    if (!pd.request_done && mv < 9000 && pd_request_9v() == 0) {
        pd.request_done = 1;
        if (!axp233_monitor_sleep_ms(500))
            return;
        if (pd_read_contract(&attached, &mv, &ma) == 0) {
            st.pd_mv = mv;
            st.pd_ma = ma;
        }
        // The charge state was read before the new contract, so it is read again for the check
        // below.
        read_inputs(k, fd);
    }
    if (st.charge == 1 && st.vbat_direction == 1) {
        st.typec_power_state = 2;
        pd.not_charging = 0;
        pd.countdown = 0;
        return;
    }
    st.typec_power_state = 1;
    // The count reaches 3 only if all three polls found a contract without charging, because a
    // failed poll resets it but still uses up the countdown.
    if (pd.not_charging < 3)
        ++pd.not_charging;
    if (pd.not_charging >= 3 && !pd.notice_sent) {
        notify_int("update_typec_power_status", "typec_power_status", 1);
        pd.notice_sent = 1;
    }
}

// Must run before current_step in the same pass, which relies on the 1050 written here when a hold
// ends. The chip and the flag are touched on entering and leaving the hold, not on each pass
// within it.
void inhibit_step(Manager &k, int fd) {
    const bool usb = battery_hooks().is_usb_net_iface("eth0");
    const bool hold = usb || (k.st.acin_exist == 1 && !exists(kIdleFlag));
    if (hold) {
        if (!k.inhibit) {
            k.inhibit = 1;
            axp233_charge_disable(fd);
            flag_make();
        }
        return;
    }
    if (k.inhibit) {
        k.inhibit = 0;
        axp233_charge_enable(fd, 1);
        axp233_vbus_path_enable(fd, 1);
        axp233_charge_current_set(fd, 1050);
        flag_remove();
    }
    // Also clears a flag left behind by an earlier run, which k.inhibit knows nothing of.
    if (k.st.acin_exist == 0)
        flag_remove();
}

// The factory state for the ratio, entered when it changes.
void factory_step(Manager &k, int fd) {
    const int ratio = k.st.battery_ratio;
    // Brings the battery to 30 or 31 percent: from 80 it discharges until 31, from 10 it charges
    // until 30, and then it stands by.
    const int state = ratio < 30 ? 2 : ratio <= 31 ? 1 : 3;
    if (state == k.factory_state)
        return;
    k.factory_state = state;
    static const char *const kNames[4] = {"", "standby", "charging", "discharge"};
    event(k, "FACTORY_MODE_ENTER_" + std::to_string(ratio) + "_" + kNames[state]);
    // The state numbers are not the power modes: state 2 sets mode 1, which is the mode
    // current_step looks for before it regulates in factory mode.
    if (state == 2) {
        axp233_power_mode_set(fd, 1);
    } else if (state == 3) {
        axp233_power_mode_set(fd, 2);
    } else {
        axp233_power_mode_set(fd, 0);
        notify_factory(1);
    }
}

// The limits depend on the setting in force, so a temperature near a limit does not switch back
// and forth. At 42 degrees 1050 stays 1050 and 450 stays 450; at 52 degrees 450 stays, but 0 stays
// 0 until 50.
int current_candidate(int setting, float t) {
    if (setting == 0)
        return t > 50 ? 0 : t > 40 ? 450 : 1050;
    if (setting == 450)
        return t >= 55 ? 0 : t <= 40 ? 1050 : 450;
    return t >= 55 ? 0 : t >= 45 ? 450 : 1050;
}

void current_step(Manager &k, int fd) {
    // In factory mode the current is regulated only while the battery is being charged; otherwise
    // the mode's own power setting stands.
    const int wanted = (k.factory_active == 0 || axp233_power_mode_get() == 1) ? 1 : 0;
    if ((k.inhibit == 0 && wanted != k.regulating) || (k.inhibit == 1 && k.regulating)) {
        k.regulating = k.inhibit ? 0 : wanted;
        // After a hold inhibit_step has just written 1050, so that is the setting in force.
        // Otherwise it starts from 0, so that the first accepted current differs and is written:
        // at 30 degrees, 1050 goes out on the sixth pass.
        k.setting = k.target.value = (k.inhibit != k.prev_inhibit) ? 1050 : 0;
        k.target.count = 0;
    }
    if (!k.regulating)
        return;
    k.target.feed(current_candidate(k.setting, k.temp_c));
    if (k.target.value == k.setting)
        return;
    event(k, "CHARGE_CURRENT_ADJUSTED_" + std::to_string(k.target.value));
    if (k.target.value == 0) {
        axp233_charge_disable(fd);
    } else {
        axp233_charge_enable(fd, 1);
        axp233_vbus_path_enable(fd, 1);
        axp233_charge_current_set(fd, k.target.value);
    }
    k.setting = k.target.value;
}

void temperature_step(Manager &k) {
    const float t = k.temp_c;
    int candidate;
    if (t <= -10) {
        candidate = -1;
    } else if (t >= 58) {
        candidate = 2;
    } else if (t >= 55) {
        candidate = 1;
    } else if (t <= 52) {
        candidate = 0;
        k.st.overtemp = 0;
    } else {
        // Between 52 and 55 degrees a heat warning stays as announced: one given at 56 holds at 53
        // and clears only at 52 or below. A cold warning counts as over here.
        candidate = k.announced_level < 0 ? 0 : k.announced_level;
    }
    k.level.feed(candidate);
    if (k.level.value != k.announced_level) {
        static const char *const kNames[4] = {"TEMP_WARNING_LOW", "TEMP_WARNING_CLEARED", "TEMP_WARNING_HIGH_L1",
                                              "TEMP_WARNING_HIGH_L2"};
        if (k.level.value != 0)
            k.st.overtemp = 1;
        // The levels run from -1 to 2, hence the shift by one into the names.
        event(k, kNames[k.level.value + 1]);
        notify_int("set_temp_warning", "warning_flag", k.level.value);
        k.announced_level = k.level.value;
    }
    // Separate from the warning levels: six readings at 60 or above send one shutdown notice, and
    // six below 60 are needed before another can follow.
    k.hot60.feed(t >= 60 ? 1 : 0);
    if (k.hot60.value == 1 && !k.hot60_handled) {
        event(k, "TEMP_SHUTDOWN_60C");
        k.hot60_handled = 1;
        notify_int("set_shutdown", "shutdown_flag", 2);
    } else if (k.hot60.value == 0) {
        k.hot60_handled = 0;
    }
}

// The loop's figures that outlive one loop.
struct Totals {
    int64_t last_us = 0;
    // These times are in microseconds and start from zero with each run of the monitor; only
    // discharge_mah is loaded from the saved state.
    int64_t charge_s_us = 0, discharge_s_us = 0, switch_us = 0;
    double discharge_mah = 0;
    int last_cycle = 0;
    bool saved = false, recorded = false;
    int64_t saved_us = 0, recorded_us = 0;
    bool charging = false, timeout_reported = false;
    int64_t charge_start_us = 0;
    int temp_abnormal = 0, timeout = 0;
};

// One pass of the loop; false once the board was switched off.
bool loop_once(Manager &k, Totals &tot, int product) {
    const int fd = axp233_fd();
    Axp233Status &st = k.st;
    // A reference, not a copy: it shows the last pass until k.prev is overwritten at the end, so
    // every comparison with it must come before that.
    const Axp233Status &prev = k.prev;
    axp233_input_status_read(&st, fd);
    axp233_charge_status_read(&st, fd);
    axp233_irq5_read(&st, fd);
    cw2017_capacity_read(&st);
    axp233_battery_read(&st, fd);

    pd_step(k, fd);
    if (product == 1)
        inhibit_step(k, fd);

    k.temp_c = cw2017_temp_read();
    k.volts = float(st.battery_mv) / 1000.0f;
    k.fcc = axp233_capacity_mah(fd);

    const int64_t now = board_clock_us();
    // A clock that went back counts as no time rather than as negative time.
    const int64_t dt = now > tot.last_us ? now - tot.last_us : 0;
    tot.last_us = now;
    // The time since the last pass goes to the direction the battery had then; a direction other
    // than 0 or 1 counts for neither total.
    if (prev.vbat_direction == 1)
        tot.charge_s_us += dt;
    else if (prev.vbat_direction == 0)
        tot.discharge_s_us += dt;
    // Current times time in mAh: one second at 1800 mA adds 0.5.
    tot.discharge_mah += double(dt) / 1e6 * double(st.discharge_ma > 0 ? st.discharge_ma : 0) / 3600.0;
    tot.switch_us = st.vbat_direction == prev.vbat_direction ? tot.switch_us + dt : 0;

    if (st.charge == 1) {
        tot.temp_abnormal = (k.temp_c >= 45 || k.temp_c <= 0) ? 1 : 0;
        if (!tot.charging) {
            tot.charging = true;
            tot.charge_start_us = now;
        }
        // Twelve hours of unbroken charging. The product in microseconds does not fit in 32 bits,
        // hence the cast.
        tot.timeout = now - tot.charge_start_us > int64_t(43200) * 1000000 ? 1 : 0;
    } else {
        tot.charging = false;
        tot.temp_abnormal = tot.timeout = 0;
        tot.timeout_reported = false;
    }

    const double efc = efc_cycles(tot.discharge_mah);
    const int cycle = int(efc);
    // Saved on the first pass, then once a minute and at each new full cycle, so a sudden power
    // loss costs about a minute of discharge. last_cycle moves only with a save, which a new cycle
    // forces, so each cycle is reported once.
    bool save = !tot.saved || now - tot.saved_us >= 60000000;
    if (cycle > tot.last_cycle) {
        event(k, "CYCLE_REACHED_" + std::to_string(cycle));
        save = true;
    }
    if (save) {
        efc_state_save(tot.discharge_mah);
        tot.saved = true;
        tot.saved_us = now;
        tot.last_cycle = cycle;
    }

    if (!tot.recorded || now - tot.recorded_us >= 60000000) {
        BatteryRecord r;
        r.switch_elapsed_s = tot.switch_us / 1000000;
        r.total_charge_s = tot.charge_s_us / 1000000;
        r.total_discharge_s = tot.discharge_s_us / 1000000;
        r.volts = k.volts;
        r.fcc_mah = k.fcc;
        r.temp_c = k.temp_c;
        r.charge_temp_abnormal = tot.temp_abnormal;
        r.charge_timeout = tot.timeout;
        r.discharge_mah = tot.discharge_mah;
        battery_record_log(fd, st, r);
        tot.recorded = true;
        tot.recorded_us = now;
    }

    // During a hold a change of battery direction alone is not logged as a switch of the power
    // path; a VBUS or ACIN change still is.
    const bool vbus_changed = st.vbus_exist != prev.vbus_exist || st.vbus_avail != prev.vbus_avail;
    if (st.acin_exist != prev.acin_exist || st.acin_avail != prev.acin_avail ||
        ((vbus_changed || st.vbat_direction != prev.vbat_direction) && (k.inhibit == 0 || vbus_changed)))
        event(k, "POWER_PATH_SWITCH");
    if (st.overtemp == 1 && prev.overtemp == 0)
        event(k, "OVER_TEMP_PROTECT");
    if (tot.timeout && !tot.timeout_reported) {
        event(k, "CHARGE_TIMEOUT");
        tot.timeout_reported = true;
    }
    if (st.bat_exist == 0 && prev.bat_exist != 0)
        event(k, "BATTERY_REMOVED");

    // State 0 matches none that factory_step computes, so the next entry into factory mode always
    // carries out its action.
    if (k.factory_active)
        factory_step(k, fd);
    else
        k.factory_state = 0;
    current_step(k, fd);
    temperature_step(k);
    k.prev_inhibit = k.inhibit;

    // Without the gauge the ratio reads 0: only a ratio the gauge gave
    // counts, and the chip's own 3.0 V cut-off guards the rest.
    const bool on_battery = st.acin_avail == 0 && st.gauge_valid == 1;
    if (!k.low_notice_sent && on_battery && st.battery_ratio <= 6) {
        notify_int("set_shutdown", "shutdown_flag", 0);
        k.low_notice_sent = 1;
        // A stop during the wait returns true, because false is kept for a board that was switched
        // off; the caller's own check then ends the loop.
        if (!axp233_monitor_sleep_ms(3000))
            return true;
    }
    // Needs the notice first. A battery first seen at 0 therefore still gets the notice and the
    // three seconds before the power goes.
    if (k.low_notice_sent && on_battery && st.battery_ratio <= 0) {
        axp233_status_store(st);
        axp233_poweroff();
        return false;
    }

    // The press is timed from the pass that first saw the bit, and reported once, at the first
    // pass three seconds or more later. The bit must read 0 before a new press counts.
    if (st.irq5_bit3 == 1 && !k.key_active) {
        k.key_active = true;
        k.key_reported = false;
        k.key_start_us = now;
    } else if (st.irq5_bit3 == 0) {
        k.key_active = false;
    }
    if (k.key_active && !k.key_reported && now - k.key_start_us >= 3000000) {
        notify_int("set_shutdown", "shutdown_flag", 1);
        LOGD("PEK long press state\n");
        k.key_reported = true;
    }

    axp233_status_store(st);
    k.prev = st;
    return true;
}

void monitor(Manager &k) {
    const ProductConfig *cfg = axp233_config();
    const int product = cfg ? cfg->product_id : 0;
    Totals tot;
    {
        std::lock_guard<std::mutex> lk(k.mu);
        // Assigns only the State part, so the mutex held here is untouched. A restarted monitor
        // thus begins outside factory mode with no notices sent.
        static_cast<State &>(k) = State{};
        const int fd = axp233_fd();
        chip_setup(fd);
        battery_log_header_write(fd);
        tot.last_us = board_clock_us();
        tot.discharge_mah = efc_state_load();
        // Taken from the loaded sum, so cycles reached before the restart are not reported again.
        tot.last_cycle = int(efc_cycles(tot.discharge_mah));
    }
    while (axp233_monitor_running()) {
        {
            // Held for the whole pass, including the waits inside it; factory_mode gets its turn
            // during the sleep between passes.
            std::lock_guard<std::mutex> lk(k.mu);
            if (!loop_once(k, tot, product))
                return;
        }
        if (!axp233_monitor_sleep_ms(1000))
            return;
    }
}

int factory_mode(Manager &k, int on) {
    std::lock_guard<std::mutex> lk(k.mu);
    Axp233Status live{};
    axp233_get_status(&live);
    if (live.acin_exist != 1) {
        printf("ACIN not exist, cannot enter factory mode\n");
        notify_factory(2);
        return -1;
    }
    k.factory_active = on;
    notify_factory(0);
    if (on) {
        // factory_step judges the ratio in k.st, so the one just read goes there first. The first
        // action then happens now instead of on the next pass, which finds the state unchanged and
        // does nothing more.
        k.st.battery_ratio = live.battery_ratio;
        factory_step(k, axp233_fd());
    } else {
        k.factory_state = 0;
    }
    return 0;
}

} // namespace

HookTable<Kx480Hooks> &kx480_hooks() {
    static HookTable<Kx480Hooks> t(battery_absent_hooks());
    return t;
}

// A negative request runs the monitor and returns only when it ends, so it belongs in the
// monitor's own thread. 0 leaves factory mode and a positive request enters it, with -1 returned
// when ACIN is absent.
int axp233_kx480_manager(int request) {
    Manager &k = K();
    if (request < 0) {
        monitor(k);
        return 0;
    }
    return factory_mode(k, request);
}
