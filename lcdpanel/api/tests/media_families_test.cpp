// The media families' own rules, beyond the one request table: lists that
// append or are replaced only by an array, elements that end a list, the
// read-modify-write setters, the photo join of a file page, the storage
// lookups, and the player's record written whole.
#include "api_fixture.h"

#include "api.h"

#include <functional>

namespace media_families_test {

using lcdapi_test::ApiTest;
using lcdapi_test::ok_reply;
using lcdapi_test::status_reply;
using ui::FakeApi;
using J = ApiJson;

std::string okt(const char *key, const J &v) { return J{{"rsp", "succeed"}, {"status", "00000"}, {key, v}}.dump(); }

class MediaFamiliesTest : public ApiTest {
  protected:
    // The bodies of the requests the fake took, parsed.
    std::vector<J> bodies() const {
        std::vector<J> b;
        for (const auto &r : requests())
            b.push_back(J::parse(r.body));
        return b;
    }
};

TEST_F(MediaFamiliesTest, ReadModifyWriteSettersSendNoWriteAfterAFailedRead) {
    struct Case {
        const char *name;
        std::function<std::string()> call;
        std::vector<FakeApi::Row> rows;
        size_t requests;
        const char *result;
    } cases[] = {
        {"ndi, no reply", [] { return api_set_ndi_info(2); }, {{"", "", "", "", "", FakeApi::kEmptyBody}}, 1, "00001"},
        {"ndi, refused", [] { return api_set_ndi_info(2); }, {{"", "", "", "", status_reply("00003")}}, 1, "00003"},
        {"ndi, no data", [] { return api_set_ndi_info(2); }, {{"", "", "", "", status_reply("00000")}}, 1, "00000"},
        {"ndi, write unanswered",
         [] { return api_set_ndi_info(2); },
         {{"", "getinfo", "", "", ok_reply({{"mode_id", 1}})}, {"", "setinfo", "", "", "", FakeApi::kEmptyBody}},
         2,
         "00001"},
        {"venc, refused",
         [] { return api_venc(1, 0, 0, 0, 0); },
         {{"", "", "", "", status_reply("00004")}},
         1,
         "00001"},
        {"venc, no list",
         [] { return api_venc(1, 0, 0, 0, 0); },
         {{"", "", "", "", ok_reply({{"venc", J::array()}})}},
         1,
         "00001"},
        {"venc, list not an array",
         [] { return api_venc(1, 0, 0, 0, 0); },
         {{"", "", "", "", okt("all", {{"venc", {{"0", 1}}}})}},
         1,
         "00001"},
        {"venc, write unanswered",
         [] { return api_venc(1, 0, 0, 0, 0); },
         {{"", "getinfo", "", "", okt("all", {{"venc", J::array()}})}, {"", "setinfo", "", "", "", FakeApi::kClose}},
         2,
         "00001"},
        {"client, refused",
         [] { return api_set_client_info(1); },
         {{"", "", "", "", status_reply("00002")}},
         1,
         "00002"},
        {"client, no match",
         [] { return api_set_client_info(3); },
         {{"", "", "", "", ok_reply({{"protocol_list", {{{"index", 1}}, {{"index", "3"}}}}})}},
         1,
         "00000"},
        {"ndi sources, first refused",
         [] {
             std::vector<StreamplayNdiInfo> l;
             return api_ndi_get_all(l);
         },
         {{"", "", "", "", status_reply("00003")}},
         1,
         "00003"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.rows);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(requests().size(), c.requests);
    }
}

TEST_F(MediaFamiliesTest, TheMainEncoderChangeTouchesOnlyChannelZero) {
    const J venc = {{{"venc_chnid", 1}, {"width", 640}, {"codec", {{"selected_id", 0}}}},
                    {{"venc_chnid", 0}, {"width", 1920}, {"height", 1080}, {"mode", 0}, {"codec", 5}},
                    {{"width", 1}},
                    "x"};
    struct Case {
        int target, mode;
        J main; // the channel-0 entry sent back
    } cases[] = {
        {0, 0, {{"venc_chnid", 0}, {"width", 1920}, {"height", 1080}, {"mode", 0}, {"codec", {{"selected_id", 7}}}}},
        {1, 0, {{"venc_chnid", 0}, {"width", 1280}, {"height", 720}, {"mode", 0}, {"codec", 5}, {"recoder", 1}}},
        {1, 3, {{"venc_chnid", 0}, {"width", 1920}, {"height", 1080}, {"mode", 3}, {"codec", 5}, {"recoder", 1}}},
        {2, 0, venc[1]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target * 10 + c.mode);
        serve(okt("all", {{"venc", venc}}));
        EXPECT_EQ(api_venc(7, 1280, 720, c.mode, c.target), "00000");
        const auto b = bodies();
        ASSERT_EQ(b.size(), 2u);
        J want = venc;
        want[1] = c.main;
        EXPECT_EQ(b[1], (J{{"group", "venc"}, {"venc", want}})) << b[1].dump();
    }
}

TEST_F(MediaFamiliesTest, ListsAppendOrAreReplacedOnlyByAnArray) {
    // The encoder list appends; a second call doubles it.
    serve(okt("all", {{"venc", {{{"width", 1}}, {{"width", 2}}, {{"width", 3}}}}}));
    std::vector<VencInfo> venc;
    api_video_get_all(venc);
    EXPECT_EQ(api_video_get_all(venc), "00000");
    EXPECT_EQ(venc.size(), 6u);
    // An element of the wrong type ends it; an object "venc" or one under
    // "data" is not seen.
    for (const std::string &reply :
         {okt("all", {{"venc", {{{"width", 4}}, {{"width", "5"}}, {{"width", 6}}}}}),
          okt("all", {{"venc", {{"a", 1}}}}), ok_reply({{"all", {{"venc", {{{"width", 7}}}}}}})}) {
        serve(reply);
        EXPECT_EQ(api_video_get_all(venc), "00000");
    }
    ASSERT_EQ(venc.size(), 7u);
    EXPECT_EQ(venc.back().width, 4);

    // The push targets: kept for a reply without an array, emptied by an
    // empty one; a "name" of the wrong type ends the list.
    std::vector<PublishStatus> pushes{{1, "kept", true, 1, 1}};
    for (const std::string &reply : {okt("publish_status", {{"a", 1}}), ok_reply({{"publish_status", J::array()}}),
                                     status_reply("00003", J::array())}) {
        serve(reply);
        api_getStreamStatus_2(pushes);
        ASSERT_EQ(pushes.size(), 1u);
        EXPECT_EQ(pushes[0].name, "kept");
    }
    serve(okt("publish_status", {{{"name", "a"}}, {{"name", "b"}}, {{"name", 3}}, {{"name", "d"}}}));
    EXPECT_EQ(api_getStreamStatus_2(pushes), "00000");
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1].name, "b");
    serve(okt("publish_status", J::array()));
    api_getStreamStatus_2(pushes);
    EXPECT_TRUE(pushes.empty());

    // The local servers append; without "rtsp" the SRT record still fills,
    // from the first "srt" element only; an empty "srt" leaves it.
    std::vector<LocalServerInfo> rtsp;
    SrtLocalServerInfo srt{0, "", 0};
    serve(ok_reply({{"rtsp", {{{"name", "a"}}}}, {"srt", {{{"stream_id", 4}}, {{"stream_id", 5}}}}}));
    api_get_local_server(rtsp, srt);
    api_get_local_server(rtsp, srt);
    EXPECT_EQ(rtsp.size(), 2u);
    EXPECT_EQ(srt.stream_id, 4);
    serve(ok_reply({{"srt", J::array()}}));
    api_get_local_server(rtsp, srt);
    EXPECT_EQ(srt.stream_id, 4);

    // Stream-play servers: a "width" of null ends the list; "data" {} keeps it.
    std::vector<StreamplayServerInfo> servers;
    serve(ok_reply({{{"width", 1920}}, {{"width", nullptr}}, {{"width", 720}}}));
    EXPECT_EQ(api_get_servers_info(servers), "00000");
    ASSERT_EQ(servers.size(), 1u);
    serve(ok_reply(J::object()));
    EXPECT_EQ(api_get_servers_info(servers), "00000");
    EXPECT_EQ(servers.size(), 1u);

    // NAS shares: an element that is no object ends the list with the
    // library's words on standard error.
    std::vector<NasInfo> nas{{"kept", true, 1}};
    serve(ok_reply({{"a", 1}}));
    api_get_nas_info_list(nas);
    EXPECT_EQ(nas.size(), 1u);
    serve(ok_reply({{{"name", "share"}}, 7}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(api_get_nas_info_list(nas), "00000");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[json.exception.type_error.306] cannot use value() with number\n");
    ASSERT_EQ(nas.size(), 1u);
    EXPECT_EQ(nas[0].name, "share");

    // Record tasks: "data" no array, or a task of the wrong type, "00001".
    std::vector<RecordTaskInfo> tasks{RecordTaskInfo{}};
    serve(ok_reply({{"index", "sdcard_0"}}));
    EXPECT_EQ(api_get_task_list_2(tasks), "00001");
    EXPECT_TRUE(tasks.empty());
    serve(ok_reply({{{"enable", 1}}, {{"enable", 0}}, {{"enable", "on"}}}));
    EXPECT_EQ(api_get_task_list_2(tasks), "00001");
    EXPECT_EQ(tasks.size(), 2u);

    // USB cameras: an object "uvc_list" keeps the list; a "name" of the
    // wrong type ends it.
    std::vector<UvcDeviceInfo> cams(1);
    serve(ok_reply({{"uvc_list", {{"dev_check", 1}}}}));
    api_get_list_info(cams);
    EXPECT_EQ(cams.size(), 1u);
    serve(
        ok_reply({{"uvc_list", {{{"dev_check", 1}, {"id", 1}}, {{"dev_check", 1}, {"name", 2}}, {{"dev_check", 1}}}}}));
    EXPECT_EQ(api_get_list_info(cams), "00000");
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].id, 1);
}

