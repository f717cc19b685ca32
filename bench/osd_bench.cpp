// Overlays: blending a full layout (a layout holds 8 resources: 4 pictures
// and 4 time stamps at 72 pt) into a 1280x720 picture against the 33.3 ms
// frame period; redrawing the 4 stamps against their 1000 ms period;
// vidcore's processor time over 20 s with that layout against none (two
// devices side by side); and "ui_open" with a menu program that answers
// with its menu state first, against the same three exchanges made by the
// peer (a plain /osd getinfo, the menu key to the program and its
// call-back; the program's fixed port needs a private network namespace),
// and against a plain getinfo alone.
#include "fixture.h"
#include "gui_recorder.h"
#include "kit.h"
#include "netns.h"
#include "osd_engine.h"
#include "test_root.h"
#include "vmp.h"
#include "vmp_internal.h"

#include "bench_util.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Json;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string picture_b64(const std::string &dir, int i) {
    const std::string file = dir + "/pic" + std::to_string(i) + ".png";
    std::string out;
    e2e::run_program({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=160x96", "-frames:v", "1", file},
                     &out);
    std::string b64;
    e2e::run_program({"base64", "-w0", file}, &b64);
    return b64;
}

// The layout's requests: 4 pictures in a row, 4 stamps below them.
std::vector<Json> layout_requests(const std::string &dir) {
    std::vector<Json> reqs;
    for (int i = 0; i < 4; ++i)
        reqs.push_back({{"layout_id", 0},
                        {"name", "pic"},
                        {"type", "image"},
                        {"size", {{"w", 160}, {"h", 96}}},
                        {"img_base64", "data:image/png;base64," + picture_b64(dir, i)}});
    for (int i = 0; i < 4; ++i)
        reqs.push_back({{"layout_id", 0},
                        {"name", "clock"},
                        {"type", "time"},
                        {"font_size", 72},
                        {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                        {"background_color", {{"r", 0}, {"g", 0}, {"b", 160}, {"a", 200}}},
                        {"timestp_type", 2}});
    return reqs;
}

Json place(int id) {
    const int x = id < 4 ? id * 320 : ((id - 4) % 2) * 640;
    const int y = id < 4 ? 0 : 240 + ((id - 4) / 2) * 128;
    return {{"x", x}, {"y", y}};
}

void engine_figures() {
    TestRoot root;
    mkdir((root.path() + "/mnt/apps").c_str(), 0755);
    mkdir((root.path() + "/mnt/apps/fonts").c_str(), 0755);
    mkdir((root.path() + "/mnt/appsconfig").c_str(), 0755);
    if (symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                (root.path() + "/mnt/apps/fonts/NotoSansSC-Regular.ttf").c_str()) != 0)
        perror("font");
    vmp_sys_init();
    osd_init();
    Json list = Json::array();
    for (Json &r : layout_requests(root.path() + "/tmp")) {
        Json res = {{"name", r["name"]}, {"type", r["type"]}, {"visible", 1}, {"position", {{"x", 0}, {"y", 0}}}};
        if (r["type"] == "image") {
            res["size"] = r["size"];
            osd_resource_add_img(0, list, res, r["img_base64"], 0, 0);
        } else {
            for (const char *k : {"font_size", "font_color", "background_color", "timestp_type"})
                res[k] = r[k];
            osd_resource_add_time(0, list, res, 0, 0);
        }
    }
    for (Json &r : list)
        r["position"] = place(r["id"]);
    Json layout = {{"id", 0}, {"switch", 1}, {"resource", list}};
    osd_layout_create(layout);
    int shown = 0;
    for (int i = 0; i < 8; ++i)
        shown += osd_layout_region(0, i) >= 0;
    auto frame = vmp::frame_alloc(1280, 720);
    std::vector<double> blend, update;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        vmp::rgn_blend(VMP_RGN_TARGET_VENC, 0, *frame);
        blend.push_back(ms_since(t0));
    }
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        osd_resource_update_time();
        update.push_back(ms_since(t0));
    }
    const double b = bench::median(blend), u = bench::median(update);
    printf("blend of 4 pictures and 4 stamps (72 pt) into 1280x720: %.3f ms median, %d of 8 resources shown\n", b,
           shown);
    printf("  ratio to the 33.3 ms frame period: %.4f (at most 0.05)\n", b / 33.333);
    printf("update of the 4 stamps: %.3f ms median; ratio to 1000 ms: %.5f (at most 0.02)\n", u, u / 1000.0);
    osd_layout_destroy(layout);
    osd_deinit();
}

