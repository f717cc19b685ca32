// The Framework over a copy of the factory settings: loading, saving and
// the internal message dispatch.
#include "framework.h"
#include "message.h"
#include "test_root.h"
#include "utils.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class FrameworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        std::string cmd = std::string("cp -r ") + VIDCORE_ROOTFS_TEMPLATE + "/. " + root.path() + "/";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string cfg() const { return root.path() + "/mnt/appsconfig"; }
    std::string file(const std::string &name) const { return cfg() + "/config/" + name + ".json"; }
    void edit(const std::string &name, void (*fn)(Json &)) {
        Json d;
        ASSERT_EQ(load_json_file(file(name), d), 0);
        fn(d);
        std::ofstream(file(name)) << d.dump(4);
    }
    TestRoot root;
};

} // namespace

TEST_F(FrameworkTest, LoadsEveryDocumentAndSavesItWhole) {
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    EXPECT_EQ(g_framework, &fw);
    for (int id = 0; id < DOC_COUNT; ++id)
        EXPECT_TRUE(fw.doc(static_cast<DocId>(id)).is_object()) << doc_name(static_cast<DocId>(id));
    EXPECT_EQ(fw.api_port(), fw.http_port() + 8888);

    // Insertion order survives a save; the file is indented by 4 and ends
    // with a newline; no temporary file is left behind.
    {
        std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
        fw.doc(DOC_STREAM)["zz_last"] = 1;
        fw.doc(DOC_STREAM)["aa_after"] = 2;
    }
    ASSERT_EQ(fw.save_setup("stream_setup"), 0);
    std::string text;
    ASSERT_TRUE(read_file(file("stream_setup"), &text));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n    \""), std::string::npos);
    EXPECT_LT(text.find("\"zz_last\""), text.find("\"aa_after\""));
    EXPECT_FALSE(read_file(file("stream_setup") + ".tmp", &text));

    EXPECT_EQ(fw.save_setup("no_such_setup"), -1);
    // hardware_setup goes to the factory folder.
    ASSERT_EQ(fw.save_setup("hardware_setup"), 0);
    EXPECT_TRUE(read_file(root.path() + "/mnt/hardware/hardware.json", &text));
}

// Settings hold passwords: a save leaves the file to its owner alone, and
// keeps a stricter mode someone gave it.
TEST_F(FrameworkTest, SavedDocumentsAreOwnerOnly) {
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    auto mode_after_save = [&](const std::string &name) {
        struct stat st;
        EXPECT_EQ(fw.save_setup(name), 0);
        return stat(file(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    struct Case {
        mode_t before, after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0600, 0600}, {0640, 0600}, {0400, 0400}};
    for (const Case &c : cases) {
        ASSERT_EQ(chmod(file("stream_setup").c_str(), c.before), 0);
        EXPECT_EQ(mode_after_save("stream_setup"), c.after) << std::oct << c.before;
    }
    // A temporary file left by a power cut does not lend its mode, and a
    // document written anew is owner-only too.
    std::ofstream(file("external_setup") + ".tmp") << "{}";
    ASSERT_EQ(chmod((file("external_setup") + ".tmp").c_str(), 0666), 0);
    ASSERT_EQ(chmod(file("external_setup").c_str(), 0644), 0);
    EXPECT_EQ(mode_after_save("external_setup"), 0600u);
    ASSERT_EQ(unlink(file("network_setup").c_str()), 0);
    EXPECT_EQ(mode_after_save("network_setup"), 0600u);
}

TEST_F(FrameworkTest, BrokenOrMissingDocumentFailsTheConstruction) {
    std::ofstream(file("osd_setup")) << "{ not json";
    Framework broken(cfg());
    EXPECT_FALSE(broken.ok());
}

TEST_F(FrameworkTest, LensTableFallsBackToTheShippedOne) {
    ASSERT_EQ(unlink((root.path() + "/mnt/hardware/lensinfo.json").c_str()), 0);
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    EXPECT_FALSE(fw.doc(DOC_LENSINFO).empty());
    EXPECT_EQ(fw.document("lensinfo")->path, root.path() + "/mnt/hardware/lensinfo.json");
}

TEST_F(FrameworkTest, NdiModeThreeForcesTwentyFrameKeyInterval) {
    edit("ndi_setup", [](Json &d) {
        d["sysinfo"]["mode_id"] = 3;
        d["sysinfo"]["switch"] = 1;
        d["sysinfo"]["mode_list"][3]["keyinterval"] = 50;
        d["sysinfo"]["mode_list"][3]["GOP"] = 50;
    });
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    NdiEncodeParams p = fw.ndi_params();
    EXPECT_EQ(p.ndi_switch, 1);
    EXPECT_EQ(p.mode_id, 3);
    EXPECT_EQ(p.keyinterval, 20);
    EXPECT_EQ(p.gop, 20);
    EXPECT_EQ(fw.doc(DOC_NDI)["sysinfo"]["mode_list"][3]["keyinterval"], 20);
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.ndi_encode.keyinterval, 20);
}

TEST_F(FrameworkTest, InternalMessagesReachTheModuleEntries) {
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    fw.ready = 1;
    struct Case {
        const char *message;
        const char *reply; // the whole reply, compact
    } cases[] = {
        {R"({"target":{"path":"system","group":"getinfo"}})",
         R"({"rsp":"need params !!! example: {\"group\":\"all\"}","status":"00003"})"},
        {R"({"target":{"path":"ptz","group":"control"},"group":"ptz"})", R"({"rsp":"succeed","status":"00000"})"},
        {R"({"target":{"path":"record","group":"anything"}})",
         R"({"rsp":"need params !!! example: {\"group\":\"record\"}","status":"00003"})"},
        {R"({"target":{"path":"network","group":"getinfo"}})", R"({})"},
        {R"({"target":{"path":"ptz_ctrl","group":"getinfo"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"nowhere","group":"getinfo"}})", R"({"rsp":"failed"})"},
        {R"({"group":"sys_attr"})", R"({"rsp":"failed"})"},
        {R"(not json)", R"({"rsp":"failed"})"},
    };
    for (const Case &c : cases) {
        Json reply = Json::object();
        EXPECT_EQ(message_handler(fw, c.message, reply), 0);
        EXPECT_EQ(reply.dump(), c.reply) << c.message;
    }
    Json reply;
    EXPECT_EQ(framework_message(Json::parse(R"({"target":{"path":"system","group":"getinfo"},"group":"x"})"), reply),
              0);
    EXPECT_EQ(reply.value("rsp", ""), "param group not support !!!");
}
