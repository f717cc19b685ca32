// The NAS share: the CIFS mount of one share description at "/tmp/nas1",
// its state, and the "nas" group of /storage.
//
// The share's "mount_options" may carry the user's password. The document
// keeps it (the mount needs it), but no reply and no log line shows it: a
// non-empty value shows as NAS_OPTIONS_MASK, and a change that sends the
// mask back keeps the stored options. The mount seam hides the password in
// commands.log the same way.
#include "storage_nas.h"

#include "storage.h"
#include "storage_peers.h"

#include "api_entry.h"
#include "api_options.h"
#include "cmdrun.h"
#include "framework.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> g_nas_state{NAS_IDLE};

const char *kNasMountPoint = "/tmp/nas1";

const char *masked(const std::string &options) { return options.empty() ? "" : NAS_OPTIONS_MASK; }

void copy_text(char *dst, size_t size, const std::string &src) {
    std::memset(dst, 0, size);
    std::strncpy(dst, src.c_str(), size - 1);
}

// The mount and unmount hand the change to one monitor pass, after the
// settle time the device's share needs.
void rescan() {
    storage_seams().sleep_ms(1000);
    DiskMoniter();
}

void set_error(Json &reply, const char *rsp, const char *status) { reply_set(reply, rsp, status); }

// The list of share descriptions; a document without one is given an
// empty one only when a share is added.
Json *nas_list(Framework &fw, bool create) {
    Json &doc = fw.doc(DOC_STORAGE);
    auto it = doc.find("storage_nas_list");
    if (it != doc.end() && it->is_array())
        return &*it;
    if (!create)
        return nullptr;
    Json &list = doc["storage_nas_list"];
    list = Json::array();
    return &list;
}

// The first entry with that "index"; end() when none. A stored "index" that
// is not a number ends the request in the entry's exception reply.
Json::iterator find_entry(Json &list, int index) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->at("index").get<int>() == index)
            return it;
    return list.end();
}

// True when the first record task on the NAS records or is paused.
bool nas_recorded() {
    Json tasks = storage_seams().Record_get_status_json(1);
    if (!tasks.is_array())
        return false;
    for (const auto &t : tasks) {
        auto sid = t.find("storage_id");
        if (sid == t.end() || !sid->is_number_integer() || sid->get<int>() != 3)
            continue;
        auto st = t.find("status");
        int status = st != t.end() && st->is_number_integer() ? st->get<int>() : 0;
        return status == 1 || status == 2;
    }
    return false;
}

int lazy_unmount_nas() {
    int r = mount_seam_umount2(kNasMountPoint, MNT_DETACH) == 0 ? 0 : -1;
    if (r != 0)
        LOGE("umount %s failed! \n", kNasMountPoint);
    return r;
}

} // namespace

int storage_nas_state() { return g_nas_state.load(); }

void storage_nas_state_set(int state) { g_nas_state.store(state); }

int Storage_nas_mount(const NasMountRequest *req) {
    if (!req)
        return -1;
    int idle = NAS_IDLE;
    if (!g_nas_state.compare_exchange_strong(idle, NAS_MOUNTING))
        return -1;

    std::string mount_point(req->mount_point, strnlen(req->mount_point, sizeof req->mount_point));
    struct stat st;
    if (stat(fs_path(mount_point).c_str(), &st) != 0 && mkdir(fs_path(mount_point).c_str(), 0777) != 0) {
        LOGE("mkdir %s failed! \n", mount_point.c_str());
        g_nas_state = NAS_FAILED;
        return -1;
    }
    if (req->type != 0) {
        g_nas_state = NAS_FAILED;
        return -1;
    }

    std::string ip(req->remote_ip, strnlen(req->remote_ip, sizeof req->remote_ip));
    std::string share(req->share_dir, strnlen(req->share_dir, sizeof req->share_dir));
    std::string options(req->mount_options, strnlen(req->mount_options, sizeof req->mount_options));
    std::string source = "//" + ip + "/" + share;
    if (source.size() > 63)
        source.resize(63);
    {
        std::lock_guard<std::mutex> lk(storage_mutex());
        if (mount_seam_mount(source, mount_point, "cifs", 0, options) != 0) {
            LOGE("%s mount %s type %s options %s failed! \n", source.c_str(), mount_point.c_str(), "cifs",
                 masked(options));
            g_nas_state = NAS_FAILED;
            return -1;
        }
        g_nas_state = NAS_MOUNTED;
        LOGD("NAS mount success.\n");
        cmd_run({"partprobe"});
    }
    rescan();
    return 0;
}

