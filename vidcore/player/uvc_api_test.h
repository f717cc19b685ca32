// What only tests may change of the "uvc" handlers: the player calls they
// make.
#pragma once

#include "mediaplayer.h"

struct UvcPlayerCalls {
    int (*open)(const uvc_params *params, int player_id);
    int (*close)(int player_id);
};
// Null puts the player's own back.
void uvc_api_player_calls_for_test(const UvcPlayerCalls *calls);
