// ui_bench's rows of lcdpanel's device link, in this process:
//  - processor time of the poll thread per second on pages 0, 3 and 5
//    against a bare loop making the same requests (the same paths and
//    bodies, one connection each as the transport makes them, the reply
//    parsed) with a plain cpp-httplib client, both against the fake API;
//    one cycle a second, so a cycle's time is its time per second (ratio,
//    target <= 1.2);
//  - the preview reader's readFrame plus the 192 x 108 image wrap against
//    a 62,208-byte memcpy (ratio, target <= 3).
#include "http_com.h"
#include "preview_producer.h"
#include "shmframereader.h"

#include "fake_api.h"

#include "api_transport.h"
#include "hostroot.h"
#include "utils.h"

#include "bench_util.h"

#include <QImage>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace link_rows {

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ok(const std::string &data) { return R"({"rsp":"succeed","status":"00000","data":)" + data + "}"; }

// Replies of the shape vidcore gives for every query of pages 0, 3 and 5
// and of every cycle.
void add_rows(ui::FakeApi &api) {
    api.add({"/dashboard", "", "get_dashboard_info", "",
             ok(R"({"workmode_id":0,"record":{"task_list":[{"index":"sdcard_0","storage_id":0,"status":1,"duration":12,
                 "storageInfo":{"totalspace":64000000000,"freespace":32000000000,"usagespace":32000000000,"status":1}}]},
                 "system":{"sys_attr":{"language_id":1},"run_status":1,"tally":{"switch":0,"mode_id":0,"color_id":1,"now_color_id":2}},
                 "bt":{"status":0,"Discoverable":0},"storage":{"present_storage_id":0},
                 "streamlist":{"publish_status":[{"switch":1,"index":0,"status":1,"bandwidth":4000,"name":"push1"}]}})")});
    api.add({"/network", "", "all", "get_all_net_info",
             ok(R"({"lan":{"ip_dhcp_switch":1,"ip":"192.168.1.10"},"ap":{"enable":1,"switch":0,"ssid":"cam","psk":"x"},
                 "ip":"192.168.1.10","wifi":{"switch":1,"ip":"0.0.0.0","ssid":"","wifi_connect_status":0}})")});
    api.add({"/system", "", "lcd", "get_lcd_info", ok(R"({"lock_stat":0,"lcd_bright":80,"lcd_revolve_mode":0,"LCD_sleep":5})")});
    api.add({"/network", "", "wifi", "get_wifi_info", ok(R"({"mac":"aa:bb:cc:00:11:22","switch":1})")});
    api.add({"/system", "", "sys_attr", "get_sys_attr_info",
             ok(R"({"device_name":"camera-01","hardware_version":"3.1.12","firmware_version":"1.0.5","SN":"A1B2C3"})")});
    api.add({"/system", "", "get_dashboard_info", "",
             ok(R"({"persistent_time":"01:02:03","device_strat_time":"2026-12-31","cpu_payload":12,"cpu_temp":51,
                 "memory_info":{"total":"1000000","used":"400000"},
                 "network_info":{"eth0":{"rx_mbps":1.5,"tx_mbps":0.5},"wlan0":{"rx_mbps":0,"tx_mbps":0}}})")});
    api.add({"/ptz", "", "ptz", "get_focusmode", ok(R"({"selected_id":1})")});
    api.add({"/ptz", "", "ptz", "get_af_lock_status", ok(R"({"af_lock_status":0})")});
    api.add({"/ptz", "", "ptz", "get_current_info", ok(R"({"zoom":100,"focus":200,"current_info":{"zoom_max":20}})")});
    api.add({"/ptz", "", "ptz", "get_hybrid_info",
             ok(R"({"hybrid_zoom_mode":1,"optical_min":1,"optical_max":20,"optical_cur":3,"digital_min":1,"digital_max":12,
                 "digital_cur":1,"hybrid_min":1,"hybrid_optical":20,"hybrid_max":240,"hybrid_loseless":40,"hybrid_cur":3,
                 "digital_zoom_enable":1})")});
    api.add({"/camera", "", "camera", "get_ae_lock_status", ok(R"({"ae_lock_status":0})")});
    api.add({"/camera", "", "camera", "get_exposure_info",
             ok(R"({"mode":{"selected_id":0},"shutter":{"selected_id":3},"bias":0,"gain":2})")});
    api.add({"/ptz", "", "ptz", "get_aperture", ok(R"({"selected_id":4})")});
    api.add({"/camera", "", "camera", "get_white_balance_info", ok(R"({"mode":{"selected_id":0},"var":{"selected_id":2}})")});
    api.add({"/camera", "", "camera", "get_nr_info", ok(R"({"nr_2d":{"selected_id":1}})")});
    api.add({"/camera", "", "camera", "get_style_info", ok(R"({"selected_id":2})")});
    api.add({"/ptz", "", "ptz", "get_ptz_speed", ok(R"({"pan":5,"tilt":5,"zoom":4,"focus":6})")});
}

struct Req {
    std::string path_query, body;
};

// Runs of a cycle back to back on a thread of its own: their processor
// time and count, added to *cpu_us and *runs.
void run_window(const std::function<void()> &cycle, double window_us, double *cpu_us, int *runs) {
    std::thread t([&] {
        api_set_thread_class(ApiThread::kWorker);
        cycle(); // a connection and the caches warm
        const double c0 = thread_cpu_us(), end = now_us() + window_us;
        int n = 0;
        while (now_us() < end || n < 3) {
            cycle();
            ++n;
        }
        *cpu_us += thread_cpu_us() - c0;
        *runs += n;
    });
    t.join();
}

// Both cycles in half-second windows in turn for `seconds` each, so that a
// change in the machine's load falls on both alike: their processor time
// per run, in microseconds.
void cpu_per_run(const std::function<void()> &a, const std::function<void()> &b, int seconds, double *a_us,
                 double *b_us) {
    double ca = 0, cb = 0;
    int ra = 0, rb = 0;
    for (int w = 0; w < seconds * 2; ++w) {
        run_window(a, 5e5, &ca, &ra);
        run_window(b, 5e5, &cb, &rb);
    }
    *a_us = ra ? ca / ra : 0;
    *b_us = rb ? cb / rb : 0;
}

void poll_rows(int seconds) {
    printf("== lcdpanel poll thread against a bare cpp-httplib loop of the same requests (%d s each a page, 0.5 s "
           "windows in turn)\n",
           seconds);
    ui::FakeApi api;
    add_rows(api);
    std::string why;
    if (!api.start(0, &why)) {
        printf("   the fake API did not start: %s\n", why.c_str());
        return;
    }
    set_http_port(QString::number(api.port()));
    Http_com poller(Http_com::kNoThread);
    for (int page : {0, 3, 5}) {
        poller.setCurrentPage(page);
        poller.pollOnce(); // the MAC is known from here on
        const size_t from = api.requests().size();
        poller.pollOnce();
        const auto all = api.requests();
        std::vector<Req> reqs;
        for (size_t i = from; i < all.size(); ++i)
            reqs.push_back({all[i].path + "?" + all[i].query, all[i].body});

        const int port = api.port();
        double ours = 0, bare = 0;
        cpu_per_run([&] { poller.pollOnce(); },
                    [&] {
                        for (const Req &r : reqs) {
                            httplib::Client cli("127.0.0.1", port);
                            cli.set_connection_timeout(2, 0);
                            cli.set_read_timeout(20, 0);
                            auto res = cli.Post(r.path_query.c_str(), r.body, "application/json");
                            if (res && nlohmann::json::parse(res->body, nullptr, false).is_discarded())
                                fprintf(stderr, "ui_bench: a reply that is no JSON\n");
                        }
                    },
                    seconds, &ours, &bare);
        printf("   page %d: %2zu requests a cycle, poll thread %7.1f us/s, bare loop %7.1f us/s: ratio %.2f (<= 1.2)\n",
               page, reqs.size(), ours, bare, bare > 0 ? ours / bare : 0.0);
    }
    api.stop();
}

void preview_row(int seconds) {
    printf("== lcdpanel preview: readFrame and the 192 x 108 image wrap against a 62,208-byte memcpy\n");
    ipc_tag_set("uibench" + std::to_string(getpid()));
    ui::PreviewProducer producer; // its objects' names are taken here: it ends them by those
    if (!producer.ok()) {
        printf("   the test producer could not make its objects\n");
    } else {
        const std::vector<uint8_t> pixels(ShmFrameReader::kPixelBytes, 0x5a);
        ShmFrameReader::open();
        std::vector<uint8_t> dst(ShmFrameReader::kPixelBytes), src(ShmFrameReader::kPixelBytes, 0x33);
        std::vector<double> ours, bare;
        const double end = now_us() + seconds * 1e6;
        long long sum = 0;
        for (int i = 0; now_us() < end || i < 2000; ++i) {
            // The producer's half, outside the timing.
            producer.put(pixels);
            double t0 = now_us();
            const int got = ShmFrameReader::readFrame(dst.data());
            QImage img(dst.data(), ShmFrameReader::kWidth, ShmFrameReader::kHeight, ShmFrameReader::kWidth * 3,
                       QImage::Format_RGB888);
            sum += got + img.constBits()[i % 100];
            ours.push_back(now_us() - t0);
            t0 = now_us();
            memcpy(dst.data(), src.data(), src.size());
            sum += dst[i % 100];
            bare.push_back(now_us() - t0);
        }
        ShmFrameReader::close();
        const double o = bench::median(ours), b = bench::median(bare);
        printf("   readFrame + wrap %6.2f us, memcpy %6.2f us: ratio %.2f (<= 3)%s\n", o, b, b > 0 ? o / b : 0.0,
               sum == 0 ? " " : "");
    }
    ipc_tag_set("");
}

} // namespace link_rows

void device_link_rows(int seconds) {
    // A root of our own: the poller reads its settings files from there
    // (empty documents: the start values) and nothing of the machine.
    char dir[] = "/tmp/uibench-linkXXXXXX";
    if (!mkdtemp(dir)) {
        fprintf(stderr, "ui_bench: no root for the link rows\n");
        return;
    }
    const std::string config = std::string(dir) + "/mnt/appsconfig/config/", hardware = std::string(dir) + "/mnt/hardware/";
    const std::string mk = "mkdir -p '" + config + "' '" + hardware + "'";
    if (system(mk.c_str()) == 0) {
        for (const char *f : {"network_setup.json", "camera_setup.json", "ptz_setup.json", "audio_setup.json",
                              "system_setup.json", "ndi_setup.json", "video_setup.json"})
            write_file_atomic(config + f, "{}\n");
        write_file_atomic(hardware + "hardware.json", "{}\n");
    }
    fs_root_set(dir);
    link_rows::poll_rows(seconds);
    link_rows::preview_row(seconds);
    fs_root_set("");
    const std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "ui_bench: %s failed\n", rm.c_str());
}
