// The sender: one thread per source owns the listening socket, every
// receiver's connection and the discovery socket. The send calls only copy
// the frame into a record and queue it per connection; the thread writes
// the queues without blocking, so a stalled receiver never holds up the
// caller or the other receivers.
//
// Receivers are admitted by the connection rule every server of the device
// keeps (peer_gate.h): so many per address and in all, a hello within the
// first-request deadline, and, once playing, silence is fine for as long as
// the receiver takes what is sent to it; a backlog that does not drain for
// the idle time means a stuck socket, and the connection goes.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ndi_internal.h"
#include "ndi_lib.h"
#include "peer_gate.h"

using namespace ndirt;

namespace {

// A receiver that falls this far behind loses its queued video and waits
// for the next key frame.
constexpr size_t kSendQueueBytes = 16u << 20;
constexpr size_t kQueueRecords = 300;
// Metadata and audio are kept a little longer before they go too.
constexpr size_t kQueueHardBytes = 2 * kSendQueueBytes;
constexpr size_t kCapturedMax = 1024;

// A receiver connects once per source it watches, so a few per address are
// plenty; the total leaves room for the device's own programs on loopback.
// VIDCORE_NDI_SEND_LIMITS ("per_peer=2,total=6,first_request_ms=300,...")
// sets other numbers, for tests that wait out a deadline.
net_guard::PeerLimits send_limits() {
    net_guard::PeerLimits l;
    l.per_peer = 8;
    l.remote_total = 32;
    l.total = 48;
    l.first_request_ms = 5000; // the hello: a receiver sends it at once
    l.idle_ms = 30000;         // a backlog not draining
    for (const std::string &item : net_guard::set_limits(l, std::getenv("VIDCORE_NDI_SEND_LIMITS")))
        std::fprintf(stderr, "ndi: send limits: ignored \"%s\"\n", item.c_str());
    return l;
}

using RecordPtr = std::shared_ptr<const std::vector<uint8_t>>;

enum class Kind { video_full, video_low, audio, metadata };

} // namespace

struct NdiLibSender {
    struct Out {
        RecordPtr rec;
        bool video;
    };

    struct Conn {
        Conn(int f, net_guard::PeerPass p, const net_guard::PeerLimits &limits, int64_t now)
            : fd(f), pass(std::move(p)), deadline(limits, now) {}
        int fd = -1;
        net_guard::PeerPass pass;
        // The I/O thread's alone:
        ndiwire::RecordReader reader{ndiwire::kFromReceiver};
        net_guard::ConnDeadline deadline;
        bool may_be_quiet = false; // as last told to the deadline
        bool dead = false;
        // Guarded by the sender's mutex:
        std::deque<Out> queue;
        size_t queued_bytes = 0;
        size_t front_written = 0; // bytes of the front record already written
        bool front_pinned = false; // the I/O thread is writing the front record
        bool hello = false;
        bool low = false;
        bool need_key = true;
        NDIlib_tally_t tally{};
    };

    struct Captured {
        std::string text;
        int64_t timecode;
    };

    std::string name;
    std::string groups;
    std::string address;
    int listen_fd = -1;
    int disc_fd = -1;
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    net_guard::PeerGate gate{send_limits()}; // outlives the connections' passes
    int64_t accept_paused_until = 0;

    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Conn>> conns; // changed by the I/O thread only, under mu
    std::vector<RecordPtr> connection_metadata;
    std::deque<Captured> captured;
    int connections = 0; // connections that said hello
    NDIlib_tally_t tally{};
    uint64_t tally_version = 0;
    uint64_t tally_seen = UINT64_MAX;

    void run();
    void wake() {
        const uint64_t one = 1;
        ssize_t r = write(wake_fd, &one, sizeof one);
        (void)r;
    }
    void announce(uint32_t ip_net, uint16_t port_net);
    void on_datagrams();
    void on_accept(int64_t now);
    void on_readable(Conn &c, int64_t now);
    void on_writable(Conn &c, int64_t now);
    int64_t check_deadlines(int64_t now); // under mu; ms until the next one
    void note(const std::string &peer, const char *what);
    void apply(Conn &c, ndiwire::Record &rec, int64_t now); // under mu
    void update_tally();                                // under mu
    bool enqueue(Conn &c, const RecordPtr &rec, Kind kind, bool key); // under mu
    bool publish(RecordPtr rec, Kind kind, bool key);
    bool anyone_listening();
};

