// The NDI receive side: one finder and four receiver slots, one per media
// player.
//
// The media player opens a source by name on its slot, reads its formats,
// captures from the slot's receiver without the lock and reconnects after
// a loss; the camera controller searches and lists the sources. A search
// keeps the lock for its whole length, so everything else waits for it;
// a reconnect searches without holding it and notices by the slot's
// generation when the slot was closed or reopened meanwhile.
//
// The format probe keeps the frames it reads and the player's captures get
// them first: the probe's first key frame is also the first picture.
#include "ndi_pull_server.h"

#include "global_params.h"
#include "log.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// With kFindMaxWaits this bounds a search at 100 waits of 1000 ms, about 100 s, all of it under
// mu_.
constexpr uint32_t kFindWaitMs = 1000;
constexpr int kFindMaxWaits = 100;
// The probe stops when the count exceeds this, so at the eleventh empty capture, unless the two
// seconds below run out first.
constexpr int kMediaInfoMaxEmpty = 10;
constexpr auto kMediaInfoMaxTime = std::chrono::microseconds(2000000);
// On this product_id the format probe is content with video and does not wait for sound.
constexpr int kControllerProduct = 13;

// Cuts to N - 1 bytes and always terminates; a null source gives an empty text. The bytes after
// the terminator keep their old content.
template <size_t N> void copy_text(char (&dst)[N], const char *src) {
    size_t n = src ? strnlen(src, N - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// The four characters of a FourCC, first character in the low byte.
void fourcc_text(char (&dst)[8], uint32_t fourcc) {
    // For example 0x34363248 yields 0x48, 0x32, 0x36, 0x34, which is "H264".
    for (int i = 0; i < 4; i++)
        dst[i] = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    dst[4] = '\0';
}

int video_codec_of(uint32_t fourcc) {
    // Clearing bit 0x20 folds the case of the first character, which sits in the low byte, so
    // "h264" counts as H.264 just like "H264".
    if ((fourcc & ~0x20u) == NDIlib_FourCC_video_type_H264)
        return 1007;
    if (fourcc == NDIlib_FourCC_video_type_HEVC || fourcc == NDIlib_FourCC_video_type_hevc)
        return 1008;
    return 9999;
}

} // namespace

// Constructed on the first call and shared by all the wrappers below; its destructor releases what
// is still open when the process ends normally.
NdiPullServer &ndi_pull_server() {
    static NdiPullServer server;
    return server;
}

NdiPullServer::~NdiPullServer() {
    std::lock_guard<std::mutex> lock(mu_);
    drop_sources_locked();
    for (int slot = 0; slot < kSlots; slot++) {
        NdiRecvSlot &s = slots_[slot];
        // Kept frames must be handed back before their receiver is destroyed, because they are
        // freed through it. The other places that destroy a receiver keep the same order.
        drop_kept(slot);
        if (s.receiver)
            NDIlib_recv_destroy(s.receiver);
        s.receiver = nullptr;
    }
}

// Frees each frame on the receiver that captured it. Callers may hold mu_ when they come here, so
// the lock order is mu_ first, then kept_mu_; taking them the other way round could deadlock.
void NdiPullServer::drop_kept(int slot) {
    std::lock_guard<std::mutex> lock(kept_mu_[slot]);
    for (KeptFrame &f : kept_[slot]) {
        if (f.type == NDIlib_frame_type_video)
            NDIlib_recv_free_video_v2(f.receiver, &f.video);
        else
            NDIlib_recv_free_audio_v3(f.receiver, &f.audio);
    }
    kept_[slot].clear();
}

// The source list belongs to the finder and dies with it, so the pointer and the count are cleared
// together with the handle.
void NdiPullServer::drop_sources_locked() {
    if (finder_)
        NDIlib_find_destroy(finder_);
    finder_ = nullptr;
    sources_ = nullptr;
    source_count_ = 0;
}

// Builds the runtime's "ndi" section from the general settings, with those of "decoder_ndi" on
// top. It changes no running finder or receiver: find_locked and connect_slot_locked read the
// configuration when they create one.
void NdiPullServer::NDI_Load_Config(const Json &settings) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!config_.is_object())
        config_ = Json::object();
    auto ndi_it = settings.find("ndi");
    // Works on a copy that replaces the whole section at the end, so nothing of an earlier load
    // remains. A missing or mistyped "ndi" counts as empty.
    Json ndi = ndi_it != settings.end() && ndi_it->is_object() ? *ndi_it : Json::object();
    ndi.erase("adapters");
    ndi.erase("sourcefilter");
    auto dec_it = settings.find("decoder_ndi");
    if (dec_it != settings.end()) {
        const Json &d = *dec_it;
        // When "decoder_ndi" is present its groups win over a receive group from "ndi", and
        // "Public" is filled in when it names none. Without that section the group from "ndi"
        // stays.
        ndi["groups"]["recv"] = d.contains("groups") ? d["groups"] : Json("Public");
        if (d.contains("multicast") && d["multicast"].contains("enable")) {
            const Json &m = d["multicast"];
            Json &send = ndi["multicast"]["send"];
            // The stored number becomes a JSON boolean: 1 gives true, any other value false.
            send["enable"] = m["enable"] == 1;
            for (const char *key : {"netmask", "netprefix", "ttl"}) {
                if (m.contains(key))
                    send[key] = m[key];
            }
        }
        auto en = d.find("discovery_enable");
        // The discovery addresses are passed on just for a non-zero number. Otherwise the whole
        // "networks" member goes, including what came in with "ndi", so that the runtime does not
        // use its addresses.
        if (d.is_object() && en != d.end() && en->is_number() && *en != 0) {
            for (const char *key : {"ips", "discovery"}) {
                if (d.contains(key))
                    ndi["networks"][key] = d[key];
            }
        } else {
            ndi.erase("networks");
        }
    }
    config_["ndi"] = std::move(ndi);
}

