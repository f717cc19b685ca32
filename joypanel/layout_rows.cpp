// The page layouts' rows, one a line, and their reader.
//
// A line: page | object | k range | LCD rectangle | HDMI rectangle | font |
// class | flags. A rectangle is "x, y, w, h" in grid units of the layout,
// each term a sum of grid units (k for the row's number), "px" pixels and W
// or H (the screen); "-" leaves the geometry. Font and class give the LCD
// value, then after "/" the HDMI one ("-" for none). Flags: hide, hide.lcd,
// hide.hdmi, show, show.lcd, show.hdmi, icon=AxB[/CxD], align=c|r|l[/c|r|l], and last a fixed text,
// text=T (both layouts) or text.lcd=T.
#include "layout_rows.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace look {
namespace {

// table() parses this text on first use. Within a page the order counts, as apply_rows lets later
// rows override earlier ones, so an exception goes after the range it departs from: the row for
// Tally_set_frame_2 follows the one for Tally_set_frame_<k>. A page name must equal the key its
// Layout_ methods pass, or its rows are not found. Rectangles count from the corner of the
// widget's parent, not of the screen. A vertical bar cannot stand in a text, since it separates
// the fields.
const char kRows[] = R"ROWS(
# The channel pages and the wait page.
Channel_1 | Channel_1_frame | - | - | - | - | frame2
Channel_1 | C1_Channel | - | 0, 3, W-2.5px, H-3-2.5px | 0px, 0px, W, H | - | frame2
Channel_1 | cammera_info | - | 2, 1, 35, 24 | 1, 1, 30, 24 | - | frame2 | hide.lcd show.hdmi
Channel_1 | C1_info_<k> | 0..4 | 1, 1+3k, 35, 3 | 1, 1+1.5k, 20, 1.5 | 7
Channel_1 | cammera_info_icon | - | 48, 1, 30, 24 | 50, 1, 30, 24 | - | frame2/- | hide.lcd show.hdmi
Channel_1 | C1_info_icon_0 | - | 26, 1, 3, 3 | 26, 1, 2, 2
Channel_1 | C1_info_icon_1 | - | 21, 1, 4, 3 | 23, 1, 2.5, 2 | - | - | align=-/c
Channel_1 | C1_info_icon_2 | - | 17, 1, 3, 3 | 21, 1, 2, 2
Channel_1 | C1_cammera_ip_0 | - | 2, 39, 25, 3 | 2, 42, 12, 3 | 7 | - | hide.lcd show.hdmi
Channel_1 | C1_Prompt_instruction_0 | - | 35, 39, 40, 3 | 51, 42, 20, 3 | 7 | - | align=r
Channel_1 | C1_hint | - | 25, 20, 30, 10 | 30, 19, 20, 10 | 7 | - | align=c hide.lcd
Channel_1 | C1_kb_info_frame | - | 0, 0, 80, 3 | - | - | frame2/- | show.lcd hide.hdmi
Channel_1 | C1_hint_0 | - | 3, 0, 10, 3 | - | 5/-
Channel_1 | C1_hint_1 | - | 15, 0, 46, 3 | - | 5/- | - | align=c/-
Channel_1 | C1_hint_<k> | 2..4 | 60, 0, 5, 3 | - | 5/-
Channel_1 | C1_hint_7 | - | 66, 0, 4, 3 | - | 5/-
Channel_1 | C1_hint_6 | - | 70, 0, 4, 3 | - | 5/-
Channel_1 | C1_hint_5 | - | 75, 0, 4, 3 | - | 5/-
Channel_4 | Channel_4_frame | - | - | - | - | frame2
Channel_4 | @channel4_hint_label | - | 25, 20, 30, 10 | 30, 19, 20, 10 | 7 | - | align=c
Channel_4 | C4_0_Channel | - | 0, 3, 40, 22.5 | 0, 0, 40, 24 | - | frame17/frame14
Channel_4 | C4_1_Channel | - | 40, 3, 40-1px, 22.5 | 40, 0, 40, 24 | - | frame19/frame15
Channel_4 | C4_2_Channel | - | 0, 25.5, 40, 22.5-1px | 0, 24, 40, 24 | - | frame23/frame16
Channel_4 | C4_3_Channel | - | 40, 25.5, 40-1px, 22.5-1px | 40, 24, 40, 24 | - | frame21/frame17
Channel_4 | tally_status_frame_0 | - | 2px, 3+2px, 40-4px, 22.5-4px | 1px, 1px, 40-2px, 24-2px | - | frame2
Channel_4 | tally_status_frame_1 | - | 40+2px, 3+2px, 40-4px, 22.5-4px | 40+1px, 1px, 40-2px, 24-2px | - | frame2
Channel_4 | tally_status_frame_2 | - | 2px, 25.5+2px, 40-4px, 22.5-4px | 1px, 24+1px, 40-2px, 24-2px | - | frame2
Channel_4 | tally_status_frame_3 | - | 40+2px, 25.5+2px, 40-4px, 22.5-4px | 40+1px, 24+1px, 40-2px, 24-2px | - | frame2
Channel_4 | line_up | - | 40, 3, 1px, 22.5 | 40-1px, 0, 2px, 24 | - | label3/-
Channel_4 | line_down | - | 40, 25.5, 1px, 22.5 | 40-1px, 24, 2px, 24 | - | label3/-
Channel_4 | line_right | - | 40, 25.5, 40, 1px | 40, 24-1px, 40, 2px | - | label3/-
Channel_4 | line_left | - | 0, 25.5, 40, 1px | 0, 24-1px, 40, 2px | - | label3/-
Channel_4 | C4_right | - | 77, 0, 4, 48-3px | 76, 0, 4, 48 | - | frame3 | hide
Channel_4 | C4_kb_info_frame | - | 0, 0, 80, 3 | 0, 0, 4, 48 | - | frame3 | show.lcd hide.hdmi
Channel_4 | C4_hint_4 | - | 3, 0, 20, 3 | - | 5/-
Channel_4 | C4_hint_5 | - | 25, 0, 40, 3 | - | 5/- | - | align=c/-
Channel_4 | C4_hint_6 | - | 60, 0, 0, 3 | - | 5/-
Channel_4 | C4_hint_9 | - | 66, 0, 4, 3 | -
Channel_4 | C4_hint_8 | - | 70, 0, 4, 3 | -
Channel_4 | C4_hint_7 | - | 75, 0, 4, 3 | - | 5/-
Channel_4 | C4_<k>_info | 0..3 | 0.5, 1, 30, 12 | 0.5, 1, 30, 10 | - | frame2
Channel_4 | C4_info_0_<k> | 0..4 | 2.5, 3k, 30, 3 | 1.5, 1.5k, 26, 1.5 | 4/5
Channel_4 | C4_info_1_<k> | 0..4 | 2.5, 3k, 30, 3 | 1.5, 1.5k, 26, 1.5 | 4/5
Channel_4 | C4_info_2_<k> | 0..4 | 2.5, 3k, 30, 3 | 1.5, 1.5k, 26, 1.5 | 4/5
Channel_4 | C4_info_3_<k> | 0..4 | 2.5, 3k, 30, 3 | 1.5, 1.5k, 26, 1.5 | 4/5
Channel_4 | C4_info_<k>_5 | 0..3 | 0, 0, 2.5, 3 | 0, 0, 1, 1.5 | 4/5
Channel_4 | C4_hint_<k> | 0..3 | 1, 9, 38, 6 | 5, 10, 30, 4 | 4/5 | - | align=c hide.lcd
Channel_4 | C4_<k>_Prompt_instruction | 0..3 | 10, 19, 29, 3 | 12, 21, 26, 2 | 5 | - | align=r
Channel_4 | C4_cammera_ip_<k> | 0..3 | 3, 19, 20, 3 | 2.5, 21, 10, 2 | 2/5
Channel_4 | C4_cammera_info_icon_<k> | 0..3 | - | 25, 0, 15, 5 | - | -/frame2 | hide.lcd show.hdmi
Channel_4 | C4_info_icon_<k>_0 | 0..3 | - | 12, 1, 2, 2
Channel_4 | C4_info_icon_<k>_1 | 0..3 | - | 9, 1, 2, 2
Channel_4 | C4_info_icon_<k>_2 | 0..3 | - | 6.5, 1, 2, 2
Channel_9 | Channel_9_frame | - | - | - | - | frame1/-
Channel_9 | C9_<k>_Channel | 0..8 | - | - | - | frame1/-
Channel_9 | C9_right | - | - | - | - | frame3/-
Channel_9 | C9_left | - | - | - | - | frame3/-
Channel_9 | C9_<k>_info | 0..8 | - | - | - | frame2/-
Channel_9 | C9_right | - | - | - | - | - | show.lcd
Channel_9 | C9_left | - | - | - | - | - | show.lcd
Channel_9 | C9_<k>_Channel | 0..2 | 4+24k, 0, 24, 16 | -
Channel_9 | C9_<k>_Channel | 3..5 | -68+24k, 16, 24, 16 | -
Channel_9 | C9_<k>_Channel | 6..8 | -140+24k, 32, 24, 16 | -
Channel_9 | C9_<k>_info | 0..8 | 1, 1, 18, 16 | -
Channel_9 | C9_left | - | 0, 0, 4, 48 | -
Channel_9 | C9_right | - | 76, 0, 4, 48 | -
wait_state | wait_state | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | widget1 | hide
wait_state | wait_m | - | 37.5, 23, 5, 5 | 17.4, 7, 6, 10
# The main menu.
Main_menu | Main_menu_frame | - | - | - | - | frame1/frame22
Main_menu | Setting_0_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3-2px | - | frame6
Main_menu | Setting_<k>_frame | 1..6 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
Main_menu | Setting_7_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame4
Main_menu | Setting_<k>_icon | 0..7 | 3, 1, 4, 4 | 2, 0, 2, 3
Main_menu | Setting_<k>_Set | 0..7 | 10, 1, 40, 4 | 6, 0, 16, 3 | 8/6
Main_menu | Setting_<k>_In | 0..7 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
# The camera settings page and its lists.
Camera_set | Camera_set_frame | - | - | - | - | frame8/frame22
Camera_set | Cam_set_info_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Camera_set | Cam_info | - | 0, 0, 80, 6 | 0, 0, 40, 3 | 8/6 | - | align=c
Camera_set | Camera_info_frame_<k> | 1..5 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame4
Camera_set | Camera_info_frame_6 | - | 0, 36, 80, 6 | 2px, 18, 40-4px, 3 | - | frame4 | hide
Camera_set | Camera_info_frame_7 | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame4 | hide
Camera_set | Camera_info_icon_<k> | 1..7 | 4, 0, 6, 6 | 2, 0, 2, 3
Camera_set | Camera_info_name_<k> | 1..7 | 4, 0, 20, 6 | 3, 0, 10, 3 | 8/6
Camera_set | Camera_info_<k> | 1..7 | 40, 0, 30, 6 | 20, 0, 15, 3 | 8/6 | - | align=r
Camera_set | Camera_info_enter_<k> | 1..7 | 70, 0, 6, 6 | 37, 0, 2, 3 | - | pushbutton4 | icon=4x4/2x2
Camera_set | Camera_info_frame_8 | - | 0, 42, 27, 6 | 2px, 21, 13, 3-2px | - | frame4
Camera_set | Camera_info_frame_9 | - | 27, 42, 26, 6 | 13, 21, 14, 3-2px | - | frame4
Camera_set | Camera_info_frame_10 | - | 53, 42, 27, 6 | 27, 21, 13-2px, 3-2px | - | frame4
Camera_set | Camera_info_frame_11 | - | 0, 42, 80, 6 | 2px, 21, 40-6px, 3-2px | - | frame4
Camera_set | Camera_info_enter_8 | - | 0, 0, 27, 6 | 0, 0, 13, 3 | 8/6
Camera_set | Camera_info_enter_9 | - | 0, 0, 26, 6 | 0, 0, 14, 3 | 8/6
Camera_set | Camera_info_enter_10 | - | 0, 0, 27, 6 | 0, 0, 13, 3 | 8/6
Camera_set | Camera_info_enter_11 | - | 0, 0, 80, 6 | 0, 0, 40, 3 | 8/6
Camera_set | TCP_UDP_frame | - | - | - | - | - | hide
Camera_set | protocol_<k> | 6..7 | - | - | - | - | hide
Camera_set | Cam_protocol_frame | - | 55, 18, 25, 30 | 30, 9, 10, 15 | - | frame4 | hide
Camera_set | protocol_1 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Camera_set | protocol_<k> | 2..5 | 0, 6k-6, 25, 6 | 0, 3k-3, 10, 3 | 8/6 | pushbutton5
Baud_rate | Baud_rate_frame | - | 55, 30, 25, 18 | 30, 15, 10, 9 | - | frame4 | hide
Baud_rate | Baud_rate_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Baud_rate | Baud_rate_<k> | 1..2 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
Auth_mode | Auth_mode_frame | - | 55, 12, 25, 18 | 30, 6, 10, 9 | - | frame4 | hide
Auth_mode | Auth_mode_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Auth_mode | Auth_mode_1 | - | 0, 6, 25, 6 | 0, 3, 10, 3 | 5/4 | pushbutton5
Auth_mode | Auth_mode_2 | - | 0, 12, 25, 6 | 0, 6, 10, 3 | 8/6 | pushbutton5
Cam_index | Cam_frame | - | 55, 24, 25, 24 | 30, 12, 10, 12 | - | frame4 | hide
Cam_index | Cam_index_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Cam_index | Cam_index_<k> | 1..3 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
Profile_mode | Profile_mode_frame | - | 55, 24, 25, 12 | 30, 12, 10, 6 | - | frame4 | hide
Profile_mode | Profile_mode_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/8 | pushbutton6
Profile_mode | Profile_mode_1 | - | 0, 6, 25, 6 | 0, 3, 10, 3 | 8/8 | pushbutton5
Device_addr | Device_addr_frame | - | 55, 12, 25, 12 | 30, 12, 10, 6 | - | frame4 | hide
Device_addr | Device_addr_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/8 | pushbutton6
Device_addr | Device_addr_1 | - | 0, 6, 25, 6 | 0, 3, 10, 3 | 8/8 | pushbutton5
protocol_select | @protocol_select_frame | - | 55, 18, 25, 30 | 30, 9, 10, 15 | - | frame4 | hide
protocol_select | @protocol_select_buttons[<k>] | 0..4 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
stream_select | @stream_select_frame | - | 55, 36, 25, 12 | 30, 18, 10, 6 | - | frame4 | hide
stream_select | @stream_select_buttons[<k>] | 0..1 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
# The system, network and password pages and the confirm dialog.
System_set | System_set_frame | - | - | - | - | frame1/frame22
System_set | System_set_0_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame5/frame8
System_set | System_set_<k>_frame | 1..6 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
System_set | System_set_2_frame | - | - | - | - | frame6
System_set | System_set_7_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame4
System_set | System_set_<k>_icon | 0..7 | 3, 1, 4, 4 | 2, 0, 2, 3
System_set | System_set_<k>_Set | 0..7 | 10, 1, 40, 4 | 6, 0, 20, 3 | 8/6
System_set | System_set_<k>_in | 0..3 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
System_set | System_set_<k>_in | 4..5 | 50, 1, 25, 4 | 34, 0, 5, 3 | 8/6 | pushbutton4
System_set | System_set_<k>_in | 6..7 | 72, 1, 4, 4 | 37, 0, 2, 3
Net_set | Net_set_frame | - | - | - | - | frame4/frame22
Net_set | DHCP_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame5
Net_set | IP_address_frame | - | 0, 6, 80, 6 | 2px, 3, 40-4px, 3 | - | frame5
Net_set | Sub_Mask_frame | - | 0, 12, 80, 6 | 2px, 6, 40-4px, 3 | - | frame6
Net_set | Default_Gateway_frame | - | 0, 18, 80, 6 | 2px, 9, 40-4px, 3 | - | frame5
Net_set | MAC_Address_frame | - | 0, 24, 80, 6 | 2px, 12, 40-4px, 3 | - | frame5
Net_set | Preferred_DNS_frame | - | 0, 30, 80, 6 | 2px, 15, 40-4px, 3 | - | frame5
Net_set | Alternate_DNS_frame | - | 0, 36, 80, 6 | 2px, 18, 40-4px, 3 | - | frame4
Net_set | Net_Title_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame8
Net_set | Net_Title | - | 0, 0, 80, 6 | 0, 0, 40, 3 | 10/8 | - | align=c
Net_set | DHCP | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | DHCP_button | - | 40, 0, 4, 6 | 20, 0, 2, 3 | 8/6 | - | icon=4x4/2x2
Net_set | IP_address | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | IP_address_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | IP_address_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2
Net_set | Sub_Mask | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | Sub_Mask_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | Sub_Mask_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2
Net_set | Default_Gateway | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | Default_Gateway_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | Default_Gateway_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2
Net_set | MAC_Address | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | MAC_Address_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | MAC_Address_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2 hide
Net_set | Preferred_DNS | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | Preferred_DNS_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | Preferred_DNS_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2
Net_set | Alternate_DNS | - | 10, 0, 20, 6 | 5, 0, 15, 3 | 8/6
Net_set | Alternate_DNS_info | - | 40, 0, 20, 6 | 20, 0, 15, 3 | 8/6
Net_set | Alternate_DNS_button | - | 73, 0, 6, 6 | 37, 0, 2, 3 | - | - | icon=5x5/2x2
Net_set | Net_Edit_frame | - | 15, 10, 50, 28 | 8, 5, 24, 13 | - | frame8 | hide
Net_set | Net_Edit_hint_<k> | 0..3 | 5+10k, 10, 8, 5 | 2+5k, 5, 4, 3 | 8/6 | lineedit2
Net_set | Net_Edit_<k> | 0..2 | 13+10k, 10, 2, 5 | 6+5k, 5, 1, 3 | 8/6 | - | text=.
Net_set | Net_Edit_3 | - | 10, 17, 20, 4 | 10, 8, 10, 3 | 8/6
# The HDMI password line: caption and entry side by side, centred in the popup.
Password | Password_frame | - | - | - | - | frame7
Password | Password | - | 20, 20, 6, 6 | 6, 9, 6, 6 | 7/10
Password | Password_text | - | 25, 20, 30, 6 | 12, 9, 22, 6 | 10/10 | - | align=c
Password | Password_hint | - | - | - | 7/10
Password_Set | Password_Set_frame | - | 0px, 0px, W, H | 0px, 0px, W, H | - | frame4
Password_Set | old_password | - | 15, 12, 15, 6 | 15, 12, 15, 6 | 8
Password_Set | old_password_info | - | 30, 12, 30, 6 | 30, 12, 30, 6 | 8 | lineedit2
Password_Set | new_password | - | 15, 24, 15, 6 | 15, 24, 15, 6 | 8
Password_Set | new_password_info | - | 30, 24, 30, 6 | 30, 24, 30, 6 | 8 | lineedit2
Password_Set | pushButton | - | - | - | - | pushbutton5 | hide
Password_Set | pushButton_2 | - | - | - | - | pushbutton5 | hide
Hint | Hint_frame | - | 0px, 0px, W, H | 25, 18, 30, 12 | - | frame3/frame22 | hide
Hint | Hint | - | 10, 19, 60, 10 | 1, 3, 28, 3 | 8/6 | label2 | align=c
Hint | Yes | - | 15, 30, 15, 6 | 4, 7, 6, 3 | 8/6 | pushbutton5
Hint | No | - | 45, 30, 15, 6 | 20, 7, 6, 3 | 8/6 | pushbutton5
# The display and key sound pages.
Display | Display_frame | - | 0px, 0px, W, H | - | - | frame3/frame22
Display | Display_0_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Display | Display_0_info | - | 20, 1, 40, 4 | 10, 0, 20, 3 | 10/8 | - | align=c
Display | Display_<k>_frame | 1..6 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
Display | Display_7_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame5
Display | Display_1_frame | - | - | - | - | frame6
Display | Display_4_frame | - | - | - | - | frame4
Display | Display_<k>_Set | 1..7 | 4, 1, 40, 4 | 3, 0, 20, 3 | 8/6
Display | Display_<k>_icon | 1..7 | 40, 1, 30, 4 | 20, 0, 15, 3 | 8/6 | - | align=r
Display | Display_<k>_In | 1..7 | 70, 1, 6, 4 | 37, 0, 2, 3 | 8/6 | - | icon=4x4/2x2
Buzz_set | Buzz_set_frame | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | frame3/frame22
Buzz_set | Buzz_title_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Buzz_set | Buzz_title_info | - | 20, 1, 40, 4 | 10, 0, 20, 3 | 10 | - | align=c
Buzz_set | Buzz_info_frame_<k> | 0..4 | 0, 6k+6, 80, 6 | 2px, 3k+3, 40-4px, 3 | - | frame5
Buzz_set | Buzz_info_frame_2 | - | - | - | - | frame6
Buzz_set | Buzz_info_frame_4 | - | - | - | - | frame4
Buzz_set | Buzz_info_frame_5 | - | 0, 36, 80, 6 | 2px, 18, 40-4px, 3-2px | - | frame5
Buzz_set | Buzz_info_icon_<k> | 0..5 | 3, 1, 4, 4 | 2, 0, 2, 3
Buzz_set | Buzz_info_Set_<k> | 0..5 | 4, 1, 40, 4 | 3, 0, 20, 3 | 8
Buzz_set | Buzz_info_In_0 | - | 68, 1, 8, 4 | 30, 0, 9, 3 | 8 | - | icon=4x4/2x2
Buzz_set | Buzz_info_In_<k> | 1..5 | 68, 1, 8, 4 | 30, 0, 9, 3 | 8
# The device list pages.
Device_maneger | Device_maneger_frame | - | - | - | - | frame8/frame22
Device_maneger | Device_maneger_title_frame | - | 0, 0, 80, 6 | 2px, 2px, 56-4px, 3 | - | frame8
Device_maneger | Title_maneger | - | 20, 0, 40, 6 | 13, 0, 30, 3 | 8 | - | align=c
Device_maneger | maneger_hint | - | 60, 0, 16, 6 | 46, 0, 8, 3 | 8 | - | align=r text.lcd=UP TO GROUP
Device_maneger | Device_maneger_edit_frame | - | 0, 42, 80, 6 | 2px, 21, 56-4px, 3-2px | - | frame8/frame25
Device_maneger | Device_maneger_edit_0 | - | 0, 0, 20, 6 | 0, 0, 14, 3-2px | 8 | pushbutton2
Device_maneger | Device_maneger_edit_<k> | 1..3 | 20k, 0, 20, 6 | 14k, 0, 14, 3-2px | 8 | pushbutton5
Device_maneger | Device_maneger_edit_4 | - | 64, 0, 16, 6 | 60, 0, 10, 3-2px | 8 | pushbutton5 | hide
Device_discover | Device_discover_frame | - | - | - | - | frame8/frame22
Device_discover | Device_search_title_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Device_discover | Title_search | - | 0, 0, 80, 6 | 0, 0, 40-4px, 3 | 8 | - | align=c
Device_discover | Device_discover_edit_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame8/frame25
Device_discover | Device_discover_edit_0 | - | 0, 0, 27, 6 | 0, 0, 13, 3-2px | 8 | pushbutton2
Device_discover | Device_discover_edit_1 | - | 27, 0, 26, 6 | 13, 0, 14, 3-2px | 8 | pushbutton5
Device_discover | Device_discover_edit_2 | - | 53, 0, 27, 6 | 27, 0, 13, 3-2px | 8 | pushbutton5
Device_discover | Device_discover_edit_3 | - | 48, 0, 16, 6 | 24, 0, 8, 3-2px | 8 | pushbutton5 | hide
Device_discover | Device_discover_edit_4 | - | 64, 0, 16, 6 | 32, 0, 8, 3-2px | 8 | pushbutton5 | hide
Search_mode | Search_mode_frame | - | 20, 15, 40, 18 | 30, 19, 20, 9 | - | frame4/frame22
Search_mode | search_1 | - | 0, 0, 40, 6 | 0, 0, 20, 3 | 18/10 | pushbutton7/pushbutton6
Search_mode | search_2 | - | 0, 6, 40, 6 | 0, 3, 20, 3 | 18/10 | pushbutton5
Search_mode | search_3 | - | 0, 12, 40, 6 | 0, 6, 20, 3 | 18/10 | pushbutton5
Device | Device_frame | - | 0px, 0px, W, H | - | - | frame4/frame22
Device | Device_info_<k> | 0..6 | 20, 4+6k, 20, 6 | 5, 2+3k, 10, 3 | 8/6
Device | Device_info_t_<k> | 0..6 | 40, 4+6k, 30, 6 | 20, 2+3k, 15, 3 | 8/6
Devices_set | Devices_set_frame | - | - | - | - | frame3/frame22
Devices_set | Devices_set_0_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
Devices_set | Devices_set_<k>_frame | 1..4 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
Devices_set | Devices_set_<k>_frame | 3..4 | - | - | - | - | hide
Devices_set | Devices_set_<k>_icon | 0..4 | 3, 1, 0px, 4 | 2, 0, 0px, 3
Devices_set | Devices_set_<k>_Set | 0..4 | 4, 1, 40, 4 | 2, 0, 10, 3 | 8/6
Devices_set | Devices_set_<k>_In | 0..4 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
# The camera group pages.
Camera_groups | Camera_groups_frame | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | frame8/frame22
Camera_groups | Camera_group_title_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Camera_groups | Title_Group_list | - | 20, 0, 40, 6 | 10, 0, 20-4px, 3 | 8 | - | align=c
Camera_groups | Group_list_hint | - | 60, 0, 16, 6 | 30, 0, 8, 3 | 8 | - | align=r
Camera_groups | Group_edit_frame | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3 | - | frame8/frame25
Camera_groups | Group_edit_0 | - | 0, 0, 27, 6 | 0, 0, 13, 3-2px | 8 | pushbutton2
Camera_groups | Group_edit_1 | - | 27, 0, 26, 6 | 13, 0, 14, 3-2px | 8 | pushbutton5
Camera_groups | Group_edit_2 | - | 53, 0, 27, 6 | 27, 0, 13, 3-2px | 8 | pushbutton5
Camera_groups_info | Camera_groups_info_frame | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | frame8/frame22
Camera_groups_info | Groups_info_num_frame | - | 55, 6, 25, 24 | 30, 3, 10, 12 | - | frame4 | hide
Camera_groups_info | Group_index_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8 | pushbutton6
Camera_groups_info | Group_index_<k> | 1..3 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8 | pushbutton5
Camera_groups_info | Groups_info_edit_frame | - | 55, 18, 25, 12 | 30, 9, 10, 6 | - | frame4 | hide
Camera_groups_info | edit_group | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8 | pushbutton5
Camera_groups_info | delete_group | - | 0, 6, 25, 6 | 0, 3, 10, 3 | 8 | pushbutton6
Camera_groups_info | group_cam_info_0 | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
Camera_groups_info | group_cam_info_<k> | 1..5 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
Camera_groups_info | group_cam_info_6 | - | 0, 36, 80, 6 | 2px, 18, 40-4px, 3
Camera_groups_info | group_cam_info_7 | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | - | hide.lcd
Camera_groups_info | cam_edit_0 | - | 0, 0, 80, 6 | 0, 0, 40-4px, 3-2px | 8
Camera_groups_info | cam_edit_<k> | 1..7 | 0, 0, 80, 6 | 0, 0, 40-4px, 3 | 8
Camera_groups_info | cam_edit_<k> | 2..5 | - | - | - | - | icon=4x4/2x2
Camera_groups_info | cam_num_<k> | 0..1 | 2, 0, 20, 6 | 1, 0, 10, 3 | 8/6
Camera_groups_info | cam_num_<k> | 2..7 | 2, 0, 10, 6 | 1, 0, 4.5, 3 | 8/6
Camera_groups_info | cam_name_<k> | 0..1 | 22, 0, 30, 6 | 11, 0, 8, 3 | 8/6
Camera_groups_info | cam_name_<k> | 2..7 | 12, 0, 25, 6 | 6, 0, 13, 3 | 8/6
Camera_groups_info | cam_info_<k> | 0..1 | 52, 0, 3, 6 | 19.5, 0, 3, 3 | 8/6
Camera_groups_info | cam_info_<k> | 2..5 | 38, 0, 20, 6 | 19.5, 0, 10, 3 | 8/6
Camera_groups_info | cam_procotol_<k> | 0..1 | 52, 0, 20, 6 | 22, 0, 15, 3 | 8/6 | - | align=r
Camera_groups_info | cam_procotol_<k> | 2..7 | 59, 0, 20, 6 | 30, 0, 9.5, 3 | 8/6
Camera_groups_info | cam_in_<k> | 0..1 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
# The protocol settings pages.
Procotol_set | Procotol_set_frame | - | - | - | - | frame3/frame22
NDI_procotol_set | NDI_procotol_set_frame | - | - | - | - | frame3/frame22
rtsp_procotol_set | rtsp_procotol_set_frame | - | - | - | - | frame3/frame22
onvif_procotol_set | onvif_procotol_set_frame | - | - | - | - | frame3/frame22
Procotol_set | Procotol_0_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
Procotol_set | Procotol_<k>_frame | 1..2 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
Procotol_set | Procotol_<k>_icon | 0..2 | 3, 1, 4, 4 | 2, 0, 2, 3 | - | - | hide
Procotol_set | Procotol_1_icon | - | - | - | - | - | align=r
Procotol_set | Procotol_<k>_Set | 0..2 | 3, 1, 40, 4 | 4, 0, 10, 3 | 8/6
Procotol_set | Procotol_<k>_In | 0..2 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
# The NDI page's rows are 1 to 4; the form's row 0 is no row of the page.
NDI_procotol_set | NDI_procotol_0_frame | - | - | - | - | - | hide
NDI_procotol_set | NDI_procotol_<k>_frame | 1..4 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
NDI_procotol_set | NDI_procotol_<k>_Set | 1..4 | 4, 1, 40, 4 | 2, 0, 10, 3 | 8/6
NDI_procotol_set | NDI_procotol_<k>_icon | 1..4 | 50, 1, 20, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
NDI_procotol_set | NDI_procotol_1_In | - | 66, 1, 4, 4 | 35, 0, 2, 3 | - | - | icon=4x4/2x2
NDI_procotol_set | NDI_procotol_<k>_In | 2..4 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
rtsp_procotol_set | rtsp_procotol_frame_0 | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
rtsp_procotol_set | rtsp_procotol_frame_<k> | 1..4 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
rtsp_procotol_set | rtsp_procotol_Set_<k> | 0..4 | 4, 1, 40, 4 | 2, 0, 10, 3 | 8/6
rtsp_procotol_set | rtsp_procotol_icon_<k> | 0..2 | 50, 1, 20, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
rtsp_procotol_set | rtsp_procotol_icon_3 | - | 45, 1, 25, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
rtsp_procotol_set | rtsp_procotol_icon_4 | - | 50, 1, 20, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
rtsp_procotol_set | rtsp_procotol_In_<k> | 0..4 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
onvif_procotol_set | onvif_procotol_frame_0 | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
onvif_procotol_set | onvif_procotol_frame_<k> | 1..2 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5
onvif_procotol_set | onvif_procotol_Set_0 | - | 4, 1, 30, 4 | 2, 0, 10, 3 | 8/6
onvif_procotol_set | onvif_procotol_Set_<k> | 1..2 | 4, 1, 40, 4 | 2, 0, 10, 3 | 8/6
onvif_procotol_set | onvif_procotol_icon_0 | - | 40, 1, 30, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
onvif_procotol_set | onvif_procotol_icon_<k> | 1..2 | 50, 1, 20, 4 | 20, 0, 17, 3 | 8/6 | - | align=r
onvif_procotol_set | onvif_procotol_In_<k> | 0..2 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
onvif_procotol_set | Auth_mode_frame_2 | - | 55, 6, 25, 18 | 30, 3, 10, 9 | - | frame4 | hide
onvif_procotol_set | Auth_mode_3 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
onvif_procotol_set | Auth_mode_4 | - | 0, 6, 25, 6 | 0, 3, 10, 3 | 5/4 | pushbutton5
onvif_procotol_set | Auth_mode_5 | - | 0, 12, 25, 6 | 0, 6, 10, 3 | 8/6 | pushbutton5
# The text input, calibration and keyboard information pages.
Input_info | Input_info_frame | - | - | - | - | frame5/frame24
Input_info | Input_hint_frame | - | 0, 0, 80, 6 | 2px, 0, 40-4px, 3 | - | frame8/frame2
Input_info | Input_hint | - | 0, 0, 80, 6 | 2px, 0, 40-4px, 3 | 8/6 | - | align=c/-
Input_info | Input_info | - | 0, 6, 80, 36 | 2px, 3, 40-4px, 18 | 8/6 | textedit2/-
Input_info | char_info_frame | - | 0, 42, W, 6 | 0.25W+2px, 33, 40-4px, 3-2px | - | frame13
Input_info | char_<k> | 0..11 | 6k, 0, 6, 6 | 3k, 0, 3, 3 | 8/6 | pushbutton7 | hide
correct | correct_frame | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | frame4/frame22
correct | correct_hint | - | 0px, 0px, W, 8 | 0, 0, 40, 6 | 8 | - | align=c
correct | correct_icon | - | 0, 8, 0.5W-4, 40 | 0, 6, 18, 18
correct | correct_icon_3 | - | 36, 8, 8, 40 | 18, 6, 4, 18
correct | correct_icon_2 | - | 0.5W+4, 8, 0.5W-4, 40 | 22, 6, 18, 18
dashboard | dashboard_frame | - | 0px, 0px, W, H | 0, 0, 30, 48 | - | frame14/frame23
# The LCD captions take 17 columns and the values start at 21: the longest
# caption, "Camera Groups", is 368 px in the 51-px font, past 15 columns.
dashboard | dashboard_hint_<k> | 0..13 | 4, 4+3k, 17, 3 | 2, 2+2k, 8, 2 | 6
dashboard | dashboard_info_<k> | 0..13 | 21, 4+3k, 29, 3 | 11, 2+2k, 17, 2 | 6
dashboard | AP_widget_2 | - | 55, 15, 25, 15 | 2, 30, 12, 15
dashboard | AP_widget | - | 55, 30, 25, 15 | 15, 30, 12, 15
dashboard | AP_hint_2 | - | 0, 11, 25, 4 | 0, 11, 12, 4 | 6 | - | align=c
dashboard | AP_hint | - | 0, 11, 25, 4 | 0, 11, 12, 4 | 6 | - | align=c
# The shortcut and tally pages.
Kb_shortcut_set | Kb_shortcut_set_frame | - | - | - | - | frame5/frame22
Kb_shortcut_set | frame_F1 | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
Kb_shortcut_set | frame_F<k> | 2..7 | 0, 6k-6, 80, 6 | 2px, 3k-3, 40-4px, 3 | - | frame5
Kb_shortcut_set | frame_F8 | - | 0, 42, 80, 6 | 2px, 21, 40-4px, 3-2px | - | frame5
Kb_shortcut_set | frame_F9 | - | 0, 48, 80, 6 | 0, 24, 40-4px, 3 | - | frame4
Kb_shortcut_set | F<k>_icon | 1..9 | 3, 0, 5, 5 | 2, 0, 5, 3
Kb_shortcut_set | F<k>_info | 1..9 | 10, 0, 30, 5 | 6, 0, 10, 3 | 8
Kb_shortcut_set | F<k>_shortcut | 1..9 | 40, 0, 30, 5 | 20, 0, 16, 3 | 8 | - | align=r
Kb_shortcut_set | F<k>_set | 1..9 | 70, 0, 10, 5 | 37, 0, 2, 3 | 8 | - | icon=4x4/2x2
Kb_shortcut_set | Fn_mode_frame | - | 55, 6, 25, 24 | 30, 3, 10, 12 | - | frame4 | hide
Kb_shortcut_set | Fn_mode_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Kb_shortcut_set | Fn_mode_<k> | 1..3 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
Kb_shortcut_set | Fn_function_frame | - | 30, 12, 25, 30 | 20, 6, 10, 15 | - | frame4 | hide
Kb_shortcut_set | Fn_func_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Kb_shortcut_set | Fn_func_<k> | 1..4 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
Kb_shortcut_set | Fn_func_4 | - | - | - | - | - | hide
Tally_set | Tally_set_frame | - | - | - | - | frame3/frame22
Tally_set | Tally_set_frame_0 | - | 0, 0, 80, 5.5 | 2px, 2px, 40-4px, 3 | - | frame8
Tally_set | Tally_set_info_0 | - | 20, 1, 40, 4 | 10, 0, 20, 3 | 10/8 | - | align=c
Tally_set | Tally_set_frame_<k> | 1..3 | 0, 6k, 80, 6 | 2px, 3k, 40-4px, 3 | - | frame5 | hide
Tally_set | Tally_set_frame_2 | - | - | - | - | frame6
Tally_set | Tally_set_frame_3 | - | - | - | - | frame4
Tally_set | Tally_set_icon_<k> | 1..3 | 3, 1, 4, 4 | 2, 0, 2, 3
Tally_set | Tally_set_info_<k> | 1..3 | 10, 1, 40, 4 | 6, 0, 20, 3 | 8/6
Tally_set | Tally_set_in_<k> | 1..3 | 72, 1, 4, 4 | 37, 0, 2, 3 | 8/6
Tally_set | Tally_set_in_1 | - | - | - | - | - | icon=4x4/2x2
Tally_set | Tally_set_in_3 | - | - | - | - | - | icon=4x4/2x2
# The output and GPIO pages.
Output_setting | Output_setting_frame | - | 0px, 0px, W, H | 0.25W, 12, 40, 24 | - | frame3/frame22
Output_setting | Output_setting_info_frame_0 | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame6
Output_setting | Output_setting_info_frame_1 | - | 0, 6, 80, 6 | 2px, 3, 40-4px, 3 | - | frame5
Output_setting | output_set_Set_0 | - | 4, 1, 40, 4 | 2, 0, 10, 3 | 8
Output_setting | output_set_Set_1 | - | 4, 1, 40, 4 | 2, 0, 20, 3 | 8
Output_setting | output_set_icon_<k> | 0..1 | 50, 1, 20, 4 | 25, 0, 11, 3 | 8 | - | align=r
Output_setting | output_set_in_<k> | 0..1 | 72, 1, 4, 4 | 37, 0, 2, 3 | 8 | - | icon=4x4/2x2
Output_setting | @output_type_frame | - | 55, 6, 25, 18 | 30, 3, 10, 9 | - | frame4 | hide
Output_setting | @output_type_buttons[<k>] | 0..2 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8 | pushbutton5
Output_setting | output_format_frame | - | 55, 12, 25, 24 | 30, 6, 10, 12 | - | frame4 | hide
Output_setting | format_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8 | pushbutton6
Output_setting | format_<k> | 1..3 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8 | pushbutton5
Gpio_set | Gpio_set_frame | - | - | - | - | frame3/frame22
Gpio_set | gpio_title_frame | - | 0, 0, 80, 6 | 2px, 2px, 40-4px, 3 | - | frame8
Gpio_set | gpio_title | - | 0, 0, 80, 6 | 0, 0, 40-4px, 3 | 8 | - | align=c
Gpio_set | Gpio_set_frame_<k> | 0..3 | 0, 6k+6, 80, 6 | 2px, 3k+3, 40-4px, 3 | - | frame5
Gpio_set | Gpio_set_<k> | 0..3 | 4, 1, 40, 4 | 2, 0, 10, 3 | 8
Gpio_set | Gpio_info_<k> | 0..3 | 50, 1, 20, 4 | 20, 0, 17, 3 | 8 | - | align=r
Gpio_set | Gpio_icon_<k> | 0..3 | 72, 1, 4, 4 | 37, 0, 2, 3 | - | - | icon=4x4/2x2
Gpio_set | Tally_cam_frame | - | 55, 12, 25, 24 | 30, 6, 10, 12 | - | frame4 | hide
Gpio_set | Tally_cam_index_0 | - | 0, 0, 25, 6 | 0, 0, 10, 3 | 8/6 | pushbutton6
Gpio_set | Tally_cam_index_<k> | 1..3 | 0, 6k, 25, 6 | 0, 3k, 10, 3 | 8/6 | pushbutton5
)ROWS";

