// Audio capture, encoders, decoders and output.
#include <cmath>

#include "vmp_fixture.h"

namespace {

using VmpAudio = VmpTest;

std::vector<int16_t> tone(int rate, int ch, int samples, double hz, double amp, int64_t first) {
    std::vector<int16_t> v((size_t)samples * ch);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < ch; ++c)
            v[(size_t)i * ch + c] = (int16_t)lrint(amp * sin(2 * M_PI * hz * (double)(first + i) / rate));
    return v;
}

// Frequency by zero crossings and level of one channel of interleaved PCM.
void analyse(const std::vector<int16_t> &pcm, int ch, int rate, double *hz, double *dbfs) {
    int crossings = 0;
    double sq = 0;
    const size_t n = pcm.size() / ch;
    for (size_t i = 0; i < n; ++i) {
        sq += (double)pcm[i * ch] * pcm[i * ch];
        if (i > 0 && (pcm[(i - 1) * ch] < 0) != (pcm[i * ch] < 0)) ++crossings;
    }
    *hz = crossings / 2.0 / ((double)n / rate);
    *dbfs = 20 * log10(sqrt(sq / n) / 32768.0);
}

TEST_F(VmpAudio, EachCodecEncodesAndDecodesBackToTheSameTone) {
    struct Case {
        int codec, rate, ch, bitrate;
    } cases[] = {{VMP_ACODEC_AAC, 48000, 2, 128000}, {VMP_ACODEC_MP3, 44100, 1, 64000}, {VMP_ACODEC_G711A, 8000, 1, 64000}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.codec);
        VmpAencAttr a{k.codec, k.rate, k.ch, k.bitrate, -1};
        ASSERT_EQ(vmp_aenc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_adec_create(0, k.codec, k.rate, k.ch), VMP_OK);
        ASSERT_EQ(vmp_adec_start(0), VMP_OK);
        const int spf = 1024, frames = k.rate / spf;  // about a second
        std::vector<int16_t> decoded;
        int packets = 0;
        auto pump = [&](int timeout) {
            VmpStream st{};
            while (vmp_aenc_get_stream(0, &st, timeout) == VMP_OK) {
                if (k.codec == VMP_ACODEC_AAC) {
                    // ADTS: sync word, AAC LC, frame length covers the header.
                    ASSERT_GE(st.len, 7);
                    EXPECT_EQ(st.data[0], 0xFF);
                    EXPECT_EQ(st.data[1] & 0xF6, 0xF0);
                    EXPECT_EQ(((st.data[3] & 3) << 11) | (st.data[4] << 3) | (st.data[5] >> 5), st.len);
                }
                EXPECT_EQ(st.seq, (uint32_t)packets);
                ++packets;
                EXPECT_EQ(vmp_adec_send_stream(0, st.data, st.len, st.pts_us, st.seq, wait_up_to(1000)), VMP_OK);
                EXPECT_EQ(vmp_aenc_release_stream(0, &st), VMP_OK);
                VmpAudioFrame f{};
                while (vmp_adec_get_frame(0, &f, 0) == VMP_OK) {
                    EXPECT_EQ(f.sample_rate, k.rate);
                    EXPECT_EQ(f.channels, k.ch);
                    decoded.insert(decoded.end(), f.data, f.data + f.samples * f.channels);
                    EXPECT_EQ(vmp_adec_release_frame(0, &f), VMP_OK);
                }
                timeout = 0;
            }
        };
        for (int i = 0; i < frames; ++i) {
            auto pcm = tone(k.rate, k.ch, spf, 1000, 6000, (int64_t)i * spf);
            VmpAudioFrame f{(int64_t)i * spf * 1000000 / k.rate, k.rate, k.ch, spf, pcm.data(), (int)pcm.size() * 2,
                            (uint32_t)i, nullptr};
            int rc;
            while ((rc = vmp_aenc_send_frame(0, &f)) == VMP_ERR_BUSY) pump(5);
            ASSERT_EQ(rc, VMP_OK);
            pump(0);
        }
        // Drain until the encoder has been quiet for a while.
        for (int idle = 0, before = -1; idle < 3; before = packets) {
            pump(100);
            idle = packets == before ? idle + 1 : 0;
        }
        EXPECT_GT(packets, 0);
        // Codec delay aside, nearly all of the second comes back.
        EXPECT_GT(decoded.size(), (size_t)(frames - 5) * spf * k.ch);
        // Judge the middle, away from the encoder's start-up.
        std::vector<int16_t> mid(decoded.begin() + decoded.size() / 4, decoded.begin() + decoded.size() * 3 / 4);
        double hz, db;
        analyse(mid, k.ch, k.rate, &hz, &db);
        EXPECT_NEAR(hz, 1000, 20);
        EXPECT_NEAR(db, 20 * log10(6000 / sqrt(2) / 32768), 1.5);
        ASSERT_EQ(vmp_aenc_destroy(0), VMP_OK);
        ASSERT_EQ(vmp_adec_destroy(0), VMP_OK);
    }
}

