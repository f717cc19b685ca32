// The two-input HDMI repeater of the bridge products ("repeater", I2C 0x58,
// 16-bit register addresses: page byte, then register byte; every page is
// there). Fitted only on the board of a bridge daemon's process (see
// board_sim.h): bus 3, or board.json's "repeater"."bus".
//
// Every register keeps what was written, except the ones the sources drive,
// which are worked out from the scripted source at each read:
//   - +5 V: page 0x03 register 0x10 bit 1 (Rx 0), 0x14 bit 1 (Rx 1), while
//     a source is plugged;
//   - the Rx core pages (0x20 Rx 0, 0x30 Rx 1), while the source sends (a
//     source sends only while its hot-plug, page 0x05 register 0x70 bit 1
//     for Rx 0, 0x73 bit 1 for Rx 1, is high): the clock count 0x01-0x02
//     (MHz x 128, most significant first; a link over 340 MHz counts a
//     quarter), colour depth 0x03 bits 4-5, sync polarities and interlace
//     0x0C bits 7-5 beside the active width 0x0C-0x0D, active lines
//     0x0E-0x0F (a field's for an interlaced format), totals 0x26-0x27 and
//     0x2E-0x2F (the vertical one doubled, as the core counts half lines);
//   - the identity read at 0x00:0x00-0x01, the clock calibration done and in
//     range (page 0x02 register 0x9C 0x20, register 0x91 0x8A);
//   - while a source sends: the input clock counters (page 0x02 0x39-0x3A,
//     0x69-0x6A: MHz x (5 << the shift at 0x2F / 0x5F), the whole clock), the core's lock and
//     HDMI bits (core register 0x00 bits 7, 5, 4, 3; page 0x03 register 0x35
//     bit 5), equaliser lanes that settle at once (lane register 0x20 0x10,
//     eye 8000 at 0x92-0x93, width 20 at 0x96, mode 0 at 0x3A), the AVI
//     present bit (core page 2 register 0x19 bit 6) and the AVI itself
//     (core page 4: header 0xE0-0xE2, checksum and body from 0x00; the
//     source's colour space and VIC, 16:9). Core 0 serves the input page
//     0x00 register 0x01 bits 4-6 select, core 1 the other; the encryption
//     of the input core 0 serves (page 0x03 register 0x39 bit 5, its change
//     latched in bit 4 until bit 6 is written, register 0x3A bit 1 HDCP 2.2);
//     its audio: present (core page 2 registers 0x18, 0x65 bit 7, 0x04 bit
//     0), PCM or HBR (0x19 bits 2, 3; bit 7 its infoframe), the channel
//     status at 0x36-0x3A (PCM, the rate's code, 24-bit), valid anew after
//     each change (page 0x03 register 0x37 bit 4 until bit 6 is written),
//     its N (core registers 0x09-0x0B, present: page 0x03 register 0x34
//     bit 5, a new one latching bit 4); the DE regeneration and vertical locks (page 0x03 register
//     0x38 bits 1 and 5). The other event bits of page 0x03 keep what a test
//     plants until the driver writes their clear bits (so do the outputs'
//     audio FIFO-full flags, 0xE0 and 0xF0 bit 1, cleared by bit 2).
// The Rx EDID RAM is page 0x10, as the sources read it ("rx_edid": the Rx 0
// copy, its extension's checksum made good over the physical address at the
// position page 0x26 register 0x71 gives; Rx 1's address is at 0x52-0x53).
// The outputs (Tx 4: link page 0x60, EDID buffer 0x61, HDCP 2.2 page 0x62;
// Tx 5: 0x70-0x72) follow their sinks and the input core 0 serves:
//   - the sink's hot-plug at link register 0xF1 bits 0 and 2, its change
//     latched in page 0x03 register 0x91 (Tx 5: 0x95) bit 4 until bit 6 is
//     written; a hot-plug pulse (link register 0xEF bit 7 cleared then set)
//     is counted, and the sink reads the EDID and HDCP anew;
//   - the PLL lock (page 0x02 register 0x8C bit 7 and 0x9B bit 3; Tx 5:
//     0xBC, 0xCB) while a sink is plugged and the input sends, and the
//     pixel counter 0x90-0x92 (0xC0-0xC2): the input's clock times
//     (5 << the shift at 0x8F) times the divisor at 0x8C bits 0-4 over the
//     multiplier at 0x8D-0x8E, in its top ten bits (from reset: divisor 1,
//     multiplier 5, shift 0, so the count reads the MHz; register 0x91
//     gives the clock calibration's result while its mode is on);
//   - the EDID buffer: the sink's segment link register 0xC4 selects, the
//     read finished (link register 0xC5 bit 4) while a sink is plugged;
//   - the DDC master (address 0x1E, offset 0x20, data 0x21, start 0x22
//     bit 0; done 0x1C bit 0, read data 0x1D): the sink answers its HDCP
//     2.2 capability at 0x74 offset 0x50 (4 when capable), its EDID at
//     0xA0, and keeps the SCDC writes at 0xA8; nothing answers without a
//     sink;
//   - the ciphers (1.4: link register 0xB0 bit 7; 2.2: HDCP 2.2 page
//     register 0x00 bit 0) and their state: link register 0xC8 bits 0-3
//     reads 4 with the 1.4 cipher on, 6 with the 2.2 cipher on a capable
//     sink, whose HDCP 2.2 status 0x14 reads 0x80. An injected error
//     (tx4.hdcp_error=N: N of them) shows while a cipher is on, in 2.2 page
//     register 0x0D under the 2.2 cipher, else link register 0xC5 bit 7,
//     and each write of link register 0x97 bit 7 while one shows clears it.
//
// The single-input chip ("chip": "gsv2001", the default on hdmibridge_a's
// board; "gsv2002" elsewhere) has no second receiver and no second Tx core:
// their pages (0x30-0x34, 0x37-0x39, 0x50, 0x52, the +5 V bit at 0x14, the
// hot-plug at 0x73, the counters 0xBC-0xCB) keep what was written, and rx1
// is refused. Core 0 always serves its input. Its Tx core 0 serves both
// outputs: the PLL lock (page 0x02 register 0x8C bit 7 and 0x9B bit 3)
// while a sink is plugged on either and the input sends, the pixel counter
// 0x90-0x92 over the divisor 0x8C and the multiplier 0x8D-0x8E with the
// shift in register 0xEC (bits 4-6 while Tx 4 has a sink, else bits 0-2).
// The generator's pages 0x12 and 0x15 keep what was written.
//
// `set repeater`: rx0=VIC|none (and rx1), rx0.audio=48000/2|hbr|none,
// rx0.hdcp=none|1.4|2.2, rx0.space=rgb|444|422|420, rx0.clock=N (the clock
// count, 0: the VIC's), tx4=FILE|none (and tx5: a sink's EDID file),
// tx4.hdcp22=0|1, tx4.hdcp_error=N, present=0|1 (0: nothing acknowledges),
// fail=N (the next N messages are not acknowledged). board.json's
// "repeater" takes the same keys as an object (plus "bus"). `get repeater`
// gives the sources, sinks, hot-plug levels with the board time (ms) of
// their last change, "rx_edid" (hex), "messages" and "bytes" (each message
// counting its address byte); `get repeater.pNN` gives page NN (hex).
#include "board_sim.h"
#include "board_sim_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace boardsim {