int NdiPullServer::NDI_Find() {
    std::lock_guard<std::mutex> lock(mu_);
    return find_locked();
}

// Replaces the finder and its list. The caller holds mu_. Answers 0 even when no source turned up,
// and -1 without a configuration or a finder.
int NdiPullServer::find_locked() {
    if (config_.empty())
        return -1;
    static const Json missing;
    const Json *groups = &missing;
    auto ndi = config_.find("ndi");
    if (ndi != config_.end() && ndi->contains("groups") && (*ndi)["groups"].contains("recv"))
        groups = &(*ndi)["groups"]["recv"];
    // With no receive group configured this reads the null above and raises the JSON library's
    // type error, before the old finder and list are dropped.
    const std::string recv_groups = groups->get<std::string>();
    puts("NDI_Find start.");

    // The old list goes first, so if the new finder cannot be created, no sources are known until
    // a later search succeeds.
    drop_sources_locked();
    const std::string config_text = config_.dump();
    NDIlib_find_create_t settings{};
    settings.show_local_sources = true;
    settings.p_groups = recv_groups.c_str();
    settings.p_extra_ips = nullptr;
    finder_ = NDIlib_find_create_v3(&settings, config_text.c_str());
    if (!finder_) {
        LOGE("NDIlib_find_create_v2 FAILED!\n");
        return -1;
    }
    for (int i = 0; i < kFindMaxWaits; i++) {
        // The wait ends early when the list changes and returns false after a full second without
        // change, which ends the search. Two changes followed by a quiet second make three waits.
        if (!NDIlib_find_wait_for_sources(finder_, kFindWaitMs))
            break;
        uint32_t count = 0;
        sources_ = NDIlib_find_get_current_sources(finder_, &count);
        // The cap bounds the number of entries that NDI_Get_SourceList writes into its caller's
        // array.
        source_count_ = std::min<uint32_t>(count, kMaxSources);
    }
    if (!sources_)
        source_count_ = 0;

    // A new list may order the sources differently, so the taken slots look up their positions
    // again by name. Their receivers stay connected; just the index changes.
    if (open_count_ > 0) {
        for (NdiRecvSlot &s : slots_) {
            if (s.index == -1)
                continue;
            int pos = source_position_locked(s.name);
            s.index = pos >= 0 ? pos : kIndexNotFound;
        }
    }
    return 0;
}

