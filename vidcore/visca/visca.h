// VISCA.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"
#include "wire/visca_decode.h"
#include "wire/visca_wire.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Framework;
struct ProductConfig;
struct PtzServiceContext;
struct NdiPtzCmd;

// The "visca" internal message: the external_setup document's visca object.
int visca_module_getinfo(Framework &fw, Json &req, Json &reply);
// /external getinfo: the whole external_setup document.
int external_module_getinfo(Framework &fw, Json &req, Json &reply);
// The /external route entry.
int external_module_entry(Framework &fw, const std::string &body, Json &reply);

// ---- the VISCA server and client of the PTZ control object -------------------

class NetServer;

// The VISCA server: its settings, its listeners while it runs, and the
// cameras its searching client found. One lives in the PTZ control object.
struct ViscaServer {
    int32_t sonyPort = 52381;      // VISCA over IP
    int32_t discoveryPort = 52380; // discovery
    int32_t udpPort = 5231;
    int32_t tcpPort = 5230;
    int32_t address = 0;
    NetServer *tcpServer = nullptr;
    NetServer *udpServer = nullptr;
    NetServer *sonyServer = nullptr;
    NetServer *discoveryServer = nullptr;
    NetServer *searchServer = nullptr; // the searching client (keyboard only)
    uint8_t cameraFlag = 0; // camera product: packets start under serial rules
    // The searching client's thread fills the map while a search empties
    // and copies it on the caller's thread.
    std::mutex devices_mu;
    SonyViscaDeviceMap devices;
    size_t devices_dropped = 0; // answers of this search past the map's room

    ViscaServer() = default;
    ViscaServer(const ViscaServer &) = delete;
    ViscaServer &operator=(const ViscaServer &) = delete;
};
// The server as the PTZ control object holds it (through its table).
ViscaServer *ViscaServer_New();
void ViscaServer_Delete(ViscaServer *server);
void ViscaServer_Set_Camera_Flag(ViscaServer *server, int flag);
void ViscaServer_Set_Tcp_Port(ViscaServer *server, int port);
void ViscaServer_Set_Udp_Port(ViscaServer *server, int port);
// Keeps 0 to 7 (anything else becomes 1) and returns the address kept; a
// running server answers under it at once.
int ViscaServer_Set_Addr(ViscaServer *server, int address);
// Starts the listeners with the context's attribute record and its API
// message function (slot 2): 1.
int ViscaServer_Start(ViscaServer *server, PtzServiceContext *ctx);
// Stops and deletes the listeners: 0.
int ViscaServer_Stop(ViscaServer *server);
// Stop, then forget the discovered cameras.
void ViscaServer_Destroy(ViscaServer *server);
// Inserts the device under the key of the dotted text, or replaces the
// texts of the one stored there; the number of devices in the map. A full
// map (kSonyViscaDevicesMax) takes no further key.
int ViscaServer_Put_Device(ViscaServer *server, const char *ip_text, const SonyViscaDevice &device);
// The devices a search of that many seconds (3 to 10) found through the
// searching client; empty at once where there is none.
SonyViscaDeviceMap Search_SonyViscaDevices(ViscaServer *server, int seconds);

// The standalone searcher of the keyboard's camera list (at most
// kSonyViscaDevicesMax cameras a search).
int SonyViscaDiscovery_Init(int debug);
void SonyViscaDiscovery_Deinit();
SonyViscaDeviceMap SonyViscaDiscovery_Search(int seconds);

// Execution entries: one received packet in, the reply to send back out.
// The serial PTZ port hands a plain VISCA frame or one with the VISCA-over-IP
// header (serial rules); the listeners use the network forms.
ViscaReply visca_exec_packet(int serial_rules, const uint8_t *bytes, int count);
ViscaReply visca_exec_serial_packet(const uint8_t *frame, int count);
ViscaReply visca_exec_ip_packet_impl(int serial_rules, const uint8_t *datagram, int count);
ViscaReply visca_exec_ip_packet(const uint8_t *frame, int count);

// The VISCA client of one external camera. Transports: 0 TCP, 1 UDP,
// 2 the camera serial link, 3 the internal serial port "/dev/ttyS1",
// 4 VISCA over IP (UDP with the VISCA-over-IP header).
class NetClient;
constexpr int VISCA_CLIENT_IP_BUFFER = 100;
// A camera that never falls silent must not keep a command waiting (and
// its reply list growing) for ever: collection ends at this many messages.
constexpr int VISCA_CLIENT_REPLIES_MAX = 64;
struct ViscaClient {
    // Held across a whole send and reply wait; the translations call one
    // another while holding it.
    std::recursive_mutex lock;
    int32_t transport = -1;
    int32_t address = 1;
    std::unique_ptr<NetClient> tcp_client;
    std::unique_ptr<NetClient> udp_client;
    std::unique_ptr<NetClient> ip_client;
    int serial_fd = -1;
    int32_t baud_rate = 0;
    int32_t link_status = 0; // 0 no transport, 1 answering, 2 silent or failed
    int32_t silent_count = 0;
    uint32_t ip_sequence = 0;
    uint8_t ip_buffer[VISCA_CLIENT_IP_BUFFER] = {};
    int32_t ip_buffer_len = 0;
    // The last decoded inquiry answer per operation: for transport 3, and
    // for every other transport.
    Json inquiry_cache = Json::object();
    Json internal_inquiry_cache = Json::object();
    int32_t flip_toggle = 1;
    int32_t mirror_toggle = 1;
    int32_t internal_flip_toggle = 1;
    int32_t internal_mirror_toggle = 1;
    // Set by the owner after opening.
    int32_t speed_limits_set = 0;
    int32_t pan_speed_limit = 0;
    int32_t tilt_speed_limit = 0;
    int32_t product_id = 0;

