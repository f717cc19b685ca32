/*
 * Runs one SRT endpoint in the mode its settings name. When sending, the calling thread muxes a
 * frame into 188-byte packets, these are gathered into 1316-byte blocks and written to a ring, and
 * the mode's own thread takes them out one block at a time and sends them. When receiving, a
 * thread passes the bytes it gets to the demuxer, whose frames end in the frame callback. The
 * constructor opens the socket, start() launches the threads, which also reconnect, and the
 * destructor stops and joins them before anything they use is freed. Link state and bandwidth are
 * published through members of SrtCore.
 */
#include "srtcore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <srt/srt.h>

#include "ringbuf.h"
#include "srt_receive.h"
#include "srt_socket.h"

namespace {

constexpr int kBlockSize = 1316;                // seven transport packets, one SRT message
constexpr uint32_t kCoreReadBufSize = 12441600; // largest ring record a sender reads
// A ring record is the blocks one muxer call completed (one block at the
// least), behind the ring's own 4-byte length. The ring holds as many
// blocks as it did when each block was a record of its own with an
// 8,208-byte head (6,528 in 62,208,000 bytes), so a stalled peer builds the
// same backlog before blocks are dropped.
constexpr uint32_t kRingBlocks = 6529;
// A block that is a record of its own takes 1316 + 4 = 1320 bytes, so the ring is 6529 * 1320 =
// 8,618,280 bytes. Records of several blocks need the 4-byte length only once.
constexpr uint32_t kCoreRingSize = kRingBlocks * (kBlockSize + 4);
// recv_buf is allocated with this size in every receiving mode, so kRecvSize must not grow beyond
// it.
constexpr int kPullRecvSize = 81920;
constexpr int kRecvSize = 8192;

int64_t wall_seconds() { return static_cast<int64_t>(time(nullptr)); }

// A receive on a socket in non-blocking mode that found nothing yet; the
// listener's connections inherit that mode, and so does a rendezvous peer.
bool nothing_yet() { return srt_getlasterror(nullptr) == SRT_EASYNCRCV; }

} // namespace

// Holds the state behind SrtCore and the bodies of its threads. The link state it publishes is 1
// when connected or when data moves, 2 when the link is lost, 3 when a decoder could not listen,
// and 4 when a pull caller or a decoder is set up but has no data yet.
struct SrtCore::Impl {
    SrtCore &self;
    // A copy made at construction. Threads read the mode and address from it without a lock, so it
    // must not change once they run.
    SrtCoreSettings settings;
    // The two stream values are set by the service and read by the
    // reconnect recovery on the instance's own thread.
    std::atomic<int> audio_enabled{0};
    std::atomic<int> video_codec{0};

    // Gathered by whoever drives the muxer, which happens under the muxer's
    // lock in the socket object.
    uint8_t ts_block[kBlockSize];
    // Ranges from 0 to 7. Seven is a normal resting state: a full block stays here until another
    // packet arrives.
    int ts_block_count = 0;
    // The blocks completed during the current muxer call, handed to the ring
    // as one record when the call ends (the socket's sink flush): the sender
    // thread is woken once a frame, not once a block.
    std::vector<uint8_t> completed;

    // Used by the sending thread alone, which is why it and the offsets below have no lock.
    std::unique_ptr<uint8_t[]> read_buf{new uint8_t[kCoreReadBufSize]};
    // The record in read_buf and the offset of its next block: the sender
    // threads take one block per step, as they did when every record was one
    // block.
    int record_len = 0;
    // At or beyond record_len the record is used up and readBlock turns to the ring.
    int record_next = 0;
    // Start of the block readBlock returned last; record_next is already past it.
    int block_at = 0;
    // Allocated in the receiving modes only, like rx.
    std::unique_ptr<char[]> recv_buf;
    RingBuf *ring = nullptr;

