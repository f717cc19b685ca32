// The USB camera's pan, tilt and zoom: the control table read at the
// player's open, a message thread that turns queued moves into speeds, a
// stepping thread that turns speeds into absolute positions, and the
// presets kept in the camera's element of the media-player settings.
#include "uvc_input.h"

#include "api_options.h"
#include "board.h"
#include "framework.h"
#include "json_parse.h"
#include "log.h"
#include "ptz.h"
#include "usbcam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>

namespace {

// The controls the table holds, in its order.
const uint32_t kCtrlIds[41] = {
    V4L2_CID_BRIGHTNESS,
    V4L2_CID_CONTRAST,
    V4L2_CID_SATURATION,
    V4L2_CID_HUE,
    V4L2_CID_AUTO_WHITE_BALANCE,
    V4L2_CID_DO_WHITE_BALANCE,
    V4L2_CID_RED_BALANCE,
    V4L2_CID_BLUE_BALANCE,
    V4L2_CID_GAMMA,
    V4L2_CID_EXPOSURE,
    V4L2_CID_AUTOGAIN,
    V4L2_CID_GAIN,
    V4L2_CID_HFLIP,
    V4L2_CID_VFLIP,
    V4L2_CID_POWER_LINE_FREQUENCY,
    V4L2_CID_HUE_AUTO,
    V4L2_CID_WHITE_BALANCE_TEMPERATURE,
    V4L2_CID_SHARPNESS,
    V4L2_CID_BACKLIGHT_COMPENSATION,
    V4L2_CID_AUTOBRIGHTNESS,
    V4L2_CID_ROTATE,
    V4L2_CID_EXPOSURE_AUTO,
    V4L2_CID_EXPOSURE_ABSOLUTE,
    V4L2_CID_EXPOSURE_AUTO_PRIORITY,
    V4L2_CID_PAN_RELATIVE,
    V4L2_CID_TILT_RELATIVE,
    V4L2_CID_PAN_RESET,
    V4L2_CID_TILT_RESET,
    V4L2_CID_PAN_ABSOLUTE,
    V4L2_CID_TILT_ABSOLUTE,
    V4L2_CID_FOCUS_ABSOLUTE,
    V4L2_CID_FOCUS_RELATIVE,
    V4L2_CID_FOCUS_AUTO,
    V4L2_CID_ZOOM_ABSOLUTE,
    V4L2_CID_ZOOM_RELATIVE,
    V4L2_CID_ZOOM_CONTINUOUS,
    V4L2_CID_PRIVACY,
    V4L2_CID_IRIS_ABSOLUTE,
    V4L2_CID_IRIS_RELATIVE,
    V4L2_CID_AUTO_EXPOSURE_BIAS,
    V4L2_CID_EXPOSURE_METERING,
};

// Bits of the V4L2 control flags that rule an axis out. 0x13 is disabled, grabbed or inactive;
// 0x17 adds read-only, for absolute writes; 0x53 adds write-only instead, for reads, so a
// read-only axis can still be reported.
constexpr int kMoveMask = 0x13, kWriteMask = 0x17, kReadMask = 0x53;
const char *const kAxisWarn[3] = {"V4L2_CID_PAN_ABSOLUTE ctrl failed.\n", "V4L2_CID_TILT_ABSOLUTE ctrl failed.\n",
                                  "V4L2_CID_ZOOM_ABSOLUTE ctrl failed.\n"};

void ptz_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Turns a percentage into the -10 to 10 scale of the queue, cutting toward zero: 55 gives 5, and
// anything between -10 and 10 percent gives 0, which is a stop. A missing or non-numeric key
// throws, so the caller queues nothing.
int speed_of(const Json &data, const char *key) { return int(data.at(key).get<double>() / 100.0 * 10.0); }

// Same target scale from a fraction of full speed: 0.55 gives 5, and values past either end are
// held at 10 or -10.
int unit_speed(float v) { return v >= 1.0f ? 10 : v <= -1.0f ? -10 : int(v * 10); }

} // namespace

UvcInput::UvcInput() = default;
// Nothing is joined here, and destroying a std::thread that is still joinable ends the process, so
// close_ctrl has to run before the object goes.
UvcInput::~UvcInput() = default;

// The one instance, built on first use; the free functions below all reach the camera through it.
UvcInput &uvc_input() {
    static UvcInput in;
    return in;
}

