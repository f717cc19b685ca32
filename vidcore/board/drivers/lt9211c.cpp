// The TTL-to-MIPI bridge between the SDI receiver's BT1120 output and the
// capture port. Two small state machines bring its receive side (TTL input,
// receive PLL, input timing) and its transmit side (MIPI PHY, transmit PLL,
// D-PHY timing, read delay) up; the bridge-chip manager steps both once a
// pass with the format the SDI receiver reported.
//
// Registers are paged: 0xFF selects the bank (0x81, 0x82, 0x85, 0x86,
// 0x87, 0xD4); "0xD4A9" below is offset 0xA9 of bank 0xD4. What they read
// is outside input (a dead bus reads 255), so every division checks its
// divisor and every field is masked to its width.
#include "board_access.h"
#include "log.h"
#include "lt_bridge.h"
#include "lt_bridge_test.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

struct TimingEntry {
    uint16_t hfp, hs, hbp, hact, htotal, vfp, vs, vbp, vact, vtotal;
    uint8_t rate;
};
const TimingEntry kTimings[15] = {
    {88, 44, 148, 1920, 2200, 4, 5, 36, 1080, 1125, 60},  {528, 44, 148, 1920, 2640, 4, 5, 36, 1080, 1125, 50},
    {88, 44, 148, 1920, 2200, 4, 5, 36, 1080, 1125, 30},  {528, 44, 148, 1920, 2640, 4, 5, 36, 1080, 1125, 25},
    {638, 44, 148, 1920, 2750, 4, 5, 36, 1080, 1125, 24}, {110, 40, 220, 1280, 1650, 5, 5, 20, 720, 750, 60},
    {110, 40, 220, 1280, 1650, 5, 5, 20, 720, 750, 30},   {440, 40, 220, 1280, 1980, 5, 5, 20, 720, 750, 50},
    {440, 40, 220, 1280, 1980, 5, 5, 20, 720, 750, 25},   {16, 62, 60, 720, 858, 9, 6, 30, 480, 525, 60},
    {12, 64, 68, 720, 864, 5, 5, 39, 576, 625, 50},       {88, 44, 148, 1920, 2200, 2, 5, 15, 540, 562, 60},
    {528, 44, 148, 1920, 2640, 2, 5, 15, 540, 562, 50},   {16, 62, 60, 720, 858, 4, 3, 15, 240, 525, 60},
    {12, 64, 68, 720, 864, 5, 5, 39, 288, 625, 50},
};

const char *const kFormatNames[11] = {"RGB 6bit",     "RGB 6bit L",   "RGB 565bit",  "RGB 8bit",
                                      "RGB 10bit",    "RGB 12bit",    "YUV422 8bit", "YUV422 10bit",
                                      "YUV422 12bit", "YUV420 8bit",  "YUV420 10bit"};
constexpr int kFormatYuv422_8 = 6;
constexpr int kInputBt1120_16 = 6;

enum { LOG_DEBUG, LOG_INFO, LOG_WARN, LOG_ERROR, LOG_CRIT };

struct MipiTx {
    int burst, format, bpp, ports, lanes;
    long data_rate;     // kbit/s a lane
    long half_pix_clk;  // kHz
};
struct Measured {
    int hfp, hs, hbp, hact, htotal, vfp, vs, vbp, vact, vtotal;
    int frame_rate, hpol, vpol;
};
struct Dphy {
    int ck_zero, ck_pre, ck_post, hs_lpx, hs_prep, hs_trail, hs_rqst;
};

// Only the manager's thread steps the chip after the attach; the lock
// keeps a test's reset from racing it.
std::mutex g_mipi_mu;
int g_mipi_fd = -1;
int g_width = 0, g_height = 0;
uint8_t g_rate = 0;
int g_rx_state = 1, g_rx_changed = 0;
int g_tx_state = 1, g_tx_changed = 0;
int g_video_ready = 0, g_rx_error = 0;
void (*g_rx_event)(int) = nullptr;
MipiTx g_tx{};
Measured g_in{};
Dphy g_dphy{};
int g_input_mode = 0;

