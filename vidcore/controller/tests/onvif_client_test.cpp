// The ONVIF client against a camera of canned replies: the connect, the
// login modes, the status policy, the failures a camera can show, and what
// the PTZ vocabulary puts on the wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "log.h"
#include "onvif_canned.h"
#include "onvif_client.h"

namespace {

using e2e::CannedOnvif;
using K = CannedOnvif::Kind;

// Starts from a zeroed struct, so selectedProfileToken stays empty and a connect falls back to the
// camera's first profile. snprintf bounds each text to its array and terminates it. The port is
// the canned camera's own, so the camera has to exist before the config is built.
CtrlOnvifConfig config_for(const CannedOnvif &cam, int mode = 0, const char *user = "", const char *password = "") {
    CtrlOnvifConfig c{};
    c.auth_mode = mode;
    snprintf(c.username, sizeof c.username, "%s", user);
    snprintf(c.password, sizeof c.password, "%s", password);
    snprintf(c.ip_addr, sizeof c.ip_addr, "127.0.0.1");
    c.port = cam.port();
    return c;
}

// The number an attribute or element of `xml` holds after `marker`.
double number_after(const std::string &xml, const std::string &marker, const std::string &what) {
    // The marker is found first and the value is looked for from there on. With marker PanTilt and
    // what ` x="`, the text `PanTilt x="-0.5"` gives -0.5. Either one not found gives 1e9, far
    // from any expected value, so an absent element fails a comparison instead of passing as 0.
    const size_t at = xml.find(marker);
    if (at == std::string::npos)
        return 1e9;
    // The search is not held to the marker's element: if PanTilt had no x, the x of a later Zoom
    // would be read. It starts on the marker itself, so marker and what may be the same text.
    const size_t v = xml.find(what, at);
    if (v == std::string::npos)
        return 1e9;
    // strtod stops at the first character that cannot belong to a number, here the closing quote
    // or the next tag. Text that is no number reads as 0.
    return std::strtod(xml.c_str() + v + what.size(), nullptr);
}

// A plain, case-sensitive substring match over the whole text. As an "absent" check it is strict:
// "Iris" must not occur anywhere in the body, in a tag or in a value.
bool has(const std::string &xml, const std::string &part) { return xml.find(part) != std::string::npos; }

TEST(OnvifClient, ConnectLearnsTheCameraInTwentyTwoRequests) {
    CannedOnvif cam;
    Onvif_Client c;
    EXPECT_EQ(c.GetConnectStatus(), 2); // not connected: no request
    EXPECT_EQ(cam.requests().size(), 0u);
    CtrlOnvifConfig info = config_for(cam, 5); // an unknown mode keeps the client's
    ASSERT_EQ(c.SetOnvifSourceInfo(info), 0);
    EXPECT_EQ(c.authMode, 0);
    // The total is exact, so any request added to or dropped from the connect shows here. Sixteen
    // of the 22 ask for capabilities, which leaves six for everything else the connect learns.
    EXPECT_EQ(cam.requests().size(), 22u);
    EXPECT_EQ(cam.count("GetCapabilities"), 16u);
    EXPECT_EQ(c.deviceXAddr, "http://127.0.0.1:" + std::to_string(cam.port()) + "/onvif/device_service");
    EXPECT_EQ(c.deviceInfo.manufacturer, "Canned");
    EXPECT_EQ(c.deviceInfo.hardwareId, "HW1");
    EXPECT_EQ(c.profileTokens, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(c.profileToken, "P1"); // none selected: the camera's first
    EXPECT_EQ(c.ptzProfilesToken, "P1");
    EXPECT_EQ(c.videoSourceToken, "VS1");
    EXPECT_EQ(c.videoSourceConfigToken, "VSC1");
    EXPECT_EQ(c.ptzNodeToken, "N1");
    EXPECT_EQ(c.rtspUrl, "rtsp://127.0.0.1:8554/canned");
    EXPECT_EQ(c.capabilityXAddrs[0], cam.xaddr());
    EXPECT_EQ(c.capabilityXAddrs[2], "null"); // no analytics
    EXPECT_EQ(c.presets.size(), 4u);
    EXPECT_EQ(c.lastError, 0);

    // The status re-check runs on the first call, then on every tenth.
    cam.clear_requests();
    // Call 1 asks the camera and calls 2 to 10 answer from the known state, so the count is 1
    // after ten calls. Call 11 asks again and makes it 2. The requests were cleared first because
    // the connect itself sends GetDeviceInformation.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c.GetConnectStatus(), 1);
    EXPECT_EQ(cam.count("GetDeviceInformation"), 1u);
    EXPECT_EQ(c.GetConnectStatus(), 1);
    EXPECT_EQ(cam.count("GetDeviceInformation"), 2u);

    // A selected profile stays; the second form keeps the one there is.
    snprintf(info.selectedProfileToken, sizeof info.selectedProfileToken, "P2");
    // The same client connects a second time. P2 is not the camera's first profile, so finding it
    // afterwards shows that the selection was used and not the fallback.
    ASSERT_EQ(c.SetOnvifSourceInfo(info), 0);
    EXPECT_EQ(c.ptzProfilesToken, "P2");
    // The config now names P1 while the client holds P2. Only a call that ignores the config's
    // selection can leave P2 in place.
    snprintf(info.selectedProfileToken, sizeof info.selectedProfileToken, "P1");
    ASSERT_EQ(c.SetOnvifSourceInfoKeepProfile(info), 0);
    EXPECT_EQ(c.ptzProfilesToken, "P2");
}

TEST(OnvifClient, ACameraWithoutServicesLeavesTheirAddressesAndNoProfiles) {
    CannedOnvif cam;
    // Canned answers have to be set before the connect, because the connect is what reads them.
    // This reply lists the device service alone.
    cam.answer("GetCapabilities", {K::body, "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" +
                                                cam.xaddr() + "</tt:XAddr></tt:Device></tds:Capabilities>"
                                                              "</tds:GetCapabilitiesResponse>"});
    cam.answer("GetProfiles", {K::body, "<trt:GetProfilesResponse/>"});
    cam.answer("GetNode", {K::body, "<tptz:GetNodeResponse/>"});
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);
    // Two marks stand for an absent service: the PTZ address becomes empty, while media and
    // imaging hold the text "null". Code that tests for a service has to use the mark that belongs
    // to it.
    EXPECT_EQ(c.ptzXAddr, "");
    EXPECT_EQ(c.mediaXAddr, "null");
    EXPECT_EQ(c.imagingXAddr, "null");
    EXPECT_TRUE(c.profileTokens.empty());
    EXPECT_EQ(c.profileToken, "");
    EXPECT_TRUE(c.presets.empty());
    // No PTZ address: the move is refused without a request.
    const size_t before = cam.requests().size();
    // The refusal is -1, unlike the 99 of a client whose connect failed: this client is connected
    // and lacks only the address.
    EXPECT_EQ(c.Onvif_PTZ_ContinuousMove(0, 0.5f, 0), -1);
    EXPECT_EQ(cam.requests().size(), before);

    // A node of no presets: the camera's presets are not stored.
    CannedOnvif ptz;
    ptz.answer("GetNode", {K::body, "<tptz:GetNodeResponse><tptz:PTZNode token=\"N1\"><tt:SupportedPTZSpaces/>"
                                    "<tt:MaximumNumberOfPresets>0</tt:MaximumNumberOfPresets>"
                                    "<tt:HomeSupported>false</tt:HomeSupported></tptz:PTZNode></tptz:GetNodeResponse>"});
    ptz.answer("GetPresets", {K::body, "<tptz:GetPresetsResponse><tptz:Preset token=\"1\"><tt:Name>one</tt:Name>"
                                       "</tptz:Preset></tptz:GetPresetsResponse>"});
    Onvif_Client d;
    ASSERT_EQ(d.SetOnvifSourceInfo(config_for(ptz)), 0);
    // The call succeeds although the reply's one preset has nowhere to go. The node's maximum of 0
    // sets the size of the table, and a preset past that size is dropped without an error.
    EXPECT_EQ(d.Onvif_PTZ_GetPresets(), 0);
    EXPECT_TRUE(d.presets.empty());
}

// (A token over 1023 characters cannot arrive: the bindings hold tokens
// to the schema's 64.)
TEST(OnvifClient, ProfileTokensPastTenAreNotStored) {
    CannedOnvif cam;
    std::string profiles = "<trt:GetProfilesResponse>";
    // Twelve tokens, T0 to T11, are offered, two more than are kept. T9 in the last place shows
    // that the first ten stay, in the camera's order.
    for (int i = 0; i < 12; ++i)
        profiles += "<trt:Profiles token=\"T" + std::to_string(i) + "\"><tt:Name>n</tt:Name></trt:Profiles>";
    cam.answer("GetProfiles", {K::body, profiles + "</trt:GetProfilesResponse>"});
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);
    ASSERT_EQ(c.profileTokens.size(), 10u);
    EXPECT_EQ(c.profileTokens[9], "T9");
    EXPECT_EQ(c.profileToken, "T0");
}