// Two devices side by side, one with the layout and one without, so a busy
// moment of the machine falls on both: their processor times over the
// same 20 s.
bool vidcore_cpu(const std::string &dir, double *with_layout, double *without) {
    e2e::Device full, none;
    if (!full.start() || !none.start())
        return false;
    full.setinfo("/osd", Json{{"group", "osd_layout"}, {"opt", "layout_add"}, {"data", {{"name", "L"}}}});
    full.setinfo("/osd",
                 Json{{"group", "osd_layout"}, {"opt", "set_layout_switch"}, {"data", {{"id", 0}, {"switch", 1}}}});
    int id = 0;
    for (const Json &r : layout_requests(dir)) {
        full.setinfo("/osd", Json{{"group", "resource"}, {"opt", "resource_add"}, {"data", r}});
        full.setinfo("/osd", Json{{"group", "resource"},
                                  {"opt", "set_resource_position"},
                                  {"data", {{"layout_id", 0}, {"resource_id", id}, {"position", place(id)}}}});
        ++id;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double f0 = bench::pid_cpu(full.pid()), n0 = bench::pid_cpu(none.pid());
    std::this_thread::sleep_for(std::chrono::seconds(20));
    *with_layout = bench::pid_cpu(full.pid()) - f0;
    *without = bench::pid_cpu(none.pid()) - n0;
    full.stop();
    none.stop();
    return true;
}

void ui_open_figures() {
    std::string why;
    if (!e2e::private_network_once(&why)) {
        printf("ui_open: no private network namespace (%s): not measured\n", why.c_str());
        return;
    }
    e2e::GuiRecorder rec;
    if (!rec.start()) {
        printf("ui_open: the recorder cannot listen: not measured\n");
        return;
    }
    e2e::Options opt;
    opt.private_network = true;
    opt.small_picture = true;
    e2e::Device dev(opt);
    if (!dev.start())
        return;
    rec.call_back(dev.api_port(), 0); // the menu stays closed: every open posts
    httplib::Client cli("127.0.0.1", dev.api_port());
    auto post_ms = [](httplib::Client &c, const std::string &q, const std::string &body) {
        const auto t0 = Clock::now();
        c.Post(q, body, "application/json");
        return ms_since(t0);
    };
    const std::string open_body = R"({"group":"ui","opt":"ui_open"})";
    const std::string get_body = R"({"group":"osd_layout","opt":"get_layout_all_outline"})";
    // The peer does the same three exchanges itself: a plain getinfo to the
    // device, then the menu key to the program (on a connection of its own,
    // as the device posts it), which posts its menu state back to the
    // device before it answers. What ui_open costs above that is the
    // device's own.
    const std::string key_body =
        Json{{"group", "osd"}, {"opt", "set_cur_key"}, {"data", {{"cur_key", 0x4443}, {"Remote_control_type", 1}}}}
            .dump();
    auto peer_ms = [&] {
        const auto t0 = Clock::now();
        cli.Post("/osd?option=getinfo", get_body, "application/json");
        httplib::Client gui("127.0.0.1", 9458);
        gui.set_tcp_nodelay(true);
        gui.Post("/osd?option=setinfo&login_check_flag=1", key_body, "application/json");
        return ms_since(t0);
    };
    std::vector<double> open, peer, get;
    // Side by side, so a busy moment of the machine falls on both.
    for (int i = 0; i < 60; ++i) {
        open.push_back(post_ms(cli, "/osd?option=setinfo", open_body));
        peer.push_back(peer_ms());
        get.push_back(post_ms(cli, "/osd?option=getinfo", get_body));
    }
    const double o = bench::median(open), p = bench::median(peer), g = bench::median(get);
    printf("ui_open with the call-back: %.3f ms median; the peer's same three exchanges %.3f ms; ratio %.2f "
           "(at most 3)\n",
           o, p, o / p);
    printf("  a plain getinfo alone %.3f ms; ratio of ui_open to it %.2f (at most 3), of the peer's three "
           "exchanges to it %.2f\n",
           g, o / g, p / g);
    dev.stop();
}

} // namespace

int main() {
    engine_figures();
    char dir[] = "/tmp/osdbenchXXXXXX";
    if (!mkdtemp(dir))
        return 1;
    double full = 0, none = 0;
    if (vidcore_cpu(dir, &full, &none))
        printf("vidcore processor time over the same 20 s: %.2f s with the layout, %.2f s without; ratio %.3f "
               "(at most 1.15)\n",
               full, none, none > 0 ? full / none : 0.0);
    else
        printf("vidcore processor time: a device did not start: not measured\n");
    std::string out;
    e2e::run_program({"rm", "-rf", dir}, &out);
    ui_open_figures();
    return 0;
}