void mipi_page(int p) { i2c_write_byte_data(g_mipi_fd, 0xFF, p); }
int mipi_rd(int reg) { return i2c_read_byte_data(g_mipi_fd, reg) & 0xFF; }
void mipi_wr(int reg, int value) { i2c_write_byte_data(g_mipi_fd, reg, value & 0xFF); }
int rd16(int reg) { return mipi_rd(reg) << 8 | mipi_rd(reg + 1); }
void wr16(int reg, int value) {
    mipi_wr(reg, value >> 8);
    mipi_wr(reg + 1, value);
}
void set_bits(int reg, int bits) { mipi_wr(reg, mipi_rd(reg) | bits); }
void clear_bits(int reg, int bits) { mipi_wr(reg, mipi_rd(reg) & ~bits); }

void rx_event(int event) {
    if (event == 1)
        g_video_ready = 1;
    else if (event == 2)
        g_video_ready = 0;
    else if (event == 3)
        g_rx_error = 1;
}

int rate_class(int rate) {
    if (rate >= 29 && rate <= 31)
        return 30;
    if (rate >= 59 && rate <= 61)
        return 60;
    if (rate >= 119 && rate <= 121)
        return 120;
    return rate;
}

void rx_state_set(int s) {
    if (s == g_rx_state)
        return;
    const int was = g_rx_state;
    g_rx_state = s;
    g_rx_changed = 1;
    LTLog(LOG_DEBUG, "RxState = 0x%02x", s);
    if (s == 6 && g_rx_event)
        g_rx_event(1);
    else if (was == 6 && g_rx_event)
        g_rx_event(2);
}

void tx_state_set(int s) {
    if (s == g_tx_state)
        return;
    g_tx_state = s;
    g_tx_changed = 1;
    LTLog(LOG_DEBUG, "TxState = 0x%02x", s);
}

// The frequency meter on selector `s`, in kHz.
long freq_meter(int s) {
    mipi_page(0x86);
    mipi_wr(0x90, s);
    msleep(5);
    if ((mipi_rd(0x98) & 0x60) == 0x60)
        LTLog(LOG_DEBUG, "FM CLOCK DET Stable");
    else
        LTLog(LOG_DEBUG, "Frequency meter output clock status unStable");
    mipi_wr(0x90, s | 0x80);
    const long v = long(mipi_rd(0x98) & 0x0F) << 16 | long(mipi_rd(0x99)) << 8 | mipi_rd(0x9A);
    mipi_wr(0x90, mipi_rd(0x90) & 0x7F);
    return v;
}

const TimingEntry *find_timing(int hact, int vact, int rate) {
    for (const TimingEntry &e : kTimings)
        if (e.hact == hact && e.vact == vact && e.rate == rate)
            return &e;
    return nullptr;
}

void write_timing(const TimingEntry &e) {
    mipi_page(0x85);
    wr16(0xD0, e.hact);
    wr16(0xD2, e.hbp);
    wr16(0xD4, e.hfp);
    wr16(0xD6, e.hs);
    wr16(0xD8, e.htotal);
    wr16(0xDA, e.vact);
    wr16(0xDC, e.vbp);
    wr16(0xDE, e.vfp);
    wr16(0xE0, e.vs);
    LTLog(LOG_INFO, "self timing set:");
    LTLog(LOG_INFO, "hfp, hs, hbp, hact, htotal = %d %d %d %d %d", e.hfp, e.hs, e.hbp, e.hact, e.htotal);
    LTLog(LOG_INFO, "vfp, vs, vbp, vact, vtotal = %d %d %d %d %d", e.vfp, e.vs, e.vbp, e.vact, e.vtotal);
}

