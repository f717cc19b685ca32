// The receiver: one connection to one source, read by a thread of its own
// into a bounded queue that capture takes from. When the queue is full the
// thread stops reading, so a receiver nobody captures from falls behind at
// the sender, which then skips it to the next key frame.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ndi_internal.h"
#include "ndi_lib.h"

using namespace ndirt;

namespace {

// Checked before a record is added, not after, so the queue can pass this by one record. With
// 33,554,431 bytes queued, a record counted as 1,000,000 still goes in, which also lets a record
// larger than the whole limit through.
constexpr size_t kRecvQueueBytes = 32u << 20;

} // namespace

struct NdiLibReceiver {
    struct Item {
        // Set only on the last item run() queues, which has no record and is not counted in
        // queued_bytes.
        bool error = false;
        ndiwire::Record rec;
    };

    // What a captured frame points into, until it is freed.
    struct Owned {
        std::vector<uint8_t> data;
        std::string text;
    };

    // The fixed 64 makes records without a body count too: at most 524,288 empty ones fit before
    // reading stops. The result depends on the current contents, so call it before data or text is
    // moved out.
    static size_t item_bytes(const Item &i) { return i.rec.data.size() + i.rec.text.size() + 64; }

    int fd = -1;
    // An eventfd that gets run() out of poll(). It is written once, at destroy, and never read, so
    // it stays readable from then on.
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};

    // Guards items, queued_bytes, lost and owned. The one cv serves both directions, records
    // arriving and room being made, hence notify_all everywhere.
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Item> items;
    size_t queued_bytes = 0;
    // Set once by run() when the connection ends, and never cleared: a receiver does not
    // reconnect.
    bool lost = false;
    // Keyed by the p_data pointer given to the caller, the only thing the free calls look at.
    // Whatever is still here when the receiver is destroyed goes with it.
    std::map<const void *, std::unique_ptr<Owned>> owned;

    std::mutex write_mu; // one record at a time on the connection

    void run();
    bool write(const std::vector<uint8_t> &rec);
    // A null or unknown key erases nothing.
    void release(const void *key) {
        std::lock_guard<std::mutex> lock(mu);
        owned.erase(key);
    }
};

// Leaves in two ways. On stop it returns at once, since destroy is waiting to join it; on a lost
// connection or a bad stream it breaks out of the loop and queues the error item behind the
// records already received.
void NdiLibReceiver::run() {
    ndiwire::RecordReader reader(ndiwire::kFromSender);
    std::vector<ndiwire::Record> recs;
    uint8_t buf[65536];
    for (;;) {
        pollfd pfds[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        // After EINTR the revents are still the zeros set above, so the pass ends at the continue
        // below.
        if (poll(pfds, 2, -1) < 0 && errno != EINTR) break;
        if (stop.load()) return;
        // Not only POLLIN: a hangup or socket error also goes on to recv, whose result then ends
        // the loop.
        if (!pfds[1].revents) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) break;
        recs.clear();
        // Records decoded before a malformed part are still queued below; only then does the
        // thread give up.
        const bool ok = reader.feed(buf, size_t(n), &recs);
        std::unique_lock<std::mutex> lock(mu);
        bool bad = !ok;
        for (auto &r : recs) {
            // Waiting releases mu, so capture can take items and make room. Nothing is read from
            // the socket meanwhile.
            cv.wait(lock, [this] { return queued_bytes < kRecvQueueBytes || stop.load(); });
            if (stop.load()) return;
            Item it;
            it.rec = std::move(r);
            queued_bytes += item_bytes(it);
            items.push_back(std::move(it));
            cv.notify_all();
        }
        if (bad) break;
    }
    // The sender sees the loss too.
    shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(mu);
    lost = true;
    Item e;
    e.error = true;
    items.push_back(std::move(e));
    cv.notify_all();
}

// The two locks are taken one after the other, never together, so a slow write does not hold up
// capture or the reading thread.
bool NdiLibReceiver::write(const std::vector<uint8_t> &rec) {
    {
        std::lock_guard<std::mutex> lock(mu);
        if (lost) return false;
    }
    std::lock_guard<std::mutex> lock(write_mu);
    return write_all(fd, rec.data(), rec.size(), 1000);
}

// Accepts only a numeric 127.x.x.x:port address; the second argument is ignored. The handle is
// returned once the hello has been written, not once the sender has answered.
NDIlib_recv_instance_t NDIlib_recv_create_v4(const NDIlib_recv_create_v3_t *settings, const char *) {
    if (!settings || !settings->source_to_connect_to.p_url_address) return nullptr;
    unsigned a, b, c, d, port;
    char tail;
    if (std::sscanf(settings->source_to_connect_to.p_url_address, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port,
                    &tail) != 5 ||
        a != 127 || b > 255 || c > 255 || d > 255 || port == 0 || port > 65535)
        return nullptr;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        close(fd);
        return nullptr;
    }
    // Any bandwidth other than lowest is asked for as highest.
    const std::vector<uint8_t> hello = ndiwire::encode_hello(
        settings->bandwidth == NDIlib_recv_bandwidth_lowest ? NDIlib_recv_bandwidth_lowest
                                                            : NDIlib_recv_bandwidth_highest);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The hello must be the first record, as the sender gives frames only to connections that said
    // it. No lock is needed, since nobody else has the descriptor yet.
    if (wake < 0 || !write_all(fd, hello.data(), hello.size(), 1000)) {
        if (wake >= 0) close(wake);
        close(fd);
        return nullptr;
    }
    auto r = new NdiLibReceiver;
    r->fd = fd;
    r->wake_fd = wake;
    // Started last, because run() uses both descriptors from its first pass.
    r->thread = std::thread([r] { r->run(); });
    return r;
}

