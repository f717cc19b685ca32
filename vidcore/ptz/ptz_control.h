// The PTZ control object: the servers through which the device answers PTZ
// protocols from outside (VISCA over TCP, UDP and IP, Pelco-D/P on the
// serial PTZ port) and the one client through which a box drives an
// external camera. One process-wide object, reached through the
// PTZControl_* functions, which refuse (-1, or nothing) until
// PTZControl_Init ran and again once PTZControl_Destroy ran.
#pragma once

#include "ptz.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct ProductConfig;
struct Onvif_Client;

// The VISCA server and clients are the VISCA side's objects: the PTZ control
// objects hold them through pointers that side made (PtzControlHooks), and
// free them with the function that came with them. Null where there is no
// VISCA side; the table's entries take null as "not there".
template <class T> struct PtzPeerDelete {
    void (*del)(T *) = nullptr;
    void operator()(T *p) const {
        if (del)
            del(p);
    }
};
using ViscaServerHandle = std::unique_ptr<ViscaServer, PtzPeerDelete<ViscaServer>>;
using ViscaClientHandle = std::unique_ptr<ViscaClient, PtzPeerDelete<ViscaClient>>;
// A new one through the table (ptz_control_peers.h).
ViscaServerHandle ptz_make_visca_server();
ViscaClientHandle ptz_make_visca_client();

// VISCA-over-IP cameras listen on this port whatever the settings say.
constexpr int kSonyViscaPort = 52381;

// ---- the parts of the object that the rest of the subsystem provides -------

struct PtzServiceContext;

// The start record of the serial PTZ port.
struct PtzSerialStart {
    PtzServiceContext *ctx;
    int32_t mode; // 0 automatic, 1 VISCA only, 2 Pelco-P only, 3 Pelco-D only
    int32_t visca_addr;
    int32_t pelco_p_addr;
    int32_t pelco_d_addr;
    int32_t baudrate;
    int32_t product_id;
};

// One message of the serial PTZ port's queue: a frame received on
// serial_id 0 or 2 to execute, or (write flag 1) bytes for serial_id 0.
struct PtzSerialMsg {
    uint8_t data[1024];
    int32_t length;
    int32_t source;
    uint8_t write;
};

// The serial PTZ port.
struct PTZSerialPort {
    // serial_id 0, 1, 2; -1 when closed. Changed only under line_mu and
    // that id's write_mu, so a holder of either reads them safely.
    int32_t fd[3] = {-1, -1, -1};
    std::atomic<bool> run{false};
    // Changed by API threads while the port's threads read them.
    std::atomic<int32_t> mode{0}; // 0 automatic, 1 VISCA only, 2 Pelco-P only, 3 Pelco-D only
    std::atomic<int32_t> visca_addr{0}, pelco_p_addr{0}, pelco_d_addr{0};
    std::atomic<int32_t> baudrate{0};
    std::atomic<int32_t> product_id{0};
    PtzServiceContext *ctx = nullptr; // set before the threads start
    std::thread listen_thread, send_thread;
    // Guards the queue; the send thread waits on queue_cv.
    std::mutex mu;
    std::condition_variable queue_cv;
    std::deque<PtzSerialMsg> queue;
    // Opening, closing and re-configuring the lines.
    std::mutex line_mu;
    // One writer at a time on each line, so replies and notices never
    // interleave their bytes.
    std::mutex write_mu[3];
    // Wakes the listen thread for the stop.
    int wake[2] = {-1, -1};
};
// Opens the lines and starts the listen and send threads: 0, or -1.
int Serial_StartThr(PTZSerialPort *port, const PtzSerialStart &start);
// Stops the threads, empties the queue, closes the lines: 0.
int Serial_CloseThr(PTZSerialPort *port);
int Set_Mode(PTZSerialPort *port, int mode);
// Address types: 1 VISCA, 2 Pelco-P, 3 Pelco-D; others are ignored.
int Set_Addr(PTZSerialPort *port, int type, int address);
int Set_Serial_Baudrate(PTZSerialPort *port, int baud);
// Queues bytes to be written on serial_id 0 as coming from `source`: 0, or
// -1 for a count of 0 or less.
int serial_queue_and_write(PTZSerialPort *port, int source, const uint8_t *bytes, int count);

// The Pelco-D/P client toward an external camera on the camera serial link.
struct PelcoClient {
    int32_t pelco_d_address = -1;
    int32_t pelco_p_address = -1;
    int32_t baud_rate = -1;
    bool is_open = false;
};
struct NdiPtzCmd;
// Opens the link for Pelco-D or Pelco-P commands to that address: 0, or -1.
int Init_PELCOD_Client(PelcoClient *client, int baudrate_id, int address);
int Init_PELCOP_Client(PelcoClient *client, int baudrate_id, int address);
int pelco_client_close(PelcoClient *client);
bool pelco_client_is_ready(PelcoClient *client);
// A JSON "ptz_ctrl" command as Pelco frames; negative when not sent.
int Send_PELCOD_JSON_CMD(PelcoClient *client, const Json &req);
int Send_PELCOP_JSON_CMD(PelcoClient *client, const Json &req);
// A command by number.
int Send_PELCOD_CMD(PelcoClient *client, const NdiPtzCmd &cmd);
int Send_PELCOP_CMD(PelcoClient *client, const NdiPtzCmd &cmd);
// A decoded VISCA command translated into Pelco frames.
int Send_VISCAIP_TO_PELCOD_CMD(PelcoClient *client, const ViscaItem *item);
int Send_VISCAIP_TO_PELCOP_CMD(PelcoClient *client, const ViscaItem *item);

