// The log lines keep the name of the source the API entries were written in.
#define LOG_SOURCE_NAME "api_entries.cpp"

// The /osd route entries: a decoder has no overlays.
#include "panel.h"

#include "api_entry.h"
#include "log.h"
#include "product_config.h"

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
    return api_run_entry(body, reply, example, &fw.osd_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        int r;
        if (group == "osd_layout")
            r = osd_layout_setinfo(fw, req, reply);
        else if (group == "resource")
            r = osd_resource_setinfo(fw, req, reply);
        else if (group == "ui")
            r = osd_ui_setinfo(fw, req, reply);
        else
            return GROUP_UNKNOWN;
        if (r == 0)
            r = api_save_after(fw, DOC_OSD, reply, r);
        return r;
    });
}

int osd_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "osd_layout";
    int pid = fw.get_product_id();
    if ((is_box_product(pid) || pid == 13) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.getup error!\n");
        reply_set(reply, "product is not ENDECODER!", ST_NOT_SUPPORTED);
        return -1;
    }
    return api_run_entry(body, reply, example, &fw.osd_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        int r;
        if (group == "osd_layout")
            r = osd_layout_getinfo(fw, req, reply);
        else if (group == "ui")
            r = osd_ui_getinfo(fw, req, reply);
        else
            return GROUP_UNKNOWN;
        return r;
    });
}

