// The input side's start and stop and its two reader threads: the input
// device reader (main device and up to 16 key-board or bluetooth slots,
// waited on with poll, which has no descriptor limit) and the GPIO reader
// (buttons and switches every 20 ms of board time).
#include "input.h"
#include "key_rules.h"
#include "panel_keys.h"

#include "board.h"
#include "board_io.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "message_hook.h"
#include "panel.h"
#include "product_config.h"
#include "system.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A node whose writer went away is tried again after this long, so an end
// of file never makes the reader spin.
constexpr int64_t kReopenAfterUs = 500000;

// The atomic run flag is what the threads poll. The plain fields started and product are touched
// only by start and stop. The two flags can differ: the device reader may clear run by itself
// while started stays true, so stop still finds threads to join.
struct InputSide {
    std::atomic<bool> run{false};
    bool started = false;
    std::thread reader, gpio, handler;
    int product = 0;
};
InputSide &S() {
    static InputSide s;
    return s;
}

// The callbacks keep a reference to fw, so it has to outlive the reader thread that owns the
// rules.
KeyRuleCalls key_device_calls(Framework &fw) {
    KeyRuleCalls c;
    c.osd_state = [] { return ui_get_osd_state(); };
    c.set_key_source = [&fw](int v) { fw.key_source = v; };
    c.get_panel_key_mode = [] {
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_get(&gp);
        return int(gp.panel_key_mode);
    };
    // The full parameter set is read before one field changes, so the other fields handed back to
    // global_params_set hold current values.
    c.set_panel_key_mode = [](int m) {
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_get(&gp);
        gp.panel_key_mode = m;
        global_params_set(&gp, GP_PANEL_REMOTE);
    };
    c.stop_ptz = [&fw] {
        Json reply = Json::object();
        message_dispatch(fw,
                         "{\"execute\":1,\"target\":{\"path\":\"ptz\",\"group\":\"control\"},\"group\":\"ptz\","
                         "\"opt\":\"control\",\"opid\":43}",
                         reply);
    };
    return c;
}

struct Device {
    int fd = -1;
    int event_no = -1;       // the bt_input_events entry it was opened for
    // The negative start value lets a first open pass even at board time 0: 0 - (-500000) is
    // 500000, which is not below kReopenAfterUs.
    int64_t closed_at = -kReopenAfterUs; // board time of an end of file
    bool bluetooth = false;
};

void close_dev(Device &d) {
    if (d.fd >= 0)
        bio_close(d.fd);
    d.fd = -1;
}

// Opens a path that exists; false when it does not exist or cannot be opened.
bool open_dev(Device &d, const std::string &path) {
    if (bio_access(path.c_str(), F_OK) != 0)
        return false;
    // After an end of file at 2000000 us, opens are refused until 2500000 us, even though the node
    // exists.
    if (board_clock_us() - d.closed_at < kReopenAfterUs)
        return false;
    int fd = bio_open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // Descriptor 0 counts as a failure too, but it is a real descriptor and has to be closed
    // first.
    if (fd < 1) {
        if (fd >= 0)
            bio_close(fd);
        LOGE("open %s failed\n", path.c_str());
        return false;
    }
    d.fd = fd;
    return true;
}

// Reads one record; false when the device is to be closed (end of file).
bool read_one(Device &d, KeyRecord *r, bool *got) {
    input_event e{};
    *got = false;
    ssize_t n = bio_read(d.fd, &e, sizeof e);
    if (n == 0) {
        d.closed_at = board_clock_us();
        return false;
    }
    // A non-blocking read with nothing waiting returns -1, so this case keeps the device open and
    // only leaves *got false.
    if (n != ssize_t(sizeof e))
        return true; // short or failed reads are skipped
    *r = KeyRecord{int64_t(e.time.tv_sec) * 1000000 + e.time.tv_usec, e.type, e.code, e.value};
    *got = true;
    return true;
}

