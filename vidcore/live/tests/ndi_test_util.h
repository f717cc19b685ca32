// What the NDI sender's tests share: the private network every test
// process enters before any NDI socket exists, a receiver made with the
// runtime, and encoded packets as the distributor hands them over.
#pragma once

#include "framework.h"
#include "framework_root.h"
#include "live.h"
#include "ndi_test_net.h"
#include "time_scale.h"

#include "../media/media.h"

#include "ndi_lib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ndi_test {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_in(int ms) { return Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(ms)); }

// The sender has counted n receivers (their hello reached it): frames sent
// from now on reach them.
inline bool sender_sees(int n, int timeout_ms = 5000) {
    auto until = deadline_in(timeout_ms);
    while (ndi_server_connection_count() < n)
        if (Clock::now() > until)
            return false;
    return true;
}

// A test root with the factory settings and a Framework on it.
struct Device {
    FrameworkRoot root;
    Framework *fw = nullptr; // root's
    bool start() {
        fw = &root.make_framework();
        return fw->ok();
    }
    std::string config_file(const char *name) const {
        return root.path() + "/mnt/appsconfig/config/" + name + ".json";
    }
};

// A received video frame: its descriptor, and the compressed header and
// the bytes behind it.
struct VideoSeen {
    NDIlib_video_frame_v2_t frame{};
    NDIlib_compressed_packet_t packet{};
    std::vector<uint8_t> data; // everything p_data pointed at
    std::string metadata;
    std::vector<uint8_t> payload() const {
        return data.size() >= sizeof packet ? std::vector<uint8_t>(data.begin() + sizeof packet, data.end())
                                            : std::vector<uint8_t>();
    }
};

struct AudioSeen {
    NDIlib_audio_frame_v3_t frame{};
    NDIlib_compressed_packet_t packet{};
    std::vector<uint8_t> data;
};

// A receiver of one source, found by name.
class Receiver {
  public:
    ~Receiver() { close(); }
    // Finds the source and connects (true), within timeout_ms.
    bool connect(const std::string &name, bool low = false, int timeout_ms = 10000) {
        close();
        std::string url = find(name, timeout_ms);
        if (url.empty())
            return false;
        source_name_ = name;
        url_ = url;
        NDIlib_recv_create_v3_t rc{};
        rc.source_to_connect_to.p_ndi_name = source_name_.c_str();
        rc.source_to_connect_to.p_url_address = url_.c_str();
        rc.color_format = NDIlib_recv_color_format_compressed;
        rc.bandwidth = low ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
        rc.allow_video_fields = false;
        rc.p_ndi_recv_name = "ndi sender test";
        recv_ = NDIlib_recv_create_v4(&rc, nullptr);
        if (!recv_)
            return false;
        auto until = deadline_in(timeout_ms);
        while (NDIlib_recv_get_no_connections(recv_) < 1 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return NDIlib_recv_get_no_connections(recv_) > 0;
    }
    void close() {
        videos_.clear();
        audios_.clear();
        texts_.clear();
        lost_ = false;
        if (recv_)
            NDIlib_recv_destroy(recv_);
        recv_ = nullptr;
        if (finder_)
            NDIlib_find_destroy(finder_);
        finder_ = nullptr;
    }
    // The address of the named source once the finder lists it, else "".
    std::string find(const std::string &name, int timeout_ms = 10000) {
        if (!finder_) {
            NDIlib_find_create_t fc{};
            fc.show_local_sources = true;
            fc.p_groups = "public";
            finder_ = NDIlib_find_create_v3(&fc, nullptr);
            if (!finder_)
                return "";
        }
        auto until = deadline_in(timeout_ms);
        do {
            uint32_t n = 0;
            const NDIlib_source_t *list = NDIlib_find_get_current_sources(finder_, &n);
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].p_ndi_name && name == list[i].p_ndi_name && list[i].p_url_address)
                    return list[i].p_url_address;
            NDIlib_find_wait_for_sources(finder_, 50);
        } while (Clock::now() < until);
        return "";
    }
    NDIlib_recv_instance_t handle() const { return recv_; }

    // The next frame of each kind, within timeout_ms; false on time-out or
    // once the sender is lost. Frames of the other kinds that come first
    // wait for their own call.
    bool next_video(VideoSeen *out, int timeout_ms = 5000) {
        return next(timeout_ms, [&] { return take(videos_, out); });
    }
    bool next_audio(AudioSeen *out, int timeout_ms = 5000) {
        return next(timeout_ms, [&] { return take(audios_, out); });
    }
    bool next_metadata(std::string *out, int timeout_ms = 5000) {
        return next(timeout_ms, [&] { return take(texts_, out); });
    }
    // True once the receiver reports the sender gone.
    bool lost(int timeout_ms) {
        auto until = deadline_in(timeout_ms);
        while (!lost_ && Clock::now() < until)
            capture_one();
        return lost_;
    }

  private:
    template <class T> static bool take(std::deque<T> &q, T *out) {
        if (q.empty())
            return false;
        *out = std::move(q.front());
        q.pop_front();
        return true;
    }
    template <class F> bool next(int timeout_ms, F got) {
        if (!recv_)
            return false;
        auto until = deadline_in(timeout_ms);
        for (;;) {
            if (got())
                return true;
            if (lost_ || Clock::now() > until)
                return false;
            capture_one();
        }
    }
    void capture_one() {
        NDIlib_video_frame_v2_t v{};
        NDIlib_audio_frame_v3_t a{};
        NDIlib_metadata_frame_t m{};
        NDIlib_frame_type_e t = NDIlib_recv_capture_v3(recv_, &v, &a, &m, 50);
        if (t == NDIlib_frame_type_video) {
            VideoSeen vs;
            vs.frame = v;
            size_t n = v.FourCC == NDIlib_FourCC_video_type_NV12
                           ? size_t(v.line_stride_in_bytes) * size_t(v.yres) * 3 / 2
                           : size_t(v.data_size_in_bytes);
            vs.data.assign(v.p_data, v.p_data + n);
            if (vs.data.size() >= sizeof vs.packet)
                memcpy(&vs.packet, v.p_data, sizeof vs.packet);
            vs.metadata = v.p_metadata ? v.p_metadata : "";
            videos_.push_back(std::move(vs));
            NDIlib_recv_free_video_v2(recv_, &v);
        } else if (t == NDIlib_frame_type_audio) {
            AudioSeen as;
            as.frame = a;
            as.data.assign(a.p_data, a.p_data + a.data_size_in_bytes);
            if (a.FourCC == NDIlib_FourCC_audio_type_AAC && as.data.size() >= sizeof as.packet)
                memcpy(&as.packet, a.p_data, sizeof as.packet);
            audios_.push_back(std::move(as));
            NDIlib_recv_free_audio_v3(recv_, &a);
        } else if (t == NDIlib_frame_type_metadata) {
            texts_.push_back(m.p_data ? m.p_data : "");
            NDIlib_recv_free_metadata(recv_, &m);
        } else if (t == NDIlib_frame_type_error) {
            lost_ = true;
        }
    }

    std::deque<VideoSeen> videos_;
    std::deque<AudioSeen> audios_;
    std::deque<std::string> texts_;
    bool lost_ = false;
    NDIlib_find_instance_t finder_ = nullptr;
    NDIlib_recv_instance_t recv_ = nullptr;
    std::string source_name_;
    std::string url_;
};

