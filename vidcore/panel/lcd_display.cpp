// The status LCD driver: the controller's serial protocol over five GPIO
// lines, its start sequence, the text operations and the page renderers.
#include "lcd_display.h"

#include "lcd_font.h"
#include "lcd_peers.h"
#include "lcd_test.h"

#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include "../board/board.h"
#include "board_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A page is a band of eight dot rows, one data byte per column, so four pages make up the 32 rows
// of the display.
constexpr int kPages = 4;
constexpr int kColumns = 192;
// These index both g_fd and the array lcd_gpio_get fills, so the order here has to match the order
// in which that call returns the lines.
enum { CS, RST, RS, CLK, DATA };

// The value descriptors; 0 or less while a line is not open, and then
// nothing is written to it (descriptor 0 is standard input).
int g_fd[5] = {-1, -1, -1, -1, -1};

void line(int which, int value) {
    if (g_fd[which] > 0)
        gpio_write_fd(g_fd[which], value);
}

// Chip select stays low for the whole byte, and the register select is settled before the first
// clock edge. Bits go out highest first: 0xB2 is sent as 1, 0, 1, 1, 0, 0, 1, 0.
void write_byte(uint8_t b, int rs) {
    line(CS, 0);
    line(RS, rs);
    for (int i = 7; i >= 0; --i) {
        line(CLK, 0);
        // The data line changes only while the clock is low, so the bit is stable when the clock
        // rises.
        line(DATA, (b >> i) & 1);
        line(CLK, 1);
    }
    line(CS, 1);
}

// Glyph columns from `column` on, as many as still fit on the line: no
// column past 191 is ever sent. False when the glyph did not fit whole.
bool put_columns(int page, int column, const uint8_t *cols, int n) {
    if (page < 0 || page >= kPages || column < 0 || column >= kColumns)
        return false;
    // A glyph of 5 columns at column 188 would need 193, so 192 - 188 = 4 are sent and the result
    // is false. One that ends exactly at 192 is whole.
    const int fit = column + n <= kColumns ? n : kColumns - column;
    // The position is sent once per glyph. The loop relies on the controller stepping to the next
    // column after each data byte.
    lcd_set_pos(page, column);
    for (int i = 0; i < fit; ++i)
        lcd_write_data(cols[i]);
    return fit == n;
}

// Turns eight ASCII characters into symbol codes, so '[' becomes 137, row 105 of the font. Other
// bytes pass unchanged, which lets header() place codes such as 130 directly in its text.
int small_symbol(unsigned char c) {
    switch (c) {
    case '^': return 127;
    case '<': return 128;
    case '>': return 129;
    case '@': return 136;
    case '[': return 137;
    case ']': return 138;
    case '{': return 139;
    case '}': return 140;
    default: return c;
    }
}

int large_symbol(unsigned char c) {
    static const char kChars[] = "<>[]{}+=^&";
    const char *p = std::strchr(kChars, c);
    // The place in kChars picks rows 95 to 104: '+' is at 6 and gives 101. strchr also finds the
    // terminator, so without the test for 0 that byte would give 105, one past the table.
    return p != nullptr && c != 0 ? 95 + int(p - kChars) : c - 32;
}

// Draws from `column` to the right and stops at the first glyph that is cut. At 6 columns a
// character, a line holds 32. Only the 5 glyph columns are written; the gap keeps the dots it had.
void draw_5x8(int page, int column, const char *text, bool symbols) {
    if (text == nullptr)
        return;
    // Read as unsigned, because symbol codes from 128 up would be negative in a signed char and
    // fail the range test.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        int code = symbols ? small_symbol(*p) : *p;
        // A byte without a glyph here, '~' (126) included, is skipped and takes no room, so the
        // text after it moves left.
        const bool taken = (code >= 32 && code <= 125) || (symbols && code >= 127 && code <= 144);
        if (!taken)
            continue;
        if (column >= kColumns || !put_columns(page, column, lcd_font_5x8[code - 32], 5))
            return;
        // These codes are the left halves of two-part symbols. The right half follows without a
        // gap column, so a pair such as "[]" takes 5 + 6 = 11 columns.
        const bool joins = code == 130 || code == 132 || code == 134 || code == 137 || code == 139;
        column += joins ? 5 : 6;
    }
}

