// The /osd groups: layouts and resources of osd_setup ("osd_layout",
// "resource"), the user-interface state ("ui"), and the overlays of the
// video start and release.
#define LOG_SOURCE_NAME "osd_api.cpp"

#include "gui_peers.h"
#include "osd_engine.h"
#include "panel.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include <climits>
#include <mutex>

namespace {

// Only fills in the reply; the caller still picks the return value.
void fail(Json &reply, const char *rsp, const char *status = "00003") { reply_set(reply, rsp, status); }

Json &layouts_of(Framework &fw) {
    // Replaces a missing or mistyped list with an empty one, so callers can iterate without
    // checking. The reference goes into the live document: writes through it change the settings,
    // and adding or erasing layouts can invalidate references to single entries.
    Json &doc = fw.doc(DOC_OSD);
    if (!doc.contains("osd_layout") || !doc["osd_layout"].is_array())
        doc["osd_layout"] = Json::array();
    return doc["osd_layout"];
}

Json *find_layout(Framework &fw, int id) {
    // value() throws on anything but an object, hence the is_object() test first. The null default
    // lets one integer test cover both a missing id and one of the wrong type.
    for (Json &l : layouts_of(fw))
        if (l.is_object() && l.value("id", Json()).is_number_integer() && l["id"].get<int>() == id)
            return &l;
    return nullptr;
}

Json &resources_of(Json &layout) {
    // Same repair as in layouts_of(), done on the layout passed in.
    if (!layout.contains("resource") || !layout["resource"].is_array())
        layout["resource"] = Json::array();
    return layout["resource"];
}

Json *find_resource(Json &layout, int id) {
    for (Json &r : resources_of(layout))
        if (r.is_object() && r.value("id", Json()).is_number_integer() && r["id"].get<int>() == id)
            return &r;
    return nullptr;
}

int switch_of(const Json &layout) {
    // A missing switch or one that is not an integer counts as off.
    auto it = layout.find("switch");
    return it != layout.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// These types carry an image in img_path; the one other type resource_add() accepts is "time".
bool is_picture(const std::string &type) { return type == "image" || type == "textpng" || type == "scoreboard"; }

// The request's integers (ids, switches, modes, places) are read by the one
// rule: here a fraction or a number past an int is refused; elsewhere
// api_member_needed raises the library's type error for it, which the entry
// answers with "00003", before anything changes.
bool int_at(const Json &o, const char *key) { return api_member_within(o, key, INT_MIN, INT_MAX).has_value(); }

// The values the drawing reads as numbers at every video start: refused
// here unless they are integers, so a bad request cannot break a start.
bool size_ok(const Json &d) { return d.contains("size") && int_at(d["size"], "w") && int_at(d["size"], "h"); }
bool colour_ok(const Json &d, const char *key) {
    if (!d.contains(key))
        return false;
    const Json &c = d[key];
    return int_at(c, "r") && int_at(c, "g") && int_at(c, "b") && int_at(c, "a");
}
bool style_ok(const Json &d) {
    return int_at(d, "font_size") && colour_ok(d, "font_color") && colour_ok(d, "background_color");
}
bool format_ok(const Json &d) {
    // Absent keys pass, because resource_add() stores 0 for them; only a value that is present and
    // not an integer is refused.
    for (const char *k : {"timestp_type", "date_type", "time_type"})
        if (d.contains(k) && !d[k].is_number_integer())
            return false;
    return true;
}

// The picture of a data URL fits the store (a larger one would be kept in
// the settings without its file).
bool picture_fits(const std::string &url) {
    // The limit applies to the decoded bytes, as base64 text is about a third longer: 400
    // characters hold at most 300 bytes.
    for (const char *p : {"data:image/png;base64,", "data:image/jpeg;base64,"}) {
        size_t at = url.find(p);
        if (at != std::string::npos)
            return base64_decode(url.substr(at + strlen(p))).size() <= OSD_PICTURE_MAX;
    }
    return true; // no prefix: the add refuses it
}

// ---- group "osd_layout", getinfo ----

int layout_all_outline(Framework &fw, Json &, Json &reply) {
    // One status serves the whole module, so only a layout that is switched on reports it; the
    // others report 0.
    const int status = fw.osd_layout_status.load();
    Json out = Json::array();
    for (const Json &l : layouts_of(fw)) {
        LOGD("_layout_id  %d \n", l.value("id", Json()).is_number_integer() ? l["id"].get<int>() : -1);
        out.push_back(Json{{"id", l.value("id", Json())},
                           {"name", l.value("name", Json())},
                           {"weight", l.value("weight", Json())},
                           {"height", l.value("height", Json())},
                           {"switch", l.value("switch", Json())},
                           {"layout_status", switch_of(l) == 1 ? status : 0}});
    }
    reply["data"] = out;
    return 0;
}

int layout_info(Framework &fw, Json &req, Json &reply) {
    LOGD("get_layout_info \n");
    if (!req.contains("data") || !req["data"].is_object() || !req["data"].contains("id")) {
        LOGE("webjson not has layout_id \n");
        fail(reply, "error");
        return -1;
    }
    const int id = api_member_needed(req["data"], "id");
    LOGD("get_id %d \n", id);
    // An unknown id is not an error: the reply keeps the "succeed" set by osd_layout_getinfo() and
    // has no data.
    Json *l = find_layout(fw, id);
    if (!l)
        return 0;
    // Works on a deep copy, so the rewritten paths below reach the reply but not the stored
    // settings.
    Json copy = *l;
    for (Json &r : resources_of(copy)) {
        if (r.is_object() && r.value("img_path", Json()).is_string()) {
            std::string p = r["img_path"];
            // Replaces the five characters "/mnt/" where they first occur: "/mnt/osd/1.png"
            // becomes "files/osd/1.png".
            size_t at = p.find("/mnt/");
            if (at != std::string::npos)
                p.replace(at, 5, "files/");
            r["img_path"] = p;
        }
    }
    reply["data"] = copy;
    return 0;
}

int layout_get_unknown(Framework &, Json &, Json &reply) {
    // Returns 0 despite the error reply, whereas the set group's counterpart returns -1.
    fail(reply, "error");
    return 0;
}

// ---- group "osd_layout", setinfo ----

int layout_add(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    // Indexed by id, so the range test below is what keeps a stored id outside the limit from
    // writing past the array.
    bool used[OSD_LAYOUT_MAX] = {};
    Json &list = layouts_of(fw);
    for (const Json &l : list)
        if (l.value("id", Json()).is_number_integer() && l["id"].get<int>() >= 0 && l["id"].get<int>() < OSD_LAYOUT_MAX)
            used[l["id"].get<int>()] = true;
    int id = -1;
    // Takes the lowest free id, so ids of deleted layouts are used again: with 0 and 2 taken, the
    // new layout gets 1 if the limit allows it.
    for (int i = 0; i < OSD_LAYOUT_MAX && id < 0; ++i)
        if (!used[i])
            id = i;
    if (id < 0) {
        fail(reply, "osd layout list can't add !", "120001");
        return -1;
    }
    // A new layout starts switched off and without resources, so adding one draws nothing. Members
    // missing from the request are stored as null.
    list.push_back(Json{{"id", id},
                        {"switch", 0},
                        {"name", d.value("name", Json())},
                        {"weight", d.value("weight", Json())},
                        {"height", d.value("height", Json())},
                        {"resource", Json::array()}});
    reply["layout_id"] = id;
    return 0;
}

int layout_del(Framework &fw, Json &req, Json &reply) {
    const int id = api_member_needed(req.at("data"), "id");
    Json &list = layouts_of(fw);
    for (size_t i = 0; i < list.size(); ++i) {
        Json &l = list[i];
        if (!(l.value("id", Json()).is_number_integer() && l["id"].get<int>() == id))
            continue;
        // Has to run before the erase, which ends the life of the element l refers to; its result
        // is kept so the failure can still be reported afterwards.
        const int r = osd_layout_delete(l);
        list.erase(i);
        if (r < 0) {
            fail(reply, "error");
            return r;
        }
        return 0;
    }
    // Deleting an id that is not in the list counts as success.
    return 0;
}

int layout_switch(Framework &fw, Json &req, Json &reply) {
    // Both numbers are read before anything is changed, so a bad switch value leaves the layouts
    // as they were.
    const int id = api_member_needed(req.at("data"), "id");
    const int want = api_member_needed(req.at("data"), "switch");
    Json &list = layouts_of(fw);
    // The first layout with the wanted id becomes target; shown is the one switched on, which may
    // be the same layout.
    Json *target = nullptr, *shown = nullptr;
    for (Json &l : list) {
        if (l.value("id", Json()).is_number_integer() && l["id"].get<int>() == id && !target)
            target = &l;
        if (switch_of(l) == 1)
            shown = &l;
    }
    if (!target) {
        fail(reply, "error");
        return -1;
    }
    const int current = switch_of(*target);
    // Repeating the current state does nothing, so a layout that is already on is not drawn a
    // second time.
    if (want == current)
        return 0;
    int ret = 0;
    if (want == 0) {
        // The switch is cleared only after the overlay was removed; on failure the layout still
        // counts as on.
        ret = osd_layout_destroy(*target);
        if (ret < 0) {
            LOGE("osd layout close error!ret = %d.", ret);
            fail(reply, "osd layout close error!", "120004");
            return ret;
        }
        (*target)["switch"] = 0;
        // 4 is set by osd_module_release() and must survive until osd_module_init(), as it stops
        // overlays from being created in between.
        if (fw.osd_layout_status.load() != 4)
            fw.osd_layout_status = 0;
        return 0;
    }
    // Switch values other than 0 and 1 are ignored and answered as success.
    if (want != 1)
        return 0;
    // The other layout has to go before the new one is drawn. If removing it fails, both switches
    // keep their values.
    if (shown && shown != target) {
        ret = osd_layout_destroy(*shown);
        if (ret < 0) {
            LOGE("osd_layout_destroy ERROR!ret = %d.", ret);
            fail(reply, "osd layout close error!", "120004");
            return ret;
        }
        (*shown)["switch"] = 0;
    }
    (*target)["switch"] = 1;
    // After the module was released only the switch is recorded; osd_module_init() draws the
    // layout later.
    if (fw.osd_layout_status.load() == 4)
        return 0;
    ret = osd_layout_create(*target);
    // The switch stays 1 here although nothing was drawn; status 2 marks the difference and
    // layout_all_outline() shows it as layout_status.
    if (ret < 0) {
        fw.osd_layout_status = 2;
        LOGE("osd_layout_create ERROR!ret = %d.", ret);
        fail(reply, "osd layout open error!", "120003");
        return ret;
    }
    fw.osd_layout_status = 1;
    return ret;
}

int layout_set_unknown(Framework &, Json &, Json &reply) {
    fail(reply, "error");
    return -1;
}

// ---- group "resource", setinfo ----

Json *layout_of_request(Framework &fw, const Json &d, Json &reply) {
    // A missing layout already puts the error into the reply, so callers only have to return -1 on
    // null.
    Json *l = find_layout(fw, api_member_needed(d, "layout_id"));
    if (!l)
        fail(reply, "layout id not exist!");
    return l;
}

int resource_add(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    Json &list = resources_of(*l);
    // The limit counts the resources of this one layout, not of all layouts together.
    if (list.size() >= OSD_RESOURCE_MAX) {
        fail(reply, "osd resource list can't add !", "120001");
        return -1;
    }
    const std::string type = d.at("type").get<std::string>();
    const bool picture = is_picture(type);
    if (!picture && type != "time") {
        fail(reply, "Error!");
        return -1;
    }
    // A picture needs a size, and a "textpng" its style as well; a "time" resource needs the style
    // and valid format codes but no size.
    const bool typed_ok = picture ? size_ok(d) && (type != "textpng" || style_ok(d)) : style_ok(d) && format_ok(d);
    if (!typed_ok) {
        fail(reply, "Error!");
        return -1;
    }
    // New resources start visible in the top left corner; set_resource_position and
    // set_resource_visible change that afterwards.
    Json res{{"visible", 1}, {"name", d.value("name", Json())}, {"type", type}, {"position", {{"x", 0}, {"y", 0}}}};
    const int lid = l->at("id").get<int>();
    const int status = fw.osd_layout_status.load();
    int ret;
    if (picture) {
        res["size"] = d["size"];
        // The text and its style are kept beside the picture and are returned by layout_info();
        // keys missing from the request become null.
        if (type == "textpng")
            for (const char *k : {"text_content", "font_size", "font_color", "background_color", "font_weight",
                                  "font_family", "font_stroke"})
                res[k] = d.value(k, Json());
        if (type == "scoreboard") {
            res["img_path"] = "";
            res["scoreBoard"] = d.value("scoreBoard", Json());
        } else {
            res["img_path"] = "";
        }
        const std::string url = d.at("img_base64").get<std::string>();
        // Checked before osd_resource_add_img() gets the list, so a picture that is too large
        // leaves no entry behind.
        if (!picture_fits(url)) {
            fail(reply, "Error!");
            return -1;
        }
        ret = osd_resource_add_img(lid, list, res, url, switch_of(*l), status);
    } else {
        for (const char *k : {"font_size", "font_color", "background_color"})
            res[k] = d[k];
        for (const char *k : {"timestp_type", "date_type", "time_type"})
            res[k] = d.value(k, 0);
        // Gets the layout's switch along with the module status, as the picture case does, so both
        // kinds are added with the same knowledge of what is on screen.
        ret = osd_resource_add_time(lid, list, res, switch_of(*l), status);
    }
    if (ret < 0) {
        fail(reply, "Error!");
        return ret;
    }
    return 0;
}

int resource_del(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    const int lid = l->at("id").get<int>();
    const int rid = api_member_needed(d, "resource_id");
    Json &list = resources_of(*l);
    // Doubles as the existence check: a negative result ends the request before anything is
    // destroyed or erased.
    if (osd_resource_setup_layer(lid, rid, 7, list) < 0) {
        fail(reply, "layout id or resource id not exist!");
        return -1;
    }
    int ret = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Json &r = list[i];
        if (!(r.value("id", Json()).is_number_integer() && r["id"].get<int>() == rid))
            continue;
        // The overlay goes first, then the image, and the list entry last, because the type and
        // path are still read from it.
        osd_resource_destroy(lid, rid);
        if (is_picture(r.value("type", std::string())))
            ret = osd_resource_del_img(lid, rid, r.value("img_path", std::string()));
        // The erase invalidates r and shifts later entries, so the loop must stop here. A failed
        // image removal is reported only after the entry is gone.
        list.erase(i);
        break;
    }
    if (ret < 0) {
        fail(reply, "Error!");
        return ret;
    }
    return 0;
}

int resource_visible(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    Json *r = find_resource(*l, api_member_needed(d, "resource_id"));
    // An unknown resource is answered as success, while an unknown layout is an error;
    // resource_position() and resource_attr() do the same.
    if (!r)
        return 0;
    if (osd_resource_setup_visible(l->at("id").get<int>(), api_member_needed(d, "visible"), *r) != 0) {
        fail(reply, "layout id not exist!");
        return -1;
    }
    return 0;
}

int resource_position(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    // Checked before the resource is looked up, so a malformed position is refused even for an
    // unknown resource.
    if (!d.contains("position") || !int_at(d["position"], "x") || !int_at(d["position"], "y")) {
        fail(reply, "Error!");
        return -1;
    }
    Json *r = find_resource(*l, api_member_needed(d, "resource_id"));
    if (!r)
        return 0;
    const Json &at = d["position"];
    const int x = api_member_needed(at, "x"), y = api_member_needed(at, "y");
    if (osd_resource_setup_position(l->at("id").get<int>(), x, y, *r) != 0) {
        fail(reply, "layout id not exist!");
        return -1;
    }
    return 0;
}

int resource_layer(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    // Gets the whole resource list instead of one entry, so there is no lookup here; a negative
    // result becomes the error reply.
    const int ret = osd_resource_setup_layer(l->at("id").get<int>(), api_member_needed(d, "resource_id"),
                                             api_member_needed(d, "layer"), resources_of(*l));
    if (ret < 0) {
        fail(reply, "Error!");
        return ret;
    }
    return 0;
}

int resource_attr(Framework &fw, Json &req, Json &reply) {
    const Json &d = req.at("data");
    // Read first, so a request without a name throws before the resource is touched.
    const std::string name = d.at("name").get<std::string>();
    Json *l = layout_of_request(fw, d, reply);
    if (!l)
        return -1;
    Json *r = find_resource(*l, api_member_needed(d, "resource_id"));
    if (!r)
        return 0;
    // The stored type decides, not one in the request, so this call cannot turn one kind of
    // resource into another. For a "time" resource only the name changes.
    const std::string type = r->value("type", std::string());
    int ret = 0;
    if (is_picture(type)) {
        // Size, style and picture are all checked before the first write, so a refused request
        // leaves the resource unchanged.
        if (!size_ok(d) || (type == "textpng" && !style_ok(d))) {
            fail(reply, "Error!");
            return -1;
        }
        const std::string url = d.at("img_base64").get<std::string>();
        if (!picture_fits(url)) {
            fail(reply, "Error!");
            return -1;
        }
        (*r)["size"]["w"] = d["size"]["w"];
        (*r)["size"]["h"] = d["size"]["h"];
        if (type == "textpng")
            for (const char *k : {"text_content", "font_size", "font_color", "background_color", "font_weight",
                                  "font_family", "font_stroke"})
                (*r)[k] = d.value(k, Json());
        if (type == "scoreboard")
            (*r)["scoreBoard"] = d.value("scoreBoard", Json());
        // Called after the new size and texts were written, so the resource it receives already
        // describes the new picture.
        ret = osd_resource_set_img(l->at("id").get<int>(), *r, url);
    }
    (*r)["name"] = name;
    if (ret < 0) {
        fail(reply, "Error!");
        return ret;
    }
    return 0;
}

int resource_unknown(Framework &, Json &, Json &reply) {
    fail(reply, "Error!");
    return -1;
}

// ---- group "ui" ----

std::recursive_mutex &ui_osd_guard(Framework &fw) { return fw.osd_lock(); }

bool ui_refused_get(Framework &fw) { return is_box_product(fw.get_product_id()); }
// Narrower than the check for reading: a box product that is also an endecoder may use the set
// group but is refused by ui_refused_get().
bool ui_refused_set(Framework &fw) {
    const int pid = fw.get_product_id();
    return is_box_product(pid) && !is_endecoder_product(pid);
}

// Rows that post to the program run outside the lock: a program that
// answers with a request of its own must not wait on it.
int ui_open(Framework &, Json &, Json &) {
    // Sends the key only while the state is 0, so opening an interface that is already open has no
    // effect.
    if (ui_get_osd_state() == 0)
        set_cur_key(125, 1);
    return 0;
}

int ui_close(Framework &, Json &, Json &) {
    // The counterpart of ui_open(): nothing is sent when the state is already 0.
    if (ui_get_osd_state() != 0)
        set_osd_close();
    return 0;
}

int ui_revolve(Framework &fw, Json &req, Json &reply) {
    const int n = api_member_needed(req.at("data"), "mode_id");
    int count = 0;
    {
        // The lock covers only the counting and is released before set_menu_revolve() posts to the
        // program.
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        const Json &doc = fw.doc(DOC_OSD);
        if (doc.contains("menu_revolve_mode") && doc["menu_revolve_mode"].is_object() &&
            doc["menu_revolve_mode"].contains("mode_list") && doc["menu_revolve_mode"]["mode_list"].is_array())
            count = static_cast<int>(doc["menu_revolve_mode"]["mode_list"].size());
    }
    // A list of five modes accepts 0 to 4; with no list the count is 0 and any mode is refused.
    if (n < 0 || n > count - 1) {
        fail(reply, "menu_revolve_mode out of range!", "00011");
        return -1;
    }
    // Mode 4 is not sent on as a rotation: with gforce_enable off the menu is set to 0, with it on
    // nothing is sent. Either way 4 is what gets stored below.
    if (n == 4) {
        if (!fw.gforce_enable.load())
            set_menu_revolve(0);
    } else {
        set_menu_revolve(n);
        if (product_config().menu_rotation)
            ui_set_menu_revolve_mode(n);
    }
    {
        // Taken again for the write, since the lock was dropped while the program was being told.
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        fw.doc(DOC_OSD)["menu_revolve_mode"]["selected_id"] = n;
    }
    GlobalParams gp;
    // Reads the current parameters first, so writing the group back changes only the rotation
    // mode.
    global_params_get(&gp);
    gp.display_rotation.menu_revolve_mode = n;
    global_params_set(&gp, GP_DISPLAY_ROTATION);
    return 0;
}

int ui_prompt(Framework &fw, Json &req, Json &) {
    fw.doc(DOC_OSD)["Prompt Mode"] = api_member_needed(req.at("data"), "mode_id");
    return 0;
}

int ui_control(Framework &, Json &req, Json &) {
    static const int keys[] = {96, 125, 103, 108, 105, 106};
    // opid sits at the top level of the request, not inside "data" as in the other ui rows.
    const int opid = api_member_needed(req, "opid");
    // The value is an index into keys: opid 2 sends 103. Anything outside 0 to 5 is only logged,
    // and the reply still says "succeed".
    if (opid >= 0 && opid < 6)
        set_cur_key(keys[opid], 1);
    else
        LOGD("default: %s\n", req.dump().c_str());
    return 0;
}

int ui_osd_state(Framework &, Json &req, Json &) {
    ui_set_osd_state(api_member_needed(req.at("data"), "osd_state"));
    return 0;
}

int ui_set_unknown(Framework &, Json &, Json &reply) {
    fail(reply, "Error!");
    return -1;
}

int ui_interface(Framework &, Json &, Json &reply) {
    // A type error while the answer is being built becomes an error reply here instead of leaving
    // the function.
    try {
        reply["data"] = Json{{"interface", get_Interface_flag()}};
    } catch (const Json::type_error &e) {
        LOGE("get_Interface_flag: %s\n", e.what());
        fail(reply, "error");
        return -1;
    }
    return 0;
}

int ui_get_revolve(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_OSD);
    // Reading a missing key through a const Json is undefined, so contains() has to come first;
    // null is returned when no mode was stored.
    reply["data"] = doc.contains("menu_revolve_mode") ? doc["menu_revolve_mode"] : Json();
    return 0;
}

