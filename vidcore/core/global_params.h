// The process-wide parameter block of vidcore.
//
// One block per process, shared by every thread. Nobody touches it in place:
// a reader takes a whole copy with global_params_get(), a writer fills the
// member it owns in an image of its own and hands the image and the member
// id to global_params_set(), which copies only that member under the block's
// lock. Members are numbered by their setter id; the data members start at
// id 2 (the product id is the first int32 of the block) and run in id order.
// Ids that no module has claimed keep a reserved word, so every id keeps its
// place when one of them is given a meaning later.
#pragma once

#include <cstddef>
#include <cstdint>

// Setter ids. GP_ALL copies a whole image, GP_CLEAR resets the block to its
// defaults; the others name one member each.
enum GlobalParamsMember {
    GP_ALL = 0,
    GP_CLEAR = 1,
    GP_PRODUCT_ID = 2,
    GP_WORK_MODE = 3,
    GP_RESERVED_4 = 4,
    GP_RESERVED_5 = 5,
    GP_LAN_STATE = 6,
    GP_WIFI_SWITCH = 7,
    GP_AP_SWITCH = 8,
    GP_LAN_DHCP_SWITCH = 9,
    GP_MAIN_IP = 10,
    GP_NDI_ON = 11,
    GP_RTMP_PUSH_ON = 12,
    GP_PUSH_ON = 13,
    GP_RESERVED_14 = 14,
    GP_RECORD_STATE = 15,
    GP_RESERVED_16 = 16,
    GP_RESERVED_17 = 17,
    GP_RESERVED_18 = 18,
    GP_RESERVED_19 = 19,
    GP_STORAGE = 20,
    GP_CURRENT_STORAGE = 21,
    GP_CHIP_ID = 22,
    GP_MPP_RUNNING = 23,
    GP_TALLY = 24,
    GP_HDMI_INPUT = 25,
    GP_OIL_PRESSURE = 26,
    GP_EXT_POWER = 27,
    GP_IMU_TEXT = 28,
    GP_GPS_TEXT = 29,
    GP_POWER_OFF_REQUEST = 30,
    GP_BATTERY_VOLTAGE = 31,
    GP_PTZ_POSITION = 32,
    GP_LENS_LIMITS = 33,
    GP_MOTOR_INFO = 34,
    GP_USB_REC_CONTINUE = 35,
    GP_ZOOM_INFO = 36,
    GP_NDI_ENCODE_PARAMS = 37,
    GP_MEDIAPLAY_OUTPUT = 38,
    GP_BLUETOOTH = 39,
    GP_PANEL_REMOTE = 40,
    GP_INPUT_SIGNAL = 41,
    GP_AV_TIMING = 42,
    GP_AV_OUT_OF_SYNC = 43,
    GP_RESERVED_44 = 44,
    GP_RESERVED_45 = 45,
    GP_RESERVED_46 = 46,
    GP_DISPLAY_ROTATION = 47,
    GP_ACTIVITY = 48,
    GP_MEMBER_COUNT = 49
};

// Text sizes, terminator included.
constexpr size_t kGpMainIpSize = 17;
constexpr size_t kGpChipIdSize = 128;
constexpr size_t kGpOverlayTextSize = 64;
// The address text while no address is known.
constexpr const char *kGpNoAddress = "---.---.---.---";

// One entry of the storage table (0 SD card, 1 USB1, 2 USB2, 3 NAS). The
// storage module owns the table and publishes a copy of all four entries as
// member 20, so this is the one definition of the record.
struct StorageInfo {
    char label[12];            // "TF", "USB1", ... NUL-padded
    int32_t id;                // 0..3
    char mount_path[64];
    int32_t status;            // 0 absent, 1 usable, 2 low space, 3 read-only, 5 unsupported, 6/7 exFAT check
    int32_t repair_marker;
    uint64_t total_mb;
    uint64_t free_mb;
    uint64_t used_mb;
    int32_t fs_type;           // 1 vfat, 2 exfat, 3 ntfs, 4 cifs, 5 nfs, 6 ext2, 7 ext3, 8 ext4, 0 other
    int32_t speed_test_status; // 0 never, 1 running, 2 done, 3 failed
    double write_speed;        // MiB/s of the last speed test
    double read_speed;
    int32_t rugged_repair_state;
};

