// The /file upload as the API server runs it: the route's sink asked for
// before the body, the part "file" written to it in pieces as it arrives,
// then the handler. What the staging folder holds, what the pending uploads
// count, and when they go.
#include "file_upload_test.h"
#include "framework_root.h"
#include "kit.h"
#include "system.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace file_upload_test {

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kLimit = 300 * kMiB;
constexpr int64_t kExpiryMs = 5 * 60 * 1000;

std::atomic<int64_t> g_now_ms{1000000};
int64_t stepped_clock() { return g_now_ms.load(); }

class FileUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
        file_upload_clock_for_test(stepped_clock);
    }
    void TearDown() override {
        // Nothing a test left behind: the uploads are the process's.
        EXPECT_TRUE(e2e::poll_until([] { return file_upload_pending() == 0; }, 30000, 20));
        EXPECT_EQ(file_upload_held_bytes(), 0u);
        EXPECT_EQ(fragment_files(), std::vector<std::string>{});
        file_upload_clock_for_test(nullptr);
    }

    static ApiHttpRequest request(const std::string &name, const std::string &md5, int num, int index) {
        ApiHttpRequest req;
        req.path = "/file";
        req.option = "fragment_upload";
        req.params = {{"option", "fragment_upload"},
                      {"filename", name},
                      {"md5", md5},
                      {"fragment_num", std::to_string(num)},
                      {"fragment_index", std::to_string(index)}};
        req.file.present = true;
        return req;
    }
    // The sink of a fragment whose body is about to be read.
    std::shared_ptr<ApiFileSink> open(const ApiHttpRequest &req) { return file_upload_sink(*fw_, req); }
    // The handler, once the body has come whole.
    Json finish(ApiHttpRequest req, std::shared_ptr<ApiFileSink> sink) {
        req.file.sink = std::move(sink);
        ApiHttpResponse res;
        file_http_request(*fw_, req, res);
        EXPECT_EQ(res.status, 200);
        return Json::parse(res.body, nullptr, false);
    }
    // One fragment from its start to its answer, written in pieces of at
    // most `piece` bytes.
    Json post(const ApiHttpRequest &req, const std::string &bytes, size_t piece = 64 * 1024) {
        auto sink = open(req);
        EXPECT_TRUE(sink);
        for (size_t at = 0; sink && at < bytes.size(); at += piece)
            sink->write(bytes.data() + at, std::min(piece, bytes.size() - at));
        return finish(req, std::move(sink));
    }
    std::string stage(const std::string &name = "") const { return root_.path() + "/tmp/USB1/" + name; }
    std::vector<std::string> fragment_files() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(stage().c_str())) {
            while (struct dirent *e = readdir(d))
                if (std::string(e->d_name).rfind(".fragment-", 0) == 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    size_t fragment_bytes_on_disk() const {
        size_t n = 0;
        for (const auto &f : fragment_files())
            n += e2e::slurp(stage(f)).size();
        return n;
    }

    FrameworkRoot root_;
    Framework *fw_ = nullptr;
};

const Json kOk = {{"msg", "success"}, {"status", "00000"}};

// A fragment is in the staging folder while it comes, byte for byte, and
// counted as held; the last one joins them into the package.
TEST_F(FileUpload, FragmentsGoToTheStagingFolderAsTheyCome) {
    const std::string sum = "41161d7ea97250b1a461e181688a8363"; // "first-middle-last"
    EXPECT_EQ(post(request("fw.img", sum, 3, 1), "first-"), kOk);

    ApiHttpRequest second = request("fw.img", sum, 3, 2);
    auto sink = open(second);
    ASSERT_TRUE(sink);
    sink->write("mid", 3);
    EXPECT_EQ(fragment_bytes_on_disk(), 9u) << "the first fragment and what came of the second";
    EXPECT_EQ(file_upload_held_bytes(), 9u);
    sink->write("dle-", 4);
    EXPECT_EQ(fragment_bytes_on_disk(), 13u);
    EXPECT_EQ(finish(second, std::move(sink)), kOk);
    EXPECT_EQ(file_upload_pending(), 1u);

    EXPECT_EQ(post(request("fw.img", sum, 3, 3), "last"),
              (Json{{"msg", "success"}, {"status", "00000"}, {"save_file_name", "/tmp/USB1/fw.img"}, {"md5", sum}}));
    EXPECT_EQ(e2e::slurp(stage("fw.img")), "first-middle-last");
}

// A body that ends early drops its sink unhandled: its bytes go, and an
// upload it began goes with them; one it joined keeps what it had.
TEST_F(FileUpload, ABodyThatEndsEarlyLeavesNothingBehind) {
    auto sink = open(request("cut.img", std::string(32, 'c'), 2, 1));
    ASSERT_TRUE(sink);
    sink->write(std::string(kMiB, 'x').data(), kMiB);
    EXPECT_EQ(file_upload_held_bytes(), kMiB);
    sink.reset();
    EXPECT_EQ(file_upload_pending(), 0u);
    EXPECT_EQ(file_upload_held_bytes(), 0u);
    EXPECT_EQ(fragment_files(), std::vector<std::string>{});

    const std::string sum = "41161d7ea97250b1a461e181688a8363";
    EXPECT_EQ(post(request("fw.img", sum, 3, 1), "first-"), kOk);
    sink = open(request("fw.img", sum, 3, 2));
    sink->write("midd", 4);
    sink.reset();
    EXPECT_EQ(file_upload_pending(), 1u);
    EXPECT_EQ(file_upload_held_bytes(), 6u);
    EXPECT_EQ(post(request("fw.img", sum, 3, 2), "middle-"), kOk);
    EXPECT_EQ(post(request("fw.img", sum, 3, 3), "last")["md5"], sum);
}

// The limit counts what all uploads hold together: the fragment that passes
// it is taken, the next one of any upload is refused (one without bytes
// too) and every pending upload goes.
TEST_F(FileUpload, TheLimitCountsAllPendingUploads) {
    const std::string big(64 * kMiB - 4096, 'z');
    const std::string a(32, 'a'), b(32, 'b');
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(post(request("a.img", a, 9, i), big, 4 * kMiB), kOk);
    for (int i = 1; i <= 2; ++i)
        ASSERT_EQ(post(request("b.img", b, 9, i), big, 4 * kMiB), kOk);
    EXPECT_GT(file_upload_held_bytes(), kLimit);
    EXPECT_EQ(file_upload_pending(), 2u);

    ApiHttpRequest empty = request("a.img", a, 9, 4);
    empty.file.present = false;
    EXPECT_EQ(post(empty, ""), (Json{{"msg", "error, package too large"}, {"status", "00000"}}));
    EXPECT_EQ(file_upload_pending(), 0u);
    EXPECT_EQ(file_upload_held_bytes(), 0u);
    EXPECT_EQ(fragment_files(), std::vector<std::string>{});
    // b's collected bytes went too: its last fragment is all that is saved.
    EXPECT_EQ(post(request("b.img", b, 9, 9), "abc")["md5"], "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(e2e::slurp(stage("b.img")), "abc");
}

// Sixteen fragments of 63 MiB at once, as one client may send them: what
// they hold together never passes the limit by more than one of them, the
// one that finds the limit passed is refused and the others with it.
TEST_F(FileUpload, FragmentsComingAtOnceAreHeldToTheLimit) {
    const std::string piece(kMiB, 'p');
    std::vector<ApiHttpRequest> reqs;
    std::vector<std::shared_ptr<ApiFileSink>> sinks;
    for (int i = 1; i <= 16; ++i) {
        reqs.push_back(request("storm.img", std::string(32, 's'), 17, i));
        sinks.push_back(open(reqs.back()));
        ASSERT_TRUE(sinks.back());
    }
    size_t most = 0;
    for (int round = 0; round < 63; ++round)
        for (auto &sink : sinks) {
            sink->write(piece.data(), piece.size());
            most = std::max(most, file_upload_held_bytes());
        }
    EXPECT_GE(most, kLimit);
    EXPECT_LE(most, kLimit + 63 * kMiB);
    std::map<std::string, int> answers;
    for (size_t i = 0; i < sinks.size(); ++i)
        ++answers[finish(reqs[i], std::move(sinks[i])).value("msg", "?")];
    EXPECT_EQ(answers, (std::map<std::string, int>{{"error, package too large", 16}}));
}

// An upload left unfinished goes once it has brought nothing for five
// minutes of the (stepped) clock, its files with it; one whose fragments
// keep coming does not.
TEST_F(FileUpload, AnUnfinishedUploadExpires) {
    const std::string sum = "41161d7ea97250b1a461e181688a8363";
    EXPECT_EQ(post(request("fw.img", sum, 3, 1), "first-"), kOk);
    g_now_ms += kExpiryMs - 1000;
    EXPECT_EQ(post(request("fw.img", sum, 3, 2), "middle-"), kOk);
    g_now_ms += kExpiryMs - 1000;
    EXPECT_EQ(post(request("fw.img", sum, 3, 3), "last")["md5"], sum) << "every fragment was still there";

    EXPECT_EQ(post(request("gone.img", std::string(32, 'g'), 2, 1), "forgotten"), kOk);
    EXPECT_EQ(file_upload_pending(), 1u);
    EXPECT_EQ(fragment_files().size(), 1u);
    g_now_ms += kExpiryMs;
    // The expiry leaves the count first and removes the files after it.
    ASSERT_TRUE(e2e::poll_until([&] { return file_upload_pending() == 0 && fragment_files().empty(); }, 30000, 20))
        << fragment_files().size() << " fragment files left";
    EXPECT_EQ(file_upload_held_bytes(), 0u);
    // Its last fragment, coming late, is a package by itself.
    EXPECT_EQ(post(request("gone.img", std::string(32, 'g'), 2, 2), "abc")["md5"],
              "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace

} // namespace file_upload_test
