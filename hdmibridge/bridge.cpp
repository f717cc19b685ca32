// The bridge daemon's process (see bridge.h). HDMIBRIDGE_A builds the
// single-input daemon: only -n required, -r the input's HDCP mode, -m also
// the generator's format, ten ports, SIGTERM ignored, a report without
// "hdmi_signal".
#include "bridge.h"

#include "bsp.h"
#include "edid_gen.h"
#include "gsv2k2.h"
#include "hostroot.h"
#include "json_parse.h"
#ifdef HDMIBRIDGE_A
#include "gsv2k1.h"
#endif

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

volatile std::sig_atomic_t g_bridge_run = 1;

namespace {

BridgeOptions g_opt;
AvDevice g_device;
#ifdef HDMIBRIDGE_A
// The port list in scheduler order: index, type.
constexpr struct {
    uint16_t index;
    uint32_t type;
} kPortList[] = {{0, kPortHdmiRx}, {4, kPortHdmiTx}, {5, kPortHdmiTx}, {8, kPortAudioOut}, {20, kPortScaler},
                 {24, kPortColor},  {28, kPortGenerator}, {34, 11}, {36, 12}, {10, kPortAudioIn}};
constexpr const char *kOptions = "p:n:i:d:r:t:m:";
constexpr const char *kFlagFile = "/tmp/gsv2001_hdcp_flag";
#else
constexpr struct {
    uint16_t index;
    uint32_t type;
} kPortList[] = {{0, kPortHdmiRx}, {1, kPortHdmiRx}, {4, kPortHdmiTx}, {5, kPortHdmiTx},
                 {8, kPortAudioOut}, {20, kPortScaler}, {24, kPortColor}};
constexpr const char *kOptions = "p:n:i:d:r:t:m:s:";
constexpr const char *kFlagFile = "/tmp/gsv2002_hdcp_flag";
#endif
constexpr size_t kPortCount = sizeof kPortList / sizeof kPortList[0];
AvPort g_ports[kPortCount];
uint32_t g_base = kChipBaseWord;

int number(const char *s) { return std::atoi(s); }

int usage(const char *prog) {
    std::fprintf(stderr, "Usage: %s -p http_port -n ProductName  \n", prog);
    std::fprintf(stderr, "\t[-i i2cbus num(default 3)]\n");
    std::fprintf(stderr, "\t[-d 1:enable debug(default 0)]\n");
#ifdef HDMIBRIDGE_A
    std::fprintf(stderr, "\t[-m EdidCeaVic mode(default 0);0:auto,1:MAX 4K30,2:MAX 4K25; ]\n");
#else
    std::fprintf(stderr, "\t[-m EdidCeaVic mode(default 0); 0:auto, 1:MAX 4K30, 2:MAX 4K25]\n");
    std::fprintf(stderr, "\t[-s hdmi rx port(default 0); 0:hdmi, 1:cvbs 2 hdmi]\n");
#endif
    return 1;
}

void no_hook(AvPort *) {}
// The debug console's task: the two-input build's console (the boards give
// it no characters), nothing in the single-input build.
#ifdef HDMIBRIDGE_A
void console_task(AvPort *) {}
#else
void console_task(AvPort *first) { ConsoleTask(first); }
#endif

struct Format {
    int w, h, interlaced, fps;
};
bool format_of(uint8_t vic, Format *f) {
    struct Row {
        uint8_t vic;
        Format f;
    };
    static const Row rows[] = {
        {1, {640, 480, 0, 60}},     {2, {720, 480, 0, 60}},     {3, {720, 480, 0, 60}},
        {4, {1280, 720, 0, 60}},    {19, {1280, 720, 0, 50}},   {60, {1280, 720, 0, 24}},
        {61, {1280, 720, 0, 25}},   {62, {1280, 720, 0, 30}},   {41, {1280, 720, 0, 100}},
        {47, {1280, 720, 0, 120}},  {65, {1280, 720, 0, 24}},   {66, {1280, 720, 0, 25}},
        {67, {1280, 720, 0, 30}},   {68, {1280, 720, 0, 50}},   {69, {1280, 720, 0, 60}},
        {70, {1280, 720, 0, 100}},  {71, {1280, 720, 0, 120}},  {5, {1920, 540, 1, 60}},
        {20, {1920, 540, 1, 50}},   {39, {1920, 540, 1, 50}},   {16, {1920, 1080, 0, 60}},
        {31, {1920, 1080, 0, 50}},  {32, {1920, 1080, 0, 24}},  {33, {1920, 1080, 0, 25}},
        {34, {1920, 1080, 0, 30}},  {64, {1920, 1080, 0, 100}}, {63, {1920, 1080, 0, 120}},
        {72, {1920, 1080, 0, 24}},  {73, {1920, 1080, 0, 25}},  {74, {1920, 1080, 0, 30}},
        {75, {1920, 1080, 0, 50}},  {76, {1920, 1080, 0, 60}},  {77, {1920, 1080, 0, 100}},
        {78, {1920, 1080, 0, 120}}, {17, {720, 576, 0, 50}},    {18, {720, 576, 0, 50}},
        {93, {3840, 2160, 0, 24}},  {94, {3840, 2160, 0, 25}},  {95, {3840, 2160, 0, 30}},
        {96, {3840, 2160, 0, 50}},  {97, {3840, 2160, 0, 60}},  {103, {3840, 2160, 0, 24}},
        {104, {3840, 2160, 0, 25}}, {105, {3840, 2160, 0, 30}}, {106, {3840, 2160, 0, 50}},
        {107, {3840, 2160, 0, 60}},
    };
    for (const auto &r : rows)
        if (r.vic == vic) {
            *f = r.f;
            return true;
        }
    return false;
}

} // namespace

