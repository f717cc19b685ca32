// The controlled cameras' table, its load and edits, the list reply, the
// LAN search and the online monitor.
#include "device_list.h"

#include "api_entry.h"
#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "group_list.h"
#include "hostroot.h"
#include "live.h"
#include "log.h"
#include "ptz.h"

#include <arpa/inet.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Slot i holds camera i + 1, and a protocol_type of P_NONE marks it free. Once the table is built,
// the slots are read and written under `mu`. The public functions hand out copies rather than
// references, so callers hold no pointer into the table.
struct DeviceTable {
    DEVICE_INFO slots[kCtrlDevices];
    int filled = 0;
    // The monitor's loop flag, atomic because the monitor thread reads it while Init and Destroy
    // write it from another thread.
    std::atomic<int> run{0};
    std::thread monitor;
    std::mutex mu;
    // Raised by every change of the slots (under `mu`, or after a monitor
    // step): a copy made from them is good while it stays.
    std::atomic<uint64_t> generation{0};

    DeviceTable() { clear(); }
    void clear() {
        // Records are cleared and copied as raw bytes throughout this code, so DEVICE_INFO has to
        // stay plain data: a std::string member would be broken by this memset.
        std::memset(slots, 0, sizeof slots);
        // A free slot still carries its own id, which is why the numbering is restored after the
        // clearing here and again in DeviceList_Delete.
        for (int i = 0; i < kCtrlDevices; ++i)
            slots[i].cam_id = i + 1;
    }
};

// Made once for the process: 255 fixed records, never per device.
DeviceTable &device_table() {
    // Not deleted at exit: a std::thread destroyed while still joinable ends the process through
    // std::terminate, and this way its destructor does not run.
    static DeviceTable *t = new DeviceTable;
    return *t;
}

// Ids count from 1 and slots from 0, so camera 1 is slots[0] and camera 255 is slots[254]; an id
// has to pass here before it is used as an index.
bool valid_id(int id) { return id >= 1 && id <= kCtrlDevices; }

// Copies at most N - 1 bytes and ends the field with a zero byte: "abcdef" into a char[4] leaves
// "abc". Where a cut text would be wrong, as with a profile token, the caller compares the size
// first.
template <size_t N> void put_text(char (&field)[N], const std::string &s) {
    size_t n = s.size() < N - 1 ? s.size() : N - 1;
    std::memcpy(field, s.data(), n);
    field[n] = '\0';
}

// Request members: present ones are taken; a number takes any JSON number
// or boolean (fractions cut), a text must be a string (cut to its field);
// another type throws the JSON library's type error.
void take_int(const Json &o, const char *key, int32_t &field) {
    // An absent member leaves the field as it was, so defaults put into the record beforehand
    // survive. On a value that is not an object, find returns end() and nothing is taken.
    auto it = o.find(key);
    if (it != o.end())
        field = it->get<int32_t>();
}
template <size_t N> void take_text(const Json &o, const char *key, char (&field)[N]) {
    auto it = o.find(key);
    if (it != o.end())
        put_text(field, it->get<std::string>());
}

void read_visca_params(const Json &o, CtrlViscaParams &v) {
    take_int(o, "type", v.type);
    take_text(o, "url", v.url);
    take_text(o, "ip_addr", v.ip_addr);
    take_int(o, "port", v.port);
    take_text(o, "name", v.name);
    take_int(o, "transport_protocol", v.transport_protocol);
    take_int(o, "device_addr", v.device_addr);
    take_int(o, "baudrate_id", v.baudrate_id);
    take_int(o, "speed_mode", v.speed_mode);
    take_int(o, "pan_speed", v.pan_speed);
    take_int(o, "tilt_speed", v.tilt_speed);
    // For type 2 the port is fixed whatever the object says. This has to follow the reading of
    // both "type" and "port".
    if (v.type == 2)
        v.port = 52381;
}

// Shared by the VISCA and Pelco records. An ONVIF record has its own stream members and is read by
// read_onvif.
void read_stream(const Json &o, CtrlStreamParams &s) {
    take_text(o, "stream_addr", s.stream_addr);
    take_int(o, "rtsp_authorized", s.rtsp_authorized);
    take_text(o, "rtsp_username", s.rtsp_username);
    take_text(o, "rtsp_password", s.rtsp_password);
}

void read_pelco(const Json &o, CtrlPelcoConfig &p) {
    take_int(o, "baudrate_id", p.baudrate_id);
    take_int(o, "device_addr", p.device_addr);
    read_stream(o, p.s);
}

void read_onvif(const Json &o, CtrlOnvifConfig &c) {
    take_int(o, "auth_mode", c.auth_mode);
    take_text(o, "username", c.username);
    take_text(o, "password", c.password);
    take_text(o, "url", c.url);
    take_text(o, "ip_addr", c.ip_addr);
    take_int(o, "port", c.port);
    take_text(o, "name", c.name);
    take_text(o, "rtsp_url", c.rtsp_url);
    take_int(o, "rtsp_authorized", c.rtsp_authorized);
    take_text(o, "rtsp_username", c.rtsp_username);
    take_text(o, "rtsp_password", c.rtsp_password);
    // Tokens are names the camera checks: one that does not fit, or one past
    // the tenth, is dropped rather than cut.
    auto sel = o.find("selectedProfileToken");
    // A token that does not fit leaves the field untouched, which is empty in a fresh record.
    if (sel != o.end()) {
        const std::string t = sel->get<std::string>();
        if (t.size() < sizeof c.selectedProfileToken)
            put_text(c.selectedProfileToken, t);
    }
    auto pr = o.find("profiles");
    if (pr != o.end() && pr->is_array()) {
        // The count is rebuilt from the array and a "profileCount" member is not consulted. With
        // twelve tokens of which the third is too long, the record gets tokens 1, 2 and 4 to 11.
        c.profileCount = 0;
        for (const Json &t : *pr) {
            // The conversion comes before the limit is tested, so an element that is not a string
            // throws even when it lies past the tenth.
            const std::string s = t.get<std::string>();
            if (c.profileCount >= kOnvifProfilesMax || s.size() >= sizeof c.profiles[0])
                continue;
            put_text(c.profiles[c.profileCount++], s);
        }
    }
}

