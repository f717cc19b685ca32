// The loose helpers of the tests that talk to a program or a server over
// loopback: curl, raw TCP, waiting for a state, running a program. Unit
// tests link these alone; the device starter (fixture.h) builds on them.
#pragma once

#include "ports.h"
#include "time_scale.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

class Child;

using Json = nlohmann::ordered_json;

// A reply as curl received it.
struct CurlReply {
    int status = 0; // 0: curl failed
    std::string content_type;
    std::string body;
    Json json() const; // null when the body is not JSON
};
// POSTs body (sent as it is, also when empty) with curl to
// 127.0.0.1:port<path_query>.
CurlReply curl_post(int port, const std::string &path_query, const std::string &body);
// The same to host:port, from the address curl's connection takes there: a
// test's address on `lo` (add_lo_addresses) is a LAN host's.
CurlReply curl_post_to(const std::string &host, int port, const std::string &path_query, const std::string &body);

// The whole text of a file; "" when it cannot be read.
std::string slurp(const std::string &path);

// No process of that pid runs any more (one that ended and waits to be
// reaped counts as gone).
bool process_gone(int pid);

// A TCP connection to 127.0.0.1:port (close-on-exec); -1 when it could not
// be made. From `source` when given (an address a test put on `lo`, see
// add_lo_addresses), with a receive buffer of `rcvbuf` bytes when set, and
// without waiting for the connection when `nonblocking`.
int tcp_connect_loopback(int port, const char *source = nullptr, int rcvbuf = 0, bool nonblocking = false);

// Calls done every step_ms until it is true or the (scaled) time is up;
// its last answer.
bool poll_until(const std::function<bool()> &done, int timeout_ms, int step_ms);

// A picture counter that runs on: true once read() (polled every 100 ms,
// -1 while there is no picture) has shown `changes` new values after its
// first one within the (scaled) time. Counted as changes, not as a rise: a
// looping clip's counter starts again at 0 after its last picture.
bool counter_runs(const std::function<int64_t()> &read, int changes, int timeout_ms);

// Writes a ZIP archive at path (its folder made) with Python's zipfile: body
// is the indented block of a `with zipfile.ZipFile(path, 'w') as z:`, with
// `info(name, mode=0o100644)` at hand for a member of that Unix mode. False,
// with the reason in *why.
bool make_test_zip(const std::string &path, const std::string &body, std::string *why);

// An ffmpeg -filter_complex graph that draws the media stand-in's counter
// band (rows 80..94 % of a w x h picture, 34 blocks: white, black, the
// frame number's 32 bits) over input 0's video, yuv420p; its output is
// labelled [v] ("-map [v]"). The blocks' expression runs once a block and
// picture: over every pixel it would cost most of what making a clip costs.
std::string counter_band_graph(int w, int h);

// A test clip made beside the test's other steps (while the device starts,
// say): clip_maker_start starts its maker, its output merged;
// clip_maker_done waits for it and is true when it ended with 0 (the
// maker's text says why not).
bool clip_maker_start(Child &maker, const std::vector<std::string> &argv);
bool clip_maker_done(Child &maker);

// Runs a program to completion: exit status and its merged output.
int run_program(const std::vector<std::string> &argv, std::string *output, const std::vector<std::string> &env = {},
                int timeout_ms = 30000);
// The same for a program that says what it does as it goes: the time-out
// counts from its last output. A busy machine makes it take longer; a step
// that hangs still ends it.
int run_talking_program(const std::vector<std::string> &argv, std::string *output, int silence_ms);

// tesseract's reading of one line of text in an image: its exit status and
// what it read. It runs on one thread: its OpenMP workers spin while they
// wait, which on two busy processors made five readings take half as long
// again (5.1 s against 3.2 s) and more processor time.
int read_text_line(const std::string &image, std::string *text);

// A process's peak resident memory (VmHWM) in KiB; 0 when it cannot be
// read.
size_t peak_kib(pid_t pid);

} // namespace e2e
