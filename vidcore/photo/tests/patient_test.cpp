// Patient cases of the medical edition on a staged SD card: adding,
// numbering, editing and deleting cases, the reports and templates, the
// default report image and the list queries; the /patient group through
// its handler.
#include "patient.h"

#include "framework.h"
#include "framework_root.h"
#include "hostroot.h"
#include "panel.h"
#include "photo.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A path as the device sees it. Each file access has to put it through fs_path first, as the
// fixture's helpers do.
const std::string kRoot = "/mnt/sdcard/DCIM/QuraDVR";
const std::string kConfig = kRoot + "/config.json";

// One object for the whole run. SetUp hands its address to the storage and record code, and static
// storage keeps that address valid after a test's fixture is gone.
ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

// Stages a card with an empty case list and gives the tests helpers that read the files back. Most
// checks therefore look at what reached config.json and the case folders, and not only at the
// reply.
class PatientTest : public ::testing::Test {
  protected:
    // The mounts table is written before DiskMoniterInit runs, and the case root is made before
    // config.json is stored, because an output stream creates no folders.
    void SetUp() override {
        ASSERT_TRUE(make_dirs("/mnt/sdcard", 0755));
        spit("/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n");
        DiskMoniterInit();
        // The probe the monitor pass makes: the card is up.
        StorageInfo card = storage_info_copy(0);
        storage_check_nas_connection(0, &card);
        storage_info_store(0, card);
        config().product_id = 4;
        config().patient_mode = 1;
        storage_set_product_config(&config());
        record_set_product_config(&config());
        ASSERT_TRUE(make_dirs(kRoot, 0775));
        // Both lists start empty and "current_patient" is absent. ReadingACaseAndTheCurrentPatient
        // counts on that for its first answer, "Please select the patient first".
        store(Json{{"record_task_list", Json::array()}, {"patient_list", Json::array()}});
    }
    // The recorder's list lives in the process and not on the card, so the entries one test pushes
    // would still be there for the next. It is cleared under its own mutex.
    void TearDown() override {
        std::lock_guard<std::mutex> lk(record_task_list_json().mutex);
        record_task_list_json().storages.clear();
    }

    // Replaces the whole file. Binary mode keeps the bytes as given, and the parent folder has to
    // exist already.
    static void spit(const std::string &device_path, const std::string &text) {
        std::ofstream out(fs_path(device_path), std::ios::trunc | std::ios::binary);
        out << text;
    }
    // The result of read_file is not passed on, so a test that must tell a missing file from an
    // empty one asks exists() instead.
    static std::string slurp(const std::string &device_path) {
        std::string s;
        read_file(fs_path(device_path), &s);
        return s;
    }
    // access follows links, so a link whose target is gone counts as absent.
    static bool exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }
    // The document given becomes the entire file. A test that changes one key therefore starts
    // from doc(), edits that copy and stores all of it.
    static void store(const Json &doc) { spit(kConfig, doc.dump(4) + "\n"); }
    // Parses the file anew at each call, so a Json taken earlier does not follow later writes.
    // Text that is not JSON throws and fails the test.
    static Json doc() { return Json::parse(slurp(kConfig)); }
    // An add puts its record at the front, so index 0 is the case added last and the oldest case
    // is at the end.
    static Json list() { return doc()["patient_list"]; }
    // Each case folder has a second copy of its record, under "patient_info". An edit has to reach
    // both this file and the list, and the tests check the two apart.
    static Json case_doc(int n) { return Json::parse(slurp(kRoot + "/case_" + std::to_string(n) + "/patient_info.json")); }
    static std::string folder(int n) { return kRoot + "/case_" + std::to_string(n); }

    // The tasks are handed a reply that already says success and change "rsp" and "status" only to
    // refuse. A reply still equal to this one means that nothing was refused and no data was
    // added.
    static Json ok_reply() { return Json{{"rsp", "succeed"}, {"status", "00000"}}; }
    // Adds a case; the reply and the result.
    static std::pair<Json, int> add(const Json &data) {
        Json reply = ok_reply();
        int r = Patient_add_message_task(reply, data, 0);
        return {reply, r};
    }
    // The expected lists are not alphabetical: Json keeps the order of insertion, so comparing
    // these names also fixes the order in which a record's keys are written.
    static std::vector<std::string> keys(const Json &obj) {
        std::vector<std::string> k;
        for (auto it = obj.begin(); it != obj.end(); ++it)
            k.push_back(it.key());
        return k;
    }
    // A stored case as the add makes it, for lists staged by hand.
    static Json rec(int case_num, int patient_id, const std::string &id, const std::string &first,
                    const std::string &second = "", const std::string &doctor = "") {
        // "patient_case" is 1 whatever the case, and "patient_case_amount" is left out. A test
        // that depends on either has to set it, as the deletion of a patient does with the amount.
        return Json{{"id", id},
                    {"firstname", first},
                    {"secondname", second},
                    {"thirdname", ""},
                    {"gender", 0},
                    {"patient_id", patient_id},
                    {"patient_case", 1},
                    {"case_num", case_num},
                    {"check_time", Json::object()},
                    {"check_info", nullptr},
                    {"year", ""},
                    {"month", ""},
                    {"day", ""},
                    {"doctor", doctor},
                    {"message", ""},
                    {"path", folder(case_num)}};
    }

    // The card is staged by hand; the /patient group's tests add the
    // factory settings for their Framework.
    FrameworkRoot root_{FrameworkRoot::kEmpty};
};

// ---- records and numbering --------------------------------------------------

