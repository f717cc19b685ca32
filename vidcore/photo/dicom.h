// Photos as DICOM files (the medical edition): the patient texts a file
// carries and the export of a JPEG photo.
#pragma once

#include "api_types.h"

#include <string>

// NUL-terminated texts, cut to their fields.
struct dicom_patient_info {
    char name[100];
    char birth_date[32];
    char id[32];
    char sex[10];
    char doctor[32];
};

// Wraps the JPEG file into a DICOM file at dicom_path with the patient's
// texts. 0 when written, and also when the DICOM kit refused a step (the
// refusal is printed); -1 when the JPEG is missing or unreadable, or
// vanished before the save.
int Jpg2Dicom(const std::string &jpeg_path, const std::string &dicom_path, int width, int height,
              const dicom_patient_info &patient);

// /snapshot "save_edit_dcm": rebuilds a DICOM photo from its JPEG copy with
// the patient data of the request; 0, the reply left as the route set it.
int Save_edit_dcm(Json &reply, const Json &data);
