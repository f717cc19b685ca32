// The status LCD server: the one server object and its event queue, the
// notifiers, start and stop, and the display thread with its two loops.
#include "lcd_server.h"

#include "lcd_peers.h"
#include "panel.h"

#include "framework.h"
#include "global_params.h"
#include "json_parse.h"
#include "log.h"
#include "product_config.h"

#include "board_io.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <system_error>

namespace {

// Both stay null until their setters run, and the setters ignore null, so a pointer once set never
// goes back to null. init refuses to start the thread without them, which is why normal_loop uses
// g_fw untested.
ProductConfig *g_config = nullptr;
Framework *g_fw = nullptr;

// Drops the event while the server is not running, so the queue does not grow with no thread to
// read it. Volume 40 is queued as {"group":"notify","opt":"volume","data":{"volume":40}}.
void notify(const char *opt, const char *key, int value) {
    LcdServer &s = lcd_server();
    if (s.run.load() == 0)
        return;
    // Keys in the order "group", "opt", "data".
    nlohmann::ordered_json ev = nlohmann::ordered_json::object();
    ev["group"] = "notify";
    ev["opt"] = opt;
    // Indexing creates the member, so a null key leaves "data" out of the event altogether.
    if (key != nullptr)
        ev["data"][key] = value;
    s.push(ev.dump());
}

// Sleeps on the board clock; false when the run flag is clear afterwards.
bool nap(LcdServer &s, int ms) {
    // The flag is read after the sleep, so a stop is noticed at the end of the current nap, at
    // most 1000 ms in these loops.
    board_sleep_ms(ms);
    return s.run.load() != 0;
}

// How a page's wait ended: its time ran out, the loop must start over, or the thread must leave.
enum Wait { WAIT_DONE, WAIT_NEXT_PASS, WAIT_STOP };

// Each pass shows standby, or a queued event, or the rotation of work mode page, disk page and,
// for product 4, record page. A new event cuts a page's wait short and is drawn at the top of the
// next pass.
void normal_loop(LcdServer &s) {
    int mode_time = 5, disk_time = 3;
    while (s.run.load() != 0) {
        const GlobalParams gp = lcd_params();
        const bool weak = lcd_address_weak(gp.main_ip);
        const int run_state = gp.mpp_running;
        // True only when the pass began with a weak address and a usable one has since arrived, so
        // the page is redrawn with it at once. An address that turns weak does not end the wait.
        auto improved = [weak](const GlobalParams &now) { return weak && !lcd_address_weak(now.main_ip); };
        // A page's time, checked once a second.
        auto page_wait = [&](int seconds) {
            for (int i = 0; i < seconds; ++i) {
                const GlobalParams now = lcd_params();
                // Tested before each nap, so an event already waiting ends the page without a
                // sleep.
                if (improved(now) || now.mpp_running != 1 || !s.empty())
                    return WAIT_NEXT_PASS;
                if (!nap(s, 1000))
                    return WAIT_STOP;
            }
            return WAIT_DONE;
        };

        // An event queued at this point skips standby: it is drawn once, and the run state test in
        // its hold loop then ends the pass.
        if (s.empty() && run_state != 1) {
            lcd_standby_disp();
            for (int i = 0; i < 30; ++i) {
                const GlobalParams now = lcd_params();
                if (improved(now))
                    break;
                // Events that arrive during standby are discarded undrawn, one a second.
                if (!s.empty())
                    s.pop();
                if (now.mpp_running == 1)
                    break;
                if (!nap(s, 1000))
                    return;
            }
            continue;
        }
        if (!s.empty()) {
            std::string text;
            if (!s.take(&text))
                continue;
            Json ev = json_parse_or_discarded<Json>(text);
            // The event has already left the queue, so a malformed one is logged once and cannot
            // block those behind it.
            if (ev.is_discarded() || !lcd_notify_disp(ev)) {
                LOGW("LCD JSON ERROR!\n");
                continue;
            }
            bool next = false;
            // Holds the event's picture for up to 15 naps of 200 ms, 3 seconds, unless another
            // event arrives. If the time runs out the pass goes on to the normal pages.
            for (int i = 0; i < 15 && !next; ++i) {
                if (improved(lcd_params()) || run_state != 1) {
                    next = true;
                    break;
                }
                if (!nap(s, 200))
                    return;
                next = !s.empty();
            }
            if (next)
                continue;
        }

        const Json sys = g_fw->get_system_setup();
        if (gp.work_mode == 0)
            lcd_encoder_disp();
        else if (gp.work_mode == 1)
            lcd_decoder_disp();
        // A nonzero "lock_stat" keeps the work mode page up by skipping the pages after it. A
        // missing or non-integer value counts as 0, so the pages rotate.
        int lock = 0;
        if (sys.is_object() && sys.contains("lcd") && sys["lcd"].is_object()) {
            const Json &l = sys["lcd"];
            lock = l.contains("lock_stat") && l["lock_stat"].is_number_integer() ? l["lock_stat"].get<int>() : 0;
        }
        Wait w = page_wait(mode_time);
        if (w == WAIT_STOP)
            return;
        if (w == WAIT_NEXT_PASS || lock != 0)
            continue;
        lcd_disk_disp();
        w = page_wait(disk_time);
        if (w == WAIT_STOP)
            return;
        if (w == WAIT_NEXT_PASS)
            continue;

        if (gp.product_id == 4) {
            GlobalParams now = lcd_params();
            if (now.rec_any == 1) {
                // Redraws the record page once a second for up to 6 seconds and reads "rec_any"
                // again each time, so the page ends when recording does.
                for (int i = 0; i < 6; ++i) {
                    now = lcd_params();
                    if (now.rec_any != 1)
                        break;
                    lcd_medi_disp();
                    if (improved(now) || !s.empty())
                        break;
                    if (!nap(s, 1000))
                        return;
                }
                // Takes effect from the next pass: while recording, the two other pages get 2
                // seconds each instead of 5 and 3.
                mode_time = disk_time = 2;
            } else {
                mode_time = 5;
                disk_time = 3;
            }
        }
    }
}

// Looks at the queue every 200 ms but compares the recorder's state only on each fifth count. n
// counts ticks since the last draw, so it drives both that rhythm and the redraw timeout.
void record_loop(LcdServer &s) {
    constexpr long kTick = 200000;
    LcdStatusInfo last{};
    int status = 0;
    long n = 0;
    // In microseconds, like kTick, which equals the 200 ms nap. With no events a redraw comes once
    // n passes 25; with an event waiting the limit is 400000, two ticks.
    long timeout = 5000000;
    bool partial = false, force = false;
    int last_run = 1;
    do {
        const long elapsed = n * kTick;
        const long m = n % 5;
        bool check = false, draw = false;
        if (!s.empty()) {
            if (elapsed > timeout)
                partial = true;
            if (m != 0) {
                timeout = 400000;
                draw = true;
            } else {
                force = true;
                check = true;
            }
        } else if (elapsed > timeout) {
            partial = true;
            if (m != 0) {
                timeout = 5000000;
                draw = true;
            } else {
                force = true;
                check = true;
            }
        } else if (m != 0) {
            ++n;
        } else {
            force = false;
            check = true;
        }
        // Draws when the mode, run state or a watched field changed, which also clears partial, or
        // when force is set. Otherwise it only advances the count.
        if (check) {
            if (check_status_change(&status)) {
                force = true;
                partial = true;
            }
            LcdStatusInfo cmp{};
            lcd_compare_record(&cmp);
            const int run_state = lcd_params().mpp_running;
            draw = true;
            if (cmp.mode == last.mode && run_state == last_run) {
                if (lcd_record_differs(cmp, last)) {
                    partial = false;
                } else if (!force) {
                    last_run = run_state;
                    ++n;
                    draw = false;
                }
            } else {
                partial = false;
            }
            if (draw)
                timeout = s.empty() ? 5000000 : 400000;
        }
        if (draw) {
            const GlobalParams gp = lcd_params();
            const int now_run = gp.mpp_running;
            // Standby is drawn once, on the change to a stopped state. Later ticks take the next
            // branch, which only restarts the count.
            if (now_run != last_run && now_run != 1) {
                lcd_standby_disp();
                last_run = now_run;
                n = 1;
                partial = false;
            } else if (now_run == last_run && now_run != 1) {
                n = 1;
                partial = false;
            } else {
                if (now_run != last_run)
                    partial = false;
                // Read again here because a draw caused by an event or timeout between checks has
                // not refreshed the status.
                check_status_change(&status);
                if (gp.work_mode == 0)
                    lcd_recoder_disp(status, &last, partial ? 1 : 0);
                else
                    lcd_replay_disp(status, &last, partial ? 1 : 0);
                // Restarts at 1 rather than 0, so the nap that follows is already counted.
                n = 1;
                partial = false;
                last_run = 1;
            }
        }
    } while (nap(s, 200));
}

void lcd_disp_thr(LcdServer *s) {
    try {
        // Read once, so the choice of loop holds until the thread ends.
        const int product = lcd_params().product_id;
        if (product == 19 || product == 33 || product == 36)
            record_loop(*s);
        else
            normal_loop(*s);
    } catch (const std::exception &e) {
        // Nothing leaves the display thread: the LCD keeps its last picture.
        LOGE("status lcd: %s\n", e.what());
    }
    lcd_clear();
    LOGD("exit lcd_display_thr !!!\n");
}

} // namespace