TEST(PatientBirthDate, ValidDays) {
    // Today is 2024-06-15.
    struct Case {
        // The rows sit on the edges. Today passes and tomorrow does not; 1900 is no leap year
        // because it divides by 100 but not by 400, while 2000 does. At the old end 1874 passes,
        // 150 years before 2024, and the last day of 1873 fails.
        int y, m, d, valid;
    } cases[] = {
        {2024, 2, 29, 1},  {2000, 2, 29, 1}, {1900, 2, 29, 0}, {2023, 2, 29, 0}, {2023, 4, 31, 0},
        {2023, 12, 31, 1}, {2023, 13, 1, 0}, {2023, 1, 0, 0},  {2024, 6, 15, 1}, {2024, 6, 16, 0},
        {2024, 7, 1, 0},   {2010, 6, 20, 1}, // today's month of an earlier year
        {1874, 1, 1, 1},   {1873, 12, 31, 0}, {2025, 1, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Patient_birth_date_valid(2024, 6, 15, c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(PatientTest, FirstAddFillsTheRecordTheCaseFolderAndTheCurrentPatient) {
    Json stored = doc();
    stored["record_task_list"] = Json::array({Json{{"index", "sdcard_0"}}});
    store(stored);
    // An empty request makes the add fill in everything. The case number 1 gives both the id,
    // padded to eight digits as "00000001", and the first name "Patient1"; the gender becomes -1.
    auto [reply, r] = add(Json::object());
    ASSERT_EQ(r, 0) << reply.dump();
    EXPECT_EQ(reply, ok_reply());

    Json d = doc();
    EXPECT_EQ(d["record_task_list"], stored["record_task_list"]); // foreign keys kept
    ASSERT_EQ(d["patient_list"].size(), 1u);
    Json p = d["patient_list"][0];
    EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "firstname", "secondname", "thirdname", "gender", "patient_id",
                                                  "patient_case", "case_num", "check_time", "check_info", "year",
                                                  "month", "day", "doctor", "message", "path",
                                                  "patient_case_amount"}));
    EXPECT_EQ(p["id"], "00000001");
    EXPECT_EQ(p["firstname"], "Patient1");
    EXPECT_EQ(p["gender"], -1);
    EXPECT_EQ(p["patient_id"], 1);
    EXPECT_EQ(p["patient_case"], 1);
    EXPECT_EQ(p["case_num"], 1);
    EXPECT_EQ(p["patient_case_amount"], 1);
    EXPECT_EQ(p["year"], "");
    EXPECT_EQ(p["doctor"], "");
    EXPECT_EQ(p["path"], folder(1));
    // The request sent no check_time, so the add supplies the six parts. Only their names and
    // order are compared here, not their values.
    EXPECT_EQ(keys(p["check_time"]), (std::vector<std::string>{"year", "month", "day", "hour", "minute", "second"}));
    // The copies are taken before the count.
    Json copy = p;
    copy.erase("patient_case_amount");
    EXPECT_EQ(d["current_patient"], copy);
    EXPECT_EQ(case_doc(1)["patient_info"], copy);
    // The same record is thus held in "current_patient", in the case folder and in what
    // Patient_get_current returns.
    EXPECT_EQ(Patient_get_current(0), copy);

    // Without "add_mode" the request makes a new patient, so patient_id rises together with
    // case_num. No id was sent, and it is again made from the case number although the other
    // fields are the request's.
    auto [reply2, r2] = add(Json{{"firstname", "Ann"}, {"gender", 1}, {"doctor", "Lee"}});
    ASSERT_EQ(r2, 0);
    p = list()[0];
    EXPECT_EQ(p["case_num"], 2);
    EXPECT_EQ(p["patient_id"], 2);
    EXPECT_EQ(p["id"], "00000002");
    EXPECT_EQ(p["firstname"], "Ann");
    EXPECT_EQ(p["gender"], 1);
    EXPECT_EQ(p["doctor"], "Lee");
    EXPECT_EQ(slurp(kConfig).back(), '\n');
}

TEST_F(PatientTest, FurtherCaseOfAKnownPatient) {
    // Four adds, numbered 1 to 4: A7, B1, then A7 twice more with add_mode 1. The list is newest
    // first, so A7's cases are at indexes 0, 1 and 3 and B1's is at 2.
    ASSERT_EQ(add(Json{{"id", "A7"}, {"firstname", "Ann"}, {"secondname", "Lee"}, {"gender", 1},
                       {"year", "1980"}, {"month", "1"}, {"day", "2"}})
                  .second,
              0);
    ASSERT_EQ(add(Json{{"id", "B1"}}).second, 0);
    ASSERT_EQ(add(Json{{"add_mode", 1}, {"id", "A7"}}).second, 0);
    ASSERT_EQ(add(Json{{"add_mode", 1}, {"id", "A7"}, {"year", "1990"}, {"month", "3"}, {"day", "4"}}).second, 0);

    Json l = list();
    ASSERT_EQ(l.size(), 4u);
    Json p = l[0];
    // A further case has the birth date ahead of "gender", where a first case has it after
    // "check_info". The order of keys depends on the way the record was made.
    EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "firstname", "secondname", "thirdname", "year", "month", "day",
                                                  "gender", "patient_id", "patient_case", "case_num", "check_time",
                                                  "check_info", "doctor", "message", "path",
                                                  "patient_case_amount"}));
    EXPECT_EQ(p["firstname"], "Ann");
    EXPECT_EQ(p["secondname"], "Lee");
    EXPECT_EQ(p["gender"], 1);
    EXPECT_EQ(p["patient_id"], 1);
    // This counts the patient's own cases, here the third of A7, while case_num counts over the
    // whole list and is 4. The names, gender and patient_id come from the patient's earlier
    // record.
    EXPECT_EQ(p["patient_case"], 3);
    EXPECT_EQ(p["case_num"], 4);
    EXPECT_EQ(p["year"], "1990"); // the birth date is the request's
    // Case 3 was added without a date, and it does not take over the 1980 of case 1.
    EXPECT_EQ(l[1]["year"], "");
    for (int i : {0, 1, 3})
        EXPECT_EQ(l[i]["patient_case_amount"], 3) << i;
    EXPECT_EQ(l[2]["patient_case_amount"], 1);

    // An id nobody has: only the id and the common keys.
    ASSERT_EQ(add(Json{{"add_mode", 1}, {"id", "Z9"}}).second, 0);
    p = list()[0];
    // Such a record has no "patient_id", "patient_case", "firstname" or "gender". Code that walks
    // the list has to expect records without them.
    EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "case_num", "check_time", "check_info", "year", "month", "day",
                                                  "doctor", "message", "path"}));
    EXPECT_EQ(list().size(), 5u);
}

TEST_F(PatientTest, RefusedAddsWriteNothingAndLeaveNoFolder) {
    ASSERT_EQ(add(Json{{"id", "A7"}}).second, 0);
    // Each row but the last is refused for its data and the last for the storage's status alone,
    // its id being free. The date in the future is in the year 2999, so that row does not hang on
    // the clock.
    struct Case {
        const char *what;
        Json data;
        int storage_status;
        // -1 where the request's data is refused, -2 where the storage is.
        int result;
        const char *rsp, *status;
    } cases[] = {
        {"duplicate id", Json{{"id", "A7"}}, 1, -1, "Patient id duplication", "160007"},
        {"tomorrow", Json{{"year", "2999"}, {"month", "1"}, {"day", "1"}}, 1, -1, "Entering a date is not legal",
         "160005"},
        {"no 30 February", Json{{"year", "2000"}, {"month", "2"}, {"day", "30"}}, 1, -1,
         "Entering a date is not legal", "160005"},
        {"storage full", Json{{"id", "C3"}}, 2, -2, "Failed to add patient information", "100001"},
    };
    const std::string before = slurp(kConfig);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copied, changed in one field and stored back, so the rest stays as the probe in SetUp
        // left it.
        StorageInfo s = storage_info_copy(0);
        s.status = c.storage_status;
        storage_info_store(0, s);
        auto [reply, r] = add(c.data);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(reply["rsp"], c.rsp);
        EXPECT_EQ(reply["status"], c.status);
        EXPECT_EQ(slurp(kConfig), before);
        // Case 1 is on the card, so case_2 is the folder a refused add would have made.
        EXPECT_FALSE(exists(folder(2)));
    }
    // The last row left the status at 2. It goes back to 1 so that the throw checked next comes
    // from the date's text and not from a refusal by the storage.
    StorageInfo s = storage_info_copy(0);
    s.status = 1;
    storage_info_store(0, s);
    // A birth-date text that is no number is a bad request.
    EXPECT_ANY_THROW(add(Json{{"year", "x"}, {"month", "1"}, {"day", "1"}}));
    EXPECT_EQ(slurp(kConfig), before);
}

