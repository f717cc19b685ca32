// The PTZ control object: its records, its start from external_setup, its
// re-configuration and its release.
#include "ptz_control_internal.h"
#include "ptz_link.h"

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
        ptz_control_seams();
        ptz_control_hooks();
        return new PTZControl;
    }();
    return *obj;
}

namespace {

PTZControl &control_obj() { return ptz_control_object(); }
bool control_initialised() { return control_obj().initialised.load() != 0; }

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
    s.serial.baudrate = ptz_control_seams().baudrate_from_id(ptz_json_int(serial["baudrate"]["selected_id"]));
    const int model = ptz_json_int(serial["model"]);
    s.serial.mode = (model >= 0 && model <= 3) ? model : 0;
    return s;
}

// The start-up and the API-time readings differ only in the order they
// read protocol 1's keys (the link's read takes `modify`). Both read the
// same connection details for ONVIF and Sony VISCA over IP, so a start-up
// connects to the camera the settings name.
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
    if (const PtzLink *link = ptz_link(protocol))
        if (link->read)
            link->read(c, entry, modify);
    return c;
}

// ---- servers --------------------------------------------------------------------

// Caller holds server_mu.
int server_init(PtzServerSettings s) {
    PTZControl &o = control_obj();
    if (!control_initialised())
        return -1;
    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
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

    h.ViscaServer_Set_Tcp_Port(o.visca_server.get(), s.visca_tcp_port);
    h.ViscaServer_Set_Udp_Port(o.visca_server.get(), s.visca_udp_port);
    const int addr = s.serial.visca_addr;
    h.ViscaServer_Set_Addr(o.visca_server.get(), (addr >= 1 && addr <= 7) ? addr : 1);
    h.ViscaServer_Start(o.visca_server.get(), &o.ctx);
    p.pelco_receiver_init(&o.pelco_receiver, s.serial.pelco_d_addr, s.serial.pelco_p_addr, o.ctx.callback2.load());
    p.Serial_StartThr(&o.serial_port, s.serial);
    puts("server_init Done!");
    return 0;
}

// Caller holds server_mu.
void server_stop() {
    PTZControl &o = control_obj();
    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
    p.Serial_CloseThr(&o.serial_port);
    puts("Serial_CloseThr Done!");
    h.ViscaServer_Stop(o.visca_server.get());
    puts("Visca_CloseServer Done!");
}

// ---- the client -----------------------------------------------------------------

// Caller holds client_mu exclusively.
int client_init_locked(const PtzClientSettings &c) {
    PTZControl &o = control_obj();
    if (!control_initialised())
        return -1;
    {
        std::lock_guard<std::mutex> lk(o.state_mu);
        o.client = c;
    }
    // The clients connect with the stored block, which is only rewritten
    // here, while no command uses them. The NDI source and the USB camera
    // are reached directly by the routing; nothing to open.
    PtzClientSettings &stored = o.client;
    int result = 0;
    if (const PtzLink *link = ptz_link(c.protocol)) {
        if (link->connect) {
            PtzLinkCall call;
            call.visca = o.visca_client.get();
            call.pelco = &o.pelco_client;
            call.onvif = &o.onvif;
            call.attr = o.attr();
            result = link->connect(call, stored);
        }
    }
    // Ready also after a failed ONVIF connection: each routed command then
    // reports the failure.
    o.client_ready = 1;
    return result;
}

// Caller holds client_mu exclusively.
void client_close_locked() {
    PTZControl &o = control_obj();
    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
    o.client_ready = 0;
    h.Close_VISCA_Client(o.visca_client.get());
    p.pelco_client_close(&o.pelco_client);
    if (o.onvif) {
        h.Onvif_Client_Delete(o.onvif);
        o.onvif = nullptr;
    }
}

bool is_visca_client_protocol(int protocol) {
    const PtzLink *link = ptz_link(protocol);
    return link && link->visca_client;
}

} // namespace

// ---- the operations ---------------------------------------------------------------

int PTZControl_Init(const PtzAttr &attr, ProductConfig *cfg) {
    PTZControl &o = control_obj();
    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
    p.serial_mode_gpio_init();
    if (!cfg)
        return -1;
    o.cfg = cfg;
    {
        std::lock_guard<std::mutex> lk(o.ctx.attr_mu);
        o.ctx.attr = attr;
    }
    if (is_camera_product(attr.product_id))
        h.ViscaServer_Set_Camera_Flag(o.visca_server.get(), 1);
    else if (is_box_product(attr.product_id))
        h.ViscaServer_Set_Camera_Flag(o.visca_server.get(), 0);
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
    ptz_control_seams().Set_Mode(&control_obj().serial_port, mode);
    return 0;
}

int PTZControl_Set_Server_Addr(int type, int address) {
    if (!control_initialised())
        return -1;
    PTZControl &o = control_obj();
    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
    std::lock_guard<std::mutex> lk(o.server_mu);
    int r = 0;
    int32_t *word = nullptr;
    if (type == 1) {
        r = h.ViscaServer_Set_Addr(o.visca_server.get(), address);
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
    PtzControlSeams &p = ptz_control_seams();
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
        ptz_control_hooks().Set_VISCA_Client_Speed(o.visca_client.get(), mode, pan, tilt, focus, product_id);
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
    return ptz_control_hooks().Search_SonyViscaDevices(control_obj().visca_server.get(), seconds);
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
    const PtzLink *link = ptz_link(o.protocol());
    if (!link || !link->onvif_client || !o.onvif)
        return 0;
    return ptz_control_hooks().Onvif_Client_GetConnectStatus(o.onvif);
}
