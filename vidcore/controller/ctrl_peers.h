// The calls the camera controller makes into the media players, the
// keyboard's camera slots, the user-interface program, the NDI finder and
// the network probes, as a table a unit test fills with recorders.
#pragma once

#include "api_types.h"
#include "peer_table.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PtzClientSettings;
struct KbPresetRequest;
struct NdiSourceList;
struct CtrlOnvifConfig;
struct SonyViscaDevice;
struct PtzForwardCmd;

// One camera that answered the ONVIF discovery.
struct CtrlOnvifFound {
    std::string url, ip_addr, name, hardware, rtsp_url;
    int port = 0;
};
// Keyed by the IPv4 address as a signed 32-bit number, first octet highest.
using CtrlOnvifFoundMap = std::map<int32_t, CtrlOnvifFound>;
using CtrlSonyFoundMap = std::map<int32_t, SonyViscaDevice>;

// What a successful ONVIF connect learnt of the camera.
struct CtrlOnvifLearnt {
    std::string rtsp_url, device_xaddr;
    std::vector<std::string> profiles;
};

struct CtrlSeams {
    // Media players 0..3.
    int (*media_open)(int type, const char *url, int player);
    int (*media_ndi_open)(const char *name, int bandwidth_type, int player);
    int (*media_close)(int player);
    void (*media_set_layout)(int layout);
    int (*media_set_show_mode)(int player);
    int (*media_get_status)(int player);
    // 0 and the picture while the player plays, -1 otherwise.
    int (*media_get_picture)(int player, int *width, int *height, std::string *video_format);
    int (*media_get_bandwidth)(int player);
    // The keyboard's four camera slots.
    void (*kb_set_current)(int slot);
    void (*kb_config_begin)();
    void (*kb_config_end)();
    int (*kb_get_status)(int slot);
    void (*kb_get_config)(PtzClientSettings *dst, int slot);
    int (*kb_set_config)(const PtzClientSettings &settings, int slot);
    int (*kb_transmit)(const Json &req, Json &reply);
    int (*kb_group_preset)(const KbPresetRequest &req, Json &reply);
    void (*kb_search_sony)(int seconds, CtrlSonyFoundMap *found);
    // Custom VISCA commands: raw bytes to the keyboard's current camera, or
    // on another product to the PTZ control service's forwarding.
    int (*kb_send_raw_reply)(const uint8_t *bytes, int len);
    void (*ptz_forward)(const PtzForwardCmd &cmd);
    // The user-interface program.
    int (*notify_init_info)(const Json &info);
    int (*vo_mode_change)(int vo_mode);
    int (*start_http)(int vo_mode);
    int (*ui_program_start)(const char *name);
    // The NDI finder.
    int (*ndi_find)();
    void (*ndi_sources)(NdiSourceList *list);
    // Probes: an ICMP echo (0 answered, >0 silent, <0 could not be sent),
    // the ONVIF discovery, a connect of a new camera (0 connected, `learnt`
    // filled).
    int (*ping)(const char *ip, const char *ifname);
    void (*onvif_discover)(CtrlOnvifFoundMap *found);
    int (*onvif_connect)(const CtrlOnvifConfig &cfg, CtrlOnvifLearnt *learnt);
    // The waits of the controller's threads.
    void (*sleep_ms)(int ms);
};

SeamTable<CtrlSeams> &ctrl_peer_table();
inline CtrlSeams &ctrl_seams() { return ctrl_peer_table().live(); }
