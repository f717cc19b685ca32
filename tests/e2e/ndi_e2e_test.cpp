// The device's NDI source end to end, inside a private network namespace:
// found by ndi-peer under its machine name (or its main address), received
// full and low, its connection metadata, a late receiver's first picture,
// and a rename through /video "ndi".
#include "child.h"
#include "fixture.h"
#include "netns.h"
#include "shared_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace ndi_e2e_test {

using e2e::Json;

namespace {

const char *kName = "E2E-NDI-CAM";

struct FoundSource {
    std::string name;
    std::string address;
};

// One discovery pass of `seconds`.
std::vector<FoundSource> find_sources(int seconds) {
    std::string out;
    e2e::run_program({NDI_PEER_BIN, "find", "--seconds", std::to_string(seconds)}, &out, {},
                     e2e::scaled_ms(seconds * 1000 + 20000));
    std::vector<FoundSource> found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            found.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return found;
}

bool listed(const std::vector<FoundSource> &found, const std::string &name) {
    for (const FoundSource &f : found)
        if (f.name == name)
            return true;
    return false;
}

// Searches until the source is there (want) or gone (!want); the sender
// starts 10 s after the device and a silent source is dropped after 3 s.
bool wait_listed(const std::string &name, bool want, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    while (std::chrono::steady_clock::now() < until) {
        if (listed(find_sources(2), name) == want)
            return true;
    }
    return false;
}

Json probe_video(const std::string &file) {
    std::string out;
    e2e::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height:frame=key_frame,pict_type", "-read_intervals", "%+#1",
                      "-show_frames", "-of", "json", file},
                     &out, {}, e2e::scaled_ms(30000));
    size_t start = out.find('{');
    return Json::parse(start == std::string::npos ? std::string() : out.substr(start), nullptr, false);
}

// A suite's device runs inside the test program's own network namespace.
template <class Suite> class NdiShared : public e2e::SharedDevice<Suite> {
  protected:
    using e2e::SharedDevice<Suite>::device_;
    static e2e::Options source_options() {
        if (!e2e::private_network_once(&skip_))
            skip_ = skip_.empty() ? "no private network namespace" : skip_;
        e2e::Options o;
        o.edits.push_back({"ndi_setup", [](Json &d) { d["ndi"]["machinename"] = kName; }});
        return o;
    }
    void SetUp() override {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        e2e::SharedDevice<Suite>::SetUp();
        if (this->HasFatalFailure())
            return;
        dir_ = device_->root() + "/ndi-peer";
        mkdir(dir_.c_str(), 0755);
    }
    // ndi-peer recv of the device's source for `seconds`; its exit status.
    int receive(const std::string &name, bool low, int seconds, const std::string &tag, std::string *out) {
        std::vector<std::string> argv = {NDI_PEER_BIN, "recv", name, "--seconds", std::to_string(seconds),
                                         "--video", file(tag + ".h264"), "--audio", file(tag + ".aac"),
                                         "--metadata", file(tag + ".meta")};
        if (low)
            argv.push_back("--low");
        return e2e::run_program(argv, out, {}, e2e::scaled_ms(seconds * 1000 + 30000));
    }
    std::string file(const std::string &n) const { return dir_ + "/" + n; }

    static inline std::string skip_;
    std::string dir_;
};

// The factory streams: H.264 main 1280x720 and sub 640x360.
class NdiDevice : public NdiShared<NdiDevice> {
  public:
    static e2e::Options options() { return source_options(); }
};

// The factory streams on the small picture, for a test that looks at no
// picture and no picture size.
class NdiSmall : public NdiShared<NdiSmall> {
  public:
    static e2e::Options options() {
        e2e::Options o = source_options();
        o.small_picture = true;
        return o;
    }
};