bool rx_pll_calibrate() {
    mipi_page(0x82);
    mipi_wr(0x1E, 0x40);
    mipi_wr(0x20, 0x02);
    mipi_wr(0x22, 0x00);
    set_bits(0x61, 0x02);
    mipi_page(0x81);
    clear_bits(0x03, 0x80);
    msleep(1);
    set_bits(0x03, 0x80);
    msleep(20);
    for (int i = 0; i < 5; ++i) {
        mipi_page(0x81);
        mipi_wr(0x03, 0x7F);
        msleep(1);
        mipi_wr(0x03, 0xFF);
        msleep(10);
        mipi_page(0x82);
        mipi_wr(0x24, 0x02);
        mipi_page(0x87);
        set_bits(0x06, 0x01);
        msleep(300);
        if ((mipi_rd(0x31) & 5) == 5) {
            LTLog(LOG_INFO, "Rx Pll Cal done and Lock");
            LTLog(LOG_INFO, "vmax, vmin = 0x%02x 0x%02x", mipi_rd(0x30) & 0x3F, mipi_rd(0x2F) & 0x3F);
            LTLog(LOG_INFO, "vcoset = 0x%02x", mipi_rd(0x32) & 0x3F);
            mipi_page(0x81);
            mipi_wr(0x0D, 0x7E);
            mipi_wr(0x0D, 0x7F);
            return true;
        }
        LTLog(LOG_INFO, "Rx Pll Cal not done");
    }
    mipi_page(0x81);
    mipi_wr(0x0D, 0x7E);
    mipi_wr(0x0D, 0x7F);
    return false;
}

void measured_timing_check() {
    mipi_page(0x82);
    mipi_wr(0x22, 0x00);
    mipi_page(0x86);
    msleep(100);
    const int hact_raw = rd16(0x5C);
    const int htotal = rd16(0x60);
    const int vact = rd16(0x5E);
    const int vtotal = rd16(0x62);
    LTLog(LOG_INFO, "************timing set phase: 0x%02x", 0);
    mipi_page(0x85);
    const int flags = mipi_rd(0xBF);
    int hact = hact_raw;
    if (flags & 0x01) {
        LTLog(LOG_INFO, "flag check:   BTA_T1004");
        hact = hact_raw - 2;
    } else if (flags & 0x02) {
        LTLog(LOG_INFO, "flag check:   BT656");
        hact = hact_raw - 2;
    } else if (flags & 0x04) {
        LTLog(LOG_INFO, "flag check:   8bit BT1120");
        hact = hact_raw - 4;
    } else if (flags & 0x08) {
        LTLog(LOG_INFO, "flag check:   16bit BT1120");
        hact = hact_raw - 4;
    } else {
        LTLog(LOG_INFO, "No flag fit!");
    }
    LTLog(LOG_INFO, "hact, htotal, vact, vtotal = %d %d %d %d", hact, htotal, vact, vtotal);
    const TimingEntry *e = find_timing(hact, vact, g_rate);
    if (!e) {
        LTLog(LOG_INFO, "No timing fit!");
        return;
    }
    LTLog(LOG_INFO, "uci fit = 0x%02x", unsigned(e - kTimings));
    LTLog(LOG_INFO, "ucihact, ucivact = %d %d", e->hact, e->vact);
    write_timing(*e);
}

void requested_timing_set() {
    const TimingEntry *e = find_timing(g_width, g_height, g_rate);
    if (!e) {
        LTLog(LOG_INFO, "No timing fit!");
        return;
    }
    write_timing(*e);
    msleep(100);
    mipi_page(0x86);
    const int pol = mipi_rd(0x4F);
    LTLog(LOG_INFO, "TTL input sync_polarity = 0x%02x", pol);
    mipi_page(0x85);
    int c7 = mipi_rd(0xC7);
    if (!(pol & 0x04)) {
        c7 &= ~0x01;
        LTLog(LOG_INFO, "sync mode enable, set hsync pol");
    }
    if (!(pol & 0x08)) {
        c7 &= ~0x02;
        LTLog(LOG_INFO, "sync mode enable, set vsync pol");
    }
    c7 = (c7 & ~0x04) | 0x80;
    LTLog(LOG_INFO, "sync mode enable, generate de");
    mipi_wr(0xC7, c7);
    clear_bits(0xC8, 0x80);
}