// An encoded frame as the distributor lends it: the packet and the bytes
// its pieces point at.
struct Packet {
    es_data_packet pkt{};
    std::vector<uint8_t> payload;
    std::vector<uint8_t> ps;
    std::vector<uint8_t> uv;

    Packet() = default;
    Packet(const Packet &) = delete;
    Packet &operator=(const Packet &) = delete;

    es_data_packet *get() {
        pkt.data[0] = payload.empty() ? nullptr : payload.data();
        pkt.len[0] = int32_t(payload.size());
        pkt.data[1] = uv.empty() ? nullptr : uv.data();
        pkt.len[1] = int32_t(uv.size());
        pkt.data[2] = ps.empty() ? nullptr : ps.data();
        pkt.len[2] = int32_t(ps.size());
        return &pkt;
    }
};

inline std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// A video packet: pts in microseconds; key frames of 1003/1004 carry a
// parameter-set piece of ps_len bytes.
inline void make_video(Packet &p, int chn, int type, int w, int h, int64_t pts_us, int seq = 1,
                       size_t payload_len = 1000, size_t ps_len = 30) {
    p.pkt = es_data_packet{};
    p.pkt.chn = chn;
    p.pkt.type = type;
    p.pkt.width = w;
    p.pkt.height = h;
    p.pkt.framerate = 30;
    p.pkt.pts = pts_us;
    p.pkt.abs_time = pts_us + 1000000;
    p.pkt.seq = seq;
    p.payload = bytes(payload_len, uint8_t(pts_us));
    p.ps.clear();
    if (type == ES_TYPE_H264_KEY || type == ES_TYPE_H265_KEY)
        p.ps = bytes(ps_len, 0x40);
    p.uv.clear();
}

// One ADTS frame: a header of 7 bytes (protection absent) or 9, then the
// raw access unit.
inline void make_aac(Packet &p, int64_t pts_us, bool protection_absent, size_t au_len, int rate = 48000,
                     int channels = 2, int seq = 1) {
    p.pkt = es_data_packet{};
    p.pkt.chn = 0;
    p.pkt.type = ES_TYPE_AAC;
    p.pkt.pts = pts_us;
    p.pkt.abs_time = pts_us + 1000000;
    p.pkt.sample_rate = rate;
    p.pkt.audio_channels = channels;
    p.pkt.aac_profile = 2;
    p.pkt.seq = seq;
    size_t header = protection_absent ? 7 : 9;
    p.payload.assign(header, 0);
    p.payload[0] = 0xff;
    p.payload[1] = protection_absent ? 0xf1 : 0xf0;
    std::vector<uint8_t> au = bytes(au_len, uint8_t(pts_us));
    p.payload.insert(p.payload.end(), au.begin(), au.end());
    p.ps.clear();
    p.uv.clear();
}

} // namespace ndi_test