// A camera's counts and texts hold only what the system can use: a node
// claiming 2^31-1 presets (or 20 million) gets a table of the 256 preset
// ids, a reply of more presets fills no more; a long text is cut where a
// character starts; an address too long to be whole is not taken.
TEST(OnvifClient, AHostileCamerasCountsAndTextsAreBounded) {
    // Both counts are far above 256 but fit a signed 32-bit integer, the first being its largest
    // value. They therefore test the bound on the table and not a failure to parse the number.
    for (const char *count : {"2147483647", "20000000"}) {
        SCOPED_TRACE(count);
        CannedOnvif cam;
        cam.answer("GetNode", {K::body, std::string("<tptz:GetNodeResponse><tptz:PTZNode token=\"N1\">"
                                                    "<tt:SupportedPTZSpaces/><tt:MaximumNumberOfPresets>") +
                                            count +
                                            "</tt:MaximumNumberOfPresets><tt:HomeSupported>true</tt:HomeSupported>"
                                            "</tptz:PTZNode></tptz:GetNodeResponse>"});
        std::string presets = "<tptz:GetPresetsResponse>";
        // The reply has 300 presets, more than the 256 places in the table. Tokens 256 to 299 have
        // to be dropped.
        for (int i = 0; i < 300; ++i)
            presets += "<tptz:Preset token=\"" + std::to_string(i) + "\"><tt:Name>p</tt:Name></tptz:Preset>";
        cam.answer("GetPresets", {K::body, presets + "</tptz:GetPresetsResponse>"});
        std::string long_name;
        for (int i = 0; i < 50000; ++i)
            long_name += "\xC3\xA9"; // two bytes a character
        cam.answer("GetDeviceInformation",
                   {K::body, "<tds:GetDeviceInformationResponse><tds:Manufacturer>" + long_name +
                                 "</tds:Manufacturer><tds:Model>C1</tds:Model><tds:FirmwareVersion>1</tds:FirmwareVersion>"
                                 "<tds:SerialNumber>1</tds:SerialNumber><tds:HardwareId>H</tds:HardwareId>"
                                 "</tds:GetDeviceInformationResponse>"});
        cam.answer("GetStreamUri", {K::body, "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://127.0.0.1/" +
                                                 std::string(5000, 'u') +
                                                 "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                                                 "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot><tt:Timeout>PT0S"
                                                 "</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>"});
        Onvif_Client c;
        ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);
        EXPECT_EQ(c.maxPresets, 256u);
        // The table has its full 256 entries straight after the connect, sized by the bounded
        // count and not by the number the camera claimed.
        EXPECT_EQ(c.presets.size(), 256u);
        EXPECT_EQ(c.Onvif_PTZ_GetPresets(), 0);
        // This must be an ASSERT, since the next line indexes entry 255. The token "255" there
        // shows that tokens 0 to 255 were stored in order.
        ASSERT_EQ(c.presets.size(), 256u);
        EXPECT_EQ(c.presets[255].token, "255");
        // 1022 bytes are 511 whole characters of two bytes each. One byte more would end in the
        // middle of the 512th and leave invalid UTF-8.
        EXPECT_EQ(c.deviceInfo.manufacturer.size(), 1022u);
        EXPECT_EQ(c.deviceInfo.manufacturer, long_name.substr(0, 1022));
        // Texts and addresses are treated differently: a name cut short can still be read, but a
        // cut address would lead elsewhere, so it is left empty. The connect still succeeds and
        // lastError stays 0.
        EXPECT_EQ(c.rtspUrl, "");
        EXPECT_EQ(c.lastError, 0);
    }
}

