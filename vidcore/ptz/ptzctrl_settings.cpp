// How a "set_client_info" request is merged into ptz_settings.
//
// Whatever is merged here is what the client open reads at every later start,
// so a member of the wrong type is refused before anything changes: stored, it
// would keep the client from opening until someone edited the file by hand.
#include "ptzctrl_settings.h"

#include "api_entry.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr int kProtocolMax = 9;
// The client keeps the camera's address text in 128 bytes.
constexpr size_t kIpMax = 127;

enum class Kind { number, text };

struct MemberKind {
    const char *name;
    Kind kind;
};

// Every connection member a protocol entry may hold. Null stands for a
// member not given, as the merge stores it.
const MemberKind kMembers[] = {
    {"baudrate_id", Kind::number}, {"addr", Kind::number},       {"addr_fix", Kind::number},
    {"type", Kind::number},        {"port", Kind::number},       {"onvif_port", Kind::number},
    {"soap_port", Kind::number},   {"ip", Kind::text},           {"username", Kind::text},
    {"password", Kind::text},
};

bool members_acceptable(const Json &data) {
    for (const MemberKind &m : kMembers) {
        auto it = data.find(m.name);
        if (it == data.end() || it->is_null())
            continue;
        // An id, a port or a switch the client reads as an int: a fraction
        // or a number past an int would be stored as it came.
        if (m.kind == Kind::number && !api_int_within(*it, INT_MIN, INT_MAX))
            return false;
        if (m.kind == Kind::text && !it->is_string())
            return false;
    }
    auto ip = data.find("ip");
    return ip == data.end() || !ip->is_string() || ip->get_ref<const std::string &>().size() <= kIpMax;
}

// The protocol id as the request gives it, a boolean counting as 0 or 1;
// -1 for any other number (a fraction is no protocol either).
int protocol_of(const Json &data) {
    const Json &v = data.at("protocol");
    if (!v.is_number() && !v.is_boolean())
        return v.get<int>(); // the library's "type must be number, but is ..."
    return api_int_within(v, 0, kProtocolMax, ApiBools::as_0_1).value_or(-1);
}

const std::vector<const char *> &copied_members(int protocol) {
    static const std::vector<const char *> serial_visca = {"baudrate_id", "addr", "addr_fix"};
    static const std::vector<const char *> pelco = {"baudrate_id", "addr"};
    static const std::vector<const char *> visca_ip = {"type", "ip", "port", "addr", "addr_fix"};
    static const std::vector<const char *> onvif = {"ip", "onvif_port", "soap_port"};
    static const std::vector<const char *> none;
    switch (protocol) {
    case 3:
        return serial_visca;
    case 4:
    case 5:
        return pelco;
    case 1:
        return visca_ip;
    case 2:
        return onvif;
    default:
        return none;
    }
}

} // namespace

int ptzctrl_set_client_settings(Json &ptz_settings, const Json &data) {
    if (!data.is_object())
        throw std::invalid_argument("client settings need a data object");
    const int protocol = protocol_of(data);
    if (!members_acceptable(data))
        return -2;
    if (protocol < 0)
        return -1;
    // Built on a copy, so a settings object of an unexpected shape raises
    // its type error before ptz_settings changes.
    Json merged = ptz_settings.is_null() ? Json::object() : ptz_settings;
    merged["protocol"] = protocol;
    const auto &names = copied_members(protocol);
    if (!names.empty()) {
        Json &list = merged["protocol_list"];
        if (list.is_null())
            list = Json::array();
        Json &entry = list[static_cast<size_t>(protocol)];
        for (const char *name : names) {
            auto it = data.find(name);
            entry[name] = it == data.end() ? Json() : *it;
        }
    }
    ptz_settings = std::move(merged);
    return 1;
}
