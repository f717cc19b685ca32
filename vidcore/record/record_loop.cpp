// Loop recording: a storage running short of space gives up its oldest
// recordings, at least 1024 MB per call, so its task can go on recording.
#include "record_task_list_json.h"

#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "record_naming.h"
#include "storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kFreeTargetMb = 1024.0;

double file_size_mb(const std::string &path) {
    struct stat st;
    if (stat(fs_path(path).c_str(), &st) == 0)
        return static_cast<double>(st.st_size) / 1048576.0;
    if (errno != ENOENT) {
        const int err = errno;
        perror("getFileSize() Error");
        std::printf("stat64 error for %s: %s\n", path.c_str(), strerror(err));
    }
    return 0;
}

bool file_exists(const std::string &path) { return access(fs_path(path).c_str(), F_OK) == 0; }

bool remove_file(const std::string &path) { return unlink(fs_path(path).c_str()) == 0; }

bool regular_file(const std::string &path) {
    struct stat st;
    return lstat(fs_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::string> RecordTaskListJson::loop_candidates(int storage_id, std::string *folder_out, bool deleting) {
    const std::string folder = record_case_dir(storage_id);
    *folder_out = folder;
    const RecordTask *task = find_task_by_storage_id(storage_id);
    if (folder.empty() || !task)
        return {};
    const std::string prefix = task->file_name_prefix;
    const std::string current = task->curr_file_name;
    const std::vector<std::string> open = open_names();
    const int pid = product.load() ? product.load()->product_id : -1;

    // The names the folder variant finds on the card, the record variant in
    // its records (each name once).
    std::vector<std::string> names;
    if (pid == 5 || pid == 8) {
        for (const auto &m : list_media_files(folder))
            names.push_back(m.name);
    } else if (StorageRecords *e = entry_of(storage_id)) {
        for (const auto &f : e->files)
            if (record_plain_file_name(f.filename) &&
                std::find(names.begin(), names.end(), f.filename) == names.end())
                names.push_back(f.filename);
    }
    std::vector<std::pair<std::string, std::string>> kept; // order, name
    for (const auto &name : names) {
        std::string order;
        // Only what the recorder made: a user's own file on the card, or a
        // recording of another prefix, is never deleted to make room.
        if (!record_own_name(name, prefix, pid, &order))
            continue;
        if (name == current || std::find(open.begin(), open.end(), name) != open.end()) {
            if (deleting)
                LOGE("currRecFileName[%s] == filename[%s],skip it \n", current.empty() ? name.c_str() : current.c_str(),
                 name.c_str());
            continue;
        }
        if (regular_file(folder + "/" + name))
            kept.emplace_back(order, name);
    }
    // Oldest first, by the time stamp or number the recorder named it by.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> out;
    for (auto &k : kept)
        out.push_back(std::move(k.second));
    return out;
}

int RecordTaskListJson::Record_del_oldfile_num(int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    std::string folder;
    const std::vector<std::string> names = loop_candidates(storage_id, &folder, true);
    if (names.empty())
        return -1;
    const int pid = product.load() ? product.load()->product_id : -1;

    double freed = 0;
    int removed = 0;
    for (const auto &name : names) {
        try {
            const std::string path = folder + "/" + name;
            std::printf("filename=%s,file_url=%s \n", name.c_str(), path.c_str());
            if (freed >= kFreeTargetMb)
                break;
            double size = file_size_mb(path);
            if (pid == 5) {
                // The GPS and motion tracks recorded beside the video go with it.
                const std::string stem = name.substr(0, name.rfind('.') + 1);
                const std::string gps = storage_id == 1 ? folder + "/MERUDAX_GPS/" + stem + "gpx" : folder + "/" + stem + "gpx";
                const std::string imu = storage_id == 1 ? folder + "/MERUDAX_IMU/" + stem + "csv" : folder + "/" + stem + "csv";
                for (const auto &companion : {gps, imu}) {
                    if (!file_exists(companion))
                        continue;
                    const double csize = file_size_mb(companion);
                    if (remove_file(companion)) {
                        LOGD("remove %s--->%f MB\n", companion.c_str(), csize);
                        size += csize;
                    }
                }
            }
            if (remove_file(path)) {
                LOGD("remove %s--->%f MB\n", path.c_str(), size);
                if (pid == 5)
                    log_file_printf("rm %s\n", name.c_str());
                freed += size;
                ++removed;
            }
        } catch (const std::exception &) {
            LOGE("Record_del_oldfile_num try error \n");
            break;
        }
    }
    return removed > 0 ? 1 : -1;
}

int RecordTaskListJson::Record_del_oldfile_json(int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    std::string folder;
    const std::vector<std::string> names = loop_candidates(storage_id, &folder, true);
    double freed = 0;
    int removed = 0;
    for (const auto &name : names) {
        if (freed >= kFreeTargetMb)
            break;
        const std::string path = folder + "/" + name;
        const double size = file_size_mb(path);
        if (remove_file(path)) {
            LOGD("remove %s--->%f MB\n", path.c_str(), size);
            freed += size;
            ++removed;
        }
    }
    if (removed == 0)
        return -1;
    return Check_Record_file(storage_id, false);
}

double RecordTaskListJson::loop_deletable_mb(int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    std::string folder;
    double total = 0;
    for (const auto &name : loop_candidates(storage_id, &folder, false))
        total += file_size_mb(folder + "/" + name);
    return total;
}
