// The system's part of the start-up, run once before the inputs, the
// stream servers and the media core start.
#include "system.h"
#include "systime.h"

#include "../board/board.h"
#include "api_entry.h"
#include "framework.h"
#include "product_config.h"

#include <mutex>

namespace {

void no_storage_table() {}
void no_current_storage(int) {}
int no_webcam_output() { return -1; }
int no_webcam_output_to_stop(Framework &) { return -1; }
int no_panel_screen(int) { return -1; }
int no_remote(Framework &) { return -1; }
int no_remote_to_stop() { return -1; }
int no_panel(Framework &) { return 0; }

// The stored zone as a zone name (an older offset label converted, and
// saved), then the stored time settings applied as at power-up.
void system_time_init(Framework &fw) {
    Json sys_time;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.system_lock());
        Json &doc = fw.doc(DOC_SYSTEM);
        if (doc.contains("sys_time") && doc["sys_time"].is_object()) {
            Json &st = doc["sys_time"];
            if (st.contains("time_zone_id") && st["time_zone_id"].is_string()) {
                const std::string zone = st["time_zone_id"].get<std::string>();
                const std::string name = timezone_to_zoneinfo(zone);
                if (name != zone) {
                    st["time_zone_id"] = name;
                    fw.save_setup(DOC_SYSTEM);
                }
            }
            sys_time = doc["sys_time"];
        }
    }
    SysTime_Sync(sys_time, 1);
}

} // namespace

SystemHooks &system_hooks() {
    static SystemHooks peers{no_storage_table, no_current_storage, no_webcam_output, no_webcam_output_to_stop,
                             no_panel_screen,  no_remote,          no_remote_to_stop, no_panel,
                             no_panel,         http_lcd_comm};
    return peers;
}

int system_init(Framework &fw) {
    system_zone_from_root();
    // Before the screens start: they draw the access point's join code.
    hotspot_settings_init(fw);
    // The board first: lines, PWM channels, DC output, fan and lamps.
    board_system_init(fw);
    system_hooks().panel_system_init(fw);
    read_sunxi_chipid();
    // Product 5 restored its clock while the Framework was made.
    if (fw.get_product_id() != 5)
        system_time_init(fw);
    // The storage table before anything asks a storage its state, and the
    // storage the settings record to as the current one from the start:
    // until a choice of the user's or a mount event made one, the current
    // storage was none though recordings went to that storage.
    system_hooks().DiskMoniterInit();
    const int chosen = api_int_member(fw.get_storage_setup(), "choose_storage_path", -1);
    if (chosen >= 0 && chosen <= 3)
        system_hooks().storage_set_current_id(chosen);
    system_usb_role_init(fw);
    if (product_config().device_search)
        Start_DeviceSerach_Recv_Thr(fw);
    return 0;
}

int system_release(Framework &fw) {
    Exit_DeviceSerach_Recv_Thr();
    system_hooks().panel_system_release(fw);
    board_system_release(fw);
    rtc_save_system_time();
    return 0;
}