// A camera that fails the first request: the connect fails, the status
// says why without asking again, and a transmit is refused before sending.
TEST(OnvifClient, AFailingCameraIsReportedAndRefusedWithoutRequests) {
    // For each way the first request can fail: the login mode in use and the status the client
    // must then report. Status 3 goes with a refused login, status 2 with every other failure in
    // the table.
    struct Case {
        K kind;
        int mode;
        int status;
    } cases[] = {
        {K::silence, 0, 2}, {K::close_mid, 0, 2}, {K::fault, 0, 2},       {K::oversize, 0, 2},
        {K::malformed, 0, 2}, {K::unauthorized, 0, 3}, {K::unauthorized, 2, 3}, {K::no_realm, 2, 3},
        {K::trickle, 0, 2}, // each byte in time, the whole reply not
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(static_cast<int>(k.kind));
        SCOPED_TRACE(k.mode);
        CannedOnvif cam;
        cam.answer("GetDeviceInformation", {k.kind, "refused"});
        Onvif_Client c;
        // The login is passed in every case, also in mode 0, and a failed connect returns 99
        // whatever the cause.
        EXPECT_EQ(c.SetOnvifSourceInfo(config_for(cam, k.mode, "admin", "pw-never-shown")), 99);
        const size_t sent = cam.requests().size();
        // Only a challenge that can be answered brings a second request. The no_realm case is in
        // mode 2 as well, yet it stays at one, because without a realm no digest can be formed.
        EXPECT_EQ(sent, k.kind == K::unauthorized && k.mode == 2 ? 2u : 1u); // the digest retry, once
        EXPECT_EQ(c.GetConnectStatus(), k.status);
        Json reply = Json::object();
        // A connected client answers an unknown group with -1. The 99 here shows that the
        // connection is checked before the command is looked at.
        EXPECT_EQ(c.Onvif_Transmit(Json{{"group", "nothing"}, {"opt", "x"}}, reply), 99);
        EXPECT_EQ(c.Onvif_Transmit(Json{{"group", "ptz_ctrl"}, {"opt", "pan_tilt"},
                                        {"data", {{"pan_speed", 10}, {"tilt_speed", 0}}}},
                                   reply),
                  99);
        // The count covers the status query and both transmits above, so none of the three may
        // have reached the camera.
        EXPECT_EQ(cam.requests().size(), sent);
        EXPECT_FALSE(reply.contains("data"));
    }
}

