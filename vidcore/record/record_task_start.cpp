// Starting a record task: the values of the start from the current video
// and audio settings, the storage checks, the file names and the open.
#include "record_tasks.h"

#include "av_record.h"
#include "record_module.h"
#include "record_task_list_json.h"
#include "log.h"
#include "product_config.h"
#include "record.h"
#include "record_naming.h"
#include "storage.h"

#include <sys/stat.h>

namespace {


// A missing member reads as 0: the settings documents always carry them,
// and a start with a half-written document must not throw midway.
int32_t int_of(const Json &o, const char *key) {
    // Any non-object, null included, has no members to look up, so it reads as 0 like a missing
    // member does. A number written as text also gives 0, and a fraction is cut to its whole part.
    if (!o.is_object())
        return 0;
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<int32_t>() : 0;
}

// For settings stored as an object with a "selected_id": yields the id itself, 0 when the setting
// is absent or not an object.
int32_t selected_of(const Json &o, const char *key) {
    if (!o.is_object())
        return 0;
    auto it = o.find(key);
    return it != o.end() ? int_of(*it, "selected_id") : 0;
}

// For settings that store an index into their own list: yields the listed value, not the index.
// With selected_id 2 and the list [64, 96, 128] it returns 128; with selected_id 3, a negative id
// or an entry that is no number it returns 0.
int32_t listed_of(const Json &o, const char *key, const char *list) {
    if (!o.is_object())
        return 0;
    auto it = o.find(key);
    if (it == o.end() || !it->is_object())
        return 0;
    int32_t sel = int_of(*it, "selected_id");
    auto l = it->find(list);
    if (l == it->end() || !l->is_array() || sel < 0 || static_cast<size_t>(sel) >= l->size())
        return 0;
    return (*l)[sel].is_number() ? (*l)[sel].get<int32_t>() : 0;
}

const char *storage_word(int id) { return id == 0 ? "sd" : id == 1 ? "usb" : "other"; }

void rugged_line(int id, const char *what) {
    log_file_printf("%s >>>rec start error,%s\n", storage_word(id), what);
}

void make_dir_0777(const std::string &dir) {
    if (!path_is_directory(dir))
        make_dirs(dir, 0777);
}

} // namespace

