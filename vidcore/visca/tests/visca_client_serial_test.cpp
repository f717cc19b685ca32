// The VISCA client's serial transports: the camera serial link on the USB
// serial adapter and the internal port "/dev/ttyS1", each a pseudo-terminal
// linked under a test root with the simulated board, the fake camera on
// the far end.
#include "board_fixture.h"

#include "board.h"
#include "../../ptz/ptz.h"
#include "global_params.h"
#include "product_config.h"
#include "pty_line.h"
#include "visca.h"
#include "visca_peer.h"

#include <memory>

namespace {

using e2e::Bytes;
using e2e::FakeCamera;
using e2e::visca_hex;

class ViscaClientSerial : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        put_product(0, &cfg_);
        serial_mode_gpio_init();
    }
    void TearDown() override {
        cam_.reset();
        client_.reset();
        line_.reset();
        BoardTest::TearDown();
    }
    // The camera on the far end of <root>/dev/<tty>.
    FakeCamera &plug(const std::string &tty) {
        line_ = std::make_unique<e2e::PtyLine>(root_, tty);
        EXPECT_TRUE(line_->ok());
        cam_ = std::make_unique<FakeCamera>(line_->master);
        return *cam_;
    }
    std::vector<std::string> got() const {
        std::vector<std::string> out;
        for (const Bytes &b : cam_->received())
            out.push_back(visca_hex(b));
        return out;
    }
    ProductConfig cfg_;
    std::unique_ptr<e2e::PtyLine> line_;
    std::unique_ptr<FakeCamera> cam_;
    std::unique_ptr<ViscaClient> client_ = std::make_unique<ViscaClient>();
};

Json serial_cmd(const char *group, const char *opt, Json data = Json::object()) {
    return {{"group", group}, {"opt", opt}, {"data", data}};
}

TEST_F(ViscaClientSerial, InternalPortOpensAtTheFirstSendAndDecodesByItsRules) {
    ViscaClient &c = *client_;
    // The port is not there yet: the open still succeeds, sends go nowhere.
    ASSERT_EQ(Init_VISCA_Client_Serial(&c, 3, 4, 2), 0);
    EXPECT_EQ(c.baud_rate, 38400);
    EXPECT_EQ(Get_Connect_Status(&c), 1);
    Set_VISCA_Client_Speed(&c, 1, 24, 23, 0, 0);
    Json reply = Json::object();
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("ptz_ctrl", "gohome"), reply, 0), 1);
    EXPECT_EQ(c.serial_fd, -1);

    FakeCamera &cam = plug("ttyS1");
    cam.set_address(2);
    // Commands are not awaited here: unread acknowledgements would stand
    // in front of the inquiry's answer.
    cam.set_answer(FakeCamera::Answer::never);
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("ptz_ctrl", "zoom", {{"zoom_speed", -100}}), reply, 0), 1);
    EXPECT_GE(c.serial_fd, 0);
    // The internal port takes any 4-byte answer and reads its low nibble.
    cam.set_inquiry("09 04 38", "50 13 FF");
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("ptz_ctrl", "get_focus_mode"), reply, 0), 0);
    EXPECT_EQ(reply["data"], (Json{{"mode_id", 1}}));
    EXPECT_TRUE(c.internal_inquiry_cache.contains("get_focus_mode"));
    EXPECT_FALSE(c.inquiry_cache.contains("get_focus_mode"));
    // The flip toggle of the internal port is its own.
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("ptz_ctrl", "picture_flip"), reply, 0), 1);
    ASSERT_TRUE(cam.wait_received(3));
    EXPECT_EQ(got(), (std::vector<std::string>{"82 01 04 07 37 FF", "82 09 04 38 FF", "82 01 04 66 02 FF"}));
    EXPECT_EQ(c.internal_flip_toggle, 0);
    EXPECT_EQ(c.flip_toggle, 1);

    // Closing keeps the internal port's answers and toggles.
    Close_VISCA_Client(&c);
    EXPECT_EQ(c.serial_fd, -1);
    EXPECT_TRUE(c.internal_inquiry_cache.contains("get_focus_mode"));
    EXPECT_EQ(c.internal_flip_toggle, 0);
}

TEST_F(ViscaClientSerial, CameraSerialLinkCarriesCommandsAndInquiries) {
    ViscaClient &c = *client_;
    // No adapter: the link refuses.
    EXPECT_EQ(Init_VISCA_Client_Serial(&c, 2, 2, 1), -1);
    EXPECT_EQ(Get_Connect_Status(&c), 0);

    FakeCamera &cam = plug("ttyUSB0");
    ASSERT_EQ(Init_VISCA_Client_Serial(&c, 2, 2, 1), 0);
    EXPECT_EQ(c.baud_rate, 9600);
    EXPECT_EQ(Get_Connect_Status(&c), 1);
    // The link is the process's one: a second client cannot take it.
    ViscaClient second;
    EXPECT_EQ(Init_VISCA_Client_Serial(&second, 2, 2, 1), -1);

    Set_VISCA_Client_Speed(&c, 1, 24, 23, 0, 0);
    Json reply = Json::object();
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("ptz_ctrl", "pan_tilt", {{"pan_speed", 50}, {"tilt_speed", 0}}),
                                  reply, 0),
              1);
    EXPECT_EQ(c.link_status, 1);
    cam.set_inquiry("09 04 4B", "50 00 00 01 0F FF");
    EXPECT_EQ(Send_VISCA_JSON_CMD(&c, serial_cmd("image", "get_iris"), reply, 0), 0);
    EXPECT_EQ(reply["data"], (Json{{"iris", 31}}));
    ASSERT_TRUE(cam.wait_received(2));
    EXPECT_EQ(got(), (std::vector<std::string>{"81 01 06 01 0C 00 01 03 FF", "81 09 04 4B FF"}));

    // Six unanswered commands mark the link silent; it still reports ready.
    cam.set_answer(FakeCamera::Answer::never);
    const uint8_t stop[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Send_Raw_CMD(&c, stop, 6), 1);
    EXPECT_EQ(c.link_status, 2);
    Close_VISCA_Client(&c);
    EXPECT_EQ(camera_serial_link_is_ready(), 0);
    EXPECT_EQ(Init_VISCA_Client_Serial(&second, 2, 2, 1), 0); // free again
    Close_VISCA_Client(&second);
}

} // namespace
