// The /snapshot, /patient and /print route entries and the photo request
// of the panels and the keys (takephoto).
#include "photo.h"

#include "api_entry.h"
#include "json_parse.h"

#include "../panel/panel.h"

namespace {
int one_group_entry(Framework &fw, const std::string &body, Json &reply, const char *example, const char *group,
                    std::recursive_mutex &lock, int (*handler)(Framework &, Json &, Json &, bool), bool setinfo) {
    return api_run_entry(body, reply, example, &lock, [&](Json &req) {
        if (api_group_of(req) != group) {
            return GROUP_UNKNOWN;
        }
        return handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int snapshot_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "photo", fw.snapshot_lock, takephoto_handler, false);
}
int snapshot_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "takephoto", "photo", fw.snapshot_lock, takephoto_handler, true);
}
int patient_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "patient", fw.snapshot_lock, patient_handler, false);
}
int patient_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "patient", "patient", fw.snapshot_lock, patient_handler, true);
}
int print_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "print", fw.snapshot_lock, print_handler, false);
}
int print_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "print", "print", fw.snapshot_lock, print_handler, true);
}

int takephoto(Framework &fw, const std::string &body, Json &reply) {
    // The status LCD shows every request, also one answered "not ready".
    lcd_notify_snapshot();
    if (!fw.snap_thread_run[0].load() || !fw.snap_thread_run[1].load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    Json req = json_parse_or_discarded<Json>(body);
    if (req.is_discarded() || !req.is_object())
        req = Json::object();
    // The panels and the key path send {"num": N}; older clients put it
    // into "data".
    int frames = 1;
    if (req.contains("data") && req["data"].is_object())
        frames = api_int_member(req["data"], "num", api_int_member(req["data"], "count", 1));
    frames = api_int_member(req, "num", frames);
    if (frames >= 5 || frames < 1) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    // 0 BMP (the factory setting), 1 JPEG, 2 DICOM.
    Json storage = fw.get_storage_setup();
    int format = 0;
    if (storage.contains("snap_format")) {
        const Json &f = storage["snap_format"];
        if (f.is_number_integer())
            format = f.get<int>();
        else if (f.is_object())
            format = api_int_member(f, "selected_id", 0);
    }
    std::string written;
    int r = snapshot_request(fw, frames, format, &written);
    if (r == -2) {
        reply_set(reply, "wait until the last snapshot is completed", "100005");
        return -1;
    }
    if (r < 0) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    // Answered once the photos are written: "succeed" only when every one
    // is on the card whole.
    if (written != ST_OK) {
        reply_set(reply, "error", written.c_str());
        return -1;
    }
    reply_set(reply, RSP_OK, ST_OK);
    return r;
}

