// The storage code's seams (the real functions of its own parts and of the
// rows below it) and its hooks, "none" until the wiring installed them.
#include "storage_peers.h"

#include "record_module.h"
#include "business_idle.h"
#include "record.h"
#include "rugged_osd.h"
#include "storage_boot.h"
#include "storage_format.h"
#include "storage_nas.h"

#include "../board/board.h"
#include "../media/media.h"
#include "../system/system.h"
#include "cmdrun.h"
#include "json_parse.h"
#include "message_hook.h"
#include "peer_table.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void real_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The runner records it on a host run instead of restarting the machine.
void real_reboot() { cmd_run({"reboot"}); }

// The storage code builds its panel notifications as text: the panel's
// client takes JSON, and an answer comes back as text (none: the reply text
// stays as it was).
int lcd_comm_text(int setinfo, const std::string &body, std::string &reply) {
    Json request = json_parse_or_discarded<Json>(body);
    if (request.is_discarded())
        return -1;
    Json answer;
    http_lcd_comm(setinfo, request, answer);
    if (!answer.is_null())
        reply = api_dump(answer);
    return 0;
}

// The pieces below are built beside this code; until they are linked in,
// each notes its first call and answers as an absent piece would.
// One switched-on share of storage_setup: any old mount goes first. Each
// text is cut to its field.
int nas_auto_mount(const std::string &remote_ip, const std::string &share_dir, const std::string &mount_point,
                   const std::string &mount_options) {
    NasMountRequest req{};
    snprintf(req.remote_ip, sizeof req.remote_ip, "%s", remote_ip.c_str());
    snprintf(req.share_dir, sizeof req.share_dir, "%s", share_dir.c_str());
    snprintf(req.mount_point, sizeof req.mount_point, "%s", mount_point.c_str());
    snprintf(req.mount_options, sizeof req.mount_options, "%s", mount_options.c_str());
    req.type = 0;
    storage_nas_force_umount();
    return Storage_nas_mount(&req);
}

// Until the wiring installs the photo lists, the serial PTZ port, the media
// player, the stream servers and the panel's rugged overlays: nothing to
// list, send, count or draw.
int no_list(int) { return -1; }
int no_list_opt(int, int) { return -1; }
int no_serial_send(const uint8_t *, int) { return -1; }
int no_uvc_info(Json &) { return -1; }
void no_ip_update(const std::string &) {}
int no_clients() { return 0; }
void no_overlay(const OsdRuggedText *) {}
int no_srt_pull(int *connected) {
    if (connected)
        *connected = 0;
    return -1;
}

StorageSeams real_seams() {
    StorageSeams p{};
    p.ClearRecordTask = ClearRecordTask;
    p.Record_update_task_list = Record_update_task_list;
    p.Record_exit_task = Record_exit_task;
    p.Get_Record_status_info = Get_Record_status_info;
    p.Record_get_status_json = Record_get_status_json;
    p.record_tasks_copy = record_tasks_copy;
    p.record_tasks_check = record_tasks_check;
    p.record_monitor_close_task = record_monitor_close_task;
    p.record_monitor_split_task = record_monitor_split_task;
    p.record_task_recorder_params = record_task_recorder_params;
    p.record_storage_full = record_storage_full;
    p.Record_init_task = Record_init_task;
    p.PanelLED_blink = PanelLED_blink;
    p.CPUTempMoniter = CPUTempMoniter;
    p.thermal_zone_open = thermal_zone_open;
    p.thermal_zone_close = thermal_zone_close;
    p.cpu_usage_sample = cpu_usage_update;
    p.gsensor_read_tilt = gsensor_read_tilt;
    p.oil_pressure_monitor_step = [](GlobalParams *image, int) { oil_pressure_monitor_step(image); };
    p.panel_led_update_by_state = [](GlobalParams *image, int) { panel_led_update_by_state(image); };
    p.UsbSdLED_update = UsbSdLED_refresh;
    p.UsbSdLED_cleanup = UsbSdLED_cleanup;
    p.buzzer_beep = [](int half_period_ms, int count) { buzzer_beep(half_period_ms, count); };
    p.devmem_set_30090b8_b0 = devmem_set_30090b8_b0;
    p.devmem_set_30090b8_b1 = devmem_set_30090b8_b1;
    p.sd_ioreset_level = gpio38_read;
    p.pwm5_duty_50 = [] { pwm5_duty_50(); };
    p.pwm5_duty_0 = [] { pwm5_duty_0(); };
    p.led_pulse_pair = led_pulse_pair;
    p.gpio_get_value = gpio_get_value;
    p.net_brief_info_get = net_brief_info_get;
    p.device_search_keepalive = device_search_keepalive;
    p.save_shutdown_sys_time = save_shutdown_sys_time;
    p.http_lcd_comm = lcd_comm_text;
    p.CheckRuggedUSBConfigIsNeedUpdata = CheckRuggedUSBConfigIsNeedUpdata;
    p.ping_icmp = ping_icmp;
    p.reboot = real_reboot;
    p.hdmi_tx_state_read = hdmi_tx_state_read;
    p.framework_message = framework_message;
    p.sleep_ms = real_sleep_ms;
    p.Storage_repair = Storage_repair;
    p.Storage_repair2 = Storage_repair2;
    p.nas_auto_mount = nas_auto_mount;
    p.business_idle_update = business_idle_update;
    p.file_copy_a2b = file_copy_a2b;
    p.storage_boot_check_thr = storage_boot_check_thr;
    p.rugged_osd_text_thr = rugged_osd_text_thr;
    return p;
}

StorageHooks absent_hooks() {
    StorageHooks p{};
    p.Photo_list_refush = no_list_opt;
    p.Photo_list_refush_4k_lite = no_list_opt;
    p.Photo_folder_scan = no_list;
    p.Case_folder_scan = no_list;
    p.Case_photo_scan = no_list;
    p.PTZControl_Serial_Send = no_serial_send;
    p.osd_rugged_set_timer_attr = no_overlay;
    p.osd_rugged_set_gps_attr = no_overlay;
    p.osd_rugged_set_imu_attr = no_overlay;
    p.lcd_notify_save_record = [] {};
    p.MediaPlayer_uvc_GetInfo = no_uvc_info;
    p.ndi_server_update_ip = no_ip_update;
    p.rtsp_server_client_count = no_clients;
    p.ndi_server_connection_count = no_clients;
    p.srtcore_listener_wait_pull_is_connected = no_srt_pull;
    return p;
}

SeamTable<StorageSeams> &seam_table() {
    static SeamTable<StorageSeams> t(real_seams());
    return t;
}

HookTable<StorageHooks> &hook_table() {
    static HookTable<StorageHooks> t(absent_hooks());
    return t;
}

} // namespace

StorageSeams &storage_seams() { return seam_table().live(); }

void storage_seams_reset() { seam_table().reset(); }

StorageHooks &storage_hooks() { return hook_table().live(); }

StorageHooks &storage_hooks_installed() { return hook_table().installed(); }

void storage_hooks_reset() { hook_table().reset(); }
