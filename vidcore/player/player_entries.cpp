// The /streamplay and /mediaplayer route entries.
#include "player.h"

#include "api_entry.h"
#include "product_config.h"

#include <set>

namespace {
const std::set<std::string> kStreamplayGroups = {"streamplay", "streamplay_ndi", "streamplay_srtserver",
                                                 "streamplay_servers"};

bool streamplay_refused(Framework &fw, Json &reply) {
    int pid = fw.get_product_id();
    if (!is_box_product(pid) && pid != 13) {
        reply_set(reply, "product is not support!", ST_NOT_SUPPORTED);
        return true;
    }
    if (fw.get_workmode_id() != 1) {
        reply_set(reply, "workmode is not support!", ST_NOT_SUPPORTED);
        return true;
    }
    return false;
}
} // namespace

int streamplay_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "streamplay";
    if (streamplay_refused(fw, reply))
        return -1;
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        if (!kStreamplayGroups.count(api_group_of(req))) {
            return GROUP_UNKNOWN;
        }
        return streamplay_group_handler(fw, req, reply, false) < 0 ? -1 : 0;
    });
}

int streamplay_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "streamplay";
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    if (streamplay_refused(fw, reply))
        return -1;
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        if (!kStreamplayGroups.count(group)) {
            return GROUP_UNKNOWN;
        }
        if (group == "streamplay") {
            static const std::set<std::string> kOpts = {"streamplay_add", "streamplay_modify", "streamplay_del",
                                                        "streamplay_switch"};
            auto opt = req.find("opt");
            if (opt == req.end() || !opt->is_string() || !kOpts.count(opt->get<std::string>())) {
                reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
                return -1;
            }
        }
        int r = streamplay_group_handler(fw, req, reply, true);
        if (group == "streamplay_ndi" || group == "streamplay_srtserver")
            r = api_save_after(fw, DOC_NDI, reply, r);
        r = api_save_after(fw, DOC_STREAM, reply, r);
        return api_save_after(fw, DOC_MEDIAPLAYER, reply, r);
    });
}

namespace {
const std::set<std::string> kMediaplayerGroups = {"mediaplayer", "uvc", "data_distribution"};

int mediaplayer_entry(Framework &fw, const std::string &body, Json &reply, bool setinfo) {
    const char *example = "mediaplayer";
    if (fw.mpp_restarting.load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        if (setinfo && fw.mpp_running.load() != 1) {
            reply_set(reply, "error", ST_PARAM);
            return -1;
        }
        if (!kMediaplayerGroups.count(api_group_of(req))) {
            return GROUP_UNKNOWN;
        }
        return mediaplayer_group_handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int mediaplayer_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, false);
}
int mediaplayer_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, true);
}

