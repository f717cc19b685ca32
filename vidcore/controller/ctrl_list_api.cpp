// The /ctrl_list route: the device list, the controller's view, the
// search and the groups, each group an option table. ctrllist_setup.json
// is read, changed and saved under its guard; getinfo and setinfo take
// their own mutexes, so a search never stalls a status poll.
#include "controller.h"

#include "api_entry.h"
#include "api_options.h"
#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "framework.h"
#include "json_parse.h"
#include "log.h"
#include "secrets.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr const char *kExample = "ctrllist";

struct CtrlApi {
    Framework *fw = nullptr;
    std::recursive_mutex get_mutex;
    std::recursive_mutex set_mutex;
    std::recursive_mutex search_mutex;
    // The status poll's last reply text, one for the device itself and one
    // masked for the LAN, with what it was made of (under get_mutex).
    struct KeptStatus {
        std::string signature, text;
    } kept_status[2];
};

CtrlApi &api() {
    static CtrlApi *a = new CtrlApi;
    return *a;
}

// What one request works on: the Framework and the document, whose guard
// the entry holds.
struct Ctx {
    Framework *fw;
    Json &doc;
};

std::string default_password(Framework &fw) {
    Json p = fw.copy_of(DOC_PRODUCT);
    auto it = p.find("camera_default_password");
    return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The secrets a reply shows a caller that is not on the device itself: the
// cameras' ONVIF and RTSP passwords and the logins of their stream
// addresses.
void mask_reply_secrets(Json &data) {
    if (!api_caller_is_local())
        data = mask_secrets(std::move(data));
}

// Whether a protocol object names the camera the stored one does.
bool same_camera(const Json &sent, const Json &stored) {
    for (const char *k : {"ip_addr", "port", "url"}) {
        auto a = sent.find(k), b = stored.find(k);
        if (a != sent.end() && b != stored.end() && *a != *b)
            return false;
    }
    return true;
}

// A camera's protocol object sent back with the shown secrets keeps the
// stored ones. False when a kept secret would go to another camera than
// the stored one: whoever saw the list masked must not be able to send the
// passwords elsewhere (as with the keyboard's custom requests).
bool keep_device_secrets(Json &req) {
    if (!req.is_object() || !req.contains("cam_id") || !req["cam_id"].is_number())
        return true;
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    DeviceList_Get(req["cam_id"].get<int>(), d.get());
    if (d->protocol_type == P_NONE)
        return true;
    Json stored = Json::object();
    ctrl_device_protocol_json(*d, stored, true);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!req.contains(it.key()))
            continue;
        Json &sent = req[it.key()];
        const Json before = sent;
        keep_secrets(sent, *it);
        if (sent != before && !same_camera(sent, *it)) {
            LOGE("camera %d: masked secrets sent back for another camera, refused\n", req["cam_id"].get<int>());
            return false;
        }
    }
    return true;
}

Json &section(Json &doc, const char *key) { return doc[key]; }

// A request's integer member (an id, a type, a mode) by the one rule:
// another type, a fraction or a number past an int is the library's type
// error, which the entry answers, before anything changes.
int data_int(const Json &req, const char *key) { return api_member_needed(req.at("data"), key); }

int fail(Json &reply, const char *rsp, const char *status) {
    reply_set(reply, rsp, status);
    return -1;
}

int unknown_opt(Ctx &, Json &, Json &reply) { return fail(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM); }

// ---- device_list ----------------------------------------------------------------

Json rtsp_defaults(Framework &fw) {
    return Json{{"url_suffix_mode", 0},
                {"url_suffix_default_list", Json::array({":554/sub/av", ":554/live/av0", "/2"})},
                {"url_suffix", ":554/sub/av"},
                {"rtsp_authorized", 0},
                {"rtsp_username", "admin"},
                {"rtsp_password", default_password(fw)}};
}

int get_device_list(Ctx &, Json &req, Json &reply) {
    Json list;
    DeviceList_Get_List(data_int(req, "get_type"), list);
    if (list.is_null())
        list = Json::array();
    mask_reply_secrets(list);
    reply["data"] = std::move(list);
    return 1;
}

