// What onvifd prints of its link to vidcore, as the device's logs carry it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "link.h"
#include "vc.h"

namespace {

// The callback is a plain function pointer, so a lambda passed here can't capture: what it needs
// must be static, as ctx and info are below. The flush moves text still held in stdio's buffer
// into the capture before it is read.
std::string captured(void (*what)()) {
    testing::internal::CaptureStdout();
    what();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The pose sits directly under data and its limits one level down in current_info; the pose test
// reads one value from each, pan 12 and pan_max 170.
const char *kPose = R"({"status":"00000","data":{"pan":12,"tilt":-3,"zoom":100,"current_info":{"pan_max":170}}})";

int ptz_vidcore(const char *, const char *json, char *out, size_t size) {
    // The PTZ control answers its pose; anything else an empty success.
    std::snprintf(out, size, "%s", std::strstr(json, "get_current_info") ? kPose : R"({"status":"00000"})");
    return static_cast<int>(std::strlen(out));
}

TEST(OnvifdLogLines, ConnectingPrintsTheServerThreeTimes) {
    static std::string path = testing::TempDir() + "onvifd_log_" + std::to_string(getpid()) + ".sock";
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Nothing ever accepts here. A unix stream connect completes once it is queued in the backlog,
    // so the test needs no server thread.
    ASSERT_EQ(listen(fd, 4), 0);
    static IPC_localclientContext ctx;
    ASSERT_EQ(ipc_client_init(&ctx, path.c_str()), 0);
    const std::string out = captured([] {
        EXPECT_EQ(ipc_client_connect(&ctx), 0);
        EXPECT_EQ(ipc_client_connect(&ctx), 0); // already connected: nothing
    });
    ipc_client_disconnect(&ctx);
    close(fd);
    unlink(path.c_str());
    const std::string line = "Connected to [" + path + "] server\n";
    // All three lines come from the first connect; one line from the second would make four and
    // fail here.
    EXPECT_EQ(out, line + line + line);
}

TEST(OnvifdLogLines, PtzMovesPrintTheRequestAndPoseReadsTheReply) {
    // With the hook set the requests need no socket, so the captured text holds no connection
    // lines.
    onvifd_set_request_hook(ptz_vidcore);
    const std::string move = captured([] { vc_ptz_move_to(50, 1234); });
    EXPECT_EQ(move, "Move_PanTilt json={\"target\":{\"path\":\"ptz\",\"group\":\"control\"},\"group\":\"ptz\",\"opt\":"
                    "\"control\",\"opid\":50,\"data\":{\"value\":1234}} \n");
    static PtzCurrentInfo info;
    const std::string pose = captured([] { vc_get_current_info(&info); });
    EXPECT_EQ(pose, std::string("get_current_info json=") + kPose + " \n");
    EXPECT_EQ(info.pan, 12);
    EXPECT_EQ(info.pan_max, 170);
    onvifd_set_request_hook(nullptr);
}

} // namespace
