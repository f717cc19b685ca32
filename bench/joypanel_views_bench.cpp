// joypanel's camera control on the offscreen platform, with the keypad
// controller (ui::KeypadPeer) on its line and the fake vidcore API:
//  1. a rocker frame written by the keypad controller to the pan-tilt
//     request answered at the fake API, p50 and p99 over 1 000 frames (up
//     and centre in turn, each a request), as a ratio to the floor: a 6-byte
//     write to a pty of its own read back at its other end, plus the same
//     request POSTed bare on loopback; target p99 at most 2;
//  2. one channel-view refresh after a poll result (the four-channel view
//     of a four-camera group, then the one-channel view; the median, the
//     same result each time, so the key lights go out once), as a ratio to
//     the 16.7 ms frame interval; target at most 0.5.
// The window's /osd port is fixed: the run is in a private network
// namespace.
#include "http_communication.h"
#include "widget.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "netns.h"
#include "root.h"

#include "bench_util.h"
#include "joypanel_bench.h"

#include <httplib.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr double kFrameMs = 1000.0 / 60;

const char kOk[] = R"({"rsp":"succeed","status":"00000"})";
const char kFour[] = R"js({"status":"00000","data":{"ctrl_group_id":1,"ctrl_group_dev_id":2,"vo_mode":1,
  "width":1920,"height":1080,"four_channels":[
  {"device_id":1,"protocol_type":1,"name":"Stage left","cam_id":1,"play_status":1,"bandwidth":12000,"tally_gpio":1,
   "visca":{"ip_addr":"192.168.1.21","port":52381,"device_addr":1,"transport_protocol":0}},
  {"device_id":2,"protocol_type":2,"name":"Balcony","cam_id":2,"play_status":1,"bandwidth":9000,"tally_gpio":0,
   "onvif":{"ip_addr":"192.168.1.22","port":80,"name":"Balcony","connect_status":1}},
  {"device_id":3,"protocol_type":4,"name":"Lectern","cam_id":3,"play_status":1,"tally_gpio":2,
   "pelco_d":{"device_addr":3,"baudrate_id":2}},
  {"device_id":4,"protocol_type":7,"name":"Overview","cam_id":4,"play_status":4,"bandwidth":15000,"tally_gpio":1,
   "video_format":"1080p50","ndi":{"ip_addr":"192.168.1.24","name":"STUDIO (Overview)","ctrl_protocol_type":1}}]}})js";
