// The status monitor threads: their start and stop, the module state, the
// product threads of the rugged and OEM editions and the fast monitor.
#include "disk_monitor.h"

#include "record.h"
#include "storage.h"
#include "storage_peers.h"

#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "shm_tools.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Runs a fast and a slow monitor thread for every product, adds product threads for ids 5, 24 and
// 25, and holds the steps of the fast pass. The threads share DiskMonitorState: each loop lasts
// while its atomic flag is set, and stopping means clearing that flag and joining. Counters and
// the GlobalParams image belong to the monitor object on the thread's own stack, so passes need no
// lock for them. Results go out through global_params_set with a mask naming the member, and
// devices are reached through storage_seams(). The config has to be set before the start, because
// its product id decides which threads are made.
#define DLOGE(...) log_error("disk.cpp", __FUNCTION__, __LINE__, __VA_ARGS__)
#define DLOGW(...) log_warning("disk.cpp", __FUNCTION__, __LINE__, __VA_ARGS__)

namespace {

bool g_monitors_started = false;

// A handle is joined only if its run flag was still set, so one whose pthread_create failed is
// never joined.
pthread_t g_fast_thread, g_slow_thread, g_oil_thread, g_panel_led_thread, g_usb_sd_led_thread, g_osd_thread;
// The product threads' set as started (the product id can change in tests).
int g_product_threads_of = -1;

// Without a config the answer is -1, which matches no product, so only the fast and slow threads
// start.
int config_product_id() {
    ProductConfig *cfg = disk_monitor_state().config.load();
    return cfg ? cfg->product_id : -1;
}

// Sleeps ms, returning early once the flag is cleared, so a stop never
// waits a whole pass.
template <typename Flag>
void pass_sleep(const Flag &run, int ms) {
    // The wait is cut into 20 ms slices, so 500 ms is 25 slices and a cleared flag is noticed
    // after about one of them. The time of the pass itself comes on top of ms.
    for (int waited = 0; waited < ms && run.load(); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The "/shm_rugged" owner, made on first use and kept until the process ends.
struct ShmOwner {
    SHM_Tools tools;
    ShmOwner() { printf("SHM_Tools Constructor\n"); }
    ~ShmOwner() { printf("SHM_Tools Destructor\n"); }
};
SHM_Tools &shm_tools() {
    static ShmOwner owner;
    return owner.tools;
}

void *fast_status_moniter_thr(void *) {
    // A fresh object for each thread start: the counters begin again and the NAS shares are
    // pending once more.
    FastMonitor m;
    fast_monitor_begin(m);
    DiskMonitorState &st = disk_monitor_state();
    while (st.fast_run.load()) {
        fast_monitor_pass(m);
        pass_sleep(st.fast_run, 500);
    }
    fast_monitor_end(m);
    return nullptr;
}

void *slow_status_moniter_thr(void *) {
    SlowMonitor m;
    slow_monitor_begin(m);
    DiskMonitorState &st = disk_monitor_state();
    while (st.slow_run.load()) {
        slow_monitor_pass(m);
        pass_sleep(st.slow_run, 1000);
    }
    return nullptr;
}

// The product threads: each pass refreshes an image of its own and acts
// only while the slow monitor does not hold the LEDs.
template <typename Step>
void product_thread_loop(int wanted_a, int wanted_b, Step step) {
    DiskMonitorState &st = disk_monitor_state();
    GlobalParams image;
    global_params_get(&image);
    // The id is taken once, from GlobalParams and not from the config that chose the thread. If it
    // matches neither wanted id, the loop only sleeps until it is stopped.
    const int product = image.product_id;
    while (st.product_threads_run.load()) {
        global_params_get(&image);
        if (st.led_hold.load() == 0 && (product == wanted_a || product == wanted_b))
            step(&image);
        pass_sleep(st.product_threads_run, 500);
    }
}

void *oil_pressure_thr(void *) {
    product_thread_loop(5, 5, [](GlobalParams *img) { storage_seams().oil_pressure_monitor_step(img, 0); });
    return nullptr;
}

void *panel_led_thr(void *) {
    product_thread_loop(5, 5, [](GlobalParams *img) { storage_seams().panel_led_update_by_state(img, 1); });
    return nullptr;
}

void *usb_sd_led_thr(void *) {
    product_thread_loop(24, 25, [](GlobalParams *img) { storage_seams().UsbSdLED_update(img); });
    return nullptr;
}

void *rugged_osd_thr(void *) {
    DiskMonitorState &st = disk_monitor_state();
    // The address of osd_text_run is passed, not its value, so a later clear by
    // disk_moniterThr_stop can be seen inside the call.
    storage_seams().rugged_osd_text_thr(&st.osd_text_run, st.shm, st.shm_region, st.config.load());
    return nullptr;
}

int start_thread(pthread_t *t, void *(*fn)(void *)) {
    int ret = pthread_create(t, nullptr, fn, nullptr);
    if (ret != 0)
        DLOGE("Do pthread_create fail! ret:%d\n", ret);
    return ret;
}

void write_text(const char *device_path, const char *text) {
    // There is no O_CREAT: a device node that is absent makes the open fail and the write is
    // silently skipped. That lets display_apply name both controllers without knowing which one is
    // fitted.
    int fd = open(fs_path(device_path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t n = write(fd, text, strlen(text));
    (void)n;
    close(fd);
}

// A missing key, a non-object and a non-number all give 0, so callers cannot tell them from a real
// 0.
int json_int(const Json &j, const char *key) {
    if (!j.is_object() || !j.contains(key))
        return 0;
    const Json &v = j[key];
    return v.is_number() ? v.get<int>() : 0;
}

// The display rotation of the LCD panel and its touch controller.
void display_apply(FastMonitor &m, bool publish_always) {
    // flip_applied remembers what was last written, so the devices are touched only on a change.
    // With orientation 2 and flip_applied 0, "180" is written, flip_applied becomes 1 and 2 is
    // notified; the next pass with orientation 2 takes neither branch and value stays null.
    DisplayRotation &r = m.image.display_rotation;
    const char *value = nullptr;
    int notify = 0;
    if (m.last_orientation == 2 && r.flip_applied != 1) {
        value = "180\n";
        r.flip_applied = 1;
        notify = 2;
    } else if (m.last_orientation != 2 && r.flip_applied != 0) {
        value = "0\n";
        r.flip_applied = 0;
        notify = m.last_orientation;
    }
    if (value) {
        write_text("/sys/bus/i2c/devices/1-003b/rotation", value);
        write_text("/sys/bus/spi/devices/spi2.0/rotation", value);
        gforce_imgflip_notify(notify);
    }
    // The image is read anew on later passes, so a changed flip_applied must be published, or the
    // old value would come back and the rotation would be written again. publish_always covers a
    // caller that changed the orientation itself.
    if (value || publish_always)
        global_params_set(&m.image, GP_DISPLAY_ROTATION);
}

} // namespace

DiskMonitorState &disk_monitor_state() {
    static DiskMonitorState st;
    return st;
}

int record_reinit_mark(int value) {
    disk_monitor_state().record_reinit_requested = 1;
    return value;
}

int disk_set_product_config(ProductConfig *cfg) {
    // A null pointer keeps the former config. Only the pointer is stored, so the object must
    // outlive the monitor threads.
    if (cfg)
        disk_monitor_state().config = cfg;
    return 0;
}

void gforce_imgflip_notify(int value) {
    Json body = {{"group", "osd"}, {"opt", "gforce_imgflip"}, {"gforce_imgflip", value}};
    std::string reply;
    storage_seams().http_lcd_comm(1, body.dump(), reply);
}

int disk_moniterThr_start(Framework *fw) {
    DiskMonitorState &st = disk_monitor_state();
    // This pointer is not atomic, so it is set before any thread that reads it is created.
    st.framework = fw;

    // The flag goes up before the thread exists; otherwise the new loop could find it false and
    // end at once. On failure it is cleared again, so that a stop does not join a thread that
    // never ran.
    st.fast_run = true;
    if (int ret = start_thread(&g_fast_thread, fast_status_moniter_thr)) {
        st.fast_run = false;
        return ret;
    }
    st.slow_run = true;
    if (int ret = start_thread(&g_slow_thread, slow_status_moniter_thr)) {
        st.slow_run = false;
        return ret;
    }

    const int pid = config_product_id();
    if (pid != 5 && pid != 24 && pid != 25)
        return 0;

    st.product_threads_run = 1;
    g_product_threads_of = pid;
    // The region is created once and kept through a stop and a new start.
    if (!st.shm) {
        st.shm = &shm_tools();
        st.shm_region = st.shm->create("/shm_rugged", 1024);
    }
    if (pid == 5) {
        int ret = start_thread(&g_oil_thread, oil_pressure_thr);
        if (ret == 0) {
            ret = start_thread(&g_panel_led_thread, panel_led_thr);
            if (ret != 0) {
                // The oil-pressure thread already runs: it ends with the flag.
                st.product_threads_run = 0;
                pthread_join(g_oil_thread, nullptr);
                g_product_threads_of = -1;
                return ret;
            }
        } else {
            st.product_threads_run = 0;
            g_product_threads_of = -1;
            return ret;
        }
    } else if (int ret = start_thread(&g_usb_sd_led_thread, usb_sd_led_thr)) {
        st.product_threads_run = 0;
        g_product_threads_of = -1;
        return ret;
    }

    st.osd_text_run = true;
    int ret = start_thread(&g_osd_thread, rugged_osd_thr);
    if (ret != 0)
        st.osd_text_run = false;
    return ret;
}

int disk_moniterThr_stop() {
    DiskMonitorState &st = disk_monitor_state();
    // exchange returns the former value, so each thread is joined once and a second stop does
    // nothing. The threads end one after another, each wait lasting for the rest of the running
    // pass plus at most about one sleep slice.
    if (st.fast_run.exchange(false))
        pthread_join(g_fast_thread, nullptr);
    if (st.slow_run.exchange(false))
        pthread_join(g_slow_thread, nullptr);
    if (st.product_threads_run.exchange(0)) {
        if (g_product_threads_of == 5) {
            pthread_join(g_oil_thread, nullptr);
            pthread_join(g_panel_led_thread, nullptr);
        } else if (g_product_threads_of == 24 || g_product_threads_of == 25) {
            pthread_join(g_usb_sd_led_thread, nullptr);
        }
        g_product_threads_of = -1;
    }
    if (st.osd_text_run.exchange(false))
        pthread_join(g_osd_thread, nullptr);
    return 0;
}

int disk_moniter_init(Framework &fw) {
    if (disk_moniterThr_start(&fw) == 0)
        g_monitors_started = true;
    return 0;
}

int disk_monitor_exit(Framework &) {
    if (!g_monitors_started)
        return 0;
    disk_moniterThr_stop();
    g_monitors_started = false;
    // The LED cleanup comes after the join, so the LED thread cannot update the LEDs behind it.
    const int pid = config_product_id();
    if (pid == 24 || pid == 25)
        storage_seams().UsbSdLED_cleanup();
    return 0;
}

// ---- fast monitor -----------------------------------------------------------------

void fast_monitor_begin(FastMonitor &m) {
    // Until a pass finds a real main_ip, this marker makes fast_monitor_nas_auto_mount wait.
    m.device_ip = kGpNoAddress;
    global_params_get(&m.image);
    storage_seams().thermal_zone_open();
    storage_seams().cpu_usage_sample();
}

void fast_monitor_end(FastMonitor &) { storage_seams().thermal_zone_close(); }

// The temperature step every tenth pass, the load sample every fourth.
void temperature_and_load_steps(FastMonitor &m, ProductConfig *cfg) {
    StorageSeams &seams = storage_seams();
    // The caller raises temp_count at the end of its pass, so the step first runs on pass 11 and
    // then on every tenth, about 5 s apart. cpu_count restarts at 1 because the sampling pass does
    // not raise it: samples fall on passes 5, 9, 13 and so on.
    if (m.temp_count > 9) {
        seams.CPUTempMoniter(cfg);
        m.temp_count = 0;
    }
    if (m.cpu_count > 3) {
        seams.cpu_usage_sample();
        m.cpu_count = 1;
    } else {
        m.cpu_count++;
    }
}

void fast_monitor_pass(FastMonitor &m) {
    StorageSeams &seams = storage_seams();
    StorageHooks &hooks = storage_hooks();
    DiskMonitorState &st = disk_monitor_state();
    ProductConfig *cfg = st.config.load();
    const int pid = cfg ? cfg->product_id : -1;

    if (pid == 5) {
        log_flush();
        temperature_and_load_steps(m, cfg);
        // Not reset here: from the fifth pass on the probe runs every pass.
        if (m.disk_count > 3) {
            DiskMoniter();
            seams.save_shutdown_sys_time();
        }
        // The count reaches 30 after thirty passes, so the log is copied on pass 31 and,
        // restarting from 1, again on pass 61: about every 15 s.
        if (m.log_count > 29) {
            const char *src = "/mnt/appslog/MERUDAX_LOG.log";
            int sd = storage_is_mounted(0), usb = storage_is_mounted(1);
            if (sd == 1 || sd == 2)
                seams.file_copy_a2b(src, "/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log");
            if (usb == 1 || usb == 2)
                seams.file_copy_a2b(src, "/mnt/USB1/MERUDAX_LOG/MERUDAX_LOG.log");
            m.log_count = 1;
        } else {
            m.log_count++;
        }
        m.temp_count++;
        m.disk_count++;
    } else {
        seams.net_brief_info_get();
        // Read after net_brief_info_get, so whatever that call publishes is already in this pass's
        // image.
        global_params_get(&m.image);
        // strnlen keeps the read inside the array even if it holds no terminating zero. A text of
        // three characters or fewer is no address, and the last known one is kept.
        if (strnlen(m.image.main_ip, sizeof m.image.main_ip) > 3)
            m.device_ip.assign(m.image.main_ip, strnlen(m.image.main_ip, sizeof m.image.main_ip));
        log_flush();
        temperature_and_load_steps(m, cfg);
        // Reset to 0 here and raised to 1 at the end of the same pass, so the probe runs on passes
        // 5, 9, 13; the limits of 9 below give passes 11, 21, 31 in the same way.
        if (m.disk_count > 3) {
            DiskMoniter();
            m.disk_count = 0;
        }
        if (m.keepalive_count > 9) {
            if (st.framework)
                seams.device_search_keepalive(*st.framework);
            m.keepalive_count = 0;
        }
        if (m.ndi_count > 9) {
            hooks.ndi_server_update_ip(std::string(m.device_ip));
            m.ndi_count = 0;
        }
        if (m.image.display_rotation.gforce_enable == 1)
            fast_monitor_display_flip(m, pid);
        fast_monitor_nas_auto_mount(m, cfg);
        fast_monitor_av_sync(m);
        m.keepalive_count++;
        m.temp_count++;
        m.disk_count++;
        m.ndi_count++;
    }

    if (pid == 27 || pid == 29 || pid == 1) {
        // cfg cannot be null here: without a config pid is -1 and the outer test fails.
        if (cfg->business_idle == 1) {
            seams.business_idle_update(cfg->hdmi_output_check);
        } else {
            global_params_get(&m.image);
            // With idle tracking switched off, mpp_running at 0 alone makes the flag file, and the
            // status file is removed so that no old status stays behind. This branch never removes
            // the flag file.
            if (m.image.mpp_running == 0) {
                const std::string flag = fs_path("/tmp/business_idle_flag");
                if (access(flag.c_str(), F_OK) != 0) {
                    int fd = open(flag.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
                    if (fd >= 0) {
                        // The umask trims the mode given to open, for example 0666 to 0644 under
                        // 022, so the full mode is set explicitly.
                        fchmod(fd, 0666);
                        close(fd);
                    }
                }
                const std::string status = fs_path("/tmp/business_idle_status");
                if (access(status.c_str(), F_OK) == 0)
                    unlink(status.c_str());
            }
        }
    }
}

void fast_monitor_display_flip(FastMonitor &m, int pid) {
    DisplayRotation &r = m.image.display_rotation;
    // When none of the three settings asks for automatic turning, the sensor is not read and the
    // count and last orientation stay as they are.
    if (!(r.menu_revolve_mode == 4 || r.image_flip == 4 || r.lcd_revolve_mode == 0))
        return;
    const bool follows_panel = pid == 27 || pid == 29 || pid == 1;
    const int reading = storage_seams().gsensor_read_tilt(pid);
    bool settled = false;
    // Only readings that differ from the settled orientation are counted, and the fourth one is
    // taken over. The count starts at 3, so the first differing reading after a start settles at
    // once; later changes need four, about 2 s.
    if (reading != m.last_orientation && ++m.orientation_count >= 4) {
        settled = true;
        r.orientation = reading;
        m.orientation_count = 0;
        m.last_orientation = reading;
        if (r.lcd_revolve_mode == 0 && follows_panel)
            display_apply(m, true);
        else
            global_params_set(&m.image, GP_DISPLAY_ROTATION);
    }
    // Runs on unsettled passes too, so a panel that does not match the settled orientation, say
    // after lcd_revolve_mode changed to 0, is still turned. With false, nothing is published
    // unless something was written.
    if (!settled && r.lcd_revolve_mode == 0 && follows_panel)
        display_apply(m, false);
}

void fast_monitor_nas_auto_mount(FastMonitor &m, ProductConfig *cfg) {
    // These early returns leave nas_pending set, so the next pass tries again; the factory default
    // address counts as not yet known.
    if (!m.nas_pending || m.device_ip.empty() || m.device_ip == kGpNoAddress)
        return;
    if (cfg && m.device_ip == cfg->default_ip)
        return;
    Framework *fw = disk_monitor_state().framework;
    if (fw) {
        try {
            Json setup = fw->get_storage_setup();
            if (setup.is_object() && setup.contains("storage_nas_list")) {
                for (const Json &e : setup["storage_nas_list"]) {
                    if (!e.is_object() || !e.contains("switch") || !e["switch"].is_number() ||
                        e["switch"].get<int>() != 1)
                        continue;
                    // at() throws when a key is missing, which ends the whole list: shares mounted
                    // before it stay mounted, those after it are not tried.
                    int r = storage_seams().nas_auto_mount(
                        e.at("remote_ip").get<std::string>(), e.at("share_dir").get<std::string>(),
                        e.at("mount_point").get<std::string>(), e.at("mount_options").get<std::string>());
                    if (r == 0)
                        disk_monitor_state().record_reinit_requested = 1;
                }
            }
        } catch (const std::exception &ex) {
            DLOGE("%s\n", ex.what());
        }
    }
    // One attempt per thread start, whatever the mounts returned.
    m.nas_pending = false;
}

void fast_monitor_av_sync(FastMonitor &m) {
    Framework *fw = disk_monitor_state().framework;
    int flag = 0;
    if (fw && fw->get_venc_created() && fw->get_aenc_created()) {
        Json audio = fw->get_audio_setup();
        Json video = fw->get_video_setup();
        double sample_rate = 0, framerate = 0;
        if (audio.contains("sample_rate") && audio["sample_rate"].is_object()) {
            const Json &sr = audio["sample_rate"];
            int sel = json_int(sr, "selected_id");
            // selected_id is an index into the list, so it is checked against both ends. If
            // anything is missing the rate stays 0, and so does the limit derived from it.
            if (sr.contains("sample_rate_list") && sr["sample_rate_list"].is_array() && sel >= 0 &&
                sel < static_cast<int>(sr["sample_rate_list"].size()) && sr["sample_rate_list"][sel].is_number())
                sample_rate = sr["sample_rate_list"][sel].get<double>();
        }
        if (video.contains("venc") && video["venc"].is_array() && !video["venc"].empty())
            framerate = json_int(video["venc"][0], "framerate");

        GlobalParams gp;
        global_params_get(&gp);
        const AvTiming &av = gp.av_timing;
        // One audio frame is taken as 1024 samples, and 1% of slack is allowed: 48000 Hz gives
        // 46.875 frames, so below about 46.41 is out of step; 30 video frames give a limit of
        // 29.7.
        const bool out = av.audio_fps < sample_rate * (1.0 / 1024) * 0.99 || av.video_fps < framerate * 0.99;
        if (out) {
            // The count stops at 15, so the warning appears only on the pass that reaches it,
            // after about 7.5 s of bad passes. One good pass lowers it to 14 and clears the flag;
            // a bad one right after brings back 15, the flag and the warning.
            if (m.sync_count < 15 && ++m.sync_count == 15)
                DLOGW("av out of sync, audio_latency %llu, video_latency %llu\n",
                      static_cast<unsigned long long>(av.audio_latency),
                      static_cast<unsigned long long>(av.video_latency));
            flag = m.sync_count == 15 ? 1 : 0;
        } else {
            if (m.sync_count > 0)
                m.sync_count--;
        }
    }
    // Published only on a change. Without a framework or both encoders flag is 0, so a flag raised
    // earlier is taken back here.
    if (flag != m.image.av_out_of_sync) {
        m.image.av_out_of_sync = flag;
        global_params_set(&m.image, GP_AV_OUT_OF_SYNC);
    }
}
