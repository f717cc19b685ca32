// The stored forms of the record task and the record file, and the tables
// that turn a task's size and time choices into limits.
#include "record_types.h"
#include "record_naming.h"

#include <ctime>

namespace {

// A missing key or a value that is not a string leaves out untouched, so the caller's default
// survives and a damaged document does not throw here.
void take_text(const Json &v, const char *key, std::string &out) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string())
        out = it->get<std::string>();
}

// Task numbers are integers only: 2.0 or true keep the member as it was.
void take_int(const Json &v, const char *key, int32_t &out) {
    auto it = v.find(key);
    if (it == v.end())
        return;
    // There is no range check: the casts keep the low 32 bits, so 4294967295 is read as -1 and
    // 4294967296 as 0.
    if (it->is_number_unsigned())
        out = static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
    else if (it->is_number_integer())
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(it->get<int64_t>())));
}

// File numbers take any JSON number; a float is cut toward zero.
void take_number(const Json &v, const char *key, int32_t &out) {
    auto it = v.find(key);
    if (it == v.end())
        return;
    // The cut goes through a 64-bit integer: 12.9 becomes 12 and -1.5 becomes -1. Integers wrap to
    // their low 32 bits as in take_int.
    if (it->is_number_float())
        out = static_cast<int32_t>(static_cast<int64_t>(it->get<double>()));
    else if (it->is_number_unsigned())
        out = static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
    else if (it->is_number_integer())
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(it->get<int64_t>())));
}

// The keys must stay the same as those time_from_json reads. A time that was never set is written
// as six zeros, not as null.
Json time_to_json(const RecordTime &t) {
    Json o = Json::object();
    o["year"] = t.year;
    o["month"] = t.month;
    o["day"] = t.day;
    o["hour"] = t.hour;
    o["minute"] = t.minute;
    o["second"] = t.second;
    return o;
}

// An absent or null time leaves t as it was, which for a fresh RecordFile means all zeros.
void time_from_json(const Json &v, const char *key, RecordTime &t) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null())
        return;
    // Anything but an object is the library's type error, for the caller.
    if (!it->is_object())
        (void)it->at("year");
    // Each part is taken on its own, so a missing one keeps its old value. Nothing checks the
    // calendar: a month of 13 is stored as it comes.
    take_number(*it, "year", t.year);
    take_number(*it, "month", t.month);
    take_number(*it, "day", t.day);
    take_number(*it, "hour", t.hour);
    take_number(*it, "minute", t.minute);
    take_number(*it, "second", t.second);
}

} // namespace

// A null task gives an empty object rather than a JSON null, so callers can still look up keys in
// the result.
Json record_task_to_json(const RecordTask *task) {
    Json o = Json::object();
    if (!task)
        return o;
    o["index"] = task->index;
    o["file_name_prefix"] = task->file_name_prefix;
    o["name"] = task->name;
    o["record_format"] = task->record_format;
    o["record_mode"] = task->record_mode;
    o["record_loop_mode"] = task->record_loop_mode;
    o["limit_type"] = task->limit_type;
    o["size_limit"] = task->size_limit;
    o["time_limit"] = task->time_limit;
    o["enable"] = task->enable;
    o["storage_id"] = task->storage_id;
    o["stream_id"] = task->stream_id;
    o["audio_stream_id"] = task->audio_stream_id;
    o["status"] = task->status;
    // record_task_from_json does not take this key back, so a task that is stored and reloaded has
    // an empty curr_file_name.
    o["curr_file_name"] = task->curr_file_name;
    return o;
}

// Reading is tolerant member by member: a value that is not an object gives a default task with
// storage_id -1, and one bad member costs only that member.
RecordTask record_task_from_json(const Json &value) {
    RecordTask t;
    if (!value.is_object())
        return t;
    take_text(value, "index", t.index);
    take_text(value, "file_name_prefix", t.file_name_prefix);
    take_text(value, "name", t.name);
    take_int(value, "record_format", t.record_format);
    take_int(value, "record_mode", t.record_mode);
    take_int(value, "record_loop_mode", t.record_loop_mode);
    take_int(value, "limit_type", t.limit_type);
    take_int(value, "size_limit", t.size_limit);
    take_int(value, "time_limit", t.time_limit);
    take_int(value, "enable", t.enable);
    take_int(value, "storage_id", t.storage_id);
    take_int(value, "stream_id", t.stream_id);
    take_int(value, "audio_stream_id", t.audio_stream_id);
    take_int(value, "status", t.status);
    return t;
}

