// The PTZ control object: its records, its start from external_setup, its
// re-configuration and its release.
#include "ptz_control_internal.h"

#include "log.h"
#include "product_config.h"

#include <cstdio>
#include <cstring>
#include <string>

PTZControl::PTZControl() : visca_server(ptz_make_visca_server()), visca_client(ptz_make_visca_client()) {
    ctx.serial_port = &serial_port;
    ctx.visca_server = visca_server.get();
    ctx.visca_client = visca_client.get();
    ctx.pelco_receiver = &pelco_receiver;
    ctx.pelco_client = &pelco_client;
}

PTZControl &ptz_control_object() {
    // Never destroyed: server threads and late callers may still reach it
    // while the process exits, and every client it held was released by
    // PTZControl_Destroy in the shutdown sequence.
    static PTZControl *obj = [] {
        ptz_control_peers();
        return new PTZControl;
    }();
    return *obj;
}

namespace {

PTZControl &control_obj() { return ptz_control_object(); }
bool control_initialised() { return control_obj().initialised.load() != 0; }

std::string json_text(const Json &v) { return v.get<std::string>(); }

// Copies at most max_chars characters and terminates the text; the buffer
// holds max_chars + 1 bytes or more.
void copy_text(char *dst, size_t max_chars, const std::string &s) {
    const size_t n = std::min(max_chars, s.size());
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// ---- reading external_setup ---------------------------------------------------
// Each reader works on the caller's copy: a missing key reads as null and
// raises the JSON library's type error, as does a member of the wrong type.

PtzServerSettings read_server_settings(Json &doc) {
    PtzServerSettings s{};
    Json &visca = doc["visca"];
    s.visca_tcp_port = ptz_json_int(visca["tcp_port"]);
    s.visca_udp_port = ptz_json_int(visca["udp_port"]);
    s.serial.visca_addr = ptz_json_int(visca["addr"]);
    Json &pelco = doc["pelco"];
    s.serial.pelco_d_addr = ptz_json_int(pelco["addr_D"]);
    s.serial.pelco_p_addr = ptz_json_int(pelco["addr_P"]);
    Json &serial = doc["serial"];
    s.serial.baudrate = ptz_control_peers().baudrate_from_id(ptz_json_int(serial["baudrate"]["selected_id"]));
    const int model = ptz_json_int(serial["model"]);
    s.serial.mode = (model >= 0 && model <= 3) ? model : 0;
    return s;
}

void read_visca_ip(PtzClientSettings &c, Json &entry) { copy_text(c.ip, 127, json_text(entry["ip"])); }

// The ONVIF camera's connection block. The password is kept for the client
// only: no log line shows it.
void read_onvif(PtzClientSettings &c, Json &entry) {
    const std::string ip = json_text(entry["ip"]);
    LOGE("onvif ip=%s \n", ip.c_str());
    const std::string user = json_text(entry["username"]);
    const std::string password = json_text(entry["password"]);
    // /ptzctrl stores the camera's port as "onvif_port"; older settings
    // name it "port".
    const bool stored = entry.is_object() && entry.contains("onvif_port");
    const int port = ptz_json_int(entry[stored ? "onvif_port" : "port"]);
    copy_text(c.onvif.ip_addr, sizeof(c.onvif.ip_addr) - 1, ip);
    copy_text(c.onvif.username, sizeof(c.onvif.username) - 1, user);
    copy_text(c.onvif.password, sizeof(c.onvif.password) - 1, password);
    c.onvif.port = port;
}

// Sony VISCA over IP: the camera's own port, whatever "port" says.
void read_sony(PtzClientSettings &c, Json &entry) {
    read_visca_ip(c, entry);
    c.port = kSonyViscaPort;
    c.addr = ptz_json_int(entry["addr"]);
    if (entry.is_object() && entry.contains("addr_fix"))
        c.addr_fix = ptz_json_int(entry["addr_fix"]);
}

// The start-up and the API-time readings differ only in the order they
// read protocol 1's keys (which decides which type error a broken entry
// raises first). Both read the same connection details for ONVIF and Sony
// VISCA over IP, so a start-up connects to the camera the settings name.
PtzClientSettings read_client_settings(Json &doc, bool modify) {
    Json &ps = doc["ptz_settings"];
    const int protocol = ptz_json_int(ps["protocol"]);
    Json &list = ps["protocol_list"];
    if (list.is_null())
        list = Json::array();
    else if (!list.is_array())
        (void)list[size_t(0)]; // the library's type error 305 with the type's name
    // Past the end (or before the start) the entry reads as null, so every
    // key read from it raises the type error: only protocols that read none
    // get through.
    Json entry = (protocol >= 0 && static_cast<size_t>(protocol) < list.size()) ? list[protocol] : Json();

    PtzClientSettings c;
    memset(&c, 0, sizeof(c));
    c.protocol = protocol;
    switch (protocol) {
    case P_VISCA_OVER_IP:
        if (!modify)
            read_visca_ip(c, entry);
        c.port = ptz_json_int(entry["port"]);
        c.addr = ptz_json_int(entry["addr"]);
        c.addr_fix = ptz_json_int(entry["addr_fix"]);
        c.type = ptz_json_int(entry["type"]);
        if (modify)
            read_visca_ip(c, entry);
        break;
    case P_ONVIF:
        // Without an entry the client opens with an empty block and reports
        // its failed connection per command.
        if (!entry.is_null())
            read_onvif(c, entry);
        break;
    case P_VISCA:
        c.baudrate_id = ptz_json_int(entry["baudrate_id"]);
        c.addr = ptz_json_int(entry["addr"]);
        c.addr_fix = ptz_json_int(entry["addr_fix"]);
        break;
    case P_PELOCO_D:
        c.pelco_d_baudrate_id = ptz_json_int(entry["baudrate_id"]);
        c.pelco_d_addr = ptz_json_int(entry["addr"]);
        break;
    case P_PELOCO_P:
        c.pelco_p_baudrate_id = ptz_json_int(entry["baudrate_id"]);
        c.pelco_p_addr = ptz_json_int(entry["addr"]);
        break;
    case P_VISCA_Internal:
        c.addr = ptz_json_int(entry["addr"]);
        c.baudrate_id = ptz_json_int(entry["baudrate_id"]);
        c.addr_fix = ptz_json_int(entry["addr_fix"]);
        break;
    case P_SONY_VISCA_OVER_IP:
        read_sony(c, entry);
        break;
    default:
        break;
    }
    return c;
}

// ---- servers --------------------------------------------------------------------

// Caller holds server_mu.
int server_init(PtzServerSettings s) {
    PTZControl &o = control_obj();
    if (!control_initialised())
        return -1;
    PtzControlPeers &p = ptz_control_peers();
    s.serial.product_id = o.attr().product_id;
    s.serial.ctx = &o.ctx;
    {
        std::lock_guard<std::mutex> lk(o.state_mu);
        o.server = s;
    }
    LOGD("server_init visca_tcp=%d,visca_udp=%d,visca_addr=%d\n", s.visca_tcp_port, s.visca_udp_port,
         s.serial.visca_addr);
    LOGD("server_init pelco_p_addr=%d,pelco_d_addr=%d,baudrate=%d\n", s.serial.pelco_p_addr, s.serial.pelco_d_addr,
         s.serial.baudrate);

    p.ViscaServer_Set_Tcp_Port(o.visca_server.get(), s.visca_tcp_port);
    p.ViscaServer_Set_Udp_Port(o.visca_server.get(), s.visca_udp_port);
    const int addr = s.serial.visca_addr;
    p.ViscaServer_Set_Addr(o.visca_server.get(), (addr >= 1 && addr <= 7) ? addr : 1);
    p.ViscaServer_Start(o.visca_server.get(), &o.ctx);
    p.pelco_receiver_init(&o.pelco_receiver, s.serial.pelco_d_addr, s.serial.pelco_p_addr, o.ctx.callback2.load());
    p.Serial_StartThr(&o.serial_port, s.serial);
    puts("server_init Done!");
    return 0;
}

// Caller holds server_mu.
void server_stop() {
    PTZControl &o = control_obj();
    PtzControlPeers &p = ptz_control_peers();
    p.Serial_CloseThr(&o.serial_port);
    puts("Serial_CloseThr Done!");
    p.ViscaServer_Stop(o.visca_server.get());
    puts("Visca_CloseServer Done!");
}

// ---- the client -----------------------------------------------------------------

// Caller holds client_mu exclusively.
void give_visca_client_speeds(PTZControl &o) {
    const PtzAttr a = o.attr();
    ptz_control_peers().Set_VISCA_Client_Speed(o.visca_client.get(), a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed,
                                               a.product_id);
}

// Caller holds client_mu exclusively.
int client_init_locked(const PtzClientSettings &c) {
    PTZControl &o = control_obj();
    if (!control_initialised())
        return -1;
    PtzControlPeers &p = ptz_control_peers();
    {
        std::lock_guard<std::mutex> lk(o.state_mu);
        o.client = c;
    }
    // The clients connect with the stored block, which is only rewritten
    // here, while no command uses them.
    PtzClientSettings &stored = o.client;
    int result = 0;
    switch (c.protocol) {
    case P_VISCA_OVER_IP:
        LOGD("client_init P_VISCA_OVER_IP.\n");
        LOGD("type=%d,ip=%s,port=%d,addr=%d\n", c.type, c.ip, c.port, c.addr);
        give_visca_client_speeds(o);
        if (c.type == 0 || c.type == 1)
            p.Init_VISCA_Client_IP(o.visca_client.get(), c.type, c.ip, c.port, c.addr);
        break;
    case P_ONVIF:
        if (!o.onvif)
            o.onvif = p.Onvif_Client_New();
        if (o.onvif && p.Onvif_Client_SetOnvifSourceInfo(o.onvif, &stored.onvif) == 0) {
            LOGD("Onvif Client SetOnvifSourceInfo connect success\n");
        } else {
            LOGE("Onvif Client SetOnvifSourceInfo connect failed\n");
            result = -2;
        }
        break;
    case P_VISCA:
    case P_VISCA_Internal:
        LOGD(c.protocol == P_VISCA ? "client_init P_VISCA.\n" : "client_init P_VISCA_Internal.\n");
        LOGD("baudrate_id=%d,addr=%d,addr_fix=%d \n", c.baudrate_id, c.addr, c.addr_fix);
        p.Init_VISCA_Client_Serial(o.visca_client.get(), c.protocol == P_VISCA ? 2 : 3, c.baudrate_id, c.addr);
        give_visca_client_speeds(o);
        break;
    case P_PELOCO_D:
        LOGD("client_init P_PELOCO_D.\n");
        p.Init_PELCOD_Client(&o.pelco_client, c.pelco_d_baudrate_id, c.pelco_d_addr);
        break;
    case P_PELOCO_P:
        LOGD("client_init P_PELOCO_P.\n");
        p.Init_PELCOP_Client(&o.pelco_client, c.pelco_p_baudrate_id, c.pelco_p_addr);
        break;
    case P_SONY_VISCA_OVER_IP:
        LOGD("client_init P_SONY_VISCA_OVER_IP.\n");
        LOGD("ip=%s,port=%d,addr=%d\n", c.ip, c.port, c.addr);
        give_visca_client_speeds(o);
        p.Init_VISCA_Client_IP(o.visca_client.get(), 4, c.ip, c.port, c.addr);
        break;
    default:
        // The NDI source and the USB camera are reached directly by the
        // routing; nothing to open.
        break;
    }
    // Ready also after a failed ONVIF connection: each routed command then
    // reports the failure.
    o.client_ready = 1;
    return result;
}

// Caller holds client_mu exclusively.
void client_close_locked() {
    PTZControl &o = control_obj();
    PtzControlPeers &p = ptz_control_peers();
    o.client_ready = 0;
    p.Close_VISCA_Client(o.visca_client.get());
    p.pelco_client_close(&o.pelco_client);
    if (o.onvif) {
        p.Onvif_Client_Delete(o.onvif);
        o.onvif = nullptr;
    }
}

bool is_visca_client_protocol(int protocol) {
    return protocol == P_VISCA_OVER_IP || protocol == P_VISCA || protocol == P_VISCA_Internal ||
           protocol == P_SONY_VISCA_OVER_IP;
}

} // namespace

// ---- the operations ---------------------------------------------------------------

int PTZControl_Init(const PtzAttr &attr, ProductConfig *cfg) {
    PTZControl &o = control_obj();
    PtzControlPeers &p = ptz_control_peers();
    p.serial_mode_gpio_init();
    if (!cfg)
        return -1;
    o.cfg = cfg;
    {
        std::lock_guard<std::mutex> lk(o.ctx.attr_mu);
        o.ctx.attr = attr;
    }
    if (is_camera_product(attr.product_id))
        p.ViscaServer_Set_Camera_Flag(o.visca_server.get(), 1);
    else if (is_box_product(attr.product_id))
        p.ViscaServer_Set_Camera_Flag(o.visca_server.get(), 0);
    o.initialised = 1;
    return 0;
}

void PTZControl_Set_Callback(int slot, PtzMessageFn fn) {
    if (slot == 2)
        control_obj().ctx.callback2 = fn;
}

void PTZControl_Set_Callback(int slot, PtzReplyTextFn fn) {
    if (slot == 4)
        control_obj().ctx.callback4 = fn;
}

void PTZControl_Server_Init(Json doc) {
    LOGD("PTZControl_Server_Init Start\n");
    const PtzServerSettings s = read_server_settings(doc);
    {
        std::lock_guard<std::mutex> lk(control_obj().server_mu);
        server_init(s);
    }
    LOGD("PTZControl_Server_Init Done\n");
}

int PTZControl_Server_Reinit(Json doc) {
    const PtzServerSettings s = read_server_settings(doc);
    std::lock_guard<std::mutex> lk(control_obj().server_mu);
    if (!control_initialised())
        return -1;
    server_stop();
    return server_init(s);
}

void PTZControl_Client_Init(Json doc) {
    LOGD("PTZControl_Client_Init Start\n");
    const PtzClientSettings c = read_client_settings(doc, false);
    {
        std::unique_lock<std::shared_mutex> lk(control_obj().client_mu);
        client_init_locked(c);
    }
    LOGD("PTZControl_Client_Init Done\n");
}

int PTZControl_Client_Modify(Json doc) {
    const PtzClientSettings c = read_client_settings(doc, true);
    std::unique_lock<std::shared_mutex> lk(control_obj().client_mu);
    if (!control_initialised())
        return -1;
    client_close_locked();
    return client_init_locked(c);
}

void PTZControl_Destroy() {
    PTZControl &o = control_obj();
    LOGD("PTZControl_Destroy Start\n");
    o.initialised = 0;
    {
        std::lock_guard<std::mutex> lk(o.server_mu);
        server_stop();
    }
    {
        std::unique_lock<std::shared_mutex> lk(o.client_mu);
        client_close_locked();
    }
    LOGD("PTZControl_Destroy Done\n");
}

void PTZControl_Get_Attr(void *buf) {
    if (!buf)
        return;
    const PtzAttr a = control_obj().attr();
    memcpy(buf, &a, sizeof(a));
}

int PTZControl_Set_Serial_Mode(int mode) {
    if (!control_initialised())
        return -1;
    std::lock_guard<std::mutex> lk(control_obj().server_mu);
    ptz_control_peers().Set_Mode(&control_obj().serial_port, mode);
    return 0;
}

int PTZControl_Set_Server_Addr(int type, int address) {
    if (!control_initialised())
        return -1;
    PTZControl &o = control_obj();
    PtzControlPeers &p = ptz_control_peers();
    std::lock_guard<std::mutex> lk(o.server_mu);
    int r = 0;
    int32_t *word = nullptr;
    if (type == 1) {
        r = p.ViscaServer_Set_Addr(o.visca_server.get(), address);
        word = &o.server.serial.visca_addr;
    } else if (type == 2) {
        r = p.pelco_receiver_set_address(&o.pelco_receiver, 2, address);
        word = &o.server.serial.pelco_p_addr;
    } else if (type == 3) {
        r = p.pelco_receiver_set_address(&o.pelco_receiver, 1, address);
        word = &o.server.serial.pelco_d_addr;
    }
    if (word) {
        std::lock_guard<std::mutex> st(o.state_mu);
        *word = address;
    }
    p.Set_Addr(&o.serial_port, type, address);
    return r;
}

int PTZControl_Set_Serial_Baudrate(int baudrate_id) {
    if (!control_initialised())
        return -1;
    PtzControlPeers &p = ptz_control_peers();
    std::lock_guard<std::mutex> lk(control_obj().server_mu);
    p.Set_Serial_Baudrate(&control_obj().serial_port, p.baudrate_from_id(baudrate_id));
    return 0;
}

void PTZControl_Set_Speed_Info(int mode, int pan, int tilt, int focus, int zoom) {
    if (!control_initialised())
        return;
    PTZControl &o = control_obj();
    std::unique_lock<std::shared_mutex> lk(o.client_mu);
    int product_id = 0;
    {
        std::lock_guard<std::mutex> a(o.ctx.attr_mu);
        o.ctx.attr.speed_mode = mode;
        o.ctx.attr.pan_speed = pan;
        o.ctx.attr.tilt_speed = tilt;
        o.ctx.attr.focus_speed = focus;
        o.ctx.attr.zoom_speed = zoom;
        product_id = o.ctx.attr.product_id;
    }
    // The zoom factor stays in the attribute record, where the routing
    // applies it.
    if (is_visca_client_protocol(o.protocol()))
        ptz_control_peers().Set_VISCA_Client_Speed(o.visca_client.get(), mode, pan, tilt, focus, product_id);
}

PtzSpeedInfo PTZControl_Get_Speed_Info() {
    if (!control_initialised())
        return PtzSpeedInfo{0, 0, 0, 0, 0};
    const PtzAttr a = control_obj().attr();
    return PtzSpeedInfo{a.speed_mode, a.pan_speed, a.tilt_speed, a.focus_speed, a.zoom_speed};
}

SonyViscaDeviceMap PTZControl_Search_Sony_Devices(int seconds) {
    if (!control_initialised())
        return {};
    return ptz_control_peers().Search_SonyViscaDevices(control_obj().visca_server.get(), seconds);
}

void PTZControl_Get_Client_Settings(PtzClientSettings *dst) {
    if (!dst)
        return;
    std::lock_guard<std::mutex> lk(control_obj().state_mu);
    *dst = control_obj().client;
}

void PTZControl_Get_Server_Settings(PtzServerSettings *dst) {
    if (!dst)
        return;
    std::lock_guard<std::mutex> lk(control_obj().state_mu);
    *dst = control_obj().server;
}

int PTZControl_Onvif_Status() {
    if (!control_initialised())
        return 0;
    PTZControl &o = control_obj();
    std::shared_lock<std::shared_mutex> lk(o.client_mu);
    if (o.protocol() != P_ONVIF || !o.onvif)
        return 0;
    return ptz_control_peers().Onvif_Client_GetConnectStatus(o.onvif);
}
