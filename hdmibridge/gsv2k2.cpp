// The chip layer: the routines that know the repeater chip's registers,
// called by the port steps (driver.cpp). This file holds the chip set-up
// and the input side: lock delay, clock measurement, PLL check, the
// adaptive equaliser, the first-lock set-up and the packet status mirror.
// One source for both chips: HDMIBRIDGE_A builds the GSV2001's (one input
// on core 0, one Tx core shared by both outputs, no first-lock tables);
// its routines are named Gsv2k1* (CHIP_ROUTINE, gsv2k2.h).
#include "gsv2k2.h"

#include "bsp.h"
#include "chip_fields.h"

#include <cstring>
#include <initializer_list>

namespace {

// page, register, value: written in order as whole bytes.
#ifdef HDMIBRIDGE_A
const uint8_t kInitTable[][3] = {
    {0x00, 0x9B, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0x00, 0x00}, {0x00, 0xFE, 0xFF}, {0x00, 0xFE, 0x00}, {0x00, 0xFF, 0x7F},
    {0x00, 0xFF, 0x00}, {0x00, 0x02, 0x0C}, {0x00, 0xF7, 0x0F}, {0x00, 0xF7, 0x00}, {0x01, 0xCE, 0xFF}, {0x01, 0xC5, 0x4C},
    {0x01, 0xC6, 0x01}, {0x00, 0x01, 0xF3}, {0x00, 0xB8, 0x0F}, {0x02, 0x25, 0x0A}, {0x02, 0x85, 0x0A}, {0x01, 0x4F, 0x04},
    {0x00, 0xB6, 0x01}, {0x00, 0xB7, 0x01}, {0x00, 0xB4, 0x01}, {0x01, 0xA0, 0x00}, {0x00, 0xA4, 0x88}, {0x00, 0xA2, 0x88},
    {0x01, 0xBF, 0x04}, {0x01, 0xC1, 0x00}, {0x05, 0x72, 0x01}, {0x05, 0x70, 0xEE}, {0x05, 0x77, 0x09}, {0x05, 0x79, 0x10},
    {0x00, 0x93, 0xF0}, {0x27, 0x50, 0x80}, {0x27, 0x55, 0x05}, {0x01, 0xC6, 0x00}, {0x01, 0xC5, 0xCC}, {0x00, 0x09, 0x88},
    {0x05, 0x59, 0x80}, {0x05, 0x89, 0x80}, {0x60, 0x0D, 0x01}, {0x60, 0x43, 0x0F}, {0x70, 0x0D, 0x01}, {0x70, 0x43, 0x0F},
    {0x60, 0xF0, 0xFF}, {0x70, 0xF0, 0xFF}, {0x60, 0xF2, 0x70}, {0x70, 0xF2, 0x70}, {0x60, 0xD5, 0xBE}, {0x70, 0xD5, 0xBE},
    {0x00, 0xB1, 0x90}, {0x40, 0xA9, 0x20}, {0x40, 0xA0, 0x01}, {0x01, 0x01, 0x0D}, {0x23, 0x01, 0x01}, {0x20, 0x24, 0x84},
    {0x20, 0x46, 0x84}, {0x12, 0xF4, 0x03}, {0x00, 0x99, 0x02}, {0x01, 0xC0, 0x00}, {0x22, 0x54, 0x3F}, {0x22, 0x62, 0x80},
    {0x22, 0x87, 0x80}, {0x22, 0x01, 0x08}, {0x22, 0x0F, 0xDF}, {0x22, 0x64, 0x00}, {0x20, 0xA1, 0x00}, {0x20, 0xA2, 0xF5},
    {0x20, 0xA3, 0x00}, {0x20, 0xA4, 0xEB}, {0x22, 0x49, 0xAC}, {0x22, 0x4A, 0x18}, {0x22, 0x13, 0x63}, {0x22, 0x14, 0x0C},
    {0x22, 0x15, 0xC7}, {0x22, 0x16, 0x03}, {0x22, 0x50, 0x24}, {0x20, 0x67, 0xA0}, {0x20, 0x6B, 0x40}, {0x20, 0x6D, 0x72},
    {0x20, 0x9A, 0x40}, {0x20, 0x7C, 0xFF}, {0x22, 0x10, 0x3F}, {0x20, 0x14, 0x01}, {0x20, 0x8F, 0x01}, {0x25, 0x3E, 0x7F},
    {0x12, 0x67, 0x06}, {0x12, 0x6C, 0x02}, {0x12, 0x73, 0x03}, {0x12, 0x6F, 0x03}, {0x70, 0xDD, 0x01}, {0x01, 0xC5, 0x0C},
    {0x01, 0xFD, 0xFF}, {0x05, 0x52, 0x6F}, {0x05, 0x62, 0x6F}, {0x05, 0x52, 0x2F}, {0x05, 0x62, 0x2F}, {0x01, 0xFD, 0x00},
    {0x02, 0x23, 0x43}, {0x05, 0x60, 0x8E}, {0x02, 0x23, 0x41}, {0x02, 0x23, 0x43}, {0x05, 0x60, 0x88}, {0x02, 0x23, 0x40},
    {0x40, 0x1A, 0x90}, {0x40, 0xA6, 0x10}, {0x40, 0xAF, 0x00}, {0x42, 0xFD, 0x02}, {0x62, 0x08, 0x01}, {0x62, 0x0B, 0x42},
    {0x62, 0x2B, 0x02}, {0x62, 0x2F, 0xFA}, {0x62, 0x30, 0x01}, {0x62, 0x5D, 0x03}, {0x60, 0xEE, 0x01}, {0x60, 0xD2, 0x0F},
    {0x60, 0xD3, 0xAF}, {0x60, 0xF4, 0x30}, {0x60, 0xF5, 0x80}, {0x72, 0x08, 0x01}, {0x72, 0x0B, 0x42}, {0x72, 0x2B, 0x02},
    {0x72, 0x2F, 0xFA}, {0x72, 0x30, 0x01}, {0x72, 0x5D, 0x03}, {0x70, 0xEE, 0x05}, {0x70, 0xD2, 0x0F}, {0x70, 0xD3, 0xAF},
    {0x70, 0xF4, 0x30}, {0x70, 0xF5, 0x80}, {0x01, 0x16, 0xFF}, {0x00, 0x93, 0x03}, {0x03, 0x0B, 0x01}, {0x26, 0x70, 0x20},
    {0x20, 0xBE, 0x04}, {0x20, 0x22, 0x20}, {0x21, 0x12, 0x00}, {0x21, 0x1F, 0x02},
};
constexpr uint32_t kEqPages[] = {0x27};
constexpr const char *kAddressLine = "Gsv2k1 - setting i2c addresses.";
constexpr bool kSingleInput = kSingleInputChip;
#else
const uint8_t kInitTable[][3] = {
    {0x00, 0x9B, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0x00, 0x00}, {0x00, 0xFE, 0xFF}, {0x00, 0xFE, 0x00}, {0x00, 0xFF, 0x7F},
    {0x00, 0xFF, 0x00}, {0x00, 0x02, 0x0E}, {0x00, 0xF7, 0x0F}, {0x00, 0xF7, 0x00}, {0x01, 0xCE, 0xFF}, {0x01, 0xC5, 0x4C},
    {0x01, 0xC6, 0x01}, {0x00, 0x01, 0xF3}, {0x00, 0xB8, 0x0F}, {0x02, 0x25, 0x0A}, {0x02, 0x55, 0x0A}, {0x02, 0x85, 0x0A},
    {0x02, 0xB5, 0x0A}, {0x01, 0x4F, 0x0C}, {0x00, 0xB6, 0x03}, {0x00, 0xB7, 0x03}, {0x00, 0xB4, 0x03}, {0x01, 0xA0, 0x00},
    {0x00, 0xA4, 0x88}, {0x00, 0xA2, 0x88}, {0x01, 0xBF, 0x04}, {0x01, 0x02, 0x01}, {0x01, 0xC1, 0x00}, {0x05, 0x72, 0x01},
    {0x05, 0x75, 0x21}, {0x05, 0x73, 0xEE}, {0x05, 0x70, 0xEE}, {0x05, 0x77, 0x09}, {0x05, 0x79, 0x10}, {0x05, 0x7B, 0x09},
    {0x05, 0x7D, 0x10}, {0x00, 0x93, 0xF0}, {0x27, 0x50, 0x80}, {0x27, 0x55, 0x05}, {0x37, 0x50, 0x80}, {0x37, 0x55, 0x05},
    {0x01, 0xC6, 0x00}, {0x01, 0xC5, 0xCC}, {0x00, 0x09, 0x88}, {0x05, 0x59, 0x80}, {0x05, 0x89, 0x80}, {0x60, 0x0D, 0x01},
    {0x60, 0x43, 0x0F}, {0x70, 0x0D, 0x01}, {0x70, 0x43, 0x0F}, {0x60, 0xF0, 0xFF}, {0x70, 0xF0, 0xFF}, {0x60, 0xF2, 0x70},
    {0x70, 0xF2, 0x70}, {0x60, 0xD5, 0xBE}, {0x70, 0xD5, 0xB2}, {0x00, 0xB1, 0x90}, {0x40, 0xA9, 0x20}, {0x50, 0xA9, 0x20},
    {0x01, 0x01, 0x0C}, {0x23, 0x01, 0x01}, {0x33, 0x01, 0x01}, {0x20, 0x24, 0x84}, {0x20, 0x46, 0x84}, {0x12, 0xF4, 0x03},
    {0x00, 0x99, 0x02}, {0x01, 0xC0, 0x00}, {0x22, 0x4A, 0x32}, {0x22, 0x54, 0x3F}, {0x22, 0x62, 0x80}, {0x22, 0x87, 0x80},
    {0x22, 0x01, 0x08}, {0x22, 0x0F, 0xDF}, {0x22, 0x64, 0x00}, {0x22, 0x13, 0x63}, {0x22, 0x14, 0x0C}, {0x22, 0x15, 0xC7},
    {0x22, 0x16, 0x03}, {0x22, 0x50, 0x04}, {0x20, 0x67, 0xA0}, {0x20, 0x6C, 0x80}, {0x20, 0x6D, 0x72}, {0x20, 0x9A, 0x40},
    {0x20, 0x7C, 0xFF}, {0x22, 0x10, 0x3F}, {0x20, 0x14, 0x01}, {0x20, 0x8F, 0x01}, {0x25, 0x3E, 0x7F}, {0x12, 0x67, 0x06},
    {0x12, 0x6C, 0x02}, {0x12, 0x73, 0x03}, {0x12, 0x6F, 0x03}, {0x60, 0xDD, 0x01}, {0x70, 0xDD, 0x01}, {0x01, 0xC5, 0x0C},
    {0x01, 0xFD, 0xFF}, {0x05, 0x52, 0x6F}, {0x05, 0x62, 0x6F}, {0x05, 0x82, 0x6F}, {0x05, 0x92, 0x6F}, {0x05, 0x52, 0x2F},
    {0x05, 0x62, 0x2F}, {0x05, 0x82, 0x2F}, {0x05, 0x92, 0x2F}, {0x01, 0xFD, 0x00}, {0x40, 0x1A, 0x90}, {0x50, 0x1A, 0x90},
    {0x40, 0xA6, 0x10}, {0x50, 0xA6, 0x10}, {0x40, 0xAF, 0x00}, {0x50, 0xAF, 0x00}, {0x42, 0xFD, 0x02}, {0x52, 0xFD, 0x02},
    {0x62, 0x08, 0x01}, {0x62, 0x0B, 0x42}, {0x62, 0x2B, 0x02}, {0x62, 0x5D, 0x03}, {0x60, 0xF4, 0x30}, {0x60, 0xF5, 0x80},
    {0x72, 0x08, 0x01}, {0x72, 0x0B, 0x42}, {0x72, 0x2B, 0x02}, {0x72, 0x5D, 0x03}, {0x70, 0xF4, 0x30}, {0x70, 0xF5, 0x80},
    {0x01, 0x16, 0xFF}, {0x00, 0x93, 0x03}, {0x03, 0x0B, 0x01}, {0x26, 0x70, 0x20}, {0x26, 0x7E, 0x20}, {0x20, 0xBE, 0x04},
    {0x20, 0x22, 0x20}, {0x21, 0x12, 0x00}, {0x21, 0x1F, 0x02},
};
constexpr uint32_t kEqPages[] = {0x27, 0x37};
constexpr const char *kAddressLine = "Gsv2k2 - setting i2c addresses.";
constexpr bool kSingleInput = kSingleInputChip;
#endif
// register, value: written to each input's first lane page.
const uint8_t kEqTable[][2] = {
    {0x58, 0x01}, {0x13, 0x01}, {0x19, 0x03}, {0x5A, 0x07}, {0x60, 0x00}, {0x61, 0x01}, {0x04, 0x28}, {0x03, 0x03},
    {0x09, 0x1B}, {0x0A, 0x8F}, {0x0B, 0x87}, {0x0C, 0x01}, {0x0D, 0x83}, {0x0E, 0x01}, {0x0F, 0x80}, {0x70, 0x11},
    {0x3F, 0x22}, {0x01, 0x00}, {0x73, 0x3B},
};
// The first-lock table after its first row (00:01=87 for input 0, 97 for input 1).
const uint8_t kFirstLockTail[][3] = {
    {0x05, 0x60, 0x88}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06}, {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x01},
    {0x02, 0x23, 0x00}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00}, {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00},
    {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00}, {0x02, 0xE0, 0x00}, {0x02, 0xEA, 0x00}, {0x02, 0xEC, 0x00}, {0x02, 0xE1, 0x00},
    {0x02, 0xE5, 0x00}, {0x02, 0xE4, 0x00},
};

