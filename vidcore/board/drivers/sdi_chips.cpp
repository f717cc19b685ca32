// The SDI and HDMI bridge chips (see sdi_chips.h). Their log lines are the
// bridge-chip manager's.
#define LOG_SOURCE_NAME "ltchips_manager"

#include "sdi_chips.h"

#include "board_access.h"
#include "board_io.h"
#include "log.h"
#include "product_config.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The bit-banged bus' lines while open (-1 closed).
std::atomic<int> g_bb_cs{-1}, g_bb_clk{-1}, g_bb_dout{-1}, g_bb_din{-1};

// Facts about the board, set through sdi_chips_set_board. The product stays -1 until then. A
// nonzero g_sdi_kx480 sends GV7700_Reset and GV7700_ONOFF to the GS2972's line instead.
std::atomic<int> g_sdi_product{-1}, g_sdi_kx480{0}, g_sdi_aux_present{0}, g_sdi_output_mode{0};

// Transmitter and receiver state.
std::atomic<int> g_gv7700_power{1}, g_sdirec_power{1}, g_gs2972_power{1};
// g_gv7601_level_b remembers across calls that the level B writes were done; g_gv7601_3g doubles
// the 1080p rate picked in GV7601_Run.
std::atomic<int> g_gv7601_level_b{0}, g_gv7601_3g{0};
// ST 352 cache: -1 while cleared.
std::atomic<int> g_st352_enable{-1}, g_st352_fps{-1};
std::atomic<int> g_gv7700_audio{-1};
std::atomic<int> g_sdi_3g_last{-1};
// The KX480 loop.
std::atomic<int> g_kx_level{1}, g_kx_3g{0}, g_kx_on{0}, g_kx_reset_pending{0};

// With the cache at -1 the next GV7700_ANC_ST352 writes its registers again instead of returning
// early. Every reset or power change of a transmitter has to end here.
void st352_clear() {
    g_st352_enable = -1;
    g_st352_fps = -1;
}

bool sdi_box() { return is_sdi_box_product(g_sdi_product.load()); }

// The lock covers one write only. The resets sleep between two calls, so other lines can still be
// switched during a 100 ms pulse.
void line_set(int gpio, int value) {
    std::lock_guard<std::mutex> lk(ltchips_line_mutex());
    gpio_set_value(gpio, value);
}

bool bb_lines_open() { return g_bb_cs >= 0 && g_bb_clk >= 0 && g_bb_dout >= 0 && g_bb_din >= 0; }

// Sends one byte, highest bit first, and collects one at the same time: the data line is set while
// the clock is low, the input is sampled while it is high. 0x82 goes out as 1,0,0,0,0,0,1,0.
uint8_t bb_exchange(uint8_t out) {
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
        gpio_set_value(g_bb_dout, (out >> bit) & 1);
        gpio_set_value(g_bb_clk, 1);
        int v = 0;
        // A failed read of the line counts as a 0 bit, so the byte keeps its length.
        if (gpio_get_value(g_bb_din, &v) != 0)
            v = 0;
        gpio_set_value(g_bb_clk, 0);
        in = uint8_t(in << 1 | (v & 1));
    }
    return in;
}

// A two-byte transfer; a caller without interest in the answer passes null and the bytes land in a
// local buffer.
int spi_xfer(int fd, uint8_t a, uint8_t b, uint8_t *rx) {
    const uint8_t tx[2] = {a, b};
    uint8_t dummy[2] = {};
    return gspi_transfer(fd, tx, rx ? rx : dummy, 2);
}

// The register parts of a value: bits hi..lo.
unsigned bits(unsigned v, int hi, int lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

} // namespace

// A function-local static is built on first use, so code in other units can take the lock whatever
// the order of static initialisation.
std::mutex &ltchips_line_mutex() {
    static std::mutex mu;
    return mu;
}

// ---- SPI access ------------------------------------------------------------

int gspi_open(const char *path, int chip_select) {
    // This name is no device path: it selects the bit-banged bus, whose four lines are fixed, and
    // chip_select is ignored.
    if (path && std::strcmp(path, "gs2972-gpio") == 0) {
        const int lines[4] = {kGspiBitBangCs, kGspiBitBangClk, kGspiBitBangDout, kGspiBitBangDin};
        bool ok = true;
        // gpio_request stands before `&& ok` so that each line is requested even after one has
        // failed; the failure branch then releases all four alike.
        for (int i = 0; i < 4; ++i)
            ok = gpio_request(lines[i], i < 3 ? "out" : "in") >= 0 && ok;
        if (!ok) {
            for (int l : lines)
                gpio_release(l);
            return -1;
        }
        // Published only after all four requests succeeded, because bb_lines_open takes these
        // values as the sign of a usable bus. The bus then idles with select high and clock low.
        g_bb_cs = kGspiBitBangCs;
        g_bb_clk = kGspiBitBangClk;
        g_bb_dout = kGspiBitBangDout;
        g_bb_din = kGspiBitBangDin;
        gpio_set_value(g_bb_cs, 1);
        gpio_set_value(g_bb_clk, 0);
        gpio_set_value(g_bb_dout, 0);
        return kGspiBitBangHandle;
    }
    // On a real SPI device the select is a GPIO which the read and write functions drive
    // themselves, so it has to be an output before the first transfer.
    gpio_request(chip_select, "out");
    return spi_open_with(path, SpiOptions{0, 8, 200000, 0});
}