void uvc_input_set_framework(Framework *fw) { uvc_input().set_framework(fw); }
void open_uvc_ctrl(const uvc_params *p) { uvc_input().open_ctrl(p); }
void close_uvc_ctrl() { uvc_input().close_ctrl(); }

// The position test must come first: -1 marks an axis without a table entry, and then there are no
// flags to look at. Callers of read_axis, write_axis and clamp check this beforehand.
bool UvcInput::usable(int axis, int mask) const { return pos_[axis] >= 0 && (info(axis).flags & mask) == 0; }

int UvcInput::clamp(int axis, int v) const { return std::clamp(v, info(axis).minimum, info(axis).maximum); }

// On failure the value is left as it was and the error is logged. Callers set it to 0 first, so a
// failed read counts as position 0.
bool UvcInput::read_axis(int axis, int *value) {
    v4l2_control c{uint32_t(info(axis).id), 0};
    if (usbcam_ioctl(fd_, VIDIOC_G_CTRL, &c) != 0) {
        LOGW("%s", kAxisWarn[axis]);
        return false;
    }
    *value = c.value;
    return true;
}

// A refused write is logged and not reported, so callers carry on as though the axis had moved.
void UvcInput::write_axis(int axis, int value) {
    v4l2_control c{uint32_t(info(axis).id), value};
    if (usbcam_ioctl(fd_, VIDIOC_S_CTRL, &c) != 0)
        LOGW("%s", kAxisWarn[axis]);
}

// Fills the table, publishes the descriptor, then starts the two threads. A null argument, a
// non-zero OTG role or a failed open leaves no thread running and fd_ unchanged.
void UvcInput::open_ctrl(const uvc_params *p) {
    if (!p || get_usb_otg_role() != 0)
        return;
    params_ = *p;
    // Kept in a local until the table is complete: ctrl, ptz_move and viscaip_cmd take a negative
    // fd_ as "no camera", so they can't act on a half-filled table.
    const int fd = usbcam_open(uvc_device_path(p->dev_id).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        LOGW("open uvc ctrl failed!\n");
        return;
    }
    for (int i = 0; i < 41; ++i) {
        v4l2_queryctrl q{};
        q.id = kCtrlIds[i];
        // A control the camera doesn't support fails the query; its slot stays unfilled and, for
        // an axis, pos_ is not set.
        if (usbcam_ioctl(fd, VIDIOC_QUERYCTRL, &q) != 0)
            continue;
        printf("name: %s, id: %x, max: %d, min: %d, step: %d, default: %d\n", reinterpret_cast<char *>(q.name), q.id,
               q.maximum, q.minimum, q.step, q.default_value);
        uvc_ctrl_info &e = ctrls_[i];
        e = {int32_t(q.id), int32_t(q.flags), q.minimum, q.maximum, q.step, q.default_value};
        // Only the three absolute controls are axes; the other entries are kept in the table
        // without a position.
        const int axis = q.id == V4L2_CID_PAN_ABSOLUTE    ? PAN
                         : q.id == V4L2_CID_TILT_ABSOLUTE ? TILT
                         : q.id == V4L2_CID_ZOOM_ABSOLUTE ? ZOOM
                                                          : -1;
        // Pan and tilt steps are widened so that the whole range is about a thousand steps: -36000
        // to 36000 with a reported step of 1 becomes a step of 72, while a reported 3600 stays.
        // Zoom keeps its own step. The 64-bit subtraction avoids overflow on extreme limits.
        if (axis == PAN || axis == TILT)
            e.step = std::max(e.step, int32_t((int64_t(e.maximum) - e.minimum) / 1000));
        if (e.step <= 0)
            e.step = 1; // a step of 0 would make every division below one by zero
        if (axis >= 0)
            pos_[axis] = i;
    }
    fd_ = fd;
    // Set before the thread exists, because msg_thr tests it at once and would otherwise return
    // straight away.
    run_msg_ = 1;
    try {
        th_msg_ = std::thread(&UvcInput::msg_thr, this);
    } catch (const std::system_error &e) {
        // The descriptor stays open and the stepping thread is still tried. Absolute moves and
        // presets don't need this thread; queued speeds do.
        run_msg_ = 0;
        LOGE("uvc_ptzctrl_msg_thr pthread create fail! ret:%d\n", e.code().value());
    }
    run_step_ = 1;
    try {
        th_step_ = std::thread(&UvcInput::step_thr, this);
    } catch (const std::system_error &e) {
        run_step_ = 0;
        LOGE("uvc_ptzctrl_thr pthread create fail! ret:%d\n", e.code().value());
    }
}

