// Record tasks: closing a file on a storage that already holds 10,000 file
// records, as the record module does it (the record goes in front, then the
// storage's config.json is saved, all under the record document's mutex):
// the save's time and the time the mutex is held, each against one write
// plus fsync of the same bytes in the same folder.
#include "RecordTaskListJson.h"

#include "bench_util.h"
#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

bool spit(const std::string &host_path, const std::string &text) {
    int fd = open(host_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    close(fd);
    return ok;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/vcbenchXXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    fs_root_set(root);
    for (const char *d : {"/proc", "/mnt", "/mnt/sdcard", "/mnt/appslog"})
        make_dirs(d, 0755);
    spit(root + "/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n");
    static ProductConfig cfg;
    cfg.product_id = 13; // the record root is the mount point itself
    storage_set_product_config(&cfg);
    record_set_product_config(&cfg);
    DiskMoniterInit();

    constexpr int kRecords = 10000;
    RecordTaskListJson &doc = record_task_list_json();
    {
        StorageRecords e;
        e.tasks.push_back(default_record_task(0));
        for (int i = 0; i < kRecords; ++i) {
            RecordFile f;
            f.task_id = "sdcard_0";
            f.start_time = "2026-01-01 10:00:00";
            f.end_time = "2026-01-01 10:10:00";
            f.filename = "sdcard_0_" + std::to_string(i) + ".mp4";
            f.file_url = "/mnt/sdcard/" + f.filename;
            f.file_size = 600;
            f.duration = 600;
            f.case_num = 0;
            e.files.push_back(f);
        }
        std::lock_guard<std::mutex> lk(doc.mutex);
        doc.storages.push_back(std::move(e));
    }
    doc.save_record_task_json(0, true); // the document exists from here on

    std::vector<double> save_ms, hold_ms, peer_ms;
    const std::string path = fs_path(record_task_json_path(0));
    for (int round = 0; round < 15; ++round) {
        RecordFile f;
        f.task_id = "sdcard_0";
        f.filename = "closed_" + std::to_string(round) + ".mp4";
        const auto t_lock = Clock::now();
        {
            std::lock_guard<std::mutex> lk(doc.mutex);
            const auto t_save = Clock::now();
            doc.add_file_by_storage_id(0, f, false);
            doc.save_record_task_json(0, false);
            save_ms.push_back(ms_since(t_save));
        }
        hold_ms.push_back(ms_since(t_lock));

        std::string bytes;
        read_file(path, &bytes);
        const auto t_peer = Clock::now();
        if (!spit(path + ".peer", bytes))
            fprintf(stderr, "peer write failed\n");
        peer_ms.push_back(ms_since(t_peer));
    }
    std::string bytes;
    read_file(path, &bytes);

    const double save = bench::median(save_ms), hold = bench::median(hold_ms), peer = bench::median(peer_ms);
    printf("record document with %d file records (%zu bytes), median of %zu closes\n", kRecords + 15, bytes.size(),
           save_ms.size());
    printf("%-34s %10s %10s %8s %s\n", "figure", "ms", "peer ms", "ratio", "target");
    printf("%-34s %10.2f %10.2f %8.2f %s\n", "save config.json", save, peer, peer > 0 ? save / peer : 0,
           "none set (figure to watch)");
    printf("%-34s %10.2f %10.2f %8.2f %s\n", "document mutex held", hold, peer, peer > 0 ? hold / peer : 0,
           "none set (figure to watch)");
    printf("peer: one write plus fsync of the same bytes in the same folder\n");

    fs_root_set("");
    std::string cmd = "rm -rf " + root; // our own mkdtemp folder
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
