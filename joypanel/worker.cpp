// The long-job worker and the shared job record: publishing on the GUI
// thread, running on the worker's thread, every reply tagged and emitted.
#include "json_parse.h"
#include "thread.h"

#include "vidcore_request.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstring>

Time_consum_msg time_consum_msg;
std::mutex time_consum_mutex;

void Time_consum_msg::fetch(Time_consum_msg &out) { out = time_consum_msg; }

void Time_consum_msg::publish(const Time_consum_msg &in, int job_type) {
    Time_consum_msg &s = time_consum_msg;
    switch (job_type) {
    case 1: memcpy(s.group1, in.group1, sizeof s.group1); break;
    case 2: memcpy(s.group2, in.group2, sizeof s.group2); break;
    case 3: memcpy(s.group3, in.group3, sizeof s.group3); break;
    case 4: memcpy(s.group4, in.group4, sizeof s.group4); break;
    case 5:
        s.search_mode = in.search_mode;
        s.search_done = in.search_done;
        s.search_pending = in.search_pending;
        break;
    case 6:
        s.spare6 = in.spare6;
        s.cam_id = in.cam_id;
        s.cam_pending = in.cam_pending;
        break;
    case 7:
        s.spare7 = in.spare7;
        s.group_id = in.group_id;
        s.group_pending = in.group_pending;
        break;
    case 8: s.group8 = in.group8; break;
    case 9: s.ctrl_list_pending = in.ctrl_list_pending; break;
    case 10: s.ndi_pending = in.ndi_pending; break;
    default: return;
    }
    s.type = in.type;
}

int32_t *Time_consum_msg::pending_of(int job_type) {
    switch (job_type) {
    case 5: return &search_pending;
    case 6: return &cam_pending;
    case 7: return &group_pending;
    case 9: return &ctrl_list_pending;
    case 10: return &ndi_pending;
    default: return nullptr;
    }
}

bool Time_consum_publish(int job_type, int value) {
    std::lock_guard<std::mutex> lock(time_consum_mutex);
    Time_consum_msg local;
    Time_consum_msg::fetch(local);
    int32_t *pending = local.pending_of(job_type);
    if (!pending || *pending == 1)
        return false;
    if (job_type == 10 && local.type != 0)
        return false;
    switch (job_type) {
    case 5:
        local.search_mode = value;
        local.search_done = 0;
        break;
    case 6: local.cam_id = value; break;
    case 7: local.group_id = value; break;
    default: break;
    }
    *pending = 1;
    local.type = job_type;
    Time_consum_msg::publish(local, job_type);
    return true;
}

namespace {

// The job types the worker runs, in the order it looks for a pending one
// when `type` names none.
constexpr int kJobTypes[] = {5, 6, 7, 9, 10};

KbJson post(Worker &w, const char *route, const KbJson &body) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    return w.request(path, body);
}

bool has_text(const KbJson &reply, const char *key) {
    return reply.is_object() && reply.contains(key) && reply[key].is_string();
}

bool empty_reply(const KbJson &reply) { return reply.is_null() || ((reply.is_object() || reply.is_array()) && reply.empty()); }

// A failed status's "rsp" to the debug output.
void log_failure(const KbJson &reply) {
    if (empty_reply(reply) || !has_text(reply, "status") || reply["status"] == "00000")
        return;
    if (has_text(reply, "rsp"))
        qDebug() << QString::fromStdString(reply["rsp"].get<std::string>());
}

} // namespace

KbJson Worker::request(char *path, const KbJson &body) {
    return kb::vidcore_request(http_port, path, body, kb::kWorkerReadTimeoutS);
}

QString Worker::json_text(const KbJson &doc) {
    return QString::fromStdString(doc.dump(-1, ' ', false, KbJson::error_handler_t::replace));
}