// Returns the first entry with this name, skipping entries without one, or -1. The position holds
// until the next search, and the caller holds mu_.
int NdiPullServer::source_position_locked(const char *name) const {
    if (!sources_)
        return -1;
    for (uint32_t i = 0; i < source_count_; i++) {
        const char *n = sources_[i].p_ndi_name;
        if (n && strncmp(n, name, sizeof(NdiRecvSlot::name) - 1) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Needs mu_, a position within the current list and a slot whose old receiver is already
// destroyed, since the handle is overwritten. On failure the receiver is null and index, url and
// address stay as they were.
bool NdiPullServer::connect_slot_locked(int slot, int pos) {
    NdiRecvSlot &s = slots_[slot];
    const NDIlib_source_t &src = sources_[pos];
    const std::string config_text = config_.dump();
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to = src;
    // The compressed format delivers coded frames, which is why the probe can report H.264, H.265
    // or AAC.
    settings.color_format = NDIlib_recv_color_format_compressed;
    settings.bandwidth = s.low_bandwidth ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    settings.allow_video_fields = true;
    settings.p_ndi_recv_name = nullptr;
    s.receiver = NDIlib_recv_create_v4(&settings, config_text.c_str());
    if (!s.receiver)
        return false;
    s.index = pos;
    copy_text(s.url, src.p_url_address);
    copy_text(s.address, src.p_url_address);
    return true;
}

// Looks the name up in the list of the last search and starts none itself. Answers -1 for bad
// arguments, -2 when the name is not listed and -3 when the receiver cannot be created. After -2
// or -3 the slot keeps the name, so NDI_Reconn can try again.
int NdiPullServer::NDI_Create(const char *name, int low_bandwidth, int slot) {
    puts("NDI_Create start!");
    // strnlen stops at the size of the field, so a result equal to that size means the name would
    // not fit with its terminator.
    size_t len = name ? strnlen(name, sizeof(NdiRecvSlot::name)) : 0;
    if (!slot_valid(slot) || len == 0 || len > sizeof(NdiRecvSlot::name) - 1) {
        puts("ndi_run_name empty!");
        return -1;
    }
    printf("ndi_run_name %s\n", name);

    std::lock_guard<std::mutex> lock(mu_);
    NdiRecvSlot &s = slots_[slot];
    // Tells an NDI_Reconn that is still searching for this slot that its work is out of date.
    generation_[slot]++;
    // Counts a slot when it goes from free to named; opening a named slot again does not count it
    // twice.
    if (s.name[0] == '\0')
        open_count_++;
    copy_text(s.name, name);
    s.url[0] = '\0';
    s.address[0] = '\0';
    s.low_bandwidth = low_bandwidth;
    s.index = kIndexNotFound;
    drop_kept(slot);
    if (s.receiver)
        NDIlib_recv_destroy(s.receiver);
    s.receiver = nullptr;

    if (source_count_ >= 1) {
        if (!sources_) {
            puts("p_sources NULL!");
            return -1;
        }
        for (uint32_t i = 0; i < source_count_; i++) {
            const char *n = sources_[i].p_ndi_name;
            if (!n) {
                printf("p_sources[%d].p_ndi_name NULL!\n", static_cast<int>(i));
                continue;
            }
            if (strncmp(n, s.name, sizeof(s.name) - 1) != 0)
                continue;
            if (!connect_slot_locked(slot, static_cast<int>(i))) {
                LOGW("NDIlib_recv_create_v3 error!\n");
                return -3;
            }
            puts("NDI_Create Done!");
            return 0;
        }
    }
    puts("ndi name error!");
    return -2;
}

// Releases the receiver under the lock, searches, then connects under the lock again. Answers -1
// for a slot without a name or a failed search, -2 when the source is not found and -4 when the
// slot changed meanwhile or the receiver cannot be created.
int NdiPullServer::NDI_Reconn(int slot) {
    if (!slot_valid(slot))
        return -1;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mu_);
        NdiRecvSlot &s = slots_[slot];
        if (config_.empty() || s.name[0] == '\0')
            return -1;
        generation = ++generation_[slot];
        drop_kept(slot);
        if (s.receiver)
            NDIlib_recv_destroy(s.receiver);
        s.receiver = nullptr;
    }
    // mu_ must be free here because NDI_Find locks it. A close or open of the slot can therefore
    // run just before or after the search.
    int ret = NDI_Find();
    if (ret < 0)
        return ret;

    std::lock_guard<std::mutex> lock(mu_);
    // If this call set the generation to 5 and an NDI_Close then made it 6, the slot is no longer
    // this call's to connect, and it is left alone.
    if (generation_[slot] != generation)
        return -4;
    NdiRecvSlot &s = slots_[slot];
    int pos = source_position_locked(s.name);
    if (pos < 0)
        return -2;
    s.index = pos;
    if (!connect_slot_locked(slot, pos)) {
        LOGW("NDIlib_recv_create_v4 error!\n");
        return -4;
    }
    return 0;
}

void NdiPullServer::close_slot_locked(int slot) {
    NdiRecvSlot &s = slots_[slot];
    // The generations are kept outside NdiRecvSlot, so the reset at the end does not wind them
    // back and a waiting reconnect still sees the change.
    generation_[slot]++;
    drop_kept(slot);
    if (s.receiver)
        NDIlib_recv_destroy(s.receiver);
    // The name marks a slot as open, so closing one that is already closed leaves the count right.
    if (s.name[0] != '\0' && open_count_ > 0)
        open_count_--;
    // Forgets the stored focus position too, so the next source in this slot does not inherit it.
    s = NdiRecvSlot();
}

int NdiPullServer::NDI_Close(int slot) {
    if (!slot_valid(slot))
        return -1;
    std::lock_guard<std::mutex> lock(mu_);
    close_slot_locked(slot);
    return 0;
}

int NdiPullServer::NDI_IsConnected(int slot) {
    if (!slot_valid(slot))
        return 0;
    std::lock_guard<std::mutex> lock(mu_);
    NDIlib_recv_instance_t recv = slots_[slot].receiver;
    return recv && NDIlib_recv_get_no_connections(recv) > 0 ? 1 : 0;
}

void NdiPullServer::NDI_Get_SourceList(NdiSourceList *list) {
    if (!list)
        return;
    std::lock_guard<std::mutex> lock(mu_);
    // Writes the count and that many entries; the rest of the caller's array is not touched.
    const uint32_t count = sources_ ? source_count_ : 0;
    list->count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; i++) {
        NdiSourceEntry &e = list->entries[i];
        e.index = static_cast<int32_t>(i);
        copy_text(e.name, sources_[i].p_ndi_name);
        copy_text(e.url, sources_[i].p_url_address);
        copy_text(e.address, sources_[i].p_url_address);
        if (open_count_ <= 0)
            continue;
        // in_use and slot are written just for a source that some slot receives, so a caller that
        // reads them clears the array first. When two slots receive the same source, the lower one
        // is reported.
        for (int k = 0; k < kSlots; k++) {
            if (slots_[k].index == static_cast<int32_t>(i)) {
                e.in_use = 1;
                e.slot = k;
                break;
            }
        }
    }
}

