// An API group's option table: the row named runs, an option not listed
// answers as the group always has, a row's document is saved once it
// succeeded and a failed save is answered, a locked row runs under the
// group's lock.
#include "api_options.h"

#include "framework_root.h"
#include "utils_test.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::recursive_mutex g_group_lock;
std::recursive_mutex &group_lock(Framework &) { return g_group_lock; }

int set_title(Framework &fw, Json &req, Json &reply) {
    fw.doc(DOC_OSD)["title_of_test"] = req.at("data");
    reply["data"] = "set";
    return 0;
}

int refuse(Framework &, Json &, Json &reply) {
    reply_set(reply, "error", "00003");
    return -1;
}

int lock_held(Framework &, Json &, Json &reply) {
    // Another thread cannot take the group's lock while this row runs.
    bool other_got_it = true;
    std::thread([&] {
        other_got_it = g_group_lock.try_lock();
        if (other_got_it)
            g_group_lock.unlock();
    }).join();
    reply["data"] = other_got_it ? "free" : "held";
    return 0;
}

int unknown(Framework &, Json &, Json &reply) {
    reply_set(reply, "unknown option", "00003");
    return 0;
}

const ApiOptionTable kTable = {
    {
        {"set_title", set_title, DOC_OSD},
        {"refuse", refuse, DOC_OSD},
        {"lock_held", lock_held, DOC_COUNT, true},
        {"lock_free", lock_held},
    },
    unknown,
    group_lock,
};

TEST(ApiOptions, RowsUnknownOptionsSavesAndTheGroupLock) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    Json req = {{"data", "hello"}}, reply = Json::object();

    EXPECT_EQ(kTable.run("set_title", fw, req, reply), 0);
    EXPECT_EQ(reply["data"], "set");
    Json saved;
    ASSERT_EQ(load_json_file(root.document_file("osd_setup"), saved), 0);
    EXPECT_EQ(saved.value("title_of_test", ""), "hello");

    // A refusal keeps its answer and saves nothing.
    fw.doc(DOC_OSD)["title_of_test"] = "unsaved";
    reply = Json::object();
    EXPECT_EQ(kTable.run("refuse", fw, req, reply), -1);
    EXPECT_EQ(reply["rsp"], "error");
    ASSERT_EQ(load_json_file(root.document_file("osd_setup"), saved), 0);
    EXPECT_EQ(saved.value("title_of_test", ""), "hello");

    reply = Json::object();
    EXPECT_EQ(kTable.run("no_such_option", fw, req, reply), 0);
    EXPECT_EQ(reply["rsp"], "unknown option");

    reply = Json::object();
    kTable.run("lock_held", fw, req, reply);
    EXPECT_EQ(reply["data"], "held");
    reply = Json::object();
    kTable.run("lock_free", fw, req, reply);
    EXPECT_EQ(reply["data"], "free");
}

TEST(ApiOptions, AFailedSaveIsAnswered) {
    FrameworkRoot root;
    Framework &fw = root.make_framework();
    ASSERT_TRUE(fw.ok());
    write_file_atomic_fail_in(root.config_root() + "/config");
    Json req = {{"data", "lost"}}, reply = Json::object();
    EXPECT_EQ(kTable.run("set_title", fw, req, reply), -1);
    write_file_atomic_fail_in("");
    EXPECT_EQ(reply["rsp"], RSP_SAVE_FAILED);
}

TEST(ApiOptions, ATableWithTwoRowsOfOneNameIsRefused) {
    auto make = [] { ApiOptionTable t({{"a", refuse}, {"a", refuse}}, unknown); };
    EXPECT_THROW(make(), std::logic_error);
    auto locked_without_lock = [] { ApiOptionTable t({{"a", refuse, DOC_COUNT, true}}, unknown); };
    EXPECT_THROW(locked_without_lock(), std::logic_error);
}

} // namespace
