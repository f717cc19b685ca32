// The HDMI receiver behind the device's own HDMI output: loads its EDID,
// sets the BT1120 output and I2S audio, and on every poll of the bridge-chip
// manager follows the clock, the PLL and H-sync, programs the output timing
// from the measured input and answers a small stability verdict.
//
// Registers are paged: 0xFF selects bank 0x60 or 0x80 for what follows.
// Whatever a register reads is outside input (a dead bus reads 255): every
// field is masked to its width before it is used.
#include "board_access.h"
#include "lt_bridge.h"
#include "lt_bridge_test.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// All zero means no link: clear_link() wipes the struct with memset, so it must stay plain data
// and zero must keep meaning "not detected" for the first three flags. They build on each other:
// the PLL is checked once the clock is present, H-sync once the PLL has locked.
struct LinkState {
    int32_t clk_det;
    int32_t pll_lock;
    int32_t hsync_stable;
    int32_t hdmi_mode; // 0 DVI
    uint8_t vic;
    uint8_t color_space; // 0x00 RGB, 0x20 YCbCr 4:2:2, 0x40 YCbCr 4:4:4
    uint8_t color_depth;
    uint8_t colorimetry; // 0x00 none, 0x40 ITU 601, 0x80 ITU 709, 0xC0 extended
    uint8_t ex_colorimetry;
    uint8_t quant_range; // 0x04 limited, 0x08 full
    uint8_t pixel_rep;
};

// The input as last measured by timing_read(). For an interlaced input the vertical values are
// those of one field; output_timing_step() doubles them in local copies and leaves these alone.
struct InputTiming {
    uint16_t h_active, v_active;
    uint32_t frame_counter; // 24 bits
    uint16_t h_syncwidth, v_syncwidth, h_bkporch, v_bkporch, h_total, v_total;
    uint8_t h_pol, v_pol; // 1 positive
};

// The detailed timing descriptor 1 is built from at start-up.
struct TimingRecord {
    // In kHz; the descriptor stores units of 10 kHz, so a value that is not a multiple of 10 loses
    // its last digit.
    uint32_t pixel_clock_khz;
    uint16_t h_fp, h_sync, h_bp, h_active, h_total;
    uint16_t v_fp, v_sync, v_bp, v_active, v_total;
};
// The parts have to add up to the totals: 88 + 44 + 148 + 1920 = 2200 and 4 + 5 + 36 + 1080 =
// 1125. 148.5 MHz / (2200 * 1125) gives 60 frames a second.
constexpr TimingRecord kEdidTiming = {148500, 88, 44, 148, 1920, 2200, 4, 5, 36, 1080, 1125};

// E-EDID 1.3 with one CEA-861 extension: 1920x1080 at 148.5 MHz native,
// 2-channel 48 kHz LPCM, physical address 1.0.0.0.
const uint8_t kEdidImage[256] = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0E, 0xD4, 0x32, 0x31, 0x00, 0x88, 0x88, 0x88, //
    0x20, 0x1C, 0x01, 0x03, 0x80, 0x0C, 0x07, 0x78, 0x0A, 0x0D, 0xC9, 0xA0, 0x57, 0x47, 0x98, 0x27, //
    0x12, 0x48, 0x4C, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, //
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, //
    0x45, 0x00, 0x80, 0x38, 0x74, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x0A, //
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFC, //
    0x00, 'H',  'D',  'M',  'I',  ' ',  'r',  'e',  'c',  'e',  'i',  'v',  'e',  'r',  0x01, 0x00, //
    0x02, 0x03, 0x12, 0xF1, 0x23, 0x09, 0x04, 0x01, 0x83, 0x01, 0x00, 0x00, 0x65, 0x03, 0x0C, 0x00, //
    0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBF, //
};