// Found under its machine name; the full stream carries the main stream
// at its size, the low one the sub stream, both from a key frame on; the
// AAC decodes; both connection metadata texts arrive.
TEST_F(NdiDevice, FoundAndReceivedFullAndLow) {
    ASSERT_TRUE(wait_listed(kName, true, 60000)) << device_->log();
    for (const FoundSource &f : find_sources(2))
        if (f.name == kName) {
            EXPECT_EQ(f.address.rfind("127.0.0.1:", 0), 0u) << f.address;
        }

    struct Case {
        bool low;
        int width, height;
    } cases[] = {{false, 1280, 720}, {true, 640, 360}};
    for (const Case &c : cases) {
        const std::string tag = c.low ? "low" : "full";
        std::string out;
        ASSERT_EQ(receive(kName, c.low, 4, tag, &out), 0) << out;
        // The descriptor: size, the encoder's rate, upper-case FourCC for
        // the full stream and lower case for the low one.
        const std::string first = std::to_string(c.width) + "x" + std::to_string(c.height) + " 30000/1000 " +
                                  (c.low ? "h264" : "H264");
        EXPECT_NE(out.find("first video " + first + "\n"), std::string::npos) << out;
        Json p = probe_video(file(tag + ".h264"));
        ASSERT_TRUE(p.is_object() && p.contains("streams") && !p["streams"].empty()) << tag << p.dump();
        EXPECT_EQ(p["streams"][0]["codec_name"], "h264") << tag;
        EXPECT_EQ(p["streams"][0]["width"], c.width) << tag;
        EXPECT_EQ(p["streams"][0]["height"], c.height) << tag;
        ASSERT_TRUE(p.contains("frames") && !p["frames"].empty()) << tag << p.dump();
        EXPECT_EQ(p["frames"][0]["key_frame"], 1) << tag << ": a receiver starts on a key frame";

        std::string dec;
        EXPECT_EQ(e2e::run_program({"ffmpeg", "-v", "error", "-i", file(tag + ".aac"), "-f", "null", "-"}, &dec, {},
                                   e2e::scaled_ms(30000)),
                  0)
            << tag << dec;
        std::string meta = e2e::slurp(file(tag + ".meta"));
        EXPECT_NE(meta.find("<ndi_product long_name=\"NDILib Live Stream .\"  short_name=\"NDILib Send\""),
                  std::string::npos)
            << meta;
        EXPECT_NE(meta.find("<ndi_capabilities web_control=\"http://127.0.0.1/\" ntk_ptz=\"TRUE\""),
                  std::string::npos)
            << meta;
    }
}

// A rename through /video "ndi" restarts the sender under the new name;
// an empty name publishes the source under the main address.
TEST_F(NdiSmall, RenamedThroughTheApi) {
    ASSERT_TRUE(wait_listed(kName, true, 60000)) << device_->log();
    Json info = device_->api("/video?option=getinfo", R"({"group":"ndi","opt":"get_ndi_info"})").json();
    ASSERT_TRUE(info.contains("data")) << info.dump();
    Json data = info["data"];
    EXPECT_EQ(data["machinename"], kName);

    auto rename = [&](const std::string &name) {
        Json d = data;
        d["machinename"] = name;
        d["multicast"]["enable"] = d["multicast"]["enable"].get<bool>() ? 1 : 0;
        Json r = device_->setinfo("/video", Json{{"group", "ndi"}, {"opt", "set_ndi_info"}, {"data", d}});
        EXPECT_EQ(r["status"], "00000") << r.dump();
    };
    rename("E2E-NDI-RENAMED");
    EXPECT_TRUE(wait_listed("E2E-NDI-RENAMED", true, 30000)) << device_->log();
    EXPECT_TRUE(wait_listed(kName, false, 30000));
    std::string out;
    EXPECT_EQ(receive("E2E-NDI-RENAMED", false, 3, "renamed", &out), 0) << out;

    rename("");
    EXPECT_TRUE(wait_listed("127.0.0.1", true, 30000)) << device_->log();
    EXPECT_EQ(device_->read_doc("ndi_setup")["ndi"]["machinename"], "");

    rename(kName); // as the suite found it
    EXPECT_TRUE(wait_listed(kName, true, 30000));
}

} // namespace

} // namespace ndi_e2e_test
