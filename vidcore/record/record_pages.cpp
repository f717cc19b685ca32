// One page of a record task's recordings, as the web pages and the
// user-interface programs list and download them.
#include "record_task_list_json.h"

#include "log.h"
#include "storage.h"

#include <algorithm>
#include <cstdint>

namespace {

int integer_of(const Json &control, const char *key) {
    const Json &v = control.at(key);
    if (!v.is_number_integer())
        throw std::invalid_argument(std::string(key) + " is not an integer");
    return v.get<int>();
}

void replace_first(std::string &s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
}

} // namespace

Json RecordTaskListJson::get_task_files_page(Json &reply, const Json &data, int medical) {
    Json out; // null until the task lookup
    try {
        const std::string index = data.at("index").get<std::string>();
        const Json control = data.at("control");
        const int case_num = data.contains("case_num") ? data["case_num"].get<int>() : -1;

        const int64_t first_page = 1;
        int64_t current_page = integer_of(control, "currentPage");
        if (current_page < 1)
            current_page = 1;
        int64_t per_page = integer_of(control, "default_Record_Num");
        if (per_page < 1)
            per_page = 10;
        const int64_t front_page = current_page - 1;
        int64_t next_page = current_page + 1;

        const Json task = get_task_json_by_index(index);
        if (task.empty()) {
            out = Json::object();
            out["storage_files"] = Json::array();
            reply["data"] = out;
            return out;
        }
        out = Json::object();
        const int storage_id = task.at("storage_id").get<int>();
        const std::string mount = storage_mount_path(storage_id);
        for (const auto &s : Storage_get_info_json())
            if (s.contains("mount_path") && s["mount_path"].get<std::string>() == mount) {
                out["storage_info"] = s;
                break;
            }
        const int status = storage_is_mounted(storage_id);
        if (status == 0 || status == 5) {
            out["storage_files"] = Json::array();
            reply["data"] = out;
            return out;
        }

        Json candidates;
        if (medical == 1)
            candidates = get_case_files_json(storage_id, case_num >= 0 ? case_num : current_case_num(storage_id), true);
        else
            candidates = get_files_json_by_storage_id(storage_id, true);

        Json kept = Json::array();
        for (const auto &c : candidates) {
            c.at("filename").get<std::string>(); // every record names its file
            auto task_id = c.find("task_id");
            if (c.contains("show_flag") || task_id == c.end() || *task_id == "" || *task_id == index)
                kept.push_back(c);
        }

        const int64_t sum = static_cast<int64_t>(kept.size());
        const int64_t last_page = (sum + per_page - 1) / per_page;
        next_page = std::min(next_page, last_page);

        Json page = Json::array();
        const int64_t start = (current_page - 1) * per_page;
        const int64_t end = std::min(sum, start + per_page);
        for (int64_t i = start; i < end; ++i) {
            Json rec = kept[static_cast<size_t>(i)];
            if (rec.contains("file_url")) {
                std::string url = rec["file_url"].get<std::string>();
                replace_first(url, "/mnt/", "files/");
                replace_first(url, "/tmp/", "tmp/");
                rec["file_url"] = url;
            }
            page.push_back(std::move(rec));
        }

        Json ctl = Json::object();
        ctl["firstPage"] = first_page;
        ctl["currentPage"] = current_page;
        ctl["lastPage"] = last_page;
        ctl["default_Record_Num"] = per_page;
        ctl["sum"] = sum;
        ctl["frontPage"] = front_page;
        ctl["nextPage"] = next_page;
        out["control"] = ctl;
        out["storage_files_size"] = page.size();
        out["storage_files"] = std::move(page);
    } catch (const std::exception &e) {
        LOGE("e.what() = %s \n", e.what());
    }
    reply["data"] = out;
    return out;
}
