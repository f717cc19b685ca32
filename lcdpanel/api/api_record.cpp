// The "/record" and "/snapshot" requests: see api_record.h.
#include "api_record.h"

#include "api_fields.h"

namespace {
namespace rec {

const ApiRow kGetTaskList{"api_get_task_list", "/record", "getinfo", "record", "get_task_list"};
const ApiRow kGetTaskList2{"api_get_task_list_2", "/record", "getinfo", "record", "get_task_list"};
const ApiRow kSavefilesPage{"api_get_task_savefiles_page", "/record", "getinfo", "record", "get_task_savefiles_page"};
const ApiRow kSavefilesPage2{"api_get_task_savefiles_page_2", "/record", "getinfo", "record",
                             "get_task_savefiles_page"};
const ApiRow kGetPhotoList{"api_get_photo_list", "/snapshot", "getinfo", "photo", "get_photo_list"};
const ApiRow kGetPhotoList2{"api_get_photo_list_2", "/snapshot", "getinfo", "photo", "get_photo_list"};
const ApiRow kSetTaskEnable{"api_set_task_enable", "/record", "setinfo", "record", "set_task_enable"};
const ApiRow kSetTaskInfo{"api_set_task_info", "/record", "setinfo", "record", "set_task_info"};
// The photo request has neither "group" nor "opt": its row's group is
// only its name in the table.
const ApiRow kTakePhoto{"api_takephoto", "/snapshot", "takephoto", "-", nullptr};

ApiJson savefiles_body(const ApiRow &row, int page) {
    ApiJson body = api_body(row);
    body["data"]["control"] = {{"currentPage", page}, {"default_Record_Num", 6}};
    return body;
}

bool read_storage(const ApiJson &obj, TaskStorageInfo &s) {
    ApiFields f(obj, ApiFields::kStrict);
    f.str("name", s.name)
        .i64("totalspace", s.totalspace)
        .i64("freespace", s.freespace)
        .i32("index", s.index)
        .i32("status", s.status)
        .i32("file_system", s.file_system)
        .i64("usagespace", s.usagespace)
        .i32("speed_test_status", s.speed_test_status)
        .real("write_speed", s.write_speed)
        .real("read_speed", s.read_speed);
    return !f.stopped();
}

} // namespace rec
} // namespace

const ApiRowTable &api_record_rows() {
    static const ApiRowTable table{&rec::kGetTaskList,    &rec::kGetTaskList2, &rec::kSavefilesPage,
                                   &rec::kSavefilesPage2, &rec::kGetPhotoList, &rec::kGetPhotoList2,
                                   &rec::kSetTaskEnable,  &rec::kSetTaskInfo,  &rec::kTakePhoto};
    return table;
}

bool api_read_record_task(const ApiJson &e, RecordTaskInfo &t) {
    ApiFields f(e, ApiFields::kStrict);
    f.str("index", t.index)
        .str("name", t.name)
        .i32("record_format", t.record_format)
        .i32("record_mode", t.record_mode)
        .i32("record_loop_mode", t.record_loop_mode)
        .i32("limit_type", t.limit_type)
        .i32("size_limit", t.size_limit)
        .i32("time_limit", t.time_limit)
        .i32("enable", t.enable)
        .i32("storage_id", t.storage_id)
        .i32("stream_id", t.stream_id)
        .i32("status", t.status)
        .str("curr_file_name", t.curr_file_name)
        .i64("curr_file_size", t.curr_file_size)
        .i32("duration", t.duration);
    if (f.stopped())
        return false;
    const ApiJson *storage = api_member(e, "storageInfo");
    return !storage || !storage->is_object() || rec::read_storage(*storage, t.storageInfo);
}

ApiJson api_get_task_list() { return api_data(rec::kGetTaskList); }

std::string api_get_task_list_2(std::vector<RecordTaskInfo> &list) {
    const ApiReply reply = api_send(rec::kGetTaskList2);
    const std::string status = api_reply_status(reply);
    if (status != "00000")
        return status;
    list.clear();
    const ApiJson *data = api_member(reply, "data");
    if (!data || !data->is_array())
        return "00001";
    for (const ApiJson &e : *data) {
        RecordTaskInfo t;
        if (!api_read_record_task(e, t))
            return "00001";
        list.push_back(t);
    }
    return status;
}

int api_get_task_savefiles_page(int index, int page) {
    ApiJson body = rec::savefiles_body(rec::kSavefilesPage, page);
    body["data"]["index"] = index;
    api_send(rec::kSavefilesPage, body);
    return 0;
}

void api_get_task_savefiles_page_2(ApiJson &out, int storage_select, int page) {
    out = nullptr;
    ApiJson body = rec::savefiles_body(rec::kSavefilesPage2, page);
    const char *storage = storage_select == 0   ? "sdcard_0"
                          : storage_select == 1 ? "usb1_0"
                          : storage_select == 3 ? "nas_0"
                                                : nullptr;
    if (storage)
        body["data"]["index"] = storage;
    const ApiReply reply = api_send(rec::kSavefilesPage2, body);
    if (!api_reply_ok(reply))
        return;
    out = api_reply_data(reply);
    if (!api_member(out, "storage_files"))
        return;
    ApiJson photos;
    api_get_photo_list(photos, storage_select, 0);
    ApiJson &files = out["storage_files"];
    const ApiJson *photo_data = api_member(photos, "data");
    if (!files.is_array() || !photo_data || !photo_data->is_array())
        return;
    for (ApiJson &file : files) {
        std::string filename;
        if (!ApiFields(file).str("filename", filename).found())
            continue;
        ApiJson matching = ApiJson::array();
        for (const ApiJson &photo : *photo_data) {
            std::string record_file;
            if (ApiFields(photo).str("record_file", record_file).found() && record_file == filename)
                matching.push_back(photo);
        }
        if (!matching.empty())
            file["photolist"] = matching;
    }
}

void api_get_photo_list(ApiJson &out, int storage_id, int page) {
    out = nullptr;
    ApiJson body = api_body(rec::kGetPhotoList);
    body["data"] = {{"control", {{"currentPage", page}, {"default_Num", page != 0 ? 6 : 0}}},
                    {"storage_id", storage_id}};
    const ApiReply reply = api_send(rec::kGetPhotoList, body);
    if (api_reply_ok(reply))
        out = reply;
}

std::string api_get_photo_list_2(int page, int page_size, int storage_id, int &total) {
    ApiJson body = api_body(rec::kGetPhotoList2);
    body["data"] = {{"control", {{"currentPage", page}, {"default_Num", page_size}}}, {"storage_id", storage_id}};
    const ApiReply reply = api_send(rec::kGetPhotoList2, body);
    const std::string status = api_reply_status(reply);
    if (status == "00000")
        ApiFields(reply).i32("total", total);
    return status;
}

std::string api_set_task_enable(const std::string &index, int enable) {
    return api_set_data(rec::kSetTaskEnable, ApiJson{{"index", index}, {"enable", enable}});
}

std::string api_set_task_info(const ApiJson &data) {
    ApiJson body = api_body(rec::kSetTaskInfo);
    body["data"] = data;
    return api_reply_status_any_rsp(api_send(rec::kSetTaskInfo, body));
}

std::string api_takephoto(int count) { return api_set(rec::kTakePhoto, ApiJson{{"num", count}}); }
