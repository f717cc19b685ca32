// The request codes of the set-request queue: for each code the data keys
// it reads, the request function it calls and the keys its result text
// echoes. A data value of another type than its code reads counts as
// missing.
#include "http_com_set_codes.h"

#include "api.h"
#include "api_audio.h"
#include "api_mediaplayer.h"
#include "api_record.h"
#include "api_storage.h"
#include "api_stream.h"
#include "api_streamplay.h"
#include "api_video.h"

#include <QString>

#include <chrono>
#include <cstdlib>
#include <cerrno>

namespace http_com_set_codes {
namespace {

// The message's "data" when it is an object; an empty object otherwise,
// so that every key reads as missing.
const ApiJson &data_of(const ApiJson &message) {
    // Static because a reference is returned; a local object would be gone by the time the caller
    // reads it. In the other case the reference points into the message, which must outlive its
    // use.
    static const ApiJson empty = ApiJson::object();
    const ApiJson *d = api_member(message, "data");
    return d && d->is_object() ? *d : empty;
}

// Tests presence alone: a key holding null or a value of any type passes, unlike with the typed
// readers below.
bool has(const ApiJson &d, const char *key) { return d.contains(key); }
bool int_of(const ApiJson &d, const char *key, int *v) { return api_read_int(d, key, v); }
bool str_of(const ApiJson &d, const char *key, std::string *v) { return api_read_string(d, key, v); }

// ---- the step operations of code 53 -------------------------------------

// +1 up to `top`, then `bottom`; a value above the top stays (`keep_above`)
// or wraps to the bottom.
int step(int v, int top, int bottom, bool keep_above) {
    // With top 3 and bottom -3: 2 gives 3, 3 gives -3, and 5 stays 5 when keep_above is set but
    // becomes -3 when it is not. A value below the bottom is not corrected, just raised by one, so
    // -7 gives -6.
    if (v < top)
        return v + 1;
    if (v == top || !keep_above)
        return bottom;
    return v;
}

// obj[a][b] as an int; false when absent or of another type.
bool nested_int(const ApiJson &obj, const char *a, const char *b, int *v) {
    const ApiJson *inner = api_member(obj, a);
    return inner && api_read_int(*inner, b, v);
}

// Reads the exposure document, advances its mode and sends the whole document back, so the other
// exposure settings travel along as they were read.
std::string step_exposure_mode(int product_id) {
    // While the exposure lock is on, a step only releases it; the mode moves with the next
    // request.
    if (api_get_ae_lock_status() == 1)
        return api_set_ae_lock_status(0);
    ApiJson exposure = api_get_exposure_info();
    // A failed query gives no object. Stopping here keeps an almost empty document from being sent
    // as the new exposure settings.
    if (!exposure.is_object())
        return "00001";
    int mode = 0;
    // Product 2 alternates between modes 0 and 1; every other product runs 0, 1, 2 and back to 0.
    const int top = product_id == 2 ? 1 : 2;
    // The condition fills mode before step() reads it. A mode that cannot be read starts the cycle
    // at 0, and one above the top, such as 3, wraps to 0 as well.
    mode = nested_int(exposure, "mode", "selected_id", &mode) ? step(mode, top, 0, false) : 0;
    // On a non-const object, operator[] inserts null for an absent key. Replacing anything that is
    // not an object keeps the nested assignment below from throwing, for example when "mode" holds
    // a number.
    if (!exposure["mode"].is_object())
        exposure["mode"] = ApiJson::object();
    exposure["mode"]["selected_id"] = mode;
    return api_set_exposure_info(exposure);
}

// Steps whichever quantity belongs to the current exposure mode. Unlike the mode step, an
// unreadable value ends in "00001" and nothing is sent.
std::string step_exposure_value() {
    ApiJson exposure = api_get_exposure_info();
    int mode = 0, v = 0;
    if (!exposure.is_object() || !nested_int(exposure, "mode", "selected_id", &mode))
        return "00001";
    switch (mode) {
    case 0:
        if (!api_read_int(exposure, "bias", &v))
            return "00001";
        // The bias runs from -3 to 3 and then starts again at -3. A reported 4 is above the range
        // and is sent back unchanged.
        exposure["bias"] = step(v, 3, -3, true);
        return api_set_exposure_info(exposure);
    case 1:
        if (!api_read_int(exposure, "gain", &v))
            return "00001";
        // Gain counts 0 to 16 and returns to 0; a larger value stays.
        exposure["gain"] = step(v, 16, 0, true);
        return api_set_exposure_info(exposure);
    case 2:
        if (!nested_int(exposure, "shutter", "selected_id", &v))
            return "00001";
        // The nested read above succeeded, so "shutter" is known to be an object and can be
        // assigned into directly.
        exposure["shutter"]["selected_id"] = step(v, 21, 0, true);
        return api_set_exposure_info(exposure);
    // step_exposure_mode does not produce mode 3, so it has to have been selected elsewhere. The
    // aperture is a document of its own, and its setter takes the bare id instead of an edited
    // document.
    case 3: {
        const ApiJson aperture = api_get_aperture();
        if (!api_read_int(aperture, "selected_id", &v))
            return "00001";
        return api_set_aperture(step(v, 12, 0, true));
    }
    default:
        return "00001";
    }
}

// Cycles the mode through 0, 1, 2, 3 and back to 0. The repair of a missing or odd "mode" follows
// step_exposure_mode, and here too the whole document goes back.
std::string step_white_balance_mode() {
    ApiJson wb = api_get_white_balance_info();
    if (!wb.is_object())
        return "00001";
    int mode = 0;
    mode = nested_int(wb, "mode", "selected_id", &mode) ? step(mode, 3, 0, false) : 0;
    if (!wb["mode"].is_object())
        wb["mode"] = ApiJson::object();
    wb["mode"]["selected_id"] = mode;
    return api_set_white_balance_info(wb);
}

// What a step means depends on the mode: mode 3 sends the adjust request, mode 2 moves the "var"
// id, and the others have nothing to step and answer "00001".
std::string step_white_balance_value() {
    ApiJson wb = api_get_white_balance_info();
    int mode = 0, v = 0;
    if (!wb.is_object() || !nested_int(wb, "mode", "selected_id", &mode))
        return "00001";
    // Has to come before the test for mode 2, which would turn mode 3 away.
    if (mode == 3)
        return api_set_white_balance_info_wb_adjust();
    if (mode != 2 || !nested_int(wb, "var", "selected_id", &v))
        return "00001";
    // Ids run 0 to 7 and then return to 0; an id above 7 is sent back as it is.
    wb["var"]["selected_id"] = step(v, 7, 0, true);
    return api_set_white_balance_info(wb);
}

// Moves either the zoom or the focus speed through 1 to 10; 10 and anything above go back to 1, so
// a step from there never yields 0.
std::string step_ptz_speed(bool zoom) {
    // The setter takes all four speeds at once, so the other three must come from a valid reading.
    // Without one nothing is sent, since made-up values would overwrite the pan and tilt speeds.
    const PtzSpeedInfo s = api_get_ptz_speed();
    if (!s.valid)
        return "00001";
    if (zoom)
        return api_set_ptz_speed(s.pan, s.tilt, step(s.zoom, 10, 1, false), s.focus);
    return api_set_ptz_speed(s.pan, s.tilt, s.zoom, step(s.focus, 10, 1, false));
}

// Follows step_exposure_mode with the "nr_2d" id running 0 to 8: 8 or more gives 0, and so does an
// id that cannot be read.
std::string step_noise_reduction() {
    ApiJson nr = api_get_nr_info();
    if (!nr.is_object())
        return "00001";
    int v = 0;
    v = nested_int(nr, "nr_2d", "selected_id", &v) ? step(v, 8, 0, false) : 0;
    if (!nr["nr_2d"].is_object())
        nr["nr_2d"] = ApiJson::object();
    nr["nr_2d"]["selected_id"] = v;
    return api_set_nr_info(nr);
}

// Maps the "id" of code 53 to its step operation. Only id 0 uses the product; an unknown id makes
// no request and answers "00001".
std::string run_step(int id, int product_id) {
    switch (id) {
    case 0: return step_exposure_mode(product_id);
    case 1: return step_exposure_value();
    case 2: return step_white_balance_mode();
    case 3: return step_white_balance_value();
    case 4: return step_ptz_speed(true);
    case 5: return step_ptz_speed(false);
    case 6: return step_noise_reduction();
    // The style getter returns a plain int, so no document has to be edited: 4 gives 5, and 5 or
    // more gives 0.
    case 7: return api_set_style_info(step(api_get_style_info(), 5, 0, false));
    default: return "00001";
    }
}

// ---- codes with algorithms of their own --------------------------------

bool run_lcd(const ApiJson &d, Outcome &o) {
    // The blocks below are independent, so one message can make several requests. Each overwrites
    // the result, and the text reports the status of the last. For newstate, currentBrightness and
    // LCD_sleep together, two requests go out and the second one's status is returned.
    bool sent = false;
    const auto sent_with = [&](std::string status) {
        o.result = std::move(status);
        sent = true;
    };
    int a = 0, b = 0;
    // Both keys are needed for this request; newstate alone does nothing here.
    if (int_of(d, "newstate", &a) && int_of(d, "currentBrightness", &b)) {
        sent_with(api_set_lcd_info(a, b, 0, 0, 0, 0));
        int lock = 0;
        // Echoes the newstate value, not the value of "lock", and only for lock 1. It must happen
        // here, because the blocks below reuse the variable.
        if (int_of(d, "lock", &lock) && lock == 1)
            o.echo["lock_stat"] = a;
    }
    if (int_of(d, "lcd_revolve_mode", &a))
        sent_with(api_set_lcd_info(0, 0, 0, a, 0, 2));
    // The pair is tested first, so that the branch for lcd_bright alone is reached only without a
    // readable sleep_bright. For 80 and 20 the call gets both values, and the echo is the constant
    // 1, not 20.
    if (int_of(d, "lcd_bright", &a) && int_of(d, "sleep_bright", &b)) {
        sent_with(api_set_lcd_info(0, a, b, 0, 0, 1));
        o.echo["sleep_bright"] = 1;
    } else if (int_of(d, "lcd_bright", &a)) {
        sent_with(api_set_lcd_info(0, a, 0, 0, 0, 5));
    }
    if (int_of(d, "LCD_sleep", &a))
        sent_with(api_set_lcd_info(0, 0, 0, 0, a, 3));
    if (int_of(d, "lock_status", &a))
        sent_with(api_set_lcd_info(a, 0, 0, 0, 0, 4));
    // False when no block found its keys; the message then gets no result text.
    return sent;
}

// A focus mode request that meets an active focus lock releases the lock and leaves the mode as it
// is; the requested value is not applied. The key must be present in either case.
bool run_focus_mode(const ApiJson &d, Outcome &o) {
    int mode = 0;
    if (!int_of(d, "focus_mode", &mode))
        return false;
    o.result = api_get_af_lock_status() == 1 ? api_set_af_lock_status(0) : api_set_focus_mode(mode);
    return true;
}

// Needs all five numbers, since a partial set would send zeros to the encoder. With one missing,
// no request is made and the result keeps the value Outcome starts with; the return is still true.
bool run_venc(const ApiJson &d, Outcome &o) {
    int codec = 0, width = 0, height = 0, resolution_mode = 0, mode = 0;
    if (int_of(d, "codec", &codec) && int_of(d, "width", &width) && int_of(d, "height", &height) &&
        int_of(d, "resolution_mode", &resolution_mode) && int_of(d, "mode", &mode))
        o.result = api_venc(codec, width, height, resolution_mode, mode);
    return true;
}

// Wall-clock time in milliseconds since the epoch, as the expiry it is compared with is an
// absolute time too. A steady clock has another origin and would not fit.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A signed 64-bit decimal text; 0 for a text that is not one.
long long expiry_of(const std::string &text) {
    // Every rejected text becomes 0, which lies in the past, so a command without a usable expiry
    // is treated as expired.
    if (text.empty())
        return 0;
    // strtoll sets errno on a failure but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    // Rejects three cases: a number beyond 64 bits, a text without digits, and trailing characters
    // as in "12x".
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return 0;
    return v;
}

// Reads its fields from the top level of the message, beside "data", which is why the runners are
// handed the whole message. A field that is missing stays an empty text.
bool run_wifi_command(const ApiJson &message, Outcome &o) {
    std::string opt, expires, port, request_id;
    api_read_string(message, "opt", &opt);
    api_read_string(message, "expires_at_ms", &expires);
    api_read_string(message, "request_id", &request_id);
    // The check is made when the worker reaches the message, so time spent in the queue counts. An
    // expiry equal to the present time is already over: at 5000, a command that expires at 5000 is
    // not sent.
    if (now_ms() >= expiry_of(expires)) {
        o.result = "wifi_command_expired";
    } else if (opt == "wifi_connect" || opt == "wifi_clear" || opt == "wifi_switch") {
        // Only these three operations are passed on; another "opt" makes no request and keeps the
        // result Outcome started with. The sender's data goes along as it is, or as an empty
        // object when it is not one.
        const ApiJson *data = api_member(message, "data");
        const ApiJson request = {
            {"group", "wifi"}, {"opt", opt}, {"data", data && data->is_object() ? *data : ApiJson::object()}};
        api_read_string(message, "port", &port);
        const ApiJson reply = api_wifi_request(1, request, QString::fromStdString(port), 12);
        std::string status;
        // Without a readable status in the reply, the result stays at its starting value.
        if (reply.is_object() && api_read_string(reply, "status", &status))
            o.result = status;
    }
    // Added in every case, the expired one included, so that the receiver can match each answer to
    // its request. The data is not echoed, which keeps a pass phrase out of the result text.
    o.echo["origin"] = "wifi_ui";
    o.echo["request_id"] = request_id;
    return true;
}

// ---- the table --------------------------------------------------------

// How a code answers: kKeys only when its keys were there (the runner
// returns false otherwise), kAlways in every case, kNever not at all.
enum Answer { kKeys, kAlways, kNever };

// One row of the table. The runner makes the request and fills the outcome; answer and nie tell
// run_code what to do with it afterwards.
struct Code {
    // An inclusive range: 64 to 68 share one row, while most rows name a single code twice.
    int first, last;
    Answer answer;
    bool nie; // "new_index_edit" copied from the data when present
    // Makes the request; false when a key is missing. The message whole
    // for the codes that read beyond "data".
    bool (*run)(const ApiJson &d, const ApiJson &message, Outcome &o);
};

// A code of one int key and one setter.
#define ONE_INT(key, call)                                                                                      \
    [](const ApiJson &d, const ApiJson &, Outcome &o) {                                                         \
        int v = 0;                                                                                              \
        if (!int_of(d, key, &v))                                                                                \
            return false;                                                                                       \
        o.result = call;                                                                                        \
        return true;                                                                                            \
    }
// A code of one text key and one setter.
#define ONE_STR(key, call)                                                                                      \
    [](const ApiJson &d, const ApiJson &, Outcome &o) {                                                         \
        std::string v;                                                                                          \
        if (!str_of(d, key, &v))                                                                                \
            return false;                                                                                       \
        o.result = call;                                                                                        \
        return true;                                                                                            \
    }
// A code without keys.
#define NO_KEYS(call)                                                                                           \
    [](const ApiJson &, const ApiJson &, Outcome &o) {                                                          \
        o.result = call;                                                                                        \
        return true;                                                                                            \
    }

// Searched from the top, and the first row whose range holds the code wins, so ranges must not
// overlap. Codes in the gaps, such as 42, 43 or 50, are dropped without a result text. The lambdas
// must stay free of captures, because they are stored as plain function pointers.
const Code kCodes[] = {
    {0, 0, kKeys, false, ONE_INT("newstate", api_wifi_switch(v))},
    {1, 1, kKeys, false, ONE_INT("newstate", api_ap_switch(v))},
    {2, 2, kKeys, false, ONE_INT("index", api_nas_mount(v))},
    {3, 3, kKeys, false, ONE_INT("index", api_nas_umount(v))},
    {4, 4, kKeys, true, [](const ApiJson &d, const ApiJson &, Outcome &o) { return run_lcd(d, o); }},
    {5, 5, kNever, false, ONE_INT("status", api_screen_sleep_status(v))},
    {6, 6, kKeys, false, ONE_INT("newstate", api_set_tally_led_switch(v))},
    {7, 7, kKeys, false, ONE_INT("newstate", api_set_output_info_audio_switch(v))},
    {8, 8, kKeys, false, ONE_INT("newstate", api_audio_switch(v))},
    {9, 9, kKeys, false, ONE_INT("newstate", api_set_srt_local_switch(v))},
    {10, 10, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         int id = 0;
         if (!int_of(d, "storageId", &id))
             return false;
         o.result = api_test_storage_speed(id);
         // Echoed so that the receiver knows which storage the result belongs to.
         o.echo["storageId"] = id;
         return true;
     }},
    {11, 11, kKeys, false, ONE_INT("newstate", api_ndi_switch(v))},
    // The decoder-side switches: no daemon request is defined for them.
    {12, 14, kKeys, false, ONE_INT("newstate", (static_cast<void>(v), std::string("00001")))},
    {15, 15, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         int index = 0, sw = 0;
         if (!int_of(d, "index", &index) || !int_of(d, "newSwitchState", &sw))
             return false;
         o.result = api_update_publish_switch(index, sw);
         return true;
     }},
    {16, 16, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Mind the order: this setter takes the switch first and then the id, while code 15
         // passes the index first.
         int id = 0, sw = 0;
         if (!int_of(d, "id", &id) || !int_of(d, "newSwitchState", &sw))
             return false;
         o.result = api_set_layout_switch(sw, id);
         return true;
     }},
    {17, 17, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &) {
         // Makes no request: with both keys present the answer carries the result Outcome starts
         // with, and with one missing there is no answer.
         int id = 0, sw = 0;
         return int_of(d, "id", &id) && int_of(d, "newSwitchState", &sw);
     }},
    {18, 19, kKeys, false, ONE_INT("id", (static_cast<void>(v), std::string("00001")))},
    {20, 20, kKeys, false, ONE_STR("name", (static_cast<void>(v), std::string("00001")))},
    {21, 21, kAlways, false, NO_KEYS(std::string("00001"))},
    {22, 22, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // The task index is a text here, so a number under "index" counts as missing, the
         // opposite of code 15.
         std::string index;
         int enable = 0;
         if (!str_of(d, "index", &index) || !int_of(d, "enable", &enable))
             return false;
         o.result = api_set_task_enable(index, enable);
         return true;
     }},
    {23, 23, kKeys, true, ONE_INT("index", api_set_sys_attr_info(v))},
    {24, 24, kKeys, true,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         int index = 0;
         if (!int_of(d, "index", &index))
             return false;
         o.result = api_set_lcd_theme(index);
         // With index 1 and a status of "00000", the result text is
         // {"http_type":24,"index":1,"result":"00000"}.
         o.echo["index"] = index;
         return true;
     }},
    {25, 25, kKeys, true, ONE_INT("index", api_change_workmode(v))},
    {26, 26, kKeys, true, ONE_INT("newFanMode", api_set_fan_mode(v))},
    {27, 27, kKeys, true, ONE_INT("index", api_set_usb_otg_id(v))},
    // The PTZ protocol of the PTZ-protocol edit page: the client's
    // protocol setting.
    {28, 28, kKeys, true, ONE_INT("newProtocol", api_set_client_info(v))},
    {29, 29, kKeys, true,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         int index = 0, color = 0;
         if (!int_of(d, "index", &index) || !int_of(d, "currentTallyLight", &color))
             return false;
         o.result = api_set_tally_led_info(index, color);
         return true;
     }},
    {30, 30, kKeys, true, ONE_STR("format", api_set_output_info_format(QString::fromStdString(v)))},
    {31, 31, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // The setter wants the mode ahead of width and height, unlike the order in which the keys
         // are read.
         int w = 0, h = 0, mode = 0;
         if (!int_of(d, "vo_width", &w) || !int_of(d, "vo_height", &h) || !int_of(d, "mode", &mode))
             return false;
         o.result = api_set_output_info_mode(mode, w, h);
         return true;
     }},
    {32, 32, kKeys, true, ONE_INT("index", api_audio_ai_type(v))},
    {33, 33, kKeys, true, ONE_INT("storageId", api_choose_storage_path(v))},
    {34, 34, kKeys, true, ONE_INT("backendModeId", api_set_ndi_info(v))},
    {35, 35, kKeys, true, ONE_INT("value", api_audio_volume(v))},
    {36, 36, kKeys, false, ONE_INT("value", api_set_ao_volume(v))},
    {37, 37, kAlways, false, NO_KEYS(api_power_off())},
    {38, 38, kAlways, false, NO_KEYS(api_power_on())},
    {39, 39, kAlways, false, NO_KEYS(api_set_reboot_info())},
    {40, 40, kAlways, false, NO_KEYS(api_set_reset_info())},
    {41, 41, kAlways, false, NO_KEYS(api_Shutdown())},
    {44, 44, kKeys, false, ONE_INT("loop_out_switch", api_set_output_info_loop_out_switch(v))},
    {47, 47, kKeys, false, [](const ApiJson &d, const ApiJson &, Outcome &o) { return run_focus_mode(d, o); }},
    {48, 48, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Only the presence of the key matters and its value is ignored. This sets the focus lock
         // that run_focus_mode releases on the next code 47.
         if (!has(d, "focus_mode"))
             return false;
         o.result = api_set_af_lock_status(1);
         return true;
     }},
    {49, 49, kKeys, false, ONE_INT("type", api_ptz_control(nullptr, v))},
    {52, 52, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Same request function as code 49, but with an id in the body, where code 49 passes
         // null.
         int id = 0, type = 0;
         if (!int_of(d, "id", &id) || !int_of(d, "type", &type))
             return false;
         o.result = api_ptz_control({{"id", id}}, type);
         return true;
     }},
    {53, 53, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         int id = 0, product_id = 28;
         if (!int_of(d, "id", &id))
             return false;
         // Optional, so the return value is not checked: without the key the product stays 28,
         // which gets the three-mode exposure cycle.
         int_of(d, "product_id", &product_id);
         o.result = run_step(id, product_id);
         return true;
     }},
    {54, 54, kKeys, false, ONE_INT("id", v == 0 ? api_set_ae_lock_status(1) : std::string("00001"))},
    {55, 55, kAlways, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // A missing value, or one other than 0 and 1, makes no request. The answer still goes
         // out, because the row is kAlways.
         int v = -1;
         if (int_of(d, "Discoverable", &v) && (v == 0 || v == 1))
             o.result = v == 0 ? api_open_slave_mode() : api_close_slave_mode();
         return true;
     }},
    {56, 56, kKeys, false, ONE_INT("newstate", api_bluetooth_enable(v))},
    {57, 57, kAlways, false, NO_KEYS(api_auto_pair_open())},
    {58, 58, kAlways, false, NO_KEYS(api_auto_pair_close())},
    {59, 59, kKeys, false, ONE_STR("address", api_bluetooth_connect(v))},
    {60, 60, kKeys, false, ONE_STR("address", api_bluetooth_disconnect(v))},
    {61, 61, kKeys, false, ONE_STR("address", api_bluetooth_remove(v))},
    {62, 62, kAlways, false, [](const ApiJson &d, const ApiJson &, Outcome &o) { return run_venc(d, o); }},
    {63, 63, kAlways, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Without a readable "quality" nothing is sent, yet the receiver gets its answer.
         int v = 0;
         if (int_of(d, "quality", &v))
             o.result = api_set_video_quality(v);
         return true;
     }},
    {64, 68, kAlways, false,
     [](const ApiJson &, const ApiJson &m, Outcome &o) {
         // Looks the data up again instead of using d, which is an empty object when the data is
         // missing; that would be sent as if it were real task settings. The five codes make the
         // same request and differ only in the code echoed.
         const ApiJson *data = api_member(m, "data");
         if (data && data->is_object())
             o.result = api_set_task_info(*data);
         return true;
     }},
    {69, 69, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Both keys are required before anything is sent, so a message without a format type
         // cannot start a formatting.
         int id = 0, type = 0;
         if (!int_of(d, "storageId", &id) || !int_of(d, "format_type", &type))
             return false;
         o.result = api_storage_formatting(id, type);
         return true;
     }},
    {70, 70, kKeys, false, ONE_INT("storageId", api_umount_storage(v))},
    {71, 71, kKeys, false, ONE_INT("codec_id", api_audio_codec(v))},
    {72, 72, kKeys, false, ONE_INT("edid_mode", api_set_input_info(v))},
    {73, 73, kKeys, false, ONE_INT("input_source", api_set_hdmi_cvbs_input(73, v, 0, QString()))},
    {74, 74, kKeys, false, ONE_INT("cvbs_aspect_ratio", api_set_hdmi_cvbs_input(74, 0, v, QString()))},
    {75, 75, kKeys, false,
     ONE_STR("cvbs_resolution", api_set_hdmi_cvbs_input(75, 0, 0, QString::fromStdString(v)))},
    {76, 76, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Checks for "enable" alone and hands the whole data object on, so its other keys reach
         // the request unchecked.
         if (!has(d, "enable"))
             return false;
         o.result = api_change_ScheduledTask(d);
         return true;
     }},
    {77, 77, kKeys, false, ONE_INT("format", api_set_time_format(v))},
    {78, 78, kKeys, false, ONE_INT("mode", api_set_systime_info_setting_mode_id(v))},
    {79, 79, kKeys, false, ONE_STR("time_zone_id", api_set_systime_zone(v))},
    {80, 80, kKeys, false, ONE_INT("dstmode", api_set_systime_info_enable_dst(v))},
    {81, 81, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         std::string path;
         if (!str_of(d, "file_path", &path))
             return false;
         o.result = api_media_open(path);
         // The path goes back with the result, also when opening failed, so the receiver can tell
         // which file is meant.
         o.echo["file_path"] = path;
         return true;
     }},
    {82, 82, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Sends the same request as code 25 but reads another key and echoes it under that name.
         int id = 0;
         if (!int_of(d, "workmode_id", &id))
             return false;
         o.result = api_change_workmode(id);
         o.echo["workmode_id"] = id;
         std::string path;
         // The path is optional and is not part of the request; it is merely carried through to
         // the result text.
         if (str_of(d, "file_path", &path))
             o.echo["file_path"] = path;
         return true;
     }},
    {83, 83, kAlways, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // As with code 63, a missing switch value skips the request but not the answer.
         int v = 0;
         if (int_of(d, "dhcp_switch", &v))
             o.result = api_set_lan_info(v);
         return true;
     }},
    {84, 84, kAlways, false, NO_KEYS(api_media_close())},
    {85, 85, kAlways, false, NO_KEYS(api_media_resume_pause(1))},
    {86, 86, kAlways, false, NO_KEYS(api_media_resume_pause(0))},
    {87, 87, kKeys, false,
     [](const ApiJson &d, const ApiJson &, Outcome &o) {
         // Read as 64 bits, since an int ends at 2147483647 and could not hold a larger timestamp.
         long long t = 0;
         if (!api_read_int64(d, "timestamp", &t))
             return false;
         o.result = api_media_seek(t);
         return true;
     }},
    {88, 88, kKeys, false, ONE_INT("hdmi_output_switch", api_set_output_info_hdmi_output_switch(v))},
    {89, 89, kKeys, false, ONE_INT("lowpower_sleep_mode", api_set_lowpower_sleep_mode(v))},
    {90, 90, kKeys, true, ONE_INT("lowpower_mode", api_set_lowpower_info(v))},
    {91, 91, kKeys, false, ONE_INT("num", api_takephoto(v))},
    {92, 92, kAlways, false, NO_KEYS(api_set_first_use())},
    {93, 93, kAlways, false, [](const ApiJson &, const ApiJson &m, Outcome &o) { return run_wifi_command(m, o); }},
};

#undef ONE_INT
#undef ONE_STR
#undef NO_KEYS

} // namespace

// Returns whether a result text is due, not whether a request was made: code 5 sends its request
// and still returns false. handleMessage turns false into an empty text, which the worker does not
// emit.
bool run_code(int code, const ApiJson &message, Outcome &out) {
    for (const Code &c : kCodes) {
        if (code < c.first || code > c.last)
            continue;
        const ApiJson &d = data_of(message);
        const bool made = c.run(d, message, out);
        // A kKeys row stays silent when its runner found keys missing; a kAlways row goes on
        // whatever the runner returned.
        if (c.answer == kNever || (c.answer == kKeys && !made))
            return false;
        // Copied as it came, whatever its type. The presence test is needed because operator[] on
        // a const JSON object must not be used with an absent key.
        if (c.nie && d.contains("new_index_edit"))
            out.echo["new_index_edit"] = d["new_index_edit"];
        return true;
    }
    // No row covers the code, so the message is dropped without a request or an answer.
    return false;
}

} // namespace http_com_set_codes
