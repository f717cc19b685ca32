// The DICOM object kit: a DICOM data object behind six plain entries, so the
// photo export never sees the DICOM library itself.
//
// A new object already holds what every photo file needs besides the
// caller's texts: the Secondary Capture SOP class with fresh study, series
// and instance UIDs, and empty values for the patient, study, series and
// equipment attributes that must be present. The JPEG becomes encapsulated
// pixel data in the baseline JPEG transfer syntax.
#pragma once

using DICOM_HANDLE = void *;

// A new, empty data object; null when it cannot be made.
DICOM_HANDLE DICOM_getHandle();

// Sets element (group, element) to the length bytes at bytes (the text
// alone: no terminating NUL). >= 0 done; -1 no handle, -2 negative group or
// element, -3 no bytes or zero length, -4 refused by the DICOM library.
int DICOM_setTagInfo(DICOM_HANDLE h, int group, int element, const char *bytes, int length);

// Rows = height, Columns = width. >= 0 done; -1 no handle, -2 a size
// outside 1..65535.
int DICOM_SetImageSize(DICOM_HANDLE h, int width, int height);

// The bytes of a whole JPEG file become the object's pixel data, an 8-bit
// three-component colour picture. >= 0 done; -1 no handle, -2 no bytes, -3
// not a baseline JPEG of three 8-bit components, -4 refused by the library.
int DICOM_addJpegData(DICOM_HANDLE h, const unsigned char *bytes, long length);

// Writes the object as a DICOM file at path (a file system path). The file
// appears whole or not at all. >= 0 written; -1 no handle, -2 no path, -3
// no pixel data yet, -4 not written.
int DICOM_saveToFile(DICOM_HANDLE h, const char *path);

void DICOM_freeHandle(DICOM_HANDLE h);