    // One of these six is set, according to the mode; the others stay null, which sender() and
    // stopOne rely on.
    std::unique_ptr<SrtCallerSocket> caller_pull, caller_push;
    std::unique_ptr<SrtListenerSocket> server_listener, server_decoder;
    std::unique_ptr<SrtRendezvousSocket> rendezvous_send, rendezvous_recv;
    // Whether a thread is joinable also tells start() and stopOne whether it was ever launched.
    std::thread tWorkThr, tPlayThr, tPushThr, tCallerThr, tRendeZvousThr;

    // Written only by the thread that moves the data (and by the setup
    // before any thread runs).
    int64_t window_start = 0;
    int64_t window_bytes = 0;

    // Held while the callback runs, so replacing the callback waits for a call in progress. The
    // callback must therefore not call setFrameCallback itself, as this mutex is not recursive.
    std::mutex cb_mu;
    SrtCoreFrameCallback frame_callback;

    // The receive state is fed by the receiving thread and, in the decoder
    // listener, reset by the accept thread; the lock keeps bytes of a
    // replaced pusher from landing after the reset.
    std::mutex rx_mu;
    SrtRx *rx = nullptr;

    explicit Impl(SrtCore &s, const SrtCoreSettings &st) : self(s), settings(st) {
        audio_enabled.store(st.audio_enabled);
        video_codec.store(st.video_codec);
    }

    int mode() const { return settings.mode; }
    bool receiving() const {
        return mode() == SRT_MODE_CALLER_Pull || mode() == SRT_MODE_LISTENER_Decoder ||
               mode() == SRT_MODE_RENDEZVOUS_Recv;
    }
    // Null in the receiving modes, which is how sendFrame and applyStreams tell that there is
    // nothing to feed.
    SrtSocketBase *sender() const {
        switch (mode()) {
        case SRT_MODE_CALLER_Push: return caller_push.get();
        case SRT_MODE_LISTENER_Server: return server_listener.get();
        case SRT_MODE_RENDEZVOUS_Send: return rendezvous_send.get();
        default: return nullptr;
        }
    }
    // The sink captures this object, so the sockets that hold it have to be destroyed before the
    // Impl is.
    TsPacketSink sink() {
        return [this](const uint8_t *pkt, int len, int32_t) { onTsPacket(pkt, len); };
    }

    // ---- data path -------------------------------------------------------

    void onTsPacket(const uint8_t *pkt, int len) {
        // The check only reports; the packet is gathered all the same.
        if (pkt[0] != 0x47) {
            printf("\n\n\n\n\n 11 sync code != 0x47  \n\n\n\n\n");
            printf("send pkt payload_size=%d \n", len);
            for (int i = 0; i < 4; i++)
                printf("0x%x,", pkt[i]);
            printf("\n");
        }
        // A full block moves on when the packet after it arrives. Ten packets in one muxer call,
        // starting from an empty block, complete one block at the eighth packet and leave three
        // packets waiting for the next call.
        if (ts_block_count == 7) {
            completed.insert(completed.end(), ts_block, ts_block + kBlockSize);
            ts_block_count = 0;
        }
        // Copies 188 bytes whatever len says, so the muxer must hand over whole transport packets.
        // With six packets held, the copy starts at 1128 and ends exactly at 1316.
        memcpy(ts_block + ts_block_count * 188, pkt, 188);
        ts_block_count++;
    }

    // Under the muxer's lock, after each muxer call: the blocks it completed
    // go into the ring as one record. When they do not fit together they go
    // one by one, so that a full ring drops the newest blocks as before.
    void pushCompleted() {
        // A small frame may complete no block; then no record is written and the sender has
        // nothing to wake for.
        if (completed.empty())
            return;
        if (ringbuf_write(ring, completed.data(), static_cast<uint32_t>(completed.size())) == 0)
            for (size_t at = 0; at < completed.size(); at += kBlockSize)
                ringbuf_write(ring, completed.data() + at, kBlockSize);
        // Keeps the vector's capacity, so later calls can reuse the memory.
        completed.clear();
    }