// The order matters: the message thread ends first so that nobody sets a speed after the zeroing,
// then the stepping thread, and only then are the descriptor and the table it uses taken away. A
// second call finds nothing to join and a descriptor of -1.
void UvcInput::close_ctrl() {
    if (th_msg_.joinable()) {
        run_msg_ = 0;
        th_msg_.join();
        pan_speed_ = tilt_speed_ = zoom_speed_ = 0;
        std::lock_guard<std::mutex> lk(mu_);
        queue_.clear();
        LOGD("pthread_join tid_uvc_ptzctrl_msg Done! \n");
    }
    if (th_step_.joinable()) {
        run_step_ = 0;
        // May wait for the sleep after the current step, up to 440 ms at ten steps.
        th_step_.join();
        LOGD("pthread_join tid_uvc_ptzctrl Done! \n");
    }
    // The exchange marks the camera as closed before the descriptor is released, and hands the
    // descriptor to one caller only.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        usbcam_close(fd);
    params_ = {};
    for (auto &c : ctrls_)
        c = {};
    // Back to "no such axis", so usable answers false until the next open finds the controls
    // again.
    pos_[0] = pos_[1] = pos_[2] = -1;
}

void UvcInput::queue(const Json &req) {
    std::lock_guard<std::mutex> lk(mu_);
    // A stick held still sends the same move many times a second; a camera
    // that is gone must not let the queue grow without bound.
    if (queue_.size() >= 256)
        queue_.pop_front();
    // Stored as text, so the message thread parses a copy of its own and shares no Json object
    // with the sender.
    queue_.push_back(req.dump());
}