#ifndef HDMIBRIDGE_A
// The processing path of an input in mode 0, by input (mode 1 is the
// input's first-lock table).
const uint8_t kPathMode0[2][17][3] = {
    {{0x00, 0x01, 0x89}, {0x05, 0x60, 0x88}, {0x05, 0x90, 0x89}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06},
     {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x00}, {0x02, 0x23, 0x00}, {0x02, 0x53, 0x03}, {0x05, 0x78, 0x50},
     {0x05, 0x7C, 0x00}, {0x02, 0x17, 0x00}, {0x02, 0x18, 0x00}, {0x02, 0x47, 0x80}, {0x02, 0x48, 0x20},
     {0x02, 0xE0, 0x81}, {0x02, 0xEA, 0x80}},
    {{0x00, 0x01, 0x98}, {0x05, 0x60, 0x89}, {0x05, 0x90, 0x88}, {0x02, 0x12, 0x00}, {0x02, 0x25, 0x06},
     {0x00, 0xC5, 0x00}, {0x00, 0x13, 0x00}, {0x02, 0x23, 0x03}, {0x02, 0x53, 0x00}, {0x05, 0x78, 0x00},
     {0x05, 0x7C, 0x50}, {0x02, 0x17, 0x80}, {0x02, 0x18, 0x20}, {0x02, 0x47, 0x00}, {0x02, 0x48, 0x00},
     {0x02, 0xE0, 0x81}, {0x02, 0xEA, 0x80}},
};
#endif

