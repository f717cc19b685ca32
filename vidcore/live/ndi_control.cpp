// PTZ and image control of a received NDI source.
//
// PTZ moves, presets, focus and tally go through the runtime's PTZ calls.
// Image settings the runtime has no call for travel as a JSON request inside
// a <talvenor_image_control version="1"> metadata element; a device of this
// system acting as the sender answers with <talvenor_image_response>. The
// builder, the parser and the request check, which both ends share, are
// PTZ's (ndi_text.h, through ptz.h).
#include "ndi_control.h"
#include "ndi_pull_server.h"

#include "api_options.h"
#include "log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

namespace {

// image_exchange_locked wraps what it sends in the request element and accepts an answer in the
// response element, so both names must match what the device at the other end uses.
constexpr const char *kRequestElement = "talvenor_image_control";
constexpr const char *kResponseElement = "talvenor_image_response";
// One budget for the whole wait, however many unrelated frames arrive in it. NDI_Image_Ctrl holds
// mu_ meanwhile, so a longer wait also delays the other calls that need that lock.
constexpr auto kImageResponseWait = std::chrono::microseconds(300000);

// A numeric parameter the PTZ table reads as an integer: a missing one or
// one of another type raises the JSON library's type error. False when the
// number does not fit an int.
bool int_param(const Json &data, const char *key, int *out) {
    // Null stands in for an absent key, so the get<double> below raises the same type error for it
    // as for a text. It is static because v refers to it.
    static const Json missing;
    auto it = data.find(key);
    const Json &v = it != data.end() ? *it : missing;
    // Unsigned values take the double path: one above INT64_MAX would wrap in get<int64_t>, and
    // 18446744073709551615 would pass as -1. An int-sized value is exact as a double.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        int64_t n = v.get<int64_t>();
        if (n < INT32_MIN || n > INT32_MAX)
            return false;
        *out = static_cast<int>(n);
        return true;
    }
    double d = v.get<double>(); // the type error for anything but a number
    // The open bounds lie one past the int range because the cast truncates: 2147483647.9 is taken
    // as 2147483647, while 2147483648 is refused. The negated test also refuses NaN, and the cast
    // is defined for whatever is left.
    if (!(d > static_cast<double>(INT32_MIN) - 1.0 && d < static_cast<double>(INT32_MAX) + 1.0))
        return false;
    *out = static_cast<int>(d);
    return true;
}

void set_result(Json &result, const char *status, const std::string &rsp) {
    result["status"] = status;
    result["rsp"] = rsp;
}

} // namespace

std::string ndi_image_next_request_id() {
    static std::once_flag once;
    static char prefix[33];
    static std::atomic<uint64_t> counter{0};
    std::call_once(once, [] {
        std::random_device rd;
        // Each round writes eight digits and a terminator that the next round overwrites. They
        // start at 0, 8, 16 and 24, so the last terminator lands on index 32, the final byte of
        // prefix.
        for (int i = 0; i < 4; i++)
            snprintf(prefix + i * 8, 9, "%08x", static_cast<unsigned>(rd()));
    });
    // The atomic step gives concurrent callers different numbers, so a reply can be matched to
    // exactly one request of this process.
    uint64_t n = counter.fetch_add(1) + 1;
    char id[64];
    snprintf(id, sizeof id, "%s-%" PRIu64, prefix, n);
    return id;
}

// ---------------------------------------------------------------------------
// Control through the receiver slots.

