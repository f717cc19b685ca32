// Cases and reports: deleting cases with their folders and recordings, the
// report of a case (template, wrapped texts, file name), report template
// names and the default report image.
#include "patient.h"
#include "patient_store.h"
#include "utf8_text.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"

#include "../panel/panel.h"
#include "../record/record.h"
#include "../record/storage.h"
#include "../system/queries/queries.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace patient_store;

namespace {

using DocLock = std::lock_guard<std::mutex>;

std::string Patient_join_path(const std::string &folder, const std::string &name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    std::printf("path is = %s\n", path.c_str());
    return path;
}

// Empties and removes a case folder. The folder's name comes from an
// integer, so it always lies directly below the record root; a link put in
// its place is left alone by both steps.
void remove_case_folder(const std::string &root, int case_num) {
    const std::string folder = case_dir(root, case_num);
    Patient_remove_tree(folder);
    rmdir(fs_path(folder).c_str());
}

void clear_current_if(Json &doc, const Json &case_num) {
    auto cur = doc.find("current_patient");
    if (cur != doc.end() && !is_empty(*cur) && has(*cur, "case_num") && (*cur)["case_num"] == case_num)
        *cur = nullptr;
}

// "report_" and the six members in decimal, ".pdf"; "" when one is missing.
std::string report_name_of(const Json &t) {
    static const char *kKeys[] = {"year", "month", "day", "hour", "minute", "second"};
    std::string name = "report_";
    for (const char *k : kKeys) {
        if (!has(t, k))
            return "";
        name += std::to_string(t[k].get<long long>());
    }
    return name + ".pdf";
}

} // namespace

int Patient_remove_tree(const std::string &path) {
    const std::string file = fs_path(path);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode)) {
        unlink(file.c_str());
        return 0;
    }
    if (!S_ISDIR(st.st_mode))
        return 0; // links and devices stay where they are
    DIR *dir = opendir(file.c_str());
    if (!dir)
        return 1;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const auto &name : names) {
        const std::string child = Patient_join_path(path, name);
        Patient_remove_tree(child);
        rmdir(fs_path(child).c_str());
    }
    return 0;
}

int Patient_del_message_task(const Json &data, int storage_id) {
    CaseRequest req;
    if (!case_request(data, storage_id, &req))
        return 0;
    const int n = req.n;
    const std::string &root = req.root;
    const std::string &config = req.config;
    LOGD("del the patient information from:%s\n", config.c_str());
    {
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, true);
        Json &list = ensure_list(doc);
        clear_current_if(doc, Json(n));
        Json kept = Json::array();
        for (const auto &r : list) {
            if (!has(r, "case_num"))
                continue;
            if (r["case_num"] == Json(n)) {
                remove_case_folder(root, n);
                continue;
            }
            kept.push_back(r);
        }
        list = std::move(kept);
        Patient_count_cases(doc);
        write_doc(config, doc);
    }
    // The recorder rereads the document under its own lock: ours is let go.
    record_task_list_del_case_files(storage_id, n);
    return 0;
}

int Patient_del_Patient_task(const Json &data, int storage_id) {
    if (!has(data, "patient_id"))
        return 0;
    const Json p = data["patient_id"];
    const std::string root = record_root(storage_id);
    if (root.empty())
        return 0;
    const std::string config = config_path_of_root(root);
    LOGD("del the patient information from:%s\n", config.c_str());
    std::vector<int> removed;
    {
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, true);
        Json &list = ensure_list(doc);
        Json kept = Json::array();
        for (const auto &r : list) {
            if (!has(r, "patient_id"))
                continue;
            if (r["patient_id"] != p) {
                kept.push_back(r);
                continue;
            }
            if (!has(r, "case_num"))
                continue;
            clear_current_if(doc, r["case_num"]);
            int c;
            if (stored_case_num(r, &c)) {
                removed.push_back(c);
                remove_case_folder(root, c);
            }
        }
        list = std::move(kept);
        Patient_count_cases(doc);
        write_doc(config, doc);
    }
    for (int c : removed) {
        std::printf("%d\n", c);
        record_task_list_del_case_files(storage_id, c);
    }
    return 0;
}

