// The VISCA client's commands by number (NDI PTZ metadata, tally, the
// keyboard) and the one focus-stop thread of the process, which ends the
// focus drive of a manual-focus command a few seconds after the last one.
#include "../../ptz/ptz.h"
#include "log.h"
#include "../wire/visca_build.h"
#include "visca_client_internal.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::atomic<bool> focus_thread_running{false};
std::atomic<int> focus_idle_seconds{0};

// The client whose focus the thread is to stop. The thread reaches it only
// under `mu` and with the client's lock taken without waiting, so a close
// (which holds the client lock and then clears the target under `mu`)
// never leaves the thread with a client being destroyed.
struct FocusStop {
    std::mutex mu;
    std::condition_variable cv;
    ViscaClient *target = nullptr;
};
// Never destroyed: the detached thread may still be leaving at exit.
FocusStop &focus_stop() {
    static FocusStop *s = new FocusStop;
    return *s;
}

int send_cmd(ViscaClient *c, const ViscaPacket &pkt, int stop = 1) {
    ViscaPacket reply;
    return Send_VISCA_Client_CMD(c, pkt.data, pkt.length, &reply, stop, 0);
}

void send_focus_stop(ViscaClient *c) {
    ViscaPacket pkt;
    ViscaBuild_Focus_Stop(pkt, c->address);
    send_cmd(c, pkt);
}

int pan_tilt(ViscaClient *c, float pan, float tilt) {
    if (std::isnan(pan) || std::isnan(tilt))
        return -1;
    pan = pan < -1.f ? -1.f : (pan > 1.f ? 1.f : pan);
    tilt = tilt < -1.f ? -1.f : (tilt > 1.f ? 1.f : tilt);
    int vv, ww;
    if (c->speed_limits_set) {
        vv = visca_speed_scale(c->pan_speed_limit, pan);
        ww = visca_speed_scale(c->tilt_speed_limit, tilt);
    } else {
        int pan_max = 0, tilt_max = 0;
        Get_PanTilt_MaxSpeed(c, &pan_max, &tilt_max);
        vv = visca_speed_to_pan_step(pan_max, pan);
        ww = visca_speed_to_tilt_step(tilt_max, tilt);
    }
    // Product 10 takes pan the other way round.
    const bool mirrored = c->product_id == 10;
    ViscaPacket pkt;
    const int a = c->address;
    if (pan > 0 && tilt > 0)
        (mirrored ? ViscaBuild_PTZ_UpRight : ViscaBuild_PTZ_UpLeft)(pkt, a, vv, ww);
    else if (pan > 0 && tilt < 0)
        (mirrored ? ViscaBuild_PTZ_DownRight : ViscaBuild_PTZ_DownLeft)(pkt, a, vv, ww);
    else if (pan > 0)
        (mirrored ? ViscaBuild_PTZ_Right : ViscaBuild_PTZ_Left)(pkt, a, vv, ww);
    else if (pan < 0 && tilt > 0)
        (mirrored ? ViscaBuild_PTZ_UpLeft : ViscaBuild_PTZ_UpRight)(pkt, a, vv, ww);
    else if (pan < 0 && tilt < 0)
        (mirrored ? ViscaBuild_PTZ_DownLeft : ViscaBuild_PTZ_DownRight)(pkt, a, vv, ww);
    else if (pan < 0)
        (mirrored ? ViscaBuild_PTZ_Left : ViscaBuild_PTZ_Right)(pkt, a, vv, ww);
    else if (tilt > 0)
        ViscaBuild_PTZ_Up(pkt, a, vv, ww);
    else if (tilt < 0)
        ViscaBuild_PTZ_Down(pkt, a, vv, ww);
    else
        ViscaBuild_PTZ_Stop(pkt, a, 0, 0);
    return send_cmd(c, pkt);
}

} // namespace

void visca_focus_stop_release(ViscaClient *c) {
    FocusStop &f = focus_stop();
    bool pending = false;
    {
        std::lock_guard<std::mutex> g(f.mu);
        if (f.target == c) {
            f.target = nullptr;
            pending = true;
            f.cv.notify_all();
        }
    }
    // The camera is still reachable on the transport being closed: end the
    // drive there instead of leaving it running.
    if (pending)
        send_focus_stop(c);
}

