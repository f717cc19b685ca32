// The /record "record" group: the record task operations, the record file
// pages and the scheduled-task list.
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "record.h"
#include "record_module.h"
#include "record_naming.h"
#include "record_tasks.h"
#include "scheduled_task.h"
#include "storage.h"
#include "storage_peers.h"
#include "utils.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// One process-wide guard against starts and stops in quick succession.
std::atomic<uint64_t> g_last_enable_ms{0};
std::atomic<bool> g_enable_seen{false};

void map_enable_result(Json &reply, int r) {
    switch (r) {
    case -1:
        reply_set(reply, "error", "00005");
        break;
    case -2:
        reply_set(reply, "error", "110002");
        break;
    case -3:
        reply_set(reply, "error", "100001");
        break;
    case -4:
        reply_set(reply, "error", "100002");
        break;
    case -6:
        reply_set(reply, "error", "110006");
        break;
    default:
        break;
    }
}

void map_schedule_result(Json &reply, int r) {
    switch (r) {
    case -1:
        reply_set(reply, "Missing task parameter", "210002");
        break;
    case -3:
        reply_set(reply, "The start time must be before the end time", "210003");
        break;
    case -4:
        reply_set(reply, "Make sure the task date is short", "210004");
        break;
    case kScheduleValueRefused:
        reply_set(reply, "error", ST_PARAM);
        break;
    default:
        break;
    }
}

bool pipeline_running(Framework &fw) {
    return fw.video_module_ready.load() && fw.video_module_initialised.load() && fw.venc_created.load() &&
           fw.input_status[0].load() != 0;
}

bool main_stream_mjpeg(const Json &video) {
    auto venc = video.find("venc");
    if (venc == video.end() || !venc->is_array() || venc->empty())
        return false;
    const Json &e = (*venc)[0];
    if (!e.is_object())
        return false;
    auto codec = e.find("codec");
    if (codec == e.end() || !codec->is_object())
        return false;
    auto sel = codec->find("selected_id");
    return sel != codec->end() && *sel == 2;
}

int enable_of(const Json &data) {
    auto it = data.find("enable");
    return (it != data.end() && it->is_number_integer()) ? it->get<int>() : -1;
}

Json status_list(Framework &fw) {
    int flag = is_box_product(fw.get_product_id()) ? fw.input_status[1].load() : 1;
    return Record_get_status_json(flag);
}

int storage_of_index(const std::string &index) {
    if (index == "usb1_0")
        return 1;
    if (index == "nas1_0")
        return 3;
    return 0;
}

Json &schedule_tasks(Framework &fw) {
    Json &doc = fw.doc(DOC_SCHEDULED_TASK);
    if (!doc.is_object())
        doc = Json::object();
    return doc["Task"];
}

int set_task_enable(Framework &fw, Json &req, Json &reply) {
    int product = fw.get_product_id();
    if (product != 5) {
        uint64_t now = get_time_ms();
        if (g_enable_seen.load() && (uint64_t)(now - g_last_enable_ms.load()) <= 2999) {
            reply_set(reply, "operate too fast, need to wait", "00009");
            return -1;
        }
        g_last_enable_ms.store(now);
        g_enable_seen.store(true);
    }
    Json &data = req.at("data");
    int enable = enable_of(data);
    if ((enable == 1 || enable == 2 || enable == 3) && !pipeline_running(fw)) {
        reply_set(reply, "error", "130001");
        return 0;
    }
    Json video = fw.copy_of(DOC_VIDEO);
    if (main_stream_mjpeg(video)) {
        reply_set(reply, "error", "110010");
        return 0;
    }
    int r = record_api_set_task_enable(data, fw.copy_of(DOC_AUDIO), video);
    map_enable_result(reply, r);
    if (r < 0)
        return 0;
    if (enable == 0) {
        if (is_endecoder_product(product))
            storage_hooks().lcd_notify_save_record();
        std::lock_guard<std::recursive_mutex> lk(fw.document(DOC_SCHEDULED_TASK).guard);
        Json &doc = fw.doc(DOC_SCHEDULED_TASK);
        if (doc.is_object() && doc.contains("Task"))
            scheduled_tasks_mark_manual_stop(doc["Task"]);
    }
    if ((is_endecoder_product(product) || product == 1 || product == 27 || product == 29) && data.contains("index")) {
        int id = data["index"].is_string() ? storage_of_index(data["index"].get<std::string>()) : 0;
        if (storage_id_check(id) == 0) {
            std::lock_guard<std::recursive_mutex> lk(fw.storage_lock());
            fw.doc(DOC_STORAGE)["choose_storage_path"] = id;
            storage_set_current_id(id);
            save_setup_answered(fw, DOC_STORAGE, reply);
        } else {
            reply_set(reply, "Storage ID is invalid !!!", "100002");
        }
    }
    return 0;
}

int set_task_enable2(Framework &fw, Json &req, Json &reply) {
    Json &data = req.at("data");
    int enable = enable_of(data);
    if ((enable == 1 || enable == 2 || enable == 3) && !fw.video_module_ready.load() &&
        fw.input_status[0].load() == 1) {
        reply_set(reply, "error", "130001");
        return 0;
    }
    int product = fw.get_product_id();
    if (product == 10) {
        int sid = storage_is_mounted(0) == 1 ? 0 : (storage_is_mounted(1) == 1 ? 1 : -1);
        data["storage_id"] = sid;
        data["record_format"] = -1;
    } else {
        Json storage = fw.copy_of(DOC_STORAGE);
        data["storage_id"] = storage.value("choose_storage_path", Json());
        data["record_format"] = storage.value("record_format", Json());
    }
    int r = Record_set_task_enable_flush(data, fw.copy_of(DOC_AUDIO), fw.copy_of(DOC_VIDEO));
    map_enable_result(reply, r);
    if (r >= 0 && enable == 0 && is_endecoder_product(product))
        storage_hooks().lcd_notify_save_record();
    return 0;
}

} // namespace