int gspi_close(int handle, int chip_select) {
    if (handle == kGspiBitBangHandle) {
        // Lines already at -1 are skipped, so closing the bit-banged bus twice releases nothing
        // twice.
        for (std::atomic<int> *l : {&g_bb_cs, &g_bb_clk, &g_bb_dout, &g_bb_din}) {
            if (*l >= 0)
                gpio_release(*l);
            *l = -1;
        }
        return 0;
    }
    gpio_release(chip_select);
    if (handle > 0)
        spi_close(handle);
    return 0;
}

int gspi_transfer(int fd, const uint8_t *tx, uint8_t *rx, int length) { return spi_transfer(fd, tx, rx, length); }

// An access is an address word with the top bit set for a read, then a data word, high byte first.
// Register 0x0201 is asked for with 0x82 0x01. The bit-banged bus keeps only four bits of the
// address' high byte.
int gspi_read16(int handle, int chip_select, uint16_t reg, uint16_t *value) {
    if (handle == kGspiBitBangHandle) {
        if (!bb_lines_open() || !value)
            return -1;
        gpio_set_value(g_bb_cs, 0);
        bb_exchange(uint8_t(((reg >> 8) & 0x0F) | 0x80));
        bb_exchange(uint8_t(reg & 0xFF));
        board_sleep_us(1);
        // The declarators are evaluated from left to right, so the first byte on the wire is the
        // high one.
        const uint8_t hi = bb_exchange(0), lo = bb_exchange(0);
        gpio_set_value(g_bb_cs, 1);
        *value = uint16_t(hi << 8 | lo);
        return 0;
    }
    uint8_t rx[2] = {};
    // The select stays low over both transfers; raising it in between would end the access before
    // the data word.
    gpio_set_value(chip_select, 0);
    spi_xfer(handle, uint8_t((reg >> 8) | 0x80), uint8_t(reg & 0xFF), nullptr);
    spi_xfer(handle, 0, 0, rx);
    gpio_set_value(chip_select, 1);
    if (value)
        *value = uint16_t(rx[0] << 8 | rx[1]);
    return 0;
}

// The framing of gspi_read16 without the read bit: 0xC989 to register 10 goes out as 00 0A C9 89.
int gspi_write16(int handle, int chip_select, uint16_t reg, uint16_t value) {
    if (handle == kGspiBitBangHandle) {
        if (!bb_lines_open())
            return -1;
        gpio_set_value(g_bb_cs, 0);
        bb_exchange(uint8_t((reg >> 8) & 0x0F));
        bb_exchange(uint8_t(reg & 0xFF));
        bb_exchange(uint8_t(value >> 8));
        bb_exchange(uint8_t(value & 0xFF));
        gpio_set_value(g_bb_cs, 1);
        return 0;
    }
    gpio_set_value(chip_select, 0);
    spi_xfer(handle, uint8_t(reg >> 8), uint8_t(reg & 0xFF), nullptr);
    spi_xfer(handle, uint8_t(value >> 8), uint8_t(value & 0xFF), nullptr);
    gpio_set_value(chip_select, 1);
    return 0;
}

// For the chip with byte registers: a command byte, 21 address bits in three bytes, then the data.
// Register 0x4057 is asked for with A0 00 40 57, and the first of the two bytes that follow is the
// value.
int gspi_read8(int fd, int chip_select, uint32_t addr, uint8_t *value) {
    const uint8_t cmd[4] = {0xA0, uint8_t((addr >> 16) & 0x1F), uint8_t((addr >> 8) & 0xFF), uint8_t(addr & 0xFF)};
    uint8_t rx4[4] = {}, rx[2] = {};
    gpio_set_value(chip_select, 0);
    gspi_transfer(fd, cmd, rx4, 4);
    spi_xfer(fd, 0, 0, rx);
    gpio_set_value(chip_select, 1);
    if (value)
        *value = rx[0];
    return 0;
}

int gspi_write8(int fd, int chip_select, uint32_t addr, uint8_t value) {
    // The value is sent twice, filling a 16-bit data word as gspi_read8 also clocks two bytes.
    // 0xCB to 0x4881 goes out as 20 00 48 81 CB CB.
    const uint8_t tx[6] = {0x20,  uint8_t((addr >> 16) & 0x1F), uint8_t((addr >> 8) & 0xFF), uint8_t(addr & 0xFF),
                           value, value};
    uint8_t rx[6] = {};
    gpio_set_value(chip_select, 0);
    gspi_transfer(fd, tx, rx, 6);
    gpio_set_value(chip_select, 1);
    return 0;
}

// ---- the board -------------------------------------------------------------

void sdi_chips_set_board(int product_id, int kx480_board, int aux_present) {
    g_sdi_product = product_id;
    g_sdi_kx480 = kx480_board;
    g_sdi_aux_present = aux_present;
}

// Run_KX480_Camera_Loop overwrites this with the mode of its own context on each pass;
// GS2972_KX480_Reset is what reads it.
void sdi_chips_set_output_mode(int mode) { g_sdi_output_mode = mode; }