TEST(OnvifClient, LoginModes) {
    // Mode 1: a WS-Security digest token, never the password itself.
    {
        CannedOnvif cam;
        Onvif_Client c;
        // Standard output is captured around the whole connect, so the password check below covers
        // whatever the client prints while logging in.
        testing::internal::CaptureStdout();
        ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam, 1, "admin", "pw-never-shown")), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string body = cam.last("GetDeviceInformation");
        EXPECT_TRUE(has(body, "UsernameToken")) << body;
        EXPECT_TRUE(has(body, "#PasswordDigest")) << body;
        EXPECT_TRUE(has(body, ">admin<")) << body;
        EXPECT_FALSE(has(body, "pw-never-shown"));
        EXPECT_FALSE(has(cam.last("GetCapabilities"), "UsernameToken")); // capabilities go without a login
        EXPECT_FALSE(has(out, "pw-never-shown"));
    }
    // Mode 2: the digest retry after a challenge, and no login without one.
    // Every post carries the relay mark, the retry too: the camera's
    // addresses are outside ones.
    {
        CannedOnvif cam;
        // Only this operation is challenged, and it is the connect's first request. That fixes the
        // places: r[0] is the bare attempt, r[1] the retry, and the rest follow unchallenged.
        cam.answer("GetDeviceInformation", {K::digest, ""});
        Onvif_Client c;
        ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam, 2, "admin", "pw-never-shown")), 0);
        const std::vector<CannedOnvif::Request> r = cam.requests();
        // Stops the block before r[0] and r[1] are read if the retry was never sent.
        ASSERT_GE(r.size(), 2u);
        EXPECT_FALSE(has(r[0].head, "Authorization"));
        EXPECT_TRUE(has(r[1].head, "Authorization: Digest")) << r[1].head;
        EXPECT_TRUE(has(r[1].head, "username=\"admin\"")) << r[1].head;
        for (const auto &one : r) {
            EXPECT_FALSE(has(one.head + one.body, "pw-never-shown"));
            // The line breaks on both sides make this match a complete header line, not a part of
            // a longer name or value.
            EXPECT_TRUE(has(one.head, "\r\nX-Vidcore-Relayed: onvif-client\r\n")) << one.head;
        }
        // The login is not carried over to later requests: one that meets no challenge goes out
        // without an Authorization header.
        for (size_t i = 2; i < r.size(); ++i)
            EXPECT_FALSE(has(r[i].head, "Authorization")) << r[i].operation;
    }
    // Mode 2, a challenge without a realm: logged, the 401 stands.
    {
        CannedOnvif cam;
        cam.answer("GetDeviceInformation", {K::no_realm, ""});
        Onvif_Client c;
        // The buffer is emptied before saving is switched on, so the line found below comes from
        // this connect and not from an earlier test.
        log_buffer_clear();
        log_set_save(1);
        EXPECT_EQ(c.SetOnvifSourceInfo(config_for(cam, 2, "admin", "pw")), 99);
        log_set_save(0);
        EXPECT_TRUE(has(log_buffer_snapshot(), "Digest challenge failed: authrealm is null, username=admin"));
        // For a refusal at HTTP level, lastError holds the HTTP status itself.
        EXPECT_EQ(c.lastError, 401);
    }
}

// What one request has to look like. The operation must be equal; present and absent are
// substrings of the body. Each key in numbers is split at the bar into the marker and the text
// right before the value.
struct Sent {
    std::string operation;
    std::vector<std::string> present, absent;
    std::vector<std::pair<std::string, double>> numbers; // "Element|attr=" -> value
};

// One command, the value Onvif_Transmit must return, and the requests it may cause. An empty sent
// list is a check too: nothing may reach the camera.
struct TransmitCase {
    const char *name;
    Json req;
    int result;
    std::vector<Sent> sent; // in order; nothing else is sent
};

