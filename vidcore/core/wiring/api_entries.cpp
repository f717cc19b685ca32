// The module entries of the API: the checks every module makes before its
// group handlers run, the locks, the need-params answers and the saves.
#include "api_entries.h"

#include "api_entry.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "utils.h"

#include "../../live/live.h"
#include "../../media/media.h"
#include "../../panel/panel.h"
#include "../../photo/photo.h"
#include "../../player/player.h"
#include "../../ptz/ptz.h"
#include "../../push/push.h"
#include "../../record/record.h"
#include "../../system/system.h"
#include "../../visca/visca.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Ports in use on this machine: TCP ones listening (/proc/net/tcp, tcp6) or
// UDP ones bound (/proc/net/udp, udp6).
bool local_port_in_use(int port, bool udp) {
    const char *tcp_tables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    const char *udp_tables[] = {"/proc/net/udp", "/proc/net/udp6"};
    for (const char *f : udp ? udp_tables : tcp_tables) {
        std::ifstream in(f); // the machine's own table: reading it changes nothing
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream ss(line);
            std::string sl, local, remote, st;
            ss >> sl >> local >> remote >> st;
            auto colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            int p = (int)strtol(local.c_str() + colon + 1, nullptr, 16);
            // A bound UDP socket is in the table whatever its state.
            if (p == port && (udp || st == "0A"))
                return true;
        }
    }
    return false;
}

std::string device_address() {
    GlobalParams gp;
    global_params_get(&gp);
    if (gp.main_ip[0] && gp.main_ip[0] != '-')
        return gp.main_ip;
    char ip[32];
    if (get_net_dev_ip("eth0", ip) == 0)
        return ip;
    return "127.0.0.1";
}

} // namespace

// ---- /ptz ------------------------------------------------------------------

namespace {
int ptz_entry(Framework &fw, const std::string &body, Json &reply, const char *example, bool lock) {
    return api_run_entry(body, reply, example, lock ? &fw.ptz_lock() : nullptr, [&](Json &req) {
        if (api_group_of(req) != "ptz") {
            return GROUP_UNKNOWN;
        }
        return ptz_function(fw, req, reply) < 0 ? -1 : 0;
    });
}
} // namespace

int ptz_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "all", false);
}
int ptz_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "exposure", true);
}
int ptz_module_control(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "exposure", true);
}

int external_module_entry(Framework &fw, const std::string &body, Json &reply) {
    Json req = Json::parse(body, nullptr, false);
    if (req.is_discarded() || !req.is_object())
        req = Json::object();
    std::lock_guard<std::recursive_mutex> lk(fw.external_lock());
    try {
        reply_set(reply, RSP_OK, ST_OK);
        return external_module_getinfo(fw, req, reply);
    } catch (const std::exception &e) {
        api_exception_reply(reply, e, "all");
        return -1;
    }
}

// ---- /video, /camera, /audio -----------------------------------------------

int video_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(), [&](Json &req) {
        int r = api_group_of(req) == "ndi" ? ndi_info_handler(fw, req, reply, false)
                                        : video_getinfo_handler(fw, req, reply);
        return r;
    });
}

int video_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.video_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw) && api_int_member(req, "skip_check_mpp", 0) != 1) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        int r = api_group_of(req) == "ndi" ? ndi_info_handler(fw, req, reply, true)
                                        : video_setinfo_handler(fw, req, reply);
        if (r != GROUP_UNKNOWN)
            r = api_save_after(fw, DOC_VIDEO, reply, r);
        return r;
    });
}

int camera_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "all", &fw.camera_lock(), camera_getinfo_handler, DOC_CAMERA, false);
}

int camera_module_setup(Framework &fw, const std::string &body, Json &reply) {
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    return api_simple_entry(fw, body, reply, "all", &fw.camera_lock(), camera_setinfo_handler, DOC_CAMERA, true);
}

int audio_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "audio", &fw.audio_lock(), audio_getinfo_handler, DOC_AUDIO, false);
}

