// The VISCA client's JSON commands: one API "ptz_ctrl" or "image" command
// as one VISCA packet, and the decoding of the camera's inquiry answers
// into the reply, falling back on the answer remembered for the operation.
#include "../wire/visca_build.h"
#include "visca_client_internal.h"

#include "api_options.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A percentage of the request: the routing multiplies the API's speeds by
// its factors, so they can arrive far outside -100..100.
int64_t percent(Json &data, const char *key) {
    // Read as 64 bits so that a huge value is clamped instead of wrapping: 250 becomes 100. A
    // missing key reads as null and raises the JSON library's type error.
    const int64_t v = data[key].get<int64_t>();
    return v < -100 ? -100 : (v > 100 ? 100 : v);
}

// What one "opt" builds: false when the request's values select no packet.
using Build = std::function<bool(ViscaPacket &pkt, Json &data)>;

// All false stands for a group that matched nothing. Send_VISCA_JSON_CMD starts each option with
// known and ok set, so a handler reports just what differs.
struct Built {
    bool known = false;   // the group and opt have a VISCA form
    bool ok = false;      // a packet was built
    bool inquiry = false; // the answer is to be decoded
};

// Close_VISCA_Client empties inquiry_cache but not the internal port's cache. The reference points
// into the client, so its lock must be held while it is used.
Json &cache_of(ViscaClient *c) { return c->transport == 3 ? c->internal_inquiry_cache : c->inquiry_cache; }

// Sends a built packet as a command or inquiry, framed or not.
int send_packet(ViscaClient *c, ViscaPacket &pkt, bool inquiry, bool framed) {
    if (framed) {
        const int n = visca_client_frame(c, pkt.data, pkt.length);
        if (n < 0)
            return -1;
        // Framed commands collect until silence even when they are no inquiry, because stop is 0
        // here.
        return Send_VISCA_Client_CMD(c, c->ip_buffer, n, &pkt, 0, 1);
    }
    // The packet serves as message and reply list at once: sending adds to pkt.replies, where
    // refused and the decoding look afterwards.
    return Send_VISCA_Client_CMD(c, pkt.data, pkt.length, &pkt, inquiry ? 0 : 1, 0);
}

// Matches one error, y0 61 41 FF, which in VISCA says that the command is not executable now;
// other errors do not count as a refusal. Framed messages still carry their 8 header bytes, hence
// length 12 and the bytes from index 9.
bool refused(const ViscaPacket &pkt, bool framed) {
    for (const ViscaMessage &m : pkt.replies) {
        if (framed && m.length == 12 && m.data[9] == 0x61 && m.data[10] == 0x41 && m.data[11] == 0xFF)
            return true;
        if (!framed && m.length == 4 && m.data[1] == 0x61 && m.data[2] == 0x41 && m.data[3] == 0xFF)
            return true;
    }
    return false;
}

// Preset numbers: VISCA's memories 0 to 127; the builder would keep only
// the low bits and so store or recall another preset.
bool preset_id(Json &data, int &id) {
    // The range is checked at 64 bits before narrowing, since 4294967296 would become preset 0 as
    // an int.
    const int64_t v = data["preset_id"].get<int64_t>();
    if (v < 0 || v > 127)
        return false;
    id = static_cast<int>(v);
    return true;
}

// ---- the options ------------------------------------------------------------------

// One command's build: the client, the request's "data", the packet, the
// pan and tilt limits, the framing, and what was built (known and ok until
// an option says otherwise).
struct BuildCtx {
    // The references belong to one Send_VISCA_JSON_CMD call, so a context must not outlive it.
    ViscaClient *c;
    Json &data;
    ViscaPacket &pkt;
    int pan_limit, tilt_limit;
    bool framed;
    Built b;
    Framework *fw = nullptr; // the options save nothing
    int a() const { return c->address; }
};
using BuildTable = ApiOptionTableOf<BuildCtx>;

