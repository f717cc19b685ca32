// The bridge-chip manager: brings the model's bridge chips out of reset,
// opens their buses and runs one thread that polls the input chips, keeps
// the SDI transmitter configured for the output format and publishes the
// detected input into the Framework's panel block.
//
// The API threads (output mode, rate select, the media player's SDI request)
// share this module's state with the manager thread: every flag and cache
// is an atomic, and the line writes both sides make are taken under
// ltchips_line_mutex(). The chips' descriptors are opened before the thread
// starts and closed after it ended; in between only the thread uses them.
#define LOG_SOURCE_NAME "ltchips_manager"

#include "../board.h"

#include "board_access.h"
#include "framework.h"
#include "log.h"
#include "lt_bridge.h"
#include "product_config.h"
#include "sdi_chips.h"

#include <httplib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

constexpr const char *kLt8619cPath = "/dev/i2c-3";
constexpr int kLt8619cAddr = 0x32, kLt9211cAddr = 0x2D, kLt6911Addr = 0x2B, kLoopOutAddr = 0x4A, kAuxAddr = 0x58;
constexpr int kSdiTxCs = 267, kGv7601Cs = 260;
constexpr const char *kGsvPath = "/gsv2001?option=setinfo&login_check_flag=1";

enum class Group { none, camera, hdmi_box, sdi_box };

std::atomic<int> g_lt_product{-1}, g_lt_kx480{0}, g_aux_bus{-1}, g_lt_aux_present{0}, g_camera_board{0},
    g_rate_products{0};
std::atomic<int> g_rate_class_last{-1}, g_hdmi_signal_last{0}, g_line299_last{-1};
std::atomic<int> g_sdi_out_request{0}, g_lt_output_mode{0};
std::atomic<int> g_post_port{80}, g_post_edid{0}, g_api_port{80};
std::atomic<bool> g_running{false}, g_thread_live{false};

// Descriptors: written before the thread starts and after it was joined.
struct Handles {
    int lt6911 = -1, lt8619c = -1, lt9211c = -1, gv7601 = -1, sdi_tx = -1;
};
Handles g_h;
pthread_t g_thread;
// Set for the manager's life; the API threads' calls read it too.
std::atomic<Framework *> g_fw{nullptr};
// The signal last told to bridge_input_hooks (-1: none yet).
std::atomic<int> g_signal_told{-1};

Group group_of(int product) {
    switch (product) {
    case 0: case 1: case 3: case 6: case 12: case 16: case 17: case 18: case 20:
    case 21: case 22: case 27: case 28: case 29: case 32: case 35: case 41:
        return Group::camera;
    default:
        break;
    }
    if (is_hdmi_box_product(product))
        return Group::hdmi_box;
    if (is_sdi_box_product(product))
        return Group::sdi_box;
    return Group::none;
}

void line_write(int gpio, int value) {
    std::lock_guard<std::mutex> lk(ltchips_line_mutex());
    gpio_set_value(gpio, value);
}

int line_read(int gpio) {
    int v = -1;
    if (gpio_get_value(gpio, &v) != 0)
        return -1;
    return v;
}

void gpio_reset_pulse(int gpio) {
    gpio_request(gpio, "out");
    msleep(20);
    line_write(gpio, 0);
    msleep(100);
    line_write(gpio, 1);
    msleep(100);
}

// Line 296 again, already requested.
void lt9211c_reset_pulse() {
    line_write(296, 0);
    msleep(100);
    line_write(296, 1);
    msleep(100);
}

void aux_chip_probe(int bus) {
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", bus);
    const int fd = i2c_open_device(path, kAuxAddr);
    g_lt_aux_present = fd > 0 ? 1 : 0;
    if (fd > 0)
        i2c_close_device(fd);
}

int open_i2c(const char *path, int address) {
    const int fd = i2c_open_device(path, address);
    if (fd < 0)
        LOGE("i2c device open failed\n");
    return fd;
}

void loop_out_write(int value) {
    if (g_line299_last.exchange(value) != value)
        line_write(299, value);
}

void set_input_defaults(Framework &fw) {
    fw.update_panel_info([](PanelInfo &p) {
        BridgeInputFormat f{};
        f.width = 1920;
        f.height = 1080;
        f.fps = 60.0f;
        f.supported = 1;
        snprintf(f.format, sizeof f.format, "1080p60");
        p.input = f;
    });
}

