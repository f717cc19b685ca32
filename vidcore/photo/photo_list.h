// The photo records of each storage: the documents on the storages that
// list them, the in-memory copy the listings page through, deletion, and
// keeping both in step with the files that really lie on a card.
//
// Storage documents are read and written under storage_document_lock of
// their path; photo_list_cache has a lock of its own, always taken inside a
// document lock, never around one.
#pragma once

#include "api_types.h"

#include <ctime>
#include <string>

// ---- saving a snapshot's record --------------------------------------------
// record_tasks: the record status (task objects with "enable" and
// "curr_file_name"). 0 when added, -1 when the document already lists a
// photo of that file name (nothing changed). A document that does not parse
// throws.
int Save_Photo_info(int width, int height, const Json &record_tasks, int storage_id, const std::string &file_name,
                    const std::string &photo_path, const std::string &thumbnail_path, const struct tm &when);
// The case layout: the record goes to the current case's document.
int Save_Photo_info_4k_lite(int width, int height, const Json &record_tasks, int storage_id,
                            const std::string &file_name, const std::string &photo_path,
                            const std::string &thumbnail_path, const struct tm &when);
// A DICOM photo of the case layout, with its JPEG twin and the patient.
int Save_Photo_info_MED(int width, int height, const Json &record_tasks, int storage_id, const std::string &file_name,
                        const std::string &dicom_path, const std::string &thumbnail_path,
                        const std::string &jpeg_copy_path, const Json &patient, const struct tm &when);

// ---- listings (the cache only, never the card) -----------------------------
// Fills "data", "total", "total_dcm" and "control" of the reply.
int Get_Photo_list(Json &reply, const Json &data);
// One case's photos: "data", "total", "total_dcm".
int Get_Photo_list_MED(Json &reply, const Json &data);

// True when a record of the loaded photo lists (either layout) names this
// DICOM file as its photo.
bool photo_list_names_dicom(const std::string &file_url);

// ---- deletion and rechecks -------------------------------------------------
// Remove the photo's files (only inside the storage's mount path) and
// recheck the list. The reply is left as the route set it.
void Del_photo(Json &reply, const Json &data);
void Del_photo_4k_lite(Json &reply, const Json &data);
// Drop the records whose file is gone, write the document back and refresh
// the cache.
int Photo_list_recheck(int storage_id);
int Photo_list_recheck_case(int storage_id, int case_num);

// ---- helpers of the rebuild ------------------------------------------------
// Remove from a document the records whose file does not open, and refresh
// the storage's cache entry (or the case's element of it). The caller
// writes the document.
int Photo_list_drop_missing(Json &doc, int storage_id);
int Photo_list_drop_missing_case(Json &case_doc, int storage_id, int case_num);
// Gives a case document without patient data the patient_list entry of
// its case from the storage document.
int Photo_attach_patient_info(Json &case_doc, const Json &storage_doc, int case_num);

Json photo_creat_time(const struct tm &when);
// The web server's path of a file: "/mnt/" -> "files/", else "/tmp/" -> "tmp/".
std::string photo_http_path(const std::string &path);
bool is_image_file_name(const std::string &name);
bool is_case_folder_name(const std::string &name);

// ---- the cache -------------------------------------------------------------
Json photo_list_cache_copy();
void photo_list_cache_clear();

// ---- the snapshot writer ---------------------------------------------------
// The handler snapshot_request registers: writes each grabbed frame as a
// photo (and thumbnail, DICOM file) on the chosen storage and records it.
struct SnapshotFrames;
class Framework;
void snapshot_write_frames(Framework &fw, const SnapshotFrames &frames);
// What the handler does with one burst, and what came of it: the status
// takephoto answers (see snapshot_request).
std::string snapshot_write_burst(Framework &fw, const SnapshotFrames &frames);
// The patient texts a DICOM photo carries, from the current patient and
// the interface language (0 Chinese, 1 English).
struct dicom_patient_info;
dicom_patient_info snapshot_dicom_patient(const Json &patient, int language);