int audio_module_setup(Framework &fw, const std::string &body, Json &reply) {
    bool save_stream = false;
    int result = api_run_entry(body, reply, "audio", &fw.audio_lock(), [&](Json &req) {
        if (api_mpp_restarting(fw)) {
            reply_set(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        if (api_group_of(req) == "audio_switch") {
            auto sw = req.find("switch");
            if (sw == req.end() || !sw->is_number_integer()) {
                api_set_need_params(reply, "audio");
                return -1;
            }
            int v = sw->get<int>();
            if (v >= 2 || v < 0) {
                reply_set(reply, "invalid audio switch, must be 0 or 1 .\n", ST_PARAM);
                return -1;
            }
            if (record_is_running()) {
                reply_set(reply, "invalid audio switch, must be 0 or 1 .\n", "90002");
                return -1;
            }
            int was = fw.audio_switch.load();
            audio_setup_modify(fw, v);
            fw.doc(DOC_AUDIO)["switch"] = v;
            fw.audio_switch = v;
            if (save_setup_answered(fw, DOC_AUDIO, reply) != 0) {
                // Not stored, so not applied either: the input keeps the
                // state the file and the next start give it.
                audio_setup_modify(fw, was);
                return -1;
            }
            save_stream = true;
            return 0;
        }
        int r = audio_setinfo_handler(fw, req, reply);
        if (r == 0)
            r = api_save_after(fw, DOC_AUDIO, reply, r);
        return r;
    });
    // The stream document comes before the audio one in the lock order, so
    // it is saved once the audio guard is let go.
    if (save_stream && save_setup_answered(fw, DOC_STREAM, reply) != 0)
        result = -1;
    return result;
}

// ---- /stream ---------------------------------------------------------------

int stream_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.stream_lock(), [&](Json &req) {
        if (api_group_of(req) == "rtsp" && !req.contains("opt")) {
            const Json &stream = fw.doc(DOC_STREAM);
            Json net = fw.get_network_setup();
            int port = 554;
            if (net.contains("ports") && net["ports"].is_object())
                port = api_int_member(net["ports"], "rtsp", 554);
            const Json &auth = stream.contains("rtsp_auth") ? stream["rtsp_auth"] : Json::object();
            bool login = api_int_member(auth, "switch", 0) == 1;
            std::string addr = device_address();
            Json list = Json::array();
            if (stream.contains("rtsp") && stream["rtsp"].is_array()) {
                for (const Json &o : stream["rtsp"]) {
                    Json e = o;
                    std::string name = o.value("name", "");
                    char url[512];
                    // Whoever asks sees that a password is set, never the password.
                    if (login)
                        snprintf(url, sizeof url, "rtsp://%s:%s@%s:%d/%s", auth.value("username", "").c_str(),
                                 secret_for_reply(auth.value("password", "")).c_str(), addr.c_str(), port,
                                 name.c_str());
                    else
                        snprintf(url, sizeof url, "rtsp://%s:%d/%s", addr.c_str(), port, name.c_str());
                    e["url"] = url;
                    list.push_back(e);
                }
            }
            reply["rtsp"] = list;
            return 0;
        }
        int r = stream_getinfo_handler(fw, req, reply);
        return r;
    });
}