// One request after another; the numbers are read as sent ("PanTilt| x=\"").
void expect_sent(const CannedOnvif &cam, const std::vector<Sent> &want) {
    const std::vector<CannedOnvif::Request> got = cam.requests();
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, so the calling test goes on to its next case.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].operation);
        EXPECT_EQ(got[i].operation, want[i].operation);
        for (const std::string &p : want[i].present)
            EXPECT_TRUE(has(got[i].body, p)) << p << "\n" << got[i].body;
        for (const std::string &a : want[i].absent)
            EXPECT_FALSE(has(got[i].body, a)) << a << "\n" << got[i].body;
        for (const auto &n : want[i].numbers) {
            // The key "Speed>|Speed>" has the same text on both sides of the bar, which is how an
            // element's content is read instead of an attribute. Each key needs its bar for this
            // split.
            const size_t bar = n.first.find('|');
            // The tolerance is for floats written as decimal text: 0.3f is really about
            // 0.3000000119.
            EXPECT_NEAR(number_after(got[i].body, n.first.substr(0, bar), n.first.substr(bar + 1)), n.second, 1e-5)
                << n.first << "\n" << got[i].body;
        }
    }
}

Json ptz(const char *opt, Json data) { return Json{{"group", "ptz_ctrl"}, {"opt", opt}, {"data", std::move(data)}}; }
Json image(const char *opt, Json data = Json::object()) {
    return Json{{"group", "image"}, {"opt", opt}, {"data", std::move(data)}};
}

// Reports automatic exposure and no other section. The iris case depends on AUTO here, and the
// last readings test uses it to see which fields stay unset.
const char *kAutoExposure = "<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Exposure><tt:Mode>AUTO</tt:Mode>"
                            "</tt:Exposure></timg:ImagingSettings></timg:GetImagingSettingsResponse>";
// The red gain has a fraction on purpose, to show how it becomes a whole number. Focus and
// backlight are left out, so their readings must come from defaults.
const char *kManual = "<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Exposure><tt:Mode>MANUAL</tt:Mode>"
                      "<tt:Iris>5</tt:Iris></tt:Exposure><tt:WhiteBalance><tt:Mode>MANUAL</tt:Mode>"
                      "<tt:CrGain>12.7</tt:CrGain><tt:CbGain>7</tt:CbGain></tt:WhiteBalance>"
                      "</timg:ImagingSettings></timg:GetImagingSettingsResponse>";

