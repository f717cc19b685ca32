// The frames between the joystick keyboard's keypad controller and its
// program on the keypad's serial line: input frames (controller to
// program, 6 bytes from 0xFF) and command frames (program to controller:
// 0xFF, the command, its parameters and a checksum; 7 bytes for command
// 0x99, 6 for every other). Shared by ui::KeypadPeer and keypad-peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

using Bytes = std::vector<uint8_t>;

struct KeypadCommand {
    Bytes bytes; // the whole frame, 0xFF first
    uint8_t command() const { return bytes.size() > 1 ? bytes[1] : 0; }
    // The parameters between the command and the checksum.
    Bytes params() const {
        return bytes.size() > 3 ? Bytes(bytes.begin() + 2, bytes.end() - 1) : Bytes();
    }
    bool checksum_ok = false;
    // When the controller read it (ui::KeypadPeer; unset elsewhere).
    std::chrono::steady_clock::time_point read_at{};
};

// The frame length a command has.
inline size_t keypad_command_length(uint8_t command) { return command == 0x99 ? 7 : 6; }

// The low 8 bits of the sum of the bytes between 0xFF and the checksum.
inline uint8_t keypad_checksum(const Bytes &frame_without_checksum) {
    unsigned sum = 0;
    for (size_t i = 1; i < frame_without_checksum.size(); ++i)
        sum += frame_without_checksum[i];
    return static_cast<uint8_t>(sum);
}

// A command frame with its checksum: 0xFF, command, params...
inline Bytes keypad_command_frame(uint8_t command, const Bytes &params) {
    Bytes f{0xFF, command};
    f.insert(f.end(), params.begin(), params.end());
    f.push_back(keypad_checksum(f));
    return f;
}

// An input frame: 0xFF, the event type and its four values.
inline Bytes keypad_input_frame(uint8_t type, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
    return {0xFF, type, v1, v2, v3, v4};
}

// Cuts the program's byte stream into command frames: bytes before a 0xFF
// are dropped, a frame ends at its command's length. Feed it what arrives;
// it keeps an unfinished frame for the next call.
class KeypadCommandReader {
  public:
    std::vector<KeypadCommand> feed(const uint8_t *p, size_t n) {
        std::vector<KeypadCommand> out;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = p[i];
            if (cur_.empty()) {
                if (b == 0xFF)
                    cur_.push_back(b);
                else
                    ++dropped_;
                continue;
            }
            cur_.push_back(b);
            if (cur_.size() >= 2 && cur_.size() == keypad_command_length(cur_[1])) {
                KeypadCommand c;
                c.bytes = cur_;
                c.checksum_ok = keypad_checksum(Bytes(cur_.begin(), cur_.end() - 1)) == cur_.back();
                out.push_back(c);
                cur_.clear();
            }
        }
        return out;
    }
    // Bytes seen outside any frame.
    size_t dropped() const { return dropped_; }

  private:
    Bytes cur_;
    size_t dropped_ = 0;
};

// "FF 01 0A" for people.
inline std::string hex_bytes(const Bytes &b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

} // namespace ui