using namespace chip_fields;

// Lock delay: the reset comes after this many counted polls.
constexpr uint8_t kLockDelayLimit = kSingleInput ? 30 : 15;

uint32_t core(const AvPort *p, int sub = 0) { return (p->hwIndex ? 0x30u : 0x20u) + uint32_t(sub); }
uint32_t lane_page(const AvPort *p, int lane) { return (p->index ? 0x37u : 0x27u) + uint32_t(lane); }
uint8_t request_bit(const AvPort *p) { return p->index ? 1 : 0; }

void write_rows(const uint8_t (*rows)[3], size_t n) {
    for (size_t i = 0; i < n; ++i)
        RegWriteBytes(dev(rows[i][0]), rows[i][1], 1, &rows[i][2]);
}

void write_first_lock(const AvPort *p) {
    const uint8_t first = p->index ? 0x97 : 0x87;
    RegWriteBytes(dev(0x00), 0x01, 1, &first);
    write_rows(kFirstLockTail, sizeof kFirstLockTail / sizeof kFirstLockTail[0]);
}

// The lock bits the input loses on a clock change or an unlock.
void drop_locks(RxLink *l) { l->deRegenLock = l->vLock = l->pllLock = l->eqDone = 0; }

enum class Restart { none, plain, enhanced };

