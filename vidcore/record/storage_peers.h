// The storage code's tables of calls, two of them kept apart so the calls
// can be followed (and replaced by recorders in the unit tests) in one
// place:
// - its test seams: the record tasks, the board drivers, the system and
//   network services, the internal requests, the waits and the storage
//   pieces the events and monitors start, as they are (StorageSeams,
//   storage_seams());
// - its up-calls into the subsystems that build on it: the photo lists, the
//   serial PTZ port, the media player, the stream servers, the SRT listener,
//   the panel's rugged overlays and the status LCD, which answer "none" and
//   do nothing until the wiring installs the real ones at start-up
//   (StorageHooks, storage_hooks()).
#pragma once

#include "api_types.h"
#include "record_types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Framework;
struct GlobalParams;
struct OsdRuggedText;
struct ProductConfig;
class SHM_Tools;

struct StorageSeams {
    // Record tasks.
    int (*ClearRecordTask)(int storage_id);
    int (*Record_update_task_list)(int storage_id, int opt);
    int (*Record_exit_task)();
    int (*Get_Record_status_info)(int storage_id, int status_flag);
    Json (*Record_get_status_json)(int status_flag);
    std::vector<RecordTask> (*record_tasks_copy)();
    std::vector<RecordTaskMark> (*record_tasks_check)(int check_flag, int *out);
    int (*record_monitor_close_task)(Json &req, const Json &audio_setup, const Json &video_setup);
    int (*record_monitor_split_task)(Json &req, const Json &audio_setup, const Json &video_setup);
    RecordTask (*record_task_recorder_params)(const std::string &index);
    int (*record_storage_full)(int storage_id);
    int (*Record_init_task)(const Json &audio_setup, const Json &video_setup);
    // Board drivers.
    void (*PanelLED_blink)(int led, int mode);
    void (*CPUTempMoniter)(ProductConfig *cfg);
    void (*thermal_zone_open)();
    void (*thermal_zone_close)();
    void (*cpu_usage_sample)();
    int (*gsensor_read_tilt)(int product_id);
    void (*oil_pressure_monitor_step)(GlobalParams *image, int flag);
    void (*panel_led_update_by_state)(GlobalParams *image, int flag);
    void (*UsbSdLED_update)(GlobalParams *image);
    void (*UsbSdLED_cleanup)();
    void (*buzzer_beep)(int half_period_ms, int count);
    void (*devmem_set_30090b8_b0)();
    void (*devmem_set_30090b8_b1)();
    int (*sd_ioreset_level)();
    // The storage alarm pattern of the boot check.
    void (*pwm5_duty_50)();
    void (*pwm5_duty_0)();
    void (*led_pulse_pair)(int time_code);
    int (*gpio_get_value)(int gpio, int *value);
    // System and network.
    void (*net_brief_info_get)();
    void (*device_search_keepalive)(Framework &fw);
    void (*save_shutdown_sys_time)();
    int (*http_lcd_comm)(int setinfo, const std::string &body, std::string &reply);
    bool (*CheckRuggedUSBConfigIsNeedUpdata)(ProductConfig *cfg);
    int (*ping_icmp)(const char *ip, const char *ifname);
    // Restarts the device (the rugged settings update, the rugged forced format).
    void (*reboot)();
    // The HDMI output's state.
    int (*hdmi_tx_state_read)();
    // Internal requests to other modules (power, media player).
    int (*framework_message)(const Json &message, Json &reply);
    // The waits of the monitors, the boot check and the reboot path.
    void (*sleep_ms)(int ms);

    // The storage pieces the events and monitors start but do not own: the
    // card repair and the exFAT check, the NAS auto-mount of one listed
    // share (forced unmount, then mount), the business-idle step, the log
    // copy, the rugged boot check and the rugged OSD text thread (which runs
    // while *run is true).
    int (*Storage_repair)(int storage_id);
    int (*Storage_repair2)(int storage_id);
    int (*nas_auto_mount)(const std::string &remote_ip, const std::string &share_dir, const std::string &mount_point,
                          const std::string &mount_options);
    void (*business_idle_update)(int hdmi_check);
    void (*file_copy_a2b)(const char *src, const char *dst);
    void (*storage_boot_check_thr)();
    void (*rugged_osd_text_thr)(const std::atomic<bool> *run, SHM_Tools *shm, int region_id, const ProductConfig *cfg);
};

// The seams in use. Change them only while no monitor thread runs.
StorageSeams &storage_seams();
// Puts the real functions back.
void storage_seams_reset();

// The calls upward, "none" until the wiring installs them.
struct StorageHooks {
    // Photo lists.
    int (*Photo_list_refush)(int storage_id, int opt);
    int (*Photo_list_refush_4k_lite)(int storage_id, int opt);
    int (*Photo_folder_scan)(int storage_id);
    int (*Case_folder_scan)(int storage_id);
    int (*Case_photo_scan)(int storage_id);
    // Serial PTZ port.
    int (*PTZControl_Serial_Send)(const uint8_t *bytes, int count);
    // Media player, stream servers and the SRT listener.
    int (*MediaPlayer_uvc_GetInfo)(Json &uvc);
    void (*ndi_server_update_ip)(const std::string &ip);
    int (*rtsp_server_client_count)();
    int (*ndi_server_connection_count)();
    int (*srtcore_listener_wait_pull_is_connected)(int *connected);
    // Rugged overlay texts.
    void (*osd_rugged_set_timer_attr)(const OsdRuggedText *text);
    void (*osd_rugged_set_gps_attr)(const OsdRuggedText *text);
    void (*osd_rugged_set_imu_attr)(const OsdRuggedText *text);
    // The status LCD's "save_record" event after a recording stops.
    void (*lcd_notify_save_record)();
};

// The up-calls in use. Change them only while no monitor thread runs.
StorageHooks &storage_hooks();
// What storage_hooks_reset puts back, where the wiring installs them.
StorageHooks &storage_hooks_installed();
// Puts back what the wiring installed.
void storage_hooks_reset();
