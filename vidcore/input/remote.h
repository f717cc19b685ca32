// The IR remote: the reader's groups and key table, the rules that turn the
// receiver's scan frames into queue texts (taps, holds and releases told
// apart by the frames' own times), the key translator of the products that
// queue whole messages, and the remote key queue.
#pragma once

#include "config_document.h"
#include "key_rules.h"
#include "peer_table.h"

#include <cstdint>
#include <functional>
#include <string>

// Texts from the reader to the remote key handler: KeyEvents
// {"key":N,"key_mode":M} (box and camera groups) or whole messages.
KeyFifo<std::string> &RemoteKeyQueue();

enum class RemoteGroup { None, Box, Camera, Other };
// Products with an IR remote at all.
bool has_ir_remote(int product);
// The group of a product (None without a remote); `key_events` the box
// products' ir_remote_key_events flag.
RemoteGroup remote_group(int product, bool key_events);
// The receiver's node and the reader's wait per turn.
const char *remote_device(int product);
int64_t remote_wait_us(RemoteGroup group);
// The key of a code of address 1 in the box and camera groups' table (the
// long form is the key + 200); 0 for any other code.
int remote_plain_key(int code);

// What the rules reach outside themselves; the defaults are the device's.
struct RemoteCalls {
    std::function<int()> address;       // remote_ctrl.addr, 1..4
    std::function<int()> osd_state;     // nonzero while the GUI shows its menu
    std::function<int()> run_status;    // 1 running, 0 standby
    std::function<int()> player_status; // media player 0's status
    std::function<void(int)> camera_led; // PanelLED_update_from_status
    std::function<void(int, int)> led;   // other products: the (first, second) colours on or off
    // The key translator: (message holding {"execute":0}, code, elapsed us)
    // → negative to end the reader.
    std::function<int(Json &, int, uint64_t)> translate;
    std::function<void(const std::string &)> queue; // RemoteKeyQueue
};

// One reader's key states (they live as long as the reader). A turn is
// `turn` (the release check and the lamp), then at most one `silence` (a
// wait that saw no frame) or `frame` per read record.
class RemoteRules {
  public:
    RemoteRules(RemoteGroup group, RemoteCalls calls);
    void turn(int64_t now_us);
    void silence();
    // One record; false when the translator failed (the reader ends).
    bool frame(const KeyRecord &r, int64_t now_us);

  private:
    void key_frame(int code, int64_t t_us);
    bool other_frame(int code, int value, int64_t now_us);
    void queue_key(int key, int mode);
    void queue_stops();
    void led_show(int colour, int64_t now_us);

    RemoteGroup group_;
    RemoteCalls calls_;
    int current_ = 0;
    int press_ = 0; // 0 idle, 2 frames arriving, 1 released
    bool hold_set_ = false;
    int64_t hold_ = 0;
    int long_ = 0;
    bool power_ = false;
    int led_ = 0; // 0 off, 1 first colour (camera: on), 2 second colour
    int64_t led_at_ = INT64_MIN / 2;
    // Other products: the moves to stop at the release, and the repeat window.
    bool stop_pan_ = false, stop_tilt_ = false, stop_zoom_ = false, stop_focus_ = false;
    int last_code_ = 0;
    int64_t last_call_ = 0;
};

// The key translator of the products that queue whole messages: fills the
// message (given as {"execute":0}) for one code of address 1, `elapsed`
// the microseconds since the previous translated key. Only ptz_setup
// ("speed") and camera_setup (backlight, flip) are read.
int RemoteCtrl_Handle_Key(Json &message, int key, uint64_t elapsed, int run_status, const Json &ptz_setup,
                          const Json &camera_setup);
int RemoteCtrl_Notify_CurKey(int key);
// The pending combination cleared (a test's start).
void remote_comb_reset();

// Builders of the remote's commands (members in their order).
void RemoteCtrl_Cmd_PtzSpeed(Json &message, int zoom, int focus, int pan, int tilt);
void RemoteCtrl_Cmd_FocusMode(Json &message, int mode);
void RemoteCtrl_Cmd_OutputFormat(Json &message, const char *format);
void RemoteCtrl_Cmd_RemoteAddr(Json &message, int address);
void RemoteCtrl_Cmd_Language(Json &message, int id);

// The requests the service combinations send to the daemon's own API, in a
// table a test can record.
struct RemoteCtrlSeams {
    void (*http_websvr_comm)(int type, const char *route, const Json &request, Json &reply);
    void (*remote_ctrl_reset_post)();
};
SeamTable<RemoteCtrlSeams> &remote_ctrl_peer_table();

class Framework;
// The remote key handler: the queue's texts by the product's group until
// the remote side stops.
void remote_msg_handler_thr(Framework &fw);
// One KeyEvent of the box and camera groups, and the camera group's idle
// pass (the key-activity word from the last key time).
void remote_box_event(Framework &fw, int key, int key_mode);
void remote_camera_event(Framework &fw, int key, int key_mode);
// The remote run flag, for sleeps a stop cuts short, and whether the
// reader still reads (it ends when its node is missing).
const std::atomic<bool> &remote_run_flag();
bool remote_reader_running();