namespace {

// One PTZ command to a receiver slot: the receiver, the slot (its focus),
// the command's "data" and "opt". A row answers 0, or -1 for a parameter
// it refuses; an option without a row is not supported (-3).
struct NdiSlotCmd {
    // ptz_locked builds this on its stack under mu_ and runs the row before letting go, which
    // keeps the receiver and the references valid. A row must not store them.
    NDIlib_recv_instance_t recv;
    NdiRecvSlot &s;
    const Json &data;
    const std::string &opt;
    Framework *fw = nullptr; // the options save nothing
};

int ptz_pan_tilt(NdiSlotCmd &x, Json &, Json &) {
    int pan, tilt;
    // Both speeds are read before anything is sent, so a refused tilt does not leave the pan
    // moving.
    if (!int_param(x.data, "pan_speed", &pan) || !int_param(x.data, "tilt_speed", &tilt))
        return -1;
    // The request counts in hundredths of full speed: 50 and -100 are sent as 0.5 and -1.0.
    NDIlib_recv_ptz_pan_tilt_speed(x.recv, pan / 100.0f, tilt / 100.0f);
    return 0;
}

int ptz_zoom(NdiSlotCmd &x, Json &, Json &) {
    int speed;
    if (!int_param(x.data, "zoom_speed", &speed))
        return -1;
    NDIlib_recv_ptz_zoom_speed(x.recv, speed / 100.0f);
    return 0;
}

int ptz_focus(NdiSlotCmd &x, Json &, Json &) {
    int speed;
    if (!int_param(x.data, "focus_speed", &speed))
        return -1;
    // This starts a movement and leaves s.focus as it was, so a later focus_one steps from the
    // stored position, not from where the movement ended.
    NDIlib_recv_ptz_focus_speed(x.recv, speed / 100.0f);
    return 0;
}

int ptz_set_preset(NdiSlotCmd &x, Json &, Json &) {
    // The check has to come before the read of preset_id, because operator[] on a const Json
    // object requires the key to exist.
    if (!json_int_in_range(x.data, "preset_id", 0, 99))
        return -1;
    NDIlib_recv_ptz_store_preset(x.recv, x.data["preset_id"].get<int>());
    return 0;
}

int ptz_recall_preset(NdiSlotCmd &x, Json &, Json &) {
    if (!json_int_in_range(x.data, "preset_id", 0, 99))
        return -1;
    double sum = 0;
    // The runtime takes one recall speed, so the three request speeds are averaged: 100, 50 and 30
    // give (1.0 + 0.5 + 0.3) / 3 = 0.6. All three keys are required, and a wrong type answers -1
    // here instead of raising as int_param does.
    for (const char *key : {"pan_speed", "tilt_speed", "zoom_speed"}) {
        auto it = x.data.find(key);
        if (it == x.data.end() || !it->is_number())
            return -1;
        sum += it->get<double>() / 100.0;
    }
    double speed = sum / 3.0;
    // The limits apply to the average, not to each speed. Written this way round, the test refuses
    // NaN too.
    if (!(speed >= 0.0 && speed <= 1.0))
        return -1;
    NDIlib_recv_ptz_recall_preset(x.recv, x.data["preset_id"].get<int>(), static_cast<float>(speed));
    return 0;
}

int ptz_set_tally_info(NdiSlotCmd &x, Json &, Json &) {
    int mode;
    if (!int_param(x.data, "tally_mode", &mode))
        return -1;
    NDIlib_tally_t tally{};
    // The tally starts with both flags off, so mode 0 clears them, 2 lights program and 3 lights
    // preview. Any other mode, 1 included, is refused before anything is sent.
    if (mode == 2)
        tally.on_program = true;
    else if (mode == 3)
        tally.on_preview = true;
    else if (mode != 0)
        return -1;
    NDIlib_recv_set_tally(x.recv, &tally);
    return 0;
}

int ptz_set_focus_mode(NdiSlotCmd &x, Json &, Json &) {
    int mode;
    if (!int_param(x.data, "mode_id", &mode))
        return -1;
    // Mode 1 sends the focus position stored in the slot, the one focus_one last stepped to, so
    // the lens goes there when automatic focus ends.
    if (mode == 0)
        NDIlib_recv_ptz_auto_focus(x.recv);
    else if (mode == 1)
        NDIlib_recv_ptz_focus(x.recv, x.s.focus);
    else
        return -1;
    return 0;
}

int ptz_focus_one(NdiSlotCmd &x, Json &, Json &) {
    int speed;
    if (!int_param(x.data, "focus_speed", &speed))
        return -1;
    // A step is in ten-thousandths of the focus range, added to the stored position and held
    // within 0 to 1: from 0.98 a focus_speed of 500 gives 1.03, which is stored and sent as 1.0.
    float focus = x.s.focus + static_cast<float>(speed) / 10000.0f;
    x.s.focus = std::min(1.0f, std::max(0.0f, focus));
    NDIlib_recv_ptz_focus(x.recv, x.s.focus);
    return 0;
}

int ptz_unsupported(NdiSlotCmd &, Json &, Json &) { return -3; }

const ApiOptionTableOf<NdiSlotCmd> &ndi_ptz_options() {
    // Built once, on first use. The keys are the "opt" texts of a "ptz_ctrl" request, and the last
    // argument answers those without a row.
    static const ApiOptionTableOf<NdiSlotCmd> t({{"pan_tilt", ptz_pan_tilt},
                                               {"zoom", ptz_zoom},
                                               {"focus", ptz_focus},
                                               {"set_preset", ptz_set_preset},
                                               {"recall_preset", ptz_recall_preset},
                                               {"set_tally_info", ptz_set_tally_info},
                                               {"set_focus_mode", ptz_set_focus_mode},
                                               {"focus_one", ptz_focus_one}},
                                              ptz_unsupported);
    return t;
}

} // namespace

// req is taken by value because NDI_Image_Ctrl may add a "data" member to it; the caller's request
// stays unchanged.
int ndi_pull_ptz_ctrl(Json req, int slot, Json *reply) { return ndi_pull_server().NDI_Ctrl(req, slot, reply); }

