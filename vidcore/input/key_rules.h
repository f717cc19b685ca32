// The key readers' side of the input subsystem: the two key queues, the
// reader families, and the rules that turn one family's input events into
// queue entries (press, release, auto-repeat and hold told apart by the
// events' own times, so a late reader keeps the hold times).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// A first-in first-out queue whose lock is held for one append or take.
template <typename T> class KeyFifo {
  public:
    void push(T v) {
        std::lock_guard<std::mutex> lk(mu_);
        q_.push_back(std::move(v));
    }
    bool take(T *out) {
        std::lock_guard<std::mutex> lk(mu_);
        if (q_.empty())
            return false;
        *out = std::move(q_.front());
        q_.pop_front();
        return true;
    }
    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        q_.clear();
    }

  private:
    std::mutex mu_;
    std::deque<T> q_;
};

// Key codes for the panel key handler, and KeyEvent texts
// ({"key":N,"key_mode":M}) from the bluetooth and product-4 readers.
KeyFifo<int> &KeyQueue();
KeyFifo<std::string> &KeyEventQueue();
std::string key_event_text(int key, int key_mode);

enum class ReaderFamily { None, Panel, PanelPlus, Arrow, Box, Product4, Ptz2023, Node };

struct ReaderShape {
    ReaderFamily family = ReaderFamily::None;
    const char *main = nullptr; // main device, none when null
    bool main_required = false;
    int slots = 0;              // key-board / bluetooth slots
    int first_kdb = 0;          // N of /dev/kdbN for slot 0
    bool uses_bt_table = false; // slots follow bt_input_events
    int64_t wait_us = 0;        // the wait per turn
};
// The family of a product's input reader (None: no reader; product 5 has
// only the GPIO reader).
ReaderShape reader_shape(int product);
// Products with an input side at all.
bool has_input_side(int product);

// Where an event came from.
enum class KeyOrigin { Main, Node, Bluetooth };

// What the rules reach outside themselves; the defaults are the device's.
struct KeyRuleCalls {
    std::function<int()> osd_state;           // nonzero while the GUI shows its menu
    std::function<void(int)> set_key_source;  // Framework::key_source
    std::function<int()> get_panel_key_mode;  // GlobalParams member 40, word 0
    std::function<void(int)> set_panel_key_mode;
    std::function<void()> stop_ptz;           // the 20/23 family's opid 43 request
};

struct KeyRecord {
    int64_t t_us; // the event's own time
    int type;
    int code;
    int value; // 1 press, 0 release, 2 auto-repeat
};

// One reader's key states (they live as long as the reader).
class KeyRules {
  public:
    KeyRules(ReaderFamily family, KeyRuleCalls calls);
    // One record read from a device; `now_us` the turn clock (the 20/23
    // family's double-press window).
    void feed(KeyOrigin origin, const KeyRecord &r, int64_t now_us);

  private:
    void main_panel(const KeyRecord &r);
    void main_arrow(const KeyRecord &r);
    void bluetooth(const KeyRecord &r);
    void ptz2023(const KeyRecord &r, int64_t now_us);

    ReaderFamily family_;
    KeyRuleCalls calls_;
    int64_t hold_start_ = 0; // 0: none
    bool long_sent_ = false; // arrow family
    int bt_state_ = 0;       // 0 idle, 1 pressed, 2 held
    int last_mode_ = -1;
    struct Toggle {
        bool flag = false;
        int64_t time = 0;
    } toggle_[2]; // keys 34, 35
};

class Framework;
// The readers' and the panel key handler's start (once; a start while
// started starts nothing) and stop (-1 when not started), and whether they
// run. Without the handler the queues keep what the readers put in them.
int input_reader_start(Framework &fw, bool with_handler = true);
int input_reader_stop();
bool input_running();
// The input run flag, for sleeps a stop cuts short.
const std::atomic<bool> &input_run_flag();
