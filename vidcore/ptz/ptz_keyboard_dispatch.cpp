// The keyboard's command side: one JSON command to the client of the slot
// it names, and one preset on every eligible slot at once.
#include "ptz_control_internal.h"
#include "ptz_keyboard_internal.h"

#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;
using StateLock = std::unique_lock<std::mutex>;

// Assigning by key overwrites a status the reply already holds, so callers that must keep a
// client's own error text test for it first.
void set_status(Json &reply, const char *status, const char *rsp) {
    reply["status"] = status;
    reply["rsp"] = rsp;
}

// A revision is a count: a negative or fractional one names no revision.
bool revision_matches(const Json &v, uint64_t revision) {
    // The unsigned case comes first because is_number_integer is true for unsigned values too, and
    // a count above the int64_t range would turn negative in the second read.
    if (v.is_number_unsigned())
        return v.get<uint64_t>() == revision;
    // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and could
    // equal a revision.
    if (v.is_number_integer())
        return v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) == revision;
    return false;
}

// A missing status, or one that is no string, counts as no error, so transmit can fill in its own
// text exactly where the client left none.
bool reply_has_error(const Json &reply) {
    auto st = reply.find("status");
    return st != reply.end() && st->is_string() && st->get<std::string>() != "00000";
}

} // namespace

// Chooses and checks the slot under the state mutex, then sends under that slot's mutex alone. The
// shared lock is held to the end, so the slot cannot be reset meanwhile. The request is changed on
// the way: "data" may be added and speeds scaled, which is why the public entry passes a copy.
int PTZKeyboardControl::transmit(Json &req, Json &reply) {
    ReadLock r(rw_);
    StateLock s(state_mu_);
    if (!initialised_ || !req.is_object()) {
        set_status(reply, "00003", "invalid parameter");
        return -1;
    }
    auto g = req.find("group");
    auto o = req.find("opt");
    if (g == req.end() || !g->is_string() || o == req.end() || !o->is_string()) {
        set_status(reply, "00003", "invalid parameter");
        return -1;
    }
    // Copied now: adding "data" below moves the members of the command.
    const std::string group = g->get<std::string>();
    const std::string opt = o->get<std::string>();
    if (!req.contains("data"))
        req["data"] = Json::object();
    Json &data = req["data"];
    if (!data.is_object()) {
        set_status(reply, "00003", "invalid parameter");
        return -1;
    }
    // Kept at 64 bits until the range test: a dev_id of -4294967296 cut to 32 bits would become
    // slot 0. An absent dev_id, or -1, leaves the current slot.
    int64_t slot = current_;
    auto id = data.find("dev_id");
    if (id != data.end()) {
        // Large unsigned ids are refused before the signed read, where 18446744073709551615 would
        // come out as -1 and pick the current slot.
        if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<uint64_t>() >= static_cast<uint64_t>(kKbSlots))) {
            set_status(reply, "00003", "invalid dev_id");
            return -1;
        }
        const int64_t v = id->get<int64_t>();
        if (v != -1)
            slot = v;
    }
    // Catches negative ids and also a current slot outside 0..3, before either is used as an
    // index.
    if (slot < 0 || slot >= kKbSlots) {
        set_status(reply, "00003", "invalid dev_id");
        return -1;
    }
    const int i = static_cast<int>(slot);
    auto rev = data.find("_client_revision");
    // The key is optional. group_preset sends the revision it saw when selecting, so a slot whose
    // revision has moved since then refuses the command.
    if (rev != data.end() && !revision_matches(*rev, revision_[i])) {
        set_status(reply, "00002", "PTZ client binding changed");
        return -1;
    }
    if (change_depth_ > 0) {
        set_status(reply, "00002", "PTZ configuration is changing");
        return -1;
    }
    // Looks at the assigned protocol, so a serial slot that does not own the line gets this answer
    // rather than the more general one about its client below.
    if (kb_serial_protocol(assigned_[i].protocol) && serial_owner_ != i) {
        set_status(reply, "00002", "serial control is not open for this slot");
        return -1;
    }
    if (!open_[i]) {
        set_status(reply, "00002", "PTZ client is not initialized");
        return -1;
    }
    if (group == "ptz_ctrl")
        ptz_scale_speeds(req, opt, ctx_.attr);
    const int protocol = active_[i].protocol;
    // The state mutex goes before the slot mutex is taken, as the lock order demands. A slow
    // camera then does not hold up commands to the other slots.
    s.unlock();

    std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
    const int result = dispatch(i, protocol, req, reply);
    // An error the client wrote itself stays, such as "220005" from a VISCA link; only a silent
    // failure gets this text.
    if (result < 0 && !reply_has_error(reply))
        set_status(reply, "00012", "not support");
    return result;
}

