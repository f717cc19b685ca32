// The internal messages reach their subsystems' entries through the route
// table: each case is answered as its entry answers.
#include "framework.h"
#include "framework_root.h"
#include "message_hook.h"

#include <gtest/gtest.h>

namespace {

const char *const kViscaMessage = R"({"target":{"path":"visca","group":"getinfo"}})";

Json dispatch(Framework &fw, const char *text) {
    Json reply = Json::object();
    EXPECT_EQ(message_dispatch(fw, text, reply), 0);
    return reply;
}

TEST(MessageRoute, ViscaMessageAnswersTheExternalSettingsViscaObject) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    EXPECT_EQ(dispatch(fw, kViscaMessage).dump(), R"({"rsp":"not ready","status":"00002"})");
    fw.ready = 1;
    EXPECT_EQ(dispatch(fw, kViscaMessage),
              (Json{{"rsp", "succeed"}, {"status", "00000"}, {"visca", fw.get_external_setup()["visca"]}}));
}

} // namespace