// Runs for an opt that the table does not hold. Clearing known makes Send_VISCA_JSON_CMD return -1
// without sending the command.
int build_unknown(BuildCtx &x, Json &, Json &) {
    x.b.known = false;
    return 0;
}

int build_pan_tilt(BuildCtx &x, Json &, Json &) {
    ViscaPacket &pkt = x.pkt;
    const int a = x.a();
    // With a pan limit of 24, 50 percent gives step 12. With a tilt limit of 23, -30 percent gives
    // -6.9 and so step 6 downwards.
    const float pan = static_cast<float>(static_cast<double>(percent(x.data, "pan_speed")) / 100.0 * x.pan_limit);
    const float tilt = static_cast<float>(static_cast<double>(percent(x.data, "tilt_speed")) / 100.0 * x.tilt_limit);
    const int vv = static_cast<int>(std::fabs(pan));
    const int ww = static_cast<int>(std::fabs(tilt));
    // The direction comes from the value before its fraction is cut: 3 percent of 24 is 0.72,
    // which still selects left, with step 0. When one axis rests, its speed is sent as 0.
    if (pan > 0 && tilt > 0)
        ViscaBuild_PTZ_UpLeft(pkt, a, vv, ww);
    else if (pan > 0 && tilt < 0)
        ViscaBuild_PTZ_DownLeft(pkt, a, vv, ww);
    else if (pan > 0)
        ViscaBuild_PTZ_Left(pkt, a, vv, 0);
    else if (pan < 0 && tilt > 0)
        ViscaBuild_PTZ_UpRight(pkt, a, vv, ww);
    else if (pan < 0 && tilt < 0)
        ViscaBuild_PTZ_DownRight(pkt, a, vv, ww);
    else if (pan < 0)
        ViscaBuild_PTZ_Right(pkt, a, vv, 0);
    else if (tilt > 0)
        ViscaBuild_PTZ_Up(pkt, a, 0, ww);
    else if (tilt < 0)
        ViscaBuild_PTZ_Down(pkt, a, 0, ww);
    else
        ViscaBuild_PTZ_Stop(pkt, a, 0, 0);
    return 0;
}

int build_zoom(BuildCtx &x, Json &, Json &) {
    const int a = x.a();
    const double z = static_cast<double>(percent(x.data, "zoom_speed")) / 100.0 * 7;
    // Speeds below one step need branches of their own, because the cast would make them 0 and so
    // a stop: 10 percent is 0.7 and gives tele with step 0, while 50 percent is 3.5 and gives step
    // 3.
    if (z > 0 && z < 1) {
        ViscaBuild_Zoom_TeleVariable(x.pkt, a, 0);
    } else if (z < 0 && z > -1) {
        ViscaBuild_Zoom_WideVariable(x.pkt, a, 0);
    } else {
        const int p = static_cast<int>(z);
        if (p >= 1)
            ViscaBuild_Zoom_TeleVariable(x.pkt, a, p);
        else if (p <= -1)
            ViscaBuild_Zoom_WideVariable(x.pkt, a, -p);
        else
            ViscaBuild_Zoom_Stop(x.pkt, a);
    }
    return 0;
}

int build_focus(BuildCtx &x, Json &, Json &) {
    // Just the sign is used, so the value needs no clamping.
    const int64_t f = x.data["focus_speed"].get<int64_t>();
    if (f > 0)
        ViscaBuild_Focus_Near(x.pkt, x.a());
    else if (f < 0)
        ViscaBuild_Focus_Far(x.pkt, x.a());
    else
        ViscaBuild_Focus_Stop(x.pkt, x.a());
    return 0;
}

