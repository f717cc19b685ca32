// The lens drive's three requests, kept apart so that the page's own
// source needs no JSON: a PTZ control operation with no data, and the zoom
// and focus speeds (never saved). Blocking, with the calling thread's
// time-outs; the replies are not looked at.
#pragma once

namespace ptz_drive {

void control(int opid);
void zoomSpeed(int speed);
void focusSpeed(int speed);

} // namespace ptz_drive
