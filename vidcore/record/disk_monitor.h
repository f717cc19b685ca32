// The storage events (a change of a storage's state becomes an up or down
// event), the status monitor threads and the record supervision.
#pragma once

#include "api_types.h"
#include "global_params.h"

#include <atomic>
#include <cstdint>
#include <string>

class Framework;
class SHM_Tools;
struct ProductConfig;

// ---- storage events -------------------------------------------------------------

// The handlers of one fresh probe record (its id selects the storage); called
// only from DiskMoniter, with storage_mutex held.
void DiskUpHandle(const StorageInfo &probe);
void DiskDownHandle(const StorageInfo &probe);
// Chooses the current storage (GlobalParams member 21) from the four table
// entries: reason 0 after an up event of id, 1 after its down event, 2 after
// the first pass. Publishes member 21 also when it is unchanged.
void storage_choose_current(int id, int status, const StorageInfo *table, int reason);
// Removes the GPS and IMU logs whose recording is gone from video_dir.
void cleanup_orphan_sidecars(const std::string &video_dir, const std::string &gpx_dir, const std::string &csv_dir);
void cleanup_orphan_sidecars_in(const std::string &video_dir, const std::string &dir, bool check_gpx,
                                bool check_csv);
// 1 once the first monitor pass ended; tests put it back to 0.
int storage_first_scan_done();
void storage_first_scan_reset();
// The four bytes of the storage notice on the serial PTZ port.
void storage_notice_send(int id, bool up, int product_id);

// ---- status monitors ------------------------------------------------------------

struct DiskMonitorState {
    std::atomic<ProductConfig *> config{nullptr};
    Framework *framework = nullptr;
    // 1 asks the slow monitor to open the record tasks again.
    std::atomic<uint8_t> record_reinit_requested{0};
    std::atomic<uint8_t> product_threads_run{0};
    // Held while the slow monitor starts the boot check: the product
    // threads keep still meanwhile.
    std::atomic<uint8_t> led_hold{0};
    std::atomic<bool> fast_run{false};
    std::atomic<bool> slow_run{false};
    std::atomic<bool> osd_text_run{false};
    SHM_Tools *shm = nullptr;
    int shm_region = -1;
    // Consecutive task marks that carried a close mark (slow monitor).
    int close_count = 0;
};
DiskMonitorState &disk_monitor_state();

// Marks that the record tasks must be opened again once video is ready;
// returns its argument.
int record_reinit_mark(int value);
int disk_moniterThr_start(Framework *fw);
int disk_moniterThr_stop();
// Tells the user-interface program the settled orientation.
void gforce_imgflip_notify(int value);

// The fast monitor's state and its steps (the thread runs one pass every
// 500 ms).
struct FastMonitor {
    std::string device_ip = kGpNoAddress;
    int temp_count = 0;   // T
    int cpu_count = 0;    // C
    int disk_count = 0;   // D
    int keepalive_count = 0; // K
    int ndi_count = 0;    // N
    int log_count = 0;    // L
    int sync_count = 0;   // S
    int last_orientation = 0;
    int orientation_count = 3;
    bool nas_pending = true;
    GlobalParams image{};
};
void fast_monitor_begin(FastMonitor &m);
void fast_monitor_pass(FastMonitor &m);
void fast_monitor_end(FastMonitor &m);
// The display flip by the accelerometer (when gforce_enable is 1).
void fast_monitor_display_flip(FastMonitor &m, int product_id);
// The NAS shares switched on in storage_setup are mounted once a real
// address is known.
void fast_monitor_nas_auto_mount(FastMonitor &m, ProductConfig *cfg);
// The audio/video out-of-sync flag (member 43).
void fast_monitor_av_sync(FastMonitor &m);

// The slow monitor (record supervision): its state and one pass (the
// thread runs one every second).
struct SlowMonitor {
    int prev_ready = 0;
    int auto_start_count = 0;
    std::string remembered_uvc_name[5];
    int work_mode = 0;
    GlobalParams image{};
};
void slow_monitor_begin(SlowMonitor &m);
void slow_monitor_pass(SlowMonitor &m);