void video_check_log() {
    mipi_page(0x82);
    mipi_wr(0x22, 0);
    msleep(100);
    mipi_page(0x86);
    const int pol = mipi_rd(0x4F);
    const int hfp = rd16(0x58), hs = rd16(0x50), hbp = rd16(0x54), hact = rd16(0x5C), htotal = rd16(0x60);
    const int vfp = mipi_rd(0x5B), vs = rd16(0x52), vbp = mipi_rd(0x57), vact = rd16(0x5E), vtotal = rd16(0x62);
    LTLog(LOG_INFO, "************video check phase: 0x%02x", 0);
    LTLog(LOG_INFO, "sync_polarity = 0x%02x", pol);
    LTLog(LOG_INFO, "hfp, hs, hbp, hact, htotal = %d %d %d %d %d", hfp, hs, hbp, hact, htotal);
    LTLog(LOG_INFO, "vfp, vs, vbp, vact, vtotal = %d %d %d %d %d", vfp, vs, vbp, vact, vtotal);
}

void rx_step() {
    switch (g_rx_state) {
    case 1:
        rx_state_set(2);
        break;
    case 2:
        mipi_page(0x82);
        mipi_wr(0x01, 0x22);
        mipi_wr(0x60, 0x0A);
        mipi_wr(0x61, 0x23);
        mipi_wr(0x61, 0x33);
        mipi_wr(0x62, 0x08);
        mipi_page(0x85);
        mipi_wr(0xE9, 0x88);
        mipi_page(0x81);
        mipi_wr(0x80, 0x00);
        mipi_wr(0x08, 0x7F);
        mipi_page(0x85);
        mipi_wr(0x30, (mipi_rd(0x30) & 0xF8) | 0x02);
        rx_state_set(3);
        break;
    case 3:
        mipi_page(0x85);
        mipi_wr(0xC1, 0);
        mipi_wr(0xC4, 0);
        mipi_wr(0xC5, 0);
        mipi_wr(0xC6, 0);
        mipi_wr(0xC7, 0x07);
        mipi_wr(0xC8, 0x04);
        mipi_wr(0xE8, 0);
        set_bits(0xC8, 0x28);
        LTLog(LOG_INFO, "Sync Mode:    Embedded");
        clear_bits(0xC8, 0x80);
        LTLog(LOG_INFO, "Video Format:    P Format");
        mipi_page(0x81);
        mipi_wr(0x0D, 0x7E);
        mipi_wr(0x0D, 0x7F);
        mipi_page(0x85);
        set_bits(0xC9, 0x05);
        mipi_wr(0xC4, 0x00);
        mipi_wr(0xC5, 0x40);
        LTLog(LOG_INFO, "TTLRx Input Mode:    BT1120_16BIT");
        g_input_mode = kInputBt1120_16;
        rx_state_set(4);
        break;
    case 4:
        if (!rx_pll_calibrate()) {
            rx_state_set(2);
            break;
        }
        mipi_page(0x81);
        mipi_wr(0x80, mipi_rd(0x80) & 0xFC);
        mipi_page(0x86);
        mipi_wr(0x3F, 6);
        measured_timing_check();
        mipi_page(0x86);
        mipi_wr(0x3F, 2);
        requested_timing_set();
        rx_state_set(5);
        break;
    case 5:
        mipi_page(0x81);
        mipi_wr(0x80, (mipi_rd(0x80) & 0xFC) | 0x01);
        mipi_page(0x86);
        mipi_wr(0x3F, 2);
        LTLog(LOG_INFO, "TTL input dclock: %ld", freq_meter(0x19));
        video_check_log();
        if (g_rx_event)
            g_rx_event(1);
        rx_state_set(6);
        break;
    default:
        break;
    }
}

