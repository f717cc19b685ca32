// The USB camera input: the camera's modes (formats, frame sizes, frame
// intervals), the rules on which modes the player takes, the check of a
// stored mode, the automatic choice of a working one, and the camera's
// pan, tilt and zoom controls (uvc_ptz.cpp). Up to five cameras, dev_id
// 0..4 on the nodes /dev/uvc0../dev/uvc4.
#pragma once

#include "api_types.h"
#include "mediaplayer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class Framework;
struct NdiPtzCmd;
struct ViscaItem;

constexpr int UVC_FORMAT_UNKNOWN = 7;
constexpr int UVC_LIST_MAX = 50;

struct uvc_check_result {
    int dev_check;
    int format_check;
    int resolution_check;
    int fps_check;
};

struct uvc_format_list {
    struct {
        int format_type;
        char name[32];
    } entry[UVC_LIST_MAX];
    int count;
};
struct uvc_size_list {
    struct {
        int width, height;
        char desc[32];
    } entry[UVC_LIST_MAX];
    int count;
};
struct uvc_rate_list {
    struct {
        int numerator, denominator;
        char desc[32];
    } entry[UVC_LIST_MAX];
    int count;
};

std::string uvc_device_path(int dev_id);
uint32_t uvc_fourcc(int format_type);
const char *uvc_input_format_name(int format_type);
const char *uvc_format_name(int format_type);
int uvc_format_from_fourcc(uint32_t fourcc, char name[32]);

int find_format_list(const uvc_params *p, uvc_format_list *out);
int find_framesize_list(const uvc_params *p, uvc_size_list *out);
int find_fps_list(const uvc_params *p, uvc_rate_list *out);

bool uvc_mjpeg_size_ok(int format_type, int width, int height);
bool uvc_list_size_ok(int format_type, int width, int height);
bool uvc_fps_ok(int format_type, int width, int height, float rate);

void uvc_check_params(const uvc_params *p, uvc_check_result *out);
int uvc_auto_select(uvc_params *p);
int uvc_fill_names(uvc_params *p);
// "%.2f" of fps_num / fps_den; "0.00" for a zero denominator.
void uvc_fps_text(int fps_num, int fps_den, char out[32]);

// The stored "uvc" element as a mode, the rest empty.
uvc_params uvc_params_from_json(const Json &element);

// The camera lists of the API, in JSON.
int MediaPlayer_uvc_GetFormatList(uvc_params p, Json &list);
int MediaPlayer_uvc_GetFrameSizeList(uvc_params p, Json &list);
int MediaPlayer_uvc_GetFpsList(uvc_params p, Json &list);

// ---- the PTZ controls (uvc_ptz.cpp) ------------------------------------------

struct uvc_ctrl_info {
    int32_t id, flags, minimum, maximum, step, default_value;
};

class UvcInput {
  public:
    UvcInput();
    ~UvcInput();
    void set_framework(Framework *fw) { fw_ = fw; }

    void open_ctrl(const uvc_params *p);
    void close_ctrl();
    void ctrl(const Json &req, Json &reply);
    void ptz_move(const NdiPtzCmd *cmd);
    void viscaip_cmd(const ViscaItem *item);

    // For the tests: the speeds the message thread set, the queue's length.
    int pan_speed() const { return pan_speed_; }
    int tilt_speed() const { return tilt_speed_; }
    int zoom_speed() const { return zoom_speed_; }
    bool ctrl_open() const { return fd_ >= 0; }

  private:
    enum Axis { PAN, TILT, ZOOM };
    bool usable(int axis, int mask) const;
    const uvc_ctrl_info &info(int axis) const { return ctrls_[pos_[axis]]; }
    bool read_axis(int axis, int *value);
    void write_axis(int axis, int value);
    int clamp(int axis, int v) const;
    void queue(const Json &req);
    void msg_thr();
    void step_thr();
    void set_preset(int id);
    void recall_preset(int id);
    void clear_preset(int id);
    void gohome();

    Framework *fw_ = nullptr;
    uvc_params params_{};
    std::atomic<int> fd_{-1};
    uvc_ctrl_info ctrls_[128]{};
    int pos_[3] = {-1, -1, -1};
    std::atomic<int> pan_speed_{0}, tilt_speed_{0}, zoom_speed_{0};
    std::thread th_msg_, th_step_;
    std::deque<std::string> queue_;
    std::mutex mu_;
    std::atomic<int> run_msg_{0}, run_step_{0};
};

UvcInput &uvc_input();
void uvc_input_set_framework(Framework *fw);
void open_uvc_ctrl(const uvc_params *p);
void close_uvc_ctrl();