TEST(OnvifClient, TheVocabularyOnTheWire) {
    // The space before x and y keeps the search from matching the end of a longer attribute name.
    const std::string vx = "PanTilt| x=\"", vy = "PanTilt| y=\"", zx = "Zoom| x=\"";
    // Speeds are divided by 100 and held to -1..1. For pan_tilt the pan is also negated: 50 gives
    // -0.5, and -300 gives 3, held to 1.0. Tilt keeps its sign, so -250 gives -1.0. Home and
    // preset speeds are magnitudes with no negation: pan 50 gives 0.5, tilt -20 is raised to 0,
    // zoom 300 is held to 1.0.
    const std::vector<TransmitCase> cases = {
        {"pan right is a negative pan", ptz("pan_tilt", {{"pan_speed", 50}, {"tilt_speed", 0}}), 0,
         {{"ContinuousMove", {"P1"}, {"Timeout"}, {{vx, -0.5}, {vy, 0}, {zx, 0}}}}},
        {"pan left and up", ptz("pan_tilt", {{"pan_speed", -100}, {"tilt_speed", 30}}), 0,
         {{"ContinuousMove", {}, {}, {{vx, 1.0}, {vy, 0.3}}}}},
        {"both 0 stop", ptz("pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}}), 0,
         {{"Stop", {"P1"}, {"PanTilt", "Zoom"}, {}}}},
        {"velocities clamp", ptz("pan_tilt", {{"pan_speed", -300}, {"tilt_speed", -250}}), 0,
         {{"ContinuousMove", {}, {}, {{vx, 1.0}, {vy, -1.0}}}}},
        {"zoom out", ptz("zoom", {{"zoom_speed", -40}}), 0, {{"ContinuousMove", {}, {}, {{zx, -0.4}, {vx, 0}}}}},
        {"zoom 0 stops", ptz("zoom", {{"zoom_speed", 0}}), 0, {{"Stop", {}, {}, {}}}},
        {"focus is negated", ptz("focus", {{"focus_speed", 20}}), 0,
         {{"Move", {"VS1", "Continuous"}, {}, {{"Speed>|Speed>", -0.2}}}}},
        {"focus 0 stops", ptz("focus", {{"focus_speed", 0}}), 0, {{"Stop", {"VS1"}, {}, {}}}},
        {"home is scaled like a preset",
         ptz("gohome", {{"pan_speed", 50}, {"tilt_speed", 20}, {"zoom_speed", 300}}), 0,
         {{"GotoHomePosition", {}, {}, {{vx, 0.5}, {vy, 0.2}, {zx, 1.0}}}}},
        {"preset recall scaled and clamped",
         ptz("recall_preset", {{"preset_id", 3}, {"pan_speed", 50}, {"tilt_speed", -20}, {"zoom_speed", 10}}), 0,
         {{"GotoPreset", {"PresetToken>3<"}, {}, {{vx, 0.5}, {vy, 0}, {zx, 0.1}}}}},
        {"preset store", ptz("set_preset", {{"preset_id", 3}}), 0,
         {{"SetPreset", {"PresetToken>3<", "PresetName>3<"}, {}, {}}}},
        {"preset clear", ptz("clear_preset", {{"preset_id", 7}}), 0, {{"RemovePreset", {"PresetToken>7<"}, {}, {}}}},
        {"exposure mode 2 is auto", image("set_exposure_mode", {{"mode_id", 2}}), 0,
         {{"SetImagingSettings", {"Exposure", ">AUTO<"}, {"Focus", "WhiteBalance", "Backlight"}, {}}}},
        {"exposure mode 1 is manual", image("set_exposure_mode", {{"mode_id", 1}}), 0,
         {{"SetImagingSettings", {">MANUAL<"}, {"Iris"}, {}}}},
        {"focus mode", ptz("set_focus_mode", {{"mode_id", 1}}), 0,
         {{"SetImagingSettings", {"AutoFocusMode>MANUAL<"}, {"Exposure"}, {}}}},
        {"backlight on", image("set_backlight_mode", {{"backlight_mode", 1}}), 0,
         {{"SetImagingSettings", {"BacklightCompensation", ">ON<"}, {"Level"}, {}}}},
        {"white balance auto", image("set_white_balance_mode", {{"mode_id", 0}}), 0,
         {{"SetImagingSettings", {"WhiteBalance", ">AUTO<"}, {"CrGain", "CbGain"}, {}}}},
        {"iris under automatic exposure sends nothing", image("iris", {{"flag", 1}}), 0,
         {{"GetImagingSettings", {"VS1"}, {}, {}}}},
        {"an unknown opt", ptz("tilt", {{"tilt_speed", 3}}), -1, {}},
        {"an unknown group", Json{{"group", "lens"}, {"opt", "zoom"}}, -1, {}},
    };
    // One camera and one client serve the whole table, so a case that left the client failed would
    // turn the results after it into 99.
    CannedOnvif cam;
    cam.answer("GetImagingSettings", {K::body, kAutoExposure});
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);
    for (const TransmitCase &k : cases) {
        SCOPED_TRACE(k.name);
        cam.clear_requests();
        Json reply = Json::object();
        EXPECT_EQ(c.Onvif_Transmit(k.req, reply), k.result);
        expect_sent(cam, k.sent);
        // This holds for the -1 cases too: an unknown command is refused without marking the
        // client as failed.
        EXPECT_EQ(c.lastError, 0);
    }
    // A missing field is the JSON library's error, before anything is sent.
    cam.clear_requests();
    Json reply;
    // The request has pan_speed but no tilt_speed. That nothing was sent shows that both fields
    // are read before the move goes out, so a bad request cannot start a half-specified motion.
    EXPECT_ANY_THROW(c.Onvif_Transmit(ptz("pan_tilt", {{"pan_speed", 5}}), reply));
    EXPECT_TRUE(cam.requests().empty());
}