// The manager's thread is the only caller after the attach; the lock keeps
// a test's reset from racing it.
std::mutex g_hdmi_mu;
// -1 until lt8619c_attach() stores a descriptor; lt8619c_poll() refuses to run while it is
// negative.
int g_hdmi_fd = -1;
uint8_t g_edid[256];
LinkState g_link{};
InputTiming g_timing{};
// Consecutive polls with and without a stable H-sync. Counting one zeroes the other, so a single
// bad poll restarts the wait for the stable verdict.
int g_stable_polls = 0;
int g_unstable_polls = 0;

// The selected bank stays in force in the chip until the next call, also across functions. Code
// that follows a helper which may have switched banks has to select its own again.
void hdmi_page(int p) { i2c_write_byte_data(g_hdmi_fd, 0xFF, p); }
// The mask turns a negative error return into a plain byte, -1 into 255, so callers can shift and
// combine the result without sign trouble.
int hdmi_rd(int reg) { return i2c_read_byte_data(g_hdmi_fd, reg) & 0xFF; }
// Only the low byte goes out, which lets callers pass a wide value for a low-byte register and the
// same value shifted by 8 for its high-byte partner.
void hdmi_wr(int reg, int value) { i2c_write_byte_data(g_hdmi_fd, reg, value & 0xFF); }

// Fills the first 12 of the descriptor's 18 bytes; the rest keep what the image holds. The back
// porches are not written, because a reader gets them as blanking minus front porch minus sync.
// For kEdidTiming the clock is 14850 = 0x3A02, stored low byte first as 02 3A.
void build_timing_descriptor(uint8_t *d, const TimingRecord &t) {
    const int clock = int(t.pixel_clock_khz / 10);
    const int h_blank = t.h_total - t.h_active;
    const int v_blank = t.v_total - t.v_active;
    d[0] = uint8_t(clock);
    d[1] = uint8_t(clock >> 8);
    d[2] = uint8_t(t.h_active);
    d[3] = uint8_t(h_blank);
    // Low byte here, upper four bits packed with those of h_active in the next byte: blanking 280
    // = 0x118 and 1920 = 0x780 give 0x18 and then 0x71.
    d[4] = uint8_t((t.h_active >> 8 & 0x0F) << 4 | (h_blank >> 8 & 0x0F));
    d[5] = uint8_t(t.v_active);
    d[6] = uint8_t(v_blank);
    d[7] = uint8_t((t.v_active >> 8 & 0x0F) << 4 | (v_blank >> 8 & 0x0F));
    d[8] = uint8_t(t.h_fp);
    d[9] = uint8_t(t.h_sync);
    d[10] = uint8_t((t.v_fp & 0x0F) << 4 | (t.v_sync & 0x0F));
    // Collects the top two bits of the four sync fields whose lower bits went into bytes 8 to 10.
    // It is 0 for kEdidTiming, where horizontal values stay below 256 and vertical ones below 16.
    d[11] = uint8_t((t.h_fp >> 8 & 3) << 6 | (t.h_sync >> 8 & 3) << 4 | (t.v_fp >> 4 & 3) << 2 | (t.v_sync >> 4 & 3));
}

// The value that makes all 128 bytes of the block add up to 0 modulo 256. It reads the first 127
// bytes, so any stored checksum is ignored. A sum of 0x241 gives 0x100 - 0x41 = 0xBF; a sum ending
// in 0x00 gives 0x100, which the cast turns into 0.
uint8_t block_checksum(const uint8_t *block) {
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += block[i];
    return uint8_t(0x100 - (sum & 0xFF));
}

// The sync reset that follows a stable H-sync.
void sync_reset() {
    // Leaves bank 0x60 selected. The three writes below all derive from the one value read first,
    // not from what the previous write left.
    hdmi_page(0x60);
    const int r = hdmi_rd(0x0D);
    hdmi_wr(0x0D, r & 0xF8);
    hdmi_wr(0x0D, r | 0x06);
    hdmi_wr(0x0D, r | 0x01);
}

void clear_link() { std::memset(&g_link, 0, sizeof g_link); }

