// The "ndi" object of an NDI camera: read with validation and defaults,
// written back in a fixed key order.
#include "device_list.h"

#include <cstring>
#include <limits>

namespace {

// An optional text shorter than `cap` without NUL: absent leaves the
// field, anything else refuses.
bool read_text(const Json &o, const char *key, char *field, size_t cap) {
    auto it = o.find(key);
    if (it == o.end())
        return true;
    if (!it->is_string())
        return false;
    const std::string &s = it->get_ref<const std::string &>();
    // The terminator must fit too, so a 16-byte field takes at most 15 characters. An embedded NUL
    // is refused because the field is later read as a C string and would end there.
    if (s.size() >= cap || s.find('\0') != std::string::npos)
        return false;
    std::memcpy(field, s.c_str(), s.size() + 1);
    return true;
}

// An optional JSON integer within lo..hi.
bool read_int(const Json &o, const char *key, int32_t *field, long lo, long hi) {
    auto it = o.find(key);
    if (it == o.end())
        return true;
    if (!it->is_number_integer())
        return false;
    long v;
    // The parser holds a non-negative integer as unsigned 64-bit. Comparing it with the largest
    // long before the cast keeps a huge number from wrapping into a small or negative one that
    // would pass the range check.
    if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<long>::max()))
            return false;
        v = static_cast<long>(u);
    } else {
        v = static_cast<long>(it->get<int64_t>());
    }
    if (v < lo || v > hi)
        return false;
    *field = static_cast<int32_t>(v);
    return true;
}

} // namespace

bool ctrl_is_dotted_ipv4(const std::string &s) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        size_t n = j - i;
        // Runs before std::stoi, which throws on an empty text and on one too large for an int.
        if (n < 1 || n > 3 || (n > 1 && s[i] == '0'))
            return false;
        if (std::stoi(s.substr(i, n)) > 255)
            return false;
        ++parts;
        if (j == s.size())
            break;
        if (s[j] != '.' || parts == 4)
            return false;
        i = j + 1;
    }
    return parts == 4;
}

