// Audio: capture devices that play a tone with a beep on every whole second
// of the platform clock, encoders (AAC with ADTS headers, MP3, G.711
// A-law), decoders, and output channels that play at the real rate and keep
// what they played for a test to read.
#include <cmath>
#include <deque>
#include <map>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "log.h"
#include "vmp_internal.h"
#include "vmp_test.h"

namespace vmp {

namespace {

// samples counts per channel, so pcm holds samples * ch values. One captured frame is shared by
// several queues at once, so its contents must not change after it has been pushed.
struct AFrame {
    int64_t pts_us = 0;
    int rate = 0, ch = 0, samples = 0;
    uint32_t seq = 0;
    std::vector<int16_t> pcm;  // interleaved
};
using AFramePtr = std::shared_ptr<AFrame>;

// Copies no audio: out->data points straight into f->pcm and is good only while something keeps f
// alive. Callers pass the key they got from lending f, and the matching release function hands
// that key back.
void fill_frame(const AFramePtr &f, VmpAudioFrame *out, void *key) {
    out->pts_us = f->pts_us;
    out->sample_rate = f->rate;
    out->channels = f->ch;
    out->samples = f->samples;
    out->data = f->pcm.data();
    // Length in bytes: 1024 stereo samples give 2048 values and a len of 4096.
    out->len = (int)(f->pcm.size() * sizeof(int16_t));
    out->seq = f->seq;
    out->priv = key;
}

// The range checks come before the multiplication, which bounds the needed length at 16384 * 2 * 2
// = 65536 bytes. A len larger than needed passes, and the surplus is ignored because the users of
// a frame go by samples and channels.
bool valid_frame(const VmpAudioFrame *f) {
    return f && f->data && in_range(f->channels, 1, 2) && valid_sample_rate(f->sample_rate) &&
           in_range(f->samples, 1, 16384) && f->len >= f->samples * f->channels * 2;
}

AFramePtr frame_from(const VmpAudioFrame *f) {
    auto a = std::make_shared<AFrame>();
    a->pts_us = f->pts_us;
    a->rate = f->sample_rate;
    a->ch = f->channels;
    a->samples = f->samples;
    a->seq = f->seq;
    // A deep copy, so the caller may reuse its buffer as soon as the send call returns.
    a->pcm.assign(f->data, f->data + (size_t)f->samples * f->channels);
    return a;
}

// A bounded queue of audio frames; the oldest goes when it is full.
struct AQueue {
    // Guards q, closed and dropped.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<AFramePtr> q;
    // Changed without the lock, so it has to be set before another thread can reach the queue, as
    // both users of a longer queue do.
    size_t max = 16;
    bool closed = false;
    uint64_t dropped = 0;