// Takes 0x0E and 0x09 through low values in stages and ends with both at 0xFF. The pauses add up
// to 85 ms, spent with g_hdmi_mu held by the poll.
void receiver_reset() {
    hdmi_page(0x60);
    hdmi_wr(0x0E, 0xBF);
    hdmi_wr(0x09, 0xFD);
    msleep(5);
    hdmi_wr(0x0E, 0xFF);
    hdmi_wr(0x09, 0xFF);
    hdmi_page(0x60);
    hdmi_wr(0x0E, 0xC7);
    hdmi_wr(0x09, 0x0F);
    msleep(10);
    hdmi_wr(0x0E, 0xFF);
    msleep(10);
    hdmi_wr(0x09, 0x8F);
    msleep(10);
    hdmi_wr(0x09, 0xFF);
    msleep(50);
}

// Clock and PLL: false when the step ends here.
bool clock_and_pll() {
    hdmi_page(0x80);
    if (!(hdmi_rd(0x44) & 0x08)) {
        if (g_link.clk_det)
            printf("LT8619C clk disappear!!!\n");
        clear_link();
        return false;
    }
    // Runs when the clock newly appears. The pixel repetition setting that hsync_step() may have
    // left in 0x97 and 0x1B is undone first, then the receiver is reset before the PLL is judged.
    if (!g_link.clk_det) {
        g_link.clk_det = 1;
        hdmi_page(0x60);
        hdmi_wr(0x97, hdmi_rd(0x97) & 0x3F);
        hdmi_page(0x80);
        hdmi_wr(0x1B, 0x00);
        receiver_reset();
        hdmi_page(0x60);
        hdmi_wr(0x0E, 0xFD);
        hdmi_wr(0x0E, 0xFF);
        msleep(5);
        hdmi_page(0x80);
        if (hdmi_rd(0x87) & 0x10) {
            g_link.pll_lock = 1;
            printf("\r\nLT8619C clk detected!!!\n");
            printf("\r\nLT8619C pll lock!!!\n");
            return true;
        }
        // This also forgets clk_det, so the next poll treats the clock as new and repeats the
        // whole reset instead of just looking at the lock bit again.
        clear_link();
        printf("\r\nLT8619C clk detected!!!\n");
        printf("\r\nLT8619C pll unlock#####\n");
        return false;
    }
    hdmi_page(0x80);
    if (hdmi_rd(0x87) & 0x10) {
        g_link.pll_lock = 1;
        return true;
    }
    // A lost lock drops the clock flag too, which sends the next poll through the reset path
    // above.
    clear_link();
    printf("\r\nLT8619C pll unlock#####$$\n");
    return false;
}

