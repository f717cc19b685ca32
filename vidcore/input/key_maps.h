// The panel key handler's family maps: one KeyQueue code or one KeyEvent
// turned into API messages, notices to the user-interface program and local
// actions, by the product's key family.
#pragma once

#include "api_types.h"
#include "panel_keys.h"
#include "peer_table.h"

class Framework;

// The local services the maps reach, in one table of seams so a unit test
// can put recorders in; the defaults are the real functions.
struct KeyActionSeams {
    int (*oed130_handle_key)(int key);
    void (*lcd_notify_volume)(int volume);
    void (*lcd_notify_mute)(int unmute);
    int (*MediaPlayer_SetVolume)(int volume, int player);
    int (*soc_ai_set_volume)(int ai_dev, int volume);
    int (*soc_isp_ae_set_mode)(int isp_chn, int mode);
    int (*set_focus_mode)(Framework &fw, int fm_id);
    int (*publish_switch_all)(Framework &fw, int mode);
    int (*audio_loopout_switch)(Framework &fw, int on);
    Json (*Storage_get_info_json)();
    int (*pwm_beep)(int half_period_ms, int count, int channel);
    int (*buzzer_beep)(int half_period_ms, int count);
};
SeamTable<KeyActionSeams> &key_action_seam_table();
inline KeyActionSeams &key_action_seams() { return key_action_seam_table().live(); }
// The map's up-call into the patient records above the input side: the
// current patient case answers none until the wiring installs it.
struct KeyActionHooks {
    int (*Patient_get_current_case)(Json &reply, int storage_id);
};
HookTable<KeyActionHooks> &key_action_hooks();

enum class KeyFamily { None, Box, EnDecoder, Medical, RemotePtz, Pov, FixedLens, Zoom, Rugged };
KeyFamily key_family(int product);

// What a family's loop keeps between keys (all clear at the thread start).
struct KeyMapState {
    KeyFamily family = KeyFamily::None;
    int fn_mode = 0; // POV cameras: what up and down adjust
    bool up = false, down = false, left = false, right = false;
    bool tele = false, wide = false; // zoom cameras' queue codes
    bool freeze = false;
    PanelMotionState motion;
};

// One code of KeyQueue and one KeyEvent of KeyEventQueue.
// The member at `path` of a settings document, or null where a step is
// missing or not an object.
const Json *settings_member(const Json &doc, std::initializer_list<const char *> path);

void key_map_code(Framework &fw, KeyMapState &st, int code);
void key_map_event(Framework &fw, KeyMapState &st, int key, int key_mode);
// The idle pass of the zoom cameras: the key-activity word from the last
// key time.
void key_map_idle(Framework &fw, KeyMapState &st);

// The encoder/decoder boxes' bluetooth step before a KeyEvent: a status 3
// (just connected) becomes 2 and is shown once.
void bluetooth_key_status();

// The snapshot key: one photo on a usable storage, its result shown; 0.
int key_snapshot(Framework &fw);
// The input volume keys: audio_setup "volume" up (1) or down by 5.
void set_ai_volume_show(Framework &fw, int up);