void input_server_thr(Framework &fw) {
    const ReaderShape shape = reader_shape(fw.get_product_id());
    KeyRules rules(shape.family, key_device_calls(fw));
    const std::string main_path = shape.main ? fs_path(shape.main) : "";
    Device main_dev;
    std::vector<Device> slots(size_t(shape.slots));
    // Clearing the table makes each slot start on its /dev/kdb node until an event number is
    // entered for it.
    for (auto &b : bt_input_events)
        b = -1;
    int64_t led_at = 0;
    bool led_on = false;
    // Both switching on and switching off stamp led_at. A blink is therefore lit for over 150 ms,
    // and the next one waits over 150 ms of darkness, however fast keys arrive.
    auto led = [&](int on) {
        if (shape.family == ReaderFamily::PanelPlus)
            PanelLED_update_from_status(on);
        else
            PanelLED_signal_second(on);
        led_on = on != 0;
        led_at = board_clock_us();
    };
    const bool has_led = shape.family == ReaderFamily::Panel || shape.family == ReaderFamily::PanelPlus ||
                         shape.family == ReaderFamily::Ptz2023;
    // The run flag is shared, so losing a required main device also ends the GPIO loop and
    // whatever else watches the flag. Joining is still left to input_reader_stop.
    auto lose_main = [&] {
        S().run = false;
        close_dev(main_dev);
    };
    while (S().run) {
        if (has_led && led_on && board_clock_us() - led_at > 150000)
            led(0);
        if (!main_path.empty() && main_dev.fd < 0) {
            // A required device ends the reader at once if its node is gone. If the node exists, a
            // refusal within 500 ms of an end of file is only the reopen delay and is tolerated; a
            // failure after that delay ends the reader. An optional main device is simply tried
            // again on the next pass.
            const bool exists = bio_access(main_path.c_str(), F_OK) == 0;
            if (!open_dev(main_dev, main_path) && shape.main_required &&
                (!exists || board_clock_us() - main_dev.closed_at >= kReopenAfterUs)) {
                LOGE("input: the main key device %s is missing; its reader ends\n", main_path.c_str());
                lose_main();
                break;
            }
        }
        // The poll list is rebuilt on each pass because slots come and go. devs runs parallel to
        // fds, so index i names the same device in both.
        std::vector<pollfd> fds;
        std::vector<Device *> devs;
        if (main_dev.fd >= 0) {
            fds.push_back({main_dev.fd, POLLIN, 0});
            devs.push_back(&main_dev);
        }
        for (int k = 0; k < shape.slots; ++k) {
            Device &d = slots[size_t(k)];
            // The entry is loaded once per pass, so the path, the reopen decision and the
            // bluetooth mark below agree even if another thread changes the table meanwhile.
            const int entry = shape.uses_bt_table ? bt_input_events[k].load() : -1;
            std::string path;
            if (entry < 0) {
                if (d.event_no >= 0) {
                    close_dev(d);
                    d.event_no = -1;
                }
                path = fs_path("/dev/kdb" + std::to_string(k + shape.first_kdb));
            } else {
                // If an entry changes from 3 to 5, the descriptor of event3 is closed here and
                // event5 is opened below. A failed open keeps event_no at 5 and is retried on the
                // next pass.
                if (entry != d.event_no) {
                    close_dev(d);
                    d.event_no = entry;
                }
                path = fs_path("/dev/input/event" + std::to_string(entry));
            }
            d.bluetooth = entry >= 0 || (shape.family == ReaderFamily::Product4 && k == 0);
            // A slot whose node has vanished is closed here, since a failed read alone does not
            // close it.
            if (d.fd >= 0 && bio_access(path.c_str(), F_OK) != 0)
                close_dev(d);
            if (d.fd < 0)
                open_dev(d, path);
            if (d.fd >= 0) {
                fds.push_back({d.fd, POLLIN, 0});
                devs.push_back(&d);
            }
        }
        if (fds.empty()) {
            board_sleep_us_while(500000, S().run);
            continue;
        }
        // poll takes milliseconds, so 150000 becomes 150. A stop request does not interrupt this
        // wait: with the 2000000 us families the join in input_reader_stop can take about two
        // seconds.
        const int r = poll(fds.data(), fds.size(), int(shape.wait_us / 1000));
        if (r < 0) {
            if (errno != EINTR)
                LOGE("select error! can not read input device!\n");
            continue;
        }
        for (size_t i = 0; i < fds.size() && S().run; ++i) {
            // Hang-up and error are let through to the read, so that an end of file is seen and
            // the device closed. One record is taken per ready device; further ones make the next
            // poll return at once.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Device &d = *devs[i];
            KeyRecord rec{};
            bool got = false;
            if (!read_one(d, &rec, &got)) {
                close_dev(d);
                continue;
            }
            if (!got)
                continue;
            const bool is_main = &d == &main_dev;
            // The is_main test comes first because slots is empty for families without slots, and
            // slots[0] must not be touched then.
            const bool slot0 = !is_main && &d == &slots[0];
            if (shape.family == ReaderFamily::Ptz2023) {
                if (!slot0)
                    continue; // slots 1..15 are drained, their events dropped
                if (!led_on && board_clock_us() - led_at > 150000)
                    led(1);
                rules.feed(KeyOrigin::Bluetooth, rec, board_clock_us());
                continue;
            }
            // Only a Main record lights the LED in the Panel family; PanelPlus also blinks for
            // bluetooth, but not for plain nodes.
            const KeyOrigin origin = is_main ? KeyOrigin::Main : d.bluetooth ? KeyOrigin::Bluetooth : KeyOrigin::Node;
            if (has_led && !led_on && board_clock_us() - led_at > 150000 &&
                (is_main || (shape.family == ReaderFamily::PanelPlus && origin == KeyOrigin::Bluetooth)))
                led(1);
            rules.feed(origin, rec, board_clock_us());
        }
    }
    close_dev(main_dev);
    for (auto &d : slots)
        close_dev(d);
    LOGD("exit input_server_thr !!!\n");
}