int bridge_parse_options(int argc, char **argv, BridgeOptions *out) {
    BridgeOptions o;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, kOptions)) != -1) {
        switch (c) {
        case 'p': o.port = number(optarg); break;
        case 'n': o.name = optarg; o.have_name = true; break;
        case 'i': o.bus = number(optarg); break;
        case 'd': o.debug = number(optarg); break;
        case 'r': o.hdcp_mode = number(optarg); break;
        case 't': o.t = number(optarg); break;
        case 'm': o.edid_mode = number(optarg); break;
        case 's': o.input = number(optarg); break;
        default:
            std::fprintf(stderr, "Unknown option: -%c\n", optopt ? optopt : c);
            return 1;
        }
    }
    // The single-input daemon runs its driver and flag without a port.
    if (!o.have_name || (!kSingleInputChip && o.port == 0))
        return usage(argv[0]);
    *out = o;
    return 0;
}

int vic_to_video_info(uint8_t vic, uint8_t asf_code, int channels, HdmiVideoInfo *info) {
    info->vic = vic;
    Format f{0, 0, 0, 0};
    format_of(vic, &f);
    info->width = f.w;
    info->height = f.h;
    info->interlaced = f.interlaced;
    info->fps = f.fps;
    static const int32_t rates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    info->asf = asf_code;
    if (asf_code <= 6) {
        info->channelnum = channels;
        info->samplerate = rates[asf_code];
    } else {
        info->channelnum = 0;
        info->samplerate = 0;
    }
    return f.interlaced ? 1 : 0;
}

int pixel_clock_check(AvPort *rx, HdmiVideoInfo *info) {
    // The Rx core that serves the port; a port no core serves yet reads
    // the core of its own number.
    const int core = rx->hwIndex == 255 ? (rx->index & 1) : (rx->hwIndex & 1);
    uint8_t b[2] = {0, 0};
    RegReadBytes(kChipBaseWord | uint32_t(core ? 0x30 : 0x20), 0x01, 2, b);
    const double mhz = double(uint16_t(b[0] << 8 | b[1])) / 128.0;
    info->pixel_clock_mhz = mhz;
    info->fpsdiv = 1;
    for (double ref : {18.5625, 31.725, 74.25, 148.5, 297.0, 82.0})
        if (std::fabs(mhz - ref) <= 0.008 + 1e-9)
            info->fpsdiv = 0;
    return 0;
}

std::string report_body(const HdmiVideoInfo &v) {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["vic"] = unsigned(v.vic);
    data["asf"] = unsigned(v.asf);
    data["fps"] = v.fps;
    data["fpsdiv"] = v.fpsdiv;
    data["width"] = v.width;
    data["height"] = v.height;
    data["hdcp_enabled"] = v.hdcp_enabled;
    data["interlaced"] = v.interlaced;
    data["channelnum"] = v.channelnum;
    data["samplerate"] = v.samplerate;
    if (!kSingleInputChip)
        data["hdmi_signal"] = v.hdmi_signal;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["group"] = "hdmi";
    body["opt"] = "set_source_videoinfo";
    body["skip_check_mpp"] = 1;
    body["data"] = data;
    return body.dump();
}

void report_source_videoinfo(const HdmiVideoInfo &info) {
    const std::string body = report_body(info);
    http_post_to_vidcore("/video", "setinfo", body.c_str());
}