// The Pelco-D and Pelco-P receivers of the serial PTZ port: frames for this
// device's addresses become internal messages through the callback.
// The serial PTZ port's sending thread feeds it while API threads change the
// addresses, so its members are atomic.
struct PelcoReceiver {
    std::atomic<int32_t> d_address{0};
    std::atomic<int32_t> p_address{0};
    std::atomic<PtzMessageFn> callback{nullptr};
};
// Sides: 1 Pelco-D, 2 Pelco-P.
void pelco_receiver_init(PelcoReceiver *rx, int d_address, int p_address, PtzMessageFn callback);
int pelco_receiver_input(PelcoReceiver *rx, int side, const uint8_t *bytes, int count);
// 0 when the address was taken, -1 out of range; other sides 0, no effect.
int pelco_receiver_set_address(PelcoReceiver *rx, int side, int address);

// The joystick keyboard's control object, used instead of this one on
// product 13.
int PTZ_KB_Control_Init(const PtzAttr &attr, ProductConfig *cfg);
void PTZ_KB_Control_Destroy();
int PTZ_KB_Control_Transmit(const Json &req, Json &reply);
// The controller speed record (mode, pan, tilt, focus, zoom) for the
// keyboard's cameras.
void PTZ_KB_Set_Speed_Info(int mode, int pan, int tilt, int focus, int zoom);

// ---- records of the object ----------------------------------------------------

// The servers' settings from external_setup "visca", "pelco", "serial".
struct PtzServerSettings {
    int32_t visca_tcp_port;
    int32_t visca_udp_port;
    // The serial port's start record; ctx and product_id are written by the
    // server start, mode is 0 when the setting is outside 0 to 3, baudrate is
    // the rate of "serial"."baudrate"."selected_id".
    PtzSerialStart serial;
};

// One client configuration, zero-filled before it is built: a field that a
// protocol does not set stays 0 or empty.
struct PtzClientSettings {
    int32_t protocol;
    char ip[128];
    int32_t port;
    int32_t type; // connection: 0 TCP, 1 UDP
    int32_t addr;
    int32_t baudrate_id;
    int32_t addr_fix;
    OnvifSourceInfo onvif;
    int32_t pelco_d_baudrate_id;
    int32_t pelco_d_addr;
    int32_t pelco_p_baudrate_id;
    int32_t pelco_p_addr;
};

struct PtzSpeedInfo {
    int32_t mode, pan, tilt, focus, zoom;
};

// ---- the operations ---------------------------------------------------------

// The attribute record from the settings, as the PTZ control start fills it.
PtzAttr ptz_attr_fill(Framework &fw);

// Copies the record in and marks the object initialised: 0, or -1 for a
// null configuration (the object stays as it was).
int PTZControl_Init(const PtzAttr &attr, ProductConfig *cfg);
// Slot 2 or 4; a null function empties the slot; other slots are ignored.
void PTZControl_Set_Callback(int slot, PtzMessageFn fn);
void PTZControl_Set_Callback(int slot, PtzReplyTextFn fn);
// Start-up and API-time set-up from external_setup. Each works on its own
// copy of the document. A missing or wrong-typed setting raises the JSON
// library's type error to the caller, and nothing is started or changed.
void PTZControl_Server_Init(Json external_setup);
int PTZControl_Server_Reinit(Json external_setup);
void PTZControl_Client_Init(Json external_setup);
int PTZControl_Client_Modify(Json external_setup);
void PTZControl_Destroy();

int PTZControl_Set_Serial_Mode(int mode);
// Types: 1 VISCA server, 2 Pelco-P receiver, 3 Pelco-D receiver.
int PTZControl_Set_Server_Addr(int type, int address);
int PTZControl_Set_Serial_Baudrate(int baudrate_id);
void PTZControl_Set_Speed_Info(int mode, int pan, int tilt, int focus, int zoom);
// The five speed words of the attribute record; all 0 while not initialised.
PtzSpeedInfo PTZControl_Get_Speed_Info();
SonyViscaDeviceMap PTZControl_Search_Sony_Devices(int seconds);
// Copies of the stored records; a null destination is ignored.
void PTZControl_Get_Client_Settings(PtzClientSettings *dst);
void PTZControl_Get_Server_Settings(PtzServerSettings *dst);
// The ONVIF client's state for protocol 2 (1 healthy, 2 failed, 3 HTTP
// 401), else 0.
int PTZControl_Onvif_Status();

// Routing of one JSON "ptz_ctrl" or "image" command to the client: sets
// "rsp" to "succeed", then PTZControl_Route on a copy of the request.
int PTZControl_Transmit(const Json &req, Json &reply);
// -1 before initialisation; 0 otherwise, the client's failures written into
// the reply as status codes. A "group" or "opt" that is not a string raises
// the JSON library's type error.
int PTZControl_Route(Json req, Json &reply);
// PTZControl_Forward (ptz.h) of a copy, under the forwarding lock.
void PTZControl_Forward_Exec(const PtzForwardCmd &cmd);
void ptz_forward_raw(int protocol, PtzServiceContext *ctx, const ViscaItem *item);
void ptz_forward_by_id(int protocol, PtzServiceContext *ctx, const NdiPtzCmd *cmd);
int ptz_forward_raw_reply(int protocol, PtzServiceContext *ctx, const PtzRawPacket *raw);
// The VISCA client's connection state for protocols 1, 3 and 8, else 0;
// -1 before initialisation.
int PTZControl_Visca_Status();
