// The /video, /camera and /audio entries. The /video entries hand the "ndi"
// group to the NDI output and /audio setinfo asks the recorder whether it
// runs: both sit above the media pipeline and are reached through its peers.
#include "media.h"
#include "peers.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "json_parse.h"

namespace {

int ndi_getinfo(Framework &fw, Json &req, Json &reply) { return media_hooks().ndi_info_handler(fw, req, reply, false); }
int ndi_setinfo(Framework &fw, Json &req, Json &reply) { return media_hooks().ndi_info_handler(fw, req, reply, true); }

// The other groups are the media pipeline's own.
const ApiOptionTable kEntryVideoGetGroups = {
    {
        {"ndi", ndi_getinfo},
    },
    video_getinfo_handler,
};

const ApiOptionTable kEntryVideoSetGroups = {
    {
        {"ndi", ndi_setinfo},
    },
    video_setinfo_handler,
};

// audio_switch answers this when the switch was taken and stored: the
// stream document is then to be saved too.
constexpr int kSaveStream = 1;

int audio_switch(Framework &fw, Json &req, Json &reply) {
    auto sw = req.find("switch");
    if (sw == req.end() || !sw->is_number_integer()) {
        api_set_need_params(reply, "audio");
        return -1;
    }
    // An integer past an int is no switch either, not one cut to 0 or 1.
    const std::optional<int> given = api_int_within(*sw, 0, 1);
    if (!given) {
        reply_set(reply, "invalid audio switch, must be 0 or 1 .\n", ST_PARAM);
        return -1;
    }
    const int v = *given;
    if (media_hooks().record_is_running()) {
        reply_set(reply, "invalid audio switch, must be 0 or 1 .\n", "90002");
        return -1;
    }
    int was = fw.audio_switch.load();
    audio_setup_modify(fw, v);
    fw.doc(DOC_AUDIO)["switch"] = v;
    fw.audio_switch = v;
    if (save_setup_answered(fw, DOC_AUDIO, reply) != 0) {
        // Not stored, so not applied either: the input keeps the
        // state the file and the next start give it.
        audio_setup_modify(fw, was);
        return -1;
    }
    return kSaveStream;
}

int audio_settings(Framework &fw, Json &req, Json &reply) {
    int r = audio_setinfo_handler(fw, req, reply);
    if (r == 0)
        r = api_save_after(fw, DOC_AUDIO, reply, r);
    return r;
}

const ApiOptionTable kEntryAudioSetGroups = {
    {
        {"audio_switch", audio_switch},
    },
    audio_settings,
};

} // namespace

int video_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(),
                         [&](Json &req) { return kEntryVideoGetGroups.run(api_group_of(req), fw, req, reply); });
}

// The whole video settings, the group's largest answer: from the text the
// Framework keeps of the document, so a request neither copies the
// document under its guard nor serialises it. The request takes
// this way exactly when video_module_getinfo would answer it with the
// document ("group" the text "all").
bool video_module_getinfo_text(Framework &fw, const std::string &body, std::string &text) {
    Json req = json_parse_or_discarded<Json>(body);
    if (!req.is_object())
        return false;
    auto group = req.find("group");
    if (group == req.end() || !group->is_string() || *group != "all")
        return false;
    text = api_ok_reply_text("all", *fw.text_of(DOC_VIDEO));
    return true;
}

int video_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw) && api_int_member(req, "skip_check_mpp", 0) != 1) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        int r = kEntryVideoSetGroups.run(api_group_of(req), fw, req, reply);
        if (r != GROUP_UNKNOWN)
            r = api_save_after(fw, DOC_VIDEO, reply, r);
        return r;
    });
}

int camera_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "all", &fw.camera_lock(), camera_getinfo_handler, DOC_CAMERA, false);
}

int camera_module_setup(Framework &fw, const std::string &body, Json &reply) {
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    return api_simple_entry(fw, body, reply, "all", &fw.camera_lock(), camera_setinfo_handler, DOC_CAMERA, true);
}

int audio_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "audio", &fw.audio_lock(), audio_getinfo_handler, DOC_AUDIO, false);
}

// The audio switch is refused while the recorder runs.
int audio_module_setup(Framework &fw, const std::string &body, Json &reply) {
    bool save_stream = false;
    int result = api_run_entry(body, reply, "audio", &fw.audio_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw)) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        int r = kEntryAudioSetGroups.run(api_group_of(req), fw, req, reply);
        if (r == kSaveStream) {
            save_stream = true;
            return 0;
        }
        return r;
    });
    // The stream document comes before the audio one in the lock order, so
    // it is saved once the audio guard is let go.
    if (save_stream && save_setup_answered(fw, DOC_STREAM, reply) != 0)
        result = -1;
    return result;
}