namespace {

// The stored listener list, refused (as a parameter error) when it is
// missing or not a list of objects: looked up with find, since operator[]
// would add a null member that the save after the request stores.
Json &srt_servers_of(Framework &fw) {
    Json &stream = fw.doc(DOC_STREAM);
    auto it = stream.find("srt_servers");
    if (it == stream.end() || !it->is_array() || it->empty())
        throw std::runtime_error("srt_servers missing");
    for (const Json &s : *it)
        if (!s.is_object())
            throw std::runtime_error("srt_servers entry is not an object");
    return *it;
}

int stream_set_srt_local_switch(Framework &fw, Json &req, Json &reply) {
    int want = req.at("data").at("switch").get<int>();
    Json &servers = srt_servers_of(fw);
    int now = servers[0].value("switch", 0);
    if (want == now) {
        reply_set(reply, "errror", "00005");
        return -1;
    }
    if (now == 1 && want == 0) {
        srtcore_listener_wait_pull_uninit();
        servers[0]["switch"] = 0;
    } else if (now == 0 && want == 1) {
        // Read before anything changes: a listener that cannot be read is
        // refused as a parameter error with the settings as they were.
        SrtCoreSettings settings{};
        srtcore_settings_from_srt_servers_json(&settings, servers[0], fw.get_video_setup(), fw.get_audio_setup());
        servers[0]["switch"] = 1;
        srtcore_listener_wait_pull_init(&settings);
    } else {
        reply["status"] = ST_PARAM;
        return -1;
    }
    return 0;
}

int stream_set_srt_local_info(Framework &fw, Json &req, Json &reply) {
    Json &servers = srt_servers_of(fw);
    if (servers[0].value("switch", 0) == 1) {
        reply_set(reply, "error", "00005");
        return -1;
    }
    const Json &data = req.at("data");
    int port = data.at("port").get<int>();
    // The listener takes a UDP port.
    if (local_port_in_use(port, true)) {
        reply_set(reply, "error", "70032");
        return -1;
    }
    std::string pass = data.value("passphrase", "");
    // The placeholder a reply shows for the stored passphrase keeps it.
    const bool keep_pass = is_shown_secret(pass);
    if (!keep_pass && !pass.empty() && (pass.size() < 10 || pass.size() > 79)) {
        reply_set(reply, "The passphrase is invalid.", "60014");
        return -1;
    }
    int key_length = 32;
    if (data.contains("key_length")) {
        key_length = data.at("key_length").get<int>();
        if (key_length != 16 && key_length != 24 && key_length != 32) {
            reply_set(reply, "The key_length is invalid.", "60015");
            return -1;
        }
    }
    int latency = data.at("letency_ms").get<int>();
    if (latency < 200 || latency > 1500) {
        reply_set(reply, "The letency_ms is invalid.", "00011");
        return -1;
    }
    std::string stream_id = data.value("streamId", "");
    for (Json &s : servers) {
        s["port"] = port;
        s["streamId"] = stream_id;
        if (!keep_pass)
            s["passphrase"] = pass;
        s["key_length"] = key_length;
        s["letency_ms"] = latency;
    }
    return 0;
}

int stream_set_hls_local_switch(Framework &fw, Json &req, Json &reply) {
    const Json &data = req.at("data");
    int sw = data.at("switch").get<int>();
    int id = data.at("stream_id").get<int>();
    Json &stream = fw.doc(DOC_STREAM);
    auto hls = stream.find("hls_servers");
    if (hls == stream.end() || !hls->is_array() || id < 0 || id >= (int)hls->size() || !(*hls)[id].is_object()) {
        reply["status"] = ST_PARAM;
        return -1;
    }
    (*hls)[id]["switch"] = sw;
    hls_server_set_switch(fw, id, sw);
    return 0;
}

} // namespace

int stream_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "publish";
    return api_run_entry(body, reply, example, &fw.stream_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        Json &stream = fw.doc(DOC_STREAM);
        if (group == "webview") {
            reply["webview"] = stream.value("webview", Json::object());
            reply["webview"]["ping_pong_enable"] = websocket_ping_pong_get();
        } else if (group == "publish") {
            stream_funtion(fw, req, reply);
        } else if (group == "localstream") {
            Json ls = req.value("localstream", Json::object());
            localstream_setup(fw, req.value("opt", ""), ls, reply);
        } else if (group == "rtsp") {
            if (api_int_member(req, "operation", -1) == 2) {
                rtsp_setup_modify(fw, req, reply);
            } else {
                reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
            }
        } else if (group == "rtsp_auth") {
            const Json &data = req.at("data");
            // Wrong types are refused before anything is stored.
            int sw = data.at("switch").get<int>();
            std::string user = data.at("username").get<std::string>();
            std::string pass = data.at("password").get<std::string>();
            int no_audio = data.contains("no_audio") ? data.at("no_audio").get<int>() : 0;
            Json &auth = stream["rtsp_auth"];
            auth["switch"] = sw;
            auth["username"] = user;
            auth["password"] = pass;
            auth["no_audio"] = no_audio;
            reply_set(reply, RSP_OK, "000000");
        } else if (group == "set_srt_local_switch") {
            stream_set_srt_local_switch(fw, req, reply);
        } else if (group == "set_srt_local_info") {
            stream_set_srt_local_info(fw, req, reply);
        } else if (group == "set_hls_local_switch") {
            stream_set_hls_local_switch(fw, req, reply);
        } else {
            reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
        }
        bool ok = reply.value("status", "") == ST_OK || reply.value("status", "") == "000000";
        return api_save_after(fw, DOC_STREAM, reply, ok ? 0 : -1);
    });
}

