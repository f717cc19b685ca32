// The main window of joypanel and the program's whole state: one frameless
// window over the keyboard's screen that owns the generated form, the
// keypad port, the two workers towards vidcore, the /osd server, the nine
// timers and every field the pages read and write. The names of the state
// are settled in NAMES.md.
#pragma once

#include "kb_json.h"

#include <QByteArray>
#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Http_com;
class QFrame;
class QIcon;
class QLabel;
class QMovie;
class QPushButton;
class QThread;
class QTimer;
class Serialport;
class Ui_Widget;
class Worker;

namespace httplib {
class Server;
} // namespace httplib

namespace kb {
struct InputEvent;
} // namespace kb

// The whole parsed language file: one member per language.
extern KbJson language_kb;

// The TCP port of the /osd route.
constexpr int kOsdPort = 9458;

class Widget : public QWidget {
    Q_OBJECT

  public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

  signals:
    void server_instruction();
    void time_consum();
    void time_data_refrush();
    void status_data_refrush();
    void speed_data_refrush();
    void set_focus(int speed);
    void image_data_refrush();
    void modify_device_info(QString device_info);
    void HDMI_LCD_change();

  private slots:
    int Menu_update();
    void Interface_Show();
    void Timed_refresh();
    void Test_refresh();
    void readData(QByteArray data);
    void Input_event_time_long();
    void conbination_time_cancel();
    void input_time_cancel();
    void hint_timeout_refresh();
    void hint_time_cancel();
    void pt_speed_timeout_refresh();
    void focus_timeout_refresh();
    void SerialPort_thread();
    void onDataReady(QString Msg);
    void onTimeDataReady();
    void onTimeDatarefrush(QString Msg);
    void Output_refrush();

  public:
    // Start-up: the API port from network_setup.json, the language file
    // (language_kb, then lang for language index 0), and lang for a
    // language index (0 "Chinese", any other "English").
    void Http_port_read();
    void Language_file_load();
    void Language_select(int index);
    // The keypad port made and moved to its thread (its frames to
    // readData); the /osd server started on its thread, and stopped.
    void Serialport_start();
    int http_server_init();
    void Http_server_stop();
    // The /osd notification dispatcher: the reply to the body; the state it
    // changes goes to the GUI thread. Throws on a body it cannot read.
    KbJson network_getinfo(const std::string &body);

    // Where a decoded keypad event goes (the gates passed): the action of
    // its type on the current page, then the focus refresh and range. The
    // page switch shows cur_page in the layout of display_mode.
    void Kb_event_route(const kb::InputEvent &event);
    void Page_show_lcd();
    void Page_show_hdmi();
    void Page_show();
    // Closes the number entry of the channel pages; applies the cell
    // selected on page p of the four-channel selection.
    void Number_entry_close();
    void Selected_cell_apply(int page);
    // The focus-speed step of knob 6; the knob-3 click that opens the
    // device page.
    void Focus_speed_step();
    void Device_page_open();
    // The knobs' turns and presses (state 1 press, 0 release).
    void Knob_turn_route(int knob, int direction);
    void Knob_press_route(int knob, int state);
    // The long presses of their own: key 10 the camera information, keys 15
    // and 16 the layouts, key 39 the group page, knob 4 the settings of the
    // controlled camera.
    void Key10_long();
    void Key15_long();
    void Key16_long();
    void Key39_long();
    void Knob4_long();
    void Layout_switch_long(int vo_mode);

