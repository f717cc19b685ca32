// The operations later work builds, as placeholders that do nothing and
// return an empty value, grouped by what builds them. Each goes as its
// work lands; the file goes with the last of them.
#include "widget.h"

#include "secret_text.h"

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>

// Later: the channel views and camera control.
void Widget::Kb_info_refresh() {}
int Widget::Channel_layout_refresh() { return {}; }
void Widget::Enter_icon_row_set() {}
void Widget::Enter_icons_from_flags() {}
void Widget::Enter_icons_from_list() {}
void Widget::Enter_icons_pick4() {}
void Widget::Enter_icons_set() {}
KbJson Widget::Get_output_info() { return {}; }
void Widget::Group_info_enter() {}
int Widget::Get_osd_menu() { return {}; }

// Later: the menus and settings.
void Widget::Tally_info_refresh() {}
void Widget::Group_add2() {}
void Widget::Group_select_apply() {}
void Widget::Camera_set_save() {}
void Widget::Focus_shortcut_popup_show() {}
void Widget::Focus_shortcut_set_show(int) {}
void Widget::Shortcut_popup_place(int) {}
void Widget::Exposure_value_show() {}
void Widget::Back_key_handle() {}
void Widget::Output_setting_focus(int) {}

// Later: the camera settings and text input.
void Widget::Protocol_camera_info_text() {}
void Widget::Protocol_list_text(int) {}
void Widget::Addr_popup_text(int) {}
void Widget::Baud_popup_text(int) {}
void Widget::Cam_num_popup_text(int) {}
void Widget::Device_info_refresh() {}
void Widget::Focus_addr_popup_show() {}
void Widget::Focus_auth_popup_show() {}
void Widget::Focus_baud_popup_show() {}
void Widget::Focus_cam_num_popup_show() {}
void Widget::Focus_camera_set_show(int) {}
void Widget::Focus_ndi_ctrl_popup_show() {}
void Widget::Focus_ndi_stream_popup_show() {}
void Widget::Focus_profile_popup_show() {}
void Widget::Focus_protocol_popup_show() {}
void Widget::Focus_style_set(int) {}
void Widget::Focus_transport_popup_show() {}
void Widget::Ndi_ctrl_popup_text(int) {}
void Widget::Ndi_stream_popup_text(int) {}
void Widget::Profile_popup_text(int) {}
void Widget::Protocol_popup_text(int) {}
void Widget::Shown_camera_load() {}
void Widget::Channel_digit_input() {}
void Widget::Focus_camera_lists_place() {}
void Widget::Focus_protocol_select_show(int) {}
void Widget::Focus_stream_select_show(int) {}

// Later: the devices, discovery, groups, shortcuts and tally.
void Widget::Device_edit_default() {}
void Widget::Add_key_event() {}
void Widget::Custom_cmd_get() {}
void Widget::Focus_gpio_set_show(int) {}
void Widget::Focus_tally_cam_show(int) {}
void Widget::Tally_cam_list_refresh() {}
void Widget::Tally_set_refresh() {}
void Widget::Select_Camera_set() {}
void Widget::Device_add_from_search() {}
void Widget::Device_add_from_search2() {}
void Widget::Device_json_fill(const KbJson &) {}
void Widget::Group_add() {}
void Widget::Group_dev_add() {}
void Widget::Group_dev_save() {}
void Widget::Focus_shortcut_show(int) {}
