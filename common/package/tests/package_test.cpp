#include "package.h"

#include "cmdrun.h"
#include "kit.h"
#include "test_root.h"
#include "utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_all(const std::string &p) {
    std::string s;
    read_file(p, &s);
    return s;
}

// Every entry below the folder with its kind, size and link target: what
// "nothing changed" compares.
void snapshot(const std::string &dir, const std::string &rel, std::map<std::string, std::string> *out) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string p = dir + "/" + n, r = rel + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        std::string v = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t k = readlink(p.c_str(), buf, sizeof buf);
            v += ">" + std::string(buf, k > 0 ? k : 0);
        } else if (S_ISREG(st.st_mode)) {
            v += "=" + read_all(p);
        }
        (*out)[r] = v;
        if (S_ISDIR(st.st_mode))
            snapshot(p, r, out);
    }
    closedir(d);
}

std::map<std::string, std::string> snapshot(const std::string &dir) {
    std::map<std::string, std::string> m;
    snapshot(dir, "", &m);
    return m;
}

// Makes an archive with python3's zipfile: `body` runs with `z` the open
// ZipFile and `info(name, mode)` a member header of a Unix system.
void make_zip(const std::string &path, const std::string &body) {
    std::string why;
    ASSERT_TRUE(e2e::make_test_zip(path, body, &why)) << body << why;
}

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vcoutsideXXXXXX";
        outside_ = mkdtemp(tmpl);
        for (const char *d : {"/tmp/USB1", "/home", "/home/user", "/mnt/apps"})
            mkdir((root_.path() + d).c_str(), 0755);
        std::ofstream(root_.path() + "/home/user/notes") << "old";
        std::ofstream(root_.path() + "/mnt/apps/app.cfg") << "v1";
        std::ofstream(outside_ + "/keep") << "outside";
        // A link out of the home folder: emptying the folder removes the
        // link, never what it points at.
        ASSERT_EQ(symlink(outside_.c_str(), (root_.path() + "/home/out").c_str()), 0);
    }
    void TearDown() override {
        std::string cmd = "rm -rf " + outside_; // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string pkg() const { return root_.path() + "/tmp/USB1/fw.zip"; }

    TestRoot root_;
    std::string outside_;
};

