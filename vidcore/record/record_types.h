// The records of recording: the frame that travels from the record ring to
// the recorders, the record task and the record file with their stored
// forms, the values of one record start, and the task list's marks and
// status rows.
#pragma once

#include "api_types.h"

#include <cstdint>
#include <string>

// Frame types of the record ring (from the packet types of es_data_packet).
enum RecordFrameType : int32_t {
    AV_FRAME_AAC = 2,
    AV_FRAME_MP3 = 3,
    AV_FRAME_ALAW = 4,
    AV_FRAME_H264_KEY = 6,
    AV_FRAME_H264 = 7,
    AV_FRAME_H265_KEY = 9,
    AV_FRAME_H265 = 10,
};

struct RecordThumbnailShare; // av_record.h

// One record frame: the header that goes into the ring as it lies in
// memory, followed there by its pieces (the parameter sets of a key frame,
// then the payload). The pointers are re-pointed by the reader.
struct AVData {
    int32_t frame_type = 0;
    int64_t pts = 0; // microseconds
    uint8_t *params = nullptr;
    int32_t params_len = 0;
    uint8_t *payload = nullptr;
    int32_t payload_len = 0;
    float frame_rate = 0;
    int32_t sample_rate = 0;
    int32_t channel = 0;
    uint8_t key = 0; // set by the recorder
    // Set by the task list while one frame goes to several recorders: those
    // that start their file on it make its thumbnail picture once.
    RecordThumbnailShare *thumbnail_share = nullptr;
};

struct RecordTask {
    std::string index;
    std::string file_name_prefix;
    std::string name;
    int32_t record_format = 0; // 0 MP4, 1 TS, 2 MOV
    int32_t record_mode = 0;
    int32_t record_loop_mode = 0;
    int32_t limit_type = 0; // 0 size, 1 time, 2 none
    int32_t size_limit = 0;
    int32_t time_limit = 0;
    int32_t enable = 0;
    int32_t storage_id = -1;
    int32_t stream_id = 0;
    int32_t audio_stream_id = 0;
    int32_t status = 0;
    int32_t run_flag = 0;       // not stored
    std::string record_folder;  // not stored
    std::string curr_file_name; // written only
};

struct RecordTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct RecordFile {
    std::string task_id;
    std::string start_time;
    std::string end_time;
    std::string filename;
    std::string file_url;
    int32_t file_size = -1; // MiB
    int32_t duration = -1;  // seconds
    int32_t case_num = -1;
    RecordTime start_time_obj;
    RecordTime end_time_obj;
};

Json record_task_to_json(const RecordTask *task);
RecordTask record_task_from_json(const Json &value);
Json record_file_to_json(const RecordFile *file);
RecordFile record_file_from_json(const Json &value); // throws on a bad time object
// The start and end of a record file ("%Y-%m-%d %H:%M:%S" and the time
// objects), in local time, from seconds since the epoch.
void record_file_set_times(RecordFile &file, int64_t start, int64_t end);
int32_t record_size_limit_kb(int32_t size_limit);
int32_t record_time_limit_seconds(int32_t time_limit);

// The values of one record start.
struct RecordParams {
    // Encoder values: the first 21 are what the recorder keeps.
    int32_t codec = 0; // 0 H.264, 1 H.265, 2 MJPEG
    int32_t profile = 0;
    int32_t ratecontrol = 0;
    int32_t bitrate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t framerate = 0;
    int32_t gop = 0;
    int32_t MaxQP = 0;
    int32_t MinQP = 0;
    int32_t keyinterval = 0;
    int32_t keyMinQP = 0;
    int32_t QPlevel = 0;
    float f_framerate = 0;
    int32_t audio_switch = 0;
    int32_t audio_codec = 0; // 0 AAC, 1 MP3, 2 G.711 A-law
    int32_t audio_bitrate = 0;
    int32_t sample_rate = 0;
    int32_t bit_width = 0;
    int32_t channel = 0;
    int32_t volume = 0;

    std::string file_name;
    std::string file_url;
    std::string record_folder;
    std::string extension;
    std::string prefix;
    std::string task_index;
    RecordTask task;
    int32_t sizeMB = 0;     // KiB, despite the name (the size choice's value)
    int32_t time_limit = 0; // seconds
    int32_t medical = 0;
    uint8_t valid = 1;
    std::string gps_file_url;
    std::string imu_file_url;
};

// One row of RecordTaskList::check_tasks.
struct RecordTaskMark {
    std::string index;
    bool is_close = false;
    bool is_restart = false;
};

// One value of RecordTaskList::status_list.
struct RecordTaskStatus {
    std::string index;
    int32_t state = 0;
    int32_t duration = 0;
    int32_t file_size_kb = 0;
    std::string record_file;
};