void eq_program(AvPort *p, const uint8_t param[4], uint8_t v, bool fresh_or_enhanced, const char *message) {
    const uint32_t lane0 = lane_page(p, 0);
    wr(lane0, 0x3F, 0xFF, 0, 0x22);
    if (has_core(p) && fresh_or_enhanced)
        wr(core(p), 0xD9, 0xFF, 0, 0x00);
    wr(lane0, 0x03, 0xFF, 0, 3);
    wr(lane0, 0x3F, 0xFF, 0, 0x32);
    RegWriteBytes(dev(lane0), 0x0C, 4, param);
    wr(lane0, 0x61, 0xFF, 0, v);
    DrvPrintf(message, p->index);
    wr(lane0, 0x3F, 0xFF, 0, 0x33);
    if (!kSingleInput) {
        const uint8_t bit = p->index ? 5 : 4;
        wr(0x01, 0xCE, uint8_t(1u << bit), bit, 0);
        wr(0x01, 0xCE, uint8_t(1u << bit), bit, 1);
    }
    p->rxLink->eqTimer = 1;
}

void eq_fresh(AvPort *p) {
    const uint16_t f = p->video->tmdsClock;
    uint8_t param[4] = {0x03, 0x07, 0x01, 0x01};
    uint8_t v = 15;
    if (f < 60) {
        param[0] = 0x00;
        v = 1;
    } else if (f < 170) {
        v = 3;
    } else if (f >= 250) {
        param[1] = 0x81;
        if (f >= 470)
            param[3] = 0x81;
    }
    eq_program(p, param, v, true, "Port Rx %d: Reset Adaptive EQ in Fast Mode");
}

void eq_restart(AvPort *p, Restart kind, int stopped_lane) {
    if (kind == Restart::enhanced) {
        const uint8_t param[4] = {0x81, 0x07, 0x81, 0x81};
        eq_program(p, param, 1, true, "Port Rx %d: Restart Adaptive EQ in Enhanced Mode");
        return;
    }
    const uint8_t param[4] = {0x81, 0x81, 0x81, 0x81};
    if (has_core(p)) {
        uint8_t now[4] = {};
        RegReadBytes(dev(lane_page(p, stopped_lane)), 0x0C, 4, now);
        if (std::memcmp(now, param, 4) == 0) {
            const uint8_t d9 = rd(core(p), 0xD9) == 0xF0 ? 0xA0 : 0xF0;
            wr(core(p), 0xD9, 0xFF, 0, d9);
            DrvPrintf("Port Rx %d: Manual SCDC = %x", p->index, d9);
        }
    }
    eq_program(p, param, 1, false, "Port Rx %d: Restart Adaptive EQ in Enhanced Mode");
}

} // namespace

