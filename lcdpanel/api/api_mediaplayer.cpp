// The "/mediaplayer" and scheduled-task requests: see api_mediaplayer.h.
#include "api_mediaplayer.h"

#include "api_fields.h"

namespace {
namespace mplay {

const ApiRow kGetListInfo{"api_get_list_info", "/mediaplayer", "getinfo", "uvc", "get_list_info"};
const ApiRow kGetFileDuration{"api_media_get_file_duration", "/mediaplayer", "getinfo", "mediaplayer",
                              "media_get_file_duration"};
const ApiRow kGetStatus{"api_media_get_status", "/mediaplayer", "getinfo", "mediaplayer", "media_get_status"};
const ApiRow kSeek{"api_media_seek", "/mediaplayer", "setinfo", "mediaplayer", "media_seek"};
const ApiRow kOpen{"api_media_open", "/mediaplayer", "setinfo", "mediaplayer", "media_open"};
const ApiRow kClose{"api_media_close", "/mediaplayer", "setinfo", "mediaplayer", "media_close"};
const ApiRow kResume{"api_media_resume_pause", "/mediaplayer", "setinfo", "mediaplayer", "media_resume"};
const ApiRow kPause{"api_media_resume_pause (pause)", "/mediaplayer", "setinfo", "mediaplayer", "media_pause"};
const ApiRow kGetScheduledTask{"api_get_ScheduledTask", "/record", "getinfo", "record", "get_ScheduledTask"};
const ApiRow kChangeScheduledTask{"api_change_ScheduledTask", "/record", "setinfo", "record", "change_ScheduledTask"};

// The player's setters look for "rsp" without reading it.
std::string post(const ApiRow &row, const ApiJson &body) { return api_reply_status_any_rsp(api_send(row, body)); }

bool read_camera(const ApiJson &e, UvcDeviceInfo &r) {
    ApiFields f(e, ApiFields::kStrict);
    f.qstr("name", r.name).i32("id", r.id).i32("switch", r.switch_state);
    if (const ApiJson *res = api_member(e, "resolution"); res && res->is_object() && !f.stopped()) {
        ApiFields size(*res, ApiFields::kStrict);
        if (size.i32("width", r.width).i32("height", r.height).stopped())
            return false;
    }
    f.i32("format_check", r.format_check).i32("play_status", r.play_status);
    return !f.stopped();
}

} // namespace mplay
} // namespace

const ApiRowTable &api_mediaplayer_rows() {
    static const ApiRowTable table{&mplay::kGetListInfo,
                                   &mplay::kGetFileDuration,
                                   &mplay::kGetStatus,
                                   &mplay::kSeek,
                                   &mplay::kOpen,
                                   &mplay::kClose,
                                   &mplay::kResume,
                                   &mplay::kPause,
                                   &mplay::kGetScheduledTask,
                                   &mplay::kChangeScheduledTask};
    return table;
}

std::string api_get_list_info(std::vector<UvcDeviceInfo> &list) {
    const ApiReply reply = api_send(mplay::kGetListInfo);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    const ApiJson *cameras = data ? api_member(*data, "uvc_list") : nullptr;
    if (status != "00000" || !cameras || !cameras->is_array())
        return status;
    list.clear();
    for (const ApiJson &e : *cameras) {
        UvcDeviceInfo r;
        int dev_check = 0;
        if (!e.is_object() || !api_member(e, "dev_check"))
            continue;
        if (!api_read_int(e, "dev_check", &dev_check))
            break; // a camera of the wrong type ends the list, as any member does
        if (dev_check == 0)
            continue;
        r.dev_check = dev_check;
        if (!mplay::read_camera(e, r))
            break;
        list.push_back(r);
    }
    return status;
}

int64_t api_media_get_file_duration() {
    const ApiReply reply = api_send(mplay::kGetFileDuration);
    long long v = 0;
    if (!api_reply_ok(reply))
        return 0;
    const ApiJson *data = api_member(reply, "data");
    if (!data || !ApiFields(*data).i64("file_duration", v).found())
        return 0;
    return v;
}

std::string api_media_get_status(MediaStatusInfo &info) {
    const ApiReply reply = api_send(mplay::kGetStatus);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status != "00000" || !data)
        return status;
    long long pts = 0, sys_time = 0, duration = 0;
    int state = 0, media_type = 0;
    std::string url;
    ApiFields f(*data, ApiFields::kStrict);
    // Any member missing or unreadable leaves the whole record as it was.
    const bool whole = f.i64("pts", pts).found() && f.i32("status", state).found() &&
                       f.i64("sys_time", sys_time).found() && f.i64("file_duration", duration).found() &&
                       f.i32("media_type", media_type).found() && f.str("url", url).found();
    if (whole) {
        info.pts = pts < 0 ? 0 : pts;
        info.status = state;
        info.sys_time = sys_time;
        info.file_duration = duration;
        info.media_type = media_type;
        info.url = url;
    }
    return status;
}

std::string api_media_seek(int64_t seconds) {
    ApiJson body = api_body(mplay::kSeek);
    // Microseconds; wrapping (not overflowing) where seconds are absurd.
    body["data"]["timestamp"] = static_cast<int64_t>(static_cast<uint64_t>(seconds) * 1000000u);
    return mplay::post(mplay::kSeek, body);
}

std::string api_media_open(const std::string &path) {
    ApiJson body = api_body(mplay::kOpen);
    body["data"]["path"] = path;
    return mplay::post(mplay::kOpen, body);
}

std::string api_media_close() { return mplay::post(mplay::kClose, api_body(mplay::kClose)); }

std::string api_media_resume_pause(int action) {
    if (action != 0 && action != 1)
        return "00001";
    const ApiRow &row = action == 0 ? mplay::kResume : mplay::kPause;
    return mplay::post(row, api_body(row));
}

ApiJson api_get_ScheduledTask() { return api_data(mplay::kGetScheduledTask); }

std::string api_change_ScheduledTask(const ApiJson &task) { return api_set_data(mplay::kChangeScheduledTask, task); }

int api_placeholder_18(int) { return 0; }
int api_placeholder_19(int id) { return id; }
