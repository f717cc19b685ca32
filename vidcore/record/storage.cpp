// The storage table, the probe that reads a storage's state from the mount
// table and statvfs, explicit mounts and the unmounts, and the storage
// information JSON.
//
// Paths here are device paths ("/mnt/sdcard"); fs_path() is applied only
// where a path reaches the system, and mounts, unmounts and the mount table
// go through the mount seam, so a host run sees its own root.
#include "storage.h"
#include "storage_nas.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"
#include "../system/system.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::atomic<ProductConfig *> g_cfg{nullptr};

// The table. Writers hold storage_mutex (a whole monitor pass, a speed
// test) and take g_table_lock only for the copy in or out; readers take
// only g_table_lock, so they never wait for a pass and never see a 64-bit
// size half written.
StorageInfo g_table[4];
std::mutex g_table_lock;
std::mutex g_storage_mutex;

bool bad_id(int id) { return id < 0 || id > 3; }

bool path_exists(const std::string &device_path) {
    return !device_path.empty() && access(fs_path(device_path).c_str(), F_OK) == 0;
}

bool starts_with(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The first table entry (with at least the four text fields) whose mount
// point begins with the path; false when none (find_mount: or when the
// table is unreadable).
bool find_mount_in(const std::vector<MountEntry> &entries, const std::string &mount_path, MountEntry *out) {
    for (const auto &e : entries) {
        if (e.fields >= 4 && starts_with(e.target, mount_path)) {
            *out = e;
            return true;
        }
    }
    return false;
}

bool find_mount(const std::string &mount_path, MountEntry *out) {
    std::vector<MountEntry> entries;
    return mount_table_read(&entries) && find_mount_in(entries, mount_path, out);
}

// realpath of a device path, answered as a device path again.
std::string device_realpath(const std::string &device_path) {
    char buf[PATH_MAX];
    if (device_path.empty() || !realpath(fs_path(device_path).c_str(), buf))
        return "";
    std::string where = buf;
    if (fs_root_active()) {
        char root[PATH_MAX];
        if (realpath(fs_root().c_str(), root)) {
            std::string r = root;
            if (where.compare(0, r.size() + 1, r + "/") == 0)
                return where.substr(r.size());
        }
    }
    return where;
}

// File-system code and whether the type is unsupported (status 5).
int fs_code(const std::string &type, bool *unsupported) {
    struct Row {
        const char *prefix;
        int code;
        bool unsupported;
    };
    static const Row rows[] = {{"vfat", 1, false}, {"exfat", 2, false}, {"cifs", 4, false},
                               {"ntfs", 3, true},  {"nfs", 5, false},   {"ext2", 6, true},
                               {"ext3", 7, true},  {"ext4", 8, false}};
    for (const auto &r : rows) {
        if (starts_with(type, r.prefix)) {
            *unsupported = r.unsupported;
            return r.code;
        }
    }
    *unsupported = true;
    return 0;
}

// Step 3 of the probe: a NAS share whose server no longer answers is
// dropped. Only the first CIFS entry counts. True when the share was
// unmounted (the table read before is then out of date).
bool nas_reachability_check(const std::vector<MountEntry> &entries) {
    for (const auto &e : entries) {
        if (e.fields < 4 || e.type != "cifs")
            continue;
        if (!starts_with(e.source, "//"))
            continue;
        std::string server = e.source.substr(2, e.source.find('/', 2) - 2);
        if (server.size() > 255)
            server.resize(255);
        char ip[16] = {};
        if (!server.empty() && nas_ip_valid(server.c_str(), ip, sizeof ip) == 0 && ip[0]) {
            if (ping_icmp(ip, "eth0") != 0 && ping_icmp(ip, "wlan0") != 0) {
                LOGW("Unable to connect to the NAS device,try disconnecting.\n");
                Storage_umount2(3);
                storage_nas_state_set(NAS_FAILED);
                return true;
            }
        }
        return false;
    }
    return false;
}

const char *kLabels[4] = {"TF", "USB1", "USB2", "nas1"};

std::string label_text(const StorageInfo &s) { return std::string(s.label, strnlen(s.label, sizeof s.label)); }

std::string path_text(const StorageInfo &s) {
    return std::string(s.mount_path, strnlen(s.mount_path, sizeof s.mount_path));
}

Json info_json(int id, bool with_record_path) {
    StorageInfo s = storage_info_copy(id);
    Json o = Json::object();
    o["name"] = label_text(s);
    o["index"] = s.id;
    o["mount_path"] = path_text(s);
    o["status"] = s.status;
    o["totalspace"] = s.total_mb;
    o["freespace"] = s.free_mb;
    o["usagespace"] = s.used_mb;
    o["file_system"] = s.fs_type;
    if (with_record_path) {
        std::string mount = storage_mount_path(id);
        std::string dir = record_case_dir(id);
        o["record_path"] = dir.size() > mount.size() ? dir.substr(mount.size()) : "/";
    }
    o["speed_test_status"] = s.speed_test_status;
    o["write_speed"] = s.write_speed;
    o["read_speed"] = s.read_speed;
    return o;
}

bool umount_id_bad(int id) {
    if (id == 2 || bad_id(id)) {
        LOGE("storage_id %d  wrong ! \n", id);
        return true;
    }
    return false;
}

} // namespace

