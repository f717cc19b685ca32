// Loop recording: a storage running short of space gives up its oldest
// recordings, at least 1024 MB per call, so its task can go on recording.
#include "record_task_list_json.h"

#include "hostroot.h"
#include "log.h"
#include "product_config.h"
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

// The number a numbered record name carries (prefix, digits, extension);
// -1 for a name without one.
long long name_number(const std::string &name) {
    size_t end = name.rfind('.');
    if (end == std::string::npos)
        end = name.size();
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
        --begin;
    if (begin == end || end - begin > 18)
        return -1;
    return std::stoll(name.substr(begin, end - begin));
}

// Oldest first: the numbers count on past 9999 without growing a digit
// in step ("DAXU10000" is newer than "DAXU9999"), so they are compared as
// numbers, not as text.
void sort_oldest_first(std::vector<std::string> &names) {
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const long long na = name_number(a), nb = name_number(b);
        return na != nb ? na < nb : a < b;
    });
}

} // namespace

int RecordTaskListJson::Record_del_oldfile_num(int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    const std::string folder = record_case_dir(storage_id);
    if (folder.empty())
        return -1;
    std::vector<std::string> names;
    for (const auto &m : list_media_files(folder))
        names.push_back(m.name);
    sort_oldest_first(names);
    if (names.empty())
        return -1;

    const RecordTask *task = find_task_by_storage_id(storage_id);
    const std::string current = task ? task->curr_file_name : std::string();
    const std::vector<std::string> open = open_names();
    const int pid = product.load() ? product.load()->product_id : -1;

    double freed = 0;
    int removed = 0;
    for (const auto &name : names) {
        try {
            const std::string path = folder + "/" + name;
            std::printf("filename=%s,file_url=%s \n", name.c_str(), path.c_str());
            if (name == current || std::find(open.begin(), open.end(), name) != open.end()) {
                LOGE("currRecFileName[%s] == filename[%s],skip it \n", current.empty() ? name.c_str() : current.c_str(),
                     name.c_str());
                continue;
            }
            if (!file_exists(path))
                continue;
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
    std::vector<RecordFile> files = copy_files_by_storage_id(storage_id, false);
    std::reverse(files.begin(), files.end());
    if (files.empty())
        return -1;
    const std::string folder = record_case_dir(storage_id);
    if (folder.empty())
        return -1;
    // The records come from the card: a name that could leave the folder is
    // never deleted, and neither is a file a recorder is writing.
    std::vector<std::string> open = open_names();
    if (const RecordTask *task = find_task_by_storage_id(storage_id))
        if (!task->curr_file_name.empty())
            open.push_back(task->curr_file_name);

    double freed = 0;
    int removed = 0;
    for (const auto &f : files) {
        if (!record_plain_file_name(f.filename) || std::find(open.begin(), open.end(), f.filename) != open.end())
            continue;
        const std::string path = folder + "/" + f.filename;
        if (!file_exists(path))
            continue;
        if (freed >= kFreeTargetMb)
            break;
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
    const std::string folder = record_case_dir(storage_id);
    if (folder.empty())
        return 0;
    std::vector<std::string> skip = open_names();
    if (const RecordTask *task = find_task_by_storage_id(storage_id))
        if (!task->curr_file_name.empty())
            skip.push_back(task->curr_file_name);
    auto skipped = [&](const std::string &name) { return std::find(skip.begin(), skip.end(), name) != skip.end(); };
    const int pid = product.load() ? product.load()->product_id : -1;
    double total = 0;
    if (pid == 5 || pid == 8) {
        for (const auto &m : list_media_files(folder))
            if (!skipped(m.name))
                total += file_size_mb(m.path);
        return total;
    }
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return 0;
    std::vector<std::string> seen;
    for (const auto &f : e->files) {
        if (!record_plain_file_name(f.filename) || skipped(f.filename) ||
            std::find(seen.begin(), seen.end(), f.filename) != seen.end())
            continue;
        seen.push_back(f.filename);
        total += file_size_mb(folder + "/" + f.filename);
    }
    return total;
}
