// Business idle tracking: products 27, 29 and 1 go to standby after ten
// idle minutes (no recording, stream client, push, HDMI output, web, LCD or
// remote use) and wake on LCD or remote use. The fast status monitor calls
// business_idle_update on every pass.
#pragma once

#include <cstdint>
#include <string>

// The step's counters, kept between calls.
struct BusinessIdleState {
    int32_t hdmi_check_count = 0;
    int32_t idle_call_count = 0;
    int32_t standby_write_count = 0;
    int32_t idle_count = 0; // idle evaluations in a row (business_idle_10s_count)
    int32_t prev_record_state = 0;
};

// One call of the monitor pass (every 500 ms) with the product's HDMI
// output check switch: publishes the activity words it computes into
// GlobalParams member 48 (the others' words are left alone), writes
// /tmp/business_idle_status every 20th call while awake (every 11th in
// standby), keeps /tmp/business_idle_flag and sends the power requests.
void business_idle_update(int hdmi_check);
// The same on a given state (the process-wide one is used above).
void business_idle_update(BusinessIdleState &st, int hdmi_check);
// The process-wide state (the monitor's), for a fresh start.
BusinessIdleState &business_idle_state();

constexpr const char *BUSINESS_IDLE_STATUS_FILE = "/tmp/business_idle_status";