// How the encoders serve NDI (ten int32); the Framework keeps the live copy
// and publishes it whole as member 37.
struct NdiEncodeParams {
    int32_t ndi_switch;
    int32_t mode_id;
    int32_t gop;
    int32_t keyinterval;
    int32_t bitrate;          // the NDI bitrate, bit/s
    int32_t main_bitrate;
    int32_t sub_bitrate;
    int32_t unused[2];
    int32_t pixel_compress;
};
static_assert(sizeof(NdiEncodeParams) == 10 * sizeof(int32_t), "ten int32");

// The last HDMI input format reported by the HDMI chip service.
struct HdmiInputReport {
    uint8_t vic;
    uint8_t asf;
    int32_t fps;
    int32_t width;
    int32_t height;
    int32_t channelnum;
    int32_t samplerate;
    int32_t hdmi_signal;
    int32_t hdcp_enabled;
};

struct PowerOffRequest {
    int32_t type;    // 0 none, 1 power off now, 2 timed
    int32_t command; // 1 start, 2 stop
    int32_t seconds;
};

struct PtzPosition {
    int32_t pan;
    int32_t tilt;
    int32_t zoom;
    int32_t focus;
    int32_t digital_zoom;
    int32_t distance;
};

struct LensLimits {
    int32_t max_aperture_id; // the iris step limit of the aperture keys
};

// The member's own order keeps hybrid_loseless before hybrid_max.
struct ZoomInfo {
    int32_t optical_min;
    int32_t optical_max;
    int32_t optical_cur;
    int32_t digital_min;
    int32_t digital_max;
    int32_t digital_cur;
    int32_t hybrid_min;
    int32_t hybrid_optical;
    int32_t hybrid_loseless;
    int32_t hybrid_max;
    int32_t hybrid_cur;
};

// The media player's video output (decoder work mode).
struct MediaPlayOutput {
    int32_t ready;            // 1 while an output size is configured
    int32_t external_display; // 1 external display, 0 built-in panel
    int32_t width;
    int32_t height;
    int32_t framerate;
    int32_t format;
};

struct AvTiming {
    uint64_t audio_latency;
    uint64_t video_latency;
    float video_fps;
    float audio_fps;
};

struct DisplayRotation {
    int32_t flip_applied;
    int32_t orientation;       // last settled accelerometer orientation
    int32_t lcd_revolve_mode;
    int32_t menu_revolve_mode; // the OSD menu's selected rotation
    int32_t image_flip;
    int32_t gforce_enable;
};

// Activity of the outputs. Each word is 1 while that activity is present;
// a word given as -1 to global_params_set leaves the stored word alone, so
// every writer changes only its own word.
struct ActivityFlags {
    int32_t web_active;
    int32_t ws_mediaserver_active;
    int32_t record_active;
    int32_t rtsp_server_active;
    int32_t rtmp_push_active;
    int32_t ndi_server_active;
    int32_t srt_push_active;
    int32_t srt_server_active;
    int32_t hdmi_output_active;
    int32_t lcd_sleep_active;
    int32_t uvc_output_active;
    int32_t remote_control_active;
};
static_assert(sizeof(ActivityFlags) == 12 * sizeof(int32_t), "twelve int32");

// Word positions inside member 48, counted from 0.
enum ActivityWord {
    ACT_WEB = 0,
    ACT_WS_MEDIASERVER = 1,
    ACT_RECORD = 2,
    ACT_RTSP_SERVER = 3,
    ACT_RTMP_PUSH = 4,
    ACT_NDI_SERVER = 5,
    ACT_SRT_PUSH = 6,
    ACT_SRT_SERVER = 7,
    ACT_HDMI_OUTPUT = 8,
    ACT_LCD_SLEEP = 9,
    ACT_UVC_OUTPUT = 10,
    ACT_REMOTE_CONTROL = 11,
    ACT_WORD_COUNT = 12
};

