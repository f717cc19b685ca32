// The NDI PTZ metadata thread on the device's NDI sender: tally, image
// requests and PTZ elements from the receivers.
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "message_hook.h"
#include "ndi_ptz.h"
#include "ptz.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct NdiPtzThread {
    std::atomic<bool> running{false};
    std::atomic<void *> sender{nullptr};
    std::atomic<Framework *> fw{nullptr};
    // Copied from the installed calls before the thread starts, so the
    // thread reads it without a lock.
    NdiPtzSender ops;
    std::thread thread;
} g_thr;

std::mutex g_sender_mu;
NdiPtzSender g_sender;

std::atomic<NdiSendTagFn> g_send_tag{nullptr};

void set_peers() {
    NdiPtzSeams &p = ndi_ptz_seams();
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

void handle_frame(void *s, const NdiPtzFrame &frame) {
    if (!frame.has_text)
        return;
    const char *text = frame.text.c_str();
    Json req;
    if (ndi_xml_parse_reply(text, frame.sized ? frame.text.size() : 0, "talvenor_image_control", req)) {
        const std::string answer = ndi_image_control_answer(req);
        if (g_thr.ops.send)
            g_thr.ops.send(s, answer);
        return;
    }
    NdiPtzCmd cmd{};
    if (parase_ptz_cmd(text, &cmd) && cmd.type != 0)
        send_ptz_cmd(cmd);
}

void ndi_ptzcontrol_Thr() {
    void *s = g_thr.sender.load();
    const NdiPtzSender &ops = g_thr.ops;
    while (g_thr.running.load()) {
        bool on_program = false, on_preview = false;
        if (ops.get_tally)
            ops.get_tally(s, &on_program, &on_preview);
        ndi_tally_turn(on_program, on_preview);

        NdiPtzFrame frame;
        if (!ops.capture || !ops.capture(s, &frame)) {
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
    }
}

} // namespace

void ndi_ptz_send_tag_install(NdiSendTagFn fn) { g_send_tag.store(fn); }

void ndi_ptz_sender_install(const NdiPtzSender &sender) {
    std::lock_guard<std::mutex> lock(g_sender_mu);
    g_sender = sender;
}

int ndi_ptzcontrol_create(const Json &, Framework &fw, void *sender) {
    LOGD("ndi_ptzcontrol_create  \n");
    if (g_thr.thread.joinable()) {
        g_thr.running.store(false);
        g_thr.thread.join();
    }
    g_thr.sender.store(sender);
    g_thr.fw.store(&fw);
    {
        std::lock_guard<std::mutex> lock(g_sender_mu);
        g_thr.ops = g_sender;
    }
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
