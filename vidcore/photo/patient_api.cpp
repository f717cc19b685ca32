// The "patient" group of /patient: the storage chosen for patient data,
// the patient operations, and the report templates and style kept in
// storage_setup.json.
#include "patient.h"
#include "patient_store.h"
#include "photo.h"

#include "api_entry.h"
#include "api_options.h"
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

// The request's "data" (null without one).
Json data_of(Json &req) { return req.contains("data") ? req["data"] : Json(); }

// A patient request: the storage it works on, which patient_handler reads
// and checks once before any option runs.
struct PatientRequest {
    Framework *fw;
    int storage;
};

int add_message_task(PatientRequest &p, Json &req, Json &reply) {
    return Patient_add_message_task(reply, data_of(req), p.storage);
}

int del_message_task(PatientRequest &p, Json &req, Json &) { return Patient_del_message_task(data_of(req), p.storage); }

int del_patient_task(PatientRequest &p, Json &req, Json &) { return Patient_del_Patient_task(data_of(req), p.storage); }

int edit_message_task(PatientRequest &p, Json &req, Json &) { return Patient_edit_message_task(data_of(req), p.storage); }

int edit_patient_task(PatientRequest &p, Json &req, Json &reply) {
    return Patient_edit_Patient_task(reply, data_of(req), p.storage);
}

int get_message_task(PatientRequest &p, Json &req, Json &reply) {
    return Patient_get_message_task(reply, data_of(req), p.storage);
}

int get_case(PatientRequest &p, Json &req, Json &reply) { return Patient_get_case_task(reply, data_of(req), p.storage); }

int get_message_page(PatientRequest &p, Json &req, Json &reply) {
    return Patient_search_message_task(reply, data_of(req), p.storage);
}

int image(PatientRequest &, Json &req, Json &reply) { return Patient_set_default_image(reply, data_of(req)); }

int get_current_patient(PatientRequest &p, Json &, Json &reply) {
    if (Patient_get_current_case(reply, p.storage) == -1) {
        reply_set(reply, "Please choose patient first", "110001");
        return -1;
    }
    return 0;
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

int edit_case(PatientRequest &p, Json &req, Json &reply) {
    Framework &fw = *p.fw;
    const Json data = data_of(req);
    const Json chosen = report_template(fw, data, reply);
    const int r = Patient_edit_report_task(data, p.storage, chosen);
    if (r == -1)
        refuse_empty_list(reply);
    else if (r == -2)
        reply["status"] = "160010";
    return r;
}

// Template operations and the report style, all on storage_setup, under
// the storage guard (their rows are locked).

// The stored template list and the chosen index, as they were before the
// option changes them.
struct StoredTemplates {
    Json list;
    Json index;
};

StoredTemplates stored_templates(Framework &fw) {
    Json &setup = fw.doc(DOC_STORAGE);
    const Json ct = setup.contains("case_template") ? setup["case_template"] : Json();
    return {member(ct, "case_template_list"), member(ct, "index")};
}

int set_style_setting(PatientRequest &p, Json &req, Json &) {
    Framework &fw = *p.fw;
    fw.doc(DOC_STORAGE)["template_file"] = data_of(req).at("template_file");
    return 0;
}

int get_style_setting(PatientRequest &p, Json &, Json &reply) {
    Framework &fw = *p.fw;
    Json &setup = fw.doc(DOC_STORAGE);
    if (!setup.contains("template_file")) {
        refuse_template(reply);
        return 0;
    }
    reply["data"]["template_file"] = setup["template_file"];
    return 0;
}

int get_case_template_list(PatientRequest &p, Json &, Json &reply) {
    Framework &fw = *p.fw;
    const StoredTemplates t = stored_templates(fw);
    if (is_empty(t.list))
        refuse_empty_list(reply);
    else
        reply["data"] = t.list;
    return 0;
}

int get_choose_template(PatientRequest &p, Json &, Json &reply) {
    Framework &fw = *p.fw;
    const StoredTemplates t = stored_templates(fw);
    if (!is_empty(t.list) && index_inside(t.list, t.index))
        reply["data"] = t.list[t.index.get<size_t>()];
    else
        refuse_template(reply);
    return 0;
}

// A choice outside the list changes and saves nothing.
int set_choose_template(PatientRequest &p, Json &req, Json &reply) {
    Framework &fw = *p.fw;
    const StoredTemplates t = stored_templates(fw);
    // A template's place by the one integer rule: a fraction or a number
    // past an int is the entry's "00003", not a place cut or wrapped to one.
    const int wanted = api_member_needed(data_of(req), "index");
    if (!index_inside(t.list, Json(wanted)))
        return 0;
    templates_of(fw)["index"] = wanted;
    return saved(fw, reply, 0);
}

int add_template_case(PatientRequest &p, Json &req, Json &) {
    Framework &fw = *p.fw;
    const Json data = data_of(req);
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
        added["Report_name"] = Patient_make_report_name(data.at("Report_name").get<std::string>(), stored);
        stored.push_back(std::move(added));
        t["index"] = stored.size() - 1;
    }
    return 0;
}

