// The USB port as a webcam: whether it starts in the device role, and the
// /system "usb_otg" group that switches it. The stored choice is
// system_setup "usb_otg_idctrl"."idctrl" (1: webcam).
#include "system.h"

#include "api_types.h"
#include "framework.h"
#include "log.h"
#include "message.h"
#include "product_config.h"

#include "../board/board.h"
#include "../live/live.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void refuse(Json &reply) { reply_set(reply, "error", ST_PARAM); }

} // namespace

int system_usb_role_init(Framework &fw) {
    if (!product_config().usb_device_role)
        return 0;
    usb_otg_uvcout_prepare();
    int idctrl;
    {
        Lock lk(fw.system_lock());
        Json &sys = fw.doc(DOC_SYSTEM);
        Json &otg = sys["usb_otg_idctrl"];
        if (!otg.is_object() || !otg.contains("idctrl")) {
            otg["idctrl"] = 0;
            if (fw.save_setup(DOC_SYSTEM) != 0)
                LOGE("save system_setup failed\n");
        }
        idctrl = fw.doc(DOC_SYSTEM)["usb_otg_idctrl"]["idctrl"].get<int>();
    }
    if (idctrl == 1) {
        // The gadget's reader must be in place before a computer can see
        // the webcam.
        uvcout_init(framework_message);
        usb_otg_set_role(1);
    }
    return 0;
}

int system_usb_otg_handler(Framework &fw, Json &req, Json &reply, bool setinfo) {
    const std::string opt = req.value("opt", "");
    Json &sys = fw.doc(DOC_SYSTEM);
    if (!setinfo) {
        if (opt != "get_usb_otg_id") {
            refuse(reply);
            return -1;
        }
        int id = 0;
        auto otg = sys.find("usb_otg_idctrl");
        if (otg != sys.end() && otg->is_object() && otg->contains("idctrl"))
            id = otg->at("idctrl").get<int>();
        reply["data"]["usb_otg_id"] = id;
        return 0;
    }
    if (opt != "set_usb_otg_id" || !product_config().usb_device_role) {
        refuse(reply);
        return -1;
    }
    int id = req.at("data").at("usb_otg_id").get<int>();
    if (id != 0 && id != 1) {
        refuse(reply);
        return -1;
    }
    if (id == 1 && get_usb_otg_role() == 0) {
        uvcout_init(framework_message);
        usb_otg_set_role(1);
    } else if (id == 0 && get_usb_otg_role() == 1) {
        usb_otg_set_role(0);
        uvcout_exit(fw);
    }
    sys["usb_otg_idctrl"]["idctrl"] = id;
    return 0;
}