// Each glyph spans two pages, its first 8 bytes on `page` and the last 8 on the page below. On
// page 3 only the upper half is drawn. 24 characters of 8 columns fill the width.
void draw_8x16(int page, int column, const char *text, bool symbols) {
    if (text == nullptr)
        return;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 32 || *p > 126)
            continue;
        const int index = symbols ? large_symbol(*p) : *p - 32;
        if (column >= kColumns)
            return;
        const bool whole = put_columns(page, column, lcd_font_8x16[index], 8);
        if (page + 1 < kPages)
            put_columns(page + 1, column, lcd_font_8x16[index] + 8, 8);
        // Tested only after the lower half is sent, so a glyph cut at the right edge is cut alike
        // on both pages.
        if (!whole)
            return;
        column += 8;
    }
}

// The volume as the pages show it, doubled without overflow.
long long twice(int volume) { return 2LL * volume; }

// Bytes 1-31, 126 and 127 become spaces, bytes from 128 up "?".
void clean(char *s) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(s); *p; ++p) {
        if (*p < 32 || *p == 126 || *p == 127)
            *p = ' ';
        else if (*p >= 128)
            *p = '?';
    }
}

// Builds a line of exactly 32 cells in which each mark has a fixed index, so a mark that is off
// leaves a space and the others do not move.
void header(const LcdStatusInfo *info) {
    char h[33];
    std::memset(h, ' ', 32);
    h[32] = '\0';
    static const char *const kNames[] = {"Encoder", "Decoder", "Recorder", "Playback"};
    char name[33] = "";
    // Another mode leaves the name empty and the rest of the line still works. The longest name,
    // "Encoder NDI|HX2", has 15 characters, far from the marks that start at 23.
    if (info->mode >= 0 && info->mode <= 3) {
        const char *ndi = "";
        if (info->mode == 0 && info->ndi_switch != 0)
            ndi = info->ndi_mode_id == 1 ? " NDI|HX" : info->ndi_mode_id == 2 ? " NDI|HX2"
                                                     : info->ndi_mode_id == 3 ? " NDI|HX3"
                                                                              : " NDI";
        std::snprintf(name, sizeof name, "%s%s", kNames[info->mode], ndi);
    }
    const size_t n = std::strlen(name);
    // Copied without its terminator. A zero byte here would end the drawing before the marks on
    // the right.
    std::memcpy(h, name, n);
    // One digit, one space after the name: for "Encoder" (7 characters) it lands at index 8.
    if (info->rack_position >= 1 && info->rack_position <= 9 && n + 1 < 32)
        h[n + 1] = char('0' + info->rack_position);
    if (info->menu_open != 0)
        h[23] = 'M';
    if (info->loop_out_switch == 1)
        h[24] = 'L';
    if (info->tally_led_switch != 0 && (info->tally_led_mode_id == 0 || info->tally_led_mode_id == 2)) {
        if (info->ndi_tally == 1)
            h[25] = 'R';
        else if (info->ndi_tally == 2)
            h[25] = 'G';
    }
    // Shares cell 25 with the tally letter and is set later, so it replaces the letter when both
    // apply.
    if (info->bt_status == 2 || info->bt_status == 3)
        h[25] = char(141);
    if (info->wifi_switch == 1) {
        h[26] = char(130);
        h[27] = char(131);
    }
    if (info->ap_switch == 1) {
        h[28] = char(132);
        h[29] = char(133);
    }
    if (info->lan_state == 1) {
        h[30] = char(134);
        h[31] = char(135);
    }
    // Has to be the symbol variant: the plain one would drop codes 130 to 135 and 141.
    lcd_draw_text_small(0, 0, h);
}

void ip_line(const LcdStatusInfo *info) {
    char s[64];
    // The longest case still fits 32 cells: 4 for the label, 15 for a full IPv4 address and 11 for
    // "   FAILSAFE" make 30.
    const char *tail = info->ip_mode == 1 ? "   DHCP" : info->ip_mode == 2 ? "   FAILSAFE" : "";
    std::snprintf(s, sizeof s, "IP: %.31s%s", info->ip_text, tail);
    lcd_draw_text_plain(3, 0, s);
}

// `format` must take exactly one string; fixed texts are therefore passed as the value of "%s".
// The plain font keeps characters such as '<' in a name as they are.
void stream_line(const char *format, const char *value) {
    char s[48];
    std::snprintf(s, sizeof s, format, value);
    clean(s);
    lcd_draw_text_plain(2, 0, s);
}

// The 19-byte limit leaves 18 characters, 108 columns, which ends before the status word at column
// 117 on the recorder page. Volume 50 gives "AI: LINE IN 100%". An unknown input gives an empty
// text.
void audio_text(const LcdStatusInfo *info, char *s, size_t size) {
    s[0] = '\0';
    switch (info->audio_input) {
    case 0:
        lcd_format(s, size < 19 ? size : 19, "AI: LINE IN %lld%%", twice(info->volume));
        break;
    case 1:
        lcd_format(s, size < 19 ? size : 19, "AI: MIC %lld%%", twice(info->volume));
        break;
    case 2:
        std::snprintf(s, size, "%s", is_sdi_box_product(lcd_params().product_id) ? "AI: SDI" : "AI: HDMI");
        break;
    case 3:
        std::snprintf(s, size, "AI: USB");
        break;
    default:
        break;
    }
}

