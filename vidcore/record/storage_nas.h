// The NAS share (storage id 3): the list of share descriptions kept in
// storage_setup "storage_nas_list", the CIFS mount of one of them at
// "/tmp/nas1", and the /storage "nas" group that lists, adds, changes,
// deletes, opens and closes them.
#pragma once

#include "api_types.h"

#include <cstdint>

class Framework;

// The NAS mount state.
enum NasMountState {
    NAS_IDLE = 0,
    NAS_MOUNTING = 1,
    NAS_MOUNTED = 2,
    NAS_FAILED = 3, // the mount failed, or the server was lost and the share dropped
    NAS_UNMOUNTING = 4,
};

// What one CIFS mount is made from (texts cut to their sizes).
struct NasMountRequest {
    char remote_ip[64];
    char share_dir[64];
    char mount_point[64];
    int32_t type; // 0 CIFS, the only one
    char mount_options[256];
};

// What replies and log lines show in place of a non-empty "mount_options"
// (they may carry the share's password); a change that sends it back keeps
// the stored options.
constexpr const char *NAS_OPTIONS_MASK = "********";

// 0 mounted, -1 otherwise (state 3 after a failed mount; a mount while the
// state is not 0 is refused and changes nothing).
int Storage_nas_mount(const NasMountRequest *req);
// The unmount result, or 0 when nothing was mounted.
int Storage_nas_umount();
// Unmounts whatever the state says (the monitor's step before it mounts
// the switched-on share again).
int storage_nas_force_umount();
int storage_nas_state();
// The probe sets 3 when the server stopped answering and it dropped the share.
void storage_nas_state_set(int state);

// The "nas" group of /storage ("opt" and "data"); 0, or -1 with the reply
// set. The caller holds the storage settings lock; storage_nas_setinfo
// leaves saving to its caller, and sets *changed when it changed the list
// (also on the failed open, whose "switch" 1 stays).
int storage_nas_getinfo(Framework &fw, Json &req, Json &reply);
int storage_nas_setinfo(Framework &fw, Json &req, Json &reply, bool *changed = nullptr);
