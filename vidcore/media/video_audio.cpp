// The /video and /audio groups of this subsystem.
#include "media_internal.h"
#include "peers.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "vmp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Answers a request that was understood but cannot be carried out, such as a QPlevel of 80 with a
// fixed QP on codec 0, or an output change while the media core restarts. A missing `venc` list or
// `data` object gets ST_PARAM instead.
constexpr const char *ST_REFUSED = "00009";
constexpr const char *ST_LOOP_OUT = "130004";

std::string opt_of(const Json &req) { return req.value("opt", std::string()); }

int av_operation_not_supported(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_NOT_SUPPORTED);
    return -1;
}

// Leaves the reply untouched and reports through the return value alone, unlike the option
// fallback above, which writes a status into the reply.
int av_group_unknown(Framework &, Json &, Json &) { return GROUP_UNKNOWN; }

// The pointer aims into the request itself, so it is good only while `req` lives unchanged. Null
// covers both a missing `data` and one that is not an object.
const Json *data_of(const Json &req) {
    auto d = req.find("data");
    return d != req.end() && d->is_object() ? &*d : nullptr;
}

// Points into the stored document: writing through the result changes the setup. Presence is
// tested before operator[], which would add a null `vo` to a document without one.
Json *vo0(Json &video) {
    if (!video.contains("vo") || !video["vo"].is_array() || video["vo"].empty() || !video["vo"][0].is_object())
        return nullptr;
    return &video["vo"][0];
}

// Streams are matched by their stream_id, not by their place in the array. The pointer aims into
// the document and holds until the array is resized.
Json *venc_doc_entry(Json &video, int stream_id) {
    if (!video.contains("venc") || !video["venc"].is_array())
        return nullptr;
    for (auto &e : video["venc"])
        if (e.is_object() && json_int(e, "stream_id", -1) == stream_id)
            return &e;
    return nullptr;
}

// Only box products are held up by a missing input; on the others this is false whatever
// hdmi_signal says. The flag itself is kept by media_input_signal.
bool no_signal(Framework &fw) { return is_box_product(fw.get_product_id()) && fw.hdmi_signal.load() == 0; }

// Applies new settings to one running encoder: a bit-rate change alone is
// applied in place, anything else re-creates the encoder channel.
int apply_venc(Framework &fw, int chn, const VencSettings &old, const VencSettings &s) {
    // The callers read 0 as leave to store the settings, so before the encoders exist a change
    // goes into the document only. That is why they validate before they call.
    if (!fw.venc_created.load())
        return 0; // taken at the next start
    VencSettings live;
    // The encoders as a whole may be up while this channel has none, for instance because its
    // creation failed at the start. There is nothing to compare with then, so the channel is
    // created with the new settings; `live` serves only for this test.
    if (!venc_running_settings(chn, &live))
        return venc_recreate(fw, chn, s);
    // The running settings are capped at the input rate: so is the new one
    // before the two are compared, or a rate above the input would make
    // every later change re-create the encoder.
    VencSettings o = venc_as_run(old), n = venc_as_run(s);
    // With both bit rates blanked, the comparison shows whether anything else differs. Going from
    // 4000000 to 600000 at the same size compares equal and is set in place; going from width 1280
    // to 320 differs and re-creates the channel.
    o.bitrate = n.bitrate = 0;
    if (memcmp(&o, &n, sizeof(o)) == 0) {
        if (old.bitrate == s.bitrate)
            return 0;
        return soc_venc_set_bitrate(chn, s.bitrate) == 0 ? 0 : -1;
    }
    return venc_recreate(fw, chn, s);
}

// A new codec must be one that every output following the codecs can
// carry; an unchanged one was taken before.
bool codec_carried(int kind, int before, int after, std::string *why) {
    // The unchanged case is tested first, so a request that only alters a bit rate is not refused
    // over the codec already in use. Callers pass -1 for `before` when the document holds no
    // codec, which makes the outputs be asked.
    if (after == before || media_codec_carried(kind, after, why))
        return true;
    LOGW("codec %d refused: an output cannot carry it\n", after);
    return false;
}

// One `venc` entry of a request merged over the stored one.
bool merged_venc(const Json &stored, const Json &in, VencSettings *out) {
    // The merge works on a copy, so a refused request leaves the document alone. It is one level
    // deep: {"bitrate":600000} keeps the stored size, while a given `ratecontrol` object replaces
    // the stored one entirely.
    Json m = stored;
    for (auto it = in.begin(); it != in.end(); ++it)
        m[it.key()] = it.value();
    // The types are checked on the merged result, so a wrongly typed stored value is caught as
    // well as one in the request. Absent members pass here.
    for (const char *k : {"bitrate", "width", "height", "framerate", "gop", "keyinterval", "MaxQP", "MinQP",
                          "keyMinQP", "QPlevel"})
        if (m.contains(k) && !m[k].is_number_integer())
            return false;
    // These are selections of the form {"selected_id": n}. An object without selected_id yields
    // null, which is not an integer, and is refused.
    for (const char *k : {"codec", "profile", "ratecontrol", "rotate"})
        if (m.contains(k) && (!m[k].is_object() || !m[k].value("selected_id", Json()).is_number_integer()))
            return false;
    *out = venc_settings_from(m);
    return true;
}

