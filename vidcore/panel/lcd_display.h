// The status LCD driver (lcd_display): five GPIO lines bit-banged into the
// 192x32 LCD's controller, the text operations on its 4 pages and the page
// renderers. Only the display thread draws; the driver takes no lock.
#pragma once

#include "global_params.h"

#include <cstddef>
#include <cstdint>

// The page record of every page but the medical one.
struct LcdStatusInfo {
    int mode;
    char vo_format[32];
    char vi_text[32];
    char stream_name[32];
    char ip_text[32];
    int bitrate_kbps;
    int off_air;
    int ip_mode;
    int wifi_switch;
    int lan_state;
    int ap_switch;
    int tally_led_switch;
    int tally_led_mode_id;
    int ndi_tally;
    int loop_out_switch;
    int recording;
    int storage_index;
    int ndi_switch;
    int ndi_mode_id;
    int hdcp_error;
    int bt_status;
    int status_code;
    int volume;
    int unmute;
    int audio_input;
    int menu_open;
    int av_out_of_sync;
    int rack_position;
};

struct LcdMedicalInfo {
    int case_num;
    char patient_id[32];
    int photo_count;
    int video_count;
    char record_file[32];
    int duration;
};

// snprintf for the page texts, which are cut to their buffers on purpose.
int lcd_format(char *buf, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// A copy of the global parameters as they are now.
inline GlobalParams lcd_params() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp;
}

// Opens the five lines (chip select, reset, register select, clock, data)
// as outputs: 0, or -1 after "gpio_open %s failed!" for the first that fails.
int lcd_start_init();
void lcd_write_cmd(uint8_t byte);
void lcd_write_data(uint8_t byte);
void lcd_set_pos(int page, int column);
void lcd_controller_init(int flip);
void lcd_clear();

void lcd_draw_text_small(int page, int column, const char *text);
void lcd_draw_text_plain(int page, int column, const char *text);
void lcd_draw_text_large(int page, int column, const char *text);
void lcd_draw_text_large_sym(int page, int column, const char *text);

void lcd_draw_standby_page(const LcdStatusInfo *info);
void lcd_draw_encoder_page(const LcdStatusInfo *info, int show_vi);
void lcd_draw_decoder_page(const LcdStatusInfo *info);
void lcd_draw_disk_page(const LcdStatusInfo *info);
void lcd_draw_medical_page(const LcdMedicalInfo *info);
void lcd_draw_recorder_page(const LcdStatusInfo *info, int show_ip, int partial);
void lcd_draw_replay_page(const LcdStatusInfo *info, int show_ip, int partial);
void lcd_draw_volume(const LcdStatusInfo *info, int volume);
void lcd_draw_snapshot(const LcdStatusInfo *info);
void lcd_draw_mute(const LcdStatusInfo *info, int unmute);