LcdServer::LcdServer() = default;

LcdServer::~LcdServer() {
    // The flag must fall before the join, or the loop would not end. Destroying a std::thread that
    // is still joinable would terminate the process.
    run = 0;
    if (thread.joinable())
        thread.join();
}

int LcdServer::init() {
    if (g_config == nullptr || g_fw == nullptr)
        return -1;
    // Set before the thread exists, because normal_loop tests the flag first and would otherwise
    // leave at once. Call lcd_stop before starting again: assigning to a joinable std::thread
    // terminates the process.
    run = 1;
    try {
        thread = std::thread(lcd_disp_thr, this);
    } catch (const std::system_error &e) {
        LOGE("Do pthread_create fail! ret:%d\n", e.code().value());
        // Cleared again so the notifiers stop queuing events.
        run = 0;
        return -1;
    }
    return 0;
}

// Wakes nobody: the display loops find the event the next time they poll the queue.
void LcdServer::push(std::string event) {
    std::lock_guard<std::mutex> lk(mu_);
    queue_.push_back(std::move(event));
}

bool LcdServer::empty() {
    std::lock_guard<std::mutex> lk(mu_);
    return queue_.empty();
}

bool LcdServer::front(std::string *event) {
    std::lock_guard<std::mutex> lk(mu_);
    if (queue_.empty())
        return false;
    *event = queue_.front();
    return true;
}

