/*
 * Feeds byte chunks to the Pelco receiver and checks the PTZ messages it hands to its handler. The
 * handler here stores each message in a global list; feed clears that list, passes one chunk in
 * and turns what arrived into short strings, which the tables compare. Side 1 takes Pelco-D and
 * side 2 Pelco-P, and both addresses start at 1 for every test. Other tests compare the full
 * message text, the speed steps, the chunk size limits, address changes, and handlers that throw
 * or are absent.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ptz_control.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seen = std::vector<std::string>;

// record gets no context argument, so the messages reach the tests through this list. It outlives
// a test, which is why SetUp and feed both empty it.
std::vector<Json> g_messages;

int record(const Json &req, Json &) {
    g_messages.push_back(req);
    return 0;
}

// One message in short: "op N", "preset N id", "pan S", "tilt S", "focusmode M".
std::string brief(const Json &m) {
    const std::string opt = m["opt"];
    // Control messages with data are preset operations here: opid 29 with id 5 reads "preset 29
    // 5", while opid 2 without data reads "op 2".
    if (opt == "control")
        return m.contains("data") ? "preset " + std::to_string((int)m["opid"]) + " " +
                                        std::to_string((int)m["data"]["id"])
                                  : "op " + std::to_string((int)m["opid"]);
    if (opt == "set_pan_speed")
        return "pan " + std::to_string((int)m["data"]["pan"]);
    if (opt == "set_tilt_speed")
        return "tilt " + std::to_string((int)m["data"]["tilt"]);
    if (opt == "set_focus_mode")
        return "focusmode " + std::to_string((int)m["data"]["focusmode"]);
    // An opt unknown here prints whole, so an unexpected message fails the comparison and shows
    // its content.
    return "? " + m.dump();
}

class PelcoReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_messages.clear();
        pelco_receiver_init(&rx, 1, 1, record);
    }
    // The messages are read right after the call, so the receiver has to run the handler before it
    // returns. The result holds this chunk's messages in the order they came.
    Seen feed(int side, const Bytes &b) {
        g_messages.clear();
        pelco_receiver_input(&rx, side, b.data(), (int)b.size());
        Seen out;
        for (const Json &m : g_messages) out.push_back(brief(m));
        return out;
    }
    PelcoReceiver rx;
};

struct Case {
    const char *what;
    int side;
    Bytes bytes;
    Seen seen;
};

// A diagonal needs both speeds for its combined op; with one speed at 0 it becomes the single-axis
// move, as 0x14 with pan 0x20 gives op 2. Pan right at speed 0 stops on Pelco-D but does nothing
// on Pelco-P. Focus far with data bytes is dropped on Pelco-D and obeyed on Pelco-P. A Pelco-P
// frame addressed above 31 hides a good frame behind it in the same chunk.
const Case kCases[] = {
    // Pelco-D.
    {"D pan left speed 0x20", 1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}, {"pan 5", "op 2"}},
    {"D slow speed raised to 1", 1, {0xFF, 0x01, 0x00, 0x04, 0x03, 0x00, 0x08}, {"pan 1", "op 2"}},
    {"D turbo", 1, {0xFF, 0x01, 0x00, 0x04, 0x40, 0x00, 0x45}, {"pan 10", "op 2"}},
    {"D full speed", 1, {0xFF, 0x01, 0x00, 0x02, 0x3F, 0x00, 0x42}, {"pan 10", "op 4"}},
    {"D pan right speed 0 stops", 1, {0xFF, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03}, {"op 6"}},
    {"D pan left speed 0 nothing", 1, {0xFF, 0x01, 0x00, 0x04, 0x00, 0x00, 0x05}, {}},
    {"D pan left with tilt speed", 1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x20, 0x45}, {"pan 5", "op 2", "tilt 5"}},
    {"D tilt up", 1, {0xFF, 0x01, 0x00, 0x08, 0x00, 0x3F, 0x48}, {"tilt 10", "op 8"}},
    {"D tilt down without tilt speed", 1, {0xFF, 0x01, 0x00, 0x10, 0x20, 0x00, 0x31}, {"pan 5"}},
    {"D up-left", 1, {0xFF, 0x01, 0x00, 0x0C, 0x20, 0x3F, 0x6C}, {"pan 5", "tilt 10", "op 31"}},
    {"D down-right", 1, {0xFF, 0x01, 0x00, 0x12, 0x20, 0x20, 0x53}, {"pan 5", "tilt 5", "op 34"}},
    {"D diagonal pan only", 1, {0xFF, 0x01, 0x00, 0x14, 0x20, 0x00, 0x35}, {"pan 5", "op 2"}},
    {"D diagonal tilt only", 1, {0xFF, 0x01, 0x00, 0x0A, 0x00, 0x20, 0x2B}, {"tilt 5", "op 8"}},
    {"D diagonal no speed", 1, {0xFF, 0x01, 0x00, 0x12, 0x00, 0x00, 0x13}, {}},
    {"D stop", 1, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, {"op 35", "op 18", "op 24"}},
    {"D zoom tele", 1, {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}, {"op 14"}},
    {"D zoom wide", 1, {0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}, {"op 16"}},
    {"D focus far", 1, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}, {"op 22"}},
    {"D focus far with data ignored", 1, {0xFF, 0x01, 0x00, 0x80, 0x05, 0x05, 0x8B}, {}},
    {"D focus near", 1, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, {"op 20"}},
    {"D pan bit with command 1 ignored", 1, {0xFF, 0x01, 0x01, 0x04, 0x20, 0x00, 0x26}, {}},
    {"D set preset", 1, {0xFF, 0x01, 0x00, 0x03, 0x00, 0x05, 0x09}, {"preset 26 5"}},
    {"D clear preset", 1, {0xFF, 0x01, 0x00, 0x05, 0x00, 0x05, 0x0B}, {"preset 27 5"}},
    {"D go to preset", 1, {0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D}, {"preset 29 5"}},
    {"D extended with data 1 ignored", 1, {0xFF, 0x01, 0x00, 0x07, 0x01, 0x05, 0x0E}, {}},
    {"D auto focus", 1, {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x01, 0x2D}, {"focusmode 0"}},
    {"D manual focus", 1, {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x02, 0x2E}, {"focusmode 1"}},
    {"D focus option 3 nothing", 1, {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x03, 0x2F}, {}},
    {"D other address", 1, {0xFF, 0x02, 0x00, 0x04, 0x20, 0x00, 0x26}, {}},
    {"D wrong checksum", 1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x26}, {}},
    {"D leading byte skipped", 1, {0x00, 0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}, {"pan 5", "op 2"}},
    {"D two frames in order",
     1,
     {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25, 0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D},
     {"pan 5", "op 2", "preset 29 5"}},
    // A rejected candidate still takes its 7 bytes: the good frame starting
    // inside it is not seen.
    {"D walk resumes after a bad candidate",
     1,
     {0xFF, 0x01, 0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25},
     {}},
    {"D 6 bytes", 1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x25}, {}},
    {"D Pelco-P bytes on side 1", 1, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25}, {}},
    // Pelco-P.
    {"P pan left, sent checksum", 2, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25}, {"pan 5", "op 2"}},
    {"P pan left, folded checksum", 2, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x2A}, {"pan 5", "op 2"}},
    {"P wrong checksum", 2, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x26}, {}},
    {"P other address", 2, {0xA0, 0x02, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x26}, {}},
    {"P pan right speed 0 nothing", 2, {0xA0, 0x01, 0x00, 0x02, 0x00, 0x00, 0xAF, 0x03}, {}},
    {"P stop", 2, {0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x01}, {"op 35", "op 18", "op 24"}},
    {"P focus far ignores data", 2, {0xA0, 0x01, 0x01, 0x00, 0x05, 0x05, 0xAF, 0x00}, {"op 22"}},
    {"P focus near", 2, {0xA0, 0x01, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x03}, {"op 20"}},
    {"P iris open only logged", 2, {0xA0, 0x01, 0x04, 0x00, 0x00, 0x00, 0xAF, 0x05}, {}},
    {"P zoom tele ignores data", 2, {0xA0, 0x01, 0x00, 0x20, 0x05, 0x00, 0xAF, 0x24}, {"op 14"}},
    {"P no focus in command 2", 2, {0xA0, 0x01, 0x00, 0x80, 0x00, 0x00, 0xAF, 0x81}, {}},
    {"P go to preset", 2, {0xA0, 0x01, 0x00, 0x07, 0x00, 0x05, 0xAF, 0x03}, {"preset 29 5"}},
    {"P manual focus", 2, {0xA0, 0x01, 0x00, 0x2B, 0x00, 0x02, 0xAF, 0x28}, {"focusmode 1"}},
    {"P address above 31 ends the scan",
     2,
     {0xA0, 0x28, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x0C, 0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25},
     {}},
    {"P two frames",
     2,
     {0x11, 0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25, 0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x01},
     {"pan 5", "op 2", "op 35", "op 18", "op 24"}},
    {"P 7 bytes", 2, {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF}, {}},
    {"side 3 nothing", 3, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}, {}},
};

// One receiver takes the whole table without a reset, so a row must come out the same whatever was
// fed before it.
TEST_F(PelcoReceiverTest, FramesBecomeTheirMessages) {
    for (const Case &c : kCases) EXPECT_EQ(feed(c.side, c.bytes), c.seen) << c.what;
}

// Compares the dumped text, so the order of the keys counts as well as the values. Speeds go out
// with save_flag 0, which the /ptz handler takes as an order to drive at this speed and leave the
// stored one alone.
TEST_F(PelcoReceiverTest, MessagesHaveTheHandlersLayout) {
    feed(1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25});
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].dump(),
              R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"set_pan_speed",)"
              R"("data":{"pan":5,"save_flag":0}})");
    EXPECT_EQ(g_messages[1].dump(), R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":2})");
    feed(1, {0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D});
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].dump(),
              R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":29,"data":{"id":5}})");
    feed(1, {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29});
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].dump(),
              R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"set_tilt_speed",)"
              R"("data":{"tilt":5,"save_flag":0}})");
    // The focus mode is the one message here addressed to the setinfo group; the speeds and
    // operations above go to control.
    feed(1, {0xFF, 0x01, 0x00, 0x2B, 0x00, 0x01, 0x2D});
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].dump(),
              R"({"target":{"path":"ptz","group":"setinfo"},"group":"ptz","opt":"set_focus_mode","data":{"focusmode":0}})");
}

// The expected steps match byte * 10 / 63 with the fraction dropped and the result held to 1..10:
// 12 gives 120 / 63 = 1, 13 gives 130 / 63 = 2, 62 gives 9 and 63 gives 10. Turbo, 0x40, lands on
// 10 as well.
TEST_F(PelcoReceiverTest, SpeedStepsSpanOneToTen) {
    const struct {
        int byte, step;
    } steps[] = {{1, 1}, {12, 1}, {13, 2}, {32, 5}, {62, 9}, {63, 10}, {0x40, 10}};
    for (const auto &s : steps) {
        // The sum must follow the speed byte, or the frame is dropped for its checksum: byte 13
        // gives 1 + 4 + 13 = 18.
        const uint8_t sum = (uint8_t)(0x01 + 0x04 + s.byte);
        EXPECT_EQ(feed(1, {0xFF, 0x01, 0x00, 0x04, (uint8_t)s.byte, 0x00, sum}),
                  (Seen{"pan " + std::to_string(s.step), "op 2"}))
            << s.byte;
    }
}

TEST_F(PelcoReceiverTest, ChunkSizesOutsideTheLimitsAreIgnoredWhole) {
    // Zero is neither protocol's start byte, so the padding adds no frame and the length alone
    // decides the outcome.
    Bytes d31(31, 0x00), p31(31, 0x00);
    const Bytes d = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
    const Bytes p = {0xA0, 0x01, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x25};
    std::copy(d.begin(), d.end(), d31.begin());
    std::copy(p.begin(), p.end(), p31.begin());
    EXPECT_EQ(feed(1, d31), Seen{});
    EXPECT_EQ(feed(2, p31), Seen{});
    // 30 bytes are still scanned.
    d31.pop_back();
    p31.pop_back();
    EXPECT_EQ(feed(1, d31), (Seen{"pan 5", "op 2"}));
    EXPECT_EQ(feed(2, p31), (Seen{"pan 5", "op 2"}));
    // The null chunk does not go through feed, so the list has to be emptied by hand for the check
    // below.
    g_messages.clear();
    EXPECT_EQ(pelco_receiver_input(&rx, 1, nullptr, 7), 0);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(PelcoReceiverTest, SetAddressKeepsEachSidesRange) {
    // The rows build on each other: a refused address must leave the value an earlier row set.
    // Pelco-D takes 1 to 255 and Pelco-P 0 to 31, while side 3 answers 0 without changing either.
    const struct {
        int side, address, result, d, p;
    } cases[] = {
        {1, 255, 0, 255, 1}, {1, 1, 0, 1, 1},  {1, 0, -1, 1, 1},  {1, 256, -1, 1, 1},
        {2, 0, 0, 1, 0},     {2, 31, 0, 1, 31}, {2, 32, -1, 1, 31}, {2, -1, -1, 1, 31},
        {3, 7, 0, 1, 31},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pelco_receiver_set_address(&rx, c.side, c.address), c.result) << c.side << " " << c.address;
        EXPECT_EQ(rx.d_address.load(), c.d);
        EXPECT_EQ(rx.p_address.load(), c.p);
    }
    // The new addresses are the ones answered.
    pelco_receiver_set_address(&rx, 1, 2);
    EXPECT_EQ(feed(1, {0xFF, 0x02, 0x00, 0x04, 0x20, 0x00, 0x26}), (Seen{"pan 5", "op 2"}));
    EXPECT_EQ(feed(1, {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}), Seen{});
    // Address 31 is still set from the table; its checksum is 0x1F ^ 0x04 ^ 0x20 = 0x3B.
    EXPECT_EQ(feed(2, {0xA0, 0x1F, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x3B}), (Seen{"pan 5", "op 2"}));
}

int throwing(const Json &, Json &) { throw std::runtime_error("handler failed"); }

// An exception from the handler must not leave pelco_receiver_input, and a receiver without a
// handler must take a frame too; both calls return 0. The stop frame calls for three messages, so
// the handler can fail more than once within one chunk.
TEST_F(PelcoReceiverTest, AFailingHandlerDoesNotStopTheRest) {
    pelco_receiver_init(&rx, 1, 1, throwing);
    EXPECT_EQ(pelco_receiver_input(&rx, 1, Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}.data(), 7), 0);
    pelco_receiver_init(&rx, 1, 1, nullptr);
    EXPECT_EQ(pelco_receiver_input(&rx, 1, Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}.data(), 7), 0);
}

}  // namespace