// Works in two passes over the list. The first only reads the document and collects complete
// settings per stream; the second hands them to the encoders and stores each one its encoder has
// taken.
int set_venc(Framework &fw, Json &req, Json &reply) {
    auto list = req.find("venc");
    if (list == req.end() || !list->is_array()) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    if (no_signal(fw)) {
        reply_set(reply, "HDMI no signal", ST_NO_SIGNAL);
        return -1;
    }
    Json &video = fw.doc(DOC_VIDEO);
    // Check every entry first: a request is applied whole or not at all.
    std::vector<std::pair<int, VencSettings>> todo;
    // Each entry is merged over what is stored, not over earlier entries of the same request. If a
    // stream is listed twice, the later entry does not see the members the earlier one changed.
    for (auto &in : *list) {
        if (!in.is_object()) {
            reply_set(reply, "param error !!!", ST_REFUSED);
            return -1;
        }
        int sid = json_int(in, "stream_id", -1);
        Json *e = venc_doc_entry(video, sid);
        VencSettings s;
        std::string why;
        // The order matters: the entry must exist before it is merged, and the merge fills `s` for
        // the two checks after it. `why` is still empty when the lookup or the merge fails, hence
        // the general text below.
        if (!e || !merged_venc(*e, in, &s) || !venc_settings_valid(sid, s, &why) ||
            !codec_carried(sid, json_selected(*e, "codec", -1), s.codec, &why)) {
            reply_set(reply, why.empty() ? "param error !!!" : why.c_str(), ST_REFUSED);
            return -1;
        }
        todo.emplace_back(sid, s);
    }
    for (auto &t : todo) {
        Json *e = venc_doc_entry(video, t.first);
        VencSettings old = venc_settings_from(*e);
        VencSettings live;
        // What the encoder really runs is the better base for the comparison than the document,
        // since the two can differ: a stored frame rate of 60 runs at the input's rate. Without a
        // running encoder the stored settings remain the base.
        if (venc_running_settings(t.first, &live))
            old = live;
        if (apply_venc(fw, t.first, old, t.second) != 0) {
            reply_set(reply, "param error !!!", ST_REFUSED);
            return -1;
        }
        // Written only after apply_venc succeeded, so the entry does not take on settings that the
        // encoder turned down.
        venc_write_settings(*e, t.second);
    }
    return 0;
}

// Sets the main stream from a flat `data` object. It is reshaped into a `venc` entry and then
// takes the same merge, checks and apply step as set_venc, with one further limit on the codec.
int compressed_codec_setup(Framework &fw, Json &req, Json &reply) {
    const Json *d = data_of(req);
    if (!d) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    if (no_signal(fw)) {
        reply_set(reply, "HDMI no signal", ST_NO_SIGNAL);
        return -1;
    }
    Json *e = venc_doc_entry(fw.doc(DOC_VIDEO), 0);
    if (!e) {
        reply_set(reply, "param error !!!", ST_REFUSED);
        return -1;
    }
    Json in = Json::object();
    // The codec arrives as a plain number but is stored as a selection: "codec": 2 becomes
    // "codec": {"selected_id": 2}. A value that is not an integer is caught by merged_venc.
    if (d->contains("codec"))
        in["codec"] = Json{{"selected_id", (*d)["codec"]}};
    for (const char *k : {"width", "height", "framerate"})
        if (d->contains(k))
            in[k] = (*d)[k];
    VencSettings s;
    std::string why;
    const Json &c = media_constraints();
    // The constraints table may narrow or widen the codecs allowed on this path; when it has no
    // such list, codecs 0 and 2 are accepted. Codec 1 can therefore be valid for set_venc and
    // still be refused here.
    Json uvc = c.contains("venc") ? c["venc"].value("uvc_codecs", Json::array({0, 2})) : Json::array({0, 2});
    if (!merged_venc(*e, in, &s) || !venc_settings_valid(0, s, &why) ||
        std::find(uvc.begin(), uvc.end(), Json(s.codec)) == uvc.end() ||
        !codec_carried(0, json_selected(*e, "codec", -1), s.codec, &why)) {
        reply_set(reply, "param error !!!", ST_REFUSED);
        return -1;
    }
    VencSettings old = venc_settings_from(*e);
    // The result needs no check, because apply_venc looks for the running encoder again and
    // creates one if there is none.
    venc_running_settings(0, &old);
    if (apply_venc(fw, 0, old, s) != 0) {
        reply_set(reply, "param error !!!", ST_REFUSED);
        return -1;
    }
    venc_write_settings(*e, s);
    return 0;
}

// A quality of 1 is reported when the document has no `venc` entry or the entry holds no
// video_quality.
int video_quality_of(const Json &video) {
    const Json *e = nullptr;
    if (video.contains("venc") && video["venc"].is_array() && !video["venc"].empty())
        e = &video["venc"][0];
    return e ? json_int(*e, "video_quality", 1) : 1;
}

