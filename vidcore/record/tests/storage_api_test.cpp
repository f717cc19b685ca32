// The /storage groups through the route entries, in process: the NAS share
// list and its CIFS mount (recorded by the mount seam), the storage choice,
// unmount, formatting and speed-test refusals, and the format settings.
#include "private_mount_ns.h"
#include "cmdrun.h"
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "hostroot.h"
#include "mount_seam.h"
#include "storage.h"
#include "storage_nas.h"
#include "storage_peers.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

// What the record status list says while a test runs.
Json g_record_status = Json::array();
Json record_status(int) { return g_record_status; }
void no_sleep(int) {}

Json share(int index, int sw, const std::string &options = "") {
    return Json{{"index", index},         {"switch", sw},          {"name", "share" + std::to_string(index)},
                {"remote_ip", "127.0.0.1"}, {"share_dir", "rec"}, {"mount_point", "/tmp/nas1"},
                {"nas_type", 0},          {"mount_options", options}};
}

class StorageApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1", "/tmp/nas1"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        root.set_mounts("");
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        cmd_script_clear();
        DiskMoniterInit();
        storage_nas_state_set(NAS_IDLE);
        g_record_status = Json::array();
        storage_seams().Record_get_status_json = record_status;
        storage_seams().sleep_ms = no_sleep;
    }
    void TearDown() override {
        storage_seams_reset();
        storage_hooks_reset();
        storage_nas_state_set(NAS_IDLE);
        cmd_script_clear();
        root.drop_framework();
    }

    void seed_shares(const Json &list) {
        fw->doc(DOC_STORAGE)["storage_nas_list"] = list;
        ASSERT_EQ(fw->save_setup(DOC_STORAGE), 0);
    }
    Json get(const Json &body) {
        Json reply;
        storage_module_getinfo(*fw, body.dump(), reply);
        return reply;
    }
    Json set(const Json &body) {
        Json reply;
        storage_module_setinfo(*fw, body.dump(), reply);
        return reply;
    }
    Json nas(const std::string &opt, const Json &data) { return set({{"group", "nas"}, {"opt", opt}, {"data", data}}); }
    Json nas_list() { return get({{"group", "nas"}, {"opt", "get_nas_info_list"}})["data"]; }
    // The document as the file holds it now.
    Json saved() {
        Json d;
        EXPECT_EQ(load_json_file(root.path() + "/mnt/appsconfig/config/storage_setup.json", d), 0);
        return d;
    }
    std::string commands() {
        std::string s;
        read_file(cmd_log_path(), &s);
        return s;
    }

    FrameworkRoot root;
    Framework *fw = nullptr; // root's
};

TEST_F(StorageApiTest, ShareListCodes) {
    seed_shares(Json::array({share(0, 0), share(1, 0), share(3, 0)}));
    const Json add = {{"name", "n"}, {"remote_ip", "127.0.0.2"}, {"share_dir", "d"}, {"nas_type", 1}};
    struct Case {
        const char *opt;
        Json data;
        const char *status;
    } cases[] = {
        {"nas_info_add", add, "00000"},  // takes the free index 2
        {"nas_info_modify", {{"index", 7}, {"name", "x"}}, "100002"},
        {"nas_info_del", {{"index", 7}}, "100002"},
        {"nas_mount", {{"index", 7}}, "100002"},
        {"nas_umount", {{"index", 0}}, "100013"}, // not open
        {"nas_rename", {{"index", 0}}, "00003"},
    };
    for (const auto &c : cases) {
        Json r = nas(c.opt, c.data);
        EXPECT_EQ(r["status"], c.status) << c.opt << " " << r.dump();
    }
    Json list = saved()["storage_nas_list"];
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3], Json({{"index", 2}, {"switch", 0}, {"name", "n"}, {"remote_ip", "127.0.0.2"},
                             {"share_dir", "d"}, {"mount_point", "/tmp/nas1"}, {"nas_type", 1},
                             {"mount_options", ""}}));
    EXPECT_EQ(get({{"group", "nas"}, {"opt", "get_list"}})["status"], "00003");

    // Indexes 4 to 9 fill the list; the eleventh share is refused.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(nas("nas_info_add", add)["status"], "00000");
    Json r = nas("nas_info_add", add);
    EXPECT_EQ(r["status"], "100010");
    EXPECT_EQ(r["rsp"], "Storage info list can't add more!!");
    EXPECT_EQ(saved()["storage_nas_list"].size(), 10u);

    // A deleted entry frees its index for the next share.
    EXPECT_EQ(nas("nas_info_del", {{"index", 3}})["status"], "00000");
    EXPECT_EQ(nas("nas_info_add", add)["status"], "00000");
    EXPECT_EQ(saved()["storage_nas_list"].back()["index"], 3);
}