// Frames not yet freed become invalid here, and no other call may be using the receiver.
void NDIlib_recv_destroy(NDIlib_recv_instance_t r) {
    if (!r) return;
    {
        // Setting stop under mu keeps the notify from falling between run()'s check of stop and
        // its going to sleep. The eventfd below covers the other place it can wait, poll().
        std::lock_guard<std::mutex> lock(r->mu);
        r->stop = true;
        r->cv.notify_all();
    }
    const uint64_t one = 1;
    ssize_t n = write(r->wake_fd, &one, sizeof one);
    (void)n;
    // The descriptors are closed only after the join, as the thread polls and reads them until it
    // ends.
    r->thread.join();
    close(r->fd);
    close(r->wake_fd);
    delete r;
}

// Records of a kind whose pointer is null are taken off the queue and dropped, not kept for a
// later call. The error is returned once, after the records queued before it; later calls find an
// empty queue and time out.
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t r, NDIlib_video_frame_v2_t *video,
                                           NDIlib_audio_frame_v3_t *audio, NDIlib_metadata_frame_t *metadata,
                                           uint32_t timeout_ms) {
    if (!r) return NDIlib_frame_type_none;
    // One fixed deadline, so wakeups and dropped records do not restart the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(r->mu);
    for (;;) {
        while (!r->items.empty()) {
            NdiLibReceiver::Item it = std::move(r->items.front());
            r->items.pop_front();
            if (it.error) return NDIlib_frame_type_error;
            // Must come before the moves below. A record counted as 1,084 could otherwise be
            // subtracted as 64, and the total would creep up until reading stopped for good.
            r->queued_bytes -= NdiLibReceiver::item_bytes(it);
            r->cv.notify_all();
            ndiwire::Record &rec = it.rec;
            auto o = std::make_unique<NdiLibReceiver::Owned>();
            o->text = std::move(rec.text);
            o->data = std::move(rec.data);
            if (o->data.empty()) o->data.resize(1); // a pointer of its own even for no bytes
            if (rec.type == ndiwire::kVideo && video) {
                const ndiwire::VideoHead &h = rec.video;
                *video = NDIlib_video_frame_v2_t{};
                video->xres = h.xres;
                video->yres = h.yres;
                video->FourCC = h.fourcc;
                video->frame_rate_N = h.rate_n;
                video->frame_rate_D = h.rate_d;
                video->picture_aspect_ratio = h.aspect;
                video->frame_format_type = h.format;
                video->timecode = h.timecode;
                video->timestamp = h.timestamp;
                video->line_stride_in_bytes = h.stride_or_size;
                video->p_data = o->data.data();
                // Null means no metadata was sent, as distinct from an empty text.
                video->p_metadata = rec.has_text ? o->text.c_str() : nullptr;
                // Only the unique_ptr moves; the Owned stays where it is on the heap, so the
                // pointers already in the frame remain valid.
                r->owned[video->p_data] = std::move(o);
                return NDIlib_frame_type_video;
            }
            if (rec.type == ndiwire::kAudio && audio) {
                const ndiwire::AudioHead &h = rec.audio;
                *audio = NDIlib_audio_frame_v3_t{};
                audio->sample_rate = h.sample_rate;
                audio->no_channels = h.channels;
                audio->no_samples = h.samples;
                audio->timecode = h.timecode;
                audio->FourCC = h.fourcc;
                audio->timestamp = h.timestamp;
                audio->channel_stride_in_bytes = h.stride_or_size;
                audio->p_data = o->data.data();
                audio->p_metadata = rec.has_text ? o->text.c_str() : nullptr;
                r->owned[audio->p_data] = std::move(o);
                return NDIlib_frame_type_audio;
            }
            if (rec.type == ndiwire::kMetadata && metadata) {
                // Counts the terminating zero: "abc" gives 4.
                metadata->length = int(o->text.size() + 1);
                metadata->timecode = rec.timecode;
                metadata->p_data = &o->text[0];
                r->owned[metadata->p_data] = std::move(o);
                return NDIlib_frame_type_metadata;
            }
            // A kind the caller does not want: gone.
        }
        if (r->cv.wait_until(lock, deadline) == std::cv_status::timeout && r->items.empty())
            return NDIlib_frame_type_none;
    }
}

void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t r, const NDIlib_video_frame_v2_t *v) {
    if (r && v) r->release(v->p_data);
}

void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t r, const NDIlib_audio_frame_v3_t *a) {
    if (r && a) r->release(a->p_data);
}

