// The webcam's camera controls as the host sees them: pan/tilt moves and
// reads through the PTZ module, the exposure mode, the request error code.
#include "uvcout_fixture.h"

using namespace uvctest;

namespace {

class UvcCtrlTest : public UvcFixture {};

// Pan fills bytes 0 to 3 and tilt bytes 4 to 7, in the machine's own byte order. The same layout
// serves as the payload of a write and as the expected data of a read.
std::vector<uint8_t> pair_bytes(int32_t pan, int32_t tilt) {
    std::vector<uint8_t> b(8);
    memcpy(b.data(), &pan, 4);
    memcpy(b.data() + 4, &tilt, 4);
    return b;
}

// Answers position queries alone; the reply to a move, whose "opt" is "control", stays untouched.
// The lock is needed because handle() copies the script under the same mutex on the message
// thread.
void script_ptz_position(int pan, int tilt) {
    std::lock_guard<std::mutex> lk(UvcFixture::rec_.mu);
    UvcFixture::rec_.script = [pan, tilt](const Json &q, Json &a) {
        if (q["target"]["path"] == "ptz" && q["opt"] == "get_current_info")
            a["data"] = {{"pan", pan}, {"tilt", tilt}};
    };
}

constexpr int kPanTilt = 13;
constexpr int kAeMode = 2;

// The two sides of home are scaled separately. Pan 311400 is half of 622800, so the motor goes to
// 5000 + 5000 / 2 = 7500. Tilt has unequal ends, -190800 and 324000, so 162000 is half of the
// upper side and gives 2000 + 2000 / 2 = 3000.
TEST_F(UvcCtrlTest, PanTiltMovesAroundTheHomePosition) {
    struct Case {
        int32_t pan, tilt;
        int motor_pan, motor_tilt;
    };
    // Pan maximum 10000, home 5000; tilt maximum 4000, home 2000.
    const Case cases[] = {
        {311400, 0, 7500, 2000},
        {-622800, -190800, 0, 0},
        {622800, 324000, 10000, 4000},
        {0, 162000, 5000, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << "," << c.tilt);
        // Without this, taken("ptz")[0] below would still be the move of the first case.
        rec_.clear();
        ASSERT_EQ(set(0, 1, kPanTilt, pair_bytes(c.pan, c.tilt)), uvc::kDone);
        // The write completes before the move is sent, so the message has to be waited for.
        ASSERT_TRUE(wait_for([] { return !rec_.taken("ptz").empty(); }));
        // The zeros hold the places of pan and tilt: the two assignments below replace values and
        // add no key to the text that is compared.
        Json expect = Json::parse(R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control",)"
                                  R"("opid":37,"data":{"pan":0,"tilt":0}})");
        expect["data"]["pan"] = c.motor_pan;
        expect["data"]["tilt"] = c.motor_tilt;
        EXPECT_EQ(rec_.taken("ptz")[0].dump(), expect.dump());
    }
}

TEST_F(UvcCtrlTest, PanTiltReadsTheCacheThenThePositionBack) {
    script_ptz_position(7500, 2000);
    ASSERT_EQ(set(0, 1, kPanTilt, pair_bytes(311400, 1234)), uvc::kDone);
    // The cache answers with the tilt as written, 1234, while the scripted position has tilt 2000,
    // which would read as 0. The two sources can therefore be told apart.
    Answer a = get(0, 1, kPanTilt, UVC_GET_CUR_, 8);
    ASSERT_EQ(a.status, uvc::kDone);
    EXPECT_EQ(a.data, pair_bytes(311400, 1234));
    ASSERT_TRUE(wait_for([] { return rec_.taken("ptz").size() == 1u; })); // the move; no read-back
    // About 3.1 s after the last command the cache is forgotten.
    ASSERT_TRUE(wait_for([] { return uvcout_instance().cached_pan.load() == kUvcNoCache; }));
    // With the cache gone the motor position is queried and mapped back: 7500 is halfway from 5000
    // to 10000, so pan is 311400, and tilt 2000 is home, so 0.
    a = get(0, 1, kPanTilt, UVC_GET_CUR_, 8);
    ASSERT_EQ(a.status, uvc::kDone);
    EXPECT_EQ(a.data, pair_bytes(311400, 0));
    ASSERT_EQ(rec_.taken("ptz").size(), 2u);
    EXPECT_EQ(rec_.taken("ptz")[1].dump(),
              R"({"target":{"path":"ptz","group":"getinfo"},"group":"ptz","opt":"get_current_info"})");
    // A reply without the position answers home.
    {
        std::lock_guard<std::mutex> lk(rec_.mu);
        rec_.script = nullptr;
    }
    // Getting 0, 0 here instead of 311400, 0 also shows that the read before did not fill the
    // cache again.
    EXPECT_EQ(get(0, 1, kPanTilt, UVC_GET_CUR_, 8).data, pair_bytes(0, 0));
}

TEST_F(UvcCtrlTest, FixedAnswersAndRefusals) {
    struct Case {
        int entity, selector;
        uint8_t request;
        int status;
        std::vector<uint8_t> data;
        int code;
    };
    // The order of the rows matters. The selectors 11, 2 and 3 expect 7 because the GET_LEN row
    // above them left it; moved behind a row that sets 6, they would fail.
    const Case cases[] = {
        {1, kPanTilt, UVC_GET_MIN_, uvc::kDone, pair_bytes(-622800, -190800), 0},
        {1, kPanTilt, UVC_GET_MAX_, uvc::kDone, pair_bytes(622800, 324000), 0},
        {1, kPanTilt, UVC_GET_RES_, uvc::kDone, pair_bytes(3600, 3600), 0},
        {1, kPanTilt, UVC_GET_DEF_, uvc::kDone, pair_bytes(0, 0), 0},
        {1, kPanTilt, UVC_GET_INFO_, uvc::kDone, {3}, 0},
        {1, kPanTilt, UVC_GET_LEN_, uvc::kStalled, {}, 7},
        {1, kAeMode, UVC_GET_DEF_, uvc::kDone, {2}, 0},
        {1, kAeMode, UVC_GET_RES_, uvc::kDone, {15}, 0},
        {1, kAeMode, UVC_GET_INFO_, uvc::kDone, {3}, 0},
        {1, kAeMode, UVC_GET_LEN_, uvc::kStalled, {}, 7},
        // Declared controls without effect keep the code of the request before.
        {1, 11, UVC_GET_CUR_, uvc::kStalled, {}, 7},
        {2, 2, UVC_GET_CUR_, uvc::kStalled, {}, 7},
        {1, 3, UVC_GET_CUR_, uvc::kStalled, {}, 7},
        {2, 14, UVC_GET_CUR_, uvc::kStalled, {}, 6},
        {0, 5, UVC_GET_CUR_, uvc::kStalled, {}, 6},
        {3, 1, UVC_GET_CUR_, uvc::kStalled, {}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "entity " << c.entity << " selector " << c.selector << " request "
                                        << int(c.request));
        Answer a = get(0, c.entity, c.selector, c.request, 8);
        EXPECT_EQ(a.status, c.status);
        // Stalled rows have no expected bytes, so for them the status and the code are what
        // counts.
        if (!c.data.empty()) {
            EXPECT_EQ(a.data, c.data);
        }
        // Reading the code is itself a request to entity 0, yet it must leave the code as it was,
        // or the rows that expect an earlier 7 could not pass.
        EXPECT_EQ(error_code(), c.code);
    }
}

// The ids 0, 1, 2 and 3 answer 2, 1, 4 and 8, one bit each. An unknown id such as 9 answers 0
// without an error, while a reply lacking "mode" answers 0 and sets code 1; neither stalls.
TEST_F(UvcCtrlTest, ExposureModeFollowsTheCameraSettings) {
    struct Case {
        Json data;
        uint8_t answer;
        int code;
    };
    const Case cases[] = {
        {{{"mode", {{"selected_id", 0}}}}, 2, 0}, {{{"mode", {{"selected_id", 1}}}}, 1, 0},
        {{{"mode", {{"selected_id", 2}}}}, 4, 0}, {{{"mode", {{"selected_id", 3}}}}, 8, 0},
        {{{"mode", {{"selected_id", 9}}}}, 0, 0}, {{{"other", 1}}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.dump());
        {
            std::lock_guard<std::mutex> lk(rec_.mu);
            // The script owns a copy, since handle() runs it outside the lock and may still be in
            // it when this pass ends.
            Json data = c.data;
            rec_.script = [data](const Json &q, Json &a) {
                if (q["target"]["path"] == "camera")
                    a["data"] = data;
            };
        }
        Answer a = get(0, 1, kAeMode, UVC_GET_CUR_, 1);
        ASSERT_EQ(a.status, uvc::kDone);
        EXPECT_EQ(a.data, std::vector<uint8_t>{c.answer});
        EXPECT_EQ(error_code(), c.code);
    }
    // The recorder is not cleared between cases, so back() is the query of the last one.
    EXPECT_EQ(rec_.taken("camera").back().dump(),
              R"({"target":{"path":"camera","group":"getinfo"},"group":"camera","opt":"get_exposure_info"})");
}

TEST_F(UvcCtrlTest, ShortPanTiltWriteMovesNothing) {
    // The data stage of six bytes is ignored; only the setup's length is 8.
    uvc::Setup s;
    s.bmRequestType = uvc::kClassOut;
    s.bRequest = UVC_SET_CUR_;
    s.wValue = kPanTilt << 8;
    // Entity 1 goes in the high byte and interface 0 in the low byte, as set() would build it.
    s.wIndex = 1 << 8;
    s.wLength = 6;
    testing::internal::CaptureStdout();
    // set_raw() waits for the closing response, which gives the output time to handle the data
    // before the console text is collected.
    EXPECT_EQ(set_raw(s, std::vector<uint8_t>(6, 1)), uvc::kDone);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("The length:6 is insufficient!"), std::string::npos);
    // The message thread runs every 100 ms; a move would have come by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(rec_.taken("ptz").empty());
}