int get_rtsp_default(Ctx &c, Json &, Json &reply) {
    Json data;
    auto it = c.doc.is_object() ? c.doc.find("rtsp_default_info") : c.doc.end();
    if (c.doc.is_object() && it != c.doc.end() && it->is_object() && it->contains("url_suffix") &&
        it->contains("rtsp_authorized") && it->contains("rtsp_username") && it->contains("rtsp_password")) {
        data = *it;
        if (!data.contains("url_suffix_mode"))
            data["url_suffix_mode"] = 0;
        if (!data.contains("url_suffix_default_list"))
            data["url_suffix_default_list"] = rtsp_defaults(*c.fw)["url_suffix_default_list"];
    } else {
        data = rtsp_defaults(*c.fw);
    }
    mask_reply_secrets(data);
    reply["data"] = std::move(data);
    return 1;
}

int get_onvif_default(Ctx &c, Json &, Json &reply) {
    Json data;
    auto it = c.doc.is_object() ? c.doc.find("onvif_default_info") : c.doc.end();
    if (c.doc.is_object() && it != c.doc.end() && it->is_object() && it->contains("auth_mode") &&
        it->contains("username") && it->contains("password"))
        data = *it;
    else
        data = Json{{"auth_mode", 0}, {"username", "admin"}, {"password", default_password(*c.fw)}};
    mask_reply_secrets(data);
    reply["data"] = std::move(data);
    return 1;
}

int add_device(Ctx &c, Json &req, Json &reply) {
    auto d = req.find("data");
    if (d == req.end())
        return 1;
    Json elements = *d;
    Json out = Json::array();
    bool added = false;
    // The whole array is checked first: a mixed array changes nothing.
    if (!elements.is_array())
        elements.get<std::vector<Json>>();
    for (Json &e : elements) {
        Json r = Json::object();
        if (e.is_object() && e.contains("index"))
            r["index"] = e["index"].get<int>();
        const int id = keep_device_secrets(e) ? DeviceList_Add(e, section(c.doc, "device_list")) : -1;
        if (id < 0) {
            reply_set(r, "device add failed !!!", "230001");
            reply_set(reply, "device add failed !!!", "230001");
        } else {
            reply_set(r, RSP_OK, ST_OK);
            r["cam_id"] = id;
            added = true;
        }
        out.push_back(std::move(r));
    }
    reply["data"] = std::move(out);
    return added ? 0 : 1;
}

void remove_first(Json &array, const char *key, int value) {
    if (!array.is_array())
        return;
    for (size_t i = 0; i < array.size(); ++i) {
        const Json &e = array[i];
        if (e.is_object() && e.contains(key) && e[key].is_number() && e[key].get<int>() == value) {
            array.erase(i);
            return;
        }
    }
}

Json *find_group(Json &doc, int group_id) {
    Json &gl = section(doc, "group_list");
    if (!gl.is_array())
        return nullptr;
    for (Json &g : gl)
        if (g.is_object() && g.contains("group_id") && g["group_id"].is_number() && g["group_id"].get<int>() == group_id)
            return &g;
    return nullptr;
}

int del_device(Ctx &c, Json &req, Json &reply) {
    auto d = req.find("data");
    if (d == req.end())
        return 1;
    Json out = Json::array();
    bool deleted = false;
    for (const Json &e : *d) {
        Json r = Json::object();
        if (e.contains("index"))
            r["index"] = e["index"].get<int>();
        const int cam = e.at("cam_id").get<int>();
        std::unique_ptr<DEVICE_INFO> copy(new DEVICE_INFO);
        DeviceList_Get(cam, copy.get());
        if (DeviceList_Delete(cam) < 0) {
            reply_set(r, "device del failed !!!", "230002");
            reply_set(reply, "device del failed !!!", "230002");
        } else {
            remove_first(section(c.doc, "device_list"), "cam_id", cam);
            for (int g : copy->group_ids) {
                if (!g)
                    continue;
                if (Json *grp = find_group(c.doc, g))
                    remove_first((*grp)["dev_list"], "cam_id", cam);
            }
            reply_set(r, RSP_OK, ST_OK);
            deleted = true;
        }
        out.push_back(std::move(r));
    }
    reply["data"] = std::move(out);
    return deleted ? 0 : 1;
}

