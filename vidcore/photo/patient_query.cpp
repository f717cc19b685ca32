// Patient list queries: the whole list sorted, and the searched, grouped
// and paged view. Both work on a copy and never write the document.
#include "patient.h"
#include "patient_store.h"

#include "log.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

using namespace patient_store;

namespace {

// The stored list, or null when the storage has no document or no list.
Json stored_list(int storage_id) {
    const std::string root = record_root(storage_id);
    if (root.empty())
        return Json();
    Json doc = read_doc(config_path_of_root(root), false);
    // member gives a reference into doc or to a shared null, so the return copies the list before
    // doc is destroyed.
    const Json &list = member(doc, "patient_list");
    return list.is_array() ? list : Json();
}

// Sorts by the order `sort` names. Every record must hold the key with its
// type, else the whole query fails: a mixed list has no order to show.
void sort_list(Json &list, int sort) {
    const char *key = nullptr;
    bool descending = false;
    switch (sort) {
    case 0: key = "case_num"; descending = true; break;
    case 1: key = "id"; descending = true; break;
    case 2: key = "firstname"; descending = true; break;
    case 3: key = "case_num"; break;
    case 4: key = "id"; break;
    case 5: key = "firstname"; break;
    default: return; // the stored order
    }
    // Only case_num compares as a number; id and firstname compare as strings, byte by byte, so
    // ascending order puts id "10" before "9".
    const bool numeric = std::string(key) == "case_num";
    // The whole list is checked before the sort, since the comparator indexes const records by key
    // and must not meet a missing one. A throw here leaves the list as it was.
    for (const auto &r : list) {
        const Json &v = member(r, key);
        if (numeric ? !v.is_number() : !v.is_string())
            throw std::runtime_error(std::string("sort key ") + key + " missing or of another type");
    }
    // Descending order swaps the operands instead of negating the result: equal keys must compare
    // false both ways, as std::sort requires. Records with equal keys may end up in either order.
    std::sort(list.begin(), list.end(), [&](const Json &a, const Json &b) {
        bool less;
        if (numeric)
            less = descending ? a[key].get<int64_t>() > b[key].get<int64_t>()
                              : a[key].get<int64_t>() < b[key].get<int64_t>();
        else
            less = descending ? b[key].get_ref<const std::string &>() < a[key].get_ref<const std::string &>()
                              : a[key].get_ref<const std::string &>() < b[key].get_ref<const std::string &>();
        return less;
    });
}

bool contains(const Json &text, const std::string &needle) {
    return text.is_string() && text.get_ref<const std::string &>().find(needle) != std::string::npos;
}

std::string text_of(const Json &j) { return j.is_string() ? j.get<std::string>() : std::string(); }

} // namespace

// Replaces list with the matching records in their old order. An unknown mode matches nothing, and
// an exception leaves list untouched because the matches gather in kept.
void Patient_search_filter(Json &list, const std::string &text, int search_mode) {
    bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int number = 0;
    if (search_mode == 4) {
        if (text.empty())
            throw std::invalid_argument("empty case number");
        // "007" becomes 7 and finds case 7. A text such as "7a" is no error but leaves digits
        // false, so mode 4 then matches nothing.
        if (digits)
            number = std::stoi(text); // out_of_range above 32 bits
    }
    Json kept = Json::array();
    for (const auto &r : list) {
        bool whole = true;
        // A record lacking one of these six members is dropped in every mode, even when the
        // searched one is there; the const indexing below relies on it.
        for (const char *k : {"case_num", "id", "firstname", "secondname", "thirdname", "doctor"})
            whole = whole && has(r, k);
        if (!whole)
            continue;
        bool match = false;
        switch (search_mode) {
        case 1: match = contains(r["id"], text); break;
        case 2:
            // The names are joined without a separator, so a match can span them: "Ann" and "Lee"
            // are found by "nnLe". A name that is no string counts as empty.
            match = (text_of(r["firstname"]) + text_of(r["secondname"]) + text_of(r["thirdname"])).find(text) !=
                    std::string::npos;
            break;
        case 3: match = contains(r["doctor"], text); break;
        case 4: match = digits && r["case_num"] == Json(number); break;
        default: break;
        }
        if (match)
            kept.push_back(r);
    }
    list = std::move(kept);
}

