// The push outputs that the publish list and the /stream entries of live
// start and stop: push is live's sibling over the media pipeline.
#include "../live/live.h"
#include "../push/push.h"

#include "hooks.h"

void install_live_hooks() {
    LivePushHooks &h = live_push_hooks();
    h.rtp_server_switch = rtp_server_switch;
    h.rtp_server_make_url = rtp_server_make_url;
    h.srt_server_create = srt_server_create;
    h.srt_server_destroy = srt_server_destroy;
    h.rtmp_pusher_create_stream = rtmp_pusher_create_stream;
    h.rtmp_pusher_close_stream = rtmp_pusher_close_stream;
    h.srtcore_publish_init = srtcore_publish_init;
    h.srtcore_caller_push_uninit = srtcore_caller_push_uninit;
    h.srtcore_rendezvous_send_uninit = srtcore_rendezvous_send_uninit;
    h.srtcore_local_listener_init = srtcore_local_listener_init;
    h.srtcore_listener_wait_pull_uninit = srtcore_listener_wait_pull_uninit;
}