// Strips blanks and tabs from both ends. table() uses it on a whole line, split on the pieces and
// sides on the halves, which is what lets the rows be written with spaces around their separators.
std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // An empty or blank string has no first character to find and returns empty before b, which
    // would be npos as well, is used. For " 40 " a is 1 and b is 2, so two characters are taken.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Cuts a string at a separator into trimmed pieces. Empty pieces are kept, so the place of a piece
// in the list stays its column in the row. An empty string gives no pieces.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        out.push_back(trim(cur));
    // getline does not report the empty piece after a closing separator: "0, 6," yields two
    // pieces. Adding it here makes three, so a forgotten last value still counts as a place.
    if (!s.empty() && s.back() == sep)
        out.emplace_back();
    return out;
}

// "a/b" gives a for the LCD side and b for HDMI; a single value serves both.
std::pair<std::string, std::string> sides(const std::string &s) {
    // The first slash divides. 8/6 is 8 on the LCD and 6 on HDMI, 5/- sets the LCD side alone, and
    // a plain 7 serves both. A dash is handed back as it is; parse_line, parse_icon and align_of
    // give it its meaning.
    size_t at = s.find('/');
    if (at == std::string::npos)
        return {s, s};
    return {trim(s.substr(0, at)), trim(s.substr(at + 1))};
}