int build_focus_one(BuildCtx &x, Json &, Json &) {
    const int a = x.a();
    // 35 percent gives step 3; anything under 10 percent in either direction is cut to 0 and sends
    // no drive.
    const int f = static_cast<int>(static_cast<double>(percent(x.data, "focus_speed")) / 100.0 * 10);
    if (f != 0) {
        // A packet of its own keeps the drive's replies out of x.pkt, where the caller looks for a
        // refusal of the stop.
        ViscaPacket drive;
        if (f > 0)
            ViscaBuild_Focus_NearVariable(drive, a, f);
        else
            ViscaBuild_Focus_FarVariable(drive, a, -f);
        send_packet(x.c, drive, false, x.framed);
    }
    // The drive runs on during this wait, on top of the time spent collecting its replies. The
    // caller still holds the client's lock, so no other command gets between drive and stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ViscaBuild_Focus_Stop(x.pkt, a);
    return 0;
}

using MemoryBuilder = void (*)(ViscaPacket &, int, int);
// Taking the builder as a template argument gives each memory command a plain function with the
// signature the option table needs.
template <MemoryBuilder Memory> int build_preset(BuildCtx &x, Json &, Json &) {
    int id = 0;
    if (!preset_id(x.data, id))
        x.b.ok = false;
    else
        Memory(x.pkt, x.a(), id);
    return 0;
}

int build_gohome(BuildCtx &x, Json &, Json &) {
    ViscaBuild_PTZ_Home(x.pkt, x.a());
    return 0;
}

int build_power(BuildCtx &x, Json &, Json &) {
    // An unknown state leaves the packet unbuilt, and clearing ok turns that into -1 for the
    // caller.
    const std::string state = x.data["state"].get<std::string>();
    if (state == "on")
        ViscaBuild_Power_On(x.pkt, x.a());
    else if (state == "off")
        ViscaBuild_Power_Off(x.pkt, x.a());
    else
        x.b.ok = false;
    return 0;
}

int build_set_focus_mode(BuildCtx &x, Json &, Json &) {
    // Every number but 1 and 2 selects auto. get_focus_mode reports in the same numbering, with 0
    // for auto.
    const int m = x.data["mode_id"].get<int>();
    if (m == 1)
        ViscaBuild_Focus_Manual(x.pkt, x.a());
    else if (m == 2)
        ViscaBuild_Focus_OnePushTrigger(x.pkt, x.a());
    else
        ViscaBuild_Focus_Auto(x.pkt, x.a());
    return 0;
}

// The up/down pairs of the image group, chosen by "flag", and the
// inquiries of both groups.
using Builder = void (*)(ViscaPacket &, int);
template <Builder Inquiry> int build_inquiry(BuildCtx &x, Json &, Json &) {
    Inquiry(x.pkt, x.a());
    // Makes a plain send collect until silence instead of stopping at ACK and completion, and
    // routes the replies to Apply_Inquiry_Reply, which finds the decoding by the opt's name.
    x.b.inquiry = true;
    return 0;
}

int build_osd_menu(BuildCtx &x, Json &, Json &) {
    const std::string m = x.data["menu_commond"].get<std::string>();
    if (m == "on")
        ViscaBuild_Menu_On(x.pkt, x.a());
    else if (m == "off")
        ViscaBuild_Menu_Off(x.pkt, x.a());
    else if (m == "back")
        ViscaBuild_Menu_Back(x.pkt, x.a());
    else if (m == "ok")
        ViscaBuild_Menu_Ok(x.pkt, x.a());
    else
        x.b.ok = false;
    return 0;
}

// The picture flip and the mirror toggle with each command; the internal
// port keeps toggles of its own.
template <bool Flip> int build_toggle(BuildCtx &x, Json &, Json &) {
    ViscaClient *c = x.c;
    const int a = x.a();
    // These flags are the client's own memory; the camera is not asked for its state. Starting
    // from 1, successive commands send On, Off, On. The flag moves when the packet is built,
    // whatever becomes of the send.
    int32_t &toggle = c->transport == 3 ? (Flip ? c->internal_flip_toggle : c->internal_mirror_toggle)
                                        : (Flip ? c->flip_toggle : c->mirror_toggle);
    if (toggle == 1) {
        Flip ? ViscaBuild_PictureFlip_On(x.pkt, a) : ViscaBuild_LRReverse_On(x.pkt, a);
        toggle = 0;
    } else {
        Flip ? ViscaBuild_PictureFlip_Off(x.pkt, a) : ViscaBuild_LRReverse_Off(x.pkt, a);
        toggle = 1;
    }
    return 0;
}

