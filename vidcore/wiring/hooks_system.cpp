// The system start-up's, USB role's and /system setinfo's calls into the
// subsystems that build on it: the storage table, the webcam output, whose
// commands to the other modules go through the daemon's own API, the
// status panel's screen and the IR remote; standby's preset call and the
// work-mode change's stop of the record tasks.
#include "message_hook.h"

#include "../input/input.h"
#include "../live/live.h"
#include "../panel/panel.h"
#include "../ptz/ptz.h"
#include "../record/record.h"
#include "../record/storage.h"
#include "../system/system.h"

void install_system_hooks() {
    SystemHooks &p = system_hooks();
    p.DiskMoniterInit = DiskMoniterInit;
    p.storage_set_current_id = storage_set_current_id;
    p.uvcout_init = [] { return uvcout_init(framework_message); };
    p.uvcout_exit = uvcout_exit;
    p.oed130_set_brightness = oed130_set_brightness;
    p.remote_server_init = remote_server_init;
    p.remote_server_exit = remote_server_exit;
    p.panel_system_init = panel_system_init;
    p.panel_system_release = panel_system_release;
    SystemControlHooks &c = system_control_hooks().installed();
    c.ptz_call_preset = ptz_call_preset;
    c.Record_exit_task_ChangeWorkmode = Record_exit_task_ChangeWorkmode;
    system_control_hooks().reset();
}