    // The keypad link: the frames read, the command frames and their senders, the key lights and the self-test.
    // readData calls Kb_event_dispatch for each frame it completes in
    // kb_frame; the dispatch decodes it and hands it to Kb_event_route.
    void Channel_key_light(int channel);
    void Func_key_light(int code);
    void Get_info();
    void Kb_cmd_send(int cmd, int p1, int p2, int p3, int p4, int form);
    void Kb_common_key_tone_send(int v);
    void Kb_correct_step_cancel();
    void Kb_correct_step_send();
    void Kb_init_send();
    void Kb_joystick_tone_send(int v);
    void Kb_knob_key_tone_send(int v);
    void Kb_knob_sound_send(int v);
    void Kb_light_batch(int on);
    void Kb_light_bright_send(int level);
    void Kb_light_self_test();
    void Kb_prompt_tone_play(int v);
    void Kb_tap_sound_set(int status);
    void Key10_light(int on);
    void Key14_light(int on);
    void Key15_16_light(int which);
    void Key17_light(int on);
    void Key18_light(int on);
    void Key1_light(int on);
    void Key2_light(int on);
    void Key3_light(int on);
    void Key5_light_mode(int mode);
    void Key6_light_mode(int mode);
    void Key7_9_light(int which);
    void Key_light_pattern_all(int colour, int value, int zone_value);
    void Key_light_pattern_set(int key, int colour, int v);
    void Key_light_refresh_all();
    void Key_light_set(int key, int colour, int v);
    void Key_mono_light_set(int key, int value);
    void Menu_key_light(int on);
    void Num_key_light(int code);
    void Zone1_light(int value, int mode);
    void Zone2_light(int value, int mode);
    void Zone3_light(int value, int mode);
    void Zone4_light(int value, int mode);
    void Zone5_light(int value, int mode);
    void Zone_light_all_off();
    void Zone_light_set(int zone, int value, int brightness);
    void Kb_event_dispatch();

    // The vidcore link: the request client, the long jobs' replies, the poll's application, the ten-second refresh, the hint dialog and the keyboard-settings, network, system and controller-list calls.
    void Hint_close();
    void Hint_confirm();
    void Hint_text_show();
    KbJson Http_post(char *path, const KbJson &body);
    void Kb_info_refresh();
    // An object member by member (numbers as floating numbers, arrays of
    // their string, number and boolean elements, null members left out).
    KbJson QJsonObject_to_json(const QJsonObject &obj);
    // Renders an object as indented JSON text and drops it.
    void QJsonObject_text(const QJsonObject &obj);
    void Channel_view_refresh();
    KbJson Get_ctrl_list();
    void Del_device(const KbJson &cam_ids);
    void Edit_flag_apply();
    void Edit_lock_toggle();
    void Hint_button_style(int choice);
    KbJson Get_NDI_info_json();
    int Get_bgain();
    std::array<int, 4> Get_ctrl_speed_info();
    int Get_rgain();
    int Get_shutter();
    void Get_key_light_bright();
    void Get_key_light_color();
    void Get_key_sounds();
    int Get_tap_sounds_status();
    int Get_ui_mode();
    void Key_sound_set_refresh();
    void Set_ui_mode(int mode);
    QString Get_kbd_panel_version();
    void Get_lan_info();
    void Get_sys_attr_info();
    int Get_sys_language_info();
    void Set_kbd_panel_version(const QString &version);
    QString Api_request_custom_list_show(int api_req_id);
    KbJson Get_api_request_custom_list();
    QString Get_main_ip();
    KbJson Get_shortcut_list();
    QString Get_url_suffix();
    KbJson Get_visca_custom_cmd_list();
    void Set_onvif_default_set_info(int selector, int value, const QString &text);
    void Set_rtsp_default_set_info(int selector, int value, const QString &text);
    QString Visca_custom_cmd_list_show(int cmd_id);
    QString Web_login_query();