TEST_F(MediaFamiliesTest, RecordsStopAtTheirFirstUnreadableMemberWhereTheyAlwaysDid) {
    NdiInfo ndi{9, 9, 9, "old"};
    serve(ok_reply({{"discovery_enable", 1}, {"switch", "on"}, {"mode_id", 2}}));
    EXPECT_EQ(api_get_ndi_info(ndi), "00000");
    EXPECT_EQ(ndi.discovery_enable, 1);
    EXPECT_EQ(ndi.mode_id, 9);

    AudioInfo audio{9, 9, 9, 9, 9, 9, 9, 9, 9};
    serve(
        okt("all",
            {{"switch", 1}, {"codec", 2}, {"sample_rate", {{"selected_id", 3}}}, {"bit_width", "16"}, {"volume", 80}}));
    EXPECT_EQ(api_audio_get_all(audio), "00001");
    EXPECT_EQ(audio.switch_state, 1);
    EXPECT_EQ(audio.codec, 9); // a plain number is no setting: left, and the reading goes on
    EXPECT_EQ(audio.sample_rate, 3);
    EXPECT_EQ(audio.volume, 9);
    serve(ok_reply({{"volume", 1}}));
    EXPECT_EQ(api_audio_get_all(audio), "00000");
    EXPECT_EQ(audio.volume, 9);

    // Elsewhere a member of the wrong type is passed over.
    HdmiOutputInfo out{9, 9, "old", 9, 9, 9};
    serve(ok_reply({{"switch", "1"}, {"format", 5}, {"mode", 2}}));
    EXPECT_EQ(api_get_output_info(out), "00000");
    EXPECT_EQ(out.switch_state, 9);
    EXPECT_EQ(out.format, "old");
    EXPECT_EQ(out.mode, 2);

    // The player's state is written whole or not at all.
    MediaStatusInfo st{9, 9, 9, 9, 9, "old"};
    const J whole = {{"pts", 5}, {"status", 1}, {"media_type", 1}, {"file_duration", 9}, {"sys_time", 1}, {"url", "u"}};
    for (const char *key : {"url", "pts"}) {
        J part = whole;
        part.erase(key);
        serve(ok_reply(part));
        EXPECT_EQ(api_media_get_status(st), "00000");
        part[key] = key == std::string("pts") ? J(true) : J(3);
        serve(ok_reply(part));
        EXPECT_EQ(api_media_get_status(st), "00000");
        EXPECT_EQ(st.url, "old") << key;
    }

    StreamplaySrtServerInfo srt;
    srt.width = 9;
    serve(ok_reply({{"srt_type", 2}, {"framerate", true}, {"width", 3}}));
    EXPECT_EQ(api_get_srt_server_info(srt), "00000");
    EXPECT_EQ(srt.srt_type, 2);
    EXPECT_EQ(srt.width, 9);
}

