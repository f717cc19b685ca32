// The CVBS output lines and the second input's signal line of the
// HDMI/CVBS converter boxes (36 and 39).
//
// Line 103 is the SDI clock select on the cameras, so the lines are only
// driven once the start-up has set them up on a converter box.
#include "../board.h"

#include "board_access.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int kFormatLine = 103; // 0 "720", 1 any other format
constexpr int kAspectLine = 104; // 1 for aspect ratio 1
// The second input's signal line; -1 while the lines are not set up.
std::atomic<int> g_source_line{-1};

} // namespace

int cvbs_hdmi_gpio_init(const char *format, int aspect_ratio, int product_id) {
    if (product_id != 36 && product_id != 39) {
        g_source_line = -1;
        return -1;
    }
    const int source_line = product_id == 39 ? 105 : 228;
    gpio_request(kFormatLine, "out");
    gpio_request(kAspectLine, "out");
    gpio_request(source_line, "in");
    g_source_line = source_line;
    cvbs_set_format_gpio(format);
    cvbs_set_aspect_ratio_gpio(aspect_ratio);
    return 0;
}

int cvbs_set_format_gpio(const char *format) {
    if (g_source_line.load() < 0)
        return -1;
    return gpio_set_value(kFormatLine, format && std::strcmp(format, "720") == 0 ? 0 : 1);
}

int cvbs_set_aspect_ratio_gpio(int aspect) {
    if (g_source_line.load() < 0)
        return -1;
    return gpio_set_value(kAspectLine, aspect == 1 ? 1 : 0);
}

int cvbs_hdmi_input_source_poll(int configured, int hdmi_signal, int *hdmi_seen, int *line_seen) {
    const int c = configured, h = hdmi_signal;
    int g = 0;
    const int line = g_source_line.load();
    if (line >= 0)
        gpio_get_value(line, &g);
    int result = c;
    if (*hdmi_seen == -1 && *line_seen == -1) {
        if (h && g)
            result = c == 1 ? 1 : 0;
        else if (h)
            result = 0;
        else if (g)
            result = 1;
    } else {
        if (h != *hdmi_seen)
            result = h == 1 ? 0 : (c == 0 && g == 1 ? 1 : c);
        if (g != *line_seen)
            result = g == 1 ? 1 : (c == 1 && h == 1 ? 0 : result);
    }
    *hdmi_seen = h;
    *line_seen = g;
    return result;
}