void publish_input(const BridgeInputFormat &f) {
    g_fw.load()->update_panel_info([&](PanelInfo &p) { p.input = f; });
}

void clear_input_signal() {
    g_fw.load()->update_panel_info([](PanelInfo &p) { p.input.present = 0; });
}

// Takes the block's reconfigure request, clearing it in the same lock.
bool take_reconfigure() {
    bool raised = false;
    g_fw.load()->update_panel_info([&](PanelInfo &p) {
        raised = p.reconfigure != 0;
        p.reconfigure = 0;
    });
    return raised;
}

void publish_handles() {
    Framework *fw = g_fw.load();
    if (!fw)
        return;
    const Handles h = g_h;
    fw->update_panel_info([&](PanelInfo &p) {
        p.lt6911_fd = h.lt6911;
        p.lt8619c_fd = h.lt8619c;
        p.lt9211c_fd = h.lt9211c;
        p.gv7601_spi = h.gv7601;
        p.sdi_tx_spi = h.sdi_tx;
    });
}

// The block as the pass sees it, with the thread's own descriptors.
PanelInfo pass_view() {
    PanelInfo p;
    g_fw.load()->get_panel_info(&p);
    p.lt6911_fd = g_h.lt6911;
    p.lt8619c_fd = g_h.lt8619c;
    p.lt9211c_fd = g_h.lt9211c;
    p.gv7601_spi = g_h.gv7601;
    p.sdi_tx_spi = g_h.sdi_tx;
    return p;
}

void sdi_rate_gpio_set(int cls) {
    static const int kLines[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
    if (cls < 0 || cls > 5)
        return;
    std::lock_guard<std::mutex> lk(ltchips_line_mutex());
    if (g_rate_class_last.load() == cls)
        return;
    gpio_set_value(298, kLines[cls][0]);
    gpio_set_value(301, kLines[cls][1]);
    gpio_set_value(303, kLines[cls][2]);
    g_rate_class_last = cls;
}

std::string post_body_state(int start, int edid_mode, int input_source) {
    if (!start)
        return "{\"group\":\"gsv2001\",\"opt\":\"stop_gsv2001\"}";
    return "{\"group\":\"gsv2001\",\"opt\":\"start_gsv2001\",\"data\":{\"edid_mode\":" + std::to_string(edid_mode) +
           ",\"input_source\":" + std::to_string(input_source) + "}}";
}

// A post whose answer nobody reads; a service that is not there costs at
// most the time-out, the connection's included.
int post_quiet(int port, const char *path, const std::string &body, int timeout_s) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(timeout_s, 0);
    cli.set_read_timeout(timeout_s, 0);
    cli.set_write_timeout(timeout_s, 0);
    auto res = cli.Post(path, body, "application/json");
    return res ? 0 : -1;
}

void sdi_configure(const PanelInfo &p) { sdi_tx_configure(p.sdi_tx_spi, kSdiTxCs, p); }

// ---- the passes --------------------------------------------------------------

void camera_pass() {
    PanelInfo p = pass_view();
    if (g_lt_kx480) {
        p.reconfigure = take_reconfigure() ? 1 : 0;
        Run_KX480_Camera_Loop(&p);
        // A pass that did not get to it leaves the request for a later one.
        if (p.reconfigure)
            g_fw.load()->update_panel_info([](PanelInfo &b) { b.reconfigure = 1; });
        // Without sdi_direct the loop has no wait of its own (but for the
        // held-off transmitter of a 3840-wide output).
        if (p.sdi_direct != 1 && !(g_lt_aux_present == 0 && p.width == 3840))
            msleep(100);
        return;
    }
    if (g_lt_aux_present == 0 && p.width == 3840) {
        GV7700_ONOFF(0);
        return;
    }
    if (p.sdi_direct) {
        if (take_reconfigure())
            GV7700_Reset();
        msleep(1000);
        sdi_tx_set_level(p.sdi_tx_spi, kSdiTxCs, p.fps, sdi_output_level(p));
        return;
    }
    const int r = lt8619c_poll(2000);
    if (r == 1) {
        if (g_lt_aux_present)
            GV7700_Reset();
        else
            LT86102UXE_Reset();
    } else if (r == 2) {
        GV7700_Reset();
        sdi_configure(pass_view());
    }
}