int build_set_tally_info(BuildCtx &x, Json &, Json &) {
    static const Builder modes[] = {ViscaBuild_TallyMode_0, ViscaBuild_TallyMode_1, ViscaBuild_TallyMode_2,
                                    ViscaBuild_TallyMode_3};
    // The mode is an index into the table, so the range check has to come before the access.
    // get_tally_info reports the same 0 to 3.
    const int m = x.data["tally_mode"].get<int>();
    if (m >= 0 && m <= 3)
        modes[m](x.pkt, x.a());
    else
        x.b.ok = false;
    return 0;
}

const BuildTable &ptz_options() {
    // Built at the first call and then shared by all clients. A new inquiry also needs an entry in
    // inquiry_forms under the same opt, or its answer cannot be decoded and the command ends in
    // -1. Its opt must start with get_, because others return before the decoding.
    static const BuildTable t({{"pan_tilt", build_pan_tilt},
                               {"zoom", build_zoom},
                               {"focus", build_focus},
                               {"focus_one", build_focus_one},
                               {"set_preset", build_preset<ViscaBuild_Memory_Set>},
                               {"recall_preset", build_preset<ViscaBuild_Memory_Recall>},
                               {"clear_preset", build_preset<ViscaBuild_Memory_Reset>},
                               {"gohome", build_gohome},
                               {"power", build_power},
                               {"set_focus_mode", build_set_focus_mode},
                               {"get_focus_mode", build_inquiry<ViscaBuild_Inq_FocusMode>},
                               {"osd_menu", build_osd_menu},
                               {"get_osd_menu", build_inquiry<ViscaBuild_Inq_Menu>},
                               {"picture_flip", build_toggle<true>},
                               {"lr_reverse", build_toggle<false>},
                               {"set_tally_info", build_set_tally_info},
                               {"get_tally_info", build_inquiry<ViscaBuild_Inq_TallyMode>}},
                              build_unknown);
    return t;
}

int build_set_backlight_mode(BuildCtx &x, Json &, Json &) {
    (x.data["backlight_mode"].get<int>() == 1 ? ViscaBuild_Backlight_On : ViscaBuild_Backlight_Off)(x.pkt, x.a());
    return 0;
}

int build_set_exposure_mode(BuildCtx &x, Json &, Json &) {
    // The position is the API's mode_id. The map for get_exposure_mode turns the camera's answers
    // back into the same order, so the two must change together.
    static const Builder modes[] = {ViscaBuild_AE_FullAuto, ViscaBuild_AE_Manual, ViscaBuild_AE_ShutterPriority,
                                    ViscaBuild_AE_IrisPriority, ViscaBuild_AE_Bright};
    const int m = x.data["mode_id"].get<int>();
    // An unknown mode is not refused: 7 selects entry 0, full auto.
    modes[(m >= 1 && m <= 4) ? m : 0](x.pkt, x.a());
    return 0;
}

int build_set_white_balance_mode(BuildCtx &x, Json &, Json &) {
    static const Builder modes[] = {ViscaBuild_WB_Auto,    ViscaBuild_WB_Indoor, ViscaBuild_WB_Outdoor,
                                    ViscaBuild_WB_OnePush, ViscaBuild_WB_ATW,    ViscaBuild_WB_Manual};
    const int m = x.data["mode_id"].get<int>();
    // As with exposure, a mode outside the table sends the automatic entry instead of failing.
    modes[(m >= 1 && m <= 5) ? m : 0](x.pkt, x.a());
    return 0;
}