void hsync_step() {
    hdmi_page(0x80);
    if (hdmi_rd(0x13) & 0x01) {
        if (!g_link.hsync_stable) {
            // Eight more reads must agree with the first before H-sync counts as stable; one miss
            // leaves the flag at 0, and the next poll tries again.
            for (int i = 0; i < 8; ++i) {
                if (!(hdmi_rd(0x13) & 0x01)) {
                    printf("LT8619C 8013[0]=0 !!!#####\n");
                    printf("LT8619C Hsync stable Fail !!!#####\n");
                    return;
                }
            }
            g_link.hsync_stable = 1;
            sync_reset();
            printf("LT8619C Hsync stable !!!#####\n");
        }
    } else {
        if (g_link.hsync_stable)
            printf("LT8619C Hsync stable to unstable !!!#####\n");
        g_link.hsync_stable = 0;
        printf("LT8619C Hsync always unstable !!!#####\n");
    }
    if (!g_link.hsync_stable)
        return;
    // Needed again because sync_reset() leaves bank 0x60 selected.
    hdmi_page(0x80);
    if (hdmi_rd(0x13) & 0x02) {
        // Read again on every stable poll, so a source that changes its format without losing the
        // clock is still followed.
        g_link.hdmi_mode = 1;
        g_link.vic = uint8_t(hdmi_rd(0x74) & 0x7F);
        g_link.color_space = uint8_t(hdmi_rd(0x71) & 0x60);
        g_link.color_depth = uint8_t(hdmi_rd(0x16) & 0xF0);
        g_link.colorimetry = uint8_t(hdmi_rd(0x72) & 0xC0);
        g_link.ex_colorimetry = uint8_t(hdmi_rd(0x73) & 0x70);
        g_link.quant_range = uint8_t(hdmi_rd(0x73) & 0x0C);
        g_link.pixel_rep = uint8_t(hdmi_rd(0x75) & 0x0F);
    } else {
        // DVI carries no InfoFrames to read, so fixed values stand in: RGB, ITU 709, full range.
        // color_step() turns these into 0x3A for register 0x52.
        g_link.hdmi_mode = 0;
        g_link.vic = 0;
        g_link.color_space = 0;
        g_link.color_depth = 0;
        g_link.colorimetry = 0x80;
        g_link.ex_colorimetry = 0;
        g_link.quant_range = 0x08;
        g_link.pixel_rep = 0;
    }
    hdmi_page(0x60);
    const int r97 = hdmi_rd(0x97);
    int r1b = 0x00;
    // The field holds the number of extra repeats: 1 means each pixel is sent twice, 3 four times.
    // Both 0x97 in bank 0x60 and 0x1B in bank 0x80 have to match it.
    if (g_link.pixel_rep == 1) {
        hdmi_wr(0x97, r97 | 0x40);
        r1b = 0x20;
    } else if (g_link.pixel_rep == 3) {
        hdmi_wr(0x97, r97 | 0x80);
        r1b = 0x60;
    } else {
        hdmi_wr(0x97, r97 & 0x3F);
    }
    hdmi_page(0x80);
    hdmi_wr(0x1B, r1b);
}

void color_step() {
    hdmi_page(0x60);
    hdmi_wr(0x07, 0xFE);
    // Anything but an explicit limited range counts as full, and anything but ITU 601 as ITU 709.
    // From 0x3A, limited takes off 0x10 and ITU 601 takes off 0x20, so limited ITU 601 gives 0x0A.
    // A colour space of 0x60 matches no branch and leaves 0x52 and 0x53 as they are.
    if (g_link.color_space == 0x00) {
        const bool limited = g_link.quant_range == 0x04;
        const bool itu601 = g_link.colorimetry == 0x40;
        hdmi_wr(0x53, 0x00);
        hdmi_wr(0x52, limited ? (itu601 ? 0x0A : 0x2A) : (itu601 ? 0x1A : 0x3A));
    } else if (g_link.color_space == 0x40) {
        hdmi_wr(0x52, 0x02);
        hdmi_wr(0x53, 0x00);
    } else if (g_link.color_space == 0x20) {
        hdmi_wr(0x52, 0x00);
        hdmi_wr(0x53, 0x00);
    }
}

void timing_read() {
    hdmi_page(0x60);
    // High byte first: 0x07 and 0x80 give 1920. Where the high register is masked with 0x0F the
    // value has 12 bits; the vertical sync width and back porch have a single byte.
    g_timing.h_active = uint16_t(hdmi_rd(0x22) << 8 | hdmi_rd(0x23));
    g_timing.v_active = uint16_t((hdmi_rd(0x20) & 0x0F) << 8 | hdmi_rd(0x21));
    g_timing.frame_counter = uint32_t(hdmi_rd(0x10) << 16 | hdmi_rd(0x11) << 8 | hdmi_rd(0x12));
    g_timing.h_syncwidth = uint16_t((hdmi_rd(0x14) & 0x0F) << 8 | hdmi_rd(0x15));
    g_timing.v_syncwidth = uint16_t(hdmi_rd(0x13));
    g_timing.h_bkporch = uint16_t((hdmi_rd(0x18) & 0x0F) << 8 | hdmi_rd(0x19));
    g_timing.v_bkporch = uint16_t(hdmi_rd(0x16));
    g_timing.h_total = uint16_t(hdmi_rd(0x1E) << 8 | hdmi_rd(0x1F));
    g_timing.v_total = uint16_t((hdmi_rd(0x1C) & 0x0F) << 8 | hdmi_rd(0x1D));
    const int pol = hdmi_rd(0x24);
    g_timing.h_pol = uint8_t(pol & 1);
    g_timing.v_pol = uint8_t(pol >> 1 & 1);
}

