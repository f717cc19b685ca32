// The "patient" group of /patient: the storage chosen for patient data,
// the patient operations, and the report templates and style kept in
// storage_setup.json.
#include "patient.h"
#include "patient_store.h"
#include "photo.h"

#include "framework.h"

#include "../record/storage.h"

#include <mutex>
#include <string>

using patient_store::has;
using patient_store::is_empty;
using patient_store::member;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// "then saved": storage_setup is written after the operation succeeded.
int saved(Framework &fw, Json &reply, int r) {
    if (r == 0 && save_setup_answered(fw, DOC_STORAGE, reply) != 0)
        return -1;
    return r;
}

// "case_template" of storage_setup (the storage guard is held).
Json &templates_of(Framework &fw) {
    Json &setup = fw.doc(DOC_STORAGE);
    Json &t = setup["case_template"];
    if (!t.is_object())
        t = Json::object();
    return t;
}

bool index_inside(const Json &list, const Json &index) {
    return list.is_array() && index.is_number_integer() && index.get<int64_t>() >= 0 &&
           index.get<int64_t>() < static_cast<int64_t>(list.size());
}

void refuse_template(Json &reply) { reply_set(reply, "Please Choose template !!!", ST_PARAM); }
void refuse_empty_list(Json &reply) { reply_set(reply, "The template list is empty !!!", "160009"); }

// Template operations and the report style, all on storage_setup.
int template_op(Framework &fw, const std::string &opt, const Json &data, Json &reply) {
    Guard g(fw.storage_lock());
    Json &setup = fw.doc(DOC_STORAGE);
    if (opt == "set_style_setting") {
        setup["template_file"] = data.at("template_file");
        return saved(fw, reply, 0);
    }
    if (opt == "get_style_setting") {
        if (!setup.contains("template_file")) {
            refuse_template(reply);
            return 0;
        }
        reply["data"]["template_file"] = setup["template_file"];
        return 0;
    }
    const Json ct = setup.contains("case_template") ? setup["case_template"] : Json();
    const Json &list = member(ct, "case_template_list");
    const Json &index = member(ct, "index");
    if (opt == "get_case_template_list") {
        if (is_empty(list))
            refuse_empty_list(reply);
        else
            reply["data"] = list;
        return 0;
    }
    if (opt == "get_choose_template") {
        if (!is_empty(list) && index_inside(list, index))
            reply["data"] = list[index.get<size_t>()];
        else
            refuse_template(reply);
        return 0;
    }
    if (opt == "set_choose_template") {
        const int wanted = data.at("index").get<int>();
        if (!index_inside(list, Json(wanted)))
            return 0;
        templates_of(fw)["index"] = wanted;
        return saved(fw, reply, 0);
    }
    if (opt == "add_template_case") {
        Json &t = templates_of(fw);
        Json &stored = t["case_template_list"];
        if (!stored.is_array() || stored.empty() || is_empty(stored[0])) {
            if (!stored.is_array() || stored.empty())
                stored = Json::array({data});
            else
                stored[0] = data;
            t["index"] = 0;
        } else {
            Json added = data;
            added["Report_name"] =
                Patient_make_report_name(data.at("Report_name").get<std::string>(), stored);
            stored.push_back(std::move(added));
            t["index"] = stored.size() - 1;
        }
        return saved(fw, reply, 0);
    }
    if (opt == "edit_template_case") {
        if (!index_inside(list, index))
            return 0;
        const size_t i = index.get<size_t>();
        Json &stored = templates_of(fw)["case_template_list"];
        const Json chosen = stored[i];
        Json edited = data;
        if (member(data, "Report_name") != member(chosen, "Report_name"))
            edited["report_name"] =
                Patient_make_report_name(data.at("Report_name").get<std::string>(), stored);
        if (has(chosen, "style"))
            edited["style"] = chosen["style"];
        stored[i] = std::move(edited);
        return saved(fw, reply, 0);
    }
    if (opt == "del_case_template") {
        const int at = data.at("index").get<int>();
        if (!index_inside(list, Json(at)))
            return 0;
        Json &stored = templates_of(fw)["case_template_list"];
        stored.erase(stored.begin() + at);
        return saved(fw, reply, 0);
    }
    return GROUP_UNKNOWN;
}

// The template edit_case uses: the chosen one when the request asks for it.
Json report_template(Framework &fw, const Json &data, Json &reply) {
    if (!has(data, "report_index"))
        return Json();
    Guard g(fw.storage_lock());
    const Json &setup = fw.doc(DOC_STORAGE);
    const Json &ct = member(setup, "case_template");
    const Json &list = member(ct, "case_template_list");
    const Json &index = member(ct, "index");
    if (!index_inside(list, index)) {
        refuse_empty_list(reply);
        return Json();
    }
    return list[index.get<size_t>()];
}

} // namespace

int patient_handler(Framework &fw, Json &req, Json &reply, bool) {
    reply_set(reply, RSP_OK, ST_OK);
    const std::string opt = req.at("opt").get<std::string>();
    const Json data = req.contains("data") ? req["data"] : Json();

    Json choice;
    {
        Guard g(fw.storage_lock());
        choice = member(fw.doc(DOC_STORAGE), "choose_storage_path");
    }
    if (choice.is_null()) {
        // No storage chosen is a refusal, not a success.
        reply_set(reply, "Please select the disk first", "100002");
        return 0;
    }
    const int s = choice.get<int>();
    // The storage list names the SD card "TF": it is known by its index.
    for (const auto &st : Storage_get_info_json()) {
        if (member(st, "status") != Json(0))
            continue;
        if (s == 0 && member(st, "index") == Json(0)) {
            reply_set(reply, "sdcard is unidentified", "100002");
            return -1;
        }
        if (s == 1 && member(st, "name") == Json("USB1")) {
            reply_set(reply, "USB1 is unidentified", "100002");
            return -1;
        }
    }

    if (opt == "add_message_task")
        return saved(fw, reply, Patient_add_message_task(reply, data, s));
    if (opt == "del_message_task")
        return Patient_del_message_task(data, s);
    if (opt == "del_patient_task")
        return Patient_del_Patient_task(data, s);
    if (opt == "edit_message_task")
        return Patient_edit_message_task(data, s);
    if (opt == "edit_patient_task")
        return Patient_edit_Patient_task(reply, data, s);
    if (opt == "get_message_task")
        return Patient_get_message_task(reply, data, s);
    if (opt == "get_case")
        return Patient_get_case_task(reply, data, s);
    if (opt == "get_message_page")
        return saved(fw, reply, Patient_search_message_task(reply, data, s));
    if (opt == "image")
        return saved(fw, reply, Patient_set_default_image(reply, data));
    if (opt == "get_current_patient") {
        if (Patient_get_current_case(reply, s) == -1) {
            reply_set(reply, "Please choose patient first", "110001");
            return -1;
        }
        return saved(fw, reply, 0);
    }
    if (opt == "edit_case") {
        const Json chosen = report_template(fw, data, reply);
        const int r = Patient_edit_report_task(data, s, chosen);
        if (r == -1)
            refuse_empty_list(reply);
        else if (r == -2)
            reply["status"] = "160010";
        return r;
    }
    const int r = template_op(fw, opt, data, reply);
    if (r == GROUP_UNKNOWN) {
        reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
        return -1;
    }
    return r;
}