    // The look: the LCD and HDMI layouts and their page builders, the style switch, the page texts and the icons.
    void Language_text_refresh();
    void Layout_hdmi();
    void Layout_kb_test();
    void Layout_lcd();
    void List_icon_refresh();
    void Menu_icon_refresh();
    void Output_button_row_create();
    void Page_hide_all();
    void ui_change();
    void Protocol_camera_info_text();
    void Protocol_list_text(int index);
    void Layout_hdmi_Auth_mode();
    void Layout_hdmi_Baud_rate();
    void Layout_hdmi_Buzz_set();
    void Layout_hdmi_Cam_index();
    void Layout_hdmi_Camera_groups();
    void Layout_hdmi_Camera_groups_info();
    void Layout_hdmi_Camera_set();
    void Layout_hdmi_Channel_1();
    void Layout_hdmi_Channel_4();
    void Layout_hdmi_Channel_9();
    void Layout_hdmi_Device();
    void Layout_hdmi_Device_addr();
    void Layout_hdmi_Device_discover();
    void Layout_hdmi_Device_maneger();
    void Layout_hdmi_Devices_set();
    void Layout_hdmi_Display();
    void Layout_hdmi_Gpio_set();
    void Layout_hdmi_Hint();
    void Layout_hdmi_Input_info();
    void Layout_hdmi_Kb_shortcut_set();
    void Layout_hdmi_Main_menu();
    void Layout_hdmi_NDI_procotol_set();
    void Layout_hdmi_Net_set();
    void Layout_hdmi_Output_setting();
    void Layout_hdmi_Password();
    void Layout_hdmi_Password_Set();
    void Layout_hdmi_Procotol_set();
    void Layout_hdmi_Profile_mode();
    void Layout_hdmi_Search_mode();
    void Layout_hdmi_System_set();
    void Layout_hdmi_Tally_set();
    void Layout_hdmi_correct();
    void Layout_hdmi_dashboard();
    void Layout_hdmi_onvif_procotol_set();
    void Layout_hdmi_protocol_select();
    void Layout_hdmi_rtsp_procotol_set();
    void Layout_hdmi_stream_select();
    void Layout_hdmi_wait_state();
    void Layout_lcd_Auth_mode();
    void Layout_lcd_Baud_rate();
    void Layout_lcd_Buzz_set();
    void Layout_lcd_Cam_index();
    void Layout_lcd_Camera_groups();
    void Layout_lcd_Camera_groups_info();
    void Layout_lcd_Camera_set();
    void Layout_lcd_Channel_1();
    void Layout_lcd_Channel_4();
    void Layout_lcd_Channel_9();
    void Layout_lcd_Device();
    void Layout_lcd_Device_addr();
    void Layout_lcd_Device_discover();
    void Layout_lcd_Device_maneger();
    void Layout_lcd_Devices_set();
    void Layout_lcd_Display();
    void Layout_lcd_Gpio_set();
    void Layout_lcd_Hint();
    void Layout_lcd_Input_info();
    void Layout_lcd_Kb_shortcut_set();
    void Layout_lcd_Main_menu();
    void Layout_lcd_NDI_procotol_set();
    void Layout_lcd_Net_set();
    void Layout_lcd_Output_setting();
    void Layout_lcd_Password();
    void Layout_lcd_Password_Set();
    void Layout_lcd_Procotol_set();
    void Layout_lcd_Profile_mode();
    void Layout_lcd_Search_mode();
    void Layout_lcd_System_set();
    void Layout_lcd_Tally_set();
    void Layout_lcd_correct();
    void Layout_lcd_dashboard();
    void Layout_lcd_onvif_procotol_set();
    void Layout_lcd_protocol_select();
    void Layout_lcd_rtsp_procotol_set();
    void Layout_lcd_stream_select();
    void Layout_lcd_wait_state();

