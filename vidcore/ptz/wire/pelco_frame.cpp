/*
 * Builds Pelco-D and Pelco-P frames in a caller's buffer and checks received bytes against the
 * same two layouts. Each builder writes its own start byte and tail around put_body, which fills
 * the five positions both layouts share, then prints the arguments. The validators settle the
 * length before reading a byte, then test the markers and recompute the checksum from bytes 1 to
 * 5. No state is kept between calls.
 */
#include "pelco_frame.h"

#include <cstdio>

namespace {

void put_body(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2) {
    buf[PELCO_BYTE_ADDRESS] = (uint8_t)address;
    buf[PELCO_BYTE_COMMAND1] = (uint8_t)cmd1;
    buf[PELCO_BYTE_COMMAND2] = (uint8_t)cmd2;
    buf[PELCO_BYTE_DATA1] = (uint8_t)data1;
    buf[PELCO_BYTE_DATA2] = (uint8_t)data2;
}

void print_frame(int address, int cmd1, int cmd2, int data1, int data2, int checksum) {
    std::printf("ptz_addr %d,cmnd1 %d,cmnd2 %d,data1 %d,data2 %d,cksm %d\n", address, cmd1, cmd2, data1, data2,
                checksum);
}

// The five bytes add up to at most 1275, so the sum cannot overflow; the cast keeps the same low 8
// bits that pelco_d_build_frame sends.
uint8_t body_sum(const uint8_t *frame) {
    unsigned sum = 0;
    for (int i = PELCO_BYTE_ADDRESS; i <= PELCO_BYTE_DATA2; ++i) sum += frame[i];
    return (uint8_t)sum;
}

uint8_t body_xor(const uint8_t *frame) {
    uint8_t x = 0;
    for (int i = PELCO_BYTE_ADDRESS; i <= PELCO_BYTE_DATA2; ++i) x ^= frame[i];
    return x;
}

}  // namespace

int pelco_d_build_frame(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2) {
    // Unsigned so that arguments far outside a byte cannot overflow the sum;
    // only its low 8 bits count.
    const unsigned sum = (unsigned)address + (unsigned)cmd1 + (unsigned)cmd2 + (unsigned)data1 + (unsigned)data2;
    const int checksum = (int)(sum & 0xFF);
    buf[0] = PELCOD_SYNC;
    put_body(buf, address, cmd1, cmd2, data1, data2);
    buf[PELCOD_BYTE_CHECKSUM] = (uint8_t)checksum;
    print_frame(address, cmd1, cmd2, data1, data2, checksum);
    return 0;
}

int pelco_p_build_frame(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2) {
    // Masking after the XOR gives the same byte as XORing the truncated bytes, so body_xor on the
    // receiving side agrees.
    const int checksum = (address ^ cmd1 ^ cmd2 ^ data1 ^ data2) & 0xFF;
    buf[0] = PELCOP_START;
    put_body(buf, address, cmd1, cmd2, data1, data2);
    buf[PELCOP_BYTE_END] = PELCOP_END;
    buf[PELCOP_BYTE_CHECKSUM] = (uint8_t)checksum;
    print_frame(address, cmd1, cmd2, data1, data2, checksum);
    return 0;
}

bool pelco_d_frame_valid(const uint8_t *data, size_t len) {
    if (!data || len != PELCOD_FRAME_SIZE) return false;
    if (data[0] != PELCOD_SYNC || data[PELCO_BYTE_ADDRESS] == 0) return false;
    return data[PELCOD_BYTE_CHECKSUM] == body_sum(data);
}

bool pelco_p_frame_valid(const uint8_t *data, size_t len) {
    if (!data || len != PELCOP_FRAME_SIZE) return false;
    if (data[0] != PELCOP_START || data[PELCOP_BYTE_END] != PELCOP_END) return false;
    // The second form is the XOR over the whole frame up to the end byte;
    // with A0 and AF fixed that is the first form XORed with A0 ^ AF (0x0F).
    const uint8_t x = body_xor(data);
    const uint8_t c = data[PELCOP_BYTE_CHECKSUM];
    // Address 1 with command 2 = 0x02 and data 1 = 0x20 gives x = 0x23, so 0x23 and 0x2C are both
    // accepted.
    return c == x || c == (uint8_t)(x ^ PELCOP_START ^ PELCOP_END);
}

bool pelco_p_end_byte_ok(const uint8_t *data, size_t len) {
    return data && len > PELCOP_BYTE_END && data[PELCOP_BYTE_END] == PELCOP_END;
}

bool is_visca_over_ip_frame(const uint8_t *data, size_t len) {
    return data && len >= 9 && (data[0] == 1 || data[0] == 2);
}
