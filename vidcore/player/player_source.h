// What kind of source a player plays: one descriptor per media type (how it
// opens, which fetch thread reads it, how the reconnect pass restarts it,
// what its close adds, what the shared threads and reports do with it).
// A new source is a descriptor at the end of its own file, listed by
// player_sources(); the players ask their descriptor instead of testing the
// media type.
#pragma once

#include <vector>

struct mediaplayer_ctx;
struct uvc_params;

// What an open names: a URL or a file path, or a camera mode.
struct PlayerOpen {
    const char *url = nullptr;
    const uvc_params *camera = nullptr;
};

struct PlayerSource {
    int type = 0; // MediaType
    const char *name = "";
    // MediaPlayer_Open takes it by URL or path.
    bool by_url = false;
    // The source's own steps of an open, under the table mutex, once the
    // window, the media type, state 1 and the channels are set: 0, or the
    // open's failure code (the state says what failed).
    int (*open)(mediaplayer_ctx *p, const PlayerOpen &o) = nullptr;
    // The open is the demuxer's: its connect and stream probe, which take
    // up to seconds, run outside the table mutex (the players of a group
    // connect side by side); all the rest of it runs under the mutex.
    bool probes = false;
    // The second half of a restart: the first half has released the
    // player and left its record (URL, window, channels, camera mode).
    int (*restart_start)(mediaplayer_ctx *p) = nullptr;
    // The reconnect pass: whether it restarts the failed or lost player
    // (none: it never does), and what it redoes between the two halves
    // (negative: the player fails with state 4).
    bool (*restarts)(const mediaplayer_ctx &p) = nullptr;
    int (*reconnect)(mediaplayer_ctx *p) = nullptr;
    // The fetch thread of a source the demuxer does not read (none: the
    // demuxer's own).
    void (*fetch)(mediaplayer_ctx *p) = nullptr;
    // The close's steps before the threads are joined, after they are, and
    // once the player is released.
    void (*release_begin)(mediaplayer_ctx *p) = nullptr;
    void (*release_inputs)(mediaplayer_ctx *p) = nullptr;
    void (*closed)(mediaplayer_ctx *p) = nullptr;
    // A local file: read at its own pace from a key frame on, with a
    // duration.
    bool file = false;
    // Paused, seeked, and at its end rewound and paused.
    bool seekable = false;
    // A network stream: 20 failed reads in a row before it is lost, and the
    // decoder goes on near live after its first packets.
    bool network = false;
    // A USB camera: a read that would block is retried, the first second
    // of MJPEG frames is dropped, H.264 key frames carry their parameter
    // sets.
    bool camera = false;
    // The boot video fills the panel (800 x 480 from the corner) above
    // every other layer when no output is configured.
    bool whole_panel = false;
    int vo_priority = 0;
};

// Every source, once.
const std::vector<const PlayerSource *> &player_sources();
// The source of a media type, or null.
const PlayerSource *player_source(int type);
// The source a player plays: one without steps when it plays none.
const PlayerSource &player_source_of(const mediaplayer_ctx &p);
// Whether player `player_id` is open (a status code other than 0) on a
// source of `type`: what the source's reports show.
bool player_plays(int player_id, int type);

extern const PlayerSource url_source, file_source, boot_source, ndi_source, srt_source, uvc_source;