void mipi_output(bool on) {
    mipi_page(0xD4);
    if (on) {
        set_bits(0x89, 0x20);
        LTLog(LOG_INFO, "Mipi CSI Out");
        return;
    }
    clear_bits(0x89, 0x30);
    mipi_page(0x81);
    mipi_wr(0x03, 0xBF);
}

// Twelve values, each read after its own measurement restart.
void input_timing_read() {
    int *const fields[10] = {&g_in.hfp, &g_in.hs, &g_in.hbp, &g_in.hact, &g_in.htotal,
                             &g_in.vfp, &g_in.vs, &g_in.vbp, &g_in.vact, &g_in.vtotal};
    const int regs[10] = {0x58, 0x50, 0x54, 0x5C, 0x60, 0x5A, 0x52, 0x56, 0x5E, 0x62};
    for (int i = 0; i < 12; ++i) {
        mipi_page(0x81);
        mipi_wr(0x0B, 0x7F);
        mipi_wr(0x0B, 0xFF);
        msleep(80);
        mipi_page(0x86);
        if (i < 10)
            *fields[i] = rd16(regs[i]);
        else if (i == 10)
            g_in.hpol = mipi_rd(0x4F) & 0x01;
        else
            g_in.vpol = mipi_rd(0x4F) >> 1 & 0x01;
    }
    mipi_page(0x86);
    const long period = long(mipi_rd(0x43)) << 16 | long(mipi_rd(0x44)) << 8 | mipi_rd(0x45);
    // No count (a dead meter) is no rate rather than a division by zero.
    g_in.frame_rate = period > 0 ? int((25000000 + period / 2) / period) : 0;
}

void dphy_timing() {
    const long b = freq_meter(0x09);
    const long mhz = b / 1000;
    LTLog(LOG_INFO, "byteclk: %ldM", mhz);
    const long k = long(1.92 * double(mhz));
    const long t = long(0.07 * double(mhz));
    g_dphy.hs_prep = int(k / 32);
    g_dphy.hs_lpx = g_dphy.hs_prep + 1;
    g_dphy.hs_trail = int(t + 4);
    g_dphy.ck_post = int(t + 7);
    g_dphy.ck_zero = int(k / 8);
    g_dphy.hs_rqst = int(b / 10000);
    g_dphy.ck_pre = 2;
    mipi_page(0xD4);
    mipi_wr(0x8A, g_dphy.hs_rqst);
    mipi_wr(0xA4, g_dphy.hs_lpx);
    mipi_wr(0xA5, g_dphy.hs_prep);
    mipi_wr(0xA6, g_dphy.hs_trail);
    mipi_wr(0xA7, g_dphy.ck_zero);
    mipi_wr(0xA9, g_dphy.ck_post);
    LTLog(LOG_INFO, "ck_post (0xD4A9) = 0x%02x", g_dphy.ck_post & 0xFF);
    LTLog(LOG_INFO, "ck_zero (0xD4A7) = 0x%02x", g_dphy.ck_zero & 0xFF);
    LTLog(LOG_INFO, "hs_lpx  (0xD4A4) = 0x%02x", g_dphy.hs_lpx & 0xFF);
    LTLog(LOG_INFO, "hs_prep (0xD4A5) = 0x%02x", g_dphy.hs_prep & 0xFF);
    LTLog(LOG_INFO, "hs_trail(0xD4A6) = 0x%02x", g_dphy.hs_trail & 0xFF);
    LTLog(LOG_INFO, "hs_rqst (0xD48A) = 0x%02x", g_dphy.hs_rqst & 0xFF);
}