int ClockCalibrate() {
    // Bounded: a chip that never settles costs the start-up some hundred
    // reads and a line, not the daemon.
    constexpr int kRounds = 8, kPolls = 100;
    const uint8_t saved = rd(0x01, 0x05, 0x07, 0);
    wr(0x01, 0x05, 0x07, 0, 4);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 15; ++i)
            rd(0x02, 0x9C);
        for (int i = 0; i < kPolls && rd(0x02, 0x9C) != 0x20; ++i) {
        }
        const uint8_t v = rd(0x02, 0x91);
        if (v >= 0x81 && v <= 0x95) {
            wr(0x01, 0x05, 0x07, 0, saved);
            return 0;
        }
        wr(0x01, 0xC5, 0xFF, 0, 0xCC);
        wr(0x01, 0xC6, 0xFF, 0, 0x01);
        wr(0x01, 0xC5, 0xFF, 0, 0x0C);
    }
    wr(0x01, 0x05, 0x07, 0, saved);
    DrvPrintf("Gsv2k2 - clock calibration failed, going on.");
    return -1;
}

int CHIP_ROUTINE(DeviceInit)(AvDevice *) {
    wr(0x00, 0xFF, 0x80, 7, 0);
    wr(0x00, 0xFF, 0x80, 7, 1);
    for (int i = 0; i < 100; ++i)
        wr(0x00, 0xFF, 0x80, 7, 0);
    DrvPrintf("%s", kAddressLine);
    write_rows(kInitTable, sizeof kInitTable / sizeof kInitTable[0]);
    ClockCalibrate();
    for (uint32_t page : kEqPages)
        for (const auto &row : kEqTable)
            RegWriteBytes(dev(page), row[0], 1, &row[1]);
    route_reset();
    driver_set_converter_routines(CHIP_ROUTINE(ScalerRoutine), CHIP_ROUTINE(ColorRoutine));
    return 0;
}

int CHIP_ROUTINE(ClockCheck)(AvPort *p) {
    uint32_t a_reg, b_reg, reset_reg;
    switch (p->index) {
    case 0: a_reg = 0x33, b_reg = 0x36, reset_reg = 0x62; break;
    case 1: a_reg = 0x63, b_reg = 0x66, reset_reg = 0x92; break;
    case 4: a_reg = 0x93, b_reg = 0x96, reset_reg = 0x52; break;
    // The single-input chip's outputs share Tx core 0's counter pair.
    case 5:
        if (kSingleInput)
            a_reg = 0x93, b_reg = 0x96, reset_reg = 0x52;
        else
            a_reg = 0xC3, b_reg = 0xC6, reset_reg = 0x82;
        break;
    default: return 0;
    }
    uint32_t a = 0, b = 0;
    RegReadMulti(dev(0x02), a_reg, 0x03, 0xFF, 0, 1, 3, &a);
    RegReadMulti(dev(0x02), b_reg, 0x03, 0xFF, 0, 1, 3, &b);
    if ((a > b ? a - b : b - a) >= 11)
        pulse(0x05, reset_reg, 6);
    return 0;
}

int CHIP_ROUTINE(RxEq)(AvPort *p, int restart) {
    RxLink *l = p->rxLink;
    if (restart) {
        l->eqTimer = 0;
        l->eqDone = 0;
        eq_fresh(p);
        return 0;
    }
    if (l->eqDone)
        return 0;
    if (l->eqTimer == 0) {
        eq_fresh(p);
        return 0;
    }
    if (l->eqTimer >= 2) {
        wr(0x03, 0x38, 0x44, 0, 0x44);
        l->eqDone = 1;
        return 0;
    }
    Restart noted = Restart::none;
    int good = 0, stopped = 3;
    uint16_t score[3] = {}, width[3] = {};
    for (int lane = 0; lane < 3; ++lane) {
        const uint32_t page = lane_page(p, lane);
        if (rd(page, 0x20) != 0x10) {
            const uint8_t bit = request_bit(p);
            if (!rd(0x00, 0xB6, uint8_t(1u << bit), bit)) {
                wr(0x00, 0xB6, uint8_t(1u << bit), bit, 1);
                l->eqTimer = 0;
                noted = Restart::plain;
            }
            if (l->eqTimer == 0 && p->rxHdcp && p->rxHdcp->running22)
                pulse(core(p, 1), 0x15, 0);
            continue;
        }
        uint32_t w = 0;
        RegReadMulti(dev(page), 0x92, 0xFF, 0xFF, 0, 1, 2, &w);
        score[lane] = uint16_t(w > 6000 ? 100 : w / 60);
        width[lane] = rd(page, 0x96);
        const uint8_t mode = rd(page, 0x3A);
        const uint8_t e = rd(page, 0x0E);
        if (mode == 1) {
            const uint8_t bit = request_bit(p);
            if (e == 0x81 && rd(0x00, 0xB6, uint8_t(1u << bit), bit)) {
                wr(0x00, 0xB6, uint8_t(1u << bit), bit, 0);
                return 0;
            }
            noted = Restart::plain;
            l->eqTimer = 0;
            continue;
        }
        const bool ok = e == 1 ? (w > 3000 && width[lane] > 12) : (w > 1200 && width[lane] > 8);
        if (!ok) {
            noted = e == 1 ? Restart::enhanced : Restart::plain;
            l->eqTimer = 0;
            stopped = lane;
            break;
        }
        ++good;
    }
    if (good == 3) {
        for (int lane = 0; lane < 3; ++lane) {
            DrvPrintf("Lane %d eye score  = %d", lane, score[lane]);
            DrvPrintf("Lane %d eye width  = %d", lane, width[lane]);
        }
        if (has_core(p)) {
            wr(core(p), 0x22, 0x04, 2, 1);
            pulse(core(p, 2), 0x48, 7);
        }
        l->eqTimer = 2;
        DrvPrintf("Port Rx %d: EQ Timer = %d", p->index, 2);
        return 0;
    }
    if (l->eqTimer == 1)
        return 0;
    if (noted == Restart::none)
        eq_fresh(p);
    else
        eq_restart(p, noted, stopped);
    return 0;
}