    // The next block to send, from the record in read_buf or else from a
    // new one read into it; its length, or 0 when none came.
    int readBlock() {
        // A record of 3948 bytes gives blocks at offsets 0, 1316 and 2632 in three calls; the
        // fourth call finds record_next equal to record_len and goes to the ring.
        if (record_next >= record_len) {
            dropRecord();
            if (!ring)
                return 0;
            int n = ringbuf_read_wait(ring, read_buf.get(), kCoreReadBufSize, 10);
            // The offsets were zeroed by dropRecord, so after an empty or failed read the next
            // call tries the ring again.
            if (n <= 0)
                return 0;
            record_len = n;
        }
        block_at = record_next;
        // pushCompleted writes multiples of kBlockSize, so this gives 1316 for its records; the
        // minimum keeps any other length from running past the end.
        const int len = std::min(kBlockSize, record_len - record_next);
        record_next += len;
        return len;
    }
    // The pointer is good until readBlock loads another record, so a block has to be sent before
    // the next call.
    const char *block() const { return reinterpret_cast<const char *>(read_buf.get()) + block_at; }
    // Forgets the blocks of the current record not sent yet.
    void dropRecord() { record_len = record_next = block_at = 0; }

    // For receivers whose socket is used by one thread. pushThr feeds the demuxer itself, because
    // it must check the pusher under the same lock.
    void feed(const char *buf, int n) {
        std::lock_guard<std::mutex> lk(rx_mu);
        srt_demux_feed(rx, reinterpret_cast<const uint8_t *>(buf), n);
    }
    void resetRx() {
        std::lock_guard<std::mutex> lk(rx_mu);
        srt_rx_reset(rx);
    }

    void onDemuxFrame(const SrtCoreFrame *frame) {
        if (!frame || !frame->data || frame->size <= 0)
            return;
        // Counts frames even while no callback is set; empty frames were turned away above.
        self.recv_pkt_num.fetch_add(1);
        std::lock_guard<std::mutex> lk(cb_mu);
        if (frame_callback)
            frame_callback(*frame);
    }

    // Publishes the average since the window began, in units of 1024 bits per second. With
    // 1,536,000 bytes after 3 seconds that is 1,536,000 * 8 / 1024 / 3 = 4000. Time is in whole
    // seconds, so each call within second 3, 6 or 9 refreshes the value, and the others leave the
    // last one standing.
    void countBytes(int64_t n) {
        window_bytes += n;
        int64_t elapsed = wall_seconds() - window_start;
        if (elapsed == 3 || elapsed == 6 || elapsed == 9)
            self.bandwidth.store(static_cast<double>(window_bytes) * 8 / 1024 / static_cast<double>(elapsed));
        else if (elapsed > 9) {
            // From the tenth second on a new window starts at zero; the bytes of this call are not
            // carried into it.
            window_start = wall_seconds();
            window_bytes = 0;
        }
    }

    // ---- set-up ----------------------------------------------------------

    void logConnected(const char *what) {
        printf("%s: Connected to the server! Starting to receive stream data...\n", what);
        printf("%s: Connected to the server! url=%s,streamId=%s,post=%d\n", what, settings.hostname.c_str(),
               settings.streamId.c_str(), settings.port);
    }

    // Returns 0 even when no connection came about, since the threads retry later; -1 is for an
    // unknown mode. The constructor does not look at the result.
    int runMode() {
        switch (mode()) {
        case SRT_MODE_CALLER_Pull: printf("RUN Srt Client SRT_MODE_CALLER_Pull \n"); return srtCaller();
        case SRT_MODE_CALLER_Push: printf("RUN Srt Client SRT_MODE_CALLER_Push \n"); return srtCaller();
        case SRT_MODE_LISTENER_Server: printf("RUN Srt Server SRT_MODE_LISTENER_Server \n"); return srtListener();
        case SRT_MODE_LISTENER_Decoder: printf("RUN Srt Server SRT_MODE_LISTENER_Decoder \n"); return srtListener();
        case SRT_MODE_RENDEZVOUS_Send: printf("RUN Srt Server SRT_MODE_RENDEZVOUS_Send \n"); return srtRendezvous();
        case SRT_MODE_RENDEZVOUS_Recv: printf("RUN Srt Server SRT_MODE_RENDEZVOUS_Recv \n"); return srtRendezvous();
        default: return -1;
        }
    }

