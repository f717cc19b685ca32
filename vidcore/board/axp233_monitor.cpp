// The power monitors: one thread per process once a model has the power
// chip. Ordinary models switch themselves off when mains goes; the rugged
// edition records on battery for its set delay, then stops recording,
// leaves its log and settings on its cards and switches off; the KX480
// board runs its battery manager instead.
//
// The monitor is joined at axp233_close: its sleeps end at the stop, so
// the device and the controller are closed only after its last access.
#define LOG_SOURCE_NAME "axp233common"
#include "board.h"

#include "board_io.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The longest wait for record tasks to close before a power-off goes on.
constexpr int kRecordWaitS = 30;

const char *const kAuxLog = "/mnt/appslog/MERUDAX_LOG.log";
const char *const kSdSettings = "/mnt/sdcard/MERUDAX_SETTINGS.cfg";
const char *const kUsbSettings = "/mnt/USB1/MERUDAX_SETTINGS.cfg";

struct Module {
    std::mutex life_mu; // init and close
    std::thread thread;
    std::atomic<bool> run{false};
    ProductConfig *cfg = nullptr;
    std::mutex st_mu; // the live record: one lock, so a copy never mixes two readings
    Axp233Status live = axp233_status_initial();
};
Module &M() {
    static Module *m = new Module;
    return *m;
}

int no_task() { return 0; }
int task_closed(int) { return 0; }
int not_mounted(int) { return -1; }
std::string no_dir(int) { return std::string(); }
int32_t no_cycle(const std::string &) { return 0; }
void no_cycle_write(const std::string &, int32_t) {}
void no_copy(const char *, const char *) {}
int no_ini(const char *, RuggedCNF *) { return -1; }
int no_rtc() { return 0; }

PowerHooks monitor_absent_hooks() {
    PowerHooks p{};
    p.Record_exit_task = no_task;
    p.Record_task_is_open = task_closed;
    p.ClearRecordTask = task_closed;
    p.storage_check_mounted = not_mounted;
    p.record_case_dir = no_dir;
    p.read_rec_cycle_size = no_cycle;
    p.write_rec_cycle_size = no_cycle_write;
    p.file_copy_a2b = no_copy;
    p.RuggedCNFToIni = no_ini;
    p.rtc_save_system_time = no_rtc;
    return p;
}

PowerHooks &monitor_hooks() { return power_hooks().live(); }