// Answers 0 even when the limits ran out before any frame came. Fields of a kind not seen keep the
// caller's values, so the caller presets them to tell the difference.
int NdiPullServer::NDI_Get_MediaInfo(NdiMediaInfo *info, int slot) {
    if (!info || !slot_valid(slot))
        return -1;
    NDIlib_recv_instance_t recv;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // mu_ covers just the copy of the handle, so a probe of two seconds does not block the
        // other slots. The slot must stay open and unchanged until the probe returns.
        recv = slots_[slot].receiver;
    }
    if (!recv)
        return -1;
    GlobalParams gp;
    global_params_get(&gp);
    const bool video_enough = gp.product_id == kControllerProduct;

    // What an earlier probe left is older than what this one reads.
    drop_kept(slot);
    auto keep = [&](NDIlib_frame_type_e type, const NDIlib_video_frame_v2_t &video,
                    const NDIlib_audio_frame_v3_t &audio) {
        std::lock_guard<std::mutex> lock(kept_mu_[slot]);
        // Beyond kMaxKept a frame is freed at once; its format has already been noted. The kept
        // ones change hands in NDI_Capture or are freed by drop_kept.
        if (kept_[slot].size() < kMaxKept) {
            kept_[slot].push_back(KeptFrame{recv, type, video, audio});
        } else if (type == NDIlib_frame_type_video) {
            NDIlib_recv_free_video_v2(recv, &video);
        } else {
            NDIlib_recv_free_audio_v3(recv, &audio);
        }
    };
    bool have_video = false, have_audio = false;
    int empty = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v3_t audio{};
        switch (NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, kCaptureTimeoutMs)) {
        case NDIlib_frame_type_video:
            info->video_codec = video_codec_of(video.FourCC);
            fourcc_text(info->video_fourcc, video.FourCC);
            printf("NDI video_frame.FourCC ch %s\n", info->video_fourcc);
            info->width = video.xres;
            info->height = video.yres;
            // A zero denominator would make the division meaningless, so 30/1 is reported.
            // Otherwise 30000/1001 gives about 29.97.
            if (video.frame_rate_D == 0) {
                LOGW("NDI stream frame_rate error! Use default frame rate.\n");
                info->frame_rate_num = 30;
                info->frame_rate_den = 1;
                info->frame_rate = 30.0f;
            } else {
                info->frame_rate_num = video.frame_rate_N;
                info->frame_rate_den = video.frame_rate_D;
                info->frame_rate = static_cast<float>(video.frame_rate_N) / static_cast<float>(video.frame_rate_D);
            }
            keep(NDIlib_frame_type_video, video, audio);
            have_video = true;
            break;
        case NDIlib_frame_type_audio:
            if (audio.FourCC == NDIlib_FourCC_audio_type_AAC) {
                info->audio_codec = 1101;
                copy_text(info->audio_fourcc, "AAC");
            } else {
                info->audio_codec = 9999;
                fourcc_text(info->audio_fourcc, audio.FourCC);
            }
            printf("NDI audio_frame.FourCC ch %s\n", info->audio_fourcc);
            info->sample_rate = audio.sample_rate;
            info->channels = audio.no_channels;
            keep(NDIlib_frame_type_audio, video, audio);
            have_audio = true;
            break;
        case NDIlib_frame_type_none:
            puts("No data received.");
            // Counts all empty captures of this probe, not just consecutive ones. Metadata, errors
            // and status changes do not count, so the time limit is what ends a run of those.
            empty++;
            break;
        case NDIlib_frame_type_metadata:
            puts("_metadata data received .");
            break;
        case NDIlib_frame_type_error:
            puts("error data received .");
            break;
        case NDIlib_frame_type_status_change:
            puts("type_status_change data received .");
            break;
        }
        // Ends once both kinds are known, or video alone on the controller product, and otherwise
        // at either limit. The time is checked between captures, so the last one can run past it.
        if ((have_video && have_audio) || (video_enough && have_video) || empty > kMediaInfoMaxEmpty ||
            std::chrono::steady_clock::now() - start > kMediaInfoMaxTime)
            break;
    }
    return 0;
}