// Values are clamped to the input range first, then scaled on their own side of the middle, and
// the result is cut to an integer.
TEST(UvcMapRange, PiecewiseAroundTheMiddle) {
    struct Case {
        int in_min, in_max, in_mid, out_min, out_max, out_mid, value, out;
    };
    // For value 2 in 0..3 with middle 1, the upper side 1..3 maps to 5..10 and gives 7.5, so 7. In
    // the last row the output middle 20 lies outside 0..10; plain scaling would give 20 - 10 * 20
    // / 50 = 16, but the middle itself is expected.
    const Case cases[] = {
        {-622800, 622800, 0, 0, 10000, 5000, 311400, 7500},
        {-622800, 622800, 0, 0, 10000, 5000, -311400, 2500},
        {-622800, 622800, 0, 0, 10000, 5000, 900000, 10000}, // clamped
        {-622800, 622800, 0, 0, 10000, 5000, -900000, 0},
        {0, 10000, 5000, -622800, 622800, 0, 7500, 311400},
        {0, 10000, 10000, -622800, 622800, 0, 12000, 0},     // in_max = in_mid
        {0, 3, 1, 0, 10, 5, 2, 7},                          // 7.5 truncated
        {0, 3, 1, 0, 10, 5, 0, 0},
        {0, 6, 3, 0, 10, 5, 1, 1},                           // 1.67 truncated
        {0, 100, 200, -622800, 622800, 0, 50, 0},            // home outside: centre
        {0, 100, 50, 0, 10, 20, 70, 20},
    };
    for (const Case &c : cases)
        EXPECT_EQ(uvc_map_range(c.in_min, c.in_max, c.in_mid, c.out_min, c.out_max, c.out_mid, c.value), c.out)
            << c.value;
}

} // namespace
