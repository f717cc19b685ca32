// Snapshots, patient records and printing.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <cstdint>
#include <string>

class Framework;
struct ProductConfig;

// /snapshot "photo" group.
int takephoto_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /patient "patient" group.
int patient_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /print "print" group.
int print_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// The /snapshot, /patient and /print route entries and the photo request
// (photo_entries.cpp).
int snapshot_getinfo(Framework &fw, const std::string &body, Json &reply);
int snapshot_setup(Framework &fw, const std::string &body, Json &reply);
int takephoto(Framework &fw, const std::string &body, Json &reply);
int patient_getinfo(Framework &fw, const std::string &body, Json &reply);
int patient_setup(Framework &fw, const std::string &body, Json &reply);
int print_getinfo(Framework &fw, const std::string &body, Json &reply);
int print_setup(Framework &fw, const std::string &body, Json &reply);
// Posts a snapshot request of 1..4 frames and a format (0 BMP, 1 JPEG, 2
// DICOM) into the snapshot context; -1 refused (a count outside 1..4, the
// snapshot threads not running), -2 while one is pending. On 0 it has
// waited for the photos: *status is "00000" when every one is on the card
// whole, else the status of the first that is not ("100002" no storage or
// photo folder, "100001" the storage full, "130001" nothing captured,
// "00003" any other failure), and what was not written whole is gone.
int snapshot_request(Framework &fw, int frames, int format, std::string *status);

// Picture conversion of raw YUV frames (layout: 0 I420, 1 YV12, 2 NV12,
// 3 NV21, 4 NV16, 5 NV61, 6 GREY).
// Both write a new file, never through a link of its name, and leave no
// part of one that was not written whole (a full card): removed, errno
// saying why.
// A JPEG of quality 90; 0 written, -1 when the file cannot be made.
int yuv_to_jpeg_file(int layout, const uint8_t *frame, int width, int height, const char *path);
// A 24-bit BMP; the file size, 0 on failure.
int yuv_to_bmp_file(int layout, const uint8_t *frame, int width, int height, const char *path);
// The BMP headers without the signature (52 bytes), then the pixels; the
// caller frees it with free(). Null when it cannot be allocated.
uint8_t *yuv_to_bmp_image(int layout, const uint8_t *frame, int width, int height);
// Bilinear scaling of an NV12 (or NV21) frame into dst (dst_width x
// dst_height x 3/2 bytes); 0.
int nv12_scale_bilinear(const uint8_t *src, uint8_t *dst, int src_width, int src_height, int dst_width,
                        int dst_height);
// The same scaling, into NV12, of a planar 4:2:0 picture (a decoder's,
// rows of the given strides): the bytes nv12_scale_bilinear gives on the
// picture's NV12 form.
int yuv420p_scale_bilinear(const uint8_t *y, int y_stride, const uint8_t *u, int u_stride, const uint8_t *v,
                           int v_stride, uint8_t *dst, int src_width, int src_height, int dst_width, int dst_height);

// Rebuilds (opt 1) the in-memory photo list of a storage from its document,
// or drops (opt 0) the storage's photos; the _4k_lite form reads the patient
// folders of the 4k_lite edition.
int Photo_list_refush(int storage_id, int opt);
int Photo_list_refush_4k_lite(int storage_id, int opt);

// Add to a storage's photo records the photo files found on it without one
// (Photo_folder_scan), and on the 4k_lite edition the case folders not yet
// listed and their photos (Case_folder_scan, then Case_photo_scan).
int Photo_folder_scan(int storage_id);
int Case_folder_scan(int storage_id);
int Case_photo_scan(int storage_id);