int ui_get_prompt(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_OSD);
    // Answers 1 until ui_prompt() has stored a mode.
    reply["data"] = Json{{"Prompt Mode", doc.contains("Prompt Mode") ? doc["Prompt Mode"] : Json(1)}};
    return 0;
}

int ui_get_unknown(Framework &, Json &, Json &reply) {
    fail(reply, "error");
    return 0;
}

const ApiOptionTable kLayoutGet = {
    {{"get_layout_all_outline", layout_all_outline}, {"get_layout_info", layout_info}},
    layout_get_unknown,
};

const ApiOptionTable kLayoutSet = {
    {
        {"layout_add", layout_add, DOC_OSD},
        {"layout_del", layout_del, DOC_OSD},
        {"set_layout_switch", layout_switch, DOC_OSD},
    },
    layout_set_unknown,
};

const ApiOptionTable kResourceSet = {
    {
        {"resource_add", resource_add, DOC_OSD},
        {"resource_del", resource_del, DOC_OSD},
        {"set_resource_visible", resource_visible, DOC_OSD},
        {"set_resource_layer", resource_layer, DOC_OSD},
        {"set_resource_position", resource_position, DOC_OSD},
        {"set_resource_attr", resource_attr, DOC_OSD},
    },
    resource_unknown,
};

