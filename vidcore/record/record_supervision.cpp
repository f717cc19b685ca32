// The slow status monitor: keeps the record tasks in step with the video
// pipeline and the storages once a second.
#include "disk_monitor.h"

#include "record_naming.h"
#include "storage.h"
#include "storage_peers.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "panel_info.h"
#include "product_config.h"

#include <pthread.h>
#include <unistd.h>

// Each pass turns pipeline readiness and the task check's result into marks, and the marks into
// closing or splitting single tasks; larger changes only raise record_reinit_requested, which is
// served near the end of the pass. SlowMonitor carries what must survive between passes (last
// readiness, counters, camera names), while DiskMonitorState holds the shared request flag and
// close counter. slow_monitor_begin has to run before the first pass, since it loads the work mode
// that products other than the box never refresh afterwards.
#define DLOGD(...) log_debug("disk.cpp", "slow_status_moniter_thr", __LINE__, __VA_ARGS__)

namespace {

void *boot_check_thread(void *) {
    storage_seams().storage_boot_check_thr();
    return nullptr;
}

// Without a framework the answer is 0, so nothing counts as ready. A box product also needs an
// input signal, and its work mode is reread here because it can change while running.
int pipeline_ready(Framework *fw, SlowMonitor &m) {
    if (!fw)
        return 0;
    int ready = fw->get_video_in_created() && fw->get_venc_created();
    if (is_box_product(fw->get_product_id())) {
        PanelInfo pi{};
        fw->get_panel_info(&pi);
        ready = ready && pi.input.present != 0;
        m.work_mode = fw->get_workmode_id();
    }
    return ready ? 1 : 0;
}

void publish_supervision(GlobalParams &image, int running) {
    image.usb_rec_continue = running;
    global_params_set(&image, GP_USB_REC_CONTINUE);
}

// Re-announces the USB cameras whose capabilities do not match, once per
// change of the camera's name.
void uvc_check(SlowMonitor &m, Framework *fw) {
    Json player = fw->get_mediaplayer_setup();
    Json uvc = player.is_object() && player.contains("uvc") ? player["uvc"] : Json();
    if (storage_hooks().MediaPlayer_uvc_GetInfo(uvc) < 0)
        return;
    if (!uvc.is_array() && !uvc.is_object())
        return;
    // A missing or non-numeric field reads as 0: an entry without dev_check is skipped, one
    // without format_check counts as a mismatch, and one without an id is taken as camera 0.
    auto num = [](const Json &e, const char *k) {
        return e.contains(k) && e[k].is_number() ? e[k].get<int>() : 0;
    };
    for (const Json &e : uvc) {
        if (!e.is_object())
            continue;
        const int id = num(e, "id");
        const std::string name = e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "";
        const bool fps_missing = !e.contains("fps_check");
        if (num(e, "dev_check") == 0)
            continue;
        if (!(num(e, "format_check") == 0 || num(e, "resolution_check") == 0 || num(e, "fps_check") == 0 ||
              fps_missing))
            continue;
        // The rest of the system makes at most five players.
        if (id < 0 || id > 4 || name == m.remembered_uvc_name[id])
            continue;
        // The option the media player serves for a re-announcement.
        Json msg = {{"target", {{"path", "mediaplayer"}, {"group", "setinfo"}}},
                    {"group", "uvc"},
                    {"opt", "uvcinfo_match_tvn"},
                    {"data", {{"id", id}}}};
        Json reply = Json::object();
        storage_seams().framework_message(msg, reply);
        // Stored whatever the reply says, so a failed announcement is not repeated until the name
        // changes. Only the last name is kept: A, B, A is announced three times.
        m.remembered_uvc_name[id] = name;
    }
}

} // namespace

void slow_monitor_begin(SlowMonitor &m) {
    DiskMonitorState &st = disk_monitor_state();
    Framework *fw = st.framework;
    st.led_hold = 1;
    if (fw && fw->get_product_id() == 5) {
        pthread_t t;
        // The thread is detached and nobody waits for it, so led_hold spans only its start, not
        // the check itself.
        if (pthread_create(&t, nullptr, boot_check_thread, nullptr) == 0)
            pthread_detach(t);
    }
    st.led_hold = 0;
    global_params_get(&m.image);
    m.work_mode = fw ? fw->get_workmode_id() : 0;
}

