// Small helpers shared by the media platform tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "time_scale.h"
#include "vmp.h"
#include "vmp_test.h"

// How long a test waits for a picture, a packet or a free input: the time,
// times the test time scale of slow builds.
inline int wait_up_to(int ms) { return e2e::scaled_ms(ms); }

struct Coded {
    bool key = false;
    int64_t pts = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> ps, data;
    // What a decoder or a file needs: parameter sets in front of a key picture.
    std::vector<uint8_t> unit() const {
        std::vector<uint8_t> u(ps);
        u.insert(u.end(), data.begin(), data.end());
        return u;
    }
};

class VmpTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vmp_sys_init(), VMP_OK); }
    void TearDown() override { vmp_sys_exit(); }

    static void start_capture(int w = 320, int h = 180, int fps = 30) {
        VmpViAttr a{w, h, fps};
        ASSERT_EQ(vmp_vi_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_vi_chn_create(0, 0, w, h), VMP_OK);
    }

    static VmpVencAttr venc_attr(int codec, int w = 320, int h = 180, int fps = 30) {
        VmpVencAttr a{};
        a.codec = codec;
        a.width = w;
        a.height = h;
        a.fps = fps;
        a.profile = 1;
        a.rc_mode = VMP_RC_CBR;
        a.bitrate = 400000;
        a.gop = 30;
        a.keyinterval = 30;
        a.max_qp = 51;
        a.min_qp = 10;
        a.key_min_qp = 10;
        a.qp_level = 80;
        a.src_dev = 0;
        a.src_chn = 0;
        return a;
    }

    static bool next_coded(int chn, Coded *c, int timeout_ms = 2000) {
        VmpStream st{};
        if (vmp_venc_get_stream(chn, &st, timeout_ms) != VMP_OK) return false;
        c->key = st.is_key != 0;
        c->pts = st.pts_us;
        c->seq = st.seq;
        c->ps.assign(st.param_sets, st.param_sets + st.param_len);
        c->data.assign(st.data, st.data + st.len);
        EXPECT_EQ(vmp_venc_release_stream(chn, &st), VMP_OK);
        return true;
    }

    static std::vector<Coded> collect(int chn, int n) {
        std::vector<Coded> out;
        Coded c;
        while ((int)out.size() < n && next_coded(chn, &c)) out.push_back(c);
        return out;
    }
};

// Start codes and unit types of an Annex B byte string.
inline std::vector<int> nal_types(const std::vector<uint8_t> &b, bool hevc) {
    std::vector<int> t;
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            t.push_back(hevc ? (b[i + 3] >> 1) & 0x3f : b[i + 3] & 0x1f);
            i += 2;
        }
    return t;
}