int modify_device(Ctx &c, Json &req, Json &reply) {
    Json data = req.at("data");
    if (!keep_device_secrets(data) || DeviceList_Modify(data, section(c.doc, "device_list")) < 0)
        return fail(reply, "device modify failed !!!", "230003");
    return 0;
}

int set_defaults(Ctx &c, const Json &data, const char *name, std::initializer_list<const char *> keys) {
    bool copied = false;
    for (const char *k : keys) {
        auto it = data.find(k);
        if (it == data.end())
            continue;
        Json &sec = section(c.doc, name);
        if (!sec.is_object())
            sec = Json::object();
        Json value = *it;
        if (sec.contains(k) && secret_name(k) && value == kSecretMask)
            value = sec[k];
        if (std::strcmp(k, "url_suffix_mode") == 0) {
            it->get<int>();
            if (!sec.contains("url_suffix_default_list"))
                sec["url_suffix_default_list"] = rtsp_defaults(*c.fw)["url_suffix_default_list"];
        }
        sec[k] = value;
        copied = true;
    }
    return copied ? 0 : 1;
}

int set_rtsp_default(Ctx &c, Json &req, Json &) {
    // Checked before anything is copied: a bad mode leaves the section.
    const Json &data = req.at("data");
    if (data.contains("url_suffix_mode"))
        data["url_suffix_mode"].get<int>();
    return set_defaults(c, data, "rtsp_default_info",
                        {"url_suffix_mode", "url_suffix", "rtsp_authorized", "rtsp_username", "rtsp_password"});
}

int set_onvif_default(Ctx &c, Json &req, Json &) {
    return set_defaults(c, req.at("data"), "onvif_default_info", {"auth_mode", "username", "password"});
}

const ApiOptionTableOf<Ctx> &device_get_options() {
    static const ApiOptionTableOf<Ctx> t({{"get_device_list", get_device_list},
                                          {"get_rtsp_default_set_info", get_rtsp_default},
                                          {"get_onvif_default_set_info", get_onvif_default}},
                                         unknown_opt);
    return t;
}

const ApiOptionTableOf<Ctx> &device_set_options() {
    static const ApiOptionTableOf<Ctx> t({{"add_device", add_device},
                                          {"del_device", del_device},
                                          {"modify_device", modify_device},
                                          {"set_rtsp_default_set_info", set_rtsp_default},
                                          {"set_onvif_default_set_info", set_onvif_default}},
                                         unknown_opt);
    return t;
}

// ---- ctrl_list -----------------------------------------------------------------

int get_ctrl_list(Ctx &, Json &, Json &reply) {
    Json data = Json::object();
    ctrl_list_get_status_json(data);
    mask_reply_secrets(data);
    reply["data"] = std::move(data);
    return 1;
}

int get_vo_mode(Ctx &, Json &, Json &reply) {
    reply["data"] = Json{{"vo_mode", ctrl_list_get_vo_mode()}};
    return 1;
}

Json &ctrl_section(Ctx &c) {
    Json &s = section(c.doc, "ctrl_list");
    if (!s.is_object())
        s = Json::object();
    return s;
}

int set_vo_mode(Ctx &c, Json &req, Json &reply) {
    const int vo = data_int(req, "vo_mode");
    if (vo == 1) {
        CL_GROUP_INFO g;
        const int cur = ctrl_list_get_ctrl_group_id();
        GroupList_Get(cur, &g);
        if (g.group_id == 0)
            GroupList_Add(Json{{"add_type", 1}, {"group_id", cur}}, section(c.doc, "group_list"));
    }
    if (ctrl_list_set_vo_mode(vo) < 0)
        return fail(reply, "vo mode set failed !", "230006");
    Json &s = ctrl_section(c);
    s["vo_mode"] = vo;
    s["ctrl_cam_id"] = ctrl_list_get_ctrl_cam_id();
    return 0;
}

