// The /dashboard getinfo entry the route table serves (dashboard.cpp).
#pragma once

#include "config_document.h"

#include <string>

class Framework;

// live's stream summary (dashboard_getinfo), and beside it in "data" what
// the LCD program's poller reads of the device, each member as the entry
// that owns it answers it: "workmode_id" and "mpp_status" (/system
// workmode get_mpp_status), "record"."task_list" (/record get_task_list),
// "system"."sys_attr"."language_id" (/system sys_language), "system".
// "run_status" (/system syscontrol get_run_status), "system"."tally" with
// "switch", "mode_id", "color_id" (/system tally_led get_tally_led_info) and
// "now_color_id" (get_tally_led_color), "storage"."present_storage_id"
// (/storage get_present_storage), "bt"."status" and "bt"."Discoverable"
// (/bluetooth get_bluetooth_connect_status), "electric"."battery_ratio" and
// "electric"."vbat_direction" (/system syscontrol get_power_info). A member
// whose entry does not answer (not ready yet, say) is left out.
int dashboard_summary_getinfo(Framework &fw, const std::string &body, Json &reply);