// Answers 0 when done, -1 for a bad parameter, -2 for a source that is not connected, -3 for an
// unsupported group or option and -4 for a failed image command. A PTZ command that succeeds
// leaves the reply untouched.
int NdiPullServer::NDI_Ctrl(Json &req, int slot, Json *reply) {
    int ret;
    if (!req.is_object() || !req.contains("group")) {
        ret = -1;
    } else {
        const std::string group = req["group"].get<std::string>();
        ret = (group == "ptz_ctrl" || group == "image") ? NDI_PTZ_Ctrl(req, slot, reply) : -3;
    }
    // -4 is left out because NDI_PTZ_Ctrl has already copied the image command's own status and
    // text into the reply, and the general texts below would overwrite them.
    if (reply && ret < 0 && ret != -4) {
        if (ret == -2) {
            (*reply)["status"] = "00002";
            (*reply)["rsp"] = "NDI source is not ready";
        } else if (ret == -3) {
            (*reply)["status"] = "00012";
            (*reply)["rsp"] = "not support";
        } else {
            (*reply)["status"] = ST_PARAM;
            (*reply)["rsp"] = "invalid NDI control parameter";
        }
    }
    return ret;
}

int NdiPullServer::NDI_PTZ_Ctrl(Json &req, int slot, Json *reply) {
    // Image requests branch off before the lock below: NDI_Image_Ctrl takes mu_ itself, and a
    // std::mutex locked twice by one thread deadlocks.
    if (req.is_object() && req.contains("group") && req["group"] == "image") {
        Json result = Json::object();
        NDI_Image_Ctrl(req, slot, result);
        if (reply) {
            (*reply)["status"] = result["status"];
            (*reply)["rsp"] = result["rsp"];
            (*reply)["data"] = result["data"];
        } else if (result["status"] != ST_OK) {
            // Without a reply object the caller sees just -4, so the reason goes to the log.
            LOGW("NDI image control: %s\n", result.dump().c_str());
        }
        return result["status"] == ST_OK ? 0 : -4;
    }
    if (!slot_valid(slot))
        return -1;
    std::lock_guard<std::mutex> lock(mu_);
    return ptz_locked(slot, req);
}

int NdiPullServer::ptz_locked(int slot, const Json &req) {
    NdiRecvSlot &s = slots_[slot];
    // The connection is checked before the request, so even a malformed command to a lost source
    // answers -2.
    if (!s.receiver || s.index < 0 || NDIlib_recv_get_no_connections(s.receiver) <= 0)
        return -2;
    if (!req.is_object())
        return -1;
    auto opt_it = req.find("opt");
    if (opt_it == req.end() || !opt_it->is_string())
        return -1;
    // A request without "data" is read as an empty object, and the row then decides about the
    // missing keys. A "data" of null is refused, unlike in NDI_Image_Ctrl.
    static const Json empty = Json::object();
    auto data_it = req.find("data");
    const Json &data = data_it != req.end() ? *data_it : empty;
    if (!data.is_object())
        return -1;
    const std::string &opt = opt_it->get_ref<const std::string &>();
    NdiSlotCmd x{s.receiver, s, data, opt};
    // The rows ignore both Json arguments, so one object can serve for the two.
    Json unused;
    return ndi_ptz_options().run(opt, x, unused, unused);
}