// The member mirrored into the group's "dev_list": the camera leaves its
// other entry, then takes the position.
void mirror_member(Ctx &c, int group_id, int pos, int cam) {
    Json *g = find_group(c.doc, group_id);
    if (!g)
        return;
    Json &dl = (*g)["dev_list"];
    if (!dl.is_array())
        dl = Json::array();
    remove_first(dl, "cam_id", cam);
    for (Json &e : dl)
        if (e.is_object() && e.contains("group_dev_id") && e["group_dev_id"].is_number() &&
            e["group_dev_id"].get<int>() == pos) {
            e["cam_id"] = cam;
            return;
        }
    dl.push_back(Json{{"group_dev_id", pos}, {"cam_id", cam}});
}

int set_ctrl_cam(Ctx &c, Json &req, Json &reply) {
    const int cam = data_int(req, "cam_id");
    const int r = ctrl_list_set_ctrl_cam(cam);
    if (r == -7)
        return fail(reply, "device's group num is max!", "230008");
    if (r < 0)
        return fail(reply, "ctrl device set failed!", "230007");
    if (ctrl_list_get_vo_mode() == 1)
        mirror_member(c, ctrl_list_get_ctrl_group_id(), ctrl_list_get_ctrl_group_dev_id(), cam);
    else
        ctrl_section(c)["ctrl_cam_id"] = cam;
    return 0;
}

int set_ctrl_group(Ctx &c, Json &req, Json &reply) {
    const int g = data_int(req, "group_id");
    if (ctrl_list_set_ctrl_group(g) < 0)
        return fail(reply, "ctrl group set failed!", "230007");
    ctrl_section(c)["ctrl_group_id"] = g;
    return 0;
}

int set_ctrl_group_dev(Ctx &c, Json &req, Json &reply) {
    const int p = data_int(req, "group_dev_id");
    if (ctrl_list_set_ctrl_group_dev(p) < 0)
        return fail(reply, "ctrl group dev set failed!", "230007");
    ctrl_section(c)["ctrl_group_dev_id"] = p;
    return 0;
}

int set_1chn(Ctx &c, Json &req, Json &reply) {
    const int cam = data_int(req, "cam_id");
    if (ctrl_list_set_1chn_and_ctrl_cam(cam) < 0)
        return fail(reply, "ctrl device set failed!", "230007");
    Json &s = ctrl_section(c);
    s["vo_mode"] = 0;
    s["ctrl_cam_id"] = cam;
    return 0;
}

const ApiOptionTableOf<Ctx> &ctrl_get_options() {
    static const ApiOptionTableOf<Ctx> t({{"get_ctrl_list", get_ctrl_list}, {"get_vo_mode", get_vo_mode}},
                                         unknown_opt);
    return t;
}

const ApiOptionTableOf<Ctx> &ctrl_set_options() {
    static const ApiOptionTableOf<Ctx> t({{"set_vo_mode", set_vo_mode},
                                          {"set_ctrl_cam", set_ctrl_cam},
                                          {"set_ctrl_group", set_ctrl_group},
                                          {"set_ctrl_group_dev", set_ctrl_group_dev},
                                          {"set_1chn_and_ctrl_cam", set_1chn}},
                                         unknown_opt);
    return t;
}

// ---- search_list ----------------------------------------------------------------

int get_search_list(Ctx &, Json &req, Json &reply) {
    const int proto = data_int(req, "protocol_type");
    Json list;
    DeviceList_Search_List(proto, list);
    // The finders need a moment before the next search sees new answers.
    ctrl_seams().sleep_ms(1000);
    reply["data"] = list.is_null() ? Json::array() : std::move(list);
    return 1;
}

const ApiOptionTableOf<Ctx> &search_get_options() {
    static const ApiOptionTableOf<Ctx> t({{"get_search_list", get_search_list}}, unknown_opt);
    return t;
}

// ---- group_list -----------------------------------------------------------------

int get_group_list(Ctx &, Json &req, Json &reply) {
    Json list;
    GroupList_Get_List(data_int(req, "get_type"), list);
    if (list.is_null())
        list = Json::array();
    mask_reply_secrets(list);
    reply["data"] = std::move(list);
    return 1;
}