void NDIlib_recv_free_metadata(NDIlib_recv_instance_t r, const NDIlib_metadata_frame_t *m) {
    if (r && m) r->release(m->p_data);
}

// Drops to 0 as soon as the loss is noticed, even while received frames are still queued.
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t r) {
    if (!r) return 0;
    std::lock_guard<std::mutex> lock(r->mu);
    return r->lost ? 0 : 1;
}

bool NDIlib_recv_send_metadata(NDIlib_recv_instance_t r, const NDIlib_metadata_frame_t *m) {
    if (!r || !m || !m->p_data) return false;
    // Looking one byte past the limit tells a text of exactly kMaxText, which is allowed, from a
    // longer one. The frame's length field is not used.
    const size_t n = strnlen(m->p_data, ndiwire::kMaxText + 1);
    if (n > ndiwire::kMaxText) return false;
    const int64_t tc = m->timecode == NDIlib_send_timecode_synthesize ? now_100ns() : m->timecode;
    return r->write(ndiwire::encode_metadata(tc, m->p_data, n));
}

bool NDIlib_recv_set_tally(NDIlib_recv_instance_t r, const NDIlib_tally_t *t) {
    if (!r || !t) return false;
    return r->write(ndiwire::encode_tally(t->on_program, t->on_preview));
}

namespace {

// The attribute has the compiler check each call's arguments against its format; GCC takes it in
// this position on a declaration but not on a definition.
bool ptz(NDIlib_recv_instance_t r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

bool ptz(NDIlib_recv_instance_t r, const char *fmt, ...) {
    if (!r) return false;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // A command cut short would be broken XML, so it is refused: at most 255 characters fit beside
    // the terminator.
    if (n <= 0 || size_t(n) >= sizeof text) return false;
    return r->write(ndiwire::encode_metadata(now_100ns(), text, size_t(n)));
}

// The shortest text that reads back as the same float: 0.5 stays "0.5",
// 0.8f is "0.8", and nothing is lost.
std::string num(float v) {
    char buf[32];
    // Nine significant digits are enough for any finite float. One third fails at 6 and 7 digits
    // and stops at 8, as "0.33333334". A NaN never compares equal and runs to the end.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
}

} // namespace

// The strings from num() live until the whole call expression ends, so their c_str() pointers hold
// throughout ptz(). Values are sent as given, without a range check.
bool NDIlib_recv_ptz_pan_tilt_speed(NDIlib_recv_instance_t r, float pan, float tilt) {
    return ptz(r, "<ntk_ptz_pan_tilt_speed pan_speed=\"%s\" tilt_speed=\"%s\"/>", num(pan).c_str(), num(tilt).c_str());
}
bool NDIlib_recv_ptz_zoom_speed(NDIlib_recv_instance_t r, float zoom) {
    return ptz(r, "<ntk_ptz_zoom_speed zoom_speed=\"%s\"/>", num(zoom).c_str());
}
bool NDIlib_recv_ptz_focus_speed(NDIlib_recv_instance_t r, float focus) {
    return ptz(r, "<ntk_ptz_focus_speed distance=\"%s\"/>", num(focus).c_str());
}
bool NDIlib_recv_ptz_store_preset(NDIlib_recv_instance_t r, int preset) {
    return ptz(r, "<ntk_ptz_store_preset index=\"%d\"/>", preset);
}
bool NDIlib_recv_ptz_recall_preset(NDIlib_recv_instance_t r, int preset, float speed) {
    return ptz(r, "<ntk_ptz_recall_preset index=\"%d\" speed=\"%s\"/>", preset, num(speed).c_str());
}
bool NDIlib_recv_ptz_focus(NDIlib_recv_instance_t r, float value) {
    return ptz(r, "<ntk_ptz_focus mode=\"manual\" distance=\"%s\"/>", num(value).c_str());
}
// True from this and the other ptz calls means the command was written to the connection, not that
// the source carried it out.
bool NDIlib_recv_ptz_auto_focus(NDIlib_recv_instance_t r) { return ptz(r, "<ntk_ptz_focus mode=\"auto\"/>"); }
bool NDIlib_recv_ptz_exposure_auto(NDIlib_recv_instance_t r) { return ptz(r, "<ntk_ptz_exposure mode=\"auto\"/>"); }
bool NDIlib_recv_ptz_white_balance_auto(NDIlib_recv_instance_t r) {
    return ptz(r, "<ntk_ptz_white_balance mode=\"auto\"/>");
}
bool NDIlib_recv_ptz_white_balance_indoor(NDIlib_recv_instance_t r) {
    return ptz(r, "<ntk_ptz_white_balance mode=\"indoor\"/>");
}
bool NDIlib_recv_ptz_white_balance_outdoor(NDIlib_recv_instance_t r) {
    return ptz(r, "<ntk_ptz_white_balance mode=\"outdoor\"/>");
}
bool NDIlib_recv_ptz_white_balance_oneshot(NDIlib_recv_instance_t r) {
    return ptz(r, "<ntk_ptz_white_balance mode=\"one_shot\"/>");
}