// Reads one side's rectangle. A dash is valid and leaves has_rect as it was, so apply_rows does
// not move the widget on that side, while the row's other settings still apply. False means the
// text is malformed, and parse_line then rejects the whole row.
bool parse_rect(const std::string &s, Side *side) {
    if (s == "-")
        return true;
    std::vector<std::string> parts = split(s, ',');
    // Four terms are wanted: x, y, width and height, in that order, as apply_rows pairs the first
    // and third with the screen's width and the other two with its height. "0, 6k, 80" has three,
    // so the row is refused.
    if (parts.size() != 4)
        return false;
    // The terms go straight into the side, so a failure at the third leaves two already written.
    // has_rect is set after the loop for that reason: it is true only when the four terms are
    // complete.
    for (int i = 0; i < 4; ++i)
        if (!parse_term(parts[i], &side->rect[i]))
            return false;
    side->has_rect = true;
    return true;
}

// Turns the letter of an align flag into the number apply_rows casts to Qt::Alignment. The three
// values join Qt::AlignVCenter, 128, with a horizontal flag: c adds AlignHCenter, 4, r adds
// AlignRight, 2, and l adds AlignLeft, 1. A widget aligned by a row is therefore centred
// vertically too.
int align_of(const std::string &s) {
    if (s == "c")
        return 132;
    if (s == "r")
        return 130;
    if (s == "l")
        return 129;
    // A dash or an unknown letter gives 0, which apply_rows reads as no alignment to set.
    return 0;
}