// Takes over what a connect learnt into the record and the stored object.
// An add takes the stream, the device service and the profiles; a modify
// the stream and, only when the request brought no profiles, the profiles.
// A camera that named no stream keeps the address the request gave.
void take_learnt_onvif(const CtrlOnvifLearnt &l, CtrlOnvifConfig &c, Json &stored, bool modify) {
    // Record and stored object are changed in step below; without an object to write to, neither
    // is touched.
    if (!stored.is_object())
        return;
    // An address too long for the record is taken into neither place, so the document cannot name
    // a stream that the record lacks.
    if (!l.rtsp_url.empty() && l.rtsp_url.size() < sizeof c.rtsp_url) {
        put_text(c.rtsp_url, l.rtsp_url);
        stored["rtsp_url"] = l.rtsp_url;
    }
    if (!modify) {
        LOGD("Onvif Client SetOnvifSourceInfo connect success onvif_Client_.deviceXAddr=%s \n",
             l.device_xaddr.c_str());
        if (l.device_xaddr.size() < sizeof c.url) {
            put_text(c.url, l.device_xaddr);
            stored["url"] = l.device_xaddr;
        }
    } else {
        // Reached on a modify. A non-empty "profiles" array in the request wins over the camera's
        // list, and a camera that reported none does not wipe what the request gave; an absent or
        // empty array lets the learnt list in.
        auto pr = stored.find("profiles");
        if (l.profiles.empty() || (pr != stored.end() && pr->is_array() && !pr->empty()))
            return;
    }
    // As on a load: a token past the tenth or too long is dropped, not cut.
    Json tokens = Json::array();
    // On an add this also runs when the camera reported no profiles, which leaves an empty list
    // and an empty selection in both places.
    c.profileCount = 0;
    for (const std::string &t : l.profiles) {
        if (c.profileCount >= kOnvifProfilesMax || t.size() >= sizeof c.profiles[0])
            continue;
        put_text(c.profiles[c.profileCount++], t);
        tokens.push_back(t);
    }
    // The selection moves to the first token kept, even if the request had selected another, so
    // that it names a member of the new list.
    const std::string first = c.profileCount > 0 ? c.profiles[0] : "";
    put_text(c.selectedProfileToken, first);
    stored["profileCount"] = c.profileCount;
    stored["profiles"] = tokens;
    stored["selectedProfileToken"] = first;
}

// ---- the record's part of each camera link ----------------------------------------
// Each row reads its protocol object of a request (into the record and what
// the document keeps: -3 refused) and of the document's list (false: the
// element is skipped).

// A VISCA message's header carries cameras 1 to 7. A camera added or
// changed without an address is camera 1, the one a VISCA-over-IP camera
// answers as (the keyboard's own page has no address row for it); one
// outside 1 to 7 is refused, as the VISCA client would refuse it.
constexpr int kViscaAddrMin = 1, kViscaAddrMax = 7;
// Tested when a request is read, where a bad address is refused, and when the document is loaded,
// where it is replaced by 1.
bool visca_addr_valid(int addr) { return addr >= kViscaAddrMin && addr <= kViscaAddrMax; }

// Returns 0 or -3. The common body of the three VISCA rows; the wrappers below differ in the log
// text, while the type comes from the row of the record's protocol.
int read_visca_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *, bool modify, const char *modify_log) {
    if (modify)
        LOGD("%s", modify_log);
    // The object is completed before the record is read from it, so both end up with the same type
    // and address. A Sony request without "device_addr" is stored with type 2 and address 1, and
    // type 2 then fixes the record's port.
    if (stored.is_object()) {
        stored["type"] = ctrl_device_part(d.protocol_type)->visca_type;
        if (!stored.contains("device_addr"))
            stored["device_addr"] = kViscaAddrMin;
    }
    // If `stored` is not an object nothing is found in it, the address stays 0 from the zeroed
    // record, and the request is refused below.
    read_visca_params(stored, d.visca.p);
    read_stream(stored, d.visca.s);
    return visca_addr_valid(d.visca.p.device_addr) ? 0 : -3;
}
int read_visca_ip_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify) {
    return read_visca_request(d, stored, old, modify, "Modify Visca Over IP info.\n");
}
int read_visca_serial_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify) {
    return read_visca_request(d, stored, old, modify, "Modify 修改Visca info.\n");
}
int read_sony_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify) {
    return read_visca_request(d, stored, old, modify, "Modify Sony Visca info.\n");
}

int read_onvif_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *, bool modify) {
    LOGD(modify ? "Modify Onvif info.\n" : "Add Onvif Info.\n");
    read_onvif(stored, d.onvif);
    CtrlOnvifLearnt learnt;
    // A failed connect does not refuse the request: the camera is kept with the values given, so
    // one that is switched off can still be added or modified. What the camera reports is merged
    // in on success alone.
    if (ctrl_seams().onvif_connect(d.onvif, &learnt) != 0) {
        LOGE("Onvif Client SetOnvifSourceInfo connect failed\n");
        return 0;
    }
    LOGD("Onvif Client SetOnvifSourceInfo connect success\n");
    take_learnt_onvif(learnt, d.onvif, stored, modify);
    return 0;
}

int read_pelco_d_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *, bool) {
    read_pelco(stored, d.pelco_d);
    return 0;
}
int read_pelco_p_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *, bool) {
    read_pelco(stored, d.pelco_p);
    return 0;
}

int read_ndi_request(DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify) {
    // The former settings are passed on only when the slot already held an NDI source; after a
    // change of protocol there are none to build on.
    const CtrlNdiConfig *prev = (modify && old && old->protocol_type == d.protocol_type) ? &old->ndi : nullptr;
    if (!ctrl_ndi_config_from_json(&d.ndi, stored, prev))
        return -3;
    // The stored object is written back from the parsed configuration, so the document keeps what
    // the record holds rather than the request as it came.
    ctrl_ndi_config_to_json(stored, d.ndi);
    return 0;
}

