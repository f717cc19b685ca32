// Every request function of the video, audio, stream, OSD, record, photo,
// storage, stream-play and player families in one table: what it sends,
// what it makes of a canned reply and of none; then the same replies with
// members of the wrong type and seeded mutations of them, which no function
// may throw on; then the cases of each family's reading rules.
#include "request_table.h"

#include "api_audio.h"
#include "api_dashboard.h"
#include "api_mediaplayer.h"
#include "api_record.h"
#include "api_storage.h"
#include "api_stream.h"
#include "api_streamplay.h"
#include "api_video.h"

#include <set>

namespace media_requests_test {

using namespace lcdapi_test;
using J = ApiJson;

// Takes a payload that belongs under "data" and returns the reply as text, the form in which each
// case stores what the function under test receives. Payloads that sit beside "data" go through
// the next helper instead.
std::string okd(const J &data) { return ok_reply(data); }
// A successful reply with its payload beside "data" (as "all" is).
std::string okt(const char *key, const J &v) { return J{{"rsp", "succeed"}, {"status", "00000"}, {key, v}}.dump(); }
// Every QString has to pass through here before it enters a J brace list. The result is UTF-8, so
// expected and read names compare as the same bytes.
std::string s(const QString &q) { return q.toStdString(); }

// Records as JSON arrays of their fields, in declared order.
J js(const VencInfo &v) {
    // The position in the list is the field's identity in a comparison, so a mismatch shows up as
    // a differing array element. A field added to a record must also be added to its list here, or
    // no case will notice a wrong value in it.
    return {v.followVI, v.codec,     v.profile,     v.ratecontrol, v.bitrate,   v.ndi_bitrate_pre, v.width,
            v.height,   v.framerate, v.keyinterval, v.rotate,      v.stream_id, s(v.desc),         v.mode};
}
J js(const NdiInfo &i) { return {i.discovery_enable, i.switch_state, i.mode_id, i.machinename.toStdString()}; }
// disp_dev is a plain number here, although the reply nests it as a "selected_id" object; the
// cases compare the record after reading, not the layout of the JSON.
J js(const HdmiOutputInfo &i) {
    return {i.switch_state, i.disp_dev, s(i.format), i.audio_switch, i.loop_out_switch, i.mode};
}
J js(const HdmiCvbsInfo &i) { return {i.input_source, s(i.cvbs_resolution), i.cvbs_aspect_ratio}; }
J js(const HdmiInputInfo &i) { return {i.vic, i.width, i.height, i.fps, i.hdcp_enabled, s(i.desc), i.edid_mode}; }
J js(const AudioInfo &i) {
    return {i.switch_state, i.ai_type,      i.codec,  i.bitrate,  i.sample_rate,
            i.bit_width,    i.ai_chnnum_id, i.volume, i.ao_volume};
}
J js(const PublishStatus &p) { return {p.index, s(p.name), p.switch_on, p.status, p.bandwidth}; }
J js(const LocalServerInfo &l) { return {l.switch_state, s(l.name), l.stream_id, l.venctype, l.aenctype}; }
J js(const SrtLocalServerInfo &l) { return {l.switch_state, s(l.name), l.stream_id}; }
J js(const OsdLayoutInfo &o) { return {o.id, s(o.name), o.switch_on, o.layout_status}; }
// Declared ahead of the record task overload, which nests a storage record by calling this one.
J js(const TaskStorageInfo &t) {
    return {t.name,        t.totalspace, t.freespace,         t.index,       t.status,
            t.file_system, t.usagespace, t.speed_test_status, t.write_speed, t.read_speed};
}
// The last element is itself an array, the nested storage record. A task whose storage part could
// not be read therefore still compares, with start values in that place.
J js(const RecordTaskInfo &t) {
    return {t.index,          t.name,           t.record_format, t.record_mode,    t.record_loop_mode, t.limit_type,
            t.size_limit,     t.time_limit,     t.enable,        t.storage_id,     t.stream_id,        t.status,
            t.curr_file_name, t.curr_file_size, t.duration,      js(t.storageInfo)};
}
J js(const NasInfo &n) { return {s(n.name), n.switch_on, n.status}; }
J js(const StreamplayServerInfo &r) {
    return {s(r.name),         r.streamtype, r.server_switch, r.play_switch, r.streamplay_status,
            r.bandwidth,       r.framerate,  r.width,         r.height,      s(r.video_format),
            s(r.audio_format), s(r.url),     s(r.play_url)};
}
// Differs from the server variant above in that it starts with the index and has one switch
// instead of two. Keep the lists apart when a field moves, since the comparison goes by position
// alone.
J js(const StreamplayInfo &r) {
    return {r.index,           r.switch_state, s(r.name),    r.streamtype, r.streamplay_status,
            r.bandwidth,       r.framerate,    r.width,      r.height,     s(r.video_format),
            s(r.audio_format), s(r.url),       s(r.play_url)};
}
J js(const StreamplaySrtServerInfo &r) {
    return {s(r.name),         r.server_switch, r.play_switch, r.srt_type, r.streamplay_status,
            r.bandwidth,       r.framerate,     r.width,       r.height,   s(r.video_format),
            s(r.audio_format), s(r.url),        s(r.play_url)};
}
J js(const StreamplayNdiInfo &r) {
    return {r.index, s(r.name), s(r.ip_addr),      r.streamplay_status, r.bandwidth, r.framerate,
            r.width, r.height,  s(r.video_format), s(r.audio_format),   s(r.url)};
}
// Two numbers in braces make a JSON array. Braces turn into an object when each element is a pair
// that starts with a string, as in the replies below.
J js(const ClientInfo &c) { return {c.protocol, c.usb2serial}; }
J js(const UvcDeviceInfo &u) {
    return {u.id,          s(u.name),   u.switch_state, u.play_status, u.format_check,
            u.spare_check, u.dev_check, u.width,        u.height};
}
J js(const MediaStatusInfo &m) { return {m.status, m.pts, m.sys_time, m.file_duration, m.media_type, m.url}; }
// The call inside finds overloads declared above this point; one declared further down is found
// only when the element type's own namespace holds it. Put the overload for a new list element
// type above this template.
template <class T> J js(const std::vector<T> &l) {
    // Starting from an explicit array makes an empty list compare as [] and not as null, which
    // several cases use as the mark of a missing reply.
    J a = J::array();
    for (const T &v : l)
        a.push_back(js(v));
    // Element order is kept, so a function that reorders a list or appends where it should replace
    // fails its comparison.
    return a;
}
// The fields the dashboard summary writes.
J js(const DashboardNetInfo &d) {
    // Stands below the list template because the task and publish lists go through it. Members of
    // the canned reply with no counterpart here, such as the "gateway" of "lan" or the "enable" of
    // "ap", take no part in the comparison.
    return {d.lan.ip_valid,        d.lan.ip_dhcp_switch,
            s(d.lan.ip),           d.ap.switch_state,
            s(d.ap.ssid),          s(d.ap.psk),
            d.wifi.switch_state,   d.wifi.wifi_connect_status,
            s(d.wifi.ssid),        s(d.wifi.ip),
            js(d.task_list),       d.bt.connect_status,
            d.bt.discoverable,     s(d.ip),
            js(d.publish_status),  d.language_id,
            d.run_status,          d.present_storage_id,
            d.publish_active,      d.publish_enabled,
            d.tally_switch,        d.tally_mode_id,
            d.tally_color_id,      d.tally_now_color_id,
            d.battery_ratio,       d.vbat_direction,
            d.workmode_id,         d.mpp_status};
}
// Joins the returned status and the filled record in one object, so a single comparison covers
// both. Expected values are built by the same function, which keeps the two sides in step when a
// record's list changes.
template <class R> J out(const std::string &r, const R &rec) { return {{"result", r}, {"record", js(rec)}}; }

// Each row gives, in order: function name, call, path of the first request, its body, the canned
// reply, the result expected from that reply, the result expected without one, and optionally the
// body of a second request and the reply checks that apply. The call lambdas outlive this
// function, so they must capture by value; a reference to a local here would dangle.
std::vector<RequestCase> build_cases() {
    // A null value, expected from functions that hand back JSON when no reply arrives. Where the
    // output variable starts as "old", it also proves that the function clears it.
    const J none;
    // The status string expected when no reply arrives at all, as opposed to one that a reply
    // carries.
    const J s1 = "00001";
    std::vector<RequestCase> c;
    // A setter: sends `body`, answers with the status of {"rsp", "status"};
    // `checks` kStatus for those that only look for "rsp".
    auto set = [&](const char *fn, std::function<std::string()> f, const char *path, J body, int checks = kStatus) {
        // "00004" is neither the success status nor the one for a missing reply, so the row passes
        // only if the function hands on the status it was sent. Capturing f by value gives the
        // stored call its own copy, since the parameter is gone once this helper returns.
        c.push_back({fn, [f] { return J(f()); }, path, body, status_reply("00004"), "00004", s1, {}, checks});
    };
    // Reads go to getinfo and writes to setinfo. A setter that has to read the current state first
    // is listed with the getinfo path, because the path in a row is that of the first request.
    const char *vg = "/video?option=getinfo", *vs = "/video?option=setinfo";
    const char *ag = "/audio?option=getinfo", *as = "/audio?option=setinfo";
    const char *sg = "/stream?option=getinfo", *ss = "/stream?option=setinfo";
    const char *og = "/osd?option=getinfo", *os = "/osd?option=setinfo";
    const char *rg = "/record?option=getinfo", *rs = "/record?option=setinfo";
    const char *pg = "/snapshot?option=getinfo";
    const char *tg = "/storage?option=getinfo", *ts = "/storage?option=setinfo";
    const char *spg = "/streamplay?option=getinfo";
    const char *cg = "/ptzctrl?option=getinfo", *cs = "/ptzctrl?option=setinfo";
    const char *mg = "/mediaplayer?option=getinfo", *ms = "/mediaplayer?option=setinfo";

    // Video, NDI, HDMI.
    c.push_back({"api_get_video_quality", [] { return J(api_get_video_quality()); }, vg,
                 req_body("med_venc", "get_video_quality"), okd({{"video_quality", 2.7}}), 2, 0});
    // The reply leaves out "mode_id", so the expected record still has 9 there, while the boolean
    // true of "discovery_enable" is read as 1.
    c.push_back({"api_get_ndi_info",
                 [] {
                     // The record starts with values the reply does not contain. A 9 or "old" that
                     // is still there afterwards marks a member the function left alone, and
                     // without a reply the whole record must come back like this. Many cases below
                     // work the same way.
                     NdiInfo i{9, 9, 9, "old"};
                     return out(api_get_ndi_info(i), i);
                 },
                 vg, req_body("ndi", "get_ndi_info"),
                 okd({{"discovery_enable", true}, {"switch", 1}, {"machinename", "cam"}}),
                 out("00000", NdiInfo{1, 1, 9, "cam"}), out("00001", NdiInfo{9, 9, 9, "old"})});
    // The display device comes out of the nested object: {"selected_id": 2} gives 2. The two
    // switches missing from the reply, audio and loop-out, stay at 9.
    c.push_back({"api_get_output_info",
                 [] {
                     HdmiOutputInfo i{9, 9, "old", 9, 9, 9};
                     return out(api_get_output_info(i), i);
                 },
                 vg, req_body("hdmi", "get_output_info"),
                 okd({{"switch", 1}, {"disp_dev", {{"selected_id", 2}}}, {"format", "1080p60"}, {"mode", 3}}),
                 out("00000", HdmiOutputInfo{1, 2, "1080p60", 9, 9, 3}),
                 out("00001", HdmiOutputInfo{9, 9, "old", 9, 9, 9})});
    // With "cvbs_aspect_ratio" absent, the record ends as {1, "PAL", 9}: two members replaced and
    // the third kept.
    c.push_back({"api_get_hdmi_cvbs_info",
                 [] {
                     HdmiCvbsInfo i{9, "old", 9};
                     return out(api_get_hdmi_cvbs_info(i), i);
                 },
                 vg, req_body("hdmi_cvbs", "get_hdmi_cvbs_info"),
                 okd({{"input_source", 1}, {"cvbs_resolution", "PAL"}}), out("00000", HdmiCvbsInfo{1, "PAL", 9}),
                 out("00001", HdmiCvbsInfo{9, "old", 9})});
    // The numbers come from the "gsv2001" object but the description from beside it. Both places
    // hold a "desc" here, and the outer "HDMI in" must win over "inside". The HDCP field has no
    // member in the reply and stays 9.
    c.push_back(
        {"api_get_input_info",
         [] {
             HdmiInputInfo i{9, 9, 9, 9, 9, "old", 9};
             return out(api_get_input_info(i), i);
         },
         vg, req_body("hdmi", "get_input_info"),
         okd({{"gsv2001",
               {{"vic", 16}, {"width", 1920}, {"height", 1080}, {"fps", 60}, {"edid_mode", 1}, {"desc", "inside"}}},
              {"desc", "HDMI in"}}),
         out("00000", HdmiInputInfo{16, 1920, 1080, 60, 9, "HDMI in", 1}),
         out("00001", HdmiInputInfo{9, 9, 9, 9, 9, "old", 9})});
    {
        // Appended after what the list holds; an element that is no object
        // appends start values; "bitrate" in kbit/s.
        VencInfo kept;
        // A width that no entry of the reply has, so the entry that was in the list beforehand can
        // be told from those read.
        kept.width = 7;
        VencInfo main;
        main.codec = 1;
        // The reply's 8000000 is divided by 1000 to give 8000, while "ndi_bitrate_pre" in the next
        // line keeps its 8000000 unscaled. Both are in the same reply so that scaling the wrong
        // one, or both, is caught.
        main.bitrate = 8000;
        main.ndi_bitrate_pre = 8000000;
        main.width = 1920;
        main.height = 1080;
        // Like the codec, the rotation arrives as an object with "selected_id"; the record holds
        // the bare number.
        main.rotate = 2;
        main.desc = "main";
        // The 5 in the "venc" list is the element that is no object, and it yields the VencInfo{}
        // at the end of the expected list. Without a reply the list must still hold its single
        // earlier entry.
        c.push_back({"api_video_get_all",
                     [kept] {
                         // The list is built anew in each call. All three tests run this same
                         // case, the mutation test among them, so state left over from one call
                         // would spoil the next.
                         std::vector<VencInfo> l{kept};
                         return out(api_video_get_all(l), l);
                     },
                     vg, req_body("all", nullptr),
                     okt("all", {{"venc",
                                  {{{"codec", {{"selected_id", 1}}},
                                    {"bitrate", 8000000},
                                    {"ndi_bitrate_pre", 8000000},
                                    {"width", 1920},
                                    {"height", 1080},
                                    {"rotate", {{"selected_id", 2}}},
                                    {"desc", "main"},
                                    {"venc_chnid", 0}},
                                   5}}}),
                     out("00000", std::vector<VencInfo>{kept, main, VencInfo{}}),
                     out("00001", std::vector<VencInfo>{kept})});
    }
    set(
        "api_ndi_switch", [] { return api_ndi_switch(1); }, vs, req_body("ndi", "ndi_switch", {{"switch", 1}}));
    // Reads the current settings, replaces one member and sends the whole payload back. Here
    // "mode_id" goes from 1 to 3, and "machinename" and "switch" return as they came. Without a
    // reply to the read the result is "00001".
    c.push_back({"api_set_ndi_info", [] { return J(api_set_ndi_info(3)); }, vg, req_body("ndi", "get_ndi_info"),
                 okd({{"mode_id", 1}, {"machinename", "cam"}, {"switch", 1}}), "00000", s1,
                 req_body("ndi", "set_ndi_info", {{"mode_id", 3}, {"machinename", "cam"}, {"switch", 1}})});
    set(
        "api_set_output_info_audio_switch", [] { return api_set_output_info_audio_switch(0); }, vs,
        req_body("hdmi", "set_output_info", {{"audio_switch", 0}}));
    set(
        "api_set_output_info_format", [] { return api_set_output_info_format("720p50"); }, vs,
        req_body("hdmi", "set_output_info", {{"format", "720p50"}}));
    set(
        "api_set_output_info_hdmi_output_switch", [] { return api_set_output_info_hdmi_output_switch(1); }, vs,
        req_body("hdmi", "set_output_info", {{"hdmi_output_switch", 1}}));
    set(
        "api_set_output_info_loop_out_switch", [] { return api_set_output_info_loop_out_switch(1); }, vs,
        req_body("hdmi", "set_output_info", {{"loop_out_switch", 1}}));
    set(
        "api_set_output_info_mode", [] { return api_set_output_info_mode(2, 1280, 720); }, vs,
        req_body("hdmi", "set_output_info",
                 {{"mode", 2}, {"recoder", 1}, {"vo_width", 1280}, {"vo_height", 720}, {"format", "1080p60"}}));
    {
        // Only the channel-0 entry changes; the read checks "status" alone.
        const J venc = {{{"venc_chnid", 0}, {"codec", {{"selected_id", 0}}}, {"width", 1920}, {"extra", "kept"}},
                        {{"venc_chnid", 1}, {"codec", {{"selected_id", 0}}}}};
        // A copy, so the reply keeps the old codec and the expected write holds the new one. The
        // write returns the complete list, including the channel 1 entry and members such as
        // "extra" that the function does not know.
        J changed = venc;
        // Entry 0 is the one whose "venc_chnid" is 0. Its selected codec goes from 0 to 1, the
        // first argument of the call; the same member of channel 1 stays 0.
        changed[0]["codec"]["selected_id"] = 1;
        // The first body asks for everything; the second one sends the list under "venc" with the
        // group of the same name, without the wrapper that req_body adds. The result is the
        // success status the canned reply carries.
        c.push_back({"api_venc",
                     [] { return J(api_venc(1, 640, 360, 0, 0)); },
                     vg,
                     req_body("all", nullptr),
                     okt("all", {{"venc", venc}}),
                     "00000",
                     s1,
                     {{"group", "venc"}, {"venc", changed}},
                     kStatus});
    }
    set(
        "api_set_video_quality", [] { return api_set_video_quality(2); }, vs,
        req_body("med_venc", "set_video_quality", {{"video_quality", 2}}));
    set(
        "api_set_input_info", [] { return api_set_input_info(3); }, vs,
        req_body("hdmi", "set_input_info", {{"gsv2001", {{"edid_mode", 3}}}}));
    set(
        "api_set_hdmi_cvbs_input", [] { return api_set_hdmi_cvbs_input(75, 1, 2, "NTSC"); }, vs,
        req_body("hdmi_cvbs", "set_hdmi_cvbs_input", {{"cvbs_resolution", "NTSC"}}));

    // Audio.
    {
        // Nine distinct fields, all 9, serve both as the starting record and as the expected one
        // when no reply comes.
        AudioInfo was{9, 9, 9, 9, 9, 9, 9, 9, 9};
        // "codec" is given as a "selected_id" object and is read as 1. "ai_type" is given as a
        // bare 3 and is not taken, so its 9 remains. The switch accepts true as 1, and "volume" is
        // a plain 80.
        c.push_back({"api_audio_get_all",
                     [was] {
                         AudioInfo i = was;
                         return out(api_audio_get_all(i), i);
                     },
                     ag, req_body("all", nullptr),
                     okt("all", {{"volume", 80}, {"codec", {{"selected_id", 1}}}, {"ai_type", 3}, {"switch", true}}),
                     out("00000", AudioInfo{1, 9, 1, 9, 9, 9, 9, 80, 9}), out("00001", was)});
    }
    set("api_audio_switch", [] { return api_audio_switch(0); }, as, {{"group", "audio_switch"}, {"switch", 0}});
    set("api_audio_codec", [] { return api_audio_codec(1); }, as,
        {{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 1}}}}}});
    set("api_audio_ai_chnid", [] { return api_audio_ai_chnid(2); }, as,
        {{"group", "audio"}, {"audio", {{"ai_chnid", 2}}}});
    set("api_audio_sample_rate", [] { return api_audio_sample_rate(4); }, as,
        {{"group", "audio"}, {"audio", {{"sample_rate", {{"selected_id", 4}}}}}});
    set("api_audio_bitrate", [] { return api_audio_bitrate(3); }, as,
        {{"group", "audio"}, {"audio", {{"bitrate", {{"selected_id", 3}}}}}});
    set("api_audio_volume", [] { return api_audio_volume(50); }, as, {{"group", "audio"}, {"audio", {{"volume", 50}}}});
    set("api_audio_ai_type", [] { return api_audio_ai_type(1); }, as,
        {{"group", "audio"}, {"audio", {{"ai_type", {{"selected_id", 1}}}}}});
    set("api_set_ao_volume", [] { return api_set_ao_volume(50); }, as,
        {{"group", "set_ao_volume"}, {"audio", {{"ao_volume", 50}}}});

    // Streams and OSD layouts.
    c.push_back({"api_getStreamStatus", [] { return J(api_getStreamStatus()); }, sg,
                 req_body("getStreamStatus", nullptr),
                 okt("publish_status", {{{"switch", 1}, {"name", "a"}},
                                        {{"switch", 2}, {"name", "b"}, {"bandwidth", 1}},
                                        {{"switch", true}, {"name", "c"}, {"bandwidth", 0}}}),
                 1, 0});
    // The status list is replaced, not appended to: "old" is gone after a good reply. The stray 7
    // still takes up a place as an entry of start values, so the list keeps the reply's length.
    c.push_back(
        {"api_getStreamStatus_2",
         [] {
             // Stays in the list untouched when there is no reply, so a caller keeps its last
             // known state. In the good reply a "switch" of 2 counts as on: any number other than
             // the 1 used elsewhere must not be read as off.
             std::vector<PublishStatus> l{{1, "old", true, 1, 1}};
             return out(api_getStreamStatus_2(l), l);
         },
         sg, req_body("getStreamStatus", nullptr),
         okt("publish_status", {{{"index", 2}, {"name", "rtmp"}, {"switch", 2}, {"status", 1}, {"bandwidth", 900}}, 7}),
         out("00000", std::vector<PublishStatus>{{2, "rtmp", true, 1, 900}, {}}),
         out("00001", std::vector<PublishStatus>{{1, "old", true, 1, 1}})});
    // One reply fills two outputs with different rules. RTSP entries are appended after those in
    // the list, so "old" comes first and "main" second. The SRT record takes the first entry of
    // its list, so "second" must not appear in it.
    c.push_back({"api_get_local_server",
                 [] {
                     // Kept in front of the entry read. That new entry has no "aenctype" in the
                     // reply and gets 0, because it starts fresh and does not inherit from this
                     // one.
                     std::vector<LocalServerInfo> l{{1, "old", 1, 1, 1}};
                     // The first SRT entry has a switch and a stream but no name. The result is
                     // {1, "old", 1}: the name survives from here while the other two are
                     // overwritten.
                     SrtLocalServerInfo srt{9, "old", 9};
                     std::string r = api_get_local_server(l, srt);
                     return J{{"result", r}, {"rtsp", js(l)}, {"srt", js(srt)}};
                 },
                 sg, req_body("get_local_server", nullptr),
                 okd({{"rtsp", {{{"switch", 1}, {"name", "main"}, {"stream_id", 0}, {"venctype", 96}}}},
                      {"srt", {{{"switch", 1}, {"stream_id", 1}}, {{"switch", 0}, {"name", "second"}}}}}),
                 J{{"result", "00000"},
                   {"rtsp", {js(LocalServerInfo{1, "old", 1, 1, 1}), js(LocalServerInfo{1, "main", 0, 96, 0})}},
                   {"srt", js(SrtLocalServerInfo{1, "old", 1})}},
                 J{{"result", "00001"},
                   {"rtsp", {js(LocalServerInfo{1, "old", 1, 1, 1})}},
                   {"srt", js(SrtLocalServerInfo{9, "old", 9})}}});
    set(
        "api_set_srt_local_switch", [] { return api_set_srt_local_switch(1); }, ss,
        req_body("set_srt_local_switch", nullptr, {{"switch", 1}}));
    set(
        "api_update_publish_switch", [] { return api_update_publish_switch(2, 0); }, ss,
        req_body("publish", "update_publish_switch", {{"index", 2}, {"switch", 0}}));
    // The name is built with an explicit length of 6 so that the NUL and the x after it reach the
    // reply; a plain literal would end at the NUL. The function must cut the name there and give
    // "logo". The string "x" in the list becomes an entry of start values.
    c.push_back({"api_get_layout_all_outline",
                 [] {
                     // Replaced by a good reply and kept without one, the same rule as for the
                     // publish status list.
                     std::vector<OsdLayoutInfo> l{{1, "old", true, 1}};
                     return out(api_get_layout_all_outline(l), l);
                 },
                 og, req_body("osd_layout", "get_layout_all_outline"),
                 okd({{{"id", 5}, {"name", std::string("logo\0x", 6)}, {"switch", 1}, {"layout_status", 2}}, "x"}),
                 out("00000", std::vector<OsdLayoutInfo>{{5, "logo", true, 2}, {}}),
                 out("00001", std::vector<OsdLayoutInfo>{{1, "old", true, 1}})});
    set(
        "api_set_layout_switch", [] { return api_set_layout_switch(1, 5); }, os,
        req_body("osd_layout", "set_layout_switch", {{"id", 5}, {"switch", 1}}));

    // Record tasks and photos.
    c.push_back({"api_get_task_list", [] { return api_get_task_list(); }, rg, req_body("record", "get_task_list"),
                 okd(J::array({{{"index", "sdcard_0"}}})), J::array({{{"index", "sdcard_0"}}}), none});
    {
        // Holds just the members the reply names. Everything else is compared with the record's
        // start values, so a change of a default does not break this case but a wrongly read
        // member does.
        RecordTaskInfo t;
        t.index = "usb1_0";
        t.name = "usb";
        t.storage_id = 1;
        t.status = 4;
        // More than 32 bits can hold (the unsigned limit is 4294967295), so a narrower type
        // anywhere between reply and record would change the number. The storage size below does
        // the same for the nested record.
        t.curr_file_size = 5000000000LL;
        t.storageInfo.name = "USB";
        t.storageInfo.totalspace = 64000000000LL;
        // 25.5 has an exact binary form, so it compares equal whether it is held as float or
        // double.
        t.storageInfo.write_speed = 25.5;
        RecordTaskInfo old;
        // Marks the list's earlier content: it must disappear with a good reply and remain without
        // one.
        old.name = "old";
        // The second task's "storageInfo" is a string where an object belongs. The task must still
        // be appended, with its storage record at start values.
        c.push_back({"api_get_task_list_2",
                     [old] {
                         std::vector<RecordTaskInfo> l{old};
                         return out(api_get_task_list_2(l), l);
                     },
                     rg, req_body("record", "get_task_list"),
                     okd({{{"index", "usb1_0"},
                           {"name", "usb"},
                           {"storage_id", 1},
                           {"status", 4},
                           {"curr_file_size", 5000000000LL},
                           {"storageInfo", {{"name", "USB"}, {"totalspace", 64000000000LL}, {"write_speed", 25.5}}}},
                          {{"storageInfo", "none"}}}),
                     out("00000", std::vector<RecordTaskInfo>{t, RecordTaskInfo{}}),
                     out("00001", std::vector<RecordTaskInfo>{old})});
    }
    // An array instead of an object as the whole reply must give the same 0 as no reply. The call
    // (2, 1) is index first, then page, with six records to a page. The final 0 selects neither of
    // the two reply checks.
    c.push_back({"api_get_task_savefiles_page",
                 [] { return J(api_get_task_savefiles_page(2, 1)); },
                 rg,
                 req_body("record", "get_task_savefiles_page",
                          {{"control", {{"currentPage", 1}, {"default_Record_Num", 6}}}, {"index", 2}}),
                 "[]",
                 0,
                 0,
                 {},
                 0});
    {
        // The page, with each file's photos from the photo list of the
        // same storage (a second request).
        const J files = {{"storage_files", {{{"filename", "a.mp4"}}, {{"filename", "b.mp4"}}, {{"size", 1}}}}};
        // The storage number 1 becomes the index "usb1_0" in the first request and stays the
        // number 1 in the photo request. The photo request asks for page 0 with a count of 0. The
        // canned reply holds no photo entries, so the files come back as they were sent, including
        // the one without a "filename".
        c.push_back({"api_get_task_savefiles_page_2",
                     [] {
                         // Starts as a string so that both outcomes are visible: replaced by the
                         // payload under "data" after a good reply, and null without one.
                         J page = "old";
                         api_get_task_savefiles_page_2(page, 1, 4);
                         return page;
                     },
                     rg,
                     req_body("record", "get_task_savefiles_page",
                              {{"control", {{"currentPage", 4}, {"default_Record_Num", 6}}}, {"index", "usb1_0"}}),
                     okd(files), files, none,
                     req_body("photo", "get_photo_list",
                              {{"control", {{"currentPage", 0}, {"default_Num", 0}}}, {"storage_id", 1}})});
    }
    // This function hands back the complete reply, with "rsp" and "status" around the data, which
    // is why the expected value is the parsed reply text. The paged file function above gives the
    // payload alone. J::array spells out that the data is a list, as plain braces around one
    // element could yield the element itself.
    c.push_back({"api_get_photo_list",
                 [] {
                     J list = "old";
                     api_get_photo_list(list, 1, 3);
                     return list;
                 },
                 pg,
                 req_body("photo", "get_photo_list",
                          {{"control", {{"currentPage", 3}, {"default_Num", 6}}}, {"storage_id", 1}}),
                 okd(J::array({{{"name", "1.jpg"}}})), J::parse(okd(J::array({{{"name", "1.jpg"}}}))), none});
    // Two totals are in the reply: 42 at the top level and 1 inside "data". The outer one must be
    // taken. The arguments are page, number per page and storage, in that order.
    c.push_back({"api_get_photo_list_2",
                 [] {
                     // A count no reply would give, so an output left alone can be told from one
                     // set to 0. Without a reply it must still be -7.
                     int total = -7;
                     std::string r = api_get_photo_list_2(2, 10, 3, total);
                     return J{{"result", r}, {"total", total}};
                 },
                 pg,
                 req_body("photo", "get_photo_list",
                          {{"control", {{"currentPage", 2}, {"default_Num", 10}}}, {"storage_id", 3}}),
                 J{{"rsp", "succeed"}, {"status", "00000"}, {"total", 42}, {"data", {{"total", 1}}}}.dump(),
                 J{{"result", "00000"}, {"total", 42}}, J{{"result", "00001"}, {"total", -7}}});
    set(
        "api_set_task_enable", [] { return api_set_task_enable("sdcard_0", 1); }, rs,
        req_body("record", "set_task_enable", {{"index", "sdcard_0"}, {"enable", 1}}), kRsp | kStatus);
    set(
        "api_set_task_info",
        [] {
            // The object is sent on unchanged as the request's data, so the caller decides which
            // members of the task are written.
            return api_set_task_info({{"index", "sdcard_0"}, {"record_mode", 1}});
        },
        rs, req_body("record", "set_task_info", {{"index", "sdcard_0"}, {"record_mode", 1}}));
    set(
        "api_takephoto", [] { return api_takephoto(3); }, "/snapshot?option=takephoto", {{"num", 3}}, kRsp | kStatus);

    // Storage and NAS.
    c.push_back({"api_get_present_storage",
                 [] {
                     // The same number leaves by two ways, as return value and through the
                     // reference. With a reply both are the reply's 1; without one the 7 passed in
                     // comes back from both.
                     int id = 7;
                     int r = api_get_present_storage(id);
                     return J{r, id};
                 },
                 tg, req_body("get_present_storage", nullptr), okd({{"storage_id", 1}}), J{1, 1}, J{7, 7}});
    // Index 2 occurs twice, and its first entry has no status and no speed. The answers for
    // storage 2 must come from the later, complete entry, and the status 1 of storage 1 must not
    // be mistaken for it.
    const J storages = J::array({{{"index", 1}, {"status", 1}},
                                 {{"index", 2}},
                                 {{"index", 2}, {"status", 3}, {"speed_test_status", 2}, {"write_speed", 25.126}}});
    // Without a reply the status is -1, which keeps a failed request apart from a status of 0.
    c.push_back({"api_storage_status", [] { return J(api_storage_status(2)); }, tg, req_body("storage_status", nullptr),
                 okd(storages), 3, -1});
    // The speed 25.126 is rounded to two decimals, 25.13. The function's result is a float widened
    // to double, so the expected value is widened from 25.13f as well; the double 25.13 is a
    // slightly different number and would not compare equal.
    c.push_back({"api_storage_status_2", [] { return J(double(api_storage_status_2(2))); }, tg,
                 req_body("storage_status", nullptr), okd(storages), double(25.13f), 0.0});
    // The list is replaced. A share without "switch" and "status" reads as off with status 0, and
    // a switch of 2 reads as on.
    c.push_back({"api_get_nas_info_list",
                 [] {
                     std::vector<NasInfo> l{{"old", true, 1}};
                     return out(api_get_nas_info_list(l), l);
                 },
                 tg, req_body("nas", "get_nas_info_list"),
                 okd({{{"name", "share"}}, {{"name", "nas2"}, {"switch", 2}, {"status", 1}}}),
                 out("00000", std::vector<NasInfo>{{"share", false, 0}, {"nas2", true, 1}}),
                 out("00001", std::vector<NasInfo>{{"old", true, 1}})});
    set(
        "api_choose_storage_path", [] { return api_choose_storage_path(3); }, ts,
        req_body("choose_storage_path", nullptr, {{"storage_id", 3}}));
    set(
        "api_test_storage_speed", [] { return api_test_storage_speed(1); }, ts,
        req_body("test_storage_speed", nullptr, {{"storage_id", 1}}));
    set("api_umount_storage", [] { return api_umount_storage(1); }, ts,
        {{"group", "umount_storage"}, {"storage_id", 1}});
    set(
        "api_storage_formatting", [] { return api_storage_formatting(0, 2); }, ts,
        req_body("storage_formatting", nullptr, {{"storage_id", 0}, {"format_type", 2}}));
    set(
        "api_nas_mount", [] { return api_nas_mount(1); }, ts, req_body("nas", "nas_mount", {{"index", 1}}));
    set(
        "api_nas_umount", [] { return api_nas_umount(1); }, ts, req_body("nas", "nas_umount", {{"index", 1}}));

    // Stream play and the control client.
    {
        // The three members the reply gives. The name is left at its start value, which shows that
        // "old" does not leak into the new entry.
        StreamplayServerInfo a;
        a.width = 1280;
        a.framerate = 25;
        a.url = "rtmp://x";
        // The single old entry gives way to two: the server read and, for the stray 7, one of
        // start values.
        c.push_back({"api_get_servers_info",
                     [] {
                         std::vector<StreamplayServerInfo> l(1);
                         l[0].name = "old";
                         return out(api_get_servers_info(l), l);
                     },
                     spg, req_body("get_streamplay_servers_info", "get_servers_info"),
                     okd(J::array({{{"width", 1280}, {"framerate", 25}, {"url", "rtmp://x"}}, 7})),
                     out("00000", std::vector<StreamplayServerInfo>{a, {}}),
                     out("00001", std::vector<StreamplayServerInfo>{[] {
                             // The expected list without a reply: the same one-element list that
                             // the call sets up. A small function sets the name by itself, which
                             // avoids listing all the record's fields by position.
                             StreamplayServerInfo o;
                             o.name = "old";
                             return o;
                         }()})});
    }
    {
        // The boolean "switch" of the reply ends up as the number 1 in the record.
        StreamplayInfo a;
        a.index = 1;
        a.switch_state = 1;
        a.name = "pull";
        // The list starts empty, so the missing reply is expected to leave [] beside the status
        // "00001".
        c.push_back({"api_streamplay_get_all",
                     [] {
                         std::vector<StreamplayInfo> l;
                         return out(api_streamplay_get_all(l), l);
                     },
                     spg, req_body("get_streamplay_info", "streamplay_get_all"),
                     okd(J::array({{{"index", 1}, {"switch", true}, {"name", "pull"}}})),
                     out("00000", std::vector<StreamplayInfo>{a}), out("00001", std::vector<StreamplayInfo>{})});
    }
    {
        // This record is updated in place, unlike the server lists above. The reply holds
        // "srt_type" alone, so 9 becomes 2 and the name "old" is kept.
        StreamplaySrtServerInfo was;
        was.name = "old";
        was.srt_type = 9;
        StreamplaySrtServerInfo want = was;
        want.srt_type = 2;
        c.push_back({"api_get_srt_server_info",
                     [was] {
                         StreamplaySrtServerInfo i = was;
                         return out(api_get_srt_server_info(i), i);
                     },
                     spg, req_body("get_streamplay_srtserver_info", "get_srt_server_info"), okd({{"srt_type", 2}}),
                     out("00000", want), out("00001", was)});
    }
    {
        StreamplayNdiInfo n;
        n.name = "CAM (1)";
        n.ip_addr = "127.0.0.1";
        // Two requests in a fixed order: first "ndi_find", then the read of the sources found. The
        // first one's group starts with "set_", yet it goes to the getinfo path like the second.
        // The expected list comes from the read.
        c.push_back({"api_ndi_get_all",
                     [] {
                         std::vector<StreamplayNdiInfo> l;
                         return out(api_ndi_get_all(l), l);
                     },
                     spg, req_body("set_streamplay_ndi_info", "ndi_find"),
                     okd(J::array({{{"name", "CAM (1)"}, {"ip_addr", "127.0.0.1"}}})),
                     out("00000", std::vector<StreamplayNdiInfo>{n}), out("00001", std::vector<StreamplayNdiInfo>{}),
                     req_body("get_streamplay_ndi_info", "ndi_get_all")});
    }
    c.push_back({"api_get_client_info",
                 [] {
                     // "protocol" is missing from the reply and keeps its 9, while "usb2serial"
                     // becomes 1.
                     ClientInfo i{9, 9};
                     return out(api_get_client_info(i), i);
                 },
                 cg, req_body("client", "get_client_info"), okd({{"usb2serial", 1}}), out("00000", ClientInfo{9, 1}),
                 out("00001", ClientInfo{9, 9})});
    // Reads the protocol list, picks the entry whose "index" is the argument 2 and sends that
    // entry back as the data itself, without the list around it. Its "protocol" goes from 0 to the
    // same 2, and its "name" is carried along.
    c.push_back(
        {"api_set_client_info", [] { return J(api_set_client_info(2)); }, cg, req_body("client", "get_client_info"),
         okd({{"protocol_list", {{{"index", 1}}, {{"index", 2}, {"protocol", 0}, {"name", "visca"}}}}}), "00000", s1,
         req_body("client", "set_client_info", {{"index", 2}, {"protocol", 2}, {"name", "visca"}})});
    (void)cs;

    // The dashboard summary: two requests, one canned reply holding both
    // payloads (their "data" keys do not meet).
    {
        // A partly filled summary. Its values differ from those in the reply, so each field that
        // changes, including the one that changes to 0, is seen to be written.
        DashboardNetInfo was;
        // Not 0, because the reply sets the run status to 0 and a start value of 0 would hide a
        // missing write.
        was.run_status = 7;
        was.bt.connect_status = 5;
        was.language_id = 9;
        was.lan.ip = "old";
        // Copying the start record means that a field not set below is expected to stay as it was.
        DashboardNetInfo want = was;
        want.workmode_id = 2;
        want.mpp_status = 1;
        want.task_list.resize(1);
        want.task_list[0].index = "sdcard_0";
        want.task_list[0].status = 1;
        want.task_list[0].storageInfo.totalspace = 64000000000LL;
        // Found two levels down, in "sys_attr" inside "system"; the run status and the tally
        // members sit in "system" as well but outside "sys_attr".
        want.language_id = 1;
        want.run_status = 0;
        want.tally_color_id = 2;
        want.tally_mode_id = 1;
        want.tally_switch = 1;
        want.tally_now_color_id = 3;
        want.bt.connect_status = 1;
        want.bt.discoverable = 1;
        want.present_storage_id = 3;
        want.battery_ratio = 80;
        want.vbat_direction = 1;
        want.publish_status = {{0, "rtmp", true, 1, 4000}};
        // Neither this nor the enabled value below has a member in the reply. They are worked out
        // from the publish list, whose one stream is switched on, has status 1 and a bandwidth of
        // 4000.
        want.publish_active = true;
        want.publish_enabled = 1;
        // Also derived: the reply's "lan" has no such member, just the DHCP switch, the address
        // and the gateway.
        want.lan.ip_valid = 1;
        want.lan.ip_dhcp_switch = 1;
        want.lan.ip = "192.168.1.10";
        want.ap = {1, "cam-ap", "12345678"};
        // The summary's own address, from "ip" directly under "data". It equals the LAN address
        // here but is read separately from it.
        want.ip = "192.168.1.10";
        want.wifi.switch_state = 1;
        want.wifi.ip = "10.0.0.5";
        want.wifi.ssid = "home";
        want.wifi.wifi_connect_status = 4;
        DashboardNetInfo failed = was;
        // Without a reply two fields change: the run status goes from 7 to 1 and the Bluetooth
        // connection from 5 to 0. The language 9 and the address "old" must stay.
        failed.run_status = 1;
        failed.bt.connect_status = 0;
        // The body of "get_dashboard_info" is expected first and that of "get_all_net_info"
        // second. Both go out before the record is compared, so the expected summary is the result
        // of the two together.
        c.push_back(
            {"api_get_all_net_info",
             [was] {
                 DashboardNetInfo d = was;
                 return out(api_get_all_net_info(d), d);
             },
             "/dashboard?option=getinfo", req_body("get_dashboard_info", nullptr),
             okd({{"workmode_id", 2},
                  {"mpp_status", 1},
                  {"record",
                   {{"task_list",
                     {{{"index", "sdcard_0"}, {"status", 1}, {"storageInfo", {{"totalspace", 64000000000LL}}}}}}}},
                  {"system",
                   {{"sys_attr", {{"language_id", 1}}},
                    {"run_status", 0},
                    {"tally", {{"color_id", 2}, {"mode_id", 1}, {"switch", 1}, {"now_color_id", 3}}}}},
                  {"bt", {{"status", 1}, {"Discoverable", 1}}},
                  {"storage", {{"present_storage_id", 3}}},
                  {"electric", {{"battery_ratio", 80}, {"vbat_direction", 1}}},
                  {"streamlist",
                   {{"publish_status",
                     {{{"index", 0}, {"switch", 1}, {"status", 1}, {"bandwidth", 4000}, {"name", "rtmp"}}}}}},
                  {"lan", {{"ip_dhcp_switch", 1}, {"ip", "192.168.1.10"}, {"gateway", "192.168.1.1"}}},
                  {"ap", {{"enable", 1}, {"switch", 1}, {"ssid", "cam-ap"}, {"psk", "12345678"}}},
                  {"ip", "192.168.1.10"},
                  {"wifi", {{"switch", 1}, {"ip", "10.0.0.5"}, {"ssid", "home"}, {"wifi_connect_status", 4}}}}),
             out("00000", want), out("00001", failed), req_body("all", "get_all_net_info")});
    }

    // Media player and the scheduled task.
    {
        // The one entry of four that survives. Height and the switches are not in the reply and
        // keep their start values.
        UvcDeviceInfo u;
        u.id = 3;
        u.name = "usb cam";
        // The deciding member: an entry with a "dev_check" of 0 or with none is left out, as is an
        // element that is no object. An entry with 2 is kept. This differs from the lists above,
        // where a stray element adds an entry.
        u.dev_check = 2;
        // Read from the nested "resolution" object, which may lack a height, as it does here.
        u.width = 1280;
        c.push_back({"api_get_list_info",
                     [] {
                         // Two default entries, so that replacement (one entry left) and no change
                         // (two left) differ in length.
                         std::vector<UvcDeviceInfo> l(2);
                         return out(api_get_list_info(l), l);
                     },
                     mg, req_body("uvc", "get_list_info"),
                     okd({{"uvc_list",
                           {{{"dev_check", 0}, {"id", 1}},
                            "x",
                            {{"id", 2}},
                            {{"dev_check", 2}, {"id", 3}, {"name", "usb cam"}, {"resolution", {{"width", 1280}}}}}}}),
                     out("00000", std::vector<UvcDeviceInfo>{u}), out("00001", std::vector<UvcDeviceInfo>(2))});
    }
    // 7200000000 exceeds 32 bits, so the value must travel as a 64-bit integer all the way. The
    // seek case below needs the same: its 3600 times 1000000 is 3600000000, above the limit of a
    // signed 32-bit int.
    c.push_back({"api_media_get_file_duration", [] { return J(api_media_get_file_duration()); }, mg,
                 req_body("mediaplayer", "media_get_file_duration"), okd({{"file_duration", 7200000000LL}}),
                 7200000000LL, 0});
    // A negative position is raised to 0: the reply's "pts" of -40000 is expected as 0. The other
    // members are taken as they are, the system time again being too large for 32 bits.
    c.push_back({"api_media_get_status",
                 [] {
                     MediaStatusInfo m{9, 9, 9, 9, 9, "old"};
                     return out(api_media_get_status(m), m);
                 },
                 mg, req_body("mediaplayer", "media_get_status"),
                 okd({{"pts", -40000},
                      {"status", 2},
                      {"sys_time", 123456789012LL},
                      {"file_duration", 60000000},
                      {"media_type", 1},
                      {"url", "/mnt/sdcard/a.mp4"}}),
                 out("00000", MediaStatusInfo{2, 0, 123456789012LL, 60000000, 1, "/mnt/sdcard/a.mp4"}),
                 out("00001", MediaStatusInfo{9, 9, 9, 9, 9, "old"})});
    set(
        "api_media_seek", [] { return api_media_seek(3600); }, ms,
        req_body("mediaplayer", "media_seek", {{"timestamp", 3600000000LL}}));
    set(
        "api_media_open", [] { return api_media_open("/mnt/sdcard/a.mp4"); }, ms,
        req_body("mediaplayer", "media_open", {{"path", "/mnt/sdcard/a.mp4"}}));
    set(
        "api_media_close", [] { return api_media_close(); }, ms, req_body("mediaplayer", "media_close"));
    set(
        "api_media_resume_pause", [] { return api_media_resume_pause(1); }, ms, req_body("mediaplayer", "media_pause"));
    // Goes to the record path although it stands with the player functions. The payload is
    // returned as it is, here a bare list of numbers, and null without a reply.
    c.push_back({"api_get_ScheduledTask", [] { return api_get_ScheduledTask(); }, rg,
                 req_body("record", "get_ScheduledTask"), okd(J::array({1, 2})), J::array({1, 2}), none});
    set(
        "api_change_ScheduledTask", [] { return api_change_ScheduledTask(nullptr); }, rs,
        req_body("record", "change_ScheduledTask", nullptr), kRsp | kStatus);
    // Everything the rows need leaves with them: the calls own their captures, and the paths point
    // at string literals, which last as long as the program.
    return c;
}