void hdmi_box_pass() {
    if (line_read(270) == 0) {
        BridgeInputFormat f{};
        LT6911UXC_Run(g_h.lt6911, &f);
        publish_input(f);
        // Without the HDMI chip service (which reports the signal itself)
        // this poll is the only one that sees the input.
        const int signal = f.present == 1 ? 1 : 0;
        if (!g_lt_aux_present && g_signal_told.exchange(signal) != signal)
            if (auto *told = bridge_input_hooks().input_signal)
                told(*g_fw.load(), signal);
    }
    if (g_rate_products) {
        const int present = pass_view().input.present;
        g_hdmi_signal_last = present;
        if (present != 1)
            sdi_rate_gpio_set(0);
    }
    msleep(100);
}

void sdi_decoder_pass() {
    if (line_read(303) == 1) {
        BridgeInputFormat f{};
        GV7601_Run(g_h.gv7601, &f);
        publish_input(f);
    }
    if (g_sdi_out_request == 1) {
        PanelInfo p = pass_view();
        sdi_3g_gpio_set(sdi_output_is_3g(p));
        int r = 0;
        // A close does not wait for the rest of the five seconds.
        for (int i = 0; i < 5 && g_running; ++i)
            r = lt8619c_poll(1000);
        if (r == 3) {
            SDIREC_GV7700_RST_High();
            g_sdi_out_request = 0;
            sdi_configure(pass_view());
        }
    } else {
        msleep(100);
    }
    loop_out_write(pass_view().loop_out_switch);
}

struct EncoderState {
    int counter = 0;
    bool unlocked_before = true;
};

void sdi_encoder_pass(EncoderState &st) {
    if (line_read(303) == 1) {
        BridgeInputFormat f{};
        GV7601_Run(g_h.gv7601, &f);
        const int rate = int(std::ceil(f.fps));
        bool rebuild = st.unlocked_before;
        if (take_reconfigure()) {
            f.present = 0;
            rebuild = true;
        }
        if (lt9211c_format_changed(f.width, f.height, rate) == 1) {
            f.present = 0;
            rebuild = true;
        }
        publish_input(f);
        if (rebuild) {
            st.counter = 0;
            lt9211c_reset_pulse();
            msleep(100);
            GV7601_Reset();
            lt9211c_attach(g_h.lt9211c);
        }
        st.unlocked_before = false;
        lt9211c_set_format(g_h.lt9211c, f.width, f.height, rate);
        const PanelInfo p = pass_view();
        sdi_3g_gpio_set(sdi_output_is_3g(p));
        const int r = lt8619c_poll(2000);
        if (r == 3 && st.counter != 9999) {
            if (st.counter < 5) {
                ++st.counter;
            } else {
                SDIREC_GV7700_RST_High();
                sdi_configure(pass_view());
                st.counter = 9999;
            }
        }
    } else {
        clear_input_signal();
        msleep(100);
        st.unlocked_before = true;
    }
    loop_out_write(pass_view().loop_out_switch);
}

void *ltchips_manager_thr(void *) {
    PanelInfo p;
    g_fw.load()->get_panel_info(&p);
    if (g_lt_aux_present == 1) {
        g_post_edid = p.edid_mode;
        g_post_port = p.api_port;
        gsv2001_set_state(g_post_port, 1, g_post_edid, 0);
        msleep(200);
    }
    const Group group = group_of(g_lt_product);
    EncoderState enc;
    while (g_running) {
        switch (group) {
        case Group::camera:
            camera_pass();
            break;
        case Group::hdmi_box:
            hdmi_box_pass();
            break;
        case Group::sdi_box:
            if (pass_view().work_mode == 1)
                sdi_decoder_pass();
            else
                sdi_encoder_pass(enc);
            break;
        case Group::none:
            msleep(100);
            break;
        }
    }
    return nullptr;
}

// ---- start per group -------------------------------------------------------------