TEST_F(VmpAudio, BeepStartsOnTheWholeSecondOfThePictureCounter) {
    start_capture();
    VmpAiAttr ai{48000, 1, 16, 0};
    ASSERT_EQ(vmp_ai_create(0, &ai), VMP_OK);
    // The second starts where the picture counter is a multiple of the rate.
    VmpPicture pic{};
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
    const int64_t video_second = pic.pts_us - (int64_t)(pic.frame_id % 30) * 1000000 / 30;
    ASSERT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);

    // The onset is the first loud sample after at least 5 ms of tone only:
    // inside the beep the 2 kHz wave crosses zero every quarter millisecond,
    // so a reader that joins during a beep must not take one of those
    // crossings for its start.
    int64_t onset = -1;
    int quiet = 0;
    uint32_t last_seq = 0;
    for (int n = 0; n < 120 && onset < 0; ++n) {
        VmpAudioFrame f{};
        ASSERT_EQ(vmp_ai_get_frame(0, &f, wait_up_to(1000)), VMP_OK);
        EXPECT_EQ(f.samples, 1024);
        EXPECT_EQ(f.len, 2048);
        if (n > 0 && f.seq != last_seq + 1)
            quiet = 0; // a frame was lost: start over
        last_seq = f.seq;
        for (int i = 0; i < f.samples && onset < 0; ++i) {
            // The tone never passes 4000; the beep does within two samples.
            if (std::abs(f.data[i]) > 4000) {
                if (quiet >= 240)
                    onset = f.pts_us + (int64_t)i * 1000000 / 48000;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        ASSERT_EQ(vmp_ai_release_frame(0, &f), VMP_OK);
    }
    ASSERT_GE(onset, 0);
    const int64_t r = ((onset - video_second) % 1000000 + 1000000) % 1000000;
    EXPECT_TRUE(r < 100 || r > 999900) << r;
}

TEST_F(VmpAudio, CaptureFeedsItsEncoderAndVolumeMutes) {
    VmpAiAttr ai{16000, 2, 16, 512};
    ASSERT_EQ(vmp_ai_create(1, &ai), VMP_OK);
    VmpAencAttr a{VMP_ACODEC_AAC, 16000, 2, 64000, 1};
    ASSERT_EQ(vmp_aenc_create(1, &a), VMP_OK);
    VmpStream st{};
    int64_t last = -1;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(vmp_aenc_get_stream(1, &st, wait_up_to(2000)), VMP_OK);
        if (last >= 0) {
            EXPECT_EQ(st.pts_us - last, 1024 * 1000000LL / 16000);
        }
        last = st.pts_us;
        ASSERT_EQ(vmp_aenc_release_stream(1, &st), VMP_OK);
    }
    VmpAudioFrame f{};
    EXPECT_EQ(vmp_aenc_send_frame(1, &f), VMP_ERR_PARAM);  // this encoder takes its capture device

    double l = 0, r = 0;
    ASSERT_EQ(vmp_ai_get_level_db(1, &l, &r), VMP_OK);
    EXPECT_GT(l, -25);
    EXPECT_EQ(l, r);
    ASSERT_EQ(vmp_ai_set_volume(1, 0), VMP_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(vmp_ai_get_frame(1, &f, wait_up_to(1000)), VMP_OK);  // may be from before the change
    ASSERT_EQ(vmp_ai_release_frame(1, &f), VMP_OK);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(vmp_ai_get_frame(1, &f, wait_up_to(1000)), VMP_OK);
        if (i == 19) {
            for (int s = 0; s < f.samples * 2; ++s) ASSERT_EQ(f.data[s], 0);
        }
        ASSERT_EQ(vmp_ai_release_frame(1, &f), VMP_OK);
    }
    ASSERT_EQ(vmp_ai_get_level_db(1, &l, &r), VMP_OK);
    EXPECT_LE(l, -90);
    EXPECT_EQ(vmp_ai_set_volume(1, 101), VMP_ERR_PARAM);
}

TEST_F(VmpAudio, OutputPlaysAtTheRealRateAndKeepsTheLatestSamples) {
    ASSERT_EQ(vmp_ao_create(0, 0, 8000, 1), VMP_OK);
    auto pcm = tone(8000, 1, 800, 1000, 3000, 0);
    VmpAudioFrame f{0, 8000, 1, 800, pcm.data(), 1600, 0, nullptr};
    EXPECT_EQ(vmp_ao_send_frame(0, 0, &f), VMP_ERR_NOT_READY);
    ASSERT_EQ(vmp_ao_start(0, 0), VMP_OK);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(vmp_ao_send_frame(0, 0, &f), VMP_OK);
    // Half a second of sound, of which the device buffers 0.2 s.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
    std::vector<int16_t> got(800);
    int count = 0;
    uint64_t played = 0;
    ASSERT_EQ(vmp_ao_peek(0, 0, got.data(), (int)got.size(), &count, &played), VMP_OK);
    EXPECT_EQ(count, 800);
    EXPECT_EQ(got, pcm);
    EXPECT_GE(played, 2000u);
    EXPECT_LE(played, 4000u);
    VmpAudioFrame stereo{0, 8000, 2, 400, pcm.data(), 1600, 0, nullptr};
    EXPECT_EQ(vmp_ao_send_frame(0, 0, &stereo), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_ao_set_eof(0, 0), VMP_OK);
}

}  // namespace