// Takes one queued request at a time and stores its speeds for step_thr. Requests are drained
// without a pause between them, so when several wait, the last speed wins.
void UvcInput::msg_thr() {
    LOGD("uvc_ptzctrl_msg_thr start!\n");
    while (run_msg_) {
        std::string text;
        {
            // Held just for the take-out; parsing happens after the lock is released, so senders
            // aren't kept waiting.
            std::lock_guard<std::mutex> lk(mu_);
            if (!queue_.empty()) {
                text = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        // A dumped request is never empty, so empty text means the queue was empty.
        if (text.empty()) {
            ptz_sleep_ms(100);
            continue;
        }
        const Json j = json_parse_or_discarded<Json>(text);
        if (!j.is_object() || !j.contains("opt") || !j["opt"].is_string())
            continue;
        const std::string opt = j["opt"];
        const Json data = j.value("data", Json::object());
        if (opt == "pan_tilt") {
            // A key that is absent leaves that axis at its earlier speed; stopping takes an
            // explicit 0.
            if (data.contains("pan_speed"))
                pan_speed_ = data["pan_speed"].get<int>();
            if (data.contains("tilt_speed"))
                tilt_speed_ = data["tilt_speed"].get<int>();
        } else if (opt == "zoom" && data.contains("zoom_speed")) {
            zoom_speed_ = data["zoom_speed"].get<int>();
        }
    }
}

// Steps each axis with a non-zero speed to a new absolute position, again and again, until the
// speed returns to 0 or the axis reaches its end.
void UvcInput::step_thr() {
    LOGD("uvc_ptzctrl_thr start!\n");
    int at[3] = {0, 0, 0};
    // The camera is read once, here; after that at[] carries the position from step to step. An
    // axis that isn't usable stays 0 and is skipped in the loop.
    for (int a = PAN; a <= ZOOM; ++a)
        if (usable(a, kMoveMask))
            read_axis(a, &at[a]);
    std::atomic<int> *speed[3] = {&pan_speed_, &tilt_speed_, &zoom_speed_};
    while (run_step_) {
        bool moved = false;
        // The running flag is tested per axis too, so closing waits for one axis's sleep and not
        // for all three.
        for (int a = PAN; a <= ZOOM && run_step_; ++a) {
            const int s = *speed[a];
            if (!usable(a, kMoveMask) || s == 0)
                continue;
            const uvc_ctrl_info &c = info(a);
            // How many step sizes the range allows, from 1 to 10. Zoom from 100 to 500 with step 1
            // gives 400 / 1 / 100 + 1 = 5; pan over 72000 with step 72 gives 11, held to 10.
            const int levels = std::min<int>(int((int64_t(c.maximum) - c.minimum) / c.step / 100 + 1), 10);
            // Scales the speed to those levels. With 5 levels, speed 5 gives 2.5, cut to 2 and
            // raised to 3; speed 1 gives 0, raised to 1, so a slow move still moves; speed 10
            // gives 5 and is not raised.
            int steps = int(std::abs(s) / 10.0 * levels);
            if (steps < levels)
                ++steps;
            // Pan: a positive speed moves left, toward the minimum.
            const int dir = a == PAN ? (s > 0 ? -1 : 1) : (s > 0 ? 1 : -1);
            // At the end of the range the speed is cleared, so the axis rests until a new move
            // arrives and no more writes are sent.
            if ((dir < 0 && at[a] <= c.minimum) || (dir > 0 && at[a] >= c.maximum)) {
                *speed[a] = 0;
                continue;
            }
            // Computed in 64 bits and then held to the range, so the last step lands exactly on
            // the limit: 498 plus 3 steps of 1 with a maximum of 500 gives 500.
            const int64_t target = int64_t(at[a]) + int64_t(dir) * steps * c.step;
            at[a] = int(std::clamp<int64_t>(target, c.minimum, c.maximum));
            write_axis(a, at[a]);
            // Gives the motor time in proportion to the distance: 80 ms for one step, 160 ms for
            // three. Axes moving together take turns, each with its own wait.
            ptz_sleep_ms(80 + 40 * (steps - 1));
            moved = true;
        }
        // A pass that moved has already slept; this keeps an idle thread from spinning.
        if (!moved)
            ptz_sleep_ms(100);
    }
}

// One "ptz_ctrl" command's context: the camera, the command and its
// "data".
struct UvcCmd {
    // References into ctrl's arguments and locals, so a UvcCmd is good only for the duration of
    // that call.
    UvcInput &in;
    const Json &req;
    const Json &data;
    Framework *fw = nullptr; // the options save nothing
};

// Runs one request in the caller's thread. With the camera closed, another group or no "opt", the
// reply is left untouched. A missing "group" throws.
void UvcInput::ctrl(const Json &req, Json &reply) {
    if (fd_ < 0)
        return;
    const std::string group = req.at("group").get<std::string>();
    if (group != "ptz_ctrl" || !req.contains("opt"))
        return;
    const std::string opt = req.at("opt").get<std::string>();
    const Json data = req.value("data", Json::object());
    // The rows reach the camera's own members, so they are written here;
    // other options do nothing.
    using Table = ApiOptionTableOf<UvcCmd>;
    // Static so that the table's lambdas, which capture nothing, can still name it. An unusable
    // axis is answered with status 0 and no values.
    static const auto axis_json = [](UvcInput &in, int axis, const char *value_key) {
        if (!in.usable(axis, kReadMask))
            return Json{{"status", 0}};
        int v = 0;
        in.read_axis(axis, &v); // a failed read is logged and answered as 0
        const uvc_ctrl_info &c = in.info(axis);
        return Json{
            {"status", 1}, {value_key, v}, {"min_value", c.minimum}, {"max_value", c.maximum}, {"step", c.step}};
    };
    // Built on the first call and shared by later ones, so the rows take everything about the
    // current request through UvcCmd.
    static const Table options(
        {{"pan_tilt",
          [](UvcCmd &x, Json &, Json &) {
              // The copy keeps the request's other fields and has its percentages replaced by
              // queue units: 55 becomes 5. Both keys must be present, or speed_of throws before
              // anything is queued.
              Json q = x.req;
              q["data"]["pan_speed"] = speed_of(x.data, "pan_speed");
              q["data"]["tilt_speed"] = speed_of(x.data, "tilt_speed");
              x.in.queue(q);
              return 0;
          }},
         {"zoom",
          [](UvcCmd &x, Json &, Json &) {
              Json q = x.req;
              q["data"]["zoom_speed"] = speed_of(x.data, "zoom_speed");
              x.in.queue(q);
              return 0;
          }},
         {"pan_tilt_absolute",
          [](UvcCmd &x, Json &, Json &) {
              UvcInput &in = x.in;
              // Pan and tilt are independent: either value may be missing, and an axis that can't
              // be written is skipped without an error. Values outside the range are pulled to the
              // nearest limit.
              if (x.data.contains("pan_value") && in.usable(PAN, kWriteMask)) {
                  const int v = in.clamp(PAN, x.data["pan_value"].get<int>());
                  printf("pan_tilt_absolute pan_value %d\n", v);
                  in.write_axis(PAN, v);
              }
              if (x.data.contains("tilt_value") && in.usable(TILT, kWriteMask)) {
                  const int v = in.clamp(TILT, x.data["tilt_value"].get<int>());
                  printf("pan_tilt_absolute tilt_value %d\n", v);
                  in.write_axis(TILT, v);
              }
              return 0;
          }},
         {"zoom_absolute",
          [](UvcCmd &x, Json &, Json &) {
              if (x.data.contains("zoom_value") && x.in.usable(ZOOM, kWriteMask))
                  x.in.write_axis(ZOOM, x.in.clamp(ZOOM, x.data["zoom_value"].get<int>()));
              return 0;
          }},
         {"get_pan_tilt_absolute",
          [](UvcCmd &x, Json &, Json &reply) {
              reply["data"] = {{"pan", axis_json(x.in, PAN, "pan_value")},
                               {"tilt", axis_json(x.in, TILT, "tilt_value")}};
              return 0;
          }},
         {"get_zoom_absolute",
          [](UvcCmd &x, Json &, Json &reply) {
              reply["data"] = {{"zoom", axis_json(x.in, ZOOM, "zoom_value")}};
              return 0;
          }},
         {"set_preset",
          [](UvcCmd &x, Json &, Json &) {
              if (x.data.contains("preset_id"))
                  x.in.set_preset(x.data["preset_id"].get<int>());
              return 0;
          }},
         {"recall_preset",
          [](UvcCmd &x, Json &, Json &) {
              if (x.data.contains("preset_id"))
                  x.in.recall_preset(x.data["preset_id"].get<int>());
              return 0;
          }},
         {"clear_preset",
          [](UvcCmd &x, Json &, Json &) {
              if (x.data.contains("preset_id"))
                  x.in.clear_preset(x.data["preset_id"].get<int>());
              return 0;
          }},
         {"gohome",
          [](UvcCmd &x, Json &, Json &) {
              x.in.gohome();
              return 0;
          }},
         {"get_all_preset",
          [](UvcCmd &x, Json &, Json &reply) {
              UvcInput &in = x.in;
              Json presets = Json::array();
              if (in.fw_) {
                  const Json mp = in.fw_->get_mediaplayer_setup();
                  auto it = mp.find("uvc");
                  // The cast also covers a negative dev_id, which turns into a huge index and
                  // fails the size test. In each failing case the reply carries an empty array.
                  if (it != mp.end() && it->is_array() && size_t(in.params_.dev_id) < it->size()) {
                      const Json &e = (*it)[size_t(in.params_.dev_id)];
                      if (e.is_object() && e.contains("ptz_preset") && e["ptz_preset"].is_array())
                          presets = e["ptz_preset"];
                  }
              }
              reply["data"] = {{"uvc_ptz_preset", presets}};
              return 0;
          }}},
        nullptr);
    UvcCmd x{*this, req, data};
    Json unused;
    options.run(opt, x, unused, reply);
}

// Reads the present position and stores it under the id, 0 to 255. An axis that is unusable or
// can't be read is stored as 0.
void UvcInput::set_preset(int id) {
    if (id < 0 || id > 255 || !fw_)
        return;
    int v[3] = {0, 0, 0};
    // Done before the lock is taken, so the document isn't held during camera I/O.
    for (int a = PAN; a <= ZOOM; ++a)
        if (usable(a, kMoveMask))
            read_axis(a, &v[a]);
    printf("set_preset pan %d ,tilt %d ,zoom %d\n", v[0], v[1], v[2]);
    // PTZ and VISCA threads store presets while API requests change the same
    // document: the document's own lock keeps them apart.
    std::lock_guard<std::recursive_mutex> lk(fw_->mediaplayer_lock());
    // A reference into the live document, as are those derived from it below; they need the lock
    // until the save is done.
    Json &mp = fw_->doc(DOC_MEDIAPLAYER);
    auto it = mp.find("uvc");
    // The camera's element must already exist; it is not created here, and without it the preset
    // is dropped.
    if (it == mp.end() || !it->is_array() || size_t(params_.dev_id) >= it->size() ||
        !(*it)[size_t(params_.dev_id)].is_object())
        return;
    Json &e = (*it)[size_t(params_.dev_id)];
    if (!e.contains("ptz_preset") || !e["ptz_preset"].is_array())
        e["ptz_preset"] = Json::array();
    Json entry = {{"preset_id", id}, {"pan_value", v[0]}, {"tilt_value", v[1]}, {"zoom_value", v[2]}};
    Json &list = e["ptz_preset"];
    // An id already in the list is overwritten in place, which keeps one entry per id.
    auto same = std::find_if(list.begin(), list.end(), [&](const Json &p) { return p.value("preset_id", -1) == id; });
    if (same != list.end())
        *same = entry;
    else
        list.push_back(entry);
    fw_->save_setup(DOC_MEDIAPLAYER);
}

void UvcInput::recall_preset(int id) {
    if (!fw_)
        return;
    // Works on a local Json, so the document lock isn't held here through the moves and the wait.
    const Json mp = fw_->get_mediaplayer_setup();
    auto it = mp.find("uvc");
    if (it == mp.end() || !it->is_array() || size_t(params_.dev_id) >= it->size())
        return;
    const Json &e = (*it)[size_t(params_.dev_id)];
    if (!e.is_object() || !e.contains("ptz_preset") || !e["ptz_preset"].is_array())
        return;
    for (const Json &p : e["ptz_preset"]) {
        if (!p.is_object() || p.value("preset_id", -1) != id)
            continue;
        if (usable(PAN, kMoveMask)) {
            int cur = 0;
            read_axis(PAN, &cur);
            // Brought into range like the target, so the distance below is between two reachable
            // positions.
            cur = clamp(PAN, cur);
            const int target = clamp(PAN, p.value("pan_value", 0));
            write_axis(PAN, target);
            // Pan is given 6 ms per step before tilt starts: 7200 units at step 72 is 100 steps,
            // so 600 ms. The sleep is capped at 1500 ms, while the log shows the uncapped figure.
            // The division relies on open_ctrl having made the step at least 1.
            const int64_t wait = std::llabs(int64_t(target) - cur) / info(PAN).step * 6;
            printf("waittm_ms %d \n", int(std::min<int64_t>(wait, INT32_MAX)));
            ptz_sleep_ms(int(std::min<int64_t>(wait, 1500)));
        }
        if (usable(TILT, kMoveMask)) {
            const int v = clamp(TILT, p.value("tilt_value", 0));
            printf("pan_tilt_absolute tilt_value %d\n", v);
            write_axis(TILT, v);
        }
        // Zoom follows tilt directly, with no wait between them.
        if (usable(ZOOM, kMoveMask))
            write_axis(ZOOM, clamp(ZOOM, p.value("zoom_value", 0)));
    }
}

// Removes the entry with this id from the live list under the document lock. An unknown id changes
// nothing, though the document is still saved.
void UvcInput::clear_preset(int id) {
    if (id < 0 || id > 255 || !fw_)
        return;
    std::lock_guard<std::recursive_mutex> lk(fw_->mediaplayer_lock());
    Json &mp = fw_->doc(DOC_MEDIAPLAYER);
    auto it = mp.find("uvc");
    if (it == mp.end() || !it->is_array() || size_t(params_.dev_id) >= it->size())
        return;
    Json &e = (*it)[size_t(params_.dev_id)];
    if (!e.is_object() || !e.contains("ptz_preset") || !e["ptz_preset"].is_array())
        return;
    Json &list = e["ptz_preset"];
    auto same = std::find_if(list.begin(), list.end(), [&](const Json &p) { return p.value("preset_id", -1) == id; });
    if (same != list.end())
        list.erase(same);
    fw_->save_setup(DOC_MEDIAPLAYER);
}

void UvcInput::gohome() {
    for (int a = PAN; a <= ZOOM; ++a) {
        if (!usable(a, kMoveMask))
            continue;
        const int v = clamp(a, 0);
        if (a != ZOOM)
            printf("pan_tilt_absolute %s_value %d\n", a == PAN ? "pan" : "tilt", v);
        write_axis(a, v);
        ptz_sleep_ms(500);
    }
}

void UvcInput::ptz_move(const NdiPtzCmd *cmd) {
    if (!cmd || fd_ < 0)
        return;
    switch (cmd->type) {
    case 1:
        // Queued directly and not through ctrl, since the speeds are in queue units already; ctrl
        // would treat them as percentages and turn 10 into 1.
        queue({{"group", "ptz_ctrl"},
               {"opt", "pan_tilt"},
               {"data", {{"pan_speed", unit_speed(cmd->pan_speed)}, {"tilt_speed", unit_speed(cmd->tilt_speed)}}}});
        break;
    case 2:
        queue({{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", int(cmd->zoom_speed * 10)}}}});
        break;
    case 3:
    case 4: {
        // Presets skip the queue and run at once in the caller's thread, so a recall holds the
        // caller through its pan wait.
        const Json req = {{"group", "ptz_ctrl"},
                          {"opt", cmd->type == 3 ? "set_preset" : "recall_preset"},
                          {"data", {{"preset_id", cmd->preset}}}};
        Json reply;
        ctrl(req, reply);
        break;
    }
    default:
        break;
    }
}

void UvcInput::viscaip_cmd(const ViscaItem *item) {
    if (!item || fd_ < 0)
        return;
    const int sub = item->functionType;
    // Sends both speeds each time, so a move on one axis also stops the other. The item's speeds
    // are passed on without scaling.
    auto pan_tilt = [&](int pan, int tilt) {
        queue({{"group", "ptz_ctrl"}, {"opt", "pan_tilt"}, {"data", {{"pan_speed", pan}, {"tilt_speed", tilt}}}});
    };
    const int ps = item->panSpeed, ts = item->tiltSpeed;
    switch (item->functionItem) {
    case 5: {
        int z;
        // The item holds a magnitude and the sub-type gives the sign; step_thr moves zoom toward
        // its maximum for a positive speed. Unlisted sub-types queue nothing.
        if (sub == 3)
            z = 0;
        else if (sub == 4 || sub == 6)
            z = item->zoomSpeed;
        else if (sub == 5 || sub == 7)
            z = -item->zoomSpeed;
        else
            return;
        queue({{"group", "ptz_ctrl"}, {"opt", "zoom"}, {"data", {{"zoom_speed", z}}}});
        return;
    }
    case 34:
        switch (sub) {
        case 93: return pan_tilt(0, ts);
        case 94: return pan_tilt(0, -ts);
        // Positive pan goes toward the minimum in step_thr, while positive tilt goes toward the
        // maximum.
        case 95: return pan_tilt(ps, 0);
        case 96: return pan_tilt(-ps, 0);
        case 97: return pan_tilt(ps, ts);
        case 98: return pan_tilt(-ps, ts);
        case 99: return pan_tilt(ps, -ts);
        case 100: return pan_tilt(-ps, -ts);
        case 101: return pan_tilt(0, 0);
        default: return;
        }
    case 19: {
        // Sub-types other than these three are ignored; the preset itself runs through ctrl in
        // this thread, and its reply is dropped.
        const char *opt = sub == 72 ? "set_preset" : sub == 73 ? "recall_preset" : sub == 71 ? "clear_preset" : nullptr;
        if (!opt)
            return;
        Json reply;
        ctrl({{"group", "ptz_ctrl"}, {"opt", opt}, {"data", {{"preset_id", item->memoryNum}}}}, reply);
        return;
    }
    default:
        return;
    }
}

int MediaPlayer_uvc_ctrl(const Json &req, Json &reply) {
    // The copy keeps the request unchanged while ctrl fills the reply, even if a caller passes the
    // same object for both. The result is 0 also when ctrl did nothing.
    const Json copy = req;
    uvc_input().ctrl(copy, reply);
    return 0;
}

void MediaPlayer_uvc_ptz_ctrl(const NdiPtzCmd &cmd) { uvc_input().ptz_move(&cmd); }

void MediaPlayer_uvc_viscaip_ctrl(const ViscaItem *item) { uvc_input().viscaip_cmd(item); }