int storage_set_product_config(ProductConfig *cfg) {
    if (cfg)
        g_cfg = cfg;
    return 0;
}

ProductConfig *storage_product_config() { return g_cfg.load(); }
int storage_product_id() {
    ProductConfig *cfg = g_cfg.load();
    return cfg ? cfg->product_id : -1;
}

std::mutex &storage_mutex() { return g_storage_mutex; }

void DiskMoniterInit() {
    {
        std::lock_guard<std::mutex> lk(g_table_lock);
        for (int id = 0; id < 4; ++id) {
            StorageInfo &s = g_table[id];
            std::memset(s.label, 0, sizeof s.label);
            std::snprintf(s.label, sizeof s.label, "%s", kLabels[id]);
            s.id = id;
            std::memset(s.mount_path, 0, sizeof s.mount_path);
            std::snprintf(s.mount_path, sizeof s.mount_path, "%s", storage_mount_path(id).c_str());
            s.status = 0;
            s.total_mb = s.free_mb = s.used_mb = 0;
            s.fs_type = 0;
            s.speed_test_status = 0;
            s.write_speed = s.read_speed = 0;
        }
    }
    storage_table_publish();
    LOGD("DiskMoniterInit end \n");
}

void storage_table_publish() {
    GlobalParams gp;
    global_params_get(&gp);
    {
        std::lock_guard<std::mutex> lk(g_table_lock);
        std::memcpy(gp.storage, g_table, sizeof g_table);
    }
    global_params_set(&gp, GP_STORAGE);
}

StorageInfo storage_info_copy(int id) {
    StorageInfo s;
    std::memset(&s, 0, sizeof s);
    if (bad_id(id))
        return s;
    std::lock_guard<std::mutex> lk(g_table_lock);
    s = g_table[id];
    return s;
}

void storage_info_store(int id, const StorageInfo &info) {
    if (bad_id(id))
        return;
    std::lock_guard<std::mutex> lk(g_table_lock);
    g_table[id] = info;
}

std::string storage_mount_path(int id) {
    if (id == 0)
        return "/mnt/sdcard";
    if (id == 1)
        return "/mnt/USB1";
    return storage_aux_mount_path(id);
}

std::string storage_aux_mount_path(int id) {
    if (id == 2)
        return "/mnt/USB2";
    if (id == 3)
        return "/tmp/nas1";
    return "";
}

int storage_id_check(int id) { return (id == 0 || id == 1 || id == 3) ? 0 : -1; }

int storage_is_mounted(int id) {
    if (bad_id(id))
        return -1;
    return storage_info_copy(id).status;
}

int storage_check_mounted(int id) {
    if (bad_id(id))
        return -1;
    std::vector<MountEntry> entries;
    if (!mount_table_read(&entries))
        return -1;
    std::string path = storage_mount_path(id);
    for (const auto &e : entries)
        if (e.fields >= 2 && starts_with(e.target, path))
            return 0;
    return -1;
}

int storage_mount_rw_state(int id) {
    if (bad_id(id))
        return 0;
    std::string path = storage_mount_path(id);
    if (!path_exists(path))
        return 0;
    MountEntry e;
    if (!find_mount(path, &e))
        return 0;
    return starts_with(e.options, "rw") ? 1 : 3;
}