// Makes the next pass of Run_KX480_Camera_Loop that gets to its comparison program the transmitter
// even if the format is unchanged.
void sdi_chips_mark_reset_pending() { g_kx_reset_pending = 1; }

void sdi_chips_reset_for_test() {
    // The three lists repeat the initial values at the top of the file. A new state variable
    // belongs in one of them too, or it carries over from one test to the next.
    for (std::atomic<int> *a : {&g_bb_cs, &g_bb_clk, &g_bb_dout, &g_bb_din, &g_sdi_product, &g_st352_enable,
                                &g_st352_fps, &g_gv7700_audio, &g_sdi_3g_last})
        *a = -1;
    for (std::atomic<int> *a : {&g_sdi_kx480, &g_sdi_aux_present, &g_sdi_output_mode, &g_gv7601_level_b, &g_gv7601_3g,
                                &g_kx_3g, &g_kx_on, &g_kx_reset_pending})
        *a = 0;
    for (std::atomic<int> *a : {&g_gv7700_power, &g_sdirec_power, &g_gs2972_power, &g_kx_level})
        *a = 1;
}

// ---- chip operations -------------------------------------------------------

void LT86102UXE_Reset() {
    // The GV7700's line goes low first and is left low here; on a board without the KX480,
    // GV7700_Reset is the call that pulses it and leaves it high.
    LOGD("GV7700_RST --> 0 \n");
    line_set(98, 0);
    LOGD("LT86102UXE_RST --> 0 \n");
    line_set(105, 0);
    msleep(100);
    line_set(105, 1);
    LOGD("LT86102UXE_RST --> 1 \n");
}

void GV7700_Reset() {
    if (g_sdi_kx480) {
        GS2972_KX480_Reset();
        return;
    }
    LOGD("GV7700_RST --> 0 \n");
    line_set(98, 0);
    msleep(100);
    line_set(98, 1);
    LOGD("GV7700_RST --> 1 \n");
    msleep(100);
    st352_clear();
}

// A power line written on a change only; the ST 352 set-up goes with it.
static void power_line(std::atomic<int> &last, int gpio, int on) {
    // The remembered state starts at 1, so a first call with 1 writes nothing. The 100 ms wait
    // below applies to unchanged calls as well, which matters to callers that poll.
    const int before = last.load();
    if (before != on) {
        LOGD("%d --> %d\n", before, on);
        line_set(gpio, on);
        last = on;
        st352_clear();
    }
    msleep(100);
}

void GV7700_ONOFF(int on) {
    if (g_sdi_kx480) {
        GS2972_KX480_ONOFF(on);
        return;
    }
    power_line(g_gv7700_power, 98, on);
}

void GS2972_KX480_Reset() {
    // Only output mode 1 pulses the line. The ST 352 cache is dropped in every mode.
    if (g_sdi_output_mode == 1) {
        LOGD("GS2972_RST_KX480 --> 0 \n");
        line_set(97, 0);
        msleep(100);
        line_set(97, 1);
        LOGD("GS2972_RST_KX480 --> 1 \n");
        msleep(100);
        // The pulse puts the registers back, so the loop has to call sdi_tx_set_level again
        // although its remembered level and rate still match.
        g_kx_reset_pending = 1;
    }
    st352_clear();
}

void GS2972_KX480_ONOFF(int on) { power_line(g_gs2972_power, 97, on); }

void SDIREC_GV7700_Reset() {
    if (!sdi_box())
        return;
    LOGD("SDIREC_GV7700_RST --> 0 \n");
    line_set(302, 0);
    msleep(100);
    line_set(302, 1);
    LOGD("SDIREC_GV7700_RST --> 1 \n");
    msleep(100);
    st352_clear();
}

void SDIREC_GV7700_RST_High() {
    LOGD("SDIREC_GV7700_RST_High --> 1 \n");
    {
        std::lock_guard<std::mutex> lk(ltchips_line_mutex());
        gpio_set_direct(302, 1, "out");
    }
    LOGD("SDIREC_GV7700_RST_High --> 1 \n");
    msleep(100);
    st352_clear();
}

void SDIREC_GV7700_ONOFF(int on) { power_line(g_sdirec_power, 302, on); }

void GV7601_Reset() {
    LOGD("SDIREC_GV7601_RST --> 0 \n");
    line_set(290, 0);
    msleep(100);
    line_set(290, 1);
    LOGD("SDIREC_GV7601_RST --> 1 \n");
    msleep(100);
    // The writes to register 1 have to be repeated after a reset; GV7601_Run does them when it
    // next sees a level B input.
    g_gv7601_level_b = 0;
}

void sdi_3g_gpio_set(int value) {
    if (!sdi_box() || g_sdi_3g_last.load() == value)
        return;
    line_set(300, value);
    g_sdi_3g_last = value;
}