// Builds the values of one start without opening a recorder. A failed storage check clears valid
// but the function may still go on to fill in names, so the caller must test valid before using
// the result.
RecordParams ParseJsonData(const Json &video, const Json &audio, const RecordTask &task) {
    RecordParams rp;
    rp.task.storage_id = -1;
    rp.valid = 1;
    const int pid = record_product_id();

    auto venc = video.find("venc");
    if (venc != video.end() && venc->is_array()) {
        // There is no break, so the last entry for stream 0 wins. An entry without a stream_id
        // reads as 0 and is taken as well.
        for (const Json &e : *venc) {
            if (int_of(e, "stream_id") != 0)
                continue;
            rp.codec = selected_of(e, "codec");
            rp.profile = selected_of(e, "profile");
            rp.ratecontrol = selected_of(e, "ratecontrol");
            rp.bitrate = int_of(e, "bitrate");
            rp.width = int_of(e, "width");
            rp.height = int_of(e, "height");
            rp.framerate = int_of(e, "framerate");
            rp.gop = int_of(e, "gop");
            rp.MaxQP = int_of(e, "MaxQP");
            rp.MinQP = int_of(e, "MinQP");
            rp.keyinterval = int_of(e, "keyinterval");
            rp.keyMinQP = int_of(e, "keyMinQP");
            rp.QPlevel = int_of(e, "QPlevel");
        }
    }
    auto vi = video.find("vi");
    if (vi != video.end() && vi->is_array() && !vi->empty() && (*vi)[0].is_object() &&
        (*vi)[0].contains("f_framerate"))
        rp.f_framerate = (*vi)[0]["f_framerate"].get<float>(); // a text throws the type error

    rp.audio_switch = int_of(audio, "switch");
    rp.audio_codec = selected_of(audio, "codec");
    // Bit rate and sample rate come out of their lists as values, while the codec above stays a
    // selected id.
    rp.audio_bitrate = listed_of(audio, "bitrate", "bitrate_list");
    rp.sample_rate = listed_of(audio, "sample_rate", "sample_rate_list");
    rp.bit_width = int_of(audio, "bit_width");
    rp.channel = int_of(audio, "channel");
    rp.volume = int_of(audio, "volume");

    // Replaces the placeholder storage id set at the top; from here rp.task is the caller's task,
    // and only its record_folder is changed below.
    rp.task = task;
    rp.task_index = task.index;

    const int sid = task.storage_id;
    // The first check that fails decides and is the only one logged. The free-space check is
    // skipped for loop tasks (record_loop_mode 1), for which startRecording makes room beforehand.
    if (storage_check_mounted(sid) != 0) {
        LOGD("storage_id=%d no mount\n", sid);
        if (pid == kRuggedProduct)
            rugged_line(sid, sid == 0 ? "sd disk is not mount" : "usb disk is not mount");
        rp.valid = 0;
    } else if (pid != kRuggedProduct && task.record_loop_mode != 1 && storage_free_above_2g(sid) == 0) {
        LOGD("storage_id=%d full \n", sid);
        rp.valid = 0;
    } else if (storage_mount_rw_state(sid) == 3) {
        LOGD("storage_id=%d READONLY \n", sid);
        if (pid == kRuggedProduct)
            rugged_line(sid, sid == 0 ? "sd disk is readonly mode" : "usb disk is readonly mode");
        rp.valid = 0;
    }

    rp.extension = record_extension(task.record_format);
    rp.record_folder = record_case_dir(sid);
    rp.task.record_folder = rp.record_folder;
    if (rp.valid && rp.record_folder.empty()) {
        // Mounted, but its record folder is refused (it leads out of the
        // storage): nothing is named or opened there.
        LOGE("storage_id=%d has no record folder \n", sid);
        rp.valid = 0;
        return rp;
    }
    rp.prefix = task.file_name_prefix;
    // One base name feeds both file_name and file_url, so the two agree. They have to: file_name
    // is stored as the task's curr_file_name, and closing clears that only when it equals the last
    // part of the recorder's path.
    const std::string base = record_base_name(pid, rp.record_folder, rp.prefix, rp.extension);
    rp.file_name = record_file_name(base, rp.prefix, rp.extension);
    rp.file_url = record_file_path(rp.record_folder, base, rp.prefix, rp.extension);
    LOGD("build save Record file Url=%s \n ", rp.file_url.c_str());

    if (pid == kRuggedProduct) {
        if (sid == 0 || sid == 1)
            log_file_printf("%s %s >>>start\n", storage_word(sid), rp.file_name.c_str());
        else
            log_file_printf("%s >>>start\n", rp.file_name.c_str());
        // The GPS and IMU files lie beside the recording, except on storage 1, where each kind has
        // a folder of its own. Their base names are therefore worked out per folder and extension.
        std::string gps_dir = rp.record_folder, imu_dir = rp.record_folder;
        if (sid == 1) {
            gps_dir = rp.record_folder + "/MERUDAX_GPS";
            imu_dir = rp.record_folder + "/MERUDAX_IMU";
            make_dir_0777(rp.record_folder + "/MERUDAX_LOG");
        }
        make_dir_0777(gps_dir);
        make_dir_0777(imu_dir);
        rp.gps_file_url = record_file_path(gps_dir, record_base_name(pid, gps_dir, rp.prefix, ".gpx"), rp.prefix, ".gpx");
        rp.imu_file_url = record_file_path(imu_dir, record_base_name(pid, imu_dir, rp.prefix, ".csv"), rp.prefix, ".csv");
        LOGD("build save GPS file Url=%s \n ", rp.gps_file_url.c_str());
        LOGD("build save IMU file Url=%s \n ", rp.imu_file_url.c_str());
    }

    // sizeMB is filled from record_size_limit_kb, so do not treat it as a count of megabytes.
    rp.sizeMB = record_size_limit_kb(task.size_limit);
    rp.time_limit = record_time_limit_seconds(task.time_limit);
    // When files are divided by time, the task's own size_limit is dropped for the limit that 0
    // yields, and time_limit stays as set.
    if (task.limit_type == 1) {
        rp.sizeMB = record_size_limit_kb(0);
        LOGD("Time division，Default RP.sizeMB=%d \n", rp.sizeMB);
    }
    return rp;
}

// Shared by startRecording and Record_init_task. Returns 0 once the recorder is open, else -1, and
// leaves the task's enable to the caller.
int add_recorder_task(const Json *video, const Json *audio, const RecordTask &task) {
    LOGD("add_recorder_task add_recorder_task \n");
    if (!video || !audio) {
        LOGD("add_recorder_task--> venc_param == NULL || aenc_param == NULL || record_task_info == NULL \n");
        return -1;
    }
    // A prefix read from a card's document is used only when it keeps the
    // file in its folder.
    if (!record_prefix_valid(task.file_name_prefix)) {
        LOGE("file_name_prefix of %s refused \n", task.index.c_str());
        return -1;
    }
    // A type error thrown in here leaves before any recorder is opened or listed.
    RecordParams rp = ParseJsonData(*video, *audio, task);
    if (!rp.valid)
        return -1;
    ProductConfig *cfg = record_product_config();
    rp.medical = cfg ? cfg->medical : 0;
    return record_task_open(rp);
}

