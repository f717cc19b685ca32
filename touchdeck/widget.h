// The main window of touchdeck and the program's whole state: a frameless,
// translucent full-screen window over the device's video, driven by the
// keys vidcore posts to its /osd route.
#pragma once

#include "td_json.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QIcon;
class QMovie;
class QPropertyAnimation;
class QThread;
class QTimer;
class TickPoll;
class Ui_Widget;
class Worker;

class NotificationServer;
namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The whole parsed language file: one section per language.
extern TdJson language_kb;

// The TCP port of the /osd route.
constexpr int kOsdPort = 9458;
// Largest /osd body taken; a larger one is answered 413.
constexpr size_t kOsdMaxBody = 64 * 1024;

class Widget : public QWidget {
    Q_OBJECT

  public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Start-up (readHttpPort fills http_port and http_port_text; the
    // language file fills language_kb and lang).
    void readHttpPort();
    void Language_file_load();
    // The text lang[group][key], or lang[group][key][index]; an empty text,
    // logged once per key, when the language file has none.
    QString text(const char *group, const char *key) const;
    QString text(const char *group, const char *key, int index) const;

    // The /osd route.
    void Osd_server_start();
    void Osd_server_run(std::string www_dir);
    void Osd_route(const httplib::Request &req, httplib::Response &res);
    void Osd_request(const httplib::Request &req, httplib::Response &res);
    void Osd_notification(const std::string &body, TdJson &reply);
    // True once the /osd server listens (false when it could not bind).
    bool osd_listening() const;

    // Key dispatch and the screen switch.
    void Screen_switch();

    // The API client: the parsed reply to a POST of `body` to `path` (a
    // buffer of 128 bytes; the login suffix is appended in it); null for no
    // usable reply.
    TdJson Http_request(char *path, const TdJson &body);
    // The read time-out of the GUI thread's requests (a few seconds).
    void set_request_timeout_ms(int ms) { request_timeout_ms_ = ms; }
    // The timers' refreshes read vidcore through the poll thread (TickPoll,
    // worker.h) while `polling` is set, and never wait for it; a key's, a
    // screen's opening and every request that changes something go as they
    // are. A test that steps a refresh and reads its effect at once asks for
    // the reads inline (`polls_inline`); poll_rounds() counts the rounds
    // the poll fetched. The screen state vidcore is told at each screen
    // change goes through the poll thread too (inline with `polls_inline`);
    // osd_sends_pending() counts those not yet answered.
    bool polling = false;
    bool polls_inline = false;
    uint64_t poll_rounds() const;
    size_t osd_sends_pending() const;
    void poll_forget();
    // The read time-out of the poll's requests (a few seconds).
    void set_poll_timeout_ms(int ms);
    // For its lifetime, the window's reads go through the poll (`poll`) or
    // as they are; the outermost refresh's ends the poll's round.
    class Reads {
      public:
        Reads(Widget &w, bool poll);
        ~Reads();
        Reads(const Reads &) = delete;
        Reads &operator=(const Reads &) = delete;

      private:
        Widget &w_;
        bool was_;
        bool poll_;
        bool outermost_;
    };

    // The keys the /osd route took and Interface_Show has not handled, in
    // order of arrival: none is dropped while the GUI thread is busy.
    void queue_key(int key);
    // The oldest waiting key, taken; false when none waits. untake_key puts
    // a taken key back in front.
    bool take_key(int &key);
    void untake_key(int key);
    bool keys_waiting();

    // Requests the screen switch and the gauge make.
    void set_osd_state(int state);
    TdJson get_audio_all();
    int get_ao_volume();
    TdJson get_hardware_version();

    // Requests of the later screens (placeholders until they are built).
    int get_ScheduledTask_status();
    int get_cbvs_flag();
    void get_sys_attr_info();
    TdJson get_systime_info();
    void get_input_text();
    // Requests the screens' refreshes make: the reply (null for none), an
    // int with its default, or a text.
    TdJson get_video_all();
    int get_video_quality();
    int get_hdcp_enable();
    TdJson get_input_info();
    void get_task_list();
    TdJson get_storage_status();
    int get_present_storage();
    TdJson get_output_info();
    void get_sys_language_info();
    int get_fan_mode();
    QString get_ap_info();
    QString get_sys_all_info();
    QString get_net_brief_info();
    TdJson get_paired_device_list();

    // The other requests of the recording, file, player, video, audio,
    // system, network, bluetooth, scheduled-record, storage and stream
    // calls.
    void get_task_list_status();
    void get_task_list_time();
    void set_task_enable_index(int enable);
    void set_task_info(const TdJson &task);
    int get_task_savefiles_list();
    void get_task_savefiles_page();
    void del_record_file();
    void takephoto();
    void get_photo_list(int page, int count);
    TdJson get_photo_files(const TdJson &file);
    void media_get_file_duration();
    int media_get_status();
    void media_pause_resume();
    void media_close();
    // Seconds from the start text "yyyy-MM-dd hh:mm:ss" to the local time
    // the object describes; 0 for an invalid start or an incomplete object.
    static int64_t Time_offset_secs(const QString &start, const TdJson &time);
    int get_ndi_info();
    void set_loop_out_switch(int v);
    void set_output_format(int mode, int vo_width, int vo_height);
    void set_output_info();
    void set_input_info(int edid_mode);
    // item 0 the codec, 1 the resolution (mode not 0: the mode alone; mode
    // 0: width, height and mode 0) of encoder channel 0.
    TdJson set_venc_info(const TdJson &settings, int codec_id, int width, int height, int mode, int item);
    void set_video_quality(int q);
    void set_cbvs_flag();
    void set_hdcp_enable(int v);
    // item 0 the input source, 1 the volume, 2 the codec.
    TdJson set_audio_info(int codec_id, int source_id, int volume, int item);
    int get_workmode_id();
    int get_mpp_status();
    TdJson get_systime_text();
    void set_enable_dst(int v);
    void set_systime_info();
    void set_setting_mode();
    void set_systime_zone(const QString &zone);
    void set_time_format(int f);
    int get_time_format();
    void set_sys_attr_info(int language_id);
    void set_reboot_info();
    void set_reset_info();
    void set_fan_mode(int m);
    QString get_lan_info();
    int get_first_use();
    void set_first_use();
    TdJson auto_pair_open();
    void bt_remove(const TdJson &device);
    void bt_connect(const QString &address);
    void bt_disconnect(const QString &address);
    void bt_connect_toggle(const TdJson &device);
    int get_product_id(const QString &path);
    void File_upload(const QString &description_path, const QString &storage_root);
    int get_ScheduledTask();
    void change_ScheduledTask();
    void del_ScheduledTask();
    void set_ScheduledTask();
    void choose_storage_path(int id);
    void storage_status();
    int storage_speed_status(int id);
    TdJson test_storage_speed(int id);
    void umount_storage(int id);
    void getStreamStatus();
    void update_publish_switch();
    // The user name of the web pages' link when the device names no account
    // of index 0.
    QString web_fallback_user = QStringLiteral("admin");
    // The read time-out of the upgrade request.
    void set_upload_timeout_ms(int ms) { upload_timeout_ms_ = ms; }

    // The settings confirm frame and the scheduled-record editor's layout.
    void Setting_hint_show();
    void Scheduled_record_set_layout(int scheduled_status);
    // The confirm frame's left and right button, and the search for an
    // upgrade package that raises it.
    void Setting_hint_no_select();
    void Setting_hint_yes_select();
    void Upgrade_check();
    // The scheduled-record editor: a new task, its redraw and its select.
    void Scheduled_task_new();
    void Scheduled_record_set_refresh();
    void Scheduled_record_set_select();
    // Hands the work-mode change of workmode_request to the worker.
    void Workmode_change_start();
    // The record screen's storage button shows storage_icon.
    void Storage_icon_refresh();
    // The icon of a resource (an SVG of the icon folder), one for the run
    // (shared_icon): a refresh that set a fresh icon every second kept
    // megabytes of its renderings.
    static const QIcon &icon(const char *resource);
    // The time of day in ms since midnight (0 when the clock is invalid):
    // the key time, the first-use page and the idle return read it. A test
    // sets it with Set_time_of_day_ms; -1 gives the system clock back.
    static int Time_of_day_ms();
    static void Set_time_of_day_ms(int ms);

    // Screen construction: every screen built once at start-up.
    void Screens_init();
    void Menu_screens_init();
    void Record_screen_init();
    void Wait_screen_init();
    void Play_screen_init();
    void Video_list_init();
    void Stream_list_init();
    void Setting_hint_init();
    void Dashboard_init();
    void Setting_menu_init();
    void List_screen_init();
    void Scheduled_record_list_init();
    void Scheduled_record_set_init();
    void Video_setting_init();
    void Audio_setting_init();
    void Storage_setting_init();
    void System_setting_init();
    void System_time_init();
    void Time_zone_list_init();
    void Resolution_list_init();
    void audio_format_list_init();
    void audio_source_list_init();
    void HDCP_init();
    void QR_info_init();
    void Help_init();
    void Device_info_init();
    void Vi_init();
    void bt_set_init();
    void Auto_pair_init();
    void Hide_all_screens();
    // Writes every fixed text of the form from the language document.
    void Language_text_refresh();

    // Focus ranges, focus and fill functions of the screens.
    void Focus_position_init();
    void System_time_focus(int column);
    void Resolution_list_select(int row);
    void Time_zone_list_select(int row);
    void audio_format_list_select(int row);
    void audio_source_list_select(int row);
    void Vi_frame_focus(int row);
    void Setting_frame_focus(int row);
    void List_frame_focus(int row);
    void Video_set_frame_focus(int row);
    void Audio_set_frame_focus(int row);
    void Storage_set_frame_focus(int row);
    void System_set_frame_focus(int row);
    void Scheduled_record_list_focus(int row);
    void bt_pair_list_focus(int row);
    // The current screen's focus marked again, its hint lines in the
    // language now in force.
    void Focus_hints_refresh();
    void HDCP_button_focus(int column, int row);
    void Hint_button_focus(int choice);
    void Setting_hint_button_focus(int choice);
    void Scheduled_record_set_show();
    void Vi_info_refresh();
    void Video_setting_refresh();
    void Audio_setting_refresh();
    void Audio_volume_refresh();
    void Storage_setting_refresh();
    void System_setting_refresh();
    void System_time_refresh();
    void audio_format_list_refresh();
    void audio_source_list_refresh();
    void Time_zone_list_refresh();
    void QR_info_refresh();
    void Setting_refresh();
    void bt_pair_list_refresh();

    // Key handlers, one per key code.
    void Key_up();
    void Key_down();
    void Key_left();
    void Key_right();
    void Key_left_held();
    void Key_right_held();
    void Key_select();
    void Key_select_held();
    void Key_back();
    void Key_home();
    void Key_menu();
    void Key_menu_held();
    void Key_files();
    void Key_info();
    void Key_record();
    void Key_snapshot();
    // The left and right actions of the audio, video and storage settings
    // screens; the scheduled-record editor's cursor and field keys, and its
    // marking put back at rest.
    void Audio_set_left();
    void Audio_set_right();
    void Video_set_left();
    void Video_set_right();
    void Storage_set_left();
    void Storage_set_right();
    void Scheduled_record_set_left();
    void Scheduled_record_set_right();
    void Scheduled_record_set_up();
    void Scheduled_record_set_down();
    void Scheduled_record_set_clear();

    // Form texts and formatters.
    static int Rm_path(const QString &path);

  signals:
    void server_instruction();
    void time_consum();

  public slots:
    void on_timer_overflow();
    void on_timer_change();
    void Interface_Show();
    void Play_change();
    void onDataReady(QString reply);

  public:
    // The state; shared members in declaration order, with the others of
    // the later screens among them.
    Worker *worker = nullptr;
    int last_key_time = 0;
    Ui_Widget *ui = nullptr;
    int language_id = 0;
    std::unique_ptr<NotificationServer> osd_server;
    pthread_mutex_t osd_mutex;
    QString http_port_text;
    QFont fonts[20];
    QTimer *overflow_timer = nullptr;
    QTimer *change_timer = nullptr;
    QTimer *play_timer = nullptr;
    int screen_w = 0;
    int screen_h = 0;
    int grid_div = 20;
    int unit_v = 0;
    int unit_h = 0;
    TdJson lang;
    int record_state = 0;
    // A recording was seen to end while its task was still listed: when
    // the task goes away next (the card's removal reaches the list a moment
    // after the recorder closed), the storage ended it. Kept until told.
    bool record_end_unexplained = false;
    std::atomic<int> key_code{0};
    int cur_screen = 3;
    int prev_screen = 3;
    int focus_col[30] = {};
    int focus_row[30] = {};
    int focus_max_col = 0;
    int focus_max_row = 0;
    int key_mode = 0;
    int work_mode = 0;
    int loop_out_switch = 0;
    TdJson systime;
    int busy_state = 0;
    std::atomic<int> first_use_help{0};
    std::atomic<int> volume_show_time{0};
    QPropertyAnimation *panel_anim = nullptr;
    bool panel_open = false;
    std::atomic<int> bt_status{2};
    int http_port = 80;
    std::atomic<int> bt_link_state{0};
    std::atomic<int> bt_connected_show{0};
    std::atomic<int> key_busy{0};

    int help_shown_time = 0;
    int file_page = 0;
    int64_t play_pos = 0;
    int64_t play_duration = 0;
    int stream_view = 0;
    int stream_index = 0;
    int stream_count = 0;
    QString clock_text;
    int bt_blink = 0;
    int hint_focus = 0;
    int sched_edit = 0;
    int storage_icon_shown = 0;
    int storage_icon = 0;
    int file_row = 0;
    int file_last_page = 0;
    int file_page_size = 0;
    int rec_task_state = 0;
    int hint_label_age = 0;
    int workmode_request = 0;
    QMovie *wait_movie = nullptr;
    QMovie *test_movie = nullptr;
    TdJson sched_task;
    int sched_index = 0;
    int week_cursor = 0;
    int hint_reason = 0;
    int rec_flag = 0;
    int photo_button_pending = 0;
    int formatting = 0;
    int seek_busy = 0;
    int list_origin = 0;
    TdJson task_list;
    int video_task_storage = -1;
    int format_storage = -1;
    int eject_storage = -1;
    int speed_storage = -1;
    int time_format = 0;
    int resolution_origin = 0;
    int res_row_max = 0;
    int cvbs_flag = 0;
    int cur_codec = 0;
    int audio_codec_cur = 0;
    int audio_source_cur = 0;
    int audio_codec_new = 0;
    int audio_source_new = 0;
    TdJson video_all;
    int hint_countdown = 0;
    int hint_buttons = 0;
    int hdcp_edit = 0;
    int hdcp_enabled = 0;
    TdJson output_info;
    int output_confirm_countdown = 0;
    int hint_active = 0;
    QFont title_font;
    int ap_switch = 0;
    int first_use_known = 0;
    // 1 at start: the work-mode and idle rules of the refresh run from its
    // first tick on a device past its first use (a program started again
    // on a device left in its play work mode moves to the play screen).
    int first_use_closed = 1;
    int unsupported_storage = 0;
    int output_change_pending = 0;
    int upgrade_source = 0;
    int speed_test_running = 0;
    int present_storage = 0;
    // The storage screen's state: 0 absent or faulty, 1 usable, 2 a file
    // system the device cannot use.
    int storage_state = 0;
    // The split type ("limit_type") of the task the video settings show.
    int split_type = 0;
    int time_setting_mode = 0;
    int edid_mode = 0;
    int fan_switch = 0;
    int remote_switch = 0;
    int tz_supports_dst = 0;
    TdJson audio_sources;
    TdJson bt_paired_list;
    int sched_count = 0;
    int seek_step = 5;
    int seek_skip = 0;
    // Ticks a hint of Hint_label stays shown.
    int hint_show_time = 3;
    // Runs the opening of the focused file again while the player answers
    // "not ready", at most kOpenRetries times.
    QTimer *open_retry_timer = nullptr;
    int open_retries = 0;
    // Ticks a long job's overlay has stood, and the output change's wait
    // for the media core.
    int busy_ticks = 0;
    int output_wait_ticks = 0;

  private:
    // The key handler of a key code; null for the codes that do nothing.
    using KeyHandler = void (Widget::*)();
    static KeyHandler key_handler(int code);
    void volume_gauge(int t);

    QThread *worker_thread_ = nullptr;
    std::unique_ptr<TickPoll> tick_poll_;
    int refresh_depth_ = 0;
    std::mutex keys_mutex_;
    std::deque<int> keys_;
    std::thread osd_thread_;
    std::atomic<bool> osd_done_{false};
    std::atomic<bool> osd_listening_{false};
    int request_timeout_ms_;
    int upload_timeout_ms_ = 30000;
    mutable TdJson missing_texts_;
};
