// The frames on the keypad controller's serial line, without Qt: the serial
// side's cutting of the byte stream into 6-byte frames, the window's own
// reassembly of input frames from 0xFF, the decoding of every input frame
// type into a plain event, and the command frames with their checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kb {

using Bytes = std::vector<uint8_t>;

// What the serial side reports while it cuts frames.
struct SerialNote {
    enum Kind {
        Incomplete, // "Discarding incomplete packet, size:" (a 0xFF cut a frame)
        BadSize,    // "Invalid packet size:"
        TooLarge,   // "ByteArray too large, clearing. Size:"
    };
    Kind kind;
    size_t size;
};

// The serial port's reassembly: a 0xFF starts a new frame (dropping the
// one begun), the sixth byte closes it. Bytes before any 0xFF are gathered
// like frame bytes, so six of them make a frame the window then rejects.
// A started frame is kept for the next read.
class SerialCutter {
  public:
    void feed(const uint8_t *p, size_t n, std::vector<Bytes> &frames, std::vector<SerialNote> &notes);
    size_t buffered() const { return frame_buf_.size(); }

  private:
    int frame_len_ = 0;
    Bytes frame_buf_;
};

// The window's reassembly of one byte into `frame` (six elements, one byte
// each) at position `pos` (0 waiting for 0xFF, kept between reads): true
// when the byte completed a frame, `pos` then back at 0.
bool input_step(uint16_t *frame, int &pos, uint8_t b);

// Input frame types (byte 1).
enum InputType : int {
    kKey = 1,
    kRocker = 2,
    kZoomTwist = 3,
    kRockerButton = 4,
    kKnobTurn = 7,
    kKnobPress = 8,
    kZoomRing = 9,
    kVersion = 0x8F,
};

// One input frame decoded. `type` is byte 1; the other members are those
// the type carries (0 otherwise).
struct InputEvent {
    int type = 0;
    // Byte 2: key code (key), knob number (knob turn and press); copied for
    // types 1, 2, 3, 4, 7, 8 and 9.
    int code = 0;
    bool sets_code = false;
    // Byte 3 as it came: press state, rocker direction, turn direction.
    int state = 0;
    // Rocker: the whole speed byte and its two nibbles (8 read as 10), and
    // the signed speeds the direction's handler takes.
    int speed_byte = 0;
    int pan = 0, tilt = 0;
    int signed_pan = 0, signed_tilt = 0;
    // Zoom twist: the signed speed; zoom ring: the signed zoom speed.
    int zoom = 0;
    // Firmware version "major.minor.patch".
    std::string version;
};

// Decodes a complete frame (six bytes, [0] the 0xFF).
InputEvent decode_input(const uint16_t *frame);

// A nibble or twist speed as the window takes it: 8 is read as 10.
inline int speed_value(int v) { return v == 8 ? 10 : v; }
// The zoom ring's speed for a level: 1 to 4 give 2, 5, 7, 10; others stay.
int zoom_ring_speed(int level);

// A command frame: form 1 the 7-byte form (0xFF, code, p1..p4, checksum),
// any other the 6-byte form (0xFF, code, p1..p3, checksum; p4 ignored).
// Each field is the low 8 bits of its value; the checksum the low 8 bits of
// the sum of the fields after 0xFF.
Bytes command_frame(int code, int p1, int p2, int p3, int p4, int form);

// The three colour bytes of a key light for colour index 0..7 at drive
// value v; false for any other index (no frame goes out).
bool colour_bytes(int colour, int v, int out[3]);

// A tone volume as its three parameter bytes: h = v/100, t = (v-h)/10,
// u = v-h-t (they sum to v; they are not its digits).
void volume_bytes(int v, int out[3]);

// "FF 01 0A" for the log.
std::string hex(const uint8_t *p, size_t n);

} // namespace kb