    // The channel views and camera control: the views, the image panel, the value lights, and the rocker, zoom, knob, number, preset and image keys.
    void Digit_key_press();
    void Exposure_item_toggle();
    void Hint_popup_hide();
    void Num_input_reset();
    void Speed_zone_light_refresh();
    QString Text_elide(int max_len, const QString &text);
    void Exposure_value_light();
    int Get_bright();
    int Get_iris();
    bool Ip_format_check(const QString &text);
    void Camera_info_text_1to3(const QString &t1, const QString &t2, const QString &t3);
    void Camera_info_text_4to6(const QString &t4, const QString &t5, const QString &t6);
    // The camera settings rows' enter icons: `first` where a flag is set,
    // `second` where it is not.
    void Enter_icon_row_set(const QIcon &first, const QIcon &second, int row, bool flag);
    void Enter_icons_from_flags(const QIcon &first, const QIcon &second, const QList<bool> &flags);
    void Enter_icons_from_list(const QIcon &first, const QIcon &second, const QList<bool> &flags);
    void Enter_icons_pick4(const QIcon &first, const QIcon &second, bool f1, bool f2, bool f3, bool f4);
    void Enter_icons_set(const QList<QIcon> &icons);
    bool Text_has_cjk(const QString &text);
    KbJson Get_group_list(int get_type);
    KbJson Get_output_info();
    KbJson Get_init_info();
    void Group_recall_preset(int preset_id);
    void One_push_wb_trigger();
    void Osd_menu_cmd(const QString &menu_command);
    void Ptz_clear_preset(int preset_id);
    void Ptz_focus_one(int step);
    void Ptz_recall_preset(int preset_id);
    void Ptz_set_preset(int preset_id);
    void Ptz_zoom(int zoom_speed);
    void Set_backlight_mode(int mode);
    void Set_ctrl_speed_info(int pan, int tilt, int zoom, int focus);
    void Set_exposure_mode(int mode);
    void Set_focus_mode2();
    void Camera_number_key();
    void Delete_key();
    void Digit_key();
    void Group_clear_preset(int preset_id);
    void Group_number_key();
    void Group_set_preset(int preset_id);
    void Key25_event();
    void Key32_event();
    void Preset_call_key();
    void Preset_clear_key();
    void Preset_set_key();
    void Devices_set_enter();
    void Group_info_enter();
    void Main_menu_enter();
    void Rocker_down(int pan, int tilt);
    void Rocker_down_left(int pan, int tilt);
    void Rocker_down_right(int pan, int tilt);
    void Rocker_left(int pan, int tilt);
    void Rocker_right(int pan, int tilt);
    void Rocker_up(int pan, int tilt);
    void Rocker_up_left(int pan, int tilt);
    void Rocker_up_right(int pan, int tilt);
    // The straight directions (0 left, 1 right, 2 up, 3 down) and the diagonals.
    void Rocker_straight(int direction, int pan, int tilt);
    void Rocker_diagonal(int pan, int tilt);
    void Shortcut_set_enter();
    void System_set_enter();
    void Zoom_twist(int speed);
    void Func_hint_show(int code, int sub_code);
    void Image_bgain_step(int flag);
    void Image_bright_step(int flag);
    void Image_iris_step(int flag);
    void Image_rgain_step(int flag);
    void Image_shutter_step(int flag);
    void Knob1_turn(int direction);
    void Knob2_turn(int direction);
    void Knob5_turn(int direction);
    void Knob6_turn(int direction);
    void Ptz_focus(int focus_speed);
    void Exposure_mode_key();
    void Focus_mode_key();
    void Image_set_refresh(KbJson state, int mode);
    void Set_focus_mode(int mode);
    void Set_white_balance_mode(int mode);
    void Wb_mode_key();
    void Device_page_key();
    void Lock_key();
    void Search_page_key();
    void Set_vo_mode(int vo_mode);
    void Knob3_turn(int direction);
    void Ptz_pan_tilt(int pan_speed, int tilt_speed);
    void Focus_channel4_show(int i);
    void Focus_channel9_show(int i);
    void Channel1_view_refresh();
    void Channel_status_show(int play_status, int cell, KbJson entry, const QString &format, int media_ctrl_status);
    void Main_frame_class_set();
    void Channel4_view_refresh();
    int Get_osd_menu();
    void Key3_press();
    void Key3_event();
    void Key10_event();
    void Key14_press();
    void Key14_event();
    void Key15_event();
    void Key16_event();
    void Key17_event();
    void Key18_event();
    void Delete_key_press();