// Hands out the probe's frames in the order they were read, then captures live ones. The caller
// owns what it gets; a null pointer means that kind is not wanted.
NDIlib_frame_type_e NdiPullServer::NDI_Capture(int slot, NDIlib_video_frame_v2_t *video,
                                               NDIlib_audio_frame_v3_t *audio, uint32_t timeout_ms) {
    if (!slot_valid(slot))
        return NDIlib_frame_type_none;
    {
        std::lock_guard<std::mutex> lock(kept_mu_[slot]);
        std::deque<KeptFrame> &kept = kept_[slot];
        while (!kept.empty()) {
            KeptFrame f = kept.front();
            // Taken off the queue before it is returned: the copied struct shares its data pointer
            // with the caller's, so drop_kept must not find it again.
            kept.pop_front();
            if (f.type == NDIlib_frame_type_video && video) {
                *video = f.video;
                return f.type;
            }
            if (f.type == NDIlib_frame_type_audio && audio) {
                *audio = f.audio;
                return f.type;
            }
            // A kind the caller does not want: gone, as the receiver does.
            if (f.type == NDIlib_frame_type_video)
                NDIlib_recv_free_video_v2(f.receiver, &f.video);
            else
                NDIlib_recv_free_audio_v3(f.receiver, &f.audio);
        }
    }
    // kept_mu_ is released by now, so a blocking capture does not hold up drop_kept or kept_count.
    // The receiver is read without mu_, which requires that nobody closes or reopens the slot
    // during the call.
    return NDIlib_recv_capture_v3(slots_[slot].receiver, video, audio, nullptr, timeout_ms);
}