TEST_F(StorageApiTest, OpenAndCloseAShareWithItsPasswordHidden) {
    testing::internal::CaptureStdout();
    seed_shares(Json::array({share(0, 0, "username=cam,password=s3cret"), share(1, 0)}));

    Json list = nas_list();
    EXPECT_EQ(list[0]["mount_options"], NAS_OPTIONS_MASK);
    EXPECT_EQ(list[1]["mount_options"], "");
    EXPECT_EQ(list[0]["status"], 0);

    // The mask sent back keeps the stored options; new options replace them.
    EXPECT_EQ(nas("nas_info_modify", {{"index", 0}, {"name", "cam"}, {"mount_options", NAS_OPTIONS_MASK}})["status"],
              "00000");
    EXPECT_EQ(saved()["storage_nas_list"][0]["mount_options"], "username=cam,password=s3cret");
    EXPECT_EQ(saved()["storage_nas_list"][0]["name"], "cam");
    EXPECT_EQ(nas("nas_info_modify", {{"index", 1}, {"mount_options", "guest"}})["status"], "00000");
    EXPECT_EQ(saved()["storage_nas_list"][1]["mount_options"], "guest");

    EXPECT_EQ(nas("nas_mount", {{"index", 0}})["status"], "00000");
    EXPECT_EQ(storage_nas_state(), NAS_MOUNTED);
    EXPECT_NE(commands().find("mount(2) //127.0.0.1/rec /tmp/nas1 cifs 0x0 username=cam,password=********"),
              std::string::npos)
        << commands();
    list = nas_list();
    EXPECT_EQ(list[0]["switch"], 1);
    EXPECT_EQ(list[0]["status"], NAS_MOUNTED);
    EXPECT_EQ(list[0]["mount_options"], NAS_OPTIONS_MASK);
    EXPECT_EQ(list[1]["status"], 0);
    EXPECT_EQ(saved()["storage_nas_list"][0]["switch"], 1);

    struct Case {
        const char *opt;
        int index;
        const char *status;
    } refusals[] = {
        {"nas_mount", 1, "100011"},       // one share open at a time
        {"nas_info_modify", 0, "100012"}, // the open entry stays as it is
        {"nas_info_del", 0, "100012"},
    };
    for (const auto &c : refusals)
        EXPECT_EQ(nas(c.opt, {{"index", c.index}})["status"], c.status) << c.opt;

    g_record_status = Json::array({{{"storage_id", 0}, {"status", 1}}, {{"storage_id", 3}, {"status", 2}}});
    EXPECT_EQ(nas("nas_umount", {{"index", 0}})["status"], "100015");
    g_record_status = Json::array({{{"storage_id", 3}, {"status", 0}}});
    storage_nas_state_set(NAS_UNMOUNTING);
    EXPECT_EQ(nas("nas_umount", {{"index", 0}})["status"], "100009");
    storage_nas_state_set(NAS_MOUNTED);

    EXPECT_EQ(nas("nas_umount", {{"index", 0}})["status"], "00000");
    EXPECT_EQ(storage_nas_state(), NAS_IDLE);
    EXPECT_NE(commands().find("umount2(2) /tmp/nas1 0x2"), std::string::npos) << commands();
    EXPECT_EQ(saved()["storage_nas_list"][0]["switch"], 0);
    // The mount needs the password: the document keeps it.
    EXPECT_EQ(saved()["storage_nas_list"][0]["mount_options"], "username=cam,password=s3cret");

    // The failures above were captured with the log: show them.
    std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure())
        std::cout << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos);
    EXPECT_EQ(commands().find("s3cret"), std::string::npos);
}