void NdiLibSender::announce(uint32_t ip_net, uint16_t port_net) {
    if (disc_fd < 0) return;
    ndiwire::Datagram d;
    d.kind = ndiwire::kAnnounce;
    d.name = name;
    d.groups = groups;
    d.address = address;
    if (ip_net)
        send_datagram(disc_fd, d, ip_net, port_net);
    else
        send_to_group(disc_fd, d);
}

void NdiLibSender::on_datagrams() {
    Incoming in;
    for (int i = 0; i < 64; ++i) {
        errno = 0;
        if (!read_datagram(disc_fd, &in)) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        relay_if_unicast_query(disc_fd, in);
        if (in.d.kind == ndiwire::kQuery) {
            announce(0, 0);
            announce(in.from.sin_addr.s_addr, in.from.sin_port);
        } else if (in.d.kind == ndiwire::kRelayed) {
            announce(0, 0);
            announce(in.d.asker_ip, in.d.asker_port);
        }
    }
}

void NdiLibSender::note(const std::string &peer, const char *what) {
    size_t count = 0;
    if (!gate.note_refusal(count)) return;
    std::fprintf(stderr, "ndi: connection of %s to \"%s\" ended: %s (%zu ended early or refused since the previous such line)\n",
                 peer.c_str(), name.c_str(), what, count);
}

void NdiLibSender::on_accept(int64_t now) {
    for (int i = 0; i < 64; ++i) {
        const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the listening socket stays readable:
            // wait, rather than spin on it.
            const int wait = net_guard::accept_backoff_ms(errno);
            if (wait > 0) accept_paused_until = now + wait;
            return;
        }
        net_guard::PeerPass pass = gate.admit(fd);
        if (!pass) {
            sockaddr_storage a;
            note(net_guard::peer_of(fd, a) ? net_guard::host_of(a) : "?", "too many connections");
            close(fd);
            continue;
        }
        auto c = std::make_unique<Conn>(fd, std::move(pass), gate.limits(), now);
        std::lock_guard<std::mutex> lock(mu);
        for (const RecordPtr &m : connection_metadata) enqueue(*c, m, Kind::metadata, false);
        conns.push_back(std::move(c));
    }
}

void NdiLibSender::update_tally() {
    NDIlib_tally_t t{};
    for (const auto &c : conns) {
        if (!c->hello) continue;
        t.on_program |= c->tally.on_program;
        t.on_preview |= c->tally.on_preview;
    }
    if (t.on_program != tally.on_program || t.on_preview != tally.on_preview) {
        tally = t;
        ++tally_version;
        cv.notify_all();
    }
}

void NdiLibSender::apply(Conn &c, ndiwire::Record &rec, int64_t now) {
    switch (rec.type) {
    case ndiwire::kHello:
        if (c.hello) {
            c.dead = true;
            return;
        }
        c.hello = true;
        c.deadline.request_done(now);
        c.low = rec.bandwidth == NDIlib_recv_bandwidth_lowest;
        ++connections;
        cv.notify_all();
        return;
    case ndiwire::kMetadata:
        if (captured.size() >= kCapturedMax) captured.pop_front();
        captured.push_back({std::move(rec.text), rec.timecode});
        cv.notify_all();
        return;
    case ndiwire::kTally:
        c.tally.on_program = rec.program;
        c.tally.on_preview = rec.preview;
        if (c.hello) update_tally();
        return;
    default:
        // Frames only ever go from the sender to its receivers.
        c.dead = true;
        return;
    }
}