int get_group_info(Ctx &, Json &req, Json &reply) {
    Json info;
    GroupList_Get_Info(data_int(req, "group_id"), info);
    mask_reply_secrets(info);
    reply["data"] = std::move(info);
    return 1;
}

int add_group(Ctx &c, Json &req, Json &reply) {
    const int r = GroupList_Add(req.at("data"), section(c.doc, "group_list"));
    if (r == -7)
        return fail(reply, "device's group num is max!", "230008");
    if (r <= 0)
        return fail(reply, "group add failed !!!", "230001");
    reply["data"] = Json{{"rsp", RSP_OK}, {"status", ST_OK}, {"group_id", r}};
    return 0;
}

int del_group(Ctx &c, Json &req, Json &reply) {
    const int g = data_int(req, "group_id");
    if (GroupList_Delete(g) < 0)
        return fail(reply, "group del failed !!!", "230002");
    remove_first(section(c.doc, "group_list"), "group_id", g);
    reply["data"] = Json{{"rsp", RSP_OK}, {"status", ST_OK}};
    return 0;
}

int modify_group(Ctx &c, Json &req, Json &reply) {
    if (GroupList_Modify(req.at("data"), section(c.doc, "group_list")) < 0)
        return fail(reply, "group modify failed !!!", "230003");
    return 0;
}

int add_group_dev(Ctx &c, Json &req, Json &reply) {
    const int g = data_int(req, "group_id"), p = data_int(req, "group_dev_id"), cam = data_int(req, "cam_id");
    const int r = GroupList_Add_Dev(g, p, cam);
    if (r == -7)
        return fail(reply, "device's group num is max!", "230008");
    if (r < 0)
        return fail(reply, "group add failed !!!", "230001");
    mirror_member(c, g, p, cam);
    return 0;
}

int del_group_dev(Ctx &c, Json &req, Json &reply) {
    const int g = data_int(req, "group_id"), p = data_int(req, "group_dev_id");
    if (GroupList_Del_Dev(g, p) < 0)
        return fail(reply, "group del dev failed !!!", "230003");
    if (Json *grp = find_group(c.doc, g))
        remove_first((*grp)["dev_list"], "group_dev_id", p);
    return 0;
}

const ApiOptionTableOf<Ctx> &group_get_options() {
    static const ApiOptionTableOf<Ctx> t({{"get_group_list", get_group_list}, {"get_group_info", get_group_info}},
                                         unknown_opt);
    return t;
}

const ApiOptionTableOf<Ctx> &group_set_options() {
    static const ApiOptionTableOf<Ctx> t({{"add_group", add_group},
                                          {"del_group", del_group},
                                          {"modify_group_info", modify_group},
                                          {"add_group_dev", add_group_dev},
                                          {"del_group_dev", del_group_dev}},
                                         unknown_opt);
    return t;
}

// ---- the entries ----------------------------------------------------------------

// The lists as the document holds them again (after a failed save put the
// file's content back).
void reload_lists(Framework &fw) {
    Json doc = fw.copy_of(DOC_CTRLLIST);
    DeviceList_Reset();
    GroupList_Reset();
    if (!doc.is_object())
        return;
    if (doc.contains("device_list"))
        DeviceList_Load(doc["device_list"]);
    if (doc.contains("group_list"))
        GroupList_Init(doc["group_list"]);
}

// The groups of the entries: the table each serves its getinfo and its
// setinfo with (null: the entry does not serve the group).
struct CtrlGroup {
    const char *name;
    const ApiOptionTableOf<Ctx> &(*get)();
    const ApiOptionTableOf<Ctx> &(*set)();
};
const CtrlGroup kCtrlGroups[] = {
    {"device_list", device_get_options, device_set_options},
    {"ctrl_list", ctrl_get_options, ctrl_set_options},
    {"group_list", group_get_options, group_set_options},
    {"search_list", search_get_options, nullptr},
};

const ApiOptionTableOf<Ctx> *group_table(const std::string &group, bool setinfo) {
    for (const CtrlGroup &g : kCtrlGroups) {
        if (group != g.name)
            continue;
        const auto table = setinfo ? g.set : g.get;
        return table ? &table() : nullptr;
    }
    return nullptr;
}

