// The /mediaplayer group "uvc": the configured USB cameras with their live
// state, the modes a camera offers, the stored mode, and playing a camera on
// player 0. The entries run the handlers under the media-player settings'
// lock with "succeed" preset.
#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_source.h"
#include "uvc_api_test.h"
#include "uvc_input.h"

#include "board.h"

namespace {

// The player's open and close as the handlers call them. Neither fails for
// player 0 on its own here (its close and its window cannot), so a test
// puts failing ones in their place to see the handlers' answers.
const UvcPlayerCalls kPlayer = {MediaPlayer_uvc_Open, MediaPlayer_uvc_Close};
// Only uvc_open, uvc_close and uvcinfo_match_tvn go through this; stop_other_sources calls
// MediaPlayer_Close directly, so swapped calls do not reach it.
UvcPlayerCalls g_player = kPlayer;

// Gives back -1 so that a handler can fill the reply and leave in one return statement.
int uvc_failed(Json &reply, const char *rsp, const char *status) {
    reply_set(reply, rsp, status);
    return -1;
}

int uvc_unknown_opt(Framework &, Json &, Json &reply) {
    return uvc_failed(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
}

// The stored element of data.id, or null when the id names no camera
// (outside 0..4, or no such element); an id that is no integer is the
// entry's "00003".
Json *element_of(Framework &fw, const Json &req) {
    // Throws when the member is no integer, so it must stay ahead of the range test, which needs
    // an int.
    const int id = api_member_needed(req.at("data"), "id");
    if (id < 0 || id > 4)
        return nullptr;
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    auto it = mp.find("uvc");
    // The id is a position in the stored array and is not compared with the element's own "id",
    // which later picks the device node. With two stored cameras, id 1 finds the second and id 2
    // gives null.
    if (it == mp.end() || !it->is_array() || size_t(id) >= it->size() || !(*it)[size_t(id)].is_object())
        return nullptr;
    // Points into the live document: what handlers write through it is the stored setting itself.
    // It holds only as long as nobody resizes the array.
    return &(*it)[size_t(id)];
}

int dev_id_invalid(Json &reply) { return uvc_failed(reply, "dev_id invalid!!!", "190006"); }

int get_list_info(Framework &fw, Json &, Json &reply) {
    // value() returns a copy, so the names, check results and play state added below go out in the
    // reply and never enter the stored settings. Without a "uvc" member the reply carries an empty
    // list.
    Json list = fw.doc(DOC_MEDIAPLAYER).value("uvc", Json::array());
    if (MediaPlayer_uvc_GetInfo(list) < 0)
        return uvc_failed(reply, "get uvc list error!!!", "190005");
    reply["data"] = {{"uvc_list", list}};
    return 1;
}

// The shared body of the three mode lists. The lister is a template argument; the stored element
// supplies the device and also the format, size and rate it is asked about, so the request needs
// no more than the id. An empty list is still a success; only a nonzero result becomes "190005".
template <int (*List)(uvc_params, Json &)>
int get_list(Framework &fw, Json &req, Json &reply, const char *key, const char *error) {
    Json *e = element_of(fw, req);
    if (!e)
        return dev_id_invalid(reply);
    Json list = Json::array();
    if (List(uvc_params_from_json(*e), list) != 0)
        return uvc_failed(reply, error, "190005");
    reply["data"] = {{key, list}};
    return 1;
}

int get_format_list(Framework &fw, Json &req, Json &reply) {
    return get_list<MediaPlayer_uvc_GetFormatList>(fw, req, reply, "format_list", "get uvc format list error!!!");
}
int get_resolution_list(Framework &fw, Json &req, Json &reply) {
    return get_list<MediaPlayer_uvc_GetFrameSizeList>(fw, req, reply, "resolution_list",
                                                      "get uvc resolution list error!!!");
}
int get_fps_list(Framework &fw, Json &req, Json &reply) {
    return get_list<MediaPlayer_uvc_GetFpsList>(fw, req, reply, "fps_list", "get uvc fps list error!!!");
}

const ApiOptionTable kUvcGet = {
    {
        {"get_list_info", get_list_info},
        {"get_format_list", get_format_list},
        {"get_resolution_list", get_resolution_list},
        {"get_fps_list", get_fps_list},
    },
    uvc_unknown_opt,
};

// A missing switch counts as off, and so does a JSON true, since only numbers are looked at; any
// nonzero number is on.
bool switched_on(const Json &e) {
    auto it = e.find("switch");
    return it != e.end() && it->is_number() && it->get<int>() != 0;
}

// Stops what plays on player 0 and switches every source off (in memory),
// as the other sources' stop rule does.
void stop_other_sources(Framework &fw) {
    MediaPlayer_Close(0);
    Json &stream = fw.doc(DOC_STREAM);
    stream["streamplay_ndi_name"] = "None";
    // Entries that are already off, or have no switch at all, stay untouched, so no "switch"
    // member is added to them.
    for (const char *list : {"streamplay", "streamplay_servers"}) {
        auto it = stream.find(list);
        if (it != stream.end() && it->is_array())
            for (auto &e : *it)
                if (e.is_object() && switched_on(e))
                    e["switch"] = 0;
    }
    Json &mp = fw.doc(DOC_MEDIAPLAYER);
    auto it = mp.find("uvc");
    if (it != mp.end() && it->is_array())
        for (auto &e : *it)
            if (e.is_object() && switched_on(e))
                e["switch"] = 0;
    // Only the playing of the SRT server's stream is switched off; server_switch keeps its value,
    // so the server setting survives the change of source.
    auto srt = stream.find("srt_server");
    if (srt != stream.end() && srt->is_object() && srt->value("server_switch", 0) != 0 && srt->value("play_switch", 0) != 0)
        (*srt)["play_switch"] = 0;
}

// Checks come first, so a missing camera or an unfit mode is answered while the current source
// still plays. Only then is player 0 freed and the camera opened.
int uvc_open(Framework &fw, Json &req, Json &reply) {
    Json *e = element_of(fw, req);
    if (!e)
        return dev_id_invalid(reply);
    const uvc_params p = uvc_params_from_json(*e);
    int check[4] = {};
    MediaPlayer_uvc_CheckInfo(&p, check);
    if (!check[0])
        return uvc_failed(reply, "uvc dev not exist!!!", "190004");
    if (!check[1] || !check[2] || !check[3])
        return uvc_failed(reply, "uvc config invalid!!!", "190003");
    // Taken before anything is stopped, because the saves at the end depend on whether the
    // switches were cleared.
    const bool stopped = MediaPlayer_GetStatus(0) != 0;
    if (stopped)
        stop_other_sources(fw);
    const bool opened = g_player.open(&p, 0) == 0;
    // Must follow stop_other_sources, which clears this camera's switch along with the rest. The
    // pointer stays good across that call, as it only changes values inside the existing array.
    if (opened)
        (*e)["switch"] = 1;
    else
        uvc_failed(reply, "uvc player open failed !!!", "190001");
    // A failed open still needs saving if something was stopped, since its switch is now 0. If
    // nothing played and the open failed, nothing has changed and neither document is written.
    if (opened || stopped)
        fw.save_setup(DOC_MEDIAPLAYER);
    if (stopped)
        fw.save_setup(DOC_STREAM);
    return opened ? 1 : -1;
}

// Goes by the stored switch and not by the player's state; the switch is cleared only after the
// player has closed, so a failed close leaves it on.
int uvc_close(Framework &fw, Json &req, Json &reply) {
    Json *e = element_of(fw, req);
    if (!e)
        return dev_id_invalid(reply);
    if (!switched_on(*e))
        return uvc_failed(reply, "uvc player not open !!!", "190007");
    if (g_player.close(0) != 0)
        return uvc_failed(reply, "media close failed !!!", "190002");
    (*e)["switch"] = 0;
    return 0;
}

// Merges the mode members present in the request into the stored element: a request with only fps
// num 25 and den 1 keeps format and size. The camera is not asked whether it offers the result;
// uvc_open does that.
int set_info(Framework &fw, Json &req, Json &reply) {
    Json *e = element_of(fw, req);
    if (!e)
        return dev_id_invalid(reply);
    // While the camera is switched on, the stored mode has to stay the one the player was opened
    // with.
    if (switched_on(*e))
        return uvc_failed(reply, "uvc player is running!!!", "190008");
    const Json &data = req.at("data");
    struct Key {
        const char *object, *key;
    };
    for (const Key k : {Key{"format", "format_type"}, Key{"resolution", "width"}, Key{"resolution", "height"},
                        Key{"fps", "num"}, Key{"fps", "den"}}) {
        auto o = data.find(k.object);
        if (o == data.end() || !o->is_object() || !o->contains(k.key))
            continue;
        // Writing a key into a member that is, say, a string would throw, so anything but an
        // object is replaced first.
        if (!e->contains(k.object) || !(*e)[k.object].is_object())
            (*e)[k.object] = Json::object();
        (*e)[k.object][k.key] = (*o)[k.key];
    }
    return 0;
}

// Replaces a stored mode the camera does not offer by a working one.
int uvcinfo_match_tvn(Framework &fw, Json &req, Json &reply) {
    Json *e = element_of(fw, req);
    if (!e)
        return dev_id_invalid(reply);
    // A working copy: the stored element keeps its old mode until every step below has succeeded.
    uvc_params p = uvc_params_from_json(*e);
    int check[4] = {};
    MediaPlayer_uvc_CheckInfo(&p, check);
    if (!check[0])
        return uvc_failed(reply, "uvc dev not exist!!!", "190004");
    // Returning 1 means the element was left alone, 0 at the end that it was rewritten.
    if (check[1] && check[2] && check[3])
        return 1;
    if (MediaPlayer_uvc_SetInfo(&p) != 0)
        return 1;
    // A running camera is reopened with the new mode before that mode is stored, so an early
    // return here leaves the stored mode as it was.
    if (switched_on(*e)) {
        if (g_player.close(0) != 0)
            return uvc_failed(reply, "media close failed !!!", "190002");
        if (g_player.open(&p, 0) != 0)
            return uvc_failed(reply, "uvc player open failed !!!", "190001");
    }
    (*e)["format"]["format_type"] = p.format_type;
    (*e)["resolution"]["width"] = p.width;
    (*e)["resolution"]["height"] = p.height;
    (*e)["fps"]["num"] = p.fps_num;
    (*e)["fps"]["den"] = p.fps_den;
    return 0;
}

} // namespace

void uvc_api_player_calls_for_test(const UvcPlayerCalls *calls) { g_player = calls ? *calls : kPlayer; }

namespace {

// uvc_open is listed without a document because it saves by itself, and may have to write two of
// them.
const ApiOptionTable kUvcSet = {
    {
        {"uvc_open", uvc_open},
        {"uvc_close", uvc_close, DOC_MEDIAPLAYER},
        {"set_info", set_info, DOC_MEDIAPLAYER},
        {"uvcinfo_match_tvn", uvcinfo_match_tvn, DOC_MEDIAPLAYER},
    },
    uvc_unknown_opt,
};

// A missing or non-string opt becomes an empty string, which neither table lists, so get() cannot
// throw here.
std::string uvc_opt_of(const Json &req) {
    auto it = req.find("opt");
    return it != req.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Completes each element in place with texts, check results and play state. Elements that are no
// objects are skipped, so positions in the list still match the ids that element_of takes.
int MediaPlayer_uvc_GetInfo(Json &list) {
    if (!list.is_array() || list.empty())
        return 0;
    for (auto &e : list) {
        if (!e.is_object())
            continue;
        uvc_params p{};
        try {
            // A throw leaves p all zero, so the handler goes on with the id alone and one
            // incomplete element does not spoil the whole list. Without an id, -1 is used, which
            // has no device path and makes every check come out 0.
            p = uvc_params_from_json(e);
        } catch (const Json::exception &) {
            p.dev_id = e.value("id", -1);
        }
        uvc_fill_names(&p);
        e["name"] = p.dev_name;
        // Has to come before the desc members are written, as these need an object to go into.
        for (const char *k : {"format", "resolution", "fps"})
            if (!e.contains(k) || !e[k].is_object())
                e[k] = Json::object();
        e["format"]["desc"] = p.format_desc;
        e["resolution"]["desc"] = p.resolution_desc;
        e["fps"]["desc"] = p.fps_desc;
        uvc_check_result c{};
        uvc_check_params(&p, &c);
        if (p.dev_id == 0)
            e["usbhub_check"] = usb_hub_device_class() ? 1 : 0;
        // The switch alone is not enough: player 0 must really be playing a USB camera, or the
        // figures of another source would be shown for this one.
        const bool playing = switched_on(e) && player_plays(0, MEDIA_TYPE_UVC);
        e["play_status"] = playing ? MediaPlayer_GetStatus(0) : 0;
        e["bandwidth"] = playing ? MediaPlayer_GetBandwidth(0) : 0;
        e["dev_check"] = c.dev_check;
        e["format_check"] = c.format_check;
        e["resolution_check"] = c.resolution_check;
        e["fps_check"] = c.fps_check;
    }
    return 0;
}

int mediaplayer_uvc_getinfo(Framework &fw, Json &req, Json &reply) {
    return kUvcGet.run(uvc_opt_of(req), fw, req, reply);
}

int mediaplayer_uvc_setinfo(Framework &fw, Json &req, Json &reply) {
    return kUvcSet.run(uvc_opt_of(req), fw, req, reply);
}