    void push(AFramePtr f) {
        {
            std::lock_guard<std::mutex> lk(mu);
            // A slow reader loses the oldest audio and never holds up the producer. At 48 kHz with
            // 1024-sample frames, 16 entries keep about the latest 341 ms.
            if (q.size() >= max) {
                q.pop_front();
                dropped++;
            }
            q.push_back(std::move(f));
        }
        cv.notify_all();
    }
    // nullptr on time-out or when closed.
    AFramePtr pop(int timeout_ms) {
        // Frames still queued when the queue is closed are handed out first; a closed queue gives
        // nullptr only once it is empty.
        std::unique_lock<std::mutex> lk(mu);
        if (!wait_ms(cv, lk, timeout_ms, [&] { return !q.empty() || closed; }))
            return nullptr;
        if (q.empty()) return nullptr;
        AFramePtr f = q.front();
        q.pop_front();
        return f;
    }
    void close() {
        {
            std::lock_guard<std::mutex> lk(mu);
            closed = true;
        }
        cv.notify_all();
    }
};

// ================================ capture ======================================
// A reader of vmp_ai_get_frame that has not asked for this long is dropped.
constexpr int64_t kReaderIdleNs = 2000000000LL;

// One capture device. Its thread, ai_loop, makes the frames and pushes them to two kinds of queue:
// those in subs, owned by encoders, and those in readers, owned here. The thread works on a raw
// pointer, so ai_stop must join it before the last reference goes.
struct AiDev {
    // Fixed before the thread starts, so it is read without the lock.
    VmpAiAttr attr{};
    std::mutex mu;  // subscribers, level
    // Weak, so an encoder unsubscribes simply by dropping its queue; ai_loop erases the expired
    // entry at its next frame.
    std::vector<std::weak_ptr<AQueue>> subs;
    // vmp_ai_get_frame: every reading thread has a queue of its own, so
    // several users of one input (an encoder pump and the monitor path)
    // each get every frame. A reader that stops reading is forgotten after
    // a while.
    struct Reader {
        std::shared_ptr<AQueue> q;
        int64_t last_read_ns = 0;
    };
    std::map<std::thread::id, Reader> readers;
    // Set under mu once the thread has ended. Without it, a late vmp_ai_get_frame that still holds
    // the device could add a new queue that nothing would fill or close.
    bool readers_closed = false;
    // In dB relative to full scale; -100 stands for silence and for a device that has made no
    // frame yet.
    double level[2] = {-100, -100};
    std::atomic<int> volume{100};
    Lender<AFrame> lent;
    std::atomic<bool> stop{false};
    std::thread th;
};

std::mutex g_ai_mu;
// Users copy the pointer out through ai_ref, so a device removed from the table lives on until the
// last call using it returns.
std::shared_ptr<AiDev> g_ai[VMP_MAX_AI_DEV];

// nullptr means either a bad index or an empty slot; callers repeat the range check to tell
// VMP_ERR_PARAM from VMP_ERR_UNEXIST.
std::shared_ptr<AiDev> ai_ref(int dev) {
    if (!in_range(dev, 0, VMP_MAX_AI_DEV - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_ai_mu);
    return g_ai[dev];
}

// Sample s after the platform epoch: a 1 kHz tone at -20 dBFS, and for the
// first 50 ms of every whole second a 2 kHz beep at -6 dBFS.
inline int16_t tone_sample(int64_t s, int rate) {
    // The phase comes from the position within the second. Both tones make a whole number of
    // cycles per second, so the wave runs on smoothly across the wrap, and the sine's argument
    // stays small however long the device runs.
    const int64_t in_sec = s % rate;
    // At 48 kHz the beep covers samples 0 to 2399 of each second.
    const bool beep = in_sec < rate / 20;
    const double f = beep ? 2000.0 : 1000.0, amp = beep ? 16384.0 : 3277.0;
    return (int16_t)lrint(amp * sin(2 * M_PI * f * (double)in_sec / rate));
}

// Works on sample positions counted from the platform epoch, not from the device's creation, so
// devices started at different moments beep together.
void ai_loop(AiDev *d) {
    const int rate = d->attr.sample_rate, ch = d->attr.channels, spf = d->attr.samples_per_frame;
    const int64_t epoch = epoch_ns();
    // Derived from the sample index each time, so rounding does not add up: 1024 samples at 44100
    // Hz last 23219954.6 ns, and adding a rounded step per frame would drift. The 128-bit product
    // is needed because s * 1000000000 would pass the 64-bit range after some 53 hours at 48 kHz.
    auto sample_time = [&](int64_t s) { return epoch + (int64_t)((__int128)s * 1000000000LL / rate); };
    auto due_samples = [&] { return (int64_t)((__int128)(now_ns() - epoch) * rate / 1000000000LL); };
    int64_t s = due_samples();
    uint32_t seq = 0;
    while (!d->stop.load()) {
        // A frame is released when its last sample is due, as from real hardware, so it arrives
        // one frame length after its own pts.
        if (!sleep_until_ns(sample_time(s + spf), d->stop)) break;
        const int64_t due = due_samples();
        // Short delays are made up by sending the late frames back to back. With 1024-sample
        // frames, a lag of 5000 samples exceeds 4096, so s jumps to one frame before the present.
        // seq does not skip, so the gap shows only in pts_us.
        if (due - s > 4LL * spf) s = due - spf;  // fell far behind: pick up at the present
        auto f = std::make_shared<AFrame>();
        f->rate = rate;
        f->ch = ch;
        f->samples = spf;
        f->pts_us = sample_time(s) / 1000;
        f->seq = seq++;
        f->pcm.resize((size_t)spf * ch);
        const int vol = d->volume.load();
        double sq = 0;
        for (int i = 0; i < spf; ++i) {
            // Volume is a linear factor: 50 halves the amplitude, which is about 6 dB less.
            const int16_t v = vol < 1 ? 0 : (int16_t)(tone_sample(s + i, rate) * vol / 100);
            for (int c = 0; c < ch; ++c) f->pcm[(size_t)i * ch + c] = v;
            sq += (double)v * v;
        }
        const double rms = sqrt(sq / spf);
        // An RMS level taken after the volume, so a sine reads 3 dB below its peak: the plain tone
        // at full volume shows about -23 dB. The test on rms keeps log10 away from zero.
        const double db = rms > 0 ? 20 * log10(rms / 32768.0) : -100.0;
        // The queues are gathered under d->mu and filled after it is released. The shared pointers
        // keep each queue alive until its push, even if its owner drops it meanwhile.
        std::vector<std::shared_ptr<AQueue>> subs;
        {
            std::lock_guard<std::mutex> lk(d->mu);
            d->level[0] = db;
            d->level[1] = ch == 2 ? db : 0;
            for (auto it = d->subs.begin(); it != d->subs.end();) {
                if (auto q = it->lock()) {
                    subs.push_back(q);
                    ++it;
                } else {
                    it = d->subs.erase(it);
                }
            }
        }
        {
            std::lock_guard<std::mutex> lk(d->mu);
            const int64_t now = now_ns();
            for (auto it = d->readers.begin(); it != d->readers.end();) {
                // Also clears out the entries of threads that have ended. If the same thread reads
                // again later, vmp_ai_get_frame gives it a fresh, empty queue.
                if (now - it->second.last_read_ns > kReaderIdleNs) {
                    it->second.q->close();
                    it = d->readers.erase(it);
                } else {
                    subs.push_back(it->second.q);
                    ++it;
                }
            }
        }
        // Each queue receives the same frame object, not a copy.
        for (auto &q : subs) q->push(f);
        s += spf;
    }
}

// The order matters: join first, so nothing more is published, then close the readers' queues to
// wake threads blocked in pop. Encoder queues are not closed here; aenc_loop sees stop, or the
// expired device, after its next 50 ms wait at the latest.
void ai_stop(const std::shared_ptr<AiDev> &d) {
    d->stop = true;
    if (d->th.joinable()) d->th.join();
    {
        std::lock_guard<std::mutex> lk(d->mu);
        d->readers_closed = true;
        for (auto &r : d->readers) r.second.q->close();
    }
    d->lent.clear();
}

// ================================ encoders ======================================
struct EncPacket {
    int64_t pts_us = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> data;
};
using EncPacketPtr = std::shared_ptr<EncPacket>;

int adts_freq_index(int rate) {
    // The position in this table is the code written into the ADTS header (48000 is 3, 44100 is
    // 4), so the order must stay as it is.
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == rate) return i;
    return -1;
}

// The seven-byte ADTS header (no CRC) of one raw AAC-LC frame.
void adts_header(uint8_t *h, int rate, int ch, int payload) {
    // The length field counts the header too. profile is the MPEG-4 object type less one: AAC LC
    // is type 2, so 1.
    const int len = payload + 7, fi = adts_freq_index(rate), profile = 1;  // AAC LC
    h[0] = 0xFF;
    h[1] = 0xF1;
    // Worked example for 48 kHz stereo with a 300-byte payload: len is 307, fi is 3, and the bytes
    // from here on are 4C 80 26 7F FC. The 13-bit length is spread over three bytes: two bits in
    // h[3], eight in h[4] and three in h[5].
    h[2] = (uint8_t)((profile << 6) | (fi << 2) | ((ch >> 2) & 1));
    h[3] = (uint8_t)(((ch & 3) << 6) | ((len >> 11) & 3));
    h[4] = (uint8_t)((len >> 3) & 0xFF);
    h[5] = (uint8_t)(((len & 7) << 5) | 0x1F);
    h[6] = 0xFC;
}

bool valid_aenc(const VmpAencAttr *a) {
    // A src_dev of -1 means the caller supplies the frames through vmp_aenc_send_frame; 0 and up
    // name a capture device to follow.
    if (!a || !in_range(a->codec, 0, 2) || !valid_sample_rate(a->sample_rate) || !in_range(a->channels, 1, 2) ||
        !in_range(a->src_dev, -1, VMP_MAX_AI_DEV - 1))
        return false;
    // AAC allows 6144 bits per channel for a frame of 1024 samples, hence 6 bits a sample: 8 kHz
    // mono may have at most 48000 bit/s, while 48 kHz stereo would reach 576000 and is held to
    // 320000.
    if (a->codec == VMP_ACODEC_AAC)
        return in_range(a->bitrate, 8000, std::min(320000, 6 * a->sample_rate * a->channels));
    if (a->codec == VMP_ACODEC_MP3) {
        // The bit rates each MPEG audio version can carry.
        if (a->sample_rate >= 32000) return in_range(a->bitrate, 32000, 320000);
        if (a->sample_rate >= 16000) return in_range(a->bitrate, 8000, 160000);
        return in_range(a->bitrate, 8000, 64000);
    }
    return true;  // A-law has its one rate: 8 bits a sample
}

// One encoder channel. Frames come from in or from a capture subscription, pass through swr to the
// codec's format, collect in fifo until a codec frame is full, and leave as packets in out. Once
// the thread runs, the codec, resampler, fifo and time fields belong to it alone and need no lock;
// mu guards out, closed and dropped.
struct Aenc {
    int chn = 0;
    VmpAencAttr attr{};
    AVCodecContext *ctx = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    int frame_size = 1024;
    // The input format swr was built for; a frame that differs makes encode_frame build a new one.
    int in_rate = 0, in_ch = 0;
    int64_t fifo_pts_us = 0;  // time of the first sample in the fifo
    bool have_pts = false;
    uint32_t seq = 0;