int run_entry(Framework &fw, const std::string &body, Json &reply, bool setinfo) {
    CtrlApi &a = api();
    return api_run_entry(body, reply, kExample, nullptr, [&](Json &req) {
        const ApiOptionTableOf<Ctx> *t = group_table(req.at("group").get<std::string>(), setinfo);
        if (!t)
            return GROUP_UNKNOWN;
        // A search runs under its own lock: it takes seconds, and status
        // polls go on meanwhile.
        std::lock_guard<std::recursive_mutex> entry(setinfo                      ? a.set_mutex
                                                    : t == &search_get_options() ? a.search_mutex
                                                                                 : a.get_mutex);
        const std::string opt = req.at("opt").get<std::string>();
        // Status polls and searches read no document: they hold only the
        // lists' own locks, never the document's guard that a slow change
        // may hold.
        if (!setinfo && t != &device_get_options()) {
            Json none;
            Ctx c{&fw, none};
            return t->run(opt, c, req, reply);
        }
        ConfigDocument &d = fw.document(DOC_CTRLLIST);
        std::lock_guard<std::recursive_mutex> g(d.guard);
        Ctx c{&fw, d.doc};
        if (!setinfo)
            return t->run(opt, c, req, reply);
        if (!d.doc.is_object())
            return fail(reply, need_params_text(kExample).c_str(), ST_PARAM);
        // A request that fails half-way leaves nothing of its changes: the
        // document and the lists go back to what they were.
        const Json before = d.doc;
        const uint64_t devices_before = DeviceList_Generation();
        int r;
        try {
            r = t->run(opt, c, req, reply);
        } catch (...) {
            // Most refusals come before anything changed: the lists are
            // rebuilt only when the request had begun on them, since a
            // rebuild reads each record as a start-up does.
            if (d.doc != before || DeviceList_Generation() != devices_before) {
                d.doc = before;
                reload_lists(fw);
            }
            throw;
        }
        if (r == 0 && save_setup_answered(fw, DOC_CTRLLIST, reply) < 0) {
            reload_lists(fw);
            return -1;
        }
        return r;
    });
}

} // namespace

int ctrl_list_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    run_entry(fw, body, reply, false);
    return 0;
}

int ctrl_list_module_setup(Framework &fw, const std::string &body, Json &reply) {
    run_entry(fw, body, reply, true);
    return 0;
}

int ctrl_list_api_init(Framework &fw) {
    api().fw = &fw;
    return 0;
}

int ctrl_list_api_exit() {
    api().fw = nullptr;
    return 0;
}

namespace {

bool is_status_poll(const std::string &body) {
    const Json req = json_parse_or_discarded<Json>(body);
    if (!req.is_object())
        return false;
    auto g = req.find("group"), o = req.find("opt");
    return g != req.end() && o != req.end() && g->is_string() && o->is_string() && *g == "ctrl_list" &&
           *o == "get_ctrl_list";
}

// The status is polled: while nothing it is made of changed, the poll is
// answered with the text made for the one before, the same bytes.
void status_poll_text(Framework &fw, const std::string &body, std::string &text) {
    CtrlApi &a = api();
    std::lock_guard<std::recursive_mutex> entry(a.get_mutex);
    CtrlApi::KeptStatus &kept = a.kept_status[api_caller_is_local() ? 0 : 1];
    std::string before = ctrl_list_status_signature();
    if (!kept.text.empty() && before == kept.signature) {
        text = kept.text;
        return;
    }
    Json reply = Json::object();
    ctrl_list_module_getinfo(fw, body, reply);
    text = api_dump(reply);
    // Kept only when nothing moved while it was made.
    if (ctrl_list_status_signature() == before) {
        kept.signature = std::move(before);
        kept.text = text;
    } else {
        kept.text.clear();
    }
}

} // namespace

bool ctrl_list_getinfo_text(Framework &fw, const std::string &body, std::string &text) {
    if (!is_status_poll(body))
        return false;
    status_poll_text(fw, body, text);
    return true;
}