// Turns a quality step into a bit rate for the main stream's stored size and frame rate. Both the
// bit rate and the step are stored, so that med_venc can report the step later.
int set_video_quality(Framework &fw, Json &req, Json &reply) {
    const Json *d = data_of(req);
    // Any integer that fits an int passes at this point. The real limit comes from the bit-rate
    // lookup below, where a result of 0 or less refuses the request.
    const std::optional<int> quality = d ? api_member_within(*d, "video_quality", INT_MIN, INT_MAX) : std::nullopt;
    if (!quality) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    if (no_signal(fw)) {
        reply_set(reply, "HDMI no signal", ST_NO_SIGNAL);
        return -1;
    }
    const int q = *quality;
    Json *e = venc_doc_entry(fw.doc(DOC_VIDEO), 0);
    if (!e) {
        reply_set(reply, "param error !!!", ST_REFUSED);
        return -1;
    }
    VencSettings s = venc_settings_from(*e);
    int b = bitrate_table_quality(q, s.width, s.height, s.fps);
    if (b <= 0 || !media_bitrate_valid(s.codec, b)) {
        reply_set(reply, "param error !!!", ST_PARAM);
        return -1;
    }
    // Copied before the new bit rate goes into `s`. When the encoder runs the stored settings, the
    // two then differ in bit rate alone, and apply_venc changes it in place.
    VencSettings old = s;
    venc_running_settings(0, &old);
    s.bitrate = b;
    if (apply_venc(fw, 0, old, s) != 0) {
        reply_set(reply, "param error !!!", ST_REFUSED);
        return -1;
    }
    (*e)["bitrate"] = b;
    (*e)["video_quality"] = q;
    return 0;
}

int get_output_info(Framework &fw, Json &, Json &reply) {
    Json *vo = vo0(fw.doc(DOC_VIDEO));
    reply["data"] = vo ? *vo : Json::object();
    return 0;
}

// Joins three sources: the stored gsv2001 section, the last bridge report from the global
// parameters, and the panel information. The sizes at the top level come from the panel and those
// inside gsv2001 from the bridge, so the two need not agree.
int get_input_info(Framework &fw, Json &, Json &reply) {
    Json &video = fw.doc(DOC_VIDEO);
    PanelInfo pi;
    fw.get_panel_info(&pi);
    auto gsv = video.find("gsv2001");
    // A copy, so that the live values added below reach the reply but not the stored document.
    Json g = gsv != video.end() && gsv->is_object() ? *gsv : Json::object();
    g["input_exist"] = media_seams().ltchips_input_exist();
    // The bridge daemon's last report: its format and whether the input
    // runs HDCP 2.2.
    GlobalParams gp;
    global_params_get(&gp);
    g["vic"] = gp.hdmi_input.vic;
    g["width"] = gp.hdmi_input.width;
    g["height"] = gp.hdmi_input.height;
    g["fps"] = gp.hdmi_input.fps;
    g["hdcp_enabled"] = gp.hdmi_input.hdcp_enabled;
    reply["data"] = Json{{"hdmi_signal", pi.input.present},
                         {"audio_signal", pi.input.audio_rate},
                         {"width", pi.input.width},
                         {"height", pi.input.height},
                         {"framerate", pi.input.fps},
                         {"interlaced", pi.input.interlaced},
                         {"desc", std::string(pi.input.format)},
                         {"fix", pi.input.fix},
                         {"gsv2001", g}};
    return 0;
}

int get_cur_vo_status(Framework &fw, Json &, Json &reply) {
    Json *vo = vo0(fw.doc(DOC_VIDEO));
    // The stored numbers are read first as a base. If the entry names a format, the lookup is then
    // given all four variables to fill from its table.
    int w = vo ? json_int(*vo, "width", 0) : 0, h = vo ? json_int(*vo, "height", 0) : 0;
    int fps = vo ? json_int(*vo, "fps", 0) : 0, il = vo ? json_int(*vo, "interlaced", 0) : 0;
    if (vo && vo->contains("format") && (*vo)["format"].is_string())
        output_format_lookup((*vo)["format"].get<std::string>(), &w, &h, &fps, &il);
    reply["data"] = Json{{"vo_switch", vo ? json_int(*vo, "switch", 0) : 0},
                         {"vo_mode", vo ? json_int(*vo, "mode", 0) : 0},
                         {"width", w},
                         {"height", h},
                         {"framerate", fps},
                         {"interlaced", il}};
    return 0;
}

int get_mpp_status(Framework &fw, Json &, Json &reply) {
    // The status has a different source in each work mode: the encoders in mode 0, the player in
    // mode 1. In any other mode the reply carries no mpp_status member, which a client must be
    // ready for.
    int mode = fw.get_workmode_id();
    Json d{{"workmode_id", mode}};
    if (mode == 0)
        d["mpp_status"] = fw.encoder_started.load() ? 1 : 0;
    else if (mode == 1)
        d["mpp_status"] = fw.streamplay_ready.load() ? 1 : 0;
    reply["data"] = d;
    return 0;
}

// Second step of the dispatch. {"group":"hdmi","opt":"get_mpp_status"} is first matched by group
// in kPipelineVideoGetGroups, which leads to hdmi_getinfo, and then by `opt` in this table.
const ApiOptionTable kHdmiGetOptions = {
    {
        {"get_output_info", get_output_info},
        {"get_input_info", get_input_info},
        {"get_cur_vo_status", get_cur_vo_status},
        {"get_mpp_status", get_mpp_status},
    },
    av_operation_not_supported,
};

int hdmi_getinfo(Framework &fw, Json &req, Json &reply) { return kHdmiGetOptions.run(opt_of(req), fw, req, reply); }

