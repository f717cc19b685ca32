/*
 * Runs external tools in child processes and uses ffmpeg to produce short test streams, which are
 * then cut into frames in memory. GetTestMedia drives the rest: it encodes each stream through
 * RunTool, loads the file with ReadFile and passes the bytes to the splitter for that format. The
 * splitters are pure functions over a byte buffer and return frames that own copies of their
 * bytes. The result lives in one static object that is filled once and then shared by reference.
 */
#include "test_media.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace rtsp_test {

ToolResult RunTool(const std::vector<std::string> &argv, int timeout_ms) {
  ToolResult res;
  int fds[2];
  // Close-on-exec keeps the original pipe ends out of the executed tool; the dup2 copies on 1 and
  // 2 lack the flag and survive.
  if (pipe2(fds, O_CLOEXEC) != 0) return res;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return res;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // A tool that cannot be executed therefore reports 127, while -1 is left for a failed pipe or
    // fork. _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(127);
  }
  // The parent must drop its write end, or read would never see end of file after the tool exits.
  close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) {
      res.timed_out = true;
      kill(pid, SIGTERM);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    // Past 8 MiB the data is still read but discarded, so a chatty tool cannot block on a full
    // pipe.
    if (res.output.size() < (8u << 20)) res.output.append(buf, (size_t)n);
  }
  // Collect what the tool wrote while it went down.
  if (res.timed_out) {
    for (int i = 0; i < 50; i++) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      res.output.append(buf, (size_t)n);
    }
  }
  close(fds[0]);
  int status = 0;
  // Polls for about five seconds for the child to exit, then the last round uses SIGKILL and a
  // blocking wait, so no zombie stays behind.
  for (int i = 0; i < 50; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (i == 49) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    usleep(100000);
  }
  // A tool ended by SIGTERM (15) yields 143.
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return res;
}

// A file that cannot be opened gives an empty vector, which the splitters turn into no frames.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

namespace {

struct Nal {
  size_t begin, end;  // start code included
  // Points past the start code into the scanned buffer, so it is valid only while that buffer
  // lives.
  const uint8_t *data;
  size_t size;
};

std::vector<Nal> Nals(const std::vector<uint8_t> &es) {
  std::vector<Nal> out;
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < es.size(); i++)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) starts.push_back(i);
  for (size_t k = 0; k < starts.size(); k++) {
    // A zero before 00 00 01 belongs to this unit's four-byte start code, not to the previous
    // unit. For 00 00 00 01 67 42 00 00 00 01 68 the first unit spans 0 to 6 and its data is 67
    // 42.
    size_t b = starts[k] > 0 && es[starts[k] - 1] == 0 ? starts[k] - 1 : starts[k];
    size_t e = k + 1 < starts.size() ? (es[starts[k + 1] - 1] == 0 ? starts[k + 1] - 1 : starts[k + 1])
                                     : es.size();
    out.push_back({b, e, es.data() + starts[k] + 3, e - starts[k] - 3});
  }
  return out;
}

}  // namespace

std::vector<MediaFrame> SplitVideo(const std::vector<uint8_t> &es, bool h265) {
  std::vector<MediaFrame> frames;
  MediaFrame params{{}, 1, true}, pic{{}, 2};
  bool pic_has_slice = false;
  // Emits pending parameter sets ahead of their picture. Without a slice it does nothing, so SEI
  // or AUD units gathered so far stay with the coming picture.
  auto flush = [&] {
    if (!pic_has_slice) return;
    if (!params.bytes.empty()) {
      frames.push_back(params);
      params.bytes.clear();
    }
    frames.push_back(pic);
    pic = MediaFrame{{}, 2};
    pic_has_slice = false;
  };
  for (const Nal &n : Nals(es)) {
    // The slice test below reads up to data[2].
    if (n.size < 3) continue;
    int type = h265 ? (n.data[0] >> 1) & 0x3f : n.data[0] & 0x1f;
    bool is_param = h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
    bool is_vcl = h265 ? type < 32 : (type >= 1 && type <= 5);
    // H.264 codes first_mb_in_slice 0 as a single 1 bit; H.265 has a first-slice flag after its
    // two-byte header. Further slices of the same picture leave the bit clear and are appended.
    bool first_slice = h265 ? (n.data[2] & 0x80) : (n.data[1] & 0x80);
    if (is_vcl && first_slice) flush();
    if (!is_vcl && !is_param && pic_has_slice) flush();  // SEI/AUD start the next picture
    if (is_param) {
      // Closes the previous picture first, otherwise these sets would be emitted in front of it.
      flush();
      params.bytes.insert(params.bytes.end(), es.begin() + n.begin, es.begin() + n.end);
      continue;
    }
    pic.bytes.insert(pic.bytes.end(), es.begin() + n.begin, es.begin() + n.end);
    if (is_vcl) {
      pic_has_slice = true;
      bool key = h265 ? (type >= 16 && type <= 21) : type == 5;
      if (key) pic.type = 1;
    }
  }
  // No later unit closes the last picture.
  flush();
  return frames;
}