Json record_file_to_json(const RecordFile *file) {
    Json o = Json::object();
    if (!file)
        return o;
    o["task_id"] = file->task_id;
    o["start_time"] = file->start_time;
    o["end_time"] = file->end_time;
    // A name from the card need not be UTF-8: it is written in the form
    // that maps back to its bytes.
    o["filename"] = card_name_text(file->filename);
    o["file_url"] = card_name_text(file->file_url);
    o["file_size"] = file->file_size;
    o["duration"] = file->duration;
    o["case_num"] = file->case_num;
    o["start_time_obj"] = time_to_json(file->start_time_obj);
    o["end_time_obj"] = time_to_json(file->end_time_obj);
    return o;
}

RecordFile record_file_from_json(const Json &value) {
    RecordFile f;
    if (!value.is_object())
        return f;
    take_text(value, "task_id", f.task_id);
    take_text(value, "start_time", f.start_time);
    take_text(value, "end_time", f.end_time);
    take_text(value, "filename", f.filename);
    take_text(value, "file_url", f.file_url);
    // The stored text form is turned back into the name's bytes, the reverse of the card_name_text
    // calls in record_file_to_json. Both directions have to change together, or reloaded names no
    // longer match the files on the card.
    f.filename = card_name_bytes(f.filename);
    f.file_url = card_name_bytes(f.file_url);
    // Numbers that are absent or of another type stay at -1, which keeps an unknown size or
    // duration apart from a real 0.
    take_number(value, "file_size", f.file_size);
    take_number(value, "duration", f.duration);
    take_number(value, "case_num", f.case_num);
    // These two calls are the ones that throw on a time of the wrong type. The exception leaves
    // this function, so the caller gets no half-filled record.
    time_from_json(value, "start_time_obj", f.start_time_obj);
    time_from_json(value, "end_time_obj", f.end_time_obj);
    return f;
}

namespace {

// std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year
// 2024, month 1.
RecordTime time_obj(const std::tm &t) {
    RecordTime r;
    r.year = t.tm_year + 1900;
    r.month = t.tm_mon + 1;
    r.day = t.tm_mday;
    r.hour = t.tm_hour;
    r.minute = t.tm_min;
    r.second = t.tm_sec;
    return r;
}

std::string time_text(const std::tm &t) {
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

} // namespace

// The text and the object of each time come from the same broken-down value, so they cannot
// disagree. The result depends on the time zone in force at the call, and duration is not updated
// here.
void record_file_set_times(RecordFile &file, int64_t start, int64_t end) {
    const std::time_t s = static_cast<std::time_t>(start), e = static_cast<std::time_t>(end);
    std::tm st{}, et{};
    localtime_r(&s, &st);
    localtime_r(&e, &et);
    file.start_time = time_text(st);
    file.end_time = time_text(et);
    file.start_time_obj = time_obj(st);
    file.end_time_obj = time_obj(et);
}

// The results are KiB: 1572864 is 1.5 GiB, 3145728 is 3 GiB, and the default is about 3.8 GiB,
// below the 4194304 KiB of 4 GiB. The two larger ones overflow int32_t when converted to bytes, so
// widen before multiplying. Choice 0 and unknown choices take the largest limit; no value means
// unlimited.
int32_t record_size_limit_kb(int32_t size_limit) {
    switch (size_limit) {
    case 1:
        return 1572864;
    case 2:
        return 3145728;
    default:
        return 3984588;
    }
}

// The choices give 15, 30 and 45 minutes, with 0 and unknown values falling to 45. limit_type is
// not looked at, so the caller has to decide whether the time limit applies.
int32_t record_time_limit_seconds(int32_t time_limit) {
    switch (time_limit) {
    case 1:
        return 900;
    case 2:
        return 1800;
    default:
        return 2700;
    }
}
