// A VISCA controller for the end-to-end tests: it speaks to the device
// over TCP, UDP or VISCA over IP on loopback, written from the byte layouts
// alone (a message ends at its 0xFF; VISCA over IP puts an 8-byte header
// in front: type, payload length, sequence number, all big-endian). It
// shares no code with the device.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;

// "81 01 04 07 02 FF" -> bytes; and back, upper-case, space-separated.
Bytes visca_bytes(const std::string &hex);
std::string visca_hex(const Bytes &bytes);

enum class ViscaWay { tcp, udp, ip };
const char *visca_way_name(ViscaWay way);

class ViscaPeer {
  public:
    ViscaPeer(ViscaWay way, int port);
    ~ViscaPeer();
    ViscaPeer(const ViscaPeer &) = delete;
    ViscaPeer &operator=(const ViscaPeer &) = delete;

    bool ok() const { return fd_ >= 0; }
    // Sends the bytes as they are (one write, or one datagram).
    bool send_raw(const Bytes &bytes);
    // Sends one VISCA message; over VISCA over IP inside a command header
    // with this sequence number.
    bool send(const Bytes &message, uint32_t seq = 0);
    // The next reply: over TCP one message cut at its 0xFF, otherwise one
    // datagram. Empty after timeout_ms without one.
    Bytes next(int timeout_ms = 3000);
    // Sends a message and collects its replies until the last one of the
    // exchange: a completion (x5), an error (x6) or an inquiry answer (x0 50).
    // Over VISCA over IP the replies are returned whole, header included.
    std::vector<Bytes> exchange(const Bytes &message, uint32_t seq = 0, int timeout_ms = 10000);
    // exchange() of the hex text; the replies as hex, joined by " | ".
    std::string ask(const std::string &hex, uint32_t seq = 0, int timeout_ms = 10000);

  private:
    ViscaWay way_;
    int fd_ = -1;
    Bytes pending_; // TCP bytes after the last complete message
};

// A camera for the device's VISCA client to drive: it listens on loopback
// over TCP, UDP or VISCA over IP (UDP, framed), or speaks on a descriptor
// (the master of a PtyLine, for the serial transports). It records every
// message it receives and answers commands (x 01 ...) with ACK and
// completion, and inquiries (x 09 ...) with the answer set for them.
class FakeCamera {
  public:
    // How commands are answered.
    enum class Answer {
        at_once, // ACK, then completion
        late,    // the same after the set delay
        never,   // nothing
        refuse,  // "not executable": y0 61 41 FF
    };

    // Listens on host (a loopback address) at port (0: one the system
    // picks). Over VISCA over IP the device's client binds the camera's
    // port number on every local address, so the camera stands on another
    // loopback address: "127.0.0.2".
    FakeCamera(ViscaWay way, const std::string &host = "127.0.0.1", int port = 0);
    // Speaks on fd (not taken over: the caller keeps and closes it).
    explicit FakeCamera(int fd);
    ~FakeCamera();
    FakeCamera(const FakeCamera &) = delete;
    FakeCamera &operator=(const FakeCamera &) = delete;

    bool ok() const { return listen_fd_ >= 0 || line_fd_ >= 0; }
    int port() const { return port_; }
    const std::string &host() const { return host_; }

    void set_answer(Answer a, int delay_ms = 0);
    // The camera's address (1 to 7): replies start with (address + 8) << 4.
    void set_address(int address);
    // The answer to an inquiry, both as hex after the header byte:
    // set_inquiry("09 04 4A", "50 00 00 01 0F FF"). Unset inquiries draw
    // no answer.
    void set_inquiry(const std::string &question, const std::string &answer);
    // Answers the inquiries a keyboard's controller asks of a camera it
    // takes under control (version, exposure, focus, white balance, menu),
    // as a camera in its factory state: one left unanswered holds the
    // controller's link up until its time runs out.
    void answer_control_inquiries();

    // Every message received, byte-exact: VISCA messages as cut at their
    // 0xFF; over VISCA over IP each datagram whole, header included.
    std::vector<Bytes> received() const;
    // Waits until at least n messages are in: true when they are.
    bool wait_received(size_t n, int timeout_ms = 10000) const;
    // Waits until a message equal to m is in: true when it is.
    bool wait_message(const Bytes &m, int timeout_ms = 10000) const;
    void clear();
    // When the camera last finished answering a message (its last reply
    // written).
    std::chrono::steady_clock::time_point last_answered() const;

  private:
    void note_answered();
    void run();
    void serve_stream(int fd, Bytes &pending);
    void serve_datagram();
    // The replies to one received VISCA message (without any header).
    std::vector<Bytes> answers(const Bytes &message);
    void record(const Bytes &m);
    bool write_fd(int fd, const Bytes &b) const;

    ViscaWay way_ = ViscaWay::udp;
    std::string host_;
    int port_ = 0;
    int listen_fd_ = -1; // TCP listener or UDP socket
    int conn_fd_ = -1;   // the accepted TCP connection
    int line_fd_ = -1;   // a serial line
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Bytes> received_;
    Answer answer_ = Answer::at_once;
    int delay_ms_ = 0;
    int address_ = 1;
    std::map<Bytes, Bytes> inquiries_;
    std::chrono::steady_clock::time_point last_answered_{};
};

// 02, each field followed by FF, 03: a VISCA-over-IP discovery frame.
Bytes discovery_frame(const std::vector<std::string> &fields);

// Cameras on the discovery port (UDP 52380): every inquiry "ENQ:network" is
// answered with the frames given, broadcast as cameras send them. Only
// ever inside a test's private network namespace.
class DiscoveryCamera {
  public:
    DiscoveryCamera() = default;
    ~DiscoveryCamera();
    DiscoveryCamera(const DiscoveryCamera &) = delete;
    DiscoveryCamera &operator=(const DiscoveryCamera &) = delete;

    bool start(std::vector<Bytes> replies);
    int inquiries() const { return inquiries_.load(); }

  private:
    void run();
    int fd_ = -1;
    std::vector<Bytes> replies_;
    std::atomic<bool> stop_{false};
    std::atomic<int> inquiries_{0};
    std::thread thread_;
};

// A flood of camera answers on the discovery port, each for an address of
// its own (10.x.y.z counted up), broadcast without waiting for an inquiry
// until the object goes: what a hostile peer sends to fill a search's list.
// Only ever inside a test's private network namespace.
class DiscoveryFlood {
  public:
    DiscoveryFlood() = default;
    ~DiscoveryFlood();
    DiscoveryFlood(const DiscoveryFlood &) = delete;
    DiscoveryFlood &operator=(const DiscoveryFlood &) = delete;

    bool start();
    // Answers sent so far.
    size_t sent() const { return sent_.load(); }

  private:
    void run();
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

} // namespace e2e
