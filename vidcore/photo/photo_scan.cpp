// Bringing a storage's photo lists in step with its files when it comes
// up: records for photos copied onto the card by hand, the case folders the
// patient list lacks, and the storage's entry of the in-memory cache, which
// goes again when the storage goes down.
#include "photo.h"
#include "photo_list.h"
#include "photo_list_internal.h"

#include "hostroot.h"
#include "record.h"
#include "storage.h"
#include "../system/queries/queries.h"

#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// The record a scan gives a photo it found without one.
Json found_record(const std::string &folder, const std::string &name) {
    return Json{{"record_file", "unrecorded"},
                {"creat_time", get_systime_json()},
                {"filename", name},
                {"file_url", folder + "/" + name},
                {"file_thumbnail", folder + "/.thumbnail/" + name},
                {"width", 0},
                {"height", 0}};
}

// The names of a folder's entries but "." and "..", in the folder's order;
// false (with the system's reason printed) when it does not open.
bool folder_entries(const std::string &folder, std::vector<std::string> *names) {
    DIR *d = folder.empty() ? nullptr : opendir(fs_path(folder).c_str());
    if (!d) {
        perror("无法打开目录");
        return false;
    }
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names->push_back(std::move(name));
    }
    closedir(d);
    return true;
}

// Adds a record for every photo of the folder that the document lacks.
// The names the list holds are gathered once: a card of many thousand
// photos must not walk the whole list for each file in its folder.
void add_found_photos(Json &doc, const std::string &folder, const std::vector<std::string> &names) {
    std::unordered_set<std::string> listed;
    bool gathered = false;
    for (const std::string &name : names) {
        if (!is_image_file_name(name))
            continue;
        // A name copied on elsewhere that is not UTF-8 cannot go into the
        // document (it would no longer save, nor the scans after it): such
        // a photo stays on the card unlisted.
        if (!utf8_valid(name)) {
            PHOTO_LOG("photo %s/%s not listed: its name is not UTF-8\n", folder.c_str(), card_name_text(name).c_str());
            continue;
        }
        if (!doc.contains("photo_files"))
            doc["photo_files"] = Json::array();
        Json &list = doc["photo_files"];
        if (!gathered) {
            for (const Json &r : list)
                if (r.is_object() && r.contains("filename") && r.contains("file_url") && r["filename"].is_string())
                    listed.insert(r["filename"].get<std::string>());
            gathered = true;
        }
        if (listed.count(name))
            continue;
        list.push_back(found_record(folder, name));
        listed.insert(name);
    }
}

bool lists_photos(const Json &case_doc) {
    return case_doc.is_object() && case_doc.contains("photo_files") && !case_doc["photo_files"].empty();
}

} // namespace

int Photo_list_refush(int storage_id, int opt) {
    if (opt == 0) {
        photo_list_cache_drop(storage_id);
        return 0;
    }
    if (opt != 1)
        return 0;
    try {
        photo_list_cache_load(storage_id);
    } catch (const std::exception &e) {
        PHOTO_LOG("error e.what()=%s \n", e.what());
    }
    return 0;
}

