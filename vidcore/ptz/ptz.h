// PTZ control.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"
// The camera serial link and the VISCA speed scalings, which the VISCA
// client drives its cameras with.
#include "link/camera_serial_link.h"
#include "link/visca_speed.h"
// The records shared with VISCA, the camera controller and the player.
#include "ptz_records.h"
// The NDI image-control metadata texts, which the NDI receiving side
// shares with the metadata thread here.
#include "ndi_text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class Framework;
struct ProductConfig;

int ptz_module_init(Framework &fw);
// Saves the current PTZ position.
int ptz_module_release(Framework &fw);
int ptz_control_init(Framework &fw);
int ptz_control_exit(Framework &fw);
// /ptz "ptz" group.
int ptz_function(Framework &fw, Json &req, Json &reply);
// The /ptz route entries (ptz_entries.cpp): getinfo, setinfo and control.
int ptz_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ptz_module_setup(Framework &fw, const std::string &body, Json &reply);
int ptz_module_control(Framework &fw, const std::string &body, Json &reply);
// Internal "ptz_ctrl" transmit.
int ptzctrl_module_transmit(Framework &fw, Json &req, Json &reply);
int ptzctrl_module_init(Framework &fw);
int ptzctrl_module_exit();
// Runtime monitor round: position refresh and save.
int save_ptz_current_info(Framework &fw);

struct PtzPresetMove; // ptz_state.h
// Recalls a preset or a stored position: type 0 the preset data.id, 1
// home_info, 2 preset 0 or current_info, 3 preset 0 or home_info, 4
// current_info with data's zoom, pan, tilt, focus, 5 current_info at pan and
// tilt 0. 0; -1 for a numbered preset that is not stored; -2 when the target
// is missing or unreadable (or the type unknown): nothing moves then.
int ptz_call_preset(Framework &fw, const Json &data, int type);
// The hybrid zoom step of a zoom request (the /ptz opid as code): 1 when the
// digital zoom alone carries it (no optical command then), else 0; may
// replace the optical target in mv.
int ptz_digital_zoom_op(Framework &fw, int code, PtzPresetMove &mv);
// The digital zoom round (each runtime monitor round): follows the driver's
// zoom, moves the digital zoom toward its target, publishes the zoom ranges
// and sends the request parked behind a digital zoom-out once it is out.
void digital_zoom_update(Framework &fw);
// Focus mode of the fitted lens: 0 auto, 1 manual, 2 one push. 0, or -1
// for a lens without focus control.
int set_focus_mode(Framework &fw, int fm_id);
// The IR remote's scan-code filter: 1 for a code of the supplied remote.
int remote_key_table_check(uint32_t code);
// The NDI PTZ metadata thread on the NDI sender (an NDIlib_send_instance_t):
// answers image-control requests and takes PTZ commands and the tally.
int ndi_ptzcontrol_create(const Json &ndi_setup, Framework &fw, void *sender);
int ndi_ptzcontrol_destroy();
// The NDI runtime's sender belongs to the stream servers above this
// subsystem, so the thread reaches it through these, which the wiring
// installs; a thread started before sees no tally and no frame, and sends
// nothing.
struct NdiPtzFrame {
    bool has_text = false; // a metadata frame may come without text
    std::string text;      // its bytes: as many as the runtime counted, else up to the first zero
    bool sized = false;    // the runtime counted them
};
struct NdiPtzSender {
    // The tally the receivers ask for (both off when none is known).
    void (*get_tally)(void *sender, bool *on_program, bool *on_preview) = nullptr;
    // One metadata frame received, copied out and released; false when none
    // waits.
    bool (*capture)(void *sender, NdiPtzFrame *frame) = nullptr;
    // Sends text as one metadata frame.
    void (*send)(void *sender, const std::string &text) = nullptr;
};
// Taken by the next ndi_ptzcontrol_create.
void ndi_ptz_sender_install(const NdiPtzSender &sender);

// The PTZ attribute record, copied whole by PTZControl_Get_Attr. Ranges and
// home are in motor position units (0 to the maximum).
struct PtzAttr {
    int32_t product_id;
    int32_t zoom_min;       // 100 where no lens table applies
    int32_t zoom_max;
    int32_t focus_min;
    int32_t focus_max;
    int32_t visca_zoom_min;
    int32_t visca_zoom_max;
    int32_t pan_max;
    int32_t tilt_max;
    int32_t home_pan;       // home_info
    int32_t home_tilt;
    int32_t home_focus;
    int32_t home_zoom;
    int32_t speed_mode;     // speed_info.mode
    int32_t pan_speed;
    int32_t tilt_speed;
    int32_t focus_speed;
    int32_t zoom_speed;
    char device_name[256];
    uint8_t product_flag;   // from the product configuration (keyboard discovery)
    int32_t rtsp_port;
};
static_assert(sizeof(PtzAttr) == 336, "PtzAttr is copied as 336 bytes");
// Copies the PTZ attribute record into buf (336 bytes); nothing for null.
void PTZControl_Get_Attr(void *buf);