bool load_visca(const Json &o, DEVICE_INFO &d) {
    read_visca_params(o, d.visca.p);
    // The type follows from protocol_type, so whatever "type" the document's element carries is
    // overridden after the reading.
    d.visca.p.type = ctrl_device_part(d.protocol_type)->visca_type;
    read_stream(o, d.visca.s);
    // A camera stored without a usable address (as added before the
    // address had a default) is driven as camera 1 rather than not at all.
    if (!visca_addr_valid(d.visca.p.device_addr)) {
        LOGW("camera %d: VISCA address %d out of 1..7, camera 1 taken\n", d.cam_id, d.visca.p.device_addr);
        d.visca.p.device_addr = kViscaAddrMin;
    }
    return true;
}
bool load_sony(const Json &o, DEVICE_INFO &d) {
    load_visca(o, d);
    // Set again here because read_visca_params fixes the port by the "type" found in the document,
    // which may be absent or different; load_visca corrects the type only afterwards.
    d.visca.p.port = 52381;
    return true;
}
bool load_onvif(const Json &o, DEVICE_INFO &d) {
    read_onvif(o, d.onvif);
    return true;
}
bool load_pelco_d(const Json &o, DEVICE_INFO &d) {
    read_pelco(o, d.pelco_d);
    return true;
}
bool load_pelco_p(const Json &o, DEVICE_INFO &d) {
    read_pelco(o, d.pelco_p);
    return true;
}
bool load_ndi(const Json &o, DEVICE_INFO &d) {
    // Without former settings, since a load starts from a zeroed record. A false return makes
    // DeviceList_Load pass over the element, and the slot stays as it was.
    if (!ctrl_ndi_config_from_json(&d.ndi, o, nullptr)) {
        LOGE("invalid NDI control configuration for camera %d\n", d.cam_id);
        return false;
    }
    return true;
}

void stream_json(Json &o, const CtrlStreamParams &s) {
    o["stream_addr"] = s.stream_addr;
    o["rtsp_authorized"] = s.rtsp_authorized;
    o["rtsp_username"] = s.rtsp_username;
    o["rtsp_password"] = s.rtsp_password;
}

// VISCA over IP and Sony VISCA over IP write the same members but for
// where the transport protocol goes.
void visca_ip_json(const DEVICE_INFO &d, Json &o, bool sony) {
    // Both protocols keep their settings in the same `visca` part of the record, so one writer
    // serves both.
    const CtrlViscaParams &v = d.visca.p;
    o["url"] = v.url;
    o["ip_addr"] = v.ip_addr;
    o["port"] = v.port;
    o["name"] = v.name;
    o["device_addr"] = v.device_addr;
    if (!sony)
        o["transport_protocol"] = v.transport_protocol;
    o["speed_mode"] = v.speed_mode;
    o["pan_speed"] = v.pan_speed;
    o["tilt_speed"] = v.tilt_speed;
    stream_json(o, d.visca.s);
    o["baudrate_id"] = v.baudrate_id;
    if (sony)
        o["transport_protocol"] = v.transport_protocol;
}
void visca_over_ip_json(const DEVICE_INFO &d, Json &o, bool) { visca_ip_json(d, o, false); }
void sony_json(const DEVICE_INFO &d, Json &o, bool) { visca_ip_json(d, o, true); }

void visca_serial_json(const DEVICE_INFO &d, Json &o, bool) {
    const CtrlViscaParams &v = d.visca.p;
    o["device_addr"] = v.device_addr;
    o["baudrate_id"] = v.baudrate_id;
    o["speed_mode"] = v.speed_mode;
    o["pan_speed"] = v.pan_speed;
    o["tilt_speed"] = v.tilt_speed;
    stream_json(o, d.visca.s);
    o["url"] = v.url;
    o["ip_addr"] = v.ip_addr;
    o["port"] = v.port;
    o["name"] = v.name;
    o["transport_protocol"] = v.transport_protocol;
}

void onvif_json(const DEVICE_INFO &d, Json &o, bool with_profiles) {
    const CtrlOnvifConfig &c = d.onvif;
    o["url"] = c.url;
    o["ip_addr"] = c.ip_addr;
    o["port"] = c.port;
    o["name"] = c.name;
    o["rtsp_url"] = c.rtsp_url;
    o["auth_mode"] = c.auth_mode;
    o["username"] = c.username;
    o["password"] = c.password;
    o["rtsp_authorized"] = c.rtsp_authorized;
    o["rtsp_username"] = c.rtsp_username;
    o["rtsp_password"] = c.rtsp_password;
    // Callers that pass false get neither the selected token nor the list.
    if (with_profiles) {
        o["selectedProfileToken"] = c.selectedProfileToken;
        Json p = Json::array();
        // Bounded by the array's size as well as by the count, so a count beyond the limit cannot
        // read past the tokens.
        for (int i = 0; i < c.profileCount && i < kOnvifProfilesMax; ++i)
            p.push_back(c.profiles[i]);
        o["profiles"] = std::move(p);
    }
}

void pelco_json(const CtrlPelcoConfig &p, Json &o) {
    o["device_addr"] = p.device_addr;
    o["baudrate_id"] = p.baudrate_id;
    stream_json(o, p.s);
}
void pelco_d_json(const DEVICE_INFO &d, Json &o, bool) { pelco_json(d.pelco_d, o); }
void pelco_p_json(const DEVICE_INFO &d, Json &o, bool) { pelco_json(d.pelco_p, o); }
void ndi_json(const DEVICE_INFO &d, Json &o, bool) { ctrl_ndi_config_to_json(o, d.ndi); }

// The VISCA cameras' client settings: their own record, or the NDI
// source's VISCA block when they are its control link.
void visca_to_ptz(const DEVICE_INFO &d, const CtrlViscaParams &v, PtzClientSettings &s) {
    (void)d;
    // The parameters come from `v` and not from `d`, which lets the same function serve a VISCA
    // block that lies outside the camera's own record.
    snprintf(s.ip, sizeof s.ip, "%s", v.ip_addr);
    s.port = v.port;
    s.type = v.transport_protocol;
    s.addr = v.device_addr;
    s.baudrate_id = v.baudrate_id;
}
// Address and port go in twice: into the ONVIF part together with the login, and into the general
// fields that the VISCA cameras use too.
void onvif_to_ptz(const DEVICE_INFO &d, const CtrlViscaParams &, PtzClientSettings &s) {
    s.onvif.auth_mode = d.onvif.auth_mode;
    snprintf(s.onvif.username, sizeof s.onvif.username, "%s", d.onvif.username);
    snprintf(s.onvif.password, sizeof s.onvif.password, "%s", d.onvif.password);
    snprintf(s.onvif.ip_addr, sizeof s.onvif.ip_addr, "%s", d.onvif.ip_addr);
    s.onvif.port = d.onvif.port;
    snprintf(s.ip, sizeof s.ip, "%s", d.onvif.ip_addr);
    s.port = d.onvif.port;
}
// The two Pelco protocols have separate address and baud rate fields in the settings, so each
// function fills its own pair and leaves the other alone.
void pelco_d_to_ptz(const DEVICE_INFO &d, const CtrlViscaParams &, PtzClientSettings &s) {
    s.pelco_d_baudrate_id = d.pelco_d.baudrate_id;
    s.pelco_d_addr = d.pelco_d.device_addr;
}
void pelco_p_to_ptz(const DEVICE_INFO &d, const CtrlViscaParams &, PtzClientSettings &s) {
    s.pelco_p_baudrate_id = d.pelco_p.baudrate_id;
    s.pelco_p_addr = d.pelco_p.device_addr;
}

