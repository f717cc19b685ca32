// The SRT receive server's call into the media player, its sibling over
// the media pipeline.
#include "../player/player.h"
#include "../push/push.h"

#include "hooks.h"

void install_push_hooks() { push_hooks().MediaPlayer_PutPacket = MediaPlayer_PutPacket; }