int CHIP_ROUTINE(RxPllCheck)(AvPort *p) {
    RxLink *l = p->rxLink;
    if (has_core(p)) {
        const uint8_t s = rd(core(p), 0x00);
        l->pllLock = (s >> 7) & 1;
        l->deRegenLock = (s >> 3) & 1;
        l->vLock = (s >> 4) & 1;
    }
    if (!l->pllLock)
        CHIP_ROUTINE(ClockCheck)(p);
    const uint32_t unlock_reg = p->index ? 0x15 : 0x11;
    const bool unlocked = rd(0x03, unlock_reg, 0x01, 0) != 0;
    if (unlocked) {
        wr(0x03, unlock_reg, 0x04, 2, 1);
        l->pllLock = l->eqDone = l->audioPresent = 0;
    }
    // The single input is always the active one.
    if ((kSingleInput || route_record()->input == p) && has_core(p)) {
        const uint8_t m = rd(0x03, 0x38);
        bool b0 = m & 0x01, b4 = (m >> 4) & 1;
        if ((l->deRegenLock && !l->vLock) || (b4 && !b0)) {
            const bool gc = rd(core(p, 2), 0x17, 0x80, 7);
            uint8_t h[3] = {};
            RegReadBytes(dev(core(p, 4)), 0x2B, 3, h);
            if (gc || (rd(core(p, 2), 0x18, 0x01, 0) && h[0] == 0x1A && h[1] == 0 && h[2] == 0)) {
                l->vLock = 1;
                b4 = false;
            }
        }
        if (b0 || b4) {
            l->deRegenLock = l->vLock = 0;
            wr(0x03, 0x38, 0x44, 0, 0x44);
        }
    }
    if (unlocked) {
        DrvPrintf("Port %d: TMDS PLL Unlock ST triggers EQ ReRun", p->index);
        CHIP_ROUTINE(RxEq)(p, 1);
    }
    if (!l->deRegenLock || !l->vLock || !l->pllLock)
        l->locked = 0;
    return 0;
}

