/*
 * Checks the Pelco frame builders and the receipt checks against fixed byte tables. The first
 * table runs through the builders, comparing the bytes, the printed line and the room behind the
 * frame, and hands each built frame to the validator of its own protocol. The second gives the
 * same bytes to four checks at once, so a frame of one protocol is also shown to fail the others.
 * The last test walks the checksum byte through its 256 values and cuts good frames short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelco_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Proto { D, P };

// One call to a builder with its expected result. The length of frame also carries the protocol's
// frame size, 7 bytes for Pelco-D and 8 for Pelco-P, and the test takes from it where the
// untouched bytes begin.
struct BuildCase {
    const char *what;
    Proto proto;
    int address;
    int code;  // command 1 and 2 as pelco_code gives them
    // Held as int so that preset 300 can be passed whole: the frame carries 300 - 256 = 44 (0x2C),
    // and the checksum is taken over that cut byte, 0x01 + 0x03 + 0x2C = 0x30.
    int data1, data2;
    Bytes frame;
    const char *line;
};

// Frames as a camera must see them, and the diagnostic line with the
// arguments as given (a preset above 255 prints whole, its byte is cut).
const BuildCase kBuildCases[] = {
    {"D pan left", D, 1, PELCOD_PAN_LEFT, 0x20, 0, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25},
     "ptz_addr 1,cmnd1 0,cmnd2 4,data1 32,data2 0,cksm 37\n"},
    {"P pan left", P, 1, PELCOP_PAN_LEFT, 0x20, 0, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25},
     "ptz_addr 1,cmnd1 0,cmnd2 4,data1 32,data2 0,cksm 37\n"},
    {"D go to preset 5", D, 1, PELCOD_GO_TO_PRESET, 0, 5, {0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D},
     "ptz_addr 1,cmnd1 0,cmnd2 7,data1 0,data2 5,cksm 13\n"},
    {"D stop", D, 1, PELCOP_STOP, 0, 0, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
     "ptz_addr 1,cmnd1 0,cmnd2 0,data1 0,data2 0,cksm 1\n"},
    {"P stop", P, 1, PELCOP_STOP, 0, 0, {0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x01},
     "ptz_addr 1,cmnd1 0,cmnd2 0,data1 0,data2 0,cksm 1\n"},
    {"D set preset 300", D, 1, PELCOD_SET_PRESET, 0, 300, {0xFF, 0x01, 0x00, 0x03, 0x00, 0x2C, 0x30},
     "ptz_addr 1,cmnd1 0,cmnd2 3,data1 0,data2 300,cksm 48\n"},
    {"P go to preset 300", P, 1, PELCOP_GO_TO_PRESET, 0, 300, {0xA0, 0x01, 0x00, 0x07, 0x00, 0x2C, 0xAF, 0x2A},
     "ptz_addr 1,cmnd1 0,cmnd2 7,data1 0,data2 300,cksm 42\n"},
    {"D sum past a byte", D, 255, PELCOD_MOTION_UPLEFT, PELCO_PAN_TURBO, PELCO_SPEED_MAX,
     {0xFF, 0xFF, 0x00, 0x0C, 0x40, 0x3F, 0x8A}, "ptz_addr 255,cmnd1 0,cmnd2 12,data1 64,data2 63,cksm 138\n"},
    {"D focus near in command 1", D, 2, PELCOD_FOCUS_NEAR, 0, 0, {0xFF, 0x02, 0x01, 0x00, 0x00, 0x00, 0x03},
     "ptz_addr 2,cmnd1 1,cmnd2 0,data1 0,data2 0,cksm 3\n"},
    {"P focus near in command 1", P, 31, PELCOP_FOCUS_NEAR, 0, 0, {0xA0, 0x1F, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x1D},
     "ptz_addr 31,cmnd1 2,cmnd2 0,data1 0,data2 0,cksm 29\n"},
    {"P manual focus", P, 1, PELCOD_AUTO_FOCUS, 0, PELCO_FOCUS_MODE_MANUAL,
     {0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, "ptz_addr 1,cmnd1 0,cmnd2 43,data1 0,data2 2,cksm 40\n"},
};

// The Pelco-D checksum is the sum of the five bytes after the sync, cut to a byte: for address 255
// it is 255 + 0 + 12 + 64 + 63 = 394, sent as 394 - 256 = 138. Pelco-P sends the exclusive or of
// the same five bytes, 0x01 ^ 0x07 ^ 0x2C = 0x2A for preset 300.
TEST(PelcoFrame, BuildersWriteTheFrameAndItsLineAndNothingElse) {
    for (const BuildCase &c : kBuildCases) {
        SCOPED_TRACE(c.what);
        // 0xEE appears in no expected frame, so a builder that writes past its frame changes one
        // of the filler bytes checked below.
        Bytes buf(PELCOP_FRAME_SIZE + 2, 0xEE);
        testing::internal::CaptureStdout();
        const int rc = (c.proto == D ? pelco_d_build_frame : pelco_p_build_frame)(
            buf.data(), c.address, pelco_cmd1(c.code), pelco_cmd2(c.code), c.data1, c.data2);
        const std::string line = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.frame.size()), c.frame);
        for (size_t i = c.frame.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "byte " << i;
        // What we send must pass our own receipt check.
        const Bytes sent(buf.begin(), buf.begin() + c.frame.size());
        EXPECT_TRUE(c.proto == D ? pelco_d_frame_valid(sent.data(), sent.size())
                                 : pelco_p_frame_valid(sent.data(), sent.size()));
    }
}

// The four flags are independent. p_end is looser than p_valid: the rows with a wrong start, a
// wrong checksum or no checksum at all still have 0xAF at index 6 and expect true.
struct CheckCase {
    const char *what;
    Bytes bytes;
    bool d_valid, p_valid, p_end, visca_ip;
};

// The rows expect a VISCA-over-IP frame to open with 0x01 or 0x02 and to be longer than its 8-byte
// header; the header alone and the bare message are refused.
const CheckCase kCheckCases[] = {
    {"D pan left", {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}, true, false, false, false},
    {"D stop at 255", {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}, true, false, false, false},
    {"D bad sum", {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x26}, false, false, false, false},
    {"D address 0", {0xFF, 0x00, 0x00, 0x04, 0x20, 0x00, 0x24}, false, false, false, false},
    {"D wrong sync", {0xFE, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}, false, false, false, false},
    {"D frame with a trailing byte", {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25, 0xFF}, false, false, false, false},
    {"P sent form", {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25}, false, true, true, false},
    {"P start and end folded in", {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x2A}, false, true, true, false},
    {"P address 0", {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x00}, false, true, true, false},
    {"P bad checksum", {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x24}, false, false, true, false},
    {"P wrong end", {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAE, 0x25}, false, false, false, false},
    {"P wrong start", {0xA1, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25}, false, false, true, false},
    {"P cut before its checksum", {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF}, false, false, true, false},
    {"VISCA-over-IP command", {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF},
     false, false, false, true},
    {"VISCA-over-IP inquiry, 9 bytes", {0x01, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0xFF}, false, false, false,
     true},
    {"VISCA-over-IP reply type 2", {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0xFF}, false, false, false, true},
    {"VISCA-over-IP header cut at 8", {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}, false, false, false, false},
    {"VISCA-over-IP control type 3", {0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01}, false, false, false,
     false},
    {"bare VISCA message", {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF, 0x00, 0x00, 0x00}, false, false, false, false},
    {"nothing", {}, false, false, false, false},
};

TEST(PelcoFrame, ReceiptChecks) {
    for (const CheckCase &c : kCheckCases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy, so a read past the end shows under ASan.
        const Bytes b(c.bytes);
        // The empty row passes null with length 0, which the checks must refuse without reading.
        const uint8_t *p = b.empty() ? nullptr : b.data();
        EXPECT_EQ(pelco_d_frame_valid(p, b.size()), c.d_valid);
        EXPECT_EQ(pelco_p_frame_valid(p, b.size()), c.p_valid);
        EXPECT_EQ(pelco_p_end_byte_ok(p, b.size()), c.p_end);
        EXPECT_EQ(is_visca_over_ip_frame(p, b.size()), c.visca_ip);
    }
}

// Every value of the checksum byte: Pelco-D takes exactly the sum, Pelco-P
// exactly its two forms; and no prefix of a good frame passes.
TEST(PelcoFrame, ChecksumsAcceptOnlyTheirForms) {
    Bytes d = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x00};
    Bytes p = {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x00};
    std::vector<int> d_ok, p_ok;
    for (int v = 0; v < 256; ++v) {
        d[6] = (uint8_t)v;
        p[7] = (uint8_t)v;
        if (pelco_d_frame_valid(d.data(), d.size())) d_ok.push_back(v);
        if (pelco_p_frame_valid(p.data(), p.size())) p_ok.push_back(v);
    }
    EXPECT_EQ(d_ok, std::vector<int>({0x25}));
    // 0x25 is 0x01 ^ 0x04 ^ 0x20; folding in the start and end bytes brings in 0xA0 ^ 0xAF = 0x0F
    // and gives 0x2A. The values come in rising order because the loop counts up.
    EXPECT_EQ(p_ok, std::vector<int>({0x25, 0x2A}));

    // The loop leaves 0xFF in both checksum bytes; without good values here the prefixes below
    // would be cut from a bad frame.
    d[6] = 0x25;
    p[7] = 0x25;
    for (size_t n = 0; n < d.size(); ++n) EXPECT_FALSE(pelco_d_frame_valid(Bytes(d.begin(), d.begin() + n).data(), n));
    for (size_t n = 0; n < p.size(); ++n) EXPECT_FALSE(pelco_p_frame_valid(Bytes(p.begin(), p.begin() + n).data(), n));
}

}  // namespace