    // The menus and settings: navigation, confirm, back and setting keys, the focus dispatcher, the settings pages, calibration, the keyboard test and the upgrade.
    void Confirm_event();
    void Focus_range_update();
    void Focus_refresh();
    void correct_verify(const uint16_t *frame);
    KbJson Get_tally_all();
    KbJson Get_tally_info();
    void Modify_tally_info();
    void Set_key_light_bright();
    void Set_key_light_color();
    void Set_key_sounds(int common_key_tone, int knob_key_tone, int joystick_tone, int knob_sound, int prompt_tone);
    void Set_tap_sounds_status(int status);
    void Shortcut_exec();
    void set_shortcut_list(int shortcut_id, int func_type, int func_general_id);
    QString Ndi_get_recv_config();
    void Set_Output_info();
    // True when vidcore took the settings (status 00000).
    bool Set_lan_info();
    void Set_ndi_info(const QString &machine_name, const QString &groups, int selector);
    void Set_ndi_switch(int on);
    void Set_output_disp_dev(int disp_dev);
    int Get_hardware_version();
    KbJson Get_task_list();
    int Gpio_read(int gpio);
    void Gpio_test_in_set();
    void Gpio_test_out_toggle();
    void Gpio_test_read();
    void Gpio_test_read2();
    void Gpio_write(int gpio, int value, const QString &mode);
    int Path_remove(const QString &path);
    int Product_json_read(const QString &path);
    void Set_reboot_info();
    void Set_reset_info();
    void Set_sys_attr_info(int language_id);
    void Upgrade_file_upload(const QString &path, const QString &dir);
    void Upgrade_md5_check();
    void Popup_open();
    void Rtsp_onvif_set_enter2();
    void Tally_info_refresh();
    void Back_page11();
    void Back_page16();
    void Back_page17();
    void Back_page6();
    void Back_page7();
    void Back_page9();
    void Group_add2();
    void Group_select_apply();
    void Knob4_press_event();
    void Menu_key_event();
    void Buzz_set_enter();
    void Camera_set_save();
    void Display_set_enter();
    void Knob4_turn(int direction);
    void Ndi_set_enter();
    void Popup_close();
    void Rtsp_onvif_set_enter();
    void Focus_buzz_set_show(int i);
    void Focus_devices_set_show(int i);
    void Focus_display_show(int i);
    void Focus_main_menu_show(int i);
    void Focus_ndi_set_show(int i);
    void Focus_net_set_show(int i);
    void Focus_onvif_auth_popup_show();
    void Focus_onvif_set_show(int i);
    void Focus_procotol_set_show(int i);
    void Focus_rtsp_set_show(int i);
    void Focus_search_mode_show(int i);
    void Focus_shortcut_popup_show();
    void Focus_shortcut_set_show(int i);
    void Focus_system_set_show(int i);
    void Shortcut_popup_place(int i);
    void procotol_ndi_set_refresh();
    void procotol_onvif_set_refresh();
    void procotol_rtsp_set_refresh();
    void Focus_tally_list_show(int i);
    void Focus_widget_set(int row);
    void Focus_output_set_show(int i);
    void Output_format_refresh();
    void Back_page18();
    void Back_page3();
    void Back_page4();
    void Back_page5();
    void Devices_set_enter2();
    void Main_menu_enter2();
    void Procotol_set_enter();
    void Procotol_set_enter2();
    void Shortcut_set_enter2();
    void System_set_enter2();
    void Device_discover_enter();
    void Device_discover_enter2();
    void Ndi_set_enter2();
    void Onvif_set_enter();
    void Onvif_set_enter2();
    void Rtsp_set_enter();
    void Rtsp_set_enter2();
    void Correct_cancel();
    void Correct_cancel2();
    void Correct_page_refresh();
    void Net_set_enter();
    void Net_set_enter2();
    void Back_key_handle();
    // The confirm and back keys of the pages whose action is their own (the
    // page table's confirm and back columns).
    void Hint_answer();
    void Tally_entry_open();
    void Tally_entry_edit();
    void Tap_sounds_toggle();
    void Output_popup_confirm();
    void Kb_test_confirm();
    void Back_page10();
    void Back_page14();
    void Back_page23();
    void Back_page24();
    void Back_page30();
    void Back_page31();
    void Back_page33();
    void Back_page35();
    void Correct_leave();
    void Correct_leave2();

