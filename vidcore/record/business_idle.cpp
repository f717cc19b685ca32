#include "business_idle.h"

#include "flagfile.h"
#include "global_params.h"
#include "hostroot.h"
#include "storage_peers.h"

#include <cstdio>

namespace {

constexpr const char *HDMI_TX_PLUGIN_FLAG = "/tmp/axp2011_hdmi_tx_plugin_flag";

BusinessIdleState g_state;

void power_request(const char *opt) {
    Json msg = {{"target", {{"path", "system"}, {"group", "setinfo"}}},
                {"group", "syscontrol"},
                {"opt", opt},
                {"source", "local"}};
    Json reply = Json::object();
    // framework_message sends nothing while there is no Framework.
    storage_seams().framework_message(msg, reply);
}

bool no_activity(const ActivityFlags &a) {
    for (int32_t w : {a.record_active, a.rtsp_server_active, a.rtmp_push_active, a.ndi_server_active,
                      a.srt_push_active, a.srt_server_active, a.hdmi_output_active, a.lcd_sleep_active,
                      a.remote_control_active, a.ws_mediaserver_active, a.uvc_output_active})
        if (w == 1)
            return false;
    return true;
}

void write_status(const ActivityFlags &a, int idle, int idle_count) {
    FILE *f = std::fopen(fs_path(BUSINESS_IDLE_STATUS_FILE).c_str(), "w");
    if (!f)
        return;
    const std::pair<const char *, int> lines[] = {
        {"is_business_idle", idle},
        {"web_idle", a.web_active},
        {"record_idle", a.record_active},
        {"rtsp_server_idle", a.rtsp_server_active},
        {"rtmp_push_idle", a.rtmp_push_active},
        {"ndi_server_idle", a.ndi_server_active},
        {"srt_push_idle", a.srt_push_active},
        {"srt_server_idle", a.srt_server_active},
        {"hdmi_output_idle", a.hdmi_output_active},
        {"lcd_sleep_idle", a.lcd_sleep_active},
        {"remote_control_idle", a.remote_control_active},
        {"ws_mediaserver_idle", a.ws_mediaserver_active},
        {"uvc_output_idle", a.uvc_output_active},
        {"business_idle_10s_count", idle_count},
    };
    for (const auto &l : lines)
        std::fprintf(f, "%s=%d\n", l.first, l.second);
    std::fclose(f);
}

// Sets one computed word: in the working flags (what this evaluation
// judges by) and in the image to publish.
void compute(int32_t ActivityFlags::*word, int32_t value, ActivityFlags &now, ActivityFlags &publish,
             bool *changed) {
    if (now.*word != value && changed)
        *changed = true;
    now.*word = value;
    publish.*word = value;
}

} // namespace

BusinessIdleState &business_idle_state() { return g_state; }

void business_idle_update(int hdmi_check) { business_idle_update(g_state, hdmi_check); }

void business_idle_update(BusinessIdleState &st, int hdmi_check) {
    StorageSeams &seams = storage_seams();
    StorageHooks &hooks = storage_hooks();
    GlobalParams gp;
    global_params_get(&gp);
    // Only the words computed here are published; the others stay -1, so a
    // flag that another thread set meanwhile (LCD, remote, websocket, UVC)
    // is never overwritten with the value read above.
    GlobalParams pub;
    global_params_image_init(&pub);
    ActivityFlags &now = gp.activity;
    ActivityFlags &out = pub.activity;
    bool changed = false;
    const bool awake = gp.mpp_running != 0;

    if (hdmi_check && awake) {
        if (st.hdmi_check_count > 30) {
            st.hdmi_check_count = 0;
            int present = gp.product_id == 27 ? (flag_file_exists(HDMI_TX_PLUGIN_FLAG) ? 1 : 0)
                                              : (seams.hdmi_tx_state_read() != 0 ? 1 : 0);
            compute(&ActivityFlags::hdmi_output_active, present, now, out, &changed);
        }
        st.hdmi_check_count++;
    } else {
        compute(&ActivityFlags::hdmi_output_active, 0, now, out, nullptr);
    }

    compute(&ActivityFlags::web_active, flag_file_exists(FLAG_HTTP_API_USE) ? 0 : 1, now, out, &changed);

    if (gp.rec_any != st.prev_record_state)
        changed = true;
    st.prev_record_state = gp.rec_any;
    compute(&ActivityFlags::record_active, gp.rec_any == 1 ? 1 : 0, now, out, nullptr);

    int srt_connected = 0;
    hooks.srtcore_listener_wait_pull_is_connected(&srt_connected);
    compute(&ActivityFlags::rtsp_server_active, hooks.rtsp_server_client_count() != 0 ? 1 : 0, now, out, &changed);
    compute(&ActivityFlags::ndi_server_active, hooks.ndi_server_connection_count() != 0 ? 1 : 0, now, out,
            &changed);
    compute(&ActivityFlags::rtmp_push_active, gp.rtmp_push_on == 1 ? 1 : 0, now, out, &changed);
    compute(&ActivityFlags::srt_push_active, gp.push_on == 1 ? 1 : 0, now, out, &changed);
    compute(&ActivityFlags::srt_server_active, srt_connected != 0 ? 1 : 0, now, out, &changed);

    if (changed)
        global_params_set(&pub, GP_ACTIVITY);

    int idle = 0;
    bool write_file = true;
    if (awake) {
        if (st.idle_call_count <= 19) {
            st.idle_call_count++;
            return;
        }
        st.idle_call_count = 0;
        idle = now.web_active == 1 ? 0 : (no_activity(now) ? 1 : 0);
    } else {
        st.idle_call_count = 0;
        idle = now.web_active == 1 ? 0 : (no_activity(now) ? 1 : 0);
        if (st.standby_write_count > 10)
            st.standby_write_count = 1;
        else {
            st.standby_write_count++;
            write_file = false;
        }
    }

    bool go_idle_standby = false;
    if (write_file) {
        write_status(now, idle, st.idle_count);
        if (idle && awake) {
            st.idle_count++;
            if (st.idle_count > 59) {
                st.idle_count = 0;
                power_request("power_off");
                go_idle_standby = true;
            }
        } else if (idle) {
            go_idle_standby = true;
        }
    } else {
        go_idle_standby = idle != 0;
    }

    if (!idle) {
        st.idle_count = 0;
        if (flag_file_exists(FLAG_WEB_ENTER_STANDBY)) {
            flag_file_set(FLAG_BUSINESS_IDLE);
        } else if (!awake && (now.lcd_sleep_active == 1 || now.remote_control_active == 1)) {
            power_request("power_on");
            flag_file_clear(FLAG_BUSINESS_IDLE);
        }
    } else if (go_idle_standby) {
        flag_file_set(FLAG_BUSINESS_IDLE);
    }
    st.idle_call_count++;
}