void Worker::printQJsonObject(const QJsonObject &obj) {
    qDebug().noquote() << QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

void Worker::emit_tagged(KbJson reply, int thread_mode) {
    if (!reply.is_object())
        reply = KbJson::object();
    reply["thread_mode"] = thread_mode;
    emit dataReady(json_text(reply));
}

void Worker::storage_formatting(int file_format, int storage_id) {
    log_failure(post(*this, "/storage?option=setinfo",
                     {{"group", "storage_formatting"}, {"data", {{"storage_id", storage_id}, {"format_type", file_format}}}}));
}

int Worker::start_record(int rec_flag, int video_icon, int index) {
    const char *task = index == 1 ? "usb1_0" : index == 3 ? "nas1_0" : "sdcard_0";
    if (rec_flag != 0 || (video_icon != 0 && video_icon != 1))
        return 0;
    const KbJson reply = post(*this, "/record?option=setinfo",
                              {{"group", "record"},
                               {"opt", "set_task_enable"},
                               {"data", {{"index", task}, {"enable", video_icon == 0 ? 1 : 0}, {"record_work_mode", 1}}}});
    if (empty_reply(reply) || !has_text(reply, "status"))
        return 0;
    static const char *const kCodes[] = {"00000", "00005", "110002", "100001", "100002", "110005", "110008", "110006", "130001"};
    const std::string status = reply["status"].get<std::string>();
    for (int i = 0; i < 9; ++i)
        if (status == kCodes[i])
            return i;
    return 0;
}

void Worker::Media_seek(qint64 currentValue) {
    const int64_t timestamp = static_cast<int64_t>(currentValue) * 1000000;
    post(*this, "/mediaplayer?option=setinfo",
         {{"group", "mediaplayer"}, {"opt", "media_seek"}, {"data", {{"timestamp", timestamp}}}});
}

void Worker::Change_workmode(int mode) {
    log_failure(post(*this, "/system?option=setinfo",
                     {{"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", mode}}}}));
}

int Worker::Get_workmode() {
    const KbJson reply = post(*this, "/system?option=getinfo", {{"group", "workmode"}, {"opt", "get_workmode_id"}});
    if (empty_reply(reply) || !has_text(reply, "status"))
        return 0;
    if (reply["status"] != "00000") {
        log_failure(reply);
        return 0;
    }
    if (reply.contains("workmode_id") && reply["workmode_id"].is_number_integer())
        return reply["workmode_id"].get<int>();
    return 0;
}

void Worker::set_ctrl_device_from_device_list(int cam_id) {
    emit_tagged(post(*this, "/ctrl_list?option=setinfo",
                     {{"group", "ctrl_list"}, {"opt", "set_ctrl_cam"}, {"data", {{"cam_id", cam_id}}}}),
                2);
}

void Worker::Set_ctrl_group(int group_id) {
    emit_tagged(post(*this, "/ctrl_list?option=setinfo",
                     {{"group", "ctrl_list"}, {"opt", "set_ctrl_group"}, {"data", {{"group_id", group_id}}}}),
                3);
}

int Worker::Search_info(int search_mode) {
    KbJson reply = post(*this, "/ctrl_list?option=getinfo",
                        {{"group", "search_list"}, {"opt", "get_search_list"}, {"data", {{"protocol_type", search_mode}}}});
    if (!reply.is_object())
        reply = KbJson::object();
    reply["search_mode"] = search_mode;
    emit_tagged(std::move(reply), 1);
    return 0;
}

void Worker::get_init_info() {
    emit_tagged(post(*this, "/ptzctrl?option=transmit", {{"group", "image"}, {"opt", "get_init_info"}}), 4);
}

void Worker::Get_ctrl_list() {
    emit_tagged(post(*this, "/ctrl_list?option=getinfo", {{"group", "ctrl_list"}, {"opt", "get_ctrl_list"}}), 5);
}

void Worker::NDI_recv_groups(const QString &groups) {
    std::lock_guard<std::mutex> lock(time_consum_mutex);
    ndi_groups = groups.isEmpty() ? QStringLiteral("Pubilc") : groups;
}

