// The monitor pass that turns a change of a storage's state into an up or
// down event, the two handlers, the choice of the current storage and the
// cleanup of GPS and IMU logs whose recording is gone.
#include "disk_monitor.h"

#include "storage.h"
#include "storage_peers.h"

#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#define SLOGD(...) log_debug("storage.cpp", __FUNCTION__, __LINE__, __VA_ARGS__)
#define SLOGE(...) log_error("storage.cpp", __FUNCTION__, __LINE__, __VA_ARGS__)

namespace {

std::atomic<int> g_first_scan_done{0};
// The last monitor pass found the mount table unopenable (storage_mutex).
bool g_mount_table_unreadable = false;

bool is_endecoder(int product_id) {
    return product_id == 19 || product_id == 33 || product_id == 36 || product_id == 39;
}

bool status_led_on() {
    ProductConfig *cfg = storage_product_config();
    return cfg && cfg->rugged_status_led == 1;
}

void table_copy(StorageInfo *table) {
    for (int i = 0; i < 4; ++i)
        table[i] = storage_info_copy(i);
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool device_path_exists(const std::string &p) { return access(fs_path(p).c_str(), F_OK) == 0; }

// Removes the folder's regular files named *.REC (the vfat card's recovery
// leftovers), nothing below it.
void remove_rec_files(const std::string &dir) {
    DIR *d = opendir(fs_path(dir).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (!ends_with(name, ".REC"))
            continue;
        std::string path = fs_path(dir + "/" + name);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(path.c_str());
    }
    closedir(d);
}

// The rugged card's folders and leftovers after its repair.
void rugged_prepare(const std::string &mount, int fs_type) {
    const std::string log_dir = mount + "/MERUDAX_LOG";
    if (!device_path_exists(log_dir))
        mkdir(fs_path(log_dir).c_str(), 0777);
    if (fs_type == 1)
        remove_rec_files(mount);
}

} // namespace

int storage_first_scan_done() { return g_first_scan_done.load(); }

void storage_first_scan_reset() { g_first_scan_done = 0; }

void storage_notice_send(int id, bool up, int pid) {
    uint8_t flag;
    if (!up)
        flag = id == 1 ? 0x01 : 0x00;
    else if (!is_endecoder(pid))
        flag = 0x10 | (id == 1 ? 1 : 0);
    else if (id == 3)
        flag = 0x10;
    else
        flag = 0x10 | (id != 0 ? 1 : 0);
    const uint8_t bytes[4] = {0x03, 0x03, 0x08, flag};
    storage_hooks().PTZControl_Serial_Send(bytes, 4);
}

void storage_choose_current(int id, int status, const StorageInfo *table, int reason) {
    GlobalParams gp;
    global_params_get(&gp);
    int current = gp.current_storage;
    auto usable = [](int s) { return s != 0 && s != 4 && s != 5; };
    auto busy = [&]() { return storage_seams().Get_Record_status_info(current, 1) != 0; };

    if (reason == 0) {
        if (id != current && !busy()) {
            if (usable(status))
                current = id;
            else if (status == 5)
                printf("磁盘格式不支持\n");
        }
    } else if (reason == 1) {
        if (current == id && !busy()) {
            for (int i = 0; i < 4; ++i) {
                if (i != id && usable(table[i].status)) {
                    current = table[i].id;
                    break;
                }
            }
        }
    } else if (reason == 2) {
        int cur_status = current >= 0 && current <= 3 ? table[current].status : 0;
        if (cur_status == 0) {
            for (int i = 0; i < 4; ++i) {
                if (table[i].status != 0) {
                    current = table[i].id;
                    break;
                }
            }
        }
    }

    GlobalParams img;
    global_params_image_init(&img);
    img.current_storage = current;
    global_params_set(&img, GP_CURRENT_STORAGE);
}

void cleanup_orphan_sidecars_in(const std::string &video_dir, const std::string &dir, bool check_gpx,
                                bool check_csv) {
    DIR *d = opendir(fs_path(dir).c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (!((check_gpx && ends_with(name, ".gpx")) || (check_csv && ends_with(name, ".csv"))))
            continue;
        const std::string stem = name.substr(0, name.size() - 4);
        // The logs belong to a recording of any of the three containers.
        bool kept = false;
        for (const char *ext : {".mp4", ".mov", ".ts"})
            kept = kept || device_path_exists(video_dir + "/" + stem + ext);
        if (kept)
            continue;
        const std::string path = dir + "/" + name;
        const std::string video = video_dir + "/" + stem + ".mp4";
        if (unlink(fs_path(path).c_str()) == 0)
            SLOGD("cleanup orphan sidecar: %s (mp4 missing: %s)\n", path.c_str(), video.c_str());
        else
            SLOGE("cleanup orphan sidecar failed: %s, err=%s\n", path.c_str(), strerror(errno));
    }
    closedir(d);
}

void cleanup_orphan_sidecars(const std::string &video_dir, const std::string &gpx_dir, const std::string &csv_dir) {
    if (gpx_dir == csv_dir) {
        cleanup_orphan_sidecars_in(video_dir, gpx_dir, true, true);
        return;
    }
    cleanup_orphan_sidecars_in(video_dir, gpx_dir, true, false);
    cleanup_orphan_sidecars_in(video_dir, csv_dir, false, true);
}

void DiskUpHandle(const StorageInfo &probe) {
    StorageSeams &seams = storage_seams();
    const int id = probe.id;
    const int status = probe.status;
    const int pid = storage_product_id();
    SLOGD("DiskUpHandle start storage_id=%d \n", id);

    if (pid == 5) {
        SLOGD("RUGGED %d Up\n", id);
        if (status_led_on())
            seams.PanelLED_blink(1, 1);
        StorageInfo entry = storage_info_copy(id);
        if (entry.rugged_repair_state == 1) {
            SLOGD("RUGGED %d Storage_repair already running, skip\n", id);
        } else if (entry.rugged_repair_state == 2) {
            SLOGD("RUGGED %d Storage_repair already done for current insert, skip\n", id);
        } else {
            entry.rugged_repair_state = 1;
            storage_info_store(id, entry);
            SLOGD("RUGGED %d Storage_repair\n", id);
            int ret = seams.Storage_repair(id);
            entry = storage_info_copy(id);
            if (ret != 0) {
                entry.rugged_repair_state = 3;
                SLOGE("RUGGED %d Storage_repair failed ret=%d\n", id, ret);
            } else {
                entry.rugged_repair_state = 2;
            }
            storage_info_store(id, entry);
        }
        if (id == 1) {
            rugged_prepare("/mnt/USB1", probe.fs_type);
            log_file_printf("mount udisk\n");
            SLOGD("check RUGGED USB1 cfg is need update...\n");
            if (seams.CheckRuggedUSBConfigIsNeedUpdata(storage_product_config())) {
                SLOGD("RUGGED USB1 cfg need update...\n");
                seams.Record_exit_task();
                log_flush();
                log_file_close();
                seams.sleep_ms(4000);
                seams.reboot();
            } else {
                SLOGD("RUGGED USB1 cfg no need update...\n");
            }
            cleanup_orphan_sidecars("/mnt/USB1", "/mnt/USB1/MERUDAX_GPS", "/mnt/USB1/MERUDAX_IMU");
        } else if (id == 0) {
            rugged_prepare("/mnt/sdcard", probe.fs_type);
            log_file_printf("mount sdcard\n");
            cleanup_orphan_sidecars("/mnt/sdcard/100QAVRE", "/mnt/sdcard/100QAVRE", "/mnt/sdcard/100QAVRE");
        }
    }

    if (!is_endecoder(pid)) {
        if (status == 1 || status == 2) {
            storage_notice_send(id, true, pid);
            seams.Record_update_task_list(id, 1);
            record_reinit_mark(1);
        }
    } else if (id == 3) {
        if (status == 1 || status == 2 || status == 6) {
            storage_notice_send(id, true, pid);
            seams.Record_update_task_list(3, 1);
            record_reinit_mark(1);
        }
        if (g_first_scan_done.load() == 1) {
            StorageInfo table[4];
            table_copy(table);
            storage_choose_current(3, status, table, 0);
        }
    } else {
        StorageInfo entry = storage_info_copy(id);
        if (entry.repair_marker != 7 && status == 1 && probe.fs_type == 2) {
            entry.repair_marker = 6;
            storage_info_store(id, entry);
            seams.Storage_repair2(id);
        } else {
            if (status == 1 || status == 2 || status == 6) {
                storage_notice_send(id, true, pid);
                seams.Record_update_task_list(id, 1);
                record_reinit_mark(1);
                entry = storage_info_copy(id);
                if (entry.repair_marker == 6 || entry.repair_marker == 7) {
                    entry.repair_marker = 8;
                    storage_info_store(id, entry);
                }
            }
            if (g_first_scan_done.load() == 1) {
                StorageInfo table[4];
                table_copy(table);
                storage_choose_current(id, status, table, 0);
            }
        }
    }
    SLOGD("DiskUpHandle end \n");
}

void DiskDownHandle(const StorageInfo &probe) {
    StorageSeams &seams = storage_seams();
    StorageHooks &hooks = storage_hooks();
    const int id = probe.id;
    const int pid = storage_product_id();
    SLOGD("DiskDownHandle start storage_id=%d \n", id);
    storage_notice_send(id, false, pid);

    if (pid == 5) {
        SLOGE("RUGGED %d Down\n", id);
        StorageInfo entry = storage_info_copy(id);
        entry.rugged_repair_state = 0;
        storage_info_store(id, entry);
        if (id == 1)
            log_file_printf("umount udisk\n");
        else if (id == 0)
            log_file_printf("umount sdcard\n");
        if (status_led_on())
            seams.PanelLED_blink(1, 1);
    }

    seams.ClearRecordTask(id);
    seams.Record_update_task_list(id, 0);

    ProductConfig *cfg = storage_product_config();
    if (pid == 4 && cfg && cfg->patient_mode == 1)
        hooks.Photo_list_refush_4k_lite(id, 0);
    else
        hooks.Photo_list_refush(id, 0);

    if (is_endecoder(pid) && g_first_scan_done.load() == 1) {
        StorageInfo table[4];
        table_copy(table);
        storage_choose_current(id, 0, table, 1);
    }
    SLOGD("DiskDownHandle end \n");
}

void DiskMoniter() {
    std::lock_guard<std::mutex> lk(storage_mutex());
    const int pid = storage_product_id();

    bool table_unreadable = false;
    // One read of the mount table serves the pass; an event's handler may
    // mount or unmount, and the storages after it see the table anew.
    StorageMountTable table;
    table.read();
    bool handled = false;
    for (int id : {0, 1, 3}) {
        if (handled) {
            table.read();
            handled = false;
        }
        StorageInfo probe{};
        if (!storage_probe(id, &probe, table)) {
            // A mount table that cannot be opened tells nothing of the card:
            // taking it for a removal would close the record tasks of a
            // card that is still in.
            table_unreadable = true;
            continue;
        }
        const StorageInfo old = storage_info_copy(id);

        bool up_check = false;
        if (pid == 5 && old.rugged_repair_state == 1) {
            // The repair unmounts and remounts the card: its gaps are no removal.
            if (probe.status == 0) {
                SLOGD("ignore down event while rugged repair is running, storage_id=%d\n", id);
                probe.status = 6;
            }
            up_check = old.status == 0 || old.status == 6 || old.status == 7;
        } else if (old.status == 0 && probe.status != 0) {
            up_check = true;
        } else if (old.status != 0 && probe.status == 0) {
            SLOGD("down storage_id=%d \n", id);
            StorageInfo e = storage_info_copy(id);
            e.speed_test_status = 0;
            e.write_speed = e.read_speed = 0;
            storage_info_store(id, e);
            DiskDownHandle(probe);
            handled = true;
        } else if (old.status != 0 && probe.status != 0) {
            up_check = old.status == 6 || old.status == 7;
        }

        if (up_check) {
            if (pid == 5 && (old.rugged_repair_state == 1 || old.rugged_repair_state == 2)) {
                SLOGD("ignore up event caused by rugged repair, storage_id=%d repair_status=%d\n", id,
                      old.rugged_repair_state);
            } else {
                SLOGD("up storage_id=%d \n", id);
                StorageInfo e = storage_info_copy(id);
                e.speed_test_status = 0;
                e.write_speed = e.read_speed = 0;
                storage_info_store(id, e);
                DiskUpHandle(probe);
                handled = true;
            }
        }

        StorageInfo e = storage_info_copy(id);
        e.status = (e.repair_marker == 6 || e.repair_marker == 7) ? e.repair_marker : probe.status;
        e.total_mb = probe.total_mb;
        e.free_mb = probe.free_mb;
        e.used_mb = probe.used_mb;
        e.fs_type = probe.fs_type;
        storage_info_store(id, e);
    }

    // Said once when the table stops opening and once when it opens again,
    // not on every pass in between.
    if (table_unreadable != g_mount_table_unreadable) {
        g_mount_table_unreadable = table_unreadable;
        if (table_unreadable)
            SLOGE("the mount table %s cannot be opened: the storages keep their last known state\n",
                  mount_table_path().c_str());
        else
            SLOGD("the mount table opens again\n");
    }

    if (g_first_scan_done.load() == 0 && (pid == 19 || pid == 33 || pid == 36)) {
        StorageInfo table[4];
        table_copy(table);
        storage_choose_current(0, 0, table, 2);
    }
    g_first_scan_done = 1;
    storage_table_publish();
}
