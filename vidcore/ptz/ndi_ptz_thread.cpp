// The NDI PTZ metadata thread on the device's NDI sender: tally, image
// requests and PTZ elements from the receivers.
#include "framework.h"
#include "global_params.h"
#include "../live/live.h"
#include "log.h"
#include "message_hook.h"
#include "ndi_lib.h"
#include "ndi_ptz.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace {

struct NdiPtzThread {
    std::atomic<bool> running{false};
    std::atomic<NDIlib_send_instance_t> sender{nullptr};
    std::atomic<Framework *> fw{nullptr};
    std::thread thread;
} g_thr;

std::atomic<NdiSendTagFn> g_send_tag{nullptr};

void set_peers() {
    NdiPtzPeers &p = ndi_ptz_peers();
    p.message = [](const std::string &text, Json &reply) {
        Framework *fw = g_thr.fw.load();
        return fw ? message_dispatch(*fw, text, reply) : -1;
    };
    p.product_id = [] {
        Framework *fw = g_thr.fw.load();
        return fw ? fw->get_product_id() : -1;
    };
    p.ptz_setup = [] {
        Framework *fw = g_thr.fw.load();
        return fw ? fw->get_ptz_setup() : Json();
    };
    p.record_state = [] {
        GlobalParams gp{};
        return global_params_get(&gp) == 0 ? int(gp.rec_any) : 0;
    };
    p.send_tag = [](const char *text) {
        if (NdiSendTagFn fn = g_send_tag.load())
            fn(text);
    };
    p.forward = [](const NdiPtzCmd &cmd) {
        PtzForwardCmd f;
        f.type = 2;
        f.cmd = &cmd;
        f.body = Json::object();
        PTZControl_Forward(f);
    };
}

void handle_frame(NDIlib_send_instance_t s, const NDIlib_metadata_frame_t &frame) {
    if (!frame.p_data)
        return;
    const size_t len = frame.length > 0 ? size_t(frame.length) : 0;
    Json req;
    if (ndi_xml_parse_reply(frame.p_data, len, "talvenor_image_control", req)) {
        std::string text = ndi_image_control_answer(req);
        NDIlib_metadata_frame_t out{};
        out.length = int(text.size() + 1);
        out.timecode = NDIlib_send_timecode_synthesize;
        out.p_data = text.data();
        NDIlib_send_send_metadata(s, &out);
        return;
    }
    NdiPtzCmd cmd{};
    if (parase_ptz_cmd(frame.p_data, &cmd) && cmd.type != 0)
        send_ptz_cmd(cmd);
}

void ndi_ptzcontrol_Thr() {
    NDIlib_send_instance_t s = g_thr.sender.load();
    while (g_thr.running.load()) {
        NDIlib_tally_t tally{};
        NDIlib_send_get_tally(s, &tally, 0);
        ndi_tally_turn(tally.on_program, tally.on_preview);

        NDIlib_metadata_frame_t frame{};
        if (NDIlib_send_capture(s, &frame, 0) != NDIlib_frame_type_metadata) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        try {
            handle_frame(s, frame);
        } catch (const std::exception &e) {
            LOGD("exception catched : %s\n", e.what());
        } catch (...) {
            LOGD("exception catched : %s\n", "unknown");
        }
        NDIlib_send_free_metadata(s, &frame);
    }
}

} // namespace

void ndi_ptz_send_tag_install(NdiSendTagFn fn) { g_send_tag.store(fn); }

int ndi_ptzcontrol_create(const Json &, Framework &fw, void *sender) {
    LOGD("ndi_ptzcontrol_create  \n");
    if (g_thr.thread.joinable()) {
        g_thr.running.store(false);
        g_thr.thread.join();
    }
    g_thr.sender.store(static_cast<NDIlib_send_instance_t>(sender));
    g_thr.fw.store(&fw);
    set_peers();
    g_thr.running.store(true);
    try {
        g_thr.thread = std::thread(ndi_ptzcontrol_Thr);
    } catch (const std::system_error &) {
        LOGE("ndi_ptzcontrol_create() --> error  error error error%s \n", __FUNCTION__);
        g_thr.running.store(false);
        return -1;
    }
    return 0;
}

int ndi_ptzcontrol_destroy() {
    LOGD("ndi_ptzcontrol_destroy  \n");
    g_thr.running.store(false);
    if (g_thr.thread.joinable())
        g_thr.thread.join();
    return 0;
}