TEST_F(StorageApiTest, RefusedMountAnswersErrorAndStaysSwitchedOn) {
    testing::internal::CaptureStdout();
    seed_shares(Json::array({share(0, 0, "username=cam,password=s3cret")}));
    cmd_script_add("mount(2) //", 13); // EACCES from the server

    Json r = nas("nas_mount", {{"index", 0}});
    EXPECT_EQ(r["rsp"], "error");
    EXPECT_EQ(r["status"], "00005");
    EXPECT_EQ(storage_nas_state(), NAS_FAILED);
    Json list = nas_list();
    EXPECT_EQ(list[0]["switch"], 1);
    EXPECT_EQ(list[0]["status"], NAS_FAILED);
    EXPECT_EQ(saved()["storage_nas_list"][0]["switch"], 1);

    // The failures above were captured with the log: show them.
    std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure())
        std::cout << out;
    EXPECT_NE(out.find("//127.0.0.1/rec mount /tmp/nas1 type cifs options ******** failed!"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos);

    // Closing the failed share brings both back to rest.
    EXPECT_EQ(nas("nas_umount", {{"index", 0}})["status"], "00000");
    EXPECT_EQ(storage_nas_state(), NAS_IDLE);
    EXPECT_EQ(saved()["storage_nas_list"][0]["switch"], 0);
}

TEST_F(StorageApiTest, MalformedRequestsAndUnknownGroups) {
    seed_shares(Json::array({share(0, 0), {{"index", "1"}, {"switch", 0}}}));
    const std::string need = "need params !!! example: {\"group\":\"xxx\"}";
    Json bad[] = {
        {{"group", "nas"}, {"opt", "nas_mount"}, {"data", {{"index", "0"}}}}, // index as text
        {{"group", "nas"}, {"opt", "nas_info_del"}, {"data", {{"index", 1}}}}, // stored index as text
        {{"group", "nas"}, {"opt", "nas_info_add"}, {"data", {{"name", "n"}}}}, // fields missing
        {{"group", "umount_storage"}, {"data", {{"storage_id", 0}}}},           // id not at the top level
        {{"group", "choose_storage_path"}},
    };
    for (const auto &b : bad) {
        Json r = set(b);
        EXPECT_EQ(r["rsp"], need) << b.dump();
        EXPECT_EQ(r["status"], "00003") << b.dump();
    }
    EXPECT_EQ(saved()["storage_nas_list"].size(), 2u);
    // An option the share list does not know is refused, on a change only
    // once the request has its data.
    EXPECT_EQ(nas("nas_rename", {{"index", 0}}), (Json{{"rsp", "error"}, {"status", "00003"}}));
    EXPECT_EQ(get({{"group", "nas"}, {"opt", "nas_info_add"}}), (Json{{"rsp", "error"}, {"status", "00003"}}));
    EXPECT_EQ(set({{"group", "nas"}, {"opt", "nas_rename"}})["rsp"], need);
    for (const char *group : {"set_storage_snap_uri", "storage"}) {
        EXPECT_EQ(set({{"group", group}})["rsp"], "param group not support !!!");
        EXPECT_EQ(get({{"group", group}})["rsp"], "param group not support !!!");
    }
}

