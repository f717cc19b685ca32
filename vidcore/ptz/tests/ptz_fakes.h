// Recorders for every neighbour of the PTZ control object, installed through
// its function table: each call is noted as "Name(args)", and the answers
// the routing looks at can be set per test.
#pragma once

#include "ptz_control.h"
#include "ptz_control_peers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ptzfake {

struct State {
    std::mutex mu;
    std::vector<std::string> calls;
    Json last_request;       // the request a client was handed
    OnvifSourceInfo onvif{}; // the block the ONVIF client was given
    std::set<const void *> live_onvif;
    std::atomic<int> onvif_used_after_delete{0};
    std::atomic<int> forwards_in_flight{0};
    std::atomic<int> forwards_overlapped{0};
    std::atomic<int> forwards{0};
    // Answers.
    std::atomic<int> visca_send_result{0};
    std::atomic<int> visca_state{1};
    std::atomic<int> onvif_connect_result{0};
    std::atomic<int> onvif_transmit_result{0};
    std::atomic<int> onvif_status{1};
    std::atomic<int> show_mode{0};
    int focus_range[2] = {0, 0};
    SonyViscaDeviceMap devices;
};

inline State &state() {
    static State s;
    return s;
}

inline void note(const std::string &s) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().calls.push_back(s);
}
inline void note_request(const std::string &s, const Json &req) {
    std::lock_guard<std::mutex> lk(state().mu);
    state().calls.push_back(s);
    state().last_request = req;
}
template <class... A> std::string call(const char *name, A... args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (long long v : {static_cast<long long>(args)...}) {
        s += (first ? "" : ",") + std::to_string(v);
        first = false;
    }
    return s + ")";
}
inline std::string call(const char *name) { return std::string(name); }

inline std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lk(state().mu);
    return state().calls;
}
inline void clear_calls() {
    std::lock_guard<std::mutex> lk(state().mu);
    state().calls.clear();
    state().last_request = Json();
}
inline bool called(const std::string &name) {
    const auto v = calls();
    return std::any_of(v.begin(), v.end(), [&](const std::string &c) { return c.rfind(name, 0) == 0; });
}
inline Json last_request() {
    std::lock_guard<std::mutex> lk(state().mu);
    return state().last_request;
}

// One ONVIF client object the fake hands out at a time.
struct FakeOnvif {
    int unused = 0;
};
// The VISCA server and client objects: the VISCA side sits above this
// subsystem, so the fakes hand out stand-ins the recorders never look into.
struct FakeViscaServer {
    int unused = 0;
};
struct FakeViscaClient {
    int unused = 0;
};

inline void forward_enter() {
    if (state().forwards_in_flight.fetch_add(1) != 0)
        state().forwards_overlapped++;
    state().forwards++;
}
inline void forward_leave() { state().forwards_in_flight.fetch_sub(1); }