std::vector<MediaFrame> SplitJpeg(const std::vector<uint8_t> &mjpeg) {
  std::vector<MediaFrame> frames;
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < mjpeg.size(); i++)
    if (mjpeg[i] == 0xFF && mjpeg[i + 1] == 0xD8 && mjpeg[i + 2] == 0xFF) starts.push_back(i);
  for (size_t k = 0; k < starts.size(); k++) {
    size_t e = k + 1 < starts.size() ? starts[k + 1] : mjpeg.size();
    frames.push_back({std::vector<uint8_t>(mjpeg.begin() + starts[k], mjpeg.begin() + e), 1});
  }
  return frames;
}

std::vector<MediaFrame> SplitAdts(const std::vector<uint8_t> &adts) {
  std::vector<MediaFrame> frames;
  size_t pos = 0;
  while (pos + 7 <= adts.size() && adts[pos] == 0xFF) {
    // The 13-bit length includes the header: bytes 80 2E 7F give 0 + 368 + 3 = 371.
    size_t len = ((size_t)(adts[pos + 3] & 3) << 11) | ((size_t)adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
    if (len < 7 || pos + len > adts.size()) break;
    frames.push_back({std::vector<uint8_t>(adts.begin() + pos, adts.begin() + pos + len), 0x11});
    pos += len;
  }
  return frames;
}

std::vector<MediaFrame> SplitMp3(const std::vector<uint8_t> &mp3) {
  // MPEG-1 layer III at 48 kHz: frame length 144 * bitrate / 48000 (+ padding).
  static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  std::vector<MediaFrame> frames;
  size_t pos = 0;
  // Skip an ID3 tag if the muxer wrote one.
  if (mp3.size() > 10 && mp3[0] == 'I' && mp3[1] == 'D' && mp3[2] == '3')
    pos = 10 + ((mp3[6] & 0x7f) << 21 | (mp3[7] & 0x7f) << 14 | (mp3[8] & 0x7f) << 7 | (mp3[9] & 0x7f));
  while (pos + 4 <= mp3.size()) {
    if (mp3[pos] != 0xFF || (mp3[pos + 1] & 0xE0) != 0xE0) {
      pos++;
      continue;
    }
    int br = kbps[mp3[pos + 2] >> 4];
    int pad = (mp3[pos + 2] >> 1) & 1;
    // Bitrate indexes 0 and 15 give no usable length, so the search resumes one byte on.
    if (!br) {
      pos++;
      continue;
    }
    // At 128 kbps without padding this is 384 bytes.
    size_t len = 144 * br * 1000 / 48000 + pad;
    if (pos + len > mp3.size()) break;
    frames.push_back({std::vector<uint8_t>(mp3.begin() + pos, mp3.begin() + pos + len), 0x11});
    pos += len;
  }
  return frames;
}

const TestMedia &GetTestMedia() {
  static TestMedia media;
  static std::once_flag once;
  // If the lambda throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    char tmpl[] = "/tmp/xop_rtsp_media_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    std::string dir = tmpl;
    const std::string video = "testsrc2=size=640x360:rate=25";
    auto ff = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
      argv.insert(argv.end(), args.begin(), args.end());
      ToolResult r = RunTool(argv, 60000);
      if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.output);
    };
    ff({"-f", "lavfi", "-i", video, "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
        "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
        dir + "/v.h264"});
    ff({"-f", "lavfi", "-i", video, "-t", "2", "-c:v", "libx265", "-preset", "ultrafast",
        "-x265-params", "log-level=error:keyint=25:bframes=0", "-f", "hevc", dir + "/v.h265"});
    // The encoder's default (optimal) Huffman tables: the kit re-codes them.
    ff({"-f", "lavfi", "-i", video, "-t", "1", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v",
        "5", "-f", "mjpeg", dir + "/v.mjpeg"});
    ff({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", "2",
        "-c:a", "aac", "-b:a", "96k", "-f", "adts", dir + "/a.aac"});
    // The sample rate must stay 48000 because SplitMp3 assumes it. A Xing header would be cut out
    // as an extra audio frame.
    ff({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-ac", "2", "-t", "2",
        "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f",
        "mp3", dir + "/a.mp3"});
    media.h264 = SplitVideo(ReadFile(dir + "/v.h264"), false);
    media.h265 = SplitVideo(ReadFile(dir + "/v.h265"), true);
    media.jpeg = SplitJpeg(ReadFile(dir + "/v.mjpeg"));
    media.aac = SplitAdts(ReadFile(dir + "/a.aac"));
    media.mp3 = SplitMp3(ReadFile(dir + "/a.mp3"));
    for (const char *f : {"/v.h264", "/v.h265", "/v.mjpeg", "/a.aac", "/a.mp3"})
      unlink((dir + f).c_str());
    // rmdir needs an empty folder, hence the unlinks first.
    rmdir(dir.c_str());
  });
  return media;
}

}  // namespace rtsp_test
