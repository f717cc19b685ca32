// The three libsrt socket wrappers of the SRT core engine (caller, listener,
// rendezvous peer), the option set every one of them applies, and the
// reading of "#!::" access-control stream ids.
//
// A socket object is driven by the threads of its SrtCore and, through
// sendFrame and setStreams, by the service's thread; the socket handles are
// atomics so that a close from the destroying thread ends a receive or a
// connect that another thread is waiting in. The muxer of a sending object
// has a lock of its own: the service feeds it, while the engine's reconnect
// recovery and the listener's accept thread re-announce the program on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <srt/srt.h>

#include "srtcore_types.h"
#include "ts/ts_muxer.h"

// Applies the option set to settings.socket. The transport options are
// best effort; a passphrase or key length that libsrt refuses returns -1
// (srt_getlasterror_str says why), since going on would carry the stream
// in clear. 0 otherwise.
int srt_apply_options(const SrtCoreSettings &settings);

// Listen callback: an empty stream id is rejected (reason 1400), any other
// is let through to acceptOne, which sorts it.
int srt_listen_streamid_check(void *opaque, SRTSOCKET ns, int hsversion, const struct sockaddr *peeraddr,
                              const char *streamid);

// The stream id of an accepted socket: its user name when it is written in
// the "#!::" form with a u key, else the whole id; "" when it cannot be read.
std::string lib_srt_streamid_info(SRTSOCKET sock);
// True with *user set when the id contains "#!::" and has a u key.
bool srt_streamid_user(const std::string &streamid, std::string *user);
// key, value, key, value ... split at any of = , && & ; (a later key wins).
void srt_parse_kv(const std::string &text, std::map<std::string, std::string> &out);
// Cuts text at the earliest delimiter each time (on a tie the one listed
// first); empty pieces count, an empty tail does not.
std::vector<std::string> srt_split_any(const std::string &text, const std::vector<std::string> &delims);

// What every socket object shares: the settings copy, the running flag the
// engine's threads loop on, a pause that stop cuts short, and the muxer of
// the sending variants.
class SrtSocketBase {
  public:
    SrtSocketBase(const SrtCoreSettings &settings, TsPacketSink sink);
    virtual ~SrtSocketBase();
    SrtSocketBase(const SrtSocketBase &) = delete;
    SrtSocketBase &operator=(const SrtSocketBase &) = delete;

    bool running() const { return running_.load(); }
    // Clears the running flag, wakes every pause, then closes the sockets.
    void stop();
    void setExited() { exited_.store(true); }
    bool exited() const { return exited_.load(); }
    // Sleeps ms unless stop comes first; false when stopped.
    bool pause(int ms);

    // The muxer's result, 0 without a frame or a muxer, or for a frame the
    // start gate holds back.
    int sendFrame(const TsMuxFrame *frame);
    // Rewrites PAT and PMT for the given streams; the next key frame
    // carries them again.
    virtual void setStreams(int audio_enabled, int video_codec);
    bool hasMuxer() const { return muxer_ != nullptr; }
    // Runs under the muxer's lock at the end of every sendFrame and
    // setStreams, once the muxer has handed that call's packets to the sink:
    // the owner passes on what the sink gathered. Set before the socket is
    // shared with another thread.
    void setSinkFlush(std::function<void()> flush) { sink_flush_ = std::move(flush); }

    virtual void close() = 0;
    const SrtCoreSettings &settings() const { return settings_; }

  protected:
    void clearPsiSent();
    void startRunning() { running_.store(true); }
    void destroyMuxer();
    bool stopping() const;

    // The start gate of a sender whose reader may join a running stream (the
    // listener's player). A restart holds every frame back until the sender
    // thread has dropped the blocks queued for the previous reader
    // (queueDropped with the number startPending gave), then until the next
    // key frame, which the muxer opens with PAT and PMT; on_start runs under
    // the muxer's lock just before that frame is muxed, so that its packets
    // begin a block of their own. A restart that comes while the sender
    // thread drops counts again, so nothing muxed before it outlives the drop.
    void enableStartGate(std::function<void()> on_start);
    void restartReader();
    bool startPending(uint32_t *restarts) const;
    void queueDropped(uint32_t restarts);
    // Whether what is muxed now may go to the reader.
    bool readerStarted() const;