TEST_F(PatientTest, CaseNumbersAndGeneratedIds) {
    // The rows share one card: config.json is replaced for each, but the folders made by earlier
    // adds stay. The order therefore counts, as {41, 0, 42} needs case_42 to be free and the row
    // after it needs it taken.
    struct Case {
        int last;           // highest stored case, 0 for none
        int stale;          // a folder left over without a record, 0 for none
        int expect;
        const char *id;
    } cases[] = {
        {0, 0, 1, "00000001"},
        {41, 0, 42, "00000042"},
        {41, 42, 43, "00000043"}, // never a number whose folder is there
        {99999998, 0, 99999999, "99999999"},
        {99999999, 0, 100000000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last);
        Json l = Json::array();
        if (c.last)
            l.push_back(rec(c.last, 1, "X", "X"));
        store(Json{{"patient_list", l}});
        // The add of the row before has already made case_42, so make_dirs has to accept a folder
        // that exists.
        if (c.stale) {
            ASSERT_TRUE(make_dirs(folder(c.stale), 0775));
        }
        // This number comes from the list alone. With 41 as the highest case and case_42 left over
        // it still says 42, and it is the add that goes on to 43.
        EXPECT_EQ(Patient_next_case_num(0), c.last + 1);
        ASSERT_EQ(add(Json::object()).second, 0);
        Json p = list()[0];
        EXPECT_EQ(p["case_num"], c.expect);
        // Ids have eight digits, so 99999999 is the last number that yields one. Case 100000000 is
        // stored with an empty id, while its first name is still made from the number.
        EXPECT_EQ(p["id"], c.id);
        EXPECT_EQ(p["firstname"], "Patient" + std::to_string(c.expect));
    }
}

TEST_F(PatientTest, ABirthDateWithAnEmptyPartIsStoredEmpty) {
    ASSERT_EQ(add(Json{{"year", ""}, {"month", "2"}, {"day", "3"}}).second, 0);
    ASSERT_EQ(add(Json{{"year", "2001"}, {"month", nullptr}, {"day", "3"}}).second, 0);
    ASSERT_EQ(add(Json{{"year", "2001"}, {"month", "02"}, {"day", "03"}}).second, 0);
    Json l = list();
    // Newest first, so 1 and 2 are the adds with a null month and an empty year. One such part
    // empties all three, and the add succeeds instead of being refused for its date.
    for (int i : {1, 2})
        EXPECT_EQ(std::vector<Json>({l[i]["year"], l[i]["month"], l[i]["day"]}), std::vector<Json>({"", "", ""}));
    // A complete date is kept as the text that was sent: "02" does not become "2".
    EXPECT_EQ(std::vector<Json>({l[0]["year"], l[0]["month"], l[0]["day"]}), std::vector<Json>({"2001", "02", "03"}));
}

TEST_F(PatientTest, EditingOneCaseRefreshesTheCurrentPatientOnlyForThatCase) {
    ASSERT_EQ(add(Json{{"id", "A"}}).second, 0);
    ASSERT_EQ(add(Json{{"id", "B"}}).second, 0); // current
    // Every key an edit needs, except case_num, which each call below sets to pick the case.
    Json edit{{"id", "B2"},     {"firstname", "Bo"}, {"secondname", "X"}, {"thirdname", nullptr},
              {"year", "2000"}, {"month", "1"},      {"day", "1"},        {"doctor", "D"},
              {"gender", 0},    {"message", "m"},    {"check_info", {{"k", 1}}}};

    // Case 1 is not the current one: the add of B made case 2 current. The edit must show in the
    // list, where case 1 is at index 1, and leave "current_patient" alone.
    edit["case_num"] = 1;
    ASSERT_EQ(Patient_edit_message_task(edit, 0), 0);
    EXPECT_EQ(doc()["current_patient"]["id"], "B");
    EXPECT_EQ(list()[1]["id"], "B2");

    edit["case_num"] = 2;
    ASSERT_EQ(Patient_edit_message_task(edit, 0), 0);
    Json d = doc();
    EXPECT_EQ(d["current_patient"]["firstname"], "Bo");
    EXPECT_EQ(d["patient_list"][0]["thirdname"], ""); // a null third name is stored empty
    EXPECT_EQ(d["patient_list"][0]["check_info"], (Json{{"k", 1}}));
    Json info = case_doc(2)["patient_info"];
    EXPECT_TRUE(info["thirdname"].is_null()); // and kept as sent in the case
    EXPECT_EQ(info["doctor"], "D");

    // Without every key nothing of the record changes.
    ASSERT_EQ(Patient_edit_message_task(Json{{"case_num", 2}, {"id", "Q"}}, 0), 0);
    // The task returned 0 for the incomplete request as well, so only the stored id shows that it
    // was ignored.
    EXPECT_EQ(list()[0]["id"], "B2");
}

TEST_F(PatientTest, EditingAPatientChangesAllItsCasesOrNothing) {
    // Patient 1 gets cases 1 and 2 with the id A, patient 2 gets case 3 with the id B. In the
    // list, newest first, case 3 is at index 0 and patient 1's cases are at 1 and 2.
    ASSERT_EQ(add(Json{{"id", "A"}}).second, 0);
    ASSERT_EQ(add(Json{{"add_mode", 1}, {"id", "A"}}).second, 0);
    ASSERT_EQ(add(Json{{"id", "B"}}).second, 0);
    const std::string before = slurp(kConfig);
    // An edit writes to the list and to the case files. Both are kept for comparison, so a refusal
    // that came after the first write would be noticed.
    const std::string case1 = slurp(folder(1) + "/patient_info.json");
    Json base{{"patient_id", 1}, {"firstname", "Ann"}, {"secondname", "L"}, {"thirdname", nullptr},
              {"gender", 1},     {"year", "1970"},     {"month", "5"},      {"day", "6"}};
    struct Case {
        const char *id;
        const char *rsp, *status;
    } refusals[] = {{"", "The ID cannot be empty", "160008"}, {"B", "Patient id duplication", "160007"}};
    for (const auto &c : refusals) {
        // All other fields are valid in both rows, so the refusal can only come from the id.
        Json data = base;
        data["id"] = c.id;
        Json reply = ok_reply();
        EXPECT_EQ(Patient_edit_Patient_task(reply, data, 0), -1);
        EXPECT_EQ(reply["rsp"], c.rsp);
        EXPECT_EQ(reply["status"], c.status);
        EXPECT_EQ(slurp(kConfig), before);
        EXPECT_EQ(slurp(folder(1) + "/patient_info.json"), case1);
    }
    Json data = base;
    data["id"] = "A"; // its own id stays allowed
    Json reply = ok_reply();
    ASSERT_EQ(Patient_edit_Patient_task(reply, data, 0), 0);
    Json l = list();
    for (int i : {1, 2}) {
        EXPECT_EQ(l[i]["firstname"], "Ann");
        EXPECT_EQ(l[i]["thirdname"], "");
        EXPECT_EQ(l[i]["year"], "1970");
        EXPECT_EQ(l[i]["gender"], 1);
    }
    EXPECT_EQ(l[0]["id"], "B");
    for (int n : {1, 2})
        EXPECT_EQ(case_doc(n)["patient_info"]["firstname"], "Ann");
    // The file of the other patient's case has to stay out of the edit too.
    EXPECT_EQ(case_doc(3)["patient_info"]["id"], "B");
}

