// The storages: the table of the SD card (0), the USB disks (1, 2) and the
// NAS share (3), their probe from the mount table, mounting and unmounting,
// the record root and case folders below each, and the storage document.
#pragma once

#include "api_types.h"
#include "global_params.h"

#include "mount_seam.h"
#include "record_types.h"
// The storage code's table of calls into its neighbours, which the wiring
// completes at start-up.
#include "storage_peers.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ProductConfig;

// The product configuration handed in by storage_set_product_config (null
// until then).
ProductConfig *storage_product_config();
// Its product id (-1 until then).
int storage_product_id();

// The /storage route entries (record_entries.cpp).
int storage_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int storage_module_setinfo(Framework &fw, const std::string &body, Json &reply);

// Table and probe.
void DiskMoniterInit();
std::string storage_mount_path(int id);
std::string storage_aux_mount_path(int id);
int storage_id_check(int id);
int storage_is_mounted(int id); // the table status, -1 above 3
int storage_check_mounted(int id);
int storage_mount_rw_state(int id);
std::string storage_fs_type(int id);
int storage_dev_mounted_at(const char *device, const char *dir);
int storage_space_mb(const char *path, uint64_t *total, uint64_t *free_mb, uint64_t *used);
int storage_free_above_2g(int id);
int storage_check_nas_connection(int id, StorageInfo *probe);
// The same probe; false when the mount table could not be opened (for want
// of descriptors, say), so that the probe says nothing about the storage and
// its last known state stands.
bool storage_probe(int id, StorageInfo *probe);
// The mount table as one read found it, for probes that share the read (a
// monitor pass probes every storage from one).
struct StorageMountTable {
    std::vector<MountEntry> entries;
    bool readable = false;
    void read();
};
// The same probe against that read; the table is read again when the probe
// itself changed it (a NAS share it dropped).
bool storage_probe(int id, StorageInfo *probe, StorageMountTable &table);
void storage_set_current_id(int id);
// A copy of one table record, taken under the table's own short lock.
StorageInfo storage_info_copy(int id);
// Writers of the table hold storage_mutex() and store a whole record with
// storage_info_store; storage_table_publish copies the table into
// GlobalParams member 20.
void storage_info_store(int id, const StorageInfo &info);
void storage_table_publish();
// Serialises monitor passes, unmounts, NAS mounts, formatting and the speed
// test.
std::mutex &storage_mutex();
// One monitor pass (the up and down events).
void DiskMoniter();

// Mount and unmount.
int storage_mount_explicit(int id, const char *fs_type);
int Storage_rugged_mount(int id);
int Storage_umount(int id);
int Storage_umount2(int id);
int Storage_rugged_umount(int id);

// JSON.
Json Storage_get_info_json();
Json storage_info_json_of(int id);

// Record root and case folders.
std::string record_root_dir(int id);
std::string record_case_dir(int id);
std::string record_case_config_path(int id);
std::string record_case_dir_of(int id, int case_number);
std::string record_case_config_path_of(int id, int case_number);
std::string record_snap_dir(int id);
std::string record_thumbnail_dir(int id);
std::string record_task_json_path(int id);
RecordTask default_record_task(int id);
int current_case_num(int id);
std::string current_case_folder_name(int id);
std::string case_folder_name(int n);
bool make_dirs(const std::string &path, unsigned mode);
bool path_is_directory(const std::string &path);
void count_media_files(const std::string &folder, int *photos, int *videos);

// ---- paths on a storage ----
// A card may come back holding links made elsewhere (a record folder that
// leads into the device's own folders, say): every operation that reads,
// writes or removes a file of a storage asks these first, and nothing
// reached through such a link is ever read, written or removed.
// True when device_path names a file inside the mount folder of one of the
// storages: absolute, without a ".." component, every folder on the way
// really inside that mount folder (no link leading out of it), and the file
// itself no link. The file need not exist; its folder must. With a storage
// id (0 to 3) only that storage's mount folder counts. A caller that only
// removes the file (unlink never follows a final link) may accept a link.
bool storage_path_confined(const std::string &device_path, int storage_id = -1, bool final_link_ok = false);

// A folder of a storage (its mount folder or one below it).
enum class StorageDir {
    Inside,  // there, and really inside the mount folder
    Missing, // (a part of it) not there and, when asked, not made
    Outside, // a part of it leads out of the mount folder: refused
};
// Resolves device_dir, which lies under the mount folder of storage_id,
// part by part; with create, makes the parts that are missing (mode), each
// only after the folder it goes into proved to be inside. A refusal is
// logged once for as long as it lasts.
StorageDir storage_dir_confined(const std::string &device_dir, int storage_id, bool create, unsigned mode = 0775);

// The storage whose mount folder holds device_path (the folder itself
// counts), or -1.
int storage_of_path(const std::string &device_path);

// True for a path on no storage, and for one that storage_path_confined
// accepts on its storage: what a reader or writer of a document that may
// lie on a storage asks first.
bool storage_path_usable(const std::string &device_path);

// Every writer of a storage's config.json or patient_info.json holds the
// lock of that file's path (a device path; repeated slashes count as one)
// around its read, change and write_file_atomic, so two writers never lose
// each other's change and no reader sees half a file.
std::mutex &storage_document_lock(const std::string &path);