// ---- /system ---------------------------------------------------------------

namespace {
const std::set<std::string> kSystemGetGroups = {"systime", "sys_attr", "sys_language", "sys_ui",
                                                "log", "tally_led", "remote_ctrl", "device_search",
                                                "get_dashboard_info", "syscontrol", "workmode",
                                                "get_hardware_version", "fan", "usb_otg"};
const std::set<std::string> kSystemSetGroups = {"systime", "sys_attr", "sys_ui", "syscontrol", "tally_led",
                                                "remote_ctrl", "device_search", "workmode", "log", "fan",
                                                "usb_otg"};

// The USB role group is the system's own; the other groups go to the
// system's group dispatch.
int system_dispatch(Framework &fw, Json &req, Json &reply, bool setinfo) {
    if (api_group_of(req) == "usb_otg")
        return system_usb_otg_handler(fw, req, reply, setinfo);
    return system_group_handler(fw, req, reply, setinfo);
}
} // namespace

// The system entries answer an exception of a sub-handler with the status
// alone: the reply keeps what the handler had put in it.
template <class F> int system_status_on_exception(Json &reply, F fn) {
    try {
        return fn();
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        reply["status"] = ST_PARAM;
        return -1;
    }
}

int system_getinfo(Framework &fw, const std::string &body, Json &reply) {
    if (!fw.ready.load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    return api_run_entry(body, reply, "all", &fw.system_lock(), [&](Json &req) {
        if (!kSystemGetGroups.count(api_group_of(req)))
            return GROUP_UNKNOWN;
        return system_status_on_exception(reply, [&] { return system_dispatch(fw, req, reply, false); });
    });
}

int system_setup(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "system", &fw.system_lock(), [&](Json &req) {
        if (!kSystemSetGroups.count(api_group_of(req)))
            return GROUP_UNKNOWN;
        return system_status_on_exception(reply, [&] {
            int pid = fw.get_product_id();
            if ((pid == 24 || pid == 25) && req.contains("data") && req["data"].is_object() &&
                req["data"].contains("lcd_bright") && req["data"]["lcd_bright"].is_number_integer())
                oed130_set_brightness(req["data"]["lcd_bright"].get<int>());
            int r = system_dispatch(fw, req, reply, true);
            return api_save_after(fw, DOC_SYSTEM, reply, r);
        });
    });
}

// ---- /snapshot, /patient, /print ----------------------------------------------

namespace {
int one_group_entry(Framework &fw, const std::string &body, Json &reply, const char *example, const char *group,
                    std::recursive_mutex &lock, int (*handler)(Framework &, Json &, Json &, bool), bool setinfo) {
    return api_run_entry(body, reply, example, &lock, [&](Json &req) {
        if (api_group_of(req) != group) {
            return GROUP_UNKNOWN;
        }
        return handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int snapshot_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "photo", fw.snapshot_lock, takephoto_handler, false);
}
int snapshot_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "takephoto", "photo", fw.snapshot_lock, takephoto_handler, true);
}
int patient_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "patient", fw.snapshot_lock, patient_handler, false);
}
int patient_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "patient", "patient", fw.snapshot_lock, patient_handler, true);
}
int print_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "all", "print", fw.snapshot_lock, print_handler, false);
}
int print_setup(Framework &fw, const std::string &body, Json &reply) {
    return one_group_entry(fw, body, reply, "print", "print", fw.snapshot_lock, print_handler, true);
}

