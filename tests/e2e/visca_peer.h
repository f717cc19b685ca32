// A VISCA controller for the end-to-end tests: it speaks to the device
// over TCP, UDP or VISCA over IP on loopback, written from the byte layouts
// alone (a message ends at its 0xFF; VISCA over IP puts an 8-byte header
// in front: type, payload length, sequence number, all big-endian). It
// shares no code with the device.
#pragma once

#include <cstdint>
#include <string>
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

} // namespace e2e
