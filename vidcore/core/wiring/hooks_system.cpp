// The system start-up's, USB role's and /system setinfo's calls into the
// subsystems that build on it: the storage table, the webcam output, whose
// commands to the other modules go through the daemon's own API, and the
// status panel's screen.
#include "message_hook.h"

#include "../../live/live.h"
#include "../../panel/panel.h"
#include "../../record/storage.h"
#include "../../system/system.h"

void install_system_hooks() {
    SystemPeers &p = system_peers();
    p.DiskMoniterInit = DiskMoniterInit;
    p.uvcout_init = [] { return uvcout_init(framework_message); };
    p.uvcout_exit = uvcout_exit;
    p.oed130_set_brightness = oed130_set_brightness;
}