// Checks every member it knows before the first write, so a refused request leaves the document,
// the panel information and the loop-out chip as they were.
int set_output_info(Framework &fw, Json &req, Json &reply) {
    // Nothing is queued during a restart; the client has to send the request again afterwards.
    if (fw.mpp_restarting.load()) {
        reply_set(reply, "mpp restart...", ST_REFUSED);
        return -1;
    }
    const Json *d = data_of(req);
    Json *vo = vo0(fw.doc(DOC_VIDEO));
    if (!d || !vo) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    int w = 0, h = 0, fps = 0, il = 0;
    bool format_change = false;
    if (d->contains("format")) {
        if (!(*d)["format"].is_string() || !output_format_lookup((*d)["format"].get<std::string>(), &w, &h, &fps, &il)) {
            reply_set(reply, "param error !!!", ST_PARAM);
            return -1;
        }
        // Decided now because the merge below overwrites the stored format. With no stored format
        // the comparison is against null, so any valid name counts as a change.
        format_change = (*d)["format"] != vo->value("format", Json());
    }
    if (d->contains("loop_out_switch")) {
        if (!api_member_within(*d, "loop_out_switch", 0, 1)) {
            reply_set(reply, "param error !!!", ST_LOOP_OUT);
            return -1;
        }
    }
    // These members may take any integer that fits an int; only their type and size are checked
    // here. Members not named in these checks are merged below as they come.
    for (const char *k : {"mode", "recoder", "vo_width", "vo_height", "audio_switch", "hdmi_output_switch", "switch"})
        if (d->contains(k) && !api_member_within(*d, k, INT_MIN, INT_MAX)) {
            reply_set(reply, "param error !!!", ST_PARAM);
            return -1;
        }
    // Must be worked out before the merge, after which the request and the document would hold the
    // same value and no change could be seen.
    const bool loop_out_change =
        d->contains("loop_out_switch") && (*d)["loop_out_switch"] != vo->value("loop_out_switch", Json());
    // Switching the loop-out by hand ends automatic following. This comes before the merge, so an
    // auto_follow given in the same request still wins.
    if (loop_out_change)
        (*vo)["auto_follow"] = 0;
    // `disp_dev` is taken only as an object, because vo_freeze_set reads a selected_id from it; a
    // plain number is passed over without an error.
    for (auto it = d->begin(); it != d->end(); ++it)
        if (it.key() != "disp_dev" || it.value().is_object())
            (*vo)[it.key()] = it.value();
    if (loop_out_change) {
        const int loop_out = (*d)["loop_out_switch"].get<int>();
        fw.update_panel_info([&](PanelInfo &p) { p.loop_out_switch = loop_out; });
        media_seams().lt8631ux_http_set(fw.get_product_id(), loop_out);
    }
    if (format_change) {
        (*vo)["width"] = w;
        (*vo)["height"] = h;
        (*vo)["fps"] = fps;
        (*vo)["interlaced"] = il;
        // The new size and the reconfigure mark go in with one update. This comes after the merge,
        // and so do the document's own numbers above, so the format's values replace any width or
        // height the request carried.
        fw.update_panel_info([&](PanelInfo &p) {
            p.width = w;
            p.height = h;
            p.fps = fps;
            p.interlaced = il;
            p.reconfigure = 1;
        });
        // The player's display is built for one format: it needs the media
        // core rebuilt; the encoders do not care.
        if (fw.get_workmode_id() == 1)
            fw.restart_request = 1;
    }
    return 0;
}

} // namespace

// Records the signal for every product, but passes it to the video input only on box products, and
// only once that input exists. On those products a 0 also makes the encoder requests fail with
// "HDMI no signal".
void media_input_signal(Framework &fw, int present) {
    fw.hdmi_signal = present ? 1 : 0;
    if (is_box_product(fw.get_product_id()) && fw.video_in_created.load()) {
        vmp_vi_set_signal(VI_DEV, present ? 1 : 0);
        fw.input_status[1] = present ? 1 : 0;
    }
}