template <Builder Up, Builder Down> int build_step(BuildCtx &x, Json &, Json &) {
    // 1 steps up and 0 steps down; any other flag is refused, so no step is sent for it.
    const int flag = x.data["flag"].get<int>();
    if (flag == 1)
        Up(x.pkt, x.a());
    else if (flag == 0)
        Down(x.pkt, x.a());
    else
        x.b.ok = false;
    return 0;
}

const BuildTable &image_options() {
    // get_init_info has no entry because Send_VISCA_JSON_CMD handles it before it looks at a
    // table.
    static const BuildTable t({{"set_backlight_mode", build_set_backlight_mode},
                               {"set_exposure_mode", build_set_exposure_mode},
                               {"set_white_balance_mode", build_set_white_balance_mode},
                               {"shutter", build_step<ViscaBuild_Shutter_Up, ViscaBuild_Shutter_Down>},
                               {"iris", build_step<ViscaBuild_Aperture_Up, ViscaBuild_Aperture_Down>},
                               {"bright", build_step<ViscaBuild_Bright_Up, ViscaBuild_Bright_Down>},
                               {"rgain", build_step<ViscaBuild_RGain_Up, ViscaBuild_RGain_Down>},
                               {"bgain", build_step<ViscaBuild_BGain_Up, ViscaBuild_BGain_Down>},
                               {"get_backlight_mode", build_inquiry<ViscaBuild_Inq_Backlight>},
                               {"get_exposure_mode", build_inquiry<ViscaBuild_Inq_AEMode>},
                               {"get_shutter", build_inquiry<ViscaBuild_Inq_Shutter>},
                               {"get_iris", build_inquiry<ViscaBuild_Inq_Iris>},
                               {"get_bright", build_inquiry<ViscaBuild_Inq_Bright>},
                               {"get_white_balance_mode", build_inquiry<ViscaBuild_Inq_WBMode>},
                               {"get_rgain", build_inquiry<ViscaBuild_Inq_RGain>},
                               {"get_bgain", build_inquiry<ViscaBuild_Inq_BGain>}},
                              build_unknown);
    return t;
}

// The groups with a VISCA form.
struct BuildGroup {
    const char *name;
    // A function instead of a table, so that the table is built at first use and not during static
    // initialisation.
    const BuildTable &(*options)();
};
const BuildGroup kBuildGroups[] = {{"ptz_ctrl", ptz_options}, {"image", image_options}};

// Runs eleven inquiries through Send_VISCA_JSON_CMD and files each value under its opt, such as
// data.get_rgain.gain. Parts without a value are skipped, so a partial result is a success and -1
// means that none gave one. No part is get_init_info itself, so the recursion ends after one
// level.
int get_init_info(ViscaClient *c, Json &reply, int framed) {
    // The third column must equal the key in the opt's inquiry_forms entry, or the value is
    // dropped.
    static const char *const parts[][3] = {
        {"image", "get_rgain", "gain"},
        {"image", "get_bgain", "gain"},
        {"image", "get_bright", "bright"},
        {"image", "get_iris", "iris"},
        {"image", "get_shutter", "shutter"},
        {"image", "get_white_balance_mode", "mode_id"},
        {"image", "get_backlight_mode", "backlight_mode"},
        {"image", "get_exposure_mode", "mode_id"},
        {"ptz_ctrl", "get_osd_menu", "osd_menu"},
        {"ptz_ctrl", "get_focus_mode", "mode_id"},
        {"ptz_ctrl", "get_tally_info", "tally_mode"},
    };
    reply["data"] = Json::object();
    for (const auto &p : parts) {
        Json sub = {{"group", p[0]}, {"opt", p[1]}, {"data", Json::object()}};
        Json got = Json::object();
        if (Send_VISCA_JSON_CMD(c, sub, got, framed) != 0)
            continue;
        if (got.contains("data") && got["data"].is_object() && got["data"].contains(p[2]))
            reply["data"][p[1]][p[2]] = got["data"][p[2]];
    }
    return reply["data"].empty() ? -1 : 0;
}