// The frame of an interlaced input: both fields' lines, and the odd total
// of the two fields (one field has a line more).
void interlace_lines(uint16_t *v_active, uint16_t *v_total) {
    *v_active = uint16_t(*v_active * 2);
    *v_total = uint16_t(*v_total & 1 ? *v_total * 2 - 1 : *v_total * 2 + 1);
}

void output_timing_step() {
    // Up to four rounds: while bit 5 of 0x87 is clear, bit 1 of 0x0E is dropped for 5 ms and
    // raised again. The timing is programmed after the last round whether or not the bit came up.
    for (int i = 0; i < 4; ++i) {
        hdmi_page(0x80);
        if (hdmi_rd(0x87) & 0x20)
            break;
        hdmi_page(0x60);
        hdmi_wr(0x0E, hdmi_rd(0x0E) & 0xFD);
        msleep(5);
        hdmi_wr(0x0E, 0xFF);
    }
    hdmi_page(0x60);
    // Clears the interlace flag 0x08 and the polarity bits 0x10 and 0x20, so nothing from the
    // previous input survives. With both polarities positive, 0x33 becomes 0x03 and then 0x33
    // again.
    int c = hdmi_rd(0x60) & 0xC7;
    if (g_timing.h_pol)
        c |= 0x20;
    if (g_timing.v_pol)
        c |= 0x10;
    int form = c;
    uint16_t v_active = g_timing.v_active;
    uint16_t v_total = g_timing.v_total;
    const int vic = g_link.vic;
    if (g_link.hdmi_mode) {
        if (vic == 5 || vic == 6 || vic == 7 || vic == 10 || vic == 11 || vic == 20) {
            // The receiver measures single fields while the output registers want the frame: 540
            // active lines become 1080, and a field total of 562 or 563 becomes 1125 either way.
            interlace_lines(&v_active, &v_total);
            form = c | 0x08;
            hdmi_wr(0x68, 0x17);
        } else if (vic == 21 || vic == 22 || vic == 25 || vic == 26) {
            interlace_lines(&v_active, &v_total);
            form = c | 0x08;
            printf("\r\nVIC26 \n");
            hdmi_wr(0x68, 0x19);
        } else {
            hdmi_wr(0x68, 0x00);
        }
    } else {
        // DVI supplies no VIC, so interlace is recognised by the measured size of one field.
        const int w = g_timing.h_active;
        const int h = g_timing.v_active;
        if ((w == 1920 && h == 540) || (w == 1440 && h == 240) || (w == 1440 && h == 288)) {
            interlace_lines(&v_active, &v_total);
            form = c | 0x08;
            hdmi_wr(0x68, w == 1440 && h == 288 ? 0x19 : 0x17);
        }
    }
    // Active video starts after sync and back porch: 148 + 44 = 192 pixels puts 0x00 in 0x61 and
    // 0xC0 in 0x62, and 36 + 5 = 41 lines puts 0x29 in 0x67.
    const int h_start = g_timing.h_bkporch + g_timing.h_syncwidth;
    const int v_start = g_timing.v_bkporch + g_timing.v_syncwidth;
    hdmi_wr(0x60, form);
    hdmi_wr(0x61, h_start >> 8);
    hdmi_wr(0x62, h_start);
    hdmi_wr(0x63, g_timing.h_active >> 8);
    hdmi_wr(0x64, g_timing.h_active);
    hdmi_wr(0x65, g_timing.h_total >> 8);
    hdmi_wr(0x66, g_timing.h_total);
    hdmi_wr(0x67, v_start);
    hdmi_wr(0x69, v_active >> 8);
    hdmi_wr(0x6A, v_active);
    hdmi_wr(0x6B, v_total >> 8);
    hdmi_wr(0x6C, v_total);
}

