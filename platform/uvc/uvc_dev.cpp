// The model of the kernel's UVC gadget function behind uvc_dev.h.
//
// One global lock guards every node, open file and mapping: the calls are
// few and short, and one condition variable then serves select(), blocking
// dequeues and the wait for a buffer to finish. Each open node runs one
// thread that plays the USB side: it accepts one host on the unix socket,
// turns its messages into gadget events and sends queued buffers as frames.
#include "uvc_dev.h"
#include "uvc_dev_test.h"
#include "uvc_host.h"
#include "uvc_wire.h"

#include "hostroot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace uvc::wire {
// Sends the whole range, since one send() may take just part of it. MSG_NOSIGNAL turns a write to
// a closed peer into an EPIPE error instead of a SIGPIPE that would end the process. After false,
// part of a message may already be out, so the receiver can no longer find the next message
// boundary and the callers drop the connection.
bool write_all(int fd, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}
} // namespace uvc::wire

namespace {

using namespace uvc;

// The gadget driver keeps a small event queue per open file; a file that
// never dequeues must not grow without bound.
constexpr size_t kMaxEvents = 64;
// The videobuf layer's limit on buffers per queue.
constexpr uint32_t kMaxBuffers = 64;
constexpr uint32_t kMaxGrant = 1u << 20;

// A buffer goes Idle, Queued (QBUF), Active (its bytes are being written to the host), Done, then
// Idle again at DQBUF. An empty buffer skips Active, and reset_queue() returns any state to Idle.
enum class BufState { Idle, Queued, Active, Done };

struct Buffer {
    uint32_t index = 0;
    // A token rather than a position in one memory block: QUERYBUF hands it out and mmap looks the
    // buffer up by exact match.
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t bytesused = 0;
    uint32_t sequence = 0;
    BufState state = BufState::Idle;
    // Counts live mappings for the MAPPED flag. It doesn't control lifetime; the shared pointers
    // do that.
    int maps = 0;
    timeval done_at{};
    std::unique_ptr<uint8_t[]> data;
};

// State shared by all opens of one path, guarded by g_mu. It outlives the last close, because the
// USB thread and the closing caller hold their own references to it.
struct Node {
    std::string path;
    int opens = 0;
    // V4L2 side
    uint32_t width = 0, height = 0, pixfmt = 0, sizeimage = 0;
    std::vector<std::shared_ptr<Buffer>> bufs;
    // Indices into bufs, oldest first. Whatever empties bufs must empty these too, or an index
    // would point past the end.
    std::deque<uint32_t> queued, done;
    bool streaming = false;
    uint64_t generation = 0; // bumped by STREAMOFF/REQBUFS: stale completions are ignored
    uint32_t sequence = 0;
    uint32_t min_buffers = 0;
    // USB side
    bool host = false;
    int alt = 0;
    // Frames the host is still willing to take. Each non-empty buffer costs one, and at zero the
    // queue waits.
    uint32_t grant = 0;
    bool req_pending = false;
    uint32_t req_id = 0;
    // Setups are numbered; a response answers the pending setup only once
    // the application has dequeued its event. A response sent before that
    // (the closing one of an earlier data stage, while the host's next
    // request is already on its way) belongs to the transfer that ended.
    uint32_t setup_seq = 0;
    // Highest setup number an application has dequeued. With setup_seq at 2 and setup_seen at 1, a
    // response now belongs to setup 1 and must not answer setup 2.
    uint32_t setup_seen = 0;
    uint8_t setup[8] = {};
    // Data of an OUT request arrives together with its setup and is held here until the response
    // releases it as a data event.
    std::vector<uint8_t> req_data;
    std::deque<std::vector<uint8_t>> outq; // whole messages for the host
    UvcModelStats stats{};
    // the USB thread
    std::thread thread;
    int wake_fd = -1;
    int listen_fd = -1;
    int client_fd = -1; // the host's connection, for a close to cut a long write short
    bool stop = false;
    std::string sock_path;
    // Inode of the socket this node bound, so that its thread removes that file alone and not one
    // bound later at the same path.
    ino_t sock_ino = 0;
};

// One per descriptor: subscriptions, pending events and event numbering are private to it, while
// format and buffers belong to the node.
struct File {
    std::shared_ptr<Node> node;
    bool nonblock = false;
    std::set<uint32_t> subs;
    std::deque<v4l2_event> events;
    uint32_t sequence = 0;
};

struct Mapping {
    std::shared_ptr<Buffer> buf;
    size_t length = 0;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::map<int, File> g_files;
// Entries stay after the last close, so a later open finds the old format and counters unless the
// node had to be replaced.
std::map<std::string, std::shared_ptr<Node>> g_nodes;
// A multimap, because mapping the same buffer twice returns the same address twice. Each entry
// also keeps its buffer's memory alive after REQBUFS has released it.
std::multimap<void *, Mapping> g_maps;

// Gets the USB thread out of poll() to look at the queues again. The eventfd counter adds up, so
// several wakes before the thread runs cost one pass. Without a thread the descriptor is -1 and
// nothing is written.
void wake(Node &n) {
    if (n.wake_fd >= 0) {
        uint64_t one = 1;
        if (::write(n.wake_fd, &one, sizeof one) < 0) {
        }
    }
}

// Queues an event on every file of the node that subscribed to its type.
void post_event(Node &n, uint32_t type, const void *payload, size_t len, uint32_t id = 0) {
    for (auto &[fd, f] : g_files) {
        if (f.node.get() != &n || !f.subs.count(type))
            continue;
        v4l2_event ev{};
        ev.type = type;
        ev.id = id;
        if (payload)
            memcpy(ev.u.data, payload, std::min(len, sizeof ev.u.data));
        clock_gettime(CLOCK_MONOTONIC, &ev.timestamp);
        // A full queue loses its oldest event, so the newest state of the bus still reaches a slow
        // reader.
        if (f.events.size() >= kMaxEvents)
            f.events.pop_front();
        f.events.push_back(ev);
    }
    // select() reports pending events as exceptional and sleeps on this condition variable, so it
    // has to look again.
    g_cv.notify_all();
}

void post_simple(Node &n, uint32_t type) { post_event(n, type, nullptr, 0); }

// Queues a message instead of writing it, so callers holding the lock never block on the socket;
// host_output() does the writing. Without a host the message is dropped, as there is nobody a late
// answer could be for.
void send_host(Node &n, uint8_t type, const std::vector<uint8_t> &payload) {
    if (!n.host)
        return;
    std::vector<uint8_t> m = wire::header(type, payload.size());
    m.insert(m.end(), payload.begin(), payload.end());
    n.outq.push_back(std::move(m));
    wake(n);
}

// The payload is the request's id, a status byte (0 for success, 1 for refused or stalled) and
// then any data. The host matches answers by the id it sent.
void answer(Node &n, uint8_t type, uint32_t id, uint8_t status, const uint8_t *data = nullptr, size_t len = 0) {
    std::vector<uint8_t> p;
    wire::put32(p, id);
    p.push_back(status);
    if (data)
        p.insert(p.end(), data, data + len);
    send_host(n, type, p);
}

// Takes all buffers back from both queues. A frame may be in the middle of a socket write with the
// lock released; raising the generation makes host_output() discard that completion instead of
// pushing an index into a queue that has started over. Blocked dequeues are woken to notice the
// change.
void reset_queue(Node &n) {
    for (auto &b : n.bufs) {
        b->state = BufState::Idle;
    }
    n.queued.clear();
    n.done.clear();
    n.generation++;
    g_cv.notify_all();
}

// Called with the lock held when the host goes away or the node closes.
void host_gone(Node &n) {
    // Makes a second call harmless, so one connection yields one disconnect event.
    if (!n.host)
        return;
    n.host = false;
    n.alt = 0;
    n.grant = 0;
    n.req_pending = false;
    n.outq.clear();
    post_simple(n, UVC_EVENT_DISCONNECT);
}

// ---- the USB thread --------------------------------------------------------

struct HostConn {
    int fd = -1;
    std::vector<uint8_t> in;
};

// Handles one host message; false when it is garbage or a disconnect.
bool host_message(Node &n, uint8_t type, const uint8_t *p, size_t len) {
    switch (type) {
    case 'S': {
        // Four bytes of id and eight of setup packet come first; whatever follows is OUT data.
        if (len < 12)
            return false;
        uint32_t id = wire::get32(p);
        Setup s = setup_unpack(p + 4);
        size_t data_len = len - 12;
        bool in = s.bmRequestType & USB_DIR_IN;
        // An IN request carries no data from the host, and an OUT request no more than its wLength
        // announced.
        if (data_len > s.wLength || (in && data_len > 0))
            return false;
        // The gadget function only passes class requests on, and none with
        // more data than its request buffer; the rest stall in the driver.
        if ((s.bmRequestType & USB_TYPE_MASK) != USB_TYPE_CLASS || s.wLength > wire::kMaxRequestData) {
            answer(n, 'R', id, 1);
            return true;
        }
        // A new setup ends whatever transfer was still open on ep0.
        n.req_pending = true;
        n.req_id = id;
        memcpy(n.setup, p + 4, 8);
        n.req_data.assign(p + 12, p + len);
        uvc_event ev{};
        memcpy(&ev.req, n.setup, 8);
        // The setup's number travels in the event's id field, which DQEVENT reads and then clears.
        // Numbering starts at 1, so the 0 of other events is never taken for a setup.
        post_event(n, UVC_EVENT_SETUP, &ev, sizeof ev, ++n.setup_seq);
        return true;
    }
    case 'A': {
        if (len != 5)
            return false;
        uint32_t id = wire::get32(p);
        uint8_t alt = p[4];
        if (alt > 1) {
            answer(n, 'K', id, 1);
            return true;
        }
        // Events are posted on a change only; selecting the current setting again is just
        // acknowledged. The application still has to issue STREAMON itself before frames flow.
        if (alt == 1 && n.alt == 0) {
            n.alt = 1;
            post_simple(n, UVC_EVENT_STREAMON);
        } else if (alt == 0 && n.alt == 1) {
            n.alt = 0;
            // Credit left from this stream must not let frames of the next one out before the host
            // asks for them.
            n.grant = 0;
            post_simple(n, UVC_EVENT_STREAMOFF);
        }
        answer(n, 'K', id, 0);
        return true;
    }
    case 'G':
        if (len != 4)
            return false;
        // Added in 64 bits so that a large request can't wrap to a small credit, then capped. With
        // 1048570 in hand, a grant of 10 gives 1048576, not 1048580.
        n.grant = uint32_t(std::min<uint64_t>(uint64_t(n.grant) + wire::get32(p), kMaxGrant));
        return true;
    case 'M':
        if (len != 4)
            return false;
        // Takes effect at the next REQBUFS with a non-zero count; buffers already allocated stay
        // as they are.
        n.min_buffers = std::min(wire::get32(p), kMaxBuffers);
        return true;
    default: // 'D' and anything unknown end the connection
        return false;
    }
}

// Parses what arrived; false when the connection must close.
bool host_input(Node &n, HostConn &c) {
    size_t pos = 0;
    bool ok = true;
    while (c.in.size() - pos >= wire::kHeader) {
        const uint8_t *h = c.in.data() + pos;
        uint32_t len = wire::get32(h + 1);
        // Checked before waiting for the payload, or a header with a huge length would have the
        // input buffer grow while the rest was awaited.
        if (len > wire::kMaxHostPayload) {
            ok = false;
            break;
        }
        if (c.in.size() - pos < wire::kHeader + len)
            break;
        if (!host_message(n, h[0], h + wire::kHeader, len)) {
            ok = false;
            break;
        }
        pos += wire::kHeader + len;
    }
    c.in.erase(c.in.begin(), c.in.begin() + long(pos));
    return ok;
}

// Sends what is due: answers first, then queued buffers at the host's pace.
// Called with the lock held; drops it while writing to the socket.
bool host_output(Node &n, HostConn &c, std::unique_lock<std::mutex> &lk) {
    while (n.host) {
        if (!n.outq.empty()) {
            // Taken off the queue before the lock is released, since other threads may append to
            // outq during the write.
            std::vector<uint8_t> m = std::move(n.outq.front());
            n.outq.pop_front();
            lk.unlock();
            bool ok = wire::write_all(c.fd, m.data(), m.size());
            lk.lock();
            if (!ok)
                return false;
            continue;
        }
        // Frames need both sides ready: the application has called STREAMON and the host has
        // selected setting 1. Buffers queued earlier wait here.
        if (!n.streaming || n.alt != 1 || n.queued.empty())
            break;
        std::shared_ptr<Buffer> b = n.bufs[n.queued.front()];
        // An empty buffer sends nothing and so needs no credit; it completes even when the grant
        // is zero. The front buffer blocks those behind it, which keeps frames in queue order.
        if (b->bytesused > 0 && n.grant == 0)
            break;
        n.queued.pop_front();
        // Remembered before the lock is dropped, to tell afterwards whether STREAMOFF, REQBUFS or
        // a close reset the queue during the write.
        uint64_t gen = n.generation;
        bool ok = true;
        if (b->bytesused > 0) {
            n.grant--;
            b->state = BufState::Active;
            std::vector<uint8_t> h = wire::header('F', b->bytesused);
            uint32_t used = b->bytesused;
            // The application keeps its hands off a queued buffer, as with
            // the driver; the shared pointer keeps the memory if it frees it.
            lk.unlock();
            ok = wire::write_all(c.fd, h.data(), h.size()) && wire::write_all(c.fd, b->data.get(), used);
            lk.lock();
            if (ok)
                n.stats.frames_sent++;
        } else {
            n.stats.empty_completed++;
        }
        // The state alone wouldn't do: the application could have stopped and queued this same
        // buffer again during the write, and it would look Queued while its new contents were
        // still unsent. A failed write also completes the buffer, so the application gets it back;
        // it just isn't counted as sent.
        if (gen == n.generation && (b->state == BufState::Active || b->state == BufState::Queued)) {
            b->state = BufState::Done;
            b->sequence = n.sequence++;
            gettimeofday(&b->done_at, nullptr);
            n.done.push_back(b->index);
            g_cv.notify_all();
        }
        if (!ok)
            return false;
    }
    return true;
}

// Holds the lock except while in poll() and while host_output() writes. It alone sets and clears
// n.host, so the host can't vanish from the state in the middle of a write. The shared pointer it
// was given keeps the node alive until it returns.
void usb_thread(std::shared_ptr<Node> node) {
    Node &n = *node;
    HostConn c;
    std::unique_lock<std::mutex> lk(g_mu);
    while (!n.stop) {
        bool want_out = false;
        lk.unlock();
        // poll() skips negative descriptors, so a node that failed to listen still runs and can be
        // woken and stopped.
        pollfd pf[3] = {{n.wake_fd, POLLIN, 0}, {n.listen_fd, POLLIN, 0}, {c.fd, POLLIN, 0}};
        int np = c.fd >= 0 ? 3 : 2;
        int r = ::poll(pf, nfds_t(np), -1);
        lk.lock();
        if (r < 0 && errno != EINTR)
            break;
        // Checked right after the lock is taken back, as the last close sets it while this thread
        // sleeps.
        if (n.stop)
            break;
        if (pf[0].revents & POLLIN) {
            uint64_t v;
            if (::read(n.wake_fd, &v, sizeof v) < 0) {
            }
            // A wake means that an answer or buffer was queued, streaming began or the node is
            // closing; the first three call for output.
            want_out = true;
        }
        if (pf[1].revents & POLLIN) {
            int fd = ::accept4(n.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A stuck host must not hold the gadget forever.
                timeval tv{5, 0};
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                // One host at a time: a second one is told 'B' and closed, and the first
                // connection carries on undisturbed.
                if (c.fd >= 0) {
                    auto m = wire::header('B', 0);
                    wire::write_all(fd, m.data(), m.size());
                    ::close(fd);
                } else {
                    c.fd = fd;
                    n.client_fd = fd;
                    c.in.clear();
                    n.host = true;
                    n.alt = 0;
                    n.grant = 0;
                    post_simple(n, UVC_EVENT_CONNECT);
                    send_host(n, 'H', {});
                    want_out = true;
                }
            }
        }
        bool drop = false;
        // np tells whether the host's socket was part of this poll(). A connection accepted just
        // above was not, and is read on the next round.
        if (c.fd >= 0 && np == 3 && (pf[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            // Zero bytes means the peer closed, or that uvc_dev_close() shut the socket down. An
            // interrupted or empty read leaves the connection up.
            if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
                drop = true;
            } else if (got > 0) {
                c.in.insert(c.in.end(), buf, buf + got);
                drop = !host_input(n, c);
                // Input may have brought credit, a new setting or a request to refuse, each of
                // which can make output due.
                want_out = true;
            }
        }
        if (!drop && c.fd >= 0 && want_out)
            drop = !host_output(n, c, lk);
        if (drop && c.fd >= 0) {
            ::close(c.fd);
            c.fd = n.client_fd = -1;
            c.in.clear();
            host_gone(n);
        }
    }
    if (c.fd >= 0) {
        ::close(c.fd);
        n.client_fd = -1;
        host_gone(n);
    }
    // Released here, under the lock, so that a node opened again meanwhile
    // never loses what it has just set up.
    if (n.listen_fd >= 0) {
        ::close(n.listen_fd);
        struct stat st{};
        if (::stat(n.sock_path.c_str(), &st) == 0 && st.st_ino == n.sock_ino)
            ::unlink(n.sock_path.c_str());
    }
    ::close(n.wake_fd);
    // Set to -1 so that wake() doesn't write to a descriptor number that may by then belong to
    // something else.
    n.listen_fd = n.wake_fd = -1;
}

// Starts listening for a host; with the lock held.
void usb_start(const std::shared_ptr<Node> &node) {
    Node &n = *node;
    n.stop = false;
    n.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    n.sock_path = usb_socket_path();
    n.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero that is copied along with the path.
    bool ok = n.listen_fd >= 0 && n.sock_path.size() < sizeof a.sun_path;
    if (ok) {
        memcpy(a.sun_path, n.sock_path.c_str(), n.sock_path.size() + 1);
        ::unlink(n.sock_path.c_str()); // left by an earlier run
        ok = ::bind(n.listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
             ::listen(n.listen_fd, 4) == 0;
        struct stat st{};
        if (ok && ::stat(n.sock_path.c_str(), &st) == 0)
            n.sock_ino = st.st_ino;
    }
    if (!ok) {
        fprintf(stderr, "uvc gadget: cannot listen on %s: %s\n", n.sock_path.c_str(), strerror(errno));
        if (n.listen_fd >= 0)
            ::close(n.listen_fd);
        n.listen_fd = -1;
    }
    // The new thread first waits for the lock, so it sees the node once the opening call has
    // finished setting it up.
    n.thread = std::thread(usb_thread, node);
}

// ---- V4L2 requests ---------------------------------------------------------

int fail(int e) {
    errno = e;
    return -1;
}

// Shared by QUERYBUF, QBUF and DQBUF, which change the state first so that the flags show the
// result of the call. Active is reported as queued, since the application doesn't own the buffer
// in either state.
void fill_buffer(const Buffer &b, v4l2_buffer *vb) {
    vb->index = b.index;
    vb->type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    vb->bytesused = b.bytesused;
    vb->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    if (b.maps > 0)
        vb->flags |= V4L2_BUF_FLAG_MAPPED;
    if (b.state == BufState::Queued || b.state == BufState::Active)
        vb->flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.state == BufState::Done)
        vb->flags |= V4L2_BUF_FLAG_DONE;
    vb->field = V4L2_FIELD_NONE;
    vb->memory = V4L2_MEMORY_MMAP;
    vb->m.offset = b.offset;
    vb->length = b.length;
    vb->sequence = b.sequence;
    vb->timestamp = b.done_at;
}

int do_send_response(Node &n, const uvc_request_data *r) {
    if (!n.req_pending || n.setup_seen != n.setup_seq) {
        n.stats.unsolicited_responses++;
        return 0;
    }
    // Cleared before answering, so a second response to the same setup counts as unsolicited.
    n.req_pending = false;
    Setup s = setup_unpack(n.setup);
    // A negative length is the application's way to stall the request.
    if (r->length < 0) {
        answer(n, 'R', n.req_id, 1);
        return 0;
    }
    // The shortest of what the application offers, what the host asked for and what the record can
    // hold. An offer of 100 bytes for a wLength of 34 sends 34; an offer of 26 sends 26.
    size_t len = std::min<size_t>({size_t(r->length), s.wLength, sizeof r->data});
    if (s.bmRequestType & USB_DIR_IN) {
        answer(n, 'R', n.req_id, 0, r->data, len);
        return 0;
    }
    if (s.wLength > 0) {
        // The data stage runs after the response has armed ep0; the driver
        // reports it as a data event once it completes.
        uvc_event ev{};
        // The host may have sent less than wLength, so the event reports what really arrived.
        size_t got = std::min(n.req_data.size(), len);
        ev.data.length = int32_t(got);
        if (got > 0)
            memcpy(ev.data.data, n.req_data.data(), got);
        post_event(n, UVC_EVENT_DATA, &ev, sizeof ev);
    }
    answer(n, 'R', n.req_id, 0);
    return 0;
}

int do_ioctl(int fd, File &f, unsigned long request, void *arg, std::unique_lock<std::mutex> &lk) {
    // A blocking dequeue releases the lock, and a close may then erase f along with its reference
    // to the node; this copy keeps the node valid until the call returns.
    std::shared_ptr<Node> keep = f.node;
    Node &n = *keep;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *cap = static_cast<v4l2_capability *>(arg);
        memset(cap, 0, sizeof *cap);
        snprintf(reinterpret_cast<char *>(cap->driver), sizeof cap->driver, "g_uvc");
        snprintf(reinterpret_cast<char *>(cap->card), sizeof cap->card, "vidcore-udc");
        snprintf(reinterpret_cast<char *>(cap->bus_info), sizeof cap->bus_info, "gadget.0");
        cap->version = 0x00060100;
        cap->device_caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_SUBSCRIBE_EVENT: {
        auto *sub = static_cast<v4l2_event_subscription *>(arg);
        if (sub->type < UVC_EVENT_FIRST || sub->type > UVC_EVENT_LAST)
            return fail(EINVAL);
        f.subs.insert(sub->type);
        return 0;
    }
    case VIDIOC_UNSUBSCRIBE_EVENT: {
        auto *sub = static_cast<v4l2_event_subscription *>(arg);
        auto gone = [&](uint32_t t) { return sub->type == V4L2_EVENT_ALL || sub->type == t; };
        for (auto it = f.subs.begin(); it != f.subs.end();)
            it = gone(*it) ? f.subs.erase(it) : std::next(it);
        // Events already queued for the dropped types go too, so none turns up after the
        // unsubscribe.
        f.events.erase(std::remove_if(f.events.begin(), f.events.end(),
                                      [&](const v4l2_event &e) { return gone(e.type); }),
                       f.events.end());
        return 0;
    }
    case VIDIOC_DQEVENT: {
        if (f.events.empty())
            return fail(ENOENT);
        auto *ev = static_cast<v4l2_event *>(arg);
        *ev = f.events.front();
        f.events.pop_front();
        // From here on a response can answer this setup. The number only moves up, so a second
        // file reading an older event can't set it back.
        if (ev->type == UVC_EVENT_SETUP && ev->id > n.setup_seen)
            n.setup_seen = ev->id;
        ev->id = 0;
        // Counted after the removal: the events still waiting behind this one.
        ev->pending = uint32_t(f.events.size());
        ev->sequence = f.sequence++;
        return 0;
    }
    case UVCIOC_SEND_RESPONSE:
        return do_send_response(n, static_cast<const uvc_request_data *>(arg));
    case VIDIOC_S_FMT: {
        auto *fmt = static_cast<v4l2_format *>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return fail(EINVAL);
        v4l2_pix_format &p = fmt->fmt.pix;
        if (p.pixelformat != V4L2_PIX_FMT_MJPEG && p.pixelformat != V4L2_PIX_FMT_H264)
            return fail(EINVAL);
        n.width = p.width;
        n.height = p.height;
        n.pixfmt = p.pixelformat;
        // Stored unchecked; REQBUFS judges it. Buffers that exist already keep their old length
        // until they are allocated again.
        n.sizeimage = p.sizeimage;
        p.field = V4L2_FIELD_NONE;
        p.bytesperline = 0;
        p.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *rb = static_cast<v4l2_requestbuffers *>(arg);
        if (rb->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || rb->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        if (n.streaming)
            return fail(EBUSY);
        // Comes before the buffers go, so that no index or running write still refers to the old
        // set.
        reset_queue(n);
        n.bufs.clear(); // mapped ones live on in their mappings
        rb->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        if (rb->count == 0)
            return 0;
        if (n.sizeimage == 0)
            return fail(EINVAL);
        // The host's minimum can raise the request and the limit caps it: asking for 2 with a
        // minimum of 4 gives 4, asking for 100 gives 64. The count is written back, and the
        // application must use that one.
        uint32_t count = std::min(std::max(rb->count, n.min_buffers), kMaxBuffers);
        // Offsets advance in whole pages, as mmap offsets must. A size of 10000 gives a stride of
        // 12288, so buffer 2 has offset 24576 while its length stays 10000. The product is checked
        // in 64 bits because offsets are stored in 32.
        uint64_t stride = (uint64_t(n.sizeimage) + 4095u) & ~uint64_t(4095);
        if (n.sizeimage > wire::kMaxGadgetPayload || stride * count > UINT32_MAX)
            return fail(ENOMEM);
        try {
            for (uint32_t i = 0; i < count; ++i) {
                auto b = std::make_shared<Buffer>();
                b->index = i;
                b->offset = uint32_t(i * stride);
                b->length = n.sizeimage;
                b->data.reset(new uint8_t[n.sizeimage]());
                n.bufs.push_back(std::move(b));
            }
        } catch (const std::bad_alloc &) {
            // All or nothing: a partly allocated set is released again, so the node never holds
            // fewer buffers than it reported.
            n.bufs.clear();
            return fail(ENOMEM);
        }
        rb->count = count;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto *vb = static_cast<v4l2_buffer *>(arg);
        if (vb->type != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            if (vb->memory != V4L2_MEMORY_MMAP)
                return fail(EINVAL);
            // Finished buffers are handed out first. Only with none left does the call fail for a
            // nonblocking file or a stopped stream, or else sleep. STREAMOFF wakes the sleeper,
            // which then finds the stream stopped and returns EINVAL.
            while (n.done.empty()) {
                if (f.nonblock)
                    return fail(EAGAIN);
                if (!n.streaming)
                    return fail(EINVAL);
                g_cv.wait(lk);
                // The lock was free during the wait and a close may have destroyed f, so the
                // descriptor is looked up before the loop reads f again.
                if (!g_files.count(fd))
                    return fail(EBADF);
            }
            Buffer &b = *n.bufs[n.done.front()];
            n.done.pop_front();
            b.state = BufState::Idle;
            fill_buffer(b, vb);
            return 0;
        }
        if (vb->index >= n.bufs.size())
            return fail(EINVAL);
        Buffer &b = *n.bufs[vb->index];
        if (request == VIDIOC_QUERYBUF) {
            fill_buffer(b, vb);
            return 0;
        }
        // Requiring Idle refuses a buffer that is queued twice, or queued again before it was
        // dequeued. Zero bytesused is accepted and completes without a frame.
        if (vb->memory != V4L2_MEMORY_MMAP || b.state != BufState::Idle || vb->bytesused > b.length)
            return fail(EINVAL);
        b.bytesused = vb->bytesused;
        b.state = BufState::Queued;
        n.queued.push_back(b.index);
        fill_buffer(b, vb);
        wake(n);
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<int *>(arg) != V4L2_BUF_TYPE_VIDEO_OUTPUT)
            return fail(EINVAL);
        if (request == VIDIOC_STREAMON) {
            if (n.bufs.empty())
                return fail(EINVAL);
            n.streaming = true;
            // Buffers may have been queued before streaming began; the thread must look at them
            // now.
            wake(n);
        } else {
            n.streaming = false;
            reset_queue(n);
        }
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

} // namespace

// ---- the calls -------------------------------------------------------------

int uvc_dev_open(const char *path, int flags) {
    if (!path)
        return fail(EFAULT);
    std::string real = fs_path(path);
    // Opening with O_PATH checks that the node exists and reserves a real descriptor number
    // without opening the device itself. The number serves as key in g_files.
    int fd = ::open(real.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> lk(g_mu);
    // A reference to the map's slot, so the assignment further down replaces the node that later
    // opens will find.
    auto &node = g_nodes[real];
    if (!node) {
        node = std::make_shared<Node>();
        node->path = real;
    }
    // A node whose last close is still stopping its thread is started anew.
    if (node->opens++ == 0) {
        // Still joinable means the closing thread has yet to join it. Reusing that node would
        // clear its stop flag and overwrite descriptors the old thread is about to close, so a new
        // one takes the slot with this open already counted.
        if (node->thread.joinable()) {
            auto fresh = std::make_shared<Node>();
            fresh->path = real;
            fresh->opens = 1;
            node = fresh;
        }
        usb_start(node);
    }
    File &f = g_files[fd];
    f = File{};
    f.node = node;
    f.nonblock = flags & O_NONBLOCK;
    return fd;
}

int uvc_dev_close(int fd) {
    std::shared_ptr<Node> stopping;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = g_files.find(fd);
        if (it == g_files.end())
            return fail(EBADF);
        std::shared_ptr<Node> node = it->second.node;
        g_files.erase(it);
        ::close(fd);
        if (--node->opens == 0) {
            // The driver releases the queue with the last file and takes
            // the gadget off the bus, which the host sees as a disconnect.
            node->streaming = false;
            reset_queue(*node);
            node->bufs.clear();
            node->stop = true;
            // Ends a blocked send at once, where otherwise the join below could wait for the
            // socket's send time-out.
            if (node->client_fd >= 0)
                ::shutdown(node->client_fd, SHUT_RDWR);
            wake(*node);
            stopping = node;
        }
        // Sleepers in select() or DQBUF on this descriptor wake, fail to find it and return EBADF.
        g_cv.notify_all();
    }
    // Joined after the lock is released: the thread needs the lock to finish, so joining inside
    // the block would deadlock.
    if (stopping)
        stopping->thread.join();
    return 0;
}

int uvc_dev_ioctl(int fd, unsigned long request, void *arg) {
    std::unique_lock<std::mutex> lk(g_mu);
    auto it = g_files.find(fd);
    if (it == g_files.end())
        return fail(EBADF);
    if (!arg)
        return fail(EFAULT);
    return do_ioctl(fd, it->second, request, arg, lk);
}

// Returns the buffer's own memory, with no kernel mapping behind it; the address hint and
// protection are ignored. The address must therefore go to uvc_dev_munmap() and not to munmap().
void *uvc_dev_mmap(void *, size_t length, int, int flags, int fd, off_t offset) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_files.find(fd);
    if (it == g_files.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (!(flags & MAP_SHARED) || length == 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    for (auto &b : it->second.node->bufs) {
        if (off_t(b->offset) != offset)
            continue;
        // A shorter mapping is accepted, a longer one isn't: for a 10000-byte buffer, a length
        // rounded up to 12288 fails with EINVAL.
        if (length > b->length)
            break;
        b->maps++;
        void *addr = b->data.get();
        g_maps.emplace(addr, Mapping{b, length});
        return addr;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int uvc_dev_munmap(void *addr, size_t length) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto range = g_maps.equal_range(addr);
    for (auto it = range.first; it != range.second; ++it) {
        // Both address and length must match the mapping. With several equal ones, each call
        // removes one.
        if (it->second.length != length)
            continue;
        it->second.buf->maps--;
        // May free the memory, if REQBUFS or a close has already let go of the buffer. The
        // iterator is dead after this, hence the immediate return.
        g_maps.erase(it);
        return 0;
    }
    return fail(EINVAL);
}

int uvc_dev_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, struct timeval *timeout) {
    if (nfds < 0 || nfds > FD_SETSIZE)
        return fail(EINVAL);
    using clock = std::chrono::steady_clock;
    clock::time_point deadline{};
    if (timeout)
        deadline = clock::now() + std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec);
    // The caller's sets are both input and output, so the requests are copied and scanned afresh
    // after each wake. On an error the caller's sets stay untouched.
    fd_set rin, win, ein;
    FD_ZERO(&rin);
    FD_ZERO(&win);
    FD_ZERO(&ein);
    if (readfds)
        rin = *readfds;
    if (writefds)
        win = *writefds;
    if (exceptfds)
        ein = *exceptfds;
    // The scan and the start of the wait share one hold of the lock, so no event or finished
    // buffer can slip in between unnoticed.
    std::unique_lock<std::mutex> lk(g_mu);
    for (;;) {
        int ready = 0;
        fd_set w, e;
        FD_ZERO(&w);
        FD_ZERO(&e);
        for (int fd = 0; fd < nfds; ++fd) {
            bool r = FD_ISSET(fd, &rin), wr = FD_ISSET(fd, &win), ex = FD_ISSET(fd, &ein);
            if (!r && !wr && !ex)
                continue;
            auto it = g_files.find(fd);
            if (it == g_files.end())
                return fail(EBADF);
            // An output node never becomes readable.
            if (wr && !it->second.node->done.empty()) {
                FD_SET(fd, &w);
                // Counts set bits, not descriptors: one that is both writable and exceptional adds
                // 2, as with select().
                ready++;
            }
            if (ex && !it->second.events.empty()) {
                FD_SET(fd, &e);
                ready++;
            }
        }
        // Evaluated after the scan, so something that became ready right at the deadline is still
        // reported, and a zero time-out scans once and returns.
        bool timed_out = timeout && clock::now() >= deadline;
        if (ready > 0 || timed_out) {
            if (readfds)
                FD_ZERO(readfds);
            if (writefds)
                *writefds = w;
            if (exceptfds)
                *exceptfds = e;
            if (timeout) {
                // Clamped, as the deadline may have passed. With 1250000 microseconds left, the
                // caller gets 1 second and 250000 microseconds.
                auto left = std::max(clock::duration::zero(), deadline - clock::now());
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
                timeout->tv_sec = us / 1000000;
                timeout->tv_usec = us % 1000000;
            }
            return ready;
        }
        if (timeout)
            g_cv.wait_until(lk, deadline);
        else
            g_cv.wait(lk);
    }
}

// Works on a closed node as well, since g_nodes keeps it. The counters come from the running
// record, while the connection, streaming and buffer fields are filled in from the current state.
int uvc_model_stats(const char *path, UvcModelStats *out) {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_nodes.find(fs_path(path));
    if (it == g_nodes.end())
        return fail(ENOENT);
    Node &n = *it->second;
    *out = n.stats;
    out->host_connected = n.host;
    out->streaming = n.streaming;
    out->buffers = uint32_t(n.bufs.size());
    return 0;
}
