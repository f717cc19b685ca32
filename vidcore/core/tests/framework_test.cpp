// The Framework over a copy of the factory settings: loading, saving, the
// steps it runs and the internal message dispatch.
#include "framework.h"
#include "framework_root.h"
#include "message_hook.h"
#include "utils.h"
#include "utils_test.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

// The construction is what these tests check, so each makes its own
// Framework on the root's settings.
class FrameworkTest : public ::testing::Test {
  protected:
    std::string cfg() const { return root.config_root(); }
    std::string file(const std::string &name) const { return cfg() + "/config/" + name + ".json"; }
    FrameworkRoot root;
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
    EXPECT_EQ(remove_stale_temporary_files(file("stream_setup")), 0);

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

// A save cut short by a power cut leaves a temporary file beside the
// document; the next start removes it, and the web service's lock file of a
// shared document stays.
TEST_F(FrameworkTest, StartRemovesTemporaryFilesOfCutShortSaves) {
    const std::vector<std::string> left = {file("stream_setup") + ".tmp", file("stream_setup") + ".tmp.k3J9aQ",
                                           file("network_setup") + ".tmp.Zz09xy",
                                           root.path() + "/mnt/hardware/hardware.json.tmp.Ab12Cd"};
    for (const std::string &f : left)
        std::ofstream(f) << "{";
    std::ofstream(file("network_setup") + ".lock") << "";
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    std::string text;
    for (const std::string &f : left)
        EXPECT_FALSE(read_file(f, &text)) << f;
    EXPECT_TRUE(read_file(file("network_setup") + ".lock", &text));
}

TEST_F(FrameworkTest, BrokenOrMissingDocumentFailsTheConstruction) {
    std::ofstream(file("osd_setup")) << "{ not json";
    bool ran = false;
    {
        Framework broken(cfg(), {{StepPhase::construction, "init", [&](Framework &) { return ran = true; }, "exit",
                                  [&](Framework &) { return ran = true; }}});
        EXPECT_FALSE(broken.ok());
    }
    EXPECT_FALSE(ran); // neither the step nor its release
}

// A Framework runs the steps it is given and no others: the construction
// row at its construction and the release at its end; the start-up rows
// when main (here the test) runs them, released in their own order, with
// the variant that applies when each runs.
TEST_F(FrameworkTest, RunsTheStepsItIsGivenInTheirOrder) {
    std::vector<std::string> calls;
    auto note = [&](const char *what, int r = 0) {
        return [&calls, what, r](Framework &) {
            calls.push_back(what);
            return r;
        };
    };
    bool decoder = false;
    auto in_decoder = [&](const Framework &) { return decoder; };
    auto in_encoder = [&](const Framework &) { return !decoder; };
    const StepPhase start = StepPhase::start_up;
    {
        Framework fw(cfg(), {
                                {StepPhase::construction, "build", note("build"), "unbuild", note("unbuild")},
                                {start, "a", note("a"), "a_exit", note("a_exit"), {}, 3},
                                {start, "mppcore_start", note("decoder"), "mppcore_release", note("decoder_exit"),
                                 in_decoder, 1},
                                {start, "mppcore_start", note("encoder", 7), "mppcore_release",
                                 note("encoder_exit"), in_encoder, 1},
                                {start, "b", note("b"), "b_exit", note("b_exit"), {}, 2},
                            });
        ASSERT_TRUE(fw.ok());
        EXPECT_EQ(calls, std::vector<std::string>{"build"});
        steps_start(fw, start);
        EXPECT_EQ(fw.mppcore_start(), 7); // the media core's restart runs the same row
        decoder = true;                   // a work-mode change in between
        steps_release(fw, start);
        EXPECT_EQ(calls, (std::vector<std::string>{"build", "a", "encoder", "b", "encoder", "decoder_exit", "b_exit",
                                                   "a_exit"}));
        calls.clear();
    }
    EXPECT_EQ(calls, std::vector<std::string>{"unbuild"});

    Framework bare(cfg(), {});
    EXPECT_EQ(bare.mppcore_start(), 0);
}

TEST_F(FrameworkTest, LensTableFallsBackToTheShippedOne) {
    ASSERT_EQ(unlink((root.path() + "/mnt/hardware/lensinfo.json").c_str()), 0);
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    EXPECT_FALSE(fw.doc(DOC_LENSINFO).empty());
    EXPECT_EQ(fw.document("lensinfo")->path, root.path() + "/mnt/hardware/lensinfo.json");
}

TEST_F(FrameworkTest, NdiModeThreeForcesTwentyFrameKeyInterval) {
    root.edit("ndi_setup", [](Json &d) {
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

// The activity flags start with web use present and nothing else.
TEST_F(FrameworkTest, ActivityStartsWithWebUseAlone) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.activity.record_active = 1;
    gp.activity.web_active = 0;
    global_params_set(&gp, GP_ACTIVITY);
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    global_params_get(&gp);
    ActivityFlags want{};
    want.web_active = 1;
    EXPECT_EQ(memcmp(&gp.activity, &want, sizeof want), 0)
        << "web " << gp.activity.web_active << " record " << gp.activity.record_active;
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
        {R"({"target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":44})",
         R"({"rsp":"succeed","status":"00000"})"},
        {R"({"target":{"path":"record","group":"anything"}})",
         R"({"rsp":"need params !!! example: {\"group\":\"record\"}","status":"00003"})"},
        {R"({"target":{"path":"network","group":"getinfo"}})", R"({})"},
        {R"({"target":{"path":"ptz_ctrl","group":"getinfo"}})", R"({"rsp":"failed"})"},
        // takephoto itself answers: the media core does not run here.
        {R"({"target":{"path":"snap","group":"takephoto"}})", R"({"rsp":"not ready","status":"00002"})"},
        // Names and groups that only HTTP serves, and groups no message has.
        {R"({"target":{"path":"snapshot","group":"takephoto"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"patient","group":"getinfo"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"ptzctrl","group":"transmit"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"/ptz","group":"getinfo"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"visca","group":"setinfo"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"network","group":"control"}})", R"({"rsp":"failed"})"},
        {R"({"target":{"path":"nowhere","group":"getinfo"}})", R"({"rsp":"failed"})"},
        {R"({"group":"sys_attr"})", R"({"rsp":"failed"})"},
        {R"(not json)", R"({"rsp":"failed"})"},
    };
    for (const Case &c : cases) {
        Json reply = Json::object();
        EXPECT_EQ(message_dispatch(fw, c.message, reply), 0);
        EXPECT_EQ(reply.dump(), c.reply) << c.message;
    }
    Json reply;
    EXPECT_EQ(framework_message(Json::parse(R"({"target":{"path":"system","group":"getinfo"},"group":"x"})"), reply),
              0);
    EXPECT_EQ(reply.value("rsp", ""), "param group not support !!!");
}

// A save that fails (a full or failing disk, made so by the writer's test
// seam: tests run as root, so no file mode makes a save fail) is answered
// "save failed", the file stays as it was, and vidcore's copy returns to
// the file, so a following read answers as before the request. With the
// disk back, the same request is stored: each row changes something.
TEST_F(FrameworkTest, FailedSavesAreAnsweredAndLeaveNothingUnsaved) {
    Framework fw(cfg());
    ASSERT_TRUE(fw.ok());
    fw.ready = 1;
    auto call = [&](const char *module, const char *option, const char *body) {
        Json msg = Json::parse(body);
        msg["target"] = {{"path", module}, {"group", option}};
        Json reply = Json::object();
        message_dispatch(fw, msg.dump(), reply);
        return reply;
    };
    auto memory = [&](const char *doc) {
        ConfigDocument *d = fw.document(doc);
        std::lock_guard<std::recursive_mutex> lk(d->guard);
        return d->doc;
    };
    struct Row {
        const char *module;
        const char *set;
        const char *doc;     // the document the entry saves
        const char *pointer; // the member the request changes; null: none in this build
        const char *get;     // a read that shows it; null: none
    } rows[] = {
        {"camera", R"({"group":"camera","opt":"set_image_info","data":{"brightness":7}})", "camera_setup",
         "/image/brightness", R"({"group":"camera","opt":"get_image_info"})"},
        {"video", R"({"group":"venc","venc":[{"stream_id":1,"bitrate":2000000}]})", "video_setup", "/venc/1/bitrate",
         R"({"group":"all"})"},
        {"audio", R"({"group":"audio","audio":{"volume":17}})", "audio_setup", "/volume", R"({"group":"all"})"},
        {"audio", R"({"group":"audio_switch","switch":0})", "audio_setup", "/switch", R"({"group":"all"})"},
        {"stream", R"({"group":"rtsp_auth","data":{"switch":1,"username":"admin","password":"secret12"}})",
         "stream_setup", "/rtsp_auth/switch", R"({"group":"rtsp"})"},
        {"stream", R"({"group":"rtsp","operation":2,"rtsp":{"port":8556}})", "network_setup", "/ports/rtsp",
         R"({"group":"rtsp"})"},
        {"stream", R"({"group":"set_hls_local_switch","data":{"switch":0,"stream_id":1}})", "stream_setup",
         "/hls_servers/1/switch", nullptr},
        {"system", R"({"group":"sys_attr","data":{}})", "system_setup", nullptr, nullptr},
        {"osd", R"({"group":"osd_layout"})", "osd_setup", nullptr, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.module) + " " + r.set);
        std::string before, after;
        ASSERT_TRUE(read_file(file(r.doc), &before));
        Json get_before = r.get ? call(r.module, "getinfo", r.get) : Json();

        write_file_atomic_fail_in(cfg() + "/config");
        Json reply = call(r.module, "setinfo", r.set);
        write_file_atomic_fail_in("");
        EXPECT_EQ(reply["rsp"], "save failed");
        EXPECT_EQ(reply["status"], "00001");
        ASSERT_TRUE(read_file(file(r.doc), &after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(memory(r.doc), Json::parse(before));
        EXPECT_EQ(fw.get_audio_switch(), memory("audio_setup")["switch"]);
        if (r.get) {
            EXPECT_EQ(call(r.module, "getinfo", r.get), get_before);
        }
        EXPECT_EQ(remove_stale_temporary_files(file(r.doc)), 0);

        reply = call(r.module, "setinfo", r.set);
        EXPECT_EQ(reply["rsp"], "succeed");
        if (!r.pointer)
            continue;
        Json::json_pointer p(r.pointer);
        Json stored;
        ASSERT_EQ(load_json_file(file(r.doc), stored), 0);
        EXPECT_NE(stored.at(p), Json::parse(before).at(p));
        EXPECT_EQ(memory(r.doc), stored);
        if (r.get) {
            EXPECT_NE(call(r.module, "getinfo", r.get), get_before);
        }
    }
}