    int srtCaller() {
        if (mode() == SRT_MODE_CALLER_Pull) {
            // Gives the demuxer a fresh state before the first connection, as callerThr does
            // before each later one.
            resetRx();
            caller_pull.reset(new SrtCallerSocket(settings));
            if (caller_pull->isValid()) {
                // The pull side stays at 4 until callerRecvWork gets its first bytes, whereas the
                // push side below counts as streaming once connected.
                self.link_state.store(4);
                logConnected("SRT_MODE_CALLER_Pull");
                window_start = wall_seconds();
            }
        } else {
            caller_push.reset(new SrtCallerSocket(settings, sink()));
            // Has to be in place before frames are sent: without the flush, completed blocks would
            // pile up in completed and never reach the ring.
            caller_push->setSinkFlush([this] { pushCompleted(); });
            if (caller_push->isValid()) {
                window_start = wall_seconds();
                self.link_state.store(1);
                logConnected("SRT_MODE_CALLER_Push");
            }
        }
        return 0;
    }

    int srtListener() {
        SrtListenerSocket *l;
        if (mode() == SRT_MODE_LISTENER_Server) {
            // A player's first packet opens a block, so that it gets no
            // bytes muxed before its start.
            server_listener.reset(new SrtListenerSocket(settings, sink(), nullptr, [this] {
                // Runs under the muxer's lock like onTsPacket and pushCompleted, so the gathered
                // packets can be discarded without another lock.
                ts_block_count = 0;
                completed.clear();
            }));
            l = server_listener.get();
            l->setSinkFlush([this] { pushCompleted(); });
            if (l->isListening()) {
                window_start = wall_seconds();
                self.link_state.store(1);
                logConnected("SrtListener");
            }
        } else {
            // resetRx cannot be used here, because the reset and the swap must happen in one hold
            // of rx_mu. pushThr compares the pusher under that lock, so it sees either the old
            // pusher with the old state or the new one with a clean state.
            server_decoder.reset(new SrtListenerSocket(settings, nullptr, [this](const std::function<void()> &swap) {
                std::lock_guard<std::mutex> lk(rx_mu);
                srt_rx_reset(rx);
                swap();
            }));
            l = server_decoder.get();
            if (l->isListening()) {
                window_start = wall_seconds();
                self.link_state.store(4);
                logConnected("SrtListener");
            } else {
                self.link_state.store(3);
            }
        }
        printf("Server is listening on %s:%d\n", settings.hostname.c_str(), settings.port);
        return 0;
    }

    int srtRendezvous() {
        SrtRendezvousSocket *r;
        if (mode() == SRT_MODE_RENDEZVOUS_Send) {
            rendezvous_send.reset(new SrtRendezvousSocket(settings, sink()));
            r = rendezvous_send.get();
            r->setSinkFlush([this] { pushCompleted(); });
        } else {
            rendezvous_recv.reset(new SrtRendezvousSocket(settings));
            r = rendezvous_recv.get();
        }
        if (r->isConnected()) {
            printf("Connection established.\n");
            window_start = wall_seconds();
            // The receiving peer is not marked here; RendeZvousWorkRecv sets state 1 when data
            // arrives.
            if (mode() == SRT_MODE_RENDEZVOUS_Send)
                self.link_state.store(1);
        }
        return 0;
    }

    // ---- threads ---------------------------------------------------------

