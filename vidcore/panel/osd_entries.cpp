// The log lines keep the name of the source the API entries were written in.
#define LOG_SOURCE_NAME "api_entries.cpp"

// The /osd route entries: a decoder has no overlays.
#include "panel.h"

#include "api_entry.h"
#include "api_options.h"
#include "log.h"
#include "product_config.h"

namespace {

std::recursive_mutex &osd_guard(Framework &fw) { return fw.osd_lock(); }

// Layouts and resources run under the OSD lock, which the video start and
// release take too; "ui" locks by its own rows, as its posts to the
// user-interface program must not hold it. Each option saves osd_setup
// once it succeeded.
const ApiOptionTable kOsdSetGroups = {
    {
        {"osd_layout", osd_layout_setinfo, DOC_COUNT, true},
        {"resource", osd_resource_setinfo, DOC_COUNT, true},
        {"ui", osd_ui_setinfo},
    },
    api_unknown_group<Framework>,
    osd_guard,
};

const ApiOptionTable kOsdGetGroups = {
    {
        {"osd_layout", osd_layout_getinfo, DOC_COUNT, true},
        {"ui", osd_ui_getinfo},
    },
    api_unknown_group<Framework>,
    osd_guard,
};

} // namespace

int osd_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "osd_layout";
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    int pid = fw.get_product_id();
    if (is_box_product(pid) && !is_endecoder_product(pid) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.setup error!\n");
        reply_set(reply, "product is not ENDECODER!", ST_NOT_SUPPORTED);
        return -1;
    }
    return api_run_entry(body, reply, example, nullptr,
                         [&](Json &req) { return kOsdSetGroups.run(api_group_of(req), fw, req, reply); });
}

int osd_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "osd_layout";
    int pid = fw.get_product_id();
    if ((is_box_product(pid) || pid == 13) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.getup error!\n");
        reply_set(reply, "product is not ENDECODER!", ST_NOT_SUPPORTED);
        return -1;
    }
    return api_run_entry(body, reply, example, nullptr,
                         [&](Json &req) { return kOsdGetGroups.run(api_group_of(req), fw, req, reply); });
}