void Start_Focus_Thread(ViscaClient *c) {
    if (!c)
        return;
    FocusStop &f = focus_stop();
    std::lock_guard<std::mutex> g(f.mu);
    // A thread that is about to leave (its client closed) takes this one.
    if (!f.target)
        f.target = c;
    if (focus_thread_running.load())
        return;
    focus_thread_running = true;
    try {
        std::thread(thr_focus).detach();
    } catch (...) {
        LOGE("focus thread start failed\n");
        focus_thread_running = false;
        f.target = nullptr;
    }
}

void thr_focus() {
    FocusStop &f = focus_stop();
    std::unique_lock<std::mutex> lk(f.mu);
    for (;;) {
        while (f.target && focus_idle_seconds.load() <= 3) {
            LOGD("curr_time_num <= time_num  sleep(1) ~~~\n");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (f.cv.wait_until(lk, until, [&] { return f.target == nullptr; }))
                break;
            ++focus_idle_seconds;
        }
        if (!f.target) {
            focus_thread_running = false;
            return;
        }
        ViscaClient *c = f.target;
        // Waiting for the client lock here would deadlock with a close that
        // holds it and waits for `mu`: let go and try again.
        if (!c->lock.try_lock()) {
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lk.lock();
            continue;
        }
        LOGD("停止foucs \n");
        send_focus_stop(c);
        c->lock.unlock();
        f.target = nullptr;
        focus_thread_running = false;
        return;
    }
}

int Send_VISCA_CMD(ViscaClient *c, const NdiPtzCmd &cmd) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    ViscaPacket pkt;
    const int a = c->address;
    switch (cmd.type) {
    case 1:
        return pan_tilt(c, cmd.pan_speed, cmd.tilt_speed);
    case 2: {
        const float z = cmd.zoom_speed;
        if (std::isnan(z))
            return -1;
        const int p = visca_speed_bucket(z);
        if (z == 0)
            ViscaBuild_Zoom_Stop(pkt, a);
        else if (z < 0)
            ViscaBuild_Zoom_WideVariable(pkt, a, p);
        else
            ViscaBuild_Zoom_TeleVariable(pkt, a, p);
        return send_cmd(c, pkt);
    }
    case 3:
    case 4:
        // VISCA's memories are 0 to 127; the low bits of a larger number
        // would name another preset.
        if (cmd.preset < 0 || cmd.preset > 127)
            return -1;
        (cmd.type == 3 ? ViscaBuild_Memory_Set : ViscaBuild_Memory_Recall)(pkt, a, cmd.preset);
        return send_cmd(c, pkt);
    case 5:
        LOGD("Set to the automatic mode \n");
        ViscaBuild_Focus_Auto(pkt, a);
        return send_cmd(c, pkt);
    case 6: {
        focus_idle_seconds = 0;
        Start_Focus_Thread(c);
        ViscaBuild_Focus_Manual(pkt, a);
        send_cmd(c, pkt);
        const float pos = cmd.focus_distance;
        const int p = visca_speed_bucket(pos);
        ViscaPacket drive;
        if (pos > 0 && pos <= 0.5f)
            ViscaBuild_Focus_FarVariable(drive, a, p);
        else if (pos > 0.5f && pos <= 1.f)
            ViscaBuild_Focus_NearVariable(drive, a, p);
        else
            return -1;
        return send_cmd(c, drive);
    }
    case 7: {
        ViscaBuild_Focus_Manual(pkt, a);
        send_cmd(c, pkt);
        const float s = cmd.focus_speed;
        const int p = visca_speed_bucket10(s);
        ViscaPacket drive;
        if (s >= -1.f && s < 0)
            ViscaBuild_Focus_FarVariable(drive, a, p);
        else if (s > 0 && s <= 1.f)
            ViscaBuild_Focus_NearVariable(drive, a, p);
        else
            ViscaBuild_Focus_Stop(drive, a);
        return send_cmd(c, drive);
    }
    case 8:
        ViscaBuild_Tally_Lamp(pkt, cmd.tally[0] != 0, cmd.tally[1] != 0);
        return send_cmd(c, pkt);
    case 9:
        ViscaBuild_Inq_Position(pkt);
        return send_cmd(c, pkt, 0);
    default:
        return -1;
    }
}