TEST(OnvifClient, ReadingsAndSettingsFromTheCamerasImage) {
    CannedOnvif cam;
    cam.answer("GetImagingSettings", {K::body, kManual});
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);

    Json reply = Json::object();
    ASSERT_EQ(c.Onvif_Transmit(image("get_init_info"), reply), 0);
    // The gain of 12.7 is cut to 12, not rounded. Manual white balance reads as mode 5 and manual
    // exposure as mode 1, so the two numberings differ. Backlight and focus, which the camera did
    // not report, read as 0.
    EXPECT_EQ(reply["data"], (Json{{"get_rgain", {{"gain", 12}}},
                                   {"get_bgain", {{"gain", 7}}},
                                   {"get_iris", {{"iris", 5}}},
                                   {"get_white_balance_mode", {{"mode_id", 5}}},
                                   {"get_exposure_mode", {{"mode_id", 1}}},
                                   {"get_backlight_mode", {{"backlight_mode", 0}}},
                                   {"get_focus_mode", {{"mode_id", 0}}}}));
    // A fresh object, so that the value checked below cannot be left over from the larger reply
    // above.
    reply = Json::object();
    ASSERT_EQ(c.Onvif_Transmit(image("get_white_balance_mode"), reply), 0);
    EXPECT_EQ(reply["data"]["mode_id"], 5);

    // Manual exposure: the iris steps from the camera's value.
    cam.clear_requests();
    // A step is a read followed by a write. Flag 1 goes up by one, from the camera's 5 to 6.
    ASSERT_EQ(c.Onvif_Transmit(image("iris", {{"flag", 1}}), reply), 0);
    expect_sent(cam, {{"GetImagingSettings", {}, {}, {}}, {"SetImagingSettings", {">MANUAL<"}, {}, {{"Iris>|Iris>", 6}}}});
    cam.clear_requests();
    // Flag 0 goes down by one, from 7 to 6. The write carries the blue gain alone, without the red
    // gain or the exposure that were read along with it.
    ASSERT_EQ(c.Onvif_Transmit(image("bgain", {{"flag", 0}}), reply), 0);
    expect_sent(cam, {{"GetImagingSettings", {}, {}, {}},
                      {"SetImagingSettings", {"WhiteBalance"}, {"CrGain", "Exposure"}, {{"CbGain>|CbGain>", 6}}}});

    // The records as given: a manual white balance with only a red gain,
    // an automatic exposure never carries an iris.
    OnvifImagingParams p;
    // Only the valid flag and the red gain are set. The mode then goes out as MANUAL, and the blue
    // gain, still at its default, is left out of the request.
    p.wbValid = true;
    p.rgain = 12;
    cam.clear_requests();
    c.Onvif_SetImagingSettings(p);
    expect_sent(cam, {{"SetImagingSettings", {">MANUAL<"}, {"CbGain"}, {{"CrGain>|CrGain>", 12}}}});
    OnvifImagingParams q;
    // The iris is marked valid and has a value, yet exposureAuto decides: the mode is sent as AUTO
    // and the iris is dropped.
    q.irisValid = true;
    q.iris = 4;
    q.exposureAuto = true;
    cam.clear_requests();
    c.Onvif_SetImagingSettings(q);
    expect_sent(cam, {{"SetImagingSettings", {"Exposure", ">AUTO<"}, {"Iris"}, {}}});

    // A camera that reports only its exposure leaves the other sections.
    cam.answer("GetImagingSettings", {K::body, kAutoExposure});
    OnvifImagingParams r;
    ASSERT_EQ(c.Onvif_GetImagingSettings(r), 0);
    EXPECT_TRUE(r.exposureValid && r.exposureAuto);
    EXPECT_FALSE(r.focusValid || r.wbValid || r.backlightValid);
    // -1 marks a value the camera did not report, which keeps it apart from a real 0.
    EXPECT_EQ(r.rgain, -1);
    EXPECT_EQ(r.backlightLevel, -1.0f);
}

