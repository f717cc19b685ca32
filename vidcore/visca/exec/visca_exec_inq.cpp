// The inquiry executors: each VISCA inquiry reads one setting through the
// device's own JSON API and answers it in VISCA form (y0 50 value FF, the
// header byte left for the server to put in).
#include "visca_exec_internal.h"

#include "../../ptz/ptz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

using namespace visca_exec;

namespace {

// Header placeholder, 0x50, the value bytes, 0xFF.
void answer(ViscaReply *reply, std::initializer_list<uint8_t> value) {
    // The write starts at index 0, so a second call on the same reply replaces the first. One
    // value byte 0x02 gives 90 50 02 FF with msgLen 4, and an empty list gives 90 50 FF with
    // msgLen 3.
    int n = 0;
    reply->msg[n++] = 0x90;
    reply->msg[n++] = 0x50;
    for (uint8_t b : value)
        reply->msg[n++] = b;
    reply->msg[n++] = 0xFF;
    reply->msgLen = n;
    reply->ready = 1;
}

void answer_byte(ViscaReply *reply, int v) { answer(reply, {uint8_t(v)}); }

// The low 8 bits as 00 00 0p 0q.
void answer_two_nibbles(ViscaReply *reply, int v) {
    // The bits above the low 8 are dropped without an error: 0xB7 goes out as 00 00 0B 07, while
    // 300 (0x12C) goes out as 00 00 02 0C.
    answer(reply, {0, 0, uint8_t((v >> 4) & 0x0F), uint8_t(v & 0x0F)});
}

// A 16-bit field as four nibbles, high first.
void put_four_nibbles(uint8_t *out, int v) {
    // The unsigned conversion turns a negative value into its 16-bit two's complement, which the
    // pan-tilt inquiry relies on: -2400 becomes 0xF6A0 and goes out as 0F 06 0A 00.
    const unsigned u = unsigned(v) & 0xFFFFu;
    out[0] = uint8_t((u >> 12) & 0x0F);
    out[1] = uint8_t((u >> 8) & 0x0F);
    out[2] = uint8_t((u >> 4) & 0x0F);
    out[3] = uint8_t(u & 0x0F);
}

void answer_four_nibbles(ViscaReply *reply, int v) {
    uint8_t n[4];
    put_four_nibbles(n, v);
    answer(reply, {n[0], n[1], n[2], n[3]});
}

// A position field holds four nibbles: a value beyond them (a settings
// range wider than VISCA's) is answered as the nearest one it can hold
// rather than cut to its low digits.
int position_field(double v) { return std::min(std::max(trunc_int(v), 0), 0xFFFF); }

// Sends the get request and hands its data to fill when the API reports
// success; the result of the inquiry.
template <typename Fill> int inquire(const Json &req, ViscaReply *reply, Fill fill) {
    // Fill runs only on success and may return without answering when it finds a value it has no
    // code for. Success without a data member raises at the lookup. Nothing is caught here, so
    // that exception, like one from a checked read inside fill, leaves the executor.
    Json api;
    call(req, api);
    if (reports_success(api))
        fill(api.at("data"));
    return visca_inquiry_result(api, *reply);
}

// The pointers are tested before item is dereferenced, so a null item or reply ends in false. The
// type must equal the one number the calling executor serves, and a mismatch makes that executor
// return -1 before any request is sent.
bool valid(const ViscaItem *item, const ViscaReply *reply, int type) {
    return item && reply && item->attr && item->functionType == type;
}

// Exposure compensation and backlight read alike: on only in the automatic
// or iris-priority mode with the backlight switch set.
void answer_backlight_mode(const Json &d, ViscaReply *reply) {
    const int mode = read_int(d.at("mode").at("selected_id"));
    // The switch is read only in modes 0 and 3, so a reply without backlight_enable raises in
    // those modes but still answers 0x03 in the others.
    const bool on = (mode == 0 || mode == 3) && read_int(d.at("backlight_enable")) == 1;
    answer_byte(reply, on ? 0x02 : 0x03);
}

// Every value but zero counts as on, negative ones included, because callers pass choices such as
// an interface number and not just a 0 or 1 switch.
void answer_on_when_nonzero(int v, ViscaReply *reply) { answer_byte(reply, v != 0 ? 0x02 : 0x03); }

} // namespace