const char kOne[] = R"({"status":"00000","data":{"ctrl_cam_id":1,"vo_mode":0,"width":1920,"height":1080,
  "one_channel":{"protocol_type":1,"name":"Stage left","cam_id":1,"play_status":1,"bandwidth":12000,"tally_gpio":1,
    "visca":{"ip_addr":"192.168.1.21","port":52381,"device_addr":1,"transport_protocol":0}}}})";

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A 6-byte write to a raw pty read back at its other end, in microseconds
// each; empty when no pty can be made.
std::vector<double> pty_times(int n) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::vector<double> out;
    const uint8_t frame[6] = {0xFF, 0x02, 0x00, 0x03, 0x05, 0x00};
    for (int i = 0; i < n; ++i) {
        const double t0 = now_us();
        if (write(master, frame, sizeof frame) != ssize_t(sizeof frame))
            break;
        size_t got = 0;
        uint8_t buf[16];
        while (got < sizeof frame) {
            pollfd p{slave, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            const ssize_t r = read(slave, buf, sizeof buf);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        if (got < sizeof frame)
            break;
        out.push_back(now_us() - t0);
    }
    close(master);
    close(slave);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_views_bench: a rocker frame to its pan-tilt request against a pty and a bare POST, a view refresh "
           "against a frame\n");
    // Before any thread.
    if (!jp_bench::start_offscreen_in_private_network())
        return 0;
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    if (!peer.ok()) {
        printf("   no keypad line\n");
        return 1;
    }
    ui::FakeApi api;
    api.add({"", "", "", "", kOk});
    std::string why;
    if (!api.start(root.port("http"), &why)) {
        printf("   no fake API: %s\n", why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    auto *w = new Widget;
    for (QTimer *t : w->findChildren<QTimer *>())
        t->stop();
    QMetaObject::invokeMethod(
        w->http_com, [&] { w->http_com->poll_timer->stop(); }, Qt::BlockingQueuedConnection);
    w->show();
    w->cur_page = 0;
    w->ctrl_protocol_type = 1;
    w->Page_show();
    app.processEvents();

    // 1. Up and centre in turn: each frame's request is answered before
    // the GUI thread takes the next byte, so the frame is through once the
    // window holds its direction.
    auto frame_through = [&](uint8_t dir) {
        const double t0 = now_us();
        while (w->kb_frame[3] != dir || w->kb_frame_pos != 0) {
            if (now_us() - t0 > 20e6)
                return false;
            app.processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    };
    std::vector<double> frames;
    const size_t before = api.requests().size();
    for (int i = 0; i < kFrames + 20; ++i) {
        const uint8_t dir = i % 2 == 0 ? 3 : 0;
        const double t0 = now_us();
        peer.send({0xFF, 0x02, 0x00, dir, uint8_t(dir ? 0x05 : 0x00), 0x00});
        if (!frame_through(dir)) {
            printf("   the frames were not handled\n");
            return 1;
        }
        if (i >= 20)
            frames.push_back(now_us() - t0);
    }
    size_t moves = 0;
    const auto reqs = api.requests();
    for (size_t i = before; i < reqs.size(); ++i)
        moves += reqs[i].opt == "pan_tilt";
    if (moves < size_t(kFrames)) {
        printf("   only %zu of the frames reached the API\n", moves);
        return 1;
    }

    // The floor: the pty alone, and the request bare on loopback.
    const std::vector<double> pty = pty_times(kFrames);
    std::vector<double> posts;
    {
        httplib::Client cli("127.0.0.1", api.port());
        cli.set_read_timeout(5, 0);
        const std::string body = R"({"group":"ptz_ctrl","opt":"pan_tilt","data":{"pan_speed":0,"tilt_speed":5}})";
        for (int i = 0; i < kFrames; ++i) {
            httplib::Client one("127.0.0.1", api.port());
            const double t0 = now_us();
            auto res = one.Post("/ptzctrl?option=transmit&login_check_flag=1", body, "application/json");
            if (!res) {
                printf("   the bare POST got no answer\n");
                return 1;
            }
            posts.push_back(now_us() - t0);
        }
    }
    if (pty.size() < size_t(kFrames)) {
        printf("   no pty for the floor\n");
        return 1;
    }
    std::vector<double> floor;
    for (int i = 0; i < kFrames; ++i)
        floor.push_back(pty[size_t(i)] + posts[size_t(i)]);

    // 2. The view refresh a poll result calls, on the same result each time
    // (the key lights it sets are sent once, then cached): the
    // four-channel view of a four-camera group, then the one-channel view.
    auto views = [&](int page, const char *result) {
        const KbJson reply = KbJson::parse(result);
        std::vector<double> ms;
        for (int i = 0; i < 60; ++i) {
            w->cur_page = page;
            w->ctrl_list_reply = reply;
            const double t0 = now_us();
            w->Channel_view_refresh();
            app.processEvents();
            ms.push_back((now_us() - t0) / 1000);
        }
        return ms;
    };
    const std::vector<double> view4_ms = views(1, kFour), view1_ms = views(0, kOne);

    const double p50 = bench::percentile(frames, 0.5), p99 = bench::percentile(frames, 0.99);
    const double f50 = bench::percentile(floor, 0.5), f99 = bench::percentile(floor, 0.99);
    const double v4 = bench::median(view4_ms), v1 = bench::median(view1_ms);
    printf("   %-56s %10s %10s %8s %8s\n", "row", "joypanel", "floor", "ratio", "target");
    printf("   %-56s %8.0fus %8.0fus %8.2f %8s\n", "rocker frame to pan-tilt request, p50 vs pty + bare POST", p50, f50,
           p50 / f50, "-");
    printf("   %-56s %8.0fus %8.0fus %8.2f %8s\n", "rocker frame to pan-tilt request, p99 vs pty + bare POST", p99, f99,
           p99 / f99, "<= 2");
    printf("   %-56s %8.3fms %8.1fms %8.3f %8s\n", "four-channel view refresh vs a 60 Hz frame", v4, kFrameMs,
           v4 / kFrameMs, "<= 0.5");
    printf("   %-56s %8.3fms %8.1fms %8.3f %8s\n", "one-channel view refresh vs a 60 Hz frame", v1, kFrameMs,
           v1 / kFrameMs, "<= 0.5");
    printf("   (each refresh resends keys 15 and 16; the 50 ms pause after each light frame is kept on the serial thread)\n");
    delete w;
    api.stop();
    return 0;
}
