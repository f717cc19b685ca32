// The controlled cameras: 255 fixed records addressed by cam_id (1..255),
// how each is reached (VISCA, ONVIF, Pelco, NDI) and shown, the groups each
// belongs to and whether it answered the last probe.
#pragma once

#include "api_types.h"
// CtrlOnvifConfig, the ONVIF connection block, is PTZ's record.
#include "../ptz/ptz.h"

#include <cstdint>
#include <map>
#include <string>

constexpr int kCtrlDevices = 255;
constexpr int kCtrlGroupsPerDevice = 10;
constexpr int kCtrlNameMax = 96;
constexpr int kOnvifProfilesMax = kCtrlOnvifProfilesMax;

// Whether a cam_id names one of the records.
inline bool ctrl_valid_cam(int c) { return c >= 1 && c <= kCtrlDevices; }

// A record's protocol_type is a camera link's protocol id
// (PtzClientProtocol, ptz.h): 0 an empty slot, 1, 2, 3, 4, 5, 7 or 8.

struct CtrlViscaParams {
    int32_t type; // 0 serial, 1 VISCA over IP, 2 Sony VISCA over IP
    char url[500];
    char ip_addr[32];
    int32_t port;
    char name[128];
    int32_t transport_protocol; // 0 TCP, 1 UDP
    int32_t device_addr;
    int32_t baudrate_id;
    int32_t speed_mode;
    int32_t pan_speed;
    int32_t tilt_speed;
};

struct CtrlStreamParams {
    char stream_addr[256];
    int32_t rtsp_authorized;
    char rtsp_username[50];
    char rtsp_password[50];
};

struct CtrlViscaConfig {
    CtrlViscaParams p;
    CtrlStreamParams s;
};

struct CtrlPelcoConfig {
    int32_t baudrate_id;
    int32_t device_addr;
    CtrlStreamParams s;
};

struct CtrlNdiConfig {
    char name[1024];
    char url[1024];
    char ip_addr[128];
    int32_t bandwidth_type;
    int32_t ctrl_protocol_type; // 7 NDI (also 0), 1, 3, 8 VISCA
    CtrlViscaParams visca;
    int32_t has_visca;
};

struct DEVICE_INFO {
    int32_t cam_id;
    char name[kCtrlNameMax + 1];
    int32_t protocol_type; // PtzClientProtocol; 0 (P_NONE) an empty slot
    CtrlNdiConfig ndi;
    CtrlOnvifConfig onvif;
    CtrlViscaConfig visca;
    CtrlPelcoConfig pelco_d;
    CtrlPelcoConfig pelco_p;
    int32_t group_ids[kCtrlGroupsPerDevice];
    int32_t online_status; // 0 online or not probed, 1 offline
};

// ---- the NDI part ---------------------------------------------------------------

// Reads an "ndi" object: true when accepted (out written), false when
// refused (out unchanged). `prev` is the slot's NDI part on a modify, else
// null. Never throws for a wrong member type.
bool ctrl_ndi_config_from_json(CtrlNdiConfig *out, const Json &ndi, const CtrlNdiConfig *prev);
void ctrl_ndi_config_to_json(Json &out, const CtrlNdiConfig &cfg);
// A dotted IPv4 address of four parts 0..255 without leading zeros.
bool ctrl_is_dotted_ipv4(const std::string &s);

// ---- the list --------------------------------------------------------------------

// Loads the document's "device_list" array and starts the online monitor:
// 0, or -1 when the monitor cannot start.
int DeviceList_Init(const Json &device_list);
// The load alone (the lists again after a failed request).
void DeviceList_Load(const Json &device_list);
// Stops and joins the monitor; 0.
int DeviceList_Destroy();
// A request object of add_device / modify_device; the document's array is
// changed to match. New cam_id, 0 for modify; -3 request refused, -1 list
// refused. Throws the JSON library's type error for wrong-typed members.
int DeviceList_Add(const Json &req, Json &device_list);
int DeviceList_Modify(const Json &req, Json &device_list);
// 0; -1 for an id outside 1..255.
int DeviceList_Delete(int cam_id);
// A copy; all zero for an id outside 1..255.
void DeviceList_Get(int cam_id, DEVICE_INFO *out);
void DeviceList_Get_List(int only_used, Json &list);
int DeviceList_Group_Add(int cam_id, int group_id);
void DeviceList_Group_Remove(int cam_id, int group_id);
int DeviceList_Group_Count(int cam_id);
// Raised by every change of a record (online states too): a copy made from
// the records is good while it stays.
uint64_t DeviceList_Generation();
// One discovery for protocol 2, 7 or 8 (the parts with a search) into
// `list` (an array); 0.
int DeviceList_Search_List(int protocol_type, Json &list);
// Empties every slot (tests; the list otherwise lives for the process).
void DeviceList_Reset();

// The protocol object of a record as the list, group and status replies
// write it; `with_profiles` adds the ONVIF profile keys.
void ctrl_device_protocol_json(const DEVICE_INFO &d, Json &entry, bool with_profiles);

// ---- the record's part of each camera link -------------------------------------

// What the list keeps of a camera link (ptz_link.h has the link itself):
// the member naming its protocol object in requests, the document and the
// replies, and how the record reads, writes and hands it on.
struct CtrlDevicePart {
    int32_t id; // the protocol id (PtzClientProtocol)
    const char *key;
    // The VISCA record's type (0 serial, 1 VISCA over IP, 2 Sony VISCA over
    // IP); -1 for a protocol without the VISCA record.
    int visca_type;
    // The request's object (`stored`, what the document keeps of it) into
    // the record: 0, or -3 refused. `old` is the slot's record on a modify.
    int (*read)(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify);
    // The document's object into the record: false skips the element.
    bool (*load)(const Json &o, DEVICE_INFO &d);
    // The record's object as the replies write it.
    void (*to_json)(const DEVICE_INFO &d, Json &o, bool with_profiles);
    // The client settings of the link (`v` the VISCA block in use). Null:
    // the protocol's link reads no settings.
    void (*to_ptz)(const DEVICE_INFO &d, const CtrlViscaParams &v, PtzClientSettings &s);
    // The stream the camera's channel opens. Null: none of this kind.
    const CtrlStreamParams *(*stream)(const DEVICE_INFO &d);
    // One discovery of the protocol's cameras into `list` (an array). Null:
    // the protocol has none.
    void (*search)(Json &list);
};
// The part of protocol `protocol_type`, or null.
const CtrlDevicePart *ctrl_device_part(int protocol_type);

// ---- the online monitor ---------------------------------------------------------

struct OnlineMonitorState {
    int discovery = 0;
    int sony = 60;
    int echo = 120;
    int echo_start = 0; // slot index the next echo pass starts at
    bool echo_failure_logged = false;
};
// One pass of the monitor's one-second loop (the thread sleeps after it).
void online_monitor_pass(OnlineMonitorState &st);
