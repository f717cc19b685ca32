// Start and stop of the stream outputs: the ones that follow the media core
// (stream_module_init / stream_module_release) and the ones that live for
// the whole run (local_stream_server_init / local_stream_server_exit).
#include "live.h"

#include "framework.h"
#include "log.h"
#include "product_config.h"
#include "utils.h"

#include "../board/board.h"
#include "../media/media.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The rugged edition's mute switch input.
constexpr int kMuteSwitchGpio = 108;

std::thread g_distribution;
std::thread g_audio_pump;

// A start of the whole run that waits (the NDI sender's, ten seconds
// after the local servers) runs on its own thread. The exit cancels a
// start still waiting and joins it, so the start never meets a Framework
// that is going away.
struct DelayedStarts {
    std::mutex m;
    std::condition_variable cv;
    bool cancelled = false;
    std::vector<std::thread> threads;
} g_delayed_starts;

int int_member_or(const Json &j, const char *key, int dflt) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : dflt;
}

// The input frame rate decides whether the distributor stamps NTSC
// fractional rates.
int fractional_fps(double f) {
    if (std::fabs(f - 23.976) <= 0.01 || std::fabs(f - 29.97) <= 0.01 || std::fabs(f - 59.94) <= 0.02 ||
        std::fabs(f - 119.88) <= 0.04) {
        LOGD("float fps %.3f !!!\n", f);
        return 1;
    }
    LOGD("int fps %d !!!\n", static_cast<int>(std::ceil(f)));
    return 0;
}

// The settings of a media core start, read when an output first asks, in
// the order (and with the logs) they were always read in.
class CoreStart final : public StreamOutputStart {
public:
    explicit CoreStart(Framework &fw) : fw_(fw) {}
    Framework &fw() const override { return fw_; }
    const Json &stream() const override { return read().stream_; }
    const Json &video() const override { return read().video_; }
    const Json &audio() const override { return read().audio_; }
    const Json &ports() const override { return read().ports_; }
    const Json &publish() const override { return read().publish_; }
    const Json &venc() const override {
        if (!venc_read_) {
            venc_read_ = true;
            auto it = video().find("venc");
            if (it != video().end() && it->is_array())
                venc_ = *it;
            else
                LOGW("video_setup venc is missing or not a list: the outputs take the encoders' factory settings\n");
        }
        return venc_;
    }

private:
    const CoreStart &read() const {
        if (!read_) {
            read_ = true;
            stream_ = fw_.get_stream_setup();
            video_ = fw_.get_video_setup();
            audio_ = fw_.get_audio_setup();
            ports_ = setting_or_factory(fw_.get_network_setup(), "ports", Json::object(), "network_setup ports");
            publish_ = setting_or_factory(stream_, "publish", Json::array(), "stream_setup publish");
        }
        return *this;
    }

    Framework &fw_;
    mutable bool read_ = false, venc_read_ = false;
    mutable Json stream_, video_, audio_, ports_, publish_, venc_ = Json::array();
};

// The switched-on entries of the publish list start in list order, each by
// the output that takes its protocol; they start after the outputs before
// this position of the start order.
constexpr int kPublishListAt = 3;

void start_publish_list(const StreamOutputStart &s) {
    for (const Json &entry : s.publish()) {
        auto protocol = entry.is_object() ? entry.find("protocol") : entry.end();
        auto sw = entry.is_object() ? entry.find("switch") : entry.end();
        if (protocol == entry.end() || !protocol->is_string() || sw == entry.end() || !sw->is_number_integer()) {
            LOGW("stream_setup publish: an entry without a text protocol and a number switch is skipped\n");
            continue;
        }
        if (sw->get<int>() != 1)
            continue;
        const std::string name = protocol->get<std::string>();
        for (const StreamOutput *o : stream_outputs())
            if (o->publish && o->publish(s, name, entry))
                break;
    }
}

// The outputs with a step at `at`, in that step's order.
template <typename At>
std::vector<const StreamOutput *> in_order(At at) {
    std::vector<const StreamOutput *> out;
    for (const StreamOutput *o : stream_outputs())
        if (at(*o) >= 0)
            out.push_back(o);
    std::stable_sort(out.begin(), out.end(),
                     [&](const StreamOutput *a, const StreamOutput *b) { return at(*a) < at(*b); });
    return out;
}

// Runs on the distributor's thread (no media lock held).
void follow_codecs(Framework &fw, const MediaCodecs &now) {
    for (const StreamOutput *o : stream_outputs())
        if (o->codecs_changed)
            o->codecs_changed(fw, now);
}

bool outputs_carry(int kind, int codec, std::string *why) {
    return stream_outputs_carry(stream_outputs(), kind, codec, why, nullptr);
}

const MediaCodecFollower kCodecFollower = {follow_codecs, outputs_carry};

} // namespace

double input_frame_rate(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
    const Json &video = fw.doc(DOC_VIDEO);
    auto vi = video.find("vi");
    if (vi != video.end() && vi->is_array() && !vi->empty() && (*vi)[0].is_object()) {
        auto fr = (*vi)[0].find("framerate");
        if (fr != (*vi)[0].end() && fr->is_number())
            return fr->get<double>();
    }
    return 0.0;
}

namespace {

// The outputs of this subsystem, in slot order, until the wiring installs
// the whole list.
std::vector<const StreamOutput *> &output_registry() {
    static std::vector<const StreamOutput *> outputs = {
        &ndi_server_output, &websocket_server_output, &rtsp_server_output, &uvcout_output, &hls_output,
    };
    return outputs;
}

} // namespace

const std::vector<const StreamOutput *> &stream_outputs() { return output_registry(); }

