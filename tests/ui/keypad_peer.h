// The keypad controller of the joystick keyboard, for the tests of its
// program: the far end of <root>/dev/ttyS3 (a pseudo-terminal, no real
// serial device), sending input frames whole, split or among garbage, and
// reading the command frames the program writes, checksum mismatches kept
// and flagged. Scripted replies answer a command as the controller would.
#pragma once

#include "keypad_frames.h"
#include "pty_line.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

class KeypadPeer {
  public:
    // Links <root>/dev/<tty> before the program opens it.
    explicit KeypadPeer(const std::string &root, const std::string &tty = "ttyS3");
    ~KeypadPeer();
    KeypadPeer(const KeypadPeer &) = delete;
    KeypadPeer &operator=(const KeypadPeer &) = delete;

    bool ok() const { return line_.ok(); }
    // The slave end, as the program opens it.
    const std::string &device() const { return line_.name; }

    bool send(const Bytes &bytes);
    // The frame in pieces of these sizes (the rest last), written apart
    // with a short real pause between them so the program's reads see them
    // apart.
    bool send_split(const Bytes &frame, const std::vector<size_t> &sizes, int gap_ms = 30);

    // What the controller answers when the program sends `command`.
    void reply_to(uint8_t command, const Bytes &reply);

    std::vector<KeypadCommand> commands() const;
    // The first command frame at or after index `from` with that command
    // byte (-1: any), waited for up to timeout_ms (scaled). Empty after the
    // time-out, or at once when the line was closed.
    std::optional<KeypadCommand> wait_command(int command, int timeout_ms, size_t from = 0) const;
    // Bytes of the program's stream outside any frame.
    size_t dropped() const;
    // The line failed under the reader (closed, error).
    bool closed() const { return closed_; }

  private:
    void read_loop();

    e2e::PtyLine line_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    KeypadCommandReader reader_;
    std::vector<KeypadCommand> commands_;
    std::map<uint8_t, Bytes> replies_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

} // namespace ui