int sdi_tx_set_level(int handle, int chip_select, int fps, int level) {
    if (handle < 1)
        return -1;
    // Register 0 is read first so that only bit 9 changes and the other settings survive.
    uint16_t r0 = 0;
    gspi_read16(handle, chip_select, 0, &r0);
    if (level) {
        gspi_write16(handle, chip_select, 0, uint16_t(r0 | (1u << 9)));
        // The high byte names the rate: 0xC9 for 50, 0xCA for 59, 0xCB for all others.
        // GV7700_ANC_ST352 puts the same bytes into 0x4881.
        gspi_write16(handle, chip_select, 10, fps == 50 ? 0xC989 : fps == 59 ? 0xCA89 : 0xCB89);
        gspi_write16(handle, chip_select, 11, 0x0100);
    } else {
        gspi_write16(handle, chip_select, 0, uint16_t(r0 & ~(1u << 9)));
        gspi_write16(handle, chip_select, 10, 0x408A);
        gspi_write16(handle, chip_select, 11, 0);
    }
    return 0;
}

// 3G needs at least 1080 lines, progressive, above 30 frames: 1080p60 gives 1, while 1080p30,
// 720p60 and 1080i60 give 0.
int sdi_output_is_3g(const PanelInfo &p) { return !(p.height < 1080 || p.fps <= 30 || p.interlaced); }

// The level is a choice at 3G only. With sdi_level_a 0, 1080p60 gives 0, but 1080p30 still gives
// 1, the nonzero branch of sdi_tx_set_level.
int sdi_output_level(const PanelInfo &p) { return sdi_output_is_3g(p) ? p.sdi_level_a : 1; }

static void log_sdi_out(const PanelInfo &p) {
    if (sdi_output_is_3g(p))
        LOGD("SDI OUT: 3G, level %s\n", p.sdi_level_a ? "A" : "B");
    else
        LOGD("SDI OUT: HD, level %s\n", p.sdi_level_a ? "A" : "B");
}

int sdi_tx_configure(int handle, int chip_select, const PanelInfo &p) {
    log_sdi_out(p);
    return sdi_tx_set_level(handle, chip_select, p.fps, sdi_output_level(p));
}

// ---- GV7601 ----------------------------------------------------------------

namespace {

// Registers are outside input: a name built from them is cut to its field.
void set_name(BridgeInputFormat &f, const char *name) {
    // One byte of the field is kept for the terminator, so a longer name is cut and still ends
    // properly.
    const size_t n = std::min(std::strlen(name), sizeof f.format - 1);
    std::memcpy(f.format, name, n);
    f.format[n] = '\0';
}

} // namespace

