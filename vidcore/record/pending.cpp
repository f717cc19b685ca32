// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "record.h"
#include "Record.h"
#include "storage.h"

#include "pending.h"

int Record_exit_task() {
    PENDING();
    return 0;
}

int av_recorder_close_byID(const std::string &, int, int) {
    PENDING();
    return 0;
}


int ClearRecordTask(int) {
    PENDING();
    return 0;
}

int Record_update_task_list(int, int) {
    PENDING();
    return 0;
}

int Get_Record_status_info(int, int) {
    PENDING();
    return 0;
}

Json Record_get_status_json(int) {
    PENDING();
    return Json::array();
}

std::vector<RecordTask> record_tasks_copy() {
    PENDING();
    return {};
}

std::vector<RecordTaskMark> record_tasks_check(int, int *out) {
    PENDING();
    if (out)
        *out = -2;
    return {};
}

int record_monitor_close_task(Json &, const Json &, const Json &) {
    PENDING();
    return 0;
}

int record_monitor_restart_task(Json &, const Json &, const Json &) {
    PENDING();
    return 0;
}

RecordTask record_task_recorder_params(const std::string &) {
    PENDING();
    return RecordTask{};
}

int record_storage_full(int) {
    PENDING();
    return 0;
}

int Record_init_task(const Json &, const Json &) {
    PENDING();
    return 0;
}

// The request forms of the task settings and status operations, which the
// /record API calls.
int record_api_set_task_enable(const Json &, const Json &, const Json &) {
    PENDING();
    return -1;
}

int Record_set_task_enable_flush(const Json &, const Json &, const Json &) {
    PENDING();
    return -1;
}

int Record_set_task_info(const Json &) {
    PENDING();
    return 0;
}

int Record_del_record_file(const Json &) {
    PENDING();
    return 255;
}

Json Record_get_task_info(const Json &) {
    PENDING();
    return Json::object();
}
