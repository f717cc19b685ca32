// Record tasks: their start, their transitions and stop, the enable and
// settings requests, and the record status. What the record API, the
// scheduled recording step and the status monitor call.
//
// Results follow the record code's habit: 0 (or a count) on success, a
// negative code that the record API turns into its status strings.
#pragma once

#include "api_types.h"
#include "record_types.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// ---- start -----------------------------------------------------------------
// The values of one start; valid is 0 when the storage refused it.
RecordParams ParseJsonData(const Json &video_setup, const Json &audio_setup, const RecordTask &task);
// 0 when the recorder is open, -1 otherwise.
int add_recorder_task(const Json *video_setup, const Json *audio_setup, const RecordTask &task);
int record_task_open(RecordParams &params);
// 0 (task.enable is then 1), -3 full, -4 no storage, -1 not opened.
int startRecording(int storage_id, const Json *video_setup, const Json *audio_setup, RecordTask &task, int beep);

// ---- transitions and stop ---------------------------------------------------
// Serialises every transition with the record document's update.
std::mutex &record_op_mutex();
// 1 stop, 2 start, 3 pause, 4 continue, 0 refused.
int record_enable_transition(int current, int requested);
int record_task_set_enable_state(RecordTask task, int requested, const Json *audio_setup, const Json *video_setup,
                                 int keep_stopped, int key_handover, int beep);
int record_task_operate(int op, int storage_id, RecordTask task, const Json *video_setup, const Json *audio_setup,
                        int keep_stopped, int key_handover, int beep);
// Closes the recording task's file (with its record and the key-frame
// hand-over) and opens its next one, under one hold of record_op_mutex.
// -1 when the task is not recording.
int record_task_split(const std::string &index, const Json *audio_setup, const Json *video_setup);
// 1 when the task has a recorder, -1 otherwise.
int record_task_pause(const std::string &index);
int record_task_resume(const std::string &index);
// -1 when nothing could be deleted.
int record_delete_oldest(int storage_id);
// Before a loop recording starts on a storage with low space: deletes its
// oldest recordings until it is above low space again. 0 when there is room
// (now), -3 when deleting could not make it (nothing is deleted then).
int record_loop_make_room(int storage_id);

// ---- requests and status ----------------------------------------------------
// -1 bad request or refused transition, -2 no such task, -6 the maximum
// number of recorders is reached, or a start's code.
int Record_set_task_enable(const Json &req, const Json *audio_setup, const Json *video_setup, int keep_stopped,
                           int key_handover, int beep);
int record_api_set_task_enable(const Json &req, const Json &audio_setup, const Json &video_setup);
int Record_set_task_enable2(const Json &req, const Json &audio_setup, const Json &video_setup);
int Record_set_task_enable_flush(const Json &req, const Json &audio_setup, const Json &video_setup);
// 0, -1 recording, -2 no such task, -3 no limit asked on FAT, -4 the
// storage is not mounted, -5 its config.json could not be written, -6 a
// file name prefix that cannot be part of a path (nothing changed).
int Record_set_task_info(const Json &req);
// 1 deleted or already gone, 255 refused or failed.
int Record_del_record_file(const Json &req);
Json Record_get_task_info(const Json &req);
// The status code of a task from its storage's status and its recorder.
int record_status_code(int storage_status, bool has_recorder, int recorder_state);
Json record_tasks_json();
// One page of a task's recordings into reply ("get_task_savefiles_page").
Json record_task_files_page(Json &reply, const Json &data);
std::vector<std::string> record_list_media_files(const std::string &folder);
int record_remove_file_record(int storage_id, int case_num, const std::string &filename);

// The record beeps of the product with a record buzzer (product 4, when
// its buzzer is switched on): three at a start, two at a stop.
void record_beep(int times);
