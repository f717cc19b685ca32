// The /video "ndi" group: the NDI sender's settings in ndi_setup.json and
// the NDI switch, which retunes the encoders for NDI.
#include "live.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"

#include "../media/media.h"

#include <climits>
#include <string>

namespace {

constexpr const char *kInvalidMode = "mode_id: invalid , must be 0,4";

void publish_ndi_params(const NdiEncodeParams &p) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.ndi_encode = p;
    global_params_set(&gp, GP_NDI_ENCODE_PARAMS);
}

std::string text_or_empty(const Json &obj, const char *key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The ten values set_ndi_info compares and writes.
struct NdiSenderSettings {
    int mode_id = 0;
    std::string machinename;
    std::string groups;
    int ttl = 0;
    int enable = 0;
    std::string netmask;
    std::string netprefix;
    int discovery_enable = 0;
    std::string discovery;
    std::string ips;

    bool operator==(const NdiSenderSettings &o) const {
        return mode_id == o.mode_id && machinename == o.machinename && groups == o.groups && ttl == o.ttl &&
               enable == o.enable && netmask == o.netmask && netprefix == o.netprefix &&
               discovery_enable == o.discovery_enable && discovery == o.discovery && ips == o.ips;
    }
};

NdiSenderSettings stored_settings(const Json &doc) {
    NdiSenderSettings s;
    const Json &sysinfo = doc.at("sysinfo");
    const Json &ndi = doc.at("ndi");
    const Json &send = ndi.at("multicast").at("send");
    s.mode_id = sysinfo.at("mode_id").get<int>();
    s.machinename = ndi.at("machinename").get<std::string>();
    s.groups = ndi.at("groups").at("send").get<std::string>();
    s.ttl = send.at("ttl").get<int>();
    s.enable = send.at("enable").get<int>();
    s.netmask = send.at("netmask").get<std::string>();
    s.netprefix = send.at("netprefix").get<std::string>();
    auto de = sysinfo.find("discovery_enable");
    s.discovery_enable = de != sysinfo.end() ? de->get<int>() : 0;
    auto nw = ndi.find("networks");
    if (nw != ndi.end() && nw->is_object()) {
        s.discovery = text_or_empty(*nw, "discovery");
        s.ips = text_or_empty(*nw, "ips");
    }
    return s;
}

// set_ndi_info: -1 (with the reply's text) for a mode outside 0..3.
int ndi_setup_modify(Framework &fw, Json data, Json &reply) {
    // The request is a copy: a missing text reads as null and is answered
    // with the library's type error, before anything is written. The
    // integers are read by the one rule: a missing one, another type, a
    // fraction or a number past its range is the parameter error; an
    // integer mode the sender has not keeps the mode's own answer.
    const std::optional<int> mode_id = api_member_within(data, "mode_id", INT_MIN, INT_MAX);
    Json &mc = data["multicast"];
    const std::optional<int> ttl = api_member_within(mc, "ttl", 0, 255);
    // The multicast switch is on for 1 only; it is stored as a boolean, as
    // it is answered, and may come back so.
    const std::optional<int> enable = api_member_within(mc, "enable", INT_MIN, INT_MAX, ApiBools::as_0_1);
    const std::optional<int> discovery_enable =
        data.is_object() && data.contains("discovery_enable")
            ? api_member_within(data, "discovery_enable", INT_MIN, INT_MAX)
            : 0;
    if (!mode_id || !ttl || !enable || !discovery_enable) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    if (unsigned(*mode_id) > 3u) {
        reply["rsp"] = kInvalidMode;
        return -1;
    }
    NdiSenderSettings want;
    want.mode_id = *mode_id;
    want.machinename = data["machinename"].get<std::string>();
    want.groups = data["groups"].get<std::string>();
    want.ttl = *ttl;
    want.enable = *enable;
    want.netmask = mc["netmask"].get<std::string>();
    want.netprefix = mc["netprefix"].get<std::string>();
    want.discovery_enable = *discovery_enable;
    if (data.is_object()) {
        if (data.contains("discovery"))
            want.discovery = data["discovery"].get<std::string>();
        if (data.contains("ips"))
            want.ips = data["ips"].get<std::string>();
    }

    {
        std::lock_guard<std::recursive_mutex> lk(fw.document(DOC_NDI).guard);
        Json &doc = fw.doc(DOC_NDI);
        if (stored_settings(doc) == want)
            return 0;
        Json &sysinfo = doc["sysinfo"];
        Json &ndi = doc["ndi"];
        sysinfo["mode_id"] = want.mode_id;
        sysinfo["discovery_enable"] = want.discovery_enable;
        ndi["machinename"] = want.machinename;
        ndi["groups"]["send"] = want.groups;
        ndi["groups"]["recv"] = want.groups;
        Json &send = ndi["multicast"]["send"];
        send["netmask"] = want.netmask;
        send["netprefix"] = want.netprefix;
        send["ttl"] = want.ttl;
        send["enable"] = want.enable == 1;
        ndi["networks"]["discovery"] = want.discovery;
        ndi["networks"]["ips"] = want.ips;
    }
    NdiEncodeParams params = fw.refresh_ndi_params();

    // The sender reads its name, groups and networks only when it starts.
    LOGD("ndi modify: restart ndi server ...\n");
    ndi_mediaserver_destroy();
    ndi_server_start(fw);
    LOGD("ndi modify: restart ndi server ... done\n");

    publish_ndi_params(params);
    if (save_setup_answered(fw, DOC_NDI, reply) != 0)
        return 0;
    reply_set(reply, RSP_OK, ST_OK);
    return 0;
}

int get_ndi_info(Framework &fw, Json &, Json &reply) {
    Json doc = fw.get_ndi_setup();
    const Json &sysinfo = doc.at("sysinfo");
    const Json &ndi = doc.at("ndi");
    const Json &send = ndi.at("multicast").at("send");
    const Json &networks = ndi.at("networks");
    Json data = Json::object();
    data["switch"] = sysinfo.at("switch").get<int>();
    data["mode_id"] = sysinfo.at("mode_id").get<int>();
    data["machinename"] = ndi.at("machinename").get<std::string>();
    data["groups"] = ndi.at("groups").at("send").get<std::string>();
    Json multicast = Json::object();
    multicast["ttl"] = send.at("ttl").get<int>();
    multicast["enable"] = send.at("enable").get<bool>();
    multicast["netmask"] = send.at("netmask").get<std::string>();
    multicast["netprefix"] = send.at("netprefix").get<std::string>();
    data["multicast"] = multicast;
    auto de = sysinfo.find("discovery_enable");
    data["discovery_enable"] = de != sysinfo.end() ? de->get<int>() : 0;
    data["discovery"] = networks.at("discovery").get<std::string>();
    data["ips"] = networks.at("ips").get<std::string>();
    reply["data"] = data;
    return 0;
}

// Whether the encoders as configured would serve NDI mode mode_id; the
// media core is rebuilt when not (its start applies the NDI mode).
bool encoder_needs_rebuild(const Json &venc, int mode_id) {
    if (mode_id == 0)
        return false;
    int stream_id = venc.at("stream_id").get<int>();
    int framerate = venc.at("framerate").get<int>();
    int keyinterval = venc.at("keyinterval").get<int>();
    if (stream_id == 1 && (venc.at("width").get<int>() != 640 || venc.at("height").get<int>() != 360))
        return true;
    if (mode_id == 1 || mode_id == 2) {
        if (stream_id == 1 && framerate == 15)
            return keyinterval != 30;
        return keyinterval != framerate;
    }
    if (mode_id == 3)
        return keyinterval != 2 * framerate;
    return false;
}

int ndi_switch(Framework &fw, Json &req, Json &reply) {
    // Any integer: one other than 0 and 1 changes nothing.
    const std::optional<int> given = api_data_within(req, "switch", INT_MIN, INT_MAX);
    if (!given) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    const int sw = *given;
    NdiEncodeParams params;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.document(DOC_NDI).guard);
        Json &sysinfo = fw.doc(DOC_NDI).at("sysinfo");
        int stored = sysinfo.at("switch").get<int>();
        if (unsigned(sw) >= 2u || sw == stored)
            return 0;
        sysinfo["switch"] = sw;
    }
    params = fw.ndi_params();
    params.ndi_switch = sw;
    fw.set_ndi_params(params);
    es_distribution_ctx.ndi_on = sw != 0 ? 1 : 0;

    if (fw.get_workmode_id() == 0) {
        Json video = fw.get_video_setup();
        bool rebuild = false;
        auto venc = video.find("venc");
        if (venc != video.end() && venc->is_array()) {
            for (const Json &e : *venc) {
                int stream_id = e.at("stream_id").get<int>();
                if (stream_id != 0 && stream_id != 1)
                    continue;
                if (sw == 0) {
                    soc_venc_set_bitrate(e.at("venc_chnid").get<int>(), e.at("bitrate").get<int>());
                    if (params.mode_id == 3)
                        rebuild = true;
                } else if (encoder_needs_rebuild(e, params.mode_id)) {
                    rebuild = true;
                }
            }
        }
        if (rebuild)
            fw.restart_request = 1;
    }

    publish_ndi_params(params);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.ndi_on = sw;
    global_params_set(&gp, GP_NDI_ON);
    return save_setup_answered(fw, DOC_NDI, reply) == 0 ? 0 : -1;
}

int set_ndi_info(Framework &fw, Json &req, Json &reply) {
    // The text says what was wrong; the status must say it too.
    if (ndi_setup_modify(fw, req["data"], reply) < 0)
        reply["status"] = ST_PARAM;
    return 0;
}

int unknown_ndi_option(Framework &, Json &, Json &reply) {
    reply_set(reply, "error", ST_PARAM);
    return 0;
}

const ApiOptionTable kNdiOptions = {
    {
        {"get_ndi_info", get_ndi_info},
        {"set_ndi_info", set_ndi_info},
        {"ndi_switch", ndi_switch},
    },
    unknown_ndi_option,
};

} // namespace

int ndi_info_handler(Framework &fw, Json &req, Json &reply, bool) {
    reply_set(reply, RSP_OK, ST_OK);
    // The group answers "succeed" whatever an option returned.
    kNdiOptions.run(req["opt"].get<std::string>(), fw, req, reply);
    return 0;
}