bool valid_answer(const ViscaMessage &m) {
    // An inquiry answer is y0 50, data and FF, so four bytes are the least and a 3-byte ACK or
    // completion fails. Headers 0x90 to 0xF0 with a zero low nibble are cameras 1 to 7.
    if (m.length < 4 || m.length > VISCA_MESSAGE_MAX)
        return false;
    const uint8_t h = m.data[0];
    return (h & 0x0F) == 0 && h >= 0x90 && h <= 0xF0 && m.data[1] == 0x50 && m.data[m.length - 1] == 0xFF;
}

void strip_framing(std::vector<ViscaMessage> &replies) {
    for (ViscaMessage &m : replies) {
        ViscaIpHeader h;
        // 12 bytes are the header plus the shortest answer, and 01 11 is the VISCA-over-IP type of
        // a reply. A header with payload length 4 followed by 90 50 02 FF is cut down to those
        // last four bytes.
        if (m.length >= 12 && m.length <= VISCA_MESSAGE_MAX && m.data[0] == 0x01 && m.data[1] == 0x11 &&
            visca_ip_header_read(m.data, m.length, h) == 0 && m.length == h.payloadLength + VISCA_IP_HEADER_LEN) {
            const int n = m.length - VISCA_IP_HEADER_LEN;
            // Source and target may overlap, which memcpy does not allow. Clearing the tail
            // afterwards leaves no old bytes behind the shortened message.
            memmove(m.data, m.data + VISCA_IP_HEADER_LEN, static_cast<size_t>(n));
            memset(m.data + n, 0, static_cast<size_t>(VISCA_MESSAGE_MAX - n));
            m.length = n;
        } else {
            // Length 0 marks a message as dropped; Decode_Inquiry_Reply skips it.
            m.length = 0;
        }
    }
}

// One operation's decoding of a message: true when it decided the value.
using Decode = std::function<bool(const ViscaMessage &m, bool internal, Json &value)>;

// A 4-byte answer y0 50 0p FF whose p maps to a value.
Decode nibble_map(std::map<int, Json> network, bool by_low_nibble_internal) {
    // Captured by copy, because the returned function stays in a static table long after the
    // parameters are gone.
    return [network, by_low_nibble_internal](const ViscaMessage &m, bool internal, Json &value) {
        if (m.length != 4)
            return false;
        int p = m.data[2];
        // The internal port's high nibble is cut off where the flag asks for it, so 0x13 is looked
        // up as 3. A network answer has to match with its whole byte.
        if (internal && by_low_nibble_internal)
            p &= 0x0F;
        auto it = network.find(p);
        if (it == network.end())
            return false;
        value = it->second;
        return true;
    };
}

bool two_nibbles(const ViscaMessage &m, bool internal, Json &value) {
    if (m.length != 7)
        return false;
    // The value is spread over two bytes: 90 50 00 00 0A 05 FF gives 0xA5, which is 165. High
    // nibbles are masked away on the internal port but make a network answer invalid.
    const int p = m.data[4], q = m.data[5];
    if (!internal && (m.data[2] != 0 || m.data[3] != 0 || p > 0x0F || q > 0x0F))
        return false;
    value = ((p << 4) & 0xFF) | (q & 0x0F);
    return true;
}

struct InquiryForm {
    // The field name in the reply's data, followed by the value used when nothing is remembered or
    // decoded, and the decoding itself.
    const char *key;
    Json def;
    Decode decode;
};

