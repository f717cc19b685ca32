// The /streamplay groups: the user's URL list ("streamplay"), the NDI
// sources, the device's SRT receiver and the local media server's play
// entries. The route entries (player_entries.cpp) parse, lock and save;
// these tables answer the options.
#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_peers.h"
#include "player_source.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

namespace {

constexpr const char *kMasked = "********";

void wait_a_second() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

int stream_failed(Json &reply, const char *rsp, const char *status) {
    reply_set(reply, rsp, status);
    return -1;
}

const Json &data_of(const Json &req) { return req.at("data"); }

// A request's integer member (an index, a switch, a port) by the one rule:
// another type, a fraction or a number outside [lo, hi] is the library's
// type error, which the entry answers with "00003", before anything changes.
int number_of(const Json &o, const char *key, int lo = INT_MIN, int hi = INT_MAX) {
    return api_member_needed(o, key, lo, hi);
}

// A number member, 0 when absent or of another type (the switches of a
// stored entry).
int switch_of(const Json &o, const char *key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<int>() : 0;
}

// The URLs a list entry may hold: the network sources the player takes,
// one line of printable text within the player's bound.
bool url_storable(const std::string &url) {
    if (url.empty() || url.size() >= 1024)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    auto colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (auto &c : scheme)
        c = char(std::tolower((unsigned char)c));
    for (const char *s : {"rtsp", "rtmp", "rtmps", "srt", "http", "https"})
        if (scheme == s)
            return true;
    return false;
}

Json &stream_doc(Framework &fw) { return fw.doc(DOC_STREAM); }

// The list, made an array when missing.
Json &url_list(Framework &fw) {
    Json &s = stream_doc(fw);
    if (!s.contains("streamplay") || !s["streamplay"].is_array())
        s["streamplay"] = Json::array();
    return s["streamplay"];
}

// The first entry whose "index" is `index`; null when none.
Json *entry_by_index(Json &list, int index) {
    if (!list.is_array())
        return nullptr;
    for (auto &e : list)
        if (e.at("index").get<int>() == index)
            return &e;
    return nullptr;
}

// ---- "streamplay": the URL list ---------------------------------------------

int unknown_set_opt(Framework &, Json &, Json &reply) {
    return stream_failed(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
}

int streamplay_add(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    const std::string name = d.at("name").get<std::string>();
    const std::string url = d.at("url").get<std::string>();
    Json &list = url_list(fw);
    bool taken[10] = {};
    for (auto &e : list) {
        if (e.at("url").get<std::string>() == url)
            return stream_failed(reply, "The URL already exists", "140001");
        int i = e.at("index").get<int>();
        if (i >= 0 && i <= 9)
            taken[i] = true;
    }
    if (!url_storable(url))
        return stream_failed(reply, "url not support!", ST_PARAM);
    int index = 0;
    while (index < 10 && taken[index])
        ++index;
    if (index == 10)
        return stream_failed(reply, "The number of streams has reached the maximum value and cannot be added again!", "140002");
    Json e = Json::object();
    e["index"] = index;
    e["switch"] = 0;
    e["name"] = name;
    e["streamtype"] = 1;
    e["url"] = url;
    list.push_back(e);
    return 0;
}

int streamplay_modify(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    Json *t = entry_by_index(url_list(fw), number_of(d, "index"));
    if (!t)
        return stream_failed(reply, "index invalid!!!", "60013");
    const std::string stored = t->at("url").get<std::string>();
    t->at("name").get<std::string>();
    if (switch_of(*t, "switch") == 1)
        return stream_failed(reply, "streamplay need close !!!", "140005");
    if (switch_of(*t, "streamtype") == 2 || (d.contains("streamtype") && d.at("streamtype") != t->at("streamtype")))
        return stream_failed(reply, "streamtype not support!", "140004");
    std::string url = stored;
    if (d.contains("url")) {
        url = d.at("url").get<std::string>();
        // The list shows a stored URL masked; sent back as shown it stays.
        if (url == player_mask_url(stored, kMasked))
            url = stored;
        else if (!url_storable(url))
            return stream_failed(reply, "url not support!", ST_PARAM);
    }
    (*t)["url"] = url;
    if (d.contains("name"))
        (*t)["name"] = d.at("name").get<std::string>();
    return 0;
}

int streamplay_del(Framework &fw, Json &req, Json &reply) {
    const int index = number_of(data_of(req), "index");
    Json &s = stream_doc(fw);
    if (!s.contains("streamplay") || !s["streamplay"].is_array())
        return stream_failed(reply, "index invalid!!!", "60013");
    Json &list = s["streamplay"];
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].at("index").get<int>() != index)
            continue;
        if (switch_of(list[i], "switch") == 1)
            MediaPlayer_Close(0);
        list.erase(i);
        return 0;
    }
    return stream_failed(reply, "index invalid!!!", "60013");
}

