// joypanel's device-management table on the offscreen platform: 255
// cameras drawn from a camera list already parsed (what a get type 1 fetch
// of the list does after its reply), and the group information page's
// four device rows drawn from a group as read, each against the 16.7 ms
// frame interval of a 60 Hz output (target at most 1). The window's /osd
// port is fixed: the run is in a private network namespace.
#include "device_list.h"
#include "widget.h"

#include "keypad_peer.h"
#include "netns.h"
#include "root.h"

#include "bench_util.h"
#include "joypanel_bench.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 30;
constexpr double kFrameMs = 1000.0 / 60;

using jp_bench::now_ms;

// 255 cameras of every protocol, each in a few groups, some offline.
KbJson cameras() {
    KbJson data = KbJson::array();
    for (int i = 1; i <= 255; ++i) {
        KbJson d = {{"cam_id", i}, {"name", "Camera " + std::to_string(i)}, {"online_status", i % 3 == 0 ? 1 : 0}};
        d["other_info"]["group"] = KbJson::array({{{"group_id", i % 50 + 1}}, {{"group_id", i % 70 + 1}}, {{"group_id", 200}}});
        switch (i % 4) {
        case 0:
            d["protocol_type"] = 1;
            d["visca"] = {{"ip_addr", "10.0.1." + std::to_string(i)}, {"port", 52381}, {"transport_protocol", 1}};
            break;
        case 1:
            d["protocol_type"] = 2;
            d["onvif"] = {{"ip_addr", "10.0.2." + std::to_string(i)}, {"name", "IPC"}};
            break;
        case 2:
            d["protocol_type"] = 4;
            d["pelco_d"] = {{"device_addr", i % 32}, {"baudrate_id", 2}};
            break;
        default:
            d["protocol_type"] = 7;
            d["ndi"] = {{"name", "SRC " + std::to_string(i)}, {"url", "10.0.3." + std::to_string(i) + ":5961"}};
        }
        data.push_back(d);
    }
    return {{"rsp", "succeed"}, {"status", "00000"}, {"data", data}};
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_devices_bench: joypanel's device-management table of 255 cameras against a frame\n");
    // Before any thread.
    if (!jp_bench::start_offscreen_in_private_network())
        return 0;
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    QApplication app(argc, argv);
    auto *w = new Widget;
    for (QTimer *t : w->findChildren<QTimer *>())
        t->stop();
    w->show();
    app.processEvents();

    const KbJson reply = cameras();
    std::vector<double> lcd_ms, hdmi_ms;
    for (int layout : {0, 1}) {
        w->display_mode = layout;
        for (int i = 0; i < kRuns; ++i) {
            const double t0 = now_ms();
            kb::device_table_draw(*w, reply);
            jp_bench::settle(app);
            (layout == 0 ? lcd_ms : hdmi_ms).push_back(now_ms() - t0);
        }
    }
    if (w->device_list.size() != 255) {
        printf("   the table was not drawn\n");
        return 1;
    }
    // The group information page's four slots, one of each kind of
    // address, drawn from the group as read.
    w->group_edit_mode = 1;
    w->group_info = {{"group_id", 3}, {"name", "Stage"}, {"dev_list", KbJson::array()}};
    for (int k = 1; k <= 4; ++k) {
        KbJson slot = reply["data"][size_t(k - 1)];
        slot["group_dev_id"] = k;
        w->group_info["dev_list"].push_back(slot);
    }
    std::vector<double> rows_lcd_ms, rows_hdmi_ms;
    w->cur_page = 24;
    for (int layout : {0, 1}) {
        w->display_mode = layout;
        w->Page_show();
        app.processEvents();
        for (int i = 0; i < kRuns; ++i) {
            const double t0 = now_ms();
            w->Group_dev_list_refresh();
            jp_bench::settle(app);
            (layout == 0 ? rows_lcd_ms : rows_hdmi_ms).push_back(now_ms() - t0);
        }
    }
    const double l = bench::median(lcd_ms), h = bench::median(hdmi_ms);
    const double gl = bench::median(rows_lcd_ms), gh = bench::median(rows_hdmi_ms);
    printf("   %-52s %10s %10s %8s %8s\n", "row", "joypanel", "frame", "ratio", "target");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "255 cameras drawn, LCD layout, vs a 60 Hz frame", l, kFrameMs,
           l / kFrameMs, "<= 1");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "255 cameras drawn, HDMI layout, vs a 60 Hz frame", h, kFrameMs,
           h / kFrameMs, "<= 1");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "group device rows, LCD layout, vs a 60 Hz frame", gl, kFrameMs,
           gl / kFrameMs, "<= 1");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "group device rows, HDMI layout, vs a 60 Hz frame", gh, kFrameMs,
           gh / kFrameMs, "<= 1");
    delete w;
    return 0;
}
