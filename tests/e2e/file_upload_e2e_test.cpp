// Firmware packages uploaded to /file in fragments with curl on a running
// device: collected, saved, their digest checked, a ZIP archive installed
// inside the working root (the restart recorded) or refused whole.
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "shared_device.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

// The names of this file stay its own: the program compiles its sources together.
namespace file_upload_e2e_test {

namespace {

namespace fs = std::filesystem;
using e2e::Json;

// The fragments waiting in the staging folder.
std::vector<std::string> fragment_files(const std::string &stage) {
    std::vector<std::string> out;
    if (DIR *d = opendir(stage.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name).rfind(".fragment-", 0) == 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

struct Upload : e2e::SharedDevice<Upload> {
    static e2e::Options options() {
        e2e::Options opt;
        opt.small_picture = true;
        opt.start_websvc = false;
        return opt;
    }
    std::string root() const { return device_->root(); }
    std::string commands() const { return e2e::slurp(root() + "/tmp/commands.log"); }
    std::string md5(const std::string &path) const {
        std::string out;
        EXPECT_EQ(e2e::run_program({"md5sum", path}, &out), 0);
        return out.substr(0, 32);
    }
    // One fragment: the bytes of `file` as the multipart part "file" (none
    // when empty).
    Json post(const std::string &query, const std::string &file = "") const {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "120"};
        if (!file.empty())
            argv.insert(argv.end(), {"-F", "file=@" + file + ";type=application/octet-stream"});
        else
            argv.insert(argv.end(), {"-d", ""});
        argv.push_back("http://127.0.0.1:" + std::to_string(device_->api_port()) + "/file?" + query);
        std::string out;
        EXPECT_EQ(e2e::run_program(argv, &out, {}, 180000), 0) << out;
        Json j = Json::parse(out, nullptr, false);
        EXPECT_TRUE(j.is_object()) << query << ": " << out;
        return j.is_object() ? j : Json::object();
    }
    static std::string q(const std::string &name, const std::string &md5, int num, int index) {
        return "option=fragment_upload&filename=" + name + "&md5=" + md5 + "&fragment_num=" + std::to_string(num) +
               "&fragment_index=" + std::to_string(index);
    }
    std::string spit(const std::string &name, const std::string &bytes) const {
        std::string p = root() + "/tmp/frag_" + name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p;
    }
    std::string zip(const std::string &name, const std::string &body) const {
        std::string p = root() + "/tmp/" + name, why;
        EXPECT_TRUE(e2e::make_test_zip(p, body, &why)) << why;
        return p;
    }
};

TEST_F(Upload, FragmentsAndTheirAnswers) {
    const Json ok = {{"msg", "success"}, {"status", "00000"}};
    std::string a = spit("a", "first-"), b = spit("b", "SECRETBYTES-4711-"), c = spit("c", "third");
    std::string whole = spit("whole", "first-SECRETBYTES-4711-third");
    std::string sum = md5(whole);

    struct Refused {
        std::string query;
        const char *msg;
    } refused[] = {
        {q("fw.img", sum, 3, 4), "error, fragment_index > fragment_num"},
        {q("FW.IMG", sum, 0, 0), "error, not an update package"},
        {q("firmware", sum, 0, 0), "error, not an update package"},
        {q("..%2Fx.zip", sum, 0, 0), "error, not an update package"},
        {q("sub%2Ffw.zip", sum, 0, 0), "error, not an update package"},
    };
    for (const auto &r : refused)
        EXPECT_EQ(post(r.query, a), (Json{{"msg", r.msg}, {"status", "00000"}})) << r.query;
    EXPECT_FALSE(fs::exists(root() + "/tmp/USB1/fw.img"));
    EXPECT_EQ(post("option=one_upload&md5=" + sum, a), ok);
    EXPECT_EQ(post("option=other", a), ok);

    // Three fragments of one md5 give one file; the last answer names it.
    // A link planted at the temporary name is replaced, not written through.
    fs::create_directories(root() + "/tmp/USB1");
    std::string victim = spit("victim", "keep");
    fs::create_symlink(victim, root() + "/tmp/USB1/fw.img.part");
    EXPECT_EQ(post(q("fw.img", sum, 3, 1), a), ok);
    EXPECT_EQ(post(q("fw.img", sum, 3, 2), b), ok);
    EXPECT_EQ(post(q("fw.img", sum, 3, 3), c),
              (Json{{"msg", "success"}, {"status", "00000"}, {"save_file_name", "/tmp/USB1/fw.img"}, {"md5", sum}}));
    EXPECT_EQ(e2e::slurp(root() + "/tmp/USB1/fw.img"), "first-SECRETBYTES-4711-third");
    EXPECT_EQ(e2e::slurp(victim), "keep");
    // Of the body only its length is logged.
    EXPECT_EQ(device_->log().find("SECRETBYTES"), std::string::npos);

    // One request is a whole package; no "file" part is an empty one. A
    // digest that differs saves the file, installs nothing and says so.
    Json r = post(q("fw.img.zip", sum, 0, 0), a);
    EXPECT_EQ(r["msg"], "upgrade refused: md5 mismatch");
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(r["md5"], md5(a));
    EXPECT_EQ(e2e::slurp(root() + "/tmp/USB1/fw.img.zip"), "first-");
    r = post(q("empty.img", "d41d8cd98f00b204e9800998ecf8427e", 0, 0));
    EXPECT_EQ(r["md5"], "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(commands().find("reboot"), std::string::npos) << commands();
}

TEST_F(Upload, ArchivesInstallOrAreRefusedWhole) {
    // A member of a link is refused: nothing unpacked, no restart.
    std::string bad = zip("bad.zip", "    z.writestr(info('mnt/apps/upgraded'), 'x')\n"
                                     "    z.writestr(info('lnk', 0o120777), '/etc')\n");
    Json r = post(q("bad.zip", md5(bad), 0, 0), bad);
    EXPECT_EQ(r["msg"], "upgrade refused: link member lnk");
    EXPECT_EQ(r["status"], "00000");
    EXPECT_TRUE(fs::exists(root() + "/tmp/USB1/bad.zip"));
    EXPECT_FALSE(fs::exists(root() + "/mnt/apps/upgraded"));
    EXPECT_EQ(commands().find("reboot"), std::string::npos) << commands();

    // A good one in two fragments unpacks into the root and restarts.
    std::string good = zip("good.zip", "    z.writestr(info('mnt/apps/upgraded'), 'v2')\n");
    std::string bytes = e2e::slurp(good);
    std::string first = spit("g1", bytes.substr(0, 10)), second = spit("g2", bytes.substr(10));
    fs::create_directories(root() + "/home/user");
    std::ofstream(root() + "/home/user/old") << "old";
    std::string sum = md5(good);
    EXPECT_EQ(post(q("good.zip", sum, 2, 1), first)["msg"], "success");
    r = post(q("good.zip", sum, 2, 2), second);
    EXPECT_EQ(r["msg"], "success");
    EXPECT_EQ(r["md5"], sum);
    EXPECT_EQ(e2e::slurp(root() + "/mnt/apps/upgraded"), "v2");
    EXPECT_FALSE(fs::exists(root() + "/home/user"));
    EXPECT_FALSE(fs::exists(root() + "/tmp/USB1/good.zip"));
    std::string log = commands();
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log.substr(log.size() - 10), "reboot -f\n");
}

// All pending uploads together are held to the limit: past it the next
// fragment is refused and every pending upload is dropped.
TEST_F(Upload, PastTheLimitAllPendingAreDropped) {
    std::string big = spit("big", std::string((64 << 20) - 4096, 'z')); // with the form around it, one body
    const std::string a(32, 'a'), b(32, 'b');
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(post(q("a.img", a, 9, i), big)["msg"], "success");
    for (int i = 1; i <= 2; ++i)
        ASSERT_EQ(post(q("b.img", b, 9, i), big)["msg"], "success");
    std::string small = spit("small", "tail");
    EXPECT_EQ(post(q("a.img", a, 9, 4), small), (Json{{"msg", "error, package too large"}, {"status", "00000"}}));
    // b's collected bytes went too: its last fragment is all that is saved.
    Json r = post(q("b.img", b, 9, 9), small);
    EXPECT_EQ(r["md5"], md5(small));
    EXPECT_EQ(fs::file_size(root() + "/tmp/USB1/b.img"), 4u);
    fs::remove(big);
}

// A fragment whose body ends early: what came of it was in the staging
// folder while it came, and goes with the connection; nothing is answered
// as taken.
TEST_F(Upload, AFragmentCutShortLeavesNothing) {
    const std::string stage = root() + "/tmp/USB1";
    const std::string head = "--b0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string query = q("cut.img", std::string(32, 'c'), 2, 1);
    const std::string request = "POST /file?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                "Content-Type: multipart/form-data; boundary=b0und\r\n" +
                                "Content-Length: " + std::to_string(head.size() + (4 << 20)) + "\r\n\r\n" + head +
                                std::string(1 << 20, 'x');
    int fd = e2e::tcp_connect_loopback(device_->api_port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(e2e::poll_until([&] { return fragment_files(stage).size() == 1; }, 30000, 20));
    close(fd);
    EXPECT_TRUE(e2e::poll_until([&] { return fragment_files(stage).empty(); }, 30000, 20))
        << testing::PrintToString(fragment_files(stage));
}

// Sixteen fragments of 63 MiB at once from a host on the LAN go to the
// staging folder as they come, not into vidcore's memory, and are held to
// the limit; a fragment of an upload left unfinished goes after the expiry
// (shortened for this device).
TEST(UploadFromLan, LargeFragmentsAtOnceAreNotHeldInMemoryAndExpire) {
    e2e::PeerNamespace peer;
    std::string why;
    if (!e2e::start_lan_peer(peer, &why))
        GTEST_SKIP() << why;
    e2e::Options opt;
    opt.small_picture = true;
    opt.start_websvc = false;
    opt.private_network = true;
    opt.env = {"VIDCORE_UPLOAD_EXPIRY_MS=5000"};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    const std::string frag = dev.root() + "/tmp/frag63";
    {
        std::ofstream out(frag, std::ios::binary | std::ios::trunc);
        const std::string mib(1 << 20, 'f');
        for (int i = 0; i < 63; ++i)
            out << mib;
        ASSERT_TRUE(out.good());
    }
    const std::string url = std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" +
                            std::to_string(dev.api_port()) + "/file?option=fragment_upload&filename=storm.img&md5=" +
                            std::string(32, 's') + "&fragment_num=17";
    const std::string answers = dev.root() + "/tmp/answer";
    // The arguments go in as the script's own: nothing of them is shell text.
    const std::string script = "for i in $(seq 1 16); do curl -s --max-time 600 -F \"file=@$0;type=application/octet-stream\" "
                               "\"$1&fragment_index=$i\" > \"$2.$i\" & done; wait";

    const size_t before = e2e::peak_kib(dev.pid());
    ASSERT_GT(before, 0u);
    std::string out;
    ASSERT_EQ(e2e::run_program(peer.inside({"sh", "-c", script, frag, url, answers}), &out, {}, 900000), 0) << out;
    const size_t after = e2e::peak_kib(dev.pid());
    std::map<std::string, int> msgs;
    for (int i = 1; i <= 16; ++i) {
        const Json r = Json::parse(e2e::slurp(answers + "." + std::to_string(i)), nullptr, false);
        EXPECT_TRUE(r.is_object() && r.value("status", "") == "00000") << i << ": " << r.dump();
        ++msgs[r.is_object() ? r.value("msg", "?") : "no answer"];
    }
    // 16 x 63 MiB is past the limit however the fragments interleave.
    EXPECT_GE(msgs["error, package too large"], 1) << testing::PrintToString(msgs);
    EXPECT_EQ(msgs["error, package too large"] + msgs["success"], 16) << testing::PrintToString(msgs);
    EXPECT_LT(after - before, size_t(200) << 10) << "peak grew from " << before << " KiB to " << after << " KiB";
    std::cout << "vidcore peak: " << before / 1024 << " MiB before, " << after / 1024 << " MiB after 16 x 63 MiB; "
              << testing::PrintToString(msgs) << "\n";

    // One fragment of a package whose others never come.
    const std::string small = dev.root() + "/tmp/small";
    std::ofstream(small) << "first of two";
    ASSERT_EQ(e2e::run_program(peer.inside({"curl", "-s", "--max-time", "60", "-F", "file=@" + small,
                                            std::string("http://") + e2e::PeerNamespace::kLocalAddr + ":" +
                                                std::to_string(dev.api_port()) +
                                                "/file?option=fragment_upload&filename=left.img&md5=" +
                                                std::string(32, 'l') + "&fragment_num=2&fragment_index=1"}),
                               &out),
              0);
    EXPECT_EQ(Json::parse(out, nullptr, false), (Json{{"msg", "success"}, {"status", "00000"}})) << out;
    const std::string expired = "upload of md5 " + std::string(32, 'l') + " expired";
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            return dev.log().find(expired) != std::string::npos && fragment_files(dev.root() + "/tmp/USB1").empty();
        },
        60000, 100))
        << testing::PrintToString(fragment_files(dev.root() + "/tmp/USB1"));
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace file_upload_e2e_test
