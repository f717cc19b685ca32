// What the API replies and the panels show next to each configured source:
// whether a player shows it, and with which picture and sound.
#include "global_params.h"
#include "log.h"
#include "media.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_peers.h"
#include "player_source.h"

#include <algorithm>
#include <cstring>

namespace {

// The format names by the codecs, which an open or restart writes as
// atomics while a report reads them (MP2 and MP3 share one codec: its
// name is read from the record).
std::string video_format_of(const mediaplayer_ctx &p) {
    switch (p.video_codec.load()) {
    // Codec 0 means the player has no such stream and gives an empty name, so a reader of the
    // report can tell it from a codec that is present but not listed here.
    case 0: return "";
    case ES_TYPE_H264_KEY_INLINE: return "H264";
    case ES_TYPE_H265_KEY_INLINE: return "H265";
    case ES_TYPE_MJPEG: return "MJPEG";
    case ES_TYPE_RAW_NV12: return "RAW";
    default: return "UNKNOWN";
    }
}

std::string audio_format_of(const mediaplayer_ctx &p) {
    switch (p.audio_codec.load()) {
    case 0: return "";
    case ES_TYPE_AAC: return "AAC";
    case ES_TYPE_PCM: return "PCM";
    // strnlen stops at the end of the field, so a name with no terminator in it cannot make the
    // copy run past the array.
    case ES_TYPE_MP3: return std::string(p.audio_format, strnlen(p.audio_format, sizeof p.audio_format));
    default: return "UNKNOWN";
    }
}

// The status keys of a source, from the player showing it (null: none).
void put_status(Json &e, const mediaplayer_ctx *p, int idle_status = 0) {
    // idle_status counts only when no player shows the source; a player's own status code goes
    // first.
    e["streamplay_status"] = p ? mediaplayer_status_code(*p) : idle_status;
    // Clamped before the cast: a bandwidth of -1 would otherwise be reported as 4294967295.
    e["bandwidth"] = p ? unsigned(std::max(0, p->bandwidth.load())) : 0u;
    e["framerate"] = p ? double(p->frame_rate.load()) : 0.0;
    e["width"] = p ? p->width.load() : 0;
    e["height"] = p ? p->height.load() : 0;
    e["video_format"] = p ? video_format_of(*p) : "";
    e["audio_format"] = p ? audio_format_of(*p) : "";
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
        // at() throws on a missing key, so an incomplete entry ends the whole call; the entries
        // before it are already filled in by then.
        const int sw = e.at("switch").get<int>();
        const std::string url = e.at("url").get<std::string>();
        const mediaplayer_ctx *shown = nullptr;
        // A source that is switched off is reported idle even while a player has its URL open.
        // When two players show the same URL, the first in the table is reported.
        if (sw != 0)
            for (auto &p : t.players)
                if (mediaplayer_status_code(p) != 0 && url == player_url(p)) {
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
    // Both the receiver and its playback must be switched on before a player is looked for;
    // otherwise the reply falls back on the receiver's own status.
    if (server_on && play_on)
        for (auto &p : mediaplayer_table_get().players)
            if (player_plays(p.player_id, MEDIA_TYPE_SRT)) {
                shown = &p;
                break;
            }
    int status = 0;
    // Asks the receiver only when no player shows the input. Its streaming state 1 becomes status
    // 9, its states 5 and 6 become 10, and the rest become 0.
    auto receiver = [&](bool rendezvous) {
        if (shown)
            return;
        const int rs = player_hooks().srt_receiver_status(type);
        status = rs == 1 ? 9 : (rs == 5 || rs == 6) ? 10 : 0;
        if (rendezvous)
            LOGD("srt_status.status = %d,status=%d \n", status, rs);
        else
            LOGD("srt_status.status = %d\n", rs);
    };
    std::string url;
    if (type == 1) {
        receiver(false);
        // An empty host name leaves the URL empty, although a listener's URL is built from the
        // device's own address and not from that host.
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
    // Only a null value is replaced; found sources are appended to an array that already has
    // entries.
    if (sources.is_null())
        sources = Json::array();
    std::vector<PlayerNdiSource> found;
    player_hooks().ndi_pull_get_sources(&found);
    auto &t = mediaplayer_table_get();
    for (const auto &s : found) {
        // A loopback address means the source runs on this device, so it is not offered in the
        // list.
        if (s.url.find("127.0.0.1") != std::string::npos)
            continue;
        Json e = Json::object();
        e["index"] = s.index;
        e["name"] = s.name;
        e["ip_addr"] = s.ip_addr;
        e["url"] = s.url;
        // The slot number is also the player's index, so its range is checked before it indexes
        // the table. A source outside a player slot is listed with idle values.
        const bool in_player = s.in_use && s.slot >= 0 && s.slot <= 3;
        put_status(e, in_player ? &t.players[s.slot] : nullptr);
        sources.push_back(e);
    }
    return 0;
}