bool file_exists(const char *device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

void make_dir(const char *device_path) { mkdir(fs_path(device_path).c_str(), 0755); }

// Sleeps on the board clock, cut short by axp233_close; false when stopped.
bool monitor_sleep_s(int s) { return board_sleep_us_while(int64_t(s) * 1000000, M().run); }

void publish_ext_power(int on) {
    GlobalParams gp{};
    global_params_get(&gp);
    gp.ext_power = on;
    global_params_set(&gp, GP_EXT_POWER);
}

void publish_battery_voltage(float v) {
    GlobalParams gp{};
    global_params_get(&gp);
    gp.battery_voltage = v;
    global_params_set(&gp, GP_BATTERY_VOLTAGE);
}

// Waits in 1 s steps while a storage's record task is open, at most
// kRecordWaitS: a task that never closes must not keep the board on.
void wait_record_tasks(bool usb, bool sd) {
    for (int waited = 0;; ++waited) {
        const bool open =
            (usb && monitor_hooks().Record_task_is_open(1)) || (sd && monitor_hooks().Record_task_is_open(0));
        if (!open)
            return;
        if (waited >= kRecordWaitS) {
            LOGE("record tasks still open after %d s, going on\n", kRecordWaitS);
            return;
        }
        board_sleep_ms(1000);
    }
}

void sd_settings_if_missing(ProductConfig *cfg) {
    if (monitor_hooks().storage_check_mounted(0) != 0 || file_exists(kSdSettings))
        return;
    LOGE("no config file in sdcard, need copy default config\n");
    LOGE("no config file in sdcard, need copy default config\n");
    monitor_hooks().RuggedCNFToIni(kSdSettings, &cfg->rugged_cur_cfg);
}

// The battery voltage when the chip answers; the last one otherwise.
struct Volts {
    int mv = 0;
    bool known = false;
};
Volts read_volts(int fd, Volts last) {
    Axp233Status st{};
    if (axp233_battery_read(&st, fd) == 0)
        return Volts{st.battery_mv, true};
    return last;
}

void ordinary_monitor() {
    publish_ext_power(0);
    Axp233Status st = axp233_status_initial();
    bool off = false;
    while (M().run) {
        const int fd = axp233_fd();
        // A register that cannot be read leaves its fields as they stood:
        // a misread must not switch the board off.
        axp233_input_status_read(&st, fd);
        axp233_charge_status_read(&st, fd);
        axp233_status_store(st);
        if (st.acin_exist == 0 && !off) {
            LOGD("RUGGED------>ACIN not exist, run axp233_power_off() \n");
            axp233_power_off(fd);
            off = true;
        }
        if (!monitor_sleep_s(1))
            break;
    }
}

Volts g_rugged_volts; // the rugged monitor's and its shutdown's last reading

void rugged_monitor() {
    ProductConfig *cfg = M().cfg;
    RuggedShutdownState s;
    s.delay_s = s.default_delay_s = rugged_shutdown_delay(*cfg);
    publish_ext_power(0);
    Axp233Status st = axp233_status_initial(), prev = axp233_status_initial();
    while (M().run && !s.powered_off) {
        const int fd = axp233_fd();
        GlobalParams gp{};
        global_params_get(&gp);
        axp233_input_status_read(&st, fd);
        axp233_charge_status_read(&st, fd);

        if ((gp.ext_power == 0 && st.acin_exist == 1) || (st.acin_exist == 1 && prev.acin_exist != 1)) {
            LOGD("RUGGED------>ACIN exist \n");
            log_file_printf("external power ok\n");
            publish_ext_power(1);
        } else if (st.acin_exist == 0 && prev.acin_exist != 0) {
            LOGD("RUGGED------>ACIN not exist \n");
            log_file_printf("external power lost(battery:%.2f)\n", double(cfg->last_battery_voltage.load()));
            publish_ext_power(0);
            if (gp.usb_rec_continue == 1)
                s.usb_stop_deferred = 1;
            else if (cfg->USB_SHUTDOWN_REC_MODE == 0)
                close_usb_rec();
        }

        print_axp233_info(1, &st, &prev, 0);
        if (axp233_battery_read(&st, fd) == 0)
            g_rugged_volts = Volts{st.battery_mv, true};
        const float v = float(g_rugged_volts.mv) / 1000.0f;
        printf("vbat voltage=%fV\n", double(v));
        if (st.bat_exist != prev.bat_exist) {
            if (st.bat_exist == 0) {
                LOGD("RUGGED------>battery not connected \n");
                log_file_printf("battery lost\n");
            } else if (st.bat_exist == 1) {
                LOGD("RUGGED------>battery connected \n");
                log_file_printf("battery ok(%f)\n", double(v));
            }
        }
        if (g_rugged_volts.known) {
            cfg->last_battery_voltage = v;
            publish_battery_voltage(v);
        }
        axp233_status_store(st);

        if (gp.power_off_request.type == 1 || gp.power_off_request.type == 2 || st.acin_exist == 0) {
            axp233_shutdown_func(&s, st);
        } else {
            s.elapsed_s = 0;
            s.usb_stop_deferred = 0;
        }
        prev = st;
        if (s.powered_off || !monitor_sleep_s(s.step_s))
            break;
    }
}

void monitor_main(int product, bool kx480) {
    if (product == 5)
        rugged_monitor();
    else if ((product == 1 || product == 29) && kx480)
        axp233_kx480_thr();
    else if (product != 1 && product != 29)
        ordinary_monitor();
}

} // namespace