std::string storage_fs_type(int id) {
    if (bad_id(id))
        return "";
    MountEntry e;
    if (!find_mount(storage_mount_path(id), &e))
        return "";
    std::printf("mount_point=%s\n", e.target.c_str());
    std::printf("type_point=%s\n", e.type.c_str());
    return e.type;
}

int storage_dev_mounted_at(const char *device, const char *dir) {
    if (!device || !dir)
        return 0;
    std::vector<MountEntry> entries;
    if (!mount_table_read(&entries))
        return 0;
    std::string dev_real;
    bool dev_resolved = false;
    for (const auto &e : entries) {
        if (e.fields < 2 || e.target != dir)
            continue;
        if (e.source == device)
            return 1;
        if (!dev_resolved) {
            dev_real = device_realpath(device);
            dev_resolved = true;
        }
        std::string src_real = device_realpath(e.source);
        if (!dev_real.empty() && dev_real == src_real)
            return 1;
    }
    return 0;
}

int storage_space_mb(const char *path, uint64_t *total, uint64_t *free_mb, uint64_t *used) {
    if (!path)
        return -1;
    struct statvfs st;
    int r = statvfs(fs_path(path).c_str(), &st);
    if (r != 0)
        return r;
    uint64_t t = (static_cast<uint64_t>(st.f_frsize) * st.f_blocks) >> 20;
    // What the recorder can write: the blocks the file system keeps back for
    // its owner are no room for a recording (on FAT and exFAT there are none).
    uint64_t f = (static_cast<uint64_t>(st.f_frsize) * st.f_bavail) >> 20;
    if (total)
        *total = t;
    if (free_mb)
        *free_mb = f;
    if (used)
        *used = t - f;
    return 0;
}

int storage_free_above_2g(int id) {
    if (bad_id(id))
        return -1;
    uint64_t total = 0, free_mb = 0, used = 0;
    if (storage_space_mb(storage_mount_path(id).c_str(), &total, &free_mb, &used) != 0)
        free_mb = 0;
    return free_mb > 2047 ? -1 : 0;
}

int storage_check_nas_connection(int id, StorageInfo *probe) {
    if (bad_id(id) || !probe)
        return -1;
    storage_probe(id, probe);
    return 0;
}

void StorageMountTable::read() { readable = mount_table_read(&entries); }

bool storage_probe(int id, StorageInfo *probe) {
    StorageMountTable table;
    table.read();
    return storage_probe(id, probe, table);
}

bool storage_probe(int id, StorageInfo *probe, StorageMountTable &table) {
    if (bad_id(id) || !probe)
        return true;
    probe->id = id;
    probe->status = 0;
    probe->fs_type = 0;
    probe->total_mb = probe->free_mb = probe->used_mb = 0;

    std::string path = storage_mount_path(id);
    if (!path_exists(path))
        return true;
    if (id == 3 && table.readable && nas_reachability_check(table.entries))
        table.read();

    if (!table.readable)
        return false;
    MountEntry e;
    if (!find_mount_in(table.entries, path, &e))
        return true;
    probe->status = starts_with(e.options, "rw") ? 1 : 3;
    bool unsupported = false;
    probe->fs_type = fs_code(e.type, &unsupported);
    if (unsupported)
        probe->status = 5;
    if (probe->status == 1) {
        storage_space_mb(path.c_str(), &probe->total_mb, &probe->free_mb, &probe->used_mb);
        if (probe->free_mb <= 2047)
            probe->status = 2;
    }
    return true;
}

void storage_set_current_id(int id) {
    GlobalParams gp;
    global_params_get(&gp);
    if (gp.current_storage != id) {
        gp.current_storage = id;
        global_params_set(&gp, GP_CURRENT_STORAGE);
    }
}