    void callerThr() {
        SrtCallerSocket *c = mode() == SRT_MODE_CALLER_Push ? caller_push.get() : caller_pull.get();
        // One pass moves at most one block or one receive, so a stop or a broken connection is
        // noticed between any two.
        while (c->running()) {
            if (mode() == SRT_MODE_CALLER_Push) {
                if (!c->isValid()) {
                    self.link_state.store(2);
                    c->reopen();
                    c->pause(300);
                    if (c->isValid()) {
                        window_start = wall_seconds();
                        // The new connection's reader has not seen the program tables, so they are
                        // announced again before state 1 is published.
                        c->setStreams(audio_enabled.load(), video_codec.load());
                        self.link_state.store(1);
                    }
                }
                // Runs without a connection too: a block is then taken from the ring and given up,
                // so the queue does not hold old video for the next connection.
                callerSendWork(c);
            } else {
                if (!c->isValid()) {
                    // Bytes left from the broken connection must not be joined to the first bytes
                    // of the next.
                    resetRx();
                    self.link_state.store(2);
                    c->reopen();
                    c->pause(300);
                    if (c->isValid()) {
                        window_start = wall_seconds();
                        self.link_state.store(1);
                    }
                }
                if (c->isValid())
                    callerRecvWork(c);
                else
                    c->pause(3);
            }
        }
        c->setExited();
        printf("[SrtCore::callerThr Exit!]\n");
    }

    void callerSendWork(SrtCallerSocket *c) {
        int len = readBlock();
        if (len <= 0)
            return;
        if (c->isValid()) {
            // Straight to the library: the caller was found valid just now
            // (send() would ask the library for the state a second time,
            // under its global lock, for every block), and a socket that
            // broke in between fails the send the same way.
            if (srt_sendmsg(c->socket(), block(), len, -1, 0) != SRT_ERROR) {
                self.link_state.store(1);
                countBytes(len);
                return;
            }
            std::cerr << "callerSendWork srt_sendmsg: " << srt_getlasterror_str() << std::endl;
        } else {
            printf("callerSendWork srtClient_caller_push is not valid \n");
        }
        // Both failures end here. The block is lost, not retried, because readBlock has already
        // moved past it. The socket is left to callerThr, which reopens it once isValid fails.
        self.link_state.store(2);
        window_bytes = 0;
        self.bandwidth.store(0.0);
    }

    void callerRecvWork(SrtCallerSocket *c) {
        // Milliseconds, set on each pass because reopen may have brought a new socket. On a
        // blocking socket, nine seconds without data make recv fail, and the error branch closes
        // the socket so that callerThr reconnects.
        int timeo = 9000;
        if (srt_setsockflag(c->socket(), SRTO_RCVTIMEO, &timeo, sizeof timeo) == SRT_ERROR)
            std::cerr << "Failed to set SRTO_RCVTIMEO: " << srt_getlasterror_str() << std::endl;
        int n = c->recv(recv_buf.get(), kPullRecvSize);
        if (n > 0) {
            self.link_state.store(1);
            countBytes(n);
            feed(recv_buf.get(), n);
            uint64_t drops;
            {
                // The count belongs to the receive state, so it is read under the same lock as the
                // feed.
                std::lock_guard<std::mutex> lk(rx_mu);
                drops = srt_demux_drop_count(rx);
            }
            // Past 1000 drops the connection is given up: after the pause, which a stop cuts
            // short, callerThr finds the socket invalid, resets the receive state and reopens.
            if (drops > 1000) {
                printf("DropPktNum > 1000 \n");
                self.link_state.store(2);
                c->close();
                c->pause(5000);
            }
        } else if (n == SRT_ERROR) {
            std::cerr << "Error receiving data: " << srt_getlasterror_str() << std::endl;
            self.link_state.store(2);
            c->close();
        } else {
            printf("No more data or connection closed by peer.\n");
        }
    }

    // Keeps accepting while a peer is connected, so that a newcomer can take its place; the pause
    // keeps the loop from spinning.
    void workThr(SrtListenerSocket *l) {
        while (l->running()) {
            if (l->isListening())
                l->acceptOne();
            l->pause(3);
        }
        l->setExited();
        printf("[SrtCore::workThr Exit!]\n");
    }