int edit_template_case(PatientRequest &p, Json &req, Json &reply) {
    Framework &fw = *p.fw;
    const StoredTemplates t = stored_templates(fw);
    if (!index_inside(t.list, t.index))
        return 0;
    const Json data = data_of(req);
    const size_t i = t.index.get<size_t>();
    Json &stored = templates_of(fw)["case_template_list"];
    const Json chosen = stored[i];
    Json edited = data;
    if (member(data, "Report_name") != member(chosen, "Report_name"))
        edited["report_name"] = Patient_make_report_name(data.at("Report_name").get<std::string>(), stored);
    if (has(chosen, "style"))
        edited["style"] = chosen["style"];
    stored[i] = std::move(edited);
    return saved(fw, reply, 0);
}

int del_case_template(PatientRequest &p, Json &req, Json &reply) {
    Framework &fw = *p.fw;
    const StoredTemplates t = stored_templates(fw);
    const int at = api_member_needed(data_of(req), "index");
    if (!index_inside(t.list, Json(at)))
        return 0;
    Json &stored = templates_of(fw)["case_template_list"];
    stored.erase(stored.begin() + at);
    return saved(fw, reply, 0);
}

int unknown_option(PatientRequest &, Json &, Json &reply) {
    reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
    return -1;
}

std::recursive_mutex &storage_guard(PatientRequest &p) { return p.fw->storage_lock(); }

// "then saved": the rows naming storage_setup write it once the operation
// succeeded; an operation that may succeed without a change saves itself.
const ApiOptionTableOf<PatientRequest> kPatientOptions = {
    {
        {"add_message_task", add_message_task, DOC_STORAGE},
        {"del_message_task", del_message_task},
        {"del_patient_task", del_patient_task},
        {"edit_message_task", edit_message_task},
        {"edit_patient_task", edit_patient_task},
        {"get_message_task", get_message_task},
        {"get_case", get_case},
        {"get_message_page", get_message_page, DOC_STORAGE},
        {"image", image, DOC_STORAGE},
        {"get_current_patient", get_current_patient, DOC_STORAGE},
        {"edit_case", edit_case},
        {"set_style_setting", set_style_setting, DOC_STORAGE, true},
        {"get_style_setting", get_style_setting, DOC_COUNT, true},
        {"get_case_template_list", get_case_template_list, DOC_COUNT, true},
        {"get_choose_template", get_choose_template, DOC_COUNT, true},
        {"set_choose_template", set_choose_template, DOC_COUNT, true},
        {"add_template_case", add_template_case, DOC_STORAGE, true},
        {"edit_template_case", edit_template_case, DOC_COUNT, true},
        {"del_case_template", del_case_template, DOC_COUNT, true},
    },
    unknown_option,
    storage_guard,
};

} // namespace

int patient_handler(Framework &fw, Json &req, Json &reply, bool) {
    reply_set(reply, RSP_OK, ST_OK);
    const std::string opt = req.at("opt").get<std::string>();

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

    PatientRequest p{&fw, s};
    return kPatientOptions.run(opt, p, req, reply);
}
