// Cutting the bytes received on the serial PTZ line into frames: Pelco-D,
// Pelco-P (with product 22's lenient form), VISCA, and product 10's
// position reports that arrive cut at their inner 0xFF bytes. Pure byte
// work, shared by the listen thread, its tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using SerialBytes = std::vector<uint8_t>;
using SerialFrames = std::vector<SerialBytes>;

// The most one frame, one joined report or one queued message holds.
constexpr size_t kSerialMsgMax = 1024;
// Bytes that form no frame are kept only up to this many.
constexpr size_t kSerialGarbageMax = 16;
// The product whose Pelco-P controllers send a wrong start byte or checksum.
constexpr int kPelcoLenientProductId = 22;
// The box whose camera sends its position reports on the serial line.
constexpr int kPositionReportProductId = 10;
constexpr size_t kPositionReportSize = 11;

// Each gives the frames found at the start of `buf` (empty: none) and, in
// *used, how many bytes of `buf` they took up to the end of the last frame
// (bytes skipped before a frame's start included, so they leave with it).
SerialFrames split_pelco_d_frames(const uint8_t *buf, size_t len, size_t *used = nullptr);
// On product 22 blocks are repaired to valid frames (start byte A0, fresh
// checksum), so what comes out is always a valid Pelco-P frame.
SerialFrames split_pelco_p_frames(const uint8_t *buf, size_t len, int product_id, size_t *used = nullptr);
SerialFrames split_visca_frames(const uint8_t *buf, size_t len, size_t *used = nullptr);

// One line's receive buffer.
struct SerialRxBuffer {
    SerialBytes bytes;
};
// Appends the bytes just read and cuts what frames it can: the first
// splitter (Pelco-D, Pelco-P, VISCA) that yields frames wins, its bytes
// leave the buffer, and the rest is cut again. Without any frame the buffer
// is emptied once it holds more than kSerialGarbageMax bytes. A frame longer than kSerialMsgMax cannot be
// queued and is dropped (counted in *dropped when given).
SerialFrames serial_rx_feed(SerialRxBuffer &rx, const uint8_t *data, size_t len, int product_id,
                            int *dropped = nullptr);

// Product 10's joining of a position report (90 66 ...) cut at inner 0xFF
// bytes; the state survives across reads.
struct SerialJoin {
    uint8_t data[kPositionReportSize] = {};
    size_t count = 0;
    bool open = false;
};
// Feeds one cut frame; gives what is to be queued now: the frame itself,
// the joined report once exactly 11 bytes are in, or nothing while a
// report is still being joined. Pieces that would carry the report past 11
// bytes can never make one: the join is given up and the piece dropped
// (*dropped set), so no later command is swallowed by it.
SerialFrames serial_join_feed(SerialJoin &join, const SerialBytes &frame, bool *dropped = nullptr);