// Finds the input format from the standard code in register 0x06 and, where that code is
// ambiguous, from the measured line counts. The return value is 0 for an unknown format too;
// callers have to look at `present` and `supported`.
int GV7601_Run(int handle, BridgeInputFormat *out) {
    if (handle < 0)
        return -1;
    constexpr int cs = 260;
    // The value starts at 0, so a register that gspi_read16 refuses to read counts as 0.
    auto rd = [&](uint16_t reg) {
        uint16_t v = 0;
        gspi_read16(handle, cs, reg, &v);
        return unsigned(v);
    };
    BridgeInputFormat f{};
    const unsigned r19 = rd(0x19), L = rd(0x22), W = rd(0x20);
    bool level_b_now = false;
    // The top two bits of register 0x22 mark a 3G input and its low eleven hold the active lines:
    // 0x8438 is 3G with 1080 lines.
    if (bits(L, 15, 14) == 2) {
        g_gv7601_3g = 1;
        const unsigned low = r19 & 0xFF;
        if (low == 0x88 || low == 0x89) {
            g_gv7601_level_b = 0;
        } else {
            level_b_now = true;
            // The writes are done once on entering level B, not on each poll. level_b_now
            // describes this call alone and later separates 1080p from 1080i.
            if (!g_gv7601_level_b) {
                gspi_write16(handle, cs, 1, 0);
                gspi_write16(handle, cs, 1, 0);
                g_gv7601_level_b = 1;
            }
        }
    } else {
        g_gv7601_3g = 0;
    }
    const unsigned S = rd(0x06);
    rd(0x23);
    const unsigned a201 = rd(0x201), a221 = rd(0x221), a422 = rd(0x422);
    rd(0x231);
    rd(0x432);
    // Without either bit, channels and rate stay 0. A rate of -1 means that audio is there but
    // neither register confirms 48 kHz.
    if (a201 & 3) {
        f.audio_channels = 2;
        f.audio_rate = ((a221 & 0x0E) == 0 || (a422 & 0xEE) == 0) ? 48000 : -1;
    }

    // The full six bits are compared first; low5 drops the top one, so 0x04 and 0x24 both end as
    // 720p50.
    const unsigned s = bits(S, 13, 8), low5 = s & 0x1F;
    const unsigned v = bits(L, 10, 0), h = bits(W, 13, 0);
    int width = 0, height = 0, rate = 0, interlaced = 0, fix = 0;
    const char *family = nullptr;
    auto pick = [&](const char *n, int w, int ht, int r, int il, int fx) {
        family = n;
        width = w;
        height = ht;
        rate = r;
        interlaced = il;
        fix = fx;
    };
    // Interlaced formats carry the height of one field, 240, 288 or 540 lines, not of the whole
    // frame.
    auto i480 = [&] { pick("480i", 720, 240, 60, 1, 1); };
    auto i576 = [&] { pick("576i", 720, 288, 50, 1, 1); };
    if (s == 0x16 || s == 0x17 || s == 0x19 || s == 0x1B) {
        i480();
    } else if (s == 0x18 || s == 0x1A) {
        i576();
    } else if (s == 0x06 || s == 0x02) {
        pick("720p", 1280, 720, s == 0x06 ? 25 : 30, 0, 0);
    } else if (s == 0x0D || s == 0x0B) {
        pick("1080p", 1920, 1080, s == 0x0D ? 25 : 30, 0, 0);
    } else if (s == 0x2D || s == 0x2B) {
        // These two codes stand for either rate: 3840 in register 0x1F means the lower one, so
        // 0x2D is 1080p25 with it and 1080p50 without.
        const bool half = bits(rd(0x1F), 13, 0) == 3840;
        pick("1080p", 1920, 1080, s == 0x2D ? (half ? 25 : 50) : (half ? 30 : 60), 0, 0);
    } else if (s == 0x0F || s == 0x11 || s == 0x13 || s == 0x1D || s == 0x1E || s == 0x3C) {
        // These codes do not settle the format, so the active lines do, within 2 lines, and the
        // line total picks the rate. 720 lines with a total of 1650 is 60, with 1980 it is 50.
        // 1080 lines with 2200 is 30, or 60 when the input is 3G.
        if (v >= 238 && v <= 242)
            i480();
        else if (v >= 286 && v <= 290)
            i576();
        else if (v >= 718 && v <= 722)
            pick("720p", 1280, 720, h < 1976 ? 60 : 50, 0, 0);
        else if (v >= 538 && v <= 542)
            pick("1080i", 1920, 540, h < 2636 ? 60 : 50, 1, 0);
        else if (v >= 1078 && v <= 1082)
            pick("1080p", 1920, 1080, (h < 2636 ? 30 : 25) * (g_gv7601_3g ? 2 : 1), 0, 0);
        else
            LOGD("Unknown sdi standard 0x%x, v_active %u, h_total %u\n", s, v, h);
    } else if (low5 == 0x04 || low5 == 0x00) {
        pick("720p", 1280, 720, low5 == 0x04 ? 50 : 60, 0, 0);
    } else if (low5 == 0x0C || low5 == 0x0A) {
        // The same code means 1080p on a level B link and 1080i elsewhere, which is why the level
        // is worked out before the standard.
        if (level_b_now)
            pick("1080p", 1920, 1080, low5 == 0x0C ? 50 : 60, 0, 0);
        else
            pick("1080i", 1920, 540, low5 == 0x0C ? 50 : 60, 1, 0);
    } else if (low5 == 0x10) {
        pick("1080p", 1920, 1080, 24, 0, 0);
    }

    if (family) {
        f.width = width;
        f.height = height;
        f.interlaced = interlaced;
        f.fix = fix;
        f.present = 1;
        // The family names a format only with its own width.
        const bool named = (std::strcmp(family, "720p") == 0) ? width == 1280
                           : (std::strcmp(family, "1080i") == 0 || std::strcmp(family, "1080p") == 0)
                               ? width == 1920
                               : width == 720;
        if (named) {
            f.supported = 1;
            // Bit 13 marks the rates divided by 1.001: 60 becomes 59.94 and 24 becomes 23.976.
            // Only the latter is below 24.01 and gets three decimals, since two would print 23.98.
            if (L & (1u << 13)) {
                f.fps = float(rate / 1.001);
                std::snprintf(f.format, sizeof f.format, f.fps < 24.01f ? "%s%.3f" : "%s%.2f", family, f.fps);
            } else {
                f.fps = float(rate);
                std::snprintf(f.format, sizeof f.format, "%s%d", family, rate);
            }
        } else {
            f.fps = float(rate);
            set_name(f, "Not Support");
        }
    } else {
        // Nothing was picked: size, rate, `present` and `supported` stay 0, while the audio fields
        // found above are kept.
        set_name(f, "Not Support");
    }
    if (out)
        *out = f;
    return 0;
}

// ---- LT6911UXC -------------------------------------------------------------