    void playThr(SrtListenerSocket *l) {
        while (l->running()) {
            if (!ring) {
                l->pause(1000);
                continue;
            }
            int len = readBlock();
            uint32_t restarts;
            // Asked after readBlock, not before: a player may start while the read waits, and the
            // block just read would then be one muxed for the previous player.
            if (l->startPending(&restarts)) {
                // A new player: what is queued was muxed for the one before.
                dropRecord();
                // Reads into read_buf, whose record was forgotten just above. The loop goes on for
                // a positive length and for -2, and ends at any other result.
                for (int n; (n = ringbuf_read(ring, read_buf.get(), kCoreReadBufSize)) > 0 || n == -2;) {
                }
                l->queueDropped(restarts);
                continue;
            }
            if (len <= 0)
                continue;
            // Without a player the block is simply passed over, so the ring keeps draining while
            // nobody watches.
            if (l->playerConnected() && l->send(block(), len) == SRT_ERROR)
                std::cerr << "playThr srt_sendmsg: " << srt_getlasterror_str() << std::endl;
        }
        printf("[SrtCore::playThr Exit!]\n");
    }

    void pushThr(SrtListenerSocket *l) {
        while (l->running()) {
            if (!l->pusherConnected()) {
                // A pusher that was streaming has gone: the link is lost
                // until the next one sends.
                int streaming = 1;
                // Only state 1 turns into 2; a listener still at 4, waiting for its first pusher,
                // keeps that state. A failed exchange overwrites streaming, so the variable is set
                // anew on each pass.
                self.link_state.compare_exchange_strong(streaming, 2);
                l->pause(3);
                continue;
            }
            SRTSOCKET from;
            int n = l->recv(recv_buf.get(), kRecvSize, &from);
            if (n == SRT_ERROR) {
                // An empty receive in non-blocking mode is no fault of the link, so the state
                // stays as it is.
                if (nothing_yet())
                    l->pause(3);
                else
                    self.link_state.store(2);
            } else if (n == 0) {
                printf("Connection closed by peer.\n");
            } else {
                self.link_state.store(1);
                countBytes(n);
                // The accept thread may have swapped the pusher since the receive. Bytes from the
                // replaced connection are then dropped here, though countBytes has already counted
                // them.
                std::lock_guard<std::mutex> lk(rx_mu);
                if (l->pusher() == from)
                    srt_demux_feed(rx, reinterpret_cast<const uint8_t *>(recv_buf.get()), n);
            }
        }
        l->setExited();
        printf("[SrtCore::pushThr Exit!]\n");
    }

    // Run after a reopen that worked and also when a connected peer is still marked 2. A receiver
    // starts with a clean demuxer, a sender announces its program again.
    void rendezvousRecover(SrtRendezvousSocket *r) {
        if (mode() == SRT_MODE_RENDEZVOUS_Recv)
            resetRx();
        else
            r->setStreams(audio_enabled.load(), video_codec.load());
        window_start = wall_seconds();
        self.link_state.store(1);
    }

    void RendeZvousThr() {
        printf("[SrtCore::RendeZvousThr In!]\n");
        SrtRendezvousSocket *r =
            mode() == SRT_MODE_RENDEZVOUS_Send ? rendezvous_send.get() : rendezvous_recv.get();
        if (!r) {
            printf("[SrtCore::RendeZvousThr Run Error point is null !]\n");
            return;
        }
        while (r->running()) {
            if (r->isConnected()) {
                // State 2 on a live connection means that an earlier send or receive failed, or
                // that the connection came up after the last look.
                if (self.link_state.load() == 2) {
                    printf("\33[31m RendeZvousThr ReConnection Success!修复状态\33[0m\n");
                    rendezvousRecover(r);
                }
                if (mode() == SRT_MODE_RENDEZVOUS_Send)
                    RendeZvousWorkSend(r);
                else
                    RendeZvousWorkRecv(r);
            } else {
                self.link_state.store(2);
                r->reopen();
                r->pause(300);
                if (r->isConnected())
                    rendezvousRecover(r);
                else
                    r->pause(300);
            }
        }
        printf("[SrtCore::RendeZvousThr Exit!]\n");
        r->setExited();
    }

