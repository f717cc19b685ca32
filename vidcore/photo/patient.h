// Patient cases of the medical edition: the records in each storage's
// config.json, the case folders and reports, and the list queries.
//
// Every operation takes the storage id (0 SD card, 1 USB1, ...) and, where
// it answers, the reply (already "succeed"/"00000") and the request's
// "data". Documents are read whole, changed in their own keys and written
// whole through the atomic writer under the lock of their path (one lock at
// a time: config.json first, then the case documents one by one), so the
// recorder's and the photo list's keys beside them survive.
#pragma once

#include "api_types.h"

#include <string>

// ---- records and numbering ------------------------------------------------

// add_message_task: 0 stored; -1 refused (id, birth date, no record root);
// -2 storage full.
int Patient_add_message_task(Json &reply, const Json &data, int storage_id);
// edit_message_task: edits the case "case_num"; 0.
int Patient_edit_message_task(const Json &data, int storage_id);
// edit_patient_task: edits every case of "patient_id"; 0, or -1 after an
// error reply.
int Patient_edit_Patient_task(Json &reply, const Json &data, int storage_id);
// get_case: "data" = the record of "case_num"; 0.
int Patient_get_case_task(Json &reply, const Json &data, int storage_id);
// get_current_patient: "data" = current_patient while its case is listed;
// 0, or -1 when the current case has left the list.
int Patient_get_current_case(Json &reply, int storage_id);
// "current_patient" of the storage's config.json, or null.
Json Patient_get_current(int storage_id);

// 1 + the highest case number stored (1 for none).
int Patient_next_case_num(int storage_id);
// 1 + the highest patient number in the config.json at the path (1 for an
// empty list, 0 without a list).
int Get_Patient_id(const std::string &config_path);
// 1 + the highest case sequence of that patient (1 for none, 0 without a
// list).
int Get_Patient_case(const std::string &config_path, int patient_id);
// Sets patient_case_amount of every record to the count of its patient.
void Patient_count_cases(Json &doc);
// 1 when the birth date is a real day between 150 years ago and today.
int Patient_birth_date_valid(int today_year, int today_month, int today_day, int year, int month, int day);

// ---- cases and reports -----------------------------------------------------

// del_message_task, del_patient_task: remove the records, their case
// folders and their recordings; 0.
int Patient_del_message_task(const Json &data, int storage_id);
int Patient_del_Patient_task(const Json &data, int storage_id);
// edit_case with the template the route chose (may be null): 0, or -2 when
// a report text had to be cut.
int Patient_edit_report_task(const Json &data, int storage_id, const Json &case_template);
// Breaks text into lines of at most `width` units (an ASCII byte 1, a
// three-byte character 3), keeping fewer than `limit` lines: 0, or -2 when
// text was cut.
int Patient_wrap_report_text(const std::string &src, std::string &dst, int width, int limit);
// name, or name followed by the smallest number from k on that no template
// of the list bears as "Report_name".
std::string Patient_make_report_name(const std::string &name, const Json &templates, int k = 0);
// image: stores the uploaded PNG or JPEG data URL as the default report
// image; 0, or -1 for another type (nothing changed) or a failed write
// (answered "save failed").
int Patient_set_default_image(Json &reply, const Json &data);
// Empties a folder (or removes a file) without following links; the folder
// itself stays. 1 when a folder cannot be opened, else 0.
int Patient_remove_tree(const std::string &path);

// ---- list queries ------------------------------------------------------------

// get_message_task: the whole list sorted by "sort"; 0.
int Patient_get_message_task(Json &reply, const Json &data, int storage_id);
// get_message_page: sorted, searched, grouped and paged, with "total"; 0.
int Patient_search_message_task(Json &reply, const Json &data, int storage_id);
// Keeps the records that match the search text in that mode.
void Patient_search_filter(Json &list, const std::string &text, int search_mode);
// Appends the records of source whose patient_id target has not yet.
void Patient_unique_patients(const Json &source, Json &target);
// Appends the records of source of that patient.
void Patient_cases_of_patient(const Json &source, Json &target, int patient_id);