namespace {

// Takes the input report of the bridge, which get_input_info later hands out. A request without
// `data` is answered as a success and changes nothing.
int set_source_videoinfo(Framework &fw, Json &req, Json &) {
    const Json *d = data_of(req);
    if (!d)
        return 0;
    HdmiInputReport r{};
    r.vic = static_cast<uint8_t>(json_int(*d, "vic", 0));
    r.asf = static_cast<uint8_t>(json_int(*d, "asf", 0));
    r.fps = json_int(*d, "fps", 0);
    r.width = json_int(*d, "width", 0);
    r.height = json_int(*d, "height", 0);
    r.channelnum = json_int(*d, "channelnum", 0);
    r.samplerate = json_int(*d, "samplerate", 0);
    // The single-input bridge's report carries no "hdmi_signal": a locked
    // input is known there by its format.
    if (d->contains("hdmi_signal"))
        r.hdmi_signal = json_int(*d, "hdmi_signal", 0);
    else
        r.hdmi_signal = r.width != 0 && r.height != 0 && r.fps != 0 ? 1 : 0;
    r.hdcp_enabled = json_int(*d, "hdcp_enabled", 0);
    GlobalParams gp;
    // Only hdmi_input is filled in on a fresh image, and GP_HDMI_INPUT names that part to the set
    // call. Another part changed here would need its own flag.
    global_params_image_init(&gp);
    gp.hdmi_input = r;
    global_params_set(&gp, GP_HDMI_INPUT);
    media_input_signal(fw, r.hdmi_signal);
    int pid = fw.get_product_id();
    // These two products also choose their SDI rate from the reported format, so each report
    // reaches the seam, changed or not.
    if (pid == 24 || pid == 25)
        media_seams().sdi_rate_select_from_vic(r.vic, r.width, r.height, r.fps);
    return 0;
}

// Adds an empty section when there is none, so it suits code that is about to write. To read only,
// use input_source_of, which leaves the document as it is.
Json &cvbs_doc(Framework &fw) {
    Json &video = fw.doc(DOC_VIDEO);
    if (!video.contains("cvbs_hdmi") || !video["cvbs_hdmi"].is_object())
        video["cvbs_hdmi"] = Json::object();
    return video["cvbs_hdmi"];
}

// Reads through a const reference and find, so a missing section is not added; it counts as mode
// 0.
int edid_mode_of(Framework &fw) {
    const Json &video = fw.doc(DOC_VIDEO);
    auto g = video.find("gsv2001");
    return g != video.end() && g->is_object() ? json_int(*g, "edid_mode", 0) : 0;
}

int input_source_of(Framework &fw) {
    const Json &video = fw.doc(DOC_VIDEO);
    auto c = video.find("cvbs_hdmi");
    return c != video.end() && c->is_object() ? json_int(*c, "input_source", 0) : 0;
}

int set_input_info(Framework &fw, Json &req, Json &reply) {
    const Json *d = data_of(req);
    const std::optional<int> given =
        d && d->contains("gsv2001") ? api_member_within((*d)["gsv2001"], "edid_mode", INT_MIN, INT_MAX) : std::nullopt;
    if (!given) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    const int mode = *given;
    // Compared before the new mode is stored. Repeating the current mode then costs nothing, while
    // a real change holds the request for the two seconds of the chip service's restart.
    bool changed = mode != edid_mode_of(fw);
    fw.doc(DOC_VIDEO)["gsv2001"]["edid_mode"] = mode;
    if (changed)
        gsv2001_restart(fw, mode, input_source_of(fw));
    return 0;
}

// The HDMI/CVBS converter: input source (0 HDMI, 1 the second input), the
// CVBS line standard and the CVBS aspect ratio.
int set_hdmi_cvbs_input(Framework &fw, Json &req, Json &reply) {
    const Json *d = data_of(req);
    if (!d || d->empty()) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    auto bad = [&]() {
        reply_set(reply, "param error !!!", ST_PARAM);
        return -1;
    };
    auto is_01 = [](const Json &v) { return api_int_within(v, 0, 1).has_value(); };
    // All three members are checked before cvbs_doc is called, so a refused request neither
    // changes a setting nor adds the section.
    if (d->contains("input_source") && !is_01((*d)["input_source"]))
        return bad();
    if (d->contains("cvbs_aspect_ratio") && !is_01((*d)["cvbs_aspect_ratio"]))
        return bad();
    if (d->contains("cvbs_resolution")) {
        const Json &v = (*d)["cvbs_resolution"];
        // A resolution name has 1 to 15 characters; whether the name is a known one is not checked
        // here.
        if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > 15)
            return bad();
    }
    Json &c = cvbs_doc(fw);
    MediaSeams &peers = media_seams();
    // Without a stored value the standard counts as "1080", so a first request for "1080" is no
    // change: it is neither stored nor sent to the GPIO. The two members below work the same way
    // with a default of 0.
    if (d->contains("cvbs_resolution") && (*d)["cvbs_resolution"] != c.value("cvbs_resolution", Json("1080"))) {
        c["cvbs_resolution"] = (*d)["cvbs_resolution"];
        peers.cvbs_set_format_gpio(c["cvbs_resolution"].get<std::string>().c_str());
    }
    if (d->contains("cvbs_aspect_ratio") && (*d)["cvbs_aspect_ratio"].get<int>() != json_int(c, "cvbs_aspect_ratio", 0)) {
        c["cvbs_aspect_ratio"] = (*d)["cvbs_aspect_ratio"];
        peers.cvbs_set_aspect_ratio_gpio(c["cvbs_aspect_ratio"].get<int>());
    }
    if (d->contains("input_source") && (*d)["input_source"].get<int>() != json_int(c, "input_source", 0)) {
        c["input_source"] = (*d)["input_source"];
        // The restart needs both chip settings, so the stored EDID mode goes along unchanged with
        // the new source.
        gsv2001_restart(fw, edid_mode_of(fw), c["input_source"].get<int>());
    }
    return 0;
}

int vo_freeze_set(Framework &fw, Json &req, Json &) {
    // The flag sits at the top of the request, not in `data`. A missing one takes the current
    // value, which makes the call do nothing.
    int flag = json_int(req, "freeze_flag", fw.vo_freeze.load());
    if (flag != fw.vo_freeze.load()) {
        fw.vo_freeze = flag;
        Json *vo = vo0(fw.doc(DOC_VIDEO));
        int dev = vo ? json_selected(*vo, "disp_dev", 0) : 0;
        vmp_vo_freeze(dev, 0, 0, flag ? 1 : 0);
        LOGD("freeze_flag = %d\n", flag);
    }
    return 0;
}