int CHIP_ROUTINE(RxRoutine)(AvPort *p) {
    RxLink *l = p->rxLink;
    PortVideo *v = p->video;
    PortAudio *a = p->audio;
    if (p->index == 0 || p->index == 1)
        l->fiveVolt = rd(0x03, p->index ? 0x14 : 0x10, 0x02, 1);
    else
        l->fiveVolt = 0;
    bool reset = false;
    if (l->fiveVolt && l->powerState == 0) {
        if (l->lockDelay > kLockDelayLimit) {
            reset = true;
        } else {
            ++l->lockDelay;
            DrvPrintf("Port Rx %d: Lock Delay = %d", p->index, l->lockDelay);
        }
    } else if (!l->fiveVolt) {
        // The single-input chip keeps counting without +5 V, so a source
        // back after a long absence finds the delay already spent.
        if (!kSingleInput)
            l->lockDelay = 0;
        else if (l->lockDelay < kLockDelayLimit + 1)
            ++l->lockDelay;
        l->locked = 0;
        v->packetMask = 0;
        // The format goes with the cable: the VIC of the last AVI would
        // otherwise be reported for an empty input, and kept for a next
        // source whose AVI carries none.
        v->vic = 0;
        if (a)
            a->flags = 0;
    }
    if (reset || !has_core(p) || l->powerState != 1) {
        l->stable = l->locked = l->encrypted = l->audioPresent = 0;
        drop_locks(l);
        l->hdmiMode = 0;
        v->colorimetry = v->outColorimetry = 0xFF;
        return 0;
    }
    // The TMDS clock in MHz from the input's counter.
    uint32_t count = 0;
    RegReadMulti(dev(0x02), p->index ? 0x69 : 0x39, 0x0F, 0xFF, 0, 1, 2, &count);
    const uint8_t e = rd(0x02, p->index ? 0x5F : 0x2F, 0x07, 0);
    const uint32_t div = (5u << e) & 0xFF;
    const uint16_t clock = uint16_t(div ? count / div : 0);
    if (clock != v->tmdsClock) {
        const int change = clock > v->tmdsClock ? clock - v->tmdsClock : v->tmdsClock - clock;
        v->tmdsClock = clock;
        if (change > 5 || clock < 11) {
            drop_locks(l);
            v->pixelClock = 0;
        }
    }
    CHIP_ROUTINE(RxPllCheck)(p);
    const uint8_t s0 = rd(core(p), 0x00);
    l->hdmiMode = (s0 >> 5) & 1;
    const uint8_t s3 = rd(core(p), 0x03);
    v->repetition = s3 & 0x0F;
    const uint8_t depth = (s3 >> 4) & 3;
    if (l->pllLock) {
        v->pixelClock = uint16_t(depth == 1 ? clock * 4 / 5 : depth == 2 ? clock * 2 / 3 : clock);
        if (!(l->deRegenLock && l->eqDone && l->vLock)) {
            l->locked = 0;
            CHIP_ROUTINE(RxEq)(p, 0);
            return 0;
        }
        if (!l->locked) {
#ifndef HDMIBRIDGE_A
            reinterpret_cast<uint8_t *>(&v->hActive)[0] = 0;
#endif
            v->packetMask = 0;
            if (a)
                a->flags = 0;
            pulse(core(p, 2), 0x5A, 2);
            if (!kSingleInput && !rd(0x00, 0x13, 0x01, 0))
                write_first_lock(p);
            l->locked = 1;
        }
    }
    if (l->locked && rd(core(p, 2), 0x18, 0x80, 7) && a) {
        if (rd(core(p), 0x7A, 0x01, 0)) {
            wr(core(p), 0x7A, 0x02, 1, 0);
            wr(core(p), 0x7A, 0x01, 0, 0);
            pulse(core(p, 2), 0x5A, 2);
            l->audioPresent = 0;
        } else {
            if (kSingleInput)
                wr(core(p), 0x7C, 0xFF, 0, rd(core(p, 2), 0x5B) == 0xFF ? 1 : 0xFF);
            l->audioPresent = rd(core(p, 2), 0x04, 0x01, 0);
            if (l->audioPresent) {
                RxAudioMute(p);
                if (rd(core(p, 2), 0x17, 0x1E, 1))
                    pulse(core(p, 2), 0x5A, 2);
                RxAudioFormat(p);
                const uint8_t hbr_or_dst = a->streamType == 2 || a->streamType == 4;
                if (rd(core(p, 2), 0x62, 0x80, 7) != !hbr_or_dst)
                    wr(core(p, 2), 0x62, 0x80, 7, uint8_t(!hbr_or_dst));
                a->layout = rd(core(p), 0x00, 0x02, 1);
                int target = -1;
                if (a->layout == 0) {
                    a->channels = 2;
                    target = hbr_or_dst ? 1 : 0;
                } else if (rd(core(p, 2), 0x19, 0x80, 7)) {
                    a->channels = uint8_t(rd(core(p, 4), 0x1D, 0x07, 0) + 1);
                    target = (a->streamType == 2 || a->streamType == 3 || a->streamType == 4)
                                 ? 3
                                 : ((rd(core(p, 2), 0x65, 0x3F, 0) - 1) >> 1);
                }
                if (target >= 0 && rd(core(p, 2), 0x87, 0x18, 3) != (target & 3))
                    wr(core(p, 2), 0x87, 0x18, 3, uint8_t(target & 3));
            }
        }
    }
    if (l->locked && l->hdmiMode) {
        const uint8_t r19 = rd(core(p, 2), 0x19), r18 = rd(core(p, 2), 0x18), r17 = rd(core(p, 2), 0x17),
                      r65 = rd(core(p, 2), 0x65);
        uint16_t vid = 0, aud = 0;
        auto put = [](uint16_t &w, uint8_t reg, int from, int to) { w |= uint16_t(((reg >> from) & 1) << to); };
        put(vid, r19, 6, 0);
        put(aud, r19, 7, 1);
        put(vid, r18, 0, 3), put(vid, r18, 1, 8), put(vid, r18, 2, 9), put(aud, r18, 3, 2);
        put(vid, r18, 4, 4), put(vid, r18, 5, 5), put(vid, r18, 6, 6), put(aud, r18, 7, 12);
        put(vid, r17, 0, 7), put(vid, r17, 6, 13), put(vid, r17, 7, 14);
        put(aud, r65, 7, 10);
        const uint16_t vmask = 0x0001 | 0x0008 | 0x0100 | 0x0200 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x2000 | 0x4000;
        const uint16_t amask = 0x0002 | 0x0004 | 0x1000 | 0x0400;
        l->videoPending |= uint16_t((v->packetMask ^ vid) & vmask);
        v->packetMask = uint16_t((v->packetMask & ~vmask) | vid);
        if (a) {
            l->audioPending |= uint16_t((a->flags ^ aud) & amask);
            a->flags = uint16_t((a->flags & ~amask) | aud);
        }
        v->avMute = rd(0x03, 0x36, 0x20, 5);
        l->hdmiMode = rd(0x03, 0x35, 0x20, 5);
        if (a && !(a->streamType != 255 && l->audioPresent))
            a->flags = 0;
    }
    if (!l->hdmiMode && l->locked) {
        v->colorSpace = 0;
        v->colorimetry = 0x80;
    }
    return 0;
}