    void RendeZvousWorkSend(SrtRendezvousSocket *r) {
        int len = readBlock();
        // The block is already taken from the record, so one read while the peer is gone is lost.
        if (len <= 0 || !r->isConnected())
            return;
        int n = r->send(block(), len);
        if (n == SRT_ERROR) {
            std::cerr << "RendeZvousWorkSend srt_sendmsg: " << srt_getlasterror_str() << std::endl;
            self.link_state.store(2);
        } else if (n == 0) {
            printf("No more data or connection closed by peer.\n");
            self.link_state.store(2);
        } else {
            self.link_state.store(1);
            countBytes(len);
        }
    }

    void RendeZvousWorkRecv(SrtRendezvousSocket *r) {
        if (!r->isConnected()) {
            r->pause(3);
            return;
        }
        SRT_SOCKSTATUS st = srt_getsockstate(r->socket());
        if (st != SRTS_CONNECTED) {
            std::cerr << "Error: Socket is not connected. State: " << st << std::endl;
            r->pause(3);
            return;
        }
        int n = r->recv(recv_buf.get(), kRecvSize);
        if (n > 0) {
            self.link_state.store(1);
            countBytes(n);
            feed(recv_buf.get(), n);
        } else if (n == SRT_ERROR) {
            // Only a lost connection changes the state to 2. An empty receive waits 3 ms, and
            // other errors are left to the connection check on the next pass.
            int err = srt_getlasterror(nullptr);
            if (err == SRT_ECONNLOST) {
                std::cerr << "Connection lost: " << srt_getlasterror_str() << std::endl;
                self.link_state.store(2);
            } else if (err == SRT_EASYNCRCV) {
                r->pause(3);
            }
        }
    }

    // ---- shutdown --------------------------------------------------------

    template <class Sock> void stopOne(std::unique_ptr<Sock> &sock, std::thread *a, const char *an, std::thread *b,
                                       const char *bn) {
        // A null socket belongs to a mode not in use, which lets the destructor go through all six
        // without asking for the mode.
        if (!sock)
            return;
        // The order matters: stop clears the running flag, the wake then releases a sender waiting
        // on the ring so that it sees the flag, and the socket is destroyed only after the threads
        // using it are joined.
        sock->stop();
        if (ring)
            ringbuf_wake(ring);
        for (auto [t, name] : {std::pair<std::thread *, const char *>{a, an}, {b, bn}}) {
            // Threads that start() never launched are not joinable and are skipped.
            if (!t || !t->joinable())
                continue;
            printf("join %s \n", name);
            t->join();
            printf("join %s end \n", name);
        }
        sock.reset();
    }
};

SrtCore::SrtCore(const SrtCoreSettings &settings) : impl_(new Impl(*this, settings)) {
    Impl &d = *impl_;
    // The ring and the demuxer must exist before runMode, whose sockets get callbacks that use
    // them. The library is started before the first socket is made.
    d.ring = ringbuf_create(kCoreRingSize, "video for srtcore buff");
    if (d.receiving()) {
        d.recv_buf.reset(new char[kPullRecvSize]);
        d.rx = srt_demux_create([this](const SrtCoreFrame &f) { impl_->onDemuxFrame(&f); });
    }
    srt_startup();
    d.runMode();
}