struct GlobalParams {
    int32_t product_id;              // 2
    int32_t work_mode;               // 3: 0 encoder, 1 decoder
    int32_t reserved_4;              // 4
    int32_t reserved_5;              // 5
    int32_t lan_state;               // 6
    int32_t wifi_switch;             // 7
    int32_t ap_switch;               // 8
    int32_t lan_ip_dhcp_switch;      // 9
    char main_ip[kGpMainIpSize];     // 10
    int32_t ndi_on;                  // 11
    int32_t rtmp_push_on;            // 12: an RTMP or Enhanced RTMP push is on
    int32_t push_on;                 // 13: another push (SRT, ...) is on
    int32_t reserved_14;             // 14
    int32_t rec_any;                 // 15: record state, four words
    int32_t rec_usb;
    int32_t rec_sd;
    int32_t rec_nas;
    int32_t reserved_16;             // 16
    int32_t reserved_17;             // 17
    int32_t reserved_18;             // 18
    int32_t reserved_19;             // 19
    StorageInfo storage[4];          // 20
    int32_t current_storage;         // 21
    char chip_id[kGpChipIdSize];     // 22
    int32_t mpp_running;             // 23: 1 while the media core runs (awake)
    int32_t tally_switch;            // 24: tally LED block, four words
    int32_t tally_mode_id;
    int32_t tally_color_id;
    int32_t tally_rgb_pwm;
    HdmiInputReport hdmi_input;      // 25
    int32_t oil_pressure;            // 26: 1 pressure present, 0 lost
    int32_t ext_power;               // 27
    char imu_aux_text[kGpOverlayTextSize]; // 28: companion text, written with the IMU text
    char imu_text[kGpOverlayTextSize];
    char gps_text[kGpOverlayTextSize];     // 29
    PowerOffRequest power_off_request;     // 30
    float battery_voltage;           // 31, volts
    PtzPosition ptz_position;        // 32
    LensLimits lens_limits;          // 33
    int32_t motor_info[4];           // 34
    int32_t usb_rec_continue;        // 35
    ZoomInfo zoom_info;              // 36
    NdiEncodeParams ndi_encode;      // 37
    MediaPlayOutput mediaplay_output; // 38
    int32_t bt_status;               // 39: bluetooth connection status
    int32_t bt_discoverable;
    int32_t panel_key_mode;          // 40: panel remote state
    int32_t panel_base_mode;
    int32_t panel_flag;
    int32_t input_signal;            // 41: 1 while a video input signal is present
    AvTiming av_timing;              // 42
    int32_t av_out_of_sync;          // 43
    int32_t reserved_44;             // 44
    int32_t reserved_45;             // 45
    int32_t reserved_46;             // 46
    DisplayRotation display_rotation; // 47
    ActivityFlags activity;          // 48
};

// Copies member member_id of image into the process-wide block under its
// lock. GP_ALL copies every member, GP_CLEAR resets the block to its
// defaults (those of global_params_image_init, except that the member 48
// words are 0: nothing is active until its owner says so). Texts are copied bounded and always end NUL-terminated; member
// 48 words holding -1 leave the stored words unchanged (for GP_ALL too).
// Returns 0, or -1 for a null image, a reserved id or an id outside 0..48
// (the block is then unchanged).
int global_params_set(const GlobalParams *image, int member_id);

// Copies the whole block into image. 0, or -1 for a null image.
int global_params_get(GlobalParams *image);

// Fills image with the defaults before a caller fills the one member it
// publishes: identifier words (product id, current storage) -1, counters and
// flags 0, the address text "---.---.---.---", and the twelve member 48
// words -1 so that a caller that sets one word leaves the others alone.
void global_params_image_init(GlobalParams *image);

// True for the ids 2..48 that name a member (reserved ids are false).
bool global_params_member_defined(int member_id);
