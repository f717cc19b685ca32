// Test helpers: short clips made with ffmpeg in a temporary folder, ffprobe
// answers as JSON, and the transport-stream plumbing the tests share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ts_demux.h"

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

bool have_tool(const std::string &name);
// Runs ffmpeg with the arguments (argument vector, no shell). True on success.
bool run_ffmpeg(const std::vector<std::string> &args);
nlohmann::json ffprobe_json(const std::vector<std::string> &args);
std::vector<uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &data);

// A clip of `seconds` from lavfi test sources; vcodec "libx264"/"libx265",
// acodec "aac" or "" for none; extra arguments go before the output.
bool make_clip(const std::string &out, const std::string &vcodec, int width, int height, int fps,
               double seconds, bool audio, const std::vector<std::string> &extra = {},
               const std::string &format = "mpegts");

// Everything the demuxer hands out, gathered per PID into whole PES packets.
struct PesUnit {
    int stream_type = 0;
    int64_t pts = -1;
    std::vector<uint8_t> data;      // bytes after the PES header (delimiter included)
    std::vector<uint8_t> unpacked;  // what ts_pes_unpack delivered (delimiter stripped)
};

struct Collected {
    std::map<int, std::vector<PesUnit>> by_type;  // stream type -> PES packets in order
    std::vector<std::string> log;
    int unpack_errors = 0;
};

void collect_es_cb(void *data, const TsPayload *payload, int stream_type);
void collect_log_cb(void *data, int level, const char *fmt, ...);
// Demultiplexes a whole buffer in 1316-byte pieces (as SRT delivers it).
Collected demux_buffer(const std::vector<uint8_t> &ts, int debug = 0, ts_stream_t **keep = nullptr);
std::vector<uint8_t> concat(const std::vector<PesUnit> &units, bool unpacked = false);

// Two repetitions of a one-event EIT (present/following, service 1) as
// transport packets on PID 0x12, built with the table library's generator.
std::vector<uint8_t> eit_packets();

// Splits an ADTS stream into frames (empty on a broken header).
std::vector<std::vector<uint8_t>> split_adts(const std::vector<uint8_t> &aac);
// NAL units of an Annex B stream, start codes included.
std::vector<std::vector<uint8_t>> split_nals(const std::vector<uint8_t> &es);