void NdiLibSender::on_readable(Conn &c, int64_t now) {
    uint8_t buf[65536];
    std::vector<ndiwire::Record> recs;
    for (int round = 0; round < 16 && !c.dead; ++round) {
        const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.dead = true;
            break;
        }
        if (n < 0) break;
        if (!c.reader.feed(buf, size_t(n), &recs)) c.dead = true;
    }
    if (recs.empty()) return;
    std::lock_guard<std::mutex> lock(mu);
    for (auto &r : recs) {
        if (c.dead) break;
        apply(c, r, now);
    }
}

void NdiLibSender::on_writable(Conn &c, int64_t now) {
    for (;;) {
        RecordPtr rec;
        size_t off;
        {
            std::lock_guard<std::mutex> lock(mu);
            if (c.queue.empty()) return;
            rec = c.queue.front().rec;
            off = c.front_written;
            // A drop keeps the front record from here on: part of it may be
            // on the wire.
            c.front_pinned = true;
        }
        const ssize_t n = send(c.fd, rec->data() + off, rec->size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        std::lock_guard<std::mutex> lock(mu);
        c.front_pinned = false;
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            return;
        }
        c.deadline.activity(now);
        c.front_written += size_t(n);
        if (c.front_written == rec->size()) {
            c.queue.pop_front();
            c.queued_bytes -= rec->size();
            c.front_written = 0;
        } else {
            return;
        }
    }
}

bool NdiLibSender::enqueue(Conn &c, const RecordPtr &rec, Kind kind, bool key) {
    const bool video = kind == Kind::video_full || kind == Kind::video_low;
    if (video || kind == Kind::audio) {
        if (!c.hello) return false;
        if (video && (kind == Kind::video_low) != c.low) return false;
        if (video && c.need_key && !key) return false;
    }
    const size_t size = rec->size();
    auto fits = [&](size_t bytes_cap) {
        return c.queued_bytes + size <= bytes_cap && c.queue.size() + 1 <= kQueueRecords;
    };
    if (!fits(kSendQueueBytes)) {
        // Behind: the video queued for it is dropped (all but a record
        // already partly written) and it waits for the next key frame.
        std::deque<Out> keep;
        size_t bytes = 0;
        for (size_t i = 0; i < c.queue.size(); ++i) {
            Out &o = c.queue[i];
            if (o.video && !(i == 0 && (c.front_written > 0 || c.front_pinned))) continue;
            bytes += o.rec->size();
            keep.push_back(std::move(o));
        }
        c.queue.swap(keep);
        c.queued_bytes = bytes;
        c.need_key = true;
        if (video && !key) return false;
        if (!fits(video ? kSendQueueBytes : kQueueHardBytes)) return false;
    }
    if (video) c.need_key = false;
    c.queue.push_back({rec, video});
    c.queued_bytes += size;
    return true;
}

bool NdiLibSender::anyone_listening() {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto &c : conns)
        if (c->hello) return true;
    return false;
}

bool NdiLibSender::publish(RecordPtr rec, Kind kind, bool key) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto &c : conns) queued |= enqueue(*c, rec, kind, key);
    }
    if (queued) wake();
    return queued;
}

int64_t NdiLibSender::check_deadlines(int64_t now) {
    int64_t next = INT64_MAX;
    for (const auto &cp : conns) {
        Conn &c = *cp;
        if (c.dead) continue;
        // A playing receiver with nothing left to take may be silent for
        // as long as it likes; with a backlog, the idle time counts from
        // the last byte it took.
        const bool quiet = c.hello && c.queue.empty();
        if (quiet != c.may_be_quiet) {
            c.deadline.set_busy(quiet, now);
            c.may_be_quiet = quiet;
        }
        const int64_t left = c.deadline.ms_left(now);
        if (left <= 0) {
            c.dead = true;
            note(c.pass.peer(), c.hello ? "its backlog did not drain" : "no hello in time");
            continue;
        }
        next = std::min(next, left);
    }
    return next;
}