namespace {

constexpr int kRepeaterDefaultBus = 3;
constexpr int kRepeaterAddress = 0x58;
constexpr int kRxEdidPage = 0x10;

// CEA-861 timings of the formats a scripted source sends.
struct Format {
    int vic, h_active, v_active, h_total, v_total;
    bool interlaced, h_positive, v_positive;
    double clock_mhz;
};
const Format kRepeaterFormats[] = {
    {1, 640, 480, 800, 525, false, false, false, 25.175},    {2, 720, 480, 858, 525, false, false, false, 27.0},
    {3, 720, 480, 858, 525, false, false, false, 27.0},      {4, 1280, 720, 1650, 750, false, true, true, 74.25},
    {5, 1920, 1080, 2200, 1125, true, true, true, 74.25},    {6, 1440, 480, 1716, 525, true, false, false, 27.0},
    {7, 1440, 480, 1716, 525, true, false, false, 27.0},     {16, 1920, 1080, 2200, 1125, false, true, true, 148.5},
    {17, 720, 576, 864, 625, false, false, false, 27.0},     {18, 720, 576, 864, 625, false, false, false, 27.0},
    {19, 1280, 720, 1980, 750, false, true, true, 74.25},    {20, 1920, 1080, 2640, 1125, true, true, true, 74.25},
    {21, 1440, 576, 1728, 625, true, false, false, 27.0},    {22, 1440, 576, 1728, 625, true, false, false, 27.0},
    {31, 1920, 1080, 2640, 1125, false, true, true, 148.5},  {32, 1920, 1080, 2750, 1125, false, true, true, 74.25},
    {33, 1920, 1080, 2640, 1125, false, true, true, 74.25},  {34, 1920, 1080, 2200, 1125, false, true, true, 74.25},
    {93, 3840, 2160, 5500, 2250, false, true, true, 297.0},  {94, 3840, 2160, 5280, 2250, false, true, true, 297.0},
    {95, 3840, 2160, 4400, 2250, false, true, true, 297.0},  {96, 3840, 2160, 5280, 2250, false, true, true, 594.0},
    {97, 3840, 2160, 4400, 2250, false, true, true, 594.0},
};
const Format *format_of(int vic) {
    for (const auto &f : kRepeaterFormats)
        if (f.vic == vic)
            return &f;
    return nullptr;
}

struct Source {
    int vic = 0; // 0: nothing plugged
    std::string audio = "48000/2";
    std::string hdcp = "none";
    std::string space = "rgb";
    int clock = 0; // 0: the VIC's
};
struct Sink {
    std::vector<uint8_t> edid; // empty: nothing plugged
    std::string file;
    int hdcp22 = 0;
    int hdcp_error = 0;
};

class Repeater : public BoardI2cDevice {
  public:
    std::mutex mu;
    std::vector<uint8_t> regs = std::vector<uint8_t>(0x10000, 0);
    uint16_t ptr = 0;
    bool present = true;
    long long fail = 0;
    long long messages = 0, bytes = 0;
    int bus = kRepeaterDefaultBus;
    bool single = false; // the gsv2001
    Source rx[2];
    Sink tx[2]; // Tx 4, Tx 5
    int hpd_level[2] = {0, 0};
    bool enc_seen = false, enc_changed = false;
    uint32_t cs_seen = 0, n_seen = 0;
    bool cs_valid = false;
    int64_t hpd_ms[2] = {0, 0};
    // The outputs' sink side (Tx 4, Tx 5).
    bool tx_changed[2] = {false, false};
    long long tx_pulses[2] = {0, 0};
    std::array<uint8_t, 256> scdc[2] = {};
    std::vector<std::pair<int, int>> scdc_written[2];

