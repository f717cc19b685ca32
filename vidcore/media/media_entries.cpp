// The /camera entries and /audio getinfo. The /video entries and /audio
// setinfo stay with the API's wiring: the first hand the "ndi" group to the
// NDI output, the second asks the recorder whether it runs, and both sit
// above the media pipeline.
#include "media.h"

#include "api_entry.h"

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