HookTable<PowerHooks> &power_hooks() {
    static HookTable<PowerHooks> t(monitor_absent_hooks());
    return t;
}

void axp233_status_store(const Axp233Status &st) {
    std::lock_guard<std::mutex> lk(M().st_mu);
    M().live = st;
}

void axp233_get_status(Axp233Status *out) {
    if (!out)
        return;
    std::lock_guard<std::mutex> lk(M().st_mu);
    *out = M().live;
}

int rugged_shutdown_delay(const ProductConfig &cfg) {
    if (cfg.SHUTDOWN_TIMER_ADJ_EN != 1)
        return 30;
    return cfg.SHUTDOWN_REC_TIME < 10 ? 10 : cfg.SHUTDOWN_REC_TIME > 60 ? 60 : cfg.SHUTDOWN_REC_TIME;
}

int axp233_init(ProductConfig *cfg) {
    if (!cfg)
        return 0;
    std::lock_guard<std::mutex> life(M().life_mu);
    if (M().thread.joinable())
        return 0;
    const int fd = axp233_open();
    if (fd < 0) {
        LOGE("open_axp233 error,axp233_fd=%d\n ", fd);
        return -1;
    }
    axp233_fd_set(fd);
    M().cfg = cfg;
    axp233_chip_init(fd);
    M().run = true;
    const int product = cfg->product_id;
    const bool kx480 = cfg->kx480_board != 0;
    if (product == 5) {
        power_gpio113_set(0);
        axp233_charge_ctrl1_set(1);
    }
    M().thread = std::thread([product, kx480] { monitor_main(product, kx480); });
    if (product == 1 || product == 29)
        axp233_apply_low_power_config();
    return 0;
}

int axp233_close() {
    std::lock_guard<std::mutex> life(M().life_mu);
    M().run = false;
    board_sleep_wake_all();
    if (M().thread.joinable())
        M().thread.join();
    pd_i2c_close();
    axp233_fd_close(axp233_fd_set(-1));
    return 0;
}

void print_axp233_info(int enable, const Axp233Status *st, const Axp233Status *prev, int force) {
    if (!enable || !st || !prev)
        return;
    struct Field {
        int Axp233Status::*member;
        const char *off;
        const char *on;
    };
    static const Field kFields[] = {
        {&Axp233Status::acin_avail, "AXP233------>ACIN not available \n", "AXP233------>ACIN available \n"},
        {&Axp233Status::vbus_exist, "AXP233------>VBUS not exist \n", "AXP233------>VBUS exist \n"},
        {&Axp233Status::vbus_avail, "AXP233------>VBUS not available \n", "AXP233------>VBUS available \n"},
        {&Axp233Status::vbat_direction, "AXP233------>battery not charging \n", "AXP233------>battery charging \n"},
        {&Axp233Status::bat_exist, "AXP233------>battery not connected \n", "AXP233------>battery connected \n"},
        {&Axp233Status::charge, "AXP233------>battery not charge \n", "AXP233------>battery charge \n"},
        {&Axp233Status::overtemp, "AXP233------>battery not overheate \n", "AXP233------>battery overheate \n"},
    };
    for (const Field &f : kFields) {
        const int v = st->*f.member;
        if (!force && v == prev->*f.member)
            continue;
        if (v == 0)
            LOGD("%s", f.off);
        else if (v == 1)
            LOGD("%s", f.on);
    }
}

