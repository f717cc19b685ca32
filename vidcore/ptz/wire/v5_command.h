// The V5 command set that box products speak on their serial PTZ port: an
// external controller sets and reads recording, snapshot, storage, video
// output, beep and clock settings with short byte frames. Each frame
// becomes one request of the device's own JSON API, and the API's answer
// becomes the reply frame. VISCA-form frames (0x81 ...) carry record and
// publish commands the same way.
#pragma once

#include "config_document.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// Room for any reply frame (the longest is 13 bytes).
constexpr int kV5ReplyMax = 32;

// 10 for a frame beginning 0x81 (VISCA form), 2 otherwise.
int v5_frame_class(uint8_t first);
// 1 when acceptable, else 0: a V5 frame begins with operation 1 to 3, has
// a command of at most 5 and ends with 0xFF; a VISCA-form frame begins
// 0x81 and ends 0xFF.
int v5_check_frame(uint8_t b0, uint8_t b1, uint8_t last);
int v5_check_visca_frame(uint8_t b0, uint8_t last);

// Decoders: fill `req` (which starts empty) with the API request of the
// frame. V5_Decode_CMD gives 1 for commands 0 to 5 (even when nothing was
// built), else 0; V5_Decode_Visca_Frame gives 0 for frames of 5 bytes or
// less and for record/storage forms it does not know.
int V5_Decode_CMD(const uint8_t *frame, int len, Json &req);
int V5_Decode_Visca_Frame(const uint8_t *frame, int len, Json &req);
// Encoders: write the reply frame for the API's `reply` into out (at least
// kV5ReplyMax bytes) and its length into *out_len, or leave *out_len
// untouched when nothing is to be sent. A "status" that is not a string
// raises the JSON library's type error.
void V5_Encode_Result(const uint8_t *frame, int len, const Json &reply, uint8_t *out, int *out_len);
void V5_Encode_Visca_Result(const uint8_t *frame, int len, const Json &reply, uint8_t *out, int *out_len);

// The clock the time commands read and set. Defaults: the device clock
// (clock_seam.h) to read, and nothing to set; the daemon hands them the
// system subsystem's setters; tests put a fake in.
struct V5Clock {
    time_t (*now)() = nullptr;
    // Broken-down local time (year, month 1-12, day, hour, minute, second,
    // 0): 0, or negative when refused.
    int (*set_time)(int year, int month, int day, int hour, int minute, int second, int dst) = nullptr;
    int (*rtc_save)() = nullptr;
};
V5Clock &v5_clock();

// The whole handling of one frame on a box's serial line: check, decode,
// ask the API through `api` (request in, reply text out), encode. 1 with
// the frame to send in out / *out_len, 0 when nothing is sent. Errors of
// the JSON library (a reply that is no JSON, a status of the wrong type)
// are raised to the caller.
using V5ApiFn = std::function<std::string(const Json &req)>;
int v5_exec_frame(const uint8_t *frame, int len, const V5ApiFn &api, uint8_t *out, int *out_len);
