// The records PTZ shares with the protocol sides above it (VISCA, the
// camera controller, the media player): plain data that PTZ routes and
// stores and they fill or read, so they belong to the lower side.
#pragma once

#include "api_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct PtzAttr;

// ---- the camera protocols -------------------------------------------------------

// The protocol ids of a camera link: ptz_settings "protocol", a keyboard
// slot's protocol and a controlled camera's protocol_type. Stored in the
// settings and the device list and sent in replies, so the numbers stay.
enum PtzClientProtocol : int32_t {
    P_NONE = 0, // no camera (an empty slot)
    P_VISCA_OVER_IP = 1,
    P_ONVIF = 2,
    P_VISCA = 3, // USB serial port
    P_PELOCO_D = 4,
    P_PELOCO_P = 5,
    P_VISCA_Internal = 6,
    P_NDI_SOURCE = 7, // the NDI source the media player receives
    P_SONY_VISCA_OVER_IP = 8,
    P_USB_CAMERA = 9, // the USB camera input of the media player
};

// ---- the camera list ----------------------------------------------------------

// One VISCA-over-IP camera found by discovery.
struct SonyViscaDevice {
    std::string mac, model, softversion, ipadr, mask, gateway, name, zrtspport;
};
// Keyed by the IPv4 address as a number, first octet highest (so
// 192.168.1.5 is negative and sorts before 10.0.0.1).
using SonyViscaDeviceMap = std::map<int32_t, SonyViscaDevice>;
// Most cameras one search keeps: more than a studio has, and a reply to the
// API of some tens of kilobytes. Answers for further addresses are counted
// and logged, not kept.
constexpr size_t kSonyViscaDevicesMax = 256;

// The ONVIF part of a controlled camera: the connection block an ONVIF
// client connects with (it keeps no reference to it) and what the connect
// learns. Texts are NUL-terminated; each capacity is the longest text kept
// plus one.
constexpr int kCtrlOnvifProfilesMax = 10;
struct CtrlOnvifConfig {
    int32_t auth_mode; // 0 none, 1 WS-Security username token, 2 HTTP digest
    char username[50];
    char password[50];
    char url[500];
    char ip_addr[32];
    int32_t port;
    char name[128];
    char rtsp_url[1024];
    char selectedProfileToken[1024];
    int32_t profileCount; // entries in profiles, at most kCtrlOnvifProfilesMax
    char profiles[kCtrlOnvifProfilesMax][1024];
    int32_t rtsp_authorized;
    char rtsp_username[50];
    char rtsp_password[50];
};
using OnvifSourceInfo = CtrlOnvifConfig;

// ---- VISCA packets ------------------------------------------------------------

// Room for one received packet. No known packet is longer than 15 bytes;
// a longer one is refused rather than cut.
constexpr int VISCA_ITEM_PACKET_MAX = 32;

// One received packet decoded. The parse fills the packet and the type; the
// decoders write only the parameter fields of the entry that matched, and an
// executor reads only those.
struct ViscaItem {
    PtzAttr *attr = nullptr;  // set by the caller for the executors
    int32_t viscaType = 0;
    int32_t functionItem = 0;
    int32_t functionType = 0;
    uint8_t packet[VISCA_ITEM_PACKET_MAX] = {};
    int32_t packetLen = 0;  // 0 or less: nothing to decode
    int32_t zoomSpeed = 0;
    int32_t zoomPos = 0;
    int32_t focusSpeed = 0;
    int32_t focusPos = 0;
    int32_t memoryNum = 0;
    int32_t saturation = 0;
    int32_t nr2d = 0;
    int32_t nr3d = 0;
    int32_t videoSystem = 0;
    int32_t panSpeed = 0;   // -1 when a pan-tilt drive packet matched no direction
    int32_t tiltSpeed = 0;  // likewise
    int32_t rGain = 0;
    int32_t bGain = 0;
    int32_t shutterPos = 0;
    int32_t gainPos = 0;
    int32_t expCompPos = 0;
    int32_t aperture = 0;
    int32_t brightPos = 0;
    int32_t panAbs = 0;
    int32_t tiltAbs = 0;
    int32_t panRel = 0;
    int32_t tiltRel = 0;
    int32_t tally = 0;
    int32_t address = 0;  // new address of Address Set
};

// Size of each reply buffer of ViscaReply.
constexpr int VISCA_REPLY_MAX = 100;

// The server's answer to one received packet. The buffers are held inline so
// the copies the execution entries hand out own their bytes.
struct ViscaReply {
    uint8_t ready = 0;  // 1: send msg then msg2; 0: send nothing
    uint8_t msg[VISCA_REPLY_MAX] = {};
    int32_t msgLen = 0;
    uint8_t msg2[VISCA_REPLY_MAX] = {};
    int32_t msg2Len = 0;
    uint8_t msg3[VISCA_REPLY_MAX] = {};
    int32_t msg3Len = 0;
    uint8_t seq[VISCA_REPLY_MAX] = {};  // sequence bytes of a VISCA-over-IP request
    int32_t seqLen = 0;
};

// ---- commands forwarded to the controlled camera ------------------------------

// The command record of a move by number (ten words); the NDI PTZ metadata,
// the keyboard and the USB-camera control share it.
struct NdiPtzCmd {
    int32_t type;         // 0 none, 1 pan/tilt, 2 zoom, 3 store preset, 4 recall preset,
                          // 5 focus auto, 6 focus manual, 7 focus speed, 8 tally, 9 position
    float pan_speed;      // -1..1, sign = direction
    float tilt_speed;
    float zoom_speed;
    int32_t preset;
    float recall_speed;
    int32_t reserved;
    float focus_distance;
    float focus_speed;
    uint8_t tally[4];     // on program, on preview
};
static_assert(sizeof(NdiPtzCmd) == 10 * 4, "ten words");

// Raw VISCA bytes sent with a wait for the reply.
struct PtzRawPacket {
    uint8_t data[64];
    int32_t length;
};

// A command that another part of the device forwards to the controlled
// camera. Only the record of the type is used; a null one does nothing.
struct PtzForwardCmd {
    int32_t type = 0;                // 1 raw VISCA, 2 by command number, 3 raw VISCA with reply
    const NdiPtzCmd *cmd = nullptr;  // type 2
    const ViscaItem *item = nullptr; // type 1: the decoded packet of the VISCA server
    const PtzRawPacket *raw = nullptr; // type 3
    Json body;
};
