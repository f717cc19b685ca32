// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "dicom.h"
#include "patient.h"
#include "photo.h"

#include "pending.h"

int patient_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int print_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int Jpg2Dicom(const std::string &, const std::string &, int, int, const dicom_patient_info &) {
    PENDING();
    return -1;
}

int Save_edit_dcm(Json &, const Json &) {
    PENDING();
    return 0;
}

Json Patient_get_current(int) {
    PENDING();
    return Json();
}
