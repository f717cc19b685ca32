#include "ringbuf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {
struct RingDeleter {
    void operator()(RingBuf *r) const { ringbuf_free(r); }
};
using Ring = std::unique_ptr<RingBuf, RingDeleter>;
} // namespace

TEST(RingBuf, NullAndBadArguments) {
    char buf[8];
    EXPECT_EQ(ringbuf_write(nullptr, "a", 1), -1);
    EXPECT_EQ(ringbuf_read(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(ringbuf_reset(nullptr), -1);
    ringbuf_free(nullptr);
    Ring r(ringbuf_create(64, "t"));
    ASSERT_TRUE(r);
    EXPECT_EQ(ringbuf_write_chunks(r.get(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(ringbuf_read(r.get(), nullptr, 8), -1);
    EXPECT_EQ(ringbuf_read(r.get(), buf, sizeof buf), 0); // empty
    EXPECT_EQ(ringbuf_create(0, "zero"), nullptr);
}

TEST(RingBuf, ChunksMakeOneRecordAndWrapAround) {
    // 15-byte records (prefix included) in 41 bytes start at every place of
    // the area in turn, so the prefix is split at each of its bytes too.
    Ring r(ringbuf_create(41, "wrap"));
    ASSERT_TRUE(r);
    char out[64];
    // Walk the indices round the area several times with records that
    // straddle the end, prefix and payload alike.
    for (int i = 0; i < 90; ++i) {
        char a[5], b[6];
        memset(a, 'a' + i % 26, sizeof a);
        memset(b, 'A' + i % 26, sizeof b);
        const void *chunks[] = {a, b};
        uint32_t lens[] = {sizeof a, sizeof b};
        ASSERT_EQ(ringbuf_write_chunks(r.get(), chunks, lens, 2), 11) << i;
        ASSERT_EQ(ringbuf_read(r.get(), out, sizeof out), 11) << i;
        EXPECT_EQ(0, memcmp(out, a, 5));
        EXPECT_EQ(0, memcmp(out + 5, b, 6));
    }
    EXPECT_EQ(ringbuf_used(r.get()), 0u);
}

TEST(RingBuf, FullRingRefusesWholeRecords) {
    Ring r(ringbuf_create(32, "full"));
    char data[32] = {};
    // 32 bytes: an 11-byte record takes 15 and leaves 17 free; a record is
    // stored only when it and its prefix stay strictly below the free space.
    EXPECT_EQ(ringbuf_write(r.get(), data, 11), 11);
    EXPECT_EQ(ringbuf_write(r.get(), data, 13), 0); // 17 is not below 17
    EXPECT_EQ(ringbuf_write(r.get(), data, 12), 12); // 16 is: 1 byte left
    EXPECT_EQ(ringbuf_write(r.get(), data, 0), 0);
    EXPECT_EQ(ringbuf_write(r.get(), data, 100), 0);
    char out[32];
    EXPECT_EQ(ringbuf_read(r.get(), out, sizeof out), 11);
    EXPECT_EQ(ringbuf_write(r.get(), data, 11), 11);
    EXPECT_EQ(ringbuf_read(r.get(), out, sizeof out), 12);
    EXPECT_EQ(ringbuf_reset(r.get()), 0);
    EXPECT_EQ(ringbuf_read(r.get(), out, sizeof out), 0);
}

TEST(RingBuf, OversizeRecordIsDroppedNotCopied) {
    Ring r(ringbuf_create(256, "big"));
    std::vector<char> big(100, 'x');
    ASSERT_EQ(ringbuf_write(r.get(), big.data(), 100), 100);
    ASSERT_EQ(ringbuf_write(r.get(), "next", 4), 4);
    char small[16 + 8];
    memset(small, 0x5a, sizeof small);
    EXPECT_EQ(ringbuf_read(r.get(), small, 16), -2);
    for (size_t i = 0; i < sizeof small; ++i)
        ASSERT_EQ(small[i], 0x5a); // nothing written past or into the buffer
    EXPECT_EQ(r->dropped.load(), 1u);
    EXPECT_EQ(ringbuf_read(r.get(), small, 16), 4); // the ring stays in step
    EXPECT_EQ(0, memcmp(small, "next", 4));
}

// The reader either polls or sleeps until the writer wakes it; a lost
// wake-up leaves the sleeping reader hanging (and the test timing out).
class RingBufThreads : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Reader, RingBufThreads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Sleeping" : "Polling"; });

TEST_P(RingBufThreads, WriterAndReaderMoveAMillionRecords) {
    const bool sleeping = GetParam();
    constexpr uint32_t kRecords = 1000000;
    Ring r(ringbuf_create(64 * 1024, "spsc"));
    std::atomic<uint64_t> writer_sum{0};
    std::thread writer([&] {
        uint64_t sum = 0;
        uint8_t rec[300];
        for (uint32_t i = 0; i < kRecords; ++i) {
            uint32_t len = 4 + (i * 7919u) % 290;
            memcpy(rec, &i, 4);
            for (uint32_t k = 4; k < len; ++k)
                rec[k] = static_cast<uint8_t>(i + k);
            for (uint32_t k = 0; k < len; ++k)
                sum += rec[k] * (k + 1);
            while (ringbuf_write(r.get(), rec, len) == 0)
                std::this_thread::yield();
        }
        writer_sum = sum;
    });
    uint64_t reader_sum = 0;
    uint8_t rec[300];
    uint32_t expect = 0;
    while (expect < kRecords) {
        int n = sleeping ? ringbuf_read_wait(r.get(), rec, sizeof rec, -1) : ringbuf_read(r.get(), rec, sizeof rec);
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GT(n, 0);
        uint32_t idx;
        memcpy(&idx, rec, 4);
        ASSERT_EQ(idx, expect); // in order, none lost, none twice
        ASSERT_EQ(static_cast<uint32_t>(n), 4 + (idx * 7919u) % 290);
        for (int k = 0; k < n; ++k)
            reader_sum += rec[k] * (k + 1);
        ++expect;
    }
    writer.join();
    EXPECT_EQ(reader_sum, writer_sum.load());
}

TEST(RingBuf, SleepingReaderIsWokenByARecordOrByWake) {
    Ring r(ringbuf_create(256, "wake"));
    char buf[16];
    EXPECT_EQ(ringbuf_read_wait(nullptr, buf, sizeof buf, -1), -1);
    EXPECT_EQ(ringbuf_read_wait(r.get(), buf, sizeof buf, 0), 0); // 0 only looks
    // A wake that comes before the wait is not lost.
    ringbuf_wake(r.get());
    EXPECT_EQ(ringbuf_read_wait(r.get(), buf, sizeof buf, -1), 0);

    auto read_while_asleep = [&](auto &&act) {
        std::atomic<int> got{-100};
        std::thread reader([&] { got = ringbuf_read_wait(r.get(), buf, sizeof buf, -1); });
        while (r->sleepers.load() == 0)
            std::this_thread::yield();
        act();
        reader.join();
        return got.load();
    };
    EXPECT_EQ(read_while_asleep([&] { ringbuf_wake(r.get()); }), 0);
    EXPECT_EQ(read_while_asleep([&] { ringbuf_write(r.get(), "abc", 3); }), 3);
    EXPECT_EQ(0, memcmp(buf, "abc", 3));
    EXPECT_EQ(r->sleepers.load(), 0);
}

// A split read puts the first bytes of a record in one place and the rest
// in another; what does not fit both is dropped as by a plain read.
TEST(RingBuf, SplitReadScattersHeadAndBody) {
    struct Case {
        const char *name;
        uint32_t length;   // of the record written
        uint32_t body_max; // room behind the 8-byte head
        int result;
        uint32_t in_body; // bytes expected in the body
    };
    const Case cases[] = {
        {"fits with room to spare", 20, 30, 20, 12},
        {"head only", 5, 30, 5, 0},
        {"head exactly, empty body", 8, 0, 8, 0},
        {"body exactly full", 38, 30, 38, 30},
        {"one byte too long", 39, 30, -2, 0},
    };
    // 64 bytes: the records and their prefixes walk round the end of the
    // area, so heads, bodies and prefixes all straddle it somewhere.
    Ring r(ringbuf_create(64, "split"));
    ASSERT_TRUE(r);
    for (int round = 0; round < 6; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            std::vector<uint8_t> rec(c.length);
            for (uint32_t i = 0; i < c.length; ++i)
                rec[i] = static_cast<uint8_t>(round * 50 + i + 1);
            ASSERT_EQ(ringbuf_write(r.get(), rec.data(), c.length), static_cast<int>(c.length));
            ASSERT_EQ(ringbuf_write(r.get(), "next", 4), 4);
            uint8_t head[8 + 4];
            std::vector<uint8_t> body(c.body_max + 4, 0xee);
            memset(head, 0xee, sizeof head);
            uint32_t dropped = r->dropped.load();
            ASSERT_EQ(ringbuf_read_split(r.get(), head, 8, body.data(), c.body_max, 0), c.result);
            uint32_t in_head = c.result < 0 ? 0 : std::min<uint32_t>(c.length, 8);
            EXPECT_EQ(0, memcmp(head, rec.data(), in_head));
            for (size_t i = in_head; i < sizeof head; ++i)
                ASSERT_EQ(head[i], 0xee) << "head byte " << i;
            EXPECT_EQ(0, memcmp(body.data(), rec.data() + in_head, c.in_body));
            for (size_t i = c.in_body; i < body.size(); ++i)
                ASSERT_EQ(body[i], 0xee) << "body byte " << i;
            EXPECT_EQ(r->dropped.load(), dropped + (c.result == -2 ? 1u : 0u));
            // The ring stays in step: the record behind is read whole.
            char next[8];
            ASSERT_EQ(ringbuf_read_split(r.get(), next, 2, next + 2, 2, 0), 4);
            EXPECT_EQ(0, memcmp(next, "next", 4));
            ASSERT_EQ(ringbuf_used(r.get()), 0u);
        }
    }
}

TEST(RingBuf, SplitReadWaitsForTheWriter) {
    Ring r(ringbuf_create(256, "split wait"));
    char head[4], body[8];
    EXPECT_EQ(ringbuf_read_split(nullptr, head, 4, body, 8, 0), -1);
    EXPECT_EQ(ringbuf_read_split(r.get(), head, 4, nullptr, 8, 0), -1);
    std::atomic<int> got{-100};
    std::thread reader([&] { got = ringbuf_read_split(r.get(), head, 4, body, sizeof body, -1); });
    while (r->sleepers.load() == 0)
        std::this_thread::yield();
    ringbuf_write(r.get(), "headbody", 8);
    reader.join();
    EXPECT_EQ(got.load(), 8);
    EXPECT_EQ(0, memcmp(head, "head", 4));
    EXPECT_EQ(0, memcmp(body, "body", 4));
}

// Records read in place round the end of the area: the two parts hold the
// record's bytes in order, and the record keeps its room until released.
TEST(RingBuf, PeekReadsInPlaceUntilReleased) {
    Ring r(ringbuf_create(40, "peek"));
    ASSERT_TRUE(r);
    RingRecord rec{};
    EXPECT_EQ(ringbuf_peek(nullptr, &rec), -1);
    EXPECT_EQ(ringbuf_peek(r.get(), nullptr), -1);
    EXPECT_EQ(ringbuf_peek(r.get(), &rec), 0);
    bool wrapped = false;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        uint8_t data[13];
        for (size_t k = 0; k < sizeof data; ++k)
            data[k] = static_cast<uint8_t>(i * 13 + k);
        ASSERT_EQ(ringbuf_write(r.get(), data, sizeof data), 13);
        ASSERT_EQ(ringbuf_peek(r.get(), &rec), 13);
        ASSERT_EQ(rec.len[0] + rec.len[1], 13u);
        wrapped |= rec.len[1] > 0;
        std::vector<uint8_t> got(rec.part[0], rec.part[0] + rec.len[0]);
        got.insert(got.end(), rec.part[1], rec.part[1] + rec.len[1]);
        EXPECT_EQ(0, memcmp(got.data(), data, sizeof data));
        // 17 of 40 bytes are held: a record needing the rest is refused.
        uint8_t big[19] = {};
        EXPECT_EQ(ringbuf_write(r.get(), big, sizeof big), 0);
        EXPECT_EQ(ringbuf_peek(r.get(), &rec), 13) << "a peek does not remove";
        ringbuf_release(r.get(), &rec);
        ASSERT_EQ(ringbuf_used(r.get()), 0u);
    }
    EXPECT_TRUE(wrapped);
}

// A reset asked for elsewhere, applied by the reader: what was stored before
// the mark goes, what came after stays, and a reader already past the mark
// loses nothing.
TEST(RingBuf, ResetToDropsOnlyWhatCameBeforeTheMark) {
    Ring r(ringbuf_create(64, "reset to"));
    ASSERT_TRUE(r);
    char out[16];
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ringbuf_write(r.get(), "old1", 4), 4);
        ASSERT_EQ(ringbuf_write(r.get(), "old2", 4), 4);
        const uint32_t mark = r->write_index.load();
        ASSERT_EQ(ringbuf_write(r.get(), "new", 3), 3);
        ringbuf_reset_to(r.get(), mark);
        ASSERT_EQ(ringbuf_read(r.get(), out, sizeof out), 3);
        EXPECT_EQ(0, memcmp(out, "new", 3));
        // Past the mark already: nothing is dropped.
        const uint32_t passed = r->write_index.load();
        ASSERT_EQ(ringbuf_write(r.get(), "kept", 4), 4);
        ringbuf_reset_to(r.get(), passed);
        ASSERT_EQ(ringbuf_read(r.get(), out, sizeof out), 4);
        ringbuf_reset_to(r.get(), passed);
        ASSERT_EQ(ringbuf_write(r.get(), "more", 4), 4);
        ringbuf_reset_to(r.get(), mark);
        ASSERT_EQ(ringbuf_read(r.get(), out, sizeof out), 4);
        EXPECT_EQ(0, memcmp(out, "more", 4));
    }
}