// Rows that change the osd document name DOC_OSD. ui_prompt() writes to it without a lock of its
// own and is marked true; ui_revolve() is not marked and locks for itself, because it posts to the
// program in between.
const ApiOptionTable kUiSet = {
    {
        {"ui_open", ui_open},
        {"ui_close", ui_close},
        {"set_menu_revolve_mode", ui_revolve, DOC_OSD},
        {"set_prompt_message_mode", ui_prompt, DOC_OSD, true},
        {"ui_control", ui_control},
        {"set_osd_state", ui_osd_state},
    },
    ui_set_unknown,
    ui_osd_guard,
};

// The marked rows read the document without locking it themselves. They change nothing, and
// DOC_COUNT stands in the document's place so that the flag can follow.
const ApiOptionTable kUiGet = {
    {
        {"get_ui_interface", ui_interface},
        {"get_menu_revolve_mode", ui_get_revolve, DOC_COUNT, true},
        {"get_prompt_message_mode", ui_get_prompt, DOC_COUNT, true},
    },
    ui_get_unknown,
    ui_osd_guard,
};

std::string opt_of(const Json &req) { return req.at("opt").get<std::string>(); }

} // namespace

int osd_layout_getinfo(Framework &fw, Json &req, Json &reply) {
    // Success is filled in before the handler runs, so handlers touch the status only when they
    // fail; one that returns early leaves "succeed" in place.
    reply_set(reply, "succeed", "00000");
    return kLayoutGet.run(opt_of(req), fw, req, reply);
}