int Exec_Visca_Item_PowerInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 112))
        return -1;
    return inquire(syscontrol_get("get_run_status"), reply, [&](const Json &d) {
        const int s = read_int(d.at("run_status"));
        // A run status other than 0 or 1 writes no answer, so visca_inquiry_result then gets the
        // reply as the caller passed it in.
        if (s == 1 || s == 0)
            answer_byte(reply, s == 1 ? 0x02 : 0x03);
    });
}

int Exec_Visca_Item_ZoomPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 113))
        return -1;
    const PtzAttr *a = item->attr;
    return inquire(ptz_get("get_current_info"), reply, [&](const Json &d) {
        const double zoom = read_number(d.at("zoom"));
        // The mapping clamps to the configured VISCA zoom range, and position_field then limits
        // the result to 0..0xFFFF, because that range comes from settings and may exceed four
        // nibbles.
        answer_four_nibbles(reply, position_field(visca_map_range_clamped(a->zoom_min, a->zoom_max, a->visca_zoom_min,
                                                                          a->visca_zoom_max, zoom)));
    });
}

int Exec_Visca_Item_FocusModeInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 114))
        return -1;
    return inquire(ptz_get("get_focusmode"), reply, [&](const Json &d) {
        const int m = read_int(d.at("selected_id"));
        // The API's choices 0, 1 and 2 become 0x02, 0x03 and 0x04. Any other choice writes no
        // answer.
        if (m >= 0 && m <= 2)
            answer_byte(reply, 0x02 + m);
    });
}

int Exec_Visca_Item_FocusPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 115))
        return -1;
    const PtzAttr *a = item->attr;
    return inquire(ptz_get("get_current_info"), reply, [&](const Json &d) {
        const double focus = read_number(d.at("focus"));
        // The VISCA side of the focus scale is fixed at 0..16384, unlike zoom, whose ends come
        // from the attributes. A mapped value of 16384 (0x4000) goes out as 04 00 00 00.
        // position_field catches results below 0 or above 0xFFFF.
        answer_four_nibbles(reply, position_field(visca_map_range(a->focus_min, a->focus_max, 0, 16384, focus)));
    });
}

int Exec_Visca_Item_WBModeInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 116))
        return -1;
    return inquire(camera_get("get_white_balance_info"), reply, [&](const Json &d) {
        static const uint8_t kPresets[8] = {0x01, 0x02, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0A};
        const int mode = read_int(d.at("mode").at("selected_id"));
        // An unlisted mode is still answered, with 0x00, where the focus and exposure mode
        // inquiries would write nothing.
        int v = 0x00;
        if (mode == 1) {
            v = 0x05;
        } else if (mode == 3) {
            v = 0x03;
        } else if (mode == 2) {
            // The preset choice is read only in mode 2, so the other modes don't need the var
            // member. The range check keeps the index inside the table: var 3 answers 0x06, and
            // var 8 answers 0x00.
            const int var = read_int(d.at("var").at("selected_id"));
            v = var >= 0 && var <= 7 ? kPresets[var] : 0x00;
        }
        answer_byte(reply, v);
    });
}

int Exec_Visca_Item_RGainInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 117))
        return -1;
    return inquire(camera_get("get_white_balance_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("rgain"))); });
}

int Exec_Visca_Item_BGainInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 118))
        return -1;
    return inquire(camera_get("get_white_balance_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("bgain"))); });
}

int Exec_Visca_Item_AEModeInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 119))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply, [&](const Json &d) {
        static const uint8_t kModes[4] = {0x00, 0x03, 0x0A, 0x0B};
        const int m = read_int(d.at("mode").at("selected_id"));
        // The check guards the table index as well as the answer: modes 0 to 3 give 0x00, 0x03,
        // 0x0A and 0x0B, and anything else writes no answer.
        if (m >= 0 && m <= 3)
            answer_byte(reply, kModes[m]);
    });
}