const std::vector<RequestCase> &cases() {
    // Built on the first call and then shared by the three tests. The list is const and each call
    // sets up its own output variables, so the tests can run in any order or singly.
    static const std::vector<RequestCase> all = build_cases();
    return all;
}

// Adds nothing to the base fixture; it gives the tests their own suite name, and each passes
// itself to the check helpers.
class MediaRequestsTest : public ApiTest {};

TEST_F(MediaRequestsTest, EveryFunctionSendsItsRequestAndReadsItsReply) {
    // Filled while the cases run and then used for the check against the row tables, so the first
    // loop has to finish before the second starts.
    std::set<std::string> listed;
    for (const RequestCase &c : cases()) {
        // The insert reports false for a name already present. An EXPECT lets the loop go on, so
        // one run shows every duplicate and every failing case.
        EXPECT_TRUE(listed.insert(c.fn).second) << c.fn << " twice";
        check_case(*this, c);
    }
    // Every row of the families is in the table above (a function's
    // second request shares its first one's case).
    for (const ApiRowTable *t : {&api_video_rows(), &api_audio_rows(), &api_stream_rows(), &api_record_rows(),
                                 &api_storage_rows(), &api_streamplay_rows(), &api_mediaplayer_rows(),
                                 &api_dashboard_rows()})
        for (const ApiRow *r : t->rows()) {
            // A row name may carry a suffix after a space, which is cut off to give the function
            // name. Without a space, find returns npos and substr keeps the whole name.
            const std::string name = std::string(r->name).substr(0, std::string(r->name).find(' '));
            // The check runs from rows to cases: a new row without a case fails here, but a case
            // without a row does not. A new family's table must be added to the list above to be
            // covered.
            EXPECT_TRUE(listed.count(name)) << r->name << " is in no case";
        }
}

// Each member a function reads of the wrong type, and "rsp" and "status"
// as numbers.
TEST_F(MediaRequestsTest, AMemberOfTheWrongTypeCountsAsAbsent) { check_wrong_types(*this, cases()); }

// Seeded mutations of the canned replies: members replaced, removed or
// added anywhere in the tree, through every function; none may throw.
TEST_F(MediaRequestsTest, SurvivesTwoThousandMutatedReplies) { check_mutations(*this, cases(), 2000); }

} // namespace media_requests_test