int Init_KX480_Camera_chips(const PanelInfo &p) {
    gpio_request(103, "out");
    gpio_request(97, "out");
    if (p.single_clock_select) {
        gpio_request(104, "out");
        gpio_request(97, "out");
    }
    g_h.lt8619c = -1;
    line_write(103, 1);
    line_write(97, 0);
    msleep(200);
    g_camera_board = 1;
    aux_chip_probe(p.aux_i2c_bus);
    sdi_chips_set_board(p.product_id, 1, g_lt_aux_present);
    g_h.sdi_tx = gspi_open("gs2972-gpio", kGspiBitBangCs);
    if (g_h.sdi_tx < 0)
        LOGE("[%s] device open failed\n", "gs2972-gpio");
    else
        LOGD("[%s] device open success\n", "gs2972-gpio");
    ltchips_set_output_mode(p.output_mode);
    return 0;
}

int camera_start(const PanelInfo &p) {
    const int id = p.product_id;
    gpio_request(105, "out");
    gpio_request(104, "out");
    const bool single = p.single_clock_select &&
                        (id == 3 || id == 6 || id == 1 || id == 12 || id == 17 || id == 18 || id == 27 || id == 28 ||
                         id == 29 || id == 32);
    if (single) {
        gpio_request(103, "out");
        gpio_request(98, "out");
    } else {
        gpio_request(102, "out");
        gpio_request(98, "out");
        gpio_request(103, "out");
    }
    gpio_reset_pulse(104);
    g_h.lt8619c = open_i2c(kLt8619cPath, kLt8619cAddr);
    if (g_h.lt8619c < 0)
        return -1;
    lt8619c_attach(g_h.lt8619c);
    line_write(105, 1);
    line_write(98, 0);
    msleep(200);
    g_camera_board = 1;
    aux_chip_probe(p.aux_i2c_bus);
    sdi_chips_set_board(id, 0, g_lt_aux_present);
    g_h.sdi_tx = gspi_open("/dev/spidev3.0", kSdiTxCs);
    if (g_h.sdi_tx < 0)
        LOGE("[%s] device open failed\n", "/dev/spidev3.0");
    return 0;
}

int hdmi_box_start(Framework &fw, const PanelInfo &p) {
    const int reset_a = p.kx480_board ? 272 : 292;
    gpio_request(270, "in");
    gpio_request(reset_a, "out");
    gpio_request(268, "out");
    gpio_reset_pulse(reset_a);
    gpio_reset_pulse(268);
    msleep(200);
    if (g_rate_products) {
        for (int l : {298, 301, 303}) {
            gpio_request(l, "out");
            line_write(l, 0);
        }
        g_rate_class_last = 0;
    }
    g_camera_board = 0;
    aux_chip_probe(p.aux_i2c_bus);
    sdi_chips_set_board(p.product_id, p.kx480_board, g_lt_aux_present);
    char path[32];
    snprintf(path, sizeof path, "/dev/i2c-%d", p.lt6911_i2c_bus);
    LOGD("open i2c devices [lt8631:%s-0x%02x], [lt6911:%s-0x%02x]\n", "/dev/i2c-3", kLoopOutAddr, path, kLt6911Addr);
    g_h.lt6911 = open_i2c(path, kLt6911Addr);
    if (g_h.lt6911 < 0)
        return -1;
    set_input_defaults(fw);
    return 0;
}

int sdi_box_start(Framework &fw, const PanelInfo &p) {
    for (int l : {302, 300, 290, 296, 299, 272})
        gpio_request(l, "out");
    gpio_request(303, "in");
    GV7601_Reset();
    g_h.gv7601 = gspi_open("/dev/spidev2.0", kGv7601Cs);
    if (g_h.gv7601 < 0) {
        LOGE("[%s] device open failed\n", "/dev/spidev2.0");
        return -1;
    }
    gpio_reset_pulse(296);
    g_h.lt9211c = open_i2c(kLt8619cPath, kLt9211cAddr);
    if (g_h.lt9211c < 0)
        return -1;
    lt9211c_attach(g_h.lt9211c);
    set_input_defaults(fw);
    gpio_reset_pulse(272);
    g_h.lt8619c = open_i2c(kLt8619cPath, kLt8619cAddr);
    if (g_h.lt8619c < 0)
        return -1;
    lt8619c_attach(g_h.lt8619c);
    sdi_3g_gpio_set(1);
    SDIREC_GV7700_Reset();
    g_h.sdi_tx = gspi_open("/dev/spidev3.0", kSdiTxCs);
    if (g_h.sdi_tx < 0)
        LOGE("[%s] device open failed\n", "/dev/spidev3.0");
    loop_out_write(p.loop_out_switch);
    return 0;
}

