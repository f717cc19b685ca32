// The lamps' answers from above the board: the record state, whether a
// storage is mounted, the media player's state and the NDI tally; and the
// system clock the GNSS logging sets.
#include "../../board/board.h"
#include "../../player/player.h"
#include "../../ptz/ptz.h"
#include "../../record/record.h"
#include "../../record/storage.h"
#include "../../system/system.h"
#include "../../system/systime.h"

namespace {

int gnss_set_time(int year, int month, int day, int hour, int minute, int second, int offset_seconds) {
    SystemTime t = {year, month, day, hour, minute, second, 0};
    return setSystemTime2(&t, offset_seconds);
}

} // namespace

void install_board_hooks() {
    BoardLedPeers &peers = board_led_peers();
    peers.Get_Record_status_info = Get_Record_status_info;
    peers.storage_is_mounted = storage_is_mounted;
    peers.MediaPlayer_GetStatus = MediaPlayer_GetStatus;
    peers.ndi_get_tally_state = ndi_get_tally_state;
    GnssClockPeers &clock = gnss_clock_peers();
    clock.set_time = gnss_set_time;
    clock.rtc_save = rtc_save_system_time;
}