int storage_mount_explicit(int id, const char *fs_type) {
    static const char *dirs[3] = {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2"};
    static const char *nodes[3] = {"/dev/sdcard", "/dev/USB1", "/dev/USB2"};
    if (id < 0 || id > 2)
        return -1;
    const std::string dir = dirs[id];
    const std::string node = nodes[id];

    if (!path_exists(dir) && mkdir(fs_path(dir).c_str(), 0777) != 0 && errno != EEXIST) {
        LOGE("mkdir %s failed! err %s\n", dir.c_str(), strerror(errno));
        return -1;
    }

    std::string source = device_realpath(node);
    if (source.empty())
        source = node;

    if (storage_dev_mounted_at(source.c_str(), dir.c_str())) {
        LOGD("mount already active: dev=%s dir=%s\n", source.c_str(), dir.c_str());
        return 0;
    }

    std::string type = fs_type ? fs_type : "";
    if (type.empty()) {
        std::string out;
        // blkid opens the device itself: it gets the path to open. (The
        // mount and umount commands below only ever run on the device.)
        cmd_run({"blkid", "-o", "value", "-s", "TYPE", fs_path(source)}, &out);
        type = out.substr(0, out.find('\n'));
        if (type.size() > 63)
            type.resize(63);
    }

    if (type.empty()) {
        std::vector<std::string> cmd = {"mount", source, dir};
        int ret = cmd_run(cmd);
        if (ret == 0)
            return 0;
        if (storage_dev_mounted_at(source.c_str(), dir.c_str())) {
            LOGW("mount command returned failure but device is already mounted: dev=%s dir=%s ret=%d\n",
                 source.c_str(), dir.c_str(), ret);
            return 0;
        }
        LOGE("fallback mount command failed: %s ret=%d\n", cmd_to_text(cmd).c_str(), ret);
        return -1;
    }

    if (mount_seam_mount(source, dir, type, 0, "") == 0) {
        LOGD("mount success: dev=%s dir=%s type=%s opts=%s\n", source.c_str(), dir.c_str(), type.c_str(), "<none>");
        return 0;
    }
    int err = errno;
    if (err == EBUSY && storage_dev_mounted_at(source.c_str(), dir.c_str())) {
        LOGW("mount returned EBUSY but device is already mounted: dev=%s dir=%s type=%s\n", source.c_str(),
             dir.c_str(), type.c_str());
        return 0;
    }
    LOGE("mount failed: dev=%s dir=%s type=%s opts=%s err=%s\n", source.c_str(), dir.c_str(), type.c_str(),
         "<none>", strerror(err));
    return -1;
}

int Storage_rugged_mount(int id) {
    if (umount_id_bad(id))
        return -1;
    if (storage_product_id() != 5)
        return 0;
    if (id == 0 || id == 1)
        return storage_mount_explicit(id, "");
    return 0;
}

int Storage_umount(int id) {
    if (umount_id_bad(id))
        return -1;
    if (storage_product_id() == 5) {
        if (id == 1)
            log_file_printf("umount udisk\n");
        else if (id == 0)
            log_file_printf("umount sdcard\n");
    }
    sync();
    int r;
    {
        std::lock_guard<std::mutex> lk(g_storage_mutex);
        std::string path = storage_mount_path(id);
        r = mount_seam_umount2(path, MNT_DETACH) == 0 ? 0 : -1;
        if (r != 0)
            LOGE("umount %s failed! \n", path.c_str());
        cmd_run({"partprobe"});
    }
    sleep(1);
    DiskMoniter();
    return r;
}

int Storage_umount2(int id) {
    if (umount_id_bad(id))
        return -1;
    sync();
    std::string path = storage_mount_path(id);
    int r = mount_seam_umount2(path, MNT_DETACH) == 0 ? 0 : -1;
    if (r != 0)
        LOGE("umount %s failed! \n", path.c_str());
    cmd_run({"partprobe"});
    return r;
}

int Storage_rugged_umount(int id) {
    if (umount_id_bad(id))
        return -1;
    if (storage_product_id() != 5)
        return 0;
    if (id == 1 && storage_check_mounted(1) == 0) {
        log_file_printf("umount udisk\n");
        log_flush();
        cmd_run({"umount", "/mnt/USB1"});
    } else if (id == 0 && storage_check_mounted(0) == 0) {
        log_file_close();
        cmd_run({"umount", "/mnt/sdcard"});
    }
    return 0;
}

Json Storage_get_info_json() {
    Json a = Json::array();
    for (int id : {0, 1, 3})
        a.push_back(info_json(id, false));
    return a;
}

Json storage_info_json_of(int id) {
    if (bad_id(id))
        return Json(nullptr);
    return info_json(id, true);
}
