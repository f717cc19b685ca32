// The bridge-chip manager's passes beside the API: input reports read while
// the input format and the output format change under them. Each report
// is one whole record, whichever pass wrote it.
#include "fixture.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace bridge_tsan_e2e_test {

using e2e::Json;

TEST(BridgeTsanE2E, InputReportsStayWholeWhileFormatsChange) {
    e2e::Options opt;
    opt.product_id = 9;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());

    std::atomic<bool> done{false};
    std::vector<std::string> torn;
    int reports = 0;
    std::thread reader([&] {
        while (!done) {
            const Json d =
                dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json()["data"];
            if (!d.is_object())
                continue;
            ++reports;
            const std::string desc = d.value("desc", "");
            const int width = d.value("width", -1);
            if ((desc.rfind("1080", 0) == 0 && width != 1920) || (desc.rfind("720", 0) == 0 && width != 1280))
                torn.push_back(d.dump());
        }
    });
    for (int i = 0; i < 6; ++i) {
        int status = -1;
        dev.boardctl({"set", "video_in", i % 2 ? "format=720p50" : "format=1080p60"}, &status);
        EXPECT_EQ(status, 0);
        const Json r = dev.setinfo(
            "/video", {{"group", "hdmi"}, {"opt", "set_output_info"}, {"data", {{"format", i % 2 ? "1080p50" : "1080p60"}}}});
        EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(300)));
    }
    done = true;
    reader.join();
    EXPECT_GT(reports, 0);
    EXPECT_TRUE(torn.empty()) << torn.front();
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace bridge_tsan_e2e_test