// Sends bytes on the serial PTZ port (as from port 0): 0, also when there
// is no port; -1 before the PTZ control object exists.
int PTZControl_Serial_Send(const uint8_t *bytes, int count);

// The NDI tally state last received: 0 none, 1 preview, 2 program, 3 both.
int ndi_get_tally_state();

// ---- what the servers and forwarders above the PTZ control object use -------

// The message callbacks of the service context: slot 2 runs an internal
// message and fills the reply; slot 4 answers it as JSON text.
using PtzMessageFn = int (*)(const Json &req, Json &reply);
using PtzReplyTextFn = std::string (*)(const Json &req);

struct PTZSerialPort;
struct ViscaServer;
struct ViscaClient;
struct PelcoReceiver;
struct PelcoClient;

// What the servers, the Pelco receivers and the serial port are handed: the
// object's parts, its callbacks and its attribute record.
struct PtzServiceContext {
    PTZSerialPort *serial_port = nullptr;
    ViscaServer *visca_server = nullptr; // set by the server start
    ViscaClient *visca_client = nullptr;
    PelcoReceiver *pelco_receiver = nullptr;
    PelcoClient *pelco_client = nullptr;
    // Slots 2 and 4 (the only ones in use); empty until set.
    std::atomic<PtzMessageFn> callback2{nullptr};
    std::atomic<PtzReplyTextFn> callback4{nullptr};
    // The attribute record: the API threads change the speed words while
    // the server threads read it, so every access holds attr_mu (or goes
    // through PTZControl_Get_Attr).
    mutable std::mutex attr_mu;
    PtzAttr attr{};
};

// What the PTZ control and keyboard objects call of the VISCA server, the
// VISCA client and the searcher of VISCA-over-IP cameras. The VISCA side
// builds on this subsystem and hands them in (visca_ptz_peers, visca.h);
// until then they answer "not there".
struct PtzViscaHooks {
    // VISCA server.
    ViscaServer *(*ViscaServer_New)();
    void (*ViscaServer_Delete)(ViscaServer *server);
    void (*ViscaServer_Set_Camera_Flag)(ViscaServer *server, int flag);
    void (*ViscaServer_Set_Tcp_Port)(ViscaServer *server, int port);
    void (*ViscaServer_Set_Udp_Port)(ViscaServer *server, int port);
    int (*ViscaServer_Set_Addr)(ViscaServer *server, int address);
    int (*ViscaServer_Start)(ViscaServer *server, PtzServiceContext *ctx);
    int (*ViscaServer_Stop)(ViscaServer *server);
    SonyViscaDeviceMap (*Search_SonyViscaDevices)(ViscaServer *server, int seconds);
    // VISCA client.
    ViscaClient *(*ViscaClient_New)();
    void (*ViscaClient_Delete)(ViscaClient *client);
    int (*ViscaClient_Net_Ready)(ViscaClient *client, int sony_framing);
    void (*ViscaClient_Set_Product_Id)(ViscaClient *client, int product_id);
    int (*Init_VISCA_Client_IP)(ViscaClient *client, int transport, const char *ip, int port, int address);
    int (*Init_VISCA_Client_Serial)(ViscaClient *client, int transport, int baudrate_id, int address);
    void (*Set_VISCA_Client_Speed)(ViscaClient *client, int mode, int pan, int tilt, int focus, int product_id);
    void (*Close_VISCA_Client)(ViscaClient *client);
    int (*Get_Connect_Status)(ViscaClient *client);
    int (*Send_VISCA_JSON_CMD)(ViscaClient *client, const Json &req, Json &reply, int sony_framing);
    int (*Send_VISCA_CMD)(ViscaClient *client, const NdiPtzCmd &cmd);
    int (*Send_Raw_CMD)(ViscaClient *client, const uint8_t *bytes, int count);
    int (*Send_Raw_CMD_Reply)(ViscaClient *client, const uint8_t *bytes, int count, int framed);
    // The keyboard's searcher of VISCA-over-IP cameras.
    int (*SonyViscaDiscovery_Init)(int debug);
    void (*SonyViscaDiscovery_Deinit)();
    SonyViscaDeviceMap (*SonyViscaDiscovery_Search)(int seconds);
};
// Installs them among the PTZ control object's hooks and puts what is
// installed in force.
void ptz_control_hooks_install_visca(const PtzViscaHooks &visca);

// Forwarded commands, serialised among themselves; dropped while the object
// is not initialised or no client is set up.
void PTZControl_Forward(const PtzForwardCmd &cmd);

// The joystick keyboard's camera slots and their client settings, which the
// camera controller fills.
#include "ptz_control.h"
#include "ptz_keyboard.h"
