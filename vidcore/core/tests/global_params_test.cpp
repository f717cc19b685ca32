/*
 * Checks the one parameter block that global_params_set and global_params_get share across the
 * whole process. A byte map of the block, keyed by setter id, lets the tests compare raw bytes and
 * so catch a copy that is too short, too long or misplaced. Images are filled with recognisable
 * values, published under one id or as a whole, then read back and held against either the image
 * or a snapshot of the defaults. As the block outlives each test, the fixture clears it before and
 * after. The last test runs writers and readers in parallel to check that copies and merges are
 * atomic.
 */
#include "global_params.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where each member lives, by the setter id the modules use.
struct Span {
    int id;
    size_t begin;
    // One past the last byte, so end - begin is the length to compare.
    size_t end;
};
#define ONE(id, f) Span{id, offsetof(GlobalParams, f), offsetof(GlobalParams, f) + sizeof(GlobalParams::f)}
// Needs a to be declared no later than b in GlobalParams; whatever lies between them counts as
// part of the id.
#define RANGE(id, a, b) Span{id, offsetof(GlobalParams, a), offsetof(GlobalParams, b) + sizeof(GlobalParams::b)}

// A setter id without an entry here is expected to be refused, so a newly defined member needs its
// row before EachIdCopiesOnlyItsMember can pass.
const Span kSpans[] = {
    ONE(2, product_id),         ONE(3, work_mode),          ONE(6, lan_state),
    ONE(7, wifi_switch),        ONE(8, ap_switch),          ONE(9, lan_ip_dhcp_switch),
    ONE(10, main_ip),           ONE(11, ndi_on),            ONE(12, rtmp_push_on),
    ONE(13, push_on),           RANGE(15, rec_any, rec_nas), ONE(20, storage),
    ONE(21, current_storage),   ONE(22, chip_id),           ONE(23, mpp_running),
    RANGE(24, tally_switch, tally_rgb_pwm), ONE(25, hdmi_input), ONE(26, oil_pressure),
    ONE(27, ext_power),         RANGE(28, imu_aux_text, imu_text), ONE(29, gps_text),
    ONE(30, power_off_request), ONE(31, battery_voltage),   ONE(32, ptz_position),
    ONE(33, lens_limits),       ONE(34, motor_info),        ONE(35, usb_rec_continue),
    ONE(36, zoom_info),         ONE(37, ndi_encode),        ONE(38, mediaplay_output),
    RANGE(39, bt_status, bt_discoverable), RANGE(40, panel_key_mode, panel_flag),
    ONE(41, input_signal),      ONE(42, av_timing),         ONE(43, av_out_of_sync),
    ONE(47, display_rotation),  ONE(48, activity),
};
const int kReserved[] = {4, 5, 14, 16, 17, 18, 19, 44, 45, 46};

// A null result means that the id is reserved, which the callers use as the expected answer and
// not as an error.
const Span *span_of(int id) {
    for (const Span &s : kSpans)
        if (s.id == id)
            return &s;
    return nullptr;
}

const unsigned char *bytes(const GlobalParams &p) { return reinterpret_cast<const unsigned char *>(&p); }

// An image in which every member differs from the defaults; texts are
// terminated and zero-padded so they compare bytewise after a copy.
GlobalParams marker_image() {
    GlobalParams img;
    // Fills reserved words and padding too, so a stray copy of them shows up. The activity words
    // become 0x5A5A5A5A, which is not -1, so a set takes them over instead of skipping them.
    memset(&img, 0x5A, sizeof img);
    auto text = [](char *dst, size_t size, const char *s) {
        // Zeroing the whole field first removes the 0x5A bytes behind the terminator, which would
        // otherwise differ from a zero-padded copy in a bytewise comparison.
        memset(dst, 0, size);
        strcpy(dst, s);
    };
    text(img.main_ip, sizeof img.main_ip, "10.1.2.3");
    text(img.chip_id, sizeof img.chip_id, "chip-marker");
    text(img.imu_aux_text, sizeof img.imu_aux_text, "aux");
    text(img.imu_text, sizeof img.imu_text, "IMU:X:1.000,Y:2.000,Z:3.000");
    text(img.gps_text, sizeof img.gps_text, "GPS:marker");
    return img;
}

class GlobalParamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GP_CLEAR is the one request in these tests that succeeds with a null image.
        ASSERT_EQ(global_params_set(nullptr, GP_CLEAR), 0);
        ASSERT_EQ(global_params_get(&defaults_), 0);
    }
    void TearDown() override { global_params_set(nullptr, GP_CLEAR); }
    GlobalParams current() {
        GlobalParams p;
        EXPECT_EQ(global_params_get(&p), 0);
        return p;
    }
    // Taken right after a clear; tests compare the whole block with it by memcmp, so it must stay
    // unmodified.
    GlobalParams defaults_;
};

TEST_F(GlobalParamsTest, DefaultsOfBlockAndImage) {
    EXPECT_EQ(defaults_.product_id, -1);
    EXPECT_EQ(defaults_.current_storage, -1);
    EXPECT_STREQ(defaults_.main_ip, "---.---.---.---");
    EXPECT_EQ(defaults_.work_mode, 0);
    EXPECT_EQ(defaults_.mpp_running, 0);
    EXPECT_STREQ(defaults_.chip_id, "");
    // Nothing is active in the block until its owner publishes it ...
    EXPECT_EQ(defaults_.activity.web_active, 0);
    EXPECT_EQ(defaults_.activity.remote_control_active, 0);

    // ... while an image leaves every activity word alone by default.
    GlobalParams img;
    // Junk beforehand proves that the init writes the values checked below and does not merely
    // find them there.
    memset(&img, 0x33, sizeof img);
    global_params_image_init(&img);
    int32_t words[ACT_WORD_COUNT];
    // Treats the flags as a plain array of ACT_WORD_COUNT 32-bit words, so the loop also covers
    // words that no test names.
    memcpy(words, &img.activity, sizeof words);
    for (int32_t w : words)
        EXPECT_EQ(w, -1);
    EXPECT_EQ(img.product_id, -1);
    EXPECT_STREQ(img.main_ip, "---.---.---.---");
    EXPECT_EQ(img.ext_power, 0);
    EXPECT_EQ(img.battery_voltage, 0.0f);
}

// Each id copies exactly its own member, whatever the rest of the image holds.
TEST_F(GlobalParamsTest, EachIdCopiesOnlyItsMember) {
    const GlobalParams img = marker_image();
    for (int id = GP_PRODUCT_ID; id < GP_MEMBER_COUNT; ++id) {
        SCOPED_TRACE("member " + std::to_string(id));
        // Without a clear in each round, members set by earlier ids would count as differences
        // outside the span.
        ASSERT_EQ(global_params_set(nullptr, GP_CLEAR), 0);
        const Span *s = span_of(id);
        if (!s) {
            EXPECT_FALSE(global_params_member_defined(id));
            EXPECT_EQ(global_params_set(&img, id), -1);
            GlobalParams now = current();
            EXPECT_EQ(memcmp(&now, &defaults_, sizeof now), 0);
            continue;
        }
        EXPECT_TRUE(global_params_member_defined(id));
        ASSERT_EQ(global_params_set(&img, id), 0);
        GlobalParams now = current();
        const unsigned char *n = bytes(now), *m = bytes(img), *d = bytes(defaults_);
        size_t inside_diff = 0, outside_diff = 0;
        // Bytes within the span must equal the image and the others the defaults. For id 15 that
        // means rec_any up to the end of rec_nas comes from the image and nothing else does.
        for (size_t i = 0; i < sizeof now; ++i) {
            if (i >= s->begin && i < s->end)
                inside_diff += n[i] != m[i];
            else
                outside_diff += n[i] != d[i];
        }
        EXPECT_EQ(inside_diff, 0u);
        EXPECT_EQ(outside_diff, 0u);
    }
    // Every reserved id was met above as undefined.
    for (int id : kReserved)
        EXPECT_EQ(span_of(id), nullptr);
}