void reset_module_state() {
    g_lt_kx480 = 0;
    g_lt_aux_present = 0;
    g_camera_board = 0;
    g_rate_class_last = -1;
    g_hdmi_signal_last = 0;
    g_signal_told = -1;
    g_line299_last = -1;
    g_sdi_out_request = 0;
    g_post_port = 80;
    g_post_edid = 0;
    g_h = Handles{};
}

} // namespace

// ---- the operations ---------------------------------------------------------------

BridgeInputHooks &bridge_input_hooks() {
    static BridgeInputHooks peers;
    return peers;
}

int Start_LTCHIPS_MANAGER(Framework &fw) {
    PanelInfo p;
    fw.get_panel_info(&p);
    reset_module_state();
    g_fw = &fw;
    g_lt_product = p.product_id;
    g_aux_bus = p.aux_i2c_bus;
    g_lt_kx480 = p.kx480_board;
    g_lt_output_mode = p.output_mode;
    g_api_port = p.api_port;
    g_rate_products = p.product_id == 24 || p.product_id == 25;
    sdi_chips_set_board(p.product_id, p.kx480_board, 0);
    LOGD("LT and GV chips reset\n");

    int r = -1;
    switch (group_of(p.product_id)) {
    case Group::camera:
        r = p.kx480_board ? Init_KX480_Camera_chips(p) : camera_start(p);
        break;
    case Group::hdmi_box:
        r = hdmi_box_start(fw, p);
        break;
    case Group::sdi_box:
        r = sdi_box_start(fw, p);
        break;
    case Group::none:
        break;
    }
    publish_handles();
    if (r != 0)
        return -1;

    g_running = true;
    fw.update_panel_info([](PanelInfo &b) { b.running = 1; });
    if (pthread_create(&g_thread, nullptr, ltchips_manager_thr, nullptr) != 0) {
        LOGE("pthread_create():ltchips_manager_thr failed\n");
        g_running = false;
        fw.update_panel_info([](PanelInfo &b) { b.running = 0; });
        return -1;
    }
    g_thread_live = true;
    fw.update_panel_info([](PanelInfo &b) { b.thread = g_thread; });
    return 0;
}

int ltchips_close() {
    g_running = false;
    if (g_thread_live.exchange(false))
        pthread_join(g_thread, nullptr);
    if (Framework *fw = g_fw.load())
        fw->update_panel_info([](PanelInfo &b) { b.running = 0; });
    const int id = g_lt_product;
    const auto closed_i2c = [](int &fd) {
        if (fd >= 0)
            i2c_close_device(fd);
        fd = -1;
    };
    const auto closed_spi = [](int &h, int cs) {
        if (h >= 0)
            gspi_close(h, cs);
        h = -1;
    };
    int r = 0;
    if (id == 21 || id == 35 || id == 41) {
        r = 0;
    } else if (group_of(id) == Group::camera) {
        if (g_lt_kx480) {
            g_h.lt8619c = -1;
            closed_spi(g_h.sdi_tx, kGspiBitBangCs);
        } else {
            closed_i2c(g_h.lt8619c);
            closed_spi(g_h.sdi_tx, kSdiTxCs);
        }
    } else if (group_of(id) == Group::hdmi_box) {
        closed_i2c(g_h.lt6911);
    } else if (group_of(id) == Group::sdi_box) {
        closed_i2c(g_h.lt9211c);
        closed_i2c(g_h.lt8619c);
        closed_spi(g_h.gv7601, kGv7601Cs);
        closed_spi(g_h.sdi_tx, kSdiTxCs);
    } else {
        r = -1;
    }
    publish_handles();
    g_fw = nullptr;
    return r;
}

