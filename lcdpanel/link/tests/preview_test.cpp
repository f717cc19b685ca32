// The preview frame reader against the tests' preview producer: the shared
// memory and its two semaphores under the root's IPC tag, as vidcore's
// preview producer makes them.
#include "preview_producer.h"
#include "root.h"
#include "shmframereader.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ui::PreviewProducer;

static_assert(sizeof(ShmRgbFrame) == PreviewProducer::kRecordBytes, "the reader's record is the producer's");

int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Rows top first, every pixel telling its row, column and channel apart: a
// reader that flipped, mirrored or swapped channels reads another picture.
std::vector<uint8_t> asymmetric_frame() {
    std::vector<uint8_t> px(ShmFrameReader::kPixelBytes);
    for (int y = 0; y < ShmFrameReader::kHeight; ++y)
        for (int x = 0; x < ShmFrameReader::kWidth; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * ShmFrameReader::kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(y);
            p[1] = static_cast<uint8_t>(x);
            p[2] = static_cast<uint8_t>(y < 10 ? 255 : 0); // a bar at the top
        }
    return px;
}

class PreviewReaderTest : public ::testing::Test {
  protected:
    void TearDown() override { ShmFrameReader::close(); }
    ui::Root root_;
};

TEST_F(PreviewReaderTest, TakesOneFrameTopRowFirstAndHandsTheSlotBack) {
    PreviewProducer producer;
    ASSERT_TRUE(producer.ok());
    std::vector<uint8_t> out(ShmFrameReader::kPixelBytes, 0xEE);

    // Before open nothing is read.
    EXPECT_EQ(ShmFrameReader::readFrame(out.data()), 0);

    testing::internal::CaptureStdout();
    ShmFrameReader::open();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[SHM_READ] Consumer initialized successfully. Ready to read."),
              std::string::npos);
    EXPECT_EQ(ShmFrameReader::readFrame(out.data()), 0) << "no frame yet";

    const std::vector<uint8_t> frame = asymmetric_frame();
    ASSERT_TRUE(producer.put(frame));
    EXPECT_EQ(producer.empty_value(), 0);
    EXPECT_EQ(producer.ready(), 0);

    ASSERT_EQ(ShmFrameReader::readFrame(out.data()), 1);
    EXPECT_TRUE(out == frame);
    EXPECT_EQ(out[0], 0);                                          // row 0, column 0
    EXPECT_EQ(out[ShmFrameReader::kWidth * 3 * 5 + 7 * 3 + 1], 7); // row 5, column 7
    EXPECT_EQ(out[2], 255);                                        // the top bar at the top
    EXPECT_EQ(producer.ready(), 1);
    EXPECT_EQ(producer.empty_value(), 1) << "the slot was handed back";
    EXPECT_EQ(ShmFrameReader::readFrame(out.data()), 0) << "one frame is read once";

    // A null destination still takes the frame and hands the slot back.
    ASSERT_TRUE(producer.put(frame));
    EXPECT_EQ(ShmFrameReader::readFrame(nullptr), 1);
    EXPECT_EQ(producer.empty_value(), 1);
    EXPECT_EQ(ShmFrameReader::readFrame(nullptr), 0);

    // Closing twice is harmless; a closed reader reads nothing.
    ShmFrameReader::close();
    ShmFrameReader::close();
    ASSERT_TRUE(producer.put(frame));
    EXPECT_EQ(ShmFrameReader::readFrame(out.data()), 0);
}

TEST_F(PreviewReaderTest, RefusesAMissingOrShortObject) {
    struct Case {
        const char *what;
        size_t bytes; // 0: no producer at all
        const char *message;
    };
    const Case cases[] = {
        {"no producer", 0, "[SHM_READ] shm_open failed. Make sure producer is running!"},
        {"a 1000-byte object", 1000, "[SHM_READ] mmap failed"},
        {"one byte short", sizeof(ShmRgbFrame) - 1, "[SHM_READ] mmap failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PreviewProducer> producer;
        if (c.bytes)
            producer = std::make_unique<PreviewProducer>(c.bytes);
        testing::internal::CaptureStderr();
        ShmFrameReader::open();
        // Reading a short object's mapping would end the program with
        // SIGBUS; the reader stays closed instead.
        EXPECT_EQ(ShmFrameReader::readFrame(nullptr), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("[SHM_READ] Error: SHM read side not initialized."), std::string::npos) << err;
    }
}

TEST_F(PreviewReaderTest, ReopeningReleasesTheEarlierHandlesAndFollowsANewProducer) {
    auto producer = std::make_unique<PreviewProducer>();
    ASSERT_TRUE(producer->ok());
    ShmFrameReader::open();
    const int before = open_descriptors();
    for (int i = 0; i < 100; ++i)
        ShmFrameReader::open();
    EXPECT_EQ(open_descriptors(), before);

    // The producer restarts with new objects: a reader opened again reads
    // the new one's frames.
    producer.reset();
    producer = std::make_unique<PreviewProducer>();
    ASSERT_TRUE(producer->ok());
    ShmFrameReader::open();
    std::vector<uint8_t> frame = asymmetric_frame();
    frame[0] = 42;
    ASSERT_TRUE(producer->put(frame));
    std::vector<uint8_t> out(ShmFrameReader::kPixelBytes);
    ASSERT_EQ(ShmFrameReader::readFrame(out.data()), 1);
    EXPECT_EQ(out[0], 42);
}

} // namespace