int Exec_Visca_Item_ShutterPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 120))
        return -1;
    // The answer carries the id of the selected shutter entry, not an exposure time.
    return inquire(camera_get("get_exposure_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("shutter").at("selected_id"))); });
}

int Exec_Visca_Item_IrisPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 121))
        return -1;
    return inquire(ptz_get("get_aperture"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("selected_id"))); });
}

int Exec_Visca_Item_GainPosiInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 122))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("gain"))); });
}

int Exec_Visca_Item_BrightPosiInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 123))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("backlight"))); });
}

int Exec_Visca_Item_ExpCompModeInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 124))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply, [&](const Json &d) { answer_backlight_mode(d, reply); });
}

int Exec_Visca_Item_ExpCompPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 125))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("bias"))); });
}

int Exec_Visca_Item_ApertureInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 126))
        return -1;
    // This is the same request and member as in the iris position inquiry, so a change to how one
    // is read usually belongs in both.
    return inquire(ptz_get("get_aperture"), reply,
                   [&](const Json &d) { answer_two_nibbles(reply, read_int(d.at("selected_id"))); });
}

int Exec_Visca_Item_MemoryInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 127))
        return -1;
    // The call is made by hand because inquire would raise on a reply without data, which is a
    // normal case here.
    Json api;
    call(ptz_get("get_last_preset"), api);
    if (reports_success(api)) {
        // No preset recalled yet: the reply may carry no id at all.
        int id = 0;
        // Missing data, or data without an id, leaves id at 0, so it answers the same byte as a
        // stored id of 0. An id that is present but not a number still raises in read_int.
        auto d = api.find("data");
        if (d != api.end() && d->contains("id"))
            id = read_int((*d)["id"]);
        answer_byte(reply, id & 0xFF);
    }
    return visca_inquiry_result(api, *reply);
}

int Exec_Visca_Item_MenuModeInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 128))
        return -1;
    return inquire(ui_get("get_ui_interface"), reply, [&](const Json &d) {
        answer_on_when_nonzero(read_int(d.at("interface")), reply);
    });
}

int Exec_Visca_Item_LR_ReverseInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 129))
        return -1;
    return inquire(camera_get("get_image_info"), reply, [&](const Json &d) {
        answer_on_when_nonzero(read_int(d.at("flip").at("selected_id")), reply);
    });
}

int Exec_Visca_Item_PictureFlipInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 130))
        return -1;
    return inquire(camera_get("get_image_info"), reply, [&](const Json &d) {
        answer_on_when_nonzero(read_int(d.at("flip").at("selected_id")), reply);
    });
}

// No request is sent and the reply is left untouched. The result is the same -1 that the other
// executors give for arguments they refuse.
int Exec_Visca_Item_IDInq(ViscaItem *, ViscaReply *) { return -1; }

int Exec_Visca_Item_VideoSystemInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 133))
        return -1;
    // The shared header declares no get head for this group, so the set head carries the get
    // option. The remote-control inquiry does the same.
    return inquire(hdmi_set("get_output_info"), reply, [&](const Json &d) {
        const Json &f = d.at("format");
        // A format of another type raises instead of being compared, so it isn't mistaken for a
        // name that is merely absent from the table.
        if (!f.is_string())
            throw std::runtime_error("visca: output format is not a text");
        const std::string &name = f.get_ref<const std::string &>();
        // The answered value is the index of the matching name, so the order of kViscaVideoSystems
        // is part of the protocol, and the bound must not exceed its length. A name that matches
        // no entry writes no answer.
        for (int i = 0; i < 12; ++i) {
            if (name == kViscaVideoSystems[i]) {
                answer_byte(reply, i);
                return;
            }
        }
    });
}