    // The camera settings page and the text input: rows, choice lists, captions, device information, multi-tap entry and value checks.
    void Baud_rate_list_text(int index);
    void Camera_set_rows_show();
    void Device_addr_list_text(int index);
    void Ndi_ctrl_protocol_text(int index);
    void Ndi_video_stream_text(int index);
    void Output_format_text(int index);
    void Profile_list_text(int index);
    void Char_candidates_show(int key, int mode);
    int Input_target_kind();
    QString Input_title_text();
    void Cam_index_list_text(int index);
    void Camera_info_name_text_1to4(const QString &t1, const QString &t2, const QString &t3, const QString &t4);
    void Camera_info_name_text_1to6(const QString &t1, const QString &t2, const QString &t3, const QString &t4, const QString &t5, const QString &t6);
    void Camera_info_name_text_5to6(const QString &t5, const QString &t6);
    void Camera_info_name_text_list(const QStringList &texts);
    int Protocol_page_index();
    void Device_info_refresh();
    void Focus_addr_popup_show();
    void Focus_auth_popup_show();
    void Focus_baud_popup_show();
    void Focus_cam_num_popup_show();
    void Focus_camera_set_show(int i);
    void Focus_profile_popup_show();
    void Focus_protocol_popup_show();
    void Focus_style_set(int row);
    void Focus_transport_popup_show();
    QString Input_button_style(int n);
    int Shown_camera_load();
    void Back_page19();
    void Channel_digit_input();
    void Input_hint_text(int row);
    void Input_value_load(int row);
    void Input_value_check();
    void Back_page8();
    void Camera_add(int origin);
    void Camera_set_left();
    void Camera_set_popups_close();
    void Procotol_set_apply();
    void Search_entry_update();
    void Camera_info_text_1to4(const QString &t1, const QString &t2, const QString &t3, const QString &t4);
    void Camera_info_text_1to6(const QString &t1, const QString &t2, const QString &t3, const QString &t4, const QString &t5, const QString &t6);
    void Camera_info_text_5to6(const QString &t5, const QString &t6);
    void Focus_camera_lists_place();
    void Focus_protocol_select_show(int i);
    void Focus_stream_select_show(int i);

    // The devices, discovery, camera groups, shortcut keys and tally.
    void Device_edit_default();
    KbJson Get_device_list(int get_type);
    // The camera list for the device-management page about to open: true,
    // the table and device_count renewed, when vidcore answered with it;
    // false, the page not to be opened, when it did not, after the notice
    // (the one-button hint) that the device does not answer.
    bool Device_list_read();
    void No_answer_hint();
    void Group_list_refresh();
    void Table_cell_labels_clear();
    KbJson Add_device(const KbJson &devices);
    void Modify_group_info();
    void Set_ctrl_group_dev(int group_dev_id);
    void Stream_addr_default();
    void Add_key_event();
    KbJson Get_onvif_default_set_info();
    KbJson Get_rtsp_default_set_info();
    void Focus_device_manage_show(int i);
    void Focus_discover_show(int i);
    void Focus_group_info_show(int i);
    void Focus_group_num_show(int i);
    void Focus_group_row_menu_show(int i);
    void Focus_groups_show(int i);
    void Group_name_refresh();
    void Group_num_popup_refresh();
    void Custom_cmd_get();
    void Focus_gpio_set_show(int i);
    void Focus_tally_cam_show(int i);
    void Tally_cam_list_refresh();
    void Tally_set_refresh();
    void Edit_device_delete();
    void Select_Camera_set();
    void Device_add_from_search();
    void Device_add_from_search2();
    void Device_json_fill(const KbJson &device);
    void Search_list_fill(int search_mode);
    KbJson Add_group(int add_type, int group_id, const QString &name, const KbJson &dev_list);
    KbJson Add_group_dev(int group_id, int cam_id, int group_dev_id);
    void Del_group(int group_id);
    void Del_group_dev(int group_id, int group_dev_id);
    KbJson Get_group_info(int group_id);
    void Group_add();
    void Group_dev_add();
    void Group_dev_list_refresh();
    void Group_dev_save();
    void Shortcut_set_refresh();