    Repeater() {
        // The pixel counters' reset set-up: divisor 1, multiplier 5.
        for (int base : {0x0200 + 0x8C, 0x0200 + 0xBC}) {
            regs[size_t(base)] = 0x01;
            regs[size_t(base + 2)] = 0x05;
        }
    }

    bool i2c_write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu);
        if (!take_message(len))
            return false;
        if (len < 2)
            return true; // an address byte alone moves nothing
        ptr = uint16_t(data[0] << 8 | data[1]);
        for (size_t i = 2; i < len; ++i) {
            // The encryption-change status is cleared by writing bit 6.
            if (ptr == 0x0339 && (data[i] & 0x40))
                enc_changed = false;
            if (ptr == 0x0337 && (data[i] & 0x40))
                cs_valid = false;
            const uint8_t was = regs[ptr];
            regs[ptr] = clear_latched(ptr, data[i]);
            tx_written(ptr, was, data[i]);
            ++ptr;
        }
        note_hot_plug();
        return true;
    }
    bool i2c_read(uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> lk(mu);
        if (!take_message(len))
            return false;
        for (size_t i = 0; i < len; ++i)
            data[i] = read_locked(ptr++);
        return true;
    }

    // The receivers' latched events (page 0x03 registers 0x30-0x3E and
    // 0x50-0x6B): writing bit 2 clears bit 0, bit 6 clears bit 4 (in
    // 0x50-0x5B, whose events and states are two bits, bits 0-1 and 4-5);
    // the clear bits themselves are not kept.
    static uint8_t clear_latched(uint16_t a, uint8_t now) {
        const int page = a >> 8, r = a & 0xFF;
        if (page == 0x03 && (r == 0xE0 || r == 0xF0)) // an output's audio FIFO full
            return uint8_t(now & 0x04 ? now & ~0x02 : now);
        if (page != 0x03 || !((r >= 0x30 && r <= 0x3E) || (r >= 0x50 && r <= 0x6B)) || r == 0x39)
            return now;
        const bool pair = r >= 0x50 && r <= 0x5B;
        uint8_t v = uint8_t(now & ~0x44);
        if (now & 0x04)
            v = uint8_t(v & ~(pair ? 0x03 : 0x01));
        if (now & 0x40)
            v = uint8_t(v & ~(pair ? 0x30 : 0x10));
        return v;
    }

    // Tx 4 or 5 (0, 1) of a link, EDID buffer or HDCP 2.2 page; -1 else.
    static int tx_of_page(int page) { return page >= 0x60 && page <= 0x62 ? 0 : page >= 0x70 && page <= 0x72 ? 1 : -1; }
    bool plugged(int t) const { return !tx[t].edid.empty(); }
    uint8_t &link(int t, int r) { return regs[size_t((t ? 0x7000 : 0x6000) | r)]; }
    bool cipher14(int t) { return (link(t, 0xB0) & 0x80) != 0; }
    bool cipher22(int t) { return (regs[size_t((t ? 0x7200 : 0x6200))] & 0x01) != 0; }
    bool error_shows(int t) { return tx[t].hdcp_error > 0 && plugged(t) && (cipher14(t) || cipher22(t)); }
    bool tx_locked(int t) const {
        if (single)
            return (plugged(0) || plugged(1)) && sending(0);
        return plugged(t) && sending(core_port(0));
    }

    void tx_written(uint16_t a, uint8_t was, uint8_t now) {
        const int page = a >> 8, r = a & 0xFF;
        if (page == 0x03 && (r == 0x91 || r == 0x95) && (now & 0x40))
            tx_changed[r == 0x95] = false;
        const int t = tx_of_page(page);
        if (t < 0 || (page & 0x0F) != 0)
            return;
        if (r == 0xEF && !(was & 0x80) && (now & 0x80))
            ++tx_pulses[t];
        if (r == 0x97 && (now & 0x80) && error_shows(t))
            --tx[t].hdcp_error;
        if (r == 0x22 && (now & 0x01))
            ddc_transfer(t);
    }

    // One byte through an output's DDC master; what answers depends on the
    // sink plugged.
    void ddc_transfer(int t) {
        const int dev = link(t, 0x1E), off = link(t, 0x20);
        const bool read = dev & 1;
        int value = -1;
        if (plugged(t)) {
            const std::vector<uint8_t> &e = tx[t].edid;
            switch (dev & 0xFE) {
            case 0x74:
                value = read ? (off == 0x50 ? (tx[t].hdcp22 ? 4 : 0) : 0) : 0;
                break;
            case 0xA0:
                value = read ? (size_t(off) < e.size() ? e[size_t(off)] : 0) : 0;
                break;
            case 0xA8:
                if (read) {
                    value = scdc[t][size_t(off)];
                } else {
                    scdc[t][size_t(off)] = link(t, 0x21);
                    scdc_written[t].emplace_back(off, link(t, 0x21));
                    value = 0;
                }
                break;
            default:
                break;
            }
        }
        link(t, 0x1C) = uint8_t((link(t, 0x1C) & ~0x01) | (value >= 0 ? 1 : 0));
        if (value >= 0 && read)
            link(t, 0x1D) = uint8_t(value);
    }

    // The registers of the outputs the sinks and the input drive.
    bool tx_read(int page, int r, uint8_t *out) {
        if (page == 0x03 && (r == 0x91 || r == 0x95)) {
            *out = uint8_t((regs[size_t(0x0300 | r)] & ~0x10) | (tx_changed[r == 0x95] ? 0x10 : 0));
            return true;
        }
        // Register 0x91 is also where the clock calibration leaves its
        // result: it reads that while the calibration mode (page 0x01
        // register 0x05 bits 0-2 at 4) is on.
        if (page == 0x02 && r == 0x91 && (regs[0x0105] & 7) == 4)
            return false;
        if (page == 0x02) {
            int t = r >= 0xBC && r <= 0xCB ? 1 : r >= 0x8C && r <= 0x9B ? 0 : -1;
            if (t < 0 || (single && t == 1))
                return false;
            const int base = t ? 0xBC : 0x8C, rel = r - base;
            const uint8_t v = regs[size_t(0x0200 | r)];
            if (rel == 0) {
                *out = uint8_t((v & ~0x80) | (tx_locked(t) ? 0x80 : 0));
                return true;
            }
            if (rel == 0x0F) {
                *out = uint8_t((v & ~0x08) | (tx_locked(t) ? 0x08 : 0));
                return true;
            }
            if (rel >= 4 && rel <= 6) {
                const int div = regs[size_t(0x0200 | base)] & 0x1F;
                const int mul = (regs[size_t(0x0200 | (base + 1))] & 0x07) << 8 | regs[size_t(0x0200 | (base + 2))];
                const int e = single ? (plugged(0) ? regs[0x02EC] >> 4 : regs[0x02EC]) & 7
                                     : regs[size_t(0x0200 | (base + 3))] & 7;
                long long whole = 0;
                if (tx_locked(t) && mul)
                    whole = static_cast<long long>(clock_mhz(core_port(0)) * (5 << e) * div / mul);
                const uint32_t count = uint32_t(std::min(whole, 1023LL)) << 8;
                *out = rel == 4 ? uint8_t((count >> 16) & 0x03) : rel == 5 ? uint8_t(count >> 8) : uint8_t(count);
                return true;
            }
            return false;
        }
        const int t = tx_of_page(page);
        if (t < 0)
            return false;
        const uint8_t v = regs[size_t(page << 8 | r)];
        switch (page & 0x0F) {
        case 0x0:
            if (r == 0xF1) {
                *out = uint8_t((v & ~0x05) | (plugged(t) ? 0x05 : 0));
            } else if (r == 0xC5) {
                const bool e14 = error_shows(t) && !cipher22(t);
                *out = uint8_t((v & ~0x98) | (plugged(t) ? 0x10 : 0) | (e14 ? 0x80 : 0));
            } else if (r == 0xC8) {
                *out = uint8_t((v & ~0x0F) | hdcp_state(t));
            } else if (r == 0xC7) {
                *out = uint8_t(v & ~0x80);
            } else {
                return false;
            }
            return true;
        case 0x1: {
            const size_t at = size_t(link(t, 0xC4)) * 256 + size_t(r);
            *out = plugged(t) && at < tx[t].edid.size() ? tx[t].edid[at] : 0;
            return true;
        }
        default:
            if (r == 0x0D)
                *out = error_shows(t) && cipher22(t) ? 0x01 : 0;
            else if (r == 0x0E || r == 0x13)
                *out = 0;
            else if (r == 0x14)
                *out = hdcp_state(t) == 6 ? 0x80 : 0;
            else
                return false;
            return true;
        }
    }

    uint8_t hdcp_state(int t) {
        if (!plugged(t))
            return 0;
        if (cipher22(t) && tx[t].hdcp22)
            return 6;
        return cipher14(t) ? 4 : 0;
    }

    uint8_t read_locked(uint16_t a) {
        const int page = a >> 8, r = a & 0xFF;
        uint8_t tv = 0;
        if (tx_read(page, r, &tv))
            return tv;
        if (page == 0x00 && r <= 0x01)
            return r == 0 ? 0x20 : 0x02;
        if (page == 0x03 && (r == 0x10 || (r == 0x14 && !single))) {
            const int port = r == 0x10 ? 0 : 1;
            return uint8_t((regs[a] & ~0x02) | (rx[port].vic ? 0x02 : 0));
        }
        // The clock calibration: done (0x9C reads 0x20) and its result in
        // range (0x91).
        if (page == 0x02 && r == 0x9C)
            return 0x20;
        if (page == 0x02 && r == 0x91)
            return 0x8A;
        if (page == 0x02 && (r == 0x39 || r == 0x3A || ((r == 0x69 || r == 0x6A) && !single))) {
            const int port = r >= 0x69 ? 1 : 0;
            const int e = regs[0x0200 + (port ? 0x5F : 0x2F)] & 7;
            const uint16_t count = uint16_t(clock_mhz(port) * ((5 << e) & 0xFF)) & 0x0FFF;
            return (r & 1) ? uint8_t(count >> 8) : uint8_t(count);
        }
        if (page == 0x03 && (r == 0x39 || r == 0x3A)) {
            const int port = core_port(0);
            const bool enc = sending(port) && rx[port].hdcp != "none";
            if (r == 0x3A)
                return uint8_t((regs[a] & ~0x02) | (sending(port) && rx[port].hdcp == "2.2" ? 0x02 : 0));
            if (enc != enc_seen) {
                enc_seen = enc;
                enc_changed = true;
            }
            return uint8_t((regs[a] & ~0x30) | (enc ? 0x20 : 0) | (enc_changed ? 0x10 : 0));
        }
        if (page == 0x03 && r == 0x37) {
            // The channel status is valid anew after each change of it.
            uint8_t cs[5];
            channel_status(core_port(0), cs);
            const uint32_t sig = uint32_t(cs[0] | cs[2] << 8 | cs[3] << 16) | (sending(core_port(0)) ? 1u << 31 : 0);
            if (sig != cs_seen) {
                cs_seen = sig;
                cs_valid = (sig >> 31) != 0;
            }
            return uint8_t((regs[a] & ~0x12) | (cs_valid ? 0x10 : 0));
        }
        if (page == 0x03 && r == 0x35)
            return uint8_t((regs[a] & ~0x20) | (sending(core_port(0)) ? 0x20 : 0));
        // The DE regeneration and vertical locks while the input sends, and
        // the N value's presence while it sends audio.
        if (page == 0x03 && r == 0x38)
            return uint8_t((regs[a] & ~0x22) | (sending(core_port(0)) ? 0x22 : 0));
        if (page == 0x03 && r == 0x34) {
            // A new N latches the CTS threshold event (bit 4).
            const uint32_t n = acr_n(core_port(0));
            if (n != n_seen) {
                n_seen = n;
                if (n)
                    regs[a] = uint8_t(regs[a] | 0x10);
            }
            return uint8_t((regs[a] & ~0x20) | (n ? 0x20 : 0));
        }
        if ((page >= 0x27 && page <= 0x29) || (page >= 0x37 && page <= 0x39 && !single)) {
            // The equaliser's lanes settle at once on a sending source.
            const int port = page >= 0x37 ? 1 : 0;
            if (sending(port)) {
                if (r == 0x20)
                    return 0x10;
                if (r == 0x92 || r == 0x93)
                    return r == 0x92 ? 0x1F : 0x40; // eye 8000
                if (r == 0x96)
                    return 20;
                if (r == 0x3A)
                    return 0;
            }
        }
        if ((page >= 0x20 && page <= 0x24) || (page >= 0x30 && page <= 0x34 && !single)) {
            const int port = core_port(page >= 0x30 ? 1 : 0);
            const int sub = page & 0x0F;
            if (sub == 0) {
                if (r == 0x00)
                    return uint8_t((regs[a] & 0x47) | (sending(port) ? 0xB8 : 0));
                if (r == 0x01 || r == 0x02) {
                    const uint16_t c = clock_count(port);
                    return r == 0x01 ? uint8_t(c >> 8) : uint8_t(c);
                }
                if (r >= 0x09 && r <= 0x0B) {
                    const uint32_t n = acr_n(port);
                    return r == 0x09 ? uint8_t(n >> 16) : r == 0x0A ? uint8_t(n >> 8) : uint8_t(n);
                }
                uint16_t v = 0;
                if (core_word(port, r & ~1, &v))
                    return (r & 1) ? uint8_t(v) : uint8_t(v >> 8);
                if (r == 0x03 && sending(port))
                    return uint8_t(regs[a] & ~0x30);
            }
            if (sub == 2 && r == 0x19) {
                const std::string &au = rx[port].audio;
                uint8_t v = uint8_t(regs[a] & ~0xCC);
                if (sending(port)) {
                    v |= 0x40;
                    if (au != "none")
                        v |= uint8_t(0x80 | (au == "hbr" ? 0x08 : 0x04));
                }
                return v;
            }
            const bool audio = sending(port) && rx[port].audio != "none";
            if (sub == 2 && (r == 0x18 || r == 0x65))
                return uint8_t((regs[a] & ~0x80) | (audio ? 0x80 : 0));
            if (sub == 2 && r == 0x04)
                return uint8_t((regs[a] & ~0x01) | (audio ? 0x01 : 0));
            if (sub == 2 && r >= 0x36 && r <= 0x3A) {
                uint8_t cs[5];
                channel_status(port, cs);
                return cs[r - 0x36];
            }
            if (sub == 4 && (r <= 0x1B || (r >= 0xE0 && r <= 0xE2))) {
                uint8_t avi[31];
                avi_packet(port, avi);
                return r >= 0xE0 ? avi[r - 0xE0] : avi[3 + r];
            }
        }
        return regs[a];
    }

    bool sending(int port) const { return rx[port].vic && hpd_level[port]; }

    // Which input a receiver core serves: core 0 the one page 0x00
    // register 0x01 bits 4-6 select, core 1 the other.
    int core_port(int core) const {
        if (single)
            return 0;
        const int sel = (regs[0x0001] >> 4) & 1;
        return core ? 1 - sel : sel;
    }

    double clock_mhz(int port) const {
        if (!sending(port))
            return 0;
        if (rx[port].clock)
            return rx[port].clock / 128.0;
        const Format *f = format_of(rx[port].vic);
        return f ? f->clock_mhz : 0;
    }

    // The channel status bytes 0-4 of the source's audio: PCM, the
    // sampling-frequency code of its rate (HBR's for hbr), 24-bit words.
    void channel_status(int port, uint8_t cs[5]) const {
        std::memset(cs, 0, 5);
        const std::string &au = rx[port].audio;
        if (!sending(port) || au == "none")
            return;
        int rate = 48000, channels = 2;
        std::sscanf(au.c_str(), "%d/%d", &rate, &channels);
        static const struct {
            int rate;
            uint8_t code;
        } codes[] = {{32000, 0x3}, {44100, 0x0}, {48000, 0x2}, {88200, 0x8},
                     {96000, 0xA}, {176400, 0xC}, {192000, 0xE}};
        uint8_t code = 0x1; // not indicated
        for (const auto &c : codes)
            if (c.rate == rate)
                code = c.code;
        cs[0] = 0x04;
        cs[2] = uint8_t(channels << 4);
        cs[3] = au == "hbr" ? 0x09 : code;
        cs[4] = 0x0B;
    }

    // The clock regeneration N of the source's audio (128 x fs / 1000, an
    // HBR stream's for 192 kHz); 0 without audio.
    uint32_t acr_n(int port) const {
        const std::string &au = rx[port].audio;
        if (!sending(port) || au == "none")
            return 0;
        if (au == "hbr")
            return 24576;
        int rate = 48000;
        std::sscanf(au.c_str(), "%d", &rate);
        return rate % 44100 == 0 ? uint32_t(6272 * (rate / 44100)) : uint32_t(128 * rate / 1000);
    }

    // The AVI infoframe the source sends: header, checksum, 28 bytes.
    void avi_packet(int port, uint8_t out[31]) const {
        std::memset(out, 0, 31);
        if (!sending(port))
            return;
        const Source &s = rx[port];
        const int y = s.space == "422" ? 1 : s.space == "444" ? 2 : s.space == "420" ? 3 : 0;
        out[0] = 0x82, out[1] = 0x02, out[2] = 0x0D;
        out[4] = uint8_t(y << 5);
        out[5] = 0x28; // 16:9, the same active aspect
        out[7] = uint8_t(s.vic);
        unsigned sum = 0;
        for (int i = 0; i < 31; ++i)
            sum += out[i];
        out[3] = uint8_t(0x100 - (sum & 0xFF));
    }

    // The 16-bit words of the Rx core the source drives (even register).
    bool core_word(int port, int r, uint16_t *v) const {
        if (r != 0x0C && r != 0x0E && r != 0x26 && r != 0x2E)
            return false;
        *v = 0;
        if (!sending(port))
            return true;
        const Format *f = format_of(rx[port].vic);
        if (!f)
            return true;
        if (r == 0x0C)
            *v = uint16_t((f->h_positive ? 0x8000 : 0) | (f->v_positive ? 0x4000 : 0) | (f->interlaced ? 0x2000 : 0) |
                          (f->h_active & 0x1FFF));
        else if (r == 0x0E)
            *v = uint16_t(f->interlaced ? f->v_active / 2 : f->v_active);
        else if (r == 0x26)
            *v = uint16_t(f->h_total);
        else
            *v = uint16_t(f->v_total * 2);
        return true;
    }

    uint16_t clock_count(int port) const {
        if (!sending(port))
            return 0;
        if (rx[port].clock)
            return uint16_t(rx[port].clock);
        const Format *f = format_of(rx[port].vic);
        if (!f)
            return 0;
        double mhz = f->clock_mhz > 340 ? f->clock_mhz / 4 : f->clock_mhz;
        return uint16_t(mhz * 128 + 0.5);
    }

    bool take_message(size_t len) {
        if (!present)
            return false;
        if (fail > 0) {
            --fail;
            return false;
        }
        ++messages;
        bytes += static_cast<long long>(len) + 1;
        return true;
    }

    void note_hot_plug() {
        for (int port = 0; port < (single ? 1 : 2); ++port) {
            const int level = (regs[0x0500 + (port ? 0x73 : 0x70)] >> 1) & 1;
            if (level != hpd_level[port]) {
                hpd_level[port] = level;
                hpd_ms[port] = clock_now_us() / 1000;
            }
        }
    }
};