int get_all_video(Framework &fw, Json &, Json &reply) {
    reply["all"] = fw.doc(DOC_VIDEO);
    return 0;
}

int get_hdmi_cvbs_info(Framework &fw, Json &, Json &reply) {
    reply["data"] = fw.doc(DOC_VIDEO).value("cvbs_hdmi", Json::object());
    return 0;
}

const ApiOptionTable kHdmiCvbsGetOptions = {
    {
        {"get_hdmi_cvbs_info", get_hdmi_cvbs_info},
    },
    av_operation_not_supported,
};

int hdmi_cvbs_getinfo(Framework &fw, Json &req, Json &reply) {
    return kHdmiCvbsGetOptions.run(opt_of(req), fw, req, reply);
}

int get_video_quality(Framework &fw, Json &, Json &reply) {
    reply["data"] = Json{{"video_quality", video_quality_of(fw.doc(DOC_VIDEO))}};
    return 0;
}

const ApiOptionTable kMedVencGetOptions = {
    {
        {"get_video_quality", get_video_quality},
    },
    av_operation_not_supported,
};

int med_venc_getinfo(Framework &fw, Json &req, Json &reply) {
    return kMedVencGetOptions.run(opt_of(req), fw, req, reply);
}

// Video-input entry 0, where the CVBS flag is kept; null without one.
Json *vi0(Json &video) {
    // find is used because operator[] would add a null `vi` to the document, even for a plain
    // read.
    auto vi = video.find("vi");
    if (vi == video.end() || !vi->is_array() || vi->empty() || !(*vi)[0].is_object())
        return nullptr;
    return &(*vi)[0];
}

// The CVBS flag: 0 while the entry holds none.
int get_cbvs_flag(Framework &fw, Json &, Json &reply) {
    const Json *v = vi0(fw.doc(DOC_VIDEO));
    reply["data"] = Json{{"cvbs_flag", v ? json_int(*v, "cvbs_flag", 0) : 0}};
    return 0;
}

// Stores a CVBS flag of 0 or 1; the entry saves the document after it.
int set_cbvs_flag(Framework &fw, Json &req, Json &reply) {
    const Json *d = data_of(req);
    const Json *flag = d && d->contains("cvbs_flag") ? &(*d)["cvbs_flag"] : nullptr;
    // The value is compared at 64 bits before it is narrowed: 4294967296 would turn into 0 as an
    // int and pass. The integer test also keeps out true and 1.0.
    if (!flag || !flag->is_number_integer() || (flag->get<int64_t>() != 0 && flag->get<int64_t>() != 1)) {
        reply_set(reply, "param error !!!", ST_PARAM);
        return -1;
    }
    Json *v = vi0(fw.doc(DOC_VIDEO));
    if (!v) {
        reply_set(reply, "param error !!!", ST_PARAM);
        return -1;
    }
    (*v)["cvbs_flag"] = flag->get<int>();
    return 0;
}

const ApiOptionTable kPipelineVideoGetGroups = {
    {
        {"all", get_all_video},
        {"get_cbvs_flag", get_cbvs_flag},
        {"hdmi", hdmi_getinfo},
        {"hdmi_cvbs", hdmi_cvbs_getinfo},
        {"med_venc", med_venc_getinfo},
    },
    av_group_unknown,
};

const ApiOptionTable kUvcoutVideoConfigOptions = {
    {
        {"compressed_codec_setup", compressed_codec_setup},
    },
    av_operation_not_supported,
};

int uvcout_video_config_setinfo(Framework &fw, Json &req, Json &reply) {
    return kUvcoutVideoConfigOptions.run(opt_of(req), fw, req, reply);
}

const ApiOptionTable kMedVencSetOptions = {
    {
        {"set_video_quality", set_video_quality},
    },
    av_operation_not_supported,
};

int med_venc_setinfo(Framework &fw, Json &req, Json &reply) {
    return kMedVencSetOptions.run(opt_of(req), fw, req, reply);
}

const ApiOptionTable kHdmiSetOptions = {
    {
        {"set_output_info", set_output_info},
        {"set_source_videoinfo", set_source_videoinfo},
        {"set_input_info", set_input_info},
    },
    av_operation_not_supported,
};

int hdmi_setinfo(Framework &fw, Json &req, Json &reply) { return kHdmiSetOptions.run(opt_of(req), fw, req, reply); }

const ApiOptionTable kHdmiCvbsSetOptions = {
    {
        {"set_hdmi_cvbs_input", set_hdmi_cvbs_input},
    },
    av_operation_not_supported,
};

int hdmi_cvbs_setinfo(Framework &fw, Json &req, Json &reply) {
    return kHdmiCvbsSetOptions.run(opt_of(req), fw, req, reply);
}

// `venc`, `vo_freeze` and `set_cbvs_flag` act directly on the request. The other groups need an
// `opt` as well, which their own tables look up.
const ApiOptionTable kPipelineVideoSetGroups = {
    {
        {"venc", set_venc},
        {"uvcout_video_config", uvcout_video_config_setinfo},
        {"med_venc", med_venc_setinfo},
        {"vo_freeze", vo_freeze_set},
        {"hdmi", hdmi_setinfo},
        {"hdmi_cvbs", hdmi_cvbs_setinfo},
        {"set_cbvs_flag", set_cbvs_flag},
    },
    av_group_unknown,
};

} // namespace

