// A Framework over a private copy of the factory settings with the media
// core started, and consumers that a test puts into the distributor's slots.
#pragma once

#include "framework.h"
#include "framework_root.h"
#include "hostroot.h"
#include "media.h"
#include "ports.h"
#include "time_scale.h"
#include "utils.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace media_test {

// Calls an API entry with the request body; its reply.
inline Json call(int (*entry)(Framework &, const std::string &, Json &), Framework &fw, const Json &body) {
    Json reply;
    entry(fw, body.dump(), reply);
    return reply;
}

using DocEdit = std::function<void(Json &)>;

class MediaCore {
  public:
    // edits: document name ("video_setup") -> change before the start;
    // steps: the Framework's table. By default, in a program that links the
    // whole daemon, the daemon's; in one that links the media pipeline
    // without the wiring, the media core's own rows.
    explicit MediaCore(const std::vector<std::pair<std::string, DocEdit>> &edits = {},
                       FrameworkSteps steps = framework_default_steps().empty() ? media_core_steps()
                                                                               : framework_default_steps()) {
        // Tests run side by side: each process gets its own shared-memory
        // and semaphore names.
        ipc_tag_set("_mt" + std::to_string(getpid()));
        // The same rule as the end-to-end devices: every port setting free
        // and its own, so tests running side by side never share a server.
        e2e::assign_free_ports(cfg() + "/config");
        for (auto &e : edits)
            root_.edit(e.first, e.second);
        ports_ = e2e::port_settings(cfg() + "/config");
        fw_ = &root_.make_framework(std::move(steps));
        if (!fw_->ok())
            ADD_FAILURE() << "framework did not load";
    }
    ~MediaCore() { stop(); }

    // before_core runs once the media platform is up, before the core starts.
    int start(const std::function<void()> &before_core = nullptr) {
        if (mpp_init(*fw_) != 0)
            return -1;
        inited_ = true;
        if (before_core)
            before_core();
        return fw_->mppcore_start();
    }
    void stop() {
        if (!inited_)
            return;
        fw_->mppcore_release();
        mpp_exit(*fw_);
        inited_ = false;
    }
    Framework &fw() { return *fw_; }
    // A port setting the core was started with (names as in ports.h).
    int port(const std::string &name) const {
        auto it = ports_.find(name);
        return it == ports_.end() ? -1 : it->second;
    }
    std::string cfg() const { return root_.config_root(); }
    const std::string &root() const { return root_.path(); }

  private:
    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
    std::map<std::string, int> ports_;
    bool inited_ = false;
};

// Small sizes keep a test fast, also under the sanitizers.
inline void small_video(Json &v) {
    v["vi"][0]["width"] = 320;
    v["vi"][0]["height"] = 180;
    v["vi"][0]["framerate"] = 30;
    v["venc"][0]["width"] = 320;
    v["venc"][0]["height"] = 180;
    v["venc"][0]["bitrate"] = 500000;
    v["venc"][1]["width"] = 160;
    v["venc"][1]["height"] = 90;
    v["venc"][1]["bitrate"] = 200000;
}

// Packets seen by the per-slot counting consumers, per slot and channel
// kind (0 main, 1 sub, 2 audio).
struct SlotCounts {
    std::atomic<uint64_t> n[ES_SLOT_COUNT][3];
    void clear() {
        for (auto &s : n)
            for (auto &c : s)
                c = 0;
    }
};
inline SlotCounts g_slot_counts;

inline int kind_of(const es_data_packet *p) { return p->type >= ES_TYPE_PCM ? 2 : (p->chn == 0 ? 0 : 1); }

template <int N> int counting_feed(es_data_packet *p) {
    g_slot_counts.n[N][kind_of(p)]++;
    return 0;
}

inline es_data_feed counting_feed_for(int slot) {
    static const es_data_feed feeds[ES_SLOT_COUNT] = {
        counting_feed<0>, counting_feed<1>, counting_feed<2>, counting_feed<3>, counting_feed<4>, counting_feed<5>,
        counting_feed<6>, counting_feed<7>, counting_feed<8>, counting_feed<9>, counting_feed<10>};
    return feeds[slot];
}

// Waits until pred holds or timeout passes (times the test time scale).
inline bool wait_for(const std::function<bool()> &pred, int timeout_ms) {
    timeout_ms = e2e::scaled_ms(timeout_ms);
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (pred())
            return true;
        sleep_ms(10);
    }
    return pred();
}

// True once the distributor hands slot 4 sound of that packet type; the
// slot is its own until the next table change.
inline bool audio_comes_out_as(int type) {
    static std::atomic<int> audio_type{0};
    audio_type = 0;
    es_distribution_set_slot(4, [](es_data_packet *p) {
        if (p->type >= ES_TYPE_PCM)
            audio_type = p->type;
        return 0;
    });
    if (wait_for([type] { return audio_type.load() == type; }, 30000))
        return true;
    ADD_FAILURE() << "the audio came out as type " << audio_type.load();
    return false;
}

// One packet as the recording consumer keeps it.
struct Recorded {
    int chn, type, seq;
    int64_t pts;
    int64_t at_ms; // when the consumer got it (monotonic)
    std::string bytes; // parameter sets (key frames) then payload
};

// The consumer of the free slot: keeps every packet.
struct Recorder {
    std::mutex m;
    std::vector<Recorded> packets;
    std::function<int(const es_data_packet *)> reply; // optional answer per packet
};
inline Recorder g_recorder;

inline int recording_feed(es_data_packet *p) {
    Recorded r{p->chn, p->type, p->seq, p->pts, static_cast<int64_t>(get_mono_ms()), {}};
    if (p->data[2] && p->len[2] > 0)
        r.bytes.assign(reinterpret_cast<char *>(p->data[2]), p->len[2]);
    r.bytes.append(reinterpret_cast<char *>(p->data[0]), p->len[0]);
    std::function<int(const es_data_packet *)> reply;
    {
        std::lock_guard<std::mutex> lk(g_recorder.m);
        g_recorder.packets.push_back(std::move(r));
        reply = g_recorder.reply;
    }
    return reply ? reply(p) : 0;
}

// Runs fn over the packets kept so far under the recorder's lock, without
// the copy recorded() makes: for waits that look at a growing recording.
template <class F> auto inspect_recorded(F fn) {
    std::lock_guard<std::mutex> lk(g_recorder.m);
    return fn(static_cast<const std::vector<Recorded> &>(g_recorder.packets));
}

inline std::vector<Recorded> recorded() {
    std::lock_guard<std::mutex> lk(g_recorder.m);
    return g_recorder.packets;
}
inline void recorder_clear() {
    std::lock_guard<std::mutex> lk(g_recorder.m);
    g_recorder.packets.clear();
    g_recorder.reply = nullptr;
}

inline bool is_audio(const Recorded &r) { return r.type >= ES_TYPE_PCM; }
inline bool is_key(const Recorded &r) {
    return r.type == ES_TYPE_H264_KEY || r.type == ES_TYPE_H265_KEY || r.type == ES_TYPE_MJPEG;
}

} // namespace media_test