const CtrlStreamParams *visca_stream(const DEVICE_INFO &d) { return &d.visca.s; }
const CtrlStreamParams *pelco_d_stream(const DEVICE_INFO &d) { return &d.pelco_d.s; }
const CtrlStreamParams *pelco_p_stream(const DEVICE_INFO &d) { return &d.pelco_p.s; }

// The discoveries, with the list's slot matching (below).
void search_onvif(Json &list);
// Declared ahead because the table below needs their addresses, while their bodies use functions
// defined further down.
void search_ndi(Json &list);
void search_sony(Json &list);

// One row per protocol, found by id through ctrl_device_part. The read, load and to_json entries
// are called without a test and must be set in a new row; to_ptz, stream and search may be null.
// Three protocols share the key "visca", so an entry's object can be understood only together with
// its protocol_type. The VISCA type is -1 for rows that are not VISCA.
const CtrlDevicePart kDeviceParts[] = {
    // id, key, VISCA type, read, load, to_json, to_ptz, stream, search
    {P_VISCA_OVER_IP, "visca", 1, read_visca_ip_request, load_visca, visca_over_ip_json, visca_to_ptz, visca_stream,
     nullptr},
    {P_ONVIF, "onvif", -1, read_onvif_request, load_onvif, onvif_json, onvif_to_ptz, nullptr, search_onvif},
    {P_VISCA, "visca", 0, read_visca_serial_request, load_visca, visca_serial_json, visca_to_ptz, visca_stream,
     nullptr},
    {P_PELOCO_D, "pelco_d", -1, read_pelco_d_request, load_pelco_d, pelco_d_json, pelco_d_to_ptz, pelco_d_stream,
     nullptr},
    {P_PELOCO_P, "pelco_p", -1, read_pelco_p_request, load_pelco_p, pelco_p_json, pelco_p_to_ptz, pelco_p_stream,
     nullptr},
    {P_NDI_SOURCE, "ndi", -1, read_ndi_request, load_ndi, ndi_json, nullptr, nullptr, search_ndi},
    {P_SONY_VISCA_OVER_IP, "visca", 2, read_sony_request, load_sony, sony_json, visca_to_ptz, visca_stream,
     search_sony},
};

// Null for a protocol without a row; Add and Modify then store the entry without a protocol
// object.
const char *visca_key(int proto) {
    const CtrlDevicePart *p = ctrl_device_part(proto);
    return p ? p->key : nullptr;
}

// Folds the -1 of other protocols and an unknown protocol into 0, which is also the serial VISCA
// type, so a result of 0 does not prove that a camera is VISCA.
int visca_type_of(int proto) {
    const CtrlDevicePart *p = ctrl_device_part(proto);
    return p && p->visca_type > 0 ? p->visca_type : 0;
}

// Reads the request's protocol object into `d` and sets `stored` to what
// the document keeps of it: -3 when it is missing or refused.
int read_protocol_object(const Json &req, DEVICE_INFO &d, Json &stored, const DEVICE_INFO *old, bool modify) {
    // A protocol without a row is accepted with `stored` left null: the camera then consists of
    // its id, name and protocol number.
    const CtrlDevicePart *part = ctrl_device_part(d.protocol_type);
    if (!part)
        return 0;
    auto it = req.find(part->key);
    if (it == req.end())
        return -3;
    // A copy, because the readers complete it and the request itself is const.
    stored = *it;
    return part->read(d, stored, old, modify);
}

// Writes the record into its slot: -1 refused. Under the lock.
int place_locked(DeviceTable &t, DEVICE_INFO &d, bool first_free, bool *was_empty) {
    // Takes the lowest free slot and writes its id back into `d`: with cameras 1, 2 and 4 in use
    // the new one becomes 3. A full table gives -1.
    if (first_free) {
        int i = 0;
        while (i < kCtrlDevices && t.slots[i].protocol_type != P_NONE)
            ++i;
        if (i == kCtrlDevices)
            return -1;
        d.cam_id = i + 1;
    }
    if (!valid_id(d.cam_id) || d.protocol_type == P_NONE)
        return -1;
    DEVICE_INFO &slot = t.slots[d.cam_id - 1];
    *was_empty = slot.protocol_type == P_NONE;
    // Raised after the refusals above, so a rejected record does not make copies of the table look
    // outdated.
    ++t.generation;
    // A request carries no group memberships, so those of the camera being replaced are carried
    // over; without this an edit would drop it from its groups on this side.
    if (!*was_empty)
        std::memcpy(d.group_ids, slot.group_ids, sizeof d.group_ids);
    else
        ++t.filled;
    // 0 means online here, as in the monitor: a new or changed camera counts as present until a
    // pass finds otherwise.
    d.online_status = 0;
    slot = d;
    return 0;
}

// Replaces the whole element, not single members, in every entry with this id. If none matches
// nothing is added, and a document that is not an array is left alone.
void replace_entries(Json &array, int cam_id, const Json &entry) {
    if (!array.is_array())
        return;
    for (Json &e : array) {
        auto c = e.find("cam_id");
        // The type is tested before the conversion, so a malformed element is passed over instead
        // of throwing in the middle of an edit.
        if (c != e.end() && c->is_number() && c->get<int>() == cam_id)
            e = entry;
    }
}

void append_entry(Json &array, const Json &entry) {
    // A missing or malformed list is started afresh here, since the camera is already in the table
    // by the time its entry is appended.
    if (!array.is_array())
        array = Json::array();
    array.push_back(entry);
}

