/*
 * Moves media over SRT in three roles, calling out, meeting a peer in rendezvous, or listening, on
 * top of a base that turns frames into a transport stream. A frame enters sendFrame(), passes the
 * muxer under mux_mu_ and leaves through the sink given to the constructor; send() is a separate
 * step that takes ready bytes. Socket handles sit in atomics, so whichever thread swaps a handle
 * out is the one that closes it. stop() raises its flags before closing, which ends waits in
 * pause(). For a server-mode listener a gate holds output back until the old queue is reported
 * dropped and a suitable first frame arrives.
 */
#include "srt_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

// Socket states of the library, as the tests below read them.
bool state_is(SRTSOCKET s, SRT_SOCKSTATUS a, SRT_SOCKSTATUS b) {
    // Covers the time before open() and after close(), when the handle holds no socket to ask the
    // library about.
    if (s == SRT_INVALID_SOCK)
        return false;
    SRT_SOCKSTATUS st = srt_getsockstate(s);
    // This relies on the order of the library's enum: init, opened, listening, connecting,
    // connected, then broken and the closed states. A range from init to connected thus means "not
    // yet broken or closed".
    return st >= a && st <= b;
}

bool connected(SRTSOCKET s) { return state_is(s, SRTS_CONNECTED, SRTS_CONNECTED); }