// Opens the recorder and publishes it only after that succeeded. The caller must not hold the
// record document's mutex, because storing the current file name takes it.
int record_task_open(RecordParams &rp) {
    const int pid = record_product_id();
    const int sid = rp.task.storage_id;
    AVRecorder rec;
    rec.key = rp.task_index;
    rec.enc = rp;
    rec.size_limit = static_cast<int64_t>(rp.sizeMB);
    rec.time_limit = rp.time_limit;
    rec.task = rp.task;
    rec.params = rp;
    rec.medical = rp.medical;
    rec.recordFile = rp.file_url;
    if (Init_AVRecorder(rec) != 1) {
        if (pid == kRuggedProduct)
            rugged_line(sid, "record task run error");
        // Nothing has been listed or stored yet, so after this close the task and the current
        // storage are as they were.
        Close_AVRecorder(rec);
        return -1;
    }
    ProductConfig *cfg = record_product_config();
    if (pid == kRuggedProduct && sid == 1 && cfg)
        cfg->usb_record_state = 1;
    storage_set_current_id(sid);
    // Set before the recorder enters the list: Record_init_task takes state 0 as having no open
    // file, and a split goes ahead only on state 1.
    rec.set_state(1);
    // rec is moved from here on; the lines below use only rp and sid.
    record_task_list().add_task(std::move(rec));
    record_task_list_json().set_curr_file_name_by_storage_id(sid, rp.file_name);
    // Counterpart of the record_handover_catch that a close with key_handover makes; reached only
    // when the new recorder is in the list.
    record_handover_release();
    return 0;
}

// Returns 0, -4 without usable storage, -3 when it is full, or -1 when the open fails. task is
// changed in place so that operate_locked can store its new enable; a failed start leaves it
// untouched.
int startRecording(int storage_id, const Json *video, const Json *audio, RecordTask &task, int beep) {
    LOGD("The video was turned on \n");
    const int status = storage_is_mounted(storage_id);
    if (status == 0) {
        LOGD("The storage media is invalid, or the storage device is not inserted \n ");
        return -4;
    }
    // A record folder that leads out of its storage is no usable storage.
    if (record_case_dir(storage_id).empty()) {
        LOGD("The storage has no record folder \n ");
        return -4;
    }
    // Status 2 means mounted but full. Loop tasks pass here because the next step deletes old
    // recordings for them.
    if (record_product_id() != kRuggedProduct && status == 2 && task.record_loop_mode != 1) {
        LOGD("The disk is full \n ");
        return -3;
    }
    // A loop recording makes its room before it starts, or does not start.
    if (record_product_id() != kRuggedProduct && task.record_loop_mode == 1 && record_loop_make_room(storage_id) < 0) {
        LOGD("The disk is full \n ");
        return -3;
    }
    LOGD("The video was turned on. storage_id=%d,storage_status=%d \n", storage_id, status);
    int r = add_recorder_task(video, audio, task);
    if (r == 0) {
        task.enable = 1;
        if (beep)
            record_beep(3);
    }
    return r;
}

// Opens a file for each enabled task that has none, such as those Record_exit_task_ChangeWorkmode
// turned back on. It walks a copy of the tasks, so the calls in the loop are free to take the
// document mutex.
int Record_init_task(const Json &audio, const Json &video) {
    ProductConfig *cfg = record_product_config();
    const int max = cfg ? cfg->max_recorders : 1;
    for (const RecordTask &t : record_task_list_json().copy_all_tasks()) {
        if (t.enable != 1 || record_task_list().state_by_index(t.index) != 0)
            continue;
        // Being enabled is not enough: the task must also have been running (run_flag 1) or record
        // automatically (record_mode 1).
        if (t.run_flag != 1 && t.record_mode != 1)
            continue;
        // The count is read anew for each task, so files opened earlier in this loop use up
        // places. With a maximum of 1 and two waiting tasks, the first opens and the second is
        // turned off below.
        if (record_task_list().count() < max) {
            // The result is not looked at: a task whose open failed stays enabled, and a later
            // call tries it again.
            add_recorder_task(&video, &audio, t);
        } else {
            LOGW("run Record_init_task error, The number of videos is out of range,close index_=%s Record \n",
                 t.index.c_str());
            record_task_list_json().set_task_enable_by_storage_id(t.storage_id, 0);
        }
    }
    return 0;
}