// The storage line; `rec` adds "  @REC" while recording.
void storage_text(const LcdStatusInfo *info, bool rec, char *s, size_t size) {
    static const char *const kNames[] = {"TF", "USB", "USB", "NAS"};
    s[0] = '\0';
    if (info->storage_index < 0 || info->storage_index > 3) {
        std::snprintf(s, size, "Disk Free: ---");
        return;
    }
    const char *name = kNames[info->storage_index];
    const StorageInfo &st = lcd_params().storage[info->storage_index];
    switch (st.status) {
    case 0: std::snprintf(s, size, "%s Free: ---", name); break;
    case 1:
        // Both formats take the same two arguments. The shift turns MB into whole GB, rounding
        // down: 2047 MB shows as 1 GB.
        std::snprintf(s, size, rec && info->recording == 1 ? "%s Free: %u GB  @REC" : "%s Free: %u GB", name,
                      unsigned(st.free_mb >> 10));
        break;
    case 2: std::snprintf(s, size, "%s Full", name); break;
    case 3: std::snprintf(s, size, "%s Readonly", name); break;
    case 4: std::snprintf(s, size, "%s Link Error", name); break;
    case 5: std::snprintf(s, size, "%s Unsupported", name); break;
    default: break;
    }
}

// Each fixed word is padded to nine characters, so on a redraw without clearing, a new word covers
// the whole of the last one. The bracket and sign pairs are drawn as symbols. Null means that no
// word is drawn.
const char *status_text(const LcdStatusInfo *info, bool replay, char *buf, size_t size) {
    switch (info->status_code) {
    case 1: return "NO SIGNAL";
    case 2: return "  TESTING";
    case 3: return "  NO DISK";
    case 4: return "DISK FULL";
    case 5: return " DISK ERR";
    case 6:
    case 9: return "   []STOP";
    case 7: return "    <>REC";
    case 8: return "  {}PAUSE";
    case 10: return "  ^&PAUSE";
    case 11: return "   +=PLAY";
    case 12:
        // Volume 50 reads "  VOL 100" on the recorder page but "  VOL 050" on the replay page,
        // where it is not doubled.
        std::snprintf(buf, size, "  VOL %03lld", replay ? static_cast<long long>(info->volume) : twice(info->volume));
        return buf;
    case 13: return "     SNAP";
    case 14: return info->unmute == 0 ? "     MUTE" : "   UNMUTE";
    case 15: return replay ? nullptr : "   SAVING";
    case 16: return "  PAIRING";
    case 17: return " PAIR ERR";
    case 18: return "  TIMEOUT";
    default: return nullptr;
    }
}

// Lines 3 and the status word, common to the recorder and replay pages.
void recorder_tail(const LcdStatusInfo *info, bool replay) {
    char storage[40];
    // Cut to 19 characters, 114 columns, so that it ends before the status word.
    storage_text(info, false, storage, 20);
    char line3[33];
    // Padded to the full 32 cells because a partial redraw does not clear: the spaces wipe a
    // longer earlier text.
    lcd_format(line3, sizeof line3, "%-32s", storage);
    lcd_draw_text_plain(3, 0, line3);
    char buf[24];
    const char *st = status_text(info, replay, buf, sizeof buf);
    if (st != nullptr)
        lcd_draw_text_large_sym(2, 189 - 8 * int(std::strlen(st)), st);
}

// Half of the free cells at 8 columns each: "Mute" leaves 20, so it starts at 80 and ends at 112,
// with 80 columns on either side.
void centred_large(const char *text) {
    lcd_draw_text_large(1, (24 - int(std::strlen(text))) * 4, text);
}

} // namespace