TEST_F(GlobalParamsTest, AllCopiesEveryMemberAndClearRestores) {
    GlobalParams img = marker_image();
    ASSERT_EQ(global_params_set(&img, GP_ALL), 0);
    GlobalParams now = current();
    // Goes span by span because a memcmp of the whole block would fail on the reserved words,
    // which hold 0x5A in the image and 0 in the block.
    for (const Span &s : kSpans) {
        SCOPED_TRACE("member " + std::to_string(s.id));
        EXPECT_EQ(memcmp(bytes(now) + s.begin, bytes(img) + s.begin, s.end - s.begin), 0);
    }
    // Reserved words are not data: they stay as they were.
    EXPECT_EQ(now.reserved_4, 0);
    EXPECT_EQ(now.reserved_46, 0);

    ASSERT_EQ(global_params_set(nullptr, GP_CLEAR), 0);
    now = current();
    EXPECT_EQ(memcmp(&now, &defaults_, sizeof now), 0);
}

TEST_F(GlobalParamsTest, TextsAreBoundedAndTerminated) {
    GlobalParams img;
    global_params_image_init(&img);
    memset(img.main_ip, 'Z', sizeof img.main_ip); // no terminator at all
    memset(img.imu_aux_text, 'A', sizeof img.imu_aux_text);
    // A different letter for each text reveals a copy that runs from one into the other; the
    // single id GP_IMU_TEXT publishes both.
    memset(img.imu_text, 'I', sizeof img.imu_text);
    ASSERT_EQ(global_params_set(&img, GP_MAIN_IP), 0);
    ASSERT_EQ(global_params_set(&img, GP_IMU_TEXT), 0);
    GlobalParams now = current();
    EXPECT_EQ(std::string(now.main_ip), std::string(kGpMainIpSize - 1, 'Z'));
    EXPECT_EQ(std::string(now.imu_aux_text), std::string(kGpOverlayTextSize - 1, 'A'));
    EXPECT_EQ(std::string(now.imu_text), std::string(kGpOverlayTextSize - 1, 'I'));

    // A shorter text replaces a longer one completely.
    strcpy(img.main_ip, "1.2.3.4");
    ASSERT_EQ(global_params_set(&img, GP_MAIN_IP), 0);
    now = current();
    EXPECT_STREQ(now.main_ip, "1.2.3.4");
    EXPECT_EQ(now.main_ip[kGpMainIpSize - 2], '\0');

    // The whole-block copy terminates texts too.
    memset(img.gps_text, 'G', sizeof img.gps_text);
    memset(img.chip_id, 'C', sizeof img.chip_id);
    ASSERT_EQ(global_params_set(&img, GP_ALL), 0);
    now = current();
    EXPECT_EQ(strlen(now.gps_text), kGpOverlayTextSize - 1);
    EXPECT_EQ(strlen(now.chip_id), kGpChipIdSize - 1);
}

TEST_F(GlobalParamsTest, ActivityWordsOfMinusOneStayUnchanged) {
    GlobalParams img;
    global_params_image_init(&img);
    img.activity.uvc_output_active = 1;
    ASSERT_EQ(global_params_set(&img, GP_ACTIVITY), 0);

    // Resets uvc_output_active to -1 in the image, so the 1 published before must survive the
    // second set.
    global_params_image_init(&img);
    img.activity.ws_mediaserver_active = 1;
    img.activity.lcd_sleep_active = 0;
    ASSERT_EQ(global_params_set(&img, GP_ACTIVITY), 0);

    GlobalParams now = current();
    EXPECT_EQ(now.activity.uvc_output_active, 1);
    EXPECT_EQ(now.activity.ws_mediaserver_active, 1);
    EXPECT_EQ(now.activity.lcd_sleep_active, 0);
    EXPECT_EQ(now.activity.web_active, 0);

    // A fresh image handed over whole must not turn the words into -1.
    global_params_image_init(&img);
    // A real change next to the untouched activity words shows that the GP_ALL call did copy the
    // image.
    img.product_id = 27;
    ASSERT_EQ(global_params_set(&img, GP_ALL), 0);
    now = current();
    EXPECT_EQ(now.product_id, 27);
    EXPECT_EQ(now.activity.uvc_output_active, 1);
    EXPECT_EQ(now.activity.ws_mediaserver_active, 1);
    EXPECT_EQ(now.activity.record_active, 0);
}

