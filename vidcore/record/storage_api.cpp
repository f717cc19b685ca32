// The /storage groups. The route entries hold the storage settings lock
// while these run and leave saving storage_setup to them; storage_mutex,
// which the storage operations take, comes after that lock.
#include "record.h"

#include "storage.h"
#include "storage_format.h"
#include "storage_nas.h"
#include "storage_peers.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"

namespace {

// True when a record task of that storage (-1: of any storage) records or
// is paused.
bool storage_recorded(int id) {
    Json tasks = storage_seams().Record_get_status_json(1);
    if (!tasks.is_array())
        return false;
    for (const auto &t : tasks) {
        auto sid = t.find("storage_id");
        if (id >= 0 && (sid == t.end() || !sid->is_number_integer() || sid->get<int>() != id))
            continue;
        auto st = t.find("status");
        int status = st != t.end() && st->is_number_integer() ? st->get<int>() : 0;
        if (status == 1 || status == 2)
            return true;
    }
    return false;
}

// A storage id the request names: any integer, which the storage's own
// check then takes or refuses ("Storage ID is invalid !!!"); a value of
// another type, a fraction or one past an int is the entry's "00003".
int storage_id_of(const Json &obj) { return api_member_needed(obj, "storage_id"); }

int data_storage_id(const Json &req) { return storage_id_of(req.at("data")); }

int choose_storage_path(Framework &fw, Json &req, Json &reply) {
    int id = data_storage_id(req);
    if (storage_id_check(id) != 0) {
        reply_set(reply, "Storage ID is invalid !!!", "100002");
        return -1;
    }
    if (storage_recorded(-1)) {
        reply_set(reply, "Disk is being recorded !!!", "100017");
        return -1;
    }
    fw.doc(DOC_STORAGE)["choose_storage_path"] = id;
    if (save_setup_answered(fw, DOC_STORAGE, reply) != 0)
        return -1;
    storage_set_current_id(id);
    return 0;
}

int test_storage_speed(Framework &, Json &req, Json &reply) {
    if (Storage_test_speed(data_storage_id(req)) != 0) {
        reply_set(reply, "test speed failed !!!", "100016");
        return -1;
    }
    return 0;
}

int umount_storage(Framework &, Json &req, Json &reply) {
    int id = storage_id_of(req);
    if (storage_recorded(id)) {
        reply_set(reply, "Storage is busy!!!", "100015");
        return -1;
    }
    if (Storage_umount(id) != 0) {
        reply_set(reply, "umount failed !!!", "100006");
        return -1;
    }
    return 0;
}

int storage_formatting(Framework &, Json &req, Json &reply) {
    const Json &data = req.at("data");
    int id = storage_id_of(data);
    // The file system's number, which the format takes or refuses.
    int type = api_member_needed(data, "format_type");
    // USB2 can be formatted though nothing else uses it; the NAS cannot.
    if (id < 0 || id > 2) {
        reply_set(reply, "Storage ID is invalid !!!", "100002");
        return -1;
    }
    if (storage_recorded(id)) {
        reply_set(reply, "Storage is busy!!!", "100015");
        return -1;
    }
    if (Storage_format(id, type) != 0) {
        reply_set(reply, "Formatting Failed!!!", "100014");
        return -1;
    }
    return 0;
}

// "record_format" and "snap_format" sent at the top level of the request
// (the serial command set's form); their rows save storage_setup. The
// recordings' containers are 0 MP4, 1 MPEG-TS and 2 MOV, the photos' files
// 0 BMP, 1 JPEG and 2 DICOM.
int set_format(Framework &fw, Json &req, const char *key) {
    int value = api_member_needed(req, key, 0, 2);
    fw.doc(DOC_STORAGE)[key] = value;
    return 0;
}

int record_format(Framework &fw, Json &req, Json &) { return set_format(fw, req, "record_format"); }

int snap_format(Framework &fw, Json &req, Json &) { return set_format(fw, req, "snap_format"); }

int nas_setinfo(Framework &fw, Json &req, Json &reply) {
    bool changed = false;
    int r = storage_nas_setinfo(fw, req, reply, &changed);
    if (!changed)
        return r;
    // A failed open changed the list too ("switch" 1 stays): it is saved
    // and keeps its own answer unless the save fails.
    if (save_setup_answered(fw, DOC_STORAGE, reply) != 0)
        return -1;
    return r;
}

int storage_status(Framework &, Json &, Json &reply) {
    reply["data"] = Storage_get_info_json();
    return 0;
}

int get_present_storage(Framework &, Json &, Json &reply) {
    GlobalParams gp;
    global_params_get(&gp);
    reply["data"] = Json{{"storage_id", gp.current_storage}};
    return 0;
}

int storage_format(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_STORAGE);
    Json data = Json::object();
    for (const char *key : {"record_format", "snap_format"})
        if (doc.contains(key))
            data[key] = doc[key];
    reply["data"] = data;
    return 0;
}

const ApiOptionTable kStorageGetGroups = {
    {
        {"storage_status", storage_status},
        {"get_present_storage", get_present_storage},
        {"storage_format", storage_format},
        {"nas", storage_nas_getinfo},
    },
    api_unknown_group<Framework>,
};

const ApiOptionTable kStorageSetGroups = {
    {
        {"choose_storage_path", choose_storage_path},
        {"test_storage_speed", test_storage_speed},
        {"umount_storage", umount_storage},
        {"storage_formatting", storage_formatting},
        {"record_format", record_format, DOC_STORAGE},
        {"snap_format", snap_format, DOC_STORAGE},
        {"nas", nas_setinfo},
    },
    api_unknown_group<Framework>,
};

} // namespace

int storage_getinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kStorageGetGroups.run(req.at("group").get<std::string>(), fw, req, reply);
}

int storage_setinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kStorageSetGroups.run(req.at("group").get<std::string>(), fw, req, reply);
}