    std::shared_ptr<AQueue> in = std::make_shared<AQueue>();
    std::mutex mu;
    std::condition_variable cv;
    std::deque<EncPacketPtr> out;
    bool closed = false;
    uint64_t dropped = 0;
    Lender<EncPacket> lent;
    std::atomic<bool> stop{false};
    std::thread th;

    // Also cleans up after an open() that failed half way, hence the test of each pointer. The
    // thread must have been joined by now, as it uses these objects without a lock.
    ~Aenc() {
        if (ctx) avcodec_free_context(&ctx);
        if (swr) swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        if (frame) av_frame_free(&frame);
    }

    // On failure, what was already allocated stays in the members for the destructor to free.
    int open() {
        const char *name = attr.codec == VMP_ACODEC_AAC ? "aac" : attr.codec == VMP_ACODEC_MP3 ? "libmp3lame" : "pcm_alaw";
        const AVCodec *codec = avcodec_find_encoder_by_name(name);
        if (!codec) return VMP_ERR_CODEC;
        ctx = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        if (!ctx || !frame) return VMP_ERR_NOMEM;
        // Takes the first format the encoder lists; encode_frame converts the 16-bit input to it,
        // so nothing else depends on which one it is.
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        ctx->sample_rate = attr.sample_rate;
        av_channel_layout_default(&ctx->ch_layout, attr.channels);
        if (attr.codec != VMP_ACODEC_G711A) ctx->bit_rate = attr.bitrate;
        // One tick is one sample, so a frame's pts in this base is a sample count.
        ctx->time_base = AVRational{1, attr.sample_rate};
        int rc = avcodec_open2(ctx, codec, nullptr);
        if (rc < 0) {
            LOGE("%s refused %d Hz x%d at %d bit/s\n", name, attr.sample_rate, attr.channels, attr.bitrate);
            return VMP_ERR_CODEC;
        }
        // PCM encoders report a frame size of 0, meaning that they take frames of any length.
        // A-law is then cut into 1024-sample packets, 128 ms each at 8 kHz.
        frame_size = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        // Four frames is only the starting size; the fifo grows when a write needs more room.
        fifo = av_audio_fifo_alloc(ctx->sample_fmt, attr.channels, frame_size * 4);
        return fifo ? VMP_OK : VMP_ERR_NOMEM;
    }

    void emit(AVPacket *p, int64_t pts_us) {
        auto e = std::make_shared<EncPacket>();
        e->pts_us = pts_us;
        // Counted before the packet is queued, so one dropped from a full queue shows up to the
        // reader as a gap in seq.
        e->seq = seq++;
        if (attr.codec == VMP_ACODEC_AAC) {
            e->data.resize(7 + p->size);
            adts_header(e->data.data(), attr.sample_rate, attr.channels, p->size);
            memcpy(e->data.data() + 7, p->data, p->size);
        } else {
            e->data.assign(p->data, p->data + p->size);
        }
        {
            std::lock_guard<std::mutex> lk(mu);
            // At 48 kHz, 128 AAC packets are about 2.7 seconds of audio.
            if (out.size() >= 128) {
                out.pop_front();
                dropped++;
            }
            out.push_back(std::move(e));
        }
        cv.notify_all();
        // Rung after the packet is in the queue, so whoever wakes on the descriptor can already
        // find it.
        doorbell_ring(DOORBELL_AENC, chn);
    }

