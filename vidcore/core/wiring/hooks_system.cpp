// The system start-up's and USB role's calls into the subsystems that build
// on it: the storage table, and the webcam output, whose commands to the
// other modules go through the daemon's own API.
#include "message_hook.h"

#include "../../live/live.h"
#include "../../record/storage.h"
#include "../../system/system.h"

void install_system_hooks() {
    SystemPeers &p = system_peers();
    p.DiskMoniterInit = DiskMoniterInit;
    p.uvcout_init = [] { return uvcout_init(framework_message); };
    p.uvcout_exit = uvcout_exit;
}