    // The objects the window owns.
    Worker *worker = nullptr;
    Serialport *serialport = nullptr;
    Http_com *http_com = nullptr;
    Ui_Widget *ui = nullptr;
    std::unique_ptr<httplib::Server> server;
    std::mutex server_mutex;
    // The nine timers: ten-second, test, long-press, hint, conbination,
    // input, hint-cancel, pt-speed and focus.
    QTimer *refresh_timer = nullptr;
    QTimer *kb_test_timer = nullptr;
    QTimer *long_press_timer = nullptr;
    QTimer *hint_timer = nullptr;
    QTimer *combination_timer = nullptr;
    QTimer *input_timer = nullptr;
    QTimer *hint_cancel_timer = nullptr;
    QTimer *speed_timer = nullptr;
    QTimer *focus_timer = nullptr;
    // The bound of the theme's "please wait" (made at its first wait).
    QTimer *theme_wait_timer = nullptr;
    // The text input's masking of passwords, a child of Input_info (made at
    // its first use).
    QObject *input_mask = nullptr;
    QMovie *wait_movie = nullptr;
    QFont fonts[20];
    QString http_port;
    // The web account named by the dashboard's link when vidcore lists none.
    // These three are settings ("joypanel_setup.json" beside the network
    // settings); the values here are the factory ones.
    QString web_fallback_user = QStringLiteral("admin");
    // The RTSP login a new camera record gets when vidcore's RTSP defaults
    // cannot be read; the password is never written to a log.
    QString rtsp_fallback_user = QStringLiteral("admin");
    QString rtsp_fallback_password = QStringLiteral("qelto");
    KbJson lang;
    KbJson image_state;
    KbJson search_result;
    // The threads of the keypad port, the long jobs and the poll, and the
    // /osd server's listening thread.
    QThread *serial_thread = nullptr;
    QThread *worker_thread = nullptr;
    QThread *http_com_thread = nullptr;
    std::thread server_thread;
    // The /osd server listens (set and cleared on its thread), and its
    // thread has ended.
    std::atomic<bool> server_listening{false};
    std::atomic<bool> server_done{false};

    // The state, in declaration order, with its initial values.
    int ctrl_protocol_type = 0;
    int protocol_type = 0;
    int ctrl_group_dev_id = 1;
    // The selected cell the four-channel view last followed.
    int followed_group_dev_id = 1;
    int input_target = 0;
    // Pan, tilt, zoom and focus speed.
    int pt_speeds[4] = {0, 0, 0, 0};
    int speed_fetched = 0;
    int display_mode = 0;
    int cur_page = 0;
    int cur_key = 0;
    int focus_sub[40] = {};
    int focus_index[40] = {};
    int conbination_pending = 0;
    int number_wait = 0;
    int key_light_level = 255;
    int key_light_bright = 20;
    int kb_locked = 0;
    int last_channel_page = 0;
    int num_input = -1;
    int num_input_digits = 0;
    int key_light_state[50] = {};
    int tap_key = -1;
    int tap_index = 0;
    int list_kind = 1;
    int list_mode = 0;
    int fn_list_max = 6;
    int search_count = 0;
    // Common_key_tone, Knob_key_tone, Joystick_tone, Knob_sound, Prompt_tone.
    int key_tone_volumes[5] = {20, 10, 10, 2, 10};
    int calib_type = 2;
    int ship_step = 0;
    int rocker_step = 0;
    int info_shown = 1;
    int theme = 0;
    int tap_sounds_status = 0;
    int system_action = 0;
    int func_hint_shown = 0;
    int poll_started = 0;
    int image_refresh_done = 1;
    int upgrade_state = 0;
    int rtsp_row_max = 3;
    int kb_test_mode = 0;
    int hardware_version = 0;

    // The layout geometry (set by the layouts before anything reads it).
    int screen_width = 0;
    int screen_height = 0;
    int unit_w = 0;
    int unit_h = 0;