std::mutex g_repeater_mu;
std::shared_ptr<Repeater> g_repeater;

std::shared_ptr<Repeater> current_repeater() {
    std::lock_guard<std::mutex> lk(g_repeater_mu);
    return g_repeater;
}

std::string value_text(const nlohmann::json &v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_integer())
        return std::to_string(v.get<long long>());
    if (v.is_boolean())
        return v.get<bool>() ? "1" : "0";
    return v.dump();
}

bool read_edid(const std::string &file, std::vector<uint8_t> *out, std::string *error) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        *error = "cannot read the EDID file " + file;
        return false;
    }
    if (b.empty() || b.size() % 128 != 0 || b.size() > 512) {
        *error = "an EDID file holds 128 to 512 bytes in blocks of 128: " + file;
        return false;
    }
    *out = std::move(b);
    return true;
}

// Applies the assignments to `r` (its lock held); the whole set or nothing.
bool apply(Repeater &r, const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    Source rx[2] = {r.rx[0], r.rx[1]};
    Sink tx[2] = {r.tx[0], r.tx[1]};
    bool present = r.present;
    long long fail = r.fail;
    int bus = r.bus;
    bool single = r.single;
    for (auto &entry : kv)
        if (entry.first == "chip") {
            if (entry.second != "gsv2001" && entry.second != "gsv2002") {
                *error = "repeater chip takes gsv2001 or gsv2002: " + entry.second;
                return false;
            }
            single = entry.second == "gsv2001";
        }
    for (auto &entry : kv) {
        // Named, not bound: a lambda cannot capture a structured binding.
        const auto &k = entry.first;
        const auto &v = entry.second;
        long long n = 0;
        const bool num = parse_int(v, &n);
        auto bad = [&](const char *what) {
            *error = std::string("repeater ") + k + " takes " + what + ": " + v;
            return false;
        };
        if (single && k.compare(0, 3, "rx1") == 0) {
            *error = "the gsv2001 has one input: " + k;
            return false;
        }
        if (k == "chip") {
            // Taken above.
        } else if (k == "present" || k == "tx4.hdcp22" || k == "tx5.hdcp22") {
            if (!num || (n != 0 && n != 1))
                return bad("0 or 1");
            if (k == "present")
                present = n == 1;
            else
                tx[k[2] - '4'].hdcp22 = int(n);
        } else if (k == "fail" || k == "tx4.hdcp_error" || k == "tx5.hdcp_error") {
            if (!num || n < 0 || n > 1000000)
                return bad("a count");
            if (k == "fail")
                fail = n;
            else
                tx[k[2] - '4'].hdcp_error = int(n);
        } else if (k == "bus") {
            if (!num || n < 0 || n > 255)
                return bad("a bus number");
            bus = int(n);
        } else if (k == "rx0" || k == "rx1") {
            if (v == "none")
                rx[k[2] - '0'].vic = 0;
            else if (num && n >= 1 && n <= 255)
                rx[k[2] - '0'].vic = int(n);
            else
                return bad("a VIC or none");
        } else if (k.size() > 4 && (k.compare(0, 4, "rx0.") == 0 || k.compare(0, 4, "rx1.") == 0)) {
            Source &s = rx[k[2] - '0'];
            const std::string f = k.substr(4);
            if (f == "audio") {
                if (v != "hbr" && v != "none" && v.find('/') == std::string::npos)
                    return bad("RATE/CHANNELS, hbr or none");
                s.audio = v;
            } else if (f == "hdcp") {
                if (v != "none" && v != "1.4" && v != "2.2")
                    return bad("none, 1.4 or 2.2");
                s.hdcp = v;
            } else if (f == "space") {
                if (v != "rgb" && v != "444" && v != "422" && v != "420")
                    return bad("rgb, 444, 422 or 420");
                s.space = v;
            } else if (f == "clock") {
                if (!num || n < 0 || n > 65535)
                    return bad("a clock count 0..65535");
                s.clock = int(n);
            } else {
                *error = "repeater has no key " + k;
                return false;
            }
        } else if (k == "tx4" || k == "tx5") {
            Sink &s = tx[k[2] - '4'];
            if (v == "none") {
                s.edid.clear();
                s.file.clear();
            } else {
                if (!read_edid(v, &s.edid, error))
                    return false;
                s.file = v;
            }
        } else {
            *error = "repeater has no key " + k;
            return false;
        }
    }
    for (int i = 0; i < 2; ++i) {
        r.rx[i] = rx[i];
        if (r.tx[i].edid.empty() != tx[i].edid.empty() || r.tx[i].edid != tx[i].edid) {
            // A sink plugged, unplugged or changed: its hot-plug moved.
            r.tx_changed[i] = true;
            r.scdc[i].fill(0);
            r.scdc_written[i].clear();
        }
        r.tx[i] = tx[i];
    }
    r.present = present;
    r.fail = fail;
    r.bus = bus;
    r.single = single;
    return true;
}