int takephoto(Framework &fw, const std::string &body, Json &reply) {
    if (!fw.snap_thread_run[0].load() || !fw.snap_thread_run[1].load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    Json req = Json::parse(body, nullptr, false);
    if (req.is_discarded() || !req.is_object())
        req = Json::object();
    // The panels and the key path send {"num": N}; older clients put it
    // into "data".
    int frames = 1;
    if (req.contains("data") && req["data"].is_object())
        frames = api_int_member(req["data"], "num", api_int_member(req["data"], "count", 1));
    frames = api_int_member(req, "num", frames);
    if (frames >= 5 || frames < 1) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    // 0 BMP (the factory setting), 1 JPEG, 2 DICOM.
    Json storage = fw.get_storage_setup();
    int format = 0;
    if (storage.contains("snap_format")) {
        const Json &f = storage["snap_format"];
        if (f.is_number_integer())
            format = f.get<int>();
        else if (f.is_object())
            format = api_int_member(f, "selected_id", 0);
    }
    int r = snapshot_request(fw, frames, format);
    if (r == -2) {
        reply_set(reply, "wait until the last snapshot is completed", "100005");
        return -1;
    }
    if (r < 0) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    reply_set(reply, RSP_OK, ST_OK);
    return r;
}

// ---- /storage, /record -----------------------------------------------------

int storage_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "xxx", &fw.storage_lock(), storage_getinfo_handler, DOC_STORAGE, false);
}
int storage_module_setinfo(Framework &fw, const std::string &body, Json &reply) {
    // The storage handlers save storage_setup themselves when they changed
    // it (the choice, the formats, the NAS list); formatting, unmounting and
    // the speed test change no document.
    return api_simple_entry(fw, body, reply, "xxx", &fw.storage_lock(), storage_setinfo_handler, DOC_STORAGE, false);
}

namespace {
int record_entry(Framework &fw, const std::string &body, Json &reply, const char *example, bool setinfo) {
    return api_run_entry(body, reply, example, &fw.record_lock, [&](Json &req) {
        if (api_group_of(req) != "record") {
            return GROUP_UNKNOWN;
        }
        return record_task_handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int record_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return record_entry(fw, body, reply, "all", false);
}
int record_setup(Framework &fw, const std::string &body, Json &reply) {
    return record_entry(fw, body, reply, "record", true);
}

// ---- /streamplay, /mediaplayer ------------------------------------------------

namespace {
const std::set<std::string> kStreamplayGroups = {"streamplay", "streamplay_ndi", "streamplay_srtserver",
                                                 "streamplay_servers"};

bool streamplay_refused(Framework &fw, Json &reply) {
    int pid = fw.get_product_id();
    if (!is_box_product(pid) && pid != 13) {
        reply_set(reply, "product is not support!", ST_NOT_SUPPORTED);
        return true;
    }
    if (fw.get_workmode_id() != 1) {
        reply_set(reply, "workmode is not support!", ST_NOT_SUPPORTED);
        return true;
    }
    return false;
}
} // namespace

int streamplay_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "streamplay";
    if (streamplay_refused(fw, reply))
        return -1;
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        if (!kStreamplayGroups.count(api_group_of(req))) {
            return GROUP_UNKNOWN;
        }
        return streamplay_group_handler(fw, req, reply, false) < 0 ? -1 : 0;
    });
}

int streamplay_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "streamplay";
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    if (streamplay_refused(fw, reply))
        return -1;
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        if (!kStreamplayGroups.count(group)) {
            return GROUP_UNKNOWN;
        }
        if (group == "streamplay") {
            static const std::set<std::string> kOpts = {"streamplay_add", "streamplay_modify", "streamplay_del",
                                                        "streamplay_switch"};
            auto opt = req.find("opt");
            if (opt == req.end() || !opt->is_string() || !kOpts.count(opt->get<std::string>())) {
                reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
                return -1;
            }
        }
        int r = streamplay_group_handler(fw, req, reply, true);
        if (group == "streamplay_ndi" || group == "streamplay_srtserver")
            r = api_save_after(fw, DOC_NDI, reply, r);
        r = api_save_after(fw, DOC_STREAM, reply, r);
        return api_save_after(fw, DOC_MEDIAPLAYER, reply, r);
    });
}