std::unique_ptr<DEVICE_INFO> new_record() {
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    // The zeroes are the defaults for members a request leaves out: numbers are 0, texts empty,
    // and the protocol is none.
    std::memset(d.get(), 0, sizeof *d);
    return d;
}

// The monitor passes once a second; a host run may shorten the second for
// its tests (its schedule stays in passes).
int monitor_pass_ms() {
    if (fs_root_active())
        if (const char *v = std::getenv("VIDCORE_CTRL_MONITOR_PASS_MS")) {
            // The whole text has to be a number from 1 to 1000: "50" gives 50 ms, while "50ms",
            // "0" and an empty text fall back to 1000.
            char *end = nullptr;
            const long ms = std::strtol(v, &end, 10);
            if (end != v && *end == '\0' && ms >= 1 && ms <= 1000)
                return static_cast<int>(ms);
        }
    return 1000;
}

void monitor_thread() {
    OnlineMonitorState st;
    DeviceTable &t = device_table();
    const int pass_ms = monitor_pass_ms();
    // The flag is tested between passes, so stopping waits for the running pass and the sleep
    // after it. The counters in `st` live as long as this thread and start anew with the next one.
    while (t.run.load())
        online_monitor_pass(st), ctrl_seams().sleep_ms(pass_ms);
}

} // namespace

// ---- load and edits ---------------------------------------------------------

void DeviceList_Load(const Json &device_list) {
    // Merges into the table instead of replacing it: slots the list does not name keep their
    // contents, and DeviceList_Reset is what empties them. If an id occurs twice, the later valid
    // element wins.
    DeviceTable &t = device_table();
    std::unique_ptr<DEVICE_INFO> d = new_record();
    if (device_list.is_array()) {
        for (const Json &e : device_list) {
            // The try block is inside the loop, so a member of the wrong type costs that one
            // element and the rest still load. The slot is written last, hence a half-read element
            // does not reach the table.
            try {
                if (!e.is_object())
                    continue;
                auto id = e.find("cam_id"), pt = e.find("protocol_type");
                if (id == e.end() || pt == e.end() || !id->is_number() || !pt->is_number())
                    continue;
                const int cam = id->get<int>(), proto = pt->get<int>();
                if (!valid_id(cam) || proto == 0)
                    continue;
                // The one record is reused for the whole list; without clearing it, members absent
                // from this element would keep the previous camera's values.
                std::memset(d.get(), 0, sizeof *d);
                d->cam_id = cam;
                d->protocol_type = proto;
                auto nm = e.find("name");
                put_text(d->name, nm != e.end() ? nm->get<std::string>() : std::string("Camera"));
                const CtrlDevicePart *part = ctrl_device_part(proto);
                // Speeds for elements that lack these members; they must be set before the load
                // below, which overwrites what the element does contain.
                if (part && part->visca_type >= 0) {
                    d->visca.p.speed_mode = 1;
                    d->visca.p.pan_speed = 24;
                    d->visca.p.tilt_speed = 23;
                    d->visca.p.type = visca_type_of(proto);
                }
                if (part) {
                    // A known protocol without its object is skipped, while one without a row is
                    // kept with its name and number alone.
                    auto obj = e.find(part->key);
                    if (obj == e.end())
                        continue;
                    if (!part->load(*obj, *d))
                        continue;
                }
                std::lock_guard<std::mutex> lk(t.mu);
                DEVICE_INFO &slot = t.slots[cam - 1];
                ++t.generation;
                if (slot.protocol_type == P_NONE)
                    ++t.filled;
                // Replaces the whole slot, group memberships included, unlike place_locked, which
                // carries them over.
                slot = *d;
            } catch (const std::exception &ex) {
                LOGE("device_list element skipped: %s\n", ex.what());
            }
        }
    }
}

// A second call loads the list again but keeps the running monitor. Returns -1 when the thread
// cannot be started; the cameras stay loaded in that case.
int DeviceList_Init(const Json &device_list) {
    DeviceList_Load(device_list);
    DeviceTable &t = device_table();
    if (t.monitor.joinable())
        return 0;
    // Raised before the thread starts, because its loop tests the flag first and would otherwise
    // end at once. A failed start lowers it again.
    t.run = 1;
    try {
        t.monitor = std::thread(monitor_thread);
    } catch (const std::system_error &ex) {
        t.run = 0;
        LOGE("online_monitor_thr create fail! ret:%d\n", ex.code().value());
        LOGE("DeviceList Init Failed!\n");
        return -1;
    }
    return 0;
}

int DeviceList_Destroy() {
    DeviceTable &t = device_table();
    if (!t.run.load() && !t.monitor.joinable())
        return 0;
    // The flag has to fall before the join, or the join would wait for a loop that does not end.
    // The table keeps its cameras; joining makes the thread object empty, so Init can start a new
    // monitor.
    t.run = 0;
    if (t.monitor.joinable())
        t.monitor.join();
    LOGD("pthread_join tid_online_monitor Done! \n");
    return 0;
}

void DeviceList_Reset() {
    DeviceTable &t = device_table();
    std::lock_guard<std::mutex> lk(t.mu);
    ++t.generation;
    t.clear();
    t.filled = 0;
}