// No other thread may be calling this object by now, since the sockets and then impl_ itself go
// away.
SrtCore::~SrtCore() {
    Impl &d = *impl_;
    recv_pkt_num.store(0);
    d.stopOne(d.rendezvous_send, &d.tRendeZvousThr, "tRendeZvousThr", nullptr, nullptr);
    d.stopOne(d.rendezvous_recv, &d.tRendeZvousThr, "tRendeZvousThr", nullptr, nullptr);
    d.stopOne(d.caller_push, &d.tCallerThr, "tCallerThr", nullptr, nullptr);
    d.stopOne(d.caller_pull, &d.tCallerThr, "tCallerThr", nullptr, nullptr);
    d.stopOne(d.server_decoder, &d.tWorkThr, "tWorkThr", &d.tPushThr, "tPushThr");
    if (d.server_listener) {
        d.stopOne(d.server_listener, &d.tWorkThr, "tWorkThr", &d.tPlayThr, "tPlayThr");
        printf("ringbuffer_destroy(srt_ringBuff)\n");
        ringbuf_free(d.ring);
        // Cleared so that the ringbuf_free below is not given the same pointer again.
        d.ring = nullptr;
    }
    // Balances the srt_startup of the constructor, after the socket objects are gone.
    srt_cleanup();
    if (d.rx) {
        srt_demux_free(d.rx);
        d.rx = nullptr;
    }
    ringbuf_free(d.ring);
    d.ring = nullptr;
    {
        // Waits for a callback that is still running before the callback is dropped.
        std::lock_guard<std::mutex> lk(d.cb_mu);
        d.frame_callback = nullptr;
    }
    delete impl_;
}

// A repeated call changes nothing: the joinable check prevents assigning to a running std::thread,
// which would end the process. In the listener modes tWorkThr stands for both threads, as they are
// launched together.
void SrtCore::start() {
    Impl &d = *impl_;
    switch (d.mode()) {
    case SRT_MODE_RENDEZVOUS_Send:
    case SRT_MODE_RENDEZVOUS_Recv:
        if (!d.tRendeZvousThr.joinable())
            d.tRendeZvousThr = std::thread([&d] { d.RendeZvousThr(); });
        break;
    case SRT_MODE_CALLER_Pull:
    case SRT_MODE_CALLER_Push:
        if (!d.tCallerThr.joinable())
            d.tCallerThr = std::thread([&d] { d.callerThr(); });
        break;
    case SRT_MODE_LISTENER_Server:
        if (!d.tWorkThr.joinable()) {
            // The threads keep this plain pointer; it stays good because stopOne joins them before
            // it resets the owner.
            SrtListenerSocket *l = d.server_listener.get();
            d.tWorkThr = std::thread([&d, l] { d.workThr(l); });
            d.tPlayThr = std::thread([&d, l] { d.playThr(l); });
        }
        break;
    case SRT_MODE_LISTENER_Decoder:
        if (!d.tWorkThr.joinable()) {
            SrtListenerSocket *l = d.server_decoder.get();
            d.tWorkThr = std::thread([&d, l] { d.workThr(l); });
            d.tPushThr = std::thread([&d, l] { d.pushThr(l); });
        }
        break;
    default: break;
    }
}

void SrtCore::setFrameCallback(SrtCoreFrameCallback cb) {
    std::lock_guard<std::mutex> lk(impl_->cb_mu);
    impl_->frame_callback = std::move(cb);
}

int SrtCore::getMode() const { return impl_->mode(); }

// Only stores the value. It reaches the muxer with the next applyStreams or when the engine's own
// thread recovers a connection, and the same goes for the audio setting.
void SrtCore::setVideoCodec(int video_codec) { impl_->video_codec.store(video_codec); }

void SrtCore::setAudioEnabled(int audio_enabled) { impl_->audio_enabled.store(audio_enabled); }

void SrtCore::applyStreams() {
    if (SrtSocketBase *s = impl_->sender())
        s->setStreams(impl_->audio_enabled.load(), impl_->video_codec.load());
}

// Modes other than the listening server have no player to wait for and answer 1.
int SrtCore::isPlayerConnected() {
    if (impl_->mode() != SRT_MODE_LISTENER_Server)
        return 1;
    return impl_->server_listener && impl_->server_listener->playerConnected() ? 1 : 0;
}

// Muxes and queues on the calling thread; the network send is left to the engine's thread. Returns
// -1 in a receiving mode, else what the socket object's sendFrame gives.
int SrtCore::sendFrame(const TsMuxFrame &frame) {
    SrtSocketBase *s = impl_->sender();
    if (!s)
        return -1;
    return s->sendFrame(&frame);
}
