// The "/storage" requests: the present recording storage, each storage's
// state and measured write speed, the NAS shares, and the storage and NAS
// changes; and the request queue's placeholders, which send nothing.
#pragma once

#include "api_transport.h"

#include <QString>

#include <string>
#include <vector>

// One NAS share: an element of the get_nas_info_list reply's "data".
struct NasInfo {
    QString name;
    bool switch_on = false; // "switch" not 0
    int status = 0;
};

const ApiRowTable &api_storage_rows();

// "data"."storage_id" into `storage_id` on "00000"; returns its value
// after the call (the caller's own otherwise).
int api_get_present_storage(int &storage_id);
// "status" of the first storage whose "index" is `index`; -1 for none or
// a failed request. (1 ready, 2 full, 3 read-only, 4 error, 5 file system
// not supported, 0 not mounted.)
int api_storage_status(int index);
// The finished speed test's "write_speed" of storage `index` (MB/s, two
// decimals); 0 otherwise.
float api_storage_status_2(int index);
// Replaces the list when "data" is an array; an element it cannot read
// ends the list there (its reason on standard error).
std::string api_get_nas_info_list(std::vector<NasInfo> &list);
std::string api_choose_storage_path(int storage_id);
std::string api_test_storage_speed(int storage_id);
std::string api_umount_storage(int storage_id); // "storage_id" at the top level
std::string api_storage_formatting(int storage_id, int format_type);
std::string api_nas_mount(int index);
std::string api_nas_umount(int index);

// Request codes the queue takes without a daemon request: each returns its
// fixed answer and sends nothing.
int api_placeholder_12(int newstate);                // newstate
int api_placeholder_13(int newstate);                // 0
int api_placeholder_14(int newstate);                // 0
int api_placeholder_17(int id, int newSwitchState);  // id
std::string api_placeholder_20(const QString &name); // "00001"
std::string api_placeholder_21();                    // "00001"
void api_placeholder_void();
int api_placeholder_zero(); // 0