int streamplay_switch(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    const int index = number_of(d, "index");
    const int want = number_of(d, "switch");
    reply_set(reply, RSP_OK, ST_OK);
    Json *t = entry_by_index(url_list(fw), index);
    if (!t)
        return stream_failed(reply, "index invalid!!!", "60013");
    if (switch_of(*t, "switch") == want)
        return 0;
    if (want != 0) {
        const std::string url = t->at("url").get<std::string>();
        const bool twin = switch_of(*t, "streamtype") == 2;
        if (MediaPlayer_GetStatus(0) != 0)
            streamplay_stop_current(fw);
        // The stop rule rewrote the list: the entry is looked up again.
        t = entry_by_index(url_list(fw), index);
        if (MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0) < 0)
            return stream_failed(reply, "media open failed !!!", twin ? "140008" : "140006");
    } else {
        MediaPlayer_Close(0);
    }
    wait_a_second();
    (*t)["switch"] = want;
    return 0;
}

const ApiOptionTable kUrlListSet = {
    {
        {"streamplay_add", streamplay_add},
        {"streamplay_modify", streamplay_modify},
        {"streamplay_del", streamplay_del},
        {"streamplay_switch", streamplay_switch},
    },
    unknown_set_opt,
};

// What a reply shows of a source's URL: logins and passphrases masked.
void mask_urls(Json &list) {
    for (auto &e : list)
        if (e.is_object() && e.contains("url") && e["url"].is_string())
            e["url"] = player_mask_url(e["url"].get<std::string>(), kMasked);
}

int streamplay_get_all(Framework &fw, Json &, Json &reply) {
    Json s = fw.get_stream_setup();
    Json list = s.contains("streamplay") ? s["streamplay"] : Json::array();
    MediaPlayer_GetInfo(list);
    Json out = Json::array();
    for (auto &e : list)
        if (!(e.contains("streamtype") && e["streamtype"].is_number() && e["streamtype"].get<int>() == 2))
            out.push_back(e);
    mask_urls(out);
    reply["data"] = out;
    return 1;
}

int get_decoder_state(Framework &, Json &, Json &reply) {
    reply["data"] = {{"decoder_state", MediaPlayer_GetStatus(0) != 0 ? 1 : 0}};
    return 1;
}

int nothing_to_report(Framework &, Json &, Json &) { return 1; }

const ApiOptionTable kUrlListGet = {
    {
        {"streamplay_get_all", streamplay_get_all},
        {"get_decoder_state", get_decoder_state},
    },
    nothing_to_report,
};

// ---- "streamplay_ndi" --------------------------------------------------------

int stream_unknown_opt(Framework &, Json &, Json &reply) {
    return stream_failed(reply, "param opt not support !!!", ST_PARAM);
}

int ndi_get_all(Framework &, Json &, Json &reply) {
    Json sources = Json::array();
    MediaPlayer_ndi_GetInfo(sources);
    reply["data"] = sources;
    return 1;
}

int ndi_get_recv_config(Framework &fw, Json &, Json &reply) {
    Json ndi = fw.get_ndi_setup();
    if (ndi.contains("decoder_ndi")) {
        reply["data"] = ndi["decoder_ndi"];
        return 1;
    }
    Json groups = "";
    if (ndi.contains("ndi") && ndi["ndi"].contains("groups") && ndi["ndi"]["groups"].contains("recv"))
        groups = ndi["ndi"]["groups"]["recv"];
    Json d = Json::object();
    d["groups"] = groups;
    Json m = Json::object();
    m["enable"] = 0;
    m["netmask"] = "255.255.0.0";
    m["netprefix"] = "239.255.0.0";
    m["ttl"] = 1;
    d["multicast"] = m;
    d["discovery_enable"] = 0;
    d["discovery"] = "127.0.0.1,127.0.0.1";
    d["ips"] = "127.0.0.1,127.0.0.1";
    reply["data"] = d;
    return 1;
}