TEST_F(GlobalParamsTest, BadArgumentsChangeNothing) {
    GlobalParams img = marker_image();
    // GP_MEMBER_COUNT is the first id past the valid range, and the two reserved ids lie inside it
    // but have no member.
    for (int id : {-1, int(GP_MEMBER_COUNT), 1000, int(GP_RESERVED_4), int(GP_RESERVED_46)})
        EXPECT_EQ(global_params_set(&img, id), -1) << id;
    EXPECT_EQ(global_params_set(nullptr, GP_PRODUCT_ID), -1);
    EXPECT_EQ(global_params_set(nullptr, GP_ALL), -1);
    EXPECT_EQ(global_params_get(nullptr), -1);
    GlobalParams now = current();
    EXPECT_EQ(memcmp(&now, &defaults_, sizeof now), 0);
}

// Writers on several threads publish texts and their own activity word while
// readers copy the block: no reader may see half a text, and no writer's
// word may be lost to another writer's merge.
TEST_F(GlobalParamsTest, ConcurrentWritersAndReaders) {
    // kWriters must not exceed ACT_WORD_COUNT, as writer w owns words[w]. The final check derives
    // its expected value from kRounds.
    constexpr int kWriters = 4, kReaders = 3, kRounds = 3000;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                GlobalParams p;
                global_params_get(&p);
                // strnlen keeps the read inside the field even if a faulty copy lost its
                // terminator.
                std::string ip(p.main_ip, strnlen(p.main_ip, sizeof p.main_ip));
                // Until the first writer publishes, the block still holds the placeholder address,
                // which is no torn text.
                if (ip == kGpNoAddress)
                    continue;
                // A whole text is one writer's letter repeated, either 3 or kGpMainIpSize - 1
                // times. "aab" fails as mixed, and "aaaaa" fails by its length although its
                // letters agree.
                bool uniform = !ip.empty() && ip.find_first_not_of(ip[0]) == std::string::npos;
                if (!uniform || (ip.size() != 3 && ip.size() != kGpMainIpSize - 1))
                    ++torn;
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < kRounds; ++i) {
                GlobalParams img;
                global_params_image_init(&img);
                // Alternating long and short texts makes an incomplete overwrite visible as a
                // wrong length.
                size_t len = (i & 1) ? 3 : kGpMainIpSize - 1;
                memset(img.main_ip, 0, sizeof img.main_ip);
                memset(img.main_ip, 'a' + w, len);
                global_params_set(&img, GP_MAIN_IP);
                int32_t words[ACT_WORD_COUNT];
                memcpy(words, &img.activity, sizeof words);
                // The other words keep the -1 from the init, so this set leaves the other writers'
                // words alone.
                words[w] = i & 1;
                memcpy(&img.activity, words, sizeof words);
                global_params_set(&img, GP_ACTIVITY);
            }
        });
    for (auto &t : writers)
        t.join();
    // Set only after the writers have joined, so that readers keep copying for as long as anything
    // is being written.
    stop = true;
    for (auto &t : readers)
        t.join();

    EXPECT_EQ(torn.load(), 0);
    GlobalParams now = current();
    int32_t words[ACT_WORD_COUNT];
    memcpy(words, &now.activity, sizeof words);
    // The last round is i = 2999, which is odd, so words 0 to 3 must end as 1; the words beyond
    // them had no writer and stay 0.
    for (int w = 0; w < ACT_WORD_COUNT; ++w)
        EXPECT_EQ(words[w], w < kWriters ? (kRounds - 1) & 1 : 0) << "word " << w;
}

} // namespace