void stream_outputs_install(std::vector<const StreamOutput *> outputs) { output_registry() = std::move(outputs); }

bool stream_outputs_carry(const std::vector<const StreamOutput *> &outputs, int kind, int codec, std::string *why,
                          const StreamOutput **refused_by) {
    for (const StreamOutput *o : outputs) {
        std::string reason;
        if (!o->carries || o->carries(kind, codec, &reason))
            continue;
        if (reason.empty())
            reason = std::string(o->name) + " cannot carry this codec";
        LOGW("%s cannot carry codec %d: %s\n", o->name, codec, reason.c_str());
        if (why)
            *why = reason;
        if (refused_by)
            *refused_by = o;
        return false;
    }
    return true;
}

int stream_module_init(Framework &fw) {
    if (fw.stream_module_started.load())
        return 0;
    media_codec_follow(&kCodecFollower);

    CoreStart start(fw);
    std::vector<const StreamOutput *> not_running;
    bool publish_started = false;
    for (const StreamOutput *o : in_order([](const StreamOutput &o) { return o.core.start_at; })) {
        if (!publish_started && o->core.start_at >= kPublishListAt) {
            publish_started = true;
            start_publish_list(start);
        }
        if (o->core.start && o->core.start(start) != 0)
            not_running.push_back(o);
    }
    if (!publish_started)
        start_publish_list(start);
    const Json &video = start.video();

    es_distribution_clear();
    // Read before the distributor's lock: the video document's guard comes
    // first in the lock order.
    const int frac_fps = fractional_fps(input_frame_rate(fw));
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 500;
        auto ts_mode = video.find("venc_timestamp_mode");
        if (ts_mode != video.end() && ts_mode->is_object()) {
            int mode = int_member_or(*ts_mode, "selected_id", 0);
            if (mode == 0 || mode == 1)
                es_distribution_ctx.timestamp_mode = mode;
        }
        es_distribution_ctx.frac_fps = frac_fps;
    }
    // An output that could not start keeps its slot empty.
    for (const StreamOutput *o : stream_outputs()) {
        bool runs = std::find(not_running.begin(), not_running.end(), o) == not_running.end();
        es_distribution_set_slot(o->slot, runs ? o->feed : nullptr);
    }
    NdiEncodeParams ndi = fw.ndi_params();
    es_distribution_ctx.ndi_on = ndi.ndi_switch ? 1 : 0;
    es_distribution_ctx.ndi_bitrate = ndi.bitrate;

    if (fw.get_product_id() == 5) {
        int value = 0;
        gpio_get_value(kMuteSwitchGpio, &value); // a failed read leaves 0
        if (value == 0) {
            es_distribution_ctx.audio_on = 1;
            audio_loopout_switch(fw, 1);
        } else if (value == 1) {
            es_distribution_ctx.audio_on = 0;
            audio_loopout_switch(fw, 0);
        }
        es_distribution_ctx.second_audio = product_config().USB_AUDIO_MODE;
        g_audio_pump = std::thread(ai_aenc_pump_loop, &fw);
    }

    int r = 0;
    try {
        g_distribution = std::thread(es_data_distribution_loop, &fw);
    } catch (const std::exception &e) {
        LOGE("distribution thread: %s\n", e.what());
        r = -1;
    }
    fw.stream_module_started = 1;
    return r;
}

int stream_module_release(Framework &fw) {
    es_distribution_stop(fw);
    if (g_distribution.joinable())
        g_distribution.join();
    if (g_audio_pump.joinable())
        g_audio_pump.join();
    for (const StreamOutput *o : in_order([](const StreamOutput &o) { return o.core.stop_at; }))
        if (o->core.stop)
            o->core.stop();
    fw.stream_module_started = 0;
    return 0;
}

int local_stream_server_init(Framework &fw) {
    // A second start while the delayed ones are still there starts none.
    const bool spawn = g_delayed_starts.threads.empty();
    if (spawn) {
        std::lock_guard<std::mutex> lk(g_delayed_starts.m);
        g_delayed_starts.cancelled = false;
    }
    for (const StreamOutput *o : in_order([](const StreamOutput &o) { return o.run.start_at; })) {
        if (!o->run.start)
            continue;
        if (o->run.start_after_s <= 0) {
            o->run.start(fw);
            continue;
        }
        if (!spawn)
            continue;
        g_delayed_starts.threads.emplace_back([&fw, o] {
            std::unique_lock<std::mutex> lk(g_delayed_starts.m);
            if (g_delayed_starts.cv.wait_for(lk, std::chrono::seconds(o->run.start_after_s),
                                             [] { return g_delayed_starts.cancelled; }))
                return;
            lk.unlock();
            o->run.start(fw);
        });
    }
    fw.local_stream_servers_started = 1;
    return 0;
}

int local_stream_server_exit(Framework &fw) {
    {
        std::lock_guard<std::mutex> lk(g_delayed_starts.m);
        g_delayed_starts.cancelled = true;
    }
    g_delayed_starts.cv.notify_all();
    for (std::thread &t : g_delayed_starts.threads)
        if (t.joinable())
            t.join();
    g_delayed_starts.threads.clear();
    for (const StreamOutput *o : in_order([](const StreamOutput &o) { return o.run.stop_at; }))
        if (o->run.stop)
            o->run.stop(fw);
    fw.local_stream_servers_started = 0;
    return 0;
}

MediaOutputHooks live_media_outputs() {
    MediaOutputHooks outputs{};
    outputs.ndi_info_handler = ndi_info_handler;
    outputs.stream_module_init = stream_module_init;
    outputs.stream_module_release = stream_module_release;
    return outputs;
}
