// Frame cutting on the serial PTZ line.
#include "ptz_serial_split.h"

#include "pelco_frame.h"

#include <cstring>

namespace {

uint8_t xor_1_to_5(const uint8_t *b) { return b[1] ^ b[2] ^ b[3] ^ b[4] ^ b[5]; }

void set_used(size_t *used, size_t n) {
    if (used)
        *used = n;
}

// Where the cutting starts: the first marker position among bytes
// 0..window-1 from which a valid frame follows, else the last marker there
// (as controllers that pad with the marker byte expect). A valid frame
// whose checksum or data happens to equal the marker is not lost that way.
long frame_start(const uint8_t *buf, size_t len, size_t window, uint8_t marker,
                 bool (*valid)(const uint8_t *, size_t), size_t frame) {
    long last = -1;
    for (size_t i = 0; i < window && i < len; ++i) {
        if (buf[i] != marker)
            continue;
        if (i + frame <= len && valid(buf + i, frame))
            return static_cast<long>(i);
        last = static_cast<long>(i);
    }
    return last;
}

} // namespace

SerialFrames split_pelco_d_frames(const uint8_t *buf, size_t len, size_t *used) {
    SerialFrames out;
    set_used(used, 0);
    if (!buf || len < PELCOD_FRAME_SIZE)
        return out;
    const long start = frame_start(buf, len, PELCOD_FRAME_SIZE, PELCOD_SYNC, pelco_d_frame_valid, PELCOD_FRAME_SIZE);
    if (start < 0)
        return out;
    size_t pos = static_cast<size_t>(start);
    while (pos + PELCOD_FRAME_SIZE <= len && pelco_d_frame_valid(buf + pos, PELCOD_FRAME_SIZE)) {
        out.emplace_back(buf + pos, buf + pos + PELCOD_FRAME_SIZE);
        pos += PELCOD_FRAME_SIZE;
    }
    if (!out.empty())
        set_used(used, pos);
    return out;
}

SerialFrames split_pelco_p_frames(const uint8_t *buf, size_t len, int product_id, size_t *used) {
    SerialFrames out;
    set_used(used, 0);
    if (!buf || len < PELCOP_FRAME_SIZE)
        return out;
    const bool lenient = product_id == kPelcoLenientProductId;
    long start = frame_start(buf, len, PELCOP_FRAME_SIZE, PELCOP_START, pelco_p_frame_valid, PELCOP_FRAME_SIZE);
    if (start < 0 && lenient) {
        for (size_t i = 0; i < PELCOP_FRAME_SIZE; ++i)
            if (buf[i] == 0xFF)
                start = static_cast<long>(i);
    }
    if (start < 0)
        return out;
    size_t pos = static_cast<size_t>(start);
    while (pos + PELCOP_FRAME_SIZE <= len) {
        uint8_t f[PELCOP_FRAME_SIZE];
        memcpy(f, buf + pos, sizeof f);
        if (f[PELCOP_BYTE_END] != PELCOP_END)
            break;
        const uint8_t x = xor_1_to_5(f);
        if (f[0] == PELCOP_START) {
            const uint8_t sum = f[PELCOP_BYTE_CHECKSUM];
            if (sum != x && sum != (x ^ 0x0F)) {
                if (!lenient)
                    break;
                f[PELCOP_BYTE_CHECKSUM] = x;
            }
        } else {
            if (!lenient)
                break;
            f[0] = PELCOP_START;
            f[PELCOP_BYTE_CHECKSUM] = x;
        }
        out.emplace_back(f, f + sizeof f);
        pos += PELCOP_FRAME_SIZE;
    }
    if (!out.empty())
        set_used(used, pos);
    return out;
}

SerialFrames split_visca_frames(const uint8_t *buf, size_t len, size_t *used) {
    SerialFrames out;
    set_used(used, 0);
    if (!buf || len == 0)
        return out;
    if (buf[0] == 0x02) {
        // A VISCA-over-IP datagram: its header holds bytes of any value.
        out.emplace_back(buf, buf + len);
        set_used(used, len);
        return out;
    }
    // A lone 0xFF makes no frame. Before the first frame it is skipped;
    // after a frame it ends the cutting, for it may start a Pelco-D frame
    // that must not be glued into the next VISCA one.
    size_t from = 0, end = 0;
    for (size_t i = 0; i < len; ++i) {
        if (buf[i] != 0xFF)
            continue;
        if (i == from && !out.empty())
            break;
        if (i > from) {
            out.emplace_back(buf + from, buf + i + 1);
            end = i + 1;
        }
        from = i + 1;
    }
    if (!out.empty())
        set_used(used, end);
    return out;
}

SerialFrames serial_rx_feed(SerialRxBuffer &rx, const uint8_t *data, size_t len, int product_id, int *dropped) {
    if (dropped)
        *dropped = 0;
    if (data && len > 0)
        rx.bytes.insert(rx.bytes.end(), data, data + len);
    SerialFrames out;
    // Cut again after each success: one read may carry frames of different
    // protocols, and what follows the first ones must not wait for the
    // next read (or be dropped by the silence) to be seen.
    for (;;) {
        const uint8_t *b = rx.bytes.data();
        const size_t n = rx.bytes.size();
        size_t used = 0;
        SerialFrames frames = split_pelco_d_frames(b, n, &used);
        if (frames.empty())
            frames = split_pelco_p_frames(b, n, product_id, &used);
        if (frames.empty())
            frames = split_visca_frames(b, n, &used);
        if (frames.empty() || used == 0 || used > n) {
            if (out.empty() && rx.bytes.size() > kSerialGarbageMax)
                rx.bytes.clear();
            break;
        }
        rx.bytes.erase(rx.bytes.begin(), rx.bytes.begin() + static_cast<long>(used));
        for (auto &f : frames) {
            if (f.size() > kSerialMsgMax) {
                if (dropped)
                    ++*dropped;
                continue;
            }
            out.push_back(std::move(f));
        }
    }
    // What stays is at most a partial frame; more than that is noise.
    if (rx.bytes.size() > kSerialMsgMax)
        rx.bytes.clear();
    return out;
}

SerialFrames serial_join_feed(SerialJoin &join, const SerialBytes &frame, bool *dropped) {
    if (dropped)
        *dropped = false;
    SerialFrames out;
    const bool report_head = frame.size() >= 2 && frame[0] == 0x90 && frame[1] == 0x66;
    if (report_head && frame.size() != kPositionReportSize) {
        if (frame.size() > kPositionReportSize) {
            // Longer than any report: not one to join.
            join.open = false;
            join.count = 0;
            if (dropped)
                *dropped = true;
            return out;
        }
        memcpy(join.data, frame.data(), frame.size());
        join.count = frame.size();
        join.open = true;
        return out;
    }
    if (join.open && join.count != kPositionReportSize) {
        if (join.count + frame.size() <= kPositionReportSize) {
            memcpy(join.data + join.count, frame.data(), frame.size());
            join.count += frame.size();
            if (join.count == kPositionReportSize) {
                join.open = false;
                out.emplace_back(join.data, join.data + kPositionReportSize);
            }
            return out;
        }
        // The pieces overshoot: the report is lost, the piece goes on.
        join.open = false;
        join.count = 0;
        if (dropped)
            *dropped = true;
    }
    out.push_back(frame);
    return out;
}