TEST_F(MediaFamiliesTest, AFilePageGetsThePhotosOfItsFiles) {
    const J files = {
        {"storage_files", {{{"filename", "a.mp4"}}, {{"filename", "b.mp4"}}, {{"filename", 3}}, {{"size", 1}}, "x"}}};
    const J photos = {{{"record_file", "a.mp4"}, {"n", 1}},
                      {{"record_file", "c.mp4"}},
                      {{"record_file", "a.mp4"}, {"n", 2}},
                      {{"record_file", 4}},
                      5};
    serve({{"/record", "", "", "", ok_reply(files)}, {"/snapshot", "", "", "", ok_reply(photos)}});
    J page;
    api_get_task_savefiles_page_2(page, 2, 1);
    J want = files;
    want["storage_files"][0]["photolist"] = {photos[0], photos[2]};
    EXPECT_EQ(page, want) << page.dump();
    const auto b = bodies();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_FALSE(b[0]["data"].contains("index"));
    EXPECT_EQ(b[1]["data"], (J{{"control", {{"currentPage", 0}, {"default_Num", 0}}}, {"storage_id", 2}}));

    // Without a photo list the page comes as the daemon sent it.
    serve({{"/record", "", "", "", ok_reply(files)}, {"/snapshot", "", "", "", "", FakeApi::kNotJson}});
    api_get_task_savefiles_page_2(page, 0, 1);
    EXPECT_EQ(page, files);
    EXPECT_EQ(bodies()[0]["data"]["index"], "sdcard_0");
    serve("", FakeApi::kEmptyBody);
    api_get_task_savefiles_page_2(page, 3, 1);
    EXPECT_TRUE(page.is_null());
    EXPECT_EQ(api_get_task_savefiles_page(1, 1), 0);
}