namespace {

// Register 0xFF selects the page for all accesses that follow, so every register number below
// means something only together with the last lt_page call.
void lt_page(int fd, int page) { i2c_write_byte_data(fd, 0xFF, page); }

// Steps 1 of the read-out: the states; the registers are open while 0xEE is 1.
void lt_states(int fd, int *lanes, int *video, int *audio) {
    // Leaves the registers open and page 0x86 selected. Each caller has to finish with lt_audio,
    // which closes them again.
    lt_page(fd, 0x80);
    i2c_write_byte_data(fd, 0xEE, 0x01);
    i2c_write_byte_data(fd, 0x10, 0x00);
    lt_page(fd, 0x81);
    i2c_read_byte_data(fd, 0x00);
    i2c_read_byte_data(fd, 0x01);
    lt_page(fd, 0x86);
    *lanes = i2c_read_byte_data(fd, 0xA2);
    *video = i2c_read_byte_data(fd, 0xA3);
    *audio = i2c_read_byte_data(fd, 0xA5);
}

int lt_audio_rate(int code) {
    // The code is the rate in kHz, accepted one off either way: 47 to 49 give 48000. 0 means no
    // rate, anything else, such as 96 or a negative read result, gives -1.
    if (code >= 15 && code <= 17)
        return 16000;
    if (code >= 31 && code <= 33)
        return 32000;
    if (code >= 43 && code <= 45)
        return 44100;
    if (code >= 47 && code <= 49)
        return 48000;
    return code == 0 ? 0 : -1;
}

// Steps 4 and 5: the audio code when the audio state says so, the
// registers closed again, the rate.
int lt_audio(int fd, int audio_state, int code) {
    // In these two states the rate has just changed, so the code is read afresh; otherwise the one
    // the caller passed in stands.
    if (audio_state == 0x55 || audio_state == 0xAA) {
        lt_page(fd, 0xB0);
        code = i2c_read_byte_data(fd, 0xAB);
    }
    lt_page(fd, 0x80);
    i2c_write_byte_data(fd, 0xEE, 0x00);
    const int rate = lt_audio_rate(code);
    LOGD("sample rate: %d\n", rate);
    return rate;
}

unsigned lt_clock(int fd) {
    // Twenty bits from three registers, the top four first: 01 22 0A is 0x1220A, or 74250.
    return unsigned(i2c_read_byte_data(fd, 0x48) & 0x0F) << 16 | unsigned(i2c_read_byte_data(fd, 0x49) & 0xFF) << 8 |
           unsigned(i2c_read_byte_data(fd, 0x4A) & 0xFF);
}

} // namespace