// The lock is taken in separate stretches because NDI_Close locks mu_ for each slot itself.
void NdiPullServer::NDI_Exit() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        drop_sources_locked();
    }
    for (int slot = 0; slot < kSlots; slot++)
        NDI_Close(slot);
    std::lock_guard<std::mutex> lock(mu_);
    // An empty configuration makes NDI_Find and NDI_Reconn answer -1 until NDI_Load_Config runs
    // again.
    if (config_.is_object())
        config_ = Json::object();
    else
        config_ = Json();
    // The slots were closed above; this also clears a name that an NDI_Create set between those
    // closes and this lock.
    for (NdiRecvSlot &s : slots_)
        s = NdiRecvSlot();
    open_count_ = 0;
}

// Takes no lock, so it does not wait for a running search. The handle is good until the slot is
// closed, reopened or reconnected.
NDIlib_recv_instance_t NdiPullServer::receiver_unlocked(int slot) const {
    return slot_valid(slot) ? slots_[slot].receiver : nullptr;
}

// Points into the slot itself, so the text changes when the slot is opened again or closed; copy
// it to keep it.
const char *NdiPullServer::name_unlocked(int slot) const { return slot_valid(slot) ? slots_[slot].name : ""; }

int32_t NdiPullServer::slot_index(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    return slot_valid(slot) ? slots_[slot].index : -1;
}

float NdiPullServer::slot_focus(int slot) {
    std::lock_guard<std::mutex> lock(mu_);
    return slot_valid(slot) ? slots_[slot].focus : 0.0f;
}

// Needs just kept_mu_, so it answers even while a search holds mu_.
size_t NdiPullServer::kept_count(int slot) {
    if (!slot_valid(slot))
        return 0;
    std::lock_guard<std::mutex> lock(kept_mu_[slot]);
    return kept_[slot].size();
}

int32_t NdiPullServer::open_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return open_count_;
}

// Returns a copy, which the caller can read after the lock is gone.
Json NdiPullServer::config() {
    std::lock_guard<std::mutex> lock(mu_);
    return config_;
}

// ---------------------------------------------------------------------------
// The wrappers the rest of vidcore calls.

void ndi_pull_load_config(const Json &ndi_setup) { ndi_pull_server().NDI_Load_Config(ndi_setup); }
// Blocks for the whole search, and so does ndi_pull_reconnect below, so neither suits a thread
// that must answer quickly.
int ndi_pull_find() { return ndi_pull_server().NDI_Find(); }
int ndi_pull_open(const char *name, int low_bandwidth, int slot) {
    return ndi_pull_server().NDI_Create(name, low_bandwidth, slot);
}
int ndi_pull_reconnect(int slot) { return ndi_pull_server().NDI_Reconn(slot); }
int ndi_pull_close(int slot) { return ndi_pull_server().NDI_Close(slot); }
int ndi_pull_is_connected(int slot) { return ndi_pull_server().NDI_IsConnected(slot); }
void *ndi_pull_get_recv(int slot) { return ndi_pull_server().receiver_unlocked(slot); }
const char *ndi_pull_get_source_name(int slot) { return ndi_pull_server().name_unlocked(slot); }
int ndi_pull_get_media_info(NdiMediaInfo *info, int slot) { return ndi_pull_server().NDI_Get_MediaInfo(info, slot); }
int ndi_pull_capture(int slot, NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio, uint32_t timeout_ms) {
    return ndi_pull_server().NDI_Capture(slot, video, audio, timeout_ms);
}
void ndi_pull_get_source_list(NdiSourceList *list) { ndi_pull_server().NDI_Get_SourceList(list); }
void ndi_pull_exit() { ndi_pull_server().NDI_Exit(); }