int osd_layout_setinfo(Framework &fw, Json &req, Json &reply) {
    LOGD("osd_layout_setinfo \n");
    reply_set(reply, "succeed", "00000");
    return kLayoutSet.run(opt_of(req), fw, req, reply);
}

int osd_resource_setinfo(Framework &fw, Json &req, Json &reply) {
    LOGD("osd_resource_setinfo \n");
    reply_set(reply, "succeed", "00000");
    return kResourceSet.run(opt_of(req), fw, req, reply);
}

int osd_ui_setinfo(Framework &fw, Json &req, Json &reply) {
    // The product is checked before "opt" is read, so a refused product gets the same answer
    // whatever it asks for.
    if (ui_refused_set(fw)) {
        fail(reply, "EnDecoder doesn't have osd module.", "00004");
        return -1;
    }
    reply_set(reply, "succeed", "00000");
    return kUiSet.run(opt_of(req), fw, req, reply);
}

int osd_ui_getinfo(Framework &fw, Json &req, Json &reply) {
    if (ui_refused_get(fw)) {
        fail(reply, "EnDecoder doesn't have osd module.", "00004");
        return -1;
    }
    reply_set(reply, "succeed", "00000");
    return kUiGet.run(opt_of(req), fw, req, reply);
}

int osd_module_init(Framework &fw) {
    const int pid = fw.get_product_id();
    if ((is_box_product(pid) || pid == 13) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.\n");
        return -1;
    }
    // Ends the released state 4, so layout_switch() creates overlays again from here on.
    fw.osd_layout_status = 0;
    for (Json &l : layouts_of(fw)) {
        // Draws the first layout that is switched on and stops there, even if drawing it fails.
        if (switch_of(l) != 1)
            continue;
        // A damaged layout is logged and left off; video starts anyway.
        try {
            fw.osd_layout_status = osd_layout_create(l) >= 0 ? 1 : 2;
        } catch (const Json::exception &e) {
            LOGE("osd layout not drawn: %s\n", e.what());
            fw.osd_layout_status = 2;
        }
        break;
    }
    if (pid == 5) {
        const Json video = fw.get_video_setup();
        // The size comes from the first encoder entry; a missing or non-integer value counts as 0,
        // so the call below may receive 0 by 0.
        int w = 0, h = 0;
        if (video.contains("venc") && video["venc"].is_array() && !video["venc"].empty()) {
            const Json &v = video["venc"][0];
            w = v.value("width", Json()).is_number_integer() ? v["width"].get<int>() : 0;
            h = v.value("height", Json()).is_number_integer() ? v["height"].get<int>() : 0;
        }
        // A failure here is only a warning and does not change the result of the start.
        if (osd_rugged_create_venc(w, h) < 0)
            LOGW("osd_rugged_create failed!\n");
    }
    return 0;
}

int osd_module_release(Framework &fw) {
    const int pid = fw.get_product_id();
    if (is_box_product(pid) && fw.get_workmode_id() == 1) {
        LOGD("Decoder doesn't have osd module.\n");
        return -1;
    }
    // Set before the overlays are removed; until the next osd_module_init() layout_switch()
    // creates none.
    fw.osd_layout_status = 4;
    for (Json &l : layouts_of(fw)) {
        // Goes through all layouts that are on instead of stopping at the first. Their switches
        // stay 1, which is how the next start knows what to draw.
        if (switch_of(l) != 1)
            continue;
        // Caught per layout, so a damaged one does not keep the rest from being removed.
        try {
            osd_layout_destroy(l);
        } catch (const Json::exception &e) {
            LOGE("osd layout not removed: %s\n", e.what());
        }
    }
    if (pid == 5)
        osd_rugged_destroy();
    return 0;
}
