#include "ptzdrive.h"

#include "api_camera_ptz.h"

namespace ptz_drive {

void control(int opid) { api_ptz_control(ApiJson(), opid); }

void zoomSpeed(int speed) { api_set_ptz_speed_zoom(speed, 0); }

void focusSpeed(int speed) { api_set_ptz_speed_focus(speed, 0); }

} // namespace ptz_drive