int Exec_Visca_Item_IR_ReceiveInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 135))
        return -1;
    return inquire(remote_set("get_remote_crtl_info"), reply, [&](const Json &d) {
        answer_byte(reply, read_int(d.at("switch")) == 1 ? 0x02 : 0x03);
    });
}

int Exec_Visca_Item_Pan_tiltPosInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 138))
        return -1;
    const PtzAttr *a = item->attr;
    // The inverse of the absolute move: home is VISCA 0, each side maps from
    // its own half of the API's range, the upper side rounded up so that a
    // position just past home never reads as home.
    auto to_visca = [](double p, double home, double max, int neg, int pos) {
        // Home is tested first because neither half contains it: the lower one ends at home - 1
        // and the upper one starts at home + 1.
        if (p == home)
            return 0;
        // Position 0 maps to -neg and home - 1 maps to -1, so the sign alone tells the side. The
        // result is cut toward zero.
        if (p < home)
            return trunc_int(visca_map_range_safe(0, home - 1, -neg, -1, p));
        // The ceiling must come before the cut: a mapped 0.4 becomes 1, where cutting alone would
        // give 0, the code for home.
        return trunc_int(std::ceil(visca_map_range_safe(home + 1, max, 1, pos, p)));
    };
    return inquire(ptz_get("get_current_info"), reply, [&](const Json &d) {
        const double pan = read_number(d.at("pan"));
        const double tilt = read_number(d.at("tilt"));
        uint8_t n[8];
        // Pan fills the first four nibbles and tilt the last four. Pan spans 2400 on both sides,
        // but tilt is uneven: -426 goes out as 0F 0E 05 06 and 1293 as 00 05 00 0D.
        put_four_nibbles(n, to_visca(pan, a->home_pan, a->pan_max, 2400, 2400));
        put_four_nibbles(n + 4, to_visca(tilt, a->home_tilt, a->tilt_max, 426, 1293));
        answer(reply, {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]});
    });
}

int Exec_Visca_Item_Pan_BackLightInq(ViscaItem *item, ViscaReply *reply) {
    if (!valid(item, reply, 139))
        return -1;
    return inquire(camera_get("get_exposure_info"), reply, [&](const Json &d) { answer_backlight_mode(d, reply); });
}

int Exec_Visca_Item_TALLYInq(ViscaItem *item, ViscaReply *reply) {
    // This check stands in for valid(), which accepts a single type, while this executor serves
    // two: 140 answers the switch and 141 the lamp mode and colour.
    if (!item || !reply || !item->attr)
        return -1;
    // The request goes out before the type is known to be one of ours.
    Json api;
    call(tally_get("get_tally_led_info"), api);
    const int t = item->functionType;
    if (t != 140 && t != 141)
        return -1;
    if (reports_success(api)) {
        const Json &d = api.at("data");
        if (t == 140) {
            // A switch value other than 0 or 1 gets an answer with no value bytes, 90 50 FF, so
            // the reply is still marked ready.
            const int sw = read_int(d.at("switch"));
            if (sw == 0 || sw == 1)
                answer_byte(reply, sw == 1 ? 0x02 : 0x03);
            else
                answer(reply, {});
        } else {
            const int mode = read_int(d.at("mode_id"));
            // The colour is read only in mode 1, so other modes work without a color_id. Mode 0
            // answers 0x01. In mode 1, colours 0, 1 and 2 answer 0x00, 0x04 and 0x05, and every
            // other combination gets the answer without value bytes.
            int color = -1;
            if (mode == 1)
                color = read_int(d.at("color_id"));
            if (mode == 0)
                answer_byte(reply, 0x01);
            else if (mode == 1 && color == 0)
                answer_byte(reply, 0x00);
            else if (mode == 1 && color == 1)
                answer_byte(reply, 0x04);
            else if (mode == 1 && color == 2)
                answer_byte(reply, 0x05);
            else
                answer(reply, {});
        }
    }
    return visca_inquiry_result(api, *reply);
}
