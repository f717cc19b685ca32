// Settings files that lack a section, or hold one of the wrong type (a
// null is what a read that added the section once stored): vidcore starts,
// answers every group that reads the section, stores no null member, and
// starts again.
#include "fixture.h"
#include "rtsp_client.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <ostream>

// The names of this file stay its own: the program compiles its sources together.
namespace settings_e2e_test {

using e2e::Json;

namespace {

struct Call {
    const char *path;
    const char *body;
};

// Every group that reads the sections below; the /stream setinfo ones save
// stream_setup whatever they answer, the others save their document.
const Call kCalls[] = {
    {"/stream?option=getinfo", R"({"group":"rtsp"})"},
    {"/stream?option=setinfo", R"({"group":"webview"})"},
    {"/stream?option=setinfo", R"({"group":"localstream","opt":"local_switch","localstream":{"index":0,"switch":0}})"},
    {"/stream?option=setinfo",
     R"({"group":"localstream","opt":"local_update_info","localstream":{"index":0,"ip":"127.0.0.1"}})"},
    {"/stream?option=setinfo", R"({"group":"set_srt_local_info","data":{"port":9,"letency_ms":300}})"},
    {"/stream?option=setinfo", R"({"group":"set_srt_local_switch","data":{"switch":1}})"},
    {"/stream?option=setinfo", R"({"group":"set_hls_local_switch","data":{"switch":0,"stream_id":0}})"},
    {"/dashboard?option=getinfo", "{}"},
    {"/video?option=getinfo", R"({"group":"all"})"},
    {"/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})"},
    {"/video?option=getinfo", R"({"group":"hdmi","opt":"get_output_info"})"},
    {"/video?option=getinfo", R"({"group":"hdmi","opt":"get_cur_vo_status"})"},
    {"/video?option=getinfo", R"({"group":"hdmi_cvbs","opt":"get_hdmi_cvbs_info"})"},
    {"/video?option=getinfo", R"({"group":"med_venc","opt":"get_video_quality"})"},
    {"/video?option=setinfo", R"({"group":"venc","venc":[{"stream_id":1,"bitrate":1000000}]})"},
    {"/video?option=setinfo", R"({"group":"hdmi","opt":"set_input_info","data":{"gsv2001":{"edid_mode":0}}})"},
    {"/audio?option=getinfo", R"({"group":"all"})"},
    {"/audio?option=setinfo", R"({"group":"audio","audio":{"volume":50}})"},
    {"/audio?option=setinfo", R"({"group":"audio","audio":{"sample_rate":{"selected_id":0}}})"},
    {"/camera?option=getinfo", R"({"group":"camera","opt":"get_exposure_info"})"},
    {"/camera?option=getinfo", R"({"group":"camera","opt":"get_ae_lock_status"})"},
    {"/camera?option=setinfo", R"({"group":"camera","opt":"set_exposure_info","data":{"gain":3}})"},
    {"/camera?option=setinfo", R"({"group":"camera","opt":"set_image_info","data":{"brightness":4}})"},
    {"/camera?option=setinfo", R"({"group":"camera","opt":"set_white_balance_info","data":{"saturation":50}})"},
    {"/camera?option=setinfo", R"({"group":"camera","opt":"set_nr_info","data":{"nr_2d":{"selected_id":1}}})"},
};

enum Variant { REMOVED, NULLED, TEXT, EMPTY_OBJECT };

struct Case {
    const char *doc;
    const char *pointer; // the section
    Variant variant;
};

// How a case shows in test listings (the test name already says it all).
void PrintTo(const Case &c, std::ostream *os) { *os << c.doc << c.pointer; }

std::vector<Case> cases() {
    std::vector<Case> out;
    // Every section of the documents the start-up and these groups read.
    const std::pair<const char *, std::vector<const char *>> docs[] = {
        {"stream_setup",
         {"/publish", "/rtsp", "/rtsp_auth", "/localstream", "/webview", "/srt_server", "/srt_servers", "/hls_servers",
          "/streamplay", "/streamplay_servers", "/streamplay_ndi_name"}},
        {"video_setup", {"/vi", "/venc", "/venc_timestamp_mode", "/vo", "/gsv2001", "/cvbs_hdmi"}},
        {"audio_setup",
         {"/switch", "/ai_devid", "/ai_type", "/ai_chnnum_id", "/codec", "/bitrate", "/sample_rate", "/bit_width",
          "/channel", "/volume", "/ao_volume", "/mute"}},
        {"camera_setup", {"/exposure", "/ae_lock_status", "/white_balance", "/image", "/nr", "/style"}},
        // ports.http is left: without it nothing could reach the daemon.
        {"network_setup", {"/ports/rtsp", "/ports/rtp", "/ports/hls", "/ports/websocket", "/ports/websockets"}},
        // The PTZ servers' and attribute record's settings.
        {"external_setup", {"/visca", "/pelco", "/serial/model", "/ptz_settings"}},
    };
    for (auto &d : docs)
        for (const char *p : d.second)
            out.push_back({d.first, p, REMOVED});
    // The sections a start-up reader takes, as a stored null and as text.
    for (Case c : std::vector<Case>{{"stream_setup", "/rtsp", NULLED},        {"stream_setup", "/rtsp", TEXT},
                                    {"stream_setup", "/rtsp_auth", NULLED},   {"stream_setup", "/publish", NULLED},
                                    {"stream_setup", "/srt_servers", NULLED}, {"stream_setup", "/srt_servers", TEXT},
                                    {"stream_setup", "/hls_servers", NULLED}, {"stream_setup", "/webview", NULLED},
                                    {"stream_setup", "/webview", TEXT},       {"stream_setup", "/localstream", NULLED},
                                    {"video_setup", "/venc", NULLED},         {"audio_setup", "/sample_rate", TEXT},
                                    {"camera_setup", "/exposure", NULLED},    {"camera_setup", "/exposure", TEXT},
                                    {"network_setup", "/ports/rtsp", NULLED}, {"network_setup", "/ports/hls", TEXT},
                                    {"osd_setup", "/menu_revolve_mode", EMPTY_OBJECT},
                                    {"external_setup", "/visca/tcp_port", TEXT}, {"external_setup", "/visca", NULLED}})
        out.push_back(c);
    return out;
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
    std::string n = std::string(i.param.doc) + i.param.pointer;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    const char *v[] = {"removed", "null", "text", "empty_object"};
    return n + "_" + v[i.param.variant];
}

// Where a null member sits in a document, "" when none does.
std::string null_member(const Json &j, const std::string &at = "") {
    if (j.is_null())
        return at.empty() ? "/" : at;
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::string found = null_member(it.value(), at + "/" + it.key());
            if (!found.empty())
                return found;
        }
    } else if (j.is_array()) {
        for (size_t k = 0; k < j.size(); ++k) {
            std::string found = null_member(j[k], at + "/" + std::to_string(k));
            if (!found.empty())
                return found;
        }
    }
    return "";
}