void copy_file(const char *src, const char *dst) {
    const std::string from = fs_path(src), to = fs_path(dst);
    FILE *in = fopen(from.c_str(), "rb");
    if (!in) {
        printf("Error opening source file: %s\n", strerror(errno));
        return;
    }
    FILE *out = fopen(to.c_str(), "wb");
    if (!out) {
        printf("Error opening destination file: %s\n", strerror(errno));
        fclose(in);
        return;
    }
    char buf[4096];
    bool ok = true;
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;)
        if (fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    fclose(in);
    if (fclose(out) != 0 || !ok) {
        printf("Error writing destination file: %s\n", strerror(errno));
        return;
    }
    LOGD("copy %s to %s success!!! \n", src, dst);
}

void close_usb_rec() {
    ProductConfig *cfg = M().cfg;
    monitor_hooks().ClearRecordTask(1);
    wait_record_tasks(true, false);
    LOGD("USB Rec stoped\n");
    if (cfg)
        sd_settings_if_missing(cfg);
    if (monitor_hooks().storage_check_mounted(1) == 0) {
        make_dir("/mnt/USB1/MERUDAX_LOG");
        LOGD("cp -arf /mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log /mnt/USB1/MERUDAX_LOG/ \n");
        monitor_hooks().file_copy_a2b(kAuxLog, "/mnt/USB1/MERUDAX_LOG/MERUDAX_LOG.log");
        if (!file_exists(kUsbSettings) && file_exists(kSdSettings)) {
            LOGD("cp -arf /mnt/sdcard/MERUDAX_SETTINGS.cfg /mnt/USB1/ \n");
            copy_file(kSdSettings, kUsbSettings);
        } else if (cfg) {
            monitor_hooks().RuggedCNFToIni(kUsbSettings, &cfg->rugged_cur_cfg);
        }
        board_sleep_ms(3000);
        sync();
    }
}

void axp233_shutdown_func(RuggedShutdownState *s, const Axp233Status &st) {
    ProductConfig *cfg = M().cfg;
    GlobalParams gp{};
    global_params_get(&gp);
    if (s->usb_stop_deferred && gp.usb_rec_continue == 0) {
        if (!cfg || cfg->USB_SHUTDOWN_REC_MODE == 0)
            close_usb_rec();
        s->usb_stop_deferred = 0;
    }
    const PowerOffRequest &req = gp.power_off_request;
    if (st.acin_exist == 1 && req.type == 2 && req.command == 1)
        s->delay_s = req.seconds;
    else if (st.acin_exist != 1 && req.command == 2)
        s->delay_s = s->default_delay_s;
    LOGD("RUGGED------>acin no, sleep(%ds),%ds run power off \n", s->delay_s, s->delay_s - s->elapsed_s);

    g_rugged_volts = read_volts(axp233_fd(), g_rugged_volts);
    const float v = float(g_rugged_volts.mv) / 1000.0f;
    // Compared in mV: 3.7 V read back as a float lies above 3.7.
    if ((g_rugged_volts.known && g_rugged_volts.mv <= 3700) || req.type == 1) {
        log_file_printf("voltage low, need poweroff(battery:%.2f)\n", double(v));
        log_file_printf("auto shutdown(battery:%.2f)\n", double(v));
        LOGD("RUGGED------>vbat=%fV < 3.7V,run power off \n", double(v));
        run_axp233_shutdown();
        s->powered_off = 1;
        return;
    }
    LOGD("RUGGED------>vbat=%fV > 3.7V, continue \n", double(v));
    if (s->elapsed_s >= s->delay_s - 1) {
        log_file_printf("auto shutdown(battery:%.2f)\n", double(cfg ? cfg->last_battery_voltage.load() : v));
        LOGD("RUGGED------>close record \n");
        run_axp233_shutdown();
        s->powered_off = 1;
        return;
    }
    s->elapsed_s += s->step_s;
}