void RxAudioFormat(AvPort *p) {
    PortAudio *a = p->audio;
    const uint8_t r = rd(core(p, 2), 0x19);
    if (r & 0x04)
        a->interfaceCode = 1, a->streamType = 0;
    else if (r & 0x08)
        a->interfaceCode = 7, a->streamType = 2;
    else if (r & 0x10)
        a->interfaceCode = 9, a->streamType = 4;
    else if (r & 0x20)
        a->interfaceCode = 1, a->streamType = 3;
    else
        a->interfaceCode = 12, a->streamType = 255;
    const uint8_t want = a->streamType == 3 ? 0 : 1;
    if (rd(core(p, 2), 0x64, 0x40, 6) != want)
        wr(core(p, 2), 0x64, 0x40, 6, want);
}

void RxAudioMute(AvPort *p) {
    if (!kSingleInput && route_record()->input != p)
        return;
    PortAudio *a = p->audio;
    uint8_t state = rd(0x03, 0x37, 0x02, 1);
    if (!state) {
        state = rd(0x03, 0x59, 0x02, 1);
        if (state)
            wr(0x03, 0x59, 0x04, 2, 1);
    }
    if (state != a->mute) {
        wr(core(p, 2), 0x3F, 0x10, 4, state);
        a->mute = state;
        DrvPrintf("Port%d: Audio Mute %d", p->index, state);
    }
}

int CHIP_ROUTINE(ResetPort)(AvPort *p) {
    if (p->type <= 1) {
        DrvPrintf("--------------Rx %d Reset Port------------", p->index + 1);
        RxHpdDisable(p);
        CHIP_ROUTINE(RxEq)(p, 1);
    } else if ((p->type == kPortHdmiTx || p->type == 6) && (p->index == 4 || p->index == 5)) {
        const uint32_t lp = p->index == 5 ? 0x70 : 0x60;
        const uint8_t b = p->index == 5 ? 5 : 4;
        TxOutputReset(p);
        wr(0x00, 0x02, uint8_t(1u << b), b, 0);
        if (!kSingleInput)
            wr(lp, 0xC4, 0xFF, 0, 0);
        wr(lp, 0xC9, 0x0F, 0, 0x0F);
    }
    return 0;
}

#ifndef HDMIBRIDGE_A
void ProcessingPathSetup(AvPort *p) {
    AvPort *rx = p->videoParent;
    while (rx && rx->type != kPortHdmiRx)
        rx = rx->videoParent;
    if (!rx || !rx->rxLink || !rx->rxLink->stable || rx->index > 1)
        return;
    // A 4:2:0 input keeps mode 1 only while the path converts it.
    const uint8_t w = rx->video->colorSpace != 3 || rd(0x01, 0x01, 0x07, 0) != 0 ? 1 : 0;
    if (rd(0x00, 0x13, 0x01, 0) == w)
        return;
    wr(0x00, 0xFF, 0x01, 0, 1);
    if (w)
        write_first_lock(rx);
    else
        write_rows(kPathMode0[rx->index], sizeof kPathMode0[0] / sizeof kPathMode0[0][0]);
    wr(0x00, 0xFF, 0x01, 0, 0);
}

void ProcessingTimingSetup(AvPort *p) {
    AvPort *rx = p->videoParent;
    if (!rx || rx->type != kPortHdmiRx || !has_core(rx))
        return;
    // The scaler takes a 4:2:0 input's words doubled.
    const unsigned s =
        p->type == kPortScaler && rd(core(rx, 2), 0x19, 0x40, 6) && rd(core(rx, 4), 0x01, 0xE0, 0) == 0x60 ? 1 : 0;
    enum How { shifted, halved, as_is, halved_up };
    static const struct {
        uint8_t from, to;
        How how;
    } fields[] = {
        {0x0C, 0x54, shifted}, {0x26, 0x52, shifted}, {0x28, 0x56, shifted}, {0x2A, 0x58, shifted},
        {0x2C, 0x5A, shifted}, {0x2E, 0x5C, halved},  {0x0E, 0x5E, as_is},   {0x32, 0x60, halved},
        {0x36, 0x62, halved},  {0x3A, 0x64, halved_up},
    };
    for (const auto &f : fields) {
        uint32_t v = 0, now = 0;
        RegReadMulti(dev(core(rx)), f.from, 0x1F, 0xFF, 0, 1, 2, &v);
        switch (f.how) {
        case shifted: v <<= s; break;
        case halved: v /= 2; break;
        case as_is: break;
        case halved_up: v = (v + 1) / 2; break;
        }
        v &= 0x1FFF;
        RegReadMulti(dev(0x12), f.to, 0x1F, 0xFF, 0, 1, 2, &now);
        if (now != v)
            RegWriteMulti(dev(0x12), f.to, 0x1F, 0xFF, 0, 1, 2, v);
    }
}
#endif