void input_gpio_server_thr(Framework &fw) {
    const int product = fw.get_product_id();
    auto read = [](int line, int *v) { return gpio_get_value(line, v) == 0; };
    if (product == 5) {
        int table[7] = {};
        input_gpio_table_init(table);
        const int rec = table[2], mute = table[3], oil = table[4], button = table[5];
        ProductConfig &cfg = product_config();
        int v = 0;
        // The starting positions are read before the loop, so a switch already set at start
        // updates the stored state without queueing a code. Level 0 means recording on, which is
        // also assumed when the line cannot be read.
        int rec_pos = read(rec, &v) ? v : 0;
        cfg.record_switch_state = rec_pos == 0 ? 1 : 0;
        int oil_pos = read(oil, &v) ? v : 0;
        cfg.oil_pressure_state = oil_pos;
        cfg.oil_pressure_companion = 0;
        {
            GlobalParams gp;
            global_params_image_init(&gp);
            global_params_get(&gp);
            gp.oil_pressure = oil_pos;
            global_params_set(&gp, GP_OIL_PRESSURE);
        }
        int mute_pos = read(mute, &v) ? v : 0;
        int button_pos = -1;
        bool button_armed = false; // the first 1 seen only arms the button
        while (S().run) {
            int last = -1;
            // Queues a code only when the level differs from the stored position. For the record
            // switch, a change from 1 to 0 queues 202 and a change from 0 to 1 queues 201.
            auto sw = [&](int line, int *pos, int at0, int at1, const char *t0, const char *t1) {
                int now = 0;
                if (!read(line, &now) || now == *pos)
                    return; // an unreadable line keeps its position
                *pos = now;
                last = now == 0 ? at0 : at1;
                LOGD("Input Press: %s\n", now == 0 ? t0 : t1);
                KeyQueue().push(last);
            };
            sw(rec, &rec_pos, 202, 201, "REC ON", "REC OFF");
            if (last == 202 || last == 201)
                cfg.record_switch_state = last == 202 ? 1 : 0;
            sw(mute, &mute_pos, 204, 203, "MUTE ON", "MUTE OFF");
            sw(oil, &oil_pos, 205, 206, "OILPS OFF", "OILPS ON");
            int b = 0;
            if (read(button, &b)) {
                // A press is a 0 to 1 change after arming. Levels 0, 1, 0, 1 queue 207 once, at
                // the second 1; a held 1 does not repeat because button_pos is then 1.
                if (b == 1 && !button_armed)
                    button_armed = true;
                else if (b == 1 && button_pos == 0)
                    KeyQueue().push(last = 207);
                button_pos = b;
            }
            if (last >= 0)
                LOGD("key_value: %d\n", last);
            board_sleep_us_while(20000, S().run);
        }
    } else {
        input_gpio_request();
        int numbers[2] = {};
        input_gpio_numbers(numbers);
        // These buttons are active at level 0. Each low period queues one code, and the line must
        // read 1 again before the next. Starting armed means a button already held at start is
        // reported on the first pass.
        bool armed[2] = {true, true};
        const int codes[2] = {88, 87};
        const char *texts[2] = {"gpio_photo ", "gpio_record!"};
        while (S().run) {
            int last = -1;
            for (int i = 0; i < 2; ++i) {
                int v = 0;
                if (!read(numbers[i], &v))
                    continue;
                if (v == 1) {
                    armed[i] = true;
                } else if (armed[i]) {
                    LOGD("%s\n", texts[i]);
                    fw.key_source = 1;
                    KeyQueue().push(last = codes[i]);
                    armed[i] = false;
                }
            }
            if (last >= 0)
                LOGD("key_value: %d\n", last);
            board_sleep_us_while(20000, S().run);
        }
    }
    LOGD("exit input_gpio_server_thr !!!\n");
}

} // namespace