int Patient_wrap_report_text(const std::string &src, std::string &dst, int width, int limit) {
    dst.clear();
    if (src.empty())
        return 0;
    if (limit < 2)
        return -2;
    std::string line;
    int units = 0;
    int line_no = 1;
    size_t i = 0;
    auto end_line = [&](bool add_feed) {
        if (add_feed)
            line += '\n';
        dst += line;
        line.clear();
        units = 0;
        ++line_no;
    };
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '\r' || c == '\n') {
            line += static_cast<char>(c);
            ++i;
            end_line(false);
        } else if (c < 128) {
            if (units > width) {
                end_line(true); // the byte is read again on the new line
            } else {
                line += static_cast<char>(c);
                ++units;
                ++i;
            }
        } else {
            // A character beyond ASCII takes 3 units whatever its length in
            // bytes, and goes to its line whole.
            if (units + 3 > width) {
                end_line(true);
            } else {
                const size_t n = std::min(utf8_char_length(c), src.size() - i);
                line.append(src, i, n);
                units += 3;
                i += n;
            }
        }
        if (i >= src.size()) {
            dst += line;
            return 0;
        }
        if (line_no >= limit) {
            dst += line;
            return -2;
        }
    }
}

std::string Patient_make_report_name(const std::string &name, const Json &templates, int k) {
    for (;; ++k) {
        const std::string candidate = k == 0 ? name : name + std::to_string(k);
        bool used = false;
        if (templates.is_array())
            for (const auto &t : templates)
                used = used || member(t, "Report_name") == Json(candidate);
        if (!used)
            return candidate;
    }
}

int Patient_edit_report_task(const Json &data, int storage_id, const Json &case_template) {
    CaseRequest req;
    if (!case_request(data, storage_id, &req))
        return 0;
    const int n = req.n;
    const std::string &root = req.root;
    const std::string &config = req.config;
    const std::string case_path = case_doc_path(root, n);
    int result = 0;
    Json record;
    {
        LOGD("edit the patient information from:%s\n", config.c_str());
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, false);
        Json &list = ensure_list(doc);
        Json *rec = nullptr;
        for (auto &r : list)
            if (member(r, "case_num") == Json(n)) {
                rec = &r;
                break;
            }
        if (!rec)
            return 0;
        Json &r = *rec;
        r["case_template"] = has(data, "case_template") ? data["case_template"] : case_template;

        bool have_info = has(data, "report_info");
        Json info = have_info ? data["report_info"] : Json();
        const Json &style = member(r["case_template"], "style");
        int finding_width = 0, finding_limit = 0, prompt_limit = 0;
        if (style == Json(1)) {
            finding_width = 57;
            finding_limit = 9;
            prompt_limit = 7;
        } else if (style == Json(0)) {
            finding_width = 96;
            finding_limit = 5;
            prompt_limit = 4;
        }
        if (finding_width) {
            const struct {
                const char *key;
                int limit;
            } texts[] = {{"check_finding", finding_limit}, {"check_prompt", prompt_limit}};
            for (const auto &t : texts) {
                if (!has(info, t.key))
                    continue;
                std::string wrapped;
                if (Patient_wrap_report_text(info[t.key].get<std::string>(), wrapped, finding_width, t.limit) == -2)
                    result = -2;
                info[t.key] = wrapped;
            }
        }
        if (has(data, "check_time"))
            r["check_time"] = data["check_time"];
        const std::string name =
            has(r, "check_time") ? report_name_of(r["check_time"]) : report_name_of(get_systime_json());
        if (!name.empty()) {
            info["report_name"] = name;
            have_info = true;
        }
        if (have_info)
            r["check_info"] = info;
        record = r;
        (void)read_doc(case_path, false); // a case document that does not parse stops the edit here
        if (write_doc(config, doc) != 0)
            return result;
    }
    LOGD("edit the patient information to:%s\n", case_path.c_str());
    update_case_doc(case_path, false, [&](Json &cdoc) { cdoc["patient_info"] = record; });
    return result;
}

int Patient_set_default_image(Json &reply, const Json &data) {
    static const struct {
        const char *prefix;
        const char *file;
    } kTypes[] = {{"data:image/png;base64,", "/mnt/appsconfig/red_ten.png"},
                  {"data:image/jpeg;base64,", "/mnt/appsconfig/red_ten.jpg"}};
    std::string text = data.at("img_base64").get<std::string>();
    for (const auto &t : kTypes) {
        const size_t at = text.find(t.prefix);
        if (at == std::string::npos)
            continue;
        text.erase(at, std::string(t.prefix).size());
        const std::string bytes = base64_decode(text);
        for (const auto &other : kTypes)
            unlink(fs_path(other.file).c_str());
        const int fd = open(fs_path(t.file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        if (fd < 0 || close(fd) != 0 || done != bytes.size()) {
            LOGE("cannot write %s \n", t.file);
            reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
            return -1;
        }
        return 0;
    }
    return -1;
}