int ndi_get_source_run_info(Framework &, Json &, Json &reply) {
    std::string name = "None";
    int status = 0;
    if (player_plays(0, MEDIA_TYPE_NDI)) {
        const char *n = player_hooks().ndi_pull_get_source_name(0);
        name = std::string(n ? n : "").substr(0, 49);
        status = MediaPlayer_GetStatus(0);
    }
    reply["data"] = {{"name", name}, {"streamplay_status", status}};
    return 1;
}

const ApiOptionTable kNdiGet = {
    {
        {"ndi_get_all", ndi_get_all},
        {"ndi_get_recv_config", ndi_get_recv_config},
        {"ndi_get_source_run_info", ndi_get_source_run_info},
    },
    stream_unknown_opt,
};

int ndi_find(Framework &, Json &, Json &) {
    player_hooks().ndi_pull_find();
    return 0;
}

int ndi_recv(Framework &fw, Json &req, Json &reply) {
    const std::string name = data_of(req).at("ndi_name").get<std::string>();
    if (MediaPlayer_GetStatus(0) != 0)
        streamplay_stop_current(fw);
    if (MediaPlayer_ndi_Open(name.c_str(), 0, 0) < 0)
        return stream_failed(reply, "MediaPlayer_ndi_Open error !!!", "140006");
    stream_doc(fw)["streamplay_ndi_name"] = name;
    wait_a_second();
    return 0;
}

int ndi_close(Framework &fw, Json &, Json &) {
    MediaPlayer_Close(0);
    stream_doc(fw)["streamplay_ndi_name"] = "None";
    wait_a_second();
    return 0;
}

// The finder reads these members by type: a stored value of another type
// would stop every later start, so a request carrying one stores nothing.
bool recv_config_typed(const Json &d) {
    if (!d.contains("groups") || !d["groups"].is_string())
        return false;
    if (d.contains("multicast")) {
        const Json &m = d["multicast"];
        if (!m.is_object())
            return false;
        for (const char *k : {"enable", "ttl"})
            if (m.contains(k) && !m[k].is_number_integer())
                return false;
        for (const char *k : {"netmask", "netprefix"})
            if (m.contains(k) && !m[k].is_string())
                return false;
    }
    if (d.contains("discovery_enable") && !d["discovery_enable"].is_number_integer())
        return false;
    for (const char *k : {"discovery", "ips"})
        if (d.contains(k) && !d[k].is_string())
            return false;
    return true;
}

int ndi_set_recv_config(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    if (!recv_config_typed(d)) {
        api_set_need_params(reply, "streamplay");
        return -1;
    }
    Json &ndi = fw.doc(DOC_NDI);
    ndi["ndi"]["groups"]["recv"] = d["groups"];
    Json &dec = ndi["decoder_ndi"];
    dec["groups"] = d["groups"];
    if (d.contains("multicast"))
        for (const char *k : {"enable", "netmask", "netprefix", "ttl"})
            if (d["multicast"].contains(k))
                dec["multicast"][k] = d["multicast"][k];
    for (const char *k : {"discovery_enable", "discovery", "ips"})
        if (d.contains(k))
            dec[k] = d[k];
    fw.save_setup(DOC_NDI);
    streamplay_module_exit(fw);
    streamplay_module_init(fw);
    return 0;
}

const ApiOptionTable kNdiSet = {
    {
        {"ndi_find", ndi_find},
        {"ndi_recv", ndi_recv},
        {"ndi_close", ndi_close},
        {"ndi_set_recv_config", ndi_set_recv_config},
    },
    stream_unknown_opt,
};

// ---- "streamplay_srtserver" ------------------------------------------------

Json &srt_server(Framework &fw) { return stream_doc(fw)["srt_server"]; }

int get_srt_server_info(Framework &fw, Json &, Json &reply) {
    Json s = fw.get_stream_setup().value("srt_server", Json::object());
    MediaPlayer_srt_GetInfo(s);
    // No user interface reads the passphrase back: every caller sees it
    // masked.
    if (s.contains("passphrase") && s["passphrase"].is_string())
        s["passphrase"] = s["passphrase"].get<std::string>().empty() ? "" : kMasked;
    reply["data"] = s;
    return 1;
}

const ApiOptionTable kSrtGet = {
    {
        {"get_srt_server_info", get_srt_server_info},
    },
    stream_unknown_opt,
};