int Storage_nas_umount() {
    int state = g_nas_state.load();
    if (state == NAS_FAILED)
        g_nas_state = NAS_IDLE;
    else if (state != NAS_MOUNTED)
        return 0;
    return storage_nas_force_umount();
}

int storage_nas_force_umount() {
    int r;
    {
        std::lock_guard<std::mutex> lk(storage_mutex());
        g_nas_state = NAS_UNMOUNTING;
        sync();
        r = lazy_unmount_nas();
        g_nas_state = NAS_IDLE;
        cmd_run({"partprobe"});
    }
    rescan();
    return r;
}

namespace {

int get_nas_info_list(Framework &fw, Json &, Json &reply) {
    Json list = fw.doc(DOC_STORAGE).value("storage_nas_list", Json::array());
    if (!list.is_array())
        list = Json::array();
    int state = g_nas_state.load();
    for (auto &e : list) {
        e["status"] = e.at("switch").get<int>() == 1 ? state : 0;
        auto opts = e.find("mount_options");
        if (opts != e.end() && opts->is_string())
            *opts = masked(opts->get<std::string>());
    }
    reply["data"] = list;
    return 0;
}

template <class Ctx> int unknown_nas_option(Ctx &, Json &, Json &reply) {
    set_error(reply, "error", ST_PARAM);
    return -1;
}

const ApiOptionTable kNasGetOptions = {
    {
        {"get_nas_info_list", get_nas_info_list},
    },
    unknown_nas_option<Framework>,
};

// A change of the share list: the options say whether they changed it,
// for storage_nas_setinfo's caller to save.
struct NasChange {
    Framework *fw;
    bool changed;
};

// The share "index" of the request names, with its "switch" state; false,
// answered, when there is none.
struct ChosenShare {
    Json *list = nullptr;
    Json::iterator it;
    bool switched_on = false;
};

bool chosen_share(Framework &fw, const Json &data, Json &reply, ChosenShare &share) {
    const int index = api_member_needed(data, "index");
    Json *stored = nas_list(fw, false);
    if (stored) {
        auto it = find_entry(*stored, index);
        if (it != stored->end()) {
            share.list = stored;
            share.it = it;
            share.switched_on = it->at("switch").get<int>() == 1;
            return true;
        }
    }
    set_error(reply, "Storage ID is invalid !!!", "100002");
    return false;
}

int nas_info_add(NasChange &change, Json &req, Json &reply) {
    Framework &fw = *change.fw;
    const Json &data = req.at("data");
    Json &list = *nas_list(fw, true);
    if (list.size() > 10) {
        set_error(reply, "Storage info list can't add more!!", "100010");
        return -1;
    }
    bool used[10] = {};
    for (const auto &e : list) {
        auto ix = e.find("index");
        if (ix != e.end() && ix->is_number_integer()) {
            int v = ix->get<int>();
            if (v >= 0 && v <= 9)
                used[v] = true;
        }
    }
    int free_index = -1;
    for (int i = 0; i < 10 && free_index < 0; ++i)
        if (!used[i])
            free_index = i;
    if (free_index < 0) {
        set_error(reply, "Storage info list can't add more!!", "100010");
        return -1;
    }
    Json entry = Json::object();
    entry["index"] = free_index;
    entry["switch"] = 0;
    entry["name"] = data.at("name").get<std::string>();
    entry["remote_ip"] = data.at("remote_ip").get<std::string>();
    entry["share_dir"] = data.at("share_dir").get<std::string>();
    entry["mount_point"] = kNasMountPoint;
    // The client's share type, kept for it: any integer.
    entry["nas_type"] = api_member_needed(data, "nas_type");
    entry["mount_options"] = data.contains("mount_options") ? data["mount_options"].get<std::string>() : "";
    list.push_back(entry);
    change.changed = true;
    return 0;
}

int nas_mount(NasChange &change, Json &req, Json &reply) {
    Framework &fw = *change.fw;
    ChosenShare share;
    if (!chosen_share(fw, req.at("data"), reply, share))
        return -1;
    auto it = share.it;
    if (g_nas_state.load() != NAS_IDLE) {
        set_error(reply, "NAS server is already opened,need to close first!!!", "100011");
        return -1;
    }
    NasMountRequest mreq{};
    copy_text(mreq.remote_ip, sizeof mreq.remote_ip, it->value("remote_ip", ""));
    copy_text(mreq.share_dir, sizeof mreq.share_dir, it->value("share_dir", ""));
    copy_text(mreq.mount_point, sizeof mreq.mount_point, it->value("mount_point", ""));
    copy_text(mreq.mount_options, sizeof mreq.mount_options, it->value("mount_options", ""));
    mreq.type = 0;
    int r = Storage_nas_mount(&mreq);
    // The share stays meant to be open: the list shows the failure as
    // status 3 until it is closed, and the answer says it failed.
    (*it)["switch"] = 1;
    change.changed = true;
    if (r != 0) {
        set_error(reply, "error", "00005");
        return -1;
    }
    return 0;
}

int nas_umount(NasChange &change, Json &req, Json &reply) {
    Framework &fw = *change.fw;
    ChosenShare share;
    if (!chosen_share(fw, req.at("data"), reply, share))
        return -1;
    if (!share.switched_on) {
        set_error(reply, "NAS server is not opened!!!", "100013");
        return -1;
    }
    int state = g_nas_state.load();
    if (state == NAS_MOUNTING || state == NAS_UNMOUNTING) {
        set_error(reply, "NAS server is busy,please wait !!!", "100009");
        return -1;
    }
    if (nas_recorded()) {
        set_error(reply, "Storage is busy!!!", "100015");
        return -1;
    }
    Storage_nas_umount();
    if (g_nas_state.load() == NAS_IDLE) {
        (*share.it)["switch"] = 0;
        change.changed = true;
    }
    return 0;
}

int nas_info_del(NasChange &change, Json &req, Json &reply) {
    Framework &fw = *change.fw;
    ChosenShare share;
    if (!chosen_share(fw, req.at("data"), reply, share))
        return -1;
    if (share.switched_on) {
        set_error(reply, "The open state cannot be modified!!!", "100012");
        return -1;
    }
    share.list->erase(share.it);
    change.changed = true;
    return 0;
}

int nas_info_modify(NasChange &change, Json &req, Json &reply) {
    Framework &fw = *change.fw;
    const Json &data = req.at("data");
    ChosenShare share;
    if (!chosen_share(fw, data, reply, share))
        return -1;
    if (share.switched_on) {
        set_error(reply, "The open state cannot be modified!!!", "100012");
        return -1;
    }
    // Read before anything is stored: a refused type changes nothing.
    const bool has_type = data.contains("nas_type");
    const int type = has_type ? api_member_needed(data, "nas_type") : 0;
    auto it = share.it;
    for (const char *key : {"name", "remote_ip", "share_dir"})
        if (data.contains(key))
            (*it)[key] = data[key].get<std::string>();
    if (has_type)
        (*it)["nas_type"] = type;
    if (data.contains("mount_options")) {
        std::string options = data["mount_options"].get<std::string>();
        if (options != NAS_OPTIONS_MASK)
            (*it)["mount_options"] = options;
    }
    change.changed = true;
    return 0;
}

const ApiOptionTableOf<NasChange> kNasSetOptions = {
    {
        {"nas_info_add", nas_info_add},
        {"nas_mount", nas_mount},
        {"nas_umount", nas_umount},
        {"nas_info_modify", nas_info_modify},
        {"nas_info_del", nas_info_del},
    },
    unknown_nas_option<NasChange>,
};

} // namespace

int storage_nas_getinfo(Framework &fw, Json &req, Json &reply) {
    return kNasGetOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
}

int storage_nas_setinfo(Framework &fw, Json &req, Json &reply, bool *changed) {
    const std::string opt = req.at("opt").get<std::string>();
    // A change without "data" is a malformed request whatever its option.
    req.at("data");
    NasChange change{&fw, false};
    int r = kNasSetOptions.run(opt, change, req, reply);
    if (changed)
        *changed = change.changed;
    return r;
}
