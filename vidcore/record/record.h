// Recording and storage.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

// The names and counters of the files (the photos' too) and the per-storage
// record documents, which the photo side works with as well.
#include "record_naming.h"
#include "record_task_list_json.h"

#include <cstdint>
#include <string>

class Framework;
struct ProductConfig;
struct es_data_packet;
struct StreamOutput; // media/media.h

// Starts the disk and status monitors.
int disk_moniter_init(Framework &fw);
int disk_monitor_exit(Framework &fw);
int record_set_product_config(ProductConfig *cfg);
int storage_set_product_config(ProductConfig *cfg);
int disk_set_product_config(ProductConfig *cfg);
// /record "record" group.
int record_task_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// The /record route entries (record_entries.cpp).
int record_getinfo(Framework &fw, const std::string &body, Json &reply);
int record_setup(Framework &fw, const std::string &body, Json &reply);
// /storage groups.
int storage_getinfo_handler(Framework &fw, Json &req, Json &reply);
int storage_setinfo_handler(Framework &fw, Json &req, Json &reply);
// 1 while any recorder is open.
int record_is_running();
// One round of the scheduled task list (runtime monitor).
int Scheduled_task(Framework &fw);
// The recorder: its consumer of the frame distributor, start and exit.
int Record_data_feed(es_data_packet *pkt);
int Record_init(Framework &fw);
// Its descriptor.
extern const StreamOutput record_output;
int Record_exit_task();
// The stream release's stop: paused tasks are closed as well, so every
// file gets its trailer before the record module goes.
int Record_exit_task_at_release();
// Stops the recording tasks for a work-mode change; they start again after it.
int Record_exit_task_ChangeWorkmode();
// 1 while the record state says a recording runs (OSD, front panels).
int record_in_progress();
// The "enable" of the first status entry of the storage; 0 without one.
int Get_Record_status_info(int storage_id, int status_flag);
// The record status JSON (an array of task entries).
Json Record_get_status_json(int status_flag);
// 1 while a recorder of that storage is open.
int Record_task_is_open(int storage_id);
// Closes every recorder of a storage without file records (storage gone,
// power-off).
int ClearRecordTask(int storage_id);
// Drops the file records of a case and saves the storage's document.
int record_task_list_del_case_files(int storage_id, int case_num);
int Record_exit();

// The thumbnail of a record file is scaled and written by the photo side's
// picture conversion, which builds on this subsystem: the wiring installs
// the calls at start-up. Until then no thumbnail is written.
struct RecordThumbnailHooks {
    int (*nv12_scale_bilinear)(const uint8_t *src, uint8_t *dst, int src_width, int src_height, int dst_width,
                               int dst_height) = nullptr;
    int (*yuv_to_jpeg_file)(int layout, const uint8_t *frame, int width, int height, const char *path) = nullptr;
    // The scaling straight from a decoder's planar 4:2:0 picture (the same
    // bytes as through its NV12 form); without it the picture is made NV12.
    int (*yuv420p_scale_bilinear)(const uint8_t *y, int y_stride, const uint8_t *u, int u_stride, const uint8_t *v,
                                  int v_stride, uint8_t *dst, int src_width, int src_height, int dst_width,
                                  int dst_height) = nullptr;
};
RecordThumbnailHooks &record_thumbnail_hooks();