int http_post_to_vidcore(const char *path, const char *option, const char *body) {
    if (!path || !option || !body)
        return -1;
    char url[64];
    std::snprintf(url, sizeof url, "http://127.0.0.1:%d", g_opt.port);
    httplib::Client cli(url);
    // Every time-out at 10 s: a vidcore that does not answer holds the
    // loop that long and no longer.
    cli.set_connection_timeout(10, 0);
    cli.set_read_timeout(10, 0);
    cli.set_write_timeout(10, 0);
    const std::string target = std::string(path) + "?option=" + option + "&login_check_flag=1";
    auto res = cli.Post(target, body, "application/json");
    int result = -1;
    if (!res) {
        const auto err = res.error();
        std::printf("error code: %s (%d)\n", httplib::to_string(err).c_str(), int(err));
        std::fflush(stdout);
    } else {
        try {
            const auto reply = json_parse<nlohmann::json>(res->body);
            if (!reply.is_null() && !reply.empty())
                result = int(reply.dump().size());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    cli.stop();
    return result;
}

std::string hdcp_flag_path() { return fs_path(kFlagFile); }

void hdcp_flag_apply(bool on) {
    const std::string path = hdcp_flag_path();
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (on) {
        if (exists)
            return;
        // Never through a planted link, never blocking on a FIFO; the mode
        // stays 0666 before the umask.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
    } else if (exists && S_ISREG(st.st_mode)) {
        ::unlink(path.c_str());
    }
}

void bridge_set_options(const BridgeOptions &o) {
    g_opt = o;
    route_set_input_select(o.input);
    rx_set_hdcp_mode(o.hdcp_mode);
}

void bridge_setup() {
    DrvCallbacksClear();
    DrvCallbacksInit(BspRegRead, BspRegWrite, BspConsoleWrite, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    driver_reset();
    std::memset(g_ports, 0, sizeof g_ports);
    driver_set_hooks(no_hook, console_task, no_hook);
#ifndef HDMIBRIDGE_A
    ConsoleStateReset();
#endif
    device_init(&g_device, 1, 0, &g_base, g_ports, 0);
    for (size_t i = 0; i < kPortCount; ++i)
        port_add(&g_device, &g_ports[i], kPortList[i].index, kPortList[i].type);
    device_connect(&g_device);
    ports_set_default_states();
    AvPort *rx0 = bridge_port(0);
    port_connect(rx0, bridge_port(4), 2);
    port_connect(rx0, bridge_port(5), 2);
    port_connect(rx0, bridge_port(8), 1);
#ifdef HDMIBRIDGE_A
    gsv2k1_presets(bridge_port(28), bridge_port(8), g_opt.edid_mode);
#endif
}

AvPort *bridge_port(int index) {
    for (size_t i = 0; i < kPortCount; ++i)
        if (kPortList[i].index == index)
            return &g_ports[i];
    return nullptr;
}

AvPort *bridge_rx(int index) { return kSingleInputChip ? &g_ports[0] : &g_ports[index ? 1 : 0]; }

bool bridge_pass(BridgeLoop *loop) {
    driver_update();
    RouteUpdate(&g_device);
    SleepMs(20);
    loop->elapsed_ms += 20;
    AvPort *rx0 = bridge_rx(0);
    const uint8_t vic = rx0->video->vic;
    if (vic == loop->last_vic && loop->elapsed_ms < 2000)
        return false;
    HdmiVideoInfo info{};
    if (vic != 0) {
        uint8_t code = 255;
        int channels = 0;
        if ((rx0->audio->codingType & 0xFF) == 1) {
            code = uint8_t(rx0->audio->rateIndex);
            channels = rx0->audio->channels;
        }
        vic_to_video_info(vic, code, channels, &info);
        pixel_clock_check(rx0, &info);
        info.hdcp_enabled = rx0->rxHdcp->running22;
    } else {
        info.asf = 255;
    }
    if (!kSingleInputChip)
        info.hdmi_signal = bridge_rx(g_opt.input == 1 ? 1 : 0)->rxLink->locked == 1 ? 1 : 0;
    hdcp_flag_apply(info.hdcp_enabled == 1);
    if (g_opt.port > 0)
        report_source_videoinfo(info);
    loop->last_vic = vic;
    loop->elapsed_ms = 0;
    loop->last = info;
    ++loop->reports;
    return true;
}

void on_sigterm(int) {
    // The single-input daemon runs until it is killed.
    if (kSingleInputChip)
        return;
    g_bridge_run = 0;
    static const char line[] = "SIGTERM received, gsv2002 exit!!!\n";
    ssize_t r = ::write(STDOUT_FILENO, line, sizeof line - 1);
    (void)r;
}

int bridge_main_loop() {
    bridge_setup();
    struct sigaction sa {};
    sa.sa_handler = on_sigterm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    BridgeLoop loop;
    while (g_bridge_run)
        bridge_pass(&loop);
    return 0;
}

int i2c_bus_open() {
#ifdef HDMIBRIDGE_A
    EdidSetVendorLetters(g_opt.name.substr(0, 3).c_str());
    EdidSetMonitorName(g_opt.name.substr(0, 11).c_str());
#endif
    char dev[32];
    std::snprintf(dev, sizeof dev, "/dev/i2c-%d", g_opt.bus);
    const std::string path = fs_path(dev);
    const int r = BspInit(path.c_str());
    if (r != 0) {
        BspExit();
        return r;
    }
    bridge_main_loop();
    BspExit();
    return 0;
}
