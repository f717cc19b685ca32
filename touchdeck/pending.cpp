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

// The scheduled-record editor.
void Widget::Scheduled_record_set_layout(int) { TD_PENDING(); }
void Widget::Scheduled_task_new() { TD_PENDING(); }
void Widget::Scheduled_record_set_refresh() { TD_PENDING(); }
void Widget::Scheduled_record_set_select() { TD_PENDING(); }