void run_axp233_shutdown() {
    ProductConfig *cfg = M().cfg;
    gps_low_power(1);
    board_sleep_ms(1000);

    monitor_hooks().Record_exit_task();
    wait_record_tasks(true, true);
    LOGD("USB Rec&SD Rec stoped\n");

    imugps_stop();
    monitor_hooks().rtc_save_system_time();
    board_sleep_ms(1000);

    if (cfg && cfg->Beep_Enable)
        buzzer_beep(200, 1);

    const std::string rec_dir = monitor_hooks().record_case_dir(0);
    if (!rec_dir.empty()) {
        const int32_t cycle = monitor_hooks().read_rec_cycle_size(rec_dir) + 1;
        monitor_hooks().write_rec_cycle_size(rec_dir, cycle);
        log_file_printf("sdcard rec cycle:%d\n", int(cycle));
    }

    g_rugged_volts = read_volts(axp233_fd(), g_rugged_volts);
    const float v = float(g_rugged_volts.mv) / 1000.0f;
    if (cfg && g_rugged_volts.known)
        cfg->last_battery_voltage = v;
    log_file_printf("poweroff(battery:%.2f)\n", double(v));

    if (cfg)
        sd_settings_if_missing(cfg);
    if (monitor_hooks().storage_check_mounted(1) == 0) {
        make_dir("/mnt/USB1/MERUDAX_LOG");
        monitor_hooks().file_copy_a2b(kAuxLog, "/mnt/USB1/MERUDAX_LOG/MERUDAX_LOG.log");
        if (file_exists(kSdSettings)) {
            LOGD("copy /mnt/sdcard/MERUDAX_SETTINGS.cfg /mnt/USB1/ \n");
            copy_file(kSdSettings, kUsbSettings);
        } else if (!file_exists(kUsbSettings) && cfg) {
            monitor_hooks().RuggedCNFToIni(kUsbSettings, &cfg->rugged_cur_cfg);
        }
        sync();
    }

    LOGD("RUGGED------>run power off \n");
    // Only onto a card that is there: the folder would land on the root
    // file system's mount point otherwise.
    if (monitor_hooks().storage_check_mounted(0) == 0) {
        make_dir("/mnt/sdcard/MERUDAX_LOG");
        monitor_hooks().file_copy_a2b(kAuxLog, "/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log");
    }

    axp233_charge_ctrl1_set(1);
    rtc_clkout_prepare(0);
    sync();
    log_file_close();

    mount_seam_umount2("/mnt/sdcard", 0);
    mount_seam_umount2("/mnt/USB1", 0);

    LOGD("reset PD16 PD17 0,fvbat=%f \n", double(v));
    power_gpio113_set(0);
    power_gpio112_set(0);
    axp233_power_off(axp233_fd());
}

// The KX480 power-off: record tasks stopped, the time kept, the log saved,
// the board's lines low, then the chip switches the board off.
int axp233_poweroff() {
    devmem_set_30090b8_b0();
    monitor_hooks().Record_exit_task();
    wait_record_tasks(true, true);
    LOGD("USB Rec&SD Rec stoped\n");
    monitor_hooks().rtc_save_system_time();
    board_sleep_ms(1000);
    Axp233Status st{};
    axp233_get_status(&st);
    LOGD("poweroff(battery:%.2f, battery_ratio: %d)\n", double(axp233_battery_volts(axp233_fd())), st.battery_ratio);
    log_flush();
    for (int line : {272, 267, 118}) {
        gpio_request(line, "out");
        gpio_set_value(line, 0);
    }
    rtc_clkout_prepare(0);
    sync();
    axp233_charge_limits_set(axp233_fd(), 2100);
    axp233_power_off(axp233_fd());
    board_sleep_ms(1000);
    sync();
    return 0;
}

int axp233_factory_mode(int on) { return axp233_kx480_manager(on ? 1 : 0); }

void axp233_kx480_thr() { axp233_kx480_manager(-1); }

ProductConfig *axp233_config() { return M().cfg; }

bool axp233_monitor_running() { return M().run; }

bool axp233_monitor_sleep_ms(int64_t ms) { return board_sleep_us_while(ms * 1000, M().run); }
