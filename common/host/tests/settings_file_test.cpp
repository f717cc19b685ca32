// The settings file writers: the atomic writer under writers that race for
// one file, the leftovers of a cut-short write, and the locked
// read-modify-write that two processes use for a file they both change.
#include "config_document.h"
#include "utils.h"
#include "utils_test.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vcsetXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        write_file_atomic_fail_in("");
        std::string cmd = "rm -rf " + dir_; // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir_.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static mode_t mode_of(const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    }
    std::string dir_;
};

// A settings text of its writer and round, padded so that the texts differ
// in length and a cut one never equals a whole one.
std::string text_of(int writer, int round) {
    Json d = Json::object();
    d["writer"] = writer;
    d["round"] = round;
    d["pad"] = std::string(200 + 900 * (writer % 3), 'a' + writer);
    return d.dump(4) + "\n";
}

// Writers of one file that hold no common lock (two processes, or two
// threads under different locks) while a reader reads it: every read is a
// whole text some writer wrote, every write succeeds, and no temporary file
// is left. With one fixed temporary name the writers truncated each other's
// text before the rename.
TEST_F(SettingsFile, RacingWritersNeverShowAReaderATornFile) {
    const std::string path = dir_ + "/network_setup.json";
    ASSERT_EQ(write_file_atomic(path, text_of(0, 0)), 0);
    const int kWriters = 4, kRounds = 100;
    std::set<std::string> written;
    for (int w = 0; w < kWriters; ++w)
        for (int r = 0; r < kRounds; ++r)
            written.insert(text_of(w, r));
    written.insert(text_of(0, 0));

    std::atomic<int> writers_left{kWriters}, failed_writes{0}, torn{0}, reads{0};
    std::thread reader([&] {
        // Reads until the writers are done, and at least a few times.
        while (writers_left.load() > 0 || reads.load() < 10) {
            std::string text;
            if (!read_file(path, &text) || !written.count(text))
                ++torn;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r)
                if (write_file_atomic(path, text_of(w, r)) != 0)
                    ++failed_writes;
            --writers_left;
        });
    for (auto &t : writers)
        t.join();
    reader.join();
    EXPECT_EQ(failed_writes.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(entries(), std::vector<std::string>{"network_setup.json"});
    EXPECT_EQ(mode_of(path), 0600u);
}

// What a power cut in the middle of a write leaves: this file's temporary
// files are removed, other files' and look-alikes stay. A failed write
// leaves the old file and no temporary file.
TEST_F(SettingsFile, LeftoversOfACutShortWrite) {
    const std::string path = dir_ + "/a.json";
    const std::vector<std::string> names = {"a.json",     "a.json.tmp",     "a.json.tmp.Xy12Zq", "a.json.tmp.long123",
                                            "a.json.tmpx", "ab.json.tmp",   "ab.json.tmp.Xy12Zq", "b.json.tmp"};
    for (const std::string &n : names)
        std::ofstream(dir_ + "/" + n) << "{}";
    settings_file_remove_stale(path, false);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.json", "a.json.tmp.long123", "a.json.tmpx", "ab.json.tmp",
                                                   "ab.json.tmp.Xy12Zq", "b.json.tmp"}));
    // A shared file's leftovers go under its lock, which leaves its lock file.
    std::ofstream(path + ".tmp.Q1w2E3") << "{";
    settings_file_remove_stale(path, true);
    EXPECT_FALSE(std::ifstream(path + ".tmp.Q1w2E3").good());
    EXPECT_TRUE(std::ifstream(path + ".lock").good());

    ASSERT_EQ(write_file_atomic(path, "{\"v\": 1}\n"), 0);
    write_file_atomic_fail_in(dir_ + "/");
    EXPECT_EQ(write_file_atomic(path, "{\"v\": 2}\n"), -1);
    Json j = Json::object();
    EXPECT_EQ(shared_document_update(path, [](Json &d) { d["v"] = 3; return true; }, nullptr, &j), -3);
    EXPECT_EQ(j, Json::parse("{\"v\": 1}"));
    write_file_atomic_fail_in("");
    std::string text;
    ASSERT_TRUE(read_file(path, &text));
    EXPECT_EQ(text, "{\"v\": 1}\n");
    EXPECT_EQ(remove_stale_temporary_files(path), 0);
}

// Writers that each own one member of a shared file change it in a loop
// from several threads and from a second process: every change holds,
// since each writer re-reads the file under its lock. Before each change
// the owner checks that its last one is still there, so a write from a
// stale copy shows at once.
TEST_F(SettingsFile, LockedUpdatesFromThreadsAndAProcessKeepEveryChange) {
    const std::string path = dir_ + "/network_setup.json";
    ASSERT_EQ(write_file_atomic(path, "{\"ports\": {\"http\": 80}}\n"), 0);
    const int kRounds = 60;
    // 0 every change held; 1 a change was lost; 2 an update failed.
    auto own_member = [&](const std::string &key) {
        for (int r = 0; r < kRounds; ++r) {
            Json now;
            int result = shared_document_update(
                path,
                [&](Json &d) {
                    if (r > 0 && d.value(key, -1) != r - 1)
                        return false;
                    d[key] = r;
                    return true;
                },
                nullptr, &now);
            if (result == -2)
                return 1;
            if (result != 0 || now.value(key, -1) != r)
                return 2;
        }
        return 0;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(own_member("process"));
    std::vector<int> results(3, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] { results[t] = own_member("thread" + std::to_string(t)); });
    for (auto &t : threads)
        t.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(results, std::vector<int>(3, 0));
    Json d;
    ASSERT_EQ(load_json_file(path, d), 0);
    for (const char *k : {"process", "thread0", "thread1", "thread2"})
        EXPECT_EQ(d.value(k, -1), kRounds - 1) << k;
    EXPECT_EQ(d["ports"]["http"], 80);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"network_setup.json", "network_setup.json.lock"}));

    // A file that is not a JSON object is left alone; fn may refuse.
    std::ofstream(path) << "{ cut";
    EXPECT_EQ(shared_document_update(path, [](Json &) { return true; }), -1);
    EXPECT_EQ(shared_document_update(dir_ + "/new.json", [](Json &) { return false; }), -2);
    std::string text;
    ASSERT_TRUE(read_file(path, &text));
    EXPECT_EQ(text, "{ cut");
}

} // namespace