int LT6911UXC_Run(int fd, BridgeInputFormat *out) {
    BridgeInputFormat f{};
    int lanes = 0, video = 0, audio = 0;
    lt_states(fd, &lanes, &video, &audio);
    if (video == 0x88)
        LOGD("HDMI signal disappear\n");
    else if (video == 0x55)
        LOGD("HDMI signal is stable\n");
    else
        LOGD("HDMI signal : 0xa3-->%02x\n", video);
    if (audio == 0x88)
        LOGD("HDMI audio disappear\n");
    else if (audio == 0x55)
        LOGD("HDMI audio sample rate go higher\n");
    else if (audio == 0xAA)
        LOGD("HDMI audio sample rate go lower\n");
    else
        LOGD("HDMI audio signal : 0xa5-->%02x\n", audio);
    // These reads rely on page 0x86, which lt_states left selected.
    const int v0 = i2c_read_byte_data(fd, 0xA7), v1 = i2c_read_byte_data(fd, 0xA8),
              v2 = i2c_read_byte_data(fd, 0xA9), v3 = i2c_read_byte_data(fd, 0xAA);
    LOGD("firmware version: %02x %02x %02x %02x\n", v0, v1, v2, v3);

    unsigned width = 0, height = 0;
    // Stands when there is no stable signal. The size is then 0x0, which matches no name, so the
    // result is \"Not Support\" at 30.
    double rate = 30.0;
    int code = 0;
    if (video == 0x55) {
        lt_page(fd, 0xD4);
        const unsigned hts = unsigned(i2c_read_byte_data(fd, 0x26) & 0xFF) << 8 | unsigned(i2c_read_byte_data(fd, 0x27) & 0xFF);
        unsigned vts = unsigned(i2c_read_byte_data(fd, 0x32) & 0xFF) << 8 | unsigned(i2c_read_byte_data(fd, 0x33) & 0xFF);
        // A field of an interlaced picture has 562.5 lines, which reads as a neighbouring whole
        // number; one value stands for them all, and the clock is corrected to suit below.
        if (vts == 561 || vts == 563)
            vts = 562;
        lt_page(fd, 0x85);
        width = unsigned(i2c_read_byte_data(fd, 0xEA) & 0xFF) << 8 | unsigned(i2c_read_byte_data(fd, 0xEB) & 0xFF);
        height = unsigned(i2c_read_byte_data(fd, 0xF0) & 0xFF) << 8 | unsigned(i2c_read_byte_data(fd, 0xF1) & 0xFF);
        // Register 0x40 selects which clock the three registers of lt_clock show: the half pixel
        // clock now, the MIPI clock after 0x1B. Each needs its pause before the read.
        i2c_write_byte_data(fd, 0x40, 0x21);
        msleep(10);
        unsigned half = lt_clock(fd);
        // Makes up for counting 562 lines instead of 562.5. For 1080i60 with 2200 per line, 37125
        // would give 60.05, outside the tolerance below; 37093 gives 60.00.
        if (vts == 562)
            half = half >= 32 ? half - 32 : 0;
        i2c_write_byte_data(fd, 0x40, 0x1B);
        msleep(10);
        const unsigned mipi = lt_clock(fd) * 4000u;
        lt_page(fd, 0xB0);
        code = i2c_read_byte_data(fd, 0xAB);
        // Totals are what the chip measured: none gives no rate.
        rate = hts && vts ? half * 2000.0 / (double(hts) * vts) : 0.0;
        LOGD("total : hts=%u, vts=%u\n", hts, vts);
        LOGD("active : width=%u, height=%u\n", width, height);
        LOGD("halfpixelclock=%u, framerate=%.02f\n", half, rate);
        LOGD("mipi clock: %u\n", mipi);
        LOGD("lane number: %u\n", unsigned(lanes));
    }
    // Called without a video signal too, because it also closes the registers that lt_states
    // opened.
    f.audio_rate = lt_audio(fd, audio, code);
    f.audio_channels = 2;

    struct Named {
        unsigned w, h;
        const char *name;
        int fix, interlaced;
    };
    // Looked up by the exact active size. 1920x540 is one field of 1080i and the only interlaced
    // entry.
    static const Named kNames[] = {
        {3840, 2160, "2160p", 0, 0},      {1920, 1080, "1080p", 0, 0},      {1920, 540, "1080i", 0, 1},
        {1280, 720, "720p", 0, 0},        {1920, 1200, "1920x1200p", 1, 0}, {1680, 1050, "1680x1050p", 1, 0},
        {1600, 1200, "1600x1200p", 1, 0}, {1440, 900, "1440x900p", 1, 0},   {1366, 768, "1366x768p", 1, 0},
        {1280, 800, "1280x800p", 1, 0},   {1024, 768, "1024x768p", 1, 0},   {800, 600, "800x600p", 1, 0},
        {640, 480, "640x480p", 1, 0},     {720, 480, "480p", 1, 0},         {720, 576, "576p", 1, 0},
    };
    const Named *n = nullptr;
    for (const Named &k : kNames)
        if (k.w == width && k.h == height)
            n = &k;
    // 2160p is accepted up to 30 frames; at 60 the size and rate are still reported, but as not
    // supported.
    if (n && std::strcmp(n->name, "2160p") == 0 && rate > 30.01)
        n = nullptr;
    // A rate of 0 is no format (totals that read 0).
    if (n && rate <= 0)
        n = nullptr;
    f.width = int(width);
    f.height = int(height);
    f.fps = float(rate);
    if (!n) {
        LOGW("resolution not support!height %d,width %d,fps %.2f\n", int(height), int(width), rate);
        set_name(f, "Not Support");
        f.supported = 0;
    } else {
        f.fix = n->fix;
        f.interlaced = n->interlaced;
        char name[64];
        // Snaps the measured rate to a nominal one, with a tolerance that shrinks with the rate so
        // that neighbours never overlap: 60 reaches down to 59.98 and 59.94 up to 59.96. 60.0016
        // becomes 60 and the name \"1080i60\".
        auto near = [&](double to, double tol) { return std::fabs(rate - to) <= tol; };
        int whole = 0;
        double frac = 0;
        for (double r : {120.0, 100.0})
            if (!whole && near(r, 0.04))
                whole = int(r);
        for (double r : {60.0, 50.0})
            if (!whole && near(r, 0.02))
                whole = int(r);
        for (double r : {30.0, 25.0, 24.0})
            if (!whole && near(r, 0.01))
                whole = int(r);
        if (!whole) {
            if (near(119.88, 0.04))
                frac = 119.88;
            else if (near(59.94, 0.02))
                frac = 59.94;
            else if (near(29.97, 0.01))
                frac = 29.97;
        }
        if (whole) {
            f.fps = float(whole);
            std::snprintf(name, sizeof name, "%s%d", n->name, whole);
        } else if (frac > 0) {
            f.fps = float(frac);
            // Kept apart from the other fractions because its name needs three decimals.
            std::snprintf(name, sizeof name, "%s%.2f", n->name, frac);
        } else if (near(23.976, 0.01)) {
            f.fps = float(23.976);
            std::snprintf(name, sizeof name, "%s%.3f", n->name, 23.976);
        } else {
            // A rate near no nominal value is still supported; it keeps the measured figure, as in
            // \"1080p48.00\".
            std::snprintf(name, sizeof name, "%s%.2f", n->name, rate);
        }
        LOGD("%s%.2f --> %s\n", n->name, rate, name);
        set_name(f, name);
        f.supported = 1;
    }
    // Says whether there is a picture, not whether it can be used: a stable 2160p60 gives
    // `present` 1 with `supported` 0.
    f.present = video == 0x55 && width >= 320 && height >= 192 ? 1 : 0;
    if (out)
        *out = f;
    return f.present;
}

int LT6911UXC_Audio_Run(int fd, BridgeInputFormat *out) {
    // The audio part of LT6911UXC_Run alone. Size, `present` and `supported` stay 0 in the result
    // and the rate is a fixed 30, so it must not replace a video format.
    BridgeInputFormat f{};
    int lanes = 0, video = 0, audio = 0;
    lt_states(fd, &lanes, &video, &audio);
    int code = 0;
    if (video == 0x55) {
        lt_page(fd, 0xB0);
        code = i2c_read_byte_data(fd, 0xAB);
    }
    f.audio_rate = lt_audio(fd, audio, code);
    f.audio_channels = 2;
    f.fps = 30.0f;
    if (out)
        *out = f;
    return 0;
}

// ---- the KX480 camera board ---------------------------------------------------