TEST_F(StorageApiTest, StorageGroupsRefuseAndChoose) {
    cmd_script_add("umount2(2) /mnt/USB1", 16); // EBUSY
    struct Case {
        Json body;
        const char *status;
    } cases[] = {
        {{{"group", "choose_storage_path"}, {"data", {{"storage_id", 2}}}}, "100002"},
        {{{"group", "choose_storage_path"}, {"data", {{"storage_id", 4}}}}, "100002"},
        {{{"group", "storage_formatting"}, {"data", {{"storage_id", 3}, {"format_type", 0}}}}, "100002"},
        {{{"group", "test_storage_speed"}, {"data", {{"storage_id", 0}}}}, "100016"}, // nothing mounted
        {{{"group", "umount_storage"}, {"storage_id", 1}}, "100006"},
        // No device node for the disk.
        {{{"group", "storage_formatting"}, {"data", {{"storage_id", 1}, {"format_type", 1}}}}, "100014"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(set(c.body)["status"], c.status) << c.body.dump();

    // A recording refuses the choice and the storage it records on.
    g_record_status = Json::array({{{"storage_id", 1}, {"status", 0}}, {{"storage_id", 0}, {"status", 1}}});
    Case busy[] = {
        {{{"group", "choose_storage_path"}, {"data", {{"storage_id", 1}}}}, "100017"},
        {{{"group", "umount_storage"}, {"storage_id", 0}}, "100015"},
        {{{"group", "storage_formatting"}, {"data", {{"storage_id", 0}, {"format_type", 2}}}}, "100015"},
    };
    for (const auto &c : busy)
        EXPECT_EQ(set(c.body)["status"], c.status) << c.body.dump();
    EXPECT_EQ(saved()["choose_storage_path"], 0);

    g_record_status = Json::array();
    EXPECT_EQ(set({{"group", "choose_storage_path"}, {"data", {{"storage_id", 3}}}})["status"], "00000");
    EXPECT_EQ(saved()["choose_storage_path"], 3);
    EXPECT_EQ(get({{"group", "get_present_storage"}})["data"], Json({{"storage_id", 3}}));

    Json status = get({{"group", "storage_status"}});
    EXPECT_EQ(status["status"], "00000");
    ASSERT_EQ(status["data"].size(), 3u);
    EXPECT_EQ(status["data"][2]["index"], 3);
    EXPECT_TRUE(status["data"][0].contains("speed_test_status"));
    EXPECT_TRUE(status["data"][0].contains("write_speed"));
}

// The serial command set's format settings, sent at the top level.
TEST_F(StorageApiTest, RecordAndSnapFormats) {
    EXPECT_EQ(set({{"group", "record_format"}, {"record_format", 2}})["status"], "00000");
    EXPECT_EQ(set({{"group", "snap_format"}, {"snap_format", 1}})["status"], "00000");
    EXPECT_EQ(saved()["record_format"], 2);
    EXPECT_EQ(saved()["snap_format"], 1);
    Json r = get({{"group", "storage_format"}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["data"], Json({{"record_format", 2}, {"snap_format", 1}}));
}

// The integers the storage groups store: a value of another type, a
// fraction or one past an int is the entry's "00003" with nothing stored;
// an integer goes on to the group's own check (a storage id the storage
// does not have is still "Storage ID is invalid !!!").
TEST_F(StorageApiTest, SettersStoreOnlyIntegersTheirSettingHolds) {
    seed_shares(Json::array({share(0, 0)}));
    const std::string need = "need params !!! example: {\"group\":\"xxx\"}";
    struct Setter {
        const char *what;
        std::function<Json(const Json &)> body;
        const char *where; // in storage_setup.json
        Json good;
        const char *minus_one; // the answer to -1
    } setters[] = {
        {"current storage",
         [](const Json &v) { return Json{{"group", "choose_storage_path"}, {"data", {{"storage_id", v}}}}; },
         "/choose_storage_path", 3, "100002"},
        {"record format", [](const Json &v) { return Json{{"group", "record_format"}, {"record_format", v}}; },
         "/record_format", 2, "00003"},
        {"photo format", [](const Json &v) { return Json{{"group", "snap_format"}, {"snap_format", v}}; },
         "/snap_format", 1, "00003"},
        // The client's share type is any integer it keeps there.
        {"share type",
         [](const Json &v) {
             return Json{{"group", "nas"}, {"opt", "nas_info_modify"}, {"data", {{"index", 0}, {"nas_type", v}}}};
         },
         "/storage_nas_list/0/nas_type", 1, "00000"},
    };
    const Json refused[] = {0.5, 1.9, 3.5, true, false, 4294967297ULL, 4294967296LL, "1", nullptr};
    for (const Setter &s : setters) {
        SCOPED_TRACE(s.what);
        const Json::json_pointer where(s.where);
        for (const Json &v : refused) {
            const Json before = saved().value(where, Json());
            Json r = set(s.body(v));
            EXPECT_EQ(r["status"], "00003") << v.dump();
            EXPECT_EQ(r["rsp"], need) << v.dump();
            EXPECT_EQ(saved().value(where, Json()), before) << v.dump();
        }
        const Json before = saved().value(where, Json());
        EXPECT_EQ(set(s.body(-1))["status"], s.minus_one);
        EXPECT_EQ(saved().value(where, Json()), std::string(s.minus_one) == "00000" ? Json(-1) : before);
        EXPECT_EQ(set(s.body(s.good))["status"], "00000");
        EXPECT_EQ(saved().value(where, Json()), s.good);
    }
    EXPECT_EQ(get({{"group", "get_present_storage"}})["data"], Json({{"storage_id", 3}}));
    // A fraction names no share either: share 0 is not opened for 0.5.
    EXPECT_EQ(nas("nas_mount", {{"index", 0.5}})["status"], "00003");
    EXPECT_EQ(saved()["storage_nas_list"][0]["switch"], 0);
}

// Formatting and the speed test on ext4 images mounted for real, only in
// the test's own mount namespace.
class StorageApiMountTest : public StorageApiTest {
  protected:
    void SetUp() override {
        if (const char *why = real_mounts_unavailable())
            GTEST_SKIP() << why;
        StorageApiTest::SetUp();
        ASSERT_TRUE(make_dirs("/img", 0755));
    }
    void TearDown() override {
        // Real mounts go before the root is removed.
        for (const char *m : {"/mnt/sdcard", "/mnt/USB1"})
            umount2(fs_path(m).c_str(), MNT_DETACH);
        StorageApiTest::TearDown();
    }
    std::string host(const std::string &p) const { return root.path() + p; }
    // A sparse image file linked as the device node, formatted when mkfs is given.
    void card(const std::string &node, const std::string &image, off_t mib, const std::string &mkfs) {
        int fd = open(host(image).c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, mib << 20), 0);
        close(fd);
        if (!mkfs.empty()) {
            std::string cmd = mkfs + " " + host(image) + " >/dev/null 2>&1";
            ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        }
        unlink(host(node).c_str());
        ASSERT_EQ(symlink(host(image).c_str(), host(node).c_str()), 0);
    }
    // What blkid, run by the test itself, says of the image.
    std::string blkid_type(const std::string &image) {
        std::string cmd = "blkid -o value -s TYPE " + image + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            return "";
        char line[64] = {};
        if (!fgets(line, sizeof line, p))
            line[0] = 0;
        pclose(p);
        std::string out = line;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The storage as a monitor pass would record it.
    void probe_into_table(int id) {
        StorageInfo p{};
        ASSERT_EQ(storage_check_nas_connection(id, &p), 0);
        std::lock_guard<std::mutex> lk(storage_mutex());
        StorageInfo e = storage_info_copy(id);
        e.status = p.status;
        e.fs_type = p.fs_type;
        e.total_mb = p.total_mb;
        e.free_mb = p.free_mb;
        e.used_mb = p.used_mb;
        storage_info_store(id, e);
    }
    Json entry(int id) {
        Json status = get({{"group", "storage_status"}});
        for (const auto &e : status["data"])
            if (e["index"] == id)
                return e;
        return Json();
    }
};

TEST_F(StorageApiMountTest, FormattingThroughTheApi) {
    card("/dev/sdcard", "/img/sd.img", 64, "");
    auto format = [&](int type) {
        return set({{"group", "storage_formatting"}, {"data", {{"storage_id", 0}, {"format_type", type}}}});
    };

    // ext4 is mounted again for real.
    Json r = format(2);
    ASSERT_EQ(r["status"], "00000") << r.dump() << commands();
    EXPECT_EQ(blkid_type(host("/img/sd.img")), "ext4");
    EXPECT_TRUE(path_is_directory("/mnt/sdcard/lost+found"));

    // vfat replaces it: the mounted card is unmounted first, and the vfat
    // mount is recorded.
    r = format(0);
    ASSERT_EQ(r["status"], "00000") << r.dump() << commands();
    EXPECT_EQ(blkid_type(host("/img/sd.img")), "vfat");
    EXPECT_FALSE(path_is_directory("/mnt/sdcard/lost+found"));
    EXPECT_NE(commands().find("mount(2) /img/sd.img /mnt/sdcard vfat"), std::string::npos) << commands();

    EXPECT_EQ(format(7)["status"], "100014"); // no such file system
}

TEST_F(StorageApiMountTest, SpeedTestThroughTheApi) {
    // More than 2047 MiB free makes the disk usable (status 1); sparse, so
    // only what the test writes takes room.
    card("/dev/USB1", "/img/usb.img", 2400, "mkfs.ext4 -q -F");
    ASSERT_EQ(storage_mount_explicit(1, ""), 0) << commands();
    probe_into_table(1);
    ASSERT_EQ(entry(1)["status"], 1);

    const Json start = {{"group", "test_storage_speed"}, {"data", {{"storage_id", 1}}}};
    EXPECT_EQ(set(start)["status"], "00000");
    EXPECT_EQ(set(start)["status"], "00000"); // the running test goes on

    Json e;
    for (int i = 0; i < 1200; ++i) {
        e = entry(1);
        if (e["speed_test_status"] == 2 || e["speed_test_status"] == 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(e["speed_test_status"], 2) << e.dump();
    EXPECT_GT(e["write_speed"].get<double>(), 0.0);
    EXPECT_GT(e["read_speed"].get<double>(), 0.0);
    EXPECT_NE(access(fs_path("/mnt/USB1/testspeed123.bin").c_str(), F_OK), 0);
}

} // namespace