// Caller holds the read lock and the slot's mutex.
int PTZKeyboardControl::dispatch(int slot, int protocol, Json &req, Json &reply) {
    const PtzLink *link = ptz_link(protocol);
    if (!link || !link->transmit) {
        set_status(reply, "00012", "not support");
        return -1;
    }
    PtzLinkCall c = link_call(slot);
    return link->transmit(c, req, reply);
}

// Works in three steps: select slots under the locks, send from one thread per selected slot, then
// join and report. The -1 and -2 returns leave the reply untouched.
int PTZKeyboardControl::group_preset(const KbPresetRequest &req, Json &reply) {
    auto speed_ok = [](uint32_t v) { return v >= 1 && v <= 10; };
    if (req.operation > 2 || req.preset_id > 255 || !speed_ok(req.pan_speed) || !speed_ok(req.tilt_speed) ||
        !speed_ok(req.zoom_speed))
        return -1;

    // The default reason is the one left standing for a slot with no protocol or no open client.
    // During sending each thread writes only its own element, so no lock is needed, and the
    // elements are read after the joins.
    struct SlotResult {
        bool selected = false;
        bool failed = false;
        int protocol = 0;
        uint64_t revision = 0;
        const char *reason = "not_initialized";
    };
    SlotResult res[kKbSlots];
    {
        ReadLock r(rw_);
        StateLock s(state_mu_);
        if (!initialised_ || change_depth_ > 0)
            return -2;
        for (int i = 0; i < kKbSlots; ++i) {
            SlotResult &sr = res[i];
            const int ap = active_[i].protocol;
            const int sp = assigned_[i].protocol;
            sr.protocol = ap;
            sr.revision = revision_[i];
            // Either protocol being serial is enough, so a slot whose open and assigned settings
            // differ still needs the serial line.
            if ((kb_serial_protocol(ap) || kb_serial_protocol(sp)) && serial_owner_ != i) {
                sr.reason = "serial_not_owner";
                continue;
            }
            if (ap == 0 || !open_[i])
                continue;
            const PtzLink *link = ptz_link(ap);
            if (!link || link->preset_max == 0) {
                sr.reason = "unsupported_protocol";
                continue;
            }
            // The NDI source row turns preset_clear off, so a clear skips that slot while recall
            // and set still reach it.
            if (req.operation == 2 && !link->preset_clear) {
                sr.reason = "unsupported_operation";
                continue;
            }
            // The limit is inclusive and per link: preset 200 goes to Pelco and ONVIF slots (255),
            // but is out of range for VISCA (127) and NDI (99).
            if (req.preset_id > link->preset_max) {
                sr.reason = "preset_out_of_range";
                continue;
            }
            sr.selected = true;
        }
        s.unlock();
        for (int i = 0; i < kKbSlots; ++i) {
            SlotResult &sr = res[i];
            if (!sr.selected)
                continue;
            // Waits for a command in flight on this slot before asking its client. Links without a
            // ready test count as ready.
            std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
            bool ready = true;
            const PtzLink *link = ptz_link(sr.protocol);
            if (link && link->ready) {
                PtzLinkCall c = link_call(i);
                ready = link->ready(c);
            }
            if (!ready) {
                sr.selected = false;
                sr.reason = "not_initialized";
            }
        }
    }

    // Both locks are released by now, and must be: each thread takes them again in transmit, and
    // with the shared lock held over the joins a waiting writer could block those threads for
    // good.
    const char *name = req.operation == 1 ? "set_preset" : req.operation == 2 ? "clear_preset" : "recall_preset";
    std::vector<std::thread> threads;
    threads.reserve(kKbSlots);
    for (int i = 0; i < kKbSlots; ++i) {
        SlotResult &sr = res[i];
        if (!sr.selected)
            continue;
        try {
            // Speeds of 1..10 become 10..100, so 7 is sent as 70; transmit then scales them like
            // those of any other ptz_ctrl command.
            Json cmd = {{"group", "ptz_ctrl"},
                        {"opt", name},
                        {"data",
                         {{"dev_id", i},
                          {"preset_id", req.preset_id},
                          {"pan_speed", req.pan_speed * 10},
                          {"tilt_speed", req.tilt_speed * 10},
                          {"zoom_speed", req.zoom_speed * 10},
                          {"_client_revision", sr.revision}}}};
            // The command moves into the thread, while sr refers to res, which outlives the joins.
            // An exception leaving a thread function would end the process, hence the catch-all
            // inside.
            threads.emplace_back([&sr, cmd = std::move(cmd)] {
                try {
                    Json private_reply = Json::object();
                    PTZ_KB_Control_Transmit(cmd, private_reply);
                } catch (...) {
                    sr.failed = true;
                    sr.reason = "dispatch_exception";
                }
            });
        } catch (...) {
            sr.failed = true;
            sr.reason = "thread_create_failed";
        }
    }
    // A std::thread destroyed while joinable ends the process, so the threads already started are
    // joined even when a later one could not be created.
    for (std::thread &t : threads)
        t.join();

    Json slots = Json::array();
    bool any_failed = false;
    for (int i = 0; i < kKbSlots; ++i) {
        const SlotResult &sr = res[i];
        Json one = {{"dev_id", i}, {"selected", sr.selected}};
        if (!sr.selected || sr.failed)
            one["reason"] = sr.reason;
        // A slot that was skipped does not count as a failure: with one camera served and three
        // empty slots the result is 0.
        any_failed = any_failed || (sr.selected && sr.failed);
        slots.push_back(std::move(one));
    }
    reply["slots"] = std::move(slots);
    return any_failed ? -3 : 0;
}