void LcdServer::pop() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!queue_.empty())
        queue_.pop_front();
}

bool LcdServer::take(std::string *event) {
    std::lock_guard<std::mutex> lk(mu_);
    if (queue_.empty())
        return false;
    *event = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void LcdServer::clear() {
    std::lock_guard<std::mutex> lk(mu_);
    queue_.clear();
}

LcdServer &lcd_server() {
    static LcdServer server;
    return server;
}

void lcd_set_product_config(ProductConfig *config) {
    if (config != nullptr)
        g_config = config;
}

void lcd_set_framework(Framework *fw) {
    if (fw != nullptr)
        g_fw = fw;
}

Framework *lcd_framework() { return g_fw; }
ProductConfig *lcd_product_config() { return g_config; }

int lcd_start() {
    // Without its lines the LCD gets no picture and no thread: no write
    // goes to a descriptor that is not the line's.
    if (lcd_start_init() < 0)
        return -1;
    // Rack positions 1 to 3 pass 1 to the controller; other values, or no config, pass 0.
    const int rack = g_config != nullptr ? g_config->rack_position : 0;
    lcd_controller_init(rack >= 1 && rack <= 3 ? 1 : 0);
    lcd_clear();
    return lcd_server().init();
}

void lcd_stop() {
    LcdServer &s = lcd_server();
    // The exchange lets just the call that turned the flag off do the join; a second stop merely
    // clears the queue.
    if (s.run.exchange(0) != 0 && s.thread.joinable())
        s.thread.join();
    s.clear();
}

void lcd_notify_volume(int volume) { notify("volume", "volume", volume); }
void lcd_notify_mute(int unmute) { notify("mute", "mute", unmute); }
void lcd_notify_snapshot() { notify("snapshot", nullptr, 0); }
void lcd_notify_save_record() { notify("save_record", nullptr, 0); }

// An empty default address in the config is not compared, so it makes no address weak.
bool lcd_address_weak(const char *ip) {
    if (ip == nullptr || ip[0] == '\0' || std::strcmp(ip, kGpNoAddress) == 0)
        return true;
    return g_config != nullptr && !g_config->default_ip.empty() && g_config->default_ip == ip;
}

int lcd_monotonic_sec() { return board_clock_sec(); }
