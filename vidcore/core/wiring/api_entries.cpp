// The module entries of the API that call into more than one subsystem, or
// into one above the group's own: they sit with the wiring, which sees them
// all. Every other entry is with its subsystem (its face header).
#include "api_entries.h"

#include "api_entry.h"
#include "framework.h"

#include "../../live/live.h"
#include "../../media/media.h"
#include "../../panel/panel.h"
#include "../../record/record.h"
#include "../../system/system.h"

// ---- /video, /audio --------------------------------------------------------

// The /video entries hand the "ndi" group to the NDI output above the media
// pipeline.
int video_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(), [&](Json &req) {
        int r = api_group_of(req) == "ndi" ? ndi_info_handler(fw, req, reply, false)
                                        : video_getinfo_handler(fw, req, reply);
        return r;
    });
}

int video_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw) && api_int_member(req, "skip_check_mpp", 0) != 1) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        int r = api_group_of(req) == "ndi" ? ndi_info_handler(fw, req, reply, true)
                                        : video_setinfo_handler(fw, req, reply);
        if (r != GROUP_UNKNOWN)
            r = api_save_after(fw, DOC_VIDEO, reply, r);
        return r;
    });
}

// Stays with the wiring: the audio switch is refused while the recorder,
// above the media pipeline, runs.
int audio_module_setup(Framework &fw, const std::string &body, Json &reply) {
    bool save_stream = false;
    int result = api_run_entry(body, reply, "audio", &fw.audio_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw)) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        if (api_group_of(req) == "audio_switch") {
            auto sw = req.find("switch");
            if (sw == req.end() || !sw->is_number_integer()) {
                api_set_need_params(reply, "audio");
                return -1;
            }
            int v = sw->get<int>();
            if (v >= 2 || v < 0) {
                reply_set(reply, "invalid audio switch, must be 0 or 1 .\n", ST_PARAM);
                return -1;
            }
            if (record_is_running()) {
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
            save_stream = true;
            return 0;
        }
        int r = audio_setinfo_handler(fw, req, reply);
        if (r == 0)
            r = api_save_after(fw, DOC_AUDIO, reply, r);
        return r;
    });
    // The stream document comes before the audio one in the lock order, so
    // it is saved once the audio guard is let go.
    if (save_stream && save_setup_answered(fw, DOC_STREAM, reply) != 0)
        result = -1;
    return result;
}

// ---- /system ---------------------------------------------------------------

// Stays with the wiring: besides the system's groups it sets the brightness
// of the status panel's screen, and the panel sits above the system.
int system_setup(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "system", &fw.system_lock(), [&](Json &req) {
        return system_run_group(req, reply, true, [&] {
            int pid = fw.get_product_id();
            if ((pid == 24 || pid == 25) && req.contains("data") && req["data"].is_object() &&
                req["data"].contains("lcd_bright") && req["data"]["lcd_bright"].is_number_integer())
                oed130_set_brightness(req["data"]["lcd_bright"].get<int>());
            int r = system_api_dispatch(fw, req, reply, true);
            return api_save_after(fw, DOC_SYSTEM, reply, r);
        });
    });
}
