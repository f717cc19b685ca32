// The /mediaplayer groups "mediaplayer" and "data_distribution": a local
// file on player 0 and the players' data-distribution switches.
#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "mediaplayer.h"
#include "player.h"

namespace {

const Json &request_data(const Json &req) { return req.at("data"); }

int player_unknown_opt(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
    return -1;
}

int get_pts(Framework &, Json &, Json &reply) {
    reply["data"] = {{"pts", MediaPlayer_GetPts(0)}};
    return 1;
}

int get_file_duration(Framework &, Json &, Json &reply) {
    reply["data"] = {{"file_duration", MediaPlayer_GetDuration(0)}};
    return 1;
}

int get_status(Framework &, Json &, Json &reply) {
    reply["data"] = {{"pts", MediaPlayer_GetPts(0)},
                     {"status", MediaPlayer_GetStatus(0)},
                     {"media_type", MediaPlayer_GetMediaType(0)},
                     {"sys_time", MediaPlayer_GetSysTime()},
                     {"file_duration", MediaPlayer_GetDuration(0)},
                     {"url", MediaPlayer_GetUrl(0)}};
    return 1;
}

const ApiOptionTable kMediaplayerGet = {
    {
        {"media_get_pts", get_pts},
        {"media_get_file_duration", get_file_duration},
        {"media_get_status", get_status},
    },
    player_unknown_opt,
};

int player_failed(Json &reply, const char *rsp, const char *status) {
    reply_set(reply, rsp, status);
    return -1;
}

// The short stop rule: the play servers and the SRT input stay as they are,
// and nothing here is saved.
void stop_current_short(Framework &fw) {
    MediaPlayer_Close(0);
    Json &stream = fw.doc(DOC_STREAM);
    stream["streamplay_ndi_name"] = "None";
    if (stream.contains("streamplay") && stream["streamplay"].is_array())
        for (auto &e : stream["streamplay"])
            if (e.is_object() && e.contains("switch") && e["switch"] != 0)
                e["switch"] = 0;
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    if (mp.contains("uvc") && mp["uvc"].is_array())
        for (auto &e : mp["uvc"])
            if (e.is_object() && e.contains("switch") && e["switch"] != 0)
                e["switch"] = 0;
}

int api_media_open(Framework &fw, Json &req, Json &reply) {
    std::string path = request_data(req).at("path").get<std::string>();
    // A web client's relative path: files/sdcard/clip.mp4 is
    // /mnt/sdcard/clip.mp4. Only a leading "files/" is one.
    if (path.compare(0, 6, "files/") == 0)
        path = "/mnt/" + path.substr(6);
    const std::string file = player_file_path(path);
    if (file.empty())
        return player_failed(reply, "media open failed !!!", "150001");
    if (MediaPlayer_GetStatus(0) != 0)
        stop_current_short(fw);
    if (MediaPlayer_Open(MEDIA_TYPE_FILE, file.c_str(), 0) != 0)
        return player_failed(reply, "media open failed !!!", "150001");
    return 1;
}

int api_media_close(Framework &, Json &, Json &reply) {
    return MediaPlayer_Close(0) != 0 ? player_failed(reply, "media close failed !!!", "150002") : 1;
}

int api_media_pause(Framework &, Json &, Json &reply) {
    return MediaPlayer_Pause(0) != 0 ? player_failed(reply, "media can't pause !!!", "150007") : 1;
}

int api_media_resume(Framework &, Json &, Json &) {
    MediaPlayer_Resume(0);
    return 1;
}

int api_media_seek(Framework &, Json &req, Json &reply) {
    const Json &ts = request_data(req).at("timestamp");
    if (!ts.is_number_integer())
        throw Json::type_error::create(302, "timestamp is not an integer", &ts);
    return MediaPlayer_Seek(ts.get<int64_t>(), 0) != 0 ? player_failed(reply, "media seek failed !!!", "150008") : 1;
}

const ApiOptionTable kMediaplayerSet = {
    {
        {"media_open", api_media_open},
        {"media_close", api_media_close},
        {"media_pause", api_media_pause},
        {"media_resume", api_media_resume},
        {"media_seek", api_media_seek},
    },
    player_unknown_opt,
};

int get_distribution(Framework &, Json &, Json &reply) {
    int d[4];
    MediaPlayer_GetDataDistribution(d);
    reply["data"] = {{"decode_switch", d[0]}, {"web_switch", d[1]}, {"ndi_switch", d[2]}, {"rtsp_switch", d[3]}};
    return 1;
}

const ApiOptionTable kDistributionGet = {
    {{"get_data_distribution_switch", get_distribution}},
    player_unknown_opt,
};

int set_distribution(Framework &fw, Json &req, Json &) {
    int d[4];
    MediaPlayer_GetDataDistribution(d);
    const Json &data = request_data(req);
    static const char *kKeys[4] = {"decode_switch", "web_switch", "ndi_switch", "rtsp_switch"};
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    for (int i = 0; i < 4; ++i) {
        auto it = data.find(kKeys[i]);
        if (it == data.end())
            continue;
        d[i] = it->get<int>();
        if (!mp.contains("data_distribution_switch") || !mp["data_distribution_switch"].is_object())
            mp["data_distribution_switch"] = Json::object();
        mp["data_distribution_switch"][kKeys[i]] = *it;
    }
    MediaPlayer_SetDataDistribution(d[0], d[1], d[2], d[3]);
    return 0;
}

const ApiOptionTable kDistributionSet = {
    {{"data_distribution_switch", set_distribution, DOC_MEDIAPLAYER}},
    player_unknown_opt,
};

std::string player_opt_of(const Json &req) {
    auto it = req.find("opt");
    return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

int mediaplayer_uvc_getinfo(Framework &fw, Json &req, Json &reply);
int mediaplayer_uvc_setinfo(Framework &fw, Json &req, Json &reply);

namespace {

// The groups of the module; any other group is the player's own
// ("mediaplayer").
const ApiOptionTable kMediaplayerGroupsGet = {
    {
        {"uvc", mediaplayer_uvc_getinfo},
        {"data_distribution",
         [](Framework &fw, Json &req, Json &reply) { return kDistributionGet.run(player_opt_of(req), fw, req, reply); }},
    },
    [](Framework &fw, Json &req, Json &reply) { return kMediaplayerGet.run(player_opt_of(req), fw, req, reply); },
};

const ApiOptionTable kMediaplayerGroupsSet = {
    {
        {"uvc", mediaplayer_uvc_setinfo},
        {"data_distribution",
         [](Framework &fw, Json &req, Json &reply) { return kDistributionSet.run(player_opt_of(req), fw, req, reply); }},
    },
    [](Framework &fw, Json &req, Json &reply) { return kMediaplayerSet.run(player_opt_of(req), fw, req, reply); },
};

} // namespace

int mediaplayer_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo) {
    return (setinfo ? kMediaplayerGroupsSet : kMediaplayerGroupsGet).run(api_group_of(req), fw, req, reply);
}