void read_delay() {
    const int64_t lanes_rate = int64_t(g_tx.ports) * (g_tx.data_rate / 16000);
    const int64_t L = g_tx.ports == 1 && g_tx.lanes == 8 ? lanes_rate * 2 : lanes_rate;
    const int64_t P = g_in.hs / 2 + g_in.hbp / 2;
    const int64_t C = g_tx.half_pix_clk / 1000;
    mipi_page(0xD4);
    const int64_t e = int64_t(mipi_rd(0x84) & 3) << 8 | mipi_rd(0x85);
    const int64_t f = int64_t(mipi_rd(0xC1) & 0x3F) << 8 | mipi_rd(0xC2);
    int64_t rddly = 0;
    // A half clock below 1 MHz (no clock measured) has no delay to give.
    if (C > 0) {
        rddly = std::max<int64_t>(L * P / C - e, 0);
        if (g_tx.ports == 1) {
            const int64_t r2 = std::max<int64_t>(L * (P + g_in.hact / 2) / C - e - f, 0);
            rddly = std::max(rddly, r2);
        }
        rddly += (L * (32768 / (2 * g_tx.bpp) + P) / C - e) / 7;
    }
    wr16(0x82, int(rddly & 0xFFFF));
    LTLog(LOG_INFO, "rddly is 0x%04lx;", long(rddly & 0xFFFF));
}