namespace {
const std::set<std::string> kMediaplayerGroups = {"mediaplayer", "uvc", "data_distribution"};

int mediaplayer_entry(Framework &fw, const std::string &body, Json &reply, bool setinfo) {
    const char *example = "mediaplayer";
    if (fw.mpp_restarting.load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    return api_run_entry(body, reply, example, &fw.mediaplayer_lock(), [&](Json &req) {
        if (setinfo && fw.mpp_running.load() != 1) {
            reply_set(reply, "error", ST_PARAM);
            return -1;
        }
        if (!kMediaplayerGroups.count(api_group_of(req))) {
            return GROUP_UNKNOWN;
        }
        return mediaplayer_group_handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int mediaplayer_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, false);
}
int mediaplayer_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return mediaplayer_entry(fw, body, reply, true);
}

// ---- /osd ------------------------------------------------------------------

int osd_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "osd_layout";
    if (api_mpp_restarting(fw)) {
        reply_set(reply, "mpp restart...", ST_MPP_RESTART);
        return -1;
    }
    int pid = fw.get_product_id();
    if (is_box_product(pid) && !is_endecoder_product(pid) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.setup error!\n");
        reply_set(reply, "product is not ENDECODER!", ST_NOT_SUPPORTED);
        return -1;
    }
    return api_run_entry(body, reply, example, &fw.osd_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        int r;
        if (group == "osd_layout")
            r = osd_layout_setinfo(fw, req, reply);
        else if (group == "resource")
            r = osd_resource_setinfo(fw, req, reply);
        else if (group == "ui")
            r = osd_ui_setinfo(fw, req, reply);
        else
            return GROUP_UNKNOWN;
        if (r == 0)
            r = api_save_after(fw, DOC_OSD, reply, r);
        return r;
    });
}

int osd_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "osd_layout";
    int pid = fw.get_product_id();
    if ((is_box_product(pid) || pid == 13) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.getup error!\n");
        reply_set(reply, "product is not ENDECODER!", ST_NOT_SUPPORTED);
        return -1;
    }
    return api_run_entry(body, reply, example, &fw.osd_lock(), [&](Json &req) {
        std::string group = api_group_of(req);
        int r;
        if (group == "osd_layout")
            r = osd_layout_getinfo(fw, req, reply);
        else if (group == "ui")
            r = osd_ui_getinfo(fw, req, reply);
        else
            return GROUP_UNKNOWN;
        return r;
    });
}

// ---- /dashboard, /test, /bluetooth ------------------------------------------------

int dashboard_getinfo(Framework &fw, const std::string &, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    Json data = Json::object();
    Json stream = fw.get_stream_setup();
    for (const char *key : {"rtsp", "srt_servers", "hls_servers", "publish"})
        if (stream.contains(key))
            data[key] = stream[key];
    for (const char *key : {"srt_servers", "publish"})
        if (data.contains(key))
            mask_stream_secrets(data[key]);
    dashboard_push_status(fw, data);
    reply["data"] = data;
    return 0;
}

int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text) {
    Json req = Json::parse(body, nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
        Json reply;
        api_set_need_params(reply, "bluetooth");
        reply_text = reply.dump();
        return -1;
    }
    std::string opt = req.value("opt", "");
    if (option == "getinfo" && opt == "get_bluetooth_connect_status") {
        GlobalParams gp;
        global_params_get(&gp);
        Json reply;
        reply_set(reply, RSP_OK, ST_OK);
        reply["data"] = {{"connect_status", gp.bt_status}, {"discoverable", gp.bt_discoverable}};
        reply_text = reply.dump();
        return 0;
    }
    if (option == "setinfo" && req.contains("data") && req["data"].is_object()) {
        if (opt == "scan") {
            req["data"]["scan"] = 1;
            if (fw.bt_scan_countdown.load() == 0)
                fw.bt_scan_countdown = 10 * api_int_member(req["data"], "outtime", 0);
        } else if (opt == "enable") {
            fw.bt_enable_countdown = 4;
        }
    }
    std::string path = option == "setinfo" ? "/bluetooth?option=setinfo&login_check_flag=1"
                                           : "/bluetooth?option=getinfo&login_check_flag=1";
    if (bluetooth_http_post(path, req.dump(), reply_text) != 0) {
        Json reply;
        reply_set(reply, "bluetooth service not reachable", "-1");
        reply_text = reply.dump();
        return -1;
    }
    return 0;
}
