// The keypad line's frames without Qt: the serial side's cutting, the
// window's reassembly, decoding of every input type, the command frames,
// and a long seeded random stream through both layers.
#include "keypad_frames.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using kb::Bytes;

// Frames and notes go to two separate lists, so a case checks the order within each list but not
// whether a note came before or after a frame.
struct Cut {
    std::vector<Bytes> frames;
    std::vector<kb::SerialNote> notes;
};

// One cutter serves all the reads of a case, so a frame begun in one read can end in the next; the
// output lists are appended to across the calls.
Cut cut(const std::vector<Bytes> &reads) {
    kb::SerialCutter c;
    Cut out;
    for (const Bytes &r : reads)
        c.feed(r.data(), r.size(), out.frames, out.notes);
    return out;
}

TEST(KeypadSerialCut, CasesOfTheSerialPort) {
    struct Case {
        const char *name;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames;
        std::vector<size_t> incomplete; // sizes of "Discarding incomplete packet"
    };
    const Bytes f{0xFF, 0x01, 0x05, 0x01, 0x00, 0x07};
    // The cutter counts bytes and restarts at 0xFF. In "cut by a 0xFF" the bytes FF 01 05 are
    // pending when the next 0xFF arrives: they are discarded with a note of size 3 and that 0xFF
    // begins the new frame. In the value byte case four bytes are discarded and the last 0xFF
    // stays pending, so no frame comes out. The last byte of a frame is not checked as a sum,
    // since frames ending in 0 pass too.
    const std::vector<Case> cases = {
        {"whole", {f}, {f}, {}},
        {"split over two reads", {{0xFF, 0x01, 0x05}, {0x01, 0x00, 0x07}}, {f}, {}},
        {"cut by a 0xFF", {{0xFF, 0x01, 0x05, 0xFF, 0x01, 0x05, 0x01, 0x00, 0x07}}, {f}, {3}},
        {"six bytes without 0xFF pass", {{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 4, 5, 6}}, {}},
        {"a value byte 0xFF cuts the frame", {{0xFF, 0x01, 0x05, 0x01, 0xFF}}, {}, {4}},
        {"two frames in one read", {{0xFF, 1, 11, 1, 0, 0, 0xFF, 1, 11, 0, 0, 0}},
         {{0xFF, 1, 11, 1, 0, 0}, {0xFF, 1, 11, 0, 0, 0}}, {}},
        {"byte by byte", {{0xFF}, {1}, {5}, {1}, {0}, {7}}, {f}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cut got = cut(c.reads);
        EXPECT_EQ(got.frames, c.frames);
        std::vector<size_t> inc;
        for (const auto &n : got.notes) {
            EXPECT_EQ(n.kind, kb::SerialNote::Incomplete);
            inc.push_back(n.size);
        }
        EXPECT_EQ(inc, c.incomplete);
    }
}

// The window's reassembly: the frames it completes, over any reads.
std::vector<Bytes> assemble(const std::vector<Bytes> &reads) {
    // The reassembly state belongs to the caller: both variables live outside the loop over the
    // reads, so a frame split between reads goes on where it stopped.
    uint16_t frame[6] = {};
    int pos = 0;
    std::vector<Bytes> out;
    for (const Bytes &r : reads)
        for (uint8_t b : r)
            if (kb::input_step(frame, pos, b))
                out.push_back(Bytes(frame, frame + 6));
    return out;
}

TEST(KeypadInputReassembly, CasesOfTheWindow) {
    struct Case {
        const char *name;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames;
    };
    // Unlike the cutter, this layer takes nothing until it has seen a 0xFF. The seven 9s after a
    // whole frame are more than a frame's length, so they would show up as a false frame if they
    // were counted. A 0xFF inside a frame restarts it: FF 01 FF 01 0C 00 00 00 gives only the last
    // six bytes.
    const std::vector<Case> cases = {
        {"press then release of key 11", {{0xFF, 1, 0x0B, 1, 0, 0, 0xFF, 1, 0x0B, 0, 0, 0}},
         {{0xFF, 1, 0x0B, 1, 0, 0}, {0xFF, 1, 0x0B, 0, 0, 0}}},
        {"split FF 01 / 0B 00 00 00", {{0xFF, 1}, {0x0B, 0, 0, 0}}, {{0xFF, 1, 0x0B, 0, 0, 0}}},
        {"a restarted frame", {{0xFF, 1, 0xFF, 1, 0x0C, 0, 0, 0}}, {{0xFF, 1, 0x0C, 0, 0, 0}}},
        {"bytes before the first 0xFF dropped", {{1, 2, 3, 4, 5, 6, 0xFF, 1, 2, 1, 0, 0}},
         {{0xFF, 1, 2, 1, 0, 0}}},
        {"bytes after a frame dropped", {{0xFF, 1, 2, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9}}, {{0xFF, 1, 2, 1, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assemble(c.reads), c.frames);
    }
}

// Widens the bytes to the 16-bit array that decode_input reads; f must hold at least six bytes, as
// the loop does not check its size.
kb::InputEvent decode(Bytes f) {
    uint16_t frame[6];
    for (int i = 0; i < 6; ++i)
        frame[i] = f[i];
    return kb::decode_input(frame);
}

TEST(KeypadDecode, EveryType) {
    auto k = decode({0xFF, 1, 11, 1, 0, 0});
    EXPECT_EQ(k.type, kb::kKey);
    EXPECT_EQ(k.code, 11);
    EXPECT_EQ(k.state, 1);
    EXPECT_TRUE(k.sets_code);

    // The high four bits of the speed byte are the pan speed and the low four the tilt speed, with
    // 8 raised to 10: 0x38 gives pan 3 and tilt 10. The direction only sets the signs, so 2 gives
    // -3 and 10, while 0 and 9 leave both signed values at 0 and keep the plain speeds.
    struct Rock {
        int dir, byte;
        int pan, tilt, span, stilt;
    };
    const std::vector<Rock> rocks = {
        {1, 0x38, 3, 10, 3, 10},  {2, 0x38, 3, 10, -3, 10}, {3, 0x05, 0, 5, 0, 5},  {4, 0x05, 0, 5, 0, -5},
        {5, 0x80, 10, 0, 10, 0},  {6, 0x80, 10, 0, -10, 0}, {7, 0x12, 1, 2, 1, -2}, {8, 0x12, 1, 2, -1, -2},
        {0, 0x12, 1, 2, 0, 0},    {9, 0x12, 1, 2, 0, 0},
    };
    for (const Rock &r : rocks) {
        SCOPED_TRACE(r.dir);
        auto e = decode({0xFF, 2, 0, static_cast<uint8_t>(r.dir), static_cast<uint8_t>(r.byte), 0});
        EXPECT_EQ(e.type, kb::kRocker);
        EXPECT_EQ(e.speed_byte, r.byte);
        EXPECT_EQ(e.pan, r.pan);
        EXPECT_EQ(e.tilt, r.tilt);
        EXPECT_EQ(e.signed_pan, r.span);
        EXPECT_EQ(e.signed_tilt, r.stilt);
    }

    // Types 3 and 9 both give a signed zoom but code it differently. Type 3 is negative for
    // direction 2 and takes the speed as it is, except 8, which becomes 10. Type 9 is negative for
    // direction 1 and maps its speeds, 1 to 2, 3 to 7 and 4 to 10.
    EXPECT_EQ(decode({0xFF, 3, 0, 2, 7, 0}).zoom, -7);
    EXPECT_EQ(decode({0xFF, 3, 0, 1, 8, 0}).zoom, 10);
    EXPECT_EQ(decode({0xFF, 9, 0, 1, 3, 0}).zoom, -7);
    EXPECT_EQ(decode({0xFF, 9, 0, 0, 5, 0}).zoom, 5);
    EXPECT_EQ(decode({0xFF, 9, 0, 0, 1, 0}).zoom, 2);
    EXPECT_EQ(decode({0xFF, 9, 0, 0, 4, 0}).zoom, 10);
    auto knob = decode({0xFF, 7, 3, 2, 0, 0});
    EXPECT_EQ(knob.code, 3);
    EXPECT_EQ(knob.state, 2);
    EXPECT_EQ(decode({0xFF, 8, 6, 1, 0, 0}).code, 6);
    EXPECT_EQ(decode({0xFF, 4, 0, 1, 0, 0}).state, 1);
    auto v = decode({0xFF, 0x8F, 1, 2, 7, 0});
    EXPECT_EQ(v.version, "1.2.7");
    EXPECT_FALSE(v.sets_code);
    auto other = decode({0xFF, 10, 5, 5, 5, 0});
    EXPECT_EQ(other.type, 10);
    EXPECT_FALSE(other.sets_code);
}

TEST(KeypadCommandFrames, WorkedFramesAndVolumes) {
    // Form 1 sends four parameters in seven bytes, form 2 three parameters in six and ignores p4,
    // as the 77 shows. The last byte is the sum of all bytes after 0xFF, cut to eight bits: B1 +
    // 01 + 09 + 5A is 0x115, so 0x15 is sent. Code and parameters are cut to a byte before that.
    struct Case {
        int code, p1, p2, p3, p4, form;
        Bytes frame;
    };
    const std::vector<Case> cases = {
        {0x81, 0, 0, 0, 0, 2, {0xFF, 0x81, 0, 0, 0, 0x81}},
        {0x8F, 0, 0, 0, 0, 2, {0xFF, 0x8F, 0, 0, 0, 0x8F}},
        {0x9B, 1, 0, 0, 0, 2, {0xFF, 0x9B, 1, 0, 0, 0x9C}},
        {0x99, 22, 0, 255, 0, 1, {0xFF, 0x99, 0x16, 0, 0xFF, 0, 0xAE}},
        {0x99, 43, 255, 0, 0, 1, {0xFF, 0x99, 0x2B, 0xFF, 0, 0, 0xC3}},
        {0x9A, 3, 5, 255, 0, 2, {0xFF, 0x9A, 3, 5, 0xFF, 0xA1}},
        {0xAF, 20, 0, 0, 0, 2, {0xFF, 0xAF, 0x14, 0, 0, 0xC3}},
        {0x84, 1, 0, 0, 77, 2, {0xFF, 0x84, 1, 0, 0, 0x85}},
        {0x9D, 1, 1, 0, 0, 2, {0xFF, 0x9D, 1, 1, 0, 0x9F}},
        {0xB1, 1, 9, 90, 0, 2, {0xFF, 0xB1, 1, 9, 0x5A, 0x15}},
        {0x99, 255, 255, 255, 255, 1, {0xFF, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0x95}},
        {0xA0 + 256, 1 + 512, 2, 3, 0, 2, {0xFF, 0xA0, 1, 2, 3, 0xA6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kb::command_frame(c.code, c.p1, c.p2, c.p3, c.p4, c.form), c.frame) << std::hex << c.code;

    // The three bytes are not decimal digits: in these cases they add up to the volume. 50 becomes
    // 0, 5 and 45, and 100 becomes 1, 9 and 90.
    struct Vol {
        int v, h, t, u;
    };
    for (const Vol &v : std::vector<Vol>{{0, 0, 0, 0}, {7, 0, 0, 7}, {10, 0, 1, 9}, {50, 0, 5, 45}, {99, 0, 9, 90},
                                         {100, 1, 9, 90}}) {
        int b[3];
        kb::volume_bytes(v.v, b);
        EXPECT_EQ((std::vector<int>{b[0], b[1], b[2]}), (std::vector<int>{v.h, v.t, v.u})) << v.v;
    }

    int c[3];
    const int expect[8][3] = {{0, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 0, 9}, {9, 0, 9}, {9, 9, 0}, {9, 9, 9}, {0, 9, 9}};
    for (int i = 0; i < 8; ++i) {
        // Asserted and not just expected, because c has no values until a call succeeds.
        ASSERT_TRUE(kb::colour_bytes(i, 9, c));
        EXPECT_EQ((std::vector<int>{c[0], c[1], c[2]}), (std::vector<int>(expect[i], expect[i] + 3))) << i;
    }
    // Only the indexes 0 to 7 name a colour, so both neighbours of the range are refused.
    EXPECT_FALSE(kb::colour_bytes(8, 9, c));
    EXPECT_FALSE(kb::colour_bytes(-1, 9, c));
}

// A seeded random stream in random reads through the serial cutter and the
// window's reassembly: no frame is longer than six bytes, the serial side
// never holds more than a frame, every frame the window completes begins
// with its one 0xFF and is a run of the stream, and decoding each is safe.
TEST(KeypadRandomStream, BothLayersHold) {
    // The standard fixes the output of mt19937 for a given seed, so a failure comes back with the
    // same stream.
    std::mt19937 rng(20261231);
    Bytes stream(200000);
    for (auto &b : stream) {
        // Many 0xFF, so frames start and break often.
        const unsigned r = rng() % 8;
        b = r == 0 ? 0xFF : static_cast<uint8_t>(rng());
    }
    kb::SerialCutter cutter;
    std::vector<Bytes> serial;
    std::vector<kb::SerialNote> notes;
    size_t at = 0;
    while (at < stream.size()) {
        // A read has 0 to 39 bytes, so empty reads and reads with several frames both occur.
        const size_t n = std::min<size_t>(stream.size() - at, rng() % 40);
        cutter.feed(stream.data() + at, n, serial, notes);
        // The sixth byte completes a frame and empties the buffer, so at most five bytes may wait
        // between reads.
        ASSERT_LE(cutter.buffered(), 5u);
        at += n;
    }
    ASSERT_FALSE(serial.empty());
    size_t serial_bytes = 0;
    for (const Bytes &f : serial) {
        ASSERT_EQ(f.size(), 6u);
        serial_bytes += 6;
    }
    // More frame bytes than stream bytes would mean that some byte was handed out twice.
    ASSERT_LE(serial_bytes, stream.size());

    uint16_t frame[6] = {};
    int pos = 0;
    size_t complete = 0;
    for (const Bytes &f : serial)
        for (uint8_t b : f) {
            // pos is the index of the next write into frame, so it has to be within 0 to 5 before
            // each step.
            ASSERT_GE(pos, 0);
            ASSERT_LE(pos, 5);
            if (kb::input_step(frame, pos, b)) {
                ++complete;
                ASSERT_EQ(frame[0], 0xFF);
                for (int i = 1; i < 6; ++i)
                    ASSERT_LT(frame[i], 0xFF);
                // Serial frames start at a 0xFF or are whole garbage, so a
                // complete window frame is one serial frame.
                ASSERT_EQ(Bytes(frame, frame + 6), f);
                kb::InputEvent e = kb::decode_input(frame);
                ASSERT_EQ(e.type, frame[1]);
            }
        }
    // The checks inside the loop run only on completed frames; without this one a reassembly that
    // never completes any would pass.
    EXPECT_GT(complete, 0u);
}

} // namespace