void NdiLibSender::run() {
    int64_t next_announce = 0;
    std::vector<pollfd> pfds;
    std::vector<Conn *> polled;
    while (!stop.load()) {
        const int64_t now = steady_ms();
        if (now >= next_announce) {
            // A group that could not be joined at the start (the port
            // held, the interface not up yet) is tried again each time.
            if (disc_fd < 0) disc_fd = open_discovery_socket();
            announce(0, 0);
            next_announce = now + kAnnounceMs;
        }
        pfds.clear();
        polled.clear();
        int64_t wait = next_announce - now;
        const bool accepting = now >= accept_paused_until;
        if (!accepting) wait = std::min(wait, accept_paused_until - now);
        pfds.push_back({wake_fd, POLLIN, 0});
        pfds.push_back({listen_fd, short(accepting ? POLLIN : 0), 0});
        pfds.push_back({disc_fd, short(disc_fd >= 0 ? POLLIN : 0), 0});
        {
            std::lock_guard<std::mutex> lock(mu);
            wait = std::min(wait, check_deadlines(now));
            for (const auto &c : conns) {
                pfds.push_back({c->fd, short(POLLIN | (c->queue.empty() ? 0 : POLLOUT)), 0});
                polled.push_back(c.get());
            }
        }
        const int r = poll(pfds.data(), pfds.size(), int(std::min<int64_t>(std::max<int64_t>(1, wait), kAnnounceMs)));
        if (r < 0) continue;
        const int64_t after = steady_ms();
        if (pfds[0].revents) {
            uint64_t v;
            ssize_t n = read(wake_fd, &v, sizeof v);
            (void)n;
        }
        if (pfds[1].revents) on_accept(after);
        if (disc_fd >= 0 && pfds[2].revents) on_datagrams();
        for (size_t i = 0; i < polled.size(); ++i) {
            Conn &c = *polled[i];
            if (c.dead) continue;
            const short ev = pfds[i + 3].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR)) on_readable(c, after);
            if (!c.dead && (ev & POLLOUT)) on_writable(c, after);
        }
        // Connections that broke, misbehaved or ran out of time go; the
        // others go on.
        std::lock_guard<std::mutex> lock(mu);
        check_deadlines(after);
        bool changed = false;
        for (size_t i = 0; i < conns.size();) {
            if (!conns[i]->dead) {
                ++i;
                continue;
            }
            close(conns[i]->fd);
            if (conns[i]->hello) --connections;
            conns.erase(conns.begin() + long(i));
            changed = true;
        }
        if (changed) {
            update_tally();
            cv.notify_all();
        }
    }
}