// Keeps the first record of each patient_id, so the order of source decides which case stands for
// a patient: ids 5, 7, 5 give the first 5 and the 7.
void Patient_unique_patients(const Json &source, Json &target) {
    for (const auto &r : source) {
        if (!has(r, "patient_id"))
            continue;
        bool seen = false;
        for (const auto &t : target)
            seen = seen || member(t, "patient_id") == r["patient_id"];
        if (!seen)
            target.push_back(r);
    }
}

void Patient_cases_of_patient(const Json &source, Json &target, int patient_id) {
    for (const auto &r : source)
        if (member(r, "patient_id") == Json(patient_id))
            target.push_back(r);
}

int Patient_get_message_task(Json &reply, const Json &data, int storage_id) {
    const int sort = has(data, "sort") ? data["sort"].get<int>() : 0;
    Json list = stored_list(storage_id);
    if (is_empty(list)) {
        reply["data"] = Json::array();
        return 0;
    }
    try {
        sort_list(list, sort);
    } catch (const std::exception &e) {
        LOGE("error e.what()=%s \n", e.what());
        reply_set(reply, "No patient information was obtained", "160002");
        return 0;
    }
    reply["data"] = std::move(list);
    return 0;
}

int Patient_search_message_task(Json &reply, const Json &data, int storage_id) {
    const Json &control = member(data, "control");
    // A missing control is null here, for which has is false, so this one test covers both levels.
    if (!has(data, "search_mode") || !has(data, "message_mode") || !has(data, "sort") ||
        !has(control, "currentPage") || !has(control, "default_Num")) {
        reply["total"] = 0;
        reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
        return 0;
    }
    const int search_mode = data["search_mode"].get<int>();
    const int message_mode = data["message_mode"].get<int>();
    const int sort = data["sort"].get<int>();
    const bool search = search_mode != 0 && has(data, "message");

    Json list = stored_list(storage_id);
    Json rows = Json::array();
    if (message_mode == 2) {
        if (!has(data, "patient_id") || is_empty(list)) {
            reply_set(reply, "The patient does not exist", "160003");
            reply["total"] = 0;
            return 0;
        }
        // The patient's cases are picked before the sort, so a bad sort key in another patient's
        // record cannot fail this query.
        Patient_cases_of_patient(list, rows, data["patient_id"].get<int>());
        sort_list(rows, sort);
        if (search)
            Patient_search_filter(rows, data["message"].get<std::string>(), search_mode);
    } else if (is_empty(list)) {
        reply["data"] = Json::array();
        reply["total"] = 0;
        return 0;
    } else {
        // The order of steps matters: sort, filter, then reduce to patients. With sort 0 each
        // patient is shown by the highest matching case number, and a search finds a patient by
        // any of their cases.
        sort_list(list, sort);
        if (search)
            Patient_search_filter(list, data["message"].get<std::string>(), search_mode);
        if (message_mode == 1)
            Patient_unique_patients(list, rows);
        else
            rows = std::move(list);
    }

    // Pages count from 1; the arithmetic is that of unsigned 32-bit numbers,
    // so page 0 and absurd sizes come out empty instead of wrapping around.
    const uint32_t total = static_cast<uint32_t>(rows.size());
    const uint32_t page = static_cast<uint32_t>(control["currentPage"].get<int64_t>());
    const uint32_t size = static_cast<uint32_t>(control["default_Num"].get<int64_t>());
    // Page 3 of size 10 in 25 rows gives end 30, begin 20 and stop 25, so rows 20 to 24. Page 0
    // gives end 0 and begin 4294967286, and the range is empty.
    const uint32_t end = page * size;
    const uint32_t begin = end - size;
    const uint32_t stop = end < total ? end : total;
    reply["total"] = total;
    // total counts the rows before paging; a page past the end sets nothing else and leaves "data"
    // as it came in.
    if (begin < stop) {
        Json out = Json::array();
        for (uint32_t i = begin; i < stop; ++i)
            out.push_back(rows[i]);
        reply["data"] = std::move(out);
    }
    return 0;
}