int Photo_list_refush_4k_lite(int storage_id, int opt) {
    if (opt == 0) {
        photo_list_cache_drop(storage_id);
        return 0;
    }
    if (opt != 1)
        return 0;
    const std::string root = record_root_dir(storage_id);
    if (root.empty())
        return 0;
    const Json doc = read_document(root + "/config.json", true);
    if (!doc.is_object() || !doc.contains("patient_list") || doc["patient_list"].empty())
        return 0;
    try {
        Json cases = Json::array();
        for (const Json &p : doc["patient_list"]) {
            if (!p.is_object() || !p.contains("path"))
                continue;
            const Json case_doc = read_document(p["path"].get<std::string>() + "/patient_info.json", true);
            const bool numbered = case_doc.is_object() && case_doc.contains("patient_info") &&
                                  case_doc["patient_info"].is_object() && case_doc["patient_info"].contains("case_num");
            Json element;
            if (!lists_photos(case_doc)) {
                element = Json::object();
                if (numbered)
                    element["case_num"] = case_doc["patient_info"]["case_num"];
                element["files"] = Json::object();
            } else if (numbered) {
                element = Json{{"files", case_doc["photo_files"]}, {"case_num", case_doc["patient_info"]["case_num"]}};
            }
            cases.push_back(std::move(element));
        }
        Json entry;
        if (cases.empty())
            entry = Json{{"storage_id", storage_id}, {"photo_files", Json::object()}};
        else
            entry = Json{{"photo_files", std::move(cases)}, {"storage_id", storage_id}};
        photo_list_cache_append(std::move(entry));
    } catch (const std::exception &e) {
        PHOTO_LOG("error e.what()=%s \n", e.what());
    }
    return 0;
}

int Photo_folder_scan(int storage_id) {
    const std::string root = record_root_dir(storage_id);
    const std::string path = root + "/config.json";
    {
        std::unique_lock<std::mutex> lk;
        if (!root.empty())
            lk = std::unique_lock<std::mutex>(storage_document_lock(path));
        Json doc = root.empty() ? Json() : read_document(path);
        std::vector<std::string> names;
        if (!folder_entries(root, &names))
            return 1;
        add_found_photos(doc, root, names);
        Photo_list_drop_missing(doc, storage_id);
        write_document(path, doc);
    }
    Photo_list_recheck(storage_id);
    return 0;
}

int Case_folder_scan(int storage_id) {
    const std::string root = record_root_dir(storage_id);
    if (root.empty())
        return 0;
    const std::string path = root + "/config.json";
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    Json doc = read_document(path);
    if (doc.is_null())
        return 0;
    if (!doc.contains("patient_list"))
        doc["patient_list"] = Json::array();
    std::vector<std::string> names;
    if (!folder_entries(root, &names))
        return 1;
    for (const std::string &name : names) {
        if (!is_case_folder_name(name))
            continue;
        const std::string case_path = root + "/" + name;
        bool known = false;
        for (const Json &p : doc["patient_list"])
            if (p.is_object() && p.contains("path") && p["path"] == case_path)
                known = true;
        if (known)
            continue;
        const Json case_doc = read_document(case_path + "/patient_info.json");
        if (case_doc.is_object() && case_doc.contains("patient_info"))
            doc["patient_list"].push_back(case_doc["patient_info"]);
    }
    write_document(path, doc);
    return 0;
}

int Case_photo_scan(int storage_id) {
    const std::string root = record_root_dir(storage_id);
    if (root.empty())
        return 0;
    const Json doc = read_document(root + "/config.json");
    if (!doc.is_object() || !doc.contains("patient_list"))
        return 0;
    for (const Json &p : doc["patient_list"]) {
        if (!p.is_object() || !p.contains("path"))
            continue;
        const std::string folder = p["path"].get<std::string>();
        // The list comes from the card: a case folder it names elsewhere
        // gets no document written there.
        if (!storage_path_confined(folder, storage_id)) {
            PHOTO_LOG("case folder %s is not on the storage\n", folder.c_str());
            continue;
        }
        const std::string case_path = folder + "/patient_info.json";
        std::lock_guard<std::mutex> lk(storage_document_lock(case_path));
        Json case_doc = read_document(case_path);
        std::vector<std::string> names;
        if (!folder_entries(folder, &names))
            return 1;
        add_found_photos(case_doc, folder, names);
        if (p.contains("case_num")) {
            const int case_num = p["case_num"].get<int>();
            Photo_list_drop_missing_case(case_doc, storage_id, case_num);
            Photo_attach_patient_info(case_doc, doc, case_num);
        }
        write_document(case_path, case_doc);
    }
    return 0;
}