TEST_F(Install, GoodPackageUnpacksIntoTheRootAndRestarts) {
    // A member named by text alone has a mode without a kind: a file.
    // Members keep their listed permissions; folders the archive does not
    // list are made on the way.
    make_zip(pkg(), "    z.writestr(info('mnt/apps/', 0o40755), '')\n"
                    "    z.writestr('mnt/apps/app.cfg', 'v2')\n"
                    "    z.writestr(info('mnt/apps/new bin', 0o100755), 'new')\n"
                    "    z.writestr(info('opt/tool/[x]*?', 0o100640), 'odd')\n"
                    "    z.writestr(info('opt/keys/', 0o40700), '')\n"
                    "    z.writestr(info('home/user/notes'), 'shipped')\n");
    std::string reason;
    ASSERT_TRUE(package_install_zip("/tmp/USB1/fw.zip", &reason)) << reason;
    EXPECT_EQ(read_all(root_.path() + "/mnt/apps/app.cfg"), "v2");
    EXPECT_EQ(read_all(root_.path() + "/mnt/apps/new bin"), "new");
    EXPECT_EQ(read_all(root_.path() + "/opt/tool/[x]*?"), "odd");
    struct stat st;
    ASSERT_EQ(stat((root_.path() + "/mnt/apps/new bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((root_.path() + "/opt/tool/[x]*?").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat((root_.path() + "/opt/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // /home is emptied before the members are placed: only the shipped file.
    EXPECT_EQ(read_all(root_.path() + "/home/user/notes"), "shipped");
    EXPECT_EQ(snapshot(root_.path() + "/home").size(), 2u);
    EXPECT_TRUE(snapshot(root_.path() + "/tmp/USB1").empty());
    EXPECT_EQ(read_all(outside_ + "/keep"), "outside");
    EXPECT_NE(access(pkg().c_str(), F_OK), 0);
    std::string log = read_all(cmd_log_path());
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log.substr(log.size() - 10), "reboot -f\n") << log;
}

TEST_F(Install, RefusedPackagesChangeNothing) {
    struct Case {
        const char *what;
        const char *body;
        const char *reason;
    } cases[] = {
        {"parent", "    z.writestr(info('../x'), 'x')\n", "parent folder in member ../x"},
        {"deep parent", "    z.writestr(info('mnt/../../x'), 'x')\n", "parent folder in member mnt/../../x"},
        {"absolute", "    z.writestr(info('/etc/x'), 'x')\n", "absolute member /etc/x"},
        {"backslash", "    z.writestr(info('a\\\\b'), 'x')\n", "backslash in member a\\b"},
        {"link", "    z.writestr(info('lnk', 0o120777), '/etc')\n", "link member lnk"},
        {"link then file through it",
         "    z.writestr(info('mnt/l', 0o120777), '/tmp')\n    z.writestr(info('mnt/l/x'), 'x')\n",
         "link member mnt/l"},
        {"device", "    z.writestr(info('dev/x', 0o20644), '')\n", "special member dev/x"},
        {"fifo", "    z.writestr(info('p', 0o10644), '')\n", "special member p"},
        {"too many", "    for k in range(10001): z.writestr(info('m/%d' % k), '')\n", "too many members"},
        {"past the free room",
         "    z.writestr(info('big'), 'x')\n    z.filelist[-1].file_size = 1 << 60\n",
         "members larger than the free room"},
        {"through a planted link", "    z.writestr(info('mnt/planted/x'), 'x')\n",
         "member outside the root through a link mnt/planted/x"},
        {"control character", "    z.writestr(info('a\\x01b'), 'x')\n", "odd character in member a^Ab"},
        {"encrypted", "    z.writestr(info('e'), 'x')\n    z.filelist[-1].flag_bits |= 1\n", "encrypted member e"},
        {"file over a folder", "    z.writestr(info('mnt/apps'), 'x')\n", "file member over a folder mnt/apps"},
        {"folder over a file", "    z.writestr(info('mnt/apps/app.cfg/', 0o40755), '')\n",
         "folder member over a file mnt/apps/app.cfg/"},
        {"below a file", "    z.writestr(info('mnt/apps/app.cfg/x'), 'x')\n", "member below a file mnt/apps/app.cfg/x"},
        {"a file and a folder of one name", "    z.writestr(info('mnt/a'), 'x')\n    z.writestr(info('mnt/a/b'), 'y')\n",
         "member both a file and a folder mnt/a"},
    };
    ASSERT_EQ(symlink(outside_.c_str(), (root_.path() + "/mnt/planted").c_str()), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(pkg().c_str());
        make_zip(pkg(), std::string(c.body) + "    z.writestr(info('mnt/apps/app.cfg'), 'v2')\n");
        auto before = snapshot(root_.path());
        auto outside_before = snapshot(outside_);
        std::string reason;
        EXPECT_FALSE(package_install_zip("/tmp/USB1/fw.zip", &reason));
        EXPECT_EQ(reason, std::string("upgrade refused: ") + c.reason);
        EXPECT_EQ(snapshot(root_.path()), before); // the package stays too
        EXPECT_EQ(snapshot(outside_), outside_before);
    }
    EXPECT_EQ(read_all(cmd_log_path()).find("reboot"), std::string::npos);
}

// Archives whose listing passes every check but whose members unpack to
// other bytes: the installer cuts the unpacker's output at the listed sizes
// and checks each member's CRC while it unpacks into the staging folder, so
// nothing past the listing is written, nothing installed is touched, the
// staging folder holds the package alone afterwards, and no restart is asked.
TEST_F(Install, ArchiveThatDoesNotUnpackAsListedChangesNothing) {
    // 200 MiB of zeros, deflated to about 200 KB, listed as 1 KiB.
    const std::string bomb = "    i = info('mnt/apps/big')\n"
                             "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                             "    with z.open(i, 'w') as f:\n"
                             "        for k in range(200): f.write(bytes(1 << 20))\n"
                             "    z.filelist[-1].file_size = 1024\n";
    struct Case {
        const char *what;
        std::string body;
        const char *reason;
    } cases[] = {
        {"listed 1 KiB, unpacks 200 MiB", bomb + "    z.writestr(info('home/user/notes'), 'new')\n",
         "archive does not unpack as listed at member mnt/apps/big"},
        {"listed 1 KiB with the CRC of its first KiB, last",
         "    import zlib\n" + bomb + "    z.filelist[-1].CRC = zlib.crc32(bytes(1024))\n",
         "archive unpacks past its listed sizes"},
        {"listed larger than it unpacks",
         "    z.writestr(info('mnt/apps/app.cfg'), 'v2')\n    z.filelist[-1].file_size = 5\n",
         "archive unpacks short of its listed sizes"},
        {"damaged bytes", "    z.writestr(info('mnt/apps/app.cfg'), 'corrupt me')\n",
         "archive does not unpack as listed at member mnt/apps/app.cfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(pkg().c_str());
        make_zip(pkg(), c.body);
        std::string bytes = read_all(pkg());
        ASSERT_LT(bytes.size(), 300000u);
        size_t at = bytes.find("corrupt me");
        if (at != std::string::npos) { // same length: the listing holds, the CRC fails
            bytes.replace(at, 10, "CORRUPT ME");
            std::ofstream(pkg(), std::ios::binary | std::ios::trunc) << bytes;
        }
        auto before = snapshot(root_.path());
        std::string reason;
        EXPECT_FALSE(package_install_zip("/tmp/USB1/fw.zip", &reason));
        EXPECT_EQ(reason, std::string("upgrade refused: ") + c.reason);
        // The package stays, alone in its folder; /home and the installed
        // files are as they were, and no command was recorded.
        EXPECT_EQ(snapshot(root_.path()), before);
        EXPECT_EQ(snapshot(root_.path() + "/tmp/USB1").size(), 1u);
        EXPECT_EQ(read_all(root_.path() + "/home/user/notes"), "old");
    }
    EXPECT_EQ(read_all(cmd_log_path()).find("reboot"), std::string::npos);
}

TEST(PackageStage, SavesThroughANewPartNeverThroughALink) {
    TestRoot root;
    std::string dir_path = root.path() + "/tmp/USB1";
    // A link planted as the staging folder is refused, its target untouched.
    char tmpl[] = "/tmp/vcoutsideXXXXXX";
    std::string outside = mkdtemp(tmpl);
    ASSERT_EQ(symlink(outside.c_str(), dir_path.c_str()), 0);
    EXPECT_EQ(package_open_stage_dir(dir_path), -1);
    unlink(dir_path.c_str());

    int dir = package_open_stage_dir(dir_path);
    ASSERT_GE(dir, 0);
    struct stat st;
    ASSERT_EQ(stat(dir_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted at "<name>.part" is replaced, never written through.
    std::ofstream(outside + "/victim") << "keep";
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (dir_path + "/fw.img.part").c_str()), 0);
    std::ofstream(dir_path + "/fw.img") << "earlier";
    EXPECT_EQ(package_save_bytes(dir, "fw.img", "abc"), 0);
    EXPECT_EQ(read_all(dir_path + "/fw.img"), "abc");
    EXPECT_EQ(read_all(outside + "/victim"), "keep");
    EXPECT_NE(access((dir_path + "/fw.img.part").c_str(), F_OK), 0);
    EXPECT_EQ(package_file_md5(dir, "fw.img"), "900150983cd24fb0d6963f7d28e17f72");

    // The copy of a card file: saved only with a matching digest.
    std::ofstream(root.path() + "/src.zip") << "abc";
    std::string md5;
    EXPECT_EQ(package_copy_with_md5(root.path() + "/src.zip", dir, "c.zip", 100, "900150983CD24FB0D6963F7D28E17F72",
                                    &md5),
              0);
    EXPECT_EQ(read_all(dir_path + "/c.zip"), "abc");
    EXPECT_EQ(package_copy_with_md5(root.path() + "/src.zip", dir, "d.zip", 100, "00", &md5), 1);
    EXPECT_EQ(package_copy_with_md5(root.path() + "/src.zip", dir, "e.zip", 2, "", &md5), -1);
    EXPECT_NE(access((dir_path + "/d.zip").c_str(), F_OK), 0);
    EXPECT_NE(access((dir_path + "/e.zip.part").c_str(), F_OK), 0);

    // A package kept as fragment files is joined in order into a new file;
    // the fragments go whatever the outcome.
    for (const char *f : {".f1", ".f2", ".f3"}) {
        int fd = package_open_new(dir, f);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, f + 2, 1), 1);
        close(fd);
    }
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (dir_path + "/j.zip.part").c_str()), 0);
    EXPECT_EQ(package_join_files(dir, "j.zip", {".f1", ".f2", ".f3"}), 0);
    EXPECT_EQ(read_all(dir_path + "/j.zip"), "123");
    EXPECT_EQ(read_all(outside + "/victim"), "keep");
    int fd = package_open_new(dir, ".f4");
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(package_join_files(dir, "k.zip", {".f4", ".missing"}), -1);
    for (const char *gone : {".f1", ".f2", ".f3", ".f4", "j.zip.part", "k.zip", "k.zip.part"})
        EXPECT_NE(access((dir_path + "/" + gone).c_str(), F_OK), 0) << gone;

    for (const std::string &bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string(256, 'n'), std::string("a\nb")})
        EXPECT_EQ(package_save_bytes(dir, bad, "x"), -1) << bad;
    close(dir);
    std::string cmd = "rm -rf " + outside; // our own mkdtemp folder
    if (system(cmd.c_str()) != 0) {
    }
}

} // namespace