// Reads an icon size such as 4x4 in grid units. apply_rows multiplies the width by the column unit
// and the height by the row unit, so equal numbers make a square icon only where the two units
// agree, as they do on the LCD.
void parse_icon(const std::string &s, Side *side) {
    size_t x = s.find('x');
    // Text without an x, a dash for example, leaves the side's size as it was.
    if (x == std::string::npos)
        return;
    // atof gives 0 for text that does not start with a number, and a width of 0 makes apply_rows
    // skip the icon.
    side->icon_w = std::atof(s.substr(0, x).c_str());
    side->icon_h = std::atof(s.substr(x + 1).c_str());
}

// Reads one line of the table into a page name and a Row. The columns are page, object, range, LCD
// and HDMI rectangle, font, class and flags. On a malformed line it returns false, possibly with
// page and row already partly filled, so a caller may use them only after true.
bool parse_line(const std::string &line, std::string *page, Row *row) {
    std::vector<std::string> f = split(line, '|');
    // The first five columns are required. A row that gives nothing but geometry, such as the one
    // for C1_info_icon_0, ends there.
    if (f.size() < 5)
        return false;
    // Missing font and class columns are filled with dashes, so f[5] and f[6] can be read below
    // without a test. The max keeps a longer row whole: with 8 columns the size stays 8 and the
    // flags survive. The flags column gets no filler, which is why its presence is tested further
    // down.
    f.resize(std::max<size_t>(f.size(), 7), "-");
    *page = f[0];
    row->object = f[1];
    // A dash leaves k0 and k1 at the values a new Row has. In a range both ends belong to it, as
    // apply_rows loops up to and including k1: 0..4 visits five widgets.
    if (f[2] != "-") {
        size_t dots = f[2].find("..");
        // A lone number is not a range, and a row that has one is refused. A single widget is
        // named outright in the object column, with a dash here.
        if (dots == std::string::npos)
            return false;
        // For 1..9 the dots are found at 1, so the ends are the text before them and the text from
        // position 3 on. A range written backwards is accepted here, but the loop in apply_rows
        // then makes no pass.
        row->k0 = std::atoi(f[2].substr(0, dots).c_str());
        row->k1 = std::atoi(f[2].substr(dots + 2).c_str());
    }
    // One bad rectangle rejects the row for both sides. The fault then shows as a logged row, not
    // as a widget that is placed in one layout and forgotten in the other.
    if (!parse_rect(f[3], &row->lcd) || !parse_rect(f[4], &row->hdmi))
        return false;
    // No font is stored as 0, which apply_rows skips. 4/5 gives the LCD side 4 and the HDMI side
    // 5, and 5/- gives 5 and 0. Text that is not a number ends as 0 too, without a message.
    auto font = sides(f[5]);
    row->lcd.font = font.first == "-" ? 0 : std::atoi(font.first.c_str());
    row->hdmi.font = font.second == "-" ? 0 : std::atoi(font.second.c_str());
    // No class is stored as an empty string, and apply_rows then leaves the property alone. With
    // frame2/- the widget therefore still carries frame2 on HDMI if the LCD layout ran before; the
    // dash does not clear it.
    auto cls = sides(f[6]);
    row->lcd.cls = cls.first == "-" ? std::string() : cls.first;
    row->hdmi.cls = cls.second == "-" ? std::string() : cls.second;
    // The eighth column is optional. A fixed text is taken out of it first, and what is left is
    // read as flags.
    if (f.size() > 7) {
        // A fixed text ends the flags: "text=" for both layouts, "text.lcd="
        // for the LCD one.
        for (const char *key : {"text.lcd=", "text="}) {
            // The key text= does not occur inside text.lcd=, where a dot follows the word, so the
            // one cannot be taken for the other.
            size_t at = f[7].find(key);
            if (at == std::string::npos)
                continue;
            // The text runs to the end of the column, blanks included, as in UP TO GROUP. A flag
            // written behind it would become part of the text.
            std::string text = f[7].substr(at + std::string(key).size());
            row->lcd.text = text;
            // The fifth character tells the two keys apart: it is = in text= and a dot in
            // text.lcd=. With the second key the HDMI text stays empty, so apply_rows does not
            // change the label in that layout.
            if (key[4] == '=')
                row->hdmi.text = text;
            // Cutting the text off keeps its words from being read as flags. From "align=r
            // text.lcd=UP TO GROUP" just align=r is left, with a blank the stream skips.
            f[7] = f[7].substr(0, at);
            break;
        }
        // Flags are separated by blanks, so a flag's value cannot hold one; icon=4x4/2x2 is a
        // single word. A word that matches none of the tests below is ignored without a log line,
        // so a misspelt flag shows up merely as a setting that does not happen.
        std::istringstream flags(f[7]);
        std::string flag;
        while (flags >> flag) {
            // The bare word sets both sides, the suffixed one its own. The pair hide.lcd show.hdmi
            // hides a widget in one layout and brings it back in the other; both halves are needed
            // because a hidden widget stays hidden over a switch until something shows it.
            if (flag == "hide" || flag == "hide.lcd")
                row->lcd.hide = true;
            if (flag == "hide" || flag == "hide.hdmi")
                row->hdmi.hide = true;
            if (flag == "show" || flag == "show.lcd")
                row->lcd.show = true;
            if (flag == "show" || flag == "show.hdmi")
                row->hdmi.show = true;
            // rfind with position 0 tests for a prefix without searching the rest of the word.
            // substr(5) then drops icon= and leaves 4x4/2x2, of which the LCD side gets 4x4 and
            // the HDMI side 2x2.
            if (flag.rfind("icon=", 0) == 0) {
                auto v = sides(flag.substr(5));
                parse_icon(v.first, &row->lcd);
                parse_icon(v.second, &row->hdmi);
            }
            // For align=-/c the LCD side gets 0, which leaves the widget as it is, and the HDMI
            // side 132. A second align flag in the same row would overwrite both sides, even with
            // 0.
            if (flag.rfind("align=", 0) == 0) {
                auto v = sides(flag.substr(6));
                row->lcd.align = align_of(v.first);
                row->hdmi.align = align_of(v.second);
            }
        }
    }
    return true;
}

