// Placeholders of touchdeck: the screens' fill and focus functions, the key
// handlers, the periodic refresh, the reply hints and the requests the
// screen switch makes, until the live-data and key screens are built. Each
// logs its first call and leaves the screens as they are.
#include "widget.h"

#include <QtGlobal>

#include <mutex>

namespace {

void pending_note(const char *name) { qWarning("touchdeck: %s: not available yet", name); }

} // namespace

#define TD_PENDING()                                                                                                   \
    do {                                                                                                               \
        static std::once_flag pending_once_;                                                                           \
        std::call_once(pending_once_, pending_note, __FUNCTION__);                                                     \
    } while (0)
void Widget::Focus_position_init() { TD_PENDING(); }
void Widget::Scheduled_record_set_show() { TD_PENDING(); }
void Widget::Key_up() { TD_PENDING(); }
void Widget::Key_down() { TD_PENDING(); }
void Widget::Key_left() { TD_PENDING(); }
void Widget::Key_right() { TD_PENDING(); }
void Widget::Key_left_held() { TD_PENDING(); }
void Widget::Key_right_held() { TD_PENDING(); }
void Widget::Key_select() { TD_PENDING(); }
void Widget::Key_select_held() { TD_PENDING(); }
void Widget::Key_back() { TD_PENDING(); }
void Widget::Key_home() { TD_PENDING(); }
void Widget::Key_menu() { TD_PENDING(); }
void Widget::Key_menu_held() { TD_PENDING(); }
void Widget::Key_files() { TD_PENDING(); }
void Widget::Key_info() { TD_PENDING(); }
void Widget::Key_record() { TD_PENDING(); }
void Widget::Key_snapshot() { TD_PENDING(); }
void Widget::on_timer_overflow() { TD_PENDING(); }
void Widget::on_timer_change() { TD_PENDING(); }
void Widget::Play_change() { TD_PENDING(); }
void Widget::System_time_focus(int) { TD_PENDING(); }
void Widget::Resolution_list_select(int) { TD_PENDING(); }
void Widget::Time_zone_list_select(int) { TD_PENDING(); }
void Widget::audio_format_list_select(int) { TD_PENDING(); }
void Widget::audio_source_list_select(int) { TD_PENDING(); }
void Widget::Vi_frame_focus(int) { TD_PENDING(); }
void Widget::Setting_frame_focus(int) { TD_PENDING(); }
void Widget::List_frame_focus(int) { TD_PENDING(); }
void Widget::Video_set_frame_focus(int) { TD_PENDING(); }
void Widget::Audio_set_frame_focus(int) { TD_PENDING(); }
void Widget::Storage_set_frame_focus(int) { TD_PENDING(); }
void Widget::Scheduled_record_list_focus(int) { TD_PENDING(); }
void Widget::bt_pair_list_focus(int) { TD_PENDING(); }
void Widget::Hint_button_focus(int) { TD_PENDING(); }
void Widget::Setting_hint_button_focus(int) { TD_PENDING(); }
void Widget::HDCP_button_focus(int, int) { TD_PENDING(); }

// The settings confirm frame and the scheduled-record editor's layout.
void Widget::Setting_hint_show() { TD_PENDING(); }
void Widget::Scheduled_record_set_layout(int) { TD_PENDING(); }
