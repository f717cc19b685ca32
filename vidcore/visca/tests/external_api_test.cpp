// The external-control settings through the /external route and the
// "visca" internal message, against a Framework on the factory settings.
#include "visca.h"

#include "framework.h"
#include "framework_root.h"
#include "secrets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Request text that message() parses for each call; visca_module_getinfo takes a parsed Json,
// while external_module_entry in route() takes raw text.
const char *const kViscaMessage = R"({"target":{"path":"visca","group":"getinfo"}})";

// GoogleTest builds a new fixture for each test, so a changed document or a raised ready flag does
// not carry over into the next test.
class ExternalApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
    }
    Json route() {
        Json reply = Json::object();
        external_module_entry(*fw_, R"({"group":"all"})", reply);
        return reply;
    }
    // The "visca" internal message's entry (the wiring routes the message
    // to it).
    Json message() {
        Json req = Json::parse(kViscaMessage);
        Json reply = Json::object();
        visca_module_getinfo(*fw_, req, reply);
        return reply;
    }
    // Returns a reference into the live document and takes no lock itself, so callers hold
    // external_lock() for as long as they use it.
    Json &doc() { return fw_->doc(DOC_EXTERNAL); }

    FrameworkRoot root_;
    Framework *fw_ = nullptr; // root_'s
};

TEST_F(ExternalApiTest, NotReadyBeforeStartUpEnds) {
    ASSERT_EQ(fw_->ready.load(), 0);
    EXPECT_EQ(route().dump(), R"({"rsp":"not ready","status":"00002"})");
    EXPECT_EQ(message().dump(), R"({"rsp":"not ready","status":"00002"})");
}

TEST_F(ExternalApiTest, WholeDocumentWithPasswordsMasked) {
    {
        std::lock_guard<std::recursive_mutex> lk(fw_->external_lock());
        doc()["ptz_settings"]["protocol_list"][2]["password"] = "camera secret";
        doc()["unknown_to_the_device"] = {{"deep", {{"list", {{{"password", ""}}, {{"password", "other"}}}}}}};
    }
    // Nothing in the fixture raises this flag. Without this line both entries would answer "not
    // ready", as the test above expects.
    fw_->ready = 1;
    const Json reply = route();
    // Starts from the unmasked document and masks just two values. The comparison therefore also
    // shows that an empty password stays empty and that no other member is altered.
    Json expected = fw_->get_external_setup();
    expected["ptz_settings"]["protocol_list"][2]["password"] = "********";
    expected["unknown_to_the_device"]["deep"]["list"][1]["password"] = "********";
    EXPECT_EQ(reply, (Json{{"rsp", "succeed"}, {"status", "00000"}, {"external", expected}}));
    EXPECT_EQ(reply.dump().find("secret"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that pins the order of the three members in the text.
    EXPECT_EQ(reply.dump().rfind(R"({"rsp":"succeed","status":"00000","external":{)", 0), 0u);
    // The document itself keeps its passwords.
    EXPECT_EQ(fw_->get_external_setup()["ptz_settings"]["protocol_list"][2]["password"], "camera secret");
}

TEST_F(ExternalApiTest, ViscaMessageAnswersTheViscaObject) {
    fw_->ready = 1;
    Json reply = message();
    EXPECT_EQ(reply, (Json{{"rsp", "succeed"}, {"status", "00000"}, {"visca", fw_->get_external_setup()["visca"]}}));
    EXPECT_EQ(reply["visca"]["visca_zoom_max"], 16384);
    {
        std::lock_guard<std::recursive_mutex> lk(fw_->external_lock());
        doc().erase("visca");
    }
    // With the object gone the request still succeeds, and the member is present as null rather
    // than left out.
    EXPECT_EQ(message().dump(), R"({"rsp":"succeed","status":"00000","visca":null})");
}

// A setinfo changing the document meanwhile: the message's copy is taken
// under the document's guard (ThreadSanitizer sees any read outside it).
TEST_F(ExternalApiTest, ViscaMessageCopiesUnderTheGuard) {
    fw_->ready = 1;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            std::lock_guard<std::recursive_mutex> lk(fw_->external_lock());
            doc()["visca"]["addr"] = i % 7 + 1;
            // The length runs from 0 to 49 and starts over, so the string's storage keeps changing
            // while message() copies it.
            doc()["visca"]["note"] = std::string(size_t(i % 50), 'x');
        }
    });
    for (int i = 0; i < 200; ++i) {
        const Json reply = message();
        ASSERT_EQ(reply["status"], "00000");
        ASSERT_TRUE(reply["visca"]["addr"].is_number_integer());
    }
    stop = true;
    writer.join();
}

TEST(MaskSecrets, EveryMemberAtAnyDepth) {
    // Only a member named exactly "password" is masked, whatever its type: 1234 becomes the mask
    // string, while "" and null stay. "passwords" and the plain value "password" are kept.
    const Json in = {{"password", "p"},
                     {"a", {{"password", ""}, {"b", {{{"password", nullptr}}, {{"password", 1234}}, {{"x", "password"}}}}}},
                     {"passwords", "kept"},
                     {"list", Json::array({"password", 1})}};
    const Json out = {{"password", "********"},
                      {"a", {{"password", ""}, {"b", {{{"password", nullptr}}, {{"password", "********"}}, {{"x", "password"}}}}}},
                      {"passwords", "kept"},
                      {"list", Json::array({"password", 1})}};
    EXPECT_EQ(mask_secrets(in), out);
    EXPECT_EQ(mask_secrets(Json()), Json());
    EXPECT_EQ(mask_secrets(Json("password")), Json("password"));
}

} // namespace
