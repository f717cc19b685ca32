// The preview frame reader against a producer of the test's own: the shared
// memory and its two semaphores under the root's IPC tag, as vidcore's
// preview producer makes them.
#include "root.h"
#include "shmframereader.h"

#include "hostroot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One producer's objects: made on construction, unlinked and closed at the
// end, as vidcore's producer does when it stops.
class TestProducer {
  public:
    explicit TestProducer(size_t bytes = sizeof(ShmRgbFrame)) {
        shm_ = ipc_name("/shm_rgb_video");
        empty_name_ = ipc_name("/sem_rgb_empty");
        full_name_ = ipc_name("/sem_rgb_full");
        fd_ = shm_open(shm_.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0666);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            return;
        if (bytes >= sizeof(ShmRgbFrame)) {
            void *p = mmap(nullptr, sizeof(ShmRgbFrame), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            if (p != MAP_FAILED)
                frame_ = static_cast<ShmRgbFrame *>(p);
        }
        empty_ = sem_open(empty_name_.c_str(), O_CREAT, 0666, 1);
        full_ = sem_open(full_name_.c_str(), O_CREAT, 0666, 0);
    }
    ~TestProducer() {
        if (frame_)
            munmap(frame_, sizeof(ShmRgbFrame));
        if (fd_ >= 0)
            close(fd_);
        if (empty_ != SEM_FAILED)
            sem_close(empty_);
        if (full_ != SEM_FAILED)
            sem_close(full_);
        shm_unlink(shm_.c_str());
        sem_unlink(empty_name_.c_str());
        sem_unlink(full_name_.c_str());
    }
    bool ok() const { return fd_ >= 0 && empty_ != SEM_FAILED && full_ != SEM_FAILED; }
    ShmRgbFrame *frame() { return frame_; }

    // The producer's half of the hand-off: the slot taken, the pixels
    // written, the ready flag cleared, the frame announced.
    bool put(const std::vector<uint8_t> &pixels) {
        if (!frame_ || sem_trywait(empty_) != 0)
            return false;
        memcpy(frame_->pixels, pixels.data(), sizeof(frame_->pixels));
        frame_->ready = 0;
        return sem_post(full_) == 0;
    }
    int empty_value() {
        int v = -1;
        sem_getvalue(empty_, &v);
        return v;
    }

  private:
    std::string shm_, empty_name_, full_name_;
    int fd_ = -1;
    ShmRgbFrame *frame_ = nullptr;
    sem_t *empty_ = SEM_FAILED;
    sem_t *full_ = SEM_FAILED;
};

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
    TestProducer producer;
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
    EXPECT_EQ(producer.frame()->ready, 0);

    ASSERT_EQ(ShmFrameReader::readFrame(out.data()), 1);
    EXPECT_TRUE(out == frame);
    EXPECT_EQ(out[0], 0);                                          // row 0, column 0
    EXPECT_EQ(out[ShmFrameReader::kWidth * 3 * 5 + 7 * 3 + 1], 7); // row 5, column 7
    EXPECT_EQ(out[2], 255);                                        // the top bar at the top
    EXPECT_EQ(producer.frame()->ready, 1);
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
        std::unique_ptr<TestProducer> producer;
        if (c.bytes)
            producer = std::make_unique<TestProducer>(c.bytes);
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
    auto producer = std::make_unique<TestProducer>();
    ASSERT_TRUE(producer->ok());
    ShmFrameReader::open();
    const int before = open_descriptors();
    for (int i = 0; i < 100; ++i)
        ShmFrameReader::open();
    EXPECT_EQ(open_descriptors(), before);

    // The producer restarts with new objects: a reader opened again reads
    // the new one's frames.
    producer.reset();
    producer = std::make_unique<TestProducer>();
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
