// What the API replies and the panels show next to each configured source:
// whether a player shows it, and with which picture and sound.
#include "global_params.h"
#include "log.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_peers.h"

#include <algorithm>
#include <cstring>

namespace {

// The status keys of a source, from the player showing it (null: none).
void put_status(Json &e, const mediaplayer_ctx *p, int idle_status = 0) {
    e["streamplay_status"] = p ? mediaplayer_status_code(*p) : idle_status;
    e["bandwidth"] = p ? unsigned(std::max(0, p->bandwidth.load())) : 0u;
    e["framerate"] = p ? double(p->frame_rate.load()) : 0.0;
    e["width"] = p ? p->width.load() : 0;
    e["height"] = p ? p->height.load() : 0;
    e["video_format"] = p ? std::string(p->video_format, strnlen(p->video_format, sizeof p->video_format)) : "";
    e["audio_format"] = p ? std::string(p->audio_format, strnlen(p->audio_format, sizeof p->audio_format)) : "";
}

std::string device_ip() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.main_ip;
}

} // namespace

int MediaPlayer_GetInfo(Json &list) {
    if (!list.is_array())
        return 0;
    auto &t = mediaplayer_table_get();
    for (auto &e : list) {
        const int sw = e.at("switch").get<int>();
        const std::string url = e.at("url").get<std::string>();
        const mediaplayer_ctx *shown = nullptr;
        if (sw != 0)
            for (auto &p : t.players)
                if (mediaplayer_status_code(p) != 0 && url == p.url) {
                    shown = &p;
                    break;
                }
        put_status(e, shown);
    }
    return 0;
}

int MediaPlayer_srt_GetInfo(Json &s) {
    const int server_on = s.at("server_switch").get<int>();
    const int play_on = s.at("play_switch").get<int>();
    const int type = s.at("srt_type").get<int>();
    const int port = s.at("port").get<int>();
    const std::string stream_id = s.at("streamId").get<std::string>();
    const std::string host = s.at("hostname").get<std::string>();
    const mediaplayer_ctx *shown = nullptr;
    if (server_on && play_on)
        for (auto &p : mediaplayer_table_get().players)
            if (mediaplayer_status_code(p) != 0 && p.media_type == MEDIA_TYPE_SRT) {
                shown = &p;
                break;
            }
    int status = 0;
    auto receiver = [&](bool rendezvous) {
        if (shown)
            return;
        const int rs = player_peers().srt_receiver_status(type);
        status = rs == 1 ? 9 : (rs == 5 || rs == 6) ? 10 : 0;
        if (rendezvous)
            LOGD("srt_status.status = %d,status=%d \n", status, rs);
        else
            LOGD("srt_status.status = %d\n", rs);
    };
    std::string url;
    if (type == 1) {
        receiver(false);
        if (!host.empty())
            url = "srt://" + device_ip() + ":" + std::to_string(port) + "?streamid=pusher/main/av";
    } else if (type == 0) {
        receiver(false);
        if (!host.empty())
            url = "srt://" + host + ":" + std::to_string(port) + "?streamid=" + stream_id;
    } else if (type == 2) {
        receiver(true);
        if (!host.empty())
            url = "srt://" + device_ip() + ":" + std::to_string(port) + "?streamid=" + stream_id;
    }
    s["url"] = url;
    s["play_url"] = "";
    put_status(s, shown, status);
    return 0;
}

int MediaPlayer_ndi_GetInfo(Json &sources) {
    if (sources.is_null())
        sources = Json::array();
    std::vector<PlayerNdiSource> found;
    player_peers().ndi_pull_get_sources(&found);
    auto &t = mediaplayer_table_get();
    for (const auto &s : found) {
        if (s.url.find("127.0.0.1") != std::string::npos)
            continue;
        Json e = Json::object();
        e["index"] = s.index;
        e["name"] = s.name;
        e["ip_addr"] = s.ip_addr;
        e["url"] = s.url;
        const bool in_player = s.in_use && s.slot >= 0 && s.slot <= 3;
        put_status(e, in_player ? &t.players[s.slot] : nullptr);
        sources.push_back(e);
    }
    return 0;
}