// Holds the parsed rows by page name. The first call reads the whole text, later ones return the
// same map. It does not change after that, so the references rows_of hands out into it stay valid
// while the program runs.
const std::map<std::string, std::vector<Row>> &table() {
    // A static local is initialised once, even if two threads arrive together. It also puts the
    // parsing off until a layout first asks for rows.
    static const std::map<std::string, std::vector<Row>> t = [] {
        std::map<std::string, std::vector<Row>> out;
        std::istringstream in(kRows);
        std::string line;
        while (std::getline(in, line)) {
            line = trim(line);
            // The text opens with a line break, so its first line is empty and is skipped here. A
            // # marks a comment just at the head of a line; further along it would be part of a
            // field.
            if (line.empty() || line[0] == '#')
                continue;
            // Both are made anew for each line, so a range, a flag or a text of one row cannot
            // carry over into the next.
            std::string page;
            Row row;
            // A bad row is logged and left out while the rest of its page stands. Good rows go to
            // the end of their page's list, so pages may be mixed in the text, as the frame rows
            // of the four protocol pages are, and still keep their own order. A page enters the
            // map with its first good row.
            if (parse_line(line, &page, &row))
                out[page].push_back(row);
            else
                qWarning() << "layout: bad row" << QString::fromStdString(line);
        }
        return out;
    }();
    return t;
}

} // namespace