    // Runs in the encoder thread. One input frame may yield no packet or several, since input and
    // codec frame sizes are independent.
    void encode_frame(AFrame &f) {
        // Built on the first frame and again whenever the input format changes; samples still
        // buffered in the old resampler are discarded. On failure swr is left null, so the next
        // frame tries again.
        if (!swr || f.rate != in_rate || f.ch != in_ch) {
            AVChannelLayout il;
            av_channel_layout_default(&il, f.ch);
            swr_free(&swr);
            if (swr_alloc_set_opts2(&swr, &ctx->ch_layout, ctx->sample_fmt, ctx->sample_rate, &il,
                                    AV_SAMPLE_FMT_S16, f.rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                return;
            }
            in_rate = f.rate;
            in_ch = f.ch;
        }
        // An upper bound that includes samples the resampler holds from earlier calls; the number
        // really produced is got.
        const int max_out = swr_get_out_samples(swr, f.samples);
        if (max_out <= 0) return;
        uint8_t **conv = nullptr;
        if (av_samples_alloc_array_and_samples(&conv, nullptr, attr.channels, max_out, ctx->sample_fmt, 0) < 0) return;
        const uint8_t *inp[1] = {(const uint8_t *)f.pcm.data()};
        const int got = swr_convert(swr, conv, max_out, inp, f.samples);
        // Must be read before the new samples are written, because the time arithmetic below needs
        // the count of samples ahead of them.
        const int64_t queued = av_audio_fifo_size(fifo);
        // The time the next sample written should have. At 48 kHz with fifo_pts_us at 1000000 and
        // 480 samples queued, it is 1010000. A frame stamped 1010500 counts as continuous; one
        // stamped 1200000 is more than 100 ms off, so fifo_pts_us becomes 1190000 and the new
        // samples land on their own time.
        const int64_t expect = fifo_pts_us + queued * 1000000 / attr.sample_rate;
        // Follow the source clock: start from the first frame's time and
        // re-anchor when the input jumps (frames lost upstream).
        if (!have_pts || llabs(expect - f.pts_us) > 100000) {
            fifo_pts_us = f.pts_us - queued * 1000000 / attr.sample_rate;
            have_pts = true;
        }
        if (got > 0) av_audio_fifo_write(fifo, (void **)conv, got);
        // Two steps: conv[0] is the single block holding the samples of all channels, conv the
        // array of pointers into it.
        av_freep(&conv[0]);
        av_freep(&conv);
        // Whatever is less than a full codec frame stays in the fifo for the next call.
        while (av_audio_fifo_size(fifo) >= frame_size) {
            // A new buffer for each frame, because the encoder may still hold a reference to the
            // previous one.
            av_frame_unref(frame);
            frame->nb_samples = frame_size;
            frame->format = ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            frame->sample_rate = ctx->sample_rate;
            if (av_frame_get_buffer(frame, 0) < 0) return;
            av_audio_fifo_read(fifo, (void **)frame->data, frame_size);
            const int64_t pts_us = fifo_pts_us;
            // Moved on before the send, so that if the encoder refuses this frame, the samples
            // after it still carry the right time.
            fifo_pts_us += (int64_t)frame_size * 1000000 / attr.sample_rate;
            frame->pts = av_rescale_q(pts_us, AVRational{1, 1000000}, ctx->time_base);
            if (avcodec_send_frame(ctx, frame) < 0) continue;
            AVPacket *p = av_packet_alloc();
            while (p && avcodec_receive_packet(ctx, p) == 0) {
                // The encoder's own delay shows in the packet time stamps.
                emit(p, av_rescale_q(p->pts, ctx->time_base, AVRational{1, 1000000}));
                av_packet_unref(p);
            }
            av_packet_free(&p);
        }
    }
};

std::mutex g_aenc_mu;
std::shared_ptr<Aenc> g_aenc[VMP_MAX_AENC];

std::shared_ptr<Aenc> aenc_ref(int chn) {
    if (!in_range(chn, 0, VMP_MAX_AENC - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_aenc_mu);
    return g_aenc[chn];
}

// Gets a raw pointer, so whoever destroys the channel has to join the thread before letting go of
// it.
void aenc_loop(Aenc *e) {
    std::shared_ptr<AQueue> sub;
    // Weak, so that the encoder does not keep a destroyed capture device alive.
    std::weak_ptr<AiDev> src_dev;
    while (!e->stop.load()) {
        std::shared_ptr<AQueue> q = e->in;
        if (e->attr.src_dev >= 0) {
            // Follow the capture device as it is created and destroyed.
            auto d = src_dev.lock();
            if (!d || !sub) {
                d = ai_ref(e->attr.src_dev);
                if (!d) {
                    // No such device at present: look again in 20 ms, and wake early if the
                    // encoder is stopped.
                    sleep_until_ns(now_ns() + 20000000, e->stop);
                    continue;
                }
                sub = std::make_shared<AQueue>();
                sub->max = 32;
                std::lock_guard<std::mutex> lk(d->mu);
                d->subs.push_back(sub);
                src_dev = d;
            } else if (d->stop.load()) {
                // The device is being destroyed. Dropping the queue forces a new lookup, which
                // finds nothing until another device is created, since the slot is emptied before
                // stop is set.
                sub.reset();
                continue;
            }
            q = sub;
        }
        // The short wait bounds how long a stop, or the loss of the capture device, can go
        // unnoticed.
        AFramePtr f = q->pop(50);
        if (f) e->encode_frame(*f);
    }
}

// ================================ decoders ======================================
struct Adec {
    // rate and ch are the format handed to the reader; drain converts whatever the stream holds to
    // it. For A-law they describe the input as well.
    int codec = 0, rate = 0, ch = 0;
    std::mutex mu;  // everything; decoding runs in the sender's thread under it
    std::condition_variable cv;
    bool started = false, closed = false;
    AVCodecContext *ctx = nullptr;
    // Stays null for A-law; decode picks its path by that.
    AVCodecParserContext *parser = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    std::deque<AFramePtr> out;
    Lender<AFrame> lent;

    // Also frees what a failed open() left behind.
    ~Adec() {
        if (parser) av_parser_close(parser);
        if (ctx) avcodec_free_context(&ctx);
        if (swr) swr_free(&swr);
        if (pkt) av_packet_free(&pkt);
        if (frame) av_frame_free(&frame);
    }

    int open() {
        const char *name = codec == VMP_ACODEC_AAC ? "aac" : codec == VMP_ACODEC_MP3 ? "mp3" : "pcm_alaw";
        const AVCodec *c = avcodec_find_decoder_by_name(name);
        if (!c) return VMP_ERR_CODEC;
        ctx = avcodec_alloc_context3(c);
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        if (!ctx || !pkt || !frame) return VMP_ERR_NOMEM;
        if (codec == VMP_ACODEC_G711A) {
            // A-law carries no header: the stream is what the channel says.
            ctx->sample_rate = rate;
            av_channel_layout_default(&ctx->ch_layout, ch);
        } else {
            // Compressed input may be cut at any byte. The parser keeps the unfinished frame
            // between calls and gives out whole frames.
            parser = av_parser_init(c->id);
            if (!parser) return VMP_ERR_CODEC;
        }
        return avcodec_open2(ctx, c, nullptr) < 0 ? VMP_ERR_CODEC : VMP_OK;
    }

    // Called with mu held.
    void drain(int64_t pts_us, uint32_t id) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            AVChannelLayout ol;
            av_channel_layout_default(&ol, ch);
            // Built from the first decoded frame, because only then is the stream's real format
            // known.
            if (!swr) {
                if (swr_alloc_set_opts2(&swr, &ol, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout,
                                        (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    swr_free(&swr);
                    av_frame_unref(frame);
                    continue;
                }
            }
            const int max_out = swr_get_out_samples(swr, frame->nb_samples);
            auto f = std::make_shared<AFrame>();
            // Sized for the upper bound and cut to the real count after the conversion.
            f->pcm.resize((size_t)std::max(0, max_out) * ch);
            uint8_t *o[1] = {(uint8_t *)f->pcm.data()};
            const int got = swr_convert(swr, o, max_out, (const uint8_t **)frame->extended_data, frame->nb_samples);
            av_frame_unref(frame);
            // The resampler may keep a short input to itself and return 0; nothing is queued then.
            if (got <= 0) continue;
            f->pcm.resize((size_t)got * ch);
            f->samples = got;
            f->rate = rate;
            f->ch = ch;
            f->pts_us = pts_us;
            f->seq = id;
            out.push_back(std::move(f));
            cv.notify_all();
        }
    }

    // Called with mu held.
    int decode(const uint8_t *data, int len, int64_t pts_us, uint32_t id) {
        if (!parser) {
            // A-law has no frames to find, so the whole buffer goes in as one packet.
            pkt->data = const_cast<uint8_t *>(data);
            pkt->size = len;
            if (avcodec_send_packet(ctx, pkt) < 0) return VMP_ERR_CODEC;
            // pkt only borrows the caller's memory, so the pointer is cleared before the call
            // returns.
            pkt->data = nullptr;
            pkt->size = 0;
            drain(pts_us, id);
            return VMP_OK;
        }
        while (len > 0) {
            uint8_t *pd = nullptr;
            int ps = 0;
            // Returns the bytes consumed; ps is above 0 only when a whole frame is ready. That
            // frame may have begun in an earlier call, and several may come out of one buffer.
            const int used = av_parser_parse2(parser, ctx, &pd, &ps, data, len, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return VMP_ERR_CODEC;
            data += used;
            len -= used;
            if (ps > 0) {
                pkt->data = pd;
                pkt->size = ps;
                // A damaged frame is skipped; the stream goes on with the next.
                avcodec_send_packet(ctx, pkt);
                pkt->data = nullptr;
                pkt->size = 0;
                drain(pts_us, id);
            }
            // No input taken and no frame given means no progress, so leave rather than loop for
            // ever.
            if (used == 0 && ps == 0) break;
        }
        return VMP_OK;
    }
};

std::mutex g_adec_mu;
std::shared_ptr<Adec> g_adec[VMP_MAX_ADEC];

std::shared_ptr<Adec> adec_ref(int chn) {
    if (!in_range(chn, 0, VMP_MAX_ADEC - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_adec_mu);
    return g_adec[chn];
}

// Tested before a buffer is decoded, not for each frame, so one large send can take the queue past
// it.
constexpr size_t kAdecOutMax = 64;

// ================================ output ======================================
struct Ao {
    // An output has no thread. Playback is arithmetic: sent and play_end_ns, compared with the
    // clock, tell how much has played at any moment.
    int rate = 0, ch = 0;
    std::mutex mu;
    bool started = false, eof = false;
    uint64_t sent = 0;         // samples per channel handed in
    int64_t play_end_ns = 0;   // when the last sample handed in will have played
    std::deque<int16_t> recent;  // the latest samples, interleaved, one second at most
};

std::mutex g_ao_mu;
std::shared_ptr<Ao> g_ao[VMP_MAX_AO_DEV][VMP_MAX_AO_CHN];

std::shared_ptr<Ao> ao_ref(int dev, int chn) {
    if (!in_range(dev, 0, VMP_MAX_AO_DEV - 1) || !in_range(chn, 0, VMP_MAX_AO_CHN - 1)) return nullptr;
    std::lock_guard<std::mutex> lk(g_ao_mu);
    return g_ao[dev][chn];
}

// The error for a null ao_ref: an index in range means the channel does not exist, otherwise the
// arguments are bad.
int ao_missing(int dev, int chn) {
    return in_range(dev, 0, VMP_MAX_AO_DEV - 1) && in_range(chn, 0, VMP_MAX_AO_CHN - 1) ? VMP_ERR_UNEXIST
                                                                                        : VMP_ERR_PARAM;
}

// Audio an output channel accepts ahead of what has played, as a sound
// device's buffer would.
constexpr int64_t kAoBufferNs = 200000000;

}  // namespace

void ai_destroy_all() {
    for (int i = 0; i < VMP_MAX_AI_DEV; ++i) {
        std::shared_ptr<AiDev> d;
        {
            std::lock_guard<std::mutex> lk(g_ai_mu);
            // The slot is emptied under the lock but the device is stopped outside it, so other
            // calls need not wait for the thread to end.
            d.swap(g_ai[i]);
        }
        if (d) ai_stop(d);
    }
}

void aenc_destroy_all() {
    for (int i = 0; i < VMP_MAX_AENC; ++i) {
        std::shared_ptr<Aenc> e;
        {
            std::lock_guard<std::mutex> lk(g_aenc_mu);
            e.swap(g_aenc[i]);
        }
        if (!e) continue;
        e->stop = true;
        // Joined before closed is set, so the last packets are queued before readers learn that no
        // more will come.
        if (e->th.joinable()) e->th.join();
        {
            std::lock_guard<std::mutex> lk(e->mu);
            e->closed = true;
        }
        e->cv.notify_all();
    }
}

void adec_destroy_all() {
    for (int i = 0; i < VMP_MAX_ADEC; ++i) {
        std::shared_ptr<Adec> a;
        {
            std::lock_guard<std::mutex> lk(g_adec_mu);
            a.swap(g_adec[i]);
        }
        if (!a) continue;
        {
            std::lock_guard<std::mutex> lk(a->mu);
            // Clearing started releases senders waiting for room, setting closed releases readers
            // waiting for a frame. Decoding runs in the senders' threads, so there is none to
            // join.
            a->started = false;
            a->closed = true;
        }
        a->cv.notify_all();
    }
}

// Takes a snapshot of each existing output, locking one channel at a time.
std::vector<AoView> ao_views() {
    std::vector<AoView> out;
    for (int d = 0; d < VMP_MAX_AO_DEV; ++d)
        for (int c = 0; c < VMP_MAX_AO_CHN; ++c) {
            auto a = ao_ref(d, c);
            if (!a) continue;
            AoView v;
            v.dev = d;
            v.chn = c;
            std::lock_guard<std::mutex> lk(a->mu);
            v.rate = a->rate;
            v.ch = a->ch;
            const int64_t now = now_ns();
            const int64_t ahead = std::max<int64_t>(0, a->play_end_ns - now);
            // Samples per channel accepted but not yet played: 150 ms ahead at 48 kHz is 7200, so
            // with 48000 sent, 40800 have played. The comparison below keeps the unsigned
            // subtraction from wrapping.
            const uint64_t pending = (uint64_t)(ahead * a->rate / 1000000000LL);
            v.played = a->sent > pending ? a->sent - pending : 0;
            // What played in the last second: the samples handed in but not
            // yet played left out, the time the output stood idle silent.
            const size_t ch = (size_t)a->ch, second = (size_t)a->rate * ch;
            // Multiplying by ch last keeps the cut on a whole left/right pair. The minimum is
            // needed because recent is limited to one second and a single long frame can last
            // longer.
            const size_t unplayed = std::min(a->recent.size(), (size_t)pending * ch);
            const int64_t idle = std::max<int64_t>(0, now - a->play_end_ns);
            // At 48 kHz mono, an output idle for 250 ms gives 12000 silent samples, so up to 36000
            // are taken from recent and 12000 zeros follow. Time ahead and idle time exclude each
            // other, so unplayed and silent are not both above zero.
            const size_t silent = std::min(second, (size_t)(idle * a->rate / 1000000000LL) * ch);
            const size_t played = std::min(second - silent, a->recent.size() - unplayed);
            auto end = a->recent.end() - (std::ptrdiff_t)unplayed;
            v.recent.assign(end - (std::ptrdiff_t)played, end);
            v.recent.resize(v.recent.size() + silent, 0);
            out.push_back(std::move(v));
        }
    return out;
}

// Dropping the table's references is enough: a sender still asleep in vmp_ao_send_frame holds its
// own.
void ao_destroy_all() {
    std::lock_guard<std::mutex> lk(g_ao_mu);
    for (auto &dev : g_ao)
        for (auto &c : dev) c.reset();
}

}  // namespace vmp

using namespace vmp;

// ---- AI ---------------------------------------------------------------------------
int vmp_ai_create(int dev, const VmpAiAttr *attr) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(dev, 0, VMP_MAX_AI_DEV - 1) || !attr || !valid_sample_rate(attr->sample_rate) ||
        !in_range(attr->channels, 1, 2) || attr->bit_width != 16 ||
        (attr->samples_per_frame != 0 && !in_range(attr->samples_per_frame, 80, 4096)))
        return VMP_ERR_PARAM;
    // Held until the device is stored, so two calls cannot both find the slot free.
    std::lock_guard<std::mutex> lk(g_ai_mu);
    if (g_ai[dev]) return VMP_ERR_EXIST;
    auto d = std::make_shared<AiDev>();
    d->attr = *attr;
    // Zero asks for the default frame size; ai_loop divides by it and needs a real number.
    if (d->attr.samples_per_frame == 0) d->attr.samples_per_frame = 1024;
    try {
        d->th = std::thread(ai_loop, d.get());
    } catch (const std::exception &) {
        return VMP_ERR_NOMEM;
    }
    g_ai[dev] = d;
    return VMP_OK;
}

int vmp_ai_destroy(int dev) {
    if (!in_range(dev, 0, VMP_MAX_AI_DEV - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<AiDev> d;
    {
        std::lock_guard<std::mutex> lk(g_ai_mu);
        // The swap lets just one of two concurrent callers have the device; the other finds the
        // slot empty and gets VMP_ERR_UNEXIST.
        d.swap(g_ai[dev]);
    }
    if (!d) return VMP_ERR_UNEXIST;
    ai_stop(d);
    return VMP_OK;
}

int vmp_ai_set_volume(int dev, int volume) {
    if (!in_range(volume, 0, 100)) return VMP_ERR_PARAM;
    auto d = ai_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_AI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    // Takes effect with the next frame made, and lowers the reported level as well.
    d->volume = volume;
    return VMP_OK;
}

int vmp_ai_get_level_db(int dev, double *left, double *right) {
    if (!left || !right) return VMP_ERR_PARAM;
    auto d = ai_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_AI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(d->mu);
    *left = d->level[0];
    *right = d->level[1];
    return VMP_OK;
}

// Each calling thread has its own queue, created on its first call, so that call sees only frames
// captured after it began.
int vmp_ai_get_frame(int dev, VmpAudioFrame *frame, int timeout_ms) {
    if (!frame) return VMP_ERR_PARAM;
    auto d = ai_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_AI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    // Tested before a frame is taken, so being refused here costs no audio. lend tests the limit
    // again, as another thread may have borrowed one in the meantime.
    if (d->lent.size() >= kMaxLent) return VMP_ERR_BUSY;
    std::shared_ptr<AQueue> q;
    {
        std::lock_guard<std::mutex> lk(d->mu);
        if (d->readers_closed) return VMP_ERR_TIMEOUT;
        AiDev::Reader &r = d->readers[std::this_thread::get_id()];
        if (!r.q) r.q = std::make_shared<AQueue>();
        r.last_read_ns = now_ns();
        q = r.q;
    }
    // Waits without d->mu, which ai_loop needs in order to publish the frame being waited for.
    AFramePtr f = q->pop(timeout_ms);
    // Destroying the device during the wait ends here too, as a time-out; the next call then
    // reports VMP_ERR_UNEXIST if the slot is still empty.
    if (!f) return VMP_ERR_TIMEOUT;
    void *key = d->lent.lend(f, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    fill_frame(f, frame, key);
    return VMP_OK;
}

// frame->data points into the lent buffer, so it must not be read after this call.
int vmp_ai_release_frame(int dev, VmpAudioFrame *frame) {
    if (!frame) return VMP_ERR_PARAM;
    auto d = ai_ref(dev);
    if (!d) return in_range(dev, 0, VMP_MAX_AI_DEV - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    if (!d->lent.give_back(frame->priv)) return VMP_ERR_PARAM;
    frame->priv = nullptr;
    return VMP_OK;
}

// ---- AENC ---------------------------------------------------------------------------
int vmp_aenc_create(int chn, const VmpAencAttr *attr) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(chn, 0, VMP_MAX_AENC - 1) || !valid_aenc(attr)) return VMP_ERR_PARAM;
    {
        // An early answer before the costly codec set-up, which runs without the lock. The slot is
        // tested again below, because another create may have filled it meanwhile.
        std::lock_guard<std::mutex> lk(g_aenc_mu);
        if (g_aenc[chn]) return VMP_ERR_EXIST;
    }
    auto e = std::make_shared<Aenc>();
    e->chn = chn;
    e->attr = *attr;
    e->in->max = 32;
    int rc = e->open();
    if (rc != VMP_OK) return rc;
    std::lock_guard<std::mutex> lk(g_aenc_mu);
    if (g_aenc[chn]) return VMP_ERR_EXIST;
    try {
        // Started only once the slot is known to be free, so the error paths above have no running
        // thread to join.
        e->th = std::thread(aenc_loop, e.get());
    } catch (const std::exception &) {
        return VMP_ERR_NOMEM;
    }
    g_aenc[chn] = e;
    return VMP_OK;
}

int vmp_aenc_destroy(int chn) {
    if (!in_range(chn, 0, VMP_MAX_AENC - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<Aenc> e;
    {
        std::lock_guard<std::mutex> lk(g_aenc_mu);
        e.swap(g_aenc[chn]);
    }
    if (!e) return VMP_ERR_UNEXIST;
    // Stop, join, then close: the thread may still add packets until it ends, and a reader must
    // not be told of the end before that.
    e->stop = true;
    if (e->th.joinable()) e->th.join();
    {
        std::lock_guard<std::mutex> lk(e->mu);
        e->closed = true;
    }
    e->cv.notify_all();
    return VMP_OK;
}

int vmp_aenc_send_frame(int chn, const VmpAudioFrame *frame) {
    auto e = aenc_ref(chn);
    if (!e) return in_range(chn, 0, VMP_MAX_AENC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    // An encoder bound to a capture device takes its input from there alone.
    if (e->attr.src_dev >= 0 || !valid_frame(frame)) return VMP_ERR_PARAM;
    {
        std::lock_guard<std::mutex> lk(e->in->mu);
        // A full queue is reported to the sender, whereas push would silently drop the oldest
        // frame.
        if (e->in->q.size() >= e->in->max) return VMP_ERR_BUSY;
    }
    e->in->push(frame_from(frame));
    return VMP_OK;
}

int vmp_aenc_get_fd(int chn) { return doorbell_fd(DOORBELL_AENC, chn); }

int vmp_aenc_get_stream(int chn, VmpStream *st, int timeout_ms) {
    if (!st) return VMP_ERR_PARAM;
    auto e = aenc_ref(chn);
    if (!e) return in_range(chn, 0, VMP_MAX_AENC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    EncPacketPtr p;
    {
        std::unique_lock<std::mutex> lk(e->mu);
        if (!wait_ms(e->cv, lk, timeout_ms, [&] { return !e->out.empty() || e->closed; }))
            return VMP_ERR_TIMEOUT;
        // Closed and drained. Packets left when the channel is destroyed still go to a reader
        // already inside this call.
        if (e->out.empty()) return VMP_ERR_UNEXIST;
        // Tested before the packet is taken, so VMP_ERR_BUSY here leaves it in the queue for the
        // next try.
        if (e->lent.size() >= kMaxLent) return VMP_ERR_BUSY;
        p = e->out.front();
        e->out.pop_front();
    }
    void *key = e->lent.lend(p, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    memset(st, 0, sizeof *st);
    st->chn = chn;
    st->codec = e->attr.codec;
    st->is_key = 1;
    st->pts_us = p->pts_us;
    st->seq = p->seq;
    st->data = p->data.data();
    st->len = (int)p->data.size();
    st->priv = key;
    return VMP_OK;
}

int vmp_aenc_release_stream(int chn, VmpStream *st) {
    if (!st) return VMP_ERR_PARAM;
    auto e = aenc_ref(chn);
    if (!e) return in_range(chn, 0, VMP_MAX_AENC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    if (!e->lent.give_back(st->priv)) return VMP_ERR_PARAM;
    st->priv = nullptr;
    return VMP_OK;
}

// ---- ADEC ---------------------------------------------------------------------------
int vmp_adec_create(int chn, int codec, int sample_rate, int channels) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(chn, 0, VMP_MAX_ADEC - 1) || !in_range(codec, 0, 2) || !valid_sample_rate(sample_rate) ||
        !in_range(channels, 1, 2))
        return VMP_ERR_PARAM;
    auto a = std::make_shared<Adec>();
    a->codec = codec;
    a->rate = sample_rate;
    a->ch = channels;
    int rc = a->open();
    if (rc != VMP_OK) return rc;
    std::lock_guard<std::mutex> lk(g_adec_mu);
    if (g_adec[chn]) return VMP_ERR_EXIST;
    g_adec[chn] = a;
    return VMP_OK;
}

int vmp_adec_destroy(int chn) {
    if (!in_range(chn, 0, VMP_MAX_ADEC - 1)) return VMP_ERR_PARAM;
    std::shared_ptr<Adec> a;
    {
        std::lock_guard<std::mutex> lk(g_adec_mu);
        a.swap(g_adec[chn]);
    }
    if (!a) return VMP_ERR_UNEXIST;
    {
        std::lock_guard<std::mutex> lk(a->mu);
        a->started = false;
        a->closed = true;
    }
    a->cv.notify_all();
    return VMP_OK;
}

// Stopping keeps the decoder's state and the frames already queued, which can still be read. The
// notify lets a sender waiting for room see that the channel has stopped.
static int adec_set_started(int chn, bool on) {
    auto a = adec_ref(chn);
    if (!a) return in_range(chn, 0, VMP_MAX_ADEC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    {
        std::lock_guard<std::mutex> lk(a->mu);
        a->started = on;
    }
    a->cv.notify_all();
    return VMP_OK;
}

int vmp_adec_start(int chn) { return adec_set_started(chn, true); }
int vmp_adec_stop(int chn) { return adec_set_started(chn, false); }

int vmp_adec_send_stream(int chn, const uint8_t *data, int len, int64_t pts_us, uint32_t id, int timeout_ms) {
    if (!data || len <= 0 || len > (16 << 20)) return VMP_ERR_PARAM;
    auto a = adec_ref(chn);
    if (!a) return in_range(chn, 0, VMP_MAX_ADEC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    std::unique_lock<std::mutex> lk(a->mu);
    if (!a->started) return VMP_ERR_NOT_READY;
    // A time-out comes before any input is consumed, so the caller may send the same buffer again.
    if (!wait_ms(a->cv, lk, timeout_ms, [&] { return a->out.size() < kAdecOutMax || !a->started; }))
        return VMP_ERR_BUSY;
    // Tested again because the wait gives up the lock, and a stop or destroy may have come in
    // between.
    if (!a->started) return VMP_ERR_NOT_READY;
    return a->decode(data, len, pts_us, id);
}

int vmp_adec_get_frame(int chn, VmpAudioFrame *frame, int timeout_ms) {
    if (!frame) return VMP_ERR_PARAM;
    auto a = adec_ref(chn);
    if (!a) return in_range(chn, 0, VMP_MAX_ADEC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    AFramePtr f;
    {
        std::unique_lock<std::mutex> lk(a->mu);
        if (!wait_ms(a->cv, lk, timeout_ms, [&] { return !a->out.empty() || a->closed; }))
            return VMP_ERR_TIMEOUT;
        if (a->out.empty()) return VMP_ERR_UNEXIST;
        if (a->lent.size() >= kMaxLent) return VMP_ERR_BUSY;
        f = a->out.front();
        a->out.pop_front();
    }
    // Senders waiting for room sleep on the same condition as readers, so all are woken and each
    // tests its own condition.
    a->cv.notify_all();
    void *key = a->lent.lend(f, kMaxLent);
    if (!key) return VMP_ERR_BUSY;
    fill_frame(f, frame, key);
    return VMP_OK;
}

int vmp_adec_release_frame(int chn, VmpAudioFrame *frame) {
    if (!frame) return VMP_ERR_PARAM;
    auto a = adec_ref(chn);
    if (!a) return in_range(chn, 0, VMP_MAX_ADEC - 1) ? VMP_ERR_UNEXIST : VMP_ERR_PARAM;
    if (!a->lent.give_back(frame->priv)) return VMP_ERR_PARAM;
    frame->priv = nullptr;
    return VMP_OK;
}

// ---- AO -----------------------------------------------------------------------------
int vmp_ao_create(int dev, int chn, int sample_rate, int channels) {
    if (!ready()) return VMP_ERR_NOT_READY;
    if (!in_range(dev, 0, VMP_MAX_AO_DEV - 1) || !in_range(chn, 0, VMP_MAX_AO_CHN - 1) ||
        !valid_sample_rate(sample_rate) || !in_range(channels, 1, 2))
        return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_ao_mu);
    if (g_ao[dev][chn]) return VMP_ERR_EXIST;
    auto a = std::make_shared<Ao>();
    a->rate = sample_rate;
    a->ch = channels;
    g_ao[dev][chn] = a;
    return VMP_OK;
}

int vmp_ao_destroy(int dev, int chn) {
    if (!in_range(dev, 0, VMP_MAX_AO_DEV - 1) || !in_range(chn, 0, VMP_MAX_AO_CHN - 1)) return VMP_ERR_PARAM;
    std::lock_guard<std::mutex> lk(g_ao_mu);
    if (!g_ao[dev][chn]) return VMP_ERR_UNEXIST;
    // A call in progress keeps its own reference and finishes on the detached channel.
    g_ao[dev][chn].reset();
    return VMP_OK;
}

// what is 0 for start, 1 for stop and anything else for end of stream. Stopping leaves play_end_ns
// alone, so samples already accepted still count down as played.
static int ao_set(int dev, int chn, int what) {
    auto a = ao_ref(dev, chn);
    if (!a) return ao_missing(dev, chn);
    std::lock_guard<std::mutex> lk(a->mu);
    if (what == 0) {
        a->started = true;
        a->eof = false;
    } else if (what == 1) {
        a->started = false;
    } else {
        a->eof = true;
    }
    return VMP_OK;
}

int vmp_ao_start(int dev, int chn) { return ao_set(dev, chn, 0); }
int vmp_ao_stop(int dev, int chn) { return ao_set(dev, chn, 1); }
int vmp_ao_set_eof(int dev, int chn) { return ao_set(dev, chn, 2); }

int vmp_ao_send_frame(int dev, int chn, const VmpAudioFrame *frame) {
    if (!valid_frame(frame)) return VMP_ERR_PARAM;
    auto a = ao_ref(dev, chn);
    if (!a) return ao_missing(dev, chn);
    int64_t wait_until;
    {
        std::lock_guard<std::mutex> lk(a->mu);
        if (!a->started) return VMP_ERR_NOT_READY;
        // The output plays one format; a frame in another would play at the
        // wrong speed or pitch, so it is refused rather than mangled.
        if (frame->sample_rate != a->rate || frame->channels != a->ch) return VMP_ERR_PARAM;
        const int64_t now = now_ns();
        // After a pause the frame starts now, otherwise right behind the audio already queued.
        // 1024 samples at 48 kHz add 21333333 ns.
        a->play_end_ns = std::max(a->play_end_ns, now) + (int64_t)frame->samples * 1000000000LL / a->rate;
        a->sent += frame->samples;
        const size_t n = (size_t)frame->samples * frame->channels;
        a->recent.insert(a->recent.end(), frame->data, frame->data + n);
        const size_t keep = (size_t)a->rate * a->ch;
        // Both sizes are multiples of the channel count, so the trimmed buffer still begins with a
        // left sample.
        if (a->recent.size() > keep) a->recent.erase(a->recent.begin(), a->recent.begin() + (a->recent.size() - keep));
        // With 190 ms queued, a 21 ms frame makes the caller wait about 11 ms, until 200 ms
        // remain. This is what holds a sender to the real rate.
        wait_until = a->play_end_ns - kAoBufferNs;
    }
    // Block like a sound device whose buffer is full.
    std::atomic<bool> never{false};
    // Sleeps with the lock released, so other calls on the channel go on. The flag stays false, so
    // stopping or destroying the channel does not cut the wait short.
    sleep_until_ns(wait_until, never);
    return VMP_OK;
}

// Copies the newest samples accepted, including those not yet played, unlike ao_views. count is in
// single values, while played is per channel. A capacity of 0 with no buffer is allowed, to ask
// for played alone.
int vmp_ao_peek(int dev, int chn, int16_t *samples, int capacity, int *count, uint64_t *played) {
    if (capacity < 0 || (capacity > 0 && !samples)) return VMP_ERR_PARAM;
    auto a = ao_ref(dev, chn);
    if (!a) return ao_missing(dev, chn);
    std::lock_guard<std::mutex> lk(a->mu);
    // Counted back from the end, so with stereo an odd capacity would begin on a right sample.
    const size_t n = std::min((size_t)capacity, a->recent.size());
    std::copy(a->recent.end() - n, a->recent.end(), samples);
    if (count) *count = (int)n;
    if (played) {
        const int64_t ahead = std::max<int64_t>(0, a->play_end_ns - now_ns());
        const uint64_t pending = (uint64_t)(ahead * a->rate / 1000000000LL);
        *played = a->sent > pending ? a->sent - pending : 0;
    }
    return VMP_OK;
}

// Like vmp_ao_peek, but tells how long until the last copied sample has played. Both are read
// under one lock, so they belong together: with 100 ms ahead at 48 kHz mono, the sample 4800 from
// the end is the one playing now.
int vmp_test_ao_tail(int dev, int chn, int16_t *samples, int capacity, int *count, int64_t *tail_ahead_ns) {
    if (capacity < 0 || (capacity > 0 && !samples)) return VMP_ERR_PARAM;
    auto a = ao_ref(dev, chn);
    if (!a) return ao_missing(dev, chn);
    std::lock_guard<std::mutex> lk(a->mu);
    const size_t n = std::min((size_t)capacity, a->recent.size());
    std::copy(a->recent.end() - n, a->recent.end(), samples);
    if (count) *count = (int)n;
    if (tail_ahead_ns) *tail_ahead_ns = std::max<int64_t>(0, a->play_end_ns - now_ns());
    return VMP_OK;
}