// Works on a local copy and writes *out at the successful ends, so a refusal leaves *out as it was
// and out may be the same object as prev. From prev come the protocol and the VISCA block; name,
// addresses and bandwidth start empty or zero when their keys are absent.
bool ctrl_ndi_config_from_json(CtrlNdiConfig *out, const Json &ndi, const CtrlNdiConfig *prev) {
    if (!out || !ndi.is_object())
        return false;
    CtrlNdiConfig cfg{};
    cfg.ctrl_protocol_type = P_NDI_SOURCE;
    if (prev) {
        cfg.ctrl_protocol_type = prev->ctrl_protocol_type ? prev->ctrl_protocol_type : P_NDI_SOURCE;
        cfg.visca = prev->visca;
        cfg.has_visca = prev->has_visca;
    }
    if (!read_text(ndi, "name", cfg.name, sizeof cfg.name) || !read_text(ndi, "ip_addr", cfg.ip_addr, sizeof cfg.ip_addr) ||
        !read_text(ndi, "url", cfg.url, sizeof cfg.url) || !read_int(ndi, "bandwidth_type", &cfg.bandwidth_type, 0, 1) ||
        !read_int(ndi, "ctrl_protocol_type", &cfg.ctrl_protocol_type, 0, 9))
        return false;
    const int proto = cfg.ctrl_protocol_type;
    if (proto != P_VISCA_OVER_IP && proto != P_VISCA && proto != P_NDI_SOURCE && proto != P_SONY_VISCA_OVER_IP)
        return false;
    Json empty = Json::object();
    const Json *visca = nullptr;
    auto vit = ndi.find("visca");
    if (vit != ndi.end()) {
        if (!vit->is_object())
            return false;
        visca = &*vit;
    } else if (cfg.has_visca) {
        // An empty object stands in for the missing key. The stored block keeps its values, yet
        // still goes through the type, port and address rules below, since the protocol may have
        // changed.
        visca = &empty;
    } else {
        if (proto != P_NDI_SOURCE)
            return false;
        *out = cfg;
        return true;
    }
    CtrlViscaParams v{};
    if (cfg.has_visca) {
        v = cfg.visca;
    } else {
        v.type = 1;
        v.device_addr = 1;
        v.speed_mode = 1;
        v.pan_speed = 24;
        v.tilt_speed = 23;
    }
    // Remembered before the reads below overwrite them; the port rule needs to see what changed.
    const int start_type = v.type, start_transport = v.transport_protocol;
    const bool had_visca = cfg.has_visca != 0;
    if (!read_int(*visca, "type", &v.type, 0, 2) || !read_int(*visca, "transport_protocol", &v.transport_protocol, 0, 1) ||
        !read_int(*visca, "baudrate_id", &v.baudrate_id, 0, 4) || !read_int(*visca, "device_addr", &v.device_addr, 1, 7) ||
        !read_int(*visca, "speed_mode", &v.speed_mode, 0, 1) || !read_int(*visca, "pan_speed", &v.pan_speed, 1, 255) ||
        !read_int(*visca, "tilt_speed", &v.tilt_speed, 1, 255) || !read_text(*visca, "ip_addr", v.ip_addr, sizeof v.ip_addr))
        return false;
    // The protocol decides the type over the request's "type", which stands just for an NDI
    // source.
    if (proto == P_VISCA)
        v.type = 0;
    else if (proto == P_SONY_VISCA_OVER_IP)
        v.type = 2;
    else if (proto == P_VISCA_OVER_IP)
        v.type = 1;
    if (v.type == 0) {
        if (!read_int(*visca, "port", &v.port, 0, 65535))
            return false;
    } else {
        // A new block, or a change of type or transport, drops the old port for the default. A
        // stored type 1 block on transport 0 with port 6000 becomes 1259 when the request asks for
        // transport 1, and stays 6000 when nothing changed. A "port" key then overrides either.
        if (!had_visca || start_type == 0 || (start_type == 2) != (v.type == 2) ||
            start_transport != v.transport_protocol)
            v.port = v.transport_protocol == 0 ? 5230 : 1259;
        if (!read_int(*visca, "port", &v.port, 1, 65535))
            return false;
        if (visca->find("ip_addr") == visca->end() && v.ip_addr[0] == '\0') {
            std::string host = cfg.ip_addr;
            host = host.substr(0, host.find(':'));
            if (host.size() >= sizeof v.ip_addr)
                return false;
            std::memcpy(v.ip_addr, host.c_str(), host.size() + 1);
        }
        if (!ctrl_is_dotted_ipv4(v.ip_addr))
            return false;
        if (v.type == 2) {
            v.transport_protocol = 1;
            v.device_addr = 1;
            v.port = 52381;
        }
    }
    cfg.visca = v;
    cfg.has_visca = 1;
    *out = cfg;
    return true;
}

void ctrl_ndi_config_to_json(Json &out, const CtrlNdiConfig &cfg) {
    out = Json::object();
    out["name"] = cfg.name;
    out["ip_addr"] = cfg.ip_addr;
    out["url"] = cfg.url;
    out["bandwidth_type"] = cfg.bandwidth_type;
    out["ctrl_protocol_type"] = cfg.ctrl_protocol_type ? cfg.ctrl_protocol_type : P_NDI_SOURCE;
    if (!cfg.has_visca)
        return;
    const CtrlViscaParams &v = cfg.visca;
    Json vj = Json::object();
    vj["type"] = v.type;
    vj["baudrate_id"] = v.baudrate_id;
    // A type 0 block without an address is written without its network keys, which it does not
    // need on reading either.
    if (v.type != 0 || v.ip_addr[0]) {
        vj["ip_addr"] = v.ip_addr;
        vj["port"] = v.port;
        vj["transport_protocol"] = v.transport_protocol;
    }
    vj["device_addr"] = v.device_addr;
    vj["speed_mode"] = v.speed_mode;
    vj["pan_speed"] = v.pan_speed;
    vj["tilt_speed"] = v.tilt_speed;
    out["visca"] = std::move(vj);
}