int video_getinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kPipelineVideoGetGroups.run(req.value("group", std::string()), fw, req, reply);
}

int video_setinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kPipelineVideoSetGroups.run(req.value("group", std::string()), fw, req, reply);
}

// Blocks the caller for at least two seconds, so avoid calling it with a lock that others wait
// for. It stores nothing: each caller writes the new mode or source into the document itself.
void gsv2001_restart(Framework &fw, int edid_mode, int input_source) {
    MediaSeams &peers = media_seams();
    int port = fw.http_port();
    // The chip service needs the stop to settle before it starts again.
    peers.gsv2001_set_state(port, 0, edid_mode, input_source);
    peers.sleep_ms(2000);
    peers.gsv2001_set_state(port, 1, edid_mode, input_source);
}

// Meant to be called again and again with the same `watch`, whose two fields carry what the poll
// has seen from one call to the next. Products other than the two named here return at once.
void cvbs_input_source_follow(Framework &fw, CvbsSourceWatch &watch) {
    const int pid = fw.get_product_id();
    if (pid != 36 && pid != 39)
        return;
    int configured, edid_mode;
    {
        // Both settings are copied under one lock, so they belong together when they are used
        // after it is released.
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        configured = input_source_of(fw);
        edid_mode = edid_mode_of(fw);
    }
    const int source = media_seams().cvbs_hdmi_input_source_poll(configured, fw.hdmi_signal.load(),
                                                                 &watch.hdmi_seen, &watch.line_seen);
    if (source == configured)
        return;
    // The API's /video requests go on meanwhile: the lock is not held
    // over the chip service's restart.
    gsv2001_restart(fw, edid_mode, source);
    // The lock is taken again just for the write and the save. The new source reaches the document
    // only after the chip service has been started with it.
    std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
    cvbs_doc(fw)["input_source"] = source;
    fw.save_setup(DOC_VIDEO);
}

// ---- /audio -----------------------------------------------------------------

