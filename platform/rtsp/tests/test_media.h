// Helpers of the end-to-end tests: running player tools with a time limit,
// making test media with ffmpeg and cutting it into the frames the kit
// expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtsp_test {

struct ToolResult {
  int status = -1;      // exit status, 128+signal, -1 when it could not start
  bool timed_out = false;
  std::string output;   // stdout and stderr
};

// Runs argv (no shell), kills it (by its pid) after timeout_ms.
ToolResult RunTool(const std::vector<std::string> &argv, int timeout_ms);

struct MediaFrame {
  std::vector<uint8_t> bytes;
  uint8_t type;         // 1 key (parameter sets or key picture), 2 other
  bool params = false;  // the parameter-set frame before a key picture
};

// Annex-B H.264/H.265 cut into the kit's frames: per key picture first one
// frame with the parameter sets, then the picture.
std::vector<MediaFrame> SplitVideo(const std::vector<uint8_t> &es, bool h265);
std::vector<MediaFrame> SplitJpeg(const std::vector<uint8_t> &mjpeg);
std::vector<MediaFrame> SplitAdts(const std::vector<uint8_t> &adts);
std::vector<MediaFrame> SplitMp3(const std::vector<uint8_t> &mp3);

std::vector<uint8_t> ReadFile(const std::string &path);

// Makes (once per process) the test streams in a temporary folder:
// video 640x360 at 25 fps, one key frame a second; AAC/MP3 48 kHz stereo.
struct TestMedia {
  std::vector<MediaFrame> h264, h265, jpeg, aac, mp3;
};
const TestMedia &GetTestMedia();

}  // namespace rtsp_test