// Returns what vsnprintf does, the length of the uncut text, so a result of `size` or more means
// that the text was cut.
int lcd_format(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

int lcd_start_init() {
    int gpios[5];
    lcd_gpio_get(gpios);
    for (int i = 0; i < 5; ++i) {
        char path[64];
        // The path serves only the error message; the request itself goes by line number.
        std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", gpios[i]);
        g_fd[i] = gpio_request(gpios[i], "out");
        // The failed value stays in g_fd, and being 0 or less it makes line() skip that line.
        if (g_fd[i] <= 0) {
            LOGE("gpio_open %s failed!\n", path);
            return -1;
        }
    }
    return 0;
}

// Puts the lines back to the not-open state, in which line() drops each write until lcd_start_init
// runs again.
void lcd_close_for_test() {
    for (int &fd : g_fd)
        fd = -1;
}

void lcd_write_cmd(uint8_t byte) { write_byte(byte, 0); }
void lcd_write_data(uint8_t byte) { write_byte(byte, 1); }

// Sends page, high nibble and low nibble as three commands. Page 1, column 120 (0x78) gives 0xB1,
// 0x17, 0x08. Nothing is checked here; put_columns does that before calling.
void lcd_set_pos(int page, int column) {
    const uint8_t c = uint8_t(column);
    lcd_write_cmd(uint8_t(0xB0 + page));
    lcd_write_cmd(uint8_t(0x10 + (c >> 4)));
    lcd_write_cmd(uint8_t(c & 0x0F));
}

// Needs the lines open. The reset pulse and the pauses must come in this order, and they block the
// calling thread for 550 ms in total. `flip` changes one command byte only.
void lcd_controller_init(int flip) {
    line(RST, 0);
    board_sleep_ms(400);
    line(RST, 1);
    board_sleep_ms(50);
    lcd_write_cmd(0xE2);
    board_sleep_ms(50);
    lcd_write_cmd(0x2F);
    board_sleep_ms(50);
    lcd_write_cmd(0x81);
    lcd_write_cmd(0x50);
    lcd_write_cmd(0xE9);
    lcd_write_cmd(flip != 0 ? 0xC4 : 0xC2);
    lcd_write_cmd(0xF1);
    lcd_write_cmd(0x1F);
    lcd_write_cmd(0xAF);
}

// Text drawing sets glyph columns and leaves other dots alone, so a page with new content needs
// this first. It sends 4 x 192 data bytes and sets the position again for each page.
void lcd_clear() {
    for (int page = 0; page < kPages; ++page) {
        lcd_set_pos(page, 0);
        for (int i = 0; i < kColumns; ++i)
            lcd_write_data(0);
    }
}

// The small and large_sym variants turn certain ASCII characters into symbols. The other two draw
// them as they are, which suits names and bracketed words.
void lcd_draw_text_small(int page, int column, const char *text) { draw_5x8(page, column, text, true); }
void lcd_draw_text_plain(int page, int column, const char *text) { draw_5x8(page, column, text, false); }
void lcd_draw_text_large(int page, int column, const char *text) { draw_8x16(page, column, text, false); }
void lcd_draw_text_large_sym(int page, int column, const char *text) { draw_8x16(page, column, text, true); }

void lcd_draw_standby_page(const LcdStatusInfo *info) {
    if (info == nullptr)
        return;
    lcd_draw_text_large(1, 0, "       STANDBY");
    ip_line(info);
}

void lcd_draw_encoder_page(const LcdStatusInfo *info, int show_vi) {
    if (info == nullptr)
        return;
    header(info);
    char s[48];
    if (show_vi == 1) {
        std::snprintf(s, sizeof s, "VI: %.31s", info->vi_text);
        lcd_draw_text_plain(1, 0, s);
        // The HDCP warning takes the place of the bitrate. It starts at cell 20 (120 / 6), is
        // drawn over a longer input text, and uses the plain font so that its brackets stay
        // brackets.
        if (info->hdcp_error != 0) {
            lcd_draw_text_plain(1, 120, "[HDCP Err]");
        } else if (info->ndi_switch == 0) {
            std::snprintf(s, sizeof s, "> %dkbps", info->bitrate_kbps);
            lcd_draw_text_small(1, 120, s);
        }
    } else {
        audio_text(info, s, sizeof s);
        lcd_draw_text_plain(1, 0, s);
    }
    // One line for several states, in order of precedence. An off_air of 0 or -1 shows the stream
    // name, even an empty one; only a positive value shows "[Off-Air]".
    if (info->ndi_switch != 0)
        stream_line("NDI: %.31s", info->stream_name);
    else if (info->av_out_of_sync != 0)
        stream_line("%s", "[out of sync]");
    else if (info->off_air <= 0)
        stream_line("Stream: %.31s", info->stream_name);
    else
        stream_line("%s", "Stream: [Off-Air]");
    ip_line(info);
}

void lcd_draw_decoder_page(const LcdStatusInfo *info) {
    if (info == nullptr)
        return;
    header(info);
    char s[64];
    std::snprintf(s, sizeof s, "VO: %.31s < %dkbps", info->vo_format, info->bitrate_kbps);
    lcd_draw_text_small(1, 0, s);
    stream_line("Stream: %.31s", info->stream_name);
    ip_line(info);
}

void lcd_draw_disk_page(const LcdStatusInfo *info) {
    if (info == nullptr)
        return;
    header(info);
    const LcdSeams &p = lcd_seams();
    const float c = p.get_cpu_temp();
    char s[64];
    // Both values are cut to whole degrees, but Fahrenheit comes from the uncut reading: 45.6
    // shows 45 and 114, not the 113 that 45 would give.
    std::snprintf(s, sizeof s, "CPU: %d ^C / %d ^F", int(c), int(c * 9 / 5 + 32));
    lcd_draw_text_small(1, 0, s);
    std::snprintf(s, sizeof s, "Mem Free: %lu MB", p.get_free_ram() >> 20);
    lcd_draw_text_plain(2, 0, s);
    if (info->mode != 1) {
        storage_text(info, true, s, sizeof s);
        lcd_draw_text_small(3, 0, s);
    }
}

void lcd_draw_medical_page(const LcdMedicalInfo *info) {
    if (info == nullptr)
        return;
    // The buffer sizes match the columns of the line, 18 + 7 + 7 = 32, so a large number is cut
    // and does not push its neighbours.
    char a[19], b[8], c[8], line[33];
    std::snprintf(a, sizeof a, "Case: %d", info->case_num);
    std::snprintf(b, sizeof b, "[] %d", info->photo_count);
    std::snprintf(c, sizeof c, "{} %d", info->video_count);
    std::snprintf(line, sizeof line, "%-18s%-7s%-7s", a, b, c);
    lcd_draw_text_small(0, 0, line);
    char s[48];
    std::snprintf(s, sizeof s, "ID: %.20s", info->patient_id);
    lcd_draw_text_plain(1, 0, s);
    std::snprintf(s, sizeof s, "Rec: %.29s", info->record_file);
    lcd_draw_text_plain(2, 0, s);
    const int d = info->duration < 0 ? 0 : info->duration;
    // 3725 seconds read 01:02:05. The hours wrap at 100, so 360000 seconds read 00:00:00; a
    // negative duration counts as 0.
    std::snprintf(s, sizeof s, "                  %02d:%02d:%02d", d / 3600 % 100, d / 60 % 60, d % 60);
    lcd_draw_text_plain(3, 0, s);
}

void lcd_draw_recorder_page(const LcdStatusInfo *info, int show_ip, int partial) {
    if (info == nullptr)
        return;
    // A partial redraw leaves the header and the first text lines as they are and repeats only the
    // storage line and the status word.
    if (partial == 0) {
        header(info);
        char s[48];
        std::snprintf(s, sizeof s, "VI: %.31s", info->vi_text);
        lcd_draw_text_plain(1, 0, s);
        if (info->hdcp_error != 0)
            lcd_draw_text_plain(1, 120, "[HDCP Err]");
        // The address takes the place of the sync warning and the audio text. It is held to 18
        // characters, which keeps it clear of the status word.
        if (show_ip != 0)
            std::snprintf(s, sizeof s, "%.18s", info->ip_text);
        else if (info->av_out_of_sync != 0)
            std::snprintf(s, sizeof s, "[out of sync]");
        else
            audio_text(info, s, sizeof s);
        lcd_draw_text_plain(2, 0, s);
    }
    recorder_tail(info, false);
}

void lcd_draw_replay_page(const LcdStatusInfo *info, int show_ip, int partial) {
    if (info == nullptr)
        return;
    if (partial == 0) {
        header(info);
        char s[48];
        std::snprintf(s, sizeof s, "VO: %.31s", info->vo_format);
        lcd_draw_text_plain(1, 0, s);
        if (show_ip != 0)
            std::snprintf(s, sizeof s, "%.18s", info->ip_text);
        else
            std::snprintf(s, sizeof s, "AO: %d%%", info->volume);
        lcd_draw_text_plain(2, 0, s);
    }
    recorder_tail(info, true);
}

// `info` is only tested for null; the volume shown is the argument, doubled as on the other pages.
void lcd_draw_volume(const LcdStatusInfo *info, int volume) {
    if (info == nullptr)
        return;
    char s[24];
    std::snprintf(s, sizeof s, "VOL: %lld", twice(volume));
    centred_large(s);
}

void lcd_draw_snapshot(const LcdStatusInfo *info) {
    if (info == nullptr)
        return;
    lcd_draw_text_large(1, 64, "Snapshot");
}

void lcd_draw_mute(const LcdStatusInfo *info, int unmute) {
    if (info == nullptr)
        return;
    centred_large(unmute != 0 ? "Unmute" : "Mute");
}