std::vector<std::string> documents(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                names.push_back(n.substr(0, n.size() - 5));
        }
        closedir(d);
    }
    return names;
}

class DamagedSection : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedSection, VidcoreStartsAnswersAndStoresNoNull) {
    const Case c = GetParam();
    e2e::Options opt;
    opt.small_picture = true; // settings and replies only
    opt.edits.push_back({c.doc, [c](Json &d) {
                             Json::json_pointer p(c.pointer);
                             if (c.variant == REMOVED)
                                 d[p.parent_pointer()].erase(p.back());
                             else
                                 d[p] = c.variant == NULLED ? Json() : c.variant == TEXT ? Json("x") : Json::object();
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    for (const Call &call : kCalls) {
        e2e::HttpResult r = dev.api(call.path, call.body);
        EXPECT_EQ(r.status, 200) << call.path << " " << call.body;
        EXPECT_TRUE(r.json().is_object()) << call.path << " " << call.body << ": " << r.body;
    }
    ASSERT_EQ(dev.stop(), 0) << dev.log();
    for (const std::string &name : documents(dev.config_dir())) {
        Json d = dev.read_doc(name);
        Json::json_pointer p(c.pointer);
        // The null this case stored itself may stay where it was put.
        if (c.variant == NULLED && name == c.doc && d.contains(p) && d[p].is_null())
            d[p.parent_pointer()].erase(p.back());
        EXPECT_EQ(null_member(d), "") << name;
    }
    ASSERT_TRUE(dev.start()) << "restart\n" << dev.log();
    EXPECT_EQ(dev.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, DamagedSection, ::testing::ValuesIn(cases()), case_name);

// A login section that is there but cannot be read may have had the login
// on: the sessions stay closed rather than play without it.
TEST(Settings, UnreadableRtspLoginClosesTheSessions) {
    e2e::Options opt;
    opt.small_picture = true;
    opt.edits.push_back({"stream_setup", [](Json &s) {
                             s["rtsp_auth"] = {{"switch", 1}, {"username", 5}, {"password", "pa55word"}};
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start()) << dev.log();
    e2e::RtspClient c(dev.port("rtsp"));
    std::string url = "rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/live/av0";
    EXPECT_EQ(e2e::rtsp_status(c.request("DESCRIBE", url)), 404);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace settings_e2e_test