TEST_F(PatientTest, ReadingACaseAndTheCurrentPatient) {
    Json reply = ok_reply();
    // With no current patient the result is still 0, and the refusal stands in the reply alone. A
    // caller that looks only at the result would miss it.
    EXPECT_EQ(Patient_get_current_case(reply, 0), 0);
    EXPECT_EQ(reply["rsp"], "Please select the patient first");
    EXPECT_EQ(reply["status"], "160003");

    ASSERT_EQ(add(Json{{"id", "A"}}).second, 0);
    ASSERT_EQ(add(Json{{"id", "B"}}).second, 0);
    reply = ok_reply();
    EXPECT_EQ(Patient_get_current_case(reply, 0), 0);
    EXPECT_EQ(reply["data"]["id"], "B");
    reply = ok_reply();
    EXPECT_EQ(Patient_get_case_task(reply, Json{{"case_num", 1}}, 0), 0);
    EXPECT_EQ(reply["data"]["id"], "A");
    // A number that no record has and a request without any number get the same answer, and both
    // return 0 without "data".
    for (const Json &data : {Json{{"case_num", 9}}, Json::object()}) {
        reply = ok_reply();
        EXPECT_EQ(Patient_get_case_task(reply, data, 0), 0);
        EXPECT_EQ(reply["rsp"], "The case does not exist");
        EXPECT_FALSE(reply.contains("data"));
    }

    // The current case left the list without being cleared.
    Json d = doc();
    // Index 0 is case 2, the newest and current one. Its folder and "current_patient" stay, so the
    // two now name a case that the list lacks.
    d["patient_list"].erase(0);
    store(d);
    reply = ok_reply();
    // Unlike the answer for no patient chosen, this one returns -1.
    EXPECT_EQ(Patient_get_current_case(reply, 0), -1);
    EXPECT_EQ(reply["rsp"], "The patient information dose not exist");
    EXPECT_FALSE(reply.contains("data"));

    // Deleting the current case clears it.
    ASSERT_EQ(add(Json{{"id", "C"}}).second, 0);
    // The new case is number 3: the highest in the list is 1, which would give 2, but case_2 is
    // still on the card and its number is passed over.
    ASSERT_EQ(Patient_del_message_task(Json{{"case_num", 3}}, 0), 0);
    reply = ok_reply();
    EXPECT_EQ(Patient_get_current_case(reply, 0), 0);
    EXPECT_EQ(reply["rsp"], "Please select the patient first");
    EXPECT_TRUE(Patient_get_current(0).is_null());
}

// ---- deleting ---------------------------------------------------------------

TEST_F(PatientTest, DeletingTheOnlyCaseRemovesItsWholeFolder) {
    ASSERT_EQ(add(Json::object()).second, 0);
    // A folder within the folder, with a file in it, so that removing only the files at the top
    // would leave case_1 behind.
    ASSERT_TRUE(make_dirs(folder(1) + "/.thumbnail", 0775));
    spit(folder(1) + "/.thumbnail/a.jpg", "x");
    spit(folder(1) + "/a.jpg", "x");
    ASSERT_EQ(Patient_del_message_task(Json{{"case_num", 1}}, 0), 0);
    Json d = doc();
    // The list is left as an empty array. The key does not disappear.
    EXPECT_EQ(d["patient_list"], Json::array());
    EXPECT_TRUE(d["current_patient"].is_null());
    EXPECT_FALSE(exists(folder(1)));
    // The number is free again.
    ASSERT_EQ(add(Json::object()).second, 0);
    EXPECT_EQ(list()[0]["case_num"], 1);
}

TEST_F(PatientTest, DeletingAPatientRemovesItsCasesAndRecordingsOnly) {
    // Cases 1..5: patient 1 has 3 and 5, patient 2 has 1, 2 and 4.
    Json l = Json::array();
    // Counted down so that the list is newest first, as an add would leave it. Index 2 is then
    // case 3, a case of patient 1, and as "current_patient" it has to be cleared by the deletion.
    for (int n : {5, 4, 3, 2, 1}) {
        l.push_back(rec(n, n == 3 || n == 5 ? 1 : 2, "P" + std::to_string(n), "N"));
        ASSERT_TRUE(make_dirs(folder(n), 0775));
        spit(folder(n) + "/v.mp4", "x");
    }
    // No patient here has nine cases. The 3 found on each remaining record must come from a new
    // count over cases 4, 2 and 1.
    for (auto &r : l)
        r["patient_case_amount"] = 9;
    store(Json{{"record_task_list", Json::array()}, {"patient_list", l}, {"current_patient", l[2]}});
    // The recorder holds recordings of cases 3, 4 and 5.
    {
        StorageRecords entry;
        RecordTask t;
        t.index = "sdcard_0";
        t.storage_id = 0;
        entry.tasks.push_back(t);
        for (int n : {3, 4, 5}) {
            RecordFile f;
            f.task_id = "sdcard_0";
            f.filename = "v.mp4";
            f.file_url = folder(n) + "/v.mp4";
            f.case_num = n;
            entry.files.push_back(f);
        }
        // The mutex is not recursive, and the lock ends with this block. Held any longer, it would
        // hang the test as soon as the deletion took it too.
        std::lock_guard<std::mutex> lk(record_task_list_json().mutex);
        record_task_list_json().storages.push_back(entry);
    }

    ASSERT_EQ(Patient_del_Patient_task(Json{{"patient_id", 1}}, 0), 0);
    Json d = doc();
    std::vector<int> left;
    for (const auto &r : d["patient_list"]) {
        left.push_back(r["case_num"]);
        EXPECT_EQ(r["patient_case_amount"], 3);
    }
    EXPECT_EQ(left, (std::vector<int>{4, 2, 1}));
    EXPECT_TRUE(d["current_patient"].is_null());
    for (int n : {3, 5})
        EXPECT_FALSE(exists(folder(n))) << n;
    for (int n : {1, 2, 4})
        EXPECT_TRUE(exists(folder(n) + "/v.mp4")) << n;
    // The staged document had no "storage_files", so the deletion wrote it from the recorder's
    // list. The recordings of cases 3 and 5 are gone from it and that of case 4 is left.
    ASSERT_EQ(d["storage_files"].size(), 1u);
    EXPECT_EQ(d["storage_files"][0]["case_num"], 4);
}

