// The CVBS flag of the video input: read as 0 until one is stored, 0 or 1
// stored and saved with the video settings, anything else refused.
#include "framework.h"
#include "framework_root.h"
#include "media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Drops the entry's return value: these tests judge a call by the status and data in its reply.
Json cbvs_call(int (*entry)(Framework &, const std::string &, Json &), Framework &fw, const std::string &body) {
    Json reply = Json::object();
    entry(fw, body, reply);
    return reply;
}

// With exceptions off, a missing or broken file parses to a discarded value, for which is_object()
// is false.
Json saved_video(const std::string &cfg) {
    std::ifstream in(cfg + "/config/video_setup.json");
    return Json::parse(in, nullptr, false);
}

TEST(MediaCvbsFlag, StoredSavedAndReadBackAndBadValuesRefused) {
    FrameworkRoot root;
    Framework fw(root.config_root(), {});
    ASSERT_TRUE(fw.ok());
    const std::string get = R"({"group":"get_cbvs_flag"})";

    // The factory input entry holds no flag: 0.
    Json r = cbvs_call(video_module_getinfo, fw, get);
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["data"], (Json{{"cvbs_flag", 0}}));

    // The rows run in order on one framework, so the flag of a refused row is what the last
    // accepted one stored: the 2 in the second row is refused and the 1 of the first stays.
    struct Case {
        const char *body;
        const char *status;
        int flag; // read back afterwards
    } cases[] = {
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":1}})", "00000", 1},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":2}})", "00003", 1},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":-1}})", "00003", 1},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":"0"}})", "00003", 1},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":0.5}})", "00003", 1},
        {R"({"group":"set_cbvs_flag","data":{}})", "00003", 1},
        {R"({"group":"set_cbvs_flag"})", "00003", 1},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":0}})", "00000", 0},
        {R"({"group":"set_cbvs_flag","data":{"cvbs_flag":1}})", "00000", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        r = cbvs_call(video_module_setup, fw, c.body);
        EXPECT_EQ(r["status"], c.status);
        r = cbvs_call(video_module_getinfo, fw, get);
        EXPECT_EQ(r["data"]["cvbs_flag"], c.flag);
        // The file is read after refused calls too, so a bad value that reached the disk but not
        // the reply would show.
        Json saved = saved_video(root.config_root());
        ASSERT_TRUE(saved.is_object());
        EXPECT_EQ(saved["vi"][0].value("cvbs_flag", 0), c.flag);
    }
    // Entry 0 alone carries it; the rest of the entry stays.
    Json saved = saved_video(root.config_root());
    // Compared with the document in memory, so the file and the live settings must agree.
    EXPECT_EQ(saved["vi"][0]["desc"], fw.doc(DOC_VIDEO)["vi"][0]["desc"]);
}

TEST(MediaCvbsFlag, WithoutAnInputEntryTheFlagReadsZeroAndCannotBeStored) {
    FrameworkRoot root;
    Framework fw(root.config_root(), {});
    ASSERT_TRUE(fw.ok());
    {
        // The braces release the document lock before the entry points are called.
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        fw.doc(DOC_VIDEO)["vi"] = Json::array();
    }
    Json r = cbvs_call(video_module_getinfo, fw, R"({"group":"get_cbvs_flag"})");
    EXPECT_EQ(r["data"]["cvbs_flag"], 0);
    r = cbvs_call(video_module_setup, fw, R"({"group":"set_cbvs_flag","data":{"cvbs_flag":1}})");
    EXPECT_EQ(r["status"], "00003");
    // Indexing element 0 of an empty nlohmann::json array through a non-const reference adds a
    // null element, so this also catches a refusal that left one behind.
    EXPECT_TRUE(fw.doc(DOC_VIDEO)["vi"].empty());
}

} // namespace