    // The keypad input: the last frame (one byte an element), the
    // reassembly position, and the long press's swallowed release.
    uint16_t kb_frame[6] = {};
    int kb_frame_pos = 0;
    int long_press_done = 0;

    // The pages' further state (each 0, null or empty at start).
    int add_from_device_page = 0;
    int auth_mode_choice = 0;
    int auth_mode_popup = 0;
    int bandwidth_high = 0;
    int baud_rate_choice = 0;
    int baud_rate_popup = 0;
    int bright_send_count = 0;
    int cam_auth_choice = 0;
    int cam_auth_popup = 0;
    int cam_index_choice = 0;
    int cam_index_popup = 0;
    QLabel *channel4_hint_label = nullptr;
    int color_send_count = 0;
    int control_key_color = 0;
    KbJson ctrl_list_reply;
    int dashboard_shown = 0;
    int device_addr_choice = 0;
    int device_addr_popup = 0;
    int device_count = 0;
    int device_edit_direct = 0;
    int device_edit_state = 0;
    KbJson device_list;
    int device_page_mode = 0;
    int dhcp_switch = 0;
    int disp_dev_choice = 0;
    int disp_dev_popup = 0;
    QFrame *disp_dev_popup_frame = nullptr;
    int disp_dev_selected_id = 0;
    KbJson edit_device;
    int edit_row = 0;
    int exposure_item = 0;
    int exposure_mode = 0;
    int file_exist = 0;
    int fn_key_color = 0;
    int focus_dir = 0;
    int focus_mode = 0;
    int focus_row_max = 0;
    int focus_sub_max = 0;
    int focus_toggle = 0;
    int group_count = 0;
    int group_dev_poll_hold = 0;
    int group_edit_choice = 0;
    int group_edit_mode = 0;
    int group_edit_popup = 0;
    QLabel *group_hint_label = nullptr;
    KbJson group_info;
    KbJson group_list;
    int group_num_choice = 0;
    KbJson group_num_list;
    int group_num_popup = 0;
    int group_page_mode = 0;
    int group_return_mode = 0;
    int hint_choice = 0;
    int hint_id = 0;
    int hint_return_page = 0;
    int ip_dhcp_switch = 0;
    int key18_lit = 0;
    int knob3_state = 0;
    int light_color_mode = 0;
    int menu_key_lit = 0;
    QList<QPushButton *> ndi_ctrl_buttons;
    int ndi_ctrl_choice = 0;
    QFrame *ndi_ctrl_frame = nullptr;
    int ndi_ctrl_popup = 0;
    QList<QPushButton *> ndi_stream_buttons;
    QFrame *ndi_stream_frame = nullptr;
    int ndi_switch = 0;
    KbJson new_group;
    int num_key_color = 0;
    KbJson onvif_profiles;
    int osd_menu_open = 0;
    int output_disp_dev = 0;
    int output_format_index = 0;
    int output_format_popup = 0;
    QList<QPushButton *> output_type_buttons;
    int profile_choice = 0;
    int profile_popup = 0;
    int protocol_choice = 0;
    int protocol_popup = 0;
    int rocker_button_state = 0;
    int rocker_far = 0;
    int rocker_last_dir = 0;
    int rocker_stepped = 0;
    int search_mode_choice = 0;
    int set_key_color = 0;
    int shortcut_function_choice = 0;
    int shortcut_function_max = 0;
    int shortcut_function_popup = 0;
    KbJson shortcut_list;
    int shortcut_mode_choice = 0;
    int shortcut_mode_popup = 0;
    int sound_send_count = 0;
    int speed_selector = 0;
    QString stream_addr_prefix;
    KbJson tally_all;
    int tally_cam_choice = 0;
    int tally_cam_popup = 0;
    KbJson tally_entry;
    int tally_state[5] = {};
    int transport_choice = 0;
    int transport_popup = 0;
    int video_stream_choice = 0;
    int video_stream_popup = 0;
    int vo_mode = 0;
    int wait_shown = 0;
    int wb_mode = 0;
};