// Returns 0 without doing anything when the product has no input side or the side is already
// started. Failures to create the reader, GPIO or handler thread give -3, -4 and -5.
int input_reader_start(Framework &fw, bool with_handler) {
    InputSide &s = S();
    const int product = fw.get_product_id();
    if (!has_input_side(product) || s.started)
        return 0;
    LOGD("wait control ...\n");
    s.product = product;
    // Both flags are set before any thread exists: the loops would end at once with run false, and
    // input_reader_stop, used for cleanup below, refuses to work with started false.
    s.started = true;
    s.run = true;
    try {
        if (product != 5)
            s.reader = std::thread(input_server_thr, std::ref(fw));
    } catch (const std::exception &) {
        // No thread exists yet, so resetting the flags is enough here. The later failures go
        // through input_reader_stop to join what was already created.
        LOGE("Do pthread_create fail! ret:%d\n", -1);
        s.started = false;
        s.run = false;
        return -3;
    }
    try {
        if (product_config().gpio_button)
            s.gpio = std::thread(input_gpio_server_thr, std::ref(fw));
    } catch (const std::exception &) {
        LOGE("Do pthread_create fail! ret:%d\n", -1);
        input_reader_stop();
        return -4;
    }
    try {
        if (with_handler)
            s.handler = std::thread(input_msg_handler_thr, std::ref(fw));
    } catch (const std::exception &) {
        LOGE("Do pthread_create fail! ret:%d\n", -1);
        input_reader_stop();
        return -5;
    }
    return 0;
}

// run is cleared before the sleepers are woken, so they see the stop. The joinable tests cover
// threads that were not created. It must not be called from one of these threads, which would then
// join itself.
int input_reader_stop() {
    InputSide &s = S();
    if (!s.started)
        return -1;
    s.run = false;
    board_sleep_wake_all();
    if (s.reader.joinable())
        s.reader.join();
    if (s.product == 5)
        axp233_close();
    if (s.gpio.joinable())
        s.gpio.join();
    if (s.handler.joinable())
        s.handler.join();
    s.started = false;
    return 0;
}

bool input_running() { return S().run.load(); }

// The flag lives in a function-local static, so the reference stays valid after a stop and across
// a restart.
const std::atomic<bool> &input_run_flag() { return S().run; }