void Worker::ndi_set_recv_config() {
    std::string groups;
    {
        std::lock_guard<std::mutex> lock(time_consum_mutex);
        groups = ndi_groups.toStdString();
    }
    emit_tagged(post(*this, "/streamplay?option=setinfo",
                     {{"group", "streamplay_ndi"}, {"opt", "ndi_set_recv_config"}, {"data", {{"groups", groups}}}}),
                6);
}

// Runs every pending job once: the one `type` names first, then any other
// still pending (a job published while another ran keeps its flag and is
// run here, so no flag stays set). A queued call that finds nothing pending
// returns at once; no events are run inside a job, so no job runs twice.
void Worker::time_consum_run() {
    for (;;) {
        Time_consum_msg local;
        {
            std::lock_guard<std::mutex> lock(time_consum_mutex);
            Time_consum_msg::fetch(local);
        }
        int job = 0;
        if (int32_t *p = local.pending_of(local.type); p && *p == 1)
            job = local.type;
        for (int t : kJobTypes)
            if (!job && *local.pending_of(t) == 1)
                job = t;
        if (!job)
            return;
        switch (job) {
        case 5: Search_info(local.search_mode); break;
        case 6: set_ctrl_device_from_device_list(local.cam_id); break;
        case 7: Set_ctrl_group(local.group_id); break;
        case 9: Get_ctrl_list(); break;
        case 10: ndi_set_recv_config(); break;
        default: break;
        }
        std::lock_guard<std::mutex> lock(time_consum_mutex);
        Time_consum_msg now;
        Time_consum_msg::fetch(now);
        *now.pending_of(job) = 0;
        if (job == 5)
            now.search_done = 1;
        // `type` goes back to 0 only when it still names the finished job.
        if (now.type == job)
            now.type = 0;
        Time_consum_msg::publish(now, job);
    }
}

QJsonObject Worker::nlohmannJsonToQJsonObject(const KbJson &json) {
    QJsonObject out;
    if (!json.is_object())
        return out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const KbJson &v = it.value();
        if (v.is_object()) {
            out.insert(key, nlohmannJsonToQJsonObject(v));
        } else if (v.is_array()) {
            QJsonArray arr;
            for (const KbJson &e : v)
                if (e.is_object())
                    arr.append(nlohmannJsonToQJsonObject(e));
            out.insert(key, arr);
        } else if (v.is_string()) {
            out.insert(key, QString::fromStdString(v.get<std::string>()));
        } else if (v.is_boolean()) {
            out.insert(key, v.get<bool>());
        } else if (v.is_number_integer()) {
            out.insert(key, v.is_number_unsigned() ? static_cast<int>(v.get<uint64_t>()) : static_cast<int>(v.get<int64_t>()));
        } else if (v.is_number_float()) {
            out.insert(key, v.get<double>());
        } else if (v.is_null()) {
            out.insert(key, QJsonValue());
        }
    }
    return out;
}

void Worker::modifi_device(QString Msg) {
    KbJson device;
    try {
        device = json_parse<KbJson>(Msg.toStdString());
    } catch (const std::exception &) {
        return;
    }
    if (!device.is_object() || !device.contains("cam_id") || !device.contains("name") || !device.contains("protocol_type"))
        return;
    KbJson data = {{"cam_id", device["cam_id"]}, {"name", device["name"]}, {"protocol_type", device["protocol_type"]}};
    struct Member {
        int code;
        const char *member;
        const char *key;
    };
    static const Member kMembers[] = {{1, "visca_over_ip", "visca"}, {2, "onvif", "onvif"}, {3, "visca", "visca"},
                                      {4, "pelco_d", "pelco_d"},     {5, "pelco_p", "pelco_p"}, {7, "ndi", "ndi"},
                                      {8, "sony_visca", "visca"}};
    const int code = device["protocol_type"].is_number_integer() ? device["protocol_type"].get<int>() : -1;
    for (const Member &m : kMembers)
        if (m.code == code && device.contains(m.member))
            data[m.key] = device[m.member];
    emit_tagged(post(*this, "/ctrl_list?option=setinfo", {{"group", "device_list"}, {"opt", "modify_device"}, {"data", data}}), 7);
}