int ltchips_set_output_mode(int mode) {
    g_lt_output_mode = mode;
    // The KX480 passes take the mode from the block.
    if (Framework *fw = g_fw.load())
        fw->update_panel_info([mode](PanelInfo &b) { b.output_mode = mode; });
    sdi_chips_set_output_mode(mode);
    switch (mode) {
    case 0:
        line_write(103, 1);
        line_write(97, 0);
        gsv2001_set_state(g_post_port, 1, g_post_edid, 0);
        break;
    case 1:
        line_write(103, 1);
        line_write(97, 1);
        sdi_chips_mark_reset_pending();
        if (g_lt_aux_present) {
            gsv2001_set_state(g_post_port, 1, g_post_edid, 0);
            msleep(200);
        }
        break;
    case 2:
        gsv2001_set_state(g_post_port, 0, g_post_edid, 0);
        line_write(103, 0);
        line_write(97, 0);
        break;
    default:
        break;
    }
    return 0;
}

int ltchips_sdi_out_request(int on) {
    g_sdi_out_request = on;
    return 0;
}

int ltchips_input_exist() { return g_camera_board ? 0 : g_lt_aux_present.load(); }

void sdi_clock_gpio_set(int three_g, int div1001) {
    line_write(102, three_g);
    line_write(103, div1001);
    msleep(100);
}

void sdi_clock_gpio_select(int three_g) {
    line_write(g_lt_kx480 ? 104 : 103, three_g);
    msleep(100);
}

void video_out_chip_reset() {
    if (g_lt_aux_present)
        GV7700_Reset();
    else
        LT86102UXE_Reset();
}

int sdi_rate_class(int width, int height, double rate, int interlaced) {
    const long long area = (long long)width * height;
    if ((width == 3840 || width == 4096) && height == 2160 && !interlaced)
        return rate > 30 ? 5 : 4;
    if (width == 1920 && height == 1080 && !interlaced)
        return rate > 30 ? 3 : 2;
    if (width == 1920 && height == 540 && interlaced)
        return 2;
    if (width == 1280 && height == 720 && !interlaced)
        return 2;
    if ((width == 720 || width == 1440 || width == 2880) && (height == 480 || height == 576))
        return 1;
    if (!interlaced && area >= 8294400)
        return rate > 30 ? 5 : 4;
    if (width > 0 && height > 0)
        return 1;
    return 0;
}

int sdi_rate_class_of_input(const BridgeInputFormat &f) {
    return f.present == 1 ? sdi_rate_class(f.width, f.height, f.fps, f.interlaced) : 0;
}

int sdi_rate_select_from_vic(int vic, int width, int height, int fps) {
    if (!g_rate_products || g_hdmi_signal_last != 1)
        return 0;
    int w = width, h = height, rate = fps, il = height == 540;
    switch (vic) {
    case 40: w = 1920, h = 540, rate = 100, il = 1; break;
    case 46: w = 1920, h = 540, rate = 120, il = 1; break;
    case 98: w = 4096, h = 2160, rate = 24, il = 0; break;
    case 99: w = 4096, h = 2160, rate = 25, il = 0; break;
    case 100: w = 4096, h = 2160, rate = 30, il = 0; break;
    case 101: w = 4096, h = 2160, rate = 50, il = 0; break;
    case 102: w = 4096, h = 2160, rate = 60, il = 0; break;
    default: break;
    }
    const int cls = vic <= 0 || w <= 0 || h <= 0 || rate <= 0 ? 0 : sdi_rate_class(w, h, rate, il);
    sdi_rate_gpio_set(cls);
    return 0;
}

int gsv2001_set_state(int port, int start, int edid_mode, int input_source) {
    return post_quiet(port, kGsvPath, post_body_state(start, edid_mode, input_source), 5);
}

int gsv2001_out_control(int port, int command) {
    static const char *kWords[3] = {"stop_gsv2001_output", "start_gsv2001_output", "restart_gsv2001_output"};
    std::string body = "{\"group\":\"gsv2001\"";
    if (command >= 0 && command <= 2)
        body += std::string(",\"opt\":\"") + kWords[command] + "\"";
    body += "}";
    return post_quiet(port, kGsvPath, body, 5);
}

int lt8631ux_http_set(int product_id, int loop_out_switch) {
    post_quiet(8631, loop_out_switch ? "/lt8631ux_loopout" : "/lt8631ux_output", "", 10);
    if (!loop_out_switch && product_id == 10)
        gsv2001_out_control(g_api_port, 2);
    return 0;
}