// TX state 3: false when the transmit PLL did not lock (the state stays).
bool tx_configure() {
    mipi_page(0x85);
    mipi_wr(0x30, mipi_rd(0x30) & 0x3F);
    mipi_wr(0x30, mipi_rd(0x30) & 0xBF);

    g_tx.burst = 1;
    g_tx.format = kFormatYuv422_8;
    g_tx.bpp = 16;
    g_tx.ports = 1;
    g_tx.lanes = 4;
    LTLog(LOG_INFO, "burst:0x%02x", g_tx.burst);
    const long pix = freq_meter(0x10);
    if (pix > 1 && pix / 2 != g_tx.half_pix_clk)
        g_tx.half_pix_clk = pix / 2;
    if (long(g_tx.bpp) * g_tx.half_pix_clk * 2 / g_tx.lanes > 2700000)
        LTLog(LOG_ERROR, "Over Maximum MIPITX Datarate");

    long rate = long(g_tx.bpp) * g_tx.half_pix_clk * 2 / (g_tx.ports * g_tx.lanes) + (g_tx.burst ? 120000 : 80000);
    g_tx.data_rate = std::min(std::max(rate, 80000L), 2700000L);

    long phy = g_tx.data_rate;
    mipi_page(0x82);
    if (phy > 1500000)
        phy /= 2;
    else
        clear_bits(0x36, 0x10);
    int n1, code;
    if (phy >= 640000) {
        n1 = 1;
        code = 0x40;
    } else if (phy >= 320000) {
        n1 = 2;
        code = 0x00;
    } else if (phy >= 160000) {
        n1 = 4;
        code = 0x10;
    } else if (phy >= 80000) {
        n1 = 8;
        code = 0x20;
    } else {
        n1 = 16;
        code = 0x30;
    }
    mipi_wr(0x32, (mipi_rd(0x32) & 0x8F) | code);
    LTLog(LOG_INFO,
          "ulMipiDataRate:%ld, ulHalfPixClk:%ld, ulMpiTXPhyClk:%ld, ucBpp:%d, ucTxPortNum:0x%02x, ucTxLaneNum:0x%02x",
          g_tx.data_rate, g_tx.half_pix_clk, phy, g_tx.bpp, g_tx.ports, g_tx.lanes);
    const int m2 = int(phy * n1 / 25000) & 0xFF;
    mipi_page(0x82);
    mipi_wr(0x30, 0x02);
    mipi_wr(0x31, 0x28);
    clear_bits(0x32, 0x0C);
    mipi_wr(0x34, 0x01);
    mipi_wr(0x35, m2);
    LTLog(LOG_INFO, "ucSericlkDiv N1:0x%02x, ucDivSet M2:0x%02x", n1, m2);

    msleep(20);
    bool locked = false;
    for (int i = 0; i < 3 && !locked; ++i) {
        mipi_page(0x81);
        mipi_wr(0x0C, 0x78);
        mipi_page(0x87);
        mipi_wr(0x0F, 0x00);
        mipi_page(0x81);
        mipi_wr(0x0C, 0xF9);
        mipi_page(0x87);
        mipi_wr(0x0F, 0x01);
        msleep(10);
        locked = (mipi_rd(0x39) & 7) == 5;
    }
    if (!locked) {
        LTLog(LOG_ERROR, "Tx Pll Unlocked");
        return false;
    }
    LTLog(LOG_INFO, "Tx Pll Lock");

    mipi_page(0x82);
    set_bits(0x36, 0x80);

    input_timing_read();

    mipi_page(0xD4);
    wr16(0x7E, g_in.hact);
    wr16(0x7C, g_in.vact);
    const int h_start = g_in.hs + g_in.hbp;
    set_bits(0x84, (h_start >> 8) & 0xFC);
    mipi_wr(0x85, h_start);
    wr16(0x80, g_in.vs + g_in.vbp);
    mipi_wr(0x7A, g_in.hact >> 10);
    mipi_wr(0x7B, g_in.hact >> 2);
    int pol = mipi_rd(0x70);
    pol = g_in.hpol ? pol & ~0x02 : pol | 0x02;
    pol = g_in.vpol ? pol & ~0x01 : pol | 0x01;
    mipi_wr(0x70, pol);

    mipi_page(0x82);
    set_bits(0x36, 0x01);
    LTLog(LOG_INFO, "MIPI Output PortA");
    mipi_wr(0x53, 0xEE);
    if (g_tx.data_rate < 1050001 || g_tx.data_rate > 1500000) {
        mipi_wr(0x37, 0x11);
        mipi_wr(0x38, 0x35);
        mipi_wr(0x39, 0x70);
        mipi_wr(0x3A, 0xC6);
        mipi_wr(0x3B, 0x21);
        mipi_wr(0x46, 0x4C);
        mipi_wr(0x47, 0x4C);
        mipi_wr(0x48, 0x48);
        for (int r = 0x49; r <= 0x4C; ++r)
            mipi_wr(r, 0x4C);
        mipi_wr(0x4D, 0x48);
        mipi_wr(0x4E, 0x4C);
        mipi_wr(0x4F, 0x4C);
    }
    mipi_page(0x81);
    mipi_wr(0x03, 0xBF);
    mipi_wr(0x03, 0xFF);

    dphy_timing();

    mipi_page(0xD4);
    clear_bits(0x89, 0x03);
    mipi_page(0x85);
    set_bits(0x4A, 0x40);
    set_bits(0x50, 0x40);
    set_bits(0x4B, 0x02);
    for (int r = 0x4C; r <= 0x4F; ++r)
        set_bits(r, 0x01);
    set_bits(0x51, 0x02);
    for (int r = 0x52; r <= 0x55; ++r)
        set_bits(r, 0x01);
    mipi_page(0xD4);
    mipi_wr(0xAA, 0xAA);
    set_bits(0x89, 0x80);
    set_bits(0x87, 0x01);
    mipi_wr(0x88, 0x01);
    mipi_wr(0x86, 0x1E);
    mipi_wr(0xB9, 0x10);
    LTLog(LOG_INFO, "MipiTx Output Format: %s", kFormatNames[g_tx.format]);

    const int v = g_tx.burst ? ((g_dphy.hs_trail + 3 * g_dphy.hs_rqst + 9) >> 1) + 22
                             : g_dphy.hs_rqst + ((g_dphy.hs_trail + 13) >> 1) + 20;
    mipi_page(0xD4);
    set_bits(0x84, v >= 1024 ? 3 : v >> 8);
    mipi_wr(0x85, v >= 1024 ? 255 : v);

    read_delay();

    mipi_page(0xD4);
    clear_bits(0xAB, 0x20);
    msleep(5);
    set_bits(0xAB, 0x20);
    msleep(1);
    clear_bits(0xAB, 0x20);
    set_bits(0xAB, 0x0F);
    mipi_wr(0xAC, 0x18);
    mipi_wr(0xAD, 0x00);
    mipi_wr(0xAE, 0x20);
    set_bits(0xAB, 0x10);
    msleep(10);
    clear_bits(0xAB, 0x10);
    mipi_wr(0xAE, 0x00);
    return true;
}