TEST_F(PatientTest, DeletionNeverReachesOutsideTheRecordRoot) {
    // A sentinel outside the card, a link to it inside a case folder, and a
    // tampered record whose case number is a path.
    ASSERT_TRUE(make_dirs("/mnt/outside", 0755));
    spit("/mnt/outside/keep", "x");
    ASSERT_TRUE(make_dirs("/mnt/sdcard/keep", 0755));
    spit("/mnt/sdcard/keep/file", "x");
    ASSERT_EQ(add(Json::object()).second, 0);
    // Removing case_1 has to take away the link itself and must not go through it into the folder
    // behind.
    ASSERT_EQ(symlink(fs_path("/mnt/outside").c_str(), fs_path(folder(1) + "/link").c_str()), 0);
    Json d = doc();
    Json bad = rec(0, 1, "Q", "Q");
    // Appended to ".../DCIM/QuraDVR/case_", this text climbs from case_1 to QuraDVR, to DCIM and
    // to /mnt/sdcard, and ends at /mnt/sdcard/keep. That folder is on the card, so a check against
    // the mount alone would let it go.
    bad["case_num"] = "1/../../../keep";
    // The record's own path points outside the card as well, so deleting by either field would
    // destroy one of the two kept files.
    bad["path"] = "/mnt/outside";
    // First in the list, while case_1 is still there to resolve the path.
    d["patient_list"].insert(d["patient_list"].begin(), bad);
    store(d);

    ASSERT_EQ(Patient_del_Patient_task(Json{{"patient_id", 1}}, 0), 0);
    // The tampered record leaves the list with the other one, since both carry patient_id 1; only
    // the removal of its folder is held back.
    EXPECT_EQ(list(), Json::array());
    EXPECT_TRUE(exists("/mnt/outside/keep"));
    EXPECT_TRUE(exists("/mnt/sdcard/keep/file"));
}

// ---- reports ----------------------------------------------------------------

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(PatientReport, WrappingTexts) {
    const std::string cjk = "\xe4\xb8\xad"; // one three-byte character
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += cjk;
    // At width 57 a line takes 58 one-byte characters, 59 bytes with its line feed. At width 96 it
    // takes 32 characters of 3 units each, so the line is 97 bytes long with three-byte
    // characters, 65 with two-byte and 129 with four-byte ones; the other 8 of the 40 make the
    // last line.
    struct Case {
        std::string src;
        // A text that is cut keeps one line fewer than the limit: 8 for 9, 6 for 7 and none at all
        // for 1.
        int width, limit;
        std::vector<size_t> line_sizes; // each but the last ends in a line feed
        // 0 when the whole text fits, -2 when its end was cut off.
        int result;
    } cases[] = {
        {std::string(600, 'a'), 57, 9, std::vector<size_t>(8, 59), -2},
        {std::string(600, 'a'), 57, 7, std::vector<size_t>(6, 59), -2},
        {forty, 96, 5, {97, 24}, 0},
        // Two- and four-byte characters take 3 units each and stay whole.
        {repeat("\xc3\xa9", 40), 96, 5, {65, 16}, 0},          // é
        {repeat("\xf0\x9f\x98\x80", 40), 96, 5, {129, 32}, 0}, // an emoji
        {"a" + repeat("\xc3\xa9", 20), 8, 3, {6, 5}, -2},
        {"ab\ncd", 57, 9, {3, 2}, 0},
        {"", 57, 9, {}, 0},
        {"abc", 57, 1, {}, -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src.substr(0, 8) + "/" + std::to_string(c.limit));
        // Starts with other text, so a result that is appended instead of assigned fails, most
        // plainly in the row with the empty source.
        std::string out = "junk";
        EXPECT_EQ(Patient_wrap_report_text(c.src, out, c.width, c.limit), c.result);
        std::vector<size_t> sizes;
        // Splits after each line feed and counts it with its line. A text that ends in one
        // therefore adds no empty line at the end.
        for (size_t at = 0; at < out.size();) {
            size_t nl = out.find('\n', at);
            size_t end = nl == std::string::npos ? out.size() : nl + 1;
            sizes.push_back(end - at);
            at = end;
        }
        EXPECT_EQ(sizes, c.line_sizes) << out;
        // dump throws on text that is not valid UTF-8, which is what a break inside a character
        // would leave.
        EXPECT_NO_THROW(Json(out).dump()) << "not UTF-8: " << out;
    }
}

TEST_F(PatientTest, EditingAReport) {
    ASSERT_EQ(add(Json::object()).second, 0);
    const std::string findings(600, 'f');
    Json data{{"case_num", 1},
              {"check_time", {{"year", 2024}, {"month", 12}, {"day", 31}, {"hour", 23}, {"minute", 59}, {"second", 59}}},
              {"report_info", {{"check_finding", findings}, {"check_prompt", "ok"}, {"extra", 1}}}};
    Json style1{{"Report_name", "R"}, {"style", 1}};
    // -2 says that the finding was cut, not that the edit failed: the record is stored all the
    // same, with the template passed as the third argument since the request has none.
    EXPECT_EQ(Patient_edit_report_task(data, 0, style1), -2);
    Json p = list()[0];
    EXPECT_EQ(p["case_template"], style1);
    const std::string stored = p["check_info"]["check_finding"];
    // Eight lines of 58 characters and a line feed are 472 bytes, so 464 of the 600 characters
    // sent are kept.
    EXPECT_EQ(stored.size(), 8u * 59);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(stored.substr(i * 59, 59), std::string(58, 'f') + "\n");
    EXPECT_EQ(p["check_info"]["check_prompt"], "ok");
    // Keys of the report that the edit does not know are stored along with the others.
    EXPECT_EQ(p["check_info"]["extra"], 1);
    EXPECT_EQ(p["check_info"]["report_name"], "report_20241231235959.pdf");
    EXPECT_EQ(case_doc(1)["patient_info"], p);

    // A request template wins; single digits are written without zeros.
    data["check_time"] = Json{{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 9}, {"minute", 7}, {"second", 2}};
    data["case_template"] = Json{{"Report_name", "S"}, {"style", 0}};
    // Half the length fits without a cut, hence the result 0 this time.
    data["report_info"]["check_finding"] = std::string(300, 'f');
    EXPECT_EQ(Patient_edit_report_task(data, 0, style1), 0);
    p = list()[0];
    EXPECT_EQ(p["check_info"]["report_name"], "report_202435972.pdf");
    EXPECT_EQ(p["case_template"]["Report_name"], "S");

    const std::string before = slurp(kConfig);
    // There is no case 7. The result is 0 again, and the unchanged file shows that nothing was
    // stored.
    EXPECT_EQ(Patient_edit_report_task(Json{{"case_num", 7}, {"report_info", Json::object()}}, 0, style1), 0);
    EXPECT_EQ(slurp(kConfig), before);
}