std::vector<std::pair<std::string, std::string>> pairs_of(const nlohmann::json &j) {
    std::vector<std::pair<std::string, std::string>> kv;
    for (auto &[k, v] : j.items())
        kv.emplace_back(k, value_text(v));
    return kv;
}

} // namespace

std::string repeater_model_check(const nlohmann::json &j) {
    if (!j.is_object())
        return "repeater must be an object of the keys `set repeater` takes";
    Repeater probe;
    std::string error;
    if (!apply(probe, pairs_of(j), &error))
        return error;
    return "";
}

void repeater_model_start(const Description &d, const std::string &socket_name) {
    auto r = std::make_shared<Repeater>();
    // Each bridge daemon's board carries its chip unless board.json names one.
    r->single = socket_name == "hdmibridge_a";
    // The bridge products' default source: 1080p60 with two-channel 48 kHz.
    r->rx[0].vic = 16;
    if (!d.repeater.is_null()) {
        std::string error;
        if (!apply(*r, pairs_of(d.repeater), &error))
            std::fprintf(stderr, "board sim: repeater: %s\n", error.c_str());
    }
    {
        std::lock_guard<std::mutex> lk(g_repeater_mu);
        g_repeater = r;
    }
    board_sim_attach_i2c(r->bus, kRepeaterAddress, r);
}

