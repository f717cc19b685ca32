// The lamps' answers from above the board: the record state, whether a
// storage is mounted, the media player's state and the NDI tally.
#include "../../board/board.h"
#include "../../player/player.h"
#include "../../ptz/ptz.h"
#include "../../record/record.h"
#include "../../record/storage.h"

void install_board_hooks() {
    BoardLedPeers &peers = board_led_peers();
    peers.Get_Record_status_info = Get_Record_status_info;
    peers.storage_is_mounted = storage_is_mounted;
    peers.MediaPlayer_GetStatus = MediaPlayer_GetStatus;
    peers.ndi_get_tally_state = ndi_get_tally_state;
}
