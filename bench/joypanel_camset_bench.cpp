// joypanel's camera settings page and text input on the offscreen platform,
// with the keypad controller (ui::KeypadPeer) on its line:
//  1. the focus refresh of the camera settings page (rows, captions, device
//     information, arrows) for one key, against the 16.7 ms frame interval
//     of a 60 Hz output (target at most 0.5);
//  2. one multi-tap key on the text-input page, from the controller's frame
//     to the changed text, against the same frame handled on a channel view
//     (target at most 2).
// The window's /osd port is fixed: the run is in a private network
// namespace.
#include "widget.h"

#include "form.h"
#include "keypad_peer.h"
#include "netns.h"
#include "root.h"

#include "bench_util.h"
#include "joypanel_bench.h"

#include <QApplication>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kKeys = 60;
constexpr double kFrameMs = 1000.0 / 60;
constexpr uint8_t kKey2 = 34; // the digit key 2

using jp_bench::now_ms;
// Pumps the GUI thread until `done` holds (10 s at most).
bool until(QApplication &app, const std::function<bool()> &done) { return jp_bench::until(app, done, 10000); }

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_camset_bench: joypanel's camera settings refresh against a frame, a multi-tap key against a "
           "channel view's\n");
    // Before any thread.
    if (!jp_bench::start_offscreen_in_private_network())
        return 0;
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    if (!peer.ok()) {
        printf("   no keypad line\n");
        return 1;
    }
    QApplication app(argc, argv);
    auto *w = new Widget;
    for (QTimer *t : w->findChildren<QTimer *>())
        t->stop();
    w->show();
    app.processEvents();

    // 1. The camera settings page of a new VISCA-over-IP camera with its
    // speed rows, one focus row after another.
    w->edit_device = KbJson::parse(R"({"name":"Cam","protocol_type":1,"cam_id":0,
      "visca_over_ip":{"ip_addr":"10.0.0.2","port":1259,"stream_addr":"rtsp://10.0.0.2/x","rtsp_authorized":1,
        "rtsp_username":"u","rtsp_password":"pw","speed_mode":1,"pan_speed":5,"tilt_speed":6,"transport_protocol":1}})");
    w->list_mode = 0;
    w->list_kind = 0;
    w->cur_page = 8;
    w->Page_show();
    app.processEvents();
    std::vector<double> focus_ms;
    for (int i = 0; i < kKeys; ++i) {
        w->focus_index[8] = i % 13;
        const double t0 = now_ms();
        w->Focus_refresh();
        app.processEvents();
        focus_ms.push_back(now_ms() - t0);
    }

    // 2. Key 2 pressed and released: on the text-input page, until the text
    // changes; on the one-channel view, until the same frames and a trailing
    // frame without an action are through.
    auto send_key = [&] {
        peer.send({0xFF, 0x01, kKey2, 0x01, 0x00, 0x00});
        peer.send({0xFF, 0x01, kKey2, 0x00, 0x00, 0x00});
    };
    auto marker_through = [&] {
        w->kb_frame[1] = 0;
        peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00});
        return until(app, [&] { return w->kb_frame[1] == 0x0A; });
    };
    std::vector<double> tap_ms, view_ms;
    bool ok = true;
    for (int i = 0; i < kKeys && ok; ++i) {
        w->cur_page = 19;
        w->input_target = 17;
        w->tap_key = -1;
        w->ui->Input_info->setPlainText(QString());
        double t0 = now_ms();
        send_key();
        ok = until(app, [&] { return !w->ui->Input_info->toPlainText().isEmpty(); });
        tap_ms.push_back(now_ms() - t0);
        ok = ok && marker_through();
        w->cur_page = 0;
        t0 = now_ms();
        send_key();
        ok = ok && marker_through();
        view_ms.push_back(now_ms() - t0);
        w->Num_input_reset();
    }
    if (!ok) {
        printf("   a key frame was not handled\n");
        return 1;
    }
    const double f = bench::median(focus_ms), t = bench::median(tap_ms), v = bench::median(view_ms);
    printf("   %-52s %10s %10s %8s %8s\n", "row", "joypanel", "peer", "ratio", "target");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "camera settings focus refresh vs a 60 Hz frame", f, kFrameMs,
           f / kFrameMs, "<= 0.5");
    printf("   %-52s %8.3fms %8.3fms %8.3f %8s\n", "multi-tap key to text vs the key on a channel view", t, v, t / v,
           "<= 2");
    delete w;
    return 0;
}