void tx_action() {
    switch (g_tx_state) {
    case 1:
        g_tx = MipiTx{};
        tx_state_set(2);
        break;
    case 2:
        if (g_tx_changed) {
            mipi_output(false);
            g_tx_changed = 0;
        }
        if (g_video_ready)
            tx_state_set(3);
        break;
    case 3:
        if (tx_configure())
            tx_state_set(4);
        break;
    case 4:
        mipi_page(0xD4);
        mipi_wr(0xA2, 0x01);
        mipi_wr(0xAB, 0x00);
        mipi_wr(0xB6, 0x10);
        mipi_wr(0xA3, 0x04);
        mipi_wr(0x9A, 0xC2);
        mipi_wr(0x9B, 0x46);
        mipi_wr(0x9C, 0x02);
        mipi_wr(0x9D, 0x50);
        mipi_wr(0x9E, 0x10);
        mipi_wr(0x9F, 0x50);
        msleep(5);
        LTLog(LOG_INFO, "Finish initial panel");
        mipi_output(true);
        tx_state_set(5);
        break;
    default:
        break;
    }
}

void tx_step() {
    if (g_tx_state < 3 || g_video_ready) {
        tx_action();
        return;
    }
    mipi_output(false);
    tx_state_set(2);
    tx_action();
}

} // namespace

void LTLog(int level, const char *fmt, ...) {
    static const char *const kLevels[5] = {"DEBUG", "INFO", "WARN", "ERROR", "CRIT"};
    if (level < 0 || level > 4)
        return;
    char msg[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    LOGD("[%s] %s\n", kLevels[level], msg);
}

int lt9211c_attach(int fd) {
    if (fd <= 0)
        return -1;
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    g_mipi_fd = fd;
    mipi_page(0x81);
    const int id0 = mipi_rd(0x00), id1 = mipi_rd(0x01), id2 = mipi_rd(0x02);
    LTLog(LOG_INFO, "LT9211C Chip ID: 0x%02x 0x%02x 0x%02x", id0, id1, id2);
    LTLog(LOG_INFO, "LT9211C Code Version: U2");
    g_rx_state = 1;
    g_rx_changed = 0;
    g_video_ready = 0;
    g_rx_error = 0;
    g_rx_event = rx_event;
    g_tx_state = 1;
    g_tx_changed = 0;
    return 0;
}

int lt9211c_set_format(int fd, int width, int height, int frame_rate) {
    const int cls = rate_class(frame_rate);
    if (fd <= 0)
        return -1;
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    g_width = width;
    g_height = height;
    g_rate = uint8_t(cls);
    rx_step();
    tx_step();
    return 0;
}

int lt9211c_format_changed(int width, int height, int frame_rate) {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    if (width != g_width || height != g_height)
        return 1;
    return uint8_t(rate_class(frame_rate)) != g_rate ? 1 : 0;
}

void lt9211c_dump_registers(int bank) {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    mipi_page(bank);
    for (int r = 0; r < 256; ++r)
        printf("0x%x = 0x%x\n", unsigned(r), unsigned(mipi_rd(r)));
}

int lt9211c_input_mode() {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    return g_input_mode;
}

void lt9211c_reset_for_test() {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    g_mipi_fd = -1;
    g_width = g_height = 0;
    g_rate = 0;
    g_rx_state = g_tx_state = 1;
    g_rx_changed = g_tx_changed = 0;
    g_video_ready = g_rx_error = 0;
    g_rx_event = nullptr;
    g_tx = MipiTx{};
    g_in = Measured{};
    g_dphy = Dphy{};
    g_input_mode = 0;
}

int lt9211c_rx_state_for_test() {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    return g_rx_state;
}

int lt9211c_tx_state_for_test() {
    std::lock_guard<std::mutex> lk(g_mipi_mu);
    return g_tx_state;
}