// A socket is closed once what it still has to send has gone out, or after
// half a second: the library's clean-up, which follows when the last
// instance goes, frees a closed socket's buffers at once, while its sender
// thread may still be writing a packet out of them.
void close_when_sent(SRTSOCKET s) {
    // At most 100 rounds of 5 ms make the half second. A link that is no longer connected ends the
    // wait at once, as does a socket that never was, such as a listening one.
    for (int i = 0; i < 100 && connected(s); ++i) {
        size_t blocks = 0, bytes = 0;
        if (srt_getsndbuffer(s, &blocks, &bytes) != 0 || blocks == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    srt_close(s);
}

void close_handle(std::atomic<SRTSOCKET> &h) {
    // The exchange hands the handle to one caller only. When stop() and a destructor close at the
    // same time, the second finds the invalid value and does nothing, so no socket is closed
    // twice.
    SRTSOCKET s = h.exchange(SRT_INVALID_SOCK);
    if (s != SRT_INVALID_SOCK)
        close_when_sent(s);
}

// Closes s unless a concurrent close has already taken it out of h.
void drop_own(std::atomic<SRTSOCKET> &h, SRTSOCKET s) {
    // A failed exchange means h no longer holds s, so the thread that took it does the closing.
    // There is no wait for unsent data, since this serves sockets whose open failed.
    if (h.compare_exchange_strong(s, SRT_INVALID_SOCK))
        srt_close(s);
}

// IPv4 address of host (dotted, else the resolver's first answer) and port.
bool make_addr(const std::string &host, int port, sockaddr_in *sa) {
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    // A dotted address is finished here and never reaches the resolver, which could block.
    if (inet_pton(AF_INET, host.c_str(), &sa->sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        fprintf(stderr, "getaddrinfo error: %s\n", gai_strerror(rc));
        if (res)
            freeaddrinfo(res);
        return false;
    }
    // The hints ask for AF_INET only, so the cast to sockaddr_in holds. Just the address is
    // copied, which keeps the port set above and lets the list be freed straight after.
    sa->sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

void set_streamid(SRTSOCKET s, const std::string &sid) {
    // The id travels in the handshake, so it has to be set before connecting. An empty one leaves
    // the option untouched.
    if (!sid.empty())
        srt_setsockflag(s, SRTO_STREAMID, sid.data(), static_cast<int>(sid.size()));
}

} // namespace

// Runs on the socket found in st.socket, so each open() stores its new handle there first. Returns
// -1 only when the encryption settings are refused; failures of the other options are ignored. The
// library reads each value through a pointer with a size, so the local types must match the
// option: 64 bits for the bandwidth, bool for the switches, int for the rest.
int srt_apply_options(const SrtCoreSettings &st) {
    SRTSOCKET s = st.socket;
    // The log level belongs to the whole library, not to this socket.
    srt_setloglevel(2);
    int64_t maxbw = st.maxbw;
    srt_setsockflag(s, SRTO_MAXBW, &maxbw, sizeof maxbw);
    int mss = 1500;
    srt_setsockflag(s, SRTO_MSS, &mss, sizeof mss);
    bool tsbpd = st.tsbpdmode != 0;
    srt_setsockflag(s, SRTO_TSBPDMODE, &tsbpd, sizeof tsbpd);
    // SRTO_LATENCY writes both the receive and the peer latency, so it has to come before the two
    // separate values; set after them, it would reset both to 0.
    int latency = 0;
    srt_setsockflag(s, SRTO_LATENCY, &latency, sizeof latency);
    int rcv_latency = st.rcv_latency_ms;
    srt_setsockflag(s, SRTO_RCVLATENCY, &rcv_latency, sizeof rcv_latency);
    int peer_latency = st.peer_latency_ms;
    srt_setsockflag(s, SRTO_PEERLATENCY, &peer_latency, sizeof peer_latency);
    bool tlpktdrop = st.tlpktdrop != 0;
    srt_setsockflag(s, SRTO_TLPKTDROP, &tlpktdrop, sizeof tlpktdrop);
    // connect_stoppable() derives its own limit from the same 4 seconds, so the two must be
    // changed together.
    int conn_timeo = 4000;
    srt_setsockflag(s, SRTO_CONNTIMEO, &conn_timeo, sizeof conn_timeo);
    int idle_timeo = 10000;
    srt_setsockflag(s, SRTO_PEERIDLETIMEO, &idle_timeo, sizeof idle_timeo);
    int bufsize = 10000000;
    srt_setsockflag(s, SRTO_SNDBUF, &bufsize, sizeof bufsize);
    srt_setsockflag(s, SRTO_RCVBUF, &bufsize, sizeof bufsize);
    // Room for seven transport stream packets of 188 bytes: 7 * 188 = 1316.
    int payload = 1316;
    srt_setsockflag(s, SRTO_PAYLOADSIZE, &payload, sizeof payload);
    // With an empty passphrase neither option is touched and pbkeylen has no effect.
    if (!st.passphrase.empty()) {
        // A refused passphrase or key length would leave the link in clear,
        // so it fails the open instead of being ignored like the rest.
        if (srt_setsockflag(s, SRTO_PASSPHRASE, st.passphrase.data(), static_cast<int>(st.passphrase.size())) ==
            SRT_ERROR) {
            std::cerr << "Setting SRTO_PASSPHRASE failed: " << srt_getlasterror_str() << std::endl;
            return -1;
        }
        int keylen = st.pbkeylen;
        if (srt_setsockflag(s, SRTO_PBKEYLEN, &keylen, sizeof keylen) == SRT_ERROR) {
            std::cerr << "Setting SRTO_PBKEYLEN failed: " << srt_getlasterror_str() << std::endl;
            return -1;
        }
    }
    return 0;
}

// The library calls this during the handshake, before srt_accept hands the socket out. It only
// turns away callers without an id; whether the id is a known one is decided later in acceptOne().
int srt_listen_streamid_check(void *, SRTSOCKET ns, int, const struct sockaddr *, const char *streamid) {
    if (!streamid || !*streamid) {
        printf("StreamID is empty.\n");
        // The library rejects only on -1; the reason tells the caller why.
        srt_setrejectreason(ns, 1400);
        return -1;
    }
    return 0;
}

// Cuts text at the nearest delimiter of any kind, so "a=1,b=2" with "=" and "," gives a, 1, b, 2.
// Neighbouring delimiters produce an empty piece between them, but a delimiter at the very end
// adds none.
std::vector<std::string> srt_split_any(const std::string &text, const std::vector<std::string> &delims) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (;;) {
        size_t best = std::string::npos;
        size_t best_len = 0;
        for (const auto &d : delims) {
            // An empty delimiter would match at pos with length 0, so pos would never advance and
            // the loop would not end.
            if (d.empty())
                continue;
            size_t at = text.find(d, pos);
            // The strict comparison lets the earlier entry of delims win when two match at the
            // same place. A delimiter that is the start of another must therefore come after it.
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                best_len = d.size();
            }
        }
        if (best == std::string::npos)
            break;
        pieces.push_back(text.substr(pos, best - pos));
        pos = best + best_len;
    }
    if (pos < text.size())
        pieces.push_back(text.substr(pos));
    return pieces;
}

void srt_parse_kv(const std::string &text, std::map<std::string, std::string> &out) {
    // "&&" stands before "&" so that "a=1&&b=2" is cut once there. In the other order an empty
    // piece would appear and shift every later key into a value's place.
    static const std::vector<std::string> delims = {"=", ",", "&&", "&", ";"};
    std::vector<std::string> pieces = srt_split_any(text, delims);
    // Pieces are taken in pairs, whatever delimiter stood between them. A last key without a
    // partner gets an empty value, and a repeated key keeps its last value.
    for (size_t i = 0; i < pieces.size(); i += 2)
        out[pieces[i]] = i + 1 < pieces.size() ? pieces[i + 1] : std::string();
}

// Reads the user from a structured id: "#!::u=pusher1,m=publish" loses its first four characters,
// becomes the pairs u=pusher1 and m=publish, and gives "pusher1". Returns false without the marker
// or without a u key, and then leaves *user alone.
bool srt_streamid_user(const std::string &streamid, std::string *user) {
    if (streamid.find("#!::") == std::string::npos)
        return false;
    std::map<std::string, std::string> kv;
    srt_parse_kv(streamid.size() > 4 ? streamid.substr(4) : std::string(), kv);
    auto it = kv.find("u");
    if (it == kv.end())
        return false;
    if (user)
        *user = it->second;
    return true;
}

// Yields the name acceptOne() compares: the u value of a structured id, else the whole id as sent.
// If the option can't be read the result is empty, which acceptOne() treats like any other id.
std::string lib_srt_streamid_info(SRTSOCKET sock) {
    char buf[1024] = {};
    int len = sizeof buf;
    if (srt_getsockopt(sock, 0, SRTO_STREAMID, buf, &len) == SRT_ERROR)
        return "";
    // The buffer starts zeroed and strnlen stops at its end, so the string is bounded even without
    // a terminator.
    std::string sid(buf, strnlen(buf, sizeof buf));
    std::string user;
    if (srt_streamid_user(sid, &user)) {
        printf("lib_srt_streamid_info--> StreamID: %s\n", sid.c_str());
        return user;
    }
    return sid;
}

// ---------------------------------------------------------------------------

SrtSocketBase::SrtSocketBase(const SrtCoreSettings &settings, TsPacketSink sink) : settings_(settings) {
    if (sink)
        muxer_ = ts_muxer_create(settings.audio_enabled ? TS_CODEC_AAC : 0, settings.video_codec, 0, std::move(sink));
}

SrtSocketBase::~SrtSocketBase() { ts_muxer_destroy(muxer_); }

void SrtSocketBase::stop() {
    {
        // Changing the flags under pause_mu_ keeps the wake-up from being lost: otherwise they
        // could change after pause() tested them but before it slept, and it would wait out its
        // full time.
        std::lock_guard<std::mutex> lk(pause_mu_);
        running_.store(false);
        stopping_.store(true);
    }
    pause_cv_.notify_all();
    // The close comes after the flag, so an open() that stores its socket too late for this call
    // can still find stopping_ set.
    close();
}

// Sleeps for ms unless stop() cuts it short. True means the time passed and work may go on, false
// means stop. The predicate also covers spurious wake-ups and a stop that came before the call,
// which returns at once.
bool SrtSocketBase::pause(int ms) {
    std::unique_lock<std::mutex> lk(pause_mu_);
    pause_cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_.load();
}

int SrtSocketBase::sendFrame(const TsMuxFrame *frame) {
    // Held through muxing and the flush, so tables and frames from different threads can't mix.
    // The mutex is not recursive: sink_flush_ and on_start_ run under it and must not call back
    // into methods that take it.
    std::lock_guard<std::mutex> lk(mux_mu_);
    if (!frame || !muxer_)
        return 0;
    // Frames are dropped here, not kept, while the gate is closed. The call then returns 0, the
    // same as for a missing frame or muxer.
    if (gated_ && awaiting_key_.load() && !gateOpens(frame))
        return 0;
    const int r = ts_muxer_write_frame(muxer_, frame);
    if (sink_flush_)
        sink_flush_();
    return r;
}

void SrtSocketBase::setStreams(int audio_enabled, int video_codec) {
    std::lock_guard<std::mutex> lk(mux_mu_);
    if (!muxer_)
        return;
    ts_muxer_write_psi(muxer_, audio_enabled ? TS_CODEC_AAC : 0, video_codec);
    muxer_->psi_sent = 0;
    if (sink_flush_)
        sink_flush_();
    // Those PSI packets may close a block of the old streams: the next
    // reader starts after them.
    if (gated_)
        restartLocked();
}

// Closes the gate from the start. The listener calls this in its constructor before open() and
// startRunning(), so gated_ is settled before a socket exists.
void SrtSocketBase::enableStartGate(std::function<void()> on_start) {
    std::lock_guard<std::mutex> lk(mux_mu_);
    gated_ = true;
    on_start_ = std::move(on_start);
    awaiting_key_.store(true);
}

void SrtSocketBase::restartReader() {
    std::lock_guard<std::mutex> lk(mux_mu_);
    if (gated_)
        restartLocked();
    else if (muxer_)
        muxer_->psi_sent = 0;
}

// Needs mux_mu_ held by the caller. The raised count marks what is queued as belonging to the
// previous reader, and the gate stays shut until queueDropped() reports that same count.
void SrtSocketBase::restartLocked() {
    restarts_.fetch_add(1);
    awaiting_key_.store(true);
    if (muxer_)
        muxer_->psi_sent = 0;
}

// Under the muxer's lock, while the gate is closed: whether this frame is
// the one a new reader starts at.
bool SrtSocketBase::gateOpens(const TsMuxFrame *f) {
    if (restarts_.load() != dropped_for_.load())
        return false; // the old queue is still there
    if (f->length <= 0 || !f->data)
        return false;
    const bool video = f->codec == TS_CODEC_H264 || f->codec == TS_CODEC_H265;
    // With a video stream only a key frame may open the gate, and audio before it is dropped.
    // Without one, the first AAC frame with data is enough, as long as the muxer has an audio
    // stream.
    if (muxer_->video_stream_type) {
        if (!video || f->key != 1)
            return false;
        muxer_->psi_sent = 0;
    } else {
        if (f->codec != TS_CODEC_AAC || !muxer_->audio_stream_type)
            return false;
        // A program of audio alone is announced before its next frame.
        muxer_->audio_frame_count = 0;
    }
    // The order is: gate open, on_start_, then the frame itself, which sendFrame() writes after
    // this returns true.
    awaiting_key_.store(false);
    if (on_start_)
        on_start_();
    return true;
}

// First half of the drop handshake. Say restarts_ goes from 3 to 4 while dropped_for_ is 3: this
// returns true and reports 4, the caller empties its queue and calls queueDropped(4). If another
// restart made it 5 meanwhile, 4 no longer matches and the drop is pending again.
bool SrtSocketBase::startPending(uint32_t *restarts) const {
    // Read once, so the count handed out is the very one compared below.
    const uint32_t r = restarts_.load();
    if (restarts)
        *restarts = r;
    return gated_ && r != dropped_for_.load();
}

// Pass the count startPending() gave, not a fresh one, or a restart that came during the drop
// would be taken as handled.
void SrtSocketBase::queueDropped(uint32_t restarts) { dropped_for_.store(restarts); }

bool SrtSocketBase::readerStarted() const {
    // Both conditions are needed: the old queue is gone and a starting frame has been seen.
    // Without a gate the reader counts as started from the outset.
    return !gated_ || (restarts_.load() == dropped_for_.load() && !awaiting_key_.load());
}

void SrtSocketBase::clearPsiSent() {
    std::lock_guard<std::mutex> lk(mux_mu_);
    if (muxer_)
        muxer_->psi_sent = 0;
}

// The derived destructors call this before close(). It waits for a sendFrame() in progress, and
// later ones find no muxer and return 0.
void SrtSocketBase::destroyMuxer() {
    std::lock_guard<std::mutex> lk(mux_mu_);
    ts_muxer_destroy(muxer_);
    muxer_ = nullptr;
}

// A close from stop() may come while open() is between creating its socket
// and storing it; open() looks at the flag after storing, so one of the two
// always sees the other and closes the socket.
bool SrtSocketBase::stopping() const { return stopping_.load(); }

// ---------------------------------------------------------------------------

SrtCallerSocket::SrtCallerSocket(const SrtCoreSettings &settings, TsPacketSink sink)
    : SrtSocketBase(settings, std::move(sink)) {
    open();
    startRunning();
}

SrtCallerSocket::~SrtCallerSocket() {
    destroyMuxer();
    close();
}

// Returns 1 once connected, else 0. It overwrites sock_ without closing what was there, so an
// earlier socket has to be closed first, as reopen() does.
int SrtCallerSocket::open() {
    const std::string &host = settings_.hostname;
    int port = settings_.port;
    if (port < 0 || host.empty())
        return 0;
    printf("[%p]Init. host=%s, port=%d, streamId=%s . \n", static_cast<void *>(this), host.c_str(), port,
           settings_.streamId.c_str());
    SRTSOCKET s = srt_create_socket();
    if (s == SRT_INVALID_SOCK) {
        std::cerr << "Failed to create SRT socket." << std::endl;
        return 0;
    }
    // Stored before connecting, so that close() from another thread can reach the socket during
    // the wait.
    sock_.store(s);
    if (stopping()) {
        drop_own(sock_, s);
        return 0;
    }
    set_streamid(s, settings_.streamId);
    // Sends on this socket block when the send buffer is full.
    bool yes = true;
    if (srt_setsockflag(s, SRTO_SNDSYN, &yes, sizeof yes) == SRT_ERROR) {
        std::cerr << "Setting SRTO_SNDSYN failed: " << srt_getlasterror_str() << std::endl;
        drop_own(sock_, s);
        return 0;
    }
    settings_.socket = s;
    sockaddr_in sa;
    if (srt_apply_options(settings_) != 0 || !make_addr(host, port, &sa)) {
        drop_own(sock_, s);
        return 0;
    }
    if (!connect_stoppable(s, sa)) {
        drop_own(sock_, s);
        printf("srt_connect failure. host=%s, port=%d, streamId=%s .\n", host.c_str(), port,
               settings_.streamId.c_str());
        return 0;
    }
    printf("srt_connect Success. host=%s, port=%d, streamId=%s .\n", host.c_str(), port, settings_.streamId.c_str());
    return 1;
}

// The connect blocks up to the connect time-out as a blocking srt_connect
// would, but in steps that stop() cuts short: a blocking srt_connect does
// not end when another thread closes its socket, so a destruction would
// wait out the whole time-out.
bool SrtCallerSocket::connect_stoppable(SRTSOCKET s, const sockaddr_in &sa) {
    bool no = false, yes = true;
    // In this library the receive mode also governs connecting: with it off, srt_connect only
    // starts the handshake and returns.
    srt_setsockflag(s, SRTO_RCVSYN, &no, sizeof no);
    if (srt_connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == SRT_ERROR) {
        std::cerr << "Connection failed: " << srt_getlasterror_str() << std::endl;
        return false;
    }
    // libsrt gives up by itself after the connect time-out (4 s); the
    // margin only guards against a state that never settles.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000 + 1000);
    SRT_SOCKSTATUS st = srt_getsockstate(s);
    // These are the states of a connect still under way. Success, rejection or a close from
    // another thread leaves them and ends the loop within about 5 ms.
    while (st == SRTS_CONNECTING || st == SRTS_OPENED || st == SRTS_INIT) {
        if (!pause(5) || std::chrono::steady_clock::now() > until)
            break;
        st = srt_getsockstate(s);
    }
    if (st != SRTS_CONNECTED) {
        // A reason of 0 means the library recorded none, hence the general text. A stop is named
        // first, as it is no failure of the peer.
        int reason = srt_getrejectreason(s);
        std::cerr << "Connection failed: "
                  << (stopping() ? "stopped" : reason ? srt_rejectreason_str(reason) : "Connection setup failure")
                  << std::endl;
        return false;
    }
    // Receives of the pull caller block again (with their own time-out).
    srt_setsockflag(s, SRTO_RCVSYN, &yes, sizeof yes);
    return true;
}

// The close may take up to half a second for unsent data. After stop() the new open() gives up at
// its stopping() test.
int SrtCallerSocket::reopen() {
    close();
    return open();
}

void SrtCallerSocket::close() { close_handle(sock_); }

// Wider than connected: a socket still being set up or connecting also counts.
bool SrtCallerSocket::isValid() const { return state_is(sock_.load(), SRTS_INIT, SRTS_CONNECTED); }

int SrtCallerSocket::recv(char *buf, int len) {
    if (!isValid())
        return -1;
    // The handle is loaded again, so a close may fall between test and call; the library then
    // refuses the handle with an error, which is -1 too.
    return srt_recvmsg(sock_.load(), buf, len);
}

int SrtCallerSocket::send(const char *buf, int len) {
    if (!isValid())
        return -1;
    // The -1 sets no time limit on delivery of the message, and 0 does not demand in-order
    // delivery.
    return srt_sendmsg(sock_.load(), buf, len, -1, 0);
}

// ---------------------------------------------------------------------------

SrtRendezvousSocket::SrtRendezvousSocket(const SrtCoreSettings &settings, TsPacketSink sink)
    : SrtSocketBase(settings, std::move(sink)) {
    open();
    startRunning();
}

SrtRendezvousSocket::~SrtRendezvousSocket() {
    destroyMuxer();
    close();
}

// Unlike the caller's open(), this doesn't wait for the handshake, so true is no proof of a link;
// isConnected() tells when there is one.
bool SrtRendezvousSocket::open() {
    const std::string &host = settings_.hostname;
    int port = settings_.port;
    if (port < 0 || host.empty())
        return false;
    printf("Init. host=%s, port=%d, streamId=%s .\n", host.c_str(), port, settings_.streamId.c_str());
    SRTSOCKET s = srt_create_socket();
    if (s == SRT_INVALID_SOCK) {
        std::cerr << "Failed to create SRT socket." << std::endl;
        return false;
    }
    sock_.store(s);
    if (stopping()) {
        drop_own(sock_, s);
        return false;
    }
    set_streamid(s, settings_.streamId);
    bool yes = true, no = false;
    srt_setsockflag(s, SRTO_RENDEZVOUS, &yes, sizeof yes);
    // With blocking receive off, srt_rendezvous returns at once and the handshake goes on in the
    // background.
    if (srt_setsockflag(s, SRTO_RCVSYN, &no, sizeof no) == SRT_ERROR)
        return false;
    settings_.socket = s;
    if (srt_apply_options(settings_) != 0) {
        drop_own(sock_, s);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Both ends use the same port number: this side binds it on all interfaces and aims at it on
    // the peer.
    local.sin_port = htons(static_cast<uint16_t>(port));
    sockaddr_in peer;
    if (!make_addr(host, port, &peer))
        return false;
    if (srt_rendezvous(s, reinterpret_cast<sockaddr *>(&local), sizeof local, reinterpret_cast<sockaddr *>(&peer),
                       sizeof peer) == SRT_ERROR) {
        std::cerr << "srt_rendezvous: " << srt_getlasterror_str() << std::endl;
    } else {
        printf("Srt is Renezvous Mode Success!%s:%d\n", host.c_str(), port);
        printf("Connection established.\n");
    }
    return true;
}

// Blocks for about 600 ms when the open succeeds: 300 before it and 300 after, which gives the
// background handshake time. A stop ends either wait, and during the first it also prevents the
// new open.
void SrtRendezvousSocket::reopen() {
    close();
    if (!pause(300))
        return;
    if (open())
        pause(300);
}

void SrtRendezvousSocket::close() { close_handle(sock_); }

bool SrtRendezvousSocket::isConnected() const { return connected(sock_.load()); }

int SrtRendezvousSocket::recv(char *buf, int len) {
    if (!isConnected())
        return -1;
    return srt_recvmsg(sock_.load(), buf, len);
}

int SrtRendezvousSocket::send(const char *buf, int len) {
    if (!isConnected())
        return -1;
    return srt_sendmsg(sock_.load(), buf, len, -1, 0);
}

// ---------------------------------------------------------------------------

SrtListenerSocket::SrtListenerSocket(const SrtCoreSettings &settings, TsPacketSink sink, PusherSwap on_new_pusher,
                                     std::function<void()> on_player_start)
    : SrtSocketBase(settings, std::move(sink)), on_new_pusher_(std::move(on_new_pusher)) {
    // A player joins a running stream: without the gate its first bytes
    // would be the middle of a picture group, which no decoder can use.
    if (settings.mode == SRT_MODE_LISTENER_Server && hasMuxer())
        enableStartGate(std::move(on_player_start));
    open();
    startRunning();
}

SrtListenerSocket::~SrtListenerSocket() {
    destroyMuxer();
    close();
}

bool SrtListenerSocket::open() {
    const std::string &host = settings_.hostname;
    int port = settings_.port;
    if (port < 0 || host.empty())
        return false;
    printf("[%p]Init. host=%s, port=%d, streamId=%s .", static_cast<void *>(this), host.c_str(), port,
           settings_.streamId.c_str());
    fflush(stdout);
    SRTSOCKET s = srt_create_socket();
    if (s == SRT_INVALID_SOCK) {
        std::cerr << "Failed to create SRT socket." << std::endl;
        return false;
    }
    sock_.store(s);
    set_streamid(s, settings_.streamId);
    sockaddr_in sa;
    if (!make_addr(host, port, &sa)) {
        drop_own(sock_, s);
        return false;
    }
    if (srt_bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == SRT_ERROR) {
        std::cerr << "srt_bind: " << srt_getlasterror_str() << std::endl;
        drop_own(sock_, s);
        return false;
    }
    settings_.socket = s;
    if (srt_apply_options(settings_) != 0) {
        drop_own(sock_, s);
        return false;
    }
    // With both modes off, accept, send and receive on the listener return at once. Accepted
    // sockets inherit these settings, so pusher and player don't block either.
    int no = 0;
    if (srt_setsockflag(s, SRTO_SNDSYN, &no, sizeof no) != SRT_ERROR)
        srt_setsockflag(s, SRTO_RCVSYN, &no, sizeof no);
    if (srt_listen(s, 1) == SRT_ERROR) {
        std::cerr << "srt_listen: " << srt_getlasterror_str() << std::endl;
        drop_own(sock_, s);
        return false;
    }
    srt_listen_callback(s, &srt_listen_streamid_check, this);
    return true;
}

// Pusher and player can each take half a second to send what is left; the listening socket has
// nothing to wait for.
void SrtListenerSocket::close() {
    close_handle(sock_);
    close_handle(pusher_);
    close_handle(player_);
}

bool SrtListenerSocket::isListening() const {
    SRTSOCKET s = sock_.load();
    if (s == SRT_INVALID_SOCK)
        return false;
    SRT_SOCKSTATUS st = srt_getsockstate(s);
    return st == SRTS_LISTENING || st == SRTS_CONNECTED;
}

bool SrtListenerSocket::pusherConnected() const { return connected(pusher_.load()); }
bool SrtListenerSocket::playerConnected() const { return connected(player_.load()); }

// Takes at most one waiting connection. Returns 0 when it became pusher or player, and -1 when
// none was waiting or its id was refused.
int SrtListenerSocket::acceptOne() {
    SRTSOCKET ls = sock_.load();
    if (ls == SRT_INVALID_SOCK || srt_getsockstate(ls) != SRTS_LISTENING)
        return -1;
    char addr[128];
    int addrlen = sizeof addr;
    SRTSOCKET ns = srt_accept(ls, reinterpret_cast<sockaddr *>(addr), &addrlen);
    if (ns == SRT_INVALID_SOCK)
        return -1;
    printf("client_sock=%d\n", ns);
    printf("Accepted a connection\n");
    std::string sid = lib_srt_streamid_info(ns);
    printf("StreamID: %s\n", sid.c_str());
    // In this mode the only role is player, and the id must equal streamId exactly. Otherwise the
    // first six characters choose the role, so "pusher42" is a pusher and "push" is refused.
    if (settings_.mode == SRT_MODE_LISTENER_Server) {
        if (sid == settings_.streamId) {
            // The restart comes first: a sender that sees the new player
            // also sees that it has not started.
            restartReader();
            SRTSOCKET old = player_.exchange(ns);
            if (old != SRT_INVALID_SOCK)
                srt_close(old);
            return 0;
        }
        std::cerr << "A Unknown StreamID: " << sid << ", closing connection." << std::endl;
        srt_close(ns);
        return -1;
    }
    if (sid.compare(0, 6, "pusher") == 0) {
        // The owner's callback decides when the switch happens, but it must run it: until then ns
        // is stored nowhere and nobody would close it. The lambda holds this, so it must not
        // outlive the listener.
        auto swap = [this, ns] {
            SRTSOCKET old = pusher_.exchange(ns);
            if (old != SRT_INVALID_SOCK)
                srt_close(old);
        };
        if (on_new_pusher_)
            on_new_pusher_(swap);
        else
            swap();
        return 0;
    }
    if (sid.compare(0, 6, "player") == 0) {
        SRTSOCKET old = player_.exchange(ns);
        if (old != SRT_INVALID_SOCK)
            srt_close(old);
        // This mode has no gate, so the newcomer joins mid-stream and only the muxer's table flag
        // is reset for it.
        clearPsiSent();
        return 0;
    }
    std::cerr << "B Unknown StreamID: " << sid << ", closing connection." << std::endl;
    srt_close(ns);
    return -1;
}

int SrtListenerSocket::recv(char *buf, int len, SRTSOCKET *from) {
    SRTSOCKET s = pusher_.load();
    // Set before the connection test, so the caller learns which socket was tried even on -1, and
    // can notice that the pusher has been replaced.
    if (from)
        *from = s;
    if (!connected(s))
        return -1;
    return srt_recvmsg(s, buf, len);
}

int SrtListenerSocket::send(const char *buf, int len) {
    // The player is read before the gate: see acceptOne.
    SRTSOCKET s = player_.load();
    if (!connected(s))
        return -1;
    // 0 means a player is there but not yet started, and nothing was sent; -1 means there is no
    // connected player.
    if (!readerStarted())
        return 0;
    return srt_sendmsg(s, buf, len, -1, 0);
}

void SrtListenerSocket::setStreams(int audio_enabled, int video_codec) {
    // The player goes first, so it never receives the new layout in the middle of its stream and
    // has to connect again. Its wait for unsent data happens before mux_mu_ is taken and so
    // doesn't hold up sendFrame().
    close_handle(player_);
    SrtSocketBase::setStreams(audio_enabled, video_codec);
}
