// What the /ptz handler, the presets and the module start share inside this
// folder (and what the unit tests reach of them).
#pragma once

#include "ptz.h"
#include "ptz_peers.h"
#include "ptz_state.h"

#include <string>

// Lens families of the lens id: motor lenses are driven through the internal
// PTZ, the voice-coil lens through its own calls; any other has no control.
inline bool ptz_motor_lens(int lens_id) { return (lens_id >= 0 && lens_id <= 3) || (lens_id >= 8 && lens_id <= 12); }
inline bool ptz_vcm_lens(int lens_id) { return lens_id == 4; }
// The lens id in use: the one the start selected, else the product's.
int ptz_lens(Framework &fw);

// One ptz_set_opt on the running driver: 0, or -1 while it does not run.
int ptz_opt(Framework &fw, int op, int *data);
int ptz_opt1(Framework &fw, int op, int value);

// A JSON number as a 32-bit word (other numbers cut toward zero and held in
// range); anything else throws std::invalid_argument, which the module entry
// answers with its need-params reply.
int ptz_num(const Json &v, const char *what);
// Member `key` of object `o` as ptz_num; throws when it is missing.
int ptz_num_at(const Json &o, const char *key);
// A preset id of a request: present, an integer and 0..255.
bool ptz_preset_id(const Json &data, int *id);

// The opid after the image flip of this product (0..3).
int ptz_flip_remap(int product_id, int flip_id, int opid);

// A zoom target split into the optical and the digital part. `stored` is the
// digital zoom used while hybrid zoom is off (the current digital zoom, or a
// stored one for the go-to and the recalls).
PtzPresetMove ptz_zoom_split(int zoom, int stored);

// The position now: the driver's (motor lens), the voice-coil lens' focus,
// or zeros for other lenses; while a motor lens' driver does not answer, the
// last position read (*live is then false). Caller holds ptz_lock.
ptzctrl ptz_position_now(Framework &fw, bool *live = nullptr);

// The position keys of a current_info object, from "focus" to "desc", in
// their stored order (keys already there keep their place): the zoom as
// optical x digital / 100 in hybrid zoom, `digital_zoom` beside it.
void ptz_put_position(Json &ci, const ptzctrl &pos, int digital_zoom);

// Preset list operations (caller holds ptz_lock and saves ptz_setup on 0):
// 0 done, -1 refused (bad id, not found, full list).
int ptz_preset_store(Framework &fw, const Json &data);
int ptz_preset_delete(Framework &fw, const Json &data);
int ptz_preset_rename(Framework &fw, const Json &data);

// Takes the camera settings the PTZ reads (image flip, exposure lock) into
// the state record. With `wait` it waits for the camera document's guard
// (never so while holding ptz_lock); without, it only tries the guard and
// keeps the last copy when another thread holds it.
void ptz_camera_refresh(Framework &fw, bool wait = true);
// Fills the state record from the settings (lens, limits, aperture, motion
// sync) as the start reads them.
void ptz_state_load(Framework &fw);
