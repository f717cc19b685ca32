// Pelco-D and Pelco-P received on the serial PTZ port: the frames for this
// device's addresses become the ptz module's own internal messages, handed
// one at a time, in order, to the callback. Nothing goes back on the line.
#include "ptz_control.h"
#include "ptz_opid.h"

#include "log.h"
#include "wire/pelco_frame.h"

#include <cmath>

namespace {

constexpr int kMaxChunk = 30;


// Which protocol a frame came in on; they differ in names and a few codes.
enum class Proto { D, P };

struct Frame {
    int c1, c2, d1, d2;
};

class Deliver {
public:
    explicit Deliver(PtzMessageFn fn) : fn_(fn) {}

    void op(int opid) {
        Json m = head("control", "control");
        m["opid"] = opid;
        send(m);
    }
    void preset(int opid, int id) {
        Json m = head("control", "control");
        m["opid"] = opid;
        m["data"] = {{"id", id}};
        send(m);
    }
    void pan_speed(int s) {
        Json m = head("control", "set_pan_speed");
        m["data"] = {{"pan", s}, {"save_flag", 0}};
        send(m);
    }
    void tilt_speed(int s) {
        Json m = head("control", "set_tilt_speed");
        m["data"] = {{"tilt", s}, {"save_flag", 0}};
        send(m);
    }
    void focus_mode(int mode) {
        Json m = head("setinfo", "set_focus_mode");
        m["data"] = {{"focusmode", mode}};
        send(m);
    }

private:
    static Json head(const char *target_group, const char *opt) {
        Json m = Json::object();
        m["target"] = {{"path", "ptz"}, {"group", target_group}};
        m["group"] = "ptz";
        m["opt"] = opt;
        return m;
    }
    void send(const Json &m) {
        if (!fn_)
            return;
        Json reply;
        // The callback runs the daemon's handler; a message it cannot run
        // must not take the serial thread down with it.
        try {
            fn_(m, reply);
        } catch (const std::exception &e) {
            LOGW("pelco message failed: %s\n", e.what());
        }
    }
    PtzMessageFn fn_;
};

// The device's speed steps run 1-10.
int speed_step(int b) {
    if (b == PELCO_PAN_TURBO)
        return 10;
    const int s = (int)std::trunc(b / 63.0 * 10.0);
    return s < 1 ? 1 : s;
}

bool is_speed(int b) { return b >= 1 && b <= PELCO_SPEED_MAX; }

void pan_speed_of(Deliver &out, int d1) {
    if (is_speed(d1))
        out.pan_speed(speed_step(d1));
    else if (d1 == PELCO_PAN_TURBO)
        out.pan_speed(10);
}

const char *name_of(Proto proto, int c2) {
    const bool d = proto == Proto::D;
    switch (c2) {
    case 0x04: return d ? "PELCOD_PAN_LEFT" : "PELCOP_PAN_LEFT";
    case 0x02: return d ? "PELCOD_PAN_RIGHT" : "PELCOP_PAN_RIGHT";
    case 0x08: return d ? "PELCOD_TILT_UP" : "PELCOP_TILT_UP";
    case 0x10: return d ? "PELCOD_TILT_DOWN" : "PELCOP_TILT_DOWN";
    case 0x0C: return d ? "PELCOD_MOTION_UPLEFT" : "PELCOP_MOTION_UPLEFT";
    case 0x0A: return d ? "PELCOD_MOTION_UPRIGHT" : "PELCOP_MOTION_UPRIGHT";
    case 0x14: return d ? "PELCOD_MOTION_DOWNLEFT" : "PELCOP_MOTION_DOWNLEFT";
    case 0x12: return d ? "PELCOD_MOTION_DOWNRIGHT" : "PELCOP_MOTION_DOWNRIGHT";
    case 0x20: return d ? "PELCOD_ZOOM_TELE" : "PELCOP_ZOOM_TELE";
    case 0x40: return d ? "PELCOD_ZOOM_WIDE" : "PELCOP_ZOOM_WIDE";
    case 0x80: return "PELCOD_FOCUS_FAR";
    case 0x03: return d ? "PELCOD_SET_PRESET" : "PELCOP_SET_PRESET";
    case 0x05: return d ? "PELCOD_CLEAR_PRESET" : "PELCOP_CLEAR_PRESET";
    case 0x07: return d ? "PELCOD_GO_TO_PRESET" : "PELCOP_GO_TO_PRESET";
    case 0x2B: return "PELCOD_AUTO_FOCUS";
    default: return "";
    }
}

void special_cmd(Proto proto, const Frame &f, Deliver &out) {
    if (f.c1 != 0 || f.d1 != 0)
        return;
    switch (f.c2) {
    case 0x03:
    case 0x05:
    case 0x07: {
        LOGD("%s \n", name_of(proto, f.c2));
        const int opid = f.c2 == 0x03 ? OP_SET_PRESET : f.c2 == 0x05 ? OP_CLEAR_PRESET : OP_CALL_PRESET;
        out.preset(opid, f.d2);
        break;
    }
    case 0x2B:
        LOGD("%s \n", name_of(proto, f.c2));
        if (f.d2 == PELCO_FOCUS_MODE_AUTO)
            out.focus_mode(0);
        else if (f.d2 == PELCO_FOCUS_MODE_MANUAL)
            out.focus_mode(1);
        break;
    default:
        break;
    }
}

void stop_all(Deliver &out) {
    out.op(OP_PAN_TILT_STOP);
    out.op(OP_ZOOM_STOP);
    out.op(OP_FOCUS_STOP);
}

// Command 2 = 0: stop, and the command-1 codes.
void command1_cmd(Proto proto, const Frame &f, Deliver &out) {
    const bool no_data = f.d1 == 0 && f.d2 == 0;
    if (proto == Proto::D) {
        if (f.c1 == 0 && no_data) {
            LOGD("PELCOD  STOP MSG\n");
            stop_all(out);
        } else if (f.c1 == 0x01 && no_data) {
            LOGD("PELCOD_FOCUS_NEAR \n");
            out.op(OP_FOCUS_NEAR);
        }
        return;
    }
    switch (f.c1) {
    case 0x00:
        if (no_data) {
            LOGD("PELCOP_STOP \n");
            stop_all(out);
        }
        break;
    case 0x01:
        LOGD("PELCOP_FOCUS_FAR \n");
        out.op(OP_FOCUS_FAR);
        break;
    case 0x02:
        LOGD("PELCOP_FOCUS_NEAR \n");
        out.op(OP_FOCUS_NEAR);
        break;
    case 0x04: LOGD("PELCOP_IRIS_OPEN \n"); break;
    case 0x08: LOGD("PELCOP_IRIS_CLOSE \n"); break;
    case 0x20: LOGD("PELCOP_AUTOSCAN_ON \n"); break;
    case 0x40: LOGD("PELCOP_CAMERA_ON \n"); break;
    default: break;
    }
}

void frame_cmd(Proto proto, const Frame &f, Deliver &out) {
    if (f.c2 & 0x01) {
        special_cmd(proto, f, out);
        return;
    }
    if (f.c2 == 0) {
        command1_cmd(proto, f, out);
        return;
    }
    if (f.c1 != 0)
        return;
    const bool no_data = f.d1 == 0 && f.d2 == 0;
    switch (f.c2) {
    case 0x20:
    case 0x40:
    case 0x80: {
        if (f.c2 == 0x80 && proto == Proto::P)
            return;  // Pelco-P keeps focus in command 1
        // Pelco-P zooms whatever the data bytes say.
        if (proto == Proto::D && !no_data)
            return;
        LOGD("%s \n", name_of(proto, f.c2));
        out.op(f.c2 == 0x20 ? OP_ZOOM_TELE : f.c2 == 0x40 ? OP_ZOOM_WIDE : OP_FOCUS_FAR);
        return;
    }
    case 0x04:
    case 0x02:
        LOGD("%s \n", name_of(proto, f.c2));
        if (is_speed(f.d1) || f.d1 == PELCO_PAN_TURBO) {
            pan_speed_of(out, f.d1);
            out.op(f.c2 == 0x04 ? OP_PAN_LEFT : OP_PAN_RIGHT);
        } else if (f.d1 == 0 && f.c2 == 0x02 && proto == Proto::D) {
            out.op(OP_PAN_STOP);
        }
        if (is_speed(f.d2))
            out.tilt_speed(speed_step(f.d2));
        return;
    case 0x08:
    case 0x10:
        LOGD("%s \n", name_of(proto, f.c2));
        pan_speed_of(out, f.d1);
        if (is_speed(f.d2)) {
            out.tilt_speed(speed_step(f.d2));
            out.op(f.c2 == 0x08 ? OP_TILT_UP : OP_TILT_DOWN);
        }
        return;
    case 0x0C:
    case 0x0A:
    case 0x14:
    case 0x12: {
        LOGD("%s \n", name_of(proto, f.c2));
        pan_speed_of(out, f.d1);
        if (is_speed(f.d2))
            out.tilt_speed(speed_step(f.d2));
        const bool left = f.c2 == 0x0C || f.c2 == 0x14;
        const bool up = f.c2 == 0x0C || f.c2 == 0x0A;
        if (f.d1 != 0 && f.d2 != 0) {
            const int diag = f.c2 == 0x0C ? OP_UP_LEFT : f.c2 == 0x0A ? OP_UP_RIGHT : f.c2 == 0x14 ? OP_DOWN_LEFT
                                                                                                   : OP_DOWN_RIGHT;
            out.op(diag);
        } else if (f.d1 != 0) {
            out.op(left ? OP_PAN_LEFT : OP_PAN_RIGHT);
        } else if (f.d2 != 0) {
            out.op(up ? OP_TILT_UP : OP_TILT_DOWN);
        }
        return;
    }
    default:
        return;
    }
}

Frame frame_of(const uint8_t *p) {
    return Frame{p[PELCO_BYTE_COMMAND1], p[PELCO_BYTE_COMMAND2], p[PELCO_BYTE_DATA1], p[PELCO_BYTE_DATA2]};
}

void pelco_d_scan(PelcoReceiver *rx, const uint8_t *bytes, int count) {
    if (!bytes || count < (int)PELCOD_FRAME_SIZE || count > kMaxChunk)
        return;
    const int address = rx->d_address.load();
    Deliver out(rx->callback.load());
    int i = 0;
    while (count - i >= (int)PELCOD_FRAME_SIZE) {
        const uint8_t *p = bytes + i;
        if (p[0] != PELCOD_SYNC) {
            ++i;
            continue;
        }
        if (pelco_d_frame_valid(p, PELCOD_FRAME_SIZE) && p[PELCO_BYTE_ADDRESS] == address)
            frame_cmd(Proto::D, frame_of(p), out);
        i += (int)PELCOD_FRAME_SIZE;
    }
}

void pelco_p_scan(PelcoReceiver *rx, const uint8_t *bytes, int count) {
    if (!bytes || count < (int)PELCOP_FRAME_SIZE || count > kMaxChunk)
        return;
    const int address = rx->p_address.load();
    Deliver out(rx->callback.load());
    // A candidate without its end byte moves the walk on by 7 but counts 8
    // as examined, so `left` can run out before the buffer does; it never
    // exceeds what is left of the buffer, which keeps every read inside it.
    int i = 0;
    int left = count;
    while (left >= (int)PELCOP_FRAME_SIZE) {
        const uint8_t *p = bytes + i;
        if (p[0] != PELCOP_START) {
            ++i;
            --left;
            continue;
        }
        if (p[PELCOP_BYTE_END] == PELCOP_END) {
            if (p[PELCO_BYTE_ADDRESS] > 31)
                return;
            if (pelco_p_frame_valid(p, PELCOP_FRAME_SIZE) && p[PELCO_BYTE_ADDRESS] == address)
                frame_cmd(Proto::P, frame_of(p), out);
            i += (int)PELCOP_FRAME_SIZE;
            left -= (int)PELCOP_FRAME_SIZE;
        } else {
            i += (int)PELCOP_FRAME_SIZE - 1;
            left -= (int)PELCOP_FRAME_SIZE;
        }
    }
}

}  // namespace

void pelco_receiver_init(PelcoReceiver *rx, int d_address, int p_address, PtzMessageFn callback) {
    if (!rx)
        return;
    rx->d_address = d_address;
    rx->p_address = p_address;
    rx->callback = callback;
}

int pelco_receiver_input(PelcoReceiver *rx, int side, const uint8_t *bytes, int count) {
    if (!rx)
        return 0;
    if (side == 1)
        pelco_d_scan(rx, bytes, count);
    else if (side == 2)
        pelco_p_scan(rx, bytes, count);
    return 0;
}

int pelco_receiver_set_address(PelcoReceiver *rx, int side, int address) {
    if (!rx)
        return -1;
    if (side == 1) {
        if (address < 1 || address > 255)
            return -1;
        rx->d_address = address;
    } else if (side == 2) {
        if (address < 0 || address > 31)
            return -1;
        rx->p_address = address;
    }
    return 0;
}
