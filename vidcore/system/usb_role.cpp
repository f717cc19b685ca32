// The USB port as a webcam: whether it starts in the device role, and the
// /system "usb_otg" group that switches it. The stored choice is
// system_setup "usb_otg_idctrl"."idctrl" (1: webcam).
#include "system.h"

#include "api_entry.h"
#include "api_options.h"
#include "api_types.h"
#include "framework.h"
#include "log.h"
#include "message_hook.h"
#include "product_config.h"

#include "../board/board.h"

#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void usb_refuse(Json &reply) { reply_set(reply, "error", ST_PARAM); }

// The main encoder's stored settings when the webcam session began. The
// computer at the other end sets the main encoder to what it asked for (an
// MJPEG session makes it MJPEG, and the streams that carry only H.264 and
// H.265 stop); when the session ends the encoder goes back to these.
std::mutex g_session_mu;
Json g_main_before_session;

const char *const kSessionKeys[] = {"codec", "width", "height", "framerate", "keyinterval", "gop", "rotate"};

Json main_encoder_of(Framework &fw) {
    Lock lk(fw.video_lock());
    const Json &video = fw.doc(DOC_VIDEO);
    auto venc = video.find("venc");
    if (venc == video.end() || !venc->is_array())
        return Json();
    for (const Json &e : *venc) {
        if (!e.is_object() || e.value("stream_id", Json(-1)) != Json(0))
            continue;
        Json kept = Json::object();
        kept["stream_id"] = 0;
        for (const char *k : kSessionKeys)
            if (e.contains(k))
                kept[k] = e[k];
        return kept;
    }
    return Json();
}

void begin_webcam_session(Framework &fw) {
    Json before = main_encoder_of(fw);
    std::lock_guard<std::mutex> lk(g_session_mu);
    g_main_before_session = std::move(before);
}

void end_webcam_session(Framework &fw) {
    Json before;
    {
        std::lock_guard<std::mutex> lk(g_session_mu);
        before = std::move(g_main_before_session);
        g_main_before_session = Json();
    }
    if (!before.is_object() || main_encoder_of(fw) == before)
        return;
    Json cmd = Json::object();
    cmd["target"] = {{"path", "video"}, {"group", "setinfo"}};
    cmd["group"] = "venc";
    cmd["venc"] = Json::array({before});
    Json reply = Json::object();
    framework_message(cmd, reply);
    const Json st = reply.is_object() ? reply.value("status", Json()) : Json();
    if (st != Json("00000"))
        LOGE("the main encoder cannot go back to its settings after the webcam session: %s\n", reply.dump().c_str());
    else
        LOGD("the main encoder is back to its settings after the webcam session\n");
}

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
        begin_webcam_session(fw);
        system_hooks().uvcout_init();
        usb_otg_set_role(1);
    }
    return 0;
}

namespace {

int refuse_option(Framework &, Json &, Json &reply) {
    usb_refuse(reply);
    return -1;
}

int get_usb_otg_id(Framework &fw, Json &, Json &reply) {
    Json &sys = fw.doc(DOC_SYSTEM);
    int id = 0;
    auto otg = sys.find("usb_otg_idctrl");
    if (otg != sys.end() && otg->is_object() && otg->contains("idctrl"))
        id = otg->at("idctrl").get<int>();
    reply["data"]["usb_otg_id"] = id;
    return 0;
}

int set_usb_otg_id(Framework &fw, Json &req, Json &reply) {
    // A product without the device role answers as for an unknown option.
    if (!product_config().usb_device_role)
        return refuse_option(fw, req, reply);
    Json &sys = fw.doc(DOC_SYSTEM);
    // 0 host, 1 device (the webcam).
    const std::optional<int> given = api_data_within(req, "usb_otg_id", 0, 1);
    if (!given) {
        usb_refuse(reply);
        return -1;
    }
    const int id = *given;
    if (id == 1 && get_usb_otg_role() == 0) {
        begin_webcam_session(fw);
        system_hooks().uvcout_init();
        usb_otg_set_role(1);
    } else if (id == 0 && get_usb_otg_role() == 1) {
        usb_otg_set_role(0);
        system_hooks().uvcout_exit(fw);
        end_webcam_session(fw);
    }
    sys["usb_otg_idctrl"]["idctrl"] = id;
    return 0;
}

// The entry saves system_setup after the group answered: no row saves.
const ApiOptionTable kUsbOtgGet = {{{"get_usb_otg_id", get_usb_otg_id}}, refuse_option};
const ApiOptionTable kUsbOtgSet = {{{"set_usb_otg_id", set_usb_otg_id}}, refuse_option};

} // namespace

int system_usb_otg_handler(Framework &fw, Json &req, Json &reply, bool setinfo) {
    const std::string opt = req.value("opt", "");
    return (setinfo ? kUsbOtgSet : kUsbOtgGet).run(opt, fw, req, reply);
}
