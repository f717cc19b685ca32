// The LCD preview memory of running devices, read as the panel program reads
// it: devices on two roots of one host keep apart, and a reader that stays
// open keeps getting frames while the media core restarts and after the
// daemon was killed and started again.
#include "fixture.h"
#include "preview_reader.h"

#include <chrono>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace preview_e2e_test {

using e2e::Device;
using e2e::Json;
using e2e::PreviewReader;
using e2e::slurp;

namespace {

// The process's mapping of the preview memory: "" when it maps none.
std::string preview_mapping(pid_t pid, const std::string &tag) {
    std::istringstream maps(slurp("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
        size_t at = line.find("/shm_rgb_video" + tag);
        if (at != std::string::npos && (at + 14 + tag.size() == line.size() || line[at + 14 + tag.size()] == ' '))
            return line;
    }
    return "";
}

// A call of the start script's root rules ("$1": arg).
std::string run_root_rule(const std::string &call, const std::string &arg = "") {
    std::string out;
    e2e::run_program({"bash", "-c", ". \"$0\" && " + call,
                      std::string(VIDCORE_ROOTFS_DIR) + "/../scripts/lib/run-root.sh", arg},
                     &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool wait_until(const std::function<bool()> &done, int timeout_ms = 60000) {
    return e2e::poll_until(done, timeout_ms, 100);
}

// The preview's memory and its readers are looked at, not the picture.
e2e::Options small() {
    e2e::Options o;
    o.small_picture = true;
    return o;
}

// Removes what a test leaves under its devices' names, also when it fails.
struct Cleanup {
    std::vector<std::string> tags;
    ~Cleanup() {
        for (auto &t : tags)
            PreviewReader::remove_objects(t);
    }
};

TEST(Preview, DevicesOnTwoRootsEachKeepTheirPreview) {
    // The start script's default root keeps the device's own names.
    EXPECT_EQ(run_root_rule("run_root_ipc_tag \"$(run_root_default)\""), "");

    Device a(small()), b(small());
    Cleanup cleanup{{a.ipc_tag(), b.ipc_tag()}};
    ASSERT_NE(a.ipc_tag(), b.ipc_tag());
    EXPECT_EQ(a.ipc_tag(), run_root_rule("run_root_ipc_tag \"$1\"", a.root() + "/"));
    ASSERT_TRUE(a.start()) << a.log();
    PreviewReader ra(a.ipc_tag());
    ASSERT_TRUE(ra.is_open());
    ASSERT_TRUE(ra.take_frames(2));
    EXPECT_TRUE(ra.last_is_picture());

    ASSERT_TRUE(b.start()) << b.log();
    PreviewReader rb(b.ipc_tag());
    ASSERT_TRUE(rb.is_open());
    EXPECT_TRUE(rb.take_frames(2));
    EXPECT_TRUE(ra.take_frames(2));
    // The first device still writes into the objects under its names.
    std::string map = preview_mapping(a.pid(), a.ipc_tag());
    EXPECT_NE(map, "");
    EXPECT_EQ(map.find("(deleted)"), std::string::npos) << map;

    // The second one removes what it made and nothing of the first.
    EXPECT_EQ(b.stop(), 0);
    EXPECT_EQ(PreviewReader::objects_present(b.ipc_tag()), 0);
    EXPECT_EQ(PreviewReader::objects_present(a.ipc_tag()), 3);
    EXPECT_TRUE(ra.take_frames(2));
    PreviewReader late(a.ipc_tag());
    EXPECT_TRUE(late.take_frames(2));
    map = preview_mapping(a.pid(), a.ipc_tag());
    EXPECT_EQ(map.find("(deleted)"), std::string::npos) << map;
}

TEST(Preview, OpenReaderOutlivesMediaCoreRestartsAndAKilledDaemon) {
    Device d(small());
    Cleanup cleanup{{d.ipc_tag()}};
    ASSERT_TRUE(d.start()) << d.log();
    PreviewReader r(d.ipc_tag());
    ASSERT_TRUE(r.is_open());
    ASSERT_TRUE(r.take_frames(2));

    // A new audio codec rebuilds the media core.
    e2e::HttpResult res = d.api("/audio?option=setinfo", R"({"group":"audio","audio":{"codec":{"selected_id":1}}})");
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    ASSERT_TRUE(wait_until([&] { return d.log().find("media core restart") != std::string::npos; })) << d.log();
    EXPECT_TRUE(r.take_frames(3));
    EXPECT_TRUE(r.last_is_picture());

    // Killed as a power cut would, and killed where the producer has taken
    // the slot and not yet handed a frame over: the next daemon starts from
    // the objects as they are.
    pid_t old = d.pid();
    d.kill9();
    r.leave_stuck();
    ASSERT_TRUE(d.start()) << d.log();
    EXPECT_NE(d.pid(), old);
    EXPECT_TRUE(r.take_frames(3));
    EXPECT_TRUE(r.last_is_picture());
    std::string map = preview_mapping(d.pid(), d.ipc_tag());
    EXPECT_NE(map, "");
    EXPECT_EQ(map.find("(deleted)"), std::string::npos) << map;
    EXPECT_EQ(d.stop(), 0);
}

} // namespace

} // namespace preview_e2e_test