void NdiPullServer::NDI_Image_Ctrl(Json &req, int slot, Json &result) {
    result = Json::object();
    // The result starts as a complete failure, so every way out, an exception included, leaves the
    // status, rsp and data that NDI_PTZ_Ctrl reads.
    set_result(result, "00001", "NDI image command failed");
    result["data"] = Json::object();
    try {
        if (!slot_valid(slot)) {
            set_result(result, "00011", "invalid NDI stream id");
            return;
        }
        if (req.is_object() && (!req.contains("data") || req["data"].is_null()))
            req["data"] = Json::object();
        std::string err;
        // The request is checked before mu_ is taken, so a bad one is refused at once even while a
        // source search holds the lock.
        if (!ndi_image_request_parse(req, &err)) {
            set_result(result, err == RSP_UNSUPPORTED_OPERATION ? "00012" : ST_PARAM, err);
            return;
        }
        // Held to the end of the exchange, so that a close or reconnect cannot destroy the
        // receiver while it is in use.
        std::lock_guard<std::mutex> lock(mu_);
        NdiRecvSlot &s = slots_[slot];
        if (!s.receiver || s.index == kIndexNotFound || s.index < 0 ||
            NDIlib_recv_get_no_connections(s.receiver) <= 0) {
            set_result(result, "00002", "NDI source is not connected");
            return;
        }
        const std::string &opt = req["opt"].get_ref<const std::string &>();
        const Json &data = req["data"];
        int runtime_call = -1; // mode of a call the runtime has, -1 none
        // White balance modes up to 3 and exposure mode 0 have runtime calls; everything else goes
        // out as metadata. White balance mode_id 2 gives runtime_call 2, while mode_id 5 leaves it
        // at -1.
        if (opt == "set_white_balance_mode" && data["mode_id"].get<int>() <= 3)
            runtime_call = data["mode_id"].get<int>();
        else if (opt == "set_exposure_mode" && data["mode_id"].get<int>() == 0)
            runtime_call = 4;
        if (runtime_call >= 0) {
            bool sent = false;
            switch (runtime_call) {
            case 0:
                sent = NDIlib_recv_ptz_white_balance_auto(s.receiver);
                break;
            case 1:
                sent = NDIlib_recv_ptz_white_balance_indoor(s.receiver);
                break;
            case 2:
                sent = NDIlib_recv_ptz_white_balance_outdoor(s.receiver);
                break;
            case 3:
                sent = NDIlib_recv_ptz_white_balance_oneshot(s.receiver);
                break;
            default:
                sent = NDIlib_recv_ptz_exposure_auto(s.receiver);
            }
            // Success on this path means that the runtime sent the command; no answer from the
            // device is awaited.
            if (sent)
                set_result(result, ST_OK, RSP_OK);
            else
                set_result(result, "00001", "NDI image command could not be sent");
            return;
        }
        image_exchange_locked(s.receiver, req, result);
    } catch (const std::exception &e) {
        set_result(result, "00001", std::string("NDI image error: ") + e.what());
    }
}

// Sends one request under a fresh id, then reads metadata until the matching answer, a connection
// error or the deadline. The caller holds mu_ and has checked the receiver.
void NdiPullServer::image_exchange_locked(NDIlib_recv_instance_t recv, const Json &req, Json &result) {
    Json request = Json::object();
    request["request_id"] = ndi_image_next_request_id();
    request["opt"] = req["opt"];
    request["data"] = req["data"];
    std::string element = ndi_xml_build_element(kRequestElement, request);
    // NDI counts the terminating zero in a metadata length, hence the extra byte here and in
    // frame.length.
    if (element.size() + 1 > kNdiMetadataMax) {
        set_result(result, "00011", "NDI image request too large");
        return;
    }
    NDIlib_metadata_frame_t frame{};
    frame.length = static_cast<int>(element.size() + 1);
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.p_data = &element[0];
    if (!NDIlib_recv_send_metadata(recv, &frame)) {
        set_result(result, "00002", "NDI image command could not be sent");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kImageResponseWait;
    for (;;) {
        // Rounded up, so a remaining 0.4 ms still gives a 1 ms wait instead of ending the loop
        // early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        uint32_t wait_ms = std::min<uint32_t>(kCaptureTimeoutMs, static_cast<uint32_t>(left.count()));
        NDIlib_metadata_frame_t meta{};
        // The null video and audio pointers ask for metadata alone, so this loop has no pictures
        // or sound to free.
        NDIlib_frame_type_e type = NDIlib_recv_capture_v3(recv, nullptr, nullptr, &meta, wait_ms);
        if (type == NDIlib_frame_type_error) {
            set_result(result, "00001", "NDI connection lost while waiting for image response");
            return;
        }
        if (type != NDIlib_frame_type_metadata)
            continue;
        Json reply;
        // length is signed; the clamp keeps a negative one from turning into a huge size_t.
        bool parsed = meta.p_data && ndi_xml_parse_reply(meta.p_data, static_cast<size_t>(std::max(meta.length, 0)),
                                                         kResponseElement, reply);
        // Freed whether or not it parsed, since the loop may go on. reply owns its values and does
        // not need the frame any more.
        NDIlib_recv_free_metadata(recv, &meta);
        if (!parsed)
            continue;
        auto id = reply.find("request_id");
        auto opt = reply.find("opt");
        auto status = reply.find("status");
        auto rsp = reply.find("rsp");
        auto data = reply.find("data");
        // The id filters out a late answer to an earlier request that timed out. An answer with a
        // missing or mistyped member is skipped as well, so the wait goes on for a complete one.
        if (id == reply.end() || *id != request["request_id"] || opt == reply.end() || *opt != request["opt"] ||
            status == reply.end() || !status->is_string() || rsp == reply.end() || !rsp->is_string() ||
            data == reply.end() || !data->is_object())
            continue;
        result["status"] = *status;
        result["rsp"] = *rsp;
        result["data"] = *data;
        return;
    }
    // The request did go out, so a timeout does not show whether the device acted on it. Sending a
    // relative command again could apply it twice.
    set_result(result, "00001", "NDI image response timed out; the command may have executed");
}
