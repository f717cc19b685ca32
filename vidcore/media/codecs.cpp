// The outputs that follow the running codecs, and what the encoders run
// with.
#include "media_internal.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex g_followers_mutex;
std::vector<const MediaCodecFollower *> g_followers;

std::vector<const MediaCodecFollower *> followers() {
    std::lock_guard<std::mutex> lk(g_followers_mutex);
    return g_followers;
}

} // namespace

void media_codec_follow(const MediaCodecFollower *f) {
    if (!f)
        return;
    std::lock_guard<std::mutex> lk(g_followers_mutex);
    if (std::find(g_followers.begin(), g_followers.end(), f) == g_followers.end())
        g_followers.push_back(f);
}

void media_codec_unfollow(const MediaCodecFollower *f) {
    std::lock_guard<std::mutex> lk(g_followers_mutex);
    g_followers.erase(std::remove(g_followers.begin(), g_followers.end(), f), g_followers.end());
}

bool media_codec_carried(int kind, int codec, std::string *why) {
    for (const MediaCodecFollower *f : followers())
        if (f->carries && !f->carries(kind, codec, why))
            return false;
    return true;
}

// The list is copied first: a follower may take its settings' guard, and
// no lock of ours is held then.
void media_codecs_changed(Framework &fw, const MediaCodecs &now) {
    for (const MediaCodecFollower *f : followers())
        if (f->changed)
            f->changed(fw, now);
}

MediaCodecs media_running_codecs() {
    MediaCodecs c;
    for (int chn = 0; chn < 2; ++chn) {
        VencSettings v;
        if (venc_running_settings(chn, &v))
            c.video[chn] = v.codec;
    }
    int codec = 0, rate = 0, channels = 0;
    if (audio_running_settings(&codec, &rate, &channels)) {
        c.audio = codec;
        c.audio_rate = rate;
    }
    return c;
}
