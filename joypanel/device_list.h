// The device-management table drawn from a reply of vidcore's camera list
// (get type 1), apart from the request that fetches it.
#pragma once

#include "widget.h"

namespace kb {

// Rebuilds Device_maneger_list and Widget::device_list from the reply:
// emptied for an error status or no camera.
void device_table_draw(Widget &w, const KbJson &reply);
// A reply of vidcore's camera list itself: status "00000" and its "data"
// array (empty for no camera).
bool device_list_answered(const KbJson &reply);

} // namespace kb