void slow_monitor_pass(SlowMonitor &m) {
    StorageSeams &seams = storage_seams();
    DiskMonitorState &st = disk_monitor_state();
    Framework *fw = st.framework;

    global_params_get(&m.image);
    const bool rugged = m.image.product_id == 5;
    if (rugged) {
        // Without external power the pass ends before prev_ready is updated, so a readiness change
        // in the meantime is still noticed once power returns.
        if (m.image.ext_power == 0) {
            publish_supervision(m.image, 0);
            return;
        }
        publish_supervision(m.image, 1);
    }

    const int ready = pipeline_ready(fw, m);
    // A change in either direction raises the request, but the gate below normally holds it until
    // the pipeline is ready.
    if (ready != m.prev_ready)
        st.record_reinit_requested = 1;

    for (int id = 0; id <= 3; ++id) {
        if (storage_is_mounted(id) != 2)
            continue;
        for (const RecordTask &t : seams.record_tasks_copy()) {
            if (t.enable != 1 || t.storage_id != id)
                continue;
            // The first enabled task on a low-space storage decides for it, so cleanup runs at
            // most once per storage and pass however many tasks share it.
            if (seams.record_storage_full(id) == 1) {
                sync();
                DiskMoniter();
            }
            break;
        }
    }

    int out = 0;
    std::vector<RecordTaskMark> marks = seams.record_tasks_check(ready, &out);
    int gate = ready;
    if (out == -4) {
        st.record_reinit_requested = 1;
    } else if (out == -5 && m.work_mode == 0) {
        // From a count of 1, nine passes with -5 raise it to 10 and the tenth requests a restart,
        // opening the gate even if the pipeline is not ready.
        if (m.auto_start_count <= 9) {
            m.auto_start_count++;
        } else {
            m.auto_start_count = 1;
            st.record_reinit_requested = 1;
            gate = 1;
        }
    }

    Json audio = fw ? fw->get_audio_setup() : Json::object();
    Json video = fw ? fw->get_video_setup() : Json::object();
    for (const RecordTaskMark &mark : marks) {
        if (mark.is_close) {
            // The counter is shared by all tasks and tested before it grows: from 0, six closing
            // marks in a row bring it to 6 and the seventh closes its task. A mark without
            // is_close starts the count over.
            if (st.close_count > 5) {
                DLOGD("Rest a video task is_close,taskId=%s \n", mark.index.c_str());
                Json req = {{"index", mark.index}, {"enable", 0}};
                seams.record_monitor_close_task(req, audio, video);
                st.close_count = 0;
            }
            st.close_count++;
        } else {
            st.close_count = 0;
        }
        if (mark.is_restart) {
            DLOGD("Rest a video task is_restart,taskId=%s \n", mark.index.c_str());
            // One transition: a stop asked meanwhile waits for it and then
            // stops the new file, instead of slipping between its halves.
            Json req = {{"index", mark.index}, {"umount_flag", 0}, {"beep_flag", 0}};
            // The cycle number advances only after a successful split, and only for a task
            // recording to storage 0.
            if (seams.record_monitor_split_task(req, audio, video) >= 0 && rugged) {
                RecordTask t = seams.record_task_recorder_params(mark.index);
                if (t.storage_id == 0) {
                    const std::string dir = record_case_dir(0);
                    int cycle = read_rec_cycle_size(dir);
                    log_file_printf("sdcard rec cycle:%d\n", cycle + 1);
                    write_rec_cycle_size(dir, cycle + 1);
                }
            }
        }
    }

    if (st.record_reinit_requested.load() && gate) {
        // Blocks the pass for about three seconds, rereading the parameters so that a work mode
        // changed meanwhile is seen below.
        for (int i = 0; i < 3; ++i) {
            global_params_get(&m.image);
            seams.sleep_ms(1000);
        }
        // In another work mode the request stays set and is tried again on later passes.
        if (m.image.work_mode == 0) {
            seams.Record_init_task(audio, video);
            st.record_reinit_requested = 0;
        }
    }

    if (m.image.work_mode == 1 && fw)
        uvc_check(m, fw);

    // Pairs with the 1 published at the start; rugged was fixed before the rereads, so both ends
    // agree.
    if (rugged)
        publish_supervision(m.image, 0);
    m.prev_ready = ready;
}