int server_switch(Framework &fw, Json &req, Json &) {
    const int want = number_of(data_of(req), "server_switch");
    Json &s = srt_server(fw);
    const bool on = switch_of(s, "server_switch") != 0;
    if (want != 0 && !on) {
        const int type = switch_of(s, "srt_type");
        if (type == 1)
            LOGD(" Open STREAMPLAY_TYPE_SRT_LISTENER \n");
        Json setup = Json::object();
        setup["srt_server"] = s;
        setup["srt_server"]["server_switch"] = want;
        player_hooks().Srt_Server_Init(setup);
        s["server_switch"] = want;
    } else if (want == 0 && on) {
        if (switch_of(s, "play_switch"))
            MediaPlayer_Close(0);
        player_hooks().srt_receiver_stop(switch_of(s, "srt_type"));
        s["server_switch"] = 0;
        s["play_switch"] = 0;
    }
    return 0;
}

int play_switch(Framework &fw, Json &req, Json &) {
    const int want = number_of(data_of(req), "play_switch");
    Json &s = srt_server(fw);
    const bool server_on = switch_of(s, "server_switch") != 0;
    const bool play_on = switch_of(s, "play_switch") != 0;
    if (want != 0 && server_on && !play_on) {
        if (MediaPlayer_GetStatus(0) != 0)
            streamplay_stop_current(fw);
        MediaPlayer_srt_Open(0);
        srt_server(fw)["play_switch"] = want;
    } else if (want == 0 && server_on && play_on) {
        MediaPlayer_Close(0);
        s["play_switch"] = 0;
        wait_a_second();
    }
    return 0;
}

// Every check runs before anything is written: a refused request leaves
// the receiver's settings as they were.
int modify_config(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    Json &s = srt_server(fw);
    // 0 caller, 1 listener, 2 rendezvous.
    const int type = d.contains("srt_type") ? number_of(d, "srt_type", 0, 2) : 0;
    const std::string host = d.contains("hostname") ? d.at("hostname").get<std::string>() : "";
    int port = 0;
    if (d.contains("port")) {
        port = number_of(d, "port", 0, 65535);
        Json stream = fw.get_stream_setup();
        auto ss = stream.find("srt_servers");
        if (type != 0 && ss != stream.end() && ss->is_array() && !ss->empty() && (*ss)[0].contains("port") &&
            (*ss)[0]["port"] == d["port"])
            return stream_failed(reply, "The port is occupied.", "70032");
    }
    int latency = 200;
    if (d.contains("letency_ms")) {
        latency = number_of(d, "letency_ms");
        if (latency < 200 || latency > 1500)
            return stream_failed(reply, "The letency_ms is invalid.", "00011");
    }
    std::string pass = d.contains("passphrase") ? d.at("passphrase").get<std::string>() : "";
    // The masked text a reply showed keeps the stored passphrase.
    if (pass == kMasked && s.contains("passphrase") && s["passphrase"].is_string())
        pass = s["passphrase"].get<std::string>();
    if (!pass.empty() && (pass.size() < 10 || pass.size() > 79))
        return stream_failed(reply, "The passphrase is invalid.", "60014");
    int key_length = 32;
    if (d.contains("key_length")) {
        key_length = number_of(d, "key_length");
        if (key_length != 16 && key_length != 24 && key_length != 32)
            return stream_failed(reply, "The key_length is invalid.", "60015");
    }
    if (type != 1 && d.contains("streamId"))
        s["streamId"] = d["streamId"];
    s["srt_type"] = type;
    s["passphrase"] = pass;
    s["hostname"] = host;
    s["port"] = port;
    s["letency_ms"] = latency;
    s["key_length"] = key_length;
    if (switch_of(s, "server_switch")) {
        streamplay_module_exit(fw);
        streamplay_module_init(fw);
    }
    return 0;
}

const ApiOptionTable kSrtSet = {
    {
        {"server_switch", server_switch},
        {"play_switch", play_switch},
        {"modify_config", modify_config},
    },
    stream_unknown_opt,
};

// ---- "streamplay_servers": the local media server's play entries ----------