// Reads a sum such as 40-4px or 6k+6 into the shares of a Term: u for grid units, uk for units per
// k, px for pixels and screen for a part of the screen size. pixels() turns them into a coordinate
// later. The loop takes one part a pass with its sign: H-3-2.5px ends as screen 1, u -3 and px
// -2.5.
bool parse_term(const std::string &text, Term *out) {
    // The parts are collected in a local Term and copied out at the end, so on false the caller's
    // Term is unchanged.
    Term t;
    size_t i = 0;
    const std::string s = text;
    // Tells whether a part has been read yet. It makes the sign compulsory from the second part
    // on, and at the end it exposes empty text.
    bool any = false;
    while (i < s.size()) {
        // Blanks may stand before a part, and further down also between a sign and its number.
        // Blanks at the end of the text lead to the break and are not taken for a part that lacks
        // its number.
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size())
            break;
        double sign = 1;
        // The first part may go without a sign and then counts as positive, but a leading minus is
        // fine. -68+24k gives u -68 and uk 24; for k = 3 that is column 4, so the second line of
        // the nine-channel page starts where the first one does with 4+24k at k = 0.
        if (s[i] == '+' || s[i] == '-') {
            sign = s[i] == '-' ? -1 : 1;
            ++i;
            while (i < s.size() && s[i] == ' ')
                ++i;
        } else if (any) {
            // Two parts with no sign between them, as in "40 4px", are refused and not added up.
            return false;
        }
        size_t start = i;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'))
            ++i;
        // A letter on its own counts once: W is the whole screen size and k one unit per step of
        // the row number. start == i says that no digit was read; the px and plain cases below
        // test it again because they insist on a number.
        double n = start == i ? 1 : std::atof(s.substr(start, i - start).c_str());
        // W and H land in the same share; which size is meant follows from the coordinate's place
        // in the rectangle. 0.5W-4 gives screen 0.5 and u -4, which as a width on the LCD is 960 -
        // 96 = 864 pixels.
        if (i < s.size() && (s[i] == 'W' || s[i] == 'H')) {
            t.screen += sign * n;
            ++i;
        } else if (i < s.size() && s[i] == 'k') {
            // The k share is kept apart from the plain units because one row serves a range of
            // widgets. 6k-6 gives uk 6 and u -6, so k = 2 lies at grid row 6 and k = 3 at 12.
            t.uk += sign * n;
            ++i;
        } else if (s.compare(i, 2, "px") == 0) {
            // px needs its number, unlike W or k. At the end of the text the comparison before
            // this finds no px, so a bare number goes on to the grid units below.
            if (start == i)
                return false;
            t.px += sign * n;
            i += 2;
        } else {
            // What is left must be a plain number of grid units. Without digits it is a stray sign
            // or an unknown character. Returning here also keeps the loop from running forever,
            // since an unknown character would not move i on.
            if (start == i)
                return false;
            // Parts of one kind add up, so the order of the parts makes no difference to the
            // result.
            t.u += sign * n;
        }
        any = true;
    }
    // Empty or blank text has no value, not even 0. This catches the missing last coordinate in
    // "0, 6, 80,", where split delivers an empty fourth piece.
    if (!any)
        return false;
    *out = t;
    return true;
}

// Gives a page's rows in table order, or an empty list for a page that has none, so apply_rows
// needs no test and its loop simply does not run. The first call makes table() parse the text.
const std::vector<Row> &rows_of(const char *page) {
    // Static because a reference to it is returned; an ordinary local would be gone by the time
    // the caller reads it.
    static const std::vector<Row> none;
    auto it = table().find(page);
    // find is used since the map is const and operator[] would have to insert the missing page.
    return it == table().end() ? none : it->second;
}

// Lists the pages that have at least one good row, sorted by name as the map keeps them and not in
// the order of the text. The names are copies, so the caller may change the list freely.
std::vector<std::string> pages_with_rows() {
    std::vector<std::string> out;
    for (const auto &p : table())
        out.push_back(p.first);
    return out;
}

} // namespace look
