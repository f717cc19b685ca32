// The serial PTZ port's calls as the daemon makes them.
#include "ptz_serial.h"

#include "../live/live.h"
#include "../system/system.h"
#include "v5_command.h"

PtzSerialPeers &ptz_serial_peers() {
    static PtzSerialPeers p = [] {
        PtzSerialPeers d;
        d.visca_exec_serial_packet = visca_exec_serial_packet;
        d.visca_exec_ip_packet = visca_exec_ip_packet;
        d.ndi_send_metadata_tag = ndi_send_metadata_tag;
        V5Clock &c = v5_clock();
        c.set_time = setSystemTime;
        c.rtc_save = rtc_save_system_time;
        return d;
    }();
    return p;
}