NDIlib_send_instance_t NDIlib_send_create_v2(const NDIlib_send_create_t *settings, const char *p_config_data) {
    if (!settings || !settings->p_ndi_name) return nullptr;
    const size_t name_len = strnlen(settings->p_ndi_name, ndiwire::kMaxName + 1);
    if (name_len == 0 || name_len > ndiwire::kMaxName) return nullptr;
    auto s = std::make_unique<NdiLibSender>();
    s->name = settings->p_ndi_name;
    const Config cfg = parse_config(p_config_data);
    const std::string groups = settings->p_groups ? settings->p_groups : cfg.send_groups;
    s->groups = join_groups(split_groups(groups));
    if (s->groups.size() > ndiwire::kMaxGroups) return nullptr;

    // A sender stays on the loopback network: another address given to
    // bind is refused.
    in_addr bind_addr{htonl(INADDR_LOOPBACK)};
    if (!cfg.send_address.empty() &&
        (inet_pton(AF_INET, cfg.send_address.c_str(), &bind_addr) != 1 || !is_loopback(bind_addr.s_addr)))
        return nullptr;
    s->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = bind_addr;
    socklen_t len = sizeof sa;
    if (s->listen_fd < 0 || bind(s->listen_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0 ||
        listen(s->listen_fd, 16) < 0 || getsockname(s->listen_fd, reinterpret_cast<sockaddr *>(&sa), &len) < 0) {
        if (s->listen_fd >= 0) close(s->listen_fd);
        return nullptr;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    s->address = std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
    s->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->wake_fd < 0) {
        close(s->listen_fd);
        return nullptr;
    }
    // Without the group the source still serves receivers that know its
    // address; it cannot be found until the group is joined.
    s->disc_fd = open_discovery_socket();
    NdiLibSender *raw = s.get();
    s->thread = std::thread([raw] { raw->run(); });
    return s.release();
}

void NDIlib_send_destroy(NDIlib_send_instance_t s) {
    if (!s) return;
    s->stop = true;
    s->wake();
    s->thread.join();
    for (auto &c : s->conns) close(c->fd);
    close(s->listen_fd);
    if (s->disc_fd >= 0) close(s->disc_fd);
    close(s->wake_fd);
    delete s;
}

namespace {

size_t metadata_length(const NDIlib_metadata_frame_t *m) {
    // The text is zero-terminated; its length field is not relied on.
    if (!m || !m->p_data) return SIZE_MAX;
    const size_t n = strnlen(m->p_data, ndiwire::kMaxText + 1);
    return n > ndiwire::kMaxText ? SIZE_MAX : n;
}

int64_t timecode_of(int64_t tc) { return tc == NDIlib_send_timecode_synthesize ? now_100ns() : tc; }

bool is_low_fourcc(uint32_t fourcc) { return (fourcc & 0x20) != 0; }

} // namespace

void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t s, const NDIlib_metadata_frame_t *m) {
    const size_t n = metadata_length(m);
    if (!s || n == SIZE_MAX) return;
    auto rec = std::make_shared<const std::vector<uint8_t>>(ndiwire::encode_metadata(timecode_of(m->timecode), m->p_data, n));
    {
        std::lock_guard<std::mutex> lock(s->mu);
        s->connection_metadata.push_back(rec);
    }
    s->publish(rec, Kind::metadata, false);
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t s, const NDIlib_video_frame_v2_t *f) {
    if (!s || !f || !f->p_data || f->yres <= 0) return;
    size_t size;
    bool key = true;
    Kind kind = Kind::video_full;
    if (f->FourCC == NDIlib_FourCC_video_type_NV12) {
        if (f->line_stride_in_bytes <= 0) return;
        size = size_t(f->line_stride_in_bytes) * size_t(f->yres) * 3 / 2;
    } else {
        if (f->data_size_in_bytes <= 0) return;
        size = size_t(f->data_size_in_bytes);
        NDIlib_compressed_packet_t h{};
        if (size >= sizeof h) std::memcpy(&h, f->p_data, sizeof h);
        key = (h.flags & NDIlib_compressed_packet_flags_keyframe) != 0;
        if (is_low_fourcc(f->FourCC)) kind = Kind::video_low;
    }
    if (size > ndiwire::kMaxFrameBody || !s->anyone_listening()) return;
    ndiwire::VideoHead h;
    h.xres = f->xres;
    h.yres = f->yres;
    h.fourcc = f->FourCC;
    h.rate_n = f->frame_rate_N;
    h.rate_d = f->frame_rate_D;
    h.aspect = f->picture_aspect_ratio;
    h.format = f->frame_format_type;
    h.timecode = timecode_of(f->timecode);
    h.timestamp = f->timestamp;
    h.stride_or_size = f->line_stride_in_bytes;
    s->publish(std::make_shared<const std::vector<uint8_t>>(ndiwire::encode_video(h, f->p_metadata, f->p_data, size)),
               kind, key);
}

static void send_audio(NDIlib_send_instance_t s, const ndiwire::AudioHead &h, const char *meta, const uint8_t *data,
                       size_t size) {
    if (size > ndiwire::kMaxFrameBody || !s->anyone_listening()) return;
    s->publish(std::make_shared<const std::vector<uint8_t>>(ndiwire::encode_audio(h, meta, data, size)), Kind::audio,
               false);
}