// Returns the camera's id, -3 for a malformed or refused request, or -1 when the slot cannot be
// had. The table is changed first and the document after it, so a refusal leaves both as they
// were. A member of the wrong type can also throw out to the caller before anything is changed.
int DeviceList_Add(const Json &req, Json &device_list) {
    if (!req.is_object() || !req.contains("add_type") || !req.contains("protocol_type"))
        return -3;
    std::string name = "Camera";
    auto nm = req.find("name");
    if (nm != req.end()) {
        name = nm->get<std::string>();
        // Refused rather than cut, so the record and the stored entry carry the same name.
        if (name.size() > kCtrlNameMax)
            return -3;
    }
    // The integers by the one rule: a fraction or a boolean would go into
    // the record cut to an integer and into the stored entry as it came.
    const std::optional<int> add_type = api_member_within(req, "add_type", INT_MIN, INT_MAX);
    const std::optional<int> protocol_type = api_member_within(req, "protocol_type", INT_MIN, INT_MAX);
    if (!add_type || !protocol_type)
        return -3;
    std::unique_ptr<DEVICE_INFO> d = new_record();
    // A placeholder: add_type 1 replaces it with the id in the request, and add_type 0 lets
    // place_locked choose the first free slot.
    d->cam_id = 1;
    if (*add_type == 1) {
        const std::optional<int> cam = api_member_within(req, "cam_id", INT_MIN, INT_MAX);
        if (!cam)
            return -3;
        d->cam_id = *cam;
    }
    // The list writes a slot in full only for the type the request path
    // can name: a record of type 2 would carry cam_id 1 and overwrite it.
    if (*add_type != 0 && *add_type != 1)
        return -1;
    put_text(d->name, name);
    d->protocol_type = *protocol_type;
    Json entry = Json::object();
    entry["protocol_type"] = *protocol_type;
    // A name that was not given is left out of the entry; DeviceList_Load falls back to the same
    // "Camera", so the camera is called the same after a restart.
    if (nm != req.end())
        entry["name"] = *nm;
    Json stored;
    // Done before the lock is taken, because reading an ONVIF camera connects to it over the
    // network and would hold up the other users of the table.
    if (read_protocol_object(req, *d, stored, nullptr, false) < 0)
        return -3;
    if (const char *key = visca_key(d->protocol_type))
        entry[key] = stored;
    DeviceTable &t = device_table();
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lk(t.mu);
        if (place_locked(t, *d, *add_type == 0, &was_empty) < 0)
            return -1;
        *d = t.slots[d->cam_id - 1];
    }
    // Set only now, since with add_type 0 the id is not known before the slot has been chosen.
    entry["cam_id"] = d->cam_id;
    // An occupied slot already has its entry in the document; appending a second one would leave
    // two elements with the same id.
    if (was_empty)
        append_entry(device_list, entry);
    else
        replace_entries(device_list, d->cam_id, entry);
    ctrl_list_refresh_ctrl_cam(*d, 1);
    return d->cam_id;
}

// Returns 0, -3 for a malformed or refused request, or -1 for an id out of range or a protocol of
// none. Modifying a free slot is allowed and creates the camera there, with a new entry in the
// document.
int DeviceList_Modify(const Json &req, Json &device_list) {
    if (!req.is_object() || !req.contains("protocol_type") || !req.contains("name") || !req.contains("cam_id"))
        return -3;
    const std::string name = req["name"].get<std::string>();
    if (name.size() > kCtrlNameMax)
        return -3;
    const std::optional<int> given_cam = api_member_within(req, "cam_id", INT_MIN, INT_MAX);
    const std::optional<int> protocol_type = api_member_within(req, "protocol_type", INT_MIN, INT_MAX);
    if (!given_cam || !protocol_type)
        return -3;
    const int cam = *given_cam;
    Json entry = Json::object();
    entry["protocol_type"] = *protocol_type;
    entry["name"] = req["name"];
    entry["cam_id"] = cam;
    std::unique_ptr<DEVICE_INFO> old = new_record();
    // The former record serves twice: NDI settings build on it, and the comparison below uses it.
    // An id out of range yields a zeroed record here and is refused by place_locked.
    DeviceList_Get(cam, old.get());
    std::unique_ptr<DEVICE_INFO> d = new_record();
    d->cam_id = cam;
    put_text(d->name, name);
    d->protocol_type = *protocol_type;
    Json stored;
    if (read_protocol_object(req, *d, stored, old.get(), true) < 0)
        return -3;
    if (const char *key = visca_key(d->protocol_type))
        entry[key] = stored;
    DeviceTable &t = device_table();
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lk(t.mu);
        if (place_locked(t, *d, false, &was_empty) < 0)
            return -1;
        *d = t.slots[cam - 1];
    }
    // 0 only when an NDI source stays the same source: same bandwidth type and same name. Changing
    // just its control settings gives 0; a new name, another bandwidth or another protocol gives
    // 1. Cameras of other protocols get 1 on each modify.
    int reopen = 1;
    if (old->protocol_type == P_NDI_SOURCE && d->protocol_type == P_NDI_SOURCE &&
        old->ndi.bandwidth_type == d->ndi.bandwidth_type)
        reopen = std::strcmp(old->ndi.name, d->ndi.name) != 0;
    if (was_empty)
        append_entry(device_list, entry);
    else
        replace_entries(device_list, cam, entry);
    ctrl_list_refresh_ctrl_cam(*d, reopen);
    return 0;
}

int DeviceList_Delete(int cam_id) {
    if (!valid_id(cam_id))
        return -1;
    DeviceTable &t = device_table();
    int groups[kCtrlGroupsPerDevice];
    {
        std::lock_guard<std::mutex> lk(t.mu);
        // The memberships are copied and the lock released before the group list is called: the
        // mutex is not recursive, so a call back into this table from there would deadlock if it
        // were still held.
        std::memcpy(groups, t.slots[cam_id - 1].group_ids, sizeof groups);
    }
    for (int g : groups)
        if (g)
            GroupList_Remove_Cam(g, cam_id);
    std::unique_ptr<DEVICE_INFO> d = new_record();
    {
        std::lock_guard<std::mutex> lk(t.mu);
        std::memset(&t.slots[cam_id - 1], 0, sizeof(DEVICE_INFO));
        ++t.generation;
        // The clearing took the id with it, and the refresh below needs a record that names the
        // camera, now with protocol none.
        t.slots[cam_id - 1].cam_id = cam_id;
        *d = t.slots[cam_id - 1];
    }
    ctrl_list_refresh_ctrl_cam(*d, 1);
    return 0;
}

// Copies the record out under the lock. An id out of range gives a zeroed record, whose protocol
// reads as none, so callers can test protocol_type without checking the id first.
void DeviceList_Get(int cam_id, DEVICE_INFO *out) {
    if (!out)
        return;
    if (!valid_id(cam_id)) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    DeviceTable &t = device_table();
    std::lock_guard<std::mutex> lk(t.mu);
    *out = t.slots[cam_id - 1];
}

// Takes the first entry that is 0 and returns -7 when the camera's group entries are full. Whether
// the slot holds a camera is not checked.
int DeviceList_Group_Add(int cam_id, int group_id) {
    if (!valid_id(cam_id) || group_id < 1 || group_id > 255)
        return -1;
    DeviceTable &t = device_table();
    std::lock_guard<std::mutex> lk(t.mu);
    ++t.generation;
    for (int32_t &g : t.slots[cam_id - 1].group_ids)
        if (g == 0) {
            g = group_id;
            return 0;
        }
    return -7;
}