namespace {

int get_all_audio(Framework &fw, Json &, Json &reply) {
    reply["all"] = fw.doc(DOC_AUDIO);
    return 0;
}

// In the decoder work mode the volume player 0 plays with; otherwise the
// setting (100 when there is none).
int get_ao_volume(Framework &fw, Json &, Json &reply) {
    // -1 stands for no player volume. A negative answer from the player leads to the stored
    // setting too, so the reply always has a number.
    int v = fw.get_workmode_id() == 1 ? media_hooks().player_get_volume(0) : -1;
    if (v < 0) {
        Json audio = fw.get_audio_setup();
        auto it = audio.find("ao_volume");
        v = it != audio.end() && it->is_number_integer() ? it->get<int>() : 100;
    }
    reply["data"] = {{"ao_volume", v}};
    return 0;
}

const ApiOptionTable kAudioGetGroups = {
    {
        {"all", get_all_audio},
        {"get_ao_volume", get_ao_volume},
    },
    av_group_unknown,
};

// The "audio" member both setting groups carry; null, with the need-params
// answer, when it is missing.
const Json *audio_in(const Json &req, Json &reply) {
    auto in_it = req.find("audio");
    if (in_it == req.end() || !in_it->is_object()) {
        reply_set(reply, need_params_text("audio").c_str(), ST_PARAM);
        return nullptr;
    }
    return &*in_it;
}

int param_error(Json &reply) {
    reply_set(reply, "param error !!!", ST_PARAM);
    return -1;
}

// An integer member k of `in` in [lo, hi] to *out; a missing one is fine.
bool int_in(const Json &in, const char *k, int lo, int hi, int *out) {
    // `out` is written only for a valid value. The callers preset it to -1, which afterwards still
    // means that the member was not given.
    if (!in.contains(k))
        return true;
    const std::optional<int> v = api_int_within(in[k], lo, hi);
    if (v)
        *out = *v;
    return v.has_value();
}

// A {"selected_id"} member k of `in` in [lo, hi] to *out; a missing one is
// fine.
bool sel_in(const Json &in, const char *k, int lo, int hi, int *out) {
    if (!in.contains(k))
        return true;
    // Takes the form {"sample_rate":{"selected_id":1}}, with the same rule for `out` as int_in.
    const std::optional<int> v = api_member_within(in[k], "selected_id", lo, hi);
    if (v)
        *out = *v;
    return v.has_value();
}

int set_ao_volume(Framework &fw, Json &req, Json &reply) {
    Json &audio = fw.doc(DOC_AUDIO);
    const Json *in = audio_in(req, reply);
    if (!in)
        return -1;
    int v = -1;
    // int_in accepts a missing member, so its presence is tested separately; otherwise the preset
    // -1 would be stored as the volume.
    if (!in->contains("ao_volume") || !int_in(*in, "ao_volume", 0, 100, &v))
        return param_error(reply);
    audio["ao_volume"] = v;
    // Outside the decoder work mode the volume is only stored, and get_ao_volume then reports the
    // setting.
    if (fw.get_workmode_id() == 1)
        media_hooks().player_set_volume(v, 0);
    return 0;
}

// Reads all members into locals, checks them singly and then in combination, and only after that
// writes to the document. Anything refused therefore leaves the settings untouched.
int set_audio(Framework &fw, Json &req, Json &reply) {
    Json &audio = fw.doc(DOC_AUDIO);
    const Json *in_p = audio_in(req, reply);
    if (!in_p)
        return -1;
    const Json &in = *in_p;
    int volume = -1, codec = -1, rate_sel = -1, br_sel = -1, ai_type = -1, ai_chnid = -1;
    // Read without operator[]: a missing section must not be added to the
    // document (the next save would store a null).
    auto list_of = [&](const char *section, const char *key) {
        auto it = audio.find(section);
        Json l = it != audio.end() && it->is_object() ? it->value(key, Json::array()) : Json::array();
        return l.is_array() ? l : Json::array();
    };
    Json rates = list_of("sample_rate", "sample_rate_list");
    Json brs = list_of("bitrate", "bitrate_list");
    // The list sizes bound the selections: with three rates the valid ids are 0 to 2. An empty
    // list gives the range 0 to -1, so every selection from it is refused.
    int nrates = (int)rates.size();
    int nbr = (int)brs.size();
    if (!int_in(in, "volume", 0, 100, &volume) || !sel_in(in, "codec", 0, 2, &codec) ||
        !sel_in(in, "sample_rate", 0, nrates - 1, &rate_sel) || !sel_in(in, "bitrate", 0, nbr - 1, &br_sel) ||
        !sel_in(in, "ai_type", 0, 7, &ai_type) || !int_in(in, "ai_chnid", 0, 7, &ai_chnid))
        return param_error(reply);
    // The combination must be one the encoder takes.
    int c = codec >= 0 ? codec : json_selected(audio, "codec", 0);
    // Parts that were not given come from the document, so a request for a bit rate alone is
    // judged together with the stored codec and sample rate.
    int rs = rate_sel >= 0 ? rate_sel : json_selected(audio, "sample_rate", 0);
    int bs = br_sel >= 0 ? br_sel : json_selected(audio, "bitrate", 0);
    // The stored selection may point outside the list, so the index is tested before it is used;
    // 48000 and 128000 then stand in for the check.
    int rate = rs >= 0 && rs < nrates && rates[rs].is_number_integer() ? rates[rs].get<int>() : 48000;
    int br = bs >= 0 && bs < nbr && brs[bs].is_number_integer() ? brs[bs].get<int>() : 128000;
    // Codec 2 is checked at 8000 whatever sample rate is selected: with 48000 chosen, the
    // combination is still judged at 8000.
    if (c == 2)
        rate = 8000;
    std::string why;
    // A request for the volume or an input alone skips this check, so it goes through even if the
    // stored combination would not pass.
    if ((codec >= 0 || rate_sel >= 0 || br_sel >= 0) &&
        !audio_settings_valid(c, rate, json_int(audio, "channel", 2), br, &why)) {
        reply_set(reply, why.c_str(), ST_PARAM);
        return -1;
    }
    if (codec >= 0 && !codec_carried(MEDIA_CODEC_AUDIO, json_selected(audio, "codec", -1), codec, &why)) {
        reply_set(reply, why.c_str(), ST_REFUSED);
        return -1;
    }
    // Gathered over all members, so several changes in one request ask for a single restart.
    bool restart = false;
    if (volume >= 0) {
        audio["volume"] = volume;
        // The volume takes effect at once, without a restart. While audio is switched off it is
        // only stored.
        if (fw.get_audio_switch())
            audio_apply_volume(volume);
    }
    // With -1 as the default, a document that holds no selection counts as changed. Sending the
    // current id again does not restart the media core.
    if (codec >= 0 && codec != json_selected(audio, "codec", -1)) {
        audio["codec"]["selected_id"] = codec;
        restart = true;
    }
    if (rate_sel >= 0 && rate_sel != json_selected(audio, "sample_rate", -1)) {
        audio["sample_rate"]["selected_id"] = rate_sel;
        restart = true;
    }
    if (br_sel >= 0 && br_sel != json_selected(audio, "bitrate", -1)) {
        audio["bitrate"]["selected_id"] = br_sel;
        restart = true;
    }
    if (ai_type >= 0 && ai_type != json_selected(audio, "ai_type", -1)) {
        audio["ai_type"]["selected_id"] = ai_type;
        restart = true;
    }
    if (ai_chnid >= 0)
        audio["ai_chnnum_id"] = ai_chnid;
    // A new codec or rate needs new encoders: the runtime monitor rebuilds
    // the media core, and the outputs start again from the new settings.
    if (restart && fw.mpp_running.load())
        fw.restart_request = 1;
    return 0;
}

const ApiOptionTable kPipelineAudioSetGroups = {
    {
        {"audio", set_audio},
        {"set_ao_volume", set_ao_volume},
    },
    av_group_unknown,
};

} // namespace

int audio_getinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kAudioGetGroups.run(req.value("group", std::string()), fw, req, reply);
}

// As for /video, the group picks the handler. Both audio groups expect their members inside an
// "audio" object, for example {"group":"set_ao_volume","audio":{"ao_volume":40}}.
int audio_setinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kPipelineAudioSetGroups.run(req.value("group", std::string()), fw, req, reply);
}
