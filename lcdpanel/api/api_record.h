// The "/record" and "/snapshot" requests: the record tasks and the pages
// of files they saved, the photo list, a task's switch and settings, and
// taking a photo.
#pragma once

#include "api_transport.h"

#include <string>
#include <vector>

// The storage a task records on: its element's "storageInfo" object.
struct TaskStorageInfo {
    std::string name;
    long long totalspace = 0;
    long long freespace = 0;
    int index = 0;
    int status = 0;
    int file_system = 0;
    long long usagespace = 0;
    int speed_test_status = 0;
    double write_speed = 0.0;
    double read_speed = 0.0;
};

// One record task: an element of the get_task_list reply's "data". Its
// `index` is the text set_task_enable sends back ("sdcard_0").
struct RecordTaskInfo {
    std::string index;
    std::string name;
    int record_format = 0;
    int record_mode = 0;
    int record_loop_mode = 0;
    int limit_type = 0;
    int size_limit = 0;
    int time_limit = 0;
    int enable = 0;
    int storage_id = 0;
    int stream_id = 0;
    int status = 0; // 3 full, 4 not mounted, 5 no input, 7 read-only, 6, 8, 9 storage errors
    std::string curr_file_name;
    long long curr_file_size = 0;
    int duration = 0;
    TaskStorageInfo storageInfo;
};

const ApiRowTable &api_record_rows();

// "data" of a successful reply, else null.
ApiJson api_get_task_list();
// Empties and refills the list on "00000"; "00001" when "data" is no
// array or a task has a member of the wrong type (the tasks before it
// stay).
std::string api_get_task_list_2(std::vector<RecordTaskInfo> &list);
// Asks for a page of a task's files and returns 0, whatever the answer.
int api_get_task_savefiles_page(int index, int page);
// `out`: the page of files of storage 0 "sdcard_0", 1 "usb1_0" or 3
// "nas_0" (another sends no "index"), null when the request failed; each
// file entry with photos of that storage gets them as "photolist".
void api_get_task_savefiles_page_2(ApiJson &out, int storage_select, int page);
// `out`: the whole reply of a successful photo-list request, else null.
// Page 0 asks for "default_Num" 0, another page for 6.
void api_get_photo_list(ApiJson &out, int storage_id, int page);
// The reply's top-level "total" into `total` on "00000".
std::string api_get_photo_list_2(int page, int page_size, int storage_id, int &total);
std::string api_set_task_enable(const std::string &index, int enable);
// `data` is sent as "data", unchanged.
std::string api_set_task_info(const ApiJson &data);
// {"num": count} alone to "/snapshot?option=takephoto".
std::string api_takephoto(int count);

// One task element read into `out` (which the caller starts); false when
// a member of the wrong type ended it. The dashboard's task list reads its
// elements with it too.
bool api_read_record_task(const ApiJson &element, RecordTaskInfo &out);