void DeviceList_Group_Remove(int cam_id, int group_id) {
    if (!valid_id(cam_id) || group_id < 1 || group_id > 255)
        return;
    DeviceTable &t = device_table();
    std::lock_guard<std::mutex> lk(t.mu);
    ++t.generation;
    // Leaves a gap instead of closing up, so readers have to skip zeroes: groups 3, 5, 7 without 5
    // are kept as 3, 0, 7, and the next group added fills the gap.
    for (int32_t &g : t.slots[cam_id - 1].group_ids)
        if (g == group_id) {
            g = 0;
            return;
        }
}

// Read without the lock. A caller that keeps a copy compares this number with the one noted when
// copying and copies again if they differ.
uint64_t DeviceList_Generation() { return device_table().generation.load(); }

int DeviceList_Group_Count(int cam_id) {
    if (!valid_id(cam_id))
        return 0;
    DeviceTable &t = device_table();
    std::lock_guard<std::mutex> lk(t.mu);
    int n = 0;
    for (int32_t g : t.slots[cam_id - 1].group_ids)
        n += g != 0;
    return n;
}

// ---- replies --------------------------------------------------------------------

void ctrl_device_protocol_json(const DEVICE_INFO &d, Json &entry, bool with_profiles) {
    // A protocol without a row adds nothing, and the entry keeps the members the caller has set.
    const CtrlDevicePart *part = ctrl_device_part(d.protocol_type);
    if (!part)
        return;
    Json o = Json::object();
    part->to_json(d, o, with_profiles);
    entry[part->key] = std::move(o);
}

// The pointer leads into a constant table, so it stays valid and need not be released. Null means
// an unknown protocol, P_NONE included.
const CtrlDevicePart *ctrl_device_part(int protocol_type) {
    for (const CtrlDevicePart &p : kDeviceParts)
        if (p.id == protocol_type)
            return &p;
    return nullptr;
}

// Each camera is copied under a lock of its own, so the list is not one snapshot: an edit made
// meanwhile shows for the ids not yet reached. Elements are appended to what `list` already holds.
void DeviceList_Get_List(int only_used, Json &list) {
    std::unique_ptr<DEVICE_INFO> d = new_record();
    for (int id = 1; id <= kCtrlDevices; ++id) {
        Json e = Json::object();
        e["protocol_type"] = 0;
        e["cam_id"] = id;
        e["name"] = "";
        DeviceList_Get(id, d.get());
        if (d->protocol_type == P_NONE) {
            // With only_used at 0 a free slot appears with protocol 0 and an empty name, which
            // gives one element per id; otherwise it is left out.
            if (only_used == 0)
                list.push_back(std::move(e));
            continue;
        }
        e["protocol_type"] = d->protocol_type;
        e["name"] = d->name;
        Json groups = Json::array();
        for (int32_t g : d->group_ids)
            if (g)
                groups.push_back(Json{{"group_id", g}});
        // "other_info" is present only for a camera in at least one group.
        if (!groups.empty())
            e["other_info"] = Json{{"group", std::move(groups)}};
        e["online_status"] = d->online_status;
        ctrl_device_protocol_json(*d, e, true);
        list.push_back(std::move(e));
    }
}

// ---- search -----------------------------------------------------------------------