    SrtCoreSettings settings_;

  private:
    void restartLocked();
    bool gateOpens(const TsMuxFrame *frame);

    std::atomic<bool> running_{false};
    std::atomic<bool> exited_{false};
    std::atomic<bool> stopping_{false};
    std::mutex pause_mu_;
    std::condition_variable pause_cv_;
    std::mutex mux_mu_;
    TsMuxer *muxer_ = nullptr;
    std::function<void()> sink_flush_;
    bool gated_ = false;
    std::function<void()> on_start_;
    std::atomic<uint32_t> restarts_{0};
    std::atomic<uint32_t> dropped_for_{0};
    std::atomic<bool> awaiting_key_{false};
};

class SrtCallerSocket : public SrtSocketBase {
  public:
    // With a sink: the push variant, which owns a muxer feeding it.
    explicit SrtCallerSocket(const SrtCoreSettings &settings, TsPacketSink sink = nullptr);
    ~SrtCallerSocket() override;

    int open(); // 1 when connected
    int reopen();
    void close() override;
    bool isValid() const; // state 1 to 5
    int recv(char *buf, int len);
    int send(const char *buf, int len);
    SRTSOCKET socket() const { return sock_.load(); }

  private:
    bool connect_stoppable(SRTSOCKET s, const struct sockaddr_in &sa);

    std::atomic<SRTSOCKET> sock_{SRT_INVALID_SOCK};
};

class SrtRendezvousSocket : public SrtSocketBase {
  public:
    explicit SrtRendezvousSocket(const SrtCoreSettings &settings, TsPacketSink sink = nullptr);
    ~SrtRendezvousSocket() override;

    // True when it got as far as the rendezvous call.
    bool open();
    void reopen();
    void close() override;
    bool isConnected() const;
    int recv(char *buf, int len);
    int send(const char *buf, int len);
    SRTSOCKET socket() const { return sock_.load(); }

  private:
    std::atomic<SRTSOCKET> sock_{SRT_INVALID_SOCK};
};

class SrtListenerSocket : public SrtSocketBase {
  public:
    // on_new_pusher runs on the accept thread when a pusher connection is
    // about to replace the previous one (the engine resets its receive
    // state there); it gets the swap to do under the engine's own lock.
    using PusherSwap = std::function<void(const std::function<void()> &swap)>;
    // on_player_start: see enableStartGate; a listener server starts every
    // player it accepts at a key frame announced by PAT and PMT.
    SrtListenerSocket(const SrtCoreSettings &settings, TsPacketSink sink = nullptr,
                      PusherSwap on_new_pusher = nullptr, std::function<void()> on_player_start = nullptr);
    ~SrtListenerSocket() override;

    bool open();
    void close() override;
    bool isListening() const; // state 3 or 5
    int acceptOne();          // 0 when a connection was kept
    bool pusherConnected() const;
    bool playerConnected() const;
    // From the pusher; *from names the connection it came from.
    int recv(char *buf, int len, SRTSOCKET *from = nullptr);
    // To the player; 0 without sending while the player has not started.
    int send(const char *buf, int len);
    void setStreams(int audio_enabled, int video_codec) override;
    // For the sender thread: a player started since the last drop, so what
    // the queue holds was muxed for another; *restarts goes to queueDropped.
    using SrtSocketBase::queueDropped;
    using SrtSocketBase::startPending;
    SRTSOCKET pusher() const { return pusher_.load(); }
    SRTSOCKET player() const { return player_.load(); }

  private:
    std::atomic<SRTSOCKET> sock_{SRT_INVALID_SOCK};
    std::atomic<SRTSOCKET> pusher_{SRT_INVALID_SOCK};
    std::atomic<SRTSOCKET> player_{SRT_INVALID_SOCK};
    PusherSwap on_new_pusher_;
};
