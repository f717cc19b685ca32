// What only tests may see of the camera stand-in: the requests that change
// the camera and the opens of its microphone, in order.
#pragma once

#include <string>
#include <vector>

// Lines "S_FMT 1280x720 YUYV", "S_PARM 1/30", "S_CTRL 0x9a0908 3600",
// "STREAMON", "STREAMOFF" of a node ("/dev/uvc0"), and its microphone's
// opens ("PCM_OPEN 32000/1 buffer_size 10666", the ALSA options given),
// taken off its trace.
std::vector<std::string> usbcam_trace_take(const char *node);
// The current value of a control of a node, or -1 when it has none.
int usbcam_control_value(const char *node, unsigned id);