    ViscaClient();
    ~ViscaClient();
    ViscaClient(const ViscaClient &) = delete;
    ViscaClient &operator=(const ViscaClient &) = delete;
};
// The client as the PTZ control objects hold it (through their table).
ViscaClient *ViscaClient_New();
void ViscaClient_Delete(ViscaClient *client);
// 1 when the client's network transport is open (with sony_framing its
// VISCA-over-IP one, else TCP or UDP), else 0.
int ViscaClient_Net_Ready(ViscaClient *client, int sony_framing);
// This device's product id alone (Set_VISCA_Client_Speed sets it with the
// speeds).
void ViscaClient_Set_Product_Id(ViscaClient *client, int product_id);
// Opens the transport toward the camera at address 1 to 7: 0 when open,
// -1 otherwise (also for an address outside 1 to 7).
int Init_VISCA_Client(ViscaClient *client, int transport, const char *ip, int port, int baudrate_id, int address);
int Init_VISCA_Client_IP(ViscaClient *client, int transport, const char *ip, int port, int address);
int Init_VISCA_Client_Serial(ViscaClient *client, int transport, int baudrate_id, int address);
// The owner's speed mode (non-zero: the limits below hold), pan and tilt
// limits in VISCA steps, and this device's product id.
void Set_VISCA_Client_Speed(ViscaClient *client, int mode, int pan, int tilt, int focus, int product_id);
// Ends a pending focus stop of this client, then closes everything.
void Close_VISCA_Client(ViscaClient *client);
// 1 connected, 2 not connected, 0 no transport.
int Get_Connect_Status(ViscaClient *client);
// Sends count bytes and collects the camera's replies into reply (a scratch
// packet when null); with stop_at_completion the wait ends at ACK and
// completion, else at silence. -1 for bad arguments or a missing or failed
// network client, else 1.
int Send_VISCA_Client_CMD(ViscaClient *client, const uint8_t *bytes, int count, ViscaPacket *reply,
                          int stop_at_completion, int framed);
// A JSON "ptz_ctrl" or "image" command; inquiries fill reply "data". -1
// when the command has no VISCA form or the camera refused it; else 0
// (framed) or 1.
int Send_VISCA_JSON_CMD(ViscaClient *client, const Json &req, Json &reply, int sony_framing);
// The camera's maximum pan and tilt speed steps; the outputs are written
// only when it answers. 0.
int Get_PanTilt_MaxSpeed(ViscaClient *client, int *pan_max, int *tilt_max);
// Fills reply "data" from the replies (or the remembered answer of the
// operation): 1, else 0 with "data" an empty object.
int Decode_Inquiry_Reply(ViscaClient *client, const std::string &opt, Json &reply,
                         std::vector<ViscaMessage> &replies, int framed);
// Decode_Inquiry_Reply, falling back on `remembered` when not null: 0, or
// -1 when nothing at all is known.
int Apply_Inquiry_Reply(ViscaClient *client, const std::string &opt, Json &reply,
                        std::vector<ViscaMessage> &replies, int framed, const Json &remembered);
// A command by number (pan/tilt, zoom, presets, focus, tally, inquiry):
// the send's result, or -1 when the values select no packet.
int Send_VISCA_CMD(ViscaClient *client, const NdiPtzCmd &cmd);
// The process's one focus-stop thread, started for this client unless it
// runs already; it stops the focus about 4 s after the last id-6 command.
void Start_Focus_Thread(ViscaClient *client);
void thr_focus();
// At most 32 raw bytes with the address byte set: without waiting for a
// reply, and with a wait (in a VISCA-over-IP header when framed).
int Send_Raw_CMD(ViscaClient *client, const uint8_t *bytes, int count);
int Send_Raw_CMD_Reply(ViscaClient *client, const uint8_t *bytes, int count, int framed);
// Opens and configures "/dev/ttyS1" at the client's rate: 0, or -1.
int Open_InternalSerial_fd(ViscaClient *client);
// One reply burst of the internal serial port into the packet's replies:
// the byte count, or -2.
int receive_serial_data(int fd, ViscaPacket *reply);

// The server's, the client's and the searcher's functions above, as the
// PTZ control object's table takes them (ptz_control_hooks_install_visca).
PtzViscaHooks visca_ptz_peers();