TEST(PatientReport, TemplateNames) {
    // "Report" and "Report1" are taken, so the next free number gives "Report2". The last entry
    // has no name at all and must be passed over without an error.
    Json list = Json::array({Json{{"Report_name", "Report"}}, Json{{"Report_name", "Report1"}}, Json::object()});
    EXPECT_EQ(Patient_make_report_name("Report", list), "Report2");
    EXPECT_EQ(Patient_make_report_name("Free", list), "Free");
    EXPECT_EQ(Patient_make_report_name("Report", Json::array()), "Report");
}

TEST(PanelBase64, Decodes) {
    // Padding may be missing, and a single character left at the end yields no byte. Decoding
    // stops at the first character outside the alphabet, a line feed included: of "TW*Fu" only
    // "TW" counts, which is enough for one byte.
    struct Case {
        const char *in;
        // A std::string and not a C string, because a decoded value may hold NUL bytes.
        std::string out;
    } cases[] = {
        {"TWFu", "Man"},      {"TWE=", "Ma"},       {"TWE", "Ma"},   {"TQ==", "M"},
        {"TWFuT", "Man"},     {"TWFu\nTWFu", "Man"}, {"", ""},       {"/+/+", std::string("\xff\xef\xfe", 3)},
        {"AAAA", std::string(3, '\0')}, {"TW*Fu", "M"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
}

TEST_F(PatientTest, DefaultReportImage) {
    ASSERT_TRUE(make_dirs("/mnt/appsconfig", 0755));
    const std::string png = "/mnt/appsconfig/red_ten.png", jpg = "/mnt/appsconfig/red_ten.jpg";
    // An image of the other type is already there. Setting a PNG has to remove it, so that one
    // default image remains and not two.
    spit(jpg, "old");
    Json reply = ok_reply();
    // "\x89PNG" in base64, after the data URL prefix.
    EXPECT_EQ(Patient_set_default_image(reply, Json{{"img_base64", "data:image/png;base64,iVBORw=="}}), 0);
    EXPECT_EQ(slurp(png), "\x89PNG");
    EXPECT_FALSE(exists(jpg));

    EXPECT_EQ(Patient_set_default_image(reply, Json{{"img_base64", "data:image/jpeg;base64,/9j/"}}), 0);
    EXPECT_EQ(slurp(jpg), "\xff\xd8\xff");
    EXPECT_FALSE(exists(png));

    // The type is refused before anything is touched: the JPEG stored by the call above stays.
    EXPECT_EQ(Patient_set_default_image(reply, Json{{"img_base64", "data:image/gif;base64,R0lG"}}), -1);
    EXPECT_EQ(slurp(jpg), "\xff\xd8\xff");
    // The function leaves the reply alone even when it refuses, so its caller has to go by the
    // result.
    EXPECT_EQ(reply, ok_reply());
}

// ---- list queries -------------------------------------------------------------

class PatientQueryTest : public PatientTest {
  protected:
    void SetUp() override {
        PatientTest::SetUp();
        // Ten cases of three patients, newest first as stored.
        const int owner[11] = {0, 1, 2, 3, 1, 2, 3, 1, 2, 1, 3};
        const char *first[4] = {"", "Ann", "Bob", "Cy"};
        Json l = Json::array();
        for (int n = 10; n >= 1; --n)
            l.push_back(rec(n, owner[n], "ID" + std::to_string(owner[n]), first[owner[n]], "Lee",
                            owner[n] == 2 ? "House" : "Grey"));
        store(Json{{"patient_list", l}});
    }
    static Json page(Json data) {
        Json reply = ok_reply();
        // A query returns 0 even when it is refused, so the tests of refusals look at "rsp",
        // "status" and "total".
        EXPECT_EQ(Patient_search_message_task(reply, data, 0), 0);
        return reply;
    }
    // Mode 0 lists all cases, mode 1 one row per patient and mode 2 the cases of one patient, for
    // which the caller adds "patient_id". Pages are counted from 1.
    static Json request(int mode, int sort, int current, int size) {
        return Json{{"search_mode", 0},
                    {"message_mode", mode},
                    {"sort", sort},
                    {"control", {{"currentPage", current}, {"default_Num", size}}}};
    }
    static std::vector<int> cases_of(const Json &reply) {
        std::vector<int> v;
        // A page without rows has no "data", and reading a missing key of a const Json is not
        // allowed, hence the check.
        if (reply.contains("data"))
            for (const auto &r : reply["data"])
                v.push_back(r["case_num"]);
        return v;
    }
};

TEST_F(PatientQueryTest, SortOrders) {
    // 0 to 2 sort downwards and 3 to 5 upwards, by the same three keys in the same order.
    struct Case {
        int sort;
        const char *key;
        bool descending;
    } cases[] = {{0, "case_num", true}, {1, "id", true},  {2, "firstname", true},
                 {3, "case_num", false}, {4, "id", false}, {5, "firstname", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sort);
        Json reply = ok_reply();
        ASSERT_EQ(Patient_get_message_task(reply, Json{{"sort", c.sort}}, 0), 0);
        ASSERT_EQ(reply["data"].size(), 10u);
        for (size_t i = 1; i < 10; ++i) {
            const Json &a = reply["data"][i - 1][c.key], &b = reply["data"][i][c.key];
            // Cases of one patient share their id and first name, so equal neighbours have to
            // pass. Their order among themselves is not checked.
            EXPECT_TRUE(c.descending ? !(a < b) : !(b < a)) << a << " then " << b;
        }
    }
    // A sort number outside the table leaves the records in their stored order.
    Json reply = ok_reply();
    ASSERT_EQ(Patient_get_message_task(reply, Json{{"sort", 9}}, 0), 0);
    EXPECT_EQ(cases_of(reply), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(PatientQueryTest, PatientsPagedByNewestCase) {
    // Each patient is shown by the newest case: 10 for patient 3, 9 for patient 1 and 8 for
    // patient 2. Two to a page, that makes {10, 9} and {8}; pages 3 and 0 are empty, while the
    // total stays 3.
    struct Case {
        int page;
        std::vector<int> rows;
    } cases[] = {{1, {10, 9}}, {2, {8}}, {3, {}}, {0, {}}};
    for (const auto &c : cases) {
        Json reply = page(request(1, 0, c.page, 2));
        EXPECT_EQ(reply["total"], 3) << c.page;
        EXPECT_EQ(cases_of(reply), c.rows) << c.page;
        // An empty page leaves "data" out altogether and does not send an empty array.
        EXPECT_EQ(reply.contains("data"), !c.rows.empty()) << c.page;
    }
    // All cases, the last page short; absurd sizes wrap to nothing.
    EXPECT_EQ(cases_of(page(request(0, 3, 4, 3))), (std::vector<int>{10}));
    EXPECT_EQ(cases_of(page(request(0, 3, 1, 0))), (std::vector<int>{}));
    EXPECT_EQ(cases_of(page(request(0, 3, -1, 3))), (std::vector<int>{}));
}

TEST_F(PatientQueryTest, OnePatientsCases) {
    Json data = request(2, 3, 1, 10);
    data["patient_id"] = 1;
    Json reply = page(data);
    EXPECT_EQ(reply["total"], 4);
    EXPECT_EQ(cases_of(reply), (std::vector<int>{1, 4, 7, 9}));

    // An id that no patient has is an ordinary search with no hits, and the status stays at
    // success. Only a request without the key is answered as an error.
    data["patient_id"] = 8;
    reply = page(data);
    EXPECT_EQ(reply["total"], 0);
    EXPECT_EQ(reply["status"], "00000");
    data.erase("patient_id");
    reply = page(data);
    EXPECT_EQ(reply["rsp"], "The patient does not exist");
    EXPECT_EQ(reply["status"], "160003");
    EXPECT_EQ(reply["total"], 0);
}

TEST_F(PatientQueryTest, Searches) {
    Json d = doc();
    d["patient_list"][0]["firstname"] = "Zed"; // case 10
    d["patient_list"][0]["thirdname"] = "Kay";
    d["patient_list"][1].erase("doctor"); // case 9 takes no part in searches
    // Appended behind case 1, where an add would never put it. It still leads the results below,
    // because sort 0 goes by case number.
    d["patient_list"].push_back(rec(12, 4, "ID4", "Ann", "Lee"));
    store(d);
    // Name searches look at the three names joined without spaces: "nnLe" is found in "AnnLee" and
    // "LeeKay" in "ZedLeeKay". Case 9 is an Ann Lee too, but without a doctor it drops out. An
    // unknown mode finds nothing, and without a message no filter applies, so case 9 is back.
    struct Case {
        int mode;
        const char *text; // null: no "message"
        std::vector<int> rows;
    } cases[] = {
        {2, "nnLe", {12, 7, 4, 1}},
        {2, "LeeKay", {10}},
        {1, "ID3", {10, 6, 3}},
        {3, "House", {8, 5, 2}},
        {4, "12", {12}},
        {4, "1a", {}},
        {7, "Ann", {}},
        {3, nullptr, {12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + (c.text ? c.text : "-"));
        // Twenty to a page is more than the eleven records, so each match is on the first page and
        // the total can be compared with the rows.
        Json data = request(0, 0, 1, 20);
        data["search_mode"] = c.mode;
        if (c.text)
            data["message"] = c.text;
        Json reply = page(data);
        EXPECT_EQ(cases_of(reply), c.rows);
        EXPECT_EQ(reply["total"], c.rows.size());
    }
    Json data = request(0, 0, 1, 20);
    data["search_mode"] = 4;
    // An empty text holds no number and the other is too large for an int. Both throw, whereas
    // "1a" above is answered with an empty result.
    for (const char *bad : {"", "99999999999"}) {
        data["message"] = bad;
        EXPECT_ANY_THROW(page(data)) << bad;
    }
}

TEST_F(PatientQueryTest, RefusalsAndEmptyLists) {
    Json data = request(0, 0, 1, 2);
    data["control"].erase("default_Num");
    Json reply = page(data);
    EXPECT_EQ(reply["rsp"], "param group not support !!!");
    EXPECT_EQ(reply["status"], "00003");
    EXPECT_EQ(reply["total"], 0);

    Json d = doc();
    // Index 3 is case 7. Without a first name it cannot be sorted by that key.
    d["patient_list"][3].erase("firstname");
    store(d);
    reply = ok_reply();
    EXPECT_EQ(Patient_get_message_task(reply, Json{{"sort", 5}}, 0), 0);
    EXPECT_EQ(reply["rsp"], "No patient information was obtained");
    EXPECT_EQ(reply["status"], "160002");
    // The paged search throws on the same record that Patient_get_message_task answers with status
    // 160002.
    EXPECT_ANY_THROW(page(request(0, 5, 1, 2)));

    // With config.json gone the plain list succeeds with an empty "data" array, unlike a page
    // without rows, which has no "data".
    ASSERT_EQ(unlink(fs_path(kConfig).c_str()), 0);
    reply = ok_reply();
    EXPECT_EQ(Patient_get_message_task(reply, Json::object(), 0), 0);
    EXPECT_EQ(reply, (Json{{"rsp", "succeed"}, {"status", "00000"}, {"data", Json::array()}}));
}

// ---- the /patient group -----------------------------------------------------------

class PatientApiTest : public PatientTest {
  protected:
    // The card is staged first, and the factory settings have to be there before the framework is
    // made from them.
    void SetUp() override {
        PatientTest::SetUp();
        ASSERT_TRUE(root_.copy_factory());
        fw = &root_.make_framework();
        ASSERT_TRUE(fw->ok());
        // The framework hands the storages its own product; ours is 4.
        storage_set_product_config(&config());
    }
    // In reverse order of SetUp: the framework goes first, and then the base class clears the
    // recorder's list.
    void TearDown() override {
        root_.drop_framework();
        PatientTest::TearDown();
    }
    // Enters at patient_handler with a request already parsed. The reply starts as an empty
    // object, so a status of success is the handler's own and not left over from the test; tests
    // of raw request text call patient_setup instead.
    Json call(const std::string &opt, const Json &data = Json::object()) {
        Json req{{"group", "patient"}, {"opt", opt}, {"data", data}};
        Json reply = Json::object();
        last = patient_handler(*fw, req, reply, true);
        return reply;
    }
    // Reads the settings file and not the framework's document in memory, so it shows that a
    // change was really saved.
    Json saved_setup() {
        Json d;
        EXPECT_EQ(load_json_file(fs_path("/mnt/appsconfig/config/storage_setup.json"), d), 0);
        return d;
    }
    static std::vector<std::string> names(const Json &list) {
        std::vector<std::string> v;
        for (const auto &t : list)
            v.push_back(t["Report_name"]);
        return v;
    }
    Framework *fw = nullptr; // root_'s
    int last = 0;
};

TEST_F(PatientApiTest, TheChosenStorageMustBeThere) {
    Json reply = call("add_message_task");
    EXPECT_EQ(reply["status"], "00000");
    EXPECT_EQ(list().size(), 1u);
    EXPECT_EQ(call("get_current_patient")["data"]["case_num"], 1);
    EXPECT_EQ(call("nonsense")["status"], "00003");

    // Case 1 is on storage 0 and can be read, so each row's failure comes from the chosen storage
    // alone. Storage 2 gets as far as the search for the case and finds none.
    struct Case {
        Json choice; // null: none chosen
        int absent;  // the storage listed with status 0 (-1: none)
        const char *rsp, *status;
    } cases[] = {
        {nullptr, -1, "Please select the disk first", "100002"},
        {0, 0, "sdcard is unidentified", "100002"},
        {1, 1, "USB1 is unidentified", "100002"},
        {2, 2, "The case does not exist", "160003"}, // no check for storage 2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rsp);
        {
            // The settings document is shared with the framework and is changed only under its
            // lock. The block ends the lock before the request is made.
            std::lock_guard<std::recursive_mutex> g(fw->storage_lock());
            if (c.choice.is_null())
                fw->doc(DOC_STORAGE).erase("choose_storage_path");
            else
                fw->doc(DOC_STORAGE)["choose_storage_path"] = c.choice;
        }
        StorageInfo saved{};
        if (c.absent >= 0) {
            saved = storage_info_copy(c.absent);
            StorageInfo s = saved;
            s.status = 0;
            storage_info_store(c.absent, s);
        }
        reply = call("get_case", Json{{"case_num", 1}});
        EXPECT_EQ(reply["rsp"], c.rsp);
        EXPECT_EQ(reply["status"], c.status);
        // Put back so that the next row has only its own storage missing.
        if (c.absent >= 0)
            storage_info_store(c.absent, saved);
    }
}

TEST_F(PatientApiTest, BadRequestsThroughTheRouteWriteNothing) {
    ASSERT_EQ(call("add_message_task")["status"], "00000");
    const std::string before = slurp(kConfig);
    // The types matter both ways: a name and a birth year have to be text, while the parts of
    // check_time have to be numbers. Case 1 exists, so the last row fails for its year and not for
    // an unknown case.
    const char *bodies[] = {
        R"({"group":"patient","data":{}})",                                            // no opt
        R"({"group":"patient","opt":"add_message_task","data":{"firstname":7}})",     // a number for a text
        R"({"group":"patient","opt":"add_message_task","data":{"year":1990,"month":"1","day":"1"}})",
        R"({"group":"patient","opt":"edit_case","data":{"case_num":1,"check_time":{"year":"x"}}})",
    };
    for (const char *body : bodies) {
        Json reply = Json::object();
        // Called directly, a task throws on a value it cannot use. Here the exception has become
        // the result -1 and status 00003.
        EXPECT_EQ(patient_setup(*fw, body, reply), -1) << body;
        EXPECT_EQ(reply["status"], "00003") << body;
        EXPECT_EQ(slurp(kConfig), before) << body;
    }
}

// A report in a script of two- or four-byte characters is wrapped between
// characters: the edit is stored (cut where it is too long), never refused.
TEST_F(PatientApiTest, AReportInAnyScriptIsWrappedAndStored) {
    {
        std::lock_guard<std::recursive_mutex> g(fw->storage_lock());
        // Without the factory's entry the template list starts empty, and "T", added next, becomes
        // the chosen one that edit_case needs.
        fw->doc(DOC_STORAGE).erase("case_template");
    }
    call("add_template_case", Json{{"Report_name", "T"}, {"style", 0}});
    ASSERT_EQ(call("add_message_task")["status"], "00000");
    struct Case {
        std::string finding;
        // 160010 answers a report that was stored with its end cut off. It is the route's form of
        // the -2 that Patient_edit_report_task returns.
        const char *status;
    } cases[] = {
        {repeat("\xc3\xa9t\xc3\xa9 ", 10), "00000"},
        {repeat("\xd0\x96", 200), "160010"},          // Ж, cut
        {repeat("a\xf0\x9f\x98\x80", 150), "160010"}, // emoji, cut
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.finding.substr(0, 12));
        Json body = {{"group", "patient"},
                     {"opt", "edit_case"},
                     {"data", {{"case_num", 1}, {"report_index", 0}, {"report_info", {{"check_finding", c.finding}}}}}};
        Json reply = Json::object();
        patient_setup(*fw, body.dump(), reply);
        EXPECT_EQ(reply["status"], c.status) << reply.dump();
        const std::string stored = list()[0]["check_info"]["check_finding"];
        // The findings contain no line feeds, so each one found was put in by the wrapping.
        // Without them the stored text must be an exact beginning of what was sent, with nothing
        // lost or changed between two lines.
        std::string joined;
        for (char ch : stored)
            if (ch != '\n')
                joined += ch;
        EXPECT_EQ(c.finding.compare(0, joined.size(), joined), 0) << stored;
        // An empty text is the beginning of any other and would pass the comparison above.
        EXPECT_GT(joined.size(), 0u);
    }
}

TEST_F(PatientApiTest, ReportTemplates) {
    Json reply = call("get_case_template_list");
    EXPECT_EQ(reply["status"], "160009");
    {
        std::lock_guard<std::recursive_mutex> g(fw->storage_lock());
        fw->doc(DOC_STORAGE).erase("case_template");
    }
    // The second "A" is renamed to "A1". Each new template also becomes the chosen one, which
    // leaves the index at 2 after three of them.
    for (const char *name : {"A", "B", "A"})
        call("add_template_case", Json{{"Report_name", name}, {"style", 1}});
    Json setup = saved_setup();
    EXPECT_EQ(names(setup["case_template"]["case_template_list"]), (std::vector<std::string>{"A", "B", "A1"}));
    EXPECT_EQ(setup["case_template"]["index"], 2);
    EXPECT_EQ(call("get_choose_template")["data"]["Report_name"], "A1");

    call("set_choose_template", Json{{"index", 3}}); // the list's size: nothing changes
    EXPECT_EQ(saved_setup()["case_template"]["index"], 2);

    // edit_case with the chosen template.
    ASSERT_EQ(call("add_message_task")["status"], "00000");
    // No report and no check_time are sent: the chosen template alone is enough for the edit to
    // succeed.
    reply = call("edit_case", Json{{"case_num", 1}, {"report_index", 0}});
    EXPECT_EQ(reply["status"], "00000");
    EXPECT_EQ(list()[0]["case_template"]["Report_name"], "A1");

    // Removes "B", which was not the chosen template. "A1" moves from index 2 to 1, but the choice
    // does not follow it, so none is chosen afterwards and edit_case is refused until a new choice
    // is made.
    call("del_case_template", Json{{"index", 1}});
    setup = saved_setup();
    EXPECT_EQ(names(setup["case_template"]["case_template_list"]), (std::vector<std::string>{"A", "A1"}));
    reply = call("get_choose_template");
    EXPECT_EQ(reply["rsp"], "Please Choose template !!!");
    EXPECT_EQ(reply["status"], "00003");
    reply = call("edit_case", Json{{"case_num", 1}, {"report_index", 0}});
    EXPECT_EQ(reply["status"], "160009");

    // edit_template_case takes no index and works on the chosen template, so one has to be chosen
    // again first.
    call("set_choose_template", Json{{"index", 0}});
    call("edit_template_case", Json{{"Report_name", "A1"}, {"style", 0}});
    Json edited = saved_setup()["case_template"]["case_template_list"][0];
    EXPECT_EQ(edited["style"], 1); // the style stays the template's
    EXPECT_EQ(edited["report_name"], "A11"); // "A1" is taken: a number is appended

    // Before anything is set, the answer holds an empty object under this key and not null.
    EXPECT_EQ(call("get_style_setting")["data"]["template_file"], Json::object());
    call("set_style_setting", Json{{"template_file", {{"x", 1}}}});
    EXPECT_EQ(saved_setup()["template_file"], (Json{{"x", 1}}));
}

} // namespace