void NDIlib_send_send_audio_v3(NDIlib_send_instance_t s, const NDIlib_audio_frame_v3_t *f) {
    if (!s || !f || !f->p_data) return;
    size_t size;
    if (f->FourCC == NDIlib_FourCC_audio_type_AAC || f->FourCC == NDIlib_FourCC_audio_type_S16i) {
        if (f->data_size_in_bytes <= 0) return;
        size = size_t(f->data_size_in_bytes);
    } else {
        if (f->channel_stride_in_bytes <= 0 || f->no_channels <= 0) return;
        size = size_t(f->channel_stride_in_bytes) * size_t(f->no_channels);
    }
    ndiwire::AudioHead h;
    h.sample_rate = f->sample_rate;
    h.channels = f->no_channels;
    h.samples = f->no_samples;
    h.timecode = timecode_of(f->timecode);
    h.fourcc = f->FourCC;
    h.timestamp = f->timestamp;
    h.stride_or_size = f->channel_stride_in_bytes;
    send_audio(s, h, f->p_metadata, f->p_data, size);
}

void NDIlib_util_send_send_audio_interleaved_16s(NDIlib_send_instance_t s,
                                                 const NDIlib_audio_frame_interleaved_16s_t *f) {
    if (!s || !f || !f->p_data || f->no_samples <= 0 || f->no_channels <= 0) return;
    const size_t size = size_t(f->no_samples) * size_t(f->no_channels) * 2;
    if (size > ndiwire::kMaxFrameBody) return;
    ndiwire::AudioHead h;
    h.sample_rate = f->sample_rate;
    h.channels = f->no_channels;
    h.samples = f->no_samples;
    h.timecode = timecode_of(f->timecode);
    h.fourcc = NDIlib_FourCC_audio_type_S16i;
    h.stride_or_size = int32_t(size);
    send_audio(s, h, nullptr, reinterpret_cast<const uint8_t *>(f->p_data), size);
}

bool NDIlib_send_is_keyframe_required(NDIlib_send_instance_t s) {
    if (!s) return false;
    std::lock_guard<std::mutex> lock(s->mu);
    for (const auto &c : s->conns)
        if (c->hello && c->need_key) return true;
    return false;
}

bool NDIlib_send_send_metadata(NDIlib_send_instance_t s, const NDIlib_metadata_frame_t *m) {
    const size_t n = metadata_length(m);
    if (!s || n == SIZE_MAX) return false;
    return s->publish(std::make_shared<const std::vector<uint8_t>>(
                          ndiwire::encode_metadata(timecode_of(m->timecode), m->p_data, n)),
                      Kind::metadata, false);
}

NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t s, NDIlib_metadata_frame_t *m, uint32_t timeout_ms) {
    if (!s || !m) return NDIlib_frame_type_none;
    std::unique_lock<std::mutex> lock(s->mu);
    if (!s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [s] { return !s->captured.empty(); }))
        return NDIlib_frame_type_none;
    NdiLibSender::Captured c = std::move(s->captured.front());
    s->captured.pop_front();
    lock.unlock();
    char *text = static_cast<char *>(std::malloc(c.text.size() + 1));
    if (!text) return NDIlib_frame_type_none;
    std::memcpy(text, c.text.c_str(), c.text.size() + 1);
    m->p_data = text;
    m->length = int(c.text.size() + 1);
    m->timecode = c.timecode;
    return NDIlib_frame_type_metadata;
}

void NDIlib_send_free_metadata(NDIlib_send_instance_t, const NDIlib_metadata_frame_t *m) {
    if (m) std::free(m->p_data);
}

bool NDIlib_send_get_tally(NDIlib_send_instance_t s, NDIlib_tally_t *tally, uint32_t timeout_ms) {
    if (!s) return false;
    std::unique_lock<std::mutex> lock(s->mu);
    const bool changed = s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [s] { return s->tally_version != s->tally_seen; });
    s->tally_seen = s->tally_version;
    if (tally) *tally = s->tally;
    return changed;
}

int NDIlib_send_get_no_connections(NDIlib_send_instance_t s, uint32_t timeout_ms) {
    if (!s) return 0;
    std::unique_lock<std::mutex> lock(s->mu);
    s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [s] { return s->connections > 0; });
    return s->connections;
}
