// The /streamplay and /mediaplayer route entries.
#include "player.h"

#include "api_entry.h"
#include "api_options.h"
#include "product_config.h"

#include <set>

namespace {

int streamplay_info(Framework &fw, Json &req, Json &reply) {
    return streamplay_group_handler(fw, req, reply, false) < 0 ? -1 : 0;
}

const ApiOptionTable kStreamplayGetGroups = {
    {
        {"streamplay", streamplay_info},
        {"streamplay_ndi", streamplay_info},
        {"streamplay_srtserver", streamplay_info},
        {"streamplay_servers", streamplay_info},
    },
    api_unknown_group<Framework>,
};

// A change writes stream_setup and mediaplayer_setup whatever it answered;
// a failed save turns only a success into "save failed".
int streamplay_saved(Framework &fw, Json &reply, int r) {
    r = api_save_after(fw, DOC_STREAM, reply, r);
    return api_save_after(fw, DOC_MEDIAPLAYER, reply, r);
}

int set_streamplay(Framework &fw, Json &req, Json &reply) {
    static const std::set<std::string> kOpts = {"streamplay_add", "streamplay_modify", "streamplay_del",
                                                "streamplay_switch"};
    auto opt = req.find("opt");
    if (opt == req.end() || !opt->is_string() || !kOpts.count(opt->get<std::string>())) {
        reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
        return -1;
    }
    return streamplay_saved(fw, reply, streamplay_group_handler(fw, req, reply, true));
}

// The NDI receiver and the SRT server write ndi_setup too. A discovery pass
// ("ndi_find", which the front panel asks for every 2 s) saves only a
// document it changed, so the flash is not rewritten for nothing.
int set_streamplay_ndi(Framework &fw, Json &req, Json &reply) {
    auto opt = req.find("opt");
    if (opt != req.end() && opt->is_string() && *opt == "ndi_find") {
        static constexpr DocId kDocs[] = {DOC_NDI, DOC_STREAM, DOC_MEDIAPLAYER};
        Json before[3];
        for (size_t i = 0; i < 3; ++i)
            before[i] = fw.copy_of(kDocs[i]);
        int r = streamplay_group_handler(fw, req, reply, true);
        for (size_t i = 0; i < 3; ++i)
            if (fw.copy_of(kDocs[i]) != before[i])
                r = api_save_after(fw, kDocs[i], reply, r);
        return r;
    }
    int r = streamplay_group_handler(fw, req, reply, true);
    return streamplay_saved(fw, reply, api_save_after(fw, DOC_NDI, reply, r));
}

int set_streamplay_servers(Framework &fw, Json &req, Json &reply) {
    return streamplay_saved(fw, reply, streamplay_group_handler(fw, req, reply, true));
}

const ApiOptionTable kStreamplaySetGroups = {
    {
        {"streamplay", set_streamplay},
        {"streamplay_ndi", set_streamplay_ndi},
        {"streamplay_srtserver", set_streamplay_ndi},
        {"streamplay_servers", set_streamplay_servers},
    },
    api_unknown_group<Framework>,
};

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
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(),
                         [&](Json &req) { return kStreamplayGetGroups.run(api_group_of(req), fw, req, reply); });
}

int streamplay_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "streamplay";
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    if (streamplay_refused(fw, reply))
        return -1;
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(),
                         [&](Json &req) { return kStreamplaySetGroups.run(api_group_of(req), fw, req, reply); });
}

namespace {
int mediaplayer_info(Framework &fw, Json &req, Json &reply) {
    return mediaplayer_group_handler(fw, req, reply, false) < 0 ? -1 : 0;
}

int mediaplayer_change(Framework &fw, Json &req, Json &reply) {
    return mediaplayer_group_handler(fw, req, reply, true) < 0 ? -1 : 0;
}

const ApiOptionTable kMediaplayerGetGroups = {
    {
        {"mediaplayer", mediaplayer_info},
        {"uvc", mediaplayer_info},
        {"data_distribution", mediaplayer_info},
    },
    api_unknown_group<Framework>,
};

const ApiOptionTable kMediaplayerSetGroups = {
    {
        {"mediaplayer", mediaplayer_change},
        {"uvc", mediaplayer_change},
        {"data_distribution", mediaplayer_change},
    },
    api_unknown_group<Framework>,
};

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
        return (setinfo ? kMediaplayerSetGroups : kMediaplayerGetGroups).run(api_group_of(req), fw, req, reply);
    });
}
} // namespace

int mediaplayer_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, false);
}
int mediaplayer_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, true);
}

