// The USB host side of the webcam gadget stand-in: a small client of the
// unix socket that the gadget model listens on while its video node is open
// (<root>/tmp/uvc_usb.sock). No real USB host ever sees the gadget; this
// client (and the uvc-host program built on it) plays the host.
//
// The socket carries framed messages, one type byte, a 32-bit little-endian
// payload length, then the payload:
//
//   host -> gadget
//     'S' id(4) setup(8) [data]  a control request; data only for a
//                                host-to-device request, at most wLength
//     'A' id(4) alt(1)           alternate setting of the streaming interface
//     'G' count(4)               the host can take this many more frames
//     'M' count(4)               the driver grants at least this many buffers
//                                on VIDIOC_REQBUFS (a model knob for tests)
//     'D'                        disconnect (closing the socket does the same)
//   gadget -> host
//     'H' / 'B'                  connection accepted / refused (another host
//                                is connected)
//     'R' id(4) status(1) [data] answer to 'S': status 0 done (with the data
//                                of a device-to-host request), 1 stalled
//     'K' id(4) status(1)        answer to 'A': 0 done, 1 stalled
//     'F' [bytes]                one whole frame (not UVC payloads)
//
// As the kernel's gadget function does, the gadget stalls by itself any
// request that is not a class request or has a wLength above 64; the others
// reach the application as UVC_EVENT_SETUP, and the data stage of a
// host-to-device request as UVC_EVENT_DATA once the application has answered
// the setup. A new setup replaces one still unanswered.
//
// Anything else from the host, or a length out of bounds, closes that host's
// connection (the gadget sees a disconnect); the gadget goes on listening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace uvc {

// The gadget's USB socket below the working root.
std::string usb_socket_path();

// bmRequestType values of class requests to an interface, and the UVC
// request codes (linux/usb/video.h has them as UVC_SET_CUR, ...).
constexpr uint8_t kClassOut = 0x21; // host to device, class, interface
constexpr uint8_t kClassIn = 0xa1;  // device to host, class, interface

// A setup packet in host order; packed to its 8 wire bytes by the client.
struct Setup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};
void setup_pack(const Setup &s, uint8_t out[8]);
Setup setup_unpack(const uint8_t in[8]);

// Results of request() and set_streaming().
enum : int {
    kDone = 0,     // answered (data in, or data out accepted)
    kStalled = 1,  // the gadget stalled the request
    kFailed = -1,  // time-out or connection lost (errno ETIMEDOUT / ENOTCONN)
};

class UsbHost {
  public:
    UsbHost() = default;
    ~UsbHost();
    UsbHost(const UsbHost &) = delete;
    UsbHost &operator=(const UsbHost &) = delete;

    // 0 once the gadget accepted the connection (it has queued
    // UVC_EVENT_CONNECT by then); -1 with errno ENOENT / ECONNREFUSED when
    // no gadget listens, EBUSY when another host is connected, ETIMEDOUT.
    int connect(const std::string &socket_path, int timeout_ms = 3000);
    // Polite disconnect ('D', then close). Safe when not connected.
    void disconnect();
    // Closes the socket without a word, as a host that vanishes.
    void close();
    bool connected() const { return fd_ >= 0; }

    // One control request. For a host-to-device request `out` is the data
    // stage (at most wLength bytes); for device-to-host `in` receives the
    // answered bytes (at most wLength). kDone, kStalled or kFailed.
    int request(const Setup &setup, const std::vector<uint8_t> &out, std::vector<uint8_t> *in,
                int timeout_ms = 3000);
    // Raw form: the 8 setup bytes as they go on the wire.
    int request_raw(const uint8_t setup[8], const std::vector<uint8_t> &out, std::vector<uint8_t> *in,
                    int timeout_ms = 3000);

    // Alternate setting 1 (streaming) or 0 of the streaming interface.
    int set_streaming(bool on, int timeout_ms = 3000);
    int set_alt(uint8_t alt, int timeout_ms = 3000);

    // Lets the gadget send `n` more frames. 0 or -1 (ENOTCONN).
    int grant(uint32_t n);
    // Model knob: VIDIOC_REQBUFS grants at least `n` buffers (0 = as asked).
    int set_driver_min_buffers(uint32_t n);

    // The next whole frame. 0, or -1 with errno ETIMEDOUT or ENOTCONN.
    int next_frame(std::vector<uint8_t> &frame, int timeout_ms);
    // Frames received so far and not taken yet.
    size_t frames_waiting() const { return frames_.size(); }

    // Sends raw bytes on the socket (tests of the gadget's framing).
    int send_raw(const void *data, size_t len);
    // True once the gadget closed this connection (waits up to timeout_ms).
    bool wait_closed(int timeout_ms);

  private:
    struct Msg {
        uint8_t type = 0;
        std::vector<uint8_t> payload;
    };
    int send_msg(uint8_t type, const std::vector<uint8_t> &payload);
    // Reads one message; frames are kept aside. 1 got one, 0 time-out,
    // -1 connection closed.
    int read_msg(Msg &m, int timeout_ms);
    int wait_answer(uint8_t type, uint32_t id, Msg &m, int timeout_ms);
    void drop();

    int fd_ = -1;
    uint32_t next_id_ = 1;
    std::deque<std::vector<uint8_t>> frames_;
    std::vector<uint8_t> inbuf_;
};

} // namespace uvc