int PTZ_KB_Control_Transmit(const Json &req, Json &reply) {
    // Writing by key into an array or a string would throw, also from the handler below, so the
    // reply is made an object first.
    if (!reply.is_object())
        reply = Json::object();
    Json copy = req;
    int r;
    try {
        r = ptz_keyboard_object().transmit(copy, reply);
    } catch (const Json::exception &) {
        // A field of the command of the wrong type (a speed that is no
        // number, for one): a refusal of this command, not of the slot.
        set_status(reply, "00003", "invalid parameter");
        return -1;
    }
    // The clients answer a sent command with a count or 0; either is a
    // success to the caller.
    if (r >= 0 && !reply.contains("status")) {
        reply["status"] = "00000";
        reply["rsp"] = "succeed";
    }
    return r;
}

int PTZ_KB_Group_Preset(const KbPresetRequest &req, Json &reply) {
    return ptz_keyboard_object().group_preset(req, reply);
}

// Applies the same gates as transmit, but with no reply object each refusal is a bare -1. The
// bytes go out under the slot's mutex, so they cannot mix with a JSON command to the same camera.
int PTZKeyboardControl::send_raw_reply(const uint8_t *bytes, int len) {
    ReadLock r(rw_);
    StateLock s(state_mu_);
    if (!initialised_ || !bytes || len <= 0 || change_depth_ > 0)
        return -1;
    const int i = current_;
    if (i < 0 || i >= kKbSlots || !open_[i])
        return -1;
    // Raw bytes only mean something to a VISCA camera; the internal VISCA
    // port is the keyboard's own, not a camera.
    const int protocol = active_[i].protocol;
    const PtzLink *link = ptz_link(protocol);
    if (!link || !link->forward_reply)
        return -1;
    if (kb_serial_protocol(protocol) && serial_owner_ != i)
        return -1;
    s.unlock();
    std::lock_guard<std::mutex> slot_lock(slot_mu_[i]);
    PtzLinkCall c = link_call(i);
    return link->forward_reply(c, bytes, len);
}

int PTZ_KB_Send_Raw_Reply(const uint8_t *bytes, int len) { return ptz_keyboard_object().send_raw_reply(bytes, len); }