TEST_F(MediaFamiliesTest, StorageLookupsAndFixedAnswers) {
    serve(ok_reply({{{"index", 0}, {"status", 1}, {"speed_test_status", 1}, {"write_speed", 30}},
                    {{"index", 2}, {"speed_test_status", 2}, {"write_speed", 25.126}},
                    {{"index", 2}, {"status", "3"}},
                    {{"index", 5}, {"speed_test_status", 2}, {"write_speed", 1e300}}}));
    EXPECT_EQ(api_storage_status(0), 1);
    EXPECT_EQ(api_storage_status(2), -1);
    EXPECT_EQ(api_storage_status(4), -1);
    EXPECT_FLOAT_EQ(api_storage_status_2(2), 25.13f);
    EXPECT_EQ(api_storage_status_2(0), 0.0f);
    EXPECT_EQ(api_storage_status_2(5), 0.0f); // beyond single precision
    for (const J &empty : {J::array(), J::object(), J("x")}) {
        serve(ok_reply(empty));
        EXPECT_EQ(api_storage_status(0), -1);
        EXPECT_EQ(api_storage_status_2(0), 0.0f);
    }
    serve("", FakeApi::kClose);
    int id = 7;
    EXPECT_EQ(api_get_present_storage(id), 7);

    // None of these sends anything.
    serve(status_reply("00000"));

    EXPECT_EQ(api_placeholder_12(5), 5);
    EXPECT_EQ(api_placeholder_13(5), 0);
    EXPECT_EQ(api_placeholder_14(5), 0);
    EXPECT_EQ(api_placeholder_17(3, 1), 3);
    EXPECT_EQ(api_placeholder_18(3), 0);
    EXPECT_EQ(api_placeholder_19(3), 3);
    EXPECT_EQ(api_placeholder_20("src"), "00001");
    EXPECT_EQ(api_placeholder_21(), "00001");
    EXPECT_EQ(api_placeholder_zero(), 0);
    api_placeholder_void();
    EXPECT_EQ(api_media_resume_pause(2), "00001");
    EXPECT_TRUE(requests().empty());
}

TEST_F(MediaFamiliesTest, BodiesOfTheSettersArguments) {
    struct Case {
        std::function<std::string()> call;
        J data; // the body's "data"; discarded: none
    } cases[] = {
        {[] { return api_media_seek(-5); }, {{"timestamp", -5000000}}},
        {[] { return api_set_hdmi_cvbs_input(73, 1, 2, "x"); }, {{"input_source", 1}}},
        {[] { return api_set_hdmi_cvbs_input(74, 1, 2, "x"); }, {{"cvbs_aspect_ratio", 2}}},
        {[] { return api_set_hdmi_cvbs_input(70, 1, 2, "x"); }, J(J::value_t::discarded)},
        {[] { return api_media_resume_pause(0); }, J(J::value_t::discarded)},
        {[] { return api_umount_storage(1); }, J(J::value_t::discarded)},
    };
    for (const Case &c : cases) {
        serve(status_reply("00000"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), "00000");
        testing::internal::GetCapturedStdout();
        const J b = bodies().at(0);
        if (c.data.is_discarded())
            EXPECT_FALSE(b.contains("data")) << b.dump();
        else
            EXPECT_EQ(b["data"], c.data) << b.dump();
    }
    EXPECT_EQ(bodies().at(0)["storage_id"], 1);

    // The HDMI/CVBS input setter prints its request and the reply.
    serve("", FakeApi::kEmptyBody);
    testing::internal::CaptureStdout();
    EXPECT_EQ(api_set_hdmi_cvbs_input(75, 0, 0, "PAL"), "00001");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\"cvbs_resolution\": \"PAL\""), std::string::npos) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 6), " null\n");

    // Setters that only look for "rsp" take any; the others want a text.
    serve(J{{"rsp", 5}, {"status", "00000"}}.dump());
    EXPECT_EQ(api_media_close(), "00000");
    EXPECT_EQ(api_change_ScheduledTask(J::object()), "00001");
    serve(status_reply("00002", J::array()));
    EXPECT_TRUE(api_get_ScheduledTask().is_null());
}

} // namespace media_families_test