void record_api_enable_guard_reset() { g_enable_seen.store(false); }

int scheduled_task_set_enable(Framework &fw, int operation, int activate, Json rec) {
    if (activate != 1 || (operation != 1 && operation != 2))
        return 1;
    rec["enable"] = operation == 1 ? 1 : 0;
    return Record_set_task_enable_flush(rec, fw.copy_of(DOC_AUDIO), fw.copy_of(DOC_VIDEO));
}

namespace {

int get_task_list(Framework &fw, Json &, Json &reply) {
    reply["data"] = status_list(fw);
    return 0;
}

int get_curr_task_list(Framework &fw, Json &, Json &reply) {
    Json list = status_list(fw);
    Json chosen = fw.copy_of(DOC_STORAGE).value("choose_storage_path", Json());
    for (const Json &e : list) {
        if (e.is_object() && e.contains("storage_id") && e["storage_id"] == chosen) {
            reply["data"] = e;
            break;
        }
    }
    return 0;
}

int get_task_savefiles_page(Framework &, Json &req, Json &reply) {
    record_task_files_page(reply, req.at("data"));
    return 0;
}

int del_record_file(Framework &, Json &req, Json &reply) {
    // Anything but "done" (1) is a refused name or a failed delete.
    if (Record_del_record_file(req.at("data")) != 1)
        reply_set(reply, "error", "00005");
    return 0;
}

int set_task_info(Framework &, Json &req, Json &reply) {
    switch (Record_set_task_info(req.at("data"))) {
    case -1:
        reply_set(reply, "error", "110001");
        break;
    case -2:
    case -4:
        // No such task, or an unmounted storage, which has none to change.
        reply_set(reply, "error", "110002");
        break;
    case -3:
        reply_set(reply, "error", "110009");
        break;
    case -5:
        reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
        break;
    case -6:
        reply_set(reply, "error", "00003");
        break;
    }
    return 0;
}

int stop_all_task(Framework &, Json &, Json &) {
    // Paused recordings too: "all" leaves no file open.
    Record_exit_task_at_release();
    sync();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return 0;
}

int get_task_info(Framework &, Json &req, Json &reply) {
    reply["data"] = Record_get_task_info(req.at("data"));
    return 0;
}

// The scheduled tasks run under their document's guard and save it once
// they changed it; a refused change answers why and saves nothing (a
// positive result: answered, nothing to save).
int get_ScheduledTask(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_SCHEDULED_TASK);
    reply["data"] = doc.is_object() ? doc.value("Task", Json()) : Json();
    return 1;
}

int schedule_answer(Json &reply, int r) {
    if (r < 0) {
        map_schedule_result(reply, r);
        return 1;
    }
    return 0;
}

int set_ScheduledTask(Framework &fw, Json &req, Json &reply) {
    return schedule_answer(reply, scheduled_task_add(schedule_tasks(fw), req.at("data")));
}

int change_ScheduledTask(Framework &fw, Json &req, Json &reply) {
    return schedule_answer(reply, scheduled_task_change(schedule_tasks(fw), req.at("data")));
}

int del_ScheduledTask(Framework &fw, Json &req, Json &) {
    Json &tasks = schedule_tasks(fw);
    const Json &id = req.at("data").at("index");
    if (tasks.is_array()) {
        for (size_t i = tasks.size(); i-- > 0;)
            if (tasks[i].is_object() && tasks[i].contains("index") && tasks[i]["index"] == id)
                tasks.erase(i);
    }
    return 0;
}

int unknown_option(Framework &, Json &, Json &reply) {
    reply_set(reply, "error", "00003");
    return 0;
}

std::recursive_mutex &schedule_guard(Framework &fw) { return fw.document(DOC_SCHEDULED_TASK).guard; }

const ApiOptionTable kRecordOptions = {
    {
        {"get_task_list", get_task_list},
        {"get_curr_task_list", get_curr_task_list},
        {"get_task_savefiles_page", get_task_savefiles_page},
        {"del_record_file", del_record_file},
        {"set_task_info", set_task_info},
        {"stop_all_task", stop_all_task},
        {"set_task_enable", set_task_enable},
        {"set_task_enable2", set_task_enable2},
        {"get_task_info", get_task_info},
        {"set_ScheduledTask", set_ScheduledTask, DOC_SCHEDULED_TASK, true},
        {"change_ScheduledTask", change_ScheduledTask, DOC_SCHEDULED_TASK, true},
        {"get_ScheduledTask", get_ScheduledTask, DOC_COUNT, true},
        {"del_ScheduledTask", del_ScheduledTask, DOC_SCHEDULED_TASK, true},
    },
    unknown_option,
    schedule_guard,
};

} // namespace

int record_task_handler(Framework &fw, Json &req, Json &reply, bool) {
    return kRecordOptions.run(req.at("opt").get<std::string>(), fw, req, reply) < 0 ? -1 : 0;
}
