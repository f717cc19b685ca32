// The lamps' answers from above the board: the record state, whether a
// storage is mounted, the media player's state and the NDI tally; and the
// power monitors' record tasks, storages, settings file and RTC; the KX480
// battery manager's GUI notices and its look at eth0; and the system clock
// the GNSS logging sets; and the HDMI input signal the bridge-chip manager
// finds, for the media side.
#include "../board/board.h"
#include "../media/media.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../record/record.h"
#include "../record/storage.h"
#include "../system/system.h"
#include "../system/systime.h"

namespace {

int gnss_set_time(int year, int month, int day, int hour, int minute, int second, int offset_seconds) {
    SystemTime t = {year, month, day, hour, minute, second, 0};
    return setSystemTime2(&t, offset_seconds);
}

} // namespace

void install_board_hooks() {
    BoardLedHooks &peers = board_led_hooks();
    peers.Get_Record_status_info = Get_Record_status_info;
    peers.storage_is_mounted = storage_is_mounted;
    peers.MediaPlayer_GetStatus = MediaPlayer_GetStatus;
    peers.ndi_get_tally_state = ndi_get_tally_state;
    GnssClockHooks &clock = gnss_clock_hooks();
    clock.set_time = gnss_set_time;
    clock.rtc_save = rtc_save_system_time;
    bridge_input_hooks().input_signal = media_input_signal;

    PowerHooks &power = power_hooks().installed();
    power.Record_exit_task = Record_exit_task;
    power.Record_task_is_open = Record_task_is_open;
    power.ClearRecordTask = ClearRecordTask;
    power.storage_check_mounted = storage_check_mounted;
    power.record_case_dir = record_case_dir;
    power.read_rec_cycle_size = read_rec_cycle_size;
    power.write_rec_cycle_size = write_rec_cycle_size;
    // The recording's own copy (temporary file, then rename), as its
    // storage monitor copies the log.
    power.file_copy_a2b = storage_seams().file_copy_a2b;
    power.RuggedCNFToIni = RuggedCNFToIni;
    power.rtc_save_system_time = rtc_save_system_time;
    power_hooks().reset();

    Kx480Hooks &kx480 = kx480_hooks().installed();
    // The notices go the way the storage monitor's go to the GUI program.
    kx480.http_lcd_comm = storage_seams().http_lcd_comm;
    kx480.is_usb_net_iface = is_usb_net_iface;
    kx480_hooks().reset();
}
