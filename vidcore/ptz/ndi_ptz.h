// NDI PTZ metadata: the commands NDI receivers send back to the device's
// NDI sender (ntk_ptz_* elements), the image-control requests and the
// tally. The logic reaches the daemon only through NdiPtzSeams, so tests
// and fuzzers run it without one.
#pragma once

#include "ndi_text.h"
#include "ptz_control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rapidxml {
template <class Ch> class xml_attribute;
template <class Ch> class xml_node;
}

// What the metadata logic asks of the daemon. Set before the metadata
// thread starts (or by a test before its calls) and not changed while it
// runs.
struct NdiPtzSeams {
    // message_handler of the Framework on compact JSON text; the reply is
    // filled. Unset: no Framework.
    std::function<int(const std::string &text, Json &reply)> message;
    std::function<int()> product_id;
    std::function<Json()> ptz_setup;
    // The record-state word of the global parameters (1 while recording).
    std::function<int()> record_state;
    // ndi_send_metadata_tag: "<" + text + "/>" on the sender.
    std::function<void(const char *text)> send_tag;
    // PTZControl_Forward of a command by number.
    std::function<void(const NdiPtzCmd &cmd)> forward;
};
NdiPtzSeams &ndi_ptz_seams();
// The NDI sender's metadata tag call, which sits above this subsystem: the
// wiring installs it, and the metadata thread's send_tag sends nothing
// before.
using NdiSendTagFn = void (*)(const char *text);
void ndi_ptz_send_tag_install(NdiSendTagFn fn);

// One element into the record (zero-filled by the caller). True when the
// record was filled or the element accepted. A text that is not XML raises
// the parser's error (a std::exception).
bool parase_ptz_cmd(const char *text, NdiPtzCmd *cmd);
int send_ptz_cmd(NdiPtzCmd cmd);
int send_ptz_cmd_local(const NdiPtzCmd &cmd);
void ndi_set_pan_speed(int speed);
void ndi_set_tilt_speed(int speed);
void ndi_set_zoom_speed(int speed);

// Image control.
int ndi_module_call(const char *path, const char *group, const char *opt, const Json &data, bool set, Json &reply);
int ndi_reply_error(Json &reply, const char *status, const std::string &rsp);
int ndi_check_ae_unlocked(Json &reply);
int ndi_set_iris(int step, Json &reply);
int ndi_image_query(const std::string &opt, Json &reply);
// The ntk_ptz_white_balance and ntk_ptz_exposure elements, carried out at
// once: true when the camera took the setting (failures are logged).
bool ndi_white_balance_element(const rapidxml::xml_node<char> *node);
bool ndi_exposure_element(const rapidxml::xml_node<char> *node);
bool xml_attr_unit_float(const rapidxml::xml_attribute<char> *attr, float *out);
// The talvenor_image_response element that answers one accepted request.
std::string ndi_image_control_answer(const Json &req);

// The tally of one loop turn: updates the state and, on product 10,
// forwards it at a change and every seventh turn while it holds.
void ndi_tally_turn(bool on_program, bool on_preview);
// Back to the start values (tests; a new thread keeps the last state).
void ndi_tally_reset();