TEST(OnvifClient, SingleOperations) {
    CannedOnvif cam;
    // The reported pan of 0.2 is the starting point for the relative move below: adding 0.1 must
    // give an absolute position of 0.3.
    cam.answer("GetStatus", {K::body, "<tptz:GetStatusResponse><tptz:PTZStatus><tt:Position><tt:PanTilt x=\"0.2\" y=\"0\"/>"
                                      "<tt:Zoom x=\"0\"/></tt:Position><tt:UtcTime>2026-01-01T00:00:00Z</tt:UtcTime>"
                                      "</tptz:PTZStatus></tptz:GetStatusResponse>"});
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam)), 0);
    const std::string vx = "PanTilt| x=\"", zx = "Zoom| x=\"";
    // For a continuous move the code sets the axis and the sign, and the value gives only the
    // size. With -0.5, code 0 sends pan -0.5 and code 1 sends +0.5. Code 9 turns 0.3 into zoom
    // -0.3 and leaves pan at 0. The unknown code 12 still sends a move, with all speeds 0, and
    // returns 0.
    struct Case {
        const char *name;
        std::function<int()> call;
        int result;
        std::vector<Sent> sent;
    } cases[] = {
        {"code 0 takes the magnitude", [&] { return c.Onvif_PTZ_ContinuousMove(0, -0.5f, 0); }, 0,
         {{"ContinuousMove", {}, {}, {{vx, -0.5}}}}},
        {"code 1", [&] { return c.Onvif_PTZ_ContinuousMove(1, -0.5f, 0); }, 0, {{"ContinuousMove", {}, {}, {{vx, 0.5}}}}},
        {"code 9", [&] { return c.Onvif_PTZ_ContinuousMove(9, 0.3f, 0); }, 0,
         {{"ContinuousMove", {}, {}, {{zx, -0.3}, {vx, 0}}}}},
        {"an unknown code stands still", [&] { return c.Onvif_PTZ_ContinuousMove(12, 0.3f, 0.4f); }, 0,
         {{"ContinuousMove", {}, {}, {{zx, 0}, {vx, 0}}}}},
        {"relative from the status", [&] { return c.Onvif_PTZ_RelativeMove2({0.1f, 0, 0, 0.5f, 0.5f, 0.5f}); }, 0,
         {{"GetStatus", {}, {}, {}}, {"AbsoluteMove", {"Position"}, {}, {{vx, 0.3}}}}},
        {"a preset without a name", [&] { return c.Onvif_PTZ_SetPreset("4", ""); }, 0,
         {{"SetPreset", {"PresetToken>4<"}, {"PresetName"}, {}}}},
        {"a preset without a token", [&] { return c.Onvif_PTZ_SetPresetWithoutToken("door"); }, 0,
         {{"SetPreset", {"PresetName>door<"}, {"PresetToken"}, {}}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        cam.clear_requests();
        EXPECT_EQ(k.call(), k.result);
        expect_sent(cam, k.sent);
    }
    // Without a PTZ profile a preset is refused unsent.
    c.ptzProfilesToken.clear();
    cam.clear_requests();
    EXPECT_EQ(c.Onvif_PTZ_SetPreset("4", "4"), -1);
    EXPECT_TRUE(cam.requests().empty());
}

// A failure inside a recognised command still answers 0, records the code
// with its "[soap]" line, and the next command meets the failed client.
TEST(OnvifClient, AFailedRequestFailsTheClient) {
    CannedOnvif cam;
    Onvif_Client c;
    ASSERT_EQ(c.SetOnvifSourceInfo(config_for(cam, 1, "admin", "pw-never-shown")), 0);
    // Set only after the connect, so the client starts out connected and the move is the first
    // request to fail.
    cam.answer("ContinuousMove", {K::fault, "no move"});
    testing::internal::CaptureStdout();
    Json reply;
    EXPECT_EQ(c.Onvif_Transmit(ptz("pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}}), reply), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The last part, "no move", is the text given to the canned fault, so the camera's own reason
    // reaches the log line.
    EXPECT_TRUE(has(out, "[soap] ContinuousMove error: 1, SOAP-ENV:Sender, no move")) << out;
    EXPECT_FALSE(has(out, "pw-never-shown"));
    EXPECT_EQ(c.GetConnectStatus(), 2);
    cam.clear_requests();
    // The same command that returned 0 a moment ago now returns 99. A caller therefore learns of a
    // failed move from the status or from the next command, not from the move's own result.
    EXPECT_EQ(c.Onvif_Transmit(ptz("pan_tilt", {{"pan_speed", 10}, {"tilt_speed", 0}}), reply), 99);
    EXPECT_TRUE(cam.requests().empty());
}

TEST(OnvifClient, ProbeMatchTexts) {
    struct X {
        const char *xaddr;
        const char *host;
        int port;
        uint32_t key;
    } xs[] = {
        {"http://192.168.1.20/onvif/device_service", "192.168.1.20", 0, 0xC0A80114u},
        {"http://192.168.1.20:8080/onvif/device_service", "192.168.1.20", 8080, 0xC0A80114u},
        {"http://10.0.0.7:80", "10.0.0.7", 80, 0x0A000007u},
        {"https://10.0.0.7:443/x", "", 0, 0}, // no "http://": no host, the port of "https:"
        {"10.0.0.7:80/onvif", "", 80, 0},
        {"", "", 0, 0},
    };
    for (const X &x : xs) {
        SCOPED_TRACE(x.xaddr);
        std::string host;
        // Starts at -1, a value no row expects, so a port of 0 must have been written by the call.
        int port = -1;
        Onvif_SplitXAddr(x.xaddr, host, port);
        EXPECT_EQ(host, x.host);
        EXPECT_EQ(port, x.port);
        EXPECT_EQ(Onvif_IPv4Key(host), x.key);
    }
    std::string name, hardware;
    // A value ends at the next slash, so "HW-9/extra" gives "HW-9". The location scope belongs to
    // neither output and is passed over.
    Onvif_SplitScopes("onvif://www.onvif.org/name/IPC onvif://www.onvif.org/hardware/HW-9/extra "
                      "onvif://www.onvif.org/location/hall",
                      name, hardware);
    EXPECT_EQ(name, "IPC");
    EXPECT_EQ(hardware, "HW-9");
    std::string n2 = "kept", h2 = "kept";
    // Has an empty name, a scope of another kind and a run of 5000 characters that is no scope at
    // all. None of them may change the two strings.
    Onvif_SplitScopes("onvif://www.onvif.org/name/ onvif://x/type/ptz " + std::string(5000, 'o'), n2, h2);
    EXPECT_EQ(n2, "kept"); // an empty value does not overwrite
    EXPECT_EQ(h2, "kept");
}

} // namespace