namespace {

// The first used slot of that protocol whose field matches, 0 when none.
template <class F> int match_slot(int proto, F field_equals) {
    // Works on copies, so the comparison runs without the table's lock. Ids start at 1, which
    // leaves 0 free to mean no match.
    std::unique_ptr<DEVICE_INFO> d = new_record();
    for (int id = 1; id <= kCtrlDevices; ++id) {
        DeviceList_Get(id, d.get());
        if (d->protocol_type == proto && field_equals(*d))
            return id;
    }
    return 0;
}

std::string addr_text(int32_t key) {
    struct in_addr a;
    // Keys with a first octet of 128 or more are negative; the cast restores the unsigned bits,
    // and htonl puts the first octet first as inet_ntop expects.
    a.s_addr = htonl(static_cast<uint32_t>(key));
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::unique_ptr<NdiSourceList> ndi_source_list() {
    std::unique_ptr<NdiSourceList> l(new NdiSourceList);
    // Zeroed, so a call that fills in nothing leaves a count of 0 and an empty list.
    std::memset(l.get(), 0, sizeof *l);
    ctrl_seams().ndi_find();
    ctrl_seams().ndi_sources(l.get());
    // The callers loop up to the count without a check of their own, so it is held to 0..2048
    // here.
    if (l->count < 0)
        l->count = 0;
    if (l->count > 2048)
        l->count = 2048;
    return l;
}

std::mutex &onvif_search_mutex() {
    static std::mutex m;
    return m;
}

} // namespace

namespace {

void search_onvif(Json &list) {
    int index = 0;
    LOGD("Run Onvif Device Discovery\n");
    CtrlOnvifFoundMap found;
    {
        // One discovery client for the process: searches take turns.
        std::lock_guard<std::mutex> lk(onvif_search_mutex());
        ctrl_seams().onvif_discover(&found);
    }
    // The turn has ended by now: matching against the table needs only the local copy, so the next
    // search need not wait for it.
    for (const auto &kv : found) {
        const CtrlOnvifFound &f = kv.second;
        Json e = Json::object();
        e["url"] = f.url;
        e["ip_addr"] = f.ip_addr;
        e["port"] = f.port;
        e["name"] = f.name;
        e["hardware"] = f.hardware;
        e["rtsp_url"] = f.rtsp_url;
        e["index"] = ++index;
        // A camera already in the table is marked with its id. The match is on the service URL,
        // the same field the monitor compares.
        if (int id = match_slot(P_ONVIF, [&](const DEVICE_INFO &d) { return f.url == d.onvif.url; }))
            e["dev_list_cam_id"] = id;
        list.push_back(std::move(e));
    }
}

void search_ndi(Json &list) {
    int index = 0;
    std::unique_ptr<NdiSourceList> l = ndi_source_list();
    for (int i = 0; i < l->count; ++i) {
        const NdiSourceEntry &s = l->entries[i];
        const std::string url(s.url, strnlen(s.url, sizeof s.url));
        // Sources on loopback are left out before the index is raised, so the listed ones are
        // numbered 1, 2, 3 without gaps.
        if (url.find("127.0.0.1") != std::string::npos)
            continue;
        const std::string name(s.name, strnlen(s.name, sizeof s.name));
        Json e = Json::object();
        e["name"] = name;
        e["ip_addr"] = std::string(s.address, strnlen(s.address, sizeof s.address));
        e["url"] = url;
        e["index"] = ++index;
        // NDI sources are recognised by name and not by address; a renamed source therefore
        // appears as new.
        if (int id = match_slot(P_NDI_SOURCE, [&](const DEVICE_INFO &d) { return name == d.ndi.name; }))
            e["dev_list_cam_id"] = id;
        list.push_back(std::move(e));
    }
}

void search_sony(Json &list) {
    int index = 0;
    LOGD("Run Sony Visca Devices Search.\n");
    CtrlSonyFoundMap found;
    ctrl_seams().kb_search_sony(2, &found);
    for (const auto &kv : found) {
        const SonyViscaDevice &s = kv.second;
        // A device that did not report its address is listed under the one in its key. The monitor
        // uses the same fallback, so both recognise the same cameras.
        const std::string ip = s.ipadr.empty() ? addr_text(kv.first) : s.ipadr;
        Json e = Json::object();
        e["url"] = ip;
        e["ip_addr"] = ip;
        e["gateway"] = s.gateway;
        e["mac"] = s.mac;
        e["mask"] = s.mask;
        e["model"] = s.model;
        e["name"] = s.name;
        e["softversion"] = s.softversion;
        if (!s.zrtspport.empty())
            e["rtsp_port"] = s.zrtspport;
        e["index"] = ++index;
        if (int id = match_slot(P_SONY_VISCA_OVER_IP, [&](const DEVICE_INFO &d) { return ip == d.visca.p.ip_addr; }))
            e["dev_list_cam_id"] = id;
        list.push_back(std::move(e));
    }
}

} // namespace

// Protocols that cannot be searched, and unknown ones, leave the list as it is and also return 0.
int DeviceList_Search_List(int protocol_type, Json &list) {
    const CtrlDevicePart *part = ctrl_device_part(protocol_type);
    if (part && part->search)
        part->search(list);
    return 0;
}

// ---- the online monitor ---------------------------------------------------------

void online_monitor_pass(OnlineMonitorState &st) {
    DeviceTable &t = device_table();
    CtrlSeams &p = ctrl_seams();
    // The counter is set to 0 and raised to 1 in the same pass, so the next round comes 181 passes
    // later, a little over three minutes with one-second passes.
    if (st.discovery > 180) {
        CtrlOnvifFoundMap found;
        // Runs before the lock is taken, as do the NDI and Sony lookups below, so the table stays
        // usable while the network is being asked.
        p.onvif_discover(&found);
        {
            std::lock_guard<std::mutex> lk(t.mu);
            for (DEVICE_INFO &d : t.slots) {
                if (d.protocol_type != P_ONVIF)
                    continue;
                bool seen = false;
                for (const auto &kv : found)
                    seen = seen || kv.second.url == d.onvif.url;
                // 0 is online and 1 offline. An empty result therefore marks all ONVIF cameras
                // offline.
                d.online_status = seen ? 0 : 1;
            }
        }
        std::unique_ptr<NdiSourceList> l = ndi_source_list();
        {
            std::lock_guard<std::mutex> lk(t.mu);
            for (DEVICE_INFO &d : t.slots) {
                if (d.protocol_type != P_NDI_SOURCE)
                    continue;
                bool seen = false;
                for (int i = 0; i < l->count && !seen; ++i)
                    seen = strncmp(l->entries[i].name, d.ndi.name, sizeof d.ndi.name) == 0;
                d.online_status = seen ? 0 : 1;
            }
        }
        st.discovery = 0;
        ++t.generation;
    }
    if (st.sony > 180) {
        CtrlSonyFoundMap found;
        p.kb_search_sony(2, &found);
        std::lock_guard<std::mutex> lk(t.mu);
        for (DEVICE_INFO &d : t.slots) {
            if (d.protocol_type != P_SONY_VISCA_OVER_IP)
                continue;
            bool seen = false;
            for (const auto &kv : found)
                seen = seen || (kv.second.ipadr.empty() ? addr_text(kv.first) : kv.second.ipadr) == d.visca.p.ip_addr;
            d.online_status = seen ? 0 : 1;
        }
        st.sony = 0;
        ++t.generation;
    }
    if (st.echo > 180) {
        // Inside a private test network the cameras are behind "eth0" as on
        // the device; on a host they are on loopback.
        const char *ifname = private_net_active() ? "eth0" : "lo";
        int probes = 0, i = st.echo_start;
        int next = 0;
        for (; i < kCtrlDevices; ++i) {
            // Locked slot by slot, so edits get in between two probes. The probe itself runs with
            // the lock held, as `d` refers to the live slot.
            std::lock_guard<std::mutex> lk(t.mu);
            DEVICE_INFO &d = t.slots[i];
            if (d.protocol_type != P_VISCA_OVER_IP)
                continue;
            // Only plain VISCA over IP cameras are probed by echo; ONVIF, NDI and Sony cameras get
            // their status from the searches above, and serial ones keep the 0 they were given.
            const int r = p.ping(d.visca.p.ip_addr, ifname);
            // A probe that could not be sent leaves the status as it was, because it says nothing
            // about the camera. The message is logged once per monitor state instead of once per
            // camera.
            if (r < 0) {
                // No raw socket or no such interface: nothing was learnt.
                if (!st.echo_failure_logged)
                    LOGE("echo probe of %s on %s could not be sent\n", d.visca.p.ip_addr, ifname);
                st.echo_failure_logged = true;
            } else {
                d.online_status = r == 0 ? 0 : 1;
            }
            // At most 60 cameras are probed in a round, counting failed sends too; the others wait
            // for a later one. A round that gets to the end of the table begins the next at the
            // first slot.
            if (++probes == 60) {
                next = i == kCtrlDevices - 1 ? 0 : i;
                break;
            }
        }
        st.echo_start = next;
        // 1 and not 0, because this branch skips the increment in the else below; the other two
        // counters go from 0 to 1 at the end of the pass, so the three periods are equal.
        st.echo = 1;
        ++t.generation;
    } else {
        ++st.echo;
    }
    ++st.discovery;
    ++st.sony;
}