void Run_KX480_Camera_Loop(PanelInfo *ctx) {
    if (!ctx)
        return;
    g_sdi_output_mode = ctx->output_mode;
    // The transmitter is switched off for this width when no aux is present. g_kx_on at 0 makes
    // sure it is programmed again once the width changes.
    if (g_sdi_aux_present == 0 && ctx->width == 3840) {
        GS2972_KX480_ONOFF(0);
        g_kx_level = 1;
        g_kx_3g = 0;
        g_kx_on = 0;
        return;
    }
    if (ctx->sdi_direct != 1) {
        // Forgetting the on state makes the next pass with direct SDI differ from it and program
        // the transmitter.
        g_kx_on = 0;
        return;
    }
    if (ctx->reconfigure) {
        // The request is used up here in the caller's context, so one request causes one reset.
        ctx->reconfigure = 0;
        GS2972_KX480_Reset();
        g_kx_3g = 0;
        g_kx_level = 1;
    }
    // Each pass with direct SDI takes at least this second, changed or not; after a reset it also
    // lets the chip settle before it is written.
    msleep(1000);
    const int three_g = sdi_output_is_3g(*ctx), level = sdi_output_level(*ctx);
    // The transmitter is written only if the on state, 3G or the level differs from what was last
    // programmed, or a reset is pending.
    if (g_kx_on == ctx->sdi_direct && g_kx_3g == three_g && g_kx_level == level && !g_kx_reset_pending)
        return;
    LOGD(three_g ? "SDI OUT: 3G, level %s\n" : "SDI OUT: HD, level %s\n", level ? "A" : "B");
    sdi_tx_set_level(ctx->sdi_tx_spi, kGspiBitBangCs, ctx->fps, level);
    g_kx_3g = three_g;
    g_kx_level = level;
    g_kx_on = ctx->sdi_direct;
    g_kx_reset_pending = 0;
}

// ---- further operations ----------------------------------------------------------

int GV7700_ANC_ST352(int fd, int chip_select, int fps, int enable) {
    if (fd < 0)
        return -1;
    // Callers may poll this: the ten writes are done only when something changed or st352_clear
    // ran.
    if (g_st352_enable == enable && g_st352_fps == fps)
        return 0;
    LOGD("cs = %d, enable = %d, fps = %d ...\n", chip_select, enable, fps);
    const struct {
        uint32_t addr;
        uint8_t value;
    } seq[] = {{0x487B, 0x0A}, {0x487C, 0x0B}, {0x487D, 0x41}, {0x487E, 0x01}, {0x487F, 0x04}, {0x4880, 0x89},
               {0x4881, uint8_t(fps == 50 ? 0xC9 : fps == 59 ? 0xCA : 0xCB)}, {0x4882, 0x00}, {0x4883, 0x01}};
    for (auto &w : seq)
        gspi_write8(fd, chip_select, w.addr, w.value);
    // The switch comes last, so the packet's bytes are complete before it is turned on.
    gspi_write8(fd, chip_select, 0x4879, enable ? 1 : 0);
    g_st352_enable = enable;
    g_st352_fps = fps;
    LOGD("cs = %d, enable = %d, fps = %d done\n", chip_select, enable, fps);
    return 0;
}

int GV7700_Audio_Rate(int fd, int chip_select, int rate) {
    if (fd < 0)
        return -1;
    if (g_gv7700_audio == rate)
        return 0;
    g_gv7700_audio = rate;
    // A rate without a code, such as 16000, is remembered but leaves the register as it was.
    const int code = rate == 48000 ? 0 : rate == 44100 ? 1 : rate == 32000 ? 2 : -1;
    if (code >= 0)
        gspi_write8(fd, chip_select, 0x486D, uint8_t(code));
    return 0;
}

int GV7700_SDO_Level_Check(int fd, int chip_select) {
    uint8_t v = 0;
    gspi_read8(fd, chip_select, 0x4057, &v);
    LOGD("SDO reg(0x%x), val(0x%x)\n", 0x4057u, unsigned(v));
    // Raises the level to a minimum and keeps a higher one: 0x10 becomes 0x1C, 0x20 stays. The
    // second read puts the outcome in the log.
    if (v < 0x1C) {
        gspi_write8(fd, chip_select, 0x4057, 0x1C);
        gspi_read8(fd, chip_select, 0x4057, &v);
        LOGD("SDO reg(0x%x), val(0x%x)\n", 0x4057u, unsigned(v));
    }
    return 0;
}

int sdi_tx_status_print(int handle, int chip_select) {
    uint16_t v = 0;
    gspi_read16(handle, chip_select, 4, &v);
    LOGD("reg[0x%04x],val[0x%04x]\n", 4u, unsigned(v));
    // With 0x00B0 in the register this prints 0x05, and the line below prints 1 from bit 4.
    LOGD("STD: 0x%02x\n", bits(v, 9, 5));
    LOGD("I/P: 0x%x\n", bits(v, 4, 4));
    return 0;
}

int GV7601_Reg_Dump(int handle) {
    for (uint16_t r : {0x02, 0x06, 0x19, 0x1A, 0x1F, 0x20, 0x21, 0x22, 0x23}) {
        // Zeroed for each register, so a refused read prints 0 rather than the previous register's
        // value.
        uint16_t v = 0;
        gspi_read16(handle, 260, r, &v);
        LOGD("addr=0x%x, value=0x%x\n", unsigned(r), unsigned(v));
    }
    return 0;
}
