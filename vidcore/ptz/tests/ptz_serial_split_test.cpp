// Frame cutting on the serial PTZ line: what each read leaves in the
// buffer, which frames come out, and product 10's joining.
#include "ptz_serial_split.h"

#include <gtest/gtest.h>

namespace {

using B = SerialBytes;

const B kPelcoD = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
// X = 01^00^02^20^00 = 0x23; controllers that fold in A0 and AF send X^0F.
const B kPelcoP = {0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x23};
const B kPelcoPFolded = {0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2C};
const B kVisca = {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x01, 0x03, 0xFF};

B cat(std::initializer_list<B> parts) {
    B out;
    for (const B &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct FeedCase {
    const char *name;
    int product;
    std::vector<B> reads;    // fed one after the other
    SerialFrames frames;     // all frames that came out
    B left;                  // what the buffer holds afterwards
};

TEST(SerialSplit, FeedTable) {
    const std::vector<FeedCase> cases = {
        {"pelco-d whole", 0, {kPelcoD}, {kPelcoD}, {}},
        {"pelco-d in 3 + 4", 0, {B(kPelcoD.begin(), kPelcoD.begin() + 3), B(kPelcoD.begin() + 3, kPelcoD.end())},
         {kPelcoD}, {}},
        {"two pelco-d in one read", 0, {cat({kPelcoD, kPelcoD})}, {kPelcoD, kPelcoD}, {}},
        // A stray byte before the frame leaves with it, so the next frame
        // does not start behind it.
        {"pelco-d after garbage", 0, {cat({{0x11}, kPelcoD}), kVisca}, {kPelcoD, kVisca}, {}},
        {"pelco-d bad checksum", 0, {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x28}}, {},
         {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x28}},
        // Address 0 is no camera's.
        {"pelco-d address 0", 0, {{0xFF, 0x00, 0x00, 0x08, 0x00, 0x20, 0x28}}, {},
         {0xFF, 0x00, 0x00, 0x08, 0x00, 0x20, 0x28}},
        // Checksum 0xFF: the frame is not lost to the last-0xFF rule.
        {"pelco-d checksum ff", 0, {{0xFF, 0x01, 0x00, 0x08, 0x00, 0xF6, 0xFF}},
         {{0xFF, 0x01, 0x00, 0x08, 0x00, 0xF6, 0xFF}},
         {}},
        {"pelco-p", 0, {kPelcoP}, {kPelcoP}, {}},
        {"pelco-p folded checksum", 0, {kPelcoPFolded}, {kPelcoPFolded}, {}},
        {"pelco-p bad checksum", 0, {{0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x24}}, {},
         {0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x24}},
        // Product 22's controllers: a bad checksum is repaired, a start byte
        // FF becomes A0.
        {"22 pelco-p bad checksum", 22, {{0xA0, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x24}}, {kPelcoP}, {}},
        {"22 pelco-p start ff", 22, {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x00}}, {kPelcoP}, {}},
        {"visca", 0, {kVisca}, {kVisca}, {}},
        // Mixed protocols in one read: each frame is found.
        {"visca then pelco-d", 0, {cat({kVisca, kPelcoD})}, {kVisca, kPelcoD}, {}},
        {"visca, pelco-d and a v5 frame", 0,
         {{0x81, 0x01, 0x04, 0x3F, 0x03, 0x07, 0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29, 0x04, 0x00, 0x02, 0xFF}},
         {{0x81, 0x01, 0x04, 0x3F, 0x03, 0x07, 0xFF}, kPelcoD, {0x04, 0x00, 0x02, 0xFF}},
         {}},
        {"visca, stray ff, visca", 0, {cat({kVisca, {0xFF}, kVisca})}, {kVisca, kVisca}, {}},
        {"pelco-d then visca then pelco-p", 0, {cat({kPelcoD, kVisca, kPelcoP})}, {kPelcoD, kVisca, kPelcoP}, {}},
        {"visca in pieces", 0, {{0x81, 0x01}, {0x06, 0x01, 0x0C, 0x0C, 0x01, 0x03, 0xFF}}, {kVisca}, {}},
        {"visca two and a tail", 0, {{0x81, 0x09, 0x04, 0x00, 0xFF, 0x81, 0x01, 0x04, 0x00, 0x02, 0xFF, 0x81, 0x01}},
         {{0x81, 0x09, 0x04, 0x00, 0xFF}, {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}},
         {0x81, 0x01}},
        // A lone 0xFF is no frame and does not stay.
        {"visca lone ff", 0, {{0xFF, 0x88, 0x30, 0x01, 0xFF}}, {{0x88, 0x30, 0x01, 0xFF}}, {}},
        {"visca over ip header", 0, {{0x02, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x09, 0x00, 0xFF}},
         {{0x02, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x09, 0x00, 0xFF}},
         {}},
        {"ten bytes of noise stay", 0, {B(10, 0x11)}, {}, B(10, 0x11)},
        {"twenty bytes of noise go at once", 0, {B(20, 0x11)}, {}, {}},
        {"noise past 16 over two reads", 0, {B(10, 0x11), B(7, 0x11)}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRxBuffer rx;
        SerialFrames got;
        for (const B &r : c.reads)
            for (auto &f : serial_rx_feed(rx, r.data(), r.size(), c.product))
                got.push_back(f);
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(rx.bytes, c.left);
    }
}

TEST(SerialSplit, PelcoPLenientOnlyOnProduct22) {
    const B start_ff = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x00};
    EXPECT_TRUE(split_pelco_p_frames(start_ff.data(), start_ff.size(), 0).empty());
    EXPECT_EQ(split_pelco_p_frames(start_ff.data(), start_ff.size(), 22), SerialFrames{kPelcoP});
    // Without the end byte AF not even product 22 takes it.
    B no_end = start_ff;
    no_end[6] = 0xAE;
    EXPECT_TRUE(split_pelco_p_frames(no_end.data(), no_end.size(), 22).empty());
}

TEST(SerialSplit, OverlongFrameDropped) {
    // Nothing can hold a frame past 1024 bytes: it is dropped and counted,
    // and the buffer does not keep it.
    SerialRxBuffer rx;
    B head(10, 0x81);
    serial_rx_feed(rx, head.data(), head.size(), 0);
    B body(1020, 0x01);
    body.push_back(0xFF);
    int dropped = 0;
    EXPECT_TRUE(serial_rx_feed(rx, body.data(), body.size(), 0, &dropped).empty());
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(rx.bytes.empty());
}

TEST(SerialSplit, ProductTenJoining) {
    const B report = {0x90, 0x66, 0x00, 0xFF, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF};
    struct Case {
        const char *name;
        std::vector<B> pieces;
        SerialFrames queued;
        bool any_dropped;
    };
    const std::vector<Case> cases = {
        {"cut at the inner ff", {{0x90, 0x66, 0x00, 0xFF}, {0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF}}, {report}, false},
        {"whole report", {report}, {report}, false},
        {"other frames pass", {kVisca}, {kVisca}, false},
        {"three pieces", {{0x90, 0x66, 0xFF}, {0x01, 0xFF}, {0x12, 0x34, 0x01, 0x02, 0x03, 0xFF}},
         {{0x90, 0x66, 0xFF, 0x01, 0xFF, 0x12, 0x34, 0x01, 0x02, 0x03, 0xFF}},
         false},
        // A piece that overshoots 11 bytes ends the join; the piece itself
        // goes on as a frame of its own.
        {"overshoot", {{0x90, 0x66, 0x00, 0xFF}, kVisca}, {kVisca}, true},
        {"restart", {{0x90, 0x66, 0xFF}, {0x90, 0x66, 0x00, 0xFF}, {0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF}},
         {report},
         false},
        {"too long a head", {B{0x90, 0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF}}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialJoin join;
        SerialFrames got;
        bool any = false;
        for (const B &p : c.pieces) {
            bool dropped = false;
            for (auto &q : serial_join_feed(join, p, &dropped))
                got.push_back(q);
            any = any || dropped;
        }
        EXPECT_EQ(got, c.queued);
        EXPECT_EQ(any, c.any_dropped);
    }
}

} // namespace