inline void install() {
    ptz_control_seams_reset();
    ptz_control_hooks_reset();
    {
        std::lock_guard<std::mutex> lk(state().mu);
        state().calls.clear();
        state().last_request = Json();
        state().onvif = OnvifSourceInfo{};
        state().devices.clear();
        state().focus_range[0] = state().focus_range[1] = 0;
    }
    state().visca_send_result = 0;
    state().visca_state = 1;
    state().onvif_connect_result = 0;
    state().onvif_transmit_result = 0;
    state().onvif_status = 1;
    state().show_mode = 0;
    state().onvif_used_after_delete = 0;
    state().forwards_overlapped = 0;
    state().forwards = 0;

    PtzControlSeams &p = ptz_control_seams();
    PtzControlHooks &h = ptz_control_hooks();
    p.baudrate_from_id = [](int id) {
        note(call("baudrate_from_id", id));
        static const int rates[] = {2400, 4800, 9600, 19200, 38400};
        return (id >= 0 && id <= 4) ? rates[id] : 9600;
    };
    p.serial_mode_gpio_init = [] { note("serial_mode_gpio_init"); };
    p.ptz_context_of = [](Framework &) { return static_cast<PtzContext *>(nullptr); };
    p.ptz_set_opt = [](PtzContext *, int op, int *data) {
        note(call("ptz_set_opt", op));
        if (op == PTZOPT_GET_FOCUS_RANGE) {
            std::lock_guard<std::mutex> lk(state().mu);
            data[0] = state().focus_range[0];
            data[1] = state().focus_range[1];
        }
        return 0;
    };
    h.ViscaServer_New = [] { return reinterpret_cast<ViscaServer *>(new FakeViscaServer); };
    h.ViscaServer_Delete = [](ViscaServer *v) { delete reinterpret_cast<FakeViscaServer *>(v); };
    h.ViscaClient_New = [] { return reinterpret_cast<ViscaClient *>(new FakeViscaClient); };
    h.ViscaClient_Delete = [](ViscaClient *v) { delete reinterpret_cast<FakeViscaClient *>(v); };
    h.ViscaServer_Set_Camera_Flag = [](ViscaServer *, int f) { note(call("ViscaServer_Set_Camera_Flag", f)); };
    h.ViscaServer_Set_Tcp_Port = [](ViscaServer *, int v) { note(call("ViscaServer_Set_Tcp_Port", v)); };
    h.ViscaServer_Set_Udp_Port = [](ViscaServer *, int v) { note(call("ViscaServer_Set_Udp_Port", v)); };
    h.ViscaServer_Set_Addr = [](ViscaServer *, int v) {
        note(call("ViscaServer_Set_Addr", v));
        return v;
    };
    h.ViscaServer_Start = [](ViscaServer *, PtzServiceContext *ctx) {
        note(call("ViscaServer_Start", ctx != nullptr));
        return 1;
    };
    h.ViscaServer_Stop = [](ViscaServer *) {
        note("ViscaServer_Stop");
        return 0;
    };
    h.Search_SonyViscaDevices = [](ViscaServer *, int s) {
        note(call("Search_SonyViscaDevices", s));
        std::lock_guard<std::mutex> lk(state().mu);
        return state().devices;
    };
    h.Init_VISCA_Client_IP = [](ViscaClient *, int t, const char *ip, int port, int addr) {
        note(std::string("Init_VISCA_Client_IP(") + std::to_string(t) + "," + ip + "," + std::to_string(port) + "," +
             std::to_string(addr) + ")");
        return 0;
    };
    h.Init_VISCA_Client_Serial = [](ViscaClient *, int t, int b, int a) {
        note(call("Init_VISCA_Client_Serial", t, b, a));
        return 0;
    };
    h.Set_VISCA_Client_Speed = [](ViscaClient *, int m, int pan, int tilt, int focus, int pid) {
        note(call("Set_VISCA_Client_Speed", m, pan, tilt, focus, pid));
    };
    h.Close_VISCA_Client = [](ViscaClient *) { note("Close_VISCA_Client"); };
    h.Get_Connect_Status = [](ViscaClient *) { return state().visca_state.load(); };
    h.Send_VISCA_JSON_CMD = [](ViscaClient *, const Json &req, Json &, int framed) {
        note_request(call("Send_VISCA_JSON_CMD", framed), req);
        return state().visca_send_result.load();
    };
    h.Send_VISCA_CMD = [](ViscaClient *, const NdiPtzCmd &c) {
        forward_enter();
        note(call("Send_VISCA_CMD", c.type));
        forward_leave();
        return 1;
    };
    h.Send_Raw_CMD = [](ViscaClient *, const uint8_t *, int n) {
        note(call("Send_Raw_CMD", n));
        return 1;
    };
    h.Send_Raw_CMD_Reply = [](ViscaClient *, const uint8_t *, int n, int framed) {
        note(call("Send_Raw_CMD_Reply", n, framed));
        return 1;
    };
    p.Init_PELCOD_Client = [](PelcoClient *, int b, int a) {
        note(call("Init_PELCOD_Client", b, a));
        return 0;
    };
    p.Init_PELCOP_Client = [](PelcoClient *, int b, int a) {
        note(call("Init_PELCOP_Client", b, a));
        return 0;
    };
    p.pelco_client_close = [](PelcoClient *) {
        note("pelco_client_close");
        return 0;
    };
    p.Send_PELCOD_JSON_CMD = [](PelcoClient *, const Json &req) {
        note_request("Send_PELCOD_JSON_CMD", req);
        return 0;
    };
    p.Send_PELCOP_JSON_CMD = [](PelcoClient *, const Json &req) {
        note_request("Send_PELCOP_JSON_CMD", req);
        return 0;
    };
    p.Send_PELCOD_CMD = [](PelcoClient *, const NdiPtzCmd &c) {
        note(call("Send_PELCOD_CMD", c.type));
        return 0;
    };
    p.Send_PELCOP_CMD = [](PelcoClient *, const NdiPtzCmd &c) {
        note(call("Send_PELCOP_CMD", c.type));
        return 0;
    };
    p.Send_VISCAIP_TO_PELCOD_CMD = [](PelcoClient *, const ViscaItem *) {
        note("Send_VISCAIP_TO_PELCOD_CMD");
        return 0;
    };
    p.Send_VISCAIP_TO_PELCOP_CMD = [](PelcoClient *, const ViscaItem *) {
        note("Send_VISCAIP_TO_PELCOP_CMD");
        return 0;
    };
    p.pelco_receiver_init = [](PelcoReceiver *, int d, int pp, PtzMessageFn cb) {
        note(call("pelco_receiver_init", d, pp, cb != nullptr));
    };
    p.pelco_receiver_set_address = [](PelcoReceiver *, int side, int a) {
        note(call("pelco_receiver_set_address", side, a));
        return 0;
    };
    p.Serial_StartThr = [](PTZSerialPort *, const PtzSerialStart &s) {
        note(call("Serial_StartThr", s.ctx != nullptr, s.mode, s.visca_addr, s.pelco_p_addr, s.pelco_d_addr,
                  s.baudrate, s.product_id));
        return 0;
    };
    p.Serial_CloseThr = [](PTZSerialPort *) {
        note("Serial_CloseThr");
        return 0;
    };
    p.Set_Mode = [](PTZSerialPort *, int m) {
        note(call("Set_Mode", m));
        return 0;
    };
    p.Set_Addr = [](PTZSerialPort *, int t, int a) {
        note(call("Set_Addr", t, a));
        return 0;
    };
    p.Set_Serial_Baudrate = [](PTZSerialPort *, int b) {
        note(call("Set_Serial_Baudrate", b));
        return 0;
    };
    p.serial_queue_and_write = [](PTZSerialPort *, int src, const uint8_t *, int n) {
        note(call("serial_queue_and_write", src, n));
        return 0;
    };
    p.PTZ_KB_Control_Init = [](const PtzAttr &a, ProductConfig *cfg) {
        note(call("PTZ_KB_Control_Init", a.product_id, cfg != nullptr));
        return 0;
    };
    p.PTZ_KB_Control_Destroy = [] { note("PTZ_KB_Control_Destroy"); };
    h.Onvif_Client_New = [] {
        auto *c = new FakeOnvif;
        note("Onvif_Client_New");
        std::lock_guard<std::mutex> lk(state().mu);
        state().live_onvif.insert(c);
        return reinterpret_cast<Onvif_Client *>(c);
    };
    h.Onvif_Client_Delete = [](Onvif_Client *c) {
        note("Onvif_Client_Delete");
        {
            std::lock_guard<std::mutex> lk(state().mu);
            state().live_onvif.erase(c);
        }
        delete reinterpret_cast<FakeOnvif *>(c);
    };
    h.Onvif_Client_SetOnvifSourceInfo = [](Onvif_Client *, OnvifSourceInfo *info) {
        note("Onvif_Client_SetOnvifSourceInfo");
        std::lock_guard<std::mutex> lk(state().mu);
        state().onvif = *info;
        return state().onvif_connect_result.load();
    };
    h.Onvif_Client_GetConnectStatus = [](Onvif_Client *) { return state().onvif_status.load(); };
    h.Onvif_Client_Onvif_Transmit = [](Onvif_Client *c, const Json &req, Json &) {
        {
            std::lock_guard<std::mutex> lk(state().mu);
            if (!state().live_onvif.count(c))
                state().onvif_used_after_delete++;
        }
        note_request("Onvif_Client_Onvif_Transmit", req);
        return state().onvif_transmit_result.load();
    };
    h.MediaPlayer_GetShowMode = [] { return state().show_mode.load(); };
    h.MediaPlayer_uvc_ctrl = [](const Json &req, Json &) {
        note_request("MediaPlayer_uvc_ctrl", req);
        return 0;
    };
    h.MediaPlayer_uvc_ptz_ctrl = [](const NdiPtzCmd &c) { note(call("MediaPlayer_uvc_ptz_ctrl", c.type)); };
    h.MediaPlayer_uvc_viscaip_ctrl = [](const ViscaItem *) { note("MediaPlayer_uvc_viscaip_ctrl"); };
    h.ndi_pull_ptz_ctrl = [](Json req, int slot, Json *) {
        note_request(call("ndi_pull_ptz_ctrl", slot), req);
        return 0;
    };
}

} // namespace ptzfake