const std::map<std::string, InquiryForm> &inquiry_forms() {
    static const std::map<std::string, InquiryForm> forms = [] {
        std::map<std::string, InquiryForm> f;
        f["get_backlight_mode"] = {"backlight_mode", 0,
                                   [](const ViscaMessage &m, bool internal, Json &v) {
                                       if (m.length != 4)
                                           return false;
                                       const int p = m.data[2];
                                       // On the internal port any 4-byte message decides: low
                                       // nibble 2 is on, all else is off. A network answer other
                                       // than 2 or 3 decides nothing, and the next message is
                                       // tried.
                                       if (internal) {
                                           v = (p & 0x0F) == 2 ? 1 : 0;
                                           return true;
                                       }
                                       if (p != 2 && p != 3)
                                           return false;
                                       v = p == 2 ? 1 : 0;
                                       return true;
                                   }};
        // Camera values stand on the left, API numbers on the right. The right side must agree
        // with the modes that build_set_focus_mode takes.
        f["get_focus_mode"] = {"mode_id", 0, nibble_map({{2, 0}, {3, 1}, {4, 2}}, true)};
        f["get_exposure_mode"] = {"mode_id", 0, nibble_map({{0, 0}, {0x03, 1}, {0x0A, 2}, {0x0B, 3}, {0x0D, 4}}, true)};
        f["get_white_balance_mode"] = {"mode_id", 0,
                                       nibble_map({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, false)};
        f["get_shutter"] = {"shutter", 0, two_nibbles};
        f["get_iris"] = {"iris", 0, two_nibbles};
        f["get_bright"] = {"bright", 0, two_nibbles};
        f["get_rgain"] = {"gain", 0, two_nibbles};
        f["get_bgain"] = {"gain", 0, two_nibbles};
        f["get_osd_menu"] = {"osd_menu", "off", nibble_map({{2, "on"}, {3, "off"}}, false)};
        f["get_tally_info"] = {"tally_mode", 0, nibble_map({{0, 0}, {1, 1}, {4, 2}, {5, 3}}, false)};
        return f;
    }();
    return forms;
}

} // namespace

int Get_PanTilt_MaxSpeed(ViscaClient *c, int *pan_max, int *tilt_max) {
    if (!c)
        return 0;
    Lock lk(c->lock);
    ViscaPacket pkt;
    ViscaBuild_Inq_PanTiltMaxSpeed(pkt, c->address);
    Send_VISCA_Client_CMD(c, pkt.data, pkt.length, &pkt, 1, 0);
    // 90 50 18 17 FF gives a pan maximum of 24 and a tilt maximum of 23. Without such an answer
    // both targets stay untouched and the result is still 0, so callers must preset them.
    for (const ViscaMessage &m : pkt.replies) {
        if (m.length == 5 && m.data[1] == 0x50 && m.data[4] == 0xFF) {
            if (pan_max)
                *pan_max = m.data[2];
            if (tilt_max)
                *tilt_max = m.data[3];
        }
    }
    return 0;
}

int Decode_Inquiry_Reply(ViscaClient *c, const std::string &opt, Json &reply, std::vector<ViscaMessage> &replies,
                         int framed) {
    if (!c || !reply.is_object())
        return 0;
    Lock lk(c->lock);
    Json &cache = cache_of(c);
    const bool internal = c->transport == 3;
    const Json seed = (cache.is_object() && cache.contains(opt)) ? cache[opt] : Json();
    reply["data"] = seed;
    // The internal port counts as successful from the start, so even without an answer it reports
    // the remembered or default value. Other transports need a remembered value or a message that
    // decodes.
    bool success = internal || (!seed.is_null() && !seed.empty());
    // Unwrapping has to precede the check below, which expects the camera's header in byte 0.
    if (framed)
        strip_framing(replies);
    if (!internal)
        for (ViscaMessage &m : replies)
            if (m.length != 0 && !valid_answer(m))
                m.length = 0;

    const auto &forms = inquiry_forms();
    auto form = forms.find(opt);
    if (form == forms.end())
        return 0;
    const InquiryForm &f = form->second;
    Json value = f.def;
    // The internal port's tally answer starts from nothing remembered.
    const bool use_seed = !(internal && opt == "get_tally_info");
    if (use_seed && seed.is_object() && seed.contains(f.key))
        value = seed[f.key];
    for (const ViscaMessage &m : replies) {
        if (m.length == 0)
            continue;
        Json v;
        // The first message that decodes wins, and those behind it are not looked at.
        if (f.decode(m, internal, v)) {
            value = v;
            success = true;
            break;
        }
    }
    if (!success) {
        reply["data"] = Json::object();
        return 0;
    }
    if (!reply["data"].is_object())
        reply["data"] = Json::object();
    // Replaces one field, so other fields of a remembered object survive.
    reply["data"][f.key] = value;
    cache[opt] = reply["data"];
    return 1;
}

