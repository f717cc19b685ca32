// The bridge daemon around the repeater driver: its command line, the
// driver set-up, one 20 ms pass (the driver, the routes, and when due the
// report of the input format to vidcore and the HDCP flag file). Built for
// either chip (HDMIBRIDGE_A: the single-input one).
#pragma once

#include "driver.h"

#include <csignal>
#include <cstdint>
#include <string>

struct HdmiVideoInfo {
    uint8_t vic;
    uint8_t asf;
    double pixel_clock_mhz;
    int32_t width, height, interlaced, fps, fpsdiv, channelnum, samplerate, hdcp_enabled, hdmi_signal;
};

struct BridgeOptions {
    int port = 0;          // -p
    std::string name;      // -n
    bool have_name = false;
    int bus = 3;           // -i
    int debug = 0;         // -d
    int edid_mode = 0;     // -m
    int input = 0;         // -s (two-input build)
    int hdcp_mode = 1;     // -r: the single-input build's input HDCP mode
    int t = 1;             // -t (no effect)
};

// 0 with the options read, else the exit status (usage or an unknown
// option, written to standard error).
int bridge_parse_options(int argc, char **argv, BridgeOptions *out);

int vic_to_video_info(uint8_t vic, uint8_t asf_code, int channels, HdmiVideoInfo *info);
int pixel_clock_check(AvPort *rx, HdmiVideoInfo *info);
// The compact JSON body of a report.
std::string report_body(const HdmiVideoInfo &info);
void report_source_videoinfo(const HdmiVideoInfo &info);
int http_post_to_vidcore(const char *path, const char *option, const char *body);

// The flag file's rule: present while `on`.
void hdcp_flag_apply(bool on);
std::string hdcp_flag_path();

// The process state of the loop.
struct BridgeLoop {
    uint8_t last_vic = 0;
    int elapsed_ms = 0;
    int reports = 0;
    HdmiVideoInfo last{};
};

// The options the loop and the report use.
void bridge_set_options(const BridgeOptions &o);
// Driver set-up: callbacks and banner, hooks, device, ports, trees.
void bridge_setup();
// One pass of the polling loop; true when it reported.
bool bridge_pass(BridgeLoop *loop);
// The Rx port of the list by index (0 or 1; the single-input build's Rx 0
// for either), and any port of the list by its index (null: none).
AvPort *bridge_rx(int index);
AvPort *bridge_port(int index);
int bridge_main_loop();
int i2c_bus_open();
void on_sigterm(int signo);
extern volatile std::sig_atomic_t g_bridge_run;