// Order matters: hsync_step() fills the colour fields and VIC that color_step() and
// output_timing_step() use, and timing_read() must precede the output programming.
void link_step() {
    if (!clock_and_pll())
        return;
    msleep(100);
    hsync_step();
    color_step();
    if (g_link.hsync_stable) {
        timing_read();
        output_timing_step();
    } else {
        // Just the totals are cleared; the other timing fields keep the last measurement, so a
        // zero total tells that they are not current.
        g_timing.h_total = 0;
        g_timing.v_total = 0;
    }
}

} // namespace

// A wrong chip ID is printed but does not stop the set-up, and the result is 0 in either case. The
// stability counters are not touched here.
int lt8619c_attach(int fd) {
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    g_hdmi_fd = fd;
    clear_link();
    hdmi_page(0x60);
    const int id0 = hdmi_rd(0x00), id1 = hdmi_rd(0x01);
    printf(id0 == 0x16 && id1 == 0x04 ? "\r\nChipID is OK:0x1604\n" : "\r\nChipID Fail!!!!\n");
    hdmi_page(0x80);
    // Bit 3 stays clear while the EDID is replaced and for 300 ms after, then is set again below.
    hdmi_wr(0x06, hdmi_rd(0x06) & ~0x08);

    std::memcpy(g_edid, kEdidImage, sizeof g_edid);
    // Offset 54 is where the first detailed timing descriptor of an EDID base block sits. The
    // checksum has to come after it, since it covers these bytes; the extension block is unchanged
    // and keeps the checksum in the image.
    build_timing_descriptor(g_edid + 54, kEdidTiming);
    g_edid[127] = block_checksum(g_edid);

    hdmi_page(0x80);
    hdmi_wr(0x8E, 0x07);
    hdmi_wr(0x8F, 0x00);
    i2c_write_block(g_hdmi_fd, 0x90, g_edid, int(sizeof g_edid));
    hdmi_wr(0x8E, 0x02);
    msleep(300);
    hdmi_wr(0x06, hdmi_rd(0x06) | 0x08);

    hdmi_page(0x80);
    hdmi_wr(0x2C, hdmi_rd(0x2C) | 0x30);
    hdmi_page(0x60);
    hdmi_wr(0x04, 0xF2);
    hdmi_wr(0x83, 0x3F);
    hdmi_wr(0x80, 0x08);
    hdmi_wr(0xA4, 0x10);
    printf("LT8619C OUTPUT_MODE: \n");
    printf("LT8619C set to OUTPUT_BT1120_16BIT\n");
    hdmi_page(0x60);
    hdmi_wr(0x6F, 0x04);
    hdmi_wr(0xA8, 0x0F);
    // A starting value: color_step() writes 0xFE here on each poll that gets past the PLL check.
    // Likewise 0x60 below is rebuilt by output_timing_step() from the measured polarities.
    hdmi_wr(0x07, 0xFF);
    hdmi_wr(0x96, 0x71);
    hdmi_wr(0xA0, 0x50);
    hdmi_wr(0xA3, 0x74);
    hdmi_wr(0xA2, 0x2A);
    hdmi_wr(0x60, 0x33);
    hdmi_wr(0x6D, 0x00);
    hdmi_wr(0x6E, 0x07);
    hdmi_page(0x60);
    hdmi_wr(0x0E, 0xFD);
    hdmi_wr(0x0E, 0xFF);
    hdmi_wr(0x0D, 0xFC);
    hdmi_wr(0x0D, 0xFF);

    printf("Audio set to I2S_2CH\n");
    hdmi_page(0x60);
    hdmi_wr(0x4C, 0x00);
    hdmi_page(0x80);
    hdmi_wr(0x5D, 0xC9);
    hdmi_wr(0x08, 0x80);
    return 0;
}

