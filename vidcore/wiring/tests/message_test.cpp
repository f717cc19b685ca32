// Internal messages over the daemon's route table, on a Framework made with
// the daemon's steps over a copy of the factory settings: which module entry
// each target reaches, and how the entries of the several subsystems answer
// a save that fails.
#include "framework.h"
#include "framework_root.h"
#include "message_hook.h"
#include "utils.h"
#include "utils_test.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class WiringMessages : public ::testing::Test {
  protected:
    std::string cfg() const { return root.config_root(); }
    std::string file(const std::string &name) const { return cfg() + "/config/" + name + ".json"; }
    FrameworkRoot root;
};


TEST_F(WiringMessages, InternalMessagesReachTheModuleEntries) {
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
TEST_F(WiringMessages, FailedSavesAreAnsweredAndLeaveNothingUnsaved) {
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
        {"system", R"({"group":"sys_attr","opt":"set_sys_attr_info","data":{"device_name":"Studio 2"}})",
         "system_setup", "/sys_attr/device_name", R"({"group":"sys_attr","opt":"get_sys_attr_info"})"},
        {"osd", R"({"group":"osd_layout","opt":"layout_add","data":{"name":"L","weight":1920,"height":1080}})",
         "osd_setup", nullptr, R"({"group":"osd_layout","opt":"get_layout_all_outline"})"},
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

} // namespace