int get_servers_info(Framework &fw, Json &, Json &reply) {
    Json s = fw.get_stream_setup();
    Json list = s.contains("streamplay_servers") ? s["streamplay_servers"] : Json::array();
    MediaPlayer_GetInfo(list);
    GlobalParams gp;
    global_params_get(&gp);
    const std::string ip = gp.main_ip;
    for (auto &e : list) {
        const std::string proto = e.contains("protocol") && e["protocol"].is_string() ? e["protocol"].get<std::string>() : "";
        if (proto == "rtmp") {
            e["url"] = "rtmp://" + ip + ":19351/live/rtmp";
            e["play_url"] = e["url"];
        } else if (proto == "srt") {
            e["url"] = "srt://" + ip + ":9000?streamid=publisher/live/av";
            e["play_url"] = "srt://" + ip + ":9000?streamid=player/live/av";
        } else {
            e["url"] = "";
            e["play_url"] = "";
        }
    }
    reply["data"] = list;
    return 1;
}

const ApiOptionTable kServersGet = {
    {
        {"get_servers_info", get_servers_info},
    },
    stream_unknown_opt,
};

int servers_play_switch(Framework &fw, Json &req, Json &reply) {
    reply_set(reply, "succeed", ST_OK);
    const Json &d = data_of(req);
    const int index = number_of(d, "index");
    const int want = number_of(d, "switch");
    Json &s = stream_doc(fw);
    if (!s.contains("streamplay_servers") || !s["streamplay_servers"].is_array())
        return stream_failed(reply, "index invalid!!!", "60013");
    Json *t = entry_by_index(s["streamplay_servers"], index);
    if (!t)
        return stream_failed(reply, "index invalid!!!", "60013");
    const std::string url = t->at("url").get<std::string>();
    t->at("name").get<std::string>();
    if (switch_of(*t, "switch") == want)
        return 0;
    if (want != 0) {
        if (MediaPlayer_GetStatus(0) != 0)
            streamplay_stop_current(fw);
        t = entry_by_index(stream_doc(fw)["streamplay_servers"], index);
        if (MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0) < 0)
            return stream_failed(reply, "media open failed !!!", "140006");
    } else {
        MediaPlayer_Close(0);
    }
    wait_a_second();
    (*t)["switch"] = want;
    return 0;
}

const ApiOptionTable kServersSet = {
    {
        {"play_switch", servers_play_switch},
    },
    stream_unknown_opt,
};

// Every handler of the three source groups starts from "succeed!!!".
int source_group(const ApiOptionTable &t, Framework &fw, Json &req, Json &reply) {
    reply_set(reply, "succeed!!!", ST_OK);
    auto opt = req.find("opt");
    return t.run(opt != req.end() && opt->is_string() ? opt->get<std::string>() : std::string(), fw, req, reply);
}

int url_list_group(const ApiOptionTable &t, Framework &fw, Json &req, Json &reply) {
    auto opt = req.find("opt");
    return t.run(opt != req.end() && opt->is_string() ? opt->get<std::string>() : std::string(), fw, req, reply);
}

// The groups of the module, each with its option table.
const ApiOptionTable kStreamplayGroupsGet = {
    {
        {"streamplay", [](Framework &fw, Json &req, Json &reply) { return url_list_group(kUrlListGet, fw, req, reply); }},
        {"streamplay_ndi", [](Framework &fw, Json &req, Json &reply) { return source_group(kNdiGet, fw, req, reply); }},
        {"streamplay_srtserver",
         [](Framework &fw, Json &req, Json &reply) { return source_group(kSrtGet, fw, req, reply); }},
        {"streamplay_servers",
         [](Framework &fw, Json &req, Json &reply) { return source_group(kServersGet, fw, req, reply); }},
    },
    api_unknown_group<Framework>,
};

const ApiOptionTable kStreamplayGroupsSet = {
    {
        {"streamplay", [](Framework &fw, Json &req, Json &reply) { return url_list_group(kUrlListSet, fw, req, reply); }},
        {"streamplay_ndi",
         [](Framework &fw, Json &req, Json &reply) {
             LOGD("streamplay_ndi_setup \n");
             return source_group(kNdiSet, fw, req, reply);
         }},
        {"streamplay_srtserver",
         [](Framework &fw, Json &req, Json &reply) { return source_group(kSrtSet, fw, req, reply); }},
        {"streamplay_servers",
         [](Framework &fw, Json &req, Json &reply) { return source_group(kServersSet, fw, req, reply); }},
    },
    api_unknown_group<Framework>,
};

} // namespace

int streamplay_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo) {
    return (setinfo ? kStreamplayGroupsSet : kStreamplayGroupsGet).run(api_group_of(req), fw, req, reply);
}