// Returns -1 without a device, 2 on the third stable poll in a row and 3 on other stable ones, 1
// on every fifth unstable poll in a row and 0 on those between. A lasting signal thus gives 3, 3,
// 2, 3, 3 and a lasting loss 0, 0, 0, 0, 1, 0.
int lt8619c_poll(int period_ms) {
    {
        std::lock_guard<std::mutex> lk(g_hdmi_mu);
        if (g_hdmi_fd < 0)
            return -1;
    }
    // The wait runs without the lock so that other calls are not held up for a whole period. The
    // descriptor may be reset meanwhile, hence the second check after locking.
    msleep(period_ms);
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    if (g_hdmi_fd < 0)
        return -1;
    link_step();
    if (g_link.hsync_stable) {
        g_unstable_polls = 0;
        return ++g_stable_polls == 3 ? 2 : 3;
    }
    g_stable_polls = 0;
    if (++g_unstable_polls >= 5) {
        g_unstable_polls = 0;
        return 1;
    }
    return 0;
}

int lt8619c_hw_reset() {
    if (gpio_set_value(104, 0) != 0)
        return -1;
    msleep(100);
    const int r = gpio_set_value(104, 1);
    msleep(50);
    return r;
}

// The block must have at least 127 readable bytes. The 0 returned for null is also a possible
// checksum, so it does not identify an error.
int lt8619c_edid_checksum(const unsigned char *block) { return block ? block_checksum(block) : 0; }

int lt8619c_load_hdcp_key() {
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    hdmi_page(0x80);
    hdmi_wr(0xB2, 0x50);
    hdmi_wr(0xA3, 0x77);
    bool loaded = false;
    // Waits up to 6 * 50 = 300 ms for the done bit. The two registers are put to their closing
    // values after success and timeout alike.
    for (int i = 0; i < 6 && !loaded; ++i) {
        msleep(50);
        loaded = (hdmi_rd(0xC0) & 0x08) != 0;
    }
    hdmi_wr(0xB2, 0xD0);
    hdmi_wr(0xA3, 0x57);
    printf(loaded ? "Load KEY done^_^\n" : "Load KEY error#####\n");
    return loaded ? 0 : -1;
}

int lt8619c_hsync_toggle_check() {
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    for (int attempt = 0; attempt < 5; ++attempt) {
        hdmi_page(0x60);
        int low = 0;
        for (int i = 0; i < 200; ++i)
            low += !(hdmi_rd(0x92) & 0x01);
        // Both levels must turn up among the 200 samples: 0 or 200 lows mean the signal is stuck,
        // and a sync reset is tried before the next attempt.
        if (low > 0 && low < 200)
            return 1;
        sync_reset();
    }
    // After five stuck attempts the link state is dropped, so the next poll starts over from clock
    // detection and the receiver reset.
    clear_link();
    return 0;
}

// Prints the values cached by the last poll without touching the chip. A cleared link has
// hdmi_mode 0 and is therefore shown as DVI.
void lt8619c_print_input_info() {
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    printf(g_link.hdmi_mode ? "\r\nInput is HDMI signal\n" : "\r\nInput is DVI signal\n");
    printf("\r\ninput_vic = %u\n", unsigned(g_link.vic));
    printf("\r\ninput_colorspace = 0x%02x\n", unsigned(g_link.color_space));
    printf("\r\ninput_colordepth = 0x%02x\n", unsigned(g_link.color_depth));
    printf("\r\ninput_colorimetry = 0x%02x\n", unsigned(g_link.colorimetry));
    printf("\r\ninput_quant_range = 0x%02x\n", unsigned(g_link.quant_range));
    printf("\r\nh_active = %u, v_active = %u, h_total = %u, v_total = %u\n", unsigned(g_timing.h_active),
           unsigned(g_timing.v_active), unsigned(g_timing.h_total), unsigned(g_timing.v_total));
}

// Returns the driver to its state before the attach. g_edid may stay, as lt8619c_attach() rebuilds
// it completely.
void lt8619c_reset_for_test() {
    std::lock_guard<std::mutex> lk(g_hdmi_mu);
    g_hdmi_fd = -1;
    clear_link();
    g_timing = {};
    g_stable_polls = 0;
    g_unstable_polls = 0;
}