void repeater_model_stop() {
    std::lock_guard<std::mutex> lk(g_repeater_mu);
    g_repeater.reset();
}

bool repeater_model_knows(const std::string &model) {
    if (!current_repeater())
        return false;
    if (model == "repeater")
        return true;
    long long n = 0;
    return model.compare(0, 10, "repeater.p") == 0 && model.size() == 12 &&
           std::sscanf(model.c_str() + 10, "%2llx", &n) == 1;
}

nlohmann::json repeater_model_get(const std::string &model) {
    auto r = current_repeater();
    if (!r)
        return nullptr;
    std::lock_guard<std::mutex> lk(r->mu);
    if (model != "repeater") {
        unsigned page = 0;
        std::sscanf(model.c_str() + 10, "%2x", &page);
        uint8_t b[256];
        for (int i = 0; i < 256; ++i)
            b[i] = r->read_locked(uint16_t(page << 8 | i));
        return hex_bytes(b, sizeof b);
    }
    nlohmann::json j = nlohmann::json::object();
    j["chip"] = r->single ? "gsv2001" : "gsv2002";
    j["present"] = r->present;
    j["fail"] = r->fail;
    j["bus"] = r->bus;
    for (int i = 0; i < (r->single ? 1 : 2); ++i) {
        const Source &s = r->rx[i];
        j["rx" + std::to_string(i)] = {{"vic", s.vic ? nlohmann::json(s.vic) : nlohmann::json("none")},
                                       {"audio", s.audio},
                                       {"hdcp", s.hdcp},
                                       {"space", s.space},
                                       {"clock", r->clock_count(i)},
                                       {"five_volt", s.vic ? 1 : 0},
                                       {"hot_plug", r->hpd_level[i]},
                                       {"hot_plug_ms", r->hpd_ms[i]}};
    }
    for (int i = 0; i < 2; ++i) {
        const Sink &s = r->tx[i];
        j["tx" + std::to_string(i + 4)] = {{"sink", s.edid.empty() ? nlohmann::json("none") : nlohmann::json(s.file)},
                                           {"hdcp22", s.hdcp22},
                                           {"hdcp_error", s.hdcp_error},
                                           {"hot_plug", s.edid.empty() ? 0 : 1},
                                           {"hot_plug_pulses", r->tx_pulses[i]},
                                           {"pll_lock", r->tx_locked(i) ? 1 : 0},
                                           {"cipher14", r->cipher14(i) ? 1 : 0},
                                           {"cipher22", r->cipher22(i) ? 1 : 0},
                                           {"hdcp_state", r->hdcp_state(i)}};
        nlohmann::json scdc = nlohmann::json::array();
        for (auto &[off, v] : r->scdc_written[i])
            scdc.push_back({off, v});
        j["tx" + std::to_string(i + 4)]["scdc_writes"] = scdc;
    }
    // As the source on Rx 0 reads it: with the physical address in the
    // extension (page 0x26 register 0x71 bit 7 its position) the chip
    // presents that block with its checksum made good.
    uint8_t edid[256];
    std::memcpy(edid, &r->regs[kRxEdidPage << 8], 256);
    if (r->regs[0x2671] & 0x80) {
        unsigned sum = 0;
        for (int i = 128; i < 255; ++i)
            sum += edid[i];
        edid[255] = uint8_t(0x100 - (sum & 0xFF));
    }
    j["rx_edid"] = hex_bytes(edid, 256);
    j["messages"] = r->messages;
    j["bytes"] = r->bytes;
    return j;
}

bool repeater_model_set(const std::vector<std::pair<std::string, std::string>> &kv, std::string *error) {
    auto r = current_repeater();
    if (!r) {
        *error = "no repeater on this board";
        return false;
    }
    for (auto &p : kv)
        if (p.first == "bus") {
            *error = "the repeater's bus is set in board.json";
            return false;
        }
    std::lock_guard<std::mutex> lk(r->mu);
    return apply(*r, kv, error);
}

} // namespace boardsim
