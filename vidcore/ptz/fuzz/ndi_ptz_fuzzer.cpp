// NDI metadata as any receiver may send it, through the metadata thread's
// two paths: image-control requests (answered by a camera whose settings
// hold ordinary values) and the ntk_ptz_* elements. Whatever arrives, an
// accepted request gets exactly one well-formed reply within the bound,
// and the element parser either answers or raises a std::exception.
#include "ndi_ptz.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// An opt not listed here, such as a setter, gets plain success with empty data. The values steer
// later code: white balance mode 2 with var 3 reaches the preset table, which turns it into
// mode_id 6, and the aperture always reads back as 4, so ndi_set_iris succeeds for step 4 and
// reports "00004" for the others.
Json camera_answer(const Json &m) {
    Json ok{{"status", "00000"}, {"rsp", "succeed"}, {"data", Json::object()}};
    const std::string opt = m.value("opt", "");
    if (opt == "get_white_balance_info")
        ok["data"] = {{"mode", {{"selected_id", 2}}}, {"var", {{"selected_id", 3}}}, {"rgain", 10}, {"bgain", 20}};
    else if (opt == "get_exposure_info")
        ok["data"] = {{"mode", {{"selected_id", 1}}},
                      {"backlight_enable", 1},
                      {"backlight", 3},
                      {"shutter", {{"selected_id", 1}, {"shutter_list", Json::array({1, 2, 3})}}}};
    else if (opt == "get_ae_lock_status")
        ok["data"] = {{"ae_lock_status", 0}};
    else if (opt == "get_aperture")
        ok["data"] = {{"selected_id", 4}};
    else if (opt == "get_focusmode")
        ok["data"] = {{"selected_id", 1}};
    else if (opt == "get_ui_interface")
        ok["data"] = {{"interface", 0}};
    else if (opt == "get_tally_led_info")
        ok["data"] = {{"switch", 1}, {"mode_id", 0}, {"color_id", 1}};
    else if (opt == "get_task_list")
        ok["data"] = Json::array({{{"status", 1}, {"duration", 3}, {"curr_file_size", 9},
                                   {"storageInfo", {{"name", "TF"}, {"status", 1}, {"freespace", 1}}}}});
    return ok;
}

void install() {
    NdiPtzSeams &p = ndi_ptz_seams();
    p.message = [](const std::string &text, Json &reply) {
        reply = camera_answer(Json::parse(text));
        return 0;
    };
    // This id has to pass camera_ok, or every request would end at its refusal and the operations
    // would never run.
    p.product_id = [] { return 0; };
    p.ptz_setup = [] { return Json{{"focusmode", {{"selected_id", 0}}}}; };
    p.record_state = [] { return 1; };
    p.send_tag = [](const char *) {};
    p.forward = [](const NdiPtzCmd &) {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The seams are process-wide, so installing them on the first input serves all later ones.
    static bool once = (install(), true);
    (void)once;
    // The copy supplies the terminating zero that the parser needs when it is given length 0. A
    // zero byte inside the input ends the text early.
    std::string text(reinterpret_cast<const char *>(data), size);
    Json req;
    if (ndi_xml_parse_reply(text.c_str(), 0, "talvenor_image_control", req)) {
        const std::string el = ndi_image_control_answer(req);
        Json back;
        // The added 1 counts the terminating zero. A missing "rsp" or "data" becomes null through
        // operator[], fails its type test and aborts.
        if (el.size() + 1 > kNdiMetadataMax || !ndi_xml_parse_reply(el.c_str(), 0, "talvenor_image_response", back) ||
            !back.contains("status") || !back["status"].is_string() || !back["rsp"].is_string() ||
            !back["data"].is_object())
            abort();
        return 0;
    }
    NdiPtzCmd cmd{};
    try {
        if (parase_ptz_cmd(text.c_str(), &cmd) && cmd.type != 0)
            send_ptz_cmd(cmd);
    } catch (const std::exception &) {
    }
    return 0;
}
