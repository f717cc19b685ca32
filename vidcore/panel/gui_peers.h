// The local HTTP posts toward the user-interface programs, as a table a
// test fills with recorders.
#pragma once

#include "api_types.h"
#include "peer_table.h"

struct GuiSeams {
    void (*http_osd_comm)(int type, const Json &request, Json &reply);
    void (*http_lcd_comm)(int type, const Json &request, Json &reply);
};

SeamTable<GuiSeams> &gui_peer_table();
inline GuiSeams &gui_seams() { return gui_peer_table().live(); }

// The notifications to the program on 9458 (all "setinfo" but the flag).
int get_Interface_flag();
int set_cur_key(int key, int remote_control_type);
int show_ip();
int show_fn_mode(int fn_mode);
int show_warning(int warning_type);
int show_operate(int show_flag, int show_duration, int operate_type, int add_sub_mode);
int close_show_operate();
int set_prompt_mode(int mode);
int set_menu_revolve(int revolve);
int set_osd_close();
int set_gui_close();
int start_http(int vo_mode);
int notify_ui_dev_init_info(const Json &info);