int Apply_Inquiry_Reply(ViscaClient *c, const std::string &opt, Json &reply, std::vector<ViscaMessage> &replies,
                        int framed, const Json &remembered) {
    if (Decode_Inquiry_Reply(c, opt, reply, replies, framed) == 1)
        return 0;
    // The caller copied this before sending. It can still answer when a failed TCP send closed the
    // client and thereby emptied inquiry_cache.
    if (!remembered.is_null()) {
        reply["data"] = remembered;
        return 0;
    }
    return -1;
}

int Send_VISCA_JSON_CMD(ViscaClient *c, const Json &req, Json &reply, int framed) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    ViscaPacket pkt;
    // Read as the API hands them: a missing or non-text name raises the
    // JSON library's type error to the caller.
    Json names = req;
    const std::string group = names["group"].get<std::string>();
    const std::string opt = names["opt"].get<std::string>();
    if (group == "image" && opt == "get_init_info")
        return get_init_info(c, reply, framed);

    Json &cache = cache_of(c);
    // Copied before anything is sent, because a send can close the client and clear the cache. The
    // reference itself stays valid, as it names a member.
    const Json remembered = (cache.is_object() && cache.contains(opt)) ? cache[opt] : Json();
    // Without "data", options that read a value raise the type error, while those that read none,
    // such as gohome, still work.
    Json data = req.contains("data") ? req["data"] : Json();

    int pan_limit = 0, tilt_limit = 0;
    // Without set limits the camera is asked for its maximum before each command, whatever the
    // opt.
    if (c->speed_limits_set) {
        pan_limit = c->pan_speed_limit;
        tilt_limit = c->tilt_speed_limit;
    } else {
        Get_PanTilt_MaxSpeed(c, &pan_limit, &tilt_limit);
    }
    // A limit of 0 would scale every speed to 0 and build a stop, and a negative one would reverse
    // the direction.
    if (pan_limit <= 0)
        pan_limit = 24;
    if (tilt_limit <= 0)
        tilt_limit = 23;

    Built b;
    for (const BuildGroup &g : kBuildGroups) {
        if (group != g.name)
            continue;
        BuildCtx x{c, data, pkt, pan_limit, tilt_limit, framed != 0, Built{true, true, false}};
        Json unused;
        // The handlers read from x and record their outcome in x.b, so the table's two JSON
        // arguments carry nothing here.
        g.options().run(opt, x, unused, unused);
        b = x.b;
        break;
    }
    // Nothing to send is not a command done: the caller answers "not support".
    if (!b.known || !b.ok || pkt.length <= 0)
        return -1;

    const int sent = send_packet(c, pkt, b.inquiry, framed != 0);
    if (b.inquiry) {
        if (opt.rfind("get_", 0) != 0)
            return sent < 0 ? -1 : 0;
        // `sent` is not examined on this path: after a failed send the remembered value can still
        // answer the inquiry.
        return Apply_Inquiry_Reply(c, opt, reply, pkt.replies, framed, remembered);
    }
    if (refused(pkt, framed != 0))
        return -1;
    // A framed command gives 0 here; a plain one hands on the send's own result, which is 1 when
    // nothing failed outright.
    return framed ? 0 : sent;
}
