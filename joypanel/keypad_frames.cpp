/*
 * Turns the keypad's byte stream into events and builds the bytes sent back. SerialCutter and
 * input_step each resynchronise on 0xFF and count to six, the first collecting whole frames and
 * the second filling the caller's array byte by byte. A frame completed by input_step is ready for
 * decode_input, which settles signs and speeds so that the routing needs no raw bytes. The
 * progress of a frame lives in the cutter's members or in the caller's frame and position; the
 * other functions keep no state.
 */
#include "keypad_frames.h"

namespace kb {

void SerialCutter::feed(const uint8_t *p, size_t n, std::vector<Bytes> &frames, std::vector<SerialNote> &notes) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b == 0xFF) {
            // FF 01 05 FF notes a size of 3, and the second FF then falls through to become byte 0
            // of the next frame.
            if (!frame_buf_.empty() && frame_buf_.size() <= 5)
                notes.push_back({SerialNote::Incomplete, frame_buf_.size()});
            frame_buf_.clear();
            frame_len_ = 0;
        }
        if (frame_len_ <= 5) {
            frame_buf_.push_back(b);
            ++frame_len_;
        }
        if (frame_len_ == 6) {
            if (frame_buf_.size() == 6)
                frames.push_back(frame_buf_);
            else
                notes.push_back({SerialNote::BadSize, frame_buf_.size()});
            frame_buf_.clear();
            frame_len_ = 0;
        }
    }
    if (frame_buf_.size() > 100) {
        notes.push_back({SerialNote::TooLarge, frame_buf_.size()});
        frame_buf_.clear();
        frame_len_ = 0;
    }
}

bool input_step(uint16_t *frame, int &pos, uint8_t b) {
    // Checked before the position, so 0xFF restarts the frame anywhere and can never be stored as
    // one of bytes 1 to 5.
    if (b == 0xFF) {
        frame[0] = 0xFF;
        pos = 1;
        return false;
    }
    if (pos >= 1 && pos <= 5) {
        frame[pos] = b;
        ++pos;
    } else {
        // Outside a frame (pos 0), or a position no frame reaches: dropped.
        pos = 0;
        return false;
    }
    if (pos == 6) {
        pos = 0;
        return true;
    }
    return false;
}

int zoom_ring_speed(int level) {
    switch (level) {
    case 1:
        return 2;
    case 2:
        return 5;
    case 3:
        return 7;
    case 4:
        return 10;
    default:
        return level;
    }
}

// An unknown type keeps its number with all else at the defaults.
InputEvent decode_input(const uint16_t *frame) {
    InputEvent e;
    e.type = frame[1];
    const int b2 = frame[2], b3 = frame[3], b4 = frame[4];
    switch (e.type) {
    case kKey:
    case kRockerButton:
    case kKnobTurn:
    case kKnobPress:
        e.code = b2;
        e.sets_code = true;
        e.state = b3;
        break;
    case kRocker: {
        e.code = b2;
        e.sets_code = true;
        e.state = b3;
        e.speed_byte = b4;
        e.pan = speed_value(b4 >> 4);
        e.tilt = speed_value(b4 & 0x0F);
        // Indexed by direction in the order of the routing's kRocker table, left and up positive.
        // Direction 6 (up right) with speed byte 0x83 gives pan 10 and tilt 3, signed -10 and 3.
        static const int sign_pan[9] = {0, 1, -1, 1, 1, 1, -1, 1, -1};
        static const int sign_tilt[9] = {0, 1, 1, 1, -1, 1, 1, -1, -1};
        if (b3 >= 1 && b3 <= 8) {
            e.signed_pan = sign_pan[b3] * e.pan;
            e.signed_tilt = sign_tilt[b3] * e.tilt;
        }
        break;
    }
    case kZoomTwist:
        e.code = b2;
        e.sets_code = true;
        e.state = b3;
        e.zoom = speed_value(b4);
        if (b3 == 2)
            e.zoom = -e.zoom;
        break;
    case kZoomRing:
        e.code = b2;
        e.sets_code = true;
        e.state = b3;
        e.zoom = zoom_ring_speed(b4);
        // The ring's negative direction is 1, where the twist's is 2.
        if (b3 == 1)
            e.zoom = -e.zoom;
        break;
    case kVersion:
        e.version = std::to_string(b2) + "." + std::to_string(b3) + "." + std::to_string(b4);
        break;
    default:
        break;
    }
    return e;
}

Bytes command_frame(int code, int p1, int p2, int p3, int p4, int form) {
    Bytes f{0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>(p1), static_cast<uint8_t>(p2),
            static_cast<uint8_t>(p3)};
    if (form == 1)
        f.push_back(static_cast<uint8_t>(p4));
    // Code 200 with p1 100 and the rest 0 sums to 300, sent as 44.
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); ++i)
        sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

bool colour_bytes(int colour, int v, int out[3]) {
    // c1, c2, c3 lit (1) or 0 for each colour index.
    static const int table[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                    {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    // On false, out is left untouched.
    if (colour < 0 || colour > 7)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = table[colour][i] ? v : 0;
    return true;
}

void volume_bytes(int v, int out[3]) {
    const int h = v / 100;
    // Subtracts h, not 100 * h: 57 gives 0, 5, 52 and 100 gives 1, 9, 90.
    const int t = (v - h) / 10;
    out[0] = h;
    out[1] = t;
    out[2] = v - h - t;
}

// Lower case with no separators: bytes 255, 1, 10 give ff010a.
std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

} // namespace kb
